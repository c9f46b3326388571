/*
 * Keeps an in-memory description of a database's tables, columns and indexes, and turns the
 * difference between a table's present and planned columns into SQL. A connection makes the table
 * list on first use; lookups read it again when it is marked stale, and results use it to find
 * where their columns come from and to write edited rows back. An alteration runs in a fixed
 * order: BeginAlter copies Columns into NewColumns and notes the old names, NewColumns is edited,
 * then DoAlter or DoCreate runs the SQL and takes NewColumns over as Columns. The connection also
 * refers to columns by raw pointer, so a column must leave its registry before it is destroyed.
 * Statements that belong together run between Start and Commit, with a scope guard that rolls back
 * on an exception.
 */
#include "data/SQLTables.h"

#include "data/SQLText.h"
#include "platform/rtl/Assert.h"
#include "platform/rtl/HandlerList.h"
#include "platform/rtl/ScopeGuard.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace tarvik {

namespace sqlcursors_detail {

const char* const CRLF = "\r\n";

// Declared ahead because TSQLColumn::Connection needs it before its definition further down.
TSQLConnection* ConnectionOfCursor(TDataCursor* cursor);

// Without a connection the default dialect quotes, so a free table description can still produce
// SQL.
std::string Quoted(const TSQLConnection* c, std::string_view ident) {
    return c ? c->QuoteIdent(ident, true, true, false) : DefaultDialect().QuoteIdent(ident);
}

// The registry entries of a table's columns are removed before the columns go.
void Unregister(TSQLColumn* column) {
    // The connection is reached through the column's table, so a column of a result, which has no
    // table, is left alone here and in Register.
    TSQLConnection* c = column->SQLTable ? column->SQLTable->Connection : nullptr;
    if (!c) return;
    auto& reg = c->ColumnRegistry();
    reg.erase(std::remove(reg.begin(), reg.end(), column), reg.end());
}

void Register(TSQLColumn* column) {
    TSQLConnection* c = column->SQLTable ? column->SQLTable->Connection : nullptr;
    if (!c) return;
    auto& reg = c->ColumnRegistry();
    // A column is listed at most once, however often it is registered.
    if (std::find(reg.begin(), reg.end(), column) == reg.end()) reg.push_back(column);
}

// A DEFAULT clause: keywords as they are, whole numbers re-written, other text quoted.
std::string DefaultClause(const TSQLConnection* c, const std::string& value) {
    // The connection decides what counts as a keyword when there is one. After that, 42 comes out
    // as the bare number 42, while 1.5 or abc, which are no 32-bit whole numbers, become quoted
    // strings.
    if (c && c->IsDefaultKW(value)) return value;
    if (!c && IsDefaultKeyword(value)) return value;
    int32_t n = 0;
    if (TryStrToInt(value, n)) return IntToStr(n);
    return c ? c->QuoteString(value) : DefaultDialect().QuoteString(value);
}

}  // namespace sqlcursors_detail

// ---- TSQLColumn ----

TSQLColumn::TSQLColumn(TDataColumns* collection) : TDataColumn(collection) {
    // Only a collection that belongs to a table sets SQLTable. A column of a result gets none and
    // reaches its connection through the cursor instead.
    if (auto* cols = dynamic_cast<TSQLTableColumns*>(collection)) SQLTable = cols->SQLTable;
}

// The registry holds raw pointers, so an entry left behind here would dangle. The table's
// Connection must still be readable at this moment.
TSQLColumn::~TSQLColumn() { sqlcursors_detail::Unregister(this); }

// A source of another column class brings only what the base class copies. SQLTable is not taken
// over, so the copy stays with its own table and connection.
void TSQLColumn::Assign(const TDataColumn& source) {
    const auto* src = dynamic_cast<const TSQLColumn*>(&source);
    if (src) {
        DefaultValue = src->DefaultValue;
        PrimaryKey = src->PrimaryKey;
        NotNull = src->NotNull;
        Unique = src->Unique;
        Indexed = src->Indexed;
        IndexName = src->IndexName;
        PrevName = src->PrevName;
        OriginDatabase = src->OriginDatabase;
        OriginTable = src->OriginTable;
        OriginField = src->OriginField;
    }
    TDataColumn::Assign(source);
    // A type name of another engine's dialect is worked out again in this one.
    if (src && !DeclaredType.empty()) {
        const TSQLConnection* a = Connection();
        const TSQLConnection* b = src->Connection();
        // An emptied type is filled again by GetDeclaredType from ColumnType and MaxLength. With
        // either connection unknown, the text is kept as it is.
        if (a && b && a->ClassName() != b->ClassName()) DeclaredType.clear();
    }
}

// The type text is worked out on first use and stored, even though the method is const. A later
// change of ColumnType or MaxLength has no effect on it until DeclaredType is emptied. Without a
// connection the result is empty and nothing is stored, so a later call can still succeed.
std::string TSQLColumn::GetDeclaredType() const {
    if (!DeclaredType.empty()) return DeclaredType;
    const TSQLConnection* c = Connection();
    if (!c) return std::string();
    const_cast<TSQLColumn*>(this)->DeclaredType = c->GetDataTypeString(ColumnType, MaxLength);
    return DeclaredType;
}

// The list is looked up on first use and remembered; a failed lookup is tried again on the next
// call. Ids of zero or below mean that the column has no list.
TLookupList* TSQLColumn::GetLookupList() {
    if (!LookupList && LookupListId > 0)
        if (TSQLConnection* c = Connection()) LookupList = c->LookupLists().FindList(LookupListId);
    return LookupList;
}

// The table's connection goes first; a column without a table asks the cursor that its collection
// belongs to. Null is a normal answer for a free column, and callers must expect it.
TSQLConnection* TSQLColumn::Connection() const {
    if (SQLTable) return SQLTable->Connection;
    if (Collection()) return sqlcursors_detail::ConnectionOfCursor(Collection()->Cursor);
    return nullptr;
}

// The strictest flag given decides alone. A column that is Unique but no key passes ixUnique, yet
// fails ixPrimary combined with ixUnique, because the ixPrimary test returns first.
bool TSQLColumn::MatchIndexOpts(TSQLColIndexOpts options) const {
    if (options == 0) return true;
    if (options & ixPrimary) return PrimaryKey;
    if (options & ixUnique) return PrimaryKey || Unique;
    return PrimaryKey || Unique || Indexed;
}

namespace sqlcursors_detail {

// Cursors and results each keep a Connection of their own, so both classes have to be tried; any
// other cursor class gives null.
TSQLConnection* ConnectionOfCursor(TDataCursor* cursor) {
    if (auto* c = dynamic_cast<TSQLCursor*>(cursor)) return c->Connection;
    if (auto* r = dynamic_cast<TSQLResult*>(cursor)) return r->Connection;
    return nullptr;
}

}  // namespace sqlcursors_detail

// ---- TSQLTableColumns ----

TSQLTableColumns::TSQLTableColumns(TSQLTable* table, TDataColumnClass columnClass)
    : TDataColumns(nullptr), SQLTable(table) {
    // A factory passed in has to make TSQLColumn objects or descendants, since the table code
    // handles every item as one.
    ItemClass = columnClass ? std::move(columnClass) : [](TDataColumns* c) {
        return std::unique_ptr<TDataColumn>(std::make_unique<TSQLColumn>(c));
    };
}

TSQLColumn* TSQLTableColumns::Add(const std::string& name, TColumnType columnType) {
    TSQLColumn* c = New();
    c->Name = name;
    c->ColumnType = columnType;
    return c;
}

TSQLColumn* TSQLTableColumns::Add(const TDataColumn& column) {
    TSQLColumn* c = New();
    c->Assign(column);
    return c;
}

void TSQLTableColumns::Assign(const TDataColumns& source) {
    // Clearing the collection below would destroy the columns that are to be copied.
    if (&source == this) return;
    // Copy first: the source may hold the very columns that leave the registry here.
    std::vector<std::unique_ptr<TDataColumn>> copies;
    // The old column objects go here and leave the registry through their destructors. Pointers to
    // them taken before an Assign must not be used after it.
    TDataColumns::Clear();
    // Only the columns a cached table has now carry metadata; the planned columns of an
    // alteration and the columns of a free description are working copies.
    const bool registered = SQLTable && SQLTable->Columns.get() == this && SQLTable->Collection();
    for (const auto& c : source) {
        TSQLColumn* n = New();
        n->Assign(*c);
        if (registered) sqlcursors_detail::Register(n);
    }
}

// ---- TSQLTable ----

TSQLTable::TSQLTable(TSQLTables* collection, TSQLConnection* connection,
                     TDataColumnClass columnClass)
    : Connection(connection), ColumnClass(std::move(columnClass)), FCollection(collection) {
    Columns = std::make_unique<TSQLTableColumns>(this, ColumnClass);
    // NewColumns starts empty, which GetCreateSQL takes as a sign that no alteration has begun.
    NewColumns = std::make_unique<TSQLTableColumns>(this, ColumnClass);
}

// The list finds tables through maps keyed by name. A direct write to TableName leaves the table
// under its old key until Relist or Adopt is called, so a rename should come through here.
void TSQLTable::SetTableName(const std::string& name) {
    TableName = name;
    if (FCollection) FCollection->Relist(this);
}

TSQLTable::~TSQLTable() {
    // Columns leave the registry while the connection is known.
    NewColumns.reset();
    Columns.reset();
}

