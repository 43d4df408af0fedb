#include "service/outbox.h"

#include <gtest/gtest.h>

#include <regex>

#include "service/service_fixture.h"

namespace kelo {
namespace {

using testing::ServiceTest;

class Outbox : public ServiceTest {};

TEST_F(Outbox, EnqueueAnswersThePendingRecordAndAnnouncesIt) {
    sign_in("tok", "u1");
    const LocalMessage pending = enqueue_outbox(app, "c1", "hi", std::nullopt, std::nullopt, 7);
    EXPECT_EQ(pending.id, -1);  // the first row of a fresh store
    EXPECT_EQ(pending.conversation_id, "c1");
    EXPECT_EQ(pending.sender_id, "u1");
    EXPECT_EQ(pending.type, "text");
    EXPECT_EQ(pending.content, "hi");
    EXPECT_EQ(pending.media_url, std::nullopt);
    EXPECT_EQ(pending.reply_to, 7);
    EXPECT_FALSE(pending.burn_after_reading);
    const std::regex rfc3339(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3}|\.\d{6}|\.\d{9})?\+00:00)");
    EXPECT_TRUE(std::regex_match(pending.created_at, rfc3339)) << pending.created_at;
    EXPECT_EQ(events.count("db-updated"), 1u);
    EXPECT_EQ(scalar("SELECT conv_id || '|' || content || '|' || kind || '|' || "
                     "IFNULL(media_url, 'NULL') || '|' || reply_to || '|' || attempts FROM outbox"),
              "c1|hi|text|NULL|7|0");

    const LocalMessage second = enqueue_outbox(app, "c2", "pic", "image", "/m/p.png", std::nullopt);
    EXPECT_EQ(second.id, -2);
    EXPECT_EQ(second.type, "image");
    EXPECT_EQ(second.media_url, "/m/p.png");
}

TEST_F(Outbox, WithoutSignedInUserThePendingSenderIsEmpty) {
    sql("INSERT INTO kv VALUES ('user', '{\"id\":42}')");
    EXPECT_EQ(enqueue_outbox(app, "c1", "x", std::nullopt, std::nullopt, std::nullopt).sender_id,
              "");
}

TEST_F(Outbox, ListsRowsInIdOrderAndSkipsRowsThatDoNotFit) {
    sql("INSERT INTO outbox (id, conv_id, content, kind, created_at, attempts) VALUES "
        "(5, 'c', 'b', 'text', 't', 0), (2, 'c', 'a', 'text', 't', 3), (9, 'c', 'x', 'text', 't', "
        "'x')");
    auto db = state.lock();
    const auto rows = list_outbox(*db);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, 2);
    EXPECT_EQ(rows[0].attempts, 3);
    EXPECT_EQ(rows[1].id, 5);
}

}  // namespace
}  // namespace kelo
