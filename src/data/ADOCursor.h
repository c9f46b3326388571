// The driver for databases reached through an ODBC driver manager (unixODBC): Access and SQL
// Server data sources and every other ODBC source, told apart by what the driver reports.
// Schemes "ADO" and "access"; the options part of the connection string (after "?") is the
// ODBC connection string itself ("Driver=...;Database=..."). Scheme "pgsql" reaches a
// PostgreSQL server through PostgreSQL's ODBC driver, the ODBC connection string built from
// the address (PgSQLConnectString). Schema questions go to the ODBC catalogue functions, whose
// result sets a cursor reads like any select.
//
// What must stay true:
// - the password (of the user part or a PWD=/Password= option) reaches the driver manager
//   and nothing else: errors and logs carry the connection string with it masked;
// - only the outermost transaction level reaches the database;
// - nothing of a "pgsql" address but the names PgSQLConnectString accepts reaches the driver:
//   the driver runs some attributes as SQL when it connects.
#pragma once

#include "data/ConnectionString.h"
#include "data/SQLTables.h"

#include <sql.h>
#include <sqlext.h>

#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

enum TADOProvider : uint8_t { apANSISQL, apMSSQL, apMSAccess, apPostgreSQL };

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

    bool CanRenameCol() const override;
    using TSQLTable::GetAlterSQL;
    // PostgreSQL changes a column's type, NOT NULL and default each with its own clause.
    std::string GetAlterSQL(TSQLColumn& newColumn) override;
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
    // The catalogue of Access and SQL Server sources; on PostgreSQL the schema whose tables
    // go by their bare names (the first of the search path).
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
    std::string GetLimitClause(int64_t limit, int64_t offset) const override;
    bool HasIfNotExists() const override { return Provider == apPostgreSQL; }
    void GetDatabaseNames(TStrings& list) override;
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
    // The schema and bare name of a table name as listed: on PostgreSQL "schema.table" names a
    // table outside Schema; elsewhere the schema is empty.
    void SplitTableName(const std::string& tableName, std::string& schema, std::string& table) const;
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
    // The diagnostics of a failed statement. A lost server connection says so first, and the
    // pool hands the connection out no more (its holders still see the error).
    std::string StatementMessage(SQLHSTMT statement);
    [[noreturn]] void RaiseStatementError(SQLHSTMT statement, const std::string& sql);
    std::string FSecret;  // the password, to mask it in driver messages
    friend class TADOCursor;
};

// The ODBC connection string for PostgreSQL's ODBC driver from a "pgsql" address:
// pgsql://[user@]host[:port]/database[?name=value&...]. Options: "socket" (the folder of the
// server's Unix socket, in place of the host), "schema" (put first on the search path, its
// tables listed by their bare names), "sslmode" and "driver" (another installed driver name).
// Any other option raises EDBException: the driver would take some of them as SQL to run. The
// password is not part of it.
std::string PgSQLConnectString(const TConnectionStringParts& parts);
// The option "schema" of a "pgsql" address, empty when there is none.
std::string PgSQLSchemaOption(const std::string& options);
// What a failed connect means, from the driver's SQLSTATE and words: a refused log-on, a
// database the server does not have, a server that cannot be reached, a missing driver; the
// driver's words follow. Empty when it is none of these.
std::string ConnectFailureText(const std::string& sqlState, const std::string& driverText,
                               const std::string& userName, const std::string& database,
                               const std::string& driverName);

// ADO/OLE DB type numbers of the column types and type texts.
int AdoTypeFromSQLType(int sqlType);
TColumnType ColumnTypeFromAdoType(int adoType);

// Splits a script into statements: single-quoted strings (backslash escapes inside E'...')
// and dollar-quoted strings are kept as they are, double-quoted names are rewritten between
// quoteOpen and quoteClose, and a ";" outside a string ends a statement (blanks after it
// skipped; a trailing ";" adds no empty statement).
std::vector<std::string> SplitADOStatements(std::string_view sql, std::string_view quoteOpen,
                                            std::string_view quoteClose);

extern const TSQLConnectionClassInfo ADOConnectionClass;
void RegisterADOConnectionClass();

}  // namespace tarvik
