/*
 * Connects the program's SQL classes to a MySQL or MariaDB server through the C client library. A
 * cursor prepares a statement, points the library's bindings at memory inside its column and
 * parameter objects, runs the statement on the first fetch and converts a column only when its
 * value is asked for. The order is therefore prepare, set parameters, fetch, read values, and the
 * column objects must outlive the statement that writes into them. The connection opens and closes
 * the session, sets its SQL mode and character set, and runs scripts without parameters directly.
 * The table class reads columns and indexes from the server's SHOW statements into the shared
 * table model.
 */
#include "data/MySQLCursor.h"

#include "core/DataCore.h"
#include "data/ConnectionString.h"
#include "data/FieldValues.h"
#include "platform/rtl/Assert.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tarvik {

namespace {

constexpr const char* kMySQLModule = "MySQLCursor";

// IsReservedWord walks through this list ignoring case. The array size must change together with
// the words: too small a size does not compile, and too large a one leaves null pointers at the
// end.
const std::array<const char*, 226> kMySQLReservedWords = {
    "ACCESSIBLE", "ADD", "ALL", "ALTER", "ANALYZE", "AND", "AS", "ASC", "ASENSITIVE", "BEFORE", "BETWEEN",
    "BIGINT", "BINARY", "BLOB", "BOTH", "BY", "CALL", "CASCADE", "CASE", "CHANGE", "CHAR", "CHARACTER",
    "CHECK", "COLLATE", "COLUMN", "CONDITION", "CONSTRAINT", "CONTINUE", "CONVERT", "CREATE", "CROSS",
    "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_USER", "CURSOR", "DATABASE", "DATABASES",
    "DAY_HOUR", "DAY_MICROSECOND", "DAY_MINUTE", "DAY_SECOND", "DEC", "DECIMAL", "DECLARE", "DEFAULT",
    "DELAYED", "DELETE", "DESC", "DESCRIBE", "DETERMINISTIC", "DISTINCT", "DISTINCTROW", "DIV", "DOUBLE",
    "DROP", "DUAL", "EACH", "ELSE", "ELSEIF", "ENCLOSED", "ESCAPED", "EXISTS", "EXIT", "EXPLAIN", "FALSE",
    "FETCH", "FLOAT", "FLOAT4", "FLOAT8", "FOR", "FORCE", "FOREIGN", "FROM", "FULLTEXT", "GRANT", "GROUP",
    "HAVING", "HIGH_PRIORITY", "HOUR_MICROSECOND", "HOUR_MINUTE", "HOUR_SECOND", "IF", "IGNORE", "IN",
    "INDEX", "INFILE", "INNER", "INOUT", "INSENSITIVE", "INSERT", "INT", "INT1", "INT2", "INT3", "INT4",
    "INT8", "INTEGER", "INTERVAL", "INTO", "IS", "ITERATE", "JOIN", "KEY", "KEYS", "KILL", "LEADING", "LEAVE",
    "LEFT", "LIKE", "LIMIT", "LINEAR", "LINES", "LOAD", "LOCALTIME", "LOCALTIMESTAMP", "LOCK", "LONG",
    "LONGBLOB", "LONGTEXT", "LOOP", "LOW_PRIORITY", "MASTER_SSL_VERIFY_SERVER_CERT", "MATCH", "MAXVALUE",
    "MEDIUMBLOB", "MEDIUMINT", "MEDIUMTEXT", "MIDDLEINT", "MINUTE_MICROSECOND", "MINUTE_SECOND", "MOD",
    "MODIFIES", "NATURAL", "NOT", "NO_WRITE_TO_BINLOG", "NULL", "NUMERIC", "ON", "OPTIMIZE", "OPTION",
    "OPTIONALLY", "OR", "ORDER", "OUT", "OUTER", "OUTFILE", "PRECISION", "PRIMARY", "PROCEDURE", "PURGE",
    "RANGE", "READ", "READS", "READ_WRITE", "REAL", "REFERENCES", "REGEXP", "RELEASE", "RENAME", "REPEAT",
    "REPLACE", "REQUIRE", "RESIGNAL", "RESTRICT", "RETURN", "REVOKE", "RIGHT", "RLIKE", "SCHEMA", "SCHEMAS",
    "SECOND_MICROSECOND", "SELECT", "SENSITIVE", "SEPARATOR", "SET", "SHOW", "SIGNAL", "SMALLINT", "SPATIAL",
    "SPECIFIC", "SQL", "SQLEXCEPTION", "SQLSTATE", "SQLWARNING", "SQL_BIG_RESULT", "SQL_CALC_FOUND_ROWS",
    "SQL_SMALL_RESULT", "SSL", "STARTING", "STRAIGHT_JOIN", "TABLE", "TERMINATED", "THEN", "TINYBLOB",
    "TINYINT", "TINYTEXT", "TO", "TRAILING", "TRIGGER", "TRUE", "UNDO", "UNION", "UNIQUE", "UNLOCK",
    "UNSIGNED", "UPDATE", "USAGE", "USE", "USING", "UTC_DATE", "UTC_TIME", "UTC_TIMESTAMP", "VALUES",
    "VARBINARY", "VARCHAR", "VARCHARACTER", "VARYING", "WHEN", "WHERE", "WHILE", "WITH", "WRITE", "XOR",
    "YEAR_MONTH", "ZEROFILL",
};

// Compression, ignore space, interactive, multiple statements, remember options; local files
// are left out so the server cannot ask for the client's files.
constexpr unsigned long kClientFlags = 0x800105A0UL & ~0x80UL;

// Character set 63 is MySQL's binary set. It is the only mark that separates BLOB from TEXT or
// VARBINARY from VARCHAR, as each pair shares one field type number.
bool IsBinaryField(const MYSQL_FIELD& f) { return f.charsetnr == 63; }

}  // namespace

