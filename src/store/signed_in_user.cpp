/*
 * Parses the stored kv value without exceptions, so each mismatch, from a missing record to a
 * numeric id, ends in the same empty string.
 */
#include "store/signed_in_user.h"

#include "platform/json.h"
#include "store/kv.h"

namespace kelo {

std::string signed_in_user_id(db::Connection& connection) {
    const auto text = kv_read(connection, "user");
    if (!text) return {};
    const Json user = Json::parse(*text, nullptr, /*allow_exceptions=*/false);
    if (!user.is_object()) return {};
    const auto id = user.find("id");
    if (id == user.end() || !id->is_string()) return {};
    return id->get<std::string>();
}

}  // namespace kelo
