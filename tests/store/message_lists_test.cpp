#include "store/message_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_store.h"

namespace kelo {
namespace {

class ConversationList : public testing::MemoryStore {};

TEST_F(ConversationList, PinnedFirstThenNewestActivityInUtc) {
    sql(R"(INSERT INTO conversations (id, type, pinned, last_message_at, updated_at) VALUES
        ('p1', 'group', 1, '2024-05-01T03:00:00Z', NULL),
        ('p2', 'single', 1, '2024-05-02T00:00:00Z', NULL),
        ('east', 'single', 0, '2024-05-01T10:00:00+08:00', NULL),
        ('utc', 'single', 0, '2024-05-01T03:00:00Z', NULL),
        ('fraction', 'single', 0, '2024-05-01T02:59:59.500Z', NULL),
        ('no_message', 'group', 0, NULL, '2024-05-01 02:30:00'),
        ('unreadable', 'single', 0, 'yesterday', '2030-01-01 00:00:00'),
        ('corrupt', 'single', 0, '2024-06-01T00:00:00Z', NULL);
        UPDATE conversations SET unread = 2.5 WHERE id = 'corrupt';)");
    std::vector<std::string> order;
    for (const auto& c : local_conversations(db)) order.push_back(c.id);
    EXPECT_EQ(order, (std::vector<std::string>{"p2", "p1", "utc", "fraction", "no_message", "east",
                                               "unreadable"}));
}

TEST_F(ConversationList, EmptyStoreAndMissingTableAnswerNothing) {
    EXPECT_TRUE(local_conversations(db).empty());
    sql("DROP TABLE conversations");
    EXPECT_TRUE(local_conversations(db).empty());
}

class MessageList : public testing::MemoryStore {
  protected:
    MessageList() {
        // 150 stored messages in c1 (ids 1..150), one in c2.
        sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 150) "
            "INSERT INTO messages (id, conversation_id, sender_id, content, created_at) "
            "SELECT i, 'c1', 'u1', 'm' || i, 't' FROM n");
        sql("INSERT INTO messages (id, conversation_id, sender_id, created_at) "
            "VALUES (151, 'c2', 'u1', 't')");
    }

    std::vector<std::int64_t> ids(std::string_view conv, std::int64_t limit) {
        std::vector<std::int64_t> out;
        for (const auto& m : local_messages(db, conv, limit)) out.push_back(m.id);
        return out;
    }
};

std::vector<std::int64_t> range(std::int64_t from, std::int64_t to) {
    std::vector<std::int64_t> out;
    for (auto i = from; i <= to; ++i) out.push_back(i);
    return out;
}

TEST_F(MessageList, NewestWindowOldestFirst) {
    struct Case {
        std::int64_t limit;
        std::vector<std::int64_t> expect;
    };
    const std::vector<Case> cases = {
        {DEFAULT_MESSAGE_LIMIT, range(51, 150)},
        {2, {149, 150}},
        {0, {}},
        {-1, range(1, 150)},  // a negative limit lifts the limit
        {1000, range(1, 150)},
    };
    for (const Case& c : cases) EXPECT_EQ(ids("c1", c.limit), c.expect) << "limit " << c.limit;
}

TEST_F(MessageList, RowWithoutCreationTimeIsLeftOut) {
    sql("UPDATE messages SET created_at = NULL WHERE id = 149");
    EXPECT_EQ(ids("c1", 3), (std::vector<std::int64_t>{148, 150}));
}

TEST_F(MessageList, QueuedMessagesFollowAsPendingOnesOfTheSignedInUser) {
    sql(R"(INSERT INTO kv (key, value) VALUES ('user', '{"id":"u9","name":"Me"}');
        INSERT INTO outbox (id, conv_id, content, kind, media_url, reply_to, created_at, attempts)
        VALUES (5, 'c1', 'second', 'image', '/p.png', 150, 't5', 9),
               (3, 'c1', 'first', 'text', NULL, NULL, 't3', 0),
               (4, 'c2', 'elsewhere', 'text', NULL, NULL, 't4', 0);)");
    const auto messages = local_messages(db, "c1", 0);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(to_compact(local_message_to_json(messages[0])),
              R"({"id":-3,"conversation_id":"c1","sender_id":"u9","type":"text","content":"first",)"
              R"("created_at":"t3","mediaUrl":null,"replyTo":null,"recalledAt":null,)"
              R"("editedAt":null,"burnAfterReading":false,"burnedAt":null})");
    EXPECT_EQ(messages[1].id, -5);
    EXPECT_EQ(messages[1].type, "image");
    EXPECT_EQ(messages[1].reply_to, 150);
    EXPECT_EQ(ids("c1", 1), (std::vector<std::int64_t>{150, -3, -5}));
    EXPECT_EQ(ids("nobody", 100), (std::vector<std::int64_t>{}));
}

TEST_F(MessageList, SenderOfPendingMessagesFromTheStoredUser) {
    struct Case {
        const char* user;  // SQL literal of the "user" value, or nullptr for no row
        const char* expect;
    };
    const std::vector<Case> cases = {
        {nullptr, ""},
        {"''", ""},  // signed out
        {"'not json'", ""},
        {R"('{"id":42}')", ""},
        {R"('{"name":"x"}')", ""},
        {R"('["u9"]')", ""},
        {"NULL", ""},
        {R"('{"id":"用户7"}')", "用户7"},
    };
    sql("INSERT INTO outbox (conv_id, content, created_at) VALUES ('c2', 'x', 't')");
    for (const Case& c : cases) {
        sql("DELETE FROM kv");
        if (c.user) sql(std::string("INSERT INTO kv (key, value) VALUES ('user', ") + c.user + ")");
        const auto messages = local_messages(db, "c2", 0);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].sender_id, c.expect) << (c.user ? c.user : "absent");
    }
}

TEST_F(MessageList, MissingOutboxStillListsStoredMessages) {
    sql("DROP TABLE outbox");
    EXPECT_EQ(ids("c2", 100), (std::vector<std::int64_t>{151}));
}

}  // namespace
}  // namespace kelo
