// The searches of a view over its displays: the parent chain, plain clicks, snapping and the
// extent with its limits, on a project with a project database seen 1 map unit per pixel.
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "drawing/Selections.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "geometry/LinesCoordList.h"
#include "geometry/SymbolCoordList.h"
#include "layout/Page.h"
#include "platform/os/Registry.h"
#include "platform/os/SharedMemory.h"
#include "platform/rtl/Classes.h"
#include "projectdb/TarvikSQLite.h"
#include "project/EngineRoutines.h"
#include "project/Project.h"
#include "symbology/Display.h"
#include "symbology/Pen.h"
#include "symbology/Style.h"
#include "symbology/Symbol.h"

#include "ViewProjectFixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// A view "Main" on a 200 x 100 pixel screen page showing 0..200 x 0..100 map units.
class MapViewQueriesTest : public drawing_test::TViewProjectTest {
protected:
    MapViewQueriesTest() : TViewProjectTest(TDRect(0, 0, 200, 100)) {}
    void TearDown() override {
        SetSavedViewLimitLookup(nullptr);
        TViewProjectTest::TearDown();
    }
    // A saved square area (a closed ring) from (X0, Y0) to (X1, Y1).
    int64_t SaveSquare(TGeoFeature* f, double X0, double Y0, double X1, double Y1, const std::string& key) {
        return SaveLine(f, {{X0, Y0}, {X1, Y0}, {X1, Y1}, {X0, Y1}, {X0, Y0}}, key);
    }
    int64_t SavePoint(TGeoFeature* f, double X, double Y, const std::string& key) {
        std::unique_ptr<TEntity> e(f->CreateEntity(key));
        auto* list = dynamic_cast<TSymbolCoordList*>(e->PointList());
        EXPECT_NE(list, nullptr);
        if (!list) return 0;
        list->PutXY(X, Y, 0);
        e->Save(true, false, false, true);
        return e->GetId();
    }

};

TEST_F(MapViewQueriesTest, ChildViewDrawingParentDisplaysFindsThem) {
    TGeoFeature* roads = NewClass("Roads", {TFeatureType5::ft5Lines});
    TGeoFeature* wells = NewClass("Wells", {TFeatureType5::ft5Points});
    SaveLine(roads, {{10, 10}, {90, 10}}, "R1");
    IndexSaved(roads);
    TDisplay* parentRoads = Show(roads);
    TMapView* child = View->ChildViews()->New("Detail");
    TDisplay* childWells = Show(wells, child);

    ASSERT_TRUE(child->DrawParentDisplays());
    EXPECT_EQ(child->GetDisplayByName("roads"), parentRoads);
    EXPECT_EQ(child->GetDisplayById(parentRoads->GetId()), parentRoads);
    EXPECT_EQ(child->GetDisplayByFeature(roads), parentRoads);
    EXPECT_EQ(child->GetFeatureByName("ROADS", false), roads);
    EXPECT_EQ(child->AllDisplays(), (std::vector<TDisplay*>{parentRoads, childWells}));
    EXPECT_EQ(child->AllGeoFeatures(), (std::vector<TGeoFeature*>{roads, wells}));
    // The parent finds its child's displays only by the downward look-ups.
    EXPECT_EQ(View->GetDisplayByName("Wells"), childWells);
    EXPECT_EQ(View->GetFeatureByName("Wells", false), nullptr);
    EXPECT_EQ(View->GetFeatureByName("Wells", true), wells);
    TStringList names;
    child->GetDisplayNames(names);
    ASSERT_EQ(names.Count(), 1);
    EXPECT_EQ(names[0], "Wells");
    // A click on the child's map hits the road drawn from the parent.
    TSelections sel(Project);
    child->GetEntitiesAt(Target.get(), TDPoint{50, 11}, 0, false, false, sel, false);
    ASSERT_EQ(sel.Count(), 1);
    EXPECT_EQ(sel.GetItem(0)->Display(), parentRoads);

    child->SetDrawParentDisplays(false);
    EXPECT_EQ(child->GetDisplayByName("roads"), nullptr);
    EXPECT_EQ(child->AllDisplays(), (std::vector<TDisplay*>{childWells}));
    child->GetEntitiesAt(Target.get(), TDPoint{50, 11}, 0, false, false, sel, false);
    EXPECT_EQ(sel.Count(), 0);  // emptied although nothing was hit
}

