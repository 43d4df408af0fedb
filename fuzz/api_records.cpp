// The sync pass reads the service's lists as the reply arrives, element by element, and reads
// each record leniently. Whatever a reply holds and however the network cuts it, reading never
// throws (an exception would end the pass), the reply counts as JSON exactly when the tree
// reader takes the whole text, and then the records are those of the tree reader's list. The
// first byte of the input seeds the cut points; the rest is the reply.

#include "service/api_records.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "platform/json_list_reader.h"

namespace {

constexpr const char* LISTS[] = {"conversations", "messages", "friends", "requests", "members"};

std::string optional(const std::optional<std::string>& text) {
    return text ? "\"" + *text : "-";
}

std::string optional(const std::optional<std::int64_t>& number) {
    return number ? std::to_string(*number) : "-";
}

// Every reader applied to one element, written out so two readings can be compared.
std::string describe(kelo::JsonView element) {
    const auto conversation = kelo::read_api_conversation(element);
    const auto message = kelo::read_api_message(element, "c1");
    if (message.conversation_id != "c1") std::abort();
    const auto user = kelo::read_api_friend(element);
    const auto request = kelo::read_api_friend_request(element);
    const auto member = kelo::read_api_member(element);
    return optional(conversation.id) + "|" + conversation.values.type + "|" +
           optional(conversation.values.name) + "|" + std::to_string(message.id) + "|" +
           message.sender_id + "|" + message.content + "|" + message.created_at + "|" +
           optional(message.media_url) + "|" + optional(message.reply_to) + "|" +
           std::to_string(message.burn_after_reading) + "|" + user.user_id + "|" + user.username +
           "|" + std::to_string(request.id) + "|" + request.from_uid + "|" + member.user_id;
}

std::vector<std::string> read_as_it_arrives(const char* list, std::string_view reply, unsigned seed,
                                            bool& json) {
    std::vector<std::string> records;
    kelo::JsonListReader reader(
        list, [&](kelo::JsonView element) { records.push_back(describe(element)); },
        [&] { records.clear(); });
    bool going = true;
    kelo::fuzz::feed_in_pieces(reply, seed, 64,
                               [&](std::string_view piece) { return going = reader.feed(piece); });
    json = going && reader.finish();
    return records;
}

std::vector<std::string> read_whole(const char* list, const kelo::Json& reply) {
    std::vector<std::string> records;
    if (!reply.is_object()) return records;
    const auto member = reply.find(list);
    if (member == reply.end() || !member->is_array()) return records;
    for (const kelo::Json& element : *member) records.push_back(describe(kelo::JsonView(element)));
    return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view reply = kelo::fuzz::as_text(data + 1, size - 1);
    const kelo::Json tree = kelo::Json::parse(reply, nullptr, /*allow_exceptions=*/false);
    for (const char* list : LISTS) {
        bool json = false;
        const auto records = read_as_it_arrives(list, reply, data[0], json);
        if (json != !tree.is_discarded()) std::abort();
        if (json && records != read_whole(list, tree)) std::abort();
    }
    return 0;
}
