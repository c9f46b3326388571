// The colour manager's settings, the choice of converter, gamma, palettes, and the converters
// that only move, reorder, rescale or byte-swap samples (indexed, grey, RGB, BGR). The
// colour-space converters are in ColorSpaceConverters.cpp.
#include "raster/GraphicColor.h"

#include "raster/RowSamples.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tarvik {

namespace {

// Converts stored image rows to bitmap pixels by selecting one member function for the current
// settings and calling it for each row. The setters record a value and raise the changed flag; the
// next ConvertRow runs PrepareConversion, which stores the method pointer that later rows use
// directly. The loops walk two positions: the target moves with the pixel position, while the
// source moves on only past selected pixels. Indexed rows are rescaled between depths, and
// CreateColorPalette reorders the colours by the same ratio, so the depths must be set before the
// palette is made. The gamma table is shared by the RGB converters and both palette builders.
constexpr const char* SBadDepth = "Color depth is invalid. Bits per sample must be 1, 2, 4, 8 or 16.";
constexpr const char* SBadSampleCount = "Sample count per pixel does not correspond to the given color scheme.";
// Thrown when just one side is in the index or grey group, since rows alone carry no palette to
// turn indices into colours.
constexpr const char* SIndexedMismatch =
    "Conversion between indexed and non-indexed pixel formats is not supported.";
constexpr const char* SNoMethod = "Color conversion failed. Could not find a proper method.";

// These depths divide a byte evenly, so a packed field never crosses a byte border. TPackedReader
// and TPackedWriter rely on that.
bool IsPackedDepth(uint8_t Bits) { return Bits == 1 || Bits == 2 || Bits == 4 || Bits == 8; }
// Largest sample value of a depth: 4 gives 15 and 8 gives 255. The shift is done on a 32-bit
// unsigned value, so 16 yields 65535 before the cast.
uint16_t MaxOfBits(uint8_t Bits) { return static_cast<uint16_t>((1u << Bits) - 1); }

// Writes packed fields of TargetBits into a row, the field of position x at the most
// significant end of its byte first; the bits of unselected fields are kept.
class TPackedWriter {
public:
    // Bits must be 1, 2, 4 or 8: zero would divide by zero, and 3 would leave bits of each byte
    // unused. The converters test IsPackedDepth before they build a writer.
    TPackedWriter(uint8_t* Row, uint8_t Bits) : FRow(Row), FBits(Bits), FPerByte(8 / Bits) {}
    // Addresses a field by its pixel position, so positions may be skipped, as an interlace pass
    // does. With 4 bits, position 3 lies in byte 1 with shift 8 - 4 * 2 = 0, the low half;
    // position 2 has shift 4, the high half.
    void Put(uint32_t Position, uint16_t Value) {
        uint8_t& b = FRow[Position / FPerByte];
        const int shift = 8 - FBits * static_cast<int>(Position % FPerByte + 1);
        const uint8_t field = static_cast<uint8_t>(MaxOfBits(FBits) << shift);
        // Clears just this field and merges the new value. The mask on the shifted value keeps an
        // oversized one from spilling into neighbouring fields.
        b = static_cast<uint8_t>((b & ~field) | ((Value << shift) & field));
    }

private:
    uint8_t* FRow;
    uint8_t FBits;
    uint32_t FPerByte;
};

// Reads consecutive packed fields from the most significant bit of the first byte.
class TPackedReader {
public:
    TPackedReader(const uint8_t* Row, uint8_t Bits) : FRow(Row), FBits(Bits) {}
    // Has no position argument because the source row holds selected pixels without gaps. Callers
    // must therefore call it once per selected pixel and not for skipped ones. With 2 bits, the
    // second call has FBit 2 and shift 8 - 2 - 2 = 4, so it takes bits 5 and 4.
    uint16_t Next() {
        const uint8_t b = FRow[FBit >> 3];
        const int shift = 8 - FBits - static_cast<int>(FBit & 7);
        FBit += FBits;
        return static_cast<uint16_t>((b >> shift) & MaxOfBits(FBits));
    }

private:
    const uint8_t* FRow;
    uint8_t FBits;
    // Counts bits, not pixels; 64 bits wide because a 32-bit pixel count times 8 bits would
    // overflow 32 bits.
    uint64_t FBit = 0;
};

// Fields of Bits (1, 2 or 4) to bytes through Scale, every position of the row.
template <int Bits>
void ExpandPackedTo8(const uint8_t* s, uint8_t* t, uint32_t Count, const uint8_t* Scale) {
    constexpr int per = 8 / Bits;
    constexpr uint8_t mask = (1 << Bits) - 1;
    // Full bytes go through the inner loop with a fixed field count. For 5 pixels of 4 bits, whole
    // is 2 and one field is left for the tail.
    const uint32_t whole = Count / per;
    for (uint32_t i = 0; i < whole; ++i, t += per) {
        const uint8_t b = s[i];
        for (int k = 0; k < per; ++k) t[k] = Scale[(b >> (8 - Bits * (k + 1))) & mask];
    }
    // When Count is a multiple of the fields per byte, this loop doesn't run and s[whole], which
    // would lie past the end of the row, is not read.
    for (uint32_t k = 0; k < Count % per; ++k) t[k] = Scale[(s[whole] >> (8 - Bits * (k + 1))) & mask];
}

// --- RGB and BGR ---------------------------------------------------------------------------

template <typename S, typename T, bool Swap, bool Gamma>
void RGBRowLoop(const TColorSampleRow<S>& src, T* target, uint32_t Count, uint8_t Mask, bool SourceAlpha,
                bool TargetAlpha, bool Reverse, const uint8_t* gamma) {
    // The target step depends on the target alone. A target with alpha fed from a source without
    // it keeps its fourth sample as it was.
    const int tstep = TargetAlpha ? 4 : 3;
    // Reversing exchanges the first and third samples and leaves the middle one in place, so the
    // same code serves RGB to BGR and BGR to RGB.
    const int t0 = Reverse ? 2 : 0, t2 = Reverse ? 0 : 2;
    const bool carryAlpha = SourceAlpha && TargetAlpha && src.Has(3);
    // Index into the source, separate from x. With mask 0xAA the positions 0, 2, 4 and 6 are
    // selected, so source pixel 2 lands at target position 4.
    uint32_t s = 0;
    for (uint32_t x = 0; x < Count; ++x) {
        if (!IsSelected(Mask, x)) continue;
        T* t = target + static_cast<size_t>(x) * tstep;
        t[t0] = ConvertSample<S, T, Swap, Gamma>(src.At(0, s), gamma);
        t[1] = ConvertSample<S, T, Swap, Gamma>(src.At(1, s), gamma);
        t[t2] = ConvertSample<S, T, Swap, Gamma>(src.At(2, s), gamma);
        // Alpha is converted with gamma off whatever the caller asked for, because the gamma curve
        // belongs to colour samples.
        if (carryAlpha) t[3] = ConvertSample<S, T, Swap, false>(src.At(3, s), gamma);
        ++s;
    }
}

// Every pixel of an interleaved row, no alpha carried: the common case, in one straight loop.
template <typename S, typename T, bool Swap, bool Gamma, bool Reverse>
void RGBRowWhole(const S* s, size_t sstep, T* t, size_t tstep, uint32_t Count, const uint8_t* gamma) {
    // Both pointers move by their own step, so an alpha sample on one side is stepped over: a
    // source step of 4 with a target step of 3 drops it.
    for (uint32_t x = 0; x < Count; ++x, s += sstep, t += tstep) {
        const T c0 = ConvertSample<S, T, Swap, Gamma>(s[0], gamma);
        const T c1 = ConvertSample<S, T, Swap, Gamma>(s[1], gamma);
        const T c2 = ConvertSample<S, T, Swap, Gamma>(s[2], gamma);
        t[0] = Reverse ? c2 : c0;
        t[1] = c1;
        t[2] = Reverse ? c0 : c2;
    }
}

// Turns the run-time Reverse into a template argument, so the order is settled once per row and
// not tested for each pixel.
template <typename S, typename T, bool Swap, bool Gamma>
void RGBRowWholeOrder(const S* s, size_t sstep, T* t, size_t tstep, uint32_t Count, bool Reverse,
                      const uint8_t* gamma) {
    if (Reverse) RGBRowWhole<S, T, Swap, Gamma, true>(s, sstep, t, tstep, Count, gamma);
    else RGBRowWhole<S, T, Swap, Gamma, false>(s, sstep, t, tstep, Count, gamma);
}

// Maps the run-time flags to instantiated loops. The straight loop is tried first; masked rows,
// planar rows and rows that carry alpha go to RGBRowLoop, which handles positions and planes one
// by one.
template <typename S, typename T>
void RGBRow(const TColorSampleRow<S>& src, void* target, uint32_t Count, uint8_t Mask, bool SourceAlpha,
            bool TargetAlpha, bool Reverse, bool Swap, bool Gamma, const uint8_t* gamma) {
    T* t = static_cast<T*>(target);
    if (sizeof(S) == 2 && sizeof(T) == 2) Gamma = false;
    // A full mask is required because RGBRowWhole moves source and target together. Alpha on both
    // sides is excluded because that loop writes three samples per pixel and would lose it.
    if (Mask == 0xFF && src.Interleaved() && !(SourceAlpha && TargetAlpha)) {
        const size_t tstep = TargetAlpha ? 4 : 3;
        const S* s = src.Base();
        const size_t sstep = src.Step();
        if (Swap) {
            if (Gamma) RGBRowWholeOrder<S, T, true, true>(s, sstep, t, tstep, Count, Reverse, gamma);
            else RGBRowWholeOrder<S, T, true, false>(s, sstep, t, tstep, Count, Reverse, gamma);
        } else {
            if (Gamma) RGBRowWholeOrder<S, T, false, true>(s, sstep, t, tstep, Count, Reverse, gamma);
            else RGBRowWholeOrder<S, T, false, false>(s, sstep, t, tstep, Count, Reverse, gamma);
        }
        return;
    }
    // No gamma from 16 bits to 16 bits: the table only holds 8-bit values.
    if (sizeof(S) == 2 && sizeof(T) == 2) Gamma = false;
    if (Swap) {
        if (Gamma) RGBRowLoop<S, T, true, true>(src, t, Count, Mask, SourceAlpha, TargetAlpha, Reverse, gamma);
        else RGBRowLoop<S, T, true, false>(src, t, Count, Mask, SourceAlpha, TargetAlpha, Reverse, gamma);
    } else {
        if (Gamma) RGBRowLoop<S, T, false, true>(src, t, Count, Mask, SourceAlpha, TargetAlpha, Reverse, gamma);
        else RGBRowLoop<S, T, false, false>(src, t, Count, Mask, SourceAlpha, TargetAlpha, Reverse, gamma);
    }
}

// --- Grey ------------------------------------------------------------------------------------

template <typename S, typename T, bool Swap>
void GrayRowLoop(const S* src, int sstep, T* target, uint32_t Count, uint8_t Mask) {
    for (uint32_t x = 0; x < Count; ++x) {
        if (!IsSelected(Mask, x)) continue;
        S v = *src;
        // Advances after the selection test, so skipped positions use up no source pixel. A step
        // of 2 passes over the alpha that follows each grey sample.
        src += sstep;
        if constexpr (sizeof(S) == 2) {
            // The swap has to come before narrowing, which needs the true value to reduce it to 8
            // bits.
            if constexpr (Swap) v = Swap16(v);
            if constexpr (sizeof(T) == 2) target[x] = v;
            else target[x] = static_cast<T>(Narrow16(v));
        } else {
            if constexpr (sizeof(T) == 2) target[x] = Widen8(v);  // machine order
            else target[x] = v;
        }
    }
}

}  // namespace

