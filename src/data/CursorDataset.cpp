/*
 * Presents the rows of a data cursor as a data set with named, typed fields and
 * first/next/prior/last movement. Opening builds field definitions from the cursor's columns,
 * creates or binds the fields, and then moves to the first row. Each move goes through GetRecord,
 * which makes a row current and recalculates the calculated fields. Field objects hold no values:
 * their getters and setters pass a buffer in the field type's layout to GetFieldData and
 * SetFieldData, which convert from and to the cursor's stored form. One descendant reads a cursor
 * forward, the other moves freely over rows in memory.
 */
#include "data/CursorDataset.h"

#include "core/DataCore.h"
#include "core/USFormat.h"
#include "data/DataSet.h"
#include "platform/rtl/Assert.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tarvik {

namespace cursordataset_detail {

// The types whose buffer is zero-terminated text; DataSize, GetFieldData and SetFieldData all
// choose the layout by this test.
bool IsTextField(TFieldType t) {
    using enum TFieldType;
    return t == ftString || t == ftMemo || t == ftFixedChar || t == ftWideString;
}

// Stops a conversion that has no rule, so that GetFieldData does not report a value it has not
// written.
[[noreturn]] void ImplementMe() { AssertionFailed(cCursorDatasetModule, "Implement me"); }

// Text into a text field's buffer: zero-filled to the field's size, never beyond it, and not
// cut inside a UTF-8 sequence.
void PutText(void* Buffer, int32_t Size, const std::string& Text) {
    // The buffer must have Size + 1 bytes: at most Size are copied, so a terminating zero remains.
    auto* Out = static_cast<char*>(Buffer);
    std::memset(Out, 0, size_t(Size) + 1);
    size_t N = std::min(Text.size(), size_t(std::max(Size, 0)));
    // If the first byte left out continues a character, the cut moves back to that character's
    // start. "aé" is the bytes 61 C3 A9; with Size 2 the byte A9 would be cut off, so N drops to 1
    // and just "a" is stored.
    if (N < Text.size())
        while (N > 0 && (uint8_t(Text[N]) & 0xC0) == 0x80) --N;
    std::memcpy(Out, Text.data(), N);
}

// Copies bytes instead of casting the pointer, since the buffer need not be aligned for T. The
// width of T has to agree with DataSize for the field's type.
template <typename T>
void Put(void* Buffer, T Value) {
    std::memcpy(Buffer, &Value, sizeof(T));
}

template <typename T>
T Get(const void* Buffer) {
    T Value;
    std::memcpy(&Value, Buffer, sizeof(T));
    return Value;
}

}  // namespace cursordataset_detail

using namespace cursordataset_detail;

// ---- fields ----

TDatasetField::TDatasetField(TCustomDataset* Dataset, std::string Name, TFieldType DataType, int32_t Size,
                             int32_t FieldNo)
    : FDataset(Dataset), FName(std::move(Name)), FDataType(DataType), FSize(Size), FFieldNo(FieldNo) {}

bool TDatasetField::IsText() const { return IsTextField(FDataType); }

// The number of bytes GetFieldData may write and SetFieldData may read for this field. Text needs
// one more than its size for the terminating zero, so size 30 gives 31; a Boolean takes two bytes
// because it travels as an int16_t.
int32_t TDatasetField::DataSize() const {
    using enum TFieldType;
    if (IsText()) return FSize + 1;
    switch (FDataType) {
        case ftBoolean: case ftSmallint: case ftWord: return 2;
        case ftInteger: case ftAutoInc: return 4;
        default: return 8;
    }
}

// Sizes the buffer before the call, because GetFieldData is given no length and relies on
// DataSize. False means null, and the buffer then stays zero-filled.
bool TDatasetField::Read(std::vector<uint8_t>& Buffer) const {
    Buffer.assign(size_t(DataSize()), 0);
    return FDataset->GetFieldData(*this, Buffer.data());
}

// Without a buffer GetFieldData only says whether there is a value and converts nothing.
bool TDatasetField::IsNull() const { return !FDataset->GetFieldData(*this, nullptr); }

