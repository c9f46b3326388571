/*
 * Converts decimal degrees to angle texts and reads such texts back. On the way out the Lat and
 * Lon functions strip the sign, let FormatDecimals, FormatDM or FormatDMS lay out the magnitude,
 * and have WithHemisphere turn the original sign into a letter. On the way in StrToDegrees judges
 * the text by its separators and hands it to StrToDM or StrToDMS, which move one position forward
 * through it, a run of digits at a time. ReadDMSText checks the whole text first and leaves the
 * arithmetic to StrToDMS. No state is kept between calls.
 */
#include "crs/DMS.h"

#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <vector>

namespace tarvik {

namespace crs_dms {

constexpr std::string_view Degree = "\xC2\xB0";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Number texts follow the user's number format; "." is always accepted as well.
char DecimalSeparator() { return '.'; }

// strtod stops at the first character it cannot use, so a run counts as a number only when the end
// pointer reaches the end of the string: "1.2.3" stops after "1.2" and raises EConvertError. An
// empty run raises too, and so does a comma, even under a C locale in which strtod takes it as the
// decimal point.
double ParseNumber(std::string_view run) {
    std::string s(run);
    const char sep = DecimalSeparator();
    if (sep != '.')
        for (char& c : s)
            if (c == sep) c = '.';
    char* end = nullptr;
    const double v = s.empty() ? 0 : std::strtod(s.c_str(), &end);
    if (s.empty() || end != s.c_str() + s.size() || s.find(',') != std::string::npos)
        throw EConvertError(Format("'%s' is not a valid floating point value", s));
    return v;
}

// A maximal run of characters from the set, starting at pos.
std::string_view Run(std::string_view text, size_t& pos, std::string_view set) {
    // When the character at pos is not in the set, the view is empty and pos stays put; the
    // parsers take that as a missing number.
    const size_t start = pos;
    while (pos < text.size() && (IsDigit(text[pos]) || set.find(text[pos]) != std::string_view::npos))
        ++pos;
    return text.substr(start, pos - start);
}

// The degrees: the first number of the text, a minus sign included; pos is left after it.
std::string_view DegreeRun(std::string_view text, size_t& pos) {
    pos = 0;
    while (pos < text.size() && text[pos] != '-' && !IsDigit(text[pos])) ++pos;
    // The minus is accepted anywhere in this run, so "10-30" is one run, which ParseNumber then
    // rejects.
    return Run(text, pos, "-,.");
}

// Steps over a minus sign as well, so StrToDMS and StrToDM read minutes without a sign: "10 -30"
// has 30 minutes.
void SkipNonDigits(std::string_view text, size_t& pos) {
    while (pos < text.size() && !IsDigit(text[pos])) ++pos;
}

bool IsSouthWest(char c) { return c == 'S' || c == 'W' || c == 's' || c == 'w'; }

// A hemisphere letter written before the numbers ("S 33 30 0"): the first non-blank character
// is N, S, E or W standing alone. Only such a letter counts, so words like "East" are not read
// as a southern or western sign.
bool LeadingSouthWest(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= text.size()) return false;
    const char c = text[i];
    const bool letter = c == 'N' || c == 'n' || c == 'E' || c == 'e' || IsSouthWest(c);
    if (!letter) return false;
    if (i + 1 < text.size() && std::isalpha(static_cast<unsigned char>(text[i + 1]))) return false;
    return IsSouthWest(c);
}

// Rounds like the display does, so that a carry into the next unit can be detected.
double RoundTo(double v, int decimals) {
    // Ties go to the even neighbour in the default rounding mode: 58.5 gives 58, 59.5 gives 60.
    if (decimals <= 0) return std::nearbyint(v);
    char buf[64];
    // Printing and reading back applies the same rounding FormatDecimals will show: 59.996 with
    // two decimals becomes 60.
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return std::strtod(buf, nullptr);
}

std::string WithHemisphere(std::string text, double value, const char* neg, const char* pos) {
    if (value < 0) return text + neg;
    if (value > 0) return text + pos;
    return text;
}

// The marks a degrees-minutes-seconds text may separate its numbers with besides blanks and ':':
// the degree sign, and the prime and double prime that typesetting puts for ' and ".
constexpr std::string_view Marks[] = {Degree, "\xE2\x80\xB2", "\xE2\x80\xB3"};

// The character at pos as the user sees it: one UTF-8 sequence.
std::string_view CharAt(std::string_view text, size_t pos) {
    // Bytes of the form 10xxxxxx continue a UTF-8 sequence, so the end moves past them; a prime
    // (E2 80 B2) gives a view of three bytes.
    size_t end = pos + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    return text.substr(pos, end - pos);
}

[[noreturn]] void NotDMS(const std::string& What) { throw EConvertError(What); }

}  // namespace crs_dms

