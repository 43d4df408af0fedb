#pragma once
// UTF-8 checks shared by the store's column readers and the network readers.

#include <string_view>

namespace kelo {

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool is_valid_utf8(std::string_view text);

}  // namespace kelo
