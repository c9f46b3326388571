/*
 * Acts on chosen rows of a query result: copies them to tables and files, deletes or overwrites
 * them, finds their map features and loads their thumbnails. Where rows come as a pointer, null
 * means the whole result. Copying runs through cursors: TResultRowsCursor turns the row list into
 * a stream, and one writer per format drains it, so ExportCursorFile can use the same writers for
 * any other cursor. ResultExportedName settles the file name before a writer starts. Walking the
 * rows moves the CurRow of the result, which is shared state.
 */
#include "dbmanager/SQLResultActions.h"

#include "core/Busy.h"
#include "data/CSVCursor.h"
#include "data/DBFCursor.h"
#include "data/SQLConnection.h"
#include "data/SQLCursor.h"
#include "data/SQLTables.h"
#include "data/SQLiteConnection.h"
#include "data/SQLiteTable.h"
#include "data/SQTCursor.h"
#include "dbmanager/GridHelper.h"
#include "formats/SAX.h"
#include "dbmanager/SQLDialogHooks.h"
#include "features/MapTable.h"
#include "formats/Shp.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "projectdb/MapSelectionHooks.h"
#include "projectdb/TarvikSQLite.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace tarvik {

namespace {

// The chosen rows of a result as a cursor, so that any writer can copy them.
class TResultRowsCursor final : public TDataCursor {
public:
    // Keeps references only, so the result and the row list must outlive the cursor. The list is
    // followed in its own order, and a row listed twice is delivered twice.
    TResultRowsCursor(TSQLResult& Source, const std::vector<int64_t>* Rows, const std::string& Task = "Copying rows...")
        : FSource(Source), FRows(Rows), FProgress(Task) {
        ColumnClass = Source.ColumnClass;
        // With the same columns in the same order, a field index here means the same column in the
        // source, which GetValue relies on.
        Columns().Assign(Source.Columns());
    }
    std::string ClassName() const override { return "TResultRowsCursor"; }
    // Makes the next row current in the source result itself, so that result's CurRow is changed
    // and stays on the last row delivered.
    bool Fetch() override {
        const int64_t count = FRows ? static_cast<int64_t>(FRows->size()) : FSource.RowCount;
        while (++FIndex < count) {
            const int64_t row = FRows ? (*FRows)[static_cast<size_t>(FIndex)] : FIndex;
            // Row numbers that no longer exist are skipped, not reported: with 5 rows in the
            // result, the list 1, 7, 3 delivers rows 1 and 3.
            if (row < 0 || row >= FSource.RowCount) continue;
            FSource.CurRow = row;
            FProgress.Row();
            return true;
        }
        Done = true;
        return false;
    }
    void Reset() override {
        TDataCursor::Reset();
        // Fetch counts up before it reads, so -1 makes row list position 0 the next one.
        FIndex = -1;
    }
    PFieldValue GetValue(int fieldIndex) override { return FSource.GetValue(fieldIndex); }
    using TDataCursor::GetValue;

private:
    TSQLResult& FSource;
    const std::vector<int64_t>* FRows;
    // A position in FRows, or the row number itself when FRows is null.
    int64_t FIndex = -1;
    TGridRowsProgress FProgress;
};

// Copies the source's rows into a new table Name of Connection (its columns, rows appended).
void CopyCursorToNewTable(TSQLConnection& Connection, TDataCursor& Source, const std::string& Name) {
    // Opens no transaction of its own. SaveResultToTable and WriteSQLiteRows start one first, so a
    // copy that fails halfway is undone there.
    std::unique_ptr<TSQLCursor> cursor = Connection.CreateCursor();
    cursor->Columns().Assign(Source.Columns());
    cursor->New(Name);
    while (Source.Fetch()) {
        cursor->SetRow(Source, true, 0);
        cursor->Append();
    }
}

void CopyRowsToNewTable(TSQLConnection& Connection, TSQLResult& Result, const std::vector<int64_t>* Rows,
                        const std::string& Name) {
    TResultRowsCursor source(Result, Rows);
    CopyCursorToNewTable(Connection, source, Name);
}

// Replaces only the last extension: "roads.v2" with ".dbf" becomes "roads.dbf".
std::string ResultFileWithExt(const std::string& FileName, const char* Ext) {
    return std::filesystem::path(FileName).replace_extension(Ext).string();
}

void WriteDBFRows(TDataCursor& Source, const std::string& FileName) {
    TDbfCursor dbf(FileName, fmCreate);
    dbf.AssignParams(Source);
    dbf.New();
    while (Source.Fetch()) {
        // A value wider than its field widens the field in a rebuilt file; each rebuild makes
        // the field wider, up to the widest dBase field, so this ends.
        for (;;) {
            try {
                dbf.SetRow(Source, true, 0);
                dbf.Append();
                break;
            } catch (const EDBFOverflow& e) {
                // The source isn't fetched again, so the loop sets and appends the same row once
                // more and no row is lost. Any other exception leaves the loop.
                dbf.Repack(e.FieldIdx, e.Width);
            }
        }
    }
    dbf.Close();
}

void ExportResultDBF(TSQLResult& Result, const std::vector<int64_t>* Rows, const std::string& FileName) {
    TResultRowsCursor source(Result, Rows);
    WriteDBFRows(source, FileName);
}

// Copies the rows into a new table of the SQLite file, named TableName or else after the file
// (a clash is resolved with the user); one transaction.
void WriteSQLiteRows(TDataCursor& Source, const std::string& FileName, std::string TableName) {
    if (TableName.empty()) TableName = std::filesystem::path(FileName).stem().string();
    TSQLiteConnection db(nullptr);
    db.ConnectionString = FileName;
    db.Connect();
    // Guards run in reverse order of declaration, so on an early exit the rollback below comes
    // before this disconnect.
    TScopeGuard close([&db] { db.Disconnect(); });
    db.Start(true);
    TScopeGuard rollback([&db] { db.Rollback(); });
    if (!ResolveNewTableName(db, TableName)) return;
    CopyCursorToNewTable(db, Source, TableName);
    // Up to here an exception or the return above undoes the whole copy; from here the transaction
    // is left to Commit.
    rollback.Dismiss();
    db.Commit();
}

// The new table is named after the table the first column comes from. A result without columns, or
// an empty origin, falls back to the file name.
void ExportResultSQLite(TSQLResult& Result, const std::vector<int64_t>* Rows, const std::string& FileName) {
    TResultRowsCursor source(Result, Rows);
    WriteSQLiteRows(source, FileName, Result.ColumnCount() > 0 ? Result.GetSQLColumn(0)->OriginTable : std::string());
}

void WriteSequentialRows(TDataCursor& Source, const std::string& FileName) {
    // The column types are written as SQLite names them, whatever the source's engine.
    TSQLiteConnection types(nullptr);
    // This name gives SQLite a private database in memory, so no second file appears. The
    // connection only serves the table object that words the CREATE statement.
    types.ConnectionString = ":memory:";
    types.Connect();
    TSQLiteTable table(nullptr, &types);
    table.NewTableName = std::filesystem::path(FileName).stem().string();
    table.Creating = true;
    table.NewColumns->Assign(Source.Columns());
    const std::string create = table.GetCreateSQL(false, false);
    TSqtCursor sqt(FileName, fmCreate);
    sqt.AssignParams(Source);
    sqt.CreateSQL = create;
    sqt.New();
    while (Source.Fetch()) {
        sqt.SetRow(Source, true, 0);
        sqt.Append();
    }
}

void ExportResultSequential(TSQLResult& Result, const std::vector<int64_t>* Rows, const std::string& FileName) {
    TResultRowsCursor source(Result, Rows);
    WriteSequentialRows(source, FileName);
}

// Both limits are exclusive, so 180 passes and 181 does not. Exactly 0 counts as no coordinate.
bool ResultCoordinateUsable(double Value) { return Value > -181 && Value < 181 && Value != 0; }

double ResultCellNumber(const std::string& Text) {
    double value = 0;
    // 1e10 stands for "no number" and lies far outside the range ResultCoordinateUsable accepts,
    // so callers need no separate check.
    if (Text.empty() || !TryStrToFloat(Trim(Text), value)) return 1e10;
    return value;
}

}  // namespace

