// The sync pass reads the service's records leniently: whatever a reply holds, reading it
// never throws, since an exception would end the pass and cost the user every later record.
// The input is the JSON text of a reply.

#include "service/api_records.h"

#include <cstdlib>
#include <string>

#include "fuzz_input.h"

namespace {

void read_every_element(const kelo::Json& reply) {
    for (const char* member : {"conversations", "messages", "friends", "requests", "members"}) {
        for (const kelo::Json& element : kelo::api_list(reply, member)) {
            (void)kelo::read_api_conversation(element);
            (void)kelo::read_api_message(element, "c1");
            (void)kelo::read_api_friend(element);
            (void)kelo::read_api_friend_request(element);
            (void)kelo::read_api_member(element);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kelo::Json reply =
        kelo::Json::parse(kelo::fuzz::as_text(data, size), nullptr, /*allow_exceptions=*/false);
    if (reply.is_discarded()) return 0;
    read_every_element(reply);
    // A reply that is itself one record, as the single-record endpoints answer.
    (void)kelo::read_api_conversation(reply);
    if (kelo::read_api_message(reply, "c1").conversation_id != "c1") std::abort();
    (void)kelo::read_api_friend(reply);
    (void)kelo::read_api_friend_request(reply);
    (void)kelo::read_api_member(reply);
    for (const char* member : {"id", "content", "created_at"}) {
        (void)kelo::lenient_text(reply, member);
        (void)kelo::lenient_integer(reply, member);
    }
    return 0;
}
