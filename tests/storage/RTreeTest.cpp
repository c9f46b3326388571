#include "storage/RTree.h"

#include "platform/rtl/Assert.h"
#include "platform/rtl/Delegate.h"
#include "core/SizeEncAccess.h"
#include "geometry/WKB.h"
#include "storage/RTreeFileCheck.h"
#include "storage/RTreeNode.h"
#include "storage/RTreeTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tarvik;
using namespace tarvik::rtree_test;

namespace {

std::vector<uint8_t> RecordBytes(TPageFile& pf, int32_t page) {
    uint8_t* p = pf.GetPage(page, true);
    auto* h = reinterpret_cast<TRLeafHeader*>(p);
    return std::vector<uint8_t>(p + 80, p + h->Size);
}

TEST_F(RTreeTest, ByteExactPointAndSquareRecords) {
    auto pf = Open(true);
    TRTree t1(pf.get(), 1), t2(pf.get(), 2);
    TREntity e;
    MakePoint(e, 5, 100, 200);
    int32_t leaf = t1.Insert(e);
    EXPECT_EQ(leaf, pf->GetRootPage(1));
    EXPECT_EQ(RecordBytes(*pf, leaf), (std::vector<uint8_t>{0x83, 0x00, 0x85, 0x00}));
    auto* h = reinterpret_cast<TRLeafHeader*>(pf->GetPage(leaf, true));
    EXPECT_EQ(h->AnchorX, 100);
    EXPECT_EQ(h->AnchorY, 200);
    EXPECT_EQ(h->Count, 1);
    EXPECT_EQ(h->Size, 84);

    MakeSquare(e, 7, 0, 0, 10);
    leaf = t2.Insert(e);
    EXPECT_EQ(RecordBytes(*pf, leaf),
              (std::vector<uint8_t>{0x92, 0x22, 0x87, 0x00, 0x11, 0x05, 0x05, 0x11, 0x05, 0x05,
                                    0x00, 0x84, 0x00, 0x20, 0x0A, 0x04, 0x0A, 0x21, 0xF6}));
    pf->Commit();
    auto back = t2.Locate(7);
    ASSERT_TRUE(back);
    back->ReadData();
    EXPECT_EQ(back->CoordCount, 4);
    EXPECT_EQ(back->TagX, 5);
    EXPECT_EQ(back->BoundBox(), TI64Rect(0, 0, 10, 10));
    auto pt = t1.Locate(5);
    ASSERT_TRUE(pt);
    pt->ReadData();
    EXPECT_EQ(pt->CoordCount, 1);
    EXPECT_EQ(pt->BoundBox(), TI64Rect(100, 200, 100, 200));
}

struct WkbCase {
    const char* name;
    int32_t type;
    std::vector<TWKBCoordinate> coords;
};

TEST_F(RTreeTest, WkbRoundTrip) {
    const WkbCase cases[] = {
        {"point", kPoints, {{12.34, -5.67, 0, 0, 3}}},
        {"two-part line",
         kLines,
         {{0, 0, 0, 0, 0}, {1.5, 1, 0, 0, 0}, {3, 0.25, 0, 0, 1}, {10, 10, 0, 0, 0}, {11, 12, 0, 0, 1}}},
        {"polygon with a hole",
         kPolygons,
         {{0, 0, 0, 0, 0}, {100, 0, 0, 0, 0}, {100, 100, 0, 0, 0}, {0, 100, 0, 0, 0}, {0, 0, 0, 0, 1},
          {10, 10, 0, 0, 0}, {20, 10, 0, 0, 0}, {20, 20, 0, 0, 0}, {10, 10, 0, 0, 1}}},
    };
    auto pf = Open(true);
    TRTree tree(pf.get(), 4);
    int64_t id = 1;
    for (const auto& c : cases) {
        TWKBFeature w;
        w.FeatureType = c.type;
        w.FeatureId = id;
        w.LabelStr = std::string("label ") + c.name + " \xC3\xA9\xE2\x82\xAC";
        w.Orientation = 12.5;
        for (const auto& k : c.coords) w.AddCoordinate(k.X, k.Y, 0, 0, k.Flags);
        TREntity e;
        e.FromWKB(w, 0.01);
        ASSERT_GT(tree.Insert(e), 0) << c.name;
        pf->Commit();
        auto back = tree.Locate(id);
        ASSERT_TRUE(back) << c.name;
        TWKBFeature r;
        back->ToWKB(r, 0.01);
        EXPECT_EQ(r.FeatureType, c.type) << c.name;
        EXPECT_EQ(r.FeatureId, id);
        EXPECT_EQ(r.LabelStr, w.LabelStr);
        EXPECT_DOUBLE_EQ(r.Orientation, 12.5);
        ASSERT_EQ(r.CoordinateCount, int32_t(c.coords.size())) << c.name;
        for (size_t i = 0; i < c.coords.size(); ++i) {
            EXPECT_NEAR(r.Coordinates[i].X, c.coords[i].X, 1e-9) << c.name << i;
            EXPECT_NEAR(r.Coordinates[i].Y, c.coords[i].Y, 1e-9) << c.name << i;
            EXPECT_EQ(r.Coordinates[i].Flags & 1, c.coords[i].Flags & 1) << c.name << i;
        }
        ++id;
    }
}

TEST_F(RTreeTest, OverflowRunIsUsedAndFreed) {
    auto pf = Open(true);
    TRTree tree(pf.get(), 1);
    TREntity e;
    e.New();
    e.Id = 42;
    e.SetFeatureType(kLines);
    // 12000 coordinates of 5 bytes each: far past the inline limit, one overflow page.
    for (int i = 0; i < 12000; ++i) e.AddCoordinate(int64_t(i) * 1000, (i % 2) * 1000, 0);
    int32_t leaf = tree.Insert(e);
    EXPECT_TRUE((RecordBytes(*pf, leaf)[1] & 0x40) != 0);
    EXPECT_LT(RecordBytes(*pf, leaf).size(), 40u);
    pf->Commit();
    pf->CheckState(pfsReading);
    EXPECT_EQ(pf->PageCount(), 2);  // the leaf and the one-page run
    auto back = tree.Locate(42);
    ASSERT_TRUE(back);
    back->ReadData();
    ASSERT_EQ(back->CoordCount, 12000);
    EXPECT_EQ(back->LastCoordinate().X, 11999 * 1000);
    EXPECT_TRUE(back->Touches(5500 * 1000, 0, 10, 10));

    // A second record shares the leaf; deleting the first frees its run.
    TREntity small;
    MakePoint(small, 43, 0, 0);
    tree.Insert(small);
    EXPECT_TRUE(tree.Delete(42));
    pf->Commit();
    pf->CheckState(pfsReading);
    EXPECT_EQ(pf->Header()->EmptyPages, 1);
    EXPECT_TRUE(tree.Contains(43));
    EXPECT_FALSE(tree.Contains(42));
}

TEST_F(RTreeTest, LongLabelIsCutNotRefused) {
    auto pf = Open(true);
    TRTree tree(pf.get(), 1);
    TREntity e;
    MakePoint(e, 9, 1, 1);
    e.SetLabelStr(std::string(20000, 'x'));
    EXPECT_EQ(e.LabelStr().size(), rtree::cMaxLabelLength);
    ASSERT_GT(tree.Insert(e), 0);
    auto back = tree.Locate(9);
    back->ReadData();
    EXPECT_EQ(back->LabelStr(), std::string(rtree::cMaxLabelLength, 'x'));
}

TEST_F(RTreeTest, EnclosesAndTouchesTables) {
    TREntity sq;
    TWKBFeature w;
    w.FeatureType = kPolygons;
    w.FeatureId = 1;
    for (auto [x, y, f] : std::vector<std::tuple<double, double, int>>{
             {0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}, {0, 0, 1},
             {40, 40, 0}, {60, 40, 0}, {60, 60, 0}, {40, 60, 0}, {40, 40, 1}})
        w.AddCoordinate(x, y, 0, 0, f);
    sq.FromWKB(w, 1.0);
    struct { int64_t x, y; bool encloses; } encl[] = {
        {50, 20, true}, {10, 90, true}, {50, 50, false},  // in the hole
        {150, 50, false}, {-1, 50, false}, {50, 101, false},
    };
    for (auto c : encl) EXPECT_EQ(sq.Encloses(c.x, c.y), c.encloses) << c.x << "," << c.y;

    struct { int64_t x, y, buf; bool touches; } touch[] = {
        {50, 2, 2, true},     // near the bottom edge
        {50, 3, 2, false},
        {102, 50, 2, true},   // beside the right edge
        {50, 38, 2, true},    // below the hole's edge
        {50, 50, 2, false},   // middle of the hole
        {103, 103, 3, true},  // near a corner
    };
    for (auto c : touch) EXPECT_EQ(sq.Touches(c.x, c.y, c.buf, c.buf), c.touches) << c.x << "," << c.y;

    int64_t tx, ty;
    double td = 0;
    int32_t ti;
    ASSERT_TRUE(sq.Touches(50, -7, 10, 10, 20, tx, ty, td, ti));
    EXPECT_EQ(tx, 50);
    EXPECT_EQ(ty, 0);
    EXPECT_DOUBLE_EQ(td, 7);

    // A segment passing 5 units above the bottom edge, with a tolerance growing along it.
    TI64Line3 seg;
    seg.Origin[0] = 30; seg.Origin[1] = -500; seg.Origin[2] = 5;
    seg.Destination[0] = 30; seg.Destination[1] = 500; seg.Destination[2] = 5;
    TI64Point3 near{};
    int32_t idx = 0;
    double dist = 0;
    EXPECT_FALSE(sq.Touches(seg, 4, 4, near, idx, dist));  // passes 5 above the edge
    EXPECT_TRUE(sq.Touches(seg, 2, 10, near, idx, dist));  // 6 at the crossing
    EXPECT_DOUBLE_EQ(dist, 5);
    EXPECT_EQ(near, (TI64Point3{30, 0, 0}));
    EXPECT_EQ(idx, -1);

    // Very large grid coordinates must not overflow the products of the tests.
    TREntity big;
    big.New();
    big.Id = 2;
    big.SetFeatureType(kPolygons);
    const int64_t G = int64_t(1) << 54;
    big.AddCoordinate(-G, -G, 0);
    big.AddCoordinate(G, -G, 0);
    big.AddCoordinate(G, G, 0);
    big.AddCoordinate(-G, G, 1);
    EXPECT_TRUE(big.Encloses(0, 0));
    EXPECT_TRUE(big.Encloses(G - 1, -G + 1));
    EXPECT_FALSE(big.Encloses(G + 1, 0));
    EXPECT_TRUE(big.Touches(G + 5, 12345, 10, 10));
}

TEST_F(RTreeTest, DamagedPagesAreRefused) {
    struct Case { int32_t count, size, groupCount; };
    const Case cases[] = {{3, 70000, 0}, {5, 82, 0}, {-33, 0, 0}, {-1, 0, 36}};
    for (const Case& c : cases) {
        std::filesystem::remove(Name);
        auto pf = Open(true);
        TRTree tree(pf.get(), 1);
        TREntity e;
        MakePoint(e, 1, 5, 5);
        int32_t leaf = tree.Insert(e);
        auto* h = reinterpret_cast<TRLeafHeader*>(pf->GetPage(leaf, false));
        h->Count = c.count;
        h->Size = c.size;
        if (c.groupCount) reinterpret_cast<TRPointer*>(pf->GetPage(leaf, false) + 56)[0].Page = c.groupCount;
        pf->Commit();
        EXPECT_THROW(tree.EntityCount(), EReadError) << c.count;
        EXPECT_THROW(tree.Search(TI64Rect(0, 0, 10, 10), TRSearchProc(), nullptr), EReadError);
    }
}

// Records inside a sound leaf page: a length running far past the leaf (the record is
// located, and so detached, within the leaf's bytes), a length ending before the data part,
// and differences whose sum with the leaf's anchor passes the 64-bit grid (both refused as
// damage); a point at the grid's edge is searched for the nearest without overflow.
TEST_F(RTreeTest, DamagedRecordsStayInsideTheLeaf) {
    struct Case {
        const char* name;
        int64_t anchorX;
        std::vector<uint8_t> record;  // id 5 in every case
        bool refused;
        bool walkable = false;  // the leaf's records can be walked one after another
    };
    const Case cases[] = {
        // length 0x7FFFFFF0, has data, id 5, corner (0, 0), data flags 0
        {"length past the leaf", 0, {0x08, 0xF0, 0xFF, 0xFF, 0x7F, 0x20, 0x85, 0x00, 0x00}, false},
        // length 4, point, id 5, corner (+1, 0) from the largest anchor
        {"corner beyond the grid", INT64_MAX, {0x84, 0x00, 0x85, 0x10, 0x01}, true},
        // length 2 ends before the corner that is read from the record
        {"end before the data part", 0, {0x82, 0x20, 0x85, 0x00, 0x00}, true},
        // a sound point at the grid's far edge: the nearest search reaches it without overflow
        {"corner at the grid's edge", INT64_MIN + 5, {0x83, 0x00, 0x85, 0x00}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(Name);
        auto pf = Open(true);
        TRTree tree(pf.get(), 1);
        TREntity e;
        MakePoint(e, 1, 0, 0);
        const int32_t leaf = tree.Insert(e);
        uint8_t* page = pf->GetPage(leaf, false);
        auto* h = reinterpret_cast<TRLeafHeader*>(page);
        h->AnchorX = c.anchorX;
        h->Count = 1;
        h->Size = int32_t(rtree::cLeafHeaderSize + c.record.size());
        h->MinId = 0;
        h->MaxId = 10;
        std::copy(c.record.begin(), c.record.end(), page + rtree::cLeafHeaderSize);
        pf->Commit();
        if (c.refused) {
            EXPECT_THROW(tree.Locate(5), EReadError);
            continue;
        }
        if (c.walkable) {
            // Reach tests against this corner pass the 64-bit range (seen by UBSan builds).
            EXPECT_NO_THROW(tree.FindNearest(0, 0, 0));
        }
        std::unique_ptr<TREntity> found = tree.Locate(5);
        ASSERT_TRUE(found);
        found->ReadData();
        EXPECT_EQ(found->BoundBox(), TI64Rect(c.anchorX, 0, c.anchorX, 0));
    }
}

// The check an index file gets on opening holds every rectangle and id range a search or a
// lookup by id enters by to what lies below it, and every record's rectangle to be one: a
// group or page short of what it holds, or an inverted record, is never found by a search, so
// the file is not sound (and is rebuilt). The file the inserts wrote is sound.
TEST_F(RTreeTest, CheckHoldsEachRectangleAndIdRangeToWhatLiesBelow) {
    std::vector<uint8_t> sound;
    {
        auto pf = Open(true);
        TRTree points(pf.get(), 1), lines(pf.get(), 2);
        TREntity e;
        std::mt19937_64 rng(5);
        std::uniform_int_distribution<int64_t> c(0, 1'000'000);
        for (int64_t id = 1; id <= 20000; ++id) {
            MakePoint(e, id, c(rng), c(rng));
            points.Insert(e);
        }
        for (int64_t id = 1; id <= 3; ++id) {
            MakeLine(e, id, id * 100, 0, 50, 10);
            lines.Insert(e);
        }
        pf->Commit();
        ASSERT_FALSE(points.RootNode()->IsLeaf());
        ASSERT_TRUE(lines.RootNode()->IsLeaf());
        pf->Commit();
        const TRTreeFileCheck check = CheckRTreeFile(*pf);
        ASSERT_TRUE(check.Sound()) << check.Problem;
        pf->Commit();
        std::ifstream in(Name, std::ios::binary);
        sound.assign(std::istreambuf_iterator<char>(in), {});
    }
    int32_t root = 0;
    std::memcpy(&root, sound.data() + 1536, 4);  // the registry's first slot
    auto header = [&](std::vector<uint8_t>& B) { return reinterpret_cast<TRBranchHeader*>(B.data() + size_t(root) * 65536); };
    auto group = [&](std::vector<uint8_t>& B) { return reinterpret_cast<TRPointer*>(B.data() + size_t(root) * 65536 + 56); };
    struct TCase {
        const char* Name;
        std::function<void(std::vector<uint8_t>&)> Damage;
    };
    const TCase cases[] = {
        // Four bytes: the group's Left far right of everything.
        {"group rectangle off its children",
         [&](auto& B) { group(B)->BoundBox.Left = (group(B)->BoundBox.Left & 0xFFFFFFFF) | int64_t(0x40000000) << 32; }},
        {"group rectangle short of its children", [&](auto& B) { group(B)->BoundBox.Right = group(B)->BoundBox.Left; }},
        {"group id range short of its children", [&](auto& B) { group(B)->MaxId = group(B)->MinId; }},
        {"page rectangle short of its groups", [&](auto& B) { header(B)->BoundBox.Bottom = header(B)->BoundBox.Top; }},
        {"page id range short of its groups", [&](auto& B) { header(B)->MinId = header(B)->MaxId; }},
        {"record rectangle inverted", nullptr},
    };
    const std::string damaged = Dir + "/damaged.f2d";
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<uint8_t> bytes = sound;
        if (c.Damage) c.Damage(bytes);
        {
            std::ofstream out(damaged, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        TPageFile pf(damaged, false, false, 65536, 3, false);
        if (!c.Damage) {
            // A line whose right edge lies left of its left one, written as a record is.
            pf.Start();
            TRTree lines(&pf, 2);
            TREntity e;
            e.New();
            e.Id = 9;
            e.SetFeatureType(kLines);
            e.BoundBox3D.X0 = 150;
            e.BoundBox3D.Y0 = 0;
            e.BoundBox3D.X1 = 140;
            e.BoundBox3D.Y1 = 10;
            e.TagX = 150;
            e.TagY = 0;
            std::unique_ptr<TRSplitPointer> split;
            lines.BeginWrite();
            lines.GetRootNodeRO(false)->LeafInsert(e, split);
            lines.EndWrite();
            pf.Commit();
        }
        const TRTreeFileCheck check = CheckRTreeFile(pf);
        EXPECT_FALSE(check.Sound());
        EXPECT_EQ(check.DamagedSlots, std::vector<int32_t>{c.Damage ? 1 : 2}) << check.Problem;
        pf.Commit();
    }
}

// A geometry whose coordinates the grid cannot hold (beyond 2^62 grid units, NaN, or a zero
// accuracy) is refused instead of becoming a record with wrapped differences.
TEST(REntityBuild, CoordinatesBeyondTheGridAreRefused) {
    struct Case {
        double x, accuracy;
    };
    const Case cases[] = {{1e30, 0.01}, {std::nan(""), 0.01}, {-9.3e18, 1}, {5, 0}};
    for (const Case& c : cases) {
        TWKBFeature w;
        w.FeatureType = kLines;
        w.AddCoordinate(0, 0, 0, 0, 0);
        w.AddCoordinate(c.x, 1, 0, 0, 1);
        TREntity e;
        EXPECT_THROW(e.FromWKB(w, c.accuracy), EInvalidArgument) << c.x << " " << c.accuracy;
    }
    TWKBFeature w;
    w.FeatureType = kLines;
    w.AddCoordinate(-4e18, 0, 0, 0, 0);
    w.AddCoordinate(4e18, 1, 0, 0, 1);
    TREntity e;
    EXPECT_NO_THROW(e.FromWKB(w, 1));
}

// Differences of every width, at both ends of each (0, -1, 127/128, -128/-129 ... up to seven
// bytes), are stored and sized alike by a plain insert and by a record packed, unpacked and
// appended in bulk: the same record bytes, the size announced beforehand, the coordinates read
// back; a difference past seven bytes is refused, packed or not, and a record refused in
// packing leaves the records held before it as they were.
TEST_F(RTreeTest, DifferencesOfEveryWidthStoreAndSizeAlike) {
    std::vector<int64_t> steps{0, 1, -1};
    for (int n = 1; n < 7; ++n) {
        const int64_t half = int64_t(1) << (8 * n - 1);
        for (int64_t d : {half - 1, half, -half, -half - 1}) steps.push_back(d);
    }
    steps.push_back((int64_t(1) << 55) - 1);
    steps.push_back(-(int64_t(1) << 55) + 1);  // the first coordinate lies this far from the minimum corner
    TREntity e;
    e.New();
    e.Id = 9;
    e.SetFeatureType(kLines);
    int64_t x = 0, y = 0;
    std::vector<std::pair<int64_t, int64_t>> points;
    auto add = [&](int64_t dx, int64_t dy) {
        x += dx;
        y += dy;
        points.emplace_back(x, y);
        e.AddCoordinate(x, y, 0);
    };
    add(0, 0);
    for (int64_t d : steps) {
        add(d, -d / 3);  // out and back, so the line stays near its start
        add(-d, d / 3);
    }
    auto pf = Open(true);
    TRTree plain(pf.get(), 1), bulk(pf.get(), 2);
    // A first record anchors its leaf at its own minimum corner.
    const int32_t announced = e.GetTotalSize(e.BoundBox().Left, e.BoundBox().Top, 0);
    const int32_t leaf = plain.Insert(e);
    TSizeEncAccess held;
    ASSERT_TRUE(e.Pack(held));
    held.SetPos(0);
    TREntity back;
    back.Unpack(held);
    EXPECT_EQ(held.Pos(), held.Size());
    bulk.BatchInsert(back);
    bulk.BatchComplete();
    const std::vector<uint8_t> record = RecordBytes(*pf, leaf);
    EXPECT_EQ(RecordBytes(*pf, bulk.RootNode()->FindLastNode()->Page()), record);
    EXPECT_EQ(int32_t(record.size()), announced);
    pf->Commit();
    for (TRTree* tree : {&plain, &bulk}) {
        auto found = tree->Locate(9);
        ASSERT_TRUE(found);
        found->ReadData();
        ASSERT_EQ(found->CoordCount, int32_t(points.size()));
        for (size_t i = 0; i < points.size(); ++i)
            ASSERT_EQ(found->GetCoordinate(int32_t(i)), (TI64Point3{points[i].first, points[i].second, 0})) << i;
    }
    TREntity far;
    MakeLine(far, 10, 0, 0, int64_t(1) << 55, 0);
    EXPECT_THROW(plain.Insert(far), EInvalidArgument);
    const std::vector<uint8_t> heldBefore(held.Memory(), held.Memory() + held.Size());
    EXPECT_THROW(far.Pack(held), EInvalidArgument);
    // The record refused leaves what was held as it was.
    EXPECT_EQ(std::vector<uint8_t>(held.Memory(), held.Memory() + held.Size()), heldBefore);
    EXPECT_EQ(held.Pos(), held.Size());
}

// Building a record coordinate by coordinate: the first coordinate keeps its place when the
// minimum corner moves, repeated points after a flag 2 or 3 merge, and the last coordinate
// can be moved or removed.
TEST(REntityBuild, CoordinatesKeepTheirPlaces) {
    TREntity e;
    e.New();
    e.SetFeatureType(kLines);
    e.AddCoordinate(10, 10, 0);
    e.AddCoordinate(5, 20, 0);   // lowers the minimum X
    e.AddCoordinate(20, 2, 2);   // lowers the minimum Y
    e.AddCoordinate(20, 2, 1);   // same point after flag 2: merged, flags passed on
    ASSERT_EQ(e.CoordCount, 3);
    EXPECT_EQ(e.Deltas[2].Flags, 1);
    EXPECT_EQ(e.BoundBox(), TI64Rect(5, 2, 20, 20));
    EXPECT_EQ(e.GetCoordinate(0), (TI64Point3{10, 10, 0}));
    EXPECT_EQ(e.GetCoordinate(1), (TI64Point3{5, 20, 0}));
    EXPECT_EQ(e.LastCoordinate(), (TI64Point3{20, 2, 0}));
    EXPECT_EQ(e.FirstCoordinate(), (TI64Point3{10, 10, 0}));

    e.SetCoordinate(1, 0, 0);  // widens the bounds; the others stay where they were
    EXPECT_EQ(e.BoundBox(), TI64Rect(0, 0, 20, 20));
    EXPECT_EQ(e.GetCoordinate(0), (TI64Point3{10, 10, 0}));
    EXPECT_EQ(e.GetCoordinate(1), (TI64Point3{0, 0, 0}));
    EXPECT_EQ(e.GetCoordinate(2), (TI64Point3{20, 2, 0}));

    e.DeleteCoordinate(2);  // the maximum X falls back
    EXPECT_EQ(e.CoordCount, 2);
    EXPECT_EQ(e.BoundBox(), TI64Rect(0, 0, 10, 10));
    EXPECT_EQ(e.GetCoordinate(0), (TI64Point3{10, 10, 0}));
    EXPECT_THROW(e.DeleteCoordinate(0), EAssertionFailed);
}

// A geometry record becomes the same entity as it did coordinate by coordinate (the way the
// record was always turned into one, kept here as the reference): the same deltas and flags,
// bounds and last coordinate, and the same packed bytes, for lines, parts, rings with islands,
// repeated vertices and points.
TEST(REntityBuild, GeometryRecordsBuildAsCoordinateByCoordinate) {
    auto reference = [](TREntity& e, const TWKBFeature& w, double accuracy) {
        e.New();
        e.SetFeatureType(w.FeatureType & 7);
        if (w.FeatureId > 0) e.Id = w.FeatureId;
        e.TagX = std::llrint(w.TagX / accuracy);
        e.TagY = std::llrint(w.TagY / accuracy);
        e.TagZ = std::llrint(w.TagZ / accuracy);
        e.SetLabelStr(w.LabelStr);
        e.SetOrientation(int32_t(std::llrint(w.Orientation * 10)));
        const int32_t n = w.CoordinateCount;
        const bool area = e.FeatureType() > 1;
        for (int32_t i = 0; i < n;) {
            if (area && i == n - 1) break;
            Byte flags = w.Coordinates[size_t(i)].Flags;
            int32_t step = 1;
            if (area && i + 1 < n && (w.Coordinates[size_t(i + 1)].Flags & 1)) {
                flags = w.Coordinates[size_t(i + 1)].Flags;
                step = 2;
            }
            const TWKBCoordinate& c = w.Coordinates[size_t(i)];
            e.AddCoordinate(std::llrint(c.X / accuracy), std::llrint(c.Y / accuracy), Byte(flags & 3), 0, 0);
            i += step;
        }
    };
    auto packed = [](TREntity& e) {
        TSizeEncAccess out;
        EXPECT_TRUE(e.Pack(out));
        return std::vector<uint8_t>(out.Memory(), out.Memory() + out.Size());
    };
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(0, 1);
    TWKBFeature w;
    TREntity fast;  // reused, as an entity filled record after record
    for (int k = 0; k < 3000; ++k) {
        w.Clear();
        w.FeatureType = k % 3;
        w.FeatureId = k + 1;
        w.LabelStr = k % 5 ? "" : "label " + std::to_string(k);
        w.Orientation = k % 7 ? 0 : 12.5;
        const double grid = k % 2 ? 0.01 : 1e-7;
        double x = 1000 * (u(rng) - 0.5), y = 1000 * (u(rng) - 0.5);
        const int parts = w.FeatureType == 0 ? 1 : 1 + int(3 * u(rng));
        for (int p = 0; p < parts; ++p) {
            const int n = w.FeatureType == 0 ? 1 : 2 + int(std::pow(200.0, u(rng)));
            const double x0 = x, y0 = y;
            for (int i = 0; i < n; ++i) {
                // Now and then a vertex on the grid point of the one before, or a step of
                // less than the grid.
                const double r = u(rng);
                const double step = r < 0.1 ? 0 : r < 0.2 ? grid / 3 : 50 * u(rng);
                x += step * (u(rng) - 0.5);
                y += step * (u(rng) - 0.5);
                const bool last = i + 1 == n;
                const int flags = w.FeatureType == 0 ? 3 : p > 0 && i == 0 && w.FeatureType == 2 && u(rng) < 0.5 ? 2 : last && w.FeatureType != 2 ? 1 : 0;
                w.AddCoordinate(x, y, 0, 0, flags);
            }
            if (w.FeatureType == 2) w.AddCoordinate(x0, y0, 0, 0, 1);
        }
        w.TagIsDefault();
        SCOPED_TRACE("record " + std::to_string(k));
        fast.FromWKB(w, grid);
        TREntity slow;
        reference(slow, w, grid);
        ASSERT_EQ(fast.CoordCount, slow.CoordCount);
        for (int32_t i = 0; w.FeatureType > 0 && i < slow.CoordCount; ++i) {
            const auto &a = fast.Deltas[size_t(i)], &b = slow.Deltas[size_t(i)];
            ASSERT_TRUE(a.Flags == b.Flags && a.dX == b.dX && a.dY == b.dY && a.dZ == b.dZ) << "delta " << i;
        }
        ASSERT_EQ(fast.HasData(), slow.HasData());
        if (slow.CoordCount == 0) continue;  // kept out of the index; the bounds are left as they were
        ASSERT_EQ(fast.BoundBox(), slow.BoundBox());
        ASSERT_EQ(fast.LastCoordinate(), slow.LastCoordinate());
        ASSERT_EQ(packed(fast), packed(slow));
    }
}

TEST_F(RTreeTest, EmptyTreeCreatesNothing) {
    auto pf = Open(true);
    pf->Commit();
    TRTree tree(pf.get(), 7);
    EXPECT_TRUE(tree.IsEmpty());
    EXPECT_EQ(tree.EntityCount(), 0);
    EXPECT_EQ(tree.GetBoundBox(), TI64Rect());
    int calls = 0;
    tree.Search(TI64Rect(-100, -100, 100, 100),
                TRSearchProc([](void* c, TRNode*, bool&, void*) { ++*static_cast<int*>(c); }, &calls),
                nullptr);
    EXPECT_EQ(calls, 0);
    TREntity e;
    e.New();
    e.Id = 1;
    e.SetFeatureType(kLines);
    EXPECT_EQ(tree.Insert(e), 0);  // no coordinates
    EXPECT_EQ(pf->PageCount(), 0);
    EXPECT_EQ(pf->State(), pfsReading);
}

TEST_F(RTreeTest, NearestAmongNestedAreasAndExactPoint) {
    auto pf = Open(true);
    TRTree tree(pf.get(), 1);
    TREntity e;
    MakeSquare(e, 1, 0, 0, 1000);
    tree.Insert(e);
    MakeSquare(e, 2, 400, 400, 200);
    tree.Insert(e);
    double r = 1e6;
    int64_t nx = 0, ny = 0, nz = 0;
    EXPECT_EQ(tree.FindNearest(500, 500, 0, r, nx, ny, nz), 2);
    EXPECT_EQ(r, 0);
    r = 5;
    nx = ny = nz = -1;
    EXPECT_EQ(tree.FindNearest(5000, 5000, 0, r, nx, ny, nz), 0);
    EXPECT_EQ(r, 5);
    EXPECT_EQ(nx, -1);

    // An exact point hit ends the search at once: nothing after it can replace it.
    TRTree tree2(pf.get(), 2);
    MakePoint(e, 3, 450, 450);
    tree2.Insert(e);
    MakeSquare(e, 4, 400, 400, 100);
    tree2.Insert(e);
    TRTreeOptSearch s;
    s.X = 450;
    s.Y = 450;
    s.Radius = 100;
    s.Distance = 100;
    s.Extent = 1e100;
    s.ZeroDistance = 1;
    tree2.FindNearest(s);
    EXPECT_EQ(s.FoundId, 3);
    EXPECT_EQ(s.Distance, 0);
}

// A deletion keeps each leaf's rectangle the union of its records' (it reads them again only when
// the record that goes lay on the leaf's edge), whichever form named the record; ids the tree
// does not hold, below, within or beyond its range, are refused and change nothing.
TEST_F(RTreeTest, LeafRectanglesStayTheUnionOfTheirRecordsThroughDeletes) {
    auto pf = Open(true);
    TRTree tree(pf.get(), 1);
    TREntity e;
    std::mt19937_64 rng(11);
    std::uniform_int_distribution<int64_t> coord(0, 1'000'000), side(1, 3000);
    std::map<int64_t, TI64Rect> truth;
    for (int64_t id = 2; id <= 40000; id += 2) {
        const int64_t x = coord(rng), y = coord(rng), s = side(rng);
        MakeSquare(e, id, x, y, s);
        tree.Insert(e);
        truth[id] = TI64Rect(x, y, x + s, y + s);
    }
    pf->Commit();
    auto leavesTight = [&] {
        struct TCtx { int Leaves = 0, Loose = 0; } ctx;
        tree.Iterate(TRSearchProc(
                         [](void* c, TRNode* n, bool&, void*) {
                             auto* t = static_cast<TCtx*>(c);
                             TI64Rect r;
                             bool first = true;
                             for (TREntity* r0 = n->FirstEntity(); r0; r0 = n->NextEntity()) {
                                 r0->ReadBounds();
                                 r = first ? r0->BoundBox() : rtree::Union(r, r0->BoundBox());
                                 first = false;
                             }
                             ++t->Leaves;
                             if (!first && !(r == n->BoundBox())) ++t->Loose;
                         },
                         &ctx),
                     nullptr);
        EXPECT_GT(ctx.Leaves, 1);
        return ctx.Loose;
    };
    ASSERT_EQ(leavesTight(), 0);

    std::vector<int64_t> ids;
    for (const auto& [id, box] : truth) ids.push_back(id);
    std::shuffle(ids.begin(), ids.end(), rng);
    ids.resize(ids.size() / 2);
    for (size_t i = 0; i < ids.size(); ++i) {
        const TI64Rect box = truth.at(ids[i]);
        const bool done = i % 3 == 0   ? tree.Delete(ids[i])
                          : i % 3 == 1 ? tree.Delete(ids[i], box)
                                       : tree.Delete(ids[i], box.Left, box.Top, 0);
        ASSERT_TRUE(done) << i;
        truth.erase(ids[i]);
        if (i % 2000 == 0) {
            EXPECT_EQ(leavesTight(), 0) << i;
        }
    }
    EXPECT_EQ(leavesTight(), 0);
    EXPECT_EQ(tree.EntityCount(), int32_t(truth.size()));
    for (int64_t absent : {int64_t(1), int64_t(3), ids[0], int64_t(40001), int64_t(1) << 40})
        EXPECT_FALSE(tree.Delete(absent)) << absent;
    EXPECT_FALSE(tree.Delete(ids[1], truth.begin()->second));
    EXPECT_EQ(tree.EntityCount(), int32_t(truth.size()));
    for (int q = 0; q < 40; ++q) {
        const int64_t x = coord(rng), y = coord(rng);
        const TI64Rect rect(x, y, x + 60000, y + 60000);
        ASSERT_EQ(SearchIds(tree, rect), BruteIds(truth, rect)) << q;
    }
    pf->Commit();
    EXPECT_NO_THROW(tree.Test());
}

TEST_F(RTreeTest, IterationBoundsCopyAndRemoveMatching) {
    auto pf = Open(true);
    TRTree a(pf.get(), 1), b(pf.get(), 2);
    TREntity e;
    std::mt19937_64 rng(3);
    std::uniform_int_distribution<int64_t> c(0, 1'000'000);
    for (int i = 1; i <= 20000; ++i) {
        if (i % 2)
            MakePoint(e, i, c(rng), c(rng));
        else
            MakeSquare(e, i, c(rng), c(rng), 300);
        a.Insert(e);
    }
    pf->Commit();

    // Every entity is seen once by the plain walk.
    std::set<int64_t> seen;
    a.Iterate(TRSearchProc(
                  [](void* ctx, TRNode* n, bool&, void*) {
                      for (TREntity* r = n->FirstEntity(); r; r = n->NextEntity())
                          static_cast<std::set<int64_t>*>(ctx)->insert(r->Id);
                  },
                  &seen),
              nullptr);
    EXPECT_EQ(seen.size(), 20000u);

    // The page's group rectangles come before any child rectangle.
    std::vector<int32_t> depths;
    a.BoundsIterate(TRBoundsProc([](void* ctx, const TI64Rect&, int32_t d, bool&, void*) {
                        static_cast<std::vector<int32_t>*>(ctx)->push_back(d);
                    }, &depths),
                    nullptr);
    ASSERT_FALSE(depths.empty());
    auto firstChild = std::find(depths.begin(), depths.end(), 1);
    ASSERT_NE(firstChild, depths.end());
    EXPECT_TRUE(std::all_of(depths.begin(), firstChild, [](int32_t d) { return d == 0; }));
    EXPECT_EQ(std::count(depths.begin(), depths.end(), 0), a.RootNode()->Count());

    b.CopyFrom(a);
    EXPECT_EQ(b.EntityCount(), 20000);
    EXPECT_NO_THROW(b.Test());
    auto sq = b.Locate(20000);
    ASSERT_TRUE(sq);
    sq->ReadData();
    EXPECT_EQ(sq->CoordCount, 4);
    EXPECT_TRUE(sq->Encloses(sq->BoundBox().Left + 150, sq->BoundBox().Top + 150));
    pf->Commit();
    b.RemoveMatching(a);
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(a.EntityCount(), 20000);
    EXPECT_TRUE(a.Empty());
    EXPECT_FALSE(a.Empty());
    pf->Commit();
    pf->CheckState(pfsReading);
    EXPECT_EQ(pf->GetRootPage(1), 0);
    // Every page of both trees went back to the free set.
    EXPECT_EQ(pf->Header()->EmptyPages, pf->PageCount() - 1);
}

// Bulk append keeps the tree as complete as plain inserts do: rectangles, id ranges, counts.
// Long labels make leaves hold four records, so the root page fills and a sibling branch and a
// new root appear; a leaf root and later plain inserts and deletes mix with it.
TEST_F(RTreeTest, BulkAppendMatchesPlainInserts) {
    auto pf = Open(true);
    TRTree tree(pf.get(), 1);
    TREntity e;
    std::map<int64_t, TI64Rect> truth;
    MakePoint(e, 1, 5, 5);
    tree.Insert(e);
    truth[1] = TI64Rect(5, 5, 5, 5);
    std::mt19937_64 rng(11);
    std::uniform_int_distribution<int64_t> c(0, 1'000'000);
    const std::string label(16000, 'L');
    for (int64_t id = 2; id <= 5000; ++id) {
        int64_t x = c(rng), y = c(rng);
        MakePoint(e, id, x, y);
        e.SetLabelStr(label);
        tree.BatchInsert(e);
        truth[id] = TI64Rect(x, y, x, y);
        if (id == 2000) pf->Commit();  // the run resumes after the file is given up
    }
    tree.BatchComplete();
    // Four records a leaf: more leaves than one branch page holds, so the root grew a level.
    EXPECT_LT(tree.RootNode()->Pointers()[32].Page, 0);
    for (int64_t id = 5001; id <= 5500; ++id) {
        int64_t x = c(rng), y = c(rng);
        MakeSquare(e, id, x, y, 100);
        tree.Insert(e);
        truth[id] = TI64Rect(x, y, x + 100, y + 100);
    }
    pf->Commit();
    EXPECT_EQ(tree.EntityCount(), 5500);
    EXPECT_NO_THROW(tree.Test());
    // The file a bulk run wrote passes the check of an index file on opening.
    const TRTreeFileCheck check = CheckRTreeFile(*pf);
    EXPECT_TRUE(check.Sound()) << check.Problem;
    pf->Commit();
    for (auto& [id, box] : truth) ASSERT_TRUE(tree.Contains(id, box)) << id;
    for (int q = 0; q < 50; ++q) {
        int64_t x = c(rng), y = c(rng);
        TI64Rect rect(x, y, x + 100000, y + 100000);
        ASSERT_EQ(SearchIds(tree, rect), BruteIds(truth, rect)) << q;
    }
    for (int64_t id = 1; id <= 5500; id += 7) ASSERT_TRUE(tree.Delete(id)) << id;
    EXPECT_NO_THROW(tree.Test());
    auto back = tree.Locate(3);
    ASSERT_TRUE(back);
    back->ReadData();
    EXPECT_EQ(back->LabelStr(), label);
}

// A bulk run that writes its new pages out part way (after every record here, or every few
// pages) goes on in the same leaf: the file is byte for byte the file of a run that keeps every
// page in memory until the commit. Lines of many lengths and labels fill leaves unevenly, long
// ones take overflow runs of several pages, and the leaves fill several groups of the root.
TEST_F(RTreeTest, BulkRunWritesTheSameFileWhateverItsFlushes) {
    auto fileOf = [this](int64_t flushBytes, const std::string& name) {
        const std::string path = Dir + "/" + name;
        std::vector<uint8_t> bytes;
        {
            TPageFile pf(path, true, false, 65536, 3, false);
            TRTree tree(&pf, 1);
            tree.BatchFlushBytes = flushBytes;
            std::mt19937_64 rng(5);
            std::uniform_int_distribution<int64_t> c(0, 1'000'000), step(-900, 900);
            TREntity e;
            for (int64_t id = 1; id <= 8000; ++id) {
                e.New();
                e.Id = id;
                e.SetFeatureType(kLines);
                const int n = id % 1000 == 0 ? 20000 : 2 + int(rng() % 60);
                int64_t x = c(rng), y = c(rng);
                for (int i = 0; i < n; ++i, x += step(rng), y += step(rng)) e.AddCoordinate(x, y, 0);
                e.TagX = x;
                e.TagY = y;
                if (id % 3 == 0) e.SetLabelStr(std::string(size_t(rng() % 3000), 'a' + char(id % 26)));
                tree.BatchInsert(e);
            }
            tree.BatchComplete();
            pf.Commit();
            EXPECT_EQ(tree.EntityCount(), 8000);
            EXPECT_NO_THROW(tree.Test());
            EXPECT_GT(tree.RootNode()->Count(), 2);
        }
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return bytes;
    };
    const std::vector<uint8_t> kept = fileOf(INT64_MAX, "kept.f2d");
    ASSERT_GT(kept.size(), size_t(90) * 65536);
    for (int64_t flushBytes : {int64_t(1), int64_t(65536) * 3, int64_t(1) << 20}) {
        const std::vector<uint8_t> flushed = fileOf(flushBytes, "flushed.f2d");
        ASSERT_EQ(flushed.size(), kept.size()) << flushBytes;
        EXPECT_TRUE(flushed == kept) << flushBytes;
        std::filesystem::remove(Dir + "/flushed.f2d");
    }
}

// Rolling back an update: with a journal the tree is as it was at the last commit (also after
// flushed batches of new pages); without one the file is emptied and its version reads 0, so
// the owner rebuilds it.
TEST_F(RTreeTest, RollbackOfAnUpdate) {
    for (bool journal : {true, false}) {
        std::filesystem::remove(Name);
        TPageFile pf(Name, true, false, 65536, 3, journal);
        TRTree tree(&pf, 1);
        TREntity e;
        for (int i = 1; i <= 5000; ++i) {
            MakeSquare(e, i, i * 100, (i % 70) * 100, 50);
            tree.Insert(e);
        }
        pf.Commit();
        for (int i = 5001; i <= 60000; ++i) {
            MakeSquare(e, i, i * 100, (i % 70) * 100, 50);
            tree.Insert(e);
            if (i == 30000) pf.FlushNew(true);  // as the owner does when memory grows
        }
        tree.Delete(17);
        pf.Rollback();
        if (journal) {
            EXPECT_EQ(tree.EntityCount(), 5000);
            EXPECT_TRUE(tree.Contains(17));
            EXPECT_FALSE(tree.Contains(5001));
            EXPECT_NO_THROW(tree.Test());
        } else {
            EXPECT_TRUE(tree.IsEmpty());
            EXPECT_EQ(pf.Header()->AppVersion, 0);
        }
        pf.Commit();
        pf.CheckState(pfsReading);
        EXPECT_EQ(pf.IsEmpty(), !journal);
        EXPECT_EQ(pf.Header()->AppVersion, 3);
    }
}

TEST_F(RTreeTest, NearestLineReportsTheFootAndSnapRecords) {
    auto pf = Open(true);
    TRTree tree(pf.get(), 1);
    TREntity e;
    MakeLine(e, 10, 0, 0, 1000, 0);
    tree.Insert(e);
    MakeLine(e, 11, 0, 100, 1000, 0);
    tree.Insert(e);
    TRTreeOptSearch s;
    s.X = 400;
    s.Y = 30;
    s.Radius = 200;
    s.XBuf = s.YBuf = 200;
    s.Distance = 200;
    s.Extent = 1e100;
    tree.FindNearest(s);
    EXPECT_EQ(s.FoundId, 10);
    EXPECT_EQ(s.FoundX, 400);
    EXPECT_EQ(s.FoundY, 0);
    EXPECT_DOUBLE_EQ(s.Distance, 30);
    EXPECT_EQ(s.FoundIndex, -1);

    // The snap test: vertices against Point, edges against Line; with Snap both shrink.
    auto line = tree.Locate(11);
    ASSERT_TRUE(line);
    TRTreeOptSearch pt, ln;
    pt.XBuf = pt.YBuf = pt.Radius = 50;
    ln.XBuf = ln.YBuf = ln.Radius = 50;
    EXPECT_TRUE(line->Touches(990, 120, pt, ln, true, 7));
    EXPECT_EQ(pt.FoundId, 11);
    EXPECT_EQ(pt.FoundX, 1000);
    EXPECT_EQ(pt.FoundY, 100);
    EXPECT_EQ(pt.Radius, 22);  // round(sqrt(10^2 + 20^2))
    EXPECT_EQ(ln.FoundId, 11);
    EXPECT_EQ(ln.FoundX, 990);
    EXPECT_EQ(ln.FoundY, 100);
    EXPECT_EQ(ln.Radius, 20);
    EXPECT_EQ(ln.FoundFCId, 7);
    TRTreeOptSearch far1, far2;
    far1.XBuf = far1.YBuf = far1.Radius = 5;
    far2.XBuf = far2.YBuf = far2.Radius = 5;
    EXPECT_FALSE(line->Touches(500, 120, far1, far2, false, 7));
}

// The large randomized check: three trees in one file, commits between batches, reopen, and
// every query compared with a brute-force filter of what was inserted.
TEST_F(RTreeTest, RandomTreesMatchBruteForce) {
    struct Item { int64_t id; TI64Rect box; int type; };
    std::map<int32_t, std::map<int64_t, Item>> truth;
    std::mt19937_64 rng(12345);
    const int64_t extent = 10'000'000;
    std::uniform_int_distribution<int64_t> coord(-extent, extent), len(1, 20000);
    {
        auto pf = Open(true);
        TRTree trees[3] = {TRTree(pf.get(), 1), TRTree(pf.get(), 2), TRTree(pf.get(), 16001)};
        TREntity e;
        int64_t id = 1;
        const int counts[3] = {100000, 30000, 30000};
        for (int t = 0; t < 3; ++t) {
            int32_t slot = trees[t].RootSlot();
            for (int i = 0; i < counts[t]; ++i, ++id) {
                int64_t x = coord(rng), y = coord(rng);
                Item it{id, {}, t};
                if (t == 0) {
                    MakePoint(e, id, x, y);
                    it.box = TI64Rect(x, y, x, y);
                } else if (t == 1) {
                    int64_t s = len(rng);
                    MakeSquare(e, id, x, y, s);
                    it.box = TI64Rect(x, y, x + s, y + s);
                } else {
                    int64_t dx = len(rng) - 10000, dy = len(rng) - 10000;
                    MakeLine(e, id, x, y, dx, dy);
                    it.box = TI64Rect(std::min(x, x + dx), std::min(y, y + dy), std::max(x, x + dx),
                                      std::max(y, y + dy));
                }
                ASSERT_GT(trees[t].Insert(e), 0);
                truth[slot][id] = it;
                if (i % 25000 == 24999) pf->Commit();
            }
            pf->Commit();
        }
        for (auto& t : trees) EXPECT_NO_THROW(t.Test());
    }

    auto pf = Open();
    TRTree trees[3] = {TRTree(pf.get(), 1), TRTree(pf.get(), 2), TRTree(pf.get(), 16001)};
    std::uniform_int_distribution<int64_t> qsize(1000, 2'000'000);
    for (auto& tree : trees) {
        auto& items = truth[tree.RootSlot()];
        EXPECT_EQ(tree.EntityCount(), int32_t(items.size()));
        for (int q = 0; q < 60; ++q) {
            int64_t x = coord(rng), y = coord(rng), s = qsize(rng);
            TI64Rect rect(x, y, x + s, y + s);
            std::set<int64_t> expect;
            for (auto& [id, it] : items)
                if (RectsMeet(it.box, rect)) expect.insert(id);
            ASSERT_EQ(SearchIds(tree, rect), expect) << "slot " << tree.RootSlot() << " query " << q;
            // The record search, which finds the start of its slice of a leaf through samples
            // of the leaf's left edges, hands out the same records.
            std::set<int64_t> records;
            tree.SearchEntities(rect, [&](TREntity& E, bool&) { records.insert(E.Id); });
            ASSERT_EQ(records, expect) << "slot " << tree.RootSlot() << " query " << q;
            // The copy packed in memory for a run of many searches, the same.
            const auto packed = tree.PackedRecords(int64_t(items.size()));
            ASSERT_TRUE(packed);
            std::set<int64_t> copied;
            packed->Search(rect, [&](int64_t Id, const TI64Rect&) { copied.insert(Id); });
            ASSERT_EQ(copied, expect) << "slot " << tree.RootSlot() << " query " << q;
        }
    }

    // Nearest point equals brute force (by distance; ties may name either).
    auto& points = truth[1];
    for (int q = 0; q < 200; ++q) {
        int64_t x = coord(rng), y = coord(rng);
        double best = 1e300;
        for (auto& [id, it] : points)
            best = std::min(best, std::hypot(double(it.box.Left - x), double(it.box.Top - y)));
        double r = 1e10;
        int64_t nx, ny, nz;
        int64_t found = trees[0].FindNearest(x, y, 0, r, nx, ny, nz);
        ASSERT_NE(found, 0);
        EXPECT_DOUBLE_EQ(r, best) << q;
        EXPECT_DOUBLE_EQ(std::hypot(double(nx - x), double(ny - y)), best);
        EXPECT_EQ(points[found].box.Left, nx);
    }

    // Lookups by id.
    for (auto& tree : trees) {
        auto& items = truth[tree.RootSlot()];
        int k = 0;
        for (auto& [id, it] : items) {
            if (k++ % 997) continue;
            ASSERT_TRUE(tree.Contains(id));
            ASSERT_TRUE(tree.Contains(id, it.box));
            auto e = tree.Locate(id);
            ASSERT_TRUE(e);
            EXPECT_EQ(e->BoundBox(), it.box);
        }
        EXPECT_FALSE(tree.Contains(999999999));
    }

    // Deletes through all three forms keep the tree valid; the last one clears the root slot.
    TRTree& lines = trees[2];
    auto& items = truth[16001];
    std::vector<int64_t> ids;
    for (auto& [id, it] : items) ids.push_back(id);
    std::shuffle(ids.begin(), ids.end(), rng);
    for (size_t i = 0; i < ids.size(); ++i) {
        const Item& it = items[ids[i]];
        bool ok = i % 3 == 0   ? lines.Delete(it.id)
                  : i % 3 == 1 ? lines.Delete(it.id, it.box)
                               : lines.Delete(it.id, it.box.Left, it.box.Top, 0);
        ASSERT_TRUE(ok) << i;
        if (i % 5000 == 0) {
            EXPECT_NO_THROW(lines.Test());
            EXPECT_EQ(lines.EntityCount(), int32_t(ids.size() - i - 1));
            pf->Commit();
            // The check an index file gets on opening trusts every file the tree writes.
            const TRTreeFileCheck check = CheckRTreeFile(*pf);
            EXPECT_TRUE(check.Sound()) << check.Problem;
            EXPECT_LE(check.PagesRead, pf->PageCount());
        }
    }
    EXPECT_FALSE(lines.Delete(ids[0]));
    EXPECT_TRUE(lines.IsEmpty());
    EXPECT_EQ(pf->GetRootPage(16001), 0);
    pf->Commit();
    EXPECT_EQ(trees[0].EntityCount(), 100000);
}

// Every record of the leaves a search reaches, in the order the leaves hold them.
struct TLeafOrderSearch {
    TI64Rect Rect;
    std::vector<int64_t> Ids;
    void Leaf(TRNode* Node, bool&, void*) {
        for (TREntity* e = Node->FirstEntity(); e; e = Node->NextEntity()) {
            e->ReadBounds();
            if (RectsMeet(e->BoundBox(), Rect)) Ids.push_back(e->Id);
        }
    }
};

// The record search keeps the bounds of the leaves it reached: its answers must follow every
// write, commit and rollback, and rectangles that only touch a record's edge at coordinates far
// beyond a float's precision; a long record reaching into a rectangle from far left of it is
// found, and the records come in the leaves' own order (a search that stops at its first hit
// must keep answering the same record).
TEST_F(RTreeTest, RecordSearchFollowsWritesAndEdges) {
    auto entityIds = [](TRTree& Tree, const TI64Rect& Rect) {
        std::vector<int64_t> ids;
        Tree.SearchEntities(Rect, [&](TREntity& E, bool&) { ids.push_back(E.Id); });
        TLeafOrderSearch reference{Rect, {}};
        Tree.Search(Rect, MakeMethod(&reference, &TLeafOrderSearch::Leaf), nullptr);
        EXPECT_EQ(ids, reference.Ids);
        // The packed copy, where there may be one (not while the tree is written), the same.
        if (const auto packed = Tree.PackedRecords(Tree.EntityCount())) {
            std::vector<int64_t> copied;
            packed->Search(Rect, [&](int64_t Id, const TI64Rect&) { copied.push_back(Id); });
            std::sort(copied.begin(), copied.end());
            std::vector<int64_t> sorted = ids;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(copied, sorted);
        }
        return std::set<int64_t>(ids.begin(), ids.end());
    };
    std::filesystem::remove(Name);
    TPageFile pf(Name, true, true, 65536, 3, true);
    TRTree tree(&pf, 1);
    std::map<int64_t, TI64Rect> truth;
    const int64_t far = int64_t(1) << 52;
    TREntity e;
    for (int64_t i = 1; i <= 20000; ++i) {
        const int64_t x = far + (i % 150) * 1000 + i % 7, y = -far + (i / 150) * 1000;
        MakeSquare(e, i, x, y, 333);
        tree.Insert(e);
        truth[i] = TI64Rect(x, y, x + 333, y + 333);
    }
    // Long strips among the squares, each starting far left of most squares it crosses.
    for (int64_t i = 30001; i <= 30020; ++i) {
        const int64_t x = far + (i % 5) * 10000, y = -far + (i - 30000) * 5000 + 400;
        MakeLine(e, i, x, y, 120000, 50);
        tree.Insert(e);
        truth[i] = TI64Rect(x, y, x + 120000, y + 50);
    }
    pf.Commit();
    EXPECT_FALSE(tree.PackedRecords(1));
    // A copy is made only for a run that pays for reading every record, and is kept for any
    // run until the tree changes; none while the file is open for writing.
    auto packedState = [&](const char* Stage, bool Writing) {
        SCOPED_TRACE(Stage);
        if (Writing) {
            EXPECT_FALSE(tree.PackedRecords(tree.EntityCount()));
            return;
        }
        const auto kept = tree.PackedRecords(tree.EntityCount());
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->Count(), size_t(tree.EntityCount()));
        EXPECT_EQ(tree.PackedRecords(1), kept);
    };
    std::mt19937_64 rng(7);
    auto check = [&](const char* Stage) {
        for (int q = 0; q < 300; ++q) {
            const TI64Rect& box = truth.begin()->second;
            auto pick = std::next(truth.begin(), long(rng() % truth.size()));
            const TI64Rect& b = q % 3 == 0 ? box : pick->second;
            // A point on a corner, a sliver beside an edge, and a wider window.
            const TI64Rect rects[] = {TI64Rect(b.Right, b.Bottom, b.Right, b.Bottom),
                                      TI64Rect(b.Left - 5, b.Top + 10, b.Left, b.Top + 11),
                                      TI64Rect(b.Left - 2000, b.Top - 2000, b.Right + 2000, b.Bottom + 2000)};
            for (const TI64Rect& r : rects) ASSERT_EQ(entityIds(tree, r), BruteIds(truth, r)) << Stage << " " << q;
        }
        for (int64_t i = 30001; i <= 30020; ++i) {
            const TI64Rect& b = truth.at(i);
            const TI64Rect rects[] = {TI64Rect(b.Right, b.Bottom, b.Right, b.Bottom),
                                      TI64Rect(b.Right - 9000, b.Top + 10, b.Right - 8000, b.Top + 20)};
            for (const TI64Rect& r : rects) ASSERT_EQ(entityIds(tree, r), BruteIds(truth, r)) << Stage << " " << i;
        }
    };
    check("read");
    packedState("read", false);
    // Written after the leaves were kept: new, moved and deleted records show at once.
    for (int64_t i = 20001; i <= 20500; ++i) {
        MakeSquare(e, i, far + (i % 150) * 1000 + 500, -far + 7000, 100);
        tree.Insert(e);
        truth[i] = TI64Rect(far + (i % 150) * 1000 + 500, -far + 7000, far + (i % 150) * 1000 + 600, -far + 7100);
    }
    for (int64_t i = 2; i <= 20000; i += 97) {
        ASSERT_TRUE(tree.Delete(i, truth[i]));
        truth.erase(i);
    }
    check("update");
    packedState("update", true);
    pf.Commit();
    check("committed");
    packedState("committed", false);
    // A rolled-back update leaves the answers of before it.
    const std::map<int64_t, TI64Rect> before = truth;
    for (int64_t i = 3; i <= 20000; i += 89)
        if (truth.count(i)) tree.Delete(i, truth[i]);
    pf.Rollback();
    truth = before;
    check("rolled back");
    // A file rolled back stays open for writing: no copy then, as no leaf bounds are kept.
    packedState("rolled back", pf.State() != pfsReading);
}

}  // namespace
