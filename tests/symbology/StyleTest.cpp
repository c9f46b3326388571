/*
 * Exercises the style list of a project through its public calls: standard styles, naming, child
 * styles, ranges, inheritance, visibility, copying, deletion, design menus, pictures and saving. A
 * test takes its project from a holder, builds styles with small helpers and compares element
 * kinds or style names as whole lists, so a wrong count or order fails too. Drawing is checked by
 * reading pixels back from a white bitmap. The duplicate question, the UI services and the picture
 * list are hooks outside the project. A test that installs one must put it back before the locals
 * the hook uses are gone.
 */
#include "symbology/Style.h"

#include "platform/os/UIServices.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/TypInfo.h"
#include "platform/rtl/Variants.h"
#include "project/Project.h"
#include "support/ScratchFolder.h"
#include "symbology/DrawContext.h"
#include "symbology/Fill.h"
#include "symbology/Font.h"
#include "symbology/Pen.h"
#include "symbology/Symbol.h"

#include "SymbologyTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace tarvik {
namespace {

using namespace symbology_test;
using K = TStyleElementType;
using V = EStyleVisibility;

// A project that is released at the end of the test.
struct TProjectHolder {
    // Freed through TProject::Release in the destructor, not with delete. Style pointers taken
    // from this project must not be used after the holder has gone.
    TProject* P = new TProject;
    ~TProjectHolder() { TProject::Release(P); }
    TNewStyles& Styles() const { return *P->NewStyles(); }
};

// Gives the element types in element order, so one comparison checks number, kind and order
// together.
std::vector<K> Kinds(const TNewStyle* Style) {
    std::vector<K> result;
    for (TStyleElement* e : Style->Elements()) result.push_back(e->Wrapper()->ElementType());
    return result;
}

// Walks one list and does not descend into child styles. A style moved into a group therefore
// disappears from the result for the top-level list, which the drag and drop test relies on.
std::vector<std::string> Names(const TNewStyles& Styles) {
    std::vector<std::string> result;
    for (int i = 0; i < Styles.Count(); ++i) result.push_back(Styles.GetItem(i)->GetName());
    return result;
}

// An empty Visibility leaves the new pen's own default in place. Tests rely on that default
// lacking svChildren, so a pen that is to be inherited has to be given the flag explicitly.
TPen* AddPen(TNewStyle* Style, TColor Colour, double Width, TStyleVisibility Visibility = {}) {
    auto* pen = static_cast<TPen*>(Style->StyleElements()->Add(K::etPen));
    pen->SetPenType(TPenType::ptSolid);
    pen->SetOutlineColor(Colour);
    pen->SetWidth(Width);
    // Pixel units let a test compare the width directly: a pen added with 7 reports 7 for
    // stPixels.
    pen->SetWidthUnitsName("px");
    if (!Visibility.Empty()) pen->SetVisibility(Visibility);
    return pen;
}

// Answers of the duplicate question, scripted per test and put back afterwards.
struct TScriptedAnswers {
    // Used up from the front, one per question, so the script lists the answers in the order in
    // which they are asked for.
    std::vector<TDupAction> Answers;
    std::vector<std::string> Asked;
    explicit TScriptedAnswers(std::vector<TDupAction> List) : Answers(std::move(List)) {
        // The lambda keeps a pointer to this object, so the asker has to be reset before the
        // object goes away. The destructor does that, also when an assertion leaves the test
        // early.
        SetDuplicateObjectAsker([this](const std::string& Name, TDupAction&) {
            Asked.push_back(Name);
            TDupAction a = Answers.front();
            Answers.erase(Answers.begin());
            return a;
        });
    }
    ~TScriptedAnswers() { SetDuplicateObjectAsker(nullptr); }
};

// The standard styles hold the elements of their tables in order; each setting is checked
// through the element's published property; every setting of the tables is published by its
// element class, so none is skipped.
TEST(Style, StandardStylesHoldTheirTables) {
    TProjectHolder H;
    // Each standard style is made by its first request. The order of these three calls is
    // therefore the order of the names expected below.
    TNewStyle* def = H.Styles().DefaultStyle();
    EXPECT_EQ(Kinds(def), (std::vector<K>{K::etPen, K::etSymbol, K::etFont}));
    EXPECT_EQ(H.Styles().DefaultStyle(), def) << "made once";

    TNewStyle* sel = H.Styles().DefaultSelection();
    TNewStyle* hi = H.Styles().DefaultHighlight();
    EXPECT_EQ(Kinds(sel), (std::vector<K>{K::etFill, K::etPen, K::etPen, K::etSymbol, K::etSymbol}));
    EXPECT_EQ(Kinds(hi), (std::vector<K>{K::etFill, K::etPen, K::etPen, K::etPen, K::etSymbol, K::etSymbol}));
    EXPECT_EQ(Names(H.Styles()), (std::vector<std::string>{"Default", "Default selection", "Default highlight"}));

    struct TCase {
        TNewStyle* Style;
        // Counted from 0, as in Elements(). The failure messages print it plus 1.
        int Element;
        const char* Property;
        std::string Expected;  // as the property's value text
    };
    // Property values are compared as text and a colour reads back as a decimal number, so
    // 0x2474FF is expected as "2389247" and 0x2424FF as "2368767".
    const std::string orange = std::to_string(0x2474FF), red = std::to_string(0x2424FF);
    const TCase cases[] = {
        {sel, 0, "FillType", "ftTransparent"},
        {sel, 0, "FillColor", orange},
        {sel, 0, "Alpha", "0.12"},
        {sel, 1, "PenType", "ptHairline"},
        {sel, 1, "OutlineColor", orange},
        {sel, 1, "Visibility", "svPrint,svBrowse,svDraft"},
        {sel, 2, "PenType", "ptSolid"},
        {sel, 2, "Width", "0.5"},
        {sel, 2, "WidthUnitsName", "mm"},
        {sel, 2, "Visibility", "svPrint,svBrowse,svNormal"},
        {sel, 3, "SymbolType", "stShape"},
        {sel, 3, "ShapeId", "-1"},
        {sel, 3, "FillColor", "-1"},
        {sel, 3, "LineColor", orange},
        {sel, 3, "LineWidth", "0.2"},
        {sel, 3, "Width", "5"},
        {sel, 3, "UnitsName", "mm"},
        {sel, 4, "ShapeId", "-10"},
        {sel, 4, "FillColor", orange},
        {sel, 4, "LineColor", "-1"},
        {sel, 4, "Height", "1.3"},
        {hi, 0, "FillColor", red},
        {hi, 3, "PenType", "ptShape"},
        {hi, 3, "ShapeId", "-10"},
        {hi, 3, "ShapeOptions", "psoVertices"},
        {hi, 3, "Width", "1.3"},
        {hi, 3, "Height", "1.3"},
        {hi, 3, "FillColor", red},
        {hi, 3, "OutlineColor", "-1"},
        {hi, 3, "MaxScale", "50000"},
        {hi, 3, "Visibility", "svPrint,svBrowse,svMaxScale,svNormal"},
        {hi, 4, "LineColor", red},
        {hi, 5, "FillColor", red},
    };
    // Every element class publishes every setting of the tables: none was skipped.
    const std::vector<std::string>& unpublished = UnpublishedDefaultStyleSettings();
    // Joined into one string so that a failure lists the missing settings by name.
    std::string skipped;
    for (const std::string& entry : unpublished) skipped += entry + " ";
    EXPECT_TRUE(unpublished.empty()) << skipped;
    // Besides the rows above, every setting of both selection tables, element by element.
    std::vector<TCase> all(std::begin(cases), std::end(cases));
    for (TNewStyle* style : {sel, hi}) {
        const std::string c = style == sel ? orange : red;
        using TRows = std::vector<std::pair<const char*, std::string>>;
        // The position in this list is the element's index in the style, so the rows have to be
        // pushed in table order.
        std::vector<TRows> elements = {
            {{"FillType", "ftTransparent"}, {"FillColor", c}, {"Alpha", "0.12"}},
            {{"PenType", "ptHairline"}, {"OutlineColor", c}, {"Visibility", "svPrint,svBrowse,svDraft"}},
            {{"PenType", "ptSolid"}, {"Width", "0.5"}, {"WidthUnitsName", "mm"}, {"OutlineColor", c},
             {"Visibility", "svPrint,svBrowse,svNormal"}},
        };
        // The highlight has one pen more than the selection. It sits at index 3 and moves the two
        // symbols from 3 and 4 to 4 and 5, so it must be added before them.
        if (style == hi)
            elements.push_back({{"PenType", "ptShape"}, {"ShapeId", "-10"}, {"ShapeOptions", "psoVertices"},
                                {"Width", "1.3"}, {"Height", "1.3"}, {"WidthUnitsName", "mm"}, {"FillColor", c},
                                {"OutlineColor", "-1"}, {"MaxScale", "50000"},
                                {"Visibility", "svPrint,svBrowse,svMaxScale,svNormal"}});
        elements.push_back({{"SymbolType", "stShape"}, {"ShapeId", "-1"}, {"FillColor", "-1"}, {"LineColor", c},
                            {"LineWidth", "0.2"}, {"LineWidthUnitsName", "mm"}, {"Width", "5"}, {"Height", "5"},
                            {"UnitsName", "mm"}});
        elements.push_back({{"SymbolType", "stShape"}, {"ShapeId", "-10"}, {"FillColor", c}, {"LineColor", "-1"},
                            {"Width", "1.3"}, {"Height", "1.3"}, {"UnitsName", "mm"}});
        // Stops here on a different element count, since the rows are matched to elements by index
        // and the later at() would throw for an index past the end.
        ASSERT_EQ(style->Elements().size(), elements.size()) << style->GetName();
        for (size_t i = 0; i < elements.size(); ++i)
            for (const auto& [property, expected] : elements[i]) all.push_back({style, int(i), property, expected});
    }
    for (const TCase& c : all) {
        TStyleElement* e = c.Style->Elements().at(c.Element);
        const TPropInfo* prop = FindPropInfo(*e, c.Property);
        // A missing property is reported and skipped, so the remaining rows are still checked in
        // the same run.
        if (!prop) {
            ADD_FAILURE() << e->ClassName() << "." << c.Property << " is not published";
            continue;
        }
        std::string got = VarToStr(GetPropValue(*e, *prop));
        // Colours read back unsigned; "none" is -1 in the tables.
        if (got == "4294967295") got = "-1";
        // Floats are compared as numbers, because the text of a value such as 0.12 depends on
        // formatting and rounding. Other kinds must match as text.
        if (prop->Kind == TTypeKind::tkFloat)
            EXPECT_NEAR(std::stod(got), std::stod(c.Expected), 1e-9) << c.Style->GetName() << " #" << c.Element + 1
                                                                      << " " << c.Property;
        else
            EXPECT_EQ(got, c.Expected) << c.Style->GetName() << " #" << c.Element + 1 << " " << c.Property;
    }
    // Pens are complete on this branch: their settings may never end up unpublished.
    for (const std::string& entry : unpublished) EXPECT_NE(entry.rfind("TPen.", 0), 0u) << entry;
}

TEST(Style, MakingTheHighlightLeavesTheUsersSelectionStyleAlone) {
    TProjectHolder H;
    TNewStyle* sel = H.Styles().DefaultSelection();
    // The added pen gets the same shape id, -10, as the highlight's own shape pen. With it the
    // selection has 5 + 1 = 6 elements, and making the highlight must neither take it away nor
    // move it.
    TPen* vertexPen = AddPen(sel, clRed, 1);
    vertexPen->SetShapeId(-10);
    ASSERT_EQ(sel->Elements().size(), 6u);
    H.Styles().DefaultHighlight();
    EXPECT_EQ(Kinds(sel), (std::vector<K>{K::etFill, K::etPen, K::etPen, K::etSymbol, K::etSymbol, K::etPen}));
    EXPECT_EQ(sel->Elements().back(), vertexPen);
}

TEST(Style, NamesOfNewAssignedAndDuplicatedStyles) {
    TProjectHolder H;
    TNewStyles& S = H.Styles();
    S.New("Water");
    // Taken names are compared without regard to case: this one blocks "Water (2)", so the next
    // "Water" becomes "Water (3)".
    S.New("water (2)");
    EXPECT_EQ(S.New("Water")->GetName(), "Water (3)");
    // An empty name is kept as it is and gets no number.
    EXPECT_EQ(S.New("")->GetName(), "");

    TNewStyle* source = S.New("Lakes");
    // SetName does not make the name unique, unlike New and Assign. That is how two styles called
    // "Water" can exist here.
    source->SetName("Water");  // a second "Water" as the source of an assignment
    TNewStyle* target = S.Add();
    target->Assign(source);
    EXPECT_EQ(target->GetName(), "Water (4)") << "Water, water (2), Water (3) are taken";

    TNewStyle* roads = S.New("Roads");
    AddPen(roads, clRed, 2);
    // The first copy has no number. The second puts it inside the prefix, "Copy (2) of", and not
    // at the end as New does.
    TNewStyle* first = roads->Duplicate();
    TNewStyle* second = roads->Duplicate();
    EXPECT_EQ(first->GetName(), "Copy of Roads");
    EXPECT_EQ(second->GetName(), "Copy (2) of Roads");
    EXPECT_EQ(Kinds(second), (std::vector<K>{K::etPen}));
    EXPECT_NE(second->Elements()[0], roads->Elements()[0]) << "a copy, not a shared element";

    TNewStyle* group = S.NewGroup("Group");
    // The source is a plain style, so a flag copied along with the rest would turn the group into
    // a plain style.
    group->Assign(roads);
    EXPECT_TRUE(group->Group()) << "assigning never clears the group flag";
}

TEST(Style, ElementAccessorsAndQuestions) {
    TProjectHolder H;
    TNewStyle* s = H.Styles().New("S");
    EXPECT_FALSE(s->HasOnlyFonts());
    // Font(), like Fill() below, adds an element when the style has none of that kind. A style
    // without elements does not count as having only fonts, so the answer changes with this call.
    s->Font();
    EXPECT_TRUE(s->HasOnlyFonts());
    EXPECT_FALSE(s->HasFill());
    TFill* fill = s->Fill();
    EXPECT_TRUE(s->HasFill());
    EXPECT_EQ(s->Fill(), fill) << "the first fill, not another new one";
    EXPECT_FALSE(s->HasOnlyFonts());
    // The argument names the kinds that may spoil the answer. The style now holds a font and a
    // fill: asked about pens the answer is true, asked about fills it is false.
    EXPECT_TRUE(s->HasOnlyFonts(TStyleElementTypes{K::etPen})) << "fills are outside the asked kinds";
    EXPECT_FALSE(s->HasOnlyFonts(TStyleElementTypes{K::etFill}));
    // The NI questions leave out elements that carry svChildren. Once the fill has the flag, just
    // the font counts for them, although HasFill looks at the same elements.
    fill->SetVisibility(fill->Visibility() + TStyleVisibility{V::svChildren});
    EXPECT_FALSE(s->HasNIFill());
    EXPECT_TRUE(s->HasNIOnlyFonts());
    EXPECT_EQ(s->GetRangeElement2(), fill);
    EXPECT_EQ(s->GetRangeElement3({TFeatureType5::ft5Lines}), s->Pen()) << "a pen is added for lines";
}

TEST(Style, ChildStyleByNameOrPosition) {
    TProjectHolder H;
    TNewStyle* s = H.Styles().New("S");
    EXPECT_EQ(s->GetChildStyle("", 0.5), s) << "no children: the style itself";
    for (const char* name : {"a", "b", "c", "d"}) s->ChildStyles()->New(name);
    // The position runs from 0 to 1 over the indexes: 0.5 * (4 - 1) = 1.5 rounds to 2, which is
    // "c".
    EXPECT_EQ(s->GetChildStyle("", 0.5)->GetName(), "c") << "1.5 rounds to 2";
    // A matching name wins over the position, which would give "a" here, and case is ignored.
    EXPECT_EQ(s->GetChildStyle("B", 0.0)->GetName(), "b");
    s->ChildStyles()->New("e");
    // With five children 0.5 * (5 - 1) is exactly 2, so the result is still "c". A position of 7.0
    // lies far past the last index and is cut to it.
    EXPECT_EQ(s->GetChildStyle("", 0.5)->GetName(), "c");
    EXPECT_EQ(s->GetChildStyle("", 7.0)->GetName(), "e") << "capped at the last";
    EXPECT_EQ(H.Styles().GetByName("c"), nullptr) << "child styles are not top-level names";
    TNewStyle* b = s->GetChildStyle("b", 0);
    EXPECT_GT(s->GetChildStyle("c", 0)->Compare(b), 0) << "children keep their order";
    // "Alpha" is created after "S" and still sorts before it, so creation order plays no part at
    // the top level.
    EXPECT_LT(H.Styles().New("Alpha")->Compare(s), 0) << "top-level styles sort by name";
    // Ids are looked up through child styles as well, unlike GetByName on the top-level list
    // above.
    EXPECT_EQ(H.Styles().GetById(s->GetChildStyle("c", 0)->GetId()), s->GetChildStyle("c", 0));
}

TEST(Style, RangeUpdateMakesOneChildPerControlPoint) {
    TProjectHolder H;
    TNewStyle* s = H.Styles().New("Population");
    AddPen(s, clBlack, 1);
    TFill* fill = s->Fill();
    // Colours at the ends only: the middle step mixes them.
    const TColor colours[] = {0x0000FF, 0x800080, 0xFF0000};
    fill->RangeControlPoints()->SetCount(3);
    // Points 0 and 2 fix their colours and point 1 is left to be mixed. Halfway between 0x0000FF
    // and 0xFF0000 each of the two changing bytes is 127.5, which rounds to 0x80 and gives
    // 0x800080.
    for (int i : {0, 2}) {
        fill->RangeControlPoints()->GetItem(i)->SetColorControl(true);
        fill->RangeControlPoints()->GetItem(i)->SetRangeColor(colours[i]);
    }
    // Five children exist beforehand, so the update has to bring the number down to the three
    // control points and not just add what is lacking.
    for (int i = 0; i < 5; ++i) s->ChildStyles()->Add();
    s->UpdateRange();
    EXPECT_TRUE(s->Group());
    EXPECT_EQ(Names(*s->ChildStyles()), (std::vector<std::string>{"#1", "#2", "#3"}));
    for (int i = 0; i < 3; ++i) {
        TNewStyle* child = s->ChildStyles()->GetItem(i);
        // A step holds a counterpart of each parent element, not just of the ranged one. The fill
        // is therefore at index 1, behind the pen.
        EXPECT_EQ(Kinds(child), (std::vector<K>{K::etPen, K::etFill}));
        EXPECT_EQ(child->Elements()[1]->RangeColor(), colours[i]) << i;
        EXPECT_EQ(child->RangeElement(), nullptr) << "only the parent carries the range";
    }
    // Editing another element's range hands the range to it and rebuilds the steps.
    TPen* pen = s->Pen();
    // Two points on the pen against three on the fill: the child count of 2 shows which element
    // the steps were rebuilt from.
    pen->RangeControlPoints()->SetCount(2);
    s->RangeControlChanged(pen);
    EXPECT_EQ(fill->RangeControlPoints()->Count(), 0);
    EXPECT_EQ(s->ChildStyles()->Count(), 2);
}

TEST(Style, ChildDrawsItsParentsChildrenPenFirst) {
    TProjectHolder H;
    TNewStyle* parent = H.Styles().NewGroup("Roads");
    AddPen(parent, clRed, 7, {V::svPrint, V::svBrowse, V::svChildren});
    TPen* notInherited = AddPen(parent, clBlue, 11);
    TNewStyle* child = parent->ChildStyles()->New("Main");
    // Priority -10 asks for elements of whatever priority. The child has no element of its own
    // yet, so the visible pen is the parent's.
    EXPECT_TRUE(child->IsVisible(K::etPen, nullptr, -10));
    EXPECT_FALSE(child->IsVisible(K::etFill, nullptr, -10));
    // etUnknown in the set asks about elements of whatever kind.
    EXPECT_TRUE(child->IsVisible(TStyleElementTypes{K::etUnknown}, nullptr, 0));
    EXPECT_DOUBLE_EQ(child->GetWidth(K::etPen, TSizeType::stPixels, nullptr), 7) << "the blue pen is not inherited";
    AddPen(child, clBlack, 3);

    auto bitmap = WhiteBitmap(20, 20);
    TDrawContext context;
    context.Canvas = bitmap->Canvas();
    // One horizontal line at y = 10. The black pen, 3 wide, covers rows 9 to 11 and the red one, 7
    // wide, rows 7 to 13. Row 10 thus shows which pen came last, and row 8 can be red from the
    // inherited pen alone.
    const std::vector<TPoint> points{{2, 10}, {18, 10}};
    // Holds the number of points in each part, here one part with two points, and goes with the
    // part count of 1 in the draw call.
    const std::vector<int32_t> parts{2};
    child->DrawPolylines(context, points.data(), parts.data(), 1, -10);
    bitmap->ReleaseCanvas();
    EXPECT_EQ(bitmap->Pixel(10, 10), clBlack) << "the child's own pen goes over the inherited one";
    EXPECT_EQ(bitmap->Pixel(10, 8), clRed) << "the inherited pen is drawn";
    EXPECT_EQ(bitmap->Pixel(10, 4), clWhite) << "the parent's pen without svChildren is not";
    (void)notInherited;
}

TEST(Style, TextSizeIsTheLargestOfTheVisibleFonts) {
    TProjectHolder H;
    TNewStyle* parent = H.Styles().NewGroup("Labels");
    auto addFont = [](TNewStyle* style, double height, TStyleVisibility visibility) {
        auto* font = static_cast<TFont*>(style->StyleElements()->Add(K::etFont));
        font->SetUnits(Pixels());
        font->SetHeight(height);
        if (!visibility.Empty()) font->SetVisibility(visibility);
        return font;
    };
    // Three heights tell the sources apart: 30 is inherited, 50 stays with the parent and 10 is
    // the child's own. The child's text height must be max(30, 10) = 30.
    TFont* inherited = addFont(parent, 30, {V::svPrint, V::svBrowse, V::svChildren});
    addFont(parent, 50, {});  // not handed down
    TNewStyle* child = parent->ChildStyles()->New("Towns");
    TFont* own = addFont(child, 10, {});
    own->SetBold(true);

    auto bitmap = WhiteBitmap(20, 20);
    TDrawContext context;
    context.Canvas = bitmap->Canvas();
    // Starting at -1 shows that a style without fonts really writes zeros and does not leave the
    // arguments untouched.
    int32_t width = -1, height = -1;
    H.Styles().New("No fonts")->GetTextSize(context, "Harbour", width, height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);

    // Width and height are each the maximum over the visible fonts. The empty text is included
    // because it still has the height of a line.
    for (const char* text : {"Harbour town", "i", ""}) {
        int32_t wi = 0, hi = 0, wo = 0, ho = 0;
        inherited->GetTextSize(context, text, wi, hi);
        own->GetTextSize(context, text, wo, ho);
        child->GetTextSize(context, text, width, height);
        EXPECT_EQ(width, std::max(wi, wo)) << text;
        EXPECT_EQ(height, 30) << text;
    }
    int32_t shortWidth = 0, longWidth = 0;
    child->GetTextSize(context, "i", shortWidth, height);
    child->GetTextSize(context, "Harbour town", longWidth, height);
    EXPECT_GT(longWidth, 3 * shortWidth) << "the canvas measures the text itself";
    // A font hidden at this scale does not count.
    inherited->SetVisibility({V::svPrint, V::svBrowse, V::svChildren, V::svMaxScale});
    inherited->SetMaxScale(100);
    // Scale 5000 is beyond the inherited font's limit of 100, so just the child's own font of
    // height 10 is left.
    context.Scale = 5000;
    child->GetTextSize(context, "Harbour town", width, height);
    EXPECT_EQ(height, 10);
    bitmap->ReleaseCanvas();
}

TEST(Style, VisibilityAndPriorityRules) {
    TProjectHolder H;
    TNewStyle* parent = H.Styles().NewGroup("P");
    TPen* inherited = AddPen(parent, clRed, 2, {V::svPrint, V::svBrowse, V::svChildren});
    TNewStyle* child = parent->ChildStyles()->New("C");
    TPen* own = AddPen(child, clBlack, 4);
    own->SetPriority(3);
    struct TCase {
        int32_t Priority;
        bool Visible;
    };
    // The child's own pen has priority 3 and the inherited one 0, so both 3 and 0 find a pen, 2
    // finds none and -10 accepts either.
    for (TCase c : {TCase{-10, true}, TCase{0, true}, TCase{3, true}, TCase{2, false}})
        EXPECT_EQ(child->IsVisible(K::etPen, nullptr, c.Priority), c.Visible) << c.Priority;
    // Without svChildren the parent's pen is no longer handed down. Priority 0 then finds nothing,
    // which shows that the earlier match came from that pen.
    inherited->SetVisibility({V::svPrint, V::svBrowse});
    EXPECT_FALSE(child->IsVisible(K::etPen, nullptr, 0));
    // Neither style holds a font, so this is the alignment given when there is none to ask.
    EXPECT_EQ(child->GetTextHAlign(), THAlign::haCenter);

    own->SetVisibility({V::svPrint, V::svBrowse, V::svMaxScale});
    own->SetMaxScale(1000);
    TDrawContext context;
    context.Scale = 500;
    // Set by GetVisibleState when the answer depends on the scale. With a limit of 1000 the pen
    // shows at 500 and is hidden at 5000, where the width falls to 0 as well.
    bool conditional = false;
    EXPECT_TRUE(child->GetVisibleState({K::etPen}, &context, conditional));
    EXPECT_TRUE(conditional);
    context.Scale = 5000;
    EXPECT_FALSE(child->GetVisibleState({K::etPen}, &context, conditional));
    EXPECT_DOUBLE_EQ(child->GetWidth(K::etPen, TSizeType::stPixels, &context), 0);
}

TEST(Style, SampleDrawsOnlyTheLargestScaleLimitedPen) {
    TProjectHolder H;
    TNewStyle* s = H.Styles().New("S");
    const TStyleVisibility limited{V::svPrint, V::svBrowse, V::svMaxScale};
    // The limits are 1000, 5000 and 5000. Green loses to the larger limit, and of the two equal
    // ones the first added, red, is drawn.
    AddPen(s, clGreen, 3, limited)->SetMaxScale(1000);
    AddPen(s, clRed, 3, limited)->SetMaxScale(5000);
    AddPen(s, clBlue, 3, limited)->SetMaxScale(5000);
    auto bitmap = WhiteBitmap(30, 30);
    s->DrawSample(*bitmap->Canvas(), Rect(0, 0, 30, 30), TFeatureType::ftLines, nullptr);
    bitmap->ReleaseCanvas();
    // Each pixel that is neither red nor white counts as other, so a trace of the green or blue
    // pen fails the test.
    int red = 0, other = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 30; ++x) {
            const TColor c = bitmap->Pixel(x, y);
            if (c == clRed) ++red;
            else if (c != clWhite) ++other;
        }
    EXPECT_GT(red, 0);
    EXPECT_EQ(other, 0);

