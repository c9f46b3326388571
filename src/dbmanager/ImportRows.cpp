/*
 * Keeps the import options consistent and copies a cursor's rows into a table within one
 * transaction. The setters enforce that creating or emptying a table rules out matching and turns
 * inserting on. DoImport reads the flags as they stand, prepares the table and its columns, then
 * builds at most one UPDATE and one INSERT that are reused for all rows. Connection must be set
 * before it is called, along with either a target table or CreateTable.
 */
#include "dbmanager/ImportRows.h"

#include "core/Busy.h"
#include "data/DataCursor.h"
#include "data/SQLConnection.h"
#include "data/SQLCursor.h"
#include "data/SQLTables.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "symbology/SQLSource.h"

#include <algorithm>

namespace tarvik {

void TImportRowsLogic::SetSQLTable(TSQLTable* value) {
    FTable = value;
    TargetColumns.clear();
    if (value) {
        for (int i = 0; i < value->Columns->Count(); ++i) TargetColumns.push_back(value->Columns->GetItem(i)->Name);
        EmptyCaption = "Empty table " + value->TableName;
        // FTable is assigned before this call because SetCreateTable reads it to decide what can
        // be emptied.
        SetCreateTable(false);
    } else {
        SetCreateTable(true);
        EmptyEnabled = false;
    }
}

void TImportRowsLogic::SetCreateTable(bool value) {
    CreateTable = value;
    if (value) {
        // A table still to be created has no rows to empty or to match, so inserting is the only
        // action left.
        EmptyTable = false;
        EmptyEnabled = false;
        Matching = false;
        MatchingEnabled = false;
        InsertRows = true;
        AddedVisible = false;
    } else {
        EmptyEnabled = FTable != nullptr;
        // Returning to an existing table enables the choices again but does not bring back the
        // ones that were cleared.
        MatchingEnabled = !EmptyTable;
        AddedVisible = FTable != nullptr;
    }
}

void TImportRowsLogic::SetEmptyTable(bool value) {
    EmptyTable = value;
    if (value) {
        Matching = false;
        MatchingEnabled = false;
        InsertRows = true;
    } else {
        MatchingEnabled = !CreateTable;
    }
}

void TImportRowsLogic::SetMatching(bool value) {
    // A request to match is dropped while matching is disabled. The added columns are worked out
    // again because the match column is not listed among them.
    Matching = value && MatchingEnabled;
    RefreshAdded();
}

void TImportRowsLogic::NameEdited(const std::string& text) {
    NewTableName = text;
    // Typing a name switches to creating a table, and clearing it switches back; spaces alone
    // count as no name.
    SetCreateTable(!Trim(text).empty());
}

void TImportRowsLogic::ChooseSource(const std::string& column) {
    MatchSource = column;
    SetMatching(!column.empty());
}

void TImportRowsLogic::RefreshActions(const std::string& sourceTableText,
                                      const std::vector<std::string>& previewColumns) {
    NewTableName = sourceTableText;
    // Without a target table creating stays on even when the name is blank, and CanImport then
    // holds the import back.
    SetCreateTable(!Trim(sourceTableText).empty() || !FTable);
    SourceColumns = previewColumns;
    // A match column chosen for an earlier query may be absent from the new one; the choice is
    // dropped, and matching with it.
    if (std::find(SourceColumns.begin(), SourceColumns.end(), MatchSource) == SourceColumns.end()) {
        MatchSource.clear();
        Matching = false;
    }
    RefreshAdded();
}

void TImportRowsLogic::RefreshAdded() {
    AddedColumns.clear();
    if (!FTable) return;
    AddedCaption = "The following columns will be added to " + FTable->TableName + ":";
    for (const std::string& c : SourceColumns) {
        if (Matching && c == MatchSource) continue;
        if (!FTable->HasColumn(c)) AddedColumns.push_back(c);
    }
}

bool TImportRowsLogic::CanImport() const { return !CreateTable || !Trim(NewTableName).empty(); }

int64_t TImportRowsLogic::DoImport(TSQL& sql) {
    std::unique_ptr<TSQLCursor> cursor = sql.GetCursor();
    if (!cursor) throw Exception("The query has no database");
    return DoImport(*cursor);
}

int64_t TImportRowsLogic::DoImport(TDataCursor& source) {
    TSQLConnection& target = *Connection;
    target.Start();
    // Any exception from here on rolls back, including those for a missing table or match column.
    TScopeGuard rollback([&target] { target.Rollback(); });
    if (CreateTable) {
        TSQLTable* table = target.Tables().CreateNew(Trim(NewTableName));
        for (int i = 0; i < source.ColumnCount(); ++i) {
            const TDataColumn& c = *source.Columns().GetItem(i);
            // A column whose type the source cannot tell is stored as text.
            const TColumnType type = c.ColumnType == ctUnknown ? ctText : c.ColumnType;
            table->AddColumn(c.Name, target.GetDataTypeString(type, c.MaxLength));
        }
        table->DoCreate();
        FTable = table;
    } else if (!FTable) {
        throw Exception("No target table");
    } else if (EmptyTable) {
        // Emptying happens after Start, so it belongs to the same transaction as the new rows.
        FTable->Empty();
    }
    const bool matching = Matching && !CreateTable && !MatchSource.empty();
    const int matchColumn = matching ? source.FindColumnIndex(MatchSource) : -1;
    if (matching && matchColumn < 0) throw Exception("Column " + MatchSource + " not found");

    std::string names, marks, set;
    for (int i = 0; i < source.ColumnCount(); ++i) {
        const TDataColumn& c = *source.Columns().GetItem(i);
        const std::string quoted = target.QuoteIdent(c.Name, true);
        names += (i ? ", " : "") + quoted;
        marks += i ? ", ?" : "?";
        // The match column only identifies rows: it is not added to the table and not assigned by
        // the UPDATE.
        if (i == matchColumn) continue;
        if (!FTable->HasColumn(c.Name)) {
            const TColumnType type = c.ColumnType == ctUnknown ? ctText : c.ColumnType;
            FTable->AddColumn(c.Name, target.GetDataTypeString(type, c.MaxLength));
        }
        // For source columns id, name and age matched on id, set becomes name=?, age=? (each name
        // quoted) while marks becomes ?, ?, ?.
        if (matching) set += (set.empty() ? "" : ", ") + quoted + "=?";
    }
    const std::string table = target.QuoteIdent(FTable->TableName, true);
    std::unique_ptr<TSQLCursor> update, insert;
    // An UPDATE needs at least one assignment, so none is prepared when the match column is the
    // only source column.
    if (matching && !set.empty())
        update = target.GetCommand("UPDATE " + table + " SET " + set + " WHERE " +
                                   target.QuoteIdent(MatchExisting, true) + "=?");
    // Both statements are prepared after the loop above, because they name columns it may just
    // have added.
    if (InsertRows)
        insert = target.GetCommand("INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")");

    TBusyHandler& busy = BusyHandler();
    busy.Start("Importing rows...");
    TScopeGuard stop([&busy] { busy.Stop(); });
    int64_t rows = 0;
    // A cancel ends the loop without an exception, so the rows copied up to then are still
    // committed and counted.
    while (!busy.Aborted && source.Fetch()) {
        int changed = 0;
        if (update) {
            // p counts parameters and i counts source columns. With column 0 as the match of
            // three, columns 1 and 2 go to parameters 0 and 1, and the key goes last, to parameter
            // 2.
            int p = 0;
            for (int i = 0; i < source.ColumnCount(); ++i)
                if (i != matchColumn) update->SetValue(p++, source.GetValue(i), true);
            update->SetValue(p, source.GetValue(matchColumn), true);
            changed = update->Execute();
        }
        // Without an update changed stays 0, so every row is inserted.
        if (insert && changed == 0) {
            insert->SetRow(source, true);
            insert->Execute();
        }
        if (++rows % 1000 == 0) busy.Chat("Imported " + std::to_string(rows) + " rows.", mtTransient);
    }
    stop.Run();
    // The statements are released before the commit so that none is open when the transaction
    // ends.
    update.reset();
    insert.reset();
    target.Commit();
    // Dismissed only after the commit has returned, so a failing commit is rolled back as well.
    rollback.Dismiss();
    return rows;
}

}  // namespace tarvik
