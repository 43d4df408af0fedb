/*
 * Checks the text that rfc3339_utc writes for a time point. One table varies the fraction within a
 * fixed second, a second one covers the limits of the clock and times before the epoch, and a last
 * test covers fields of one digit. The offset is written as +00:00 throughout.
 */
#include "platform/rfc3339.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace kelo {
namespace {

using namespace std::chrono;

struct Case {
    std::int64_t nanos;  // after 2026-12-15T08:30:05Z
    const char* expect;
};

class Rfc3339 : public ::testing::TestWithParam<Case> {};

// The fraction has 0, 3, 6 or 9 digits, whichever is the shortest that loses nothing: 100'000'000
// ns gives .100 rather than .1, and 1'000 ns gives .000001.
TEST_P(Rfc3339, FewestFractionDigitsThatShowEveryNonZeroDigit) {
    const sys_days day = 2026y / December / 15;
    const auto time = day + 8h + 30min + 5s + nanoseconds(GetParam().nanos);
    // The cast gives the sum the duration type of the clock, whichever type the additions above
    // produce.
    EXPECT_EQ(rfc3339_utc(time_point_cast<system_clock::duration>(time)), GetParam().expect);
}

INSTANTIATE_TEST_SUITE_P(Table, Rfc3339,
                         ::testing::Values(Case{0, "2026-12-15T08:30:05+00:00"},
                                           Case{123'000'000, "2026-12-15T08:30:05.123+00:00"},
                                           Case{100'000'000, "2026-12-15T08:30:05.100+00:00"},
                                           Case{123'456'000, "2026-12-15T08:30:05.123456+00:00"},
                                           Case{1'000, "2026-12-15T08:30:05.000001+00:00"},
                                           Case{123'456'789, "2026-12-15T08:30:05.123456789+00:00"},
                                           Case{1, "2026-12-15T08:30:05.000000001+00:00"},
                                           Case{999'999'999,
                                                "2026-12-15T08:30:05.999999999+00:00"}));

// The clock counts signed 64-bit nanoseconds, so it holds 1677-09-21 to 2262-04-11; the
// earliest and latest of these and the times just before the epoch borrow from the second.
static_assert(std::is_same_v<system_clock::duration, duration<std::int64_t, std::nano>>);

struct EpochCase {
    system_clock::duration since_epoch;
    const char* expect;
};

class Rfc3339Range : public ::testing::TestWithParam<EpochCase> {};

TEST_P(Rfc3339Range, WritesEveryTimeTheClockHolds) {
    EXPECT_EQ(rfc3339_utc(system_clock::time_point(GetParam().since_epoch)), GetParam().expect);
}

// Before the epoch the second is rounded down and the fraction counts up from it: -1500ms is
// second -2 plus 500 ms, so 23:59:58.500. The minimum, -9223372036854775808 ns, is likewise second
// -9223372037 plus 145224192 ns.
INSTANTIATE_TEST_SUITE_P(
    Table, Rfc3339Range,
    ::testing::Values(
        EpochCase{system_clock::duration::min(), "1677-09-21T00:12:43.145224192+00:00"},
        EpochCase{system_clock::duration::min() + 1ns, "1677-09-21T00:12:43.145224193+00:00"},
        EpochCase{system_clock::duration::max(), "2262-04-11T23:47:16.854775807+00:00"},
        EpochCase{-1ns, "1969-12-31T23:59:59.999999999+00:00"},
        EpochCase{-1500ms, "1969-12-31T23:59:58.500+00:00"},
        EpochCase{-days(1), "1969-12-31T00:00:00+00:00"},
        EpochCase{system_clock::duration::zero(), "1970-01-01T00:00:00+00:00"}));

TEST(Rfc3339Date, PadsEveryField) {
    const sys_days day = 2024y / January / 2;
    // The sum is in whole seconds, which converts to the finer clock type without a cast because
    // nothing is lost.
    EXPECT_EQ(rfc3339_utc(day + 3h + 4min + 6s), "2024-01-02T03:04:06+00:00");
}

}  // namespace
}  // namespace kelo
