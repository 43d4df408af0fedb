#pragma once
// Sending one message: stored at once when the service accepts it, queued in the outbox when
// the service cannot take it now, refused with the status otherwise.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/result.h"
#include "store/app.h"
#include "store/records.h"

namespace kelo {

struct MessageToSend {
    std::string conv_id;
    std::string content;
    std::optional<std::string> kind;  // none: plain text
    std::optional<std::string> media_url;
    std::optional<std::int64_t> reply_to;
    bool burn = false;
};

// The stored message; or the pending record of its outbox row (negative id) when the service
// was unreachable or failed with 500 or above; or "发送失败: {status text}" for a refusal.
Result<LocalMessage> send_message(const App& app, const MessageToSend& message);

}  // namespace kelo
