#pragma once
// Trimming by the Unicode White_Space property, so that a key or address pasted with a
// no-break or ideographic space around it is cleaned like one with ASCII blanks.

#include <string>
#include <string_view>

namespace kelo::ai {

// `text` without White_Space characters at either end; `text` must be valid UTF-8.
std::string trim_white_space(std::string_view text);

}  // namespace kelo::ai
