// The abstract SQL connection every driver derives from, and the program-wide pool that hands
// out shared, reference-counted, open connections by connection string.
//
// What must stay true:
// - a pooled connection is shared only with callers that gave the same connection string and
//   the same credentials (the user part's password and any password option);
// - ConnectionString never holds a password, so it can be shown, logged and put in errors;
// - only the outermost Start/Commit/Rollback reaches the database, and once an inner level has
//   rolled back, the outermost Commit rolls back and raises instead of committing.
#pragma once

#include "data/DBException.h"
#include "data/DataCursor.h"
#include "data/LookupLists.h"
#include "data/SQLDialect.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TSQLConnection;
class TSQLConnections;
class TSQLCursor;
class TSQLColumn;
class TSQLResult;
class TSQLTable;
class TSQLTables;
class TSQLSequence;
class TSQLSequences;
using TSQLSequenceFactory = std::function<std::unique_ptr<TSQLSequence>(TSQLSequences*)>;
using TSQLTableFactory = std::function<std::unique_ptr<TSQLTable>(TSQLTables*)>;
using TSQLResultFactory = std::function<std::unique_ptr<TSQLResult>(TSQLConnection*)>;

// A class reference of connections: how to create one in a pool. FileBased classes take
// everything after "://" as a file name, so nothing is read as user or password there.
struct TSQLConnectionClassInfo {
    std::string ClassName;
    std::function<TSQLConnection*(TSQLConnections* pool)> Create;
    bool FileBased = false;
};
using TSQLConnectionClass = const TSQLConnectionClassInfo*;

// The registry of connection classes by scheme, in registration order; schemes are matched
// ignoring letter case. Registering a scheme again replaces its class.
void RegisterConnectionClass(const std::string& scheme, TSQLConnectionClass cls);
void UnregisterConnectionClass(const std::string& scheme);
TSQLConnectionClass FindConnectionClass(const std::string& scheme);

using TLookupListsFactory = std::function<std::unique_ptr<TLookupLists>(TSQLConnection*)>;

class TSQLConnection : public TObject {
public:
    // Joins the pool (which then owns the connection); nil gives a free-standing connection
    // that the caller deletes.
    explicit TSQLConnection(TSQLConnections* pool);
    ~TSQLConnection() override;
    std::string ClassName() const override { return "TSQLConnection"; }

    // ---- state ----
    int RefCount = 1;
    std::string ConnectionString;  // without password
    std::string Password;          // the user part's password
    bool Connected = false;
    bool Disconnected = false;
    bool Invalid = false;  // the pool never hands it out again
    int TransactionDepth = 0;
    TSQLDialect* Dialect;
    int64_t AffectedRows = 0;
    int64_t TransactionAffected = 0;
    bool DoDeferredCommit = false;
    bool LookupsValid = false;
    bool HasMetadata = false;
    bool BusyChat = false;
    // The class of the lookup lists; set it before LookupLists is first read.
    TLookupListsFactory LookupsClass;

    TSQLConnections* Pool() const { return FPool; }
    // The connection string as the caller gave it, password included: for drivers to log in
    // with, never to show.
    const std::string& LoginConnectionString() const { return FLoginString; }
    void SetLoginConnectionString(const std::string& value) { FLoginString = value; }

    // ---- virtual operations ----
    virtual TLookupLists& LookupLists();
    // Raises the driver's error with the formatted text: what RaiseException raises, else
    // ESQLException (SQL and Connection stay empty).
    [[noreturn]] void ThrowException(std::string_view fmt, const std::vector<TFormatArg>& args,
                                     TSQLCursor* cursor);
    [[noreturn]] void ThrowException(const std::string& message) {
        ThrowException("%s", {TFormatArg(message)}, nullptr);
    }

    virtual void Connect();
    virtual void Reconnect();
    virtual void AfterConnect();
    virtual void Disconnect();

    // Transactions nest by counting; only the outermost level calls the driver's
    // BeginTransaction / CommitTransaction / RollbackTransaction.
    virtual void Start(bool immediate = false);
    virtual void Commit(bool startNew = false);
    virtual void Rollback(bool startNew = false);
    bool InTransaction() const { return TransactionDepth > 0; }
    // Set once an inner level rolled back: the outermost level can only roll back.
    bool RollbackOnly() const { return FRollbackOnly; }

