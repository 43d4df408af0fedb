/*
 * Asks the service to change a message it already has, and touches the stored row only after the
 * service accepted, so a refusal or a lost answer leaves the row as it was. Edit and burn then
 * write the same change through mirror_locally; a recall writes nothing itself and runs a sync
 * pass instead. The typing notice changes no stored data.
 */
#include "service/message_actions.h"

#include "service/rest.h"
#include "service/service_call.h"
#include "service/sync_pass.h"

namespace kelo {
namespace {

// The row is found by id alone; the conversation id only names the service's path.
constexpr std::string_view EDIT_LOCALLY =
    "UPDATE messages SET content = $1, edited_at = datetime('now') WHERE id = $2";
constexpr std::string_view BURN_LOCALLY =
    "UPDATE messages SET burned_at = datetime('now'), content = '[burned]', media_url = NULL "
    "WHERE id = $1";

// Conversation "a/b" and message 7 give "/api/conversations/a%2Fb/messages/7"; burn and recall
// append their verb to it.
std::string message_path(const std::string& conv_id, std::int64_t msg_id) {
    return "/api/conversations/" + segment(conv_id) + "/messages/" + segment(msg_id);
}

}  // namespace

Status edit_message(const App& app, const std::string& conv_id, std::int64_t msg_id,
                    const std::string& content) {
    auto reply = call_service(app, "PATCH", message_path(conv_id, msg_id), ReadBody::of_refusal,
                              Json{{"content", content}});
    if (!reply) return reply.failure();
    if (!reply->ok()) return fail(reply_error_text(*reply, "编辑失败"));
    // The values follow the placeholders of EDIT_LOCALLY: content is $1, msg_id is $2.
    mirror_locally(app, EDIT_LOCALLY, content, msg_id);
    return ok_status();
}

Status burn_message(const App& app, const std::string& conv_id, std::int64_t msg_id) {
    // No body is read, since a refused burn is reported with a fixed text whatever the service
    // said.
    auto reply =
        call_service(app, "POST", message_path(conv_id, msg_id) + "/burn", ReadBody::never);
    if (!reply) return reply.failure();
    if (!reply->ok()) return fail("burn failed");
    mirror_locally(app, BURN_LOCALLY, msg_id);
    return ok_status();
}

Status recall_message(const App& app, const std::string& conv_id, std::int64_t msg_id) {
    auto reply =
        call_service(app, "POST", message_path(conv_id, msg_id) + "/recall", ReadBody::of_refusal);
    if (!reply) return reply.failure();
    if (!reply->ok()) return fail(reply_error_text(*reply, "撤回失败"));
    (void)run_sync(app);  // the recall succeeded whether or not this pass does
    return ok_status();
}

Status send_typing(const App& app, const std::string& conv_id) {
    auto token = require_token(app.db);
    if (!token) return token.failure();
    // A typing notice that did not arrive is not worth telling the user about.
    (void)rest_call("POST", "/api/conversations/" + segment(conv_id) + "/typing", *token,
                    ReadBody::never);
    return ok_status();
}

}  // namespace kelo
