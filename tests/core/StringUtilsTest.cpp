/*
 * Pins down the edge cases of substring search, splitting at a separator and version comparison.
 * Positions count from 1, which leaves 0 free to mean not found. The functions are called on plain
 * values and share no state, so the checks can be reordered freely.
 */
#include "core/StringUtils.h"

#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <string>

using namespace tarvik;

namespace stringutils_test {

TEST(StringUtilsTest, Positions) {
    EXPECT_EQ(LastPos("ab", "xabyab"), 5);
    EXPECT_EQ(LastPos("ab", "xyz"), 0);
    EXPECT_EQ(LastPos("", "xabyab"), 0);
    // In xabyab the matches start at 2 and 5. A search from 3 gives 5, one from 6 sees only the
    // final b and gives 0, and a start of 0 behaves like 1.
    EXPECT_EQ(PosFrom("ab", "xabyab", 3), 5);
    EXPECT_EQ(PosFrom("ab", "xabyab", 2), 2);
    EXPECT_EQ(PosFrom("ab", "xabyab", 6), 0);
    EXPECT_EQ(PosFrom("ab", "xabyab", 0), 2);
    EXPECT_EQ(PosFrom("ab", "xabyab", 100), 0);
    EXPECT_EQ(PosFrom("", "xabyab", 1), 0);
}

TEST(StringUtilsTest, TextBeforeAndAfter) {
    EXPECT_EQ(TextBefore("key=value", "=", false), "key");
    EXPECT_EQ(TextAfter("key=value", "=", false), "value");
    EXPECT_EQ(TextBefore("key=value", ":", false), "");
    EXPECT_EQ(TextAfter("key=value", ":", false), "");
    // The last argument decides what a missing separator yields: the whole text for true, an empty
    // one for false.
    EXPECT_EQ(TextBefore("key=value", ":", true), "key=value");
    EXPECT_EQ(TextAfter("key=value", ":", true), "key=value");
    EXPECT_EQ(TextAfter("a::b::c", "::", false), "b::c");
    EXPECT_EQ(TextBefore("a::b::c", "::", false), "a");
    // Long texts come back whole on either side of the separator.
    const std::string head(30000, 'h'), tail(25000, 't');
    EXPECT_EQ(TextAfter(head + "=" + tail, "=", false), tail);
    EXPECT_EQ(TextBefore(head + "=" + tail, "=", false), head);
    EXPECT_EQ(TextAfter(head, "=", true), head);
}

TEST(StringUtilsTest, CompareVersions) {
    struct TCase {
        const char* A;
        const char* B;
        int Result;
    };
    const TCase cases[] = {
        {"3.7.10", "3.7.9", 1}, {"3.7", "3.7.0", -1}, {"1.2", "1.2", 0},  {"2", "10", -1},
        {"10.0", "9.99", 1},    {"3.7.0", "3.7", 1},  {"0.0.1", "0.1", -1},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(CompareVersions(c.A, c.B), c.Result) << c.A << " " << c.B;
        // Swapping the arguments must flip the sign, so each row covers both directions. 3.7 ranks
        // below 3.7.0 because missing parts do not count as zero.
        EXPECT_EQ(CompareVersions(c.B, c.A), -c.Result) << c.B << " " << c.A;
    }
    EXPECT_THROW(CompareVersions("3..7", "3.7"), EConvertError);
    EXPECT_THROW(CompareVersions("3.7a", "3.7"), EConvertError);
    EXPECT_THROW(CompareVersions("", "1"), EConvertError);
}

}  // namespace stringutils_test