// --- Settings --------------------------------------------------------------------------------

TColorManager::TColorManager() { SetGamma(1.0f, 2.2f); }

// Zero or more than 16 throws before the field is touched. A new value only raises the flag, so
// several settings made in a row cost one converter selection, and storing the same value again
// costs none.
void TColorManager::SetSourceBitsPerSample(uint8_t Value) {
    if (Value == 0 || Value > 16) throw EColorConversionError(SBadDepth);
    if (Value != FSourceBPS) {
        FSourceBPS = Value;
        SetChanged();
    }
}

// Besides the converter, the target depth determines the sizes of the palettes and the range of
// the gamma table. These are computed when their methods are called, so set the depth first.
void TColorManager::SetTargetBitsPerSample(uint8_t Value) {
    if (Value == 0 || Value > 16) throw EColorConversionError(SBadDepth);
    if (Value != FTargetBPS) {
        FTargetBPS = Value;
        SetChanged();
    }
}

void TColorManager::SetSourceSamplesPerPixel(uint8_t Value) {
    if (Value == 0 || Value > 4) throw EColorConversionError(SBadSampleCount);
    if (Value != FSourceSPP) {
        FSourceSPP = Value;
        SetChanged();
    }
}

// PrepareConversion does not consult the sample count; the scheme decides there. The target count
// matters for the pixel format and for the size of the grey palette.
void TColorManager::SetTargetSamplesPerPixel(uint8_t Value) {
    if (Value == 0 || Value > 4) throw EColorConversionError(SBadSampleCount);
    if (Value != FTargetSPP) {
        FTargetSPP = Value;
        SetChanged();
    }
}

