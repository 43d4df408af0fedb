#pragma once
// Versions as dotted numbers ("1.4.0", "1.10"): compared number by number, a missing
// trailing number counting as 0, so "1.5" and "1.5.0" are the same version.

#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kelo {

struct DottedVersion {
    std::vector<std::uint64_t> numbers;
};

// None unless the text is one or more decimal numbers separated by single dots.
std::optional<DottedVersion> parse_dotted_version(std::string_view text);

std::strong_ordering operator<=>(const DottedVersion& a, const DottedVersion& b);

}  // namespace kelo
