/*
 * Turns the rows of m_classtypes, m_classes and m_themes into trees of class and theme objects,
 * and writes changes to those trees back. TSQLClassTypes::Load reads the rows into sorted
 * snapshots, from which the collections of subclasses and themes fill themselves at first use. A
 * class keeps its instance data in an attribute table named after its path, so renaming or moving
 * it also renames the tables below it. Larger changes run in a transaction, paired with scope
 * guards that put the objects back when the database work throws. The rest builds queries across
 * the tables of a class chain, copies instances to another class type and keeps ordered rows
 * numbered without gaps.
 */
#include "projectdb/SQLClasses.h"

#include "core/Busy.h"
#include "data/SQLDialect.h"
#include "platform/rtl/ScopeGuard.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>

namespace tarvik {

namespace sqlclasses_detail {

std::string LowerAscii(std::string_view s) { return LowerCase(s); }

// A declared type copied into new DDL: only the characters a type name is made of, so that a
// type read from another table can never carry further SQL.
std::string SafeDeclaredType(const std::string& type) {
    // One character outside the list rejects the whole type: "DECIMAL(10,2)" passes unchanged,
    // while a type with an apostrophe or a semicolon comes back empty. The callers then declare
    // the new column without a type.
    for (char c : type)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '(' || c == ')' || c == ',' ||
              c == '_'))
            return std::string();
    return type;
}

// A null type counts as no entity, so the result of a failed type lookup can be passed in
// directly.
bool IsEntity(const TSQLClassType* type, const char* table) { return type && SameText(type->EntityTable, table); }

}  // namespace sqlclasses_detail

std::string QuoteName(std::string_view name) { return DefaultDialect().QuoteIdent(name); }

// Each run of other characters becomes one underscore, written only when a kept character follows:
// "My  Class (2)" gives "My_Class_2". A run at the start does leave an underscore, and a name made
// only of such characters comes back empty. Different names can therefore give the same table
// name, as "a b" and "a-b" do.
std::string CleanTableName(std::string_view name) {
    std::string out;
    bool pendingSeparator = false;
    for (char ch : name) {
        const auto b = static_cast<unsigned char>(ch);
        // Bytes from 0x80 up belong to multi-byte UTF-8 characters; keeping them all leaves
        // accented and non-Latin letters whole.
        if (std::isalnum(b) || b >= 0x80) {
            if (pendingSeparator) out += '_';
            pendingSeparator = false;
            out += ch;
        } else {
            pendingSeparator = true;
        }
    }
    // A run at the end is dropped.
    return out;
}

// The guard is armed only after Start succeeded, so a failed Start rolls nothing back. It is
// dismissed after Commit, so an exception from the work or from Commit itself rolls back and then
// reaches the caller.
void RunInTransaction(TSQLConnection& connection, const std::function<void()>& work, bool immediate) {
    connection.Start(immediate);
    TScopeGuard rollback([&connection] { connection.Rollback(false); });
    work();
    connection.Commit(false);
    rollback.Dismiss();
}

// A null source gives null and an empty stream gives an empty stream, so "no settings" and
// "settings of no bytes" stay apart.
TAppData CopyAppData(const datacursors::TBytesStream* source) {
    if (!source) return nullptr;
    auto copy = std::make_unique<datacursors::TBytesStream>();
    auto* src = const_cast<datacursors::TBytesStream*>(source);
    const int64_t size = src->GetSize();
    // Sized exactly: a write would take a block of 8 KB for the 33 bytes of a class's settings,
    // for every class an import of thousands of folders makes.
    if (size > 0) {
        copy->SetSize(size);
        std::memcpy(copy->Memory(), src->Memory(), size_t(size));
    }
    // Whoever gets the copy reads from its first byte, wherever the source stream stands.
    copy->Seek(0, TSeekOrigin::soBeginning);
    return copy;
}

namespace sqlclasses_detail {

// The object gets bytes of its own: changing the settings of a class or theme does not reach the
// snapshot row they came from.
TAppData AppDataFrom(const std::shared_ptr<datacursors::TBytesStream>& data) { return CopyAppData(data.get()); }

// A NULL column gives a null pointer. Otherwise the stream is released by its first owner and
// handed to the shared pointer, which frees it together with the last row that refers to it.
std::shared_ptr<datacursors::TBytesStream> ReadAppData(TSQLCursor& cursor, int column) {
    if (cursor.IsNull(column)) return nullptr;
    return std::shared_ptr<datacursors::TBytesStream>(cursor.GetBytesStream(column, true).release());
}

}  // namespace sqlclasses_detail

// ---- class types ----

TSQLClassType::TSQLClassType(TSQLClassTypes* classTypes, const TSQLClassFactory& rootClass)
    : ClassTypes(classTypes) {
    // A root is made without a collection, so its constructor has no parent to inherit from; the
    // lines below set those fields by hand. The item factory stored here passes from parent to
    // child, which is how a whole tree gets the registered class. A type without a factory uses
    // plain TSQLClass objects.
    RootClass = rootClass ? rootClass(nullptr) : std::make_unique<TSQLClass>(nullptr);
    RootClass->ItemClass = rootClass ? rootClass : [](TSQLClasses* c) { return std::make_unique<TSQLClass>(c); };
    RootClass->SQLClassType = this;
    RootClass->SQLClassTypes = classTypes;
    RootClass->Connection = classTypes->Connection;
    Init();
}

TSQLClassType::~TSQLClassType() = default;

// The class column of the entity table follows from the key: "ActionId" gives "ActionClassId". A
// key that does not end in "Id" just gets "Class" appended, so "Code" gives "CodeClass".
std::string TSQLClassType::ClassColumn() const {
    const std::string& key = AttributeTablesPK;
    if (key.size() >= 2 && EndsText("Id", key)) return key.substr(0, key.size() - 2) + "ClassId";
    return key + "Class";
}

TSQLClassTypes::TSQLClassTypes(TSQLConnection* connection) : Connection(connection) {}

TSQLClassTypes::~TSQLClassTypes() = default;

// Registering a name again replaces its factory. Load looks the factories up while it builds the
// types, so a registration takes effect at the next Load and types already loaded keep their
// objects. Names are compared with their case.
void TSQLClassTypes::Register(const std::string& classTypeName, TSQLClassFactory classRef) {
    for (auto& e : RegisteredClasses)
        if (e.first == classTypeName) {
            e.second = std::move(classRef);
            return;
        }
    RegisteredClasses.emplace_back(classTypeName, std::move(classRef));
}

// Frees the old types with their root classes and the trees below them, so class and theme
// pointers held from before are invalid afterwards. The order matters: types come first because
// class rows look up their type, and the roots must have their ids before RehomeStrayClasses can
// attach anything to them.
void TSQLClassTypes::Load() {
    using namespace sqlclasses_detail;
    FItems.clear();
    {
        auto cursor = Connection->GetCursor(
            "SELECT ClassTypeId, ClassTypeName, EntityTable, LinkTable, AttributeTablesPrefix, "
            "AttributeTablesPK FROM m_classtypes ORDER BY ClassTypeId");
        while (cursor->Fetch()) {
            const std::string name = cursor->GetText(1);
            TSQLClassFactory factory;
            for (const auto& e : RegisteredClasses)
                if (e.first == name) factory = e.second;
            auto type = std::make_unique<TSQLClassType>(this, factory);
            type->ClassTypeId = cursor->GetInteger(0);
            type->ClassTypeName = name;
            type->EntityTable = cursor->GetText(2);
            type->LinkTable = cursor->GetText(3);
            type->AttributeTablesPrefix = cursor->GetText(4);
            type->AttributeTablesPK = cursor->GetText(5);
            FItems.push_back(std::move(type));
        }
    }
    ClassesResult.clear();
    {
        // The sort by ParentClassId carries the rest: it puts the roots, whose parent is 0, at the
        // front and keeps siblings together in display order. The root loop below and
        // TSQLClasses::Load both stop at the first row past their parent.
        auto cursor = Connection->GetCursor(
            "SELECT ClassId, ParentClassId, ClassTypeId, ClassName, AttributeTable, AppData FROM m_classes "
            "WHERE ClassTypeId<4 ORDER BY ParentClassId, Ordinal, ClassName");
        while (cursor->Fetch()) {
            TSQLClassRow row;
            row.ClassId = cursor->GetInteger(0);
            row.ParentClassId = cursor->GetInteger(1);
            row.ClassTypeId = cursor->GetInteger(2);
            row.ClassName = cursor->GetText(3);
            row.AttributeTable = cursor->GetText(4);
            row.AppData = ReadAppData(*cursor, 5);
            ClassesResult.push_back(std::move(row));
        }
    }
    for (const TSQLClassRow& row : ClassesResult) {
        if (row.ParentClassId != 0) break;
        TSQLClassType* type = GetByTypeId(row.ClassTypeId);
        // A root whose type is not in m_classtypes has no object to be loaded into.
        if (!type) continue;
        // An upgraded database keeps the root of a retired class type beside the new root;
        // the root whose table is the type's entity table is the one the tree hangs from.
        TSQLClass* root = type->RootClass.get();
        // This works whichever root comes first. A retired root read first is overwritten by the
        // matching one; a retired root read second is skipped here.
        if (root->ClassId != 0 && SameText(root->AttributeTable, type->EntityTable) &&
            !SameText(row.AttributeTable, type->EntityTable))
            continue;
        root->LoadFromRow(row);
    }
    // Runs once the roots are known, because a stray class is attached to the root of its own type
    // by id.
    RehomeStrayClasses();
    ThemesResult.clear();
    // Sorted by class and then by parent theme, which TSQLThemes::Load needs to pick out its rows
    // and stop early.
    auto cursor = Connection->GetCursor(
        "SELECT ThemeId, ParentThemeId, ClassId, ThemeName, SQLStatement, AppData FROM m_themes ORDER BY "
        "ClassId, ParentThemeId, Ordinal, ThemeName");
    while (cursor->Fetch()) {
        TSQLThemeRow row;
        row.ThemeId = cursor->GetInteger(0);
        row.ParentThemeId = cursor->GetInteger(1);
        row.ClassId = cursor->GetInteger(2);
        row.ThemeName = cursor->GetText(3);
        row.SQLStatement = cursor->GetText(4);
        row.AppData = ReadAppData(*cursor, 5);
        ThemesResult.push_back(std::move(row));
    }
}

