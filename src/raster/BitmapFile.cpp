// Windows bitmap files (".bmp", ".rle", ".dib"): what the reader base loads by itself, as the
// bitmap it is built on. File header "BM", an info header of 12 (OS/2), 40, 52, 56, 108 or 124
// bytes, the colour table, then the rows bottom-up (top-down for a negative height), each
// padded to 4 bytes; 1, 4, 8, 16, 24 and 32 bits per pixel, uncompressed, with bit fields, or
// run-length coded (8 and 4 bits).
//
// Every size, count and offset read is checked against what remains of the stream before
// anything is allocated or followed; a run never writes outside its row.
#include "raster/RasterGraphics.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tarvik {

namespace {

constexpr const char* kBitmapFormat = "BMP";
// Pixels of one bitmap at most (2^28: one gigabyte at 32 bits).
constexpr int64_t kMaxPixels = int64_t{1} << 28;

enum : uint32_t { biRGB = 0, biRLE8 = 1, biRLE4 = 2, biBitfields = 3, biAlphaBitfields = 6 };

[[noreturn]] void BadBitmap() { RaiseGraphicErrorFmt(gesInvalidImage, kBitmapFormat); }
[[noreturn]] void ShortBitmap() { RaiseGraphicErrorFmt(gesStreamReadError, kBitmapFormat); }

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// The top byte is widened before the shift, since a value of 0x80 or more moved up 24 places would
// not fit a signed int.
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

void ReadExactly(TStream& Stream, void* Buffer, int64_t Count) {
    // A partial read counts as a failure, so callers never work on a half-filled buffer.
    if (Stream.Read(Buffer, Count) != Count) ShortBitmap();
}

// A channel of a bit-field pixel scaled to 8 bits.
struct TChannel {
    uint32_t Mask = 0;
    int Shift = 0, Bits = 0;
    explicit TChannel(uint32_t M) : Mask(M) {
        // A zero mask leaves Bits at 0; counting its trailing zeros would give 32, an invalid
        // shift for the next step.
        if (M == 0) return;
        Shift = std::countr_zero(M);
        Bits = std::popcount(M >> Shift);
        // Only the top 8 bits of a wider channel are kept: mask 0x3FF00000 starts with shift 20
        // and 10 bits and ends with shift 22 and 8 bits.
        if (Bits > 8) Shift += Bits - 8, Bits = 8;
    }
    uint8_t Of(uint32_t v) const {
        if (Bits == 0) return 0;
        const uint32_t x = (v >> Shift) & ((1u << Bits) - 1);
        // Scales so that the channel's highest value becomes 255: with 5 bits, 31 gives 255 and 16
        // gives 16 * 255 / 31 = 131. The test for Bits == 0 above prevents a division by zero.
        return static_cast<uint8_t>(x * 255 / ((1u << Bits) - 1));
    }
};

}  // namespace

