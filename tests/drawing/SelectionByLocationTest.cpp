// Selection by location through the spatial index against a walk that tests every pair of a
// selected entity and an entity of the searched class directly: the index may only narrow the
// candidates, never change the answer. The generated map is large enough for the index to spread
// each class over several leaves, and holds what a narrowing could get wrong: squares that touch
// along an edge or at a corner, squares exactly the proximity distance apart, wells on edges and
// corners, an area with a hole (wells in the hole), a two-part area, and one long strip reaching
// over many squares.
#include "drawing/Selections.h"
#include "features/Entities.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeometryCache.h"
#include "geometry/AreaCoordList.h"
#include "geometry/PointList.h"
#include "geometry/WKB.h"
#include "platform/os/Registry.h"
#include "platform/os/SharedMemory.h"
#include "project/EngineRoutines.h"
#include "project/Project.h"
#include "projectdb/TarvikSQLite.h"
#include "storage/RTree.h"

#include "features/FeatureProjectFixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tarvik {
namespace {

constexpr int cColumns = 60, cRows = 50, cCell = 10;

using TIdSet = std::set<std::pair<TGeoFeature*, int64_t>>;

std::string Square(double X, double Y, double Side) {
    auto p = [](double x, double y) { return std::to_string(x) + " " + std::to_string(y); };
    return "((" + p(X, Y) + "," + p(X + Side, Y) + "," + p(X + Side, Y + Side) + "," + p(X, Y + Side) + "," +
           p(X, Y) + "))";
}

// The predicate a selection applies to a selected geometry and a candidate.
using TPairTest = std::function<bool(TCoordList* Selected, TCoordList* Candidate)>;

class SelectionByLocationTest : public features_test::TFeatureProjectTest {
protected:
    void SetUp() override {
        TFeatureProjectTest::SetUp();
        SetSettingsStore(&FStore);
        StartMapEngine(FStateName);
        Parcels = NewClass("Parcels", {TFeatureType5::ft5Polygons});
        Areas = NewClass("Areas", {TFeatureType5::ft5Polygons});
        Wells = NewClass("Wells", {TFeatureType5::ft5Points});
        ProjectDb()->Start(true);
        // Every third row of squares is 10 wide, so that its squares touch each other and the
        // row above; the other squares are 8 wide, 2 apart.
        for (int j = 0; j < cRows; ++j)
            for (int i = 0; i < cColumns; ++i)
                ParcelIds.push_back(Save(Parcels, "POLYGON " + Square(i * cCell, j * cCell, j % 3 == 0 ? 10 : 8)));
        Holed = Save(Areas, "POLYGON ((100 100,300 100,300 300,100 300,100 100),(150 150,250 150,250 250,150 250,150 150))");
        TwoParts = Save(Areas, "MULTIPOLYGON (" + Square(400, 50, 30) + "," + Square(520, 380, 40) + ")");
        Strip = Save(Areas, "POLYGON ((5 251,590 251,590 251.5,5 251.5,5 251))");
        // Wells on every corner and edge middle of some squares, and a fine lattice of them.
        for (int j = 0; j < cRows; j += 4)
            for (int i = 0; i < cColumns; i += 3) {
                const double x = i * cCell, y = j * cCell;
                for (const auto& [dx, dy] : std::vector<std::pair<double, double>>{{0, 0}, {8, 8}, {4, 0}, {8, 4}, {10, 10}, {9, 4}})
                    SavePoint(x + dx, y + dy);
            }
        for (double y = 0.25; y < cRows * cCell; y += 7.5)
            for (double x = 0.5; x < cColumns * cCell; x += 6.25) SavePoint(x, y);
        ProjectDb()->Commit();
        ProjectDb()->SyncRTree();
    }
    void TearDown() override {
        TFeatureProjectTest::TearDown();
        EndMapEngine();
        TSharedMemory::Unlink(FStateName);
        SetSettingsStore(nullptr);
    }

