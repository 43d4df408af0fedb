#pragma once
// Splits a fuzzer's input into the parts a target needs, so one byte string can stand for a
// message and its signature, or for a stream and the places where it is cut.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kelo::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The parts of `text` between NUL bytes; always `count` parts, the missing ones empty. The last
// part keeps any further NUL bytes.
inline std::vector<std::string_view> nul_parts(std::string_view text, std::size_t count) {
    std::vector<std::string_view> parts;
    while (parts.size() + 1 < count) {
        const auto end = text.find('\0');
        if (end == std::string_view::npos) break;
        parts.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    parts.push_back(text);
    parts.resize(count);
    return parts;
}

// Hands `text` to `feed` in pieces of 1 to `longest` bytes, cut where a small linear
// congruential sequence from `seed` says (the same cuts for one seed), until `feed` answers
// false or the text is used up.
template <class Feed>
void feed_in_pieces(std::string_view text, unsigned seed, std::size_t longest, Feed&& feed) {
    while (!text.empty()) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t length = std::min<std::size_t>(text.size(), 1 + (seed >> 16) % longest);
        if (!feed(text.substr(0, length))) return;
        text.remove_prefix(length);
    }
}

}  // namespace kelo::fuzz
