#pragma once
// One sync pass: retries the outbox, then copies the service's conversations, friends, friend
// requests, group members and new messages into the store, prefetches media, raises desktop
// notifications for new messages from others and tells the page with "db-updated".

#include <cstddef>
#include <string_view>

#include "platform/result.h"
#include "store/app.h"

namespace kelo {

// Length of a new-message notification's body, in characters.
inline constexpr std::size_t NOTIFY_PREVIEW_CHARS = 60;
// The body of a notification whose message is burn-after-reading, in place of its text (the tag
// the page's attachment panel shows for the burn switch).
inline constexpr std::string_view BURN_TAG = "🔥 阅后即焚";

// Fails only with "未登录" or the error of the conversations read; every other failure inside
// the pass is absorbed. Passes never overlap: one requested while another runs waits for it.
Status run_sync(const App& app);

}  // namespace kelo
