// Locale-free number writers, Julian dates and the ISO date texts of data.
#include "core/DataCore.h"

#include "platform/os/Clock.h"
#include "platform/rtl/DateUtils.h"

#include <cmath>

namespace tarvik {

namespace datacoretext_detail {

// Zero counts as one digit, so an unpadded 0 is written as "0" and no value fits a width of 0.
int DigitCount(uint64_t v) {
    int n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

// The last n decimal digits of v, zero-filled, written from the right.
template <typename C>
int PutDigits(C* buf, uint64_t v, int n) {
    // Filling from the right lets the remainder by 10 give the digits in order of place. When n
    // exceeds the digits of v, v is 0 by then and the rest become leading zeros: 7 with n = 3
    // gives "007".
    for (int i = n - 1; i >= 0; --i) {
        buf[i] = C('0' + v % 10);
        v /= 10;
    }
    return n;
}

// The count is known first so nothing is moved afterwards.
template <typename C>
int PutUnsigned(C* buf, uint64_t v) {
    return PutDigits(buf, v, DigitCount(v));
}

template <typename C>
int PutSigned(C* buf, int64_t v) {
    if (v < 0) {
        buf[0] = C('-');
        // The negation is done on the unsigned value because the lowest Int64 has no positive
        // counterpart. It gives 9223372036854775808, which is 19 digits, so with the sign the
        // result needs the 20 characters the callers must provide.
        return 1 + PutUnsigned(buf + 1, 0 - static_cast<uint64_t>(v));
    }
    return PutUnsigned(buf, static_cast<uint64_t>(v));
}

template <typename C>
int PutPadded(C* buf, uint64_t magnitude, int width) {
    // A negative width acts as 0. Since each value has at least one digit, both end in the
    // exception.
    if (width < 0) width = 0;
    if (DigitCount(magnitude) > width)
        throw Exception(Format("Integer %d too big for zero-padded (%d) result", magnitude, width));
    return PutDigits(buf, magnitude, width);
}

// The width counts digits only and the sign comes on top: -5 with width 4 gives "-0005", five
// characters.
template <typename C>
int PutIntPadded(C* buf, int32_t v, int width) {
    // Widened to 64 bits before the sign is turned, so the lowest Integer gives 2147483648 instead
    // of overflowing.
    const uint64_t mag = v < 0 ? uint64_t(-int64_t(v)) : uint64_t(v);
    // Checked here as well as in PutPadded so that a value that is too long raises before the
    // minus sign is put into the caller's buffer.
    if (DigitCount(mag) > (width < 0 ? 0 : width))
        throw Exception(Format("Integer %d too big for zero-padded (%d) result", mag, width));
    if (v < 0) {
        buf[0] = C('-');
        return 1 + PutPadded(buf + 1, mag, width);
    }
    return PutPadded(buf, mag, width);
}

// Day number (noon) to the civil date, integer arithmetic truncating toward zero.
void DayNumberToDate(int64_t j, int& year, int& month, int& day) {
    // The shift moves the count to a 1 March that starts a 400-year cycle. With years beginning in
    // March the leap day is the last day of its year, so month lengths need no leap test. For day
    // 2451545, a becomes 2483589, which is 16 cycles of 146097 days and 146037 days over.
    int64_t a = j + 32044;
    const int64_t b = a / 146097;
    a = a % 146097;
    // The century within the cycle, 0 to 3. The last day of the cycle divides to 4, and (4 + 1) *
    // 3 / 4 brings it back to 3, so that 29 February stays in the fourth century. In the example c
    // is 3 and 36465 days remain.
    const int64_t c = ((a / 36524) + 1) * 3 / 4;
    a = a - c * 36524;
    const int64_t d = a / 1461;
    a = a % 1461;
    // The same limit for the year within a group of four: day 1460 divides to 4 and is kept in
    // year 3. In the example d is 24, e is 3 and 306 days remain.
    const int64_t e = ((a / 365) + 1) * 3 / 4;
    a = a - e * 365;
    const int64_t y = b * 400 + c * 100 + d * 4 + e;
    // Months count from March as 0. For a = 306 this gives 1838 / 153 - 2 = 10, which is January,
    // and the day becomes 306 - 428 + 123 = 1.
    const int64_t m = (5 * a + 308) / 153 - 2;
    day = int(a - (m + 4) * 153 / 5 + 122 + 1);
    // January and February are months 10 and 11 of the March year, so they belong to the next
    // civil year. In the example 6799 - 4800 + 1 gives 2000, and the date is 2000-01-01.
    year = int(y - 4800 + (m + 2) / 12);
    month = int((m + 2) % 12 + 1);
}

// The date's day number and the milliseconds since its midnight. A time that rounds up to
// 24:00 belongs to the next day.
bool SplitJulianDate(double jd, int64_t& dayNumber, int64_t& ms) {
    // Written as a negated comparison so that NaN is refused together with zero and negative
    // dates. The outputs are then left unset, so callers must test the result first.
    if (!(jd > 0) || !std::isfinite(jd)) return false;
    // The civil day starts at .5, so adding a half before truncating gives the number of the day
    // whose noon is the whole number.
    dayNumber = static_cast<int64_t>(std::trunc(jd + 0.5));
    const double f = jd - std::trunc(jd);
    // A fraction below .5 lies after noon and gets twelve hours added; from .5 on it is the
    // morning of the next civil day. So 2451545.25 is 18:00 of day 2451545, and 2451545.75 is
    // 06:00 of day 2451546.
    ms = f < 0.5 ? std::llrint(f * 86400000.0) + 43200000 : std::llrint((f - 0.5) * 86400000.0);
    // Reached when a fraction just under .5 rounds up to a full day. Day number and time move
    // together, otherwise the hour would decode as 24.
    if (ms >= 86400000) {
        ms -= 86400000;
        ++dayNumber;
    }
    return true;
}

// Expects 0 to 999. Trailing zeros are dropped but leading ones are kept: 500 gives ".5", 50 gives
// ".05" and 120 gives ".12". Zero writes nothing, not even the full stop.
void AppendFraction(std::string& s, int millisecond) {
    if (millisecond == 0) return;
    char d[3] = {char('0' + millisecond / 100), char('0' + millisecond / 10 % 10),
                 char('0' + millisecond % 10)};
    int n = 3;
    while (n > 1 && d[n - 1] == '0') --n;
    s.push_back('.');
    s.append(d, size_t(n));
}

void Append2(std::string& s, int v) {
    char buf[16];
    // The digits are written while the length argument is evaluated, before append copies them
    // from buf. A value above 99 raises.
    s.append(buf, size_t(PutIntPadded(buf, v, 2)));
}

}  // namespace datacoretext_detail

// --- writers ------------------------------------------------------------------------------

int WriteInt(char* buf, int32_t v) { return datacoretext_detail::PutSigned(buf, v); }
int WriteCardinal(char* buf, uint32_t v) { return datacoretext_detail::PutUnsigned(buf, v); }
int WriteInt64(char* buf, int64_t v) { return datacoretext_detail::PutSigned(buf, v); }
int WriteIntPadded(char* buf, int32_t v, int width) { return datacoretext_detail::PutIntPadded(buf, v, width); }
int WriteCardinalPadded(char* buf, uint32_t v, int width) { return datacoretext_detail::PutPadded(buf, v, width); }
int FloatToChars(char* buf, int digits, char decimalChar, double v) {
    return FormatSignificant(buf, digits, decimalChar, v);
}
int WriteInt(char16_t* buf, int32_t v) { return datacoretext_detail::PutSigned(buf, v); }
int WriteCardinal(char16_t* buf, uint32_t v) { return datacoretext_detail::PutUnsigned(buf, v); }
int WriteInt64(char16_t* buf, int64_t v) { return datacoretext_detail::PutSigned(buf, v); }
int WriteIntPadded(char16_t* buf, int32_t v, int width) { return datacoretext_detail::PutIntPadded(buf, v, width); }
int WriteCardinalPadded(char16_t* buf, uint32_t v, int width) { return datacoretext_detail::PutPadded(buf, v, width); }

int FloatToChars(char16_t* buf, int digits, char16_t decimalChar, double v) {
    char tmp[32];
    // Formatted with a full stop first, so the loop can find the one character to replace while
    // widening the rest. With room for digits + 8 characters, tmp serves up to 24 digits.
    const int n = FormatSignificant(tmp, digits, '.', v);
    for (int i = 0; i < n; ++i) buf[i] = tmp[i] == '.' ? decimalChar : char16_t(tmp[i]);
    return n;
}

std::string IntToUTF8(int32_t v) {
    // Exactly the length of "-2147483648"; no terminator is written, so the string takes the
    // returned count.
    char buf[11];
    return std::string(buf, size_t(WriteInt(buf, v)));
}

std::string Int64ToUTF8(int64_t v) {
    char buf[20];
    return std::string(buf, size_t(WriteInt64(buf, v)));
}

std::string FloatToUTF8(int digits, char decimalChar, double v) {
    char buf[32];
    return std::string(buf, size_t(FloatToChars(buf, digits, decimalChar, v)));
}

// --- Julian dates -------------------------------------------------------------------------

int32_t EncodeJulianDay(int year, int month, int day) {
    // January and February are counted as months 13 and 14 of the year before, which again puts
    // the leap day at the end of the counted year.
    int64_t y = year, m = month;
    if (m < 3) {
        y -= 1;
        m += 12;
    }
    const int64_t a = y / 100;
    // The sum 2 - a + a / 4 is the Gregorian century correction, applied to dates of any age. For
    // 2000-01-01, y is 1999, m is 13 and a is 19: 2452653 + 428 + 1 + 2 - 19 + 4 - 1524 = 2451545.
    // The parts are not checked: a day past the month's end counts on into the next month.
    return static_cast<int32_t>((y + 4716) * 36525 / 100 + (m + 1) * 306001 / 10000 + day + 2 - a +
                                a / 4 - 1524);
}

double EncodeJulianDate(int year, int month, int day, int millisecond, int second, int minute,
                        int hour) {
    // The day number stands for noon, so hours count from 12: midnight subtracts .5 and 18:00 adds
    // .25.
    return EncodeJulianDay(year, month, day) + (hour - 12) / 24.0 + minute / 1440.0 +
           second / 86400.0 + millisecond / 86400000.0;
}

void DecodeJulianDay(double jd, int& year, int& month, int& day) {
    // Cleared first, so a date that can't be decoded reads as year, month and day 0, and the text
    // functions write "0000-00-00" for it.
    year = month = day = 0;
    if (!(jd > 0) || !std::isfinite(jd)) return;
    // The day is taken without rounding to milliseconds, so an instant a fraction of a millisecond
    // before midnight keeps its day here, while DecodeJulianDate moves it to the next.
    datacoretext_detail::DayNumberToDate(static_cast<int64_t>(std::trunc(jd + 0.5)), year, month, day);
}

void DecodeJulianDate(double jd, int& year, int& month, int& day, int& hour, int& minute,
                      int& second, int& millisecond) {
    year = month = day = hour = minute = second = millisecond = 0;
    int64_t dayNumber, t;
    if (!datacoretext_detail::SplitJulianDate(jd, dayNumber, t)) return;
    datacoretext_detail::DayNumberToDate(dayNumber, year, month, day);
    hour = int(t / 3600000);
    minute = int(t % 3600000 / 60000);
    second = int(t % 60000 / 1000);
    millisecond = int(t % 1000);
}

double DateTimeToJulianDate(TDateTime dt) {
    int y, m, d, h, n, s, z;
    DecodeDateTime(dt, y, m, d, h, n, s, z);
    // EncodeJulianDate takes the time from millisecond up to hour, the reverse of the order in
    // which DecodeDateTime returns it.
    return EncodeJulianDate(y, m, d, z, s, n, h);
}

TDateTime JulianDateToDateTime(double jd) {
    // A Julian date of practically 0 stands for no date, as ISOTextToJulianDate returns it, and
    // becomes the zero TDateTime.
    if (std::fabs(jd) <= 1e-5) return 0;
    int y, m, d, h, n, s, z;
    DecodeJulianDate(jd, y, m, d, h, n, s, z);
    TDateTime date = 0;
    // A date that TryEncodeDate refuses is dropped and only the time of day is kept.
    if (!TryEncodeDate(y, m, d, date)) date = 0;
    // Before 1899-12-30 the time of day is the fraction's magnitude.
    const TDateTime time = EncodeTime(h, n, s, z);
    // The time moves away from zero on both sides: 18:00 on 1899-12-29 is -1 - 0.75 = -1.75, not
    // -0.25.
    return date >= 0 ? date + time : date - time;
}

double NowJulianDate(bool exact) {
    int y, m, d, h, n, s, z;
    DecodeDateTime(Clock().Now(), y, m, d, h, n, s, z);
    if (!exact) {
        if (z >= 500) {
            // Rounding up never moves into the next day: 23:59:59.5 stays 23:59:59.
            if (!(h == 23 && n == 59 && s == 59)) {
                // The carry runs from seconds to minutes to hours, so 10:59:59.700 becomes
                // 11:00:00. The hour can't reach 24, because the last second of the day is
                // excluded above.
                if (++s == 60) {
                    s = 0;
                    if (++n == 60) {
                        n = 0;
                        ++h;
                    }
                }
            }
        }
        // Cleared whether or not the second was rounded up, so below 500 ms the time is rounded
        // down.
        z = 0;
    }
    return EncodeJulianDate(y, m, d, z, s, n, h);
}

// --- date texts ---------------------------------------------------------------------------

std::string FormatISODate(int year, int month, int day) {
    // Zero-padded to a width, longer numbers in full.
    const auto put = [](std::string& out, int64_t v, int width) {
        char buf[24];
        if (v < 0) {
            out.push_back('-');
            v = -v;
        }
        const int digits = datacoretext_detail::DigitCount(uint64_t(v));
        // The width grows to the number of digits, so PutPadded does not raise here: year 5 gives
        // "0005" and year 12345 is written in full.
        out.append(buf, size_t(datacoretext_detail::PutPadded(buf, uint64_t(v), digits > width ? digits : width)));
    };
    std::string s;
    put(s, year, 4);
    s.push_back('-');
    put(s, month, 2);
    s.push_back('-');
    put(s, day, 2);
    return s;
}

std::string FormatISODateTime(int year, int month, int day, int millisecond, int second,
                              int minute, int hour) {
    std::string s = FormatISODate(year, month, day);
    // Exact midnight is written as the date alone, so a reader can't tell it from a date without a
    // time. JulianDateToUTF8DateTime is the form that keeps "00:00:00".
    if (hour == 0 && minute == 0 && second == 0 && millisecond == 0) return s;
    s.push_back(' ');
    datacoretext_detail::Append2(s, hour);
    s.push_back(':');
    datacoretext_detail::Append2(s, minute);
    s.push_back(':');
    datacoretext_detail::Append2(s, second);
    datacoretext_detail::AppendFraction(s, millisecond);
    return s;
}

std::string JulianDateToISODate(double jd) {
    int y, m, d;
    DecodeJulianDay(jd, y, m, d);
    return FormatISODate(y, m, d);
}

std::string JulianDateToISOText(double jd) {
    int y, m, d, h, n, s, z;
    DecodeJulianDate(jd, y, m, d, h, n, s, z);
    return FormatISODateTime(y, m, d, z, s, n, h);
}

std::string DateToISOText(TDateTime dt) {
    int y, m, d;
    DecodeDate(dt, y, m, d);
    return FormatISODate(y, m, d);
}

namespace datacoretext_detail {

std::string UTF8Date(int y, int m, int d) {
    char buf[32];
    // Unlike FormatISODate this keeps to four digits, so a year beyond 9999 raises. A negative
    // year has its sign before the four digits.
    int p = WriteIntPadded(buf, y, 4);
    buf[p++] = '-';
    p += WriteCardinalPadded(buf + p, uint32_t(m), 2);
    buf[p++] = '-';
    p += WriteCardinalPadded(buf + p, uint32_t(d), 2);
    return std::string(buf, size_t(p));
}

}  // namespace datacoretext_detail

std::string JulianDateToUTF8Date(double jd) {
    int y, m, d;
    DecodeJulianDay(jd, y, m, d);
    return datacoretext_detail::UTF8Date(y, m, d);
}

// The fraction of the second is written as the date text writes it (".05" for 50 ms), so the
// parser reads back the same milliseconds.
std::string JulianDateToUTF8DateTime(double jd) {
    int y, m, d, h, n, s, z;
    DecodeJulianDate(jd, y, m, d, h, n, s, z);
    if (z < 0 || z > 999) throw Exception(Format("Invalid milliseconds (%d)", z));
    std::string out = datacoretext_detail::UTF8Date(y, m, d);
    char buf[8];
    out.push_back(' ');
    out.append(buf, size_t(WriteCardinalPadded(buf, uint32_t(h), 2)));
    out.push_back(':');
    out.append(buf, size_t(WriteCardinalPadded(buf, uint32_t(n), 2)));
    out.push_back(':');
    out.append(buf, size_t(WriteCardinalPadded(buf, uint32_t(s), 2)));
    datacoretext_detail::AppendFraction(out, z);
    return out;
}

namespace datacoretext_detail {

// Reads the next number: characters that are neither digits nor a leading minus are skipped,
// at most 29 characters are collected, and the character after the number is skipped.
struct TNumberReader {
    std::string_view S;
    size_t I = 0;
    char After = 0;  // the character skipped after the last number (0 at the end)

