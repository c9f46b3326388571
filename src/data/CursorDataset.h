// Data sets over the system's own row sources, for data-aware consumers (grids, reports,
// exports): fields with typed access, open/close, first/next/prior/last with BOF and EOF,
// record counts and numbers, calculated fields and lookup.
//
// TCustomDataset is the data-set base the consumers work on; it keeps no record buffers. Every
// field value is asked of the adapter when it is read (GetFieldData) and written through it
// (SetFieldData), in the native buffer form of the field's kind:
//   text         Size + 1 bytes, 8-bit characters (UTF-8 here), zero-filled, at most Size used
//   ftLargeint   int64_t            ftFloat     double
//   ftBoolean    int16_t (0/1)      ftDateTime  TDateTime (days since 1899-12-30)
// TBaseDataset holds a cursor and translates between its field values and those buffers;
// TCursorDataset shows any cursor as a forward-only stream of rows, TResultDataset an in-memory
// row set with free positioning, record numbers and lookup.
//
// What must stay true: a data field reads the cursor's current row when asked (no copies of
// rows); an adapter owns what it shows.
#pragma once

#include "data/DataCursor.h"
#include "platform/rtl/FieldTypes.h"
#include "platform/rtl/System.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TCustomDataset;
class TDataSet;

// The module name of the adapters' assertions.
inline constexpr const char* cCursorDatasetModule = "CursorDataset";

struct TDatasetFieldDef {
    std::string Name;
    TFieldType DataType = TFieldType::ftUnknown;
    int32_t Size = 0;
    int32_t FieldNo = 0;  // 1-based column of the source
};

class TDatasetField {
public:
    TDatasetField(TCustomDataset* Dataset, std::string Name, TFieldType DataType, int32_t Size, int32_t FieldNo);

    TCustomDataset* Dataset() const { return FDataset; }
    const std::string& FieldName() const { return FName; }
    TFieldType DataType() const { return FDataType; }
    int32_t Size() const { return FSize; }
    // 1-based column number of a data field; 0 for a calculated or lookup field.
    int32_t FieldNo() const { return FFieldNo; }
    bool Calculated() const { return FFieldNo == 0; }
    // The field's place in the data set's field list.
    int32_t Index() const { return FIndex; }
    // Bytes of the native buffer.
    int32_t DataSize() const;
    bool IsText() const;

    bool IsNull() const;
    std::string AsString() const;
    int64_t AsLargeInt() const;
    double AsFloat() const;
    bool AsBoolean() const;
    TDateTime AsDateTime() const;
    // Unassigned never; null, a number (integer, float, date-time as TDateTime) or text.
    TDBVariant AsVariant() const;

    void SetAsString(const std::string& Value);
    void SetAsLargeInt(int64_t Value);
    void SetAsFloat(double Value);
    void SetAsBoolean(bool Value);
    void SetAsDateTime(TDateTime Value);

private:
    friend class TCustomDataset;
    // False when the field is null; Buffer then holds nothing.
    bool Read(std::vector<uint8_t>& Buffer) const;

    TCustomDataset* FDataset;
    std::string FName;
    TFieldType FDataType;
    int32_t FSize;
    int32_t FFieldNo;
    int32_t FIndex = 0;
};

enum class TGetMode : uint8_t { gmCurrent, gmNext, gmPrior };
enum class TGetResult : uint8_t { grOK, grBOF, grEOF };

class TCustomDataset : public TObject {
public:
    TCustomDataset() = default;
    ~TCustomDataset() override;
    TCustomDataset(const TCustomDataset&) = delete;
    TCustomDataset& operator=(const TCustomDataset&) = delete;
    std::string ClassName() const override { return "TCustomDataset"; }

    // ---- fields ----
    const std::vector<TDatasetFieldDef>& FieldDefs() const { return FFieldDefs; }
    int32_t FieldCount() const { return int32_t(FFields.size()); }
    TDatasetField* Fields(int32_t Index) const { return FFields.at(size_t(Index)).get(); }
    // Case-insensitive; nil when there is none.
    TDatasetField* FindField(const std::string& Name) const;
    // Raises "Field '%s' not found".
    TDatasetField* FieldByName(const std::string& Name) const;
    // A persistent calculated field (FieldNo 0): the data set then makes no default fields, so
    // the data fields wanted are added as persistent fields too.
    TDatasetField* AddCalculatedField(const std::string& Name, TFieldType DataType, int32_t Size = 0);
    TDatasetField* AddDataField(const std::string& Name, TFieldType DataType, int32_t Size = 0);
    bool HasPersistentFields() const { return FPersistent; }

    // Computes the calculated fields of the current record; runs for every record found.
    std::function<void(TCustomDataset&)> OnCalcFields;