// The order of these entries must match the rf format values, because SaveResultToFile passes the
// chosen filter index on as the format. The two CSV entries share one pattern, so only the index
// tells UTF-8 from ANSI.
const char* const ResultFileFilter =
    "Comma Separated Values UTF-8 (*.csv)|*.csv|Comma Separated Values ANSI (*.csv)|*.csv|HTML (*.html)|*.html|"
    "dBASE III (*.dbf)|*.dbf|SQLite database (*.db)|*.db|Sequential table (*.sqt)|*.sqt|"
    "ESRI Shapefile (*.shp)|*.shp";

// The connection creates the copy when there is one, so that the result suits its engine. The copy
// points to the same connection and must not be used after that is gone.
std::unique_ptr<TSQLResult> CopyResultRows(TSQLResult& Source, const std::vector<int64_t>* Rows) {
    auto copy = Source.Connection ? Source.Connection->CreateResult() : std::make_unique<TSQLResult>();
    copy->Connection = Source.Connection;
    TResultRowsCursor cursor(Source, Rows);
    copy->FetchRows(cursor, -1, 0);
    return copy;
}

// Returns the row to focus afterwards, or -1 when nothing was chosen, the user declined or no row
// is left. The focus goes to the row after the last deleted one, else to the one before the first.
// With 10 rows and 2, 3 and 5 deleted, old row 6 is chosen; three deleted rows lie before it, so
// it is now row 3. With 8 and 9 deleted, the focus is row 7.
int64_t DeleteResultRows(TSQLResult& Result, const std::vector<int64_t>& Rows) {
    if (Rows.empty()) return -1;
    if (UIServices().MessageDlg("Delete " + std::to_string(Rows.size()) + " row(s)?", mtConfirmation,
                                mbYes | mbNo) != mrYes)
        return -1;
    // The set drops duplicates, so each row is deleted once, and sorts, so its ends are the lowest
    // and highest row.
    const std::set<int64_t> gone(Rows.begin(), Rows.end());
    int64_t focus = *gone.rbegin() + 1;
    if (focus >= Result.RowCount) focus = *gone.begin() - 1;
    for (int64_t row : gone) Result.DeleteRow(row);
    try {
        Result.PostChanges();
    } catch (...) {
        // Drops the pending deletions, so that they can't be posted with a later edit; the caller
        // still gets the error.
        Result.CancelChanges();
        throw;
    }
    // A negative focus means that both the first and the last row went; row 0 is then the first
    // survivor, if there is one.
    if (focus < 0) return Result.RowCount > 0 ? 0 : -1;
    // The rows before the focus that went away shift it up.
    focus -= static_cast<int64_t>(std::distance(gone.begin(), gone.lower_bound(focus)));
    return std::min(focus, Result.RowCount - 1);
}

