// Wavefront RLA run-length images in the "rgb" channel space, with or without a matte: a
// 740-byte header, a table of row offsets, and per row each channel as a byte count and its
// run-length bytes.
#include "raster/GraphicCompression.h"
#include "raster/OlderRasterGraphics.h"
#include "raster/RasterReading.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tarvik {

using namespace rasterio;

namespace {

constexpr const char* kRLAFormat = "RLA";
constexpr int kRLAHeaderSize = 740;

// Reads a text field that ends at the first zero byte or after n bytes, so a completely filled
// field needs no terminator. ASCII capitals are lowered: "RGB" compares equal to "rgb".
std::string RLAText(const uint8_t* p, size_t n) {
    std::string s;
    for (size_t i = 0; i < n && p[i]; ++i) s += char(p[i] >= 'A' && p[i] <= 'Z' ? p[i] + 32 : p[i]);
    return s;
}

// Recognition needs more than a bare header, the marker 0xFFFE at offset 26 and a known channel
// space at offset 580.
bool RLACanLoad(TStream& Stream) {
    if (Remaining(Stream) <= kRLAHeaderSize) return false;
    uint8_t b[kRLAHeaderSize];
    if (!Peek(Stream, b, kRLAHeaderSize)) return false;
    const std::string space = RLAText(b + 580, 32);
    return BE16(b + 26) == 0xFFFE && (space == "rgb" || space == "xyz");
}

std::unique_ptr<TGraphic2> NewRLAGraphic() { return std::make_unique<TRLAGraphic>(); }

}  // namespace

TGraphicClass TRLAGraphic::StaticClass() {
    static const TGraphicClassInfo info{"TRLAGraphic", TGraphic2::StaticClass(), &RLACanLoad, &NewRLAGraphic};
    return &info;
}

bool TRLAGraphic::CanLoad(TStream& Stream) { return RLACanLoad(Stream); }

// Takes the picture's shape from the header and leaves the stream behind it, at the row offset
// table that LoadFromStream reads next.
bool TRLAGraphic::ReadImageProperties(TStream& Stream, uint32_t ImageIndex) {
    const bool result = TGraphic2::ReadImageProperties(Stream, ImageIndex);
    uint8_t b[kRLAHeaderSize];
    if (Stream.Read(b, kRLAHeaderSize) != kRLAHeaderSize) return result;
    Options = ioBigEndian;
    const uint32_t channels = BE16(b + 20), mattes = BE16(b + 22);
    // Only a matte count of exactly 1 adds a sample. LoadFromStream compares this sum with the
    // planes it can decode, so extra colour channels are noticed there.
    SamplesPerPixel = static_cast<uint8_t>(std::min<uint32_t>(channels + (mattes == 1 ? 1 : 0), 255));
    BitsPerSample = static_cast<uint8_t>(std::min<uint32_t>(BE16(b + 658), 255));
    const std::string space = RLAText(b + 580, 32);
    // Any other space ends here with the base's answer, before scheme and size are set.
    if (space != "rgb") return result;
    ColorScheme = mattes == 1 ? csRGBA : csRGB;
    BitsPerPixel = static_cast<uint8_t>(SamplesPerPixel * BitsPerSample);
    const std::string gammaText = RLAText(b + 28, 16);
    char* end = nullptr;
    const float gamma = std::strtof(gammaText.c_str(), &end);
    // strtof leaves end at the start when the field holds no number. Then, or for zero and
    // negative values, FFileGamma keeps its earlier value.
    if (end != gammaText.c_str() && gamma > 0) FFileGamma = gamma;
    Compression = TCompressionType::ctRLE;
    // The window's edges are signed and both belong to the picture: left -10 and right 9 make 20
    // columns. A right edge before the left gives width 0.
    const int32_t left = int16_t(BE16(b + 8)), right = int16_t(BE16(b + 10));
    const int32_t bottom = int16_t(BE16(b + 12)), top = int16_t(BE16(b + 14));
    FImageWidth = right >= left ? uint32_t(right - left + 1) : 0;
    FImageHeight = uint32_t(std::abs(bottom - top) + 1);
    // The rows may be numbered either way, hence the absolute difference for the height; bottom 0
    // and top 479 give 480 rows, stored from the bottom up.
    FBottomUp = bottom < top;
    return true;
}

