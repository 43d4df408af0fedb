#include "service/outbox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "service/send_and_actions_fixture.h"

namespace kelo::testing {
namespace {

constexpr const char* SEND_ROUTE = "/api/conversations/c1/messages";

class Outbox : public ServiceTest {
  protected:
    void SetUp() override { sign_in("tok", "u1"); }
};

TEST_F(Outbox, QueuesEveryFieldAndTheBurnFlagAndListsInIdOrder) {
    OutboxRow burning{0, "c1", "hi", "text", std::nullopt, 7, "t1", 5, true};
    OutboxRow picture{0, "c2", "pic", "image", "/m/p.png", std::nullopt, "t2", 0, false};
    {
        auto db = state.lock();
        EXPECT_EQ(*enqueue_outbox(*db, burning), 1);  // attempts are not queued
        EXPECT_EQ(*enqueue_outbox(*db, picture), 2);
    }
    EXPECT_EQ(scalar("SELECT group_concat(conv_id || '|' || content || '|' || kind || '|' || "
                     "IFNULL(media_url, 'NULL') || '|' || IFNULL(reply_to, 'NULL') || '|' || "
                     "attempts || '|' || burn_after_reading, ' ') FROM outbox"),
              "c1|hi|text|NULL|7|0|1 c2|pic|image|/m/p.png|NULL|0|0");
    auto db = state.lock();
    const auto rows = list_outbox(*db);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].burn_after_reading);
    EXPECT_FALSE(rows[1].burn_after_reading);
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

// A kill while the request runs finds the message in the store, and the page shows it as
// pending from the moment the box cleared.
TEST_F(Outbox, ASendIsQueuedAndShownBeforeItsRequestGoesOut) {
    std::promise<std::string> seen_by_service;
    service.on("POST", SEND_ROUTE, [&](const fakes::RecordedRequest&, fakes::Exchange& exchange) {
        seen_by_service.set_value(listed() + ", events " +
                                  std::to_string(events.count("db-updated")));
        exchange.respond(200, R"({"id":5,"sender_id":"u1","content":"hi","created_at":"t"})");
    });
    EXPECT_EQ(outcome(send_message(app, plain("c1", "hi"))), "stored 5");
    EXPECT_EQ(seen_by_service.get_future().get(), "-1:hi, events 1");
    EXPECT_EQ(listed(), "5:hi");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM outbox"), "0");
    EXPECT_EQ(events.count("db-updated"), 2u);
}

// The flush that runs while a send waits for its answer posts the rows before it, but not the
// send's own: posted twice, it would arrive twice.
TEST_F(Outbox, AFlushPassesOverARowWhoseFirstRequestRuns) {
    sql("INSERT INTO outbox (conv_id, content, kind, created_at) VALUES ('c0', 'older', 'text', "
        "'t')");
    service.answer("POST", "/api/conversations/c0/messages", 201, "{}");
    std::promise<std::vector<std::string>> posted_during_send;
    service.on("POST", SEND_ROUTE, [&](const fakes::RecordedRequest&, fakes::Exchange& exchange) {
        flush_outbox(app);
        posted_during_send.set_value(service.targets());
        exchange.respond(503);
    });
    EXPECT_EQ(outcome(send_message(app, plain("c1", "hi"))), "pending -2");
    EXPECT_EQ(posted_during_send.get_future().get(),
              (std::vector<std::string>{"POST " + std::string(SEND_ROUTE),
                                        "POST /api/conversations/c0/messages"}));
    // Its first attempt was the send's, which counts none, as a message queued offline.
    EXPECT_EQ(scalar("SELECT group_concat(id || ':' || attempts) FROM outbox"), "2:0");

    // Once the send is over, the next flush posts it.
    service.answer("POST", SEND_ROUTE, 201, "{}");
    flush_outbox(app);
    EXPECT_EQ(service.targets().back(), "POST " + std::string(SEND_ROUTE));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM outbox"), "0");
}

// The service has the message although its reply broke off after the head: the user is not
// told of a failure, nothing waits for a resend, and the pass started at once brings the
// message with its service id, shown once.
TEST_F(Outbox, AnAcceptedSendWhoseReplyBrokeOffShowsOnceWithItsServiceId) {
    service.cut_body("POST", SEND_ROUTE, 201);
    service.answer("GET", "/api/conversations", 200, R"({"conversations":[{"id":"c1"}]})");
    service.answer("GET", "/api/conversations/c1/messages", 200,
                   R"({"messages":[{"id":5,"sender_id":"u1","content":"hi","created_at":"t"}]})");
    EXPECT_EQ(outcome(send_message(app, plain("c1", "hi"))), "pending -1");
    EXPECT_EQ(listed(), "5:hi");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM outbox"), "0");
    const auto targets = service.targets();
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "POST " + std::string(SEND_ROUTE)), 1);
}