    auto raster = WhiteBitmap(30, 30);
    s->DrawSample(*raster->Canvas(), Rect(0, 0, 30, 30), TFeatureTypes5{TFeatureType5::ft5Raster}, nullptr);
    // The whole picture is compared with an untouched white one, so a single drawn pixel would
    // show.
    EXPECT_EQ(Rows(*raster), Rows(*WhiteBitmap(30, 30))) << "pens have no raster sample";
}

TEST(Style, CopyAcrossProjectsFollowsTheDuplicateAnswer) {
    struct TCase {
        const char* Name;
        TDupAction Start;
        std::vector<TDupAction> Script;
        int Count;            // styles named Roads* afterwards
        bool TakesCopy;       // the returned style holds the source's pen
        const char* Returned;
    };
    const TCase cases[] = {
        {"ask, unique", TDupAction::dupAsk, {TDupAction::dupUnique}, 2, true, "Roads (2)"},
        {"ask, replace", TDupAction::dupAsk, {TDupAction::dupReplace}, 1, true, "Roads"},
        {"ask, cancel", TDupAction::dupAsk, {TDupAction::dupCancel}, 1, false, "Roads"},
        {"unique unasked", TDupAction::dupUnique, {}, 2, true, "Roads (2)"},
        {"skip", TDupAction::dupSkip, {}, 1, false, "Roads"},
    };
    for (const TCase& c : cases) {
        TProjectHolder from, to;
        TNewStyle* source = from.Styles().New("Roads");
        AddPen(source, clRed, 5);
        // The existing style is marked with a fill and the source with a pen, so the kinds of the
        // returned style tell which of the two it is.
        to.Styles().New("Roads")->Fill();
        TScriptedAnswers answers(c.Script);
        TDupAction action = c.Start;
        TNewStyle* got = to.Styles().CopyStyle(source, false, action);
        // An empty script stands for no question at all, so this also checks that dupUnique and
        // dupSkip decide without asking.
        EXPECT_EQ(answers.Asked.size(), c.Script.size()) << c.Name;
        // Cancel and skip hand back the style that already has the name, not null.
        EXPECT_EQ(got->GetName(), c.Returned) << c.Name;
        EXPECT_EQ(got->Project(), to.P) << c.Name;
        EXPECT_EQ(to.Styles().Count(), c.Count) << c.Name;
        EXPECT_EQ(Kinds(got), c.TakesCopy ? std::vector<K>{K::etPen} : std::vector<K>{K::etFill}) << c.Name;
    }
}

