/*
 * Holds a picture as one block of bytes and turns it into colours or canvas bitmaps.
 * SetPixelFormat and SetSize both end in Allocate, which recomputes the row length and clears the
 * pixels, so format and size must be settled before rows are filled through ScanLine. Pixel
 * decodes one position of a stored layout, and the two conversions build 24-bit bitmaps from the
 * same rows. ToBitmap reads 24 and 32-bit rows directly and goes through Pixel for the rest, while
 * ToReducedBitmap samples through Pixel unless both factors are 1.
 */
#include "raster/RasterBitmap.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace tarvik {

// Bits a pixel takes in storage, so 15-bit pixels count as 16. The answer 0 marks a format with no
// stored layout, which SetPixelFormat relies on to refuse it.
int32_t TRasterBitmap::BitsPerPixel(TRasterPixelFormat Format) {
    switch (Format) {
        case TRasterPixelFormat::pf1bit: return 1;
        case TRasterPixelFormat::pf4bit: return 4;
        case TRasterPixelFormat::pf8bit: return 8;
        case TRasterPixelFormat::pf15bit:
        case TRasterPixelFormat::pf16bit: return 16;
        case TRasterPixelFormat::pf24bit: return 24;
        case TRasterPixelFormat::pf32bit: return 32;
        default: return 0;
    }
}

void TRasterBitmap::SetPixelFormat(TRasterPixelFormat Value) {
    // Tested before the assignment, so a refused format leaves the bitmap as it was.
    if (BitsPerPixel(Value) == 0) throw EInvalidOperation("Invalid pixel format for a raster bitmap");
    FPixelFormat = Value;
    Allocate();
}

void TRasterBitmap::SetSize(int32_t AWidth, int32_t AHeight) {
    // Zero is allowed for either side and leads to an empty pixel block.
    if (AWidth < 0 || AHeight < 0) throw EInvalidOperation("Invalid raster bitmap size");
    FWidth = AWidth;
    FHeight = AHeight;
    Allocate();
}

void TRasterBitmap::Allocate() {
    // Widened before multiplying: a width near the 32-bit limit times 32 bits would not fit in
    // int32_t.
    const int64_t bits = static_cast<int64_t>(FWidth) * BitsPerPixel(FPixelFormat);
    // Rounds the row up to whole 32-bit words. 10 pixels of 24 bits are 240 bits: (240 + 31) / 32
    // = 8 words, so 32 bytes, of which the last 2 are padding.
    const int64_t line = (bits + 31) / 32 * 4;
    const int64_t total = line * FHeight;
    if (line > std::numeric_limits<int32_t>::max() || total > (int64_t{1} << 40))
        throw EOutOfMemory("Raster bitmap too large");
    FBytesPerLine = static_cast<int32_t>(line);
    // Overwrites every byte even when the size has not changed, and may move the block, so
    // pointers obtained from ScanLine before this are no longer valid.
    FPixels.assign(static_cast<size_t>(total), 0);
}

uint8_t* TRasterBitmap::ScanLine(int32_t Row) {
    if (Row < 0 || Row >= FHeight) throw EInvalidOperation("Scan line index out of range");
    return FPixels.data() + static_cast<size_t>(Row) * FBytesPerLine;
}

const uint8_t* TRasterBitmap::ScanLine(int32_t Row) const {
    // The cast only shares the range check and address calculation; the other overload changes no
    // member.
    return const_cast<TRasterBitmap*>(this)->ScanLine(Row);
}

TColor TRasterBitmap::Pixel(int32_t X, int32_t Y) const {
    // ScanLine checks Y and raises when it is out of range. X is not checked here, so callers keep
    // it from 0 to Width() - 1.
    const uint8_t* row = ScanLine(Y);
    auto indexed = [this](uint32_t index) {
        if (index >= FPalette.Entries.size()) return clBlack;
        const TPaletteEntry& e = FPalette.Entries[index];
        return RGB(e.Red, e.Green, e.Blue);
    };
    switch (FPixelFormat) {
        // The leftmost pixel sits in the highest bit. X = 10 reads byte 1 and shifts by 7 - 2 = 5.
        case TRasterPixelFormat::pf1bit: return indexed((row[X >> 3] >> (7 - (X & 7))) & 1);
        // Even columns use the high half of the byte, odd ones the low half: X = 5 reads the low
        // half of byte 2.
        case TRasterPixelFormat::pf4bit: return indexed((row[X >> 1] >> ((X & 1) ? 0 : 4)) & 0xF);
        case TRasterPixelFormat::pf8bit: return indexed(row[X]);
        case TRasterPixelFormat::pf15bit:
        case TRasterPixelFormat::pf16bit: {
            // Built from single bytes, low byte first, so the result does not depend on the byte
            // order of the machine.
            const uint16_t v = static_cast<uint16_t>(row[2 * X] | (row[2 * X + 1] << 8));
            const bool six = FPixelFormat == TRasterPixelFormat::pf16bit;
            // 16-bit pixels hold 5-6-5 bits with red from bit 11; 15-bit pixels hold 5-5-5 with
            // red from bit 10.
            const uint32_t r5 = (v >> (six ? 11 : 10)) & 0x1F;
            const uint32_t g = six ? (v >> 5) & 0x3F : (v >> 5) & 0x1F;
            const uint32_t b5 = v & 0x1F;
            // Repeats the top bits in the freed low bits so full intensity reaches 255: 63 gives
            // 252 | 3 and 31 gives 248 | 7. A plain shift would stop at 252 or 248.
            const uint32_t g8 = six ? (g << 2) | (g >> 4) : (g << 3) | (g >> 2);
            return RGB(static_cast<uint8_t>((r5 << 3) | (r5 >> 2)), static_cast<uint8_t>(g8),
                       static_cast<uint8_t>((b5 << 3) | (b5 >> 2)));
        }
        case TRasterPixelFormat::pf24bit: return RGB(row[3 * X + 2], row[3 * X + 1], row[3 * X]);
        case TRasterPixelFormat::pf32bit: return RGB(row[4 * X + 2], row[4 * X + 1], row[4 * X]);
        default: return clBlack;
    }
}