std::string FormatDecimals(int Decimals, double Value) {
    if (Decimals < 0) Decimals = 0;
    if (!std::isfinite(Value)) return Value != Value ? "NAN" : (Value < 0 ? "-INF" : "INF");
    // The largest double has 309 integer digits, so even that leaves room for 88 decimals beside
    // the sign, the point and the terminator.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", Decimals, Value);
    std::string s(buf);
    // Zeros are dropped only behind a decimal point: 12.500 becomes 12.5 and 12.000 becomes 12,
    // while 100 printed without decimals keeps its zeros.
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    // A value that rounds to zero shows no sign.
    if (s == "-0") s = "0";
    const char sep = crs_dms::DecimalSeparator();
    if (sep != '.')
        for (char& c : s)
            if (c == '.') c = sep;
    return s;
}

std::string FormatDMS(int Decimals, double Value) {
    // This offset and the one on the minutes lift values that binary rounding left just below a
    // whole unit. For 33.5, f * 60 comes out just above 30, so m is 30 and s is about 4e-9, which
    // prints as 0 with up to six decimals.
    const double v = Value + 1e-12;
    long long d = static_cast<long long>(std::trunc(v));
    const double f = v - std::trunc(v);
    long long m = static_cast<long long>(std::fabs(std::trunc(f * 60 + 1e-8)));
    double s = (std::fabs(f) - m / 60.0) * 3600;
    // The offset can lift m to the next minute while f is still a hair below it, which leaves a
    // tiny negative rest.
    if (s < 0) s = 0;
    // Seconds that round up to 60 are carried, so the text never shows 59'60".
    if (crs_dms::RoundTo(s, Decimals) >= 60) {
        // With Decimals 0, 10.99999 has m = 59 and s = 59.964, which rounds to 60: the seconds
        // become 0, the minutes reach 60 and turn to 0, and the degrees become 11.
        s = 0;
        if (++m == 60) {
            m = 0;
            d += v < 0 ? -1 : 1;
        }
    }
    return IntToStr(d) + std::string(crs_dms::Degree) + IntToStr(m) + "'" +
           FormatDecimals(Decimals, s) + "\"";
}

std::string FormatDM(int Decimals, double Value) {
    long long d = static_cast<long long>(std::trunc(Value));
    double m = std::fabs((Value - std::trunc(Value)) * 60 + 1e-8);
    // Whether to carry depends on Decimals: 10.99999 has 59.9994 minutes, shown as 59.999 with
    // three decimals but carried to 11 degrees 0 minutes with two.
    if (crs_dms::RoundTo(m, Decimals) >= 60) {
        m = 0;
        d += Value < 0 ? -1 : 1;
    }
    return IntToStr(d) + std::string(crs_dms::Degree) + FormatDecimals(Decimals, m) + "'";
}

// The signed value is passed on only to choose the letter: -33.51 becomes 33 degrees, 30 minutes,
// 36 seconds and S.
std::string LatToDMSStr(int Decimals, double Value) {
    return crs_dms::WithHemisphere(FormatDMS(Decimals, std::fabs(Value)), Value, "S", "N");
}
std::string LonToDMSStr(int Decimals, double Value) {
    return crs_dms::WithHemisphere(FormatDMS(Decimals, std::fabs(Value)), Value, "W", "E");
}
std::string LatToDMStr(int Decimals, double Value) {
    return crs_dms::WithHemisphere(FormatDM(Decimals, std::fabs(Value)), Value, "S", "N");
}
std::string LonToDMStr(int Decimals, double Value) {
    return crs_dms::WithHemisphere(FormatDM(Decimals, std::fabs(Value)), Value, "W", "E");
}
// The degree sign belongs to the suffix here, so exactly 0 comes out as a bare "0", with neither
// sign nor letter.
std::string LatToDegStr(int Decimals, double Value) {
    return crs_dms::WithHemisphere(FormatDecimals(Decimals, std::fabs(Value)), Value,
                                   "\xC2\xB0S", "\xC2\xB0N");
}
std::string LonToDegStr(int Decimals, double Value) {
    // The second literal is split because a hex escape swallows every hex digit after it, and E is
    // one.
    return crs_dms::WithHemisphere(FormatDecimals(Decimals, std::fabs(Value)), Value,
                                   "\xC2\xB0" "W", "\xC2\xB0" "E");
}

