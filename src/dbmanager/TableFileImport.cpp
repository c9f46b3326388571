// Flat files into tables. The three dialogs differ in how they choose the file, the columns
// and the target; the row loop is TTableFileImport::Run for the single files and ImportFile
// for the batch.
#include "dbmanager/TableFileImport.h"

#include "core/Busy.h"
#include "data/CSVCursor.h"
#include "data/DBFCursor.h"
#include "data/SQLConnection.h"
#include "data/SQLCursor.h"
#include "data/SQLTables.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <filesystem>
#include <fnmatch.h>
#include <set>

namespace tarvik {

namespace {

// Gives the SQL type name for a column that an import adds. A column whose type is unknown is
// declared as text, and the length passed is 0 whatever the file's column says.
std::string FileImportDeclaredType(TSQLConnection& connection, const TDataColumn& column) {
    const TColumnType type = column.ColumnType == ctUnknown ? ctText : column.ColumnType;
    return connection.GetDataTypeString(type, 0);
}

// Strips the folder and only the last extension, so /data/orders.2024.csv gives orders.2024.
std::string FileImportBaseName(const std::string& fileName) {
    return std::filesystem::path(fileName).stem().string();
}

// The error_code overload turns a failed lookup, such as a missing path, into false instead of an
// exception. Folders are false too.
bool FileImportFileExists(const std::string& fileName) {
    std::error_code ec;
    return !fileName.empty() && std::filesystem::is_regular_file(fileName, ec);
}

}  // namespace

// One object for the whole process, created on first use. Callers get a reference, so what Import
// writes here is what the next Load reads.
TTableImportSettings& CSVTableImportSettings() {
    static TTableImportSettings settings;
    return settings;
}

TTableImportSettings& DbfTableImportSettings() {
    static TTableImportSettings settings;
    return settings;
}

TBatchCSVImport& RememberedBatchCSVImport() {
    static TBatchCSVImport settings;
    return settings;
}

// ---- the shared import ----

bool TTableFileImport::Run(TDataCursor& file) {
    // Builds one INSERT from the selected columns and runs it for each row of the file. False
    // comes back only when no selected name matches a file column, and before a transaction or a
    // table has been touched; other failures leave as exceptions.
    TSQLConnection& connection = *Connection;
    // File positions of the selected columns, in file order. Parameter p takes its value from
    // column flagged[p]: with columns A, B, C and A and C selected, flagged is 0, 2 and parameter
    // 1 reads column 2.
    std::vector<int> flagged;
    for (int i = 0; i < file.ColumnCount(); ++i)
        if (SelectedFields.IndexOf(file.Columns().GetItem(i)->Name) >= 0) flagged.push_back(i);
    if (flagged.empty()) return false;

    // Emptying and the rows share one transaction: a failing row gives the old rows back.
    connection.Start();
    TScopeGuard rollback([&connection] { connection.Rollback(); });
    // Three cases: no table given, so one is described under NewTableName; a table still being
    // designed, which takes the name typed in the dialog; or a stored table, the only one that can
    // be emptied.
    TSQLTable* table = SQLTable;
    if (!table) {
        table = connection.Tables().CreateNew(Trim(NewTableName));
    } else if (table->Creating) {
        table->NewTableName = Trim(NewTableName);
    } else {
        if (DoEmpty) table->Empty();
        if (!table->Analyzed) table->AnalyzeTable();
    }
    std::string names, marks;
    for (size_t p = 0; p < flagged.size(); ++p) {
        const TDataColumn& c = *file.Columns().GetItem(flagged[p]);
        // Columns the table lacks are added from the file's description, so the INSERT below can
        // name every selected column.
        if (!table->HasColumn(c.Name)) table->AddColumn(c.Name, FileImportDeclaredType(connection, c));
        names += (p ? ", " : "") + connection.QuoteIdent(c.Name, true);
        marks += p ? ", ?" : "?";
    }
    // Has to come after the loop, which completes the column list, and before the INSERT is
    // prepared, which needs the table to exist.
    if (table->Creating) table->DoCreate();
    // Hands the table back to the caller, which matters when it was made here.
    SQLTable = table;
    std::unique_ptr<TSQLCursor> command = connection.GetCommand(
        "INSERT INTO " + connection.QuoteIdent(table->TableName, true) + " (" + names + ") VALUES (" + marks + ")");

    TBusyHandler& busy = BusyHandler();
    busy.Start("Importing " + FileName + "...");
    TScopeGuard stop([&busy] { busy.Stop(); });
    RowsImported = 0;
    // The abort flag is tested before the fetch, so no row is read and then lost. An abort only
    // ends the loop: the rows written so far are still committed and the result is still true.
    while (!busy.Aborted && file.Fetch()) {
        for (size_t p = 0; p < flagged.size(); ++p)
            command->SetValue(static_cast<int>(p), file.GetValue(flagged[p]), true);
        command->Execute();
        if (++RowsImported % 1000 == 0)
            busy.Chat("Imported " + std::to_string(RowsImported) + " rows.", mtTransient);
    }
    // The statement is released before the transaction it ran in ends.
    command.reset();
    connection.Commit();
    // Dismissed only after Commit has returned, so a commit that throws still leads to the
    // rollback.
    rollback.Dismiss();
    return true;
}

// ---- CSV dialog ----

TCSVImportLogic::TCSVImportLogic() = default;
TCSVImportLogic::~TCSVImportLogic() = default;

void TCSVImportLogic::Load() {
    const TTableImportSettings& s = CSVTableImportSettings();
    FileName = s.CSV;
    FieldDelimiter = CSVSeparatorName(s.FieldDelim);
    TextDelimiter = CSVQuoteName(s.TextDelim);
    DecimalCharacter = CSVDecimalName(s.DecimalChar);
    EncodingName = CSVEncodingName(s.Encoding);
    if (SQLTable) {
        const std::string name = SQLTable->Creating ? SQLTable->NewTableName : SQLTable->TableName;
        AddRowsEnabled = true;
        EmptyCaption = "Empty table " + name;
        AddCaption = "Add rows && columns to table " + name;
        CreateNew = false;
    } else {
        AddRowsEnabled = false;
        CreateNew = true;
    }
    // Emptied before OpenFile, which takes an empty field list as the sign to restore the
    // remembered selection instead of the current ticks.
    Fields.clear();
    Checked.clear();
    OpenFile();
}

void TCSVImportLogic::OpenFile() {
    // Ticks are carried over by name, because a new file or delimiter may change the number and
    // order of the columns. With A and C ticked, reopening as C, D leaves C ticked and D not.
    std::vector<std::string> keep;
    for (size_t i = 0; i < Fields.size(); ++i)
        if (Checked[i]) keep.push_back(Fields[i]);
    if (Fields.empty()) {
        const TStringList& remembered = CSVTableImportSettings().SelectedFields;
        for (int i = 0; i < remembered.Count(); ++i) keep.push_back(remembered[i]);
    }
    Fields.clear();
    Checked.clear();
    FCSV.reset();
    // With no such file the field lists stay empty and FCSV stays null, which Import tests.
    if (!FileImportFileExists(FileName)) return;
    FCSV = std::make_unique<TCSVCursor>(FileName, fmOpenRead, CSVEncodingFromName(EncodingName),
                                        CSVSeparatorFromName(FieldDelimiter), CSVQuoteFromName(TextDelimiter),
                                        CSVDecimalFromName(DecimalCharacter));
    // A byte order mark found in the file overrides the encoding chosen in the dialog, and the
    // dialog's name follows it.
    if (FCSV->HasBOM) EncodingName = CSVEncodingName(FCSV->Encoding);
    for (int i = 0; i < FCSV->ColumnCount(); ++i) {
        const std::string& name = FCSV->Columns().GetItem(i)->Name;
        Fields.push_back(name);
        Checked.push_back(std::find(keep.begin(), keep.end(), name) != keep.end());
    }
}

void TCSVImportLogic::FileChosen(const std::string& fileName) {
    FileName = fileName;
    OpenFile();
    const bool adding = !CreateNew;
    NewTableName = FileImportBaseName(fileName);
    CreateNew = !adding;
}

void TCSVImportLogic::SetAll(bool checked) { std::fill(Checked.begin(), Checked.end(), checked); }

bool TCSVImportLogic::Import() {
    Message.clear();
    TSQLTable* target = SQLTable;
    if (CreateNew) {
        if (Trim(NewTableName).empty()) return false;
        // A new table was asked for, so a stored one is not passed on and Run creates its own. A
        // table still being designed is kept and receives the columns.
        if (target && !target->Creating) target = nullptr;
    }
    TTableImportSettings& s = CSVTableImportSettings();
    // Worked out before s.CSV is assigned below; afterwards that comparison could no longer show a
    // difference.
    const bool reopen = !FCSV || s.CSV != FileName || FCSV->FileName != FileName;
    s.CSV = FileName;
    s.FieldDelim = CSVSeparatorFromName(FieldDelimiter);
    s.TextDelim = CSVQuoteFromName(TextDelimiter);
    s.DecimalChar = CSVDecimalFromName(DecimalCharacter);
    s.Encoding = CSVEncodingFromName(EncodingName);
    s.SelectedFields.Clear();
    for (size_t i = 0; i < Fields.size(); ++i)
        if (Checked[i]) s.SelectedFields.Add(Fields[i]);
    s.DoEmpty = EmptyTable;
    if (reopen) OpenFile();
    if (!FCSV) throw Exception("File " + FileName + " not found");
    FCSV->ScanFile(1000);

    TTableFileImport import;
    import.Connection = SQLConnection;
    import.SQLTable = target;
    import.NewTableName = NewTableName;
    import.DoEmpty = !CreateNew && EmptyTable;
    import.SelectedFields.Assign(s.SelectedFields);
    import.FileName = FileName;
    // Run returns false only for an empty selection, so this one message is enough.
    if (!import.Run(*FCSV)) {
        Message = "No fields selected";
        return false;
    }
    SQLTable = import.SQLTable;
    return true;
}

// ---- dBase dialog ----

TDbfImportLogic::TDbfImportLogic() = default;
TDbfImportLogic::~TDbfImportLogic() = default;

void TDbfImportLogic::Load() {
    const TTableImportSettings& s = DbfTableImportSettings();
    FileName = s.CSV;
    if (SQLTable) {
        const std::string name = SQLTable->Creating ? SQLTable->NewTableName : SQLTable->TableName;
        AddRowsEnabled = true;
        EmptyCaption = "Empty table " + name;
        AddCaption = "Add rows && columns to table " + name;
        CreateNew = false;
        EmptyTable = s.DoEmpty;
        AddRows = !s.DoEmpty;
    } else {
        AddRowsEnabled = false;
        CreateNew = true;
        EmptyTable = AddRows = false;
    }
    // OpenFile reads the remembered selection itself, so the field lists need no preparation here.
    OpenFile();
    NewTableName = FileImportBaseName(FileName);
}

void TDbfImportLogic::OpenFile() {
    Fields.clear();
    Checked.clear();
    FDBF.reset();
    if (!FileImportFileExists(FileName)) return;
    FDBF = std::make_unique<TDbfCursor>(FileName, fmOpenRead);
    const TStringList& remembered = DbfTableImportSettings().SelectedFields;
    bool any = false;
    for (int i = 0; i < FDBF->ColumnCount(); ++i) {
        const std::string& name = FDBF->Columns().GetItem(i)->Name;
        Fields.push_back(name);
        Checked.push_back(remembered.IndexOf(name) >= 0);
        any = any || Checked.back();
    }
    // When none of the remembered names occurs in this file, all columns are ticked: NAME
    // remembered and a file with ID and QTY gives both ticked. One match is enough to leave the
    // others unticked.
    if (!any) SetAll(true);
}

void TDbfImportLogic::FileChosen(const std::string& fileName) {
    FileName = fileName;
    // Remembered as soon as it is chosen, so the next Load offers this file even if no import
    // follows.
    DbfTableImportSettings().CSV = fileName;
    OpenFile();
    // The suggested name follows the file only while a new table is wanted.
    if (CreateNew) NewTableName = FileImportBaseName(fileName);
}

void TDbfImportLogic::SetAll(bool checked) { std::fill(Checked.begin(), Checked.end(), checked); }

bool TDbfImportLogic::Import() {
    Message.clear();
    TSQLTable* target = SQLTable;
    if (CreateNew) {
        if (Trim(NewTableName).empty()) {
            Message = "Please enter a name for the imported table";
            return false;
        }
        // As in the CSV dialog, a stored table is not the target when a new one is wanted.
        if (target && !target->Creating) target = nullptr;
    } else if (target && target->Creating) {
        target = nullptr;
    }
    TTableImportSettings& s = DbfTableImportSettings();
    s.CSV = FileName;
    s.SelectedFields.Clear();
    for (size_t i = 0; i < Fields.size(); ++i)
        if (Checked[i]) s.SelectedFields.Add(Fields[i]);
    s.DoEmpty = EmptyTable;
    // The selection was stored just above, so reopening ticks the same names again.
    if (!FDBF || FDBF->FileName != FileName) OpenFile();
    if (!FDBF) throw Exception("File " + FileName + " not found");
    FDBF->Reset();

    TTableFileImport import;
    import.Connection = SQLConnection;
    import.SQLTable = target;
    import.NewTableName = NewTableName;
    import.DoEmpty = !CreateNew && EmptyTable;
    import.SelectedFields.Assign(s.SelectedFields);
    import.FileName = FileName;
    if (!import.Run(*FDBF)) {
        Message = "No columns selected";
        return false;
    }
    SQLTable = import.SQLTable;
    return true;
}

// ---- batch ----

std::string TBatchCSVImport::TableNameOf(const std::string& fileName) const {
    std::string name = FileImportBaseName(fileName);
    // Qualified because the member LowerCase hides the function of that name.
    if (LowerCase) name = tarvik::LowerCase(name);
    if (Underscores)
        for (char& c : name) {
            // Unsigned, so that bytes above 127 compare as large values and stay as they are.
            // Digits, A to Z and everything from a upwards are kept; the rest becomes an
            // underscore. With both options on, Sales-Q1.csv gives sales_q1. The prefix is added
            // afterwards and is not converted.
            const unsigned char u = static_cast<unsigned char>(c);
            if (u < '0' || (u > '9' && u < 'A') || (u > 'Z' && u < 'a')) c = '_';
        }
    return Trim(TablePrefix) + name;
}

std::vector<std::string> TBatchCSVImport::FindFiles() const {
    std::set<std::string> found;
    std::error_code ec;
    // A lambda cannot call itself by name, so it receives itself as the first argument.
    auto scan = [&](auto&& self, const std::filesystem::path& folder) -> void {
        std::vector<std::filesystem::path> subfolders, files;
        // With the error code, a folder that cannot be opened yields no entries instead of an
        // exception.
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
            if (entry.is_directory(ec)) subfolders.push_back(entry.path());
            else if (::fnmatch(SearchPattern.c_str(), entry.path().filename().c_str(), 0) == 0)
                files.push_back(entry.path());
        }
        if (SearchSubdirectories) {
            std::sort(subfolders.begin(), subfolders.end());
            for (const auto& sub : subfolders) self(self, sub);
        }
        // The set orders the result by full path, whatever order the file system lists entries in.
        for (const auto& f : files) found.insert(f.string());
    };
    if (!RootPath.empty()) scan(scan, RootPath);
    return {found.begin(), found.end()};
}

