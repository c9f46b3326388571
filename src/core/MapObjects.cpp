/*
 * Carries ownership, naming and change notification through a tree in which objects sit in
 * collections and collections hang under objects or other collections. A change enters at
 * TMapObject::Changed, passes through DoUpdate to the owning collection's UpdateClass and on to
 * that collection's parent, until an open bracket holds it or the top is reached. Both classes
 * count references and brackets separately, and their destructors raise the bracket count first,
 * so that tearing down sends nothing upward. Upward searches step through MapParentOf, downward
 * ones through the child collections. Name lookups scan the items, except NameTaken, which uses an
 * index that renaming, joining and leaving keep current.
 */
#include "core/MapObjects.h"

#include "platform/rtl/ComponentStream.h"
#include "platform/rtl/DesignViews.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"

#include <string>

namespace tarvik {

// Neither base publishes Name (nor TProjectObject its Id): each class lists the properties it
// streams itself, in its own order, and some stream no name or no id at all.
TARVIK_REGISTER_CLASS(TMapObject, TCollectionItem) { c.DefineProperties(&TMapObject::DefineProperties); }

TARVIK_REGISTER_CLASS(TMapObjects, TCollection) {}

// A null Obj fails both casts and gives null, so upward loops need no check of their own.
TObject* MapParentOf(const TObject* Obj) {
    if (auto* o = dynamic_cast<const TMapObject*>(Obj)) return o->Parent();
    if (auto* c = dynamic_cast<const TMapObjects*>(Obj)) return c->Parent();
    return nullptr;
}

namespace mapobjects_detail {

// Is ancestor above obj (walking from obj's parent through objects and collections)?
bool IsAncestor(const TObject* ancestor, const TObject* obj) {
    if (!obj) return false;
    // The walk starts at the parent, so an object does not count as its own ancestor.
    for (TObject* p = MapParentOf(obj); p; p = MapParentOf(p))
        if (p == ancestor) return true;
    return false;
}

// Recursion alternates with TMapObject::SafeIsParentOf: this function scans the items of one
// collection, that one picks the collections of one object. A null list answers false, which lets
// objects without child collections pass their null pointers straight in.
bool CollectionHolds(const TMapObjects* list, const void* target) {
    if (!list) return false;
    if (list == target) return true;
    for (int i = 0; i < list->Count(); ++i) {
        // The base GetItem also returns items that are not map objects, so those are compared too;
        // TMapObjects::GetItem would give null for them.
        TCollectionItem* item = list->TCollection::GetItem(i);
        if (item == target) return true;
        if (auto* m = dynamic_cast<TMapObject*>(item); m && m->SafeIsParentOf(target)) return true;
    }
    return false;
}

}  // namespace mapobjects_detail

// ---------------------------------------------------------------------------------------------
// TMapObject

TMapObject::TMapObject(TCollection* Collection) : TCollectionItem(Collection) {}

// No reference is taken on Parent, so it must outlive this object.
TMapObject::TMapObject(TMapObject* Parent) : TCollectionItem(nullptr), FParent(Parent) {}

TMapObject::~TMapObject() {
    ++FUpdateCount;  // nothing propagates from an object while it dies
    FDestroying = true;
    DeleteDesignPresence();
    // Nodes and items the object does not know of (a second node of it, a folder node made
    // for it by its owner) go too.
    DesignObjectGone(this);
}

void TMapObject::Reference() {
    ++FRefCount;
}

// An auto-created object in a collection that goes from 2 references to 1 is deleted at once;
// without the flag it stays until the collection frees it. Callers must not touch the object
// afterwards unless they hold another reference.
void TMapObject::Release() {
    --FRefCount;
    // Only the collection's own reference is left on something the user never asked for.
    if (FRefCount == 0 || (FRefCount == 1 && FAutoCreated && GetCollection())) delete this;
}

void TMapObject::Free() {
    // Only the last reference marks the object as dying before it leaves its collection; one that
    // others still hold lives on and must keep reporting its changes.
    if (FRefCount == 1) {
        ++FUpdateCount;
        FDestroying = true;
    }
    SetCollection(nullptr);
    // This has to precede the delete: from the base destructor the virtual call would no longer
    // reach a descendant's override.
    ReleaseReferences();
    if (--FRefCount <= 0) delete this;
}

void TMapObject::SetName(const std::string& Value) {
    if (Value == FName) return;
    FName = Value;
    // The new name is stored first because ItemRenamed reads it back through GetName, and the
    // index is corrected before Changed so that whoever receives the change gets current answers
    // from NameTaken.
    if (auto* owner = dynamic_cast<TMapObjects*>(GetCollection())) owner->ItemRenamed(this);
    Changed(ClassInfo());
    DesignUpdate();
}

std::string TMapObject::GetPath() const {
    std::string path = GetName();
    const TClassInfo* cls = ClassInfo();
    for (TObject* p = Parent(); p;) {
        auto* obj = dynamic_cast<TMapObject*>(p);
        // A collection shown as a node also ends the path, because Parent then returns the
        // collection and the cast to an object fails.
        if (!obj || obj->ClassInfo() != cls) break;
        path = obj->GetName() + std::string(MapPathSeparator) + path;
        p = obj->Parent();
    }
    return path;
}

TObject* TMapObject::Parent() const {
    if (FParent) return FParent;
    if (auto* list = dynamic_cast<TMapObjects*>(GetCollection()))
        return list->IsNode() ? static_cast<TObject*>(list) : list->Parent();
    return nullptr;
}

void TMapObject::SetCollection(TCollection* Value) {
    if (Value == GetCollection()) return;
    FCollectionChanging = true;
    // The guard clears the flag when the method is left, by exception too, so CollectionChanging
    // is still true while the design repair runs.
    TScopeGuard changed([this] { FCollectionChanging = false; });
    TCollectionItem::SetCollection(Value);
    RepairDesignAfterCollection(Value);
}

void TMapObject::DefineProperties(TFiler& Filer) {
    if (Filer.IsReader()) PrepareRead();
}

void TMapObject::SetIndex(int Value) {
    const int oldIndex = GetIndex();
    if (Value == oldIndex) return;
    TCollectionItem::SetIndex(Value);
    // The index is read again, so the repair works with the position the base class really gave
    // the object.
    if (FDesignNode || FDesignItem) RepairDesignAfterIndex(oldIndex, GetIndex());
}

// Each row builds on the previous sibling's. With child counts 2, 0 and 3 the first three items
// take rows 0, 3 and 4, and a fourth takes 4 + 3 + 1 = 8. If the parent is a display at row 5, the
// first item takes row 6. A negative index gives 0.
int TMapObject::AbsoluteIndex() const {
    int index = GetIndex();
    if (index <= 0) {
        // Items of a group display take rows below their group's own row.
        auto* parent = dynamic_cast<TMapObject*>(Parent());
        if (index == 0 && parent && parent->ClassInfo()->InheritsFrom("TDisplay"))
            return parent->AbsoluteIndex() + 1;
        return 0;
    }
    auto* prev = dynamic_cast<TMapObject*>(GetCollection()->GetItem(index - 1));
    if (!prev) return index;
    return prev->AbsoluteIndex() + prev->ChildCount() + 1;
}

bool TMapObject::IsParentOf(const TObject* MapObject) const {
    return mapobjects_detail::IsAncestor(this, MapObject);
}

bool TMapObject::SafeIsParentOf(const void* MapObject) const {
    return mapobjects_detail::CollectionHolds(ChildObjects(), MapObject) ||
           mapobjects_detail::CollectionHolds(ChildObjects2(), MapObject) ||
           mapobjects_detail::CollectionHolds(ChildObjects3(), MapObject);
}

bool TMapObject::HasParent(std::string_view Name) const {
    for (TObject* p = Parent(); p; p = MapParentOf(p))
        if (auto* obj = dynamic_cast<TMapObject*>(p); obj && SameText(obj->GetName(), Name))
            return true;
    return false;
}

bool TMapObject::HasParent(const TMapObject* Obj) const {
    return Obj && mapobjects_detail::IsAncestor(Obj, this);
}

// Only indices are compared, so the order means something just for items of one collection.
// MapObject must not be null.
int TMapObject::Compare(const TMapObject* MapObject) const {
    int a = GetIndex(), b = MapObject->GetIndex();
    return a < b ? -1 : (a > b ? 1 : 0);
}

void TMapObject::BeginUpdate() {
    // Only the outermost bracket resets the record; a nested one would otherwise lose changes
    // already collected.
    if (FUpdateCount == 0) {
        FUpdateChanged = false;
        FChangedClass = nullptr;
    }
    ++FUpdateCount;
}

namespace {
int64_t ChangesReceivedCount = 0;
}

int64_t TMapObject::ChangesReceived() { return ChangesReceivedCount; }

// The call that closes a bracket counts as well: two changes inside one bracket add 3 to this
// object's share of ChangesReceived.
void TMapObject::Changed(const TClassInfo* ItemClass) {
    ++ChangesReceivedCount;
    if (FUpdateCount > 0) {
        // A change made inside a bracket turns an auto-created object into a kept one, which
        // Release no longer deletes while its collection holds it.
        FAutoCreated = false;
        if (!FUpdateChanged) FChangedClass = ItemClass;
        FUpdateChanged = true;
    } else {
        DoUpdate(ItemClass);
    }
    FHasChanged = true;
}

void TMapObject::DoUpdate(const TClassInfo* ItemClass) {
    // The change stops here, yet Changed has already counted it and still sets FHasChanged.
    if (FNoUpdate) return;
    if (auto* list = dynamic_cast<TMapObjects*>(GetCollection()))
        list->UpdateClass(ItemClass);
    else if (auto* parent = dynamic_cast<TMapObject*>(Parent()))
        parent->Changed(ItemClass);
}

void TMapObject::EndUpdate() {
    if (FUpdateCount == 0) return;  // unbalanced: nothing to close
    // With the count back at 0, Changed takes its sending branch. FUpdateChanged stays set until
    // the next outermost BeginUpdate.
    if (--FUpdateCount == 0 && FUpdateChanged) Changed(FChangedClass);
}

void TMapObject::CancelUpdate(bool ModifyProject) {
    if (FUpdateCount == 0) return;
    // Cancelling a nested bracket drops nothing: the flag stays, and the enclosing EndUpdate still
    // sends the change.
    if (--FUpdateCount == 0) FUpdateChanged = false;
}

// ---------------------------------------------------------------------------------------------
// TMapObjects

TMapObjects::TMapObjects(TCollectionItemClass ItemClass) : TCollection(ItemClass) {}

TMapObjects::TMapObjects(TMapObject* Parent, TCollectionItemClass ItemClass)
    : TCollection(ItemClass), FParent(Parent) {}

TMapObjects::TMapObjects(TMapObjects* Parent, TCollectionItemClass ItemClass)
    : TCollection(ItemClass), FParent(Parent) {}

namespace mapobjects_detail {

// An empty reference holds null constructor pointers, so each factory method checks before calling
// through them.
void CheckClass(const TMapObjectsClass& Class) {
    if (!Class) throw EInvalidOperation("Collection class reference is empty");
}

}  // namespace mapobjects_detail

TMapObjects* TMapObjectsClass::CreateMain(TCollectionItemClass ItemClass) const {
    mapobjects_detail::CheckClass(*this);
    return CompleteConstruction(FCreateMain(ItemClass));
}

TMapObjects* TMapObjectsClass::Create(TMapObject* Parent, TCollectionItemClass ItemClass) const {
    mapobjects_detail::CheckClass(*this);
    return CompleteConstruction(FCreateInObject(Parent, ItemClass));
}

TMapObjects* TMapObjectsClass::Create(TMapObjects* Parent, TCollectionItemClass ItemClass) const {
    mapobjects_detail::CheckClass(*this);
    return CompleteConstruction(FCreateInCollection(Parent, ItemClass));
}

TMapObjects::~TMapObjects() {
    // Clear opens and closes its own bracket; with the count already at 1 it ends at 1 rather than
    // 0, and no change goes to the parent.
    ++FUpdateCount;
    FDestroying = true;
    Clear();
    DeleteDesignPresence();
    DesignObjectGone(this);
}

void TMapObjects::Reference() {
    ++FRefCount;
}

void TMapObjects::Release() {
    if (--FRefCount <= 0) delete this;
}

void TMapObjects::Free() {
    // Cut first, so a collection that other holders keep alive never reaches a parent that may be
    // gone.
    FParent = nullptr;
    if (--FRefCount <= 0) delete this;
}

TMapObject* TMapObjects::GetItem(int Index) const {
    return dynamic_cast<TMapObject*>(TCollection::GetItem(Index));
}

TMapObject* TMapObjects::New(const std::string& AName) {
    TMapObject* obj = AddItemAs<TMapObject>();
    obj->SetName(AName);
    obj->SetIsNew(true);
    return obj;
}

void TMapObjects::Clear() {
    if (Count() == 0) return;
    BeginUpdate();
    TScopeGuard endUpdate([this] { EndUpdate(); });
    for (int i = Count() - 1; i >= 0; --i) {
        // Freeing one item can take others out too. If 5 items shrink to 2 after index 4 is freed,
        // indices 3 and 2 are skipped and the loop resumes at 1.
        if (i >= Count()) continue;
        TCollectionItem* item = TCollection::GetItem(i);
        if (auto* obj = dynamic_cast<TMapObject*>(item))
            obj->Free();
        else
            delete item;
    }
    endUpdate.Run();
}

void TMapObjects::Assign(TObject* Source) {
    auto* src = dynamic_cast<TCollection*>(Source);
    if (!src) return;
    BeginUpdate();
    TScopeGuard endUpdate([this] { EndUpdate(); });
    // Clear's bracket nests in this one, so emptying and refilling reach the parent as a single
    // change.
    Clear();
    for (int i = 0; i < src->Count(); ++i) Add()->Assign(src->GetItem(i));
    endUpdate.Run();
}

TMapObject* TMapObjects::GetByName(std::string_view Name) const {
    for (int i = 0; i < Count(); ++i)
        if (TMapObject* obj = GetItem(i); obj && SameText(obj->GetName(), Name)) return obj;
    size_t arrow = Name.find(MapPathSeparator);
    // Reached only when no item's own name matches, so an item whose name contains the separator
    // wins over a path.
    if (arrow != std::string_view::npos && arrow > 0) return GetByPath(Name);
    return nullptr;
}

// Name is counted before it is moved away. An item already listed must be uncounted first, or its
// old name keeps a count too many.
void TMapObjects::TNameIndex::Count(const TCollectionItem* Item, std::string Name) {
    ++Counts[Name];
    Of.insert_or_assign(Item, std::move(Name));
}

// The name stored in Of is used, not the item's present one, which may have changed already.
// Entries that fall to 0 are erased because NameTaken takes a missing entry as a free name.
void TMapObjects::TNameIndex::Uncount(const TCollectionItem* Item) {
    const auto found = Of.find(Item);
    if (found == Of.end()) return;
    if (const auto count = Counts.find(found->second); count != Counts.end() && --count->second == 0)
        Counts.erase(count);
    Of.erase(found);
}

bool TMapObjects::NameTaken(std::string_view Name, const TMapObject* Except) const {
    if (!FNames) {
        FNames.emplace();
        for (int i = 0; i < Count(); ++i) {
            const TCollectionItem* item = TCollection::GetItem(i);
            const auto* obj = dynamic_cast<const TMapObject*>(item);
            FNames->Count(item, obj ? LowerCase(obj->GetName()) : std::string());
        }
    }
    const std::string name = LowerCase(Name);
    const auto count = FNames->Counts.find(name);
    if (count == FNames->Counts.end()) return false;
    if (!Except) return true;
    const auto except = FNames->Of.find(Except);
    // Except's own entry is discounted only if it is listed under this name. With two items called
    // "road", 2 > 1 means taken; with Except as the sole holder, 1 > 1 means free.
    return count->second > (except != FNames->Of.end() && except->second == name ? 1 : 0);
}

void TMapObjects::ItemRenamed(const TMapObject* Item) {
    if (!FNames) return;
    FNames->Uncount(Item);
    FNames->Count(Item, LowerCase(Item->GetName()));
}

void TMapObjects::ItemListed(TCollectionItem* Item, bool Listed) {
    if (!FNames) return;
    if (!Listed) {
        FNames->Uncount(Item);
        return;
    }
    // An item being made is not a map object yet, and has no name.
    const auto* obj = dynamic_cast<const TMapObject*>(Item);
    // An item listed under the empty name moves to its real one when SetName calls ItemRenamed.
    FNames->Count(Item, obj ? LowerCase(obj->GetName()) : std::string());
}

// Only direct items are tried, each by its full path, so a path is found in the collection holding
// its last object, not its first.
TMapObject* TMapObjects::GetByPath(std::string_view Path) const {
    for (int i = 0; i < Count(); ++i)
        if (TMapObject* obj = GetItem(i); obj && SameText(obj->GetPath(), Path)) return obj;
    return nullptr;
}

// A blank name with item class TMapObject becomes "New MapObject". If "Road" and "Road (2)" exist,
// the result is "Road (3)"; numbering starts at 2. Nothing is reserved, so the name stays unique
// only until another item takes it.
std::string TMapObjects::GetUniqueName(const std::string& Name, bool CopyOf) const {
    std::string base = Name;
    if (Trim(base).empty()) {
        std::string cls = ItemClass().ClassName();
        base = "New " + (cls.size() > 1 ? cls.substr(1, 100) : std::string());
    }
    for (int n = 1;; ++n) {
        std::string candidate;
        if (CopyOf)
            candidate = n == 1 ? "Copy of " + base : "Copy (" + IntToStr(n) + ") of " + base;
        else
            candidate = n == 1 ? base : base + " (" + IntToStr(n) + ")";
        if (!GetByName(candidate)) return candidate;
    }
}

bool TMapObjects::IsParentOf(const TObject* MapObject) const {
    // A collection that is not a node answers false even for items it holds.
    return FIsNode && mapobjects_detail::IsAncestor(this, MapObject);
}

// Unlike CollectionHolds, this does not match the collection's own address.
bool TMapObjects::SafeIsParentOf(const void* MapObject) const {
    for (int i = 0; i < Count(); ++i) {
        TCollectionItem* item = TCollection::GetItem(i);
        if (item == MapObject) return true;
        if (auto* m = dynamic_cast<TMapObject*>(item); m && m->SafeIsParentOf(MapObject))
            return true;
    }
    return false;
}

void TMapObjects::BeginUpdate() {
    if (FUpdateCount == 0) FUpdateChanged = false;
    ++FUpdateCount;
}

void TMapObjects::UpdateClass(const TClassInfo* ItemClass) {
    if (FUpdateCount > 0)
        FUpdateChanged = true;
    else
        DoUpdate(ItemClass);
}

// Notifications from the base collection join the same path; a null Item is reported under the
// collection's own class.
void TMapObjects::Update(TCollectionItem* Item) { UpdateClass(Item ? Item->ClassInfo() : ClassInfo()); }

// A parent object receives the class unchanged, while a parent collection reports its own class
// instead. Without a parent the change ends here.
void TMapObjects::DoUpdate(const TClassInfo* ItemClass) {
    if (auto* obj = dynamic_cast<TMapObject*>(FParent))
        obj->Changed(ItemClass);
    else if (auto* list = dynamic_cast<TMapObjects*>(FParent))
        list->Changed();
}

void TMapObjects::EndUpdate() {
    if (FUpdateCount == 0) return;
    if (--FUpdateCount == 0 && FUpdateChanged) Changed();
}

void TMapObjects::CancelUpdate(bool ModifyProject) {
    if (FUpdateCount == 0) return;
    if (--FUpdateCount == 0) FUpdateChanged = false;
}

}  // namespace tarvik
