// The sends of one user to one conversation: each is in the outbox as soon as it is queued, and
// its request goes out only once the sends queued before it have settled, so the service gets
// them in the order they were written, also when the program is killed while one waits.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "service/send_and_actions_fixture.h"
#include "store/store_of_user.h"

namespace kelo::testing {
namespace {

// How long the service holds the first send to give a second one that does not wait its turn
// the time to arrive. With the line kept, nothing arrives meanwhile.
constexpr std::chrono::milliseconds OVERTAKING_CHANCE{300};

class SendLine : public ServiceTest {
  protected:
    // A store on disk, so that a process of its own can write it too.
    SendLine() {
        state.replace(open_store_of("u1").value(), "u1");
        sign_in("tok", "u1");
        for (const char* conversation : {"c1", "c2"}) {
            service.on("POST", std::string("/api/conversations/") + conversation + "/messages",
                       [this](const fakes::RecordedRequest& request, fakes::Exchange& exchange) {
                           serve(request, exchange);
                       });
        }
    }

    // "got {content}" when a send arrives and "answered {content}" right before its answer.
    // The first message, "one", gets `first_status` once `hold_first` is done; the others are
    // stored by the service. The ids are 5, 6 and 7 for "one", "two" and "three".
    void serve(const fakes::RecordedRequest& request, fakes::Exchange& exchange) {
        const std::string content = Json::parse(request.body).value("content", "");
        log.add("got " + content);
        if (content == "one") hold_first();
        log.add("answered " + content);
        if (content == "one" && first_status == 0) return exchange.reset();
        const int status = content == "one" ? first_status : 201;
        const int id = content == "one" ? 5 : content == "two" ? 6 : 7;
        exchange.respond(status, R"({"id":)" + std::to_string(id) + R"(,"content":")" + content +
                                     R"(","created_at":"t"})");
    }

    QueuedSend queued(const std::string& conversation, const std::string& content) {
        auto sending = queue_send(app, plain(conversation, content));
        EXPECT_TRUE(sending) << sending.error().text;
        return std::move(*sending);
    }

    // The post of a queued send on a thread of its own, as the command's task runs it.
    std::future<std::string> posted(QueuedSend sending) {
        return std::async(std::launch::async, [this, sending = std::move(sending)]() mutable {
            return outcome(post_send(app, std::move(sending)));
        });
    }

    Recorder<std::string> log;
    std::function<void()> hold_first = [] {};
    int first_status = 201;  // 0: the connection is reset
};

struct FirstCase {
    const char* name;
    int status;  // of the first send; 0: its connection is reset
    const char* first;
    const char* listed;  // afterwards
};

class SecondSend : public SendLine, public ::testing::WithParamInterface<FirstCase> {};

TEST_P(SecondSend, IsPendingAtOnceAndPostedOnlyOnceTheFirstSettled) {
    first_status = GetParam().status;
    std::vector<std::string> posted_by_a_flush;
    hold_first = [&] {
        // The second send waits its turn in flight: a flush meanwhile posts neither.
        flush_outbox(app);
        posted_by_a_flush = service.targets();
        (void)service.wait_for_requests(2, OVERTAKING_CHANCE);
    };

    QueuedSend one = queued("c1", "one");
    QueuedSend two = queued("c1", "two");
    EXPECT_EQ(listed(), "-1:one -2:two");
    EXPECT_EQ(events.count("db-updated"), 2u);
    // The second's request is ready first; it still goes out second.
    auto second = posted(std::move(two));
    auto first = posted(std::move(one));

    EXPECT_EQ(first.get(), GetParam().first);
    EXPECT_EQ(second.get(), "stored 6");
    EXPECT_EQ(log.entries(),
              (std::vector<std::string>{"got one", "answered one", "got two", "answered two"}));
    EXPECT_EQ(posted_by_a_flush, (std::vector<std::string>{"POST /api/conversations/c1/messages"}));
    EXPECT_EQ(listed(), GetParam().listed);
}

INSTANTIATE_TEST_SUITE_P(
    HowTheFirstSettles, SecondSend,
    ::testing::Values(FirstCase{"accepted", 201, "stored 5", "5:one 6:two"},
                      FirstCase{"refused", 403, "发送失败: 403 Forbidden", "6:two"},
                      FirstCase{"left_to_the_outbox", 503, "pending -1", "6:two -1:one"},
                      FirstCase{"reset_and_left_to_the_outbox", 0, "pending -1", "6:two -1:one"}),
    ByName());

// A line is one user's sends to one conversation: a send elsewhere does not wait for it.
TEST_F(SendLine, ASendToAnotherConversationIsNotHeldBack) {
    // Until the other conversation's send was answered.
    hold_first = [&] { EXPECT_TRUE(log.wait_for(3)); };
    auto first = posted(queued("c1", "one"));
    ASSERT_TRUE(log.wait_for(1));
    auto elsewhere = posted(queued("c2", "three"));
    EXPECT_EQ(elsewhere.get(), "stored 7");
    EXPECT_EQ(first.get(), "stored 5");
    EXPECT_EQ(log.entries(),
              (std::vector<std::string>{"got one", "got three", "answered three", "answered one"}));
}

// Sends the two messages the way the command does, in a process of its own that dies while
// "one" is held by the service and "two" waits its turn.
[[noreturn]] void send_two_and_wait(const std::string& uid) {
    auto store = open_store_of(uid);
    if (!store) ::_exit(2);
    DbState own(std::move(*store), uid);
    RecordingEvents events;
    RecordingNotifier notifier;
    FixedFocus focus;
    App app{own, events, notifier, focus};
    auto one = queue_send(app, plain("c1", "one"));
    auto two = queue_send(app, plain("c1", "two"));
    if (!one || !two) ::_exit(3);
    std::thread([&] { (void)post_send(app, std::move(*one)); }).detach();
    (void)post_send(app, std::move(*two));
    ::_exit(4);  // only when "one" was answered, which the test never does
}

TEST_F(SendLine, AKillWhileTheSecondWaitsLeavesBothForTheNextStartInOrder) {
    std::promise<void> killed;
    auto after_kill = killed.get_future().share();
    hold_first = [after_kill] { after_kill.wait(); };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) send_two_and_wait("u1");

    ASSERT_TRUE(log.wait_for(1));
    // Both rows are on disk before anything was posted; that is what the kill leaves.
    auto on_disk = open_store_of("u1");
    ASSERT_TRUE(on_disk);
    EXPECT_EQ(first_value(*on_disk, "SELECT group_concat(id || ':' || content, ' ') FROM outbox"),
              "1:one 2:two");
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the sending process ended with " << status;
    killed.set_value();
    ASSERT_TRUE(log.wait_for(2));

    // The next start: a store opened afresh, and nothing in flight.
    state.replace(open_store_of("u1").value(), "u1");
    log.clear();
    flush_outbox(app);
    EXPECT_EQ(log.entries(),
              (std::vector<std::string>{"got one", "answered one", "got two", "answered two"}));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM outbox"), "0");
}

}  // namespace
}  // namespace kelo::testing
