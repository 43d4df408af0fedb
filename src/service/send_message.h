#pragma once
// Sending one message: queued in the outbox before it goes out, removed from it as soon as the
// head of the service's success is in and replaced by the stored message once its body is read,
// left queued when the service cannot take it now, and removed and refused with the status
// otherwise. The sends of one user to one conversation go
// out one after another, in the order they were queued.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/result.h"
#include "service/outbox.h"
#include "service/outgoing_message.h"
#include "service/send_line.h"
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

// A message from its queuing on: whose store holds its outbox row and that user's token, read
// under the same hold of the lock, so it is posted for the user who wrote it and its outcome
// lands in that user's store, whoever is signed in by then.
struct QueuedSend {
    std::string uid;
    std::string token;
    std::string my_id;  // the sender of the pending record
    OutgoingMessage body;
    OutboxRow row;                     // its id is 0 while it is not queued
    std::optional<OutboxClaim> claim;  // set while it is queued and not yet settled
    SendTurn turn;

    bool queued() const { return claim.has_value(); }
};

// The short, local first step, taken in the order the page asks for sends: reads the token,
// queues the outbox row, takes the message's place in its line and emits "db-updated" so the
// pending row shows at once. "未登录" without a token.
Result<QueuedSend> queue_send(const App& app, const MessageToSend& message);

// Waits for the message's turn and posts it. Answers the stored message; or the pending record
// of its outbox row (negative id) when the service was unreachable or failed with 500 or
// above, or accepted it with a reply that could not be read (the next pass, started at once,
// brings it); or "发送失败: {status text}" for a refusal.
Result<LocalMessage> post_send(const App& app, QueuedSend sending);

}  // namespace kelo