void LoadMySQLClient() {
    // The library is linked; a build without it has no such driver. A broken installation
    // reports no client version.
    if (mysql_get_client_version() == 0) throw Exception("libmariadb.dll not found");
}

// ---- column ----

void TMySQLColumn::SetDeclaredType(const std::string& typeName) {
    TSQLColumn::SetDeclaredType(typeName);
    // The length is cut off before comparing: "int(11)" becomes "INT" and gives ctInteger. Without
    // a bracket, find returns npos and substr keeps the whole name.
    const std::string base = UpperCase(Trim(typeName.substr(0, typeName.find('('))));
    static const std::vector<std::pair<std::vector<const char*>, TColumnType>> kinds = {
        {{"INT", "TINYINT", "BIGINT", "SMALLINT", "MEDIUMINT", "BIT"}, ctInteger},
        {{"DOUBLE", "FLOAT", "DECIMAL"}, ctFloat},
        {{"DATE", "TIME", "DATETIME", "TIMESTAMP", "YEAR"}, ctDateTime},
        {{"BINARY", "VARBINARY", "BLOB", "LONGBLOB", "TINYBLOB", "MEDIUMBLOB"}, ctBLOB},
        {{"GEOMETRY", "POINT", "LINESTRING", "POLYGON", "MULTIPOINT", "MULTILINESTRING", "MULTIPOLYGON",
          "GEOMETRYCOLLECTION"},
         ctGeometry}};
    // Names that are not in the table stay text; "VARCHAR(255)" ends up here.
    ColumnType = ctText;
    for (const auto& [names, type] : kinds)
        for (const char* n : names)
            if (base == n) ColumnType = type;
}

// ---- cursor ----

TMySQLCursor::TMySQLCursor(TMySQLConnection* connection) : TSQLCursor(connection), ConnectionH(connection->ConnectionH) {
    // Columns and parameters must be of this class because their ValIsNull, ValLength,
    // ValTruncated and TimeVal members are the memory the bindings point to.
    ColumnClass = [](TDataColumns* c) { return std::unique_ptr<TDataColumn>(std::make_unique<TMySQLColumn>(c)); };
}

TMySQLCursor::~TMySQLCursor() { Finalize(); }

TMySQLConnection* TMySQLCursor::MySQL() const { return static_cast<TMySQLConnection*>(Connection); }

// Can be called repeatedly, since the handle is cleared after closing. PrepareCommand relies on
// this to reuse one cursor for several statements.
void TMySQLCursor::Finalize() {
    if (StatementH) MySQL()->Error = mysql_stmt_close(StatementH);
    StatementH = nullptr;
    Executed = false;
}

// Does not return. The statement's own message is read here because the connection's error text is
// a separate one.
void TMySQLCursor::RaiseError() {
    const int code = StatementH ? int(mysql_stmt_errno(StatementH)) : 1;
    const std::string text = StatementH ? mysql_stmt_error(StatementH) : std::string();
    // Code 0 is raised to 1, since CheckError2 treats 0 as success and would return without an
    // exception.
    Connection->CheckError2(code == 0 ? 1 : code, text, SQL);
    throw ESQLException(text, SQL, HidePassword(Connection->ConnectionString));
}

