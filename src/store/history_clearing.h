#pragma once
// Deleting a conversation's stored history on this device only.

#include <cstdint>
#include <string_view>

#include "store/db.h"

namespace kelo {

// Deletes the conversation's stored messages and answers how many went (0 when the delete
// fails). Leaves the cursor "cursor:{id}" behind so the sync pass does not fetch them again;
// the conversation row and its queued messages stay. The caller holds the DbState lock.
std::int64_t clear_conv_history(db::Connection& connection, std::string_view conversation_id);

}  // namespace kelo
