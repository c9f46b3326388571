/*
 * Runs SQL and catalogue queries over ODBC and turns the results into columns and field values.
 * The connection builds the driver's connection string, learns which provider it faces, and sets
 * the quote characters and schema that name splitting and SQL building rely on. A cursor owns one
 * statement handle: text is split and prepared, the first fetch binds the parameters and executes,
 * and rows are read whole. Catalogue calls wrap an already open result in the same cursor, from
 * which table analysis, name lists and existence tests read. A lost connection is noted on the
 * connection, where roll-back looks.
 */
#include "data/ADOCursor.h"

#include "core/DataCore.h"
#include "data/ConnectionString.h"
#include "data/DBException.h"
#include "data/FieldValues.h"
#include "data/SQLDialect.h"
#include "platform/rtl/Assert.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cctype>
#include <array>
#include <cstring>
#include <utility>

namespace tarvik {

namespace {

constexpr const char* kADOModule = "ADOCursor";

// SQL_NO_DATA is not a failure: an UPDATE that touches no row or a fetch past the last row returns
// it, and callers that care test for it themselves.
bool Failed(SQLRETURN rc) { return rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO && rc != SQL_NO_DATA; }

// An empty string becomes a null pointer, which the ODBC catalogue functions read as no
// restriction on that argument. The cast drops const because the ODBC prototypes take plain
// pointers; the pointer is valid only as long as the string.
SQLCHAR* Chars(const std::string& s) { return s.empty() ? nullptr : reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.data())); }
SQLSMALLINT CharLen(const std::string& s) { return s.empty() ? 0 : SQLSMALLINT(s.size()); }

// Text and binary of a long column, read in pieces; false for a null.
bool ReadLong(SQLHSTMT stmt, int column, SQLSMALLINT cType, std::string& out) {
    // Columns are counted from 0 here and from 1 in ODBC. SQLGetData hands over the next piece at
    // each call, so 10000 bytes of text arrive as 8191 with SQL_SUCCESS_WITH_INFO and then 1809
    // with SQL_SUCCESS, which ends the loop.
    out.clear();
    char buf[8192];
    for (;;) {
        SQLLEN ind = 0;
        const SQLRETURN rc = SQLGetData(stmt, SQLUSMALLINT(column + 1), cType, buf, sizeof buf, &ind);
        if (rc == SQL_NO_DATA) break;
        if (Failed(rc)) throw ESQLException("Reading column " + std::to_string(column + 1) + " failed");
        if (ind == SQL_NULL_DATA) return false;
        // Character data ends with a terminating zero in the buffer, so a full piece holds one
        // byte less than the buffer; binary data fills it.
        const size_t room = cType == SQL_C_CHAR ? sizeof buf - 1 : sizeof buf;
        const size_t got = (ind == SQL_NO_TOTAL || size_t(ind) > room) ? room : size_t(ind);
        out.append(buf, got);
        if (rc == SQL_SUCCESS) break;
    }
    return true;
}

// IsReservedWord compares a token with these one after another, ignoring case, for every provider
// alike. Repeated words do no harm. The size must match the count of words: too large a size would
// leave null pointers at the end for SameText to receive.
const std::array<const char*, 252> kReservedWords = {
    "ABSOLUTE", "ADD", "ADMINDB", "ALL", "ALPHANUMERIC", "ALTER", "ALTER", "AND", "ANY", "ARE", "AS", "AS",
    "ASC", "ASSERTION", "AUTHORIZATION", "AUTOINCREMENT", "AVG", "BEGIN", "BETWEEN", "BINARY", "BIT",
    "BIT_LENGTH", "BOOLEAN", "BOTH", "BY", "BYTE", "CASCADE", "CATALOG", "CHAR", "CHAR_LENGTH", "CHARACTER",
    "CHARACTER_LENGTH", "CHECK", "CLOSE", "CLUSTERED", "COALESCE", "COLLATE", "COLLATION", "COLUMN", "COMMIT",
    "COMP", "COMPRESSION", "CONNECT", "CONNECTION", "CONSTRAINT", "CONSTRAINTS", "CONTAINER", "CONTAINS",
    "CONVERT", "COUNT", "COUNTER", "CREATE", "CURRENCY", "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP",
    "CURRENT_USER", "CURSOR", "DATABASE", "DATE", "DATETIME", "DATETIME", "DAY", "DEC", "DECIMAL", "DECLARE",
    "DELETE", "DESC", "DISALLOW", "DISCONNECT", "DISTINCT", "DISTINCTROW", "DOMAIN", "DOUBLE", "DROP", "EQV",
    "EXCLUSIVECONNECT", "EXEC", "EXECUTE", "EXISTS", "EXTRACT", "FALSE", "FETCH", "FIRST", "FLOAT", "FLOAT4",
    "FLOAT8", "FOREIGN", "FROM", "FROM", "GENERAL", "GRANT", "GROUP", "GUID", "HAVING", "HOUR", "IDENTITY",
    "IEEEDOUBLE", "IEEESINGLE", "IGNORE", "IMAGE", "IMP", "IN", "INDEX", "INDEXCREATEDB", "INNER", "INPUT",
    "INSENSITIVE", "INSERT", "INSERT", "INT", "INTEGER", "INTEGER1", "INTEGER2", "INTEGER4", "INTERVAL", "INTO",
    "IS", "ISOLATION", "JOIN", "KEY", "LANGUAGE", "LAST", "LEFT", "LEVEL", "LIKE", "LOGICAL", "LOGICAL1", "LONG",
    "LONGBINARY", "LONGCHAR", "LONGTEXT", "LOWER", "MATCH", "MAX", "MEMO", "MIN", "MINUTE", "MOD", "MONEY",
    "MONTH", "NATIONAL", "NCHAR", "NONCLUSTERED", "NOT", "NTEXT", "NULL", "NUMBER", "NUMERIC", "NVARCHAR",
    "OCTET_LENGTH", "OLEOBJECT", "ON", "OPEN", "OPTION", "OR", "ORDER", "OUTER", "OUTPUT", "OWNERACCESS", "PAD",
    "PARAMETERS", "PARTIAL", "PASSWORD", "PERCENT", "PIVOT", "POSITION", "PRECISION", "PREPARE", "PRIMARY",
    "PRIVILEGES", "PROC", "PROCEDURE", "PUBLIC", "REAL", "REFERENCES", "RESTRICT", "REVOKE", "RIGHT", "ROLLBACK",
    "SCHEMA", "SECOND", "SELECT", "SELECTSCHEMA", "SELECTSECURITY", "SET", "SHORT", "SINGLE", "SIZE",
    "SMALLDATETIME", "SMALLINT", "SMALLMONEY", "SOME", "SPACE", "SQL", "SQLCODE", "SQLERROR", "SQLSTATE",
    "STDDEVP", "STDEV", "STRING", "SUBSTRING", "SUM", "SYSNAME", "SYSTEM_USER", "TABLE", "TABLEID", "TEMPORARY",
    "TEXT", "TIME", "TIMESTAMP", "TIMEZONE_HOUR", "TIMEZONE_MINUTE", "TINYINT", "TO", "TOP", "TRAILING",
    "TRANSACTION", "TRANSFORM", "TRANSLATE", "TRANSLATION", "TRIM", "TRUE", "UNION", "UNIQUE",
    "UNIQUEIDENTIFIER", "UNKNOWN", "UPDATE", "UPDATEIDENTITY", "UPDATEOWNER", "UPDATESECURITY", "UPPER",
    "USAGE", "USER", "USING", "VALUE", "VALUES", "VAR", "VARBINARY", "VARCHAR", "VARP", "VARYING", "VIEW",
    "WHEN", "WHENEVER", "WHERE", "WITH", "WORK", "XOR", "YEAR", "YESNO", "ZONE"};

// A sequence name is spliced into statement text: only plain (optionally dotted) names pass.
bool IsPlainName(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '.')) return false;
    return true;
}

// An ODBC attribute value in braces, so ";" or "=" inside it cannot start another attribute.
std::string BraceValue(const std::string& value) {
    std::string out = "{";
    for (char c : value) {
        out += c;
        // ODBC reads a doubled closing brace inside a braced value as one, so a}b is written
        // {a}}b}.
        if (c == '}') out += '}';
    }
    return out + "}";
}

// The value of an attribute of an ODBC connection string, its braces removed.
std::string AttributeValue(const std::string& odbc, std::string_view name) {
    // The search runs on an upper-case copy while the value is cut from the original at the same
    // offset, so UpperCase must keep the length of the text.
    const std::string upper = UpperCase(odbc);
    const std::string key = UpperCase(name) + "=";
    size_t at = 0;
    while ((at = upper.find(key, at)) != std::string::npos) {
        // The key counts at the start or after a semicolon or a blank; otherwise the search for
        // Database= would stop inside a longer name such as MyDatabase=.
        if (at == 0 || upper[at - 1] == ';' || upper[at - 1] == ' ') break;
        ++at;
    }
    if (at == std::string::npos) return {};
    at += key.size();
    if (at < odbc.size() && odbc[at] == '{') {
        const size_t end = odbc.find('}', at);
        return odbc.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
    }
    return Trim(odbc.substr(at, odbc.find(';', at) == std::string::npos ? std::string::npos : odbc.find(';', at) - at));
}

// The name=value options of a "pgsql" address, split at "&".
std::vector<std::pair<std::string, std::string>> OptionPairs(const std::string& options) {
    std::vector<std::pair<std::string, std::string>> out;
    size_t start = 0;
    while (start < options.size()) {
        size_t end = options.find('&', start);
        if (end == std::string::npos) end = options.size();
        const std::string item = options.substr(start, end - start);
        // Only the first equals sign divides, so a=b=c gives the value b=c; an item without one
        // gives its whole text as the name and an empty value. Blank items, as between two
        // ampersands, are left out.
        const size_t eq = item.find('=');
        if (!Trim(item).empty())
            out.emplace_back(Trim(item.substr(0, eq)), eq == std::string::npos ? std::string() : item.substr(eq + 1));
        start = end + 1;
    }
    return out;
}

