#include "store/sync_writes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "memory_store.h"

namespace kelo {
namespace {

using Text = std::optional<std::string>;

// The parts of a delivery that vary between deliveries of one message id.
struct Delivery {
    const char* content;
    Text media_url;
    Text edited_at;
    Text burned_at;
    Text recalled_at;
};

LocalMessage message(const Delivery& d) {
    return {.id = 1,
            .conversation_id = "c1",
            .sender_id = "u1",
            .type = "text",
            .content = d.content,
            .created_at = "t0",
            .media_url = d.media_url,
            .reply_to = std::nullopt,
            .recalled_at = d.recalled_at,
            .edited_at = d.edited_at,
            .burn_after_reading = false,
            .burned_at = d.burned_at};
}

const Delivery FIRST = {"old", "/m.png", {}, {}, {}};

struct RedeliveryCase {
    const char* name;
    std::vector<Delivery> deliveries;
    const char* expect;  // content|media_url|edited_at|burned_at|recalled_at
};

class Redelivery : public testing::MemoryStore,
                   public ::testing::WithParamInterface<RedeliveryCase> {};

TEST_P(Redelivery, CarriesOnlyStateForward) {
    for (const Delivery& d : GetParam().deliveries) ASSERT_TRUE(upsert_message(db, message(d)));
    EXPECT_EQ(scalar("SELECT count(*) FROM messages"), "1");
    EXPECT_EQ(scalar("SELECT content || '|' || ifnull(media_url, 'NULL') || '|' || "
                     "ifnull(edited_at, 'NULL') || '|' || ifnull(burned_at, 'NULL') || '|' || "
                     "ifnull(recalled_at, 'NULL') FROM messages WHERE id = 1"),
              GetParam().expect);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Redelivery,
    ::testing::Values(
        RedeliveryCase{"same twice", {FIRST, FIRST}, "old|/m.png|NULL|NULL|NULL"},
        RedeliveryCase{
            "new text, no edit", {FIRST, {"new", {}, {}, {}, {}}}, "old|/m.png|NULL|NULL|NULL"},
        RedeliveryCase{
            "edit brings its text", {FIRST, {"new", {}, "e1", {}, {}}}, "new|/m.png|e1|NULL|NULL"},
        RedeliveryCase{"second edit",
                       {FIRST, {"v2", {}, "e1", {}, {}}, {"v3", {}, "e2", {}, {}}},
                       "v3|/m.png|e2|NULL|NULL"},
        RedeliveryCase{
            "burn", {FIRST, {"old", "/m.png", {}, "b1", {}}}, "[已焚毁]|NULL|NULL|b1|NULL"},
        RedeliveryCase{"first burn time stays",
                       {FIRST, {"old", {}, {}, "b1", {}}, {"old", {}, {}, "b2", {}}},
                       "[已焚毁]|NULL|NULL|b1|NULL"},
        RedeliveryCase{"edit and burn together",
                       {FIRST, {"new", {}, "e1", "b1", {}}},
                       "[已焚毁]|NULL|e1|b1|NULL"},
        RedeliveryCase{"edit after burn keeps burned text",
                       {FIRST, {"old", {}, {}, "b1", {}}, {"new", {}, "e1", {}, {}}},
                       "[已焚毁]|NULL|e1|b1|NULL"},
        RedeliveryCase{"recall", {FIRST, {"other", {}, {}, {}, "r1"}}, "old|/m.png|NULL|NULL|r1"},
        RedeliveryCase{"first recall time stays",
                       {FIRST, {"old", {}, {}, {}, "r1"}, {"old", {}, {}, {}, "r2"}},
                       "old|/m.png|NULL|NULL|r1"},
        RedeliveryCase{"edit after recall keeps recalled text",
                       {FIRST, {"old", {}, {}, {}, "r1"}, {"new", {}, "e1", {}, {}}},
                       "old|/m.png|e1|NULL|r1"},
        RedeliveryCase{"burn and recall together",
                       {FIRST, {"old", {}, {}, "b1", "r1"}},
                       "[已焚毁]|NULL|NULL|b1|r1"},
        RedeliveryCase{"first delivery already burned",
                       {{"x", "/m.png", {}, "b0", {}}},
                       "x|/m.png|NULL|b0|NULL"}),
    testing::ByName());

class SyncWrites : public testing::MemoryStore {};

TEST_F(SyncWrites, NewMessageStoresEveryValue) {
    LocalMessage m{5, "c1", "u2", "image", "pic", "t5", "/p.png", 4, {}, {}, true, {}};
    ASSERT_TRUE(upsert_message(db, m));
    EXPECT_EQ(scalar("SELECT conversation_id || sender_id || type || content || created_at || "
                     "media_url || reply_to_message_id || burn_after_reading FROM messages"),
              "c1u2imagepict5/p.png41");
}

TEST_F(SyncWrites, FailedInsertIsReportedAndNothingElseRuns) {
    sql("CREATE TRIGGER refuse BEFORE INSERT ON messages BEGIN SELECT RAISE(ABORT, 'full'); END");
    const auto result = upsert_message(db, message({"x", {}, "e", "b", "r"}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, "full");
}

TEST_F(SyncWrites, FailedEditIsIgnoredAndTheOtherStepsRun) {
    ASSERT_TRUE(upsert_message(db, message(FIRST)));
    sql("CREATE TRIGGER refuse BEFORE UPDATE OF edited_at ON messages BEGIN "
        "SELECT RAISE(ABORT, 'no edit'); END");
    EXPECT_TRUE(upsert_message(db, message({"new", {}, "e1", "b1", "r1"})));
    EXPECT_EQ(scalar("SELECT ifnull(edited_at, 'NULL') || burned_at || recalled_at FROM messages"),
              "NULLb1r1");
}

TEST_F(SyncWrites, FailedBurnIsReportedAndRecallDoesNotRun) {
    ASSERT_TRUE(upsert_message(db, message(FIRST)));
    sql("CREATE TRIGGER refuse BEFORE UPDATE OF burned_at ON messages BEGIN "
        "SELECT RAISE(ABORT, 'no burn'); END");
    const auto result = upsert_message(db, message({"old", {}, {}, "b1", "r1"}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text, "no burn");
    EXPECT_EQ(scalar("SELECT recalled_at FROM messages"), "NULL");
}

TEST_F(SyncWrites, ConversationUpsertReplacesEveryColumn) {
    ASSERT_TRUE(
        upsert_conversation(db, {"c1", "group", "Team", 4, "hi", "t1", true, true, 9, "/a"}));
    sql("UPDATE conversations SET updated_at = '2000-01-01 00:00:00'");
    ASSERT_TRUE(upsert_conversation(db, {"c1", "single", {}, 0, {}, {}, false, false, 2, {}}));
    EXPECT_EQ(scalar("SELECT count(*) FROM conversations"), "1");
    EXPECT_EQ(scalar("SELECT type || '|' || ifnull(name, 'NULL') || '|' || unread || '|' || "
                     "ifnull(last_message_text, 'NULL') || '|' || ifnull(last_message_at, 'NULL') "
                     "|| '|' || muted || pinned || member_count || '|' || "
                     "ifnull(avatar_url, 'NULL') FROM conversations"),
              "single|NULL|0|NULL|NULL|002|NULL");
    EXPECT_EQ(scalar("SELECT updated_at > '2000-01-01 00:00:00' AND "
                     "updated_at = datetime(updated_at) FROM conversations"),
              "1");
}

TEST_F(SyncWrites, HighestStoredIdPerConversation) {
    EXPECT_EQ(max_local_message_id(db, "c1"), 0);
    sql("INSERT INTO messages (id, conversation_id, sender_id, created_at) VALUES "
        "(3, 'c1', 'u', 't'), (10, 'c1', 'u', 't'), (99, 'c2', 'u', 't')");
    EXPECT_EQ(max_local_message_id(db, "c1"), 10);
    sql("DROP TABLE messages");
    EXPECT_EQ(max_local_message_id(db, "c1"), 0);
}

}  // namespace
}  // namespace kelo
