#include "store/history_clearing.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>

#include "store/bound_statement.h"
#include "store/kv.h"
#include "store/sync_writes.h"

namespace kelo {
namespace {

constexpr std::string_view DELETE_MESSAGES = "DELETE FROM messages WHERE conversation_id = ?1";
constexpr std::string_view CLEAR_PREVIEW =
    "UPDATE conversations SET last_message_text = NULL, last_message_at = NULL WHERE id = ?1";

std::string cursor_key(std::string_view conversation_id) {
    return "cursor:" + std::string(conversation_id);
}

std::optional<std::int64_t> parse_cursor(const std::string& text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::int64_t clear_conv_history(db::Connection& connection, std::string_view conversation_id) {
    const std::string key = cursor_key(conversation_id);
    // The cursor never moves backwards: after an earlier clear the conversation may hold no
    // message, and writing its highest id (0) would let the next sync pass download again
    // everything the user deleted.
    std::int64_t cursor = max_local_message_id(connection, conversation_id);
    if (const auto stored = kv_read(connection, key)) {
        cursor = std::max(cursor, parse_cursor(*stored).value_or(cursor));
    }
    // The cursor is written before the delete, under the same lock, so a sync pass never sees
    // the messages gone without the cursor that keeps them from coming back. A failed write is
    // not the user's concern here: the delete they asked for still runs.
    (void)kv_write(connection, key, std::to_string(cursor));

    std::int64_t deleted = 0;
    if (run_bound(connection, DELETE_MESSAGES, conversation_id)) deleted = connection.changes();
    // The preview would show a message that is gone; a failure leaves only a stale preview.
    (void)run_bound(connection, CLEAR_PREVIEW, conversation_id);
    return deleted;
}

}  // namespace kelo