// Writes the same text to one column of each listed row and posts all of it together. If one row
// is refused, the changes are cancelled. A column out of range does nothing.
void PasteResultValue(TSQLResult& Result, const std::string& Value, int Col, const std::vector<int64_t>& Rows) {
    if (Col < 0 || Col >= Result.ColumnCount()) return;
    try {
        for (int64_t row : Rows) Result.SetText(row, Col, Value);
        Result.PostChanges();
    } catch (...) {
        Result.CancelChanges();
        throw;
    }
}

// A cancelled prompt, a blank name or a missing connection returns false before the database is
// touched. The table goes into the database the result came from.
bool SaveResultToTable(TSQLResult& Result, const std::vector<int64_t>* Rows) {
    std::string name;
    if (!UIServices().InputQuery("Save to table", "Table name:", name)) return false;
    name = Trim(name);
    if (name.empty() || !Result.Connection) return false;
    TSQLConnection& db = *Result.Connection;
    db.Start(true);
    TScopeGuard rollback([&db] { db.Rollback(); });
    if (!ResolveNewTableName(db, name)) {
        rollback.Run();
        return false;
    }
    CopyRowsToNewTable(db, Result, Rows, name);
    rollback.Dismiss();
    db.Commit();
    return true;
}

std::string ResultHTML(TSQLResult& Result, const std::vector<int64_t>* Rows) {
    std::string html = "<!DOCTYPE html>\n<html>\n<head><meta charset=\"utf-8\"></head>\n<body>\n<table border=\"1\">\n<tr>";
    for (int c = 0; c < Result.ColumnCount(); ++c) html += "<th>" + XmlEncode(Result.Columns()[c]->Name) + "</th>";
    html += "</tr>\n";
    TResultRowsCursor source(Result, Rows);
    // Fetch is called for its effect on Result.CurRow, which the cell loop then reads. Names and
    // values are encoded so that a "<" in the data shows as text and does not become a tag.
    while (source.Fetch()) {
        html += "<tr>";
        for (int c = 0; c < Result.ColumnCount(); ++c)
            html += "<td>" + XmlEncode(Trim(Result.GetDisplayText(Result.CurRow, c))) + "</td>";
        html += "</tr>\n";
    }
    html += "</table>\n</body>\n</html>\n";
    return html;
}

