// Zooming, panning and the drawing pass of a draw target. Every operation here ends in
// ChangeVisibleRect or a VisibleRect write, so the fitting to the drawing area, the view's limit,
// the zoom history and the redraw request stay in one place.
#include "drawing/DrawTarget.h"

#include "drawing/MapView.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "platform/os/Clock.h"
#include "platform/rtl/ScopeGuard.h"
#include "project/Project.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace tarvik {

namespace {

// The single drawer shared by all targets lives in this function-local static. It is handed out by
// reference so that SetDrawViewProc can overwrite it. It starts as null, and while it is null
// DrawView returns without drawing.
TDrawViewProc& InstalledDrawViewProc() {
    static TDrawViewProc proc = nullptr;
    return proc;
}

// Closes an update bracket also when the zoom fails half-way, so the history never stays locked.
class TUpdateBracket {
public:
    explicit TUpdateBracket(TDrawTarget& Target) : FTarget(Target) { FTarget.BeginUpdate(); }
    ~TUpdateBracket() { FTarget.EndUpdate(); }
    // A copy would call EndUpdate a second time for one BeginUpdate.
    TUpdateBracket(const TUpdateBracket&) = delete;
    TUpdateBracket& operator=(const TUpdateBracket&) = delete;

private:
    TDrawTarget& FTarget;
};

}  // namespace

// Returns the drawer it replaces, so a caller can put that one back later; passing null switches
// drawing off.
TDrawViewProc SetDrawViewProc(TDrawViewProc Proc) {
    TDrawViewProc old = InstalledDrawViewProc();
    InstalledDrawViewProc() = Proc;
    return old;
}

// ---- zooms ----

void TDrawTarget::ZoomCoordRect(double X0, double Y0, double X1, double Y1) { SetVisibleRect(TDRect(X0, Y0, X1, Y1)); }

void TDrawTarget::ZoomPixelRect(int32_t X0, int32_t Y0, int32_t X1, int32_t Y1) {
    const TDRect r = PixRectToMapRect(TRect{X0, Y0, X1, Y1});
    ZoomCoordRect(r.Left, r.Top, r.Right, r.Bottom);
}

void TDrawTarget::ZoomAll() { SetVisibleRect(TDRect()); }

// P multiplies the scale, so values above 1 show more of the map and values below 1 zoom in: 5000
// with P 0.5 becomes 2500. Results below 1 are raised to 1. The rectangle is only 0.0002 units
// wide and so carries the position, not the wanted extent, which is why FScale is set first.
void TDrawTarget::ZoomCoordPoint(double X, double Y, double P) {
    TUpdateBracket bracket(*this);
    FScale = FScale * P < 1 ? 1 : FScale * P;
    ChangeVisibleRect(TDRect(X - 0.0001, Y - 0.0001, X + 0.0001, Y + 0.0001), false);
    if (FOnScaleChange) FOnScaleChange(this);
}

void TDrawTarget::ZoomPixelPoint(int32_t X, int32_t Y, double P) {
    const TDPoint c = PixToMap(TPoint{X, Y});
    ZoomCoordPoint(c.X, c.Y, P);
}

void TDrawTarget::ZoomCoordPointScale(double X, double Y, double Scale, bool Center) {
    TUpdateBracket bracket(*this);
    FScale = Scale < 1 ? 1 : Scale;
    const TDRect& v = FVisibleRect;
    const double W = v.Right - v.Left, H = v.Bottom - v.Top;
    // Without a visible area or a drawing size the relative position of the point cannot be
    // computed (W and H are divisors below), so the point is centred as if Center had been given.
    if (Center || !(W > 0 && H > 0) || FPiWidth <= 0 || FPiHeight <= 0) {
        const double a = FProject ? FProject->Accuracy() : 1e-8;
        ChangeVisibleRect(TDRect(X - a, Y - a, X + a, Y + a), false);
    } else {
        // The new visible size at this scale, placed so that (X, Y) keeps its relative position.
        const double k = UnitFactor(0) / UnitFactor(1);
        // Pixels per map unit along X at the new scale; dividing by k swaps in the unit factor of
        // the Y axis. With xFactor 4 and k 0.5, 800 pixels span 200 units across and 600 pixels
        // span 75 units down.
        const double xFactor = PaperFactor(0) * PreviewFactor(0) * 1000 * UnitFactor(0) / FScale;
        const double w = FPiWidth / xFactor, h = FPiHeight / (xFactor / k);
        // Example: in a view from 100 to 200, X 125 gives fx 0.25. A new width of 40 then runs
        // from 115 to 155, where 125 is again a quarter of the way in.
        const double fx = (X - v.Left) / W, fy = (Y - v.Top) / H;
        ChangeVisibleRect(TDRect(X - fx * w, Y - fy * h, X + (1 - fx) * w, Y + (1 - fy) * h), false);
    }
    if (FOnScaleChange) FOnScaleChange(this);
}

