/*
 * Splits version text at its dots into unsigned 64-bit numbers and orders two such lists by their
 * first differing number, so 1.10 ranks above 1.9.
 */
#include "update/dotted_version.h"

#include <algorithm>
#include <charconv>

namespace kelo {

std::optional<DottedVersion> parse_dotted_version(std::string_view text) {
    DottedVersion version;
    while (true) {
        const size_t dot = text.find('.');
        // Without a further dot, the npos count makes this the whole remaining text.
        const std::string_view part = text.substr(0, dot);
        std::uint64_t number = 0;
        // A number above the 64-bit range sets error, so it is rejected and not wrapped.
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), number);
        // from_chars accepts no sign, but it stops early on anything else: require the whole part.
        if (part.empty() || error != std::errc() || end != part.data() + part.size()) {
            return std::nullopt;
        }
        version.numbers.push_back(number);
        if (dot == std::string_view::npos) return version;
        // After a final dot, as in "1.", this leaves empty text, which the next pass rejects.
        text.remove_prefix(dot + 1);
    }
}

std::strong_ordering operator<=>(const DottedVersion& a, const DottedVersion& b) {
    const size_t length = std::max(a.numbers.size(), b.numbers.size());
    for (size_t i = 0; i < length; ++i) {
        const std::uint64_t left = i < a.numbers.size() ? a.numbers[i] : 0;
        const std::uint64_t right = i < b.numbers.size() ? b.numbers[i] : 0;
        if (left != right) return left <=> right;
    }
    return std::strong_ordering::equal;
}

}  // namespace kelo
