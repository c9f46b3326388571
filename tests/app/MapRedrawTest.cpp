#include "ClockPump.h"

#include "app/MapRedraw.h"
#include "platform/os/Clock.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

// A paint box that counts the paints asked of it; a paint serves a needed full draw as the
// panel's paint handler does.
class TRecordingRedrawHost : public IMapRedrawHost {
public:
    int Width = 300, Height = 200;
    bool Shown = true, Open = true, Invalidated = false;
    int PaintRequests = 0;
    int PaintBoxWidth() const override { return Width; }
    int PaintBoxHeight() const override { return Height; }
    bool PaintBoxShown() const override { return Shown; }
    void InvalidatePaintBox() override { ++PaintRequests; }
    bool ProjectOpen() const override { return Open; }
    bool TargetInvalidated() const override { return Invalidated; }
    void InvalidateTarget() override { Invalidated = true; }
};

class MapRedrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetMessagePump(&FPump);
        SetClock(&FClock);
    }
    void TearDown() override {
        SetClock(nullptr);
        SetMessagePump(nullptr);
    }
    void Advance(uint64_t ms) {
        FClock.Advance(static_cast<double>(ms));
        FPump.Advance(ms);
    }
    // What the paint handler does when asked to paint: a full draw when one is needed.
    int Paint(TMapRedraw& r) {
        if (!r.RedrawEnabled() || !r.RedrawNeeded()) return 0;
        r.BeginFullDraw();
        FHost.Invalidated = false;
        r.EndFullDraw();
        return 1;
    }
    TClockPump FPump;
    TFakeClock FClock;
    TRecordingRedrawHost FHost;
};

TEST_F(MapRedrawTest, DelayedRequestsCollapseIntoOnePaint) {
    TMapRedraw r(FHost);
    r.SetRedrawEnabled(true);
    for (int i = 0; i < 5; ++i) {
        r.InvalidateMap(true);
        Advance(60);
    }
    EXPECT_EQ(FHost.PaintRequests, 0);
    Advance(40);
    EXPECT_EQ(FHost.PaintRequests, 1);
    EXPECT_TRUE(r.RedrawNeeded());
    EXPECT_EQ(Paint(r), 1);
    EXPECT_FALSE(r.RepaintPending());
    // A delayed plain repaint that follows no invalidation paints without a full draw.
    r.Repaint(true);
    Advance(100);
    EXPECT_EQ(FHost.PaintRequests, 2);
    EXPECT_FALSE(r.RedrawNeeded());
    EXPECT_EQ(Paint(r), 0);
}

TEST_F(MapRedrawTest, ImmediateRequestsAndTheirGuards) {
    TMapRedraw r(FHost);
    r.InvalidateMap(false);
    EXPECT_EQ(FHost.PaintRequests, 1);
    EXPECT_TRUE(FHost.Invalidated);
    EXPECT_FALSE(r.RedrawRequested());
    EXPECT_TRUE(r.RedrawNeeded());
    // Redraw still disabled: the paint shows the old bitmaps and draws nothing.
    EXPECT_EQ(Paint(r), 0);
    // Enabling it while invalidated repaints 100 ms later with a full draw.
    r.SetRedrawEnabled(true);
    EXPECT_EQ(FHost.PaintRequests, 1);
    Advance(100);
    EXPECT_EQ(FHost.PaintRequests, 2);
    EXPECT_EQ(Paint(r), 1);

    // A zero-width paint box ignores repaints; a project being bound ignores invalidations.
    FHost.Width = 0;
    r.InvalidateMap(false);
    EXPECT_EQ(FHost.PaintRequests, 2);
    FHost.Width = 300;
    r.ProjectChanging = true;
    FHost.Invalidated = false;
    r.InvalidateMap(false);
    EXPECT_FALSE(FHost.Invalidated);
    r.ProjectChanging = false;
}

TEST_F(MapRedrawTest, ResizeWindowSwallowsImmediateRedrawsAndDrawsOnce) {
    TMapRedraw r(FHost);
    r.SetRedrawEnabled(true);
    r.InvalidateMap(false);
    EXPECT_EQ(Paint(r), 1);
    const int paints = FHost.PaintRequests;
    FHost.Width = 400;  // widened by 100 pixels
    r.Resized();
    Advance(150);
    r.InvalidateMap(false);  // inside the 200 ms window: ignored
    EXPECT_EQ(FHost.PaintRequests, paints);
    EXPECT_FALSE(FHost.Invalidated);
    r.Resized();  // the size still moving: the window starts again
    Advance(199);
    EXPECT_EQ(FHost.PaintRequests, paints);
    Advance(1);
    EXPECT_EQ(FHost.PaintRequests, paints + 1);
    EXPECT_EQ(Paint(r), 1);
    EXPECT_EQ(r.PrevWidth(), 400);
    // A resize that ends at the drawn size with a valid map draws nothing.
    r.Resized();
    Advance(200);
    EXPECT_EQ(FHost.PaintRequests, paints + 1);
}

TEST_F(MapRedrawTest, ResizeWaitsWhileRedrawOnResizeIsOff) {
    TMapRedraw r(FHost);
    r.SetRedrawEnabled(true);
    r.SetRedrawOnResize(false);
    FHost.Width = 500;
    r.Resized();
    EXPECT_TRUE(r.ResizeRedrawPending());
    EXPECT_FALSE(r.Resizing());
    r.SetRedrawOnResize(true);
    EXPECT_FALSE(r.ResizeRedrawPending());
    EXPECT_TRUE(r.Resizing());
    Advance(200);
    EXPECT_TRUE(FHost.Invalidated);
    // Without an open project a resize starts nothing.
    FHost.Open = false;
    r.Resized();
    EXPECT_FALSE(r.Resizing());
}

TEST_F(MapRedrawTest, PastDelayRedrawsAtMostSoOften) {
    TMapRedraw r(FHost);
    r.SetRedrawEnabled(true);
    Advance(5000);
    r.InvalidateMap(false);
    EXPECT_EQ(Paint(r), 1);
    const int paints = FHost.PaintRequests;
    Advance(999);
    r.InvalidateMapPastDelay(1000);
    EXPECT_EQ(FHost.PaintRequests, paints);
    Advance(2);
    r.InvalidateMapPastDelay(1000);
    EXPECT_EQ(FHost.PaintRequests, paints + 1);
}

}  // namespace
}  // namespace tarvik
