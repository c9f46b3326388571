// What the pen, fill, symbol and font elements share: sizes in pixels with or without a drawing
// context, the canvas state kept around a draw, the box of a point list, and the references
// they hold.
#pragma once

#include "platform/os/Graphics.h"

#include <cstdint>

namespace tarvik {

class TDrawContext;
class TUnit;

// Value in Units as pixels: through the drawing context when there is one, else at screen size
// with Default for units that have no paper size (ground units). Without units: Default.
int32_t ElementPixels(const TDrawContext* Context, const TUnit* Units, double Value, int32_t Default);
// Whether new elements take inch sizes (the default paper unit is imperial).
bool ImperialUnits(const TUnit* Units);
// The smallest rectangle holding the points of all parts (Right and Bottom are the largest
// coordinates themselves); false when there are no points.
bool PointsBounds(const TPoint* Points, const int32_t* Parts, int32_t PartCount, TRect& Bounds);
// A pen or brush of Color, or clear when Color is "none" (negative as a signed value).
TCanvasPen SolidPenOrClear(TColor Color, int32_t Width);
TCanvasBrush SolidBrushOrClear(TColor Color);
inline bool NoColor(TColor Color) { return static_cast<int32_t>(Color) < 0; }

// Points Field at Value, moving the one reference the element holds from the old object (if
// any) to the new one (if any).
template <typename T>
void ReplaceReference(T*& Field, T* Value) {
    if (Value == Field) return;
    if (T* old = Field) {
        Field = nullptr;
        old->Release();
    }
    Field = Value;
    if (Field) Field->Reference();
}

// Saves the canvas's pen, brush, font, clip and origin and puts them back when it goes.
class TCanvasStateKeeper {
public:
    explicit TCanvasStateKeeper(TCanvas& Canvas) : FCanvas(Canvas) { FCanvas.Save(); }
    ~TCanvasStateKeeper() { FCanvas.Restore(); }
    TCanvasStateKeeper(const TCanvasStateKeeper&) = delete;
    TCanvasStateKeeper& operator=(const TCanvasStateKeeper&) = delete;

private:
    TCanvas& FCanvas;
};

}  // namespace tarvik
