/*
 * Columns describe what a cursor reads and parameters what it writes, and each holds its own value
 * in one tagged TFieldValue. Typed readers fetch that value through CurrentValue and convert it on
 * the spot, so a column can be read as number, date, text or bytes whatever its storage. Typed
 * writers put the converted value into the parameter first and then hand it to SetValue, the one
 * point where a descendant sees a write. The base class has no rows of its own: Fetch ends at
 * once, and descendants supply the data through Fetch, GetValue, SetValue and Append. Scratch
 * entries in TempValues keep formatted text alive after GetBytes returns.
 */
#include "data/DataCursor.h"

#include "core/USFormat.h"
#include "platform/rtl/Assert.h"

#include <cmath>

namespace tarvik {

namespace datacursor_detail {

constexpr const char* ModuleName = "DataCursor";

// A sign and digits from the start (after blanks); what follows is ignored; no digits give 0.
int64_t LeadingInt64(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    uint64_t v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        const uint64_t next = v * 10 + uint64_t(s[i] - '0');
        if (next / 10 != v) break;  // further digits would overflow
        v = next;
    }
    // The digits are negated while still unsigned, so "-9223372036854775808" reaches the smallest
    // int64 without a signed overflow on the way.
    return negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

// Blanks around the number are allowed, but empty text and text with a comma fail, so "1,234.5" is
// no number here instead of turning into 1234.5 or 1. The result is false for those, and v should
// then not be used.
bool ParseDotFloat(std::string_view s, double& v) {
    const std::string t = Trim(s);
    if (t.empty()) return false;
    // The fixed settings read "." only; commas are not separators here.
    if (t.find(',') != std::string::npos) return false;
    return TryStrToFloat(t, v, USFormatSettings());
}

// NaN, infinities and values outside int64 give 0, because casting them would be undefined. The
// upper bound literal is rounded to 2^63 as a double, which is why it is excluded with >=. With
// the default rounding mode ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int64_t RoundHalfEven(double d) {
    if (!std::isfinite(d) || d >= 9223372036854775807.0 || d < -9223372036854775808.0) return 0;
    return static_cast<int64_t>(std::nearbyint(d));
}

std::string ByteText(const TFieldValue& v) {
    int32_t len = 0;
    const void* p = GetFieldBytes(v, len);
    return BytesToText(p, len);
}

}  // namespace datacursor_detail

// ---- TDataColumn ----

void TDataColumn::SetDeclaredType(const std::string& typeName) {
    // The length and precision are taken from the first pair of brackets. "DECIMAL(10,2)" gives
    // MaxLength 10 and Precision 2, while a type without brackets, such as "TEXT", leaves both as
    // they were.
    DeclaredType = typeName;
    const size_t a = typeName.find('(');
    if (a == std::string::npos) return;
    const size_t c = typeName.find(')');
    if (c == std::string::npos || c < a) return;
    const size_t b = typeName.find(',');
    const size_t d = typeName.find(' ', a);
    size_t lengthEnd = c;
    // The comma must lie inside the brackets to count. Without one, a blank inside them ends the
    // length, so "VARCHAR2(20 CHAR)" gives 20 and the unit word is ignored.
    if (b != std::string::npos && b > a && b < c) {
        Precision = StrToIntDef(Trim(typeName.substr(b + 1, c - b - 1)), 0);
        lengthEnd = b;
    } else if (d != std::string::npos && d < c) {
        lengthEnd = d;
    }
    MaxLength = StrToIntDef(Trim(typeName.substr(a + 1, lengthEnd - a - 1)), 0);
}

// Copies the definition only. Value stays as it is and so does the owning collection, which lets
// one cursor's columns serve as another's parameters without carrying a row along.
void TDataColumn::Assign(const TDataColumn& source) {
    Name = source.Name;
    ColumnType = source.ColumnType;
    DeclaredType = source.DeclaredType;
    MaxLength = source.MaxLength;
    Precision = source.Precision;
    LookupListId = source.LookupListId;
    AutoValue = source.AutoValue;
    Units = source.Units;
    DisplayLabel = source.DisplayLabel;
    Notes = source.Notes;
    ColumnId = source.ColumnId;
    ImportMatch = source.ImportMatch;
}

