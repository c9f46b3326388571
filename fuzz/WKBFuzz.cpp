// Well-known binary into a geometry record, as geometry arrives from a database. A record
// the reader accepts must write back and read again, its metrics must be computable, and it
// must go into a spatial-index record (which refuses a coordinate beyond its grid with
// EInvalidArgument). The reader's answers to bad bytes are EReadError for a count or length
// the bytes cannot hold and an Exception for a geometry type it does not know.
#include "geometry/WKB.h"
#include "platform/rtl/SysUtils.h"
#include "storage/RTreeEntity.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarvik;
    TWKBFeature feature;
    try {
        feature.LoadFromBytes(data, size);
    } catch (const Exception&) {
        return 0;
    }
    feature.CalcMetrics(ctProjected);
    std::vector<uint8_t> again;
    feature.SaveToBytes(again);
    TWKBFeature back;
    back.LoadFromBytes(again.data(), again.size());
    TREntity entity;
    try {
        entity.FromWKB(feature, 0.001);
    } catch (const EInvalidArgument&) {
    }
    return 0;
}