void TDrawTarget::ZoomPixelPointScale(int32_t X, int32_t Y, double Scale, bool Center) {
    const TDPoint c = PixToMap(TPoint{X, Y});
    ZoomCoordPointScale(c.X, c.Y, Scale, Center);
}

void TDrawTarget::ZoomPrevious() {
    if (TZoomStatePtr state = FZoomStack->Pop()) {
        // The view is switched before the position is applied. A negative id means the state names
        // no view, and the current one stays.
        if (FProject && state->ViewId() >= 0 && FProject->Views())
            SetActiveView(FProject->Views()->GetById(state->ViewId()));
        ZoomCoordPointScale(state->X(), state->Y(), state->Scale(), true);
    } else {
        SetVisibleRect(TDRect());
    }
    // Drops the position this step recorded, so that going back does not grow the history;
    // when it recorded nothing (it equalled the newest state), that state goes instead.
    FZoomStack->Pop();
}

void TDrawTarget::ZoomToBox() {
    // A reference, so the swaps below also put the stored box in order. The size test uses
    // absolute values and works for a box drawn in either direction; a box under 4 pixels on
    // either side, such as 3 by 200, does not zoom.
    TRect& b = FZoomBox;
    if (std::abs(b.Right - b.Left) < 4 || std::abs(b.Bottom - b.Top) < 4) return;
    if (b.Left > b.Right) std::swap(b.Left, b.Right);
    if (b.Top > b.Bottom) std::swap(b.Top, b.Bottom);
    ZoomPixelRect(b.Left, b.Top, b.Right, b.Bottom);
}

void TDrawTarget::ZoomToTarget(TDrawTarget* Target, bool Fit) {
    if (!Target) return;
    SetProject(Target->Project());
    SetActiveView(Target->ActiveView());
    const TDRect r = Target->VisibleRect();
    // Fit takes over the other target's extent; otherwise its centre and scale are taken, and the
    // extent follows from this target's own drawing area.
    if (Fit)
        ZoomCoordRect(r.Left, r.Top, r.Right, r.Bottom);
    else
        ZoomCoordPointScale((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2, Target->Scale(), true);
}

void TDrawTarget::ZoomTags(double MinScale) {
    if (FTags->Count() == 0) return;
    TDRect r = FTags->GetItem(0)->Rectangle();
    for (int i = 1; i < FTags->Count(); ++i) {
        const TDRect& t = FTags->GetItem(i)->Rectangle();
        r = TDRect(std::min(r.Left, t.Left), std::min(r.Top, t.Top), std::max(r.Right, t.Right),
                   std::max(r.Bottom, t.Bottom));
    }
    // Both sides must have some length. The fit comes first and its scale is then multiplied by
    // 1.1 to leave a margin around the outermost tags. A row of tags with no height goes to the
    // other branch, which centres on the Left/Top corner and lowers a scale of 20000 to 5000 but
    // keeps 1200.
    if (r.Right - r.Left >= 1e-8 && r.Bottom - r.Top >= 1e-8) {
        ZoomCoordRect(r.Left, r.Top, r.Right, r.Bottom);
        ZoomCoordPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2, 1.1);
    } else {
        // All tags at one point or on one line: close enough to tell them apart.
        ZoomCoordPointScale(r.Left, r.Top, FScale >= 5000 ? 5000 : FScale, true);
    }
    // MinScale is a lower bound applied last: a result of 800 with MinScale 1000 ends at 1000.
    if (MinScale > FScale) SetScale(MinScale);
}

void TDrawTarget::ZoomToFeature(const std::string& FeatureName) {
    if (!FProject || !FProject->GeoFeatures()) return;
    if (auto* feature = FProject->GeoFeatures()->GetByName(FeatureName, false)) {
        const TDRect r = feature->GetBoundsRect();
        ZoomCoordRect(r.Left, r.Top, r.Right, r.Bottom);
    }
}

