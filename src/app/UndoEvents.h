// The undo list of a map panel: each event groups the entity changes of one user action under
// the text the user sees ("Move vertex"), as the states the changed entities had before it and
// the entities it created. Undoing an event writes the old states back and deletes the created
// entities; there is no redo.
//
// What must stay true:
// 1. An event keeps, per entity (feature class and id), the state at the first SaveEntity of
//    that entity inside it: undo returns to the state before the action, not to a middle one.
// 2. SaveEntity and NewEntity record only into an open event (StartEvent .. EndEvent); outside
//    one they do nothing, so a later edit never merges into a finished action.
// 3. Undo runs in one transaction of the project database. When a step fails, the transaction
//    is rolled back, the event stays in the list whole and the error passes on: the stored data
//    is never left half undone.
// 4. Every entity an event holds is its own and is released exactly once.
// 5. An event is undone only while the store holds its entities as the event left them: each
//    one it left stored (with or without its attribute row) still so, each one it left
//    absent still absent. Work outside the list (an import that emptied the class, a bulk
//    delete, a script) that took one of them away makes the event stale: Undo refuses it,
//    naming it, and drops it, so that a feature is never written back without its row or
//    into a class that was emptied. The newest event the caption names is never a stale one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TEntity;
class TGeoFeature;
class TUndoEvents;

class TUndoEvent {
public:
    TUndoEvent(TUndoEvents* Events, std::string Description);
    ~TUndoEvent();
    TUndoEvent(const TUndoEvent&) = delete;
    TUndoEvent& operator=(const TUndoEvent&) = delete;

    const std::string& Description() const { return FDescription; }
    bool Open() const { return FOpen; }
    bool Empty() const { return FSaveEntities.empty() && FDeleteEntities.empty(); }
    int SaveCount() const { return int(FSaveEntities.size()); }
    int DeleteCount() const { return int(FDeleteEntities.size()); }
    // The recorded copy of the entity of that class and id, or null.
    TEntity* SavedEntity(TGeoFeature* Feature, int64_t Id) const;

    // Records a copy of Entity as it is now, unless the event already holds one of it.
    void SaveEntity(TEntity* Entity);
    // Records Entity as created by the event, loaded afresh from its class.
    void DeleteEntity(TEntity* Entity);
    // Reverses the event and removes it from its list (which frees it). See invariants 3, 5.
    void Undo();
    // Whether work outside the list took away or brought back an entity the event left as it
    // was (invariant 5); closed events only.
    bool Stale() const;

private:
    friend class TUndoEvents;
    struct TEntityRelease {
        void operator()(TEntity* E) const;
    };
    using TEntityRef = std::unique_ptr<TEntity, TEntityRelease>;
    // Writes the old states back and deletes the created entities; the caller brackets it.
    void Reverse();
    // What the store holds of an entity: its live row, and a row of its class's attribute table.
    struct TStoredState {
        bool Live = false;
        bool Attributes = false;
        bool operator==(const TStoredState&) const = default;
    };
    static TStoredState StoredState(TEntity& Entity);
    // Notes how the event leaves the store, when it closes.
    void RecordStoredStates();

    TUndoEvents* FEvents;
    std::string FDescription;
    bool FOpen = true;
    std::vector<TEntityRef> FSaveEntities;
    std::vector<TEntityRef> FDeleteEntities;
    // The stored states the event left, in the order of the two lists above.
    std::vector<TStoredState> FSavedLeft, FCreatedLeft;
};

class TUndoEvents {
public:
    TUndoEvents() = default;
    ~TUndoEvents();
    TUndoEvents(const TUndoEvents&) = delete;
    TUndoEvents& operator=(const TUndoEvents&) = delete;

    int Count() const { return int(FItems.size()); }
    // 0 is the oldest.
    TUndoEvent* GetItem(int Index) const { return FItems[size_t(Index)].get(); }
    // The newest event, or null.
    TUndoEvent* Last() const { return FItems.empty() ? nullptr : FItems.back().get(); }
    // The newest closed event, or null.
    TUndoEvent* LastClosed() const;
    // The newest closed event that can be undone (what "Undo" undoes and its caption names),
    // or null: newer ones made stale by work outside the list are dropped first. The store is
    // read again only after it changed.
    TUndoEvent* Undoable();

    // Opens a new event; one still open is closed first.
    TUndoEvent* StartEvent(const std::string& Description);
    void SaveEntity(TEntity* Entity);
    void NewEntity(TEntity* Entity);
    // Closes the open event; one that recorded nothing is removed.
    void EndEvent();
    // Undoes the newest closed event; false when there is none. A stale one is dropped and
    // refused with an error that names it.
    bool UndoLast();
    void Clear() {
        FItems.clear();
        FChecked = nullptr;
    }

private:
    friend class TUndoEvent;
    TUndoEvent* OpenEvent() const;
    void Remove(TUndoEvent* Event);

    std::vector<std::unique_ptr<TUndoEvent>> FItems;
    // The event Undoable last found current, and the store's count of changes then.
    const TUndoEvent* FChecked = nullptr;
    int64_t FCheckedChanges = -1;
};

}  // namespace tarvik
