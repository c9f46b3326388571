// The colour manager: turns the samples of one stored image row into the pixels of the bitmap a
// raster reader builds. Every reader owns one; it describes the source (scheme, depth, samples
// per pixel, byte order) from the file and the target from its bitmap, then calls ConvertRow
// once per stored row (or per interlace pass with a pixel mask).
//
// What must stay true:
//  1. The converter is chosen once per change of settings (the changed flag), never per row;
//     inside a converter every per-sample decision (gamma, byte swap, depth) is taken once per
//     row by picking an instantiated loop, and no converter allocates, except the subsampling
//     converters, which size their row-group buffers on the first row of a wider image.
//  2. A converter writes only into Target and only the selected positions; Source is never
//     changed (byte swaps are done on the value read).
//  3. A refused setting keeps the stored value; a refused conversion leaves Target untouched.
#pragma once

#include "platform/rtl/SysUtils.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace tarvik {

TARVIK_EXCEPTION_CLASS(EColorConversionError, Exception)

// Pixel layouts of raster bitmaps and of stored samples. Scoped: the canvas bitmaps of the
// drawing layer (24 and 32-bit) use the same names.
enum class TRasterPixelFormat : uint8_t { pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

enum TColorScheme : uint8_t {
    csUnknown,
    csIndexed,
    csIndexedA,
    csG,
    csGA,
    csRGB,
    csRGBA,
    csBGR,
    csBGRA,
    csCMY,
    csCMYK,
    csCIELab,
    csITULab,
    csCIELog2L,
    csCIELog2Luv,
    csYCbCr,
    csPhotoYCC,
};

// TConvertOptions is a set of these bits.
enum : uint8_t {
    coAlpha = 0x01,            // the side carries an alpha sample after its colour samples
    coApplyGamma = 0x02,       // target: 8-bit colour values pass through the gamma table
    coNeedByteSwap = 0x04,     // source: 16-bit samples are stored in the other byte order
    coLabByteRange = 0x08,     // source: L* spans the whole sample range instead of 0..100
    coLabChromaOffset = 0x10,  // source: a* and b* carry an offset of half the range
};
using TConvertOptions = uint8_t;

enum TRawPaletteFormat : uint8_t {
    pfInterlaced8Triple,
    pfInterlaced8Quad,
    pfPlane8Triple,
    pfPlane8Quad,
    pfInterlaced16Triple,
    pfInterlaced16Quad,
    pfPlane16Triple,
    pfPlane16Quad,
};

struct TPaletteEntry {
    uint8_t Red = 0, Green = 0, Blue = 0, Flags = 0;
    friend bool operator==(const TPaletteEntry&, const TPaletteEntry&) = default;
};

// A logical palette (version 0x300): what an indexed raster bitmap draws its indices with.
struct TRasterPalette {
    uint16_t Version = 0x300;
    std::vector<TPaletteEntry> Entries;
};

// (A x B) div C on 16-bit values with a 32-bit product, truncating; callers keep the quotient
// within 16 bits.
constexpr uint16_t MulDivWord(uint16_t A, uint16_t B, uint16_t C) {
    return static_cast<uint16_t>((static_cast<uint32_t>(A) * B) / C);
}
constexpr uint8_t ClampToByte(int32_t N) { return N < 0 ? 0 : N > 255 ? 255 : static_cast<uint8_t>(N); }

// The pointers of one row: one for interleaved samples, one per sample for planar data.
using TRowSource = std::span<const void* const>;

class TColorManager;
using TConversionMethod = void (TColorManager::*)(TRowSource Source, void* Target, uint32_t Count,
                                                  uint8_t Mask);

class TColorManager {
public:
    TColorManager();
    TColorManager(const TColorManager&) = delete;
    TColorManager& operator=(const TColorManager&) = delete;

    uint8_t SourceBitsPerSample() const { return FSourceBPS; }
    uint8_t TargetBitsPerSample() const { return FTargetBPS; }
    void SetSourceBitsPerSample(uint8_t Value);
    void SetTargetBitsPerSample(uint8_t Value);
    uint8_t SourceSamplesPerPixel() const { return FSourceSPP; }
    uint8_t TargetSamplesPerPixel() const { return FTargetSPP; }
    void SetSourceSamplesPerPixel(uint8_t Value);
    void SetTargetSamplesPerPixel(uint8_t Value);
    TColorScheme SourceColorScheme() const { return FSourceScheme; }
    TColorScheme TargetColorScheme() const { return FTargetScheme; }
    void SetSourceColorScheme(TColorScheme Value);
    void SetTargetColorScheme(TColorScheme Value);
    TConvertOptions SourceOptions() const { return FSourceOptions; }
    void SetSourceOptions(TConvertOptions Value);
    // A plain field: read at every conversion, so a change takes effect at once.
    TConvertOptions TargetOptions = 0;

