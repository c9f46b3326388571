/*
 * Feeds the rows of a result, or of the SQL behind it, to callbacks that write CSV text, a CSV
 * file or the values of one column. ForEachRow picks the row source and hands over a positioned
 * TDataCursor, so the writers treat selected, re-read and in-memory rows alike. Walking the result
 * itself moves its CurRow and leaves it on the last row visited. TGridRowsProgress accompanies
 * each pass and turns a cancel into an exception, on which ExportToCSV deletes its file.
 */
#include "dbmanager/GridHelper.h"

#include "data/CSVCursor.h"
#include "data/SQLConnection.h"
#include "data/SQLTables.h"
#include "documents/ShellFiles.h"
#include "documents/StoreSupport.h"
#include "core/Busy.h"
#include "platform/rtl/SysUtils.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace tarvik {

TGridHelper::TGridHelper(IGridView* AGrid, TSQLResult* AResult, TGetAllSQLFn AGetAllSQLFn)
    : ContentGrid(AGrid), ContentResultset(AResult), GetAllSQLFn(std::move(AGetAllSQLFn)) {}

std::string TGridHelper::GetAllSQL() { return GetAllSQLFn ? GetAllSQLFn() : std::string(); }

TGridRowsProgress::TGridRowsProgress(const std::string& Task) : FBusy(BusyHandler()) {
    FBusy.Start(Task, mtInfo, true);
}

// Stopping in the destructor ends the busy display also when a row callback throws or the pass is
// aborted.
TGridRowsProgress::~TGridRowsProgress() { FBusy.Stop(); }

void TGridRowsProgress::Row() {
    if (++FRows % 1000 != 0) return;
    FBusy.Chat(FormatV("%d rows", {FRows}), mtTransient);
    if (FBusy.Aborted) Abort();
}

void TGridHelper::ForEachRow(bool Selected, const std::function<void(TDataCursor& Source)>& Row,
                             const std::string& Task) {
    if (!ContentResultset) return;
    TSQLResult& result = *ContentResultset;
    TGridRowsProgress progress(Task);
    if (Selected) {
        if (!ContentGrid) return;
        for (int64_t r : ContentGrid->SelectedRows()) {
            // Indices outside the result are passed over silently, and they do not count as
            // progress.
            if (r < 0 || r >= result.RowCount) continue;
            // The result is its own cursor: setting CurRow is what positions it for the callback.
            result.CurRow = r;
            Row(result);
            progress.Row();
        }
        return;
    }
    // Reading again needs both the SQL and a connection; if either is missing, the rows already in
    // the result are used.
    const std::string sql = GetAllSQL();
    if (!sql.empty() && result.Connection) {
        // The grid may hold only the first page; the owner's SQL reads every row again.
        std::unique_ptr<TSQLCursor> cursor = result.Connection->GetCursor(sql);
        while (cursor->Fetch()) {
            Row(*cursor);
            progress.Row();
        }
        return;
    }
    for (int64_t r = 0; r < result.RowCount; ++r) {
        result.CurRow = r;
        Row(result);
        progress.Row();
    }
}

std::string TGridHelper::GetCSV(bool Selected) {
    if (!ContentResultset) return std::string();
    auto csv = TCSVCursor::CreateFromString("");
    csv->Encoding = TCSVEncoding::enUTF16;
    csv->AssignParams(*ContentResultset);
    csv->New();
    ForEachRow(Selected, [&](TDataCursor& source) {
        csv->SetRow(source, false, 0);
        csv->Append();
    });
    return csv->Text();
}

std::string TGridHelper::GetColumnText(bool Selected, bool PlainText) {
    if (!ContentResultset || !ContentGrid) return std::string();
    const int col = ContentGrid->FocusedColumn();
    if (col < 0 || col >= ContentResultset->ColumnCount()) return std::string();
    const TColumnType type = ContentResultset->Columns()[col]->ColumnType;
    TSQLConnection* connection = ContentResultset->Connection;
    std::string text;
    bool first = true;
    ForEachRow(Selected, [&](TDataCursor& source) {
        // The rows may come from the owner's SQL instead of the result, so the column count is
        // checked again for each source.
        if (col >= source.ColumnCount()) return;
        if (PlainText) {
            text += source.GetDisplayText(col) + "\r\n";
            return;
        }
        // The separator goes before every literal but the first, so 1 and 2 give "1, 2" with
        // nothing trailing.
        if (!first) text += ", ";
        first = false;
        const TFieldValue* value = source.GetValue(col);
        // Quoting depends on the connection's SQL dialect; without a connection the value is
        // converted by its column type alone.
        text += connection ? connection->QuoteValue(value, type) : FieldValueToText(*value, type);
    });
    return text;
}

void TGridHelper::ExportToCSV(const std::string& FileName, bool Selected, TCSVEncoding Encoding) {
    if (!ContentResultset) return;
    try {
        // The writer lives inside the try block, so it is destroyed before the handler below
        // removes the file.
        TCSVCursor csv(FileName, fmCreate, Encoding);
        csv.AssignParams(*ContentResultset);
        csv.New();
        ForEachRow(
            Selected,
            [&](TDataCursor& source) {
                csv.SetRow(source, false, 0);
                csv.Append();
            },
            FormatV("Exporting %s...", {FileName}));
    } catch (const EAbort&) {
        // A cancelled export leaves no half-written file behind.
        std::error_code ignored;
        // The error_code form does not throw for a failed removal, so the caller still receives
        // the abort.
        std::filesystem::remove(FileName, ignored);
        throw;
    }
}

std::string NewTempFileName(const std::string& Folder, const std::string& Prefix, const std::string& Ext) {
    std::string pattern = Folder + "/" + Prefix + "XXXXXX." + Ext;
    // mkstemps replaces the six X in place and needs the length of what follows them, dot
    // included: 4 for "csv".
    const int fd = ::mkstemps(pattern.data(), static_cast<int>(Ext.size() + 1));
    if (fd < 0) throw Exception("Cannot create a temporary file in " + Folder + ": " + std::strerror(errno));
    ::close(fd);
    // The file now exists, empty and closed; the caller opens it again by name and has to remove
    // it when done.
    return pattern;
}

std::string TGridHelper::OpenSpreadsheet(bool Selected) {
    const std::string fileName = NewTempFileName(TarvikDocsFolder(), "sql", "csv");
    // A cancelled or failed export throws here, so the opener never gets an incomplete file.
    ExportToCSV(fileName, Selected);
    ShellOpenFile(fileName);
    return fileName;
}

}  // namespace tarvik
