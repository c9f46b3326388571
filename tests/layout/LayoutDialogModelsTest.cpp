// The logic of the layout dialogs without windows: the floating-object and callout dialogs'
// controls both ways, the content dialogs' round trips, the print-frame dialog's units and
// checks, the frames tree and the frameset picker.
#include "layout/CalloutDialog.h"
#include "layout/ContentDialogs.h"
#include "layout/FloatingObjectDialog.h"
#include "layout/PrintFrameDialogs.h"

#include "drawing/MapView.h"
#include "drawing/ZoomStates.h"
#include "features/MapTable.h"
#include "layout/Callouts.h"
#include "layout/FloatingObjects.h"
#include "layout/PrintFrames.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/DateUtils.h"
#include "project/Project.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvik {
namespace {

// Counts the content dialogs asked for and answers them as told.
int GContentDialogs = 0;
// The hook below is a plain function with no fixture to reach, so its count and its answer live at
// namespace scope, and SetUp puts both back before each test.
bool GContentAnswer = true;
bool CountingContentDialog(TMapContent*) {
    ++GContentDialogs;
    return GContentAnswer;
}

// Each test gets its own project with three views: Roads, Rivers, and Detail as a child of Rivers.
// The dialogs list them flat in that order, so 0, 1 and 2 in the tests below mean ViewA, ViewB and
// ViewC.
class LayoutDialogModelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ViewA = Project->Views()->Add();
        ViewA->SetName("Roads");
        ViewB = Project->Views()->Add();
        ViewB->SetName("Rivers");
        ViewC = ViewB->ChildViews()->Add();
        ViewC->SetName("Detail");
        // Stands in for the content dialogs, so a model that chooses a content opens no window and
        // the test can count the request.
        SetContentPropertiesHook(&CountingContentDialog);
        GContentDialogs = 0;
        GContentAnswer = true;
    }
    void TearDown() override {
        // The hook and the UI services outlive a single test. The frames tree test installs a
        // services object from its own stack, which is already destroyed when this runs, so the
        // pointer has to be cleared here.
        SetContentPropertiesHook(nullptr);
        SetUIServices(nullptr);
        TProject::Release(Project);
    }
    // Created with the fixture and released in TearDown; the view pointers below come from it and
    // must not be used after that.
    TProject* Project = new TProject;
    TMapView* ViewA = nullptr;
    TMapView* ViewB = nullptr;
    TMapView* ViewC = nullptr;
};

// ---- floating object ----

TEST_F(LayoutDialogModelsTest, FloatingObjectCodesShowAndStore) {
    TFloatingObject* box = Project->FloatingObjects()->Add();
    // The offset code is read digit by digit: ones for the edge, tens for where the distance is
    // measured from, hundreds for the unit. So 121 is edge 1 (right), from 2 (center), unit 1
    // (pix), as the name lists confirm further down.
    box->SetDrawXOffsetType(121);
    box->SetDrawXOffset(12);
    box->SetDrawYOffsetType(2);
    // In a width code the tens digit is the unit and the ones digit is 0 for a fixed size,
    // otherwise one more than the index in the "from" list. Here 13 gives pixels and RelativeFrom
    // 3 - 1 = 2.
    box->SetDrawWidthType(13);  // pixels, relative from the centre
    box->SetDrawWidth(80);
    TFloatPropertiesModel model(true);
    model.SetFloatingObject(box);
    EXPECT_EQ(TFloatPropertiesModel::HEdgeNames()[static_cast<size_t>(model.H.Edge)], "Right edge");
    EXPECT_EQ(TFloatPropertiesModel::UnitNames()[static_cast<size_t>(model.H.DistanceUnit)], "pix");
    EXPECT_EQ(TFloatPropertiesModel::HFromNames()[static_cast<size_t>(model.H.From)], "center");
    // With the right edge anchored, the relative size places the opposite edge, so the label names
    // the left one. The vertical side has edge 2, centred, and therefore gets an empty label and
    // no relative size.
    EXPECT_EQ(model.H.EdgeLabel, "Left edge:");
    EXPECT_FALSE(model.H.Fixed);
    EXPECT_EQ(model.H.RelativeUnit, luPix);
    EXPECT_EQ(model.H.RelativeFrom, 2);
    EXPECT_EQ(model.V.EdgeLabel, "");
    EXPECT_FALSE(model.V.RelativeEnabled);

    // Unchanged, OK stores the same codes back.
    std::string error;
    ASSERT_TRUE(model.Apply(error)) << error;
    EXPECT_EQ(box->DrawXOffsetType(), 121);
    EXPECT_EQ(box->DrawWidthType(), 13);
    EXPECT_DOUBLE_EQ(box->DrawWidth(), 80);

    // One inch is stored as 25.4 mm with unit digit 0, and the program now prefers inches.
    model.DistanceUnitChanged(false, luIN);
    // The false passed above picks the horizontal side, as it does in EdgeChanged and
    // RelativeSizeEdited. The distance is typed after the unit change, so "1" is read as one inch.
    model.H.Distance = "1";
    ASSERT_TRUE(model.Apply(error)) << error;
    EXPECT_DOUBLE_EQ(box->DrawXOffset(), 25.4);
    // Only the hundreds digit of 121 has gone: 21 still says from the center (2) and right edge
    // (1).
    EXPECT_EQ(box->DrawXOffsetType(), 21);
    EXPECT_FALSE(model.MetricUnits);
    // Built with false where the first model had true, this one shows the stored 25.4 mm as 25.4 /
    // 25.4 = 1 inch, with three decimals.
    TFloatPropertiesModel inches(false);
    inches.SetFloatingObject(box);
    EXPECT_EQ(inches.H.Distance, "1.000");
}