void TDrawTarget::ZoomToSaved(TZoomState* ZoomState, bool AllowChangeView) {
    if (!ZoomState) return;
    // The view changes before the zoom, so the saved position is applied to the saved view. With
    // AllowChangeView false it is applied to the current one.
    if (ZoomState->View() && AllowChangeView) SetActiveView(ZoomState->View());
    if (ZoomState->UseScale()) {
        ZoomCoordPointScale(ZoomState->X(), ZoomState->Y(), ZoomState->Scale(), true);
    } else {
        const TDRect r = ZoomState->VisibleRect();
        ZoomCoordRect(r.Left, r.Top, r.Right, r.Bottom);
    }
}

void TDrawTarget::ZoomToSaved(const std::string& Name, bool AllowChangeView) {
    if (!FProject || !FProject->ZoomStates()) return;
    ZoomToSaved(FProject->ZoomStates()->GetByName(Name, FActiveView), AllowChangeView);
}

// Answers true only when it moved the view. A rectangle whose four values are all practically zero
// counts as no extent and is refused.
bool TDrawTarget::ImportZoom(const TDRect& R) {
    constexpr double Zero = 1e-12;
    if (std::fabs(R.Left) <= Zero && std::fabs(R.Top) <= Zero && std::fabs(R.Right) <= Zero &&
        std::fabs(R.Bottom) <= Zero)
        return false;
    TDRect r = R;
    ScaleDRect(r, 1.2);
    const double area = (r.Right - r.Left) * (r.Bottom - r.Top);
    const TDRect& v = FVisibleRect;
    const double visibleArea = (v.Right - v.Left) * (v.Bottom - v.Top);
    // One sixteenth of the area is a quarter of each side. In a 400 by 400 view a contained
    // rectangle of 100 by 100 after enlarging only redraws, while one of 50 by 50 is zoomed to.
    if (r.Left >= v.Left && r.Right <= v.Right && r.Top >= v.Top && r.Bottom <= v.Bottom && area >= visibleArea / 16) {
        // Already well in view.
        DoRedraw();
        return false;
    }
    // A point or a straight line has no area to fit, so it gets the fixed scale 5000 instead.
    if (area >= 1e-8)
        SetVisibleRect(r);
    else
        ZoomCoordPointScale(r.Left, r.Top, 5000, true);
    return true;
}

// ---- pans ----

void TDrawTarget::Pan(double XP, double YP) {
    const TDRect& v = FVisibleRect;
    // XP and YP are fractions of the visible size: 0.5 in a view 200 units wide moves it by 100,
    // and negative values move it the other way.
    const double dx = (v.Right - v.Left) * XP, dy = (v.Bottom - v.Top) * YP;
    ChangeVisibleRect(TDRect(v.Left + dx, v.Top + dy, v.Right + dx, v.Bottom + dy), false);
}

void TDrawTarget::PanVerticalPos(double P) {
    const TDRect m = GetMaxVisibleRect(1.2);
    const TDRect& v = FVisibleRect;
    PanCoordPoint((v.Left + v.Right) / 2, m.Top + (m.Bottom - m.Top) * P);
}

void TDrawTarget::PanHorizontalPos(double P) {
    const TDRect m = GetMaxVisibleRect(1.2);
    const TDRect& v = FVisibleRect;
    PanCoordPoint(m.Left + (m.Right - m.Left) * P, (v.Top + v.Bottom) / 2);
}

// Map Y grows upwards, so Bottom holds the largest Y and is the upper edge on the map. With a
// limit from 0 to 1000 and a view 200 high, this shows 800 to 1000. For the same reason P 0 in
// PanVerticalPos is the lower end.
void TDrawTarget::PanTopMost() {
    const TDRect m = GetMaxVisibleRect(1.2);
    const TDRect& v = FVisibleRect;
    ChangeVisibleRect(TDRect(v.Left, m.Bottom - v.Height(), v.Right, m.Bottom), false);
}

void TDrawTarget::PanBottomMost() {
    const TDRect m = GetMaxVisibleRect(1.2);
    const TDRect& v = FVisibleRect;
    ChangeVisibleRect(TDRect(v.Left, m.Top, v.Right, m.Top + v.Height()), false);
}

