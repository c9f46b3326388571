// JPEG streams through the program's codec, as photographs, thumbnails and pyramids decode
// them. The first byte chooses how (bits 0-1: full size, half, quarter or eighth; bit 2: the
// fast transform; bit 3: grey streams kept grey); the rest is the stream. The header answers
// a size or our own exception, and a decoded picture is exactly as large as it says.
#include "raster/JPEGCodec.h"
#include "raster/RasterGraphics.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarvik;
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
    } catch (const Exception&) {
    }
    return 0;
}
