/*
 * Checks that clearing a conversation deletes its messages, returns how many went, and stores the
 * highest message id as text in kv under 'cursor:' plus the conversation id. That cursor may rise
 * but not fall, even when the stored value is not a number. Every test starts from the rows the
 * fixture's constructor inserts.
 */
#include "store/history_clearing.h"

#include <gtest/gtest.h>

#include "memory_store.h"
#include "store/message_lists.h"

namespace kelo {
namespace {

class HistoryClearing : public testing::MemoryStore {
  protected:
    // Message 13 belongs to c2 and is higher than any id in c1, so a cursor taken across
    // conversations would show 13 instead of 12.
    HistoryClearing() {
        sql(R"(INSERT INTO conversations (id, type, name, unread, pinned, last_message_text,
                                          last_message_at)
               VALUES ('c1', 'group', 'Team', 4, 1, 'bye', '2024-01-01T00:00:00Z');
            INSERT INTO messages (id, conversation_id, sender_id, created_at) VALUES
               (10, 'c1', 'u', 't'), (11, 'c1', 'u', 't'), (12, 'c1', 'u', 't'),
               (13, 'c2', 'u', 't');
            INSERT INTO outbox (id, conv_id, content, created_at) VALUES (1, 'c1', 'queued', 't');)");
    }
    std::string cursor() { return scalar("SELECT value FROM kv WHERE key = 'cursor:c1'"); }
};

TEST_F(HistoryClearing, DeletesMessagesAndLeavesCursorAndConversation) {
    // Counts messages 10, 11 and 12; the outbox row is not included.
    EXPECT_EQ(clear_conv_history(db, "c1"), 3);
    EXPECT_EQ(cursor(), "12");
    EXPECT_EQ(scalar("SELECT count(*) FROM messages WHERE conversation_id = 'c2'"), "1");
    // In SQL, || with a NULL operand gives NULL, so ifnull keeps the cleared columns visible. The
    // result reads Team, unread 4, pinned 1, then two NULLs.
    EXPECT_EQ(scalar("SELECT name || unread || pinned || ifnull(last_message_text, 'NULL') || "
                     "ifnull(last_message_at, 'NULL') FROM conversations"),
              "Team41NULLNULL");
    const auto left = local_messages(db, "c1", DEFAULT_MESSAGE_LIMIT);
    ASSERT_EQ(left.size(), 1u);  // only the queued message
    // Outbox row 1 is listed under id -1.
    EXPECT_EQ(left[0].id, -1);
}

// Clearing again must not bring the deleted history back through a lower cursor.
TEST_F(HistoryClearing, CursorNeverMovesBackwards) {
    struct Case {
        const char* stored_cursor;  // SQL literal, or nullptr for none
        const char* expect;
    };
    // The larger of the stored number and 12 wins: 5 becomes 12, while 40 stays. Text that is not
    // a plain number must not stop the clear, and 12 replaces it.
    const std::vector<Case> cases = {
        {nullptr, "12"}, {"'5'", "12"},    {"'40'", "40"},
        {"'-3'", "12"},  {"'junk'", "12"}, {"'12x'", "12"},
    };
    for (const Case& c : cases) {
        // All cases share one database, so the previous round's cursor has to go and message 12,
        // deleted by that round, has to return.
        sql("DELETE FROM kv; DELETE FROM messages; INSERT INTO messages (id, conversation_id, "
            "sender_id, created_at) VALUES (12, 'c1', 'u', 't')");
        if (c.stored_cursor) {
            sql(std::string("INSERT INTO kv VALUES ('cursor:c1', ") + c.stored_cursor + ")");
        }
        EXPECT_EQ(clear_conv_history(db, "c1"), 1);
        EXPECT_EQ(cursor(), c.expect) << (c.stored_cursor ? c.stored_cursor : "none");
    }
}

TEST_F(HistoryClearing, SecondClearAnswersZeroAndKeepsTheCursor) {
    EXPECT_EQ(clear_conv_history(db, "c1"), 3);
    // No messages are left to take a maximum from, so 12 can only survive from the stored cursor.
    EXPECT_EQ(clear_conv_history(db, "c1"), 0);
    EXPECT_EQ(cursor(), "12");
}

TEST_F(HistoryClearing, EmptyConversationGetsCursorZero) {
    // c9 has no messages and no conversation row, yet a cursor is still written.
    EXPECT_EQ(clear_conv_history(db, "c9"), 0);
    EXPECT_EQ(scalar("SELECT value FROM kv WHERE key = 'cursor:c9'"), "0");
}

TEST_F(HistoryClearing, FailedDeleteAnswersZeroAfterWritingTheCursor) {
    // RAISE(ABORT) undoes only the failing DELETE statement, so the messages stay while the cursor
    // already reads 12.
    sql("CREATE TRIGGER refuse BEFORE DELETE ON messages BEGIN SELECT RAISE(ABORT, 'no'); END");
    EXPECT_EQ(clear_conv_history(db, "c1"), 0);
    EXPECT_EQ(cursor(), "12");
}

}  // namespace
}  // namespace kelo
