/*
 * Implements the SQL functions of the project database that do work: prompting the user, replaying
 * logged updates, rebuilding indexes, importing rows, running stored scripts and merging
 * documents. A call reaches its database through Db(ctx), does its work inside Guarded when it can
 * fail part way, and answers with a text, a number, NULL or an SQL error. Dialogs and events
 * belong to other layers, which install handlers in the slots at the top; the functions look these
 * up at call time and treat a missing one as a refusal. ExecuteScript and ForEach share
 * FindScript, which also checks the user's rights. ApplyUpdates and Import open their own
 * transaction and roll it back on failure.
 */
#include "projectdb/WorkFunctions.h"

#include "core/Busy.h"
#include "core/Mustache.h"
#include "core/RelativePaths.h"
#include "data/DataSet.h"
#include "data/TemplateMergeSQL.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/InstalledHooks.h"
#include "projectdb/ProjectDbServices.h"
#include "projectdb/SQLClasses.h"
#include "projectdb/SQLFunctionSupport.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

namespace tarvik {

// ---- hooks installed by the windows and the project model ----

namespace workfunctions_detail {

// Each slot is a function-local static, constructed on its first use, so a handler may be
// installed even while other static objects are still being initialised.
TPromptUserHandler& PromptUserSlot() {
    static TPromptUserHandler handler;
    return handler;
}
TPromptFormHandler& PromptFormSlot() {
    static TPromptFormHandler handler;
    return handler;
}
TRunEventsHandler& RunEventsSlot() {
    static TRunEventsHandler handler;
    return handler;
}
TScheduledScriptEventFactory& EventFactorySlot() {
    static TScheduledScriptEventFactory factory;
    return factory;
}

}  // namespace workfunctions_detail

// A later call replaces the handler installed before it. With an empty handler PromptUser answers
// "Aborted by user", as if the user had cancelled.
void SetPromptUserHandler(TPromptUserHandler handler) {
    NoteInstalled(__func__);
    workfunctions_detail::PromptUserSlot() = std::move(handler);
}
const TPromptUserHandler& PromptUserHandler() { return workfunctions_detail::PromptUserSlot(); }
void SetPromptFormHandler(TPromptFormHandler handler) {
    NoteInstalled(__func__);
    workfunctions_detail::PromptFormSlot() = std::move(handler);
}
const TPromptFormHandler& PromptFormHandler() { return workfunctions_detail::PromptFormSlot(); }
// The handler returns false for an event it does not know. Without a handler RunEvent reports
// every name as not found.
void SetRunEventsHandler(TRunEventsHandler handler) {
    NoteInstalled(__func__);
    workfunctions_detail::RunEventsSlot() = std::move(handler);
}
const TRunEventsHandler& RunEventsHandler() { return workfunctions_detail::RunEventsSlot(); }
void SetScheduledScriptEventFactory(TScheduledScriptEventFactory factory) {
    NoteInstalled(__func__);
    workfunctions_detail::EventFactorySlot() = std::move(factory);
}
const TScheduledScriptEventFactory& ScheduledScriptEventFactory() { return workfunctions_detail::EventFactorySlot(); }

namespace workfunctions {

using namespace sqlfunction_support;

namespace {

// The values an SQL caller passes as PromptUser's third argument. Types 1 and 2 are accepted too
// and reach the handler with an empty choice list. KPromptMultiSelectSQL is also the upper bound
// of the range check, so a new highest type has to move that bound.
constexpr int KPromptContinue = 0, KPromptLookup = 3, KPromptLookupAdd = 4, KPromptListFromSQL = 5,
              KPromptMultiLookup = 6, KPromptMultiSelectSQL = 7;

// "Feature class not found: 7" or "Feature classes not found: 7, 9"; empty when none.
std::string NotFoundMessage(const std::vector<int32_t>& ids) {
    if (ids.empty()) return std::string();
    std::string text = ids.size() == 1 ? "Feature class not found: " : "Feature classes not found: ";
    for (size_t i = 0; i < ids.size(); ++i) text += (i > 0 ? ", " : "") + IntToStr(ids[i]);
    return text;
}

// The SQL of a stored script by id (an integer argument) or title (a text argument); false for
// an argument of another type.
bool FindScript(TTarvikSQLite& db, sqlite3_value* which, std::string& sql) {
    // The storage type decides, not the look of the value: the integer 12 is a ScriptId, while the
    // text '12' is sought as a title.
    const int type = sqlite3_value_type(which);
    if (type == SQLITE_INTEGER) {
        const int64_t id = sqlite3_value_int64(which);
        TRawStatement select(db.ConnectionH, "SELECT SQL, SuperUser, Public FROM sqlscripts WHERE ScriptId=?");
        sqlite3_bind_int64(*select, 1, id);
        if (!select.Step()) throw Exception(Format("Script #%d not found", id));
        // The text and the two rights flags come from the same row, so the rights are checked
        // after sql is filled; a refusal leaves by exception and the caller never runs the text.
        sql = TextArg(sqlite3_column_value(*select, 0));
        db.CheckScriptRights(sqlite3_column_int(*select, 1) != 0, sqlite3_column_int(*select, 2) != 0,
                             "#" + IntToStr(id));
        return true;
    }
    if (type != SQLITE_TEXT) return false;
    const std::string title = TextArg(which);
    TRawStatement select(db.ConnectionH, "SELECT SQL, SuperUser, Public FROM sqlscripts WHERE Title=?");
    sqlite3_bind_value(*select, 1, which);
    // A title may be stored more than once. The loop keeps the first row but steps through all of
    // them, because the count decides between "not found", a usable script and an ambiguous name,
    // and appears in the last message.
    int count = 0;
    bool superOnly = false, isPublic = false;
    while (select.Step()) {
        if (++count == 1) {
            sql = TextArg(sqlite3_column_value(*select, 0));
            superOnly = sqlite3_column_int(*select, 1) != 0;
            isPublic = sqlite3_column_int(*select, 2) != 0;
        }
    }
    if (count == 0) throw Exception(Format("Script %s not found", title));
    if (count > 1) throw Exception(Format("There are %d scripts named %s", count, title));
    db.CheckScriptRights(superOnly, isPublic, title);
    return true;
}

// Rolls back the transaction a function opened, keeping the failure that led here.
void RollbackQuietly(TTarvikSQLite& db) {
    // This runs inside a catch block that rethrows afterwards. An exception from Rollback would
    // take the place of the first failure, so it is dropped here.
    try {
        db.Rollback();
    } catch (const std::exception&) {
    }
}

// ---- ApplyUpdates: what a replayed statement may do ----

// The databases whose tables hold the project's data: the file itself and its data sidecars.
// The update log, the temporary schema and any other attached file are out of reach.
bool IsDataDatabase(const char* name) {
    // The comparison is against a list of permitted names, so a database attached later stays out
    // of reach until its alias is added here. A missing name is refused.
    if (!name) return false;
    for (const char* allowed : {"main", "doc", "jpg", "thumbs", "blobs"})
        if (std::strcmp(name, allowed) == 0) return true;
    return false;
}

// The tables a log row may change: the data tables, and the GPS log, whose rows the program
// logs like any other change so that every copy holds the track its edits were made on.
bool IsDataTable(const char* database, const char* table) {
    if (!table) return false;
    // The log has to be tested first because IsDataDatabase refuses it as a whole: log.gpslog
    // passes here, log.updatelog does not.
    if (database && std::strcmp(database, "log") == 0) return std::strcmp(table, "gpslog") == 0;
    if (!IsDataDatabase(database)) return false;
    const std::string_view name(table);
    // Tables whose names begin with "sqlite_" are SQLite's own, the schema table among them, and
    // those beginning with "m_" hold settings, variables and other descriptions of the project. A
    // log row may change neither, even in the main database.
    return !StartsText("sqlite_", name) && !StartsText("m_", name);
}

// The functions of the project database that do work or store state: a log row must not
// call them.
bool IsWorkFunction(const char* name) {
    if (!name) return false;
    // SQL function names are not case-sensitive, hence CompareText. A new function that does work
    // or stores state must be added here, or a replayed row could call it.
    for (const char* fn : {"ApplyUpdates", "RebuildSpatialIndexes", "RebuildSpatialQueries", "EmptyAll", "Import",
                           "ExecuteScript", "Abort", "RunEvent", "ForEach", "DocumentMerge", "PromptUser",
                           "PromptUser2", "SetVar", "SetScriptVar", "SetSessionVar", "SetGlobalVar", "GetVar",
                           "load_extension", "writefile", "edit", "readfile", "fts3_tokenizer"})
        if (CompareText(name, fn) == 0) return true;
    return false;
}

// The authorizer while a log row's statements are prepared: reading, and inserting, updating
// and deleting rows of data tables; anything a trigger of those tables does is the schema's
// own. Everything else (ATTACH, PRAGMA, schema changes, transactions, work functions) is
// refused.
int ReplayAuthorizer(void*, int action, const char* arg3, const char* arg4, const char* database,
                     const char* trigger) {
    // SQLite passes the name of the innermost trigger or view behind an access, and null for what
    // the statement itself does. The test must come before the switch, since a trigger on a data
    // table may write to a table the log row itself may not name.
    if (trigger) return SQLITE_OK;
    switch (action) {
        case SQLITE_READ:
        case SQLITE_SELECT:
        case SQLITE_RECURSIVE: return SQLITE_OK;
        // For a change of rows SQLite passes the table's name as the third argument. An update
        // also names the column in the fourth, which is not looked at.
        case SQLITE_INSERT:
        case SQLITE_DELETE: return IsDataTable(database, arg3) ? SQLITE_OK : SQLITE_DENY;
        case SQLITE_UPDATE: return IsDataTable(database, arg3) ? SQLITE_OK : SQLITE_DENY;
        // For a function call the third argument is null and the name comes in the fourth.
        case SQLITE_FUNCTION: return IsWorkFunction(arg4) ? SQLITE_DENY : SQLITE_OK;
        // SQLITE_DENY makes the prepare fail with an error, whereas SQLITE_IGNORE would let it go
        // on. Action codes this switch does not know are refused as well.
        default: return SQLITE_DENY;
    }
}

// Moves past white space, stray semicolons, "--" comments and block comments, so that the keyword
// test sees the first real word of a statement. Returns end when nothing else is left, which ends
// the loop of PrepareReplayed.
const char* SkipBlanksAndComments(const char* p, const char* end) {
    while (p < end) {
        if (std::isspace(static_cast<unsigned char>(*p)) || *p == ';') {
            ++p;
        } else if (end - p >= 2 && p[0] == '-' && p[1] == '-') {
            while (p < end && *p != '\n') ++p;
        } else if (end - p >= 2 && p[0] == '/' && p[1] == '*') {
            p += 2;
            while (end - p >= 2 && !(p[0] == '*' && p[1] == '/')) ++p;
            // A block comment that is never closed takes the rest of the text.
            p = end - p >= 2 ? p + 2 : end;
        } else {
            break;
        }
    }
    return p;
}

// Whether the statement at P begins with a keyword of a data change or of a query. VACUUM,
// REINDEX, ANALYZE and the like pass no authorizer check and are refused here.
bool StartsWithDataStatement(const char* p, const char* end) {
    // The whole run of letters is compared: "insert(" gives "insert" and matches, "INSERTED" does
    // not, and a text beginning with "(" gives an empty word and is refused. WITH is admitted
    // because it may lead a change, SELECT because a script may mix queries with changes.
    const char* word = p;
    while (p < end && std::isalpha(static_cast<unsigned char>(*p))) ++p;
    const std::string_view keyword(word, size_t(p - word));
    for (const char* allowed : {"INSERT", "UPDATE", "DELETE", "REPLACE", "WITH", "SELECT", "VALUES"})
        if (CompareText(keyword, allowed) == 0) return true;
    return false;
}

// The prepared statements of a log row: one for a logged change, several for a logged script.
struct TReplayStatements {
    // The statements are owned here and finalized by Clear. Copying is deleted because two owners
    // would finalize the same handles twice.
    std::vector<sqlite3_stmt*> Stmts;
    TReplayStatements() = default;
    TReplayStatements(const TReplayStatements&) = delete;
    TReplayStatements& operator=(const TReplayStatements&) = delete;
    ~TReplayStatements() { Clear(); }
    void Clear() {
        for (sqlite3_stmt* stmt : Stmts) sqlite3_finalize(stmt);
        Stmts.clear();
    }
};

// Prepares every statement of a log row under the replay authorizer. The row must change data:
// a text of queries alone is refused, and so is the whole row when one of its statements is.
void PrepareReplayed(sqlite3* handle, const std::string& sql, int64_t revision, TReplayStatements& prepared) {
    prepared.Clear();
    const char* p = sql.c_str();
    const char* const end = p + sql.size();
    std::string why;
    bool changes = false;
    // A connection has a single authorizer, which SQLite consults while it compiles. It must be in
    // force only for these prepares, since the program's own statements need far more. The
    // refusals in the loop therefore use break instead of throwing, so that the removal below is
    // reached.
    sqlite3_set_authorizer(handle, ReplayAuthorizer, nullptr);
    while ((p = SkipBlanksAndComments(p, end)) < end) {
        if (!StartsWithDataStatement(p, end)) {
            why = "it is not an INSERT, UPDATE, DELETE or REPLACE";
            break;
        }
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(handle, p, int(end - p), &stmt, &tail) != SQLITE_OK) {
            // The message is copied before the finalize, because a later call on the handle may
            // overwrite it.
            why = sqlite3_errmsg(handle);
            sqlite3_finalize(stmt);
            break;
        }
        // SQLITE_OK with a null statement means that the remaining text held no SQL.
        if (!stmt) break;
        prepared.Stmts.push_back(stmt);
        // A query counts as read-only, so "SELECT 1; DELETE FROM features" passes as a change
        // while "SELECT 1" alone does not.
        if (!sqlite3_stmt_readonly(stmt)) changes = true;
        // Goes on behind the compiled statement. Should the tail not lie beyond p, the loop is
        // ended rather than run again over the same text.
        p = tail && tail > p ? tail : end;
    }
    sqlite3_set_authorizer(handle, nullptr, nullptr);
    // A reason found in the loop takes precedence. Otherwise "-- note" is reported as empty and
    // "SELECT 1;" as changing no data.
    if (why.empty() && prepared.Stmts.empty()) why = "it is empty";
    else if (why.empty() && !changes) why = "it changes no data";
    if (why.empty()) return;
    // Statements that compiled before the refused one are dropped, so that no part of the row can
    // run. The message quotes at most the first 200 bytes of the text.
    prepared.Clear();
    throw Exception(Format("The statement of update %d was refused (%s): %s", revision, why, sql.substr(0, 200)));
}

// Owns one statement and finalizes it on leaving the scope; finalizing null does nothing. Reset
// must not be given the statement already held, since that one is finalized first.
struct TStatementHolder {
    sqlite3_stmt* Stmt = nullptr;
    ~TStatementHolder() { sqlite3_finalize(Stmt); }
    void Reset(sqlite3_stmt* stmt) {
        sqlite3_finalize(Stmt);
        Stmt = stmt;
    }
};

// Finds a column by name without regard to case. A missing one raises instead of returning -1, so
// it serves only for columns the caller cannot do without.
int ColumnIndexOf(sqlite3_stmt* stmt, const char* name) {
    const int n = sqlite3_column_count(stmt);
    for (int i = 0; i < n; ++i)
        if (CompareText(sqlite3_column_name(stmt, i), name) == 0) return i;
    throw Exception(Format("Column %s not found", std::string(name)));
}

// Runs a statement to its end and discards any rows, which a query or a RETURNING clause may give.
// The reset comes before the error test, so that the statement can be bound again in either case;
// sqlite3_reset reports the failed step once more, so the message still belongs to it. Bindings
// survive the reset and are left to the caller.
void StepCommand(sqlite3* handle, sqlite3_stmt* stmt) {
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    sqlite3_reset(stmt);
    if (rc != SQLITE_DONE) throw Exception(sqlite3_errmsg(handle));
}

// ---- ForEach: row values put into the script text ----

// The SQL literal of a value: numbers as they are, text and blobs quoted, NULL.
std::string LiteralOf(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
        case SQLITE_NULL: return "NULL";
        case SQLITE_INTEGER: return IntToStr(int64_t(sqlite3_value_int64(v)));
        case SQLITE_FLOAT: {
            char buffer[40];
            // Seventeen significant digits are enough to bring back the exact double: 0.1 is
            // written as 0.10000000000000001.
            std::snprintf(buffer, sizeof buffer, "%.17g", sqlite3_value_double(v));
            return buffer;
        }
        case SQLITE_BLOB: {
            const auto* bytes = static_cast<const uint8_t*>(sqlite3_value_blob(v));
            const int size = sqlite3_value_bytes(v);
            // Each byte becomes two hexadecimal digits, high half first: the bytes 10 and 255 give
            // X'0AFF', and an empty blob gives X''.
            static const char* const digits = "0123456789ABCDEF";
            std::string text = "X'";
            for (int i = 0; i < size; ++i) {
                text += digits[bytes[i] >> 4];
                text += digits[bytes[i] & 15];
            }
            return text + "'";
        }
        // Only text is left here. Each quote inside it is doubled, so O'Brien becomes 'O''Brien'
        // and the literal ends where it should.
        default: {
            std::string text = "'";
            for (char c : TextArg(v)) {
                if (c == '\'') text += '\'';
                text += c;
            }
            return text + "'";
        }
    }
}

// The rows of a statement read into memory, values with their types.
struct TMemoryRows {
    std::vector<std::string> Names;
    // One inner vector per row, in the order of Names. The values are copies made by
    // sqlite3_value_dup and are freed by the destructor, which is why the struct cannot be copied.
    std::vector<std::vector<sqlite3_value*>> Rows;
    TMemoryRows() = default;
    TMemoryRows(const TMemoryRows&) = delete;
    TMemoryRows& operator=(const TMemoryRows&) = delete;
    ~TMemoryRows() {
        for (auto& row : Rows)
            for (sqlite3_value* v : row) sqlite3_value_free(v);
    }
    // The column of a reference: a whole number (1 for the first) or a name; -1 for none.
    int ColumnOf(std::string_view ref) const {
        if (ref.empty()) return -1;
        if (std::all_of(ref.begin(), ref.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
            // A reference made only of digits is always a position. One of more than nine digits
            // becomes 0, which is out of range and spares stoul an overflow. With three columns
            // "3" gives index 2, while "0" and "4" give -1.
            const size_t n = ref.size() > 9 ? 0 : size_t(std::stoul(std::string(ref)));
            return n >= 1 && n <= Names.size() ? int(n - 1) : -1;
        }
        // Names are compared without regard to case, and the first of several columns with the
        // same name wins.
        for (size_t i = 0; i < Names.size(); ++i)
            if (CompareText(Names[i], ref) == 0) return int(i);
        return -1;
    }
};

// Reads the whole result before ForEach runs its script for the first row, so a script that
// changes the queried table cannot disturb the reading.
void ReadRows(TTarvikSQLite& db, const std::string& sql, TMemoryRows& rows) {
    TRawStatement select(db.ConnectionH, db.SubstituteSQLVars(sql));
    const int n = sqlite3_column_count(*select);
    for (int i = 0; i < n; ++i) rows.Names.emplace_back(sqlite3_column_name(*select, i));
    while (select.Step()) {
        auto& row = rows.Rows.emplace_back();
        // The value of a column is valid only until the next step, so each one has to be
        // duplicated to outlive it.
        for (int i = 0; i < n; ++i) row.push_back(sqlite3_value_dup(sqlite3_column_value(*select, i)));
    }
}

// The extension of a stored file name (".docx"), either separator ending its folder.
std::string ExtensionOf(const std::string& fileName) {
    // A dot before the last separator belongs to a folder: "docs.v2/letter" has no extension,
    // "docs.v2/letter.docx" has ".docx".
    const size_t slash = fileName.find_last_of("/\\");
    const size_t dot = fileName.rfind('.');
    return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? std::string() : fileName.substr(dot);
}

bool IsRefChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The script text with every "%<number>" and "%<name>" that names a column replaced by the
// row's value as an SQL literal. A reference written inside quotes ('%name') gives the
// literal in their place, so that the value can never end a string it stands in.
std::string ExpandReferences(const std::string& script, const TMemoryRows& rows,
                             const std::vector<sqlite3_value*>& row) {
    std::string out;
    out.reserve(script.size());
    size_t i = 0;
    while (i < script.size()) {
        if (script[i] != '%') {
            out += script[i++];
            continue;
        }
        // The longest run of letters, digits and underscores is the reference, so "%1st" is looked
        // up as the name "1st" and not as column 1.
        size_t end = i + 1;
        while (end < script.size() && IsRefChar(script[end])) ++end;
        const int column = rows.ColumnOf(std::string_view(script).substr(i + 1, end - i - 1));
        if (column < 0) {
            // A percent sign that names no column, or stands alone, is copied as it is and the
            // scan goes on with the next character. A LIKE pattern thus keeps its wildcards unless
            // the word behind one is a column.
            out += script[i++];
            continue;
        }
        // Both quotes must touch the reference. For '%Name' and the value O'Brien the opening
        // quote is taken back from out, the closing one is skipped, and the literal 'O''Brien'
        // brings its own.
        const bool quoted = !out.empty() && out.back() == '\'' && end < script.size() && script[end] == '\'';
        if (quoted) {
            out.pop_back();
            ++end;
        }
        out += LiteralOf(row[size_t(column)]);
        // The scan resumes behind the reference, not in the inserted literal, so a value that
        // contains "%2" is not expanded in turn.
        i = end;
    }
    return out;
}

}  // namespace

// ---- PromptUser, PromptUser2 ----

void PromptUserFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    // The arguments are a variable name, the message, the type, then a lookup list id or an SQL
    // statement, and last the scope. A null name gives NULL without a dialog; an empty name asks
    // but stores nothing.
    if (argc < 3 || IsNullArg(argv[0])) return sqlite3_result_null(ctx);
    Guarded(ctx, [&] {
        TTarvikSQLite& db = Db(ctx);
        const std::string name = TextArg(argv[0]);
        TPromptUserRequest request;
        request.Message = TextArg(argv[1]);
        // Only the low byte counts: 259 acts as type 3, while -1 becomes 255 and is refused by the
        // range check.
        int type = sqlite3_value_int(argv[2]) & 0xFF;
        if (type > KPromptMultiSelectSQL)
            return ResultError(ctx, Format("PromptUser: Third argument must be an integer between %d and %d", 0,
                                           KPromptMultiSelectSQL));
        TLookupValues choices;
        if (type == KPromptLookup || type == KPromptLookupAdd || type == KPromptMultiLookup) {
            if (argc < 4) return ResultError(ctx, "PromptUser: Lookup list id not specified");
            const int32_t listId = sqlite3_value_int(argv[3]);
            TLookupList* list = db.LookupLists().FindList(listId);
            if (!list) return ResultError(ctx, Format("PromptUser: Lookup list %d not found", listId));
            // From here on, a list that allows additions is shown as KPromptLookupAdd, whichever
            // of the three lookup types was asked for.
            if (list->AllowAdd) type = KPromptLookupAdd;
            const bool codes = list->HasCodes();
            for (int i = 0; i < list->Values().Count(); ++i) {
                TLookupValue* source = list->Values().GetItem(i);
                TLookupValue* entry = choices.Add();
                entry->Assign(*source);
                // The code is cleared in the copy, so the stored lookup list stays as it is.
                if (!codes) entry->LookupValue.clear();
            }
        } else if (type == KPromptListFromSQL || type == KPromptMultiSelectSQL) {
            if (argc < 4) return ResultError(ctx, "PromptUser: Lookup SQL not specified");
            // A failing lookup statement ends the call with its error: no dialog is shown.
            TRawStatement select(db.ConnectionH, db.SubstituteSQLVars(TextArg(argv[3])));
            const int columns = sqlite3_column_count(*select);
            while (select.Step()) {
                TLookupValue* entry = choices.Add();
                // With two or more columns the first is the value and the second the text shown,
                // and further ones are ignored. A single column fills only the text shown.
                if (columns >= 2) {
                    entry->LookupValue = TextArg(sqlite3_column_value(*select, 0));
                    entry->DisplayValue = TextArg(sqlite3_column_value(*select, 1));
                } else if (columns == 1) {
                    entry->DisplayValue = TextArg(sqlite3_column_value(*select, 0));
                }
            }
        }
        bool global = false;
        // The scope must be a true integer: the text '1' and the number 1.0 are refused. Without a
        // fifth argument the answer is kept for the session only.
        if (argc >= 5) {
            const bool isInt = sqlite3_value_type(argv[4]) == SQLITE_INTEGER;
            const int64_t scope = sqlite3_value_int64(argv[4]);
            if (!isInt || (scope != 0 && scope != 1))
                return ResultError(ctx, "PromptUser: Parameter 5 must be 0 or 1");
            global = scope == 1;
        }
        // A plain message to be confirmed, or a prompt without a name, neither reads an earlier
        // answer nor stores the new one.
        const bool keeps = !name.empty() && type != KPromptContinue;
        if (keeps) {
            // The dialog starts with the earlier answer: a global variable of that name comes
            // first, and the session variable is used only when there is none.
            TRawStatement select(db.ConnectionH, "SELECT Value FROM m_variables WHERE Name=?");
            sqlite3_bind_text(*select, 1, name.data(), int(name.size()), SQLITE_TRANSIENT);
            if (select.Step()) {
                request.Value = TextArg(sqlite3_column_value(*select, 0));
            } else if (auto it = db.SessionVars.find(name); it != db.SessionVars.end()) {
                request.Value = it->second;
            }
        }
        request.Type = type;
        // The choices live on this call's stack, so the handler must be done with them when it
        // returns.
        request.Choices = &choices;
        if (type == KPromptContinue) request.Value = "Continue";
        const TPromptUserHandler& handler = PromptUserHandler();
        // A missing handler counts as a cancelled dialog. The return comes before the storing
        // below, so a cancelled prompt leaves the variables as they were.
        if (!handler || !handler(request)) return ResultError(ctx, "Aborted by user");
        if (keeps) {
            if (global)
                db.SetVar(name, TTextParam(request.Value));
            else
                db.SessionVars[name] = request.Value;
        }
        ResultText(ctx, request.Value);
    });
}