TEST_F(LayoutDialogModelsTest, FloatingObjectCentredBoxStoresAFixedSize) {
    TFloatingObject* box = Project->FloatingObjects()->Add();
    // A ones digit of 1 makes the width relative to begin with, so the checks below show that
    // centring turns it into a fixed one.
    box->SetDrawWidthType(1);
    box->SetDrawWidth(30);
    TFloatPropertiesModel model;
    model.SetFloatingObject(box);
    model.H.Edge = 2;
    model.EdgeChanged(false);
    EXPECT_TRUE(model.H.Fixed);
    EXPECT_FALSE(model.H.RelativeEnabled);
    // Typing a relative size cannot make it relative again.
    model.H.RelativeSize = "12";
    model.RelativeSizeEdited(false);
    // Apply has to enforce the rule from the edge itself, not from this flag. Otherwise a centred
    // box could be stored with a relative width code.
    model.H.Fixed = false;  // even when the radio was forced
    std::string error;
    ASSERT_TRUE(model.Apply(error)) << error;
    EXPECT_EQ(box->DrawWidthType() % 10, 0);
    // The fixed size of 30 survives and the typed relative 12 is dropped.
    EXPECT_DOUBLE_EQ(box->DrawWidth(), 30);
    EXPECT_EQ(box->DrawXOffsetType(), 2);
}

TEST_F(LayoutDialogModelsTest, FloatingObjectBadNumberWritesNothing) {
    TFloatingObject* box = Project->FloatingObjects()->Add();
    box->SetName("Legend 1");
    box->SetDrawXOffset(7);
    TFloatPropertiesModel model;
    model.SetFloatingObject(box);
    model.Name = "Changed";
    model.ThinWidth = "x";  // frame widths never fail
    // This distance is valid while the height below is not. The offset staying at 7 and the name
    // staying "Legend 1" show that Apply reads the numbers before it writes anything to the box.
    model.H.Distance = "3.5";
    model.V.FixedSize = "abc";
    std::string error;
    EXPECT_FALSE(model.Apply(error));
    EXPECT_EQ(error, "'abc' is not a valid floating point value");
    EXPECT_EQ(box->GetName(), "Legend 1");
    EXPECT_DOUBLE_EQ(box->DrawXOffset(), 7);

    // Distances are read with "." whatever the user's format, and in the user's own.
    const char separator = FormatSettings().DecimalSeparator;
    // The format settings are shared by the whole program, so the separator is put back right
    // after Apply. The check in between is an EXPECT, because a failing ASSERT would leave the
    // test before the restore.
    FormatSettings().DecimalSeparator = ',';
    model.H.Distance = "3,5";
    model.V.FixedSize = "20.5";
    EXPECT_TRUE(model.Apply(error)) << error;
    FormatSettings().DecimalSeparator = separator;
    EXPECT_DOUBLE_EQ(box->DrawXOffset(), 3.5);
    EXPECT_DOUBLE_EQ(box->DrawHeight(), 20.5);
    // The "x" typed as thin line width was stored as 0 instead of stopping Apply.
    EXPECT_DOUBLE_EQ(box->FrameThinWidth(), 0);
    EXPECT_EQ(box->GetName(), "Changed");
}

