// The display properties dialog without its window: filling, the rules between controls, the
// field lists and OK.
#include "dialogs/DisplayDialog.h"

#include "crs/Units.h"
#include "data/SQLTables.h"
#include "drawing/MapView.h"
#include "features/FeatureProjectFixture.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "platform/rtl/Classes.h"
#include "project/Project.h"
#include "projectdb/TarvikClasses.h"
#include "symbology/Display.h"
#include "symbology/Style.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using V = EStyleVisibility;

// An open project with a view showing one line class; the metric preference is given back.
struct TDisplayFixture {
    // The destructor releases this project; the view, the class and the display below are made
    // through it, and the fixture does not free them itself.
    TProject* P = new TProject;
    // Read when the fixture is made, before a test can set the preference, so that the destructor
    // can give back the old value. Ok() writes this global setting, and without the restore one
    // test would change the units of the next.
    bool Metric = MetricPreference();
    TMapView* View = nullptr;
    TGeoFeature* Roads = nullptr;
    TDisplay* D = nullptr;
    TDisplayFixture() {
        P->SetIsOpen(true);
        View = P->Views()->Add();
        View->SetName("Map");
        Roads = P->GeoFeatures()->New("Roads", TFeatureType::ftLines, false, nullptr);
        D = View->Displays()->Add();
        D->SetFeature(Roads);
        D->SetName("Roads");
    }
    ~TDisplayFixture() {
        TProject::Release(P);
        SetMetricPreference(Metric);
    }
};

TEST(DisplayDialog, DensityIsShownAndStoredPerSquareCentimetre) {
    struct TCase {
        bool Metric;
        const char* Shown;
        const char* Unit;
    };
    // The display stores the limit per square centimetre. One square inch is 2.54 x 2.54 = 6.4516
    // square centimetres, so a stored 1.0 is shown as 6.4516 per square inch, rounded to 6.452.
    for (const TCase& C : {TCase{true, "1", "/cm²"}, TCase{false, "6.452", "/in²"}}) {
        TDisplayFixture F;
        F.D->SetMaxDensity(1.0);
        SetMetricPreference(C.Metric);
        TDisplayDialogModel M;
        M.SetDisplay(F.D);
        EXPECT_EQ(M.DensityText, C.Shown);
        EXPECT_EQ(M.PerSquareInch, !C.Metric);
        EXPECT_NE(M.DensityMessage(1.0).find(C.Unit), std::string::npos);
    }
    TDisplayFixture F;
    SetMetricPreference(true);
    TDisplayDialogModel M;
    M.SetDisplay(F.D);
    // The unit is switched after loading, so the text typed next is read per square inch: 6.4516 /
    // 6.4516 gives 1.0 to store.
    M.PerSquareInch = true;
    M.DensityTextChanged("6.4516");
    EXPECT_TRUE(M.DensityOn);
    ASSERT_EQ(M.Ok(), "");
    EXPECT_NEAR(F.D->MaxDensity(), 1.0, 1e-12);
    EXPECT_TRUE(F.D->Visibility().Contains(V::svMaxDens));
    // Ok() also stores the chosen unit as the global preference, so per square inch leaves metric
    // off.
    EXPECT_FALSE(MetricPreference());
}

TEST(DisplayDialog, OkKeepsWhatHasNoControl) {
    TDisplayFixture F;
    TStyleVisibility Before{V::svPrint, V::svBrowse, V::svMaxScale, V::svNormal, V::svDraft, V::svChildren};
    F.D->SetVisibility(Before);
    F.D->SetMaxScale(25000);
    TStringList Info;
    Info.Add("Owner");
    F.D->SetInfoDisplayFields(&Info);
    TDisplayDialogModel M;
    M.SetDisplay(F.D);
    EXPECT_EQ(M.MaxScaleText, "25000");
    // The box is unticked but its text stays, so Ok() drops the svMaxScale flag and still stores
    // 25000.
    M.MaxScaleOn = false;
    ASSERT_EQ(M.Ok(), "");
    TStyleVisibility Expected = Before;
    Expected.Exclude(V::svMaxScale);
    EXPECT_EQ(F.D->Visibility(), Expected);
    EXPECT_EQ(F.D->MaxScale(), 25000);
    ASSERT_EQ(F.D->InfoDisplayFields()->Count(), 1);
    EXPECT_EQ((*F.D->InfoDisplayFields())[0], "Owner");
    // All four type boxes draw every type of the class.
    EXPECT_EQ(F.D->AllowedTypes(), F.Roads->GetAllowedTypes());
}