void TColorManager::SetSourceColorScheme(TColorScheme Value) {
    if (Value != FSourceScheme) {
        FSourceScheme = Value;
        SetChanged();
    }
}

void TColorManager::SetTargetColorScheme(TColorScheme Value) {
    if (Value != FTargetScheme) {
        FTargetScheme = Value;
        SetChanged();
    }
}

// The alpha bit passed here does not last: PrepareConversion sets or clears it from the source
// scheme. SourceOptions can therefore return a different value after a conversion than the one
// stored here.
void TColorManager::SetSourceOptions(TConvertOptions Value) {
    if (Value != FSourceOptions) {
        FSourceOptions = Value;
        SetChanged();
    }
}

// Works from counts and depths alone, without the colour scheme. A single sample of 2 to 4 bits is
// held in a 4-bit format, so 2 bits gives pf4bit; 5 to 7 bits has no match and gives pfCustom, as
// do two samples per pixel.
TRasterPixelFormat TColorManager::PixelFormatOf(uint8_t SamplesPerPixel, uint8_t BitsPerSample) {
    switch (SamplesPerPixel) {
        case 1:
            if (BitsPerSample == 1) return TRasterPixelFormat::pf1bit;
            if (BitsPerSample >= 2 && BitsPerSample <= 4) return TRasterPixelFormat::pf4bit;
            if (BitsPerSample >= 8) return TRasterPixelFormat::pf8bit;
            return TRasterPixelFormat::pfCustom;
        case 3: return BitsPerSample <= 5 ? TRasterPixelFormat::pf15bit : TRasterPixelFormat::pf24bit;
        case 4: return BitsPerSample >= 8 ? TRasterPixelFormat::pf32bit : TRasterPixelFormat::pfCustom;
        default: return TRasterPixelFormat::pfCustom;
    }
}