// The SQLSTATE of a handle's first diagnostic record.
std::string FirstState(SQLSMALLINT handleType, SQLHANDLE handle) {
    SQLCHAR state[6] = {};
    SQLCHAR text[8] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    const SQLRETURN rc = SQLGetDiagRec(handleType, handle, 1, state, &native, text, sizeof text, &len);
    // The text buffer holds just 8 bytes since the words are not wanted; SQL_SUCCESS_WITH_INFO,
    // which reports their truncation, therefore counts as success.
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO ? std::string(reinterpret_cast<const char*>(state)) : std::string();
}

bool ContainsText(const std::string& lowerText, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (lowerText.find(w) != std::string::npos) return true;
    return false;
}

// A statement failed because the server connection is gone: SQLSTATE class 08, or the words
// of drivers that report it under a general state.
bool ConnectionLost(const std::string& state, const std::string& text) {
    if (state.size() == 5 && state.compare(0, 2, "08") == 0) return true;
    return ContainsText(LowerCase(text), {"connection dead", "server closed the connection", "terminating connection",
                                          "no connection to the server", "lost connection", "server has gone away"});
}

bool IsGeometryTypeName(const std::string& typeName) {
    return SameText(typeName, "geometry") || SameText(typeName, "geography");
}

// Tells a missing attribute from one with an empty value, which AttributeValue returns alike.
// Connect asks it before adding the user name or password, so that a value in the given options is
// not followed by a second one.
bool HasAttribute(const std::string& odbc, std::string_view name) {
    const std::string upper = UpperCase(odbc);
    const std::string key = UpperCase(name) + "=";
    size_t at = 0;
    while ((at = upper.find(key, at)) != std::string::npos) {
        if (at == 0 || upper[at - 1] == ';' || upper[at - 1] == ' ') return true;
        ++at;
    }
    return false;
}

}  // namespace

// ---- type mappings ----

int AdoTypeFromSQLType(int sqlType) {
    // The result is the code kept in DeclaredTypeNum, from which ColumnTypeFromAdoType and
    // GetDeclaredType work: SQL_INTEGER gives 3, then ctInteger, then INTEGER, or int on apMSSQL.
    // Types not listed give 0, which ends as ctUnknown with an empty declaration.
    switch (sqlType) {
    case SQL_SMALLINT: return 2;
    case SQL_INTEGER: return 3;
    case SQL_REAL: return 4;
    case SQL_FLOAT:
    case SQL_DOUBLE: return 5;
    case SQL_DECIMAL: return 14;
    case SQL_NUMERIC: return 131;
    case SQL_TINYINT: return 16;
    case SQL_BIGINT: return 20;
    case SQL_BIT: return 11;
    case SQL_CHAR: return 129;
    case SQL_VARCHAR: return 200;
    case SQL_LONGVARCHAR: return 201;
    case SQL_WCHAR: return 130;
    case SQL_WVARCHAR: return 202;
    case SQL_WLONGVARCHAR: return 203;
    case SQL_BINARY: return 128;
    case SQL_VARBINARY: return 204;
    case SQL_LONGVARBINARY: return 205;
    case SQL_TYPE_DATE:
    case SQL_DATE: return 133;
    case SQL_TYPE_TIME:
    case SQL_TIME: return 134;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP: return 135;
    default: return 0;
    }
}

// Takes more codes than AdoTypeFromSQLType produces, such as 17 to 19 among the integers. A code
// added there needs a line here as well, or its column stays ctUnknown and GetValue reads nothing
// for it.
TColumnType ColumnTypeFromAdoType(int adoType) {
    switch (adoType) {
    case 2: case 3: case 16: case 17: case 18: case 19: case 20: case 21: return ctInteger;
    case 4: case 5: case 6: case 14: case 131: case 139: return ctFloat;
    case 7: case 64: case 133: case 134: case 135: return ctDateTime;
    case 8: case 129: case 130: case 200: case 201: case 202: case 203: return ctText;
    case 11: return ctBoolean;
    case 128: case 204: case 205: return ctBLOB;
    case 132: return ctGeometry;
    default: return ctUnknown;
    }
}

