// The class trees of the project database: per class type (features, components, actions) a
// hierarchy of classes kept as rows of m_classes, each class with an attribute table of its
// own whose rows extend the rows of its parent's table under the same instance id; the stored
// themes (named SQL statements) of each class; and ordered rows that belong to a class.
//
// What must stay true:
// - a structural change (create, rename, move, delete, duplicate) runs in one transaction and
//   leaves the objects as they were when it fails, so that tables, rows and objects agree;
// - attribute-table names are made only of ASCII letters, digits, "_" and characters above
//   U+007F; every other name that reaches SQL text is quoted, values are bound.
#pragma once

#include "data/SQLTables.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TSQLClass;
class TSQLClasses;
class TSQLClassType;
class TSQLClassTypes;
class TSQLTheme;
class TSQLThemes;

// Class references: how to make an item of a collection.
using TSQLClassFactory = std::function<std::unique_ptr<TSQLClass>(TSQLClasses* collection)>;
using TSQLThemeFactory = std::function<std::unique_ptr<TSQLTheme>(TSQLThemes* collection)>;
using TClassCallback = std::function<bool(TSQLClass* sqlClass)>;
using TThemeCallback = std::function<bool(TSQLTheme* theme)>;

// A byte value read from a BLOB column; nil when the row has none.
using TAppData = std::unique_ptr<datacursors::TBytesStream>;
TAppData CopyAppData(const datacursors::TBytesStream* source);

// One row of the class and theme snapshots read when the trees are loaded.
struct TSQLClassRow {
    int32_t ClassId = 0, ParentClassId = 0, ClassTypeId = 0;
    std::string ClassName, AttributeTable;
    std::shared_ptr<datacursors::TBytesStream> AppData;
};
struct TSQLThemeRow {
    int32_t ThemeId = 0, ParentThemeId = 0, ClassId = 0;
    std::string ThemeName, SQLStatement;
    std::shared_ptr<datacursors::TBytesStream> AppData;
};

// A text bound as text whatever it looks like: the cursors otherwise bind a number-like text
// as a number, and an empty one as NULL. Names, settings and logged statements keep their form.
// Only statements run as commands bind it (selects leave such a parameter unbound).
class TTextParam {
public:
    explicit TTextParam(std::string_view text) { SetFieldText(FValue, text); }
    operator TConstArg() const { return TConstArg(&FValue); }

private:
    TFieldValue FValue;
};

// The double-quoted form of a name as the dialect quotes it (embedded quotes doubled, each
// dotted part on its own): a name can never end its quotes early.
std::string QuoteName(std::string_view name);
// An attribute-table name made safe: ASCII letters and digits and characters above U+007F
// kept, each run of other characters one "_", no trailing "_".
std::string CleanTableName(std::string_view name);
namespace sqlclasses_detail {
// Helpers shared with the copies of features between classes: the column names of a stored
// table as the file has them, "?, ?, ..." for count parameters, and a declared type fit to be
// copied into new DDL (empty when it holds anything but a type name's characters).
std::vector<std::string> StoredColumns(TSQLConnection& connection, const std::string& table);
std::string Marks(size_t count);
std::string SafeDeclaredType(const std::string& type);
}  // namespace sqlclasses_detail

// Runs the work in one (nested) transaction of the connection: committed when the work
// returns, rolled back and re-raised when it raises.
void RunInTransaction(TSQLConnection& connection, const std::function<void()>& work, bool immediate = true);

class TSQLClassType {
public:
    TSQLClassType(TSQLClassTypes* classTypes, const TSQLClassFactory& rootClass);
    virtual ~TSQLClassType();
    virtual void Init() {}

    TSQLClassTypes* ClassTypes;
    int32_t ClassTypeId = 0;
    std::string ClassTypeName, EntityTable, LinkTable, AttributeTablesPrefix, AttributeTablesPK;
    std::unique_ptr<TSQLClass> RootClass;

    // The entity table's class column: the key with "Class" before its trailing "Id".
    std::string ClassColumn() const;
};

class TSQLClassTypes {
public:
    explicit TSQLClassTypes(TSQLConnection* connection);
    ~TSQLClassTypes();

    TSQLConnection* Connection;
    std::vector<TSQLClassRow> ClassesResult;
    std::vector<TSQLThemeRow> ThemesResult;
    // The classes Load found hanging nowhere (their parent missing, themselves, or below them),
    // each named with what is wrong: they were put below the root of their type.
    std::vector<std::string> Rehomed;
    // Class type name -> the class of its whole tree; filled before Load.
    std::vector<std::pair<std::string, TSQLClassFactory>> RegisteredClasses;

