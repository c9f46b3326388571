// The content of one shapefile record (shape type first), read with the length the record
// header gives; the first byte of the input tells how far that length is off from the bytes
// that follow, as in a damaged file. A record the reader accepts writes back and reads again.
// The reader's answers to bad content are EReadError and an Exception for a shape type it
// does not know.
#include "geometry/WKB.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarvik;
    if (size == 0 || size > 1 << 20) return 0;
    const int32_t Claimed = int32_t(size - 1) + int32_t(int8_t(data[0]));
    TBytesStream Stream(std::vector<uint8_t>(data + 1, data + size));
    TWKBFeature Feature;
    try {
        Feature.LoadFromShp(Stream, Claimed);
    } catch (const Exception&) {
        return 0;
    }
    TBytesStream Out;
    Feature.SaveToShp(Out);
    const int32_t Written = int32_t(Out.GetSize());
    Out.SetPosition(0);
    TWKBFeature Back;
    Back.LoadFromShp(Out, Written);
    return 0;
}
