/*
 * Holds the state of one drawing surface (project, view, visible rectangle, scale) and converts
 * between map coordinates and pixels. A new position or scale passes through ChangeVisibleRect,
 * which records the old state on the zoom stack, has CheckVisibleRect fit rectangle and factors to
 * the surface, and then asks for a redraw through a callback. FVisibleRect, FScale and the two
 * scale factors describe one position and must change together, because the conversions combine
 * them. A change that arrives during a draw stops that draw and marks it to start again.
 */
#include "drawing/DrawTarget.h"

#include "crs/CustomProjection.h"
#include "crs/LatLonProjection.h"
#include "drawing/SWFStream.h"
#include "drawing/MapView.h"
#include "features/GeoFeature.h"
#include "geometry/DevicePointList.h"
#include "geometry/LinesCoordList.h"
#include "geometry/WrappedAreaPointList.h"
#include "layout/Page.h"
#include "platform/rtl/ScopeGuard.h"
#include "project/Project.h"
#include "project/StateMemory.h"
#include "symbology/GeoQueries.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvik {

namespace {

// Built at first use, so a target created during static initialisation elsewhere finds the list
// ready. The list does not own its targets: Init enters them and the destructor takes them out.
std::vector<TDrawTarget*>& LiveTargets() {
    static std::vector<TDrawTarget*> list;
    return list;
}

constexpr double Eps = 1e-8;
// The map the check falls back to when neither the view nor the visible rectangle gives one.
const TDRect WholeMap(-5e7, -5e7, 5e7, 5e7);

// Each item of List once, in its first place (a class shown by several displays is checked
// once per draw).
template <class TItem, class TFound>
void KeepEachOnce(const std::vector<TFound*>& List, std::vector<TItem*>& Once) {
    Once.clear();
    // The cast drops nulls and items of another class, which is how a list of features yields only
    // its queries.
    for (TFound* F : List)
        if (auto* Item = dynamic_cast<TItem*>(F); Item && std::find(Once.begin(), Once.end(), Item) == Once.end())
            Once.push_back(Item);
}

// An inverted rectangle has a negative size and so counts as degenerate too.
bool Degenerate(const TDRect& R) { return R.Right - R.Left < Eps || R.Bottom - R.Top < Eps; }

// One axis of a rectangle of Size put against the low (or high) side of the limit; when the far
// side then overshoots the opposite limit, it moves back by half the overshoot. True.
bool PinToLowSide(double& Lo, double& Hi, double Size, double LimitLo, double LimitHi) {
    // A size beyond the limit ends up centred on it: size 120 in 0..100 gives 0..120, overshoots
    // by 20 and moves back by 10 to -10..110.
    Lo = LimitLo;
    Hi = LimitLo + Size;
    if (Hi > LimitHi) {
        const double shift = (Hi - LimitHi) / 2;
        Lo -= shift;
        Hi -= shift;
    }
    // The constant result lets FitToLimitRect set a side's flag and Moved in one statement.
    return true;
}

bool PinToHighSide(double& Lo, double& Hi, double Size, double LimitLo, double LimitHi) {
    Hi = LimitHi;
    Lo = LimitHi - Size;
    if (Lo < LimitLo) {
        const double shift = (LimitLo - Lo) / 2;
        Lo += shift;
        Hi += shift;
    }
    return true;
}

}  // namespace

// This is the live list itself, so creating or destroying a target while walking it invalidates
// the walk.
const std::vector<TDrawTarget*>& DrawTargetList() { return LiveTargets(); }

// ---- creation and destruction ----

TDrawTarget::TDrawTarget() { Init(); }

TDrawTarget::TDrawTarget(TProject* Project) : FProject(Project) {
    // This reference is given back by SetProject(nullptr) in the destructor. No view is chosen
    // here, unlike in SetProject.
    if (FProject) FProject->Reference();
    Init();
}

