#pragma once
// The service's records as the sync pass reads them: leniently. A member that is missing, null
// or of another JSON type takes its default, so one odd member never costs the user a message
// or a whole list. Of a member written twice the last one counts.

#include <optional>
#include <string>

#include "platform/json_view.h"
#include "store/records.h"

namespace kelo {

// A conversation of the list reply. `id` is set only when the element's id is a JSON text;
// only a non-empty one is stored, but every text id is visited for its messages.
struct ApiConversation {
    std::optional<std::string> id;
    LocalConversation values;
    bool is_group = false;  // type exactly "group": its members are fetched too
};

ApiConversation read_api_conversation(JsonView element);
// Stored under the requested conversation's id, whatever the element says.
LocalMessage read_api_message(JsonView element, const std::string& conversation_id);
LocalFriend read_api_friend(JsonView element);
LocalFriendRequest read_api_friend_request(JsonView element);
LocalConvMember read_api_member(JsonView element);

}  // namespace kelo
