// Readers of the wavelet-compressed aerial image formats ECW and MrSID. The decoding is done by
// the vendors' libraries, loaded on first use from outside the program ("NCSEcw" and "NCSEcwC"
// for ECW, "lti_dsdk_cdll" for MrSID); each stays loaded for the life of the process. Files are
// opened by name (the libraries do the file access); LoadRect reads a window of the image scaled
// to a requested size, so that a large image drawn at a small scale decodes few pixels.
//
// The records below are what this program exchanges with the libraries.
#pragma once

#include "raster/RasterGraphics.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarvik {

// The file-info record the ECW library gives for an open view.
struct TNCSFileViewFileInfo {
    uint32_t nSizeX = 0, nSizeY = 0;
    uint16_t nBands = 0;
    uint16_t nCompressionRate = 0;
    int32_t eCellSizeUnits = 0;
    double fCellIncrementX = 0, fCellIncrementY = 0;
    double fOriginX = 0, fOriginY = 0;
};

struct TNCSEcwCompressClient;
using TNCSReadCallback = bool (*)(TNCSEcwCompressClient* Client, uint32_t Line, float** InputArray);

// The compression client record of the ECW compression library.
struct TNCSEcwCompressClient {
    uint32_t nInputBands = 0;
    uint32_t nInOutSizeX = 0, nInOutSizeY = 0;
    int32_t eCompressFormat = 0;  // 1 greyscale, 4 RGB
    float fTargetCompression = 0;
    char szOutputFilename[1024] = {};
    double fCellIncrementX = 1, fCellIncrementY = 1;
    double fOriginX = 0, fOriginY = 0;
    TNCSReadCallback pReadCallback = nullptr;
    void* pClientData = nullptr;
};

// Texts of the ECW library's error codes (0 .. 98), the file name formatted into some.
std::string ECWErrorText(int32_t Code);

// Each loads its library when not loaded yet and resolves the entry points; raise Exception
// "Error loading ECW Dlls." / "Error loading MrSID Dlls." with the loader's text when it fails.
void LoadECWLibrary();
void LoadECWCompressLibrary();
void LoadMrSIDLibrary();

class TECWGraphic : public TGraphic2 {
public:
    TECWGraphic() = default;
    ~TECWGraphic() override;
    static TGraphicClass StaticClass();
    TGraphicClass GraphicClass() const override { return StaticClass(); }
    // The library checks the content: every stream is answered True.
    static bool CanLoad(TStream&) { return true; }

    void InitFromFile(const std::string& FileName);
    // SourceRect in image pixels, Right and Bottom inclusive; never enlarges the window.
    void LoadRect(const TRect& SourceRect, int32_t AWidth, int32_t AHeight);
    // A preview of at most 1000 pixels on the longer side.
    void LoadFromFile(const std::string& FileName) override;
    void LoadFromStream(TStream& Stream) override;
    bool ReadImageProperties(TStream&, uint32_t) override { return false; }
    // Compresses the bitmap: 24-bit as three bands at ratio 15, any other layout as one grey
    // band at ratio 20.
    void SaveToFile(const std::string& FileName);
    // The whole bitmap (the window last read, not the whole image) into Rect.
    void Draw(TCanvas& ACanvas, const TRect& Rect);

    double OriginX = 0, OriginY = 0, PixelSizeX = 0, PixelSizeY = 0;

private:
    void ReadInfo(void* View);
    void ReadRows(void* View);
    void* FNCSFileView = nullptr;
    std::vector<uint32_t> FBandList;
};

class TMrSIDGraphic : public TGraphic2 {
public:
    TMrSIDGraphic() = default;
    ~TMrSIDGraphic() override;
    static TGraphicClass StaticClass();
    TGraphicClass GraphicClass() const override { return StaticClass(); }
    static bool CanLoad(TStream&) { return true; }

    void InitFromFile(const std::string& FileName);
    // SourceRect inclusive; decodes at the power-of-two magnification that reaches the size and
    // stretches the rest.
    void LoadRect(const TRect& SourceRect, int32_t AWidth, int32_t AHeight);
    // SourceRect exclusive; the decoded size must equal AWidth x AHeight. Rows of blue, green,
    // red bytes into Buffer.
    void LoadRectInBuffer(const TRect& SourceRect, int32_t AWidth, int32_t AHeight, void* Buffer);
    void LoadFromFile(const std::string& FileName) override;
    void LoadFromStream(TStream&) override {}
    bool ReadImageProperties(TStream&, uint32_t) override { return false; }
    void SaveToFile(const std::string&) {}

    double OriginX = 0, OriginY = 0, PixelSizeX = 0, PixelSizeY = 0;

private:
    void CloseImage();
    // The magnification for a window of W x H to AWidth x AHeight, within the library's range.
    double Magnification(double W, double H, int32_t AWidth, int32_t AHeight) const;
    void* FHandle = nullptr;
    std::vector<uint32_t> FBandList;
};

}  // namespace tarvik
