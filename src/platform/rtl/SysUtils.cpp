/*
 * Turns values into text and back, compares and edits byte strings, and reports operating-system
 * errors. FormatV walks a format string once, takes arguments by a running index and sends floats
 * through FixedHalfAway, GroupThousands or ShapeExponent before padding. The integer conversions
 * share ParseInteger, and the case-blind tests rest on CompareText, which folds ASCII letters
 * without a locale. HandledErrorMessage works on the exception being handled, so it belongs inside
 * a catch block.
 */
#include "platform/rtl/SysUtils.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

namespace tarvik {

void Abort() { throw EAbort(); }

namespace {

std::string GroupThousands(const std::string& digits) {
    // digits may carry a sign and a fraction: group only the integer part
    size_t start = (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) ? 1 : 0;
    size_t end = digits.find('.');
    if (end == std::string::npos) end = digits.size();
    std::string out = digits.substr(0, start);
    for (size_t i = start; i < end; ++i) {
        out += digits[i];
        // Counts the integer digits still to come, so a comma goes in only before full groups of
        // three: in 1234567.5 it follows the 1 and the 4, giving 1,234,567.5, and none lands
        // before the point.
        size_t left = end - i - 1;
        if (left > 0 && left % 3 == 0) out += ',';
    }
    out += digits.substr(end);
    return out;
}

// Fixed notation with halves rounded away from zero, as the original library rounds the
// decimal digits of a float (printf rounds the binary value, so 2.5 gives "2").
std::string FixedHalfAway(double v, int precision) {
    char buf[512];
    // Infinities and NaN have no digits to round, and values from 1e15 up or precisions above 17
    // go to printf as they are; only the rest gets the half-away rounding.
    if (!std::isfinite(v) || std::fabs(v) >= 1e15 || precision > 17) {
        std::snprintf(buf, sizeof buf, "%.*f", precision, v);
        return buf;
    }
    // Round the shortest decimal text that reads back as v, so 2.5 gives 3 and 1.005
    // (stored as 1.00499999999999989...) is taken as the 1.005 the user wrote.
    char shortest[64];
    // Fifteen digits are tried first; seventeen are enough to restore a double, so the loop ends
    // with a text that reads back as v.
    for (int digits = 15; digits <= 17; ++digits) {
        std::snprintf(shortest, sizeof shortest, "%.*g", digits, v);
        if (std::strtod(shortest, nullptr) == v) break;
    }
    long double exact = std::strtold(shortest, nullptr);
    long double scale = std::pow(10.0L, precision);
    // Works on the magnitude so that halves move away from zero on both sides: -0.125 at precision
    // 2 scales to 12.5, plus 0.5 floors to 13, and the sign comes back as -0.13.
    long double rounded = std::floor(std::fabs(exact) * scale + 0.5L);
    std::snprintf(buf, sizeof buf, "%.*Lf", precision, (exact < 0 ? -rounded : rounded) / scale);
    std::string out = buf;
    // A small negative such as -0.001 comes out as -0.00 at precision 2; with nothing but zeros
    // left, the minus is dropped.
    if (out[0] == '-' && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
    return out;
}

// Writes printf's exponent the way the original library does: at least minDigits digits,
// and for the general format no "+" and no leading zeros.
std::string ShapeExponent(const std::string& text, int minDigits) {
    size_t e = text.find('E');
    if (e == std::string::npos) return text;
    std::string mant = text.substr(0, e);
    char sign = text[e + 1];
    std::string digits = text.substr(e + 2);
    while (digits.size() > 1 && digits[0] == '0') digits.erase(0, 1);
    // With minDigits 0, 1.5E+05 becomes 1.5E5 here; with 3 it goes on below, keeps its sign and
    // becomes 1.5E+005.
    if (minDigits == 0) return mant + "E" + (sign == '-' ? "-" : "") + digits;
    while (static_cast<int>(digits.size()) < minDigits) digits.insert(0, "0");
    return mant + "E" + sign + digits;
}

[[noreturn]] void BadFormat(std::string_view fmt) {
    throw EConvertError("Format '" + std::string(fmt) + "' invalid or incompatible with argument");
}

}  // namespace

// Reads each conversion in a fixed order: index, minus sign, width, precision, letter. Stars take
// their number from the arguments before the value itself is fetched, so %*.*f consumes width,
// precision and value in turn. An argument of the wrong kind or one past the end throws
// EConvertError; surplus arguments are ignored.
std::string FormatV(std::string_view fmt, const std::vector<TFormatArg>& args) {
    std::string out;
    out.reserve(fmt.size() + 16);
    size_t argIndex = 0;
    auto nextArg = [&]() -> const TFormatArg& {
        if (argIndex >= args.size()) BadFormat(fmt);
        return args[argIndex++];
    };
    auto takeInt = [&]() -> int {
        const TFormatArg& a = nextArg();
        if (auto p = std::get_if<int64_t>(&a.FValue)) return static_cast<int>(*p);
        if (auto p = std::get_if<uint64_t>(&a.FValue)) return static_cast<int>(*p);
        BadFormat(fmt);
    };

    for (size_t i = 0; i < fmt.size(); ++i) {
        char c = fmt[i];
        if (c != '%') {
            out += c;
            continue;
        }
        if (++i >= fmt.size()) BadFormat(fmt);
        if (fmt[i] == '%') {
            out += '%';
            continue;
        }
        // "%1:s" selects the argument; later conversions continue after it
        {
            // Scans ahead with j and moves i only when a colon follows, because the same digits
            // may be a width: in %5d nothing is consumed here and the 5 is read again below.
            size_t j = i;
            int index = 0;
            while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9') index = index * 10 + (fmt[j++] - '0');
            if (j > i && j < fmt.size() && fmt[j] == ':') {
                argIndex = static_cast<size_t>(index);
                i = j + 1;
            } else if (j < fmt.size() && fmt[j] == '*' && j + 1 < fmt.size() && fmt[j + 1] == ':') {
                argIndex = static_cast<size_t>(takeInt());
                i = j + 2;
            }
        }
        if (i >= fmt.size()) BadFormat(fmt);
        bool leftAlign = false;
        if (fmt[i] == '-') {
            leftAlign = true;
            ++i;
        }
        // -1 marks a part as not given. A lone point sets precision 0, which differs: %.0f prints
        // no decimals, %f prints two.
        int width = -1, precision = -1;
        if (i < fmt.size() && fmt[i] == '*') {
            width = takeInt();
            ++i;
        } else {
            while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
                width = (width < 0 ? 0 : width) * 10 + (fmt[i] - '0');
                ++i;
            }
        }
        if (i < fmt.size() && fmt[i] == '.') {
            ++i;
            precision = 0;
            if (i < fmt.size() && fmt[i] == '*') {
                precision = takeInt();
                ++i;
            } else {
                while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
                    precision = precision * 10 + (fmt[i] - '0');
                    ++i;
                }
            }
        }
        if (i >= fmt.size()) BadFormat(fmt);
        char conv = fmt[i];
        const TFormatArg& arg = nextArg();
        std::string piece;
        char buf[512];
        switch (conv) {
            case 'd': case 'D': case 'u': case 'U': {
                // A negative argument with FBits 32 is cut to 32 bits, so -1 under %u prints
                // 4294967295 and not the sign-extended 64-bit value.
                bool asUnsigned = conv == 'u' || conv == 'U';
                if (auto p = std::get_if<int64_t>(&arg.FValue))
                    piece = asUnsigned && *p < 0
                                ? std::to_string(arg.FBits == 32 ? static_cast<uint64_t>(static_cast<uint32_t>(*p))
                                                                 : static_cast<uint64_t>(*p))
                                : std::to_string(*p);
                else if (auto q = std::get_if<uint64_t>(&arg.FValue))
                    piece = std::to_string(*q);
                else
                    BadFormat(fmt);
                // precision on integers is the minimum number of digits
                if (precision > 0) {
                    // The sign is set aside so that the zeros go after it: -42 with precision 5
                    // becomes -00042.
                    bool neg = !piece.empty() && piece[0] == '-';
                    std::string digits = neg ? piece.substr(1) : piece;
                    if (static_cast<int>(digits.size()) < precision)
                        digits.insert(0, precision - digits.size(), '0');
                    piece = (neg ? "-" : "") + digits;
                }
                break;
            }
            case 'x': case 'X': {
                uint64_t v;
                if (auto p = std::get_if<int64_t>(&arg.FValue))
                    v = arg.FBits == 32 ? static_cast<uint32_t>(*p) : static_cast<uint64_t>(*p);
                else if (auto q = std::get_if<uint64_t>(&arg.FValue))
                    v = *q;
                else
                    BadFormat(fmt);
                std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(v));
                piece = buf;
                if (precision > 0 && static_cast<int>(piece.size()) < precision)
                    piece.insert(0, precision - piece.size(), '0');
                break;
            }
            case 's': case 'S': {
                if (auto p = std::get_if<std::string_view>(&arg.FValue))
                    piece = std::string(*p);
                else
                    BadFormat(fmt);
                // For strings the precision is a maximum, counted in bytes: abcdef under %.3s
                // gives abc.
                if (precision >= 0 && static_cast<int>(piece.size()) > precision)
                    piece.resize(precision);
                break;
            }
            case 'f': case 'F': case 'g': case 'G': case 'e': case 'E': case 'n': case 'N':
            case 'm': case 'M': {
                double v;
                if (auto p = std::get_if<double>(&arg.FValue))
                    v = *p;
                else if (auto q = std::get_if<int64_t>(&arg.FValue))
                    v = static_cast<double>(*q);
                else if (auto r = std::get_if<uint64_t>(&arg.FValue))
                    v = static_cast<double>(*r);
                else
                    BadFormat(fmt);
                char lc = static_cast<char>(conv | 0x20);
                if (lc == 'f' || lc == 'n' || lc == 'm') {
                    piece = FixedHalfAway(v, precision < 0 ? 2 : precision);
                    if (lc != 'f' && std::isfinite(v)) piece = GroupThousands(piece);
                } else if (lc == 'g') {
                    std::snprintf(buf, sizeof buf, "%.*G", precision < 0 ? 15 : precision, v);
                    piece = ShapeExponent(buf, 0);
                } else {
                    // Precision counts all significant digits while printf counts those after the
                    // point, hence the minus one: 1234 under %.3e becomes 1.23E+03 and then
                    // 1.23E+003.
                    std::snprintf(buf, sizeof buf, "%.*E", precision < 0 ? 14 : precision - 1, v);
                    piece = ShapeExponent(buf, 3);
                }
                break;
            }
            case 'p': case 'P': {
                if (auto p = std::get_if<const void*>(&arg.FValue))
                    std::snprintf(buf, sizeof buf, "%016llX",
                                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(*p)));
                else
                    BadFormat(fmt);
                piece = buf;
                break;
            }
            default:
                BadFormat(fmt);
        }
        // Width is a minimum in bytes: a longer piece is not cut, and an absent or negative width
        // adds nothing.
        if (width > 0 && static_cast<int>(piece.size()) < width) {
            if (leftAlign)
                piece.append(width - piece.size(), ' ');
            else
                piece.insert(0, width - piece.size(), ' ');
        }
        out += piece;
    }
    return out;
}

