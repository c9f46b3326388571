// Date texts: ISO date and time texts read as dates and Julian dates, and a date written by a
// format text. The input is the text; when it holds a NUL, the 8 bytes before it are a date
// value and the text after it a format for it. A date read from its text must write back as
// a text that reads to the same day (the whole part of a date value is its day, before 1899
// too, where the value is negative and its fraction still counts forward). The answer to an impossible date is EConvertError.
#include "core/DataCore.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarvik;
    if (size > 4096) return 0;
    const std::string_view Text(reinterpret_cast<const char*>(data), size);
    int Y, Mo, D, H, Mi, S, Ms;
    ParseISODateTime(Text, Y, Mo, D, H, Mi, S, Ms);
    const double JD = ISOTextToJulianDate(Text);
    if (JD != 0) JulianDateToISOText(JD);
    TDateTime DT;
    if (TryISOTextToDateTime(Text, DT)) {
        TDateTime Back;
        if (!TryISOTextToDateTime(DateToISOText(DT), Back) || std::trunc(Back) != std::trunc(DT)) std::abort();
    }
    try {
        ISOTextToDateTime(Text);
    } catch (const EConvertError&) {
    }
    const size_t Nul = Text.find('\0');
    if (Nul != std::string_view::npos && Nul >= 8) {
        double Value;
        std::memcpy(&Value, data + Nul - 8, 8);
        try {
            FormatDateTime(Text.substr(Nul + 1), Value);
        } catch (const EConvertError&) {
        }
    }
    return 0;
}