TDataCursor* TDataColumn::Cursor() const { return FCollection ? FCollection->Cursor : nullptr; }

// The position is searched for at each call and not stored, so it stays right after Move and
// Delete. A column outside a collection gives -1.
int TDataColumn::Index() const { return FCollection ? FCollection->IndexOf(this) : -1; }

int TDataColumn::LookupCount() {
    TLookupList* list = GetLookupList();
    return list ? list->Values().Count() : 0;
}

// True means only that a lookup list exists; the index is passed on to the list without a check
// here.
bool TDataColumn::GetLookupPair(int index, int64_t& key, std::string& value) {
    TLookupList* list = LookupListId == -1 ? nullptr : GetLookupList();
    if (!list) return false;
    list->Values().GetLookupPair(index, key, value);
    return true;
}

bool TDataColumn::GetLookupValue(const std::string& key, std::string& value) {
    value.clear();
    TLookupList* list = GetLookupList();
    return list && list->Values().GetLookupValue(key, value);
}

// Two kinds of miss are kept apart. Without a list or a key the value is merely initialised, while
// a key that is no integer, or one that the list does not hold, gives an explicit null.
bool TDataColumn::GetLookupValue(const TFieldValue* key, TFieldValue& value) {
    InitFieldValue(value);
    TLookupList* list = GetLookupList();
    if (!list || !key) return false;
    int64_t id = 0;
    try {
        id = FieldValueToInt64(*key);
    } catch (const EConvertError&) {
        SetFieldNull(value);
        return false;
    }
    std::string text;
    if (list->Values().GetLookupValue(id, text)) {
        SetFieldText(value, text);
        return true;
    }
    SetFieldNull(value);
    return false;
}

// Each string carries its position in the lookup list, packed into the object pointer. It is a
// number and no real object, so it must not be dereferenced or freed.
void TDataColumn::GetLookupValues(TStrings& values) {
    values.Clear();
    TLookupList* list = GetLookupList();
    if (!list) return;
    for (int i = 0; i < list->Values().Count(); ++i)
        values.AddObject(list->Values()[i]->DisplayValue,
                         reinterpret_cast<TObject*>(static_cast<intptr_t>(i)));
}

// ---- TDataColumns ----

TDataColumn* TDataColumns::GetItem(int index) const {
    // Move and Delete call this just for the range check, so a bad index throws before anything
    // has been changed.
    if (index < 0 || index >= Count())
        throw EListError(Format("List index out of bounds (%d)", index));
    return FItems[static_cast<size_t>(index)].get();
}

// The collection's own ItemClass goes before the cursor's ColumnClass, and a plain TDataColumn is
// the last resort. Items are held by unique_ptr, so the returned pointer stays good while the list
// grows, until that column is deleted.
TDataColumn* TDataColumns::New() {
    if (ItemClass)
        FItems.push_back(ItemClass(this));
    else if (Cursor && Cursor->ColumnClass)
        FItems.push_back(Cursor->ColumnClass(this));
    else
        FItems.push_back(std::make_unique<TDataColumn>(this));
    return FItems.back().get();
}

// newIndex is the position after the move. With A, B, C, D, Move(0, 2) first leaves B, C, D and
// then inserts at 2, giving B, C, A, D. Moving to the last place works too, since after the erase
// that index equals the end.
void TDataColumns::Move(int curIndex, int newIndex) {
    GetItem(curIndex);
    GetItem(newIndex);
    if (curIndex == newIndex) return;
    std::unique_ptr<TDataColumn> item = std::move(FItems[static_cast<size_t>(curIndex)]);
    FItems.erase(FItems.begin() + curIndex);
    FItems.insert(FItems.begin() + newIndex, std::move(item));
}

void TDataColumns::Delete(int index) {
    GetItem(index);
    FItems.erase(FItems.begin() + index);
}

// Assigning a collection to itself has to stop here, as the clear would destroy the source.
// Otherwise the old columns are freed, so pointers to them end, and new ones are made by New in
// this collection's own column class.
void TDataColumns::Assign(const TDataColumns& source) {
    if (&source == this) return;
    FItems.clear();
    for (const auto& c : source.FItems) New()->Assign(*c);
}

