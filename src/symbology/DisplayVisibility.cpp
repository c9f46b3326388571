// When a display is drawn and searched on a surface: its own switch and scale limits, what
// its style shows at a priority, its density limit and its group; the entity counts and bounds
// behind those answers; and the forwarders that hand device point lists to the style.
#include "symbology/Display.h"

#include "features/CustomFeatures.h"
#include "features/GeoFeature.h"
#include "symbology/DrawContext.h"
#include "symbology/Style.h"

#include <algorithm>
#include <cmath>

namespace tarvik {

namespace {

using DisplayKind = TStyleElementType;
using DisplayShow = EStyleVisibility;

// Compared with ==, so a feature that allows raster together with another type does not match.
const TFeatureTypes5 DisplayRasterOnly{TFeatureType5::ft5Raster};

// A printout or its preview uses the print switch, any other surface the browse switch.
DisplayShow DisplaySwitchOf(const TDrawContext* Context) {
    return Context && Context->Printing ? DisplayShow::svPrint : DisplayShow::svBrowse;
}

// Only a rectangle with all four sides near 0 counts as empty. A single point at (5, 5, 5, 5) has
// no area but is not empty, so it still takes part in the bounds below.
bool DisplayBoundsEmpty(const TDRect& R) {
    return std::fabs(R.Left) < 1e-12 && std::fabs(R.Top) < 1e-12 && std::fabs(R.Right) < 1e-12 &&
           std::fabs(R.Bottom) < 1e-12;
}

}  // namespace

bool TDisplay::GetVisible(bool Preview) const {
    return FVisibility.Contains(Preview ? DisplayShow::svPrint : DisplayShow::svBrowse);
}

// Moves the print and browse switches together. The scale and density flags kept in the same set
// stay as they are.
void TDisplay::SetVisible(bool Value) {
    if (Value)
        FVisibility = FVisibility + TStyleVisibility{DisplayShow::svPrint, DisplayShow::svBrowse};
    else
        FVisibility = FVisibility - TStyleVisibility{DisplayShow::svPrint, DisplayShow::svBrowse};
}

// Tells whether the display's own settings show it, and through ScaleConditional whether a scale
// limit had a part in the answer. The minimum is exclusive and the maximum inclusive: with limits
// 10000 and 50000, a scale of 10000 is hidden and 50000 is shown. A scale of 0 passes the minimum
// but fails the maximum.
bool TDisplay::GetVisibleState(const TDrawContext* Context, bool& ScaleConditional) const {
    ScaleConditional = false;
    if (!Context) return true;
    // Leaves ScaleConditional false, since no change of scale brings back a display that is
    // switched off.
    if (!FVisibility.Contains(DisplaySwitchOf(Context))) return false;
    const double scale = Context->Scale;
    bool visible = true;
    if (FVisibility.Contains(DisplayShow::svMinScale)) {
        visible = scale > FMinScale || scale == 0;
        ScaleConditional = true;
    }
    // Skipped once the minimum has failed, so that the maximum cannot turn the answer back to
    // true.
    if (visible && FVisibility.Contains(DisplayShow::svMaxScale)) {
        // Written so that an undefined scale passes the comparison.
        visible = scale != 0 && !(scale > FMaxScale);
        ScaleConditional = true;
    }
    return visible;
}

// The display's own types narrow those of the feature, and an empty set means no narrowing.
// Without a feature the effective set stays empty and the result is symbols alone.
TStyleElementTypes TDisplay::ElementTypes(bool WithRaster) const {
    TCustomFeature* feature = Feature();
    TFeatureTypes5 effective;
    if (feature) {
        effective = feature->GetAllowedTypes();
        if (!AllowedTypes().Empty()) effective = effective * AllowedTypes();
    }
    return ElementTypesOf(effective, WithRaster);
}

TStyleElementTypes TDisplay::ElementTypesOf(TFeatureTypes5 Effective, bool WithRaster) const {
    // The richest geometry is tested first: a feature with both polygons and lines must keep its
    // fill, which the line case would drop.
    if (Effective.Contains(TFeatureType5::ft5Polygons))
        return {DisplayKind::etPen, DisplayKind::etFill, DisplayKind::etSymbol};
    if (Effective.Contains(TFeatureType5::ft5Lines)) return {DisplayKind::etPen, DisplayKind::etSymbol};
    if (WithRaster && Effective.Contains(TFeatureType5::ft5Raster) && FShowPolysForRaster)
        return {DisplayKind::etPen, DisplayKind::etFill, DisplayKind::etSymbol};
    return {DisplayKind::etSymbol};
}

// Fonts count for a display that labels: one with a label field whose style draws more than
// fonts only when invisible features are labelled too, or a text class.
bool TDisplay::LabelFontsAsked() const {
    TCustomFeature* feature = Feature();
    TNewStyle* style = NewStyle();
    // A polygon display with a label field whose style also draws pens gets no fonts unless
    // FLabelInvisibleFeatures is set. With no style, the label field alone decides.
    const bool noLabels = FLabelFieldName.empty() || (!FLabelInvisibleFeatures && style && !style->HasOnlyFonts(ElementTypes(true)));
    return !(noLabels && feature && feature->GetFeatureType() != TFeatureType::ftText);
}

bool TDisplay::IsStyleVisible(const TDrawContext* Context, int32_t Priority) const {
    TCustomFeature* feature = Feature();
    if (!feature || feature->GetIsGroup()) return true;
    // Drawing asks this for every display, pass and priority: the feature's types (a query
    // finds them through its parents) are read once. Feature() is the bound feature, so
    // AllowedTypes is AllowedTypesOf them.
    const TFeatureTypes5 featureTypes = feature->GetAllowedTypes();
    if (featureTypes.Empty()) return true;
    const TFeatureTypes5 allowed = AllowedTypesOf(featureTypes);
    const TFeatureTypes5 effective = allowed.Empty() ? featureTypes : featureTypes * allowed;
    // Raster that is not shown as polygons does not depend on the style, so it is answered before
    // the style is looked up and needs none.
    if (effective == DisplayRasterOnly && !FShowPolysForRaster) return Priority == -5 || Priority == -10;
    TNewStyle* style = NewStyle();
    if (!style) return false;
    if (style->IsVisible(ElementTypesOf(effective, true), Context, Priority)) return true;
    // Fonts are considered at these two priorities only; at any other, the pens, fills and symbols
    // tested above have settled the answer.
    if (Priority != -10 && Priority != 0) return false;
    if (!LabelFontsAsked()) return false;
    return style->IsVisible(DisplayKind::etFont, Context, Priority);
}

// Works like IsStyleVisible but without a priority, and reports whether scale affected the result.
// When something is visible, ScaleConditional comes from the element group that made it so, either
// the geometry or the fonts.
bool TDisplay::GetStyleVisibleState(const TDrawContext* Context, bool& ScaleConditional) const {
    ScaleConditional = false;
    TCustomFeature* feature = Feature();
    if (!feature || feature->GetIsGroup() || feature->GetAllowedTypes().Empty() ||
        feature->GetAllowedTypes() == DisplayRasterOnly)
        return true;
    TNewStyle* style = NewStyle();
    if (!style) return false;
    bool elementsConditional = false;
    if (style->GetVisibleState(ElementTypes(false), Context, elementsConditional)) {
        ScaleConditional = elementsConditional;
        return true;
    }
    ScaleConditional = elementsConditional;
    if (LabelFontsAsked()) {
        bool fontsConditional = false;
        if (style->GetVisibleState(TStyleElementTypes{DisplayKind::etFont}, Context, fontsConditional)) {
            ScaleConditional = fontsConditional;
            return true;
        }
        // Nothing is visible here, so a scale condition in either group means another scale might
        // show the display.
        ScaleConditional = elementsConditional || fontsConditional;
    }
    return false;
}

// Asks the display's own switch and limits first, then the style, then the chain of parents, each
// of which asks its own parent in turn. Density comes last because it has to count entities.
// Groups skip the style test.
bool TDisplay::IsVisible(const TDrawContext* Context, bool CheckParent, int32_t Priority) {
    bool scaleConditional = false;
    if (!GetVisibleState(Context, scaleConditional)) return false;
    if (!FIsGroup && !IsStyleVisible(Context, Priority)) return false;
    if (CheckParent)
        if (TDisplay* parent = ParentDisplay(); parent && !parent->IsVisible(Context, true, -10)) return false;
    if (FVisibility.Contains(DisplayShow::svMaxDens) && FMaxDensity > 0) return GetDensity(Context) <= FMaxDensity;
    return true;
}

// Entities per square centimetre of paper: 1000 entities on 200 by 100 mm, which is 200 square
// centimetres, give 5.
double TDisplay::GetDensity(const TDrawContext* Context) {
    if (!Context) return 0;
    const double squareCm = Context->MmWidth() * Context->MmHeight() / 100;
    // Written as a negation so that a not-a-number area, as from 0 / 0 in MmWidth, also returns 0.
    // Such a density passes a positive limit.
    if (!(squareCm > 0)) return 0;
    return GetEntityCount(Context->VisibleRect, Context) / squareCm;
}

// The switch and both scale limits, without the special case of a scale of 0.
bool TDisplay::SwitchAndScale(const TDrawContext* Context) const {
    if (!Context) return true;
    if (!FVisibility.Contains(DisplaySwitchOf(Context))) return false;
    const double scale = Context->Scale;
    // A scale of 0 fails a minimum of 0 or more here, while GetVisibleState lets it pass.
    if (FVisibility.Contains(DisplayShow::svMinScale) && !(scale > FMinScale)) return false;
    if (FVisibility.Contains(DisplayShow::svMaxScale) && scale > FMaxScale) return false;
    return true;
}

// Answers for one kind of element. Parents and the density limit are not consulted, which
// IsVisible does.
bool TDisplay::CanDraw(const TDrawContext* Context, TStyleElementType DrawType, int32_t Priority) const {
    if (!FFeature || !SwitchAndScale(Context)) return false;
    if (DrawType == DisplayKind::etFont && FFeature->GetFeatureType() != TFeatureType::ftText && FLabelFieldName.empty())
        return false;
    // A raster-only feature passes without a style, whatever element is asked for, once the font
    // test above is passed.
    if (FFeature->GetAllowedTypes() == DisplayRasterOnly) return true;
    TNewStyle* style = NewStyle();
    return style && style->IsVisible(DrawType, Context, Priority);
}

// A group needs just its selectable flag, switch and scale limits. A display without a style can
// still be selected, whereas CanDraw refuses it unless its feature is raster-only.
bool TDisplay::CanSelect(const TDrawContext* Context) const {
    if (!FIsSelectable || (!FFeature && !FIsGroup)) return false;
    if (!SwitchAndScale(Context)) return false;
    if (!FFeature || FFeature->GetIsGroup() || !FNewStyle || FFeature->GetAllowedTypes().Empty()) return true;
    const TFeatureTypes5 allowed = FFeature->GetAllowedTypes();
    TStyleElementTypes kinds;
    // Raster is tested before polygons, the reverse of ElementTypesOf, so a feature allowing both
    // is judged as raster and its symbols are not asked about.
    if (allowed.Contains(TFeatureType5::ft5Raster)) {
        if (!FShowPolysForRaster) return true;
        kinds = {DisplayKind::etPen, DisplayKind::etFill};
    } else if (allowed.Contains(TFeatureType5::ft5Polygons)) {
        kinds = {DisplayKind::etPen, DisplayKind::etFill, DisplayKind::etSymbol};
    } else if (allowed.Contains(TFeatureType5::ft5Lines)) {
        kinds = {DisplayKind::etPen, DisplayKind::etSymbol};
    } else {
        kinds = {DisplayKind::etSymbol};
    }
    return FNewStyle->IsVisible(kinds, Context, -10) ||
           (!FLabelFieldName.empty() && FNewStyle->IsVisible(DisplayKind::etFont, Context, -10));
}

int32_t TDisplay::GetEntityCount() {
    // Each feature class once, its own entities only, as the key-ordered walk counts them.
    std::vector<TGeoFeature*> classes;
    for (TGeoFeature* geo : AllGeoFeatures())
        if (std::find(classes.begin(), classes.end(), geo) == classes.end()) classes.push_back(geo);
    int32_t count = 0;
    for (TGeoFeature* geo : classes) count += geo->GetEntityCount(false);
    return count;
}

// Counts what lies in the rectangle. A group adds up its visible children, or all of them without
// a context; a feature shown by two children counts twice, unlike in the count without a
// rectangle.
int32_t TDisplay::GetEntityCount(const TDRect& Rect, const TDrawContext* Context) {
    if (FIsGroup) {
        int32_t count = 0;
        for (int i = 0; i < FChildDisplays->Count(); ++i) {
            TDisplay* child = FChildDisplays->GetItem(i);
            // The parent check must stay off: a child would ask this group, whose density limit
            // would count its children again, without end.
            if (!Context || child->IsVisible(Context, false, -10)) count += child->GetEntityCount(Rect, Context);
        }
        return count;
    }
    TCustomFeature* feature = Feature();
    return feature ? feature->GetEntityCount(Rect, true) : 0;
}

TDRect TDisplay::GetBoundsRect() {
    TDRect bounds{};
    bool any = false;
    for (TCustomFeature* feature : AllFeatures()) {
        const TDRect r = feature->GetBoundsRect();
        if (DisplayBoundsEmpty(r)) continue;
        // The first non-empty rectangle replaces the zero start value. Extending from zero would
        // stretch a box from 100 to 200 back to the origin.
        if (!any)
            bounds = r;
        else
            ExtendDRect(r, bounds);
        any = true;
    }
    return any ? bounds : TDRect{};
}

// Grows R by this display's bounds. An empty R is replaced rather than extended, and the result
// then tells whether there were any bounds; otherwise it is what ExtendDRect returns.
bool TDisplay::UnionBoundsRect(TDRect& R) {
    const TDRect bounds = GetBoundsRect();
    if (DisplayBoundsEmpty(R)) {
        R = bounds;
        return !DisplayBoundsEmpty(R);
    }
    // Empty bounds must not pull R towards the origin.
    if (DisplayBoundsEmpty(bounds)) return false;
    return ExtendDRect(bounds, R);
}

// ---- drawing ----

void TDisplay::DrawPolylines(const TDrawContext& Context, const TPoint* Points, const int32_t* Parts, int32_t PartCount,
                             int32_t Priority) {
    // This and the forwarders below test no visibility themselves; without a style they draw
    // nothing.
    if (FNewStyle) FNewStyle->DrawPolylines(Context, Points, Parts, PartCount, Priority);
}

void TDisplay::DrawPolygons(const TDrawContext& Context, const TPoint* Points, const int32_t* Parts,
                            int32_t PartCount) {
    if (FNewStyle) FNewStyle->DrawPolygons(Context, Points, Parts, PartCount);
}

void TDisplay::DrawFills(const TDrawContext& Context, const TPoint* Points, const int32_t* Parts, int32_t PartCount) {
    if (FNewStyle) FNewStyle->DrawFills(Context, Points, Parts, PartCount);
}

void TDisplay::DrawSymbols(const TDrawContext& Context, const TPoint* Points, const float* Angles, int32_t PointCount) {
    if (FNewStyle) FNewStyle->DrawSymbols(Context, Points, Angles, PointCount);
}

void TDisplay::DrawText(const TDrawContext& Context, const TPoint* Points, const float* Angles, TStrings& Text,
                        int32_t PointCount, bool LabelText) {
    if (FNewStyle) FNewStyle->DrawText(Context, Points, Angles, Text, PointCount, LabelText);
}

void TDisplay::DrawSample(TCanvas& Canvas, const TRect& Rect, const TDrawContext* Context) {
    TCustomFeature* feature = Feature();
    if (!feature || !FNewStyle) return;
    TFeatureTypes5 kinds = feature->GetAllowedTypes();
    // The sample then shows the pen and fill of the polygons that stand in for the raster.
    if (kinds == DisplayRasterOnly && FShowPolysForRaster) kinds = {TFeatureType5::ft5Polygons};
    FNewStyle->DrawSample(Canvas, Rect, kinds, Context);
}

}  // namespace tarvik