TEST_F(LayoutDialogModelsTest, FloatingObjectViewsAndContent) {
    TFloatingObject* box = Project->FloatingObjects()->Add();
    ViewB->FloatingObjects().Add(box);
    TFloatPropertiesModel model;
    model.SetFloatingObject(box);
    // The list is flat, with a child view indented by two spaces under its parent. ViewChecked
    // takes an index into this list, so the size is asserted before the entries are read.
    ASSERT_EQ(model.Views.size(), 3u);
    EXPECT_EQ(model.Views[2].Caption, "  Detail");
    EXPECT_FALSE(model.AllViews);
    EXPECT_FALSE(model.Views[0].Checked);
    EXPECT_TRUE(model.Views[1].Checked);
    EXPECT_EQ(model.ContentCaption(), "Empty...");

    // A content chosen from the menu stays whatever closes the dialog.
    model.ChooseContent("TLegend");
    // The box already has its content here, before Apply has run: ChooseContent writes to the
    // object at once, which is why cancelling the dialog would not undo it.
    EXPECT_EQ(GContentDialogs, 1);
    ASSERT_NE(box->Content(), nullptr);
    EXPECT_EQ(box->ContentClass(), "TLegend");
    EXPECT_EQ(model.ContentCaption(), box->Content()->GetName() + "...");

    // Checked views show the object, unchecked ones lose it.
    model.ViewChecked(0, true);
    // ViewChecked changes the model alone; the views' own lists follow when Apply runs. Here the
    // box moves from Rivers to Roads.
    model.ViewChecked(1, false);
    model.NormalView = true;
    std::string error;
    ASSERT_TRUE(model.Apply(error)) << error;
    EXPECT_GE(ViewA->FloatingObjects().IndexOf(box), 0);
    EXPECT_LT(ViewB->FloatingObjects().IndexOf(box), 0);
    EXPECT_TRUE(box->Visible());
}

// An object shown on screen and in preview leaves a view that is unticked, whichever mode the
// object was last drawn in; the views still ticked keep it in both modes.
TEST_F(LayoutDialogModelsTest, UntickedViewDropsAnObjectVisibleInBothModes) {
    for (const bool preview : {false, true}) {
        SCOPED_TRACE(preview ? "drawn in preview" : "drawn on screen");
        // Each pass makes its own box and callout, so the views it leaves ticked or unticked in
        // one mode cannot affect the other pass.
        TFloatingObject* box = Project->FloatingObjects()->Add();
        TCallout* callout = Project->Callouts()->Add();
        for (TMapView* view : {ViewA, ViewB}) {
            view->FloatingObjects().Add(box);
            view->Callouts().Add(callout);
        }
        box->SetVisible(true);
        box->SetPreviewVisible(true);
        // Both visible flags are already on when the mode is set, so the mode is the one thing
        // that differs between the two passes.
        box->Preview = preview;
        callout->SetVisible(true);
        callout->SetPreviewVisible(true);
        callout->Preview = preview;

        TFloatPropertiesModel floating;
        floating.SetFloatingObject(box);
        ASSERT_EQ(floating.Views.size(), 3u);
        ASSERT_TRUE(floating.Views[1].Checked);
        floating.ViewChecked(1, false);
        std::string error;
        ASSERT_TRUE(floating.Apply(error)) << error;
        EXPECT_GE(ViewA->FloatingObjects().IndexOf(box), 0);
        EXPECT_LT(ViewB->FloatingObjects().IndexOf(box), 0);
        // Dropping the object from one view must not switch it off as a whole, since Roads still
        // shows it on screen and in preview.
        EXPECT_TRUE(box->Visible());
        EXPECT_TRUE(box->PreviewVisible());

        TCalloutPropertiesModel callouts;
        callouts.SetCallout(callout);
        ASSERT_TRUE(callouts.Views[1].Checked);
        callouts.ViewChecked(1, false);
        callouts.Apply();
        EXPECT_GE(ViewA->Callouts().IndexOf(callout), 0);
        EXPECT_LT(ViewB->Callouts().IndexOf(callout), 0);
        EXPECT_TRUE(callout->Visible());
        EXPECT_TRUE(callout->PreviewVisible());
    }
}

