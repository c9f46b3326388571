#include "features/GridBlocks.h"

#include "core/MemoryUnits.h"

#include "features/EntityHandles.h"
#include "platform/rtl/Classes.h"
#include "storage/Storage.h"

#include "OlderStoreSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// An entity whose record body is Body bytes, written whenever its bounds meet the block.
TGridEntity Entity(int32_t id, const TDRect& bounds, int32_t body = 10) {
    TGridEntity e;
    e.FeatureId = id;
    e.Bounds = bounds;
    e.WriteRecord = [id, bounds, body](const TDRect&, TStream& s) {
        s.WriteBuffer(&id, 4);
        const double v[4] = {bounds.Left, bounds.Top, bounds.Right, bounds.Bottom};
        s.WriteBuffer(v, sizeof v);
        s.WriteBuffer(&body, 4);
        const std::vector<uint8_t> bytes(size_t(body), 7);
        s.WriteBuffer(bytes.data(), body);
    };
    return e;
}

std::vector<int32_t> Ids(TGridBlock& b) {
    std::vector<int32_t> ids;
    const TGridRecords d = b.Records();
    for (size_t pos = 0; pos + 40 <= d.size();) {
        int32_t id, n;
        std::memcpy(&id, &d[pos], 4);
        std::memcpy(&n, &d[pos + 36], 4);
        ids.push_back(id);
        pos += 40 + size_t(n);
    }
    return ids;
}

TEST(GridBlocks, NewerVersionFillsABlockThenRoutesToQuadrants) {
    TGridTree tree;
    tree.MapVersion = 3;
    tree.MaxGridSize = 100;  // two records of 50 bytes
    int changes = 0;
    tree.OnChange = [&] { ++changes; };
    tree.AddEntity(Entity(1, TDRect(0, 0, 100, 100)));
    TGridBlock& root = *tree.Root;
    EXPECT_EQ(root.GridRect(), TDRect(0, 0, 100, 100));
    tree.AddEntity(Entity(2, TDRect(10, 10, 20, 20)));
    EXPECT_FALSE(root.Subdivided());
    // Full: the next entity, across both split lines, goes into all four quadrants.
    tree.AddEntity(Entity(3, TDRect(40, 40, 60, 60)));
    ASSERT_TRUE(root.Subdivided());
    EXPECT_EQ(Ids(root), (std::vector<int32_t>{1, 2}));
    for (int32_t q = 0; q < 4; ++q) EXPECT_EQ(Ids(*root.SubBlock(q)), (std::vector<int32_t>{3})) << q;
    EXPECT_EQ(root.SubBlock(3)->GridRect(), TDRect(50, 50, 100, 100));
    EXPECT_EQ(tree.GridDepth, 2);
    EXPECT_GT(changes, 0);

    EXPECT_TRUE(root.RemoveEntity(3, TDRect(40, 40, 60, 60)));
    EXPECT_TRUE(Ids(*root.SubBlock(2)).empty());
    EXPECT_FALSE(root.RemoveEntity(9, TDRect(0, 0, 1, 1)));
}

