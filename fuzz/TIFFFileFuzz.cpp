// TIFF and BigTIFF files through the TIFF reader: the content test, the directory walk and
// preparation, then a window and the whole image decoded. The answer to a bad file is one of our
// own exceptions; the pixels of a window that loads are all read back.
#include "platform/rtl/Classes.h"
#include "raster/TIFFGraphic.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarvik;
    TBytesStream Stream(std::vector<uint8_t>(data, data + size));
    if (!TTIFFGraphic::CanLoad(Stream)) return 0;
    TTIFFGraphic Graphic;
    try {
        if (!Graphic.InitFromStream(Stream)) return 0;
        const int32_t W = int32_t(Graphic.ImageWidth()), H = int32_t(Graphic.ImageHeight());
        Graphic.LoadRect(TRect{W / 3, H / 3, W / 3 + 17, H / 3 + 9});
        Graphic.LoadRect(TRect{-10, -10, W + 10, H + 10});
    } catch (const Exception&) {
        return 0;
    }
    volatile uint32_t Sum = 0;
    for (int32_t Y = 0; Y < Graphic.Height(); ++Y)
        for (int32_t X = 0; X < Graphic.Width(); ++X) Sum = Sum + Graphic.Pixel(X, Y);
    return 0;
}