void PromptUser2Fn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    if (argc < 1 || IsNullArg(argv[0])) return sqlite3_result_null(ctx);
    Guarded(ctx, [&] {
        TPromptFormRequest request;
        request.Form = TextArg(argv[0]);
        request.Connection = &Db(ctx);
        // A true return gives the response. After a false one an error text is reported first,
        // then an abort or a missing handler; when none of these applies, the response is still
        // the result.
        const TPromptFormHandler& handler = PromptFormHandler();
        if (handler && handler(request)) return ResultText(ctx, request.Response);
        if (!request.Error.empty()) return ResultError(ctx, request.Error);
        if (request.Aborted || !handler) return ResultError(ctx, "Aborted by user");
        ResultText(ctx, request.Response);
    });
}

// ---- ApplyUpdates ----

void ApplyUpdatesFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (IsNullArg(argv[0])) return sqlite3_result_null(ctx);
    Guarded(ctx, [&] {
        TTarvikSQLite& db = Db(ctx);
        sqlite3* h = db.ConnectionH;
        TRawStatement source(h, db.SubstituteSQLVars(TextArg(argv[0])));
        sqlite3_stmt* src = *source;
        // All required columns are found before the transaction starts, so a source of the wrong
        // shape raises while nothing has been changed.
        const int colSQL = ColumnIndexOf(src, "SQL"), colRevision = ColumnIndexOf(src, "RevisionId"),
                  colTable = ColumnIndexOf(src, "TableName"), colTime = ColumnIndexOf(src, "Timestamp"),
                  colRow = ColumnIndexOf(src, "TableRowId"), colUser = ColumnIndexOf(src, "UserId"),
                  colDevice = ColumnIndexOf(src, "DeviceId");
        const int columnCount = sqlite3_column_count(src);
        // The GPS fix a change was made at goes along with its log row when the source gives it.
        int colGPSLoc = -1;
        for (int i = 0; i < columnCount; ++i)
            if (CompareText(sqlite3_column_name(src, i), "GPSLoc") == 0) colGPSLoc = i;
        std::vector<std::string> params;
        // Every column behind SQL must be a parameter, in order and without gaps: with SQL at
        // index 7, index 8 must be "Param1" and index 9 "Param2". All other columns, GPSLoc
        // included, therefore stand before SQL.
        for (int p = colSQL + 1; p < columnCount; ++p) {
            const std::string expected = "Param" + IntToStr(p - colSQL);
            if (CompareText(sqlite3_column_name(src, p), expected) != 0)
                return ResultError(ctx, Format("Source column %d should be \"%s\"", p, expected));
            params.push_back(expected);
        }

        db.Start(true);
        TBusyHandler& busy = BusyHandler();
        busy.Start("Merging updates...", mtInfo, true);
        int merged = 0;
        try {
            // Asked only after Start, because the first immediate transaction is what attaches the
            // log.
            const bool logged = db.Attached("log");
            TStatementHolder logRow;
            if (logged) {
                // The source may carry more parameters than the local log has columns for. The
                // missing ones are added first, since the prepare below names them all.
                for (const std::string& p : params)
                    if (!db.ColumnPresent("log.updatelog", p)) db.Execute("ALTER TABLE log.updatelog ADD COLUMN " + QuoteName(p));
                // A log row whose key is already taken is replaced instead of failing, so the same
                // updates may be merged again. The placeholders follow this column list, then the
                // parameters, then GPSLoc; the binding further down relies on that order.
                std::string sql = "INSERT OR REPLACE INTO log.updatelog (RevisionId, TableName, TableRowId, DeviceId, "
                                  "UserId, Timestamp, SQL";
                for (const std::string& p : params) sql += ", " + p;
                if (colGPSLoc >= 0) sql += ", GPSLoc";
                sql += ") VALUES (?, ?, ?, ?, ?, ?, ?";
                for (size_t i = 0; i < params.size(); ++i) sql += ", ?";
                if (colGPSLoc >= 0) sql += ", ?";
                sql += ")";
                if (sqlite3_prepare_v2(h, sql.c_str(), -1, &logRow.Stmt, nullptr) != SQLITE_OK)
                    throw Exception(sqlite3_errmsg(h));
            }
            TRawStatement changes(h, "INSERT INTO \"featurechanges\" (Timestamp, FeatureId, UserId, DeviceId) VALUES (?, ?, ?, ?)");
            // last_insert_rowid() has to be that of the featurechanges row, so this statement must
            // run directly after the insert above and before the log row is written.
            TRawStatement revision(h, "UPDATE features SET RevisionId=last_insert_rowid() WHERE FeatureId=?");
            TReplayStatements replay;
            // The text of the last row prepared. Rows that repeat it with other parameters reuse
            // its statements and skip the compile and its checks.
            std::string previous;
            int64_t maxRevision = 0;
            while (source.Step()) {
                // The exception leads to the handler below, so an abort undoes all rows merged so
                // far and not just the current one.
                if (busy.Aborted) throw EAbort("Merge aborted by user");
                std::string sql = TextArg(sqlite3_column_value(src, colSQL));
                if (sql.empty()) continue;
                const std::string table = TextArg(sqlite3_column_value(src, colTable));
                // A copy that keeps no log keeps no GPS track either.
                if (!logged && CompareText(table, "log.gpslog") == 0) continue;
                const int64_t rev = sqlite3_column_int64(src, colRevision);
                maxRevision = std::max(maxRevision, rev);
                // Turns "INSERT INTO" into "INSERT OR REPLACE INTO", so a row that is already
                // present is overwritten. Only the executed text is altered; the log row further
                // down takes the original SQL from the source.
                if (sql.compare(0, 11, "INSERT INTO") == 0) sql.insert(6, " OR REPLACE");
                if (sql != previous || replay.Stmts.empty()) {
                    PrepareReplayed(h, sql, rev, replay);
                    previous = sql;
                }
                for (sqlite3_stmt* stmt : replay.Stmts) {
                    // Each statement of a script gets the same parameters from Param1 on.
                    // Placeholders beyond those the source supplies stay unbound, which SQLite
                    // reads as NULL.
                    const int bindable = std::min(sqlite3_bind_parameter_count(stmt), int(params.size()));
                    for (int i = 0; i < bindable; ++i)
                        sqlite3_bind_value(stmt, i + 1, sqlite3_column_value(src, colSQL + 1 + i));
                    StepCommand(h, stmt);
                    sqlite3_clear_bindings(stmt);
                }
                // A replayed change of a feature gets a local change record with the time, user
                // and device of the original, and the feature takes that record's id as its
                // revision. SyncRTree works from such revisions, so the map index can pick the
                // change up.
                if (table == "features") {
                    const std::string stamp = TextArg(sqlite3_column_value(src, colTime));
                    sqlite3_bind_text(*changes, 1, stamp.data(), int(stamp.size()), SQLITE_TRANSIENT);
                    sqlite3_bind_int64(*changes, 2, sqlite3_column_int64(src, colRow));
                    sqlite3_bind_value(*changes, 3, sqlite3_column_value(src, colUser));
                    sqlite3_bind_value(*changes, 4, sqlite3_column_value(src, colDevice));
                    changes.Run();
                    sqlite3_bind_int64(*revision, 1, sqlite3_column_int64(src, colRow));
                    revision.Run();
                }
                if (logged) {
                    // These indexes stand in the order of the insert's first seven columns. The
                    // parameters follow from position 8; with two of them GPSLoc is number 10.
                    const int order[] = {colRevision, colTable, colRow, colDevice, colUser, colTime, colSQL};
                    for (int i = 0; i < 7; ++i) sqlite3_bind_value(logRow.Stmt, i + 1, sqlite3_column_value(src, order[i]));
                    for (size_t i = 0; i < params.size(); ++i)
                        sqlite3_bind_value(logRow.Stmt, int(8 + i), sqlite3_column_value(src, colSQL + 1 + int(i)));
                    if (colGPSLoc >= 0)
                        sqlite3_bind_value(logRow.Stmt, int(8 + params.size()), sqlite3_column_value(src, colGPSLoc));
                    StepCommand(h, logRow.Stmt);
                }
                if (++merged % 10 == 0) busy.Chat(Format("Merged %d updates", merged), mtTransient);
            }
            // Ids drawn from now on stay above every replayed one: the sequence value of an id is
            // the id divided by the interleave of the copies.
            int64_t top = maxRevision;
            if (logged) {
                // The log may already hold a higher revision than any row merged now, so the
                // larger of the two counts.
                int64_t logged_top = 0;
                if (db.SelectInt64("SELECT Max(RevisionId) FROM log.updatelog", logged_top)) top = std::max(top, logged_top);
            }
            // With a MaxServerId of 100 the id 5203 came from sequence value 52. Once 52 is in
            // id_sequence the next draw is 53, which gives at least 5300. The lower bound of 1
            // keeps the division valid.
            const int64_t m = top / std::max<int64_t>(1, db.MaxServerId);
            int64_t current = 0;
            db.SelectInt64("SELECT Max(Id) FROM id_sequence", current);
            if (current < m) db.Execute("INSERT INTO id_sequence (Id) VALUES (?)", {m});
            // The commit stands inside the try block, so its failure is rolled back and reported
            // like any other.
            db.Commit();
        } catch (...) {
            // The busy window is closed on this path too, before the rollback. The bare throw then
            // passes on the original exception.
            busy.Done(std::string(), mtInfo, false);
            RollbackQuietly(db);
            throw;
        }
        busy.Done(std::string(), mtInfo, false);
        ResultText(ctx, Format("Merged %d updates", merged));
    });
}

