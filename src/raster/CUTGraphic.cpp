// Dr. Halo CUT pictures: 8-bit indices in run-length rows, the colours in a palette file of the
// same name with the extension ".pal". Without that file the indices show as a grey ramp.
#include "raster/GraphicCompression.h"
#include "raster/OlderRasterGraphics.h"
#include "raster/RasterReading.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace tarvik {

using namespace rasterio;

namespace {

constexpr const char* kCUTFormat = "CUT";

bool CUTCanLoad(TStream&) { return false; }

std::unique_ptr<TGraphic2> NewCUTGraphic() { return std::make_unique<TCUTGraphic>(); }

// The palette file: 512-byte blocks; the first holds the highest index at 14 and its entries
// from 50; entries of three 16-bit values (the low bytes count) never straddle two blocks.
TRasterPalette CUTReadPalette(const std::string& FileName) {
    TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
    const int64_t size = std::min<int64_t>(file.GetSize(), 64 * 1024);
    std::vector<uint8_t> bytes(size_t(std::max<int64_t>(size, 0)));
    if (file.Read(bytes.data(), int64_t(bytes.size())) != int64_t(bytes.size()) || bytes.size() < 16)
        RaiseGraphicErrorFmt(gesInvalidPalette, kCUTFormat);
    const uint32_t count = std::min<uint32_t>(LE16(&bytes[14]) + 1u, 256);
    TRasterPalette palette;
    size_t at = 50;
    for (uint32_t i = 0; i < count; ++i) {
        if (at % 512 > 506) at = (at / 512 + 1) * 512;
        if (at + 6 > bytes.size()) break;
        palette.Entries.push_back(TPaletteEntry{bytes[at], bytes[at + 2], bytes[at + 4], 0});
        at += 6;
    }
    return palette;
}

}  // namespace

TGraphicClass TCUTGraphic::StaticClass() {
    static const TGraphicClassInfo info{"TCUTGraphic", TGraphic2::StaticClass(), &CUTCanLoad, &NewCUTGraphic};
    return &info;
}

bool TCUTGraphic::CanLoad(TStream& Stream) { return CUTCanLoad(Stream); }

bool TCUTGraphic::ReadImageProperties(TStream& Stream, uint32_t ImageIndex) {
    const bool result = TGraphic2::ReadImageProperties(Stream, ImageIndex);
    uint8_t b[6];
    if (Stream.Read(b, 6) != 6) return result;
    FImageWidth = LE16(b);
    FImageHeight = LE16(b + 2);
    ColorScheme = csIndexed;
    BitsPerSample = 8;
    SamplesPerPixel = 1;
    BitsPerPixel = 8;
    Compression = TCompressionType::ctRLE;
    return true;
}

void TCUTGraphic::LoadFromFile(const std::string& FileName) {
    PaletteFile = std::filesystem::path(FileName).replace_extension(".pal").string();
    TGraphic2::LoadFromFile(FileName);
}

void TCUTGraphic::LoadFromStream(TStream& Stream) {
    SetSize(0, 0);
    FBasePosition = Stream.GetPosition();
    if (!ReadImageProperties(Stream, 0)) RaiseGraphicErrorFmt(gesInvalidImage, kCUTFormat);
    CheckImageSize(FImageWidth, FImageHeight, kCUTFormat);
    const uint32_t width = FImageWidth, height = FImageHeight;
    Stream.SetPosition(FBasePosition + 6);
    // Each row takes its length word and its closing 0 at the least.
    const int64_t dataSize = Remaining(Stream);
    if (dataSize < int64_t(height) * 3) RaiseGraphicErrorFmt(gesStreamReadError, kCUTFormat);
    TRasterPalette palette;
    std::error_code missing;
    if (!PaletteFile.empty() && std::filesystem::is_regular_file(PaletteFile, missing)) palette = CUTReadPalette(PaletteFile);
    if (palette.Entries.empty()) {
        FColorManager.SetTargetBitsPerSample(8);
        FColorManager.SetTargetSamplesPerPixel(1);
        palette = FColorManager.CreateGrayscalePalette(false);
    }
    std::vector<uint8_t> data(static_cast<size_t>(dataSize));
    ReadOrFail(Stream, data.data(), dataSize, kCUTFormat);
    SetPixelFormat(TRasterPixelFormat::pf8bit);
    SetPalette(std::move(palette));
    SetSize(int32_t(width), int32_t(height));
    TLoadProgress progress(height, gesTransfering);
    TCUTRLEDecoder decoder;
    uint8_t* at = data.data();
    uint8_t* const end = data.data() + data.size();
    for (uint32_t y = 0; y < height && at < end; ++y) {
        void* source = at;
        void* dest = ScanLine(int32_t(y));
        decoder.Decode(source, dest, int32_t(std::min<ptrdiff_t>(end - at, INT32_MAX)), int32_t(width));
        at = static_cast<uint8_t*>(source);
        progress.Step();
    }
}

}  // namespace tarvik
