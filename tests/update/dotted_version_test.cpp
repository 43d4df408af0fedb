#include "update/dotted_version.h"

#include <gtest/gtest.h>

namespace kelo {
namespace {

TEST(DottedVersion, ComparesNumberByNumber) {
    struct Row {
        const char* a;
        const char* b;
        int expect;  // sign of a <=> b
    };
    for (const auto& row : std::vector<Row>{
             {"1.5.0", "1.4.0", 1},
             {"1.4.0", "1.4.0", 0},
             {"1.10.0", "1.9.9", 1},  // numbers, not text
             {"1.4", "1.4.0", 0},     // a missing number is 0
             {"1.4.0.1", "1.4", 1},
             {"2", "1.99.99", 1},
             {"0.9", "1.0", -1},
             {"1.04.0", "1.4.0", 0},
         }) {
        const auto a = parse_dotted_version(row.a);
        const auto b = parse_dotted_version(row.b);
        ASSERT_TRUE(a && b) << row.a << " " << row.b;
        const auto order = *a <=> *b;
        const int sign = order < 0 ? -1 : order > 0 ? 1 : 0;
        EXPECT_EQ(sign, row.expect) << row.a << " vs " << row.b;
    }
}

TEST(DottedVersion, RejectsAnythingButDottedNumbers) {
    for (const char* text : {"", "1.", ".1", "1..2", "v1.5.0", "1.5.0-beta", "1.5 ", "-1.0", "+1",
                             "1.x", "99999999999999999999"}) {
        EXPECT_FALSE(parse_dotted_version(text)) << '"' << text << '"';
    }
}

}  // namespace
}  // namespace kelo
