// Operations on a linked table's rows as a whole: emptying, deleting the rows of a key and the
// rows whose key lost its feature or master row, moving a dBase table into the project
// database, exporting rows to text files and printing a record.
#include "core/Busy.h"
#include "core/ProgressTimer.h"
#include "core/StringUtils.h"
#include "core/TextStreams.h"
#include "data/DBFCursor.h"
#include "data/SQLConnection.h"
#include "data/SQLCursor.h"
#include "data/SQLTables.h"
#include "features/MapTable.h"
#include "platform/os/Printers.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/ScopeGuard.h"
#include "project/Project.h"

#include <algorithm>
#include <filesystem>

namespace tarvik {

namespace {

bool IsNumericSettingType(TFieldType Type) {
    switch (Type) {
        case TFieldType::ftSmallint:
        case TFieldType::ftInteger:
        case TFieldType::ftWord:
        case TFieldType::ftFloat:
        case TFieldType::ftCurrency:
        case TFieldType::ftBCD:
        case TFieldType::ftAutoInc:
        case TFieldType::ftLargeint:
        case TFieldType::ftFMTBcd: return true;
        default: return false;
    }
}

// "-" or a digit first, then digits with at most one "." (leading zeros allowed): a text that
// cannot be anything but a number literal.
bool KeyReadsAsNumber(const std::string& Key) {
    size_t i = Key.size() > 1 && Key[0] == '-' ? 1 : 0;
    bool digits = false, point = false;
    for (; i < Key.size(); ++i) {
        if (Key[i] >= '0' && Key[i] <= '9') digits = true;
        else if (Key[i] == '.' && !point) point = true;
        else return false;
    }
    return digits && Key.back() != '.';
}

// A value of a CSV line: inner double quotes doubled, and enclosed when it then holds a comma,
// a double quote or a line break (a bare line break would end the record for every reader).
std::string CSVExportValue(const std::string& Value) {
    std::string text = StringReplaceAll(Value, "\"", "\"\"", false);
    if (text.find_first_of(",\"\r\n") != std::string::npos) return "\"" + text + "\"";
    return text;
}

// A value of a comma-text line: enclosed (inner quotes doubled) when it holds a blank, a
// control character, a comma or a double quote.
std::string SDFExportValue(const std::string& Value) {
    const bool enclose = std::any_of(Value.begin(), Value.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c <= ' ' || ch == ',' || ch == '"';
    });
    if (!enclose) return Value;
    return "\"" + StringReplaceAll(Value, "\"", "\"\"", false) + "\"";
}

}  // namespace

void TMapTable::Empty() {
    if (FIsSQLQuery || FIsGroup || FIsPluginModule || TableName.empty()) return;
    if (TSQLConnection* connection = Connection()) connection->EmptyTable(TableName);
}

// ---------------------------------------------------------------------------------------------
// deleting rows

std::string TMapTable::DeleteRecordsSQL(const std::string& Key) {
    if (FIsSQLQuery || TableName.empty() || IndexFieldNames.empty() || Key.empty()) return std::string();
    // A key goes in bare only when it reads as a number and the column is not known to hold
    // text: a numeric column type never lets text such as "1 OR 1=1" in unquoted.
    bool bare = KeyReadsAsNumber(Key);
    if (bare) {
        bool known = false, numeric = false;
        if (FCursor && FCursor->Data()) {
            if (const TDataColumn* column = FCursor->Data()->FindColumn(IndexFieldNames)) {
                known = column->ColumnType != TColumnType::ctUnknown;
                numeric = column->ColumnType == TColumnType::ctInteger || column->ColumnType == TColumnType::ctFloat;
            }
        }
        if (!known)
            if (const TMapTableField* field = FFields->GetByName(IndexFieldNames)) {
                if (field->FieldType() != TFieldType::ftUnknown) {
                    known = true;
                    numeric = IsNumericSettingType(field->FieldType());
                } else if (field->ColumnType() != TColumnType::ctUnknown) {
                    known = true;
                    numeric = field->ColumnType() == TColumnType::ctInteger || field->ColumnType() == TColumnType::ctFloat;
                }
            }
        if (known) bare = numeric;
    }
    return "DELETE FROM " + SourceIdent() + " WHERE " + QuoteIdent(IndexFieldNames) + "=" +
           (bare ? Key : QuoteString(Key));
}

