/*
 * Drives an Oracle database through the OCI client library, which is loaded at run time, so the
 * program starts without one. TOracleConnection::Connect loads the client, opens the handles and
 * sets up the session; its cursors copy the context and error handles, prepare statements, and
 * describe and fetch rows. Statement text is first split and its placeholders numbered, and values
 * are then bound by position. The client reads and writes directly in the value records of the
 * columns and parameters, so those buffers must keep their address between define or bind and
 * execute or fetch. A failed call ends in CheckError2, which throws with the password hidden.
 */
#include "data/OracleCursor.h"

#include "core/DataCore.h"
#include "data/ConnectionString.h"
#include "data/FieldValues.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace tarvik {

namespace {

// The few client calls the driver makes, declared from the published interface.
using sword = int32_t;
using ub1 = uint8_t;
using ub2 = uint16_t;
using ub4 = uint32_t;
using sb2 = int16_t;
using sb4 = int32_t;

// The entry points of the client library, filled in by LoadOracleClient. Each pointer type is a
// hand-written signature that neither compiler nor linker can compare with the library, so a wrong
// argument width shows up only as a corrupted call.
struct TOCI {
    void* Library = nullptr;
    // Set only after the version check has passed. Library alone may be set for a client that was
    // found but refused.
    bool Accepted = false;
    sword (*EnvNlsCreate)(void**, ub4, void*, void*, void*, void*, size_t, void**, ub2, ub2) = nullptr;
    sword (*HandleAlloc)(const void*, void**, ub4, size_t, void**) = nullptr;
    sword (*HandleFree)(void*, ub4) = nullptr;
    sword (*Logon)(void*, void*, void**, const ub1*, ub4, const ub1*, ub4, const ub1*, ub4) = nullptr;
    sword (*Logoff)(void*, void*) = nullptr;
    sword (*AttrSet)(void*, ub4, void*, ub4, ub4, void*) = nullptr;
    sword (*AttrGet)(const void*, ub4, void*, ub4*, ub4, void*) = nullptr;
    sword (*TransStart)(void*, void*, unsigned, ub4) = nullptr;
    sword (*TransCommit)(void*, void*, ub4) = nullptr;
    sword (*TransRollback)(void*, void*, ub4) = nullptr;
    sword (*StmtPrepare2)(void*, void**, void*, const ub1*, ub4, const ub1*, ub4, ub4, ub4) = nullptr;
    sword (*StmtRelease)(void*, void*, const ub1*, ub4, ub4) = nullptr;
    sword (*StmtGetBindInfo)(void*, void*, ub4, ub4, sb4*, ub1**, ub1*, ub1**, ub1*, ub1*, void**) = nullptr;
    sword (*StmtExecute)(void*, void*, void*, ub4, ub4, const void*, void*, ub4) = nullptr;
    sword (*StmtFetch)(void*, void*, ub4, ub2, ub4) = nullptr;
    sword (*ParamGet)(const void*, ub4, void*, void**, ub4) = nullptr;
    sword (*DescriptorAlloc)(const void*, void**, ub4, size_t, void**) = nullptr;
    sword (*DescriptorFree)(void*, ub4) = nullptr;
    sword (*DefineByPos)(void*, void**, void*, ub4, void*, sb4, ub2, void*, ub2*, ub2*, ub4) = nullptr;
    sword (*BindByPos)(void*, void**, void*, ub4, void*, sb4, ub2, void*, ub2*, ub2*, ub4, ub4*, ub4) = nullptr;
    sword (*LobGetLength)(void*, void*, void*, ub4*) = nullptr;
    sword (*LobRead)(void*, void*, void*, ub4*, ub4, void*, ub4, void*, void*, ub2, ub1) = nullptr;
    sword (*DateTimeGetDate)(void*, void*, const void*, sb2*, ub1*, ub1*) = nullptr;
    sword (*DateTimeGetTime)(void*, void*, void*, ub1*, ub1*, ub1*, ub4*) = nullptr;
    sword (*ErrorGet)(void*, ub4, ub1*, sb4*, ub1*, ub4, ub4) = nullptr;
    void (*ClientVersion)(sword*, sword*, sword*, sword*, sword*) = nullptr;
};

// One table for the whole process, created on first use. The library is not closed again in this
// code, so the pointers stay valid once loaded.
TOCI& OCI() {
    static TOCI oci;
    return oci;
}

// A name the library does not export leaves the pointer null. The cleanup paths and LastError test
// for that, since they can also run before any client has been loaded.
template <typename F>
void Bind(void* lib, F& fn, const char* name) {
    fn = reinterpret_cast<F>(dlsym(lib, name));
}

// An attribute number means something only together with the handle type passed beside it: 8 is
// kAttrTrans on the service context but kAttrTypeName on a column parameter.
constexpr ub4 kHtypeError = 2, kHtypeStmt = 4, kHtypeTrans = 10, kDtypeParam = 53, kDtypeLob = 50,
              kDtypeTimestamp = 68, kAttrTrans = 8, kAttrParamCount = 18, kAttrRowCount = 9, kAttrDataSize = 1,
              kAttrDataType = 2, kAttrDispSize = 3, kAttrName = 4, kAttrPrecision = 5, kAttrScale = 6,
              kAttrIsNull = 7, kAttrTypeName = 8, kAttrCharUsed = 285, kAttrCharSize = 286;
// The status of a call, not an Oracle error number; the number itself comes from LastError. Status
// 1 is accepted as success wherever statuses are tested, and kNoData marks the end of the rows.
constexpr sword kSuccess = 0, kNoData = 100, kError = -1;

// The declared size must equal the number of words. A size too large would leave null pointers at
// the end, which IsReservedWord would hand to SameText.
const std::array<const char*, 109> kOracleReservedWords = {
    "ACCESS", "ADD", "ALL", "ALTER", "AND", "ANY", "AS", "ASC", "AUDIT", "BETWEEN", "BY", "CHAR", "CHECK",
    "CLUSTER", "COLUMN", "COMMENT", "COMPRESS", "CONNECT", "CREATE", "CURRENT", "DATE", "DECIMAL", "DEFAULT",
    "DELETE", "DESC", "DISTINCT", "DROP", "ELSE", "EXCLUSIVE", "EXISTS", "FILE", "FLOAT", "FOR", "FROM",
    "GRANT", "GROUP", "HAVING", "IDENTIFIED", "IMMEDIATE", "IN", "INCREMENT", "INDEX", "INITIAL", "INSERT",
    "INTEGER", "INTERSECT", "INTO", "IS", "LEVEL", "LIKE", "LOCK", "LONG", "MAXEXTENTS", "MINUS", "MLSLABEL",
    "MODE", "MODIFY", "NOAUDIT", "NOCOMPRESS", "NOT", "NOWAIT", "NULL", "NUMBER", "OF", "OFFLINE", "ON",
    "ONLINE", "OPTION", "OR", "ORDER", "PCTFREE", "PRIOR", "PRIVILEGES", "PUBLIC", "RAW", "RENAME",
    "RESOURCE", "REVOKE", "ROW", "ROWID", "ROWNUM", "ROWS", "SELECT", "SESSION", "SET", "SHARE", "SIZE",
    "SMALLINT", "START", "SUCCESSFUL", "SYNONYM", "SYSDATE", "TABLE", "THEN", "TO", "TRIGGER", "UID", "UNION",
    "UNIQUE", "UPDATE", "USER", "VALIDATE", "VALUES", "VARCHAR", "VARCHAR2", "VIEW", "WHENEVER", "WHERE",
    "WITH",
};

}  // namespace

