// Readers that take one raster image out of a richer file: the TIFF preview of an Encapsulated
// PostScript file, the base resolution of a Photo CD image pack, the merged image of a
// Photoshop file (its layers are not read) and the first raster layer of a Paint Shop Pro file.
#pragma once

#include "raster/TIFFGraphic.h"

#include <cstdint>

namespace tarvik {

class TEPSGraphic : public TTIFFGraphic {
public:
    static TGraphicClass StaticClass();
    TGraphicClass GraphicClass() const override { return StaticClass(); }
    // The binary EPS header with a TIFF preview that lies behind it.
    static bool CanLoad(TStream& Stream);
    // The properties of the TIFF preview.
    bool ReadImageProperties(TStream& Stream, uint32_t ImageIndex) override;
    void LoadFromStream(TStream& Stream) override;
};

class TPCDGraphic : public TGraphic2 {
public:
    static TGraphicClass StaticClass();
    TGraphicClass GraphicClass() const override { return StaticClass(); }
    static bool CanLoad(TStream& Stream);
    // ImageIndex picks the resolution (192 x 128 shifted left by it, at most 5). False for a
    // stream without either Photo CD signature.
    bool ReadImageProperties(TStream& Stream, uint32_t ImageIndex) override;
    // The base resolution (768 x 512, turned upright as the pack says); the first picture
    // (192 x 128) of an overview pack.
    void LoadFromStream(TStream& Stream) override;
    bool Overview() const { return FOverview; }
    uint8_t Rotate() const { return FRotate; }
    uint16_t ImageCount() const { return FImageCount; }

private:
    bool FOverview = false;
    uint8_t FRotate = 0;
    uint16_t FImageCount = 0;
};

class TPSDGraphic : public TGraphic2 {
public:
    static TGraphicClass StaticClass();
    TGraphicClass GraphicClass() const override { return StaticClass(); }
    static bool CanLoad(TStream& Stream);
    bool ReadImageProperties(TStream& Stream, uint32_t ImageIndex) override;
    void LoadFromStream(TStream& Stream) override;
    uint8_t Channels() const { return FChannels; }

private:
    uint8_t FChannels = 0;
};

class TPSPGraphic : public TGraphic2 {
public:
    static TGraphicClass StaticClass();
    TGraphicClass GraphicClass() const override { return StaticClass(); }
    static bool CanLoad(TStream& Stream);
    bool ReadImageProperties(TStream& Stream, uint32_t ImageIndex) override;
    void LoadFromStream(TStream& Stream) override;
    uint32_t Version() const { return FVersion; }
    // Pixels per inch.
    float XResolution() const { return FXResolution; }
    float YResolution() const { return FYResolution; }

private:
    uint32_t FVersion = 0;
    float FXResolution = 0, FYResolution = 0;
    bool FGreyscale = false;
    uint32_t FBitDepth = 0;
};

}  // namespace tarvik
