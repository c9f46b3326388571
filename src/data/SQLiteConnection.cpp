#include "data/SQLDialect.h"
#include "data/SQLite3API.h"
#include "data/SQLiteConnection.h"
#include "data/SQLiteFileCheck.h"
#include "data/SQLiteHeap.h"
#include "data/SQLiteTable.h"
#include "data/SQLText.h"
#include "platform/rtl/ScopeGuard.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace tarvik {

namespace sqliteconn_detail {

constexpr int IOErrFStat = 1802;

const char* const ReservedWords[] = {
    "ABORT", "ACTION", "ADD", "AFTER", "ALL", "ALTER", "ANALYZE", "AND", "AS", "ASC", "ATTACH",
    "AUTOINCREMENT", "BEFORE", "BEGIN", "BETWEEN", "BY", "CASCADE", "CASE", "CAST", "CHECK",
    "COLLATE", "COLUMN", "COMMIT", "CONFLICT", "CONSTRAINT", "CREATE", "CROSS", "CURRENT_DATE",
    "CURRENT_TIME", "CURRENT_TIMESTAMP", "DATABASE", "DEFAULT", "DEFERRABLE", "DEFERRED",
    "DELETE", "DESC", "DETACH", "DISTINCT", "DROP", "EACH", "ELSE", "END", "ESCAPE", "EXCEPT",
    "EXCLUSIVE", "EXISTS", "EXPLAIN", "FAIL", "FOR", "FOREIGN", "FROM", "FULL", "GLOB", "GROUP",
    "HAVING", "IF", "IGNORE", "IMMEDIATE", "IN", "INDEX", "INDEXED", "INITIALLY", "INNER",
    "INSERT", "INSTEAD", "INTERSECT", "INTO", "IS", "ISNULL", "JOIN", "KEY", "LEFT", "LIKE",
    "LIMIT", "MATCH", "NATURAL", "NO", "NOT", "NOTNULL", "NULL", "OF", "OFFSET", "ON", "OR",
    "ORDER", "OUTER", "PLAN", "PRAGMA", "PRIMARY", "QUERY", "RAISE", "REFERENCES", "REGEXP",
    "REINDEX", "RELEASE", "RENAME", "REPLACE", "RESTRICT", "RIGHT", "ROLLBACK", "ROW",
    "SAVEPOINT", "SELECT", "SET", "TABLE", "TEMP", "TEMPORARY", "THEN", "TO", "TRANSACTION",
    "TRIGGER", "UNION", "UNIQUE", "UPDATE", "USING", "VACUUM", "VALUES", "VIEW", "VIRTUAL",
    "WHEN", "WHERE"};

bool IsBlankOrSemicolon(char c) {
    return c == 8 || c == 9 || c == 10 || c == 13 || c == 32 || c == ';';
}

// The SQL functions: arguments read as floats, results floats, NULL in gives NULL out.
void FnPow(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
        return sqlite3_result_null(ctx);
    sqlite3_result_double(ctx, std::pow(sqlite3_value_double(argv[0]), sqlite3_value_double(argv[1])));
}

void FnSqrt(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    const double v = sqlite3_value_double(argv[0]);
    if (v < 0) return sqlite3_result_null(ctx);
    sqlite3_result_double(ctx, std::sqrt(v));
}

void FnExp(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    sqlite3_result_double(ctx, std::exp(sqlite3_value_double(argv[0])));
}

void FnLn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    const double v = sqlite3_value_double(argv[0]);
    if (!(v > 0)) return sqlite3_result_null(ctx);
    sqlite3_result_double(ctx, std::log(v));
}

void FnPi(sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_double(ctx, 3.141592653589793); }

int BusyCallback(void* data, int count) { return static_cast<TSQLiteConnection*>(data)->HandleBusy(count); }

int ProgressCallback(void* data) { return static_cast<TSQLiteConnection*>(data)->HandleProgress(); }

}  // namespace sqliteconn_detail

const TSQLConnectionClassInfo SQLiteConnectionClass{
    "TSQLiteConnection", [](TSQLConnections* pool) -> TSQLConnection* { return new TSQLiteConnection(pool); },
    true};

void RegisterSQLiteConnectionClass() { RegisterConnectionClass("sqlite", &SQLiteConnectionClass); }