    virtual void Vacuum() {}
    // Applied to every statement text before it is prepared or executed.
    virtual std::string SubstituteSQLVars(const std::string& sql) { return sql; }

    // Statements. The caller owns and frees the cursor; a cursor that failed to prepare or
    // bind is freed before the error passes on.
    virtual std::unique_ptr<TSQLCursor> GetCursor(const std::string& sql);
    virtual std::unique_ptr<TSQLCursor> GetCursor(const std::string& sql, const TConstArgs& params);
    virtual std::unique_ptr<TSQLCursor> GetCursor(const std::string& tableName,
                                                  const TConstArgs& fields,
                                                  const std::string& whereClause);
    virtual std::unique_ptr<TSQLCursor> GetCommand(const std::string& sql);
    virtual std::unique_ptr<TSQLCursor> GetCommand(const std::string& sql, const TConstArgs& params);

    // Runs a statement; returns the rows affected.
    virtual int Execute(const std::string& sql) = 0;
    virtual void LogUpdate(const std::string& tableName, int64_t rowId, TDataCursor* cursor) {}
    virtual void LogSQL(const std::string& sql) {}
    virtual int ExecuteLogged(const std::string& sql, const std::string& tableName, int64_t rowId);
    virtual int Execute(const std::string& sql, const TConstArgs& params);
    // The same as Execute with parameters (the name the project database's callers use).
    int ExecSQL(const std::string& sql, const TConstArgs& params) { return Execute(sql, params); }
    virtual int ExecuteLogged(const std::string& sql, const TConstArgs& params,
                              const std::string& tableName, int64_t rowId);

    // A new unprepared cursor of the driver.
    virtual std::unique_ptr<TSQLCursor> CreateCursor() = 0;

    // Raise ESQLException for a driver error code (message layout: FormatSQLErrorMessage).
    virtual void CheckError(int errorCode, const std::string& sql) = 0;
    virtual void CheckError2(int errorCode, const std::string& errorMessage,
                             const std::string& sql) = 0;

    // Quoting.
    virtual std::string QuoteString(std::string_view str) const;
    virtual std::string QuoteValue(std::string_view str, TColumnType columnType) const;
    virtual std::string QuoteValue(const TFieldValue* value, TColumnType columnType) const;
    virtual std::string QuoteIdent(std::string_view ident, bool forceQuotes = false,
                                   bool checkPrefix = false, bool dropPrefix = false) const;
    virtual std::string QuoteIdents(std::string_view idents, bool forceQuotes = false,
                                    bool checkPrefix = false, bool dropPrefix = false) const;
    virtual std::string ToDateSQL(std::string_view date) const { return QuoteString(date); }
    virtual void ParseIdent(std::string_view ident, std::string& tableName,
                            std::string& fieldName) const;
    virtual std::string GetLimitClause(int64_t limit, int64_t offset) const;
    virtual bool HasIfNotExists() const { return false; }
    // The most columns a table of the database holds; 0 when the database does not say.
    virtual int MaxTableColumns() const { return 0; }

    virtual void GetDatabaseNames(TStrings& list) {}
    virtual void GetTableNames(TStrings& list) {}
    virtual void GetColumnNames(const std::string& tableName, TStrings& list, int indexOptions,
                                bool fullyQualified, bool binary) {}

    virtual int64_t GetLastInsertId() { return 0; }
    virtual int64_t GetAffectedRows() { return 0; }
    virtual int64_t GetUniqueId() { return 0; }

    virtual void EmptyTable(const std::string& tableName);
    virtual void DropTable(const std::string& tableName, bool ifExists = false);
    virtual void RenameTable(const std::string& tableName, const std::string& toTableName);
    // Raises when the table must keep its name because the database refers to it by that name
    // where a rename does not reach. Every table may be renamed here.
    virtual void CheckRenameTable(const std::string& tableName) {}

