// The shared body of the picture readers' fuzz targets: the content test (which must leave the
// stream where it was), the properties, then the whole load. The answer to a bad file is
// EInvalidGraphic; the pixels of a file that loads are all read back.
#pragma once

#include "ReadBytes.h"

#include "platform/rtl/Classes.h"
#include "raster/RasterGraphics.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

template <typename G>
int FuzzPictureReader(const uint8_t* data, size_t size) {
    using namespace tarvik;
    TBytesStream Stream(std::vector<uint8_t>(data, data + size));
    G::CanLoad(Stream);
    if (Stream.GetPosition() != 0) std::abort();
    G Graphic;
    try {
        Graphic.ReadImageProperties(Stream, 0);
        Stream.SetPosition(0);
        Graphic.LoadFromStream(Stream);
    } catch (const EInvalidGraphic&) {
        return 0;
    }
    fuzz::ReadPixels(Graphic);
    return 0;
}