std::string TSQLTable::Quote(std::string_view ident) const {
    return sqlcursors_detail::Quoted(Connection, ident);
}

// True while a rebuild is under way: for a table orders, NewTableName is then orders_altered.
// GetAlterSQL sets that name, and DoAlter tests for it to tell a rebuild in place from a change of
// name.
bool TSQLTable::IsWorkTable() const {
    return !TableName.empty() && NewTableName == TableName + "_altered";
}

void TSQLTable::SaveInfo() {
    if (Connection) Connection->SaveTableInfo(*this);
}

void TSQLTable::DeleteInfo() {
    if (Connection) Connection->DeleteTableInfo(*this);
}

// Builds the statement from NewColumns and NewTableName, not from the table as it stands. The text
// has no closing semicolon, so callers that add more statements must put one in.
std::string TSQLTable::GetCreateSQL(bool withIndices, bool) {
    using sqlcursors_detail::CRLF;
    // An empty plan is filled from the present columns, so the call then describes the table as it
    // is. This also sets NewTableName.
    if (NewColumns->Count() == 0) BeginAlter();
    std::string sql = "CREATE TABLE " + Quote(NewTableName) + " (";
    int p = 0;
    // The key columns are counted first because a single one carries PRIMARY KEY inline, while
    // several need one clause at the end. With a and b as keys, p is 2 and the statement ends in
    // PRIMARY KEY (a, b).
    for (int i = 0; i < NewColumns->Count(); ++i)
        if ((*NewColumns)[i]->PrimaryKey) ++p;
    std::string pkList;
    std::string indexes;
    for (int i = 0; i < NewColumns->Count(); ++i) {
        TSQLColumn* c = (*NewColumns)[i];
        if (i > 0) sql += ", ";
        sql += Quote(c->Name) + " " + c->GetDeclaredType();
        if (c->PrimaryKey) {
            if (p == 1)
                sql += " PRIMARY KEY";
            else
                pkList += (pkList.empty() ? "" : ", ") + Quote(c->Name);
        }
        // Columns of unknown or geometry type get no NOT NULL, UNIQUE or index; a default is still
        // written for them.
        if (c->ColumnType != ctUnknown && c->ColumnType != ctGeometry) {
            // In SQLite a lone key declared INTEGER stands for the rowid, which cannot be null, so
            // NOT NULL is left out for it.
            const bool rowIdKey = c->PrimaryKey && p == 1 && c->ColumnType == ctInteger;
            if (c->NotNull && !rowIdKey) sql += " NOT NULL";
            // A single key column is unique already; its own index (SQLite's "rowid") is
            // no reason for another.
            if (c->PrimaryKey && p == 1) {
            } else if (c->Unique)
                sql += " UNIQUE";
            else if (c->Indexed)
                indexes += std::string("; ") + CRLF + "CREATE INDEX " +
                           Quote(NewTableName + "_" + c->Name) + " ON " + Quote(NewTableName) +
                           " (" + Quote(c->Name) + ")";
        }
        if (!c->DefaultValue.empty())
            sql += " DEFAULT " + sqlcursors_detail::DefaultClause(Connection, c->DefaultValue);
    }
    if (!pkList.empty()) sql += ", PRIMARY KEY (" + pkList + ")";
    sql += ")";
    // Each index statement begins with its own semicolon, so the text can follow the closing
    // bracket directly. A rebuild leaves the indexes out here and makes them once the table has
    // its final name.
    if (withIndices) sql += indexes;
    return sql;
}

// Writes the indexes for TableName, the name the table has after a rebuild's rename. Single-column
// indexes come from the column flags, wider ones from Indices. A Unique column is skipped because
// its constraint is already part of CREATE TABLE.
std::string TSQLTable::GetCreateIndicesSQL() {
    using sqlcursors_detail::CRLF;
    std::string sql;
    for (int i = 0; i < NewColumns->Count(); ++i) {
        TSQLColumn* c = (*NewColumns)[i];
        if (c->Indexed && !c->Unique)
            sql += "CREATE INDEX " + Quote(TableName + "_" + c->Name) + " ON " + Quote(TableName) +
                   " (" + Quote(c->Name) + ");" + CRLF;
    }
    for (const auto& ix : Indices) {
        // The primary key is part of CREATE TABLE, and one-column indexes were handled by the loop
        // above.
        if (ix->PrimaryKey || ix->ColumnCount() <= 1) continue;
        bool all = true;
        std::string names;
        // Index positions refer to the old Columns, so each is turned into the old name and then,
        // through PrevName, into the planned one. An index on (a, b) with b renamed to c becomes
        // (a, c). If any of its columns is dropped, the whole index is left out, since a narrower
        // one would mean something else.
        for (int pos : ix->IndexColumns) {
            if (pos < 0 || pos >= Columns->Count()) {
                all = false;
                break;
            }
            const std::string& name = (*Columns)[pos]->Name;
            // The index is made after the rebuild: it names the column as it is then called.
            const TSQLColumn* renamed = nullptr;
            for (int j = 0; j < NewColumns->Count() && !renamed; ++j)
                if (SameText((*NewColumns)[j]->PrevName, name)) renamed = (*NewColumns)[j];
            if (!renamed) {
                all = false;
                break;
            }
            names += (names.empty() ? "" : ", ") + Quote(renamed->Name);
        }
        if (!all) continue;
        sql += std::string("CREATE ") + (ix->Unique ? "UNIQUE " : "") + "INDEX " +
               Quote(ix->IndexName) + " ON " + Quote(TableName) + " (" + names + ");" + CRLF;
    }
    return sql;
}

std::string TSQLTable::GetRenameSQL(const std::string& oldName, const std::string& newName) {
    return "ALTER TABLE " + Quote(oldName) + " RENAME TO " + Quote(newName);
}

// Writes the change of one column. An empty PrevName means an added column, otherwise an existing
// one is altered, with a rename as a statement of its own in front if the name differs. For
// PrevName a and Name b, the text renames a to b and then alters b. No semicolon closes the text.
std::string TSQLTable::GetAlterSQL(TSQLColumn& c) {
    using sqlcursors_detail::CRLF;
    std::string sql = "ALTER TABLE " + Quote(TableName) + " ";
    if (!c.PrevName.empty()) {
        if (c.PrevName != c.Name)
            sql += "RENAME " + Quote(c.PrevName) + " TO " + Quote(c.Name) + ";" + CRLF +
                   "ALTER TABLE " + Quote(TableName) + " ";
        sql += "ALTER COLUMN ";
    } else {
        sql += "ADD ";
    }
    sql += Quote(c.Name) + " " + c.GetDeclaredType();
    // The index of an added column is a separate statement, so it is kept aside until the DEFAULT
    // clause has completed the first one.
    std::string index;
    switch (c.ColumnType) {
        case ctInteger:
        case ctFloat:
        case ctText:
        case ctBoolean:
        case ctDateTime:
            if (c.NotNull) sql += " NOT NULL";
            break;
        default: break;
    }
    if (c.PrimaryKey)
        sql += " PRIMARY KEY";
    else if (c.Unique)
        sql += " UNIQUE";
    else if (c.PrevName.empty() && c.Indexed)
        index = std::string("; ") + CRLF + "CREATE INDEX " + Quote(TableName + "_" + c.Name) +
                " ON " + Quote(TableName) + " (" + Quote(c.Name) + ")";
    if (!c.DefaultValue.empty()) sql += " DEFAULT " + c.DefaultValue;
    return sql + index;
}

