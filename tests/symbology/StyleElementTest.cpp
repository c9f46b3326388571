/*
 * Tests style elements, the pens, fills, symbols and fonts of a style, through streaming,
 * visibility, copying, dragging, menus, dialogs and units. The style's list holds wrappers: a
 * wrapper knows the kind and carries the element of that kind, and changing the kind replaces the
 * element. Most tests add elements to the fixture's style, change them through setters and read
 * back the effective values. Questions and dialogs go to scripted services and a replaceable
 * handler, so answers must be queued, and the handler set, before the call that needs them.
 */
#include "crs/Units.h"
#include "drawing/DrawTarget.h"
#include "layout/Page.h"
#include "platform/os/Graphics.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/ComponentStream.h"
#include "project/Project.h"
#include "symbology/Fill.h"
#include "symbology/Font.h"
#include "symbology/Pen.h"
#include "symbology/Style.h"
#include "symbology/StyleElement.h"
#include "symbology/Symbol.h"
#include "support/TestPrinter.h"

#ifdef TARVIK_TEST_WITH_GUI
#include "platform/gui/QtCanvas.h"
#endif

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvik {
namespace {

using E = EStyleVisibility;
using K = TStyleElementType;

// Writes the style as the project file does and reads it into a new style of the same project,
// skipping what cannot be read as the project reader does.
TNewStyle* RoundTrip(TProject& Project, TNewStyle& Style, std::string* Text = nullptr) {
    // The style goes through the binary form; Text, when given, receives the same bytes as
    // readable text. The returned style is a separate object that the caller must free.
    TBytesStream out;
    WriteComponent(out, Style);
    if (Text) *Text = ObjectBinaryToText(out.ToBytes());
    TNewStyle* back = Construct<TNewStyle>(&Project);
    // A second stream over the written bytes starts at their beginning, while out stands at its
    // end.
    TBytesStream in(out.ToBytes());
    ReadComponent(in, *back, [](const std::string&) { return true; });
    return back;
}

class StyleElementTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetUIServices(&FUI);
        FStyle = Construct<TNewStyle>(&FProject);
        FStyle->SetName("Roads");
    }
    // The dialog handler is cleared because a test's handler may refer to that test's local
    // variables, which are gone by now.
    void TearDown() override {
        FStyle->Free();
        SetUIServices(nullptr);
        SetStyleElementDialogHandler(nullptr);
    }
    TStyleElements& Elements() { return *FStyle->StyleElements(); }
    TScriptedUIServices FUI;
    TProject FProject;
    TNewStyle* FStyle = nullptr;
};

TEST_F(StyleElementTest, ElementListStreamsKindFirstAndBack) {
    auto* pen = static_cast<TPen*>(Elements().Add(K::etPen));
    pen->SetVisibility({E::svBrowse, E::svMaxScale});
    pen->SetMaxScale(25000);
    pen->SetPriority(3);
    auto* fill = static_cast<TFill*>(Elements().Add(K::etFill));
    // Only the end points are colour controls, so the middle colour has to be worked out again
    // after reading.
    fill->RangeControlPoints()->SetCount(3);
    fill->RangeControlPoints()->GetItem(0)->SetColorControl(true);
    fill->RangeControlPoints()->GetItem(0)->SetRangeColor(RGB(255, 0, 0));
    fill->RangeControlPoints()->GetItem(2)->SetColorControl(true);
    fill->RangeControlPoints()->GetItem(2)->SetRangeColor(RGB(0, 0, 255));
    Elements().Add(K::etSymbol)->SetMinScale(500);
    Elements().Add(K::etFont)->SetPriority(-2);

    std::string text;
    TNewStyle* back = RoundTrip(FProject, *FStyle, &text);
    // The kind precedes the element's own values; a zero scale is not written.
    const size_t kind = text.find("ElementType = etPen");
    const size_t value = text.find("StyleElement.Visibility");
    ASSERT_NE(kind, std::string::npos) << text;
    ASSERT_NE(value, std::string::npos) << text;
    // Reading the kind creates the element, and the StyleElement values then go into it. With the
    // order reversed, setting the kind would put a new element with defaults in place of the one
    // just filled.
    EXPECT_LT(kind, value);
    EXPECT_EQ(text.find("StyleElement.MinScale = 0"), std::string::npos);

    TStyleElements& got = *back->StyleElements();
    ASSERT_EQ(got.Count(), 4);
    const K kinds[] = {K::etPen, K::etFill, K::etSymbol, K::etFont};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(got.GetWrapper(i)->ElementType(), kinds[i]) << i;
        // The elements must point to the style that was read, not to the one written, although
        // both belong to the same project. Their ids are kept all the same.
        EXPECT_EQ(got.GetItem(i)->Style(), back) << i;
        EXPECT_EQ(got.GetItem(i)->GetId(), Elements().GetItem(i)->GetId()) << i;
    }
    // Only svBrowse and svMaxScale were set; svNormal and svDraft are added because neither of
    // them was named.
    EXPECT_EQ(got.GetItem(0)->Visibility(), (TStyleVisibility{E::svBrowse, E::svMaxScale, E::svNormal, E::svDraft}));
    EXPECT_DOUBLE_EQ(got.GetItem(0)->MaxScale(), 25000);
    EXPECT_EQ(got.GetItem(0)->Priority(), 3);
    EXPECT_DOUBLE_EQ(got.GetItem(2)->MinScale(), 500);
    EXPECT_EQ(got.GetItem(3)->Priority(), -2);
    TRangeControlPoints& points = *got.GetItem(1)->RangeControlPoints();
    ASSERT_EQ(points.Count(), 3);
    // The middle of red and blue is 127.5 in both channels, rounded to 128.
    EXPECT_EQ(points.GetItem(1)->RangeColor(), RGB(128, 0, 128));
    EXPECT_TRUE(points.GetItem(2)->ColorControl());
    back->Free();
}