    TTarvikSQLite* ProjectDb() { return Parcels->ProjectDatabase(); }
    int64_t Save(TGeoFeature* F, const std::string& Wkt) {
        std::unique_ptr<TEntity> e(F->CreateEntity(std::string()));
        TWKBFeature wkb;
        wkb.LoadFromWKT(Wkt);
        e->PointList()->LoadFromWKB(wkb);
        e->Save(true, false, false, true);
        return e->GetId();
    }
    void SavePoint(double X, double Y) { Save(Wells, "POINT (" + std::to_string(X) + " " + std::to_string(Y) + ")"); }

    // The selection: every 37th square, and the areas given.
    void Select(TSelections& S, const std::vector<int64_t>& AreaIds) {
        S.Clear();
        for (size_t i = 0; i < ParcelIds.size(); i += 37) S.Entities().Add(Parcels, ParcelIds[i]);
        for (int64_t id : AreaIds) S.Entities().Add(Areas, id);
    }
    static TIdSet IdsOf(TEntities& Set) {
        TIdSet ids;
        for (int64_t id = Set.FirstId(); id > 0; id = Set.NextId()) ids.insert({Set.CurFeature(), id});
        return ids;
    }
    // Every entity of Classes that Test accepts with some selected entity.
    static TIdSet BruteForce(TEntities& Selected, const std::vector<TGeoFeature*>& Classes, const TPairTest& Test) {
        std::vector<std::unique_ptr<TEntity>> all;
        TEntityIterator it(Classes);
        for (std::unique_ptr<TEntity> x(it.First()); x; x.reset(it.Next())) {
            x->PointList();
            all.push_back(std::move(x));
        }
        std::vector<std::pair<TGeoFeature*, int64_t>> selected;
        for (int64_t id = Selected.FirstId(); id > 0; id = Selected.NextId()) selected.push_back({Selected.CurFeature(), id});
        TIdSet found;
        for (const auto& [f, id] : selected) {
            std::unique_ptr<TEntity> e(f->GetEntity(id));
            for (const auto& x : all)
                if (Test(e->PointList(), x->PointList())) found.insert({x->Feature(), x->GetId()});
        }
        return found;
    }

