// The in-memory data set: reads the rows of any cursor into memory, lets its user address
// every cell, move a current row, change cells, insert and delete rows, and ask afterwards
// exactly what changed. Changes are recorded beside the fetched values (never over them) so
// that the SQL result set can write back only what changed and everything can be cancelled.
//
// Layout: ResultData holds the fetched rows, C + 1 values per row (C columns); value C is the
// row's state. Fetched text and binary cells refer to ResultData's own arena (pooled kinds);
// they compare with the owning kinds of set values as the same kind. ChangedData holds one entry per changed fetched row, NewData one per inserted
// row, each of C + 1 values. A cell of ChangedData is stUnknown while unchanged; cell 0 there
// is always the fetched key.
//
// Row state (value C of a fetched row): Length bit 0 is set once a cell was changed, and then
// IntVal is the row's ChangedData index; Length bit 1 marks a deleted row (IntVal is -1 when
// the row has no changes). Keeping both lets a row be changed and then deleted without losing
// either fact; a deleted row never counts as updated, and setting a cell of a deleted row
// brings it back.
#pragma once

#include "data/DataCursor.h"
#include "data/FieldValueRows.h"
#include "platform/rtl/Delegate.h"

namespace tarvik {

class TDataSet : public TDataCursor {
public:
    // An empty set with no rows.
    TDataSet() = default;
    // Reads the rows of cursor (see FetchRows); the cursor stays the caller's.
    TDataSet(TDataCursor& cursor, int limit, int offset);
    ~TDataSet() override = default;
    std::string ClassName() const override { return "TDataSet"; }

    TNotifyEvent OnAfterFetch;
    int64_t ExistRowCount = 0;
    TFieldValueRows ResultData;
    std::vector<TFieldValueA> ChangedData;
    std::vector<TFieldValueA> NewData;
    bool Eof = false;

    // ---- hooks (empty here; the project database's result set fills them) ----
    virtual void DoAfterFetch();
    virtual void AfterDeleteRow(int64_t row) {}
    virtual void BeforeUpdateRow(int64_t row) {}
    virtual void BeforeUpdateValue(int64_t row, int col, const TFieldValue* origV,
                                   const TFieldValue* newV, int& counter) {}
    virtual void BeforeInsertRow(int64_t row) {}
    virtual void Refresh() {}

    PFieldValue GetValue(int fieldIndex) override;
    void SetValue(int fieldIndex, const TFieldValue* value, bool copy) override;
    using TDataCursor::GetValue;
    using TDataCursor::SetValue;

    // ---- rows ----
    // Drops all rows and changes, copies the cursor's columns (as columns and parameters),
    // skips offset rows and keeps at most limit rows (-1: all).
    void FetchRows(TDataCursor& cursor, int limit, int offset);
    void Clear();
    int64_t InsertRow();
    // -1 is the current row. A fetched row is only flagged; an inserted row is removed.
    void DeleteRow(int64_t row = -1);
    // The first row whose column 0 is id, or a new row with that id.
    int64_t RowWithId(int64_t id);
    int64_t Locate(int column, const std::string& value);
    int64_t Locate(std::string_view column, const std::string& value) {
        return Locate(GetColumnIndex(column), value);
    }
    int64_t Locate(int column, int64_t value);
    int64_t Locate(std::string_view column, int64_t value) {
        return Locate(GetColumnIndex(column), value);
    }

    // ---- changes ----
    static bool ValueChanged(const TFieldValue* origV, const TFieldValue* newV);
    bool ValueChanged(int64_t row, int col);
    bool RowChanged(int64_t row);
    bool RowDeleted(int64_t row);
    bool RowInserted(int64_t row);
    bool Inserted() const { return !NewData.empty(); }
    bool Deleted() const;
    bool Modified() const;
    void CancelChanges();
    int64_t InsertCount() const { return static_cast<int64_t>(NewData.size()); }
    int64_t DeleteCount() const;
    int64_t UpdateCount();
    int64_t ChangeCount() const {
        return static_cast<int64_t>(ChangedData.size() + NewData.size());
    }
    // "2 rows deleted, 1 row inserted, 3 rows updated", zero counts left out.
    std::string Changes();

    // ---- moving ----
    void First();
    void Last();
    void Next();
    void Prev();
    bool AtTop() const { return CurRow <= 0; }
    bool AtBottom() const { return CurRow >= RowCount - 1; }

    // ---- row-addressed access: make row current, then the cursor operation ----
    // (GetBytesStream, SetBytesStream and SetBytesString exist in row-addressed form only:
    // their index forms would be ambiguous with them.)
    using TDataCursor::GetBoolean;
    using TDataCursor::GetBytes;
    using TDataCursor::GetBytesString;
    using TDataCursor::GetDateTime;
    using TDataCursor::GetDisplayText;
    using TDataCursor::GetFloat;
    using TDataCursor::GetInt64;
    using TDataCursor::GetInteger;
    using TDataCursor::GetJulianDate;
    using TDataCursor::GetStorageType;
    using TDataCursor::GetText;
    using TDataCursor::GetVariant;
    using TDataCursor::IsNull;
    using TDataCursor::SetBLOBFile;
    using TDataCursor::SetBoolean;
    using TDataCursor::SetBytes;
    using TDataCursor::SetDateTime;
    using TDataCursor::SetFloat;
    using TDataCursor::SetInt64;
    using TDataCursor::SetInteger;
    using TDataCursor::SetJulianDate;
    using TDataCursor::SetNull;
    using TDataCursor::SetText;

