/*
 * Loads, merges and stores the assistant's settings as one JSON record, and derives the view that
 * replaces the key by a flag. Reading is forgiving: parse_stored accepts a record whole or not at
 * all, and load_ai_config turns a refused one into empty settings. Changing them is a read, merge
 * and write under one lock, and ai_base_url normalises the address both when it is stored and when
 * it is viewed.
 */
#include "ai/ai_config.h"

#include <array>

#include "ai/white_space.h"
#include "store/kv.h"

namespace kelo::ai {
namespace {

constexpr const char* AI_CONFIG_KEY = "ai_config";
// The order is shared with from_texts, the members of AiConfig and the array form of the record;
// moving one entry alone would swap settings.
constexpr std::array<const char*, 4> FIELDS = {"provider", "base_url", "api_key", "model"};

// A null pointer stands for a field that was not found. One missing or non-text field refuses the
// whole record, so settings are never half filled.
std::optional<AiConfig> from_texts(const std::array<const Json*, 4>& values) {
    for (const Json* value : values) {
        if (!value || !value->is_string()) return std::nullopt;
    }
    return AiConfig{values[0]->get<std::string>(), values[1]->get<std::string>(),
                    values[2]->get<std::string>(), values[3]->get<std::string>()};
}

// The stored text as a record, or none when it is not exactly one object with the four texts
// (other members skipped) or an array of four texts.
std::optional<AiConfig> parse_stored(std::string_view text) {
    // The parsed object keeps only the last of two equal names, so a repeated field has to be
    // caught while parsing.
    bool repeated = false;
    // One flag for each entry of FIELDS. With "model" given twice, the first key sets seen[3] and
    // the exchange returns false; the second gets true back and marks the record as repeated.
    std::array<bool, 4> seen{};
    const auto watch_keys = [&](int depth, Json::parse_event_t event, Json& parsed) {
        // Depth 1 means the names of the outermost object, so a "model" nested inside some other
        // member does not count as a repeat.
        if (depth == 1 && event == Json::parse_event_t::key) {
            for (std::size_t i = 0; i < FIELDS.size(); ++i) {
                if (parsed == FIELDS[i]) repeated = repeated || std::exchange(seen[i], true);
            }
        }
        // True keeps the parsed item; the callback only watches and filters nothing out.
        return true;
    };
    const Json value = Json::parse(text, watch_keys, /*allow_exceptions=*/false);
    if (value.is_discarded() || repeated) return std::nullopt;

    // These pointers refer into `value`, so the texts must be copied out before it goes out of
    // scope, which from_texts does.
    std::array<const Json*, 4> fields{};
    if (value.is_object()) {
        for (std::size_t i = 0; i < FIELDS.size(); ++i) {
            const auto it = value.find(FIELDS[i]);
            if (it != value.end()) fields[i] = &*it;
        }
    } else if (value.is_array() && value.size() == FIELDS.size()) {
        for (std::size_t i = 0; i < FIELDS.size(); ++i) fields[i] = &value[i];
    } else {
        return std::nullopt;
    }
    return from_texts(fields);
}

std::string stored_form(const AiConfig& config) {
    OrderedJson record;
    record["provider"] = config.provider;
    record["base_url"] = config.base_url;
    record["api_key"] = config.api_key;
    record["model"] = config.model;
    return to_compact(record);
}

}  // namespace

std::string ai_base_url(std::string_view value) {
    std::string base = trim_white_space(value);
    while (!base.empty() && base.back() == '/') base.pop_back();
    // A value of blanks and slashes alone, such as " // ", is empty by now and gives the default
    // as well.
    return base.empty() ? std::string(AI_DEFAULT_BASE_URL) : base;
}

AiConfig load_ai_config(db::Connection& connection) {
    const auto text = kv_read(connection, AI_CONFIG_KEY);
    if (!text) return {};
    return parse_stored(*text).value_or(AiConfig{});
}

AiConfigView ai_config_view(const AiConfig& config) {
    // Trimming here keeps the flag in step with ai_config_with_key: a key of blanks counts as no
    // key in both.
    return AiConfigView{config.provider, ai_base_url(config.base_url), config.model,
                        !trim_white_space(config.api_key).empty()};
}

OrderedJson ai_config_view_to_json(const AiConfigView& view) {
    OrderedJson json;
    json["provider"] = view.provider;
    json["base_url"] = view.base_url;
    json["model"] = view.model;
    json["has_key"] = view.has_key;
    return json;
}

AiConfigView ai_config_get(DbState& db) {
    auto connection = db.lock();
    return ai_config_view(load_ai_config(*connection));
}

// Holding the lock from load to write keeps two simultaneous partial changes from overwriting each
// other's fields.
AiResult<AiConfigView> ai_config_set(DbState& db, const AiConfigSet& change) {
    auto connection = db.lock();
    AiConfig config = load_ai_config(*connection);
    // A given but empty text is a change: it clears the provider, key or model, while an empty
    // address stores the default one.
    if (change.provider) config.provider = trim_white_space(*change.provider);
    if (change.base_url) config.base_url = ai_base_url(*change.base_url);
    if (change.api_key) config.api_key = trim_white_space(*change.api_key);
    if (change.model) config.model = trim_white_space(*change.model);

    // Written on every call, so an unreadable entry is replaced by a well-formed one.
    const Status written = kv_write(*connection, AI_CONFIG_KEY, stored_form(config));
    if (!written) return ai_error_with_detail("bad_response", written.error().text);
    return ai_config_view(config);
}

}  // namespace kelo::ai
