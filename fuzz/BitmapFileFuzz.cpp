// Windows bitmap files read by the raster reader base: headers, colour tables, bit fields and
// run-length coded rows. The answer to a bad file is EInvalidGraphic; the pixels of a file that
// loads are all read back.
#include "ReadBytes.h"

#include "platform/rtl/Classes.h"
#include "raster/RasterGraphics.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarvik;
    TBytesStream Stream(std::vector<uint8_t>(data, data + size));
    TGraphic2 Graphic;
    try {
        Graphic.LoadFromStream(Stream);
    } catch (const EInvalidGraphic&) {
        return 0;
    }
    fuzz::ReadPixels(Graphic);
    return 0;
}
