/*
 * Checks the start-up beacon against a local fake service: what it posts, that a failure prints
 * nothing and causes no second request, and that the background start uses the service address set
 * at that time.
 */
#include "app/beacon.h"

#include <gtest/gtest.h>

#include "fakes/fake_http_peer.h"
#include "service/rest.h"

namespace kelo {
namespace {

using fakes::FakeHttpPeer;

TEST(Beacon, PostsTheCompactBodyWithoutAToken) {
    FakeHttpPeer peer;
    peer.answer("POST", "/api/beacon", 204);
    send_beacon(peer.origin(), "1.4.0");

    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/api/beacon");
    EXPECT_EQ(requests[0].body, R"({"build":"20261202-k11","source":"desk","version":"1.4.0"})");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_FALSE(requests[0].header("Authorization"));
}

TEST(Beacon, FailuresAreSilentAndNeverRetried) {
    FakeHttpPeer peer;
    peer.answer("POST", "/api/beacon", 500, R"({"error":"boom"})");
    std::string unreachable;
    {
        // The inner peer is destroyed at the end of this block, which leaves an origin where
        // nothing listens and the connection fails.
        FakeHttpPeer closed;
        unreachable = closed.origin();
    }
    for (const std::string& origin : {peer.origin(), unreachable}) {
        ::testing::internal::CaptureStderr();
        send_beacon(origin, "1.4.0");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << origin;
    }
    EXPECT_EQ(peer.request_count(), 1u);  // the 500 is not retried
}

TEST(Beacon, StartedOnceAgainstTheServiceInUse) {
    FakeHttpPeer peer;
    peer.answer("POST", "/api/beacon", 200, "{}");
    set_service_base(peer.origin());
    start_beacon("1.4.0");
    // The beacon may still be on its way when start_beacon returns, so wait for the request before
    // resetting the shared service address.
    ASSERT_TRUE(peer.wait_for_requests(1));
    set_service_base("");
    EXPECT_EQ(peer.targets(), std::vector<std::string>{"POST /api/beacon"});
}

}  // namespace
}  // namespace kelo
