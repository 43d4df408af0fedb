#pragma once
// Reading JSON that comes from outside the program (realtime frames, the page's command
// arguments) with a bound on its nesting.

#include <string_view>

#include "platform/json.h"
#include "platform/result.h"

namespace kelo {

// Deeper values are refused: copying, writing and comparing a JSON value recurse over its
// nesting, and a few megabytes of brackets must not exhaust a thread's stack.
inline constexpr int MAX_JSON_DEPTH = 512;

// The value of `text`, or the reader's description of why it is none: not JSON, or nested
// deeper than MAX_JSON_DEPTH.
Result<Json> read_json(std::string_view text);

}  // namespace kelo