// Climbs from each row towards a root and repairs the row where the climb breaks off, because its
// parent is missing or was already passed. Say class 7 has parent 9 and class 9 has parent 7.
// Sorted by parent, row 9 comes first: the climb goes from 9 to 7 and finds 9 again, so 7 moves
// below the root and 9 stays below 7. Later climbs through 7 then end at the root.
void TSQLClassTypes::RehomeStrayClasses() {
    Rehomed.clear();
    // Maps class ids to positions in ClassesResult. The positions hold during the loop because the
    // rows are sorted again only after it.
    std::map<int32_t, size_t> rowOf;
    for (size_t i = 0; i < ClassesResult.size(); ++i) rowOf[ClassesResult[i].ClassId] = i;
    for (size_t i = 0; i < ClassesResult.size(); ++i) {
        // The ids passed on this climb. Without them a cycle of parents would never end.
        std::set<int32_t> seen;
        for (size_t at = i; ClassesResult[at].ParentClassId != 0;) {
            TSQLClassRow& row = ClassesResult[at];
            seen.insert(row.ClassId);
            const auto parent = rowOf.find(row.ParentClassId);
            if (parent != rowOf.end() && !seen.count(row.ParentClassId)) {
                at = parent->second;
                continue;
            }
            const TSQLClassType* type = GetByTypeId(row.ClassTypeId);
            const int32_t root = type && type->RootClass ? type->RootClass->ClassId : 0;
            // A row whose type has no loaded root stays as it is, and a root is never made its own
            // parent. The climb ends in either case.
            if (root != 0 && root != row.ClassId) {
                Rehomed.push_back(Format("\"%s\" (%s)", row.ClassName,
                                         row.ParentClassId == row.ClassId ? std::string("its own parent")
                                         : parent == rowOf.end()
                                             ? Format("its parent, class %d, is missing", row.ParentClassId)
                                             : std::string("a parent of its own parent")));
                row.ParentClassId = root;
            }
            break;
        }
    }
    // The subclasses are read in the order of their parents.
    if (!Rehomed.empty())
        std::stable_sort(ClassesResult.begin(), ClassesResult.end(),
                         [](const TSQLClassRow& a, const TSQLClassRow& b) { return a.ParentClassId < b.ParentClassId; });
}

TSQLClassType* TSQLClassTypes::GetByTypeId(int32_t typeId) const {
    for (const auto& t : FItems)
        if (t->ClassTypeId == typeId) return t.get();
    return nullptr;
}

// Finds the type by its entity table or by the prefix of its attribute tables, ignoring case. The
// types stand in ClassTypeId order, so the lower id wins when two would match. An empty prefix is
// left out because any table name starts with it.
TSQLClassType* TSQLClassTypes::FindByTable(std::string_view tableName) const {
    for (const auto& t : FItems)
        if (SameText(t->EntityTable, tableName) ||
            (!t->AttributeTablesPrefix.empty() && StartsText(t->AttributeTablesPrefix, tableName)))
            return t.get();
    return nullptr;
}

// ---- class collections ----

TSQLClasses::TSQLClasses(TSQLClass* parentClass, TSQLClassFactory itemClass)
    : ParentClass(parentClass), ItemClass(std::move(itemClass)) {}

TSQLClasses::~TSQLClasses() = default;

void TSQLClasses::Load() {
    // Set before the rows are read: if AfterLoad of a new item asks for this same collection, it
    // gets the part filled so far instead of starting a second load that would add the items
    // twice.
    Loaded = true;
    // A class not stored yet (id 0) would take the roots for its subclasses.
    if (!ParentClass || !ParentClass->SQLClassTypes || ParentClass->ClassId == 0) return;
    for (const TSQLClassRow& row : ParentClass->SQLClassTypes->ClassesResult) {
        // The snapshot is sorted by parent: for parent 5, rows of parents 1 to 4 are passed over
        // and the first row of parent 6 ends the search.
        if (row.ParentClassId > ParentClass->ClassId) break;
        if (row.ParentClassId != ParentClass->ClassId) continue;
        Add()->LoadFromRow(row);
    }
}

// The collection owns the item. The returned pointer stays good while the list grows, since the
// list moves only the owning pointers and not the objects.
TSQLClass* TSQLClasses::Add() {
    FItems.push_back(ItemClass ? ItemClass(this) : std::make_unique<TSQLClass>(this));
    return FItems.back().get();
}

// Makes the object only; CreateSubClass writes the table and the class row. What must be free is
// the derived table name, not the class name: if the table for "Wall" exists, "Wall (2)" is tried,
// then "Wall (3)". The collection must have a parent class.
TSQLClass* TSQLClasses::New(const std::string& baseName) {
    TSQLConnection* connection = ParentClass->Connection;
    std::string candidate = baseName;
    for (int n = 2; connection->Tables().Find(ParentClass->MakeAttributeTableName(candidate, ParentClass), true,
                                              true) != nullptr;
         ++n)
        candidate = baseName + " (" + IntToStr(n) + ")";
    TSQLClass* item = Add();
    item->Name = candidate;
    // A new class has no subclasses yet; the snapshot is not asked for them.
    item->FSubclasses = std::make_unique<TSQLClasses>(item, item->ItemClass);
    item->FSubclasses->Loaded = true;
    return item;
}

// Compares with case and looks only at this level, unlike FindSubClass by name, which ignores case
// and searches the whole subtree.
TSQLClass* TSQLClasses::Find(std::string_view name) const {
    for (const auto& c : FItems)
        if (c->Name == name) return c.get();
    return nullptr;
}

int TSQLClasses::IndexOf(const TSQLClass* item) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == item) return static_cast<int>(i);
    return -1;
}

// Hands ownership to the caller, or gives null when the item is not in this collection. The item
// keeps pointing at its old parent until Insert sets a new one.
std::unique_ptr<TSQLClass> TSQLClasses::Extract(TSQLClass* item) {
    const int i = IndexOf(item);
    if (i < 0) return nullptr;
    std::unique_ptr<TSQLClass> result = std::move(FItems[static_cast<size_t>(i)]);
    FItems.erase(FItems.begin() + i);
    return result;
}

// An index of -1 or past the end appends. Only the collection and the parent are set; the class
// type and connection stay as they were, which suits ChangeParent, since it inserts only below a
// parent of the same type.
void TSQLClasses::Insert(std::unique_ptr<TSQLClass> item, int index) {
    item->Collection = this;
    item->ParentClass = ParentClass;
    if (index < 0 || index > Count()) index = Count();
    FItems.insert(FItems.begin() + index, std::move(item));
}

// Destroys the item and the subtree it owns; an item that is not in this collection is left alone.
void TSQLClasses::Remove(TSQLClass* item) { Extract(item).reset(); }

// ---- classes ----

TSQLClass::TSQLClass(TSQLClasses* collection) : Collection(collection) {
    // A class made inside a collection takes its factory, connection and type from the parent. A
    // root has no collection and gets them from TSQLClassType instead.
    if (collection && collection->ParentClass) {
        TSQLClass* parent = collection->ParentClass;
        ParentClass = parent;
        ItemClass = parent->ItemClass;
        Connection = parent->Connection;
        SQLClassType = parent->SQLClassType;
        SQLClassTypes = parent->SQLClassTypes;
        ClassTypeId = parent->ClassTypeId;
    }
}

TSQLClass::~TSQLClass() = default;

void TSQLClass::LoadFromRow(const TSQLClassRow& row) {
    ClassId = row.ClassId;
    ClassTypeId = row.ClassTypeId;
    Name = row.ClassName;
    AttributeTable = row.AttributeTable;
    AppData = sqlclasses_detail::AppDataFrom(row.AppData);
    // Called last, so that it finds all the fields of the row in place.
    AfterLoad();
}

