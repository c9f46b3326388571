/*
 * Checks lists that keep their records in buckets, with the buckets living in a memory pool of
 * limited size. When the pool needs room or a list is flushed, a bucket goes out through OnDiscard
 * to a store keyed by handle, and OnLoad brings it back when a record in it is wanted. Saving such
 * a list therefore sends the records to the store and only a table of buckets to the stream. The
 * tests compare the lists with standard containers and count the store's loads to prove that
 * buckets are read only on demand.
 */
#include "core/HugeRecordLists.h"

#include "UnitStoreTest.h"

#include <gtest/gtest.h>

#include <map>
#include <memory_resource>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace tarvik;

namespace huge_lists_test {

using core_test::TUnitStore;

namespace {

// A huge list whose buckets go to a store keyed by handle under a small pool.
struct TStoredList {
    // Both events must be attached before the list is filled, since a small limit can push out a
    // bucket during any insert.
    explicit TStoredList(int64_t limit, int32_t bucketSize = 1000) : List(Pool, bucketSize) {
        Pool.SetMaxMemory(limit);
        List.OnLoad = Store.LoadEvent();
        List.OnDiscard = Store.DiscardEvent();
    }
    // The order of these members matters: the list is built on the pool and its events point into
    // the store, so it is constructed last and destroyed first.
    TMemoryUnits Pool;
    TUnitStore Store;
    THugeIntList List;
};

// Saving also flushes the list, so a list with a store ends up with its buckets there and not in
// the pool.
std::vector<uint8_t> Saved(THugeRecList& list) {
    TBytesStream s;
    list.SaveToStream(s);
    return s.ToBytes();
}

}  // namespace

TEST(HugeRecordLists, BucketsSplitAppendAndVanish) {
    TMemoryUnits pool;
    THugeIntList list(pool, 1000);
    for (int i = 0; i < 1000; ++i) list.Add(i);
    ASSERT_EQ(list.BucketCount(), 1);
    // The only bucket is full, so an insert at the front pushes the last record, 999, into a new
    // bucket that starts at index 1000. Deleting that record empties the bucket, and it
    // disappears.
    list.Insert(0, -1);
    ASSERT_EQ(list.BucketCount(), 2);
    EXPECT_EQ(list.GetBucket(0).Count(), 1000);
    EXPECT_EQ(list.GetBucket(1).Count(), 1);
    EXPECT_EQ(list.GetBucket(1).Offset(), 1000);
    EXPECT_EQ(list.Get(0), -1);
    EXPECT_EQ(list.Get(1000), 999);
    list.Delete(1000);
    EXPECT_EQ(list.BucketCount(), 1);

    THugeIntList appended(pool, 1000);
    for (int i = 0; i < 1001; ++i) appended.Add(i);
    EXPECT_EQ(appended.BucketCount(), 2);
    EXPECT_EQ(appended.Get(1000), 1000);

    THugeInt64List other(pool, 1000);
    try {
        // Records of different types cannot be mixed; the message names both list classes.
        other.AddList(appended);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Cannot add a THugeIntList to a THugeInt64List");
    }
    // With 1001 records the last index is 1000, and 1002 lies one past the position where an
    // insert would append.
    EXPECT_THROW(appended.Get(1001), EListError);
    EXPECT_THROW(appended.Insert(1002, 5), EListError);
}

namespace {

// Random sorted inserts, with a random delete after about every eighth, checked against a
// multiset.
void InsertAndDeleteRandomly(THugeIntList& list, std::pmr::multiset<int32_t>& expected, size_t size, int32_t range) {
    // Equal values must be accepted, as in a multiset, or the two counts would drift apart at the
    // first repeated number.
    list.Duplicates = TDuplicates::dupAccept;
    list.SetSorted(true);
    // A fixed seed gives the same sequence in each run, so a failure can be repeated.
    std::mt19937 rng(2024);
    while (expected.size() < size) {
        const int32_t v = int32_t(rng() % uint32_t(range));
        list.Add(v);
        expected.insert(v);
        if (rng() % 8 == 0) {
            const int32_t gone = int32_t(rng() % uint32_t(range));
            int32_t index = 0;
            const bool found = list.Find(&gone, index, true);
            const auto it = expected.find(gone);
            ASSERT_EQ(found, it != expected.end()) << gone;
            if (found) {
                list.Delete(index);
                // Erasing by iterator removes one of several equal values, just as Delete removes
                // one record; erasing by value would remove them all.
                expected.erase(it);
            }
        }
    }
    ASSERT_EQ(list.Count(), int32_t(size));
    int32_t i = 0;
    for (int32_t v : expected) ASSERT_EQ(list.Get(i++), v) << i;
}

}  // namespace

TEST(HugeRecordLists, TinyPoolDiscardsBucketsAndReloadsThemFromTheOwner) {
    // A full bucket takes 100 * 4 = 400 bytes, so 4096 bytes hold about ten of them, while 20000
    // records need 80000 bytes. Most buckets have to be out in the store at any moment.
    TStoredList stored(4096, 100);
    std::pmr::multiset<int32_t> expected;
    InsertAndDeleteRandomly(stored.List, expected, 20000, 50000);
    EXPECT_GT(stored.Store.Writes, 100);
    EXPECT_GT(stored.Store.Loads, 100);
    EXPECT_LE(stored.Pool.MemUsage(), 4096);
}

TEST(HugeRecordLists, MillionSortedInsertsAndDeletesMatchAMultiset) {
    // One gigabyte is far more than the four megabytes of records, so here the limit forces
    // nothing out.
    TStoredList stored(1 << 30);
    // Nodes from one arena: the reference set should not cost more than the list it checks.
    std::pmr::monotonic_buffer_resource arena(size_t(64) << 20);
    std::pmr::multiset<int32_t> expected(&arena);
    InsertAndDeleteRandomly(stored.List, expected, 1000000, 4000000);
    // A failed ASSERT in the helper returns only from the helper, so this test has to stop itself.
    if (HasFatalFailure()) return;

    // Saved and loaded again, nothing is read until a record is wanted.
    TBytesStream s;
    stored.List.SaveToStream(s);
    EXPECT_EQ(stored.Store.Blocks.size(), size_t(stored.List.BucketCount()));
    // The second list uses the same store, because the stream gives it only the table and the
    // records are found by handle.
    THugeIntList back(stored.Pool, 1000);
    back.OnLoad = stored.Store.LoadEvent();
    back.OnDiscard = stored.Store.DiscardEvent();
    s.SetPosition(0);
    const int loads = stored.Store.Loads;
    back.LoadFromStream(s);
    EXPECT_EQ(stored.Store.Loads, loads);
    EXPECT_EQ(back.Count(), 1000000);
    EXPECT_EQ(back.Get(500000), *std::next(expected.begin(), 500000));
    // Reading one record loads exactly the one bucket that holds it.
    EXPECT_EQ(stored.Store.Loads, loads + 1);
}

TEST(HugeRecordLists, SwitchingSortedOnSortsAcrossBuckets) {
    TMemoryUnits pool;
    THugeInt64List list(pool, 100);
    std::multiset<int64_t> expected;
    std::mt19937_64 rng(8);
    for (int i = 0; i < 3000; ++i) {
        const int64_t v = int64_t(rng() % 100000) - 50000;
        list.Add(v);
        expected.insert(v);
    }
    // Moves records between distant buckets, the first and the last, then from bucket 0 to bucket
    // 25. The set of values stays the same, so the multiset remains a valid reference.
    list.Exchange(0, 2999);
    list.MoveItem(10, 2500);
    list.SetSorted(true);
    int32_t i = 0;
    for (int64_t v : expected) ASSERT_EQ(list.Get(i++), v) << i;
    EXPECT_EQ(list.IndexOf(*expected.begin()), 0);
    // The values lie between -50000 and 49999, so two to the power of 40 cannot be present and
    // Remove returns -1.
    EXPECT_EQ(list.Remove(int64_t(1) << 40), -1);
}

TEST(HugeRecordLists, SaveWritesTheBucketTableAndLoadReadsNoBucket) {
    TStoredList stored(1 << 30);
    for (int i = 0; i < 2500; ++i) stored.List.Add(i);
    const std::vector<uint8_t> bytes = Saved(stored.List);
    // Two leading numbers, the record count and the bucket count, take 8 bytes, and each of the
    // three buckets adds 8 more: 8 + 3 * 8 = 32. The second number of each pair is the bucket's
    // record count: 1000, 1000 and 500.
    ASSERT_EQ(bytes.size(), 32u);
    std::vector<int32_t> fields(8);
    std::memcpy(fields.data(), bytes.data(), 32);
    EXPECT_EQ(fields[0], 2500);
    EXPECT_EQ(fields[1], 3);
    EXPECT_EQ(fields[3], 1000);
    EXPECT_EQ(fields[5], 1000);
    EXPECT_EQ(fields[7], 500);
    EXPECT_EQ(stored.Store.Blocks.size(), 3u);
    EXPECT_EQ(stored.Pool.MemUsage(), 0);  // flushed out to the store

    THugeIntList back(stored.Pool, 1000);
    back.OnLoad = stored.Store.LoadEvent();
    back.OnDiscard = stored.Store.DiscardEvent();
    TBytesStream s(bytes);
    const int loads = stored.Store.Loads;
    back.LoadFromStream(s);
    EXPECT_EQ(stored.Pool.MemUsage(), 0);
    // Index 1700 is in the second bucket, which starts at 1000; the other two stay in the store,
    // so the pool holds a single unit.
    EXPECT_EQ(back.Get(1700), 1700);
    EXPECT_EQ(stored.Store.Loads, loads + 1);
    EXPECT_EQ(stored.Pool.UnitCount(), 1);
}

TEST(HugeRecordLists, RecordsMadePastTheCountAreZeroInStorage) {
    TStoredList stored(1 << 30, 10);
    THugeIntList& list = stored.List;
    list.Add(7);
    // Growing from 1 to 35 records with ten to a bucket gives 10 + 10 + 10 + 5, hence four
    // buckets, and the records in between must read as zero.
    list.SetCount(35);
    list.Put(34, 99);
    ASSERT_EQ(list.BucketCount(), 4);
    EXPECT_EQ(list.Get(33), 0);
    EXPECT_EQ(list.Get(34), 99);
    int32_t index = list.Add();
    EXPECT_EQ(index, 35);
    EXPECT_EQ(list.Get(index), 0);
    // Memory that held records before a delete comes back zero.
    list.Delete(35);
    list.Put(34, 5);
    // The deleted record held 5, so the one added next at the same index would show 5 if its
    // memory were not cleared.
    list.Delete(34);
    index = list.Add();
    EXPECT_EQ(list.Get(index), 0);
    list.Flush();
    // Looks at the raw blocks, not through the list, so values left behind by deletes, 99 or 5,
    // would be found in storage too.
    for (const auto& [handle, block] : stored.Store.Blocks) {
        for (size_t i = 0; i < block.size(); i += 4) {
            int32_t v;
            std::memcpy(&v, &block[i], 4);
            EXPECT_TRUE(v == 0 || v == 7) << "handle " << handle << " at " << i << ": " << v;
        }
    }
}

TEST(HugeRecordLists, LargeListKeepsItsLayout) {
    TMemoryUnits pool;
    TLargeIntList ints(pool);
    TLargeInt64List wide(pool);
    wide.Add(int64_t(1) << 40);
    TBytesStream s;
    wide.SaveToStream(s);
    s.SetPosition(0);
    // The stream holds 8-byte records and this list has 4-byte ones. After the refused load the
    // list must still be usable, as the next lines show.
    EXPECT_THROW(ints.LoadFromStream(s), EReadError);
    ints.SetSorted(true);
    for (int v : {5, 1, 3}) ints.Add(v);
    EXPECT_EQ(ints.IndexOf(3), 1);
    EXPECT_EQ(ints.Remove(1), 0);
    EXPECT_EQ(ints.Get(0), 3);
}

TEST(HugeRecordLists, LookupStringsOrderByTextAndFindExactIds) {
    TMemoryUnits pool;
    std::map<int32_t, std::string> texts{{3, "Oslo"}, {7, "oslo"}, {9, "Bergen"}, {11, "OSLO"}, {12, "Alta"}};
    THugeLookupStringList list(pool, 2);
    // The list stores only ids and asks this event for their texts. The map is passed by address,
    // so it has to outlive both lists.
    list.OnLookup = TLookupStringListEvent(
        [](void* ctx, int32_t id) { return static_cast<std::map<int32_t, std::string>*>(ctx)->at(id); }, &texts);
    list.Duplicates = TDuplicates::dupAccept;
    list.SetSorted(true);
    for (int32_t id : {7, 3, 9, 11, 12}) list.Add(id);
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < list.Count(); ++i) ids.push_back(list.Get(i));
    // Texts are compared without regard to case, and equal texts are ordered by id: 3, 7, 11,
    // although 7 was added before 3.
    EXPECT_EQ(ids, (std::vector<int32_t>{12, 9, 3, 7, 11}));
    int32_t a = -1, b = -1, c = -1;
    // The text leads to the run of equal entries in whatever case it is written, and the id then
    // picks the entry within that run.
    EXPECT_TRUE(list.FindExact(3, "OSLO", a));
    EXPECT_TRUE(list.FindExact(7, "Oslo", b));
    EXPECT_TRUE(list.FindExact(11, "oslo", c));
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 3);
    EXPECT_EQ(c, 4);
    EXPECT_EQ(list.GetValue(9), "Bergen");

    THugeLookupStringList unique(pool, 2);
    unique.OnLookup = list.OnLookup;
    unique.Duplicates = TDuplicates::dupIgnore;
    unique.SetSorted(true);
    unique.Add(3);
    // The id is new, but "oslo" equals the "Oslo" already there, so nothing is added and the index
    // of the existing entry comes back.
    EXPECT_EQ(unique.Add(7), 0);
    EXPECT_EQ(unique.Count(), 1);
}

TEST(HugeRecordLists, DamagedStreamsEndInReadErrors) {
    TStoredList stored(1 << 30, 100);
    for (int i = 0; i < 450; ++i) stored.List.Add(i);
    const std::vector<uint8_t> bytes = Saved(stored.List);
    // 450 records make five buckets and a stream of 8 + 5 * 8 = 48 bytes; each shorter length,
    // including none at all, must be refused.
    for (size_t n = 0; n < bytes.size(); ++n) {
        TBytesStream cut(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(n)));
        THugeIntList target(stored.Pool, 100);
        EXPECT_THROW(target.LoadFromStream(cut), EReadError) << n;
    }
    std::mt19937 rng(5);
    for (int round = 0; round < 500; ++round) {
        std::vector<uint8_t> damaged = bytes;
        damaged[rng() % damaged.size()] = uint8_t(rng());
        TBytesStream s(damaged);
        THugeIntList target(stored.Pool, 100);
        // A changed byte may still give a readable table, or even be the same byte again, so both
        // a load and an Exception are accepted. The target is destroyed in each round, which also
        // covers cleaning up after a load that stopped halfway.
        try {
            target.LoadFromStream(s);
        } catch (const Exception&) {
        }
    }
}

}  // namespace huge_lists_test
