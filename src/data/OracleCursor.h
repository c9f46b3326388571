// The Oracle driver (scheme "oracle") over the Oracle Call Interface of an installed Oracle
// client, loaded at run time (libclntsh.so) with declarations of our own for the calls used.
// Without a client every connection attempt ends in "Oracle client not found".
//
// What must stay true:
// - values are bound by position, never pasted into statement text; catalogue questions bind
//   their names;
// - the password goes to the client's logon only; errors carry the string without it.
#pragma once

#include "data/SQLTables.h"

#include <string>
#include <vector>

namespace tarvik {

// Loads the client once and checks it is 11.2 or later; raises "Oracle client not found" or
// "Oracle client is too old".
void LoadOracleClient();

class TOracleColumn : public TSQLColumn {
public:
    explicit TOracleColumn(TDataColumns* collection) : TSQLColumn(collection) {}
    ~TOracleColumn() override;
    std::string ClassName() const override { return "TOracleColumn"; }

    void* BindH = nullptr;
    void* ParamH = nullptr;
    void* DefineH = nullptr;
    void* LobH = nullptr;
    void* TimeH = nullptr;
    int16_t Indicator = 0;
    std::string BindData;

    // A column copied from another driver takes the Oracle type of its column type.
    void Assign(const TDataColumn& source) override;
    void SetDeclaredType(const std::string& typeName) override;
};

class TOracleConnection;

class TOracleCursor : public TSQLCursor {
public:
    explicit TOracleCursor(TOracleConnection* connection);
    ~TOracleCursor() override;
    std::string ClassName() const override { return "TOracleCursor"; }

    void* StatementH = nullptr;
    void* ContextH = nullptr;
    void* ErrorH = nullptr;

    bool Fetch() override;
    void Reset() override { RowCount = 0; }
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
    TOracleConnection* Oracle() const;
    TOracleColumn* Col(int i) const { return static_cast<TOracleColumn*>(Columns()[i]); }
    TOracleColumn* Par(int i) const { return static_cast<TOracleColumn*>(Params()[i]); }
    void PrepareOne(const std::string& sql);
};

class TOracleTable : public TSQLTable {
public:
    TOracleTable(TSQLTables* collection, TSQLConnection* connection);
    std::string ClassName() const override { return "TOracleTable"; }
    void AnalyzeTable() override;
};

class TOracleConnection : public TSQLConnection {
public:
    explicit TOracleConnection(TSQLConnections* pool);
    ~TOracleConnection() override;
    std::string ClassName() const override { return "TOracleConnection"; }

    void* EnvH = nullptr;
    void* ContextH = nullptr;
    void* ErrorH = nullptr;
    void* ServerH = nullptr;
    void* SessionH = nullptr;
    void* TransH = nullptr;
    int32_t Error = 0;
    std::string Info;
    std::string Schema;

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
    void GetDatabaseNames(TStrings& list) override;
    void GetTableNames(TStrings& list) override;
    void GetColumnNames(const std::string& tableName, TStrings& list, int indexOptions,
                        bool fullyQualified, bool binary) override;
    void DropTable(const std::string& tableName, bool ifExists = false) override;
    bool TableExists(const std::string& tableName) override;
    using TSQLConnection::ColumnExists;
    bool ColumnExists(const std::string& tableName, const std::string& columnName) override;
    bool IndexExists(const std::string& indexName) override;
    void InitMetadata() override {}
    std::string GetDataTypeString(TColumnType columnType, int length = 0) const override;
    void GetDataTypeStrings(TColumnType columnType, TStrings& list) const override;
    bool IsReservedWord(std::string_view token) const override;
    std::string GeometryToWKB(const std::string& columnName) const override;

    // The first error record of the error handle: number and text.
    int LastError(std::string& text) const;

protected:
    void BeginTransaction(bool immediate) override;
    void CommitTransaction(bool startNew) override;
    void RollbackTransaction(bool startNew) override;
};

// Rewrites a script for the client: "?" to ":1", ":2" ..., names between double quotes
// upper-cased; split at ";" outside strings (a trailing ";" adds nothing).
std::vector<std::string> SplitOracleStatements(std::string_view sql);

extern const TSQLConnectionClassInfo OracleConnectionClass;
void RegisterOracleConnectionClass();

}  // namespace tarvik