// The collection is created and filled at the first call, from the snapshot and not by a query.
// Code that must not trigger loading tests FSubclasses and its Loaded flag itself, as ForEachClass
// and Empty do.
TSQLClasses& TSQLClass::Subclasses() {
    if (!FSubclasses) FSubclasses = std::make_unique<TSQLClasses>(this, ItemClass);
    if (!FSubclasses->Loaded) FSubclasses->Load();
    return *FSubclasses;
}

// Works as Subclasses does, with the theme snapshot as its source.
TSQLThemes& TSQLClass::Themes() {
    if (!FThemes) FThemes = std::make_unique<TSQLThemes>(this, ThemeClass);
    if (!FThemes->Loaded) FThemes->Load();
    return *FThemes;
}

TSQLClass* TSQLClass::RootClass() {
    TSQLClass* c = this;
    while (c->ParentClass) c = c->ParentClass;
    return c;
}

// The root's name never appears: the root itself gives an empty path, a class right below it gives
// "Walls", and one further down "Walls->Outer".
std::string TSQLClass::Path() const {
    if (!ParentClass) return std::string();
    if (!ParentClass->ParentClass) return Name;
    return ParentClass->Path() + "->" + Name;
}

const std::string& TSQLClass::Key() const { return SQLClassType->AttributeTablesPK; }

void TSQLClass::ReportStatus(const std::string& text) const { BusyHandler().Chat(text, mtTransient); }

// Joins the lower-cased names from below the root down to the class and puts the type's prefix in
// front. With the prefix "pre_", the class "Outer" below "Walls" gives "pre_walls_outer". An empty
// name means the class's own, and a null parent means its present one. A root gives its entity
// table whatever name is passed in.
std::string TSQLClass::MakeAttributeTableName(const std::string& name, TSQLClass* parent) {
    using sqlclasses_detail::LowerAscii;
    std::string result = LowerAscii(name.empty() ? Name : name);
    if (!parent) parent = ParentClass;
    if (!parent) return SQLClassType->EntityTable;
    for (TSQLClass* p = parent; p && p->ParentClass; p = p->ParentClass) result = LowerAscii(p->Name) + "_" + result;
    return CleanTableName(SQLClassType->AttributeTablesPrefix + result);
}

// Built from the present names on the path, not from the stored AttributeTable, so the two can
// differ for a class whose table was named otherwise.
std::string TSQLClass::MakePhotoAttributeTableName() {
    if (!ParentClass) return "photographs";
    return MakeAttributeTableName() + "_photos";
}

// Adopts the table if it exists, otherwise creates it with just the integer key. The result is
// null only when the table is missing and create is false.
TSQLTable* TSQLClass::MakeTable(std::string& tableName, const std::string& keyName, bool create) {
    TSQLTables& tables = Connection->Tables();
    TSQLTable* t = tables.Find(tableName, true, true);
    if (t) {
        // An existing table is adopted with the columns it has.
        t->TrackColumns = true;
        t->SaveInfo();
        return t;
    }
    if (!create) return nullptr;
    // Run as a command, so that the cache of table descriptions gains this one table instead
    // of reading every table name again (which made creating many classes quadratic).
    Connection->GetCommand("CREATE TABLE " + QuoteName(tableName) + " (" + QuoteName(keyName) +
                           " INTEGER PRIMARY KEY)")
        ->Execute();
    t = tables.AddExisting(tableName);
    // The key column carries no metadata, so a new table has nothing to save yet.
    t->TrackColumns = true;
    return t;
}

// A stored table name is kept; one is derived only when the class has none. The class row in
// m_classes is not written here, so the caller has to store a name that was derived.
TSQLTable* TSQLClass::CreateAttributeTable() {
    if (AttributeTable.empty()) AttributeTable = MakeAttributeTableName();
    AttributeTableInfo = MakeTable(AttributeTable, Key(), true);
    return AttributeTableInfo;
}

TSQLTable* TSQLClass::CreatePhotoAttributeTable() {
    if (PhotoAttributeTable.empty()) PhotoAttributeTable = MakePhotoAttributeTableName();
    PhotoTableInfo = MakeTable(PhotoAttributeTable, "PhotoId", true);
    return PhotoTableInfo;
}

// Creates the table when it is missing, so even a call meant for reading can write to the
// database.
TSQLTable* TSQLClass::GetAttributeTable() {
    if (AttributeTable.empty()) AttributeTable = MakeAttributeTableName();
    // The description is looked up each time: renames and drops replace it in the cache.
    AttributeTableInfo = Connection->Tables().Find(AttributeTable, false, true);
    if (!AttributeTableInfo) CreateAttributeTable();
    return AttributeTableInfo;
}

// Unlike GetAttributeTable, this can give null: without doCreate a missing photo table is simply
// reported as absent.
TSQLTable* TSQLClass::GetPhotoAttributeTable(bool doCreate) {
    if (PhotoAttributeTable.empty()) PhotoAttributeTable = MakePhotoAttributeTableName();
    PhotoTableInfo = Connection->Tables().Find(PhotoAttributeTable, false, true);
    if (!PhotoTableInfo && doCreate) CreatePhotoAttributeTable();
    return PhotoTableInfo;
}

// Lists the root's table first and this class's last. With getObjects, missing tables are created
// and empty names filled in on the way; without it, the stored names are listed as they are.
void TSQLClass::GetAttributeTables(TStrings& list, bool getObjects) {
    std::vector<TSQLClass*> chain;
    for (TSQLClass* c = this; c; c = c->ParentClass) chain.insert(chain.begin(), c);
    for (TSQLClass* c : chain) {
        if (getObjects) {
            TSQLTable* t = c->GetAttributeTable();
            list.AddObject(c->AttributeTable, t);
        } else {
            list.Add(c->AttributeTable);
        }
    }
}

// Each table of the chain has the key column. Unqualified names list it once, from the root's
// table; qualified names list it for each table, as the table name tells them apart.
void TSQLClass::GetAttributeNames(TStrings& list, bool fullyQualified, TSQLColIndexOpts indexOpts) {
    TStringList tables;
    GetAttributeTables(tables, true);
    for (int i = 0; i < tables.Count(); ++i) {
        auto* t = static_cast<TSQLTable*>(tables.Objects(i));
        if (!t) continue;
        TStringList names;
        t->GetColumnNames(names, indexOpts);
        for (int j = 0; j < names.Count(); ++j) {
            if (fullyQualified)
                list.Add(tables[i] + "." + names[j]);
            else if (i == 0 || !SameText(names[j], Key()))
                list.Add(names[j]);
        }
    }
}

// ---- tree ----

TSQLClass* TSQLClass::CreateSubClass(const std::string& name) {
    // With two subclasses present, an empty name becomes "subclass3".
    std::string wanted = name.empty() ? "subclass" + IntToStr(Subclasses().Count() + 1) : name;
    TSQLClasses& subclasses = Subclasses();
    TSQLClass* c = subclasses.New(wanted);
    // A table of the asked-for name is adopted, unless another class owns it: two classes
    // sharing one table would empty and drop each other's rows. Then the free name is kept.
    int32_t owner = 0;
    // New gave another name, so the table for the wanted name exists. If a class row owns that
    // table, the numbered name stays, say "Wall (2)". If none does, "Wall" is kept and
    // CreateAttributeTable adopts the table with its columns.
    if (c->Name != wanted &&
        Connection->SelectInt("SELECT ClassId FROM m_classes WHERE AttributeTable=? COLLATE NOCASE", owner,
                              {MakeAttributeTableName(wanted, this)}))
        wanted = c->Name;
    // Takes the new object out of the tree again if the transaction throws, so no class without a
    // database row stays behind.
    TScopeGuard removeClass([&subclasses, c] { subclasses.Remove(c); });
    RunInTransaction(*Connection, [&] {
        // Must come before CreateAttributeTable, which derives the table name from it.
        c->Name = wanted;
        // A new class starts with a copy of its parent's settings.
        if (AppData) c->AppData = CopyAppData(AppData.get());
        c->CreateAttributeTable();
        // Only below a class the database holds: a class whose row is gone (an object kept by
        // mistake) would give its freed id to the new class as its own parent.
        if (Connection->Execute(
                R"(INSERT INTO "m_classes" (ParentClassId, ClassTypeId, ClassName, AttributeTable, AppData) )"
                R"(SELECT ?, ?, ?, ?, ? WHERE EXISTS (SELECT 1 FROM "m_classes" WHERE ClassId=?))",
                {ClassId, SQLClassType->ClassTypeId, TTextParam(wanted), TTextParam(c->AttributeTable), AppData.get(),
                 ClassId}) != 1)
            throw EInvalidOperation(Format("The class %s is not in the project database: no class can be made in it", Name));
        // Read directly after the insert, since a further insert on this connection would change
        // the value.
        c->ClassId = static_cast<int32_t>(Connection->GetLastInsertId());
        c->ClassTypeId = SQLClassType->ClassTypeId;
    });
    removeClass.Dismiss();
    return c;
}

