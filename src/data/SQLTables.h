// Table descriptions of an SQL connection (columns with their SQL attributes, indexes, the
// per-connection table cache) that generate the DDL of creations and alterations, and the
// editable result set that writes the rows a user changed back to their tables.
//
// What must stay true:
// - a table rebuild never drops the only remaining copy of a table's rows: the copy, the drop
//   and the rename run inside one transaction level of the connection;
// - a result set posts nothing without a key column, and a failed post leaves its recorded
//   changes in place and rolls back only the transaction level it opened itself.
#pragma once

#include "data/DataSet.h"
#include "data/SQLConnection.h"
#include "data/SQLCursor.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarvik {

class TSQLTable;
class TSQLTables;
class TSQLTableColumns;

// Index options of GetColumnNames and MatchIndexOpts, combined as bits; 0 is every column.
enum TSQLColIndexOpt : int { ixPrimary = 1, ixUnique = 2, ixIndexed = 4 };
using TSQLColIndexOpts = int;

enum class TInsertOption : uint8_t { ioInsert, ioReplace, ioIgnore };

class TSQLColumn : public TDataColumn {
public:
    explicit TSQLColumn(TDataColumns* collection);
    ~TSQLColumn() override;
    std::string ClassName() const override { return "TSQLColumn"; }

    std::string DefaultValue;
    bool PrimaryKey = false;
    bool NotNull = false;
    bool Unique = false;
    bool Indexed = false;
    std::string IndexName;
    std::string PrevName;
    std::string OriginDatabase;
    std::string OriginTable;
    std::string OriginField;
    TSQLTable* SQLTable = nullptr;

    void Assign(const TDataColumn& source) override;
    // The declared type, or the connection's type name for the column type, then kept.
    std::string GetDeclaredType() const override;
    TLookupList* GetLookupList() override;

    TSQLConnection* Connection() const;
    bool MatchIndexOpts(TSQLColIndexOpts options) const;
};

class TSQLTableColumns : public TDataColumns {
public:
    TSQLTableColumns(TSQLTable* table, TDataColumnClass columnClass);
    std::string ClassName() const override { return "TSQLTableColumns"; }

    TSQLTable* SQLTable;

    TSQLColumn* GetItem(int index) const { return static_cast<TSQLColumn*>(TDataColumns::GetItem(index)); }
    TSQLColumn* operator[](int index) const { return GetItem(index); }
    TSQLColumn* New() { return static_cast<TSQLColumn*>(TDataColumns::New()); }
    TSQLColumn* GetByName(std::string_view name) const {
        return static_cast<TSQLColumn*>(TDataColumns::GetByName(name));
    }
    TSQLColumn* Add(const std::string& name, TColumnType columnType);
    TSQLColumn* Add(const TDataColumn& column);
    // Replaces the columns by copies; the old ones leave the connection's column registry,
    // and the copies join it when they are the current columns of a cached table.
    void Assign(const TDataColumns& source);
};

struct TSQLIndex {
    std::string IndexName;
    bool PrimaryKey = false;
    bool Unique = false;
    std::vector<int> IndexColumns;  // positions in the table's Columns, in index order
    int ColumnCount() const { return static_cast<int>(IndexColumns.size()); }
};

class TSQLTable : public TObject {
public:
    // A description in a cache (collection) or a free one (collection nil); columnClass is
    // the driver's column class, TSQLColumn when empty.
    TSQLTable(TSQLTables* collection, TSQLConnection* connection,
              TDataColumnClass columnClass = {});
    ~TSQLTable() override;
    std::string ClassName() const override { return "TSQLTable"; }

    TSQLConnection* Connection;
    TDataColumnClass ColumnClass;
    // The name of a description in a cache is changed through SetTableName, which lists it
    // under the new name; lookups do not see a name written here directly.
    std::string TableName;
    std::string NewTableName;
    int64_t RowCount = 0;  // -10000: at least 10,000 rows
    std::unique_ptr<TSQLTableColumns> Columns;
    std::unique_ptr<TSQLTableColumns> NewColumns;
    std::vector<std::unique_ptr<TSQLIndex>> Indices;
    bool Analyzed = false;
    bool Creating = false;
    bool Copying = false;
    bool TrackColumns = false;

    TSQLTables* Collection() const { return FCollection; }
    void SetTableName(const std::string& name);

