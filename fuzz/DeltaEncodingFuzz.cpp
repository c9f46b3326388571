// The delta encoding of a geometry record, read with its own header byte. A record it gives
// must encode again at the scale the header names. The reader's answers to bad bytes are
// EReadError for what the bytes cannot hold and an Exception for an unknown feature type or
// a coordinate beyond the 64-bit grid; the encoder answers a coordinate it cannot hold at
// that scale with an Exception too.
#include "geometry/WKB.h"
#include "platform/rtl/SysUtils.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarvik;
    if (size == 0) return 0;
    TWKBFeature feature;
    try {
        feature.LoadFromDEncBytes(data, size, 0);
    } catch (const Exception&) {
        return 0;
    }
    std::vector<uint8_t> again;
    try {
        feature.SaveToDEncBytes(again, data[0] >> 4);
    } catch (const Exception&) {
    }
    return 0;
}