void TMySQLCursor::PrepareCommand(const std::string& sql) {
    // The old statement is closed before the columns and parameters its bindings point to are
    // changed.
    Finalize();
    SQL = sql;
    SetColumnCount(0);
    RowCount = 0;
    AffectedRows = 0;
    Done = false;
    Executed = false;
    if (!MySQL()->Connected) MySQL()->Connect();
    // The handle is taken again here because the connection may have been opened only after this
    // cursor was created.
    ConnectionH = MySQL()->ConnectionH;
    for (int attempt = 0;; ++attempt) {
        StatementH = mysql_stmt_init(ConnectionH);
        if (!StatementH) Connection->CheckError(1, SQL);
        Error = mysql_stmt_prepare(StatementH, SQL.data(), SQL.size());
        if (Error == 0) break;
        Error = int(mysql_stmt_errno(StatementH));
        // 2006 and 2013 are the client's codes for a server that has gone away and a connection
        // lost during a query. Only the first attempt answers them with a reconnect; a second
        // failure or another error is raised, so the loop ends after two rounds at most.
        if (attempt == 0 && (Error == 2006 || Error == 2013) && ConnectionH) {
            Connection->Reconnect();
            mysql_stmt_close(StatementH);
            StatementH = nullptr;
            continue;
        }
        RaiseError();
    }
    const int n = int(mysql_stmt_param_count(StatementH));
    SetParamCount(n);
    // Each binding points into its parameter object, so the number of parameters must not change
    // until the statement is closed. A parameter that SetValue does not touch is sent as NULL.
    Parameters.assign(size_t(n), MYSQL_BIND{});
    for (int i = 0; i < n; ++i) {
        MYSQL_BIND& b = Parameters[size_t(i)];
        b.buffer = &Par(i)->Value.IntVal;
        b.buffer_length = 8;
        b.buffer_type = MYSQL_TYPE_NULL;
        b.is_null = &Par(i)->ValIsNull;
        Par(i)->ValIsNull = 1;
    }
}

void TMySQLCursor::PrepareSelect(const std::string& sql) {
    SetColumnCount(0);
    PrepareCommand(sql);
    MYSQL_RES* meta = mysql_stmt_result_metadata(StatementH);
    if (!meta) {
        // Null metadata means either a failure or a statement without a result, such as an INSERT;
        // the error number tells them apart. In the second case the cursor keeps zero columns and
        // Fetch only runs the statement.
        if (mysql_stmt_errno(StatementH) != 0) RaiseError();
        return;
    }
    const int n = int(mysql_num_fields(meta));
    const MYSQL_FIELD* fields = mysql_fetch_fields(meta);
    SetColumnCount(n);
    Bindings.assign(size_t(n), MYSQL_BIND{});
    for (int i = 0; i < n; ++i) {
        const MYSQL_FIELD& f = fields[i];
        TMySQLColumn* c = Col(i);
        MYSQL_BIND& b = Bindings[size_t(i)];
        c->Name = f.name ? f.name : "";
        c->DeclaredTypeNum = int32_t(f.type);
        // The length is unsigned and can exceed the signed field: 4294967295 for a LONGTEXT is
        // stored as 2147483647.
        c->MaxLength = int32_t(std::min<unsigned long>(f.length, 0x7FFFFFFF));
        c->PrimaryKey = (f.flags & PRI_KEY_FLAG) != 0;
        c->NotNull = (f.flags & NOT_NULL_FLAG) != 0;
        c->Unique = (f.flags & UNIQUE_KEY_FLAG) != 0;
        c->OriginDatabase = f.db ? f.db : "";
        c->OriginTable = f.org_table ? f.org_table : "";
        c->OriginField = f.org_name ? f.org_name : "";
        const bool bin = IsBinaryField(f);
        b.is_null = &c->ValIsNull;
        // For values of varying length only the eight payload bytes of the record are bound. A
        // six-byte text fits; a text of 20 bytes arrives cut off with ValLength 20, and GetValue
        // then fetches it in full. This avoids reserving MaxLength bytes for each column.
        auto variable = [&](const char* declared, const char* declaredBin) {
            c->DeclaredType = bin ? declaredBin : declared;
            c->ColumnType = bin ? ctBLOB : ctText;
            b.buffer = &c->Value.IntVal;
            b.buffer_length = 8;
            b.buffer_type = f.type;
            b.length = &c->ValLength;
            b.error = &c->ValTruncated;
        };
        // The client library widens the integers to 64 bits and turns the others, DECIMAL
        // included, into double, so the value lands in the payload in its final form.
        auto number = [&](const char* declared, TColumnType type) {
            c->DeclaredType = declared;
            c->ColumnType = type;
            b.buffer = &c->Value.IntVal;
            b.buffer_length = 8;
            b.buffer_type = type == ctFloat ? MYSQL_TYPE_DOUBLE : MYSQL_TYPE_LONGLONG;
        };
        // Dates, times and timestamps are all received as one MYSQL_TIME, so GetValue needs a
        // single conversion for them.
        auto date = [&](const char* declared) {
            c->DeclaredType = declared;
            c->ColumnType = ctDateTime;
            b.buffer = &c->TimeVal;
            b.buffer_length = sizeof(MYSQL_TIME);
            b.buffer_type = MYSQL_TYPE_DATETIME;
            b.error = &c->ValTruncated;
        };
        // The numbers are the client library's field type codes; 0 and 246 are its old and new
        // DECIMAL.
        switch (int(f.type)) {
        case 0: case 246: number("DECIMAL", ctFloat); break;
        case 1: number("TINYINT", ctInteger); break;
        case 2: number("SMALLINT", ctInteger); break;
        case 3: number("INTEGER", ctInteger); break;
        case 4: number("FLOAT", ctFloat); break;
        case 5: number("DOUBLE", ctFloat); break;
        case 6: variable("NULL", "NULL"); break;
        case 7: date("TIMESTAMP"); break;
        case 8: number("BIGINT", ctInteger); break;
        case 9: number("MEDIUMINT", ctInteger); break;
        case 10: date("DATE"); break;
        case 11: date("TIME"); break;
        case 12: date("DATETIME"); break;
        case 13: number("YEAR", ctInteger); break;
        case 16: variable("BIT", "BIT"); break;
        case 247: variable("ENUM", "ENUM"); break;
        case 248: variable("SET", "SET"); break;
        case 249: variable("TINYTEXT", "TINYBLOB"); break;
        case 250: variable("MEDIUMTEXT", "MEDIUMBLOB"); break;
        case 251: variable("LONGTEXT", "LONGBLOB"); break;
        case 252: variable("TEXT", "BLOB"); break;
        case 253: variable("VARCHAR", "VARBINARY"); break;
        case 254: variable("CHAR", "BINARY"); break;
        case 255:
            variable("GEOMETRY", "GEOMETRY");
            // Overrides the text or BLOB type that the helper has just chosen from the character
            // set.
            c->ColumnType = ctGeometry;
            break;
        default: break;
        }
    }
    // Names were copied into the columns above, so nothing refers to the metadata after this.
    mysql_free_result(meta);
    if (mysql_stmt_bind_result(StatementH, Bindings.data())) RaiseError();
}