TEST(DisplayDialog, BadNumberNamesTheFieldAndWritesNothing) {
    struct TCase {
        const char* Field;
        void (*Spoil)(TDisplayDialogModel&);
    };
    // Field is the label that the error text has to contain. The lambdas capture nothing, which
    // lets them convert to the plain function pointer in Spoil.
    const TCase Cases[] = {
        {"Opacity:", [](TDisplayDialogModel& M) { M.OpacityText = "5o"; }},
        {"Only when zoomed in closer than or at:", [](TDisplayDialogModel& M) { M.MaxScaleTextChanged("1:5000"); }},
        {"does not exceed:", [](TDisplayDialogModel& M) { M.DensityTextChanged("many"); }},
    };
    for (const TCase& C : Cases) {
        TDisplayFixture F;
        F.D->SetAlpha(0.5);
        TDisplayDialogModel M;
        M.SetDisplay(F.D);
        // These two edits are valid. They show that Ok() checks the numbers before it writes: if
        // it stored as it went, the name or svPrint could already have changed when the bad number
        // turned up.
        M.Name = "Renamed";
        M.Printing = false;
        C.Spoil(M);
        const std::string Error = M.Ok();
        EXPECT_NE(Error.find(C.Field), std::string::npos) << Error;
        EXPECT_EQ(F.D->GetName(), "Roads");
        EXPECT_TRUE(F.D->Visibility().Contains(V::svPrint));
        EXPECT_DOUBLE_EQ(F.D->Alpha(), 0.5);
    }
}

TEST(DisplayDialog, LabelAndTagFieldsSurviveTheRebuiltLists) {
    TDisplayFixture F;
    F.D->SetLabelFieldName("Streets.NAME");
    TStringList Tags;
    Tags.Add("Label #1");
    Tags.Add("Streets.TYPE");
    F.D->SetTagDisplayFields(&Tags);
    TDisplayDialogModel M;
    M.SetDisplay(F.D);
    // The older store offers the key and the label fields; unknown names are appended.
    EXPECT_EQ(M.LabelItems.front(), "");
    EXPECT_EQ(M.LabelItems[1], "Key");
    EXPECT_EQ(M.LabelFieldName(), "Streets.NAME");
    EXPECT_EQ(M.TickedTags(), (std::vector<std::string>{"Label #1", "Streets.TYPE"}));
    // PageShown() rebuilds the field lists and returns an empty string when that works. The chosen
    // label field has to be found again by name afterwards, since its place in the list may
    // differ.
    EXPECT_EQ(M.PageShown(), "");
    EXPECT_TRUE(M.FieldListsLoaded());
    EXPECT_EQ(M.LabelFieldName(), "Streets.NAME");
    ASSERT_EQ(M.Ok(), "");
    EXPECT_EQ(F.D->LabelFieldName(), "Streets.NAME");
    ASSERT_EQ(F.D->TagDisplayFields()->Count(), 2);
    EXPECT_EQ((*F.D->TagDisplayFields())[1], "Streets.TYPE");
}

