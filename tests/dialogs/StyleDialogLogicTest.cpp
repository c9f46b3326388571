// The element, style, group and range dialogs without their windows.
#include "dialogs/ElementDialogs.h"
#include "dialogs/ColourModel.h"
#include "dialogs/StyleDialogs.h"

#include "crs/Units.h"
#include "geometry/LinesCoordList.h"
#include "platform/os/Registry.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"
#include "symbology/Hatch.h"
#include "symbology/HatchLibrary.h"
#include "symbology/ShapeLibrary.h"
#include "symbology/RangeControlPoints.h"
#include "symbology/Style.h"
#include "symbology/VectorShape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvik {
namespace {

using V = EStyleVisibility;
using K = TStyleElementType;

// A project released at the end, with the settings kept in memory and the metric preference
// given back.
struct TFixture {
    TProject* P = new TProject;
    TMemorySettingsStore Settings;
    // Member initialisers run before the constructor body, so this and Metric hold the state from
    // before the store is swapped. Moving the swap into an initialiser above them would make the
    // destructor restore the wrong store.
    TSettingsStore& Before = SettingsStore();
    bool Metric = MetricPreference();
    TFixture() { SetSettingsStore(&Settings); }
    ~TFixture() {
        TProject::Release(P);
        // Has to happen in the destructor body: Settings is destroyed right after it, and the
        // global store must not go on pointing to it.
        SetSettingsStore(&Before);
        SetMetricPreference(Metric);
    }
    // The style is made in the project's own list, so tests use the plain pointer and never delete
    // it.
    TNewStyle* Style(const std::string& Name) { return P->NewStyles()->New(Name); }
};

// Lists the captions in display order, so a comparison checks the numbering and the position of
// the items at once.
std::vector<std::string> Captions(const TStyleDialogLogic& Logic) {
    std::vector<std::string> Result;
    for (const auto& Item : Logic.Items()) Result.push_back(Item.Caption);
    return Result;
}

// The pen starts at 2 by 1. With the ratio kept, typing 4 gives a height of 4 * 1 / 2 = 2; without
// it the height stays 1 whatever is typed.
TEST(ElementDialogs, PenWidthAndHeightKeepTheirRatioOnlyWhenAsked) {
    struct TCase {
        bool Ratio;
        const char* Typed;
        double Width, Height;
    };
    const TCase Cases[] = {
        {true, "4", 4, 2},    // the height follows
        {true, "0", 2, 1},    // 0 leaves both alone
        {false, "0", 0, 1},   // unticked: the width alone
        {false, "3.5", 3.5, 1},
    };
    for (const TCase& C : Cases) {
        // A new project for each case, so the width written by one Ok does not become the starting
        // ratio of the next.
        TFixture F;
        TPen* Pen = F.Style("S")->Pen();
        Pen->SetPenType(TPenType::ptShape);
        Pen->SetWidth(2);
        Pen->SetHeight(1);
        TPenDialogLogic Logic;
        Logic.Load(Pen);
        Logic.MaintainRatio = C.Ratio;
        Logic.SetText("Width", C.Typed);
        EXPECT_DOUBLE_EQ(Pen->Width(), 2) << "the element waits for OK";
        Logic.Ok();
        EXPECT_DOUBLE_EQ(Pen->Width(), C.Width) << C.Typed;
        EXPECT_DOUBLE_EQ(Pen->Height(), C.Height) << C.Typed;
        // The height box must follow as well as the value written. The width test leaves out the
        // row where 0 was typed, since nothing follows there.
        if (C.Ratio && C.Width == 4) {
            EXPECT_EQ(Logic.Text("Height"), "2");
        }
    }
}

TEST(ElementDialogs, UnitItemsNameUnitsAndSetThePreferenceForMillimetresAndInches) {
    struct TCase {
        int Item;
        const char* Unit;
        int Metric;  // -1: left alone
    };
    const TCase Cases[] = {{0, "mm", 1}, {1, "in", 0}, {2, "px", -1}, {3, "projection", -1}};
    // Running from both starting values is what makes "left alone" testable: with one start, a
    // unit that wrongly set the preference to that same value would go unnoticed.
    for (const bool Before : {true, false})
        for (const TCase& C : Cases) {
            TFixture F;
            // Set before the pen is made and loaded, because the unit selected below (item 0 for
            // metric, 1 for inches) depends on it.
            SetMetricPreference(Before);
            TPen* Pen = F.Style("S")->Pen();
            TPenDialogLogic Logic;
            Logic.Load(Pen);
            const TUnitList& List = Logic.Units("Width");
            EXPECT_EQ(List.Items, (std::vector<std::string>{"mm (paper)", "in (paper)", "px (paper)", "m (real)"}));
            EXPECT_EQ(List.Index, Before ? 0 : 1) << "the element's default unit is selected";
            Logic.PickUnit("Width", C.Item);
            Logic.Ok();
            EXPECT_EQ(Pen->WidthUnitsName(), C.Unit);
            // A negative Metric expects the starting value back; otherwise 1 expects metric and 0
            // expects inches.
            EXPECT_EQ(UseMetricUnits(), C.Metric < 0 ? Before : C.Metric == 1) << C.Unit;
            if (C.Metric >= 0) {
                // Reads the value back through the registry class, to show that the choice was
                // stored and not just held in memory by the preference itself.
                TRegistry Registry;
                ASSERT_TRUE(Registry.OpenKeyReadOnly("\\Software\\Tarvik GIS"));
                EXPECT_EQ(Registry.ReadBool("UseMetricUnits"), C.Metric == 1) << "kept in the settings";
            }
        }
}

TEST(ElementDialogs, VisibilityBoxesFollowTheElementRules) {
    TFixture F;
    TPen* Pen = F.Style("S")->Pen();
    // Draft and the minimum scale flag are left out here, so their presence after Ok comes from
    // the dialog.
    Pen->SetVisibility({V::svBrowse, V::svNormal, V::svMaxDens});
    Pen->SetMaxScale(5000);
    TPenDialogLogic Logic;
    Logic.Load(Pen);
    // True addresses the maximum scale and false the minimum one, here and in TypeScaleText.
    EXPECT_EQ(Logic.ScaleText(true), "5000");
    EXPECT_EQ(Logic.ScaleText(false), "") << "a scale of 0 shows nothing";
    Logic.TypeScaleText(false, "   ");
    EXPECT_FALSE(Logic.Box(V::svMinScale)) << "blanks do not tick the box";
    Logic.TypeScaleText(false, "250000");
    // Typing a real value ticks the box by itself; no SetBox call is needed.
    EXPECT_TRUE(Logic.Box(V::svMinScale));
    // Neither mode ticked while Browsing stays: both come back.
    Logic.SetBox(V::svNormal, false);
    Logic.SetBox(V::svDraft, false);
    Logic.Ok();
    // Browsing and the density flag come through from the start, the minimum scale flag from the
    // typing. Normal and Draft are both there because the element may not be browsable with
    // neither mode set.
    EXPECT_EQ(Pen->Visibility(),
              (TStyleVisibility{V::svBrowse, V::svNormal, V::svDraft, V::svMinScale, V::svMaxDens}));
    EXPECT_DOUBLE_EQ(Pen->MinScale(), 250000);

    // A symbol has no box for Normal: a cleared flag stays cleared.
    TSymbol* Symbol = F.Style("T")->Symbol();
    Symbol->SetVisibility({V::svDraft});
    TSymbolDialogLogic SymbolLogic;
    SymbolLogic.Load(Symbol);
    // Ok without a single edit must hand back the visibility as loaded, including a missing flag
    // the user has no way to see or change.
    SymbolLogic.Ok();
    EXPECT_EQ(Symbol->Visibility(), TStyleVisibility{V::svDraft});
}

TEST(ElementDialogs, OkWithATextThatIsNoNumberNamesTheFieldAndWritesNothing) {
    TFixture F;
    TPen* Pen = F.Style("S")->Pen();
    Pen->SetOutlineColor(clBlack);
    // Remembered rather than written as a number, because the width of a new pen is not fixed by
    // this test.
    const double Width = Pen->Width();
    struct TCase {
        const char* Field;
        const char* Text;
    };
    // The strings in the first column are row captions: they address the row and must also turn up
    // in the message, so renaming a row means changing them here.
    const TCase Cases[] = {{"Outline width", "abc"}, {"Width", ""}, {"Only when zoomed in closer than or at", "1:5"}};
    for (const TCase& C : Cases) {
        TPenDialogLogic Logic;
        Logic.Load(Pen);
        // Valid edits go in before the bad one. If Ok wrote each field as it read it, the red
        // outline or the width of 9 could reach the pen before the exception.
        Logic.SetColour("Outline colour", clRed);
        Logic.SetText("Width", "9");
        // The scale boxes are filled through TypeScaleText and not through SetText, so the row
        // with the scale caption takes its own path.
        if (std::string(C.Field).starts_with("Only"))
            Logic.TypeScaleText(true, C.Text);
        else
            Logic.SetText(C.Field, C.Text);
        try {
            Logic.Ok();
            ADD_FAILURE() << C.Field;
        } catch (const EConvertError& E) {
            EXPECT_NE(std::string(E.what()).find(C.Field), std::string::npos) << E.what();
        }
        // Checked on the pen itself: the valid colour must be held back together with the field
        // that failed.
        EXPECT_EQ(Pen->OutlineColor(), clBlack) << C.Field;
        EXPECT_DOUBLE_EQ(Pen->Width(), Width) << C.Field;
    }
}

TEST(ElementDialogs, PatternRowsShowSpaceColoursOnlyWithFillSpaces) {
    TFixture F;
    TPen* Pen = F.Style("S")->Pen();
    Pen->SetPenType(TPenType::ptPattern);
    TPenDialogLogic Logic;
    Logic.Load(Pen);
    const std::vector<std::string> Plain{"Pattern",        "Width",         "Fill colour",
                                         "Outline colour", "Outline width", "Fill spaces"};
    EXPECT_EQ(Logic.Rows(), Plain);
    // The two space rows are added at the end and the others keep their places, so the expected
    // list is the plain one with two more entries.
    Logic.SetFillSpaces(true);
    std::vector<std::string> Spaced = Plain;
    Spaced.push_back("Space outline color");
    Spaced.push_back("Space fill color");
    EXPECT_EQ(Logic.Rows(), Spaced);
    Logic.SetPattern("3,-1");
    Logic.Ok();
    EXPECT_TRUE(Pen->FillSpaces());
    // The pattern is kept in a normal form with a blank after the comma, so the text read back
    // differs from the one typed.
    EXPECT_EQ(Pen->PatternString(), "3, -1");
}

TEST(ElementDialogs, RangesReachTheStyleOnlyThroughOk) {
    TFixture F;
    TNewStyle* Style = F.Style("Range");
    TPen* Pen = Style->Pen();
    {
        TPenDialogLogic Logic;
        Logic.Load(Pen);
        TRangeControlPointsLogic Ranges;
        // The ranges edit the dialog's sample, not the pen. Handing over Pen itself would change
        // it at once and leave Cancel with nothing to undo.
        Ranges.SetStyleElement(Logic.Sample());
        Ranges.CommitIntervals("5");
    }  // Cancel
    EXPECT_EQ(Pen->RangeControlPoints()->Count(), 0);
    EXPECT_EQ(Style->ChildStyles()->Count(), 0);

    TPenDialogLogic Logic;
    Logic.Load(Pen);
    TRangeControlPointsLogic Ranges;
    Ranges.SetStyleElement(Logic.Sample());
    // With no points there is nothing to colour, and the call must not create any: the count of 4
    // below comes from the intervals alone.
    Ranges.ApplyScheme(SoftTones);  // no points: nothing
    Ranges.CommitIntervals("4");
    Logic.Ok();
    EXPECT_EQ(Pen->RangeControlPoints()->Count(), 4);
    // One child style for each of the four points. The cancelled dialog above left none, so the
    // children are built by Ok and not while the intervals are edited.
    EXPECT_EQ(Style->ChildStyles()->Count(), 4) << "the range children are rebuilt";
}

TEST(ElementDialogs, FillOpacityHatchAndShape) {
    TFixture F;
    TFill* Fill = F.Style("S")->Fill();
    Fill->SetFillType(TFillType::ftTransparent);
    Fill->SetAlpha(0.12);
    TFillDialogLogic Logic;
    Logic.Load(Fill);
    // The box shows percent while the fill keeps a fraction, so 0.12 reads as 12.
    EXPECT_EQ(Logic.Text("Opacity"), "12");
    EXPECT_EQ(Logic.Rows(), (std::vector<std::string>{"Fill colour", "Opacity"}));
    struct TCase {
        const char* Typed;
        double Alpha;
    };
    // The same dialog logic goes through Ok three times, so Ok must leave it usable. The middle
    // row shows that parts of a percent are kept: 50.5 becomes 0.505.
    for (const TCase& C : {TCase{"30", 0.3}, TCase{"50.5", 0.505}, TCase{"100", 1.0}}) {
        Logic.SetText("Opacity", C.Typed);
        Logic.Ok();
        EXPECT_DOUBLE_EQ(Fill->Alpha(), C.Alpha) << C.Typed;
    }

    // A hatch brings its own unit size in millimetres, whatever unit was chosen.
    SetMetricPreference(false);
    THatch* Hatch = F.P->Hatches()->Add();
    Hatch->SetDefUnitSize(7.5);
    // Inches and a size of 2 are entered first so that ChooseHatch has something to override;
    // after it, 7.5 mm must win over both.
    Logic.PickUnit("Unit size", 1);
    Logic.SetText("Unit size", "2");
    Logic.ChooseHatch(Hatch);
    EXPECT_EQ(Logic.Units("Unit size").Index, 0);
    Logic.Ok();
    EXPECT_EQ(Fill->Hatch(), Hatch);
    EXPECT_DOUBLE_EQ(Fill->HatchUnitSize(), 7.5);
    EXPECT_EQ(Fill->HatchUnitsName(), "mm");
    // Taking over millimetres from a hatch counts like picking them in the unit list: Ok sets the
    // preference too.
    EXPECT_TRUE(UseMetricUnits());

    // A shape resets the size to its extent in millimetres.
    TShape* Shape = F.P->Shapes()->Add();
    Shape->Points()->BeginPart();
    // The two points give the extent: x from -2 to 4 is a width of 6, y from 1 to 5 a height of 4.
    Shape->Points()->PutXY(-2, 1, 0);
    Shape->Points()->PutXY(4, 5, 0);
    // Pixels are picked first, to show that choosing a shape changes the unit back as well as the
    // size.
    Logic.PickUnit("Width", 2);
    Logic.ChooseShape(Shape);
    Logic.Ok();
    EXPECT_DOUBLE_EQ(Fill->ShapeWidth(), 6);
    EXPECT_DOUBLE_EQ(Fill->ShapeHeight(), 4);
    EXPECT_EQ(Fill->ShapeUnitsName(), "mm");
}

TEST(ElementDialogs, FontKeepsItsTypefaceAndWritesSpacingsOnOk) {
    TFixture F;
    TFont* Font = F.Style("S")->Font();
    // A typeface that is presumably not installed must come through Ok by name and not be swapped
    // for one that is.
    Font->SetTypeface("No Such Typeface Here");
    Font->SetVSpacing(1);
    // A known start, without which the last check could not tell that points left the preference
    // alone.
    SetMetricPreference(true);
    {
        TFontDialogLogic Logic;
        Logic.Load(Font);
        // Text that is no number is accepted while typing; it is checked on Ok, which this block
        // never calls.
        Logic.SetText("Vertical spacing", "2,5x");
    }  // Cancel
    EXPECT_DOUBLE_EQ(Font->VSpacing(), 1);
    TFontDialogLogic Logic;
    Logic.Load(Font);
    // For a font the third unit is points, where a pen offers pixels at the same index, so an item
    // number means something only within its own list.
    EXPECT_EQ(Logic.Units("Height").Items[2], "pt (paper)");
    Logic.PickUnit("Height", 2);
    // Taken after the unit is picked, so that a change made by the unit is not mistaken for one
    // made by the spacing typed next.
    const double Shown = Logic.SampleFont()->VSpacing();
    Logic.SetText("Vertical spacing", "2.5");
    EXPECT_DOUBLE_EQ(Logic.SampleFont()->VSpacing(), Shown) << "the sample does not show the spacing";
    Logic.Ok();
    EXPECT_EQ(Font->Typeface(), "No Such Typeface Here");
    EXPECT_DOUBLE_EQ(Font->VSpacing(), 2.5);
    EXPECT_EQ(Font->UnitsName(), "pt");
    EXPECT_TRUE(UseMetricUnits()) << "points leave the preference alone";
}

TEST(StyleDialog, CaptionsCountInheritedElementsWithOwnOnes) {
    TFixture F;
    TNewStyle* Parent = F.Style("Parent");
    TFill* Inherited = Parent->Fill();
    // Adds the flag that passes the fill on to child styles and keeps the others. The parent's pen
    // gets no such flag and so stays out of the child's list.
    Inherited->SetVisibility(Inherited->Visibility() + TStyleVisibility{V::svChildren});
    Parent->Pen();  // not for children: not shown
    TNewStyle* Child = Parent->ChildStyles()->Add();
    Child->StyleElements()->Add(K::etPen);
    Child->StyleElements()->Add(K::etFill);
    TStyleDialogLogic Logic;
    Logic.SetStyle(Child);
    // Inherited items come first, and numbers run per kind through inherited and own elements
    // alike. The inherited fill takes 1, so the child's own fill is "Fill 2", while the pen, whose
    // parent counterpart is not shown, is "Pen 1".
    EXPECT_EQ(Captions(Logic), (std::vector<std::string>{"Inherited Fill 1", "Pen 1", "Fill 2"}));

    // Removing the inherited item removes the parent's fill.
    Logic.Remove(0);
    EXPECT_FALSE(Parent->HasFill());
    EXPECT_EQ(Captions(Logic), (std::vector<std::string>{"Pen 1", "Fill 1"}));
}

TEST(StyleDialog, AddDuplicateDragAndCancelledRename) {
    TFixture F;
    SetStyleElementDialogHandler(nullptr);  // every element dialog is cancelled
    TNewStyle* Style = F.Style("Roads");
    TStyleDialogLogic Logic;
    Logic.SetStyle(Style);
    TStyleElement* Pen = Logic.Add(K::etPen);
    ASSERT_NE(Pen, nullptr);
    EXPECT_EQ(Captions(Logic), std::vector<std::string>{"Pen 1"}) << "a cancelled new element stays";
    Logic.Add(K::etFill);
    // The copy goes to the end of the list, not next to its source, and takes the next free pen
    // number.
    Logic.Duplicate(0);
    EXPECT_EQ(Captions(Logic), (std::vector<std::string>{"Pen 1", "Fill 1", "Pen 2"}));
    // The list has three items, so index 7 lies past its end.
    EXPECT_FALSE(Logic.CanDrop(1, 7)) << "empty space refuses the drop";
    // Moves item 1 to position 0. Captions are numbered anew from the order, and the pens keep 1
    // and 2 because their order did not change.
    Logic.Drop(1, 0);
    EXPECT_EQ(Captions(Logic), (std::vector<std::string>{"Fill 1", "Pen 1", "Pen 2"}));
    // The style's own element order has changed although Ok has not been called: adding, copying
    // and dragging act on the style directly, and only the name waits.
    EXPECT_EQ(Style->Elements()[0]->DesignCaption(), "Fill");

    Logic.Name = "  Main roads ";
    // Cancel: the name is not written, the elements stay.
    EXPECT_EQ(Style->GetName(), "Roads");
    EXPECT_EQ(Style->Elements().size(), 3u);
    Logic.Ok();
    // Ok trims the outer blanks before writing the name.
    EXPECT_EQ(Style->GetName(), "Main roads");
}

TEST(GroupStyles, SchemesRecolourEveryChildInsideTheBand) {
    TFixture F;
    TNewStyle* Group = F.P->NewStyles()->NewGroup("Land use");
    TGroupStylesLogic Logic;
    Logic.SetStyle(Group);
    // Row 0 is the group itself and its children follow, so a group without children still has one
    // row and six children give seven.
    EXPECT_EQ(Logic.RowCount(), 1);
    Logic.ApplyScheme(SoftTones);  // nothing to colour
    EXPECT_EQ(Group->ChildStyles()->Count(), 0);
    for (int i = 0; i < 6; ++i) Group->ChildStyles()->Add()->Fill();
    EXPECT_EQ(Logic.RowCount(), 7);
    EXPECT_EQ(Logic.StyleAt(0), Group);
    for (const TColourScheme& Scheme : {SoftTones, DarkTones, HighContrast}) {
        Logic.ApplyScheme(Scheme);
        // Starts at 1 to pass over the group's own row, since the scheme colours the children.
        for (int k = 1; k < Logic.RowCount(); ++k) {
            const TColor C = Logic.StyleAt(k)->RangeColor();
            // Averages the three colour bytes with whole-number division, which drops the
            // fraction. The lower check therefore allows one below the band, while the upper one
            // needs no such room.
            const int Mean = (int(C & 0xFF) + int((C >> 8) & 0xFF) + int((C >> 16) & 0xFF)) / 3;
            EXPECT_GE(Mean, Scheme.Lower - 1) << Scheme.Name;
            EXPECT_LE(Mean, Scheme.Upper) << Scheme.Name;
        }
    }
}

TEST(RangeControl, IntervalsKeepColourControlsAndChangeOnlyWhenCommitted) {
    TFixture F;
    TFill* Fill = F.Style("S")->Fill();
    TRangeControlPoints& Points = *Fill->RangeControlPoints();
    Points.SetCount(3);
    // The two end points fix a colour and the middle one is left free, giving a blue to red run to
    // interpolate over.
    for (int i : {0, 2}) {
        Points.GetItem(i)->SetColorControl(true);
        Points.GetItem(i)->SetRangeColor(i == 0 ? RGB(0, 0, 200) : RGB(200, 0, 0));
    }
    TRangeControlPointsLogic Logic;
    Logic.SetStyleElement(Fill);
    EXPECT_EQ(Logic.IntervalText, "3");
    // Going from 3 to 10 points keeps the end controls at the ends: the one at index 2 moves to
    // index 9.
    Logic.CommitIntervals("10");
    ASSERT_EQ(Points.Count(), 10);
    EXPECT_TRUE(Points.GetItem(0)->ColorControl());
    EXPECT_TRUE(Points.GetItem(9)->ColorControl());
    EXPECT_EQ(Points.GetItem(9)->RangeColor(), RGB(200, 0, 0));
    // Point 3 of 0 to 9 lies a third of the way: red is 200 / 3, rounded to 67, and blue is 200 *
    // 2 / 3, rounded to 133.
    EXPECT_EQ(Points.GetItem(3)->RangeColor(), RGB(67, 0, 133)) << "interpolated by position";
    EXPECT_TRUE(Points.Modified());

    // Reducing drops the points that fix nothing first; "2" typed on the way to "20" is not
    // committed, so nothing is lost.
    Points.GetItem(4)->SetSizeControl(true);
    // Three points now fix something: 0, 4 and 9. Reducing to 4 keeps them in order with one free
    // point, so the size control lands at index 1 and the second colour at index 3.
    Logic.CommitIntervals("4");
    EXPECT_EQ(Points.Count(), 4);
    EXPECT_TRUE(Points.GetItem(0)->ColorControl());
    EXPECT_TRUE(Points.GetItem(1)->SizeControl());
    EXPECT_TRUE(Points.GetItem(3)->ColorControl());
    // Setting the text alone must not touch the points. Had 2 been committed, at least one of the
    // three fixing points would have been lost before 20 was reached.
    Logic.IntervalText = "2";
    Logic.CommitIntervals("20");
    EXPECT_EQ(Points.Count(), 20);
    int Fixing = 0;
    // Counts the points that fix a colour or a size; the two colours and one size must all have
    // come through the growth to 20.
    for (int i = 0; i < 20; ++i) Fixing += Logic.Fixes(i);
    EXPECT_EQ(Fixing, 3);
    Logic.CommitIntervals("many");
    EXPECT_EQ(Logic.IntervalText, "20") << "not a whole number: unchanged";
}

TEST(RangeControl, SchemesMakeColourControlsAndFlagThePoints) {
    TFixture F;
    TFill* Fill = F.Style("S")->Fill();
    Fill->RangeControlPoints()->SetCount(8);
    TRangeControlPointsLogic Logic;
    Logic.SetStyleElement(Fill);
    EXPECT_TRUE(Logic.RandomEnabled());
    Logic.ApplyScheme(SoftTones);
    EXPECT_TRUE(Fill->RangeControlPoints()->Modified());
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(Logic.Point(i)->ColorControl());
        const TColor C = Logic.Point(i)->RangeColor();
        // The band holds the whole-number channel mean, as the colour generator counts it.
        const int Mean = int((C & 0xFF) + ((C >> 8) & 0xFF) + ((C >> 16) & 0xFF)) / 3;
        EXPECT_GE(Mean, 192);
        EXPECT_LE(Mean, 240);
    }
    TSymbol* Picture = F.Style("T")->Symbol();
    Picture->SetSymbolType(TSymbolType::stImage);
    // The same logic is moved to another element, so the random button must be worked out again
    // for it; an image symbol has no use for it here, unlike the fill.
    Logic.SetStyleElement(Picture);
    EXPECT_FALSE(Logic.RandomEnabled());
}