TDrawTarget::TDrawTarget(TDrawTarget* Source) : TDrawTarget(Source->Project()) {
    // Page and pixel size must be in place before ChangeVisibleRect below, since CheckVisibleRect
    // does nothing without them.
    FPage = Source->Page();
    FPiWidth = Source->PiWidth();
    FPiHeight = Source->PiHeight();
    FCanvas = Source->Canvas();
    // The source's view, centre and scale.
    SetActiveView(Source->ActiveView());
    FScale = Source->Scale();
    const TDRect& v = Source->VisibleRect();
    const double cx = (v.Left + v.Right) / 2, cy = (v.Top + v.Bottom) / 2;
    // Only the centre of this tiny rectangle matters: with ChangeScale false its size is worked
    // out again from the scale. It must still be at least Eps wide, or it would be taken for empty
    // and replaced by the view's extent.
    const double a = FProject ? FProject->Accuracy() : Eps;
    ChangeVisibleRect(TDRect(cx - a, cy - a, cx + a, cy + a), false);
    FTags->Assign(&Source->Tags());
    FSelections->Assign(Source->Selections());
}

void TDrawTarget::Init() {
    TCustomProjection* projection = FProject ? FProject->Projection() : nullptr;
    FSelectPoly = std::make_unique<TLinesCoordList>(projection, FProject ? FProject->Accuracy() : 0);
    FZoomStack = TZoomStates::CreateMain(nullptr);
    FTags = std::make_unique<TTags>(FProject);
    FSelections = std::make_unique<TSelections>(FProject);
    FSelections->SetDoUpdateDb(true);
    FSelections->SetOnChange(MakeMethod(this, &TDrawTarget::SelectionsChanged));
    FWrappedAreaPointList = std::make_unique<TWrappedAreaPointList>();
    FTempAreaPointList = std::make_unique<TWrappedAreaPointList>();
    FClippedLinesPointList = std::make_unique<TClippedLinesPointList>();
    FTempLinesPointList = std::make_unique<TClippedLinesPointList>();
    FClippedSymbolPointList = std::make_unique<TClippedSymbolPointList>();
    FClippedTextPointList = std::make_unique<TClippedTextPointList>();
    // Entered last, so that the list holds only targets whose helper objects exist.
    LiveTargets().push_back(this);
}

TDrawTarget::~TDrawTarget() {
    auto& live = LiveTargets();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    // Must run while the tags, selections and zoom stack still exist, because SetProject works on
    // all three.
    SetProject(nullptr);
    // Automation clients may hold the selections and tags past the target (their lists are
    // reference counted): the target lets its own reference go and the last holder deletes
    // them. Selections kept so report to nobody.
    FSelections->SetOnChange(TNotifyEvent());
    FSelections.release()->Free();
    FTags.release()->Free();
    FZoomStack->Free();
}

// ---- update bracket ----

void TDrawTarget::BeginUpdate() {
    // Only the outermost call records the position and locks the stack, so nested brackets count
    // as one change. An empty rectangle is no position worth returning to and is not recorded.
    if (FUpdateCount == 0) {
        if (FVisibleRect.Left < FVisibleRect.Right) PushZoomState();
        FZoomStack->Lock();
    }
    ++FUpdateCount;
}

void TDrawTarget::EndUpdate() {
    // An unmatched call is ignored, which keeps the count from going below zero.
    if (FUpdateCount <= 0) return;
    if (--FUpdateCount == 0) FZoomStack->Unlock();
}

void TDrawTarget::PushZoomState() {
    FZoomStack->Push(this);
}

// ---- project and view ----