    virtual void SaveInfo();
    virtual void DeleteInfo();
    virtual std::string GetCreateSQL(bool withIndices, bool ifNotExists = false);
    virtual std::string GetCreateIndicesSQL();
    virtual bool CanRenameCol() const { return true; }
    virtual std::string GetRenameSQL(const std::string& oldName, const std::string& newName);
    virtual std::string GetAlterSQL(TSQLColumn& newColumn);
    virtual std::string GetAlterSQL(TSQLColumn& oldColumn, TSQLColumn& newColumn) { return {}; }
    virtual std::string GetAlterSQL();
    virtual std::string GetInsertSQL(TInsertOption option = TInsertOption::ioInsert);
    virtual std::string GetDropSQL(bool ifExists = false);
    virtual std::string GetEmptySQL();
    virtual void AnalyzeTable() { Analyzed = true; }
    virtual void FlagIndexCols();
    virtual void BeginAlter();
    virtual void DoCreate(const std::string& sql = std::string(), bool withIndices = true);
    virtual void DoAlter(const std::string& sql = std::string());
    virtual void Drop();
    virtual void Empty();
    virtual void Rename(const std::string& newName);
    virtual TSQLColumn* AddColumn(const std::string& name, const std::string& declaredType,
                                  const std::string& autoValue = std::string(),
                                  int32_t lookupListId = 0);
    virtual TSQLColumn* AddColumn(const TSQLColumn& column);
    virtual int64_t GetRowCount();
    virtual int64_t MaxGetRowCount(int64_t max);
    virtual int64_t QuickGetRowCount();

    bool HasColumn(std::string_view name) const { return FindColumnIndex(name) >= 0; }
    TSQLColumn* FindColumn(std::string_view name) const { return Columns->GetByName(name); }
    int FindColumnIndex(std::string_view name) const { return Columns->FindIndex(name, false); }
    // Raises "Column %s not found" when the table has no such column.
    int GetColumnIndex(std::string_view name) const;
    void GetColumnNames(TStrings& list, TSQLColIndexOpts options) const;
    TSQLIndex* FindIndex(std::string_view name, bool add);
    TSQLIndex* AddIndexCol(const std::string& name, int columnPosition, bool primary, bool unique);
    TSQLIndex* PrimaryKey() const;
    // Whether NewTableName names the work table of a rebuild.
    bool IsWorkTable() const;

protected:
    std::string Quote(std::string_view ident) const;

private:
    // Adds the description's new column c to the stored table (columnSQL: quoted name and type)
    // in one transaction; on failure c leaves the description again.
    void AddToDatabase(TSQLColumn* c, const std::string& columnSQL);

    TSQLTables* FCollection;
    // the name the cache lists the description under
    std::string FListedAs;
    friend class TSQLTables;
};

using TSQLTableClass = std::function<std::unique_ptr<TSQLTable>(TSQLTables*)>;

class TSQLTables : public TObject {
public:
    TSQLTables(TSQLConnection* connection, TSQLTableClass tableClass);
    std::string ClassName() const override { return "TSQLTables"; }

    TSQLConnection* Connection;
    bool NeedsRefresh = false;

    int Count() const { return static_cast<int>(FItems.size()); }
    TSQLTable* GetItem(int index) const;
    TSQLTable* CreateNew(const std::string& name);
    TSQLTable* AddExisting(const std::string& name);
    // The list is read when it is marked stale (connecting, attaching, a statement whose change
    // of the list its driver cannot follow); otherwise a lookup does not reach the database.
    TSQLTable* Find(std::string_view name, bool noAnalyze = false, bool noAttached = false);
    // Find, and for a table not listed that the database holds (made behind the program's
    // back), the list read again; "Table %s not found" when the database has no such table.
    TSQLTable* GetByName(const std::string& name, bool noAnalyze = false);
    // The description listed under exactly this name (letter case aside), without reading the
    // list; nil when there is none.
    TSQLTable* Cached(std::string_view name) const;
    // Table's statement has just made the table its name names (a creation, a rebuild): it is
    // the table's description, listed under that name, and other descriptions of it go.
    void Adopt(TSQLTable* table);
    // Table's name has changed: it is listed under the new one.
    void Relist(TSQLTable* table);
    // Table's table was dropped by a statement: the description leaves the list at once but is
    // freed only by FreeForgotten, once the transaction that dropped it has ended (a caller
    // may still hold it; a rollback brings it back with the next Refresh).
    void Forget(TSQLTable* table);
    void FreeForgotten();
    void GetNames(TStrings& list) const;
    void AnalyzeAll();
    virtual void Refresh();
    // Frees one description.
    void Remove(TSQLTable* table);
    void Clear();
    // Windows that keep a description of the cache (a node of a tree) hear when it is about
    // to be freed.
    static int32_t AddFreeingHandler(std::function<void(TSQLTable* table)> handler);
    static void RemoveFreeingHandler(int32_t handle);

private:
    void Index(TSQLTable* t);
    void Unindex(TSQLTable* t);

