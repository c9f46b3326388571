/*
 * Converts between calendar fields, text and a double that counts days from 1899-12-30 with the
 * time as a fraction, and between floating point numbers and text. Encoding validates fields and
 * builds the double. Decoding first splits the double into a whole day and milliseconds, then
 * breaks the day into year, month and day, and FormatDateTime works from those fields. Separators,
 * names and default patterns come from a TFormatSettings passed by the caller;
 * LocaleFormatSettings fills one from a POSIX locale and FormatSettings holds a shared one. The
 * Try functions report failure by returning false, while their counterparts throw EConvertError.
 */
#include "platform/rtl/DateUtils.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>
#include <langinfo.h>
#include <locale.h>
#include <sys/time.h>

namespace tarvik {

namespace dateutils_detail {

// Encoding subtracts this and decoding adds it back less one, because 0001-01-01 counts as day 1
// when encoding but as index 0 when decoding. The two uses must change together.
constexpr int kDateDelta = 693594;  // days from 0001-01-01 to 1899-12-30
constexpr int64_t kMSecsPerDay = 86400000;
// Days either side of 1899-12-30 a date value may hold (millions of years, far inside the
// ranges of the millisecond count and of a year number).
constexpr double kMaxDateTimeDays = 1e9;
// Indexed first by the result of IsLeapYear (0 or 1), then by month minus one.
constexpr int kMonthDays[2][12] = {{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
                                   {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31}};

// strftime date/time formats ("%d.%m.%Y", "%H:%M:%S") in the run-time library's letters; the
// first literal separator found becomes the settings' separator and is written as sepToken.
std::string ConvertPosixFormat(const char* f, char& separator, char sepToken) {
    // For "%d.%m.%Y" with '/' as sepToken the result is "dd/mm/yyyy" and separator becomes '.'.
    // FormatDateTime later turns the token back into the settings' separator. The caller must pass
    // separator as 0, or the first literal is not picked up.
    std::string out;
    for (; f && *f; ++f) {
        if (*f != '%') {
            // Spaces never become the separator, so they are copied through as they are.
            if (*f != ' ' && separator == 0) separator = *f;
            out.push_back(*f == separator ? sepToken : *f);
            continue;
        }
        ++f;
        // E and O only ask strftime for alternative forms, so they are skipped and the letter
        // after them decides.
        if (*f == 'E' || *f == 'O') ++f;
        switch (*f) {
            case 'd': out += "dd"; break;
            case 'e': out += "d"; break;
            case 'm': out += "mm"; break;
            case 'y': out += "yy"; break;
            case 'Y': out += "yyyy"; break;
            // Both clocks map to "hh"; what makes FormatDateTime use twelve hours is an "am/pm"
            // elsewhere in the pattern.
            case 'H': case 'I': out += "hh"; break;
            // Minutes become "nn" because "mm" means the month in these patterns.
            case 'M': out += "nn"; break;
            case 'S': out += "ss"; break;
            case 'p': out += "am/pm"; break;
            // The composite specifiers contain no literal for the loop to see, so they set the
            // separator themselves if none was found yet.
            case 'T': out += "hh:nn:ss"; if (!separator) separator = ':'; break;
            case 'D': out += "mm/dd/yy"; if (!separator) separator = '/'; break;
            case 'F': out += "yyyy/mm/dd"; if (!separator) separator = '-'; break;
            // A lone '%' at the end must return here, since the loop's own increment would step
            // past the terminator.
            case '\0': return out;
            // Specifiers without a counterpart are dropped from the pattern.
            default: break;
        }
    }
    return out;
}

// Returns the milliseconds into the day, 0 to 86399999, and puts the signed day number in days.
// Throws before days is set when the value is out of range.
int64_t DateTimeToMSecs(TDateTime value, int64_t& days) {
    // A value beyond every calendar date (or NaN) has no day and time: refused rather than
    // converted out of the integer range.
    if (!(std::fabs(value) < kMaxDateTimeDays))
        throw EConvertError("Invalid date and time value");
    if (value >= 0) {
        // Rounding the whole value before splitting lets a time just short of midnight carry into
        // the next day: 0.9999999999 gives day 1 and 0 ms, not day 0 and 86400000 ms.
        const int64_t total = std::llround(value * double(kMSecsPerDay));
        days = total / kMSecsPerDay;
        return total % kMSecsPerDay;
    }
    // Before 1899-12-30 the integer part is the day and the fraction's magnitude the time.
    days = static_cast<int64_t>(std::trunc(value));
    int64_t ms = std::llround(std::fabs(value - std::trunc(value)) * double(kMSecsPerDay));
    // Rounding can reach a full day here too, but there is no carry: the time stays at
    // 23:59:59.999 of the same day.
    if (ms >= kMSecsPerDay) ms = kMSecsPerDay - 1;
    return ms;
}

void AppendPadded(std::string& out, int value, int width) {
    char buf[16];
    // The width is a minimum, so 7 with width 3 gives "007" while a longer number is written
    // whole.
    std::snprintf(buf, sizeof buf, "%0*d", width, value);
    out += buf;
}

}  // namespace dateutils_detail

TFormatSettings LocaleFormatSettings(const char* localeName) {
    TFormatSettings fs;
    // A null name is treated like "", which makes newlocale take the locale from the environment.
    locale_t loc = newlocale(LC_ALL_MASK, localeName ? localeName : "", static_cast<locale_t>(0));
    // If the full set of categories cannot be loaded, the numeric and time ones are enough, as
    // nothing else is read below. If that fails as well, the default settings are returned.
    if (!loc) loc = newlocale(LC_NUMERIC_MASK | LC_TIME_MASK, localeName ? localeName : "",
                              static_cast<locale_t>(0));
    if (!loc) return fs;
    // The separators are single chars, so an empty or multibyte one, such as a UTF-8 no-break
    // space, leaves the default in place.
    if (const char* r = nl_langinfo_l(RADIXCHAR, loc); r && r[0] && !r[1]) fs.DecimalSeparator = r[0];
    if (const char* t = nl_langinfo_l(THOUSEP, loc); t && t[0] && !t[1]) fs.ThousandSeparator = t[0];
    char dateSep = 0, timeSep = 0;
    std::string sd = dateutils_detail::ConvertPosixFormat(nl_langinfo_l(D_FMT, loc), dateSep, '/');
    std::string lt = dateutils_detail::ConvertPosixFormat(nl_langinfo_l(T_FMT, loc), timeSep, ':');
    if (!sd.empty()) fs.ShortDateFormat = sd;
    if (!lt.empty()) {
        fs.LongTimeFormat = lt;
        // The short time is the long one without its seconds: "hh:nn:ss am/pm" becomes "hh:nn
        // am/pm". A pattern without ":ss" is used unchanged.
        const auto last = lt.rfind(":ss");
        fs.ShortTimeFormat = last == std::string::npos ? lt : lt.substr(0, last) + lt.substr(last + 3);
    }
    if (dateSep) fs.DateSeparator = dateSep;
    if (timeSep) fs.TimeSeparator = timeSep;
    for (int i = 0; i < 12; ++i) {
        fs.ShortMonthNames[i] = nl_langinfo_l(ABMON_1 + i, loc);
        fs.LongMonthNames[i] = nl_langinfo_l(MON_1 + i, loc);
    }
    for (int i = 0; i < 7; ++i) {
        // ABDAY_1 and DAY_1 are Sunday, so index 0 is Sunday, which matches DayOfWeek minus one.
        fs.ShortDayNames[i] = nl_langinfo_l(ABDAY_1 + i, loc);
        fs.LongDayNames[i] = nl_langinfo_l(DAY_1 + i, loc);
    }
    // With a decimal comma, a comma between list items could not be told from one inside a number.
    if (fs.DecimalSeparator == fs.ListSeparator) fs.ListSeparator = ';';
    freelocale(loc);
    return fs;
}

TFormatSettings& FormatSettings() {
    // Built on the first call, so later changes to the environment are not picked up. Callers get
    // a reference to this one object, and a change made through it is seen by the others.
    static TFormatSettings settings = LocaleFormatSettings("");
    return settings;
}

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInAMonth(int year, int month) {
    // A month outside 1 to 12 gives 0 days, which also keeps the table index in range.
    if (month < 1 || month > 12) return 0;
    return dateutils_detail::kMonthDays[IsLeapYear(year)][month - 1];
}

bool IsValidDate(int year, int month, int day) {
    return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysInAMonth(year, month);
}

bool IsValidTime(int hour, int minute, int second, int millisecond) {
    return hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60 &&
           millisecond >= 0 && millisecond < 1000;
}

bool TryEncodeDate(int year, int month, int day, TDateTime& value) {
    // On failure value is left untouched.
    if (!IsValidDate(year, month, day)) return false;
    const int* md = dateutils_detail::kMonthDays[IsLeapYear(year)];
    // Turns day into the day of the year: 1 March 2000 becomes 1 + 31 + 29 = 61.
    for (int i = 0; i < month - 1; ++i) day += md[i];
    const int y = year - 1;
    // Counts the days in the full years before this one, with their leap days. For 1 March 2000, y
    // is 1999: 729635 + 499 - 19 + 4 + 61 - 693594 = 36586.
    value = double(int64_t(y) * 365 + y / 4 - y / 100 + y / 400 + day - dateutils_detail::kDateDelta);
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int millisecond, TDateTime& value) {
    if (!IsValidTime(hour, minute, second, millisecond)) return false;
    // The result is a fraction of a day from 0 up to but not including 1; 06:00 gives 21600000 /
    // 86400000 = 0.25.
    value = double((int64_t(hour) * 3600000 + minute * 60000 + second * 1000 + millisecond)) /
            double(dateutils_detail::kMSecsPerDay);
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime v;
    if (!TryEncodeDate(year, month, day, v)) throw EConvertError("Invalid argument to date encode");
    return v;
}

TDateTime EncodeTime(int hour, int minute, int second, int millisecond) {
    TDateTime v;
    if (!TryEncodeTime(hour, minute, second, millisecond, v))
        throw EConvertError("Invalid argument to time encode");
    return v;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                         int millisecond) {
    const TDateTime d = EncodeDate(year, month, day);
    const TDateTime t = EncodeTime(hour, minute, second, millisecond);
    // On negative days the time is subtracted, so that the fraction's magnitude remains the time:
    // 1899-12-29 06:00 is -1 - 0.25 = -1.25. DateTimeToMSecs relies on this.
    return d >= 0 ? d + t : d - t;
}

void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute,
                    int& second, int& millisecond) {
    // Zeroed first because the early returns below leave fields unset; a month of 0 therefore
    // means no date.
    year = month = day = hour = minute = second = millisecond = 0;
    // Like a day outside the calendar below: no date and no time.
    if (!(std::fabs(value) < dateutils_detail::kMaxDateTimeDays)) return;
    int64_t days;
    const int64_t ms = dateutils_detail::DateTimeToMSecs(value, days);
    hour = int(ms / 3600000);
    minute = int(ms / 60000 % 60);
    second = int(ms / 1000 % 60);
    millisecond = int(ms % 1000);
    int64_t t = days + dateutils_detail::kDateDelta - 1;  // days since 0001-01-01
    // 3652059 is the number of days in the years 1 to 9999. Outside them the date fields stay 0,
    // while the time fields set above are kept.
    if (t < 0 || t >= 3652059) return;
    int64_t y = 1;
    // Peels off whole cycles of 400, 100, 4 and 1 years, whose lengths in days are 146097, 36524,
    // 1461 and 365.
    const int64_t n400 = t / 146097;
    t %= 146097;
    int64_t n100 = t / 36524;
    // A 400-year cycle is one day longer than four centuries, so its last day would start a fifth.
    // For 2000-12-31 the remainder is 146096, which gives 4; holding it at 3 keeps the day in year
    // 2000.
    if (n100 == 4) n100 = 3;
    t -= n100 * 36524;
    const int64_t n4 = t / 1461;
    t %= 1461;
    int64_t n1 = t / 365;
    // The same applies to 31 December of a leap year: remainder 1460 gives 4, and holding it at 3
    // leaves day index 365.
    if (n1 == 4) n1 = 3;
    t -= n1 * 365;
    y += n400 * 400 + n100 * 100 + n4 * 4 + n1;
    const int* md = dateutils_detail::kMonthDays[IsLeapYear(int(y))];
    int m = 0;
    while (t >= md[m]) t -= md[m++];
    year = int(y);
    month = m + 1;
    day = int(t) + 1;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
    int h, n, s, z;
    DecodeDateTime(value, year, month, day, h, n, s, z);
}

void DecodeTime(TDateTime value, int& hour, int& minute, int& second, int& millisecond) {
    int y, m, d;
    DecodeDateTime(value, y, m, d, hour, minute, second, millisecond);
}

// Returns 1 for Sunday to 7 for Saturday. Unlike DecodeDateTime, it throws for a value out of
// range.
int DayOfWeek(TDateTime value) {
    int64_t days;
    dateutils_detail::DateTimeToMSecs(value, days);
    // 1899-12-30 was a Saturday.
    return int(((days + 6) % 7 + 7) % 7) + 1;
}

TDateTime Now() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local;
    localtime_r(&ts.tv_sec, &local);
    // A leap second may be reported as 60, which IsValidTime refuses, so it is shown as 59. The
    // milliseconds are cut off, not rounded, and so stay below 1000.
    return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                          local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                          int(ts.tv_nsec / 1000000));
}

