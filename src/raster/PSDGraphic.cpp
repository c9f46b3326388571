// Photoshop files: the merged image behind the header, the colour-mode data, the image
// resources and the layer section (layers are not read). Channel planes lie one after
// another, raw or PackBits-coded row by row; bitmap, grey, duotone, indexed, RGB, CMYK,
// multichannel and Lab at 1, 8 or 16 bits.
#include "raster/ContainerGraphics.h"
#include "raster/GraphicCompression.h"
#include "raster/RasterReading.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tarvik {

using namespace rasterio;

namespace {

constexpr const char* kPSDFormat = "PSD or PDD";

// The letters are accepted in either case, but the version has to be 1, so large documents with
// version 2 are refused. PSDCanLoad and ReadImageProperties share this test and agree on what is a
// Photoshop file.
bool PSDHeaderAccepted(const uint8_t* b) {
    auto upper = [](uint8_t c) { return uint8_t(c >= 'a' && c <= 'z' ? c - 32 : c); };
    return upper(b[0]) == '8' && upper(b[1]) == 'B' && upper(b[2]) == 'P' && upper(b[3]) == 'S' && BE16(b + 4) == 1;
}

bool PSDCanLoad(TStream& Stream) {
    if (Remaining(Stream) <= 30) return false;
    uint8_t b[6];
    return Peek(Stream, b, 6) && PSDHeaderAccepted(b);
}

std::unique_ptr<TGraphic2> NewPSDGraphic() { return std::make_unique<TPSDGraphic>(); }

// Skips a section led by its 32-bit length; False when it runs past the stream.
bool PSDSkipSection(TStream& Stream) {
    uint8_t b[4];
    if (Stream.Read(b, 4) != 4) return false;
    const uint32_t length = BE32(b);
    // Compared in 64 bits, since the length may use all 32 bits unsigned. A section that ends
    // exactly with the stream is accepted, and the next read then fails.
    if (int64_t(length) > Remaining(Stream)) return false;
    Stream.Seek(length, TSeekOrigin::soCurrent);
    return true;
}

}  // namespace

TGraphicClass TPSDGraphic::StaticClass() {
    static const TGraphicClassInfo info{"TPSDGraphic", TGraphic2::StaticClass(), &PSDCanLoad, &NewPSDGraphic};
    return &info;
}

bool TPSDGraphic::CanLoad(TStream& Stream) { return PSDCanLoad(Stream); }

// Walks the file up to the compression word and so also proves that the three sections fit in the
// stream. Wherever something is missing it gives the base class's answer.
bool TPSDGraphic::ReadImageProperties(TStream& Stream, uint32_t ImageIndex) {
    const bool result = TGraphic2::ReadImageProperties(Stream, ImageIndex);
    uint8_t b[26];
    if (Stream.Read(b, 26) != 26 || !PSDHeaderAccepted(b)) return result;
    Options = ioBigEndian;
    const uint16_t channels = BE16(b + 12), depth = BE16(b + 22), mode = BE16(b + 24);
    // Cut to 255 and not simply cast: a depth of 264 would wrap to 8 and pass for a valid one,
    // while 255 is refused in LoadFromStream.
    BitsPerSample = static_cast<uint8_t>(std::min<uint16_t>(depth, 255));
    FChannels = static_cast<uint8_t>(std::min<uint16_t>(channels, 255));
    // Capped at the four samples the colour schemes here use at most. FChannels keeps the larger
    // count, which LoadFromStream needs to size the table of row counts.
    SamplesPerPixel = static_cast<uint8_t>(std::min<uint16_t>(channels, 4));
    BitsPerPixel = static_cast<uint8_t>(std::min(SamplesPerPixel * BitsPerSample, 255));
    switch (mode) {
        case 0: ColorScheme = csG, Options |= ioMinIsWhite; break;
        case 1:
        case 8: ColorScheme = csG; break;
        case 2: ColorScheme = csIndexed; break;
        case 3:
        // Exactly three channels are RGB; other counts are taken as RGBA. A file with two channels
        // is then refused in LoadFromStream, which wants four for that scheme, and with five the
        // last one is left unread.
        case 7: ColorScheme = channels == 3 ? csRGB : csRGBA; break;
        case 4: ColorScheme = csCMYK; break;
        case 9: ColorScheme = csCIELab; break;
        default: ColorScheme = csUnknown; break;
    }
    // The height comes before the width in the header.
    FImageWidth = BE32(b + 18);
    FImageHeight = BE32(b + 14);
    for (int i = 0; i < 3; ++i)
        if (!PSDSkipSection(Stream)) return result;
    uint8_t c[2];
    if (Stream.Read(c, 2) != 2) return result;
    // Values other than 1 are shown as uncompressed here; LoadFromStream reads the word again and
    // refuses those above 1.
    Compression = BE16(c) == 1 ? TCompressionType::ctPackedBits : TCompressionType::ctNone;
    return true;
}

