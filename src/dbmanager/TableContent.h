// What the table content editor does without its window: the statement of the page on show
// (filter, order, limit), the status line, header sorting, the filter history kept in
// "tablefilters", the "Filter to" condition, deleting and pasting into selected rows, saving a
// BLOB cell and exporting rows. The window only shows the result set and forwards the grid's
// selection.
//
// What must stay true:
// - a load frees the old rows before it opens the new ones, so a failed load leaves the grid
//   empty and never shows rows of another filter;
// - only a filter that loaded enters the history;
// - a table is never sorted by a column it lacks: a sort kept from another table is dropped;
// - a load that fails names the table and the filter, never the SQL text built for them;
// - deletes and pastes are written in one transaction each, or not at all.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TSQLConnection;
class TSQLResult;
class TSQLTable;

// What a load of the rows of Table shown with Filter says when the database refused it with
// Message: "Cannot show the rows of <table>[ filtered by <filter>]: <reason>". The reason is the
// database's without the statement built for the rows, and about the filter in the user's
// words: a quote the filter leaves open is named, and a fault the database found in what
// follows the filter (the program's own words) means the filter stopped before its condition
// did.
std::string ContentLoadErrorText(const std::string& Table, const std::string& Filter, const std::string& Message);

// A filter as the condition of the statement the program completes with its sort and row limit:
// one expression however it ends, a "--" comment at its end ended before what follows. A "/*"
// comment it leaves open would swallow the sort and the limit: refused (ESQLException) in the
// user's words.
std::string ContentFilterCondition(const std::string& Filter);

// The database's words in Message, without the lines the data layer adds (the statement, the
// database, the connection).
std::string SQLErrorReason(const std::string& Message);

// The last ten filters applied to Table, latest first, from the connection's "tablefilters";
// a failed read is told without the statement and the database's path (ESQLException).
std::vector<std::string> ReadFilterHistory(TSQLConnection& Connection, const std::string& Table);

// The formats of the "Export table" dialog, in the order of its filters.
enum TContentExportFormat : int { cfCSVUTF8 = 1, cfCSVANSI, cfDBF, cfSQLite, cfSequential };
extern const char* const ContentExportFilter;

class TTableContent {
public:
    TTableContent();
    ~TTableContent();
    TTableContent(const TTableContent&) = delete;
    TTableContent& operator=(const TTableContent&) = delete;

    TSQLConnection* SQLConnection = nullptr;
    TSQLTable* SQLTable = nullptr;
    std::string TableName;
    std::string Join;
    std::string DefaultFilter;
    // The filter memo's text: the condition every load applies.
    std::string FilterText;
    std::string OrderBy;
    std::string FilterCol;
    std::unique_ptr<TSQLResult> ContentResultSet;
    bool ContentRowCountEstimated = false;
    bool ShowLookupValues = true;
    bool DeferLoad = false;
    // What the window shows below the grid.
    std::string Status;
    bool LoadAllVisible = false;

    // Stores the four values and loads the table found under the name (nothing when none).
    void LoadTableContent(TSQLConnection* AConnection, const std::string& ATableName, const std::string& AJoin,
                          const std::string& AFilter);
    // The host's entry: analyses the table when needed, empties the rows and marks a load as
    // pending (FirstLoad runs it once the host is visible).
    void LoadTableContent(TSQLTable* ATable, const std::string& AFilter);
    void FirstLoad();
    std::string GetContentSQL(int Limit) const;
    // A positive limit is divided by 10 (the first page holds 1000 rows); -1 loads all rows.
    void LoadTableContent(int Limit);
    void Refresh();
    void CloseTableContent();
    std::string GetAllSQL() const { return GetContentSQL(0); }
    int64_t RowCount() const;

    // Trimmed cell text: the lookup display text while ShowLookupValues, else the stored text.
    std::string CellText(int64_t Row, int Col) const;
    // Header click on a result column: ascending, then descending, then ascending again.
    void HeaderClick(int Col);
    // The status while Row is focused (-1: no focused row).
    std::string FocusStatus(int64_t Row) const;

    // "Apply": reloads with FilterText and records a non-empty filter in the history once it
    // loaded; true when the filter button stays down (a non-empty filter).
    bool ApplyFilter();
    // The table's last ten filters, newest first.
    std::vector<std::string> FilterHistory() const;
    // Forgets every filter recorded for the table.
    void ClearHistory();
    // The "Filter to" condition of a cell: the quoted column and " IS NULL", or " = " and the
    // value quoted by the connection; empty for a BLOB column.
    std::string FilterCondition(int64_t Row, int Col) const;
    // "Filter to": the condition becomes the filter and the rows are loaded again.
    void FilterTo(const std::string& Condition);

    // Asks "Delete N row(s)?" and deletes the rows (result indices) in one transaction; the row
    // to focus afterwards in the reloaded rows, -1 when nothing was deleted or none is left.
    int64_t DeleteRows(const std::vector<int64_t>& Rows);
    // The captions of "Paste" and of its confirmation entry.
    static std::string PasteCaption(const std::string& Clipboard, const std::string& ColumnName);
    static std::string PasteConfirmCaption(int SelectedCount);
    // Writes Value into column Col of every row in one transaction.
    void PasteValue(const std::string& Value, int Col, const std::vector<int64_t>& Rows);

    // The distinct stored values of KeyColumn (named without regard to case) in the given result
    // rows, in row order; empty cells are left out, and nothing comes when the rows lack the
    // column.
    std::vector<std::string> KeysOf(const std::vector<int64_t>& Rows, const std::string& KeyColumn) const;

    // Asks a file name and writes the cell's bytes there; false (nothing written) when cancelled.
    bool SaveBlobToFile(int64_t Row, int Col);
    // The coordinate pair around a cell, numbers read with "." whatever the locale.
    bool CoordinatePair(int64_t Row, int Col, double& Lat, double& Lon) const;

    // The photographs, documents and sketch of a row, by the first key column the rows have;
    // false when there is nothing to show (the strip then hides).
    bool LoadThumbnails(int64_t Row);
    std::unique_ptr<TSQLResult> Thumbnails;
    std::string SketchBytes;
    bool HasSketch = false;

    // Writes the rows (the selected result rows, or every row of the table when Rows is null)
    // in a format of the export dialog; the file name written.
    std::string ExportRows(int Format, const std::string& FileName, const std::vector<int64_t>* Rows);
    // The export routines of the dialog's formats. With Selected (CSV only) the selected
    // result rows are written; otherwise every row of the table streams from a fresh cursor
    // over the content's statement without the page limit, with "Exporting to <file>...", the
    // count every 10,000 rows and the busy display's stop. Each returns the file name written.
    std::string ExportToCSV(const std::string& FileName, bool Selected, bool ANSI = false);
    std::string ExportToDBF(const std::string& FileName);
    std::string ExportToSQLite(const std::string& FileName);
    std::string ExportToSQT(const std::string& FileName);
    // The rows the grid has selected, for ExportToCSV with Selected.
    std::vector<int64_t> SelectedRows;
    // Asks the file ("Export table") and exports; false when cancelled.
    bool SaveToFile(const std::vector<int64_t>* Rows);

private:
    bool HasFiltersTable() const;
    // Whether OrderBy (as a header click sets it) names a column of Table.
    bool SortsBy(const TSQLTable& Table) const;
    // What a load that failed with the database's Message says: the table, the filter and the
    // database's reason, without the statement built for them.
    std::string ContentLoadError(const std::string& Message) const;
};

}  // namespace tarvik
