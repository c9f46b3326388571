// The bitmap the raster readers build: GUI-free, in the stored layouts the colour manager
// writes (1, 4 and 8-bit indices with a palette, 15 and 16-bit packed, 24 and 32-bit BGR), rows
// top-down and 4-byte aligned. It becomes a canvas bitmap (24 or 32-bit) only to be drawn.
#pragma once

#include "platform/os/Graphics.h"
#include "raster/GraphicColor.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tarvik {

class TRasterBitmap {
public:
    TRasterBitmap() = default;
    TRasterBitmap(const TRasterBitmap&) = delete;
    TRasterBitmap& operator=(const TRasterBitmap&) = delete;
    virtual ~TRasterBitmap() = default;

    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    bool Empty() const { return FWidth == 0 || FHeight == 0; }
    TRasterPixelFormat PixelFormat() const { return FPixelFormat; }
    // Both keep nothing of the old pixels; new pixels are 0. pfCustom raises EInvalidOperation.
    void SetPixelFormat(TRasterPixelFormat Value);
    void SetSize(int32_t AWidth, int32_t AHeight);
    static int32_t BitsPerPixel(TRasterPixelFormat Format);
    // Bytes of one row, rounded up to whole 32-bit words.
    int32_t ScanLineSize() const { return FBytesPerLine; }
    uint8_t* ScanLine(int32_t Row);
    const uint8_t* ScanLine(int32_t Row) const;

    // Colours of the indices of a 1, 4 or 8-bit bitmap; an index beyond the palette is black.
    const TRasterPalette& Palette() const { return FPalette; }
    void SetPalette(TRasterPalette Value) { FPalette = std::move(Value); }
    // Pixels of TransparentColor leave the canvas as it was when the bitmap is drawn.
    bool Transparent = false;
    TColor TransparentColor = clBlack;

    // The colour of one pixel, through the palette for indexed layouts.
    TColor Pixel(int32_t X, int32_t Y) const;
    // The pixels of Source (clipped to the bitmap) as a 24-bit canvas bitmap made by the
    // registered graphics factory.
    std::unique_ptr<TBitmap> ToBitmap(const TRect& Source) const;
    // The whole bitmap reduced by FactorX across and FactorY down (1 or more), sides rounded up:
    // each pixel the mean of up to 4 x 4 pixels spread over the block it stands for. Only the
    // output's pixels are converted, so a huge picture drawn small costs what its output costs.
    std::unique_ptr<TBitmap> ToReducedBitmap(int32_t FactorX, int32_t FactorY) const;

    virtual void Assign(const TRasterBitmap& Source);

protected:
    int32_t FWidth = 0, FHeight = 0;
    TRasterPixelFormat FPixelFormat = TRasterPixelFormat::pf24bit;
    int32_t FBytesPerLine = 0;
    std::vector<uint8_t> FPixels;
    TRasterPalette FPalette;

private:
    void Allocate();
};

}  // namespace tarvik