void TPSDGraphic::LoadFromStream(TStream& Stream) {
    SetSize(0, 0);
    FBasePosition = Stream.GetPosition();
    if (!ReadImageProperties(Stream, 0)) RaiseGraphicErrorFmt(gesInvalidImage, kPSDFormat);
    TLoadProgress preparing(1, gesPreparing);
    CheckImageSize(FImageWidth, FImageHeight, kPSDFormat);
    const uint32_t width = FImageWidth, height = FImageHeight, depth = BitsPerSample;
    const bool single = ColorScheme == csG || ColorScheme == csIndexed;
    // The number of planes that make up a pixel. Further channels in the file aren't read, but
    // fewer than this are refused below, as the loops over the planes rely on them.
    const uint32_t needed = ColorScheme == csCMYK ? 4 : ColorScheme == csRGBA ? 4 : single ? 1 : 3;
    // One bit per sample is taken for grey images only, and an indexed image has to have 8.
    const bool depthOK = depth == 8 || depth == 16 || (depth == 1 && ColorScheme == csG);
    if (ColorScheme == csUnknown || !depthOK || FChannels < needed || (ColorScheme == csIndexed && depth != 8))
        RaiseGraphicErrorFmt(gesInvalidColorFormat, kPSDFormat);
    // ReadImageProperties has already run past the sections, but the palette is in the first of
    // them, so reading resumes right behind the 26-byte header.
    Stream.SetPosition(FBasePosition + 26);

    TColorManager& cm = FColorManager;
    cm.SetSourceOptions(coNeedByteSwap);
    cm.SetSourceBitsPerSample(uint8_t(depth));
    cm.SetTargetBitsPerSample(uint8_t(depth == 16 ? 8 : depth));
    cm.SetSourceSamplesPerPixel(uint8_t(needed));
    cm.SetTargetSamplesPerPixel(uint8_t(needed));
    cm.SetSourceColorScheme(ColorScheme);
    switch (ColorScheme) {
        case csRGB: cm.SetTargetColorScheme(csBGR); break;
        case csRGBA: cm.SetTargetColorScheme(csBGRA); break;
        case csCMYK:
            cm.SetTargetColorScheme(csBGR);
            // Four planes go in and three samples come out, so the target count set above has to
            // be corrected.
            cm.SetTargetSamplesPerPixel(3);
            break;
        case csCIELab:
            cm.SetTargetColorScheme(csBGR);
            // Replaces the options set before, so the byte swap has to be named again.
            cm.SetSourceOptions(coNeedByteSwap | coLabByteRange | coLabChromaOffset);
            break;
        default: cm.SetTargetColorScheme(ColorScheme); break;
    }

    // Colour-mode data: the palette of an indexed image as three planes.
    uint8_t lengthBytes[4];
    ReadOrFail(Stream, lengthBytes, 4, kPSDFormat);
    const uint32_t modeLength = BE32(lengthBytes);
    // Tested before the buffer for the palette is made, so a false length can't ask for up to 4
    // GB.
    if (int64_t(modeLength) > Remaining(Stream)) RaiseGraphicErrorFmt(gesStreamReadError, kPSDFormat);
    TRasterPalette palette;
    if (ColorScheme == csIndexed) {
        // The colours lie as all reds, all greens, all blues. 768 bytes give 256 entries, with the
        // green of entry 1 at 257; a section of 30 bytes gives 10 entries with the greens from 10
        // on. The highest index, 3 * count - 1, stays within the section.
        const uint32_t count = std::min<uint32_t>(modeLength / 3, 256);
        std::vector<uint8_t> planes(modeLength);
        ReadOrFail(Stream, planes.data(), modeLength, kPSDFormat);
        for (uint32_t i = 0; i < count; ++i)
            palette.Entries.push_back(TPaletteEntry{planes[i], planes[count + i], planes[2 * count + i], 0});
    } else {
        Stream.Seek(modeLength, TSeekOrigin::soCurrent);
        // Bitmap mode has 0 as white, which the palette takes care of, so its pixels needn't be
        // inverted. The mode data of a duotone image is passed over and it appears in grey.
        if (ColorScheme == csG) palette = cm.CreateGrayscalePalette((Options & ioMinIsWhite) != 0);
    }
    // The image resources and the layer section.
    if (!PSDSkipSection(Stream) || !PSDSkipSection(Stream)) RaiseGraphicErrorFmt(gesStreamReadError, kPSDFormat);
    uint8_t compressionBytes[2];
    ReadOrFail(Stream, compressionBytes, 2, kPSDFormat);
    const uint16_t compression = BE16(compressionBytes);
    if (compression > 1)
        RaiseGraphicErrorFmt(gesUnsupportedFeature, gesCompressionScheme, kPSDFormat);

    // Rows of one-bit images fill whole bytes: 10 pixels take 2 bytes at depth 1 and 20 at depth
    // 16.
    const uint32_t rowBytes = depth == 1 ? (width + 7) / 8 : width * (depth / 8);
    const uint32_t channels = single ? 1 : needed;
    // Row counts of every channel (also of those not read, which lie in between).
    std::vector<uint32_t> counts;
    if (compression == 1) {
        // The table has one 16-bit count per row of every channel, including channels that aren't
        // decoded; its full length must be read to arrive at the pixel data. The stream is checked
        // before the table is allocated.
        const uint64_t entries = uint64_t(height) * FChannels;
        if (int64_t(entries * 2) > Remaining(Stream)) RaiseGraphicErrorFmt(gesStreamReadError, kPSDFormat);
        std::vector<uint8_t> table(size_t(entries) * 2);
        ReadOrFail(Stream, table.data(), int64_t(table.size()), kPSDFormat);
        counts.resize(size_t(entries));
        for (size_t i = 0; i < counts.size(); ++i) counts[i] = BE16(&table[i * 2]);
    }
    // What the channels read take at the least.
    uint64_t least = 0;
    // The counts are ordered by channel and then by row, so the first height * channels of them
    // belong to the planes that are read.
    if (compression == 1)
        for (size_t i = 0; i < size_t(height) * channels; ++i) least += counts[i];
    else least = uint64_t(rowBytes) * height * channels;
    if (int64_t(least) > Remaining(Stream)) RaiseGraphicErrorFmt(gesStreamReadError, kPSDFormat);

    const size_t planeBytes = size_t(rowBytes) * height;
    std::vector<uint8_t> data(planeBytes * channels);
    {
        TLoadProgress loading(channels, gesLoadingData);
        std::vector<uint8_t> packed;
        for (uint32_t c = 0; c < channels; ++c) {
            uint8_t* plane = &data[c * planeBytes];
            if (compression == 0) {
                ReadOrFail(Stream, plane, int64_t(planeBytes), kPSDFormat);
            } else {
                for (uint32_t y = 0; y < height; ++y) {
                    // Row y of channel c has its count at c * height + y; with 100 rows, row 5 of
                    // channel 2 is entry 205. The whole packed row is read before decoding, so a
                    // row that unpacks wrongly doesn't shift the start of the next one.
                    packed.resize(counts[size_t(c) * height + y]);
                    ReadOrFail(Stream, packed.data(), int64_t(packed.size()), kPSDFormat);
                    void* source = packed.data();
                    void* dest = plane + size_t(y) * rowBytes;
                    TPackbitsRLEDecoder decoder;
                    decoder.Decode(source, dest, int32_t(packed.size()), int32_t(rowBytes));
                }
            }
            loading.Step();
        }
    }
    // Cyan, magenta, yellow and black are stored inverted.
    if (ColorScheme == csCMYK)
        for (uint8_t& v : data) v = uint8_t(255 - v);

    // At depth 1 the rows are copied as they are, so the format is fixed here and not taken from
    // the colour manager.
    SetPixelFormat(depth == 1 ? TRasterPixelFormat::pf1bit : cm.TargetPixelFormat());
    SetPalette(std::move(palette));
    SetSize(int32_t(width), int32_t(height));
    TLoadProgress transfering(height, gesTransfering);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* target = ScanLine(int32_t(y));
        const size_t at = size_t(y) * rowBytes;
        if (depth == 1) {
            // The file already has the leftmost pixel in the high bit, as the bitmap does.
            std::memcpy(target, &data[at], rowBytes);
        } else if (single) {
            cm.ConvertRow(&data[at], target, width);
        } else {
            // ConvertRow gathers each pixel from one pointer per plane. For 100 by 50 pixels in
            // 8-bit RGB a plane has 5000 bytes, and row 2 starts at 200, 5200 and 10200. Four
            // pointers are enough, because needed is never above 4.
            const void* sources[4] = {};
            for (uint32_t c = 0; c < channels; ++c) sources[c] = &data[c * planeBytes + at];
            cm.ConvertRow(TRowSource(sources, channels), target, width);
        }
        transfering.Step();
    }
}

}  // namespace tarvik
