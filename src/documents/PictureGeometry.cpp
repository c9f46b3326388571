/*
 * Works out the viewer's rectangles from window sizes, mouse moves and scroll events, without
 * drawing anything itself. ZoomAt, PanBy and Scroll only move FDestRect and may leave it too small
 * or away from the view. The next Fit pulls it back and then derives the clip, source and drawn
 * rectangles from it, so Fit has to run after a change and before those are read. Reset starts
 * each new picture.
 */
#include "documents/PictureGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tarvik {

int ChooseMonitor(const std::vector<TMonitorArea>& Monitors, int32_t WindowLeft) {
    if (Monitors.empty()) return -1;
    // The test point lies 50 pixels in from the left edge, so a window hanging slightly over a
    // border still counts: with a monitor from 1920 to 3840, a window at 1880 gives 1930 and picks
    // it.
    const int32_t x = WindowLeft + 50;
    for (size_t i = 1; i < Monitors.size(); ++i)
        if (x > Monitors[i].Bounds.Left && x < Monitors[i].Bounds.Right) return int(i);
    return 0;
}

TPictureWindowPlacement PlacePictureWindow(const TMonitorArea& Monitor, int32_t WindowLeft, int32_t WindowTop,
                                           int32_t PictureWidth, int32_t PictureHeight, int32_t ScrollWidth,
                                           int32_t ScrollHeight, int32_t FrameWidth, int32_t FrameHeight,
                                           int32_t PanelWidth) {
    TPictureWindowPlacement p;
    p.Left = WindowLeft;
    p.Top = WindowTop;
    if (PictureWidth <= 0 || PictureHeight <= 0) return p;
    const TRect& wa = Monitor.WorkArea;
    const int64_t beside = int64_t(ScrollWidth) + PanelWidth;
    // A 4000 x 3000 picture on a 1920 x 1040 work area with 17 pixel bars and no panel starts at
    // 1890 x 990, which leaves 1873 x 973 for the picture. The height is the tighter limit, so the
    // client width shrinks to 4000 * 973 / 3000 + 17 = 1314.
    int64_t cw = std::min<int64_t>(int64_t(PictureWidth) + beside, wa.Width() - 30);
    int64_t ch = std::min<int64_t>(int64_t(PictureHeight) + ScrollHeight, wa.Height() - 50);
    const int64_t availW = std::max<int64_t>(cw - beside, 0);
    const int64_t availH = std::max<int64_t>(ch - ScrollHeight, 0);
    // Compared as products so that no division rounds the decision.
    if (availW * PictureHeight > availH * PictureWidth)
        cw = int64_t(PictureWidth) * availH / PictureHeight + beside;
    else if (availW * PictureHeight < availH * PictureWidth)
        ch = int64_t(PictureHeight) * availW / PictureWidth + ScrollHeight;
    p.ClientWidth = int32_t(std::max<int64_t>(cw, 0));
    p.ClientHeight = int32_t(std::max<int64_t>(ch, 0));
    const int32_t outerW = p.ClientWidth + FrameWidth, outerH = p.ClientHeight + FrameHeight;
    // The right and bottom edges are pulled in first and the left and top are held last, so a
    // window too large for both keeps its top left corner on the monitor.
    if (p.Left + outerW > wa.Right) p.Left = wa.Right - outerW;
    if (p.Top + outerH > wa.Bottom) p.Top = wa.Bottom - outerH;
    p.Left = std::max(p.Left, Monitor.Bounds.Left);
    p.Top = std::max(p.Top, Monitor.Bounds.Top);
    return p;
}

void TPictureView::Reset(int32_t BitmapWidth, int32_t BitmapHeight, const TRect& View) {
    FBitmapWidth = std::max(BitmapWidth, 0);
    FBitmapHeight = std::max(BitmapHeight, 0);
    // The 1 only avoids a division by zero; Fit returns for an empty picture before it uses the
    // aspect.
    FBitmapAspect = FBitmapHeight > 0 ? double(FBitmapWidth) / FBitmapHeight : 1;
    FSourceRect = TRect{0, 0, FBitmapWidth, FBitmapHeight};
    FDestRect = View;
    FClipRect = View;
    FClientRect = View;
    FDrawnRect = View;
    // A drag under way ends here, or the next mouse move would pan the new picture.
    FMouseDown = FPanning = false;
}

namespace {

// One axis of the fit: centred while the picture is no larger than the view, else no gap.
void FitPictureAxis(int32_t ViewLo, int32_t ViewHi, int32_t& Lo, int32_t& Hi) {
    const int32_t extent = Hi - Lo, view = ViewHi - ViewLo;
    if (view >= extent) {
        Lo = ViewLo + (view - extent) / 2;
    } else if (Lo > ViewLo) {
        Lo = ViewLo;
    } else if (Hi < ViewHi) {
        // With a view of 0..100 and a picture at -300..50, the extent is 350, so Lo becomes -250
        // and Hi lands on 100.
        Lo = ViewHi - extent;
    }
    Hi = Lo + extent;
}

}  // namespace