TDataColumn* TDataColumns::GetByName(std::string_view name) const {
    for (const auto& c : FItems)
        if (SameText(c->Name, name)) return c.get();
    return nullptr;
}

// The match ignores case, and with duplicate names the first column wins. A missing name gives -1
// unless throwException is set.
int TDataColumns::FindIndex(std::string_view name, bool throwException) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (SameText(FItems[i]->Name, name)) return static_cast<int>(i);
    if (throwException) {
        // The cursor's ThrowException does not return, so the plain EDBException below serves
        // collections that have no cursor.
        if (Cursor) Cursor->ThrowException("Column %s not found", {TFormatArg(name)});
        throw EDBException(Format("Column %s not found", name));
    }
    return -1;
}

int TDataColumns::IndexOf(const TDataColumn* column) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == column) return static_cast<int>(i);
    return -1;
}

// A value reset here no longer holds the last row, which matters because CurrentValue trusts
// whatever is stored until it is unknown again.
void TDataColumns::ClearValues() {
    for (auto& c : FItems) InitFieldValue(c->Value);
}

void TDataColumns::GetNames(TStrings& list) const {
    for (const auto& c : FItems) list.Add(c->Name);
}

// ---- TDataCursor ----

TDataCursor::TDataCursor()
    : FColumns(std::make_unique<TDataColumns>(this)), FParams(std::make_unique<TDataColumns>(this)) {}

TDataCursor::~TDataCursor() = default;

// Surplus columns go from the end, so those that remain keep their index, definition and value.
void TDataCursor::SetColumnCount(int value) {
    while (FColumns->Count() > value) FColumns->Delete(FColumns->Count() - 1);
    while (FColumns->Count() < value) FColumns->New();
    // Every column keeps a scratch entry, also when there are more parameters.
    TempValues.resize(static_cast<size_t>(std::max(value, FParams->Count())));
}

void TDataCursor::SetParamCount(int value) {
    while (FParams->Count() > value) FParams->Delete(FParams->Count() - 1);
    while (FParams->Count() < value) FParams->New();
}

// RaiseException may throw an exception of its own kind. Should it return, EDBException is thrown
// with the same text, so callers can count on control not coming back.
void TDataCursor::ThrowException(std::string_view fmt, const std::vector<TFormatArg>& args) {
    RaiseException(fmt, args);
    throw EDBException(FormatV(fmt, args));
}

bool TDataCursor::Fetch() {
    FColumns->ClearValues();
    return false;
}

// The pointer leads into the column itself and is not a copy, so it shows later changes and ends
// with the column.
PFieldValue TDataCursor::GetValue(int fieldIndex) { return &FColumns->GetItem(fieldIndex)->Value; }

TDataColumn* TDataCursor::AddParam(const TDataColumn& column) {
    TDataColumn* p = FParams->New();
    p->Assign(column);
    return p;
}

// The source's columns, not its parameters, become the parameters here. Their values are not taken
// over; SetRow does that row by row.
void TDataCursor::AssignParams(const TDataCursor& cursor) {
    FParams->Assign(cursor.Columns());
    TempValues.resize(static_cast<size_t>(std::max(FParams->Count(), FColumns->Count())));
}

// A null pointer means no change and does not store a null; SetNull is for that. The typed setters
// pass the parameter's own value, already stored, so there is nothing left to do for it here.
void TDataCursor::SetValue(int fieldIndex, const TFieldValue* value, bool copy) {
    TDataColumn& param = ParamAt(fieldIndex);
    if (!value || value == &param.Value) return;
    // A whole double travels as an integer, except in a date column, where an integer n
    // would mean the Julian date n - 0.5.
    if (value->StorageType == stDouble && param.ColumnType != ctDateTime &&
        datacursor_detail::IsIntegralDouble(value->FloatVal)) {
        // For example 3.0 is stored as the integer 3. In a date column 2451545.0 is noon on 1
        // January 2000, but as an integer it would read back as 2451544.5, the midnight before.
        SetFieldInt64(param.Value, static_cast<int64_t>(value->FloatVal));
        return;
    }
    CopyFieldValue(*value, param.Value, copy);
}

