/*
 * Checks edits of single entities in an older-store project: cutting, splitting, exploding,
 * coordinate changes and text export. Edits that create or delete entities are followed by a fresh
 * load, so they are judged by what the store holds. Coordinate edits run on entities that are not
 * saved and are judged in memory. The tests share the Roads and Wells classes set up by the
 * fixture and add classes of their own where leftover keys would disturb the result.
 */
#include "OlderProjectSupport.h"

#include "core/TextStreams.h"
#include "crs/Projections.h"
#include "features/Entities.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "geometry/LinesCoordList.h"
#include "geometry/SymbolCoordList.h"
#include "project/Project.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <memory>
#include <string>
#include <vector>

namespace tarvik::features_test {
namespace {

using TPoints = std::vector<TDPoint>;

// A null entity gives an empty list instead of a crash, so a failed load shows up as a difference
// in point count with the caller's label.
TPoints PointsOf(const std::unique_ptr<TEntity>& e) {
    TPoints points;
    TCoordList* list = e ? e->PointList() : nullptr;
    for (int32_t i = 0; list && i < list->PointCount(); ++i) points.push_back(list->GetPoint(i));
    return points;
}

void ExpectPoints(const TPoints& actual, const TPoints& expected, const std::string& what) {
    // The assertion leaves only this helper, not the calling test. It has to precede the loop,
    // which would otherwise read past the shorter list.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (size_t i = 0; i < actual.size(); ++i) {
        // The tolerance absorbs rounding from sines and cosines: a quarter turn does not land
        // exactly on whole numbers.
        EXPECT_NEAR(actual[i].X, expected[i].X, 1e-9) << what << ", point " << i;
        EXPECT_NEAR(actual[i].Y, expected[i].Y, 1e-9) << what << ", point " << i;
    }
}

// Entities of an older-store project: lines in "Roads", symbols in "Wells".
class EntityEditsTest : public TOlderProjectTest {
protected:
    void SetUp() override {
        TOlderProjectTest::SetUp();
        Older = NewOlderProject();
        Roads = Older->GeoFeatures()->New("Roads", TFeatureType::ftLines, false, nullptr);
        Wells = Older->GeoFeatures()->New("Wells", TFeatureType::ftSymbol, false, nullptr);
    }
    // GetEntity returns an entity the caller owns, or null when the id no longer exists. Each call
    // reads anew, which is why tests use it to see the stored state.
    std::unique_ptr<TEntity> Load(TGeoFeature* f, int64_t id) { return std::unique_ptr<TEntity>(f->GetEntity(id)); }
    // Keeps the order of the walk and any repeated keys, so the order in which new entities were
    // made can be compared too.
    std::vector<std::string> Keys(TGeoFeature* f) {
        std::vector<std::string> keys;
        TEntityIterator it(f, false);
        for (std::unique_ptr<TEntity> e(it.First()); e; e.reset(it.Next())) keys.push_back(e->GetKey());
        return keys;
    }

