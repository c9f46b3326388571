// Writing tables of any SQL connection as a text file of SQL statements that another database
// system runs as it stands: the settings of the "Export tables as SQL" dialog, the seven
// dialect presets, and the writer that streams rows from a forward cursor into the file.
//
// What must stay true:
// - the file reads back into the same values on the target whatever the locale here: numbers
//   are written with "." in the shortest form that reads back equal, identifiers escape their
//   own quote character, BLOB bytes go out in the chosen binary encoding;
// - no table is held in memory: one row's value list, plus at most one multi-row statement.
#pragma once

#include "platform/rtl/Classes.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

class TDataCursor;
class TSQLConnection;
class TTextWriteStream;

enum TDumpIdentQuoting { iqNone, iqDoubleQuotes, iqBrackets, iqBackTicks };
enum TDumpIdentCase { icAsIs, icUpperCase, icLowerCase };
enum TDumpTextQuoting { tqSingleQuotes, tqDoubleQuotes, tqDollar };
enum TDumpTextEscaping { teRepeatQuote, teBackslash, teEStringBackslash, teNone };
enum TDumpBinaryEncoding { beXHex, beEStringHex, beEStringOctal, be0xHex, beEscapedString };
enum TDumpTableCreation { tcIfNotExists, tcRecreate, tcBlindly };
enum TDumpRowStatement { rsInsert, rsReplace, rsInsertNew };

// The dialect names in the order the dialog offers them.
const std::vector<std::string>& SQLDumpDialects();

struct TSQLDumpSettings {
    std::string Dialect = "ANSI";
    TDumpIdentQuoting IdentQuoting = iqDoubleQuotes;
    TDumpIdentCase IdentCase = icAsIs;
    TDumpTextQuoting TextQuoting = tqSingleQuotes;
    TDumpTextEscaping TextEscaping = teRepeatQuote;
    TDumpBinaryEncoding BinaryEncoding = beXHex;
    std::string IntegerType = "INTEGER";
    std::string NumericType = "DOUBLE PRECISION";
    std::string TextType = "TEXT";
    std::string DateType = "DATE";
    std::string DateTimeType = "TIMESTAMP";
    std::string BooleanType = "BOOLEAN";
    std::string TrueValue = "TRUE";
    std::string FalseValue = "FALSE";
    std::string BlobType = "BLOB";
    bool CreateTables = true;
    TDumpTableCreation TableCreation = tcRecreate;
    bool EmptyTables = false;
    bool ExportRows = true;
    TDumpRowStatement RowStatement = rsInsert;
    bool MultiRow = false;
    std::string MaxLength = "10000";

    // Sets what the dialect's preset names and leaves the rest; unknown names change nothing
    // but the dialect.
    void ApplyDialect(const std::string& dialect);
    // The number box read as an integer, 10000 when it is not one.
    int MaxStatementLength() const;
};

// The SQL texts of one dump, kept apart from the file so that each rule is one routine.
class TSQLDumpWriter {
public:
    explicit TSQLDumpWriter(const TSQLDumpSettings& settings) : Settings(settings) {}
    TSQLDumpSettings Settings;

    std::string Ident(std::string_view name) const;
    std::string TextLiteral(std::string_view text) const;
    std::string BinaryLiteral(const void* bytes, int32_t size) const;
    // The type a column of the source takes in the CREATE TABLE statement.
    std::string ColumnType(TDataCursor& cursor, int column) const;
    // One value of the cursor's current row as an SQL literal.
    std::string Value(TDataCursor& cursor, int column) const;
    // "(" + the current row's values + ")".
    std::string ValueList(TDataCursor& cursor) const;
    std::string InsertHead(const std::string& tableName) const;
    std::string CreateTableSQL(const std::string& tableName, TDataCursor& cursor) const;
};

// The numbers of a dump: "." and the shortest digits that read back to the same double.
std::string DumpFloatText(double value);

// The logic of the "Export tables as SQL" dialog: the tables to dump and the export itself.
class TSQLExporter {
public:
    TSQLConnection* Connection = nullptr;  // the source; not owned
    TSQLDumpSettings Settings;
    // The ticked tables, in list order.
    TStringList TableNames;

    // Whether a destination can be written: not empty and its folder exists.
    static bool DestinationUsable(const std::string& fileName);
    // Writes every table of TableNames into the file (replaced); raises on the first failure
    // with the file closed holding what was written. Returns the number of tables dumped.
    int Export(const std::string& fileName);
    // One table's statements into file.
    void ExportTable(const std::string& tableName, TTextWriteStream& file);
};

}  // namespace tarvik
