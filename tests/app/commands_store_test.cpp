/*
 * Runs the commands that work on the local store through the dispatcher and compares their exact
 * JSON answers. Each test starts from a small seeded store with two conversations, two messages, a
 * friend and one unsent message. A table of calls runs in order on one store, so later rows see
 * what earlier ones changed, and a last check reads the database directly. A second test covers a
 * favourite's full record.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/db_state.h"
#include "support/command_call.h"
#include "support/current_store.h"
#include "support/recording_ports.h"

namespace kelo {
namespace {

// The rows are chosen for edge cases. c1 is pinned but older than c2, so it comes first in the
// list only because of the pin. c2 has no name and must answer null. The unsent message with id 4
// is listed as -4, after the stored ones.
db::Connection seeded_store() {
    db::Connection connection = testing::current_store();
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and can't be
    // used in a function that returns a connection.
    EXPECT_TRUE(connection.exec(R"(
        INSERT INTO conversations (id, type, name, pinned, member_count, last_message_at)
        VALUES ('c1', 'group', '小组', 1, 3, '2024-01-01T00:00:00Z'),
               ('c2', 'single', NULL, 0, 0, '2024-02-01T00:00:00Z');
        INSERT INTO messages (id, conversation_id, sender_id, content, created_at) VALUES
            (1, 'c1', 'u1', 'hi all', 't1'), (2, 'c1', 'u2', 'hi 50%', 't2');
        INSERT INTO friends (user_id, username) VALUES ('u2', 'bea');
        INSERT INTO kv (key, value) VALUES ('user', '{"id":"u1"}');
        INSERT INTO outbox (id, conv_id, content, created_at) VALUES (4, 'c1', 'later', 't4');)"));
    return connection;
}

class StoreCommands : public ::testing::Test {
  protected:
    testing::CallOutcome call(const std::string& name, const char* args) {
        return testing::call_command(app, name, args);
    }

    // The store belongs to "u1", the sender shown for the unsent message. The test framework
    // builds a new fixture for each test, so changes made by one don't reach the other.
    DbState state{seeded_store(), "u1"};
    testing::RecordingEvents events;
    testing::RecordingNotifier notifier;
    testing::FixedFocus focus;
    App app{state, events, notifier, focus};
};

// One call and its expected answer. For a rejected call the expected text is itself a JSON string,
// so it includes the outer quotes and the escapes inside.
struct Case {
    const char* command;
    const char* args;
    bool ok;
    const char* expect;  // the answer's JSON text
};

// Run in order on one store: the favourite rows are made by the calls before them.
const std::vector<Case> CASES = {
    {"local_conversations", "{}", true,
     R"([{"id":"c1","type":"group","name":"小组","unread":0,"last_message_text":null,)"
     R"("last_message_at":"2024-01-01T00:00:00Z","muted":false,"pinned":true,"memberCount":3,)"
     R"("avatar_url":null},{"id":"c2","type":"single","name":null,"unread":0,)"
     R"("last_message_text":null,"last_message_at":"2024-02-01T00:00:00Z","muted":false,)"
     R"("pinned":false,"memberCount":0,"avatar_url":null}])"},
    {"local_messages", R"({"convId":"c1","limit":1})", true,
     R"([{"id":2,"conversation_id":"c1","sender_id":"u2","type":"text","content":"hi 50%",)"
     R"("created_at":"t2","mediaUrl":null,"replyTo":null,"recalledAt":null,"editedAt":null,)"
     R"("burnAfterReading":false,"burnedAt":null},{"id":-4,"conversation_id":"c1",)"
     R"("sender_id":"u1","type":"text","content":"later","created_at":"t4","mediaUrl":null,)"
     R"("replyTo":null,"recalledAt":null,"editedAt":null,"burnAfterReading":false,)"
     R"("burnedAt":null}])"},
    {"local_messages", R"({"convId":"c1","limit":"1"})", false,
     R"("invalid args `limit` for command `local_messages`: invalid type: string \"1\", )"
     R"(expected i64")"},
    {"search_messages", R"({"q":"all"})", true,
     R"([{"id":1,"conv_id":"c1","conv_name":"小组","type":"text","content":"hi all",)"
     R"("created_at":"t1"}])"},
    {"search_conv_messages", R"({"convId":"c1","q":"50%","kind":"all"})", true,
     R"([{"id":2,"sender_id":"u2","type":"text","content":"hi 50%","created_at":"t2"}])"},
    {"search_conv_messages", R"({"convId":"c1","q":"hi"})", false,
     R"("invalid args `kind` for command `search_conv_messages`: command )"
     R"(search_conv_messages missing required key kind")"},
    {"local_friends", "{}", true,
     R"([{"user_id":"u2","username":"bea","nickname":null,"avatar_url":null,)"
     R"("signature":null,"remark":null}])"},
    {"local_friend_requests", "{}", true, "[]"},
    {"local_conv_members", R"({"convId":"c1"})", true, "[]"},
    {"is_favorited", R"({"itemType":"message","itemId":2})", true, "false"},
    {"add_favorite",
     R"({"itemType":"message","itemId":2,"convId":null,"snapshot":"{}","senderName":"Bea"})", true,
     "null"},
    {"is_favorited", R"({"itemType":"message","itemId":2})", true, "true"},
    {"is_favorited", R"({"itemType":"message"})", false,
     R"("invalid args `itemId` for command `is_favorited`: command is_favorited missing )"
     R"(required key itemId")"},
    // Decoding follows the table: the missing itemType is reported before the bad itemId.
    {"add_favorite", R"({"itemId":"x","snapshot":"{}","senderName":"A"})", false,
     R"("invalid args `itemType` for command `add_favorite`: command add_favorite missing )"
     R"(required key itemType")"},
    {"remove_favorite", R"({"itemType":"message","itemId":9223372036854775808})", false,
     R"("invalid args `itemId` for command `remove_favorite`: invalid value: integer )"
     R"(`9223372036854775808`, expected i64")"},
    {"remove_favorite", R"({"itemType":"message","itemId":2})", true, "null"},
    {"get_favorites", "{}", true, "[]"},
    {"clear_conv_history", R"({"convId":"c1"})", true, "2"},
    {"clear_conv_history", R"({"convId":"c1"})", true, "0"},
};

TEST_F(StoreCommands, AnswerThroughTheDispatcher) {
    // Some rows depend on those before them: is_favorited goes from false to true around
    // add_favorite, and get_favorites is empty again after the removal. In local_messages the
    // limit of 1 applies to stored messages alone: it picks message 2, and the unsent one is added
    // on top. The first clear answers 2 for c1 and the second 0, as nothing is left.
    for (const Case& c : CASES) {
        const auto reply = call(c.command, c.args);
        EXPECT_TRUE(reply.handled) << c.command;
        EXPECT_EQ(reply.result.ok, c.ok) << c.command << " " << c.args;
        EXPECT_EQ(reply.result.json, c.expect) << c.command << " " << c.args;
    }
    // The second clear kept the cursor of the first one.
    auto store = state.lock();
    // The cursor is kept in kv under "cursor:" and the conversation id. Its value 2 is the highest
    // message id that c1 had; if the second clear, with no messages left, wrote it again, that
    // mark would be lost.
    auto cursor = store->prepare("SELECT value FROM kv WHERE key = 'cursor:c1'");
    ASSERT_TRUE(cursor);
    ASSERT_TRUE(*cursor->step());
    EXPECT_EQ(cursor->text(0), "2");
}

TEST_F(StoreCommands, SavedFavouriteAnswersItsRecord) {
    // The snapshot is a text that happens to hold JSON. It must come back as the same escaped text
    // and not as a nested object.
    call(
        "add_favorite",
        R"({"itemType":"moment","itemId":7,"convId":"c2","snapshot":"{\"a\":1}","senderName":"某"})");
    const auto reply = call("get_favorites", "{}");
    ASSERT_TRUE(reply.result.ok);
    const std::string start =
        R"([{"id":1,"item_type":"moment","item_id":7,"conv_id":"c2","snapshot":"{\"a\":1}",)"
        R"("sender_name":"某","created_at":")";
    EXPECT_EQ(reply.result.json.substr(0, start.size()), start);
    // The creation time changes with each run, so only the part before it and the last nine
    // characters are compared: the six of the UTC offset +00:00 and the three that close the text,
    // object and list.
    EXPECT_EQ(reply.result.json.substr(reply.result.json.size() - 9), "+00:00\"}]");
}

}  // namespace
}  // namespace kelo
