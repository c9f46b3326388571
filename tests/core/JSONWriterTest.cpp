/*
 * Checks the exact text a TJSON writer builds from a sequence of Begin, End and Write calls. The
 * writer keeps track of the open levels and takes its commas from them, so the order of the calls
 * decides the separators, and names belong inside an open level. Values come as plain C++ types,
 * as TFieldValue, whose StorageType picks the written form, or as ready JSON from a string or
 * another writer. The last test compares the digits of many random numbers with those of printf.
 */
#include "core/JSON.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <limits>
#include <string>

using namespace tarvik;

namespace {

// The tests pass literals, whose bytes last for the whole run, so it makes no difference here
// whether the field value copies them or points to them.
TFieldValue Text(std::string_view s) {
    TFieldValue v;
    v.SetUTF8(s);
    return v;
}

}  // namespace

TEST(JSONWriter, StructureCommasAndNesting) {
    TJSON j;
    j.BeginObject();
    j.EndObject();
    EXPECT_EQ(j.Text(), "{}");

    // Init drops what was written before, so each expected text holds only the calls that follow
    // it.
    j.Init(0);
    j.BeginArray();
    j.WriteInteger(1);
    j.WriteInteger(2);
    j.EndArray();
    EXPECT_EQ(j.Text(), "[1,2]");

    j.Init(0);
    j.BeginObject();
    j.WriteMember("a", 1);
    // The comma goes before the name, and the value after a name gets none. The array then counts
    // its own items: true comes first without a comma, null second with one.
    j.WriteName("b");
    j.BeginArray();
    j.WriteTrue();
    j.WriteNull();
    j.EndArray();
    j.EndObject();
    EXPECT_EQ(j.Text(), R"({"a":1,"b":[true,null]})");

    // Values at the outermost level follow each other with no separator.
    j.Init(0);
    j.WriteInteger(1);
    j.WriteInteger(2);
    EXPECT_EQ(j.Text(), "12");
}

TEST(JSONWriter, HumanReadableBreaksBeforeEveryObject) {
    TJSON j(JSONOptionBit(joHumanReadable));
    j.BeginArray();
    j.BeginObject();
    j.WriteMember("a", 1);
    j.EndObject();
    j.BeginObject();
    j.WriteMember("b", 2);
    j.EndObject();
    j.EndArray();
    // The break is CR LF and goes after the separating comma, right before the opening brace.
    // Members and the closing bracket get none.
    EXPECT_EQ(j.Text(), "[\r\n{\"a\":1},\r\n{\"b\":2}]");
}

TEST(JSONWriter, UnquotedNamesOnlyWhenSafe) {
    TJSON j(JSONOptionBit(joUnquotedNames));
    j.BeginObject();
    j.WriteMember("a", 1);
    // The space in this name and the quote in the next make them unfit to stand bare, so both keep
    // their quotes and the second is escaped as well.
    j.WriteMember("a b", 2);
    j.WriteMember("q\"", 3);
    j.EndObject();
    EXPECT_EQ(j.Text(), R"({a:1,"a b":2,"q\"":3})");
}

TEST(JSONWriter, EscapesEveryControlByte) {
    std::string all;
    for (int c = 0; c < 32; ++c) all.push_back(char(c));
    // The quote and the backslash must be escaped. The slash, the byte 0x7f and the two UTF-8
    // bytes of a non-ASCII letter must pass unchanged.
    all += "\"\\/\x7f\xc3\xa9";
    TJSON j;
    j.WriteString(all);
    const std::string expected =
        "\"\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r\\u000e\\u000f"
        "\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018\\u0019\\u001a\\u001b\\u001c"
        "\\u001d\\u001e\\u001f\\\"\\\\/\x7f\xc3\xa9\"";
    EXPECT_EQ(j.Text(), expected);
    // Where char is signed, the bytes 0xc3 and 0xa9 would be negative and fail the comparison
    // without the cast.
    for (char c : j.Text()) EXPECT_GE(static_cast<unsigned char>(c), 32u);
}

TEST(JSONWriter, ValuesByStorageType) {
    TJSON j;
    j.BeginArray();
    TFieldValue v;
    j.WriteValue(v);  // stUnknown: nothing, not even a comma
    v.SetNull();
    j.WriteValue(v);
    // The smallest 64-bit integer is reached by subtraction because 9223372036854775808 without
    // its sign doesn't fit a signed 64-bit literal.
    v.SetInt64(-9223372036854775807LL - 1);
    j.WriteValue(v);
    v.SetDouble(1.0 / 3);
    j.WriteValue(v);
    j.WriteValue(Text("tab\there"));
    const unsigned char bin[] = {0, 1, 2, 250, 251};
    // Bytes are written as Base64: 0, 1, 2 become AAEC, and the remaining 250, 251 become +vs with
    // one = to fill the group of four.
    v.SetBytes(bin, 5, true, false);
    j.WriteValue(v);
    v.Clear();
    // A stub has a length but no content, so the text gives only the count taken from Length.
    v.StorageType = stBLOBStub;
    v.Length = 1024;
    j.WriteValue(v);
    j.EndArray();
    EXPECT_EQ(j.Text(), R"J([null,-9223372036854775808,0.333333333333333,"tab\there","AAEC+vs=","Binary data (1024 bytes)"])J");
}