// --- Choice of converter ---------------------------------------------------------------------

void TColorManager::PrepareConversion() {
    // Cleared first, so that a throw below or a combination without a converter leaves none
    // selected rather than the previous one.
    FRowConversion = nullptr;
    const bool sourceIndexed = FSourceScheme == csIndexed || FSourceScheme == csG || FSourceScheme == csGA;
    const bool targetIndexed = FTargetScheme == csIndexed || FTargetScheme == csG;
    // Grey counts as indexed here since its samples are drawn through a palette as well. Grey with
    // alpha is accepted as a source but not as a target, because no grey converter writes alpha.
    if (sourceIndexed != targetIndexed) throw EColorConversionError(SIndexedMismatch);

    auto hasAlpha = [](TColorScheme s) { return s == csGA || s == csRGBA || s == csBGRA; };
    // Alpha follows the scheme on both sides, and the converters read it from the options to find
    // their sample steps. The field is written directly, not through SetSourceOptions, which would
    // raise the changed flag again.
    FSourceOptions = hasAlpha(FSourceScheme) ? (FSourceOptions | coAlpha) : (FSourceOptions & ~coAlpha);
    TargetOptions = hasAlpha(FTargetScheme) ? (TargetOptions | coAlpha) : (TargetOptions & ~coAlpha);
    // A new conversion starts a new row group, whatever the previous image left behind.
    fCurSubsamplingRow = 0;

    const bool targetRGB = FTargetScheme == csRGB || FTargetScheme == csRGBA;
    const bool targetBGR = FTargetScheme == csBGR || FTargetScheme == csBGRA;
    const bool s16 = FSourceBPS == 16, t16 = FTargetBPS == 16;
    switch (FSourceScheme) {
        case csIndexed:
            if (s16 && t16) FRowConversion = &TColorManager::RowConvertIndexed16;
            else if (s16) FRowConversion = &TColorManager::RowConvertIndexed16ToPacked;
            else if (t16) FRowConversion = &TColorManager::RowConvertPackedTo16;
            else FRowConversion = &TColorManager::RowConvertPacked;
            break;
        case csG:
            // Grey of up to 8 bits shares the packed converter with indices. Once a side has 16
            // bits, both must have at least 8; a 4-bit grey source with a 16-bit target gets no
            // converter and ConvertRow throws.
            if (!s16 && !t16) FRowConversion = &TColorManager::RowConvertPacked;
            else if (FSourceBPS >= 8 && FTargetBPS >= 8) FRowConversion = &TColorManager::RowConvertGray;
            break;
        case csGA:
            // Grey with alpha needs RowConvertGray even from 8 to 8 bits, because the packed
            // converter would take the alpha samples for pixels.
            if ((FSourceBPS == 8 || s16) && (FTargetBPS == 8 || t16))
                FRowConversion = &TColorManager::RowConvertGray;
            break;
        case csRGB:
        case csRGBA:
            if (targetRGB) FRowConversion = &TColorManager::RowConvertRGB2RGB;
            else if (targetBGR) FRowConversion = &TColorManager::RowConvertRGB2BGR;
            break;
        case csBGR:
        case csBGRA:
            if (targetRGB) FRowConversion = &TColorManager::RowConvertBGR2RGB;
            else if (targetBGR) FRowConversion = &TColorManager::RowConvertBGR2BGR;
            break;
        case csCMYK:
            if (targetRGB) FRowConversion = &TColorManager::RowConvertCMYK2RGB;
            else if (targetBGR) FRowConversion = &TColorManager::RowConvertCMYK2BGR;
            break;
        case csCIELab:
            if (targetRGB) FRowConversion = &TColorManager::RowConvertCIELab2RGB;
            else if (targetBGR) FRowConversion = &TColorManager::RowConvertCIELab2BGR;
            break;
        case csYCbCr: {
            BuildYCbCrTables();
            // Either factor above 1 means that chroma samples are shared between pixels, which
            // calls for the row-group converters.
            const bool plain = FHSubsampling == 1 && FVSubSampling == 1;
            if (targetRGB)
                FRowConversion = plain ? &TColorManager::RowConvertYCbCr2RGB
                                       : &TColorManager::RowConvertSubsamplingYCbCr2RGB;
            else if (targetBGR)
                FRowConversion = plain ? &TColorManager::RowConvertYCbCr2BGR
                                       : &TColorManager::RowConvertSubsamplingYCbCr2BGR;
            break;
        }
        case csPhotoYCC:
            BuildYCbCrTables();
            if (targetRGB) FRowConversion = &TColorManager::RowConvertPhotoYCC2RGB;
            else if (targetBGR) FRowConversion = &TColorManager::RowConvertPhotoYCC2BGR;
            break;
        // Schemes without a converter end here with a null pointer, which ConvertRow turns into an
        // exception.
        default: break;
    }
    // Reached only without a throw: after an indexed mismatch the flag stays raised, and the next
    // ConvertRow checks the settings again.
    FChanged = false;
}