// Chooses between changing the table in place, rebuilding it under another name and copying the
// rows, and a plain rename. The call is not free of effects: it can set TableName or NewTableName,
// and DoAlter depends on the names it leaves behind.
std::string TSQLTable::GetAlterSQL() {
    using sqlcursors_detail::CRLF;
    // A table that does not exist yet has nothing to alter, so it is simply created. It takes its
    // name already when the text is made, not when the text is run.
    if (Creating) {
        SetTableName(NewTableName);
        return GetCreateSQL(true, false);
    }
    // Two tables cannot share a name during a rebuild, so the new one is built as, say,
    // orders_altered and renamed at the end.
    if (NewTableName == TableName) NewTableName = TableName + "_altered";
    // The start of the rebuild script is prepared in any case but used only if the comparison
    // below decides on a rebuild.
    std::string result = GetCreateSQL(false, false) + ";" + CRLF + CRLF + "INSERT INTO " +
                         Quote(NewTableName) + " ";
    std::string dropList;
    // An old column is dropped when no planned column names it in PrevName. Renaming a column
    // therefore keeps it, but clearing its PrevName turns it into a drop and an addition.
    for (int i = 0; i < Columns->Count(); ++i) {
        const std::string& name = (*Columns)[i]->Name;
        bool kept = false;
        for (int j = 0; j < NewColumns->Count() && !kept; ++j)
            kept = SameText((*NewColumns)[j]->PrevName, name);
        if (!kept)
            dropList += "ALTER TABLE " + Quote(TableName) + " DROP COLUMN " + Quote(name) + ";" + CRLF;
    }
    // A copy needs a second table with the rows, so it takes the rebuild path whatever the columns
    // look like.
    bool rebuild = Copying;
    std::string alterList, newList, oldList;
    for (int j = 0; j < NewColumns->Count(); ++j) {
        TSQLColumn* n = (*NewColumns)[j];
        // Added columns have no old counterpart, so they take no part in the comparison or in the
        // copying of rows.
        const int oi = n->PrevName.empty() ? -1 : Columns->FindIndex(n->PrevName, false);
        if (oi < 0) continue;
        TSQLColumn* o = (*Columns)[oi];
        // Only a column that keeps its position can be changed in place. With a, b, c planned as
        // a, c, column c moves from 2 to 1 and forces a rebuild; planned as a, b, nothing moves
        // and DROP COLUMN is enough.
        if (oi == j) {
            // Index flags are left out of this test because an index can be changed by statements
            // of its own. Losing Unique does count, since the constraint may be part of the table
            // definition.
            const bool changed = o->GetDeclaredType() != n->GetDeclaredType() ||
                                 o->Name != n->Name || o->PrimaryKey != n->PrimaryKey ||
                                 o->DefaultValue != n->DefaultValue || o->NotNull != n->NotNull ||
                                 (o->Unique && !n->Unique);
            if (changed) {
                if (o->Name != n->Name && !CanRenameCol())
                    rebuild = true;
                else
                    alterList += GetAlterSQL(*n) + ";" + CRLF;
            } else if (o->Indexed != n->Indexed || (o->Indexed && o->Unique != n->Unique)) {
                const std::string ie = Connection && Connection->HasIfNotExists() ? "IF EXISTS " : "";
                const std::string ine =
                    Connection && Connection->HasIfNotExists() ? "IF NOT EXISTS " : "";
                // The old index goes by its recorded name, while the new one is named after table
                // and column. A plain index that becomes unique is dropped and made again as a
                // unique index.
                if (o->Indexed) alterList += "DROP INDEX " + ie + Quote(o->IndexName) + ";" + CRLF;
                if (n->Indexed)
                    alterList += std::string(n->Unique ? "CREATE UNIQUE INDEX " : "CREATE INDEX ") +
                                 ine + Quote(TableName + "_" + n->Name) + " ON " +
                                 Quote(TableName) + " (" + Quote(n->Name) + ");" + CRLF;
            }
        } else {
            // The alterations used here cannot move a column, so a new order needs a new table.
            rebuild = true;
        }
        // The two lists must stay in step, because the copy matches them by position. With b
        // renamed to c they read (a, c) and SELECT a, b.
        newList += (newList.empty() ? "" : ", ") + Quote(n->Name);
        oldList += (oldList.empty() ? "" : ", ") + Quote(o->Name);
    }
    const int oldCount = Columns->Count();
    // An added column whose default is a keyword leads to a rebuild. SQLite, for one, refuses ADD
    // COLUMN with a default such as CURRENT_TIMESTAMP.
    if (!rebuild)
        for (int j = oldCount; j < NewColumns->Count(); ++j)
            if (Connection ? Connection->IsDefaultKW((*NewColumns)[j]->DefaultValue)
                           : IsDefaultKeyword((*NewColumns)[j]->DefaultValue))
                rebuild = true;
    // The planned columns past the old count are the added ones: with 3 old and 5 planned columns,
    // positions 3 and 4 each get an ADD statement. The last statement has no semicolon.
    if (!rebuild && NewColumns->Count() > oldCount) {
        // The changes of the kept columns come first: an added column must not make them vanish.
        std::string adds;
        for (int j = oldCount; j < NewColumns->Count(); ++j)
            adds += (adds.empty() ? "" : std::string(";") + CRLF + CRLF) + GetAlterSQL(*(*NewColumns)[j]);
        return dropList + alterList + adds;
    }
    // Old rows are copied by column name, so added columns take their defaults. Without a single
    // kept column there would be nothing to list in the INSERT, and this path is not taken.
    if (rebuild && !newList.empty()) {
        result += "(" + newList + ") SELECT " + oldList + " FROM " + Quote(TableName) + ";" + CRLF + CRLF;
        // A work table replaces the original and takes its name. A copy leaves the original in
        // place, and a table with a new name only needs the old one dropped. The drop has to come
        // after the INSERT, which still reads the old table.
        if (IsWorkTable())
            result += "DROP TABLE " + Quote(TableName) + ";" + CRLF + CRLF +
                      GetRenameSQL(NewTableName, TableName) + ";" + CRLF + CRLF;
        else if (!Copying)
            result += "DROP TABLE " + Quote(TableName) + ";" + CRLF + CRLF;
        return result + GetCreateIndicesSQL();
    }
    if (!IsWorkTable()) return GetRenameSQL(TableName, NewTableName) + ";" + CRLF + CRLF;
    // A plan equal to the table gives an empty text.
    return dropList + alterList;
}

// The marks follow the order of Columns, so values must be bound in that order. For columns a and
// b the statement ends in (a, b) VALUES (?, ?). A table not created yet is addressed by its
// planned name.
std::string TSQLTable::GetInsertSQL(TInsertOption) {
    std::string names, marks;
    for (int i = 0; i < Columns->Count(); ++i) {
        names += (i ? ", " : "") + Quote((*Columns)[i]->Name);
        marks += i ? ", ?" : "?";
    }
    return "INSERT INTO " + Quote(TableName.empty() ? NewTableName : TableName) + " (" + names +
           ") VALUES (" + marks + ")";
}

std::string TSQLTable::GetDropSQL(bool) {
    return "DROP TABLE " + Quote(NewTableName.empty() ? TableName : NewTableName);
}

std::string TSQLTable::GetEmptySQL() { return "TRUNCATE TABLE " + Quote(TableName); }

// Carries what the indexes say over to the columns, whose flags the SQL generation reads. It only
// sets flags and clears none, so flags from an earlier state must be reset elsewhere.
void TSQLTable::FlagIndexCols() {
    for (const auto& ix : Indices) {
        // An index without columns, or whose first position is negative, says nothing about a
        // table column.
        if (ix->IndexColumns.empty() || ix->IndexColumns[0] < 0) continue;
        if (ix->PrimaryKey)
            for (int pos : ix->IndexColumns)
                if (pos >= 0 && pos < Columns->Count()) (*Columns)[pos]->PrimaryKey = true;
        // Only a one-column index marks its column. A unique index on (a, b) makes the pair
        // unique, not a or b alone, so neither may be flagged.
        if (ix->ColumnCount() == 1 && ix->IndexColumns[0] < Columns->Count()) {
            TSQLColumn* c = (*Columns)[ix->IndexColumns[0]];
            c->Indexed = true;
            c->IndexName = ix->IndexName;
            if (ix->Unique) c->Unique = true;
        }
    }
}

// Starts an alteration by making the plan equal to the table. It discards an earlier plan, so
// edits to NewColumns have to come after it.
void TSQLTable::BeginAlter() {
    // A table still being created has no TableName, and its planned name must survive.
    if (!TableName.empty()) NewTableName = TableName;
    if (Copying) NewTableName += "_copy";
    NewColumns->Assign(*Columns);
    // PrevName ties a planned column to the existing one through renames and moves. Right after
    // the Assign both collections match position by position; a column added later keeps PrevName
    // empty and is thereby known as new.
    for (int i = 0; i < NewColumns->Count(); ++i) (*NewColumns)[i]->PrevName = (*Columns)[i]->Name;
}

// Creates the table from the given text or from the plan, and then makes the plan the description.
// It needs a connection.
void TSQLTable::DoCreate(const std::string& sql, bool withIndices) {
    const std::string text = sql.empty() ? GetCreateSQL(withIndices, false) : sql;
    Connection->Execute(text);
    TableName = NewTableName;
    Columns->Assign(*NewColumns);
    // Cleared before Adopt, because lookups pass over tables that are still being created.
    Creating = false;
    AnalyzeTable();
    // The cache lists the new table by this description alone: a driver that follows its own
    // statements has listed the name already.
    if (FCollection) FCollection->Adopt(this);
}

// Runs the alteration and then brings names, columns, metadata and the table list into line with
// the database. A caller may pass its own SQL, but the names and NewColumns must then describe
// what that SQL does.
void TSQLTable::DoAlter(const std::string& sql) {
    // A new name that is not the work table renames the table, or rebuilds it under that name
    // and drops it; a copy leaves it as it is.
    if (!Creating && !Copying && !IsWorkTable() && !TableName.empty() && !NewTableName.empty() &&
        NewTableName != TableName)
        Connection->CheckRenameTable(TableName);
    // This has to come before the tests of IsWorkTable below, because generating the text is what
    // switches NewTableName to the work name.
    const std::string text = sql.empty() ? GetAlterSQL() : sql;
    // The copy, the drop and the rename of a rebuild belong together: run them as one unit so
    // that a failure cannot leave the rows only in the work table, or nowhere.
    Connection->Start(true);
    TScopeGuard rollback([this] { Connection->Rollback(false); });
    Connection->Execute(text);
    // After a rebuild in place the work name has served its purpose and the table has its old name
    // back. Otherwise the planned name is now the real one.
    if (IsWorkTable())
        NewTableName = TableName;
    else
        TableName = NewTableName;
    // before anything else reads the list: the rebuild's drop took this description out of it
    if (FCollection) FCollection->Adopt(this);
    // An id of -1 makes SaveColumnInfo insert a row for the column; with 0 it would skip it.
    for (int i = 0; i < NewColumns->Count(); ++i)
        if ((*NewColumns)[i]->PrevName.empty()) (*NewColumns)[i]->ColumnId = -1;
    Columns->Assign(*NewColumns);
    // The column metadata is saved inside the same transaction, so it is rolled back together with
    // the table change.
    if (TrackColumns) Connection->SaveTableInfo(*this);
    Connection->Commit(false);
    rollback.Dismiss();
    // The description is read again after the commit, so that it shows what the database made of
    // the change.
    Analyzed = false;
    AnalyzeTable();
}