// Unknown storage marks a value that has not been loaded, and only then is GetValue asked, which
// lets a descendant decode a field on first use. A null counts as loaded. The result can be a null
// pointer, so the readers check for it.
const TFieldValue* TDataCursor::CurrentValue(int fieldIndex) {
    TDataColumn* column = FColumns->GetItem(fieldIndex);
    if (column->Value.StorageType != stUnknown) return &column->Value;
    return GetValue(fieldIndex);
}

TDataColumn& TDataCursor::ParamAt(int fieldIndex) { return *FParams->GetItem(fieldIndex); }

TStorageType TDataCursor::GetStorageType(int fieldIndex) {
    const TFieldValue* v = CurrentValue(fieldIndex);
    return v ? v->StorageType : stUnknown;
}

int32_t TDataCursor::GetColumnSize(int fieldIndex) {
    const TFieldValue* v = CurrentValue(fieldIndex);
    return v ? v->Length : 0;
}

int TDataCursor::FindColumnIndex(std::string_view fieldName) const {
    return FColumns->FindIndex(fieldName, false);
}

TDataColumn* TDataCursor::FindColumn(std::string_view fieldName) const {
    const int i = FindColumnIndex(fieldName);
    return i < 0 ? nullptr : FColumns->GetItem(i);
}

int TDataCursor::FindParamIndex(std::string_view fieldName) const {
    return FParams->FindIndex(fieldName, false);
}

// Unlike FindColumnIndex, which gives -1, this throws for a missing name, so its result can be
// used as an index without a check.
int TDataCursor::GetColumnIndex(std::string_view fieldName) const {
    const int i = FindColumnIndex(fieldName);
    if (i < 0) const_cast<TDataCursor*>(this)->ThrowException("Column %s not found", {TFormatArg(fieldName)});
    return i;
}

int TDataCursor::GetParamIndex(std::string_view fieldName) const {
    const int i = FindParamIndex(fieldName);
    if (i < 0)
        const_cast<TDataCursor*>(this)->ThrowException("Parameter %s not found", {TFormatArg(fieldName)});
    return i;
}

TDataColumn* TDataCursor::FindParam(std::string_view fieldName) const {
    const int i = FindParamIndex(fieldName);
    return i < 0 ? nullptr : FParams->GetItem(i);
}

// True only for an explicit null. A value still unknown after loading is not null here, although
// the numeric readers give 0 for both.
bool TDataCursor::IsNull(int fieldIndex) { return GetStorageType(fieldIndex) == stNull; }

// Unknown values give an empty variant and nulls TDBNull, so the caller can tell them apart. Text
// and binary bytes are copied and outlive the row.
TDBVariant TDataCursor::GetVariant(int fieldIndex) {
    const TFieldValue* v = CurrentValue(fieldIndex);
    if (!v || v->StorageType == stUnknown) return std::monostate();
    switch (v->StorageType) {
        case stNull: return TDBNull();
        case stInt64: return v->IntVal;
        case stDouble: return v->FloatVal;
        default: break;
    }
    int32_t len = 0;
    const Byte* p = static_cast<const Byte*>(GetFieldBytes(*v, len));
    if (IsTextStorage(v->StorageType)) return UTF8BytesToText(p, len);
    if (IsBinaryStorage(v->StorageType)) return std::vector<uint8_t>(p, p + (p ? len : 0));
    return std::monostate();
}

int32_t TDataCursor::GetInteger(int fieldIndex) {
    // Keeps the low 32 bits and does not clamp: 4294967301 comes out as 5. Use GetInt64 where
    // larger values can occur.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(GetInt64(fieldIndex))));
}

int64_t TDataCursor::GetInt64(int fieldIndex) {
    const TFieldValue* v = CurrentValue(fieldIndex);
    if (!v) return 0;
    switch (v->StorageType) {
        case stInt64: return v->IntVal;
        case stDouble: return datacursor_detail::RoundHalfEven(v->FloatVal);
        case stUnknown:
        case stNull: return 0;
        // Text gives its leading digits, so "12 km" reads as 12 and "3.9" as 3, cut and not
        // rounded as a stored double would be.
        default: return datacursor_detail::LeadingInt64(datacursor_detail::ByteText(*v));
    }
}