void TMySQLCursor::BindAndExecute() {
    // Bound again before each run, because SetValue replaces whole bindings and a parameter may
    // have changed its type since the last one.
    if (!Parameters.empty() && mysql_stmt_bind_param(StatementH, Parameters.data())) RaiseError();
    if (mysql_stmt_execute(StatementH)) RaiseError();
}

bool TMySQLCursor::Fetch() {
    if (!StatementH) return false;
    // The statement runs on the first call only; later calls just advance. Reset clears the flag,
    // and the next Fetch runs it again with the parameters then set.
    if (!Executed) {
        BindAndExecute();
        Executed = true;
        AffectedRows = int(mysql_stmt_affected_rows(StatementH));
        Connection->AffectedRows = AffectedRows;
        Connection->TransactionAffected += AffectedRows;
    }
    TDataCursor::Fetch();
    // Without result columns there is nothing to fetch, so an INSERT is executed above and then
    // reported as finished.
    const int rc = ColumnCount() > 0 ? mysql_stmt_fetch(StatementH) : MYSQL_NO_DATA;
    if (rc == MYSQL_NO_DATA) {
        Done = true;
        return false;
    }
    // Truncation is expected here, since longer texts and BLOBs do not fit their eight bound
    // bytes; GetValue deals with it.
    if (rc != 0 && rc != MYSQL_DATA_TRUNCATED) RaiseError();
    ++RowCount;
    // CurRow counts from zero: after the first row RowCount is 1 and CurRow is 0.
    CurRow = RowCount - 1;
    return true;
}

int TMySQLCursor::Execute() {
    // Unlike Fetch, this runs the statement on each call, so one prepared command can be repeated
    // with new parameters. Without a statement it returns 0.
    if (!StatementH) return 0;
    BindAndExecute();
    // A select run as a command leaves its rows on the server: drop them so the next
    // statement of the connection can run.
    mysql_stmt_free_result(StatementH);
    AffectedRows = int(mysql_stmt_affected_rows(StatementH));
    return AffectedRows;
}

void TMySQLCursor::Reset() {
    TSQLCursor::Reset();
    // The statement stays prepared on the server; only its running result is given up.
    if (StatementH && mysql_stmt_reset(StatementH)) RaiseError();
    Executed = false;
}

