/*
 * Turns element sizes into pixels, point lists into boxes and colours into canvas pens and
 * brushes; the functions keep no state between calls.
 */
#include "symbology/ElementDrawing.h"

#include "crs/Units.h"
#include "symbology/DrawContext.h"

#include <algorithm>

namespace tarvik {

int32_t ElementPixels(const TDrawContext* Context, const TUnit* Units, double Value, int32_t Default) {
    if (!Units) return Default;
    return Context ? Context->ToPixels(*Units, Value) : Units->ToPixels(Value, Default);
}

bool ImperialUnits(const TUnit* Units) { return Units && Units->Has({utImperial}); }

bool PointsBounds(const TPoint* Points, const int32_t* Parts, int32_t PartCount, TRect& Bounds) {
    int64_t count = 0;
    // A negative part count adds nothing, so counts of 3, -1 and 2 give 5 points. The sum is
    // 64-bit so that many large parts cannot overflow it.
    for (int32_t i = 0; i < PartCount; ++i) count += std::max(0, Parts[i]);
    if (count == 0) return false;
    Bounds = TRect{Points[0].X, Points[0].Y, Points[0].X, Points[0].Y};
    for (int64_t i = 1; i < count; ++i) {
        Bounds.Left = std::min(Bounds.Left, Points[i].X);
        Bounds.Right = std::max(Bounds.Right, Points[i].X);
        Bounds.Top = std::min(Bounds.Top, Points[i].Y);
        Bounds.Bottom = std::max(Bounds.Bottom, Points[i].Y);
    }
    return true;
}

TCanvasPen SolidPenOrClear(TColor Color, int32_t Width) {
    // A colour of -1 gives a clear pen, and black then merely fills the colour field. The width is
    // kept in both cases.
    return NoColor(Color) ? TCanvasPen{clBlack, Width, psClear, pmCopy} : TCanvasPen{Color, Width, psSolid, pmCopy};
}

TCanvasBrush SolidBrushOrClear(TColor Color) {
    TCanvasBrush Brush;
    Brush.Color = NoColor(Color) ? clBlack : Color;
    Brush.Style = NoColor(Color) ? bsClear : bsSolid;
    return Brush;
}

}  // namespace tarvik
