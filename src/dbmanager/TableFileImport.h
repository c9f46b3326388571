// Loading flat files into tables of an SQL connection: the logic of the "CSV import options",
// "DBF import options" and "Batch CSV import" dialogs and the import they share.
//
// What must stay true:
// - one transaction per file, begun before the target is emptied, so a failing row leaves the
//   table as it was (apart from DDL that the engine commits on its own);
// - table and column names from file names and headers reach SQL only through the
//   connection's identifier quoting;
// - rows stream from the file cursor into one prepared statement.
#pragma once

#include "data/DataCursor.h"
#include "platform/rtl/Classes.h"

#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TCSVCursor;
class TDbfCursor;
class TSQLConnection;
class TSQLTable;

// What the two single-file dialogs remember until the program ends.
struct TTableImportSettings {
    std::string CSV;  // the file name (also the dBase file's)
    char FieldDelim = ',';
    char TextDelim = '"';
    char DecimalChar = '.';
    TCSVEncoding Encoding = TCSVEncoding::enUTF8;
    TStringList SelectedFields;
    bool DoEmpty = false;
};
TTableImportSettings& CSVTableImportSettings();
TTableImportSettings& DbfTableImportSettings();

// The import both dialogs run once their choices are made.
class TTableFileImport {
public:
    TSQLConnection* Connection = nullptr;
    // The target description: an existing table, one being created, or nil for a new one.
    TSQLTable* SQLTable = nullptr;
    std::string NewTableName;  // used when SQLTable is nil or being created
    bool DoEmpty = false;
    // The file columns to import; empty means none.
    TStringList SelectedFields;
    // The statement's status text names this file.
    std::string FileName;

    // Imports every row of file; false (nothing written) when no selected column is among the
    // file's columns. Raises on failures with the transaction rolled back.
    bool Run(TDataCursor& file);
    int64_t RowsImported = 0;
};

// The "CSV import options" dialog without its window.
class TCSVImportLogic {
public:
    TCSVImportLogic();
    ~TCSVImportLogic();
    TSQLTable* SQLTable = nullptr;
    TSQLConnection* SQLConnection = nullptr;

    // The controls, as texts the way the dialog shows them.
    std::string FileName;
    std::string FieldDelimiter = ",";
    std::string TextDelimiter = "\"";
    std::string DecimalCharacter = ".";
    std::string EncodingName = "UTF-8";
    bool CreateNew = false;
    std::string NewTableName;
    bool EmptyTable = false;
    bool AddRowsEnabled = false;
    std::string EmptyCaption = "Empty table";
    std::string AddCaption = "Add rows && columns to";
    // The field list: names in file order and whether each is checked.
    std::vector<std::string> Fields;
    std::vector<bool> Checked;

    // Fills the controls from the remembered settings and the table, then opens the file.
    void Load();
    // Reopens the file with the current controls, keeping the checked fields.
    void OpenFile();
    // The browse result: sets the file, opens it and names the table after it.
    void FileChosen(const std::string& fileName);
    void SetAll(bool checked);
    // "Import": true when rows were imported; Message holds why not otherwise.
    bool Import();
    std::string Message;
    TCSVCursor* CSV() const { return FCSV.get(); }

private:
    std::unique_ptr<TCSVCursor> FCSV;
};

// The "DBF import options" dialog without its window.
class TDbfImportLogic {
public:
    TDbfImportLogic();
    ~TDbfImportLogic();
    TSQLTable* SQLTable = nullptr;
    TSQLConnection* SQLConnection = nullptr;
    std::string FileName;
    bool CreateNew = false;
    bool EmptyTable = false;
    bool AddRows = false;
    bool AddRowsEnabled = false;
    std::string NewTableName;
    std::string EmptyCaption = "Empty table";
    std::string AddCaption = "Add rows && columns";
    std::vector<std::string> Fields;
    std::vector<bool> Checked;

    void Load();
    void OpenFile();
    void FileChosen(const std::string& fileName);
    void SetAll(bool checked);
    bool Import();
    std::string Message;
    TDbfCursor* DBF() const { return FDBF.get(); }

private:
    std::unique_ptr<TDbfCursor> FDBF;
};

// The "Batch CSV import" dialog without its window; its settings are remembered by the caller
// copying the object.
struct TBatchCSVImport {
    TSQLConnection* Connection = nullptr;
    char FieldDelim = ',';
    char TextDelim = '"';
    char DecimalChar = '.';
    TCSVEncoding Encoding = TCSVEncoding::enUTF8;
    std::string RootPath;
    std::string SearchPattern = "*.csv";
    bool SearchSubdirectories = false;
    std::string TablePrefix = "csv_";
    bool Underscores = false;
    bool LowerCase = false;
    bool DropExisting = false;

    // The table a file goes into.
    std::string TableNameOf(const std::string& fileName) const;
    // The files found, sorted and without duplicates.
    std::vector<std::string> FindFiles() const;
    // Imports every file found; stops after a file when the busy handler's aborted flag is set;
    // raises on the first failing file. Returns the number of files imported.
    int Run();
    void ImportFile(const std::string& fileName);
};
TBatchCSVImport& RememberedBatchCSVImport();

}  // namespace tarvik