void TSQLTable::Drop() { Connection->DropTable(TableName, false); }

void TSQLTable::Empty() { Connection->EmptyTable(TableName); }

void TSQLTable::Rename(const std::string& newName) {
    if (newName == TableName) return;
    // The old name is copied so that the text passed on cannot change if the member does during
    // the call.
    const std::string old = TableName;
    Connection->RenameTable(old, newName);
    SetTableName(newName);
}

// Adds the column to the description first and to the database second. While the table is being
// created only the description grows. The declared type goes into the SQL exactly as given.
TSQLColumn* TSQLTable::AddColumn(const std::string& name, const std::string& declaredType,
                                 const std::string& autoValue, int32_t lookupListId) {
    TSQLColumn* c = Columns->New();
    c->Name = name;
    c->DeclaredType = declaredType;
    c->AutoValue = autoValue;
    c->LookupListId = lookupListId;
    if (!Creating) AddToDatabase(c, Quote(name) + " " + declaredType);
    return c;
}

TSQLColumn* TSQLTable::AddColumn(const TSQLColumn& column) {
    TSQLColumn* c = Columns->New();
    c->Assign(column);
    // With -1, SaveColumnInfo gives the copy a metadata row of its own instead of updating the row
    // of the source column.
    c->ColumnId = -1;
    if (!Creating)
        AddToDatabase(c, Connection->QuoteIdent(c->Name, true, false, false) + " " + c->GetDeclaredType());
    return c;
}

// The statement and the metadata row form one unit. On failure the column object is deleted, so no
// pointer to it may be kept from before the call.
void TSQLTable::AddToDatabase(TSQLColumn* c, const std::string& columnSQL) {
    Connection->Start(true);
    TScopeGuard rollback([this, c] {
        // The table did not get the column: neither does its description.
        Columns->Delete(Columns->IndexOf(c));
        Connection->Rollback(false);
    });
    Connection->Execute("ALTER TABLE " + Quote(TableName) + " ADD " + columnSQL);
    if (TrackColumns) Connection->SaveColumnInfo(*c, false);
    Connection->Commit(false);
    rollback.Dismiss();
}

// Counts all rows, which can be slow on a large table, and refreshes the stored RowCount.
int64_t TSQLTable::GetRowCount() {
    int64_t n = 0;
    Connection->SelectInt64("SELECT Count( * ) FROM " + Quote(TableName), n);
    RowCount = n;
    return n;
}

// The inner query stops after max rows, so the cost stays bounded. With 25000 rows and a max of
// 10000 the result is 10000, which means "at least that many". The table must have a rowid.
int64_t TSQLTable::MaxGetRowCount(int64_t max) {
    int64_t n = 0;
    Connection->SelectInt64("SELECT Count( * ) FROM (SELECT rowid FROM " + Quote(TableName) +
                                " LIMIT " + IntToStr(max) + ")",
                            n);
    return n;
}

// Gives a count that is cheap to get and then remembered. 250 rows give 250; 10000 or more give
// -10000, where the negative sign says that the count was cut off. Values from -9999 to -1 mean
// that nothing is known yet, so the count is taken.
int64_t TSQLTable::QuickGetRowCount() {
    if (RowCount >= 0 || RowCount <= -10000) return RowCount;
    RowCount = MaxGetRowCount(10000);
    if (RowCount == 10000) RowCount = -10000;
    return RowCount;
}

int TSQLTable::GetColumnIndex(std::string_view name) const {
    const int i = FindColumnIndex(name);
    if (i < 0) throw ESQLException(Format("Column %s not found", std::string(name)));
    return i;
}

// Names are added to what the list already holds. Each carries this table as its object, so the
// list must not use those objects after the table is gone.
void TSQLTable::GetColumnNames(TStrings& list, TSQLColIndexOpts options) const {
    for (int i = 0; i < Columns->Count(); ++i)
        if ((*Columns)[i]->MatchIndexOpts(options))
            list.AddObject((*Columns)[i]->Name, const_cast<TSQLTable*>(this));
}

// Names are compared without regard to letter case. A new index has only its name; AddIndexCol
// fills in the rest. The pointer stays valid when more indexes are added, because the vector holds
// owning pointers and not the objects.
TSQLIndex* TSQLTable::FindIndex(std::string_view name, bool add) {
    for (const auto& ix : Indices)
        if (SameText(ix->IndexName, name)) return ix.get();
    if (!add) return nullptr;
    Indices.push_back(std::make_unique<TSQLIndex>());
    Indices.back()->IndexName = std::string(name);
    return Indices.back().get();
}

// Called once for each column of an index, in index order, since the order of calls becomes the
// column order. Positions 2, 0 and again 2 give the list 2, 0. The flags of the last call win.
TSQLIndex* TSQLTable::AddIndexCol(const std::string& name, int columnPosition, bool primary,
                                  bool unique) {
    TSQLIndex* ix = FindIndex(name, true);
    ix->PrimaryKey = primary;
    ix->Unique = unique;
    if (std::find(ix->IndexColumns.begin(), ix->IndexColumns.end(), columnPosition) ==
        ix->IndexColumns.end())
        ix->IndexColumns.push_back(columnPosition);
    return ix;
}

TSQLIndex* TSQLTable::PrimaryKey() const {
    for (const auto& ix : Indices)
        if (ix->PrimaryKey) return ix.get();
    return nullptr;
}

// ---- TSQLTables ----

TSQLTables::TSQLTables(TSQLConnection* connection, TSQLTableClass tableClass)
    : Connection(connection), FTableClass(std::move(tableClass)) {}

TSQLTable* TSQLTables::GetItem(int index) const {
    if (index < 0 || index >= Count()) throw EListError(Format("List index out of bounds (%d)", index));
    return FItems[static_cast<size_t>(index)].get();
}