TEST_F(StyleElementTest, ItemsOfUnknownKindsAreSkipped) {
    // A pen, an image item, an item of a kind this program does not know, a font.
    const std::string text =
        "object TNewStyle\r\n"
        "  Id = 7\r\n"
        "  Name = 'Mixed'\r\n"
        "  StyleElements = <\r\n"
        "    item\r\n      Id = 8\r\n      ElementType = etPen\r\n      StyleElement.Priority = 4\r\n    end\r\n"
        "    item\r\n      Id = 9\r\n      ElementType = etImage\r\n      StyleElement.Priority = 5\r\n    end\r\n"
        "    item\r\n      Id = 10\r\n      ElementType = etHologram\r\n      StyleElement.Priority = 6\r\n    end\r\n"
        "    item\r\n      Id = 11\r\n      ElementType = etFont\r\n      StyleElement.Priority = 7\r\n    end>\r\n"
        "  Group = False\r\n"
        "end\r\n";
    TBytesStream in(ObjectTextToBinary(text));
    TNewStyle* style = Construct<TNewStyle>(&FProject);
    // The callback answers true for each error, so reading goes on after a kind that cannot be
    // made.
    ReadComponent(in, *style, [](const std::string&) { return true; });
    TStyleElements& got = *style->StyleElements();
    // Ids 9 and 10 are gone. The priorities 4 and 7 show that no value of a skipped item ended up
    // in a neighbour.
    ASSERT_EQ(got.Count(), 2);
    EXPECT_EQ(got.GetWrapper(0)->ElementType(), K::etPen);
    EXPECT_EQ(got.GetItem(0)->Priority(), 4);
    EXPECT_EQ(got.GetWrapper(1)->ElementType(), K::etFont);
    EXPECT_EQ(got.GetItem(1)->Priority(), 7);
    // Written again, nothing comes back as a pen that was none.
    TNewStyle* again = RoundTrip(FProject, *style);
    EXPECT_EQ(again->StyleElements()->Count(), 2);
    again->Free();
    style->Free();
}

