// Windows bitmap files read by the raster reader base: headers, colour tables, bit fields and
// run-length coded rows. The answer to a bad file is EInvalidGraphic; the pixels of a file that
// loads are all read back.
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
    volatile uint32_t Sum = 0;
    for (int32_t Y = 0; Y < Graphic.Height(); ++Y)
        for (int32_t X = 0; X < Graphic.Width(); ++X) Sum = Sum + Graphic.Pixel(X, Y);
    return 0;
}
