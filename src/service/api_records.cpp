/*
 * Turns single JSON elements of the service's replies into the store's record types. Each reader
 * starts from a fresh record, walks the element's members by name and ignores names it does not
 * know. Texts a record must have go through text_or and those it may lack through optional_text,
 * so a value of the wrong type becomes a fallback or no value. The readers share no state and
 * report no errors.
 */
#include "service/api_records.h"

namespace kelo {
namespace {

// Each reader walks the element's members once and assigns what each one says, the lenient
// default included, so a later member of the same name replaces an earlier one.

std::optional<std::string> optional_text(JsonView value) {
    // An empty JSON text is still a value and comes back as an empty string; nullopt means the
    // value was not a text at all, such as null or 5.
    const auto text = value.text();
    if (!text) return std::nullopt;
    return std::string(*text);
}

// The fallback replaces only a value that is not a text. An empty text is kept, so a type of ""
// stays "" and does not become "single".
std::string text_or(JsonView value, std::string_view fallback) {
    return std::string(value.text().value_or(fallback));
}

}  // namespace

ApiConversation read_api_conversation(JsonView element) {
    ApiConversation conversation;
    LocalConversation& values = conversation.values;
    // Covers an element with no type member at all; the branch for "type" repeats the default for
    // a type that is present but not a text.
    values.type = "single";
    element.for_each_member([&](std::string_view key, JsonView value) {
        if (key == "id") {
            conversation.id = optional_text(value);
        } else if (key == "type") {
            values.type = text_or(value, "single");
        } else if (key == "name") {
            values.name = optional_text(value);
        } else if (key == "unread") {
            values.unread = value.signed_integer().value_or(0);
        } else if (key == "last_message") {
            // Cleared before the inner walk, so that a later last_message without content drops
            // the text an earlier one set instead of leaving it standing.
            values.last_message_text.reset();
            value.for_each_member([&](std::string_view inner, JsonView content) {
                if (inner == "content") values.last_message_text = optional_text(content);
            });
        } else if (key == "last_message_at") {
            values.last_message_at = optional_text(value);
        } else if (key == "muted") {
            // Only the JSON value true sets the flag; a number 1 or a text "true" counts as false.
            values.muted = value.is_true();
        } else if (key == "pinned") {
            values.pinned = value.is_true();
        } else if (key == "member_count") {
            values.member_count = value.signed_integer().value_or(0);
        } else if (key == "avatar_url") {
            values.avatar_url = optional_text(value);
        }
    });
    // Done after the walk, when the last id and type are settled. An element without a text id
    // gets an empty values.id, while conversation.id stays unset, which keeps it distinct from an
    // element whose id is the text "".
    values.id = conversation.id.value_or(std::string());
    // An exact comparison: "group" gives true, while "Group" and the default "single" give false.
    conversation.is_group = values.type == "group";
    return conversation;
}

LocalMessage read_api_message(JsonView element, const std::string& conversation_id) {
    LocalMessage message;
    message.conversation_id = conversation_id;
    message.type = "text";
    element.for_each_member([&](std::string_view key, JsonView value) {
        if (key == "id") {
            // An id written as a text, such as "42", is no integer here and becomes 0.
            message.id = value.signed_integer().value_or(0);
        } else if (key == "sender_id") {
            message.sender_id = text_or(value, "");
        } else if (key == "type") {
            message.type = text_or(value, "text");
        } else if (key == "content") {
            message.content = text_or(value, "");
        } else if (key == "created_at") {
            message.created_at = text_or(value, "");
        } else if (key == "media_url") {
            message.media_url = optional_text(value);
        } else if (key == "reply_to_message_id") {
            // Stays optional instead of falling back to 0, so a message that replies to nothing is
            // not mistaken for a reply to message 0.
            message.reply_to = value.signed_integer();
        } else if (key == "recalled_at") {
            message.recalled_at = optional_text(value);
        } else if (key == "edited_at") {
            message.edited_at = optional_text(value);
        } else if (key == "burn_after_reading") {
            message.burn_after_reading = value.is_true();
        } else if (key == "burned_at") {
            message.burned_at = optional_text(value);
        }
    });
    return message;
}

// The element is the friend's user record, so its id becomes user_id. That and username fall back
// to an empty text, while the other four keep "absent" apart from "empty".
LocalFriend read_api_friend(JsonView element) {
    LocalFriend friend_record;
    element.for_each_member([&](std::string_view key, JsonView value) {
        if (key == "id") {
            friend_record.user_id = text_or(value, "");
        } else if (key == "username") {
            friend_record.username = text_or(value, "");
        } else if (key == "nickname") {
            friend_record.nickname = optional_text(value);
        } else if (key == "avatar_url") {
            friend_record.avatar_url = optional_text(value);
        } else if (key == "signature") {
            friend_record.signature = optional_text(value);
        } else if (key == "remark") {
            friend_record.remark = optional_text(value);
        }
    });
    return friend_record;
}

// Two different ids meet here: the outer one is the request's integer id, the one inside "from" is
// the requesting user's text id. The nested walk keeps them apart.
LocalFriendRequest read_api_friend_request(JsonView element) {
    LocalFriendRequest request;
    element.for_each_member([&](std::string_view key, JsonView value) {
        if (key == "id") {
            request.id = value.signed_integer().value_or(0);
        } else if (key == "from") {
            // The requesting user, as a whole: a later "from" replaces all three.
            request.from_uid.clear();
            request.username.clear();
            request.nickname.reset();
            // With a "from" that has no members to visit, the three fields stay as just cleared,
            // so nothing of an earlier sender is mixed in.
            value.for_each_member([&](std::string_view inner, JsonView sender) {
                if (inner == "id") {
                    request.from_uid = text_or(sender, "");
                } else if (inner == "username") {
                    request.username = text_or(sender, "");
                } else if (inner == "nickname") {
                    request.nickname = optional_text(sender);
                }
            });
        } else if (key == "message") {
            request.message = optional_text(value);
        } else if (key == "created_at") {
            request.created_at = text_or(value, "");
        }
    });
    return request;
}

// Fills in only what the element says about the person; which conversation the member belongs to
// is not recorded here and remains for the caller to know.
LocalConvMember read_api_member(JsonView element) {
    LocalConvMember member;
    element.for_each_member([&](std::string_view key, JsonView value) {
        if (key == "id") {
            member.user_id = text_or(value, "");
        } else if (key == "username") {
            member.username = text_or(value, "");
        } else if (key == "nickname") {
            member.nickname = optional_text(value);
        } else if (key == "avatar_url") {
            member.avatar_url = optional_text(value);
        }
    });
    return member;
}

}  // namespace kelo