namespace {

// The name the export writes: CSV and HTML get their extension only when the name has none;
// the other formats always get their own.
std::string ResultExportedName(int Format, const std::string& FileName) {
    // "roads.v2" counts as having an extension, so CSV keeps it, while "roads" becomes
    // "roads.csv".
    const bool bare = std::filesystem::path(FileName).extension().empty();
    switch (Format) {
        case rfCSVUTF8:
        case rfCSVANSI: return bare ? FileName + ".csv" : FileName;
        case rfHTML: return bare ? FileName + ".html" : FileName;
        case rfDBF: return ResultFileWithExt(FileName, ".dbf");
        case rfSQLite: return ResultFileWithExt(FileName, ".db");
        case rfSequential: return ResultFileWithExt(FileName, ".sqt");
        case rfShapefile: return ResultFileWithExt(FileName, ".shp");
        // Both export functions ask for the name first, so an unknown format ends here before a
        // file is touched.
        default: throw Exception(FormatV("Unknown export format %d", {Format}));
    }
}

void WriteResultFile(TSQLResult& Result, const std::vector<int64_t>* Rows, int Format, const std::string& FileName) {
    switch (Format) {
        case rfCSVUTF8:
        case rfCSVANSI: {
            TFixedRowsView view(Rows);
            TGridHelper helper(&view, &Result);
            helper.ExportToCSV(FileName, Rows != nullptr,
                               Format == rfCSVANSI ? TCSVEncoding::enANSI : TCSVEncoding::enUTF8);
            break;
        }
        case rfHTML: {
            const std::string html = ResultHTML(Result, Rows);
            // Binary mode keeps the line ends as they were built, on Windows too.
            std::ofstream out(FileName, std::ios::binary | std::ios::trunc);
            out << html;
            // Flushing first brings out errors of text still in the buffer. A file that could not
            // be opened ends here as well, as its stream has already failed.
            if (!out.flush()) throw EFCreateError("Cannot create file \"" + FileName + "\"");
            break;
        }
        case rfDBF: ExportResultDBF(Result, Rows, FileName); break;
        case rfSQLite: ExportResultSQLite(Result, Rows, FileName); break;
        case rfSequential: ExportResultSequential(Result, Rows, FileName); break;
        case rfShapefile:
            if (Rows) {
                // The shapefile writer takes a whole result and no row list, so a choice of rows
                // is copied into a result of its own first.
                std::unique_ptr<TSQLResult> rows = CopyResultRows(Result, Rows);
                ExportResultShapefile(*rows, FileName);
            } else {
                ExportResultShapefile(Result, FileName);
            }
            break;
        default: break;
    }
}

}  // namespace