// Depth first, starting with this class itself. The search loads the subclasses of the classes it
// passes through; null means the id is not in this subtree.
TSQLClass* TSQLClass::FindSubClass(int32_t id) {
    if (ClassId == id) return this;
    TSQLClasses& subs = Subclasses();
    for (int i = 0; i < subs.Count(); ++i)
        if (TSQLClass* found = subs.GetItem(i)->FindSubClass(id)) return found;
    return nullptr;
}

// Ignores case and returns the first match in depth-first order. Classes in different branches may
// share a name, so use an id or a path where that matters.
TSQLClass* TSQLClass::FindSubClass(std::string_view name) {
    if (SameText(Name, name)) return this;
    TSQLClasses& subs = Subclasses();
    for (int i = 0; i < subs.Count(); ++i)
        if (TSQLClass* found = subs.GetItem(i)->FindSubClass(name)) return found;
    return nullptr;
}

// A class is not its own parent, and a null argument gives false.
bool TSQLClass::IsParentOf(const TSQLClass* other) const {
    for (const TSQLClass* p = other ? other->ParentClass : nullptr; p; p = p->ParentClass)
        if (p == this) return true;
    return false;
}

// A parent is listed before its subclasses, and the whole subtree is loaded. The table names are
// copies, so they still hold the old names after the classes change.
void TSQLClass::CollectTables(std::vector<std::pair<TSQLClass*, std::string>>& list) {
    list.emplace_back(this, AttributeTable);
    TSQLClasses& subs = Subclasses();
    for (int i = 0; i < subs.Count(); ++i) subs.GetItem(i)->CollectTables(list);
}

// Renames the tables of the whole subtree, since each name contains the names above it: renaming
// "Walls" to "Fences" turns "pre_walls_outer" into "pre_fences_outer". Name is set before the new
// table names are derived, because the subclasses read it through their parent. An empty newName
// keeps the name and only derives the tables again, which ChangeParent uses after a move.
void TSQLClass::RenameTables(const std::string& newName) {
    std::vector<std::pair<TSQLClass*, std::string>> classes;
    CollectTables(classes);
    const std::string oldName = Name;
    if (!newName.empty()) Name = newName;
    std::vector<std::string> newTables;
    for (auto& [cls, table] : classes) newTables.push_back(cls->MakeAttributeTableName());
    // Name is the only field changed before the commit, so it is the only one to put back on
    // failure.
    TScopeGuard restoreName([this, &oldName] { Name = oldName; });
    RunInTransaction(*Connection, [&] {
        for (size_t i = 0; i < classes.size(); ++i) {
            const std::string& from = classes[i].second;
            const std::string& to = newTables[i];
            // A class without a table, or whose table keeps its name, needs no rename. Its row is
            // still updated below.
            if (from.empty() || from == to || !Connection->TableExists(from)) continue;
            Connection->Execute("ALTER TABLE " + QuoteName(from) + " RENAME TO " + QuoteName(to));
            // The column descriptions follow their table.
            if (Connection->TableExists("m_columns"))
                Connection->Execute("UPDATE m_columns SET TableName=? WHERE TableName=?",
                                    {TTextParam(to), TTextParam(from)});
        }
        for (size_t i = 0; i < classes.size(); ++i)
            Connection->Execute("UPDATE m_classes SET ClassName=?, AttributeTable=? WHERE ClassId=?",
                                {TTextParam(classes[i].first->Name), TTextParam(newTables[i]),
                                 classes[i].first->ClassId});
    });
    restoreName.Dismiss();
    // Done after the commit, so a failed rename leaves the old table names in the objects. The
    // descriptions are cleared because they belong to the old names; GetAttributeTable looks them
    // up again.
    for (size_t i = 0; i < classes.size(); ++i) {
        classes[i].first->AttributeTable = newTables[i];
        classes[i].first->AttributeTableInfo = nullptr;
    }
}

void TSQLClass::Rename(const std::string& newName) {
    if (!ParentClass) {
        // A root's table is the entity table itself: only the name changes.
        RunInTransaction(*Connection, [&] {
            Connection->Execute("UPDATE m_classes SET ClassName=? WHERE ClassId=?",
                                {TTextParam(newName.empty() ? Name : newName), ClassId});
        });
        if (!newName.empty()) Name = newName;
        return;
    }
    RenameTables(newName);
}

void TSQLClass::ChangeParent(TSQLClass* newParent) {
    if (!newParent) throw EInvalidArgument("No class to move the class to");
    if (!ParentClass) throw EInvalidOperation("The root of a class tree cannot be moved");
    // Such a move would close a circle: walks up the parents, as in Path or RootClass, would never
    // reach a root.
    if (newParent == this || IsParentOf(newParent))
        throw EInvalidOperation(Format("The class %s cannot be moved below itself", Name));
    // Another class type has its own table prefix and key, so the tables cannot just be renamed.
    // The class is duplicated there under its own name, with its columns but without its rows, and
    // this one stays where it is.
    if (newParent->SQLClassType != SQLClassType) {
        Duplicate(Name, newParent);
        return;
    }
    TSQLClass* oldParent = ParentClass;
    const int oldIndex = oldParent->Subclasses().IndexOf(this);
    std::vector<std::pair<TSQLClass*, std::string>> oldTables;
    CollectTables(oldTables);
    TSQLClasses& target = newParent->Subclasses();
    bool moved = false;
    // Undoes the object side after the transaction has rolled back. The flag tells whether this
    // class already changed collections; if so it returns to its old position. The table names are
    // restored for the whole subtree, because the nested RenameTables calls may already have
    // changed some of them.
    TScopeGuard undoMove([&] {
        if (moved) oldParent->Subclasses().Insert(target.Extract(this), oldIndex);
        for (auto& [cls, table] : oldTables) {
            cls->AttributeTable = table;
            cls->AttributeTableInfo = nullptr;
        }
    });
    RunInTransaction(*Connection, [&] {
        // The new parent is passed explicitly because the object still hangs below the old one at
        // this point.
        const std::string table = MakeAttributeTableName(std::string(), newParent);
        if (!AttributeTable.empty() && table != AttributeTable && Connection->TableExists(AttributeTable)) {
            Connection->Execute("ALTER TABLE " + QuoteName(AttributeTable) + " RENAME TO " + QuoteName(table));
            if (Connection->TableExists("m_columns"))
                Connection->Execute("UPDATE m_columns SET TableName=? WHERE TableName=?",
                                    {TTextParam(table), TTextParam(AttributeTable)});
        }
        AttributeTable = table;
        AttributeTableInfo = nullptr;
        Connection->Execute("UPDATE m_classes SET ParentClassId=?, AttributeTable=? WHERE ClassId=?",
                            {newParent->ClassId, TTextParam(table), ClassId});
        // Has to precede the loop below: the subclasses derive their table names by walking up the
        // parents, so this class must already hang below the new one.
        target.Insert(oldParent->Subclasses().Extract(this));
        moved = true;
        TSQLClasses& subs = Subclasses();
        // An empty name keeps each subclass's own name and only gives its tables the new path.
        // These calls run inside the outer transaction.
        for (int i = 0; i < subs.Count(); ++i) subs.GetItem(i)->RenameTables(std::string());
    });
    undoMove.Dismiss();
}

// Removes the rows but keeps the tables and the class.
void TSQLClass::Empty() {
    // A class whose table went missing has nothing to empty. The connection's list says so
    // without a query that reads the whole catalogue (a drawing's import removes hundreds of
    // classes).
    if (!AttributeTable.empty() && Connection->Tables().Find(AttributeTable, true, true))
        Connection->Execute("DELETE FROM " + QuoteName(AttributeTable));
    // Only subclasses already loaded are emptied here. Delete loads the others and calls Empty on
    // each of them during its own walk.
    if (FSubclasses && FSubclasses->Loaded)
        for (int i = 0; i < FSubclasses->Count(); ++i) FSubclasses->GetItem(i)->Empty();
}

void TSQLClass::Delete() {
    if (!ParentClass) throw EInvalidOperation("The root of a class tree cannot be deleted");
    const std::string name = Name;
    // Every row and table of the subtree goes in one transaction; the objects are freed only
    // once it committed, so that a failure leaves objects and database as they were.
    // Emptying runs inside the same transaction: a table that is missing is passed over, and any
    // other failure undoes the whole deletion (a failed inner level cannot be committed).
    std::function<void(TSQLClass*)> deleteRows = [&](TSQLClass* c) {
        c->Empty();
        TSQLClasses& subs = c->Subclasses();
        // Subclasses go before their parent, so no class row is left with a parent that is already
        // gone.
        for (int i = subs.Count() - 1; i >= 0; --i) deleteRows(subs.GetItem(i));
        if (!c->AttributeTable.empty()) Connection->DropTable(c->AttributeTable, true);
        // The class can be named in m_dataentry in either of two columns, so the rows are deleted
        // by each of them.
        const std::string id = IntToStr(c->ClassId);
        Connection->Execute("DELETE FROM m_dataentry WHERE ComponentClassId=" + id);
        Connection->Execute("DELETE FROM m_dataentry WHERE ClassId=" + id);
        Connection->Execute("DELETE FROM m_classes WHERE ClassId=" + id);
        Connection->ClassDeleted(c->ClassId);
    };
    RunInTransaction(*Connection, [&] { deleteRows(this); });
    ReportStatus("Deleted class " + name);
    // Destroys this object and its subtree. Nothing may touch a member after this line, and the
    // caller's pointer is invalid.
    Collection->Remove(this);
}

