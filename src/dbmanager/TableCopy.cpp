// Table copy. The target's statement is built once per table from the column mapping, so the
// row loop only moves values by position.
#include "dbmanager/TableCopy.h"

#include "core/Busy.h"
#include "data/SQLConnection.h"
#include "data/SQLCursor.h"
#include "data/SQLTables.h"
#include "data/SQLite3API.h"
#include "data/SQLiteConnection.h"
#include "data/SQLiteCursor.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

namespace tarvik {

namespace {

bool TableCopyIsSQLite(const TSQLConnection& c) { return c.ClassName() == "TSQLiteConnection"; }
bool TableCopyIsMySQL(const TSQLConnection& c) { return c.ClassName() == "TMySQLConnection"; }

// Rows of one insert statement between two SQLite connections; SQLite's smallest limit of
// parameters (999) may lower it for wide tables.
constexpr int TableCopyBatchRows = 256;

std::string TableCopyInsertHead(const TSQLConnection& target, TCopyRowMode mode) {
    if (mode == rmInsert) return "INSERT INTO ";
    const bool replace = mode == rmInsertOrReplace;
    if (TableCopyIsSQLite(target)) return replace ? "INSERT OR REPLACE INTO " : "INSERT OR IGNORE INTO ";
    if (TableCopyIsMySQL(target)) return replace ? "REPLACE INTO " : "INSERT IGNORE INTO ";
    throw Exception(replace ? "The target database cannot replace duplicate rows; choose another row mode"
                            : "The target database cannot ignore duplicate rows; choose another row mode");
}

// The name the source's file is attached under on the target while tables are copied.
constexpr const char* TableCopySourceAlias = "tarvik_copy_source";

// Attaches the source's file to the target for the copy, or finds that both are one file;
// detaches again when done. Nothing is attached when either side is not an SQLite file, when
// the source holds changes of an open transaction that its file does not show yet, or when the
// target is inside a transaction (SQLite attaches only outside one).
class TTableCopyAttachment {
public:
    TTableCopyAttachment(TSQLConnection& source, TSQLConnection& target) {
        auto* from = dynamic_cast<TSQLiteConnection*>(&source);
        auto* to = dynamic_cast<TSQLiteConnection*>(&target);
        if (!from || !to || !from->ConnectionH || !to->ConnectionH) return;
        if (!sqlite3_get_autocommit(from->ConnectionH) || !sqlite3_get_autocommit(to->ConnectionH)) return;
        const char* fromFile = sqlite3_db_filename(from->ConnectionH, "main");
        const char* toFile = sqlite3_db_filename(to->ConnectionH, "main");
        if (!fromFile || !*fromFile) return;  // a database in memory has no file to attach
        if (toFile && std::strcmp(fromFile, toFile) == 0) {
            Schema = "main";
            return;
        }
        sqlite3_stmt* attach = nullptr;
        const std::string sql = std::string("ATTACH ? AS ") + TableCopySourceAlias;
        if (sqlite3_prepare_v2(to->ConnectionH, sql.c_str(), -1, &attach, nullptr) != SQLITE_OK) return;
        sqlite3_bind_text(attach, 1, fromFile, -1, SQLITE_TRANSIENT);
        const int done = sqlite3_step(attach);
        sqlite3_finalize(attach);
        if (done != SQLITE_DONE) return;
        FTarget = to->ConnectionH;
        Schema = TableCopySourceAlias;
    }
    ~TTableCopyAttachment() {
        if (FTarget)
            sqlite3_exec(FTarget, (std::string("DETACH ") + TableCopySourceAlias).c_str(), nullptr, nullptr, nullptr);
    }
    TTableCopyAttachment(const TTableCopyAttachment&) = delete;
    TTableCopyAttachment& operator=(const TTableCopyAttachment&) = delete;

