/*
 * Checks the automation objects for views, displays and projections against the engine objects
 * behind them. The path runs from the project's views to a view, its displays and a single
 * display, and changes made through the wrappers are read back from the engine. Two tests release
 * the project while wrappers are still held and expect a message from later calls. Calls go both
 * directly, where a refusal is raised, and by name through Invoke, where it comes back in the
 * result.
 */
#include "automation/Dispatch.h"
#include "drawing/MapView.h"
#include "symbology/Display.h"

#include "AutomationFixture.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

using enum TFeatureType5;
using namespace automation;
using automation_test::TAutomationTest;

class ViewObjectsTest : public TAutomationTest {
protected:
    void SetUp() override {
        TAutomationTest::SetUp();
        // The class is made but not displayed, so the view starts with no displays and each test
        // adds its own.
        RoadsClass = NewClass("Roads", {ft5Lines});
        Project->Views()->New("Overview");
    }
    TGeoFeature* RoadsClass = nullptr;
};

TEST_F(ViewObjectsTest, DisplaysOfAView) {
    TAutoPtr<IViews> views = WrapViews(Project->Views());
    ASSERT_EQ(views->Count(), 1);
    EXPECT_FALSE(views->GetByName("Detail"));
    // The view was created as "Overview", so finding it in lower case shows that the lookup
    // ignores case.
    TAutoPtr<IView> view = views->GetByName("overview");
    ASSERT_TRUE(view);
    TAutoPtr<IDisplays> displays = view->Displays();
    TAutoPtr<IDisplay> display = displays->AddFeature(Wrap(RoadsClass).Get());
    ASSERT_TRUE(display);
    EXPECT_EQ(displays->Count(), 1);
    EXPECT_EQ(display->GetFeature()->GetName(), "Roads");
    EXPECT_EQ(display->View()->InternalObject(), view->InternalObject());
    EXPECT_FALSE(view->GetDisplayByName("Rivers"));

    // Hidden means neither drawn nor printed.
    EXPECT_TRUE(display->GetVisible());
    display->SetVisible(false);
    EXPECT_FALSE(display->GetVisible());
    // Fetches the engine's own display, so that the checks do not rest on the wrapper's answer
    // alone.
    TDisplay* engine = Project->Views()->GetItem(0)->Displays()->GetItem(0);
    EXPECT_EQ(engine->VisibilityMask(), 0);
    displays->ShowAll();
    displays->HideAll();
    // HideAll comes last, so the display ends hidden whatever ShowAll did before it.
    EXPECT_FALSE(display->GetVisible());
    display->SetVisible(true);
    EXPECT_TRUE(engine->Visibility().Contains(EStyleVisibility::svPrint));

    EXPECT_EQ(Failure([&] { displays->Items(1); }), "Index 1 is outside the list of 1");
    EXPECT_EQ(Failure([&] { views->Items(-1); }), "Index -1 is outside the list of 1");
}

// A view where a feature class is expected is refused before the engine sees it.
TEST_F(ViewObjectsTest, ViewPassedAsFeatureClass) {
    TAutoPtr<IView> view = WrapViews(Project->Views())->Items(0);
    TAutoPtr<IDisplays> displays = view->Displays();
    std::vector<TDispValue> args{TDispValue(view)};
    TInvokeResult r = Invoke(displays.Get(), "AddFeature", TInvokeKind::ikMethod, args);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Message, "The object passed is not an IFeature");
    // Unwrapping by handle checks the kind as well.
    EXPECT_EQ(Failure([&] { FeatureOf(view.Get()); }), "The object passed is not a feature class");
    // Neither refusal left a display behind.
    EXPECT_EQ(displays->Count(), 0);
}

TEST_F(ViewObjectsTest, ProjectClosedWhileViewsAreHeld) {
    TAutoPtr<IViews> views = WrapViews(Project->Views());
    TAutoPtr<IView> view = views->Items(0);
    TAutoPtr<IDisplays> displays = view->Displays();
    TAutoPtr<IDisplay> display = displays->AddFeature(Wrap(RoadsClass).Get());

    // Released while four wrappers are held. The fixture's pointer is cleared so that nothing uses
    // the released project through it.
    TProject::Release(Project);
    Project = nullptr;

    const std::string closed = "The project of the object was closed";
    EXPECT_EQ(Failure([&] { views->Count(); }), closed);
    EXPECT_EQ(Failure([&] { view->GetName(); }), closed);
    EXPECT_EQ(Failure([&] { displays->Items(0); }), closed);
    EXPECT_EQ(Failure([&] { display->SetVisible(false); }), closed);
    std::vector<TDispValue> none;
    // Called by name, the same failure arrives as the result's message instead of an exception.
    EXPECT_EQ(Invoke(display.Get(), "Visible", TInvokeKind::ikGet, none).Message, closed);
}

TEST_F(ViewObjectsTest, ProjectionOfTheProject) {
    TAutoPtr<IProjection> projection = WrapProjection(Project);
    const double d = projection->GetDistance(0, 0, 3, 4);
    EXPECT_GT(d, 0);
    EXPECT_DOUBLE_EQ(projection->GetDistance2(0, 0, 3, 4), d);
    double x = 0, y = 0, lat = 0, lon = 0;
    projection->LL2XY(10, 20, x, y);
    projection->XY2LL(x, y, lat, lon);
    // Converting (10, 20) to map coordinates and back must return the same latitude and longitude
    // within 1e-9.
    EXPECT_NEAR(lat, 10, 1e-9);
    EXPECT_NEAR(lon, 20, 1e-9);
    EXPECT_DOUBLE_EQ(projection->LL2X(10, 20), x);
    EXPECT_DOUBLE_EQ(projection->XY2Lat(x, y), lat);
    EXPECT_FALSE(projection->GetDisplayCoordinate(x, y).empty());

    TProject::Release(Project);
    Project = nullptr;
    EXPECT_EQ(Failure([&] { projection->GetDistance(0, 0, 1, 1); }), "The project of the object was closed");
}

}  // namespace
}  // namespace tarvik
