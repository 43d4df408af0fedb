#pragma once
// The JSON body that posts one message to a conversation.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/json.h"

namespace kelo {

struct OutgoingMessage {
    std::string content;
    std::optional<std::string> type;         // null when not given
    std::optional<std::string> media_url;    // null when not given
    std::optional<std::int64_t> reply_to;    // null when not given
    std::optional<bool> burn_after_reading;  // left out of the body when none (outbox resends)

    // Members in ascending order of their names, as every request body.
    Json to_json() const;
};

}  // namespace kelo
