/*
 * Checks the conversions between numbers or dates and their text, in both directions. Most tests
 * walk a table of inputs and expected results; others compare with an independent source, the C
 * library's printf or a fixture made with sqlite3, or write a value and read it back. Dates appear
 * in three forms that the tests convert into each other: ISO text, Julian dates, whose whole
 * numbers fall on noon, and TDateTime values, whose whole numbers fall on midnight. The format
 * settings and the clock are global, so a test that replaces one puts the old one back at its end.
 */
#include "core/DataCore.h"
#include "core/USFormat.h"

#include "platform/os/Clock.h"
#include "platform/rtl/DateUtils.h"
#include "support/FixturePaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

using namespace tarvik;

namespace numberdate_test {

TEST(NumberText, IntegerWriters) {
    struct Case {
        int64_t value;
        const char* text;
    };
    const Case ints[] = {{0, "0"}, {7, "7"}, {-7, "-7"}, {2147483647, "2147483647"},
                         {-2147483647 - 1, "-2147483648"}};
    for (const auto& c : ints) {
        // Eleven characters just hold the longest 32-bit text, -2147483648. The writer returns the
        // length, and the string is built from that, so no terminator is needed.
        char buf[11];
        EXPECT_EQ(std::string(buf, size_t(WriteInt(buf, int32_t(c.value)))), c.text);
        char16_t wbuf[11];
        const int n = WriteInt(wbuf, int32_t(c.value));
        EXPECT_EQ(std::u16string(wbuf, size_t(n)).size(), std::string(c.text).size());
        EXPECT_EQ(IntToUTF8(int32_t(c.value)), c.text);
    }
    // Twenty characters are the exact length of the longest case below, INT64_MIN: a sign and 19
    // digits.
    char buf[20];
    EXPECT_EQ(std::string(buf, size_t(WriteInt64(buf, INT64_MIN))), "-9223372036854775808");
    EXPECT_EQ(Int64ToUTF8(INT64_MAX), "9223372036854775807");
    EXPECT_EQ(std::string(buf, size_t(WriteCardinal(buf, 4294967295u))), "4294967295");
    // The width counts digits only. The sign comes on top, so -7 at width 4 takes five characters.
    EXPECT_EQ(std::string(buf, size_t(WriteIntPadded(buf, -7, 4))), "-0007");
    EXPECT_EQ(std::string(buf, size_t(WriteCardinalPadded(buf, 5, 3))), "005");
    try {
        WriteCardinalPadded(buf, 123, 2);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Integer 123 too big for zero-padded (2) result");
    }
    EXPECT_THROW(WriteIntPadded(buf, -12345, 4), Exception);
}

TEST(NumberText, SignificantDigitFloatText) {
    struct Case {
        int digits;
        double value;
        const char* text;
    };
    // The number of digits also decides the notation. At 15 digits 100 stays plain and 1e15
    // becomes 1E15; on the small side 0.0001 is plain and 0.00001 is 1E-5. The choice must follow
    // the rounding: 999999999999999.9 has 15 digits before the point, but rounds up to 1E15. NaN,
    // infinity and negative zero all come out as "0".
    const Case cases[] = {
        {15, 2, "2"},
        {15, 100, "100"},
        {15, 0.5, "0.5"},
        {15, 0.0001, "0.0001"},
        {15, 0.000015, "1.5E-5"},
        {15, 1.0 / 3, "0.333333333333333"},
        {15, 1e15, "1E15"},
        {15, -2.5, "-2.5"},
        {15, 0.00001, "1E-5"},
        {15, 0.0, "0"},
        {15, -0.0, "0"},
        {15, std::nan(""), "0"},
        {15, INFINITY, "0"},
        {7, 12345.678, "12345.68"},
        {7, 123456789012345.0, "1.234568E14"},
        {15, 123456789012345678.0, "1.23456789012346E17"},
        {15, 999999999999999.9, "1E15"},
        {15, 9.5, "9.5"},
        {15, 10, "10"},
        {15, 1e-300, "1E-300"},
        {15, 4.9406564584124654e-324, "4.94065645841247E-324"},
        {15, 1.7976931348623157e308, "1.79769313486232E308"},
        {17, 0.1, "0.10000000000000001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        char buf[40];
        EXPECT_EQ(std::string(buf, size_t(FloatToChars(buf, c.digits, '.', c.value))), c.text);
    }
    EXPECT_EQ(FloatToUTF8(15, ',', 1.25), "1,25");
    // Every value written with 15 digits reads back within the 15th digit.
    for (double v = 1e-7; v < 1e17; v *= 3.7) {
        // The steps run from 1e-7 to 1e17 and so pass through both notations. Rounding to 15
        // digits shifts a value by at most 5e-15 of itself, which stays inside the tolerance of
        // 1e-14 used below.
        const std::string s = FloatToUTF8(15, '.', v);
        double back = 0;
        ASSERT_TRUE(TryParseDouble(s.data(), int32_t(s.size()), back)) << s;
        EXPECT_NEAR(back, v, v * 1e-14) << s;
    }
}

namespace {

// The significant digits (no leading or trailing zeros) and the decimal exponent of the first
// one, read from plain or E notation.
std::pair<std::string, int> SignificantDigitsOf(const std::string& text) {
    std::string digits;
    // The variable point is the number of digits before the decimal point, and stays -1 until one
    // is seen. Text without a point is then treated as if it ended with one.
    int point = -1, exponent = 0;
    size_t i = text[0] == '-' ? 1 : 0;
    for (; i < text.size() && text[i] != 'E' && text[i] != 'e'; ++i) {
        if (text[i] == '.')
            point = int(digits.size());
        else
            digits += text[i];
    }
    if (i < text.size()) exponent = std::stoi(text.substr(i + 1));
    if (point < 0) point = int(digits.size());
    size_t lead = 0;
    while (lead + 1 < digits.size() && digits[lead] == '0') ++lead;
    digits = digits.substr(lead);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    // Both notations must give the same pair. "0.00123" collects 000123 with point 1 and three
    // leading zeros, so the exponent is 0 + 1 - 3 - 1 = -3. "1.23e-03" has point 1 and no leading
    // zero, so it is -3 + 1 - 0 - 1 = -3, with the digits 123 in both cases.
    return {digits, exponent + point - int(lead) - 1};
}

}  // namespace

// Values at the edges of the shortcuts the writer takes (powers of ten, one step beside them,
// values whose rounded digits do not read back, subnormal numbers) give the correctly rounded
// digits that the C library's %e gives.
TEST(NumberText, SignificantDigitsAgreeWithCorrectRounding) {
    std::vector<double> values = {0.1, 0.3, 2.0 / 3, 123.456789, -179.999999, 1e-5, 1e15, 99999.99999999999,
                                  9.999999999999999e14, 4.9406564584124654e-324, 2.2250738585072014e-308,
                                  1.7976931348623157e308, 0.1 + 0.2, 1e22, 1e23};
    for (int e = -8; e <= 17; ++e) {
        const double p = std::pow(10.0, e);
        // The neighbour just below a power of ten is the hard one: its digits are all nines, and
        // rounding carries into a new leading digit. The double below 10 must give 10 at two
        // digits, with the exponent raised by one, and not 9.9.
        values.insert(values.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, 1e300), 5 * p, std::nextafter(5 * p, 0.0)});
    }
    for (const double v : values)
        for (const int digits : {1, 2, 7, 14, 15, 16, 17}) {
            char ours[40], theirs[64];
            const std::string text(ours, size_t(FloatToChars(ours, digits, '.', v)));
            // The precision of %e counts the digits after the point, so one less than the
            // significant digits is passed.
            std::snprintf(theirs, sizeof theirs, "%.*e", digits - 1, v);
            SCOPED_TRACE(text + " / " + theirs);
            EXPECT_EQ(SignificantDigitsOf(text), SignificantDigitsOf(theirs));
        }
}

