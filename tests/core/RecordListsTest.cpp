/*
 * Checks the typed record lists against exact values, bytes and error messages. The first tests
 * drive the lists in memory: sorted insertion, growth, count changes, sorting and moving. The
 * later ones save a list to a byte stream, compare it with bytes built by hand and load it back,
 * first directly and then as a published property of a component. Small helpers turn a list into a
 * plain vector, so one comparison covers its whole state. Capacities and messages are spelled out,
 * so a change to either in the lists needs the same change here.
 */
#include "core/RecordLists.h"

#include "platform/rtl/ComponentStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace tarvik {

// An object with a published float list, as the coordinate-system parameters are stored.
class TParamHolder : public TObject {
    TARVIK_CLASS(TParamHolder)
public:
    // Hands out the address of the member, so loading a component fills this very list and the
    // holder keeps ownership.
    TFloatList* GetParameterValues() { return &FParameterValues; }
    TFloatList FParameterValues;
};

TARVIK_REGISTER_CLASS(TParamHolder, TObject) { c.Property("ParameterValues", &TParamHolder::GetParameterValues); }

}  // namespace tarvik

using namespace tarvik;

namespace record_lists_test {


namespace {

std::vector<int32_t> Values(const TIntList& list) {
    std::vector<int32_t> v;
    for (int32_t i = 0; i < list.Count(); ++i) v.push_back(list.Get(i));
    return v;
}

std::vector<uint8_t> Saved(const TRecList& list) {
    TBytesStream s;
    list.SaveToStream(s);
    return s.ToBytes();
}

// Copies the bytes of v as they lie in memory, so T must be a plain number type and the byte order
// is that of the machine.
template <typename T>
void Append(std::vector<uint8_t>& bytes, T v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    bytes.insert(bytes.end(), p, p + sizeof v);
}

}  // namespace

TEST(RecordLists, SortedAddFollowsTheDuplicateRule) {
    TIntList list;
    list.SetSorted(true);
    list.Add(5);
    list.Add(3);
    // With the rule left at its default the second 5 is dropped, and Add answers with the index of
    // the 5 already there.
    EXPECT_EQ(list.Add(5), 1);
    EXPECT_EQ(Values(list), (std::vector<int32_t>{3, 5}));

    TIntList accept;
    accept.Duplicates = TDuplicates::dupAccept;
    accept.SetSorted(true);
    for (int v : {3, 5, 5}) accept.Add(v);
    EXPECT_EQ(accept.Add(5), 1);  // before the run of equal values
    EXPECT_EQ(accept.Count(), 4);

    TIntList refuse;
    refuse.Duplicates = TDuplicates::dupError;
    refuse.SetSorted(true);
    refuse.Add(3);
    refuse.Add(5);
    try {
        refuse.Add(5);
        FAIL() << "duplicate accepted";
    } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), "List cannot contain duplicate values");
    }
    EXPECT_EQ(Values(refuse), (std::vector<int32_t>{3, 5}));

    // The tuples differ only in their second number. Neither a rule nor sorting is set here, so
    // this list refuses a repeated first number by itself.
    TInt64TupleList tuples;
    TInt64Tuple a{7, 1}, b{7, 2};
    tuples.Add(&a);
    EXPECT_THROW(tuples.Add(&b), EListError);
}

TEST(RecordLists, GrowthCountAndZeroedRecords) {
    TIntList list;
    std::vector<int32_t> capacities;
    // Capacity starts at 16, doubles up to 1024 and then grows by a quarter: 1024 + 256 = 1280,
    // 1280 + 320 = 1600, 1600 + 400 = 2000. Item 1601 is the first to need 2000, hence the loop
    // limit.
    for (int i = 0; i < 1601; ++i) {
        list.Add(i);
        if (capacities.empty() || capacities.back() != list.Capacity()) capacities.push_back(list.Capacity());
    }
    EXPECT_EQ(capacities, (std::vector<int32_t>{16, 32, 64, 128, 256, 512, 1024, 1280, 1600, 2000}));

    TIntList counted;
    // SetCount leaves a quarter to spare, 100 + 25 = 125.
    counted.SetCount(100);
    EXPECT_EQ(counted.Capacity(), 125);
    EXPECT_EQ(counted.Get(99), 0);

    // A record made after a delete or a cut is zero, never the old record's bytes.
    TIntList reused;
    for (int v : {1, 2, 3}) reused.Add(v);
    reused.Delete(2);
    EXPECT_EQ(reused.Get(reused.Add()), 0);
    reused.SetCount(1);
    reused.SetCount(3);
    EXPECT_EQ(Values(reused), (std::vector<int32_t>{1, 0, 0}));

    EXPECT_THROW(list.Get(-1), EListError);
    try {
        list.SetCount(-5);
        FAIL();
    } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), "List count out of bounds (-5)");
    }
    try {
        // The list holds 1601 items, so a capacity of 3 would cut off records in use.
        list.SetCapacity(3);
        FAIL();
    } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), "List capacity out of bounds (3)");
    }
    try {
        // An index equal to the count is the first one past the end.
        list.Delete(1601);
        FAIL();
    } catch (const EListError& e) {
        EXPECT_EQ(e.Message(), "List index out of bounds (1601)");
    }
}