TEST(Style, CopyKeepsGroupsAndMeetsTheOwnDefault) {
    TProjectHolder from, to;
    TNewStyle* water = from.Styles().NewGroup("Water");
    TNewStyle* lakes = water->ChildStyles()->New("Lakes");
    lakes->Fill();
    // The target project has no "Water" yet. Copying the child makes the group there first and
    // puts the copy below it.
    TNewStyle* copy = to.Styles().CopyStyle(lakes, true);
    ASSERT_NE(to.Styles().GetByName("Water"), nullptr);
    EXPECT_TRUE(to.Styles().GetByName("Water")->Group());
    EXPECT_EQ(copy->ParentStyle(), to.Styles().GetByName("Water"));
    EXPECT_EQ(Kinds(copy), (std::vector<K>{K::etFill}));

    TNewStyle* foreignDefault = from.Styles().New("Default");
    foreignDefault->Fill();
    // The foreign "Default" holds just a fill. The name stands for the target's own standard
    // style, which is made on demand here because the target has not asked for it before.
    TNewStyle* got = to.Styles().CopyStyle(foreignDefault, false);
    EXPECT_EQ(Kinds(got), (std::vector<K>{K::etPen, K::etSymbol, K::etFont})) << "this project's standard Default";
}

TEST(Style, DeleteUnusedKeepsReferencedStylesAndTheirGroups) {
    TProjectHolder H;
    TNewStyles& S = H.Styles();
    S.New("unused");
    TNewStyle* used = S.New("used");
    TNewStyle* group = S.NewGroup("group");
    TNewStyle* inner = group->ChildStyles()->NewGroup("inner");
    TNewStyle* deep = inner->ChildStyles()->New("deep");
    used->Reference();
    deep->Reference();
    // A new style starts at 1, so a count of 2 means one user besides the list.
    EXPECT_EQ(used->RefCount(), 2);
    S.DeleteUnused();
    EXPECT_EQ(Names(S), (std::vector<std::string>{"used", "group"}));
    TStringList names;
    S.GetNames(names);
    ASSERT_EQ(names.Count(), 4);
    // Names are indented by two spaces per level, and "deep" lies two levels down. The objects run
    // in step with the names, so index 3 leads to the style itself.
    EXPECT_EQ(names[3], "    deep");
    EXPECT_EQ(names.Objects(3), deep);
    // These calls pair with the Reference() calls above. "used" falls back to a count of 1 and
    // stays in the list, as the last check shows.
    used->Release();
    deep->Release();
    S.DeleteById(group->GetId());
    // Deleting a name that does not exist changes nothing.
    S.DeleteByName("nothing");
    EXPECT_EQ(Names(S), (std::vector<std::string>{"used"}));
}

