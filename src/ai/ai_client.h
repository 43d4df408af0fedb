#pragma once
// What the network commands share: how a provider request is built and sent, and the command
// that lists the provider's models. Every call makes its own client; nothing is shared.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/ai_config.h"
#include "ai/ai_error.h"
#include "platform/http_client.h"
#include "platform/json.h"
#include "store/db_state.h"

namespace kelo::ai {

inline constexpr std::string_view AI_USER_AGENT = "Kelo/1.4 (AI)";
inline constexpr std::chrono::milliseconds AI_CONNECT_TIMEOUT = std::chrono::seconds(15);
// Bounds the whole request, a streamed body included: the page cannot cancel a call.
inline constexpr std::chrono::milliseconds AI_TOTAL_TIMEOUT = std::chrono::seconds(180);

// The two time-outs of a request; tests shorten them.
struct AiLimits {
    std::chrono::milliseconds connect_timeout = AI_CONNECT_TIMEOUT;
    std::chrono::milliseconds total_timeout = AI_TOTAL_TIMEOUT;
};

// The stored settings, read under the store lock, with the key trimmed; "no_key" when the key
// is blank, so no request is built without one.
AiResult<AiConfig> ai_config_with_key(DbState& db);

// A GET with the AI user agent and time-outs, and no idle time-out: a provider may think for
// long between two pieces of a stream.
http::Request ai_http_client(const AiLimits& limits);
void ai_json_content_type(http::Request& request);
// The compact text of `body`; Json writes object members in ascending order of their names.
void ai_request_body(http::Request& request, const Json& body);

// What a provider answered once its head arrived.
struct AiAnswer {
    long status = 0;
    std::string body;                       // empty when on_body took the pieces
    std::optional<std::string> read_error;  // the body broke off after the head
};

// Sends a request with `key` as its first header, "Authorization: Bearer {key}". Fails with
// "network" before anything is sent when the key or the address holds a control character (it
// would inject header lines or split the request line) or the address does not begin with
// "http://" or "https://" (in any case), and when no answer head arrives.
AiResult<AiAnswer> ai_send(http::Request request, std::string_view key);

// A status other than 200, with its cut failure body (`key` masked in it).
AiError status_failure(long status, std::string_view body, std::string_view key);

// The provider's model ids, ascending and without duplicates.
AiResult<std::vector<std::string>> ai_models(DbState& db, const AiLimits& limits = {});

}  // namespace kelo::ai