double TDataCursor::GetFloat(int fieldIndex) {
    const TFieldValue* v = CurrentValue(fieldIndex);
    if (!v) return 0;
    switch (v->StorageType) {
        case stInt64: return static_cast<double>(v->IntVal);
        case stDouble: return v->FloatVal;
        case stUnknown:
        case stNull: return 0;
        default: {
            // Text that is no number reads as 0.
            double d = 0;
            return datacursor_detail::ParseDotFloat(datacursor_detail::ByteText(*v), d) ? d : 0;
        }
    }
}

TNumber TDataCursor::GetNumber(int fieldIndex) {
    TNumber n;
    const TFieldValue* v = CurrentValue(fieldIndex);
    if (!v) return n;
    switch (v->StorageType) {
        case stInt64:
            n.NumType = ntInt;
            n.IntVal = v->IntVal;
            return n;
        case stDouble:
            n.NumType = ntFloat;
            n.FloatVal = v->FloatVal;
            return n;
        case stUnknown:
        case stNull: return n;
        default: break;
    }
    // Text that is no number is null.
    const std::string text = Trim(datacursor_detail::ByteText(*v));
    int64_t i = 0;
    double d = 0;
    // The integer reading is tried first because a double cannot hold every int64:
    // "9007199254740993" stays exact here but would become 9007199254740992 as a float.
    if (TryParseWholeInt64(text, i)) {
        n.NumType = ntInt;
        n.IntVal = i;
    } else if (datacursor_detail::ParseDotFloat(text, d)) {
        n.NumType = ntFloat;
        n.FloatVal = d;
    }
    return n;
}

double TDataCursor::GetJulianDate(int fieldIndex) {
    const TFieldValue* v = CurrentValue(fieldIndex);
    if (!v) return 0;
    switch (v->StorageType) {
        // An integer date n stands for the start of its day, which lies at n - 0.5 because Julian
        // days begin at noon. Zero means no date and must stay 0 instead of becoming -0.5.
        case stInt64: return v->IntVal == 0 ? 0 : static_cast<double>(v->IntVal) - 0.5;
        case stDouble: return v->FloatVal;
        case stUnknown:
        case stNull: return 0;
        default: return ISOTextToJulianDate(datacursor_detail::ByteText(*v));
    }
}

bool TDataCursor::GetBoolean(int fieldIndex) {
    const TFieldValue* v = CurrentValue(fieldIndex);
    if (!v) return false;
    switch (v->StorageType) {
        case stInt64: return v->IntVal != 0;
        case stDouble: return v->FloatVal != 0;  // a NaN is true
        case stUnknown:
        case stNull: return false;
        default: {
            const std::string t = UpperCase(Trim(datacursor_detail::ByteText(*v)));
            // Only the first character counts, so "yes", "True" and "10" are true, while "2" is
            // false as text although the integer 2 is true.
            return !t.empty() && (t[0] == '1' || t[0] == 'T' || t[0] == 'Y');
        }
    }
}

// Text and binary values are returned where they lie, with no copy. Numbers have no bytes to point
// at, so they are formatted as text first, and dates as ISO text. A null gives a null pointer and
// size 0.
const void* TDataCursor::GetBytes(int fieldIndex, int32_t& size) {
    size = 0;
    const TFieldValue* v = CurrentValue(fieldIndex);
    if (!v) return nullptr;
    const TColumnType type = FColumns->GetItem(fieldIndex)->ColumnType;
    std::string text;
    switch (v->StorageType) {
        case stUnknown:
        case stNull: return nullptr;
        case stInt64:
            if (type == ctDateTime)
                text = v->IntVal == 0 ? std::string() : JulianDateToISODate(double(v->IntVal) - 0.5);
            else
                text = IntToStr(v->IntVal);
            break;
        case stDouble:
            if (type == ctDateTime)
                text = v->FloatVal == 0 ? std::string() : JulianDateToISOText(v->FloatVal);
            else
                text = USFloatToStr(v->FloatVal);
            break;
        default: return GetFieldBytes(*v, size);
    }
    // SetParamCount does not size this list, and an index may lie beyond it, so it grows on
    // demand.
    if (TempValues.size() <= static_cast<size_t>(fieldIndex))
        TempValues.resize(static_cast<size_t>(fieldIndex) + 1);
    TFieldValue& temp = TempValues[static_cast<size_t>(fieldIndex)];
    // The bytes are copied since text is local. The entry belongs to this column, so results for
    // two columns can be used together, but formatting the same column again replaces the earlier
    // one.
    SetFieldBytes(temp, text.data(), static_cast<int32_t>(text.size()), true, false);
    return GetFieldBytes(temp, size);
}