    void Register(const std::string& classTypeName, TSQLClassFactory classRef);
    void Load();
    // Puts the classes of ClassesResult whose parent chain does not reach a root below the root
    // of their type, noting them in Rehomed.
    void RehomeStrayClasses();
    TSQLClassType* GetByTypeId(int32_t typeId) const;
    int Count() const { return static_cast<int>(FItems.size()); }
    TSQLClassType* GetItem(int index) const { return FItems.at(static_cast<size_t>(index)).get(); }
    // The class type whose entity table is the name or whose attribute-table prefix begins it.
    TSQLClassType* FindByTable(std::string_view tableName) const;

private:
    std::vector<std::unique_ptr<TSQLClassType>> FItems;
};

class TSQLClasses {
public:
    TSQLClasses(TSQLClass* parentClass, TSQLClassFactory itemClass);
    ~TSQLClasses();

    bool Loaded = false;
    TSQLClass* ParentClass;
    TSQLClassFactory ItemClass;

    void Load();
    // A new item with this collection's parent and class type.
    TSQLClass* Add();
    // A new item named by the first of BaseName, "BaseName (2)", ... whose attribute table
    // does not exist yet.
    TSQLClass* New(const std::string& baseName);
    // Exact, case-sensitive match of the name; nil when absent.
    TSQLClass* Find(std::string_view name) const;
    int Count() const { return static_cast<int>(FItems.size()); }
    TSQLClass* GetItem(int index) const { return FItems.at(static_cast<size_t>(index)).get(); }
    int IndexOf(const TSQLClass* item) const;
    // Takes an item out without freeing it / puts one in at the end.
    std::unique_ptr<TSQLClass> Extract(TSQLClass* item);
    void Insert(std::unique_ptr<TSQLClass> item, int index = -1);
    void Remove(TSQLClass* item);

private:
    std::vector<std::unique_ptr<TSQLClass>> FItems;
};

class TSQLClass {
public:
    explicit TSQLClass(TSQLClasses* collection);
    virtual ~TSQLClass();

    TSQLClasses* Collection;
    TSQLClassFactory ItemClass;  // the class of every class of the tree
    std::unique_ptr<TSQLClasses> FSubclasses;
    std::unique_ptr<TSQLThemes> FThemes;
    TSQLTable* AttributeTableInfo = nullptr;
    TSQLTable* PhotoTableInfo = nullptr;
    TSQLConnection* Connection = nullptr;
    int32_t ClassId = 0, ClassTypeId = 0;
    TSQLClassType* SQLClassType = nullptr;
    TSQLClassTypes* SQLClassTypes = nullptr;
    TSQLThemeFactory ThemeClass;
    std::string Name, AttributeTable, PhotoAttributeTable;
    TStringList DetailTables;
    TSQLClass* ParentClass = nullptr;
    TAppData AppData;

    TSQLClasses& Subclasses();
    TSQLThemes& Themes();
    TSQLClass* RootClass();
    bool IsRoot() const { return ParentClass == nullptr; }
    std::string Path() const;
    const std::string& Key() const;

    // ---- virtual operations ----
    virtual void AfterLoad() {}
    // An empty name keeps the name and only renews the attribute-table names.
    virtual void Rename(const std::string& newName);
    virtual void Empty();
    // Removes the class, its subclasses, tables and rows, and frees the object.
    virtual void Delete();
    // Nil for a root.
    virtual TSQLClass* Duplicate(const std::string& newName, TSQLClass* newParent);
    virtual void ClassDeleted(int64_t classId);
    virtual void ColumnDeleted(int64_t columnId);

    // ---- tables ----
    std::string MakeAttributeTableName(const std::string& name = std::string(),
                                       TSQLClass* parent = nullptr);
    std::string MakePhotoAttributeTableName();
    TSQLTable* CreateAttributeTable();
    TSQLTable* CreatePhotoAttributeTable();
    TSQLTable* GetAttributeTable();
    TSQLTable* GetPhotoAttributeTable(bool doCreate);
    // From the root down to this class: names, with their descriptions when getObjects.
    void GetAttributeTables(TStrings& list, bool getObjects);
    void GetAttributeNames(TStrings& list, bool fullyQualified, TSQLColIndexOpts indexOpts);

    // ---- tree ----
    TSQLClass* CreateSubClass(const std::string& name);
    TSQLClass* FindSubClass(int32_t id);
    TSQLClass* FindSubClass(std::string_view name);
    bool IsParentOf(const TSQLClass* other) const;
    void ChangeParent(TSQLClass* newParent);
    void SaveAppData();
    bool ForEachClass(const TClassCallback& callback);
    bool ForEachTheme(const TThemeCallback& callback);