namespace {

// One handler list serves the table lists of all connections, so a handler has to look at the
// table to know whose it is. It is made on first use, which keeps it independent of the order in
// which static objects are set up.
THandlerList<TSQLTable*>& TableFreeingHandlers() {
    static THandlerList<TSQLTable*> handlers;
    return handlers;
}

// The part of a listed name after its last dot (a table of an attached database is listed as
// alias.name); empty for a name without one.
std::string_view LastPart(std::string_view name) {
    // For aux.orders this gives orders. The result points into the argument, so it must not
    // outlive that text.
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

// A key that is not listed is ignored, which lets Unindex run on a table already taken out. Empty
// entries are removed so that old names do not pile up in the map.
void Unlist(std::unordered_map<std::string, std::vector<TSQLTable*>>& index, const std::string& key, TSQLTable* t) {
    const auto it = index.find(key);
    if (it == index.end()) return;
    std::erase(it->second, t);
    if (it->second.empty()) index.erase(it);
}

}  // namespace

// The table has only a planned name for now. Creating hides it from Cached and GetNames and keeps
// Refresh from discarding it, although the database does not know it.
TSQLTable* TSQLTables::CreateNew(const std::string& name) {
    FItems.push_back(FTableClass ? FTableClass(this)
                                 : std::make_unique<TSQLTable>(this, Connection));
    TSQLTable* t = FItems.back().get();
    t->NewTableName = name;
    t->Creating = true;
    Index(t);
    return t;
}

// Lists the name only; the columns are read when the table is first analyzed. It does not check
// for an entry with the same name, so callers do that first.
TSQLTable* TSQLTables::AddExisting(const std::string& name) {
    FItems.push_back(FTableClass ? FTableClass(this)
                                 : std::make_unique<TSQLTable>(this, Connection));
    TSQLTable* t = FItems.back().get();
    t->TableName = name;
    Index(t);
    return t;
}

// FListedAs keeps the name used as key, so that Unindex finds the entries even after TableName has
// changed. A table aux.orders is listed under its full name and, in the second map, under ORDERS.
void TSQLTables::Index(TSQLTable* t) {
    t->FListedAs = t->TableName;
    FByName[UpperCase(t->FListedAs)].push_back(t);
    if (t->FListedAs.find('.') != std::string::npos) FByLastPart[UpperCase(LastPart(t->FListedAs))].push_back(t);
}

void TSQLTables::Unindex(TSQLTable* t) {
    Unlist(FByName, UpperCase(t->FListedAs), t);
    if (t->FListedAs.find('.') != std::string::npos) Unlist(FByLastPart, UpperCase(LastPart(t->FListedAs)), t);
}

void TSQLTables::Relist(TSQLTable* table) {
    Unindex(table);
    Index(table);
}

// A pure lookup that neither refreshes nor analyzes. The name is compared once more because
// TableName can differ from the key it was listed under.
TSQLTable* TSQLTables::Cached(std::string_view name) const {
    const auto it = FByName.find(UpperCase(name));
    if (it == FByName.end()) return nullptr;
    for (TSQLTable* t : it->second)
        if (!t->Creating && SameText(t->TableName, name)) return t;
    return nullptr;
}

// Makes the given description the one for its name: it is taken back if it was set aside, listed
// under its present name, and others of that name are removed. TableName must be final and
// Creating cleared before the call.
void TSQLTables::Adopt(TSQLTable* table) {
    // A rebuild drops the table and gives its work table the name: the description that
    // carried it out stays the table's description.
    for (auto it = FForgotten.begin(); it != FForgotten.end(); ++it)
        if (it->get() == table) {
            FItems.push_back(std::move(*it));
            FForgotten.erase(it);
            break;
        }
    Relist(table);
    const auto same = FByName.find(UpperCase(table->TableName));
    if (same == FByName.end()) return;
    // Worked on as a copy, because Remove changes the very entry being walked and can erase it.
    const std::vector<TSQLTable*> named = same->second;
    for (TSQLTable* t : named)
        if (t != table && !t->Creating && SameText(t->TableName, table->TableName)) Remove(t);
}

// Takes the table out of the list but keeps the object alive, since the drop may be part of a
// rebuild run by this same description. Freeing handlers are not called yet; Adopt, Refresh,
// FreeForgotten or Clear settles what becomes of it.
void TSQLTables::Forget(TSQLTable* table) {
    for (auto it = FItems.begin(); it != FItems.end(); ++it)
        if (it->get() == table) {
            Unindex(table);
            FForgotten.push_back(std::move(*it));
            FItems.erase(it);
            return;
        }
}

void TSQLTables::FreeForgotten() {
    // a list to be read again judges them by the names the database gives
    if (NeedsRefresh) return;
    std::vector<std::unique_ptr<TSQLTable>> gone;
    // Emptied before the handlers run, so a handler that comes back to this list finds nothing
    // half freed. The objects themselves live until all handlers have been called.
    gone.swap(FForgotten);
    for (const auto& t : gone) TableFreeingHandlers().Call(t.get());
}

// Looks for the exact name first and for an attached database's table second, so a table of the
// main database wins. The table is analyzed on the way out unless noAnalyze is set, which callers
// use to avoid the cost or a recursion.
TSQLTable* TSQLTables::Find(std::string_view name, bool noAnalyze, bool noAttached) {
    if (NeedsRefresh) Refresh();
    TSQLTable* found = Cached(name);
    // A plain name also finds the table of an attached database.
    if (!found && !noAttached && name.find('.') == std::string_view::npos) {
        // A search for orders can thus find aux.orders. If several attached databases have such a
        // table, the one listed first is taken.
        const auto it = FByLastPart.find(UpperCase(name));
        if (it != FByLastPart.end())
            for (TSQLTable* t : it->second)
                if (SameText(LastPart(t->TableName), name)) {
                    found = t;
                    break;
                }
    }
    if (found && !noAnalyze && !found->Analyzed) found->AnalyzeTable();
    return found;
}

// Never returns null: a table that cannot be found ends in an exception. Use Find where absence is
// a normal case.
TSQLTable* TSQLTables::GetByName(const std::string& name, bool noAnalyze) {
    if (name.empty()) AssertionFailed("SQLTables", "Empty table name");
    if (TSQLTable* t = Find(name, noAnalyze, false)) return t;
    // The list follows what the program itself creates, drops and renames; a table it needs
    // and does not list was made behind its back, so the list is read again.
    if (Connection->TableExists(name)) {
        Refresh();
        if (TSQLTable* t = Find(name, noAnalyze, false)) return t;
        // The database confirms the table although the fresh list of names still lacks it, so it
        // is added by hand under the name asked for.
        TSQLTable* t = AddExisting(name);
        if (!noAnalyze) t->AnalyzeTable();
        return t;
    }
    Connection->ThrowException("Table %s not found", {TFormatArg(name)}, nullptr);
}

void TSQLTables::GetNames(TStrings& list) const {
    for (const auto& t : FItems)
        if (!t->Creating) list.Add(t->TableName);
}

void TSQLTables::AnalyzeAll() {
    // Counting by index stays valid even if an analysis adds tables to FItems, where an iterator
    // would not.
    for (size_t i = 0; i < FItems.size(); ++i)
        if (!FItems[i]->Analyzed && !FItems[i]->Creating) FItems[i]->AnalyzeTable();
}

// Brings the list into line with the names in the database while keeping existing objects, so
// pointers to tables that still exist stay good. With a and b listed and a and c in the database,
// a stays, c is added and b is freed.
void TSQLTables::Refresh() {
    // Cleared first, because a Find made while the names are being read would otherwise start
    // another refresh.
    NeedsRefresh = false;
    // Descriptions of tables a statement dropped come back to be judged like the others (the
    // transaction that dropped them may have been rolled back).
    for (auto& t : FForgotten) {
        // Set-aside descriptions join at the end, so where a listed one has the same name, that
        // one comes first and is kept.
        FItems.push_back(std::move(t));
        Index(FItems.back().get());
    }
    FForgotten.clear();
    TStringList names;
    Connection->GetTableNames(names);
    // Linear in the tables: the first description of each name (letter case aside) stays, a
    // name without one gets a new one, and every other description goes.
    std::unordered_map<std::string, TSQLTable*> first;
    first.reserve(FItems.size());
    for (const auto& t : FItems) {
        t->Copying = false;
        // The first entry for a key stays, since emplace does not overwrite. Tables still being
        // created are left out, as they have no name in the database to match.
        if (!t->Creating) first.emplace(UpperCase(t->TableName), t.get());
    }
    std::unordered_set<const TSQLTable*> kept;
    for (int i = 0; i < names.Count(); ++i) {
        const std::string key = UpperCase(names[i]);
        const auto it = first.find(key);
        if (it != first.end()) {
            kept.insert(it->second);
        } else {
            TSQLTable* t = AddExisting(names[i]);
            first.emplace(key, t);
            kept.insert(t);
        }
    }
    // A table being created is not in the database yet and must not be judged by its absence
    // there.
    auto gone = [&](const std::unique_ptr<TSQLTable>& t) { return !t->Creating && !kept.count(t.get()); };
    for (const auto& t : FItems)
        if (gone(t)) {
            // Every handler runs while all the tables still exist; the objects are erased together
            // afterwards. A handler must not add to or remove from this list, because the loop is
            // walking it.
            TableFreeingHandlers().Call(t.get());
            Unindex(t.get());
        }
    std::erase_if(FItems, gone);
}

int32_t TSQLTables::AddFreeingHandler(std::function<void(TSQLTable* table)> handler) {
    return TableFreeingHandlers().Add(std::move(handler));
}

void TSQLTables::RemoveFreeingHandler(int32_t handle) { TableFreeingHandlers().Remove(handle); }

// Handlers come first, while the set-aside tables and the listed ones are all still alive.
void TSQLTables::Clear() {
    for (const auto& t : FItems) TableFreeingHandlers().Call(t.get());
    for (const auto& t : FForgotten) TableFreeingHandlers().Call(t.get());
    FByName.clear();
    FByLastPart.clear();
    FItems.clear();
    FForgotten.clear();
}

// Destroys the description, so the handlers get their chance to let go of it beforehand. A table
// that is not in the list is ignored.
void TSQLTables::Remove(TSQLTable* table) {
    for (auto it = FItems.begin(); it != FItems.end(); ++it)
        if (it->get() == table) {
            TableFreeingHandlers().Call(table);
            Unindex(table);
            FItems.erase(it);
            return;
        }
}

// ---- TSQLResult ----

namespace sqlcursors_detail {

// Results keep origins and key flags on their columns, which only TSQLColumn can hold.
TDataColumnClass SQLColumnClass() {
    return [](TDataColumns* c) { return std::unique_ptr<TDataColumn>(std::make_unique<TSQLColumn>(c)); };
}

}  // namespace sqlcursors_detail

TSQLResult::TSQLResult() { ColumnClass = sqlcursors_detail::SQLColumnClass(); }

TSQLResult::TSQLResult(TSQLConnection* connection, const std::string& sql, int limit)
    : Connection(connection), SQL(sql) {
    ColumnClass = sqlcursors_detail::SQLColumnClass();
    if (!SQL.empty()) FetchRows(limit, 0);
}

// Takes the rows of a cursor that is already open. Origins are not looked up and the first column
// is simply taken as key, so AllowUpdate stays false until a FetchRows of its own.
TSQLResult::TSQLResult(TSQLCursor& cursor, int)
    : Connection(cursor.Connection), SQL(cursor.SQL) {
    ColumnClass = sqlcursors_detail::SQLColumnClass();
    TDataSet::FetchRows(cursor, -1, 0);
    KeyColumn = 0;
}

TSQLResult::~TSQLResult() = default;

// Runs the statement again with the stored parameters and replaces the rows. The cursor is closed
// by the inner block before DetectOrigins, which may send queries of its own.
void TSQLResult::FetchRows(int limit, int offset) {
    {
        std::unique_ptr<TSQLCursor> cursor =
            SQLParams.empty() ? Connection->GetCursor(SQL) : Connection->GetCursor(SQL, SQLParams);
        TDataSet::FetchRows(*cursor, limit, offset);
        AffectedRows = cursor->AffectedRows;
        // Keeps the current row inside the new result: row 7 of what are now 5 rows becomes 4, and
        // with no rows at all -1 becomes 0.
        if (CurRow >= RowCount) CurRow = RowCount - 1;
        if (CurRow < 0) CurRow = 0;
    }
    DetectOrigins();
}

// Finds the tables behind the columns and the first column that can serve as key. Column flags
// come from AddColumnInfo, which needs the origins, so the key often shows only on the next pass.
// For SELECT id, name FROM orders, the first pass finds orders and fills in the flags, and the
// second sees that id is the key. KeyColumn stays -1 if there is none.
void TSQLResult::DetectOrigins() {
    KeyColumn = -1;
    OriginTables.Clear();
    for (int pass = 0; pass < 3; ++pass) {
        std::string previous;
        bool havePrevious = false;
        for (int i = 0; i < ColumnCount(); ++i) {
            TSQLColumn* c = GetSQLColumn(i);
            if (KeyColumn < 0 && (c->PrimaryKey || c->Unique)) KeyColumn = i;
            // A column without an origin, such as an expression, takes the result's main table,
            // which may itself still be unknown on the first pass.
            if (c->OriginTable.empty()) {
                c->OriginTable = OriginTable;
                continue;
            }
            // Neighbouring columns mostly share a table, so this saves a lookup for each of them.
            if (havePrevious && c->OriginTable == previous) continue;
            previous = c->OriginTable;
            havePrevious = true;
            if (OriginTable.empty()) OriginTable = c->OriginTable;
            if (OriginTables.IndexOf(c->OriginTable) < 0)
                if (TSQLTable* t = Connection->Tables().Find(c->OriginTable, false, false))
                    OriginTables.AddObject(c->OriginTable, t);
        }
        if (OriginTable.empty()) {
            const int p = KeywordPos("FROM", SQL, 1);
            if (p > 0) {
                std::string prefix, last;
                // Four characters are skipped for the word FROM. Only the first name after it is
                // read, so a join is represented by its first table. A prefix is kept, which makes
                // aux.orders stay aux.orders.
                Connection->ParseIdent(NextToken(p + 4, SQL), prefix, last);
                OriginTable = prefix.empty() ? last : prefix + "." + last;
                for (int i = 0; i < ColumnCount(); ++i) GetSQLColumn(i)->OriginTable = OriginTable;
            }
        }
        if (OriginTables.Count() == 0 && !OriginTable.empty()) {
            if (TSQLTable* t = Connection->Tables().Find(OriginTable, false, false)) {
                OriginTables.AddObject(OriginTable, t);
                Connection->AddColumnInfo(this);
                if (KeyColumn >= 0) return;
                continue;
            }
        }
        if (pass > 0) return;
        Connection->AddColumnInfo(this);
        if (KeyColumn >= 0) return;
    }
}

// A change can be written only if a table's whole primary key is among the result columns. With a
// key of (a, b) and only a selected, present is 1 of 2 and the table does not count. A negative
// column asks about the result as a whole, otherwise the column must come from such a table.
bool TSQLResult::AllowUpdate(int column) const {
    if (OriginTables.Count() == 0) return false;
    for (int t = 0; t < OriginTables.Count(); ++t) {
        auto* table = static_cast<TSQLTable*>(OriginTables.Objects(t));
        if (!table) continue;
        TSQLIndex* pk = table->PrimaryKey();
        if (!pk) continue;
        int present = 0;
        for (int pos : pk->IndexColumns) {
            if (pos < 0 || pos >= table->Columns->Count()) continue;
            if (Columns().GetByName((*table->Columns)[pos]->Name)) ++present;
        }
        if (present != pk->ColumnCount()) continue;
        if (column < 0) return true;
        if (GetSQLColumn(column)->OriginTable == table->TableName) return true;
    }
    return false;
}

namespace sqlcursors_detail {

// A parameter of unknown type takes the type of the result column it is bound from.
void FillParamTypes(TSQLCursor& cursor, const std::vector<int>& columns, TSQLResult& result) {
    // The entry at position i names the result column bound to parameter i; a negative entry
    // leaves that parameter as it is.
    for (int i = 0; i < cursor.ParamCount() && i < static_cast<int>(columns.size()); ++i) {
        TDataColumn* p = cursor.Params().GetItem(i);
        if (p->ColumnType == ctUnknown && columns[i] >= 0)
            p->ColumnType = result.Columns().GetItem(columns[i])->ColumnType;
    }
}

}  // namespace sqlcursors_detail

// Writes deletes, then updates, then inserts, and reads the result again. All of it runs in one
// transaction, either the caller's or one started here. Rows are addressed by the value of the key
// column alone, and that column must have the same name in each table involved.
void TSQLResult::PostChanges() {
    if (KeyColumn < 0) throw EDBException("Resultset needs a primary/unique key in order to post changes");
    // A stored row has one slot more than there are columns. With 3 columns the stride is 4, so
    // row 2, column 1 is at 9, and the last slot of a changed row holds its row number.
    const size_t stride = static_cast<size_t>(ColumnCount()) + 1;
    std::unique_ptr<TSQLCursor> cmd;
    bool started = false;
    // The transaction and the cursor are made on first need, so a post without changes starts
    // neither. An open transaction is joined, and then its owner decides on commit or rollback.
    auto command = [&]() -> TSQLCursor& {
        if (!cmd) {
            if (!Connection->InTransaction()) {
                Connection->Start(true);
                started = true;
            }
            cmd = Connection->CreateCursor();
        }
        return *cmd;
    };
    auto quote = [&](const std::string& s) { return Connection->QuoteIdent(s, true, true, false); };
    const std::string k = quote(Columns().GetItem(KeyColumn)->Name);
    // The key as it was fetched, not as it may have been edited, because the database still has
    // the row under the old value.
    auto fetchedKey = [&](int64_t row) -> TFieldValue* {
        return &ResultData[static_cast<size_t>(row) * stride + static_cast<size_t>(KeyColumn)];
    };
    TScopeGuard rollback([&] {
        // The cursor goes first, so that no statement is left open when the transaction is undone.
        cmd.reset();
        if (started) Connection->Rollback(false);
    });
    // The hooks of a store (ids drawn, changes recorded) write before the first statement
    // here: they belong to the same transaction, so that a failing post leaves none of them.
    if (Modified()) command();
    // Deletes.
    for (int64_t row = 0; row < ExistRowCount; ++row) {
        if (!RowDeleted(row)) continue;
        // For a join, the row is deleted from each of its tables under the same key.
        for (int t = 0; t < OriginTables.Count(); ++t) {
            TSQLCursor& c = command();
            c.Finalize();
            c.PrepareCommand(Connection->SubstituteSQLVars("DELETE FROM " + quote(OriginTables[t]) +
                                                           " WHERE " + k + "=?"));
            TFieldValue* key = fetchedKey(row);
            c.SetValue(0, key, false);
            c.Execute();
            LogUpdate(OriginTables[t], key->GetInt64(), &c);
        }
        AfterDeleteRow(row);
    }
    // Updates, in the order they were recorded.
    const size_t updates = ChangedData.size();
    for (size_t u = 0; u < updates; ++u) {
        const int64_t row = ChangedData[u][stride - 1].IntVal;
        if (!RowChanged(row)) continue;
        BeforeUpdateRow(row);
        int counter = 0;
        // The hooks see every changed value before any statement is built. A value that a hook
        // sets in another column is then picked up by the grouping below.
        for (int col = 0; col < ColumnCount(); ++col)
            if (ValueChanged(row, col)) {
                CurRow = row;
                BeforeUpdateValue(row, col,
                                  &ResultData[static_cast<size_t>(row) * stride + static_cast<size_t>(col)],
                                  GetValue(row, col), counter);
            }
        std::vector<std::string> tables;
        std::vector<std::vector<int>> groups;
        // Changed columns are grouped by table, with one UPDATE for each. If columns 1 and 3 come
        // from orders and 2 from items, the groups are 1, 3 and 2. Columns without an origin
        // cannot be written and are passed over.
        for (int col = 0; col < ColumnCount(); ++col) {
            if (!ValueChanged(row, col)) continue;
            const std::string& origin = GetSQLColumn(col)->OriginTable;
            if (origin.empty()) continue;
            auto it = std::find(tables.begin(), tables.end(), origin);
            if (it == tables.end()) {
                tables.push_back(origin);
                groups.emplace_back();
                it = tables.end() - 1;
            }
            groups[static_cast<size_t>(it - tables.begin())].push_back(col);
        }
        TFieldValue* key = fetchedKey(row);
        for (size_t g = 0; g < tables.size(); ++g) {
            std::string set;
            for (int col : groups[g])
                set += (set.empty() ? "" : ", ") + quote(Columns().GetItem(col)->Name) + "=?";
            TSQLCursor& c = command();
            c.Finalize();
            c.PrepareCommand(Connection->SubstituteSQLVars("UPDATE " + quote(tables[g]) + " SET " +
                                                           set + " WHERE " + k + "=?"));
            // The order must match the marks in the SQL: first the changed columns, then the key.
            // For group 1, 3 and key column 0 this is 1, 3, 0.
            std::vector<int> bound = groups[g];
            bound.push_back(KeyColumn);
            sqlcursors_detail::FillParamTypes(c, bound, *this);
            int p = 0;
            for (int col : groups[g]) c.SetValue(p++, GetValue(row, col), false);
            c.SetValue(p, key, false);
            int changed = c.Execute();
            if (changed == 0 && OriginTables.Count() > 1) {
                // The joined table has no row for this key yet: make it, then update it.
                Connection->ExecuteLogged("INSERT OR REPLACE INTO " + quote(tables[g]) + " (" + k +
                                              ") VALUES (?)",
                                          {TConstArg(key->GetInt64())}, tables[g], key->GetInt64());
                // The values are still bound from the first attempt, so the same statement can
                // simply run again.
                c.Execute();
            }
            LogUpdate(tables[g], key->GetInt64(), &c);
        }
    }
    // Inserts.
    const std::string insertTable = GetSQLColumn(KeyColumn)->OriginTable;
    for (int64_t row = ExistRowCount; row < RowCount; ++row) {
        if (!RowChanged(row)) continue;
        BeforeInsertRow(row);
        std::vector<int> cols;
        // A column without a value is left out of the statement, so the database applies its
        // default instead of a null.
        for (int col = 0; col < ColumnCount(); ++col)
            if (GetValue(row, col)->StorageType != stUnknown) cols.push_back(col);
        // A new row in which nothing was set has no statement to make.
        if (cols.empty()) continue;
        std::string names, marks;
        for (int col : cols) {
            names += (names.empty() ? "" : ", ") + quote(Columns().GetItem(col)->Name);
            marks += marks.empty() ? "?" : ", ?";
        }
        TSQLCursor& c = command();
        c.Finalize();
        c.PrepareCommand(Connection->SubstituteSQLVars("INSERT INTO " + quote(insertTable) + " (" +
                                                       names + ") VALUES (" + marks + ")"));
        sqlcursors_detail::FillParamTypes(c, cols, *this);
        int p = 0;
        for (int col : cols) c.SetValue(p++, GetValue(row, col), false);
        c.Execute();
        const TFieldValue* keyValue = GetValue(row, KeyColumn);
        // The log needs the row's id. A numeric key given by the user is that id; otherwise the
        // database has just assigned one.
        const int64_t id = keyValue && keyValue->IsNumber() ? keyValue->GetInt64()
                                                            : Connection->GetLastInsertId();
        LogUpdate(insertTable, id, &c);
    }
    cmd.reset();
    if (started) Connection->Commit(false);
    rollback.Dismiss();
    // Read again so that ids and defaults given by the database appear. The changes are committed
    // or handed to the outer transaction by now, so a failure here does not undo them.
    FetchRows(-1, 0);
}

// ---- TSQLConnection: table cache, results, metadata ----

TSQLTables& TSQLConnection::Tables() {
    if (!FTables) {
        FTables = std::make_unique<TSQLTables>(this, TableClass);
        // A new list is empty, and this makes the first Find read the names from the database.
        FTables->NeedsRefresh = true;
    }
    return *FTables;
}

// Only marks the list; the names are read at the next Find, so several changes in a row cost one
// refresh.
void TSQLConnection::InvalidateTables() { Tables().NeedsRefresh = true; }

std::unique_ptr<TSQLResult> TSQLConnection::CreateResult() {
    std::unique_ptr<TSQLResult> r = ResultClass ? ResultClass(this) : std::make_unique<TSQLResult>();
    r->Connection = this;
    return r;
}

std::unique_ptr<TSQLResult> TSQLConnection::GetSQLResult(const std::string& sql, int limit) {
    std::unique_ptr<TSQLResult> r = CreateResult();
    r->SQL = sql;
    r->FetchRows(limit, 0);
    return r;
}

std::unique_ptr<TSQLResult> TSQLConnection::GetSQLResult(const std::string& sql,
                                                         const TConstArgs& params, int) {
    std::unique_ptr<TSQLCursor> cursor = GetCursor(sql, params);
    std::unique_ptr<TSQLResult> r = CreateResult();
    r->SQL = sql;
    r->SQLParams = params;
    // The base method reads from the cursor already opened with the parameters, whereas
    // TSQLResult's own FetchRows would run the statement a second time. Origins are not looked up
    // this way, and the first column is taken as key.
    static_cast<TDataSet&>(*r).FetchRows(*cursor, -1, 0);
    r->KeyColumn = 0;
    return r;
}

// Drops the table and creates it empty from its cached description. The rows are not kept.
void TSQLConnection::RecreateTable(const std::string& tableName) {
    TSQLTable* t = Tables().GetByName(tableName);
    t->BeginAlter();
    // Undoes the suffix that BeginAlter adds for a copy, since the table is to return under its
    // own name.
    t->NewTableName = t->TableName;
    // The texts are made before the drop, while the description and its columns are certain to be
    // there.
    const std::string create = t->GetCreateSQL(true, false);
    const std::string indexes = t->GetCreateIndicesSQL();
    Start(true);
    TScopeGuard rollback([this] { Rollback(false); });
    DropTable(tableName, false);
    Execute(create);
    if (!indexes.empty()) Execute(indexes);
    Commit(false);
    rollback.Dismiss();
    // The description may have left the list with the drop, so the names are read again.
    InvalidateTables();
}

TSQLColumn* TSQLConnection::AddColumn(const std::string& tableName, const std::string& columnName,
                                      const std::string& declaredType) {
    return Tables().GetByName(tableName)->AddColumn(columnName, declaredType, std::string(), 0);
}

int64_t TSQLConnection::GetCurrVal(const std::string& sequenceName) {
    if (TSQLSequence* s = GetSequence(sequenceName)) return s->CurrVal();
    ThrowException("Sequence %s not found", {TFormatArg(sequenceName)}, nullptr);
}

int64_t TSQLConnection::GetNextVal(const std::string& sequenceName) {
    if (TSQLSequence* s = GetSequence(sequenceName)) return s->NextVal();
    ThrowException("Sequence %s not found", {TFormatArg(sequenceName)}, nullptr);
}

TSQLSequences& TSQLConnection::Sequences() {
    if (!FSequences) FSequences = std::make_unique<TSQLSequences>(this);
    return *FSequences;
}

// Only asks for a sequence already registered and does not create the list for the question.
TSQLSequence* TSQLConnection::GetSequence(const std::string& name) {
    return FSequences ? FSequences->GetByName(name) : nullptr;
}

// Registers a sequence in memory without creating it in the database. The result is null on a
// connection that has no SequenceClass.
TSQLSequence* TSQLSequences::Add(const std::string& name) {
    if (!Connection->SequenceClass) return nullptr;
    std::unique_ptr<TSQLSequence> s = Connection->SequenceClass(this);
    s->Name = name;
    FItems.push_back(std::move(s));
    return FItems.back().get();
}

// Unlike table names, sequence names must match in letter case too.
TSQLSequence* TSQLSequences::GetByName(std::string_view name) const {
    for (const auto& s : FItems)
        if (s->Name == name) return s.get();
    return nullptr;
}

std::string TDualSequence::SQLCreate() { return "CREATE SEQUENCE " + Connection->QuoteIdent(Name, true); }

// Advances the sequence and returns the new number. If the query gives no value, the result is 0.
int64_t TDualSequence::NextVal() {
    int64_t v = 0;
    Connection->SelectInt64("SELECT " + Connection->QuoteIdents(Name, true) + ".NEXTVAL FROM DUAL", v);
    return v;
}

int64_t TDualSequence::CurrVal() {
    int64_t v = 0;
    Connection->SelectInt64("SELECT " + Connection->QuoteIdents(Name, true) + ".CURRVAL FROM DUAL", v);
    return v;
}

// Creates the metadata tables that are still missing, so it can be called again on a database that
// has some or all of them.
void TSQLConnection::InitMetadata() {
    TSQLTables& tables = Tables();
    // Attached databases are left out of the search, because their metadata tables do not serve
    // this one.
    if (!tables.Find("m_columns", true, true)) {
        Execute("CREATE TABLE \"m_columns\" (\"ColumnId\" INTEGER PRIMARY KEY AUTOINCREMENT, "
                "\"TableName\" TEXT NOT NULL, \"ColumnNumber\" INTEGER NOT NULL, \"ColumnName\" "
                "TEXT NOT NULL, \"AutoValue\" TEXT, \"LookupListId\" INTEGER, \"Label\" TEXT, "
                "\"Units\" TEXT, \"Notes\" TEXT, \"Exists\" INTEGER)");
        // This index is what lets the INSERT OR REPLACE in SaveColumnInfo replace the row of a
        // column instead of adding a second one.
        Execute("CREATE UNIQUE INDEX \"m_columns_TableName_ColumnName\" ON \"m_columns\" "
                "(\"TableName\", \"ColumnName\")");
    }
    if (!tables.Find("m_lookuplists", true, true))
        Execute("CREATE TABLE \"m_lookuplists\" (\"LookupListId\" INTEGER PRIMARY KEY, "
                "\"ParentId\" INTEGER DEFAULT 0, \"ListName\" TEXT, \"AllowAdd\" BOOLEAN, "
                "\"Hidden\" BOOLEAN)");
    if (!tables.Find("m_lookupvalues", true, true)) {
        Execute("CREATE TABLE \"m_lookupvalues\" (\"ValueId\" INTEGER PRIMARY KEY, "
                "\"LookupListId\" INTEGER, \"DisplayValue\" TEXT, \"DisplayOrdinal\" INTEGER, "
                "\"Hidden\" BOOLEAN, \"TimeStamp\" TEXT DEFAULT CURRENT_TIMESTAMP, \"DeviceId\" "
                "INTEGER, \"UserId\" INTEGER)");
        Execute("CREATE INDEX \"m_lookupvalues_ValueId\" ON \"m_lookupvalues\" (\"ValueId\")");
        Execute("CREATE INDEX \"m_lookupvalues_Display\" ON \"m_lookupvalues\" "
                "(\"LookupListId\", \"DisplayOrdinal\")");
    }
    InvalidateTables();
    // Until this is set, the methods that save column and table information do nothing.
    HasMetadata = true;
}

// Fills the columns of the listed tables from the stored metadata, once: a registry that already
// has entries is left alone. A database without the metadata table is a normal case.
void TSQLConnection::ReadMetadata() {
    if (!FColumns.empty() || !TableExists("m_columns")) return;
    HasMetadata = true;
    std::unique_ptr<TSQLCursor> cursor = CreateCursor();
    // Sorting keeps the rows of one table together, so the loop looks each table up only once.
    cursor->PrepareSelect(SubstituteSQLVars("SELECT * FROM m_columns ORDER BY TableName, ColumnName"));
    const int cId = cursor->GetColumnIndex("ColumnId");
    const int cTable = cursor->GetColumnIndex("TableName");
    const int cName = cursor->GetColumnIndex("ColumnName");
    const int cList = cursor->GetColumnIndex("LookupListId");
    const int cLabel = cursor->GetColumnIndex("Label");
    const int cUnits = cursor->GetColumnIndex("Units");
    const int cNotes = cursor->GetColumnIndex("Notes");
    std::string previous;
    bool first = true;
    TSQLTable* table = nullptr;
    while (cursor->Fetch()) {
        const std::string name = cursor->GetText(cTable);
        if (first || name != previous) {
            // The table is not analyzed here, which keeps the reading to one query instead of one
            // more for each table.
            table = Tables().Find(name, true, true);
            previous = name;
            first = false;
        }
        // Metadata can outlast its table; such rows are passed over.
        if (!table) continue;
        TSQLColumn* c = table->Columns->New();
        c->ColumnId = cursor->GetInteger(cId);
        c->Name = cursor->GetText(cName);
        c->LookupListId = cursor->GetInteger(cList);
        c->DisplayLabel = cursor->GetText(cLabel);
        c->Units = cursor->GetText(cUnits);
        c->Notes = cursor->GetText(cNotes);
        // The registry only refers to the column; the table's collection owns it.
        FColumns.push_back(c);
    }
}

// Overwrites the facts on a cursor's columns with those of the table columns they come from, found
// by origin table and name. Columns without an origin or without a match stay as they are.
// DetectOrigins depends on the key flags set here.
void TSQLConnection::AddColumnInfo(TDataCursor* cursor) {
    if (!cursor) return;
    for (const auto& dcp : cursor->Columns()) {
        TDataColumn* dc = dcp.get();
        auto* c = dynamic_cast<TSQLColumn*>(dc);
        if (!c || c->OriginTable.empty()) continue;
        TSQLColumn* m = FindColumn(c->OriginTable, c->Name);
        if (!m) continue;
        c->LookupListId = m->LookupListId;
        c->LookupList = m->LookupList;
        c->DisplayLabel = m->DisplayLabel;
        c->Units = m->Units;
        c->Notes = m->Notes;
        c->ColumnId = m->ColumnId;
        c->DefaultValue = m->DefaultValue;
        c->PrimaryKey = m->PrimaryKey;
        c->NotNull = m->NotNull;
        c->Unique = m->Unique;
        c->Indexed = m->Indexed;
        c->IndexName = m->IndexName;
    }
}

// Writes one column's metadata. A positive id updates its row, a negative id or isNew inserts one,
// and an id of 0 without isNew is skipped. The column must belong to a table, since its name and
// position are stored too.
void TSQLConnection::SaveColumnInfo(TSQLColumn& column, bool isNew) {
    if (!HasMetadata) return;
    if (!column.SQLTable) AssertionFailed("SQLTables", "Column without table");
    TSQLTable& t = *column.SQLTable;
    const int number = t.Columns->IndexOf(&column);
    if (!isNew && column.ColumnId == 0) return;
    if (!isNew && column.ColumnId > 0) {
        const int n = Execute("UPDATE m_columns SET TableName=?, ColumnNumber=?, ColumnName=?, "
                              "AutoValue=?, LookupListId=?, \"Label\"=?, \"Units\"=?, \"Notes\"=?, "
                              "\"Exists\"=? WHERE ColumnId=?",
                              {t.TableName, number, column.Name, column.AutoValue,
                               column.LookupListId, column.DisplayLabel, column.Units, column.Notes,
                               1, column.ColumnId});
        // No row had this id any more, so the column is inserted below and gets a new one.
        if (n > 0) return;
    }
    Execute("INSERT OR REPLACE INTO m_columns (TableName, ColumnNumber, ColumnName, AutoValue, "
            "LookupListId, \"Label\", \"Units\", \"Notes\", \"Exists\") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {t.TableName, number, column.Name, column.AutoValue, column.LookupListId,
             column.DisplayLabel, column.Units, column.Notes, 1});
    // The new id is kept on the column so that its next save becomes an update.
    column.ColumnId = static_cast<int32_t>(GetCurrVal("m_columns_seq"));
    if (std::find(FColumns.begin(), FColumns.end(), &column) == FColumns.end())
        FColumns.push_back(&column);
}