// ---- callout ----

TEST_F(LayoutDialogModelsTest, CalloutPositionAndUnits) {
    TCallout* callout = Project->Callouts()->Add();
    // Type 3 matches none of the offered positions, so the model shows pcNone but still carries
    // the distance.
    callout->SetOffsetType(3);
    callout->SetOffset(6.5);
    TCalloutPropertiesModel model;
    model.SetCallout(callout);
    EXPECT_EQ(model.Position, TCalloutPropertiesModel::pcNone);
    EXPECT_EQ(model.Distance, "6.5");
    model.SizeUnit = 2;  // "pix"
    model.Apply();
    // Applying without choosing a position turns the callout into type 9, the user-placed one, and
    // the old distance of 6.5 becomes its X offset. Loading it again therefore gives pcUser.
    EXPECT_EQ(callout->OffsetType(), 9);
    EXPECT_DOUBLE_EQ(callout->OffsetX(), 6.5);
    EXPECT_EQ(callout->SizeUnits(), TPaperUnits::puPix);

    model.SetCallout(callout);
    EXPECT_EQ(model.Position, TCalloutPropertiesModel::pcUser);
    EXPECT_TRUE(model.OffsetLabelsVisible);
    model.ChoosePosition(TCalloutPropertiesModel::pcAutomatic);
    EXPECT_FALSE(model.OffsetLabelsVisible);
    model.Apply();
    EXPECT_EQ(callout->OffsetType(), 0);
}

TEST_F(LayoutDialogModelsTest, CalloutStyleRoundTripRestoresTheBubble) {
    TCallout* callout = Project->Callouts()->Add();
    TCalloutPropertiesModel model;
    model.SetCallout(callout);
    EXPECT_EQ(model.ThinLabel, "Line width:");
    EXPECT_FALSE(model.TetherControlsEnabled);
    const TColor bubble = model.FillColour;
    EXPECT_EQ(bubble, 0x02D0FFFFu);
    // Changing the style rewrites fill, frame, margin and radius in the model. Apply is not called
    // in this test, so the callout itself plays no part in bringing the first values back.
    model.StyleChanged(1);
    EXPECT_EQ(model.FillColour, KColorWhite);
    EXPECT_EQ(model.Frame, 1);
    EXPECT_EQ(model.Margin, "1");
    EXPECT_EQ(model.Radius, "0");
    EXPECT_EQ(model.ThinLabel, "Thin line width:");
    EXPECT_TRUE(model.TetherControlsEnabled);
    model.StyleChanged(0);
    EXPECT_EQ(model.FillColour, bubble);
    EXPECT_EQ(model.Frame, 0);
    EXPECT_EQ(model.Margin, "4");
    EXPECT_EQ(model.Radius, "5");
}

TEST_F(LayoutDialogModelsTest, CalloutAnchorLabelsFollowTheDisplayFormat) {
    TCallout* callout = Project->Callouts()->Add();
    callout->SetAnchorX(10);
    callout->SetAnchorY(20);
    TCalloutPropertiesModel model;
    // The labels are worked out when a callout is loaded, so the format is set before SetCallout,
    // and the callout is loaded again after the format changes below.
    Project->SetCoordDisplayFormat(TCoordDisplayFormat::csDM);
    model.SetCallout(callout);
    EXPECT_EQ(model.XUnitLabel, "Lat:");
    EXPECT_EQ(model.YUnitLabel, "Long:");
    Project->SetCoordDisplayFormat(TCoordDisplayFormat::csXY);
    model.SetCallout(callout);
    EXPECT_NE(model.XUnitLabel, "Lat:");
    // The shown anchor reads back to the same place.
    model.Apply();
    // Compared with a tolerance, because the anchor passes through its displayed form on the way
    // back.
    EXPECT_NEAR(callout->AnchorX(), 10, 1e-6);
    EXPECT_NEAR(callout->AnchorY(), 20, 1e-6);
}

// ---- content dialogs ----

