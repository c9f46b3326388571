// Readers of the older raster formats, each a small TGraphic2 over the decoder family and the
// colour manager: Truevision Targa (which also writes), ZSoft PCX and its SCR screen captures,
// the portable bit, grey and pixel maps (text and binary), Dr. Halo CUT with its palette file,
// Wavefront RLA, SGI images and Autodesk Animator pictures.
//
// Every reader has a content test (CanLoad: True when the stream, at its position, holds an
// image of the format; the position is left as it was), ReadImageProperties (the properties
// without pixels) and LoadFromStream. A file whose header or data cannot be what it claims
// raises EInvalidGraphic; no size read from a file is trusted before it is checked against
// what the stream holds and the bitmap size limit.
#pragma once

#include "raster/RasterGraphics.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarvik {

class TTargaGraphic : public TGraphic2 {
public:
    static TGraphicClass StaticClass();
    TGraphicClass GraphicClass() const override { return StaticClass(); }
    static bool CanLoad(TStream& Stream);
    bool ReadImageProperties(TStream& Stream, uint32_t ImageIndex) override;
    void LoadFromStream(TStream& Stream) override;
    // Writes the bitmap as run-length Targa (types 9 and 10), top row first.
    void SaveToStream(TStream& Stream);
    // The same with a choice of run-length or plain rows (types 1 and 2).
    void SaveTarga(TStream& Stream, bool Compressed);
    void SaveToFile(const std::string& FileName);
};

class TPCXGraphic : public TGraphic2 {
public:
    static TGraphicClass StaticClass();
    TGraphicClass GraphicClass() const override { return StaticClass(); }
    static bool CanLoad(TStream& Stream);
    bool ReadImageProperties(TStream& Stream, uint32_t ImageIndex) override;
    void LoadFromStream(TStream& Stream) override;
    float XResolution() const { return FXResolution; }
    float YResolution() const { return FYResolution; }

private:
    float FXResolution = 0, FYResolution = 0;
};

class TPPMGraphic : public TGraphic2 {
public:
    static TGraphicClass StaticClass();
    TGraphicClass GraphicClass() const override { return StaticClass(); }
    static bool CanLoad(TStream& Stream);
    bool ReadImageProperties(TStream& Stream, uint32_t ImageIndex) override;
    void LoadFromStream(TStream& Stream) override;
    // The largest sample value the file declares (1 for bitmaps).
    uint32_t MaxValue() const { return FMaxValue; }

private:
    uint8_t GetByte();
    // The next decimal number, comments ("#" to the end of the line) skipped; the character
    // after it is consumed.
    uint32_t GetNumber();

    std::vector<uint8_t> FBuffer = std::vector<uint8_t>(8192);
    uint32_t FIndex = 8192, FFilled = 8192;
    uint32_t FMaxValue = 0;
    char FType = 0;
};

class TCUTGraphic : public TGraphic2 {
public:
    static TGraphicClass StaticClass();
    TGraphicClass GraphicClass() const override { return StaticClass(); }
    // The format has no signature: it is only chosen by its extension.
    static bool CanLoad(TStream& Stream);
    bool ReadImageProperties(TStream& Stream, uint32_t ImageIndex) override;
    void LoadFromStream(TStream& Stream) override;
    // Sets PaletteFile to FileName with the extension ".pal", then loads.
    void LoadFromFile(const std::string& FileName) override;
    std::string PaletteFile;
};

class TRLAGraphic : public TGraphic2 {
public:
    static TGraphicClass StaticClass();
    TGraphicClass GraphicClass() const override { return StaticClass(); }
    static bool CanLoad(TStream& Stream);
    bool ReadImageProperties(TStream& Stream, uint32_t ImageIndex) override;
    void LoadFromStream(TStream& Stream) override;
    float FileGamma() const { return FFileGamma; }
    bool BottomUp() const { return FBottomUp; }

private:
    float FFileGamma = 1;
    bool FBottomUp = false;
};

class TSGIGraphic : public TGraphic2 {
public:
    static TGraphicClass StaticClass();
    TGraphicClass GraphicClass() const override { return StaticClass(); }
    static bool CanLoad(TStream& Stream);
    bool ReadImageProperties(TStream& Stream, uint32_t ImageIndex) override;
    void LoadFromStream(TStream& Stream) override;

private:
    // Row Row of the requested planes, each into its buffer (Width samples of the file's depth).
    void ReadSGIRow(uint32_t Row, std::vector<std::vector<uint8_t>>& Planes);

    std::vector<uint32_t> FRowStart, FRowSize;
    uint32_t FBytesPerChannel = 1;
    uint32_t FChannels = 1;
};

class TAutodeskGraphic : public TGraphic2 {
public:
    static TGraphicClass StaticClass();
    TGraphicClass GraphicClass() const override { return StaticClass(); }
    static bool CanLoad(TStream& Stream);
    bool ReadImageProperties(TStream& Stream, uint32_t ImageIndex) override;
    void LoadFromStream(TStream& Stream) override;
};

}  // namespace tarvik
