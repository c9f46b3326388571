// The SQLite connection over one database file: attached databases, busy and cancel handling,
// catalogue queries and the SQL functions Pow, Sqrt, Exp, Ln and Pi. Its cursor is in
// SQLiteCursor.h.
//
// What must stay true:
// - names and file names that reach catalogue queries and ATTACH are bound or quoted, never
//   pasted into statement text;
// - closing a connection inside a nested transaction is reported, not silently rolled back;
// - extension loading stays off.
#pragma once

#include "data/SQLiteCursor.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarvik {

struct TTableListChange;

using TBusyEvent = std::function<int(int callCount)>;
using TCancelEvent = std::function<int()>;

// Told before a connection runs a statement that may change data or roll a transaction back,
// while nothing has changed yet: a reader that takes rows as a statement yields them settles
// what it promised to read before a change can alter it.
class TSQLiteWriteWatcher {
public:
    virtual void BeforeWrite() = 0;
    // The connection is being destroyed while the watcher still waits for a write (a walk held
    // by someone who outlives the project): the watcher lets go of the connection, which
    // forgets it.
    virtual void ConnectionClosing() {}

protected:
    ~TSQLiteWriteWatcher() = default;
};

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
    // Whether a table or view of the plain name exists in any database of the connection, also
    // one made by another connection since. Asked of the schema's own lookup, not by a scan of
    // the catalogue, so that it costs the same however many tables the schema holds.
    bool TableNameTaken(const std::string& tableName);
    using TSQLConnection::ColumnExists;
    bool ColumnExists(const std::string& tableName, const std::string& columnName) override;
    bool IndexExists(const std::string& indexName) override;
    TSQLColumn* AddColumn(const std::string& tableName, const std::string& columnName,
                          const std::string& declaredType) override;
    std::string GetDataTypeString(TColumnType columnType, int length = 0) const override;
    int MaxTableColumns() const override;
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

    // The watcher is told once, before the next statement of this connection that may change
    // data or rolls back, and then forgotten; UnwatchWrites forgets it sooner.
    void WatchNextWrite(TSQLiteWriteWatcher* Watcher);
    void UnwatchWrites(TSQLiteWriteWatcher* Watcher);
    // Called with every statement about to be stepped from its start.
    void BeforeStep(sqlite3_stmt* Statement) {
        if (!FWriteWatchers.empty()) TellWriteWatchers(Statement);
    }
    // The rows this connection changed since it opened, also through statements that bypass
    // the cursors (SQL functions that write): a reader compares it to notice those.
    int64_t TotalChanges() const;

protected:
    void BeginTransaction(bool immediate) override;
    void CommitTransaction(bool startNew) override;
    void RollbackTransaction(bool startNew) override;

private:
    void CloseHandle();
    // Keeps the table list current after a statement of this connection has run: the table it
    // made, dropped or renamed, or the whole list read again when the statement does not say.
    void FollowTableListChange(std::string_view statement);
    void ApplyTableListChange(const TTableListChange& change);
    // The transaction that changed the list has been rolled back: the list is read again.
    void ForgetTableListChanges();
    bool FTableListChangedInTransaction = false;
    void AttachStatement(const std::string& fileName, const std::string& aliasName);
    // The schema a name's database part selects ("main" when it has none), and its table part.
    void SplitDatabase(const std::string& name, std::string& database, std::string& rest) const;
    bool CatalogueHas(const std::string& database, const std::string& name, const char* type);
    void TellWriteWatchers(sqlite3_stmt* Statement);

    std::vector<TSQLiteWriteWatcher*> FWriteWatchers;
};

// The connection classes "sqlite" (also the fallback for unknown schemes and plain paths).
extern const TSQLConnectionClassInfo SQLiteConnectionClass;
void RegisterSQLiteConnectionClass();

}  // namespace tarvik