TEST(NumberText, USFormatAndLocaleReaders) {
    EXPECT_EQ(USFloatToStr(1234.5), "1234.5");
    EXPECT_EQ(USStrToFloat(" 1.5e3 "), 1500);
    EXPECT_THROW(USStrToFloat("1,5"), EConvertError);
    EXPECT_EQ(USStrToFloatDef("x", 7), 7);
    // The settings are shared by the whole process. They are copied here and restored at the end,
    // so that later tests do not inherit the comma.
    const TFormatSettings saved = FormatSettings();
    for (char sep : {'.', ','}) {
        FormatSettings().DecimalSeparator = sep;
        double v = 0;
        EXPECT_TRUE(TryStrToFloatAny("1.5", v));
        EXPECT_EQ(v, 1.5);
        EXPECT_EQ(StrToFloatAny("-2.25"), -2.25);
        // A point is read under either setting, but a comma only when it is the current decimal
        // separator.
        EXPECT_EQ(TryStrToFloatAny("1,5", v), sep == ',');
        if (sep == ',') {
            EXPECT_EQ(v, 1.5);
        }
        EXPECT_EQ(StrToFloatAnyDef("abc", 3), 3);
    }
    FormatSettings() = saved;
}

// One row type serves the 32-bit and the floating-point table, since a double holds every 32-bit
// integer exactly. The value matters only where ok is true.
struct ParseCase {
    const char* text;
    bool ok;
    double value;
};

