#include "store/sync_writes.h"

#include "store/bound_statement.h"

namespace kelo {
namespace {

constexpr std::string_view INSERT_MESSAGE =
    "INSERT OR IGNORE INTO messages (id, conversation_id, sender_id, type, content, created_at, "
    "media_url, reply_to_message_id, recalled_at, edited_at, burn_after_reading, burned_at) "
    "VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9,$10,$11,$12)";

// A re-delivered edit brings its text along: without it the edit mark would change while the
// old text stayed. A row that is burned or recalled keeps its content, so an edit can never
// bring back what a burn or a recall removed.
constexpr std::string_view APPLY_EDIT =
    "UPDATE messages SET edited_at = $1, content = CASE WHEN burned_at IS NULL AND recalled_at "
    "IS NULL THEN $2 ELSE content END WHERE id = $3";

constexpr std::string_view APPLY_BURN =
    "UPDATE messages SET burned_at = $1, content = '[已焚毁]', media_url = NULL WHERE id = $2 AND "
    "burned_at IS NULL";

constexpr std::string_view APPLY_RECALL =
    "UPDATE messages SET recalled_at = $1 WHERE id = $2 AND recalled_at IS NULL";

constexpr std::string_view UPSERT_CONVERSATION =
    "INSERT INTO conversations (id, type, name, unread, last_message_text, last_message_at, "
    "muted, pinned, member_count, avatar_url, updated_at) VALUES "
    "($1,$2,$3,$4,$5,$6,$7,$8,$9,$10,datetime('now')) ON CONFLICT(id) DO UPDATE SET "
    "type=excluded.type, name=excluded.name, unread=excluded.unread, "
    "last_message_text=excluded.last_message_text, last_message_at=excluded.last_message_at, "
    "muted=excluded.muted, pinned=excluded.pinned, member_count=excluded.member_count, "
    "avatar_url=excluded.avatar_url, updated_at=datetime('now')";

constexpr std::string_view MAX_MESSAGE_ID =
    "SELECT COALESCE(MAX(id), 0) FROM messages WHERE conversation_id = $1";

std::int64_t as_flag(bool value) {
    return value ? 1 : 0;
}

}  // namespace

Status upsert_message(db::Connection& connection, const LocalMessage& m) {
    auto inserted =
        run_bound(connection, INSERT_MESSAGE, m.id, m.conversation_id, m.sender_id, m.type,
                  m.content, m.created_at, m.media_url, m.reply_to, m.recalled_at, m.edited_at,
                  as_flag(m.burn_after_reading), m.burned_at);
    if (!inserted) return inserted;
    if (m.edited_at) {
        // An edit that cannot be applied is not worth failing the delivery for: the message
        // itself is stored, and the next edit delivery tries again.
        (void)run_bound(connection, APPLY_EDIT, *m.edited_at, m.content, m.id);
    }
    if (m.burned_at) {
        auto burned = run_bound(connection, APPLY_BURN, *m.burned_at, m.id);
        if (!burned) return burned;
    }
    if (m.recalled_at) return run_bound(connection, APPLY_RECALL, *m.recalled_at, m.id);
    return ok_status();
}

Status upsert_conversation(db::Connection& connection, const LocalConversation& c) {
    return run_bound(connection, UPSERT_CONVERSATION, c.id, c.type, c.name, c.unread,
                     c.last_message_text, c.last_message_at, as_flag(c.muted), as_flag(c.pinned),
                     c.member_count, c.avatar_url);
}

std::int64_t max_local_message_id(db::Connection& connection, std::string_view conversation_id) {
    auto statement = prepare_cached_bound(connection, MAX_MESSAGE_ID, conversation_id);
    if (!statement) return 0;
    auto row = (*statement)->step();
    if (!row || !*row) return 0;
    return (*statement)->integer(0).value_or(0);
}

}  // namespace kelo
