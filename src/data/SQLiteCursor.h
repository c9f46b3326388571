// The SQLite driver: the connection over one database file (with attached databases, busy and
// cancel handling and the SQL functions Pow, Sqrt, Exp, Ln and Pi), its prepared statement
// behind the cursor interface, and the column description that derives SQLite's affinity.
//
// What must stay true:
// - text and BLOB values of a row are handed out as pointers into SQLite's row buffer and are
//   valid only until the cursor moves (Fetch, Reset, Finalize);
// - names and file names that reach catalogue queries and ATTACH are bound or quoted, never
//   pasted into statement text;
// - closing a connection inside a nested transaction is reported, not silently rolled back;
// - extension loading stays off.
#pragma once

#include "data/SQLCursors.h"

#include <functional>

struct sqlite3;
struct sqlite3_stmt;

namespace tarvik {

class TSQLiteConnection;

enum TColumnAffinity : uint8_t { caText, caNumeric, caInteger, caReal, caNone };

class TSQLiteColumn : public TSQLColumn {
public:
    explicit TSQLiteColumn(TDataColumns* collection) : TSQLColumn(collection) {}
    std::string ClassName() const override { return "TSQLiteColumn"; }

    TColumnAffinity ColumnAffinity = caNumeric;

    void Assign(const TDataColumn& source) override;
    // Stores the text, reads length and precision, then derives affinity and column type.
    void SetDeclaredType(const std::string& typeName) override;
};

class TSQLiteCursor : public TSQLCursor {
public:
    explicit TSQLiteCursor(TSQLiteConnection* connection);
    ~TSQLiteCursor() override;
    std::string ClassName() const override { return "TSQLiteCursor"; }

    sqlite3_stmt* StatementH = nullptr;
    sqlite3* ConnectionH = nullptr;
    std::string LastStatement;

    bool Fetch() override;
    void Reset() override;
    PFieldValue GetValue(int fieldIndex) override;
    using TDataCursor::GetValue;
    void SetValue(int fieldIndex, const TFieldValue* value, bool copy) override;
    using TDataCursor::SetValue;
    void Append() override { Execute(); }
    // The typed getters read the row's values straight from SQLite where the value already has
    // the asked-for kind; every conversion is the base cursor's.
    int64_t GetInt64(int fieldIndex) override;
    using TDataCursor::GetInt64;
    double GetFloat(int fieldIndex) override;
    using TDataCursor::GetFloat;
    const void* GetBytes(int fieldIndex, int32_t& size) override;
    using TDataCursor::GetBytes;
    const void* GetPChar(int fieldIndex, int32_t& len) override { return GetBytes(fieldIndex, len); }
    using TDataCursor::GetPChar;
    TStorageType GetStorageType(int fieldIndex) override;
    using TDataCursor::GetStorageType;
    int32_t GetColumnSize(int fieldIndex) override;
    using TDataCursor::GetColumnSize;

    void PrepareCommand(const std::string& sql) override;
    int Execute() override;
    void PrepareSelect(const std::string& sql) override;
    void PrepareInsert(const std::string& tableName) override;
    void New(const std::string& tableName) override;
    using TSQLCursor::New;
    void Finalize() override;

private:
    // The value of a column of the current row, read from SQLite once.
    const TFieldValue* RowValue(int fieldIndex) {
        if (static_cast<size_t>(fieldIndex) < FValues.size()) {
            const TFieldValue* v = FValues[static_cast<size_t>(fieldIndex)];
            if (v->StorageType != stUnknown) return v;
        }
        return GetValue(fieldIndex);
    }
    void ClearRowValues();
    // The value slots of the columns, taken at the first row of a statement.
    std::vector<TFieldValue*> FValues;
    TSQLiteConnection* SQLite() const;
    void Chat(const std::string& text) const;
    void CountChanges(int rows);
};

using TBusyEvent = std::function<int(int callCount)>;
using TCancelEvent = std::function<int()>;

class TSQLiteConnection : public TSQLConnection {
public:
    explicit TSQLiteConnection(TSQLConnections* pool);
    ~TSQLiteConnection() override;
    std::string ClassName() const override { return "TSQLiteConnection"; }

    sqlite3* ConnectionH = nullptr;
    std::string FileName;
    bool ReadOnly = false;
    TBusyEvent BusyEvent;
    TCancelEvent CancelEvent;
    TStringList Attachments;  // alias=file, sorted

    // Raises "libsqlite3 is too old" / the column-metadata message; then opens the file.
    void Connect() override;
    // Releases a handle that became unusable and opens the file again, re-attaching.
    void Reconnect() override;
    void AfterConnect() override;
    // Commits a transaction of depth 1; inside a nested transaction it rolls everything back,
    // closes, and raises so that callers do not believe their work pending.
    void Disconnect() override;
    void Vacuum() override;
    int64_t GetCurrVal(const std::string& sequenceName) override;
    using TSQLConnection::Execute;
    int Execute(const std::string& sql) override;
    std::unique_ptr<TSQLCursor> CreateCursor() override;
    void CheckError(int errorCode, const std::string& sql) override;
    void CheckError2(int errorCode, const std::string& errorMessage, const std::string& sql) override;
    std::string QuoteIdent(std::string_view ident, bool forceQuotes = false,
                           bool checkPrefix = false, bool dropPrefix = false) const override;
    std::string ToDateSQL(std::string_view date) const override;
    bool HasIfNotExists() const override { return true; }
    void GetTableNames(TStrings& list) override;
    void GetColumnNames(const std::string& tableName, TStrings& list, int indexOptions,
                        bool fullyQualified, bool binary) override;
    int64_t GetLastInsertId() override;
    int64_t GetAffectedRows() override;
    void EmptyTable(const std::string& tableName) override;
    void DropTable(const std::string& tableName, bool ifExists = false) override;
    bool TableExists(const std::string& tableName) override;
    using TSQLConnection::ColumnExists;
    bool ColumnExists(const std::string& tableName, const std::string& columnName) override;
    bool IndexExists(const std::string& indexName) override;
    TSQLColumn* AddColumn(const std::string& tableName, const std::string& columnName,
                          const std::string& declaredType) override;
    std::string GetDataTypeString(TColumnType columnType, int length = 0) const override;
    void GetDataTypeStrings(TColumnType columnType, TStrings& list) const override;
    bool IsReservedWord(std::string_view token) const override;

    virtual int HandleBusy(int callCount);
    virtual int HandleProgress();

    void Attach(const std::string& databaseName, const std::string& aliasName);
    void Detach(const std::string& aliasName);
    bool Attached(const std::string& aliasName) const;
    bool TriggerExists(const std::string& triggerName);
    // Raises the locking error when another connection holds a write lock.
    void TestLocked();
    std::string LibVersion() const;

protected:
    void BeginTransaction(bool immediate) override;
    void CommitTransaction(bool startNew) override;
    void RollbackTransaction(bool startNew) override;

private:
    void CloseHandle();
    void AttachStatement(const std::string& fileName, const std::string& aliasName);
    // The schema a name's database part selects ("main" when it has none), and its table part.
    void SplitDatabase(const std::string& name, std::string& database, std::string& rest) const;
    bool CatalogueHas(const std::string& database, const std::string& name, const char* type);
};

// The connection classes "sqlite" (also the fallback for unknown schemes and plain paths).
extern const TSQLConnectionClassInfo SQLiteConnectionClass;
void RegisterSQLiteConnectionClass();

}  // namespace tarvik
