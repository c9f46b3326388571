/*
 * Tests a pool that holds memory blocks to a byte limit, and a stream that edits one block. A
 * block is used between Lock and Unlock; once unlocked blocks exceed the limit, the pool calls the
 * owner's OnDiscard, and OnLoad refills a block at a later Lock. The store used as owner counts
 * its loads and writes, which is how the tests tell a saved block from a dropped one. In each test
 * the pool is declared before its units, so it outlives them.
 */
#include "core/MemoryUnits.h"

#include "UnitStoreTest.h"
#include "support/RaisedMessage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace tarvik;

namespace memory_units_test {

using core_test::TUnitStore;

namespace {

// Writes size bytes of value into a unit and lets it go.
void Fill(TMemoryUnit& unit, int32_t size, uint8_t value) {
    void* p = unit.Lock(false, size);
    std::memset(p, value, size_t(size));
    // The mark has to be set before Unlock: the pool may discard the block right then, and an
    // unmodified block is dropped without being saved.
    unit.SetModified(true);
    unit.Unlock(false);
}

}  // namespace

TEST(MemoryUnits, PoolDiscardsLeastRecentlyLockedUntilUnderItsLimit) {
    TMemoryUnits pool;
    pool.SetMaxMemory(1000);
    TUnitStore store;
    std::vector<std::unique_ptr<TMemoryUnit>> units;
    for (int i = 0; i < 3; ++i) {
        units.push_back(std::make_unique<TMemoryUnit>(&store, pool));
        units.back()->OnLoad = store.LoadEvent();
        units.back()->OnDiscard = store.DiscardEvent();
    }
    // Held together, nothing can go; the release of the last reference discards.
    for (auto& u : units) u->Lock(false, 600);
    EXPECT_EQ(pool.MemUsage(), 1800);
    for (auto& u : units) {
        u->SetModified(true);
        u->Unlock(false);
    }
    // Dropping one block of 600 leaves 1200, still over 1000, so a second has to go as well.
    EXPECT_EQ(pool.MemUsage(), 600);
    EXPECT_EQ(pool.UnitCount(), 1);
    EXPECT_EQ(units[2]->Size(), 600);  // the most recently locked stays
    EXPECT_EQ(units[0]->Size(), 0);
    EXPECT_EQ(store.Writes, 2);
}

TEST(MemoryUnits, OwnerSavesByHandleAndReloadsOnUse) {
    TMemoryUnits pool;
    pool.SetMaxMemory(2500);
    TUnitStore store;
    std::vector<std::unique_ptr<TMemoryUnit>> units;
    for (int i = 0; i < 10; ++i) {
        units.push_back(std::make_unique<TMemoryUnit>(&store, pool));
        units.back()->OnLoad = store.LoadEvent();
        units.back()->OnDiscard = store.DiscardEvent();
        // Each block gets its own nonzero fill, so a reload from the wrong block, or one that is
        // merely cleared, is caught below.
        Fill(*units.back(), 1000, uint8_t(i + 1));
        // Two blocks make 2000 and fit; a third would make 3000, so each later Fill pushes one
        // out.
        EXPECT_LE(pool.MemUsage(), 2500);
    }
    EXPECT_EQ(store.Blocks.size(), 8u);  // all but the two most recent went to storage
    for (int i = 0; i < 10; ++i) {
        const auto* p = static_cast<const uint8_t*>(units[size_t(i)]->Lock(true));
        ASSERT_EQ(units[size_t(i)]->Size(), 1000);
        EXPECT_EQ(p[0], i + 1);
        EXPECT_EQ(p[999], i + 1);
        units[size_t(i)]->Unlock(true);
    }
    // Unmodified blocks are dropped, not written again.
    const int writes = store.Writes;
    for (auto& u : units) u->Lock(true), u->Unlock(true);
    EXPECT_EQ(store.Writes, writes);
    EXPECT_GT(store.Loads, 10);
}

TEST(MemoryUnits, OwnerThatKeepsItsBlockIsVisitedOncePerDiscard) {
    TMemoryUnits pool;
    pool.SetMaxMemory(100);
    int visits = 0;
    struct TKeeper : TObject {
        // A local class cannot use the test's local variables, so the counter is reached through a
        // pointer.
        int* Visits;
        void Discard(TMemoryUnit*) { ++*Visits; }
        void Load(TMemoryUnit*) {}
    } keeper;
    keeper.Visits = &visits;
    std::vector<std::unique_ptr<TMemoryUnit>> units;
    for (int i = 0; i < 3; ++i) {
        units.push_back(std::make_unique<TMemoryUnit>(&keeper, pool));
        units.back()->OnLoad = MakeMethod(&keeper, &TKeeper::Load);
        units.back()->OnDiscard = MakeMethod(&keeper, &TKeeper::Discard);
        units.back()->Lock(false, 200);
    }
    for (auto& u : units) u->Unlock(false);
    // Discard frees nothing, so the total stays at 3 * 200 = 600 whatever the pool does. Each unit
    // is offered once; a loop that ran until usage fell below 100 would not end.
    EXPECT_EQ(visits, 3);
    EXPECT_EQ(pool.MemUsage(), 600);
}

TEST(MemoryUnits, LockMisuseIsRefused) {
    TMemoryUnits pool;
    TMemoryUnit unit(nullptr, pool);
    EXPECT_EQ(RaisedMessage([&] { unit.Lock(true, 10); }), "Cannot specify size of read-only memory");
    // A refused Lock must not leave the unit locked.
    EXPECT_FALSE(unit.Locked());
    unit.Lock(false, 10);
    EXPECT_EQ(RaisedMessage([&] { unit.Lock(true); }), "Memory alread locked for writing by another object");
    unit.Unlock(false);
    unit.Lock(true);
    unit.Lock(true);  // readers share
    unit.Unlock(true);
    unit.Unlock(true);
    // Unlock has to name the same mode as the Lock it ends; with both readers gone there is no
    // writer to release.
    EXPECT_EQ(RaisedMessage([&] { unit.Unlock(false); }), "Attempted unlocking unlocked writable memory");
    EXPECT_EQ(pool.LockCount(), 0);

    unit.Lock(false, 10);
    EXPECT_EQ(RaisedMessage([&] { pool.Flush(true); }), "Could not flush locked memory");
    unit.Unlock(false);
}

TEST(MemoryUnits, GrownBlocksAreZero) {
    TMemoryUnits pool;
    TMemoryUnit unit(nullptr, pool);
    auto* p = static_cast<uint8_t*>(unit.Lock(false, 16));
    std::memset(p, 0xAB, 16);
    unit.Unlock(false, 8);
    p = static_cast<uint8_t*>(unit.Lock(false, 64));
    EXPECT_EQ(p[7], 0xAB);
    // Bytes 8 to 15 held 0xAB before the unit was cut to 8, so growing must clear them and not
    // just the newly added memory.
    for (int i = 8; i < 64; ++i) ASSERT_EQ(p[i], 0) << i;
    unit.Unlock(false);
}

TEST(MemoryUnitStream, GrowsTheUnitAndLeavesItAsLongAsTheStream) {
    TMemoryUnits pool;
    TMemoryUnit unit(nullptr, pool);
    {
        TMemoryUnitStream s(unit, false);
        EXPECT_EQ(s.Write("0123456789", 10), 10);
        // While the stream is open the unit is larger than the 10 bytes written; the spare room is
        // cut off when the stream is destroyed.
        EXPECT_EQ(unit.Size(), 1024);
        EXPECT_EQ(s.GetSize(), 10);
        EXPECT_TRUE(unit.Modified());
        // growth steps: doubling below 16 KiB, half again from there
        s.SetPosition(1024);
        s.Write("x", 1);
        // One byte at position 1024 makes the stream 1025 long, which no longer fits in 1024, so
        // the unit doubles.
        EXPECT_EQ(unit.Size(), 2048);
    }
    EXPECT_EQ(unit.Size(), 1025);
    {
        TMemoryUnitStream s(unit, false);
        s.SetSize(5);
        // Only 3 bytes follow position 2, so the count of 100 is cut to what is there and "01"
        // remains.
        s.Delete(2, 100);
        EXPECT_EQ(s.GetSize(), 2);
        EXPECT_EQ(RaisedMessage([&] {
                      s.SetReadOnly(true);
                      s.Write("a", 1);
                  }),
                  "Cannot write to read-only memory");
        EXPECT_EQ(RaisedMessage([&] { s.Clear(); }), "Cannot write to read-only memory");
        char buf[4] = {};
        s.SetPosition(0);
        EXPECT_EQ(s.Read(buf, 4), 2);
        EXPECT_EQ(std::string(buf, 2), "01");
    }
}

TEST(MemoryUnitStream, CopiesAndLoads) {
    TMemoryUnits pool;
    TMemoryUnit unit(nullptr, pool);
    TBytesStream source(std::vector<uint8_t>{1, 2, 3, 4, 5});
    TMemoryUnitStream s(unit, false);
    // A count of 0 asks for the whole source.
    EXPECT_EQ(s.CopyFrom(source, 0), 5);
    EXPECT_EQ(s.WriteInteger(0x01020304), 4);
    EXPECT_EQ(s.GetSize(), 9);
    TBytesStream out;
    // The position stands at the end after the writes, yet a count of 0 still copies all nine
    // bytes. The integer comes out low byte first.
    EXPECT_EQ(s.CopyTo(out, 0), 9);
    EXPECT_EQ(out.ToBytes(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 4, 3, 2, 1}));
    s.SetPosition(5);
    // From position 5 only 4 of the 9 bytes are left, and an explicit count that cannot be met
    // raises.
    EXPECT_THROW(s.CopyTo(out, 5), EReadError);
    s.SetReadOnly(true);
    TBytesStream other(std::vector<uint8_t>{9, 8});
    // Loading replaces the content even though the stream is read-only, and the flag is still set
    // afterwards.
    s.LoadFromStream(other);
    EXPECT_TRUE(s.ReadOnly());
    EXPECT_EQ(s.GetSize(), 2);
}

}  // namespace memory_units_test
