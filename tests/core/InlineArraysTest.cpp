/*
 * Exercises TArray, TBitArray and TStringArray where their storage changes shape: a spill from
 * inline slots to the heap, a shrink followed by regrowth, a string too long for the room left.
 * Items and Range turn contents and expectations into vectors, so a failed comparison prints both
 * lists, and ExpectIndexError pins the exact text of range errors. The steps of a test mostly
 * share one container, so adding or removing a call shifts the counts and positions that later
 * lines expect.
 */
#include "core/InlineArrays.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace tarvik;

namespace inlinearrays_test {

std::vector<int32_t> Items(TArray<int32_t>& a) {
    std::vector<int32_t> v;
    for (int32_t x : a) v.push_back(x);
    return v;
}

std::vector<int32_t> Range(int32_t from, int32_t to) {
    std::vector<int32_t> v;
    for (int32_t i = from; i < to; ++i) v.push_back(i);
    return v;
}

// An f that returns normally is recorded as a failure, and an exception of another type escapes to
// the test framework. The index is part of the compared text, so the position the container
// reports is checked too.
void ExpectIndexError(const std::function<void()>& f, int64_t index) {
    try {
        f();
        ADD_FAILURE() << "no error for " << index;
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Array index [" + std::to_string(index) + "] out of bounds");
    }
}

// The inline/heap edge: exactly full, one more, and back.
TEST(InlineArraysTest, InlineHeapEdge) {
    TArray<int32_t> a;
    for (int32_t i = 0; i < 32; ++i) a.Add(i);
    // Items 0 to 31 fill the inline slots; the 33rd item is the first to need the heap.
    EXPECT_EQ(a.HeapLength(), 0);
    a.Add(32);
    EXPECT_EQ(a.HeapLength(), 256);
    EXPECT_EQ(Items(a), Range(0, 33));
    a.DeleteIndex(0);  // item 32 moves back into inline slot 31
    EXPECT_EQ(Items(a), Range(1, 33));
    EXPECT_EQ(a.Count(), 32);
    a.Insert(0, 0);  // item 31 moves into the heap's first slot
    EXPECT_EQ(Items(a), Range(0, 33));
    EXPECT_EQ(a.Pop(), 32);
    EXPECT_EQ(a.Pop(), 31);
    EXPECT_EQ(a.Count(), 31);
    // Slots vacated and slots grown again read as zero, on both sides of the edge.
    a.SetCount(40);
    // Slots 31 and 32 last held the popped values 31 and 32, one inline and one on the heap, so a
    // regrowth without clearing would show them here.
    for (int32_t i = 31; i < 40; ++i) EXPECT_EQ(a[i], 0) << i;
    for (int32_t i = 0; i < 40; ++i) a[i] = 7;
    // The cut from 40 to 20 drops sevens from inline slots 20 to 31 and from the heap positions 32
    // to 39.
    a.SetCount(20);
    a.SetCount(40);
    for (int32_t i = 20; i < 40; ++i) EXPECT_EQ(a[i], 0) << i;
    a.SetCount(0);
    // Storing past the end grows the array: position 35 on an empty array makes 36 items, with
    // zeros in the gap.
    a.SetItem(35, 9);
    for (int32_t i = 0; i < 35; ++i) EXPECT_EQ(a[i], 0) << i;
    EXPECT_EQ(a[35], 9);
    EXPECT_EQ(a.HeapLength(), 256);  // never shrinks
    // A copy is independent, inline and heap parts alike.
    TArray<int32_t> b = a;
    b[0] = 1;
    b[35] = 1;
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[35], 9);
}