    std::string Schema;

private:
    sqlite3* FTarget = nullptr;
};

// The per-row SQL function of an attached copy: counts the rows, reports every tenth, and lets
// no further row through once the busy handler asks to stop.
struct TTableCopyRowCounter {
    TBusyHandler* Busy = nullptr;
    int64_t Rows = 0;
    bool Stopped = false;
    std::exception_ptr Error;
};

void TableCopyCountRow(sqlite3_context* context, int, sqlite3_value**) {
    auto* counter = static_cast<TTableCopyRowCounter*>(sqlite3_user_data(context));
    if (counter->Stopped || counter->Error) {
        sqlite3_result_int(context, 0);
        return;
    }
    ++counter->Rows;
    try {
        if (counter->Rows % 10 == 0)
            counter->Busy->Chat("Imported " + std::to_string(counter->Rows) + " rows", mtTransient);
        counter->Stopped = counter->Busy->Aborted;
    } catch (...) {
        // Exceptions do not cross SQLite's frames: the statement fails and the copy raises this.
        counter->Error = std::current_exception();
        sqlite3_result_error(context, "The copy was interrupted", -1);
        return;
    }
    sqlite3_result_int(context, 1);
}

}  // namespace

std::string CopyTargetName(const std::string& name, TCopyNameCase nameCase, TCopySpaces spaces) {
    std::string s = name;
    switch (nameCase) {
        case ncSame: break;
        case ncLower: s = LowerCase(s); break;
        case ncUpper: s = UpperCase(s); break;
        case ncCamel: {
            bool start = true;
            for (char& c : s) {
                const unsigned char u = static_cast<unsigned char>(c);
                if (c == ' ' || c == '_') {
                    start = true;
                } else if (u < 128) {
                    c = static_cast<char>(start ? std::toupper(u) : std::tolower(u));
                    start = false;
                }
            }
            break;
        }
    }
    if (spaces == spKeep) return s;
    std::string out;
    for (char c : s) {
        if (c != ' ')
            out += c;
        else if (spaces == spUnderscore)
            out += '_';
    }
    return out;
}

int TTableCopier::CopyTables(const TStrings& tableNames) {
    const bool exporting = !SourceConnection.empty();
    const std::string sourceString = exporting ? SourceConnection : ChosenConnection;
    const std::string targetString = exporting ? ChosenConnection : DestConnection;
    if (sourceString.empty() || targetString.empty()) throw Exception("No connection chosen");
    // A connection that cannot be had is an error of the copy, not a reason to skip a table.
    TSQLConnection* source = SQLConnections().GetConnection(sourceString);
    TScopeGuard releaseSource([source] { TSQLConnection::Release(source); });
    TSQLConnection* target = SQLConnections().GetConnection(targetString);
    TScopeGuard releaseTarget([target] { TSQLConnection::Release(target); });
    if (!source || !target) throw Exception("The connection cannot be opened");

    // Attached before the transaction starts (SQLite attaches only outside one), detached after
    // it ended.
    const TTableCopyAttachment attachment(*source, *target);
    FSourceSchema = attachment.Schema;
    TScopeGuard forget([this] { FSourceSchema.clear(); });

    TBusyHandler& busy = BusyHandler();
    busy.Start("Importing tables...");
    TScopeGuard stop([&busy] { busy.Stop(); });
    int copied = 0;
    if (!Options.CommitPerTable) target->Start();
    TScopeGuard rollback([&] {
        if (!Options.CommitPerTable) target->Rollback();
    });
    for (int i = 0; i < tableNames.Count(); ++i) {
        DoCopy(tableNames[i], *source, *target);
        ++copied;
        if (busy.Aborted) break;
    }
    if (!Options.CommitPerTable) target->Commit();
    rollback.Dismiss();
    return copied;
}

int64_t TTableCopier::DoCopy(const std::string& tableName, TSQLConnection& source, TSQLConnection& target) {
    std::unique_ptr<TSQLCursor> cursor = source.GetCursor("SELECT * FROM " + source.QuoteIdent(tableName, true));
    const std::string targetName = Options.Prefix + CopyTargetName(tableName, Options.TableCase, Options.TableSpaces);
    const bool sameKind = source.ClassName() == target.ClassName();

    target.Start();
    TScopeGuard rollback([&target] { target.Rollback(); });
    const bool exists = target.TableExists(targetName);
    if ((Options.Creation == ccUseExisting) && !exists)
        throw Exception("Table " + targetName + " does not exist in the target database");
    const bool create = Options.Creation == ccCreate || Options.Creation == ccRecreate ||
                        (Options.Creation == ccCreateMissing && !exists);
    TSQLTable* table = nullptr;
    if (create) {
        // Keys and NOT NULL travel with the columns; the source's description knows them.
        TSQLTable* described = source.Tables().Find(tableName);
        table = target.Tables().CreateNew(targetName);
        for (int i = 0; i < cursor->ColumnCount(); ++i) {
            const TDataColumn& c = *cursor->Columns().GetItem(i);
            // A declared type means something only to an engine of the same kind; others get
            // their own name for the column's type.
            const std::string declared = sameKind && !c.DeclaredType.empty()
                                             ? c.DeclaredType
                                             : target.GetDataTypeString(c.ColumnType, c.MaxLength);
            TSQLColumn* made =
                table->AddColumn(CopyTargetName(c.Name, Options.ColumnCase, Options.ColumnSpaces), declared);
            if (const TSQLColumn* from = described ? described->FindColumn(c.Name) : nullptr) {
                made->PrimaryKey = from->PrimaryKey;
                made->NotNull = from->NotNull;
            }
        }
        if (Options.Creation == ccRecreate && exists) target.DropTable(targetName);
        table->DoCreate(std::string(), sameKind);
    } else {
        table = target.Tables().Find(targetName);
        if (!table) throw Exception("Table " + targetName + " does not exist in the target database");
        if (!table->Analyzed) table->AnalyzeTable();
    }
    TableName = targetName;
    if (Options.EmptyTables) table->Empty();

    // Which target column each source column feeds.
    std::vector<std::string> targetColumns;
    for (int i = 0; i < cursor->ColumnCount(); ++i) {
        if (Options.MatchByName && !create) {
            const std::string name =
                CopyTargetName(cursor->Columns().GetItem(i)->Name, Options.ColumnCase, Options.ColumnSpaces);
            targetColumns.push_back(table->Columns->GetItem(table->GetColumnIndex(name))->Name);
        } else {
            if (i >= table->Columns->Count())
                throw Exception("Table " + targetName + " has fewer columns than " + tableName);
            targetColumns.push_back(table->Columns->GetItem(i)->Name);
        }
    }

    std::string sql, names, marks;
    std::vector<int> order;  // source column of each parameter
    if (Options.RowMode == rmUpdateOnly) {
        TSQLIndex* key = table->PrimaryKey();
        if (!key || key->IndexColumns.empty()) throw Exception("Table " + targetName + " has no primary key");
        std::vector<bool> isKey(targetColumns.size(), false);
        std::string set, where;
        std::vector<int> keyOrder;
        for (int position : key->IndexColumns) {
            const std::string& keyName = table->Columns->GetItem(position)->Name;
            bool found = false;
            for (size_t i = 0; i < targetColumns.size(); ++i)
                if (SameText(targetColumns[i], keyName)) {
                    isKey[i] = found = true;
                    keyOrder.push_back(static_cast<int>(i));
                }
            if (!found) throw Exception("Column " + keyName + " not found");
            where += (where.empty() ? "" : " AND ") + target.QuoteIdent(keyName, true) + "=?";
        }
        for (size_t i = 0; i < targetColumns.size(); ++i) {
            if (isKey[i]) continue;
            set += (set.empty() ? "" : ", ") + target.QuoteIdent(targetColumns[i], true) + "=?";
            order.push_back(static_cast<int>(i));
        }
        if (set.empty()) throw Exception("Table " + targetName + " has no columns to update");
        order.insert(order.end(), keyOrder.begin(), keyOrder.end());
        sql = "UPDATE " + target.QuoteIdent(targetName, true) + " SET " + set + " WHERE " + where;
    } else {
        for (size_t i = 0; i < targetColumns.size(); ++i) {
            names += (i ? ", " : "") + target.QuoteIdent(targetColumns[i], true);
            marks += i ? ", ?" : "?";
            order.push_back(static_cast<int>(i));
        }
        sql = TableCopyInsertHead(target, Options.RowMode) + target.QuoteIdent(targetName, true) + " (" + names +
              ") VALUES (" + marks + ")";
    }

    TBusyHandler& busy = BusyHandler();
    busy.Start("Importing " + tableName + "...");
    TScopeGuard stop([&busy] { busy.Stop(); });

    auto* sqliteTarget = dynamic_cast<TSQLiteConnection*>(&target);
    if (!FSourceSchema.empty() && sqliteTarget && Options.RowMode != rmUpdateOnly) {
        // The source's file is attached: SQLite moves the rows itself, column by column as
        // mapped, and a row function counts them and stops the copy when asked.
        std::string columns;
        for (size_t p = 0; p < order.size(); ++p)
            columns += (p ? ", " : "") + source.QuoteIdent(cursor->Columns().GetItem(order[p])->Name, true);
        cursor.reset();
        TTableCopyRowCounter counter;
        counter.Busy = &busy;
        sqlite3* db = sqliteTarget->ConnectionH;
        const char* rowFunction = "tarvik_copy_row";
        if (sqlite3_create_function_v2(db, rowFunction, 0, SQLITE_UTF8, &counter, TableCopyCountRow, nullptr, nullptr,
                                       nullptr) != SQLITE_OK)
            throw Exception("The copy cannot count its rows");
        TScopeGuard dropFunction([db, rowFunction] {
            sqlite3_create_function_v2(db, rowFunction, 0, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr, nullptr);
        });
        const std::string copy = TableCopyInsertHead(target, Options.RowMode) + "main." +
                                 target.QuoteIdent(targetName, true) + " (" + names + ") SELECT " + columns + " FROM " +
                                 FSourceSchema + "." + source.QuoteIdent(tableName, true) + " WHERE " + rowFunction +
                                 "()";
        try {
            target.Execute(copy);
        } catch (...) {
            if (counter.Error) std::rethrow_exception(counter.Error);
            throw;
        }
        busy.Chat("Imported " + tableName + ".");
        target.Commit();
        rollback.Dismiss();
        return counter.Rows;
    }
    std::unique_ptr<TSQLCursor> command = target.GetCommand(sql);
    // Between two SQLite statements the values go straight from one to the other, and inserts
    // go TableCopyBatchRows rows to a statement: the cost of running a statement (opening the
    // table, ending the statement) is then paid once per batch instead of once per row. The
    // rows of a batch are held until it is full; the last, partial batch goes row by row.
    auto* sqliteFrom = dynamic_cast<TSQLiteCursor*>(cursor.get());
    auto* sqliteTo = dynamic_cast<TSQLiteCursor*>(command.get());
    const bool direct = sqliteFrom && sqliteTo;
    const int perRow = static_cast<int>(order.size());
    // Rows of several values in one INSERT came with SQLite 3.7.11.
    static const bool multiRowValues = CompareVersions(SQLiteVersion(), "3.7.11") >= 0;
    const int batchRows = direct && multiRowValues && Options.RowMode != rmUpdateOnly && perRow > 0
                              ? std::min(TableCopyBatchRows, 998 / perRow)
                              : 1;
    TSQLiteRowBatch held;  // bound by reference: a statement runs only right after its binding
    std::unique_ptr<TSQLCursor> batch;
    TSQLiteCursor* sqliteBatch = nullptr;
    if (batchRows > 1) {
        std::string rowsText;
        for (int r = 0; r < batchRows; ++r) rowsText += (r ? ", (" : "(") + marks + ")";
        batch = target.GetCommand(TableCopyInsertHead(target, Options.RowMode) + target.QuoteIdent(targetName, true) +
                                  " (" + names + ") VALUES " + rowsText);
        sqliteBatch = dynamic_cast<TSQLiteCursor*>(batch.get());
    }
    int64_t rows = 0;
    while (!busy.Aborted && cursor->Fetch()) {
        if (sqliteBatch) {
            held.Add(*sqliteFrom, order);
            if (held.Rows() == batchRows) {
                held.BindTo(*sqliteBatch, 0, batchRows);
                batch->Execute();
                held.Clear();
            }
        } else {
            if (direct)
                sqliteTo->BindColumnsOf(*sqliteFrom, order);
            else
                for (size_t p = 0; p < order.size(); ++p)
                    // Copied: an empty BLOB handed over by reference would reach the target as NULL.
                    command->SetValue(static_cast<int>(p), cursor->GetValue(order[p]), true);
            command->Execute();
        }
        if (++rows % 10 == 0) busy.Chat("Imported " + std::to_string(rows) + " rows", mtTransient);
    }
    for (int r = 0; r < held.Rows(); ++r) {
        held.BindTo(*sqliteTo, r, 1);
        command->Execute();
    }
    busy.Chat("Imported " + tableName + ".");
    batch.reset();
    command.reset();
    target.Commit();
    rollback.Dismiss();
    return rows;
}

}  // namespace tarvik
