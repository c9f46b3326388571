/*
 * Records, closes, checks and reverses undoable actions. StartEvent opens an event at the end of
 * the list, SaveEntity and NewEntity feed it entities while it is open, and EndEvent closes it and
 * notes which of them the store then holds. Undo compares that note with the store, deletes what
 * the action created and writes the saved copies back, in a transaction when a project database is
 * found. The list owns its events, so Remove destroys an event even when called from that event's
 * own Undo.
 */
#include "app/UndoEvents.h"

#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "data/SQLConnection.h"
#include "project/MapDatabases.h"
#include "project/Project.h"
#include "projectdb/SQLClasses.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <utility>

namespace tarvik {

namespace {

// Identity is the class pointer plus the id, not the object's address, because the lists hold
// separate objects for the same stored entity.
bool SameEntity(TEntity* A, TGeoFeature* Feature, int64_t Id) { return A->Feature() == Feature && A->GetId() == Id; }

// The project database an event's entities are stored in, or null.
TTarvikSQLite* StoreOf(TEntity* First) {
    return First && First->Feature() ? First->Feature()->ProjectDatabase() : nullptr;
}

}  // namespace

// Entities are released through Free, so the lists need this deleter instead of plain delete.
void TUndoEvent::TEntityRelease::operator()(TEntity* E) const {
    if (E) E->Free();
}

TUndoEvent::TUndoEvent(TUndoEvents* Events, std::string Description)
    : FEvents(Events), FDescription(std::move(Description)) {}

TUndoEvent::~TUndoEvent() = default;

TEntity* TUndoEvent::SavedEntity(TGeoFeature* Feature, int64_t Id) const {
    for (const TEntityRef& e : FSaveEntities)
        if (SameEntity(e.get(), Feature, Id)) return e.get();
    return nullptr;
}

void TUndoEvent::SaveEntity(TEntity* Entity) {
    if (!Entity || !Entity->Feature()) return;
    // The first copy is the state before the action; later ones are steps inside it.
    if (SavedEntity(Entity->Feature(), Entity->GetId())) return;
    // An entity this event created is deleted by undo; its state in between does not matter.
    for (const TEntityRef& e : FDeleteEntities)
        if (SameEntity(e.get(), Entity->Feature(), Entity->GetId())) return;
    std::unique_ptr<TEntity> copy = Entity->Copy();
    if (!copy) return;
    // The copy is the record as stored, which is what undo writes back.
    FSaveEntities.emplace_back(copy.release());
}

// The entity must already be readable from its class by id, or nothing is recorded. A repeated
// call replaces the earlier object, where SaveEntity keeps the first one.
void TUndoEvent::DeleteEntity(TEntity* Entity) {
    if (!Entity || !Entity->Feature()) return;
    TGeoFeature* feature = Entity->Feature();
    const int64_t id = Entity->GetId();
    TEntityRef loaded(feature->GetEntity(id));
    if (!loaded) return;
    for (TEntityRef& e : FDeleteEntities)
        if (SameEntity(e.get(), feature, id)) {
            e = std::move(loaded);
            return;
        }
    FDeleteEntities.push_back(std::move(loaded));
}

// Deletion runs first. An id can be in both lists, when SaveEntity saw it before NewEntity did,
// and then the saved copy, written last, is what remains.
void TUndoEvent::Reverse() {
    for (const TEntityRef& created : FDeleteEntities) {
        // A fresh handle each time: deleting clears the id of the one it works on, and a failed
        // undo must be able to run again.
        TEntityRef e(created->Feature()->GetEntity(created->GetId()));
        // Already gone, as when the action created and then deleted it: nothing to reverse.
        if (!e) continue;
        e->UnIndex(true);
        e->Delete(true);
    }
    // The copies keep their points after a save, so a failed undo can write them again.
    for (const TEntityRef& saved : FSaveEntities) {
        saved->UnIndex(true);
        saved->Save(true, true, true, true);
        saved->Index();
        saved->UpdateQueries(std::string(), nullptr);
    }
}

TUndoEvent::TStoredState TUndoEvent::StoredState(TEntity& Entity) {
    TStoredState state;
    TGeoFeature* feature = Entity.Feature();
    const int64_t id = Entity.GetId();
    if (!feature || id <= 0) return state;
    state.Live = feature->GetWKB(id) != nullptr;
    TFeatureClass* cls = feature->TarvikClass();
    TSQLConnection* db = cls ? cls->Connection : nullptr;
    // A class without an attribute table leaves Attributes false both at closing and at checking,
    // so only Live can differ.
    if (db && cls->SQLClassType && !cls->AttributeTable.empty() && db->FindTable(cls->AttributeTable)) {
        int64_t found = 0;
        db->SelectInt64("SELECT 1 FROM " + QuoteName(cls->AttributeTable) + " WHERE " +
                            QuoteName(cls->SQLClassType->AttributeTablesPK) + "=?",
                        found, {id});
        state.Attributes = found != 0;
    }
    return state;
}

// Entry i of each result belongs to entity i of its list, so the lists must not change after this
// runs.
void TUndoEvent::RecordStoredStates() {
    FSavedLeft.clear();
    FCreatedLeft.clear();
    for (const TEntityRef& e : FSaveEntities) FSavedLeft.push_back(StoredState(*e));
    for (const TEntityRef& e : FDeleteEntities) FCreatedLeft.push_back(StoredState(*e));
}

// Example: a saved entity was left with Live true, then an import emptied its class; StoredState
// now gives Live false, the two differ and the event is stale. An open event has no noted states
// yet and gives false.
bool TUndoEvent::Stale() const {
    if (FOpen) return false;
    for (size_t i = 0; i < FSaveEntities.size() && i < FSavedLeft.size(); ++i)
        if (!(StoredState(*FSaveEntities[i]) == FSavedLeft[i])) return true;
    for (size_t i = 0; i < FDeleteEntities.size() && i < FCreatedLeft.size(); ++i)
        if (!(StoredState(*FDeleteEntities[i]) == FCreatedLeft[i])) return true;
    return false;
}

void TUndoEvent::Undo() {
    if (Stale()) {
        // Remove destroys this event, so the text for the error is copied first.
        const std::string description = FDescription;
        FEvents->Remove(this);
        throw Exception(Format("\"%s\" can no longer be undone: features it changed were replaced or deleted since",
                               description));
    }
    TProject* project = nullptr;
    for (const auto* list : {&FDeleteEntities, &FSaveEntities})
        for (const TEntityRef& e : *list)
            if (!project) project = e->Project();
    TMapDatabase* store = project ? project->ProjectDB() : nullptr;
    TSQLConnection* db = store ? store->SQLConnection() : nullptr;
    if (db)
        RunInTransaction(*db, [this] { Reverse(); });
    else
        Reverse();
    // Reached only when Reverse did not throw, so a failed undo keeps the event. The call destroys
    // this object, so nothing may touch a member afterwards.
    FEvents->Remove(this);
}

// ---- TUndoEvents ----

TUndoEvents::~TUndoEvents() = default;

TUndoEvent* TUndoEvents::OpenEvent() const {
    TUndoEvent* last = Last();
    return last && last->Open() ? last : nullptr;
}

TUndoEvent* TUndoEvents::LastClosed() const {
    for (auto it = FItems.rbegin(); it != FItems.rend(); ++it)
        if (!(*it)->Open()) return it->get();
    return nullptr;
}

TUndoEvent* TUndoEvents::StartEvent(const std::string& Description) {
    if (OpenEvent()) EndEvent();
    FItems.push_back(std::make_unique<TUndoEvent>(this, Description));
    return FItems.back().get();
}

void TUndoEvents::SaveEntity(TEntity* Entity) {
    if (TUndoEvent* e = OpenEvent()) e->SaveEntity(Entity);
}

void TUndoEvents::NewEntity(TEntity* Entity) {
    if (TUndoEvent* e = OpenEvent()) e->DeleteEntity(Entity);
}

void TUndoEvents::EndEvent() {
    TUndoEvent* e = OpenEvent();
    if (!e) return;
    e->FOpen = false;
    if (e->Empty()) {
        Remove(e);
        return;
    }
    e->RecordStoredStates();
}

TUndoEvent* TUndoEvents::Undoable() {
    for (;;) {
        TUndoEvent* e = LastClosed();
        if (!e) return nullptr;
        // Closed events in the list are never empty, because EndEvent removes those, so one of the
        // two fronts exists.
        TEntity* first = !e->FSaveEntities.empty() ? e->FSaveEntities.front().get() : e->FDeleteEntities.front().get();
        TTarvikSQLite* store = StoreOf(first);
        // Work still in its transaction may yet roll back: the event is judged once it ended.
        if (store && store->InTransaction()) return e;
        const int64_t changes = store ? store->TotalChanges() : -1;
        // With the count at 40 on both calls the store is not read again; at 41 Stale runs once
        // more.
        if (e == FChecked && changes == FCheckedChanges) return e;
        if (!e->Stale()) {
            FChecked = e;
            FCheckedChanges = changes;
            return e;
        }
        Remove(e);
    }
}

bool TUndoEvents::UndoLast() {
    // A stale event is refused with its name (TUndoEvent::Undo), not dropped unseen.
    TUndoEvent* e = LastClosed();
    if (!e) return false;
    e->Undo();
    return true;
}

void TUndoEvents::Remove(TUndoEvent* Event) {
    auto it = std::find_if(FItems.begin(), FItems.end(), [Event](const auto& p) { return p.get() == Event; });
    if (it != FItems.end()) FItems.erase(it);
    // A later event could be allocated at the same address and would then pass for one already
    // checked.
    if (FChecked == Event) FChecked = nullptr;
}

}  // namespace tarvik
