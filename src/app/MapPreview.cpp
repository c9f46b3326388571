// A preview page's rectangles are in paint-box pixels and inclusive; its factors turn
// millimetres into those pixels (paper factor x preview factor). Every margin written here goes
// through Page.Update, which raises it to the printer's unprintable strip again.
#include "app/MapPreview.h"

#include "layout/Page.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tarvik {

int32_t DraggedMargin(const TPage& Page, int32_t DragMargin, int32_t X, int32_t Y) {
    const TRect& page = Page.PageRect;
    const TRect& print = Page.PrintRect;
    const TRect& margin = Page.MarginRect;
    // Pixels per millimetre on each axis: a paper factor of 2 at a preview factor of 2 gives 4.
    const double fx = Page.XPaperFactor * Page.XPreviewFactor, fy = Page.YPaperFactor * Page.YPreviewFactor;
    // Written as a negation so that a NaN factor is refused as well as zero or a negative one,
    // before the divisions below.
    if (!(fx > 0) || !(fy > 0)) return 0;
    switch (DragMargin) {
        case 0:
            // With the right margin line at 500, X = 489 is still accepted and 490 gives 0.
            if (X < print.Left || X >= margin.Right - 10) return 0;
            // The printable area sets the limit, but the margin is measured from the paper's edge:
            // page.Left 20, X 100 and 4 pixels per millimetre give 80 / 4 = 20.
            return static_cast<int32_t>(std::lround((X - page.Left) / fx));
        case 1:
            if (Y < print.Top || Y >= margin.Bottom - 10) return 0;
            return static_cast<int32_t>(std::lround((Y - page.Top) / fy));
        case 2:
            if (X > print.Right || X <= margin.Left + 10) return 0;
            return static_cast<int32_t>(std::lround((page.Right - X) / fx));
        default:
            // No 10-pixel gap on this side: the bottom line may come right down onto the top.
            if (Y > print.Bottom || Y <= margin.Top) return 0;
            return static_cast<int32_t>(std::lround((page.Bottom - Y) / fy));
    }
}

void SetPageMargin(TPage& Page, int32_t DragMargin, double Value) {
    switch (DragMargin) {
        case 0: Page.LeftMargin = Value; break;
        case 1: Page.TopMargin = Value; break;
        case 2: Page.RightMargin = Value; break;
        // Any number other than 0, 1 or 2 means the bottom margin, as in DraggedMargin.
        default: Page.BottomMargin = Value; break;
    }
    Page.Update();
}

namespace {

double PreviewFractionOf(int32_t Pixel, int32_t Low, int32_t High) {
    // An empty rectangle has no proportions, so the middle is taken, which also avoids dividing by
    // zero. Otherwise pixel 200 between 100 and 500 gives 0.25.
    if (High <= Low) return 0.5;
    return static_cast<double>(Pixel - Low) / (High - Low);
}

}  // namespace

void SetPreviewZoomAt(TPage& Page, int32_t Zoom, int32_t X, int32_t Y) {
    Page.PreviewZoom = std::clamp(Zoom, 1, 4);
    // PageRect still describes the sheet as it was when pressed, since Page.Update is not called
    // here. The fractions must be taken before the sheet is laid out at the new zoom.
    Page.PreviewZoomH = PreviewFractionOf(X, Page.PageRect.Left, Page.PageRect.Right);
    Page.PreviewZoomV = PreviewFractionOf(Y, Page.PageRect.Top, Page.PageRect.Bottom);
}

bool PreviewZoomUp(TPage& Page, int32_t X, int32_t Y) {
    // At the limit the position stays as it was too, not only the zoom.
    if (Page.PreviewZoom >= 4) return false;
    SetPreviewZoomAt(Page, Page.PreviewZoom + 1, X, Y);
    return true;
}

bool PreviewZoomDown(TPage& Page) {
    if (Page.PreviewZoom <= 1) return false;
    // Takes no click point: the sheet keeps its position fractions.
    --Page.PreviewZoom;
    return true;
}

double ScrolledPreviewFraction(double Fraction, TScrollCode Code, int32_t Position, int32_t PageSize,
                               int32_t PagePixels, int32_t BoxPixels) {
    // At least 1, so the steps below never divide by zero. On a page 1000 pixels high a line step
    // is 0.05, and with a box of 450 a page step is 0.4.
    const double pixels = std::max(1, PagePixels);
    double f = Fraction;
    switch (Code) {
        case TScrollCode::scLineUp: f -= 50 / pixels; break;
        case TScrollCode::scLineDown: f += 50 / pixels; break;
        case TScrollCode::scPageUp: f -= (BoxPixels - 50) / pixels; break;
        case TScrollCode::scPageDown: f += (BoxPixels - 50) / pixels; break;
        case TScrollCode::scPosition:
        case TScrollCode::scTrack:
            // The thumb can travel only the range less its own size, so that distance stands for
            // 1. This reverses the position worked out in PreviewScrollBar; a thumb filling the
            // bar gives 0.
            f = ScrollBarRange - PageSize > 0 ? static_cast<double>(Position) / (ScrollBarRange - PageSize) : 0;
            break;
        case TScrollCode::scTop: f = 0; break;
        case TScrollCode::scBottom: f = 1; break;
        case TScrollCode::scEndScroll: break;
    }
    return std::clamp(f, 0.0, 1.0);
}

TScrollBarState PreviewScrollBar(double Fraction, int32_t PagePixels, int32_t BoxPixels) {
    TScrollBarState s;
    const int64_t total = static_cast<int64_t>(std::max(0, PagePixels)) + std::max(0, BoxPixels);
    // The thumb is the box's share of page plus box: 3000 and 1000 pixels give a quarter of the
    // range. The product is formed in 64 bits so it cannot overflow.
    s.PageSize = total > 0 ? static_cast<int>(static_cast<int64_t>(std::max(0, BoxPixels)) * ScrollBarRange / total) : 0;
    s.Position = static_cast<int>(std::lround((ScrollBarRange - s.PageSize) * std::clamp(Fraction, 0.0, 1.0)));
    return s;
}

bool HoverMovedAway(const TPoint& HoverStart, int32_t X, int32_t Y) {
    // Each axis is tested by itself, so a move of 3 pixels on both is still the same hover.
    return std::abs(X - HoverStart.X) > 3 || std::abs(Y - HoverStart.Y) > 3;
}

bool IsPanoramaPhoto(int32_t Width, int32_t Height) {
    // In whole numbers: 1.99 has no exact binary form, and 199 x 100 must count.
    return Height > 0 && Width > 0 && static_cast<int64_t>(Width) * 100 >= static_cast<int64_t>(Height) * 199;
}

double PanoramaHeading(const TDPoint& P0, const TDPoint& P1, double Heading) {
    // Counted from the X axis towards Y; 90 - a below turns it into a bearing from the Y axis. For
    // P1 straight along X, a is 0 and the bearing 90, so a trajectory heading of 90 returns 0.
    const double a = std::atan2(P1.Y - P0.Y, P1.X - P0.X) * 180 / M_PI;
    double b = std::fmod(90 - a, 360.0);
    if (b < -180) b += 360;
    return Heading - b;
}

}  // namespace tarvik