TEST_F(LayoutDialogModelsTest, LegendAndScaleBarKeepNone) {
    TFloatingObject* box = Project->FloatingObjects()->New("TLegend");
    auto* legend = dynamic_cast<TLegend*>(box->Content());
    ASSERT_NE(legend, nullptr);
    legend->SetLegendTitle("");
    TLegendPropertiesModel model;
    model.SetLegend(legend);
    // An empty title is how a legend says it has none, and applying the unticked box must leave it
    // empty, not fill in a default.
    EXPECT_FALSE(model.HasTitle);
    model.Apply();
    EXPECT_FALSE(legend->DrawTitle());
    EXPECT_EQ(legend->LegendTitle(), "");

    model.HasTitle = true;
    model.Title = "Key";
    // The size goes in the way typing does, through SizeEdited, and Apply then stores 14.
    model.Font.SizeEdited("14");
    model.Apply();
    EXPECT_EQ(legend->LegendTitle(), "Key");
    EXPECT_EQ(legend->FontSize(), 14);

    TFloatingObject* barBox = Project->FloatingObjects()->New("TScaleBar");
    auto* bar = dynamic_cast<TScaleBar*>(barBox->Content());
    ASSERT_NE(bar, nullptr);
    TScalebarPropertiesModel barModel;
    barModel.SetScalebar(bar);
    EXPECT_TRUE(barModel.HasText);
    EXPECT_TRUE(barModel.Font.AutoSize);
    // As with the legend title, switching the text off is stored as an empty string.
    barModel.HasText = false;
    barModel.Apply();
    EXPECT_EQ(bar->ScaleText(), "");
}

TEST_F(LayoutDialogModelsTest, LocalityMapRadios) {
    TZoomState* saved = Project->ZoomStates()->New("Harbour", nullptr, nullptr);
    ASSERT_NE(saved, nullptr);
    TFloatingObject* box = Project->FloatingObjects()->New("TLocalityMap");
    auto* map = dynamic_cast<TLocalityMap*>(box->Content());
    ASSERT_NE(map, nullptr);
    // Both a saved location and another view are set; the saved location wins when the model picks
    // its radio.
    map->SetSavedLocationId(saved->GetId());
    map->SetMapViewId(ViewB->GetId());
    TLocalityMapPropertiesModel model;
    model.SetLocalityMap(map);
    EXPECT_EQ(model.Choice, TLocalityMapPropertiesModel::lcSavedLocation);
    // Asserted before it is used as an index: -1 cast to size_t would read far outside the list.
    ASSERT_GE(model.SavedIndex, 0);
    EXPECT_EQ(model.SavedNames[static_cast<size_t>(model.SavedIndex)], "Harbour");
    // Choosing the current view must clear both links, the saved location and the other view, or
    // one of them would win again at the next load.
    model.Choice = TLocalityMapPropertiesModel::lcCurrentView;
    // An unreadable factor falls back to 1, and switching darkening off is stored as -1.
    model.ScaleFactor = "oops";
    model.Darken = false;
    model.Apply();
    EXPECT_EQ(map->SavedLocation(), nullptr);
    EXPECT_EQ(map->MapView(), nullptr);
    EXPECT_DOUBLE_EQ(map->ScaleFactor(), 1);
    EXPECT_DOUBLE_EQ(map->DarkenPercentage(), -1);

    // A view picked with "..." checks its radio; cancelling the picker clears it.
    model.ViewChosen(ViewC);
    EXPECT_EQ(model.Choice, TLocalityMapPropertiesModel::lcOtherView);
    EXPECT_EQ(model.ViewPath, ViewC->GetPath());
    model.Apply();
    EXPECT_EQ(map->MapView(), ViewC);
    model.ViewChosen(nullptr);
    EXPECT_EQ(model.ViewPath, "");
}