TEST(InlineArraysTest, ArrayOperations) {
    TArray<int32_t> a;
    a.SetItem(10, 5);
    EXPECT_EQ(a.Count(), 11);
    EXPECT_EQ(Items(a), (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}));
    a.Clear();
    for (int32_t i = 0; i < 10; ++i) a.Add(i);
    // The second argument is the final position, counted after the item is taken out: 0 leaves the
    // front and lands at position 5, while 1 to 5 move down by one.
    a.MoveItem(0, 5);
    EXPECT_EQ(Items(a), (std::vector<int32_t>{1, 2, 3, 4, 5, 0, 6, 7, 8, 9}));
    a.MoveItem(9, 0);
    EXPECT_EQ(Items(a), (std::vector<int32_t>{9, 1, 2, 3, 4, 5, 0, 6, 7, 8}));
    EXPECT_TRUE(a.Delete(4));  // the item 4, not position 4
    EXPECT_EQ(Items(a), (std::vector<int32_t>{9, 1, 2, 3, 5, 0, 6, 7, 8}));
    EXPECT_FALSE(a.Delete(42));
    a.SetItem(0, 100);  // stores at position 0
    EXPECT_EQ(*a.GetItem(0), 100);
    EXPECT_EQ(a.IndexOf(7), 7);
    EXPECT_EQ(a.IndexOf(42), -1);
    // The first call appends 42 at position 9; the second finds it there and adds nothing.
    EXPECT_EQ(a.AddUnique(42), 9);
    EXPECT_EQ(a.AddUnique(42), 9);
    EXPECT_TRUE(a.Contains(42));
    EXPECT_EQ(*a.Last(), 42);
    a.DeleteLast();
    EXPECT_FALSE(a.Contains(42));
    int32_t sum = 0;
    a.ForEach([&](const int32_t& x) { sum += x; });
    EXPECT_EQ(sum, 100 + 1 + 2 + 3 + 5 + 0 + 6 + 7 + 8);
    // Items removed while walking: the walk stops with the position it can no longer reach.
    ExpectIndexError([&] { a.ForEach([&](const int32_t&) { a.DeleteLast(); }); }, 5);
    // That walk visited positions 0 to 4 and dropped one item at each, so nine items became four.
    // The rest, 100, 1, 2 and 3, are not negative, so seen gains one for each.
    auto e = a.GetEnumerator();
    int32_t seen = 0;
    while (e.MoveNext()) seen += *e.GetCurrent() >= 0;
    EXPECT_EQ(seen, a.Count());
}

TEST(InlineArraysTest, ArrayErrorsLeaveTheArrayAlone) {
    TArray<int32_t> a;
    // The last position of an empty array works out as 0 - 1, and that is the index the error
    // names.
    ExpectIndexError([&] { a.Pop(); }, -1);
    ExpectIndexError([&] { a.Last(); }, -1);
    ExpectIndexError([&] { a.GetItem(0); }, 0);
    ExpectIndexError([&] { a.SetItem(-1, 1); }, -1);
    a.Add(1);
    a.Add(2);
    ExpectIndexError([&] { a.DeleteIndex(2); }, 2);
    ExpectIndexError([&] { a.Insert(3); }, 3);
    ExpectIndexError([&] { a.MoveItem(5, 0); }, 5);
    // The target must be an existing position, so with two items 2 is already out of range.
    ExpectIndexError([&] { a.MoveItem(0, 2); }, 2);
    EXPECT_EQ(Items(a), (std::vector<int32_t>{1, 2}));
}

// No padding: items compare byte for byte, padding included.
struct TRec {
    int32_t A;
    // Fills the four bytes that the alignment of B would otherwise leave as padding after A.
    int32_t Spare;
    double B;
};

TEST(InlineArraysTest, RecordsCompareAsBytes) {
    TArray<TRec> a;
    a.Add(TRec{1, 0, 2.0});
    EXPECT_EQ(a.IndexOf(TRec{1, 0, 2.0}), 0);
    EXPECT_EQ(a.IndexOf(TRec{1, 0, 2.5}), -1);
    TRec* p = a.Insert(0);
    EXPECT_EQ(p->A, 0);
    EXPECT_EQ(p->B, 0.0);
}

TEST(InlineArraysTest, BitArray) {
    TBitArray b;
    b.SetItem(40, true);
    EXPECT_EQ(b.Count(), 41);
    EXPECT_EQ(b.Words().Count(), 2);
    for (int32_t i = 0; i < 40; ++i) EXPECT_FALSE(b[i]);
    EXPECT_TRUE(b[40]);
    TBitArray c;
    c.Add(true);
    c.Add(false);
    c.Add(true);
    EXPECT_EQ(c.ToUTF8(), "1,0,1");
    EXPECT_EQ(c.ToString(), u"1,0,1");
    // Appending an array to itself must stop at the three bits it began with, although it grows
    // meanwhile.
    c.AddArray(c);
    EXPECT_EQ(c.ToUTF8(), "1,0,1,1,0,1");
    c.Delete(0);  // really removes
    EXPECT_EQ(c.ToUTF8(), "0,1,1,0,1");
    c.Delete(4);
    EXPECT_EQ(c.ToUTF8(), "0,1,1,0");
    std::string walk;
    for (auto e = c.GetEnumerator(); e.MoveNext();) walk += e.GetCurrent() ? '1' : '0';
    EXPECT_EQ(walk, "0110");
    ExpectIndexError([&] { c.GetItem(4); }, 4);
    ExpectIndexError([&] { c.GetItem(-1); }, -1);
    ExpectIndexError([&] { c.Delete(4); }, 4);
    ExpectIndexError([&] { c.SetItem(-1, true); }, -1);
}

