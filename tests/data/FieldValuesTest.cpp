/*
 * Checks the value type that carries one database field, then the helpers built around it: number
 * parsing and comparison, a keyed value list and a byte stream. A field value either owns its
 * bytes or refers to memory that someone else must keep alive, and the first test follows one
 * value through both states. The conversion tests are tables of input and expected result, so a
 * new case is usually one more row. The stream test depends on its own order, because each size
 * and capacity follows from the writes before it.
 */
#include "data/FieldValues.h"

#include "platform/rtl/Assert.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace tarvik {
namespace {

// The fourth argument of SetFieldBytes chooses between copying and referring, the fifth marks the
// bytes as UTF-8. An owned buffer can be larger than its content: 33 bytes get 64, so the size
// must be read from Length and not from Bytes.size().
TEST(FieldValues, BytesOwningAndReferring) {
    TFieldValue v;
    std::string data(33, 'x');
    SetFieldBytes(v, data.data(), 33, true, false);
    EXPECT_EQ(v.StorageType, stBytes);
    EXPECT_EQ(v.Length, 33);
    EXPECT_EQ(v.Bytes.size(), 64u);
    SetFieldBytes(v, data.data(), 10, true, true);
    EXPECT_EQ(v.StorageType, stBytesUTF8);
    EXPECT_EQ(v.Bytes.size(), 64u);  // kept for reuse

    // Without copying, the value keeps just the address, so data has to outlive it. OwnFieldBytes
    // then takes a private copy, which is why the pointer differs afterwards while the text is the
    // same.
    SetFieldBytes(v, data.data(), 5, false, true);
    EXPECT_EQ(v.StorageType, stPointerUTF8);
    EXPECT_EQ(GetFieldPointer(v), data.data());
    OwnFieldBytes(v);
    EXPECT_EQ(v.StorageType, stBytesUTF8);
    EXPECT_NE(GetFieldPointer(v), data.data());
    EXPECT_EQ(FieldValueToText(v, ctText), "xxxxx");

    // Without Copy a value refers to the owner's bytes: changing them shows through.
    TFieldValue src, dst;
    SetFieldText(src, "abc");
    CopyFieldValue(src, dst, false);
    EXPECT_EQ(dst.StorageType, stPointerUTF8);
    // Overwriting one byte in place does not move the buffer, so the pointer held by dst stays
    // valid.
    src.Bytes[0] = 'z';
    EXPECT_EQ(FieldValueToText(dst, ctText), "zbc");
    // With Copy it is its own.
    CopyFieldValue(src, dst, true);
    EXPECT_EQ(dst.StorageType, stBytesUTF8);
    src.Bytes[0] = 'q';
    EXPECT_EQ(FieldValueToText(dst, ctText), "zbc");
    // A referring value copied with Copy becomes owning; without, it keeps referring.
    TFieldValue ref;
    SetFieldBytes(ref, data.data(), 3, false, false);
    CopyFieldValue(ref, dst, true);
    EXPECT_EQ(dst.StorageType, stBytes);
    CopyFieldValue(ref, dst, false);
    EXPECT_EQ(dst.StorageType, stPointer);
    EXPECT_EQ(GetFieldPointer(dst), data.data());
    // Copying a value onto itself with Copy makes it own its bytes.
    CopyFieldValue(ref, ref, true);
    EXPECT_EQ(ref.StorageType, stBytes);

    // Resetting a value clears its type but keeps the 64-byte buffer for the next use.
    InitFieldValue(v);
    EXPECT_EQ(v.StorageType, stUnknown);
    EXPECT_EQ(v.Bytes.size(), 64u);
    // Starts at -1 so that the 0 expected below can only come from the call.
    int32_t size = -1;
    EXPECT_EQ(GetFieldBytes(v, size), nullptr);
    EXPECT_EQ(size, 0);
}

TEST(FieldValues, TextAndNumbersByKind) {
    struct Case {
        TFieldValue value;
        TColumnType type;
        const char* text;
        int64_t asInt;
        double asFloat;
    };
    TFieldValue i, date, dbl, blob, text, null, unknown;
    SetFieldInt64(i, 42);
    SetFieldInt64(date, 2451545);
    SetFieldDouble(dbl, 2.5);
    SetFieldBytes(blob, "0123456789", 10, true, false);
    SetFieldText(text, "12");
    SetFieldNull(null);
    // A blob converts to its length, here 10, not to its content. Null and unset values give
    // INT64_MIN as an integer but 0 as a float. The date is an integer holding a Julian day
    // number, and only the column type makes 2451545 print as 2000-01-01.
    const Case cases[] = {
        {i, ctInteger, "42", 42, 42},
        {date, ctDateTime, "2000-01-01", 2451545, 2451545},
        {dbl, ctFloat, "2.5", 2, 2.5},
        {blob, ctBLOB, "Binary data (10 bytes)", 10, 10},
        {text, ctText, "12", 12, 12},
        {null, ctText, "", INT64_MIN, 0},
        {unknown, ctText, "", INT64_MIN, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FieldValueToText(c.value, c.type), c.text) << c.text;
        EXPECT_EQ(FieldValueToInt64(c.value), c.asInt) << c.text;
        EXPECT_EQ(FieldValueToFloat(c.value), c.asFloat) << c.text;
    }
    TFieldValue half;
    SetFieldDouble(half, 3.5);
    // Halves go to the even neighbour: 3.5 gives 4 here, while 2.5 gave 2 in the table.
    EXPECT_EQ(FieldValueToInt64(half), 4);
    SetFieldText(text, "abc");
    // Text that is no number throws when read as an integer but quietly gives 0 when read as a
    // float.
    EXPECT_THROW(FieldValueToInt64(text), EConvertError);
    EXPECT_EQ(FieldValueToFloat(text), 0);

    // 0xE9 becomes the two UTF-8 bytes C3 A9, and conversion stops at the zero byte, so the b
    // after it is dropped despite the length of 4.
    const unsigned char latin[] = {'a', 0xE9, 0, 'b'};
    EXPECT_EQ(BytesToText(latin, 4), "a\xC3\xA9");
    EXPECT_EQ(UTF8BytesToText("ab\0cd", 5), "ab");
    EXPECT_EQ(BytesToText(nullptr, 3), "");
}

// The kinds are 0 for empty, 1 for integer, 2 for float and 3 for text that is not taken as a
// number. Leading zeros make 007 text, yet -0123 is read as -123. Seventeen digits without a
// decimal mark are text too, while 1234567890123456.5 is still a float. Only the given decimal
// mark counts, so 3,25 is a number or text depending on the third column.
TEST(Numbers, ParseNumberTextTable) {
    struct Case {
        const char* text;
        char decimal;
        uint8_t kind;
        double value;
    } cases[] = {
        {"", '.', 0, 0},
        {"  42 ", '.', 1, 42},
        {"0", '.', 1, 0},
        {"007", '.', 3, 0},
        {"-7", '.', 1, -7},
        {"-0123", '.', 1, -123},
        {"3.25", '.', 2, 3.25},
        {"3,25", '.', 3, 0},
        {"12345678901234567", '.', 3, 0},
        {"1234567890123456.5", '.', 2, 1234567890123456.5},
        {"abc", '.', 3, 0},
        {"+5", '.', 3, 0},
        {"1e3", '.', 2, 1000},
        {"3,25", ',', 2, 3.25},
        {"3.25", ',', 3, 0},
        {"-inf", '.', 3, 0},
        {"12abc", '.', 3, 0},
    };
    for (const Case& c : cases) {
        int64_t i = 0;
        double d = 0;
        const uint8_t kind = ParseNumberText(c.text, i, d, c.decimal);
        EXPECT_EQ(kind, c.kind) << c.text;
        // Integers arrive in i and floats in d; for the other kinds neither output is checked.
        if (kind == 1) {
            EXPECT_EQ(i, static_cast<int64_t>(c.value)) << c.text;
        } else if (kind == 2) {
            EXPECT_DOUBLE_EQ(d, c.value) << c.text;
        }
    }
    EXPECT_EQ(ClassifyNumberText("1.5"), 2);
}

// Builds a number of the given type. For ntNull neither value field is set, so v has no effect.
TNumber Num(TNumType t, double v) {
    TNumber n;
    n.NumType = t;
    if (t == ntInt) n.IntVal = static_cast<int64_t>(v);
    if (t == ntFloat) n.FloatVal = v;
    return n;
}

TEST(Numbers, CompareAndConvert) {
    // Null sorts below a number and equals another null. Between an integer and a float the
    // operand order matters: 5 against 5.0000000000001 gives 0, but the same pair swapped gives 1.
    struct Case {
        TNumber a, b;
        int expected;
    } cases[] = {
        {Num(ntNull, 0), Num(ntInt, 0), -1},
        {Num(ntInt, 0), Num(ntNull, 0), 1},
        {Num(ntNull, 0), Num(ntNull, 0), 0},
        {Num(ntInt, 5), Num(ntFloat, 5.0000000000001), 0},
        {Num(ntFloat, 4.9999999999999), Num(ntInt, 5), 0},
        {Num(ntFloat, 5.0000000000001), Num(ntInt, 5), 1},
        {Num(ntInt, 3), Num(ntInt, 4), -1},
        {Num(ntFloat, 1.5), Num(ntFloat, 1.25), 1},
    };
    for (const Case& c : cases) EXPECT_EQ(CompareNumbers(c.a, c.b), c.expected);

    EXPECT_EQ(TextToNumber("12").NumType, ntInt);
    EXPECT_EQ(TextToNumber("1.5").NumType, ntFloat);
    EXPECT_EQ(TextToNumber("x").NumType, ntNull);
    EXPECT_EQ(NumberToUSText(Num(ntFloat, 2.5)), "2.5");
    EXPECT_EQ(NumberToUSText(Num(ntInt, -3)), "-3");
    EXPECT_EQ(NumberToText(Num(ntNull, 0)), "");
    EXPECT_EQ(NumberToFloat(Num(ntInt, 7)), 7.0);
}

TEST(AutoValues, KeysIgnoreCaseAndBlanks) {
    TAutoValues values;
    values.SetIValue("rowcount", 12);
    EXPECT_TRUE(values.HasValue("Row Count"));
    EXPECT_EQ(values.GetIValue("ROW COUNT"), 12);
    values.SetSValue("Name", "x");
    EXPECT_EQ(values.GetSValue("name"), "x");
    // The entry exists but holds a string, and reading it as a double fails the check instead of
    // converting.
    EXPECT_THROW(values.GetDValue("name"), EAssertionFailed);
    // A getter on an unknown key appends an empty entry before its check fails.
    EXPECT_THROW(values.GetIValue("missing"), EAssertionFailed);
    EXPECT_TRUE(values.HasValue("missing"));
    PAutoValue p = nullptr;
    EXPECT_TRUE(values.HasValue("Max Id", p) == false);
    values.SetDValue("Max Id", 1.5);
    EXPECT_TRUE(values.HasValue("maxid", p));
    EXPECT_EQ(p->DValue, 1.5);
}

// Capacity grows in steps when writing, 8192 for 1 byte and 16384 for 9001, but SetSize sets it
// exactly, to 10. With GrowOnly a smaller size leaves the capacity alone.
TEST(BytesStream, GrowthPointerAndContent) {
    datacursors::TBytesStream s;
    const char one = 'a';
    s.Write(&one, 1);
    EXPECT_EQ(s.Capacity(), 8192);
    EXPECT_EQ(s.GetSize(), 1);
    std::string big(9000, 'b');
    s.Write(big.data(), static_cast<int64_t>(big.size()));
    EXPECT_EQ(s.Capacity(), 16384);
    s.SetSize(10);
    EXPECT_EQ(s.Capacity(), 10);
    s.GrowOnly = true;
    s.SetSize(5);
    EXPECT_EQ(s.Capacity(), 10);
    s.Seek(0, TSeekOrigin::soBeginning);
    char buf[16] = {};
    // Asking for 16 bytes returns the 5 that remain after SetSize: the first a and four of the
    // b's.
    EXPECT_EQ(s.Read(buf, 16), 5);
    EXPECT_EQ(std::string(buf, 5), "abbbb");

    // Referring to outside memory: may be overwritten, never resized.
    char outside[4] = {'w', 'x', 'y', 'z'};
    datacursors::TBytesStream r;
    r.SetPointer(outside, 4);
    EXPECT_FALSE(r.OwnsMem());
    r.Write("AB", 2);
    EXPECT_EQ(outside[1], 'B');
    // Two bytes are already written, so three more would need 5 of the 4 available.
    EXPECT_THROW(r.Write("CDE", 3), EAssertionFailed);
    EXPECT_THROW(r.SetSize(8), EAssertionFailed);

    const unsigned char png[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    datacursors::TBytesStream p;
    p.Write(png, 8);
    // The eight leading bytes alone are not enough to be recognised; one byte more turns ctOther
    // into ctPNG.
    EXPECT_EQ(p.ContentType(), datacursors::TContentType::ctOther);
    p.Write("x", 1);
    EXPECT_EQ(p.ContentType(), datacursors::TContentType::ctPNG);
    datacursors::TBytesStream j;
    // The last hex escape ends at the first x, which is no hex digit, so this is 4 + 7 = 11 bytes.
    j.Write("\xFF\xD8\xFF\xE0xxxxxxx", 11);
    EXPECT_EQ(j.ContentType(), datacursors::TContentType::ctJPEG);
    EXPECT_EQ(j.ToUTF8String().size(), 11u);

    TScratchFolder scratch("tarvik-data");
    const std::string file = scratch.Path("blob.bin");
    j.SaveToFile(file);
    datacursors::TBytesStream loaded;
    loaded.LoadFromFile(file);
    EXPECT_EQ(loaded.ToUTF8String(), j.ToUTF8String());
}

}  // namespace
}  // namespace tarvik