PFieldValue TMySQLCursor::GetValue(int fieldIndex) {
    PFieldValue v = TDataCursor::GetValue(fieldIndex);
    // A kind other than stUnknown means that the value was already converted, so repeated reads of
    // a field cost nothing more. Columns without a binding are returned unchanged.
    if (v->StorageType != stUnknown || Bindings.size() <= size_t(fieldIndex)) return v;
    TMySQLColumn* c = Col(fieldIndex);
    if (c->ValIsNull) {
        v->StorageType = stNull;
        return v;
    }
    switch (c->ColumnType) {
    case ctInteger:
        // The library has already written the number into the payload; only the kind is still
        // open.
        v->StorageType = stInt64;
        break;
    case ctFloat:
        v->StorageType = stDouble;
        break;
    case ctDateTime: {
        const MYSQL_TIME& t = c->TimeVal;
        // The fraction comes in microseconds and is passed in milliseconds, so 250000 becomes 250.
        // The time parts go from milliseconds up to hours here, while DecodeJulianDate in SetValue
        // returns them from hours down.
        double jd = EncodeJulianDate(int(t.year), int(t.month), int(t.day), int(t.second_part / 1000), int(t.second),
                                     int(t.minute), int(t.hour));
        // MySQL's TIME can be negative; the sign is applied to the whole number.
        if (t.neg) jd = -jd;
        v->FloatVal = jd;
        v->StorageType = stDouble;
        break;
    }
    case ctText:
    case ctBLOB: {
        // The full length of the value on the server, even when only eight bytes of it were
        // delivered.
        const int32_t len = int32_t(c->ValLength);
        if (c->ValTruncated || len > 8) {
            // The buffer must have its final size before its address goes into the binding,
            // because growing may move it.
            ReserveFieldBytes(*v, len);
            MYSQL_BIND b{};
            unsigned long got = 0;
            b.buffer = v->Bytes.data();
            b.buffer_length = unsigned(len);
            b.buffer_type = Bindings[size_t(fieldIndex)].buffer_type;
            b.length = &got;
            // Reads the column of the current row again from offset 0, this time completely. It
            // works only until the next row is fetched, so a long value has to be read while its
            // row is current.
            if (mysql_stmt_fetch_column(StatementH, &b, unsigned(fieldIndex), 0)) RaiseError();
        } else {
            TARVIK_ASSERT(len <= 8, kMySQLModule, nullptr);
            // A short value already sits in the payload. It is copied out before the record's
            // buffer is prepared and then stored there, so that short and long values end up in
            // the same form.
            uint8_t payload[8];
            std::memcpy(payload, &v->IntVal, 8);
            ReserveFieldBytes(*v, len);
            // An empty value may have no buffer at all, which memcpy must not be given.
            if (len > 0) std::memcpy(v->Bytes.data(), payload, size_t(len));
        }
        // The length is kept separately because the buffer is rounded up: 20 bytes of text lie in
        // a buffer of at least 32.
        v->Length = len;
        v->StorageType = c->ColumnType == ctText ? stBytesUTF8 : stBytes;
        break;
    }
    default:
        break;
    }
    return v;
}

void TMySQLCursor::SetValue(int fieldIndex, const TFieldValue* value, bool copy) {
    TDataCursor::SetValue(fieldIndex, value, copy);
    TMySQLColumn* p = Par(fieldIndex);
    MYSQL_BIND& b = Parameters[size_t(fieldIndex)];
    TFieldValue& v = p->Value;
    // Starts from an empty binding so that nothing of the previous value remains, such as the
    // length pointer of a text when a number follows.
    b = MYSQL_BIND{};
    b.is_null = &p->ValIsNull;
    // The eight payload bytes suit both Int64 and double; dates, texts and bytes replace this
    // address below.
    b.buffer = &v.IntVal;
    b.buffer_length = 8;
    if (!value || v.StorageType == stUnknown || v.StorageType == stNull) {
        p->ValIsNull = 1;
        b.buffer_type = MYSQL_TYPE_NULL;
        return;
    }
    p->ValIsNull = 0;
    switch (v.StorageType) {
    case stInt64:
        b.buffer_type = MYSQL_TYPE_LONGLONG;
        break;
    case stDouble:
        // A double is sent as a date only when the parameter is declared ctDateTime; otherwise the
        // Julian day would go out as a plain number.
        if (p->ColumnType == ctDateTime) {
            int y, m, d, h, mi, s, ms;
            DecodeJulianDate(v.FloatVal, y, m, d, h, mi, s, ms);
            p->TimeVal = MYSQL_TIME{};
            p->TimeVal.year = unsigned(y);
            p->TimeVal.month = unsigned(m);
            p->TimeVal.day = unsigned(d);
            p->TimeVal.hour = unsigned(h);
            p->TimeVal.minute = unsigned(mi);
            p->TimeVal.second = unsigned(s);
            // Milliseconds back to the microseconds of MYSQL_TIME: 250 becomes 250000.
            p->TimeVal.second_part = static_cast<unsigned long>(ms) * 1000;
            p->TimeVal.time_type = MYSQL_TIMESTAMP_DATETIME;
            b.buffer = &p->TimeVal;
            b.buffer_length = sizeof(MYSQL_TIME);
            b.buffer_type = MYSQL_TYPE_DATETIME;
        } else {
            b.buffer_type = MYSQL_TYPE_DOUBLE;
        }
        break;
    default: {
        int32_t size = 0;
        const void* bytes = GetFieldBytes(v, size);
        // The length is kept in the parameter object and not in a local, because the library reads
        // it through the pointer when the statement runs.
        p->ValLength = static_cast<unsigned long>(size);
        // The library only reads parameter buffers, which permits the cast. The bytes are not
        // copied here, so a referring value needs its memory to stay alive until the statement has
        // run.
        b.buffer = const_cast<void*>(bytes);
        b.buffer_length = static_cast<unsigned long>(size);
        b.length = &p->ValLength;
        b.buffer_type = IsTextStorage(v.StorageType) ? MYSQL_TYPE_STRING : MYSQL_TYPE_BLOB;
    }
    }
}

// ---- table ----

TMySQLTable::TMySQLTable(TSQLTables* collection, TSQLConnection* connection)
    : TSQLTable(collection, connection,
                [](TDataColumns* c) { return std::unique_ptr<TDataColumn>(std::make_unique<TMySQLColumn>(c)); }) {}

