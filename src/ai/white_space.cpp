/*
 * Trims Unicode white space from both ends of UTF-8 text by stepping over whole characters, not
 * bytes. Each step finds a character's bounds from its continuation bytes, decodes it and stops at
 * the first one that is no white space; blanks inside the text stay.
 */
#include "ai/white_space.h"

#include <cstdint>

namespace kelo::ai {
namespace {

bool is_white_space(std::uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The scalar value whose encoding is text[begin, end).
std::uint32_t code_point(std::string_view text, std::size_t begin, std::size_t end) {
    const auto lead = static_cast<unsigned char>(text[begin]);
    const std::size_t length = end - begin;
    // The shift leaves just the lead byte's payload bits. For 0xE3 0x80 0x80 the mask is 0x0F, the
    // lead gives 3, and two shifts by six make U+3000.
    std::uint32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = begin + 1; i < end; ++i) {
        cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    }
    return cp;
}

}  // namespace

std::string trim_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin + 1;
        while (next < text.size() && is_continuation(text[next])) ++next;
        if (!is_white_space(code_point(text, begin, next))) break;
        begin = next;
    }
    std::size_t end = text.size();
    // The backward pass stops at `begin`, so text of white space alone gives an empty string.
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && is_continuation(text[start])) --start;
        if (!is_white_space(code_point(text, start, end))) break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

}  // namespace kelo::ai
