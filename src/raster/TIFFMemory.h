// libtiff reading a TIFF held in memory (the bytes stay the caller's and must outlive the TIFF).
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <vector>

namespace tarvik {

struct TTIFFMemory {
    const std::vector<uint8_t>* Bytes = nullptr;
    toff_t Position = 0;
};

// TIFFClientOpen over Memory (read only, no mapping); null when libtiff refuses the header.
TIFF* OpenMemoryTIFF(const char* Name, TTIFFMemory& Memory);

}  // namespace tarvik