// Bits cut off by a shrink never come back: not through Add(false), SetCount or SetItem.
TEST(InlineArraysTest, BitArrayKeepsNoStaleBits) {
    // Lengths on both sides of the 32-bit word edge, plus the empty array.
    for (int32_t keep : {0, 1, 5, 31, 32, 33, 63}) {
        TBitArray b(70);
        for (int32_t i = 0; i < 70; ++i) b.SetItem(i, true);
        b.SetCount(keep);
        b.Add(false);
        EXPECT_FALSE(b[keep]) << keep;
        b.SetCount(70);
        for (int32_t i = keep; i < 70; ++i) ASSERT_FALSE(b[i]) << keep << " " << i;
        b.SetCount(keep);
        // This writes bit 69 alone; the bits from keep to 68 get their value from the growth.
        b.SetItem(69, false);
        for (int32_t i = keep; i < 70; ++i) ASSERT_FALSE(b[i]) << keep << " " << i;
    }
}

TEST(InlineArraysTest, StringArray) {
    TStringArray s;
    s.Add(std::string(4000, 'a'));
    s.Add(std::string(200, 'b'));
    // The 200 bytes do not fit behind the first 4000 and go to the heap, yet the shorter "cd"
    // added later goes inline again. Storage order therefore differs from item order.
    EXPECT_EQ(s.StackUsed(), 4000);
    EXPECT_EQ(s.HeapUsed(), 200);
    EXPECT_EQ(s.HeapLength(), 16384);
    s.Add("cd");  // still fits inline
    EXPECT_EQ(s.StackUsed(), 4002);
    s.Remove(2);
    EXPECT_EQ(s.StackUsed(), 4000);
    s.Remove(1);
    EXPECT_EQ(s.HeapUsed(), 0);
    // With true a missing string is added and its new position returned, which is why the plain
    // search below finds it.
    EXPECT_EQ(s.IndexOf("xyz", true), 1);
    EXPECT_EQ(s.IndexOf("xyz"), 1);
    EXPECT_EQ(s.AddUnique("xyz"), 1);
    EXPECT_TRUE(s.Contains("xyz"));
    EXPECT_TRUE(s.Remove("xyz"));
    EXPECT_FALSE(s.Remove("xyz"));
    int32_t len;
    EXPECT_EQ(*s.GetPointer(0, len), 'a');
    EXPECT_EQ(len, 4000);
    ExpectIndexError([&] { s.GetItem(1); }, 1);
    ExpectIndexError([&] { s.Remove(5); }, 5);
    // Unlike TArray, the string array does not grow on SetItem: with one item, position 1 is an
    // error.
    ExpectIndexError([&] { s.SetItem(1, "x"); }, 1);

    TStringArray t;
    t.Add("ab");
    t.Add("cd");
    EXPECT_EQ(t.ToUTF8('"', ','), "\"ab\",\"cd\"");
    EXPECT_EQ(t.ToString(u'"', u','), u"\"ab\",\"cd\"");
    EXPECT_EQ(t.ToUTF8(0, 0), "abcd");
    t.SetItem(0, "replaced");  // does what it says
    // The new value is a view of an item of the same array, so it has to stay readable while item
    // 1 is rewritten.
    t.SetItem(1, t.View(0));
    EXPECT_EQ(t.ToUTF8(0, ','), "replaced,replaced");
    t.SetItem(1, "\xC3\xA9");
    EXPECT_EQ(t.ToString(0, u','), u"replaced,\u00e9");
    std::string all;
    t.ForEach([&](const std::string& x) { all += x + ";"; });
    EXPECT_EQ(all, "replaced;\xC3\xA9;");
    TStringArray u;
    u.Init(3);
    EXPECT_EQ(u.Count(), 3);
    EXPECT_EQ(u.GetItem(2), "");
    u.Clear();
    EXPECT_EQ(u.Count(), 0);
}

}  // namespace inlinearrays_test