TEST_F(StyleElementTest, VisibilityAndScaleTable) {
    TStyleElement* e = Elements().Add(K::etPen);
    // A new element shows on screen and in print, in both normal and draft mode.
    EXPECT_EQ(e->Visibility(), (TStyleVisibility{E::svPrint, E::svBrowse, E::svNormal, E::svDraft}));
    e->SetVisibility({E::svBrowse});
    // With svBrowse but no mode, both modes are filled in. Once svDraft is named, as in the next
    // case, svNormal stays out, and a set with neither svPrint nor svBrowse comes back unchanged.
    EXPECT_EQ(e->Visibility(), (TStyleVisibility{E::svBrowse, E::svNormal, E::svDraft}));
    e->SetVisibility({E::svBrowse, E::svDraft});
    EXPECT_EQ(e->Visibility(), (TStyleVisibility{E::svBrowse, E::svDraft}));
    e->SetVisibility({E::svMaxScale, E::svChildren});
    EXPECT_EQ(e->Visibility(), (TStyleVisibility{E::svMaxScale, E::svChildren}));

    // A preview needs a printer to preview for.
    TTestPrinter printer(210, 297, 300);
    TUseTestPrinter usePrinter(printer);
    TPage page;
    page.ScreenRect = TRect{0, 0, 410, 210};
    // Targets without a drawing area keep the scale they are given; a new one has scale 0.
    TDrawTarget scaled(&FProject), unscaled(&FProject);
    scaled.SetPage(&page);
    unscaled.SetPage(&page);
    enum TMode { Screen, Print, Preview, Draft };
    // The limits meet without overlap: at 5000 an element with minimum 5000 is hidden and one with
    // maximum 5000 is shown, and at 5001 it is the other way round. A scale of 0 counts as beyond
    // both limits. Conditional is expected whenever a scale limit is in the set, whether or not
    // the element shows.
    struct TCase {
        TStyleVisibility Visibility;
        double MinScale, MaxScale;
        TMode Mode;
        double Scale;
        bool Visible, Conditional;
    } cases[] = {
        {{E::svPrint, E::svBrowse, E::svNormal, E::svDraft}, 0, 0, Screen, 1234, true, false},
        {{E::svPrint, E::svBrowse, E::svNormal, E::svDraft}, 0, 0, Draft, 0, true, false},
        {{E::svPrint, E::svNormal}, 0, 0, Screen, 1000, false, false},
        {{E::svPrint, E::svNormal}, 0, 0, Preview, 1000, true, false},
        {{E::svPrint, E::svNormal}, 0, 0, Print, 1000, true, false},
        {{E::svBrowse, E::svNormal}, 0, 0, Draft, 1000, false, false},
        {{E::svBrowse, E::svNormal, E::svMinScale}, 5000, 0, Screen, 5000, false, true},
        {{E::svBrowse, E::svNormal, E::svMinScale}, 5000, 0, Screen, 2000, false, true},
        {{E::svBrowse, E::svNormal, E::svMinScale}, 5000, 0, Screen, 5001, true, true},
        {{E::svBrowse, E::svNormal, E::svMinScale}, 5000, 0, Screen, 0, true, true},
        {{E::svBrowse, E::svNormal, E::svMaxScale}, 0, 5000, Screen, 5000, true, true},
        {{E::svBrowse, E::svNormal, E::svMaxScale}, 0, 5000, Screen, 1, true, true},
        {{E::svBrowse, E::svNormal, E::svMaxScale}, 0, 5000, Screen, 5001, false, true},
        {{E::svBrowse, E::svNormal, E::svMaxScale}, 0, 5000, Screen, 0, false, true},
    };
    for (const TCase& c : cases) {
        e->SetVisibility(c.Visibility);
        e->SetMinScale(c.MinScale);
        e->SetMaxScale(c.MaxScale);
        // Each mode sets one page flag and clears the others; Screen clears all three.
        page.Printing = c.Mode == Print;
        page.SetPreviewing(c.Mode == Preview);
        page.Draft = c.Mode == Draft;
        TDrawTarget& target = c.Scale == 0 ? unscaled : scaled;
        if (c.Scale != 0) target.SetScale(c.Scale);
        ASSERT_EQ(target.Scale(), c.Scale);
        // Starts as the opposite of what is expected, so a call that leaves the argument untouched
        // fails.
        bool conditional = !c.Conditional;
        // The pointer difference is the row number in the table, printed to find the failing case.
        EXPECT_EQ(e->GetVisibleState(TDrawContextOf(&target), conditional), c.Visible) << &c - cases;
        EXPECT_EQ(conditional, c.Conditional) << &c - cases;
        EXPECT_EQ(e->IsVisible(TDrawContextOf(&target)), c.Visible) << &c - cases;
    }
}