    TRasterPixelFormat SourcePixelFormat() const { return PixelFormatOf(FSourceSPP, FSourceBPS); }
    TRasterPixelFormat TargetPixelFormat() const { return PixelFormatOf(FTargetSPP, FTargetBPS); }
    static TRasterPixelFormat PixelFormatOf(uint8_t SamplesPerPixel, uint8_t BitsPerSample);

    // Mask bit 7 selects position 0, bit 6 position 1 ... bit 0 position 7, then bit 7 again
    // for position 8. The source holds only the selected pixels; unselected target positions
    // keep what they held, also inside a packed byte.
    void ConvertRow(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask = 0xFF);
    // One interleaved source row.
    void ConvertRow(const void* Source, void* Target, uint32_t Count, uint8_t Mask = 0xFF) {
        const void* const sources[1] = {Source};
        ConvertRow(TRowSource(sources, 1), Target, Count, Mask);
    }

    TRasterPalette CreateColorPalette(std::span<const void* const> Data, TRawPaletteFormat DataFormat,
                                      uint32_t ColorCount, bool RGB) const;
    TRasterPalette CreateGrayscalePalette(bool MinimumIsWhite) const;
    void SetGamma(float MainGamma, float DisplayGamma);
    float MainGamma() const { return FMainGamma; }
    float DisplayGamma() const { return FDisplayGamma; }
    const std::array<uint8_t, 256>& GammaTable() const { return FGammaTable; }
    // Luma weights of red, green and blue (one to three values) and the chroma subsampling.
    void SetYCbCrParameters(std::span<const float> Values, uint8_t HSubSampling, uint8_t VSubSampling);
    const std::array<float, 3>& YCbCrCoefficients() const { return FYCbCrCoefficients; }
    uint8_t HSubSampling() const { return FHSubsampling; }
    uint8_t VSubSampling() const { return FVSubSampling; }

    // Index, grey, RGB and BGR converters (GraphicColor.cpp).
    void RowConvertIndexed16(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask);
    void RowConvertIndexed16ToPacked(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask);
    void RowConvertPackedTo16(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask);
    void RowConvertPacked(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask);
    void RowConvertGray(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask);
    void RowConvertRGB2RGB(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask);
    void RowConvertRGB2BGR(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask);
    void RowConvertBGR2RGB(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask);
    void RowConvertBGR2BGR(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask);
    // Colour-space converters (ColorSpaceConverters.cpp).
    void RowConvertCMYK2RGB(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask);
    void RowConvertCMYK2BGR(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask);
    void RowConvertCIELab2RGB(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask);
    void RowConvertCIELab2BGR(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask);
    void RowConvertYCbCr2RGB(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask);
    void RowConvertYCbCr2BGR(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask);
    void RowConvertPhotoYCC2RGB(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask);
    void RowConvertPhotoYCC2BGR(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask);
    void RowConvertSubsamplingYCbCr2RGB(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask);
    void RowConvertSubsamplingYCbCr2BGR(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask);

    // The converter the last selection chose (none before the first ConvertRow).
    TConversionMethod RowConversion() const { return FRowConversion; }
    const std::array<int32_t, 256>& CrToRedTable() const { return FCrToRedTable; }
    const std::array<int32_t, 256>& CbToBlueTable() const { return FCbToBlueTable; }
    const std::array<int32_t, 256>& CrToGreenTable() const { return FCrToGreenTable; }
    const std::array<int32_t, 256>& CbToGreenTable() const { return FCbToGreenTable; }

private:
    void PrepareConversion();
    void BuildYCbCrTables();
    void SetChanged() { FChanged = true; }
    void ConvertRGBFamily(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask, bool Reverse);
    void ConvertYCbCrFamily(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask, bool BGR);
    void ConvertSubsampled(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask, bool BGR);
    void ConvertCMYKFamily(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask, bool BGR);
    void ConvertLabFamily(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask, bool BGR);

    bool FChanged = true;
    uint8_t FSourceBPS = 8, FTargetBPS = 8;
    uint8_t FSourceSPP = 3, FTargetSPP = 3;
    float FMainGamma = 1.0f, FDisplayGamma = 2.2f;
    std::array<uint8_t, 256> FGammaTable{};
    std::array<float, 3> FYCbCrCoefficients{0.299f, 0.587f, 0.114f};
    uint8_t FHSubsampling = 1, FVSubSampling = 1, FTotalSubSampling = 1;
    std::array<int32_t, 256> FCrToRedTable{}, FCbToBlueTable{}, FCrToGreenTable{}, FCbToGreenTable{};
    std::vector<std::vector<uint8_t>> fSubsamplingBuffers;
    int32_t fCurSubsamplingRow = 0;
    TColorScheme FSourceScheme = csRGB, FTargetScheme = csBGR;
    TConversionMethod FRowConversion = nullptr;
    TConvertOptions FSourceOptions = 0;
};

}  // namespace tarvik
