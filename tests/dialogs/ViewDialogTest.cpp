// The view properties dialog without its window.
#include "dialogs/ViewDialog.h"

#include "crs/Projections.h"
#include "crs/Units.h"
#include "drawing/MapView.h"
#include "project/Project.h"
#include "symbology/Style.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvik {
namespace {

// Gives the view dialog's model a view of a new project and checks the translation between stored
// settings and the texts, units and choices on show. SetView reads the view, the tests change
// fields or call handlers, and Ok writes everything back. Until Ok runs, the view keeps its old
// values. The fixture releases its project and puts the metric preference back, so a test leaves
// no changed preference behind.
struct TViewFixture {
    TProject* P = new TProject;
    // Read before the constructor's body runs, so the destructor has the earlier preference to
    // restore.
    bool Metric = MetricPreference();
    TMapView* View = nullptr;
    TViewFixture() {
        P->SetIsOpen(true);
        View = P->Views()->Add();
        View->SetName("Map");
    }
    ~TViewFixture() {
        TProject::Release(P);
        SetMetricPreference(Metric);
    }
};

TEST(ViewDialog, RefreshIntervalOpensInMinutesWhenWhole) {
    struct TCase {
        int Stored;
        const char* Text;
        bool Minutes;
    };
    // 120 seconds are two whole minutes and show as "2". 90 seconds are not whole minutes and stay
    // in seconds. 0 means no refreshing, and the text then offers 30 seconds.
    for (const TCase& C : {TCase{120, "2", true}, TCase{90, "90", false}, TCase{0, "30", false}}) {
        TViewFixture F;
        F.View->SetRefreshInterval(C.Stored);
        TViewDialogModel M;
        M.SetView(F.View);
        EXPECT_EQ(M.Refreshing, C.Stored > 0);
        EXPECT_EQ(M.RefreshText, C.Text);
        EXPECT_EQ(M.RefreshInMinutes, C.Minutes);
    }
    TViewFixture F;
    TViewDialogModel M;
    M.SetView(F.View);
    M.Refreshing = true;
    M.RefreshText = "3";
    M.RefreshInMinutes = true;
    M.Ok();
    // The interval is stored in seconds, so 3 minutes become 3 * 60 = 180.
    EXPECT_EQ(F.View->RefreshInterval(), 180);
}

TEST(ViewDialog, LatLonGridIntervalUsesTheLargestWholeUnit) {
    struct TCase {
        double Stored;
        const char* Text;
        int Unit;  // Seconds, Minutes, Degrees
    };
    // The interval is stored in degrees. 0.5 degrees are 30 whole minutes. 0.001 degrees are 0.06
    // minutes or 3.6 seconds, whole in no unit, so the smallest unit is used. 2 stays in degrees.
    for (const TCase& C : {TCase{0.5, "30", 1}, TCase{0.001, "3.6", 0}, TCase{2, "2", 2}}) {
        TViewFixture F;
        auto LL = CreateProjectionByName(F.P, "Latitude/Longitude");
        F.P->SetProjection(LL.get());
        F.View->SetGridType(TGridType::gtLL);
        F.View->SetGridInterval(C.Stored);
        TViewDialogModel M;
        M.SetView(F.View);
        ASSERT_EQ(M.GridType, TGridType::gtLL);
        EXPECT_TRUE(M.FixedInterval);
        EXPECT_EQ(M.IntervalText, C.Text);
        EXPECT_EQ(M.IntervalUnit, C.Unit);
        // Nothing was edited, so this checks the way back from text and unit: 3.6 / 3600 gives
        // 0.001 again, up to rounding.
        M.Ok();
        EXPECT_NEAR(F.View->GridInterval(), C.Stored, 1e-12);
    }
    // Without a grid the number is stored as typed.
    TViewFixture F;
    TViewDialogModel M;
    M.SetView(F.View);
    M.GridTypeChosen(TGridType::gtNone);
    // Typing a number also switches to a fixed interval, without a separate choice.
    M.IntervalTextChanged("250");
    EXPECT_TRUE(M.FixedInterval);
    M.Ok();
    EXPECT_EQ(F.View->GridInterval(), 250);
}

TEST(ViewDialog, GridChoicesFollowTheCoordinateSystems) {
    TViewFixture F;
    auto LL = CreateProjectionByName(F.P, "Latitude/Longitude");
    F.P->SetProjection(LL.get());
    F.View->SetGridType(TGridType::gtXY);
    TViewDialogModel M;
    M.SetView(F.View);
    // Latitude/longitude without a projected second system: no X/Y grid.
    EXPECT_FALSE(M.XYEnabled);
    EXPECT_TRUE(M.LLEnabled);
    // The model falls back to no grid, but without Ok the view still holds gtXY. That is why the
    // second SetView below shows the X/Y grid again.
    EXPECT_EQ(M.GridType, TGridType::gtNone);
    auto TM = CreateProjectionByName(F.P, "Transverse Mercator");
    F.P->SetProjection2(TM.get());
    M.SetView(F.View);
    EXPECT_TRUE(M.XYEnabled);
    EXPECT_EQ(M.GridType, TGridType::gtXY);
}

TEST(ViewDialog, ActivationTargetsAndCancelledStylePicker) {
    TViewFixture F;
    TNewStyle* Grid = F.P->NewStyles()->New("Grid");
    F.View->SetGridStyle(Grid);
    TViewDialogModel M;
    M.SetView(F.View);
    EXPECT_TRUE(M.UseStyle);
    EXPECT_EQ(M.StyleText, "Grid");
    M.GridStyleChosen(nullptr);  // the picker was cancelled: the grid keeps its style
    EXPECT_TRUE(M.UseStyle);
    EXPECT_EQ(M.StyleText, "Grid");
    M.ZoomWhenActivated = true;
    // Both flags are needed: the first asks for a zoom, the second picks the saved location over
    // the entity. The empty name is stored as it is.
    M.ToSaved = true;  // "to saved location:" with none chosen
    M.ColourPicked(PickerNoColour);
    M.Ok();
    EXPECT_EQ(F.View->GridStyle(), Grid);
    EXPECT_TRUE(F.View->ZoomToSaved());
    EXPECT_FALSE(F.View->ZoomToEntity());
    EXPECT_EQ(F.View->ZoomSavedName(), "");
    // The picker's own value for no colour is turned into clNone on the way to the view.
    EXPECT_EQ(F.View->BgColor(), clNone);
}

TEST(ViewDialog, ChildViewDrawsParentDisplaysOnlyWhenItIsAChild) {
    TViewFixture F;
    TMapView* Child = F.View->ChildViews()->Add();
    TViewDialogModel M;
    M.SetView(F.View);
    EXPECT_FALSE(M.DrawParentEnabled);
    M.DrawParentDisplays = true;
    M.Ok();
    // The setting is written even though its control is disabled for a view without a parent.
    EXPECT_TRUE(F.View->DrawParentDisplays());
    M.SetView(Child);
    EXPECT_TRUE(M.DrawParentEnabled);
}

}  // namespace
}  // namespace tarvik
