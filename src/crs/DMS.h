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
// A degrees value of "-0" keeps its sign: "-0 30" is half a degree west or south.
double StrToDMS(std::string_view Text);
double StrToDM(std::string_view Text);
double StrToDegrees(std::string_view Text);

// Degrees, minutes and seconds as a file writes them, read strictly, where StrToDMS would read
// another angle without a word: one to three numbers in the file's decimal form (DecimalChar),
// a sign only before the degrees, minutes and seconds below 60, and besides the numbers only
// blanks, the marks of degrees, minutes and seconds (also the primes), ":" and one hemisphere
// letter (N, S, E or W) before or after the numbers. The value is StrToDMS's; anything else
// raises EConvertError saying what is wrong ("the minutes 75 are 60 or more").
double ReadDMSText(std::string_view Text, char DecimalChar = '.');
// Why Value cannot be minutes or seconds: "are negative" or "are 60 or more"; empty when it can.
std::string MinutesFault(double Value);

}  // namespace tarvik
