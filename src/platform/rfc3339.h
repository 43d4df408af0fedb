#pragma once
// Times written for the store: RFC 3339 in UTC with the offset spelled "+00:00".

#include <chrono>
#include <string>

namespace kelo {

// For example 2026-12-15T08:30:05.123456789+00:00. The fraction of the second is left out when
// it is zero and otherwise has 3, 6 or 9 digits: the fewest that keep every non-zero digit.
std::string rfc3339_utc(std::chrono::system_clock::time_point time);

}  // namespace kelo
