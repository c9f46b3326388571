// What every tabular source hands out: operations on field values as cursors use them
// (owning and referring byte kinds, conversions by column type), the number record of
// thematic queries, the process-wide registry of named automatic values, and the byte stream
// in which binary column values travel.
//
// The value record itself is the one of core/DataCore.h. Cursors build only these kinds:
// stUnknown, stNull, stInt64, stDouble, the referring stPointer/stPointerUTF8 and the owning
// stBytes/stBytesUTF8 (an owning kind is its referring kind plus two); the readers here accept
// every kind of the record.
#pragma once

#include "core/DataCore.h"
#include "platform/rtl/Classes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

using PFieldValue = TFieldValue*;
using TFieldValueA = std::vector<TFieldValue>;

enum class TCSVEncoding : uint8_t { enDefault, enANSI, enUTF8, enUTF16 };

enum TNumType : uint8_t { ntNull, ntInt, ntFloat };

struct TNumber {
    int32_t Count = 0;  // rows holding the value, kept by thematic queries
    TNumType NumType = ntNull;
    union {
        int64_t IntVal = 0;
        double FloatVal;
    };
};
using TNumberList = std::vector<TNumber>;

struct TRange {
    TNumber Min, Max;
    std::string Text;
    int32_t Count = 0;
};
using TRanges = std::vector<TRange>;

// ---- field values ----

// Unknown, length 0, payload 0; the byte buffer is kept for reuse.
void InitFieldValue(TFieldValue& v);
void SetFieldNull(TFieldValue& v);
void SetFieldInt64(TFieldValue& v, int64_t value);
void SetFieldDouble(TFieldValue& v, double value);
// With copy: the owning kind with a copy of the bytes; without: the referring kind.
void SetFieldBytes(TFieldValue& v, const void* buffer, int32_t size, bool copy, bool utf8);
void SetFieldText(TFieldValue& v, std::string_view text);
// Makes the own buffer at least size bytes, rounded up to a multiple of 32; never shrinks.
void ReserveFieldBytes(TFieldValue& v, int32_t size);
void CopyFieldValue(const TFieldValue& src, TFieldValue& dst, bool copy);
// A referring value becomes the owning kind with a copy of its bytes.
void OwnFieldBytes(TFieldValue& v);
const void* GetFieldBytes(const TFieldValue& v, int32_t& size);
const void* GetFieldPointer(const TFieldValue& v);
bool IsFieldBytesKind(TStorageType t);
bool IsFieldTextKind(TStorageType t);

// One character per byte (Latin-1), up to the first zero byte.
std::string BytesToText(const void* buffer, int32_t len);
// The UTF-8 bytes up to len or the first zero byte.
std::string UTF8BytesToText(const void* buffer, int32_t len);

std::string FieldValueToText(const TFieldValue& v, TColumnType columnType);
// Null and unknown give the smallest Int64, which matches no stored id.
int64_t FieldValueToInt64(const TFieldValue& v);
double FieldValueToFloat(const TFieldValue& v);

// ---- numbers ----

// 0 empty, 1 integer, 2 float, 3 not a number. Digit strings starting with "0" and longer
// than one character, and digit strings over 16 characters without a decimal character,
// stay text (codes, identifiers).
uint8_t ParseNumberText(std::string_view text, int64_t& intVal, double& floatVal,
                        char decimalChar);
uint8_t ClassifyNumberText(std::string_view text);
// The whole text is an optional "-" and digits within the Int64 range.
bool TryParseWholeInt64(std::string_view text, int64_t& value);
TNumber TextToNumber(std::string_view text);
std::string NumberToText(const TNumber& n);
std::string NumberToUSText(const TNumber& n);
double NumberToFloat(const TNumber& n);
// Null sorts first; floats compare with a tolerance of 1e-12.
int CompareNumbers(const TNumber& a, const TNumber& b);

// ---- automatic values ----

struct TAutoValue {
    std::string Name;
    TColumnType DataType = TColumnType::ctUnknown;
    int64_t IValue = 0;
    double DValue = 0;
    std::string SValue;
};
using PAutoValue = TAutoValue*;

// Named integer, float or text values; keys match ignoring case and blanks ("Max Id" finds
// "maxid"). Entries are appended on first use and never removed.
class TAutoValues : public TObject {
public:
    std::string ClassName() const override { return "TAutoValues"; }
    bool HasValue(std::string_view key, PAutoValue& value);
    bool HasValue(std::string_view key);
    int64_t GetIValue(std::string_view key);
    double GetDValue(std::string_view key);
    std::string GetSValue(std::string_view key);
    void SetIValue(std::string_view key, int64_t value);
    void SetDValue(std::string_view key, double value);
    void SetSValue(std::string_view key, const std::string& value);
    int Count() const { return static_cast<int>(FValues.size()); }

private:
    PAutoValue Find(std::string_view key);
    PAutoValue FindOrAdd(std::string_view key);
    // Stable addresses: callers keep PAutoValue pointers.
    std::vector<std::unique_ptr<TAutoValue>> FValues;
};

TAutoValues& AutoValues();

namespace datacursors {

enum class TContentType : uint8_t { ctOther, ctJPEG, ctPNG };

// The memory stream of binary column values: it owns a block growing in steps of 8192 bytes,
// or refers to memory of a cursor (SetPointer), which it may read and overwrite but never
// resize. Not the run-time library's TBytesStream.
class TBytesStream : public TStream {
public:
    TBytesStream() = default;
    ~TBytesStream() override;
    std::string ClassName() const override { return "TBytesStream"; }

    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;
    int64_t Seek(int64_t offset, TSeekOrigin origin) override;
    int64_t GetSize() override { return FSize; }
    void SetSize(int64_t newSize) override;
    virtual void SetCapacity(int64_t newCapacity);
    virtual void* Realloc(int64_t newCapacity);

    void SetPointer(void* ptr, int64_t size);
    void Clear();
    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream);
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName);
    TContentType ContentType() const;
    // The bytes as they are, taken as UTF-8 text.
    std::string ToUTF8String() const;

    void* Memory() const { return FMemory; }
    int64_t Capacity() const { return FCapacity; }
    int64_t Position() const { return FPosition; }
    bool GrowOnly = false;
    bool OwnsMem() const { return FOwnsMem; }

private:
    void EnsureCapacity(int64_t size);
    void* FMemory = nullptr;
    int64_t FSize = 0;
    int64_t FPosition = 0;
    int64_t FCapacity = 0;
    bool FOwnsMem = true;
};

}  // namespace datacursors

}  // namespace tarvik
