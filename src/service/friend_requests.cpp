/*
 * Both calls post to the service and turn a refusal into the service's own error text or a fixed
 * fallback. Only answering a request goes on to refresh local data, through a sync pass.
 */
#include "service/friend_requests.h"

#include "service/rest.h"
#include "service/service_call.h"
#include "service/sync_pass.h"

namespace kelo {

Status send_friend_request(const App& app, const std::string& to_uid, const std::string& message) {
    auto reply = call_service(app, "POST", "/api/friends/requests", ReadBody::of_refusal,
                              Json{{"message", message}, {"to_user_id", to_uid}});
    if (!reply) return reply.failure();
    if (!reply->ok()) return fail(reply_error_text(*reply, "发送失败"));
    return ok_status();
}

Status respond_friend_request(const App& app, std::int64_t req_id, bool accept) {
    auto reply = call_service(
        app, "POST", "/api/friends/requests/" + segment(req_id) + (accept ? "/accept" : "/reject"),
        ReadBody::of_refusal);
    if (!reply) return reply.failure();
    // Past this point the service has taken the answer, and a rejection is followed by a sync just
    // as an acceptance is.
    if (!reply->ok()) return fail(reply_error_text(*reply, "操作失败"));
    (void)run_sync(app);  // the answer stands whether or not this pass succeeds
    return ok_status();
}

}  // namespace kelo
