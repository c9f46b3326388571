// The arithmetic of the picture viewer, kept apart from its window so that sizing, zooming,
// panning and the colour adjustment can be checked without a screen.
//
// What must stay true after every Fit: while the picture is larger than the view along an axis
// no gap shows on that axis (a pan past an edge snaps back), and the picture is never shown
// smaller than fitting the view.
#pragma once

#include "platform/rtl/Types.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvik {

struct TMonitorArea {
    TRect Bounds;    // the whole monitor
    TRect WorkArea;  // without task bars and docks
};

// The monitor a window belongs to: among the second and later monitors the first whose
// horizontal range holds WindowLeft + 50 strictly inside, else the first. -1 without monitors.
int ChooseMonitor(const std::vector<TMonitorArea>& Monitors, int32_t WindowLeft);

// Where the picture window goes and how large its client area is.
struct TPictureWindowPlacement {
    int32_t Left = 0, Top = 0, ClientWidth = 0, ClientHeight = 0;
};
// The window for a picture of PictureWidth x PictureHeight on the monitor (ScrollWidth: the
// vertical bar's width; ScrollHeight: the horizontal bar's height; FrameWidth/FrameHeight: what
// the window's frame adds to the client size): no larger than the work area less 30 by 50
// pixels, at the picture's aspect, and kept inside the work area. PanelWidth: what stands beside
// the picture in the client area (the attribute viewer's panel and splitter).
TPictureWindowPlacement PlacePictureWindow(const TMonitorArea& Monitor, int32_t WindowLeft, int32_t WindowTop,
                                           int32_t PictureWidth, int32_t PictureHeight, int32_t ScrollWidth,
                                           int32_t ScrollHeight, int32_t FrameWidth, int32_t FrameHeight,
                                           int32_t PanelWidth = 0);

enum TPictureMouseButton { pbLeft, pbRight, pbMiddle };
enum TPictureScrollCode {
    pscLineUp, pscLineDown, pscPageUp, pscPageDown, pscTop, pscBottom, pscThumbPosition, pscThumbTrack,
    pscEndScroll
};

// A scroll bar's setting: range Min..Max (the picture's extent along the axis), Page the
// view's extent; the position is always 0, the view's place in the range.
struct TPictureScrollRange {
    bool Valid = false;  // false: the bar is left as it is
    int32_t Min = 0, Max = 0, Page = 0;
};

class TPictureView {
public:
    // A new picture of the size; the view becomes View and shows the whole picture.
    void Reset(int32_t BitmapWidth, int32_t BitmapHeight, const TRect& View);
    bool Empty() const { return FBitmapWidth <= 0 || FBitmapHeight <= 0; }

    // Before each paint: fits DestRect into View (never smaller than fitting, no gaps while
    // larger) and maps the covered part to bitmap pixels.
    void Fit(const TRect& View);

    // Each edge of DestRect moves to the point plus (edge - point) x 4/3, or x 3/4.
    void ZoomAt(int32_t X, int32_t Y, bool In);
    void PanBy(int32_t DX, int32_t DY);

    // Dragging more than 3 pixels pans; a shorter click zooms in (left) or out (right). Each
    // returns whether the view changed and must be repainted.
    void MouseDown(TPictureMouseButton Button, int32_t X, int32_t Y);
    bool MouseMove(int32_t X, int32_t Y);
    bool MouseUp(TPictureMouseButton Button, int32_t X, int32_t Y);
    bool Panning() const { return FPanning; }
    bool MouseIsDown() const { return FMouseDown; }
    // Wheel up zooms in, down out, about the pointer.
    void Wheel(bool Up, int32_t X, int32_t Y) { ZoomAt(X, Y, Up); }

    // A scroll event of the horizontal (Vertical false) or vertical bar; NewPosition counts for
    // the thumb events. False for events that change nothing.
    bool Scroll(bool Vertical, TPictureScrollCode Code, int32_t NewPosition);
    TPictureScrollRange ScrollRange(bool Vertical) const;

    const TRect& DestRect() const { return FDestRect; }
    const TRect& ClipRect() const { return FClipRect; }
    const TRect& ClientRect() const { return FClientRect; }
    const TRect& SourceRect() const { return FSourceRect; }  // bitmap pixels shown
    const TRect& DrawnRect() const { return FDrawnRect; }    // where they are drawn
    double BitmapAspect() const { return FBitmapAspect; }

private:
    int32_t FBitmapWidth = 0, FBitmapHeight = 0;
    double FBitmapAspect = 1;
    TRect FDestRect{}, FClipRect{}, FClientRect{}, FSourceRect{}, FDrawnRect{};
    bool FMouseDown = false, FPanning = false;
    int32_t FMouseDownX = 0, FMouseDownY = 0, FPrevX = 0, FPrevY = 0;

    void MapClipToSource();
};

// The colour of one 8-bit value: (Contrast/127 + 1) x (Value - 127), rounded half to even,
// + Brightness + 127, limited to 0..255. Brightness and Contrast run from -256 to 256; the
// contrast factor stops at 0, so the lowest settings give an even grey and never a negative.
uint8_t AdjustColourValue(uint8_t Value, int32_t Brightness, int32_t Contrast);
// Every byte of Source adjusted into Dest (same size); Stride of 4 with SkipFourth leaves
// every fourth byte as it is (the unused byte of 32-bit pixels).
void AdjustColourBytes(const uint8_t* Source, uint8_t* Dest, size_t Count, int32_t Brightness, int32_t Contrast,
                       bool SkipFourth = false);

// A track bar position times 4 as the brightness dialog shows it: "+8", "0", "-12".
std::string AdjustmentText(int32_t Position);

}  // namespace tarvik
