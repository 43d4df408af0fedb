/*
 * Runs whole chat calls against a fake HTTP provider. A test scripts the provider's answer, stores
 * the settings that ai_chat reads from the database, makes the call and then compares three
 * things: the returned reply or error, the events emitted on the way, and the request the provider
 * recorded. The settings and any changed limits must be in place before the call, since it blocks
 * until the stream has ended or failed.
 */
#include "ai/ai_chat.h"

#include <gtest/gtest.h>

#include <atomic>

#include "ai/provider_fixture.h"
#include "support/by_name.h"

namespace kelo::ai {
namespace {

using fakes::Exchange;
using fakes::RecordedRequest;
using testing::delta_line;

const std::string PATH = "/v1/chat/completions";

class Chat : public testing::ProviderTest {
  protected:
    // The fixed token "tok-1" is what expect_failure later looks for in the error event.
    AiResult<AiReply> chat(const std::vector<AiMsg>& messages = {{"user", "hi"}},
                           std::optional<std::string> model = std::nullopt) {
        return ai_chat(db, events, messages, model, "tok-1", limits);
    }

    std::vector<std::string> delta_texts() {
        std::vector<std::string> texts;
        for (const auto& entry : events.entries()) {
            if (entry.event == "ai-delta") texts.push_back(entry.payload.at("text"));
        }
        return texts;
    }

    // The failure was answered, and announced once as the last event with the caller's token.
    void expect_failure(const AiResult<AiReply>& got, const std::string& code,
                        const std::string& detail) {
        // A failed ASSERT leaves this helper only; the calling test carries on with its next line.
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().code, code);
        EXPECT_EQ(got.error().detail, detail);
        ASSERT_FALSE(events.entries().empty());
        const auto last = events.entries().back();
        EXPECT_EQ(last.event, "ai-error");
        // Comparing the whole payload as text also catches a surplus member.
        EXPECT_EQ(to_compact(last.payload),
                  to_compact(Json{{"code", code}, {"detail", detail}, {"token", "tok-1"}}));
        // Exactly one error event may have been recorded, so a test that provokes several failures
        // has to clear the events between them.
        EXPECT_EQ(events.count("ai-error"), 1u);
    }
};

TEST_F(Chat, SendsTheConversationUnchangedWithTheExactWireShape) {
    stream(PATH, {delta_line("ok")});
    // The trailing slash, the blanks around the key and a stored model that differs from the
    // argument are deliberate: the request must still go to PATH, carry "sk-9" and name "m2", the
    // trimmed argument.
    configure_fake("/v1/", " sk-9 ", "stored-model");
    ASSERT_TRUE(chat({{"system", "你是\"助手\""}, {"user", "q"}, {"x-role", ""}}, " m2 "));

    const RecordedRequest request = provider.requests().at(0);
    EXPECT_EQ(request.method + " " + request.target, "POST " + PATH);
    // An unfamiliar role and an empty content pass through as given. The members of each object
    // come out in alphabetical order, not in the order in which a message is written above.
    EXPECT_EQ(
        request.body,
        R"({"messages":[{"content":"你是\"助手\"","role":"system"},{"content":"q","role":"user"},)"
        R"({"content":"","role":"x-role"}],"model":"m2","stream":true})");
    // The list is compared as a whole, so an additional, missing or reordered header fails the
    // test.
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"Host", "127.0.0.1:" + std::to_string(provider.port())},
        {"User-Agent", "Kelo/1.4 (AI)"},
        {"Accept", "*/*"},
        {"Authorization", "Bearer sk-9"},
        {"Content-Type", "application/json"},
        {"Content-Length", std::to_string(request.body.size())}};
    EXPECT_EQ(request.headers, headers);
}