namespace sqliteconn_detail {
// Module initialization: SQLite is the fallback class of the pool.
const bool Registered = (RegisterSQLiteConnectionClass(), true);
}  // namespace sqliteconn_detail

TSQLiteConnection::TSQLiteConnection(TSQLConnections* pool) : TSQLConnection(pool) {
    TableClass = [this](TSQLTables* tables) -> std::unique_ptr<TSQLTable> {
        return std::make_unique<TSQLiteTable>(tables, this);
    };
    Attachments.SetSorted(true);
    LookupsClass = [](TSQLConnection* c) -> std::unique_ptr<TLookupLists> {
        return std::make_unique<TSQLLookupLists>(c);
    };
}

TSQLiteConnection::~TSQLiteConnection() {
    std::vector<TSQLiteWriteWatcher*> watchers;
    watchers.swap(FWriteWatchers);
    for (TSQLiteWriteWatcher* w : watchers) w->ConnectionClosing();
    try {
        Disconnect();
    } catch (...) {
        // Nothing can be reported from a destructor; Disconnect closed the file anyway.
    }
    CloseHandle();
}

void TSQLiteConnection::CloseHandle() {
    if (!ConnectionH) return;
    sqlite3_close_v2(ConnectionH);
    ConnectionH = nullptr;
}

void TSQLiteConnection::Connect() {
    if (Connected) return;
    CheckSQLiteLibrary();
    UseSQLiteHeap();
    const size_t p = ConnectionString.find("://");
    // Server engines without a driver here reach this class too: their address is no file to
    // open or create.
    if (p != std::string::npos) {
        const std::string scheme = ConnectionString.substr(0, p);
        for (const char* server : {"pgsql", "ibsql", "mssql"})
            if (SameText(scheme, server)) throw EDBException(FormatV("The database engine \"%s\" is not supported", {scheme}));
    }
    FileName = p == std::string::npos ? ConnectionString : ConnectionString.substr(p + 3);
    // A connection serves one thread at a time (the program reads and writes its databases from
    // the thread that opened them), so SQLite need not lock it around every call.
    const int flags =
        (ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) | SQLITE_OPEN_NOMUTEX;
    RefuseForeignJournal(FileName, ConnectionString);
    const int rc = sqlite3_open_v2(FileName.c_str(), &ConnectionH, flags, nullptr);
    TScopeGuard closeHandle([this] { CloseHandle(); });
    CheckError(rc, std::string());
    // SQLite plays back a journal left by a change that did not finish when it first reads the
    // file: the file is judged after that, waiting as any read does while another program
    // writes it.
    sqlite3_busy_handler(ConnectionH, sqliteconn_detail::BusyCallback, this);
    CheckOpenedDatabase(ConnectionH, "main", FileName, ConnectionString);
    closeHandle.Dismiss();
    TSQLConnection::Connect();
}

void TSQLiteConnection::Reconnect() {
    // The old handle is unusable. sqlite3_close_v2 releases it once the last statement of it
    // is finalized, so cursors still holding statements of it stay safe to free.
    if (ConnectionH) sqlite3_close_v2(ConnectionH);
    ConnectionH = nullptr;
    Connected = false;
    Connect();
}

void TSQLiteConnection::AfterConnect() {
    using namespace sqliteconn_detail;
    TScopeGuard undoConnect([this] { Connected = false; });
    sqlite3_extended_result_codes(ConnectionH, 1);
    sqlite3_busy_handler(ConnectionH, BusyCallback, this);
    sqlite3_progress_handler(ConnectionH, 100, ProgressCallback, this);
    const int flags = SQLITE_ANY | SQLITE_DETERMINISTIC;
    sqlite3_create_function(ConnectionH, "Pow", 2, flags, this, FnPow, nullptr, nullptr);
    sqlite3_create_function(ConnectionH, "Sqrt", 1, flags, this, FnSqrt, nullptr, nullptr);
    sqlite3_create_function(ConnectionH, "Exp", 1, flags, this, FnExp, nullptr, nullptr);
    sqlite3_create_function(ConnectionH, "Ln", 1, flags, this, FnLn, nullptr, nullptr);
    sqlite3_create_function(ConnectionH, "Pi", 0, flags, this, FnPi, nullptr, nullptr);
    undoConnect.Dismiss();
    for (int i = 0; i < Attachments.Count(); ++i)
        AttachStatement(Attachments.ValueFromIndex(i), Attachments.Names(i));
    TSQLConnection::AfterConnect();
}

