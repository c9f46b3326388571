/*
 * Converts text between UTF-8, UTF-16 and Windows-1252, replacing what it cannot decode or
 * represent instead of reporting an error. Both code page conversions go through UTF-16, so they
 * follow the same replacement rules as the UTF conversions; pure ASCII input is copied straight
 * through. The functions share no state beyond a constant table.
 */
#include "platform/rtl/Unicode.h"

namespace tarvik {

// The number of leading bits set in the first byte gives the length; each later byte carries six
// bits. U+20AC becomes E2 82 AC. Surrogates are not tested for here, so callers replace them
// first.
void AppendCodePointAsUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(char(cp));
    } else if (cp < 0x800) {
        out.push_back(char(0xC0 | (cp >> 6)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(char(0xE0 | (cp >> 12)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (cp >> 18)));
        out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(char(0x80 | (cp & 0x3F)));
    }
}

size_t AppendUtf16AsUtf8(std::string& out, const char16_t* units, size_t count) {
    const size_t before = out.size();
    for (size_t i = 0; i < count; ++i) {
        char32_t c = units[i];
        // The bound is tested before the next unit is read, so a high surrogate at the very end
        // counts as unpaired.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendCodePointAsUtf8(out, c);
    }
    return out.size() - before;
}

std::string Utf16ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    AppendUtf16AsUtf8(out, s.data(), s.size());
    return out;
}

std::u16string Utf8ToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        char32_t cp;
        int extra;
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            // C0 and C1 are not accepted as lead bytes because they could only begin overlong
            // forms; two-byte sequences therefore need no overlong check below.
            cp = b & 0x1F;
            extra = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            cp = b & 0x0F;
            extra = 2;
        } else if (b >= 0xF0 && b <= 0xF4) {
            cp = b & 0x07;
            extra = 3;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // On a break, j is the offset of the first byte that does not fit; after a full sequence
        // it is extra + 1.
        size_t j = 1;
        bool ok = true;
        for (; j <= size_t(extra); ++j) {
            if (i + j >= n || (p[i + j] & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (p[i + j] & 0x3F);
        }
        // Overlong forms, surrogates and values beyond U+10FFFF are invalid.
        if (ok && ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
                   (cp >= 0xD800 && cp <= 0xDFFF)))
            ok = false;
        if (!ok) {
            out.push_back(0xFFFD);
            // Resuming at the byte that did not fit keeps it: E2 82 41 gives one U+FFFD and then
            // "A". A complete but invalid sequence such as ED A0 80 is replaced as a whole by one
            // U+FFFD.
            i += j > 1 ? j : 1;
            continue;
        }
        if (cp >= 0x10000) {
            // The 20 bits left are split in halves: U+1F600 leaves 0xF600, giving D83D and DE00.
            cp -= 0x10000;
            out.push_back(char16_t(0xD800 + (cp >> 10)));
            out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
        i += extra + 1;
    }
    return out;
}

namespace unicode_cp1252 {

// Code points of the bytes 0x80..0x9F (0 where the code page has none); the rest of the upper
// half is Latin-1.
constexpr char16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool IsAscii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

}  // namespace unicode_cp1252

std::string AnsiToUtf8(std::string_view ansi) {
    using namespace unicode_cp1252;
    if (IsAscii(ansi)) return std::string(ansi);
    std::u16string u;
    u.reserve(ansi.size());
    for (unsigned char c : ansi) {
        char16_t w = c;
        if (c >= 0x80 && c < 0xA0) w = kHigh[c - 0x80] ? kHigh[c - 0x80] : char16_t(0xFFFD);
        u.push_back(w);
    }
    return Utf16ToUtf8(u);
}

std::string Utf8ToAnsi(std::string_view utf8) {
    using namespace unicode_cp1252;
    if (IsAscii(utf8)) return std::string(utf8);
    const std::u16string u = Utf8ToUtf16(utf8);
    std::string out;
    out.reserve(u.size());
    for (char16_t c : u) {
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out.push_back(char(c));
            continue;
        }
        char byte = '?';
        for (int k = 0; k < 32; ++k)
            if (kHigh[k] != 0 && kHigh[k] == c) byte = char(0x80 + k);
        out.push_back(byte);
    }
    return out;
}

}  // namespace tarvik
