#include "app/MapRedraw.h"

#include "platform/os/Clock.h"

namespace tarvik {

TMapRedraw::TMapRedraw(IMapRedrawHost& Host) : FHost(Host) {}

TMapRedraw::~TMapRedraw() = default;

void TMapRedraw::Restart(IEventTimer& Timer) {
    Timer.SetEnabled(false);
    Timer.SetEnabled(true);
}

void TMapRedraw::Repaint(bool Delayed) {
    if (FHost.PaintBoxWidth() == 0) return;
    if (Delayed) {
        if (Destroying) return;
        // Timers are made on first use: most panels never delay a paint.
        if (!FRepaintTimer) {
            FRepaintTimer = MessagePump().CreateTimer();
            FRepaintTimer->SetInterval(RepaintDelay);
            FRepaintTimer->OnTimer = MakeMethod(this, &TMapRedraw::RepaintTimerTick);
        }
        Restart(*FRepaintTimer);
    } else if (FHost.PaintBoxShown()) {
        FRedrawRequested = false;
        FHost.InvalidatePaintBox();
    }
}

void TMapRedraw::RepaintTimerTick(TObject*) {
    FRepaintTimer->SetEnabled(false);
    // A delayed plain repaint that follows no invalidation paints without a full draw.
    FRedrawNeeded = FRedrawRequested;
    FRedrawRequested = false;
    FHost.InvalidatePaintBox();
}

void TMapRedraw::InvalidateMap(bool Delayed) {
    if (ProjectChanging) return;
    // While the size settles the resize tick draws once for all.
    if (!Delayed && Resizing()) return;
    FHost.InvalidateTarget();
    FRedrawRequested = true;
    FRedrawNeeded = true;
    Repaint(Delayed);
}

void TMapRedraw::InvalidateMapPastDelay(uint32_t PastDelay) {
    if (Clock().TickCount() - FLastRepaint > PastDelay) InvalidateMap(false);
}

void TMapRedraw::SetRedrawEnabled(bool Value) {
    FRedrawEnabled = Value;
    if (Value && FHost.TargetInvalidated() && FRedrawNeeded) {
        // The request that invalidated the map may have been served by a paint that could not
        // draw; the tick must still draw, or the map stays empty until the next change.
        FRedrawRequested = true;
        Repaint(true);
    }
}

void TMapRedraw::SetRedrawOnResize(bool Value) {
    FRedrawOnResize = Value;
    if (!Value) {
        FResizeRedrawPending = false;
    } else if (FResizeRedrawPending) {
        FResizeRedrawPending = false;
        Resized();
    }
}

void TMapRedraw::Resized() {
    if (!FHost.ProjectOpen()) return;
    if (!FRedrawOnResize) {
        FResizeRedrawPending = true;
        return;
    }
    FResizeRedrawPending = false;
    if (!FResizeTimer) {
        FResizeTimer = MessagePump().CreateTimer();
        FResizeTimer->SetInterval(ResizeDelay);
        FResizeTimer->OnTimer = MakeMethod(this, &TMapRedraw::ResizeTimerTick);
    }
    Restart(*FResizeTimer);
}

bool TMapRedraw::Resizing() const { return FResizeTimer && FResizeTimer->Enabled(); }

bool TMapRedraw::RepaintPending() const { return FRepaintTimer && FRepaintTimer->Enabled(); }

void TMapRedraw::ResizeTimerTick(TObject*) {
    FResizeTimer->SetEnabled(false);
    if (FRedrawOnResize && (FHost.TargetInvalidated() || FHost.PaintBoxWidth() != FPrevWidth ||
                            FHost.PaintBoxHeight() != FPrevHeight))
        InvalidateMap(false);
}

void TMapRedraw::BeginFullDraw() {
    FRedrawNeeded = false;
    if (FRepaintTimer) FRepaintTimer->SetEnabled(false);
    if (FResizeTimer) FResizeTimer->SetEnabled(false);
    FPrevWidth = FHost.PaintBoxWidth();
    FPrevHeight = FHost.PaintBoxHeight();
}

void TMapRedraw::EndFullDraw() { FLastRepaint = Clock().TickCount(); }

}  // namespace tarvik
