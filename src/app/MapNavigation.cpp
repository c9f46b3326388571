/*
 * Turns scroll, wheel and key input into changes of the map view, and computes the panel geometry
 * and status text that go with it. Scales are denominators held in one ascending table, so zooming
 * in means a lower index or a halved scale. Keys go through two steps: a key is first mapped to an
 * action, with no side effects, and the action is then carried out on the draw target. Scroll
 * events are recorded and merged first, then applied in one pan that also resets the burst.
 */
#include "app/MapNavigation.h"

#include "crs/CenterLonProjection.h"
#include "crs/CustomProjection.h"
#include "crs/LatLonProjection.h"
#include "drawing/DrawTarget.h"
#include "geometry/LinesCoordList.h"
#include "project/Project.h"

#include <algorithm>
#include <cmath>

namespace tarvik {

// Entries must stay in ascending order, since wheel zoom steps through neighbouring indices. There
// are 50 of them, index 0 to 49, and TZoomBarGeometry::IndexAt has that 49 written in, so adding
// or removing a scale means changing it there too.
const TStandardScale StandardScales[StandardScaleCount] = {
    {1, ""},           {5, ""},           {10, ""},         {25, ""},           {50, ""},
    {100, ""},         {250, ""},         {500, ""},        {750, "Street number"},
    {1000, ""},        {1250, ""},        {1500, ""},       {2000, ""},         {2500, ""},
    {3500, "Street"},  {5000, ""},        {7500, "Street block"},               {10000, ""},
    {12500, ""},       {15000, ""},       {20000, ""},      {25000, ""},        {30000, "Suburbial"},
    {50000, ""},       {75000, "Town"},   {100000, ""},     {125000, ""},       {150000, ""},
    {200000, ""},      {250000, ""},      {300000, ""},     {350000, "Sub-city"},
    {500000, ""},      {750000, "City"},  {1000000, ""},    {1250000, ""},      {1500000, ""},
    {2000000, ""},     {2500000, "Metropolitan"},           {5000000, ""},      {7500000, "Regional"},
    {10000000, ""},    {15000000, ""},    {25000000, "Country"},                {50000000, ""},
    {75000000, "Continental"},            {100000000, ""},  {250000000, "Global"},
    {500000000, ""},   {1000000000, ""},
};

// Distance is the plain difference, not a ratio: 1750 is 250 away from both 1500 and 2000 and
// gives 1500. Values beyond either end give the end entry, and NaN gives index 0 because no
// comparison with it succeeds.
int NearestStandardScale(double Scale) {
    int best = 0;
    double bestDistance = std::fabs(StandardScales[0].Scale - Scale);
    // Ascending scan replacing only on a strictly smaller distance: ties keep the smaller entry.
    for (int i = 1; i < StandardScaleCount; ++i) {
        const double d = std::fabs(StandardScales[i].Scale - Scale);
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// Snaps to the nearest table entry before stepping, so a free scale such as 1010 moves as 1000
// does. With a positive delta and Step 2, 1000 at index 9 goes to index 7, which is 500. A delta
// of zero counts as zooming out. The clamp holds the result at the table's ends.
int WheelScaleIndex(double Scale, int WheelDelta, int Step) {
    const int index = NearestStandardScale(Scale) + (WheelDelta > 0 ? -Step : Step);
    return std::clamp(index, 0, StandardScaleCount - 1);
}

// Unsigned subtraction keeps the elapsed time right when the counter wraps: Now 50 and LastUpdate
// 4294967286 give 60, hence a step of 2.
int WheelStep(uint32_t Now, uint32_t LastUpdate) { return Now - LastUpdate <= 200 ? 2 : 1; }

int TZoomBarGeometry::IndexAt(int Y) const {
    const int step = Step();
    if (step <= 0) return -1;
    // Rows start at offset 8 and the nearest one wins. With a step of 4, Y 16 is row 2 and returns
    // 47: the top row is the largest scale and the bottom row is index 0.
    const int i = static_cast<int>(std::nearbyint(static_cast<double>(Y - 8) / step));
    if (i < 0 || i > 49) return -1;
    return 49 - i;
}

// Returns false with both bar states untouched when the map has no positive, finite extent. The
// negated test also catches NaN, and it guards the divisions below.
bool ScrollBarsFor(const TDRect& M, const TDRect& V, TScrollBarState& Vertical, TScrollBarState& Horizontal) {
    const double mw = M.Right - M.Left, mh = M.Bottom - M.Top;
    if (!(mw > 0 && mh > 0) || !std::isfinite(mw) || !std::isfinite(mh)) return false;
    const TDRect v(std::max(V.Left, M.Left), std::max(V.Top, M.Top), std::min(V.Right, M.Right),
                   std::min(V.Bottom, M.Bottom));
    auto toBar = [](double fraction) {
        return static_cast<int>(std::nearbyint(std::clamp(fraction, 0.0, 1.0) * ScrollBarRange));
    };
    Vertical.PageSize = toBar((v.Bottom - v.Top) / mh);
    // Measured from M.Bottom, the largest Y, because the bar's zero is at the top of the screen.
    // For a map with Y from 0 to 100 and a view from 20 to 50, the page is 0.3 and the position
    // 0.5 of ScrollBarRange.
    Vertical.Position = toBar((M.Bottom - v.Bottom) / mh);
    Horizontal.PageSize = toBar((v.Right - v.Left) / mw);
    Horizontal.Position = toBar((v.Left - M.Left) / mw);
    return true;
}

bool TScrollBurst::Record(bool Vertical, TScrollCode Code, int Position) {
    if (Code == TScrollCode::scEndScroll) return false;
    // Only an unbroken run of the same code on the same bar accumulates; a change of either
    // restarts the count at 1. The position is simply overwritten, so the latest one counts.
    FCount = FCount > 0 && Code == FCode && Vertical == FVertical ? FCount + 1 : 1;
    FCode = Code;
    FVertical = Vertical;
    FPosition = Position;
    return true;
}

void TScrollBurst::Apply(TDrawTarget& Target, int PageSize) {
    if (FCount == 0) return;
    const double count = FCount;
    // Centre of the thumb as a fraction of the range, used only by scPosition.
    const double thumb = static_cast<double>(FPosition + PageSize / 2) / ScrollBarRange;
    // Up and right move the picture's window towards larger Y and X.
    auto pan = [&](double fraction) {
        if (FVertical)
            Target.PanVertical(fraction * count);
        else
            Target.PanHorizontal(-fraction * count);
    };
    switch (FCode) {
        case TScrollCode::scLineUp: pan(0.2); break;
        case TScrollCode::scLineDown: pan(-0.2); break;
        case TScrollCode::scPageUp: pan(0.8); break;
        case TScrollCode::scPageDown: pan(-0.8); break;
        case TScrollCode::scPosition:
            // An absolute position ignores the count. The vertical value is inverted because the
            // bar runs down from the largest Y, as set up in ScrollBarsFor.
            if (FVertical)
                Target.PanVerticalPos(1 - thumb);
            else
                Target.PanHorizontalPos(thumb);
            break;
        case TScrollCode::scTop:
            if (FVertical)
                Target.PanTopMost();
            else
                Target.PanLeftMost();
            break;
        case TScrollCode::scBottom:
            if (FVertical)
                Target.PanBottomMost();
            else
                Target.PanRightMost();
            break;
        case TScrollCode::scTrack:
        case TScrollCode::scEndScroll: break;
    }
    // The burst is over: the next event counts from one again.
    FCount = 0;
    FCode = TScrollCode::scEndScroll;
}

// The paint box takes what the bars leave, and neighbouring rectangles share edges. For 800 by 600
// with bars of 16 and a zoom bar of 40, the paint box is 744 by 584, the vertical bar spans 744 to
// 760 and the zoom bar 760 to 800. The speed panel fills the corner where the two scroll bars
// meet.
TMapPanelLayout LayoutMapPanel(int Width, int Height, int VBarWidth, int HBarHeight, int ZoomBarWidth) {
    const int w = std::max(Width, 100), h = std::max(Height, 100);
    TMapPanelLayout l;
    const int hBarWidth = w - VBarWidth - ZoomBarWidth;
    const int vBarHeight = h - HBarHeight;
    l.HScrollBar = TRect{0, vBarHeight, hBarWidth, h};
    l.VScrollBar = TRect{hBarWidth, 0, hBarWidth + VBarWidth, vBarHeight};
    l.SpeedPanel = TRect{hBarWidth, vBarHeight, hBarWidth + VBarWidth, h};
    l.ZoomBar = TRect{w - ZoomBarWidth, 0, w, h};
    l.PaintBox = TRect{0, 0, hBarWidth, vBarHeight};
    return l;
}

TMapKeyAction MapKeyAction(TMapKey Key, TClickMode Mode) {
    switch (Key) {
        case TMapKey::mkEnter:
            if (Mode == TClickMode::cmScreenline) return TMapKeyAction::kaTagScreenline;
            if (Mode == TClickMode::cmScreenline2) return TMapKeyAction::kaTagScreenlineInside;
            if (Mode == TClickMode::cmScreenline3) return TMapKeyAction::kaUntagScreenline;
            if (Mode == TClickMode::cmMeasure) return TMapKeyAction::kaClearSelectPoly;
            return TMapKeyAction::kaNone;
        case TMapKey::mkEscape:
            // The range test depends on the declaration order of TClickMode: a mode inserted
            // between cmScreenline and cmMeasure would also clear the selection on Escape.
            if (IsPolygonTagMode(Mode) || (Mode >= TClickMode::cmScreenline && Mode <= TClickMode::cmMeasure))
                return TMapKeyAction::kaStopAndClearSelectPoly;
            return TMapKeyAction::kaStopDrawing;
        case TMapKey::mkEnd: return TMapKeyAction::kaZoomAll;
        case TMapKey::mkLeft: return TMapKeyAction::kaPanLeft;
        case TMapKey::mkRight: return TMapKeyAction::kaPanRight;
        case TMapKey::mkUp: return TMapKeyAction::kaPanUp;
        case TMapKey::mkDown: return TMapKeyAction::kaPanDown;
        case TMapKey::mkPadPlus: return TMapKeyAction::kaZoomIn;
        case TMapKey::mkPadMinus: return TMapKeyAction::kaZoomOut;
        case TMapKey::mkOther: break;
    }
    return TMapKeyAction::kaNone;
}

TMapKeyAction MapKeyPressAction(char Key) {
    // On many keyboards '=' is the unshifted '+' key, so zooming in works without Shift.
    if (Key == '+' || Key == '=') return TMapKeyAction::kaZoomIn;
    if (Key == '-') return TMapKeyAction::kaZoomOut;
    return TMapKeyAction::kaNone;
}

void ApplyMapKeyAction(TDrawTarget& Target, TMapKeyAction Action) {
    switch (Action) {
        case TMapKeyAction::kaZoomAll: Target.ZoomAll(); break;
        case TMapKeyAction::kaPanLeft: Target.PanHorizontal(-0.1); break;
        case TMapKeyAction::kaPanRight: Target.PanHorizontal(0.1); break;
        case TMapKeyAction::kaPanUp: Target.PanVertical(0.1); break;
        case TMapKeyAction::kaPanDown: Target.PanVertical(-0.1); break;
        // Halves the current scale directly rather than moving along StandardScales, so the result
        // need not be a table entry: 2500 becomes 1250, then 625.
        case TMapKeyAction::kaZoomIn: Target.SetScale(Target.Scale() / 2); break;
        case TMapKeyAction::kaZoomOut: Target.SetScale(Target.Scale() * 2); break;
        case TMapKeyAction::kaStopDrawing: Target.StopDrawing(); break;
        case TMapKeyAction::kaStopAndClearSelectPoly:
            Target.StopDrawing();
            Target.ClearSelectPoly();
            break;
        case TMapKeyAction::kaClearSelectPoly: Target.ClearSelectPoly(); break;
        case TMapKeyAction::kaTagScreenline:
        case TMapKeyAction::kaTagScreenlineInside:
            Target.TagScreenline(Action == TMapKeyAction::kaTagScreenlineInside);
            Target.ClearSelectPoly();
            break;
        case TMapKeyAction::kaUntagScreenline:
            Target.UntagScreenline();
            Target.ClearSelectPoly();
            break;
        case TMapKeyAction::kaNone: break;
    }
}

std::string CoordinateSysText(TProject* Project) {
    if (!Project) return {};
    TCustomProjection* projection = Project->Projection();
    if (!projection) return {};
    // The cast yields null both for a missing second projection and for one of another type, so
    // the test below covers both.
    auto* second = dynamic_cast<TCenterLonSpheroidProjection*>(Project->Projection2());
    if (Project->CoordDisplayFormat() == TCoordDisplayFormat::csXY &&
        dynamic_cast<TLatLonProjection*>(projection) && second) {
        std::string text = second->CoordSysName() + "*";
        if (Project->PickMeridian()) {
            const size_t at = text.find("/ Lo");
            // Keeps the text up to and including the four characters of "/ Lo" and appends the
            // rounded centre longitude. What followed is dropped, the asterisk included: "A /
            // Lo9*" with longitude 15 becomes "A / Lo15". Without that marker the text stays as it
            // is.
            if (at != std::string::npos)
                text = text.substr(0, at + 4) +
                       std::to_string(static_cast<long long>(std::nearbyint(static_cast<double>(second->GetCenterLon()))));
        }
        return text;
    }
    auto* own = dynamic_cast<TCenterLonSpheroidProjection*>(projection);
    if (Project->CoordDisplayFormat() != TCoordDisplayFormat::csXY && own) return own->SourceSystem + "*";
    // Reached when neither case above applies; the projection's own name stands in for an empty
    // system name.
    return projection->CoordSysName().empty() ? projection->GetName() : projection->CoordSysName();
}

}  // namespace tarvik
