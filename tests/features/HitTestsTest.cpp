/*
 * Runs the same point, rectangle, key and snap queries against two stores holding identical
 * shapes, and compares the answers with fixed bounds or points. The fixture saves two squares and
 * one bent road into a class pair of each store, and the tests then loop over the pairs. Results
 * are compared by bounding rectangle rather than by id, so the expectations do not depend on how a
 * store numbers its entities. The expected hits differ between the stores in one case, a point
 * inside an area when only edges are asked for.
 */
#include "OlderProjectSupport.h"

#include "features/GridBlocks.h"
#include "projectdb/TarvikSQLite.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tarvik::features_test {
namespace {

// The same areas and lines in a class pair of each store: the project database (R-tree) and
// the older store (grid blocks).
class HitTestsTest : public TOlderProjectTest {
protected:
    void SetUp() override {
        TOlderProjectTest::SetUp();
        Older = NewOlderProject();
        Stores[0] = {NewClass("Parcels", {TFeatureType5::ft5Polygons}), NewClass("Roads", {TFeatureType5::ft5Lines})};
        Stores[1] = {Older->GeoFeatures()->New("Parcels", TFeatureType::ftArea, false, nullptr),
                     Older->GeoFeatures()->New("Roads", TFeatureType::ftLines, false, nullptr)};
        for (int store = 0; store < 2; ++store) {
            auto& [areas, lines] = Stores[store];
            SquareId[store] = SaveParts(areas, {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}}, "P1");
            SaveParts(areas, {{{20, 0}, {30, 0}, {30, 10}, {20, 10}, {20, 0}}}, "P2");
            SaveParts(lines, {{{0, 20}, {10, 20}, {10, 30}}}, "R1");
        }
        // Comes after the last save, so the index covers all three shapes before a test queries
        // it. Only the project database takes this step.
        Stores[0].first->ProjectDatabase()->SyncRTree();  // what the idle handler does
    }
    // The bounds of the entities of the set, in id order of the set.
    static std::vector<TDRect> BoundsOf(TGeoFeature* f, TEntities& set) {
        // An id whose entity cannot be fetched still adds a default rectangle, so the result keeps
        // one entry per id and a missing entity shows up as a mismatch instead of a crash.
        std::vector<TDRect> result;
        for (int64_t id : Ids(set)) {
            std::unique_ptr<TEntity> e(f->GetEntity(id));
            result.push_back(e ? e->GetBoundsRect() : TDRect());
        }
        return result;
    }

    TProject* Older = nullptr;
    // Index 0 is the project database and 1 the older store; in each pair the areas come first and
    // the lines second. The loops rely on this order when they pick the expected result.
    std::pair<TGeoFeature*, TGeoFeature*> Stores[2];
    int64_t SquareId[2] = {0, 0};
};

TEST_F(HitTestsTest, BothStoresGiveTheSameHitsExceptForEdgesOnlyInsideAnArea) {
    const TDRect square(0, 0, 10, 10), road(0, 20, 10, 30);
    // The buffer is 0.5 both ways. The outline point at x 10.2 lies 0.2 outside the edge at x 10
    // and hits, while x 15 is 5 away from both squares. The point (5, 25) is inside the road's
    // bounds but 5 from either segment, so a match on bounds alone would fail here.
    struct TCase {
        const char* What;
        bool Lines;
        TDPoint P;
        bool EdgesOnly;
        std::vector<TDRect> Database, OlderStore;
    } cases[] = {
        {"inside a square", false, {5, 5}, false, {square}, {square}},
        {"inside, edges only", false, {5, 5}, true, {}, {square}},
        {"on the outline, edges only", false, {10.2, 5}, true, {square}, {square}},
        {"between the squares", false, {15, 5}, false, {}, {}},
        {"on a road", true, {10.3, 25}, false, {road}, {road}},
        {"beside a road", true, {5, 25}, false, {}, {}},
    };
    for (const TCase& c : cases) {
        for (int store = 0; store < 2; ++store) {
            TGeoFeature* f = c.Lines ? Stores[store].second : Stores[store].first;
            TEntities set;
            f->GetEntitiesAt(c.P, 0.5, 0.5, set, c.EdgesOnly, false, false);
            EXPECT_EQ(BoundsOf(f, set), store == 0 ? c.Database : c.OlderStore) << c.What << ", store " << store;
        }
    }
}

TEST_F(HitTestsTest, InsideRectangleKeyLookupsAndFirstHitAgree) {
    for (auto& [areas, lines] : Stores) {
        TEntities inside;
        areas->GetEntitiesIn(TDRect(-1, -1, 11, 11), 0, inside, false);
        EXPECT_EQ(BoundsOf(areas, inside), std::vector<TDRect>{TDRect(0, 0, 10, 10)});
        // The set still holds the first square from the call before; a count of 2 also shows that
        // it is not counted twice.
        areas->GetEntitiesIn(TDRect(-1, -1, 31, 11), 0, inside, false);
        EXPECT_EQ(inside.Count(), 2);

        std::unique_ptr<TEntity> first(areas->GetEntityAt(TDPoint{25, 5}, 0.5));
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->GetBoundsRect(), TDRect(20, 0, 30, 10));
        EXPECT_EQ(areas->GetEntityAt(TDPoint{50, 50}, 0.5), nullptr);

        std::unique_ptr<TEntities> byKey(areas->GetEntitiesWithKey("P2"));
        EXPECT_EQ(BoundsOf(areas, *byKey), std::vector<TDRect>{TDRect(20, 0, 30, 10)});
    }
}