TEST(NumberText, ParsersTakeFullRangesAndStayInsideTheText) {
    // Blanks may lead but not trail, and a plus sign is accepted. Both ends of the range are
    // taken, while one step beyond them, such as 2147483648, is refused and does not wrap to a
    // negative number.
    const ParseCase int32Cases[] = {
        {"0", true, 0},
        {"  42", true, 42},
        {"-17", true, -17},
        {"+5", true, 5},
        {"2147483647", true, 2147483647},
        {"2147483640", true, 2147483640},
        {"-2147483648", true, -2147483648.0},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"12 ", false, 0},
        {"1.0", false, 0},
        {"-", false, 0},
        {"", false, 0},
    };
    for (const auto& c : int32Cases) {
        SCOPED_TRACE(c.text);
        int32_t v = 99;
        EXPECT_EQ(TryParseInt32(c.text, int32_t(std::strlen(c.text)), v), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, int32_t(c.value));
        }
    }
    uint32_t u;
    // The second argument is the length of the text, not a number base: ten characters here, two
    // for "-1".
    EXPECT_TRUE(TryParseCardinal("4294967295", 10, u));
    EXPECT_EQ(u, 4294967295u);
    EXPECT_FALSE(TryParseCardinal("4294967296", 10, u));
    EXPECT_FALSE(TryParseCardinal("-1", 2, u));

    struct I64Case {
        const char* text;
        bool ok;
        int64_t value;
    };
    // Unlike the 32-bit parser, this one takes trailing blanks and a fraction made of zeros, after
    // a point or a comma. So "12.000" is 12, while "12.5" is refused and not rounded.
    const I64Case int64Cases[] = {
        {"12.000", true, 12},
        {"12,00  ", true, 12},
        {"12.5", false, 0},
        {"12.000 x", false, 0},
        {" -9223372036854775808", true, INT64_MIN},
        {"9223372036854775807", true, INT64_MAX},
        {"9223372036854775808", false, 0},
        {"12a", false, 0},
        {"7 ", true, 7},
    };
    for (const auto& c : int64Cases) {
        SCOPED_TRACE(c.text);
        int64_t v = 99;
        EXPECT_EQ(TryParseInt64(c.text, int32_t(std::strlen(c.text)), v), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
        // The texts are plain ASCII, so copying them character by character gives valid UTF-16.
        // The wide overload must accept and refuse the same texts.
        const std::u16string w(c.text, c.text + std::strlen(c.text));
        EXPECT_EQ(TryParseInt64(w.data(), int32_t(w.size()), v), c.ok);
    }

    // A point and a comma both work here, whatever the format settings say. Digits may be missing
    // before the point but not after it, so ".5" is read and "5." refused. An exponent that is too
    // large fails, whereas one that is too small gives 0: "1e400" is refused and "1e-400"
    // succeeds.
    const ParseCase doubleCases[] = {
        {"1.5", true, 1.5},        {"1,5", true, 1.5},        {"-5e2", true, -500},
        {"  2.5E-3", true, 0.0025}, {"+5", true, 5},           {".5", true, 0.5},
        {"007", true, 7},          {"0", true, 0},            {"-0", true, -0.0},
        {"0.1", true, 0.1},        {"5 ", false, 0},          {"5.", false, 0},
        {"-", false, 0},           {"", false, 0},            {"e5", false, 0},
        {"1e", false, 0},          {"1e+", false, 0},         {"1x", false, 0},
        {"1.2.3", false, 0},       {"1e400", false, 0},       {"1e-400", true, 0},
        {"3.14159265358979323846264338327950288", true, 3.141592653589793},
        {"123456789012345678901234567890", true, 1.2345678901234568e29},
    };
    for (const auto& c : doubleCases) {
        SCOPED_TRACE(c.text);
        double v = 99;
        EXPECT_EQ(TryParseDouble(c.text, int32_t(std::strlen(c.text)), v), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
        const std::u16string w(c.text, c.text + std::strlen(c.text));
        EXPECT_EQ(TryParseDouble(w.data(), int32_t(w.size()), v), c.ok);
    }
    // A NUL ends the number; the length bounds every read (no terminator needed).
    double v;
    // The length of 8 covers the NUL and the four letters behind it, so it is the NUL that ends
    // the number and not the length.
    EXPECT_TRUE(TryParseDouble("2.5\0junk", 8, v));
    EXPECT_EQ(v, 2.5);
    const char noTerminator[2] = {'0', '5'};
    // Only the first character belongs to the text. A read past the length would see the 5 and
    // return 5 instead of 0.
    EXPECT_TRUE(TryParseDouble(noTerminator, 1, v));
    EXPECT_EQ(v, 0);
}

TEST(JulianDates, KnownDaysAndInverse) {
    struct Case {
        int y, m, d;
        int32_t jd;
    };
    // The whole number stands for noon of the day. Dates before October 1582 are counted in the
    // Gregorian calendar extended backwards, which puts day one of year 1 at 1721426.
    const Case cases[] = {{2000, 1, 1, 2451545}, {1970, 1, 1, 2440588}, {1582, 10, 15, 2299161},
                          {1, 1, 1, 1721426},    {9999, 12, 31, 5373484}};
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeJulianDay(c.y, c.m, c.d), c.jd);
        int y, m, d;
        DecodeJulianDay(c.jd, y, m, d);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(m, c.m);
        EXPECT_EQ(d, c.d);
    }
    int y, m, d;
    // Exactly 0 means no date and decodes to zeros, although as a Julian date it would be noon on
    // a real day. Half a day later, at 0.5, the normal calculation applies and yields 25 November
    // of year -4713.
    DecodeJulianDay(0, y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 0);
    DecodeJulianDay(0.5, y, m, d);
    EXPECT_EQ(y, -4713);
    EXPECT_EQ(m, 11);
    EXPECT_EQ(d, 25);
}

