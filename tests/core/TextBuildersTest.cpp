/*
 * Checks two text buffers, one of UTF-16 characters and one of UTF-8 bytes, that start in inline
 * storage and move to the heap when it is full. Capacities are compared exactly, so a changed
 * growth rule shows up here even if the text stays right. Clearing empties a buffer but keeps its
 * heap memory for the next text.
 */
#include "core/TextBuilders.h"

#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace tarvik;

namespace textbuilders_test {

TEST(TextBuildersTest, WideCharsInlineThenHeap) {
    TWideChars w;
    for (int i = 0; i < 50; ++i) w.Append(u'x');
    EXPECT_FALSE(w.OnHeap());
    EXPECT_EQ(w.RemainingChars(), 0);
    w.Append(u'y');
    EXPECT_TRUE(w.OnHeap());
    EXPECT_EQ(w.Capacity(), 100);
    EXPECT_EQ(w.AsString(), std::u16string(50, u'x') + u"y");
    w.Clear();
    EXPECT_TRUE(w.OnHeap());
    EXPECT_EQ(w.Length(), 0);
    // Growth on the heap doubles, or takes what one append needs.
    w.Append(std::u16string(150, u'z'));
    // Doubling 100 covers the 150 characters needed. The next append needs 150 + 500 = 650, more
    // than twice 200, so the capacity becomes exactly 650.
    EXPECT_EQ(w.Capacity(), 200);
    w.Append(std::u16string(500, u'z'));
    EXPECT_EQ(w.Capacity(), 650);
    // A copy is a value of its own.
    TWideChars small(u"ab");
    TWideChars copy = small;
    copy.Append(u'c');
    EXPECT_EQ(small.AsString(), u"ab");
    EXPECT_EQ(copy.AsString(), u"abc");
}

TEST(TextBuildersTest, WideCharsAppends) {
    TWideChars w;
    w.Append(u"x");
    w.Append(std::string_view("\xC3\xA9"));
    EXPECT_EQ(w.AsString(), u"x\u00e9");
    w.Init();
    w.Append(7, 3);
    w.Append(u' ');
    // The width counts digits only, so the sign comes on top and -7 becomes -007. A number with
    // more digits than the width, such as 1234 in 3, throws instead of being cut.
    w.Append(-7, 3);
    w.Append(u' ', u'|', u' ');
    w.Append(0.1, 15, u'.');
    w.Append(u' ', u'|');
    // Written as a subtraction because 2147483648 does not fit an int. The lowest value has no
    // positive counterpart, so formatting cannot simply negate it.
    w.Append(-2147483647 - 1);
    w.Append(u'/');
    w.Append(uint32_t(4294967295u));
    w.Append(u'/');
    w.Append(int64_t(-9223372036854775807LL - 1));
    w.Append(u'/');
    w.Append(uint32_t(42), 5);
    EXPECT_EQ(w.AsString(), u"007 -007 | 0.1 |-2147483648/4294967295/-9223372036854775808/00042");
    EXPECT_THROW(w.Append(1234, 3), Exception);
    w.Init(std::string_view("a"));
    w.Append(u"b", u"c");
    w.Append(u"d", u"e", u"f");
    TWideChars other(u"g");
    w.Append(other);
    EXPECT_EQ(w.AsString(), u"abcdefg");
    w.Init();
    w.AppendSubStr(u"abcdef", 2);
    w.Append(u'|');
    w.AppendSubStr(u"abcdef", 2, 2);
    w.Append(u'|');
    // Start positions count from 0. A start at or past the end adds nothing, and a count that runs
    // past the end is cut there, so only bc follows the second bar.
    w.AppendSubStr(u"abc", 5);
    w.AppendSubStr(u"abc", 3, 1);
    w.AppendSubStr(u"abc", 1, 10);
    EXPECT_EQ(w.AsString(), u"cdef|cd|bc");
}

TEST(TextBuildersTest, UTF8) {
    TUTF8 u;
    EXPECT_EQ(u.Free(), 4096);
    const std::string block(5000, 'q');
    u.Append(block);
    EXPECT_TRUE(u.OnHeap());
    EXPECT_EQ(u.Size(), 5000);
    EXPECT_EQ(u.Free(), 16384 - 5000);
    u.Clear();
    EXPECT_TRUE(u.OnHeap());
    EXPECT_EQ(u.Free(), 16384);
    u.AppendInt(-2147483647 - 1);
    u.AppendByte(' ');
    u.AppendInt64(-9223372036854775807LL - 1);
    u.AppendCRLF();
    u.AppendFloat(15, ',', 2.5);
    u.AppendString(u"\u20ac");
    EXPECT_EQ(u.AsUTF8(), "-2147483648 -9223372036854775808\r\n2,5\xE2\x82\xAC");
    int32_t pos;
    EXPECT_TRUE(u.Find('\n', pos));
    EXPECT_EQ(pos, 33);
    // The search starts at offset 1 and so skips the minus at 0. The first number fills offsets 0
    // to 10 and the space 11, which puts the next minus at 12.
    EXPECT_TRUE(u.Find('-', pos, 1));
    EXPECT_EQ(pos, 12);
    EXPECT_FALSE(u.Find('#', pos));
    EXPECT_EQ(pos, -1);
    EXPECT_FALSE(u.Find('-', pos, 1000));
    // Writing straight into reserved room.
    TUTF8 r;
    // Reserve comes first because it may have to make room; the bytes written at End become part
    // of the text only once Advance has counted them.
    Byte* start = r.Reserve(3);
    EXPECT_EQ(start, r.End());
    std::memcpy(r.End(), "abc", 3);
    r.Advance(3);
    EXPECT_EQ(r.AsUTF8(), "abc");
    // A surrogate pair makes one four-byte character.
    r.Clear();
    r.AppendString(u"\U0001F600");
    EXPECT_EQ(r.AsUTF8(), "\xF0\x9F\x98\x80");
}

}  // namespace textbuilders_test