// Returns the name really written, which can differ from the one given: "out.csv" exported as
// dBASE gives "out.dbf".
std::string ExportResultFile(TSQLResult& Result, const std::vector<int64_t>* Rows, int Format, std::string FileName) {
    FileName = ResultExportedName(Format, FileName);
    try {
        WriteResultFile(Result, Rows, Format, FileName);
    } catch (const EAbort&) {
        // A cancelled export leaves no half-written file behind; a database file keeps what it
        // had, its copy rolls back.
        if (Format != rfSQLite) {
            // With an error code, remove reports a failure there and does not throw, so the
            // cancellation itself still reaches the caller.
            std::error_code ignored;
            std::filesystem::remove(FileName, ignored);
        }
        throw;
    }
    return FileName;
}

namespace {

// A cursor's rows, counted as they pass: every 10,000 rows the busy display says how many went
// out, and its stop ends the export.
class TExportedRowsCursor final : public TDataCursor {
public:
    explicit TExportedRowsCursor(TDataCursor& Source) : FSource(Source), FBusy(BusyHandler()) {
        ColumnClass = Source.ColumnClass;
        Columns().Assign(Source.Columns());
    }
    std::string ClassName() const override { return "TExportedRowsCursor"; }
    bool Fetch() override {
        // Asked before each row, so a stop takes effect at the next fetch, whichever writer is
        // running.
        if (FBusy.Aborted) Abort();
        if (!FSource.Fetch()) {
            Done = true;
            return false;
        }
        // An export of 25,000 rows reports twice, at 10,000 and at 20,000.
        if (++FRows % 10000 == 0) FBusy.Chat(FormatV("Exported %d rows", {FRows}), mtInfo);
        return true;
    }
    PFieldValue GetValue(int fieldIndex) override { return FSource.GetValue(fieldIndex); }
    using TDataCursor::GetValue;

private:
    TDataCursor& FSource;
    TBusyHandler& FBusy;
    int64_t FRows = 0;
};

}  // namespace

// Passes rows on one at a time, without loading them into a result first. TableName matters for
// SQLite only, where an empty one means the file's own name.
std::string ExportCursorFile(TDataCursor& Source, int Format, std::string FileName, const std::string& TableName) {
    FileName = ResultExportedName(Format, FileName);
    TBusyHandler& busy = BusyHandler();
    busy.Start(FormatV("Exporting to %s...", {FileName}), mtInfo, true);
    TScopeGuard stop([&busy] { busy.Stop(); });
    try {
        TExportedRowsCursor rows(Source);
        switch (Format) {
            case rfCSVUTF8:
            case rfCSVANSI: {
                TCSVCursor csv(FileName, fmCreate, Format == rfCSVANSI ? TCSVEncoding::enANSI : TCSVEncoding::enUTF8);
                csv.AssignParams(rows);
                csv.New();
                while (rows.Fetch()) {
                    csv.SetRow(rows, false, 0);
                    csv.Append();
                }
                break;
            }
            case rfDBF: WriteDBFRows(rows, FileName); break;
            case rfSQLite: WriteSQLiteRows(rows, FileName, TableName); break;
            case rfSequential: WriteSequentialRows(rows, FileName); break;
            // Reached by the shapefile format: it has a valid name above, but its writer needs a
            // whole result.
            default: throw Exception(FormatV("Rows cannot be streamed in export format %d", {Format}));
        }
    } catch (const EAbort&) {
        // The cursors of the try block are already destroyed when this runs, so they no longer
        // hold the file.
        if (Format != rfSQLite) {
            std::error_code ignored;
            std::filesystem::remove(FileName, ignored);
        }
        throw;
    }
    return FileName;
}

bool SaveResultToFile(TSQLResult& Result, const std::vector<int64_t>* Rows) {
    TFileDialogParams params;
    params.Title = "Export results";
    params.DefaultExt = "csv";
    params.Filter = ResultFileFilter;
    params.Options = ofOverwritePrompt;
    if (!UIServices().SaveDialog(params)) return false;
    ExportResultFile(Result, Rows, params.FilterIndex, params.FileName);
    return true;
}

