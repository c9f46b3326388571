/*
 * Checks a byte block with a cursor that stores integers, pairs, scaled floats and strings in as
 * few bytes as their values need. Most tests write values, compare the exact bytes with a table,
 * then rewind or open a second object over the same bytes and read them back. Reads must follow
 * the order and the kinds of the writes, since the bytes do not tell which encoding was used.
 * Later tests cover who owns the block, damaged data, and bytes that follow a value. The tables
 * pin the stored format, so a changed byte there means that existing data would read differently.
 */
#include "core/SizeEncAccess.h"

#include "platform/rtl/Assert.h"
#include "platform/rtl/SysUtils.h"
#include "support/RaisedMessage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using namespace tarvik;

namespace sizeenc_test {

using Bytes = std::vector<uint8_t>;

// Runs the writes on a fresh object and copies the bytes out before that object and its block go
// away. An exception from a write passes through, which the error checks rely on.
Bytes Written(const std::function<void(TSizeEncAccess&)>& write) {
    TSizeEncAccess a;
    write(a);
    return Bytes(a.Memory(), a.Memory() + a.Size());
}

// Two digits a byte with single blanks between them and none at the end, to match the strings in
// the tables.
std::string Hex(const Bytes& b) {
    std::string s;
    for (size_t i = 0; i < b.size(); ++i) {
        if (i) s += ' ';
        s += IntToHex(b[i], 2);
    }
    return s;
}

// One value and its expected bytes, used for both the VEnc and the 3Enc tables.
struct U64Case {
    uint64_t value;
    const char* bytes;
};

TEST(SizeEncAccess, VEncUnsignedBytesAndRoundTrip) {
    // The number of zero bits before the first set bit of the first byte gives the count of bytes
    // that follow; the bits after it are the top of the value, and the following bytes hold the
    // rest, lowest first. So 300 = 0x12C becomes 41 2C, and 16384 = 0x4000 becomes 20 00 40. Each
    // length adds 7 value bits, up to 56 in eight bytes. Zero is the exception: a single 00.
    const U64Case cases[] = {
        {0, "00"},
        {1, "81"},
        {127, "FF"},
        {128, "40 80"},
        {300, "41 2C"},
        {16383, "7F FF"},
        {16384, "20 00 40"},
        {(1u << 21) - 1, "3F FF FF"},
        {1u << 28, "08 00 00 00 10"},
        {0xFFFFFFFFull, "08 FF FF FF FF"},
        {(uint64_t(1) << 35) - 1, "0F FF FF FF FF"},
        {uint64_t(1) << 35, "04 00 00 00 00 08"},
        {(uint64_t(1) << 49) - 1, "03 FF FF FF FF FF FF"},
        {uint64_t(1) << 49, "01 00 00 00 00 00 00 02"},
        {(uint64_t(1) << 56) - 1, "01 FF FF FF FF FF FF FF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const Bytes b = Written([&](TSizeEncAccess& a) { a.WriteVEncUnsigned(c.value); });
        EXPECT_EQ(Hex(b), c.bytes);
        EXPECT_EQ(TSizeEncAccess::GetVEncUnsignedSize(c.value), int(b.size()));
        // Reads straight from the vector's memory. The cast is needed because the constructor
        // takes a writable pointer, though this object is only read from.
        TSizeEncAccess r(const_cast<uint8_t*>(b.data()), int32_t(b.size()));
        // The starting value differs from the table's values, so a reader that stores nothing is
        // noticed.
        uint64_t v = 99;
        r.ReadVEncUnsigned(v);
        EXPECT_EQ(v, c.value);
        // The cursor has to stop right behind the value, or the next read would begin in the wrong
        // place.
        EXPECT_EQ(r.Pos(), int32_t(b.size()));
        if (c.value <= 0xFFFFFFFFull) {
            // The 32-bit writer and reader agree with the 64-bit forms below 2^32.
            EXPECT_EQ(Hex(Written([&](TSizeEncAccess& a) { a.WriteVEncUnsigned(uint32_t(c.value)); })),
                      c.bytes);
            TSizeEncAccess r32(const_cast<uint8_t*>(b.data()), int32_t(b.size()));
            uint32_t v32 = 7;
            r32.ReadVEncUnsigned(v32);
            EXPECT_EQ(v32, uint32_t(c.value));
        }
    }
    // 2^56 is the first value that needs more than the 56 bits of the longest form.
    EXPECT_EQ(RaisedMessage([] { Written([](TSizeEncAccess& a) { a.WriteVEncUnsigned(uint64_t(1) << 56); }); }),
              "UInt64 value too large to encode");
    // The signed overloads exist beside the unsigned ones and must refuse a negative number
    // instead of storing it as a huge one.
    EXPECT_EQ(RaisedMessage([] { Written([](TSizeEncAccess& a) { a.WriteVEncUnsigned(int32_t(-1)); }); }),
              "Negative value passed to unsigned function");
    EXPECT_EQ(RaisedMessage([] { TSizeEncAccess::GetVEncUnsignedSize(int32_t(-1)); }),
              "Cannot take a negative value here");
}

struct S64Case {
    int64_t value;
    const char* bytes;
};

TEST(SizeEncAccess, VEncSignedBytesAndRoundTrip) {
    // The layout is that of the unsigned form, but the value bits are two's complement. One byte
    // holds 7 bits, -64 to 63, so 64 already takes two. For -100 the low 14 bits are 0x3F9C, and
    // with the length mark 0x40 on top the bytes are 7F 9C. For -1000000 the 21 bits are 0x10BDC0:
    // 30, then C0 BD.
    const S64Case cases[] = {
        {0, "00"},
        {1, "81"},
        {-1, "FF"},
        {63, "BF"},
        {-64, "C0"},
        {64, "40 40"},
        {-65, "7F BF"},
        {-100, "7F 9C"},
        {8191, "5F FF"},
        {8192, "20 00 20"},
        {-8192, "60 00"},
        {-1000000, "30 C0 BD"},
        {(int64_t(1) << 27) - 1, "17 FF FF FF"},
        {-(int64_t(1) << 27), "18 00 00 00"},
        {int64_t(1) << 33, "0A 00 00 00 00"},  // 64-bit five-byte form keeps bits 32..34
        {-(int64_t(1) << 34), "0C 00 00 00 00"},
        {(int64_t(1) << 55) - 1, "01 FF FF FF FF FF FF 7F"},
        {-(int64_t(1) << 55), "01 00 00 00 00 00 00 80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const Bytes b = Written([&](TSizeEncAccess& a) { a.WriteVEncSigned(c.value); });
        EXPECT_EQ(Hex(b), c.bytes);
        EXPECT_EQ(TSizeEncAccess::GetVEncSignedSize(c.value), int(b.size()));
        TSizeEncAccess r(const_cast<uint8_t*>(b.data()), int32_t(b.size()));
        int64_t v = 99;
        r.ReadVEncSigned(v);
        EXPECT_EQ(v, c.value);
        EXPECT_EQ(r.Pos(), int32_t(b.size()));
    }
    // The 32-bit writer's five-byte form carries no value bits in its first byte.
    const Bytes b32 = Written([](TSizeEncAccess& a) { a.WriteVEncSigned(int32_t(-2147483647 - 1)); });
    EXPECT_EQ(Hex(b32), "08 00 00 00 80");
    TSizeEncAccess r(const_cast<uint8_t*>(b32.data()), 5);
    int32_t v32 = 0;
    r.ReadVEncSigned(v32);
    EXPECT_EQ(v32, -2147483647 - 1);
    // Signed values have 56 bits with the sign, so 2^55 is the first positive one that no longer
    // fits.
    EXPECT_EQ(RaisedMessage([] { Written([](TSizeEncAccess& a) { a.WriteVEncSigned(int64_t(1) << 55); }); }),
              "Int64 value too large to encode");
}

TEST(SizeEncAccess, VEncNarrowDestinationsAndThirtyTwoBitLimits) {
    // Bytes made by hand, the read to try on them and the message it must raise.
    struct Case {
        const char* name;
        Bytes data;
        std::function<void(TSizeEncAccess&)> read;
        const char* error;
    };
    // The first row decodes as 1 * 256 + 0 = 256, one more than a byte holds. The six-byte rows
    // hold the value 0 and are still refused for a 32-bit destination, so the length alone decides
    // there. The smallint row has the 21 bits 0x1F63C0 = 2057152, and 2057152 - 2097152 = -40000.
    const Case cases[] = {
        {"byte 256", {0x41, 0x00}, [](TSizeEncAccess& a) { uint8_t v; a.ReadVEncUnsigned(v); },
         "Input value too big for a byte"},
        {"word 65536", {0x21, 0x00, 0x00}, [](TSizeEncAccess& a) { uint16_t v; a.ReadVEncUnsigned(v); },
         "Input value too big for a word"},
        {"integer 2^31", {0x08, 0x00, 0x00, 0x00, 0x80},
         [](TSizeEncAccess& a) { int32_t v; a.ReadVEncUnsigned(v); }, "Input value too big for an integer"},
        {"cardinal six bytes", {0x04, 0, 0, 0, 0, 0},
         [](TSizeEncAccess& a) { uint32_t v; a.ReadVEncUnsigned(v); }, "Input value too big for a cardinal"},
        {"signed integer six bytes", {0x04, 0, 0, 0, 0, 0},
         [](TSizeEncAccess& a) { int32_t v; a.ReadVEncSigned(v); }, "Input value too big for an integer"},
        {"shortint 128", {0x40, 0x80}, [](TSizeEncAccess& a) { int8_t v; a.ReadVEncSigned(v); },
         "Input value too big for a shortint"},
        {"smallint -40000", {0x3F, 0xC0, 0x63}, [](TSizeEncAccess& a) { int16_t v; a.ReadVEncSigned(v); },
         "Input value too big for a smallint"},
        // Signed forms into unsigned destinations: the sign and the width are both checked.
        {"signed 256 into byte", {0x41, 0x00}, [](TSizeEncAccess& a) { uint8_t v; a.ReadVEncSigned(v); },
         "Input value too big for a byte"},
        {"signed -1 into byte", {0xFF}, [](TSizeEncAccess& a) { uint8_t v; a.ReadVEncSigned(v); },
         "Cannot take a negative value here"},
        {"signed 65536 into word", {0x21, 0x00, 0x00},
         [](TSizeEncAccess& a) { uint16_t v; a.ReadVEncSigned(v); }, "Input value too big for a word"},
        {"signed -65 into word", {0x7F, 0xBF}, [](TSizeEncAccess& a) { uint16_t v; a.ReadVEncSigned(v); },
         "Cannot take a negative value here"},
        {"signed six bytes into cardinal", {0x04, 0, 0, 0, 0, 0},
         [](TSizeEncAccess& a) { uint32_t v; a.ReadVEncSigned(v); }, "Input value too big for a cardinal"},
        {"signed -2^31 into cardinal", {0x08, 0x00, 0x00, 0x00, 0x80},
         [](TSizeEncAccess& a) { uint32_t v; a.ReadVEncSigned(v); }, "Cannot take a negative value here"},
        {"signed -1000000 into UInt64", {0x30, 0xC0, 0xBD},
         [](TSizeEncAccess& a) { uint64_t v; a.ReadVEncSigned(v); }, "Cannot take a negative value here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The table is const and the object wants writable memory, so it works on a copy.
        Bytes d = c.data;
        TSizeEncAccess a(d.data(), int32_t(d.size()));
        EXPECT_EQ(RaisedMessage([&] { c.read(a); }), c.error);
    }
    // In range, the narrow readers take the value.
    Bytes d = {0x7F, 0x9C, 0xFF};
    TSizeEncAccess a(d.data(), 3);
    int8_t s8;
    a.ReadVEncSigned(s8);
    EXPECT_EQ(s8, -100);
    uint8_t u8;
    a.ReadVEncUnsigned(u8);
    EXPECT_EQ(u8, 127);
}

TEST(SizeEncAccess, VEncSignedIntoUnsignedDestinationsAtTheirLimits) {
    // Each limit written by the signed writer of its width reads back unchanged; a refused
    // read leaves the destination 0.
    const Bytes b = Written([](TSizeEncAccess& a) {
        // The reads below take these values in the same order, with the negative one last because
        // its read raises an error.
        a.WriteVEncSigned(int32_t(0));
        a.WriteVEncSigned(int32_t(255));
        a.WriteVEncSigned(int32_t(65535));
        a.WriteVEncSigned(int32_t(2147483647));
        a.WriteVEncSigned((int64_t(1) << 55) - 1);
        a.WriteVEncSigned(int32_t(-3));
    });
    Bytes d = b;
    TSizeEncAccess a(d.data(), int32_t(d.size()));
    // Both start at 9, so a 0 afterwards proves that the reader stored it, in the normal read as
    // well as in the refused one.
    uint8_t u8 = 9, z8 = 9;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    uint64_t u64 = 0;
    a.ReadVEncSigned(u8);
    EXPECT_EQ(u8, 0);
    a.ReadVEncSigned(u8);
    EXPECT_EQ(u8, 255);
    a.ReadVEncSigned(u16);
    EXPECT_EQ(u16, 65535);
    a.ReadVEncSigned(u32);
    EXPECT_EQ(u32, 2147483647u);
    // The signed form gives up one bit to the sign, so the largest value to reach an unsigned
    // 64-bit destination this way is 2^55 - 1.
    a.ReadVEncSigned(u64);
    EXPECT_EQ(u64, (uint64_t(1) << 55) - 1);
    EXPECT_EQ(RaisedMessage([&] { a.ReadVEncSigned(z8); }), "Cannot take a negative value here");
    EXPECT_EQ(z8, 0);
}

TEST(SizeEncAccess, ThreeEncBytesLimitsAndRoundTrip) {
    // The top three bits of the first byte count the bytes that follow, and the low five are the
    // highest bits of the value. So 300 = 0x12C is one extra byte, 20 with 1 added, then 2C.
    // Further bytes come lowest first, as in 40 00 20 for 8192. Seven extra bytes give 5 + 56 = 61
    // bits.
    const U64Case unsignedCases[] = {
        {0, "00"},          {1, "01"},          {31, "1F"},
        {32, "20 20"},      {300, "21 2C"},     {8191, "3F FF"},
        {8192, "40 00 20"}, {(uint64_t(1) << 61) - 1, "FF FF FF FF FF FF FF FF"},
    };
    for (const auto& c : unsignedCases) {
        SCOPED_TRACE(c.value);
        const Bytes b = Written([&](TSizeEncAccess& a) { a.Write3EncUnsigned(c.value); });
        EXPECT_EQ(Hex(b), c.bytes);
        EXPECT_EQ(TSizeEncAccess::Get3EncUnsignedSize(c.value), int(b.size()));
        TSizeEncAccess r(const_cast<uint8_t*>(b.data()), int32_t(b.size()));
        uint64_t v;
        r.Read3EncUnsigned(v);
        EXPECT_EQ(v, c.value);
    }
    // The same layout with two's complement values: five bits cover -16 to 15, thirteen bits -4096
    // to 4095. For -17 the thirteen bits are 0x1FEF, which with the count bits gives 3F EF.
    const S64Case signedCases[] = {
        {0, "00"},          {-1, "1F"},       {15, "0F"},          {-16, "10"},
        {16, "20 10"},      {-17, "3F EF"},   {-300, "3E D4"},     {-4096, "30 00"},
        {4095, "2F FF"},    {4096, "40 00 10"},
        {(int64_t(1) << 60) - 1, "EF FF FF FF FF FF FF FF"},
        {-(int64_t(1) << 60), "F0 00 00 00 00 00 00 00"},
    };
    for (const auto& c : signedCases) {
        SCOPED_TRACE(c.value);
        const Bytes b = Written([&](TSizeEncAccess& a) { a.Write3EncSigned(c.value); });
        EXPECT_EQ(Hex(b), c.bytes);
        EXPECT_EQ(TSizeEncAccess::Get3EncSignedSize(c.value), int(b.size()));
        TSizeEncAccess r(const_cast<uint8_t*>(b.data()), int32_t(b.size()));
        int64_t v;
        r.Read3EncSigned(v);
        EXPECT_EQ(v, c.value);
    }
    EXPECT_EQ(RaisedMessage([] { Written([](TSizeEncAccess& a) { a.Write3EncUnsigned(uint64_t(1) << 61); }); }),
              "UInt64 value too large to encode");
    // The argument is a signed 64-bit number here, and the message names that type, unlike the one
    // for the unsigned writer above.
    EXPECT_EQ(RaisedMessage([] { TSizeEncAccess::Get3EncUnsignedSize(int64_t(1) << 61); }),
              "Int64 value too large to encode");
    EXPECT_EQ(RaisedMessage([] { Written([](TSizeEncAccess& a) { a.Write3EncSigned(int64_t(1) << 60); }); }),
              "Int64 value too large to encode");
}

TEST(SizeEncAccess, FixedWidthSizesAndSignExtension) {
    // A value and the number of bytes it needs as a plain number, with and without a sign bit.
    struct SizeCase {
        int64_t value;
        int unsignedSize;  // -1: refused
        int signedSize;
    };
    // Zero needs no bytes at all. 128 fits one unsigned byte but needs two signed ones, since the
    // top bit of a single byte would make it negative; 65535 goes from two to three for the same
    // reason.
    const SizeCase cases[] = {
        {0, 0, 0},
        {1, 1, 1},
        {127, 1, 1},
        {128, 1, 2},
        {255, 1, 2},
        {256, 2, 2},
        {-128, -1, 1},
        {-129, -1, 2},
        {65535, 2, 3},
        {(1 << 24) - 1, 3, 4},
        {INT32_MAX, 4, 4},
        {int64_t(INT32_MIN), -1, 4},
        {(int64_t(1) << 40) - 1, 5, 6},
        {int64_t(1) << 55, 7, 8},
        {INT64_MAX, 8, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(TSizeEncAccess::GetSignedSize(c.value), c.signedSize);
        if (c.unsignedSize < 0)
            EXPECT_EQ(RaisedMessage([&] { TSizeEncAccess::GetUnsignedSize(c.value); }),
                      "Cannot take a negative value here");
        else
            EXPECT_EQ(TSizeEncAccess::GetUnsignedSize(c.value), c.unsignedSize);
        // Written in its signed size, the value reads back sign-extended.
        TSizeEncAccess a;
        a.WriteSigned(c.signedSize, c.value);
        a.SetPos(0);
        // Starting at 1 shows that a read of size 0 still stores a zero.
        int64_t back = 1;
        a.ReadSigned(c.signedSize, back);
        EXPECT_EQ(back, c.value);
    }
    TSizeEncAccess a;
    // The fixed-width forms store no length, so the reads must name the same 3 and 2 bytes as the
    // writes. The two bytes of -2 must be widened with sign bits to give -2 in an int32_t.
    a.WriteUnsigned(3, uint32_t(0x00ABCDEF));
    a.WriteSigned(2, int32_t(-2));
    a.SetPos(0);
    uint32_t u;
    a.ReadUnsigned(3, u);
    EXPECT_EQ(u, 0xABCDEFu);
    int32_t s;
    a.ReadSigned(2, s);
    EXPECT_EQ(s, -2);
    EXPECT_EQ(RaisedMessage([] { TSizeEncAccess b; b.WriteUnsigned(2, int32_t(-5)); }),
              "Negative value passed to unsigned function");
    TSizeEncAccess c;
    // 2^31 fits four unsigned bytes but is one more than an int32_t can hold.
    c.WriteUnsigned(4, 0x80000000u);
    c.SetPos(0);
    int32_t i;
    EXPECT_EQ(RaisedMessage([&] { c.ReadUnsigned(4, i); }), "Input value too big for an integer");
}

TEST(SizeEncAccess, PairsAndScaledFloats) {
    // One header byte serves both numbers: the high half for the first, the low half for the
    // second. In a signed pair each half is a sign bit and a 3-bit byte count, so 92 means
    // negative with one byte and positive with two. The magnitudes follow, 05 and then 2C 01 for
    // 300.
    EXPECT_EQ(Hex(Written([](TSizeEncAccess& a) { a.WriteSignedPair(-5, 300); })), "92 05 2C 01");
    // An unsigned zero has a byte count of 0 and adds nothing after the header.
    EXPECT_EQ(Hex(Written([](TSizeEncAccess& a) { a.WriteUnsignedPair(300, 0); })), "20 2C 01");
    // The last pair has magnitudes of seven full bytes, the most that a 3-bit count can name.
    const std::pair<int64_t, int64_t> pairs[] = {
        {0, 0}, {-5, 300}, {1, -1}, {(int64_t(1) << 56) - 1, -((int64_t(1) << 56) - 1)}};
    for (auto [x, y] : pairs) {
        TSizeEncAccess a;
        a.WriteSignedPair(x, y);
        // The unsigned pair is written and read under the same condition; if the two tests
        // differed, the read would run into the end of the block.
        if (x >= 0 && y >= 0) a.WriteUnsignedPair(x, y);
        a.SetPos(0);
        int64_t rx, ry;
        a.ReadSignedPair(rx, ry);
        EXPECT_EQ(rx, x);
        EXPECT_EQ(ry, y);
        if (x >= 0 && y >= 0) {
            a.ReadUnsignedPair(rx, ry);
            EXPECT_EQ(rx, x);
            EXPECT_EQ(ry, y);
        }
    }
    EXPECT_EQ(RaisedMessage([] { Written([](TSizeEncAccess& a) { a.WriteUnsignedPair(-1, 0); }); }),
              "Cannot take a negative value here");

    // 12.34 / 0.01 = 1234 = 0x4D2, stored in the 3Enc form: one extra byte and the top bits 4 make
    // 24, then D2.
    EXPECT_EQ(Hex(Written([](TSizeEncAccess& a) { a.WriteFloat(0.01, 12.34); })), "24 D2");
    TSizeEncAccess f;
    f.WriteFloat(0.01, 12.34);
    // The leading 2 is the byte width, so -3.0 / 0.5 = -6 takes two bytes, and the read has to
    // pass the same width and scale.
    f.WriteFloat(2, 0.5, -3.0);
    f.WriteFloat(0.5, 1.25);  // 2.5 halves: ties go to the even 2
    f.WriteFloat(0.5, 1.75);  // 3.5 halves: to 4
    f.SetPos(0);
    double v;
    f.ReadFloat(0.01, v);
    // 1234 * 0.01 may differ from 12.34 in the last bits, so this comparison allows for rounding;
    // the halves below are exact in binary.
    EXPECT_DOUBLE_EQ(v, 12.34);
    f.ReadFloat(2, 0.5, v);
    EXPECT_EQ(v, -3.0);
    f.ReadFloat(0.5, v);
    EXPECT_EQ(v, 1.0);
    f.ReadFloat(0.5, v);
    EXPECT_EQ(v, 2.0);
    // 1234 needs two bytes, as in the encoding above.
    EXPECT_EQ(TSizeEncAccess::GetFloatSize(0.01, 12.34), 2);
    // Without a scale the result is the number of bytes for the float itself: none for a value
    // this close to zero, 4 if a single is near enough, and 8 otherwise.
    EXPECT_EQ(TSizeEncAccess::GetFloatSize(1e-9), 0);
    EXPECT_EQ(TSizeEncAccess::GetFloatSize(0.5), 4);
    EXPECT_EQ(TSizeEncAccess::GetFloatSize(0.1), 4);  // within 1e-8 as a single
    // The nearest single is 1234567.125, which is 0.025 away and far outside the tolerance.
    EXPECT_EQ(TSizeEncAccess::GetFloatSize(1234567.1), 8);
}

TEST(SizeEncAccess, Strings) {
    // The length and each character are unsigned VEnc numbers, so 3 becomes 83 and 'A' = 41
    // becomes C1.
    EXPECT_EQ(Hex(Written([](TSizeEncAccess& a) { a.WriteString(std::u16string(u"ABC")); })),
              "83 C1 C2 C3");
    // The String2 form uses one plain byte a character when the text allows it; the 80 in the next
    // check marks two bytes a character, lowest first.
    EXPECT_EQ(Hex(Written([](TSizeEncAccess& a) { a.WriteString2(u"AB"); })), "02 41 42");
    EXPECT_EQ(Hex(Written([](TSizeEncAccess& a) { a.WriteString2(u"\u20AC"); })), "81 AC 20");
    // A short string has a plain length byte, while the one-byte WriteString below has a VEnc
    // length; the characters themselves are stored as they are.
    EXPECT_EQ(Hex(Written([](TSizeEncAccess& a) { a.WriteShortString("hi"); })), "02 68 69");
    EXPECT_EQ(Hex(Written([](TSizeEncAccess& a) { a.WriteString(std::string_view("hi")); })),
              "82 68 69");

    // The texts cover the empty string, characters of different encoded widths and the length
    // limits. 64 is the first count that no longer fits the six bits beside the two marks in the
    // String2 header, and 16382 is the longest text that form accepts.
    const std::u16string texts[] = {u"", u"ABC", u"\u00e9t\u00e9 \u20ac", std::u16string(64, u'x'),
                                    std::u16string(300, u'\u4e2d'), std::u16string(16382, u'z')};
    for (const auto& t : texts) {
        SCOPED_TRACE(t.size());
        TSizeEncAccess a;
        a.WriteString(t);
        const int32_t afterText = a.Pos();
        // GetStringSize counts the encoded characters only, so the size of the length prefix is
        // added to it.
        EXPECT_EQ(afterText, TSizeEncAccess::GetVEncUnsignedSize(uint32_t(TSizeEncAccess::GetStringSize(t))) +
                                 TSizeEncAccess::GetStringSize(t));
        a.WriteString2(t);
        a.SetPos(0);
        std::u16string back;
        a.ReadString(back);
        EXPECT_EQ(back, t);
        EXPECT_EQ(a.Pos(), afterText);
        EXPECT_EQ(a.ReadString2(), t);
        EXPECT_EQ(a.Pos(), a.Size());
    }
    // One character more than the longest text above is refused with an assertion.
    EXPECT_THROW(Written([](TSizeEncAccess& a) { a.WriteString2(std::u16string(16383, u'z')); }),
                 EAssertionFailed);

    TSizeEncAccess s;
    s.WriteShortString(std::string(300, 'q'));  // cut to 255 as a short string holds no more
    s.WriteString(std::string_view("one-byte text"));
    // Only the first four characters are stored, and the read below has to ask for the same four.
    s.WriteString(4, std::string_view("abcdef"));
    s.SetPos(0);
    std::string out;
    s.ReadShortString(out);
    EXPECT_EQ(out, std::string(255, 'q'));
    s.ReadString(out);
    EXPECT_EQ(out, "one-byte text");
    s.ReadString(4, out);
    EXPECT_EQ(out, "abcd");
}

TEST(SizeEncAccess, BlockGrowthAndOwnership) {
    TSizeEncAccess a;
    // The first request is rounded up to a block of 1024 bytes; the later one for 3000 gets
    // exactly what it asks for.
    a.SetSize(10);
    EXPECT_EQ(a.Capacity(), 1024);
    EXPECT_TRUE(a.Modified());
    a.SetSize(3000);
    EXPECT_EQ(a.Capacity(), 3000);
    a.SetPos(2500);
    a.SetSize(100);
    EXPECT_EQ(a.Pos(), 100);  // the cursor follows a shrinking size
    // With true the block is given up as well, so the capacity drops to 0 along with the size.
    a.Clear(true);
    EXPECT_EQ(a.Capacity(), 0);
    EXPECT_EQ(a.Size(), 0);

    // Four bytes owned by the test, of which two count as data. Growth is possible only up to the
    // stated capacity of 4.
    uint8_t outside[4] = {0x81, 0x82, 0, 0};
    TSizeEncAccess b(outside, 2, 4);
    EXPECT_FALSE(b.Modified());
    b.SetPos(2);
    b.WriteVEncUnsigned(uint32_t(3));  // fits in the outside capacity
    EXPECT_EQ(b.Size(), 3);
    // The write went into the caller's array itself and not into a copy.
    EXPECT_EQ(outside[2], 0x83);
    // The length byte and eight characters need nine bytes, and a block that belongs to the caller
    // cannot be enlarged.
    EXPECT_THROW(b.WriteString(std::string_view("too long")), EAssertionFailed);

    // Pointed at a smaller outside block, the cursor never writes beyond the stated capacity.
    TSizeEncAccess c;
    c.SetSize(500);
    c.SetPos(400);
    uint8_t small[8] = {};
    // SetMemory passes no length, so SetCapacity has to follow before anything is written. After
    // both calls the size is 8 and no longer 500.
    c.SetMemory(small);
    c.SetCapacity(8);
    EXPECT_EQ(c.Size(), 8);
    c.SetPos(6);
    // Four bytes from position 6 would end at 10, two past the capacity.
    EXPECT_THROW(c.WriteUnsigned(4, uint32_t(1)), EAssertionFailed);
}

// Damaged or truncated data: reads give zeros, stay inside the block and never move past Size.
TEST(SizeEncAccess, DamagedDataStaysInsideTheBlock) {
    {
        TSizeEncAccess empty;
        uint32_t v = 5;
        empty.ReadVEncUnsigned(v);
        EXPECT_EQ(v, 0u);
        EXPECT_EQ(empty.Pos(), 0);
        EXPECT_EQ(empty.ReadDouble(), 0.0);
        EXPECT_EQ(empty.ReadString2(), u"");
    }
    // Besides the values checked inside read, posAfter pins where the cursor stands once the
    // damaged item was read.
    struct Case {
        const char* name;
        Bytes data;
        std::function<void(TSizeEncAccess&)> read;
        int32_t posAfter;
    };
    // How far the cursor moves depends on the form. Numbers with a length in their first byte keep
    // that byte consumed, a one-byte string keeps its whole length prefix consumed, and a
    // fixed-width number or short string leaves the cursor where it was. The two UTF-16 forms use
    // up what is there: a text of 10 ends after "AB", while the String2 with 0x500 characters
    // keeps its full length and is filled up with zeros.
    const Case cases[] = {
        // VEnc length 3 with one byte missing: the low bytes are zero, the cursor stays after
        // the first byte.
        {"short VEnc", {0x21, 0x05},
         [](TSizeEncAccess& a) {
             uint64_t v;
             a.ReadVEncUnsigned(v);
             EXPECT_EQ(v, 0x010000u);
         },
         1},
        {"short 3Enc", {0x41, 0x05},
         [](TSizeEncAccess& a) {
             int64_t v;
             a.Read3EncSigned(v);
             EXPECT_EQ(v, 0x010000);
         },
         1},
        {"fixed width beyond size", {1, 2, 3},
         [](TSizeEncAccess& a) { EXPECT_EQ(a.ReadUI32(), 0u); }, 0},
        {"UTF-16 text count runs past the end", {0x8A, 0xC1, 0xC2},
         [](TSizeEncAccess& a) {
             std::u16string s;
             a.ReadString(s);
             EXPECT_EQ(s, u"AB");
         },
         3},
        {"one-byte string count runs past the end", {0x40, 0xFF, 0x41},
         [](TSizeEncAccess& a) {
             std::string s;
             a.ReadString(s);
             EXPECT_EQ(s, "");
         },
         2},
        {"short string count runs past the end", {0xFF, 0x41},
         [](TSizeEncAccess& a) {
             std::string s;
             a.ReadShortString(s);
             EXPECT_EQ(s, "");
         },
         0},
        {"String2 longer than the block", {0x45, 0x00, 0x41},
         [](TSizeEncAccess& a) {
             const std::u16string s = a.ReadString2();
             ASSERT_EQ(s.size(), 0x500u);
             EXPECT_EQ(s[0], u'A');
             EXPECT_EQ(s[1], 0);
         },
         3},
        {"pair header naming 15 bytes", {0xFF, 1, 2},
         [](TSizeEncAccess& a) {
             int64_t x, y;
             a.ReadUnsignedPair(x, y);
             EXPECT_EQ(x, 0);
             EXPECT_EQ(y, 0);
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Guard bytes after the block must never be consumed.
        Bytes d = c.data;
        d.insert(d.end(), {0xEE, 0xEE, 0xEE, 0xEE});
        // Only the real data is announced as the size, so the guard bytes lie in memory that
        // exists but is out of bounds for the object.
        TSizeEncAccess a(d.data(), int32_t(c.data.size()));
        c.read(a);
        EXPECT_EQ(a.Pos(), c.posAfter);
        EXPECT_LE(a.Pos(), a.Size());
    }
    // 0x21 announces two more bytes and holds the bit worth 65536, one more than a 16-bit
    // character can be.
    Bytes bad = {0x83, 0x21, 0x00, 0x00};  // a code unit of 65536
    TSizeEncAccess t(bad.data(), 4);
    std::u16string s;
    EXPECT_EQ(RaisedMessage([&] { t.ReadString(s); }), "String character encountered that is too large for a Char");
}

// Turns the values into one string of 16-digit numbers, so a whole sequence is compared at once
// and a wrong sign shows in the upper digits.
std::string Joined(std::initializer_list<uint64_t> values) {
    std::string s;
    for (uint64_t v : values) s += IntToHex(v, 16) + ' ';
    return s;
}

// Values read the same whether they end the block or are followed by other bytes, so the
// bytes after a value never leak into it.
TEST(SizeEncAccess, ReadsIgnoreTheBytesThatFollow) {
    struct Case {
        const char* name;
        std::function<void(TSizeEncAccess&)> write;
        std::function<std::string(TSizeEncAccess&)> read;
        std::string expected;
    };
    const Case cases[] = {
        {"fixed widths",
         [](TSizeEncAccess& a) {
             a.WriteUnsigned(1, uint32_t(0x81));
             a.WriteUnsigned(3, uint32_t(0xABCDEF));
             a.WriteSigned(5, int64_t(-3));
             // The top one of the seven bytes is set, so a read that takes in an eighth byte or
             // drops the seventh gives another number.
             a.WriteUnsigned(7, uint64_t(0x00F1F2F3F4F5F6F7));
             a.WriteUnsigned(8, uint64_t(0x8000000000000001));
         },
         [](TSizeEncAccess& a) {
             uint32_t u1, u3;
             a.ReadUnsigned(1, u1);
             a.ReadUnsigned(3, u3);
             int64_t s5;
             a.ReadSigned(5, s5);
             uint64_t u7, u8;
             a.ReadUnsigned(7, u7);
             a.ReadUnsigned(8, u8);
             return Joined({u1, u3, uint64_t(s5), u7, u8});
         },
         Joined({0x81, 0xABCDEF, uint64_t(-3), 0x00F1F2F3F4F5F6F7, 0x8000000000000001})},
        {"VEnc and 3Enc",
         [](TSizeEncAccess& a) {
             a.WriteVEncUnsigned(uint64_t(300));
             a.WriteVEncSigned(int64_t(-70000));
             a.WriteVEncUnsigned(uint32_t(0xFFFFFFFF));
             a.Write3EncSigned(-5);
             a.Write3EncUnsigned(uint64_t(1) << 40);
         },
         [](TSizeEncAccess& a) {
             uint64_t u;
             int64_t s;
             uint32_t u32;
             int64_t t;
             uint64_t tu;
             a.ReadVEncUnsigned(u);
             a.ReadVEncSigned(s);
             a.ReadVEncUnsigned(u32);
             a.Read3EncSigned(t);
             a.Read3EncUnsigned(tu);
             return Joined({u, uint64_t(s), u32, uint64_t(t), tu});
         },
         Joined({300, uint64_t(-70000), 0xFFFFFFFF, uint64_t(-5), uint64_t(1) << 40})},
        {"pairs",
         [](TSizeEncAccess& a) {
             a.WriteSignedPair(-5, 300);
             a.WriteUnsignedPair(70000, 1);
             // 2^48 needs seven bytes, and the zero before it none, so the second number starts
             // right after the header.
             a.WriteSignedPair(0, -(int64_t(1) << 48));
         },
         [](TSizeEncAccess& a) {
             int64_t x1, y1, x2, y2, x3, y3;
             a.ReadSignedPair(x1, y1);
             a.ReadUnsignedPair(x2, y2);
             a.ReadSignedPair(x3, y3);
             return Joined({uint64_t(x1), uint64_t(y1), uint64_t(x2), uint64_t(y2), uint64_t(x3),
                            uint64_t(y3)});
         },
         Joined({uint64_t(-5), 300, 70000, 1, 0, uint64_t(-(int64_t(1) << 48))})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes exact = Written(c.write);
        Bytes padded = exact;
        // Nine bytes outnumber the eight of the widest number, and FF changes any value it leaks
        // into, which a zero might not.
        padded.insert(padded.end(), 9, 0xFF);
        TSizeEncAccess a(const_cast<uint8_t*>(exact.data()), int32_t(exact.size()));
        TSizeEncAccess b(padded.data(), int32_t(padded.size()));
        EXPECT_EQ(c.read(a), c.expected);
        EXPECT_EQ(c.read(b), c.expected);
        // Both cursors have to stop at the end of the written data, with or without the padding.
        EXPECT_EQ(a.Pos(), int32_t(exact.size()));
        EXPECT_EQ(b.Pos(), int32_t(exact.size()));
    }
}

// Narrow targets take exactly their own range, signed and unsigned alike.
TEST(SizeEncAccess, NarrowReadsTakeTheirRangeExactly) {
    // The flags tell which narrow types can hold the value; the rows sit on both sides of each
    // type's upper limit.
    struct Case {
        int32_t value;
        bool fitsInt8, fitsInt16, fitsUInt8, fitsUInt16;
    } cases[] = {
        {0, true, true, true, true},         {127, true, true, true, true},
        {128, false, true, true, true},      {255, false, true, true, true},
        {256, false, true, false, true},     {32767, false, true, false, true},
        {32768, false, false, false, true},  {65535, false, false, false, true},
        {65536, false, false, false, false},
    };
    // The target is passed only for its type, which picks the overload to test. The result tells
    // whether the read was accepted; the value read is not compared here.
    auto reads = [](const Bytes& b, auto target) {
        Bytes copy = b;
        TSizeEncAccess r(copy.data(), int32_t(copy.size()));
        try {
            r.ReadVEncUnsigned(target);
            return true;
        } catch (const Exception&) {
            return false;
        }
    };
    // Also compares the value, so a read that is accepted but cut to fewer bits counts as a
    // failure.
    auto readsSigned = [](const Bytes& b, auto target, int64_t want) {
        Bytes copy = b;
        TSizeEncAccess r(copy.data(), int32_t(copy.size()));
        try {
            r.ReadVEncSigned(target);
            return int64_t(target) == want;
        } catch (const Exception&) {
            return false;
        }
    };
    for (const Case& c : cases) {
        const Bytes u = Written([&](TSizeEncAccess& a) { a.WriteVEncUnsigned(c.value); });
        EXPECT_EQ(reads(u, int8_t()), c.fitsInt8) << c.value;
        EXPECT_EQ(reads(u, int16_t()), c.fitsInt16) << c.value;
        EXPECT_EQ(reads(u, uint8_t()), c.fitsUInt8) << c.value;
        EXPECT_EQ(reads(u, uint16_t()), c.fitsUInt16) << c.value;
        for (int32_t sign : {1, -1}) {
            // A negative range reaches one further than the positive one, so 127 turns into -128,
            // which fits, and 128 into -129, which does not.
            const int32_t v = sign * c.value - (sign < 0 ? 1 : 0);  // -1, -128, -129, ...
            const Bytes sb = Written([&](TSizeEncAccess& a) { a.WriteVEncSigned(v); });
            // The expectation comes from the type limits and not from the table, whose flags
            // describe the positive values only.
            const bool fits8 = v >= -128 && v <= 127, fits16 = v >= -32768 && v <= 32767;
            EXPECT_EQ(readsSigned(sb, int8_t(), v), fits8) << v;
            EXPECT_EQ(readsSigned(sb, int16_t(), v), fits16) << v;
        }
    }
}

}  // namespace sizeenc_test
