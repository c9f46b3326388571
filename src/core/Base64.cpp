/*
 * Converts bytes to Base64 text and back with two look-up tables, each built on first use.
 * Encoding takes three bytes at a time through PairTable and finishes a remainder of one or two
 * bytes with padding. Both public decoders size their result for the largest possible output, let
 * Decode fill it, then shrink it to the count returned. They differ in how they treat a negative
 * count: one throws with the offset, the other clears the vector and returns false.
 */
#include "core/Base64.h"

#include "platform/rtl/SysUtils.h"

#include <array>
#include <cstring>

namespace tarvik {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters per 12 input bits: one look-up per half of a 3-byte group.
const std::array<uint16_t, 4096>& PairTable() {
    static const std::array<uint16_t, 4096> table = [] {
        std::array<uint16_t, 4096> t{};
        for (int i = 0; i < 4096; ++i) {
            const char pair[2] = {kAlphabet[i >> 6], kAlphabet[i & 63]};
            // Copying the characters as bytes keeps their order in memory, so the encoder can copy
            // an entry straight out whatever the machine's byte order. Entry 1238 splits into 19
            // and 22, which gives "TW".
            std::memcpy(&t[size_t(i)], pair, 2);
        }
        return t;
    }();
    return table;
}

constexpr uint8_t kInvalid = 0x80;  // not a sextet: padding, a line break or garbage

const std::array<uint8_t, 256>& SextetTable() {
    static const std::array<uint8_t, 256> table = [] {
        std::array<uint8_t, 256> t;
        t.fill(kInvalid);
        for (int i = 0; i < 64; ++i) t[uint8_t(kAlphabet[i])] = uint8_t(i);
        return t;
    }();
    return table;
}

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

// Decodes into out (sized by the caller to at least 3 * ceil(len / 4)); returns the bytes
// written, or -1 - offset of the first fault.
int64_t Decode(const char* s, size_t n, Byte* out) {
    const auto& T = SextetTable();
    Byte* const start = out;
    size_t i = 0;
    for (;;) {
        // Unbroken groups of four alphabet characters: the bulk of any text.
        while (i + 4 <= n) {
            const uint32_t a = T[uint8_t(s[i])], b = T[uint8_t(s[i + 1])],
                           c = T[uint8_t(s[i + 2])], d = T[uint8_t(s[i + 3])];
            // Sextets stay below 64, so one test of the combined bits finds a bad character among
            // the four. The group is then taken again below, where line breaks and padding are
            // told from real faults.
            if ((a | b | c | d) & kInvalid) break;
            // "TWFu" looks up as 19, 22, 5 and 46, which pack to 0x4D616E, the bytes of "Man".
            const uint32_t v = a << 18 | b << 12 | c << 6 | d;
            out[0] = Byte(v >> 16);
            out[1] = Byte(v >> 8);
            out[2] = Byte(v);
            out += 3;
            i += 4;
        }
        // One group gathered across line breaks, possibly the padded last one.
        char q[4];
        // Skipped line breaks pull the characters of q apart in s, so each offset is kept for the
        // error result.
        size_t at[4];
        int got = 0;
        while (got < 4 && i < n) {
            if (!IsLineBreak(s[i])) {
                q[got] = s[i];
                at[got] = i;
                ++got;
            }
            ++i;
        }
        // The text ended on a group boundary; empty text also leaves here, with 0 bytes.
        if (got == 0) break;
        if (got < 4) return -1 - int64_t(n);
        const uint32_t a = T[uint8_t(q[0])], b = T[uint8_t(q[1])];
        if (a & kInvalid) return -1 - int64_t(at[0]);
        if (b & kInvalid) return -1 - int64_t(at[1]);
        const uint32_t c = T[uint8_t(q[2])], d = T[uint8_t(q[3])];
        int keep = 3;
        // A '=' in third place demands another in fourth: "TQ==" gives one byte, "TWE=" gives two.
        if (c & kInvalid) {
            if (q[2] != '=') return -1 - int64_t(at[2]);
            if (q[3] != '=') return -1 - int64_t(at[3]);
            keep = 1;
        } else if (d & kInvalid) {
            if (q[3] != '=') return -1 - int64_t(at[3]);
            keep = 2;
        }
        const uint32_t v = a << 18 | b << 12 | (keep > 1 ? c : 0) << 6 | (keep > 2 ? d : 0);
        out[0] = Byte(v >> 16);
        if (keep > 1) out[1] = Byte(v >> 8);
        if (keep > 2) out[2] = Byte(v);
        out += keep;
        if (keep < 3) {
            // Padding closes the text: only line breaks may follow.
            for (; i < n; ++i)
                if (!IsLineBreak(s[i])) return -1 - int64_t(i);
            break;
        }
    }
    return out - start;
}

}  // namespace

size_t Base64Encode(const void* data, size_t len, char* buf) {
    const auto& P = PairTable();
    auto p = static_cast<const uint8_t*>(data);
    char* o = buf;
    size_t i = 0;
    for (; i + 3 <= len; i += 3, o += 4) {
        const uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
        std::memcpy(o, &P[v >> 12], 2);
        std::memcpy(o + 2, &P[v & 0xFFF], 2);
    }
    const size_t rest = len - i;
    if (rest) {
        // A single byte 'M' becomes 0x4D0000, whose top two sextets are 19 and 16, so the text is
        // "TQ==".
        const uint32_t v = uint32_t(p[i]) << 16 | (rest == 2 ? uint32_t(p[i + 1]) << 8 : 0);
        o[0] = kAlphabet[v >> 18];
        o[1] = kAlphabet[(v >> 12) & 63];
        o[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        o[3] = '=';
        o += 4;
    }
    return size_t(o - buf);
}

std::string Base64Encode(const void* data, size_t len) {
    std::string s(Base64EncodedLength(len), '\0');
    Base64Encode(data, len, s.data());
    return s;
}

bool TryBase64Decode(std::string_view text, std::vector<Byte>& bytes) {
    // Four characters give at most three bytes and a started group counts in full, so Decode
    // cannot write past the end.
    bytes.resize((text.size() + 3) / 4 * 3);
    const int64_t r = Decode(text.data(), text.size(), bytes.data());
    if (r < 0) {
        bytes.clear();
        return false;
    }
    bytes.resize(size_t(r));
    return true;
}

std::vector<Byte> Base64Decode(std::string_view text) {
    std::vector<Byte> bytes((text.size() + 3) / 4 * 3);
    const int64_t r = Decode(text.data(), text.size(), bytes.data());
    if (r < 0) throw EConvertError(Format("Invalid Base64 text at offset %d", -1 - r));
    bytes.resize(size_t(r));
    return bytes;
}

}  // namespace tarvik