// Tries the sources in a fixed order: the table's map link, a FeatureId column, ComponentId,
// PhotoId, and last the caller's function. The ids follow the order of Rows, rows without a
// feature are left out, and duplicates stay.
std::vector<int64_t> LocateFeatureIds(TSQLResult& Result, const std::vector<int64_t>& Rows, TMapTable* MasterTable,
                                      const TOnCustomLocate& Custom) {
    std::vector<int64_t> ids;
    if (MasterTable && MasterTable->HasMapLink()) {
        const int keyCol = Result.FindColumnIndex(MasterTable->KeyField());
        std::unique_ptr<TSQLCursor> linked = keyCol >= 0 ? MasterTable->GetLinkedFeatureIdCursor() : nullptr;
        if (linked) {
            for (int64_t row : Rows) {
                // One cursor serves all rows: it is reset, given the key of this row and fetched
                // once, so only the first linked feature counts.
                linked->Reset();
                linked->SetValue(0, Result.GetValue(row, keyCol), true);
                if (linked->Fetch() && !linked->IsNull(0)) ids.push_back(linked->GetInt64(0));
            }
        }
        // A link that finds nothing for the chosen rows is no final answer; the columns below are
        // tried next.
        if (!ids.empty()) return ids;
    }
    const int featureCol = Result.FindColumnIndex("FeatureId");
    const int componentCol = Result.FindColumnIndex("ComponentId");
    const int photoCol = Result.FindColumnIndex("PhotoId");
    std::string lookup;
    int keyCol = -1;
    if (featureCol < 0 && componentCol >= 0) {
        keyCol = componentCol;
        lookup = "SELECT FeatureId FROM components WHERE ComponentId=?";
    } else if (featureCol < 0 && photoCol >= 0) {
        keyCol = photoCol;
        lookup = "SELECT FeatureId FROM photographs_link WHERE PhotoId=?";
    }
    for (int64_t row : Rows) {
        if (row < 0 || row >= Result.RowCount) continue;
        int64_t id = 0;
        if (featureCol >= 0) {
            if (Result.IsNull(row, featureCol)) continue;
            id = Result.GetInt64(row, featureCol);
        } else if (keyCol >= 0) {
            if (!Result.Connection || Result.IsNull(row, keyCol) ||
                !Result.Connection->SelectInt64(lookup, id, {TConstArg(Result.GetInt64(row, keyCol))}))
                continue;
        } else if (Custom) {
            id = Custom(Result, static_cast<int>(row));
            if (id <= 0) continue;
        } else {
            // The missing columns and function are the same for each row, so going on would find
            // nothing.
            break;
        }
        ids.push_back(id);
    }
    return ids;
}

void LocateResultRows(TSQLResult& Result, const std::vector<int64_t>& Rows, TMapTable* MasterTable,
                      const TOnCustomLocate& Custom) {
    if (Rows.empty()) return;
    const TMapSelectionHooks& hooks = MapSelectionHooks();
    TProject* project = nullptr;
    if (MasterTable && MasterTable->HasMapLink())
        project = MasterTable->Project();
    else if (hooks.FindProject)
        project = hooks.FindProject(Result.Connection);
    if (!project) return;
    std::vector<int64_t> ids;
    try {
        ids = LocateFeatureIds(Result, Rows, MasterTable, Custom);
    } catch (...) {
        // The ids are still empty here, as the assignment never happened, so the map is given an
        // empty selection before the error goes on.
        if (hooks.SelectFeatures) hooks.SelectFeatures(project, ids);
        throw;
    }
    if (hooks.SelectFeatures) hooks.SelectFeatures(project, ids);
}

// The focused cell must hold a usable number, and the left neighbour is tried before the right
// one. Whichever is used, the left cell of the pair is the longitude: "12.5" beside "55.7" gives
// Lon 12.5 and Lat 55.7 with either cell focused, if no other neighbour is usable. On false, Lat
// and Lon keep their values.
bool ResultCoordinatePair(const std::string& Left, const std::string& Focused, const std::string& Right, double& Lat,
                          double& Lon) {
    const double left = ResultCellNumber(Left), focused = ResultCellNumber(Focused), right = ResultCellNumber(Right);
    if (!ResultCoordinateUsable(focused)) return false;
    double first = 0, second = 0;
    if (ResultCoordinateUsable(left)) {
        first = left;
        second = focused;
    } else if (ResultCoordinateUsable(right)) {
        first = focused;
        second = right;
    } else {
        return false;
    }
    Lat = second;
    Lon = first;
    return true;
}