std::string TMySQLTable::GetAlterSQL(TSQLColumn& c) {
    // Without a former name this is not a rename, and the base class builds the statement.
    if (c.PrevName.empty()) return TSQLTable::GetAlterSQL(c);
    std::string sql = "ALTER TABLE " + Quote(TableName) + " CHANGE COLUMN " + Quote(c.PrevName) + " " + Quote(c.Name) +
                      " " + c.GetDeclaredType();
    // CHANGE COLUMN replaces the whole definition, so NOT NULL and the default must be repeated or
    // the server drops them.
    if (c.NotNull) sql += " NOT NULL";
    if (!c.DefaultValue.empty()) sql += " DEFAULT " + c.DefaultValue;
    return sql;
}

void TMySQLTable::AnalyzeTable() {
    int row = 0;
    {
        // The block ends the cursor, and with it the statement, before the indexes are queried
        // over the same connection. The columns of SHOW COLUMNS are, from 0, name, type, nullable,
        // key and default.
        auto cur = Connection->GetCursor("SHOW COLUMNS FROM " + TMySQLConnection::QuotedName(TableName));
        while (cur->Fetch()) {
            const std::string name = cur->GetText(0);
            // Known columns are updated in place instead of being rebuilt, so their objects
            // survive a new analysis.
            TSQLColumn* col = Columns->GetByName(name);
            if (!col) {
                col = Columns->New();
                col->Name = name;
            }
            // Puts the column at the server's position, which pushes vanished ones to the end,
            // where the loop below cuts them off. With A, X known and A, B on the server, the
            // order becomes A, B, X and X is deleted.
            Columns->Move(Columns->IndexOf(col), row);
            col->SetDeclaredType(UpperCase(cur->GetText(1)));
            col->DefaultValue = cur->IsNull(4) ? std::string() : cur->GetText(4);
            col->NotNull = cur->GetText(2) == "NO";
            col->PrimaryKey = cur->GetText(3) == "PRI";
            ++row;
        }
    }
    while (Columns->Count() > row) Columns->Delete(Columns->Count() - 1);
    Indices.clear();
    {
        auto cur = Connection->GetCursor("SHOW INDEXES FROM " + TMySQLConnection::QuotedName(TableName));
        const int keyName = cur->FindColumnIndex("Key_name"), columnName = cur->FindColumnIndex("Column_name"),
                  nonUnique = cur->FindColumnIndex("Non_unique");
        while (cur->Fetch()) {
            const std::string key = cur->GetText(keyName);
            // An index over several columns gives one row for each, so the same key name can
            // arrive here repeatedly. The column lookup needs the finished column list from above.
            // "PRIMARY" is MySQL's fixed name for the primary key, and 0 in Non_unique means
            // unique.
            AddIndexCol(key, FindColumnIndex(cur->GetText(columnName)), key == "PRIMARY", cur->GetInt64(nonUnique) == 0);
        }
    }
    FlagIndexCols();
    // Set last, so a failed query does not leave the table marked as analyzed.
    Analyzed = true;
}

// ---- connection ----

const TSQLConnectionClassInfo MySQLConnectionClass{
    "TMySQLConnection", [](TSQLConnections* pool) -> TSQLConnection* { return new TMySQLConnection(pool); }, false};

// Must run before connections are requested under this name. The registered object has static
// storage, so its address stays valid.
void RegisterMySQLConnectionClass() { RegisterConnectionClass("mysql", &MySQLConnectionClass); }

TMySQLConnection::TMySQLConnection(TSQLConnections* pool) : TSQLConnection(pool) {
    TableClass = [this](TSQLTables* tables) -> std::unique_ptr<TSQLTable> {
        return std::make_unique<TMySQLTable>(tables, this);
    };
    // Throws when the client library is unusable, so such a connection is not created at all. The
    // server itself is contacted only by Connect.
    LoadMySQLClient();
}

TMySQLConnection::TMySQLConnection(MYSQL* connectionH) : TSQLConnection(nullptr), ConnectionH(connectionH) {
    TableClass = [this](TSQLTables* tables) -> std::unique_ptr<TSQLTable> {
        return std::make_unique<TMySQLTable>(tables, this);
    };
    // The handle was opened by the caller and stays the caller's: Disconnect forgets it without
    // closing it.
    FOwnsHandle = false;
    LoadMySQLClient();
}

TMySQLConnection::~TMySQLConnection() {
    try {
        if (Connected) Disconnect();
    } catch (...) {
        // a destructor does not throw
    }
}

// Double quotes mark names instead of strings only because Connect switches the session to the
// ORACLE mode. A quote inside the name is doubled: a"b becomes "a""b".
std::string TMySQLConnection::QuotedName(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + "\"";
}

