// How the result grids of the database windows copy and export their rows: CSV text and files
// in the program's CSV format, the values of one column as lines or SQL literals, a temporary
// spreadsheet file. A grid hands over its selection and focused column through IGridView, so
// this works the same for every grid and without a window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "data/FieldValues.h"

namespace tarvik {

class TDataCursor;
class TSQLResult;

// What a grid tells about the rows it shows: the result row of each selected grid row, in the
// grid's order, and the focused column (-1 for none).
class IGridView {
public:
    virtual ~IGridView() = default;
    virtual std::vector<int64_t> SelectedRows() const = 0;
    virtual int FocusedColumn() const = 0;
};

// A grid view over a fixed list of rows (null: none) and no focused column, for the writers
// that export rows chosen elsewhere.
class TFixedRowsView final : public IGridView {
public:
    explicit TFixedRowsView(const std::vector<int64_t>* Rows) : FRows(Rows) {}
    std::vector<int64_t> SelectedRows() const override { return FRows ? *FRows : std::vector<int64_t>(); }
    int FocusedColumn() const override { return -1; }

private:
    const std::vector<int64_t>* FRows;
};

// The SQL selecting every row of what a grid shows, when the grid holds only some of them.
using TGetAllSQLFn = std::function<std::string()>;

class TGridHelper {
public:
    TGridHelper(IGridView* AGrid, TSQLResult* AResult, TGetAllSQLFn AGetAllSQLFn = {});
    virtual ~TGridHelper() = default;

    IGridView* ContentGrid;
    TSQLResult* ContentResultset;
    TGetAllSQLFn GetAllSQLFn;

    // The text of GetAllSQLFn, empty without one.
    virtual std::string GetAllSQL();
    // The header and the rows as CSV text.
    std::string GetCSV(bool Selected);
    // The focused column of each row: display texts each ended by CR LF (PlainText), or SQL
    // literals of the column's type joined by ", ".
    std::string GetColumnText(bool Selected, bool PlainText);
    // A new CSV file (replacing one of that name) in the format settings' encoding, or in
    // Encoding when it is not enDefault.
    void ExportToCSV(const std::string& FileName, bool Selected, TCSVEncoding Encoding = TCSVEncoding::enDefault);
    // Writes the rows to a new temporary "sql*.csv" file of the user's private folder and hands
    // it to the desktop's opener; the file's name.
    std::string OpenSpreadsheet(bool Selected);

    // Calls Row once per row of the row source with Source positioned on it: the selected rows
    // in grid order; else every row GetAllSQL selects, or every row of the result. Task is the
    // progress message; a cancel raises the silent abort.
    void ForEachRow(bool Selected, const std::function<void(TDataCursor& Source)>& Row,
                    const std::string& Task = "Reading rows...");
};

class TBusyHandler;

// The progress of a long pass over rows: the busy handler shows Task and, every 1000 rows, the
// count; the user's cancel raises the silent abort at the next row.
class TGridRowsProgress {
public:
    explicit TGridRowsProgress(const std::string& Task);
    ~TGridRowsProgress();
    TGridRowsProgress(const TGridRowsProgress&) = delete;
    TGridRowsProgress& operator=(const TGridRowsProgress&) = delete;
    void Row();
    int64_t Rows() const { return FRows; }

private:
    TBusyHandler& FBusy;
    int64_t FRows = 0;
};

// A new temporary file name "<Folder>/<Prefix>XXXXXX.<Ext>", created empty so that no one else
// takes it.
std::string NewTempFileName(const std::string& Folder, const std::string& Prefix, const std::string& Ext);

}  // namespace tarvik
