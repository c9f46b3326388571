// The one abstraction through which the system reads and writes tabular data. A cursor moves
// forward over rows with Fetch; typed getters read the current row's column values, typed
// setters fill parameter values that a source writes on Append or binds to a statement.
// Columns and parameters are separate lists even when they describe the same table.
#pragma once

#include "data/DBException.h"
#include "data/FieldValues.h"
#include "data/LookupLists.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace tarvik {

namespace datacursor_detail {
// A double that holds a whole number small enough for an Int64: a parameter of no declared
// type takes it as that integer. Below 2^63 in magnitude the conversion truncates exactly as
// trunc does, without a library call (it runs for every bound value).
inline bool IsIntegralDouble(double d) {
    return std::fabs(d) < 9223372036854775807.0 && std::fabs(d - static_cast<double>(static_cast<int64_t>(d))) < 1e-14;
}
}  // namespace datacursor_detail

class TCSVCursor;
class TDataColumns;
class TDataCursor;

// A tagged value of a getter: unassigned, null, integer, float, text or a copy of bytes.
struct TDBNull {
    friend bool operator==(TDBNull, TDBNull) { return true; }
};
using TDBVariant =
    std::variant<std::monostate, TDBNull, int64_t, double, std::string, std::vector<uint8_t>>;

// One entry of an argument list of tagged values ("array of const").
class TConstArg {
public:
    enum class TKind : uint8_t { Integer, Boolean, Int64, Float, Text, Pointer, Object, Variant };

    // Integers that fit an Integer bind as one, wider ones as Int64.
    template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                               !std::is_same_v<T, char>,
                                           int> = 0>
    TConstArg(T v)
        : Kind((std::is_signed_v<T> && sizeof(T) <= 4) || sizeof(T) < 4 ? TKind::Integer
                                                                         : TKind::Int64),
          IntVal(static_cast<int64_t>(v)) {}
    TConstArg(bool v) : Kind(TKind::Boolean), IntVal(v ? 1 : 0) {}
    TConstArg(char v) : Kind(TKind::Text), Text(1, v) {}
    TConstArg(double v) : Kind(TKind::Float), FloatVal(v) {}
    TConstArg(const char* v) : Kind(TKind::Text), Text(v ? v : "") {}
    TConstArg(std::string v) : Kind(TKind::Text), Text(std::move(v)) {}
    TConstArg(std::string_view v) : Kind(TKind::Text), Text(v) {}
    // nil pointer
    TConstArg(std::nullptr_t) : Kind(TKind::Pointer) {}
    // a pointer to a field value
    TConstArg(const TFieldValue* v) : Kind(TKind::Pointer), Pointer(v) {}
    // a byte stream (nil binds null)
    TConstArg(datacursors::TBytesStream* v) : Kind(TKind::Object), Stream(v) {}
    // a variant, as a getter returns it (TDBNull{} is the null variant)
    TConstArg(TDBVariant v) : Kind(TKind::Variant), Var(std::move(v)) {}

    TKind Kind;
    int64_t IntVal = 0;
    double FloatVal = 0;
    std::string Text;
    const TFieldValue* Pointer = nullptr;
    datacursors::TBytesStream* Stream = nullptr;
    TDBVariant Var;
};
using TConstArgs = std::vector<TConstArg>;

class TDataColumn : public TObject {
public:
    explicit TDataColumn(TDataColumns* collection) : FCollection(collection) {}
    std::string ClassName() const override { return "TDataColumn"; }

    std::string Name;
    TColumnType ColumnType = TColumnType::ctUnknown;
    std::string DeclaredType;
    int32_t DeclaredTypeNum = 0;
    int32_t MaxLength = 0;
    int32_t Precision = 0;
    TFieldValue Value;
    std::string AutoValue;
    int32_t LookupListId = 0;  // > 0 a list; -1 a lookup held elsewhere; 0 none
    std::string DisplayLabel;
    std::string Units;
    std::string Notes;
    int32_t ColumnId = 0;
    int32_t ImportMatch = 0;
    TLookupList* LookupList = nullptr;  // not owned