// Null gives an empty string, which looks the same as empty text; IsNull or AsVariant tells them
// apart.
std::string TDatasetField::AsString() const {
    using enum TFieldType;
    std::vector<uint8_t> B;
    if (!Read(B)) return {};
    if (IsText()) return std::string(reinterpret_cast<const char*>(B.data()));
    switch (FDataType) {
        case ftLargeint: return std::to_string(Get<int64_t>(B.data()));
        case ftFloat: return FloatToStr(Get<double>(B.data()));
        case ftBoolean: return Get<int16_t>(B.data()) ? "True" : "False";
        case ftDateTime: return DateTimeToStr(Get<double>(B.data()));
        default: return {};
    }
}

// Null gives 0. Floating values round to the nearest integer, halves to even under the default
// rounding mode: 2.5 gives 2 and 3.5 gives 4.
int64_t TDatasetField::AsLargeInt() const {
    std::vector<uint8_t> B;
    if (!Read(B)) return 0;
    switch (FDataType) {
        case TFieldType::ftLargeint: return Get<int64_t>(B.data());
        case TFieldType::ftBoolean: return Get<int16_t>(B.data()) != 0;
        case TFieldType::ftFloat: case TFieldType::ftDateTime: return int64_t(std::nearbyint(Get<double>(B.data())));
        default: return StrToInt64(AsString());
    }
}

// A date and time comes back as its TDateTime day number, already converted from the Julian date
// by GetFieldData; AsDateTime depends on this.
double TDatasetField::AsFloat() const {
    std::vector<uint8_t> B;
    if (!Read(B)) return 0;
    switch (FDataType) {
        case TFieldType::ftLargeint: return double(Get<int64_t>(B.data()));
        case TFieldType::ftBoolean: return Get<int16_t>(B.data()) != 0;
        case TFieldType::ftFloat: case TFieldType::ftDateTime: return Get<double>(B.data());
        default: return StrToFloat(AsString());
    }
}

bool TDatasetField::AsBoolean() const { return AsLargeInt() != 0; }

TDateTime TDatasetField::AsDateTime() const { return AsFloat(); }

// Keeps null apart from 0 and empty text. A Boolean comes back as the integer 0 or 1, and a date
// and time as its day number.
TDBVariant TDatasetField::AsVariant() const {
    std::vector<uint8_t> B;
    if (!Read(B)) return TDBNull{};
    if (IsText()) return std::string(reinterpret_cast<const char*>(B.data()));
    switch (FDataType) {
        case TFieldType::ftLargeint: return Get<int64_t>(B.data());
        case TFieldType::ftBoolean: return int64_t(Get<int16_t>(B.data()) != 0);
        case TFieldType::ftFloat: case TFieldType::ftDateTime: return Get<double>(B.data());
        default: return TDBNull{};
    }
}

void TDatasetField::SetAsString(const std::string& Value) {
    if (IsText()) {
        // The text goes through a buffer of the field's size, so longer text is cut there at a
        // character border.
        std::vector<uint8_t> B(size_t(DataSize()), 0);
        PutText(B.data(), FSize, Value);
        FDataset->SetFieldData(*this, B.data(), true);
    } else if (FDataType == TFieldType::ftLargeint || FDataType == TFieldType::ftBoolean) {
        SetAsLargeInt(StrToInt64(Value));
    } else {
        SetAsFloat(StrToFloat(Value));
    }
}

// Stores the value directly in a large-integer field and otherwise hands it to the setter for the
// field's own type. The buffer passed on must have that type's width, so an int64_t must not go
// straight to a Boolean field.
void TDatasetField::SetAsLargeInt(int64_t Value) {
    switch (FDataType) {
        case TFieldType::ftLargeint: FDataset->SetFieldData(*this, &Value, true); break;
        case TFieldType::ftBoolean: SetAsBoolean(Value != 0); break;
        case TFieldType::ftFloat: case TFieldType::ftDateTime: SetAsFloat(double(Value)); break;
        default: SetAsString(std::to_string(Value)); break;
    }
}