// Saves a table's columns and removes the rows of those it no longer has. All rows are first
// marked as not existing and each saved column sets its mark again. With a, b and c stored but
// only a and c left, b keeps 0 and is deleted.
void TSQLConnection::SaveTableInfo(TSQLTable& table) {
    if (!HasMetadata) return;
    Start(true);
    TScopeGuard rollback([this] { Rollback(false); });
    const TConstArgs name{table.TableName};
    Execute("UPDATE m_columns SET \"Exists\"=0 WHERE TableName=?", name);
    for (int i = 0; i < table.Columns->Count(); ++i) SaveColumnInfo(*(*table.Columns)[i], false);
    // The data-entry table belongs to the project database; elsewhere there is nothing to
    // clean up in it.
    if (TableExists("m_dataentry"))
        Execute("DELETE FROM m_dataentry WHERE ColumnId IN (SELECT ColumnId FROM m_columns "
                "WHERE TableName=? AND \"Exists\"<>1)",
                name);
    // ColumnDeleted is called while the rows are still there, so it can still look them up.
    for (int64_t id : SelectInt64Array(
             "SELECT ColumnId FROM m_columns WHERE TableName=? AND \"Exists\"<>1", name))
        ColumnDeleted(id);
    Execute("DELETE FROM m_columns WHERE TableName=? AND \"Exists\"<>1", name);
    Commit(false);
    rollback.Dismiss();
}