std::unique_ptr<TBitmap> TRasterBitmap::ToBitmap(const TRect& Source) const {
    const int32_t left = std::max(Source.Left, 0), top = std::max(Source.Top, 0);
    const int32_t right = std::min(Source.Right, FWidth), bottom = std::min(Source.Bottom, FHeight);
    // A Source wholly outside gives a negative difference, which becomes 0: Left = 150 in a bitmap
    // 100 wide yields w = 0.
    const int32_t w = std::max(right - left, 0), h = std::max(bottom - top, 0);
    std::unique_ptr<TBitmap> bitmap = NewBitmap(w, h, pf24bit);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* out = bitmap->ScanLine(y);
        if (FPixelFormat == TRasterPixelFormat::pf24bit) {
            // Both sides store three bytes per pixel in the same order, so the row is copied
            // whole, without its padding.
            std::memcpy(out, ScanLine(top + y) + static_cast<size_t>(left) * 3, static_cast<size_t>(w) * 3);
            continue;
        }
        if (FPixelFormat == TRasterPixelFormat::pf32bit) {
            const uint8_t* in = ScanLine(top + y) + static_cast<size_t>(left) * 4;
            // The fourth byte of each source pixel is dropped.
            for (int32_t x = 0; x < w; ++x, in += 4, out += 3) out[0] = in[0], out[1] = in[1], out[2] = in[2];
            continue;
        }
        for (int32_t x = 0; x < w; ++x, out += 3) {
            const TColor c = Pixel(left + x, top + y);
            out[0] = GetBValue(c), out[1] = GetGValue(c), out[2] = GetRValue(c);
        }
    }
    return bitmap;
}

std::unique_ptr<TBitmap> TRasterBitmap::ToReducedBitmap(int32_t FactorX, int32_t FactorY) const {
    FactorX = std::max(FactorX, 1);
    FactorY = std::max(FactorY, 1);
    if (FactorX == 1 && FactorY == 1) return ToBitmap(TRect{0, 0, FWidth, FHeight});
    // Rounds up so a remainder gets its own column: width 10 with factor 4 gives 13 / 4 = 3
    // columns, the last standing for 2 pixels.
    const int32_t w = static_cast<int32_t>((int64_t{FWidth} + FactorX - 1) / FactorX);
    const int32_t h = static_cast<int32_t>((int64_t{FHeight} + FactorY - 1) / FactorY);
    std::unique_ptr<TBitmap> bitmap = NewBitmap(w, h, pf24bit);
    // Samples at the middles of equal parts of the block: the block's mean for small factors,
    // a close estimate of it for large ones.
    const auto offsets = [](int32_t Factor) {
        // At most 4 positions per direction, so one output pixel reads at most 16 source pixels.
        // Factor 3 gives offsets 0, 1, 2, which is every pixel; factor 10 gives 1, 3, 6, 8.
        const int32_t samples = std::min(Factor, 4);
        std::vector<int32_t> at(static_cast<size_t>(samples));
        for (int32_t i = 0; i < samples; ++i)
            at[static_cast<size_t>(i)] = static_cast<int32_t>((int64_t{2 * i + 1} * Factor) / (2 * samples));
        return at;
    };
    const std::vector<int32_t> across = offsets(FactorX), down = offsets(FactorY);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* out = bitmap->ScanLine(y);
        const int32_t top = y * FactorY;
        for (int32_t x = 0; x < w; ++x, out += 3) {
            const int32_t left = x * FactorX;
            uint32_t r = 0, g = 0, b = 0, n = 0;
            for (const int32_t dy : down) {
                // The last block of a side may be short: its samples stay within the bitmap.
                const int32_t sy = std::min(top + dy, FHeight - 1);
                for (const int32_t dx : across) {
                    // Clamping repeats the edge pixel rather than skipping the sample. With width
                    // 10 and factor 4 the last block reads columns 8, 9, 9, 9, so column 9 weighs
                    // three times.
                    const TColor c = Pixel(std::min(left + dx, FWidth - 1), sy);
                    r += GetRValue(c), g += GetGValue(c), b += GetBValue(c), ++n;
                }
            }
            // Adding n / 2 rounds to the nearest value instead of down. n is at least 1, since
            // each offset list has at least one entry.
            out[0] = static_cast<uint8_t>((b + n / 2) / n);
            out[1] = static_cast<uint8_t>((g + n / 2) / n);
            out[2] = static_cast<uint8_t>((r + n / 2) / n);
        }
    }
    return bitmap;
}

// Copies the row length and pixels together with size and format, so the copy is consistent
// without calling Allocate, which would clear it.
void TRasterBitmap::Assign(const TRasterBitmap& Source) {
    if (&Source == this) return;
    FWidth = Source.FWidth;
    FHeight = Source.FHeight;
    FPixelFormat = Source.FPixelFormat;
    FBytesPerLine = Source.FBytesPerLine;
    FPixels = Source.FPixels;
    FPalette = Source.FPalette;
    Transparent = Source.Transparent;
    TransparentColor = Source.TransparentColor;
}

}  // namespace tarvik
