// Field values (a small tagged scalar of any kind met in data), the number parsers and byte
// comparisons they use, the locale-free number writers, Julian dates and ISO date texts.
//
// A TFieldValue holds nothing, null, an Int64, a double, or a run of bytes that is UTF-8 text
// or binary data. The bytes live inline (up to 8), in the value's own buffer, or outside the
// value (a parse buffer, a string pool): outside bytes must outlive the value.
#pragma once

#include "platform/rtl/System.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

// What a cursor column holds; only ctDateTime changes how field values turn into text.
enum TColumnType : uint8_t {
    ctUnknown,
    ctInteger,
    ctFloat,
    ctText,
    ctBLOB,
    ctBoolean,
    ctDateTime,
    ctGeometry
};

enum TStorageType : uint8_t {
    stUnknown,      // no value at all
    stNull,         // SQL-style null
    stInt64,        // IntVal
    stDouble,       // FloatVal
    stBLOBStub,     // binary known only by its Length
    stPointer,      // binary, PointerVal + Length, not owned
    stPointerUTF8,  // text, PointerVal + Length, not owned
    stBytes,        // binary in Bytes
    stBytesUTF8,    // text in Bytes
    st8Bytes,       // binary, up to 8 bytes inline
    st8BytesUTF8,   // text, up to 8 bytes inline
    stPooled,       // binary in a string pool, not owned
    stPooledUTF8    // text in a string pool, not owned
};

bool IsTextStorage(TStorageType t);
bool IsBinaryStorage(TStorageType t);

// The null integer and the quiet NaN that failed conversions give.
constexpr int64_t NullInt64 = INT64_MIN;
double NullDouble();

struct TFieldValue {
    TStorageType StorageType = stUnknown;
    int32_t Length = 0;
    // Own buffer of stBytes / stBytesUTF8; grown with head-room and never shrunk.
    std::vector<Byte> Bytes;
    union {
        int64_t IntVal;
        double FloatVal;
        const Byte* PointerVal;
        Byte EightBytesVal[8];
    };

    TFieldValue() : IntVal(0) {}

    // Plain values.
    void Clear();  // stUnknown
    void SetNull();
    void SetInt64(int64_t v);
    void SetDouble(double v);

    // Building.
    void SetBytes(const void* data, int32_t len, bool copy, bool isUTF8);
    void SetText(const char16_t* chars, int32_t count);
    // UTF-8 text copied into the value (inline or own buffer); empty text is an empty text
    // value, not null.
    void SetUTF8(std::string_view text);
    void AppendByte(Byte b);
    void Assign(const TFieldValue& source, bool deep);
    void MakeOwned();

    // Reading.
    const Byte* GetData(int32_t& len) const;
    int64_t GetInt64() const;
    bool TryGetInteger(int32_t& v) const;
    bool TryGetInt64(int64_t& v) const;
    double GetDouble() const;
    bool TryGetDouble(double& v) const;
    // Display text (UTF-8): doubles with the user's decimal separator.
    std::string GetText(TColumnType columnType = ctUnknown) const;
    // Data text: doubles with a full stop, dates always with their time.
    std::string GetUTF8Text(TColumnType columnType = ctUnknown) const;
    bool IsText() const { return IsTextStorage(StorageType); }
    bool IsBinary() const { return IsBinaryStorage(StorageType); }
    bool IsNumber() const { return StorageType == stInt64 || StorageType == stDouble; }

    // Comparing; caseSensitive applies to text only and folds ASCII letters alone.
    int Compare(const TFieldValue& other, bool caseSensitive) const;
    bool Equals(const TFieldValue& other, bool caseSensitive) const;
    int CompareInteger(int32_t n) const;
    int CompareUTF8(std::string_view s, bool caseSensitive) const;
    int CompareText(std::u16string_view s, bool caseSensitive) const;
    bool EqualsText(std::u16string_view s, bool caseSensitive) const;

private:
    void GrowBytes(size_t n);
    void ZeroOverlay() { IntVal = 0; }
};

