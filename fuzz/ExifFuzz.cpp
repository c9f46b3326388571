// Exif blocks of JPEG files: the input is the whole file. Whatever the markers, directory
// counts, offsets and rationals say, the reader answers null or values, never reads outside
// the bytes, and its raw block is a part of the input, read back whole as the photograph store
// reads it to keep it.
#include "ReadBytes.h"

#include "documents/Exif.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarvik;
    const auto exif = ReadExifDataFromBytes(data, size, 0);
    if (!exif) return 0;
    if (exif->AllData.size() > size) std::abort();
    fuzz::ReadBytes(exif->AllData);
    if (exif->HasGPSFix && (!std::isfinite(exif->Latitude) || !std::isfinite(exif->Longitude))) std::abort();
    return 0;
}
