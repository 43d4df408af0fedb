#pragma once
// The service's records as the sync pass reads them: leniently. A member that is missing, null
// or of another JSON type takes its default, so one odd member never costs the user a message
// or a whole list.

#include <optional>
#include <string>

#include "platform/json.h"
#include "store/records.h"

namespace kelo {

// A conversation of the list reply. `id` is set only when the element's id is a JSON text;
// only a non-empty one is stored, but every text id is visited for its messages.
struct ApiConversation {
    std::optional<std::string> id;
    LocalConversation values;
    bool is_group = false;  // type exactly "group": its members are fetched too
};

ApiConversation read_api_conversation(const Json& element);
// Stored under the requested conversation's id, whatever the element says.
LocalMessage read_api_message(const Json& element, const std::string& conversation_id);
LocalFriend read_api_friend(const Json& element);
LocalFriendRequest read_api_friend_request(const Json& element);
LocalConvMember read_api_member(const Json& element);

// The array under `member` of a reply; the empty array when it is missing or not an array.
const Json& api_list(const Json& reply, const char* member);

// Single members, read the same lenient way.
std::optional<std::string> lenient_text(const Json& object, const char* member);
// A JSON integer within the signed 64-bit range; a fraction or anything else is none.
std::optional<std::int64_t> lenient_integer(const Json& object, const char* member);

}  // namespace kelo