void TRLAGraphic::LoadFromStream(TStream& Stream) {
    SetSize(0, 0);
    FBasePosition = Stream.GetPosition();
    // Reset before the header is read, since a file without a usable gamma would otherwise inherit
    // the one of the previous load.
    FFileGamma = 1;
    if (!ReadImageProperties(Stream, 0)) RaiseGraphicErrorFmt(gesInvalidImage, kRLAFormat);
    CheckImageSize(FImageWidth, FImageHeight, kRLAFormat);
    const uint32_t width = FImageWidth, height = FImageHeight;
    const bool matte = ColorScheme == csRGBA;
    const uint32_t planes = matte ? 4 : 3;
    // Three colour channels of at most 8 bits, one byte a sample.
    if (SamplesPerPixel != planes || BitsPerSample == 0 || BitsPerSample > 8)
        RaiseGraphicErrorFmt(gesInvalidColorFormat, kRLAFormat);
    // The offset table needs 4 bytes a row, 1920 for 480 rows; this is checked before memory is
    // taken for the table or the bitmap.
    if (Remaining(Stream) < int64_t(height) * 4) RaiseGraphicErrorFmt(gesStreamReadError, kRLAFormat);

    TLoadProgress progress(height, gesTransfering);
    FColorManager.SetSourceOptions(0);
    FColorManager.SetSourceColorScheme(matte ? csRGBA : csRGB);
    FColorManager.SetSourceSamplesPerPixel(static_cast<uint8_t>(planes));
    FColorManager.SetSourceBitsPerSample(8);
    FColorManager.SetTargetColorScheme(matte ? csBGRA : csBGR);
    FColorManager.SetTargetSamplesPerPixel(static_cast<uint8_t>(planes));
    FColorManager.SetTargetBitsPerSample(8);
    // A gamma of 1 needs no correction; any other is converted to 2.2 while the rows are
    // transferred.
    if (FFileGamma != 1) {
        FColorManager.SetGamma(FFileGamma, 2.2f);
        FColorManager.TargetOptions |= coApplyGamma;
        Options |= ioUseGamma;
    }
    std::vector<uint8_t> table(size_t(height) * 4);
    ReadOrFail(Stream, table.data(), int64_t(table.size()), kRLAFormat);
    SetPixelFormat(FColorManager.TargetPixelFormat());
    SetSize(int32_t(width), int32_t(height));

    // One row per plane, used again for every row of the picture.
    std::vector<std::vector<uint8_t>> channels(planes, std::vector<uint8_t>(width));
    std::vector<uint8_t> packed;
    const int64_t streamSize = Stream.GetSize();
    for (uint32_t row = 0; row < height; ++row) {
        // Offsets count from the start of the image, not from the table, so the rows may lie in
        // any order. The 64-bit type keeps the sum with the base position from overflowing.
        const int64_t offset = BE32(&table[size_t(row) * 4]);
        if (FBasePosition + offset >= streamSize) RaiseGraphicErrorFmt(gesStreamReadError, kRLAFormat);
        Stream.SetPosition(FBasePosition + offset);
        for (uint32_t p = 0; p < planes; ++p) {
            uint8_t count[2];
            ReadOrFail(Stream, count, 2, kRLAFormat);
            packed.resize(BE16(count));
            ReadOrFail(Stream, packed.data(), int64_t(packed.size()), kRLAFormat);
            // Without this, a row whose packed data ends early would show the rest of the row
            // before it.
            std::fill(channels[p].begin(), channels[p].end(), 0);
            void* source = packed.data();
            void* dest = channels[p].data();
            TRLADecoder decoder;
            decoder.Decode(source, dest, int32_t(packed.size()), int32_t(width));
        }
        const void* sources[4] = {channels[0].data(), channels[1].data(), channels[2].data(),
                                  matte ? channels[3].data() : nullptr};
        const int32_t target = FBottomUp ? int32_t(height - 1 - row) : int32_t(row);
        FColorManager.ConvertRow(TRowSource(sources, planes), ScanLine(target), width);
        progress.Step();
    }
}

}  // namespace tarvik