    virtual bool TableExists(const std::string& tableName) = 0;
    virtual bool ColumnExists(const std::string& tableName, const std::string& columnName) = 0;
    virtual bool ColumnExists(const std::string& fullColumnName);
    virtual bool IndexExists(const std::string& indexName) = 0;

    // Copies the metadata of the origin tables onto a cursor's columns; nothing here.
    virtual void AddColumnInfo(TDataCursor* cursor);
    virtual void ClassDeleted(int64_t classId) {}
    virtual void ColumnDeleted(int64_t columnId) {}
    virtual void AppIdle() {}

    virtual std::string GetDataTypeString(TColumnType columnType, int length = 0) const;
    virtual void GetDataTypeStrings(TColumnType columnType, TStrings& list) const;
    virtual bool IsDefaultKW(std::string_view text) const { return IsDefaultKeyword(text); }
    virtual bool IsReservedWord(std::string_view token) const {
        return IsStandardReservedWord(token);
    }
    virtual bool HasIllegalChars(std::string_view token) const {
        return HasIllegalIdentChars(token);
    }
    virtual std::string GeometryToWKB(const std::string& columnName) const { return columnName; }

    // ---- table cache, result sets and metadata (SQLTables.h) ----
    // The driver's table description and result classes; set before connecting.
    TSQLTableFactory TableClass;
    TSQLResultFactory ResultClass;
    // The table cache, read on demand.
    TSQLTables& Tables();
    void InvalidateTables();
    virtual std::unique_ptr<TSQLResult> CreateResult();
    virtual std::unique_ptr<TSQLResult> GetSQLResult(const std::string& sql, int limit = -1);
    virtual std::unique_ptr<TSQLResult> GetSQLResult(const std::string& sql,
                                                     const TConstArgs& params, int limit);
    // Drops the table and creates it again, empty, with the same structure and indexes.
    virtual void RecreateTable(const std::string& tableName);
    virtual TSQLColumn* AddColumn(const std::string& tableName, const std::string& columnName,
                                  const std::string& declaredType);
    // The value of the sequence described under that name, else "Sequence %s not found".
    virtual int64_t GetCurrVal(const std::string& sequenceName);
    virtual int64_t GetNextVal(const std::string& sequenceName);
    // The sequence descriptions (SQLTables.h): made by SequenceClass, empty unless a driver
    // or caller adds some.
    TSQLSequenceFactory SequenceClass;
    TSQLSequences& Sequences();
    TSQLSequence* GetSequence(const std::string& name);

    virtual void InitMetadata();
    virtual void ReadMetadata();
    virtual void SaveColumnInfo(TSQLColumn& column, bool isNew);
    virtual void SaveTableInfo(TSQLTable& table);
    virtual void DeleteTableInfo(TSQLTable& table);
    TSQLColumn* FindColumnById(int32_t columnId);
    // Raises "Column #%d not found".
    TSQLColumn* GetColumn(int32_t columnId);
    TSQLColumn* FindColumn(const std::string& tableName, const std::string& columnName);
    TSQLColumn* FindColumn(const std::string& fullColumnName);
    int32_t FindColumnId(const std::string& tableName, const std::string& columnName);
    TSQLTable* FindTable(const std::string& tableName);
    // The columns of table descriptions that carry metadata (not owned).
    std::vector<TSQLColumn*>& ColumnRegistry() { return FColumns; }
    void GetLookupTables(int64_t parentId, TStrings& values);
    void GetLookupValues(int64_t listId, TStrings& values);

    // ---- non-virtual ----
    // Drops one reference; frees the connection (leaving the pool) at the last. Nil is fine.
    static void Release(TSQLConnection* connection);
    // Windows that keep objects of a connection (its table descriptions, the pointer itself)
    // hear when its last reference goes, while it still lives.
    static int32_t AddFreeingHandler(std::function<void(TSQLConnection* connection)> handler);
    static void RemoveFreeingHandler(int32_t handle);
    void Release() { Release(this); }
    // Queues Disconnect for the next tick of the delayed-event timer, so the connection closes
    // after the current event; a connection freed before then is left alone.
    void DelayedDisconnect();
    // Prepares a text as a select to see whether it compiles; raises the driver's error.
    void TestSQL(const std::string& sql);