void TPictureView::Fit(const TRect& View) {
    FClientRect = View;
    if (Empty()) return;
    const int32_t W = View.Width(), H = View.Height();
    // Only a picture smaller than the view on both axes is enlarged, until one axis fills it. At
    // aspect 2 in an 800 x 600 view the width for full height would be 1200, so it becomes 800 x
    // 400 instead. Left and top may stay stale here, since FitPictureAxis centres both axes next.
    if (FDestRect.Width() < W && FDestRect.Height() < H) {
        const int32_t widthAtH = int32_t(std::lround(H * FBitmapAspect));
        if (W >= widthAtH) {
            FDestRect.Right = FDestRect.Left + widthAtH;
            FDestRect.Bottom = FDestRect.Top + H;
        } else {
            FDestRect.Right = FDestRect.Left + W;
            FDestRect.Bottom = FDestRect.Top + int32_t(std::lround(W / FBitmapAspect));
        }
    }
    FitPictureAxis(View.Left, View.Right, FDestRect.Left, FDestRect.Right);
    FitPictureAxis(View.Top, View.Bottom, FDestRect.Top, FDestRect.Bottom);
    FClipRect = TRect{std::max(FDestRect.Left, View.Left), std::max(FDestRect.Top, View.Top),
                      std::min(FDestRect.Right, View.Right), std::min(FDestRect.Bottom, View.Bottom)};
    MapClipToSource();
}

void TPictureView::MapClipToSource() {
    const double dw = FDestRect.Width(), dh = FDestRect.Height();
    // Without an extent to divide by, the source and drawn rectangles keep their former values.
    // The bitmap size needs no test, as Fit has already returned for an empty picture.
    if (dw <= 0 || dh <= 0) return;
    const double bw = FBitmapWidth, bh = FBitmapHeight;
    auto axis = [](double bitmap, double dest, int32_t destLo, int32_t clipLo, int32_t clipExtent, int32_t& srcLo,
                   int32_t& srcExtent, int32_t& drawnLo, int32_t& drawnExtent) {
        // The start is rounded down to a whole bitmap pixel and then mapped back to the screen. A
        // 100 pixel bitmap shown 1000 wide from -255 and clipped at 0 gives 25.5, so srcLo is 25
        // and drawnLo is -5, just outside the clip.
        srcLo = int32_t(std::floor(bitmap * (clipLo - destLo) / dest));
        srcLo = std::clamp(srcLo, 0, int32_t(bitmap));
        srcExtent = int32_t(std::ceil(bitmap * clipExtent / dest));
        // The rounding up must never reach past the bitmap's last pixel.
        srcExtent = std::clamp(srcExtent, 0, int32_t(bitmap) - srcLo);
        drawnLo = int32_t(std::lround(dest * srcLo / bitmap + destLo));
        drawnExtent = int32_t(std::ceil(dest * srcExtent / bitmap));
    };
    int32_t sl, sw, dl, dwid, st, sh, dt, dhei;
    axis(bw, dw, FDestRect.Left, FClipRect.Left, FClipRect.Width(), sl, sw, dl, dwid);
    axis(bh, dh, FDestRect.Top, FClipRect.Top, FClipRect.Height(), st, sh, dt, dhei);
    FSourceRect = TRect{sl, st, sl + sw, st + sh};
    FDrawnRect = TRect{dl, dt, dl + dwid, dt + dhei};
}

void TPictureView::ZoomAt(int32_t X, int32_t Y, bool In) {
    const int64_t num = In ? 4 : 3, den = In ? 3 : 4;
    // The point under the pointer stays put while the edges move about it: with the point at 300,
    // an edge at 0 goes to -100 zooming in, and from there back to 0 zooming out. The product is
    // taken in 64 bits.
    auto edge = [&](int32_t e, int32_t p) { return int32_t(p + (int64_t(e) - p) * num / den); };
    // A picture already millions of pixels wide is not enlarged further: the edges would
    // leave the integer range.
    if (In && std::max(FDestRect.Width(), FDestRect.Height()) > (1 << 26)) return;
    FDestRect = TRect{edge(FDestRect.Left, X), edge(FDestRect.Top, Y), edge(FDestRect.Right, X),
                      edge(FDestRect.Bottom, Y)};
}

void TPictureView::PanBy(int32_t DX, int32_t DY) {
    FDestRect.Left += DX;
    FDestRect.Right += DX;
    FDestRect.Top += DY;
    FDestRect.Bottom += DY;
}