void TMapTable::DeleteRecords(const std::string& Key) {
    const std::string sql = DeleteRecordsSQL(Key);
    if (sql.empty()) return;
    if (TSQLConnection* connection = Connection()) connection->Execute(sql);
}

// ---------------------------------------------------------------------------------------------
// orphaned rows

namespace {

// The statement over the orphaned rows of a project-database table; empty when the master
// link cannot be split.
std::string OrphanStatement(TMapTable& Table, TSQLConnection& Connection, const std::string& Head) {
    std::string masterTable, masterColumn;
    Connection.ParseIdent(Table.MasterFields, masterTable, masterColumn);
    if (masterTable.empty() || masterColumn.empty()) return std::string();
    if (!Table.Filter.empty()) CheckCondition(Table.Filter);
    // NULL master keys are left out: a single NULL in the list would make NOT IN match nothing.
    std::string sql = Head + Table.SourceIdent() + " WHERE " + Table.QuoteIdent(Table.IndexFieldNames) +
                      " NOT IN (SELECT " + Table.QuoteIdent(masterColumn) + " FROM " + Table.QuoteIdent(masterTable) +
                      " WHERE " + Table.QuoteIdent(masterColumn) + " IS NOT NULL)";
    if (!Table.Filter.empty()) sql += " AND (" + Table.Filter + ")";
    return sql;
}

}  // namespace

namespace {

// The keys of a table outside the project database that match no feature, found through the
// key-to-feature cursor; false when there is none. Rows without a key are orphaned too.
bool FindOrphanKeys(TMapTable& Table, TSQLConnection& Connection, std::vector<std::string>& Keys, int64_t& NullKeys) {
    std::unique_ptr<TSQLCursor> features = Table.GetKeyToFeatureIdCursor();
    if (!features) return false;
    if (!Table.Filter.empty()) CheckCondition(Table.Filter);
    std::string sql = "SELECT " + Table.QuoteIdent(Table.IndexFieldNames) + " FROM " + Table.SourceIdent();
    if (!Table.Filter.empty()) sql += " WHERE " + Table.Filter;
    std::unique_ptr<TSQLCursor> keys = Connection.GetCursor(sql);
    while (keys->Fetch()) {
        if (keys->IsNull(0)) {
            ++NullKeys;
            continue;
        }
        const std::string key = keys->GetText(0);
        features->Reset();
        features->SetText(0, key);
        if (!features->Fetch()) Keys.push_back(key);
    }
    return true;
}

}  // namespace

bool TMapTable::CanDeleteOrphans() {
    return !FIsSQLQuery && !FIsGroup && !FIsPluginModule && !TableName.empty() && !ParentTable() &&
           !IndexFieldNames.empty() && Connection();
}

int64_t TMapTable::CountOrphaned() {
    if (!CanDeleteOrphans()) return -1;
    TSQLConnection* connection = Connection();
    if (Database()->IsProjectDB()) {
        const std::string sql = OrphanStatement(*this, *connection, "SELECT Count(*) FROM ");
        if (sql.empty()) return -1;
        int64_t count = 0;
        connection->SelectInt64(sql, count, {});
        return count;
    }
    std::vector<std::string> keys;
    int64_t nulls = 0;
    if (!FindOrphanKeys(*this, *connection, keys, nulls)) return -1;
    return static_cast<int64_t>(keys.size()) + nulls;
}

void TMapTable::DeleteOrphaned() {
    if (!CanDeleteOrphans()) return;
    TSQLConnection* connection = Connection();
    if (Database()->IsProjectDB()) {
        const std::string sql = OrphanStatement(*this, *connection, "DELETE FROM ");
        if (!sql.empty()) connection->Execute(sql);
        return;
    }
    std::vector<std::string> keys;
    int64_t nulls = 0;
    if (!FindOrphanKeys(*this, *connection, keys, nulls)) return;
    const std::string head = "DELETE FROM " + SourceIdent() + " WHERE " + QuoteIdent(IndexFieldNames);
    const std::string filter = Filter.empty() ? std::string() : " AND (" + Filter + ")";
    std::unique_ptr<TSQLCursor> command = connection->GetCommand(head + "=?" + filter);
    for (const std::string& key : keys) command->ExecuteParams({key});
    if (nulls > 0) connection->Execute(head + " IS NULL" + filter);
}

