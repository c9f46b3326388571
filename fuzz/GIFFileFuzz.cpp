// GIF pictures (giflib over the stream, the first image) through their reader: content test, properties, whole load.
#include "PictureReaderFuzz.h"
#include "raster/GIFGraphic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzPictureReader<tarvik::TGIFGraphic>(data, size);
}