void TDatasetField::SetAsFloat(double Value) {
    switch (FDataType) {
        case TFieldType::ftFloat: case TFieldType::ftDateTime: FDataset->SetFieldData(*this, &Value, true); break;
        // Rounds as AsLargeInt does, so writing 2.5 to an integer field stores 2.
        case TFieldType::ftLargeint: SetAsLargeInt(int64_t(std::nearbyint(Value))); break;
        case TFieldType::ftBoolean: SetAsBoolean(Value != 0); break;
        default: SetAsString(FloatToStr(Value)); break;
    }
}

void TDatasetField::SetAsBoolean(bool Value) {
    // A text field receives "1" or "0" this way: SetAsLargeInt finds no numeric type and passes
    // the digits to SetAsString.
    if (FDataType != TFieldType::ftBoolean) return SetAsLargeInt(Value ? 1 : 0);
    const int16_t Native = Value ? 1 : 0;
    FDataset->SetFieldData(*this, &Native, true);
}

void TDatasetField::SetAsDateTime(TDateTime Value) { SetAsFloat(Value); }

// ---- the data-set base ----

TCustomDataset::~TCustomDataset() = default;

// The index is the field's position in the list and also its slot in CalcFields, so fields must
// keep their order. The returned pointer stays valid while the list grows, because the list holds
// pointers to the fields; it ends when CreateDefaultFields clears the list.
TDatasetField* TCustomDataset::AddField(const std::string& Name, TFieldType DataType, int32_t Size, int32_t FieldNo) {
    auto Field = std::make_unique<TDatasetField>(this, Name, DataType, Size, FieldNo);
    Field->FIndex = int32_t(FFields.size());
    FFields.push_back(std::move(Field));
    return FFields.back().get();
}

// Number 0 means that no column belongs to the field, and BindFields passes over it. Adding any
// field by hand also turns off the default fields, so the data columns wanted beside it must be
// added with AddDataField.
TDatasetField* TCustomDataset::AddCalculatedField(const std::string& Name, TFieldType DataType, int32_t Size) {
    FPersistent = true;
    return AddField(Name, DataType, Size, 0);
}

TDatasetField* TCustomDataset::AddDataField(const std::string& Name, TFieldType DataType, int32_t Size) {
    FPersistent = true;
    // The column number is found when the data set opens.
    return AddField(Name, DataType, Size, -1);
}

// Ignores case and returns the first match, or null when there is none; FieldByName raises an
// error instead.
TDatasetField* TCustomDataset::FindField(const std::string& Name) const {
    for (const auto& F : FFields)
        if (SameText(F->FieldName(), Name)) return F.get();
    return nullptr;
}

TDatasetField* TCustomDataset::FieldByName(const std::string& Name) const {
    TDatasetField* F = FindField(Name);
    if (!F) throw Exception("Field '" + Name + "' not found");
    return F;
}

// Default fields are made anew at each opening, so pointers to the earlier ones must not be kept
// across it. Fields added by hand stay.
void TCustomDataset::CreateDefaultFields() {
    if (FPersistent) return;
    FFields.clear();
    for (const TDatasetFieldDef& D : FFieldDefs) AddField(D.Name, D.DataType, D.Size, D.FieldNo);
}

// Finds column numbers by name at each opening, so fields added by hand follow a changed column
// order. A name without a definition raises an error; this includes geometry columns, which
// InternalInitFieldDefs leaves out.
void TCustomDataset::BindFields() {
    for (const auto& F : FFields) {
        if (F->FFieldNo == 0) continue;
        const auto D = std::find_if(FFieldDefs.begin(), FFieldDefs.end(),
                                    [&](const TDatasetFieldDef& Def) { return SameText(Def.Name, F->FName); });
        if (D == FFieldDefs.end()) throw Exception("Field '" + F->FName + "' not found");
        F->FFieldNo = D->FieldNo;
    }
}

// Clearing comes first so that a field the handler does not set is null instead of keeping the
// previous row's value. The new row must already be current, because the handler may read its data
// fields.
void TCustomDataset::CalculateFields() {
    ClearCalcFields();
    if (OnCalcFields) OnCalcFields(*this);
}

// FActive is set after InternalOpen has returned, so an error there leaves the data set closed.
// Opening an open data set does nothing.
void TCustomDataset::Open() {
    if (FActive) return;
    InternalOpen();
    FActive = true;
    First();
}

