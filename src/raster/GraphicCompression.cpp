/*
 * Unpacks the compressed pixel data of several image formats behind one Decode interface, and
 * packs Targa pixels. The run-length, LZW and ThunderScan members are self-contained loops that
 * walk the packed bytes with an index i and clip what they write to the output still wanted. The
 * fax, deflate and JPEG members hand the data to libtiff, zlib and libjpeg and turn some library
 * errors into exceptions. Deflate and JPEG keep library state between calls, so DecodeInit must
 * come before Decode, which otherwise returns without output. The other members carry nothing from
 * one Decode to the next.
 */
#include "raster/GraphicCompression.h"

#include "raster/TIFFMemory.h"

#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

// libjpeg's header needs size_t and FILE declared first.
#include <jpeglib.h>

namespace tarvik {

const std::array<uint8_t, 256>& ReverseTable() {
    // Built on the first call; the language makes initialisation of a local static thread-safe,
    // and callers share the one table by reference.
    static const std::array<uint8_t, 256> table = [] {
        std::array<uint8_t, 256> t{};
        for (int i = 0; i < 256; ++i) {
            uint8_t r = 0;
            // Bit b moves to position 7 - b: for i = 6, bits 1 and 2 set 0x40 and 0x20, giving
            // 0x60.
            for (int b = 0; b < 8; ++b)
                if (i & (1 << b)) r = uint8_t(r | (0x80 >> b));
            t[size_t(i)] = r;
        }
        return t;
    }();
    return table;
}

// --- Run-length members --------------------------------------------------------------------

void TPackbitsRLEDecoder::Decode(void*& Source, void*& Dest, int32_t PackedSize, int32_t UnpackedSize, int32_t, int32_t) {
    const auto* in = static_cast<const uint8_t*>(Source);
    auto* out = static_cast<uint8_t*>(Dest);
    int32_t i = 0, o = 0;
    while (o < UnpackedSize && i < PackedSize) {
        // The header is read as signed. 0x02 copies the next three bytes, 0xFE (-2) repeats the
        // next byte 1 + 2 = 3 times, and -128 is a no-op that consumes only itself.
        const int h = int8_t(in[i++]);
        if (h >= 0) {
            const int32_t n = std::min({h + 1, UnpackedSize - o, PackedSize - i});
            std::memcpy(out + o, in + i, size_t(n));
            o += n;
            // Advances by the full count even when the copy was clipped, so a literal cut short
            // pushes i to or past PackedSize and ends the loop.
            i += h + 1;
        } else if (h != -128) {
            if (i >= PackedSize) break;
            const int32_t n = std::min(1 - h, UnpackedSize - o);
            std::memset(out + o, in[i++], size_t(n));
            o += n;
        }
    }
}

void TPCXRLEDecoder::Decode(void*& Source, void*& Dest, int32_t PackedSize, int32_t UnpackedSize, int32_t, int32_t) {
    const auto* in = static_cast<const uint8_t*>(Source);
    auto* out = static_cast<uint8_t*>(Dest);
    int32_t i = 0, o = 0;
    while (o < UnpackedSize && i < PackedSize) {
        const uint8_t h = in[i++];
        // The two top bits mark a run and the low six give its length: 0xC5 0x07 writes 7 five
        // times. A plain pixel of 0xC0 or more therefore has to be packed as a run of one.
        if (h >= 0xC0) {
            if (i >= PackedSize) break;
            const int32_t n = std::min<int32_t>(h & 63, UnpackedSize - o);
            std::memset(out + o, in[i++], size_t(n));
            o += n;
        } else {
            out[o++] = h;
        }
    }
}

void TTargaRLEDecoder::Decode(void*& Source, void*& Dest, int32_t PackedSize, int32_t UnpackedSize, int32_t, int32_t) {
    // An unsupported depth returns with nothing written and Source unmoved.
    if (FColorDepth != 8 && FColorDepth != 15 && FColorDepth != 16 && FColorDepth != 24 && FColorDepth != 32) return;
    // Bytes per pixel. The added 1 lets 15 bits count as two bytes, while 16 still gives 17 / 8 =
    // 2.
    const int32_t p = int32_t((FColorDepth + 1) / 8);
    const auto* in = static_cast<const uint8_t*>(Source);
    auto* out = static_cast<uint8_t*>(Dest);
    int32_t i = 0, pixels = 0;
    while (pixels < UnpackedSize && i < PackedSize) {
        const uint8_t h = in[i++];
        // The low seven bits hold the count less one, so a packet covers 1 to 128 pixels.
        const int32_t count = (h & 127) + 1;
        const int32_t n = std::min(count, UnpackedSize - pixels);
        if (h & 0x80) {
            if (PackedSize - i < p) break;
            // Copies pixel by pixel because memset can repeat only a single byte. At 24 bits, 0x82
            // and three colour bytes become three pixels, nine bytes.
            for (int32_t k = 0; k < n; ++k) std::memcpy(out + size_t(pixels + k) * p, in + i, size_t(p));
            i += p;
            pixels += n;
        } else {
            // Counts whole pixels only: with seven bytes left at 24 bits, two pixels are copied
            // and the odd byte is dropped.
            const int32_t whole = std::min(n, (PackedSize - i) / p);
            std::memcpy(out + size_t(pixels) * p, in + i, size_t(whole) * p);
            i += whole * p;
            pixels += whole;
            if (whole < n) break;
        }
    }
    Source = const_cast<uint8_t*>(in + i);
}

// Alternates literal and run packets, chosen by where the next two equal neighbours lie. Count is
// in pixels and BytesStored in bytes. Dest has no size argument, so the caller must provide the
// room: a packet covers at least one pixel and adds one header byte, so Count * (p + 1) bytes is
// enough. With 8-bit pixels A B B the output is 00 A 81 B, four bytes for three pixels.
void TTargaRLEDecoder::Encode(void* Source, void* Dest, uint32_t Count, uint32_t& BytesStored) {
    BytesStored = 0;
    if (FColorDepth != 8 && FColorDepth != 15 && FColorDepth != 16 && FColorDepth != 24 && FColorDepth != 32) return;
    const uint32_t p = (FColorDepth + 1) / 8;
    const auto* in = static_cast<const uint8_t*>(Source);
    auto* out = static_cast<uint8_t*>(Dest);
    // Compares pixels by index, not by byte offset; both indexes must lie below Count.
    auto same = [&](uint32_t a, uint32_t b) { return std::memcmp(in + a * p, in + b * p, p) == 0; };
    uint32_t at = 0;
    while (at < Count) {
        const uint32_t left = Count - at;
        uint32_t d = left;
        if (left == 1) {
            d = 1;
        } else {
            // Sets d to the number of pixels before the first equal pair. 0 means that a run
            // starts right here; if no pair is found, d stays at all that is left.
            for (uint32_t k = 0; k + 1 < left; ++k)
                if (same(at + k, at + k + 1)) {
                    d = k;
                    break;
                }
        }
        // The run length at this position, capped at 128 because the header has seven bits for the
        // length less one. A longer run goes on in the next packet.
        uint32_t s = 1;
        while (s < left && s < 128 && same(at, at + s)) ++s;
        // A longer literal stretch is split too: the next turn searches again from the new
        // position.
        d = std::min<uint32_t>(d, 128);
        if (d > 0) {
            *out++ = uint8_t(d - 1);
            std::memcpy(out, in + at * p, d * p);
            out += d * p;
            BytesStored += p * d + 1;
            at += d;
        } else {
            *out++ = uint8_t((s - 1) | 0x80);
            std::memcpy(out, in + at * p, p);
            out += p;
            BytesStored += p + 1;
            at += s;
        }
    }
}

void TSGIRLEDecoder::Decode(void*& Source, void*& Dest, int32_t PackedSize, int32_t UnpackedSize, int32_t, int32_t) {
    const auto* in = static_cast<const uint8_t*>(Source);
    auto* out = static_cast<uint8_t*>(Dest);
    // A sample size other than 16 is handled as one byte per sample.
    const int32_t size = FSampleSize == 16 ? 2 : 1;
    int32_t i = 0, samples = 0;
    while (samples < UnpackedSize && PackedSize - i >= size) {
        // Two-byte headers are read high byte first whatever the host. The samples themselves are
        // copied in their stored byte order, with no swap.
        const uint32_t h = size == 2 ? uint32_t(in[i] << 8 | in[i + 1]) : in[i];
        i += size;
        const int32_t count = int32_t(h & 127);
        // A zero count closes the row, even if fewer samples than wanted were written.
        if (count == 0) break;
        const int32_t n = std::min(count, UnpackedSize - samples);
        const uint32_t literalBit = size == 2 ? 0x8000u : 0x80u;
        if (h & literalBit) {
            const int32_t whole = std::min(n, (PackedSize - i) / size);
            std::memcpy(out + size_t(samples) * size, in + i, size_t(whole) * size);
            i += count * size;
            samples += whole;
            if (whole < n) break;
        } else {
            if (PackedSize - i < size) break;
            // UnpackedSize and samples count samples, so offsets are scaled by size. With one-byte
            // samples, 05 20 writes 0x20 five times.
            for (int32_t k = 0; k < n; ++k) std::memcpy(out + size_t(samples + k) * size, in + i, size_t(size));
            i += size;
            samples += n;
        }
    }
}

void TCUTRLEDecoder::Decode(void*& Source, void*& Dest, int32_t PackedSize, int32_t UnpackedSize, int32_t, int32_t) {
    const auto* in = static_cast<const uint8_t*>(Source);
    auto* out = static_cast<uint8_t*>(Dest);
    int32_t i = std::min(2, PackedSize), o = 0;  // the row's length word
    // The loop does not test the output size: once the row is full, n is 0 and packets are still
    // consumed up to the closing 0, so that Source lands on the next row. For 05 00 83 07 01 09 00
    // the output is 07 07 07 09 and i ends at 7.
    while (i < PackedSize) {
        const uint8_t h = in[i++];
        if (h == 0) break;
        const int32_t count = h & 127;
        const int32_t n = std::min(count, UnpackedSize - o);
        if (h & 0x80) {
            if (i >= PackedSize) break;
            if (n > 0) std::memset(out + o, in[i], size_t(n));
            ++i;
        } else {
            const int32_t whole = std::max(0, std::min(n, PackedSize - i));
            std::memcpy(out + o, in + i, size_t(whole));
            // Skips the whole literal even if it was clipped, which keeps the next header in step.
            i += count;
        }
        o += std::max(n, 0);
    }
    // A literal that claims more than is there can carry i past the end, hence the clamp.
    Source = const_cast<uint8_t*>(in + std::min(i, PackedSize));
}

void TPSPRLEDecoder::Decode(void*& Source, void*& Dest, int32_t PackedSize, int32_t UnpackedSize, int32_t, int32_t) {
    const auto* in = static_cast<const uint8_t*>(Source);
    auto* out = static_cast<uint8_t*>(Dest);
    int32_t i = 0, o = 0;
    while (i < PackedSize && o < UnpackedSize) {
        const uint8_t h = in[i++];
        // Here the run length is h - 128 with no added one: 0x83 repeats the next byte three
        // times, and 0x80 consumes its value byte but writes nothing.
        if (h >= 128) {
            if (i >= PackedSize) break;
            const int32_t n = std::min(h - 128, UnpackedSize - o);
            std::memset(out + o, in[i++], size_t(n));
            o += n;
        } else {
            const int32_t n = std::min({int32_t(h), UnpackedSize - o, PackedSize - i});
            std::memcpy(out + o, in + i, size_t(n));
            o += n;
            i += h;
        }
    }
}

void TRLADecoder::Decode(void*& Source, void*& Dest, int32_t PackedSize, int32_t UnpackedSize, int32_t, int32_t) {
    const auto* in = static_cast<const uint8_t*>(Source);
    auto* out = static_cast<uint8_t*>(Dest);
    int32_t i = 0, o = 0;
    while (i < PackedSize && o < UnpackedSize) {
        // The signs are the reverse of PackBits: 0x02 repeats the next byte three times, while
        // 0xFD (-3) copies three literal bytes.
        const int h = int8_t(in[i++]);
        if (h >= 0) {
            if (i >= PackedSize) break;
            const int32_t n = std::min(h + 1, UnpackedSize - o);
            std::memset(out + o, in[i++], size_t(n));
            o += n;
        } else {
            const int32_t n = std::min({-h, UnpackedSize - o, PackedSize - i});
            std::memcpy(out + o, in + i, size_t(n));
            o += n;
            i += -h;
        }
    }
}

// --- LZW -----------------------------------------------------------------------------------

namespace lzwcodes {

// The string table of both LZW flavours: prefix codes and suffix bytes, in the caller's frame.
struct TTable {
    uint16_t Prefix[4096];
    uint8_t Suffix[4096];
    uint8_t Stack[4097];

