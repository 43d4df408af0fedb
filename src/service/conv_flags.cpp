/*
 * Posts a pin or mute change to the service and, once it is accepted, writes the same value to the
 * local conversation row. A failed or refused call returns first and leaves the store untouched.
 */
#include "service/conv_flags.h"

#include "service/rest.h"
#include "service/service_call.h"

namespace kelo {
namespace {

// The column is one of two fixed statements; the flag argument never enters SQL.
constexpr std::string_view SET_PINNED = "UPDATE conversations SET pinned = $1 WHERE id = $2";
constexpr std::string_view SET_MUTED = "UPDATE conversations SET muted = $1 WHERE id = $2";

}  // namespace

Status set_conv_flag(const App& app, const std::string& conv_id, const std::string& flag,
                     bool value) {
    const bool pin = flag == "pin";
    auto reply = call_service(app, "POST",
                              "/api/conversations/" + segment(conv_id) + (pin ? "/pin" : "/mute"),
                              ReadBody::never, Json{{"value", value}});
    if (!reply) return reply.failure();
    if (!reply->ok()) return fail("设置失败");
    // The value goes in as 1 or 0 for $1 and the conversation id as $2. Whatever becomes of this
    // write, the caller gets success, because the service has already accepted.
    mirror_locally(app, pin ? SET_PINNED : SET_MUTED, value ? 1 : 0, conv_id);
    return ok_status();
}

}  // namespace kelo
