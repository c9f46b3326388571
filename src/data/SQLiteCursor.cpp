/*
 * Runs SQL text on one SQLite handle and carries values between statements, columns, parameters
 * and batches of rows. PrepareCommand compiles a script, runs its leading statements and leaves
 * the last one in StatementH, where Execute runs it in one go or Fetch steps it row by row. The
 * current row is read through values cached in the columns (GetValue) or straight from the
 * statement (ReadFloat, ReadText and their like). TSQLiteRowBatch gathers rows in memory of its
 * own and binds several at a time to a statement's parameters. Text and blob pointers taken from a
 * row belong to SQLite and end with the next step, reset or finalize.
 */
#include "data/SQLiteConnection.h"

#include "core/Busy.h"
#include "data/SQLiteTable.h"
#include "platform/rtl/Assert.h"
#include "platform/rtl/ScopeGuard.h"

#include <sqlite3.h>

namespace tarvik {

namespace sqlitecursor_detail {

// SQLITE_IOERR_FSTAT: the file's handle became unusable (a network drive went away).
constexpr int IOErrFStat = 1802;

// What PrepareCommand skips between statements. Without it the blank and line feed left after
// "SELECT 1; \n" would pass for another statement, and the SELECT would be run and thrown away
// instead of being kept for Fetch.
bool IsBlankOrSemicolon(char c) {
    return c == 8 || c == 9 || c == 10 || c == 13 || c == 32 || c == ';';
}

// Null gives an empty string. Bytes outside a to z stay as they are, whatever the locale, so UTF-8
// sequences are not damaged.
std::string UpperASCII(const char* s) {
    std::string r = s ? s : "";
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

// SQLite returns null for the origin of an expression, and a std::string must not be built from
// null.
std::string Text(const char* s) { return s ? std::string(s) : std::string(); }

}  // namespace sqlitecursor_detail

// ---- TSQLiteColumn ----

void TSQLiteColumn::Assign(const TDataColumn& source) {
    // A source of another column class has no affinity to give, so this line then leaves the
    // present one alone.
    if (auto* s = dynamic_cast<const TSQLiteColumn*>(&source)) ColumnAffinity = s->ColumnAffinity;
    TSQLColumn::Assign(source);
}

// Derives affinity and column type from parts of the declared type. The search is case-sensitive,
// which is why PrepareSelect passes upper case. An empty type, as an expression has, ends as
// caNumeric with ctUnknown.
void TSQLiteColumn::SetDeclaredType(const std::string& typeName) {
    TSQLColumn::SetDeclaredType(typeName);
    auto has = [&typeName](const char* part) { return typeName.find(part) != std::string::npos; };
    // The order of the tests decides when several match: INT comes first, so "POINT" counts as an
    // integer, and "CHARINT" does too although it also contains CHAR.
    if (has("INT")) {
        ColumnAffinity = caInteger;
        ColumnType = ctInteger;
    } else if (has("CHAR") || has("CLOB") || has("TEXT")) {
        ColumnAffinity = caText;
        ColumnType = ctText;
    } else if (has("BLOB")) {
        ColumnAffinity = caNone;
        ColumnType = ctBLOB;
    } else if (has("REAL") || has("FLOA") || has("DOUB")) {
        ColumnAffinity = caReal;
        ColumnType = ctFloat;
    } else {
        // What is left is numeric to SQLite, and the name refines the column type alone:
        // "DATETIME" gives ctDateTime, "NUMERIC(10,2)" gives ctFloat, and "DECIMAL" matches none
        // of the parts and gives ctUnknown.
        ColumnAffinity = caNumeric;
        if (has("BOOL"))
            ColumnType = ctBoolean;
        else if (has("TIME") || has("DATE"))
            ColumnType = ctDateTime;
        else if (has("NUM"))
            ColumnType = ctFloat;
        else
            ColumnType = ctUnknown;
    }
}

// ---- TSQLiteCursor ----

TSQLiteCursor::TSQLiteCursor(TSQLiteConnection* connection)
    : TSQLCursor(connection), ConnectionH(connection->ConnectionH) {
    // No column exists yet: the SQLite class replaces the one the base chose.
    ColumnClass = [](TDataColumns* c) {
        return std::unique_ptr<TDataColumn>(std::make_unique<TSQLiteColumn>(c));
    };
}

// A statement left open would keep sqlite3_close from closing the connection's handle.
TSQLiteCursor::~TSQLiteCursor() { Finalize(); }

// The unchecked cast rests on the constructor, which accepts no other kind of connection.
TSQLiteConnection* TSQLiteCursor::SQLite() const { return static_cast<TSQLiteConnection*>(Connection); }

void TSQLiteCursor::Chat(const std::string& text) const {
    if (Connection->BusyChat) BusyHandler().Chat(text, mtFixed);
}

// Adds to the total instead of replacing it, so that the statements of one script sum up.
void TSQLiteCursor::CountChanges(int rows) {
    AffectedRows += rows;
    if (Connection->BusyChat) BusyHandler().Chat(Format("%d rows affected.", rows), mtFixed);
}

// Preparing a script already has effects: of "CREATE TABLE t(a); INSERT INTO t VALUES(1); SELECT a
// FROM t" the first two run here, AffectedRows becomes 1, and the SELECT waits in StatementH.
// Columns are cleared too, so a caller that still needs them must keep a copy, as PrepareInsert
// does.
void TSQLiteCursor::PrepareCommand(const std::string& sql) {
    using sqlitecursor_detail::IsBlankOrSemicolon;
    Finalize();
    RowCount = 0;
    Columns().Clear();
    AffectedRows = 0;
    Done = false;
    SQL = sql;
    const char* const begin = sql.c_str();
    const char* const end = begin + sql.size();
    const char* pos = begin;
    const char* lastStart = begin;
    while (true) {
        const char* tail = nullptr;
        // Compiles one statement and sets tail just behind it. Blank text or a lone comment gives
        // SQLITE_OK with a null StatementH, a case the code below has to allow for.
        Error = sqlite3_prepare_v2(ConnectionH, pos, static_cast<int>(end - pos), &StatementH, &tail);
        // Guarantees progress: with tail at pos the loop would compile the same text for ever, and
        // a null tail would make the assignment below an invalid range.
        if (!tail || tail == pos) tail = end;
        LastStatement.assign(pos, tail);
        lastStart = pos;
        if (Error != SQLITE_OK) {
            // A failed prepare leaves StatementH null, so this makes no SQLite call and the
            // connection's error message is still that of the prepare when CheckError runs.
            Finalize();
            Connection->CheckError(Error, LastStatement);
        }
        pos = tail;
        while (pos < end && IsBlankOrSemicolon(*pos)) ++pos;
        // A single remaining character cannot hold a statement. When a comment follows the last
        // statement, more text does remain, so that statement runs here and the next round ends
        // with StatementH null.
        if (!StatementH || end - pos <= 1) break;
        // Not the last statement: it runs now.
        Chat(LastStatement);
        // sqlite3_changes keeps the count of the last statement that changed rows, so a
        // SELECT or CREATE in between would count that statement's rows again.
        SQLite()->BeforeStep(StatementH);
        const sqlite3_int64 totalBefore = sqlite3_total_changes64(ConnectionH);
        int rc;
        // Rows of a leading statement are discarded, but it must be stepped to its end for its
        // work to be complete.
        do rc = sqlite3_step(StatementH);
        while (rc == SQLITE_ROW);
        if (rc != SQLITE_DONE) {
            const std::string failed = LastStatement;
            // The message belongs to the statement; read it before the statement goes.
            TScopeGuard finalize([this] { Finalize(); });
            Connection->CheckError(rc, failed);
            finalize.Dismiss();
        }
        // The total serves just to tell whether anything changed. It also includes rows changed by
        // triggers and foreign key actions, so the number reported comes from sqlite3_changes,
        // which leaves those out.
        CountChanges(sqlite3_total_changes64(ConnectionH) == totalBefore ? 0 : sqlite3_changes(ConnectionH));
        sqlite3_finalize(StatementH);
        StatementH = nullptr;
    }
    LastStatement.assign(lastStart, end);
    // These are the rows of the statements run above; the one left in StatementH is counted when
    // Execute or Fetch runs it.
    Connection->AffectedRows = AffectedRows;
    Connection->TransactionAffected += AffectedRows;
    // With nothing left to run, Fetch returns false at once and Execute returns 0.
    Done = StatementH == nullptr;
    if (StatementH) {
        const int n = sqlite3_bind_parameter_count(StatementH);
        SetParamCount(n);
        for (int i = 0; i < n; ++i) {
            // SQLite numbers parameters from 1, Params() from 0. A plain ? has no name and gives
            // null; ":id" is stored as "id", cut to 100 bytes, while the @ and $ forms do not set
            // a name here.
            const char* name = sqlite3_bind_parameter_name(StatementH, i + 1);
            if (name && name[0] == ':') Params().GetItem(i)->Name = std::string(name + 1).substr(0, 100);
        }
    }
}

void TSQLiteCursor::PrepareSelect(const std::string& sql) {
    Columns().Clear();
    // PrepareCommand would finalize a live statement without a word; this reports a caller that
    // had not finished with the previous one.
    if (StatementH) AssertionFailed("SQLiteCursor", "Cursor must be finalized before new select");
    PrepareCommand(sql);
    if (!StatementH) return;
    using sqlitecursor_detail::Text;
    const int n = sqlite3_column_count(StatementH);
    SetColumnCount(n);
    MultiOrigins = false;
    for (int i = 0; i < n; ++i) {
        auto* c = static_cast<TSQLColumn*>(Columns().GetItem(i));
        c->Name = Text(sqlite3_column_name(StatementH, i));
        // The declared type is null for an expression, which UpperASCII turns into an empty type.
        c->SetDeclaredType(sqlitecursor_detail::UpperASCII(sqlite3_column_decltype(StatementH, i)));
        c->OriginDatabase = Text(sqlite3_column_database_name(StatementH, i));
        c->OriginTable = Text(sqlite3_column_table_name(StatementH, i));
        c->OriginField = Text(sqlite3_column_origin_name(StatementH, i));
        // A table of an attached database is cached under its alias and a dot.
        if (!c->OriginTable.empty() && c->OriginDatabase != "main" && !c->OriginDatabase.empty())
            c->OriginTable = c->OriginDatabase + "." + c->OriginTable;
        // Comparing neighbours is enough: if no column differs from the one before it, all share
        // one origin. An expression has an empty origin, so "SELECT a, a+1 FROM t" sets
        // MultiOrigins as well.
        if (i > 0) {
            auto* p = static_cast<TSQLColumn*>(Columns().GetItem(i - 1));
            if (p->OriginDatabase != c->OriginDatabase || p->OriginTable != c->OriginTable)
                MultiOrigins = true;
        }
    }
}

// Turns the cursor's present columns into an INSERT for the table and leaves it prepared, with the
// columns back in place and each parameter described like the column at the same position.
void TSQLiteCursor::PrepareInsert(const std::string& tableName) {
    // A free description: it joins no cache and keeps copies of the columns, which the
    // preparation below clears from the cursor.
    TSQLiteTable table(nullptr, SQLite());
    table.TableName = tableName;
    table.Columns->Assign(Columns());
    Finalize();
    PrepareCommand(Connection->SubstituteSQLVars(table.GetInsertSQL(TInsertOption::ioInsert)));
    Columns().Assign(*table.Columns);
    // Parameter i is paired with column i, so this relies on the INSERT naming its parameters in
    // column order. The double bound covers a statement with fewer parameters than columns.
    for (int i = 0; i < ParamCount() && i < table.Columns->Count(); ++i) {
        Params().GetItem(i)->Assign(*(*table.Columns)[i]);
        InitFieldValue(Params().GetItem(i)->Value);
    }
}

// Creates a table from the cursor's columns and ends ready to insert into it. The order matters:
// SQLite resolves table names while compiling, so the table must exist before PrepareInsert.
void TSQLiteCursor::New(const std::string& tableName) {
    TSQLiteTable table(nullptr, SQLite());
    table.NewTableName = tableName;
    table.Creating = true;
    table.NewColumns->Assign(Columns());
    Connection->Execute(table.GetCreateSQL(false, false));
    Connection->InvalidateTables();
    PrepareInsert(tableName);
}

// Takes a single step and resets, so the statement can run again with new values; a reset keeps
// the bindings. If the statement yields rows, they are abandoned after the first.
int TSQLiteCursor::Execute() {
    if (!StatementH) return 0;
    SQLite()->BeforeStep(StatementH);
    Error = sqlite3_step(StatementH);
    if (Error != SQLITE_DONE && Error != SQLITE_ROW) {
        const int rc = Error;
        // Reset before the error is raised, since an exception would otherwise leave the statement
        // active and possibly holding its lock.
        sqlite3_reset(StatementH);
        Connection->CheckError(rc, SQL);
    }
    AffectedRows = sqlite3_changes(ConnectionH);
    Connection->AffectedRows = AffectedRows;
    Connection->TransactionAffected += AffectedRows;
    // A statement that stopped at a row is ended by the reset, which can itself fail, so its
    // result is checked as well.
    Connection->CheckError(sqlite3_reset(StatementH), SQL);
    // A Fetch after Execute returns false until Reset is called.
    Done = true;
    return AffectedRows;
}

// True means a row is current. A command without result columns runs entirely within the first
// call, which returns false. Done has to be tested first, because sqlite3_step on a finished
// statement starts it over.
bool TSQLiteCursor::Fetch() {
    if (!StatementH || Done) return false;
    const bool command = sqlite3_column_count(StatementH) == 0;
    if (command) Chat(LastStatement);
    // RowCount is 0 just before the first row, so the watchers hear of the start of the statement
    // and not of each row.
    if (RowCount == 0) SQLite()->BeforeStep(StatementH);
    bool retried = false;
    while (true) {
        const int rc = sqlite3_step(StatementH);
        if (rc == SQLITE_ROW) {
            // Collects pointers to the columns' values once per run, sparing GetValue the column
            // lookup for each field. The size test rebuilds the list if the number of columns has
            // changed meanwhile.
            if (++RowCount == 1 || FValues.size() != static_cast<size_t>(ColumnCount())) {
                FValues.clear();
                for (const auto& c : Columns()) FValues.push_back(&c->Value);
            }
            ClearRowValues();
            return true;
        }
        if (rc == SQLITE_DONE) {
            Done = true;
            break;
        }
        if (rc == sqlitecursor_detail::IOErrFStat) {
            // The statement belongs to the old handle, so it goes before Reconnect replaces that
            // handle; the cursor's own copy of the handle is then renewed.
            Finalize();
            TSQLiteConnection* c = SQLite();
            c->Reconnect();
            ConnectionH = c->ConnectionH;
            // Starting over silently is acceptable only if nobody can notice. After delivered rows
            // the caller would get them twice, and inside a transaction earlier work may be gone.
            // The retried flag limits it to one attempt, so a drive that keeps failing ends in the
            // exception.
            if (c->InTransaction() || RowCount > 0 || retried)
                throw ESQLException("SQL connection was interrupted but re-established. Please try again.",
                                    SQL, c->ConnectionString);
            retried = true;
            const std::string sql = SQL;
            PrepareSelect(sql);
            continue;
        }
        Connection->CheckError(rc, std::string());
        return false;
    }
    // Clears at the end too, so that no column keeps a pointer into a row that is gone.
    ClearRowValues();
    if (!command) return false;
    const int rows = sqlite3_changes(ConnectionH);
    CountChanges(rows);
    Connection->AffectedRows = AffectedRows;
    Connection->TransactionAffected += rows;
    return false;
}

// Just marks the values as unread; GetValue fetches a field when it is first asked for. Before the
// first row and after Finalize the pointer list is empty, hence the way through Columns().
void TSQLiteCursor::ClearRowValues() {
    if (FValues.size() == static_cast<size_t>(ColumnCount()))
        for (TFieldValue* v : FValues) v->StorageType = stUnknown;
    else
        for (const auto& c : Columns()) c->Value.StorageType = stUnknown;
}

// The value's own storage is the short way; other kinds go through the base class's conversion.
// GetFloat works alike.
int64_t TSQLiteCursor::GetInt64(int fieldIndex) {
    const TFieldValue* v = RowValue(fieldIndex);
    return v->StorageType == stInt64 ? v->IntVal : TDataCursor::GetInt64(fieldIndex);
}

double TSQLiteCursor::GetFloat(int fieldIndex) {
    const TFieldValue* v = RowValue(fieldIndex);
    return v->StorageType == stDouble ? v->FloatVal : TDataCursor::GetFloat(fieldIndex);
}

// For text and blobs the pointer is SQLite's own memory, with no copy made, so the caller must be
// done with it before the next Fetch or Reset.
const void* TSQLiteCursor::GetBytes(int fieldIndex, int32_t& size) {
    const TFieldValue* v = RowValue(fieldIndex);
    if (v->StorageType == stPointerUTF8 || v->StorageType == stPointer) {
        size = v->Length;
        return v->PointerVal;
    }
    return TDataCursor::GetBytes(fieldIndex, size);
}

namespace {

// A column's number: 1 with it in Value, 0 for NULL, -1 for text or a blob (the cursor's own
// conversion reads those). A NUMERIC column keeps a whole number as an integer.
inline int NumberOfValue(sqlite3_value* sv, double& value) {
    switch (sqlite3_value_type(sv)) {
        case SQLITE_FLOAT: value = sqlite3_value_double(sv); return 1;
        // A double holds whole numbers exactly up to 2^53; larger ones are rounded here, so
        // identifiers are better read with ReadInt64.
        case SQLITE_INTEGER: value = static_cast<double>(sqlite3_value_int64(sv)); return 1;
        case SQLITE_NULL: return 0;
        default: return -1;
    }
}

}  // namespace

// Returns false for NULL and then leaves value untouched, unlike ReadFloats, which stores 0. It
// needs a current row, as do the other Read functions, because they ask the statement directly and
// bypass the cached value.
bool TSQLiteCursor::ReadFloat(int fieldIndex, double& value) {
    const int number = NumberOfValue(sqlite3_column_value(StatementH, fieldIndex), value);
    if (number < 0) value = GetFloat(fieldIndex);
    return number != 0;
}

uint32_t TSQLiteCursor::ReadFloats(int first, int count, double* values) {
    // Without a call per column: a walk reads four numbers of every row this way.
    uint32_t nulls = 0;
    // The result has one bit per column, hence the limit of 32; entries of values beyond it are
    // not written. For 3.5, NULL, 7, NULL the values become 3.5, 0, 7, 0 and the result is 2 + 8 =
    // 10.
    for (int i = 0; i < count && i < 32; ++i) {
        values[i] = 0;
        const int number = NumberOfValue(sqlite3_column_value(StatementH, first + i), values[i]);
        if (number < 0) values[i] = GetFloat(first + i);
        if (number == 0) nulls |= 1u << i;
    }
    return nulls;
}

// False means NULL, with value unchanged. A float or text takes the conversion of GetInt64.
bool TSQLiteCursor::ReadInt64(int fieldIndex, int64_t& value) {
    sqlite3_value* sv = sqlite3_column_value(StatementH, fieldIndex);
    switch (sqlite3_value_type(sv)) {
        case SQLITE_INTEGER: value = sqlite3_value_int64(sv); return true;
        case SQLITE_NULL: return false;
        default: value = GetInt64(fieldIndex); return true;
    }
}

// SQLite gives a null pointer for an empty blob, so the result does not tell it from NULL: both
// are null with size 0.
const void* TSQLiteCursor::ReadBytes(int fieldIndex, int32_t& size) {
    sqlite3_value* sv = sqlite3_column_value(StatementH, fieldIndex);
    switch (sqlite3_value_type(sv)) {
        case SQLITE_BLOB: {
            const void* p = sqlite3_value_blob(sv);
            size = sqlite3_value_bytes(sv);
            return p;
        }
        case SQLITE_NULL: size = 0; return nullptr;
        default: return GetBytes(fieldIndex, size);
    }
}

bool TSQLiteCursor::ReadText(int fieldIndex, std::string& value) {
    sqlite3_value* sv = sqlite3_column_value(StatementH, fieldIndex);
    switch (sqlite3_value_type(sv)) {
        case SQLITE_TEXT: {
            // Text before its length: asking for the length first could convert it again.
            const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(sv));
            // A copy with explicit length: it outlives the row and keeps zero bytes inside the
            // text.
            value.assign(p ? p : "", static_cast<size_t>(sqlite3_value_bytes(sv)));
            return true;
        }
        case SQLITE_NULL: return false;
        default: value = GetText(fieldIndex); return true;
    }
}

// Takes the statement back to its start with its parameters still bound. RowCount 0 makes the next
// Fetch tell the watchers again and rebuild the pointer list.
void TSQLiteCursor::Reset() {
    if (StatementH) Connection->CheckError(sqlite3_reset(StatementH), std::string());
    ClearRowValues();
    Done = false;
    RowCount = 0;
}

void TSQLiteCursor::Finalize() {
    // Cleared even without a statement: the pointers lead into the columns, which PrepareCommand
    // clears right after this call.
    FValues.clear();
    if (!StatementH) return;
    sqlite3_finalize(StatementH);
    StatementH = nullptr;
    Done = true;
}

// Reads a field of the current row once and keeps it in the column until ClearRowValues. Text and
// blobs are held as borrowed pointers, so a value that must outlast the row has to be copied by
// the caller.
PFieldValue TSQLiteCursor::GetValue(int fieldIndex) {
    TFieldValue& v = static_cast<size_t>(fieldIndex) < FValues.size()
                         ? *FValues[static_cast<size_t>(fieldIndex)]
                         : Columns().GetItem(fieldIndex)->Value;
    if (v.StorageType != stUnknown) return &v;
    // One call that locks the connection, then reads of the value that do not: the value is
    // "unprotected", which only matters to other threads, and a connection has one thread.
    sqlite3_value* sv = sqlite3_column_value(StatementH, fieldIndex);
    switch (sqlite3_value_type(sv)) {
        case SQLITE_INTEGER:
            v.StorageType = stInt64;
            v.Length = 0;
            v.IntVal = sqlite3_value_int64(sv);
            break;
        case SQLITE_FLOAT:
            v.StorageType = stDouble;
            v.Length = 0;
            v.FloatVal = sqlite3_value_double(sv);
            break;
        case SQLITE_TEXT:
            // Text before its length: asking for the length first could convert it again.
            v.PointerVal = sqlite3_value_text(sv);
            v.Length = sqlite3_value_bytes(sv);
            v.StorageType = stPointerUTF8;
            break;
        case SQLITE_BLOB:
            v.PointerVal = static_cast<const Byte*>(sqlite3_value_blob(sv));
            v.Length = sqlite3_value_bytes(sv);
            v.StorageType = stPointer;
            break;
        default:
            v.StorageType = stNull;
            v.Length = 0;
            v.IntVal = 0;
            break;
    }
    return &v;
}

// Names the kind of value, not the way GetValue holds it: text is stBytesUTF8 here but
// stPointerUTF8 there.
TStorageType TSQLiteCursor::GetStorageType(int fieldIndex) {
    Columns().GetItem(fieldIndex);
    switch (sqlite3_column_type(StatementH, fieldIndex)) {
        case SQLITE_INTEGER: return stInt64;
        case SQLITE_FLOAT: return stDouble;
        case SQLITE_TEXT: return stBytesUTF8;
        case SQLITE_BLOB: return stBytes;
        case SQLITE_NULL: return stNull;
        default: return stUnknown;
    }
}

int32_t TSQLiteCursor::GetColumnSize(int fieldIndex) {
    Columns().GetItem(fieldIndex);
    // Bytes, not characters. SQLite converts a number to text for this, so the integer 1234 gives
    // 4; NULL gives 0.
    return sqlite3_column_bytes(StatementH, fieldIndex);
}

// The base class stores the value in Params() first, and what is bound is read back from there.
// SQLite refuses to bind while a statement is under way, so it must be reset or not yet stepped.
void TSQLiteCursor::SetValue(int fieldIndex, const TFieldValue* value, bool copy) {
    TSQLCursor::SetValue(fieldIndex, value, copy);
    if (!StatementH || !value) return;
    const TFieldValue& v = Params().GetItem(fieldIndex)->Value;
    const int i = fieldIndex + 1;
    switch (v.StorageType) {
        case stInt64: sqlite3_bind_int64(StatementH, i, v.IntVal); break;
        case stDouble: sqlite3_bind_double(StatementH, i, v.FloatVal); break;
        case stUnknown:
        case stNull:
        case stBLOBStub: sqlite3_bind_null(StatementH, i); break;
        default: {
            int32_t len = 0;
            const Byte* data = v.GetData(len);
            // Bytes held inline in the parameter move with it: let SQLite copy those.
            const bool inlineBytes = v.StorageType == st8Bytes || v.StorageType == st8BytesUTF8;
            // With SQLITE_STATIC SQLite keeps just the pointer: a caller passing copy as false
            // must keep the bytes alive and unchanged until the statement has run or the parameter
            // is bound anew.
            auto destructor = copy || inlineBytes ? SQLITE_TRANSIENT : SQLITE_STATIC;
            if (v.IsText())
                sqlite3_bind_text(StatementH, i, reinterpret_cast<const char*>(data ? data : reinterpret_cast<const Byte*>("")),
                                  len, destructor);
            else  // a nil pointer would bind NULL: an empty BLOB must stay an empty BLOB
                sqlite3_bind_blob(StatementH, i, data ? data : reinterpret_cast<const Byte*>(""), len, destructor);
        }
    }
}

// Passes fields of the source's current row straight to this statement, leaving Params() as it
// was. With firstParam 2 and columns {4, 0}, column 4 goes to SQLite's parameter 3 and column 0 to
// parameter 4.
void TSQLiteCursor::BindColumnsOf(TSQLiteCursor& source, const std::vector<int>& columns, int firstParam) {
    if (!StatementH || !source.StatementH) return;
    sqlite3_stmt* from = source.StatementH;
    for (size_t p = 0; p < columns.size(); ++p) {
        const int i = firstParam + static_cast<int>(p) + 1;
        // One call that locks the source's connection per value, as in GetValue.
        sqlite3_value* v = sqlite3_column_value(from, columns[p]);
        switch (sqlite3_value_type(v)) {
            case SQLITE_INTEGER: sqlite3_bind_int64(StatementH, i, sqlite3_value_int64(v)); break;
            case SQLITE_FLOAT: sqlite3_bind_double(StatementH, i, sqlite3_value_double(v)); break;
            case SQLITE_TEXT: {
                // Text before its length: asking for the length first could convert it again.
                const unsigned char* text = sqlite3_value_text(v);
                // Copied by SQLite, since the source's memory is gone once that cursor moves on,
                // perhaps before this statement runs.
                sqlite3_bind_text(StatementH, i, text ? reinterpret_cast<const char*>(text) : "",
                                  sqlite3_value_bytes(v), SQLITE_TRANSIENT);
                break;
            }
            case SQLITE_BLOB: {
                // A nil pointer would bind NULL: an empty BLOB must stay an empty BLOB.
                const void* bytes = sqlite3_value_blob(v);
                sqlite3_bind_blob(StatementH, i, bytes ? bytes : "", sqlite3_value_bytes(v), SQLITE_TRANSIENT);
                break;
            }
            default: sqlite3_bind_null(StatementH, i); break;
        }
    }
}

// Appends a complete row and counts it itself, so EndRow must not follow. Rows of one batch need
// the same number of columns, because BindTo finds a row by multiplying with FPerRow.
void TSQLiteRowBatch::Add(TSQLiteCursor& source, const std::vector<int>& columns) {
    FPerRow = columns.size();
    ++FRows;
    if (!source.StatementH) {
        // A source without a statement still yields a full row of NULLs, which keeps the later
        // rows at their places.
        for (size_t i = 0; i < columns.size(); ++i) Next(SQLITE_NULL);
        return;
    }
    for (const int c : columns) {
        // One call that locks the source's connection per value, as in GetValue.
        sqlite3_value* v = sqlite3_column_value(source.StatementH, c);
        const int type = sqlite3_value_type(v);
        switch (type) {
            case SQLITE_INTEGER: Next(type).Int = sqlite3_value_int64(v); break;
            case SQLITE_FLOAT: Next(type).Float = sqlite3_value_double(v); break;
            case SQLITE_TEXT:
            case SQLITE_BLOB: {
                TValue& out = Next(type);
                // The pointer before the length: asking for the length first could convert the text again.
                const void* bytes = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(v))
                                                        : sqlite3_value_blob(v);
                out.Length = sqlite3_value_bytes(v);
                // An offset rather than a pointer, because FBytes may move when it grows.
                out.Offset = FBytes.size();
                if (bytes) FBytes.append(static_cast<const char*>(bytes), static_cast<size_t>(out.Length));
                else out.Length = 0;
                break;
            }
            default: Next(SQLITE_NULL); break;
        }
    }
}