void TDrawTarget::SetProject(TProject* Value) {
    if (Value == FProject) return;
    TProject* old = FProject;
    FProject = Value;
    // The new project is referenced and its view made active before the old one is released, so
    // nothing here points into a project that may be gone.
    if (FProject) FProject->Reference();
    if (FProject) {
        TMapViews* views = FProject->Views();
        SetActiveView(views && views->Count() > 0 ? views->GetItem(0) : nullptr);
        FSelectPoly->SetProjection(FProject->Projection());
        FSelectPoly->SetAccuracy(FProject->Accuracy());
    } else {
        SetActiveView(nullptr);
        FSelectPoly->SetProjection(nullptr);
        FSelectPoly->SetAccuracy(0);
    }
    // The old project goes only now: its view and level were released above.
    TProject::Release(old);
    FTags->SetProject(FProject);
    FSelections->SetProject(FProject);
    FTags->Clear();
    // Coordinates of the old project mean nothing in the new one; the reset rectangle makes the
    // next CheckVisibleRect start from the view's extent.
    if (FProject) FVisibleRect = TDRect();
    FZoomStack->Clear();
    if (FOnProjectChange) FOnProjectChange(this);
}

void TDrawTarget::SetActiveView(TMapView* Value) {
    if (Value == FActiveView) return;
    if (FActiveView) {
        // The handler is taken back before the release, since the view may live on with other
        // holders and would otherwise still call this target.
        FActiveView->OnRedraw = TNotifyEvent();
        FActiveView->Release();
    }
    // Assigned before the level changes, because SetActiveViewLevel(nullptr) calls back here and
    // the comparison at the top then ends the recursion.
    FActiveView = Value;
    if (FActiveView) {
        FActiveView->Reference();
        SetActiveViewLevel(dynamic_cast<TMapViews*>(FActiveView->GetCollection()));
        FActiveView->OnRedraw = MakeMethod(this, &TDrawTarget::ViewRedraw);
        // This callback and the redraw belong to a newly set view; clearing the view triggers
        // neither.
        if (FOnActiveViewChange) FOnActiveViewChange(this);
        DoRedraw();
    } else {
        SetActiveViewLevel(nullptr);
    }
}

void TDrawTarget::SetActiveViewLevel(TMapViews* Value) {
    if (Value == FActiveViewLevel) return;
    if (FActiveViewLevel) FActiveViewLevel->Release();
    FActiveViewLevel = Value;
    // A view cannot stay active without its level, so clearing the level clears the view as well.
    if (FActiveViewLevel)
        FActiveViewLevel->Reference();
    else
        SetActiveView(nullptr);
    if (FOnActiveViewLevelChange) FOnActiveViewLevelChange(this);
}

int32_t TDrawTarget::ActiveViewId() const { return FActiveView ? FActiveView->GetId() : -1; }

void TDrawTarget::SetActiveViewId(int32_t Value) {
    if (!FProject || !FProject->Views()) return;
    // An unknown id leaves the current view active.
    if (TMapView* view = FProject->Views()->GetById(Value)) SetActiveView(view);
}

std::string TDrawTarget::ActiveViewName() const { return FActiveView ? FActiveView->GetName() : std::string(); }

void TDrawTarget::SetActiveViewName(const std::string& Value) {
    if (!FProject || !FProject->Views()) return;
    if (TMapView* view = FProject->Views()->GetByName(Value)) SetActiveView(view);
}

void TDrawTarget::ViewRedraw(TObject*) { DoRedraw(); }

// ---- surface ----

TDrawContext TDrawTarget::DrawContext() const {
    // The context is a snapshot: later changes of scale or rectangle do not reach it, so it has to
    // be taken again after them.
    TDrawContext C;
    C.Canvas = FCanvas;
    // A preview counts as printing here.
    C.Printing = FPage && (FPage->Printing || FPage->Previewing());
    C.Draft = FPage && FPage->Draft;
    C.Scale = FScale;
    C.XScaleFactor = FXScaleFactor;
    C.YScaleFactor = FYScaleFactor;
    C.PiWidth = FPiWidth;
    C.PiHeight = FPiHeight;
    C.VisibleRect = FVisibleRect;
    for (int Axis : {0, 1}) {
        C.PaperFactor[Axis] = PaperFactor(Axis);
        C.PreviewFactor[Axis] = PreviewFactor(Axis);
        C.UnitFactor[Axis] = UnitFactor(Axis);
    }
    return C;
}