void TSQLiteConnection::Disconnect() {
    if (!Connected) return;
    const int depth = TransactionDepth;
    if (depth == 1) Commit(false);
    if (depth > 1 && ConnectionH) {
        // Closing would roll back work that the callers of the inner levels still believe
        // pending; do it openly and say so.
        sqlite3_exec(ConnectionH, "ROLLBACK", nullptr, nullptr, nullptr);
        TransactionDepth = 0;
    }
    Connected = false;
    // Closing detaches every database; the statement is sent on the handle directly, since
    // Execute would open a closed connection again.
    if (ConnectionH)
        for (int i = 0; i < Attachments.Count(); ++i)
            sqlite3_exec(ConnectionH, ("DETACH " + QuoteIdent(Attachments.Names(i), true)).c_str(),
                         nullptr, nullptr, nullptr);
    Attachments.Clear();
    if (ConnectionH) {
        const int rc = sqlite3_close(ConnectionH);
        if (rc != SQLITE_OK) {
            const std::string msg = sqlite3_errmsg(ConnectionH);
            sqlite3_close_v2(ConnectionH);
            ConnectionH = nullptr;
            TSQLConnection::Disconnect();
            CheckError2(rc, msg, std::string());
        }
        ConnectionH = nullptr;
    }
    TSQLConnection::Disconnect();
    if (depth > 1)
        throw ESQLException(Format("The database was closed inside a nested transaction (depth %d): "
                                   "its uncommitted changes were rolled back",
                                   depth),
                            std::string(), ConnectionString);
}

