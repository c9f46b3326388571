/*
 * Pins the text forms of angles in degrees, in both directions. One table drives the formatters
 * and another the three lenient parsers; each row is run by a loop and names itself when it fails.
 * The strict reader has a table that holds either an angle or the exact words of a refusal, so
 * changing an error message breaks these tests as surely as changing the arithmetic. In the text a
 * sign and a hemisphere letter both count, and together they cancel.
 */
#include "crs/DMS.h"

#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace tarvik {
namespace {

// The UTF-8 bytes of the degree sign. It is joined with + rather than written inside the literals
// because a hex escape swallows the hex digits after it: in "\xB030" the 30 would become part of
// the escape.
const std::string Deg = "\xC2\xB0";

// The call is wrapped in a lambda so that functions of different names and argument types fit one
// table; it runs in the loop, not when the table is built.
struct FormatCase {
    const char* what;
    std::function<std::string()> run;
    std::string expected;
};

TEST(DMSText, Formatting) {
    // The first argument is the number of decimals kept in the last unit, with trailing zeros
    // dropped. Rounding must carry upwards: 12.99999999 is 12 degrees 59 minutes 59.999964
    // seconds, which at two decimals is 60.00 and so becomes 13 degrees 0 minutes 0 seconds. An
    // angle of zero gets no hemisphere letter.
    const FormatCase cases[] = {
        {"FormatDecimals trims zeros", [] { return FormatDecimals(4, 2.5); }, "2.5"},
        {"FormatDecimals rounds", [] { return FormatDecimals(2, 1.23456); }, "1.23"},
        {"FormatDecimals whole", [] { return FormatDecimals(0, 2.6); }, "3"},
        {"FormatDecimals one integer digit", [] { return FormatDecimals(3, 0.25); }, "0.25"},
        {"FormatDecimals negative zero", [] { return FormatDecimals(2, -0.0001); }, "0"},
        {"FormatDMS", [] { return FormatDMS(2, 12.5); }, "12" + Deg + "30'0\""},
        {"FormatDMS quarter", [] { return FormatDMS(0, 0.25); }, "0" + Deg + "15'0\""},
        {"FormatDMS seconds", [] { return FormatDMS(1, 12.504166666); }, "12" + Deg + "30'15\""},
        {"FormatDMS carries 60 seconds", [] { return FormatDMS(2, 12.99999999); },
         "13" + Deg + "0'0\""},
        {"FormatDM", [] { return FormatDM(3, 151.25); }, "151" + Deg + "15'"},
        {"FormatDM carries 60 minutes", [] { return FormatDM(2, 4.9999999); }, "5" + Deg + "0'"},
        {"LatToDMSStr south", [] { return LatToDMSStr(2, -33.5); }, "33" + Deg + "30'0\"S"},
        {"LatToDMSStr north", [] { return LatToDMSStr(0, 10.75); }, "10" + Deg + "45'0\"N"},
        {"LonToDMSStr west", [] { return LonToDMSStr(0, -0.5); }, "0" + Deg + "30'0\"W"},
        {"LatToDMSStr zero", [] { return LatToDMSStr(0, 0); }, "0" + Deg + "0'0\""},
        {"LonToDMStr", [] { return LonToDMStr(3, 151.25); }, "151" + Deg + "15'E"},
        {"LatToDMStr", [] { return LatToDMStr(5, -33.25); }, "33" + Deg + "15'S"},
        {"LatToDegStr zero", [] { return LatToDegStr(4, 0); }, "0"},
        {"LatToDegStr south", [] { return LatToDegStr(4, -12.34567); }, "12.3457" + Deg + "S"},
        {"LonToDegStr east", [] { return LonToDegStr(2, 4.25); }, "4.25" + Deg + "E"},
        {"LonToDegStr west", [] { return LonToDegStr(2, -4.25); }, "4.25" + Deg + "W"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.run(), c.expected) << c.what;
}

struct ParseCase {
    double (*parse)(std::string_view);
    std::string text;
    double expected;
};

TEST(DMSText, Parsing) {
    // A minus sign and S or W each turn the angle round, so "-33 30 0 S" is +33.5. The sign must
    // be taken from the text and not from the degrees value, since -0 compares equal to 0: "-0 07
    // 39" is -(7/60 + 39/3600) = -0.1275. Text without digits gives 0 and does not raise.
    const ParseCase cases[] = {
        {StrToDMS, "33 30 0 S", -33.5},
        // A hemisphere letter before the numbers counts as well.
        {StrToDMS, "S 33 30 0", -33.5},
        {StrToDMS, "W 12 15", -12.25},
        {StrToDMS, "N 33 30 0", 33.5},
        {StrToDMS, "East 12 30", 12.5},
        {StrToDMS, "-33 30 0 S", 33.5},
        {StrToDMS, "12" + Deg + "30'15\"", 12.504166666666666},
        {StrToDMS, "no digits", 0},
        {StrToDM, "-33 30", -33.5},
        {StrToDM, "33 30.5W", -33.508333333333333},
        // A degrees value of -0 keeps its sign: London is west of Greenwich.
        {StrToDM, "-0 30", -0.5},
        {StrToDM, "-0.0 30", -0.5},
        {StrToDM, "0 30 W", -0.5},
        {StrToDMS, "-0 07 39", -0.1275},
        {StrToDMS, "-0.0 30 0", -0.5},
        {StrToDMS, "-0 30 0 S", 0.5},
        {StrToDegrees, "-0:30:00", -0.5},
        {StrToDegrees, "-0" + Deg + "30'", -0.5},
        {StrToDM, "S 33 30", -33.5},
        {StrToDegrees, "12:30:15", 12.504166666666666},
        {StrToDegrees, "12" + Deg + "30'15\"", 12.504166666666666},
        {StrToDegrees, "12" + Deg + "30.5'", 12.508333333333333},
        {StrToDegrees, "12:30.5", 12.508333333333333},
        {StrToDegrees, "12.5", 12.5},
        {StrToDegrees, "12" + Deg + "30'15", 12.5},
        {StrToDegrees, "45" + Deg, 45},
        {StrToDegrees, "", 0},
    };
    for (const auto& c : cases) EXPECT_NEAR(c.parse(c.text), c.expected, 1e-12) << c.text;
}

// What a file writes as degrees, minutes and seconds is read as StrToDMS reads it, or refused
// saying what is wrong where StrToDMS would read another angle.
TEST(DMSText, StrictReading) {
    // An empty refusal means the text must be read as value; otherwise value is not looked at and
    // the error message must equal refusal.
    struct Case {
        std::string text;
        char decimal;
        double value;        // when read
        std::string refusal;  // else
    };
    const std::string prime = "\xE2\x80\xB2", seconds = "\xE2\x80\xB3";
    // The decimal separator is the caller's choice, and the other one is refused: "12 30 15,5" is
    // 12 + 30/60 + 15.5/3600 = 12.504305... with a comma but an error with a point. Whole words
    // are refused too, though StrToDMS takes "East 12 30".
    const Case cases[] = {
        {"33 30 0 S", '.', -33.5, ""},
        {"-33 30 0 S", '.', 33.5, ""},
        {"S 33 30 0", '.', -33.5, ""},
        {"-0 07 39", '.', -0.1275, ""},
        {"+12 30", '.', 12.5, ""},
        {"12" + Deg + "30'15\"E", '.', 12.504166666666666, ""},
        {"12" + Deg + "30" + prime + "15" + seconds + " N", '.', 12.504166666666666, ""},
        {"12:30:15.5", '.', 12.504305555555556, ""},
        {"12 30 15,5", ',', 12.504305555555556, ""},
        {"w 0 30", '.', -0.5, ""},
        {"45", '.', 45, ""},
        {"24 75 30", '.', 0, "the minutes 75 are 60 or more"},
        {"24 30 60", '.', 0, "the seconds 60 are 60 or more"},
        {"24 -45 30", '.', 0, "the minutes -45 are negative"},
        {"24 45 -30", '.', 0, "the seconds -30 are negative"},
        {"2O 45 30", '.', 0, "the letter O is no hemisphere letter (N, S, E or W)"},
        {"East 12 30", '.', 0, "the letter a is no hemisphere letter (N, S, E or W)"},
        {"33 S 30 0", '.', 0, "the hemisphere letter S stands between the numbers"},
        {"N 33 30 S", '.', 0, "it has two hemisphere letters, N and S"},
        {"12 30 15 7", '.', 0, "it has more than three numbers"},
        {"12 30 15,5", '.', 0, "the character , is no part of degrees, minutes and seconds"},
        {"12 30 15.5", ',', 0, "the character . is no part of degrees, minutes and seconds"},
        {"12.5.1 30", '.', 0, "the number 12.5.1 has more than one decimal separator"},
        {"- 33 30", '.', 0, "the sign - does not stand right before the degrees"},
        {"33 30 0 -", '.', 0, "the sign - stands after the seconds"},
        {"12;30", '.', 0, "the character ; is no part of degrees, minutes and seconds"},
        {"12" + Deg + "30\xC2\xBA", '.', 0, "the character \xC2\xBA is no part of degrees, minutes and seconds"},
        {"N", '.', 0, "it has no degrees"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            // Both outcomes are checked without a FAIL: a text read against expectation trips on
            // the non-empty refusal, and one refused against expectation trips on the message in
            // the handler.
            const double v = ReadDMSText(c.text, c.decimal);
            EXPECT_EQ(c.refusal, "") << "read as " << v;
            EXPECT_NEAR(v, c.value, 1e-12);
            // EXPECT_NEAR takes -0 and 0 as equal; only the sign bit tells them apart.
            EXPECT_EQ(std::signbit(v), std::signbit(c.value));
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), c.refusal);
        }
    }
    // The range is half open: 0 passes, 60 does not. The answer is the tail of a sentence, as in
    // "the minutes 75 are 60 or more", and is empty when nothing is wrong.
    EXPECT_EQ(MinutesFault(59.999), "");
    EXPECT_EQ(MinutesFault(0), "");
    EXPECT_EQ(MinutesFault(60), "are 60 or more");
    EXPECT_EQ(MinutesFault(-0.5), "are negative");
}

TEST(DMSText, RejectedNumberRun) {
    // A hyphen or comma inside a run of digits raises; it neither separates two numbers nor acts
    // as a decimal separator here.
    EXPECT_THROW(StrToDMS("12-30"), EConvertError);
    EXPECT_THROW(StrToDM("12,5"), EConvertError);
}

}  // namespace
}  // namespace tarvik
