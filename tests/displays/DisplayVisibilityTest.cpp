// When a display is visible, drawn and selectable on a draw target: switches, scale limits, the
// style at a priority, density, the parent group; counts, bounds and design pictures.
#include "symbology/Display.h"

#include "drawing/DrawTarget.h"
#include "layout/Page.h"
#include "support/TestPrinter.h"
#include "project/MapInterface.h"
#include "symbology/Style.h"

#include "DisplayTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvik {
namespace {

using namespace displays_test;
using V = EStyleVisibility;
using K = TStyleElementType;

// A stand-alone feature class of the project with a fixed count and bounds.
struct TCountedClass {
    TCountedFeature* F;
    TCountedClass(TProject* Project, TFeatureType Kind, int32_t InView) : F(Construct<TCountedFeature>(Project)) {
        F->SetFeatureType(Kind);
        F->InView = InView;
    }
    ~TCountedClass() { F->Free(); }
};

// A target of 400 x 200 pixels at 4 pixels per millimetre (100 mm x 50 mm, 50 cm2). Scale 0 is
// the scale of a target that never fitted a rectangle.
struct TTarget {
    // A preview needs a printer to preview for.
    TTestPrinter Printer{210, 297, 300};
    TUseTestPrinter UsePrinter{Printer};
    TPage Page;
    TDrawTarget Target;
    TTarget(double Scale, bool Printing = false, bool Previewing = false) {
        Page.Printing = Printing;
        Page.ScreenRect = TRect{0, 0, 410, 210};
        Page.SetPreviewing(Previewing);
        Target.SetPage(&Page);
        Target.SetPiWidth(400);
        Target.SetPiHeight(200);
        if (Scale > 0) Target.SetScale(Scale);
    }
    // What the displays see of the target.
    TDrawContextOf Context() const { return TDrawContextOf(&Target); }
};

TEST(DisplayVisibility, SwitchesAndScaleLimits) {
    struct TCase {
        TStyleVisibility Visibility;
        double MinScale, MaxScale, Scale;
        bool Printing, Previewing;
        bool Visible, Conditional;
    };
    const std::vector<TCase> cases{
        {{V::svBrowse, V::svMinScale}, 1000, 0, 1000, false, false, false, true},
        {{V::svBrowse, V::svMinScale}, 1000, 0, 1001, false, false, true, true},
        {{V::svBrowse, V::svMinScale}, 1000, 0, 0, false, false, true, true},
        {{V::svBrowse, V::svMaxScale}, 0, 5000, 0, false, false, false, true},
        {{V::svBrowse, V::svMaxScale}, 0, 5000, 5000, false, false, true, true},
        {{V::svBrowse, V::svMaxScale}, 0, 5000, 5001, false, false, false, true},
        {{V::svPrint}, 0, 0, 1000, false, false, false, false},
        {{V::svPrint}, 0, 0, 1000, true, false, true, false},
        {{V::svPrint}, 0, 0, 1000, false, true, true, false},
        {{V::svBrowse}, 0, 0, 1000, true, false, false, false},
    };
    TDisplayProject H;
    TDisplay* d = H.Displays().Add();
    for (const TCase& c : cases) {
        TTarget t(c.Scale, c.Printing, c.Previewing);
        ASSERT_DOUBLE_EQ(t.Target.Scale(), c.Scale);
        d->SetVisibility(c.Visibility);
        d->SetMinScale(c.MinScale);
        d->SetMaxScale(c.MaxScale);
        bool conditional = false;
        EXPECT_EQ(d->GetVisibleState(t.Context(), conditional), c.Visible) << c.Scale << " " << c.Visibility.Mask();
        EXPECT_EQ(conditional, c.Conditional);
    }
    bool conditional = true;
    EXPECT_TRUE(d->GetVisibleState(nullptr, conditional));
    EXPECT_FALSE(conditional);
}

// The pipeline's own tests compare a scale of 0 with the largest scale, and pass.
TEST(DisplayVisibility, DrawAndSelectTestsTakeScaleZeroAsItIs) {
    TDisplayProject H;
    TDisplay* d = H.Displays().New(H.NewClass("Roads", TFeatureType::ftLines));
    d->SetVisibility({V::svBrowse, V::svMaxScale});
    d->SetMaxScale(5000);
    TTarget zero(0);
    EXPECT_FALSE(d->IsVisible(zero.Context(), false, -10));
    EXPECT_TRUE(d->CanDraw(zero.Context(), K::etPen, -10));
    EXPECT_TRUE(d->CanSelect(zero.Context()));
    TTarget far(8000);
    EXPECT_FALSE(d->CanDraw(far.Context(), K::etPen, -10));
    EXPECT_FALSE(d->CanSelect(far.Context()));
    d->SetIsSelectable(false);
    EXPECT_FALSE(d->CanSelect(zero.Context()));
    // Labels are drawn only for a text class or with a label field.
    EXPECT_TRUE(d->CanDraw(zero.Context(), K::etFont, -10));
    d->SetLabelFieldName("");
    EXPECT_FALSE(d->CanDraw(zero.Context(), K::etFont, -10));
    TDisplay* empty = H.Displays().Add();
    EXPECT_FALSE(empty->CanDraw(zero.Context(), K::etPen, -10));
}

TEST(DisplayVisibility, StyleVisibilityByPriority) {
    TDisplayProject H;
    TTarget t(1000);
    // A line display whose style holds only a font: visible for its labels only.
    TNewStyle* labels = H.Styles().New("Labels only");
    labels->StyleElements()->Add(K::etFont);
    TDisplay* lines = H.Displays().New("Streets", H.NewClass("Streets", TFeatureType::ftLines), labels);
    ASSERT_EQ(lines->StyleSet(), labels);
    for (int32_t priority : {-10, 0}) EXPECT_TRUE(lines->IsStyleVisible(t.Context(), priority)) << priority;
    EXPECT_FALSE(lines->IsStyleVisible(t.Context(), 2));
    // Without a label field nothing of it shows.
    lines->SetLabelFieldName("");
    EXPECT_FALSE(lines->IsStyleVisible(t.Context(), -10));

    // A raster-only display shows in the first pass and the any-priority pass only.
    TDisplay* raster = H.Displays().New(H.NewClass("Photos", TFeatureType::ftPicture));
    for (int32_t priority : {-10, -5}) EXPECT_TRUE(raster->IsStyleVisible(t.Context(), priority)) << priority;
    for (int32_t priority : {0, 2}) EXPECT_FALSE(raster->IsStyleVisible(t.Context(), priority)) << priority;
    bool conditional = false;
    EXPECT_TRUE(raster->GetStyleVisibleState(t.Context(), conditional));

    // A display without a feature is style-visible; a group display's own style is not asked.
    TDisplay* group = H.Displays().Add();
    group->SetIsGroup(true);
    group->SetNewStyle(labels);
    EXPECT_TRUE(group->IsVisible(t.Context(), false, 2));
}

TEST(DisplayVisibility, DensityAndParentGroup) {
    TDisplayProject H;
    TCountedClass towns(H.P, TFeatureType::ftSymbol, 250);
    TDisplay* group = H.Displays().Add();
    group->SetIsGroup(true);
    TDisplay* d = group->ChildDisplays()->Add();
    d->SetFeature(towns.F);
    TTarget t(1000);
    EXPECT_DOUBLE_EQ(d->GetDensity(t.Context()), 5.0);
    struct TCase {
        bool Flag;
        double MaxDensity;
        bool Visible;
    };
    for (const TCase& c : std::vector<TCase>{{true, 4, false}, {true, 5, true}, {true, 0, true}, {false, 4, true}}) {
        d->SetVisibility(c.Flag ? TStyleVisibility{V::svBrowse, V::svMaxDens} : TStyleVisibility{V::svBrowse});
        d->SetMaxDensity(c.MaxDensity);
        EXPECT_EQ(d->IsVisible(t.Context(), false, -10), c.Visible) << c.MaxDensity;
    }
    d->SetVisibility({V::svBrowse});
    EXPECT_EQ(group->GetEntityCount(TDRect(0, 0, 1, 1), t.Context()), 250);
    EXPECT_EQ(group->GetVisibleChildCount(t.Context()), 1);

    // A member of a switched-off group is visible on its own, not with its parent.
    group->SetVisible(false);
    EXPECT_TRUE(d->IsVisible(t.Context(), false, -10));
    EXPECT_FALSE(d->IsVisible(t.Context(), true, -10));
    std::vector<TDisplay*> collected;
    H.Displays().CollectDisplays(collected, t.Context());
    EXPECT_TRUE(collected.empty());
    H.Displays().CollectDisplays(collected, nullptr);
    EXPECT_EQ(collected, (std::vector<TDisplay*>{group, d}));

    // A member switched off does not count in its group.
    group->SetVisible(true);
    d->SetVisible(false);
    EXPECT_EQ(group->GetEntityCount(TDRect(0, 0, 1, 1), t.Context()), 0);
    EXPECT_EQ(group->GetEntityCount(TDRect(0, 0, 1, 1), nullptr), 250);
    EXPECT_EQ(group->GetVisibleChildCount(t.Context()), 0);
    TTarget flat(1000);
    flat.Target.SetPiHeight(0);
    EXPECT_DOUBLE_EQ(d->GetDensity(flat.Context()), 0);
}

TEST(DisplayVisibility, BoundsOfTheFeatures) {
    TDisplayProject H;
    TCountedClass a(H.P, TFeatureType::ftArea, 0), b(H.P, TFeatureType::ftArea, 0), c(H.P, TFeatureType::ftArea, 0);
    TDisplay* group = H.Displays().Add();
    group->SetIsGroup(true);
    for (TCountedFeature* f : {a.F, b.F, c.F}) group->ChildDisplays()->Add()->SetFeature(f);
    TDRect r(5, 5, 6, 6);
    // All empty: the all-zero rectangle, and an empty rectangle stays empty.
    const TDRect zero = group->GetBoundsRect();
    EXPECT_TRUE(zero.Left == 0 && zero.Top == 0 && zero.Right == 0 && zero.Bottom == 0);
    TDRect none{};
    EXPECT_FALSE(group->UnionBoundsRect(none));
    EXPECT_FALSE(group->UnionBoundsRect(r));
    EXPECT_DOUBLE_EQ(r.Left, 5);
    a.F->SetBoundsRect(TDRect(0, 0, 10, 10));
    c.F->SetBoundsRect(TDRect(5, 5, 20, 30));
    const TDRect bounds = group->GetBoundsRect();
    EXPECT_DOUBLE_EQ(bounds.Left, 0);
    EXPECT_DOUBLE_EQ(bounds.Top, 0);
    EXPECT_DOUBLE_EQ(bounds.Right, 20);
    EXPECT_DOUBLE_EQ(bounds.Bottom, 30);
    EXPECT_TRUE(group->UnionBoundsRect(r));
    EXPECT_DOUBLE_EQ(r.Bottom, 30);
    EXPECT_FALSE(group->UnionBoundsRect(r));
    TDRect fresh{};
    EXPECT_TRUE(group->UnionBoundsRect(fresh));
    EXPECT_DOUBLE_EQ(fresh.Right, 20);
}

TEST(DisplayVisibility, AllowedTypesKindsAndPictures) {
    TDisplayProject H;
    TCountedClass mixed(H.P, TFeatureType::ftSymbol, 0);
    mixed.F->SetAllowedTypes({TFeatureType5::ft5Points, TFeatureType5::ft5Lines});
    TDisplay* d = H.Displays().Add();
    d->SetFeature(mixed.F);
    EXPECT_EQ(d->AllowedTypes(), (TFeatureTypes5{TFeatureType5::ft5Points, TFeatureType5::ft5Lines}));
    d->SetAllowedTypes({TFeatureType5::ft5Lines});
    EXPECT_EQ(d->AllowedTypes(), TFeatureTypes5{TFeatureType5::ft5Lines});
    d->SetAllowedTypes({TFeatureType5::ft5Polygons});
    EXPECT_EQ(d->AllowedTypes(), TFeatureTypes5{});
    EXPECT_EQ(d->SmallDesignPictureIndex(), -1);
    EXPECT_EQ(d->LargeDesignPictureIndex(), -1);

    TDisplay* raster = H.Displays().New(H.NewClass("Photos", TFeatureType::ftPicture));
    EXPECT_FALSE(raster->InLegend());
    EXPECT_EQ(raster->SmallDesignPictureIndex(), 17);
    EXPECT_EQ(raster->LargeDesignPictureIndex(), 12);
    TDisplay* group = H.Displays().Add();
    group->SetIsGroup(true);
    EXPECT_EQ(group->SmallDesignPictureIndex(), 8);
    EXPECT_EQ(group->LargeDesignPictureIndex(), 1);
    EXPECT_EQ(group->FeatureType(), TFeatureType::ftUndetermined);
}

}  // namespace
}  // namespace tarvik
