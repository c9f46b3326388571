// An 8-bit-per-pixel raster with row access and a poly-polygon fill by the non-zero winding
// rule: the masks that areas are rendered into for tag points and coverage tests. Drawing is
// aliased, in device pixels whose centres are at (x + 0.5, y + 0.5); the outline is drawn after
// the fill, one pixel wide, so a pen value of 0 clears the border pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/rtl/Types.h"

namespace tarvik {

class TMaskBitmap {
public:
    TMaskBitmap(int32_t Width, int32_t Height);
    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    uint8_t* ScanLine(int32_t Row) { return FPixels.data() + size_t(Row) * size_t(FWidth); }
    const uint8_t* ScanLine(int32_t Row) const {
        return FPixels.data() + size_t(Row) * size_t(FWidth);
    }
    uint8_t Pixel(int32_t X, int32_t Y) const { return ScanLine(Y)[X]; }
    int64_t CountValue(uint8_t Value) const;

    // Fills the rings with BrushValue, then outlines them with PenValue. Counts gives each
    // ring's point count; rings are closed implicitly.
    void PolyPolygon(const TPoint* Points, const int32_t* Counts, int32_t Parts, uint8_t PenValue,
                     uint8_t BrushValue);

private:
    void Line(TPoint A, TPoint B, uint8_t Value);
    void Plot(int32_t X, int32_t Y, uint8_t Value) {
        if (X >= 0 && Y >= 0 && X < FWidth && Y < FHeight) ScanLine(Y)[X] = Value;
    }

    int32_t FWidth, FHeight;
    std::vector<uint8_t> FPixels;
};

}  // namespace tarvik
