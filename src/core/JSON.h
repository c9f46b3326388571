// The streaming JSON writer that every JSON producer of the system goes through, the option
// set they share, and the error class of the JSON value parser (core/JSONObject.h).
//
// TJSON appends UTF-8 text to an inline-first byte builder: the caller issues begin/name/
// value/end calls and the writer adds commas, colons, quotes and escapes. It keeps no document
// model and does not check that the calls form a complete document.
//
// What the text always is: strings escape the quote, the backslash and every control byte
// below 32 (\b \t \n \f \r by letter, the others as \u00XX), so the output is valid JSON
// whatever the data holds; other bytes, UTF-8 included, are copied. A double that is not a
// number or infinite is written as null, never as a made-up number.
#pragma once

#include "core/DataCore.h"
#include "core/InlineArrays.h"
#include "core/TextBuilders.h"
#include "platform/rtl/SysUtils.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvik {

enum TJSONOption : uint8_t { joUnquotedNames, joIncludeBlanks, joHumanReadable, joCharAsOrdinal };
// A set of TJSONOption: bit n is option n (one byte, as stored).
using TJSONOptions = uint8_t;
constexpr TJSONOptions JSONOptionBit(TJSONOption o) { return TJSONOptions(1u << o); }
constexpr bool HasJSONOption(TJSONOptions set, TJSONOption o) { return (set & JSONOptionBit(o)) != 0; }

TARVIK_EXCEPTION_CLASS(EJSONError, Exception)

// Byte -> escape letter for the writer: b t n f r " \ for those bytes, 'u' for the other
// control bytes (written \u00XX), 0 for bytes copied as they are.
extern const std::array<Byte, 256> JSONEscapeTable;
// Escape letter -> byte for the parser: b t n f r " \ / give their byte, 'u' a non-zero flag
// (four hexadecimal digits follow), every other letter 0 (refused).
extern const std::array<Byte, 256> JSONUnescapeTable;
constexpr Byte JSONUnicodeEscapeFlag = 0xFF;

class TJSON {
public:
    struct TLevelInfo {
        bool CommaNeeded;
        bool InArray;
    };

    TJSON() { Init(0); }
    explicit TJSON(TJSONOptions options) { Init(options); }

    // Empty text and level stack; a heap buffer left from earlier use is kept for reuse.
    void Init(TJSONOptions options);
    // Forgets what was written and the open levels; the options stay.
    void Clear();
    std::string Text() const { return output.AsUTF8(); }
    std::string_view View() const { return output.View(); }
    int32_t Size() const { return output.Size(); }
    TJSONOptions Options() const { return options; }
    int32_t LevelCount() const { return levels.Count(); }
    TLevelInfo& Level(int32_t i) { return levels[i]; }
    // The innermost open level; raises "Array index [-1] out of bounds" when none is open.
    TLevelInfo& InnerLevel() { return *levels.Last(); }

    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();

    // A comma when the innermost level already holds something, the name, a colon.
    void WriteName(std::string_view name);
    // Integers as digits, doubles with 7 significant digits, UTF-8 text as text; numbers are
    // quoted unless joUnquotedNames. Other storage types fail an assertion "Invalid JSON name".
    void WriteName(const TFieldValue& name);

    void WriteString(const void* data, int32_t length);
    void WriteString(std::string_view s) { WriteString(s.data(), int32_t(s.size())); }
    void WriteInteger(int32_t value);
    void WriteInt64(int64_t value);
    // digits significant digits; NaN and infinities are written as null.
    void WriteFloat(double value, int digits);
    void WriteNull();
    void WriteTrue();
    void WriteFalse();
    void WriteBoolean(bool value) { value ? WriteTrue() : WriteFalse(); }
    // By storage type: nothing for stUnknown, null, integers, doubles with 15 digits, text as
    // a string, binary as its Base64 text, a BLOB stub as "Binary data (N bytes)".
    void WriteValue(const TFieldValue& value);
    // The bytes unchanged; an empty text writes nothing, not even a comma.
    void WriteRawJSON(std::string_view s);
    // What another writer holds, unchanged; nothing when it holds nothing.
    void WriteJSON(const TJSON& other);

    void WriteMember(std::string_view name, int32_t value);
    void WriteMember(std::string_view name, bool value);
    void WriteMember(std::string_view name, const TFieldValue& value);
    void WriteMember(const TFieldValue& name, const TFieldValue& value);
    void WriteNullMember(const TFieldValue& name);
    // The name and the other writer's text; nothing at all when the other holds nothing.
    void WriteMemberJSON(const TFieldValue& name, const TJSON& other);

private:
    // The node tree writes whole closed values straight into the text (TJSONObject::WriteTree).
    friend struct TJSONObject;
    // A comma inside an array that already holds an item, and the array marked as holding one.
    void ValuePrefix();
    // The name as WriteName writes it, without comma and colon.
    void AppendNameOf(const TFieldValue& name);
    // The value as WriteValue writes it, without the comma before it; not for stUnknown.
    void AppendValueOf(const TFieldValue& value);
    void AppendLiteral(std::string_view s);
    // Quoted and escaped, with room reserved for the whole string first.
    void AppendQuoted(const Byte* data, int32_t length);
    // A name as text, bare when joUnquotedNames allows it.
    void AppendName(const Byte* data, int32_t length, bool numeric);

    TUTF8 output;
    TJSONOptions options = 0;
    TArray<TLevelInfo> levels;
};

}  // namespace tarvik
