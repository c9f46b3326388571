// JPEG streams through the program's codec, as photographs, thumbnails and pyramids decode
// them. The first byte chooses how (bits 0-1: full size, half, quarter or eighth; bit 2: the
// fast transform; bit 3: grey streams kept grey; bits 4-7: the scaling factor a pyramid's tile
// is drawn at); the rest is the stream. The header answers a size or our own exception, and a
// decoded picture is exactly as large as it says; its pixels are read back. The stream is then
// drawn as the map draws a pyramid's tile: the part of it in a window, decoded at one of the
// codec's factors into a 32-bit bitmap of the scaled size, and the window's pixels read back.
#include "MemoryBitmap.h"
#include "ReadBytes.h"

#include "raster/JPEGCodec.h"
#include "raster/RasterGraphics.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using namespace tarvik;

// A pyramid's tiles are small; a stream of more pixels is drawn no differently, only slower.
constexpr int64_t kTilePixels = int64_t(1) << 22;

void DrawAsTile(const uint8_t* Data, size_t Size, uint8_t Choice) {
    // The factors the map draws at: from an eighth up to a little more than the tile's size.
    std::vector<TJPEGScalingFactor> Factors;
    for (const TJPEGScalingFactor& F : JPEGScalingFactors())
        if (F.Num * 8 <= F.Denom * 9 && F.Num * 8 >= F.Denom) Factors.push_back(F);
    if (Factors.empty()) return;
    const TJPEGScalingFactor Factor = Factors[size_t(Choice >> 4) % Factors.size()];
    TJPEGTileDecoder Decoder;
    const TJPEGInfo Info = Decoder.ReadHeader(Data, Size);
    int32_t W = 0, H = 0;
    TJPEGTileDecoder::ScaledSize(Info.Width, Info.Height, Factor, W, H);
    if (int64_t(W) * H > kTilePixels) return;
    TMemoryBitmap Bitmap(W, H, pf32bit);
    // A window that leaves rows above and below it and columns beside it.
    const TRect Window{W / 3, H / 4, W - 1 - W / 5, H - 1 - H / 6};
    Decoder.DecodeWindow(Data, Size, Factor, Window, Bitmap);
    for (int32_t Y = Window.Top; Y <= Window.Bottom; ++Y)
        if (Window.Left <= Window.Right)
            fuzz::ReadBytes(Bitmap.ScanLine(Y) + size_t(Window.Left) * 4, size_t(Window.Right - Window.Left + 1) * 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t choice = data[0];
    ++data;
    --size;
    try {
        const TJPEGInfo info = ReadJPEGInfo(data, size);
        if (info.Width <= 0 || info.Height <= 0) std::abort();
    } catch (const Exception&) {
        return 0;
    }
    try {
        const auto scale = TJPEGScale(choice & 3);
        const TJPEGPixels pixels = DecodeJPEGScaled(data, size, scale, (choice & 4) ? jpBestSpeed : jpBestQuality, (choice & 8) != 0);
        if (pixels.Width <= 0 || pixels.Height <= 0 || (pixels.Channels != 1 && pixels.Channels != 3) ||
            pixels.Data.size() != size_t(pixels.Width) * size_t(pixels.Height) * size_t(pixels.Channels))
            std::abort();
        fuzz::ReadBytes(pixels.Data);
    } catch (const Exception&) {
    }
    try {
        DrawAsTile(data, size, choice);
    } catch (const Exception&) {
    }
    return 0;
}