    // Typed selects: each reads what it names and frees its cursor, also on errors.
    bool SelectInt(const std::string& sql, int32_t& value, const TConstArgs& params = {});
    bool SelectInt64(const std::string& sql, int64_t& value, const TConstArgs& params = {});
    bool SelectInt64Int64(const std::string& sql, int64_t& value1, int64_t& value2,
                          const TConstArgs& params = {});
    bool SelectFloat(const std::string& sql, double& value, const TConstArgs& params = {});
    bool SelectText(const std::string& sql, std::string& value, const TConstArgs& params = {});
    bool SelectBLOB(const std::string& sql, std::unique_ptr<datacursors::TBytesStream>& value,
                    const TConstArgs& params = {});
    std::vector<int64_t> SelectInt64Array(const std::string& sql, const TConstArgs& params = {});
    bool SelectTextList(const std::string& sql, TStrings& list, bool clearList,
                        const TConstArgs& params = {});
    // With two or more columns: the text of column 1 with the integer of column 0 stored as
    // the line's object (TStrings objects are pointers; the id is held in the pointer value).
    bool SelectIdTextList(const std::string& sql, TStrings& list, bool clearList,
                          const TConstArgs& params = {});

    // The row count of a table, counted once per database and then remembered.
    int64_t QuickRowCount(const std::string& tableName);

protected:
    // Drivers raise their own exception class here (see TDataCursor::RaiseException for why
    // the raise is split from ThrowException).
    virtual void RaiseException(std::string_view fmt, const std::vector<TFormatArg>& args,
                                TSQLCursor* cursor) {}

    // The driver's side of the outermost transaction level.
    virtual void BeginTransaction(bool immediate) {}
    virtual void CommitTransaction(bool startNew) {}
    virtual void RollbackTransaction(bool startNew) {}

    // Binds values to a cursor's parameters by position; forCommand chooses the command form
    // (a non-nil pointer binds as a field value instead of staying unbound).
    void BindParams(TSQLCursor& cursor, const TConstArgs& params, bool forCommand);

private:
    friend class TSQLConnections;
    TSQLConnections* FPool = nullptr;
    std::unique_ptr<TLookupLists> FLookupLists;
    std::string FLoginString;
    std::string FPoolKey;
    std::string FCredentials;
    TSQLConnectionClass FClass = nullptr;
    bool FRollbackOnly = false;
    std::vector<TSQLColumn*> FColumns;
    std::unique_ptr<TSQLTables> FTables;  // destroyed before the registry it updates
    std::unique_ptr<TSQLSequences> FSequences;
};

class TSQLConnections : public TObject {
public:
    TSQLConnections() = default;
    ~TSQLConnections() override;
    std::string ClassName() const override { return "TSQLConnections"; }

    // A shared open connection for the string; nil for an empty string. Raises for malformed
    // strings, for engines without a driver here, and when connecting fails (then nothing
    // stays in the pool).
    TSQLConnection* GetConnection(const std::string& connectionString,
                                  TSQLConnectionClass connectionClass = nullptr);
    // The class of the first registered scheme that begins the text (ignoring case).
    TSQLConnectionClass GetConnectionClass(const std::string& protocol) const;
    TSQLConnection* FindConnection(const std::string& databaseName,
                                   TSQLConnectionClass connectionClass = nullptr) const;

    int Count() const { return static_cast<int>(FItems.size()); }
    TSQLConnection* GetItem(int index) const;
    void GetConnectionStrings(TStrings& list) const;
    bool HasOpenConnection(const TSQLConnection* connection) const;
    void CloseAll();

    // AppIdle of every pooled connection outside a transaction; passes repeat while one still
    // owes a commit, a bounded number of times.
    void DeferredCommit();
    void OnAppIdle(TObject* sender, bool& done);

private:
    friend class TSQLConnection;
    void Add(TSQLConnection* connection) { FItems.push_back(connection); }
    void Remove(TSQLConnection* connection);
    std::vector<TSQLConnection*> FItems;
};

// The one pool of the program.
TSQLConnections& SQLConnections();

}  // namespace tarvik
