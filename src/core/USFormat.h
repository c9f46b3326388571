// Floats to and from text with a full stop as decimal separator, whatever the user's locale,
// and the readers that accept both the user's form and the fixed one.
#pragma once

#include "platform/rtl/DateUtils.h"

#include <string>
#include <string_view>

namespace tarvik {

// The fixed settings, built into the program and never changed.
const TFormatSettings& USFormatSettings();

std::string USFloatToStr(double v);
// Raises EConvertError on bad text.
double USStrToFloat(std::string_view s);
double USStrToFloatDef(std::string_view s, double def);
// The user's settings first when their decimal separator is not a full stop, then the fixed.
bool TryStrToFloatAny(std::string_view s, double& v);
double StrToFloatAny(std::string_view s);
double StrToFloatAnyDef(std::string_view s, double def);

}  // namespace tarvik