// Copies the structure and not the data: columns, their labels and settings, and the subclasses.
// Without a new name the copy is called "Walls (copy)" beside the original, or "Walls" below
// another parent. A root cannot be duplicated and gives null.
TSQLClass* TSQLClass::Duplicate(const std::string& newName, TSQLClass* newParent) {
    using sqlclasses_detail::SafeDeclaredType;
    if (!ParentClass) return nullptr;
    const std::string name = !newName.empty() ? newName : newParent ? Name : Name + " (copy)";
    TSQLClass* parent = newParent ? newParent : ParentClass;
    TSQLClass* copy = nullptr;
    // CreateSubClass gives up its own guard once it succeeds, so a failure in a later step has to
    // remove the copy here. The subclasses copied so far go with it.
    TScopeGuard removeCopy([&] {
        if (copy) parent->Subclasses().Remove(copy);
    });
    // The copy, its columns and its subclasses' copies are made in one transaction.
    RunInTransaction(*Connection, [&] {
        copy = parent->CreateSubClass(name);
        TSQLTable* source = GetAttributeTable();
        TSQLTable* target = copy->GetAttributeTable();
        const std::string targetName = copy->AttributeTable;
        std::vector<std::pair<std::string, TSQLColumn*>> sourceColumns;
        // Starts at 1 because column 0 is the key, which the new table already has.
        for (int i = 1; i < source->Columns->Count(); ++i) {
            TSQLColumn* c = (*source->Columns)[i];
            // The copy may have adopted an existing table, whose columns are kept as they are.
            if (target->HasColumn(c->Name)) continue;
            std::string type = SafeDeclaredType(c->GetDeclaredType());
            Connection->Execute("ALTER TABLE " + QuoteName(targetName) + " ADD COLUMN " + QuoteName(c->Name) +
                                (type.empty() ? std::string() : " " + type));
            sourceColumns.emplace_back(c->Name, c);
        }
        // The columns were added by plain SQL, so the table is read again before labels, units and
        // notes can be set on them.
        if (!sourceColumns.empty()) {
            target = Connection->Tables().GetByName(targetName);
            target->AnalyzeTable();
            for (auto& [columnName, from] : sourceColumns) {
                TSQLColumn* to = target->FindColumn(columnName);
                if (!to) continue;
                to->DisplayLabel = from->DisplayLabel;
                to->Units = from->Units;
                to->Notes = from->Notes;
                to->AutoValue = from->AutoValue;
                to->LookupListId = from->LookupListId;
                Connection->SaveColumnInfo(*to, true);
            }
        }
        TSQLClasses& subs = Subclasses();
        // The empty name together with an explicit parent lets the subclasses keep their names;
        // only the top class gets "(copy)".
        for (int i = 0; i < subs.Count(); ++i) subs.GetItem(i)->Duplicate(std::string(), copy);
    });
    removeCopy.Dismiss();
    ReportStatus("Duplicated class " + Name);
    return copy;
}

// Only passes the message down to the subclasses that exist in memory; it does not load any.
// ColumnDeleted below works the same way.
void TSQLClass::ClassDeleted(int64_t classId) {
    if (!FSubclasses) return;
    for (int i = 0; i < FSubclasses->Count(); ++i) FSubclasses->GetItem(i)->ClassDeleted(classId);
}

void TSQLClass::ColumnDeleted(int64_t columnId) {
    if (!FSubclasses) return;
    for (int i = 0; i < FSubclasses->Count(); ++i) FSubclasses->GetItem(i)->ColumnDeleted(columnId);
}

// Writes the settings alone. Changing AppData stores nothing until this is called.
void TSQLClass::SaveAppData() {
    Connection->Execute("UPDATE m_classes SET AppData=? WHERE ClassId=?", {AppData.get(), ClassId});
}

// Visits the class before its subclasses and never loads any, so branches not opened yet are left
// out. The first false from the callback ends the whole walk and is passed up.
bool TSQLClass::ForEachClass(const TClassCallback& callback) {
    bool result = callback(this);
    if (!result || !FSubclasses || !FSubclasses->Loaded) return result;
    for (int i = 0; i < FSubclasses->Count(); ++i) {
        result = FSubclasses->GetItem(i)->ForEachClass(callback);
        if (!result) break;
    }
    return result;
}

// Covers the themes of this class only, not those of its subclasses. Themes that are not loaded
// count as a completed walk.
bool TSQLClass::ForEachTheme(const TThemeCallback& callback) {
    if (!FThemes || !FThemes->Loaded) return true;
    for (int i = 0; i < FThemes->Count(); ++i)
        if (!FThemes->GetItem(i)->ForEach(callback)) return false;
    return true;
}

// ---- SQL over an instance's rows ----

std::string TSQLClass::GetSubFilter() {
    // Gives the ids of the class and its whole subtree, such as "7,8,9". A root gives an empty
    // text, which the callers take as no filter: its instances are all those of the entity table.
    if (!ParentClass) return std::string();
    std::string filter = IntToStr(ClassId);
    TSQLClasses& subs = Subclasses();
    for (int i = 0; i < subs.Count(); ++i) filter += "," + subs.GetItem(i)->GetSubFilter();
    return filter;
}

// Turns the id list into a condition: with the key "ActionId", class 7 alone gives
// "ActionClassId=7", and with subclass 8 it gives "ActionClassId IN (7,8)". Empty for a root.
std::string TSQLClass::GetSubFilter2() {
    const std::string filter = GetSubFilter();
    if (filter.empty()) return filter;
    const std::string column = Key().substr(0, Key().size() >= 2 ? Key().size() - 2 : 0) + "ClassId";
    if (filter.find(',') == std::string::npos) return column + "=" + filter;
    return column + " IN (" + filter + ")";
}

