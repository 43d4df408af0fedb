#include "platform/rfc3339.h"

#include <gtest/gtest.h>

namespace kelo {
namespace {

using namespace std::chrono;

struct Case {
    std::int64_t nanos;  // after 2026-12-15T08:30:05Z
    const char* expect;
};

class Rfc3339 : public ::testing::TestWithParam<Case> {};

TEST_P(Rfc3339, FewestFractionDigitsThatShowEveryNonZeroDigit) {
    const sys_days day = 2026y / December / 15;
    const auto time = day + 8h + 30min + 5s + nanoseconds(GetParam().nanos);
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

TEST(Rfc3339Date, PadsEveryField) {
    const sys_days day = 2024y / January / 2;
    EXPECT_EQ(rfc3339_utc(day + 3h + 4min + 6s), "2024-01-02T03:04:06+00:00");
}

}  // namespace
}  // namespace kelo
