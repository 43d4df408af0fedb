/*
 * Sends a request only once require_token has yielded a token, and hands back either step's
 * failure as it came.
 */
#include "service/service_call.h"

#include "service/rest.h"

namespace kelo {

Result<http::Response> call_service(const App& app, std::string method, const std::string& path,
                                    ReadBody read, const std::optional<Json>& body) {
    auto token = require_token(app.db);
    if (!token) return token.failure();
    return rest_call(std::move(method), path, *token, read, body);
}

}  // namespace kelo
