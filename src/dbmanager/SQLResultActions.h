// What the SQL result window does with its rows, without the window: saving them to a table or
// a file of one of seven formats, finding the features they stand for, the coordinate pair of a
// focused cell, and the photographs and documents linked to the selected rows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TDataCursor;
class TMapTable;
class TSQLResult;

// A feature id for row Row of a result (-1 or 0: none).
using TOnCustomLocate = std::function<int64_t(TSQLResult& Result, int Row)>;

// The rows of Source (all of them when Rows is null) in a result of their own, on the same
// connection.
std::unique_ptr<TSQLResult> CopyResultRows(TSQLResult& Source, const std::vector<int64_t>* Rows);

// Asks "Delete <n> row(s)?" and deletes the rows from the result and its table (a failed post
// undoes the result's changes and passes the error on). The row to focus afterwards (the one
// after the last deleted, else the one before the first, as it is numbered after the delete),
// or -1 when nothing was deleted or no row is left.
int64_t DeleteResultRows(TSQLResult& Result, const std::vector<int64_t>& Rows);
// Puts the text into the column of the rows and posts it (a failure undoes the result's changes).
void PasteResultValue(TSQLResult& Result, const std::string& Value, int Col, const std::vector<int64_t>& Rows);

// Asks "Table name:" and copies the rows into a new table of the result's own connection, in
// one transaction; an existing name goes through the replace-table question. Nothing is left
// open when a question is cancelled; errors roll back and pass on. False when cancelled.
bool SaveResultToTable(TSQLResult& Result, const std::vector<int64_t>* Rows);

// The save dialog's filters, in this order.
enum TResultFileFormat : int {
    rfCSVUTF8 = 1,
    rfCSVANSI,
    rfHTML,
    rfDBF,
    rfSQLite,
    rfSequential,
    rfShapefile,
};
extern const char* const ResultFileFilter;

// Asks the file and writes the rows there; false when cancelled.
bool SaveResultToFile(TSQLResult& Result, const std::vector<int64_t>* Rows);
// Writes the rows (all when Rows is null) in the format of the filter chosen, whatever the
// file's extension; the formats of the filters from dBase on put their own extension on the
// name. The file name written.
std::string ExportResultFile(TSQLResult& Result, const std::vector<int64_t>* Rows, int Format, std::string FileName);
// Streams every row of Source into a file of one of the CSV, dBase, SQLite or sequential-table
// formats (the name completed as ExportResultFile does), never holding the rows: the busy
// display shows "Exporting to <file>..." and every 10,000 rows the count, and its stop ends the
// export (the file removed; a SQLite file keeps what it had). TableName names the SQLite table
// (else the file's stem). Returns the file name written.
std::string ExportCursorFile(TDataCursor& Source, int Format, std::string FileName, const std::string& TableName = "");
// The rows' display texts as an HTML table (UTF-8).
std::string ResultHTML(TSQLResult& Result, const std::vector<int64_t>* Rows);

// The feature ids of the rows, in order: through a master table linked to the map, else from a
// "FeatureId", "ComponentId" or "PhotoId" column, else from Custom.
std::vector<int64_t> LocateFeatureIds(TSQLResult& Result, const std::vector<int64_t>& Rows, TMapTable* MasterTable,
                                      const TOnCustomLocate& Custom);
// Selects the rows' features in the map of their project (the master table's when linked,
// else the project of the result's connection); nothing without a project. The features found
// are selected also when the search fails.
void LocateResultRows(TSQLResult& Result, const std::vector<int64_t>& Rows, TMapTable* MasterTable,
                      const TOnCustomLocate& Custom);

// The coordinate pair of a focused cell and its neighbours (empty texts at the edges): each
// value strictly within (-181, 181) and not 0, (left, focused) before (focused, right). Lat is
// the second of the pair, Lon the first.
bool ResultCoordinatePair(const std::string& Left, const std::string& Focused, const std::string& Right, double& Lat,
                          double& Lon);

// The key column of the thumbnails: the first of "ActionId", "ComponentId", "FeatureId" the
// result has, else -1.
int ResultThumbnailKeyColumn(TSQLResult& Result);
// The key values of the rows as whole numbers joined by ","; a value that is no whole number
// is left out, so only numbers ever reach the thumbnail query.
std::string ResultSelectionKeys(TSQLResult& Result, int KeyCol, const std::vector<int64_t>& Rows);
// The query of the thumbnails of the keys, newest first.
std::string ResultThumbnailSQL(const std::string& KeyColumn, const std::string& Selection, bool WithDocuments);
// The thumbnail rows of the selection, or null when the result is not from a project database
// with thumbnails or nothing is selected.
std::unique_ptr<TSQLResult> LoadResultThumbnails(TSQLResult& Result, const std::vector<int64_t>& Rows,
                                                 std::string& Selection, int& KeyCol);

}  // namespace tarvik
