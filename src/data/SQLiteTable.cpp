/*
 * Reads an SQLite table's columns and indexes into the column objects and builds the SQL text that
 * creates, alters, fills or drops the table. AnalyzeTable brings Columns, Indices and RowIdCol in
 * line with the database; GetAlterSQL then compares Columns, the present structure, with
 * NewColumns, the wanted one, so its answer is only as good as the last analysis. The statement
 * builders run nothing themselves, but GetAlterSQL may change NewTableName or the table's name on
 * the way.
 */
#include "data/SQLiteTable.h"

#include "data/SQLiteConnection.h"

namespace tarvik {

namespace sqlitetable_detail {

const char* const CRLF = "\r\n";

// Only the first dot separates: "main.roads" gives main and roads, "a.b.c" gives a and "b.c".
// Without a dot the database part is empty.
void SplitFirstDot(const std::string& name, std::string& database, std::string& table) {
    const size_t dot = name.find('.');
    if (dot == std::string::npos) {
        database.clear();
        table = name;
    } else {
        database = name.substr(0, dot);
        table = name.substr(dot + 1);
    }
}

}  // namespace sqlitetable_detail

TSQLiteTable::TSQLiteTable(TSQLTables* collection, TSQLConnection* connection)
    : TSQLTable(collection, connection, [](TDataColumns* c) {
          return std::unique_ptr<TDataColumn>(std::make_unique<TSQLiteColumn>(c));
      }) {}

std::string TSQLiteTable::Pragma(const std::string& database) const {
    if (database.empty()) return "PRAGMA ";
    return "PRAGMA " + Connection->QuoteIdent(database, true, false, false) + ".";
}

// Existing column objects are reused by name and moved to the table's order, so leftovers collect
// at the end and are deleted there. With a, b, c known and a table of c, a, the result is c, a.
void TSQLiteTable::AnalyzeTable() {
    std::string database, table;
    sqlitetable_detail::SplitFirstDot(TableName, database, table);
    const std::string pragma = Pragma(database);
    int rows = 0;
    int pkCount = 0;
    RowIdCol = -1;
    {
        auto cursor = Connection->GetCursor(pragma + "table_info(" + Quote(table) + ")");
        while (cursor->Fetch()) {
            const std::string name = cursor->GetText(1);
            int index = Columns->FindIndex(name, false);
            TSQLColumn* c;
            if (index < 0) {
                c = Columns->New();
                c->Name = name;
                index = Columns->Count() - 1;
            } else {
                c = (*Columns)[index];
                c->Name = name;
            }
            if (index != rows) Columns->Move(index, rows);
            std::string type = cursor->GetText(2);
            // Declared types keep the case they were written in, and the test for INTEGER below is
            // an exact comparison.
            for (char& ch : type)
                if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
            c->SetDeclaredType(type);
            c->DefaultValue = cursor->IsNull(4) ? std::string() : cursor->GetText(4);
            c->NotNull = cursor->GetInteger(3) == 1;
            // The fifth field is the column's place in the primary key, counted from 1, and 0
            // outside it.
            c->PrimaryKey = cursor->GetInteger(5) > 0;
            c->Unique = false;
            c->Indexed = false;
            c->IndexName.clear();
            if (c->PrimaryKey) {
                ++pkCount;
                // SQLite can report a key column as nullable when NOT NULL was not written out;
                // here it counts as NOT NULL.
                c->NotNull = true;
                if (c->DeclaredType == "INTEGER") RowIdCol = rows;
            }
            ++rows;
        }
    }
    while (Columns->Count() > rows) Columns->Delete(Columns->Count() - 1);
    // In a key of several columns an INTEGER one is an ordinary value, not the row id, so the
    // candidate found above is dropped.
    if (pkCount != 1) RowIdCol = -1;
    Indices.clear();
    // SQLite lists no index for a row id key, so one is entered by hand.
    if (RowIdCol >= 0) AddIndexCol("rowid", RowIdCol, true, true);
    std::vector<std::pair<std::string, bool>> indexes;
    {
        auto cursor = Connection->GetCursor(pragma + "index_list(" + Quote(table) + ")");
        while (cursor->Fetch()) indexes.emplace_back(cursor->GetText(1), cursor->GetInteger(2) == 1);
    }
    for (const auto& [name, unique] : indexes) {
        auto cursor = Connection->GetCursor(pragma + "index_info(" + Quote(name) + ")");
        while (cursor->Fetch()) AddIndexCol(name, cursor->GetInteger(1), false, unique);
    }
    FlagIndexCols();
    // Without a row id column, a unique index lying wholly within the key columns stands for the
    // primary key. Positions may be negative, as SQLite reports the row id or an expression in an
    // index that way.
    if (RowIdCol < 0)
        for (const auto& ix : Indices) {
            if (!ix->Unique || ix->IndexColumns.empty()) continue;
            bool allKey = true;
            for (int pos : ix->IndexColumns)
                allKey = allKey && pos >= 0 && pos < Columns->Count() && (*Columns)[pos]->PrimaryKey;
            if (allKey) ix->PrimaryKey = true;
        }
    Analyzed = true;
}

std::string TSQLiteTable::GetAlterSQL() {
    using sqlitetable_detail::CRLF;
    if (Creating) {
        SetTableName(NewTableName);
        return GetCreateSQL(true, false);
    }
    // An unchanged name needs a second one for the rebuild: roads becomes roads_altered.
    if (NewTableName == TableName) NewTableName = TableName + "_altered";
    std::string result;
    // A work table left by an interrupted rebuild goes first; rebuilds run in one transaction
    // (DoAlter), so such a table never holds the only copy of the rows.
    if (IsWorkTable()) result = "DROP TABLE IF EXISTS " + Quote(NewTableName) + ";" + CRLF + CRLF;
    // Prepared on the chance of a rebuild; the other outcomes return without this text.
    result += GetCreateSQL(false, false) + ";" + CRLF + CRLF + "INSERT INTO " + Quote(NewTableName) + " ";
    bool rebuild = NewColumns->Count() < Columns->Count() || Copying;
    std::string indexSQL, newList, oldList;
    for (int j = 0; j < NewColumns->Count(); ++j) {
        TSQLColumn* n = (*NewColumns)[j];
        // PrevName ties a wanted column to its present one. A column without a match is new and is
        // left out of the copy. Put in the middle, it shifts the later ones: from a, b to a, x, b,
        // column b moves from 1 to 2, which forces a rebuild.
        const int oi = n->PrevName.empty() ? -1 : Columns->FindIndex(n->PrevName, false);
        if (oi < 0) continue;
        TSQLColumn* o = (*Columns)[oi];
        const bool same = oi == j && o->GetDeclaredType() == n->GetDeclaredType() &&
                          o->Name == n->Name && o->PrimaryKey == n->PrimaryKey &&
                          o->Unique == n->Unique && o->DefaultValue == n->DefaultValue &&
                          o->NotNull == n->NotNull;
        if (same) {
            if (o->Indexed && !n->Indexed)
                indexSQL += "DROP INDEX IF EXISTS " + Quote(o->IndexName) + ";" + CRLF;
            else if (!o->Indexed && n->Indexed)
                indexSQL += std::string(n->Unique ? "CREATE UNIQUE INDEX" : "CREATE INDEX") +
                            " IF NOT EXISTS " + Quote(TableName + "_" + n->Name) + " ON " +
                            Quote(TableName) + " (" + Quote(n->Name) + ");" + CRLF;
        } else {
            rebuild = true;
        }
        // Both lists grow together, so each old value lands in its own column even after a
        // renaming.
        newList += (newList.empty() ? "" : ", ") + Quote(n->Name);
        oldList += (oldList.empty() ? "" : ", ") + Quote(o->Name);
    }
    const int oldCount = Columns->Count();
    // ADD COLUMN in SQLite refuses defaults such as CURRENT_TIMESTAMP.
    if (!rebuild)
        for (int j = oldCount; j < NewColumns->Count(); ++j)
            if (Connection->IsDefaultKW((*NewColumns)[j]->DefaultValue)) rebuild = true;
    if (!rebuild && NewColumns->Count() > oldCount) {
        std::string adds;
        for (int j = oldCount; j < NewColumns->Count(); ++j)
            adds += (adds.empty() ? "" : std::string(";") + CRLF + CRLF) +
                    TSQLTable::GetAlterSQL(*(*NewColumns)[j]);
        // No work table is made here, so its name must not stay behind as the new name.
        if (IsWorkTable()) NewTableName = TableName;
        return adds;
    }
    if (rebuild && !newList.empty()) {
        result += "(" + newList + ") SELECT " + oldList + " FROM " + Quote(TableName) + ";" + CRLF + CRLF;
        if (IsWorkTable())
            result += "DROP TABLE " + Quote(TableName) + ";" + CRLF + CRLF + "ALTER TABLE " +
                      Quote(NewTableName) + " RENAME TO " + Quote(TableName) + ";" + CRLF + CRLF;
        else if (!Copying)
            result += "DROP TABLE " + Quote(TableName) + ";" + CRLF + CRLF;
        // Dropping the old table drops its indexes too, so they are created last.
        return result + GetCreateIndicesSQL();
    }
    if (!IsWorkTable())
        return "ALTER TABLE " + Quote(TableName) + " RENAME TO " + Quote(NewTableName) + ";" + CRLF + CRLF;
    // Empty when no index changed.
    return indexSQL;
}

// Parameters are bound by position, in the order of Columns: for a and b the text ends in (a, b)
// VALUES (?, ?).
std::string TSQLiteTable::GetInsertSQL(TInsertOption option) {
    std::string sql = option == TInsertOption::ioReplace  ? "REPLACE INTO"
                      : option == TInsertOption::ioIgnore ? "INSERT OR IGNORE INTO"
                                                          : "INSERT INTO";
    std::string names, marks;
    for (int i = 0; i < Columns->Count(); ++i) {
        names += (i ? ", " : "") + Quote((*Columns)[i]->Name);
        marks += i ? ", ?" : "?";
    }
    return sql + " " + Quote(NewTableName.empty() ? TableName : NewTableName) + " (" + names +
           ") VALUES (" + marks + ")";
}

std::string TSQLiteTable::GetDropSQL(bool ifExists) {
    return std::string(ifExists ? "DROP TABLE IF EXISTS " : "DROP TABLE ") + Quote(TableName);
}

}  // namespace tarvik
