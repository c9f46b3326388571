/*
 * Writes JSON text piece by piece into a byte builder, with a stack of open levels as its only
 * structure. Each value method first calls ValuePrefix, which handles commas in arrays; in objects
 * the comma comes from WriteName, so a name must precede each value there. Strings and quoted
 * names share one escaping routine driven by a lookup table. Field values are written according to
 * their storage type, and the member methods pair a name with a value.
 */
#include "core/JSON.h"

#include "core/Base64.h"
#include "platform/rtl/Assert.h"

#include <array>
#include <cmath>
#include <cstring>

namespace tarvik {

namespace {

constexpr std::array<Byte, 256> MakeEscapeTable() {
    std::array<Byte, 256> t{};
    // All control bytes get the long form first; the short letters below then overwrite some of
    // them, so this loop must come first.
    for (int c = 0; c < 32; ++c) t[size_t(c)] = 'u';
    t[8] = 'b';
    t[9] = 't';
    t[10] = 'n';
    t[12] = 'f';
    t[13] = 'r';
    t['"'] = '"';
    t['\\'] = '\\';
    return t;
}

constexpr std::array<Byte, 256> MakeUnescapeTable() {
    std::array<Byte, 256> t{};
    t['b'] = 8;
    t['t'] = 9;
    t['n'] = 10;
    t['f'] = 12;
    t['r'] = 13;
    t['"'] = '"';
    t['\\'] = '\\';
    // Accepted when reading only: the writer's table has no entry for the slash and copies it.
    t['/'] = '/';
    t['u'] = JSONUnicodeEscapeFlag;
    return t;
}

constexpr std::array<Byte, 256> kEscape = MakeEscapeTable();
constexpr std::array<Byte, 256> kUnescape = MakeUnescapeTable();

constexpr char kHex[] = "0123456789abcdef";

// Extra bytes the escapes of a string take beyond its length.
int64_t EscapeExtra(const Byte* data, int32_t length) {
    int64_t extra = 0;
    for (int32_t i = 0; i < length; ++i) {
        const Byte e = kEscape[data[i]];
        // The long form turns one byte into six, the short form one into two. A newline and a byte
        // 1 together add 1 + 5 = 6 bytes.
        if (e) extra += e == 'u' ? 5 : 1;
    }
    return extra;
}

}  // namespace

const std::array<Byte, 256> JSONEscapeTable = kEscape;
const std::array<Byte, 256> JSONUnescapeTable = kUnescape;

void TJSON::Init(TJSONOptions opts) {
    output.Clear();
    // The inline slots need no zeroing, because TArray clears a slot when it adds a level.
    levels.InitFast(0);
    options = opts;
}

void TJSON::Clear() {
    output.Clear();
    levels.Clear();
}

void TJSON::ValuePrefix() {
    const int32_t n = levels.Count();
    if (n == 0) return;
    TLevelInfo& level = levels[n - 1];
    // Inside an object WriteName has already placed the comma. In an array the first value only
    // sets the flag, and the second finds it set and writes the comma.
    if (!level.InArray) return;
    if (level.CommaNeeded) output.AppendByte(',');
    level.CommaNeeded = true;
}

void TJSON::AppendLiteral(std::string_view s) { output.Append(s.data(), int32_t(s.size())); }

void TJSON::BeginObject() {
    // Must run before the new level is added, since the comma and the flag belong to the enclosing
    // level.
    ValuePrefix();
    if (HasJSONOption(options, joHumanReadable)) output.AppendCRLF();
    output.AppendByte('{');
    levels.Add(TLevelInfo{false, false});
}

void TJSON::EndObject() {
    output.AppendByte('}');
    // The enclosing level was marked when this object began, so its next item gets a comma. With
    // no level open, DeleteLast does nothing.
    levels.DeleteLast();
}

void TJSON::BeginArray() {
    ValuePrefix();
    output.AppendByte('[');
    levels.Add(TLevelInfo{false, true});
}

void TJSON::EndArray() {
    output.AppendByte(']');
    levels.DeleteLast();
}

void TJSON::AppendQuoted(const Byte* data, int32_t length) {
    // Null data or a negative length is written as an empty string, "".
    if (length < 0 || !data) length = 0;
    const int64_t extra = EscapeExtra(data, length);
    // Reserves the exact size, text plus escapes plus two quotes, because the loop below writes
    // through a raw pointer with no further checks. Nothing counts as written until Advance.
    output.Reserve(int32_t(int64_t(length) + extra + 2));
    Byte* out = output.End();
    Byte* p = out;
    *p++ = '"';
    if (extra == 0) {
        if (length > 0) std::memcpy(p, data, size_t(length));
        p += length;
    } else {
        for (int32_t i = 0; i < length; ++i) {
            const Byte c = data[i];
            const Byte e = kEscape[c];
            if (!e) {
                *p++ = c;
            } else if (e == 'u') {
                p[0] = '\\';
                p[1] = 'u';
                p[2] = '0';
                p[3] = '0';
                p[4] = Byte(kHex[c >> 4]);
                p[5] = Byte(kHex[c & 15]);
                p += 6;
            } else {
                p[0] = '\\';
                p[1] = e;
                p += 2;
            }
        }
    }
    *p++ = '"';
    output.Advance(int32_t(p - out));
}

void TJSON::AppendName(const Byte* data, int32_t length, bool numeric) {
    bool bare = HasJSONOption(options, joUnquotedNames);
    // Even with joUnquotedNames, a name with a space or a byte that needs escaping is quoted: ab
    // stays bare, a b does not. Numeric names hold neither, so the scan is skipped.
    if (bare && !numeric)
        for (int32_t i = 0; i < length && bare; ++i) bare = data[i] != ' ' && !kEscape[data[i]];
    if (bare)
        output.Append(data, length);
    else
        AppendQuoted(data, length);
}

void TJSON::WriteName(std::string_view name) {
    if (levels.Count() > 0 && levels[levels.Count() - 1].CommaNeeded) output.AppendByte(',');
    AppendName(reinterpret_cast<const Byte*>(name.data()), int32_t(name.size()), false);
    output.AppendByte(':');
    // Marks the object as holding a member, so the next name starts with a comma. A level must be
    // open: otherwise InnerLevel raises, after the name and colon have been appended.
    InnerLevel().CommaNeeded = true;
}

void TJSON::AppendNameOf(const TFieldValue& name) {
    char digits[40];
    int32_t len = 0;
    const Byte* data = nullptr;
    bool numeric = false;
    switch (name.StorageType) {
        case stInt64:
            // The qualifier is needed because the member WriteInt64 would hide the free function.
            len = tarvik::WriteInt64(digits, name.IntVal);
            numeric = true;
            break;
        case stDouble:
            // Unlike values, names that are not finite are spelled out rather than written as
            // null.
            if (std::isnan(name.FloatVal)) {
                len = 3;
                std::memcpy(digits, "NaN", 3);
            } else if (std::isinf(name.FloatVal)) {
                const char* text = name.FloatVal > 0 ? "Infinity" : "-Infinity";
                len = int32_t(std::strlen(text));
                std::memcpy(digits, text, size_t(len));
            } else {
                len = FloatToChars(digits, 7, '.', name.FloatVal);
                numeric = true;
            }
            break;
        case stPointerUTF8:
        case stBytesUTF8:
        case st8BytesUTF8:
        case stPooledUTF8:
            data = name.GetData(len);
            break;
        default:
            AssertionFailed("JSON", "Invalid JSON name");
    }
    // A null pointer here means the name was formatted into the local buffer.
    if (!data) data = reinterpret_cast<const Byte*>(digits);
    AppendName(data, len, numeric);
}

void TJSON::WriteName(const TFieldValue& name) {
    if (levels.Count() > 0 && levels[levels.Count() - 1].CommaNeeded) output.AppendByte(',');
    AppendNameOf(name);
    output.AppendByte(':');
    InnerLevel().CommaNeeded = true;
}

void TJSON::WriteString(const void* data, int32_t length) {
    ValuePrefix();
    AppendQuoted(static_cast<const Byte*>(data), length);
}

void TJSON::WriteInteger(int32_t value) {
    ValuePrefix();
    output.AppendInt(value);
}

void TJSON::WriteInt64(int64_t value) {
    ValuePrefix();
    output.AppendInt64(value);
}

void TJSON::WriteFloat(double value, int digits) {
    ValuePrefix();
    if (!std::isfinite(value))
        AppendLiteral("null");
    else
        output.AppendFloat(digits, '.', value);
}

void TJSON::WriteNull() {
    ValuePrefix();
    AppendLiteral("null");
}

void TJSON::WriteTrue() {
    ValuePrefix();
    AppendLiteral("true");
}

void TJSON::WriteFalse() {
    ValuePrefix();
    AppendLiteral("false");
}

void TJSON::WriteValue(const TFieldValue& value) {
    // Returns before ValuePrefix, so an unknown value in an array leaves no stray comma.
    if (value.StorageType == stUnknown) return;
    ValuePrefix();
    AppendValueOf(value);
}

void TJSON::AppendValueOf(const TFieldValue& value) {
    switch (value.StorageType) {
        case stUnknown:
            return;
        case stNull:
            AppendLiteral("null");
            return;
        case stInt64:
            output.AppendInt64(value.IntVal);
            return;
        case stDouble:
            if (!std::isfinite(value.FloatVal))
                AppendLiteral("null");
            else
                output.AppendFloat(15, '.', value.FloatVal);
            return;
        case stBLOBStub: {
            const std::string text = "Binary data (" + std::to_string(value.Length) + " bytes)";
            AppendQuoted(reinterpret_cast<const Byte*>(text.data()), int32_t(text.size()));
            return;
        }
        default:
            break;
    }
    // What remains is text or binary, both read through GetData.
    int32_t len;
    const Byte* data = value.GetData(len);
    if (value.IsText()) {
        AppendQuoted(data, len);
        return;
    }
    // Base64 characters need no escaping, so they are encoded straight into the builder between
    // two quotes. Three bytes give n = 4, the closing quote lands at p[5], and Advance counts 6;
    // empty data gives just the quotes.
    const int32_t room = int32_t(Base64EncodedLength(size_t(len)) + 2);
    output.Reserve(room);
    char* p = reinterpret_cast<char*>(output.End());
    p[0] = '"';
    const size_t n = len > 0 ? Base64Encode(data, size_t(len), p + 1) : 0;
    p[n + 1] = '"';
    output.Advance(int32_t(n + 2));
}

void TJSON::WriteRawJSON(std::string_view s) {
    if (s.empty()) return;
    // The whole text counts as one value for commas. It is neither parsed nor escaped, so the
    // caller must pass well-formed JSON.
    ValuePrefix();
    AppendLiteral(s);
}

void TJSON::WriteJSON(const TJSON& other) {
    if (other.Size() == 0) return;
    ValuePrefix();
    AppendLiteral(other.View());
}

void TJSON::WriteMember(std::string_view name, int32_t value) {
    WriteName(name);
    // The innermost level is an object here, so ValuePrefix adds no second comma after the colon.
    WriteInteger(value);
}

void TJSON::WriteMember(std::string_view name, bool value) {
    WriteName(name);
    WriteBoolean(value);
}

void TJSON::WriteMember(std::string_view name, const TFieldValue& value) {
    WriteName(name);
    WriteValue(value);
}

void TJSON::WriteMember(const TFieldValue& name, const TFieldValue& value) {
    WriteName(name);
    WriteValue(value);
}

void TJSON::WriteNullMember(const TFieldValue& name) {
    WriteName(name);
    WriteNull();
}

void TJSON::WriteMemberJSON(const TFieldValue& name, const TJSON& other) {
    // Checked before the name is written, since WriteJSON would add nothing after the colon.
    if (other.Size() == 0) return;
    WriteName(name);
    WriteJSON(other);
}

}  // namespace tarvik