TEST(GridBlocks, OlderVersionSplitsLeavesByLevel) {
    TGridTree tree;
    tree.MapVersion = 1.5;
    tree.MaxGridSize = 100;
    tree.AddEntity(Entity(1, TDRect(0, 0, 100, 100)));
    tree.AddEntity(Entity(2, TDRect(10, 10, 20, 20)));
    TGridBlock& root = *tree.Root;
    EXPECT_FALSE(root.Subdivided());
    tree.AddEntity(Entity(3, TDRect(60, 60, 70, 70)));
    // Split: the root keeps nothing, each record went where its bounds lie.
    ASSERT_TRUE(root.Subdivided());
    EXPECT_EQ(root.StorageHandle(), -2);
    EXPECT_TRUE(Ids(root).empty());
    EXPECT_EQ(Ids(*root.SubBlock(0)), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(Ids(*root.SubBlock(3)), (std::vector<int32_t>{1, 3}));

    // PreQuad on a fresh root: 2000 entities give four leaves pre-split for 500 each.
    TGridTree bulk;
    bulk.MapVersion = 1.5;
    bulk.CreateMain().SetGridRect(TDRect(0, 0, 8, 8));
    bulk.Root->PreQuad(2000);
    ASSERT_TRUE(bulk.Root->Subdivided());
    for (int32_t q = 0; q < 4; ++q) EXPECT_FALSE(bulk.Root->SubBlock(q)->Subdivided());
}

TEST(GridBlocks, SquaringAndExpansion) {
    TGridTree tree;
    tree.CreateMain().SetGridRect(TDRect(0, 0, 10, 4));
    EXPECT_EQ(tree.Root->GridRect(), TDRect(0, -3, 10, 7));

    TGridTree grow;
    grow.MapVersion = 3;
    grow.AddEntity(Entity(1, TDRect(0, 0, 10, 10)));
    TGridBlock* first = grow.Root.get();
    grow.AddEntity(Entity(2, TDRect(-75, -75, -70, -70)));
    // Doubled until the far rectangle fits; the old roots end in quadrant 3 each time.
    EXPECT_EQ(grow.Root->GridRect(), TDRect(-150, -150, 10, 10));
    TGridBlock* b = grow.Root.get();
    while (b != first && b->Subdivided()) b = b->SubBlock(3);
    EXPECT_EQ(b, first);
}

TEST(GridBlocks, LayoutStreamWithAndWithoutTheSubdividedByte) {
    for (double version : {1.5, 1.6}) {
        SCOPED_TRACE(version);
        TGridTree tree;
        tree.MapVersion = version;
        tree.CreateMain().SetGridRect(TDRect(0, 0, 4, 4));
        tree.Root->Subdivide();
        TBytesStream out;
        tree.WriteLayout(out);
        const size_t per = version > 1.599 ? 37 : 36;
        EXPECT_EQ(out.ToBytes().size(), 5 * per);
        if (version > 1.599) {
            EXPECT_EQ(out.ToBytes()[36], 1);
        }

        TGridTree back;
        back.MapVersion = version;
        TBytesStream in(out.ToBytes());
        back.ReadLayout(in);
        ASSERT_TRUE(back.Root->Subdivided());
        EXPECT_EQ(back.Root->SubBlock(2)->GridRect(), TDRect(0, 2, 2, 4));
        EXPECT_FALSE(back.Root->SubBlock(2)->Subdivided());
    }
    // Damage: a cut stream, a bad flag, an endless chain of subdivided blocks.
    std::vector<uint8_t> block(37, 0);
    const int32_t none = -1;
    std::memcpy(block.data(), &none, 4);
    block[36] = 1;
    std::vector<uint8_t> endless;
    for (int i = 0; i < 100; ++i) endless.insert(endless.end(), block.begin(), block.end());
    std::vector<uint8_t> badFlag = block;
    badFlag[36] = 7;
    for (const auto& bytes : {std::vector<uint8_t>(block.begin(), block.begin() + 20), badFlag, endless}) {
        TGridTree tree;
        tree.MapVersion = 3;
        TBytesStream in(bytes);
        EXPECT_THROW(tree.ReadLayout(in), Exception);
    }
}

TEST(GridBlocks, IterationSkipsBlocksThatOnlyTouch) {
    TGridTree tree;
    tree.MapVersion = 3;
    tree.MaxGridSize = 1;
    tree.AddEntity(Entity(1, TDRect(0, 0, 10, 10)));
    tree.AddEntity(Entity(2, TDRect(1, 1, 2, 2)));
    tree.AddEntity(Entity(3, TDRect(8, 8, 9, 9)));
    std::vector<TDRect> seen;
    auto collect = [&](TGridBlock& b, bool&) { seen.push_back(b.GridRect()); };
    // Touches the lower-left quadrant only along its right edge.
    EXPECT_TRUE(tree.Root->IterateStreams(TDRect(5, 6, 7, 7), collect));
    EXPECT_EQ(seen, (std::vector<TDRect>{TDRect(0, 0, 10, 10), TDRect(5, 5, 10, 10)}));
    int calls = 0;
    EXPECT_FALSE(tree.Root->IterateStreams(TDRect(0, 0, 10, 10), [&](TGridBlock&, bool& go) { go = ++calls < 2; }));
    EXPECT_EQ(calls, 2);
}

class GridStoreTest : public olderstore_test::TOlderStoreTest {};

TEST_F(GridStoreTest, FlushedBlocksReadBackThroughTheirLayout) {
    TGridTree tree;
    tree.MapVersion = 3;
    tree.MaxGridSize = 40;
    tree.Store = Store.get();
    tree.AddEntity(Entity(1, TDRect(0, 0, 10, 10)));
    tree.AddEntity(Entity(2, TDRect(1, 1, 2, 2)));
    tree.Root->Flush();
    EXPECT_FALSE(tree.Root->Modified());
    ASSERT_GT(tree.Root->StorageHandle(), 0);
    TBytesStream layout;
    tree.WriteLayout(layout);

    TGridTree back;
    back.MapVersion = 3;
    back.Store = Store.get();
    TBytesStream in(layout.ToBytes());
    back.ReadLayout(in);
    EXPECT_EQ(Ids(*back.Root), (std::vector<int32_t>{1}));
    EXPECT_EQ(Ids(*back.Root->SubBlock(0)), (std::vector<int32_t>{2}));

    // A record whose length runs past its block is refused when the block is read.
    {
        TStorageStream s(*Store, back.Root->SubBlock(0)->StorageHandle());
        const int32_t n = 5000;
        s.Seek(36, TSeekOrigin::soBeginning);
        s.WriteBuffer(&n, 4);
    }
    TGridTree damaged;
    damaged.MapVersion = 3;
    damaged.Store = Store.get();
    TBytesStream again(layout.ToBytes());
    damaged.ReadLayout(again);
    EXPECT_THROW(damaged.Root->SubBlock(0)->RemoveEntity(2, TDRect(1, 1, 2, 2)), EOlderStoreError);
}

// Every record stream goes to the memory manager's discard: a tree with a store saves and lets
// go of it, and reads it back at the next use; a tree without one keeps its records.
class GridMemoryTest : public olderstore_test::TOlderStoreTest {
protected:
    void TearDown() override {
        GlobalMemoryUnits().SetMaxMemory(FSavedLimit);
        TOlderStoreTest::TearDown();
    }
    // Discards everything the pool may discard.
    void DiscardAll() {
        GlobalMemoryUnits().SetMaxMemory(0);
        GlobalMemoryUnits().Lock();
        GlobalMemoryUnits().Unlock();
        GlobalMemoryUnits().SetMaxMemory(FSavedLimit);
    }
    int64_t FSavedLimit = GlobalMemoryUnits().MaxMemory();
};

TEST_F(GridMemoryTest, DiscardedBlocksSaveAndReload) {
    TGridTree tree;
    tree.MapVersion = 3;
    tree.MaxGridSize = 100;
    tree.Store = Store.get();
    TGridTree loose;  // no store
    loose.MapVersion = 3;
    loose.MaxGridSize = 100;
    for (TGridTree* t : {&tree, &loose}) {
        t->AddEntity(Entity(1, TDRect(0, 0, 100, 100)));
        t->AddEntity(Entity(2, TDRect(10, 10, 20, 20)));
        t->AddEntity(Entity(3, TDRect(40, 40, 60, 60)));
    }
    // Root and four quadrants, each with its memory unit.
    const int64_t objects = int64_t(sizeof(TGridTree)) + 5 * int64_t(sizeof(TGridBlock) + sizeof(TMemoryUnit));
    EXPECT_EQ(tree.Overhead(), objects);
    EXPECT_EQ(tree.Root->StorageHandle(), -1);
    ASSERT_EQ(tree.Root->MemUnit()->Size(), 100);

    DiscardAll();
    EXPECT_EQ(tree.Overhead(), objects) << "the objects stay, only their memory goes";
    EXPECT_EQ(tree.Root->MemUnit()->Size(), 0);
    EXPECT_FALSE(tree.Root->Modified());
    EXPECT_GT(tree.Root->StorageHandle(), 0);
    EXPECT_GT(tree.Root->SubBlock(3)->StorageHandle(), 0);
    EXPECT_EQ(loose.Root->MemUnit()->Size(), 100);
    EXPECT_TRUE(loose.Root->Modified());

    EXPECT_EQ(Ids(*tree.Root), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(Ids(*tree.Root->SubBlock(3)), (std::vector<int32_t>{3}));
    // A removal after a discard works on the reloaded records and is saved at the next one.
    EXPECT_TRUE(tree.Root->RemoveEntity(2, TDRect(10, 10, 20, 20)));
    DiscardAll();
    EXPECT_EQ(Ids(*tree.Root), (std::vector<int32_t>{1}));
    // An insert after a discard appends to the reloaded records, not to an empty block.
    tree.AddEntity(Entity(4, TDRect(1, 1, 2, 2)));
    EXPECT_EQ(Ids(*tree.Root), (std::vector<int32_t>{1, 4}));
    EXPECT_EQ(Ids(*loose.Root), (std::vector<int32_t>{1, 2}));
}

// While an index is built, a full block is recognised by the bytes it was given, without
// reading back a stream the memory manager discarded.
TEST_F(GridMemoryTest, BuildingJudgesBlocksByTheirEstimate) {
    TGridTree tree;
    tree.MapVersion = 3;
    tree.MaxGridSize = 100;
    tree.Store = Store.get();
    tree.Building = true;
    tree.AddEntity(Entity(1, TDRect(0, 0, 100, 100)));
    tree.AddEntity(Entity(2, TDRect(10, 10, 20, 20)));
    EXPECT_EQ(tree.Root->EstSize(), 100);
    DiscardAll();
    ASSERT_FALSE(tree.Root->MemUnit()->Loaded());
    tree.AddEntity(Entity(3, TDRect(60, 60, 70, 70)));
    EXPECT_FALSE(tree.Root->MemUnit()->Loaded()) << "the full root was not read back";
    ASSERT_TRUE(tree.Root->Subdivided());
    EXPECT_EQ(Ids(*tree.Root->SubBlock(3)), (std::vector<int32_t>{3}));
    tree.Building = false;
    tree.Root->Empty();
    EXPECT_EQ(tree.Root->EstSize(), 0);
}

}  // namespace
}  // namespace tarvik
