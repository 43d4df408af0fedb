#pragma once
// The first half of every command's call to the service: the token check, then one request
// with the bearer header. What the answer means is each command's own rule. And the usual last
// step once the service accepted a change: the same change on the local copy.

#include <optional>
#include <string>
#include <string_view>

#include "platform/http_client.h"
#include "platform/json.h"
#include "platform/result.h"
#include "service/rest.h"
#include "store/app.h"
#include "store/bound_statement.h"

namespace kelo {

// "未登录" when no token is stored (nothing is sent); the HTTP client's own text when no
// answer head arrives; otherwise the response, whatever its status, with the body `read` names.
Result<http::Response> call_service(const App& app, std::string method, const std::string& path,
                                    ReadBody read, const std::optional<Json>& body = std::nullopt);

// Runs `sql` with `values` on the store, then tells the page the store changed. A failed local
// write is not the command's failure: the service's copy is right, and the next sync pass
// brings the local row in line.
template <class... Values>
void mirror_locally(const App& app, std::string_view sql, const Values&... values) {
    {
        auto db = app.db.lock();
        (void)run_bound(*db, sql, values...);
    }
    app.emit("db-updated");
}

}  // namespace kelo
