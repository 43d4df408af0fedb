#pragma once
// Searching the messages stored on this device. Texts reach SQL only as bound values. Both
// searches use SQLite's LIKE, which folds the case of ASCII letters only.

#include <chrono>
#include <string_view>
#include <vector>

#include "store/db.h"
#include "store/db_state.h"
#include "store/records.h"

namespace kelo {

// All conversations, newest first, at most 50; recalled messages never match. "%" and "_" in
// `query` act as wildcards, and burned messages are searched with their stored content.
std::vector<MessageSearchHit> search_messages(db::Connection& connection, std::string_view query);

// How long the page cache stays wide after a search of all conversations: the next keystroke
// of the same search finds the messages table decrypted in memory.
inline constexpr std::chrono::seconds SEARCH_CACHE_HOLD{10};

// The command: search_messages under the lock, with the page cache held wide for `hold`.
std::vector<MessageSearchHit> search_messages(
    DbState& db, std::string_view query,
    std::chrono::steady_clock::duration hold = SEARCH_CACHE_HOLD);

// One conversation, newest first, at most 200; recalled and burned messages never match.
// `query` is matched literally; `kind` ("all", "text", "image", "voice", "file", "video",
// "link", or anything else) chooses the type filter and whether `query` is used at all.
std::vector<ConvSearchHit> search_conv_messages(db::Connection& connection,
                                                std::string_view conversation_id,
                                                std::string_view query, std::string_view kind);

}  // namespace kelo
