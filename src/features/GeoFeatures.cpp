/*
 * Keeps one level of a tree of feature classes and recurses into the child collections of its
 * items for most searches and for matching. Creation runs inside an update bracket: an item is
 * added, given a free name and its types, and in a database-store project then tied to a database
 * class made below the parent's class. The bracket methods pair the base class's update state with
 * a transaction, and FTransactions remembers which brackets hold one. Database() gates all
 * database work, so in an older project the same methods change only the objects in memory.
 */
#include "features/GeoFeatures.h"

#include "features/GeoFeature.h"
#include "features/MapTable.h"
#include "platform/rtl/Assert.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "project/MapDatabases.h"
#include "project/Project.h"
#include "projectdb/Layer.h"
#include "projectdb/SQLClasses.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"
#include "symbology/GeoQueries.h"

#include <set>

namespace tarvik {

TARVIK_REGISTER_CLASS(TGeoFeatures, TCustomFeatures) {}

TGeoFeatures::TGeoFeatures(TProject* Project) : TCustomFeatures(Project, ItemClassOf<TGeoFeature>()) {}

TGeoFeatures::TGeoFeatures(TMapObject* Parent) : TCustomFeatures(Parent, ItemClassOf<TGeoFeature>()) {}

// The cast is unchecked and relies on the constructors above, which hand TGeoFeature to the base
// as the item class.
TGeoFeature* TGeoFeatures::GetItem(int Index) const {
    return static_cast<TGeoFeature*>(TCustomFeatures::GetItem(Index));
}

TGeoFeature* TGeoFeatures::Add() {
    return static_cast<TGeoFeature*>(TCustomFeatures::Add());
}

bool TGeoFeatures::DatabaseStore() const {
    // Strictly above the limit: 3.999 itself still counts as the older store, 4.0 as the database
    // store. Without a project the answer is false.
    return Project() && Project()->MapVersion() > 3.999;
}

bool TGeoFeatures::IsTopLevel() const {
    // A null parent also counts as top level, because the cast of null gives null.
    return dynamic_cast<TGeoFeature*>(Parent()) == nullptr;
}

// Null in three cases: the project is of the older store, it has no project database, or the
// connection is of another class. Callers test the result instead of repeating these checks.
TTarvikSQLite* TGeoFeatures::Database() const {
    if (!DatabaseStore()) return nullptr;
    TMapDatabase* db = Project()->ProjectDB();
    return db ? dynamic_cast<TTarvikSQLite*>(db->SQLConnection()) : nullptr;
}

TFeatureClass* TGeoFeatures::ParentDbClass() const {
    TTarvikSQLite* db = Database();
    if (!db || !db->RootFeatureClass) return nullptr;
    auto* owner = dynamic_cast<TGeoFeature*>(Parent());
    // The top level hangs below the root class. Deeper levels prefer the class already bound to
    // the owner and search the tree by class id only when none is bound, so an owner that is not
    // bound yet still finds its place.
    if (!owner) return db->RootFeatureClass;
    if (owner->TarvikClass()) return owner->TarvikClass();
    return db->RootFeatureClass->FindSubclass(owner->FeatureClassId());
}

// ---------------------------------------------------------------------------------------------
// creation

std::string TGeoFeatures::FreeName(const std::string& Name, const TGeoFeature* Item) const {
    TTarvikSQLite* db = Database();
    auto tableOf = [&](const std::string& candidate) {
        return Item->AttributeTableName(candidate, const_cast<TGeoFeatures*>(this));
    };
    auto nameTaken = [&](const std::string& candidate) { return NameTaken(candidate); };
    // A table left behind by a deleted class must not be adopted by a new one. Looked up, not
    // looked for in the catalogue: a scan of it for every new class made an import of
    // thousands of classes quadratic.
    auto tableTaken = [&](const std::string& candidate) { return db && db->TableNameTaken(tableOf(candidate)); };
    // The usual case ends here, before any table list is read. Both tests are needed: a name can
    // be free among the classes while its table still exists.
    if (!nameTaken(Name) && !tableTaken(Name)) return Name;
    // Taken: the tables that may be the candidates' are read once, so that the k-th class of
    // one name costs no k queries. Every candidate's table begins with the name's own, as
    // "Name (2)" adds its number to it.
    std::set<std::string> tables;
    if (db) {
        std::string pattern;
        for (const char c : tableOf(Name)) {
            // Underscore and percent are wildcards of LIKE, so they are escaped along with the
            // escape character itself: a table name a_b becomes the pattern a\_b%. Unescaped, it
            // would also fetch names such as axb and make the set larger than needed.
            if (c == '_' || c == '%' || c == '\\') pattern += '\\';
            pattern += c;
        }
        TStringList found;
        db->SelectTextList(R"(SELECT name FROM sqlite_master WHERE type='table' AND name LIKE ? ESCAPE '\')", found,
                           false, {pattern + "%"});
        for (int i = 0; i < found.Count(); ++i) tables.insert(LowerCase(found[i]));
    }
    // Numbering starts at 2, as the plain name counts as the first. With "Road" in use and a table
    // left for "Road (2)", the result is "Road (3)".
    for (int n = 2;; ++n) {
        const std::string candidate = Name + " (" + IntToStr(n) + ")";
        // The set is asked in lower case on both sides, since SQLite table names ignore case. It
        // comes before tableTaken so that numbers already used cost no query.
        if (nameTaken(candidate) || tables.count(LowerCase(tableOf(candidate)))) continue;
        // Attached databases are asked by name, as for the name itself.
        if (tableTaken(candidate)) continue;
        return candidate;
    }
}

// Name and allowed types must be set on Feature before the call, as both are copied into the
// database class here. The types go to the class and to its layer, and NewFromDb later reads them
// back from the layer.
void TGeoFeatures::CreateDbClass(TGeoFeature* Feature) {
    TTarvikSQLite* db = Database();
    if (!db) return;
    TFeatureClass* parent = ParentDbClass();
    if (!parent) {
        auto* owner = dynamic_cast<TGeoFeature*>(Parent());
        AssertionFailed("MapInterface", Format("Parent class %d not found", owner ? owner->FeatureClassId() : 1).c_str());
    }
    auto* created = dynamic_cast<TFeatureClass*>(parent->CreateSubClass(Feature->GetName()));
    if (!created) AssertionFailed("MapInterface", "Feature class not created");
    Feature->BindTarvikClass(created);
    created->SetAllowedTypes(Feature->GetAllowedTypes());
    created->Layer().SetAllowedTypes(Feature->GetAllowedTypes());
}

TGeoFeature* TGeoFeatures::New(const std::string& Name, TFeatureType FeatureType, bool Temporary, TObject* Style) {
    BeginUpdate();
    TGeoFeature* item = nullptr;
    // Armed only after BeginUpdate, so an exception from here on cancels exactly the one bracket
    // that was opened.
    TScopeGuard cancelUpdate([this] { CancelUpdate(false); });
    item = Add();
    // The item has to exist before its name is chosen, because FreeName asks the item itself which
    // attribute table a candidate name would get.
    item->SetName(FreeName(Name, item));
    item->SetFeatureType(FeatureType);
    item->SetTempFeature(Temporary);
    if (DatabaseStore()) CreateDbClass(item);
    // Dismissed before EndUpdate, which lowers the bracket count before it commits. With the guard
    // still armed, a failing commit would cancel the same bracket a second time.
    cancelUpdate.Dismiss();
    EndUpdate();
    // A class below another takes the style that one holds.
    if (!Style)
        if (auto* owner = dynamic_cast<TGeoFeature*>(Parent()); owner && owner->HeldDefaultStyle())
            item->ApplyDefaultStyle(owner->HeldDefaultStyle(), false);
    return item;
}

TGeoFeature* TGeoFeatures::New(const std::string& Name, TFeatureTypes5 AllowedTypes, TObject* DefaultStyle) {
    using enum TFeatureType5;
    if (!DatabaseStore()) {
        // The older store gives a class one kind, so the set is reduced to one: polygons alone
        // make an area class, any other set with lines or polygons a line class, points alone a
        // symbol class. Points with polygons thus give ftLines, and an empty set stays
        // undetermined.
        TFeatureType kind = TFeatureType::ftUndetermined;
        if (AllowedTypes == TFeatureTypes5{ft5Polygons})
            kind = TFeatureType::ftArea;
        else if (AllowedTypes.Contains(ft5Lines) || AllowedTypes.Contains(ft5Polygons))
            kind = TFeatureType::ftLines;
        else if (AllowedTypes == TFeatureTypes5{ft5Points})
            kind = TFeatureType::ftSymbol;
        return New(Name, kind, false, DefaultStyle);
    }
    BeginUpdate();
    TGeoFeature* item = nullptr;
    TScopeGuard cancelUpdate([this] { CancelUpdate(false); });
    item = Add();
    const std::string name = FreeName(Name, item);
    item->BeginUpdate();
    // Guards run in reverse order of their creation, so on an exception the item's bracket is
    // cancelled before the collection's, matching how they were opened.
    TScopeGuard cancelItemUpdate([item] { item->CancelUpdate(false); });
    item->SetName(name);
    item->SetAllowedTypes(AllowedTypes);
    // Made while both brackets are open, after the name and types it copies, so a failure here
    // also undoes the new class's database changes.
    CreateDbClass(item);
    cancelItemUpdate.Dismiss();
    item->EndUpdate();
    cancelUpdate.Dismiss();
    EndUpdate();
    return item;
}

TGeoFeature* TGeoFeatures::New(const std::string& Name, TGeoFeature* LikeFeature) {
    // In the older store a class with children is mirrored by a group, so only a childless one is
    // copied by type. The database store takes the first branch for both. A text class becomes a
    // points class and does not take over the default style.
    if (DatabaseStore() || LikeFeature->ChildFeatures()->Count() == 0) {
        if (LikeFeature->GetFeatureType() == TFeatureType::ftText)
            return New(Name, TFeatureTypes5{TFeatureType5::ft5Points}, nullptr);
        TGeoFeature* item = New(Name, LikeFeature->GetAllowedTypes(), nullptr);
        if (LikeFeature->HeldDefaultStyle()) item->ApplyDefaultStyle(LikeFeature->HeldDefaultStyle(), false);
        return item;
    }
    return NewGroup(Name, false);
}

TGeoFeature* TGeoFeatures::NewGroup(const std::string& Name, bool Temporary) {
    // In the database store a group is simply a class with an empty set of allowed types, so it
    // gets a database class like the others. The older store marks it with a flag instead.
    if (DatabaseStore()) return New(Name, TFeatureTypes5{}, nullptr);
    auto* item = static_cast<TGeoFeature*>(TCustomFeatures::New(Name, TFeatureType::ftUndetermined, Temporary));
    item->SetIsGroup(true);
    return item;
}

// Takes the name unchanged, without FreeName, since the database class already owns it. The result
// is not bound yet; SyncFeatureClasses does that right after.
TGeoFeature* TGeoFeatures::NewFromDb(TFeatureClass* AClass) {
    TGeoFeature* item = Add();
    item->SetName(AClass->Name);
    item->SetFeatureClassId(AClass->ClassId);
    item->SetAllowedTypes(AClass->Layer().AllowedTypes());
    // The "Simple styles" default style of a class with application data comes with styles.
    return item;
}

// ---------------------------------------------------------------------------------------------
// lookups

TCustomFeature* TGeoFeatures::GetById(int32_t Id) const {
    for (int i = 0; i < Count(); ++i) {
        TGeoFeature* item = GetItem(i);
        if (item->GetId() == Id) return item;
        // Searches the whole subtree, queries included, so a child's match is found before the
        // queries of the class itself.
        if (TCustomFeature* found = item->ChildFeatures()->GetById(Id)) return found;
        if (TCustomFeature* found = item->GeoQueries()->GetById(Id)) return found;
    }
    return nullptr;
}

TGeoFeature* TGeoFeatures::GetGeoFeatureById(int32_t Id) const {
    for (int i = 0; i < Count(); ++i) {
        TGeoFeature* item = GetItem(i);
        if (item->GetId() == Id) return item;
        if (TGeoFeature* found = item->ChildFeatures()->GetGeoFeatureById(Id)) return found;
    }
    return nullptr;
}

TMapTable* TGeoFeatures::FindTable(int32_t TableId) const {
    for (int i = 0; i < Count(); ++i) {
        TGeoFeature* item = GetItem(i);
        // Only classes with a database class id can answer for the features table or an attribute
        // table. Id 1 goes to the first such class met, and id 0 is kept from matching an
        // attribute table.
        if (item->FeatureClassId() > 0) {
            if (TableId == 1) return item->FeatureTable();
            if (TableId != 0 && TableId == item->AttributeTableId()) return item->AttributeTable();
        }
        if (TMapTable* found = item->DetailTables()->GetById(TableId)) return found;
        if (TMapTable* found = item->ChildFeatures()->FindTable(TableId)) return found;
    }
    return nullptr;
}

TMapTable* FindProjectTable(TProject* Project, int32_t TableId) {
    if (!Project) return nullptr;
    if (Project->GeoFeatures())
        if (TMapTable* found = Project->GeoFeatures()->FindTable(TableId)) return found;
    return Project->MasterTables() ? Project->MasterTables()->GetById(TableId) : nullptr;
}

TCustomFeature* TGeoFeatures::GetGeoQueryById(int32_t Id) const {
    for (int i = 0; i < Count(); ++i) {
        TGeoFeature* item = GetItem(i);
        if (TCustomFeature* found = item->GeoQueries()->GetById(Id)) return found;
        if (TCustomFeature* found = item->ChildFeatures()->GetGeoQueryById(Id)) return found;
    }
    return nullptr;
}

// A class's children are tried before its next sibling, so a child of the first class wins over a
// second class of the same name. Recurse reaches one level down only; deeper classes are found by
// their path.
TGeoFeature* TGeoFeatures::GetByName(const std::string& Name, bool Recurse) const {
    for (int i = 0; i < Count(); ++i) {
        TGeoFeature* item = GetItem(i);
        if (SameText(item->GetName(), Name)) return item;
        if (Recurse) {
            TGeoFeatures* children = item->ChildFeatures();
            for (int j = 0; j < children->Count(); ++j)
                if (SameText(children->GetItem(j)->GetName(), Name)) return children->GetItem(j);
        }
    }
    // The search starts at position 1, so a separator at the very start does not by itself turn
    // the name into a path.
    if (Recurse && Name.find(MapPathSeparator, 1) != std::string::npos) return GetByPath(Name);
    return nullptr;
}

TGeoFeature* TGeoFeatures::GetByPath(const std::string& Path) const {
    for (int i = 0; i < Count(); ++i) {
        TGeoFeature* item = GetItem(i);
        if (SameText(item->GetPath(), Path)) return item;
        if (TGeoFeature* found = item->ChildFeatures()->GetByPath(Path)) return found;
    }
    return nullptr;
}

TGeoFeature* TGeoFeatures::GetByFeatureClassId(int32_t AFeatureClassId, bool Recurse) const {
    for (int i = 0; i < Count(); ++i) {
        TGeoFeature* item = GetItem(i);
        if (item->FeatureClassId() == AFeatureClassId) return item;
        if (Recurse)
            if (TGeoFeature* found = item->ChildFeatures()->GetByFeatureClassId(AFeatureClassId, true)) return found;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// the whole level

bool TGeoFeatures::IsEmpty() {
    for (int i = 0; i < Count(); ++i)
        if (!GetItem(i)->IsEmpty()) return false;
    return true;
}

// Descends into the child collections itself, whereas ResetBounds and ClearIndexes call only the
// classes of this level.
void TGeoFeatures::RecalcBounds() {
    for (int i = 0; i < Count(); ++i) {
        GetItem(i)->RecalcBounds();
        GetItem(i)->ChildFeatures()->RecalcBounds();
    }
}

void TGeoFeatures::ResetBounds() {
    for (int i = 0; i < Count(); ++i) GetItem(i)->ResetBounds();
}

void TGeoFeatures::ClearIndexes(bool DeleteStorage) {
    for (int i = 0; i < Count(); ++i) GetItem(i)->ClearIndex(DeleteStorage);
}

// Appends to List without clearing it, so a caller can gather several levels into one vector.
void TGeoFeatures::CollectDetailTables(std::vector<TObject*>& List) const {
    for (int i = 0; i < Count(); ++i) {
        TMapTables* tables = GetItem(i)->DetailTables();
        for (int j = 0; j < tables->Count(); ++j) List.push_back(tables->GetItem(j));
    }
}

// ---------------------------------------------------------------------------------------------
// brackets

void TGeoFeatures::BeginUpdate() {
    TCustomFeatures::BeginUpdate();
    // No transaction is started while the project is not open. Counting only after Start succeeds
    // keeps a failed start from being matched by a later commit or rollback.
    if (TTarvikSQLite* db = Database(); db && Project()->IsOpen()) {
        db->Start(true);
        ++FTransactions;
    }
}

void TGeoFeatures::EndUpdate() {
    TCustomFeatures::EndUpdate();
    // A bracket opened without a transaction must not commit one. If an outer bracket began before
    // the project was open and an inner one after, the inner end lowers the count from 1 to 0 and
    // commits, and the outer end returns here.
    if (FTransactions == 0) return;
    --FTransactions;
    if (TTarvikSQLite* db = Database()) db->Commit(false);
}

void TGeoFeatures::CancelUpdate(bool ModifyProject) {
    TCustomFeatures::CancelUpdate(ModifyProject);
    if (FTransactions == 0) return;
    --FTransactions;
    if (TTarvikSQLite* db = Database()) db->Rollback(false);
}

// ---------------------------------------------------------------------------------------------
// matching with the project database

void TGeoFeatures::SyncFeatureClasses(TSQLClasses& Classes) {
    std::set<TGeoFeature*> matched;
    for (int i = 0; i < Classes.Count(); ++i) {
        auto* dbClass = dynamic_cast<TFeatureClass*>(Classes.GetItem(i));
        if (!dbClass) continue;
        // Searched on this level only, as the children are matched by the recursive call below.
        // For a match the database decides the name, while the allowed types go from the feature
        // to the database class.
        TGeoFeature* feature = GetByFeatureClassId(dbClass->ClassId, false);
        if (feature)
            feature->SetName(dbClass->Name);
        else
            feature = NewFromDb(dbClass);
        matched.insert(feature);
        feature->BindTarvikClass(dbClass);
        dbClass->SetAllowedTypes(feature->GetAllowedTypes());
        feature->ChildFeatures()->SyncFeatureClasses(dbClass->Subclasses());
    }
    // Runs last, when new and matched classes are all in the set, and backwards, so an item
    // leaving the list does not shift those still to be visited. With ids 5 and 7 here and 7 and 9
    // in Classes, 7 is renamed, 9 is made and 5 is freed. An empty Classes frees the whole level.
    for (int i = Count() - 1; i >= 0; --i)
        if (!matched.count(GetItem(i))) GetItem(i)->Free();
}

// The opposite direction of SyncFeatureClasses: the database tree is built from the objects. Each
// parent is created before its children, which need it as ParentClass. Names are used as they are,
// and no bracket is opened here.
void TGeoFeatures::CreateDbFeatureClasses(TFeatureClass* ParentClass) {
    for (int i = 0; i < Count(); ++i) {
        TGeoFeature* feature = GetItem(i);
        auto* created = dynamic_cast<TFeatureClass*>(ParentClass->CreateSubClass(feature->GetName()));
        if (!created) continue;
        feature->BindTarvikClass(created);
        created->SetAllowedTypes(feature->GetAllowedTypes());
        created->Layer().SetAllowedTypes(feature->GetAllowedTypes());
        feature->ChildFeatures()->CreateDbFeatureClasses(created);
    }
}

}  // namespace tarvik