// The whole calendar range against sqlite3's julianday() and date(), from the fixture.
TEST(JulianDates, AgreeWithSqliteOverYears1To9999) {
    std::ifstream in(FixturePath("core/julian-sqlite.txt"));
    ASSERT_TRUE(in) << "fixture missing";
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        // A line has the form text|Julian date|date, so the number lies between the first and the
        // last bar.
        const auto p1 = line.find('|'), p2 = line.rfind('|');
        const std::string text = line.substr(0, p1);
        const double jd = std::stod(line.substr(p1 + 1, p2 - p1 - 1));
        const std::string date = line.substr(p2 + 1);
        SCOPED_TRACE(text);
        int y, mo, d, h, mi, s, ms;
        ASSERT_TRUE(ParseISODateTime(text, y, mo, d, h, mi, s, ms));
        // After the day, the encoder takes the time from the smallest unit up: milliseconds,
        // seconds, minutes, hours. The parser above returns it from the hour down. All of them are
        // integers, so the compiler does not notice a mix-up.
        const double mine = EncodeJulianDate(y, mo, d, ms, s, mi, h);
        // A tolerance of 2e-8 days is about 1.7 milliseconds.
        EXPECT_NEAR(mine, jd, 2e-8);
        EXPECT_NEAR(ISOTextToJulianDate(text), jd, 2e-8);
        EXPECT_EQ(JulianDateToISODate(jd), date);
        // Our own round trip keeps the millisecond exactly.
        EXPECT_EQ(JulianDateToUTF8DateTime(mine), text.substr(0, 19) + [&] {
            // The writer drops trailing zeros of the fraction, so the expected text must do the
            // same: ".050" becomes ".05", and ".000" shrinks to a lone point, which is removed as
            // well.
            std::string f = text.substr(19);
            while (!f.empty() && (f.back() == '0')) f.pop_back();
            if (f == ".") f.clear();
            return f;
        }());
        ++count;
    }
    // Guards against an empty or truncated fixture, with which the loop would check little or
    // nothing and still pass.
    EXPECT_GT(count, 1000);
}