void TMapTable::DeleteOrphanedDlg() {
    const int64_t count = CountOrphaned();
    if (count <= 0) return;
    const std::string question = count == 1 ? std::string("1 orphaned row found. Do you wish to delete it?")
                                             : Format("%d orphaned rows found. Do you wish to delete them?", count);
    if (UIServices().MessageDlg(question, mtConfirmation, mbYesNo) == mrYes) DeleteOrphaned();
}

// ---------------------------------------------------------------------------------------------
// dBase upgrade

void TMapTable::UpgradeDBF() {
    TMapDatabase* db = Database();
    if (FDatabaseEngine != TDatabaseEngine::deDBF || !db || !Project() || !Project()->ProjectDB()) return;
    const std::string file = (std::filesystem::path(db->FullPath()) / TableName).string();
    TDbfCursor dbf(file, fmOpenRead | fmShareDenyWrite);
    const std::string name = std::filesystem::path(TableName).stem().string();
    TMapDatabase* projectDB = Project()->ProjectDB();
    if (!projectDB->SQLConnection()) projectDB->Connect();
    TSQLConnection* connection = projectDB->SQLConnection();
    if (!connection) return;
    if (dbf.ColumnCount() > 0) {
        TSQLTable* table = connection->Tables().CreateNew(name);
        std::string columns, marks;
        for (int i = 0; i < dbf.ColumnCount(); ++i) {
            const TDataColumn* column = dbf.Columns().GetItem(i);
            table->AddColumn(column->Name, connection->GetDataTypeString(column->ColumnType, column->MaxLength));
            columns += (i ? ", \"" : "\"") + StringReplaceAll(column->Name, "\"", "\"\"", false) + "\"";
            marks += i ? ", ?" : "?";
        }
        table->DoCreate();
        std::unique_ptr<TSQLCursor> insert =
            connection->GetCommand("INSERT INTO " + QuoteIdent(name) + " (" + columns + ") VALUES (" + marks + ")");
        TBusyHandler& busy = BusyHandler();
        busy.Start("Importing " + TableName + "...", mtInfo, true);
        connection->Start(true);
        TScopeGuard stopBusy([&busy] { busy.Stop(); });
        TScopeGuard rollback([connection] { connection->Rollback(); });
        int64_t rows = 0;
        while (!busy.Aborted && dbf.Fetch()) {
            insert->SetRow(dbf, true, 0);
            insert->Execute();
            if (++rows % 1000 == 0) busy.Chat(Format("Imported %d rows.", rows), mtTransient);
        }
        connection->Commit();
        rollback.Dismiss();
        stopBusy.Run();
    }
    SetTableName(name);
    SetDatabase(projectDB);
}

// ---------------------------------------------------------------------------------------------
// text export

bool TMapTable::ExportText(const std::string& FileName, bool FieldNames, bool SDF) {
    // Rows are read through a cursor rather than fetched into memory first: the same rows, in
    // a third of the time and without holding the table. The count is not known beforehand,
    // so the progress shows no fraction; Escape still ends the export.
    TTableDataset* dataset = GetCursor(TCursorOption::coUniDir, -1, std::string());
    if (!dataset) return false;
    std::vector<int> fields;
    for (int i = 0; i < dataset->FieldCount(); ++i)
        if (!dataset->FieldHidden(i)) fields.push_back(i);
    auto line = [SDF](const std::vector<std::string>& values) {
        std::string text;
        for (size_t i = 0; i < values.size(); ++i) {
            if (i) text += ",";
            text += SDF ? SDFExportValue(values[i]) : CSVExportValue(values[i]);
        }
        if (SDF && values.size() == 1 && values[0].empty()) text = "\"\"";
        return text;
    };
    TTextWriteStream out(FileName);
    std::vector<std::string> values(fields.size());
    if (FieldNames) {
        for (size_t i = 0; i < fields.size(); ++i) values[i] = dataset->DisplayLabel(fields[i]);
        out.WriteLine(line(values));
    }
    TProgressTimer& timer = ProgressTimer();
    ++dataset->DisableCount;
    timer.Start(static_cast<int32_t>(dataset->RecordCount()), SDF ? "Exporting to SDF..." : "Exporting to CSV...");
    TScopeGuard stopExport([&timer, &dataset] {
        timer.Stop();
        --dataset->DisableCount;
    });
    for (dataset->First(); !dataset->Eof() && !timer.Escape(); dataset->Next()) {
        for (size_t i = 0; i < fields.size(); ++i) values[i] = dataset->GetText(fields[i]);
        out.WriteLine(line(values));
        timer.Step();
    }
    out.Flush();
    stopExport.Run();
    return true;
}