// --- number parsing (UTF-8 bytes, and UTF-16 code units) ----------------------------------
// Leading blanks, an optional sign, digits; the whole text must be used. Full ranges.
bool TryParseInt32(const char* s, int32_t len, int32_t& v);
bool TryParseCardinal(const char* s, int32_t len, uint32_t& v);
// Digits may be followed by a comma or full stop and zeros only ("12.000"), then blanks.
bool TryParseInt64(const char* s, int32_t len, int64_t& v);
bool TryParseInt64(const char16_t* s, int32_t count, int64_t& v);
// Decimal text with a comma or full stop and an optional exponent; a NUL ends it.
bool TryParseDouble(const char* s, int32_t len, double& v);
bool TryParseDouble(const char16_t* s, int32_t count, double& v);
// Equal within 1e-13 relative (at least 1e-13 absolute); two NaNs are the same, a NaN and a
// number are not.
bool SameDouble(double a, double b);

int CompareBytes(const void* a, const void* b, int32_t lenA, int32_t lenB);
bool SameBytes(const void* a, const void* b, int32_t lenA, int32_t lenB);
int CompareBytesNoCase(const void* a, const void* b, int32_t lenA, int32_t lenB);
bool SameBytesNoCase(const void* a, const void* b, int32_t lenA, int32_t lenB);

// --- writers into caller buffers (return the characters written, no terminator) -----------
// Room: 11 for an Integer, 10 for a Cardinal, 20 for an Int64, digits + 8 for a float.
int WriteInt(char* buf, int32_t v);
int WriteCardinal(char* buf, uint32_t v);
int WriteInt64(char* buf, int64_t v);
// Raise "Integer %d too big for zero-padded (%d) result" when the value has more digits.
int WriteIntPadded(char* buf, int32_t v, int width);
int WriteCardinalPadded(char* buf, uint32_t v, int width);
int FloatToChars(char* buf, int digits, char decimalChar, double v);
int WriteInt(char16_t* buf, int32_t v);
int WriteCardinal(char16_t* buf, uint32_t v);
int WriteInt64(char16_t* buf, int64_t v);
int WriteIntPadded(char16_t* buf, int32_t v, int width);
int WriteCardinalPadded(char16_t* buf, uint32_t v, int width);
int FloatToChars(char16_t* buf, int digits, char16_t decimalChar, double v);
std::string IntToUTF8(int32_t v);
std::string Int64ToUTF8(int64_t v);
std::string FloatToUTF8(int digits, char decimalChar, double v);

// --- Julian dates (days from noon, 1 January 4713 BC; .5 is midnight) ---------------------
int32_t EncodeJulianDay(int year, int month, int day);
double EncodeJulianDate(int year, int month, int day, int millisecond, int second, int minute,
                        int hour);
void DecodeJulianDay(double jd, int& year, int& month, int& day);
void DecodeJulianDate(double jd, int& year, int& month, int& day, int& hour, int& minute,
                      int& second, int& millisecond);
double DateTimeToJulianDate(TDateTime dt);
TDateTime JulianDateToDateTime(double jd);
// The local time now (from the injectable clock); rounded to whole seconds unless exact.
double NowJulianDate(bool exact);

// --- date texts ---------------------------------------------------------------------------
std::string FormatISODate(int year, int month, int day);
std::string FormatISODateTime(int year, int month, int day, int millisecond, int second,
                              int minute, int hour);
std::string JulianDateToISODate(double jd);
std::string JulianDateToISOText(double jd);
std::string DateToISOText(TDateTime dt);
// "yyyy-mm-dd" and "yyyy-mm-dd hh:nn:ss[.z]" with the time always present.
std::string JulianDateToUTF8Date(double jd);
std::string JulianDateToUTF8DateTime(double jd);
// Reads year, month, day and an optional time; digits after the seconds are a decimal
// fraction of a second (".5" is 500 ms). A missing minute or second reads as 0.
bool ParseISODateTime(std::string_view s, int& year, int& month, int& day, int& hour,
                      int& minute, int& second, int& millisecond);
// 0 when the text is no date or names a day that does not exist.
double ISOTextToJulianDate(std::string_view s);
// Raises EConvertError on an impossible date; 0 when the text is no date.
TDateTime ISOTextToDateTime(std::string_view s);
bool TryISOTextToDateTime(std::string_view s, TDateTime& dt);
std::string DateTimeToDisplayText(TDateTime dt);

}  // namespace tarvik
