// Angle texts: decimal degrees, degrees and decimal minutes, degrees-minutes-seconds, each with
// a hemisphere letter, and the parsers that read such texts back into decimal degrees.
// Every value is in decimal degrees; Decimals is a count of decimal places.
#pragma once

#include <string>
#include <string_view>

namespace tarvik {

// At least one integer digit, at most Decimals decimals, trailing zeros dropped.
std::string FormatDecimals(int Decimals, double Value);
// For non-negative values.
std::string FormatDMS(int Decimals, double Value);
std::string FormatDM(int Decimals, double Value);

std::string LatToDMSStr(int Decimals, double Value);
std::string LonToDMSStr(int Decimals, double Value);
std::string LatToDMStr(int Decimals, double Value);
std::string LonToDMStr(int Decimals, double Value);
std::string LatToDegStr(int Decimals, double Value);
std::string LonToDegStr(int Decimals, double Value);

// Texts without digits give 0; a number run the number parser rejects raises EConvertError.
double StrToDMS(std::string_view Text);
double StrToDM(std::string_view Text);
double StrToDegrees(std::string_view Text);

}  // namespace tarvik