void TColorManager::ConvertRow(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask) {
    // Selection happens lazily here, so the setters may be called in any order, even through
    // combinations that would be refused, as long as they fit together by the time a row arrives.
    if (FChanged) PrepareConversion();
    if (!FRowConversion) throw EColorConversionError(SNoMethod);
    (this->*FRowConversion)(Source, Target, Count, Mask);
}

// --- Gamma and palettes ----------------------------------------------------------------------

void TColorManager::SetGamma(float MainGamma, float DisplayGamma) {
    // A value that is zero or negative falls back to the default, which keeps the division below
    // defined.
    FMainGamma = MainGamma > 0 ? MainGamma : 1.0f;
    FDisplayGamma = DisplayGamma > 0 ? DisplayGamma : 2.2f;
    const float g = 1.0f / (FMainGamma * FDisplayGamma);
    // The table is indexed by 8-bit values whatever the source depth, so it always spans
    // 0..255; a low source depth reaches only some of its entries.
    const double M = 255.0;
    // Uses the target depth at the time of the call; changing the depth later does not rebuild the
    // table. With the default gammas and 8 bits, entry 128 becomes (128 / 255)^(1 / 2.2) * 255,
    // about 186, while 0 and 255 map to themselves.
    const double N = FTargetBPS >= 8 ? 255.0 : static_cast<double>(MaxOfBits(FTargetBPS));
    for (int i = 0; i <= 255; ++i)
        FGammaTable[i] = static_cast<uint8_t>(std::nearbyint(std::pow(i / M, static_cast<double>(g)) * N));
}