// ---- RebuildSpatialIndexes, RebuildSpatialQueries, EmptyAll ----

namespace {

// Regenerates the queries of the entries (class id, change text); the ids not found.
std::vector<int32_t> RegenQueryEntries(TTarvikSQLite& db, const std::vector<std::pair<int32_t, std::string>>& entries) {
    // An unknown class does not stop the work: the other entries are still regenerated and the
    // missing ids are returned for one common message. Id 0 stands for all subclasses of the root.
    std::vector<int32_t> missing;
    TFeatureClass* root = db.RootFeatureClass;
    for (const auto& [id, changes] : entries) {
        if (id != 0) {
            TFeatureClass* c = root ? root->FindSubclass(id) : nullptr;
            if (c) c->RegenQueries(changes);
            else missing.push_back(id);
        } else if (root) {
            TSQLClasses& subs = root->Subclasses();
            for (int i = 0; i < subs.Count(); ++i) static_cast<TFeatureClass*>(subs.GetItem(i))->RegenQueries(changes);
        }
    }
    return missing;
}

// Groups the arguments: an integer opens an entry and the texts behind it are joined as its
// changes. (7, 'a', 'b', 9) gives 7 with "a, b" and 9 with an empty text. Arguments of other types
// are passed over.
std::vector<std::pair<int32_t, std::string>> QueryEntries(int argc, sqlite3_value** argv) {
    std::vector<std::pair<int32_t, std::string>> entries;
    for (int i = 0; i < argc; ++i) {
        const int type = sqlite3_value_type(argv[i]);
        if (type == SQLITE_INTEGER) {
            entries.emplace_back(sqlite3_value_int(argv[i]), std::string());
        } else if (type == SQLITE_TEXT) {
            // Text before any class id applies to all classes, so an entry with id 0 is opened for
            // it.
            if (entries.empty()) entries.emplace_back(0, std::string());
            std::string& text = entries.back().second;
            text += (text.empty() ? "" : ", ") + TextArg(argv[i]);
        }
    }
    // Without usable arguments all classes are regenerated, with no change text.
    if (entries.empty()) entries.emplace_back(0, std::string());
    return entries;
}

}  // namespace

void RebuildSpatialIndexesFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    Guarded(ctx, [&] {
        TTarvikSQLite& db = Db(ctx);
        db.RequireAdminRights("RebuildSpatialIndexes");
        // Without arguments the features index is rebuilt as a whole and then the queries of all
        // classes are regenerated. With arguments only the named classes are treated, again index
        // first and queries second.
        if (argc == 0) {
            db.RebuildRTree(false);
            RegenQueryEntries(db, {{0, std::string()}});
            return ResultText(ctx, "Done");
        }
        std::vector<int32_t> missing;
        for (int i = 0; i < argc; ++i) {
            // A change text without leading digits reads as 0 and is skipped here; QueryEntries
            // evaluates it below.
            const int32_t id = sqlite3_value_int(argv[i]);
            if (id <= 0) continue;
            TFeatureClass* c = db.RootFeatureClass ? db.RootFeatureClass->FindSubclass(id) : nullptr;
            if (c) c->RegenIndex(true);
            else missing.push_back(id);
        }
        // One unknown id ends the call before any query is regenerated. The classes that were
        // found have their indexes rebuilt by then.
        if (!missing.empty()) return ResultError(ctx, NotFoundMessage(missing));
        const std::string error = NotFoundMessage(RegenQueryEntries(db, QueryEntries(argc, argv)));
        if (!error.empty()) return ResultError(ctx, error);
        ResultText(ctx, "Done");
    });
}

void RebuildSpatialQueriesFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    Guarded(ctx, [&] {
        TTarvikSQLite& db = Db(ctx);
        db.RequireAdminRights("RebuildSpatialQueries");
        const std::string error = NotFoundMessage(RegenQueryEntries(db, QueryEntries(argc, argv)));
        if (!error.empty()) return ResultError(ctx, error);
        ResultText(ctx, "Done");
    });
}

void EmptyAllFn(sqlite3_context* ctx, int, sqlite3_value**) {
    sqlite3_result_null(ctx);
    Guarded(ctx, [&] {
        TTarvikSQLite& db = Db(ctx);
        db.RequireAdminRights("EmptyAll");
        using enum TEmptyDbOption;
        // eoVacuum is left out because SQLite refuses VACUUM while another statement is running,
        // and this function is always called from within one.
        db.EmptyDB(TEmptyDbOptions{eoDeleteFeatures, eoDeleteComponents, eoDeletePhotos, eoDeleteDocs, eoDeleteLogs});
    });
}

// ---- Import ----

void ImportFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (IsNullArg(argv[0])) return sqlite3_result_null(ctx);
    Guarded(ctx, [&] {
        TTarvikSQLite& db = Db(ctx);
        const std::string connectionString = TextArg(argv[0]), select = TextArg(argv[1]), table = TextArg(argv[2]);
        TSQLConnection* source = SQLConnections().GetConnection(connectionString);
        if (!source) throw Exception("Connection not found: " + connectionString);
        // Gives the connection back on every way out. It is declared before the cursor, so the
        // cursor is destroyed first, while its connection is still held.
        struct TRelease {
            TSQLConnection* C;
            ~TRelease() { TSQLConnection::Release(C); }
        } release{source};
        if (!source->Connected) source->Connect();
        // The source is opened before the transaction, so a failing SELECT leaves the project
        // database untouched.
        std::unique_ptr<TSQLCursor> rows = source->GetCursor(select);
        TDataColumns& columns = rows->Columns();

        db.Start(true);
        TBusyHandler& busy = BusyHandler();
        int imported = 0;
        busy.Start("Importing SQL into " + table, mtInfo, true);
        try {
            db.InvalidateTables();
            if (db.TableExists(table)) {
                // An existing table only gains the columns it lacks. Those it has keep their
                // types, and those the source does not supply are left to their defaults.
                for (int i = 0; i < columns.Count(); ++i) {
                    const TDataColumn* c = columns.GetItem(i);
                    if (!db.ColumnPresent(table, c->Name))
                        db.AddColumn(table, c->Name,
                                     c->DeclaredType.empty() ? db.GetDataTypeString(c->ColumnType, c->MaxLength) : c->DeclaredType);
                }
            } else {
                // The declared type of the source comes first, else one is derived from the column
                // type and length. SQLite allows a column without a type, so an empty one is
                // simply left off, as in ("a" INTEGER, "b").
                std::string ddl = "CREATE TABLE " + db.QuoteIdent(table, true) + " (";
                for (int i = 0; i < columns.Count(); ++i) {
                    const TDataColumn* c = columns.GetItem(i);
                    const std::string type =
                        c->DeclaredType.empty() ? db.GetDataTypeString(c->ColumnType, c->MaxLength) : c->DeclaredType;
                    ddl += (i > 0 ? ", " : "") + db.QuoteIdent(c->Name, true) + (type.empty() ? "" : " " + type);
                }
                db.Execute(ddl + ")");
            }
            // The insert names its columns, so their order in the target table does not matter.
            // Three columns give the marks "?, ?, ?".
            std::string names, marks;
            for (int i = 0; i < columns.Count(); ++i) {
                names += (i > 0 ? ", " : "") + db.QuoteIdent(columns.GetItem(i)->Name, true);
                marks += i > 0 ? ", ?" : "?";
            }
            std::unique_ptr<TSQLCursor> insert =
                db.GetCommand("INSERT INTO " + db.QuoteIdent(table, true) + " (" + names + ") VALUES (" + marks + ")");
            while (rows->Fetch()) {
                if (busy.Aborted) throw EAbort("Import aborted by user");
                insert->SetRow(*rows, false);
                insert->Execute();
                if (++imported % 10 == 0) busy.Chat(Format("Imported %d rows", imported), mtTransient);
            }
            // The prepared insert is released before the commit, so that no statement of this
            // import is still open on the connection.
            insert.reset();
            db.Commit();
        } catch (...) {
            busy.Done(std::string(), mtInfo, false);
            RollbackQuietly(db);
            throw;
        }
        busy.Done(std::string(), mtInfo, false);
        ResultText(ctx, Format("Imported %d rows", imported));
    });
}

