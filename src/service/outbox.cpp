/*
 * Stores unsent messages in the outbox table and posts them again in ascending id order.
 * enqueue_outbox adds a row and answers a record the page can show meanwhile; flush_outbox copies
 * the rows out under the store lock, posts each one without the lock, then takes it again to
 * delete the row or count the attempt. A slow service therefore does not keep other threads from
 * the store while a post is under way.
 */
#include "service/outbox.h"

#include "platform/rfc3339.h"
#include "service/outgoing_message.h"
#include "service/rest.h"
#include "store/bound_statement.h"
#include "store/row_reader.h"
#include "store/signed_in_user.h"

namespace kelo {
namespace {

constexpr std::string_view QUEUED_ROWS =
    "SELECT id, conv_id, content, kind, media_url, reply_to, created_at, attempts FROM outbox "
    "ORDER BY id ASC";
constexpr std::string_view QUEUE_ROW =
    "INSERT INTO outbox (conv_id, content, kind, media_url, reply_to, created_at) "
    "VALUES ($1, $2, $3, $4, $5, $6)";
constexpr std::string_view DELETE_ROW = "DELETE FROM outbox WHERE id = $1";
constexpr std::string_view COUNT_ATTEMPT =
    "UPDATE outbox SET attempts = attempts + 1 WHERE id = $1";

std::string now_text() {
    return rfc3339_utc(std::chrono::system_clock::now());
}

// The resend carries no burn flag: burning is not queued.
OutgoingMessage resend_of(const OutboxRow& row) {
    return OutgoingMessage{row.content, row.kind, row.media_url, row.reply_to, std::nullopt};
}

}  // namespace

std::vector<OutboxRow> list_outbox(db::Connection& connection) {
    return read_rows(connection, QUEUED_ROWS, outbox_from_row);
}

Status delete_outbox_row(db::Connection& connection, std::int64_t id) {
    return run_bound(connection, DELETE_ROW, id);
}

Status count_outbox_attempt(db::Connection& connection, std::int64_t id) {
    return run_bound(connection, COUNT_ATTEMPT, id);
}

LocalMessage enqueue_outbox(const App& app, const std::string& conv_id, const std::string& content,
                            const std::optional<std::string>& kind,
                            const std::optional<std::string>& media_url,
                            const std::optional<std::int64_t>& reply_to) {
    // The id 0 only fills the place until the insert below has given the row its own.
    OutboxRow row{0, conv_id, content, kind.value_or("text"), media_url, reply_to, now_text(), 0};
    std::string my_id;
    {
        auto db = app.db.lock();
        my_id = signed_in_user_id(*db);
        // A failed insert still answers a pending record; the page re-reads its list anyway.
        (void)run_bound(*db, QUEUE_ROW, row.conv_id, row.content, row.kind, row.media_url,
                        row.reply_to, row.created_at);
        // Read before the lock is released: the value belongs to the connection, so another insert
        // in between would replace it.
        row.id = db->last_insert_rowid();
    }
    app.emit("db-updated");
    row.created_at = now_text();
    return pending_message(row, std::move(my_id));
}

void flush_outbox(const App& app, const std::string& token) {
    std::vector<OutboxRow> rows;
    {
        auto db = app.db.lock();
        // Messages queued after this copy was taken wait for the next call.
        rows = list_outbox(*db);
    }
    for (const OutboxRow& row : rows) {
        // A row with 9 failures is posted once more; if that fails too, attempts becomes 10 and
        // later passes skip it.
        if (row.attempts >= OUTBOX_MAX_ATTEMPTS) continue;  // stays, shown as pending
        auto reply = rest_call("POST", "/api/conversations/" + segment(row.conv_id) + "/messages",
                               token, ReadBody::never, resend_of(row).to_json());
        // A refusal and a missing answer count alike, so a 404 uses up an attempt just as a lost
        // connection does.
        const bool accepted = reply && reply->ok();
        auto db = app.db.lock();
        // SQL errors are ignored: a row left behind is simply posted again by a later pass.
        (void)(accepted ? delete_outbox_row(*db, row.id) : count_outbox_attempt(*db, row.id));
    }
}

}  // namespace kelo