// The design window's menus ask before deleting, and drag and drop moves styles inside a
// project and copies them from another one.
TEST(Style, DesignMenusAndDragAndDrop) {
    // Declared before the projects, so it is destroyed after them. It is a local object and must
    // be unset as the UI services before the test returns.
    TScriptedUIServices ui;
    SetUIServices(&ui);
    TProjectHolder H, other;
    TNewStyles& S = H.Styles();
    TNewStyle* group = S.NewGroup("Roads");
    TNewStyle* plain = S.New("Rivers");
    EXPECT_EQ(group->DesignPopupItems({group}),
              (std::vector<std::string>{"New/Style", "New/Group", "Properties", "Rename", "Duplicate", "Delete",
                                        "Delete unused"}));
    // With more than one style selected just "Delete" is offered, even when one of them is a
    // group.
    EXPECT_EQ(plain->DesignPopupItems({plain, group}), (std::vector<std::string>{"Delete"}));

    ui.AnswerMessage(mrNo);
    // The menu is built again for this style alone before the command runs, and the prompt then
    // names just that style.
    plain->DesignPopupItems({plain});
    plain->DesignPopupCommand("Delete");
    ASSERT_EQ(ui.Prompts().size(), 1u);
    EXPECT_EQ(ui.Prompts()[0].Text, "Delete style \"Rivers\"?");
    EXPECT_EQ(S.Count(), 2) << "No keeps the style";

    // Onto a style as a child: a group takes styles, a plain style does not; never itself.
    EXPECT_TRUE(group->DragAccept({plain}, true));
    EXPECT_FALSE(plain->DragAccept({group}, true));
    EXPECT_FALSE(group->DragAccept({group}, true));
    // The second argument asks for a drop below the style as its child. False, used further down,
    // asks for a place beside it.
    group->DragDrop({plain}, true);
    EXPECT_EQ(Names(S), (std::vector<std::string>{"Roads"}));
    EXPECT_EQ(plain->ParentStyle(), group) << "moved, not copied";
    EXPECT_FALSE(plain->DragAccept({group}, false)) << "an ancestor cannot go below itself";

    TNewStyle* foreign = other.Styles().New("Rivers");
    foreign->Fill();
    S.DragDrop({foreign});
    // The name needs no number: the project's first "Rivers" is now a child of "Roads", and child
    // names do not block top-level ones.
    EXPECT_EQ(Names(S), (std::vector<std::string>{"Roads", "Rivers"}));
    EXPECT_NE(S.GetByName("Rivers"), foreign) << "a copy in this project";
    EXPECT_EQ(other.Styles().Count(), 1);

    ui.AnswerMessage(mrYes);
    // An empty selection opens the menu of the list itself. Nothing is referenced, so the yes
    // answered beforehand removes the group together with its child.
    S.DesignPopupItems({});
    S.DesignPopupCommand("Delete unused");
    EXPECT_EQ(S.Count(), 0);
    SetUIServices(nullptr);
}

