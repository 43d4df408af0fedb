/*
 * Checks the fetching of the model list, from the stored address and key to the sorted ids or an
 * error with its code and detail. Tests mostly script a fake provider, store the settings and call
 * models(); configure_fake takes a path on that provider, configure a complete address. Where a
 * setting must be refused, the provider's request count proves that nothing was sent. The time-out
 * tests change the shared limits before the call.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ai/ai_client.h"
#include "ai/provider_fixture.h"
#include "support/loopback_port.h"

namespace kelo::ai {
namespace {

using fakes::Exchange;
using fakes::RecordedRequest;

class Models : public testing::ProviderTest {
  protected:
    AiResult<std::vector<std::string>> models() { return ai_models(db, limits); }
    void expect_failure(const AiResult<std::vector<std::string>>& got, const std::string& code,
                        const std::string& detail) {
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().code, code);
        EXPECT_EQ(got.error().detail, detail);
    }
};

TEST_F(Models, GetsTheListUnderEachBasePathAndAnswersSortedUniqueIds) {
    // Three of the seven entries count, "b", "a" and "b" again. The empty id, the object without
    // an id, the bare string and the numeric id are skipped without failing the whole list.
    const std::string body =
        R"({"data":[{"id":"b"},{"id":""},{"id":"a"},{"object":"model"},{"id":"b"},"c",{"id":7}]})";
    for (const std::string base : {"", "/v1", "/api/paas/v4"}) {
        // The targets are compared as a complete list, so requests from the previous round have to
        // go first.
        provider.clear_requests();
        provider.answer("GET", base + "/models", 200, body);
        // The surplus slashes must vanish even when the base path is empty, or the target would be
        // "///models" instead of "/models".
        configure_fake(base + "//");
        const auto got = models();
        ASSERT_TRUE(got) << got.error().code << " " << got.error().detail;
        EXPECT_EQ(*got, (std::vector<std::string>{"a", "b"}));
        ASSERT_EQ(provider.targets(), (std::vector<std::string>{"GET " + base + "/models"}));
    }
}

TEST_F(Models, SendsTheKeyAndUserAgentAndNoBody) {
    provider.answer("GET", "/v1/models", 200, R"({"data":[{"id":"m"}]})");
    configure_fake("/v1", "  sk-abc \t");
    ASSERT_TRUE(models());
    const RecordedRequest request = provider.requests().at(0);
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-abc");
    EXPECT_EQ(request.header("User-Agent"), "Kelo/1.4 (AI)");
    EXPECT_EQ(request.header("Accept"), "*/*");
    // A request without a body must not announce a type for one.
    EXPECT_EQ(request.header("Content-Type"), std::nullopt);
    EXPECT_EQ(request.body, "");
}

struct StatusCase {
    int status;
    const char* code;
};

class ModelsStatus : public Models, public ::testing::WithParamInterface<StatusCase> {};

// Only 200 succeeds; the failure carries the body as its detail.
TEST_P(ModelsStatus, MapsToItsCode) {
    provider.answer("GET", "/v1/models", GetParam().status, "refused");
    configure_fake();
    // A 204 answer has no body by definition of HTTP, so its detail is empty although the script
    // supplies a text.
    expect_failure(models(), GetParam().code, GetParam().status == 204 ? "" : "refused");
}

// Statuses without a code of their own fall under "http", including 201, 204 and 302; 500 to 599
// fall under "server". The status also names the test, and GoogleTest wants those names unique, so
// a status can appear only once.
INSTANTIATE_TEST_SUITE_P(Table, ModelsStatus,
                         ::testing::Values(StatusCase{401, "key_invalid"},
                                           StatusCase{403, "key_invalid"},
                                           StatusCase{404, "not_found"}, StatusCase{408, "timeout"},
                                           StatusCase{413, "too_large"}, StatusCase{429, "rate"},
                                           StatusCase{201, "http"}, StatusCase{204, "http"},
                                           StatusCase{302, "http"}, StatusCase{400, "http"},
                                           StatusCase{499, "http"}, StatusCase{500, "server"},
                                           StatusCase{503, "server"}, StatusCase{599, "server"}),
                         [](const auto& row) { return std::to_string(row.param.status); });

