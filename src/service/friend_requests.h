#pragma once
// Asking for and answering friendship.

#include <cstdint>
#include <string>

#include "platform/result.h"
#include "store/app.h"

namespace kelo {

// Nothing is stored: the store keeps received requests only. Refused: the service's "error"
// text, else "发送失败".
Status send_friend_request(const App& app, const std::string& to_uid, const std::string& message);

// Accepted: one sync pass refreshes friends, requests and conversations. Refused: the service's
// "error" text, else "操作失败".
Status respond_friend_request(const App& app, std::int64_t req_id, bool accept);

}  // namespace kelo
