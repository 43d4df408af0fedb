#pragma once
// The writes that the sync pass and a successful send share. The first delivery of a message id
// fixes its row; later deliveries of the same id only carry its state forward (edit, burn,
// recall), so a message is never overwritten wholesale by a stale copy.
//
// Every function takes a connection whose DbState lock the caller holds for the whole call.

#include <cstdint>
#include <string_view>

#include "platform/result.h"
#include "store/db.h"
#include "store/records.h"

namespace kelo {

// Stores a message, or applies the edit, burn and recall that a re-delivery carries. Reports
// the first failing step; the steps before it stay applied.
Status upsert_message(db::Connection& connection, const LocalMessage& message);

// Inserts a conversation or replaces every column of the stored one, NULLs included.
Status upsert_conversation(db::Connection& connection, const LocalConversation& conversation);

// The highest stored message id of a conversation; 0 when it has none and on any error.
std::int64_t max_local_message_id(db::Connection& connection, std::string_view conversation_id);

}  // namespace kelo
