/*
 * Keeps the picked entities of a map surface and the tags that label them. The various ways of
 * adding look the entity up if need be, enter it in the list's entity set and then make an item
 * that holds it or remembers its id for loading later. The set decides whether something is a
 * duplicate, while the items carry display, order and highlight, so code that changes one has to
 * consider the other. Tags refer to selection items by counted reference and take text and extent
 * from the item's entity. Loops that free items run backwards or hold the index still, and several
 * changes are wrapped in one update bracket.
 */
#include "drawing/Selections.h"

#include "crs/CustomProjection.h"
#include "features/CustomFeatures.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "features/GeometryCache.h"
#include "geometry/LinesCoordList.h"
#include "geometry/SymbolCoordList.h"
#include "platform/os/Graphics.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"
#include "projectdb/TarvikSQLite.h"
#include "symbology/Display.h"

#include <functional>
#include <utility>
#include <vector>

namespace tarvik {

TARVIK_REGISTER_CLASS(TSelection, TMapObject) {}
TARVIK_REGISTER_CLASS(TSelections, TMapObjects) {}
TARVIK_REGISTER_CLASS(TTag, TMapObject) {
    // An empty text and zero coordinates are not written, as for every property.
    c.Property("Text", &TTag::Text, &TTag::SetText);
    c.Property("X", &TTag::X, &TTag::SetX);
    c.Property("Y", &TTag::Y, &TTag::SetY);
}
TARVIK_REGISTER_CLASS(TTags, TMapObjects) {}

namespace {


TGeoFeature* GeoFeatureOfDisplay(const TDisplay* Display) { return Display ? Display->GeoFeature() : nullptr; }

// The stored entities with Key in Feature and, with Recurse, in the classes below it; the
// caller frees each.
void CollectEntitiesWithKey(TGeoFeature* Feature, const std::string& Key, bool Recurse,
                            std::vector<TEntity*>& Found) {
    if (!Feature) return;
    // A class holding Key does not end the search: the classes below are still visited, so one key
    // can yield several entities. Parents come before their children in Found.
    if (TEntity* e = Feature->GetEntity(Key)) Found.push_back(e);
    if (!Recurse || !Feature->ChildFeatures()) return;
    for (int i = 0; i < Feature->ChildFeatures()->Count(); ++i)
        CollectEntitiesWithKey(Feature->ChildFeatures()->GetItem(i), Key, true, Found);
}

// Frees what a lookup loaded, also when adding one of them fails.
class TLoadedEntities {
public:
    ~TLoadedEntities() {
        // Entries may be null, because some callers store the answer of a lookup before testing
        // it.
        for (TEntity* e : Items)
            if (e) e->Free();
    }
    std::vector<TEntity*> Items;
};

// An entity qualifies for a key list of Feature when Feature is its class or an ancestor of it.
bool EntityOfFeature(TEntity* Entity, TGeoFeature* Feature) {
    // An entity without a class belongs to no feature, and a null Feature matches nothing. Callers
    // that mean "any class" have to test for null themselves.
    TGeoFeature* f = Entity ? Entity->Feature() : nullptr;
    return f && Feature && (f == Feature || f->HasParent(Feature));
}

}  // namespace

// Compares class and id instead of pointers, because the same stored feature can be loaded more
// than once as separate objects. A null on either side is never a match, not even with another
// null.
bool SameSelectedEntity(TEntity* A, TEntity* B) {
    return A && B && A->Feature() == B->Feature() && A->GetId() == B->GetId();
}

TLoadedEntity::~TLoadedEntity() {
    if (FEntity) FEntity->Free();
}

// ---------------------------------------------------------------------------------------------
// TSelection

TSelection::TSelection(TCollection* Collection) : TMapObject(Collection) {}

// The new list takes its project from the list this item is in at that moment. A stand-alone item
// has no such list, so its sub-selections start with a null project and the creator must set it,
// as TTags::NewSelection does. FParentSelection is a plain back pointer without a reference.
TSelections* TSelection::SubSelections() const {
    if (!FSubSelections) {
        auto* list = dynamic_cast<TSelections*>(GetCollection());
        FSubSelections = Construct<TSelections>(list ? list->Project() : nullptr);
        FSubSelections->FParentSelection = const_cast<TSelection*>(this);
    }
    return FSubSelections;
}

TSelection::~TSelection() {
    // Must come first, while the item still has its index in the list: the highlight is corrected
    // from that number.
    if (auto* list = dynamic_cast<TSelections*>(GetCollection())) list->ItemLeaving(GetIndex());
    // The base destructor's open bracket keeps this object silent from here on.
    SetEntity(nullptr);
    SetDisplay(nullptr);
    if (FSubSelections) {
        // The back pointer is cut before the delete, so that nothing running while the sub-items
        // are freed can reach this half-destroyed item through ParentSelection.
        FSubSelections->FParentSelection = nullptr;
        delete FSubSelections;
    }
}

// Entity() loads the source's entity if it was added by id alone, so the copy holds the same
// object by a reference of its own. The stored feature id is not carried over; without one,
// FeatureId() answers from the held entity.
void TSelection::Assign(TObject* Source) {
    auto* other = dynamic_cast<TSelection*>(Source);
    if (!other) {
        TMapObject::Assign(Source);
        return;
    }
    SetDisplay(other->Display());
    SetEntity(other->Entity());
}

void TSelection::SetDisplay(TDisplay* Value) {
    if (Value == FDisplay) return;
    // The new reference is taken before the old one is let go, so a new object that lives only
    // through the old one is not lost in between. SetEntity and TTag::SetSelection keep the same
    // order.
    if (Value) Value->Reference();
    if (FDisplay) FDisplay->Release();
    FDisplay = Value;
}

void TSelection::SetEntity(TEntity* Value) {
    if (Value == FEntity) return;
    if (Value) Value->Reference();
    if (FEntity) FEntity->Release();
    FEntity = Value;
}

// The loaded entity already belongs to the item, so it is stored without Reference(); the
// Release() in SetEntity balances it later. A load that yields null is not remembered, and the
// next call tries again. Items made from an entity have FFeatureId 0 and never load here.
TEntity* TSelection::Entity() {
    if (FEntity) return FEntity;
    if (FFeatureId > 0 && FDisplay && FDisplay->Feature()) FEntity = FDisplay->Feature()->GetEntity(FFeatureId);
    return FEntity;
}

// Does not load anything, so it can be asked for many items cheaply. The stored id wins over the
// held entity's id.
int64_t TSelection::FeatureId() const {
    if (FFeatureId > 0) return FFeatureId;
    if (FEntity) return FEntity->GetId();
    return -1;
}

// With a display set, its answer is final, even when it is null; the entity's class is consulted
// just for items without a display.
TGeoFeature* TSelection::GeoFeature() const {
    if (FDisplay) return GeoFeatureOfDisplay(FDisplay);
    return FEntity ? FEntity->Feature() : nullptr;
}

std::string TSelection::Description() const {
    if (!FEntity) return std::string();
    std::string s = FEntity->GetKey2("FeatureId") + " (";
    if (FDisplay)
        s += FDisplay->GetPath() + ")";
    else if (FEntity->Feature())
        s += FEntity->Feature()->GetPath() + ")";
    return s;
}

TSelection* TSelection::ParentSelection() const {
    auto* list = dynamic_cast<TSelections*>(GetCollection());
    return list ? list->FParentSelection : nullptr;
}

// The first test works from class and id and leaves the item's own entity unloaded. The second
// asks the entity set of the sub-selections, not their items, so an entity held in that set
// without an item counts too.
bool TSelection::Contains(TEntity* Entity) {
    if (Entity && FeatureId() == Entity->GetId() && GeoFeature() == Entity->Feature()) return true;
    return Entity && FSubSelections && FSubSelections->Entities().Contains(Entity);
}

// Exchanges the contents of two items instead of moving the items, so both keep their places in
// their lists and pointers to them stay valid. With main entity 12 and sub-selection 15, the main
// item stands for 15 afterwards and the sub-item for 12. A Selection that is not among this item's
// sub-selections is ignored.
void TSelection::Activate(TSelection* Selection) {
    if (!Selection || !FSubSelections || FSubSelections->IndexOf(Selection) < 0) return;
    auto* list = dynamic_cast<TSelections*>(GetCollection());
    // Both entities are loaded before the swap, each through its own display and id, and are
    // needed to update the set of the outer list: the new main entity goes in and the former one
    // comes out.
    TEntity* stepTo = Selection->Entity();
    TEntity* current = Entity();
    if (list) {
        if (stepTo) list->FEntities.Add(stepTo);
        if (current) list->FEntities.Remove(current);
    }
    // Plain exchanges: each object stays held exactly once, by the other item.
    std::swap(FDisplay, Selection->FDisplay);
    std::swap(FEntity, Selection->FEntity);
    std::swap(FFeatureId, Selection->FFeatureId);
    if (list) list->Changed();
}

void TSelection::Activate() {
    if (TSelection* parent = ParentSelection()) parent->Activate(this);
}

void TSelection::SetCollection(TCollection* Value) {
    // Has to run before the base call, since GetIndex() must still give the place in the old list.
    // Setting the same list again is no departure and leaves the highlight alone.
    if (auto* list = dynamic_cast<TSelections*>(GetCollection()); list && Value != list)
        list->ItemLeaving(GetIndex());
    TMapObject::SetCollection(Value);
}

// ---------------------------------------------------------------------------------------------
// TSelections

TSelections::TSelections(TProject* Project) : TMapObjects(ItemClassOf<TSelection>()), FProject(Project) {}

// Handler and mirror are switched off first, so tearing down the list neither calls back to its
// owner nor empties the current-selection table. The items are freed here, not left to the base
// destructor, because their own destructors look for a TSelections and would no longer find one
// once this part is gone.
TSelections::~TSelections() {
    FOnChange = TNotifyEvent();
    FDoUpdateDb = false;
    TMapObjects::Clear();
}

TGeometryCache& TSelections::Geometries() {
    if (!FGeometries) FGeometries = std::make_unique<TGeometryCache>();
    return *FGeometries;
}

void TSelections::SetProject(TProject* Value) {
    if (Value == FProject) return;
    // Clears while FProject is still the old project, to which the items belong.
    Clear();
    FProject = Value;
}

// The index is checked against the present count, so a value outside the list answers null instead
// of reaching past the end.
TSelection* TSelections::Highlighted() const {
    return FHighlightIdx >= 0 && FHighlightIdx < Count() ? GetItem(FHighlightIdx) : nullptr;
}

void TSelections::SetHighlighted(TSelection* Value) { FHighlightIdx = Value ? Value->GetIndex() : -1; }

// Called while the item is still counted. With the highlight at 4, item 2 leaving moves it to 3,
// item 4 leaving sets it to -1, and item 5 leaving changes nothing.
void TSelections::ItemLeaving(int Index) {
    if (Index < 0 || FHighlightIdx < 0) return;
    if (Index == FHighlightIdx)
        FHighlightIdx = -1;
    else if (Index < FHighlightIdx)
        --FHighlightIdx;
}

// A plain flag against re-entry, not a lock between threads. A caller that gets false must not
// call Leave(), or it would end the run of the operation that holds the flag; TSelectionsGuard
// keeps to this.
bool TSelections::TryEnter() {
    if (FBusy) return false;
    FBusy = true;
    return true;
}

void TSelections::DoUpdate(const TClassInfo*) {
    if (FOnChange) FOnChange(this);
}

// Null for entities of no class and for classes kept outside a project database; callers then skip
// the mirroring.
TTarvikSQLite* TSelections::MirrorDatabase(TCustomFeature* Feature) const {
    TGeoFeature* geo = Feature ? Feature->GetGeoFeature() : nullptr;
    return geo ? geo->ProjectDatabase() : nullptr;
}

namespace {

// A feature of a class kept in a project database that the database no longer holds. Features of
// other stores and entities of no class never count as gone.
bool FeatureGone(TGeoFeature* Feature, int64_t Id) {
    if (!Feature || Id <= 0 || !Feature->ProjectDatabase()) return false;
    return !Feature->GetWKB(Id);
}

}  // namespace

// Makes the item alone and does not touch the entity set. Callers enter the entity or its id in
// the set themselves, after the duplicate test.
TSelection* TSelections::NewItem(TDisplay* Display, TEntity* Entity) {
    auto* item = AddItemAs<TSelection>();
    item->SetDisplay(Display);
    item->SetEntity(Entity);
    return item;
}

TSelection* TSelections::AddLoaded(TDisplay* Display, TEntity* Entity) {
    if (!Entity || FEntities.Contains(Entity)) return nullptr;
    FEntities.Add(Entity);
    return NewItem(Display, Entity);
}

// Null and already selected entities are skipped without ending the run. For {A, A, B} with A and
// B new, two items are made and the one for B is answered; if nothing is new the answer is null.
TSelection* TSelections::AddAll(TDisplay* Display, const std::vector<TEntity*>& Entities) {
    TSelection* last = nullptr;
    TSelectionsBracket bracket(*this);
    for (TEntity* e : Entities)
        if (TSelection* item = AddLoaded(Display, e)) last = item;
    return last;
}

void TSelections::AddWalk(const std::function<TEntity*(bool First)>& Walk) {
    TSelectionsBracket bracket(*this);
    for (TEntity* e = Walk(true); e; e = Walk(false)) {
        // The walk's entity is let go at the end of each turn, before the next one is fetched. If
        // an item was made it holds its own reference, so the entity lives on there.
        TLoadedEntity loaded(e);
        AddLoaded(nullptr, e);
    }
}

TSelection* TSelections::Add(TEntity* Entity) { return Add(static_cast<TDisplay*>(nullptr), Entity); }

TSelection* TSelections::Add(TDisplay* Display, TEntity* Entity) {
    // AddLoaded repeats this test, but it is needed here as well: without it a duplicate would be
    // written to the current-selection table before being turned away.
    if (!Entity || FEntities.Contains(Entity)) return nullptr;
    if (FDoUpdateDb && Display && Display->Feature()) {
        const int64_t id = Entity->GetId();
        if (id > 0)
            if (TTarvikSQLite* db = MirrorDatabase(Display->Feature()))
                db->AddCurSelection(GeoFeatureOfDisplay(Display)->FeatureClassId(), id);
    }
    return AddAll(Display, {Entity});
}

TSelection* TSelections::Add(TDisplay* Display, const std::string& Key) {
    TLoadedEntities found;
    CollectEntitiesWithKey(GeoFeatureOfDisplay(Display), Key, true, found.Items);
    return AddAll(Display, found.Items);
}

TSelection* TSelections::Add(TCustomFeature* Feature, const std::string& Key) {
    TLoadedEntities found;
    CollectEntitiesWithKey(Feature ? Feature->GetGeoFeature() : nullptr, Key, true, found.Items);
    return AddAll(nullptr, found.Items);
}

TSelection* TSelections::Add(TCustomFeature* Feature, int64_t Id) {
    if (!Feature) return nullptr;
    TLoadedEntities found;
    found.Items.push_back(Feature->GetEntity(Id));
    // A database class answers any id with an entity; one that loads nothing is no feature.
    if (!found.Items.front() || found.Items.front()->IsEmpty()) return nullptr;
    return AddAll(nullptr, found.Items);
}

// Selects without loading the entity. The set gets class and id, and the item remembers the id,
// from which Entity() loads on first use. This keeps adding many ids cheap.
TSelection* TSelections::Add(TDisplay* Display, int64_t Id) {
    // An item that could never load its entity is not made.
    if (!Display || !Display->Feature() || Id <= 0) return nullptr;
    TGeoFeature* geo = GeoFeatureOfDisplay(Display);
    if (FEntities.Contains(geo, Id)) return nullptr;
    // Open until the id is stored below. Otherwise a change handler could see an item with neither
    // entity nor id.
    TSelectionsBracket bracket(*this);
    FEntities.Add(Display->Feature(), Id);
    TSelection* item = NewItem(Display, nullptr);
    item->FFeatureId = Id;
    if (FDoUpdateDb)
        if (TTarvikSQLite* db = MirrorDatabase(Display->Feature())) db->AddCurSelection(geo->FeatureClassId(), Id);
    return item;
}

TSelection* TSelections::Add(TSelection* Selection) {
    if (!Selection) return nullptr;
    // An entity already held is passed on as it is, and otherwise the id is used, so copying a
    // selection does not load entities. An item with neither gives id -1, which the id overload
    // refuses.
    if (TEntity* e = Selection->LoadedEntity()) return Add(Selection->Display(), e);
    return Add(Selection->Display(), Selection->FeatureId());
}

void TSelections::Add(TEntities& Entities) {
    AddWalk([&Entities](bool First) { return First ? Entities.First() : Entities.Next(); });
}

void TSelections::Add(TEntityIterator& It) {
    AddWalk([&It](bool First) { return First ? It.First() : It.Next(); });
}

void TSelections::Assign(TSelections& Source) {
    // Without this test, Clear() would empty the source before it is read.
    if (&Source == this) return;
    Clear();
    for (int i = 0; i < Source.Count(); ++i) Add(Source.GetItem(i));
}

void TSelections::Assign(TObject* Source) {
    if (auto* other = dynamic_cast<TSelections*>(Source))
        Assign(*other);
    else
        TMapObjects::Assign(Source);
}

void TSelections::Delete(TEntity* Entity) {
    if (!Entity) return;
    // The entity may be one only an item of this set holds: freeing that item below must not
    // free it while the remaining items are still compared with it.
    const TMapRef<TEntity> hold(Entity);
    // The count before and after shows whether the set really held the entity; Changed() is called
    // just in that case.
    const int32_t before = FEntities.Count();
    FEntities.Remove(Entity);
    // Whatever the mirror flag says: a deleted feature must leave the table.
    if (TTarvikSQLite* db = MirrorDatabase(Entity->Feature())) db->RemoveCurSelection(Entity->GetId());
    if (FEntities.Count() < before) Changed();
    // Freeing an item signals a change, and a handler may shorten the list meanwhile. The index is
    // therefore checked again before each access.
    for (int i = Count() - 1; i >= 0; --i)
        if (i < Count() && SameSelectedEntity(GetItem(i)->Entity(), Entity)) GetItem(i)->Free();
}

void TSelections::Remove(int Index) {
    TSelection* item = GetItem(Index);
    // The set is updated before the item is freed, since the item may hold the last reference on
    // e.
    if (TEntity* e = item->Entity()) FEntities.Remove(e);
    item->Free();
}

void TSelections::RemoveTempEntities() {
    TSelectionsBracket bracket(*this);
    for (int i = 0; i < Count();) {
        TSelection* item = GetItem(i);
        // Goes down through the sub-selections, creating their lists where none exist; a fresh
        // list is empty, so the recursion ends there.
        item->SubSelections()->RemoveTempEntities();
        TEntity* e = item->Entity();
        if (e && !e->Feature())
            item->Free();
        else
            ++i;
    }
}

bool TSelections::RemoveGoneEntities() {
    // The gone features are collected first and removed afterwards, because taking ids out of the
    // set while FirstId/NextId walk it would disturb the walk. CurFeature() belongs to the id last
    // answered, so it is read before the next step.
    std::vector<std::pair<TGeoFeature*, int64_t>> gone;
    for (int64_t id = FEntities.FirstId(); id != -1; id = FEntities.NextId())
        if (FeatureGone(FEntities.CurFeature(), id)) gone.emplace_back(FEntities.CurFeature(), id);
    // Items whose feature the set does not hold (a sub-selection's parent) are looked at too.
    for (int i = 0; i < Count(); ++i) {
        TSelection* item = GetItem(i);
        // Features in the set were tested in the walk above, so this check avoids a second
        // database query and a double entry.
        if (!FEntities.Contains(item->GeoFeature(), item->FeatureId()) &&
            FeatureGone(item->GeoFeature(), item->FeatureId()))
            gone.emplace_back(item->GeoFeature(), item->FeatureId());
    }
    if (gone.empty()) return false;
    TSelectionsBracket bracket(*this);
    for (const auto& [feature, id] : gone) {
        FEntities.Remove(feature, id);
        if (TTarvikSQLite* db = MirrorDatabase(feature)) db->RemoveCurSelection(id);
    }
    for (int i = Count() - 1; i >= 0; --i) {
        if (i >= Count()) continue;
        TSelection* item = GetItem(i);
        for (const auto& [feature, id] : gone)
            if (item->FeatureId() == id && item->GeoFeature() == feature) {
                item->Free();
                // The item no longer exists after Free(), so comparing it with further pairs must
                // stop here.
                break;
            }
    }
    Changed();
    return true;
}

// With 0 items and 500 bulk-selected entities nothing is freed, hence the explicit Changed() at
// the end. With items, or with both layers empty, signal is false.
void TSelections::Clear() {
    // With items, freeing them signals; a set without items must signal itself.
    const bool signal = Count() == 0 && FEntities.Count() > 0;
    // Reset first, so that the items freed below find no highlight to adjust in ItemLeaving.
    FHighlightIdx = -1;
    // The set tells which databases have a table to empty, so this must happen before FEntities is
    // cleared. Classes sharing one database clear the same table repeatedly, which changes nothing
    // further.
    if (FDoUpdateDb)
        for (int32_t i = 0; i < FEntities.FeatureCount(); ++i)
            if (TTarvikSQLite* db = MirrorDatabase(FEntities.GetFeatures(i))) db->ClearCurSelection();
    FEntities.Clear();
    TMapObjects::Clear();
    if (signal) Changed();
}

// May load the entity of each item up to the match, so a search in a long list added by id can be
// costly.
int TSelections::IndexOf(TEntity* Entity) {
    for (int i = 0; i < Count(); ++i)
        if (SameSelectedEntity(GetItem(i)->Entity(), Entity)) return i;
    return -1;
}

// All main items are tried before any sub-selection, so a main item wins even if an earlier item
// has the entity as an alternative. Asking the sub-lists creates those not yet made.
TSelection* TSelections::Find(TEntity* Entity) {
    const int i = IndexOf(Entity);
    if (i >= 0) return GetItem(i);
    for (int k = 0; k < Count(); ++k)
        if (TSelection* sub = GetItem(k)->SubSelections()->Find(Entity)) return sub;
    return nullptr;
}

// Looks at the items and their sub-selections. An entity that a bulk selection put in the set
// without an item is not found here; ask Entities().Contains for that.
bool TSelections::Contains(TEntity* Entity) {
    for (int i = 0; i < Count(); ++i)
        if (GetItem(i)->Contains(Entity)) return true;
    return false;
}

void TSelections::GetKeyList(TGeoFeature* Feature, const std::string& KeyField, bool Subs, TStrings& KeyList) {
    if (Count() == 0) {
        for (TEntity* e = FEntities.First(); e; e = FEntities.Next()) {
            // Entities walked from the set are loaded for this turn and freed at its end. The line
            // object is therefore the feature class, which outlives the turn, and not the entity.
            TLoadedEntity loaded(e);
            if (EntityOfFeature(e, Feature)) KeyList.AddObject(e->GetKey2(KeyField), e->Feature());
        }
        return;
    }
    // The display is preferred because it tells through which layer the entity was picked; the
    // class stands in for items added without one.
    auto lineObject = [](TSelection* Item, TEntity* Entity) -> TObject* {
        if (Item->Display()) return Item->Display();
        return Entity ? Entity->Feature() : nullptr;
    };
    for (int i = 0; i < Count(); ++i) {
        TSelection* item = GetItem(i);
        TEntity* e = item->Entity();
        if (e && (!Feature || EntityOfFeature(e, Feature))) KeyList.AddObject(e->GetKey2(KeyField), lineObject(item, e));
        if (!Subs) continue;
        TSelections* subs = item->SubSelections();
        for (int k = 0; k < subs->Count(); ++k) {
            TSelection* sub = subs->GetItem(k);
            TEntity* se = sub->Entity();
            if (EntityOfFeature(se, Feature)) KeyList.AddObject(se->GetKey2(KeyField), lineObject(sub, se));
        }
    }
}

std::string TSelections::GetKeyList(TGeoFeature* Feature, const std::string& KeyField, bool Subs) {
    TStringList keys;
    // Duplicates are dropped just by a sorted list, so sorting is switched on before the keys are
    // added. Keys B7, A3, B7 come out as A3,B7.
    keys.Duplicates = TDuplicates::dupIgnore;
    keys.SetSorted(true);
    GetKeyList(Feature, KeyField, Subs, keys);
    return keys.CommaText();
}

std::string TSelections::GetKeyList(const std::string& FeatureName, const std::string& KeyField, bool Subs) {
    if (!FProject || !FProject->GeoFeatures()) return std::string();
    TGeoFeature* feature = FProject->GeoFeatures()->GetByName(FeatureName, false);
    return feature ? GetKeyList(feature, KeyField, Subs) : std::string();
}

int TSelections::GetFeatureIds(TStringList& IdList, bool Subs, bool AllSubs) {
    IdList.Clear();
    for (int i = Count() - 1; i >= 0; --i)
        IdList.AddObject(std::to_string(GetItem(i)->FeatureId()), GetItem(i)->GeoFeature());
    // Sub-selections are taken from the first item alone. With three items they are left out
    // unless AllSubs is set, and then still come from item 0; with a single item Subs is enough.
    if (Subs && Count() > 0 && (AllSubs || Count() == 1)) {
        TSelections* subs = GetItem(0)->SubSelections();
        for (int k = 0; k < subs->Count(); ++k)
            IdList.AddObject(std::to_string(subs->GetItem(k)->FeatureId()), subs->GetItem(k)->GeoFeature());
    }
    if (Count() == 0)
        for (int64_t id = FEntities.FirstId(); id > 0; id = FEntities.NextId())
            IdList.AddObject(std::to_string(id), FEntities.CurFeature());
    return IdList.Count();
}

// ---------------------------------------------------------------------------------------------
// TTag

TTag::TTag(TCollection* Collection) : TMapObject(Collection) {}

TTag::~TTag() {
    // The base destructor's open bracket keeps this object silent from here on.
    SaveBmp.reset();
    SetSelection(nullptr);
}

void TTag::Assign(TObject* Source) {
    auto* other = dynamic_cast<TTag*>(Source);
    if (!other) {
        TMapObject::Assign(Source);
        return;
    }
    // The fields are copied directly, so the target keeps its own selection, and its text and
    // extent are not taken from that selection again.
    FX = other->FX;
    FY = other->FY;
    FText = other->FText;
    FRectangle = other->FRectangle;
}

void TTag::SetSelection(TSelection* Value) {
    if (Value == FSelection) return;
    if (Value) Value->Reference();
    if (FSelection) FSelection->Release();
    FSelection = Value;
    // Overwrites text and extent as soon as the selection has an entity, so values that should
    // differ must be set after this call. Setting null keeps the text and extent the tag had.
    UpdateSelection();
}

void TTag::UpdateSelection() {
    if (FSelection)
        if (TEntity* e = FSelection->Entity()) {
            FText = FSelection->Display() ? FSelection->Display()->GetTag(e) : e->GetKey();
            // The last resort, so that a tag bound to an entity has something to show: an entity
            // with id 57 and no tag text or key is labelled 57.
            if (FText.empty()) FText = std::to_string(e->GetId());
            FRectangle = e->GetBoundsRect();
        }
    // Right at 0 marks the saved background as not usable. It stands outside the condition because
    // the tag may have changed even without an entity.
    SaveRect.Right = 0;
}

// ---------------------------------------------------------------------------------------------
// TTags

TTags::TTags(TProject* Project) : TMapObjects(ItemClassOf<TTag>()), FProject(Project) {}

TTags::TTags(TMapObject* Parent, TProject* Project) : TMapObjects(Parent, ItemClassOf<TTag>()), FProject(Project) {}

// Frees the tags while this object is still a complete TTags.
TTags::~TTags() { TMapObjects::Clear(); }

void TTags::SetProject(TProject* Value) {
    if (Value == FProject) return;
    Clear();
    FProject = Value;
}

TTag* TTags::NewTag(TSelection* Selection, double X, double Y) {
    auto* tag = AddItemAs<TTag>();
    tag->SetX(X);
    tag->SetY(Y);
    // Comes last and fills text and extent from the entity; the callers then replace the extent or
    // text where they need another. With a null selection both stay empty until the caller sets
    // them.
    tag->SetSelection(Selection);
    return tag;
}

TMapRef<TSelection> TTags::NewSelection(TDisplay* Display, TEntity* Entity) {
    auto* item = Construct<TSelection>(static_cast<TCollection*>(nullptr));
    // A stand-alone item is in no list from which its sub-selections could take the project, so it
    // is set by hand.
    item->SubSelections()->SetProject(FProject);
    item->SetDisplay(Display);
    item->SetEntity(Entity);
    // Construction leaves one reference and the holder takes a second. The Release() below drops
    // the first, so the holder alone keeps the item alive and no reference is left over.
    TMapRef<TSelection> held(item);
    item->Release();
    return held;
}

TTag* TTags::AddSelection(TSelection* S) {
    TEntity* e = S ? S->Entity() : nullptr;
    if (!e || e->IsEmpty()) return nullptr;
    std::unique_ptr<TCoordList> points(e->GetTagPoints());
    TTag* last = nullptr;
    if (points)
        for (int32_t i = 0; i < points->PointCount(); ++i) {
            const TDPoint p = points->GetPoint(i);
            last = NewTag(S, p.X, p.Y);
            // Replaces the extent taken from the selection with that of the entity's point list,
            // if it has one. Every tag of the entity gets the whole extent, whichever point it
            // stands at.
            last->SetRectangle(e->PointList() ? e->PointList()->BoundsRect() : e->GetBoundsRect());
        }
    return last;
}

TTag* TTags::AddSelection(TSelection* S, const TDRect& InsideRect) {
    TEntity* e = S ? S->Entity() : nullptr;
    if (!e || e->IsEmpty()) return nullptr;
    std::unique_ptr<TCoordList> points(e->GetTagPoints(InsideRect));
    TTag* last = nullptr;
    if (points)
        for (int32_t i = 0; i < points->PointCount(); ++i) {
            const TDPoint p = points->GetPoint(i);
            last = NewTag(S, p.X, p.Y);
            // Narrows the extent to the part inside the rectangle. Without a point list the
            // entity's full bounds, set through NewTag, remain.
            if (e->PointList()) last->SetRectangle(e->PointList()->GetBoundsRectInside(InsideRect));
        }
    return last;
}

TTag* TTags::AddSelection(TSelection* S, double X, double Y) {
    if (!S) return nullptr;
    TDPoint p{X, Y};
    // Changes p in place. A selection whose entity cannot be had still gets its tag, at the point
    // as given.
    if (TEntity* e = S->Entity()) e->MoveTagPoint(p);
    return NewTag(S, p.X, p.Y);
}

void TTags::AddSelection(TSelections& S) {
    TSelectionsBracket bracket(*this);
    for (int i = 0; i < S.Count(); ++i) AddSelection(S.GetItem(i));
}

TTag* TTags::AddEntity(TDisplay* Display, TEntity* Entity, double X, double Y) {
    // The temporary holder lives until the whole call has returned, by which time each new tag has
    // its own reference on the item. If no tag was made, the item is freed with the holder.
    // AddEntity without a point and with a rectangle rely on the same thing.
    return AddSelection(NewSelection(Display, Entity).Get(), X, Y);
}

TTag* TTags::AddEntity(TDisplay* Display, TEntity* Entity) { return AddSelection(NewSelection(Display, Entity).Get()); }

TTag* TTags::AddEntity(TDisplay* Display, TEntity* Entity, const TDRect& InsideRect) {
    return AddSelection(NewSelection(Display, Entity).Get(), InsideRect);
}

TTag* TTags::AddEntity(TDisplay* Display, const std::string& Key) {
    if (!Display) return nullptr;
    std::unique_ptr<TEntities> found = Display->GetEntitiesWithKey(Key);
    TTag* last = nullptr;
    if (found)
        for (TEntity* e = found->First(); e; e = found->Next()) {
            // Let go at the end of the turn; a tag made for it keeps the entity through its
            // selection item.
            TLoadedEntity loaded(e);
            if (TTag* tag = AddEntity(Display, e)) last = tag;
        }
    return last;
}

TTag* TTags::AddEntity(TGeoFeature* Feature, const std::string& Key) {
    TLoadedEntities found;
    CollectEntitiesWithKey(Feature, Key, true, found.Items);
    TTag* last = nullptr;
    for (TEntity* e : found.Items)
        if (TTag* tag = AddEntity(static_cast<TDisplay*>(nullptr), e)) last = tag;
    return last;
}

TTag* TTags::AddEntity(TDisplay* Display, const std::string& Key, const TDRect& InsideRect) {
    if (!Display) return nullptr;
    TLoadedEntities found;
    found.Items.push_back(Display->GetEntity(Key));
    // An unknown key gives a null entry, which is turned away before a selection item is made for
    // it.
    if (!found.Items.front()) return nullptr;
    return AddEntity(Display, found.Items.front(), InsideRect);
}

TTag* TTags::AddTag(const std::string& Text, double X, double Y) {
    TTag* tag = NewTag(nullptr, X, Y);
    tag->SetText(Text);
    // A free text has no entity to take an extent from, so its extent shrinks to the point itself.
    tag->SetRectangle(TDRect(X, Y, X, Y));
    return tag;
}

namespace {

// The extent an intersection tag describes for one of its entities: for lines the parts passing
// near the crossing, else the whole geometry.
TDRect CrossingExtent(TProject* Project, TEntity* Entity, const TDPoint& P) {
    // The cast also gives null for an entity without a point list, so that case takes the whole
    // bounds as well.
    auto* lines = dynamic_cast<TLinesCoordList*>(Entity->PointList());
    if (!lines || !Project) return Entity->GetBoundsRect();
    TLinesCoordList near(Project->Projection(), Project->Accuracy());
    lines->GetNearParts(P, &near, Project->PartDistance());
    return near.BoundsRect();
}

double RectArea(const TDRect& R) { return (R.Right - R.Left) * (R.Bottom - R.Top); }

}  // namespace

// Both entities must be given; they are not tested. The tag has no selection, so it keeps no
// entity alive, and RemoveNonEntityTags removes it.
TTag* TTags::AddIntersection(TEntity* Entity1, TEntity* Entity2, double X, double Y) {
    TTag* tag = NewTag(nullptr, X, Y);
    tag->SetText(Entity1->GetKey() + " & " + Entity2->GetKey());
    const TDRect r1 = CrossingExtent(FProject, Entity1, TDPoint{X, Y});
    const TDRect r2 = CrossingExtent(FProject, Entity2, TDPoint{X, Y});
    // Extents of 10 by 4 and 5 by 6 have areas 40 and 30, so the second is taken; on a tie the
    // second wins too. A strictly horizontal or vertical line has area 0 and so counts as the
    // smallest.
    tag->SetRectangle(RectArea(r2) <= RectArea(r1) ? r2 : r1);
    return tag;
}

void TTags::AddIntersectionKeys(TDisplay* Display1, TDisplay* Display2, const std::string& Key1,
                                const std::string& Key2, double Tolerance) {
    if (!Display1 || !Display2) return;
    std::unique_ptr<TEntities> first = Display1->GetEntitiesWithKey(Key1);
    std::unique_ptr<TEntities> second = Display2->GetEntitiesWithKey(Key2);
    if (!first || !second) return;
    TSymbolCoordList crossings(FProject ? FProject->Projection() : nullptr, FProject ? FProject->Accuracy() : 0);
    for (TEntity* e1 = first->First(); e1; e1 = first->Next()) {
        TLoadedEntity held1(e1);
        // The second walk starts anew for each e1, while held1 keeps e1 loaded throughout it.
        for (TEntity* e2 = second->First(); e2; e2 = second->Next()) {
            TLoadedEntity held2(e2);
            TCoordList* g1 = e1->PointList();
            if (!g1 || !e2->PointList() || !g1->IntersectsWith(e2->PointList(), 0, &crossings)) continue;
            for (int32_t i = 0; i < crossings.PointCount(); ++i) {
                const TDPoint p = crossings.GetPoint(i);
                // Compares with all tags in the list, including those just added, so a crossing
                // shared by several pairs gets one tag.
                if (!FindCoord(p, Tolerance)) AddIntersection(e1, e2, p.X, p.Y);
            }
        }
    }
}

bool TTags::DeleteEntity(TEntity* Entity) {
    bool freed = false;
    for (int i = Count() - 1; i >= 0; --i) {
        // Freeing a tag can have further effects on the list, so the index is tested against the
        // current count before each access.
        if (i >= Count()) continue;
        TSelection* s = GetItem(i)->Selection();
        if (s && SameSelectedEntity(s->Entity(), Entity)) {
            GetItem(i)->Free();
            freed = true;
        }
    }
    return freed;
}

bool TTags::DeleteUnselected(TEntities& Selected) {
    bool freed = false;
    for (int i = Count() - 1; i >= 0; --i) {
        if (i >= Count()) continue;
        // Read without loading: the item's class and id are what the set is keyed by.
        const TSelection* s = GetItem(i)->Selection();
        TGeoFeature* feature = s ? s->GeoFeature() : nullptr;
        const int64_t id = s ? s->FeatureId() : -1;
        // Tags without a selection, without a class or without a stored id are kept, since the set
        // cannot tell anything about them.
        if (!feature || id <= 0 || Selected.Contains(feature, id)) continue;
        GetItem(i)->Free();
        freed = true;
    }
    return freed;
}

bool TTags::RemoveGoneEntities() {
    bool freed = false;
    for (int i = Count() - 1; i >= 0; --i) {
        if (i >= Count()) continue;
        const TSelection* s = GetItem(i)->Selection();
        if (!s || !FeatureGone(s->GeoFeature(), s->FeatureId())) continue;
        GetItem(i)->Free();
        freed = true;
    }
    return freed;
}

void TTags::RemoveNonEntityTags() {
    for (int i = Count() - 1; i >= 0; --i)
        if (i < Count() && !GetItem(i)->Selection()) GetItem(i)->Free();
}

// Compares pointers, not entities: two items for the same feature are different here, and
// FindEntity is the one to match them. Null finds the first tag without a selection.
int TTags::IndexOf(const TSelection* Selection) const {
    for (int i = 0; i < Count(); ++i)
        if (GetItem(i)->Selection() == Selection) return i;
    return -1;
}

TTag* TTags::FindSelection(const TSelection* Selection) const {
    const int i = IndexOf(Selection);
    return i >= 0 ? GetItem(i) : nullptr;
}

TTag* TTags::FindEntity(TEntity* Entity) const {
    for (int i = 0; i < Count(); ++i)
        if (TSelection* s = GetItem(i)->Selection(); s && SameSelectedEntity(s->Entity(), Entity)) return GetItem(i);
    return nullptr;
}

TTag* TTags::FindText(const std::string& Text) const {
    for (int i = 0; i < Count(); ++i)
        if (CompareText(GetItem(i)->Text(), Text) == 0) return GetItem(i);
    return nullptr;
}

TTag* TTags::FindCoord(const TDPoint& Coord, double Tolerance) const {
    // Compares squared distances, which saves the root. The margin lets a tolerance of 0 still
    // match: the limit is then 1e-8, a distance below 0.0001, whereas a limit of 0 could never be
    // undercut. A tolerance of 2 gives 4.00000001.
    const double limit = Tolerance * Tolerance + 1e-8;
    for (int i = 0; i < Count(); ++i) {
        const double dx = GetItem(i)->X() - Coord.X, dy = GetItem(i)->Y() - Coord.Y;
        if (dx * dx + dy * dy < limit) return GetItem(i);
    }
    return nullptr;
}

void TTags::SetDirty(bool Value) {
    // Just the change from false to true discards the backgrounds. Setting true again while
    // already dirty does nothing, so the flag has to be reset once new backgrounds are saved.
    if (Value == FDirty) return;
    FDirty = Value;
    if (!Value) return;
    for (int i = 0; i < Count(); ++i) {
        GetItem(i)->SaveRect.Right = 0;
        GetItem(i)->SaveBmp.reset();
    }
}

}  // namespace tarvik