    // Sets DeclaredType and reads length and decimals from it ("NUMERIC(12,3)").
    virtual void SetDeclaredType(const std::string& typeName);
    virtual std::string GetDeclaredType() const { return DeclaredType; }
    virtual TLookupList* GetLookupList() { return LookupList; }
    // Copies the description, not DeclaredTypeNum, Value or LookupList.
    virtual void Assign(const TDataColumn& source);

    TDataColumns* Collection() const { return FCollection; }
    TDataCursor* Cursor() const;
    int Index() const;
    std::string LabelText() const { return DisplayLabel.empty() ? Name : DisplayLabel; }
    int LookupCount();
    bool HasLookup() const { return LookupListId > 0 || LookupListId == -1; }
    // False for -1 or without a list.
    bool GetLookupPair(int index, int64_t& key, std::string& value);
    bool GetLookupValue(const std::string& key, std::string& value);
    // AValue becomes the display text (UTF-8) of the value whose id is the key, or null.
    bool GetLookupValue(const TFieldValue* key, TFieldValue& value);
    void GetLookupValues(TStrings& values);

private:
    TDataColumns* FCollection;
};

using TDataColumnClass = std::function<std::unique_ptr<TDataColumn>(TDataColumns*)>;

class TDataColumns : public TObject {
public:
    explicit TDataColumns(TDataCursor* cursor) : Cursor(cursor) {}
    std::string ClassName() const override { return "TDataColumns"; }

    TDataCursor* Cursor;
    // The item class when the list belongs to no cursor (a table's columns); else the
    // cursor's ColumnClass is used.
    TDataColumnClass ItemClass;

    int Count() const { return static_cast<int>(FItems.size()); }
    TDataColumn* GetItem(int index) const;
    TDataColumn* operator[](int index) const { return GetItem(index); }
    TDataColumn* New();
    void Delete(int index);
    // Moves the item at curIndex to newIndex, the items between shifting by one.
    void Move(int curIndex, int newIndex);
    void Clear() { FItems.clear(); }
    void Assign(const TDataColumns& source);
    TDataColumn* GetByName(std::string_view name) const;
    // -1, or "Column %s not found" raised through the cursor when asked.
    int FindIndex(std::string_view name, bool throwException) const;
    int IndexOf(const TDataColumn* column) const;
    void ClearValues();
    void GetNames(TStrings& list) const;

    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::vector<std::unique_ptr<TDataColumn>> FItems;
};

class TDataCursor : public TObject {
public:
    TDataCursor();
    ~TDataCursor() override;
    std::string ClassName() const override { return "TDataCursor"; }

    // The item class of both lists; a descendant sets it in its constructor, before any
    // column exists.
    TDataColumnClass ColumnClass;
    std::vector<TFieldValue> TempValues;
    int64_t CurRow = 0;
    int64_t RowCount = 0;
    bool Done = false;

    TDataColumns& Columns() const { return *FColumns; }
    TDataColumns& Params() const { return *FParams; }
    int ColumnCount() const { return FColumns->Count(); }
    int ParamCount() const { return FParams->Count(); }