TEST_F(Models, RedirectIsNotFollowed) {
    provider.on("GET", "/v1/models", [](const RecordedRequest&, Exchange& ex) {
        ex.respond(307, "moved", {"Location: /elsewhere/models"});
    });
    // The new address would give a usable list, so following the redirect would turn the expected
    // failure into a success.
    provider.answer("GET", "/elsewhere/models", 200, R"({"data":[{"id":"m"}]})");
    configure_fake();
    expect_failure(models(), "http", "moved");
    EXPECT_EQ(provider.request_count(), 1u);
}

TEST_F(Models, FailureDetailIsCutTo240CharactersAndDecodedLossily) {
    // The running alphabet makes a cut at the wrong place visible, which a single repeated letter
    // would show only by its length.
    std::string long_body;
    for (int i = 0; i < 1000; ++i) long_body += static_cast<char>('a' + i % 26);
    provider.answer("GET", "/v1/models", 500, long_body);
    configure_fake();
    expect_failure(models(), "server", long_body.substr(0, 240));

    // 240 characters of 你 are 720 bytes; the invalid byte becomes U+FFFD.
    std::string wide = "\xFF";
    // The text has 301 characters, the invalid byte and 300 more, so the cut falls between whole
    // characters; counting bytes would stop much earlier.
    for (int i = 0; i < 300; ++i) wide += "你";
    std::string expect = "\xEF\xBF\xBD";
    // The replacement character counts as one of the 240, which leaves room for 239.
    for (int i = 0; i < 239; ++i) expect += "你";
    provider.answer("GET", "/v1/models", 404, wide);
    expect_failure(models(), "not_found", expect);

    // An empty body gives an empty detail, not a substitute text.
    provider.answer("GET", "/v1/models", 404, "");
    expect_failure(models(), "not_found", "");
}

// A key long enough to be a credential is masked wherever the refusal echoes it whole; a
// shorter one is left alone, since masking it would garble the rest of the detail.
TEST_F(Models, KeyEchoedInARefusalIsMaskedWhenItIsACredential) {
    struct Case {
        const char* key;
        const char* body;
        const char* detail;
    };
    // The limit is eight characters, not bytes: the seven-character Chinese key has 21 bytes and
    // is still left alone. Each occurrence gets its own mask, so two adjoining ones give six
    // asterisks.
    for (const Case& c : {
             Case{"sk-echo-1", "Incorrect API key: sk-echo-1 (sk-echo-1)",
                  "Incorrect API key: *** (***)"},
             Case{"sk-echo-1", "twice: sk-echo-1sk-echo-1", "twice: ******"},
             Case{"abcdefgh", "key abcdefgh refused", "key *** refused"},
             Case{"密钥密钥密钥密钥", "key 密钥密钥密钥密钥 refused", "key *** refused"},
             Case{"abcdefg", "key abcdefg refused", "key abcdefg refused"},
             Case{"密钥密钥密钥密", "key 密钥密钥密钥密 refused", "key 密钥密钥密钥密 refused"},
             Case{"e", R"({"error":"bad key e"})", R"({"error":"bad key e"})"},
         }) {
        provider.answer("GET", "/v1/models", 401, c.body);
        configure_fake("/v1", c.key);
        expect_failure(models(), "key_invalid", c.detail);
    }
}

