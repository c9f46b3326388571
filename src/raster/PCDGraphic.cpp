// Photo CD image packs: sectors of 2048 bytes; the base image (768 x 512) lies 96 sectors in,
// as pairs of luma rows each followed by a half-width row of both chroma planes. The chroma
// planes are enlarged to full size and the rows converted from PhotoYCC; the pack's orientation
// turns the picture upright.
#include "raster/ContainerGraphics.h"
#include "raster/RasterReading.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tarvik {

using namespace rasterio;

namespace {

// Recognises an image pack or an overview pack by its signature and loads one picture from it as a
// 24-bit bitmap. ReadImageProperties reads the first three sectors and leaves the pack kind in
// FOverview and the orientation in FRotate, and LoadFromStream picks the picture's place and size
// from these, so it has to call it first. The samples then pass through three full-size planes,
// which the colour manager turns into bitmap rows one at a time. Orientations 1 and 3 send each
// converted row into a bitmap column instead.
constexpr const char* kPCDFormat = "PCD";
constexpr int64_t kPCDSector = 2048;
constexpr int64_t kPCDHeaderSize = 3 * kPCDSector;

// Overview is set even when the result is False. The second signature opens the second sector, so
// Count has to reach 2051 before it is compared; the first comparison needs 7 bytes in any case.
bool PCDSignatures(const uint8_t* b, int64_t Count, bool& Overview) {
    Overview = std::memcmp(b, "PCD_OPA", 7) == 0;
    return Overview || (Count >= 2051 && std::memcmp(b + 2048, "PCD", 3) == 0);
}

bool PCDCanLoad(TStream& Stream) {
    if (Remaining(Stream) <= kPCDHeaderSize) return false;
    std::vector<uint8_t> b(2051);
    bool overview = false;
    return Peek(Stream, b.data(), 2051) && PCDSignatures(b.data(), 2051, overview);
}

std::unique_ptr<TGraphic2> NewPCDGraphic() { return std::make_unique<TPCDGraphic>(); }

}  // namespace

TGraphicClass TPCDGraphic::StaticClass() {
    static const TGraphicClassInfo info{"TPCDGraphic", TGraphic2::StaticClass(), &PCDCanLoad, &NewPCDGraphic};
    return &info;
}

bool TPCDGraphic::CanLoad(TStream& Stream) { return PCDCanLoad(Stream); }

// Consumes the three header sectors, so a caller that needs the start again has to keep the
// position itself. A stream too short for them gives the base class's result.
bool TPCDGraphic::ReadImageProperties(TStream& Stream, uint32_t ImageIndex) {
    const bool result = TGraphic2::ReadImageProperties(Stream, ImageIndex);
    if (Remaining(Stream) <= kPCDHeaderSize) return result;
    std::vector<uint8_t> b(kPCDHeaderSize);
    if (Stream.Read(b.data(), kPCDHeaderSize) != kPCDHeaderSize) return result;
    // A stream without either signature is no Photo CD pack.
    if (!PCDSignatures(b.data(), kPCDHeaderSize, FOverview)) return false;
    FRotate = b[3586] & 3;
    // Each index doubles both sides: 0 is 192 x 128, 2 is 768 x 512, and 5, the highest accepted,
    // is 6144 x 4096. An overview pack reports the smallest size whatever index is asked for.
    const uint32_t index = FOverview ? 0 : std::min<uint32_t>(ImageIndex, 5);
    FImageWidth = 192u << index;
    FImageHeight = 128u << index;
    if (FRotate == 1 || FRotate == 3) std::swap(FImageWidth, FImageHeight);
    ColorScheme = csPhotoYCC;
    SamplesPerPixel = 3;
    BitsPerSample = 8;
    BitsPerPixel = 24;
    Compression = index < 3 ? TCompressionType::ctNone : TCompressionType::ctPCDHuffmann;
    FImageCount = FOverview ? BE16(&b[10]) : 1;
    return true;
}