void TSQLConnection::DeleteTableInfo(TSQLTable& table) {
    if (!HasMetadata) return;
    Execute("DELETE FROM m_columns WHERE TableName=?", {table.TableName});
}

// Finds a registered column and makes sure its table has been analyzed. After an analysis the old
// pointer is only compared, not followed, since the column may have been destroyed. The loop ends
// there too, because the registry may have changed under it.
TSQLColumn* TSQLConnection::FindColumnById(int32_t columnId) {
    for (TSQLColumn* c : FColumns) {
        if (c->ColumnId != columnId) continue;
        TSQLTable* t = c->SQLTable;
        if (t && !t->Analyzed) {
            t->AnalyzeTable();
            // The analysis may have dropped the column: look again.
            return std::find(FColumns.begin(), FColumns.end(), c) != FColumns.end() &&
                           t->Columns->IndexOf(c) >= 0
                       ? c
                       : nullptr;
        }
        return c;
    }
    return nullptr;
}

// Throws where FindColumnById would return null.
TSQLColumn* TSQLConnection::GetColumn(int32_t columnId) {
    if (TSQLColumn* c = FindColumnById(columnId)) return c;
    ThrowException("Column #%d not found", {TFormatArg(columnId)}, nullptr);
}

// Registered columns are tried first and need an exact match of both names. Failing that, the
// table list is asked, which ignores the letter case of the table name and analyzes the table if
// needed.
TSQLColumn* TSQLConnection::FindColumn(const std::string& tableName, const std::string& columnName) {
    if (tableName.empty() || columnName.empty()) return nullptr;
    for (TSQLColumn* c : FColumns)
        if (c->SQLTable && c->SQLTable->TableName == tableName && c->Name == columnName) return c;
    if (TSQLTable* t = FindTable(tableName)) return t->FindColumn(columnName);
    return nullptr;
}