TRasterPalette TColorManager::CreateColorPalette(std::span<const void* const> Data, TRawPaletteFormat DataFormat,
                                                 uint32_t ColorCount, bool RGB) const {
    TRasterPalette palette;
    // At most 256 entries are read, whatever the caller states. They start out black and stay so
    // when no data is given or when planar data has fewer than three pointers.
    const uint32_t count = std::min<uint32_t>(ColorCount, 256);
    palette.Entries.assign(count, TPaletteEntry{});
    const bool gamma = TargetOptions & coApplyGamma;
    const bool swap = FSourceOptions & coNeedByteSwap;
    auto c8 = [&](uint8_t v) { return gamma ? FGammaTable[v] : v; };
    // Swap, narrow, then gamma: the table has 256 entries, so a 16-bit colour must be reduced to 8
    // bits before it can be used as an index.
    auto c16 = [&](uint16_t v) {
        const uint8_t n = Narrow16(swap ? Swap16(v) : v);
        return gamma ? FGammaTable[n] : n;
    };
    if (!Data.empty() && Data[0]) {
        switch (DataFormat) {
            case pfInterlaced8Triple:
            case pfInterlaced8Quad: {
                const uint8_t* p = static_cast<const uint8_t*>(Data[0]);
                // The quad layouts differ from the triples in the step alone; the fourth value of
                // each entry is skipped.
                const int step = DataFormat == pfInterlaced8Triple ? 3 : 4;
                for (uint32_t i = 0; i < count; ++i, p += step) {
                    TPaletteEntry& e = palette.Entries[i];
                    if (RGB) {
                        e.Blue = c8(p[0]), e.Green = c8(p[1]), e.Red = c8(p[2]);
                    } else {
                        e.Red = c8(p[0]), e.Green = c8(p[1]), e.Blue = c8(p[2]);
                    }
                }
                break;
            }
            case pfPlane8Triple:
            case pfPlane8Quad: {
                // Each plane needs its own pointer. A fourth one may be present for the quad
                // layout but is not read.
                if (Data.size() < 3) break;
                const auto* r = static_cast<const uint8_t*>(Data[0]);
                const auto* g = static_cast<const uint8_t*>(Data[1]);
                const auto* b = static_cast<const uint8_t*>(Data[2]);
                for (uint32_t i = 0; i < count; ++i)
                    palette.Entries[i] = TPaletteEntry{c8(r[i]), c8(g[i]), c8(b[i]), 0};
                break;
            }
            case pfInterlaced16Triple:
            case pfInterlaced16Quad: {
                const uint16_t* p = static_cast<const uint16_t*>(Data[0]);
                const int step = DataFormat == pfInterlaced16Triple ? 3 : 4;
                for (uint32_t i = 0; i < count; ++i, p += step) {
                    TPaletteEntry& e = palette.Entries[i];
                    if (RGB) {
                        e.Red = c16(p[0]), e.Green = c16(p[1]), e.Blue = c16(p[2]);
                    } else {
                        e.Blue = c16(p[0]), e.Green = c16(p[1]), e.Red = c16(p[2]);
                    }
                }
                break;
            }
            case pfPlane16Triple:
            case pfPlane16Quad: {
                if (Data.size() < 3) break;
                const auto* r = static_cast<const uint16_t*>(Data[0]);
                const auto* g = static_cast<const uint16_t*>(Data[1]);
                const auto* b = static_cast<const uint16_t*>(Data[2]);
                for (uint32_t i = 0; i < count; ++i)
                    palette.Entries[i] = TPaletteEntry{c16(r[i]), c16(g[i]), c16(b[i]), 0};
                break;
            }
        }
    }
    // Indices are rescaled by the packed converters; move the colours to where a rescaled
    // index looks for them. A source index beyond the entries read is clamped to the last one,
    // so nothing outside the table is read.
    if (FTargetBPS <= 8 && count > 0) {
        const uint16_t S = MaxOfBits(std::min<uint8_t>(FSourceBPS, 16));
        const uint16_t T = MaxOfBits(FTargetBPS);
        if (S != T) {
            // The result has one entry for each value of the target depth, whatever the number of
            // colours read: a 4-bit source with an 8-bit target gives 256 entries.
            std::vector<TPaletteEntry> adapted(static_cast<size_t>(T) + 1);
            for (uint32_t i = 0; i <= T; ++i) {
                // Inverts the scaling of the packed converters. From 4 to 8 bits, index 5 is
                // stored as 5 * 255 / 15 = 85, and entry 85 here takes its colour from 85 * 15 /
                // 255 = 5. If the source had only 4 colours, that 5 would be clamped to 3.
                const uint32_t from = std::min<uint32_t>(MulDivWord(static_cast<uint16_t>(i), S, T), count - 1);
                adapted[i] = palette.Entries[from];
            }
            palette.Entries = std::move(adapted);
        }
    }
    return palette;
}

TRasterPalette TColorManager::CreateGrayscalePalette(bool MinimumIsWhite) const {
    // Sized by all bits of a target pixel, up to 8, so the samples per pixel must already be set:
    // with 4 bits, one sample gives 16 entries, but the initial count of three gives 256.
    const int bits = std::min(8, FTargetBPS * FTargetSPP);
    const int n = 1 << bits;
    // Spreads the greys evenly from black: 16 entries have a step of 17 and end at 255, 4 entries
    // have a step of 85.
    const int step = n > 1 ? 255 / (n - 1) : 255;
    const bool gamma = TargetOptions & coApplyGamma;
    TRasterPalette palette;
    palette.Entries.resize(n);
    for (int i = 0; i < n; ++i) {
        const uint8_t grey = gamma ? FGammaTable[step * i] : static_cast<uint8_t>(step * i);
        // For white at zero the same ramp is stored from the far end, so the samples themselves
        // need no inversion. Gamma for grey also sits here, since the grey row loops apply none.
        palette.Entries[MinimumIsWhite ? n - 1 - i : i] = TPaletteEntry{grey, grey, grey, 0};
    }
    return palette;
}

// --- Indexed and grey converters -------------------------------------------------------------

