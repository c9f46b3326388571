// Pictures turned into tiled JPEG pyramids: the first byte chooses the source (bit 0: a JPEG,
// else a TIFF) and the tile size (16 to 143 pixels from the other bits); the rest is the
// picture. The pyramid written must read back with its levels. A source that is not a readable
// TIFF or JPEG is refused with EInvalidGraphic before anything is written; the JPEG codec
// answers with Exception.
#include "core/Busy.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "raster/JPEGPyramid.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarvik;
    if (size == 0) return 0;
    const bool Jpeg = (data[0] & 1) != 0;
    const int32_t TileSize = 16 + (data[0] >> 1);
    TBytesStream Source(std::vector<uint8_t>(data + 1, data + size));
    TBytesStream Pyramid;
    try {
        if (Jpeg)
            ConvertJPEGToIJP(Source, Pyramid, TileSize, 80);
        else
            ConvertTIFFToIJP(Source, Pyramid, TileSize, 80);
    } catch (const Exception&) {
        return 0;
    }
    const std::vector<TIJPLevel> Levels = ReadIJPLevels(Pyramid);
    const TIJPLevel& Last = Levels.back();
    if (Last.Width > Last.HorzSize || Last.Height > Last.VertSize) std::abort();
    return 0;
}