TSQLColumn* TSQLConnection::FindColumn(const std::string& fullColumnName) {
    std::string table, column;
    ParseIdent(fullColumnName, table, column);
    return FindColumn(table, column);
}

// Gives 0 when there is no such column, so 0 cannot be told from a column that has no id.
int32_t TSQLConnection::FindColumnId(const std::string& tableName, const std::string& columnName) {
    TSQLColumn* c = FindColumn(tableName, columnName);
    return c ? c->ColumnId : 0;
}

TSQLTable* TSQLConnection::FindTable(const std::string& tableName) {
    return Tables().Find(tableName, false, false);
}

// A parentId of 0 lists the top level, any other id the children of that list. An unknown parent
// leaves values empty.
void TSQLConnection::GetLookupTables(int64_t parentId, TStrings& values) {
    TLookupLists& lists = LookupLists();
    values.Clear();
    TLookupLists* source = &lists;
    if (parentId != 0) {
        TLookupList* parent = lists.FindList(parentId);
        if (!parent) return;
        source = &parent->ChildLists();
    }
    for (int i = 0; i < source->Count(); ++i) values.Add(source->GetItem(i)->ListName);
}

void TSQLConnection::GetLookupValues(int64_t listId, TStrings& values) {
    values.Clear();
    TLookupList* list = LookupLists().FindList(listId);
    if (!list) return;
    // The object slot carries the position of the value in the list, not a pointer. It must be
    // cast back to a number and never followed or freed.
    for (int i = 0; i < list->Values().Count(); ++i)
        values.AddObject(list->Values().GetItem(i)->DisplayText(),
                         reinterpret_cast<TObject*>(static_cast<intptr_t>(i)));
}

}  // namespace tarvik