std::string TSQLClass::GetAttributesSQL(const std::string& fields, const std::string& where, bool ascending,
                                        bool joinFeatures, bool classFilter) {
    using sqlclasses_detail::IsEntity;
    std::vector<TSQLClass*> chain;
    for (TSQLClass* c = this; c; c = c->ParentClass) chain.insert(chain.begin(), c);
    std::string whereText = where;
    // This form starts at the class's own table and joins upwards, so it gives only instances that
    // have a row there. joinFeatures and classFilter play no part in it.
    if (!ascending) {
        std::string sql = "SELECT " + (fields.empty() ? std::string("*") : fields) + " FROM " +
                          QuoteName(AttributeTable);
        // The first entry in reverse is the class's own table, which already stands after FROM.
        for (auto it = chain.rbegin() + 1; it != chain.rend(); ++it)
            sql += " NATURAL LEFT JOIN " + QuoteName((*it)->AttributeTable);
        if (!whereText.empty()) sql += " WHERE " + whereText;
        return sql;
    }
    const TSQLClassType* own = SQLClassType;
    const std::string key = QuoteName(Key());
    // Lower-case names of the tables joined so far, so that a table named in several fields is
    // joined once.
    std::set<std::string> joined;
    std::string join = QuoteName(chain.front()->AttributeTable);
    joined.insert(LowerCase(chain.front()->AttributeTable));
    // Starts at the root and joins downwards with LEFT JOIN: an instance stays in the result even
    // without a row in one of the lower tables, and that table's columns are then NULL.
    for (size_t i = 1; i < chain.size(); ++i) {
        join += " LEFT JOIN " + QuoteName(chain[i]->AttributeTable) + " USING (" + key + ")";
        joined.insert(LowerCase(chain[i]->AttributeTable));
    }
    // These flags record which entity tables the statement already contains. The chain starts with
    // the entity table of the class's own type, so that one is set from the start.
    bool hasFeatures = IsEntity(own, "features"), hasComponents = IsEntity(own, "components");
    bool hasActions = IsEntity(own, "actions"), hasLink = false;
    if (joinFeatures) {
        if (hasComponents) join += " LEFT JOIN features USING (FeatureId)";
        if (hasActions) {
            // An action is tied to its feature through the link table and the component, so all
            // three are joined in that order.
            join += " LEFT JOIN actions_link USING (ActionId) LEFT JOIN components USING (ComponentId) LEFT JOIN "
                    "features USING (FeatureId)";
            hasLink = hasComponents = true;
        }
        hasFeatures = true;
    }
    std::string fieldList;
    if (fields.empty()) {
        // Fetches no rows; it is run only to learn the columns and the table each one comes from.
        auto cursor = Connection->GetCursor("SELECT * FROM " + join + " WHERE 1=0");
        std::string keyItem;
        std::vector<std::pair<std::string, std::vector<std::string>>> groups;
        std::vector<std::string> featureColumns;
        for (int i = 0; i < cursor->ColumnCount(); ++i) {
            TSQLColumn* c = cursor->GetSQLColumn(i);
            const std::string item = QuoteName(c->OriginTable) + "." + QuoteName(c->Name);
            if (SameText(c->Name, Key())) {
                if (keyItem.empty()) keyItem = item;
                continue;
            }
            // Columns of a joined features table go to the end. For a class of the features type
            // they are its own root columns and are grouped like the others.
            if (joinFeatures && !IsEntity(own, "features") && SameText(c->OriginTable, "features")) {
                featureColumns.push_back(item);
                continue;
            }
            if (groups.empty() || groups.back().first != c->OriginTable) groups.emplace_back(c->OriginTable, std::vector<std::string>());
            groups.back().second.push_back(item);
        }
        std::vector<std::string> items;
        if (!keyItem.empty()) items.push_back(keyItem);
        // The groups are taken in reverse, so the most specific columns come right after the key.
        // With root column a, Walls column b and Outer column c, the list is key, c, b, a.
        for (auto it = groups.rbegin(); it != groups.rend(); ++it)
            items.insert(items.end(), it->second.begin(), it->second.end());
        items.insert(items.end(), featureColumns.begin(), featureColumns.end());
        for (const std::string& s : items) fieldList += (fieldList.empty() ? "" : ", ") + s;
    } else {
        fieldList = fields;
        // A list of fields is searched for tables the statement does not contain yet. "*" names
        // none and is used as it stands.
        if (fields != "*") {
            size_t start = 0;
            while (start < fields.size()) {
                // Fields must be separated by a comma and one blank. The next search starts two
                // characters after the comma, which also ends the loop after the last field.
                size_t end = fields.find(", ", start);
                if (end == std::string::npos) end = fields.size();
                std::string table, column;
                DefaultDialect().ParseIdent(Trim(fields.substr(start, end - start)), table, column);
                start = end + 2;
                // A field without a table, or with one already joined, needs nothing more.
                if (table.empty() || joined.count(LowerCase(table))) continue;
                joined.insert(LowerCase(table));
                if (!own->LinkTable.empty() && SameText(table, own->LinkTable)) {
                    if (!hasLink) join += " LEFT JOIN actions_link USING (" + key + ")";
                    hasLink = true;
                    continue;
                }
                const TSQLClassType* type = SQLClassTypes ? SQLClassTypes->FindByTable(table) : nullptr;
                if (!type) continue;
                // A table of another type is reached in steps: the link table if this class holds
                // actions, then the other type's entity table, and finally the attribute table.
                // For an action and a field of a features attribute table that means actions_link,
                // features, then the table itself.
                if (type != own) {
                    if (IsEntity(own, "actions") && !hasLink) {
                        join += " LEFT JOIN actions_link USING (" + key + ")";
                        hasLink = true;
                    }
                    if (IsEntity(type, "features") && !hasFeatures) {
                        join += " LEFT JOIN features USING (FeatureId)";
                        hasFeatures = true;
                    } else if (IsEntity(type, "components") && !hasComponents) {
                        join += IsEntity(own, "actions") ? " LEFT JOIN components USING (ComponentId)"
                                                         : " LEFT JOIN components USING (" + key + ")";
                        hasComponents = true;
                    } else if (IsEntity(type, "actions") && !hasActions) {
                        join += " LEFT JOIN actions_link USING (" + key + ") LEFT JOIN actions USING (ActionId)";
                        hasActions = hasLink = true;
                    }
                }
                // An entity table was joined by the steps above; only an attribute table still has
                // to be added, by the key of its own type.
                if (!SameText(table, type->EntityTable))
                    join += " LEFT JOIN " + QuoteName(table) + " USING (" + QuoteName(type->AttributeTablesPK) + ")";
            }
        }
    }
    std::string sql = "SELECT " + fieldList + " FROM " + join;
    if (classFilter) {
        const std::string filter = GetSubFilter2();
        // The brackets keep an OR in the caller's condition from escaping the class filter: "a=1
        // OR b=2" becomes "ActionClassId=7 AND (a=1 OR b=2)".
        if (!filter.empty()) whereText = whereText.empty() ? filter : filter + " AND (\n" + whereText + ")";
    }
    if (!whereText.empty()) sql += " WHERE " + whereText;
    return sql;
}

std::unique_ptr<TSQLCursor> TSQLClass::GetAttributes(const std::string& where, bool ascending) {
    return Connection->GetCursor(GetAttributesSQL(std::string(), where, ascending, false, true));
}

// ---- copying instances to another class type ----

namespace sqlclasses_detail {

// Maps old instance ids to new ones during CopyAttributes. It is an ordinary table in the source
// database, and several statements below spell its name out, so both must change together.
const char* const WorkTable = "_temp_copyinstances";

// The column names of a stored table, read from the file.
std::vector<std::string> StoredColumns(TSQLConnection& connection, const std::string& table) {
    // The names come in the order of the table, so the first is the key that SharedColumns and
    // CopyClassRows skip. A missing table gives an empty list.
    std::vector<std::string> names;
    auto cursor = connection.GetCursor("SELECT name FROM pragma_table_info(?)", {table});
    while (cursor->Fetch()) names.push_back(cursor->GetText(0));
    return names;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return SameText(n, name); });
}

// Every column after the first of the source that the target has too, less the excluded ones.
std::vector<std::string> SharedColumns(const std::vector<std::string>& source, const std::vector<std::string>& target,
                                       const std::vector<std::string>& excluded) {
    // The target's key is left out too, because the insert fills it with the new id. An empty
    // target is never asked for its first name, as Contains has already failed.
    std::vector<std::string> shared;
    for (size_t i = 1; i < source.size(); ++i)
        if (Contains(target, source[i]) && !Contains(excluded, source[i]) && !SameText(source[i], target.front()))
            shared.push_back(source[i]);
    return shared;
}

// The prefix goes in front of each quoted name, as "A." does for the columns of the source table.
std::string QuotedList(const std::vector<std::string>& names, const std::string& prefix = std::string()) {
    std::string list;
    for (const std::string& n : names) list += (list.empty() ? "" : ", ") + prefix + QuoteName(n);
    return list;
}

// Parameter marks for an insert: 3 gives "?, ?, ?" and 0 gives an empty text.
std::string Marks(size_t count) {
    std::string marks;
    for (size_t i = 0; i < count; ++i) marks += i ? ", ?" : "?";
    return marks;
}

// Copies the rows a select gives (new id first) into the target with one prepared insert.
void CopyRows(TSQLConnection& source, TSQLConnection& target, const std::string& select, const std::string& insert,
              const std::function<void(TSQLCursor& row, TSQLCursor& command)>& adjust = nullptr) {
    // The select must give as many columns as the insert has marks, in the same order. adjust runs
    // between binding and executing, so what it sets replaces the value taken from the row.
    auto rows = source.GetCursor(select);
    auto command = target.GetCommand(insert);
    while (rows->Fetch()) {
        command->SetRow(*rows, true, 0);
        if (adjust) adjust(*rows, *command);
        command->Execute();
    }
}

}  // namespace sqlclasses_detail