    // ---- virtual operations ----
    virtual void SetColumnCount(int value);
    virtual void SetParamCount(int value);
    // Raises the cursor's error, fmt formatted with args: what the descendant's RaiseException
    // raises, else EDBException.
    [[noreturn]] void ThrowException(std::string_view fmt, const std::vector<TFormatArg>& args);
    virtual bool Fetch();
    virtual void Reset() { Done = false; }
    virtual PFieldValue GetValue(int fieldIndex);
    virtual void New() {}
    virtual TDataColumn* AddParam(const TDataColumn& column);
    virtual void AssignParams(const TDataCursor& cursor);
    virtual void SetValue(int fieldIndex, const TFieldValue* value, bool copy);
    virtual void Append() {}
    virtual TStorageType GetStorageType(int fieldIndex);
    virtual int32_t GetColumnSize(int fieldIndex);
    virtual int FindColumnIndex(std::string_view fieldName) const;
    virtual TDataColumn* FindColumn(std::string_view fieldName) const;
    virtual int FindParamIndex(std::string_view fieldName) const;
    virtual bool IsNull(int fieldIndex);
    virtual TDBVariant GetVariant(int fieldIndex);
    virtual int32_t GetInteger(int fieldIndex);
    virtual int64_t GetInt64(int fieldIndex);
    virtual double GetFloat(int fieldIndex);
    virtual TNumber GetNumber(int fieldIndex);
    virtual double GetJulianDate(int fieldIndex);
    virtual bool GetBoolean(int fieldIndex);
    virtual const void* GetBytes(int fieldIndex, int32_t& size);
    virtual std::string GetText(int fieldIndex);
    virtual std::string GetDisplayText(int fieldIndex);
    virtual const void* GetPChar(int fieldIndex, int32_t& len) { return GetBytes(fieldIndex, len); }
    virtual void SetNull(int fieldIndex);
    virtual void SetNumber(int fieldIndex, const TNumber& value);
    virtual void SetInteger(int fieldIndex, int32_t value);
    virtual void SetInt64(int fieldIndex, int64_t value);
    virtual void SetFloat(int fieldIndex, double value);
    virtual void SetJulianDate(int fieldIndex, double value);
    virtual void SetBoolean(int fieldIndex, bool value);
    virtual void SetBytes(int fieldIndex, const void* buffer, int32_t size, bool copy, bool utf8);
    virtual void SetText(int fieldIndex, std::string_view value, bool isUTF8 = true);
    virtual void SetPChar(int fieldIndex, const char* value, int32_t len, bool copy);
    // Copies the current row of cursor into the parameters, by position.
    virtual void SetRow(TDataCursor& cursor, bool copy, int startCol = 0);
    virtual void SetRow(const TConstArgs& params);
    // A variant argument: null gives SetNull, an integer SetInt64, a float SetFloat, a string
    // SetText; an unassigned or byte-array variant is an assertion failure.
    void SetVariant(int fieldIndex, const TDBVariant& value);
    // While cursor fetches a row: SetRow(cursor, true, 0) and Append.
    virtual void CopyFrom(TDataCursor& cursor);

    // ---- by name ----
    PFieldValue GetValue(std::string_view fieldName) { return GetValue(GetColumnIndex(fieldName)); }
    int GetColumnIndex(std::string_view fieldName) const;
    int GetParamIndex(std::string_view fieldName) const;
    bool HasColumn(std::string_view fieldName) const { return FindColumnIndex(fieldName) >= 0; }
    TDataColumn* FindParam(std::string_view fieldName) const;

    TStorageType GetStorageType(std::string_view n) { return GetStorageType(GetColumnIndex(n)); }
    int32_t GetColumnSize(std::string_view n) { return GetColumnSize(GetColumnIndex(n)); }
    bool IsNull(std::string_view n) { return IsNull(GetColumnIndex(n)); }
    TDBVariant GetVariant(std::string_view n) { return GetVariant(GetColumnIndex(n)); }
    int32_t GetInteger(std::string_view n) { return GetInteger(GetColumnIndex(n)); }
    int64_t GetInt64(std::string_view n) { return GetInt64(GetColumnIndex(n)); }
    double GetFloat(std::string_view n) { return GetFloat(GetColumnIndex(n)); }
    TNumber GetNumber(std::string_view n) { return GetNumber(GetColumnIndex(n)); }
    double GetJulianDate(std::string_view n) { return GetJulianDate(GetColumnIndex(n)); }
    bool GetBoolean(std::string_view n) { return GetBoolean(GetColumnIndex(n)); }
    const void* GetBytes(std::string_view n, int32_t& size) {
        return GetBytes(GetColumnIndex(n), size);
    }
    std::string GetText(std::string_view n) { return GetText(GetColumnIndex(n)); }
    std::string GetDisplayText(std::string_view n) { return GetDisplayText(GetColumnIndex(n)); }
    const void* GetPChar(std::string_view n, int32_t& len) { return GetPChar(GetColumnIndex(n), len); }