std::string TDataCursor::GetText(int fieldIndex) {
    const TFieldValue* v = CurrentValue(fieldIndex);
    return v ? FieldValueToText(*v, FColumns->GetItem(fieldIndex)->ColumnType) : std::string();
}

std::string TDataCursor::GetDisplayText(int fieldIndex) {
    const TFieldValue* v = CurrentValue(fieldIndex);
    if (!v || v->StorageType == stNull) return std::string();
    TDataColumn* column = FColumns->GetItem(fieldIndex);
    const std::string text = FieldValueToText(*v, column->ColumnType);
    if (text.empty()) return text;
    if (TLookupList* list = column->GetLookupList()) {
        std::string display;
        // The value's text is looked up first. For a list with a positive ListId an integer is
        // then tried as a key, and if neither is found the plain text is shown.
        if (list->Values().GetLookupValue(text, display)) return display;
        if (list->ListId > 0 && v->StorageType == stInt64 &&
            list->Values().GetLookupValue(v->IntVal, display))
            return display;
    }
    return text;
}

// The null is written straight into the parameter and then announced through SetValue, so an
// override is told of nulls as of other values.
void TDataCursor::SetNull(int fieldIndex) {
    TDataColumn& p = ParamAt(fieldIndex);
    SetFieldNull(p.Value);
    SetValue(fieldIndex, &p.Value, false);
}

void TDataCursor::SetNumber(int fieldIndex, const TNumber& value) {
    switch (value.NumType) {
        case ntInt: SetInt64(fieldIndex, value.IntVal); break;
        case ntFloat: SetFloat(fieldIndex, value.FloatVal); break;
        default: SetNull(fieldIndex); break;
    }
}

void TDataCursor::SetInteger(int fieldIndex, int32_t value) { SetInt64(fieldIndex, value); }

void TDataCursor::SetInt64(int fieldIndex, int64_t value) {
    TDataColumn& p = ParamAt(fieldIndex);
    SetFieldInt64(p.Value, value);
    SetValue(fieldIndex, &p.Value, false);
}

void TDataCursor::SetFloat(int fieldIndex, double value) {
    TDataColumn& p = ParamAt(fieldIndex);
    // The conversion of whole numbers is repeated here because SetValue returns early for the
    // parameter's own value and would not do it.
    if (datacursor_detail::IsIntegralDouble(value) && p.ColumnType != ctDateTime)
        SetFieldInt64(p.Value, static_cast<int64_t>(value));
    else
        SetFieldDouble(p.Value, value);
    SetValue(fieldIndex, &p.Value, false);
}

// Stores the double directly, since SetFloat would turn a whole value into an integer while the
// type is unknown, and so shift it by half a day. The type is set before SetValue so that an
// override already sees a date column.
void TDataCursor::SetJulianDate(int fieldIndex, double value) {
    TDataColumn& p = ParamAt(fieldIndex);
    SetFieldDouble(p.Value, value);
    if (p.ColumnType == ctUnknown) p.ColumnType = ctDateTime;
    SetValue(fieldIndex, &p.Value, false);
}

void TDataCursor::SetBoolean(int fieldIndex, bool value) {
    TDataColumn& p = ParamAt(fieldIndex);
    SetFieldInt64(p.Value, value ? 1 : 0);
    SetValue(fieldIndex, &p.Value, false);
}

// The copy flag goes to both SetFieldBytes and SetValue, so an override knows whether the bytes
// were copied or still belong to the caller.
void TDataCursor::SetBytes(int fieldIndex, const void* buffer, int32_t size, bool copy, bool utf8) {
    TDataColumn& p = ParamAt(fieldIndex);
    SetFieldBytes(p.Value, buffer, size, copy, utf8);
    SetValue(fieldIndex, &p.Value, copy);
}