// Reads and checks the headers, masks and colours, chooses the pixel format, then fills the rows
// in one of three ways: run-length decoding, plain copying, or expanding bit fields to 24 bits.
// Pixels and size are first touched at SetPixelFormat, so an error before that leaves them as they
// were, while an error in the row data leaves a partly filled picture.
void TGraphic2::LoadFromStream(TStream& Stream) {
    FBasePosition = Stream.GetPosition();
    const int64_t available = Stream.GetSize() - FBasePosition;
    uint8_t file[14];
    ReadExactly(Stream, file, 14);
    if (file[0] != 'B' || file[1] != 'M') BadBitmap();
    const uint32_t offBits = U32(file + 10);
    uint8_t info[124] = {};
    ReadExactly(Stream, info, 4);
    const uint32_t infoSize = U32(info);
    // The upper limit also keeps the next read inside info, and the lower ones keep infoSize - 4
    // from wrapping.
    if (infoSize != 12 && (infoSize < 40 || infoSize > 124)) BadBitmap();
    ReadExactly(Stream, info + 4, infoSize - 4);

    int64_t width, height;
    uint32_t bits, compression = biRGB, colorsUsed = 0;
    const bool core = infoSize == 12;
    if (core) {
        // The 12-byte header has unsigned 16-bit sizes, so such a bitmap is never top-down, and it
        // keeps the defaults of no compression and a full colour table.
        width = U16(info + 4);
        height = U16(info + 6);
        bits = U16(info + 10);
    } else {
        width = static_cast<int32_t>(U32(info + 4));
        height = static_cast<int32_t>(U32(info + 8));
        bits = U16(info + 14);
        compression = U32(info + 16);
        colorsUsed = U32(info + 32);
    }
    // Both sizes are held in 64 bits, so even the lowest 32-bit height can be negated, and the
    // product below cannot overflow.
    const bool topDown = height < 0;
    height = topDown ? -height : height;
    if (width <= 0 || height <= 0 || width * height > kMaxPixels) BadBitmap();
    uint32_t masks[4] = {};
    if (compression == biBitfields || compression == biAlphaBitfields) {
        if (bits != 16 && bits != 32) BadBitmap();
        const int count = compression == biAlphaBitfields ? 4 : 3;
        // Headers of 52 bytes or more contain the masks at offset 40. After a shorter header they
        // follow in the stream and must be consumed here, before the colour table is read.
        if (infoSize >= 52) {
            for (int i = 0; i < count; ++i) masks[i] = U32(info + 40 + 4 * i);
        } else {
            uint8_t extra[16];
            ReadExactly(Stream, extra, 4 * count);
            for (int i = 0; i < count; ++i) masks[i] = U32(extra + 4 * i);
        }
    } else if (compression == biRLE8 ? bits != 8 : compression == biRLE4 ? bits != 4 : compression != biRGB) {
        // Reached for an unknown compression and for a run-length code at the wrong depth, such as
        // biRLE8 with 4 bits.
        RaiseGraphicErrorFmt(gesUnsupportedFeature, "This compression", kBitmapFormat);
    }

    TRasterPalette palette;
    if (bits <= 8) {
        if (bits != 1 && bits != 4 && bits != 8) BadBitmap();
        const uint32_t maxColors = 1u << bits;
        // Zero stands for the full table, 16 colours at 4 bits. A smaller count gives a shorter
        // palette, a larger one is refused.
        const uint32_t colors = colorsUsed == 0 ? maxColors : colorsUsed;
        if (colors > maxColors) BadBitmap();
        const int entry = core ? 3 : 4;
        std::vector<uint8_t> table(static_cast<size_t>(colors) * entry);
        if (static_cast<int64_t>(table.size()) > available) ShortBitmap();
        ReadExactly(Stream, table.data(), static_cast<int64_t>(table.size()));
        for (uint32_t i = 0; i < colors; ++i) {
            const uint8_t* e = table.data() + static_cast<size_t>(i) * entry;
            // The file stores blue, green, red, so the entry is turned round; the fourth byte of
            // the longer form is ignored.
            palette.Entries.push_back({e[2], e[1], e[0], 0});
        }
    } else if (bits != 16 && bits != 24 && bits != 32) {
        BadBitmap();
    }

    // Bit fields the bitmap holds as they are stay packed; any others become 24-bit.
    const bool fields = compression == biBitfields || compression == biAlphaBitfields;
    TRasterPixelFormat format;
    bool expand = false;
    switch (bits) {
        case 1: format = TRasterPixelFormat::pf1bit; break;
        case 4: format = TRasterPixelFormat::pf4bit; break;
        case 8: format = TRasterPixelFormat::pf8bit; break;
        case 16:
            // Plain 16-bit pixels have 5 bits per channel, so they take the same path as bit
            // fields with these masks.
            if (!fields) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
            if (masks[0] == 0x7C00 && masks[1] == 0x03E0 && masks[2] == 0x001F) format = TRasterPixelFormat::pf15bit;
            else if (masks[0] == 0xF800 && masks[1] == 0x07E0 && masks[2] == 0x001F) format = TRasterPixelFormat::pf16bit;
            else format = TRasterPixelFormat::pf24bit, expand = true;
            break;
        case 24: format = TRasterPixelFormat::pf24bit; break;
        // Only 32 bits can arrive here, as other depths were refused above.
        default:
            if (!fields || (masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF)) format = TRasterPixelFormat::pf32bit;
            else format = TRasterPixelFormat::pf24bit, expand = true;
            break;
    }

    // Rows are rounded up to whole 32-bit words: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32
    // = 4 words, 16 bytes.
    const int64_t stride = (width * bits + 31) / 32 * 4;
    // Pixel data may not start inside the headers. The seek that follows also skips any gap or
    // colour table left unread in a deeper bitmap.
    if (offBits < 14 + infoSize || offBits > available) ShortBitmap();
    Stream.SetPosition(FBasePosition + offBits);
    const int64_t dataSize = available - offBits;
    const bool rle = compression == biRLE8 || compression == biRLE4;
    // Run-length data has no length known in advance, so its decoder checks each step instead.
    if (!rle && stride * height > dataSize) ShortBitmap();

    SetPixelFormat(format);
    SetSize(static_cast<int32_t>(width), static_cast<int32_t>(height));
    SetPalette(std::move(palette));
    auto rowAt = [&](int64_t stored) { return ScanLine(static_cast<int32_t>(topDown ? stored : height - 1 - stored)); };

    if (rle) {
        std::vector<uint8_t> data(static_cast<size_t>(dataSize));
        ReadExactly(Stream, data.data(), dataSize);
        const bool four = compression == biRLE4;
        auto put = [&](int64_t x, int64_t y, uint8_t v) {
            // Pixels beyond the edge are dropped while the caller still advances x, so an overlong
            // run does not spill into the next row.
            if (x >= width || y >= height) return;
            uint8_t* row = rowAt(y);
            if (!four) {
                row[x] = v;
            } else {
                const int shift = (x & 1) ? 0 : 4;
                // Two pixels share a byte, the even one in the high half; the mask keeps the
                // neighbour. Pixel 5 goes to the low half of byte 2.
                row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & ~(0xF << shift)) | ((v & 0xF) << shift));
            }
        };
        size_t at = 0;
        int64_t x = 0, y = 0;
        while (y < height) {
            if (at + 2 > data.size()) ShortBitmap();
            const uint8_t count = data[at], value = data[at + 1];
            at += 2;
            if (count > 0) {
                // At 4 bits the two halves of the value alternate: count 5 with value 0x12 writes
                // 1, 2, 1, 2, 1.
                for (int i = 0; i < count; ++i, ++x)
                    put(x, y, four ? ((i & 1) ? value & 0xF : value >> 4) : value);
                continue;
            }
            // After a zero count the second byte is a command: 0 ends the row, 1 ends the bitmap,
            // 2 moves the position, and 3 or more announces that many literal pixels.
            if (value == 0) {
                x = 0, ++y;
            } else if (value == 1) {
                break;
            } else if (value == 2) {
                if (at + 2 > data.size()) ShortBitmap();
                // Both offsets are unsigned, so the position only moves forward; a move past the
                // last row ends the loop.
                x += data[at], y += data[at + 1];
                at += 2;
            } else {
                const size_t bytes = four ? (value + 1) / 2 : value;
                if (at + bytes > data.size()) ShortBitmap();
                for (int i = 0; i < value; ++i, ++x) {
                    const uint8_t b = data[at + (four ? i / 2 : i)];
                    put(x, y, four ? ((i & 1) ? b & 0xF : b >> 4) : b);
                }
                // Literals are padded to an even length: 5 pixels at 4 bits take 3 bytes and
                // advance 4. If the final padding byte is absent, at passes the end by one, which
                // the next length check catches.
                at += (bytes + 1) & ~size_t{1};
            }
        }
        return;
    }

    std::vector<uint8_t> row(static_cast<size_t>(stride));
    const TChannel red(masks[0]), green(masks[1]), blue(masks[2]);
    // The smaller of the two row lengths, so the copy stays within both the file row and the line
    // in memory.
    const size_t copy = std::min<size_t>(static_cast<size_t>(stride), static_cast<size_t>(ScanLineSize()));
    for (int64_t y = 0; y < height; ++y) {
        ReadExactly(Stream, row.data(), stride);
        uint8_t* out = rowAt(y);
        if (!expand) {
            std::memcpy(out, row.data(), copy);
            continue;
        }
        for (int64_t x = 0; x < width; ++x, out += 3) {
            const uint32_t v = bits == 16 ? U16(row.data() + 2 * x) : U32(row.data() + 4 * x);
            // A 24-bit pixel lies in memory as blue, green, red.
            out[0] = blue.Of(v), out[1] = green.Of(v), out[2] = red.Of(v);
        }
    }
}

}  // namespace tarvik