// A county at distance 0 and a well some pixels away: within 3 pixels the smaller wins and the
// other becomes its sub-selection; farther the nearer wins.
TEST_F(MapViewQueriesTest, PlainClickPicksNearestThenSmallest) {
    TGeoFeature* counties = NewClass("Counties", {TFeatureType5::ft5Polygons});
    TGeoFeature* wells = NewClass("Wells", {TFeatureType5::ft5Points});
    SaveSquare(counties, 20, 20, 120, 80, "C1");
    IndexSaved(counties);
    TDisplay* countyDisplay = Show(counties);
    TDisplay* wellDisplay = Show(wells);
    struct Case {
        double WellOffset;  // pixels right of the click
        bool WellWins;
    };
    for (const Case c : {Case{0, true}, Case{2, true}, Case{5, false}}) {
        SCOPED_TRACE(c.WellOffset);
        wells->Empty(false);
        SavePoint(wells, 60 + c.WellOffset, 50, "W");
        IndexSaved(wells);
        TSelections sel(Project);
        View->GetEntitiesAt(Target.get(), TDPoint{60, 50}, 0, false, false, sel, false);
        ASSERT_EQ(sel.Count(), 1);
        TSelection* best = sel.GetItem(0);
        ASSERT_EQ(best->SubSelections()->Count(), 1);
        TSelection* sub = best->SubSelections()->GetItem(0);
        EXPECT_EQ(best->Display(), c.WellWins ? wellDisplay : countyDisplay);
        EXPECT_EQ(sub->Display(), c.WellWins ? countyDisplay : wellDisplay);
        EXPECT_NEAR(best->Distance(), c.WellWins ? c.WellOffset : 0, 1e-6);
    }
    // The top entity comes from the topmost display that answers.
    TDisplay* found = nullptr;
    std::unique_ptr<TEntity> top(View->GetTopEntityAt(Target.get(), TDPoint{60, 50}, found, false));
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(found, wellDisplay);
    // Edges only: the inside of the county is no hit, its border is.
    TSelections edges(Project);
    View->GetEntitiesAt(Target.get(), TDPoint{40, 50}, 1.0, true, false, edges, false);
    EXPECT_EQ(edges.Count(), 0);
    View->GetEntitiesAt(Target.get(), TDPoint{20.5, 50}, 1.0, true, false, edges, false);
    ASSERT_EQ(edges.Count(), 1);
    EXPECT_EQ(edges.GetItem(0)->Display(), countyDisplay);
    // Wholly inside a rectangle: the well, not the county that reaches beyond it.
    TEntities inside;
    View->GetEntitiesIn(Target.get(), TDRect(50, 40, 80, 60), 0, inside, false);
    EXPECT_EQ(inside.Count(), 1);
    EXPECT_TRUE(inside.Contains(wells, inside.FirstId(wells)));
    EXPECT_TRUE(View->GetMidPoint(Target.get(), *std::make_unique<TDPoint>(TDPoint{1, 2}), 5, nullptr, NoExcludePos));
}