TDateTime Date() { return std::floor(Now()); }
TDateTime Time() { return Now() - std::floor(Now()); }

// Handles one run of equal letters at a time, ignoring case, with the run length choosing the
// form. Patterns from the settings are expanded by calling this function again, so ShortDateFormat
// must not contain "c" or "ddddd", nor the time patterns "t", or the recursion would not end.
std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& fs) {
    int year, month, day, hour, minute, second, ms;
    DecodeDateTime(value, year, month, day, hour, minute, second, ms);
    std::string out;
    const auto lower = [](char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); };
    bool twelveHour = false;
    {
        // The whole pattern is searched beforehand because the hour usually comes before the
        // "am/pm" that affects it.
        std::string f(format);
        for (auto& c : f) c = lower(c);
        twelveHour = f.find("am/pm") != std::string::npos;
    }
    size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        const char lc = lower(c);
        size_t run = 1;
        while (i + run < format.size() && lower(format[i + run]) == lc) ++run;
        if (c == '"' || c == '\'') {
            // Quoted text is copied unchanged, without its quotes; if the closing quote is absent,
            // it extends to the end of the pattern.
            const size_t end = format.find(c, i + 1);
            out += format.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1);
            i = end == std::string_view::npos ? format.size() : end + 1;
            continue;
        }
        if (lc == 'a' && format.substr(i, 5).size() == 5) {
            std::string w(format.substr(i, 5));
            for (auto& ch : w) ch = lower(ch);
            if (w == "am/pm") {
                out += hour < 12 ? fs.TimeAMString : fs.TimePMString;
                i += 5;
                continue;
            }
        }
        switch (lc) {
            case 'c':
                out += FormatDateTime(fs.ShortDateFormat, value, fs);
                // At exactly midnight only the date is written.
                if (hour || minute || second || ms) {
                    out += ' ';
                    out += FormatDateTime(fs.LongTimeFormat, value, fs);
                }
                // Advances by one letter, not by the run, so "cc" writes the value twice.
                i += 1;
                continue;
            case 'd':
                if (run == 1) out += std::to_string(day);
                else if (run == 2) dateutils_detail::AppendPadded(out, day, 2);
                else if (run == 3) out += fs.ShortDayNames[DayOfWeek(value) - 1];
                else if (run == 4) out += fs.LongDayNames[DayOfWeek(value) - 1];
                else if (run == 5) out += FormatDateTime(fs.ShortDateFormat, value, fs);
                else out += FormatDateTime(fs.LongDateFormat, value, fs);
                break;
            case 'm':
                if (run == 1) out += std::to_string(month);
                else if (run == 2) dateutils_detail::AppendPadded(out, month, 2);
                else if (month >= 1) out += run == 3 ? fs.ShortMonthNames[month - 1] : fs.LongMonthNames[month - 1];
                break;
            case 'y':
                if (run <= 2) dateutils_detail::AppendPadded(out, year % 100, 2);
                else dateutils_detail::AppendPadded(out, year, 4);
                break;
            case 'h': {
                int h = hour;
                // Hours 0 and 12 both show as 12, and 13 shows as 1.
                if (twelveHour) h = h % 12 == 0 ? 12 : h % 12;
                if (run == 1) out += std::to_string(h);
                else dateutils_detail::AppendPadded(out, h, 2);
                break;
            }
            case 'n':
                if (run == 1) out += std::to_string(minute);
                else dateutils_detail::AppendPadded(out, minute, 2);
                break;
            case 's':
                if (run == 1) out += std::to_string(second);
                else dateutils_detail::AppendPadded(out, second, 2);
                break;
            case 'z':
                // Milliseconds are a plain count unless three letters ask for padding: 7 is "7"
                // with "z" and "007" with "zzz".
                if (run < 3) out += std::to_string(ms);
                else dateutils_detail::AppendPadded(out, ms, 3);
                break;
            case 't':
                out += FormatDateTime(run == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, value, fs);
                break;
            case '/':
                out.append(run, fs.DateSeparator);
                break;
            case ':':
                out.append(run, fs.TimeSeparator);
                break;
            default:
                out.append(format.substr(i, run));
                break;
        }
        i += run;
    }
    return out;
}

