#pragma once
// What every authenticated call to the chat service shares: the base address, the token check,
// the bearer header, one fresh HTTP client per request, status texts and failure texts.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http_client.h"
#include "platform/json.h"
#include "platform/json_list_reader.h"
#include "platform/result.h"
#include "store/db_state.h"

namespace kelo {

// The origin every REST path, media path and beacon path is appended to, as compiled in.
inline constexpr std::string_view SERVICE_BASE = KELO_SERVICE_BASE;

// The origin in use: SERVICE_BASE, unless a test or a local run pointed the process at another
// peer (a fake service on a free loopback port).
std::string service_base();
void set_service_base(std::string origin);

// The stored token, read under the store lock; "未登录" when none is stored. An empty stored
// text counts as a token (after sign-out) and is sent as it is.
Result<std::string> require_token(DbState& db);
// The same on a store whose lock the caller holds, for work that reads the token together with
// what it sends, so both come from the same user's store.
Result<std::string> require_token(db::Connection& connection);

// Adds "Authorization: Bearer {token}". A token that is not a valid header value (control
// characters) fails here, so such a request never reaches the network.
Status auth_header(http::Request& request, const std::string& token);

// "404 Not Found"; a code without a standard phrase gets "<unknown status code>".
std::string status_text(long status);

// One path segment: everything but letters, digits and "-._~" is percent-encoded, so an id can
// never add segments or a query to a path.
std::string segment(std::string_view id);
std::string segment(std::int64_t id);

// How long a REST call goes on while fewer than SERVICE_MIN_SPEED bytes a second arrive, unless
// a test shortened it to meet a stalled peer sooner. A service that drips its answer is not
// answering either; the floor lies far below any link in use.
inline constexpr std::chrono::seconds SERVICE_STALL_LIMIT{60};
inline constexpr long SERVICE_MIN_SPEED = 1024;
std::chrono::seconds service_stall_limit();
void set_service_stall_limit(std::chrono::seconds limit);

// How long a REST call may take in all, however its answer trickles in. The longest honest
// answer is a first pass's history of a long conversation: 100,000 messages are 33 MB, which
// took 219 s over a 1 Mbit/s link.
inline constexpr std::chrono::seconds SERVICE_CALL_LIMIT{10 * 60};
std::chrono::seconds service_call_limit();
void set_service_call_limit(std::chrono::seconds limit);

// The client settings of every request to the service: connect within 15 s, give up when the
// answer stalls (above) or when service_call_limit() has passed.
void apply_service_limits(http::Request& request);

// A request to service_base() + path with those settings.
http::Request service_request(std::string method, const std::string& path);

// Which answers' bodies a call reads. The status is decided once the head is in; the transfer
// of any other answer ends there, so a body that breaks off or stalls cannot change it.
enum class ReadBody { never, of_success, of_refusal };

// One authenticated call: method, path (query included), optional JSON body (compact, sorted
// members, with its Content-Type). No answer head is the HTTP client's own error. When set,
// on_accepted is called on the call's thread as soon as the head of a success is in, before
// its body is read: the service has done what was asked, however its body ends.
Result<http::Response> rest_call(std::string method, const std::string& path,
                                 const std::string& token, ReadBody read,
                                 const std::optional<Json>& body = {},
                                 const std::function<void()>& on_accepted = {});

// Whether the service could not take a call now: no answer came, or it answered 500 or above.
// Unlike a refusal, such an outcome says nothing of the request itself, which may be made again
// later as it stands.
bool service_unavailable(const Result<http::Response>& reply);

// An authenticated read whose JSON reply `reader` reads as it arrives, so no reply is ever held
// whole. Fails with "GET {path} -> {status text}" for a refused status (its body is not read),
// the HTTP client's text when no answer comes or the body breaks off, and a decode error for a
// body that is not JSON; what the reader handed over before a failure is void.
Status api_get(const std::string& path, const std::string& token, JsonListReader& reader);

// The "error" member of a refusal's JSON body when it is a text (empty included), else fallback
// (also for a body that broke off).
std::string reply_error_text(const http::Response& response, const std::string& fallback);

}  // namespace kelo
