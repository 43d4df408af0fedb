#pragma once
// Which realtime frames the client acts on by itself.

#include <optional>
#include <string>
#include <string_view>

#include "platform/json.h"

namespace kelo {

// A frame's "data" member: its value, and its text exactly as the frame wrote it ("null" when
// the frame has none), which is what the page receives.
struct FrameData {
    Json value;
    std::string text;
};

// The frame's data when the text is a JSON object whose "type" is `type`; none otherwise. The
// raw text must contain `type` as it stands before it is parsed at all, so a type spelled
// through JSON escapes does not count.
std::optional<FrameData> frame_data(std::string_view text, std::string_view type);

}  // namespace kelo
