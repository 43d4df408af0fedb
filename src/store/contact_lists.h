#pragma once
// Friends, pending friend requests and group members as the last sync pass stored them. The
// caller holds the DbState lock; a statement that cannot run gives the empty list.

#include <string_view>
#include <vector>

#include "store/db.h"
#include "store/records.h"

namespace kelo {

// By username in byte order of the UTF-8 text (digits, capitals, small letters, other scripts).
std::vector<LocalFriend> local_friends(db::Connection& connection);
// Newest request first.
std::vector<LocalFriendRequest> local_friend_requests(db::Connection& connection);
// In the order the database yields them; [] for a conversation that is not a stored group.
std::vector<LocalConvMember> local_conv_members(db::Connection& connection,
                                                std::string_view conversation_id);

}  // namespace kelo