int TBatchCSVImport::Run() {
    // Stored before any work, so the settings are remembered even if a file fails.
    RememberedBatchCSVImport() = *this;
    const std::vector<std::string> files = FindFiles();
    TBusyHandler& busy = BusyHandler();
    busy.Start("Importing CSVs...");
    TScopeGuard done([&busy] { busy.Done(""); });
    int imported = 0;
    // ImportFile commits for itself, so an exception at the third file leaves the first two
    // imported.
    for (const std::string& f : files) {
        ImportFile(f);
        ++imported;
        // Tested after the count, so a file that was cut short by the abort is included in the
        // result.
        if (busy.Aborted) break;
    }
    return imported;
}

void TBatchCSVImport::ImportFile(const std::string& fileName) {
    TSQLConnection& connection = *Connection;
    TCSVCursor csv(fileName, fmOpenRead, Encoding, FieldDelim, TextDelim, DecimalChar);
    csv.ScanFile(1000);
    // Files with the same base name in different folders map to the same table.
    const std::string tableName = TableNameOf(fileName);
    TSQLTable* table = connection.Tables().Find(tableName);
    if (table && DropExisting) {
        connection.DropTable(tableName);
        // The description goes along with the table; CreateNew below then starts from an empty
        // column list.
        connection.Tables().Remove(table);
        table = nullptr;
    }
    if (!table) table = connection.Tables().CreateNew(tableName);
    std::string names, marks;
    for (int i = 0; i < csv.ColumnCount(); ++i) {
        const TDataColumn& c = *csv.Columns().GetItem(i);
        // A table that was kept gains the columns it lacks, and the file's rows are added to those
        // it has.
        if (!table->HasColumn(c.Name)) table->AddColumn(c.Name, FileImportDeclaredType(connection, c));
        names += (i ? ", " : "") + connection.QuoteIdent(c.Name, true);
        marks += i ? ", ?" : "?";
    }
    if (table->Creating) table->DoCreate();
    std::unique_ptr<TSQLCursor> command = connection.GetCommand(
        "INSERT INTO " + connection.QuoteIdent(tableName, true) + " (" + names + ") VALUES (" + marks + ")");
    TBusyHandler& busy = BusyHandler();
    // The transaction covers the rows only. Dropping, creating and adding columns came before it,
    // so the rollback does not undo them.
    connection.Start();
    TScopeGuard rollback([&connection] { connection.Rollback(); });
    int64_t rows = 0;
    while (!busy.Aborted && csv.Fetch()) {
        // The INSERT names all columns in file order, so the whole row can be handed over without
        // a list of positions.
        command->SetRow(csv, true);
        command->Execute();
        if (++rows % 1000 == 0) busy.Chat("Importing " + fileName + " " + std::to_string(rows) + "...", mtTransient);
    }
    command.reset();
    connection.Commit();
    rollback.Dismiss();
    busy.Chat("Imported " + fileName + ".");
}

}  // namespace tarvik
