// When the map panel draws its map layer again and when it only repaints from the last picture.
// Requests are immediate or delayed by 100 ms, so that a burst of changes costs one paint; a
// resize waits 200 ms for the size to settle and ignores immediate redraw requests meanwhile.
// The state lives here, apart from the widgets, and runs on the message pump's timers and the
// clock's tick counter, so it can be driven on a fake clock.
#pragma once

#include "platform/os/MessagePump.h"
#include "platform/rtl/System.h"

#include <cstdint>
#include <memory>

namespace tarvik {

// What the redraw state asks of the panel it runs for.
class IMapRedrawHost {
public:
    virtual ~IMapRedrawHost() = default;
    virtual int PaintBoxWidth() const = 0;
    virtual int PaintBoxHeight() const = 0;
    // The paint box exists on the screen (a paint can be asked for).
    virtual bool PaintBoxShown() const = 0;
    // Asks for a paint of the whole paint box, without erasing.
    virtual void InvalidatePaintBox() = 0;
    virtual bool ProjectOpen() const = 0;
    // The standard draw target must draw its map again.
    virtual bool TargetInvalidated() const = 0;
    virtual void InvalidateTarget() = 0;
};

class TMapRedraw {
public:
    static constexpr uint32_t RepaintDelay = 100;
    static constexpr uint32_t ResizeDelay = 200;

    explicit TMapRedraw(IMapRedrawHost& Host);
    ~TMapRedraw();
    TMapRedraw(const TMapRedraw&) = delete;
    TMapRedraw& operator=(const TMapRedraw&) = delete;

    // A paint from the existing map layer (a full draw only when one is already needed).
    void Repaint(bool Delayed);
    // A full draw of the map layer.
    void InvalidateMap(bool Delayed);
    // InvalidateMap at once when more than PastDelay milliseconds have passed since the last full
    // draw, else nothing: hosts redraw at most so often while data changes.
    void InvalidateMapPastDelay(uint32_t PastDelay);

    bool RedrawEnabled() const { return FRedrawEnabled; }
    void SetRedrawEnabled(bool Value);
    bool RedrawNeeded() const { return FRedrawNeeded; }
    bool RedrawRequested() const { return FRedrawRequested; }
    bool RedrawOnResize() const { return FRedrawOnResize; }
    void SetRedrawOnResize(bool Value);
    bool ResizeRedrawPending() const { return FResizeRedrawPending; }

    // The back panel changed size.
    void Resized();
    bool Resizing() const;
    bool RepaintPending() const;

    // The paint handler starts a full draw of the map layer: the request is served, the timers
    // stop and the paint box size is recorded.
    void BeginFullDraw();
    // The full draw has ended.
    void EndFullDraw();
    uint32_t LastRepaint() const { return FLastRepaint; }
    int PrevWidth() const { return FPrevWidth; }
    int PrevHeight() const { return FPrevHeight; }

    // Set while the project is being bound: no requests are taken.
    bool ProjectChanging = false;
    // Set while the panel is destroyed: delayed requests are dropped.
    bool Destroying = false;

    void RepaintTimerTick(TObject* Sender);
    void ResizeTimerTick(TObject* Sender);

private:
    static void Restart(IEventTimer& Timer);

    IMapRedrawHost& FHost;
    std::unique_ptr<IEventTimer> FRepaintTimer, FResizeTimer;
    bool FRedrawEnabled = false;
    bool FRedrawRequested = true;
    bool FRedrawNeeded = true;
    bool FRedrawOnResize = true;
    bool FResizeRedrawPending = false;
    int FPrevWidth = 0, FPrevHeight = 0;
    uint32_t FLastRepaint = 0;
};

}  // namespace tarvik