    TSQLTableClass FTableClass;
    std::vector<std::unique_ptr<TSQLTable>> FItems;
    std::vector<std::unique_ptr<TSQLTable>> FForgotten;
    // Every description by its name in capitals, and those whose name holds a dot by the part
    // after the last one, each list in the order of FItems: a lookup costs the same however
    // many tables the database holds.
    std::unordered_map<std::string, std::vector<TSQLTable*>> FByName;
    std::unordered_map<std::string, std::vector<TSQLTable*>> FByLastPart;
};

class TSQLResult : public TDataSet {
public:
    TSQLResult();
    TSQLResult(TSQLConnection* connection, const std::string& sql, int limit);
    TSQLResult(TSQLCursor& cursor, int limit);
    ~TSQLResult() override;
    std::string ClassName() const override { return "TSQLResult"; }

    TSQLConnection* Connection = nullptr;
    std::string SQL;
    // The values bound to SQL's parameters; every later read (a refresh, the re-read after a
    // post) binds them again, so that the same rows come back.
    TConstArgs SQLParams;
    TStringList OriginTables;  // objects: the TSQLTable descriptions (not owned)
    int KeyColumn = -1;
    std::string OriginTable;
    int AffectedRows = 0;

    void Refresh() override { FetchRows(-1, 0); }
    // Called after every statement PostChanges runs; nothing here.
    virtual void LogUpdate(const std::string& tableName, int64_t tableRowId, TSQLCursor* cursor) {}

    TSQLColumn* GetSQLColumn(int index) const {
        return static_cast<TSQLColumn*>(Columns().GetItem(index));
    }
    using TDataSet::FetchRows;
    void FetchRows(int limit, int offset);
    bool AllowUpdate(int column = -1) const;
    void PostChanges();

private:
    void DetectOrigins();
};

// The lookup lists of an SQL connection: carries the connection down to every child list.
class TSQLLookupLists : public TLookupLists {
public:
    TSQLLookupLists(TSQLConnection* connection, TLookupList* parentList = nullptr)
        : TLookupLists(parentList), Connection(connection) {}
    std::string ClassName() const override { return "TSQLLookupLists"; }
    TSQLConnection* Connection;

    std::unique_ptr<TLookupLists> NewChildLists(TLookupList* parentList) const override {
        return std::make_unique<TSQLLookupLists>(Connection, parentList);
    }
};

// A database sequence as the connection knows it; drivers with sequences derive from it.
class TSQLSequence : public TObject {
public:
    TSQLSequence(TSQLSequences* collection, TSQLConnection* connection)
        : Connection(connection), FCollection(collection) {}
    std::string ClassName() const override { return "TSQLSequence"; }

    std::string Name;
    TSQLConnection* Connection;

    // The statement that creates the sequence.
    virtual std::string SQLCreate() = 0;
    virtual int64_t NextVal() = 0;
    virtual int64_t CurrVal() = 0;
    TSQLSequences* Collection() const { return FCollection; }

private:
    TSQLSequences* FCollection;
};

class TSQLSequences : public TObject {
public:
    explicit TSQLSequences(TSQLConnection* connection) : Connection(connection) {}
    std::string ClassName() const override { return "TSQLSequences"; }

    TSQLConnection* Connection;

    int Count() const { return static_cast<int>(FItems.size()); }
    TSQLSequence* GetItem(int index) const { return FItems.at(static_cast<size_t>(index)).get(); }
    // A new description from the connection's SequenceClass; nil without a class.
    TSQLSequence* Add(const std::string& name);
    // The first sequence of exactly that name, or nil.
    TSQLSequence* GetByName(std::string_view name) const;
    void Clear() { FItems.clear(); }

private:
    std::vector<std::unique_ptr<TSQLSequence>> FItems;
};

// The sequences of servers that read them as name.NEXTVAL / name.CURRVAL from DUAL.
class TDualSequence : public TSQLSequence {
public:
    using TSQLSequence::TSQLSequence;
    std::string ClassName() const override { return "TDualSequence"; }
    std::string SQLCreate() override;
    int64_t NextVal() override;
    int64_t CurrVal() override;
};

}  // namespace tarvik
