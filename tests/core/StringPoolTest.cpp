/*
 * Checks that a string pool gives equal texts one address and that a string block finds its texts
 * again by offset or by ordinal. A pooled pointer leads to a length prefix followed by the UTF-8
 * bytes, so the tests go from the prefix encoding to interning, block growth and index growth.
 * Several tests read the pool's counters and block list directly, which ties them to exact sizes
 * as well as to results. Each test builds its own pool or block, so their order does not matter.
 */
#include "core/StringBlock.h"
#include "core/StringPool.h"

#include "platform/rtl/Assert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

using namespace tarvik;

namespace stringpool_test {

// Widening the bytes to int lets them compare with a braced list and makes a failed check print
// numbers.
std::vector<int> Prefix(const Byte* p, int n) { return std::vector<int>(p, p + n); }

TEST(StringPoolTest, LookupHash) {
    // The published check values of hashlittle.
    EXPECT_EQ(HashLittle("", 0, 0), 0xdeadbeefu);
    // An empty key skips the mixing, so the result is 0xdeadbeef plus the seed, wrapped to 32
    // bits: twice 0xdeadbeef gives 0xbd5b7dde.
    EXPECT_EQ(HashLittle("", 0, 0xdeadbeef), 0xbd5b7ddeu);
    EXPECT_EQ(HashLittle("Four score and seven years ago", 30, 0), 0x17770551u);
    EXPECT_EQ(HashLittle("Four score and seven years ago", 30, 1), 0xcd628161u);
}

TEST(StringPoolTest, PrefixLengths) {
    struct TCase {
        int32_t Length;
        std::vector<int> Bytes;
    };
    // Lengths on both sides of each change of prefix size. Up to 240 the length is the byte
    // itself. Two bytes b0 b1 mean 240 + (b0 - 241) * 256 + b1, so 252, 255 gives 240 + 2816 + 255
    // = 3311. After 253 come two bytes, high one first, added to 3312: 255 * 256 + 253 + 3312 =
    // 68845. After 254 come three bytes added to 68846.
    const TCase cases[] = {
        {0, {0}},           {240, {240}},          {241, {241, 1}},
        {3311, {252, 255}}, {3312, {253, 0, 0}},   {68845, {253, 255, 253}},
        {68846, {254, 0, 0, 0}},
    };
    TStringPool pool;
    for (const TCase& c : cases) {
        Byte prefix[5];
        EXPECT_EQ(Prefix(prefix, TStringPool::EncodePrefix(uint32_t(c.Length), prefix)), c.Bytes) << c.Length;
        // An empty string has no pooled form: AddUTF8 gives nullptr for it, so there is no prefix
        // to read back.
        if (c.Length == 0) continue;
        const std::string s(size_t(c.Length), 'x');
        const Byte* p = pool.AddUTF8(s);
        EXPECT_EQ(Prefix(p, int(c.Bytes.size())), c.Bytes) << c.Length;
        int32_t len;
        TStringPool::GetData(p, len);
        EXPECT_EQ(len, c.Length);
        EXPECT_EQ(TStringPool::GetString(p), s);
    }
    Byte prefix[5];
    EXPECT_EQ(Prefix(prefix, TStringPool::EncodePrefix(16846060, prefix)), (std::vector<int>{254, 255, 255, 254}));
    // From here on 255 is followed by the plain length, low byte first: 16846061 is 0x01010CED.
    // Only the encoder is tried at this size, which spares the test a 16 MB string.
    EXPECT_EQ(Prefix(prefix, TStringPool::EncodePrefix(16846061, prefix)), (std::vector<int>{255, 0xED, 0x0C, 0x01, 0x01}));
}

TEST(StringPoolTest, InterningAndBlocks) {
    TStringPool pool;
    EXPECT_EQ(pool.AddUTF8(""), nullptr);
    const std::string thousand(1000, 'k');
    const Byte* p = pool.AddUTF8(thousand);
    ASSERT_EQ(pool.Blocks.size(), 1u);
    EXPECT_EQ(pool.Blocks[0].StringData.size(), 16384u);
    EXPECT_EQ(pool.AddUTF8(thousand), p);
    EXPECT_EQ(pool.StringCount, 1);
    const Byte* a = pool.AddUTF8("a");
    const Byte* A = pool.AddUTF8("A");
    EXPECT_NE(a, A);
    EXPECT_EQ(pool.StringCount, 3);
    const Byte* u = pool.Add(u"Stra\u00dfe \u20ac");
    // The literal is split because e is a hex digit and would otherwise be read as part of the
    // \x9F escape.
    EXPECT_EQ(TStringPool::GetString(u), "Stra\xC3\x9F" "e \xE2\x82\xAC");
    EXPECT_EQ(pool.AddUTF8("Stra\xC3\x9F" "e \xE2\x82\xAC"), u);
    // The next block is four times the last; a string of a million bytes gets its own array.
    pool.AddUTF8(std::string(16000, 'b'));
    // The first block has taken 1002 bytes for the thousand characters and their prefix, so fewer
    // than the 16003 bytes needed now are left in its 16384.
    ASSERT_EQ(pool.Blocks.size(), 2u);
    EXPECT_EQ(pool.Blocks[1].StringData.size(), 65536u);
    const std::string large(1048571, 'L');
    const Byte* l = pool.AddUTF8(large);
    EXPECT_EQ(pool.LargeStrings.size(), 1u);
    EXPECT_EQ(TStringPool::GetString(l), large);
    EXPECT_EQ(pool.AddUTF8(large), l);
    // Pointers handed out earlier still read back after all this growth.
    EXPECT_EQ(TStringPool::GetString(p), thousand);
    EXPECT_EQ(TStringPool::GetString(a), "a");
}

// "label 3045560042" has the lookup hash FFFFFFFF, which would make the pooled hash 0, the
// mark of an empty slot: it must still be found again.
TEST(StringPoolTest, AStringWhoseHashWouldBeZeroIsFound) {
    const std::string s = "label 3045560042";
    ASSERT_EQ(HashLittle(s.data(), s.size(), 0), 0xFFFFFFFFu);
    TStringPool pool;
    const Byte* p = pool.AddUTF8(s);
    EXPECT_EQ(pool.AddUTF8(s), p);
    EXPECT_EQ(pool.StringCount, 1);
}

// Random label texts with many repeats, against std::unordered_set.
TEST(StringPoolTest, RandomisedAgainstUnorderedSet) {
    std::mt19937 rng(125);
    TStringPool pool;
    std::unordered_map<std::string, const Byte*> ref;
    for (int i = 0; i < 200000; ++i) {
        const uint32_t r = rng();
        std::string s = "L" + std::to_string(r % 60000);
        // About one draw in 97 becomes a run of a single letter, 0 to 4999 long. This mixes in
        // longer prefixes and now and then the empty string handled below.
        if (r % 97 == 0) s.assign(size_t(rng() % 5000), char('a' + r % 26));
        const Byte* p = pool.AddUTF8(s);
        if (s.empty()) {
            ASSERT_EQ(p, nullptr);
            continue;
        }
        // emplace keeps the pointer stored at the first sight of a text, so a repeat must come
        // back with that same address.
        const auto [it, added] = ref.emplace(s, p);
        ASSERT_EQ(it->second, p) << s;
        (void)added;
    }
    EXPECT_EQ(size_t(pool.StringCount), ref.size());
    for (const auto& [s, p] : ref) ASSERT_EQ(TStringPool::GetString(p), s);
    EXPECT_GT(pool.CurPrime, 7);
}

uint32_t ConstantHash(const void*, size_t, uint32_t) { return 41; }

// Strings that all share one hash fill one bucket: every depth + 1 strings rebuild the index,
// through the whole prime table and beyond it, and every string stays findable.
TEST(StringPoolTest, IndexGrowsPastThePrimeTable) {
    EXPECT_EQ(TStringPool::BucketCountAt(7), 1031);
    EXPECT_EQ(TStringPool::BucketCountAt(19), 4194319);
    EXPECT_EQ(TStringPool::BucketCountAt(20), 8388617);
    EXPECT_EQ(TStringPool::BucketCountAt(21), 16777259);  // the first prime above 2 * 8388617
    TStringPool pool;
    // The hash is swapped before the first insertion, as entries filed under another hash would
    // spoil the single-bucket setup and the exact collision count.
    pool.HashBytes = &ConstantHash;
    std::vector<const Byte*> added;
    for (int i = 0; pool.CurPrime < 21; ++i) {
        added.push_back(pool.AddUTF8("s" + std::to_string(i)));
        // Ends the test if the index stops growing, since the loop condition alone would then
        // never turn false.
        ASSERT_LT(i, 100);
    }
    EXPECT_EQ(pool.CurPrime, 21);
    EXPECT_EQ(pool.BucketCount, 16777259);
    EXPECT_EQ(pool.BucketDepth, 16);
    for (size_t i = 0; i < added.size(); ++i) EXPECT_EQ(pool.AddUTF8("s" + std::to_string(i)), added[i]);
    EXPECT_EQ(size_t(pool.StringCount), added.size());
    // All share one hash: the last insertion met every other entry of the bucket.
    EXPECT_EQ(pool.CollisionCount, int32_t(added.size() * (added.size() - 1) / 2));
}

TEST(StringBlockTest, ReadsByOffsetAndOrdinal) {
    TStringBlock b;
    const int64_t o0 = b.AddString("a"), o1 = b.AddString("bc"), o2 = b.AddString("d");
    EXPECT_EQ(o0, 0);
    EXPECT_EQ(b.Count(), 3);
    EXPECT_EQ(b.GetStringAt(o1), "bc");
    EXPECT_EQ(b.GetStringAt(o2), "d");
    // The ordinals go forward, back to 0 and forward again, so an answer may not depend on which
    // string was asked for before.
    EXPECT_EQ(b.GetNthString(1), "bc");
    EXPECT_EQ(b.GetNthString(2), "d");
    EXPECT_EQ(b.GetNthString(0), "a");
    EXPECT_EQ(b.GetNthString(2), "d");
    const int32_t end = b.Data().Size();
    EXPECT_EQ(b.AddString("\xC3\xA9t\xC3\xA9 \xE2\x82\xAC"), end);
    EXPECT_EQ(b.GetNthString(3), "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC");
    try {
        b.GetNthString(4);
        ADD_FAILURE();
    } catch (const EAssertionFailed& e) {
        EXPECT_EQ(e.Message(), "Assertion failure (StringBlock)");
    }
    EXPECT_THROW(b.GetNthString(-1), EAssertionFailed);
    // Both forms of Clear empty the block and restart offsets at 0; with true the buffer is given
    // up as well, leaving capacity 0.
    b.Clear(false);
    EXPECT_EQ(b.Count(), 0);
    EXPECT_EQ(b.AddString("new"), 0);
    EXPECT_EQ(b.GetNthString(0), "new");
    b.Clear(true);
    EXPECT_EQ(b.Data().Capacity(), 0);
}

}  // namespace stringpool_test
