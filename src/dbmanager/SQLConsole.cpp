/*
 * Does the work of a SQL tab apart from its controls: finding the statement at the cursor, running
 * it, and using the result for cell texts, photographs, the map and export. TSQLConsole::Execute
 * replaces SQLResult, which LocateOnMap and the export methods then read, and records the
 * statement in the history after it succeeds. The tab's text is kept separately, in sqltabs, by
 * SaveTab, with StoredTabNo linking the console to its row. Each console enters itself in a shared
 * registry for its lifetime, and SaveSQLTabs walks that registry.
 */
#include "dbmanager/SQLConsole.h"

#include "core/DataCore.h"
#include "data/FieldValues.h"
#include "data/SQLConnection.h"
#include "data/SQLCursor.h"
#include "data/SQLTables.h"
#include "dbmanager/GridHelper.h"
#include "dbmanager/SQLResultActions.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "projectdb/TarvikSQLite.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace tarvik {

namespace {

std::vector<TSQLConsole*>& ConsoleRegistry() {
    // Created on first use, so it exists before the first console registers, whatever the order of
    // static initialisation. The pointers are not owned.
    static std::vector<TSQLConsole*> consoles;
    return consoles;
}

// Counts up and never down, so a caption is not reused: after "SQL" is closed, the next console is
// still "SQL 2".
int ConsolesCreated = 0;

// Empty text gives no items, but an empty place between commas is kept: "1, 2,,3" gives "1", "2",
// "" and "3".
std::vector<std::string> ConsoleSplitList(const std::string& Text) {
    std::vector<std::string> items;
    if (Text.empty()) return items;
    size_t start = 0;
    for (;;) {
        const size_t comma = Text.find(',', start);
        items.push_back(Trim(Text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return items;
}

double ConsoleCellNumber(const std::string& Text) {
    double value = 0;
    // Stands for "not a number". It lies beyond the limits that ConsoleWithin is called with, so
    // such a cell fails the range check without a flag of its own.
    if (Text.empty() || !TryStrToFloat(Trim(Text), value)) return 1e10;
    return value;
}

// Both bounds are exclusive, hence the limits 91 and 181 that let 90 and 180 through. Zero is
// refused as well.
bool ConsoleWithin(double Value, double Limit) { return Value > -Limit && Value < Limit && Value != 0; }

// A pooled connection is looked up in its pool, and its own Connected flag counts only when it has
// no pool.
bool ConsoleConnectionOpen(TSQLConnection& Connection) {
    if (TSQLConnections* pool = Connection.Pool()) return pool->HasOpenConnection(&Connection);
    return Connection.Connected;
}

}  // namespace

// Returns the positions of the semicolons that end statements, ascending, skipping those in
// literals, quoted names and comments. For SELECT ';'; the result holds 10 and not 8. An unclosed
// literal or block comment runs to the end of the text, so no semicolon after its start counts.
std::vector<size_t> SQLStatementEnds(const std::string& Text) {
    std::vector<size_t> ends;
    const size_t n = Text.size();
    size_t i = 0;
    while (i < n) {
        const char c = Text[i];
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            // A doubled closing quote stands for the quote itself and continues the literal.
            const char close = c == '[' ? ']' : c;
            ++i;
            while (i < n) {
                if (Text[i] == close) {
                    // "]" is left out because a bracketed name ends at the first one.
                    if (close != ']' && i + 1 < n && Text[i + 1] == close) {
                        i += 2;
                        continue;
                    }
                    break;
                }
                ++i;
            }
            // Steps over the closing quote, which would otherwise open a new literal. After an
            // unclosed one i is n + 1, which still ends the outer loop.
            ++i;
        } else if (c == '-' && i + 1 < n && Text[i + 1] == '-') {
            while (i < n && Text[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < n && Text[i + 1] == '*') {
            const size_t close = Text.find("*/", i + 2);
            i = close == std::string::npos ? n : close + 2;
        } else {
            if (c == ';') ends.push_back(i);
            ++i;
        }
    }
    return ends;
}

// The range excludes the ";" but keeps blanks after the previous one. In "SELECT 1; SELECT 2",
// position 9 is moved back to 8 and gives start 0, length 8; position 10 gives start 9, length 9,
// with the leading blank.
TSQLStatementRange SQLStatementRangeAt(const std::string& Text, size_t Pos) {
    Pos = std::min(Pos, Text.size());
    const std::vector<size_t> ends = SQLStatementEnds(Text);
    // A cursor just after a statement's ";" stands in that statement.
    if (Pos > 0 && std::binary_search(ends.begin(), ends.end(), Pos - 1)) --Pos;
    size_t start = 0;
    for (size_t e : ends)
        if (e < Pos) start = e + 1;
    size_t end = Text.size();
    for (size_t e : ends)
        if (e >= start) {
            end = e;
            break;
        }
    return {start, end - start};
}

std::string SQLStatementAt(const std::string& Text, size_t Pos) {
    const TSQLStatementRange range = SQLStatementRangeAt(Text, Pos);
    return Text.substr(range.Start, range.Length);
}

std::string SQLRowCountText(bool HasColumns, int64_t Rows, int64_t Affected) {
    if (HasColumns) return Rows == 1 ? std::string("1 row") : IntToStr(Rows) + " rows";
    return Affected == 1 ? std::string("1 row affected") : IntToStr(Affected) + " rows affected";
}

void RecordSQLHistory(TSQLConnection& Connection, const std::string& SQL) {
    const std::string text = Trim(SQL);
    if (text.empty() || !Connection.TableExists("sqlhistory")) return;
    const double now = NowJulianDate(false);
    // Updating first keeps one row per statement text: a repeated statement gets a new LastUse,
    // and a row is inserted when the update found none.
    if (Connection.Execute("UPDATE sqlhistory SET LastUse=? WHERE SQL=?", {TConstArg(now), TConstArg(text)}) == 0)
        Connection.Execute("INSERT INTO sqlhistory (LastUse, SQL) VALUES (?, ?)", {TConstArg(now), TConstArg(text)});
}

std::vector<std::string> SQLHistory(TSQLConnection& Connection) {
    std::vector<std::string> items;
    try {
        if (!Connection.TableExists("sqlhistory")) return items;
        std::unique_ptr<TSQLCursor> cursor = Connection.GetCursor("SELECT SQL FROM sqlhistory ORDER BY LastUse DESC LIMIT 20");
        while (cursor->Fetch()) items.push_back(cursor->GetText(0));
    } catch (const std::exception&) {
        // A history that cannot be read shows as an empty one.
    }
    return items;
}

void ClearSQLHistory(TSQLConnection& Connection) {
    try {
        Connection.Execute("DELETE FROM sqlhistory");
    } catch (const std::exception&) {
        // Nothing to clear where the table is missing.
    }
}

// The first of each pair is the TabNo that SaveTab and DeleteStoredTab address through
// StoredTabNo. Unlike in SQLHistory, a failed read passes on to the caller.
std::vector<std::pair<int64_t, std::string>> StoredSQLTabs(TSQLConnection& Connection) {
    std::vector<std::pair<int64_t, std::string>> tabs;
    if (!Connection.TableExists("sqltabs")) return tabs;
    std::unique_ptr<TSQLCursor> cursor = Connection.GetCursor("SELECT TabNo, SQL FROM sqltabs ORDER BY TabNo");
    while (cursor->Fetch()) tabs.emplace_back(cursor->GetInt64(0), cursor->GetText(1));
    return tabs;
}

std::string SQLCellText(TSQLResult& Result, int64_t Row, int Column) {
    if (Row < 0 || Row >= Result.RowCount || Column < 0 || Column >= Result.ColumnCount()) return {};
    const TFieldValue* v = Result.GetValue(Row, Column);
    if (!v || v->StorageType == stNull || v->StorageType == stUnknown) return {};
    const TColumnType type = Result.Columns()[Column]->ColumnType;
    // Column type counts as well as storage, so a value stored as text in a BLOB column also shows
    // as a size. GetFieldBytes is called there just for the length.
    if (IsBinaryStorage(v->StorageType) || type == ctBLOB || type == ctGeometry) {
        int32_t length = v->Length;
        if (!IsBinaryStorage(v->StorageType)) GetFieldBytes(*v, length);
        return "Binary data (" + IntToStr(length) + " bytes)";
    }
    return FieldValueToText(*v, type);
}

// A column named exactly "PhotoId" wins at once, even over a thumbnail column further left.
// Otherwise the name must contain "thumbnail" in any case and the last such column decides. Its
// list has to consist of whole numbers: "12, 15" gives both, while "12, a.jpg" gives none.
std::vector<std::string> SQLThumbFiles(TSQLResult& Result, int64_t Row) {
    std::vector<std::string> files;
    if (Row < 0 || Row >= Result.RowCount) return files;
    for (int c = 0; c < Result.ColumnCount(); ++c) {
        const std::string& name = Result.Columns()[c]->Name;
        if (name == "PhotoId") return ConsoleSplitList(Result.GetText(Row, c));
        std::string lower = name;
        // The unsigned char parameter matters, since tolower is undefined for the negative values
        // a plain char can have.
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
        if (lower.find("thumbnail") == std::string::npos) continue;
        files = ConsoleSplitList(Result.GetText(Row, c));
        int64_t id = 0;
        for (const std::string& f : files)
            if (!TryParseWholeInt64(f, id)) {
                files.clear();
                break;
            }
    }
    return files;
}

// 0 means no photograph: an empty list, or a first entry that is not a positive whole number.
int64_t SQLFirstPhotoId(const std::vector<std::string>& ThumbFiles) {
    int64_t id = 0;
    if (ThumbFiles.empty() || !TryParseWholeInt64(ThumbFiles.front(), id) || id <= 0) return 0;
    return id;
}

// The limit just under 2 accepts slightly uneven 2:1 images: 4000 x 2005 gives about 1.995 and
// passes. The cast avoids integer division, which would turn 3999 / 2000 into 1.
bool SQLIsPanorama(int Width, int Height) { return Height > 0 && static_cast<double>(Width) / Height > 1.99; }

bool SQLCoordinatePair(const std::string& Left, const std::string& Focused, const std::string& Right, double& Lat,
                       double& Lon) {
    const double left = ConsoleCellNumber(Left), focused = ConsoleCellNumber(Focused), right = ConsoleCellNumber(Right);
    // Empty, non-numeric and zero cells fail here too. Lat and Lon stay untouched whenever the
    // result is false.
    if (!ConsoleWithin(focused, 181)) return false;
    double first = 0, second = 0;
    // A fitting left neighbour takes priority, and the right one is tried only when the focused
    // value itself keeps within the narrower limit.
    if (ConsoleWithin(left, 91)) {
        first = left;
        second = focused;
    } else if (ConsoleWithin(focused, 91) && ConsoleWithin(right, 181)) {
        first = focused;
        second = right;
    } else {
        return false;
    }
    Lat = second;
    Lon = first;
    return true;
}

// The order of the entries matters: SaveToFile passes the dialog's FilterIndex on as Format, and
// ExportToFile uses it to index its own tables.
const char* const SQLExportFilter =
    "Comma Separated Values (*.csv)|*.csv|dBASE III (*.dbf)|*.dbf|SQLite database (*.db)|*.db|"
    "Sequential table (*.sqt)|*.sqt|ESRI Shapefile (*.shp)|*.shp";

TSQLConsole::TSQLConsole() {
    ++ConsolesCreated;
    Caption = ConsolesCreated == 1 ? std::string("SQL") : "SQL " + IntToStr(ConsolesCreated);
    ConsoleRegistry().push_back(this);
}

TSQLConsole::~TSQLConsole() {
    auto& consoles = ConsoleRegistry();
    // Without this SaveSQLTabs would call into a destroyed console.
    consoles.erase(std::remove(consoles.begin(), consoles.end(), this), consoles.end());
}

const std::vector<TSQLConsole*>& TSQLConsole::Consoles() { return ConsoleRegistry(); }

void TSQLConsole::Execute(const std::string& Text) {
    // The old result goes before any check, so a failing or empty statement leaves no rows behind
    // that belong to an earlier one.
    SQLResult.reset();
    CounterText.clear();
    const std::string text = Trim(Text);
    if (text.empty() || !Connection) return;
    if (!ConnectionUsable()) throw Exception("The database of this SQL tab has been closed.");
    TSQLConnection& db = *Connection;
    db.BusyChat = true;
    {
        // The guard clears BusyChat also when the statement raises. The block ends it before the
        // history is written, so those statements run with the flag off.
        TScopeGuard chat([&db] { db.BusyChat = false; });
        SQLResult = db.GetSQLResult(text, -1);
    }
    CounterText = SQLRowCountText(SQLResult->ColumnCount() > 0, SQLResult->RowCount, SQLResult->AffectedRows);
    RecordSQLHistory(db, text);
}

void TSQLConsole::SaveTab() {
    if (!SQLChanged) return;
    // Cleared before the checks, so a tab that cannot be stored now is not tried again until its
    // text is marked as changed again.
    SQLChanged = false;
    if (!ConnectionUsable() || StoredTabNo == 0 || !ConsoleConnectionOpen(*Connection) ||
        !Connection->TableExists("sqltabs"))
        return;
    const std::string text = GetSQLText ? GetSQLText() : std::string();
    // StoredTabNo above 0 names an existing row, 0 means the tab is not to be stored (refused
    // above), and a negative value asks for a new row.
    if (StoredTabNo > 0) {
        Connection->Execute(R"(INSERT OR REPLACE INTO "sqltabs" (TabNo, SQL) VALUES (?, ?))",
                            {TConstArg(StoredTabNo), TConstArg(text)});
    } else {
        Connection->Execute(R"(INSERT INTO "sqltabs" (SQL) VALUES (?))", {TConstArg(text)});
        // Must directly follow the INSERT on the same connection. Later saves then replace this
        // row instead of adding another.
        StoredTabNo = Connection->GetLastInsertId();
    }
}

void TSQLConsole::DeleteStoredTab() {
    if (StoredTabNo > 0 && ConnectionUsable()) Connection->Execute("DELETE FROM sqltabs WHERE TabNo=?", {TConstArg(StoredTabNo)});
    // With 0 here SaveTab returns early, so a deleted tab is not written again.
    StoredTabNo = 0;
}

void TSQLConsole::LocateOnMap(const std::vector<int64_t>& Rows) {
    if (!SQLResult || Rows.empty() || !OnBeginMap || !ConnectionUsable()) return;
    TSQLResult& result = *SQLResult;
    OnBeginMap(result.Connection);
    // Set up right after OnBeginMap, so that OnEndMap follows it on every way out, including a
    // lookup that raises.
    TScopeGuard end([this] {
        if (OnEndMap) OnEndMap();
    });
    const int featureCol = result.FindColumnIndex("FeatureId");
    const int componentCol = result.FindColumnIndex("ComponentId");
    const int photoCol = result.FindColumnIndex("PhotoId");
    for (int64_t row : Rows) {
        if (row < 0 || row >= result.RowCount) continue;
        int64_t id = 0;
        // FeatureId is used directly when the result has it, otherwise ComponentId and then
        // PhotoId are translated by a query per row. A null id or a failed lookup skips just that
        // row.
        if (featureCol >= 0) {
            if (result.IsNull(row, featureCol)) continue;
            id = result.GetInt64(row, featureCol);
        } else if ((componentCol >= 0 || photoCol >= 0) && result.Connection) {
            // Photographs are tied to features by their link table; the thumbnails hold none.
            const int col = componentCol >= 0 ? componentCol : photoCol;
            const char* sql = componentCol >= 0 ? "SELECT FeatureId FROM components WHERE ComponentId=?"
                                                : "SELECT FeatureId FROM photographs_link WHERE PhotoId=?";
            if (result.IsNull(row, col) || !result.Connection->SelectInt64(sql, id, {TConstArg(result.GetInt64(row, col))}))
                continue;
        } else {
            // The columns are the same for every row, so none of the later rows could be located
            // either.
            break;
        }
        if (id > 0 && OnSelectMap) OnSelectMap(id, nullptr);
    }
}

bool TSQLConsole::GotoCoordinate(const std::string& Left, const std::string& Focused, const std::string& Right,
                                 bool Test) {
    double lat = 0, lon = 0;
    if (!SQLCoordinatePair(Left, Focused, Right, lat, lon) || !OnGotoMap) return false;
    return OnGotoMap(lat, lon, Test);
}

// Format counts from 1, so 4 picks ".sqt" and rfSequential from the entries at index 3. The
// extension of FileName is replaced to match, which is why the name actually written is returned.
// Null Rows exports the whole result, and without a result the name is empty.
std::string TSQLConsole::ExportToFile(const std::vector<int64_t>* Rows, int Format, const std::string& FileName) {
    if (!SQLResult) return {};
    static const char* const exts[] = {".csv", ".dbf", ".db", ".sqt", ".shp"};
    if (Format < sxCSV || Format > sxShapefile) throw Exception(FormatV("Unknown export format %d", {Format}));
    const std::string name = std::filesystem::path(FileName).replace_extension(exts[Format - 1]).string();
    if (Format == sxCSV) {
        // The CSV format settings decide the encoding and separators.
        TFixedRowsView view(Rows);
        TGridHelper helper(&view, SQLResult.get());
        helper.ExportToCSV(name, Rows != nullptr);
        return name;
    }
    // The leading 0 only fills the CSV place, which has returned above, and keeps both tables on
    // the same index.
    static const int formats[] = {0, rfDBF, rfSQLite, rfSequential, rfShapefile};
    return ExportResultFile(*SQLResult, Rows, formats[Format - 1], name);
}

// False means nothing was exported, either for lack of a result or because the dialog was
// cancelled. An export failure raises instead.
bool TSQLConsole::SaveToFile(const std::vector<int64_t>* Rows) {
    if (!SQLResult) return false;
    TFileDialogParams params;
    params.Title = "Export results";
    params.DefaultExt = "csv";
    params.Filter = SQLExportFilter;
    params.Options = ofOverwritePrompt;
    if (!UIServices().SaveDialog(params)) return false;
    ExportToFile(Rows, params.FilterIndex, params.FileName);
    return true;
}

void SaveSQLTabs() {
    // Walks the live registry, so no console may be created or destroyed while SaveTab runs, not
    // even from its GetSQLText callback.
    for (TSQLConsole* console : TSQLConsole::Consoles()) console->SaveTab();
}

}  // namespace tarvik