void TMySQLConnection::Connect() {
    if (Connected) return;
    // Any exception before Dismiss closes the half-opened handle and leaves the object
    // disconnected.
    TScopeGuard undoConnect([this] {
        if (ConnectionH && FOwnsHandle) mysql_close(ConnectionH);
        ConnectionH = nullptr;
        Connected = false;
    });
    LoadMySQLClient();
    ConnectionH = mysql_init(nullptr);
    if (!ConnectionH) throw ESQLException("Out of memory");
    // Compression has to be requested before the connection is made.
    Error = mysql_options(ConnectionH, MYSQL_OPT_COMPRESS, nullptr);
    const std::string login = LoginConnectionString().empty() ? ConnectionString : LoginConnectionString();
    TStringList options;
    std::string scheme, user, password, host, port, database;
    ParseConnectionString(login, scheme, user, password, host, port, database, &options);
    // A database name is optional in the connection string; the server's own "mysql" schema is
    // used without one.
    if (database.empty()) database = "mysql";
    // A password in the connection string takes precedence over the separate field.
    if (password.empty()) password = Password;
    // 0 lets the client library choose its default port; it stays when the port is empty or has a
    // character other than a digit.
    unsigned portNumber = 0;
    if (!port.empty() && std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
        portNumber = unsigned(std::stoul(port));
    // A server reached over its Unix socket names it in the options ("socket=/path").
    const std::string socket = options.Values("socket");
    if (!mysql_real_connect(ConnectionH, host.empty() ? nullptr : host.c_str(), user.c_str(),
                            password.empty() ? nullptr : password.c_str(), database.c_str(), portNumber,
                            socket.empty() ? nullptr : socket.c_str(), kClientFlags))
        CheckError(1, std::string());
    const my_bool reconnect = 1;
    Error = mysql_options(ConnectionH, MYSQL_OPT_RECONNECT, &reconnect);
    // This mode includes ANSI_QUOTES, on which the names from QuotedName depend.
    Error = mysql_query(ConnectionH, "SET SESSION sql_mode='ORACLE'");
    // Text then travels as full UTF-8, which is how GetValue labels it with stBytesUTF8.
    mysql_set_character_set(ConnectionH, "utf8mb4");
    // The session is ready, so the guard must not close the handle when the function ends.
    undoConnect.Dismiss();
    TSQLConnection::Connect();
}

void TMySQLConnection::Disconnect() {
    if (!Connected) return;
    if (ConnectionH && FOwnsHandle) mysql_close(ConnectionH);
    ConnectionH = nullptr;
    TSQLConnection::Disconnect();
}

// In the ORACLE SQL mode "BEGIN" opens a block, not a transaction.
void TMySQLConnection::BeginTransaction(bool) { Execute("START TRANSACTION"); }
void TMySQLConnection::CommitTransaction(bool) { Execute("COMMIT"); }
void TMySQLConnection::RollbackTransaction(bool) { Execute("ROLLBACK"); }

void TMySQLConnection::Commit(bool startNew) {
    // The depth is read before the base call, which may change it. Read afterwards, a depth
    // lowered from 1 to 0 would look like no transaction and send a second COMMIT.
    const bool outside = TransactionDepth <= 0;
    TSQLConnection::Commit(startNew);
    if (outside) CommitTransaction(startNew);
}

void TMySQLConnection::Rollback(bool startNew) {
    // Taken beforehand for the same reason as in Commit.
    const bool outside = TransactionDepth <= 0;
    TSQLConnection::Rollback(startNew);
    if (outside) RollbackTransaction(startNew);
}

// Sends the text as it is, without parameters, and may contain several statements. The count
// returned belongs to the last one: an UPDATE of 5 rows followed by a DELETE of 2 returns 2.
int TMySQLConnection::Execute(const std::string& sql) {
    if (!Connected) Connect();
    Error = mysql_real_query(ConnectionH, sql.data(), sql.size());
    if (Error != 0) CheckError(Error, sql);
    int affected = int(mysql_affected_rows(ConnectionH));
    // Every result of a script is read so the connection is ready for the next statement.
    for (;;) {
        if (MYSQL_RES* r = mysql_store_result(ConnectionH)) mysql_free_result(r);
        // Negative means no further result, 0 means one is ready, and a positive value is an error
        // of a later statement; the statements before it have already run.
        const int next = mysql_next_result(ConnectionH);
        if (next < 0) break;
        if (next > 0) CheckError(next, sql);
        affected = int(mysql_affected_rows(ConnectionH));
    }
    return affected;
}

std::unique_ptr<TSQLCursor> TMySQLConnection::CreateCursor() {
    // The cursor's constructor copies the handle, so the connection is opened first.
    if (!Connected) Connect();
    return std::make_unique<TMySQLCursor>(this);
}

void TMySQLConnection::CheckError(int errorCode, const std::string& sql) {
    if (errorCode == 0) return;
    CheckError2(errorCode, std::string(), sql);
}

void TMySQLConnection::CheckError2(int errorCode, const std::string& errorMessage, const std::string& sql) {
    if (errorCode == 0) return;
    // Statement errors bring their own text; without one, the connection's last message is used.
    const std::string text = !errorMessage.empty() ? errorMessage : ConnectionH ? mysql_error(ConnectionH) : "";
    // The exception text and its connection field both get the string with the password hidden.
    const std::string shown = HidePassword(ConnectionString);
    throw ESQLException(FormatSQLErrorMessage(text, sql, "Database: " + shown), sql, shown);
}

void TMySQLConnection::GetDatabaseNames(TStrings& list) { SelectTextList("SHOW DATABASES", list, false); }

void TMySQLConnection::GetTableNames(TStrings& list) { SelectTextList("SHOW TABLES", list, false); }

void TMySQLConnection::GetColumnNames(const std::string& tableName, TStrings& list, int, bool fullyQualified, bool) {
    if (tableName.empty()) return;
    TStringList names;
    SelectTextList("SHOW COLUMNS FROM " + QuotedName(tableName), names, true);
    // Names are appended to whatever the list already holds. With fullyQualified, "id" of table
    // "orders" becomes "orders.id".
    for (int i = 0; i < names.Count(); ++i) list.Add(fullyQualified ? tableName + "." + names[i] : names[i]);
}

// The last AUTO_INCREMENT value generated on this connection, or 0 without a handle.
int64_t TMySQLConnection::GetLastInsertId() { return ConnectionH ? int64_t(mysql_insert_id(ConnectionH)) : 0; }

// The name is ignored; the last inserted id of the connection is the answer for any of them.
int64_t TMySQLConnection::GetCurrVal(const std::string&) { return GetLastInsertId(); }

void TMySQLConnection::DropTable(const std::string& tableName, bool ifExists) {
    Execute(std::string(ifExists ? "DROP TABLE IF EXISTS " : "DROP TABLE ") + QuotedName(tableName));
    // The cached table is removed only after the server has dropped it; if the statement throws,
    // the cache stays as it was.
    if (TSQLTable* t = Tables().Find(tableName, true)) Tables().Remove(t);
}

// Names are bound and compared whole: a name is never a pattern and cannot change the SQL.
bool TMySQLConnection::TableExists(const std::string& tableName) {
    std::string found;
    return SelectText("SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
                      "TABLE_NAME = ?",
                      found, {tableName});
}

bool TMySQLConnection::ColumnExists(const std::string& tableName, const std::string& columnName) {
    std::string found;
    return SelectText("SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND "
                      "TABLE_NAME = ? AND COLUMN_NAME = ?",
                      found, {tableName, columnName});
}

bool TMySQLConnection::IndexExists(const std::string& indexName) {
    // Index names are unique only within a table, so this finds the name in any table of the
    // current database; "PRIMARY" is found as soon as one table has a primary key.
    std::string found;
    return SelectText("SELECT INDEX_NAME FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE() AND "
                      "INDEX_NAME = ?",
                      found, {indexName});
}

std::string TMySQLConnection::GetDataTypeString(TColumnType columnType, int length) const {
    switch (columnType) {
    case ctInteger: return "BIGINT";
    case ctFloat: return "DOUBLE";
    // Only text uses the length: 100 gives "TEXT(100)", 0 gives "TEXT".
    case ctText: return length > 0 ? "TEXT(" + std::to_string(length) + ")" : "TEXT";
    case ctBLOB: return "LONGBLOB";
    // Read back through SetDeclaredType, this type becomes ctInteger, not ctBoolean.
    case ctBoolean: return "TINYINT(1)";
    case ctDateTime: return "DATETIME";
    default: return {};
    }
}

void TMySQLConnection::GetDataTypeStrings(TColumnType columnType, TStrings& list) const {
    std::vector<const char*> names;
    switch (columnType) {
    case ctInteger:
        names = {"TINYINT", "TINYINT UNSIGNED", "SMALLINT", "SMALLINT UNSIGNED", "MEDIUMINT", "MEDIUMINT UNSIGNED",
                 "INTEGER", "INTEGER UNSIGNED", "BIGINT", "BIGINT UNSIGNED"};
        break;
    case ctFloat: names = {"FLOAT", "DOUBLE", "DECIMAL(30,8)"}; break;
    case ctText: names = {"VARCHAR(10)", "VARCHAR(50)", "VARCHAR(255)", "TEXT", "LONGTEXT"}; break;
    case ctBLOB: names = {"LONGBLOB"}; break;
    case ctBoolean: names = {"TINYINT(1)"}; break;
    case ctDateTime: names = {"DATE", "DATETIME", "TIMESTAMP"}; break;
    default: break;
    }
    // Appended without clearing the list; a column type without a case adds nothing.
    for (const char* n : names) list.Add(n);
}

bool TMySQLConnection::IsReservedWord(std::string_view token) const {
    return std::any_of(kMySQLReservedWords.begin(), kMySQLReservedWords.end(),
                       [&](const char* w) { return SameText(token, w); });
}

std::string TMySQLConnection::GeometryToWKB(const std::string& columnName) const {
    // MySQL's internal geometry format puts a reference system number before the shape; the
    // function returns plain WKB instead.
    return "ST_AsWKB(" + QuoteIdent(columnName, false, true, false) + ")";
}

}  // namespace tarvik