TEST(DisplayDialog, ControlsFollowEachOther) {
    TDisplayFixture F;
    // A stored maximum of 0 is offered as 15 in the text, not as 0.
    F.D->SetGPSCaptureMax(0);
    TDisplayDialogModel M;
    M.SetDisplay(F.D);
    // A line class: no points or raster to draw, tag points allowed, no opacity panel.
    EXPECT_EQ(M.TypesEnabled, (std::array<bool, 4>{false, true, false, false}));
    EXPECT_FALSE(M.OpacityShown);
    EXPECT_TRUE(M.DrawTagsEnabled);
    EXPECT_EQ(M.CaptureText, "15");
    // The text drives the box: 0 unticks the capture limit, 40 ticks it again, and a blank scale
    // text counts as no limit.
    M.CaptureTextChanged("0");
    EXPECT_FALSE(M.CaptureOn);
    M.CaptureTextChanged("40");
    EXPECT_TRUE(M.CaptureOn);
    M.MinScaleTextChanged("  ");
    EXPECT_FALSE(M.MinScaleOn);
    // An editable display must be selectable too, so ticking the first ticks the second, and
    // unticking the second unticks the first.
    M.EditableChanged(true);
    EXPECT_TRUE(M.IsSelectable);
    M.SelectableChanged(false);
    EXPECT_FALSE(M.IsEditable);
    M.PlacementChanged(false);
    EXPECT_FALSE(M.TightEnabled || M.SymbolEnabled || M.PriorityEnabled);
    M.PlacementChanged(true);
    EXPECT_TRUE(M.TightEnabled);
    M.InLegendChanged(true);
    EXPECT_TRUE(M.LegendEnabled);
    ASSERT_EQ(M.Ok(), "");
    EXPECT_EQ(F.D->GPSCaptureMax(), 40);
    EXPECT_TRUE(F.D->InLegend());
}

TEST(DisplayDialog, StyleOfAnotherProjectGivesWayToTheNewClassDefault) {
    TDisplayFixture F;
    // The style below belongs to this second project, which the fixture does not know, so the test
    // releases it at its end, when the model no longer holds the style.
    TProject* Other = new TProject;
    Other->SetIsOpen(true);
    TNewStyle* Foreign = Other->NewStyles()->New("Foreign");
    TDisplayDialogModel M;
    M.SetDisplay(F.D);
    M.StyleChosen(Foreign, true, false);
    EXPECT_TRUE(M.Cascade);
    EXPECT_EQ(M.Style, Foreign);
    TGeoFeature* Rivers = F.P->GeoFeatures()->New("Rivers", TFeatureType::ftLines, false, nullptr);
    M.FeatureChosen(Rivers);
    EXPECT_EQ(M.Feature, Rivers);
    EXPECT_EQ(M.Style, Rivers->DefaultStyle());
    EXPECT_EQ(M.FeatureText, Rivers->GetPath());
    TProject::Release(Other);
}

TEST(DisplayDialog, FormatsDecimalsWithoutTrailingZeros) {
    EXPECT_EQ(FormatDecimals(6.4516, 3), "6.452");
    EXPECT_EQ(FormatDecimals(2.0, 3), "2");
    EXPECT_EQ(FormatDecimals(0.26, 1), "0.3");
    EXPECT_EQ(FormatDecimals(-0.0001, 3), "0");
}

// A class of the project database: its attribute columns join the rebuilt lists.
class DisplayFieldListsTest : public features_test::TFeatureProjectTest {};

TEST_F(DisplayFieldListsTest, RebuiltListsOfferTheClassAttributeColumns) {
    TGeoFeature* roads = NewClass("Roads", {TFeatureType5::ft5Lines});
    ASSERT_NE(roads->TarvikClass(), nullptr);
    roads->TarvikClass()->GetAttributeTable()->AddColumn("Surface", "TEXT");
    TDisplay* d = Project->Views()->Add()->Displays()->Add();
    d->SetFeature(roads);
    TDisplayDialogModel M;
    M.SetDisplay(d);
    ASSERT_EQ(M.PageShown(), "");
    // Looks a name up in both lists and expects the same answer from them, so the returned label
    // result stands for the tags too.
    auto Offered = [&](const std::string& Name) {
        const bool Label = std::find(M.LabelItems.begin(), M.LabelItems.end(), Name) != M.LabelItems.end();
        const bool Tag = std::any_of(M.TagItems.begin(), M.TagItems.end(), [&](const auto& I) { return I.Name == Name; });
        EXPECT_EQ(Label, Tag) << Name;
        return Label;
    };
    EXPECT_TRUE(Offered("f_roads.Surface"));
    EXPECT_TRUE(Offered("features.Easting"));
    EXPECT_TRUE(Offered("FeatureId"));
    EXPECT_FALSE(Offered("features.FeatureId")) << "already offered as FeatureId";
}

}  // namespace
}  // namespace tarvik