void TColorManager::RowConvertIndexed16(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask) {
    const auto* s = static_cast<const uint16_t*>(Source[0]);
    auto* t = static_cast<uint16_t*>(Target);
    const bool swap = FSourceOptions & coNeedByteSwap;
    // Without a swap or a mask the source and target rows are identical, so the row is copied
    // whole.
    if (!swap && Mask == 0xFF) {
        std::memcpy(t, s, static_cast<size_t>(Count) * 2);
        return;
    }
    for (uint32_t x = 0; x < Count; ++x) {
        if (!IsSelected(Mask, x)) continue;
        const uint16_t v = *s++;
        t[x] = swap ? Swap16(v) : v;
    }
}

void TColorManager::RowConvertIndexed16ToPacked(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask) {
    // Any other depth returns with the target unchanged; the writer needs fields that divide a
    // byte.
    if (!IsPackedDepth(FTargetBPS)) return;
    const auto* s = static_cast<const uint16_t*>(Source[0]);
    const bool swap = FSourceOptions & coNeedByteSwap;
    const uint16_t tmax = MaxOfBits(FTargetBPS);
    TPackedWriter w(static_cast<uint8_t*>(Target), FTargetBPS);
    for (uint32_t x = 0; x < Count; ++x) {
        if (!IsSelected(Mask, x)) continue;
        uint16_t v = *s++;
        if (swap) v = Swap16(v);
        // The division truncates, so just the full 65535 reaches the top value. For a 4-bit
        // target, 32768 * 15 / 65535 gives 7.
        w.Put(x, MulDivWord(v, tmax, 65535));
    }
}

void TColorManager::RowConvertPackedTo16(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask) {
    if (!IsPackedDepth(FSourceBPS)) return;
    TPackedReader r(static_cast<const uint8_t*>(Source[0]), FSourceBPS);
    auto* t = static_cast<uint16_t*>(Target);
    const bool swap = FSourceOptions & coNeedByteSwap;
    const uint16_t smax = MaxOfBits(FSourceBPS);
    for (uint32_t x = 0; x < Count; ++x) {
        if (!IsSelected(Mask, x)) continue;
        // 65535 is a multiple of 1, 3, 15 and 255, so widening loses nothing: a 4-bit 5 becomes 5
        // * 65535 / 15 = 21845, and the top value becomes 65535.
        const uint16_t v = MulDivWord(r.Next(), 65535, smax);
        t[x] = swap ? Swap16(v) : v;
    }
}

void TColorManager::RowConvertPacked(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask) {
    // Tested before the depth check, so equal depths are copied even where the field code could
    // not handle them. The size is rounded up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8
    // = 2.
    if (FSourceBPS == FTargetBPS && Mask == 0xFF) {
        std::memcpy(Target, Source[0], (static_cast<size_t>(Count) * FSourceBPS + 7) / 8);
        return;
    }
    if (!IsPackedDepth(FSourceBPS) || !IsPackedDepth(FTargetBPS)) return;
    const uint16_t smax = MaxOfBits(FSourceBPS), tmax = MaxOfBits(FTargetBPS);
    // The lookup path needs a full mask because ExpandPackedTo8 fills positions without gaps.
    // Masked rows fall through to the reader loops below.
    if (FTargetBPS == 8 && Mask == 0xFF && FSourceBPS < 8) {
        // At most 16 values: rescale them once, then look each field up.
        uint8_t scale[16];
        // A 4-bit 7 becomes 7 * 255 / 15 = 119. Entries above smax stay unset, but a field of this
        // depth cannot address them.
        for (uint16_t v = 0; v <= smax; ++v) scale[v] = static_cast<uint8_t>(MulDivWord(v, 255, smax));
        const auto* s = static_cast<const uint8_t*>(Source[0]);
        auto* t = static_cast<uint8_t*>(Target);
        switch (FSourceBPS) {
            case 1: ExpandPackedTo8<1>(s, t, Count, scale); break;
            case 2: ExpandPackedTo8<2>(s, t, Count, scale); break;
            default: ExpandPackedTo8<4>(s, t, Count, scale); break;
        }
        return;
    }
    TPackedReader r(static_cast<const uint8_t*>(Source[0]), FSourceBPS);
    // A byte target has no neighbouring fields to preserve, so it is stored directly without the
    // writer. From 8 to 8 bits under a mask the factors cancel and the values stay as they are.
    if (FTargetBPS == 8) {
        auto* t = static_cast<uint8_t*>(Target);
        for (uint32_t x = 0; x < Count; ++x)
            if (IsSelected(Mask, x)) t[x] = static_cast<uint8_t>(MulDivWord(r.Next(), tmax, smax));
        return;
    }
    TPackedWriter w(static_cast<uint8_t*>(Target), FTargetBPS);
    // r.Next() runs only for selected positions, which keeps the reader in step with the gapless
    // source. Scaling down truncates: from 8 to 4 bits, 200 * 15 / 255 gives 11.
    for (uint32_t x = 0; x < Count; ++x)
        if (IsSelected(Mask, x)) w.Put(x, MulDivWord(r.Next(), tmax, smax));
}