// Gives the instances of this subtree new ids in the target and copies their data in steps: a work
// table of old and new ids, the entity rows, one namesake parent's rows, links, and then the class
// tables. The later steps all join the work table, so it has to be complete first. The two classes
// may be on different connections.
void TSQLClass::CopyAttributes(TSQLClass* toClass) {
    using namespace sqlclasses_detail;
    if (!ParentClass || !toClass || !toClass->ParentClass)
        throw EInvalidOperation("Only the instances of a class below a root can be copied");
    TSQLConnection& source = *Connection;
    TSQLConnection& target = *toClass->Connection;
    const bool oneConnection = &source == &target;
    const TSQLClassType& fromType = *SQLClassType;
    const TSQLClassType& toType = *toClass->SQLClassType;
    const std::string sourceKey = Key(), targetKey = toClass->Key();
    const std::string join = " INNER JOIN " + std::string(WorkTable) + " T ON A." + QuoteName(sourceKey) +
                             "=T.OldInstanceId";
    RunInTransaction(target, [&] {
        // The transaction covers the target connection. When the source is another one, a copy
        // that failed earlier can have left this table behind.
        source.Execute("DROP TABLE IF EXISTS " + std::string(WorkTable));
        source.Execute("CREATE TABLE " + std::string(WorkTable) +
                       " (OldInstanceId INTEGER PRIMARY KEY, NewInstanceId INTEGER, NewClassId INTEGER)");
        // New ids, and for each instance the class at the same place below the target.
        {
            std::string select = "SELECT " + QuoteName(sourceKey) + ", " + QuoteName(fromType.ClassColumn()) +
                                 " FROM " + QuoteName(fromType.EntityTable);
            const std::string filter = GetSubFilter2();
            if (!filter.empty()) select += " WHERE " + filter;
            auto instances = source.GetCursor(select);
            auto insert = source.GetCommand("INSERT INTO " + std::string(WorkTable) +
                                            " (OldInstanceId, NewInstanceId, NewClassId) VALUES (?, ?, ?)");
            // Remembers the class of the previous row, so a run of instances of one class searches
            // the tree once.
            int32_t lastClassId = -1;
            TSQLClass* counterpart = nullptr;
            while (instances->Fetch()) {
                const int32_t classId = instances->GetInteger(1);
                if (classId != lastClassId) {
                    lastClassId = classId;
                    counterpart = nullptr;
                    // Follows the names from this class down to the instance's class and takes the
                    // same way below the target. An instance of this class itself has an empty
                    // path and goes to toClass; one of "Outer->Brick" needs a "Brick" below an
                    // "Outer" there.
                    if (TSQLClass* from = FindSubClass(classId)) {
                        std::vector<std::string> path;
                        for (TSQLClass* c = from; c && c != this; c = c->ParentClass) path.insert(path.begin(), c->Name);
                        counterpart = toClass;
                        for (const std::string& name : path)
                            if (counterpart) counterpart = counterpart->Subclasses().Find(name);
                    }
                }
                // Without a class of the same path the instance gets no new id, and so none of the
                // steps below copies it.
                if (!counterpart) continue;
                insert->ExecuteParams({instances->GetInt64(0), target.GetUniqueId(), counterpart->ClassId});
            }
        }
        // The entity rows, and the rows of a namesake parent.
        const std::vector<std::string> fromEntity = StoredColumns(source, fromType.EntityTable);
        const std::vector<std::string> toEntity = StoredColumns(target, toType.EntityTable);
        // The columns that point to a parent instance, such as "ParentActionId". They are copied
        // only if both entity tables have theirs.
        const std::string fromParent = "Parent" + sourceKey, toParent = "Parent" + targetKey;
        const bool parents = Contains(fromEntity, fromParent) && Contains(toEntity, toParent);
        const std::vector<std::string> entityColumns =
            SharedColumns(fromEntity, toEntity, {fromType.ClassColumn(), toType.ClassColumn(), fromParent, toParent});
        std::string select = "SELECT T.NewInstanceId, T.NewClassId";
        std::string insert = "INSERT INTO " + QuoteName(toType.EntityTable) + " (" + QuoteName(targetKey) + ", " +
                             QuoteName(toType.ClassColumn());
        // Counts the marks of the insert: new id and new class id, then the parent if there is
        // one, then the shared columns. Select and insert must grow together in this order.
        size_t count = 2;
        if (parents) {
            select += ", A." + QuoteName(fromParent);
            insert += ", " + QuoteName(toParent);
            ++count;
        }
        if (!entityColumns.empty()) {
            select += ", " + QuotedList(entityColumns, "A.");
            insert += ", " + QuotedList(entityColumns);
        }
        count += entityColumns.size();
        CopyRows(source, target, select + " FROM " + QuoteName(fromType.EntityTable) + " A" + join,
                 insert + ") VALUES (" + Marks(count) + ")", [&](TSQLCursor& row, TSQLCursor& command) {
                     // Column 2 holds the old id of the parent instance; NULL, zero and negative
                     // values need no translation. If instance 12 was copied as 50, a row with
                     // parent 12 is inserted with parent 50.
                     if (!parents || row.IsNull(2) || row.GetInt64(2) <= 0) return;
                     // The parent instance is a copied one: it takes its new id.
                     auto lookup = source.GetCursor("SELECT NewInstanceId FROM " + std::string(WorkTable) +
                                                    " WHERE OldInstanceId=?",
                                                    {row.GetInt64(2)});
                     if (lookup->Fetch()) command.SetInt64(2, lookup->GetInt64(0));
                 });
        // Climbs both trees in step and copies the rows of the first pair of parents with the same
        // name at the same height, then stops. The roots are left out, since their entity rows are
        // already copied.
        for (TSQLClass *s = ParentClass, *t = toClass->ParentClass; s->ParentClass && t->ParentClass;
             s = s->ParentClass, t = t->ParentClass) {
            if (s->Name != t->Name) continue;
            const std::vector<std::string> shared =
                SharedColumns(StoredColumns(source, s->AttributeTable), StoredColumns(target, t->AttributeTable), {});
            CopyRows(source, target,
                     "SELECT T.NewInstanceId" + (shared.empty() ? std::string() : ", " + QuotedList(shared, "A.")) +
                         " FROM " + QuoteName(s->AttributeTable) + " A" + join,
                     "INSERT INTO " + QuoteName(t->AttributeTable) + " (" + QuoteName(targetKey) +
                         (shared.empty() ? std::string() : ", " + QuotedList(shared)) + ") VALUES (" +
                         Marks(shared.size() + 1) + ")");
            break;
        }
        // Components that became actions stay linked as the components were.
        if (oneConnection && SameText(fromType.EntityTable, "components") && SameText(toType.EntityTable, "actions")) {
            // The new rows carry ComponentId 0: they link the action to the feature and no longer
            // to a component. Photographs and documents are linked in the same way.
            const std::string key = QuoteName(sourceKey);
            source.Execute("INSERT INTO actions_link (FeatureId, ComponentId, ActionId) SELECT FeatureId, 0, "
                           "T.NewInstanceId FROM components L INNER JOIN _temp_copyinstances T On L." +
                           key + "=T.OldInstanceId");
            source.Execute("INSERT INTO photographs_link (FeatureId, ComponentId, ActionId, PhotoId) SELECT FeatureId, "
                           "0, T.NewInstanceId, PhotoId FROM photographs_link L INNER JOIN _temp_copyinstances T On L." +
                           key + "=T.OldInstanceId");
            source.Execute("INSERT INTO documents_link (FeatureId, ComponentId, ActionId, DocumentId) SELECT "
                           "FeatureId, 0, T.NewInstanceId, DocumentId FROM documents_link L INNER JOIN "
                           "_temp_copyinstances T On L." +
                           key + "=T.OldInstanceId");
        }
        CopyClassRows(toClass);
    });
    // Dropped after the commit, when nothing needs the old ids any more.
    source.Execute("DROP TABLE IF EXISTS " + std::string(WorkTable));
    ReportStatus("Copied attributes of " + Name);
}

// Copies the rows of this class's table through the work table, then does the same for subclasses
// that have a namesake. The descent matches names as the choice of new classes in CopyAttributes
// does.
void TSQLClass::CopyClassRows(TSQLClass* toClass) {
    using namespace sqlclasses_detail;
    TSQLConnection& source = *Connection;
    TSQLConnection& target = *toClass->Connection;
    // Called for their side effect: both classes then have a table name and an existing table.
    GetAttributeTable();
    toClass->GetAttributeTable();
    const std::vector<std::string> from = StoredColumns(source, AttributeTable);
    std::vector<std::string> to = StoredColumns(target, toClass->AttributeTable);
    std::vector<std::string> columns;
    for (size_t i = 1; i < from.size(); ++i) {
        // A source column named like the target's key would appear twice in the insert.
        if (SameText(from[i], toClass->Key())) continue;
        // A column the target lacks is added with its declared type, so no data of the source is
        // dropped. If the type is unknown or rejected, the column gets none.
        if (!Contains(to, from[i])) {
            TSQLColumn* c = source.Tables().GetByName(AttributeTable)->FindColumn(from[i]);
            const std::string type = c ? SafeDeclaredType(c->GetDeclaredType()) : std::string();
            target.GetCommand("ALTER TABLE " + QuoteName(toClass->AttributeTable) + " ADD COLUMN " + QuoteName(from[i]) +
                              (type.empty() ? std::string() : " " + type))
                ->Execute();
            to.push_back(from[i]);
        }
        columns.push_back(from[i]);
    }
    // The columns were added by plain commands, so the cached descriptions no longer match the
    // tables.
    target.InvalidateTables();
    CopyRows(source, target,
             "SELECT T.NewInstanceId" + (columns.empty() ? std::string() : ", " + QuotedList(columns, "A.")) + " FROM " +
                 QuoteName(AttributeTable) + " A INNER JOIN " + WorkTable + " T ON A." + QuoteName(Key()) +
                 "=T.OldInstanceId",
             "INSERT INTO " + QuoteName(toClass->AttributeTable) + " (" + QuoteName(toClass->Key()) +
                 (columns.empty() ? std::string() : ", " + QuotedList(columns)) + ") VALUES (" +
                 Marks(columns.size() + 1) + ")");
    TSQLClasses& subs = Subclasses();
    for (int i = 0; i < subs.Count(); ++i)
        if (TSQLClass* namesake = toClass->Subclasses().Find(subs.GetItem(i)->Name))
            subs.GetItem(i)->CopyClassRows(namesake);
}

// ---- ordered rows ----

TSQLClass* TSQLObject::ParentClass() const { return FCollection ? FCollection->ParentClass : nullptr; }

int TSQLObject::Index() const { return FCollection ? FCollection->IndexOf(this) : -1; }

// Destroys this object when it is in a collection; nothing may use it afterwards.
void TSQLObject::Delete() {
    if (FCollection) FCollection->Delete(this);
}

// The table named here must have a rowid and the columns ClassId, Ordinal and Profile, which the
// statements below rely on.
TSQLCollection::TSQLCollection(TSQLClass* parentClass, TSQLObjectFactory objectClass, std::string tableName,
                               int32_t profile)
    : ParentClass(parentClass), ObjectClass(std::move(objectClass)), TableName(std::move(tableName)),
      Profile(profile) {}

TSQLCollection::~TSQLCollection() = default;