TEST(DateText, WritersAndRoundTrips) {
    EXPECT_EQ(JulianDateToISOText(2451545.0), "2000-01-01 12:00:00");
    // Midnight is where the two writers differ: this one leaves the time out, while
    // JulianDateToUTF8DateTime writes 00:00:00.
    EXPECT_EQ(JulianDateToISOText(2451544.5), "2000-01-01");
    // A day has 86400000 milliseconds. Fifty of them must appear as .05, since .5 would be read
    // back as 500.
    const double fiftyMs = 2451545.0 + 50.0 / 86400000.0;
    EXPECT_EQ(JulianDateToISOText(fiftyMs), "2000-01-01 12:00:00.05");
    EXPECT_EQ(JulianDateToUTF8DateTime(2451545.0), "2000-01-01 12:00:00");
    EXPECT_EQ(JulianDateToUTF8DateTime(2451544.5), "2000-01-01 00:00:00");
    EXPECT_EQ(JulianDateToUTF8DateTime(fiftyMs), "2000-01-01 12:00:00.05");
    EXPECT_EQ(JulianDateToUTF8Date(2451545.0), "2000-01-01");
    // The year is padded to four digits with the sign in front of them, and a longer year is
    // written in full.
    EXPECT_EQ(FormatISODate(-44, 3, 15), "-0044-03-15");
    EXPECT_EQ(FormatISODate(12345, 1, 2), "12345-01-02");
    // The time is passed as milliseconds, seconds, minutes, hours, so 500, 5, 4, 3 reads
    // 03:04:05.5.
    EXPECT_EQ(FormatISODateTime(2020, 2, 29, 500, 5, 4, 3), "2020-02-29 03:04:05.5");
    EXPECT_EQ(DateToISOText(EncodeDate(2021, 7, 9)), "2021-07-09");

    // Milliseconds survive the text round trip in both writers.
    for (int ms : {1, 5, 50, 500, 999, 120}) {
        // 5, 50 and 500 differ only in the zeros around the digit, so a writer or parser that
        // loses a leading zero confuses them.
        SCOPED_TRACE(ms);
        const double jd = EncodeJulianDate(2010, 6, 15, ms, 30, 45, 13);
        for (const std::string& text : {JulianDateToISOText(jd), JulianDateToUTF8DateTime(jd)}) {
            int y, mo, d, h, mi, s, back;
            ASSERT_TRUE(ParseISODateTime(text, y, mo, d, h, mi, s, back));
            EXPECT_EQ(back, ms) << text;
        }
    }
    // A time just below midnight that rounds up belongs to the next day.
    EXPECT_EQ(JulianDateToUTF8DateTime(2451545.0 + 0.4999999999), "2000-01-02 00:00:00");
    EXPECT_EQ(JulianDateToDateTime(2451545.0 + 0.4999999999), EncodeDate(2000, 1, 2));
}

