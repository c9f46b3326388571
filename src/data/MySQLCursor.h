// The MariaDB/MySQL driver (scheme "mysql") over the MariaDB client library. Every statement
// of a cursor is prepared on the server; numbers and values of up to eight bytes are fetched
// straight into the column's value record, longer text and binary values a second time, whole.
// The session runs in the server's ORACLE SQL mode, so double quotes delimit names.
//
// What must stay true:
// - names reach statements between double quotes with embedded quotes doubled, and values
//   are bound, never pasted into statement text;
// - the password goes to the library only; errors carry the connection string without it;
// - the client does not offer the server its local files (LOAD DATA LOCAL stays off).
#pragma once

#include "data/SQLTables.h"

#include <mysql.h>

#include <string>
#include <vector>

namespace tarvik {

// Makes sure the client library can be used; raises "libmariadb.dll not found" when not.
void LoadMySQLClient();

class TMySQLColumn : public TSQLColumn {
public:
    explicit TMySQLColumn(TDataColumns* collection) : TSQLColumn(collection) {}
    std::string ClassName() const override { return "TMySQLColumn"; }

    MYSQL_TIME TimeVal{};
    my_bool ValIsNull = 0;
    my_bool ValTruncated = 0;
    unsigned long ValLength = 0;

    // The column type follows the base type name ("int(11)", "enum('a')", "point").
    void SetDeclaredType(const std::string& typeName) override;
};

class TMySQLConnection;

class TMySQLCursor : public TSQLCursor {
public:
    explicit TMySQLCursor(TMySQLConnection* connection);
    ~TMySQLCursor() override;
    std::string ClassName() const override { return "TMySQLCursor"; }

    MYSQL_STMT* StatementH = nullptr;
    MYSQL* ConnectionH = nullptr;
    std::vector<MYSQL_BIND> Parameters;
    std::vector<MYSQL_BIND> Bindings;
    bool Executed = false;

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
    [[noreturn]] void RaiseError();

private:
    TMySQLConnection* MySQL() const;
    TMySQLColumn* Col(int i) const { return static_cast<TMySQLColumn*>(Columns()[i]); }
    TMySQLColumn* Par(int i) const { return static_cast<TMySQLColumn*>(Params()[i]); }
    void BindAndExecute();
};

class TMySQLTable : public TSQLTable {
public:
    TMySQLTable(TSQLTables* collection, TSQLConnection* connection);
    std::string ClassName() const override { return "TMySQLTable"; }
    void AnalyzeTable() override;
    using TSQLTable::GetAlterSQL;
    // A kept column changes (and is renamed) through CHANGE COLUMN, the server's own form.
    std::string GetAlterSQL(TSQLColumn& newColumn) override;
};

class TMySQLConnection : public TSQLConnection {
public:
    explicit TMySQLConnection(TSQLConnections* pool);
    // Around an open client handle, outside any pool; the handle stays the caller's.
    explicit TMySQLConnection(MYSQL* connectionH);
    ~TMySQLConnection() override;
    std::string ClassName() const override { return "TMySQLConnection"; }

    MYSQL* ConnectionH = nullptr;
    int32_t Error = 0;

    void Connect() override;
    void Reconnect() override {}
    void Disconnect() override;
    // Outside a transaction they still send COMMIT / ROLLBACK.
    void Commit(bool startNew = false) override;
    void Rollback(bool startNew = false) override;
    int64_t GetCurrVal(const std::string& sequenceName) override;
    using TSQLConnection::Execute;
    int Execute(const std::string& sql) override;
    std::unique_ptr<TSQLCursor> CreateCursor() override;
    void CheckError(int errorCode, const std::string& sql) override;
    void CheckError2(int errorCode, const std::string& errorMessage, const std::string& sql) override;
    bool HasIfNotExists() const override { return true; }
    void GetDatabaseNames(TStrings& list) override;
    void GetTableNames(TStrings& list) override;
    void GetColumnNames(const std::string& tableName, TStrings& list, int indexOptions,
                        bool fullyQualified, bool binary) override;
    int64_t GetLastInsertId() override;
    void DropTable(const std::string& tableName, bool ifExists = false) override;
    bool TableExists(const std::string& tableName) override;
    using TSQLConnection::ColumnExists;
    bool ColumnExists(const std::string& tableName, const std::string& columnName) override;
    bool IndexExists(const std::string& indexName) override;
    std::string GetDataTypeString(TColumnType columnType, int length = 0) const override;
    void GetDataTypeStrings(TColumnType columnType, TStrings& list) const override;
    bool IsReservedWord(std::string_view token) const override;
    std::string GeometryToWKB(const std::string& columnName) const override;

    // The name between double quotes, embedded double quotes doubled.
    static std::string QuotedName(const std::string& name);

protected:
    void BeginTransaction(bool immediate) override;
    void CommitTransaction(bool startNew) override;
    void RollbackTransaction(bool startNew) override;

private:
    bool FOwnsHandle = true;
};

extern const TSQLConnectionClassInfo MySQLConnectionClass;
void RegisterMySQLConnectionClass();

}  // namespace tarvik
