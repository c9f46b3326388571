// The driver for databases reached through an ODBC driver manager (unixODBC): Access and SQL
// Server data sources and every other ODBC source, told apart by what the driver reports.
// Schemes "ADO" and "access"; the options part of the connection string (after "?") is the
// ODBC connection string itself ("Driver=...;Database=..."). Schema questions go to the ODBC
// catalogue functions, whose result sets a cursor reads like any select.
//
// What must stay true:
// - the password (of the user part or a PWD=/Password= option) reaches the driver manager
//   and nothing else: errors and logs carry the connection string with it masked;
// - only the outermost transaction level reaches the database.
#pragma once

#include "data/SQLTables.h"

#include <sql.h>
#include <sqlext.h>

#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

enum TADOProvider : uint8_t { apANSISQL, apMSSQL, apMSAccess };

class TADOConnection;

class TADOColumn : public TSQLColumn {
public:
    explicit TADOColumn(TDataColumns* collection) : TSQLColumn(collection) {}
    std::string ClassName() const override { return "TADOColumn"; }

    int32_t Ordinal = 0;
    uint32_t Flags = 0;
    TStringList Properties;  // name=value of the driver's column attributes

    // On SQL Server the column type also follows the base type name.
    void SetDeclaredType(const std::string& typeName) override;
};

class TADOCursor : public TSQLCursor {
public:
    explicit TADOCursor(TADOConnection* connection);
    ~TADOCursor() override;
    std::string ClassName() const override { return "TADOCursor"; }

    SQLHSTMT Command = SQL_NULL_HSTMT;
    bool Recordset = false;  // a result set is open on Command

    bool Fetch() override;
    void Reset() override;
    PFieldValue GetValue(int fieldIndex) override;
    using TDataCursor::GetValue;
    void SetValue(int fieldIndex, const TFieldValue* value, bool copy) override;
    using TDataCursor::SetValue;
    void Append() override { Execute(); }
    void PrepareCommand(const std::string& sql) override;
    int Execute() override;
    void PrepareSelect(const std::string& sql) override;
    void Finalize() override;
    // Wraps a statement whose result set is open (a catalogue query); the cursor owns it.
    void SetRecordset(SQLHSTMT statement);
    [[noreturn]] void RaiseError(const std::string& message);

private:
    TADOConnection* ADO() const;
    void DescribeColumns();
    void BindParams();
    void Check(SQLRETURN rc, bool wrap);
    std::vector<SQLLEN> FIndicators;
    std::vector<SQL_TIMESTAMP_STRUCT> FDates;
    bool FFromRecordset = false;
};

class TADOTable : public TSQLTable {
public:
    TADOTable(TSQLTables* collection, TSQLConnection* connection);
    std::string ClassName() const override { return "TADOTable"; }

    bool CanRenameCol() const override { return false; }
    std::string GetRenameSQL(const std::string& oldName, const std::string& newName) override;
    void AnalyzeTable() override;
};

class TADOConnection : public TSQLConnection {
public:
    explicit TADOConnection(TSQLConnections* pool);
    ~TADOConnection() override;
    std::string ClassName() const override { return "TADOConnection"; }

    SQLHENV Environment = SQL_NULL_HENV;
    SQLHDBC Connection = SQL_NULL_HDBC;
    int32_t Error = 0;
    std::string ErrorMessage;
    std::string Info;
    TADOProvider Provider = apANSISQL;
    std::string Schema;
    std::string UserName;
    // How the driver quotes names; double-quoted names in statements are rewritten to it.
    std::string QuoteOpen = "\"", QuoteClose = "\"";

    void Connect() override;
    void Disconnect() override;
    void Commit(bool startNew = false) override;
    void Rollback(bool startNew = false) override;
    int64_t GetCurrVal(const std::string& sequenceName) override;
    int64_t GetNextVal(const std::string& sequenceName) override;
    using TSQLConnection::Execute;
    int Execute(const std::string& sql) override;
    std::unique_ptr<TSQLCursor> CreateCursor() override;
    void CheckError(int errorCode, const std::string& sql) override;
    void CheckError2(int errorCode, const std::string& errorMessage, const std::string& sql) override;
    std::string GetLimitClause(int64_t limit, int64_t offset) const override { return {}; }
    void GetTableNames(TStrings& list) override;
    void GetColumnNames(const std::string& tableName, TStrings& list, int indexOptions,
                        bool fullyQualified, bool binary) override;
    void DropTable(const std::string& tableName, bool ifExists = false) override;
    bool TableExists(const std::string& tableName) override;
    using TSQLConnection::ColumnExists;
    bool ColumnExists(const std::string& tableName, const std::string& columnName) override;
    bool IndexExists(const std::string& indexName) override;
    std::string GetDataTypeString(TColumnType columnType, int length = 0) const override;
    void GetDataTypeStrings(TColumnType columnType, TStrings& list) const override;
    bool IsReservedWord(std::string_view token) const override;
    std::string GeometryToWKB(const std::string& columnName) const override;

    // A cursor over an open result set.
    std::unique_ptr<TSQLCursor> GetCursor(SQLHSTMT statement);
    using TSQLConnection::GetCursor;
    // A catalogue result set: "TABLES", "COLUMNS", "STATISTICS" or "PRIMARYKEYS" with the
    // restrictions catalogue, schema, table (and column or table type); empty ones are left
    // out. The caller owns the cursor.
    std::unique_ptr<TADOCursor> AdoOpenSchema(const std::string& queryType, const std::vector<std::string>& args);
    std::string GetDeclaredType(int dataType, int precision, int scale) const;
    // The diagnostic records of a handle joined by two blanks; the password masked.
    std::string Diagnostics(SQLSMALLINT handleType, SQLHANDLE handle) const;
    [[noreturn]] void RaiseError(const std::string& errorMessage, const std::string& sql);
    // Raises the diagnostics of the handle when rc is a failure.
    void OleDBCheck(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle);

protected:
    void BeginTransaction(bool immediate) override;
    void CommitTransaction(bool startNew) override;
    void RollbackTransaction(bool startNew) override;

private:
    void ExecuteOne(const std::string& sql);
    std::string FSecret;  // the password, to mask it in driver messages
};

// ADO/OLE DB type numbers of the column types and type texts.
int AdoTypeFromSQLType(int sqlType);
TColumnType ColumnTypeFromAdoType(int adoType);

// Splits a script into statements: single-quoted strings are kept as they are, double-quoted
// names are rewritten between quoteOpen and quoteClose, and a ";" outside a string ends a
// statement (blanks after it skipped; a trailing ";" adds no empty statement).
std::vector<std::string> SplitADOStatements(std::string_view sql, std::string_view quoteOpen,
                                            std::string_view quoteClose);

extern const TSQLConnectionClassInfo ADOConnectionClass;
void RegisterADOConnectionClass();

}  // namespace tarvik