bool TMapTable::ExportCSV(const std::string& FileName, bool FieldNames) { return ExportText(FileName, FieldNames, false); }

bool TMapTable::ExportSDF(const std::string& FileName, bool FieldNames) { return ExportText(FileName, FieldNames, true); }

// ---------------------------------------------------------------------------------------------
// printing

namespace {

// One attempt at a record page at a base size; false when the text ran past the bottom margin.
bool PrintRecordPage(TPrinter& Printer, const std::string& Title, double LMargin, double TMargin, double RMargin,
                     double BMargin, TTableDataset& Dataset, int BaseSize) {
    TCanvas& canvas = *Printer.Canvas();
    const double mmX = Printer.PixelsPerInchX() / 25.4, mmY = Printer.PixelsPerInchY() / 25.4;
    const int left = static_cast<int>(LMargin * mmX), top = static_cast<int>(TMargin * mmY);
    const int right = Printer.PageWidth() - static_cast<int>(RMargin * mmX);
    const int bottom = Printer.PageHeight() - static_cast<int>(BMargin * mmY);
    auto setFont = [&canvas, &Printer](int Size, bool Bold) {
        canvas.Font.Name = "Times New Roman";
        canvas.Font.Height = FontHeightForPoints(Size, Printer.PixelsPerInchY());
        canvas.Font.Weight = Bold ? 700 : 400;
    };
    std::vector<int> fields;
    for (int i = 0; i < Dataset.FieldCount(); ++i)
        if (!Dataset.FieldHidden(i)) fields.push_back(i);
    // The label column: the widest label narrower than twice the average width.
    setFont(BaseSize - 1, true);
    std::vector<int> widths;
    int64_t sum = 0;
    for (int f : fields) {
        widths.push_back(canvas.TextWidth(Dataset.DisplayLabel(f)));
        sum += widths.back();
    }
    int labelColumn = 0;
    if (!widths.empty()) {
        const double average = static_cast<double>(sum) / static_cast<double>(widths.size());
        for (int w : widths)
            if (w < 2 * average) labelColumn = std::max(labelColumn, w);
    }
    int y = top;
    if (!Title.empty()) {
        setFont(BaseSize + 1, true);
        const int width = canvas.TextWidth(Title);
        canvas.TextOut(left + (right - left - width) / 2, y, Title);
        y += 3 * canvas.TextHeight(Title);
    }
    for (size_t i = 0; i < fields.size(); ++i) {
        const int f = fields[i];
        if (Dataset.FieldLabelOnly(f)) continue;
        setFont(BaseSize - 1, true);
        const std::string label = Dataset.DisplayLabel(f);
        canvas.TextOut(left, y, label);
        const int labelEnd = left + widths[i];
        const int lineHeight = canvas.TextHeight(label);
        setFont(BaseSize - 1, false);
        canvas.TextOut(std::max(labelEnd + 5, left + labelColumn + 5), y, Dataset.GetDisplayText(f));
        y += lineHeight * 3 / 2;
        if (y > bottom) return false;
    }
    return true;
}

}  // namespace

bool TMapTable::PrintRecord(const std::string& Title, double LMargin, double TMargin, double RMargin, double BMargin,
                            TTableDataset& Dataset) {
    if (Dataset.Eof() || Dataset.RecordCount() == 0) return false;
    TPrinter& printer = Printer();
    for (int size = 11; size >= 5; --size) {
        printer.Title = Title;
        printer.BeginDoc();
        if (PrintRecordPage(printer, Title, LMargin, TMargin, RMargin, BMargin, Dataset, size)) {
            printer.EndDoc();
            return true;
        }
        printer.Abort();
    }
    return false;
}

void TMapTable::PrintCDS(const std::string& Title, double LMargin, double TMargin, double RMargin, double BMargin,
                         TTableDataset& Dataset) {
    for (Dataset.First(); !Dataset.Eof(); Dataset.Next())
        PrintRecord(Title, LMargin, TMargin, RMargin, BMargin, Dataset);
}

}  // namespace tarvik