TEST_F(LayoutDialogModelsTest, TextAndPageReference) {
    TFloatingObject* box = Project->FloatingObjects()->New("TInsetText");
    auto* text = dynamic_cast<TInsetText*>(box->Content());
    ASSERT_NE(text, nullptr);
    TTextPropertiesModel model;
    model.SetInsetText(text);
    model.Lines = {"Title", "$scale"};
    model.Align = 2;
    model.Font.AutoSize = true;
    // Automatic size overrules the typed 20: the preview uses 12 and the stored size is 0, which
    // stands for automatic.
    model.Font.Size = "20";
    EXPECT_EQ(model.PreviewSize(), 12);
    model.Apply();
    EXPECT_EQ(text->Text()->Count(), 2);
    EXPECT_EQ(text->Align(), TAlignment::taCenter);
    EXPECT_EQ(text->TextSize(), 0);

    TFloatingObject* refBox = Project->FloatingObjects()->New("TPageRef");
    auto* ref = dynamic_cast<TPageRef*>(refBox->Content());
    ASSERT_NE(ref, nullptr);
    TPageRefPropertiesModel refModel;
    refModel.SetPageRef(ref);
    refModel.Type = 3;
    refModel.BackColour = 0x0000FF;
    refModel.Apply();
    EXPECT_EQ(ref->PageRefType(), TPageRefType::prRight);
    EXPECT_EQ(ref->BkColor(), 0x0000FFu);
}

TEST_F(LayoutDialogModelsTest, InsetTableWithoutChoiceLeavesNoTable) {
    TFloatingObject* box = Project->FloatingObjects()->New("TInsetTable");
    auto* table = dynamic_cast<TInsetTable*>(box->Content());
    ASSERT_NE(table, nullptr);
    TInsetTablePropertiesModel model;
    model.SetInsetTable(table);
    // The second radio with nothing chosen in the detail list stores no table.
    model.Source = TInsetTablePropertiesModel::tsDetail;
    model.DetailIndex = -1;
    // An unreadable size leaves the table at 12, the size a new inset table has.
    model.Font.Size = "x";
    model.Apply();
    EXPECT_EQ(table->Table(), nullptr);
    EXPECT_DOUBLE_EQ(table->TextSize(), 12);
}

TEST_F(LayoutDialogModelsTest, InsetTableListsMastersWithTheirDetails) {
    TMapTable* orders = Project->MasterTables()->Add();
    orders->SetName("Orders");
    TMapTable* lines = orders->DetailTables()->Add();
    lines->SetName("Lines");
    TMapTable* customers = Project->MasterTables()->Add();
    customers->SetName("Customers");
    TFloatingObject* box = Project->FloatingObjects()->New("TInsetTable");
    auto* table = dynamic_cast<TInsetTable*>(box->Content());
    ASSERT_NE(table, nullptr);
    // Lines is a detail table, but it hangs below a master table, so it is found in the master
    // list: row 1, indented under Orders, with the first radio checked.
    table->SetTable(lines);
    TInsetTablePropertiesModel model;
    model.SetInsetTable(table);
    std::vector<std::string> captions;
    for (const TInsetTableItem& item : model.MasterItems) captions.push_back(item.Caption);
    const std::vector<std::string> expected = {"Orders", "  Lines", "Customers"};
    EXPECT_EQ(captions, expected);
    EXPECT_EQ(model.Source, TInsetTablePropertiesModel::tsMaster);
    EXPECT_EQ(model.MasterIndex, 1);
    // A feature class picked with "..." and then cancelled changes nothing.
    model.FeatureChosen(nullptr);
    EXPECT_EQ(model.Source, TInsetTablePropertiesModel::tsMaster);
    model.MasterChosen(2);
    model.Apply();
    EXPECT_EQ(table->Table(), customers);
}

// ---- print frames ----

