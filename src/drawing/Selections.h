// The selected entities of one map surface, and its tags.
//
// A selection list has two layers:
// - its items, in the order they were added: each stands for one entity (held, or only its
//   feature id and the display to load it through), the display it was found through, and the
//   other entities found at the same spot (its sub-selections), which the user steps through;
// - its entity set: every selected entity. Adding an item always adds its entity to the set,
//   but bulk selections change the set alone, so the set may hold many entities without an item.
//   The set is what is drawn as the selection and what key lists read when there are no items.
//
// What must stay true:
// - every item added by an Add overload has its entity (or id) in the set of its list;
// - the surface's own list (DoUpdateDb) mirrors single additions and removals and every clear
//   into the project database's current-selection table, so that SQL can refer to the
//   selection; no other list ever writes that table;
// - an item holds one reference on its display and on its entity; an entity it loads on demand
//   is its own. Callers that hand an entity to Add let go of it with Free, never delete.
//
// Selections are bound to a project without being its stored objects: items take no object
// ids and a change of a selection never marks the project modified.
#pragma once

#include "core/MapObjects.h"
#include "features/Entities.h"
#include "platform/rtl/Delegate.h"
#include "platform/rtl/System.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarvik {

class TCustomFeature;
class TDisplay;
class TEntity;
class TEntityIterator;
class TGeoFeature;
class TProject;
class TSelections;
class TStringList;
class TStrings;
class TTarvikSQLite;

class TSelection : public TMapObject {
    TARVIK_CLASS(TSelection)
public:
    explicit TSelection(TCollection* Collection);
    ~TSelection() override;

    // From another selection: its display and its entity (loaded on demand).
    void Assign(TObject* Source) override;

    TDisplay* Display() const { return FDisplay; }
    void SetDisplay(TDisplay* Value);
    // The held entity; otherwise loaded once through the display's feature by the item's id.
    TEntity* Entity();
    // Holds Value in place of the current entity; the feature id stays.
    void SetEntity(TEntity* Value);
    // The entity if it is already held (nothing is loaded).
    TEntity* LoadedEntity() const { return FEntity; }
    // The id the item was added with, else the held entity's id, else -1.
    int64_t FeatureId() const;
    void SetFeatureId(int64_t Value) { FFeatureId = Value; }
    // The feature class of the display, else of the held entity; null without both.
    TGeoFeature* GeoFeature() const;
    TSelections* SubSelections() const { return FSubSelections; }
    // The feature id, then the display's (or the feature class's) path in parentheses; empty
    // while no entity is held.
    std::string Description() const;
    // The item whose sub-selection this one is, or null.
    TSelection* ParentSelection() const;

    // Written by the hit test that chose among candidates: the entity's size and its distance
    // from the probe point.
    double Extent() const { return FExtent; }
    void SetExtent(double Value) { FExtent = Value; }
    double Distance() const { return FDistance; }
    void SetDistance(double Value) { FDistance = Value; }

    // The item stands for Entity, or its sub-selection set holds it.
    bool Contains(TEntity* Entity);
    // Makes one of the sub-selections the item's main entity and the main one a sub-selection.
    void Activate(TSelection* Selection);
    // Steps the parent selection to this sub-selection.
    void Activate();

private:
    friend class TSelections;
    TDisplay* FDisplay = nullptr;
    TEntity* FEntity = nullptr;
    int64_t FFeatureId = 0;
    double FExtent = 0;
    double FDistance = 0;
    TSelections* FSubSelections = nullptr;
};

class TSelections : public TMapObjects {
    TARVIK_CLASS(TSelections)
public:
    explicit TSelections(TProject* Project);
    ~TSelections() override;

    TProject* Project() const { return FProject; }
    // Another project empties the list first: its items belong to the old one.
    void SetProject(TProject* Value);

