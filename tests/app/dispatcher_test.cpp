/*
 * Checks how command arguments are decoded and which rejection text results, first on a bare Args
 * object and then through whole command calls. The first table feeds a small body that reads a
 * required string and an optional integer, which pins the number limits, the order of reads and
 * the wording. The second table sets one required key to null per row and expects a rejection that
 * names the key, the command and the wanted type. A signed-in fixture then shows that these calls
 * left the store, the service, the events and the application directory untouched.
 */
#include "app/dispatcher.h"

#include <gtest/gtest.h>

#include "service/service_fixture.h"
#include "support/command_call.h"

namespace kelo {
namespace {

// Decoding is exercised through a tiny body so the rules are checked apart from any command.
struct Case {
    const char* args;  // JSON text, or nullptr for a bytes payload
    const char* expect;
};

// A decoding failure arrives as an ArgumentError. Its text is returned like a normal result, so
// one expected string per case covers both outcomes.
std::string decode_local_messages(const Case& c) {
    std::optional<Json> args;
    if (c.args) args = Json::parse(c.args);
    // A null pointer stands for a bytes payload. That differs from an empty object, which would
    // give the "missing required key" text instead. args is declared first so that it outlives the
    // decoder holding its address.
    const Args decoder("local_messages", args ? &*args : nullptr);
    try {
        // convId is read before limit, and the first failure ends the decoding, so a call with
        // both keys wrong would be rejected for convId.
        const std::string conv = decoder.text("convId");
        // A missing limit and a null limit both come back without a value and print as "none". A
        // value of the wrong type is still rejected, not treated as absent.
        const auto limit = decoder.opt_integer("limit");
        return conv + "/" + (limit ? std::to_string(*limit) : "none");
    } catch (const ArgumentError& e) {
        return e.text;
    }
}

class LocalMessagesArgs : public ::testing::TestWithParam<Case> {};

TEST_P(LocalMessagesArgs, DecodesOrRejects) {
    EXPECT_EQ(decode_local_messages(GetParam()), GetParam().expect);
}

// The limits are those of a signed 64-bit integer: 9223372036854775807 is accepted, and one more
// is rejected with its digits quoted as given, neither wrapped nor rounded. In the same way 2.5 is
// rejected and not cut to 2. Unknown keys such as "extra" are ignored.
INSTANTIATE_TEST_SUITE_P(
    Table, LocalMessagesArgs,
    ::testing::Values(
        Case{R"({"convId":"c1"})", "c1/none"},
        Case{R"({"convId":"c1","limit":null})", "c1/none"},
        Case{R"({"convId":"c1","limit":7,"extra":[1]})", "c1/7"},
        Case{R"({"convId":"c1","limit":9223372036854775807})", "c1/9223372036854775807"},
        Case{R"({"convId":"c1","limit":-9223372036854775808})", "c1/-9223372036854775808"},
        Case{R"({"convId":"c1","limit":9223372036854775808})",
             "invalid args `limit` for command `local_messages`: invalid value: integer "
             "`9223372036854775808`, expected i64"},
        Case{R"({"convId":"c1","limit":2.5})",
             "invalid args `limit` for command `local_messages`: invalid type: floating point "
             "`2.5`, expected i64"},
        Case{R"({"limit":1})",
             "invalid args `convId` for command `local_messages`: command local_messages "
             "missing required key convId"},
        Case{R"({"convId":null})",
             "invalid args `convId` for command `local_messages`: invalid type: null, expected "
             "a string"},
        Case{R"({"convId":5})",
             "invalid args `convId` for command `local_messages`: invalid type: integer `5`, "
             "expected a string"},
        Case{nullptr,
             "invalid args `convId` for command `local_messages`: command local_messages "
             "expected a value for key convId but the IPC call used a bytes payload"}));

// A null member is a value of the wrong type for every required argument: each key of the
// command table in turn, after valid values for the keys decoded before it.
struct NullCase {
    const char* command;
    const char* args;
    const char* key;
    const char* expected;  // the type the reader expected
};

// Optional keys take null without complaint. The add_favorite row for snapshot also has a null
// convId, and the ai_chat row for token a null model, yet the rejection has to name the required
// key. A new required argument of a command needs a row here, with valid values for the keys read
// before it.
const NullCase NULL_CASES[] = {
    {"kv_get", R"({"key":null})", "key", "a string"},
    {"kv_set", R"({"key":null,"value":"v"})", "key", "a string"},
    {"kv_set", R"({"key":"k","value":null})", "value", "a string"},
    {"use_user", R"({"uid":null})", "uid", "a string"},
    {"local_messages", R"({"convId":null})", "convId", "a string"},
    {"search_messages", R"({"q":null})", "q", "a string"},
    {"search_conv_messages", R"({"convId":null,"q":"a","kind":"all"})", "convId", "a string"},
    {"search_conv_messages", R"({"convId":"c1","q":null,"kind":"all"})", "q", "a string"},
    {"search_conv_messages", R"({"convId":"c1","q":"a","kind":null})", "kind", "a string"},
    {"clear_conv_history", R"({"convId":null})", "convId", "a string"},
    {"local_conv_members", R"({"convId":null})", "convId", "a string"},
    {"add_favorite", R"({"itemType":null,"itemId":1,"snapshot":"s","senderName":"n"})", "itemType",
     "a string"},
    {"add_favorite", R"({"itemType":"message","itemId":null,"snapshot":"s","senderName":"n"})",
     "itemId", "i64"},
    {"add_favorite",
     R"({"itemType":"message","itemId":1,"convId":null,"snapshot":null,"senderName":"n"})",
     "snapshot", "a string"},
    {"add_favorite", R"({"itemType":"message","itemId":1,"snapshot":"s","senderName":null})",
     "senderName", "a string"},
    {"remove_favorite", R"({"itemType":null,"itemId":1})", "itemType", "a string"},
    {"remove_favorite", R"({"itemType":"message","itemId":null})", "itemId", "i64"},
    {"is_favorited", R"({"itemType":null,"itemId":1})", "itemType", "a string"},
    {"is_favorited", R"({"itemType":"message","itemId":null})", "itemId", "i64"},
    {"download_media", R"({"url":null})", "url", "a string"},
    {"get_cached_media", R"({"url":null})", "url", "a string"},
    {"send_message", R"({"convId":null,"content":"hi"})", "convId", "a string"},
    {"send_message", R"({"convId":"c1","content":null})", "content", "a string"},
    {"edit_message", R"({"convId":null,"msgId":1,"content":"x"})", "convId", "a string"},
    {"edit_message", R"({"convId":"c1","msgId":null,"content":"x"})", "msgId", "i64"},
    {"edit_message", R"({"convId":"c1","msgId":1,"content":null})", "content", "a string"},
    {"burn_message", R"({"convId":null,"msgId":1})", "convId", "a string"},
    {"burn_message", R"({"convId":"c1","msgId":null})", "msgId", "i64"},
    {"recall_message", R"({"convId":null,"msgId":1})", "convId", "a string"},
    {"recall_message", R"({"convId":"c1","msgId":null})", "msgId", "i64"},
    {"send_typing", R"({"convId":null})", "convId", "a string"},
    {"set_conv_flag", R"({"convId":null,"flag":"muted","value":true})", "convId", "a string"},
    {"set_conv_flag", R"({"convId":"c1","flag":null,"value":true})", "flag", "a string"},
    {"set_conv_flag", R"({"convId":"c1","flag":"muted","value":null})", "value", "a boolean"},
    {"send_friend_request", R"({"toUid":null,"message":"hello"})", "toUid", "a string"},
    {"send_friend_request", R"({"toUid":"u2","message":null})", "message", "a string"},
    {"respond_friend_request", R"({"reqId":null,"accept":true})", "reqId", "i64"},
    {"respond_friend_request", R"({"reqId":1,"accept":null})", "accept", "a boolean"},
    {"ai_config_set", R"({"cfg":null})", "cfg", "struct AiConfigSet"},
    {"ai_chat", R"({"messages":null,"token":"t"})", "messages", "a sequence"},
    {"ai_chat", R"({"messages":[],"model":null,"token":null})", "token", "a string"},
};

// Signed in against a fake service, so a command that ran would leave a trace.
class NullArguments : public testing::ServiceTest {
  protected:
    // Signing in stores the rows "token" and "user", which the test below counts as the starting
    // content of kv.
    NullArguments() { sign_in(); }
};

TEST_F(NullArguments, RejectEveryRequiredKeyBeforeTheCommandRuns) {
    for (const NullCase& c : NULL_CASES) {
        // For the first row this builds: rejected "invalid args `key` for command `kv_get`:
        // invalid type: null, expected a string". The outer quotes belong to the JSON string that
        // the summary shows.
        const std::string expected = std::string("rejected \"invalid args `") + c.key +
                                     "` for command `" + c.command +
                                     "`: invalid type: null, expected " + c.expected + "\"";
        EXPECT_EQ(testing::call_command(app, c.command, c.args).summary(), expected)
            << c.command << " " << c.args;
    }
    // Checked once after the loop, so a trace left by any row fails the test. Had kv_set stored
    // its key "k", the list would read "k,token,user". The inner query sorts the keys to keep the
    // joined text stable.
    EXPECT_EQ(scalar("SELECT group_concat(key) FROM (SELECT key FROM kv ORDER BY key)"),
              "token,user");
    EXPECT_EQ(scalar("SELECT count(*) FROM favorites"), "0");
    EXPECT_EQ(service.request_count(), 0u);
    EXPECT_EQ(events.size(), 0u);
    // The fixture's sign-in does not create this directory, so its presence would mean that a
    // rejected command had got as far as writing files.
    EXPECT_FALSE(std::filesystem::exists(app_dir));
}

TEST(Dispatcher, UnknownNamesAreNotHandled) {
    // The text repeats the name as given and offers no hint at the similar kv_get.
    EXPECT_EQ(unknown_command_text("kv_gett"), "Command kv_gett not found");
}

}  // namespace
}  // namespace kelo
