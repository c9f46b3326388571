// Date-time values (days since 1899-12-30, time of day as the fraction), the number and date
// format settings, and the general float text of the run-time layer.
#pragma once

#include "platform/rtl/SysUtils.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvik {

// Format settings in the run-time library's sense. FormatSettings holds the user's, taken once
// from the environment's locale (LC_ALL / LC_NUMERIC / LANG); tests may change it.
struct TFormatSettings {
    std::string CurrencyString = "$";
    uint8_t CurrencyFormat = 0;
    uint8_t CurrencyDecimals = 2;
    char DateSeparator = '/';
    char TimeSeparator = ':';
    char ListSeparator = ',';
    std::string ShortDateFormat = "m/d/yyyy";
    std::string LongDateFormat = "dddd, mmmm d, yyyy";
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";
    std::string ShortTimeFormat = "h:nn";
    std::string LongTimeFormat = "h:nn:ss";
    std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",
                                               "May",     "June",     "July",      "August",
                                               "September", "October", "November", "December"};
    std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                            "Thursday", "Friday", "Saturday"};
    char ThousandSeparator = ',';
    char DecimalSeparator = '.';
    uint16_t TwoDigitYearCenturyWindow = 50;
    uint8_t NegCurrFormat = 0;
};

// The user's settings (from the environment's locale at start-up).
TFormatSettings& FormatSettings();
// Settings read from a locale name ("" = the environment's); unknown names give the defaults.
TFormatSettings LocaleFormatSettings(const char* localeName);

// --- calendar -----------------------------------------------------------------------------
bool IsLeapYear(int year);
int DaysInAMonth(int year, int month);
bool IsValidDate(int year, int month, int day);
bool IsValidTime(int hour, int minute, int second, int millisecond);

// Raise EConvertError "Invalid argument to date encode" / "... time encode" out of range.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int millisecond);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int millisecond);
bool TryEncodeDate(int year, int month, int day, TDateTime& value);
bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& value);
// Years 1..9999; a value outside gives zeros.
void DecodeDate(TDateTime value, int& year, int& month, int& day);
void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond);
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute,
                    int& second, int& millisecond);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime value);

// The system's local time now, with milliseconds.
TDateTime Now();
TDateTime Date();
TDateTime Time();

// Date-time text with the run-time library's format letters: c, d, dd, ddd, dddd, ddddd,
// dddddd, m, mm, mmm, mmmm, yy, yyyy, h, hh, n, nn, s, ss, z, zzz, t, tt, am/pm, "/" and ":"
// (the settings' separators) and quoted text.
std::string FormatDateTime(std::string_view format, TDateTime value,
                           const TFormatSettings& settings = FormatSettings());
std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings = FormatSettings());

// --- floats -------------------------------------------------------------------------------
// The significant-digit float text into buf (room for digits + 8 characters, digits 1..17):
// zero, NaN and infinities give "0"; trailing zeros are dropped; the plain form for values
// from 1e-4 up to 10^digits, otherwise the first digit, the rest and "E" with the exponent.
// Returns the number of characters written (no terminator).
int FormatSignificant(char* buf, int digits, char decimalChar, double value);
// The general float text: 15 significant digits, trailing zeros dropped, scientific form
// ("1E15", "1.5E-5") outside 1e-4 .. 1e15, the settings' decimal separator.
std::string FloatToStr(double value, const TFormatSettings& settings = FormatSettings());
// Leading and trailing blanks, an optional sign, digits with the settings' decimal separator,
// an optional exponent. Raises EConvertError "'%s' is not a valid floating point value".
double StrToFloat(std::string_view text, const TFormatSettings& settings = FormatSettings());
bool TryStrToFloat(std::string_view text, double& value,
                   const TFormatSettings& settings = FormatSettings());
double StrToFloatDef(std::string_view text, double def,
                     const TFormatSettings& settings = FormatSettings());

}  // namespace tarvik