// Minutes and seconds that are absent count as 0, and values of 60 or more are added as they
// stand: "10 75" gives 11.25. For "33 30 36 S" the sum is 33 + 0.5 + 0.01, and the S makes it
// -33.51.
double StrToDMS(std::string_view Text) {
    using namespace crs_dms;
    size_t pos;
    const std::string_view degRun = DegreeRun(Text, pos);
    if (degRun.empty()) return 0;
    const double deg = ParseNumber(degRun);
    double min = 0, sec = 0;
    SkipNonDigits(Text, pos);
    const std::string_view minRun = Run(Text, pos, ",.");
    if (!minRun.empty()) {
        min = ParseNumber(minRun);
        SkipNonDigits(Text, pos);
        const std::string_view secRun = Run(Text, pos, ",.");
        if (!secRun.empty()) sec = ParseNumber(secRun);
    }
    // The parts are added as magnitudes and the sign is applied to the sum; adding 30 minutes to a
    // signed -33 would give -32.5 instead of -33.5.
    double value = std::fabs(deg) + std::fabs(min) / 60 + std::fabs(sec) / 3600;
    bool south = false;
    for (size_t i = pos; i < Text.size() && !south; ++i) south = IsSouthWest(Text[i]);
    // Both places set the same flag, so a letter before and another after the numbers negate the
    // value once.
    if (!south) south = LeadingSouthWest(Text);
    if (south) value = -value;
    // "-0 07 39" is west of Greenwich: the sign of a zero counts.
    if (std::signbit(deg)) value = -value;
    return value;
}

double StrToDM(std::string_view Text) {
    using namespace crs_dms;
    size_t pos;
    const std::string_view degRun = DegreeRun(Text, pos);
    if (degRun.empty()) return 0;
    double deg = ParseNumber(degRun);
    // Negating the magnitude keeps "-33 W" negative. It also turns 0 into -0, which signbit
    // detects below: "0 30 W" gives -0.5.
    if ((!Text.empty() && IsSouthWest(Text.back())) || LeadingSouthWest(Text))
        deg = -std::fabs(deg);
    SkipNonDigits(Text, pos);
    const std::string_view minRun = Run(Text, pos, ",.");
    if (!minRun.empty()) {
        const double min = std::fabs(ParseNumber(minRun)) / 60;
        // The minutes move the value away from zero on either side: -33 with 30.6 minutes gives
        // -33.51.
        deg = std::signbit(deg) ? deg - min : deg + min;
    }
    return deg;
}

std::string MinutesFault(double Value) {
    // Zero passes and 60 does not, so 59.999 is still accepted.
    if (Value < 0) return "are negative";
    if (Value >= 60) return "are 60 or more";
    return {};
}

