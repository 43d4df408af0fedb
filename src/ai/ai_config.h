#pragma once
// The assistant's settings: one record in the active user's store under "ai_config", read
// afresh by every AI command. The key never leaves the store: the page only ever sees the view.

#include <optional>
#include <string>
#include <string_view>

#include "ai/ai_error.h"
#include "platform/json.h"
#include "store/db.h"
#include "store/db_state.h"

namespace kelo::ai {

// Used whenever the configured base address is empty.
inline constexpr std::string_view AI_DEFAULT_BASE_URL = "https://api.openai.com/v1";

struct AiConfig {
    std::string provider;  // the page's preset id; never interpreted here
    std::string base_url;  // stored already normalised
    std::string api_key;   // stored trimmed; empty: no key
    std::string model;     // stored trimmed; may be empty
};

// A partial change: a member that is not given leaves its field as it is.
struct AiConfigSet {
    std::optional<std::string> provider;
    std::optional<std::string> base_url;
    std::optional<std::string> api_key;
    std::optional<std::string> model;
};

struct AiConfigView {
    std::string provider;
    std::string base_url;  // never empty
    std::string model;
    bool has_key = false;
};

// Trims White_Space, then drops every trailing "/"; empty gives AI_DEFAULT_BASE_URL.
std::string ai_base_url(std::string_view value);

// The stored settings, or all fields empty when there are none or they cannot be read.
// The caller holds the DbState lock.
AiConfig load_ai_config(db::Connection& connection);

AiConfigView ai_config_view(const AiConfig& config);
OrderedJson ai_config_view_to_json(const AiConfigView& view);

AiConfigView ai_config_get(DbState& db);
// Merges `change` into the stored settings and stores the result, under one hold of the lock.
AiResult<AiConfigView> ai_config_set(DbState& db, const AiConfigSet& change);

}  // namespace kelo::ai