TEST_F(Models, UnusableAnswersOf200) {
    configure_fake();
    const std::string html = "<html>busy</html>";
    // This answer is not JSON and is reported as a bad response. The bodies below do parse but
    // yield no id, which is a different code; in both cases the body becomes the detail.
    provider.answer("GET", "/v1/models", 200, html);
    expect_failure(models(), "bad_response", html);
    // The last body holds a good id, but in a bare array: the list is looked for only in the
    // "data" member of an object.
    for (const std::string body : {R"({"object":"list"})", R"({"data":{"id":"m"}})",
                                   R"({"data":[{"id":""}]})", R"([{"id":"m"}])"}) {
        provider.answer("GET", "/v1/models", 200, body);
        expect_failure(models(), "no_models", body);
    }
}

TEST_F(Models, BodyBrokenOffAfterTheHeadCountsAsEmpty) {
    provider.on("GET", "/v1/models", [](const RecordedRequest&, Exchange& ex) {
        // Seven of the announced 100 bytes arrive. The status still decides the code, and the
        // partial text is dropped rather than shown.
        ex.write("HTTP/1.1 503 Busy\r\nContent-Length: 100\r\n\r\npartial");
    });
    configure_fake();
    expect_failure(models(), "server", "");
    provider.on("GET", "/v1/models", [](const RecordedRequest&, Exchange& ex) {
        // The JSON that arrived is complete, yet the transfer was not. The body counts as empty,
        // which is no JSON, so the list is not used.
        ex.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"data\":[{\"id\":\"m\"}]}");
    });
    expect_failure(models(), "bad_response", "");
}

// Nothing may reach the network without a usable key, and a key or address that would inject
// header lines is refused before anything is sent.
TEST_F(Models, RefusedBeforeSending) {
    struct Case {
        std::string base;
        std::string key;
        const char* code;
    };
    const std::string origin = provider.origin();
    // Blanks around a key are trimmed, here including the ideographic space, so a key of blanks
    // equals none. Control characters inside a key or an address, DEL (7F) among them, end in
    // "network" instead.
    for (const Case& c :
         {Case{origin, " \t\xE3\x80\x80 ", "no_key"}, Case{origin, "", "no_key"},
          Case{origin, "sk\r\nX-Injected: 1", "network"}, Case{origin, "sk\x7f", "network"},
          Case{origin + "/v1\r\nX-Injected: 1", "sk", "network"},
          Case{origin + "/v1\x01", "sk", "network"}}) {
        configure(c.base, c.key);
        const auto got = models();
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().code, c.code) << c.key << " " << c.base;
        // The other refusals carry a text of the client's own, which is not pinned here.
        if (std::string(c.code) == "no_key") {
            EXPECT_EQ(got.error().detail, "");
        }
    }
    // One count covers the six attempts together.
    EXPECT_EQ(provider.request_count(), 0u);
}

TEST_F(Models, OnlyHttpAndHttpsAreFetched) {
    const std::string secret = ::testing::TempDir() + "kelo-ai-secret.key";
    {
        std::FILE* file = std::fopen(secret.c_str(), "w");
        ASSERT_NE(file, nullptr);
        // The file holds a valid model list, so a client that did read it would succeed with the
        // id "leaked" instead of failing quietly.
        std::fputs(R"({"data":[{"id":"leaked"}]})", file);
        std::fclose(file);
    }
    // The "#" turns the "/models" that gets appended into a fragment; without it the address would
    // name a file that does not exist and the test would pass for the wrong reason.
    for (const std::string& base :
         std::vector<std::string>{"file://" + secret + "#", "dict://127.0.0.1:1/", "not a url"}) {
        configure(base, "sk");
        const auto got = models();
        ASSERT_FALSE(got) << base;
        EXPECT_EQ(got.error().code, "network") << base;
        EXPECT_FALSE(got.error().detail.empty()) << base;
        // The content must not come back through the error text either.
        EXPECT_EQ(got.error().detail.find("leaked"), std::string::npos);
    }
    std::remove(secret.c_str());
}

