#include "features/EntityHandles.h"

#include "features/Entity.h"
#include "core/MemoryUnits.h"
#include "platform/rtl/Classes.h"
#include "storage/Storage.h"

#include "OlderStoreSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tarvik {
namespace {

using olderstore_test::TInts;

class EntityHandlesTest : public olderstore_test::TOlderStoreTest {
protected:
    // Ids 1..3 with records, id 2 deleted.
    void Fill(TEntityHandles& t) {
        for (int i = 0; i < 3; ++i) t.Add(NewRecord(TInts{100 + i}));
        t.DeleteById(2);
    }
    static TInts Slots(TEntityHandles& t) {
        TInts v;
        for (int32_t id = 1; id < t.MaxId(); ++id) v.push_back(t.GetHandle(id));
        return v;
    }
};

TEST_F(EntityHandlesTest, IdsAreSlotsAndDeletedIdsAreNeverReused) {
    TEntityHandles t(nullptr, *Store, 5.1);
    const int32_t h1 = NewRecord(TInts{7, 8}), h2 = NewRecord(TInts{9});
    EXPECT_EQ(t.Add(h1), 1);
    EXPECT_EQ(t.Add(h2), 2);
    EXPECT_EQ(t.MaxId(), 3);
    EXPECT_EQ(t.Count(), 2);
    for (int32_t id : {0, -5, 3}) EXPECT_EQ(t.GetHandle(id), -1) << id;

    t.DeleteById(1);
    t.DeleteById(1);  // already gone: nothing more
    t.DeleteById(9);
    EXPECT_LT(t.GetHandle(1), 0);
    EXPECT_EQ(t.Count(), 1);
    EXPECT_EQ(t.MaxId(), 3);
    // The record is emptied but keeps its handle.
    ASSERT_TRUE(Store->HasHandle(h1));
    EXPECT_TRUE(Words(h1).empty());
    EXPECT_EQ(t.Add(NewRecord(TInts{1})), 3);

    t.Empty();
    EXPECT_TRUE(Store->HasHandle(h1));  // deleted before: left to packing
    EXPECT_FALSE(Store->HasHandle(h2));
    EXPECT_EQ(t.MaxId(), 1);
    EXPECT_EQ(t.Count(), 0);
}

TEST_F(EntityHandlesTest, SaveOfATableWithoutSlotsWritesNothing) {
    TEntityHandles t(nullptr, *Store, 5.1);
    t.Save(*Store);
    EXPECT_LE(t.StorageHandle(), 0);
}

// Each layout's record bytes, and a reopened table reading back what was saved.
TEST_F(EntityHandlesTest, RecordLayoutPerMapVersion) {
    for (double version : {1.3, 1.5, 5.1}) {
        SCOPED_TRACE(version);
        TEntityHandles t(nullptr, *Store, version);
        Fill(t);
        const int32_t h1 = t.GetHandle(1), h3 = t.GetHandle(3);
        t.Save(*Store);
        ASSERT_GT(t.StorageHandle(), 0);
        const TInts rec = Words(t.StorageHandle());
        if (version < 1.4) {
            EXPECT_EQ(rec, (TInts{3, h1, -1, h3, 0, 0, 0, 2, 0, 0}));
        } else if (version < 1.579) {
            EXPECT_EQ(rec, (TInts{2, 3, h1, -1, h3}));
        } else {
            ASSERT_EQ(rec.size(), 5u);
            EXPECT_EQ((TInts{rec[0], rec[1], rec[2], rec[4]}), (TInts{2, 3, 1, 3}));
            EXPECT_EQ(Words(rec[3]), (TInts{h1, -1, h3}));
        }

        TEntityHandles back(nullptr, *Store, version);
        back.SetStorageHandle(t.StorageHandle());
        back.Load();
        EXPECT_EQ(back.Count(), 2);
        EXPECT_EQ(Slots(back), (TInts{h1, -1, h3}));
    }
}

TEST_F(EntityHandlesTest, MiddleLayoutKeepsHandlesOnDiskUntilFirstRead) {
    const int32_t rec = NewRecord(TInts{1, 2, 40, 41});
    TEntityHandles t(nullptr, *Store, 1.5);
    t.SetStorageHandle(rec);
    t.Load();
    EXPECT_EQ(t.MaxId(), 3);
    // Changed on disk before the first read: the table sees the change.
    {
        TStorageStream s(*Store, rec);
        s.Seek(12, TSeekOrigin::soBeginning);
        const int32_t v = 99;
        s.WriteBuffer(&v, 4);
    }
    EXPECT_EQ(Slots(t), (TInts{40, 99}));
}

TEST_F(EntityHandlesTest, WalkGivesLiveIdsInOrder) {
    TEntityHandles t(nullptr, *Store, 5.1);
    Fill(t);
    t.Add(NewRecord(TInts{5}));
    TEntity entity(nullptr);
    std::vector<int64_t> ids;
    for (bool more = t.GetFirstEntity(entity); more; more = t.GetNextEntity(entity)) ids.push_back(entity.StoredId());
    EXPECT_EQ(ids, (std::vector<int64_t>{1, 3, 4}));
    // A second walk starts again at the first slot.
    ASSERT_TRUE(t.GetFirstEntity(entity));
    EXPECT_EQ(entity.StoredId(), 1);
}

TEST_F(EntityHandlesTest, BucketsLeaveMemoryAndComeBack) {
    const int64_t max = GlobalMemoryUnits().MaxMemory(), thres = GlobalMemoryUnits().ThresMem();
    GlobalMemoryUnits().SetMaxMemory(8000);
    GlobalMemoryUnits().SetThresMem(8000);
    {
        TEntityHandles t(nullptr, *Store, 5.1);
        for (int32_t i = 0; i < 5000; ++i) t.Add(16 * (i + 1));
        t.Save(*Store);
        TEntityHandles back(nullptr, *Store, 5.1);
        back.SetStorageHandle(t.StorageHandle());
        back.Load();
        int32_t wrong = 0;
        for (int32_t id = 1; id <= 5000; ++id) wrong += back.GetHandle(id) != 16 * id;
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(Words(t.StorageHandle())[2], 5);
    }
    GlobalMemoryUnits().SetMaxMemory(max);
    GlobalMemoryUnits().SetThresMem(thres);
}

// With the pool squeezed to one byte every bucket leaves memory at each chance: also while
// the store writes and reloads its own table, which must then still take the bucket's record.
TEST_F(EntityHandlesTest, TablesOfEveryLayoutSurviveASqueezedPool) {
    struct TSqueezedPool {
        int64_t Max = GlobalMemoryUnits().MaxMemory(), Thres = GlobalMemoryUnits().ThresMem();
        TSqueezedPool() {
            GlobalMemoryUnits().SetMaxMemory(1);
            GlobalMemoryUnits().SetThresMem(1);
        }
        ~TSqueezedPool() {
            GlobalMemoryUnits().SetMaxMemory(Max);
            GlobalMemoryUnits().SetThresMem(Thres);
        }
    } squeezed;
    const struct {
        double Version;
        int32_t Count;
    } cases[] = {{1.3, 120}, {1.5, 120}, {5.1, 120}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Version);
        // Small cache blocks: every block is read again at each use.
        std::string name = Dir + "/squeezed-" + std::to_string(c.Count) + "-" + std::to_string(int(c.Version * 10)) + ".sto";
        TStorage store(name, c.Version, blockfiles::fmCreateNew, 4096);
        TStorageStream(store, -1);  // the directory block
        TEntityHandles t(nullptr, store, c.Version);
        TInts expected;
        for (int32_t i = 0; i < c.Count; ++i) {
            TStorageStream record(store, -1);
            record.WriteBuffer(&i, 4);
            expected.push_back(record.Handle());
            t.Add(record.Handle());
            // Flushed now and then: the store reloads its table while buckets come and go.
            if (i % 30 == 10) {
                ASSERT_NO_THROW(store.Flush());
            }
        }
        t.DeleteById(7);
        expected[6] = -1;
        ASSERT_NO_THROW(t.Save(store));
        ASSERT_NO_THROW(store.Flush());
        TEntityHandles back(nullptr, store, c.Version);
        back.SetStorageHandle(t.StorageHandle());
        ASSERT_NO_THROW(back.Load());
        EXPECT_EQ(back.Count(), c.Count - 1);
        EXPECT_EQ(Slots(back), expected);
    }
}

TEST_F(EntityHandlesTest, DamagedRecordsEndInClearErrors) {
    const struct {
        double version;
        TInts words;
    } cases[] = {
        {1.3, {1000000, 1, 2}},          // slot count beyond the record
        {1.3, {1, 5, 0, 7, 0}},          // live count above the slots
        {1.5, {1, -4}},                  // negative slot count
        {1.5, {9, 2, 16, 32}},           // live count above the slots
        {1.5, {1, 3, 16}},               // handles missing (read at first use)
        {5.1, {1, 2000000000, 1, 16, 5}},  // list total beyond the bucket table
        {5.1, {}},                       // empty record
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.words));
        TEntityHandles t(nullptr, *Store, c.version);
        t.SetStorageHandle(NewRecord(c.words));
        EXPECT_THROW(
            {
                t.Load();
                for (int32_t id = 1; id < t.MaxId(); ++id) t.GetHandle(id);
            },
            Exception);
    }
}

}  // namespace
}  // namespace tarvik
