#pragma once
// The first half of every command's call to the service: the token check, then one request
// with the bearer header. What the answer means is each command's own rule.

#include <optional>
#include <string>

#include "app/app.h"
#include "platform/http_client.h"
#include "platform/json.h"
#include "platform/result.h"

namespace kelo {

// "未登录" when no token is stored (nothing is sent); the HTTP client's own text when the
// service cannot be reached; otherwise the response, whatever its status.
Result<http::Response> call_service(const App& app, std::string method, const std::string& path,
                                    const std::optional<Json>& body = std::nullopt);

}  // namespace kelo