// Text is converted to the parameter's type where it can be read as such. What cannot be converted
// falls through to the end and is kept as text, so a bad number is not turned into 0 or null.
void TDataCursor::SetText(int fieldIndex, std::string_view value, bool) {
    TDataColumn& p = ParamAt(fieldIndex);
    std::string text(value);
    // Empty text means null for numbers, booleans and dates. In a text column it stays an empty
    // string, which is not the same as null.
    if (p.ColumnType != ctUnknown && p.ColumnType != ctText && text.empty()) {
        SetNull(fieldIndex);
        return;
    }
    switch (p.ColumnType) {
        case ctInteger: {
            int64_t i = 0;
            if (TryParseWholeInt64(text, i)) {
                SetInt64(fieldIndex, i);
                return;
            }
            break;
        }
        case ctFloat: {
            double d = 0;
            // The parser would accept blanks around the number, but here such text is kept as it
            // was given: "1.5" becomes a float and " 1.5" stays text.
            if (datacursor_detail::ParseDotFloat(text, d) && text == Trim(text)) {
                SetFloat(fieldIndex, d);
                return;
            }
            break;
        }
        case ctBoolean: {
            text = UpperCase(Trim(text));
            // Whole words are compared, stricter than GetBoolean, which looks at the first letter
            // only. "Yellow" is therefore not stored as true.
            for (const char* t : {"1", "T", "TRUE", "Y", "YES"})
                if (text == t) {
                    SetBoolean(fieldIndex, true);
                    return;
                }
            for (const char* f : {"0", "FALSE", "F", "N", "NO"})
                if (text == f) {
                    SetBoolean(fieldIndex, false);
                    return;
                }
            break;
        }
        case ctUnknown: {
            int64_t i = 0;
            double d = 0;
            // Without a declared type the text decides: the parser's result selects null, integer
            // or float, and other text is stored unchanged below.
            switch (ParseNumberText(text, i, d, '.')) {
                case 0: SetNull(fieldIndex); return;
                case 1: SetInt64(fieldIndex, i); return;
                case 2: SetFloat(fieldIndex, d); return;
                default: break;
            }
            break;
        }
        default: break;
    }
    SetBytes(fieldIndex, text.data(), static_cast<int32_t>(text.size()), true, true);
}

void TDataCursor::SetPChar(int fieldIndex, const char* value, int32_t len, bool copy) {
    SetBytes(fieldIndex, value, len, copy, true);
}

void TDataCursor::SetRow(TDataCursor& cursor, bool copy, int startCol) {
    // Columns and parameters are paired by position, and the shorter side sets the end: with 5
    // columns and 3 parameters, last is 2 and the remaining columns are ignored. startCol skips
    // the same number on both sides.
    const int last = std::min(cursor.ColumnCount(), ParamCount()) - 1;
    for (int i = startCol; i <= last; ++i) SetValue(i, cursor.GetValue(i), copy);
}

// Arguments go to the parameters in order. Parameters beyond the last argument keep their values
// from the row before, so pass a full row where that is not wanted.
void TDataCursor::SetRow(const TConstArgs& params) {
    for (size_t i = 0; i < params.size(); ++i) {
        const TConstArg& a = params[i];
        const int index = static_cast<int>(i);
        switch (a.Kind) {
            case TConstArg::TKind::Integer: SetInteger(index, static_cast<int32_t>(a.IntVal)); break;
            case TConstArg::TKind::Boolean: SetBoolean(index, a.IntVal != 0); break;
            case TConstArg::TKind::Int64: SetInt64(index, a.IntVal); break;
            case TConstArg::TKind::Float: SetFloat(index, a.FloatVal); break;
            case TConstArg::TKind::Text: SetText(index, a.Text); break;
            // A null pointer is the way to pass a null; another pointer carries no value and
            // leaves the parameter unchanged.
            case TConstArg::TKind::Pointer:
                if (!a.Pointer) SetNull(index);
                break;
            case TConstArg::TKind::Object:
                if (!a.Stream)
                    SetNull(index);
                else
                    SetBytesStream(index, a.Stream, false);
                break;
            case TConstArg::TKind::Variant: SetVariant(index, a.Var); break;
        }
    }
}

