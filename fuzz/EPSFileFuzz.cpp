// the TIFF previews of EPS files through their reader: content test, properties, whole load.
#include "PictureReaderFuzz.h"
#include "raster/ContainerGraphics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return FuzzPictureReader<tarvik::TEPSGraphic>(data, size);
}