std::vector<std::string> SplitADOStatements(std::string_view sql, std::string_view quoteOpen,
                                            std::string_view quoteClose) {
    // The scan is inside a string, inside a quoted name, or outside both, and a semicolon ends a
    // statement only outside both. Names in double quotes are rewritten with the given quotes on
    // the way, so the pieces come out in the provider's own quoting.
    std::vector<std::string> out;
    std::string current;
    bool inString = false, inIdent = false, escapes = false;
    for (size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        if (inString && escapes && c == '\\' && i + 1 < sql.size()) {
            // E'...' strings escape with backslashes: an escaped quote ends nothing.
            current += c;
            current += sql[++i];
        } else if (c == '\'') {
            if (!inIdent) {
                // The E must stand alone as a prefix: in LIKE'a' it is the last letter of a word,
                // so the string there has no backslash escapes.
                escapes = !inString && i > 0 && (sql[i - 1] == 'E' || sql[i - 1] == 'e') &&
                          (i == 1 || !(std::isalnum(static_cast<unsigned char>(sql[i - 2])) || sql[i - 2] == '_'));
                inString = !inString;
            }
            current += c;
        } else if (inString) {
            current += c;
        } else if (c == '$' && !inIdent && (i == 0 || !(std::isalnum(static_cast<unsigned char>(sql[i - 1])) || sql[i - 1] == '_'))) {
            // A dollar-quoted string ($$...$$ or $tag$...$tag$) is kept whole.
            size_t end = i + 1;
            while (end < sql.size() && (std::isalnum(static_cast<unsigned char>(sql[end])) || sql[end] == '_')) ++end;
            // The dollar sign opens a quoted string only if a second one follows the tag and the
            // tag does not begin with a digit, so $1 stays a plain parameter.
            if (end < sql.size() && sql[end] == '$' && !(end > i + 1 && std::isdigit(static_cast<unsigned char>(sql[i + 1])))) {
                const std::string_view tag = sql.substr(i, end - i + 1);
                const size_t close = sql.find(tag, end + 1);
                // An unclosed dollar quote takes the rest of the text. Index i is then set one
                // short of stop, as the loop adds one.
                const size_t stop = close == std::string_view::npos ? sql.size() : close + tag.size();
                current.append(sql.substr(i, stop - i));
                i = stop - 1;
            } else {
                current += c;
            }
        } else if (c == '"') {
            if (inIdent && i + 1 < sql.size() && sql[i + 1] == '"') {
                // a doubled quote inside a name stands for one
                current += quoteClose == "\"" ? "\"\"" : "\"";
                ++i;
                continue;
            }
            // With brackets as the quotes, "a b" becomes [a b], and "a""b" becomes [a"b].
            current += inIdent ? quoteClose : quoteOpen;
            inIdent = !inIdent;
        } else if (c == ';' && !inIdent) {
            // Blanks and line ends after the semicolon are dropped, so a script that ends in a
            // semicolon and a line break yields no empty last statement.
            size_t j = i + 1;
            while (j < sql.size() && (sql[j] == ' ' || sql[j] == '\r' || sql[j] == '\n' || sql[j] == '\t')) ++j;
            if (!current.empty()) out.push_back(std::move(current));
            current.clear();
            i = j - 1;
        } else {
            current += c;
        }
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

// ---- PostgreSQL ----

std::string PgSQLConnectString(const TConnectionStringParts& parts) {
    // PostgreSQL's driver takes braces literally in every attribute but the password, so a
    // value that could end its attribute or start another is refused instead of escaped.
    auto plain = [](const char* name, const std::string& value) {
        if (value.find_first_of(";{}") != std::string::npos)
            throw EDBException(FormatV("The %s of a PostgreSQL connection may not contain \";\", \"{\" or \"}\"", {name}));
        return value;
    };
    // The socket option takes the place of the host, and localhost stands in when both are empty.
    // Options not known here raise an error, apart from schema, which is let through because
    // Connect applies it after the log-on.
    std::string driver = "PostgreSQL Unicode", server = parts.Host, sslmode;
    for (const auto& [name, value] : OptionPairs(parts.Options)) {
        if (SameText(name, "socket")) server = value;
        else if (SameText(name, "sslmode")) sslmode = value;
        else if (SameText(name, "driver")) driver = value;
        else if (!SameText(name, "schema"))
            throw EDBException(FormatV("The option \"%s\" is not known for PostgreSQL connections", {name}));
    }
    if (server.empty()) server = "localhost";
    // With neither host nor port given this starts as Driver={PostgreSQL
    // Unicode};Servername=localhost;Port=5432. The driver name may stand in braces since the
    // driver manager reads it. The password is left to Connect, which appends it in braces.
    std::string odbc = "Driver=" + BraceValue(driver) + ";Servername=" + plain("server", server) +
                       ";Port=" + (parts.Port.empty() ? std::string("5432") : parts.Port);
    if (!parts.Database.empty()) odbc += ";Database=" + plain("database", parts.Database);
    if (!parts.User.empty()) odbc += ";UID=" + plain("user name", parts.User);
    if (!sslmode.empty()) odbc += ";SSLmode=" + plain("sslmode", sslmode);
    // Booleans as SQL_BIT and bytea as long binary whatever the driver's defaults are, so both
    // read as the column types they are. Results come in blocks through a cursor rather than
    // whole into memory: a linked table may have millions of rows.
    return odbc + ";BoolsAsChar=0;ByteaAsLongVarBinary=1;UseDeclareFetch=1;Fetch=10000";
}

std::string PgSQLSchemaOption(const std::string& options) {
    for (const auto& [name, value] : OptionPairs(options))
        if (SameText(name, "schema")) return value;
    return {};
}

std::string ConnectFailureText(const std::string& sqlState, const std::string& driverText,
                               const std::string& userName, const std::string& database,
                               const std::string& driverName) {
    // Puts a plain sentence before the driver's words where the failure is recognised, by SQLSTATE
    // or by phrases in the lower-cased text. The first match wins, so the order of the tests
    // matters. An empty result means no case matched, and Connect then shows the driver's words
    // alone.
    const std::string lower = LowerCase(driverText);
    std::string what;
    // State 01000 is a general warning, so it needs the words about the library as well; IM002 and
    // IM003 are enough alone.
    if (sqlState == "IM002" || sqlState == "IM003" || (sqlState == "01000" && ContainsText(lower, {"can't open lib"}))) {
        what = driverName.empty() ? std::string("The ODBC driver is not installed")
                                  : FormatV("The ODBC driver \"%s\" is not installed", {driverName});
        if (ContainsText(LowerCase(driverName), {"postgresql"})) what += " (Debian package odbc-postgresql)";
    } else if (sqlState == "28P01" || sqlState == "28000" ||
               ContainsText(lower, {"password authentication failed", "authentication failed", "no password supplied",
                                    "no pg_hba.conf entry", "access denied for user"})) {
        what = FormatV("The server refused the log-on of user \"%s\"", {userName});
    } else if (sqlState == "3D000" || (ContainsText(lower, {"database"}) && ContainsText(lower, {"does not exist"})) ||
               ContainsText(lower, {"unknown database"})) {
        what = FormatV("The server has no database \"%s\"", {database});
    } else if (ContainsText(lower, {"could not connect", "connection refused", "could not translate host",
                                    "can't connect", "no such file or directory"})) {
        what = "The database server cannot be reached";
    }
    if (what.empty()) return {};
    return what + ".  " + driverText;
}

// ---- column ----

void TADOColumn::SetDeclaredType(const std::string& typeName) {
    // The base class takes the name first; on apMSSQL the column type is then set from the name
    // itself, replacing any type set before. AnalyzeTable depends on this for the server's own
    // type names.
    TSQLColumn::SetDeclaredType(typeName);
    const auto* ado = dynamic_cast<const TADOConnection*>(Connection());
    if (!ado || ado->Provider != apMSSQL) return;
    const size_t paren = typeName.find('(');
    // The length or scale in parentheses is cut off: decimal(18,6) is looked up as decimal and
    // gives ctFloat. A name found in none of the lists leaves ctText.
    const std::string base = LowerCase(Trim(typeName.substr(0, paren)));
    static const std::vector<std::pair<std::vector<const char*>, TColumnType>> kinds = {
        {{"int", "tinyint", "bigint", "smallint", "bit"}, ctInteger},
        {{"real", "float", "numeric", "decimal", "money", "smallmoney"}, ctFloat},
        {{"date", "time", "datetime", "datetime2", "smalldatetime"}, ctDateTime},
        {{"binary", "varbinary", "image"}, ctBLOB},
        {{"geometry", "geography"}, ctGeometry}};
    ColumnType = ctText;
    for (const auto& [names, type] : kinds)
        for (const char* n : names)
            if (base == n) ColumnType = type;
}

// ---- cursor ----

TADOCursor::TADOCursor(TADOConnection* connection) : TSQLCursor(connection) {
    // Columns made for this cursor are TADOColumn objects, which the static casts in
    // DescribeColumns and Fetch take for granted.
    ColumnClass = [](TDataColumns* c) { return std::unique_ptr<TDataColumn>(std::make_unique<TADOColumn>(c)); };
}

TADOCursor::~TADOCursor() { Finalize(); }

TADOConnection* TADOCursor::ADO() const { return static_cast<TADOConnection*>(Connection); }

// Frees the statement with its result and its bindings. The handle is set to null afterwards, so a
// second call, as from the destructor, frees nothing twice.
void TADOCursor::Finalize() {
    if (Command != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, Command);
    Command = SQL_NULL_HSTMT;
    Recordset = false;
}

void TADOCursor::RaiseError(const std::string& message) { ADO()->RaiseError(message, SQL); }

// Both ways take the text from StatementMessage, which also marks a lost connection. With wrap the
// connection formats the message with the statement and the connection string; without it the
// message stays as it is and the two travel beside it in the exception.
void TADOCursor::Check(SQLRETURN rc, bool wrap) {
    if (!Failed(rc)) return;
    if (wrap) ADO()->RaiseStatementError(Command, SQL);
    throw ESQLException(ADO()->StatementMessage(Command), SQL, HidePassword(Connection->ConnectionString));
}

void TADOCursor::PrepareCommand(const std::string& sql) {
    // The former statement is freed first and the state it left is cleared, so an error further
    // down leaves no old rows or columns behind.
    Finalize();
    SetColumnCount(0);
    RowCount = 0;
    Done = false;
    SQL.clear();
    FFromRecordset = false;
    TADOConnection* c = ADO();
    // The quote characters are known once connected, and the split below needs them.
    if (!c->Connected) c->Connect();
    std::vector<std::string> statements = SplitADOStatements(sql, c->QuoteOpen, c->QuoteClose);
    if (statements.empty()) statements.emplace_back();
    // A script prepared on a cursor runs all statements but the last at once.
    for (size_t i = 0; i + 1 < statements.size(); ++i) c->Execute(statements[i]);
    // The member is set after the leading statements have run, so a failure in one of them is
    // reported with its own text.
    SQL = statements.back();
    if (Failed(SQLAllocHandle(SQL_HANDLE_STMT, c->Connection, &Command))) RaiseError("Cannot allocate a statement");
    Check(SQLPrepare(Command, Chars(SQL), SQLINTEGER(SQL.size())), true);
    SQLSMALLINT params = 0;
    Check(SQLNumParams(Command, &params), true);
    SetParamCount(params);
}

void TADOCursor::PrepareSelect(const std::string& sql) {
    // Columns are described from the prepared statement, before any row is read; after
    // PrepareCommand alone they are described by the first Fetch.
    PrepareCommand(sql);
    DescribeColumns();
}

void TADOCursor::DescribeColumns() {
    RowCount = 0;
    SQLSMALLINT count = 0;
    Check(SQLNumResultCols(Command, &count), false);
    SetColumnCount(count);
    for (int i = 0; i < count; ++i) {
        SQLCHAR name[512];
        SQLSMALLINT nameLen = 0, sqlType = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        Check(SQLDescribeCol(Command, SQLUSMALLINT(i + 1), name, sizeof name, &nameLen, &sqlType, &size, &digits,
                             &nullable),
              false);
        auto* col = static_cast<TADOColumn*>(Columns()[i]);
        // The driver reports the full length of the name even where it cut it to fit, so the
        // length is held to the 511 bytes that can be there.
        col->Name.assign(reinterpret_cast<const char*>(name), size_t(std::min<int>(nameLen, int(sizeof name) - 1)));
        col->Ordinal = i + 1;
        col->MaxLength = size > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(size);
        col->DeclaredTypeNum = AdoTypeFromSQLType(sqlType);
        col->NotNull = false;
        col->ColumnType = ColumnTypeFromAdoType(col->DeclaredTypeNum);
        col->DeclaredType = ADO()->GetDeclaredType(col->DeclaredTypeNum, col->MaxLength, digits);
        col->PrimaryKey = false;
        if (ADO()->Provider == apPostgreSQL) {
            // PostGIS types reach ODBC as text of an unknown type: only the type name tells.
            SQLCHAR typeName[128] = {};
            SQLSMALLINT typeLen = 0;
            if (!Failed(SQLColAttribute(Command, SQLUSMALLINT(i + 1), SQL_DESC_TYPE_NAME, typeName, sizeof typeName,
                                        &typeLen, nullptr)) &&
                IsGeometryTypeName(reinterpret_cast<const char*>(typeName))) {
                col->ColumnType = ctGeometry;
                col->DeclaredType = reinterpret_cast<const char*>(typeName);
            }
        }
    }
}

// Takes over a statement that already has an open result; the cursor frees it from now on.
// FFromRecordset keeps Fetch from executing it, since a catalogue call has no statement text to
// run again.
void TADOCursor::SetRecordset(SQLHSTMT statement) {
    Finalize();
    Command = statement;
    Recordset = true;
    FFromRecordset = true;
    CurRow = -1;
    DescribeColumns();
}

void TADOCursor::SetValue(int fieldIndex, const TFieldValue* value, bool) {
    // The caller's last argument is ignored: the base class is given true in every case.
    TDataCursor::SetValue(fieldIndex, value, true);
}

void TADOCursor::BindParams() {
    const int n = ParamCount();
    // SQLBindParameter stores the addresses of the indicators, dates and values, and the driver
    // reads them in SQLExecute. Both vectors are members, sized before the first address is taken,
    // because growing them later could move their elements.
    FIndicators.assign(size_t(n), 0);
    FDates.assign(size_t(n), SQL_TIMESTAMP_STRUCT{});
    for (int i = 0; i < n; ++i) {
        TDataColumn* p = Params()[i];
        TFieldValue& v = p->Value;
        SQLLEN& ind = FIndicators[size_t(i)];
        const auto at = SQLUSMALLINT(i + 1);
        SQLRETURN rc = SQL_SUCCESS;
        // A date held as a number is a Julian date and must be decoded; a date held as text goes
        // the text way below.
        const bool asDate = p->ColumnType == ctDateTime && (v.StorageType == stInt64 || v.StorageType == stDouble);
        int32_t size = 0;
        const void* bytes = nullptr;
        if (v.StorageType != stUnknown && v.StorageType != stNull && !asDate && v.StorageType != stInt64 &&
            v.StorageType != stDouble)
            bytes = GetFieldBytes(v, size);
        if (v.StorageType == stUnknown || v.StorageType == stNull ||
            (bytes != nullptr && size == 0 && !IsTextStorage(v.StorageType) && ADO()->Provider != apPostgreSQL) ||
            v.StorageType == stBLOBStub) {
            // Null is sent for unset and null values, for BLOB stubs, and for empty binary data
            // except on PostgreSQL, which gets the empty value itself. The text type is a
            // placeholder, since the indicator alone tells the driver.
            ind = SQL_NULL_DATA;
            rc = SQLBindParameter(Command, at, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, nullptr, 0, &ind);
        } else if (asDate) {
            const double jd = v.StorageType == stInt64 ? double(v.IntVal) : v.FloatVal;
            int y, m, d, h, mi, s, ms;
            DecodeJulianDate(jd, y, m, d, h, mi, s, ms);
            SQL_TIMESTAMP_STRUCT& ts = FDates[size_t(i)];
            // The fraction counts billionths of a second, so 250 ms become 250000000. The size 23
            // with 3 decimals below is the length of a timestamp written to the millisecond.
            ts = {SQLSMALLINT(y), SQLUSMALLINT(m), SQLUSMALLINT(d), SQLUSMALLINT(h), SQLUSMALLINT(mi), SQLUSMALLINT(s),
                  SQLUINTEGER(ms) * 1000000u};
            ind = sizeof ts;
            rc = SQLBindParameter(Command, at, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, &ts,
                                  sizeof ts, &ind);
        } else if (v.StorageType == stInt64) {
            ind = 0;
            rc = SQLBindParameter(Command, at, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &v.IntVal, 0, &ind);
        } else if (v.StorageType == stDouble) {
            ind = 0;
            rc = SQLBindParameter(Command, at, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &v.FloatVal, 0, &ind);
        } else if (IsTextStorage(v.StorageType)) {
            // The indicator holds the length in bytes, so no terminating zero is needed and an
            // empty string stays a string rather than a null. The declared size is at least 1, as
            // some drivers refuse 0; above 4000 bytes the value goes as long text.
            ind = size;
            rc = SQLBindParameter(Command, at, SQL_PARAM_INPUT, SQL_C_CHAR, size > 4000 ? SQL_LONGVARCHAR : SQL_VARCHAR,
                                  SQLULEN(std::max(size, 1)), 0, const_cast<void*>(bytes), size, &ind);
        } else {
            ind = size;
            rc = SQLBindParameter(Command, at, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_LONGVARBINARY, SQLULEN(size), 0,
                                  const_cast<void*>(bytes), size, &ind);
        }
        Check(rc, false);
    }
}

int TADOCursor::Execute() {
    if (Command == SQL_NULL_HSTMT) return 0;
    // ODBC refuses to execute a statement whose cursor is still open. Closing keeps the prepared
    // text, so the same command can run again.
    if (Recordset) SQLFreeStmt(Command, SQL_CLOSE);
    Recordset = false;
    // Bound at every execution, because parameter values may have changed their type or address
    // since the last one.
    BindParams();
    const SQLRETURN rc = SQLExecute(Command);
    Check(rc, false);
    SQLLEN rows = 0;
    // For a query many drivers give -1 as the row count; that and SQL_NO_DATA both count as 0
    // rows.
    if (rc != SQL_NO_DATA && !Failed(SQLRowCount(Command, &rows)) && rows > 0) AffectedRows = int(rows);
    else AffectedRows = 0;
    SQLSMALLINT cols = 0;
    SQLNumResultCols(Command, &cols);
    // A statement with result columns leaves a cursor open for Fetch; one without, such as an
    // UPDATE, makes Fetch return false.
    Recordset = cols > 0;
    RowCount = 0;
    return AffectedRows;
}

bool TADOCursor::Fetch() {
    // After the last row Done holds further calls back from executing the statement again, until
    // Reset or a new command clears it.
    if (Done && !Recordset) return false;
    // The first call executes. Statements taken over by SetRecordset are open already and skip
    // this step.
    if (!Recordset && Command != SQL_NULL_HSTMT && !FFromRecordset) {
        Execute();
        if (Recordset && ColumnCount() == 0) DescribeColumns();
        for (int i = 0; i < ColumnCount(); ++i) {
            auto* col = static_cast<TADOColumn*>(Columns()[i]);
            col->Properties.Clear();
            SQLCHAR text[256];
            SQLSMALLINT len = 0;
            SQLLEN num = 0;
            if (!Failed(SQLColAttribute(Command, SQLUSMALLINT(i + 1), SQL_DESC_TYPE_NAME, text, sizeof text, &len, nullptr)))
                col->Properties.Add(std::string("TypeName=") + reinterpret_cast<const char*>(text));
            if (!Failed(SQLColAttribute(Command, SQLUSMALLINT(i + 1), SQL_DESC_NULLABLE, nullptr, 0, nullptr, &num)))
                col->Properties.Add("Nullable=" + std::to_string(num));
        }
    }
    if (!Recordset) return false;
    TDataCursor::Fetch();
    const SQLRETURN rc = SQLFetch(Command);
    if (rc == SQL_NO_DATA) {
        // A read-out result is closed at once: PostgreSQL's driver holds a server cursor on
        // it, which keeps the tables it read from being dropped or altered meanwhile.
        SQLFreeStmt(Command, SQL_CLOSE);
        Recordset = false;
        Done = true;
        return false;
    }
    Check(rc, false);
    // RowCount counts the rows read so far, not those of the whole result; the first row gives
    // RowCount 1 and CurRow 0.
    ++RowCount;
    CurRow = RowCount - 1;
    // Values are read in column order once per row: some drivers allow no other order.
    for (int i = 0; i < ColumnCount(); ++i) GetValue(i);
    return true;
}

void TADOCursor::Reset() {
    TSQLCursor::Reset();
    CurRow = -1;
    RowCount = 0;
    Done = false;
    // The prepared statement stays, so the next Fetch executes it again with the parameters as
    // they are then. A cursor from SetRecordset cannot be rewound: its result is closed here, and
    // Fetch returns false from then on.
    if (Recordset && Command != SQL_NULL_HSTMT) SQLFreeStmt(Command, SQL_CLOSE);
    Recordset = false;
}

PFieldValue TADOCursor::GetValue(int fieldIndex) {
    PFieldValue v = TDataCursor::GetValue(fieldIndex);
    // A value already read is returned as stored, and without an open result nothing is asked of
    // the driver. Fetch calls this for the columns in turn, so later calls for the same row find
    // the values in place.
    if (v->StorageType != stUnknown || !Recordset) return v;
    const TDataColumn* col = Columns()[fieldIndex];
    // Native geometry is not read; its text is a placeholder. A query that needs the shape can
    // select it through GeometryToWKB, which yields a binary column.
    if (col->ColumnType == ctGeometry) {
        SetFieldText(*v, "[Geometry]");
        return v;
    }
    if (col->DeclaredTypeNum == 132) {
        SetFieldText(*v, "[UDT]");
        return v;
    }
    const auto at = SQLUSMALLINT(fieldIndex + 1);
    SQLLEN ind = 0;
    switch (col->ColumnType) {
    case ctInteger:
    case ctBoolean: {
        // Any non-zero Boolean is stored as 1, whatever number the driver uses for true.
        int64_t i = 0;
        Check(SQLGetData(Command, at, SQL_C_SBIGINT, &i, 0, &ind), false);
        if (ind == SQL_NULL_DATA) SetFieldNull(*v);
        else SetFieldInt64(*v, col->ColumnType == ctBoolean ? (i != 0 ? 1 : 0) : i);
        break;
    }
    case ctFloat: {
        double d = 0;
        Check(SQLGetData(Command, at, SQL_C_DOUBLE, &d, 0, &ind), false);
        if (ind == SQL_NULL_DATA) SetFieldNull(*v);
        else SetFieldDouble(*v, d);
        break;
    }
    case ctDateTime: {
        // The fraction comes in billionths of a second and is cut to whole milliseconds: 123456789
        // gives 123. EncodeJulianDate takes the time from its smallest part upwards, the reverse
        // of the order in which DecodeJulianDate returns it.
        SQL_TIMESTAMP_STRUCT ts{};
        Check(SQLGetData(Command, at, SQL_C_TYPE_TIMESTAMP, &ts, sizeof ts, &ind), false);
        if (ind == SQL_NULL_DATA) SetFieldNull(*v);
        else
            SetFieldDouble(*v, EncodeJulianDate(ts.year, ts.month, ts.day, int(ts.fraction / 1000000u), ts.second,
                                                ts.minute, ts.hour));
        break;
    }
    case ctText:
    case ctBLOB: {
        std::string bytes;
        const bool text = col->ColumnType == ctText;
        // Null and empty stay apart: false from ReadLong stores a null, while an empty value goes
        // on as zero bytes.
        if (!ReadLong(Command, fieldIndex, text ? SQL_C_CHAR : SQL_C_BINARY, bytes)) {
            SetFieldNull(*v);
        } else {
            // Fixed-width text comes padded; PostgreSQL's other texts keep their blanks.
            if (text && (ADO()->Provider != apPostgreSQL || col->DeclaredTypeNum == 129 || col->DeclaredTypeNum == 130))
                bytes = Trim(bytes);
            SetFieldBytes(*v, bytes.data(), int32_t(bytes.size()), true, text);
        }
        break;
    }
    default:
        break;
    }
    return v;
}

// ---- table ----

TADOTable::TADOTable(TSQLTables* collection, TSQLConnection* connection)
    : TSQLTable(collection, connection,
                [](TDataColumns* c) { return std::unique_ptr<TDataColumn>(std::make_unique<TADOColumn>(c)); }) {}

bool TADOTable::CanRenameCol() const {
    return static_cast<const TADOConnection*>(Connection)->Provider == apPostgreSQL;
}

std::string TADOTable::GetAlterSQL(TSQLColumn& c) {
    if (static_cast<const TADOConnection*>(Connection)->Provider != apPostgreSQL || c.PrevName.empty())
        return TSQLTable::GetAlterSQL(c);
    const std::string table = "ALTER TABLE " + Connection->QuoteIdent(TableName, true, true, false);
    const std::string name = QuoteIdentPart(c.Name);
    const std::string type = c.GetDeclaredType();
    std::string sql;
    // PostgreSQL takes a rename in a statement of its own. It comes first because the changes that
    // follow address the column by its new name.
    if (c.PrevName != c.Name) sql = table + " RENAME COLUMN " + QuoteIdentPart(c.PrevName) + " TO " + name + ";\r\n";
    // USING casts the stored values explicitly; without it PostgreSQL refuses changes that have no
    // automatic cast, such as TEXT to INTEGER. Type, nullability and default are all written out,
    // whether changed or not.
    sql += table + " ALTER COLUMN " + name + " TYPE " + type + " USING " + name + "::" + type;
    sql += ", ALTER COLUMN " + name + (c.NotNull ? " SET NOT NULL" : " DROP NOT NULL");
    sql += ", ALTER COLUMN " + name + (c.DefaultValue.empty() ? std::string(" DROP DEFAULT") : " SET DEFAULT " + c.DefaultValue);
    return sql;
}

std::string TADOTable::GetRenameSQL(const std::string& oldName, const std::string& newName) {
    if (static_cast<const TADOConnection*>(Connection)->Provider == apPostgreSQL) {
        // RENAME TO takes a bare name: the table stays in its schema.
        std::string schema, table;
        static_cast<const TADOConnection*>(Connection)->SplitTableName(newName, schema, table);
        return "ALTER TABLE " + Connection->QuoteIdent(oldName, true, true, false) + " RENAME TO " +
               QuoteIdentPart(table);
    }
    // The other providers get a copy followed by a drop. Run through Execute, a failing copy
    // throws before the drop is reached, so the old table remains.
    const std::string o = Connection->QuoteIdent(oldName, true, true, false);
    return "SELECT * INTO " + Connection->QuoteIdent(newName, true, true, false) + " FROM " + o + ";\r\nDROP TABLE " +
           o;
}

// Rebuilds the table's description from three catalogue queries: columns, primary key, then the
// remaining indices. Column objects already present are updated in place, matched by name; the
// index list is built anew.
void TADOTable::AnalyzeTable() {
    TARVIK_ASSERT(!TableName.empty(), kADOModule, nullptr);
    auto* ado = static_cast<TADOConnection*>(Connection);
    struct Seen {
        TADOColumn* Column;
        int Position;
    };
    std::vector<Seen> seen;
    std::string schema, table;
    ado->SplitTableName(TableName, schema, table);
    const bool pg = ado->Provider == apPostgreSQL;
    {
        // Fields are addressed by their place in the standard ODBC result, counted from 0: 3 is
        // the column name, 4 the SQL type, 5 the type name, 6 the size, 8 the scale, 10 the
        // nullability, 12 the default and 16 the ordinal position.
        auto rs = ado->AdoOpenSchema("COLUMNS", {"", schema, table});
        while (rs->Fetch()) {
            // The table argument is a pattern: A_B also brings the columns of AXB, which are
            // passed over here.
            if (!SameText(rs->GetText(2), table)) continue;
            const std::string name = rs->GetText(3);
            auto* col = static_cast<TADOColumn*>(Columns->GetByName(name));
            if (!col) {
                col = static_cast<TADOColumn*>(Columns->New());
                col->Name = name;
            }
            col->Ordinal = rs->GetInteger(16);
            col->DeclaredTypeNum = AdoTypeFromSQLType(rs->GetInteger(4));
            col->ColumnType = ColumnTypeFromAdoType(col->DeclaredTypeNum);
            col->MaxLength = rs->IsNull(6) ? 0 : rs->GetInteger(6);
            col->DefaultValue = rs->IsNull(12) ? std::string() : rs->GetText(12);
            col->NotNull = !rs->IsNull(10) && rs->GetInteger(10) == SQL_NO_NULLS;
            const int scale = rs->IsNull(8) ? 0 : rs->GetInteger(8);
            // On apMSSQL the server's type name decides, and SetDeclaredType replaces the
            // ColumnType set above. Elsewhere, PostGIS types apart, the declaration is rebuilt
            // from type code, size and scale, so 3 becomes INTEGER.
            if (ado->Provider == apMSSQL) {
                col->SetDeclaredType(rs->GetText(5));
            } else if (pg && IsGeometryTypeName(rs->GetText(5))) {
                col->ColumnType = ctGeometry;
                col->DeclaredType = rs->GetText(5);
            } else {
                col->DeclaredType = ado->GetDeclaredType(col->DeclaredTypeNum, col->MaxLength, scale);
            }
            seen.push_back({col, Columns->IndexOf(col)});
        }
    }
    // Columns are ordered by the catalogue's ordinal; where a driver gives equal ordinals, the
    // place in the list decides.
    std::stable_sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) {
        return a.Column->Ordinal != b.Column->Ordinal ? a.Column->Ordinal < b.Column->Ordinal : a.Position < b.Position;
    });
    // Putting the seen columns at 0, 1, 2 and so on pushes those the catalogue did not name to the
    // end, where the loop below deletes them. For a table that is not found, all columns go.
    for (size_t i = 0; i < seen.size(); ++i) Columns->Move(Columns->IndexOf(seen[i].Column), int(i));
    while (Columns->Count() > int(seen.size())) Columns->Delete(Columns->Count() - 1);

    Indices.clear();
    // Kept for the pass over STATISTICS, which can report the index behind the primary key again
    // under the same name.
    std::string primaryName;
    {
        auto rs = ado->AdoOpenSchema("PRIMARYKEYS", {"", schema, table});
        while (rs->Fetch()) {
            if (!SameText(rs->GetText(2), table)) continue;
            const std::string pk = rs->IsNull(5) ? std::string("PRIMARY") : rs->GetText(5);
            if (primaryName.empty()) primaryName = pk;
            // One row comes for each column of the key, so a key over two columns makes two calls
            // with the same name.
            AddIndexCol(pk, FindColumnIndex(rs->GetText(3)), true, true);
        }
    }
    {
        auto rs = ado->AdoOpenSchema("STATISTICS", {"", schema, table});
        while (rs->Fetch()) {
            // Rows without an index name, and the row of table statistics that SQLStatistics may
            // add, describe no index.
            if (rs->IsNull(5) || rs->GetInteger(6) == SQL_TABLE_STAT) continue;
            const std::string name = rs->GetText(5);
            if (SameText(name, primaryName)) continue;
            // Field 3 says non-unique, so 0 means a unique index; field 8 is the column's name.
            AddIndexCol(name, FindColumnIndex(rs->GetText(8)), false, rs->GetInteger(3) == 0);
        }
    }
    FlagIndexCols();
    if (ado->Provider == apMSAccess) {
        for (int i = 0; i < Columns->Count(); ++i) {
            auto* col = static_cast<TADOColumn*>(Columns->GetItem(i));
            if (col->DeclaredTypeNum == 3 && col->Flags == 0x5A && col->PrimaryKey) col->DeclaredType = "AUTOINCREMENT";
        }
    }
    Analyzed = true;
}