    TSelection* GetItem(int Index) const { return static_cast<TSelection*>(TMapObjects::GetItem(Index)); }
    // The last item, null when there is none.
    TSelection* Last() const { return Count() > 0 ? GetItem(Count() - 1) : nullptr; }
    TEntities& Entities() { return FEntities; }
    TSelection* ParentSelection() const { return FParentSelection; }
    // The item at the highlight index, or null; removing items does not move the index.
    TSelection* Highlighted() const;
    void SetHighlighted(TSelection* Value);

    // Each answers the (last) item added, or null when nothing was added: an entity the set
    // already holds gets no item.
    TSelection* Add(TEntity* Entity);
    TSelection* Add(TDisplay* Display, TEntity* Entity);
    TSelection* Add(TDisplay* Display, const std::string& Key);
    TSelection* Add(TCustomFeature* Feature, const std::string& Key);
    TSelection* Add(TCustomFeature* Feature, int64_t Id);
    TSelection* Add(TDisplay* Display, int64_t Id);
    TSelection* Add(TSelection* Selection);
    void Add(TEntities& Entities);
    void Add(TEntityIterator& It);

    // Clear, then the items of Source (not its bulk entities, not sub-selections).
    void Assign(TSelections& Source);
    void Assign(TObject* Source) override;

    // Takes Entity out of the set and the table, and frees every item standing for it.
    void Delete(TEntity* Entity);
    void Remove(int Index);
    // Frees the items (and sub-selections) whose entity has no feature class.
    void RemoveTempEntities();
    void Clear() override;

    int IndexOf(TEntity* Entity);
    int IndexOf(const TSelection* Selection) const { return TMapObjects::IndexOf(Selection); }
    // The first item for Entity, else the first sub-selection for it.
    TSelection* Find(TEntity* Entity);
    bool Contains(TEntity* Entity);

    // Appends the keys under KeyField of the selected entities of Feature (or of any class when
    // Feature is null; sub-selections only for a given Feature), with the display or the feature
    // class as line object.
    void GetKeyList(TGeoFeature* Feature, const std::string& KeyField, bool Subs, TStrings& KeyList);
    // The same keys, sorted, each once, as comma text.
    std::string GetKeyList(TGeoFeature* Feature, const std::string& KeyField, bool Subs);
    // By the name of a top-level feature class; empty when there is none.
    std::string GetKeyList(const std::string& FeatureName, const std::string& KeyField, bool Subs);
    // The ids of the items, last first (with the feature class as line object); then the
    // sub-selections of the first item; without items the ids of the set. The line count.
    int GetFeatureIds(TStringList& IdList, bool Subs, bool AllSubs);

    // Whether single changes and clears are mirrored into the current-selection table.
    bool DoUpdateDb = false;
    TNotifyEvent OnChange;
    void DoUpdate(const TClassInfo* ItemClass) override;

private:
    friend class TSelection;
    TSelection* NewItem(TDisplay* Display, TEntity* Entity);
    // Adds Entity (the caller's, freed by the caller) as an item unless the set holds it.
    TSelection* AddLoaded(TDisplay* Display, TEntity* Entity);
    // In one bracket: each entity not yet present; the last item added.
    TSelection* AddAll(TDisplay* Display, const std::vector<TEntity*>& Entities);
    // In one bracket: every entity a walk yields (Walk(true) the first, Walk(false) the next).
    void AddWalk(const std::function<TEntity*(bool First)>& Walk);
    // The current-selection table Feature's rows live in, when the mirror applies.
    TTarvikSQLite* MirrorDatabase(TCustomFeature* Feature) const;

    TProject* FProject;
    TEntities FEntities;
    TSelection* FParentSelection = nullptr;
    int32_t FHighlightIdx = -1;
};

class TTags : public TObject {
public:
    explicit TTags(TProject* Project) : FProject(Project) {}
    std::string ClassName() const override { return "TTags"; }

    TProject* Project() const { return FProject; }
    void SetProject(TProject* Value) { FProject = Value; }
    int Count() const { return 0; }
    void Clear() {}
    void Assign(const TTags& Source) { FProject = Source.FProject; }

private:
    TProject* FProject;
};

}  // namespace tarvik