void TDrawTarget::PanLeftMost() {
    const TDRect m = GetMaxVisibleRect(1.2);
    const TDRect& v = FVisibleRect;
    ChangeVisibleRect(TDRect(m.Left, v.Top, m.Left + v.Width(), v.Bottom), false);
}

void TDrawTarget::PanRightMost() {
    const TDRect m = GetMaxVisibleRect(1.2);
    const TDRect& v = FVisibleRect;
    ChangeVisibleRect(TDRect(m.Right - v.Width(), v.Top, m.Right, v.Bottom), false);
}

void TDrawTarget::PanCoordPoint(double X, double Y) {
    const double w = FVisibleRect.Width() / 2, h = FVisibleRect.Height() / 2;
    ChangeVisibleRect(TDRect(X - w, Y - h, X + w, Y + h), false);
}

void TDrawTarget::PanPixelPoint(int32_t X, int32_t Y) {
    const TDPoint c = PixToMap(TPoint{X, Y});
    PanCoordPoint(c.X, c.Y);
}

// The offset is added to the middle pixel, which becomes the new centre, so (0, 0) asks for the
// centre already shown.
void TDrawTarget::PanPixelOffset(int32_t X, int32_t Y) { PanPixelPoint(X + FPiWidth / 2, Y + FPiHeight / 2); }

void TDrawTarget::PanCoordOffset(double X, double Y) {
    const TDRect& v = FVisibleRect;
    ChangeVisibleRect(TDRect(v.Left + X, v.Top + Y, v.Right + X, v.Bottom + Y), false);
}

// ---- drawing ----

void TDrawTarget::DrawView(TMapView* View) {
    TDrawViewProc proc = InstalledDrawViewProc();
    if (!proc || !View || !FCanvas) return;
    if (FDrawing) {
        // Asked again while drawing (from a message taken mid-draw): the running draw stops at
        // its next check and starts over with the view given last.
        View->Reference();
        // The new view is referenced before the old one is released because both may be the same
        // object, whose last reference could otherwise go here.
        if (FRestartView) FRestartView->Release();
        FRestartView = View;
        FStopDraw = true;
        FRedraw = true;
        return;
    }
    // The view may leave the project while the drawer takes messages.
    View->Reference();
    FDrawing = true;
    bool stopped = false;
    auto TakeRestartView = [&] {
        // Moves the reference held by FRestartView into View without counting again, so View owns
        // exactly one reference before and after.
        if (!FRestartView) return;
        View->Release();
        View = FRestartView;
        FRestartView = nullptr;
    };
    // Runs also when the drawer throws. Without it FDrawing would stay set and every later call
    // would be taken for a nested one; a restart view still waiting is released here too.
    TScopeGuard finishDraw([&] {
        FDrawing = false;
        FStopDraw = false;
        TakeRestartView();
        View->Release();
    });
    FDrawReports.clear();
    do {
        // Failures are emptied for each pass, so those of an abandoned pass vanish, while the
        // reports are emptied once per call.
        FDrawFailures.clear();
        FRedraw = false;
        FStopDraw = false;
        proc(*this, *View);
        // A nested request sets both flags and leads to another pass; FStopDraw alone ends the
        // loop with the draw incomplete.
        if (FRedraw) TakeRestartView();
    } while (FRedraw);
    // Must be read before finishDraw runs, which clears FStopDraw.
    stopped = FStopDraw;
    if (stopped) FDrawStopped = true;
    finishDraw.Run();
    // A stopped draw left the canvas incomplete: the target stays invalid.
    if (!stopped) FInvalidated = false;
    FLastUpdate = Clock().TickCount();
}

void TDrawTarget::YieldToMessages() {
    TCanvas* C = FCanvas;
    TCanvas* U = FUpdateCanvas;
    // When both pointers name one canvas it is saved and restored once. The local copies make sure
    // the restore reaches the canvases that were saved, even if a handler changes the members.
    if (U == C) U = nullptr;
    if (C) C->Save();
    if (U) U->Save();
    TScopeGuard restore([C, U] {
        if (U) U->Restore();
        if (C) C->Restore();
    });
    DrawProgress();
    restore.Run();
}

// FStopDraw is read after the handler, so a stop or a nested DrawView made inside it is reported
// at once.
bool TDrawTarget::DrawProgress() {
    FLastUpdate = Clock().TickCount();
    if (FOnDrawProgress) FOnDrawProgress(this);
    return FStopDraw;
}

}  // namespace tarvik