    const std::string FStateName = "TarvikState-locationtest-" + std::to_string(getpid());
    TMemorySettingsStore FStore;
    TGeoFeature *Parcels = nullptr, *Areas = nullptr, *Wells = nullptr;
    std::vector<int64_t> ParcelIds;
    int64_t Holed = 0, TwoParts = 0, Strip = 0;
};

TEST_F(SelectionByLocationTest, ProximityFindsWhatEveryPairFinds) {
    struct Case {
        std::vector<TGeoFeature*> Of;
        double Buffer;
        bool Complete;
    };
    // 2 is exactly the gap between neighbouring squares; 0 keeps only what touches.
    const std::vector<Case> cases = {{{Parcels}, 0, false}, {{Parcels}, 2, false},    {{Parcels}, 2.5, true},
                                     {{Wells}, 0, false},   {{Wells}, 2, false},      {{Parcels, Areas}, 3, false},
                                     {{Areas}, 0, false},   {{Wells, Parcels}, 1.5, true}};
    TSelections selections(Project);
    for (const Case& c : cases) {
        SCOPED_TRACE("buffer " + std::to_string(c.Buffer) + " complete " + std::to_string(c.Complete) + " classes " +
                     std::to_string(c.Of.size()));
        Select(selections, {Holed, TwoParts, Strip});
        const TIdSet expected = BruteForce(selections.Entities(), c.Of, [&](TCoordList* S, TCoordList* X) {
            return S->IsNearPointList(X, c.Buffer, AllNearTests, c.Complete);
        });
        EXPECT_FALSE(expected.empty());
        std::vector<TCustomFeature*> of(c.Of.begin(), c.Of.end());
        EXPECT_TRUE(selections.ProximitySelect(of, c.Buffer, false, c.Complete, TSelectionOperator::soNew));
        EXPECT_EQ(IdsOf(selections.Entities()), expected);
    }
    // Nothing selected: nothing found.
    selections.Clear();
    EXPECT_TRUE(selections.ProximitySelect({Parcels}, 2, false, false, TSelectionOperator::soNew));
    EXPECT_EQ(selections.Entities().Count(), 0);
}

TEST_F(SelectionByLocationTest, ContainmentFindsWhatEveryPairFinds) {
    TSelections selections(Project);
    auto inside = [](TCoordList* S, TCoordList* X) {
        auto* area = dynamic_cast<TAreaCoordList*>(S);
        return area && X->IsInsidePolygon(area, 0);
    };
    auto near = [](TCoordList* S, TCoordList* X) {
        return dynamic_cast<TAreaCoordList*>(S) && X->IsNearPointList(S, 0, AllNearTests, false);
    };
    struct Case {
        const char* Name;
        TGeoFeature* Of;
        bool Partial;
        TPairTest Test;
    };
    for (const Case& c : {Case{"wells inside", Wells, false, inside}, Case{"parcels inside", Parcels, false, inside},
                          Case{"parcels touching", Parcels, true, near}}) {
        SCOPED_TRACE(c.Name);
        Select(selections, {Holed, TwoParts, Strip});
        const TIdSet expected = BruteForce(selections.Entities(), {c.Of}, c.Test);
        EXPECT_GT(expected.size(), 20u);
        EXPECT_TRUE(selections.ContainmentSelect({c.Of}, 0, false, false, c.Partial, 0, TContainedByMode::cbAll,
                                                 TSelectionOperator::soNew));
        EXPECT_EQ(IdsOf(selections.Entities()), expected);
    }
    // The areas holding selected wells, the wells taken from a fine lattice and the corners.
    selections.Clear();
    TEntityIterator wells(Wells, false);
    int n = 0;
    for (int64_t id = wells.FirstId(); id > 0; id = wells.NextId())
        if (n++ % 11 == 0) selections.Entities().Add(Wells, id);
    const TIdSet expected = BruteForce(selections.Entities(), {Parcels, Areas}, [](TCoordList* S, TCoordList* X) {
        auto* area = dynamic_cast<TAreaCoordList*>(X);
        return area && S->IsInsidePolygon(area, 0);
    });
    EXPECT_GT(expected.size(), 100u);
    EXPECT_TRUE(selections.ContainmentSelect({Parcels, Areas}, 0, true, false, false, 0, TContainedByMode::cbAll,
                                             TSelectionOperator::soNew));
    EXPECT_EQ(IdsOf(selections.Entities()), expected);
    // Nothing selected: the selection stays empty.
    selections.Clear();
    EXPECT_TRUE(selections.ContainmentSelect({Wells}, 0, false, false, false, 0, TContainedByMode::cbAll,
                                             TSelectionOperator::soNew));
    EXPECT_EQ(selections.Entities().Count(), 0);
}


// A selection list keeps the geometries its selections read for the next ones, and takes them
// again from the database after every change of it: an edit through an entity, a statement of
// the program's own connection and its rollback, and a commit of another program. Each time
// the answer is the one every pair gives on the stored geometries.
TEST_F(SelectionByLocationTest, KeptGeometriesFollowEveryChangeOfTheDatabase) {
    TSelections selections(Project);
    const int64_t parcel = ParcelIds[cColumns * 2 + 5];
    auto inside = [](TCoordList* S, TCoordList* X) {
        auto* area = dynamic_cast<TAreaCoordList*>(S);
        return area && X->IsInsidePolygon(area, 0);
    };
    // The wells inside the parcel, by the selection and by every pair.
    auto check = [&](const char* Step) {
        SCOPED_TRACE(Step);
        selections.Clear();
        selections.Entities().Add(Parcels, parcel);
        const TIdSet expected = BruteForce(selections.Entities(), {Wells}, inside);
        EXPECT_TRUE(selections.ContainmentSelect({Wells}, 0, false, false, false, 0, TContainedByMode::cbAll,
                                                 TSelectionOperator::soNew));
        const TIdSet found = IdsOf(selections.Entities());
        EXPECT_EQ(found, expected);
        return found;
    };
    const TIdSet first = check("as made");
    ASSERT_EQ(first.size(), 2u);
    // The same selection again reads nothing.
    const int64_t reads = selections.Geometries().Loads();
    EXPECT_GT(reads, 0);
    EXPECT_GT(selections.Geometries().Count(), 0u);
    check("again");
    EXPECT_EQ(selections.Geometries().Loads(), reads);

    // The parcel moved by an edit: other wells.
    {
        std::unique_ptr<TEntity> e(Parcels->GetEntity(parcel));
        TWKBFeature wkb;
        wkb.LoadFromWKT("POLYGON " + Square(250, 20, 8));
        e->PointList()->LoadFromWKB(wkb);
        e->Save(true, false, true, true);
    }
    const TIdSet moved = check("parcel moved by an edit");
    EXPECT_EQ(moved.size(), 2u);
    EXPECT_NE(moved, first);

    // A well deleted by a statement of the program's connection in a transaction, and back by
    // its rollback. The spatial index still has the well, so it stays a candidate: only its
    // stored row decides.
    const int64_t well = moved.begin()->second;
    ProjectDb()->Start(true);
    ProjectDb()->Execute("UPDATE features SET Deleted=1 WHERE FeatureId=?", {well});
    EXPECT_EQ(check("well deleted in a transaction").size(), 1u);
    ProjectDb()->Rollback();
    EXPECT_EQ(check("transaction rolled back"), moved);

    // The same by another program.
    EXPECT_EQ(Sql("UPDATE features SET Deleted=1 WHERE FeatureId=" + std::to_string(well) + "; SELECT changes();"),
              "1\n");
    EXPECT_EQ(check("well deleted by another program").size(), 1u);

    // A well moved into the parcel by an edit, after a selection around many parcels searched a
    // copy of the wells' index packed in memory: the copy goes with the edit.
    Select(selections, {});
    EXPECT_TRUE(selections.ContainmentSelect({Wells}, 0, false, false, false, 0, TContainedByMode::cbAll,
                                             TSelectionOperator::soNew));
    ASSERT_TRUE(Wells->RTree()->PackedRecords(1));
    TEntityIterator wells(Wells, false);
    const int64_t stray = wells.FirstId();
    ASSERT_EQ(moved.count({Wells, stray}), 0u);
    {
        std::unique_ptr<TEntity> e(Wells->GetEntity(stray));
        TWKBFeature wkb;
        wkb.LoadFromWKT("POINT (254 24)");
        e->PointList()->LoadFromWKB(wkb);
        e->Save(true, false, true, true);
    }
    const TIdSet joined = check("well moved in by an edit");
    EXPECT_EQ(joined.size(), 2u);
    EXPECT_EQ(joined.count({Wells, stray}), 1u);
}

// A cache past its memory bound empties itself and fills again, and what it handed out stays
// valid for its holder.
TEST_F(SelectionByLocationTest, GeometryCacheStaysWithinItsBound) {
    const size_t bound = 20 * TGeometryCache::EntryBytes(5);
    TGeometryCache cache(bound);
    const std::shared_ptr<TCoordList> held = cache.Get(Parcels, ParcelIds[0]);
    ASSERT_TRUE(held);
    const TDRect before = held->BoundsRect();
    for (size_t i = 0; i < 200; ++i) {
        const std::shared_ptr<TCoordList> list = cache.Get(Parcels, ParcelIds[i]);
        ASSERT_TRUE(list);
        EXPECT_EQ(list->PointCount(), 5);
        EXPECT_LE(cache.Bytes(), bound);
        EXPECT_LE(cache.Count(), 20u);
    }
    EXPECT_EQ(held->BoundsRect().Left, before.Left);
    EXPECT_EQ(held->BoundsRect().Right, before.Right);
    // An id the class does not hold gives an empty list, as its entity does.
    const std::shared_ptr<TCoordList> none = cache.Get(Parcels, 999999999);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->PointCount(), 0);
}

}  // namespace
}  // namespace tarvik