TEST_F(StyleElementTest, WrapperKindsCopiesAndReferences) {
    TStyleElement* pen = Elements().Add(K::etPen);
    pen->SetPriority(9);
    TStyleElementWrapper* w = pen->Wrapper();
    w->SetElementType(K::etPen);  // the same kind: kept with its settings
    EXPECT_EQ(w->StyleElement(), pen);
    EXPECT_EQ(pen->Priority(), 9);
    // From here the test goes through the wrapper, because pen is no longer the element it holds.
    w->SetElementType(K::etFill);  // another kind: a new element with defaults
    ASSERT_NE(dynamic_cast<TFill*>(w->StyleElement()), nullptr);
    EXPECT_EQ(w->StyleElement()->Priority(), 0);
    EXPECT_EQ(w->StyleElement()->Style(), FStyle);

    auto* symbol = static_cast<TSymbol*>(Elements().Add(K::etSymbol));
    symbol->SetMinScale(300);
    symbol->SetFillColor(RGB(1, 2, 3));
    // The copy goes into the same style, here at the end of the list, with a new id and the
    // settings of its source.
    TStyleElement* copy = symbol->Duplicate();
    ASSERT_EQ(Elements().Count(), 3);
    EXPECT_EQ(Elements().GetItem(2), copy);
    EXPECT_NE(copy->GetId(), symbol->GetId());
    EXPECT_DOUBLE_EQ(copy->MinScale(), 300);

    // A reference on the element keeps its wrapper (and so the element) alive after deletion.
    copy->Reference();
    // One count is the list's and the other was just taken. Delete gives up the first and Release
    // the second, after which copy must not be used.
    EXPECT_EQ(copy->Wrapper()->RefCount(), 2);
    copy->Delete();
    EXPECT_EQ(Elements().Count(), 2);
    EXPECT_DOUBLE_EQ(copy->MinScale(), 300);
    copy->Release();
}

TEST_F(StyleElementTest, AssignFromParentStyleKeepsTheRangeAndInheritSkipsChildrenElements) {
    // The style is constructed below FStyle, which makes FStyle its parent; the tests of Assign
    // depend on that relation.
    TNewStyle* child = Construct<TNewStyle>(static_cast<TMapObject*>(FStyle));
    TStyleElement* parentPen = Elements().Add(K::etPen);
    parentPen->SetPriority(2);
    parentPen->SetMaxScale(700);
    parentPen->RangeControlPoints()->SetCount(4);
    TStyleElement* childPen = child->StyleElements()->Add(K::etPen);
    // Different counts on the two pens, 4 and 2, show whether the range was copied.
    childPen->RangeControlPoints()->SetCount(2);
    childPen->Assign(parentPen);
    EXPECT_EQ(childPen->Priority(), 2);
    EXPECT_DOUBLE_EQ(childPen->MaxScale(), 700);
    // Priority and scale come over from the parent style's pen, but the child's own 2 range points
    // stay.
    EXPECT_EQ(childPen->RangeControlPoints()->Count(), 2);
    // Between unrelated styles the range comes along.
    TNewStyle* other = Construct<TNewStyle>(&FProject);
    TStyleElement* otherPen = other->StyleElements()->Add(K::etPen);
    otherPen->Assign(parentPen);
    EXPECT_EQ(otherPen->RangeControlPoints()->Count(), 4);

    // With svChildren in its set, the parent's pen is passed over and the new pen keeps priority
    // 0. Once the flag is gone, the same call takes priority 2.
    parentPen->SetVisibility({E::svBrowse, E::svChildren});
    TStyleElement* fresh = other->StyleElements()->Add(K::etPen);
    fresh->InheritFrom(FStyle);
    EXPECT_EQ(fresh->Priority(), 0);
    parentPen->SetVisibility({E::svBrowse});
    fresh->InheritFrom(FStyle);
    EXPECT_EQ(fresh->Priority(), 2);
    other->Free();
    // The child is freed before TearDown frees FStyle, its parent.
    child->Free();
}