    // Returns false when the text holds no further number, or when a minus has no digit right
    // after it.
    bool Next(int64_t& value) {
        value = 0;
        while (I < S.size() && !(S[I] >= '0' && S[I] <= '9') && S[I] != '-') ++I;
        if (I >= S.size()) return false;
        bool negative = false;
        if (S[I] == '-') {
            negative = true;
            ++I;
        }
        size_t count = negative ? 1 : 0;
        bool any = false;
        while (I < S.size() && S[I] >= '0' && S[I] <= '9' && count < 29) {
            // Further digits are consumed but no longer added once the value reaches 100000000000.
            // It stays below 10^12, so it can't overflow, and is still far outside the ranges the
            // parser accepts.
            if (value < 100000000000LL) value = value * 10 + (S[I] - '0');
            ++I;
            ++count;
            any = true;
        }
        if (!any) return false;
        if (negative) value = -value;
        // Kept because the fraction test in ParseISODateTime needs to know what separated the
        // seconds from the digits after them.
        After = I < S.size() ? S[I] : 0;
        // Skipping the separator is what keeps a date's hyphens from being read as signs: in
        // "2024-05-17" the month would otherwise come out as -5.
        if (I < S.size()) ++I;
        return true;
    }
};

}  // namespace datacoretext_detail

bool ParseISODateTime(std::string_view s, int& year, int& month, int& day, int& hour,
                      int& minute, int& second, int& millisecond) {
    // All parts start at 0, so those the text doesn't give read as 0. When the result is false,
    // parts read before the failure keep their values.
    year = month = day = hour = minute = second = millisecond = 0;
    datacoretext_detail::TNumberReader r{s};
    int64_t v;
    if (!r.Next(v) || v > 9999 || v < -9999) return false;
    year = int(v);
    if (!r.Next(v) || v < 1 || v > 12) return false;
    month = int(v);
    if (!r.Next(v) || v < 1 || v > 31) return false;
    day = int(v);
    // An hour outside 0 to 23 ends the reading just as a missing one does and the date stands,
    // whereas a minute or second out of range fails the whole text.
    if (!r.Next(v) || v < 0 || v > 23) return true;  // a date without a time
    hour = int(v);
    // A time given as hours only, or hours and minutes, keeps its date.
    if (!r.Next(v)) return true;
    if (v < 0 || v > 59) return false;
    minute = int(v);
    if (!r.Next(v)) return true;
    // A second of 60 is accepted; EncodeJulianDate adds it as one full minute.
    if (v < 0 || v > 60) return false;
    second = int(v);
    // A fraction of a second follows the seconds' separator directly: ".5" is 500 ms.
    if ((r.After == '.' || r.After == ',') && r.I < s.size() && s[r.I] >= '0' && s[r.I] <= '9') {
        int ms = 0, digits = 0;
        // Digits after the third are passed over without rounding, so ".0567" gives 56 ms.
        for (size_t i = r.I; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
            if (digits < 3) {
                ms = ms * 10 + (s[i] - '0');
                ++digits;
            }
        // Short fractions are filled up to three places: ".5" goes from 5 to 50 to 500.
        while (digits < 3) {
            ms *= 10;
            ++digits;
        }
        millisecond = ms;
    }
    return true;
}

double ISOTextToJulianDate(std::string_view s) {
    int y, m, d, h, n, sec, ms;
    if (!ParseISODateTime(s, y, m, d, h, n, sec, ms)) return 0;
    // The parser accepts days up to 31 in each month, so 30 February is caught here;
    // EncodeJulianDay would turn it into a day in March.
    if (d > DaysInAMonth(y, m)) return 0;
    return EncodeJulianDate(y, m, d, ms, sec, n, h);
}

TDateTime ISOTextToDateTime(std::string_view s) {
    int y, m, d, h, n, sec, ms;
    if (!ParseISODateTime(s, y, m, d, h, n, sec, ms)) return 0;
    return EncodeDateTime(y, m, d, h, n, sec, ms);
}

bool TryISOTextToDateTime(std::string_view s, TDateTime& dt) {
    dt = 0;
    // Empty text counts as a valid value without a date, with dt at 0. Text that can't be read
    // also leaves dt at 0, so only the result tells the two apart.
    if (s.empty()) return true;
    int y, m, d, h, n, sec, ms;
    if (!ParseISODateTime(s, y, m, d, h, n, sec, ms)) return false;
    TDateTime date, time;
    if (!TryEncodeDate(y, m, d, date) || !TryEncodeTime(h, n, sec, ms, time)) return false;
    // Same sign rule as in JulianDateToDateTime: "1899-12-29 06:00" gives -1.25.
    dt = date >= 0 ? date + time : date - time;
    return true;
}

std::string DateTimeToDisplayText(TDateTime dt) {
    if (dt == 0) return std::string();
    // A value with no whole days, such as 0.75, is shown as a time alone; others use the general
    // date and time format.
    return FormatDateTime(std::trunc(dt) != 0 ? "c" : "t", dt, FormatSettings());
}

}  // namespace tarvik
