/*
 * Builds and runs the SELECT behind a table's grid and works on the rows it returns: sorting,
 * filtering, deleting, pasting, thumbnails and export. The loading methods form a chain: the one
 * taking a connection and names finds the table, the one taking a table empties the rows and marks
 * a load as pending, and FirstLoad runs it with the statement from GetContentSQL. FilterText and
 * OrderBy feed both the page on show and the full export, while ContentResultSet is what the cell
 * methods read. A header click or a new filter first changes those members, then goes through the
 * same chain.
 */
#include "dbmanager/TableContent.h"

#include "core/DataCore.h"
#include "data/DBException.h"
#include "data/SQLConnection.h"
#include "data/SQLCursor.h"
#include "data/SQLTables.h"
#include "data/SQLText.h"
#include "dbmanager/GridHelper.h"
#include "dbmanager/SQLResultActions.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

namespace tarvik {

// The caption and pattern pairs stand in the order of TContentExportFormat. SaveToFile hands the
// dialog's FilterIndex to ExportRows unchanged, so a pair moved here needs the same move in the
// enum.
const char* const ContentExportFilter =
    "Comma Separated Values UTF-8|*.csv|Comma Separated Values ANSI|*.csv|dBASE III|*.dbf|SQLite database|*.db|"
    "Sequential table|*.sqt";

namespace {

// Turns the dialog's numbering into that of the result exporters. A number outside the enum throws
// here, before a file is written.
int ContentResultFormat(int Format) {
    switch (Format) {
        case cfCSVUTF8: return rfCSVUTF8;
        case cfCSVANSI: return rfCSVANSI;
        case cfDBF: return rfDBF;
        case cfSQLite: return rfSQLite;
        case cfSequential: return rfSequential;
        default: throw Exception(FormatV("Unknown export format %d", {Format}));
    }
}

// A coordinate typed into a text column reads with "." in every locale; a number column shows
// the user's separator, so that one is tried next.
std::string ContentDotNumber(const std::string& Text) {
    double value = 0;
    TFormatSettings dot = FormatSettings();
    dot.DecimalSeparator = '.';
    const std::string text = Trim(Text);
    // The dot is tried first, so "1.234" is 1.234 even where a comma is the decimal separator, and
    // "12,5" is read there by the second attempt. Blank or non-numeric text becomes "x", which
    // keeps it distinct from the empty string CoordinatePair uses for a neighbour column that does
    // not exist.
    if (text.empty() || !(TryStrToFloat(text, value, dot) || TryStrToFloat(text, value))) return "x";
    return FloatToStr(value);
}

}  // namespace

// Defined here because the header only forward-declares TSQLResult, and the unique_ptr members
// need the complete type to be destroyed.
TTableContent::TTableContent() = default;
TTableContent::~TTableContent() = default;

// AFilter is only kept in DefaultFilter. The condition of the statement comes from FilterText, so
// a caller that wants another filter applied has to set that member as well.
void TTableContent::LoadTableContent(TSQLConnection* AConnection, const std::string& ATableName,
                                     const std::string& AJoin, const std::string& AFilter) {
    // HeaderClick, ApplyFilter and FilterTo pass this object's own members by reference, so these
    // lines may assign a string to itself; std::string allows that.
    SQLConnection = AConnection;
    TableName = ATableName;
    Join = AJoin;
    DefaultFilter = AFilter;
    if (!AConnection || ATableName.empty()) return;
    if (TSQLTable* table = AConnection->FindTable(ATableName)) {
        LoadTableContent(table, AFilter);
        // The call before it only marks the load as pending; this one runs it at once, since this
        // entry does not wait for a host to become visible.
        FirstLoad();
    }
}

void TTableContent::LoadTableContent(TSQLTable* ATable, const std::string&) {
    SQLTable = ATable;
    ContentResultSet.reset();
    Status.clear();
    LoadAllVisible = false;
    if (!ATable) return;
    SQLConnection = ATable->Connection;
    TableName = ATable->TableName;
    // Has to come before the sort check, which reads Columns and drops the sort when there are
    // none.
    if (!ATable->Analyzed) ATable->AnalyzeTable();
    // The sort goes with the column it names: another table, or this one after a restructure,
    // is shown unsorted when it lacks that column.
    if (!OrderBy.empty() && Join.empty() && !SortsBy(*ATable)) OrderBy.clear();
    DeferLoad = true;
}

namespace {

// What Reason, the database's words on a statement made of Filter, says about the filter.
std::string FilterFault(const std::string& Filter, const std::string& Reason) {
    // Faults are tried from the most to the least specific: an open quote, a condition that stops
    // too early, then the database's own words.
    const TSQLPlace atEnd = SQLPlaceAt(Filter, Filter.size());
    if (atEnd == TSQLPlace::spLiteral || atEnd == TSQLPlace::spIdentifier) {
        // The quote that opened what the filter's end is still inside.
        // A doubled quote inside the text closes and opens nothing.
        size_t open = 0;
        // An opening quote is a position in code whose next position is not. In 'it''s the quote
        // at index 4 follows one at index 3 that still belongs to the text, so it is skipped and
        // open stays 0. The last match wins, as earlier quotes were closed again.
        for (size_t i = 0; i < Filter.size(); ++i)
            if (SQLPlaceAt(Filter, i) == TSQLPlace::spCode && SQLPlaceAt(Filter, i + 1) != TSQLPlace::spCode &&
                !(i > 0 && Filter[i - 1] == Filter[i] && SQLPlaceAt(Filter, i - 1) != TSQLPlace::spCode))
                open = i;
        // For Name = 'abc the result is: the quote before abc is not closed. When nothing follows
        // the quote, the message says it is at the filter's end.
        const std::string quoted = Trim(Filter.substr(open + 1));
        const std::string quote = atEnd == TSQLPlace::spLiteral ? "the quote" : "the double quote";
        return quote + (quoted.empty() ? " at its end" : " before " + quoted) + " is not closed";
    }
    if (Reason == "incomplete input") return "its condition is not complete";
    // A name the database quotes that the filter does not hold is of the statement around it.
    for (size_t open = Reason.find('"'); open != std::string::npos; open = Reason.find('"', open + 1)) {
        const size_t close = Reason.find('"', open + 1);
        if (close == std::string::npos) break;
        // With the filter "Depth >" and a sort set, SQLite reports near "ORDER": syntax error.
        // ORDER is not in the filter, so the fault lies in what the filter left unfinished. The
        // search is case-sensitive, so a lower-case "order" in the filter does not count as a
        // match.
        if (Filter.find(Reason.substr(open + 1, close - open - 1)) == std::string::npos)
            return "its condition is not complete";
        // Moves to the closing quote, so that the next search starts behind it and does not take
        // it for an opening one.
        open = close;
    }
    return Reason;
}

}  // namespace

std::string SQLErrorReason(const std::string& Message) {
    std::string reason = Message;
    const std::string lead = "An SQL error has occurred: ";
    // The lead is removed only at the very start of the message. Each tail below cuts from its
    // first occurrence to the end, so their order does not matter, and a message with none of
    // these parts comes back unchanged.
    if (reason.rfind(lead, 0) == 0) reason.erase(0, lead.size());
    for (const char* after : {"\r\nThe SQL statement was: ", "\r\nDatabase: ", "\r\nConnection: "})
        if (const size_t cut = reason.find(after); cut != std::string::npos) reason.erase(cut);
    return reason;
}

std::string ContentFilterCondition(const std::string& Filter) {
    // Line comments are dealt with first, so an end still inside a comment means an open block
    // comment.
    std::string condition = CloseLineComment(Filter);
    if (SQLPlaceAt(condition, condition.size()) == TSQLPlace::spComment) {
        const size_t open = condition.rfind("/*");
        // The quoted text is taken from the filter itself. When the load error passes through
        // FilterFault, that name is therefore found in the filter and this message is kept.
        throw ESQLException("its comment \"" + Trim(condition.substr(open == std::string::npos ? 0 : open)) +
                            "\" is not closed (end it with */)");
    }
    return condition;
}

std::string ContentLoadErrorText(const std::string& Table, const std::string& Filter, const std::string& Message) {
    std::string reason = SQLErrorReason(Message);
    std::string what = "Cannot show the rows of " + Table;
    // Without a filter there is nothing to blame on the user's condition, so the database's reason
    // stays as it is.
    if (!Trim(Filter).empty()) {
        what += " filtered by " + Filter;
        reason = FilterFault(Filter, reason);
    }
    return what + ": " + reason;
}

std::string TTableContent::ContentLoadError(const std::string& Message) const {
    return ContentLoadErrorText(TableName, FilterText, Message);
}

// Compares with the two exact forms HeaderClick writes, the quoted name alone or followed by "
// DESC". Any other OrderBy counts as not matching and is dropped by the caller. SQLConnection must
// already be that of Table, as it does the quoting.
bool TTableContent::SortsBy(const TSQLTable& Table) const {
    if (!Table.Columns) return false;
    for (int c = 0; c < Table.Columns->Count(); ++c) {
        const std::string quoted = SQLConnection->QuoteIdent(Table.Columns->GetItem(c)->Name);
        if (OrderBy == quoted || OrderBy == quoted + " DESC") return true;
    }
    return false;
}

void TTableContent::FirstLoad() {
    if (!DeferLoad) return;
    // Cleared before the load, so a load that throws is not repeated by the next call; a new one
    // has to be marked as pending first.
    DeferLoad = false;
    LoadTableContent(10000);
}

std::string TTableContent::GetContentSQL(int Limit) const {
    std::string sql = "SELECT * FROM ";
    // Join takes the place of the table name and goes in unquoted, so it must be valid text for a
    // FROM clause.
    sql += !Join.empty() ? Join : SQLConnection->QuoteIdent(TableName);
    if (!FilterText.empty()) sql += " WHERE " + ContentFilterCondition(FilterText);
    if (!OrderBy.empty()) sql += " ORDER BY " + OrderBy;
    // The grid is emptied before every limited load, so the page always starts at row 0.
    if (Limit > 0) {
        const std::string limit = SQLConnection->GetLimitClause(Limit, 0);
        if (!limit.empty()) sql += " " + limit;
    }
    return sql;
}

void TTableContent::LoadTableContent(int Limit) {
    ContentResultSet.reset();
    ContentRowCountEstimated = false;
    LoadAllVisible = false;
    Status.clear();
    if (!SQLConnection) return;
    // The 10000 from FirstLoad becomes 1000 here. Integer division turns 1 to 9 into 0, for which
    // the statement gets no limit clause, while -1 is left alone.
    if (Limit > 0) Limit /= 10;
    try {
        ContentResultSet = SQLConnection->GetSQLResult(GetContentSQL(Limit), Limit);
    } catch (const ESQLException& e) {
        // GetContentSQL runs inside the try as well, so a filter refused for an open comment is
        // reported in the same form as an error from the database.
        throw ESQLException(ContentLoadError(e.Message()));
    }
    const int64_t rows = ContentResultSet->RowCount;
    // A full first page cannot be told from a cut one.
    if (Limit > 0 && rows == Limit) {
        // 999 rows are an exact count; 1000 are reported as "at least", even when the table holds
        // exactly that many.
        ContentRowCountEstimated = true;
        LoadAllVisible = true;
        Status = " " + TableName + " limited to " + std::to_string(Limit) + " rows";
    } else {
        Status = " " + std::to_string(rows) + " rows in " + TableName;
    }
    if (!FilterText.empty()) Status += " filtered by " + FilterText;
}

// Goes back to the limited first page, even when all rows had been loaded before. It reuses
// SQLTable instead of looking the name up again; with no table it just leaves the grid empty.
void TTableContent::Refresh() {
    LoadTableContent(SQLTable, FilterText);
    FirstLoad();
}

void TTableContent::CloseTableContent() { ContentResultSet.reset(); }

int64_t TTableContent::RowCount() const { return ContentResultSet ? ContentResultSet->RowCount : 0; }

std::string TTableContent::CellText(int64_t Row, int Col) const {
    // Cells outside the result read as empty text, which CoordinatePair relies on because it does
    // not check Row itself.
    if (!ContentResultSet || Col < 0 || Col >= ContentResultSet->ColumnCount() || Row < 0 ||
        Row >= ContentResultSet->RowCount)
        return {};
    return Trim(ShowLookupValues ? ContentResultSet->GetDisplayText(Row, Col) : ContentResultSet->GetText(Row, Col));
}

void TTableContent::HeaderClick(int Col) {
    if (!ContentResultSet || Col < 0 || Col >= ContentResultSet->ColumnCount()) return;
    const std::string quoted = SQLConnection->QuoteIdent(ContentResultSet->Columns()[Col]->Name);
    // Any state other than ascending on this column, including a sort on another one, becomes
    // ascending. The rows are then read again, because sorting just the loaded page would miss
    // rows beyond the limit.
    OrderBy = OrderBy != quoted ? quoted : quoted + " DESC";
    LoadTableContent(SQLConnection, TableName, Join, DefaultFilter);
}

// With 1000 estimated rows of Sites, Row -1 gives "At least 1000 rows in Sites" and Row 4 gives "
// Row 5 of at least 1000 rows in Sites", since result rows count from 0.
std::string TTableContent::FocusStatus(int64_t Row) const {
    const int64_t rows = RowCount();
    if (Row < 0) {
        std::string s = (ContentRowCountEstimated ? "At least " : "") + std::to_string(rows) + " rows in " + TableName;
        if (!FilterText.empty()) s += " filtered by " + FilterText;
        return s;
    }
    return " Row " + std::to_string(Row + 1) + " of " + (ContentRowCountEstimated ? "at least " : "") +
           std::to_string(rows) + " rows in " + TableName;
}

bool TTableContent::HasFiltersTable() const { return SQLConnection && SQLConnection->TableExists("tablefilters"); }

bool TTableContent::ApplyFilter() {
    // Loading comes first: a refused filter throws here and never reaches the history below.
    LoadTableContent(SQLConnection, TableName, Join, DefaultFilter);
    if (Trim(FilterText).empty()) return false;
    if (HasFiltersTable()) {
        const double now = NowJulianDate(true);
        // Both statements name their parameters in the same order, so one list serves them. A
        // filter used before only gets a new LastUse and moves to the front; the insert runs when
        // the update changed no row.
        const TConstArgs args{TConstArg(now), TConstArg(TableName), TConstArg(FilterText)};
        if (SQLConnection->Execute("UPDATE tablefilters SET LastUse=? WHERE TableName=? AND Filter=?", args) == 0)
            SQLConnection->Execute("INSERT INTO tablefilters (LastUse, TableName, Filter) VALUES (?, ?, ?)", args);
    }
    return true;
}

std::vector<std::string> ReadFilterHistory(TSQLConnection& Connection, const std::string& Table) {
    std::vector<std::string> filters;
    try {
        auto cursor = Connection.GetCursor(
            "SELECT \"Filter\" FROM tablefilters WHERE \"TableName\"=? ORDER BY LastUse DESC LIMIT 10",
            {TConstArg(Table)});
        while (cursor->Fetch()) filters.push_back(cursor->GetText(0));
    } catch (const ESQLException& e) {
        // Said where the user opened the history menu: the database's reason is enough there.
        throw ESQLException("Cannot read the filter history of " + Table + ": " + SQLErrorReason(e.Message()));
    }
    return filters;
}

std::vector<std::string> TTableContent::FilterHistory() const { return ReadFilterHistory(*SQLConnection, TableName); }

void TTableContent::ClearHistory() {
    if (HasFiltersTable()) SQLConnection->Execute("DELETE FROM tablefilters WHERE TableName=?", {TConstArg(TableName)});
}

// Only Col is checked, so Row must be a row of the result. The stored text is used and not the
// lookup text on show, because the condition is compared with the stored column.
std::string TTableContent::FilterCondition(int64_t Row, int Col) const {
    if (!ContentResultSet || Col < 0 || Col >= ContentResultSet->ColumnCount()) return {};
    const TDataColumn* column = ContentResultSet->Columns()[Col];
    if (column->ColumnType == TColumnType::ctBLOB) return {};
    const std::string name = SQLConnection->QuoteIdent(column->Name);
    // In SQL a comparison with NULL is never true, so "= NULL" would find no rows.
    if (ContentResultSet->IsNull(Row, Col)) return name + " IS NULL";
    return name + " = " + SQLConnection->QuoteValue(ContentResultSet->GetText(Row, Col), column->ColumnType);
}

// Replaces the current filter and does not add to it; an empty condition, as a BLOB column gives,
// removes it. The history is not written here, only in ApplyFilter.
void TTableContent::FilterTo(const std::string& Condition) {
    FilterCol = Condition;
    FilterText = Condition;
    DefaultFilter = Condition;
    LoadTableContent(SQLConnection, TableName, Join, DefaultFilter);
}

int64_t TTableContent::DeleteRows(const std::vector<int64_t>& Rows) {
    return ContentResultSet ? DeleteResultRows(*ContentResultSet, Rows) : -1;
}

std::string TTableContent::PasteCaption(const std::string& Clipboard, const std::string& ColumnName) {
    // One character more than the 20 that fit is taken, which shows whether the text is too long.
    // 20 characters appear whole; 21 or more become the first 17 and "...", again 20.
    std::string text = Clipboard.substr(0, 21);
    if (text.size() >= 21) text = text.substr(0, 17) + "...";
    return "Paste \"" + text + "\" to " + ColumnName;
}

std::string TTableContent::PasteConfirmCaption(int SelectedCount) {
    if (SelectedCount == 1) return "Confirm update";
    return FormatV("Confirm: %d selected rows will be updated", {SelectedCount});
}

void TTableContent::PasteValue(const std::string& Value, int Col, const std::vector<int64_t>& Rows) {
    if (ContentResultSet) PasteResultValue(*ContentResultSet, Value, Col, Rows);
}

bool TTableContent::SaveBlobToFile(int64_t Row, int Col) {
    if (!ContentResultSet || Row < 0 || Row >= ContentResultSet->RowCount) return false;
    TFileDialogParams params;
    params.Title = "Save BLOB to file";
    params.Options = ofOverwritePrompt;
    if (!UIServices().SaveDialog(params)) return false;
    // Read before the file is opened, because opening truncates it: if this throws, an existing
    // file keeps its content.
    const std::string bytes = ContentResultSet->GetBytesString(Row, Col);
    std::ofstream out(params.FileName, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A stream that failed to open or to write stays in the failed state, so this single test
    // covers opening, writing and flushing.
    if (!out.flush()) throw EFCreateError("Cannot create file \"" + params.FileName + "\"");
    return true;
}

std::vector<std::string> TTableContent::KeysOf(const std::vector<int64_t>& Rows, const std::string& KeyColumn) const {
    std::vector<std::string> keys;
    if (!ContentResultSet || KeyColumn.empty()) return keys;
    int col = -1;
    // Stops at the first match, so the leftmost of several columns with that name is used.
    for (int c = 0; c < ContentResultSet->ColumnCount() && col < 0; ++c)
        if (SameText(ContentResultSet->Columns()[c]->Name, KeyColumn)) col = c;
    if (col < 0) return keys;
    for (int64_t row : Rows) {
        if (row < 0 || row >= ContentResultSet->RowCount || ContentResultSet->IsNull(row, col)) continue;
        const std::string key = ContentResultSet->GetText(row, col);
        // Keeps the first occurrence of a key: rows holding 7, 3, 7 give 7, 3.
        if (!key.empty() && std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    }
    return keys;
}

bool TTableContent::CoordinatePair(int64_t Row, int Col, double& Lat, double& Lon) const {
    if (!ContentResultSet || Col < 0 || Col >= ContentResultSet->ColumnCount()) return false;
    auto cell = [&](int c) {
        return c < 0 || c >= ContentResultSet->ColumnCount() ? std::string() : ContentDotNumber(CellText(Row, c));
    };
    // Passes both neighbours, since the chosen cell may be either half of a pair: the other half
    // can stand to its left or to its right.
    return ResultCoordinatePair(cell(Col - 1), cell(Col), cell(Col + 1), Lat, Lon);
}

bool TTableContent::LoadThumbnails(int64_t Row) {
    // Cleared before any check, so a row with nothing to show does not keep the pictures of the
    // row before.
    Thumbnails.reset();
    SketchBytes.clear();
    HasSketch = false;
    TSQLResult* rows = ContentResultSet.get();
    if (!rows || Row < 0 || Row >= rows->RowCount || !rows->Connection || !rows->Connection->TableExists("thumbnails"))
        return false;
    TSQLConnection& db = *rows->Connection;
    // False when the rows lack the column. With Positive, a NULL, zero or negative key is refused
    // too; without it, a NULL is looked up as 0.
    auto value = [&](const char* Column, int64_t& Id, bool Positive) {
        const int c = rows->FindColumnIndex(Column);
        if (c < 0) return false;
        Id = rows->IsNull(Row, c) ? 0 : rows->GetInt64(Row, c);
        return !Positive || Id > 0;
    };
    auto thumbs = [&](const std::string& Sql, int64_t Id) { Thumbnails = db.GetSQLResult(Sql, {TConstArg(Id)}, -1); };
    auto sketch = [&](const std::string& Sql, int64_t Id) {
        auto cursor = db.GetCursor(Sql, {TConstArg(Id)});
        // Only the first row counts. HasSketch is kept apart from the bytes, so a stored but empty
        // sketch differs from none.
        if (cursor->Fetch() && !cursor->IsNull(0)) {
            SketchBytes = cursor->GetBytesString(0);
            HasSketch = true;
        }
    };
    const std::string docThumbs = "SELECT DocumentId, Thumbnail FROM doc.thumbs WHERE DocumentId=?";
    int64_t id = 0;
    // The branch is chosen by the columns present, not by their values. A result with PhotoId and
    // ComponentId uses PhotoId, and shows nothing when that is NULL in this row. Only rows with a
    // Thumbnail column go on from PhotoId to DocumentId.
    if (rows->FindColumnIndex("Thumbnail") >= 0) {
        if (value("PhotoId", id, true))
            thumbs("SELECT PhotoId, Thumbnail FROM thumbnails WHERE PhotoId=?", id);
        else if (value("DocumentId", id, true))
            thumbs(docThumbs, id);
    } else if (rows->FindColumnIndex("Sketch") >= 0) {
        if (value("SketchId", id, false)) sketch("SELECT Sketch FROM sketches WHERE SketchId=?", id);
    } else if (rows->FindColumnIndex("PhotoId") >= 0) {
        if (value("PhotoId", id, true))
            thumbs("SELECT photographs.PhotoId, Thumbnail FROM photographs INNER JOIN thumbnails ON "
                   "photographs.PhotoId=thumbnails.PhotoId WHERE photographs.PhotoId=?",
                   id);
    } else if (rows->FindColumnIndex("DocumentId") >= 0) {
        if (value("DocumentId", id, true)) thumbs(docThumbs, id);
    } else {
        // ComponentId goes before FeatureId, and the first column present ends the search even
        // when its value is empty. This is the one branch that can fill both the thumbnails and
        // the sketch. The key names put into the SQL come from this fixed list; the id is bound.
        for (const char* key : {"ComponentId", "FeatureId"}) {
            if (rows->FindColumnIndex(key) < 0) continue;
            if (value(key, id, true)) {
                thumbs(std::string("SELECT photographs_link.PhotoId, Thumbnail FROM photographs_link NATURAL JOIN "
                                   "thumbnails WHERE photographs_link.") + key + "=?",
                       id);
                sketch(std::string("SELECT Sketch FROM sketches WHERE ") + key + "=?", id);
            }
            break;
        }
    }
    // A query that found no rows still leaves a result object, so its row count is tested as well.
    return (Thumbnails && Thumbnails->RowCount > 0) || HasSketch;
}

namespace {
// Every row of the content's statement, read forward through a cursor of its own.
std::string ExportTableContentRows(TSQLConnection* Connection, const std::string& SQL, int Format,
                                   const std::string& FileName, const std::string& TableName) {
    if (!Connection) throw Exception("No table is loaded");
    // The statement is built from the filter and sort set at the time of the export, and reading
    // through a separate cursor leaves the grid's rows untouched.
    std::unique_ptr<TSQLCursor> cursor = Connection->GetCursor(SQL);
    return ExportCursorFile(*cursor, Format, FileName, TableName);
}
}  // namespace

std::string TTableContent::ExportToCSV(const std::string& FileName, bool Selected, bool ANSI) {
    const int format = ANSI ? rfCSVANSI : rfCSVUTF8;
    // The rows come from the SelectedRows member, which the caller must set beforehand as
    // ExportRows does; they are indices into the loaded result, which must exist.
    if (Selected) return ExportResultFile(*ContentResultSet, &SelectedRows, format, FileName);
    return ExportTableContentRows(SQLConnection, GetAllSQL(), format, FileName, TableName);
}

std::string TTableContent::ExportToDBF(const std::string& FileName) {
    return ExportTableContentRows(SQLConnection, GetAllSQL(), rfDBF, FileName, TableName);
}

std::string TTableContent::ExportToSQLite(const std::string& FileName) {
    return ExportTableContentRows(SQLConnection, GetAllSQL(), rfSQLite, FileName, TableName);
}

std::string TTableContent::ExportToSQT(const std::string& FileName) {
    return ExportTableContentRows(SQLConnection, GetAllSQL(), rfSequential, FileName, TableName);
}

std::string TTableContent::ExportRows(int Format, const std::string& FileName, const std::vector<int64_t>* Rows) {
    const int format = ContentResultFormat(Format);
    // Null and empty differ: null exports the whole table, while an empty list still takes the
    // selection path. CSV goes through SelectedRows; the other formats get the list directly.
    if (Rows && (format == rfCSVUTF8 || format == rfCSVANSI)) {
        SelectedRows = *Rows;
        return ExportToCSV(FileName, true, format == rfCSVANSI);
    }
    if (Rows) return ExportResultFile(*ContentResultSet, Rows, format, FileName);
    switch (format) {
        case rfCSVUTF8:
        case rfCSVANSI: return ExportToCSV(FileName, false, format == rfCSVANSI);
        case rfDBF: return ExportToDBF(FileName);
        case rfSQLite: return ExportToSQLite(FileName);
        // Only rfSequential is left here, as ContentResultFormat has already refused unknown
        // numbers.
        default: return ExportToSQT(FileName);
    }
}

// False means only that the dialog was cancelled; a failed export leaves as an exception.
bool TTableContent::SaveToFile(const std::vector<int64_t>* Rows) {
    TFileDialogParams params;
    params.Title = "Export table";
    params.DefaultExt = "csv";
    params.Filter = ContentExportFilter;
    params.Options = ofOverwritePrompt;
    if (!UIServices().SaveDialog(params)) return false;
    ExportRows(params.FilterIndex, params.FileName, Rows);
    return true;
}

}  // namespace tarvik