TEST_F(MapViewQueriesTest, SnapsToNearestVertexThenEdge) {
    TGeoFeature* roads = NewClass("Roads", {TFeatureType5::ft5Lines});
    TGeoFeature* pipes = NewClass("Pipes", {TFeatureType5::ft5Lines});
    const int64_t road = SaveLine(roads, {{10, 10}, {50, 10}}, "R");
    SaveLine(pipes, {{52, 30}, {52, 90}}, "P");
    IndexSaved(roads);
    Show(roads);
    Show(pipes);
    std::unique_ptr<TEntity> roadEntity(roads->GetEntity(road));
    struct Case {
        const char* Name;
        TDPoint P;
        bool Points, Lines;
        TEntity* Exclude;
        int32_t ExcludePos;
        bool Snaps;
        TDPoint Expected;
        double Distance;
    };
    const double root2 = std::sqrt(2.0), root5 = std::sqrt(5.0);
    const Case cases[] = {
        {"vertex of one class", {51, 12}, true, true, nullptr, NoExcludePos, true, {50, 10}, root5},
        {"nearest vertex over all classes", {51, 29}, true, true, nullptr, NoExcludePos, true, {52, 30}, root2},
        {"edge when no vertex is near", {30, 11}, true, true, nullptr, NoExcludePos, true, {30, 10}, 1},
        {"no edge when only vertices asked", {30, 11}, true, false, nullptr, NoExcludePos, false, {30, 11}, 5},
        {"edge only", {51, 40}, false, true, nullptr, NoExcludePos, true, {52, 40}, 1},
        {"excluded vertex", {51, 12}, true, false, roadEntity.get(), 1, false, {51, 12}, 5},
        {"nothing near", {150, 60}, true, true, nullptr, NoExcludePos, false, {150, 60}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TDPoint p = c.P;
        double buffer = 5;
        EXPECT_EQ(View->GetSnapPoint(Target.get(), p, buffer, c.Points, c.Lines, c.Exclude, c.ExcludePos), c.Snaps);
        EXPECT_NEAR(p.X, c.Expected.X, 1e-6);
        EXPECT_NEAR(p.Y, c.Expected.Y, 1e-6);
        // The index measures in whole grid units.
        EXPECT_NEAR(buffer, c.Distance, Project->Accuracy());
    }
}

TEST_F(MapViewQueriesTest, ExtentComesFromDisplaysAndKeepsInsideItsLimit) {
    TGeoFeature* parcels = NewClass("Parcels", {TFeatureType5::ft5Polygons});
    SaveSquare(parcels, 0, 0, 100, 50, "big");
    SaveSquare(parcels, 10, 10, 20, 30, "A-7");
    View->Displays()->New(parcels);
    auto expectRect = [](const TDRect& r, const TDRect& e) {
        EXPECT_NEAR(r.Left, e.Left, 1e-6);
        EXPECT_NEAR(r.Top, e.Top, 1e-6);
        EXPECT_NEAR(r.Right, e.Right, 1e-6);
        EXPECT_NEAR(r.Bottom, e.Bottom, 1e-6);
    };
    expectRect(View->GetViewExtent(Target.get()), TDRect(0, 0, 100, 50));
    // A child view adds its own displays to its parent's extent.
    TGeoFeature* far = NewClass("Far", {TFeatureType5::ft5Polygons});
    SaveSquare(far, 150, 60, 160, 70, "F");
    TMapView* child = View->ChildViews()->New("Child");
    child->Displays()->New(far);
    expectRect(child->GetViewExtent(Target.get()), TDRect(0, 0, 160, 70));

    // A key that is not a number finds the entity by key; the extent shrinks to its bounds.
    View->SetZoomFeature(parcels);
    View->SetZoomFeatureKey("A-7");
    View->SetLimitToEntity(true);
    expectRect(View->GetViewExtent(Target.get()), TDRect(10, 10, 20, 30));
    View->SetLimitToEntity(false);

    // A saved location without a scale: its centre and size limit the extent.
    View->SetZoomSavedName("North");
    View->SetLimitToSaved(true);
    expectRect(View->GetViewExtent(Target.get()), TDRect(0, 0, 100, 50));  // no saved locations
    SetSavedViewLimitLookup([&](TMapView* v, const std::string& name, TSavedViewLimit& limit) {
        if (v != View || name != "North") return false;
        limit.Centre = TDPoint{50, 40};
        limit.Width = 40;
        limit.Height = 80;
        return true;
    });
    // Width 100 > 40: clamped to 30..70; height 50 < 80: kept, it lies inside 0..80.
    expectRect(View->GetViewExtent(Target.get()), TDRect(30, 0, 70, 50));
    View->SetZoomSavedName("South");
    expectRect(View->GetViewExtent(Target.get()), TDRect(0, 0, 100, 50));
}

}  // namespace
}  // namespace tarvik