TEST_F(Chat, RelaysEveryPieceInOrderAndAnswersTheUntrimmedReply) {
    // The stream mixes forms the reader has to accept: a comment line, an event line, CRLF line
    // ends and "data:" without a blank after it.
    stream(PATH, {": comment\n\n" + delta_line(" Hi"),
                  // 你 split between two pieces of the body
                  "event: x\r\ndata:{\"choices\":[{\"delta\":{\"content\":\" \xE4\xBD",
                  "\xA0 \"}}],\"usage\":{\"prompt_tokens\":10,\"completion_tokens\":5}}\r\n\r\n",
                  "data: {\"choices\":[],\"usage\":{\"total_tokens\":0}}\n\ndata: [DONE]\n\n"});
    configure_fake();
    const auto reply = chat();
    ASSERT_TRUE(reply) << reply.error().code << " " << reply.error().detail;
    // The second piece is whole although its character arrived as E4 BD in one write and A0 in the
    // next: bytes are joined into lines before the JSON is read.
    EXPECT_EQ(delta_texts(), (std::vector<std::string>{" Hi", " 你 "}));
    EXPECT_EQ(to_compact(events.entries().at(0).payload), R"({"text":" Hi","token":"tok-1"})");
    EXPECT_EQ(events.count("ai-error"), 0u);

    OrderedJson json = ai_reply_to_json(*reply);
    // The elapsed time differs from run to run, so it is only bounded here and then set to 0 for
    // the exact comparison.
    EXPECT_LT(json.at("ms").get<std::uint64_t>(), 60000u);
    json["ms"] = 0;
    // The total of 15 is 10 + 5: the later chunk's total of 0 neither replaces the sum nor wipes
    // the two counts that came before it.
    EXPECT_EQ(to_compact(json),
              R"({"text":" Hi 你 ","model":"m1","usage":{"prompt_tokens":10,"completion_tokens":5,)"
              R"("total_tokens":15},"ms":0})");
}

// A piece reaches the page while the provider is still holding back the rest of the stream.
TEST_F(Chat, PiecesAreRelayedBeforeTheStreamEnds) {
    // Atomic because the provider's handler sets it while chat() blocks the test's own thread.
    std::atomic<bool> relayed_early{false};
    provider.on("POST", PATH, [&](const RecordedRequest&, Exchange& ex) {
        ex.start_chunked(200, {"Content-Type: text/event-stream"});
        ex.chunk(delta_line("first"));
        // The second piece is sent only after this wait, so a client that held everything back
        // until the end of the stream would let the ten seconds run out.
        relayed_early = events.wait_for(1, std::chrono::seconds(10));
        ex.chunk(delta_line(" second"));
        ex.end_chunks();
    });
    configure_fake();
    const auto reply = chat();
    ASSERT_TRUE(reply);
    EXPECT_TRUE(relayed_early);
    EXPECT_EQ(reply->text, "first second");
}

TEST_F(Chat, BlankModelArgumentFallsBackToTheStoredModel) {
    stream(PATH, {delta_line("ok")});
    configure_fake("/v1", "sk", " stored ");
    // The argument is present but blank, which counts the same as none; the stored name is then
    // used without its outer blanks.
    const auto reply = chat({{"user", "hi"}}, " \t");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->model, "stored");
    EXPECT_NE(provider.requests().at(0).body.find(R"("model":"stored")"), std::string::npos);
}

TEST_F(Chat, EmptyConversationIsSentAndTheRefusalComesBack) {
    provider.answer("POST", PATH, 400, R"({"error":"messages is empty"})");
    configure_fake();
    // An empty conversation is not refused locally: the provider's status 400 gives the code and
    // its body becomes the detail.
    expect_failure(chat({}), "http", R"({"error":"messages is empty"})");
    EXPECT_EQ(provider.requests().at(0).body, R"({"messages":[],"model":"m1","stream":true})");
}

TEST_F(Chat, NothingIsSentWithoutAKeyOrModel) {
    configure_fake("/v1", "  ");
    expect_failure(chat(), "no_key", "");
    // Without this the next expect_failure would count two error events.
    events.clear();
    configure_fake("/v1", "sk", " ");
    // Both sources of a model are blank here, the argument and the stored value, while the key is
    // usable, so the missing model is what gets reported.
    expect_failure(chat({{"user", "hi"}}, ""), "no_model", "");
    events.clear();
    // The line feed sits inside the key, where trimming does not reach it; sent as it is, it would
    // start a header line of its own.
    configure_fake("/v1", "sk\nX-Injected: yes");
    expect_failure(chat(), "network", "the API key contains a control character");
    EXPECT_EQ(provider.request_count(), 0u);
}

// One way for a stream to fail: the script plays the provider's side, the code and detail are the
// expected error, and the relayed texts are the pieces that must have reached the page before it.
struct StreamFailure {
    const char* name;
    std::function<void(const RecordedRequest&, Exchange&)> script;
    const char* code;
    const char* detail;  // nullptr: the client's own text, not checked
    std::vector<std::string> relayed;
    bool runs_into_the_time_out = false;
};

class ChatStreamFailure : public Chat, public ::testing::WithParamInterface<StreamFailure> {};

