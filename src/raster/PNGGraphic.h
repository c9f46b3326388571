// Portable Network Graphics pictures, read through libpng over our stream: libpng checks the
// chunk names and checksums, inflates the data and undoes the row filters; each row (or each
// row of an interlace pass, with the pass's pixel mask) goes through the colour manager into
// the bitmap. gAMA sets the colour manager's gamma, bKGD the background colour, tRNS the
// transparent colour of grey and RGB images or the alpha of each palette entry.
#pragma once

#include "raster/RasterGraphics.h"

#include <array>
#include <cstdint>

namespace tarvik {

class TPNGGraphic : public TGraphic2 {
public:
    static TGraphicClass StaticClass();
    TGraphicClass GraphicClass() const override { return StaticClass(); }
    // True when more than 8 bytes remain and they begin with the PNG signature.
    static bool CanLoad(TStream& Stream);
    // Signature and IHDR, then the chunks before the image data for gAMA; no pixels.
    bool ReadImageProperties(TStream& Stream, uint32_t ImageIndex) override;
    void LoadFromStream(TStream& Stream) override;

    // The alphas of the palette entries of an indexed image with tRNS (the chunk's values,
    // then 255); empty otherwise. Such an image loads as 32-bit pixels carrying these alphas.
    const std::vector<uint8_t>& Transparency() const { return FTransparency; }
    // bKGD's colour, white without it; the bitmap's colour pixels start as this colour.
    TColor BackgroundColor() const { return FBackgroundColor; }
    float FileGamma() const { return FFileGamma; }
    bool Interlaced() const { return FInterlaced; }
    bool HasAlpha() const { return FHasAlpha; }
    uint8_t FilterMode() const { return FFilterMode; }

private:
    std::vector<uint8_t> FTransparency;
    TColor FBackgroundColor = clWhite;
    float FFileGamma = 1;
    bool FInterlaced = false;
    bool FHasAlpha = false;
    uint8_t FFilterMode = 0;
};

// The CRC-32 of PNG chunks (ISO 3309: reflected polynomial 0xEDB88320, the register inverted
// before and after), continued from CRC over Length bytes; null Data gives 0.
uint32_t CRC32(uint32_t CRC, const void* Data, uint32_t Length);

}  // namespace tarvik