void TCustomDataset::Close() {
    if (!FActive) return;
    InternalClose();
    FActive = false;
    // With both flags set, Next and Prior return at once, and a loop that runs until the end is
    // not entered.
    FBof = FEof = true;
}

// InternalFirst goes to the place before the first row, and the step forward makes that row
// current. FBof is true while on the first row; when there are no rows both flags are true.
void TCustomDataset::First() {
    InternalFirst();
    const bool Found = GetRecord(TGetMode::gmNext) == TGetResult::grOK;
    FBof = true;
    FEof = !Found;
}

// FEof becomes true when a step finds no further row, not on arrival at the last one, so a loop
// that tests it after Next still handles the last row.
void TCustomDataset::Next() {
    if (FEof) return;
    if (GetRecord(TGetMode::gmNext) == TGetResult::grOK)
        FBof = false;
    else
        FEof = true;
}

void TCustomDataset::Prior() {
    if (FBof) return;
    if (GetRecord(TGetMode::gmPrior) == TGetResult::grOK)
        FEof = false;
    else
        FBof = true;
}

// The mirror of First: InternalLast goes behind the last row and the step back lands on it.
void TCustomDataset::Last() {
    InternalLast();
    const bool Found = GetRecord(TGetMode::gmPrior) == TGetResult::grOK;
    FEof = true;
    FBof = !Found;
}

// ---- the cursor adapter base ----

void TBaseDataset::SetCursor(TDataCursor* Value) {
    // The data set owns its cursor and deletes the old one here; the comparison keeps it from
    // deleting a cursor that is set again. Fields are not rebuilt until the next opening.
    if (Value == FCursor) return;
    delete FCursor;
    FCursor = Value;
}

void TBaseDataset::InternalInitFieldDefs() {
    std::vector<TDatasetFieldDef>& Defs = MutableFieldDefs();
    Defs.clear();
    if (!FCursor) return;
    for (int I = 0; I < FCursor->ColumnCount(); ++I) {
        const TDataColumn& C = *FCursor->Columns()[I];
        // The number is the column's position plus one, also after a skipped geometry column: with
        // id, a geometry and name, the fields get 1 and 3. GetFieldData and SetFieldData subtract
        // the one again, so the gaps must stay.
        TDatasetFieldDef D{C.Name, TFieldType::ftString, 0, I + 1};
        switch (C.ColumnType) {
            case ctInteger: D.DataType = TFieldType::ftLargeint; break;
            case ctFloat: D.DataType = TFieldType::ftFloat; break;
            case ctBoolean: D.DataType = TFieldType::ftBoolean; break;
            case ctDateTime: D.DataType = TFieldType::ftDateTime; break;
            // A BLOB appears as a text field of at most 30 bytes.
            case ctBLOB: D.Size = 30; break;
            case ctGeometry: continue;
            // A missing length or one above 254 becomes 254: 0 and 300 both give 254, while 40
            // stays 40.
            default: D.Size = C.MaxLength <= 0 || C.MaxLength > 254 ? 254 : C.MaxLength; break;
        }
        Defs.push_back(std::move(D));
    }
}

void TBaseDataset::ClearCalcFields() {
    for (TFieldValue& V : CalcFields) InitFieldValue(V);
}