// Sample pictures are made once per type set and redrawn in place after an element changed.
TEST(Style, DesignPicturesAreCachedAndRedrawn) {
    struct TCall {
        bool Large;
        int32_t Replace;
        bool HasRed;
        TColor Corner;
    };
    std::vector<TCall> calls;
    SetStylePictureList([&](const TBitmap& Picture, bool Large, int32_t Replace) {
        bool red = false;
        for (int y = 0; y < Picture.Height(); ++y)
            for (int x = 0; x < Picture.Width(); ++x) red = red || Picture.Pixel(x, y) == clRed;
        calls.push_back({Large, Replace, red, Picture.Pixel(Picture.Width() - 1, 0)});
        // Returns the index to keep: the old one when replacing, otherwise the call count plus 6.
        // The first two calls give 7 and 8. After two replacements the fifth call gives 5 + 6 =
        // 11, so the expected indexes also show how often a picture was drawn.
        return Replace >= 0 ? Replace : static_cast<int32_t>(calls.size()) + 6;
    });
    TProjectHolder H;
    TNewStyle* s = H.Styles().New("S");
    AddPen(s, clRed, 2);
    const TFeatureTypes5 lines{TFeatureType5::ft5Lines};
    EXPECT_EQ(s->GetSmallDesignPictureIndex(lines), 7);
    EXPECT_EQ(s->GetSmallDesignPictureIndex(lines), 7) << "cached";
    EXPECT_EQ(s->GetLargeDesignPictureIndex(lines), 8);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[0].HasRed);
    EXPECT_EQ(calls[0].Corner, TStyleElement::DesignTransparentColor);
    // Reports a change in the pen class. Both cached pictures are redrawn at once under their old
    // indexes, small before large, without being asked for again.
    s->DoUpdate(&TPen::StaticClassInfo());
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[2].Replace, 7);
    EXPECT_EQ(calls[3].Replace, 8);
    // Forgets the indexes, so the next request registers a new picture instead of replacing number
    // 7.
    s->DropPictures();
    EXPECT_EQ(s->GetSmallDesignPictureIndex(lines), 11);
    // The callback writes to the local calls vector and must be gone before that vector is.
    SetStylePictureList(nullptr);
}

