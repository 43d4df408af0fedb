#pragma once
// The conversation list and the open conversation, read from the store only. Each function
// takes a connection whose DbState lock the caller holds, and answers what it could read (an
// empty list when its statement cannot run).

#include <cstdint>
#include <string_view>
#include <vector>

#include "store/db.h"
#include "store/records.h"

namespace kelo {

inline constexpr std::int64_t DEFAULT_MESSAGE_LIMIT = 100;

// Pinned first, then newest activity first (times compared in UTC).
std::vector<LocalConversation> local_conversations(db::Connection& connection);

// The newest `limit` stored messages oldest first (a negative limit lifts the limit), then the
// conversation's queued messages in queue order, shown as pending messages of the signed-in user.
std::vector<LocalMessage> local_messages(db::Connection& connection,
                                         std::string_view conversation_id, std::int64_t limit);

}  // namespace kelo
