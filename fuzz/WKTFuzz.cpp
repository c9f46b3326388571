// Well-known text into a geometry record. A text the reader accepts must write back as text
// and read again. The reader's answer to bad text is an Exception naming the character.
#include "geometry/WKB.h"
#include "platform/rtl/SysUtils.h"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarvik;
    TWKBFeature feature;
    try {
        feature.LoadFromWKT(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const Exception&) {
        return 0;
    }
    const std::string text = feature.GetWKT();
    TWKBFeature again;
    again.LoadFromWKT(text);
    return 0;
}