// ---- connection ----

const TSQLConnectionClassInfo ADOConnectionClass{
    "TADOConnection", [](TSQLConnections* pool) -> TSQLConnection* { return new TADOConnection(pool); }, false};

// Three names lead to one class; Connect tells them apart by the scheme of the connection string,
// building the ODBC options itself for pgsql and, where none are given, for access.
void RegisterADOConnectionClass() {
    RegisterConnectionClass("ADO", &ADOConnectionClass);
    RegisterConnectionClass("access", &ADOConnectionClass);
    RegisterConnectionClass("pgsql", &ADOConnectionClass);
}

TADOConnection::TADOConnection(TSQLConnections* pool) : TSQLConnection(pool) {
    // The factories capture this connection by pointer, so the tables and sequences they make must
    // not be used after it is gone.
    TableClass = [this](TSQLTables* tables) -> std::unique_ptr<TSQLTable> {
        return std::make_unique<TADOTable>(tables, this);
    };
    SequenceClass = [this](TSQLSequences* s) -> std::unique_ptr<TSQLSequence> {
        return std::make_unique<TDualSequence>(s, this);
    };
}

TADOConnection::~TADOConnection() {
    try {
        if (Connected) Disconnect();
    } catch (...) {
        // a destructor does not throw
    }
    // ODBC wants the connection freed before its environment. Both are freed even if disconnecting
    // threw.
    if (Connection != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, Connection);
    if (Environment != SQL_NULL_HENV) SQLFreeHandle(SQL_HANDLE_ENV, Environment);
}

