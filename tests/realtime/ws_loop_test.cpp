/*
 * Drives the realtime task against a scripted peer and checks its whole life: the upgrade request,
 * refusals, back-off, polling for a token, stopping, replacement by a newer task and the handling
 * of frames. Waits and sync passes are recorded instead of carried out, so the expected back-off
 * is simply a list of seconds. Tests that need the task to end use run_loop() and join it; the
 * others use start_ws() and leave the ending to the fixture. Hooks on the recorded waits stop the
 * task or change the store at an exact point.
 */
#include <algorithm>
#include <set>

#include "realtime/ws_client.h"
#include "realtime_fixture.h"

namespace kelo::testing {
namespace {

using std::chrono::seconds;

TEST_F(RealtimeTest, UpgradeCarriesTheTokenInTheQueryAndOnlyTheProtocolFields) {
    store_token("t0k-en.1");
    start_ws(app, env());
    ASSERT_TRUE(peer.wait_for_accepted(1));

    const auto request = peer.upgrade_requests().at(0);
    EXPECT_EQ(request.target, "/ws?token=t0k-en.1");
    std::set<std::string> names;
    for (const auto& [name, value] : request.headers) names.insert(name);
    // The whole set of names is compared, so any further header, such as Origin or Cookie, fails
    // the test.
    EXPECT_EQ(names, (std::set<std::string>{"Host", "Upgrade", "Connection", "Sec-WebSocket-Key",
                                            "Sec-WebSocket-Version"}));
    for (const auto& [name, value] : request.headers) {
        if (name == "Host") {
            EXPECT_EQ(value, "127.0.0.1:" + std::to_string(peer.port()));
        } else if (name == "Sec-WebSocket-Version") {
            EXPECT_EQ(value, "13");
        }
    }
}

TEST_F(RealtimeTest, RefusedWith401EndsTheTaskAfterOneSessionExpired) {
    store_token("old");
    // Two refusals are queued although one should be used: a wrong retry would then be refused and
    // counted as a second request.
    peer.refuse_upgrades({401, 401});
    std::thread task = run_loop();
    task.join();  // ends by itself

    EXPECT_EQ(peer.upgrade_requests().size(), 1u);
    EXPECT_EQ(events.count("session-expired"), 1u);
    EXPECT_EQ(events.size(), 1u);
    EXPECT_TRUE(probe->sleeps().empty());
}

class RefusedUpgrade : public RealtimeTest, public ::testing::WithParamInterface<int> {};

TEST_P(RefusedUpgrade, OtherStatusesBackOffAndRetryWithoutEvents) {
    store_token("tok");
    peer.refuse_upgrades({GetParam(), GetParam(), GetParam()});
    // The hook is set before the task starts so that no wait can slip past it. Three refusals lead
    // to waits of 1, 2 and 4 seconds, and the third wait stops the task before a fourth attempt.
    stop_after_sleeps(3);
    std::thread task = run_loop();
    task.join();

    EXPECT_EQ(peer.upgrade_requests().size(), 3u);
    EXPECT_EQ(probe->sleeps(), (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(events.size(), 0u);
}

// 302 is in the list because a redirect is treated like any other refusal and not followed.
INSTANTIATE_TEST_SUITE_P(Statuses, RefusedUpgrade, ::testing::Values(403, 500, 400, 302));

TEST_F(RealtimeTest, BackOffDoublesToThirtyAndResetsAfterAnUpgrade) {
    store_token("tok");
    peer.refuse_upgrades({503, 503, 503, 503, 503, 503, 503});
    std::thread task = run_loop();
    ASSERT_TRUE(peer.wait_for_accepted(1));
    // The seven refusals have been waited out by now and the eighth attempt was accepted. Doubling
    // 16 would give 32, which the cap turns into 30.
    EXPECT_EQ(probe->sleeps(), (std::vector<int>{1, 2, 4, 8, 16, 30, 30}));

    // The count includes the seven waits already made, so the next one, after the drop, stops the
    // task. It is 1 second again because an upgrade succeeded in between.
    stop_after_sleeps(8);
    peer.drop(0);
    task.join();
    EXPECT_EQ(probe->sleeps(), (std::vector<int>{1, 2, 4, 8, 16, 30, 30, 1}));
}

TEST_F(RealtimeTest, FailedAttemptsAfterALostConnectionStartAgainFromOneSecond) {
    store_token("tok");
    peer.refuse_upgrades({500, 500, 500, 500});
    std::thread task = run_loop();
    ASSERT_TRUE(peer.wait_for_accepted(1));
    // The first four refusals are used up by the time of the connection, so these two meet the
    // attempts after it is lost. The loss itself waits 1 second and the refusals 2 and 4, which
    // makes seven waits in all.
    peer.refuse_upgrades({500, 500});
    stop_after_sleeps(7);
    peer.send_close(0);  // the stream ends after the Close exchange
    task.join();
    EXPECT_EQ(probe->sleeps(), (std::vector<int>{1, 2, 4, 8, 1, 2, 4}));
}

TEST_F(RealtimeTest, UnreachableServiceBacksOffLikeARefusal) {
    store_token("tok");
    stop_after_sleeps(2);
    // Raising the generation makes this the current task, as run_loop() does. The loop runs on the
    // test's own thread here because the environment needs a different base address.
    const std::uint64_t generation = ws_generation.fetch_add(1) + 1;
    WsEnv unreachable = env();
    unreachable.base = "ws://127.0.0.1:1";  // nothing listens on port 1
    ws_loop(app, generation, unreachable);
    EXPECT_EQ(probe->sleeps(), (std::vector<int>{1, 2}));
    EXPECT_EQ(events.size(), 0u);
}

TEST_F(RealtimeTest, WithoutATokenPollsEverySecondAndConnectsOnceOneIsStored) {
    // The empty token counts as none: signed out.
    store_token("");
    // The hook runs on the task's thread during the third wait, so the next look at the store
    // finds the token. The waits stay at 1 second, since polling does not back off.
    probe->on_sleep([this](size_t done) {
        if (done == 3) store_token("late");
    });
    start_ws(app, env());
    ASSERT_TRUE(peer.wait_for_accepted(1));
    EXPECT_EQ(probe->sleeps(), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(peer.upgrade_requests().size(), 1u);
    EXPECT_EQ(peer.upgrade_requests()[0].target, "/ws?token=late");
}

// Here the store has no token entry at all, unlike the empty token in the test above. Both must
// lead to polling without any request.
TEST_F(RealtimeTest, NoStoredTokenAtAllIsPolledToo) {
    stop_after_sleeps(4);
    std::thread task = run_loop();
    task.join();
    EXPECT_EQ(probe->sleeps(), (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(peer.upgrade_requests().size(), 0u);
}

TEST_F(RealtimeTest, StopDuringBackOffEndsWithoutConnectingAgain) {
    store_token("tok");
    peer.refuse_upgrades({500, 500});
    // The first wait already stops the task. The second queued refusal would show up as another
    // request if the task tried again after its wait.
    probe->on_sleep([](size_t) { stop_ws(); });
    std::thread task = run_loop();
    task.join();
    EXPECT_EQ(peer.upgrade_requests().size(), 1u);
    EXPECT_EQ(probe->sleeps(), std::vector<int>{1});
}

TEST_F(RealtimeTest, StopWhileIdleDropsTheNextFrameAndTheConnection) {
    store_token("tok");
    std::thread task = run_loop();
    ASSERT_TRUE(peer.wait_for_accepted(1));
    stop_ws();
    // This frame gives the idle task something to read after the stop. The task must then end
    // without handling it, hence no event and no pass below.
    peer.send_text(0, R"({"type":"typing","data":{"conversation_id":"c1"}})");
    task.join();
    EXPECT_TRUE(peer.wait_for_client_gone(0));
    EXPECT_EQ(events.size(), 0u);
    EXPECT_EQ(probe->syncs(), 0);
    EXPECT_EQ(peer.accepted(), 1u);
}

TEST_F(RealtimeTest, StartingTwiceLeavesOnlyTheNewestTaskActing) {
    store_token("first");
    start_ws(app, env());
    ASSERT_TRUE(peer.wait_for_accepted(1));
    // The different token tells the two connections apart in the recorded requests.
    store_token("second");
    start_ws(app, env());
    ASSERT_TRUE(peer.wait_for_accepted(2));
    ASSERT_EQ(peer.upgrade_requests()[1].target, "/ws?token=second");

    // The first task is retired by now, so this frame has to end its connection rather than run a
    // pass.
    peer.send_text(0, "changed");
    EXPECT_TRUE(peer.wait_for_client_gone(0));
    peer.send_text(1, "changed");
    ASSERT_TRUE(probe->wait_for_syncs(1));
    // Frames on a connection are handled in order, so the event for this one shows that the frame
    // before it is done. The single pass counted below therefore belongs to the newer task alone.
    peer.send_text(1, R"({"type":"typing","data":7})");
    ASSERT_TRUE(events.wait_for(1));
    EXPECT_EQ(probe->syncs(), 1);
    EXPECT_EQ(events.entries()[0].payload, Json(7));
}

TEST_F(RealtimeTest, PingsAreAnsweredAndStartNoPass) {
    store_token("tok");
    start_ws(app, env());
    ASSERT_TRUE(peer.wait_for_accepted(1));
    peer.send_ping(0);
    peer.send_ping(0);
    EXPECT_TRUE(peer.wait_for_pongs(0, 2));
    // This text runs the one expected pass. As it comes after both pings, a pass started by either
    // of them would raise the count above 1.
    peer.send_text(0, "after the pings");
    ASSERT_TRUE(probe->wait_for_syncs(1));
    EXPECT_EQ(probe->syncs(), 1);
    EXPECT_EQ(events.size(), 0u);
}

TEST_F(RealtimeTest, AStormOfFramesRunsOnePassPerFrame) {
    store_token("tok");
    start_ws(app, env());
    ASSERT_TRUE(peer.wait_for_accepted(1));
    for (int i = 0; i < 300; ++i)
        peer.send_text(0, R"({"type":"message","n":)" + std::to_string(i) + "}");
    ASSERT_TRUE(probe->wait_for_syncs(300));
    // The event for this last frame shows that all 300 before it have been handled, so the count
    // is final when it is compared.
    peer.send_text(0, R"({"type":"typing"})");
    ASSERT_TRUE(events.wait_for(1));
    EXPECT_EQ(probe->syncs(), 300);
}

TEST_F(RealtimeTest, AMessageOverTheLimitEndsTheConnectionLikeAReadError) {
    store_token("tok");
    start_ws(app, env());
    ASSERT_TRUE(peer.wait_for_accepted(1));
    // Neither message is JSON, so an accepted one runs a pass. The first, exactly at the limit,
    // does; the second, one byte longer, ends the connection, and the task waits 1 second and
    // connects again without another pass.
    peer.send_text(0, std::string(ws::MAX_MESSAGE_BYTES, 'a'));
    ASSERT_TRUE(probe->wait_for_syncs(1));  // the limit itself is still accepted
    peer.send_binary(0, std::string(ws::MAX_MESSAGE_BYTES + 1, 'b'));
    EXPECT_TRUE(peer.wait_for_client_gone(0));
    ASSERT_TRUE(peer.wait_for_accepted(2));
    EXPECT_EQ(probe->sleeps(), std::vector<int>{1});
    EXPECT_EQ(probe->syncs(), 1);
}

}  // namespace
}  // namespace kelo::testing