std::string DateTimeToStr(TDateTime value, const TFormatSettings& settings) {
    return FormatDateTime("c", value, settings);
}

namespace {

// 10^0 .. 10^22, every one exact in a double.
constexpr double kFormatPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                     1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The digits significant digits of a positive value from 1e-5 up to 10^digits, when the scaled
// integer reads back as the value (see FormatSignificant); false leaves the work to to_chars.
bool FormatSignificantScaled(double value, int digits, char* d, int& exponent) {
    // The digit limit is tested first, as it also keeps the table index in range; digits must be
    // at least 1. Written with negations, the comparisons refuse NaN too.
    if (digits > 15 || !(value >= 1e-5) || !(value < kFormatPow10[digits])) return false;
    // The decimal exponent from the powers of ten; a guess off by one near a power of ten
    // gives an integer of the wrong length below and is refused there.
    int e = 0;
    if (value >= 1) {
        while (e < 22 && value >= kFormatPow10[e + 1]) ++e;
    } else {
        e = -1;
        while (e > -5 && value < 1 / kFormatPow10[-e]) --e;
    }
    // Shifts the value so that it has exactly digits digits before the point: 12.5 with 3 digits
    // has e = 1, so one decimal gives 125.
    const int decimals = digits - 1 - e;
    if (decimals < 0 || decimals > 22) return false;
    const double scale = kFormatPow10[decimals];
    const double scaled = std::nearbyint(value * scale);
    // Rounding can add a digit: 9.99996 with 3 digits scales to 1000, which is refused.
    if (!(scaled >= kFormatPow10[digits - 1] && scaled < kFormatPow10[digits])) return false;
    // 12.34 with 3 digits gives 123, and 12.3 is not the value, so the general path must do the
    // rounding.
    if (scaled / scale != value) return false;
    uint64_t m = uint64_t(scaled);
    for (int i = digits - 1; i >= 0; --i, m /= 10) d[i] = char('0' + m % 10);
    exponent = e;
    return true;
}

}  // namespace