// ---- ExecuteScript, Abort, RunEvent, ForEach ----

void ExecuteScriptFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    sqlite3_result_null(ctx);
    if (argc < 1) return ResultError(ctx, "Function ExecuteScript requires a script id or name");
    Guarded(ctx, [&] {
        TTarvikSQLite& db = Db(ctx);
        std::string whileSQL;
        // The script runs once by default and up to 100 times when a condition is given; a third
        // argument replaces either limit. With a limit of 0 or less nothing runs and the result
        // stays NULL.
        int64_t maximum = 1;
        if (argc >= 2) {
            if (sqlite3_value_type(argv[1]) != SQLITE_TEXT)
                return ResultError(ctx, "Function ExecuteScript's second parameter must be an SQL statement or omitted");
            whileSQL = TextArg(argv[1]);
            maximum = 100;
        }
        if (argc >= 3) {
            if (sqlite3_value_type(argv[2]) != SQLITE_INTEGER)
                return ResultError(ctx, "Function ExecuteScript's third parameter must be a number (maximum times to "
                                        "execute script)");
            maximum = sqlite3_value_int64(argv[2]);
        }
        if (IsNullArg(argv[0])) return;
        int64_t total = 0;
        for (int64_t run = 0; run < maximum; ++run) {
            std::string sql;
            // The script is looked up anew for each run, so its text and rights are those of that
            // moment. An id of another type than integer or text ends the loop without an error.
            if (!FindScript(db, argv[0], sql)) break;
            total += db.Execute(sql);
            // Each run overwrites the result with the sum so far, so the last one stands when the
            // loop ends.
            ResultText(ctx, Format("%d rows affected", total));
            // The condition is tested after the script, which therefore runs at least once. Any
            // returned row means another run, whatever its value: "SELECT 0" continues, and only
            // an empty result stops.
            if (!whileSQL.empty()) {
                std::unique_ptr<TSQLCursor> test = db.GetCursor(whileSQL);
                if (!test->Fetch()) break;
            }
        }
    });
}

void AbortFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    // The error result ends the statement that called Abort. A message is also kept in the script
    // variable ErrorMessage; without one the text is "Aborted" and that variable is left alone.
    std::string message = argc > 0 ? TextArg(argv[0]) : std::string();
    if (!message.empty())
        Db(ctx).ScriptVars["ErrorMessage"] = message;
    else
        message = "Aborted";
    ResultError(ctx, message);
}

void RunEventFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    Guarded(ctx, [&] {
        TTarvikSQLite& db = Db(ctx);
        db.RequireAdminRights("RunEvent");
        const std::string name = TextArg(argv[0]);
        const TRunEventsHandler& handler = RunEventsHandler();
        if (!handler || !handler(db, name)) return ResultError(ctx, Format("Event %s not found", name));
        ResultText(ctx, "OK");
    });
}

void ForEachFn(sqlite3_context* ctx, int, sqlite3_value** argv) {
    sqlite3_result_null(ctx);
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT)
        return ResultError(ctx, "Function ForEach's first parameter must be an SQL statement");
    if (IsNullArg(argv[1])) return;
    Guarded(ctx, [&] {
        TTarvikSQLite& db = Db(ctx);
        std::string script;
        // The script is found and the rights are checked before the query runs, so a refused call
        // reads no rows.
        if (!FindScript(db, argv[1], script))
            return ResultError(ctx, "Function ForEach requires a script id or name as the second parameter");
        TMemoryRows rows;
        ReadRows(db, TextArg(argv[0]), rows);
        sqlite3* h = db.ConnectionH;
        TStatementHolder command;
        std::string prepared;
        int64_t total = 0;
        for (const auto& row : rows.Rows) {
            const std::string text = db.SubstituteSQLVars(ExpandReferences(script, rows, row));
            // Values reach the script as %references in its text or as bound parameters. A script
            // with parameters only keeps the same text for all rows and is compiled once;
            // differing references force a new compile per row.
            if (text != prepared || !command.Stmt) {
                sqlite3_stmt* stmt = nullptr;
                // No tail is asked for, so the script is taken as a single statement.
                if (sqlite3_prepare_v2(h, text.c_str(), int(text.size()), &stmt, nullptr) != SQLITE_OK) {
                    const std::string message = sqlite3_errmsg(h);
                    sqlite3_finalize(stmt);
                    throw Exception(message);
                }
                command.Reset(stmt);
                prepared = text;
            }
            // A text of blanks or comments compiles to a null statement, and the row is passed
            // over.
            if (!command.Stmt) continue;
            const int count = sqlite3_bind_parameter_count(command.Stmt);
            for (int p = 1; p <= count; ++p) {
                const char* pname = sqlite3_bind_parameter_name(command.Stmt, p);
                // The prefix character is dropped, so ":Name" is sought as a column name and "?3"
                // as position 3, index 2. A plain "?" has no name and takes the column of its own
                // position. What matches no column is bound to NULL.
                const int column = pname ? rows.ColumnOf(std::string_view(pname + 1)) : (p <= int(row.size()) ? p - 1 : -1);
                if (column >= 0) sqlite3_bind_value(command.Stmt, p, row[size_t(column)]);
                else sqlite3_bind_null(command.Stmt, p);
            }
            StepCommand(h, command.Stmt);
            total += sqlite3_changes(h);
            sqlite3_clear_bindings(command.Stmt);
        }
        ResultText(ctx, Format("%d rows affected", total));
    });
}