// Once the head of a success is in, the service has the message: a kill while its body is
// still on its way (a slow or dripping answer) must find no row for the next start to post again.
TEST_F(Outbox, ASendsRowGoesOnceTheHeadOfItsSuccessIsIn) {
    constexpr std::string_view BODY = R"({"id":5,"sender_id":"u1","content":"hi","created_at":"t"})";
    std::promise<std::string> queued_while_body_comes;
    service.on("POST", SEND_ROUTE, [&](const fakes::RecordedRequest&, fakes::Exchange& exchange) {
        exchange.write("HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nContent-Length: " +
                       std::to_string(BODY.size()) + "\r\n\r\n" + std::string(BODY.substr(0, 1)));
        // The client reads the head as soon as it arrives; the rest of the body waits until the
        // row is gone, or long enough to show that it stays.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::string queued = scalar("SELECT COUNT(*) FROM outbox");
        while (queued != "0" && std::chrono::steady_clock::now() < deadline &&
               exchange.wait(std::chrono::milliseconds(5))) {
            queued = scalar("SELECT COUNT(*) FROM outbox");
        }
        queued_while_body_comes.set_value(queued + " queued, events " +
                                          std::to_string(events.count("db-updated")));
        exchange.write(BODY.substr(1));
    });
    EXPECT_EQ(outcome(send_message(app, plain("c1", "hi"))), "stored 5");
    EXPECT_EQ(queued_while_body_comes.get_future().get(), "0 queued, events 1");
    EXPECT_EQ(listed(), "5:hi");
    EXPECT_EQ(events.count("db-updated"), 2u);
}

// What each answer leaves behind: the command's outcome, the rows the conversation lists and
// the number of "db-updated" events.
struct SendCase {
    const char* name;
    int status;  // 0: the connection is reset
    const char* expect;
};

class SendLeaves : public Outbox, public ::testing::WithParamInterface<SendCase> {};

TEST_P(SendLeaves, TheStoredMessageTheQueuedRowOrNothing) {
    const SendCase& row = GetParam();
    if (row.status == 0) {
        service.reset("POST", SEND_ROUTE);
    } else {
        service.answer("POST", SEND_ROUTE, row.status,
                       R"({"id":5,"sender_id":"u1","content":"hi","created_at":"t"})");
    }
    const std::string answer = outcome(send_message(app, plain("c1", "hi")));
    EXPECT_EQ(answer + " | " + listed() + " | events " +
                  std::to_string(events.count("db-updated")),
              row.expect);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, SendLeaves,
    ::testing::Values(SendCase{"accepted", 201, "stored 5 | 5:hi | events 2"},
                      SendCase{"refused", 403, "发送失败: 403 Forbidden |  | events 2"},
                      SendCase{"too_large", 413, "发送失败: 413 Payload Too Large |  | events 2"},
                      SendCase{"unavailable", 503, "pending -1 | -1:hi | events 1"},
                      SendCase{"reset", 0, "pending -1 | -1:hi | events 1"}),
    ByName());

// Without a row the message could not wait: a send that fails then gives the text back.
TEST_F(Outbox, ASendThatCouldNotBeQueuedIsRefusedWhenItFails) {
    sql("CREATE TRIGGER no_room BEFORE INSERT ON outbox BEGIN SELECT RAISE(ABORT, 'full'); END");
    service.answer("POST", SEND_ROUTE, 503);
    EXPECT_EQ(outcome(send_message(app, plain("c1", "hi"))), "发送失败: 503 Service Unavailable");
    service.answer("POST", SEND_ROUTE, 201, R"({"id":5,"content":"hi","created_at":"t"})");
    EXPECT_EQ(outcome(send_message(app, plain("c1", "hi"))), "stored 5");
    EXPECT_EQ(listed(), "5:hi");
}

}  // namespace
}  // namespace kelo::testing
