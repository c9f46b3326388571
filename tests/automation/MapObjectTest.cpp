#include "automation/Dispatch.h"
#include "automation/MapWrapper.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "drawing/Selections.h"
#include "geometry/AreaCoordList.h"
#include "gps/GPSState.h"
#include "project/ProjectList.h"
#include "symbology/Display.h"
#include "symbology/GeoQueries.h"

#include "AutomationFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tarvik {
namespace {

using enum TFeatureType5;
using namespace automation;
using automation_test::TAutomationTest;

// A map over a bare draw target showing the fixture project's one view.
class MapObjectTest : public TAutomationTest {
protected:
    void SetUp() override {
        TAutomationTest::SetUp();
        // Projects are reached through the list of open ones.
        Projects().Add(Project);
        Roads = NewClass("Roads", {ft5Lines});
        SaveLine(Roads, {{0, 0}, {100, 0}}, "R-1");
        TMapView* view = Project->Views()->New("Overview");
        view->Displays()->Add()->Assign(Roads);
        Target = std::make_unique<TDrawTarget>(Project);
        Target->SetActiveView(view);
        Target->ZoomCoordRect(-50, -50, 150, 50);
    }
    void TearDown() override {
        Target.reset();
        Projects().Remove(Project);
        TAutomationTest::TearDown();
    }
    TGeoFeature* Roads = nullptr;
    std::unique_ptr<TDrawTarget> Target;
};

TEST_F(MapObjectTest, ADrawTargetMap) {
    TAutoPtr<IMap> map = WrapMap(Target.get());
    ASSERT_TRUE(map);
    EXPECT_EQ(map->GetActiveViewName(), "Overview");
    EXPECT_EQ(map->GetActiveView()->GetName(), "Overview");
    EXPECT_EQ(map->InternalObject(), WrapMap(Target.get())->InternalObject());

    // An unknown key: false, and the map stays where it was.
    const TDRect before = Target->VisibleRect();
    const double scale = map->GetScale();
    EXPECT_FALSE(map->ZoomToEntity("", "Roads", "no such key", true, false, 0));
    EXPECT_EQ(Target->VisibleRect().Left, before.Left);
    EXPECT_EQ(Target->VisibleRect().Right, before.Right);
    EXPECT_EQ(Target->VisibleRect().Top, before.Top);
    EXPECT_DOUBLE_EQ(map->GetScale(), scale);
    EXPECT_TRUE(map->ZoomToEntity2("", "Roads", "R-1", true, false, 0));
    EXPECT_GT(map->Selections()->Count(), 0);

    // Capture and the project put do nothing; members only a map window serves fail or give 0.
    map->Capture("Roads", "R-2");
    map->SetProject(nullptr);
    EXPECT_EQ(map->GetProject()->GetLocation(), Project->Location());
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    EXPECT_EQ(Failure([&] { map->GetVisibleRect(x0, y0, x1, y1); }), "The map has no map window");
    EXPECT_EQ(Failure([&] { map->EndCapture(); }), "The map has no map window");
    GPSState().Latitude = 60.5;
    EXPECT_DOUBLE_EQ(map->GPSLat(), 60.5);
    EXPECT_EQ(map->GPSX(), 0);
    EXPECT_EQ(map->GPSSpeed(), 0);
    GPSState().Latitude = 0;
    EXPECT_EQ(Failure([&] { map->SetActiveViewName("Detail"); }), "The project has no view named \"Detail\"");

    // Tags: a text tag has no selection.
    TAutoPtr<ITag> tag = map->Tags()->AddText2(10, 5, "Here");
    ASSERT_TRUE(tag);
    EXPECT_FALSE(tag->Selection());
    EXPECT_EQ(tag->Text(), "Here");
    EXPECT_EQ(Failure([&] { map->Tags()->Items(5); }), "Index 5 is outside the list of " +
                                                           std::to_string(Target->Tags().Count()));

    // A map whose target is gone fails with a message instead of reaching it.
    Target.reset();
    EXPECT_EQ(Failure([&] { map->GetScale(); }), "The map was closed");
}

TEST_F(MapObjectTest, QueriesStylesAndTheObjectsProject) {
    TAutoPtr<IFeature> roads = Wrap(Roads);
    EXPECT_FALSE(roads->GetQuery("Wide"));
    TAutoPtr<IQuery> query = roads->Queries()->Add();
    ASSERT_TRUE(query);
    query->SetName("Wide");
    EXPECT_EQ(roads->GetQuery("Wide")->InternalObject(), query->InternalObject());
    EXPECT_EQ(Failure([&] { query->SetQueryType(99); }), "Unknown query type 99");
    EXPECT_FALSE(query->PropertiesDlg()) << "no property window installed";
    // With the program's window installed the call opens it on this query and reports OK.
    std::string shownFor;
    SetQueryDialogHandlers({[&](TGeoQuery& q) { shownFor = q.GetName(); return true; }, nullptr});
    EXPECT_TRUE(query->PropertiesDlg());
    SetQueryDialogHandlers({});
    EXPECT_EQ(shownFor, "Wide");
    // A query shown by a display is its Query, not its Feature.
    TAutoPtr<IDisplays> displays = WrapViews(Project->Views())->Items(0)->Displays();
    TAutoPtr<IDisplay> shown = displays->AddQuery(query.Get());
    EXPECT_EQ(shown->GetQuery()->GetName(), "Wide");
    EXPECT_FALSE(shown->GetFeature());
    // A query passed where a feature class is expected is refused.
    std::vector<TDispValue> args{TDispValue(query)};
    TInvokeResult added = Invoke(displays.Get(), "AddFeature", TInvokeKind::ikMethod, args);
    EXPECT_FALSE(added.Ok);
    EXPECT_EQ(added.Message, "The object passed is not an IFeature");
    EXPECT_EQ(roads->Project()->GetLocation(), Project->Location());
    EXPECT_FALSE(roads->GetTable("Owners"));
}

TEST_F(MapObjectTest, PointListsHandedBackBelongToTheirWrapper) {
    TAutoPtr<IEntity> road = Wrap(Roads)->GetEntity("R-1");
    ASSERT_TRUE(road);
    TAutoPtr<IPointList> line = road->PointList();
    TAutoPtr<IPointList> rest = line->SplitAt(40, 0, 1);
    ASSERT_TRUE(rest);
    EXPECT_GE(rest->PointCount(), 2);
    road.Detach()->Release();
    line = nullptr;
    // The piece lives on with its wrapper alone.
    EXPECT_NEAR(rest->CalcPerimeter(), 60, 1e-6);

    TGeoFeature* cross = NewClass("Cross", {ft5Lines});
    SaveLine(cross, {{50, -10}, {50, 10}}, "C-1");
    TAutoPtr<IPointList> other = Wrap(cross)->GetEntity("C-1")->PointList();
    TAutoPtr<IPointList> hits = Wrap(Roads)->GetEntity("R-1")->PointList()->GetIntersectionsWith(other.Get(), 0.01);
    ASSERT_TRUE(hits);
    EXPECT_EQ(hits->PointCount(), 1);
    EXPECT_NEAR(hits->GetPointX(0), 50, 1e-6);
}

}  // namespace
}  // namespace tarvik