bool TDrawTarget::Draft() const { return FPage && FPage->Draft; }

void TDrawTarget::SetDraft(bool Value) {
    // Without a page the value is dropped, and Draft() goes on answering false.
    if (FPage) FPage->Draft = Value;
}

void TDrawTarget::StopDrawing() {
    if (FOutputTarget) FOutputTarget->StopDrawing();
    // With nothing being drawn the request is dropped, as a flag set now could end a later draw.
    // The output target has been told already, whether or not this one is drawing.
    if (!FDrawing && FSelectionDraws == 0) return;
    FStopDraw = true;
    // A stop outranks a restart that a change of the visible rectangle asked for.
    FRedraw = false;
}

void TDrawTarget::DoRedraw() {
    // Set even when no handler is attached, so the need for a new picture is not lost.
    FInvalidated = true;
    if (FOnDoRedraw) FOnDoRedraw(this);
}

void TDrawTarget::DoRepaint() {
    // Unlike DoRedraw this leaves FInvalidated alone: the map picture stays valid and only what
    // lies over it has changed.
    if (FOnDoRepaint) FOnDoRepaint(this);
}

void TDrawTarget::SelectionsChanged(TObject* Sender) {
    // A selection walk taking messages must not go on over a set that changed under it.
    if (FSelectionDraws > 0) FStopDraw = true;
    // A feature the change deselected keeps no tag on the map (the repaint below shows that).
    FTags->DeleteUnselected(FSelections->Entities());
    // Listeners run after the tags were thinned, so they find tags and selection in agreement.
    if (FOnSelectionChange) FOnSelectionChange(Sender);
    if (FOnXSelectionChange) FOnXSelectionChange(Sender);
    // While FTagging is above 0 the repaint is left out.
    if (FTagging == 0) DoRepaint();
}

// ---- factors ----

double TDrawTarget::PaperFactor(int Axis) const {
    // A target without a page is a screen.
    if (!FPage) return ScreenPixelSize > 0 ? 1 / ScreenPixelSize : 0;
    return Axis == 0 ? FPage->XPaperFactor : FPage->YPaperFactor;
}

double TDrawTarget::MmWidth() const {
    // A factor of 0 means the size is unknown and gives 0 instead of a division by zero; 400
    // pixels at factor 4 give 100.
    const double f = PagePixelFactor(0);
    return f > 0 ? FPiWidth / f : 0;
}

double TDrawTarget::MmHeight() const {
    const double f = PagePixelFactor(1);
    return f > 0 ? FPiHeight / f : 0;
}

void TDrawTarget::DrawFloatingObjects(TCanvas& Canvas) { DrawFloatingObjects(FPage, Canvas); }

void TDrawTarget::DrawFloatingObjects(TPage* Page, TCanvas& Canvas) {
    if (!FActiveView) return;
    TFloatingObjectsList& list = FActiveView->FloatingObjects();
    const bool preview = Page && (Page->Printing || Page->Previewing());
    for (int i = 0; i < list.Count(); ++i) {
        TFloatingObject* obj = list.Items(i);
        // The objects belong to the view, not to this target, so the flag is set again before each
        // Draw.
        obj->Preview = preview;
        obj->Draw(Page, this, &Canvas);
    }
}

double TDrawTarget::PreviewFactor(int Axis) const {
    // 1 is neutral in the products from which the scale is computed; UnitFactor falls back to it
    // for the same reason.
    if (!FPage) return 1;
    return Axis == 0 ? FPage->XPreviewFactor : FPage->YPreviewFactor;
}

double TDrawTarget::UnitFactor(int Axis) const {
    if (!FProject) return 1;
    TCustomProjection* p = FProject->Projection();
    if (!p) return 1;
    return Axis == 0 ? p->XUnitFactor() : p->YUnitFactor();
}

// ---- visible rectangle and scale ----