TEST(DateText, Parser) {
    struct Case {
        const char* text;
        double jd;  // 0: refused
    };
    // An hour out of range drops the time and keeps the date, but a minute out of range refuses
    // the whole text. Digits after the third decimal are cut off, so ",123456" counts as 123
    // milliseconds.
    const Case cases[] = {
        {"2000-01-01", 2451544.5},
        {"2000-01-01 12", 2451545.0},  // hours alone keep the date
        {"2000-01-01 12:30", 2451545.0 + 30.0 / 1440},
        {"2000/1/1 6:30:00", 2451544.5 + 6.5 / 24},
        {"2000-01-01 12:00:00.5", 2451545.0 + 500.0 / 86400000},
        {"2000-01-01 12:00:00.05", 2451545.0 + 50.0 / 86400000},
        {"2000-01-01 12:00:00,123456", 2451545.0 + 123.0 / 86400000},
        {"2000-01-01 25:00:00", 2451544.5},  // no valid hour: the date alone
        {"2000-13-01", 0},
        {"2001-02-29", 0},
        {"2000-02-31", 0},
        {"2000-01-01 12:61:00", 0},
        {"10000-01-01", 0},
        {"", 0},
        {"abc", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // One millisecond is about 1.2e-8 days, so this tolerance still tells neighbouring
        // milliseconds apart.
        EXPECT_NEAR(ISOTextToJulianDate(c.text), c.jd, 1e-9);
    }
    EXPECT_THROW(ISOTextToDateTime("2000-02-31"), EConvertError);
    EXPECT_EQ(ISOTextToDateTime("2000-01-02 06:00:00"), EncodeDate(2000, 1, 2) + 0.25);
    // Starts at 1 to show that success on the empty text really stores 0. Here empty text is a
    // valid "no date", while a text that cannot be read returns false.
    TDateTime dt = 1;
    EXPECT_TRUE(TryISOTextToDateTime("", dt));
    EXPECT_EQ(dt, 0);
    EXPECT_FALSE(TryISOTextToDateTime("2000-02-31", dt));
    EXPECT_FALSE(TryISOTextToDateTime("nonsense", dt));
    EXPECT_TRUE(TryISOTextToDateTime("1999-12-31 23:59:59.999", dt));
    int y, m, d, h, n, s, z;
    DecodeDateTime(dt, y, m, d, h, n, s, z);
    EXPECT_EQ(z, 999);
}

TEST(DateText, DateTimeConversionsAndNow) {
    const TDateTime dt = EncodeDateTime(2000, 1, 1, 12, 0, 0, 0);
    EXPECT_DOUBLE_EQ(DateTimeToJulianDate(dt), 2451545.0);
    EXPECT_NEAR(JulianDateToDateTime(2451545.0), dt, 1e-9);
    // Zero stands for no date in both forms, so the usual offset of 2415018.5 days between them is
    // not applied to it.
    EXPECT_EQ(JulianDateToDateTime(0), 0);
    // Lies before day zero, 1899-12-30, so the date value is negative. The time of day must
    // survive that in both directions.
    const TDateTime early = EncodeDateTime(1850, 6, 1, 6, 0, 0, 0);
    EXPECT_NEAR(JulianDateToDateTime(DateTimeToJulianDate(early)), early, 1e-9);
    EXPECT_EQ(DateToISOText(early), "1850-06-01");

    TFakeClock clock;
    TClock* previous = SetClock(&clock);
    struct Case {
        int h, n, s, ms;
        const char* rounded;
    };
    // Without milliseconds the time is rounded to the nearest second, halves upwards: 10:59:59.600
    // becomes 11:00:00. The last second of the day is the exception. 23:59:59.700 stays at
    // 23:59:59, so that rounding never moves the current time to the next date.
    const Case cases[] = {{10, 59, 59, 600, "11:00:00"},
                          {23, 59, 59, 700, "23:59:59"},
                          {8, 0, 0, 499, "08:00:00"},
                          {8, 0, 0, 500, "08:00:01"}};
    for (const auto& c : cases) {
        clock.SetNow(EncodeDateTime(2024, 5, 6, c.h, c.n, c.s, c.ms));
        EXPECT_EQ(JulianDateToUTF8DateTime(NowJulianDate(false)), std::string("2024-05-06 ") + c.rounded);
        int y, m, d, h, n, s, z;
        DecodeJulianDate(NowJulianDate(true), y, m, d, h, n, s, z);
        EXPECT_EQ(z, c.ms);
    }
    // The fake clock is local to this test, so the global pointer has to be put back before it
    // goes out of scope.
    SetClock(previous);
}

TEST(DateText, CalendarHelpers) {
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_TRUE(IsLeapYear(2024));
    EXPECT_EQ(DaysInAMonth(2023, 2), 28);
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
    EXPECT_EQ(EncodeDate(2000, 1, 1), 36526);
    EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
    int y, m, d, h, n, s, z;
    DecodeDateTime(EncodeDateTime(1955, 11, 5, 6, 15, 30, 250), y, m, d, h, n, s, z);
    // The extra parentheses keep the commas inside the braces from being taken as separators of
    // macro arguments.
    EXPECT_EQ((std::vector<int>{y, m, d, h, n, s, z}), (std::vector<int>{1955, 11, 5, 6, 15, 30, 250}));
    DecodeDate(EncodeDate(1, 1, 1), y, m, d);
    // Packs the date into one number, yyyymmdd without leading zeros, so 1 January of year 1 is
    // 10101.
    EXPECT_EQ(y * 10000 + m * 100 + d, 10101);
    DecodeDate(EncodeDate(9999, 12, 31), y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 99991231);
    TFormatSettings fs;
    fs.ShortDateFormat = "dd/mm/yyyy";
    fs.DateSeparator = '.';
    fs.LongTimeFormat = "hh:nn:ss";
    // The format "c" combines the short date and the long time. The slash in the date format is a
    // placeholder for DateSeparator, hence the points in the result, and at midnight the time is
    // left out.
    EXPECT_EQ(FormatDateTime("c", EncodeDateTime(2001, 2, 3, 4, 5, 6, 0), fs), "03.02.2001 04:05:06");
    EXPECT_EQ(FormatDateTime("c", EncodeDate(2001, 2, 3), fs), "03.02.2001");
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd\"T\"hh:nn:ss.zzz", EncodeDateTime(2001, 2, 3, 4, 5, 6, 7), fs),
              "2001-02-03T04:05:06.007");
    EXPECT_EQ(DateTimeToDisplayText(0), "");
}

}  // namespace numberdate_test

namespace numberdate_test {

// A date value beyond every calendar date, or NaN, is never converted out of the integer
// range: decoding gives no date (zeros, as for a day outside the calendar), the day of the
// week is refused.
TEST(DateText, ValuesBeyondTheCalendar) {
    // 2e9 still fits a 32-bit integer but lies beyond the calendar, so a check of the integer
    // range alone would not catch it.
    for (const double value : {std::nan(""), 1e300, -2.6e304, 2e9}) {
        // Starts at 1 so that a decoder that returns without writing its results is noticed.
        int y = 1, m = 1, d = 1;
        DecodeDate(value, y, m, d);
        EXPECT_EQ(y + m + d, 0) << value;
        EXPECT_THROW(DayOfWeek(value), EConvertError) << value;
    }
    int y, m, d;
    DecodeDate(EncodeDate(100, 1, 1), y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 1000101);
}

}  // namespace numberdate_test
