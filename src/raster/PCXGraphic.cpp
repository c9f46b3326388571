// ZSoft PCX and the SCR screen captures of a word processor (manufacturer byte 205): one plane
// of 1, 2, 4 or 8 bits, four one-bit planes of 16 colours, or three 8-bit planes of true
// colour; run-length coded or plain; an 8-bit image may end with a 256-colour palette.
#include "raster/GraphicCompression.h"
#include "raster/OlderRasterGraphics.h"
#include "raster/RasterReading.h"

#include <algorithm>
#include <cstring>

namespace tarvik {

using namespace rasterio;

namespace {

// Loads a picture in one pass over buffers: the header fixes the layout, the sample data is read
// and decoded whole into rows of planes, and each row is then converted into the bitmap.
// ReadImageProperties supplies the size and is called first by LoadFromStream, which then reads
// the header again for the fields it needs raw. The colour manager has to be set up before the
// palette and pixel format are chosen, since both are partly taken from it. Four-plane pictures
// bypass its row conversion and are packed by hand.
constexpr const char* kPCXOrSCR = "PCX or SCR";
constexpr const char* kPCXFormat = "PCX";

bool PCXHeaderAccepted(const uint8_t* b) {
    const uint8_t version = b[1];
    return (b[0] == 10 || b[0] == 205) && (version == 0 || version == 2 || version == 3 || version == 5) &&
           b[2] <= 1;
}

// A bare 128-byte header is refused, as at least one byte of data has to follow.
bool PCXCanLoad(TStream& Stream) {
    if (Remaining(Stream) <= 128) return false;
    uint8_t b[128];
    return Peek(Stream, b, 128) && PCXHeaderAccepted(b);
}

std::unique_ptr<TGraphic2> NewPCXGraphic() { return std::make_unique<TPCXGraphic>(); }

// The 16 colours of the standard display palette.
TRasterPalette PCXSystemPalette16() {
    static const uint8_t colors[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                          {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                                          {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                          {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    TRasterPalette palette;
    for (const auto& c : colors) palette.Entries.push_back(TPaletteEntry{c[0], c[1], c[2], 0});
    return palette;
}

}  // namespace

TGraphicClass TPCXGraphic::StaticClass() {
    static const TGraphicClassInfo info{"TPCXGraphic", TGraphic2::StaticClass(), &PCXCanLoad, &NewPCXGraphic};
    return &info;
}

bool TPCXGraphic::CanLoad(TStream& Stream) { return PCXCanLoad(Stream); }

bool TPCXGraphic::ReadImageProperties(TStream& Stream, uint32_t ImageIndex) {
    const bool result = TGraphic2::ReadImageProperties(Stream, ImageIndex);
    uint8_t b[128];
    if (Stream.Read(b, 128) != 128 || (b[0] != 10 && b[0] != 205)) return result;
    const int32_t xmin = int16_t(LE16(b + 4)), ymin = int16_t(LE16(b + 6));
    const int32_t xmax = int16_t(LE16(b + 8)), ymax = int16_t(LE16(b + 10));
    // The window's corners are signed and both belong to the picture: 0 to 639 is 640 pixels.
    // Without the comparison, corners in the wrong order, such as 10 and 5, would turn -4 into a
    // huge unsigned width.
    FImageWidth = xmax >= xmin ? uint32_t(xmax - xmin + 1) : 0;
    FImageHeight = ymax >= ymin ? uint32_t(ymax - ymin + 1) : 0;
    SamplesPerPixel = b[65];
    BitsPerSample = b[3];
    BitsPerPixel = static_cast<uint8_t>(SamplesPerPixel * BitsPerSample);
    // Four planes of one bit make 4 bits and count as indexed; three planes of 8 make 24 and count
    // as RGB.
    ColorScheme = SamplesPerPixel * BitsPerSample > 8 ? csRGB : csIndexed;
    Compression = b[2] == 1 ? TCompressionType::ctRLE : TCompressionType::ctNone;
    FXResolution = LE16(b + 12);
    FYResolution = LE16(b + 14);
    return true;
}

void TPCXGraphic::LoadFromStream(TStream& Stream) {
    SetSize(0, 0);
    FBasePosition = Stream.GetPosition();
    FStream = &Stream;
    // A stream that is no PCX at all is an error, not an empty picture.
    if (!ReadImageProperties(Stream, 0)) RaiseGraphicErrorFmt(gesInvalidImage, kPCXOrSCR);
    TLoadProgress preparing(1, gesPreparing);
    Stream.SetPosition(FBasePosition);
    uint8_t b[128];
    ReadOrFail(Stream, b, 128, kPCXOrSCR);
    // ReadImageProperties hands back the base class's result for a foreign manufacturer byte, so
    // its True alone does not prove the header.
    if (b[0] != 10 && b[0] != 205) RaiseGraphicErrorFmt(gesInvalidImage, kPCXOrSCR);
    CheckImageSize(FImageWidth, FImageHeight, kPCXFormat);
    const uint32_t width = FImageWidth, height = FImageHeight;
    const uint32_t planes = b[65], bits = b[3];
    const uint32_t bytesPerLine = LE16(b + 66);
    const bool onePlane = planes == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8);
    const bool trueColor = planes == 3 && bits == 8;
    // The common 16-colour layout: four planes of one bit, plane 3 the highest bit.
    const bool fourPlanes = planes == 4 && bits == 1;
    if (!onePlane && !trueColor && !fourPlanes) RaiseGraphicErrorFmt(gesInvalidColorFormat, kPCXFormat);
    // A stored row has to hold the whole width, since the conversion below reads that many pixels
    // from it. At 100 pixels of one bit, 12 bytes (96 bits) are refused and 13 pass.
    if (uint64_t(bytesPerLine) * 8 < uint64_t(width) * bits) RaiseGraphicErrorFmt(gesInvalidImage, kPCXFormat);

    const bool eightBit = planes * bits == 8;
    int64_t dataSize = Remaining(Stream);
    uint8_t trailer[769] = {};
    bool trailingPalette = false;
    // The palette block is the last 769 bytes of the stream: a marker byte of 12 and 256 colours
    // of three bytes. It is fetched ahead of the pixels, and the position then goes back to the
    // start of the data.
    if (eightBit && dataSize >= 769) {
        const int64_t dataStart = Stream.GetPosition();
        Stream.SetPosition(dataStart + dataSize - 769);
        ReadOrFail(Stream, trailer, 769, kPCXFormat);
        Stream.SetPosition(dataStart);
        dataSize -= 769;
        trailingPalette = trailer[0] == 12;
    }
    const uint64_t lineSize = uint64_t(planes) * bytesPerLine;
    const uint64_t decodedSize = lineSize * height;
    // A run-length byte pair yields at most 63 bytes.
    const bool runLength = b[2] == 1;
    // Refuses a size the data cannot yield before the row buffer is allocated. A run-length
    // picture of 640 x 480 at 8 bits decodes to 307200 bytes, so it needs at least 4877 bytes of
    // data.
    if (uint64_t(dataSize) * (runLength ? 63 : 1) < decodedSize) RaiseGraphicErrorFmt(gesStreamReadError, kPCXFormat);

    FColorManager.SetSourceOptions(0);
    FColorManager.SetSourceColorScheme(trueColor ? csRGB : csIndexed);
    FColorManager.SetSourceBitsPerSample(static_cast<uint8_t>(bits));
    FColorManager.SetSourceSamplesPerPixel(static_cast<uint8_t>(trueColor ? 3 : 1));
    FColorManager.SetTargetColorScheme(trueColor ? csBGR : csIndexed);
    // Two-bit pixels are widened to four bits, which is why their four header colours go through
    // SpreadPalette2To4 below.
    FColorManager.SetTargetBitsPerSample(static_cast<uint8_t>(fourPlanes ? 4 : bits == 2 ? 4 : bits));
    FColorManager.SetTargetSamplesPerPixel(static_cast<uint8_t>(trueColor ? 3 : 1));

    TRasterPalette palette;
    const bool greyInfo = LE16(b + 68) == 2;
    // The header has room for 16 colours, in bytes 16 to 63, so count must not exceed 16.
    auto headerPalette = [&](uint32_t count) {
        TRasterPalette p;
        for (uint32_t i = 0; i < count; ++i)
            p.Entries.push_back(TPaletteEntry{b[16 + 3 * i], b[17 + 3 * i], b[18 + 3 * i], 0});
        return p;
    };
    // The order of the cases matters: one-bit and 8-bit pictures are settled first, so the version
    // and grey tests decide only for 2-bit, 4-bit and four-plane ones. Version 3 takes the system
    // palette even when the header holds colours or the grey mark.
    if (!trueColor) {
        // Two-colour files may name their colours in the header; old ones leave it empty.
        if (bits == 1 && planes == 1)
            palette = std::memcmp(b + 16, b + 19, 3) != 0 ? headerPalette(2) : FColorManager.CreateGrayscalePalette(false);
        else if (eightBit) palette = trailingPalette ? TRasterPalette{} : FColorManager.CreateGrayscalePalette(false);
        else if (b[1] == 3) palette = PCXSystemPalette16();
        else if (greyInfo) palette = FColorManager.CreateGrayscalePalette(false);
        else palette = bits == 2 ? SpreadPalette2To4(headerPalette(4)) : headerPalette(16);
        if (eightBit && trailingPalette)
            for (uint32_t i = 0; i < 256; ++i)
                palette.Entries.push_back(TPaletteEntry{trailer[1 + 3 * i], trailer[2 + 3 * i], trailer[3 + 3 * i], 0});
    }

    // Run-length coding needs at most two bytes for a decoded one, so twice the decoded size
    // covers the picture. The limit keeps a long tail after the image from being read into memory.
    std::vector<uint8_t> data(size_t(std::min<int64_t>(dataSize, int64_t(decodedSize) * 2 + 1024)));
    const int64_t got = Stream.Read(data.data(), int64_t(data.size()));
    // The buffer starts zeroed, so rows the data does not reach come out as index or sample 0.
    std::vector<uint8_t> lines(decodedSize);
    if (runLength) {
        TPCXRLEDecoder decoder;
        void* source = data.data();
        void* dest = lines.data();
        decoder.Decode(source, dest, int32_t(std::min<int64_t>(got, INT32_MAX)), int32_t(decodedSize));
    } else {
        std::memcpy(lines.data(), data.data(), size_t(std::min<int64_t>(got, int64_t(decodedSize))));
    }

    SetPixelFormat(trueColor ? TRasterPixelFormat::pf24bit
                   : fourPlanes ? TRasterPixelFormat::pf4bit
                                : FColorManager.TargetPixelFormat());
    SetPalette(std::move(palette));
    SetSize(int32_t(width), int32_t(height));
    TLoadProgress progress(height, gesTransfering);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* line = &lines[size_t(y) * lineSize];
        uint8_t* target = ScanLine(int32_t(y));
        if (trueColor) {
            // The three planes of a row follow each other, each bytesPerLine long including its
            // padding, so the offsets use that and not the width.
            const void* sources[3] = {line, line + bytesPerLine, line + 2 * bytesPerLine};
            FColorManager.ConvertRow(TRowSource(sources, 3), target, width);
        } else if (fourPlanes) {
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t byte = x >> 3, bit = 7 - (x & 7);
                uint8_t v = 0;
                // Plane p supplies bit p of the colour index. For x = 5 the sample is bit 2 of
                // byte 0 in each plane; if it is set in planes 0 and 2, v is 5.
                for (uint32_t p = 0; p < 4; ++p) v = uint8_t(v | (((line[p * bytesPerLine + byte] >> bit) & 1) << p));
                // An even pixel writes the whole byte, with its index in the high half and zeros
                // in the low, and the odd one after it is merged in. Pixels therefore have to go
                // from left to right, or old contents of the row would show through.
                target[x >> 1] = uint8_t((x & 1) ? (target[x >> 1] | v) : (v << 4));
            }
        } else {
            FColorManager.ConvertRow(line, target, width);
        }
        progress.Step();
    }
}

}  // namespace tarvik