void TDrawTarget::ChangeVisibleRect(const TDRect& R, bool ChangeScale) {
    const bool wasDrawing = FDrawing;
    if (wasDrawing) {
        // The running draw starts again with the new state.
        FStopDraw = true;
        FRedraw = true;
    }
    // Must come before the rectangle or factors change, because the stack is handed this target
    // and not a copy of the old state.
    if (FVisibleRect.Left < FVisibleRect.Right) PushZoomState();
    const TDRect old = FVisibleRect;
    const double oldScale = FScale, oldXFactor = FXScaleFactor, oldYFactor = FYScaleFactor;
    FVisibleRect = R;
    CheckVisibleRect(ChangeScale);
    // Compared after CheckVisibleRect, so a request beyond the limit that is pushed back to the
    // old place counts as not moved and causes no redraw.
    const bool moved = std::fabs(old.Left - FVisibleRect.Left) > Eps || std::fabs(old.Top - FVisibleRect.Top) > Eps ||
                       std::fabs(old.Right - FVisibleRect.Right) > Eps ||
                       std::fabs(old.Bottom - FVisibleRect.Bottom) > Eps;
    if (!wasDrawing && !moved) {
        // A position within rounding of the one drawn is that position, to the last bit: the
        // picture on the screen stays the picture of the state, so what is drawn over it (the
        // selection, the tags) is placed for it, and no draw is asked for.
        FVisibleRect = old;
        FScale = oldScale;
        FXScaleFactor = oldXFactor;
        FYScaleFactor = oldYFactor;
    }
    WriteStateMemory();
    // A running draw needs no request, since FRedraw already makes it start again.
    if (!wasDrawing && moved) DoRedraw();
}

void TDrawTarget::WriteStateMemory() {
    if (TStateMemory* memory = StateMemory())
        memory->SetVisibleRect(FVisibleRect.Left, FVisibleRect.Top, FVisibleRect.Right, FVisibleRect.Bottom);
}

void TDrawTarget::SetScale(double S) {
    // The scale is a denominator: doubling it halves the pixels per map unit. Values below 1
    // become 1.
    const double scale = S < 1 ? 1 : S;
    if (scale == FScale) return;
    const double cx = (FVisibleRect.Left + FVisibleRect.Right) / 2;
    const double cy = (FVisibleRect.Top + FVisibleRect.Bottom) / 2;
    // The history records the position at the old scale, not the old rectangle at the new one.
    BeginUpdate();
    // The guard closes the bracket also when a callback throws; otherwise the zoom stack would
    // stay locked.
    TScopeGuard endUpdate([this] { EndUpdate(); });
    FScale = scale;
    const double a = FProject ? FProject->Accuracy() : Eps;
    ChangeVisibleRect(TDRect(cx - a, cy - a, cx + a, cy + a), false);
    if (FOnScaleChange) FOnScaleChange(this);
}

TDRect TDrawTarget::GetMaxVisibleRect(double Zoom) {
    double cx = 0, cy = 0, w = 0, h = 0;
    if (FActiveView) {
        const TDRect e = FActiveView->GetViewExtent(this);
        cx = (e.Left + e.Right) / 2;
        cy = (e.Top + e.Bottom) / 2;
        w = e.Right - e.Left;
        h = e.Bottom - e.Top;
        // The margin is left out when the view is limited to an entity or a saved extent, which
        // are to be kept exactly.
        if (!FActiveView->LimitToEntity() && !FActiveView->LimitToSaved()) {
            w *= Zoom;
            h *= Zoom;
        }
    }
    // With no view, or an extent that has neither width nor height, a square of 100 by 100 around
    // the origin stands in.
    if (w < Eps && h < Eps) return TDRect(-50, -50, 50, 50);
    // An extent flat in one direction takes the missing side from the proportions of the surface:
    // height 10 on 800 by 400 pixels gives width 20.
    if (w < Eps && FPiHeight != 0)
        w = h * FPiWidth / FPiHeight;
    else if (h < Eps && FPiWidth != 0)
        h = w * FPiHeight / FPiWidth;
    return TDRect(cx - w / 2, cy - h / 2, cx - w / 2 + w, cy - h / 2 + h);
}

