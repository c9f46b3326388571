// Number texts: the locale-free parsers of the data layer (UTF-8 and UTF-16), the run-time
// library's conversions and the parsers that take either decimal separator. A number that
// parses must write back as text that parses to the same number (integers exactly, doubles
// within the 15 significant digits they are written with). The conversions' answer to
// text that is no number is EConvertError.
#include "core/DataCore.h"
#include "core/USFormat.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void Same(bool Equal) {
    if (!Equal) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarvik;
    if (size > 4096) return 0;
    const auto* S = reinterpret_cast<const char*>(data);
    const int32_t Len = int32_t(size);
    const std::string_view Text(S, size);
    const std::u16string Wide(Text.begin(), Text.end());

    int32_t I32;
    if (TryParseInt32(S, Len, I32)) {
        const std::string Out = IntToUTF8(I32);
        int32_t Back;
        Same(TryParseInt32(Out.c_str(), int32_t(Out.size()), Back) && Back == I32);
    }
    uint32_t U32;
    TryParseCardinal(S, Len, U32);
    int64_t I64;
    if (TryParseInt64(S, Len, I64)) {
        const std::string Out = Int64ToUTF8(I64);
        int64_t Back;
        Same(TryParseInt64(Out.c_str(), int32_t(Out.size()), Back) && Back == I64);
    }
    TryParseInt64(Wide.data(), int32_t(Wide.size()), I64);
    double D;
    // Written with 15 significant digits: the largest doubles round up past the range.
    if (TryParseDouble(S, Len, D) && std::fabs(D) < 1e308) {
        const std::string Out = FloatToStr(D);
        double Back;
        Same(TryStrToFloat(Out, Back) && SameDouble(Back, D));
    }
    TryParseDouble(Wide.data(), int32_t(Wide.size()), D);
    TryStrToInt64(Text, I64);
    TryStrToFloat(Text, D);
    TryStrToFloatAny(Text, D);
    try {
        StrToInt(Text);
    } catch (const EConvertError&) {
    }
    try {
        USStrToFloat(Text);
    } catch (const EConvertError&) {
    }
    return 0;
}