// ---- DocumentMerge ----

void DocumentMergeFn(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    sqlite3_result_null(ctx);
    if (argc < 2) return ResultError(ctx, "DocumentMerge expects at least 2 arguments");
    Guarded(ctx, [&] {
        TTarvikSQLite& db = Db(ctx);
        int64_t templateId = 0;
        std::string templateFile;
        const int type = sqlite3_value_type(argv[0]);
        if (type == SQLITE_INTEGER) {
            templateId = sqlite3_value_int64(argv[0]);
        } else if (type == SQLITE_TEXT) {
            const std::string text = TextArg(argv[0]);
            // A text that reads as a whole number is a document id: '12' means document 12, not a
            // file of that name.
            if (!TryStrToInt64(text, templateId)) templateFile = text;
        } else {
            return ResultError(ctx, "DocumentMerge expects a file name or DocumentId as first argument");
        }
        if (sqlite3_value_type(argv[1]) != SQLITE_TEXT)
            return ResultError(ctx, "DocumentMerge expects an SQL (SELECT) statement as second argument");
        const std::string tags = argc >= 3 && sqlite3_value_type(argv[2]) == SQLITE_TEXT ? TextArg(argv[2]) : "";
        std::unique_ptr<TSQLResult> rows = db.GetSQLResult(TextArg(argv[1]));

        std::string fileName;
        TBytesStream templ;
        if (templateFile.empty()) {
            // The content lies in the document sidecar, which must be attached before a statement
            // that names doc.content can be compiled. The LEFT JOIN still gives a row for a
            // document without content, which keeps that case apart from an unknown id.
            db.AttachDoc();
            TRawStatement select(db.ConnectionH, "SELECT FileName, Document FROM documents LEFT JOIN doc.content USING "
                                                 "(DocumentId) WHERE documents.DocumentId=?");
            sqlite3_bind_int64(*select, 1, templateId);
            if (!select.Step()) return ResultError(ctx, Format("DocumentMerge: document %d not found", templateId));
            // Stored names are relative to the database's folder.
            fileName = ExpandRelativeFileName(db.FileName, TextArg(sqlite3_column_value(*select, 0)));
            const int size = sqlite3_column_bytes(*select, 1);
            // A document without content gives NULL rather than an error.
            if (size == 0 || templateId == 0) return;
            templ.WriteBuffer(sqlite3_column_blob(*select, 1), size);
        } else {
            // A template named by its file (beside the project database when relative).
            fileName = ExpandRelativeFileName(db.FileName, templateFile);
            // Opened in binary mode, since a translation of line ends would damage the template.
            std::ifstream in(fileName, std::ios::binary);
            if (!in) throw Exception(Format("DocumentMerge: template %s cannot be read", templateFile));
            const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            templ.WriteBuffer(bytes.data(), int64_t(bytes.size()));
        }
        // Writing left the position at the end of the stream; the merge has to read from the
        // start.
        templ.SetPosition(0);
        TBytesStream merged;
        TemplateMerge(*rows, ExtensionOf(fileName), templ, merged);
        // A template taken from a file has no document of its own and is passed as id 0.
        const int64_t id = db.SaveMergedDocument(templateId, fileName, merged.ToBytes(), tags);
        // The id is also kept as a session variable, so that later statements can refer to the
        // merged document.
        db.SessionVars["MergedDocumentId"] = IntToStr(id);
        sqlite3_result_int64(ctx, id);
    });
}

}  // namespace workfunctions

}  // namespace tarvik
