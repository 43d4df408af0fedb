/*
 * Sends a conversation to the configured chat endpoint and reads the answer as a stream. ai_chat
 * and ai_test both go through stream_chat and differ in what happens to the pieces: ai_chat emits
 * each as an event tagged with the caller's token, ai_test drops them. Settings and model are
 * checked before the request is sent, and failures return as AiError values.
 */
#include "ai/ai_chat.h"

#include <chrono>
#include <functional>

#include "ai/ai_config.h"
#include "ai/white_space.h"

namespace kelo::ai {
namespace {

using OnPiece = SseReader::OnPiece;

Json request_body(const std::vector<AiMsg>& messages, const std::string& model) {
    Json sent = Json::array();
    for (const AiMsg& message : messages) {
        sent.push_back({{"content", message.content}, {"role", message.role}});
    }
    return Json{{"messages", std::move(sent)}, {"model", model}, {"stream", true}};
}

AiResult<AiReply> stream_chat(DbState& db, const std::vector<AiMsg>& messages,
                              const std::optional<std::string>& model_argument,
                              const OnPiece& on_piece, const AiLimits& limits) {
    const auto config = ai_config_with_key(db);
    if (!config) return config.error();
    const std::string& key = config->api_key;
    // A blank argument counts as none: "  " trims to empty and the stored model is used. If that
    // is blank too, the call ends before anything is sent.
    std::string model = trim_white_space(model_argument.value_or(""));
    if (model.empty()) model = trim_white_space(config->model);
    if (model.empty()) return ai_error_code_only("no_model");

    const auto started = std::chrono::steady_clock::now();
    http::Request request = ai_http_client(limits);
    request.method = "POST";
    request.url = ai_base_url(config->base_url) + "/chat/completions";
    ai_json_content_type(request);
    ai_request_body(request, request_body(messages, model));

    // Only a 200 body is the stream; any other status sends a failure body, read whole.
    bool streaming = false;
    std::string failure_body;
    // The callbacks below hold references to these locals, so the transfer must be over before
    // this function returns.
    SseReader reader(on_piece);
    request.on_head = [&streaming](long status) { streaming = status == 200; };
    request.on_body = [&](std::string_view piece) {
        if (streaming) {
            reader.feed(piece);
        } else {
            failure_body.append(piece);
        }
        return true;
    };
    auto answer = ai_send(std::move(request), key);
    if (!answer) return answer.error();
    // The status is checked before the read error, so a failure answer that broke off still
    // reports its status, without the partial body.
    if (answer->status != 200) {
        return status_failure(answer->status, answer->read_error ? "" : failure_body, key);
    }
    // A stream that broke off is a failure: the text collected so far is dropped.
    if (answer->read_error) return ai_error_with_detail("network", *answer->read_error);
    // An answer of nothing but white space is a failure too, even though its pieces may already
    // have gone to on_piece.
    if (trim_white_space(reader.text()).empty()) return ai_error_code_only("empty_reply");

    // Measured from before the request was built to the end of the stream, on a clock that changes
    // to the system time don't affect.
    const auto elapsed = std::chrono::steady_clock::now() - started;
    return AiReply{reader.text(), model, reader.usage(),
                   static_cast<std::uint64_t>(
                       std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count())};
}

}  // namespace

OrderedJson ai_reply_to_json(const AiReply& reply) {
    OrderedJson usage;
    usage["prompt_tokens"] = reply.usage.prompt_tokens;
    usage["completion_tokens"] = reply.usage.completion_tokens;
    usage["total_tokens"] = reply.usage.total_tokens;
    OrderedJson json;
    json["text"] = reply.text;
    json["model"] = reply.model;
    json["usage"] = std::move(usage);
    json["ms"] = reply.ms;
    return json;
}

AiResult<AiReply> ai_chat(DbState& db, EventSink& events, const std::vector<AiMsg>& messages,
                          const std::optional<std::string>& model, const std::string& token,
                          const AiLimits& limits) {
    const OnPiece relay = [&](const std::string& piece) {
        events.emit("ai-delta", Json{{"text", piece}, {"token", token}});
    };
    // Pieces are relayed before the outcome is known, so "ai-delta" events can be followed by an
    // "ai-error" with the same token.
    auto reply = stream_chat(db, messages, model, relay, limits);
    if (!reply) {
        // The event reaches a page that waits on the token; it comes before the rejection.
        const AiError& error = reply.error();
        events.emit("ai-error",
                    Json{{"code", error.code}, {"detail", error.detail}, {"token", token}});
    }
    return reply;
}

// Runs a full chat round with one short message. Passing no model selects the stored one, so a
// blank stored model gives "no_model" here as well.
AiResult<AiReply> ai_test(DbState& db, const AiLimits& limits) {
    return stream_chat(
        db, {AiMsg{"user", "ping"}}, std::nullopt,
        [](const std::string&) { /* the test relays nothing */ }, limits);
}

}  // namespace kelo::ai
