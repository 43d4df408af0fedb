#include "service/send_message.h"

#include "service/api_records.h"
#include "service/outbox.h"
#include "service/outgoing_message.h"
#include "service/rest.h"
#include "store/bound_statement.h"
#include "store/sync_writes.h"

namespace kelo {
namespace {

constexpr std::string_view REFRESH_PREVIEW =
    "UPDATE conversations SET last_message_text = ?2, last_message_at = ?3, "
    "updated_at = datetime('now') WHERE id = ?1";

// Only the preview of a stored conversation changes: a group keeps its type, name and flags.
// A conversation the store does not know yet starts as a one-to-one chat.
void store_sent(db::Connection& connection, const LocalMessage& message) {
    db::Transaction transaction(connection);
    // The service already has the message, so local write errors do not fail the send: the next
    // sync pass brings the row and the preview back.
    (void)upsert_message(connection, message);
    const Status refreshed = run_bound(connection, REFRESH_PREVIEW, message.conversation_id,
                                       message.content, message.created_at);
    if (refreshed && connection.changes() == 0) {
        LocalConversation created;
        created.id = message.conversation_id;
        created.type = "single";
        created.last_message_text = message.content;
        created.last_message_at = message.created_at;
        (void)upsert_conversation(connection, created);
    }
    (void)transaction.commit();
}

}  // namespace

Result<LocalMessage> send_message(const App& app, const MessageToSend& message) {
    auto token = require_token(app.db);
    if (!token) return token.failure();
    const OutgoingMessage body{message.content, message.kind, message.media_url, message.reply_to,
                               message.burn};
    auto reply = rest_call("POST", "/api/conversations/" + segment(message.conv_id) + "/messages",
                           *token, ReadBody::of_success, body.to_json());
    // Nothing the user sent is lost: what the service cannot take now waits in the outbox.
    if (!reply || reply->status >= 500) {
        return enqueue_outbox(app, message.conv_id, message.content, message.kind,
                              message.media_url, message.reply_to);
    }
    if (!reply->ok()) return fail("发送失败: " + status_text(reply->status));

    // The service has the message even when its reply broke off; the next pass brings it.
    if (!reply->body) return reply->body.failure();
    const Json accepted = Json::parse(*reply->body, nullptr, false);
    if (accepted.is_discarded()) return fail("error decoding response body: not valid JSON");
    LocalMessage stored = read_api_message(accepted, message.conv_id);
    // A message just sent has not been recalled, edited or burned, whatever the reply says.
    stored.recalled_at.reset();
    stored.edited_at.reset();
    stored.burned_at.reset();
    {
        auto db = app.db.lock();
        store_sent(*db, stored);
    }
    app.emit("db-updated");
    return stored;
}

}  // namespace kelo
