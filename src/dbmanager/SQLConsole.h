// The SQL console without its window: which statement the cursor stands in, running SQL and
// counting its rows, the per-database history of statements run, the editor texts of the
// console tabs kept from one run of the program to the next, the photograph identifiers of a
// focused row, locating rows on the map and writing rows to a file.
//
// What must stay true:
// 1. A ";" ends a statement only outside string literals, quoted identifiers and comments, so
//    "Run SQL at cursor" never runs half a literal.
// 2. History and tabs live in tables of the connection ("sqlhistory", "sqltabs"); where the
//    tables are missing, both are skipped silently and nothing else changes.
// 3. Every console registers itself for its whole life, so that SaveSQLTabs reaches the text of
//    each tab still open.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarvik {

class TSQLConnection;
class TSQLResult;

// The byte range [Start, Start + Length) of the statement around byte position Pos of Text.
struct TSQLStatementRange {
    size_t Start = 0;
    size_t Length = 0;
};
// The byte offsets of the semicolons of Text that end a statement.
std::vector<size_t> SQLStatementEnds(const std::string& Text);
TSQLStatementRange SQLStatementRangeAt(const std::string& Text, size_t Pos);
std::string SQLStatementAt(const std::string& Text, size_t Pos);

// "1 row", "n rows" for a result with columns; "1 row affected", "n rows affected" otherwise.
std::string SQLRowCountText(bool HasColumns, int64_t Rows, int64_t Affected);

// Remembers SQL (trimmed) as run now; skipped when the connection has no history table.
void RecordSQLHistory(TSQLConnection& Connection, const std::string& SQL);
// The last 20 statements run, newest first.
std::vector<std::string> SQLHistory(TSQLConnection& Connection);
// Empties the history; errors are ignored.
void ClearSQLHistory(TSQLConnection& Connection);

// The stored console tabs of a connection (TabNo, text), in TabNo order; none without the table.
std::vector<std::pair<int64_t, std::string>> StoredSQLTabs(TSQLConnection& Connection);

// The text a console cell shows: NULL as empty text, a BLOB or geometry as "Binary data (n
// bytes)", anything else as its value's text; lookup lists are not applied.
std::string SQLCellText(TSQLResult& Result, int64_t Row, int Column);

// The identifiers of the photographs of row Row of Result, read from a column "PhotoId" (and
// ending the scan) or from a column whose name contains "thumbnail" (kept only when every entry
// is a whole number).
std::vector<std::string> SQLThumbFiles(TSQLResult& Result, int64_t Row);
// The first entry of ThumbFiles as a photograph identifier, 0 when there is none.
int64_t SQLFirstPhotoId(const std::vector<std::string>& ThumbFiles);
// The photograph viewer for a picture of that size: the panorama viewer above a ratio of 1.99.
bool SQLIsPanorama(int Width, int Height);

// The coordinate pair of a focused cell and its neighbours (empty texts at the grid's edges):
// (left, focused) when the left value can be a latitude, else (focused, right) when the focused
// one can and the right one a longitude. Lat is the second of the pair, Lon the first.
bool SQLCoordinatePair(const std::string& Left, const std::string& Focused, const std::string& Right, double& Lat,
                       double& Lon);

// The map hooks of a console, set by the database manager.
using TOnBeginMap = std::function<void(TSQLConnection* Connection)>;
using TOnSelectMap = std::function<void(int64_t FeatureId, TSQLConnection* Connection)>;
using TOnGotoMap = std::function<bool(double Lat, double Lon, bool Test)>;
using TOnEndMap = std::function<void()>;

// The save dialog's filters of the console's exports, in this order.
enum TSQLExportFormat : int { sxCSV = 1, sxDBF, sxSQLite, sxSequential, sxShapefile };
extern const char* const SQLExportFilter;

class TSQLConsole {
public:
    TSQLConsole();
    ~TSQLConsole();
    TSQLConsole(const TSQLConsole&) = delete;
    TSQLConsole& operator=(const TSQLConsole&) = delete;

    TSQLConnection* Connection = nullptr;
    // Whether Connection still exists, asked before it is used; the owner of a connection that
    // may be freed while the console lives sets it (without it the connection is taken as alive).
    std::function<bool()> ConnectionAlive;
    // Above 0 the TabNo of the tab's row in "sqltabs"; -1 a row to insert at the next save; 0 a
    // tab never stored.
    int64_t StoredTabNo = 0;
    bool SQLChanged = false;
    bool IsActive = false;
    // "SQL" for the first console of the program, "SQL n" for the n-th.
    std::string Caption;
    // The editor's text, read when the tab is stored.
    std::function<std::string()> GetSQLText;
    std::unique_ptr<TSQLResult> SQLResult;
    // The row-count label's text after the last run.
    std::string CounterText;
    TOnBeginMap OnBeginMap;
    TOnSelectMap OnSelectMap;
    TOnGotoMap OnGotoMap;
    TOnEndMap OnEndMap;

    bool ConnectionUsable() const { return Connection && (!ConnectionAlive || ConnectionAlive()); }

    // Runs every statement of Text and keeps all rows of the last one; records the text in the
    // history. An error leaves no result and passes on. Empty text runs nothing.
    void Execute(const std::string& Text);
    // Stores this tab's text when it changed (see SaveSQLTabs).
    void SaveTab();
    // Deletes the tab's stored row, if any.
    void DeleteStoredTab();
    // Selects the features of Rows (result rows) on the map through the map hooks; OnEndMap is
    // called even after an error.
    void LocateOnMap(const std::vector<int64_t>& Rows);
    // The pair of a focused cell and its neighbours (empty texts at the grid's edges) handed to
    // OnGotoMap; false when the cells hold no pair or the map does not take it.
    bool GotoCoordinate(const std::string& Left, const std::string& Focused, const std::string& Right, bool Test);
    // Writes Rows (all rows when null) in the format of filter Format; the file name written.
    std::string ExportToFile(const std::vector<int64_t>* Rows, int Format, const std::string& FileName);
    // Asks the file name and exports; false when cancelled.
    bool SaveToFile(const std::vector<int64_t>* Rows);

    // Every console alive, in order of creation.
    static const std::vector<TSQLConsole*>& Consoles();
};

// Stores the text of every changed console tab of the program whose connection is still open
// and has "sqltabs"; clears every SQLChanged.
void SaveSQLTabs();

}  // namespace tarvik
