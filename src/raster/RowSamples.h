// Sample access shared by the row converters of the colour manager: the pixel mask, byte swap,
// the depth rules, and one view over interleaved or planar source rows.
#pragma once

#include "raster/GraphicColor.h"

#include <cstddef>
#include <cstdint>

namespace tarvik {

// Bit 7 of the mask stands for position 0, bit 0 for position 7, then again bit 7.
inline bool IsSelected(uint8_t Mask, uint32_t Position) { return (Mask << (Position & 7)) & 0x80; }

inline uint16_t Swap16(uint16_t v) { return static_cast<uint16_t>((v << 8) | (v >> 8)); }
// 16 to 8 bits: v div 257, truncated.
inline uint8_t Narrow16(uint16_t v) { return static_cast<uint8_t>(MulDivWord(v, 255, 65535)); }
// 8 to 16 bits: v x 257.
inline uint16_t Widen8(uint8_t v) { return MulDivWord(v, 65535, 255); }

// One colour sample through the depth, byte-order and gamma rules. Swap applies to a 16-bit
// value as read, or to the 16-bit value written from an 8-bit one; gamma to an 8-bit value,
// before widening or after narrowing.
template <typename S, typename T, bool Swap, bool Gamma>
inline T ConvertSample(S v, const uint8_t* gamma) {
    if constexpr (sizeof(S) == 1) {
        const uint8_t g = Gamma ? gamma[v] : v;
        if constexpr (sizeof(T) == 1) {
            return g;
        } else {
            const uint16_t w = Widen8(g);
            return Swap ? Swap16(w) : w;
        }
    } else {
        const uint16_t s = Swap ? Swap16(v) : v;
        if constexpr (sizeof(T) == 1) {
            const uint8_t n = Narrow16(s);
            return Gamma ? gamma[n] : n;
        } else {
            return s;
        }
    }
}

// The samples of a source row: one pointer means interleaved pixels of Step samples, more
// than one a plane per sample.
template <typename S>
class TColorSampleRow {
public:
    TColorSampleRow(TRowSource Source, int Step) {
        if (Source.size() > 1) {
            FCount = static_cast<int>(Source.size() < 4 ? Source.size() : 4);
            for (int i = 0; i < FCount; ++i) FPlanes[i] = static_cast<const S*>(Source[i]);
            FStep = 1;
        } else {
            const S* p = static_cast<const S*>(Source[0]);
            for (int i = 0; i < 4; ++i) FPlanes[i] = p + i;
            FInterleaved = true;
            FCount = Step;
            FStep = Step;
        }
    }
    bool Has(int Sample) const { return Sample < FCount; }
    // Interleaved rows: the first sample of pixel 0, and the samples from one pixel to the next.
    bool Interleaved() const { return FInterleaved; }
    const S* Base() const { return FPlanes[0]; }
    size_t Step() const { return FStep; }
    S At(int Sample, size_t Pixel) const { return FPlanes[Sample][Pixel * FStep]; }

private:
    const S* FPlanes[4] = {};
    int FCount = 0;
    size_t FStep = 1;
    bool FInterleaved = false;
};

}  // namespace tarvik