// Uses the same margin of 1.2 with which CheckVisibleRect shows the extent for an empty rectangle.
double TDrawTarget::MaxScale() { return GetRectScale(GetMaxVisibleRect(1.2)); }

double TDrawTarget::GetRectScale(const TDRect& R) {
    // 0 means that no scale can be given; a real result is at least 1.
    if (!FProject || FPiWidth == 0 || FPiHeight == 0 || Degenerate(R)) return 0;
    TCustomProjection* projection = FProject->Projection();
    // Has to precede the UnitFactor calls, whose values depend on this latitude. The setting stays
    // on the project's projection after the call.
    if (auto* latLon = dynamic_cast<TLatLonProjection*>(projection)) latLon->SetCenterLat((R.Top + R.Bottom) / 2);
    const double k = UnitFactor(0) / UnitFactor(1);
    // The smaller of the two factors lets the whole rectangle show.
    const double xFactor = std::min(FPiWidth / R.Width(), FPiHeight / R.Height() * k);
    // With paper factor 4, preview and unit factors 1, and 2000 by 1000 map units on 800 by 400
    // pixels, xFactor is 0.4 and the scale 4 * 1000 / 0.4 = 10000.
    const double scale = PaperFactor(0) * PreviewFactor(0) * 1000 * UnitFactor(0) / xFactor;
    return scale < 1 ? 1 : scale;
}

void TDrawTarget::CheckVisibleRect(bool ChangeScale) {
    // Until there is a project, a page and a surface size, rectangle and scale factors stay as
    // they are.
    if (!FProject || !FPage || FPiWidth == 0 || FPiHeight == 0) return;
    TDRect limit = GetMaxVisibleRect(2.0);
    if (Degenerate(limit)) limit = WholeMap;
    if (ChangeScale && FScale < Eps) FScale = 1;
    // An empty rectangle is replaced by the extent, and the scale must then follow from it,
    // whatever the caller asked for.
    if (Degenerate(FVisibleRect)) {
        FVisibleRect = GetMaxVisibleRect(1.2);
        if (Degenerate(FVisibleRect)) FVisibleRect = WholeMap;
        ChangeScale = true;
    } else if (FScale < Eps) {
        ChangeScale = true;
    }
    // Taken once: every round lays the rectangle around this centre again, so a shift made by
    // FitToLimitRect does not add up over the rounds.
    const double cx = (FVisibleRect.Left + FVisibleRect.Right) / 2;
    const double cy = (FVisibleRect.Top + FVisibleRect.Bottom) / 2;
    TCustomProjection* projection = FProject->Projection();
    auto* latLon = dynamic_cast<TLatLonProjection*>(projection);
    bool tooLarge = false;
    // A latitude/longitude system changes its unit factors with the centre latitude, so it
    // iterates; other systems need a second round only to refit the scale when cut.
    int i = 0;
    // Repeats only while the rectangle is too large for the limit: at most 11 rounds for
    // latitude/longitude (i from 0 to 10) and 5 for other systems, which start at 6.
    do {
        if (latLon)
            latLon->SetCenterLat((FVisibleRect.Top + FVisibleRect.Bottom) / 2);
        else if (i < 6)
            i = 6;
        const double k = UnitFactor(0) / UnitFactor(1);
        const double xMetric = PaperFactor(0) * PreviewFactor(0) * 1000 * UnitFactor(0);
        if (ChangeScale) {
            const double w = FVisibleRect.Right - FVisibleRect.Left;
            const double h = FVisibleRect.Bottom - FVisibleRect.Top;
            FXScaleFactor = FPiWidth / w;
            FYScaleFactor = FPiHeight / h;
            // Chooses the factor at which the whole rectangle shows. For 1000 by 1000 units on 800
            // by 400 pixels with k 1, the X factor 0.8 would show a height of only 500, so it
            // drops to 0.4 and 2000 by 1000 units become visible.
            if (h > FPiHeight / (FXScaleFactor / k)) {
                if (!(w > FPiWidth / (FYScaleFactor * k))) FXScaleFactor = FYScaleFactor * k;
            } else {
                FYScaleFactor = FXScaleFactor / k;
            }
            FScale = xMetric / FXScaleFactor;
            if (FScale < 1) {
                FScale = 1;
                // Both factors are set again to match the raised scale; otherwise the conversions
                // would disagree with FScale.
                FXScaleFactor = xMetric;
                FYScaleFactor = PaperFactor(1) * PreviewFactor(1) * 1000 * UnitFactor(1);
            }
        } else {
            // With the scale kept, the size of the old rectangle plays no part, which is why
            // callers may pass a tiny one around the centre.
            FXScaleFactor = xMetric / FScale;
            FYScaleFactor = FXScaleFactor / k;
        }
        const double W = FPiWidth / FXScaleFactor, H = FPiHeight / FYScaleFactor;
        FVisibleRect = TDRect(cx - W / 2, cy - H / 2, cx + W / 2, cy + H / 2);
        // Called in each round that derives the scale, and before the limit is applied, so a
        // handler may see a rectangle that still moves.
        if (ChangeScale && FOnScaleChange) FOnScaleChange(this);
        tooLarge = false;
        if (FLimitVisibleRect) {
            bool moved = false;
            FitToLimitRect(limit, tooLarge, moved);
        }
        // From round 6 on, a rectangle that is still too large makes the next round derive the
        // scale from the cut rectangle instead of keeping it.
        if (i > 5 && tooLarge) ChangeScale = true;
        ++i;
    } while (i <= 10 && tooLarge);
}

