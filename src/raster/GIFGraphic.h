// GIF pictures (87a and 89a), read through giflib over our stream: the first image only, into
// an 8-bit palette bitmap, interlaced rows put in their places. Extensions are passed over, so
// transparency, animation and further images play no part.
#pragma once

#include "raster/RasterGraphics.h"

#include <cstdint>

namespace tarvik {

class TGIFGraphic : public TGraphic2 {
public:
    static TGraphicClass StaticClass();
    TGraphicClass GraphicClass() const override { return StaticClass(); }
    // True when more than 22 bytes remain and the first three are "GIF" in either case.
    static bool CanLoad(TStream& Stream);
    bool ReadImageProperties(TStream& Stream, uint32_t ImageIndex) override;
    // A file of extensions and a trailer alone loads as an empty bitmap.
    void LoadFromStream(TStream& Stream) override;

    uint32_t Version() const { return FVersion; }
    bool Interlaced() const { return FInterlaced; }
    bool LocalColorTable() const { return FLocalColorTable; }

private:
    // Opens the stream with giflib and walks to the first image; False at the trailer.
    bool OpenFirstImage(TStream& Stream, bool Pixels);

    uint32_t FVersion = 0;
    bool FInterlaced = false;
    bool FLocalColorTable = false;
};

}  // namespace tarvik
