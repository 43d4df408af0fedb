#pragma once
// Which realtime frames the client acts on by itself.

#include <optional>
#include <string_view>

#include "platform/json.h"

namespace kelo {

// The frame's "data" (null when it has none) when the text is a JSON object whose "type" is
// `type`; none otherwise. The raw text must contain `type` as it stands before it is parsed at
// all, so a type spelled through JSON escapes does not count.
std::optional<Json> frame_data(std::string_view text, std::string_view type);

}  // namespace kelo
