/*
 * Exercises TFieldValue, a tagged value that holds an integer, a double, text, binary data or
 * null, and the free functions that compare doubles and byte runs. Small builders make values of
 * each kind, and most tests run them through tables of expected results. The tests go from how
 * bytes are stored and owned, through conversion to numbers and text, to ordering and equality.
 * Storage matters throughout, since a value may keep bytes inline, own a buffer or only point at
 * the caller's memory. The text test changes the shared format settings and has to put them back.
 */
#include "core/DataCore.h"

#include "platform/rtl/Assert.h"
#include "platform/rtl/DateUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using namespace tarvik;

namespace datacore_test {

TFieldValue Int(int64_t v) {
    TFieldValue f;
    f.SetInt64(v);
    return f;
}

TFieldValue Dbl(double v) {
    TFieldValue f;
    f.SetDouble(v);
    return f;
}

TFieldValue Txt(std::string_view s) {
    TFieldValue f;
    f.SetUTF8(s);
    return f;
}

TFieldValue Null() {
    TFieldValue f;
    f.SetNull();
    return f;
}

// The first flag of SetBytes asks for a copy and the second marks the bytes as UTF-8. The copy is
// needed because callers pass temporary strings, which are gone once the full expression ends.
TFieldValue Bin(std::string_view s) {
    TFieldValue f;
    f.SetBytes(s.data(), int32_t(s.size()), true, false);
    return f;
}

// A null pointer from GetData becomes an empty string, so a value without bytes and an empty run
// look alike here. The explicit length keeps embedded NULs.
std::string Data(const TFieldValue& f) {
    int32_t len;
    const Byte* p = f.GetData(len);
    return p ? std::string(reinterpret_cast<const char*>(p), size_t(len)) : std::string();
}

// Up to 8 bytes are stored inline. Longer runs go to the value's own buffer when copied, or stay
// with the caller and are only pointed at, so the caller's array must then outlive the value.
TEST(FieldValue, BuildingChoosesTheStorage) {
    const char nine[] = "123456789";
    TFieldValue f;
    f.SetBytes(nine, 8, true, false);
    EXPECT_EQ(f.StorageType, st8Bytes);
    f.SetBytes(nine, 8, true, true);
    EXPECT_EQ(f.StorageType, st8BytesUTF8);
    f.SetBytes(nine, 9, false, false);
    EXPECT_EQ(f.StorageType, stPointer);
    EXPECT_EQ(f.PointerVal, reinterpret_cast<const Byte*>(nine));
    f.SetBytes(nine, 9, true, false);
    EXPECT_EQ(f.StorageType, stBytes);
    // Bytes.size() is the capacity of the buffer, not the length of the data: 9 bytes sit in 32.
    EXPECT_EQ(f.Bytes.size(), 32u);
    EXPECT_EQ(f.IntVal, 0);
    EXPECT_EQ(Data(f), "123456789");

    struct TextCase {
        std::u16string text;
        TStorageType type;
        int32_t length;
    };
    // Length counts UTF-8 bytes, not UTF-16 units, and decides the storage. Seven letters and an é
    // are 8 units but 7 + 2 = 9 bytes, so they leave the inline form; the emoji is 2 units and 4
    // bytes. Empty text set through SetText becomes null, whereas the ordering test below ranks an
    // empty SetUTF8 value above null.
    const TextCase texts[] = {
        {u"abc", st8BytesUTF8, 3},
        {u"abcdefgh", st8BytesUTF8, 8},
        {u"abcdefg\u00e9", stBytesUTF8, 9},
        {u"\u00e9\u00e9\u00e9a", st8BytesUTF8, 7},
        {u"\u4e2d\u6587\u5b57", stBytesUTF8, 9},
        {u"\U0001F600", st8BytesUTF8, 4},
        {u"", stNull, 0},
    };
    for (const auto& c : texts) {
        TFieldValue t;
        t.SetText(c.text.data(), int32_t(c.text.size()));
        EXPECT_EQ(t.StorageType, c.type);
        EXPECT_EQ(t.Length, c.length);
    }
    TFieldValue e;
    e.SetText(u"\u00e9t\u00e9", 3);
    EXPECT_EQ(e.GetUTF8Text(), "\xc3\xa9t\xc3\xa9");

    TFieldValue a;
    // Eight bytes fit inline, so the ninth append has to move the text to the own buffer without
    // losing what was there.
    for (char c = 'a'; c < 'a' + 9; ++c) a.AppendByte(Byte(c));
    EXPECT_EQ(a.StorageType, stBytesUTF8);
    EXPECT_EQ(a.Length, 9);
    EXPECT_EQ(Data(a), "abcdefghi");
    const char outside[] = "0123456789";
    TFieldValue p;
    p.SetBytes(outside, 10, false, true);
    // The value only points at a const array here, so appending must first copy the ten bytes into
    // its own buffer.
    p.AppendByte('!');
    EXPECT_EQ(p.StorageType, stBytesUTF8);
    EXPECT_EQ(Data(p), "0123456789!");
    TFieldValue n = Int(3);  // no bytes yet: appending starts a text
    n.AppendByte('x');
    EXPECT_EQ(n.StorageType, st8BytesUTF8);
    // Only text can grow by a byte; binary data raises the assertion instead.
    TFieldValue b = Bin("abc");
    EXPECT_THROW(b.AppendByte('x'), EAssertionFailed);
}

TEST(FieldValue, AssignAndMakeOwned) {
    TFieldValue src = Txt("a long text value");
    TFieldValue shallow;
    // Without a deep copy the target points into src's buffer, so src must stay alive and
    // unchanged while shallow is in use.
    shallow.Assign(src, false);
    EXPECT_EQ(shallow.StorageType, stPointerUTF8);
    EXPECT_EQ(shallow.PointerVal, src.Bytes.data());
    TFieldValue deep;
    deep.Assign(shallow, true);
    EXPECT_EQ(deep.StorageType, stBytesUTF8);
    EXPECT_NE(static_cast<const void*>(deep.Bytes.data()), static_cast<const void*>(src.Bytes.data()));
    EXPECT_EQ(Data(deep), "a long text value");
    TFieldValue shortCopy;
    // The source is a temporary, so the copy must hold the bytes itself; two bytes fit inline and
    // need no buffer.
    shortCopy.Assign(Txt("ab"), true);
    EXPECT_EQ(shortCopy.StorageType, st8BytesUTF8);
    TFieldValue num;
    num.Assign(Dbl(2.5), true);
    EXPECT_EQ(num.FloatVal, 2.5);

    const char ext[] = "external bytes!";
    TFieldValue owned;
    owned.SetBytes(ext, 15, false, false);
    owned.MakeOwned();
    EXPECT_EQ(owned.StorageType, stBytes);
    EXPECT_EQ(Data(owned), "external bytes!");
    owned.SetBytes(ext, 4, false, true);
    EXPECT_EQ(owned.StorageType, st8BytesUTF8);  // short runs always go inline

    // The own buffer is kept when the value is rebuilt, so a reused value allocates rarely.
    TFieldValue reuse = Txt(std::string(100, 'x'));
    const size_t cap = reuse.Bytes.size();
    reuse.SetUTF8(std::string(50, 'y'));
    EXPECT_EQ(reuse.Bytes.size(), cap);
}

TEST(FieldValue, NumericGetters) {
    struct Case {
        const char* name;
        TFieldValue value;
        int64_t asInt64;
        double asDouble;  // NaN: NaN expected
        bool int32Ok;
        int32_t int32;
    };
    const double nan = std::nan("");
    // NullInt64 marks a failed conversion. Halves round to the even neighbour, so 2.5 gives 2 and
    // 3.5 gives 4, and 1e19 lies beyond the Int64 range. The getters read text differently:
    // "12.000" is the integer 12 for GetInt64 but is refused by TryGetInteger, "-5e2" is a number
    // only for GetDouble, and "5 " only for GetInt64. Binary data converts to its length in bytes.
    const Case cases[] = {
        {"unknown", TFieldValue(), NullInt64, nan, false, 0},
        {"null", Null(), NullInt64, nan, false, 0},
        {"int", Int(42), 42, 42, true, 42},
        {"int beyond Int32", Int(2147483648LL), 2147483648LL, 2147483648.0, false, 0},
        {"int Int32 max", Int(2147483647), 2147483647, 2147483647.0, true, 2147483647},
        {"double 2.5", Dbl(2.5), 2, 2.5, true, 2},
        {"double 3.5", Dbl(3.5), 4, 3.5, true, 4},
        {"double -2.5", Dbl(-2.5), -2, -2.5, true, -2},
        {"double huge", Dbl(1e19), NullInt64, 1e19, false, 0},
        {"double NaN", Dbl(nan), NullInt64, nan, false, 0},
        {"text 12.000", Txt("12.000"), 12, 12, false, 0},
        {"text 12.5", Txt("12.5"), NullInt64, 12.5, false, 0},
        {"text 1,5", Txt("1,5"), NullInt64, 1.5, false, 0},
        {"text -5e2", Txt("-5e2"), NullInt64, -500, false, 0},
        {"text 5 blank", Txt("5 "), 5, nan, false, 0},
        {"text 2147483647", Txt("2147483647"), 2147483647, 2147483647.0, true, 2147483647},
        {"text 2147483640", Txt("2147483640"), 2147483640, 2147483640.0, true, 2147483640},
        {"binary", Bin("0123456789ab"), 12, 12, true, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.GetInt64(), c.asInt64);
        const double d = c.value.GetDouble();
        if (std::isnan(c.asDouble)) {
            EXPECT_TRUE(std::isnan(d));
        } else {
            EXPECT_EQ(d, c.asDouble);
        }
        int32_t i = 7;
        EXPECT_EQ(c.value.TryGetInteger(i), c.int32Ok);
        if (c.int32Ok) {
            EXPECT_EQ(i, c.int32);
        }
        int64_t l;
        EXPECT_EQ(c.value.TryGetInt64(l), c.asInt64 != NullInt64);
        double dd;
        // A stored double counts as a success even when it is NaN, while null or unreadable text
        // fails.
        EXPECT_EQ(c.value.TryGetDouble(dd), c.value.StorageType == stDouble || !std::isnan(c.asDouble));
    }
    // The null double is the quiet NaN with the bit pattern FFF8000000000000.
    const double n = Null().GetDouble();
    uint64_t bits;
    std::memcpy(&bits, &n, 8);
    // The mask drops the sign bit, so FFF8000000000000 compares as 7FF8000000000000 and a NaN of
    // either sign passes.
    EXPECT_EQ(bits & 0x7FFFFFFFFFFFFFFFull, 0x7FF8000000000000ull);
}

TEST(FieldValue, TextForms) {
    // The settings are shared by the whole process, so a copy is kept and written back at the end.
    // EXPECT checks don't leave the test early, so a mismatch still reaches the restore.
    const TFormatSettings saved = FormatSettings();
    FormatSettings().DecimalSeparator = ',';
    struct Case {
        const char* name;
        TFieldValue value;
        TColumnType column;
        const char* text;
        const char* utf8;
    };
    // GetText follows the decimal separator and drops a midnight time; GetUTF8Text keeps the point
    // and, for doubles, the time. Dates are Julian day numbers, whose days begin at noon:
    // 2451545.25 is six hours past noon, 18:00, and 2451544.5 is midnight. Zero stands for no
    // date.
    const Case cases[] = {
        {"unknown", TFieldValue(), ctText, "", ""},
        {"null", Null(), ctDateTime, "", ""},
        {"int", Int(-12), ctInteger, "-12", "-12"},
        {"int date", Int(2451545), ctDateTime, "2000-01-01", "2000-01-01"},
        {"int date zero", Int(0), ctDateTime, "", ""},
        {"double", Dbl(1.5), ctFloat, "1,5", "1.5"},
        {"double date", Dbl(2451545.25), ctDateTime, "2000-01-01 18:00:00", "2000-01-01 18:00:00"},
        {"double date midnight", Dbl(2451544.5), ctDateTime, "2000-01-01", "2000-01-01 00:00:00"},
        {"double date zero", Dbl(0), ctDateTime, "", ""},
        {"text", Txt("h\xc3\xa9llo"), ctText, "h\xc3\xa9llo", "h\xc3\xa9llo"},
        {"text with NUL", Txt(std::string("ab\0cd", 5)), ctText, "ab", nullptr},
        {"binary", Bin(std::string(20, 'x')), ctBLOB, "Binary data (20 bytes)", "Binary data (20 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value.GetText(c.column), c.text);
        // A C string ends at its first NUL, so the row with an embedded one is skipped here and
        // checked by size after the loop.
        if (c.utf8) {
            EXPECT_EQ(c.value.GetUTF8Text(c.column), c.utf8);
        }
    }
    EXPECT_EQ(Txt(std::string("ab\0cd", 5)).GetUTF8Text().size(), 5u);
    FormatSettings() = saved;
}

TEST(FieldValue, CompareAndEquals) {
    struct Case {
        const char* name;
        TFieldValue a, b;
        int sign;            // sign of Compare, case-insensitive
        int signCase;        // sign of Compare, case-sensitive
        bool equalNoCase;
    };
    // The order is unknown, null, numbers together with numeric text, other text, then binary; NaN
    // comes before other doubles. Equals is stricter than Compare: 3 and "3" compare as 0 but are
    // not equal. The big integers guard against subtracting in 32 bits, where 4294967296 - 1 would
    // turn into -1 and reverse the order.
    const Case cases[] = {
        {"int < numeric text", Int(5), Txt("10"), -1, -1, false},
        {"text > int", Txt("abc"), Int(5), 1, 1, false},
        {"abc vs ABD", Txt("abc"), Txt("ABD"), -1, 1, false},
        {"Abc vs aBC", Txt("Abc"), Txt("aBC"), 0, -1, true},
        {"empty text vs null", Txt(""), Null(), 1, 1, false},
        {"big ints", Int(4294967296LL), Int(1), 1, 1, false},
        {"int vs close double", Int(3), Dbl(3.0000000000001), 0, 0, true},
        {"int vs text 3", Int(3), Txt("3"), 0, 0, false},
        {"unknown first", TFieldValue(), Null(), -1, -1, false},
        {"null vs int", Null(), Int(0), -1, -1, false},
        {"numeric texts", Txt("9"), Txt("10"), -1, -1, false},
        {"numeric text before text", Txt("5"), Txt("!"), -1, -1, false},
        {"text after numeric text", Txt("!"), Txt("5"), 1, 1, false},
        {"text before binary", Txt("zzz"), Bin("aaa"), -1, -1, false},
        {"binary bytes", Bin("abc"), Bin("abd"), -1, -1, false},
        {"binary prefix", Bin("ab"), Bin("abc"), -1, -1, false},
        {"doubles", Dbl(1.5), Dbl(2.5), -1, -1, false},
        {"NaN sorts first", Dbl(std::nan("")), Dbl(-1e300), -1, -1, false},
        {"NaN equals NaN", Dbl(std::nan("")), Dbl(std::nan("")), 0, 0, true},
        {"pointer and own text", Txt("same text here"), [] {
             // The array is static because the returned value points at it after the lambda has
             // ended.
             static const char s[] = "same text here";
             TFieldValue p;
             p.SetBytes(s, 14, false, true);
             return p;
         }(), 0, 0, true},
    };
    // Only the sign of Compare is fixed by these tables, so its size is removed before checking.
    const auto sign = [](int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sign(c.a.Compare(c.b, false)), c.sign);
        EXPECT_EQ(sign(c.a.Compare(c.b, true)), c.signCase);
        EXPECT_EQ(c.a.Equals(c.b, false), c.equalNoCase);
        // The ordering is antisymmetric, so sorting with it is well defined.
        EXPECT_EQ(sign(c.b.Compare(c.a, false)), -c.sign);
    }
    EXPECT_TRUE(Txt("Abc").Equals(Txt("Abc"), true));
    EXPECT_FALSE(Txt("Abc").Equals(Txt("aBC"), true));
    EXPECT_TRUE(Null().Equals(Null(), true));
    EXPECT_FALSE(Null().Equals(TFieldValue(), true));
    EXPECT_TRUE(Bin("xy").Equals(Bin("xy"), false));
}

TEST(FieldValue, CompareWithPlainValues) {
    EXPECT_EQ(Null().CompareInteger(0), -1);
    EXPECT_EQ(Int(7).CompareInteger(7), 0);
    EXPECT_EQ(Dbl(7.5).CompareInteger(7), 1);
    EXPECT_EQ(Txt("12").CompareInteger(100), -1);
    EXPECT_EQ(Txt("abc").CompareInteger(100), 1);
    EXPECT_EQ(Bin("abc").CompareInteger(100), 1);

    EXPECT_EQ(Txt("").CompareUTF8("", true), 0);
    // Against plain text null equals "", although Compare ranks a null field below an empty text
    // field.
    EXPECT_EQ(Null().CompareUTF8("", true), 0);
    EXPECT_EQ(Null().CompareUTF8("x", true), -1);
    // Text that reads as a number is compared by value: 10 is above 9, while as strings "10" would
    // come before "9".
    EXPECT_EQ(Int(10).CompareUTF8("9", true), 1);
    EXPECT_EQ(Int(10).CompareUTF8("x", true), -1);
    EXPECT_LT(Txt("abc").CompareUTF8("ABD", false), 0);
    EXPECT_GT(Txt("abc").CompareUTF8("ABD", true), 0);

    EXPECT_EQ(Txt("\xc3\xa9").CompareText(u"\u00e9", true), 0);
    EXPECT_LT(Txt("ab").CompareText(u"abc", true), 0);
    EXPECT_EQ(Txt("ABC").CompareText(u"abc", false), 0);
    EXPECT_EQ(Int(3).CompareText(u"3.0", true), 0);
    EXPECT_TRUE(Txt("\xc3\xa9").EqualsText(u"\u00e9", true));
    EXPECT_TRUE(Txt("Hello").EqualsText(u"hELLO", false));
    // EqualsText doesn't convert numbers, unlike CompareText, which finds 3 and "3.0" the same.
    EXPECT_FALSE(Int(1).EqualsText(u"1", false));
    EXPECT_TRUE(Null().EqualsText(u"", false));
}

TEST(FieldValue, SameDoubleAndByteComparisons) {
    // The tolerance has an absolute part near zero and grows with the values: 1e6 is only 1e-14 of
    // 1e20 and passes, but 1e-12 beside 1 is too much.
    EXPECT_TRUE(SameDouble(1e-14, 0));
    EXPECT_FALSE(SameDouble(1, 1.000000000001));
    EXPECT_TRUE(SameDouble(1e20, 1e20 + 1e6));
    EXPECT_FALSE(SameDouble(std::nan(""), 1));
    EXPECT_TRUE(SameDouble(std::nan(""), std::nan("")));
    EXPECT_EQ(CompareBytes("abc", "abd", 3, 3), 'c' - 'd');
    EXPECT_EQ(CompareBytes("ab", "abc", 2, 3), -1);
    // Bytes compare as unsigned: 255 - 97 = 158. Signed chars would give -1 - 97 = -98 and sort
    // non-ASCII text before letters.
    EXPECT_EQ(CompareBytes("\xff", "a", 1, 1), 0xff - 'a');
    EXPECT_EQ(CompareBytesNoCase("abc", "ABC", 3, 3), 0);
    EXPECT_TRUE(SameBytesNoCase("Hello", "hELLO", 5, 5));
    EXPECT_FALSE(SameBytesNoCase("\xc3\xa9", "\xc3\x89", 2, 2));  // only ASCII letters fold
    EXPECT_FALSE(SameBytes("ab", "abc", 2, 3));
}

}  // namespace datacore_test