    // Follows the prefixes down to the root, whose suffix is the first byte of the string. The
    // decoders need it as the last byte of the entry they add.
    uint8_t First(uint32_t Code) const {
        while (Code > 4095 || Prefix[Code] != 0xFFFF) Code = Prefix[Code];
        return Suffix[Code];
    }
    // Writes the string of Code; answers False when the output is complete.
    bool Emit(uint32_t Code, uint8_t* Out, int32_t& O, int32_t Size) {
        int32_t depth = 0;
        // The chain gives the string backwards, so it is stacked and then popped. If entry 258 has
        // prefix 65 and suffix 66, the stack receives 66, 65 and the output 65, 66. The depth
        // limit keeps the walk inside Stack.
        while (Code != 0xFFFF && depth < 4097) {
            Stack[depth++] = Suffix[Code];
            Code = Prefix[Code];
        }
        while (depth > 0 && O < Size) Out[O++] = Stack[--depth];
        return O < Size;
    }
};

}  // namespace lzwcodes

void TTIFFLZWDecoder::Decode(void*& Source, void*& Dest, int32_t PackedSize, int32_t UnpackedSize, int32_t, int32_t) {
    const auto* in = static_cast<const uint8_t*>(Source);
    auto* out = static_cast<uint8_t*>(Dest);
    lzwcodes::TTable t;
    for (uint32_t c = 0; c < 256; ++c) {
        t.Prefix[c] = 0xFFFF;
        t.Suffix[c] = uint8_t(c);
    }
    // Codes 256 and 257 are reserved for clear and end, so new strings start at 258, with nine-bit
    // codes.
    uint32_t width = 9, next = 258, bits = 0, bitCount = 0;
    int32_t prev = -1, i = 0, o = 0;
    while (o < UnpackedSize) {
        while (bitCount < width && i < PackedSize) {
            // Codes are packed from the most significant bit. Used bits are not removed from the
            // accumulator but shift upwards, and the mask below cuts them off.
            bits = (bits << 8) | in[i++];
            bitCount += 8;
        }
        if (bitCount < width) break;
        const uint32_t code = (bits >> (bitCount - width)) & ((1u << width) - 1);
        bitCount -= width;
        if (code == 257) break;
        if (code == 256) {
            width = 9;
            next = 258;
            prev = -1;
            continue;
        }
        // The first code after a clear has no predecessor, so it adds no entry and must be a plain
        // byte; others are skipped.
        if (prev < 0) {
            if (code > 255) continue;
            out[o++] = uint8_t(code);
            prev = int32_t(code);
            continue;
        }
        if (code > next || (code >= 256 && code < 258)) continue;
        // A code equal to next names the entry about to be added, whose last byte must equal the
        // first byte of prev. For the codes 65, 258, entry 258 becomes 65 + 65 and the output is
        // 65, 65, 65.
        const uint8_t first = code < next ? t.First(code) : t.First(uint32_t(prev));
        // A full table takes no more entries, but decoding goes on with the existing ones until a
        // clear code.
        if (next < 4096) {
            t.Prefix[next] = uint16_t(prev);
            t.Suffix[next] = first;
            ++next;
            // The width grows one code early, as TIFF does it: once entry 510 is stored, next is
            // 511 and ten bits are read although 511 would still fit in nine.
            if (next == 511 || next == 1023 || next == 2047) ++width;
        }
        // The entry must be stored before this call, since code may be the one just added.
        if (!t.Emit(code, out, o, UnpackedSize)) break;
        prev = int32_t(code);
    }
}

void TGIFLZWDecoder::Decode(void*& Source, void*& Dest, int32_t PackedSize, int32_t UnpackedSize, int32_t, int32_t) {
    // Above 11 the first code width would exceed 12 bits and codes could run past the 4096 table
    // entries.
    if (FInitialCodeSize < 1 || FInitialCodeSize > 11) return;
    const auto* in = static_cast<const uint8_t*>(Source);
    auto* out = static_cast<uint8_t*>(Dest);
    lzwcodes::TTable t;
    // For a code size of 8 these are 256, 257 and 258, read with nine bits at first; for 2 they
    // are 4, 5 and 6 with three bits.
    const uint32_t clear = 1u << FInitialCodeSize, end = clear + 1, firstFree = clear + 2;
    for (uint32_t c = 0; c < 4096; ++c) {
        t.Prefix[c] = 0xFFFF;
        t.Suffix[c] = uint8_t(c);
    }
    uint32_t width = FInitialCodeSize + 1u, next = firstFree, bits = 0, bitCount = 0;
    int32_t prev = -1, i = 0, o = 0;
    while (o < UnpackedSize) {
        while (bitCount < width && i < PackedSize) {
            // Unlike in TIFF, codes are packed from the least significant bit, so new bytes go
            // above the leftover bits. At width 9 the bytes 00 03 give 0x300: the code is 0x100,
            // and seven bits with value 1 remain.
            bits |= uint32_t(in[i++]) << bitCount;
            bitCount += 8;
        }
        if (bitCount < width) break;
        const uint32_t code = bits & ((1u << width) - 1);
        bits >>= width;
        bitCount -= width;
        if (code == clear) {
            width = FInitialCodeSize + 1u;
            next = firstFree;
            prev = -1;
            continue;
        }
        if (code == end || code > next) continue;
        if (prev < 0) {
            if (code >= clear) continue;
            out[o++] = uint8_t(code);
            prev = int32_t(code);
            continue;
        }
        const uint8_t first = code < next ? t.First(code) : t.First(uint32_t(prev));
        // The entry is complete before its string is written (code may be the new one).
        t.Prefix[next] = uint16_t(prev);
        t.Suffix[next] = first;
        if (next == (1u << width) - 1 && width < 12) ++width;
        if (next < 4095) ++next;
        if (!t.Emit(code, out, o, UnpackedSize)) break;
        prev = int32_t(code);
    }
}

// --- CCITT through libtiff -----------------------------------------------------------------

namespace faxcodec {


// Holds only the latest message of the thread, as Capture overwrites it.
thread_local std::string LastError;
void Capture(const char*, const char* Format, va_list Args) {
    char text[512];
    // Cuts a long message to 511 characters and always terminates it.
    std::vsnprintf(text, sizeof text, Format, Args);
    LastError = text;
}
void Quiet(const char*, const char*, va_list) {}

// Writes the low byte first whatever the host, to match the II byte-order mark of the file built
// in Decode.
void Put16(std::vector<uint8_t>& B, uint16_t V) {
    B.push_back(uint8_t(V));
    B.push_back(uint8_t(V >> 8));
}
void Put32(std::vector<uint8_t>& B, uint32_t V) {
    for (int k = 0; k < 4; ++k) B.push_back(uint8_t(V >> (8 * k)));
}

}  // namespace faxcodec

void TCCITTDecoder::Decode(void*& Source, void*& Dest, int32_t PackedSize, int32_t UnpackedSize, int32_t, int32_t) {
    using namespace faxcodec;
    if (UnpackedSize <= 0) return;
    // Clears first, so that rows the codec never reaches come out as 0, white. This also holds for
    // the early returns below.
    std::memset(Dest, 0, size_t(UnpackedSize));
    const uint32_t rowBytes = (FWidth + 7) / 8;
    if (FWidth == 0 || PackedSize <= 0) return;
    // Bytes beyond the last whole row stay 0: a width of 10 takes two bytes a row, so 7 bytes of
    // output give three rows and one byte left over.
    const uint32_t rows = uint32_t(UnpackedSize) / rowBytes;
    if (rows == 0) return;
    // One strip of a min-is-white bilevel TIFF: black runs come out as 1 bits.
    const uint16_t optionsTag = CompressionCode() == 4 ? 293 : 292;
    // The directory entries, in the ascending tag order TIFF asks for; keep it when adding one.
    // Type 3 is a 16-bit value and type 4 a 32-bit one.
    const struct {
        uint16_t Tag, Type;
        uint32_t Value;
    } entries[] = {
        {256, 4, FWidth}, {257, 4, rows}, {258, 3, 1}, {259, 3, CompressionCode()}, {262, 3, 0},
        {266, 3, FSwapBits ? 2u : 1u}, {273, 4, 0}, {277, 3, 1}, {278, 4, rows}, {279, 4, uint32_t(PackedSize)},
        {optionsTag, 4, uint32_t(FOptions)},
    };
    const uint32_t count = sizeof entries / sizeof entries[0];
    // File header, entry count, entries of 12 bytes and the next-directory offset: with 11 entries
    // the packed data starts at 8 + 2 + 132 + 4 = 146.
    const uint32_t dataAt = 8 + 2 + 12 * count + 4;
    std::vector<uint8_t> file{'I', 'I', 42, 0};
    Put32(file, 8);
    Put16(file, uint16_t(count));
    for (const auto& e : entries) {
        Put16(file, e.Tag);
        Put16(file, e.Type);
        Put32(file, 1);
        // The data offset depends on the number of entries, so the table holds 0 for it and the
        // real value goes in here.
        const uint32_t v = e.Tag == 273 ? dataAt : e.Value;
        // A 16-bit value fills the first half of the four-byte field; the padding keeps the entry
        // at 12 bytes.
        if (e.Type == 3) {
            Put16(file, uint16_t(v));
            Put16(file, 0);
        } else {
            Put32(file, v);
        }
    }
    // A next-directory offset of 0 tells libtiff that this is the only image.
    Put32(file, 0);
    file.insert(file.end(), static_cast<const uint8_t*>(Source), static_cast<const uint8_t*>(Source) + PackedSize);

    // libtiff keeps these handlers for the whole process, so the previous ones are saved here and
    // put back before anything below can throw.
    const TIFFErrorHandler oldError = TIFFSetErrorHandler(Capture);
    const TIFFErrorHandler oldWarning = TIFFSetWarningHandler(Quiet);
    // Without this, a message left by an earlier Decode on the thread could raise the exception
    // below.
    LastError.clear();
    // The stream refers to file by address, so the vector has to stay alive and unchanged until
    // TIFFClose.
    TTIFFMemory memory{&file};
    TIFF* tif = OpenMemoryTIFF("fax", memory);
    if (tif) {
        TIFFReadEncodedStrip(tif, 0, Dest, UnpackedSize);
        TIFFClose(tif);
    }
    TIFFSetErrorHandler(oldError);
    TIFFSetWarningHandler(oldWarning);
    // A damaged stream ends decoding silently; a switch to uncompressed mode is refused.
    if (UncompressedModeMessage() && LastError.find("ncompressed") != std::string::npos)
        throw EGraphicCompression(UncompressedModeMessage());
}

// --- Deflate -------------------------------------------------------------------------------

struct TLZ77Decoder::TState {
    // zlib ties its inflate state to the address of this struct. It lives on the heap behind
    // FStream and must not be copied or moved while Open is set.
    z_stream Z{};
    bool Open = false;
};

TLZ77Decoder::TLZ77Decoder(int32_t FlushMode, bool AutoReset)
    : FStream(std::make_unique<TState>()), FFlushMode(FlushMode), FAutoReset(AutoReset) {}

TLZ77Decoder::~TLZ77Decoder() {
    if (FStream->Open) inflateEnd(&FStream->Z);
}

void TLZ77Decoder::DecodeInit() {
    // A repeated call ends the running stream first, so its memory is not lost.
    if (FStream->Open) inflateEnd(&FStream->Z);
    // inflateInit reads the allocator and input fields; zeroed, they select zlib's own allocator
    // and no input yet.
    FStream->Z = z_stream{};
    FStream->Open = false;
    if (inflateInit(&FStream->Z) < 0) throw EGraphicCompression("LZ77 decompression error.");
    FStream->Open = true;
    // 0 is Z_OK, which lets the first Decode through when there is no automatic reset.
    FZLibResult = 0;
}

void TLZ77Decoder::Decode(void*& Source, void*& Dest, int32_t PackedSize, int32_t UnpackedSize, int32_t, int32_t) {
    if (!FStream->Open) return;
    z_stream& z = FStream->Z;
    z.next_in = static_cast<Bytef*>(Source);
    z.avail_in = uInt(std::max(PackedSize, 0));
    // With FAutoReset, a call starts a new zlib stream. Without it, calls continue one stream, and
    // any earlier result other than Z_OK, the end of the stream included, makes later calls return
    // at the next line with Source and Dest unmoved.
    if (FAutoReset) FZLibResult = inflateReset(&z);
    if (FZLibResult != Z_OK) return;
    z.next_out = static_cast<Bytef*>(Dest);
    z.avail_out = uInt(std::max(UnpackedSize, 0));
    FZLibResult = inflate(&z, FFlushMode);
    Source = z.next_in;
    Dest = z.next_out;
}

void TLZ77Decoder::DecodeEnd() {
    if (!FStream->Open) return;
    // Cleared before the call that may throw, so that the destructor does not end the stream a
    // second time.
    FStream->Open = false;
    if (inflateEnd(&FStream->Z) < 0) throw EGraphicCompression("LZ77 decompression error.");
}

uint32_t TLZ77Decoder::AvailableInput() const { return FStream->Z.avail_in; }
uint32_t TLZ77Decoder::AvailableOutput() const { return FStream->Z.avail_out; }

// --- JPEG in TIFF --------------------------------------------------------------------------

namespace jpegglue {

// Pub must stay the first member: libjpeg hands back a pointer to it, which the callbacks cast to
// the whole struct.
struct TErrorManager {
    jpeg_error_mgr Pub;
    std::jmp_buf Jump;
    int MessageCode = 0;
    bool EndOfInput = false;
};

// libjpeg requires that this never returns. It jumps to the latest setjmp in DecodeInit or Decode,
// skipping C++ destructors, so no object that needs one may be live in between.
void ErrorExit(j_common_ptr Info) {
    auto* e = reinterpret_cast<TErrorManager*>(Info->err);
    e->MessageCode = Info->err->msg_code;
    std::longjmp(e->Jump, 1);
}
// Warnings are neither printed nor counted, so decoding carries on through them.
void EmitMessage(j_common_ptr, int) {}
void OutputMessage(j_common_ptr) {}
void ResetError(j_common_ptr Info) {
    Info->err->num_warnings = 0;
    Info->err->msg_code = 0;
}

void InitSource(j_decompress_ptr) {}
// Asked for more than the buffer holds: the data is cut short.
boolean FillInput(j_decompress_ptr Info) {
    auto* e = reinterpret_cast<TErrorManager*>(Info->err);
    // Lets Raise tell a lack of data from a libjpeg error, which is reported by its code.
    e->EndOfInput = true;
    std::longjmp(e->Jump, 1);
}
void SkipInput(j_decompress_ptr Info, long Count) {
    if (Count <= 0) return;
    // FillInput does not return, so the subtraction below cannot go under zero.
    if (size_t(Count) > Info->src->bytes_in_buffer) FillInput(Info);
    Info->src->next_input_byte += Count;
    Info->src->bytes_in_buffer -= size_t(Count);
}
void TermSource(j_decompress_ptr) {}

}  // namespace jpegglue

struct TTIFFJPEGDecoder::TState {
    jpeg_decompress_struct Info{};
    jpegglue::TErrorManager Error{};
    jpeg_source_mgr Source{};
    // A copy of the shared tables, so the caller's buffer may go once the constructor is done.
    std::vector<uint8_t> Tables;
    std::vector<uint8_t> Line;  // one decoded line; kept here, out of reach of longjmp
    bool Created = false;

