#pragma once
// The outbox: messages that could not reach the service wait here and are posted again by the
// next sync passes, up to OUTBOX_MAX_ATTEMPTS times each.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "store/app.h"
#include "store/db.h"
#include "store/records.h"

namespace kelo {

// A row is posted while it has failed fewer times than this; then it stays, shown as pending.
inline constexpr std::int64_t OUTBOX_MAX_ATTEMPTS = 10;

// Store operations; the caller holds the DbState lock. SQL errors are the caller's to ignore.
std::vector<OutboxRow> list_outbox(db::Connection& connection);  // ascending id
Status delete_outbox_row(db::Connection& connection, std::int64_t id);
Status count_outbox_attempt(db::Connection& connection, std::int64_t id);

// Queues a message that could not be sent (kind "text" when none), emits "db-updated" and
// answers the pending record: the negative row id, sent by the signed-in user, created now.
LocalMessage enqueue_outbox(const App& app, const std::string& conv_id, const std::string& content,
                            const std::optional<std::string>& kind,
                            const std::optional<std::string>& media_url,
                            const std::optional<std::int64_t>& reply_to);

// Posts every row that still has attempts left, one after another, with the given token:
// an accepted row is deleted, any other outcome counts one attempt. Replies are not read.
void flush_outbox(const App& app, const std::string& token);

}  // namespace kelo
