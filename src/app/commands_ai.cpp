#include <array>

#include "ai/ai_chat.h"
#include "ai/ai_client.h"
#include "ai/ai_config.h"
#include "app/command_groups.h"

namespace kelo {
namespace {

using ai::AiConfigSet;
using ai::AiMsg;

// A member that must be a text; a wrong type is the whole argument's error.
std::string text_member(const Args& args, const char* key, const Json& value) {
    if (!value.is_string()) args.invalid(key, type_mismatch(value, "a string"));
    return value.get<std::string>();
}

// Absent and null both leave the field unchanged.
std::optional<std::string> optional_member(const Args& args, const char* key, const Json* value) {
    if (!value || value->is_null()) return std::nullopt;
    return text_member(args, key, *value);
}

const Json* find_member(const Json& object, const char* name) {
    const auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

std::string invalid_length(std::size_t length, const char* expected) {
    return "invalid length " + std::to_string(length) + ", expected " + expected;
}

// `cfg`: an object of up to four optional texts (other members ignored), or an array of
// exactly four texts or nulls in field order.
AiConfigSet decode_config_set(const Args& args) {
    constexpr const char* KEY = "cfg";
    const Json& cfg = args.value(KEY);
    std::array<const Json*, 4> members{};
    if (cfg.is_object()) {
        members = {find_member(cfg, "provider"), find_member(cfg, "base_url"),
                   find_member(cfg, "api_key"), find_member(cfg, "model")};
    } else if (cfg.is_array()) {
        if (cfg.size() != members.size()) {
            args.invalid(KEY, invalid_length(cfg.size(), "struct AiConfigSet with 4 elements"));
        }
        for (std::size_t i = 0; i < members.size(); ++i) members[i] = &cfg[i];
    } else {
        args.invalid(KEY, type_mismatch(cfg, "struct AiConfigSet"));
    }
    return AiConfigSet{
        optional_member(args, KEY, members[0]), optional_member(args, KEY, members[1]),
        optional_member(args, KEY, members[2]), optional_member(args, KEY, members[3])};
}

// One message: {role, content} (other members ignored) or [role, content].
AiMsg decode_message(const Args& args, const Json& message) {
    constexpr const char* KEY = "messages";
    if (message.is_object()) {
        const Json* role = find_member(message, "role");
        const Json* content = find_member(message, "content");
        if (!role) args.invalid(KEY, "missing field `role`");
        if (!content) args.invalid(KEY, "missing field `content`");
        return AiMsg{text_member(args, KEY, *role), text_member(args, KEY, *content)};
    }
    if (message.is_array()) {
        if (message.size() != 2) {
            args.invalid(KEY, invalid_length(message.size(), "struct AiMsg with 2 elements"));
        }
        return AiMsg{text_member(args, KEY, message[0]), text_member(args, KEY, message[1])};
    }
    args.invalid(KEY, type_mismatch(message, "struct AiMsg"));
}

std::vector<AiMsg> decode_messages(const Args& args) {
    const Json& list = args.value("messages");
    if (!list.is_array()) args.invalid("messages", type_mismatch(list, "a sequence"));
    std::vector<AiMsg> messages;
    messages.reserve(list.size());
    for (const Json& message : list) messages.push_back(decode_message(args, message));
    return messages;
}

// AI bodies reject with the {code, detail} object; only argument errors are plain texts.
template <class T, class ToJson>
CommandResult answer_or_reject(const ai::AiResult<T>& result, ToJson to_json) {
    if (!result) return reject(ai::ai_error_to_json(result.error()));
    return answer(to_json(*result));
}

CommandResult config_get(App& app, const Args&) {
    return answer(ai::ai_config_view_to_json(ai::ai_config_get(app.db)));
}

CommandResult config_set(App& app, const Args& args) {
    const AiConfigSet change = decode_config_set(args);
    return answer_or_reject(ai::ai_config_set(app.db, change), ai::ai_config_view_to_json);
}

CommandResult models(App& app, const Args&) {
    return answer_or_reject(ai::ai_models(app.db),
                            [](const std::vector<std::string>& ids) { return Json(ids); });
}

CommandResult chat(App& app, const Args& args) {
    const std::vector<AiMsg> messages = decode_messages(args);
    const std::optional<std::string> model = args.opt_text("model");
    const std::string token = args.text("token");
    return answer_or_reject(ai::ai_chat(app.db, app.events, messages, model, token),
                            ai::ai_reply_to_json);
}

CommandResult test(App& app, const Args&) {
    return answer_or_reject(ai::ai_test(app.db), ai::ai_reply_to_json);
}

}  // namespace

std::vector<Command> ai_commands() {
    return {
        {"ai_config_get", Runs::Call, config_get},
        {"ai_config_set", Runs::Call, config_set},
        {"ai_models", Runs::Task, models},
        {"ai_chat", Runs::Task, chat},
        {"ai_test", Runs::Task, test},
    };
}

}  // namespace kelo