TEST_F(HitTestsTest, PartialKeysWalkTheKeyIndexOfTheOlderStore) {
    TGeoFeature* areas = Stores[1].first;
    // Third area saved in this class, hence id 3 below; the road saved in between belongs to
    // another class and does not use up a number.
    SaveParts(areas, {{{40, 0}, {41, 0}, {41, 1}, {40, 0}}}, "Q7");
    std::unique_ptr<TEntities> set(areas->GetEntitiesWithPartialKey("P"));
    EXPECT_EQ(Ids(*set), (std::vector<int64_t>{1, 2}));
    set.reset(areas->GetEntitiesWithPartialKey("Q"));
    EXPECT_EQ(Ids(*set), std::vector<int64_t>{3});
    // A prefix without matches must give an empty set, not null, since the count is read through
    // the pointer.
    set.reset(areas->GetEntitiesWithPartialKey("Z"));
    EXPECT_EQ(set->Count(), 0);
}

TEST_F(HitTestsTest, SnappingFindsTheVertexOrTheEdgeInBothStores) {
    // In the last case the right edge is 0.2 away and the corner about 0.36, both within 0.5. With
    // only lines asked for, the answer is the nearest point on the edge, (10, 9.7), not the
    // corner.
    struct TCase {
        const char* What;
        TDPoint P;
        TNearTests Tests;
        TDPoint Snapped;
    } cases[] = {
        {"vertex", {9.8, 9.9}, {TNearTest::ntPoints}, {10, 10}},
        {"edge", {9.8, 5}, {TNearTest::ntLines}, {10, 5}},
        {"edge among all tests", {5, 0.3}, AllNearTests, {5, 0}},
        {"edge beside a nearer vertex not asked for", {9.8, 9.7}, {TNearTest::ntLines}, {10, 9.7}},
    };
    for (const TCase& c : cases) {
        for (int store = 0; store < 2; ++store) {
            TGeoFeature* areas = Stores[store].first;
            // A copy, because the call overwrites the point with the snapped position.
            TDPoint p = c.P;
            double xBuffer = 0.5, yBuffer = 0.5, buffer = 0.5;
            int32_t classId = 0;
            int64_t entityId = 0;
            ASSERT_TRUE(areas->GetSnapPoint(p, xBuffer, yBuffer, buffer, c.Tests, nullptr, -1, &classId, &entityId))
                << c.What << ", store " << store;
            EXPECT_NEAR(p.X, c.Snapped.X, 1e-6) << c.What << ", store " << store;
            EXPECT_NEAR(p.Y, c.Snapped.Y, 1e-6) << c.What << ", store " << store;
            EXPECT_EQ(classId, areas->GetId());
            std::unique_ptr<TEntity> e(areas->GetEntity(entityId));
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e->GetBoundsRect(), TDRect(0, 0, 10, 10));
        }
    }
    // The entity being edited leaves out the vertices around the one being moved (and the
    // edges meeting them); its other vertices still answer.
    for (int store = 0; store < 2; ++store) {
        TGeoFeature* areas = Stores[store].first;
        std::unique_ptr<TEntity> edited(areas->GetEntity(SquareId[store]));
        ASSERT_NE(edited, nullptr);
        struct TExcluded {
            int32_t Pos;
            bool Snaps;
        };
        // Counted from zero, position 2 is the corner (10, 10), about 0.22 from the probe. Without
        // it and its two edges, the rest of the outline is more than 9 away, so neither test finds
        // anything. With no position excluded, both do.
        for (const TExcluded c : {TExcluded{2, false}, TExcluded{NoExcludePos, true}}) {
            for (TNearTests tests : {TNearTests{TNearTest::ntPoints}, TNearTests{TNearTest::ntLines}}) {
                TDPoint p{9.8, 9.9};
                double xBuffer = 0.5, yBuffer = 0.5, buffer = 0.5;
                EXPECT_EQ(areas->GetSnapPoint(p, xBuffer, yBuffer, buffer, tests, edited.get(), c.Pos, nullptr, nullptr),
                          c.Snaps)
                    << "store " << store << ", position " << c.Pos;
            }
        }
    }
    // Nothing within the buffer: no answer, nothing written.
    TDPoint far{50, 50};
    double buffer = 0.5;
    EXPECT_FALSE(Stores[1].first->GetSnapPoint(far, buffer, AllNearTests, nullptr, -1, nullptr, nullptr));
    EXPECT_EQ(far, (TDPoint{50, 50}));
    // Only 0.2 from the edge at x 10; this call moves the point too, besides returning an entity
    // the caller must free.
    TDPoint near{9.8, 5};
    std::unique_ptr<TEntity> snapped(Stores[1].first->GetSnapEntity(near, buffer, AllNearTests, true));
    ASSERT_NE(snapped, nullptr);
    EXPECT_NEAR(near.X, 10, 1e-6);
}

}  // namespace
}  // namespace tarvik::features_test