std::string IntToStr(int64_t value) { return std::to_string(value); }

std::string IntToHex(uint64_t value, int digits) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*llX", digits, static_cast<unsigned long long>(value));
    return buf;
}

namespace {

// Accepts leading blanks, one sign, then decimal digits, or hexadecimal ones after $ or 0x. value
// is written only on success, so the Try functions leave the caller's variable alone when they
// return false.
template <typename T>
bool ParseInteger(std::string_view text, T& value) {
    std::string_view t = text;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    if (t.empty()) return false;
    bool neg = false;
    if (t.front() == '+' || t.front() == '-') {
        neg = t.front() == '-';
        t.remove_prefix(1);
    }
    int base = 10;
    if (!t.empty() && t.front() == '$') {
        base = 16;
        t.remove_prefix(1);
    } else if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        base = 16;
        t.remove_prefix(2);
    }
    if (t.empty()) return false;
    // parse the magnitude in 64 bits unsigned, then check the range of T
    uint64_t mag = 0;
    auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), mag, base);
    // The whole rest must be digits, so 12a and a trailing blank both fail, as does a magnitude
    // beyond 64 bits.
    if (ec != std::errc() || ptr != t.data() + t.size()) return false;
    using U = std::make_unsigned_t<T>;
    const uint64_t maxPos = static_cast<uint64_t>(std::numeric_limits<T>::max());
    // The negative side reaches one further: for int32_t, decimal 2147483648 is accepted with a
    // minus and refused without.
    const uint64_t maxNeg = maxPos + 1;
    if (base == 16 && !neg && mag <= static_cast<uint64_t>(static_cast<U>(-1))) {
        // hexadecimal texts may spell the full bit pattern ($FFFFFFFF is -1)
        value = static_cast<T>(static_cast<U>(mag));
        return true;
    }
    if (neg) {
        if (mag > maxNeg) return false;
        // Negates in the unsigned type, because the magnitude of the lowest value does not fit in
        // T.
        value = static_cast<T>(0 - static_cast<U>(mag));
    } else {
        if (mag > maxPos) return false;
        value = static_cast<T>(mag);
    }
    return true;
}

}  // namespace

