// RLA pictures through their reader: content test, properties, whole load.
#include "PictureReaderFuzz.h"
#include "raster/OlderRasterGraphics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzPictureReader<tarvik::TRLAGraphic>(data, size);
}
