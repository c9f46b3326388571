// The map panel's print preview beyond the paint: the frame under the mouse, the page margins
// a drag sets, the sizing frames of the layout objects and the scroll bars over an enlarged
// sheet, which move the sheet rather than the map.
#include "app/MapPanel.h"

#include "app/MapPreview.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "drawing/Selections.h"
#include "layout/MapContent.h"
#include "layout/Page.h"
#include "layout/PrintFrames.h"
#include "project/Project.h"

#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

namespace tarvik {

void TMapPanel::SetActiveFrame(TPrintFrame* Value) {
    if (Value != FActiveFrame) {
        if (Value) Value->Reference();
        TPrintFrame* old = FActiveFrame;
        FActiveFrame = Value;
        if (old) old->Release();
    }
    TDrawTarget* target = FStdDrawTarget.get();
    if (auto* inset = FActiveFrame ? dynamic_cast<TInsetMap*>(FActiveFrame->Content()) : nullptr)
        target = inset->DrawTarget();
    if (target != FActiveMap) {
        // An inset map's target lives with the project, which may outlive the panel: it reports
        // to the panel only while it is the active one.
        if (FActiveMap != FStdDrawTarget.get()) {
            FActiveMap->SetOnDoRepaint(TNotifyEvent());
            FActiveMap->SetOnDoRedraw(TNotifyEvent());
        }
        if (target != FStdDrawTarget.get()) {
            // A zoom or a tag on the inset map shows at the next paint, which draws it again.
            target->SetOnDoRepaint(MakeMethod(this, &TMapPanel::DrawTargetDoRepaint));
            target->SetOnDoRedraw(MakeMethod(this, &TMapPanel::DrawTargetDoRedraw));
        }
        // Each target keeps its own rubber band and select polygon.
        FActiveMap = target;
    }
    SyncMapRect();
}

void TMapPanel::SyncMapRect() {
    if (FActiveMap == FStdDrawTarget.get()) {
        FMapRect = FStdMapRect;
        return;
    }
    const TDrawTarget& t = *FActiveMap;
    FMapRect = TRect{t.PiXOffset(), t.PiYOffset(), t.PiXOffset() + t.PiWidth(), t.PiYOffset() + t.PiHeight()};
}

void TMapPanel::UpdateActiveFrame(int X, int Y) {
    TPrintFrame* frameset = PrintPreview() ? PreviewFrameset() : nullptr;
    SetActiveFrame(frameset ? frameset->FindAt(X, Y) : nullptr);
}

bool TMapPanel::DrawSizingFrames() const { return FPrimaryMap->DrawFloatFrames(); }

void TMapPanel::SetDrawSizingFrames(bool Value) {
    if (Value == DrawSizingFrames()) return;
    FPrimaryMap->SetDrawFloatFrames(Value);
    FTagsStale = true;
    Repaint(false);
}

double TMapPanel::LeftMargin() const { return FPage->LeftMargin; }
double TMapPanel::TopMargin() const { return FPage->TopMargin; }
double TMapPanel::RightMargin() const { return FPage->RightMargin; }
double TMapPanel::BottomMargin() const { return FPage->BottomMargin; }

namespace {

// The page's margin and, with a frame set on the view, the frame set's matching offset, which
// the preview takes the margins from.
bool PanelSetMargin(TPage& Page, TPrintFrame* Frameset, int Side, double Value) {
    double& margin = Side == 0 ? Page.LeftMargin : Side == 1 ? Page.TopMargin : Side == 2 ? Page.RightMargin : Page.BottomMargin;
    if (margin == Value) return false;
    if (Frameset) {
        switch (Side) {
            case 0: Frameset->SetLeftOffset(Value); break;
            case 1: Frameset->SetTopOffset(Value); break;
            case 2: Frameset->SetRightOffset(Value); break;
            default: Frameset->SetBottomOffset(Value); break;
        }
    }
    SetPageMargin(Page, Side, Value);
    return true;
}

}  // namespace

void TMapPanel::SetLeftMargin(double Value) {
    if (PanelSetMargin(*FPage, PreviewFrameset(), 0, Value)) InvalidateMap(false);
}
void TMapPanel::SetTopMargin(double Value) {
    if (PanelSetMargin(*FPage, PreviewFrameset(), 1, Value)) InvalidateMap(false);
}
void TMapPanel::SetRightMargin(double Value) {
    if (PanelSetMargin(*FPage, PreviewFrameset(), 2, Value)) InvalidateMap(false);
}
void TMapPanel::SetBottomMargin(double Value) {
    if (PanelSetMargin(*FPage, PreviewFrameset(), 3, Value)) InvalidateMap(false);
}

TTag* TMapPanel::LastTag() const {
    TTags& tags = FActiveMap->Tags();
    return tags.Count() > 0 ? tags.GetItem(tags.Count() - 1) : nullptr;
}

TSelection* TMapPanel::LastSelection() const { return FActiveMap->Selections().Last(); }

void TMapPanel::ApplyScroll() { ScrollTimerTick(nullptr); }

void TMapPanel::ApplyVScroll(TScrollCode Code, int Position) {
    TPage& page = *FPage;
    page.PreviewZoomV = ScrolledPreviewFraction(page.PreviewZoomV, Code, Position, FVScrollBar->pageStep(),
                                                page.PageRect.Bottom - page.PageRect.Top, FPaintBox->height());
    page.Update();
    const TScrollBarState s = PreviewScrollBar(page.PreviewZoomV, page.PageRect.Bottom - page.PageRect.Top, FPaintBox->height());
    const QSignalBlocker block(FVScrollBar);
    FVScrollBar->setValue(s.Position);
    InvalidateMap(false);
}

void TMapPanel::ApplyHScroll(TScrollCode Code, int Position) {
    TPage& page = *FPage;
    page.PreviewZoomH = ScrolledPreviewFraction(page.PreviewZoomH, Code, Position, FHScrollBar->pageStep(),
                                                page.PageRect.Right - page.PageRect.Left, FPaintBox->width());
    page.Update();
    const TScrollBarState s = PreviewScrollBar(page.PreviewZoomH, page.PageRect.Right - page.PageRect.Left, FPaintBox->width());
    const QSignalBlocker block(FHScrollBar);
    FHScrollBar->setValue(s.Position);
    InvalidateMap(false);
}

}  // namespace tarvik