int ResultThumbnailKeyColumn(TSQLResult& Result) {
    // The order decides when several are present: a result with ActionId and FeatureId uses
    // ActionId.
    for (const char* name : {"ActionId", "ComponentId", "FeatureId"})
        if (const int c = Result.FindColumnIndex(name); c >= 0) return c;
    return -1;
}

// Builds the list for an SQL IN clause: 5, NULL, "7 " and "x" give "5,7". What is added always
// comes from IntToStr, so no text of the result reaches the statement.
std::string ResultSelectionKeys(TSQLResult& Result, int KeyCol, const std::vector<int64_t>& Rows) {
    std::string keys;
    if (KeyCol < 0 || KeyCol >= Result.ColumnCount()) return keys;
    for (int64_t row : Rows) {
        if (row < 0 || row >= Result.RowCount) continue;
        const TFieldValue* v = Result.GetValue(row, KeyCol);
        int64_t id = 0;
        if (!v || v->StorageType == TStorageType::stNull || v->StorageType == TStorageType::stUnknown) continue;
        if (v->StorageType == TStorageType::stInt64)
            id = v->IntVal;
        else if (!TryParseWholeInt64(Trim(FieldValueToText(*v, TColumnType::ctText)), id))
            continue;
        if (!keys.empty()) keys += ",";
        keys += IntToStr(id);
    }
    return keys;
}

// Both strings are pasted into the SQL as they are, so KeyColumn must be a known column name and
// Selection a list from ResultSelectionKeys that is not empty. WithDocuments needs a database
// attached as "doc".
std::string ResultThumbnailSQL(const std::string& KeyColumn, const std::string& Selection, bool WithDocuments) {
    std::string sql =
        "SELECT thumbnails.PhotoId AS Id, thumbnails.Thumbnail AS Thumbnail, photographs.TimeStamp AS Date FROM "
        "photographs_link INNER JOIN thumbnails USING (PhotoId) INNER JOIN photographs USING (PhotoId) WHERE "
        "photographs_link." +
        KeyColumn + " IN (" + Selection + ")";
    if (WithDocuments)
        sql += "\r\nUNION SELECT doc.thumbs.DocumentId AS Id, doc.thumbs.Thumbnail AS Thumbnail, documents.Date FROM "
               "documents_link INNER JOIN doc.thumbs USING (DocumentId) INNER JOIN documents USING (DocumentId) WHERE "
               "documents_link." +
               KeyColumn + " IN (" + Selection + ")";
    // After a UNION the sort covers both halves, under the column names of the first SELECT;
    // newest come first.
    return sql + " ORDER BY Date DESC";
}

// Null means there is nothing to show. Selection and KeyCol are cleared first, so an early return
// leaves no old values; KeyCol can still be set when the chosen rows hold no key.
std::unique_ptr<TSQLResult> LoadResultThumbnails(TSQLResult& Result, const std::vector<int64_t>& Rows,
                                                 std::string& Selection, int& KeyCol) {
    Selection.clear();
    KeyCol = -1;
    // The cast also gives null for a result without a connection.
    auto* db = dynamic_cast<TTarvikSQLite*>(Result.Connection);
    if (!db || !db->HasJpg()) return nullptr;
    KeyCol = ResultThumbnailKeyColumn(Result);
    if (KeyCol < 0) return nullptr;
    Selection = ResultSelectionKeys(Result, KeyCol, Rows);
    if (Selection.empty()) return nullptr;
    // The key column's name is one of three fixed names and the selection holds only numbers.
    const std::string sql = ResultThumbnailSQL(Result.Columns()[KeyCol]->Name, Selection, db->HasDoc());
    return db->GetSQLResult(sql, -1);
}

}  // namespace tarvik