int TSQLCollection::IndexOf(const TSQLObject* object) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == object) return static_cast<int>(i);
    return -1;
}

// Makes the object for a row that already exists; nothing is written.
TSQLObject* TSQLCollection::AddLoaded(int64_t rowId) {
    FItems.push_back(ObjectClass ? ObjectClass(this) : std::make_unique<TSQLObject>(this));
    FItems.back()->RowId = rowId;
    return FItems.back().get();
}

// Drops only the object; the row stays in the table. Delete removes both.
void TSQLCollection::Remove(TSQLObject* object) {
    const int index = IndexOf(object);
    if (index >= 0) FItems.erase(FItems.begin() + index);
}

TSQLObject* TSQLCollection::New() {
    TSQLConnection* c = ParentClass->Connection;
    // Ordinals count from 0, so the number of objects is the next free one: after rows 0 to 2 the
    // new row gets 3.
    c->Execute("INSERT INTO " + QuoteName(TableName) + " (ClassId, Ordinal) VALUES (?, ?)",
               {ParentClass->ClassId, Count()});
    return AddLoaded(c->GetLastInsertId());
}

void TSQLCollection::Delete(TSQLObject* object) {
    const int index = IndexOf(object);
    if (index < 0) return;
    TSQLConnection* c = ParentClass->Connection;
    c->Execute("DELETE FROM " + QuoteName(TableName) + " WHERE rowid=?", {object->RowId});
    // Closes the gap so that an ordinal equals its position in the list: after deleting position 1
    // of four, ordinals 2 and 3 become 1 and 2.
    c->Execute("UPDATE " + QuoteName(TableName) + " SET Ordinal=Ordinal-1 WHERE ClassId=? AND Ordinal>? AND Profile=?",
               {ParentClass->ClassId, index, Profile});
    FItems.erase(FItems.begin() + index);
}

// Shifts the rows between the two places by one and then puts the moved row in the gap. From 1 to
// 3, ordinals 2 and 3 become 1 and 2 and the moved row gets 3; from 3 to 1, ordinals 1 and 2
// become 2 and 3. The moved row is outside both ranges and is set by its rowid.
void TSQLCollection::Move(int fromIndex, int toIndex) {
    if (fromIndex == toIndex) return;
    if (fromIndex < 0 || fromIndex >= Count() || toIndex < 0 || toIndex >= Count())
        throw EListError(Format("List index out of bounds (%d)", fromIndex < 0 || fromIndex >= Count() ? fromIndex : toIndex));
    TSQLConnection* c = ParentClass->Connection;
    const std::string table = QuoteName(TableName);
    if (fromIndex < toIndex)
        c->Execute("UPDATE " + table + " SET Ordinal=Ordinal-1 WHERE ClassId=? AND Profile=? AND Ordinal>? AND Ordinal<=?",
                   {ParentClass->ClassId, Profile, fromIndex, toIndex});
    else
        c->Execute("UPDATE " + table + " SET Ordinal=Ordinal+1 WHERE ClassId=? AND Profile=? AND Ordinal>=? AND Ordinal<?",
                   {ParentClass->ClassId, Profile, toIndex, fromIndex});
    c->Execute("UPDATE " + table + " SET Ordinal=? WHERE rowid=?", {toIndex, FItems[static_cast<size_t>(fromIndex)]->RowId});
    std::unique_ptr<TSQLObject> item = std::move(FItems[static_cast<size_t>(fromIndex)]);
    FItems.erase(FItems.begin() + fromIndex);
    // toIndex is the final position, so it needs no correction after the erase: moving b from 1 to
    // 3 in a, b, c, d leaves a, c, d, and inserting at 3 gives a, c, d, b.
    FItems.insert(FItems.begin() + toIndex, std::move(item));
}

// ---- themes ----

TSQLTheme::TSQLTheme(TSQLThemes* collection) : Collection(collection) {
    if (collection) {
        ParentClass = collection->ParentClass;
        ParentTheme = collection->ParentTheme;
        if (ParentClass) Connection = ParentClass->Connection;
    }
}

TSQLTheme::~TSQLTheme() = default;

// Filled at first use from the theme snapshot. The factory comes from the collection this theme is
// in, so nested themes are of the same kind.
TSQLThemes& TSQLTheme::SubThemes() {
    if (!FSubThemes)
        FSubThemes = std::make_unique<TSQLThemes>(this, Collection ? Collection->ThemeClass : TSQLThemeFactory());
    if (!FSubThemes->Loaded) FSubThemes->Load();
    return *FSubThemes;
}

void TSQLTheme::Delete() {
    Connection->Execute("DELETE FROM m_themes WHERE ThemeId=?", {ThemeId});
    // Destroys this theme and the subthemes it holds; nothing may follow that uses a member.
    if (Collection) Collection->Remove(this);
}

// The database is changed first, so a failed statement leaves the old name in the object.
void TSQLTheme::Rename(const std::string& newName) {
    if (newName == ThemeName) return;
    Connection->Execute("UPDATE m_themes SET ThemeName=? WHERE ThemeId=?", {TTextParam(newName), ThemeId});
    ThemeName = newName;
}

// The theme comes before its subthemes, and subthemes that are not loaded are left out. A false
// from the callback stops the walk at all levels.
bool TSQLTheme::ForEach(const TThemeCallback& callback) {
    bool result = callback(this);
    if (!result || !FSubThemes || !FSubThemes->Loaded) return result;
    for (int i = 0; i < FSubThemes->Count(); ++i) {
        result = FSubThemes->GetItem(i)->ForEach(callback);
        if (!result) break;
    }
    return result;
}

// Unlike ForEach, this loads the subthemes while searching, so it also finds themes in branches
// not opened yet.
TSQLTheme* TSQLTheme::FindTheme(int32_t themeId) {
    if (ThemeId == themeId) return this;
    return SubThemes().FindTheme(themeId);
}

TSQLThemes::TSQLThemes(TSQLClass* parentClass, TSQLThemeFactory themeClass)
    : ParentClass(parentClass), ParentTheme(nullptr), ThemeClass(std::move(themeClass)) {}

TSQLThemes::TSQLThemes(TSQLTheme* parentTheme, TSQLThemeFactory themeClass)
    : ParentClass(parentTheme ? parentTheme->ParentClass : nullptr), ParentTheme(parentTheme),
      ThemeClass(std::move(themeClass)) {}

TSQLThemes::~TSQLThemes() = default;

TSQLTheme* TSQLThemes::AddItem() {
    FItems.push_back(ThemeClass ? ThemeClass(this) : std::make_unique<TSQLTheme>(this));
    return FItems.back().get();
}

void TSQLThemes::Load() {
    // Set first, so that a request from AfterLoad for this same collection does not load it again.
    Loaded = true;
    if (!ParentClass || !ParentClass->SQLClassTypes) return;
    // Themes at the top level of a class have the parent id 0.
    const int32_t wanted = ParentTheme ? ParentTheme->ThemeId : 0;
    for (const TSQLThemeRow& row : ParentClass->SQLClassTypes->ThemesResult) {
        if (row.ClassId < ParentClass->ClassId) continue;
        if (row.ClassId > ParentClass->ClassId) break;
        // Within a class the rows are sorted by parent theme, so the first larger parent ends the
        // search: for parent 4, rows of parents 0 to 3 are skipped and parent 5 stops it.
        if (row.ParentThemeId > wanted) break;
        if (row.ParentThemeId != wanted) continue;
        TSQLTheme* theme = AddItem();
        theme->ThemeId = row.ThemeId;
        theme->ThemeName = row.ThemeName;
        theme->SQLStatement = row.SQLStatement;
        theme->AppData = sqlclasses_detail::AppDataFrom(row.AppData);
        theme->AfterLoad();
    }
}

// The row is inserted before the object is made, so a failed insert adds nothing to the list. The
// id has to be read before the next insert on this connection.
TSQLTheme* TSQLThemes::New(const std::string& name, const std::string& sql) {
    TSQLConnection* c = ParentClass->Connection;
    c->Execute("INSERT INTO m_themes (ClassId, ParentThemeId, ThemeName, SQLStatement) VALUES (?, ?, ?, ?)",
               {ParentClass->ClassId, ParentTheme ? ParentTheme->ThemeId : 0, TTextParam(name), TTextParam(sql)});
    TSQLTheme* theme = AddItem();
    theme->ThemeName = name;
    theme->SQLStatement = sql;
    theme->ThemeId = static_cast<int32_t>(c->GetLastInsertId());
    return theme;
}

// Searches depth first together with TSQLTheme::FindTheme, each calling the other one level
// further down; null means the id is not below this collection.
TSQLTheme* TSQLThemes::FindTheme(int32_t themeId) {
    for (const auto& t : FItems)
        if (TSQLTheme* found = t->FindTheme(themeId)) return found;
    return nullptr;
}

void TSQLThemes::Remove(TSQLTheme* theme) {
    for (auto it = FItems.begin(); it != FItems.end(); ++it)
        if (it->get() == theme) {
            // Destroys the theme and invalidates the iterator, hence the return right after it.
            FItems.erase(it);
            return;
        }
}

}  // namespace tarvik