// Writes the text without a terminating null and returns its length. digits is held to 1 to 17, so
// the result takes at most 24 characters.
int FormatSignificant(char* buf, int digits, char decimalChar, double value) {
    char* p = buf;
    if (digits < 1) digits = 1;
    if (digits > 17) digits = 17;
    // Zero, negative zero, infinities and NaN are all written as "0".
    if (value == 0 || !std::isfinite(value)) {
        *p = '0';
        return 1;
    }
    if (value < 0) {
        *p++ = '-';
        value = -value;
    }
    // The correctly rounded digits and the decimal exponent (to_chars rounds the exact binary
    // value, where scaling by a power of ten would round twice).
    //
    // The shortest digits that read back as the value come first, as they are several times
    // cheaper. A normal double lies within 1.2e-16 of them (relative), less than half a unit
    // of the 15th significant digit (5e-16 relative at least), so when there are no more of
    // them than asked for and at most 15 are asked for, they are the correctly rounded digits
    // too, short of trailing zeros. Subnormal numbers carry fewer bits and take the full path.
    //
    // Cheaper still, for the everyday magnitudes: the value scaled to an integer of as many
    // digits as asked for. When that integer divided back (both exact, the division correctly
    // rounded) gives the value again, it is the one decimal of that many digits that reads
    // back as the value, and so by the same argument the correctly rounded digits.
    char d[20];
    int exponent = 0;
    if (!FormatSignificantScaled(value, digits, d, exponent)) {
        char sci[40];
        // Gives for example "1.234e+01"; the loop gathers the digits without the point and leaves
        // q at the 'e', which the exponent parse below needs.
        auto r = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
        int n = 0;
        const char* q = sci;
        for (; q < r.ptr && *q != 'e'; ++q)
            if (*q != '.') d[n++] = *q;
        if (n > digits || digits > 15 || value < std::numeric_limits<double>::min()) {
            // The precision counts digits after the point, so digits - 1 yields exactly digits in
            // total. The exponent is read from this second text because rounding may raise it:
            // 9.996 to 3 digits is "1.00e+01".
            r = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific, digits - 1);
            n = 0;
            for (q = sci; q < r.ptr && *q != 'e'; ++q)
                if (*q != '.') d[n++] = *q;
        }
        for (; n < digits; ++n) d[n] = '0';
        // from_chars does not accept a leading plus, so "e+" is skipped whole, but after a plain
        // 'e' the minus is left for it to read.
        std::from_chars(q + (q[1] == '+' ? 2 : 1), r.ptr, exponent);
    }
    // The number of digits before the decimal point; zero or negative means that many zeros follow
    // it first.
    const int c = exponent + 1;
    int last = digits;  // one past the last non-zero digit
    while (last > 1 && d[last - 1] == '0') --last;
    if (c >= 1 && c <= digits) {
        // Goes to c rather than last, so 1200 keeps its trailing zeros.
        for (int i = 0; i < c; ++i) *p++ = d[i];
        if (last > c) {
            *p++ = decimalChar;
            for (int i = c; i < last; ++i) *p++ = d[i];
        }
    } else if (c >= -3 && c <= 0) {
        *p++ = '0';
        *p++ = decimalChar;
        // With c = -3, 0.00012 is written in full; one place smaller, 0.000012 becomes "1.2E-5".
        for (int i = 0; i < -c; ++i) *p++ = '0';
        for (int i = 0; i < last; ++i) *p++ = d[i];
    } else {
        *p++ = d[0];
        if (last > 1) {
            *p++ = decimalChar;
            for (int i = 1; i < last; ++i) *p++ = d[i];
        }
        *p++ = 'E';
        // A positive exponent gets no plus sign, so 1e15 at 15 digits is "1E15".
        const auto r = std::to_chars(p, p + 6, c - 1);
        p = r.ptr;
    }
    return int(p - buf);
}

