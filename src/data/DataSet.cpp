/*
 * Loads a cursor's rows into memory and serves later reads and writes by row number. Numbers below
 * ExistRowCount address fetched rows in ResultData, and the rest, up to RowCount, address NewData.
 * The inherited typed getters and setters work on CurRow, so row-addressed access moves the
 * current row as a side effect. Edits go to ChangedData, found through the index in the row's
 * state cell, and the change queries compare those entries with the fetched cells. FetchRows comes
 * first, because the column count it sets fixes the width of every row.
 */
#include "data/DataSet.h"

#include "data/CSVCursor.h"

#include "platform/rtl/Assert.h"

#include <cstring>
#include <memory>
#include <vector>

namespace tarvik {

namespace dataset_detail {

[[noreturn]] void RowDoesNotExist() { AssertionFailed("DataSet", "Row does not exist"); }

// Fetched bytes are pooled in the rows' arena; as far as changes go they are the owning kind
// a set value of the same bytes takes.
TStorageType DataSetComparedKind(TStorageType t) {
    // Without this mapping, setting a fetched text cell to the same text would count as a change,
    // since the two storage kinds differ.
    if (t == stPooledUTF8) return stBytesUTF8;
    if (t == stPooled) return stBytes;
    return t;
}

}  // namespace dataset_detail

// During construction the virtual DoAfterFetch resolves to this class's version, and OnAfterFetch
// is still unassigned. A descendant that needs its own hook must call FetchRows after
// construction.
TDataSet::TDataSet(TDataCursor& cursor, int limit, int offset) { FetchRows(cursor, limit, offset); }

void TDataSet::DoAfterFetch() {
    if (OnAfterFetch) OnAfterFetch(this);
}

void TDataSet::ClearRows() {
    ResultData.clear();
    ChangedData.clear();
    NewData.clear();
    ExistRowCount = 0;
    RowCount = 0;
}

void TDataSet::FetchRows(TDataCursor& cursor, int limit, int offset) {
    ClearRows();
    Columns().Assign(cursor.Columns());
    // Setters by name look in the parameters and getters in the columns. Giving both lists the
    // same columns makes a name resolve to the same cell either way.
    Params().Assign(cursor.Columns());
    TempValues.assign(static_cast<size_t>(ColumnCount()), TFieldValue());
    const int c = ColumnCount();
    const size_t stride = Stride();

    ResultData.Reset(stride);

    // A cursor with fewer rows than offset ends the skipping early.
    for (int i = 0; i < offset; ++i)
        if (!cursor.Fetch()) break;

    while (cursor.Fetch()) {
        if (limit == 0) break;  // this row has been read from the cursor and is dropped
        if (limit > 0) --limit;
        TFieldValue* row = ResultData.AppendRow();
        // A null pointer from the cursor leaves the cell as AppendRow made it.
        for (int i = 0; i < c; ++i)
            if (const TFieldValue* v = cursor.GetValue(i)) ResultData.CopyIn(*v, row[i]);
        ++RowCount;  // the row state stays empty
    }
    ExistRowCount = RowCount;
    CurRow = 0;
    Eof = RowCount == 0;
    DoAfterFetch();
}

void TDataSet::Clear() {
    // Rows go before columns because Stride is derived from the column count.
    ClearRows();
    Columns().Clear();
    CurRow = 0;
}

// Maps a row number to its inserted entry: with ExistRowCount 10, row 12 is NewData[2]. Gives null
// for fetched rows and for numbers past the end.
TFieldValueA* TDataSet::NewEntry(int64_t row) {
    const int64_t k = row - ExistRowCount;
    if (k < 0 || k >= static_cast<int64_t>(NewData.size())) return nullptr;
    return &NewData[static_cast<size_t>(k)];
}

// Prefers the changed cell and falls back to the fetched one while the change is stUnknown. A row
// past the end gives null here, whereas SetValue raises.
PFieldValue TDataSet::GetValue(int fieldIndex) {
    const int64_t r = CurRow;
    if (r < 0) dataset_detail::RowDoesNotExist();
    Columns().GetItem(fieldIndex);
    if (r < ExistRowCount) {
        if (HasChanges(r)) {
            TFieldValue& changed =
                ChangedData[static_cast<size_t>(State(r).IntVal)][static_cast<size_t>(fieldIndex)];
            if (changed.StorageType != stUnknown) return &changed;
        }
        return &Cell(r, fieldIndex);
    }
    TFieldValueA* entry = NewEntry(r);
    return entry ? &(*entry)[static_cast<size_t>(fieldIndex)] : nullptr;
}

// The value is copied whatever the caller passes as the last argument. A null pointer changes
// nothing.
void TDataSet::SetValue(int fieldIndex, const TFieldValue* value, bool) {
    const int64_t r = CurRow;
    if (r < 0) dataset_detail::RowDoesNotExist();
    if (!value) return;
    Columns().GetItem(fieldIndex);
    TFieldValue* target = nullptr;
    if (r < ExistRowCount) {
        TFieldValue& state = State(r);
        if (!HasChanges(r)) {
            ChangedData.emplace_back(Stride());
            TFieldValueA& entry = ChangedData.back();
            // The last value of the entry points back to the fetched row, which lets Modified and
            // UpdateCount walk ChangedData without searching the states.
            SetFieldInt64(entry[Stride() - 1], r);
            if (ColumnCount() > 0) CopyFieldValue(Cell(r, 0), entry[0], true);
            state.IntVal = static_cast<int64_t>(ChangedData.size()) - 1;
        }
        // A value set on a deleted row brings the row back.
        state.Length = 1;
        target = &ChangedData[static_cast<size_t>(state.IntVal)][static_cast<size_t>(fieldIndex)];
    } else {
        TFieldValueA* entry = NewEntry(r);
        if (!entry) dataset_detail::RowDoesNotExist();
        target = &(*entry)[static_cast<size_t>(fieldIndex)];
    }
    CopyFieldValue(*value, *target, true);
}

int64_t TDataSet::InsertRow() {
    NewData.emplace_back(Stride());
    const int64_t k = static_cast<int64_t>(NewData.size()) - 1;
    SetFieldInt64(NewData.back()[Stride() - 1], k);
    ++RowCount;
    CurRow = ExistRowCount + k;
    return CurRow;
}

// Flagging a fetched row leaves RowCount and the other row numbers alone. Removing an inserted row
// renumbers those after it: with ExistRowCount 10, deleting row 11 turns row 12 into row 11.
void TDataSet::DeleteRow(int64_t row) {
    if (row == -1) row = CurRow;
    if (row < 0) return;
    if (row < ExistRowCount) {
        TFieldValue& state = State(row);
        state.Length |= 2;
        if (!(state.Length & 1)) state.IntVal = -1;
        return;
    }
    const int64_t k = row - ExistRowCount;
    if (k >= static_cast<int64_t>(NewData.size())) return;
    NewData.erase(NewData.begin() + k);
    --RowCount;
}

// Either way the returned row is also the current one. The search includes rows flagged as
// deleted.
int64_t TDataSet::RowWithId(int64_t id) {
    if (ColumnCount() > 0)
        for (int64_t r = 0; r < RowCount; ++r)
            if (GetInt64(r, 0) == id) return r;
    const int64_t row = InsertRow();
    SetInt64(0, id);
    return row;
}

// Moves CurRow as it searches, so a miss leaves it on the last row.
int64_t TDataSet::Locate(int column, const std::string& value) {
    for (int64_t r = 0; r < RowCount; ++r)
        if (GetText(r, column) == value) return r;
    return -1;
}

int64_t TDataSet::Locate(int column, int64_t value) {
    for (int64_t r = 0; r < RowCount; ++r)
        if (GetInt64(r, column) == value) return r;
    return -1;
}

// Kind and length are compared before content, so integer 5 against float 5.0 counts as changed,
// while pooled and owned copies of "abc" do not.
bool TDataSet::ValueChanged(const TFieldValue* origV, const TFieldValue* newV) {
    if (!newV || newV->StorageType == stUnknown) return false;
    if (!origV) return true;
    if (dataset_detail::DataSetComparedKind(origV->StorageType) !=
            dataset_detail::DataSetComparedKind(newV->StorageType) ||
        origV->Length != newV->Length)
        return true;
    switch (newV->StorageType) {
        case stInt64: return origV->IntVal != newV->IntVal;
        case stDouble: return !(origV->FloatVal == newV->FloatVal);  // a NaN is always changed
        default: break;
    }
    int32_t la = 0, lb = 0;
    const void* a = GetFieldBytes(*origV, la);
    const void* b = GetFieldBytes(*newV, lb);
    if (newV->Length == 0) return false;
    if (!a || !b) return a != b;
    return std::memcmp(a, b, size_t(newV->Length)) != 0;
}

bool TDataSet::ValueChanged(int64_t row, int col) {
    if (row < 0) dataset_detail::RowDoesNotExist();
    if (row < ExistRowCount) {
        if (!HasChanges(row)) return false;
        return ValueChanged(&Cell(row, col),
                            &ChangedData[static_cast<size_t>(State(row).IntVal)][static_cast<size_t>(col)]);
    }
    TFieldValueA* entry = NewEntry(row);
    if (!entry) dataset_detail::RowDoesNotExist();
    // An inserted row has no original, so any cell that was set counts as changed.
    return (*entry)[static_cast<size_t>(col)].StorageType != stUnknown;
}

// An entry in ChangedData is not enough: a cell set back to its fetched value leaves the row
// unchanged.
bool TDataSet::RowChanged(int64_t row) {
    if (row < 0) dataset_detail::RowDoesNotExist();
    if (row < ExistRowCount) {
        if (!HasChanges(row) || IsDeletedRow(row)) return false;
    } else if (!NewEntry(row)) {
        dataset_detail::RowDoesNotExist();
    }
    for (int c = 0; c < ColumnCount(); ++c)
        if (ValueChanged(row, c)) return true;
    return false;
}

bool TDataSet::RowDeleted(int64_t row) {
    if (row < 0) dataset_detail::RowDoesNotExist();
    return row < ExistRowCount && IsDeletedRow(row);
}

bool TDataSet::RowInserted(int64_t row) {
    if (row < 0) dataset_detail::RowDoesNotExist();
    return row >= ExistRowCount && row < RowCount;
}

bool TDataSet::Deleted() const { return DeleteCount() > 0; }

bool TDataSet::Modified() const {
    if (Inserted() || Deleted()) return true;
    for (const TFieldValueA& entry : ChangedData) {
        const int64_t row = entry[Stride() - 1].IntVal;
        for (int c = 0; c < ColumnCount(); ++c)
            if (ValueChanged(&Cell(row, c), &entry[static_cast<size_t>(c)]))
                return true;
    }
    return false;
}

int64_t TDataSet::DeleteCount() const {
    int64_t n = 0;
    for (int64_t r = 0; r < ExistRowCount; ++r)
        if (IsDeletedRow(r)) ++n;
    return n;
}

int64_t TDataSet::UpdateCount() {
    int64_t n = 0;
    for (const TFieldValueA& entry : ChangedData)
        if (RowChanged(entry[Stride() - 1].IntVal)) ++n;
    return n;
}

std::string TDataSet::Changes() {
    std::string text;
    auto part = [&text](int64_t count, const char* what) {
        if (count == 0) return;
        if (!text.empty()) text += ", ";
        text += IntToStr(count) + (count == 1 ? " row " : " rows ") + what;
    };
    part(DeleteCount(), "deleted");
    part(InsertCount(), "inserted");
    part(UpdateCount(), "updated");
    return text;
}

void TDataSet::CancelChanges() {
    RowCount = ExistRowCount;
    // Moves off a discarded inserted row to the last fetched one, or to -1 when there is none.
    if (CurRow >= ExistRowCount) CurRow = ExistRowCount - 1;
    ChangedData.clear();
    NewData.clear();
    // Has to accompany ChangedData.clear(), as the states hold indexes into that list.
    ResultData.ClearLastCells();  // every fetched row's state back to none
}

// Leaves the current row on the last one written.
void TDataSet::WriteCSVRows(TCSVCursor& csv) {
    for (int64_t r = 0; r < RowCount; ++r) {
        CurRow = r;
        csv.SetRow(*this, false, 0);
        csv.Append();
    }
}

void TDataSet::First() {
    CurRow = 0;
    Eof = RowCount == 0;
}

void TDataSet::Last() {
    CurRow = RowCount - 1;
    Eof = RowCount == 0;
}

// Eof is set by the step past the end, not on reaching the last row: with 3 rows CurRow goes 0, 1,
// 2, then stays 2 with Eof true.
void TDataSet::Next() {
    if (CurRow + 1 < RowCount)
        ++CurRow;
    else
        Eof = true;
}

void TDataSet::Prev() {
    if (CurRow > 0) --CurRow;
    Eof = RowCount == 0;
}

// A missing or empty stream is stored as null, not as a zero-length value. Otherwise the bytes are
// copied.
void TDataSet::SetBytesStream(int64_t row, int col, datacursors::TBytesStream* value) {
    if (!value || value->GetSize() == 0) {
        SetNull(row, col);
        return;
    }
    SetBytes(row, col, value->Memory(), static_cast<int32_t>(value->GetSize()));
}

void TDataSet::SetBytesString(int64_t row, int col, const std::string& value) {
    if (value.empty()) {
        SetNull(row, col);
        return;
    }
    SetBytes(row, col, value.data(), static_cast<int32_t>(value.size()));
}

}  // namespace tarvik