// Styles are part of the project file: groups, children, elements and ids come back.
TEST(Style, StylesSurviveTheProjectFile) {
    const TScratchFolder scratch("tarvik-styles");
    const std::filesystem::path dir = scratch.Folder();
    const std::string path = (dir / "styles.map").string();
    // Ids are stored in the file while pointers end with their project, so the id is what finds
    // the child again after loading.
    int32_t deepId = 0;
    {
        TProjectHolder H;
        ASSERT_TRUE(H.P->New(path));
        TNewStyle* group = H.Styles().NewGroup("Roads");
        AddPen(group, clRed, 7, {V::svPrint, V::svBrowse, V::svChildren});
        TNewStyle* child = group->ChildStyles()->New("Main");
        AddPen(child, clBlack, 3)->SetPriority(2);
        child->Fill();
        deepId = child->GetId();
        H.Styles().DefaultSelection();
        // The inner block ends right after writing, so the first project is released before the
        // second one opens the same file.
        H.P->WriteProjectFile(true);
    }
    TProjectHolder H;
    ASSERT_TRUE(H.P->OpenMAP(path));
    // Just the standard style that was requested before saving comes back. Loading does not add
    // the others.
    EXPECT_EQ(Names(H.Styles()), (std::vector<std::string>{"Roads", "Default selection"}));
    TNewStyle* group = H.Styles().GetByName("Roads");
    EXPECT_TRUE(group->Group());
    TNewStyle* child = H.Styles().GetById(deepId);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetName(), "Main");
    EXPECT_EQ(child->ParentStyle(), group);
    EXPECT_EQ(Kinds(child), (std::vector<K>{K::etPen, K::etFill}));
    EXPECT_EQ(child->Elements()[0]->Priority(), 2);
    EXPECT_EQ(static_cast<TPen*>(group->Elements()[0])->OutlineColor(), clRed);
    EXPECT_TRUE(group->Elements()[0]->Visibility().Contains(V::svChildren));
    EXPECT_EQ(Kinds(H.Styles().GetByName("Default selection")),
              (std::vector<K>{K::etFill, K::etPen, K::etPen, K::etSymbol, K::etSymbol}));
    EXPECT_EQ(static_cast<TPen*>(H.Styles().GetByName("Default selection")->Elements()[2])->WidthUnitsName(), "mm");
}

}  // namespace
}  // namespace tarvik