TEST(JSONWriter, FloatTexts) {
    // digits counts significant digits, not decimals: 12345.678 with 7 becomes 12345.68, and
    // 123456789012345678 with 15 is rounded to 1.23456789012346E17. A negative zero loses its
    // sign.
    struct Case {
        double v;
        int digits;
        const char* text;
    } cases[] = {
        {2.0, 15, "2"},
        {0.00001, 15, "1E-5"},
        {123456789012345678.0, 15, "1.23456789012346E17"},
        {12345.678, 7, "12345.68"},
        {0.0, 15, "0"},
        {-0.0, 15, "0"},
        // Not numbers: null, never a made-up 0.
        {std::numeric_limits<double>::quiet_NaN(), 15, "null"},
        {std::numeric_limits<double>::infinity(), 15, "null"},
        {-std::numeric_limits<double>::infinity(), 15, "null"},
    };
    for (const Case& c : cases) {
        TJSON j;
        j.WriteFloat(c.v, c.digits);
        EXPECT_EQ(j.Text(), c.text) << c.v;
    }
}

TEST(JSONWriter, NamesFromFieldValues) {
    TFieldValue name;
    // A floating-point name is cut to seven significant digits, while the 1/3 written as a value
    // above keeps fifteen.
    name.SetDouble(3.14159265);
    TFieldValue value;
    value.SetInt64(1);
    TJSON j;
    j.BeginObject();
    j.WriteMember(name, value);
    name.SetInt64(7);
    j.WriteNullMember(name);
    j.EndObject();
    EXPECT_EQ(j.Text(), R"({"3.141593":1,"7":null})");

    TJSON bare(JSONOptionBit(joUnquotedNames));
    bare.BeginObject();
    bare.WriteMember(name, value);
    bare.EndObject();
    EXPECT_EQ(bare.Text(), "{7:1}");

    TFieldValue bad;
    bad.SetNull();
    TJSON k;
    k.BeginObject();
    // Null can't serve as a member's name, so it raises.
    EXPECT_THROW(k.WriteName(bad), Exception);
}

TEST(JSONWriter, UnknownValueAfterNameAndRawPieces) {
    TJSON j;
    j.BeginObject();
    // The name is written whatever the value is, and an unknown value then adds nothing after the
    // colon. WriteMemberJSON below differs: an empty writer drops the name too.
    j.WriteMember("a", TFieldValue());
    j.EndObject();
    EXPECT_EQ(j.Text(), R"({"a":})");

    TJSON inner;
    TJSON outer;
    outer.BeginArray();
    // Empty pieces, from a string or a writer, leave no comma behind, so the object that follows
    // is still the first item.
    outer.WriteRawJSON("");
    outer.WriteJSON(inner);
    outer.WriteRawJSON("{\"x\":1}");
    inner.WriteInteger(5);
    // The other writer's text is taken at the time of the call: the same inner gave nothing above
    // and gives 5 now.
    outer.WriteJSON(inner);
    outer.EndArray();
    EXPECT_EQ(outer.Text(), R"([{"x":1},5])");

    TJSON m;
    m.BeginObject();
    TJSON empty;
    m.WriteMemberJSON(Text("skip"), empty);
    m.WriteMemberJSON(Text("n"), inner);
    m.EndObject();
    EXPECT_EQ(m.Text(), R"({"n":5})");
}

TEST(JSONWriter, NameWithoutOpenLevelRaises) {
    TJSON j;
    try {
        j.WriteName("a");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Array index [-1] out of bounds");
    }
    // The name is already in the text when the missing level raises, so a caller that catches the
    // exception finds it there.
    EXPECT_EQ(j.Text(), "\"a\":");
}

TEST(JSONWriter, GrowsPastInlineBufferAndLevels) {
    TJSON j;
    for (int i = 0; i < 40; ++i) j.BeginArray();
    const std::string big(10000, 'x');
    j.WriteString(big);
    for (int i = 0; i < 40; ++i) j.EndArray();
    const std::string t = j.Text();
    // 40 opening and 40 closing brackets, 10000 letters and the two quotes make 10082 bytes.
    EXPECT_EQ(t.size(), 80u + big.size() + 2);
    EXPECT_EQ(t.substr(0, 41), std::string(40, '[') + "\"");
    EXPECT_EQ(j.LevelCount(), 0);
    j.Clear();
    EXPECT_EQ(j.Text(), "");
}

// Float texts carry correctly rounded digits (printf's), whatever the magnitude.
TEST(JSONWriter, FloatDigitsAreCorrectlyRounded) {
    // The fixed seed repeats the same engine output on every run, so a failing number can be found
    // again.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    std::uniform_int_distribution<int> exponent(-30, 30);
    for (int i = 0; i < 50000; ++i) {
        double v = mantissa(rng) * std::pow(10.0, exponent(rng));
        if (i % 3 == 0) v = std::round(v * 1000) / 1000;  // short decimals, where rounding ties live
        if (i % 2) v = -v;
        for (int digits : {15, 7}) {
            TJSON j;
            j.WriteFloat(v, digits);
            const std::string text = j.Text();
            char exact[64];
            // The e format prints one digit before the point, hence digits - 1 after it for the
            // same number of significant digits.
            std::snprintf(exact, sizeof exact, "%.*e", digits - 1, v);
            std::string want, got;
            for (const char* q = exact; *q && *q != 'e'; ++q)
                if (*q >= '0' && *q <= '9') want.push_back(*q);
            for (char c : text.substr(0, text.find('E')))
                if (c >= '0' && c <= '9') got.push_back(c);
            for (std::string* s : {&want, &got}) {
                // Leading and trailing zeros depend on the notation and are removed on both sides:
                // 0.25 gives 025 and printf's 2.50000000000000e-01 gives 250 and so on, and both
                // end as 25. The min keeps one digit when all are zero, as when rounding to three
                // decimals leaves 0. Sign and magnitude are not compared.
                s->erase(0, std::min(s->find_first_not_of('0'), s->size() - 1));
                while (s->size() > 1 && s->back() == '0') s->pop_back();
            }
            ASSERT_EQ(got, want) << v << " digits " << digits << ": " << text;
        }
    }
}
