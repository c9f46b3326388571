// Datasets a linked table opens over its rows, and the one list of all linked tables of all
// open projects ordered by last use.
//
// A dataset reads either through a cursor (rows one by one, coUniDir and the like) or from a
// result set fetched into memory (coFetchAll). Its fields are the columns of the statement; a
// column's hidden and caption-only flags and its caption come from the table's setting of the
// same name.
#pragma once

#include "core/MapConst.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TDataCursor;
class TMapTable;
class TMapTableField;
class TSQLCursor;
class TSQLResult;

class TTableDataset {
public:
    TTableDataset(TMapTable* Table, TCursorOption Option);
    ~TTableDataset();
    TTableDataset(const TTableDataset&) = delete;
    TTableDataset& operator=(const TTableDataset&) = delete;

    // A letter or "_" first, then letters, digits and "_" only.
    std::string Name;
    TCursorOption Option() const { return FOption; }
    bool FetchesAll() const { return FOption == TCursorOption::coFetchAll; }
    TMapTable* Table() const { return FTable; }

    // The rows' source; the dataset owns it.
    void SetCursor(std::unique_ptr<TSQLCursor> Cursor);
    void SetResult(std::unique_ptr<TSQLResult> Result);
    TSQLResult* Result() const { return FResult.get(); }
    // Makes the dataset active on its first row (it must have a source).
    void Open();
    void Close();
    bool Active() const { return FActive; }

    // The record count of a result; the rows read so far for a cursor.
    int64_t RecordCount() const;
    void First();
    bool Eof() const { return FEof; }
    void Next();
    // Row-addressed moves of a result dataset.
    int64_t RecNo() const;
    void SetRecNo(int64_t Row);

    int FieldCount() const;
    std::string FieldName(int Index) const;
    // The setting's caption, else the column name.
    std::string DisplayLabel(int Index) const;
    bool FieldHidden(int Index) const;
    bool FieldLabelOnly(int Index) const;
    int FindField(const std::string& Name) const;
    std::string GetText(int Index) const;
    std::string GetDisplayText(int Index) const;
    TDataCursor* Data() const;

    // The filter a dataset reopened by GetUniCursor applies; Filtered when it is not empty.
    std::string FilterText;
    bool Filtered = false;
    // Set while an export walks the rows (grids showing the dataset stop following it).
    int DisableCount = 0;

private:
    TMapTableField* Setting(int Index) const;
    TMapTable* FTable;
    TCursorOption FOption;
    std::unique_ptr<TSQLCursor> FCursor;
    std::unique_ptr<TSQLResult> FResult;
    bool FActive = false;
    bool FEof = true;
    int64_t FRowsRead = 0;
};

// A dataset name from a table name: "_" in front of a first character that is no letter or
// "_", every character other than a letter, digit or "_" replaced by "_".
std::string DatasetName(const std::string& TableName);

class TMapTableList {
public:
    TMapTableList() = default;
    TMapTableList(const TMapTableList&) = delete;
    TMapTableList& operator=(const TMapTableList&) = delete;

    // Every table, in order of creation.
    std::vector<TMapTable*> List;

    void Add(TMapTable* Table);
    void Remove(TMapTable* Table);
    // Makes Table the most recently used.
    void Access(TMapTable* Table);
    // Closes the active own datasets of at most 10 tables, least recently used first; the
    // number closed.
    int FreeHandles();
    // Queues Table for closing; a sixth queued table closes the first one.
    void QueuedClose(TMapTable* Table);
    int Count() const { return static_cast<int>(List.size()); }
    TMapTable* GetItem(int Index) const { return List[static_cast<size_t>(Index)]; }
    int IndexOf(const TMapTable* Table) const;
    TMapTable* FirstTable() const { return FFirstTable; }
    TMapTable* LastTable() const { return FLastTable; }
    const std::vector<TMapTable*>& CloseQueue() const { return FCloseQueue; }
    // The tables from the least to the most recently used.
    std::vector<TMapTable*> UseOrder() const;

private:
    void Unlink(TMapTable* Table);
    TMapTable* FFirstTable = nullptr;
    TMapTable* FLastTable = nullptr;
    std::vector<TMapTable*> FCloseQueue;
};

// The list held by the open-projects list while it exists; null otherwise.
TMapTableList* OpenTableList();

}  // namespace tarvik