void TColorManager::RowConvertGray(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask) {
    // Relies on PrepareConversion having set the alpha bit for grey with alpha; with a step of 1
    // the alpha samples would be written as grey pixels.
    const int step = (FSourceOptions & coAlpha) ? 2 : 1;
    const bool swap = FSourceOptions & coNeedByteSwap;
    if (FSourceBPS == 8 && FTargetBPS == 8)
        GrayRowLoop<uint8_t, uint8_t, false>(static_cast<const uint8_t*>(Source[0]), step,
                                             static_cast<uint8_t*>(Target), Count, Mask);
    else if (FSourceBPS == 8 && FTargetBPS == 16)
        GrayRowLoop<uint8_t, uint16_t, false>(static_cast<const uint8_t*>(Source[0]), step,
                                              static_cast<uint16_t*>(Target), Count, Mask);
    else if (FSourceBPS == 16 && FTargetBPS == 8) {
        const auto* s = static_cast<const uint16_t*>(Source[0]);
        auto* t = static_cast<uint8_t*>(Target);
        // The swap matters for 16-bit sources alone, so the two 8-bit branches above ignore the
        // option.
        if (swap) GrayRowLoop<uint16_t, uint8_t, true>(s, step, t, Count, Mask);
        else GrayRowLoop<uint16_t, uint8_t, false>(s, step, t, Count, Mask);
    } else if (FSourceBPS == 16 && FTargetBPS == 16) {
        const auto* s = static_cast<const uint16_t*>(Source[0]);
        auto* t = static_cast<uint16_t*>(Target);
        if (swap) GrayRowLoop<uint16_t, uint16_t, true>(s, step, t, Count, Mask);
        else GrayRowLoop<uint16_t, uint16_t, false>(s, step, t, Count, Mask);
    }
}

// --- RGB and BGR converters ------------------------------------------------------------------

void TColorManager::ConvertRGBFamily(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask,
                                     bool Reverse) {
    const bool sa = FSourceOptions & coAlpha, ta = TargetOptions & coAlpha;
    const bool swap = FSourceOptions & coNeedByteSwap, gamma = TargetOptions & coApplyGamma;
    // Tells the row reader how many samples belong to a source pixel, so that alpha is counted
    // even when the target does not take it.
    const int colours = sa ? 4 : 3;
    const uint8_t* g = FGammaTable.data();
    // Handles 8 and 16 bits on either side; with any other depth no loop runs and the target row
    // stays as it was.
    if (FSourceBPS == 8) {
        const TColorSampleRow<uint8_t> src(Source, colours);
        if (FTargetBPS == 8) RGBRow<uint8_t, uint8_t>(src, Target, Count, Mask, sa, ta, Reverse, swap, gamma, g);
        else if (FTargetBPS == 16) RGBRow<uint8_t, uint16_t>(src, Target, Count, Mask, sa, ta, Reverse, swap, gamma, g);
    } else if (FSourceBPS == 16) {
        const TColorSampleRow<uint16_t> src(Source, colours);
        if (FTargetBPS == 8) RGBRow<uint16_t, uint8_t>(src, Target, Count, Mask, sa, ta, Reverse, swap, gamma, g);
        else if (FTargetBPS == 16) RGBRow<uint16_t, uint16_t>(src, Target, Count, Mask, sa, ta, Reverse, swap, gamma, g);
    }
}

void TColorManager::RowConvertRGB2RGB(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask) {
    ConvertRGBFamily(Source, Target, Count, Mask, false);
}
// Shares its work with RowConvertBGR2RGB, because exchanging the first and third samples is the
// same operation in both directions.
void TColorManager::RowConvertRGB2BGR(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask) {
    ConvertRGBFamily(Source, Target, Count, Mask, true);
}
void TColorManager::RowConvertBGR2RGB(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask) {
    ConvertRGBFamily(Source, Target, Count, Mask, true);
}
// Equal orders need no exchange, so this matches RowConvertRGB2RGB; alpha, gamma and depth are
// still handled on the way.
void TColorManager::RowConvertBGR2BGR(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask) {
    ConvertRGBFamily(Source, Target, Count, Mask, false);
}

}  // namespace tarvik