    void Point(const void* Data, size_t Size) {
        Source.next_input_byte = static_cast<const JOCTET*>(Data);
        Source.bytes_in_buffer = Size;
    }
    [[noreturn]] void Raise() {
        if (Error.EndOfInput) {
            // Reset before the throw, or the next libjpeg error would also be reported as missing
            // input.
            Error.EndOfInput = false;
            throw EGraphicCompression("JPEG decompression error. Unexpected end of input.");
        }
        throw EJPEG(Format("JPEG error #%d", Error.MessageCode));
    }
};

TTIFFJPEGDecoder::TTIFFJPEGDecoder(uint32_t PlanarConfig, TColorScheme ColorScheme, const uint8_t* YCbCrSubSampling,
                                   const void* JPEGTables, int32_t JPEGTablesLength)
    : FState(std::make_unique<TState>()), FPlanarConfig(PlanarConfig), FColorScheme(ColorScheme) {
    if (YCbCrSubSampling) FYCbCrSubSampling = {YCbCrSubSampling[0], YCbCrSubSampling[1]};
    if (JPEGTables && JPEGTablesLength > 0)
        FState->Tables.assign(static_cast<const uint8_t*>(JPEGTables),
                              static_cast<const uint8_t*>(JPEGTables) + JPEGTablesLength);
}

TTIFFJPEGDecoder::~TTIFFJPEGDecoder() {
    if (FState->Created) jpeg_destroy_decompress(&FState->Info);
}

void TTIFFJPEGDecoder::DecodeInit() {
    TState& s = *FState;
    if (s.Created) jpeg_destroy_decompress(&s.Info);
    s.Created = false;
    s.Info.err = jpeg_std_error(&s.Error.Pub);
    s.Error.Pub.error_exit = jpegglue::ErrorExit;
    s.Error.Pub.emit_message = jpegglue::EmitMessage;
    s.Error.Pub.output_message = jpegglue::OutputMessage;
    s.Error.Pub.reset_error_mgr = jpegglue::ResetError;
    // Reached a second time through longjmp when a libjpeg call below fails; Raise then throws
    // from this frame, not from inside the C library.
    if (setjmp(s.Error.Jump)) s.Raise();
    jpeg_create_decompress(&s.Info);
    s.Created = true;
    s.Source.init_source = jpegglue::InitSource;
    s.Source.fill_input_buffer = jpegglue::FillInput;
    s.Source.skip_input_data = jpegglue::SkipInput;
    s.Source.resync_to_restart = jpeg_resync_to_restart;
    s.Source.term_source = jpegglue::TermSource;
    // Has to follow jpeg_create_decompress, which clears the struct except for the error manager.
    s.Info.src = &s.Source;
    if (!s.Tables.empty()) {
        // Reads a tables-only stream. Its quantisation and Huffman tables stay in Info for the
        // abbreviated strips that Decode gets later.
        s.Point(s.Tables.data(), s.Tables.size());
        if (jpeg_read_header(&s.Info, FALSE) != JPEG_HEADER_TABLES_ONLY) throw EGraphicCompression("Bogus JPEG tables field.");
    }
}

void TTIFFJPEGDecoder::Decode(void*& Source, void*& Dest, int32_t PackedSize, int32_t UnpackedSize, int32_t, int32_t) {
    TState& s = *FState;
    if (!s.Created) return;
    auto* out = static_cast<uint8_t*>(Dest);
    // Has to be set again here, because the jump target from DecodeInit died with that call's
    // frame.
    if (setjmp(s.Error.Jump)) {
        jpeg_abort_decompress(&s.Info);
        s.Raise();
    }
    // Returns the object to its idle state from whatever the last call left, but keeps the loaded
    // tables, which a destroy would drop.
    jpeg_abort_decompress(&s.Info);
    s.Point(Source, size_t(std::max(PackedSize, 0)));
    jpeg_read_header(&s.Info, TRUE);
    // Width of a stored line in bytes: 8 bits, 3 components and 100 pixels give (2400 + 7) / 8 =
    // 300. UnpackedSize must be a multiple of it.
    const uint32_t bytesPerLine = (uint32_t(s.Info.data_precision) * uint32_t(s.Info.num_components) * s.Info.image_width + 7) / 8;
    // The colour scheme given to the constructor overrides what jpeg_read_header guessed from the
    // stream. It has to be set before jpeg_start_decompress, which fixes the conversion.
    if (FColorScheme == csYCbCr) {
        s.Info.jpeg_color_space = JCS_YCbCr;
        s.Info.out_color_space = JCS_RGB;
    } else if (FColorScheme == csRGB && s.Info.num_components == 3) {
        s.Info.jpeg_color_space = JCS_RGB;
        s.Info.out_color_space = JCS_RGB;
    } else {
        // Grey, CMYK and the rest keep their samples as stored.
        s.Info.out_color_space = s.Info.jpeg_color_space;
    }
    s.Info.raw_data_out = FALSE;
    if (bytesPerLine == 0 || UnpackedSize % int32_t(bytesPerLine) != 0) {
        jpeg_abort_decompress(&s.Info);
        throw EGraphicCompression("Fractional JPEG scanline unsupported.");
    }
    jpeg_start_decompress(&s.Info);
    const uint32_t lines = uint32_t(UnpackedSize) / bytesPerLine;
    const uint32_t outLine = s.Info.output_width * uint32_t(s.Info.output_components);
    s.Line.resize(outLine);
    uint32_t done = 0;
    // Stops at the smaller of the lines wanted and the lines in the stream; output beyond a short
    // image is left untouched.
    while (done < lines && s.Info.output_scanline < s.Info.output_height) {
        JSAMPROW row = s.Line.data();
        if (jpeg_read_scanlines(&s.Info, &row, 1) == 0) break;
        // The smaller size keeps the copy inside both the decoded line and the slot in Dest,
        // should the two differ.
        std::memcpy(out + size_t(done) * bytesPerLine, s.Line.data(), std::min(outLine, bytesPerLine));
        ++done;
    }
    // Finishing is allowed only after the last line was read; otherwise libjpeg would raise an
    // error, so a partial read is aborted.
    if (s.Info.output_scanline == s.Info.output_height) jpeg_finish_decompress(&s.Info);
    else jpeg_abort_decompress(&s.Info);
}

void TTIFFJPEGDecoder::DecodeEnd() {
    // Created is cleared next, which keeps the destructor from destroying twice and makes Decode
    // return at once until DecodeInit runs again.
    if (FState->Created) jpeg_destroy_decompress(&FState->Info);
    FState->Created = false;
}

// --- ThunderScan ---------------------------------------------------------------------------

void TThunderDecoder::Decode(void*& Source, void*& Dest, int32_t PackedSize, int32_t UnpackedSize, int32_t, int32_t) {
    // Differences to the previous pixel. Index 2 here and index 4 in the next table are skip
    // codes, which the loops below pass over without writing a pixel.
    static const int kTwoBit[4] = {0, 1, 0, -1};
    static const int kThreeBit[8] = {0, 1, 2, 3, 0, -3, -2, -1};
    const auto* in = static_cast<const uint8_t*>(Source);
    auto* out = static_cast<uint8_t*>(Dest);
    if (FWidth == 0 || UnpackedSize <= 0) return;
    // An odd width leaves the low nibble of the last byte unused: five pixels take three bytes.
    const uint32_t rowBytes = (FWidth + 1) / 2;
    uint32_t last = 0, x = 0;
    int64_t rowStart = 0;
    int32_t i = 0;
    auto put = [&](uint32_t v) {
        // Differences wrap within four bits: 0 less 1 becomes 15.
        v &= 15;
        last = v;
        const int64_t at = rowStart + x / 2;
        if (at >= UnpackedSize) return false;
        // The even pixel assigns the whole byte and clears the low nibble, so the odd one can be
        // ORed in whatever Dest held before.
        if (x % 2 == 0) out[at] = uint8_t(v << 4);
        else out[at] = uint8_t(out[at] | v);
        if (++x == FWidth) {  // a row is complete: the next starts on a new byte with 0
            x = 0;
            last = 0;
            rowStart += rowBytes;
        }
        return rowStart < UnpackedSize;
    };
    while (i < PackedSize && rowStart < UnpackedSize) {
        const uint8_t c = in[i++];
        bool more = true;
        switch (c >> 6) {
            case 0:
                // Repeats the previous pixel. last is read anew on each turn, so a run that
                // crosses into the next row goes on there with 0.
                for (uint32_t n = c & 63u; n > 0 && more; --n) more = put(last);
                break;
            case 1:
                // Up to three pixels a byte, high bits first. With last = 5, 0x5E holds 1, 3 and
                // 2: it writes 6, then 5, and skips the third.
                for (int shift : {4, 2, 0}) {
                    const uint32_t d = (c >> shift) & 3u;
                    if (d != 2 && more) more = put(uint32_t(int(last) + kTwoBit[d]));
                }
                break;
            case 2:
                for (int shift : {3, 0}) {
                    const uint32_t d = (c >> shift) & 7u;
                    if (d != 4 && more) more = put(uint32_t(int(last) + kThreeBit[d]));
                }
                break;
            default: more = put(c & 15u); break;
        }
        if (!more) break;
    }
}

}  // namespace tarvik