void TSQLiteRowBatch::AddNull() { Next(SQLITE_NULL); }

void TSQLiteRowBatch::AddInt64(int64_t value) { Next(SQLITE_INTEGER).Int = value; }

void TSQLiteRowBatch::AddFloat(double value) {
    // A double that IsIntegralDouble accepts is stored as an integer, whereas Add keeps a FLOAT
    // from SQLite as a float.
    if (datacursor_detail::IsIntegralDouble(value)) return AddInt64(static_cast<int64_t>(value));
    Next(SQLITE_FLOAT).Float = value;
}

// The bytes are copied into FBytes, so the caller's buffer may go right away.
void TSQLiteRowBatch::AddText(std::string_view value) {
    TValue& out = Next(SQLITE_TEXT);
    out.Offset = FBytes.size();
    out.Length = static_cast<int32_t>(value.size());
    FBytes.append(value);
}

void TSQLiteRowBatch::AddBlob(const void* data, size_t size) {
    TValue& out = Next(SQLITE_BLOB);
    out.Offset = FBytes.size();
    out.Length = static_cast<int32_t>(size);
    if (size > 0) FBytes.append(static_cast<const char*>(data), size);
}

// Sorts a value into the typed functions above. A null pointer becomes NULL, as does stBLOBStub,
// which SetValue binds the same way.
void TSQLiteRowBatch::AddValue(const TFieldValue* value) {
    if (!value) return AddNull();
    switch (value->StorageType) {
        case stInt64: return AddInt64(value->IntVal);
        case stDouble: return AddFloat(value->FloatVal);
        case stUnknown:
        case stNull:
        case stBLOBStub: return AddNull();
        default: {
            int32_t len = 0;
            const Byte* data = value->GetData(len);
            // Missing data becomes an empty text or blob, not NULL.
            if (len < 0 || !data) len = 0;
            const std::string_view bytes(reinterpret_cast<const char*>(data), static_cast<size_t>(len));
            if (value->IsText())
                AddText(bytes);
            else
                AddBlob(bytes.data(), bytes.size());
        }
    }
}

