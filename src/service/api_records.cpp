#include "service/api_records.h"

#include <limits>

namespace kelo {
namespace {

const Json* find_member(const Json& object, const char* member) {
    if (!object.is_object()) return nullptr;
    auto found = object.find(member);
    return found == object.end() ? nullptr : &*found;
}

std::string text_or_empty(const Json& object, const char* member) {
    return lenient_text(object, member).value_or(std::string());
}

bool lenient_flag(const Json& object, const char* member) {
    const Json* value = find_member(object, member);
    return value && value->is_boolean() && value->get<bool>();
}

}  // namespace

std::optional<std::string> lenient_text(const Json& object, const char* member) {
    const Json* value = find_member(object, member);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::int64_t> lenient_integer(const Json& object, const char* member) {
    const Json* value = find_member(object, member);
    if (!value) return std::nullopt;
    if (value->is_number_integer() && !value->is_number_unsigned()) {
        return value->get<std::int64_t>();
    }
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(number);
        }
    }
    return std::nullopt;
}

const Json& api_list(const Json& reply, const char* member) {
    static const Json EMPTY = Json::array();
    const Json* value = find_member(reply, member);
    return value && value->is_array() ? *value : EMPTY;
}

ApiConversation read_api_conversation(const Json& element) {
    ApiConversation conversation;
    conversation.id = lenient_text(element, "id");
    LocalConversation& values = conversation.values;
    values.id = conversation.id.value_or(std::string());
    values.type = lenient_text(element, "type").value_or("single");
    values.name = lenient_text(element, "name");
    values.unread = lenient_integer(element, "unread").value_or(0);
    if (const Json* last = find_member(element, "last_message")) {
        values.last_message_text = lenient_text(*last, "content");
    }
    values.last_message_at = lenient_text(element, "last_message_at");
    values.muted = lenient_flag(element, "muted");
    values.pinned = lenient_flag(element, "pinned");
    values.member_count = lenient_integer(element, "member_count").value_or(0);
    values.avatar_url = lenient_text(element, "avatar_url");
    conversation.is_group = values.type == "group";
    return conversation;
}

LocalMessage read_api_message(const Json& element, const std::string& conversation_id) {
    LocalMessage message;
    message.id = lenient_integer(element, "id").value_or(0);
    message.conversation_id = conversation_id;
    message.sender_id = text_or_empty(element, "sender_id");
    message.type = lenient_text(element, "type").value_or("text");
    message.content = text_or_empty(element, "content");
    message.created_at = text_or_empty(element, "created_at");
    message.media_url = lenient_text(element, "media_url");
    message.reply_to = lenient_integer(element, "reply_to_message_id");
    message.recalled_at = lenient_text(element, "recalled_at");
    message.edited_at = lenient_text(element, "edited_at");
    message.burn_after_reading = lenient_flag(element, "burn_after_reading");
    message.burned_at = lenient_text(element, "burned_at");
    return message;
}

LocalFriend read_api_friend(const Json& element) {
    LocalFriend friend_record;
    friend_record.user_id = text_or_empty(element, "id");
    friend_record.username = text_or_empty(element, "username");
    friend_record.nickname = lenient_text(element, "nickname");
    friend_record.avatar_url = lenient_text(element, "avatar_url");
    friend_record.signature = lenient_text(element, "signature");
    friend_record.remark = lenient_text(element, "remark");
    return friend_record;
}

LocalFriendRequest read_api_friend_request(const Json& element) {
    static const Json NO_SENDER = Json::object();
    const Json* from = find_member(element, "from");
    const Json& sender = from ? *from : NO_SENDER;
    LocalFriendRequest request;
    request.id = lenient_integer(element, "id").value_or(0);
    request.from_uid = text_or_empty(sender, "id");
    request.username = text_or_empty(sender, "username");
    request.nickname = lenient_text(sender, "nickname");
    request.message = lenient_text(element, "message");
    request.created_at = text_or_empty(element, "created_at");
    return request;
}

LocalConvMember read_api_member(const Json& element) {
    LocalConvMember member;
    member.user_id = text_or_empty(element, "id");
    member.username = text_or_empty(element, "username");
    member.nickname = lenient_text(element, "nickname");
    member.avatar_url = lenient_text(element, "avatar_url");
    return member;
}

}  // namespace kelo