    // ---- SQL over an instance's rows ----
    std::string GetSubFilter();
    std::string GetSubFilter2();
    std::string GetAttributesSQL(const std::string& fields, const std::string& where, bool ascending,
                                 bool joinFeatures, bool classFilter);
    std::unique_ptr<TSQLCursor> GetAttributes(const std::string& where, bool ascending);

    // Copies the instances of this class and its subclasses, with new ids, to a class of
    // another class type (possibly of another database), with their entity and attribute rows.
    void CopyAttributes(TSQLClass* toClass);

    // Sets the fields of a class made from a snapshot row, then AfterLoad.
    void LoadFromRow(const TSQLClassRow& row);

protected:
    void ReportStatus(const std::string& text) const;

private:
    void CollectTables(std::vector<std::pair<TSQLClass*, std::string>>& list);
    // The statements of Rename, run inside the caller's transaction.
    void RenameTables(const std::string& newName);
    TSQLTable* MakeTable(std::string& tableName, const std::string& keyName, bool create);
    void CopyClassRows(TSQLClass* toClass);
};

// Ordered rows of a class in a table with the columns ClassId, Ordinal and Profile.
class TSQLCollection;

class TSQLObject {
public:
    explicit TSQLObject(TSQLCollection* collection) : FCollection(collection) {}
    virtual ~TSQLObject() = default;
    int64_t RowId = 0;
    TSQLCollection* SQLCollection() const { return FCollection; }
    TSQLClass* ParentClass() const;
    int Index() const;
    void Delete();

private:
    TSQLCollection* FCollection;
};

using TSQLObjectFactory = std::function<std::unique_ptr<TSQLObject>(TSQLCollection* collection)>;

class TSQLCollection {
public:
    TSQLCollection(TSQLClass* parentClass, TSQLObjectFactory objectClass, std::string tableName,
                   int32_t profile);
    virtual ~TSQLCollection();

    TSQLClass* ParentClass;
    TSQLObjectFactory ObjectClass;
    std::string TableName;
    int32_t Profile;

    virtual TSQLObject* New();
    virtual void Delete(TSQLObject* object);
    virtual void Move(int fromIndex, int toIndex);
    int Count() const { return static_cast<int>(FItems.size()); }
    TSQLObject* GetItem(int index) const { return FItems.at(static_cast<size_t>(index)).get(); }
    int IndexOf(const TSQLObject* object) const;
    // Adds an object for a row read by a descendant.
    TSQLObject* AddLoaded(int64_t rowId);
    // Frees the object and leaves its row alone (its owner removes the row).
    void Remove(TSQLObject* object);

private:
    std::vector<std::unique_ptr<TSQLObject>> FItems;
};

// ---- stored themes ----

class TSQLTheme {
public:
    explicit TSQLTheme(TSQLThemes* collection);
    virtual ~TSQLTheme();

    TSQLThemes* Collection;
    std::unique_ptr<TSQLThemes> FSubThemes;
    TSQLConnection* Connection = nullptr;
    int32_t ThemeId = 0;
    std::string ThemeName, SQLStatement;
    TSQLClass* ParentClass = nullptr;
    TSQLTheme* ParentTheme = nullptr;
    TAppData AppData;

    TSQLThemes& SubThemes();
    virtual void AfterLoad() {}
    // Removes the theme's own row (not its subthemes' rows) and frees the object.
    virtual void Delete();
    virtual void Rename(const std::string& newName);
    bool ForEach(const TThemeCallback& callback);
    TSQLTheme* FindTheme(int32_t themeId);
};

class TSQLThemes {
public:
    TSQLThemes(TSQLClass* parentClass, TSQLThemeFactory themeClass);
    TSQLThemes(TSQLTheme* parentTheme, TSQLThemeFactory themeClass);
    ~TSQLThemes();

    bool Loaded = false;
    TSQLClass* ParentClass;
    TSQLTheme* ParentTheme;
    TSQLThemeFactory ThemeClass;

    void Load();
    TSQLTheme* New(const std::string& name, const std::string& sql);
    TSQLTheme* FindTheme(int32_t themeId);
    int Count() const { return static_cast<int>(FItems.size()); }
    TSQLTheme* GetItem(int index) const { return FItems.at(static_cast<size_t>(index)).get(); }
    void Remove(TSQLTheme* theme);

private:
    TSQLTheme* AddItem();
    std::vector<std::unique_ptr<TSQLTheme>> FItems;
};

}  // namespace tarvik
