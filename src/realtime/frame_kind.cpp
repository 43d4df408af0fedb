#include "realtime/frame_kind.h"

#include <algorithm>

namespace kelo {
namespace {

// Deeper values are treated as unreadable: the page's events and the JSON writer recurse over
// nesting, and a frame of a few megabytes of brackets must not exhaust a thread's stack.
constexpr int MAX_DEPTH = 512;

}  // namespace

std::optional<Json> frame_data(std::string_view text, std::string_view type) {
    if (text.find(type) == std::string_view::npos) return std::nullopt;
    int deepest = 0;
    auto track_depth = [&deepest](int depth, Json::parse_event_t, Json&) {
        deepest = std::max(deepest, depth);
        return deepest <= MAX_DEPTH;
    };
    Json frame = Json::parse(text, track_depth, /*allow_exceptions=*/false);
    if (deepest > MAX_DEPTH || !frame.is_object()) return std::nullopt;
    auto kind = frame.find("type");
    if (kind == frame.end() || !kind->is_string() || kind->get_ref<const std::string&>() != type) {
        return std::nullopt;
    }
    auto data = frame.find("data");
    return data == frame.end() ? Json(nullptr) : *data;
}

}  // namespace kelo