// Converts by two types: how this value is stored and what the field is declared as. They may
// differ from row to row, since the storage type belongs to the value and not to the column. False
// means null.
bool TBaseDataset::GetFieldData(const TDatasetField& Field, void* Buffer) {
    using enum TFieldType;
    const TFieldValue* V = nullptr;
    if (Field.Calculated()) {
        // The list grows when SetFieldData first writes a slot, so a missing slot is a calculated
        // field not yet set, which reads as null.
        if (size_t(Field.Index()) >= CalcFields.size()) return false;
        V = &CalcFields[size_t(Field.Index())];
    } else {
        if (!FCursor || Field.FieldNo() < 1) return false;
        V = FCursor->GetValue(Field.FieldNo() - 1);
    }
    if (!V || V->StorageType == stUnknown || V->StorageType == stNull) return false;
    if (!Buffer) return true;
    const TFieldType Kind = Field.DataType();
    const bool Text = Field.IsText();
    if (V->StorageType == stInt64) {
        const int64_t I = V->IntVal;
        if (Text) {
            std::string S = std::to_string(I);
            if (!Field.Calculated()) {
                TDataColumn* Column = FCursor->Columns()[Field.FieldNo() - 1];
                TFieldValue Shown;
                // A text field over an integer column with a lookup shows the looked-up text; when
                // nothing is found or the result is not text, the number itself stays.
                if (Column->HasLookup() && Column->GetLookupValue(V, Shown) && IsTextStorage(Shown.StorageType))
                    S = FieldValueToText(Shown, ctText);
            }
            PutText(Buffer, Field.Size(), S);
        } else if (Kind == ftLargeint) {
            Put(Buffer, I);
        } else if (Kind == ftFloat) {
            Put(Buffer, double(I));
        } else if (Kind == ftBoolean) {
            Put(Buffer, int16_t(uint16_t(uint64_t(I) & 0xFFFF)));
        } else {
            return false;
        }
    } else if (V->StorageType == stDouble) {
        // Stored dates are Julian dates, while field buffers hold TDateTime days: 2451545.0, noon
        // on 1 January 2000, becomes 36526.5. SetFieldData converts the other way.
        const double D = V->FloatVal;
        if (Text)
            PutText(Buffer, Field.Size(), FloatToStr(D));
        else if (Kind == ftLargeint)
            Put(Buffer, int64_t(std::nearbyint(D)));  // the default rounding: halves to even
        else if (Kind == ftFloat)
            Put(Buffer, D);
        else if (Kind == ftDateTime)
            Put(Buffer, JulianDateToDateTime(D));
        else
            ImplementMe();
    } else if (IsTextStorage(V->StorageType)) {
        // Text is parsed into the field's type. A date in text goes through the Julian date first,
        // so it ends in the same conversion as a date stored as a number.
        int32_t Size = 0;
        const void* Bytes = GetFieldBytes(*V, Size);
        const std::string S = UTF8BytesToText(Bytes, Size);
        if (Text)
            PutText(Buffer, Field.Size(), S);
        else if (Kind == ftLargeint)
            Put(Buffer, StrToInt64(S));
        else if (Kind == ftFloat)
            Put(Buffer, USStrToFloat(S));
        else if (Kind == ftDateTime)
            Put(Buffer, JulianDateToDateTime(ISOTextToJulianDate(S)));
        else
            ImplementMe();
    } else {
        // Values that are neither integer, floating nor text have a rule for text fields only, and
        // their text is cut to the field's size.
        if (!Text) ImplementMe();
        PutText(Buffer, Field.Size(), FieldValueToText(*V, ctText));
    }
    return true;
}

// A calculated field is written straight into its slot; a data field is built in Temp and then
// handed to the cursor. A null buffer stores null.
void TBaseDataset::SetFieldData(const TDatasetField& Field, const void* Buffer, bool) {
    using enum TFieldType;
    TFieldValue Temp;
    TFieldValue* Target = &Temp;
    if (Field.Calculated()) {
        // The handler may set fields in any order: writing index 4 to an empty list makes five
        // slots. Growing can move the slots, so the target address is taken afterwards.
        if (size_t(Field.Index()) >= CalcFields.size()) CalcFields.resize(size_t(Field.Index()) + 1);
        Target = &CalcFields[size_t(Field.Index())];
    }
    if (!Buffer) {
        SetFieldNull(*Target);
    } else if (Field.IsText()) {
        const auto* Chars = static_cast<const char*>(Buffer);
        // The count stops at the field's size, so text that fills the buffer without a zero is not
        // read past it.
        const size_t Length = strnlen(Chars, size_t(std::max(Field.Size(), 0)));
        SetFieldBytes(*Target, Chars, int32_t(Length), true, true);
    } else {
        // The width read here must be the one the field's setter wrote; a wider read would go past
        // the end of its buffer.
        switch (Field.DataType()) {
            case ftSmallint: case ftBoolean: SetFieldInt64(*Target, Get<int16_t>(Buffer)); break;
            case ftWord: SetFieldInt64(*Target, Get<uint16_t>(Buffer)); break;
            case ftInteger: case ftAutoInc: SetFieldInt64(*Target, Get<int32_t>(Buffer)); break;
            case ftLargeint: SetFieldInt64(*Target, Get<int64_t>(Buffer)); break;
            case ftFloat: case ftCurrency: case ftBCD: case ftFMTBcd: SetFieldDouble(*Target, Get<double>(Buffer)); break;
            case ftDate: case ftTime: case ftDateTime: case ftTimeStamp:
                SetFieldDouble(*Target, DateTimeToJulianDate(Get<double>(Buffer)));
                break;
            default: break;
        }
    }
    // Without a cursor or a bound column the value is dropped without an error.
    if (!Field.Calculated() && FCursor && Field.FieldNo() >= 1) FCursor->SetValue(Field.FieldNo() - 1, &Temp, true);
}