TEST_F(StyleElementTest, DragDropMovesOwnElementsAndCopiesOthers) {
    // The priorities 0, 1 and 2 let the elements be told apart.
    for (int i = 0; i < 3; ++i) Elements().Add(K::etPen)->SetPriority(i);
    TStyleElement* target = Elements().GetItem(1);
    TNewStyle* other = Construct<TNewStyle>(&FProject);
    TStyleElement* foreign = other->StyleElements()->Add(K::etFont);
    foreign->SetPriority(42);
    // Nothing dragged, or a whole style, is refused; an element is accepted even from another
    // style.
    EXPECT_FALSE(target->DragAccept({}, false));
    EXPECT_FALSE(target->DragAccept({FStyle}, false));
    ASSERT_TRUE(target->DragAccept({foreign}, false));
    // The copy takes the target's place at index 1 and the target moves to 2, so the list grows
    // from 3 to 4.
    target->DragDrop({foreign}, false);
    ASSERT_EQ(Elements().Count(), 4);
    EXPECT_NE(dynamic_cast<TFont*>(Elements().GetItem(1)), nullptr);
    EXPECT_EQ(Elements().GetItem(1)->Priority(), 42);
    EXPECT_EQ(other->StyleElements()->Count(), 1);  // copied, not taken

    TStyleElement* last = Elements().GetItem(3);
    // An element of the same style is moved, not copied: the one at index 3 comes to index 1 and
    // the count stays 4.
    Elements().GetItem(1)->DragDrop({last}, false);
    EXPECT_EQ(Elements().GetItem(1), last);
    EXPECT_EQ(Elements().Count(), 4);
    other->Free();
}

TEST_F(StyleElementTest, PopupAndDeleteQuestions) {
    TStyleElement* a = Elements().Add(K::etPen);
    TStyleElement* b = Elements().Add(K::etFill);
    // Also sets what the next command works on: DesignPopupCommand takes no selection and uses the
    // list last given here. The call must therefore come before the command, as it does again with
    // both elements below.
    EXPECT_EQ(a->DesignPopupItems({a}), (std::vector<std::string>{"Properties...", "Duplicate", "Delete"}));
    EXPECT_EQ(a->DesignCaption(), "Pen");
    EXPECT_EQ(b->DesignCaption(), "Fill");

    FUI.AnswerMessage(mrNo);
    a->DesignPopupCommand("Delete");
    EXPECT_EQ(Elements().Count(), 2);
    ASSERT_FALSE(FUI.Prompts().empty());
    EXPECT_EQ(FUI.Prompts().back().Text, "Delete style element?");

    EXPECT_EQ(a->DesignPopupItems({a, b}), (std::vector<std::string>{"Delete"}));
    FUI.AnswerMessage(mrYes);
    // The command is called on a, but the last selection was a and b, so the question is in the
    // plural and both elements go. Neither pointer may be used afterwards.
    a->DesignPopupCommand("Delete");
    EXPECT_EQ(FUI.Prompts().back().Text, "Delete selected style elements?");
    EXPECT_EQ(Elements().Count(), 0);
}

TEST_F(StyleElementTest, DialogsOpenThroughTheDialogLayer) {
    std::vector<std::string> forms;
    TRect placed{};
    // Stands in for the real dialogs: it notes the form name and the place asked for, and answers
    // OK at once. It refers to forms and placed, so both must outlive each dialog call.
    SetStyleElementDialogHandler([&](const std::string& Form, TStyleElement*, const TRect& Bounds) {
        forms.push_back(Form);
        placed = Bounds;
        return mrOk;
    });
    TStyleElement* pen = Elements().Add(K::etPen);
    TStyleElement* font = Elements().Add(K::etFont);
    // A double click opens the same kind of dialog as PropertiesDlg, and the form name follows the
    // kind of element.
    pen->DesignDblClick();
    font->PropertiesDlg();
    EXPECT_EQ(forms, (std::vector<std::string>{"TPenPropertiesForm", "TFontPropertiesForm"}));

    // Near the right and bottom edges of the work area the dialog is kept inside it, and OK
    // leaves the range points on this element only.
    pen->RangeControlPoints()->SetCount(3);
    // Both elements have points now, so the dialog's OK has something to clear on the pen.
    font->RangeControlPoints()->SetCount(2);
    FUI.SetWorkArea(TRect{0, 0, 1000, 800});
    // The dialog would run past 1000 and 800 from this corner, so it is shifted, not shrunk: its
    // right edge is 1000 and its width is unchanged.
    font->RangeControlDlg(900, 700);
    EXPECT_EQ(forms.back(), "TRangeControlPointsForm");
    EXPECT_EQ(placed.Right, 1000);
    EXPECT_EQ(placed.Bottom, 800);
    EXPECT_EQ(placed.Width(), RangeControlDialogWidth);
    EXPECT_EQ(pen->RangeControlPoints()->Count(), 0);
    EXPECT_EQ(font->RangeControlPoints()->Count(), 2);
    FUI.SetCursorPos(TPoint{10, 20});
    // Negative coordinates stand for the cursor position, here 10, 20, where the dialog fits
    // without a shift.
    font->RangeControlDlg(-1, -1);
    EXPECT_EQ(placed.Left, 10);
    EXPECT_EQ(placed.Top, 20);
}

