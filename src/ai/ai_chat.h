#pragma once
// Streamed chat: the conversation goes to the provider as one streamed request, every piece of
// the answer is relayed to the page at once as "ai-delta", and the whole reply is answered at
// the end. The connection test is the same request with a fixed one-message conversation.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ai/ai_client.h"
#include "ai/ai_error.h"
#include "ai/sse_reader.h"
#include "platform/json.h"
#include "platform/ports.h"
#include "store/db_state.h"

namespace kelo::ai {

struct AiMsg {
    std::string role;  // sent unchanged, not validated
    std::string content;
};

struct AiReply {
    std::string text;  // as streamed, not trimmed
    std::string model;
    AiUsage usage;
    std::uint64_t ms = 0;  // from just before the request was built until the end of the body
};

OrderedJson ai_reply_to_json(const AiReply& reply);

// Emits "ai-delta" {text, token} per piece and, on any failure, "ai-error" {code, detail,
// token} before it answers the failure. `token` tells concurrent chats apart on the page.
AiResult<AiReply> ai_chat(DbState& db, EventSink& events, const std::vector<AiMsg>& messages,
                          const std::optional<std::string>& model, const std::string& token,
                          const AiLimits& limits = {});

// One "ping" from the user with the stored model; emits nothing.
AiResult<AiReply> ai_test(DbState& db, const AiLimits& limits = {});

}  // namespace kelo::ai