namespace {

// The driver manager's states for a driver it has no entry for (IM002) or cannot load (IM003,
// and unixODBC's 01000 "Can't open lib").
bool ADODriverMissing(SQLHDBC Connection) {
    SQLCHAR state[6] = {};
    SQLCHAR text[256] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_DBC, Connection, 1, state, &native, text, sizeof text, &len)))
        return false;
    const std::string code(reinterpret_cast<const char*>(state));
    return code == "IM002" || code == "IM003" ||
           (code == "01000" && std::strstr(reinterpret_cast<const char*>(text), "Can't open lib"));
}

}  // namespace

std::string TADOConnection::Diagnostics(SQLSMALLINT handleType, SQLHANDLE handle) const {
    std::string out;
    // Records are numbered from 1 and read until the driver has no more; their texts are joined by
    // two spaces. A handle without records gives a fixed text, so the message is not empty.
    for (SQLSMALLINT rec = 1;; ++rec) {
        SQLCHAR state[6], text[1024];
        SQLINTEGER native = 0;
        SQLSMALLINT len = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRec(handleType, handle, rec, state, &native, text, sizeof text, &len))) break;
        if (!out.empty()) out += "  ";
        out += reinterpret_cast<const char*>(text);
    }
    if (out.empty()) out = "ODBC error";
    // A driver may repeat the password in its message, so its occurrences are replaced. The search
    // goes on behind the three asterisks, which keeps a password made of asterisks from being
    // found again without end.
    if (!FSecret.empty()) {
        size_t at = 0;
        while ((at = out.find(FSecret, at)) != std::string::npos) {
            out.replace(at, FSecret.size(), "***");
            at += 3;
        }
    }
    return out;
}

void TADOConnection::RaiseError(const std::string& errorMessage, const std::string& sql) {
    // This method does not return. The connection string goes into the message and the exception
    // by way of HidePassword.
    const std::string shown = HidePassword(ConnectionString);
    throw ESQLException(FormatSQLErrorMessage(errorMessage, sql, "Connection: " + shown), sql, shown);
}

void TADOConnection::OleDBCheck(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle) {
    ErrorMessage.clear();
    if (!Failed(rc)) return;
    ErrorMessage = Diagnostics(handleType, handle);
    throw ESQLException(ErrorMessage);
}