TEST(RecordLists, SortFindAndMove) {
    TIntList list;
    for (int v : {3, 1, 2}) list.Add(v);
    // Switching sorting on orders the items already present, not just later additions.
    list.SetSorted(true);
    EXPECT_EQ(Values(list), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(list.IndexOf(3), 2);
    EXPECT_EQ(list.Remove(2), 1);
    EXPECT_EQ(list.IndexOf(2), -1);

    // A constant seed makes the run repeatable. 5000 draws from 1000 possible values guarantee
    // duplicates, which sorting an existing list must keep.
    std::mt19937 rng(7);
    TInt64List big;
    std::vector<int64_t> expected;
    for (int i = 0; i < 5000; ++i) {
        const int64_t v = int64_t(rng() % 1000) - 500;
        big.Add(v);
        expected.push_back(v);
    }
    big.SetSorted(true);
    std::sort(expected.begin(), expected.end());
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(big.Get(i), expected[size_t(i)]);

    TIntList moved;
    for (int v : {10, 20, 30, 40}) moved.Add(v);
    // Moving item 0 to index 3 gives 20, 30, 40, 10; exchanging the first two then gives 30, 20,
    // 40, 10.
    moved.MoveItem(0, 3);
    moved.Exchange(0, 1);
    EXPECT_EQ(Values(moved), (std::vector<int32_t>{30, 20, 40, 10}));

    TFloatList floats;
    floats.Add(1.0);
    floats.Add(std::nan(""));
    // A NaN equals nothing, itself included, so the search misses the one that is stored.
    EXPECT_EQ(floats.IndexOf(std::nan("")), -1);
    floats.SetSorted(true);  // a NaN must not run the sort off the list
    EXPECT_EQ(floats.Count(), 2);
}

TEST(RecordLists, StreamBytes) {
    TFloatList floats;
    for (double v : {1.5, 2.0, -3.0}) floats.Add(v);
    // The stream is a 32-bit count, a 32-bit record size and then the raw records: 4 + 4 + 3 * 8 =
    // 32 bytes.
    std::vector<uint8_t> expected;
    Append<int32_t>(expected, 3);
    Append<int32_t>(expected, 8);
    for (double v : {1.5, 2.0, -3.0}) Append(expected, v);
    EXPECT_EQ(Saved(floats), expected);
    EXPECT_EQ(expected.size(), 32u);

    TIntList empty;
    // An empty list still writes both header numbers, the record size of 4 included.
    EXPECT_EQ(Saved(empty), (std::vector<uint8_t>{0, 0, 0, 0, 4, 0, 0, 0}));

    TFloatList back;
    TBytesStream s(expected);
    back.LoadFromStream(s);
    EXPECT_EQ(back.Count(), 3);
    EXPECT_EQ(back.Get(2), -3.0);
}

TEST(RecordLists, StreamOfAnotherRecordSizeOrDamagedIsRefused) {
    TFloatList floats;
    floats.Add(1.5);
    TBytesStream s(Saved(floats));
    TIntList ints;
    ints.Add(42);
    try {
        ints.LoadFromStream(s);
        FAIL() << "record size 8 taken into a list of 4-byte records";
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), "Stream holds records of 8 bytes; a TIntList holds records of 4 bytes");
    }
    // The size check has to come before the old contents are dropped, so the refused load leaves
    // 42 in place.
    EXPECT_EQ(Values(ints), (std::vector<int32_t>{42}));
    EXPECT_EQ(ints.RecSize(), 4);

    EXPECT_THROW(ints.Assign(floats), EConvertError);
    TIntList copy;
    copy.Assign(ints);
    EXPECT_EQ(Values(copy), (std::vector<int32_t>{42}));

    // Every truncation and a count no stream could hold end in a read error.
    TIntList full;
    for (int i = 0; i < 10; ++i) full.Add(i);
    const std::vector<uint8_t> bytes = Saved(full);
    // Ten integers make 48 bytes, so the cuts run from 0 to 47 and fall within the count, the
    // record size and the records.
    for (size_t n = 0; n < bytes.size(); ++n) {
        TBytesStream cut(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(n)));
        TIntList target;
        EXPECT_THROW(target.LoadFromStream(cut), EReadError) << n;
    }
    std::vector<uint8_t> huge = bytes;
    // The count becomes 0x07FFFFFF, or 134217727 records of 4 bytes, while only 40 bytes of
    // records follow.
    huge[0] = 0xFF;
    huge[1] = 0xFF;
    huge[2] = 0xFF;
    huge[3] = 0x07;
    TBytesStream h(huge);
    EXPECT_THROW(full.LoadFromStream(h), EReadError);
}

TEST(RecordLists, PublishedListIsStoredAsItsDataProperty) {
    TParamHolder holder;
    for (double v : {1.5, 2.0, -3.0}) holder.FParameterValues.Add(v);
    TBytesStream stream;
    WriteComponent(stream, holder);
    const std::vector<uint8_t> bytes = stream.ToBytes();
    const std::string name = "ParameterValues.Data";
    // A stored property is a length byte and the name, a type byte, the 32-bit size of the data
    // and the list's own stream. Here that size is 32, the same as in StreamBytes.
    std::vector<uint8_t> property;
    property.push_back(uint8_t(name.size()));
    property.insert(property.end(), name.begin(), name.end());
    property.push_back(uint8_t(TValueType::vaBinary));
    Append<int32_t>(property, 32);
    Append<int32_t>(property, 3);
    Append<int32_t>(property, 8);
    for (double v : {1.5, 2.0, -3.0}) Append(property, v);
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), property.begin(), property.end()), bytes.end());

    TParamHolder back;
    TBytesStream in(bytes);
    ReadComponent(in, back);
    EXPECT_EQ(back.FParameterValues.Count(), 3);
    EXPECT_EQ(back.FParameterValues.Get(1), 2.0);

    TParamHolder empty;
    TBytesStream emptyStream;
    WriteComponent(emptyStream, empty);
    const std::vector<uint8_t> emptyBytes = emptyStream.ToBytes();
    // An empty list is left out of the component stream altogether, so not even its property name
    // may appear.
    EXPECT_EQ(std::search(emptyBytes.begin(), emptyBytes.end(), name.begin(), name.end()), emptyBytes.end());
}

}  // namespace record_lists_test
