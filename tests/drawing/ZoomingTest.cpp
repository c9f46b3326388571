#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "drawing/Selections.h"
#include "drawing/ZoomStates.h"
#include "features/Entities.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "geometry/WKB.h"
#include "project/Project.h"
#include "symbology/Display.h"
#include "NotifyCounter.h"
#include "ViewProjectFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace tarvik {
namespace {

void ExpectRect(const TDRect& R, const TDRect& E, double Tol = 1e-6) {
    EXPECT_NEAR(R.Left, E.Left, Tol);
    EXPECT_NEAR(R.Top, E.Top, Tol);
    EXPECT_NEAR(R.Right, E.Right, Tol);
    EXPECT_NEAR(R.Bottom, E.Bottom, Tol);
}

TDPoint Centre(const TDRect& R) { return TDPoint{(R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2}; }

// Two parcels 1 km apart, a well and, in a group display, a hut; a 660 x 330 pixel screen
// page of 4 pixels per millimetre, so the two parcels with their margins fit at 1:8000.
class ZoomingTest : public drawing_test::TViewProjectTest {
protected:
    ZoomingTest() : TViewProjectTest(TDRect(0, 0, 660, 330)) {}
    void SetUp() override {
        TViewProjectTest::SetUp();
        View->SetExtent(TDRect(0, 0, 1200, 600));
        Other = Project->Views()->New("Other");
        Target->SetActiveView(Other);
        Target->SetVisibleRect(TDRect(0, 0, 1200, 600));
        Target->SetOnDoRedraw(MakeMethod(&Redraws, &drawing_test::TNotifyCounter::Notify));
        Parcels = Load("parcels", {TFeatureType5::ft5Polygons},
                       {{"A", "POLYGON ((0 0,100 0,100 100,0 100,0 0))"},
                        {"B", "POLYGON ((1100 0,1200 0,1200 100,1100 100,1100 0))"}});
        Wells = Load("wells", {TFeatureType5::ft5Points}, {{"W1", "POINT (300 350)"}});
        Huts = Load("huts", {TFeatureType5::ft5Points}, {{"H1", "POINT (600 200)"}});
        Displays["parcels"] = Show(Parcels);
        Displays["wells"] = Show(Wells);
        TDisplay* group = View->Displays()->Add();
        group->SetName("buildings");
        group->SetIsGroup(true);
        TDisplay* empty = group->ChildDisplays()->Add();
        empty->SetIsGroup(true);
        group->ChildDisplays()->New("huts", Huts, Style);
        Displays["buildings"] = group;
    }
    TGeoFeature* Load(const std::string& Name, TFeatureTypes5 Kind,
                      const std::vector<std::pair<std::string, std::string>>& Rows) {
        TGeoFeature* f = NewClass(Name, Kind);
        for (const auto& [key, wkt] : Rows) {
            std::unique_ptr<TEntity> e(f->CreateEntity(key));
            TWKBFeature wkb;
            wkb.LoadFromWKT(wkt);
            e->PointList()->LoadFromWKB(wkb);
            e->Save(true, false, false, true);
            Ids[key] = e->GetId();
        }
        return f;
    }
    TDPoint Shown() const { return Centre(Target->VisibleRect()); }

    TMapView* Other = nullptr;
    drawing_test::TNotifyCounter Redraws;
    std::map<std::string, int64_t> Ids;
    std::map<std::string, TDisplay*> Displays;
    TGeoFeature *Parcels = nullptr, *Wells = nullptr, *Huts = nullptr;
};

// The entity zooms, each from a view at 1:200000 on the other view: what is shown, at which
// scale, and what the zoom selected and tagged.
TEST_F(ZoomingTest, EntityZooms) {
    struct Case {
        const char* Name;
        std::function<bool()> Zoom;
        bool Answer;
        TDPoint Centre;
        double Scale;  // 0: not checked
        int Tags;
        bool InView;  // shown in the view of the display; else the view stays
    };
    TDisplay* parcels = Displays["parcels"];
    TDisplay* wells = Displays["wells"];
    TDisplay* buildings = Displays["buildings"];
    TDrawTarget* t = Target.get();
    const Case cases[] = {
        {"a point at no default scale",
         [&] {
             TLoadedEntity e(Wells->GetEntity(Ids["W1"]));
             return t->ZoomEntity(wells, e.Get(), true, true, 0);
         },
         true, {300, 350}, 10000, 1, true},
        {"a point at 1:2500",
         [&] {
             TLoadedEntity e(Wells->GetEntity(Ids["W1"]));
             return t->ZoomToEntity(e.Get(), false, true, 2500);
         },
         true, {300, 350}, 2500, 0, false},
        {"two parcels fitted with their margins",
         [&] {
             return t->ZoomEntityKey(parcels, "A", true, true, 0) && t->ZoomToEntity(Parcels, "B", true, false, 0) &&
                    t->ZoomToSelection(0);
         },
         true, {600, 50}, 8000, 2, true},
        {"two parcels, the default scale wins",
         [&] {
             t->Selections().Entities().Add(Parcels, Ids["A"]);
             t->Selections().Entities().Add(Parcels, Ids["B"]);
             return t->ZoomToSelection(50000);
         },
         true, {600, 50}, 50000, 0, false},
        {"by view and display name", [&] { return t->ZoomToEntity("Main", "wells", "W1", true, true, 0); }, true,
         {300, 350}, 10000, 1, true},
        {"by display name in the active view",
         [&] { return t->ZoomToEntity("No such view", "parcels", "A", true, true, 0); }, false, {600, 300}, 0, 0,
         false},
        {"by feature class name", [&] { return t->ZoomToEntity2("ignored", "parcels", "A", true, true, 0); }, true,
         {50, 50}, 0, 1, false},
        {"an unknown class", [&] { return t->ZoomToEntity2("", "roads", "A", true, true, 0); }, false, {600, 300}, 0,
         0, false},
        {"by id of a class", [&] { return t->ZoomEntityId(Wells, Ids["W1"], true, true, 0); }, true, {300, 350},
         10000, 1, false},
        {"by id of a display",
         [&] { return t->ZoomEntityId(wells, static_cast<int32_t>(Ids["W1"]), false, true, 0); }, true, {300, 350},
         10000, 0, true},
        {"a missing id", [&] { return t->ZoomEntityId(Wells, 999, true, true, 0); }, false, {600, 300}, 0, 0, false},
        {"by key at a scale", [&] { return t->ZoomEntityKeyScale(parcels, "B", true, true, 3000); }, true,
         {1150, 50}, 3000, 1, true},
        {"by key in a group at a scale", [&] { return t->ZoomEntityKeyScale(buildings, "H1", true, true, 4000); },
         true, {600, 200}, 4000, 1, true},
        {"a key no member holds", [&] { return t->ZoomEntityKeyScale(buildings, "W1", true, true, 4000); }, false,
         {600, 300}, 0, 0, false},
        {"by id at a scale",
         [&] { return t->ZoomEntityIdScale(wells, static_cast<int32_t>(Ids["W1"]), false, false, 1500); }, true,
         {300, 350}, 1500, 0, true},
        {"an empty selection", [&] { return t->ZoomToSelection(0); }, false, {600, 300}, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Target->Tags().Clear();
        Target->Selections().Clear();
        Target->SetActiveView(Other);
        Target->SetVisibleRect(TDRect(0, 0, 1200, 600));
        Target->SetScale(200000);
        EXPECT_EQ(c.Zoom(), c.Answer);
        EXPECT_NEAR(Shown().X, c.Centre.X, 1e-6);
        EXPECT_NEAR(Shown().Y, c.Centre.Y, 1e-6);
        if (c.Scale > 0) {
            EXPECT_NEAR(Target->Scale(), c.Scale, 1e-6);
        }
        EXPECT_EQ(Target->Tags().Count(), c.Tags);
        EXPECT_EQ(Target->ActiveView(), c.InView ? View : Other);
    }
}

TEST_F(ZoomingTest, EntityZoomsWithoutAProjectDoNothing) {
    TDrawTarget bare;
    TLoadedEntity e(Wells->GetEntity(Ids["W1"]));
    EXPECT_FALSE(bare.ZoomEntity(Displays["wells"], e.Get(), true, true, 0));
    EXPECT_FALSE(bare.ZoomEntityKeyScale(Displays["wells"], "W1", true, true, 1000));
    EXPECT_FALSE(bare.ZoomToEntity2("", "wells", "W1", true, true, 0));
    EXPECT_EQ(bare.Selections().Count(), 0);
    EXPECT_EQ(bare.ActiveView(), nullptr);
}

// Tagging twice selects and tags once; one zoom to an extent with a scale write records two
// positions, a zoom at a scale one.
TEST_F(ZoomingTest, TaggingOnceAndWhatTheHistoryRecords) {
    TLoadedEntity e(Wells->GetEntity(Ids["W1"]));
    Target->ZoomStack().Clear();
    ASSERT_TRUE(Target->ZoomEntity(Displays["wells"], e.Get(), true, false, 0));
    EXPECT_EQ(Target->ZoomStack().Count(), 2) << "the fit and the scale write";
    ASSERT_TRUE(Target->ZoomEntity(Displays["wells"], e.Get(), true, false, 0));
    EXPECT_EQ(Target->Selections().Count(), 1);
    EXPECT_EQ(Target->Tags().Count(), 1);
    Target->ZoomStack().Clear();
    ASSERT_TRUE(Target->ZoomEntityKeyScale(Displays["parcels"], "A", true, true, 2000));
    EXPECT_EQ(Target->ZoomStack().Count(), 1);
    EXPECT_EQ(Target->Selections().Count(), 1);
    EXPECT_EQ(Target->Tags().Count(), 1);
}

// A zoom to where the map already is, to within rounding, leaves the position exactly as it was
// drawn (so the picture on the screen is still of it) and asks for no draw; a zoom that takes
// away tags while the selection stays as it was (empty) asks for the map to be painted again.
TEST_F(ZoomingTest, AZoomToWhereTheMapIsKeepsItsPositionAndShowsTheTagsItChanged) {
    drawing_test::TNotifyCounter repaints;
    Target->SetOnDoRepaint(MakeMethod(&repaints, &drawing_test::TNotifyCounter::Notify));
    TLoadedEntity well(Wells->GetEntity(Ids["W1"]));
    ASSERT_TRUE(Target->ZoomEntity(Displays["wells"], well.Get(), true, true, 0));
    const TDRect drawn = Target->VisibleRect();
    const double scale = Target->Scale();
    const int redraws = Redraws.Count;
    Target->ZoomCoordRect(drawn.Left + 1e-10, drawn.Top - 1e-10, drawn.Right + 1e-10, drawn.Bottom);
    EXPECT_TRUE(Target->VisibleRect() == drawn) << "the position drawn, to the last bit";
    EXPECT_EQ(Target->Scale(), scale);
    EXPECT_EQ(Redraws.Count, redraws);

    Target->Selections().Clear();
    Target->Tags().AddTag("note", 300, 350);
    const int before = repaints.Count;
    ASSERT_TRUE(Target->ZoomEntity(Displays["wells"], well.Get(), false, true, 0));
    EXPECT_EQ(Target->Tags().Count(), 0);
    EXPECT_GT(repaints.Count, before) << "the map is painted without the note";
}

TEST_F(ZoomingTest, ZoomTags) {
    struct Case {
        double StartScale, MinScale, Scale;
    };
    // One point tag: 1:5000 from farther out, the scale kept when already closer; MinScale
    // is a floor.
    for (const Case& c : {Case{200000, 0, 5000}, Case{1200, 0, 1200}, Case{200000, 8000, 8000}}) {
        Target->Tags().Clear();
        Target->Tags().AddTag("well", 300, 350);
        Target->SetScale(c.StartScale);
        Target->ZoomTags(c.MinScale);
        EXPECT_NEAR(Target->Scale(), c.Scale, 1e-6) << c.StartScale;
        EXPECT_NEAR(Shown().X, 300, 1e-6);
        EXPECT_NEAR(Shown().Y, 350, 1e-6);
    }
    // Tags with an extent: fitted, then a tenth wider.
    Target->Tags().Clear();
    Target->Tags().AddTag("a", 0, 0);
    Target->Tags().AddTag("b", 1200, 100);
    Target->ZoomTags(0);
    EXPECT_NEAR(Target->Scale(), 4000.0 * 1200 / 660 * 1.1, 1e-6);
    EXPECT_NEAR(Shown().X, 600, 1e-6);
    // No tags: nothing.
    Target->Tags().Clear();
    const TDRect before = Target->VisibleRect();
    Target->ZoomTags(100000);
    ExpectRect(Target->VisibleRect(), before);
}

TEST_F(ZoomingTest, ImportZoom) {
    Target->SetVisibleRect(TDRect(0, 0, 1200, 600));
    const TDRect view = Target->VisibleRect();
    ExpectRect(view, TDRect(0, 0, 1200, 600));
    const int redraws = Redraws.Count;
    // Nothing imported.
    EXPECT_FALSE(Target->ImportZoom(TDRect()));
    // Data in the middle third: already well in view, only redrawn.
    EXPECT_FALSE(Target->ImportZoom(TDRect(400, 200, 800, 400)));
    ExpectRect(Target->VisibleRect(), view);
    EXPECT_EQ(Redraws.Count, redraws + 1);
    // Data outside: shown with at least a tenth of its size on each side.
    EXPECT_TRUE(Target->ImportZoom(TDRect(5000, 5000, 5100, 5100)));
    const TDRect& r = Target->VisibleRect();
    EXPECT_LE(r.Left, 4990 + 1e-6);
    EXPECT_LE(r.Top, 4990 + 1e-6);
    EXPECT_GE(r.Right, 5110 - 1e-6);
    EXPECT_GE(r.Bottom, 5110 - 1e-6);
    // A single point: 1:5000 around it.
    EXPECT_TRUE(Target->ImportZoom(TDRect(20, 30, 20, 30)));
    EXPECT_NEAR(Target->Scale(), 5000, 1e-6);
    EXPECT_NEAR(Shown().X, 20, 1e-6);
}

TEST_F(ZoomingTest, ZoomToBoxNormalisesAndIgnoresSmallBoxes) {
    const TDRect before = Target->VisibleRect();
    Target->SetZoomBox(TRect{10, 10, 60, 13});
    Target->ZoomToBox();
    ExpectRect(Target->VisibleRect(), before);
    // Drawn from the lower right to the upper left: the upper left quarter of the map.
    Target->SetZoomBox(TRect{330, 165, 0, 0});
    Target->ZoomToBox();
    EXPECT_EQ(Target->ZoomBox().Left, 0);
    EXPECT_EQ(Target->ZoomBox().Right, 330);
    EXPECT_EQ(Target->ZoomBox().Bottom, 165);
    ExpectRect(Target->VisibleRect(), TDRect(0, 300, 600, 600), 1e-3);
}

TEST_F(ZoomingTest, ZoomToSavedTargetAndFeature) {
    TZoomState* harbour = Project->ZoomStates()->New("Harbour", View, nullptr);
    harbour->SetVisibleRect(TDRect(100, 100, 300, 200));
    harbour->SetScale(2500);
    // By name, usable in the active view; the state's view with AllowChangeView.
    Target->ZoomToSaved("HARBOUR", false);
    EXPECT_EQ(Target->ActiveView(), Other);
    EXPECT_NEAR(Target->Scale(), 2500, 1e-6);
    EXPECT_NEAR(Shown().X, 200, 1e-6);
    // Below scale 1 the rectangle is fitted.
    harbour->SetScale(0.5);
    Target->ZoomToSaved(harbour, true);
    EXPECT_EQ(Target->ActiveView(), View);
    ExpectRect(Target->VisibleRect(), TDRect(100, 100, 300, 200), 1e-6);
    Target->ZoomToSaved("Nowhere", true);
    ExpectRect(Target->VisibleRect(), TDRect(100, 100, 300, 200), 1e-6);

    // Another target's view, then its rectangle or its centre and scale.
    TDrawTarget second;
    second.SetPage(&FPage);
    second.SetPiWidth(330);
    second.SetPiHeight(660);
    second.SetProject(Project);
    second.SetLimitVisibleRect(false);
    second.SetActiveView(Other);
    second.ZoomCoordPointScale(900, 400, 3000, true);
    Target->ZoomToTarget(&second, false);
    EXPECT_EQ(Target->ActiveView(), Other);
    EXPECT_NEAR(Target->Scale(), 3000, 1e-6);
    EXPECT_NEAR(Shown().X, 900, 1e-6);
    Target->ZoomToTarget(&second, true);
    EXPECT_NEAR(Target->Scale(), 6000, 1e-6) << "its height on half as many pixels";
    Target->ZoomToTarget(nullptr, true);
    EXPECT_NEAR(Target->Scale(), 6000, 1e-6);

    Target->ZoomToFeature("parcels");
    EXPECT_NEAR(Shown().X, 600, 1e-6);
    EXPECT_NEAR(Target->Scale(), 4000.0 * 1200 / 660, 1e-6);
}

}  // namespace
}  // namespace tarvik
