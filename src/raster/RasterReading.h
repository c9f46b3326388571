// Small pieces the readers of outside image bytes share: byte-order access to header fields,
// reads that fail with the reader's own message, the size limit every bitmap is checked
// against before it is allocated, and the progress of a load.
#pragma once

#include "core/ProgressTimer.h"
#include "platform/rtl/Classes.h"
#include "raster/RasterGraphics.h"

#include <cstdint>
#include <string>

namespace tarvik::rasterio {

inline uint16_t LE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t LE32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint16_t BE16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t BE32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
inline void PutLE16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Pixels of one image at most (2^28: one gigabyte at 32 bits per pixel), and the widest row.
constexpr int64_t kMaxImagePixels = int64_t{1} << 28;
constexpr int64_t kMaxImageSide = int64_t{1} << 20;

inline int64_t Remaining(TStream& Stream) { return Stream.GetSize() - Stream.GetPosition(); }

// Exactly Count bytes, or "Stream read error in <Format> file.".
inline void ReadOrFail(TStream& Stream, void* Buffer, int64_t Count, const char* Format) {
    if (Count == 0) return;
    if (Count < 0 || Stream.Read(Buffer, Count) != Count) RaiseGraphicErrorFmt(gesStreamReadError, Format);
}

// A size read from a file, before the bitmap is made: at least one pixel, within the limits.
inline void CheckImageSize(int64_t Width, int64_t Height, const char* Format) {
    if (Width <= 0 || Height <= 0 || Width > kMaxImageSide || Height > kMaxImageSide ||
        Width * Height > kMaxImagePixels)
        RaiseGraphicErrorFmt(gesInvalidImage, Format);
}

// The content tests peek at the first bytes and leave the stream where it was.
inline bool Peek(TStream& Stream, void* Buffer, int64_t Count) {
    const int64_t at = Stream.GetPosition();
    const bool whole = Stream.Read(Buffer, Count) == Count;
    Stream.SetPosition(at);
    return whole;
}

// The colour manager widens 2-bit samples to 4 bits by scaling (v x 5); a 4-entry palette of
// 2-bit indices is spread to the indices it then meets.
inline TRasterPalette SpreadPalette2To4(const TRasterPalette& Palette) {
    TRasterPalette spread;
    spread.Entries.resize(16);
    for (size_t i = 0; i < 4 && i < Palette.Entries.size(); ++i) spread.Entries[i * 5] = Palette.Entries[i];
    return spread;
}

// One stage of a load on the program's progress counter (TProgressTask), with its steps.
class TLoadProgress : public TProgressTask {
public:
    TLoadProgress(int64_t Steps, const char* Text) : TProgressTask(Steps > 0 ? Steps : 1, Text) {}
    void Step() { ProgressTimer().Step(); }
};

}  // namespace tarvik::rasterio