    // ---- state and moving ----
    void Open();
    void Close();
    bool Active() const { return FActive; }
    void First();
    void Next();
    void Prior();
    void Last();
    bool Bof() const { return FBof; }
    bool Eof() const { return FEof; }
    virtual int64_t RecordCount() { return -1; }
    virtual int64_t RecNo() { return -1; }
    virtual void SetRecNo(int64_t) {}
    virtual bool IsSequenced() const { return false; }

    // ---- the adapter's part ----
    virtual bool GetFieldData(const TDatasetField& Field, void* Buffer) = 0;
    virtual void SetFieldData(const TDatasetField& Field, const void* Buffer, bool NativeFormat) = 0;

protected:
    virtual void InternalOpen() = 0;
    virtual void InternalClose() = 0;
    virtual void InternalFirst() = 0;
    virtual void InternalLast() = 0;
    virtual TGetResult GetRecord(TGetMode Mode) = 0;
    // Fills FieldDefs.
    virtual void InternalInitFieldDefs() = 0;
    virtual void ClearCalcFields() {}

    std::vector<TDatasetFieldDef>& MutableFieldDefs() { return FFieldDefs; }
    // One field per definition, unless persistent fields were added.
    void CreateDefaultFields();
    // Persistent data fields take their column numbers from the definitions by name.
    void BindFields();
    // Clears the calculated values and runs OnCalcFields.
    void CalculateFields();
    // Marks the data set as positioned on a record (or not) after an adapter moved it.
    void SetPosition(bool Bof, bool Eof) {
        FBof = Bof;
        FEof = Eof;
    }

private:
    TDatasetField* AddField(const std::string& Name, TFieldType DataType, int32_t Size, int32_t FieldNo);

    std::vector<TDatasetFieldDef> FFieldDefs;
    std::vector<std::unique_ptr<TDatasetField>> FFields;
    bool FPersistent = false;
    bool FActive = false;
    bool FBof = true;
    bool FEof = true;
};

// Holds a cursor and translates between its field values and the fields' buffers.
class TBaseDataset : public TCustomDataset {
public:
    std::string ClassName() const override { return "TBaseDataset"; }

    TDataCursor* Cursor() const { return FCursor; }
    // Takes ownership; the cursor held before is freed (the same cursor again does nothing).
    void SetCursor(TDataCursor* Value);

    bool GetFieldData(const TDatasetField& Field, void* Buffer) override;
    void SetFieldData(const TDatasetField& Field, const void* Buffer, bool NativeFormat) override;

    // Values of the calculated and lookup fields of the current record, by field index.
    std::vector<TFieldValue> CalcFields;

protected:
    void InternalInitFieldDefs() override;
    void ClearCalcFields() override;
    // The cursor leaves without being freed (a descendant that frees it itself).
    void ForgetCursor() { FCursor = nullptr; }

    TDataCursor* FCursor = nullptr;
};

// Any cursor as a forward-only stream of rows, each read once as the cursor delivers it.
class TCursorDataset : public TBaseDataset {
public:
    TCursorDataset() = default;
    ~TCursorDataset() override;
    std::string ClassName() const override { return "TCursorDataset"; }

    // The next record request gives the row the cursor already holds.
    bool IsRefetch = false;

protected:
    void InternalOpen() override;
    void InternalClose() override;
    void InternalFirst() override;
    void InternalLast() override {}
    TGetResult GetRecord(TGetMode Mode) override;
};

// An in-memory row set with free positioning, a record count, record numbers and lookup.
class TResultDataset : public TBaseDataset {
public:
    TResultDataset() = default;
    ~TResultDataset() override;
    std::string ClassName() const override { return "TResultDataset"; }

    TDataSet* Resultset() const { return FResultset; }
    // Takes ownership of Value; the row set held before is not freed (the caller keeps it).
    void SetResultset(TDataSet* Value);

    // The current record's position (0-based); -1 before the first, RowCount after the last.
    int64_t CurRec = -1;

    int64_t RecordCount() override;
    int64_t RecNo() override;
    void SetRecNo(int64_t Value) override;
    bool IsSequenced() const override { return true; }

    // The value of ResultFields in the first row whose KeyFields value matches KeyValues;
    // unassigned when none does or KeyValues is null. Raises "Column %s not found".
    TDBVariant Lookup(const std::string& KeyFields, const TDBVariant& KeyValues, const std::string& ResultFields);
    // The matching rule of Lookup.
    static bool VariantsMatch(const TDBVariant& A, const TDBVariant& B);

protected:
    void InternalOpen() override;
    void InternalClose() override {}
    void InternalFirst() override { CurRec = -1; }
    void InternalLast() override;
    TGetResult GetRecord(TGetMode Mode) override;

private:
    TDataSet* FResultset = nullptr;
};

}  // namespace tarvik