// ---- forward-only cursor ----

TCursorDataset::~TCursorDataset() {
    delete FCursor;
    ForgetCursor();
}

// The order matters: the definitions come from the cursor's columns, default fields are made from
// the definitions, and binding looks up names in them.
void TCursorDataset::InternalOpen() {
    if (FCursor) FCursor->Reset();
    InternalInitFieldDefs();
    CreateDefaultFields();
    BindFields();
}

// Closing destroys the cursor, so a new one must be set before the data set can deliver rows
// again.
void TCursorDataset::InternalClose() {
    delete FCursor;
    ForgetCursor();
}

void TCursorDataset::InternalFirst() {
    if (!FCursor) return;
    // Right after the first row, resetting would lose it on a cursor that cannot go back.
    if (FCursor->RowCount == 1)
        IsRefetch = true;
    else
        FCursor->Reset();
}

TGetResult TCursorDataset::GetRecord(TGetMode) {
    // The first row is still the cursor's current one, so it is reported again without a Fetch,
    // and the calculated fields are not computed a second time.
    if (IsRefetch) {
        IsRefetch = false;
        return TGetResult::grOK;
    }
    if (!FCursor || !FCursor->Fetch()) return TGetResult::grEOF;
    CalculateFields();
    return TGetResult::grOK;
}

// ---- in-memory row set ----

TResultDataset::~TResultDataset() {
    // FResultset and the base's FCursor point at the same object, so it must be deleted through
    // one of them only.
    delete FResultset;
    FResultset = nullptr;
    ForgetCursor();
}

void TResultDataset::SetResultset(TDataSet* Value) {
    // Both pointers are set to the same object: FResultset serves the row positions, and FCursor
    // the column and value access inherited from the base.
    FResultset = Value;
    ForgetCursor();
    FCursor = Value;
}

void TResultDataset::InternalOpen() {
    InternalInitFieldDefs();
    CreateDefaultFields();
    BindFields();
}

// Goes one past the last row, so the step back in Last lands on it: with 5 rows, CurRec becomes 5
// and then 4.
void TResultDataset::InternalLast() { CurRec = FResultset ? FResultset->RowCount : 0; }

// CurRec runs from -1, before the first row, to Count, behind the last. With 3 rows, Next from row
// 2 sets it to 3 and reports the end, and Prior then returns to row 2. A failed step leaves the
// row set's CurRow alone, so the last row reached can still be read.
TGetResult TResultDataset::GetRecord(TGetMode Mode) {
    if (!FResultset) return TGetResult::grEOF;
    const int64_t Count = FResultset->RowCount;
    int64_t Target = CurRec;
    if (Mode == TGetMode::gmNext) Target = CurRec + 1;
    if (Mode == TGetMode::gmPrior) Target = CurRec - 1;
    if (Target < 0) {
        if (Mode == TGetMode::gmPrior) CurRec = -1;
        return Mode == TGetMode::gmPrior ? TGetResult::grBOF : TGetResult::grEOF;
    }
    if (Target >= Count) {
        if (Mode == TGetMode::gmNext) CurRec = Count;
        return TGetResult::grEOF;
    }
    CurRec = Target;
    // The row must be current before the calculated fields are computed, as their handler reads
    // from it.
    FResultset->CurRow = Target;
    CalculateFields();
    return TGetResult::grOK;
}

