#include "service/send_message.h"

#include "platform/rfc3339.h"
#include "service/api_records.h"
#include "service/rest.h"
#include "service/sync_pass.h"
#include "store/bound_statement.h"
#include "store/signed_in_user.h"
#include "store/store_of_user.h"
#include "store/sync_writes.h"

namespace kelo {
namespace {

constexpr std::string_view REFRESH_PREVIEW =
    "UPDATE conversations SET last_message_text = ?2, last_message_at = ?3, "
    "updated_at = datetime('now') WHERE id = ?1";

std::string now_text() {
    return rfc3339_utc(std::chrono::system_clock::now());
}

// How the queued message shows until the service has it, created now.
LocalMessage pending_record(const QueuedSend& sending) {
    OutboxRow row = sending.row;
    row.created_at = now_text();
    return pending_message(row, sending.my_id);
}

// Removes the row from its user's store (when there is one); answers whether that store is
// still the active one.
bool remove_row(const App& app, const QueuedSend& sending) {
    if (!sending.queued()) return app.db.active_uid() == sending.uid;
    const WrittenTo deleted = write_to_store_of(app.db, sending.uid, [&](db::Connection& db) {
        // A row that stays is posted again by a later pass; nothing better can be done here.
        (void)delete_outbox_row(db, sending.row.id);
    });
    return deleted == WrittenTo::active_store;
}

// The service has the message from the moment the head of its success is in, so the queued row
// goes then, in a commit of its own: kept until the body is read, a kill while a slow or
// dripping body is still on its way would leave the row for the next start to post a second
// time. No "db-updated": the stored message follows the head at once, and the page shows the
// pending row until then; should the body never come, the pass started then brings it. A row
// whose delete failed stays claimed, and the stored message replaces it below.
void forget_accepted_row(const App& app, QueuedSend& sending) {
    if (!sending.queued()) return;
    Status deleted = fail("the store was not reached");
    write_to_store_of(app.db, sending.uid,
                      [&](db::Connection& db) { deleted = delete_outbox_row(db, sending.row.id); });
    if (deleted) sending.claim.reset();
}

// The queued row, unless it went when the head came, gives way to the message the service
// stored, in one transaction: a kill leaves one of the two, never both. Only the preview of a stored conversation
// changes (a group keeps its type, name and flags); a conversation the store does not know yet
// starts as a one-to-one chat.
void store_sent(db::Connection& connection, const QueuedSend& sending,
                const LocalMessage& message) {
    db::Transaction transaction(connection);
    // The service already has the message, so local write errors do not fail the send: the next
    // sync pass brings the row and the preview back.
    if (sending.queued()) (void)delete_outbox_row(connection, sending.row.id);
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

// The service took the message, but its reply broke off, is not JSON or names no usable id: the
// user is not told of a failure, and the row goes, since a resend would be a second copy. A
// pass brings the message with its service id at once; until it ends the page keeps showing
// the pending row.
LocalMessage accepted_unread(const App& app, const QueuedSend& sending) {
    if (remove_row(app, sending) && !run_sync(app)) app.emit("db-updated");
    return pending_record(sending);
}

}  // namespace

// The message is in the outbox before its request goes out, so a kill while it waits or is sent
// leaves it there for the next start's first pass; the claim keeps every flush away from it
// meanwhile. Its place in line is taken under the same hold of the lock as its row, so the
// line's order is the rows' order, which is also the order a flush posts them in.
Result<QueuedSend> queue_send(const App& app, const MessageToSend& message) {
    auto db = app.db.lock();
    auto token = require_token(*db);
    if (!token) return token.failure();
    QueuedSend sending{db.active_uid(),
                       std::move(*token),
                       signed_in_user_id(*db),
                       OutgoingMessage{message.content, message.kind, message.media_url,
                                       message.reply_to, message.burn},
                       OutboxRow{.conv_id = message.conv_id,
                                 .content = message.content,
                                 .kind = message.kind.value_or("text"),
                                 .media_url = message.media_url,
                                 .reply_to = message.reply_to,
                                 .created_at = now_text(),
                                 .burn_after_reading = message.burn},
                       std::nullopt,
                       SendTurn(db.active_uid(), message.conv_id)};
    // Without a row the send goes on all the same; only a failure can then not wait in the
    // outbox, and is refused, so the page gives the text back.
    if (auto id = enqueue_outbox(*db, sending.row)) {
        sending.row.id = *id;
        sending.claim.emplace(sending.uid, *id);
        app.emit("db-updated");  // the pending row shows while it waits and is sent
    }
    return sending;
}

Result<LocalMessage> post_send(const App& app, QueuedSend sending) {
    sending.turn.wait();
    auto reply =
        rest_call("POST", "/api/conversations/" + segment(sending.row.conv_id) + "/messages",
                  sending.token, ReadBody::of_success, sending.body.to_json(),
                  [&] { forget_accepted_row(app, sending); });
    // Whatever the service said, the next send of the line need not wait for the local writes.
    sending.turn.settle();
    // What the service cannot take now waits in the outbox for the next passes.
    if (service_unavailable(reply)) {
        if (sending.queued()) return pending_record(sending);
        if (!reply) return reply.failure();
        return fail("发送失败: " + status_text(reply->status));
    }
    if (!reply->ok()) {
        if (remove_row(app, sending)) app.emit("db-updated");
        return fail("发送失败: " + status_text(reply->status));
    }

    if (!reply->body) return accepted_unread(app, sending);
    const Json accepted = Json::parse(*reply->body, nullptr, false);
    // A reply without a usable message id says nothing the store could keep the message under.
    auto read =
        accepted.is_discarded() ? std::nullopt : read_api_message(accepted, sending.row.conv_id);
    if (!read) return accepted_unread(app, sending);
    LocalMessage& stored = *read;
    // A message just sent has not been recalled, edited or burned, whatever the reply says.
    stored.recalled_at.reset();
    stored.edited_at.reset();
    stored.burned_at.reset();
    // Also after another user signed in: left in its own user's outbox, the row would be posted
    // a second time by that user's next pass.
    const WrittenTo written = write_to_store_of(
        app.db, sending.uid, [&](db::Connection& db) { store_sent(db, sending, stored); });
    if (written == WrittenTo::active_store) app.emit("db-updated");
    return stored;
}

}  // namespace kelo