void TPCDGraphic::LoadFromStream(TStream& Stream) {
    SetSize(0, 0);
    FBasePosition = Stream.GetPosition();
    // Index 2 makes the reported size agree with the 768 x 512 picture loaded below.
    if (!ReadImageProperties(Stream, 2)) RaiseGraphicErrorFmt(gesInvalidImage, kPCDFormat);
    TLoadProgress preparing(1, gesPreparing);
    // The base image of an image pack; the first picture of an overview pack.
    const uint32_t width = FOverview ? 192 : 768, height = FOverview ? 128 : 512;
    // For an image pack the data starts 96 x 2048 = 196608 bytes after the base position and takes
    // 768 x 512 x 3 / 2 = 589824 bytes. A start beyond the end of the stream makes the difference
    // below negative, so the same test refuses it.
    const int64_t start = FBasePosition + (FOverview ? 5 : 96) * kPCDSector;
    const int64_t bytes = int64_t(width) * height * 3 / 2;
    if (Stream.GetSize() - start < bytes) RaiseGraphicErrorFmt(gesStreamReadError, kPCDFormat);
    Stream.SetPosition(start);

    // The chroma planes get full size at once, though reading fills only a quarter of each,
    // because they are enlarged within the same buffers.
    std::vector<uint8_t> luma(size_t(width) * height), cb(size_t(width) * height), cr(size_t(width) * height);
    {
        TLoadProgress loading(height / 2, gesLoadingData);
        // Two luma rows and two half-width chroma rows: at width 768, bytes 0 to 1535 are luma,
        // 1536 to 1919 Cb and 1920 to 2303 Cr.
        std::vector<uint8_t> pair(size_t(width) * 3);
        for (uint32_t p = 0; p < height / 2; ++p) {
            ReadOrFail(Stream, pair.data(), int64_t(pair.size()), kPCDFormat);
            std::memcpy(&luma[size_t(2 * p) * width], pair.data(), size_t(width) * 2);
            // Half-width chroma rows, one row apart: ExpandPlane2x's layout.
            std::memcpy(&cb[size_t(p) * width], &pair[size_t(width) * 2], width / 2);
            std::memcpy(&cr[size_t(p) * width], &pair[size_t(width) * 2 + width / 2], width / 2);
            loading.Step();
        }
    }
    {
        TLoadProgress upsampling(2, gesUpsampling);
        ExpandPlane2x(width / 2, height / 2, width, cb.data());
        upsampling.Step();
        ExpandPlane2x(width / 2, height / 2, width, cr.data());
    }

    FColorManager.SetSourceOptions(0);
    FColorManager.SetSourceColorScheme(csPhotoYCC);
    FColorManager.SetSourceBitsPerSample(8);
    FColorManager.SetSourceSamplesPerPixel(3);
    FColorManager.SetTargetColorScheme(csBGR);
    FColorManager.SetTargetBitsPerSample(8);
    FColorManager.SetTargetSamplesPerPixel(3);
    const float weights[3] = {0.2125f, 0.7154f, 0.0721f};
    FColorManager.SetYCbCrParameters(weights, 2, 2);

    const bool turned = FRotate == 1 || FRotate == 3;
    SetPixelFormat(TRasterPixelFormat::pf24bit);
    SetSize(int32_t(turned ? height : width), int32_t(turned ? width : height));
    TLoadProgress transfering(height, gesTransfering);
    std::vector<uint8_t> row(size_t(width) * 3);
    for (uint32_t y = 0; y < height; ++y) {
        const size_t at = size_t(y) * width;
        const void* sources[3] = {&luma[at], &cb[at], &cr[at]};
        if (!turned) {
            FColorManager.ConvertRow(TRowSource(sources, 3), ScanLine(int32_t(y)), width);
        } else {
            // A stored row becomes a bitmap column here, so it is converted into a buffer first
            // and its pixels are then placed singly.
            FColorManager.ConvertRow(TRowSource(sources, 3), row.data(), width);
            // Orientation 1 turns the stored picture a quarter clockwise, 3 a quarter back.
            for (uint32_t x = 0; x < width; ++x) {
                // With height 512, orientation 1 puts the first stored pixel at column 511 of row
                // 0, the top right corner. With width 768, orientation 3 puts it at column 0 of
                // row 767, the bottom left.
                const int32_t tx = FRotate == 1 ? int32_t(height - 1 - y) : int32_t(y);
                const int32_t ty = FRotate == 1 ? int32_t(x) : int32_t(width - 1 - x);
                std::memcpy(ScanLine(ty) + size_t(tx) * 3, &row[size_t(x) * 3], 3);
            }
        }
        transfering.Step();
    }
}

}  // namespace tarvik
