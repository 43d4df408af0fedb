/*
 * Runs one fixed SELECT per list and lets read_rows turn each row into a record through the row
 * function passed with it. Nothing here takes a lock or changes the store.
 */
#include "store/contact_lists.h"

#include "store/row_reader.h"

namespace kelo {
namespace {

// Statement reads columns by index, so the order here must stay in step with friend_from_row.
constexpr std::string_view FRIENDS =
    "SELECT user_id, username, nickname, avatar_url, signature, remark FROM friends ORDER BY "
    "username";
constexpr std::string_view FRIEND_REQUESTS =
    "SELECT id, from_uid, username, nickname, message, created_at FROM friend_requests ORDER BY "
    "id DESC";
// The role column is never read: group owners come from the service.
constexpr std::string_view MEMBERS =
    "SELECT user_id, username, nickname, avatar_url FROM conv_members WHERE conv_id = $1";

}  // namespace

std::vector<LocalFriend> local_friends(db::Connection& connection) {
    return read_rows(connection, FRIENDS, friend_from_row);
}

std::vector<LocalFriendRequest> local_friend_requests(db::Connection& connection) {
    return read_rows(connection, FRIEND_REQUESTS, friend_request_from_row);
}

std::vector<LocalConvMember> local_conv_members(db::Connection& connection,
                                                std::string_view conversation_id) {
    // The id is bound to $1, not joined into the SQL.
    return read_rows(connection, MEMBERS, conv_member_from_row, conversation_id);
}

}  // namespace kelo
