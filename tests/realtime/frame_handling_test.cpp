/*
 * Sends one frame to a running realtime task and checks that it becomes either one event for the
 * page or one sync pass. A second frame, the marker, follows on the same connection and runs a
 * pass of its own, so the test knows when the first frame has been handled without waiting for a
 * fixed time. The recorders of the fixture then show the passes and events. The table covers which
 * frames count as events and how exactly their data is passed on.
 */
#include "realtime_fixture.h"
#include "support/by_name.h"

namespace kelo::testing {
namespace {

struct FrameCase {
    const char* name;
    bool binary;
    std::string frame;
    const char* event;    // nullptr: the frame runs a sync pass
    std::string payload;  // the event's payload text, exactly as the page must receive it
};

class FrameHandling : public RealtimeTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(FrameHandling, BecomesAnEventOrOnePass) {
    const FrameCase& c = GetParam();
    // The token has to be stored before the task starts, since a task without one polls instead of
    // connecting.
    store_token("tok");
    start_ws(app, env());
    // The peer addresses connections by index, so connection 0 must exist before a frame is sent
    // on it.
    ASSERT_TRUE(peer.wait_for_accepted(1));
    if (c.binary) {
        peer.send_binary(0, c.frame);
    } else {
        peer.send_text(0, c.frame);
    }
    // Frames are handled in order, so once the pass of this marker ran the case's frame is done.
    peer.send_text(0, "marker");
    // The marker is no JSON and accounts for one pass. A case frame that becomes an event adds
    // none, any other adds a second.
    const int passes = c.event ? 1 : 2;
    ASSERT_TRUE(probe->wait_for_syncs(passes));

    // The wait above is also satisfied by more passes than asked for, so the exact number is
    // checked separately.
    EXPECT_EQ(probe->syncs(), passes);
    if (c.event) {
        // This has to stop the test when it fails, because the lines below read entry 0.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events.entries()[0].event, c.event);
        EXPECT_EQ(events.entries()[0].text, c.payload);
    } else {
        EXPECT_EQ(events.size(), 0u);
    }
}

// Depth 2 gives {"type":"typing","data":[[]]}. At depth 100 the data is relayed, while at 100000
// the frame runs a pass and raises no event.
std::string nested(int depth) {
    return R"({"type":"typing","data":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FrameHandling,
    ::testing::Values(
        FrameCase{"typing_with_data", false,
                  R"({"type":"typing","data":{"conversation_id":"c1","user_id":"u2"}})",
                  "peer-typing", R"({"conversation_id":"c1","user_id":"u2"})"},
        FrameCase{"typing_without_data", false, R"({"type":"typing"})", "peer-typing", "null"},
        // The data goes to the page as the service wrote it: not re-ordered, merged or rounded.
        FrameCase{"typing_members_in_written_order", false,
                  R"({"type":"typing","data":{"user_id":"u2","conversation_id":"c1"}})",
                  "peer-typing", R"({"user_id":"u2","conversation_id":"c1"})"},
        FrameCase{"notice_with_spacing_duplicates_and_large_numbers", false,
                  "{ \"data\" : { \"title\": \"a\", \"title\": \"b\",\n \"n\": "
                  "123456789012345678901234567890, \"x\": 1.50 } , \"type\":\"admin_notice\"}",
                  "admin-notice",
                  "{ \"title\": \"a\", \"title\": \"b\",\n \"n\": "
                  "123456789012345678901234567890, \"x\": 1.50 }"},
        FrameCase{"typing_data_holding_brackets_and_quotes_in_texts", false,
                  R"({"type":"typing","data":{"t":"}\"]{[","u":["]"]},"z":0})", "peer-typing",
                  R"({"t":"}\"]{[","u":["]"]})"},
        FrameCase{"typing_data_named_twice_keeps_the_last", false,
                  R"({"data":[1],"type":"typing","data":"second"})", "peer-typing", R"("second")"},
        FrameCase{"typing_data_named_through_an_escape", false,
                  R"({"type":"typing","d\u0061ta":true})", "peer-typing", "true"},
        FrameCase{"typing_in_a_binary_frame", true, R"({"type":"typing","data":[1]})",
                  "peer-typing", "[1]"},
        FrameCase{"typing_spelled_by_an_escape", false, R"({"type":"\u0074yping","data":1})",
                  nullptr, ""},
        FrameCase{"other_type_mentioning_typing", false,
                  R"({"type":"message","data":{"note":"typing"}})", nullptr, ""},
        FrameCase{"typing_type_not_a_string", false, R"({"type":["typing"]})", nullptr, ""},
        FrameCase{"array_holding_typing", false, R"(["typing"])", nullptr, ""},
        FrameCase{"notice_that_mentions_typing", false,
                  R"({"type":"admin_notice","data":{"text":"typing"}})", "admin-notice",
                  R"({"text":"typing"})"},
        FrameCase{"notice_without_data", false, R"({"type":"admin_notice"})", "admin-notice",
                  "null"},
        FrameCase{"notice_spelled_by_an_escape", false, R"({"type":"admin\u005fnotice"})", nullptr,
                  ""},
        FrameCase{"not_json", false, "hello typing admin_notice", nullptr, ""},
        FrameCase{"empty_text", false, "", nullptr, ""},
        FrameCase{"binary_not_utf8", true, std::string("\xff\xfe typing", 9), nullptr, ""},
        FrameCase{"json_without_type", false, R"({"data":{"type":"typing"}})", nullptr, ""},
        FrameCase{"typing_nested_too_deep_to_relay", false, nested(100000), nullptr, ""},
        FrameCase{"typing_nested_moderately", false, nested(100), "peer-typing",
                  std::string(100, '[') + std::string(100, ']')}),
    testing::ByName());

}  // namespace
}  // namespace kelo::testing