TEST_F(StyleElementTest, UnitNamesAndRangeRoles) {
    auto* pen = static_cast<TPen*>(Elements().Add(K::etPen));
    EXPECT_EQ(pen->RangeUnits(), TStyleElement::DefaultUnits());
    EXPECT_EQ(pen->UnitsName(GlobalUnits().GetByAbbrev({utPaper}, "pt")), "pt");
    // The name has to survive both directions: the unit found for "projection" must give that name
    // again. A name that no unit has throws.
    TUnit* own = pen->UnitsFromName("projection");
    EXPECT_EQ(pen->UnitsName(own), "projection");
    EXPECT_EQ(pen->UnitsFromName("mm"), GlobalUnits().GetByAbbrev({utPaper}, "mm"));
    EXPECT_THROW(pen->UnitsFromName("furlong"), Exception);

    pen->SetOutlineColor(RGB(1, 1, 1));
    pen->SetFillColor(RGB(2, 2, 2));
    // The range colour of a pen is its outline colour until the pen type is ptPattern; then it is
    // the fill colour.
    EXPECT_EQ(pen->RangeColor(), RGB(1, 1, 1));
    pen->SetPenType(TPenType::ptPattern);
    EXPECT_EQ(pen->RangeColor(), RGB(2, 2, 2));
    auto* symbol = static_cast<TSymbol*>(Elements().Add(K::etSymbol));
    symbol->SetWidth(4);
    symbol->SetHeight(2);
    // The range size of a symbol is its height, and the width keeps the proportion: going from 2
    // to 5 is a factor of 2.5, so the width of 4 becomes 10.
    symbol->SetRangeSize(5);
    EXPECT_DOUBLE_EQ(symbol->Width(), 10);
    auto* fill = static_cast<TFill*>(Elements().Add(K::etFill));
    // A fill has no size to vary, so the value is dropped, the size reads 0 and there are no
    // units.
    fill->SetRangeSize(3);
    EXPECT_EQ(fill->RangeSize(), 0);
    EXPECT_EQ(fill->RangeUnits(), nullptr);
}

#ifdef TARVIK_TEST_WITH_GUI
// An element whose sample is a line across the middle, as a pen's is.
class TLineSample : public TPen {
public:
    using TPen::TPen;
    void DrawSample(TCanvas& Canvas, const TRect& R, TFeatureTypes5, const TDrawContext*) override {
        // A default pen is set first, so the line does not depend on what was drawn on the canvas
        // before.
        Canvas.Pen = TCanvasPen{};
        Canvas.MoveTo(R.Left, (R.Top + R.Bottom) / 2);
        Canvas.LineTo(R.Right, (R.Top + R.Bottom) / 2);
    }
};

TEST_F(StyleElementTest, DesignPictureIsTheSampleOnTheTransparentColour) {
    // The graphics layer is registered before the first picture is made, since the bitmap is drawn
    // through it.
    RegisterQtGraphics();
    // This pen is built on the project and is in no style's list, so TearDown does not reach it
    // and the test frees it itself.
    TLineSample* sample = Construct<TLineSample>(&FProject);
    std::unique_ptr<TBitmap> small = sample->MakeDesignPicture(false);
    ASSERT_EQ(small->Width(), 16);
    EXPECT_EQ(small->Pixel(0, 0), TStyleElement::DesignTransparentColor);
    EXPECT_EQ(small->Pixel(15, 15), TStyleElement::DesignTransparentColor);
    // The line must be black across row 7; x stops at 14, so the last column is left open. The
    // corners checked above lie off the line and keep the transparent colour.
    for (int x = 0; x < 15; ++x) EXPECT_EQ(small->Pixel(x, 7), clBlack) << x;
    EXPECT_EQ(sample->MakeDesignPicture(true)->Height(), 32);
    sample->Free();
}
#endif

}  // namespace
}  // namespace tarvik
