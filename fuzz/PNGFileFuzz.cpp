// PNG pictures (libpng over the stream) through their reader: content test, properties, whole load.
#include "PictureReaderFuzz.h"
#include "raster/PNGGraphic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzPictureReader<tarvik::TPNGGraphic>(data, size);
}