    void SetValue(std::string_view n, const TFieldValue* value, bool copy) {
        SetValue(GetParamIndex(n), value, copy);
    }
    void SetNull(std::string_view n) { SetNull(GetParamIndex(n)); }
    void SetNumber(std::string_view n, const TNumber& v) { SetNumber(GetParamIndex(n), v); }
    void SetInteger(std::string_view n, int32_t v) { SetInteger(GetParamIndex(n), v); }
    void SetInt64(std::string_view n, int64_t v) { SetInt64(GetParamIndex(n), v); }
    void SetFloat(std::string_view n, double v) { SetFloat(GetParamIndex(n), v); }
    void SetJulianDate(std::string_view n, double v) { SetJulianDate(GetParamIndex(n), v); }
    void SetBoolean(std::string_view n, bool v) { SetBoolean(GetParamIndex(n), v); }
    void SetText(std::string_view n, std::string_view v) { SetText(GetParamIndex(n), v); }
    void SetBytes(std::string_view n, const void* b, int32_t s, bool copy, bool utf8) {
        SetBytes(GetParamIndex(n), b, s, copy, utf8);
    }
    void SetPChar(std::string_view n, const char* v, int32_t len, bool copy) {
        SetPChar(GetParamIndex(n), v, len, copy);
    }

    // ---- further operations ----
    TDateTime GetDateTime(int fieldIndex);
    TDateTime GetDateTime(std::string_view n) { return GetDateTime(GetColumnIndex(n)); }
    void SetDateTime(int fieldIndex, TDateTime value);
    void SetDateTime(std::string_view n, TDateTime value) { SetDateTime(GetParamIndex(n), value); }
    // Nil when there are no bytes; with copy a stream of its own, else one referring to the
    // cursor's buffer (valid until the row changes). The caller frees it.
    std::unique_ptr<datacursors::TBytesStream> GetBytesStream(int fieldIndex, bool copy);
    std::unique_ptr<datacursors::TBytesStream> GetBytesStream(std::string_view n, bool copy) {
        return GetBytesStream(GetColumnIndex(n), copy);
    }
    std::string GetBytesString(int fieldIndex);
    std::string GetBytesString(std::string_view n) { return GetBytesString(GetColumnIndex(n)); }
    TFieldValueA GetRow();
    void SetBLOBFile(int fieldIndex, const std::string& fileName);
    void SetBLOBFile(std::string_view n, const std::string& f) { SetBLOBFile(GetParamIndex(n), f); }
    void SetBytesStream(int fieldIndex, datacursors::TBytesStream* stream, bool copy);
    void SetBytesStream(std::string_view n, datacursors::TBytesStream* s, bool copy) {
        SetBytesStream(GetParamIndex(n), s, copy);
    }
    void SetBytesString(int fieldIndex, const std::string& value, bool copy);
    void SetBytesString(std::string_view n, const std::string& v, bool copy) {
        SetBytesString(GetParamIndex(n), v, copy);
    }
    [[noreturn]] void ThrowException(const std::string& message) { ThrowException("%s", {message}); }

    // ---- CSV export (written through the CSV cursor, default separator, quote and decimal) ----
    // A new file with a header from the columns and one line per row fetched.
    void ExportCSV(const std::string& fileName, TCSVEncoding encoding);
    // The same as text.
    std::string GetCSV();

protected:
    // The rows of an export: every row this cursor still fetches.
    virtual void WriteCSVRows(TCSVCursor& csv);

    // Descendants raise their own exception class here. The raise is split from ThrowException
    // because compilers do not trust [[noreturn]] through a virtual call: callers of
    // ThrowException must see a function that never returns.
    virtual void RaiseException(std::string_view fmt, const std::vector<TFormatArg>& args) {}

    // The value a getter reads: the column's own, or what GetValue returns while unknown.
    const TFieldValue* CurrentValue(int fieldIndex);
    TDataColumn& ParamAt(int fieldIndex);

private:
    std::unique_ptr<TDataColumns> FColumns;
    std::unique_ptr<TDataColumns> FParams;
};

}  // namespace tarvik