// The client would guess "http://" for an address without a scheme and send the key in the
// clear; only an address that names http or https (in any case) is sent.
TEST_F(Models, BaseWithoutAnHttpSchemeSendsNothing) {
    // The route would answer with a good list, so a request that did get through would show as a
    // success.
    provider.answer("GET", "/v1/models", 200, R"({"data":[{"id":"m"}]})");
    // Leaves only host and port, so that the rows below can put their own beginning in front.
    const std::string host_port = provider.origin().substr(std::string("http://").size());
    // The rows include a missing scheme, too few slashes after a right one, and a scheme that
    // merely starts with "http".
    for (const std::string& base : {host_port + "/v1", "//" + host_port + "/v1",
                                    "http:/" + host_port + "/v1", "http:" + host_port + "/v1",
                                    "httpx://" + host_port + "/v1", "ws://" + host_port + "/v1"}) {
        configure(base, "sk-not-sent");
        const auto got = models();
        ASSERT_FALSE(got) << base;
        EXPECT_EQ(got.error().code, "network") << base;
        EXPECT_FALSE(got.error().detail.empty()) << base;
    }
    EXPECT_EQ(provider.request_count(), 0u);

    for (const char* scheme : {"HTTP://", "Http://"}) {
        configure(scheme + host_port + "/v1", "sk-sent");
        const auto got = models();
        ASSERT_TRUE(got) << scheme << " " << got.error().detail;
    }
    // The count was still 0 above, so these two requests belong to the two accepted spellings.
    EXPECT_EQ(provider.request_count(), 2u);
}

TEST_F(Models, ClosedPortIsNetwork) {
    configure("http://127.0.0.1:" + std::to_string(testing::unused_loopback_port()) + "/v1", "sk");
    const auto got = models();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, "network");
    // Leaving out the first letter lets the check match "Connect" and "connect" alike.
    EXPECT_NE(got.error().detail.find("onnect"), std::string::npos) << got.error().detail;
}

TEST_F(Models, NoAnswerHeadWithinTheTotalTimeOutIsNetwork) {
    provider.on("GET", "/v1/models", [](const RecordedRequest&, Exchange& ex) {
        ex.wait(std::chrono::seconds(30));  // woken when the fake shuts down
        ex.close_without_answer();
    });
    configure_fake();
    // Far below the handler's 30 seconds, so the time-out ends the call and not the provider
    // closing the connection.
    limits.total_timeout = std::chrono::milliseconds(300);
    const auto got = models();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, "network");
    EXPECT_NE(got.error().detail.find("timed out"), std::string::npos) << got.error().detail;
}

// The real connect time-out: a listener whose accept queue is full drops further handshakes,
// so the connection attempt hangs until the connect time-out ends it.
TEST_F(Models, ConnectTimeOutEndsAHangingConnection) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    // The port stays 0, so the kernel picks a free one at bind; getsockname then reads it back for
    // the fillers and the address under test.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
    // Nothing ever accepts from this listener, so the connections that fill its tiny queue stay
    // there.
    ASSERT_EQ(::listen(listener, 0), 0);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    std::vector<int> fillers;
    // Four attempts are more than a backlog of 0 leaves room for.
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, because a filler that meets the full queue would otherwise hang the test
        // itself.
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        (void)::connect(filler, reinterpret_cast<sockaddr*>(&address), size);  // in progress
        fillers.push_back(filler);
    }
    // The port is in network byte order and has to be converted before it is written as text.
    configure("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/v1", "sk");
    limits.connect_timeout = std::chrono::milliseconds(300);
    // The total limit lies far above the 300 milliseconds, so it is the connect limit that ends
    // the attempt.
    limits.total_timeout = std::chrono::seconds(60);
    const auto got = models();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, "network");
    EXPECT_NE(got.error().detail.find("onnect"), std::string::npos) << got.error().detail;
    for (int filler : fillers) ::close(filler);
    ::close(listener);
}

}  // namespace
}  // namespace kelo::ai