void TADOConnection::Connect() {
    if (Connected) return;
    try {
        const std::string login = LoginConnectionString().empty() ? ConnectionString : LoginConnectionString();
        TConnectionStringParts parts = ParseConnectionString(login);
        const bool pgsql = SameText(parts.Scheme, "pgsql");
        std::string options = pgsql ? PgSQLConnectString(parts) : parts.Options;
        if (parts.Scheme == "access" && options.empty())
            options = "Driver={Microsoft Access Driver (*.mdb, *.accdb)};DBQ=" + parts.Database;
        if (parts.Password.empty()) parts.Password = Password;
        // A first value, changed once the provider is known: cleared for Access, replaced on
        // PostgreSQL by what current_schema() reports. For the others it stays the database name,
        // which GetTableNames passes as the catalogue.
        Schema = pgsql ? PgSQLSchemaOption(parts.Options) : parts.Database;
        UserName = parts.User;
        // PgSQLConnectString has put in UID already, so for pgsql nothing is added here; options
        // written by the user keep their own UID and PWD.
        if (!UserName.empty() && !HasAttribute(options, "UID")) options += ";UID=" + BraceValue(UserName);
        if (!parts.Password.empty() && !HasAttribute(options, "PWD")) options += ";PWD=" + BraceValue(parts.Password);
        // Diagnostics masks this text. Passwords of one or two characters are left out, since
        // replacing them would blot out ordinary letters all over the message.
        FSecret = parts.Password.size() >= 3 ? parts.Password : std::string();
        // The environment is made once and kept over later connections. Its ODBC version must be
        // set before a connection handle is allocated from it.
        if (Environment == SQL_NULL_HENV) {
            if (Failed(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &Environment)))
                throw ESQLException("The ODBC driver manager cannot be started");
            SQLSetEnvAttr(Environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
        }
        if (Connection == SQL_NULL_HDBC && Failed(SQLAllocHandle(SQL_HANDLE_DBC, Environment, &Connection)))
            throw ESQLException(Diagnostics(SQL_HANDLE_ENV, Environment));
        // With SQL_DRIVER_NOPROMPT a driver that lacks a value fails instead of opening a
        // dialogue.
        const SQLRETURN rc = SQLDriverConnect(Connection, nullptr, Chars(options), SQLSMALLINT(options.size()), nullptr,
                                             0, nullptr, SQL_DRIVER_NOPROMPT);
        if (Failed(rc)) {
            // An Access file named without a driver of the user's choosing needs the Access ODBC
            // driver; where the driver manager cannot find or load it, the engine is missing here,
            // which says more than the driver manager's words about a library file.
            if (parts.Scheme == "access" && parts.Options.empty() && ADODriverMissing(Connection))
                throw EDBException(FormatV("The database engine \"%s\" is not supported", {parts.Scheme}));
            const std::string words = Diagnostics(SQL_HANDLE_DBC, Connection);
            const std::string told = ConnectFailureText(FirstState(SQL_HANDLE_DBC, Connection), words, UserName,
                                                        pgsql ? parts.Database : AttributeValue(options, "Database"),
                                                        AttributeValue(options, "Driver"));
            throw ESQLException(told.empty() ? words : told);
        }
        SQLCHAR text[256] = {};
        SQLSMALLINT len = 0;
        std::string names;
        if (!Failed(SQLGetInfo(Connection, SQL_DRIVER_NAME, text, sizeof text, &len))) names += reinterpret_cast<char*>(text);
        names += " ";
        if (!Failed(SQLGetInfo(Connection, SQL_DBMS_NAME, text, sizeof text, &len))) names += reinterpret_cast<char*>(text);
        // Driver and DBMS names are searched together in upper case: PSQLODBCW.SO POSTGRESQL, for
        // example, gives apPostgreSQL. The first match decides, and names that fit none give
        // apANSISQL.
        names = UpperCase(names);
        if (names.find(".JET.") != std::string::npos || names.find(".ACE.") != std::string::npos ||
            names.find("ACCESS") != std::string::npos) {
            Provider = apMSAccess;
            Schema.clear();
        } else if (names.find("SQLNCLI") != std::string::npos || names.find("SQLOLEDB") != std::string::npos ||
                   names.find("SQL SERVER") != std::string::npos) {
            Provider = apMSSQL;
        } else if (names.find("POSTGRESQL") != std::string::npos || names.find("PSQLODBC") != std::string::npos) {
            Provider = apPostgreSQL;
        } else {
            Provider = apANSISQL;
        }
        if (Provider == apANSISQL || Provider == apPostgreSQL) {
            // The buffer still holds the DBMS name; emptying it makes a failed call look like no
            // quote character. A blank is how ODBC says that quoting is not supported, and both
            // fall back to the double quote.
            text[0] = 0;
            SQLGetInfo(Connection, SQL_IDENTIFIER_QUOTE_CHAR, text, sizeof text, &len);
            const std::string q = reinterpret_cast<char*>(text);
            QuoteOpen = QuoteClose = (q.empty() || q == " ") ? std::string("\"") : q;
        } else {
            QuoteOpen = "[";
            QuoteClose = "]";
        }
        // The statements here go through ExecuteOne and a bare handle because the connection is
        // not marked as connected yet: Execute would call Connect again.
        if (Provider == apPostgreSQL) {
            // The chosen schema comes first on the search path, so bare names in statements
            // find its tables as the table lists show them.
            if (pgsql && !Schema.empty()) ExecuteOne("SET search_path TO " + QuoteIdentPart(Schema) + ", public");
            // Schema must name the schema the server really uses, because SplitTableName fills it
            // in for bare names. current_schema() is null where no schema on the path exists;
            // ReadLong then leaves the name empty and public is taken.
            SQLHSTMT stmt = SQL_NULL_HSTMT;
            if (!Failed(SQLAllocHandle(SQL_HANDLE_STMT, Connection, &stmt))) {
                const std::string sql = "SELECT current_schema()";
                std::string name;
                if (!Failed(SQLExecDirect(stmt, Chars(sql), SQLINTEGER(sql.size()))) && SQL_SUCCEEDED(SQLFetch(stmt)))
                    ReadLong(stmt, 0, SQL_C_CHAR, name);
                SQLFreeHandle(SQL_HANDLE_STMT, stmt);
                Schema = name.empty() ? std::string("public") : name;
            }
        }
        TSQLConnection::Connect();
    } catch (const ESQLException& e) {
        RaiseError(e.Message(), std::string());
    } catch (const Exception& e) {
        RaiseError(e.Message(), std::string());
    }
}

void TADOConnection::Disconnect() {
    // Connected is tested before the base class has its turn. The handles stay allocated, so a
    // later Connect can use them again; the destructor frees them.
    if (Connection != SQL_NULL_HDBC && Connected) SQLDisconnect(Connection);
    TSQLConnection::Disconnect();
}

