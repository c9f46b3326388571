/*
 * Turns number texts from import files into doubles and words the refusals for texts or points
 * that cannot be used. CoordinateNumber does the parsing and reports a bad text as an empty
 * result; FileNumber builds on it and raises with file and line instead. Infinite values pass
 * both, so a reader that needs a finite coordinate sends the result through FiniteCoordinate.
 * ClassHolds and PointOutsideIndex serve the later check against the layer's index range, one
 * testing and one wording.
 */
#include "formats/CoordinateText.h"

#include "features/GeoFeature.h"
#include "platform/rtl/SysUtils.h"
#include "projectdb/Layer.h"
#include "projectdb/TarvikClasses.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace tarvik {

namespace {

// Whether a number out of a double's range is too large rather than too small: the place of
// its first digit that is not zero, moved by its exponent, lies before the decimal point.
bool BeyondLargest(std::string_view Number) {
    // Only the decimal magnitude counts, so the sign is skipped. "12e400" gives whole 2 plus
    // exponent 400, above 0 and so too large; "0.001e-400" gives -2 - 400, so too small.
    size_t i = !Number.empty() && Number.front() == '-' ? 1 : 0;
    int64_t whole = 0, zeros = 0;
    bool point = false, digit = false;
    for (; i < Number.size() && Number[i] != 'e' && Number[i] != 'E'; ++i) {
        if (Number[i] == '.') {
            point = true;
        } else if (digit || Number[i] != '0') {
            digit = true;
            if (!point) ++whole;
        } else if (point) {
            ++zeros;
        }
    }
    int64_t exponent = 0;
    bool negative = false;
    if (i < Number.size()) {
        ++i;
        if (i < Number.size() && (Number[i] == '-' || Number[i] == '+')) negative = Number[i++] == '-';
        // The cap at 2^40 keeps a very long exponent from overflowing int64_t and still decides
        // the comparison.
        for (; i < Number.size(); ++i) exponent = std::min<int64_t>(exponent * 10 + (Number[i] - '0'), int64_t(1) << 40);
    }
    return (whole > 0 ? whole : -zeros) + (negative ? -exponent : exponent) > 0;
}

}  // namespace

std::optional<double> CoordinateNumber(std::string_view Text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!Text.empty() && blank(Text.front())) Text.remove_prefix(1);
    while (!Text.empty() && blank(Text.back())) Text.remove_suffix(1);
    // std::from_chars takes a leading minus but no plus.
    if (!Text.empty() && Text.front() == '+') Text.remove_prefix(1);
    if (Text.empty()) return std::nullopt;
    double v = 0;
    const auto [end, ec] = std::from_chars(Text.data(), Text.data() + Text.size(), v);
    // This test comes before the range test, so "1e999x" is refused as text and not read as
    // infinite.
    if (end != Text.data() + Text.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves v untouched when out of range, so sign and size are taken from the
        // text.
        const double sign = Text.front() == '-' ? -1.0 : 1.0;
        return sign * (BeyondLargest(Text) ? std::numeric_limits<double>::infinity() : 0.0);
    }
    if (ec != std::errc()) return std::nullopt;
    return v;
}

double FileNumber(std::string_view Text, const std::string& FileName, int64_t Line, std::string_view What) {
    if (const std::optional<double> v = CoordinateNumber(Text)) return *v;
    throw Exception(Format("Cannot import %s: line %d: %s", FileName, Line, NoNumber(Text, What)));
}

std::string NoNumber(std::string_view Text, std::string_view What) {
    return QuotedValue(Text) + " is not a valid floating point value (" + std::string(What) + ")";
}

std::string QuotedValue(std::string_view Text) {
    size_t longest = 60;
    // The limit is in bytes. A longer text is cut at 60 or up to three bytes earlier in valid
    // UTF-8, and gets dots before the closing quote.
    if (Text.size() <= longest) return "'" + std::string(Text) + "'";
    // (cut before a character, not inside one of UTF-8)
    while (longest > 0 && (static_cast<unsigned char>(Text[longest]) & 0xC0) == 0x80) --longest;
    return "'" + std::string(Text.substr(0, longest)) + "...'";
}

double FiniteCoordinate(double Value, const std::string& FileName, int64_t Line) {
    if (!std::isfinite(Value))
        throw Exception(Format("Cannot import %s: the coordinate at line %d is not a finite number", FileName, Line));
    return Value;
}

bool ClassHolds(TGeoFeature& Class, double X, double Y) {
    TFeatureClass* stored = Class.TarvikClass();
    return !stored || stored->Layer().Holds(X, Y);
}

std::string PointOutsideIndex(double X, double Y) {
    return Format("the point (%g, %g) is outside the range of the spatial index", X, Y);
}

}  // namespace tarvik