std::string FloatToStr(double value, const TFormatSettings& settings) {
    char buf[32];
    // Fifteen digits hide binary noise, so 0.1 + 0.2 gives "0.3"; the text need not read back as
    // the identical double.
    return std::string(buf, size_t(FormatSignificant(buf, 15, settings.DecimalSeparator, value)));
}

bool TryStrToFloat(std::string_view text, double& value, const TFormatSettings& settings) {
    // Set before parsing, so the caller sees 0 after a failure.
    value = 0;
    size_t i = 0, n = text.size();
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    while (n > i && (text[n - 1] == ' ' || text[n - 1] == '\t')) --n;
    // Collects the number in the form from_chars expects: a point for the settings' separator and
    // no leading plus.
    std::string clean;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-') clean.push_back('-');
        ++i;
    }
    size_t mantissaDigits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') {
        clean.push_back(text[i++]);
        ++mantissaDigits;
    }
    if (i < n && text[i] == settings.DecimalSeparator) {
        clean.push_back('.');
        ++i;
        while (i < n && text[i] >= '0' && text[i] <= '9') {
            clean.push_back(text[i++]);
            ++mantissaDigits;
        }
    }
    // Digits on either side of the separator suffice, so ".5" and "5." pass with a point as
    // separator, while a lone sign or separator fails, as do "inf" and "nan".
    if (mantissaDigits == 0) return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        clean.push_back('e');
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) clean.push_back(text[i++]);
        size_t expDigits = 0;
        while (i < n && text[i] >= '0' && text[i] <= '9') {
            clean.push_back(text[i++]);
            ++expDigits;
        }
        if (expDigits == 0) return false;
    }
    // Anything left over, thousand separators included, makes the text invalid.
    if (i != n) return false;
    double v;
    const auto r = std::from_chars(clean.data(), clean.data() + clean.size(), v);
    // Well-formed text can still fail here when the number does not fit a double, as with "1e999".
    if (r.ec != std::errc() || r.ptr != clean.data() + clean.size()) return false;
    value = v;
    return true;
}

double StrToFloat(std::string_view text, const TFormatSettings& settings) {
    double v;
    if (!TryStrToFloat(text, v, settings))
        throw EConvertError(Format("'%s' is not a valid floating point value", text));
    return v;
}

double StrToFloatDef(std::string_view text, double def, const TFormatSettings& settings) {
    double v;
    // Parsing into a local keeps the 0 that a failed TryStrToFloat stores from replacing def.
    return TryStrToFloat(text, v, settings) ? v : def;
}

}  // namespace tarvik