int64_t TResultDataset::RecordCount() { return FResultset ? FResultset->RowCount : 0; }

// Counts from 1 and follows CurRow, so after a failed Next it still gives the number of the last
// row. Without a row set it is 0.
int64_t TResultDataset::RecNo() { return FResultset ? FResultset->CurRow + 1 : 0; }

// Value counts from 1 up to RecordCount. Both positions are set, so that reading uses the new row
// and the next step starts from it.
void TResultDataset::SetRecNo(int64_t Value) {
    if (!FResultset) return;
    FResultset->CurRow = Value - 1;
    CurRec = Value - 1;
    CalculateFields();
}

bool TResultDataset::VariantsMatch(const TDBVariant& A, const TDBVariant& B) {
    const bool UnassignedA = std::holds_alternative<std::monostate>(A);
    const bool UnassignedB = std::holds_alternative<std::monostate>(B);
    // Unassigned matches unassigned and null matches null, nothing else. Both cases must be
    // settled before the Text function below, which has no form for them and would throw.
    if (UnassignedA || UnassignedB) return UnassignedA && UnassignedB;
    const bool NullA = std::holds_alternative<TDBNull>(A), NullB = std::holds_alternative<TDBNull>(B);
    if (NullA || NullB) return NullA && NullB;
    auto Text = [](const TDBVariant& V) -> std::string {
        if (const auto* S = std::get_if<std::string>(&V)) return *S;
        if (const auto* I = std::get_if<int64_t>(&V)) return std::to_string(*I);
        if (const auto* D = std::get_if<double>(&V)) return FloatToStr(*D);
        const auto& Bytes = std::get<std::vector<uint8_t>>(V);
        return std::string(Bytes.begin(), Bytes.end());
    };
    const bool TextA = std::holds_alternative<std::string>(A), TextB = std::holds_alternative<std::string>(B);
    // When just one side is text, the other is compared by its text form: 5 matches "5" but not
    // "05".
    if (TextA != TextB) return Text(A) == Text(B);
    if (TextA) return std::get<std::string>(A) == std::get<std::string>(B);
    auto Number = [](const TDBVariant& V, double& Out) {
        if (const auto* I = std::get_if<int64_t>(&V)) return Out = double(*I), true;
        if (const auto* D = std::get_if<double>(&V)) return Out = *D, true;
        return false;
    };
    // Two integers are compared exactly before the general number case, because as doubles
    // 9007199254740992 and 9007199254740993 would be equal. An integer and a floating value meet
    // below, so 2 matches 2.0.
    if (const auto* I = std::get_if<int64_t>(&A))
        if (const auto* J = std::get_if<int64_t>(&B)) return *I == *J;
    double X = 0, Y = 0;
    if (Number(A, X) && Number(B, Y)) return X == Y;
    // Byte arrays compare only with byte arrays.
    return A == B;
}

// Searches from the first row and returns the result column of the first match; no match, a null
// key or no row set gives an unassigned value. KeyFields and ResultFields are each passed on whole
// as one column name.
TDBVariant TResultDataset::Lookup(const std::string& KeyFields, const TDBVariant& KeyValues,
                                  const std::string& ResultFields) {
    if (std::holds_alternative<TDBNull>(KeyValues) || !FResultset) return std::monostate{};
    const int Key = FResultset->GetColumnIndex(KeyFields);
    // Reading a row makes it current: the data set stays where it was.
    const int64_t Current = FResultset->CurRow;
    TDBVariant Result;
    for (int64_t Row = 0; Row < FResultset->RowCount; ++Row)
        if (VariantsMatch(FResultset->GetVariant(Row, Key), KeyValues)) {
            Result = FResultset->GetVariant(Row, FResultset->GetColumnIndex(ResultFields));
            break;
        }
    // The search does not touch CurRec, so restoring CurRow is enough to keep the position.
    FResultset->CurRow = Current;
    return Result;
}

}  // namespace tarvik