// Returns at once when a client has already been accepted. Otherwise it opens the library,
// resolves the entry points and checks the version, throwing if no usable client is found.
void LoadOracleClient() {
    TOCI& oci = OCI();
    if (oci.Accepted) return;
    // A library that was opened but refused as too old is kept, so a later call skips the search
    // and fails on the version again. If none was found, Library is still null and the next call
    // searches anew.
    if (!oci.Library) {
        // The unversioned name comes first, so the installation's default client wins; after it
        // the newest listed release is tried before older ones.
        for (const char* name : {"libclntsh.so", "libclntsh.so.23.1", "libclntsh.so.21.1", "libclntsh.so.19.1",
                                 "libclntsh.so.18.1", "libclntsh.so.12.1", "libclntsh.so.11.1"}) {
            oci.Library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
            if (oci.Library) break;
        }
        if (!oci.Library) throw Exception("Oracle client not found");
        void* l = oci.Library;
        Bind(l, oci.EnvNlsCreate, "OCIEnvNlsCreate");
        Bind(l, oci.HandleAlloc, "OCIHandleAlloc");
        Bind(l, oci.HandleFree, "OCIHandleFree");
        Bind(l, oci.Logon, "OCILogon");
        Bind(l, oci.Logoff, "OCILogoff");
        Bind(l, oci.AttrSet, "OCIAttrSet");
        Bind(l, oci.AttrGet, "OCIAttrGet");
        Bind(l, oci.TransStart, "OCITransStart");
        Bind(l, oci.TransCommit, "OCITransCommit");
        Bind(l, oci.TransRollback, "OCITransRollback");
        Bind(l, oci.StmtPrepare2, "OCIStmtPrepare2");
        Bind(l, oci.StmtRelease, "OCIStmtRelease");
        Bind(l, oci.StmtGetBindInfo, "OCIStmtGetBindInfo");
        Bind(l, oci.StmtExecute, "OCIStmtExecute");
        Bind(l, oci.StmtFetch, "OCIStmtFetch");
        Bind(l, oci.ParamGet, "OCIParamGet");
        Bind(l, oci.DescriptorAlloc, "OCIDescriptorAlloc");
        Bind(l, oci.DescriptorFree, "OCIDescriptorFree");
        Bind(l, oci.DefineByPos, "OCIDefineByPos");
        Bind(l, oci.BindByPos, "OCIBindByPos");
        Bind(l, oci.LobGetLength, "OCILobGetLength");
        Bind(l, oci.LobRead, "OCILobRead");
        Bind(l, oci.DateTimeGetDate, "OCIDateTimeGetDate");
        Bind(l, oci.DateTimeGetTime, "OCIDateTimeGetTime");
        Bind(l, oci.ErrorGet, "OCIErrorGet");
        Bind(l, oci.ClientVersion, "OCIClientVersion");
    }
    sword major = 0, minor = 0, update = 0, patch = 0, port = 0;
    if (oci.ClientVersion) oci.ClientVersion(&major, &minor, &update, &patch, &port);
    // The lowest accepted version is 11.2: 11.1 throws, while 11.2 and 12.1 pass. A library
    // without OCIClientVersion counts as too old as well.
    if (!oci.ClientVersion || major < 11 || (major == 11 && minor < 2)) throw Exception("Oracle client is too old");
    oci.Accepted = true;
}