    PFieldValue GetValue(int64_t row, int col) { return At(row).GetValue(col); }
    PFieldValue GetValue(int64_t row, std::string_view col) { return At(row).GetValue(col); }
    TStorageType GetStorageType(int64_t row, int col) { return At(row).GetStorageType(col); }
    TDBVariant GetVariant(int64_t row, int col) { return At(row).GetVariant(col); }
    TDBVariant GetVariant(int64_t row, std::string_view col) { return At(row).GetVariant(col); }
    int32_t GetInteger(int64_t row, int col) { return At(row).GetInteger(col); }
    int32_t GetInteger(int64_t row, std::string_view col) { return At(row).GetInteger(col); }
    int64_t GetInt64(int64_t row, int col) { return At(row).GetInt64(col); }
    int64_t GetInt64(int64_t row, std::string_view col) { return At(row).GetInt64(col); }
    std::string GetText(int64_t row, int col) { return At(row).GetText(col); }
    std::string GetText(int64_t row, std::string_view col) { return At(row).GetText(col); }
    std::string GetDisplayText(int64_t row, int col) { return At(row).GetDisplayText(col); }
    std::string GetDisplayText(int64_t row, std::string_view col) {
        return At(row).GetDisplayText(col);
    }
    double GetFloat(int64_t row, int col) { return At(row).GetFloat(col); }
    double GetFloat(int64_t row, std::string_view col) { return At(row).GetFloat(col); }
    bool GetBoolean(int64_t row, int col) { return At(row).GetBoolean(col); }
    bool GetBoolean(int64_t row, std::string_view col) { return At(row).GetBoolean(col); }
    double GetJulianDate(int64_t row, int col) { return At(row).GetJulianDate(col); }
    TDateTime GetDateTime(int64_t row, int col) { return At(row).GetDateTime(col); }
    const void* GetBytes(int64_t row, int col, int32_t& size) { return At(row).GetBytes(col, size); }
    std::string GetBytesString(int64_t row, int col) { return At(row).GetBytesString(col); }
    bool IsNull(int64_t row, int col) { return At(row).IsNull(col); }
    // A copied stream of the cell, nil when it holds no bytes; the caller frees it.
    std::unique_ptr<datacursors::TBytesStream> GetBytesStream(int64_t row, int col) {
        return At(row).TDataCursor::GetBytesStream(col, true);
    }
    std::unique_ptr<datacursors::TBytesStream> GetBytesStream(int64_t row, std::string_view col) {
        return At(row).TDataCursor::GetBytesStream(GetColumnIndex(col), true);
    }

    void SetInteger(int64_t row, int col, int32_t v) { At(row).SetInteger(col, v); }
    void SetInteger(int64_t row, std::string_view col, int32_t v) { At(row).SetInteger(col, v); }
    void SetInt64(int64_t row, int col, int64_t v) { At(row).SetInt64(col, v); }
    void SetText(int64_t row, int col, const std::string& v) { At(row).SetText(col, v); }
    void SetText(int64_t row, std::string_view col, const std::string& v) {
        At(row).SetText(col, v);
    }
    void SetFloat(int64_t row, int col, double v) { At(row).SetFloat(col, v); }
    void SetFloat(int64_t row, std::string_view col, double v) { At(row).SetFloat(col, v); }
    void SetBoolean(int64_t row, int col, bool v) { At(row).SetBoolean(col, v); }
    void SetBoolean(int64_t row, std::string_view col, bool v) { At(row).SetBoolean(col, v); }
    void SetJulianDate(int64_t row, int col, double v) { At(row).SetJulianDate(col, v); }
    void SetDateTime(int64_t row, int col, TDateTime v) { At(row).SetDateTime(col, v); }
    void SetNull(int64_t row, int col) { At(row).SetNull(col); }
    void SetBLOBFile(int64_t row, int col, const std::string& f) { At(row).SetBLOBFile(col, f); }
    // The bytes copied as a binary value.
    void SetBytes(int64_t row, int col, const void* data, int32_t size) {
        At(row).SetBytes(col, data, size, true, false);
    }
    void SetBytesStream(int64_t row, int col, datacursors::TBytesStream* value);
    void SetBytesString(int64_t row, int col, const std::string& value);

protected:
    // Every row from 0 in order, deleted and inserted rows included.
    void WriteCSVRows(TCSVCursor& csv) override;
    void ClearRows();
    TDataSet& At(int64_t row) {
        CurRow = row;
        return *this;
    }

private:
    size_t Stride() const { return static_cast<size_t>(ColumnCount()) + 1; }
    TFieldValue& State(int64_t row) { return ResultData.Cell(static_cast<size_t>(row), Stride() - 1); }
    const TFieldValue& State(int64_t row) const {
        return ResultData.Cell(static_cast<size_t>(row), Stride() - 1);
    }
    TFieldValue& Cell(int64_t row, int col) {
        return ResultData.Cell(static_cast<size_t>(row), static_cast<size_t>(col));
    }
    const TFieldValue& Cell(int64_t row, int col) const {
        return ResultData.Cell(static_cast<size_t>(row), static_cast<size_t>(col));
    }
    bool HasChanges(int64_t row) const { return (State(row).Length & 1) != 0; }
    bool IsDeletedRow(int64_t row) const { return (State(row).Length & 2) != 0; }
    TFieldValueA* NewEntry(int64_t row);
};

}  // namespace tarvik