TEST_P(ChatStreamFailure, FailsAfterRelayingWhatArrived) {
    provider.on("POST", PATH, GetParam().script);
    configure_fake();
    // Shortened for the stalled row alone, so the others cannot fail merely because the machine is
    // slow.
    if (GetParam().runs_into_the_time_out) limits.total_timeout = std::chrono::milliseconds(400);
    const auto got = chat();
    ASSERT_FALSE(got);
    if (GetParam().detail) {
        expect_failure(got, GetParam().code, GetParam().detail);
    } else {
        // The text is the client's own, so it is compared with itself; this still proves that the
        // event carries the same detail as the returned error.
        expect_failure(got, GetParam().code, got.error().detail);
        EXPECT_FALSE(got.error().detail.empty());
    }
    EXPECT_EQ(delta_texts(), GetParam().relayed);
}

void stall(Exchange& ex) {
    ex.wait(std::chrono::seconds(30));
}  // woken at the fake's shutdown

INSTANTIATE_TEST_SUITE_P(
    Table, ChatStreamFailure,
    ::testing::Values(
        StreamFailure{
            "status_with_body",
            [](const RecordedRequest&, Exchange& ex) { ex.respond(429, "slow \xFF down"); },
            "rate",
            "slow \xEF\xBF\xBD down",
            {}},
        StreamFailure{"plain_json_answer",
                      [](const RecordedRequest&, Exchange& ex) {
                          // A complete answer, but with no "data:" line in it, so no piece is
                          // found and the reply counts as empty.
                          ex.respond(200, R"({"choices":[{"message":{"content":"hello"}}]})");
                      },
                      "empty_reply",
                      "",
                      {}},
        StreamFailure{"only_blanks",
                      [](const RecordedRequest&, Exchange& ex) {
                          // Blank pieces are relayed as they arrive; only at the end does the
                          // joined text prove to be blank and the call fail.
                          ex.respond(200, delta_line(" ") + delta_line("\n\t"));
                      },
                      "empty_reply",
                      "",
                      {" ", "\n\t"}},
        StreamFailure{"last_line_without_feed",
                      [](const RecordedRequest&, Exchange& ex) {
                          std::string line = delta_line("lost");
                          // Without its line end the event is never handled, so "lost" is neither
                          // relayed nor part of the reply.
                          ex.respond(200, line.substr(0, line.size() - 2));
                      },
                      "empty_reply",
                      "",
                      {}},
        StreamFailure{"broken_off_mid_body",
                      [](const RecordedRequest&, Exchange& ex) {
                          ex.start_chunked(200);
                          ex.chunk(delta_line("part"));
                          // The chunk size 40 is hexadecimal and announces 64 bytes, of which 12
                          // follow, so the break is visible to the client as a transfer error.
                          ex.write("40\r\ndata: {\"choi");
                      },
                      "network",
                      nullptr,
                      {"part"}},
        StreamFailure{"stalled_after_the_head",
                      [](const RecordedRequest&, Exchange& ex) {
                          ex.start_chunked(200);
                          ex.chunk(delta_line("part"));
                          stall(ex);
                      },
                      "network",
                      nullptr,
                      {"part"},
                      true},
        StreamFailure{"failure_body_broken_off",
                      [](const RecordedRequest&, Exchange& ex) {
                          // The status 401 alone decides the code. The body that ends too early
                          // gives no detail, and its event line is not relayed, as the answer is a
                          // failure.
                          ex.write("HTTP/1.1 401 No\r\nContent-Length: 50\r\n\r\n" +
                                   delta_line("x"));
                      },
                      "key_invalid",
                      "",
                      {}},
        StreamFailure{"no_head",
                      [](const RecordedRequest&, Exchange& ex) { ex.close_without_answer(); },
                      "network",
                      nullptr,
                      {}}),
    testing::ByName());

TEST_F(Chat, ConnectionTestSendsOnePingWithTheStoredModelAndEmitsNothing) {
    stream(PATH, {delta_line("pong")});
    configure_fake("/v1", "sk", "m-test");
    const auto reply = ai_test(db, limits);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->text, "pong");
    EXPECT_EQ(provider.requests().at(0).body,
              R"({"messages":[{"content":"ping","role":"user"}],"model":"m-test","stream":true})");

    // The connection test takes no model argument, so an empty stored model leaves it nothing to
    // fall back to.
    configure_fake("/v1", "sk", "");
    const auto no_model = ai_test(db, limits);
    ASSERT_FALSE(no_model);
    EXPECT_EQ(no_model.error().code, "no_model");
    EXPECT_EQ(events.size(), 0u);
}

}  // namespace
}  // namespace kelo::ai
