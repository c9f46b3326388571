// The row converters of the colour manager that change colour space: CMYK, CIE L*a*b*, YCbCr
// (plain and with chroma subsampling) and PhotoYCC, each into RGB or BGR. The target's alpha
// sample, when it has one, is never written.
//
// Chroma goes through four 256-entry tables built at the selection of the converter, so a pixel
// costs four look-ups and a few additions. Subsampled data is decoded once per row group: the
// first row of a group decodes all V rows and keeps the further ones for the next V - 1 calls.
#include "raster/GraphicColor.h"

#include "platform/rtl/Assert.h"
#include "raster/RowSamples.h"

#include <array>
#include <cmath>
#include <cstring>

namespace tarvik {

namespace {

constexpr const char* SBadSubsampling = "Subsampling value is invalid. Allowed are 1, 2 and 4.";
constexpr const char* SBadVerticalSubsampling =
    "Vertical subsampling value must be <= horizontal subsampling value.";

// Writes one colour into a target pixel of 8 or 16 bits: red, green, blue, or reversed.
template <typename T>
inline void PutColour(T* t, bool BGR, uint8_t r, uint8_t g, uint8_t b) {
    if constexpr (sizeof(T) == 1) {
        t[0] = BGR ? b : r;
        t[1] = g;
        t[2] = BGR ? r : b;
    } else {
        t[0] = Widen8(BGR ? b : r);
        t[1] = Widen8(g);
        t[2] = Widen8(BGR ? r : b);
    }
}

// ClampToByte of luma plus chroma (-512 .. 767) as one look-up.
constexpr int kClampOffset = 512;
// Entry i holds the clamp of i - 512: entries up to 512 are 0, 513 to 767 run from 1 to 255, and
// the rest are 255. The lambda is evaluated at compile time.
constexpr auto kClampTable = [] {
    std::array<uint8_t, 1280> t{};
    for (int i = 0; i < 1280; ++i) t[i] = ClampToByte(i - kClampOffset);
    return t;
}();
// The index is not tested, so v must lie in -512..767. The chroma weights therefore decide whether
// the table is wide enough; a change to them or to the centres has to be checked against this
// range.
inline uint8_t ClampSum(int32_t v) { return kClampTable[static_cast<size_t>(v + kClampOffset)]; }

// A borrowed view of the manager's four chroma tables, made anew for a row call. It owns nothing
// and is valid only as long as the arrays it points into.
struct TChromaTables {
    const int32_t* CrToRed;
    const int32_t* CbToBlue;
    const int32_t* CrToGreen;
    const int32_t* CbToGreen;
    // The green tables hold negated values, so all three channels are plain sums. With weights
    // 0.299, 0.587, 0.114 and the centre 128, Y = 100, Cb = 128, Cr = 228 gives red 100 + 140 =
    // 240, green 100 + 0 - 71 = 29 and blue 100.
    void Pixel(uint8_t Y, uint8_t Cb, uint8_t Cr, uint8_t& r, uint8_t& g, uint8_t& b) const {
        r = ClampSum(Y + CrToRed[Cr]);
        g = ClampSum(Y + CbToGreen[Cb] + CrToGreen[Cr]);
        b = ClampSum(Y + CbToBlue[Cb]);
    }
};

template <typename S, typename T>
void YCbCrRowLoop(const TColorSampleRow<S>& src, T* target, int tstep, uint32_t Count, uint8_t Mask,
                  bool BGR, const TChromaTables& tables) {
    // s counts source pixels and x target pixels. A target pixel the mask leaves out does not
    // consume a source pixel, so the source is packed while the target keeps gaps for the other
    // passes.
    uint32_t s = 0;
    for (uint32_t x = 0; x < Count; ++x) {
        if (!IsSelected(Mask, x)) continue;
        uint8_t y, cb, cr;
        if constexpr (sizeof(S) == 1) {
            y = src.At(0, s), cb = src.At(1, s), cr = src.At(2, s);
        } else {
            // 16-bit samples are brought down to 8 bits first, so that they can index the same
            // 256-entry tables.
            y = Narrow16(src.At(0, s)), cb = Narrow16(src.At(1, s)), cr = Narrow16(src.At(2, s));
        }
        ++s;
        uint8_t r, g, b;
        tables.Pixel(y, cb, cr, r, g, b);
        // tstep counts samples of T, not bytes, so the same expression serves 8-bit and 16-bit
        // targets.
        PutColour(target + static_cast<size_t>(x) * tstep, BGR, r, g, b);
    }
}

// One row group of subsampled data units into V rows of 3-byte pixels. The units that lie
// wholly inside the row run without bounds checks; the last one may be cut.
template <bool BGR>
void DecodeSubsampledGroup(TRowSource Source, uint8_t* const* rows, int H, int V, uint32_t Count,
                           const TChromaTables& tables) {
    // More than one pointer means three planes; a single pointer means interleaved data units.
    const bool planar = Source.size() > 1;
    const int lumaPerUnit = H * V;
    // An interleaved unit is H * V luma bytes followed by one Cb and one Cr: 6 bytes for 2 x 2. In
    // the planar form the chroma bytes are missing from the step, but the luma plane is still read
    // unit by unit, not as whole pixel rows.
    const size_t unitStep = planar ? lumaPerUnit : lumaPerUnit + 2;
    const auto* luma = static_cast<const uint8_t*>(Source[0]);
    const auto* cbPlane = planar ? static_cast<const uint8_t*>(Source[1]) : nullptr;
    const auto* crPlane = planar ? static_cast<const uint8_t*>(Source[2]) : nullptr;
    // Rounded up, so a cut unit at the row's end is still decoded: 5 pixels with H = 2 need 3
    // units.
    const uint32_t units = (Count + H - 1) / H;
    for (uint32_t u = 0; u < units; ++u, luma += unitStep) {
        const uint8_t cb = planar ? cbPlane[u] : luma[lumaPerUnit];
        const uint8_t cr = planar ? crPlane[u] : luma[lumaPerUnit + 1];
        // The chroma pair is shared by all pixels of the unit, so its shares are looked up once
        // here and only luma changes in the loops below.
        const int32_t red = tables.CrToRed[cr], blue = tables.CbToBlue[cb];
        const int32_t green = tables.CbToGreen[cb] + tables.CrToGreen[cr];
        const uint32_t x0 = u * H;
        // The last unit may reach past the row. With Count = 5 and H = 2 the third unit starts at
        // x0 = 4 and gets width 1, which keeps the writes inside the target row.
        const int width = x0 + H <= Count ? H : static_cast<int>(Count - x0);
        for (int r = 0; r < V; ++r) {
            uint8_t* t = rows[r] + static_cast<size_t>(x0) * 3;
            // Luma inside a unit is stored as V lines of H bytes. The step uses H and not width,
            // so a cut unit still finds its lower lines.
            const uint8_t* l = luma + r * H;
            for (int h = 0; h < width; ++h, t += 3) {
                const int y = l[h];
                t[BGR ? 2 : 0] = ClampSum(y + red);
                t[1] = ClampSum(y + green);
                t[BGR ? 0 : 2] = ClampSum(y + blue);
            }
        }
    }
}

inline uint16_t RoundToWord(float v) {
    // The range is tested on the rounded float, before the cast, because converting a float
    // outside the range of uint16_t is undefined. Ties go to the even number in the default
    // rounding mode: 2.5 becomes 2.
    const float r = std::nearbyint(v);
    return r <= 0 ? 0 : r >= 65535 ? 65535 : static_cast<uint16_t>(r);
}

template <typename S>
inline S ReadSwapped(S v, bool Swap) {
    // Only two-byte samples have a byte order; for 8-bit samples Swap has no effect.
    if constexpr (sizeof(S) == 2) return Swap ? Swap16(v) : v;
    return v;
}

template <typename S, typename T>
void CMYKRowLoop(const TColorSampleRow<S>& src, T* target, int tstep, uint32_t Count, uint8_t Mask, bool BGR,
                 bool Swap) {
    uint32_t s = 0;
    for (uint32_t x = 0; x < Count; ++x) {
        if (!IsSelected(Mask, x)) continue;
        const S c = ReadSwapped(src.At(0, s), Swap), m = ReadSwapped(src.At(1, s), Swap),
                y = ReadSwapped(src.At(2, s), Swap), k = ReadSwapped(src.At(3, s), Swap);
        ++s;
        T* t = target + static_cast<size_t>(x) * tstep;
        if constexpr (sizeof(S) == 1) {
            // The result is 255 - X - k + X * k / 255, the product of the two inverted inks. X =
            // 51 and k = 85 give 17 - 51 - 85 + 255 = 136.
            auto ink = [k](uint8_t X) { return ClampToByte(MulDivWord(X, k, 255) - X - k + 255); };
            PutColour(t, BGR, ink(c), ink(m), ink(y));
        } else if constexpr (sizeof(T) == 1) {
            auto ink = [k](uint16_t X) {
                // The joint coverage of ink and black, X + k - X * k / 65535, cannot exceed 65535,
                // so the cast loses nothing. The next line scales it to 0..255 and inverts it: no
                // ink gives 255, full ink gives 0.
                const uint16_t sum = static_cast<uint16_t>(X + k - MulDivWord(X, k, 65535));
                return ClampToByte(255 - MulDivWord(sum, 255, 65535));
            };
            PutColour(t, BGR, ink(c), ink(m), ink(y));
        } else {
            // Works modulo 65536, where the final -1 stands for +65535. X = k = 0 gives -1, stored
            // as 65535; X = k = 65535 gives -65536, stored as 0. The cast back to uint16_t is
            // therefore part of the formula.
            auto ink = [k](uint16_t X) { return static_cast<uint16_t>(MulDivWord(X, k, 65535) - X - k - 1); };
            const uint16_t r = ink(c), g = ink(m), b = ink(y);
            // Written directly because PutColour takes 8-bit colours and would lose the lower byte
            // of these results.
            t[0] = BGR ? b : r;
            t[1] = g;
            t[2] = BGR ? r : b;
        }
    }
}

// Every pixel of an interleaved 8-bit row into 8 bits: the common case, in one straight loop.
template <bool BGR>
void CMYKWholeRow8(const uint8_t* s, uint8_t* t, int tstep, uint32_t Count) {
    for (uint32_t x = 0; x < Count; ++x, s += 4, t += tstep) {
        // (255 - X)(255 - K) div 255 equals the rule's 255 - X - K + XK div 255, always 0..255.
        const int k = 255 - s[3];
        auto ink = [k](int X) { return static_cast<uint8_t>((255 - X) * k / 255); };
        const uint8_t r = ink(s[0]), g = ink(s[1]), b = ink(s[2]);
        t[0] = BGR ? b : r;
        t[1] = g;
        t[2] = BGR ? r : b;
    }
}

// Inverse CIE 1976 L*a*b* with white X = Y = Z = 1, the linear segment chosen by L alone, then a
// fixed matrix to RGB; results rounded half to even.
inline void LabToRGB(long double L, long double a, long double b, uint8_t& R, uint8_t& G, uint8_t& B) {
    long double X, Y, Z;
    // The two branches meet near this limit: at L = 8 the line gives 8 / 903.3 = 0.008856 and the
    // cube (24 / 116)^3 = 0.008856, so there is no visible step between them.
    if (L < 7.9996L) {
        Y = L / 903.3L;
        X = Y + a / 3893.5L;
        Z = Y - b / 1557.4L;
    } else {
        // L = 100 with a = b = 0 gives T = 1 and X = Y = Z = 1. The matrix rows then sum to 0.999,
        // 1.000 and 1.000, which round to 255 in all three channels.
        const long double T = (L + 16) / 116;
        // The base can fall below zero for a dark colour with a strongly negative a. std::pow
        // still yields a real, negative result because the exponent is a whole number.
        X = std::pow(T + a / 500, 3.0L);
        Y = T * T * T;
        Z = std::pow(T - b / 200, 3.0L);
    }
    auto channel = [](long double v) {
        // Colours outside the RGB range come out below 0 or above 255 and are cut to the limits
        // before the cast.
        const long double r = std::nearbyint(v * 255);
        return r <= 0 ? uint8_t{0} : r >= 255 ? uint8_t{255} : static_cast<uint8_t>(r);
    };
    R = channel(2.998L * X - 1.458L * Y - 0.541L * Z);
    G = channel(-0.952L * X + 1.893L * Y + 0.059L * Z);
    B = channel(0.099L * X - 0.198L * Y + 1.099L * Z);
}

}  // namespace

// --- YCbCr settings and tables ---------------------------------------------------------------

void TColorManager::SetYCbCrParameters(std::span<const float> Values, uint8_t HSubSampling,
                                       uint8_t VSubSampling) {
    // Everything is checked before anything is stored: a refused call changes nothing.
    auto valid = [](uint8_t v) { return v == 1 || v == 2 || v == 4; };
    if (!valid(HSubSampling) || !valid(VSubSampling)) throw EColorConversionError(SBadSubsampling);
    // Together with the check above this leaves 1x1, 2x1, 2x2, 4x1, 4x2 and 4x4. V is thus at most
    // 4, which the fixed array of row pointers in ConvertSubsampled relies on.
    if (VSubSampling > HSubSampling) throw EColorConversionError(SBadVerticalSubsampling);
    // Fewer than three values leave the remaining coefficients as they were, and further values
    // are ignored. The chroma tables are not rebuilt here, so new coefficients reach them only
    // when BuildYCbCrTables runs afterwards.
    for (size_t i = 0; i < Values.size() && i < 3; ++i) FYCbCrCoefficients[i] = Values[i];
    FHSubsampling = HSubSampling;
    FVSubSampling = VSubSampling;
    // The number of luma samples that share one chroma pair, at most 4 * 4 = 16.
    FTotalSubSampling = static_cast<uint8_t>(HSubSampling * VSubSampling);
    // New parameters describe a new image: its first row starts a row group.
    fCurSubsamplingRow = 0;
}

void TColorManager::BuildYCbCrTables() {
    // The coefficients and FSourceScheme must be set before this runs, as both are baked into the
    // tables. Kg is a divisor below and must not be 0.
    const float Kr = FYCbCrCoefficients[0], Kg = FYCbCrCoefficients[1], Kb = FYCbCrCoefficients[2];
    const float a = 2 - 2 * Kr;
    const float b = Kr * a / Kg;
    const float c = 2 - 2 * Kb;
    const float d = Kb * c / Kg;
    // The centre is the sample value that adds no colour: its table entry is 0. PhotoYCC has a
    // different centre for each chroma channel.
    const int crCentre = FSourceScheme == csPhotoYCC ? 137 : 128;
    const int cbCentre = FSourceScheme == csPhotoYCC ? 156 : 128;
    for (int i = 0; i < 256; ++i) {
        const float r = static_cast<float>(i - crCentre), q = static_cast<float>(i - cbCentre);
        // With Kr = 0.299 the weight a is 1.402, so Cr = 228 gives 1.402 * 100, rounded to 140.
        FCrToRedTable[i] = static_cast<int32_t>(std::nearbyint(a * r));
        FCbToBlueTable[i] = static_cast<int32_t>(std::nearbyint(c * q));
        // Stored negated, so that the pixel code can add the green shares instead of subtracting
        // them.
        FCrToGreenTable[i] = -static_cast<int32_t>(std::nearbyint(b * r));
        FCbToGreenTable[i] = -static_cast<int32_t>(std::nearbyint(d * q));
    }
}

// --- YCbCr and PhotoYCC without subsampling --------------------------------------------------

void TColorManager::ConvertYCbCrFamily(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask, bool BGR) {
    const int tstep = (TargetOptions & coAlpha) ? 4 : 3;
    // The views point into the manager's arrays, which BuildYCbCrTables must have filled for the
    // current scheme and coefficients.
    const TChromaTables tables{FCrToRedTable.data(), FCbToBlueTable.data(), FCrToGreenTable.data(),
                               FCbToGreenTable.data()};
    // Every pairing with an 8-bit side goes through the tables; only 16 bits to 16 bits is
    // calculated per pixel further down. A depth other than 8 or 16 returns with the target
    // untouched.
    if (FSourceBPS == 8) {
        const TColorSampleRow<uint8_t> src(Source, 3);
        if (FTargetBPS == 8) YCbCrRowLoop(src, static_cast<uint8_t*>(Target), tstep, Count, Mask, BGR, tables);
        else if (FTargetBPS == 16) YCbCrRowLoop(src, static_cast<uint16_t*>(Target), tstep, Count, Mask, BGR, tables);
        return;
    }
    if (FSourceBPS != 16) return;
    const TColorSampleRow<uint16_t> src(Source, 3);
    if (FTargetBPS == 8) {
        YCbCrRowLoop(src, static_cast<uint8_t*>(Target), tstep, Count, Mask, BGR, tables);
        return;
    }
    if (FTargetBPS != 16) return;
    auto* target = static_cast<uint16_t*>(Target);
    const bool photo = FSourceScheme == csPhotoYCC;
    // Plain YCbCr at 16 bits: the chroma rule of the tables with the configured weights,
    // centred on half the range.
    const float Kr = FYCbCrCoefficients[0], Kg = FYCbCrCoefficients[1], Kb = FYCbCrCoefficients[2];
    // The same derivation as in BuildYCbCrTables, and a change to one has to be made in the other.
    // Here b and d stay positive and are subtracted in the loop.
    const float a = 2 - 2 * Kr, b = Kr * a / Kg, c = 2 - 2 * Kb, d = Kb * c / Kg;
    uint32_t s = 0;
    for (uint32_t x = 0; x < Count; ++x) {
        if (!IsSelected(Mask, x)) continue;
        const float Y = src.At(0, s), Cb = src.At(1, s), Cr = src.At(2, s);
        ++s;
        float r, g, bl;
        if (photo) {
            // The centres are those of the 8-bit tables times 257: 156 * 257 = 40092 and 137 * 257
            // = 35209. The weights in this branch are fixed, so FYCbCrCoefficients has no
            // influence on it.
            const float y = Y * 1.3584f, C1 = Cb - 40092, C2 = Cr - 35209;
            bl = y + 2.2179f * C1;
            g = y - 0.9271435f * C2 - 0.4302726f * C1;
            r = y + 1.8215f * C2;
        } else {
            const float C1 = Cb - 32768, C2 = Cr - 32768;
            r = Y + a * C2;
            g = Y - b * C2 - d * C1;
            bl = Y + c * C1;
        }
        uint16_t* t = target + static_cast<size_t>(x) * tstep;
        // The sums can leave 0..65535 on both sides; RoundToWord cuts them there.
        t[0] = RoundToWord(BGR ? bl : r);
        t[1] = RoundToWord(g);
        t[2] = RoundToWord(BGR ? r : bl);
    }
}

void TColorManager::RowConvertYCbCr2RGB(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask) {
    ConvertYCbCrFamily(Source, Target, Count, Mask, false);
}
void TColorManager::RowConvertYCbCr2BGR(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask) {
    ConvertYCbCrFamily(Source, Target, Count, Mask, true);
}
// Shares its path with plain YCbCr. The difference comes from FSourceScheme, read when the tables
// are built and again in the 16-bit branch, and not from the method that is called.
void TColorManager::RowConvertPhotoYCC2RGB(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask) {
    ConvertYCbCrFamily(Source, Target, Count, Mask, false);
}
void TColorManager::RowConvertPhotoYCC2BGR(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask) {
    ConvertYCbCrFamily(Source, Target, Count, Mask, true);
}

// --- YCbCr with subsampling ------------------------------------------------------------------

void TColorManager::ConvertSubsampled(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask, bool BGR) {
    const size_t rowBytes = static_cast<size_t>(Count) * 3;
    const int V = FVSubSampling, H = FHSubsampling;
    // A further row of the current group: Source is not looked at, and the row kept by the group's
    // first call is copied out. Count should therefore stay the same throughout a group.
    if (fCurSubsamplingRow > 0) {
        const std::vector<uint8_t>& row = fSubsamplingBuffers[fCurSubsamplingRow - 1];
        std::memcpy(Target, row.data(), std::min(rowBytes, row.size()));
        // With V = 2 the counter runs 0, 1, 0, 1; with V = 1 it stays 0 and each call decodes.
        fCurSubsamplingRow = (fCurSubsamplingRow + 1) % V;
        return;
    }
    // The buffers are allocated together with one size, so the first speaks for all. They are kept
    // for a narrower row and replaced when the row gets wider or V changes.
    if (fSubsamplingBuffers.size() != static_cast<size_t>(V - 1) ||
        (V > 1 && fSubsamplingBuffers[0].size() < rowBytes)) {
        fSubsamplingBuffers.assign(V - 1, std::vector<uint8_t>(rowBytes));
    }
    // These checks run on the first row of a group. A throw leaves fCurSubsamplingRow at 0, so the
    // next call starts a group again.
    if (Mask != 0xFF) throw EAssertionFailed("Mask FF expected in RowConvertSubsamplingYCbCr2RGB");
    // DecodeSubsampledGroup steps 3 bytes per pixel, which would misplace the pixels of a 4-sample
    // target.
    if (TargetOptions & coAlpha) throw EAssertionFailed("YCbCr with subsampled chromas and alpha channel not supported");
    if (FSourceBPS != 8) throw EAssertionFailed("Only YCbCr with 8 bits per sample is supported when subsampling occur");
    if (FTargetBPS != 8) throw EAssertionFailed("Subsampled YCbCr can be converted only into 8-bit RGB");

    const TChromaTables tables{FCrToRedTable.data(), FCbToBlueTable.data(), FCrToGreenTable.data(),
                               FCbToGreenTable.data()};
    // Row 0 goes straight into the caller's target and rows 1 to V - 1 into the buffers. Entries
    // from V on stay null and are not used.
    uint8_t* rows[4] = {static_cast<uint8_t*>(Target)};
    for (int r = 1; r < V; ++r) rows[r] = fSubsamplingBuffers[r - 1].data();
    if (BGR) DecodeSubsampledGroup<true>(Source, rows, H, V, Count, tables);
    else DecodeSubsampledGroup<false>(Source, rows, H, V, Count, tables);
    // Advanced only after the decoding, when the buffers hold the rows the next calls will copy.
    fCurSubsamplingRow = (fCurSubsamplingRow + 1) % V;
}

// Shares the row counter and the kept rows with the BGR variant. The colour order is fixed when a
// group is decoded, so a change between the two takes effect with the next group.
void TColorManager::RowConvertSubsamplingYCbCr2RGB(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask) {
    ConvertSubsampled(Source, Target, Count, Mask, false);
}
void TColorManager::RowConvertSubsamplingYCbCr2BGR(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask) {
    ConvertSubsampled(Source, Target, Count, Mask, true);
}

// --- CMYK --------------------------------------------------------------------------------------

void TColorManager::ConvertCMYKFamily(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask, bool BGR) {
    const int tstep = (TargetOptions & coAlpha) ? 4 : 3;
    const bool swap = FSourceOptions & coNeedByteSwap;
    // Exactly four pointers are four planes; anything else is interleaved, four samples a pixel.
    const TRowSource source = Source.size() == 4 ? Source : Source.first(1);
    // Mask FF selects all pixels, so source and target advance together and the straight loop can
    // be used. Planar or masked rows need the general loop, which gives the same 8-bit values.
    if (FSourceBPS == 8 && FTargetBPS == 8 && Mask == 0xFF && source.size() == 1) {
        if (BGR) CMYKWholeRow8<true>(static_cast<const uint8_t*>(source[0]), static_cast<uint8_t*>(Target), tstep, Count);
        else CMYKWholeRow8<false>(static_cast<const uint8_t*>(source[0]), static_cast<uint8_t*>(Target), tstep, Count);
        return;
    }
    if (FSourceBPS == 8) {
        const TColorSampleRow<uint8_t> src(source, 4);
        // Swap is passed as false because single bytes have no order; the 16-bit branch below
        // hands on the source option.
        if (FTargetBPS == 8) CMYKRowLoop(src, static_cast<uint8_t*>(Target), tstep, Count, Mask, BGR, false);
        else if (FTargetBPS == 16) CMYKRowLoop(src, static_cast<uint16_t*>(Target), tstep, Count, Mask, BGR, false);
    } else if (FSourceBPS == 16) {
        const TColorSampleRow<uint16_t> src(source, 4);
        if (FTargetBPS == 8) CMYKRowLoop(src, static_cast<uint8_t*>(Target), tstep, Count, Mask, BGR, swap);
        else if (FTargetBPS == 16) CMYKRowLoop(src, static_cast<uint16_t*>(Target), tstep, Count, Mask, BGR, swap);
    }
}

void TColorManager::RowConvertCMYK2RGB(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask) {
    ConvertCMYKFamily(Source, Target, Count, Mask, false);
}
void TColorManager::RowConvertCMYK2BGR(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask) {
    ConvertCMYKFamily(Source, Target, Count, Mask, true);
}

// --- CIE L*a*b* ----------------------------------------------------------------------------

void TColorManager::ConvertLabFamily(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask, bool BGR) {
    // Refused before the loop, so that the branches below may take "not 8" to mean 16.
    if ((FSourceBPS != 8 && FSourceBPS != 16) || (FTargetBPS != 8 && FTargetBPS != 16)) return;
    const int tstep = (TargetOptions & coAlpha) ? 4 : 3;
    const bool byteRange = FSourceOptions & coLabByteRange;
    const bool offset = FSourceOptions & coLabChromaOffset;
    const bool swap = FSourceOptions & coNeedByteSwap;
    // Both views cover the same pointers; the loop reads only the one that matches FSourceBPS.
    const TColorSampleRow<uint8_t> src8(Source, 3);
    const TColorSampleRow<uint16_t> src16(Source, 3);
    uint32_t s = 0;
    for (uint32_t x = 0; x < Count; ++x) {
        if (!IsSelected(Mask, x)) continue;
        long double L, a, b;
        if (FSourceBPS == 8) {
            const uint8_t l = src8.At(0, s), av = src8.At(1, s), bv = src8.At(2, s);
            // With the option 255 stands for L = 100 (255 / 2.55); without it the sample already
            // is L.
            L = byteRange ? l / 2.55L : l;
            // The same byte means different things: 255 is 127 with the offset and -1 as a signed
            // value.
            a = offset ? av - 128 : static_cast<int8_t>(av);
            b = offset ? bv - 128 : static_cast<int8_t>(bv);
        } else {
            // 16 bits: L over the whole range (or 0..100 without the option); a* and b* in
            // 1/256 steps, signed or offset by half the range, as the 8-bit rule's scale.
            const uint16_t l = ReadSwapped(src16.At(0, s), swap), av = ReadSwapped(src16.At(1, s), swap),
                           bv = ReadSwapped(src16.At(2, s), swap);
            // 65535 / 655.36 is just under 100.
            L = byteRange ? l / 655.36L : l;
            // Dividing by 256 brings the value to the 8-bit scale: with the offset, 35328 - 32768
            // = 2560 gives 10.
            a = (offset ? av - 32768 : static_cast<int16_t>(av)) / 256.0L;
            b = (offset ? bv - 32768 : static_cast<int16_t>(bv)) / 256.0L;
        }
        ++s;
        uint8_t r, g, bl;
        LabToRGB(L, a, b, r, g, bl);
        // The colours are calculated in 8 bits even for a 16-bit target, where PutColour widens
        // them.
        if (FTargetBPS == 8) PutColour(static_cast<uint8_t*>(Target) + static_cast<size_t>(x) * tstep, BGR, r, g, bl);
        else PutColour(static_cast<uint16_t*>(Target) + static_cast<size_t>(x) * tstep, BGR, r, g, bl);
    }
}

void TColorManager::RowConvertCIELab2RGB(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask) {
    ConvertLabFamily(Source, Target, Count, Mask, false);
}
void TColorManager::RowConvertCIELab2BGR(TRowSource Source, void* Target, uint32_t Count, uint8_t Mask) {
    ConvertLabFamily(Source, Target, Count, Mask, true);
}

}  // namespace tarvik