void TADOConnection::BeginTransaction(bool) {
    // ODBC has no call to begin a transaction: with autocommit off, the next statement opens one.
    SQLSetConnectAttr(Connection, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
}

void TADOConnection::CommitTransaction(bool) {
    // The result is kept and tested last, so autocommit is switched on again even when the commit
    // failed and an error is raised.
    const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, Connection, SQL_COMMIT);
    SQLSetConnectAttr(Connection, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    if (Failed(rc)) RaiseError(Diagnostics(SQL_HANDLE_DBC, Connection), "COMMIT");
}

void TADOConnection::RollbackTransaction(bool) {
    // The roll-back must come before autocommit is switched on, since switching it on commits
    // whatever is still open.
    const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, Connection, SQL_ROLLBACK);
    SQLSetConnectAttr(Connection, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
    // A server that went away rolled the transaction back itself; the error that told of it
    // has been raised already, and a roll-back runs while that error unwinds.
    if (Failed(rc) && !Invalid) RaiseError(Diagnostics(SQL_HANDLE_DBC, Connection), "ROLLBACK");
}

void TADOConnection::Commit(bool startNew) {
    TSQLConnection::Commit(startNew);
    // A new transaction starts only when the outermost one has ended; at a greater depth the
    // enclosing one is still open.
    if (startNew && TransactionDepth == 0) Start(true);
}

void TADOConnection::Rollback(bool startNew) {
    TSQLConnection::Rollback(startNew);
    if (startNew && TransactionDepth == 0) Start(true);
}

int64_t TADOConnection::GetCurrVal(const std::string& sequenceName) {
    int64_t v = 0;
    // currval takes the name as a string literal, so quotes and schema in it are resolved by the
    // server. It fails in a session that has not yet called nextval for the sequence.
    if (Provider == apPostgreSQL) {
        SelectInt64("SELECT currval(" + QuoteString(sequenceName) + ")", v);
        return v;
    }
    // A sequence known to the connection answers itself. Otherwise the name is put into the
    // statement as it stands, which is why IsPlainName must accept it first: roads.id_seq passes,
    // a name with a blank does not.
    if (TSQLSequence* s = GetSequence(sequenceName)) return s->CurrVal();
    if (!IsPlainName(sequenceName)) ThrowException("Sequence " + sequenceName + " not found");
    SelectInt64("SELECT " + sequenceName + ".CURRVAL FROM DUAL", v);
    return v;
}

int64_t TADOConnection::GetNextVal(const std::string& sequenceName) {
    int64_t v = 0;
    // The name travels as a literal: PostgreSQL resolves it (quotes and schema included).
    if (Provider == apPostgreSQL) {
        SelectInt64("SELECT nextval(" + QuoteString(sequenceName) + ")", v);
        return v;
    }
    if (TSQLSequence* s = GetSequence(sequenceName)) return s->NextVal();
    if (!IsPlainName(sequenceName)) ThrowException("Sequence " + sequenceName + " not found");
    SelectInt64("SELECT " + sequenceName + ".NEXTVAL FROM DUAL", v);
    return v;
}

std::string TADOConnection::GetLimitClause(int64_t limit, int64_t offset) const {
    // An empty clause means that on the other providers the statement text carries no limit or
    // offset from here.
    return Provider == apPostgreSQL ? TSQLConnection::GetLimitClause(limit, offset) : std::string();
}

void TADOConnection::ExecuteOne(const std::string& sql) {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    // Whether the connection is open is not checked here: Connect itself calls this before it is
    // finished, and the other callers have checked.
    if (Failed(SQLAllocHandle(SQL_HANDLE_STMT, Connection, &stmt)))
        RaiseError(Diagnostics(SQL_HANDLE_DBC, Connection), sql);
    const SQLRETURN rc = SQLExecDirect(stmt, Chars(sql), SQLINTEGER(sql.size()));
    if (Failed(rc)) {
        // The message is read before the handle is freed, as the diagnostics vanish with it, and
        // the handle is freed before RaiseError throws.
        const std::string message = StatementMessage(stmt);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        RaiseError(message, sql);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

std::string TADOConnection::StatementMessage(SQLHSTMT statement) {
    const std::string message = Diagnostics(SQL_HANDLE_STMT, statement);
    if (!ConnectionLost(FirstState(SQL_HANDLE_STMT, statement), message)) return message;
    // RollbackTransaction reads this flag, so the failing roll-back that follows a lost connection
    // does not raise a second error.
    Invalid = true;
    return "The connection to the database server was lost.  " + message;
}

void TADOConnection::RaiseStatementError(SQLHSTMT statement, const std::string& sql) {
    RaiseError(StatementMessage(statement), sql);
}

int TADOConnection::Execute(const std::string& sql) {
    if (!Connected) Connect();
    // Statements run in order and the first failure throws, leaving the rest unrun. The result is
    // 0 whatever was changed; counts of affected rows come from the cursor's Execute.
    for (const std::string& statement : SplitADOStatements(sql, QuoteOpen, QuoteClose)) ExecuteOne(statement);
    return 0;
}

std::unique_ptr<TSQLCursor> TADOConnection::CreateCursor() { return std::make_unique<TADOCursor>(this); }

std::unique_ptr<TSQLCursor> TADOConnection::GetCursor(SQLHSTMT statement) {
    // The cursor takes ownership of the statement: if describing its columns throws, the handle is
    // freed with the cursor.
    auto cursor = std::make_unique<TADOCursor>(this);
    cursor->SetRecordset(statement);
    return cursor;
}

void TADOConnection::CheckError(int errorCode, const std::string& sql) {
    if (errorCode != 0) RaiseError("ODBC error " + std::to_string(errorCode), sql);
}

void TADOConnection::CheckError2(int errorCode, const std::string& errorMessage, const std::string& sql) {
    if (errorCode != 0) RaiseError(errorMessage, sql);
}

// Arguments are catalogue, schema, table and a fourth that means the table types for TABLES and
// the column for COLUMNS; STATISTICS and PRIMARYKEYS ignore it. Missing or empty ones reach the
// driver as null pointers, which set no restriction.
std::unique_ptr<TADOCursor> TADOConnection::AdoOpenSchema(const std::string& queryType,
                                                          const std::vector<std::string>& args) {
    if (!Connected) Connect();
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (Failed(SQLAllocHandle(SQL_HANDLE_STMT, Connection, &stmt))) RaiseError(Diagnostics(SQL_HANDLE_DBC, Connection), "");
    auto arg = [&](size_t i) { return i < args.size() ? args[i] : std::string(); };
    // Named copies keep the strings alive while the driver reads them through the raw pointers of
    // Chars.
    const std::string a0 = arg(0), a1 = arg(1), a2 = arg(2), a3 = arg(3);
    // A query type not listed below leaves this value, so it ends in the error branch.
    SQLRETURN rc = SQL_ERROR;
    if (queryType == "TABLES")
        rc = SQLTables(stmt, Chars(a0), CharLen(a0), Chars(a1), CharLen(a1), Chars(a2), CharLen(a2), Chars(a3), CharLen(a3));
    else if (queryType == "COLUMNS")
        rc = SQLColumns(stmt, Chars(a0), CharLen(a0), Chars(a1), CharLen(a1), Chars(a2), CharLen(a2), Chars(a3), CharLen(a3));
    else if (queryType == "STATISTICS")
        rc = SQLStatistics(stmt, Chars(a0), CharLen(a0), Chars(a1), CharLen(a1), Chars(a2), CharLen(a2), SQL_INDEX_ALL,
                           SQL_QUICK);
    else if (queryType == "PRIMARYKEYS")
        rc = SQLPrimaryKeys(stmt, Chars(a0), CharLen(a0), Chars(a1), CharLen(a1), Chars(a2), CharLen(a2));
    if (Failed(rc)) {
        const std::string message = Diagnostics(SQL_HANDLE_STMT, stmt);
        SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        RaiseError(message, "");
    }
    auto cursor = std::make_unique<TADOCursor>(this);
    cursor->SetRecordset(stmt);
    return cursor;
}

void TADOConnection::SplitTableName(const std::string& tableName, std::string& schema, std::string& table) const {
    schema.clear();
    table = tableName;
    // Other providers keep the whole name as the table and an empty schema. On PostgreSQL
    // app.roads gives app and roads, plain roads gives the connection's Schema and roads, and
    // .roads or roads. is left whole.
    if (Provider != apPostgreSQL) return;
    schema = Schema;
    const size_t dot = tableName.find('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == tableName.size()) return;
    schema = tableName.substr(0, dot);
    table = tableName.substr(dot + 1);
}

void TADOConnection::GetDatabaseNames(TStrings& list) {
    if (Provider != apPostgreSQL) return;
    // Names are added to the list without clearing it. Template databases and those closed to
    // connections are left out.
    auto cursor = GetCursor("SELECT datname FROM pg_database WHERE datallowconn AND NOT datistemplate ORDER BY datname");
    while (cursor->Fetch()) list.Add(cursor->GetText(0));
}

void TADOConnection::GetTableNames(TStrings& list) {
    if (Provider == apPostgreSQL) {
        // Every schema of the database but the server's own; tables outside the current
        // schema go by their qualified names.
        auto rs = AdoOpenSchema("TABLES", {"", "%", "%", "TABLE,VIEW"});
        while (rs->Fetch()) {
            const std::string schema = rs->IsNull(1) ? std::string() : rs->GetText(1);
            if (StartsText("pg_", schema) || SameText(schema, "information_schema")) continue;
            // Written so that SplitTableName leads back to the same table: names in the current
            // schema stay bare, others read schema.table.
            list.Add(schema.empty() || schema == Schema ? rs->GetText(2) : schema + "." + rs->GetText(2));
        }
        return;
    }
    // Schema holds the database name here and goes in as the catalogue; for Access, Connect has
    // cleared it, so nothing is restricted.
    auto rs = AdoOpenSchema("TABLES", {Schema, "", "", ""});
    while (rs->Fetch()) {
        if (rs->IsNull(3)) continue;
        const std::string type = rs->GetText(3);
        if ((!rs->IsNull(1) && rs->GetText(1) == "sys") || type == "SYSTEM TABLE" || type == "SYSTEM VIEW" ||
            type == "ACCESS TABLE")
            continue;
        list.Add(rs->GetText(2));
    }
}

bool TADOConnection::TableExists(const std::string& tableName) {
    std::string schema, table;
    // On PostgreSQL views count and the name must match in case, as quoted names there are
    // case-sensitive; the other providers look for tables only and ignore case.
    SplitTableName(tableName, schema, table);
    // Catalogue names are patterns ("_" matches any character): only an equal name counts.
    auto rs = AdoOpenSchema("TABLES", {"", schema, table, Provider == apPostgreSQL ? "TABLE,VIEW" : "TABLE"});
    while (rs->Fetch())
        if (Provider == apPostgreSQL ? rs->GetText(2) == table : SameText(rs->GetText(2), table)) return true;
    return false;
}

void TADOConnection::GetColumnNames(const std::string& tableName, TStrings& list, int, bool fullyQualified, bool) {
    // An empty name gives an empty list; passed on, it would restrict nothing and ask for the
    // columns of every table.
    if (tableName.empty()) {
        list.Clear();
        return;
    }
    std::string schema, table;
    SplitTableName(tableName, schema, table);
    // Gathered first and sorted by ordinal, so the order of the rows does not matter. The list is
    // cleared after the reading, so an error on the way leaves it as it was.
    std::vector<std::pair<int, std::string>> pairs;
    auto rs = AdoOpenSchema("COLUMNS", {"", schema, table});
    while (rs->Fetch()) {
        if (!SameText(rs->GetText(2), table)) continue;
        pairs.emplace_back(rs->GetInteger(16), (fullyQualified ? tableName + "." : std::string()) + rs->GetText(3));
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    list.Clear();
    for (const auto& p : pairs) list.Add(p.second);
}

bool TADOConnection::ColumnExists(const std::string& tableName, const std::string& columnName) {
    std::string schema, table;
    SplitTableName(tableName, schema, table);
    // Both names go in as patterns to narrow the result, and the rows are then compared as plain
    // names, ignoring case.
    auto rs = AdoOpenSchema("COLUMNS", {"", schema, table, columnName});
    while (rs->Fetch())
        if (SameText(rs->GetText(2), table) && SameText(rs->GetText(3), columnName)) return true;
    return false;
}

bool TADOConnection::IndexExists(const std::string& indexName) {
    // ODBC lists indices by table, so the listed tables are asked in turn until one has the name;
    // the cost grows with the number of tables.
    TStringList tables;
    GetTableNames(tables);
    for (int i = 0; i < tables.Count(); ++i) {
        std::string schema, table;
        SplitTableName(tables[i], schema, table);
        auto rs = AdoOpenSchema("STATISTICS", {"", schema, table});
        while (rs->Fetch())
            if (!rs->IsNull(5) && SameText(rs->GetText(5), indexName)) return true;
    }
    return false;
}

void TADOConnection::DropTable(const std::string& tableName, bool ifExists) {
    if (ifExists && !TableExists(tableName)) return;
    std::string quoted = QuoteOpen;
    if (Provider == apPostgreSQL) {
        std::string schema, table;
        SplitTableName(tableName, schema, table);
        // Replaces the opening quote set above: the name is quoted in its two parts, so the dot
        // stays outside.
        quoted = QuoteIdentPart(schema) + "." + QuoteIdentPart(table);
    } else {
        for (char c : tableName) {
            quoted += c;
            // A closing quote inside the name is doubled: with brackets, a]b becomes [a]]b].
            if (std::string(1, c) == QuoteClose) quoted += c;
        }
        quoted += QuoteClose;
    }
    if (!Connected) Connect();
    ExecuteOne("DROP TABLE " + quoted);
    // Reached only after a successful drop, since ExecuteOne throws; the table object is then
    // removed as well.
    if (TSQLTable* t = Tables().Find(tableName, true)) Tables().Remove(t);
}

// Turns a type code back into a declaration; precision is the length for text types and the number
// of digits for decimal ones. A code without a case gives an empty string.
std::string TADOConnection::GetDeclaredType(int dataType, int precision, int scale) const {
    const std::string p = "(" + std::to_string(precision) + ")";
    if (Provider == apPostgreSQL) {
        switch (dataType) {
        case 2: case 16: case 17: case 18: return "SMALLINT";
        case 3: case 19: return "INTEGER";
        case 20: case 21: return "BIGINT";
        case 4: return "REAL";
        case 5: return "DOUBLE PRECISION";
        case 14: case 131: case 139:
            // NUMERIC without digits has no fixed scale in PostgreSQL, so a precision of 0 is
            // written that way; 18 and 6 give NUMERIC(18,6).
            return precision == 0 ? "NUMERIC" : "NUMERIC(" + std::to_string(precision) + "," + std::to_string(scale) + ")";
        case 11: return "BOOLEAN";
        case 133: return "DATE";
        case 134: return "TIME";
        case 7: case 64: case 135: return "TIMESTAMP";
        // A length of 50 gives VARCHAR(50); 0, or anything from 10485760 up, counts as unlimited
        // and gives TEXT.
        case 8: case 200: case 202: return precision > 0 && precision < 10485760 ? "VARCHAR" + p : "TEXT";
        case 129: case 130: return precision > 0 && precision < 10485760 ? "CHAR" + p : "TEXT";
        case 201: case 203: return "TEXT";
        case 128: case 204: case 205: return "BYTEA";
        default: return {};
        }
    }
    // PostgreSQL has returned above, so of the providers Connect sets this stands for apMSSQL and
    // apMSAccess.
    const bool ms = Provider != apANSISQL;
    // The length is written for 1 to 8000 and left off otherwise: on Access 50 gives TEXT(50) and
    // 100000 gives TEXT.
    auto limited = [&](const char* name) { return std::string(name) + (precision > 0 && precision <= 8000 ? p : ""); };
    std::string r;
    switch (dataType) {
    case 2: case 18: r = "SMALLINT"; break;
    case 3: r = Provider == apMSSQL ? "INT" : "INTEGER"; break;
    case 4: r = "REAL"; break;
    case 5: r = "FLOAT"; break;
    case 6: r = "MONEY"; break;
    case 7: case 64: case 133: case 134: case 135: r = "DATETIME"; break;
    case 8: case 200:
        r = ms ? limited("TEXT") : precision == 0 ? "VARCHAR(255)" : "VARCHAR" + p;
        break;
    case 202:
        r = Provider == apMSSQL ? limited("NTEXT") : ms ? limited("TEXT") : precision == 0 ? "VARCHAR(255)" : "VARCHAR" + p;
        break;
    case 129:
        r = ms ? limited("TEXT") : precision == 0 ? "CHAR(255)" : "CHAR" + p;
        break;
    case 130:
        r = Provider == apMSSQL ? limited("NTEXT") : ms ? limited("TEXT") : precision == 0 ? "CHAR(255)" : "CHAR" + p;
        break;
    case 11: r = "BIT"; break;
    case 14:
        r = precision == 0 ? "DECIMAL(18,0)" : "DECIMAL(" + std::to_string(precision) + "," + std::to_string(scale) + ")";
        break;
    case 131: case 139:
        r = precision == 0 ? "NUMERIC(18,0)" : "NUMERIC(" + std::to_string(precision) + "," + std::to_string(scale) + ")";
        break;
    case 16: case 17: r = "TINYINT"; break;
    case 19: case 21: r = "INTEGER"; break;
    case 20: r = Provider == apMSSQL ? "BIGINT" : "INTEGER"; break;
    case 128: r = ms ? "IMAGE" : "BLOB"; break;
    case 132: r = "GEOMETRY"; break;
    case 201: case 203: r = "TEXT"; break;
    case 204: case 205: r = Provider == apMSSQL ? "VARBINARY" : Provider == apMSAccess ? "IMAGE" : "BLOB"; break;
    default: break;
    }
    return Provider == apMSSQL ? LowerCase(r) : r;
}

// Goes from the general column type to a declaration, where GetDeclaredType starts from a type
// code. Length counts for text alone, and 0 means that none was given.
std::string TADOConnection::GetDataTypeString(TColumnType columnType, int length) const {
    if (Provider == apPostgreSQL) {
        switch (columnType) {
        case ctInteger: return "BIGINT";
        case ctFloat: return "DOUBLE PRECISION";
        case ctText: return length == 0 ? "TEXT" : "VARCHAR(" + std::to_string(length) + ")";
        case ctBLOB: return "BYTEA";
        case ctBoolean: return "BOOLEAN";
        case ctDateTime: return "TIMESTAMP";
        case ctGeometry: return "BYTEA";  // WKB, where PostGIS is not installed
        default: return "TEXT";
        }
    }
    // Index into the three-way arrays below: 0 for the general names, 1 for apMSSQL, 2 for
    // apMSAccess. A new array must keep that order.
    const int col = Provider == apMSSQL ? 1 : Provider == apMSAccess ? 2 : 0;
    switch (columnType) {
    case ctInteger: return std::array<const char*, 3>{"INTEGER", "bigint", "INTEGER"}[col];
    case ctFloat: return std::array<const char*, 3>{"FLOAT", "float", "FLOAT"}[col];
    case ctText:
        if (col == 1) return "text";
        if (col == 2) return length == 0 ? "TEXT" : "TEXT(" + std::to_string(length) + ")";
        // Without a given length 50 is written, as standard VARCHAR needs one.
        return "VARCHAR(" + std::to_string(length == 0 ? 50 : length) + ")";
    case ctBLOB: return std::array<const char*, 3>{"BLOB", "image", "IMAGE"}[col];
    case ctBoolean: return std::array<const char*, 3>{"BIT", "bit", "BIT"}[col];
    case ctDateTime: return std::array<const char*, 3>{"TIMESTAMP", "datetime", "DATETIME"}[col];
    // An empty string says that no geometry type is offered for the provider; callers must expect
    // it.
    case ctGeometry: return col == 1 ? "geometry" : "";
    default: return std::array<const char*, 3>{"VARCHAR(254)", "text", "TEXT"}[col];
    }
}

void TADOConnection::GetDataTypeStrings(TColumnType columnType, TStrings& list) const {
    using Names = std::vector<const char*>;
    if (Provider == apPostgreSQL) {
        static const std::vector<std::pair<TColumnType, Names>> pg = {
            {ctInteger, {"INTEGER", "BIGINT", "SMALLINT", "SERIAL", "BIGSERIAL"}},
            {ctFloat, {"DOUBLE PRECISION", "REAL", "NUMERIC", "NUMERIC(18,6)"}},
            {ctText, {"VARCHAR(10)", "VARCHAR(50)", "VARCHAR(255)", "CHAR(10)", "TEXT"}},
            {ctDateTime, {"TIMESTAMP", "DATE", "TIME"}},
            {ctBoolean, {"BOOLEAN"}},
            {ctBLOB, {"BYTEA"}},
            {ctGeometry, {"BYTEA"}},
        };
        // ctUnknown asks for the names of all kinds, in the order of the table.
        for (const auto& [type, names] : pg)
            if (columnType == ctUnknown || columnType == type)
                for (const char* n : names) list.Add(n);
        return;
    }
    struct Row {
        TColumnType Type;
        Names Lists[3];
    };
    static const std::vector<Row> rows = {
        {ctInteger,
         {{"INTEGER", "BIGINT", "SMALLINT", "TINYINT", "BIT"},
          {"int", "bigint", "smallint", "tinyint", "bit"},
          {"INTEGER", "AUTOINCREMENT", "SMALLINT", "TINYINT", "BIT"}}},
        {ctFloat,
         {{"FLOAT", "DOUBLE PRECISION", "REAL", "DECIMAL(18,6)", "NUMERIC(18,6)"},
          {"float", "real", "decimal(18,6)", "numeric(18,6)"},
          {"FLOAT", "REAL", "DOUBLE", "SINGLE"}}},
        {ctText,
         {{"VARCHAR(10)", "VARCHAR(50)", "VARCHAR(255)", "CHAR(10)", "CHAR(50)", "CHAR(255)", "CLOB"},
          {"varchar(10)", "varchar(50)", "varchar(255)", "char(10)", "char(50)", "char(255)", "text"},
          {"TEXT", "TEXT(10)", "TEXT(50)", "TEXT(255)"}}},
        {ctDateTime, {{"TIMESTAMP"}, {"datetime"}, {"DATETIME"}}},
        {ctBoolean, {{"BIT"}, {"bit"}, {"BIT"}}},
        {ctBLOB, {{"BLOB"}, {"image"}, {"IMAGE"}}},
        {ctGeometry, {{}, {"geometry"}, {}}},
    };
    // The index follows the order used in GetDataTypeString, so a row's Lists must hold the
    // general, apMSSQL and apMSAccess names in that order. An empty list, as for geometry outside
    // apMSSQL, adds nothing.
    const int col = Provider == apMSSQL ? 1 : Provider == apMSAccess ? 2 : 0;
    for (const Row& r : rows)
        if (columnType == ctUnknown || columnType == r.Type)
            for (const char* n : r.Lists[col]) list.Add(n);
}

bool TADOConnection::IsReservedWord(std::string_view token) const {
    return std::any_of(kReservedWords.begin(), kReservedWords.end(), [&](const char* w) { return SameText(token, w); });
}

std::string TADOConnection::GeometryToWKB(const std::string& columnName) const {
    // SQL Server has the conversion as a method after the column, PostGIS as a function around it.
    // Selecting the result as binary gets past the placeholder that GetValue stores for native
    // geometry.
    if (Provider == apMSSQL) return QuoteIdent(columnName, true, true, false) + ".STAsBinary()";
    if (Provider == apPostgreSQL) return "ST_AsBinary(" + QuoteIdent(columnName, true, true, false) + ")";
    return TSQLConnection::GeometryToWKB(columnName);
}

}  // namespace tarvik