bool TryStrToInt(std::string_view text, int32_t& value) { return ParseInteger(text, value); }
bool TryStrToInt64(std::string_view text, int64_t& value) { return ParseInteger(text, value); }

int32_t StrToInt(std::string_view text) {
    int32_t v;
    if (!ParseInteger(text, v))
        throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
    return v;
}

int64_t StrToInt64(std::string_view text) {
    int64_t v;
    if (!ParseInteger(text, v))
        throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
    return v;
}

int32_t StrToIntDef(std::string_view text, int32_t def) {
    int32_t v;
    return ParseInteger(text, v) ? v : def;
}

// Only a to z change; the bytes of multi-byte UTF-8 characters lie outside that range and pass
// through, as they do in LowerCase.
std::string UpperCase(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return r;
}

std::string LowerCase(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return r;
}

// Folds to capitals, which settles where the characters between Z and a fall: an underscore (95)
// sorts after B (66), so ab comes before a_. Bytes compare unsigned, and a text that begins
// another sorts first.
int CompareText(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
        if (ca >= 'a' && ca <= 'z') ca -= 32;
        if (cb >= 'a' && cb <= 'z') cb -= 32;
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

namespace {
// from_chars takes a minus but no plus, so the plus is stepped over. Numbers too large for int64_t
// give nullopt and are then compared as text.
std::optional<int64_t> WholeNumber(const std::string& s) {
    if (s.empty()) return std::nullopt;
    const char* b = s.data();
    const char* e = b + s.size();
    if (*b == '+') ++b;
    int64_t v = 0;
    auto r = std::from_chars(b, e, v);
    if (r.ec != std::errc() || r.ptr != e) return std::nullopt;
    return v;
}

int CompareSign(int v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}
}  // namespace

// Orders empty text first, then integers by value, then other text. Comparing mixed pairs as plain
// text would run in a circle: 9 is below 10 as a number, but 10 is below 1a and 1a below 9 as
// text.
int CompareNumericText(const std::string& S1, const std::string& S2, bool TextTieBreak) {
    std::string t1 = Trim(S1), t2 = Trim(S2);
    auto i1 = WholeNumber(t1), i2 = WholeNumber(t2);
    if (i1 && i2) {
        if (*i1 < *i2) return -1;
        if (*i1 > *i2) return 1;
        // Texts such as 007 and 7 share one value: with the tie-break 007 comes first, without it
        // they count as equal.
        return TextTieBreak ? CompareSign(CompareText(t1, t2)) : 0;
    }
    if (!i1 && !i2) return CompareSign(CompareText(t1, t2));
    // One integer: it sorts before other text, but after the empty text, so that the order
    // stays a total one that sorts and binary searches can rely on.
    if (i1) return t2.empty() ? 1 : -1;
    return t1.empty() ? -1 : 1;
}

int CompareStr(std::string_view a, std::string_view b) {
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool SameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CompareText(a, b) == 0;
}

// Strips control characters along with blanks. The unsigned cast matters: where char is signed,
// UTF-8 bytes from 0x80 up would be negative and be stripped too.
std::string TrimLeft(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ') ++i;
    return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
    size_t n = s.size();
    while (n > 0 && static_cast<unsigned char>(s[n - 1]) <= ' ') --n;
    return std::string(s.substr(0, n));
}

std::string Trim(std::string_view s) { return TrimLeft(TrimRight(s)); }

bool StartsText(std::string_view prefix, std::string_view s) {
    return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

bool EndsText(std::string_view suffix, std::string_view s) {
    // The length test comes first because the subtraction would wrap for a suffix longer than s.
    return s.size() >= suffix.size() && SameText(s.substr(s.size() - suffix.size()), suffix);
}

std::string StringReplaceAll(std::string_view s, std::string_view from, std::string_view to,
                             bool ignoreCase) {
    // An empty pattern would match at each position without moving i on, and the loop would not
    // end.
    if (from.empty()) return std::string(s);
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        bool hit = i + from.size() <= s.size() &&
                   (ignoreCase ? SameText(s.substr(i, from.size()), from)
                               : s.substr(i, from.size()) == from);
        if (hit) {
            // The scan goes on behind the match in s and does not look at inserted text: replacing
            // aa by a in aaa gives aa.
            out += to;
            i += from.size();
        } else {
            out += s[i++];
        }
    }
    return out;
}

std::string SysErrorMessage(int error) {
    char buf[256];
    // the GNU strerror_r may return a static string instead of filling buf
    const char* text = strerror_r(error, buf, sizeof buf);
    return text ? std::string(text) : std::string("Unknown error ") + std::to_string(error);
}

void RaiseLastOSError() {
    // Taken at once, since the calls that build the message may change errno.
    int e = errno;
    throw EOSError(Format("System Error.  Code: %d.\n%s", e, SysErrorMessage(e)));
}

std::optional<std::string> HandledErrorMessage() {
    try {
        // Rethrows the exception in flight so that its type can be told apart below; with none
        // being handled, this ends the program through std::terminate. For EAbort, which Abort
        // throws, the caller gets nullopt in place of a text.
        throw;
    } catch (const EAbort&) {
        return std::nullopt;
    } catch (const Exception& e) {
        return e.UserMessage();
    } catch (const std::exception& e) {
        return std::string(e.what());
    } catch (...) {
        return std::string("Unknown error");
    }
}

}  // namespace tarvik