// One pass sorts what stands at i into number, sign, mark or letter and raises at the first thing
// out of place; each accepting branch moves i past what it took. The numbers and the letter are
// views into Text, so messages quote the file's own spelling.
double ReadDMSText(std::string_view Text, char DecimalChar) {
    using namespace crs_dms;
    static const char* const Names[] = {"degrees", "minutes", "seconds"};
    const auto startsNumber = [&](size_t i) {
        // A decimal character opens a number only when a digit follows it.
        return i < Text.size() && (IsDigit(Text[i]) || (Text[i] == DecimalChar && i + 1 < Text.size() && IsDigit(Text[i + 1])));
    };
    const auto numberAt = [&](size_t i) {
        size_t end = i;
        while (end < Text.size() && (IsDigit(Text[end]) || Text[end] == DecimalChar)) ++end;
        return Text.substr(i, end - i);
    };
    std::vector<std::string_view> numbers;
    bool signSeen = false;
    // The hemisphere letter and how many numbers stood before it.
    std::string_view letter;
    size_t numbersBeforeLetter = 0;
    for (size_t i = 0; i < Text.size();) {
        const char c = Text[i];
        if (startsNumber(i)) {
            const std::string_view number = numberAt(i);
            if (std::count(number.begin(), number.end(), DecimalChar) > 1)
                NotDMS(Format("the number %s has more than one decimal separator", number));
            if (numbers.size() == 3) NotDMS("it has more than three numbers");
            // In "S 33 30" no number stood before the letter, so both are accepted; in "33 S 30"
            // one did, and the 30 is refused.
            if (!letter.empty() && numbersBeforeLetter > 0)
                NotDMS(Format("the hemisphere letter %s stands between the numbers", letter));
            numbers.push_back(number);
            i += number.size();
        } else if (c == '-' || c == '+') {
            // The count of numbers read is also the index of the next one's name: after "33" it is
            // 1, so "-30" is reported as minutes.
            if (numbers.size() == 1 || numbers.size() == 2) {
                if (c == '-' && startsNumber(i + 1))
                    NotDMS(Format("the %s -%s are negative", Names[numbers.size()], numberAt(i + 1)));
                NotDMS(Format("the sign %s stands after the degrees", std::string(1, c)));
            }
            if (numbers.size() == 3) NotDMS(Format("the sign %s stands after the seconds", std::string(1, c)));
            // The number must follow at once because DegreeRun starts at the minus: "- 33" would
            // give it a run of "-" alone.
            if (signSeen || !startsNumber(i + 1))
                NotDMS(Format("the sign %s does not stand right before the degrees", std::string(1, c)));
            signSeen = true;
            ++i;
        } else if (c == ' ' || c == '\t' || c == '\'' || c == '"' || c == ':') {
            ++i;
        } else if (const auto mark = std::find_if(std::begin(Marks), std::end(Marks),
                                                  [&](std::string_view m) { return Text.substr(i, m.size()) == m; });
                   mark != std::end(Marks)) {
            // i must pass all bytes of the mark, or the next one would be reported as a foreign
            // character.
            i += mark->size();
        } else if (IsSouthWest(c) || c == 'N' || c == 'n' || c == 'E' || c == 'e') {
            if (!letter.empty()) NotDMS(Format("it has two hemisphere letters, %s and %s", letter, Text.substr(i, 1)));
            letter = Text.substr(i, 1);
            numbersBeforeLetter = numbers.size();
            ++i;
        } else {
            const std::string_view shown = CharAt(Text, i);
            if (std::isalpha(static_cast<unsigned char>(c)))
                NotDMS(Format("the letter %s is no hemisphere letter (N, S, E or W)", shown));
            NotDMS(Format("the character %s is no part of degrees, minutes and seconds", shown));
        }
    }
    // StrToDMS would return 0 for such a text, so the error has to be raised here.
    if (numbers.empty()) NotDMS("it has no degrees");
    // ParseNumber refuses commas, so decimal commas become points before any number is converted.
    std::string normal(Text);
    if (DecimalChar != '.') std::replace(normal.begin(), normal.end(), DecimalChar, '.');
    // Starts at 1: the degrees get no range check here.
    for (size_t n = 1; n < numbers.size(); ++n) {
        std::string number(numbers[n]);
        if (DecimalChar != '.') std::replace(number.begin(), number.end(), DecimalChar, '.');
        const std::string fault = MinutesFault(ParseNumber(number));
        if (!fault.empty()) NotDMS(Format("the %s %s %s", Names[n], numbers[n], fault));
    }
    return StrToDMS(normal);
}

double StrToDegrees(std::string_view Text) {
    using crs_dms::Degree;
    size_t p = Text.find(':');
    const size_t deg = Text.find(Degree);
    // A degree sign counts as a separator only when text follows it, and the earlier of it and the
    // colon wins.
    if (deg != std::string_view::npos && deg + Degree.size() < Text.size() &&
        (p == std::string_view::npos || deg < p))
        p = deg;
    // StrToDM also serves plain decimal degrees, since it can do without minutes.
    if (p == std::string_view::npos) return StrToDM(Text);
    if (Text.substr(p, 101).find('"') != std::string_view::npos) return StrToDMS(Text);
    // Without a double quote, a second colon marks seconds: "33:30:36" goes to StrToDMS and
    // "33:30.6" to StrToDM, and both give 33.51.
    const std::string_view head = Text.substr(0, 100);
    const size_t c1 = head.find(':');
    if (c1 != std::string_view::npos && Text.find(':', c1 + 1) != std::string_view::npos)
        return StrToDMS(Text);
    return StrToDM(Text);
}

}  // namespace tarvik