// Takes null, integer, float and text. An empty variant or one holding bytes ends in the
// assertion; bytes go through SetBytes or SetBytesString.
void TDataCursor::SetVariant(int fieldIndex, const TDBVariant& value) {
    if (std::holds_alternative<TDBNull>(value))
        SetNull(fieldIndex);
    else if (const int64_t* i = std::get_if<int64_t>(&value))
        SetInt64(fieldIndex, *i);
    else if (const double* d = std::get_if<double>(&value))
        SetFloat(fieldIndex, *d);
    else if (const std::string* s = std::get_if<std::string>(&value))
        SetText(fieldIndex, *s);
    else
        AssertionFailed("DataCursor");
}

// Starts after the source's current row and runs to its end. The parameters must exist beforehand,
// because SetRow fills only those that are there. Values are copied, as the next Fetch may reuse
// the source's memory.
void TDataCursor::CopyFrom(TDataCursor& cursor) {
    while (cursor.Fetch()) {
        SetRow(cursor, true, 0);
        Append();
    }
}

TDateTime TDataCursor::GetDateTime(int fieldIndex) {
    return JulianDateToDateTime(GetJulianDate(fieldIndex));
}

void TDataCursor::SetDateTime(int fieldIndex, TDateTime value) {
    SetJulianDate(fieldIndex, DateTimeToJulianDate(value));
}

// Null and empty values both give no stream, so the result must be checked.
std::unique_ptr<datacursors::TBytesStream> TDataCursor::GetBytesStream(int fieldIndex, bool copy) {
    int32_t size = 0;
    const void* p = GetBytes(fieldIndex, size);
    if (!p || size < 1) return nullptr;
    auto stream = std::make_unique<datacursors::TBytesStream>();
    if (copy) {
        stream->Write(p, size);
        // Writing leaves the position at the end, and without the reset the caller would read
        // nothing.
        stream->SetPosition(0);
    } else {
        // This stream looks into memory the cursor holds, so it is usable only while the value
        // stays in place; pass copy to keep it beyond the next Fetch.
        stream->SetPointer(const_cast<void*>(p), size);
    }
    return stream;
}

std::string TDataCursor::GetBytesString(int fieldIndex) {
    int32_t size = 0;
    const void* p = GetBytes(fieldIndex, size);
    return p && size > 0 ? std::string(static_cast<const char*>(p), size_t(size)) : std::string();
}

// Each value is copied, so the row can be kept after the cursor moves on. Where a column yields no
// value, its entry stays as constructed.
TFieldValueA TDataCursor::GetRow() {
    TFieldValueA row(static_cast<size_t>(ColumnCount()));
    for (int i = 0; i < ColumnCount(); ++i) {
        const TFieldValue* v = CurrentValue(i);
        if (v) CopyFieldValue(*v, row[static_cast<size_t>(i)], true);
    }
    return row;
}

void TDataCursor::SetBLOBFile(int fieldIndex, const std::string& fileName) {
    datacursors::TBytesStream stream;
    stream.LoadFromFile(fileName);
    // The bytes must be copied here, because the stream that owns them is destroyed on return.
    SetBytes(fieldIndex, stream.Memory(), static_cast<int32_t>(stream.GetSize()), true, false);
}

void TDataCursor::SetBytesStream(int fieldIndex, datacursors::TBytesStream* stream, bool copy) {
    if (!stream) {
        SetNull(fieldIndex);
        return;
    }
    // Takes the stream's whole content from its start, whatever its current position, and does not
    // move it.
    SetBytes(fieldIndex, stream->Memory(), static_cast<int32_t>(stream->GetSize()), copy, false);
}

void TDataCursor::SetBytesString(int fieldIndex, const std::string& value, bool copy) {
    // An empty string is stored as null here, while SetBytes with size 0 makes no such change.
    if (value.empty()) {
        SetNull(fieldIndex);
        return;
    }
    SetBytes(fieldIndex, value.data(), static_cast<int32_t>(value.size()), copy, false);
}

}  // namespace tarvik