// Cuts a text into single statements and rewrites them for the server in one pass. Semicolons,
// question marks and colons count only outside quotes, so 'a;b?' comes through unchanged. An empty
// text gives an empty list.
std::vector<std::string> SplitOracleStatements(std::string_view sql) {
    std::vector<std::string> out;
    std::string current;
    bool inString = false, inQuotes = false;
    int n = 0;
    for (size_t i = 0; i < sql.size(); ++i) {
        const char c = sql[i];
        // A doubled quote inside a string needs no special case: in 'it''s' the first of the pair
        // leaves the string and the second enters it again, with nothing in between. A single
        // quote inside a double-quoted name is ignored here.
        if (c == '\'' && !inQuotes) {
            inString = !inString;
            current += c;
        } else if (inString) {
            current += c;
        } else if (c == '"') {
            inQuotes = !inQuotes;
            current += c;
        } else if (inQuotes) {
            // Quoted names are raised to upper case, ASCII letters only, so "Order" becomes
            // "ORDER". This matches the upper-case names that the catalog queries in this file
            // look for.
            current += (c >= 'a' && c <= 'z') ? char(c - 32) : c;
        } else if (c == '?') {
            // Each question mark becomes a numbered placeholder: "a=? AND b=?" turns into "a=:1
            // AND b=:2".
            current += ":" + std::to_string(++n);
        } else if (c == ':') {
            // A placeholder already written with a colon uses up a number too, which keeps the
            // numbers in step with the positions: "a=:x AND b=?" becomes "a=:x AND b=:2".
            ++n;
            current += c;
        } else if (c == ';') {
            // Blanks and line breaks after the semicolon are skipped, so the next statement starts
            // at its first character; PrepareSelect relies on that when it looks at SQL[0]. Tabs
            // are not skipped.
            size_t j = i + 1;
            while (j < sql.size() && (sql[j] == ' ' || sql[j] == '\r' || sql[j] == '\n')) ++j;
            // An empty piece is dropped, so a closing semicolon or ";;" adds no statement.
            if (!current.empty()) out.push_back(std::move(current));
            current.clear();
            // Positions are counted per statement, so numbering starts again at :1.
            n = 0;
            // The loop's own increment then lands on j, the first character not skipped.
            i = j - 1;
        } else {
            current += c;
        }
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

// ---- column ----

TOracleColumn::~TOracleColumn() {
    // The column owns the descriptors that PrepareSelect allocated for it and gives them back
    // here. The test of DescriptorFree covers a process in which no client was loaded.
    if (LobH && OCI().DescriptorFree) OCI().DescriptorFree(LobH, kDtypeLob);
    if (TimeH && OCI().DescriptorFree) OCI().DescriptorFree(TimeH, kDtypeTimestamp);
}

// A column copied from another driver carries a type name Oracle may not know, so the name is
// rebuilt from the general type and length: a text column of length 30 becomes VARCHAR2(30 CHAR).
// Without a connection the copied name stays.
void TOracleColumn::Assign(const TDataColumn& source) {
    TSQLColumn::Assign(source);
    if (!dynamic_cast<const TOracleColumn*>(&source))
        if (TSQLConnection* c = Connection()) DeclaredType = c->GetDataTypeString(source.ColumnType, source.MaxLength);
}

// The inherited call comes first because the NUMBER case reads MaxLength and Precision, which
// nothing in this method sets.
void TOracleColumn::SetDeclaredType(const std::string& typeName) {
    TSQLColumn::SetDeclaredType(typeName);
    // The type is chosen by the part before the parenthesis, so "TIMESTAMP(6)" is looked up as
    // TIMESTAMP. A name that matches none of the cases, such as CLOB or VARCHAR2, becomes text.
    const std::string base = UpperCase(Trim(typeName.substr(0, typeName.find('('))));
    if (base == "NUMBER")
        ColumnType = MaxLength != 0 && Precision <= 0 ? ctInteger : ctFloat;
    else if (base == "ROWID" || base == "UROWID")
        ColumnType = ctInteger;
    else if (base == "BINARY_FLOAT" || base == "BINARY_DOUBLE")
        ColumnType = ctFloat;
    else if (base == "DATE" || base == "TIME" || base == "DATETIME" || base == "TIMESTAMP")
        ColumnType = ctDateTime;
    else if (base == "BLOB" || base == "BFILE" || base == "RAW")
        ColumnType = ctBLOB;
    else if (base == "SDO_GEOMETRY")
        ColumnType = ctGeometry;
    else
        ColumnType = ctText;
}

// ---- cursor ----

TOracleCursor::TOracleCursor(TOracleConnection* connection)
    : TSQLCursor(connection), ContextH(connection->ContextH), ErrorH(connection->ErrorH) {
    // GetValue and SetValue work with descriptors and indicators that only TOracleColumn has, so
    // columns must be created as that type. The handles copied above are not refreshed later: the
    // connection must be open when the cursor is made, and a cursor does not survive a reconnect.
    ColumnClass = [](TDataColumns* c) { return std::unique_ptr<TDataColumn>(std::make_unique<TOracleColumn>(c)); };
}

TOracleCursor::~TOracleCursor() { Finalize(); }

TOracleConnection* TOracleCursor::Oracle() const { return static_cast<TOracleConnection*>(Connection); }

// Clearing the handle makes a second call harmless and lets Execute and Fetch return early. A
// failed release is only recorded in Error, because the destructor comes through here and must not
// throw.
void TOracleCursor::Finalize() {
    if (StatementH) Error = OCI().StmtRelease(StatementH, ErrorH, nullptr, 0, 0);
    StatementH = nullptr;
}

// Passes the real Oracle error number on, so that CheckError2 can recognise a lost connection.
// Code 0 is replaced by -1 because CheckError2 returns silently on 0.
void TOracleCursor::RaiseError() {
    std::string text;
    const int code = Oracle()->LastError(text);
    Connection->CheckError2(code == 0 ? -1 : code, text, SQL);
    // Reached only if an override of CheckError2 returns instead of throwing.
    throw ESQLException(text, SQL, HidePassword(Connection->ConnectionString));
}

// Prepares exactly one statement, after releasing the one before it, and creates a parameter for
// each placeholder the client reports.
void TOracleCursor::PrepareOne(const std::string& sql) {
    Finalize();
    SQL = sql;
    if (OCI().StmtPrepare2(ContextH, &StatementH, ErrorH, reinterpret_cast<const ub1*>(SQL.data()), ub4(SQL.size()),
                           nullptr, 0, 1, 0) == kError)
        RaiseError();
    ub1* names[100] = {};
    ub1 nameLens[100] = {}, indNameLens[100] = {}, dups[100] = {};
    ub1* indNames[100] = {};
    void* binds[100] = {};
    sb4 found = 0;
    const sword st = OCI().StmtGetBindInfo(StatementH, ErrorH, 100, 1, &found, names, nameLens, indNames, indNameLens,
                                           dups, binds);
    if (st == kError) RaiseError();
    // The reported count can be negative when there are more placeholders than array slots, hence
    // the absolute value; the cap of 100 keeps the loop below inside the arrays. A statement
    // without placeholders reports kNoData and gets no parameters.
    const int count = st == kNoData ? 0 : std::min<int>(std::abs(found), 100);
    SetParamCount(count);
    for (int i = 0; i < count; ++i)
        Params()[i]->Name.assign(reinterpret_cast<const char*>(names[i]), nameLens[i]);
}

// Runs every statement but the last and leaves the last one prepared, so parameters and
// AffectedRows after Execute belong to that last one. The text passed in must not be this cursor's
// own SQL member, which is cleared before the text is split.
void TOracleCursor::PrepareCommand(const std::string& sql) {
    SetColumnCount(0);
    RowCount = 0;
    Done = false;
    SQL.clear();
    std::vector<std::string> statements = SplitOracleStatements(sql);
    // An empty text still yields one empty statement, so that back() below has something to
    // return.
    if (statements.empty()) statements.emplace_back();
    for (size_t i = 0; i + 1 < statements.size(); ++i) {
        PrepareOne(statements[i]);
        Execute();
    }
    PrepareOne(statements.back());
}

// Prepares the text, then asks the server for the result columns and gives each one a buffer or
// descriptor before any row is fetched.
void TOracleCursor::PrepareSelect(const std::string& sql) {
    PrepareCommand(sql);
    // Only a statement starting with S is described. Any other keeps zero columns, and Fetch then
    // executes it once and reports no row.
    if (sql.empty() || SQL.empty() || (SQL[0] != 'S' && SQL[0] != 's')) return;
    TOCI& oci = OCI();
    void* env = Oracle()->EnvH;
    // Zero iterations: this call is made for the column descriptions read below. The first row
    // arrives with the execute in Fetch.
    if (oci.StmtExecute(ContextH, StatementH, ErrorH, 0, 0, nullptr, nullptr, 16) == kError) RaiseError();
    ub4 count = 0;
    oci.AttrGet(StatementH, kHtypeStmt, &count, nullptr, kAttrParamCount, ErrorH);
    SetColumnCount(int(count));
    for (int i = 0; i < int(count); ++i) {
        TOracleColumn* c = Col(i);
        if (oci.ParamGet(StatementH, kHtypeStmt, ErrorH, &c->ParamH, ub4(i + 1)) == kError) RaiseError();
        // The client writes through a bare pointer without knowing the variable's size, so each
        // variable must have exactly the width of its attribute. Widening precision or scale to
        // int would leave part of it unwritten.
        ub2 dataSize = 0, dataType = 0, dispSize = 0, charSize = 0;
        sb2 precision = 0;
        int8_t scale = 0;
        ub1 isNull = 0, charUsed = 0;
        ub1* name = nullptr;
        ub4 nameLen = 0;
        ub1* typeName = nullptr;
        ub4 typeLen = 0;
        oci.AttrGet(c->ParamH, kDtypeParam, &dataSize, nullptr, kAttrDataSize, ErrorH);
        oci.AttrGet(c->ParamH, kDtypeParam, &dataType, nullptr, kAttrDataType, ErrorH);
        oci.AttrGet(c->ParamH, kDtypeParam, &dispSize, nullptr, kAttrDispSize, ErrorH);
        oci.AttrGet(c->ParamH, kDtypeParam, &name, &nameLen, kAttrName, ErrorH);
        oci.AttrGet(c->ParamH, kDtypeParam, &precision, nullptr, kAttrPrecision, ErrorH);
        oci.AttrGet(c->ParamH, kDtypeParam, &scale, nullptr, kAttrScale, ErrorH);
        oci.AttrGet(c->ParamH, kDtypeParam, &isNull, nullptr, kAttrIsNull, ErrorH);
        oci.AttrGet(c->ParamH, kDtypeParam, &typeName, &typeLen, kAttrTypeName, ErrorH);
        oci.AttrGet(c->ParamH, kDtypeParam, &charUsed, nullptr, kAttrCharUsed, ErrorH);
        oci.AttrGet(c->ParamH, kDtypeParam, &charSize, nullptr, kAttrCharSize, ErrorH);
        c->MaxLength = dispSize;
        c->DeclaredTypeNum = dataType;
        // The name points into the client's memory and comes with a length rather than a
        // terminator, so it is copied here at its exact length.
        c->Name = name ? std::string(reinterpret_cast<const char*>(name), nameLen) : std::string();
        c->DeclaredType = typeName ? std::string(reinterpret_cast<const char*>(typeName), typeLen) : std::string();
        c->NotNull = !isNull;
        TFieldValue& v = c->Value;
        // The client remembers this address and writes each fetched row to it. The buffer is
        // therefore reserved before the define and must not be reallocated while the statement is
        // in use.
        auto defineText = [&](ub2 external, int32_t size) {
            ReserveFieldBytes(v, size);
            if (oci.DefineByPos(StatementH, &c->DefineH, ErrorH, ub4(i + 1), v.Bytes.data(), size, external,
                                &c->Indicator, nullptr, nullptr, 0) == kError)
                RaiseError();
        };
        // Numbers and dates need no separate buffer: the client writes up to eight bytes into the
        // value record itself, and GetValue then only marks or converts them.
        auto definePayload = [&](ub2 external) {
            if (oci.DefineByPos(StatementH, &c->DefineH, ErrorH, ub4(i + 1), &v.IntVal, 8, external, &c->Indicator,
                                nullptr, nullptr, 0) == kError)
                RaiseError();
        };
        // A type name delivered by the server takes precedence; the text built from the type
        // number only fills the gap.
        auto declared = [&](const std::string& text) {
            if (c->DeclaredType.empty()) c->DeclaredType = text;
        };
        switch (dataType) {
        case 1:
            declared(charUsed ? "VARCHAR2(" + std::to_string(charSize) + " CHAR)"
                              : "VARCHAR2(" + std::to_string(dataSize) + ")");
            c->ColumnType = ctText;
            // One byte more than the display size leaves room for the closing zero that GetValue
            // searches for: size 50 reserves 51 bytes. A display size of 0 means no known limit
            // here, and 131076 bytes are reserved.
            defineText(5, (dispSize == 0 ? 131075 : dispSize) + 1);
            break;
        case 5: case 9: case 11: case 96: case 97: case 104: case 155:
            declared(dataType == 5 ? "STRING" : dataType == 9 ? "VARCHAR" : dataType == 96 ? "CHAR" : "");
            c->ColumnType = ctText;
            defineText(5, (dispSize == 0 ? 131075 : dispSize) + 1);
            break;
        case 23:
            declared("RAW");
            c->ColumnType = ctBLOB;
            defineText(5, (dispSize == 0 ? 131075 : dispSize) + 1);
            break;
        case 2:
            declared("NUMBER(" + std::to_string(precision) + "," + std::to_string(scale) + ")");
            // Scale 0 with a stated precision is a whole number: NUMBER(10,0) is fetched as an
            // integer, NUMBER(10,2) as a double. A plain NUMBER reports precision 0 and may hold
            // fractions, so it is a double too.
            c->ColumnType = scale == 0 && precision != 0 ? ctInteger : ctFloat;
            definePayload(c->ColumnType == ctInteger ? 3 : 4);
            break;
        case 3: case 29:
            declared(dataType == 3 ? "INTEGER" : "");
            c->ColumnType = ctInteger;
            definePayload(3);
            break;
        case 4: case 21: case 22: case 100: case 101:
            declared(dataType == 4 ? "FLOAT" : dataType == 21 || dataType == 100 ? "BINARY_FLOAT" : "BINARY_DOUBLE");
            break;
        case 8: case 94:
            declared(dataType == 8 ? "LONG" : "");
            c->ColumnType = ctText;
            defineText(5, dispSize == 0 ? 1048579 : dispSize);
            break;
        case 24: case 95:
            declared(dataType == 24 ? "LONG RAW" : "");
            c->ColumnType = ctBLOB;
            // This external type puts a four-byte length before the data, which GetValue strips.
            defineText(95, dispSize == 0 ? 1048579 : dispSize);
            break;
        case 12:
            declared("DATE");
            c->ColumnType = ctDateTime;
            definePayload(12);
            break;
        case 69: declared("ROWID"); break;
        case 108:
            if (c->DeclaredType == "SDO_GEOMETRY") c->ColumnType = ctGeometry;
            break;
        case 112: case 113:
            declared(dataType == 112 ? "CLOB" : "BLOB");
            c->ColumnType = dataType == 112 ? ctText : ctBLOB;
            // The row delivers only a locator into LobH; GetValue reads the content through it.
            // The define takes the address of LobH, so the column object must not move afterwards.
            if (oci.DescriptorAlloc(env, &c->LobH, kDtypeLob, 0, nullptr) == kError) RaiseError();
            if (oci.DefineByPos(StatementH, &c->DefineH, ErrorH, ub4(i + 1), &c->LobH, sizeof(void*), dataType,
                                &c->Indicator, nullptr, nullptr, 0) == kError)
                RaiseError();
            break;
        case 114: declared("BFILE"); break;
        case 184: case 185: case 186: case 187: case 188: case 232:
            c->ColumnType = ctDateTime;
            // Timestamp types are fetched into a descriptor. GetValue tells them from a plain DATE
            // by TimeH being set.
            if (oci.DescriptorAlloc(env, &c->TimeH, kDtypeTimestamp, 0, nullptr) == kError) RaiseError();
            if (oci.DefineByPos(StatementH, &c->DefineH, ErrorH, ub4(i + 1), &c->TimeH, sizeof(void*), 187,
                                &c->Indicator, nullptr, nullptr, 0) == kError)
                RaiseError();
            break;
        default: break;
        }
    }
}

// Runs the prepared statement once and returns the number of affected rows, or 0 when nothing is
// prepared. The execute mode depends on whether the connection counts an open transaction.
int TOracleCursor::Execute() {
    if (!StatementH) return 0;
    const ub4 mode = Connection->TransactionDepth > 0 ? 0 : 32;
    if (OCI().StmtExecute(ContextH, StatementH, ErrorH, 1, 0, nullptr, nullptr, mode) == kError) RaiseError();
    ub4 rows = 0;
    if (OCI().AttrGet(StatementH, kHtypeStmt, &rows, nullptr, kAttrRowCount, ErrorH) == kError) RaiseError();
    AffectedRows = int(rows);
    return AffectedRows;
}

// Moves to the next row and returns false at the end. Values are not converted here; GetValue does
// that when a field is asked for.
bool TOracleCursor::Fetch() {
    if (!StatementH) return false;
    TDataCursor::Fetch();
    sword st = kNoData;
    if (ColumnCount() == 0) {
        // Without result columns the statement is simply executed. st keeps its initial kNoData,
        // so the cursor is marked done and no row is reported.
        Execute();
    } else if (RowCount == 0) {
        // The first row comes with the execute itself, through its iteration count of 1; later
        // rows come from StmtFetch. RowCount tells the two apart, so it must be 0 before the first
        // fetch, as PrepareCommand leaves it.
        st = OCI().StmtExecute(ContextH, StatementH, ErrorH, 1, 0, nullptr, nullptr, 0);
    } else {
        st = OCI().StmtFetch(StatementH, ErrorH, 1, 2, 0);
    }
    if (st == kNoData) {
        Done = true;
        return false;
    }
    if (st == kError) RaiseError();
    if (st != kSuccess && st != 1) return false;
    ++RowCount;
    CurRow = RowCount - 1;
    return true;
}

// Turns what the client left in the buffers into a typed value, once per row: a StorageType
// already set means the work is done. Repeating it would be wrong for long binary values, where
// the four length bytes would be cut off twice.
PFieldValue TOracleCursor::GetValue(int fieldIndex) {
    PFieldValue v = TDataCursor::GetValue(fieldIndex);
    if (v->StorageType != stUnknown) return v;
    TOracleColumn* c = Col(fieldIndex);
    // Must come before any use of the data, since for a null the buffer holds nothing that belongs
    // to this row.
    if (c->Indicator == -1) {
        v->StorageType = stNull;
        return v;
    }
    TOCI& oci = OCI();
    switch (c->ColumnType) {
    case ctInteger: v->StorageType = stInt64; break;
    case ctFloat: v->StorageType = stDouble; break;
    case ctDateTime:
        if (c->TimeH) {
            sb2 y = 0;
            ub1 m = 0, d = 0, h = 0, mi = 0, s = 0;
            ub4 ns = 0;
            oci.DateTimeGetDate(Oracle()->EnvH, ErrorH, c->TimeH, &y, &m, &d);
            oci.DateTimeGetTime(Oracle()->EnvH, ErrorH, c->TimeH, &h, &mi, &s, &ns);
            // Nanoseconds are cut to milliseconds: 123456789 gives 123. The encoder takes its time
            // parts from small to large, the reverse of the order DecodeJulianDate returns them
            // in.
            v->FloatVal = EncodeJulianDate(y, m, d, int(ns / 1000000), s, mi, h);
        } else {
            const ub1* b = v->EightBytesVal;
            // A DATE is seven bytes: century and year each plus 100, then month and day, then
            // hour, minute and second each plus 1. Bytes 120 and 124 give 12000 + 124 - 10100 =
            // 2024.
            v->FloatVal = EncodeJulianDate(b[0] * 100 + b[1] - 10100, b[2], b[3], 0, b[6] - 1, b[5] - 1, b[4] - 1);
        }
        v->StorageType = stDouble;
        break;
    case ctText:
    case ctBLOB: {
        const bool text = c->ColumnType == ctText;
        if (c->LobH) {
            ub4 len = 0;
            oci.LobGetLength(ContextH, ErrorH, c->LobH, &len);
            // For text the LOB length counts characters, so four bytes are reserved for each: 10
            // characters get a buffer of 40 bytes.
            if (text) len *= 4;
            ReserveFieldBytes(*v, int32_t(len));
            ub4 amount = len;
            if (len > 0 && oci.LobRead(ContextH, ErrorH, c->LobH, &amount, 1, v->Bytes.data(), len, nullptr, nullptr,
                                       0, 1) == kError)
                RaiseError();
            // An empty LOB is not read at all and gives an empty value, not a null.
            v->Length = len > 0 ? int32_t(amount) : 0;
        } else if (text) {
            size_t n = strnlen(reinterpret_cast<const char*>(v->Bytes.data()), v->Bytes.size());
            // CHAR columns come padded with blanks to their full width, so "AB" in a CHAR(5) is
            // cut from 5 to 2. Blanks stored at the end on purpose are lost too; VARCHAR2 values
            // keep theirs.
            if (c->DeclaredTypeNum == 96)
                while (n > 0 && v->Bytes[n - 1] == ' ') --n;
            v->Length = int32_t(n);
        } else {
            // long binary with its length in front
            uint32_t n = 0;
            std::memcpy(&n, v->Bytes.data(), 4);
            std::memmove(v->Bytes.data(), v->Bytes.data() + 4, n);
            v->Length = int32_t(n);
        }
        v->StorageType = text ? stBytesUTF8 : stBytes;
        break;
    }
    // A fixed text stands in for the object itself. To get the shape, a query selects the
    // expression from GeometryToWKB instead.
    case ctGeometry: SetFieldText(*v, "[Geometry]"); break;
    default: break;
    }
    return v;
}

// Copies the value into the parameter and binds the parameter's own memory. The caller's copy flag
// is ignored, because the client reads from the bound address at execute time, when the caller's
// data may be gone. Each call binds anew, as the buffer may have moved.
void TOracleCursor::SetValue(int fieldIndex, const TFieldValue* value, bool) {
    TDataCursor::SetValue(fieldIndex, value, true);
    TOracleColumn* p = Par(fieldIndex);
    TFieldValue& v = p->Value;
    TOCI& oci = OCI();
    const auto at = ub4(fieldIndex + 1);
    sword st = kSuccess;
    // Covers every stored form that is neither empty, null, integer nor double, that is text and
    // binary.
    const bool bytes = v.StorageType != stUnknown && v.StorageType != stNull && v.StorageType != stInt64 &&
                       v.StorageType != stDouble;
    // Oracle does not distinguish an empty string from NULL, so a value of length 0 is sent as
    // null, through an indicator of -1 and no data.
    if (v.StorageType == stUnknown || v.StorageType == stNull || (bytes && v.Length == 0)) {
        p->Indicator = -1;
        st = oci.BindByPos(StatementH, &p->BindH, ErrorH, at, nullptr, 0, 5, &p->Indicator, nullptr, nullptr, 0,
                           nullptr, 0);
    } else if (v.StorageType == stInt64) {
        p->Indicator = 0;
        st = oci.BindByPos(StatementH, &p->BindH, ErrorH, at, &v.IntVal, 8, 3, &p->Indicator, nullptr, nullptr, 0,
                           nullptr, 0);
    } else if (v.StorageType == stDouble && p->ColumnType == ctDateTime) {
        int y, m, d, h, mi, s, ms;
        DecodeJulianDate(v.FloatVal, y, m, d, h, mi, s, ms);
        // The reverse of the DATE decoding in GetValue: 2024-03-05 14:30:00 becomes 120, 124, 3,
        // 5, 15, 31, 1. Milliseconds are dropped, as the format has no place for them.
        const ub1 date[7] = {ub1(y / 100 + 100), ub1(y % 100 + 100), ub1(m), ub1(d), ub1(h + 1), ub1(mi + 1),
                             ub1(s + 1)};
        // The parameter's double is replaced by these bytes, so afterwards it no longer holds the
        // date as a number. This branch is taken only if the parameter's ColumnType was set to
        // ctDateTime beforehand.
        SetFieldBytes(v, date, 7, true, false);
        p->Indicator = 0;
        st = oci.BindByPos(StatementH, &p->BindH, ErrorH, at, v.Bytes.data(), 7, 12, &p->Indicator, nullptr, nullptr,
                           0, nullptr, 0);
    } else if (v.StorageType == stDouble) {
        p->Indicator = 0;
        st = oci.BindByPos(StatementH, &p->BindH, ErrorH, at, &v.FloatVal, 8, 4, &p->Indicator, nullptr, nullptr, 0,
                           nullptr, 0);
    } else {
        int32_t size = 0;
        const void* src = GetFieldBytes(v, size);
        const bool text = IsTextStorage(v.StorageType);
        // Text and binary go out with a four-byte length in front: "abc" becomes 7 bytes. The
        // result is built in a separate vector because src may point into v's own buffer, which
        // ReserveFieldBytes is free to move.
        std::vector<uint8_t> prefixed(size_t(size) + 4);
        const uint32_t n = uint32_t(size);
        std::memcpy(prefixed.data(), &n, 4);
        std::memcpy(prefixed.data() + 4, src, size_t(size));
        ReserveFieldBytes(v, size + 4);
        std::memcpy(v.Bytes.data(), prefixed.data(), prefixed.size());
        v.StorageType = text ? stBytesUTF8 : stBytes;
        // The length includes the prefix, so the stored parameter is the wire form and not the
        // caller's original value.
        v.Length = size + 4;
        p->Indicator = 0;
        st = oci.BindByPos(StatementH, &p->BindH, ErrorH, at, v.Bytes.data(), v.Length, text ? 94 : 95,
                           &p->Indicator, nullptr, nullptr, 0, nullptr, 0);
    }
    if (st == kError) RaiseError();
}

// ---- table ----

TOracleTable::TOracleTable(TSQLTables* collection, TSQLConnection* connection)
    : TSQLTable(collection, connection,
                [](TDataColumns* c) { return std::unique_ptr<TDataColumn>(std::make_unique<TOracleColumn>(c)); }) {}

// Brings the column and index lists in line with the server's catalog. Existing column objects are
// reused by name, so pointers to them stay good. A table the catalog does not know ends with no
// columns and is still marked as analyzed.
void TOracleTable::AnalyzeTable() {
    auto* ora = static_cast<TOracleConnection*>(Connection);
    const std::string table = UpperCase(TableName), owner = UpperCase(ora->Schema);
    int row = 0;
    {
        auto cur = Connection->GetCursor("SELECT COLUMN_NAME, DATA_TYPE, DATA_PRECISION, DATA_SCALE, NULLABLE, "
                                         "DATA_DEFAULT, CHAR_LENGTH, CHAR_USED FROM ALL_TAB_COLUMNS WHERE "
                                         "TABLE_NAME=? AND OWNER=? ORDER BY COLUMN_ID",
                                         {table, owner});
        while (cur->Fetch()) {
            const std::string name = cur->GetText(0);
            TSQLColumn* col = Columns->GetByName(name);
            if (!col) {
                col = Columns->New();
                col->Name = name;
            }
            // Each column is moved to its server position, so after the loop the first row entries
            // are the real columns in order and anything behind them no longer exists and is
            // deleted.
            Columns->Move(Columns->IndexOf(col), row);
            std::string type = cur->GetText(1);
            if (!cur->IsNull(2)) {
                // Rebuilds the type as it would be declared: precision 10 and scale 2 give
                // "NUMBER(10,2)"; with a null scale only the precision is shown.
                type += "(" + cur->GetText(2) + (cur->IsNull(3) ? "" : "," + cur->GetText(3)) + ")";
            } else if (cur->GetText(7) == "C" || cur->GetText(7) == "B") {
                // Character types state their length with its unit: length 50 with "C" gives
                // "VARCHAR2(50 CHAR)".
                type += "(" + cur->GetText(6) + (cur->GetText(7) == "C" ? " CHAR)" : " BYTE)");
            }
            col->SetDeclaredType(type);
            // Set after SetDeclaredType so that the catalog's character length has the last word.
            if (cur->GetText(7) == "C" || cur->GetText(7) == "B") col->MaxLength = cur->GetInteger(6);
            col->DefaultValue = cur->GetText(5);
            col->NotNull = !cur->GetBoolean(4);
            ++row;
        }
    }
    while (Columns->Count() > row) Columns->Delete(Columns->Count() - 1);
    // Indexes are rebuilt from scratch, and only now, because FindColumnIndex needs the columns in
    // their final positions.
    Indices.clear();
    {
        // Sorting by position alone mixes the rows of different indexes, but within one index the
        // columns still arrive in key order.
        auto cur = Connection->GetCursor("SELECT INDEX_NAME, COLUMN_NAME, COLUMN_POSITION FROM ALL_IND_COLUMNS "
                                         "WHERE TABLE_NAME=? AND TABLE_OWNER=? ORDER BY COLUMN_POSITION",
                                         {table, owner});
        while (cur->Fetch()) AddIndexCol(cur->GetText(0), FindColumnIndex(cur->GetText(1)), false, false);
    }
    FlagIndexCols();
    Analyzed = true;
}

// ---- connection ----

const TSQLConnectionClassInfo OracleConnectionClass{
    "TOracleConnection", [](TSQLConnections* pool) -> TSQLConnection* { return new TOracleConnection(pool); }, false};

void RegisterOracleConnectionClass() { RegisterConnectionClass("oracle", &OracleConnectionClass); }

TOracleConnection::TOracleConnection(TSQLConnections* pool) : TSQLConnection(pool) {
    // Both factories capture this connection by pointer, so the tables and sequences they make
    // must not be used after it is gone.
    TableClass = [this](TSQLTables* tables) -> std::unique_ptr<TSQLTable> {
        return std::make_unique<TOracleTable>(tables, this);
    };
    SequenceClass = [this](TSQLSequences* s) -> std::unique_ptr<TSQLSequence> {
        return std::make_unique<TDualSequence>(s, this);
    };
}

TOracleConnection::~TOracleConnection() {
    try {
        // Has to happen in this class: once its destructor is over, virtual calls no longer reach
        // this Disconnect and the handles would stay open.
        if (Connected) Disconnect();
    } catch (...) {
        // a destructor does not throw
    }
}

// Fetches the newest message and returns its Oracle number, or 0 with an empty text when there is
// no error handle. The buffer is zeroed and one byte larger than the size passed, so the text is
// always terminated.
int TOracleConnection::LastError(std::string& text) const {
    text.clear();
    if (!ErrorH || !OCI().ErrorGet) return 0;
    sb4 code = 0;
    ub1 buf[256] = {};
    OCI().ErrorGet(ErrorH, 1, nullptr, &code, buf, 255, kHtypeError);
    text = reinterpret_cast<const char*>(buf);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return code;
}

// Logs on, prepares the session and attaches a transaction handle. It does nothing when already
// connected.
void TOracleConnection::Connect() {
    if (Connected) return;
    LoadOracleClient();
    // Connected is set halfway through, because the session statements run over this very
    // connection. If one of them throws, the guard clears the flag again.
    TScopeGuard undoConnect([this] { Connected = false; });
    TStringList options;
    std::string scheme, user, password, host, port, database;
    const std::string login = LoginConnectionString().empty() ? ConnectionString : LoginConnectionString();
    ParseConnectionString(login, scheme, user, password, host, port, database, &options);
    // A password in the login string wins; the separate Password member is only used when there is
    // none.
    if (password.empty()) password = Password;
    TOCI& oci = OCI();
    // After a failed logon the environment and error handle are still there and are used again on
    // the next try.
    if (!EnvH) {
        if (oci.EnvNlsCreate(&EnvH, 2, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 871, 871) != kSuccess)
            throw ESQLException("The Oracle client environment cannot be created");
        oci.HandleAlloc(EnvH, &ErrorH, kHtypeError, 0, nullptr);
    }
    // Builds the easy-connect form: host db1, port 1521 and database ORCL give "//db1:1521/ORCL";
    // without a port, "//db1/ORCL".
    const std::string id = "//" + host + (port.empty() ? "" : ":" + port) + "/" + database;
    Error = oci.Logon(EnvH, ErrorH, &ContextH, reinterpret_cast<const ub1*>(user.data()), ub4(user.size()),
                      reinterpret_cast<const ub1*>(password.data()), ub4(password.size()),
                      reinterpret_cast<const ub1*>(id.data()), ub4(id.size()));
    CheckError(Error, std::string());
    Connected = true;
    // Dates take a fixed text form whatever the client's locale. The other two settings work as a
    // pair: LINGUISTIC makes comparisons follow NLS_SORT, and BINARY_CI makes that order ignore
    // case, so 'abc' equals 'ABC'.
    for (const char* sql : {"ALTER SESSION SET NLS_DATE_FORMAT='YYYY-MM-DD HH24:MI:SS'",
                            "ALTER SESSION SET NLS_COMP=LINGUISTIC", "ALTER SESSION SET NLS_SORT=BINARY_CI"})
        CheckError(Execute(sql), sql);
    // The SCHEMA option selects whose tables are used, with the login user as default. The catalog
    // queries below filter on this name in upper case.
    Schema = options.Values("SCHEMA").empty() ? user : options.Values("SCHEMA");
    if (!SameText(Schema, user)) Execute("ALTER SESSION SET CURRENT_SCHEMA=" + QuoteIdent(Schema, true));
    // TransStart in BeginTransaction needs a transaction handle on the service context, which
    // exists only after the logon.
    oci.HandleAlloc(EnvH, &TransH, kHtypeTrans, 0, nullptr);
    oci.AttrSet(ContextH, 3, TransH, 0, kAttrTrans, ErrorH);
    undoConnect.Dismiss();
    TSQLConnection::Connect();
}

// The order matters: the logoff still uses the error handle, and the environment goes last because
// the other handles were allocated from it. Each handle is set to null, so a repeated call frees
// nothing twice.
void TOracleConnection::Disconnect() {
    TOCI& oci = OCI();
    if (ContextH && oci.Logoff) oci.Logoff(ContextH, ErrorH);
    ContextH = nullptr;
    if (TransH && oci.HandleFree) oci.HandleFree(TransH, kHtypeTrans);
    TransH = nullptr;
    if (ErrorH && oci.HandleFree) oci.HandleFree(ErrorH, kHtypeError);
    ErrorH = nullptr;
    if (EnvH && oci.HandleFree) oci.HandleFree(EnvH, 1);
    EnvH = nullptr;
    TSQLConnection::Disconnect();
}

void TOracleConnection::BeginTransaction(bool) {
    CheckError(OCI().TransStart(ContextH, ErrorH, 0, 0), "START TRANSACTION");
}

void TOracleConnection::CommitTransaction(bool) { CheckError(OCI().TransCommit(ContextH, ErrorH, 0), "COMMIT"); }

void TOracleConnection::RollbackTransaction(bool) {
    CheckError(OCI().TransRollback(ContextH, ErrorH, 0), "ROLLBACK");
}

void TOracleConnection::Commit(bool startNew) {
    // Read before the inherited call, which may change the depth. With no transaction counted, the
    // commit is sent here directly.
    const bool outside = TransactionDepth <= 0;
    TSQLConnection::Commit(startNew);
    if (outside) CommitTransaction(startNew);
    // A new transaction is started only when none is left open; at a remaining depth above 0 the
    // outer one simply goes on.
    if (startNew && TransactionDepth == 0) Start(true);
}

void TOracleConnection::Rollback(bool startNew) {
    // Follows the same order as Commit, for the same reason.
    const bool outside = TransactionDepth <= 0;
    TSQLConnection::Rollback(startNew);
    if (outside) RollbackTransaction(startNew);
    if (startNew && TransactionDepth == 0) Start(true);
}

int64_t TOracleConnection::GetCurrVal(const std::string& sequenceName) {
    // A temporary sequence object without a collection is enough to ask by name, so the sequence
    // need not be listed on the connection.
    TDualSequence s(nullptr, this);
    s.Name = sequenceName;
    return s.CurrVal();
}

int64_t TOracleConnection::GetNextVal(const std::string& sequenceName) {
    TDualSequence s(nullptr, this);
    s.Name = sequenceName;
    return s.NextVal();
}

int TOracleConnection::Execute(const std::string& sql) {
    auto cursor = GetCommand(sql);
    return cursor->Execute();
}

std::unique_ptr<TSQLCursor> TOracleConnection::CreateCursor() { return std::make_unique<TOracleCursor>(this); }

// Takes the status of a client call, where 1 and kNoData are no failures. The message is left
// empty so that CheckError2 reads it from the error handle.
void TOracleConnection::CheckError(int errorCode, const std::string& sql) {
    if (errorCode == kSuccess || errorCode == 1 || errorCode == kNoData) return;
    CheckError2(errorCode, std::string(), sql);
}

// Takes an error number and throws for anything but 0. An empty message is replaced by the
// client's latest one, so no other client call may come between the failure and this one.
void TOracleConnection::CheckError2(int errorCode, const std::string& errorMessage, const std::string& sql) {
    if (errorCode == kSuccess) return;
    // The server is gone (end of file on the channel, not connected, lost contact): the
    // connection closes once the event that noticed it has finished with its handles.
    if (errorCode == 3113 || errorCode == 3114 || errorCode == 3135) DelayedDisconnect();
    std::string text = errorMessage;
    if (text.empty()) LastError(text);
    const std::string shown = HidePassword(ConnectionString);
    throw ESQLException(FormatSQLErrorMessage(text, sql, "Database: " + shown), sql, shown);
}

void TOracleConnection::GetDatabaseNames(TStrings& list) {
    SelectTextList("SELECT USERNAME FROM ALL_USERS ORDER BY USERNAME", list, false);
}

void TOracleConnection::GetTableNames(TStrings& list) {
    // Schema gets its value in Connect, so the connection must be open before the name is read on
    // the next line.
    if (!Connected) Connect();
    const std::string owner = UpperCase(Schema);
    SelectTextList("SELECT TABLE_NAME FROM ALL_TABLES WHERE OWNER=? UNION SELECT VIEW_NAME AS TABLE_NAME FROM "
                   "ALL_VIEWS WHERE OWNER=? ORDER BY TABLE_NAME",
                   list, false, {owner, owner});
}

void TOracleConnection::GetColumnNames(const std::string& tableName, TStrings& list, int indexOptions,
                                       bool fullyQualified, bool) {
    // With indexOptions 0 all columns are listed in table order, otherwise only those that belong
    // to some index, once each and in no set order.
    TStringList names;
    SelectTextList(indexOptions == 0 ? "SELECT COLUMN_NAME FROM ALL_TAB_COLUMNS WHERE TABLE_NAME=? AND OWNER=? "
                                       "ORDER BY COLUMN_ID"
                                     : "SELECT DISTINCT COLUMN_NAME FROM ALL_IND_COLUMNS WHERE TABLE_NAME=? AND "
                                       "TABLE_OWNER=?",
                   names, true, {UpperCase(tableName), UpperCase(Schema)});
    for (int i = 0; i < names.Count(); ++i) list.Add(fullyQualified ? tableName + "." + names[i] : names[i]);
}

// Looks at tables only: a view that GetTableNames lists gives false here, and DropTable with
// ifExists then leaves it alone.
bool TOracleConnection::TableExists(const std::string& tableName) {
    std::string found;
    return SelectText("SELECT TABLE_NAME FROM ALL_TABLES WHERE TABLE_NAME=? AND OWNER=?", found,
                      {UpperCase(tableName), UpperCase(Schema)});
}

bool TOracleConnection::ColumnExists(const std::string& tableName, const std::string& columnName) {
    std::string found;
    return SelectText("SELECT COLUMN_NAME FROM ALL_TAB_COLUMNS WHERE TABLE_NAME=? AND OWNER=? AND COLUMN_NAME=?",
                      found, {UpperCase(tableName), UpperCase(Schema), UpperCase(columnName)});
}

bool TOracleConnection::IndexExists(const std::string& indexName) {
    std::string found;
    return SelectText("SELECT INDEX_NAME FROM ALL_INDEXES WHERE INDEX_NAME=? AND OWNER=?", found,
                      {UpperCase(indexName), UpperCase(Schema)});
}

void TOracleConnection::DropTable(const std::string& tableName, bool ifExists) {
    if (ifExists && !TableExists(tableName)) return;
    Execute("DROP TABLE " + QuoteIdent(tableName, true));
    // The table object is removed only after the server has dropped the table. If the statement
    // throws, the object stays and still matches the database.
    if (TSQLTable* t = Tables().Find(tableName, true)) Tables().Remove(t);
}

std::string TOracleConnection::GetDataTypeString(TColumnType columnType, int length) const {
    switch (columnType) {
    // The default of 18 digits always fits a 64-bit integer, and scale 0 makes PrepareSelect read
    // the column back as an integer.
    case ctInteger: return "NUMBER(" + std::to_string(length == 0 ? 18 : length) + ",0)";
    case ctFloat: return "FLOAT";
    // The CHAR unit makes the length count characters, so 50 accented letters fit although they
    // take more than 50 bytes.
    case ctText: return "VARCHAR2(" + std::to_string(length == 0 ? 50 : length) + " CHAR)";
    case ctBLOB: return "BLOB";
    case ctBoolean: return "VARCHAR(1 CHAR)";
    case ctDateTime: return "DATE";
    case ctGeometry: return "SDO_GEOMETRY";
    default: return {};
    }
}

void TOracleConnection::GetDataTypeStrings(TColumnType columnType, TStrings& list) const {
    static const std::vector<std::pair<TColumnType, std::vector<const char*>>> lists = {
        {ctInteger, {"NUMBER", "NUMBER(10,0)", "NUMBER(18,0)"}},
        {ctFloat, {"FLOAT", "BINARY_FLOAT", "BINARY_DOUBLE", "DECIMAL(30,8)"}},
        {ctText, {"VARCHAR2(10 CHAR)", "VARCHAR2(50 CHAR)", "VARCHAR2(255 CHAR)", "CLOB"}},
        {ctDateTime, {"DATE", "TIMESTAMP"}},
        {ctBLOB, {"BLOB"}},
        {ctGeometry, {"SDO_GEOMETRY"}},
        {ctBoolean, {"VARCHAR(1 CHAR)"}}};
    // ctUnknown asks for the types of all kinds at once, except the boolean one, which is offered
    // only when asked for by itself.
    for (const auto& [type, names] : lists)
        if (type == columnType || (columnType == ctUnknown && type != ctBoolean))
            for (const char* n : names) list.Add(n);
}

// Compares without regard to case, so "select" is found as well as "SELECT".
bool TOracleConnection::IsReservedWord(std::string_view token) const {
    return std::any_of(kOracleReservedWords.begin(), kOracleReservedWords.end(),
                       [&](const char* w) { return SameText(token, w); });
}

// Returns an SQL expression to be placed in a query, not a value; the server does the conversion.
std::string TOracleConnection::GeometryToWKB(const std::string& columnName) const {
    return "SDO_UTIL.TO_WKBGEOMETRY(" + QuoteIdent(columnName, true, true, false) + ")";
}

}  // namespace tarvik