    TProject* Older = nullptr;
    TGeoFeature* Roads = nullptr;
    TGeoFeature* Wells = nullptr;
};

TEST_F(EntityEditsTest, SplitAtCutsALineOrLeavesItUnsaved) {
    const int64_t id = SaveParts(Roads, {{{0, 0}, {100, 0}}}, "R");
    std::unique_ptr<TEntity> road = Load(Roads, id);

    // Far from the line nothing is cut: no new entity, the line unchanged and unsaved.
    std::unique_ptr<TEntity> none(road->SplitAt({50, 50}));
    EXPECT_EQ(none, nullptr);
    // A cut that misses must not mark the line as changed, or a later save would write it for
    // nothing.
    EXPECT_FALSE(road->Modified());
    ExpectPoints(PointsOf(Load(Roads, id)), {{0, 0}, {100, 0}}, "after a missed cut");

    // The original keeps its id and the piece up to the cut; the remainder becomes a new entity
    // with a higher id. SplitAt stores both itself, since the test loads them without saving.
    std::unique_ptr<TEntity> rest(road->SplitAt({40, 0}));
    ASSERT_NE(rest, nullptr);
    EXPECT_GT(rest->GetId(), id);
    ExpectPoints(PointsOf(Load(Roads, id)), {{0, 0}, {40, 0}}, "the cut line as stored");
    ExpectPoints(PointsOf(Load(Roads, rest->GetId())), {{40, 0}, {100, 0}}, "the new line as stored");
    // The older store keeps keys unique: the new piece gets a key made from the old one.
    EXPECT_EQ(rest->GetKey(), "R (2)");

    // Only lines are cut.
    const int64_t well = SaveParts(Wells, {{{5, 5}}}, "W");
    // The cut point lies exactly on the symbol, so the null result comes from the entity's kind
    // and not from a miss.
    EXPECT_EQ(std::unique_ptr<TEntity>(Load(Wells, well)->SplitAt({5, 5})), nullptr);
}

TEST_F(EntityEditsTest, SplitPartsAndExplodeMakeFreshKeysAndDeleteTheOriginal) {
    // Part n asks for the key R#n, and while that key is taken another # is added. With R#1 and
    // R##1 present, part 1 becomes R###1, while part 2 still gets R#2 because each part looks for
    // its own free key. Exploding goes by segments: three points give two lines.
    struct TCase {
        const char* What;
        std::vector<TRing> Parts;
        std::vector<std::string> Existing;
        bool Explode;
        std::vector<std::string> Keys;  // of the class afterwards, in id order
    } cases[] = {
        {"two parts, R#1 taken", {{{0, 0}, {10, 0}}, {{20, 0}, {30, 0}}}, {"R#1"}, false, {"R#1", "R##1", "R#2"}},
        {"two parts, R#1 and R##1 taken",
         {{{0, 0}, {10, 0}}, {{20, 0}, {30, 0}}},
         {"R#1", "R##1"},
         false,
         {"R#1", "R##1", "R###1", "R#2"}},
        {"explode a three-point line", {{{0, 0}, {10, 0}, {10, 10}}}, {}, true, {"R#1", "R#2"}},
    };
    for (const TCase& c : cases) {
        // Each case gets a class of its own, named by its place in the table, so keys from one
        // case cannot occupy those of the next.
        TGeoFeature* f = Older->GeoFeatures()->New("Split" + std::to_string(&c - cases), TFeatureType::ftLines, false, nullptr);
        for (const std::string& key : c.Existing) SaveParts(f, {{{50, 50}, {60, 60}}}, key);
        const int64_t id = SaveParts(f, c.Parts, "R");
        std::unique_ptr<TEntity> e = Load(f, id);
        if (c.Explode)
            e->Explode();
        else
            e->SplitParts(0);
        EXPECT_EQ(Keys(f), c.Keys) << c.What;
        // The object e still exists in memory, so only a new load by id can show that the original
        // was removed from the store.
        EXPECT_EQ(Load(f, id), nullptr) << c.What << ": the split entity is deleted";
    }

    // A symbol of one point has nothing to split.
    const int64_t well = SaveParts(Wells, {{{5, 5}}}, "W");
    Load(Wells, well)->SplitParts(0);
    // The symbol keeps its key W: with a single part there must be neither a renamed copy nor a
    // deletion.
    EXPECT_EQ(Keys(Wells), std::vector<std::string>{"W"});
}

TEST_F(EntityEditsTest, CoordinateEditsTable) {
    TCustomProjection* flat = Older->Projection();
    auto nonEarth = CreateProjectionByName(Older, "Non-earth");
    // The turned-axes row passes the angle 0.5 together with its cosine and sine, so the three
    // must describe the same angle, in radians.
    const double c30 = std::cos(0.5), s30 = std::sin(0.5);
    // This target is about 0.56 from the corner (10, 0) and more than 9 from the other two points,
    // so a buffer of 1 moves just that corner.
    SaveParts(Wells, {{{10.5, 0.25}}}, "Snap target");
    struct TCase {
        const char* What;
        // The affine row computes X as 2x + y + 1 and Y as y - 1, so (10, 10) becomes (31, 9). A
        // positive rotation turns counterclockwise: (0, 0) about (10, 0) goes to (10, -10).
        std::function<void(TEntity&)> Edit;
        // A stretch takes its factor from the offsets of From and To to the origin. From (0, 5) to
        // (3, 10) doubles Y, but X stays, as an offset of 0 gives nothing to divide by. From (5,
        // 5) to (10, 0) doubles X and flattens Y to 0. With From equal to To both factors are 1,
        // whatever the angle.
        TPoints Expected;
    } cases[] = {
        {"translate", [](TEntity& e) { e.Translate(5, -2); }, {{5, -2}, {15, -2}, {15, 8}}},
        {"flip about both axes", [](TEntity& e) { e.Flip(true, true, false); }, {{0, 0}, {-10, 0}, {-10, -10}}},
        {"switch the axes", [](TEntity& e) { e.Flip(false, false, true); }, {{0, 0}, {0, 10}, {10, 10}}},
        {"rotate a quarter about (10, 0)",
         [](TEntity& e) { e.Rotate(10, 0, std::numbers::pi / 2, 0, 1); },
         {{10, -10}, {10, 0}, {0, 0}}},
        {"scale about a point", [](TEntity& e) { e.Scale(10, 0, 2, 3); }, {{-10, 0}, {10, 0}, {10, 30}}},
        // The centroid of a line is halfway along it: (10, 0).
        {"scale about the centroid", [](TEntity& e) { e.Scale(2, 2); }, {{-10, 0}, {10, 0}, {10, 20}}},
        {"stretch: From on the origin's X keeps X",
         [](TEntity& e) { e.Scale(0, 0, 0, 5, 3, 10, 0, 1, 0); },
         {{0, 0}, {10, 0}, {10, 20}}},
        {"stretch: To on the origin's Y takes the offset as factor",
         [](TEntity& e) { e.Scale(0, 0, 5, 5, 10, 0, 0, 1, 0); },
         {{0, 0}, {20, 0}, {20, 0}}},
        {"stretch along turned axes, From = To",
         [&](TEntity& e) { e.Scale(0, 0, 3, 4, 3, 4, 0.5, c30, s30); },
         {{0, 0}, {10, 0}, {10, 10}}},
        {"identity transform", [](TEntity& e) { e.Transform(1, 0, 0, 0, 1, 0); }, {{0, 0}, {10, 0}, {10, 10}}},
        {"affine transform", [](TEntity& e) { e.Transform(2, 1, 1, 0, 1, -1); }, {{1, -1}, {21, -1}, {31, 9}}},
        {"reproject into the same system", [&](TEntity& e) { e.ChangeProjection(flat, flat); }, {{0, 0}, {10, 0}, {10, 10}}},
        {"reproject with a non-earth system",
         [&](TEntity& e) { e.ChangeProjection(Older->WGS84(), nonEarth.get()); },
         {{0, 0}, {10, 0}, {10, 10}}},
        {"snap with both buffers 0", [&](TEntity& e) { e.SnapCoordinates(Wells, 0, 0, 0); }, {{0, 0}, {10, 0}, {10, 10}}},
        {"snap onto a point within the buffer",
         [&](TEntity& e) { e.SnapCoordinates(Wells, 1, 0, 0); },
         {{0, 0}, {10.5, 0.25}, {10, 10}}},
        {"units of the same factor", [&](TEntity& e) { e.ChangeUnits(flat, nonEarth.get()); }, {{0, 0}, {10, 0}, {10, 10}}},
    };
    for (const TCase& c : cases) {
        // Every case starts from a newly built line, so edits do not add up over the table. The
        // line is not saved and its key is empty.
        std::unique_ptr<TEntity> e(Roads->CreateEntity(std::string()));
        TCoordList* list = e->PointList();
        list->BeginPart();
        for (const TDPoint& p : TPoints{{0, 0}, {10, 0}, {10, 10}}) list->PutXY(p.X, p.Y, 0);
        list->EndPart();
        c.Edit(*e);
        ExpectPoints(PointsOf(e), c.Expected, c.What);
    }
}

// A ring's first point is stored twice (it closes the ring); an edit moves it once.
TEST_F(EntityEditsTest, RingEditsMoveTheClosingPointOnce) {
    TGeoFeature* parcels = Older->GeoFeatures()->New("Parcels", TFeatureType::ftArea, false, nullptr);
    // A doubled edit would show in two of the rows: switching the axes twice brings back (0, 10),
    // and translating twice gives (10, 6) where (5, 8) is expected.
    const struct {
        const char* What;
        std::function<void(TEntity&)> Edit;
        TDPoint First;
    } cases[] = {
        {"switch the axes", [](TEntity& e) { e.Flip(false, false, true); }, {10, 0}},
        {"translate", [](TEntity& e) { e.Translate(5, -2); }, {5, 8}},
        {"flip X", [](TEntity& e) { e.Flip(true, false, false); }, {0, 10}},
    };
    for (const auto& c : cases) {
        std::unique_ptr<TEntity> e(parcels->CreateEntity(std::string()));
        TCoordList* list = e->PointList();
        list->BeginPart();
        for (const TDPoint& p : TPoints{{0, 10}, {10, 10}, {10, 20}}) list->PutXY(p.X, p.Y, 0);
        list->EndPart();
        c.Edit(*e);
        const TPoints got = PointsOf(e);
        // Three points were put in and the closed ring has four. The count must hold before front
        // and back are read.
        ASSERT_EQ(got.size(), 4u) << c.What;
        EXPECT_EQ(got.front().X, c.First.X) << c.What;
        EXPECT_EQ(got.front().Y, c.First.Y) << c.What;
        // The closing point has to match the first one exactly, without tolerance, or the ring
        // would no longer be closed.
        EXPECT_EQ(got.back().X, c.First.X) << c.What;
        EXPECT_EQ(got.back().Y, c.First.Y) << c.What;
    }
}

TEST_F(EntityEditsTest, ExportWJXWritesTheKeyThenTheCoordinates) {
    const int64_t id = SaveParts(Roads, {{{1.5, 2}, {3, 4.25}}}, "Main street");
    TTextWriteStream out;
    Load(Roads, id)->ExportWJX(out);
    // The stream's memory is not a terminated string, so the text is built from its address and
    // size. The key is written with its blank, numbers carry no trailing zeros, and lines end in
    // carriage return and line feed.
    EXPECT_EQ(std::string(static_cast<const char*>(out.MemStream().Memory()), size_t(out.MemStream().GetSize())),
              "K Main street\r\nP 2\r\nC 1.5 2\r\nC 3 4.25\r\n");
}

}  // namespace
}  // namespace tarvik::features_test
