// When a display is drawn and searched on a draw target: its own switch and scale limits, what
// its style shows at a priority, its density limit and its group; the entity counts and bounds
// behind those answers; and the forwarders that hand device point lists to the style.
#include "symbology/Display.h"

#include "drawing/DrawTarget.h"
#include "features/CustomFeatures.h"
#include "features/GeoFeature.h"
#include "layout/Page.h"
#include "symbology/Style.h"

#include <algorithm>
#include <cmath>

namespace tarvik {

namespace {

using DisplayKind = TStyleElementType;
using DisplayShow = EStyleVisibility;

const TFeatureTypes5 DisplayRasterOnly{TFeatureType5::ft5Raster};

// A printing or previewing target uses the print switch, any other the browse switch.
DisplayShow DisplaySwitchOf(const TDrawTarget* DrawTarget) {
    const TPage* page = DrawTarget ? DrawTarget->Page() : nullptr;
    return page && (page->Printing || page->Previewing) ? DisplayShow::svPrint : DisplayShow::svBrowse;
}

bool DisplayBoundsEmpty(const TDRect& R) {
    return std::fabs(R.Left) < 1e-12 && std::fabs(R.Top) < 1e-12 && std::fabs(R.Right) < 1e-12 &&
           std::fabs(R.Bottom) < 1e-12;
}

}  // namespace

bool TDisplay::GetVisible(bool Preview) const {
    return FVisibility.Contains(Preview ? DisplayShow::svPrint : DisplayShow::svBrowse);
}

void TDisplay::SetVisible(bool Value) {
    if (Value)
        FVisibility = FVisibility + TStyleVisibility{DisplayShow::svPrint, DisplayShow::svBrowse};
    else
        FVisibility = FVisibility - TStyleVisibility{DisplayShow::svPrint, DisplayShow::svBrowse};
}

bool TDisplay::GetVisibleState(TDrawTarget* DrawTarget, bool& ScaleConditional) const {
    ScaleConditional = false;
    if (!DrawTarget) return true;
    if (!FVisibility.Contains(DisplaySwitchOf(DrawTarget))) return false;
    const double scale = DrawTarget->Scale();
    bool visible = true;
    if (FVisibility.Contains(DisplayShow::svMinScale)) {
        visible = scale > FMinScale || scale == 0;
        ScaleConditional = true;
    }
    if (visible && FVisibility.Contains(DisplayShow::svMaxScale)) {
        // Written so that an undefined scale passes the comparison.
        visible = scale != 0 && !(scale > FMaxScale);
        ScaleConditional = true;
    }
    return visible;
}

TStyleElementTypes TDisplay::ElementTypes(bool WithRaster) const {
    TCustomFeature* feature = Feature();
    TFeatureTypes5 effective;
    if (feature) {
        effective = feature->GetAllowedTypes();
        if (!AllowedTypes().Empty()) effective = effective * AllowedTypes();
    }
    if (effective.Contains(TFeatureType5::ft5Polygons))
        return {DisplayKind::etPen, DisplayKind::etFill, DisplayKind::etSymbol};
    if (effective.Contains(TFeatureType5::ft5Lines)) return {DisplayKind::etPen, DisplayKind::etSymbol};
    if (WithRaster && effective.Contains(TFeatureType5::ft5Raster) && FShowPolysForRaster)
        return {DisplayKind::etPen, DisplayKind::etFill, DisplayKind::etSymbol};
    return {DisplayKind::etSymbol};
}

// Fonts count for a display that labels: one with a label field whose style draws more than
// fonts only when invisible features are labelled too, or a text class.
bool TDisplay::LabelFontsAsked() const {
    TCustomFeature* feature = Feature();
    TNewStyle* style = NewStyle();
    const bool noLabels = FLabelFieldName.empty() || (!FLabelInvisibleFeatures && style && !style->HasOnlyFonts(ElementTypes(true)));
    return !(noLabels && feature && feature->GetFeatureType() != TFeatureType::ftText);
}

bool TDisplay::IsStyleVisible(TDrawTarget* DrawTarget, int32_t Priority) const {
    TCustomFeature* feature = Feature();
    if (!feature || feature->GetIsGroup() || feature->GetAllowedTypes().Empty()) return true;
    TFeatureTypes5 effective = feature->GetAllowedTypes();
    if (!AllowedTypes().Empty()) effective = effective * AllowedTypes();
    if (effective == DisplayRasterOnly && !FShowPolysForRaster) return Priority == -5 || Priority == -10;
    TNewStyle* style = NewStyle();
    if (!style) return false;
    if (style->IsVisible(ElementTypes(true), DrawTarget, Priority)) return true;
    if (Priority != -10 && Priority != 0) return false;
    if (!LabelFontsAsked()) return false;
    return style->IsVisible(DisplayKind::etFont, DrawTarget, Priority);
}

bool TDisplay::GetStyleVisibleState(TDrawTarget* DrawTarget, bool& ScaleConditional) const {
    ScaleConditional = false;
    TCustomFeature* feature = Feature();
    if (!feature || feature->GetIsGroup() || feature->GetAllowedTypes().Empty() ||
        feature->GetAllowedTypes() == DisplayRasterOnly)
        return true;
    TNewStyle* style = NewStyle();
    if (!style) return false;
    bool elementsConditional = false;
    if (style->GetVisibleState(ElementTypes(false), DrawTarget, elementsConditional)) {
        ScaleConditional = elementsConditional;
        return true;
    }
    ScaleConditional = elementsConditional;
    if (LabelFontsAsked()) {
        bool fontsConditional = false;
        if (style->GetVisibleState(TStyleElementTypes{DisplayKind::etFont}, DrawTarget, fontsConditional)) {
            ScaleConditional = fontsConditional;
            return true;
        }
        ScaleConditional = elementsConditional || fontsConditional;
    }
    return false;
}

bool TDisplay::IsVisible(TDrawTarget* DrawTarget, bool CheckParent, int32_t Priority) {
    bool scaleConditional = false;
    if (!GetVisibleState(DrawTarget, scaleConditional)) return false;
    if (!FIsGroup && !IsStyleVisible(DrawTarget, Priority)) return false;
    if (CheckParent)
        if (TDisplay* parent = ParentDisplay(); parent && !parent->IsVisible(DrawTarget, true, -10)) return false;
    if (FVisibility.Contains(DisplayShow::svMaxDens) && FMaxDensity > 0) return GetDensity(DrawTarget) <= FMaxDensity;
    return true;
}

double TDisplay::GetDensity(TDrawTarget* DrawTarget) {
    if (!DrawTarget) return 0;
    const double squareCm = DrawTarget->MmWidth() * DrawTarget->MmHeight() / 100;
    if (!(squareCm > 0)) return 0;
    return GetEntityCount(DrawTarget->VisibleRect(), DrawTarget) / squareCm;
}

// The switch and both scale limits, without the special case of a scale of 0.
bool TDisplay::SwitchAndScale(TDrawTarget* DrawTarget) const {
    if (!DrawTarget) return true;
    if (!FVisibility.Contains(DisplaySwitchOf(DrawTarget))) return false;
    const double scale = DrawTarget->Scale();
    if (FVisibility.Contains(DisplayShow::svMinScale) && !(scale > FMinScale)) return false;
    if (FVisibility.Contains(DisplayShow::svMaxScale) && scale > FMaxScale) return false;
    return true;
}

bool TDisplay::CanDraw(TDrawTarget* DrawTarget, TStyleElementType DrawType, int32_t Priority) const {
    if (!FFeature || !SwitchAndScale(DrawTarget)) return false;
    if (DrawType == DisplayKind::etFont && FFeature->GetFeatureType() != TFeatureType::ftText && FLabelFieldName.empty())
        return false;
    if (FFeature->GetAllowedTypes() == DisplayRasterOnly) return true;
    TNewStyle* style = NewStyle();
    return style && style->IsVisible(DrawType, DrawTarget, Priority);
}

bool TDisplay::CanSelect(TDrawTarget* DrawTarget) const {
    if (!FIsSelectable || (!FFeature && !FIsGroup)) return false;
    if (!SwitchAndScale(DrawTarget)) return false;
    if (!FFeature || FFeature->GetIsGroup() || !FNewStyle || FFeature->GetAllowedTypes().Empty()) return true;
    const TFeatureTypes5 allowed = FFeature->GetAllowedTypes();
    TStyleElementTypes kinds;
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
    return FNewStyle->IsVisible(kinds, DrawTarget, -10) ||
           (!FLabelFieldName.empty() && FNewStyle->IsVisible(DisplayKind::etFont, DrawTarget, -10));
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

int32_t TDisplay::GetEntityCount(const TDRect& Rect, TDrawTarget* DrawTarget) {
    if (FIsGroup) {
        int32_t count = 0;
        for (int i = 0; i < FChildDisplays->Count(); ++i) {
            TDisplay* child = FChildDisplays->GetItem(i);
            if (!DrawTarget || child->IsVisible(DrawTarget, false, -10)) count += child->GetEntityCount(Rect, DrawTarget);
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
        if (!any)
            bounds = r;
        else
            ExtendDRect(r, bounds);
        any = true;
    }
    return any ? bounds : TDRect{};
}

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

void TDisplay::DrawPolylines(TDrawTarget& DrawTarget, const TPoint* Points, const int32_t* Parts,
                             int32_t PartCount, int32_t Priority) {
    if (FNewStyle) FNewStyle->DrawPolylines(DrawTarget, Points, Parts, PartCount, Priority);
}

void TDisplay::DrawPolygons(TDrawTarget& DrawTarget, const TPoint* Points, const int32_t* Parts, int32_t PartCount) {
    if (FNewStyle) FNewStyle->DrawPolygons(DrawTarget, Points, Parts, PartCount);
}

void TDisplay::DrawFills(TDrawTarget& DrawTarget, const TPoint* Points, const int32_t* Parts, int32_t PartCount) {
    if (FNewStyle) FNewStyle->DrawFills(DrawTarget, Points, Parts, PartCount);
}

void TDisplay::DrawSymbols(TDrawTarget& DrawTarget, const TPoint* Points, const float* Angles, int32_t PointCount) {
    if (FNewStyle) FNewStyle->DrawSymbols(DrawTarget, Points, Angles, PointCount);
}

void TDisplay::DrawText(TDrawTarget& DrawTarget, const TPoint* Points, const float* Angles, TStrings& Text,
                        int32_t PointCount, bool LabelText) {
    if (FNewStyle) FNewStyle->DrawText(DrawTarget, Points, Angles, Text, PointCount, LabelText);
}

void TDisplay::DrawSample(TCanvas& Canvas, const TRect& Rect, TDrawTarget* DrawTarget) {
    TCustomFeature* feature = Feature();
    if (!feature || !FNewStyle) return;
    TFeatureTypes5 kinds = feature->GetAllowedTypes();
    if (kinds == DisplayRasterOnly && FShowPolysForRaster) kinds = {TFeatureType5::ft5Polygons};
    FNewStyle->DrawSample(Canvas, Rect, kinds, DrawTarget);
}

}  // namespace tarvik