// Closes a row built from the single-value functions. After a first row of 3 values FPerRow is 3,
// and after the second the batch must hold 3 * 2 = 6.
void TSQLiteRowBatch::EndRow() {
    // The first row sets the width; no division per row.
    if (FRows++ == 0) FPerRow = FValues.size();
    TARVIK_ASSERT(FPerRow * static_cast<size_t>(FRows) == FValues.size(), "SQLite",
                  "every row of a batch has as many values as the first");
}

// Binds from the target's parameter 1 on, row after row. With 3 values per row, firstRow 2 and
// rows 2, values 6 to 11 go to parameters 1 to 6, so the statement needs rows * FPerRow
// parameters.
void TSQLiteRowBatch::BindTo(TSQLiteCursor& target, int firstRow, int rows) const {
    sqlite3_stmt* to = target.StatementH;
    if (!to) return;
    const size_t first = static_cast<size_t>(firstRow) * FPerRow;
    const size_t count = static_cast<size_t>(rows) * FPerRow;
    // Stops at the last stored value; parameters beyond it keep their earlier bindings.
    for (size_t k = 0; k < count && first + k < FValues.size(); ++k) {
        const TValue& v = FValues[first + k];
        const int i = static_cast<int>(k) + 1;
        // data() is never nil, so an empty BLOB stays an empty BLOB and does not turn NULL.
        switch (v.Type) {
            case SQLITE_INTEGER: sqlite3_bind_int64(to, i, v.Int); break;
            case SQLITE_FLOAT: sqlite3_bind_double(to, i, v.Float); break;
            // SQLite reads these bytes when the statement runs, so the batch must not be added to,
            // cleared or destroyed between BindTo and the end of that run.
            case SQLITE_TEXT: sqlite3_bind_text(to, i, FBytes.data() + v.Offset, v.Length, SQLITE_STATIC); break;
            case SQLITE_BLOB: sqlite3_bind_blob(to, i, FBytes.data() + v.Offset, v.Length, SQLITE_STATIC); break;
            default: sqlite3_bind_null(to, i); break;
        }
    }
}

// FPerRow stays as it is, because the next first row sets it again, through Add or EndRow.
void TSQLiteRowBatch::Clear() {
    FValues.clear();
    FBytes.clear();
    FRows = 0;
}

}  // namespace tarvik