void TPictureView::MouseDown(TPictureMouseButton Button, int32_t X, int32_t Y) {
    (void)Button;
    // Every button records where it went down, so that no drag starts from an old point.
    FMouseDownX = FPrevX = X;
    FMouseDownY = FPrevY = Y;
    FPanning = false;
    FMouseDown = true;
}

bool TPictureView::MouseMove(int32_t X, int32_t Y) {
    if (!FMouseDown) return false;
    // Once past the threshold the drag stays a pan, even back near its start. FPrevX and FPrevY
    // still hold the press point then, so the first pan makes up the whole distance.
    if (!FPanning && (std::abs(X - FMouseDownX) > 3 || std::abs(Y - FMouseDownY) > 3)) FPanning = true;
    if (!FPanning) return false;
    PanBy(X - FPrevX, Y - FPrevY);
    FPrevX = X;
    FPrevY = Y;
    return true;
}

bool TPictureView::MouseUp(TPictureMouseButton Button, int32_t X, int32_t Y) {
    const bool wasDown = FMouseDown, panned = FPanning;
    FMouseDown = FPanning = false;
    if (!wasDown) return false;
    // The drag has already moved the picture, so its release must not zoom as well.
    if (panned) return true;
    if (Button == pbLeft) ZoomAt(X, Y, true);
    else if (Button == pbRight) ZoomAt(X, Y, false);
    return true;
}

bool TPictureView::Scroll(bool Vertical, TPictureScrollCode Code, int32_t NewPosition) {
    const int32_t lo = Vertical ? FDestRect.Top : FDestRect.Left;
    const int32_t hi = Vertical ? FDestRect.Bottom : FDestRect.Right;
    const int32_t viewLo = Vertical ? FClientRect.Top : FClientRect.Left;
    const int32_t viewHi = Vertical ? FClientRect.Bottom : FClientRect.Right;
    int32_t delta = 0;
    switch (Code) {
        case pscLineUp: delta = 4; break;
        case pscLineDown: delta = -4; break;
        case pscPageUp: delta = 50; break;
        case pscPageDown: delta = -50; break;
        case pscTop: delta = -(lo - viewLo); break;
        case pscBottom: delta = viewHi - hi; break;
        case pscThumbPosition:
        // Positions count from the view's place, which is 0 in ScrollRange, so a thumb at 30
        // shifts the picture by -30. Any overshoot is left to the next Fit.
        case pscThumbTrack: delta = -NewPosition; break;
        case pscEndScroll: return false;
    }
    if (Vertical) PanBy(0, delta);
    else PanBy(delta, 0);
    return true;
}

TPictureScrollRange TPictureView::ScrollRange(bool Vertical) const {
    TPictureScrollRange r;
    const int32_t lo = Vertical ? FDestRect.Top : FDestRect.Left;
    const int32_t hi = Vertical ? FDestRect.Bottom : FDestRect.Right;
    if (hi <= lo) return r;
    r.Valid = true;
    // A picture at -200..1000 in a view of 0..400 gives Min -200, Max 1000 and Page 400.
    r.Min = lo - (Vertical ? FClientRect.Top : FClientRect.Left);
    r.Max = hi - (Vertical ? FClientRect.Top : FClientRect.Left);
    r.Page = Vertical ? FClientRect.Height() : FClientRect.Width();
    return r;
}

uint8_t AdjustColourValue(uint8_t Value, int32_t Brightness, int32_t Contrast) {
    const double factor = std::max(0.0, Contrast / 127.0 + 1);
    // Contrast 127 doubles the distance from 127: with Brightness 10, value 100 becomes -54 + 10 +
    // 127 = 83. At Contrast -127 the factor is 0 and every value becomes Brightness + 127, within
    // the limits.
    const double v = std::nearbyint(factor * (int32_t(Value) - 127)) + Brightness + 127;
    return uint8_t(std::clamp(v, 0.0, 255.0));
}

void AdjustColourBytes(const uint8_t* Source, uint8_t* Dest, size_t Count, int32_t Brightness, int32_t Contrast,
                       bool SkipFourth) {
    uint8_t table[256];
    for (int v = 0; v < 256; ++v) table[v] = AdjustColourValue(uint8_t(v), Brightness, Contrast);
    // The fourth byte is found by its index, so with SkipFourth Source has to begin at a pixel's
    // first byte.
    for (size_t i = 0; i < Count; ++i) Dest[i] = (SkipFourth && i % 4 == 3) ? Source[i] : table[Source[i]];
}

std::string AdjustmentText(int32_t Position) {
    const int32_t v = Position * 4;
    return v > 0 ? "+" + std::to_string(v) : std::to_string(v);
}

}  // namespace tarvik