void TDrawTarget::FitToLimitRect(const TDRect& L, bool& TooLarge, bool& Moved) {
    TDRect& V = FVisibleRect;
    double W = V.Right - V.Left, H = V.Bottom - V.Top;
    TooLarge = false;
    Moved = false;
    bool leftOK = V.Left >= L.Left - Eps, topOK = V.Top >= L.Top - Eps;
    bool rightOK = V.Right <= L.Right + Eps, bottomOK = V.Bottom <= L.Bottom + Eps;
    // One fitting direction is enough; the other is then centred by the pinning. In a limit of 100
    // by 100, a rectangle 120 wide and 80 high at X -30..90 moves to -10..110 and is not too
    // large.
    const bool fits = W <= (L.Right - L.Left) + Eps || H <= (L.Bottom - L.Top) + Eps;
    if (fits) {
        if (!leftOK) leftOK = Moved = PinToLowSide(V.Left, V.Right, W, L.Left, L.Right);
        if (!rightOK) rightOK = Moved = PinToHighSide(V.Left, V.Right, W, L.Left, L.Right);
        if (!topOK) topOK = Moved = PinToLowSide(V.Top, V.Bottom, H, L.Top, L.Bottom);
        if (!bottomOK) bottomOK = Moved = PinToHighSide(V.Top, V.Bottom, H, L.Top, L.Bottom);
    }
    if (leftOK && rightOK && !topOK && !bottomOK) topOK = bottomOK = true;
    if (topOK && bottomOK && !leftOK && !rightOK) leftOK = rightOK = true;
    if (!(leftOK && rightOK) && !fits) {
        // Here both directions exceed the limit, so the size is cut to it, and TooLarge asks
        // CheckVisibleRect for a round that refits the scale.
        W = L.Right - L.Left;
        TooLarge = true;
    }
    if (!(topOK && bottomOK) && !fits) {
        H = L.Bottom - L.Top;
        TooLarge = true;
    }
    // Sides still outside are pinned to the limit, the (possibly cut) size kept.
    constexpr double open = std::numeric_limits<double>::infinity();
    // The infinite far limit switches off the halving, so the side lands exactly on the limit.
    if (!leftOK) Moved = PinToLowSide(V.Left, V.Right, W, L.Left, open);
    if (!rightOK) Moved = PinToHighSide(V.Left, V.Right, W, -open, L.Right);
    if (!topOK) Moved = PinToLowSide(V.Top, V.Bottom, H, L.Top, open);
    if (!bottomOK) Moved = PinToHighSide(V.Top, V.Bottom, H, -open, L.Bottom);
}

