#pragma once
// Actions on messages the service already has: edit, burn, recall, and the typing notice.

#include <cstdint>
#include <string>

#include "platform/result.h"
#include "store/app.h"

namespace kelo {

// Accepted: the stored row takes the new content and an edit time. Refused: the service's
// "error" text, else "编辑失败".
Status edit_message(const App& app, const std::string& conv_id, std::int64_t msg_id,
                    const std::string& content);

// Accepted: the stored row is burned (content "[burned]", no media). Refused: "burn failed".
Status burn_message(const App& app, const std::string& conv_id, std::int64_t msg_id);

// Accepted: one sync pass brings the recalled state. Refused: the service's "error" text, else
// "撤回失败".
Status recall_message(const App& app, const std::string& conv_id, std::int64_t msg_id);

// Fails only without a token; whether the service heard it does not matter to the user.
Status send_typing(const App& app, const std::string& conv_id);

}  // namespace kelo