TEST(RangeControl, PointDialogKeepsNoColourAndRefusesABadSize) {
    TFixture F;
    TPen* Pen = F.Style("S")->Pen();
    Pen->RangeControlPoints()->SetCount(2);
    TRangeControlPoint* Point = Pen->RangeControlPoints()->GetItem(1);
    TRangeControlPointLogic Logic;
    Logic.SetControlPoint(Point);
    EXPECT_TRUE(Logic.SizeEnabled);
    // The size of a point is shown in the unit of the pen's width, the property it controls.
    EXPECT_EQ(Logic.UnitText, Pen->WidthUnits()->Abbrev);
    // Picking no colour is itself a choice and ticks the box; it is not the same as leaving the
    // colour uncontrolled.
    Logic.PickedColour(NoColour);
    EXPECT_TRUE(Logic.ColourTicked);
    // Typing ticks the size box at once, even for text that is no number; the text is not checked
    // until Ok.
    Logic.TypeSize("wide");
    EXPECT_TRUE(Logic.SizeTicked);
    // The size has to be read before anything is written, otherwise the valid colour choice would
    // already be on the point when the exception comes.
    EXPECT_THROW(Logic.Ok(), EConvertError);
    EXPECT_FALSE(Point->ColorControl()) << "nothing written";
    // The dialog stays usable after the refusal and still holds the colour choice, so correcting
    // the size is enough.
    Logic.TypeSize("1.5");
    Logic.Ok();
    EXPECT_TRUE(Point->ColorControl());
    EXPECT_EQ(Point->RangeColor(), NoColour);
    EXPECT_TRUE(Point->SizeControl());
    EXPECT_DOUBLE_EQ(Point->RangeSize(), 1.5);

    // A fill has no size.
    TFill* Fill = F.Style("T")->Fill();
    Fill->RangeControlPoints()->SetCount(1);
    TRangeControlPointLogic FillLogic;
    FillLogic.SetControlPoint(Fill->RangeControlPoints()->GetItem(0));
    EXPECT_FALSE(FillLogic.SizeEnabled);
    FillLogic.TypeSize("x");
    // The same kind of bad text that stopped the pen's dialog does not throw here: with the size
    // disabled it is neither read nor written.
    FillLogic.Ok();
    EXPECT_FALSE(Fill->RangeControlPoints()->GetItem(0)->SizeControl());
}

}  // namespace
}  // namespace tarvik
