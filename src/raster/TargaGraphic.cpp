// Truevision Targa: colour-mapped, true-colour and grey images, plain or run-length coded, rows
// stored from the bottom or (descriptor bit 5) from the top. The writer always writes the top
// row first and says so in the descriptor, so every reader sees the picture upright.
#include "raster/GraphicCompression.h"
#include "raster/OlderRasterGraphics.h"
#include "raster/RasterReading.h"

#include <algorithm>
#include <cstring>

namespace tarvik {

using namespace rasterio;

namespace {

constexpr const char* kTargaFormat = "TGA";

// The fields of the 18-byte file header that loading needs, picked out byte by byte, so neither
// the struct's padding nor the machine's byte order matters. Bytes 8 to 11 are passed over.
struct TTargaHeader {
    uint8_t IDLength = 0, ColorMapType = 0, ImageType = 0;
    uint16_t ColorMapFirst = 0, ColorMapLength = 0;
    uint8_t ColorMapEntrySize = 0;
    uint16_t Width = 0, Height = 0;
    uint8_t PixelDepth = 0, Descriptor = 0;

    void Parse(const uint8_t* b) {
        IDLength = b[0];
        ColorMapType = b[1];
        ImageType = b[2];
        ColorMapFirst = LE16(b + 3);
        ColorMapLength = LE16(b + 5);
        ColorMapEntrySize = b[7];
        Width = LE16(b + 12);
        Height = LE16(b + 14);
        PixelDepth = b[16];
        Descriptor = b[17];
    }
    // Targa has no signature at its start, so recognition rests on these value ranges alone. Type
    // 0 passes here, and LoadFromStream then leaves the picture empty.
    bool Valid() const {
        const bool typeOK = ImageType <= 3 || (ImageType >= 9 && ImageType <= 11);
        const bool depthOK = PixelDepth == 8 || PixelDepth == 15 || PixelDepth == 16 || PixelDepth == 24 ||
                             PixelDepth == 32;
        const uint8_t e = ColorMapEntrySize;
        // Files without a colour map commonly leave its entry size 0.
        const bool entryOK = e == 15 || e == 16 || e == 24 || e == 32 || (ColorMapType == 0 && e == 0);
        return typeOK && ColorMapType <= 1 && depthOK && entryOK;
    }
    bool Grey() const { return ImageType == 3 || ImageType == 11; }
    // Holds only for a header that passed Valid, which limits the types from 9 upwards to 9, 10
    // and 11.
    bool RunLength() const { return ImageType >= 9; }
};

bool TargaCanLoad(TStream& Stream) {
    // A header with nothing after it is refused too, hence <= and not <.
    if (Remaining(Stream) <= 18) return false;
    uint8_t b[18];
    if (!Peek(Stream, b, 18)) return false;
    TTargaHeader h;
    h.Parse(b);
    return h.Valid();
}

std::unique_ptr<TGraphic2> NewTargaGraphic() { return std::make_unique<TTargaGraphic>(); }

// A 15 or 16-bit Targa colour (x RRRRR GGGGG BBBBB) as a palette entry.
TPaletteEntry TargaColor16(uint16_t v) {
    // Each 5-bit channel lands in the top five bits of its byte, so white, 0x7FFF, becomes 248,
    // 248, 248 and not 255.
    return TPaletteEntry{static_cast<uint8_t>((v & 0x7C00) >> 7), static_cast<uint8_t>((v & 0x3E0) >> 2),
                         static_cast<uint8_t>((v & 0x1F) << 3), 0};
}

}  // namespace

TGraphicClass TTargaGraphic::StaticClass() {
    // Static, so the pointer handed out stays valid and is the same on each call.
    static const TGraphicClassInfo info{"TTargaGraphic", TGraphic2::StaticClass(), &TargaCanLoad, &NewTargaGraphic};
    return &info;
}

bool TTargaGraphic::CanLoad(TStream& Stream) { return TargaCanLoad(Stream); }

// Reads the header from the current position and leaves the stream behind it, so a caller that
// wants the header again must seek back. A short or invalid header gives the inherited answer and
// sets none of the fields below.
bool TTargaGraphic::ReadImageProperties(TStream& Stream, uint32_t ImageIndex) {
    bool result = TGraphic2::ReadImageProperties(Stream, ImageIndex);
    uint8_t b[18];
    if (Stream.Read(b, 18) != 18) return result;
    TTargaHeader h;
    h.Parse(b);
    if (!h.Valid()) return result;
    FImageWidth = h.Width;
    FImageHeight = h.Height;
    switch (h.PixelDepth) {
        case 8:
            ColorScheme = h.Grey() ? csG : csIndexed;
            SamplesPerPixel = 1;
            BitsPerSample = 8;
            break;
        case 15:
        case 16:
            ColorScheme = csRGB;
            SamplesPerPixel = 3;
            // 16-bit pixels count as 3 samples of 5 bits as well, so BitsPerPixel comes out as 15
            // for both depths.
            BitsPerSample = 5;
            break;
        case 24:
            ColorScheme = csRGB;
            SamplesPerPixel = 3;
            BitsPerSample = 8;
            break;
        default:
            ColorScheme = csRGBA;
            SamplesPerPixel = 4;
            BitsPerSample = 8;
            break;
    }
    BitsPerPixel = static_cast<uint8_t>(SamplesPerPixel * BitsPerSample);
    Compression = h.RunLength() ? TCompressionType::ctRLE : TCompressionType::ctNone;
    return true;
}

// Checks the header, reads the colour map, refuses files that are too short, and only then makes
// the bitmap and fills it row by row. An image of type 0 or without width or height ends as an
// empty picture, with no error.
void TTargaGraphic::LoadFromStream(TStream& Stream) {
    SetSize(0, 0);
    FBasePosition = Stream.GetPosition();
    FStream = &Stream;
    if (!ReadImageProperties(Stream, 0)) RaiseGraphicErrorFmt(gesInvalidImage, kTargaFormat);
    Stream.SetPosition(FBasePosition);
    uint8_t b[18];
    ReadOrFail(Stream, b, 18, kTargaFormat);
    TTargaHeader h;
    h.Parse(b);
    // Type 0 holds no image.
    if (h.ImageType == 0 || h.Width == 0 || h.Height == 0) return;
    CheckImageSize(h.Width, h.Height, kTargaFormat);
    const bool topDown = h.Descriptor & 0x20;
    // The identification field, IDLength bytes long, lies between the header and the colour map.
    Stream.Seek(h.IDLength, TSeekOrigin::soCurrent);

    // Adding 1 rounds 15 bits up to 2 bytes and leaves the other depths alone: 16 gives 17 / 8 =
    // 2, 24 gives 25 / 8 = 3.
    const uint32_t pixelBytes = (h.PixelDepth + 1u) / 8;
    TRasterPixelFormat format = TRasterPixelFormat::pf8bit;
    if (pixelBytes == 2) format = TRasterPixelFormat::pf15bit;
    else if (pixelBytes == 3) format = TRasterPixelFormat::pf24bit;
    else if (pixelBytes == 4) format = TRasterPixelFormat::pf32bit;

    TRasterPalette palette;
    if (h.ColorMapType == 1) {
        const uint32_t entryBytes = (h.ColorMapEntrySize + 1u) / 8;
        std::vector<uint8_t> map(size_t(h.ColorMapLength) * entryBytes);
        // The map is read even for a grey image, which ignores it, because the pixels begin right
        // after it.
        ReadOrFail(Stream, map.data(), int64_t(map.size()), kTargaFormat);
        if (!h.Grey()) {
            palette.Entries.resize(h.ColorMapLength);
            for (uint32_t i = 0; i < h.ColorMapLength; ++i) {
                const uint8_t* e = &map[i * entryBytes];
                // Entries of 3 or 4 bytes are stored blue, green, red; a fourth byte is dropped.
                palette.Entries[i] = entryBytes == 2 ? TargaColor16(LE16(e)) : TPaletteEntry{e[2], e[1], e[0], 0};
            }
        }
    }
    // Grey images, and colour-mapped ones that lack their map, show their indices as grey.
    if (pixelBytes == 1 && palette.Entries.empty()) {
        FColorManager.SetTargetBitsPerSample(8);
        FColorManager.SetTargetSamplesPerPixel(1);
        palette = FColorManager.CreateGrayscalePalette(false);
    }

    const uint32_t rowBytes = h.Width * pixelBytes;
    // What the pixels take at the least (a run-length packet covers at most 128 pixels): a
    // short file is refused before its bitmap is made.
    const int64_t leastBytes = h.RunLength() ? int64_t(h.Height) * ((h.Width + 127) / 128) * (pixelBytes + 1)
                                             : int64_t(h.Height) * rowBytes;
    // For a run-length row of 300 pixels at 3 bytes each, leastBytes counts (300 + 127) / 128 = 3
    // packets of 4 bytes, 12 in all, against 900 for a plain row.
    if (Remaining(Stream) < leastBytes) RaiseGraphicErrorFmt(gesStreamReadError, kTargaFormat);
    // Format and palette are set while the picture is still 0 by 0, before there are pixels they
    // could affect.
    SetPixelFormat(format);
    SetPalette(std::move(palette));
    SetSize(h.Width, h.Height);
    TLoadProgress progress(h.Height, gesTransfering);
    auto targetRow = [&](uint32_t n) { return ScanLine(topDown ? int32_t(n) : int32_t(h.Height - 1 - n)); };
    if (!h.RunLength()) {
        for (uint32_t n = 0; n < h.Height; ++n) {
            ReadOrFail(Stream, targetRow(n), rowBytes, kTargaFormat);
            progress.Step();
        }
        return;
    }
    TTargaRLEDecoder decoder(h.PixelDepth);
    // Twice the plain row covers the worst packing, a packet for each pixel: at 1 byte per pixel
    // that is a count byte and a value byte, exactly double.
    std::vector<uint8_t> packed(size_t(rowBytes) * 2);
    for (uint32_t n = 0; n < h.Height; ++n) {
        // The read usually runs on into later rows, so the start is kept to set the stream back:
        // if 200 bytes were read and Decode moved source on by 40, the next row starts at + 40.
        // Near the end of the file fewer bytes than asked for are normal, and only an empty read
        // is an error.
        const int64_t at = Stream.GetPosition();
        const int64_t got = Stream.Read(packed.data(), int64_t(packed.size()));
        if (got <= 0) RaiseGraphicErrorFmt(gesStreamReadError, kTargaFormat);
        void* source = packed.data();
        void* dest = targetRow(n);
        decoder.Decode(source, dest, int32_t(got), h.Width);
        // A row's packets end where the next row's begin.
        Stream.SetPosition(at + (static_cast<uint8_t*>(source) - packed.data()));
        progress.Step();
    }
}

void TTargaGraphic::SaveToStream(TStream& Stream) { SaveTarga(Stream, true); }

void TTargaGraphic::SaveToFile(const std::string& FileName) {
    TFileStream stream(FileName, fmCreate);
    SaveToStream(stream);
}

// Writes nothing for an empty picture. Saving a 1 or 4-bit picture changes the object itself,
// which stays 8-bit afterwards.
void TTargaGraphic::SaveTarga(TStream& Stream, bool Compressed) {
    TLoadProgress preparing(1, gesPreparing);
    if (Empty()) return;
    // 1 and 4-bit bitmaps go out as 8-bit indices with the same palette.
    if (PixelFormat() == TRasterPixelFormat::pf1bit || PixelFormat() == TRasterPixelFormat::pf4bit) {
        const bool one = PixelFormat() == TRasterPixelFormat::pf1bit;
        std::vector<uint8_t> indices(size_t(Width()) * size_t(Height()));
        for (int32_t y = 0; y < Height(); ++y) {
            const uint8_t* row = ScanLine(y);
            // The leftmost pixel sits in the highest bits: at 1 bit, x = 10 is bit 5 of byte 1; at
            // 4 bits, x = 5 is the low half of byte 2.
            for (int32_t x = 0; x < Width(); ++x)
                indices[size_t(y) * size_t(Width()) + size_t(x)] =
                    one ? (row[x >> 3] >> (7 - (x & 7))) & 1 : (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
        }
        // Indices, palette and size are all copied out before the format changes and put back
        // after, so the result does not depend on what SetPixelFormat does to them.
        TRasterPalette keep = Palette();
        const int32_t w = Width(), hgt = Height();
        SetPixelFormat(TRasterPixelFormat::pf8bit);
        SetSize(w, hgt);
        SetPalette(std::move(keep));
        for (int32_t y = 0; y < hgt; ++y) std::memcpy(ScanLine(y), &indices[size_t(y) * size_t(w)], size_t(w));
    }
    uint32_t pixelBytes = 3;
    switch (PixelFormat()) {
        case TRasterPixelFormat::pf8bit: pixelBytes = 1; break;
        case TRasterPixelFormat::pf15bit:
        case TRasterPixelFormat::pf16bit: pixelBytes = 2; break;
        case TRasterPixelFormat::pf32bit: pixelBytes = 4; break;
        default: pixelBytes = 3; break;
    }
    const bool mapped = pixelBytes == 1;
    uint8_t header[18] = {};
    header[1] = mapped ? 1 : 0;
    // The run-length types are the plain ones plus 8. Grey pictures go out as colour-mapped, with
    // their greys in the map.
    header[2] = static_cast<uint8_t>(Compressed ? (mapped ? 9 : 10) : (mapped ? 1 : 2));
    if (mapped) {
        PutLE16(header + 5, 256);
        header[7] = 24;
    }
    PutLE16(header + 12, static_cast<uint16_t>(Width()));
    PutLE16(header + 14, static_cast<uint16_t>(Height()));
    header[16] = static_cast<uint8_t>(pixelBytes * 8);
    // Scan line 0 is written first: it is the top row.
    header[17] = 0x20;
    Stream.WriteBuffer(header, 18);
    if (mapped) {
        // The header promises 256 entries, so a shorter palette is filled up with black.
        uint8_t map[768] = {};
        for (size_t i = 0; i < 256 && i < Palette().Entries.size(); ++i) {
            const TPaletteEntry& e = Palette().Entries[i];
            map[3 * i] = e.Blue;
            map[3 * i + 1] = e.Green;
            map[3 * i + 2] = e.Red;
        }
        Stream.WriteBuffer(map, 768);
    }
    const uint32_t rowBytes = uint32_t(Width()) * pixelBytes;
    std::vector<uint8_t> row(rowBytes), packed(size_t(rowBytes) * 2 + 2);
    TTargaRLEDecoder encoder(pixelBytes == 2 ? 15 : pixelBytes * 8);
    TLoadProgress progress(Height(), gesTransfering);
    for (int32_t y = 0; y < Height(); ++y) {
        // Works on a copy, so that the reduction to 5-5-5 below leaves the picture's own pixels
        // alone.
        std::memcpy(row.data(), ScanLine(y), rowBytes);
        if (PixelFormat() == TRasterPixelFormat::pf16bit) {
            // Targa's 16-bit pixels are 5-5-5: green loses its lowest bit.
            for (uint32_t x = 0; x < uint32_t(Width()); ++x) {
                const uint16_t v = LE16(&row[2 * x]);
                // Red and green move down one bit and blue stays: pure green 0x07E0 becomes
                // 0x03E0.
                PutLE16(&row[2 * x], static_cast<uint16_t>(((v >> 1) & 0x7FE0) | (v & 0x1F)));
            }
        }
        if (Compressed) {
            uint32_t stored = 0;
            // Each row is packed by itself, so no packet crosses into the next row; LoadFromStream
            // decodes row by row and relies on that.
            encoder.Encode(row.data(), packed.data(), uint32_t(Width()), stored);
            Stream.WriteBuffer(packed.data(), stored);
        } else {
            Stream.WriteBuffer(row.data(), rowBytes);
        }
        progress.Step();
    }
}

}  // namespace tarvik