// ---- points, rectangles and distances ----

TDPoint TDrawTarget::PixToMap(const TPoint& P) const {
    if (!(FXScaleFactor > 0 && FYScaleFactor > 0)) return TDPoint{0, 0};
    // Map Y grows upwards and pixel Y downwards. This counts from Top while MapToPix counts from
    // Bottom; they agree because CheckVisibleRect makes the height FPiHeight / FYScaleFactor. At
    // height 400, factor 0.4 and Y 0..1000, pixel 100 is map Y 750, and back again.
    return TDPoint{P.X / FXScaleFactor + FVisibleRect.Left, (FPiHeight - P.Y) / FYScaleFactor + FVisibleRect.Top};
}

TPoint TDrawTarget::MapToPix(const TDPoint& P) const {
    return TPoint{RoundPixels((P.X - FVisibleRect.Left) * FXScaleFactor),
                  RoundPixels((FVisibleRect.Bottom - P.Y) * FYScaleFactor)};
}

TDRect TDrawTarget::PixRectToMapRect(const TRect& R) const {
    const TDPoint a = PixToMap(TPoint{R.Left, R.Top});
    const TDPoint b = PixToMap(TPoint{R.Right, R.Bottom});
    // The lower pixel edge gives Top, as Top is the smaller Y in map rectangles.
    return TDRect(a.X, b.Y, b.X, a.Y);
}

TRect TDrawTarget::MapRectToPixRect(const TDRect& R) const {
    const TPoint a = MapToPix(TDPoint{R.Left, R.Top});
    const TPoint b = MapToPix(TDPoint{R.Right, R.Bottom});
    // Right and bottom lie one past the last pixel, so even a single point covers one pixel. A
    // rectangle converted there and back therefore grows by that pixel.
    return TRect{a.X, b.Y, b.X + 1, a.Y + 1};
}

double TDrawTarget::MapDistToPixDistL(double D) const {
    const double u = UnitFactor(1);
    // D is a length before the unit factor is applied, not a difference of map coordinates: 100 at
    // scale factor 0.4 and unit factor 2 gives 20 pixels, and PixDistToMapDistL turns 20 back into
    // 100.
    return u > 0 ? D * FYScaleFactor / u : 0;
}

double TDrawTarget::PixDistToMapDistL(double D) const { return FYScaleFactor > 0 ? D / FYScaleFactor * UnitFactor(1) : 0; }

// ---- what is visible on this surface ----

const std::vector<TCustomFeature*>& TDrawTarget::AllVisibleFeatures() {
    std::vector<TCustomFeature*> Found;
    if (FActiveView) FActiveView->CollectFeatures(Found, this);
    KeepEachOnce(Found, FAllVisibleFeatures);
    // The reference is to a member that the next call fills again, so a caller that needs the list
    // longer must copy it.
    return FAllVisibleFeatures;
}

const std::vector<TGeoFeature*>& TDrawTarget::AllVisibleGeoFeatures() {
    std::vector<TGeoFeature*> Found;
    if (FActiveView) FActiveView->CollectGeoFeatures(Found, this);
    KeepEachOnce(Found, FAllVisibleGeoFeatures);
    return FAllVisibleGeoFeatures;
}

const std::vector<TGeoQuery*>& TDrawTarget::AllVisibleGeoQueries() {
    std::vector<TCustomFeature*> Found;
    if (FActiveView) FActiveView->CollectGeoQueries(Found, this);
    KeepEachOnce(Found, FAllVisibleGeoQueries);
    return FAllVisibleGeoQueries;
}

}  // namespace tarvik
