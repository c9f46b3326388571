// Coordinates as the XML exchange files write them (KML, GPX, OpenStreetMap): numbers with "."
// as decimal separator, and one rule for a number that is not finite, which a reader refuses
// naming the file and the line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvik {

// The number Text writes (blanks around it and a leading "+" allowed), whatever the locale
// says; nothing when Text is no number. A number too large for a double reads as infinite.
std::optional<double> CoordinateNumber(std::string_view Text);

// Value when it is a finite number; else raises "Cannot import <file>: the coordinate at line
// <n> is not a finite number". A coordinate so written would be dropped or refused further on,
// without a word of where it came from.
double FiniteCoordinate(double Value, const std::string& FileName, int64_t Line);

}  // namespace tarvik