TEST_F(LayoutDialogModelsTest, PrintFramePointsAndAlignment) {
    TPrintFrame* root = Project->PrintFrames()->Add();
    TPrintFrame* frame = root->ChildFrames()->Add();
    frame->SetAlignment(TAlign::alNone);
    frame->SetWidth(10);
    frame->SetHeight(20);
    // The unit is a global the model picks up when the frame is loaded. It is set back right away,
    // yet Apply still reads points, so the model keeps its own unit.
    SetPrintFrameUnit(2);
    TPrintFramePropertiesModel model;
    model.SetPrintFrame(frame);
    SetPrintFrameUnit(0);
    // 10 mm * 72 / 25.4 = 28.346 points, shown as 28.35. Reading that back gives 28.35 * 25.4 / 72
    // = 10.00125 mm, so an untouched dialog moves the width by the rounding.
    EXPECT_EQ(model.Width, "28.35");
    std::string error;
    ASSERT_TRUE(model.Apply(error)) << error;
    EXPECT_NEAR(frame->Width(), 10.00125, 1e-9);

    // None to Top puts the width aside; back to None restores it.
    model.Width = "31";
    model.AlignmentChanged(1);
    EXPECT_FALSE(model.WidthEnabled);
    EXPECT_EQ(model.Width, "0");
    // A second alignment on the way back must not put the "0" now in the field aside in place of
    // the 31.
    model.AlignmentChanged(5);
    model.AlignmentChanged(0);
    EXPECT_TRUE(model.WidthEnabled);
    EXPECT_EQ(model.Width, "31");

    // A missing height keeps the dialog open and the frame as it was.
    model.Name = "Renamed";
    // Half a point, about 0.18 mm, counts as no height at all. Once the height is valid, the same
    // check is reached for the empty width.
    model.Height = "0.5";
    EXPECT_FALSE(model.Apply(error));
    EXPECT_EQ(error, "Please specify a height for the print frame");
    EXPECT_NE(frame->GetName(), "Renamed");
    model.Height = "40";
    model.Width = "";
    EXPECT_FALSE(model.Apply(error));
    EXPECT_EQ(error, "Please specify a width for the print frame");
    EXPECT_EQ(frame->Alignment(), TAlign::alNone);
}

TEST_F(LayoutDialogModelsTest, NewFrameWithContentGetsInnerSpacingOnce) {
    TPrintFrame* root = Project->PrintFrames()->Add();
    TPrintFramesModel tree;
    tree.SetPageFrame(root);
    TPrintFrame* frame = tree.Add(TPrintFramesModel::apInside);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->IsNew());
    TPrintFramePropertiesModel model;
    model.SetPrintFrame(frame);
    model.ChooseContent(4);  // "Legend..."
    EXPECT_EQ(GContentDialogs, 1);
    EXPECT_EQ(model.ContentCaption(), frame->Content()->GetName() + "...");
    std::string error;
    ASSERT_TRUE(model.Apply(error)) << error;
    // The first Apply on a new frame with a content sets the inner spacing to 1 and ends its being
    // new. Without that second step, the zeros entered below would be replaced by 1 again.
    EXPECT_DOUBLE_EQ(frame->LeftMargin(), 1);
    EXPECT_DOUBLE_EQ(frame->BottomMargin(), 1);
    EXPECT_FALSE(frame->IsNew());
    model.SetPrintFrame(frame);
    model.Inner = {"0", "0", "0", "0"};
    ASSERT_TRUE(model.Apply(error)) << error;
    EXPECT_DOUBLE_EQ(frame->LeftMargin(), 0);

    // "Primary map" flags the frame; "Frames" takes the content away.
    model.ChooseContent(0);
    // ChooseContent acts on the frame at once: the content and the flag are gone below without
    // another Apply.
    EXPECT_EQ(model.ContentCaption(), "Primary map");
    model.ChooseContent(1);
    EXPECT_EQ(frame->Content(), nullptr);
    EXPECT_FALSE(frame->PrimaryMap());
    EXPECT_EQ(model.ContentCaption(), "Frames");
}

