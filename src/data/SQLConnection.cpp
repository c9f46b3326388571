/*
 * Keeps the registry of driver classes, the shared pool of connections, and the behaviour that
 * drivers inherit for connections and cursors. A connection string goes to GetConnection, which
 * picks a class by scheme, reuses a matching pooled connection or creates and connects a new one;
 * each successful call is paired with Release. Queries then pass through GetCursor or GetCommand,
 * which connect on demand, substitute variables, prepare a driver's cursor and bind the values.
 * The Select functions are short forms that open a cursor, read it and free it. Transactions nest
 * by a depth counter, and just the outermost level reaches the driver. The registry, the pending
 * disconnects, the row counts and the pool are process-wide state, held in function-local statics
 * without locking.
 */
#include "data/SQLConnection.h"

#include "core/DelayedEvents.h"
#include "core/USFormat.h"
#include "data/ConnectionString.h"
#include "data/SQLCursor.h"
#include "data/SQLTables.h"
#include "data/SQLiteConnection.h"
#include "platform/rtl/Assert.h"
#include "platform/rtl/HandlerList.h"
#include "platform/rtl/ScopeGuard.h"

#include <algorithm>
#include <cmath>

namespace tarvik {

namespace sqlconn_detail {

// Class is kept as a pointer, so the class description it points to must outlive the registry
// entry.
struct TRegistryEntry {
    std::string Scheme;
    TSQLConnectionClass Class;
};

// A function-local static is built on first use, so a driver may register from its own static
// initialiser, whatever order the modules start in.
std::vector<TRegistryEntry>& Registry() {
    static std::vector<TRegistryEntry> registry;
    return registry;
}

// Connections with a disconnect queued on the delayed-event timer. A connection freed before
// the tick leaves the list, so the queued call finds nothing to do.
std::vector<TSQLConnection*>& PendingDisconnects() {
    static std::vector<TSQLConnection*> pending;
    return pending;
}

void RunDelayedDisconnect(void* context, TObject*) {
    auto* connection = static_cast<TSQLConnection*>(context);
    auto& pending = PendingDisconnects();
    // The context is compared by address before anything is read through it, because the
    // connection may have been freed since the call was queued.
    const auto it = std::find(pending.begin(), pending.end(), connection);
    if (it == pending.end()) return;
    // The entry goes before Disconnect runs, so a DelayedDisconnect made during the disconnect can
    // queue a new call instead of being taken for a duplicate.
    pending.erase(it);
    connection->Disconnect();
}

// Row counts are remembered per database: the same table name in two databases is two tables.
struct TRowCountCache {
    std::string Database;
    std::string TableName;
    int64_t RowCount;
};

std::vector<TRowCountCache>& RowCountCache() {
    static std::vector<TRowCountCache> cache;
    return cache;
}

// Pool keys compare the scheme ignoring case and the rest exactly: on this system file names
// differ by letter case, and so may user names and database names on a server.
bool SamePoolKey(const std::string& a, const std::string& b) {
    const size_t ca = a.find(':');
    const size_t cb = b.find(':');
    if (ca != cb) return false;
    // Without a colon there is no scheme to compare loosely, and the whole text must match
    // exactly.
    if (ca == std::string::npos) return a == b;
    return SameText(std::string_view(a).substr(0, ca), std::string_view(b).substr(0, cb)) &&
           std::string_view(a).substr(ca) == std::string_view(b).substr(cb);
}

// The widest passes DeferredCommit makes before leaving the rest to the next idle time.
constexpr int MaxDeferredCommitPasses = 10;

}  // namespace sqlconn_detail

// ---- registry ----

void RegisterConnectionClass(const std::string& scheme, TSQLConnectionClass cls) {
    // Registering a scheme again replaces its class in place, so a scheme has one entry and keeps
    // its position, which matters to GetConnectionClass. Connections already open keep the class
    // they were made with.
    auto& reg = sqlconn_detail::Registry();
    for (auto& e : reg)
        if (SameText(e.Scheme, scheme)) {
            e.Class = cls;
            return;
        }
    reg.push_back({scheme, cls});
}

void UnregisterConnectionClass(const std::string& scheme) {
    auto& reg = sqlconn_detail::Registry();
    reg.erase(std::remove_if(reg.begin(), reg.end(),
                             [&](const auto& e) { return SameText(e.Scheme, scheme); }),
              reg.end());
}

TSQLConnectionClass FindConnectionClass(const std::string& scheme) {
    for (const auto& e : sqlconn_detail::Registry())
        if (SameText(e.Scheme, scheme)) return e.Class;
    return nullptr;
}

// ---- TSQLConnection ----

TSQLConnection::TSQLConnection(TSQLConnections* pool) : Dialect(&DefaultDialect()), FPool(pool) {
    if (FPool) FPool->Add(this);
}

// The call to Disconnect is qualified because the derived part is already destroyed here. The
// freeing handlers are not called from the destructor; Release calls them, so a connection deleted
// directly, as CloseAll does, goes without that notice.
TSQLConnection::~TSQLConnection() {
    // A driver closes its handle in its own destructor; here only the state is left.
    if (Connected) TSQLConnection::Disconnect();
    std::erase(sqlconn_detail::PendingDisconnects(), this);
    // The lookup lists are released by hand while the connection's other members still exist,
    // since LookupsClass was given this connection when it made them.
    FLookupLists.reset();
    if (FPool) FPool->Remove(this);
}

// The lists are created on first use and loaded again whenever LookupsValid has been cleared. The
// same object is kept across reloads, so a reference to it stays good until the connection goes.
TLookupLists& TSQLConnection::LookupLists() {
    if (!FLookupLists)
        FLookupLists = LookupsClass ? LookupsClass(this) : std::make_unique<TLookupLists>();
    if (!LookupsValid) {
        // Set before Load, so a Load that asks for the lists again gets them back instead of
        // starting a second load inside the first.
        LookupsValid = true;
        FLookupLists->Load();
    }
    return *FLookupLists;
}

// RaiseException gives the driver the chance to throw its own error with more detail. If it
// returns, the plain ESQLException below is thrown, so control does not come back to the caller.
void TSQLConnection::ThrowException(std::string_view fmt, const std::vector<TFormatArg>& args,
                                    TSQLCursor* cursor) {
    RaiseException(fmt, args, cursor);
    throw ESQLException(FormatV(fmt, args));
}

// The base opens no handle; it records the state and reads the metadata. Connected must be true
// before AfterConnect, because GetCursor calls Connect while it is false, and a metadata query
// would then start connecting again.
void TSQLConnection::Connect() {
    Connected = true;
    Disconnected = false;
    AfterConnect();
}

// Sets the state back to connected without AfterConnect, so the table descriptions are not
// refreshed here.
void TSQLConnection::Reconnect() {
    Connected = true;
    Disconnected = false;
}

void TSQLConnection::AfterConnect() {
    Tables().Refresh();
    ReadMetadata();
}

void TSQLConnection::Disconnect() {
    Connected = false;
    // The registry only points into the descriptions that go now.
    FColumns.clear();
    if (FTables) FTables->Clear();
    // The table list object itself is kept, so pointers to it survive a disconnect, but the
    // descriptions in it are gone. The flag marks the emptied list as out of date rather than as a
    // database without tables.
    if (FTables) FTables->NeedsRefresh = true;
}

// Opens a level. The driver begins a transaction at depth 0 only; deeper calls just count, and
// their immediate argument has no effect. The depth rises after BeginTransaction, so a begin that
// throws leaves it at 0.
void TSQLConnection::Start(bool immediate) {
    if (TransactionDepth == 0) {
        BeginTransaction(immediate);
        TransactionAffected = 0;
        FRollbackOnly = false;
    }
    ++TransactionDepth;
}

// Closes one level and reaches the driver at the outermost one; with no level open it does
// nothing. Example: Start, Start, Rollback, Commit takes the depth to 1, 2, 1, and the last call
// finds FRollbackOnly set, so it rolls back and throws.
void TSQLConnection::Commit(bool startNew) {
    if (TransactionDepth <= 0) return;
    if (TransactionDepth > 1) {
        --TransactionDepth;
        return;
    }
    if (FRollbackOnly) {
        // An inner level gave up its work, which cannot be separated from the outer work:
        // committing now would store what the inner caller meant to undo.
        FRollbackOnly = false;
        // The state is reset before the driver call and the throw, so the caller's handler finds
        // no open level and a further Rollback from it does nothing.
        TransactionDepth = 0;
        DoDeferredCommit = false;
        RollbackTransaction(startNew);
        throw ESQLException(
            "The transaction was rolled back because a nested transaction was rolled back",
            std::string(), ConnectionString);
    }
    // The depth falls to 0 after the driver has committed. If the commit throws, the level is
    // still open and the caller can roll it back.
    CommitTransaction(startNew);
    TransactionDepth = 0;
}

// At an inner level nothing is undone yet: the call marks the whole transaction, and the outermost
// Commit or Rollback then carries it out. A pending deferred commit is dropped even when no level
// is open.
void TSQLConnection::Rollback(bool startNew) {
    DoDeferredCommit = false;
    if (TransactionDepth <= 0) return;
    if (TransactionDepth > 1) {
        --TransactionDepth;
        FRollbackOnly = true;
        return;
    }
    // Unlike in Commit, the state is cleared first, so a rollback that fails in the driver does
    // not leave a level open.
    TransactionDepth = 0;
    FRollbackOnly = false;
    RollbackTransaction(startNew);
}

// Gives the caller a prepared select that it owns. Variables are replaced before preparing, and
// the column details are added after it, since the columns come from the prepared statement.
std::unique_ptr<TSQLCursor> TSQLConnection::GetCursor(const std::string& sql) {
    if (!Connected) Connect();
    std::unique_ptr<TSQLCursor> cursor = CreateCursor();
    cursor->PrepareSelect(SubstituteSQLVars(sql));
    AddColumnInfo(cursor.get());
    return cursor;
}

std::unique_ptr<TSQLCursor> TSQLConnection::GetCursor(const std::string& sql,
                                                      const TConstArgs& params) {
    std::unique_ptr<TSQLCursor> cursor = GetCursor(sql);
    BindParams(*cursor, params, false);
    return cursor;
}

// Builds a select from a field list. Numbers and booleans become literals, text becomes a quoted
// name, and empty texts are skipped; with nothing left the list is "*". The fields "Id", 5 and
// true give the quoted Id, then 5, 1. The where clause is inserted as it stands, so the caller
// must quote the values in it.
std::unique_ptr<TSQLCursor> TSQLConnection::GetCursor(const std::string& tableName,
                                                      const TConstArgs& fields,
                                                      const std::string& whereClause) {
    std::string list;
    for (const TConstArg& f : fields) {
        std::string item;
        switch (f.Kind) {
            case TConstArg::TKind::Integer:
            case TConstArg::TKind::Int64: item = IntToStr(f.IntVal); break;
            case TConstArg::TKind::Boolean: item = f.IntVal ? "1" : "0"; break;
            case TConstArg::TKind::Float: item = USFloatToStr(f.FloatVal); break;
            case TConstArg::TKind::Text:
                if (!f.Text.empty()) item = QuoteIdent(f.Text, true, true, false);
                break;
            default: AssertionFailed("SQLConnection", "Unsupported field list item");
        }
        if (item.empty()) continue;
        if (!list.empty()) list += ", ";
        list += item;
    }
    if (list.empty()) list = "*";
    std::string sql = "SELECT " + list + " FROM " + QuoteIdent(tableName, true) + " ";
    if (!whereClause.empty()) sql += "WHERE " + whereClause;
    return GetCursor(sql);
}

std::unique_ptr<TSQLCursor> TSQLConnection::GetCommand(const std::string& sql) {
    if (!Connected) Connect();
    std::unique_ptr<TSQLCursor> cursor = CreateCursor();
    cursor->PrepareCommand(SubstituteSQLVars(sql));
    return cursor;
}

std::unique_ptr<TSQLCursor> TSQLConnection::GetCommand(const std::string& sql,
                                                       const TConstArgs& params) {
    std::unique_ptr<TSQLCursor> cursor = GetCommand(sql);
    BindParams(*cursor, params, true);
    return cursor;
}

// Binds values by position from index 0. Fewer values than parameters are accepted and the rest
// are left as they were, but more are refused: three values for two parameters throw before any is
// bound. A null pointer or a null stream binds NULL.
void TSQLConnection::BindParams(TSQLCursor& cursor, const TConstArgs& params, bool forCommand) {
    if (static_cast<int>(params.size()) > cursor.ParamCount())
        cursor.ThrowException("%d values given for a statement with %d parameters",
                              {TFormatArg(params.size()), TFormatArg(cursor.ParamCount())});
    for (size_t i = 0; i < params.size(); ++i) {
        const TConstArg& p = params[i];
        const int index = static_cast<int>(i);
        switch (p.Kind) {
            case TConstArg::TKind::Integer: cursor.SetInteger(index, static_cast<int32_t>(p.IntVal)); break;
            case TConstArg::TKind::Boolean: cursor.SetBoolean(index, p.IntVal != 0); break;
            case TConstArg::TKind::Int64: cursor.SetInt64(index, p.IntVal); break;
            case TConstArg::TKind::Float: cursor.SetFloat(index, p.FloatVal); break;
            case TConstArg::TKind::Text: cursor.SetText(index, p.Text); break;
            case TConstArg::TKind::Pointer:
                if (!p.Pointer)
                    cursor.SetNull(index);
                else if (forCommand)
                    cursor.SetValue(index, p.Pointer, false);
                break;
            case TConstArg::TKind::Object:
                if (!p.Stream)
                    cursor.SetNull(index);
                else
                    cursor.SetBytes(index, p.Stream->Memory(),
                                    static_cast<int32_t>(p.Stream->GetSize()), false, false);
                break;
            case TConstArg::TKind::Variant:
                // A select binds only arguments of a stated kind; variants are for commands.
                if (!forCommand) AssertionFailed("SQLConnection", "Variant argument of a select");
                cursor.SetVariant(index, p.Var);
                break;
        }
    }
}

// The log arguments are ignored here and the statement is simply run; a driver that keeps a log
// overrides this.
int TSQLConnection::ExecuteLogged(const std::string& sql, const std::string&, int64_t) {
    return Execute(sql);
}

int TSQLConnection::Execute(const std::string& sql, const TConstArgs& params) {
    std::unique_ptr<TSQLCursor> command = GetCommand(sql, params);
    return command->Execute();
}

int TSQLConnection::ExecuteLogged(const std::string& sql, const TConstArgs& params,
                                  const std::string&, int64_t) {
    return Execute(sql, params);
}

std::string TSQLConnection::QuoteString(std::string_view str) const {
    return Dialect ? Dialect->QuoteString(str) : DefaultDialect().QuoteString(str);
}

// Text goes unquoted into a statement only when it reads as a number of the column's kind. For an
// integer column 12 stays bare, while 12a comes back as a quoted string. Binary and geometry
// columns have no literal form here and give an empty string, which callers must handle.
std::string TSQLConnection::QuoteValue(std::string_view str, TColumnType columnType) const {
    switch (columnType) {
        case TColumnType::ctInteger:
        case TColumnType::ctBoolean:
            return IsWholeNumberText(str) ? std::string(str) : QuoteString(str);
        case TColumnType::ctFloat: return IsNumberText(str) ? std::string(str) : QuoteString(str);
        case TColumnType::ctBLOB:
        case TColumnType::ctGeometry: return std::string();
        default: return QuoteString(str);
    }
}

// Gives the literal for a stored value. A missing value, a null and a date that converts to empty
// text become NULL, and bytes that are not text give an empty string.
std::string TSQLConnection::QuoteValue(const TFieldValue* value, TColumnType columnType) const {
    if (!value) return "NULL";
    switch (value->StorageType) {
        case TStorageType::stNull: return "NULL";
        case TStorageType::stInt64:
        case TStorageType::stDouble: {
            // A date is text in SQL, and numbers use "." whatever the locale.
            if (columnType == TColumnType::ctDateTime) {
                const std::string text = FieldValueToText(*value, columnType);
                return text.empty() ? std::string("NULL") : QuoteString(text);
            }
            if (value->StorageType == TStorageType::stInt64) return IntToStr(value->IntVal);
            // Infinity and NaN have no portable SQL literal, so they are written as NULL.
            if (!std::isfinite(value->FloatVal)) return "NULL";
            return USFloatToStr(value->FloatVal);
        }
        default:
            if (IsFieldBytesKind(value->StorageType) && !IsFieldTextKind(value->StorageType))
                return std::string();
            return QuoteString(FieldValueToText(*value, columnType));
    }
}

std::string TSQLConnection::QuoteIdent(std::string_view ident, bool, bool, bool) const {
    return Dialect ? Dialect->QuoteIdent(ident) : std::string(ident);
}

// Splits at each comma and quotes the parts one by one, so a name in the list must not contain a
// comma. Spaces around a name are handed on to QuoteIdent untrimmed.
std::string TSQLConnection::QuoteIdents(std::string_view idents, bool, bool, bool) const {
    std::string result;
    size_t start = 0;
    while (true) {
        const size_t comma = idents.find(',', start);
        const std::string_view part = idents.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        // The test on start keeps the separator when the parts before it were quoted to nothing; a
        // test on the result alone would lose their place in the list.
        if (!result.empty() || start > 0) result += ", ";
        result += QuoteIdent(part, true, true, false);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return result;
}

void TSQLConnection::ParseIdent(std::string_view ident, std::string& tableName,
                                std::string& fieldName) const {
    if (!Dialect) AssertionFailed("SQLConnection", "No SQL dialect");
    Dialect->ParseIdent(ident, tableName, fieldName);
}

// A limit of 10 with offset 20 gives "LIMIT 10 OFFSET 20"; an offset of 0 or less is left out. A
// driver whose database has another syntax overrides this.
std::string TSQLConnection::GetLimitClause(int64_t limit, int64_t offset) const {
    std::string s = "LIMIT " + IntToStr(limit);
    if (offset > 0) s += " OFFSET " + IntToStr(offset);
    return s;
}

void TSQLConnection::EmptyTable(const std::string& tableName) {
    Execute("TRUNCATE TABLE " + QuoteIdent(tableName, true));
}

// With ifExists a missing table is a quiet return; without it the database reports the error. The
// cached description is removed after the statement, so a drop that fails leaves it in place.
void TSQLConnection::DropTable(const std::string& tableName, bool ifExists) {
    if (ifExists && !TableExists(tableName)) return;
    Execute("DROP TABLE " + QuoteIdent(tableName, true));
    if (FTables)
        if (TSQLTable* t = FTables->Find(tableName, true, true)) FTables->Remove(t);
}

void TSQLConnection::RenameTable(const std::string& tableName, const std::string& toTableName) {
    CheckRenameTable(tableName);
    // The description is found before the statement: afterwards the cache may be re-read, and
    // the old name is gone from the database.
    TSQLTable* t = FTables ? FTables->Find(tableName, true, true) : nullptr;
    Execute("ALTER TABLE " + QuoteIdent(tableName, true) + " RENAME TO " +
            QuoteIdent(toTableName, true));
    if (!t) return;
    t->SetTableName(toTableName);
    // Tables with tracked columns are also listed by name in two bookkeeping tables, which must
    // follow the rename. The names are bound as parameters here because they are data, not
    // identifiers.
    if (t->TrackColumns) {
        Execute("UPDATE m_columns SET TableName=? WHERE TableName=?", {toTableName, tableName});
        Execute("UPDATE m_detailtables SET TableName=? WHERE TableName=?", {toTableName, tableName});
    }
}

bool TSQLConnection::ColumnExists(const std::string& fullColumnName) {
    std::string table, column;
    ParseIdent(fullColumnName, table, column);
    return ColumnExists(table, column);
}

// The length matters for text alone, where 0 stands for 50, giving VARCHAR(50). Types without a
// case here return an empty string.
std::string TSQLConnection::GetDataTypeString(TColumnType columnType, int length) const {
    switch (columnType) {
        case TColumnType::ctInteger: return "INTEGER";
        case TColumnType::ctFloat: return "FLOAT";
        case TColumnType::ctText: return "VARCHAR(" + IntToStr(length == 0 ? 50 : length) + ")";
        case TColumnType::ctBLOB: return "BLOB";
        case TColumnType::ctBoolean: return "VARCHAR(1)";
        case TColumnType::ctDateTime: return "TIMESTAMP";
        default: return std::string();
    }
}

// The unknown type collects the integer, float, text and date groups. The boolean and BLOB entries
// appear only when exactly that type is asked for.
void TSQLConnection::GetDataTypeStrings(TColumnType columnType, TStrings& list) const {
    const bool any = columnType == TColumnType::ctUnknown;
    if (any || columnType == TColumnType::ctInteger)
        for (const char* s : {"INTEGER", "SMALLINT"}) list.Add(s);
    if (any || columnType == TColumnType::ctFloat)
        for (const char* s : {"FLOAT", "REAL", "DECIMAL(10,2)"}) list.Add(s);
    if (any || columnType == TColumnType::ctText)
        for (const char* s : {"VARCHAR(50)", "VARCHAR(10)", "VARCHAR(255)"}) list.Add(s);
    if (any || columnType == TColumnType::ctDateTime)
        for (const char* s : {"DATE", "TIME", "TIMETX", "TIMESTAMP", "TIMESTAMPTZ"}) list.Add(s);
    if (columnType == TColumnType::ctBoolean) list.Add("VARCHAR(1)");
    if (columnType == TColumnType::ctBLOB) list.Add("BLOB");
}

namespace {

THandlerList<TSQLConnection*>& FreeingHandlers() {
    static THandlerList<TSQLConnection*> handlers;
    return handlers;
}

}  // namespace

int32_t TSQLConnection::AddFreeingHandler(std::function<void(TSQLConnection* connection)> handler) {
    return FreeingHandlers().Add(std::move(handler));
}

void TSQLConnection::RemoveFreeingHandler(int32_t handle) { FreeingHandlers().Remove(handle); }

// Gives back one reference taken from GetConnection. The last one calls the freeing handlers while
// the connection is still whole, then deletes it, so the pointer must not be used after this call.
void TSQLConnection::Release(TSQLConnection* connection) {
    if (!connection) return;
    if (connection->RefCount <= 1) {
        FreeingHandlers().Call(connection);
        delete connection;
    } else {
        --connection->RefCount;
    }
}

// Queues the disconnect for a later tick, at most one per connection, so that code still running
// on the connection can finish first.
void TSQLConnection::DelayedDisconnect() {
    auto& pending = sqlconn_detail::PendingDisconnects();
    if (std::find(pending.begin(), pending.end(), this) != pending.end()) return;  // one is queued
    pending.push_back(this);
    CallDelayed(TNotifyEvent(&sqlconn_detail::RunDelayedDisconnect, this));
}

// Preparing is the test: a faulty statement throws from PrepareSelect. No row is fetched, and the
// cursor is dropped on return.
void TSQLConnection::TestSQL(const std::string& sql) {
    if (!Connected) Connect();
    std::unique_ptr<TSQLCursor> cursor = CreateCursor();
    cursor->PrepareSelect(SubstituteSQLVars(sql));
}

namespace sqlconn_detail {

std::unique_ptr<TSQLCursor> OpenSelect(TSQLConnection& c, const std::string& sql,
                                       const TConstArgs& params) {
    return params.empty() ? c.GetCursor(sql) : c.GetCursor(sql, params);
}

}  // namespace sqlconn_detail

// The value is set to 0 first, so it is defined even when no row comes back. The result tells an
// empty answer (false) from a row that holds 0 (true). The other single-value selects follow the
// same pattern.
bool TSQLConnection::SelectInt(const std::string& sql, int32_t& value, const TConstArgs& params) {
    value = 0;
    auto cursor = sqlconn_detail::OpenSelect(*this, sql, params);
    if (!cursor->Fetch()) return false;
    value = cursor->GetInteger(0);
    return true;
}

bool TSQLConnection::SelectInt64(const std::string& sql, int64_t& value, const TConstArgs& params) {
    value = 0;
    auto cursor = sqlconn_detail::OpenSelect(*this, sql, params);
    if (!cursor->Fetch()) return false;
    value = cursor->GetInt64(0);
    return true;
}

// Reads two columns of the first row, so the select must return at least two.
bool TSQLConnection::SelectInt64Int64(const std::string& sql, int64_t& value1, int64_t& value2,
                                      const TConstArgs& params) {
    value1 = 0;
    value2 = 0;
    auto cursor = sqlconn_detail::OpenSelect(*this, sql, params);
    if (!cursor->Fetch()) return false;
    value1 = cursor->GetInt64(0);
    value2 = cursor->GetInt64(1);
    return true;
}

bool TSQLConnection::SelectFloat(const std::string& sql, double& value, const TConstArgs& params) {
    value = 0;
    auto cursor = sqlconn_detail::OpenSelect(*this, sql, params);
    if (!cursor->Fetch()) return false;
    value = cursor->GetFloat(0);
    return true;
}

bool TSQLConnection::SelectText(const std::string& sql, std::string& value,
                                const TConstArgs& params) {
    value.clear();
    auto cursor = sqlconn_detail::OpenSelect(*this, sql, params);
    if (!cursor->Fetch()) return false;
    value = cursor->GetText(0);
    return true;
}

bool TSQLConnection::SelectBLOB(const std::string& sql,
                                std::unique_ptr<datacursors::TBytesStream>& value,
                                const TConstArgs& params) {
    value.reset();
    auto cursor = sqlconn_detail::OpenSelect(*this, sql, params);
    if (!cursor->Fetch()) return false;
    value = cursor->GetBytesStream(0, true);
    return true;
}

std::vector<int64_t> TSQLConnection::SelectInt64Array(const std::string& sql,
                                                      const TConstArgs& params) {
    std::vector<int64_t> result;
    auto cursor = sqlconn_detail::OpenSelect(*this, sql, params);
    while (cursor->Fetch()) result.push_back(cursor->GetInt64(0));
    return result;
}

// The result says whether the list has items, not whether the query found rows: with clearList
// false, items that were there before also count.
bool TSQLConnection::SelectTextList(const std::string& sql, TStrings& list, bool clearList,
                                    const TConstArgs& params) {
    if (clearList) list.Clear();
    auto cursor = sqlconn_detail::OpenSelect(*this, sql, params);
    while (cursor->Fetch()) list.Add(cursor->GetText(0));
    return list.Count() > 0;
}

// With two or more columns, the first is the id and the second the text; with one column it is
// just text. A row of 7 and "Oslo" adds "Oslo" with 7 in the object slot.
bool TSQLConnection::SelectIdTextList(const std::string& sql, TStrings& list, bool clearList,
                                      const TConstArgs& params) {
    if (clearList) list.Clear();
    auto cursor = sqlconn_detail::OpenSelect(*this, sql, params);
    while (cursor->Fetch()) {
        if (cursor->ColumnCount() >= 2) {
            const intptr_t id = static_cast<intptr_t>(cursor->GetInt64(0));
            // The id itself is stored in the pointer slot. It must be read back as a number and
            // not dereferenced or freed.
            list.AddObject(cursor->GetText(1), reinterpret_cast<TObject*>(id));
        } else {
            list.Add(cursor->GetText(0));
        }
    }
    return list.Count() > 0;
}

// Counts a table once and then answers from the cache, so rows added or deleted later do not show
// in the result. Use it where a rough size is enough. A query that throws stores nothing.
int64_t TSQLConnection::QuickRowCount(const std::string& tableName) {
    auto& cache = sqlconn_detail::RowCountCache();
    for (const auto& e : cache)
        if (e.TableName == tableName && e.Database == ConnectionString) return e.RowCount;
    int64_t count = 0;
    SelectInt64("SELECT Count(*) FROM " + QuoteIdent(tableName, true), count);
    cache.push_back({ConnectionString, tableName, count});
    return count;
}

// ---- TSQLConnections ----

TSQLConnections::~TSQLConnections() { CloseAll(); }

// Returns a pooled connection for the string, or null for an empty string. A new one is returned
// after it has connected; if that fails, the exception passes on and the pool is left without it.
// The caller releases what it gets.
TSQLConnection* TSQLConnections::GetConnection(const std::string& connectionString,
                                               TSQLConnectionClass connectionClass) {
    if (connectionString.empty()) return nullptr;

    const std::string scheme = ConnectionScheme(connectionString);
    TSQLConnectionClass cls = connectionClass;
    if (!cls) cls = FindConnectionClass(scheme);
    // A scheme that nobody registered falls back to the SQLite class instead of failing.
    if (!cls) cls = FindConnectionClass("sqlite");
    if (!cls) {
        // The fallback class registers itself at start-up, unless the linker left its module
        // out of a static build: then it registers now.
        RegisterSQLiteConnectionClass();
        cls = FindConnectionClass("sqlite");
    }

    // A file-based class takes the whole text after "://" as a file name, "@" and "/"
    // included, so nothing of it is a password.
    std::string key = connectionString;
    std::string password;
    const bool hasScheme = connectionString.find("://") != std::string::npos;
    const bool fileBased = !hasScheme || (cls && cls->FileBased);
    // Takes the password out of the key, so that the key can be compared and shown without it. The
    // credentials are compared separately below: the same server and user with a different
    // password gets its own connection.
    if (!fileBased) ExtractPassword(key, password);
    const std::string credentials =
        fileBased ? std::string() : password + "\n" + OptionSecrets(connectionString);

    for (TSQLConnection* c : FItems) {
        if (connectionClass && c->ClassName() != connectionClass->ClassName) continue;
        // Invalid connections are passed over, so the caller gets a new one. A match is returned
        // as it stands, even when disconnected, because GetCursor and GetCommand connect on
        // demand.
        if (c->Invalid || !sqlconn_detail::SamePoolKey(c->FPoolKey, key)) continue;
        if (c->FCredentials != credentials) continue;
        ++c->RefCount;
        return c;
    }

    if (!cls) return nullptr;
    TSQLConnection* c = cls->Create(this);
    // A driver's Create may not have handed the pool on to the base constructor. The connection
    // must know its pool, because its destructor uses that to leave the list.
    if (c->FPool != this) {
        c->FPool = this;
        Add(c);
    }
    c->FClass = cls;
    c->FPoolKey = key;
    c->FCredentials = credentials;
    c->FLoginString = connectionString;
    // ConnectionString is the form used for lists, searches and error texts, so the password is
    // hidden in it; FLoginString keeps the string as it was given.
    c->ConnectionString = fileBased ? key : HidePassword(key);
    c->Password = password;
    // If Connect throws, the guard deletes the connection, and the destructor takes it out of the
    // pool. Dismissed only after success.
    TScopeGuard discard([c] { delete c; });
    c->Connect();
    discard.Dismiss();
    return c;
}

// The first match in order of registration wins, which decides the result when one scheme is the
// beginning of another.
TSQLConnectionClass TSQLConnections::GetConnectionClass(const std::string& protocol) const {
    for (const auto& e : sqlconn_detail::Registry())
        if (StartsText(e.Scheme, protocol)) return e.Class;
    return nullptr;
}

// Finds by a part of the connection string, with letter case respected, and returns the first
// match in pool order. An empty name matches the first connection of the class. No reference is
// added, so the caller must not release the result.
TSQLConnection* TSQLConnections::FindConnection(const std::string& databaseName,
                                                TSQLConnectionClass connectionClass) const {
    for (TSQLConnection* c : FItems) {
        if (connectionClass && c->ClassName() != connectionClass->ClassName) continue;
        if (c->ConnectionString.find(databaseName) != std::string::npos) return c;
    }
    return nullptr;
}

TSQLConnection* TSQLConnections::GetItem(int index) const {
    if (index < 0 || index >= Count())
        throw EListError(Format("List index out of bounds (%d)", index));
    return FItems[static_cast<size_t>(index)];
}

void TSQLConnections::GetConnectionStrings(TStrings& list) const {
    for (TSQLConnection* c : FItems) list.Add(c->ConnectionString);
}

// The pointer is looked up before it is read, so it may belong to a connection that has already
// been freed.
bool TSQLConnections::HasOpenConnection(const TSQLConnection* connection) const {
    return std::find(FItems.begin(), FItems.end(), connection) != FItems.end() &&
           connection->Connected;
}

void TSQLConnections::CloseAll() {
    while (!FItems.empty()) delete FItems.back();
}

void TSQLConnections::Remove(TSQLConnection* connection) {
    FItems.erase(std::remove(FItems.begin(), FItems.end(), connection), FItems.end());
}

void TSQLConnections::DeferredCommit() {
    // A connection that keeps owing a commit must not hold the idle handler forever.
    for (int pass = 0; pass < sqlconn_detail::MaxDeferredCommitPasses; ++pass) {
        bool again = false;
        // Works on a copy, because AppIdle may open or free connections and so change the list.
        // The lookup in the loop skips those freed since the copy was made.
        const std::vector<TSQLConnection*> items = FItems;
        for (TSQLConnection* c : items) {
            if (std::find(FItems.begin(), FItems.end(), c) == FItems.end()) continue;
            // An open transaction belongs to its caller and is not committed behind its back; the
            // connection gets its turn at a later idle time.
            if (c->InTransaction()) continue;
            c->AppIdle();
            again = again || c->DoDeferredCommit;
        }
        if (!again) break;
    }
}

// Done is set even if a commit is still owed after the last pass, so the application can go idle
// and the rest waits for the next call.
void TSQLConnections::OnAppIdle(TObject*, bool& done) {
    DeferredCommit();
    done = true;
}

TSQLConnections& SQLConnections() {
    static TSQLConnections pool;
    return pool;
}

// ---- TSQLCursor ----

TSQLCursor::TSQLCursor(TSQLConnection* connection) : Connection(connection) {
    if (!ColumnClass)
        ColumnClass = [](TDataColumns* c) {
            return std::unique_ptr<TDataColumn>(std::make_unique<TSQLColumn>(c));
        };
}

void TSQLCursor::PrepareInsert(const std::string& tableName) {
    ThrowException("%s cannot insert into %s", {TFormatArg(ClassName()), TFormatArg(tableName)});
}

void TSQLCursor::New(const std::string& tableName) {
    ThrowException("%s cannot create %s", {TFormatArg(ClassName()), TFormatArg(tableName)});
}

void TSQLCursor::Reprepare() {
    Finalize();
    // A copy is passed because PrepareSelect takes a reference and may assign to SQL while still
    // reading it. The statement is prepared as a select, so this is not for commands.
    const std::string sql = SQL;
    PrepareSelect(sql);
}

TSQLColumn* TSQLCursor::GetSQLColumn(int index) const {
    return dynamic_cast<TSQLColumn*>(Columns().GetItem(index));
}

TSQLColumn* TSQLCursor::GetSQLParam(int index) const {
    return dynamic_cast<TSQLColumn*>(Params().GetItem(index));
}

// A name with a table part must match both the column name and its origin table, ignoring case,
// which separates two Id columns of a join. Plain names, and cursors without a connection, use the
// inherited lookup. Returns -1 when nothing matches.
int TSQLCursor::FindColumnIndex(std::string_view fieldName) const {
    if (fieldName.find('.') == std::string_view::npos || !Connection)
        return TDataCursor::FindColumnIndex(fieldName);
    std::string table, field;
    Connection->ParseIdent(fieldName, table, field);
    for (int i = 0; i < ColumnCount(); ++i) {
        auto* c = dynamic_cast<TSQLColumn*>(Columns().GetItem(i));
        if (c && SameText(c->Name, field) && SameText(c->OriginTable, table)) return i;
    }
    return -1;
}

TDataColumn* TSQLCursor::FindColumn(std::string_view fieldName) const {
    const int i = FindColumnIndex(fieldName);
    return i < 0 ? nullptr : Columns().GetItem(i);
}

// The update is logged after the statement has run, so one that throws leaves no entry. The cursor
// must have a connection.
int TSQLCursor::ExecuteLogged(const std::string& tableName, int64_t tableRowId) {
    const int rows = Execute();
    Connection->LogUpdate(tableName, tableRowId, this);
    return rows;
}

// Sets the values as a row and runs the statement, so a prepared command can be run again with new
// values without preparing it anew.
int TSQLCursor::ExecuteParams(const TConstArgs& params) {
    SetRow(params);
    return Execute();
}

// Hands the error to the connection, which throws it with this cursor as context. Without a
// connection it returns, and raising the error is left to the caller.
void TSQLCursor::RaiseException(std::string_view fmt, const std::vector<TFormatArg>& args) {
    if (Connection) Connection->ThrowException(fmt, args, this);
}

}  // namespace tarvik