void TSQLiteConnection::BeginTransaction(bool immediate) {
    Execute(immediate && !ReadOnly ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
}

void TSQLiteConnection::CommitTransaction(bool) { Execute("COMMIT"); }

void TSQLiteConnection::RollbackTransaction(bool) {
    // A transaction SQLite already ended (an error that rolls back, a handle lost and
    // reopened) leaves nothing to roll back.
    if (ConnectionH && sqlite3_get_autocommit(ConnectionH)) return;
    Execute("ROLLBACK");
}

void TSQLiteConnection::Vacuum() {
    Execute("VACUUM;ANALYZE");
    for (int i = 0; i < Attachments.Count(); ++i) {
        const std::string alias = Attachments.Names(i);
        const std::string file = Attachments.ValueFromIndex(i);
        Execute("DETACH " + QuoteIdent(alias, true));
        {
            TSQLiteConnection other(nullptr);
            other.ConnectionString = "sqlite://" + file;
            other.Connect();
            other.Vacuum();
        }
        AttachStatement(file, alias);
    }
}

int64_t TSQLiteConnection::GetCurrVal(const std::string&) { return sqlite3_last_insert_rowid(ConnectionH); }

int TSQLiteConnection::Execute(const std::string& sql) {
    using sqliteconn_detail::IsBlankOrSemicolon;
    if (!Connected) Connect();
    AffectedRows = 0;
    const std::string text = SubstituteSQLVars(sql);
    const char* pos = text.c_str();
    const char* const end = pos + text.size();
    while (pos < end) {
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        const int rc = sqlite3_prepare_v2(ConnectionH, pos, static_cast<int>(end - pos), &stmt, &tail);
        if (!tail || tail == pos) tail = end;
        if (rc != SQLITE_OK) {
            sqlite3_finalize(stmt);
            CheckError(rc, std::string(pos, tail));
        }
        if (!stmt) break;
        // sqlite3_changes keeps the count of the last statement that changed rows: a COMMIT,
        // SELECT or CREATE would count those rows again.
        BeforeStep(stmt);
        const sqlite3_int64 totalBefore = sqlite3_total_changes64(ConnectionH);
        const bool inTransaction = !sqlite3_get_autocommit(ConnectionH);
        const int step = sqlite3_step(stmt);
        if (step != SQLITE_ROW && step != SQLITE_DONE) {
            TScopeGuard finalize([stmt] { sqlite3_finalize(stmt); });
            // an error that ended the transaction took back the tables it made or dropped
            if (inTransaction && sqlite3_get_autocommit(ConnectionH)) ForgetTableListChanges();
            CheckError(step, std::string());
            finalize.Dismiss();
        }
        if (sqlite3_total_changes64(ConnectionH) != totalBefore) AffectedRows += sqlite3_changes(ConnectionH);
        sqlite3_finalize(stmt);
        FollowTableListChange(std::string_view(pos, tail - pos));
        pos = tail;
        while (pos < end && IsBlankOrSemicolon(*pos)) ++pos;
    }
    TransactionAffected += AffectedRows;
    return static_cast<int>(AffectedRows);
}

std::unique_ptr<TSQLCursor> TSQLiteConnection::CreateCursor() {
    if (!Connected) Connect();
    return std::make_unique<TSQLiteCursor>(this);
}

void TSQLiteConnection::CheckError(int errorCode, const std::string& sql) {
    if (errorCode == SQLITE_OK || errorCode == SQLITE_ROW || errorCode == SQLITE_DONE) return;
    CheckError2(errorCode, ConnectionH ? sqlite3_errmsg(ConnectionH) : sqlite3_errstr(errorCode), sql);
}

void TSQLiteConnection::CheckError2(int errorCode, const std::string& errorMessage,
                                    const std::string& sql) {
    if (errorCode == SQLITE_OK || errorCode == SQLITE_ROW || errorCode == SQLITE_DONE) return;
    if (errorCode == sqliteconn_detail::IOErrFStat) Disconnected = true;
    throw ESQLException(FormatSQLErrorMessage(errorMessage, sql, "Database: " + FileName), sql,
                        ConnectionString);
}

std::string TSQLiteConnection::QuoteIdent(std::string_view ident, bool forceQuotes,
                                          bool checkPrefix, bool dropPrefix) const {
    std::string name = Trim(std::string(ident));
    if (name.empty()) return name;
    // A name that arrives quoted stays as it is only when its quotes pair up: a stray quote
    // would otherwise end the identifier early and let the rest run as SQL.
    std::vector<std::string> parts;
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"' && SplitIdentParts(name, parts))
        return name;
    // A table of another schema of this database (temp, an attached file) as the table lists
    // name it, "schema.table": quoted part by part, else it would be sought as one name.
    if (const size_t dot = name.find('.'); dot != std::string::npos && dot > 0) {
        const std::string schema = name.substr(0, dot);
        if (SameText(schema, "temp") || SameText(schema, "main") || Attached(schema))
            return QuoteIdentPart(schema) + "." + QuoteIdentPart(std::string_view(name).substr(dot + 1));
    }
    if (!forceQuotes && !HasIllegalChars(name) && !IsReservedWord(name)) return name;
    if (checkPrefix && name.find('.') != std::string::npos) {
        if (dropPrefix) return QuoteIdentPart(name.substr(name.find('.') + 1));
        std::string quoted;
        size_t start = 0;
        for (size_t dot; (dot = name.find('.', start)) != std::string::npos; start = dot + 1)
            quoted += QuoteIdentPart(std::string_view(name).substr(start, dot - start)) + ".";
        return quoted + QuoteIdentPart(std::string_view(name).substr(start));
    }
    return QuoteIdentPart(name);
}

std::string TSQLiteConnection::ToDateSQL(std::string_view date) const {
    return "JulianDay(" + QuoteString(date) + ")";
}

void TSQLiteConnection::GetTableNames(TStrings& list) {
    if (!Connected) Connect();
    const char* tail = ".sqlite_master WHERE type='table' OR type='view' ORDER BY name";
    SelectTextList(std::string("SELECT name FROM sqlite_master WHERE type='table' OR type='view' ORDER BY name"),
                   list, false);
    auto addFrom = [&](const std::string& alias) {
        TStringList names;
        SelectTextList("SELECT name FROM " + QuoteIdent(alias, true) + tail, names, true);
        for (int i = 0; i < names.Count(); ++i) list.Add(alias + "." + names[i]);
    };
    for (int i = 0; i < Attachments.Count(); ++i) addFrom(Attachments.Names(i));
    addFrom("temp");
}

void TSQLiteConnection::SplitDatabase(const std::string& name, std::string& database,
                                      std::string& rest) const {
    const size_t dot = name.find('.');
    if (dot == std::string::npos) {
        database.clear();
        rest = name;
    } else {
        database = name.substr(0, dot);
        rest = name.substr(dot + 1);
    }
}

bool TSQLiteConnection::CatalogueHas(const std::string& database, const std::string& name,
                                     const char* type) {
    // The schema name is quoted and the object name bound: neither can change the statement.
    std::string found;
    const std::string schema = database.empty() ? std::string() : QuoteIdent(database, true) + ".";
    return SelectText("SELECT name FROM " + schema + "sqlite_master WHERE name=? AND type=?", found,
                      {name, std::string(type)});
}

bool TSQLiteConnection::TableExists(const std::string& tableName) {
    std::string database, table;
    SplitDatabase(tableName, database, table);
    if (!database.empty() && !Attached(database) && !SameText(database, "main") &&
        !SameText(database, "temp"))
        return CatalogueHas(std::string(), tableName, "table");
    if (CatalogueHas(database, table, "table")) return true;
    if (!database.empty()) return false;
    for (int i = 0; i < Attachments.Count(); ++i)
        if (CatalogueHas(Attachments.Names(i), table, "table")) return true;
    return false;
}

bool TSQLiteConnection::TableNameTaken(const std::string& tableName) {
    std::string column;
    return SelectText("SELECT name FROM pragma_table_info(?) LIMIT 1", column, {tableName});
}

bool TSQLiteConnection::IndexExists(const std::string& indexName) {
    std::string database, index;
    SplitDatabase(indexName, database, index);
    if (!database.empty() && !Attached(database) && !SameText(database, "main") &&
        !SameText(database, "temp"))
        return CatalogueHas(std::string(), indexName, "index");
    return CatalogueHas(database, index, "index");
}

bool TSQLiteConnection::TriggerExists(const std::string& triggerName) {
    std::string found;
    return SelectText("SELECT name FROM sqlite_master WHERE name=? AND type=?", found,
                      {triggerName, std::string("trigger")});
}

void TSQLiteConnection::GetColumnNames(const std::string& tableName, TStrings& list, int indexOptions,
                                       bool fullyQualified, bool binary) {
    std::string database, table;
    SplitDatabase(tableName, database, table);
    const std::string pragma = database.empty() ? "PRAGMA " : "PRAGMA " + QuoteIdent(database, true) + ".";
    const std::string prefix = fullyQualified ? tableName + "." : std::string();
    std::vector<std::string> all;
    std::vector<std::string> chosen;
    {
        auto cursor = GetCursor(pragma + "table_info(" + QuoteIdent(table, true, true) + ")");
        while (cursor->Fetch()) {
            const std::string name = cursor->GetText(1);
            all.push_back(name);
            if (indexOptions == 0) {
                if (binary || cursor->GetText(2) != "BLOB") list.Add(prefix + name);
            } else if (cursor->GetInteger(5) == 1) {
                chosen.push_back(name);
            }
        }
    }
    if (indexOptions == 0) return;
    std::vector<std::string> indexes;
    {
        auto cursor = GetCursor(pragma + "index_list(" + QuoteIdent(table, true, true) + ")");
        while (cursor->Fetch()) indexes.push_back(cursor->GetText(1));
    }
    for (const std::string& ix : indexes) {
        auto cursor = GetCursor(pragma + "index_info(" + QuoteIdent(ix, true, true) + ")");
        if (!cursor->Fetch()) continue;
        const std::string name = cursor->GetText(2);
        if (std::find(chosen.begin(), chosen.end(), name) == chosen.end()) chosen.push_back(name);
    }
    for (const std::string& name : all)
        if (std::find(chosen.begin(), chosen.end(), name) != chosen.end()) list.Add(prefix + name);
}

bool TSQLiteConnection::ColumnExists(const std::string& tableName, const std::string& columnName) {
    TSQLTable* t = Tables().Find(tableName, true, false);
    if (!t) return false;
    if (t->HasColumn(columnName)) return true;
    if (t->Analyzed) return false;
    t->AnalyzeTable();
    return t->HasColumn(columnName);
}

TSQLColumn* TSQLiteConnection::AddColumn(const std::string& tableName, const std::string& columnName,
                                         const std::string& declaredType) {
    return Tables().GetByName(tableName)->AddColumn(columnName, declaredType, std::string(), 0);
}

int64_t TSQLiteConnection::GetLastInsertId() { return sqlite3_last_insert_rowid(ConnectionH); }

int64_t TSQLiteConnection::GetAffectedRows() { return sqlite3_changes(ConnectionH); }

void TSQLiteConnection::EmptyTable(const std::string& tableName) {
    Execute("DELETE FROM " + QuoteIdent(tableName, true, true));
}

void TSQLiteConnection::DropTable(const std::string& tableName, bool ifExists) {
    // The statement takes the table's description out of the list (FollowTableListChange).
    Execute(std::string(ifExists ? "DROP TABLE IF EXISTS " : "DROP TABLE ") + QuoteIdent(tableName, true, true));
}

void TSQLiteConnection::FollowTableListChange(std::string_view statement) {
    using TChange = TTableListChange;
    const bool inTransaction = ConnectionH && !sqlite3_get_autocommit(ConnectionH);
    const TChange change = TableListChangeOf(statement);
    if (change.Kind != TChange::tcNone) {
        if (inTransaction) FTableListChangedInTransaction = true;
        ApplyTableListChange(change);
    } else if (FTableListChangedInTransaction && StartsText("ROLLBACK", TrimLeft(statement))) {
        // a rollback takes back what the transaction made, dropped and renamed
        ForgetTableListChanges();
    }
    if (!inTransaction) {
        FTableListChangedInTransaction = false;
        // the descriptions of tables dropped, now that their transaction has ended
        Tables().FreeForgotten();
    }
}

void TSQLiteConnection::ApplyTableListChange(const TTableListChange& change) {
    using TChange = TTableListChange;
    TSQLTables& tables = Tables();
    // a list marked stale is read whole before the next lookup anyway
    if (tables.NeedsRefresh) return;
    if (change.Kind == TChange::tcUnknown) {
        InvalidateTables();
        return;
    }
    // The list names a table of main by its name, one of temp or of an attached database by
    // the schema, a dot and its name.
    auto listed = [](const std::string& schema, const std::string& name) {
        return schema.empty() || SameText(schema, "main") ? name : schema + "." + name;
    };
    if (change.Kind == TChange::tcCreate) {
        const std::string name = listed(change.Schema, change.Name);
        if (!tables.Cached(name)) tables.AddExisting(name);
        return;
    }
    // A name without a schema is sought in temp, then in main; one only an attached database
    // may hold is left to SQLite's own order of them.
    std::string schema = change.Schema;
    TSQLTable* table = nullptr;
    if (!schema.empty()) {
        table = tables.Cached(listed(schema, change.Name));
    } else if ((table = tables.Cached("temp." + change.Name))) {
        schema = "temp";
    } else if (!(table = tables.Cached(change.Name)) && Attachments.Count() > 0) {
        InvalidateTables();
        return;
    }
    if (!table) return;
    // The virtual tables of SQLite's own modules (R*Tree, full-text search) drop and rename
    // tables of their own, named after them.
    for (const char* part : {"_node", "_rowid", "_parent", "_content", "_segments", "_segdir", "_docsize", "_stat",
                             "_data", "_idx", "_config"})
        if (tables.Cached(table->TableName + part)) {
            InvalidateTables();
            return;
        }
    if (change.Kind == TChange::tcDrop)
        tables.Forget(table);
    else
        table->SetTableName(listed(schema, change.NewName));
}

void TSQLiteConnection::ForgetTableListChanges() {
    if (FTableListChangedInTransaction) InvalidateTables();
    FTableListChangedInTransaction = false;
}

int TSQLiteConnection::MaxTableColumns() const {
    return ConnectionH ? sqlite3_limit(ConnectionH, SQLITE_LIMIT_COLUMN, -1) : 0;
}

std::string TSQLiteConnection::GetDataTypeString(TColumnType columnType, int) const {
    switch (columnType) {
        case ctInteger: return "INTEGER";
        case ctFloat: return "REAL";
        case ctText: return "TEXT";
        case ctBLOB: return "BLOB";
        case ctBoolean: return "BOOLEAN";
        case ctDateTime: return "DATETIME";
        default: return std::string();
    }
}

void TSQLiteConnection::GetDataTypeStrings(TColumnType columnType, TStrings& list) const {
    if (columnType != ctUnknown) {
        list.Add(GetDataTypeString(columnType));
        return;
    }
    for (int t = ctInteger; t <= ctGeometry; ++t) list.Add(GetDataTypeString(static_cast<TColumnType>(t)));
}

bool TSQLiteConnection::IsReservedWord(std::string_view token) const {
    for (const char* w : sqliteconn_detail::ReservedWords)
        if (SameText(token, w)) return true;
    return false;
}

int TSQLiteConnection::HandleBusy(int callCount) {
    if (BusyEvent) return BusyEvent(callCount);
    if (callCount > 100) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 1;
}

void TSQLiteConnection::WatchNextWrite(TSQLiteWriteWatcher* Watcher) {
    if (std::find(FWriteWatchers.begin(), FWriteWatchers.end(), Watcher) == FWriteWatchers.end())
        FWriteWatchers.push_back(Watcher);
}

void TSQLiteConnection::UnwatchWrites(TSQLiteWriteWatcher* Watcher) {
    std::erase(FWriteWatchers, Watcher);
}

void TSQLiteConnection::TellWriteWatchers(sqlite3_stmt* Statement) {
    // A ROLLBACK counts as read-only, yet it takes back rows a reader may have been promised.
    if (sqlite3_stmt_readonly(Statement)) {
        const char* sql = sqlite3_sql(Statement);
        while (sql && (*sql == ' ' || *sql == '\t' || *sql == '\r' || *sql == '\n')) ++sql;
        if (!sql || !StartsText("ROLLBACK", std::string_view(sql))) return;
    }
    // Each watcher is told once; what a watcher does may read through this connection, and
    // may watch again.
    std::vector<TSQLiteWriteWatcher*> told;
    told.swap(FWriteWatchers);
    for (TSQLiteWriteWatcher* w : told) w->BeforeWrite();
}

int64_t TSQLiteConnection::TotalChanges() const { return ConnectionH ? sqlite3_total_changes64(ConnectionH) : 0; }

int TSQLiteConnection::HandleProgress() { return CancelEvent ? CancelEvent() : 0; }

void TSQLiteConnection::AttachStatement(const std::string& fileName, const std::string& aliasName) {
    if (!Connected) Connect();
    RefuseForeignJournal(fileName, ConnectionString);
    // The file name is bound and the alias quoted: a name cannot change the statement. Run on
    // the handle, so that an error of the attached file (a journal SQLite could not play back)
    // keeps its code.
    const std::string alias = QuoteIdent(aliasName, true);
    const std::string sql = "ATTACH ? AS " + alias;
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(ConnectionH, sql.c_str(), -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_text(stmt, 1, fileName.data(), static_cast<int>(fileName.size()), SQLITE_TRANSIENT);
        rc = sqlite3_step(stmt);
    }
    const int result = rc == SQLITE_DONE ? SQLITE_OK : sqlite3_extended_errcode(ConnectionH);
    const std::string message = result == SQLITE_OK ? std::string() : sqlite3_errmsg(ConnectionH);
    sqlite3_finalize(stmt);
    if (result != SQLITE_OK) {
        ExplainOpeningError(result, message, fileName, ConnectionString);
        CheckError2(result, message, sql);
    }
    TScopeGuard detach([&] { sqlite3_exec(ConnectionH, ("DETACH " + alias).c_str(), nullptr, nullptr, nullptr); });
    CheckOpenedDatabase(ConnectionH, aliasName, fileName, ConnectionString);
    detach.Dismiss();
}

void TSQLiteConnection::Attach(const std::string& databaseName, const std::string& aliasName) {
    AttachStatement(databaseName, aliasName);
    const int i = Attachments.IndexOfName(aliasName);
    if (i >= 0) Attachments.Delete(i);
    Attachments.Add(aliasName + "=" + databaseName);
    InvalidateTables();
}

void TSQLiteConnection::Detach(const std::string& aliasName) {
    Execute("DETACH " + QuoteIdent(aliasName, true));
    const int i = Attachments.IndexOfName(aliasName);
    if (i >= 0) Attachments.Delete(i);
    InvalidateTables();
}

bool TSQLiteConnection::Attached(const std::string& aliasName) const {
    return Attachments.IndexOfName(aliasName) >= 0;
}

void TSQLiteConnection::TestLocked() {
    Execute("BEGIN IMMEDIATE");
    Execute("ROLLBACK");
}

std::string TSQLiteConnection::LibVersion() const { return sqlite3_libversion(); }

}  // namespace tarvik
