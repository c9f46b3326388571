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
    // Reverses the event and removes it from its list (which frees it). See invariant 3.
    void Undo();

private:
    friend class TUndoEvents;
    struct TEntityRelease {
        void operator()(TEntity* E) const;
    };
    using TEntityRef = std::unique_ptr<TEntity, TEntityRelease>;
    // Writes the old states back and deletes the created entities; the caller brackets it.
    void Reverse();

    TUndoEvents* FEvents;
    std::string FDescription;
    bool FOpen = true;
    std::vector<TEntityRef> FSaveEntities;
    std::vector<TEntityRef> FDeleteEntities;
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
    // The newest closed event (what "Undo" undoes), or null.
    TUndoEvent* LastClosed() const;

    // Opens a new event; one still open is closed first.
    TUndoEvent* StartEvent(const std::string& Description);
    void SaveEntity(TEntity* Entity);
    void NewEntity(TEntity* Entity);
    // Closes the open event; one that recorded nothing is removed.
    void EndEvent();
    // Undoes the newest closed event; false when there is none.
    bool UndoLast();
    void Clear() { FItems.clear(); }

private:
    friend class TUndoEvent;
    TUndoEvent* OpenEvent() const;
    void Remove(TUndoEvent* Event);

    std::vector<std::unique_ptr<TUndoEvent>> FItems;
};

}  // namespace tarvik
