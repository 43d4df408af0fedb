#include "ai/white_space.h"

#include <gtest/gtest.h>

namespace kelo::ai {
namespace {

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
    // U+3000 ideographic space, U+00A0 no-break space, U+2028 line separator, tab, CR LF.
    EXPECT_EQ(trim_white_space("\xE3\x80\x80\xC2\xA0 sk a\xE2\x80\xA8"
                               "b \t\r\n\xE2\x80\xA8"),
              "sk a\xE2\x80\xA8"
              "b");
    EXPECT_EQ(trim_white_space(" \xE3\x80\x80 "), "");
    // Neither U+200B (zero width space) nor U+FEFF are White_Space.
    EXPECT_EQ(trim_white_space("\xE2\x80\x8Bx\xEF\xBB\xBF"), "\xE2\x80\x8Bx\xEF\xBB\xBF");
    // A character whose last byte looks like nothing special stays whole.
    EXPECT_EQ(trim_white_space("\xE4\xBD\xA0 "), "\xE4\xBD\xA0");
}

}  // namespace
}  // namespace kelo::ai
