// The rules of the print preview's mouse and scroll bars that need no window: where a dragged
// page margin ends up, the Ctrl-click steps of the preview zoom, the scrolling of a zoomed
// sheet, and when a resting mouse has moved far enough to start a new hover. The map panel
// calls them with its page; tests call them with a page of their own.
#pragma once

#include "app/MapNavigation.h"
#include "platform/rtl/Types.h"

#include <cstdint>

namespace tarvik {

class TPage;

// The margin (0 left, 1 top, 2 right, 3 bottom) dragged to paint-box pixel (X, Y), in whole
// millimetres. A margin dragged out of the printable area, or onto (or past) the opposite margin
// line, is 0; the left, top and right margins also drop to 0 within 10 pixels of it.
int32_t DraggedMargin(const TPage& Page, int32_t DragMargin, int32_t X, int32_t Y);
// Sets that margin on the page (and updates it).
void SetPageMargin(TPage& Page, int32_t DragMargin, double Value);

// The preview zoom a Ctrl-click changes by one step: up to at most 4, centred on the click
// (paint-box pixel), or down to at least 1. False when the zoom stays as it was.
bool PreviewZoomUp(TPage& Page, int32_t X, int32_t Y);
bool PreviewZoomDown(TPage& Page);
// The preview zoom chosen in the popup menu (1 to 4) about the press.
void SetPreviewZoomAt(TPage& Page, int32_t Zoom, int32_t X, int32_t Y);

// A zoomed sheet's position (PreviewZoomV, or PreviewZoomH for the horizontal bar, 0 to 1)
// after a scroll event of a bar that runs 0 to ScrollBarRange with thumb PageSize. PagePixels is
// the height (width) of the zoomed page rectangle, BoxPixels the paint box's: a line step moves
// 50 pixels of the page, a page step the box less 50.
double ScrolledPreviewFraction(double Fraction, TScrollCode Code, int32_t Position, int32_t PageSize,
                               int32_t PagePixels, int32_t BoxPixels);
// The thumb size and position of a bar over a zoomed sheet.
TScrollBarState PreviewScrollBar(double Fraction, int32_t PagePixels, int32_t BoxPixels);

// A mouse more than 3 pixels (on either axis) from where the hover began starts a new hover.
bool HoverMovedAway(const TPoint& HoverStart, int32_t X, int32_t Y);
// A trajectory photograph is shown in the panorama viewer only when it is at least 1.99 times
// wider than high.
bool IsPanoramaPhoto(int32_t Width, int32_t Height);
// The viewer's heading for the mouse at P1 seen from the trajectory point P0 on a trajectory
// whose heading (degrees) is Heading.
double PanoramaHeading(const TDPoint& P0, const TDPoint& P1, double Heading);

}  // namespace tarvik