TEST_F(LayoutDialogModelsTest, FramesTreeAddDeleteAndDrag) {
    TScriptedUIServices ui;
    SetUIServices(&ui);
    TPrintFrame* root = Project->PrintFrames()->Add();
    root->SetName("Page");
    TPrintFramesModel tree;
    tree.SetPageFrame(root);
    // The page frame is the root of the tree, so it can have no siblings and cannot be deleted.
    EXPECT_FALSE(tree.CanAdd(TPrintFramesModel::apAfter));
    EXPECT_FALSE(tree.CanDelete());
    TPrintFrame* a = tree.Add(TPrintFramesModel::apInside);
    tree.FinishName(a, "A");
    // Add selects the frame it makes, so this one goes after A without a call to SetSelectedFrame.
    // C is then selected explicitly, and B goes in before it, giving A, B, C.
    TPrintFrame* c = tree.Add(TPrintFramesModel::apAfter);
    tree.FinishName(c, "C");
    tree.SetSelectedFrame(c);
    TPrintFrame* b = tree.Add(TPrintFramesModel::apBefore);
    tree.FinishName(b, "B");
    // A frame that holds a content cannot take child frames as well.
    b->SetContentType("TLegend");
    tree.SetSelectedFrame(b);
    EXPECT_FALSE(tree.CanAdd(TPrintFramesModel::apInside));

    std::vector<std::string> captions;
    for (const TPrintFrameNode& node : tree.Nodes()) captions.push_back(node.Caption);
    const std::vector<std::string> expected = {"Page (page frame)", "A (frames)", "B (Legend)", "C (frames)"};
    EXPECT_EQ(captions, expected);

    // Dropped inside A, C becomes A's child; dropped after A, back among A's siblings.
    EXPECT_FALSE(tree.DragAccept(c, b, true) && b->Content() == nullptr);
    EXPECT_TRUE(tree.DragAccept(c, a, true));
    tree.DragDrop(c, a, true);
    EXPECT_EQ(c->GetCollection(), a->ChildFrames());
    EXPECT_FALSE(tree.DragAccept(a, c, true));  // not into a frame inside it
    // False drops beside the target instead of inside it. C takes B's position, 1, so the siblings
    // now read A, C, B.
    tree.DragDrop(c, b, false);
    EXPECT_EQ(c->GetCollection(), root->ChildFrames());
    EXPECT_EQ(c->GetIndex(), 1);

    // Delete asks, and the node before the deleted one is selected.
    tree.SetSelectedFrame(a);
    EXPECT_EQ(tree.DeleteQuestion(), "Delete frame \"A\" ?");
    ui.AnswerMessage(mrNo);
    EXPECT_FALSE(tree.Delete());
    EXPECT_EQ(root->ChildFrames()->Count(), 3);
    // One queued answer for each of the three deletions that follow.
    ui.AnswerMessage(mrYes);
    ui.AnswerMessage(mrYes);
    ui.AnswerMessage(mrYes);
    EXPECT_TRUE(tree.Delete());
    EXPECT_EQ(tree.SelectedFrame(), root);
    tree.SetSelectedFrame(b);  // the frames read C, B now
    EXPECT_TRUE(tree.Delete());
    EXPECT_EQ(tree.SelectedFrame(), c);
    EXPECT_TRUE(tree.Delete());
    EXPECT_EQ(tree.SelectedFrame(), root);
    EXPECT_EQ(root->ChildFrames()->Count(), 0);
}

TEST_F(LayoutDialogModelsTest, FramesetPickerNoneKeepsTheFrameset) {
    TPrintFrame* first = Project->PrintFrames()->Add();
    first->SetName("A4 portrait");
    ViewA->SetPrintFrame(first);
    TSelectFramesetModel picker;
    picker.SetView(ViewA);
    picker.Fill({});
    ASSERT_EQ(picker.Nodes.size(), 2u);
    EXPECT_EQ(picker.Nodes[0].Caption, "None");
    // Row 0 is always "None", so the view's own frameset is found at row 1.
    EXPECT_EQ(picker.Selected, 1);
    EXPECT_EQ(picker.Frame(), first);

    // New adds the frameset to the project straight away and selects it, so Frame() answers the
    // new one without Selected being set.
    const int node = picker.New();
    picker.FinishName(node, "A3");
    EXPECT_EQ(Project->PrintFrames()->Count(), 2);
    EXPECT_EQ(picker.Frame()->GetName(), "A3");

    // The view's handler sets what the picker answers; "None" leaves the frameset in the project.
    SetPrintFrameDialogHandlers(
        [&picker](const std::string&, TMapView*, TPrintFrame*& Chosen) {
            // Row 0 has no frame behind it, so Chosen becomes null. Returning true makes the view
            // take that as its answer, where a null alone could be mistaken for a cancelled
            // dialog.
            picker.Selected = 0;
            EXPECT_TRUE(picker.SelectEnabled());
            Chosen = picker.Frame();
            return true;
        },
        nullptr);
    EXPECT_TRUE(ViewA->SelectFrameDlg());
    EXPECT_EQ(ViewA->PrintFrame(), nullptr);
    EXPECT_EQ(Project->PrintFrames()->Count(), 2);
    // The handlers are global and the lambda holds a reference to the local picker, so they must
    // be cleared before the test ends.
    SetPrintFrameDialogHandlers(nullptr, nullptr);
}

}  // namespace
}  // namespace tarvik
