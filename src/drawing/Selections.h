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

#include "core/MapConst.h"
#include "core/MapObjects.h"
#include "features/Entities.h"
#include "geometry/CompGeom.h"
#include "platform/rtl/Delegate.h"
#include "platform/rtl/System.h"
#include "platform/rtl/Types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TBitmap;
class TCustomFeature;
class TDisplay;
class TMapTable;
class TSQLResult;
class TEntity;
class TEntityIterator;
class TGeoFeature;
class TGeometryCache;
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
    // Made on first use: most items (a box selection's many) never get alternatives.
    TSelections* SubSelections() const;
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

    // Leaving a list keeps that list's highlight on the item it stood on.
    void SetCollection(TCollection* Value) override;

private:
    friend class TSelections;
    TDisplay* FDisplay = nullptr;
    TEntity* FEntity = nullptr;
    int64_t FFeatureId = 0;
    double FExtent = 0;
    double FDistance = 0;
    mutable TSelections* FSubSelections = nullptr;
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
    // The item at the highlight index, or null. Removing an item before it moves the index
    // with the item; removing the highlighted item itself leaves none highlighted.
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
    // Takes out of the set and the items every stored feature its project database no longer
    // holds (an import, a script or another window deleted it); true when one went.
    bool RemoveGoneEntities();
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

    // ---- bulk selection (SelectionQueries.cpp); each refuses to start while another bulk or
    // tag operation of the same list runs (it is called from the messages its progress pumps)
    // and answers whether it ran ----
    // The entities linked to every record of Table.
    bool AttributeSelect(TMapTable* Table, TSelectionOperator Operator);
    // The entities of Table's parent class whose master field holds the first column of a row.
    bool AttributeSelect(TMapTable* Table, TSQLResult* Res, TSelectionOperator Operator);
    // The entities linked to the rows of Table passing Where, which runs as one read-only
    // statement (anything else raises EDatabaseError before a row is read).
    bool AttributeSelect(TMapTable* Table, const std::string& Where, TSelectionOperator Operator);
    // Entities of Features within Buffer (ground distance) of a selected entity; with Outside
    // those that are not (Complete: no point near; else not every point near).
    bool ProximitySelect(const std::vector<TCustomFeature*>& Features, double Buffer, bool Outside, bool Complete,
                         TSelectionOperator Operator);
    // Entities of Features inside the selected areas (Partial: touching them, and with a
    // percentage at least that share of their own area inside), or with ContainedBy the areas of
    // Features that contain a selected entity.
    bool ContainmentSelect(const std::vector<TCustomFeature*>& Features, double Buffer, bool ContainedBy,
                           bool Outside, bool Partial, int32_t PartialPercentage, TContainedByMode ContainedByMode,
                           TSelectionOperator SelectionOp);
    // Every entity of the selected classes (and those below them) that is not selected, each
    // as an item, in place of the selection.
    void Invert();
    // While a bulk or tag operation runs, every further one is refused.
    bool Busy() const { return FBusy; }
    // Taken by an operation for its whole run (false: another one runs, so it must not start).
    bool TryEnter();
    void Leave() { FBusy = false; }

    // Whether single changes and clears are mirrored into the current-selection table.
    bool DoUpdateDb() const { return FDoUpdateDb; }
    void SetDoUpdateDb(bool Value) { FDoUpdateDb = Value; }
    const TNotifyEvent& OnChange() const { return FOnChange; }
    void SetOnChange(const TNotifyEvent& Value) { FOnChange = Value; }
    void DoUpdate(const TClassInfo* ItemClass) override;
    // The decoded geometries the selections by location of this list met, kept for the next
    // ones (dropped when their database changes).
    TGeometryCache& Geometries();

private:
    friend class TSelection;
    // Combines the found set F into the selection by Operator (soNew clears first); soRefine and soExclude also free
    // the items whose entity left the set. Answers whether anything was found.
    bool Combine(TEntities& Found, TSelectionOperator Operator, bool WithItems);
    // Frees the items (last first) whose entity the set no longer holds.
    void DropUnselectedItems();
    // The highlight follows an item leaving the list.
    void ItemLeaving(int Index);
    TSelection* NewItem(TDisplay* Display, TEntity* Entity);
    // Adds Entity (the caller's, freed by the caller) as an item unless the set holds it.
    TSelection* AddLoaded(TDisplay* Display, TEntity* Entity);
    // In one bracket: each entity not yet present; the last item added.
    TSelection* AddAll(TDisplay* Display, const std::vector<TEntity*>& Entities);
    // In one bracket: every entity a walk yields (Walk(true) the first, Walk(false) the next).
    void AddWalk(const std::function<TEntity*(bool First)>& Walk);
    // The current-selection table Feature's rows live in, when the mirror applies.
    TTarvikSQLite* MirrorDatabase(TCustomFeature* Feature) const;

    TNotifyEvent FOnChange;
    TProject* FProject;
    TEntities FEntities;
    TSelection* FParentSelection = nullptr;
    int32_t FHighlightIdx = -1;
    bool FDoUpdateDb = false;
    bool FBusy = false;
    std::unique_ptr<TGeometryCache> FGeometries;
};

// Two entities stand for the same stored feature: the same class and id.
bool SameSelectedEntity(TEntity* A, TEntity* B);

// An entity a walk or a look-up loaded, let go of with Free when its turn ends (a selection may
// still hold it).
class TLoadedEntity {
public:
    explicit TLoadedEntity(TEntity* Entity) : FEntity(Entity) {}
    ~TLoadedEntity();
    TLoadedEntity(const TLoadedEntity&) = delete;
    TLoadedEntity& operator=(const TLoadedEntity&) = delete;
    TEntity* Get() const { return FEntity; }

private:
    TEntity* FEntity;
};

// The update bracket of a selection or tag list, closed also when an error passes (the change
// notification it sends at the end may raise; that passes to the caller).
class TSelectionsBracket {
public:
    explicit TSelectionsBracket(TMapObjects& List) : FList(List) { FList.BeginUpdate(); }
    ~TSelectionsBracket() noexcept(false) { FList.EndUpdate(); }
    TSelectionsBracket(const TSelectionsBracket&) = delete;
    TSelectionsBracket& operator=(const TSelectionsBracket&) = delete;

private:
    TMapObjects& FList;
};

// Holds a selection list's run guard for one operation; Entered() is false when another
// operation of the list runs.
class TSelectionsGuard {
public:
    explicit TSelectionsGuard(TSelections& List) : FList(List), FEntered(List.TryEnter()) {}
    ~TSelectionsGuard() {
        if (FEntered) FList.Leave();
    }
    TSelectionsGuard(const TSelectionsGuard&) = delete;
    TSelectionsGuard& operator=(const TSelectionsGuard&) = delete;
    bool Entered() const { return FEntered; }

private:
    TSelections& FList;
    bool FEntered;
};

// A labelled box over the map pointing at (X, Y): the label of a selected entity (bound to its
// selection item, whose entity gives text and extent), a free text at a point, or the label of
// the crossing of two features. Tags belong to a map surface and are never saved.
class TTag : public TMapObject {
    TARVIK_CLASS(TTag)
public:
    explicit TTag(TCollection* Collection);
    ~TTag() override;

    // From another tag: position, text and extent (not its selection, flag or background).
    void Assign(TObject* Source) override;

    double X() const { return FX; }
    void SetX(double Value) { FX = Value; }
    double Y() const { return FY; }
    void SetY(double Value) { FY = Value; }
    // May hold several lines separated by CR LF.
    const std::string& Text() const { return FText; }
    void SetText(const std::string& Value) { FText = Value; }
    // The map extent the tag describes: its entity's bounds, or the point itself.
    const TDRect& Rectangle() const { return FRectangle; }
    void SetRectangle(const TDRect& Value) { FRectangle = Value; }
    TSelection* Selection() const { return FSelection; }
    // Holds a reference on Value and takes text and extent from it (UpdateSelection).
    void SetSelection(TSelection* Value);
    // Placement must show this tag even where it overlaps others.
    bool ForceVisible() const { return FForceVisible; }
    void SetForceVisible(bool Value) { FForceVisible = Value; }
    // Text from the display's tag text (else the entity's key, else its id) and extent from the
    // entity's bounds; the saved background is dropped in every case.
    void UpdateSelection();

    // The screen background under the drawn tag, for erasing it; made by the tag drawing.
    // SaveRect.Right <= 0: nothing saved.
    std::unique_ptr<TBitmap> SaveBmp;
    TRect SaveRect{};

private:
    double FX = 0, FY = 0;
    std::string FText;
    TDRect FRectangle;
    TSelection* FSelection = nullptr;
    bool FForceVisible = false;
};

// The tags of one map surface. A change notifies nobody: whoever changes tags repaints.
class TTags : public TMapObjects {
    TARVIK_CLASS(TTags)
public:
    explicit TTags(TProject* Project);
    // A list owned by Parent, for Project.
    TTags(TMapObject* Parent, TProject* Project);
    ~TTags() override;

    TProject* Project() const { return FProject; }
    // Another project empties the list first.
    void SetProject(TProject* Value);
    TTag* GetItem(int Index) const { return static_cast<TTag*>(TMapObjects::GetItem(Index)); }

    // One tag per tag point of S's entity (inside InsideRect for that form); none for a null
    // selection, one without entity or an empty entity. The last tag made, or null.
    TTag* AddSelection(TSelection* S);
    TTag* AddSelection(TSelection* S, const TDRect& InsideRect);
    // One tag at (X, Y), moved onto the entity unless it lies inside an area of it.
    TTag* AddSelection(TSelection* S, double X, double Y);
    // AddSelection (item) for each item of S, in one bracket.
    void AddSelection(TSelections& S);
    // As AddSelection with a new stand-alone selection item for Display and Entity, which the
    // tags alone keep alive.
    TTag* AddEntity(TDisplay* Display, TEntity* Entity, double X, double Y);
    TTag* AddEntity(TDisplay* Display, TEntity* Entity);
    TTag* AddEntity(TDisplay* Display, TEntity* Entity, const TDRect& InsideRect);
    // For every entity with Key in the display's classes (or Feature and the classes below it).
    TTag* AddEntity(TDisplay* Display, const std::string& Key);
    TTag* AddEntity(TGeoFeature* Feature, const std::string& Key);
    // For the one entity the display answers for Key, at its tag points inside InsideRect.
    TTag* AddEntity(TDisplay* Display, const std::string& Key, const TDRect& InsideRect);
    // A free text at (X, Y).
    TTag* AddTag(const std::string& Text, double X, double Y);
    // "key1 & key2" at a crossing of the two entities, describing the smaller of their extents
    // near the crossing.
    TTag* AddIntersection(TEntity* Entity1, TEntity* Entity2, double X, double Y);
    // An intersection tag at every crossing of an entity with Key1 in Display1 and one with Key2
    // in Display2 that has no tag within Tolerance yet.
    void AddIntersectionKeys(TDisplay* Display1, TDisplay* Display2, const std::string& Key1,
                             const std::string& Key2, double Tolerance);

    // Frees the tags of Entity; true when there was one.
    bool DeleteEntity(TEntity* Entity);
    // Frees the tags of the stored entities that Selected no longer holds: a tag shows a
    // selected feature, so it goes with the feature's selection however that was dropped (an
    // inversion, a refinement, a removal). Free texts and crossings stay. True when one went.
    bool DeleteUnselected(TEntities& Selected);
    // Frees the tags of the stored features their project database no longer holds; true when
    // one went.
    bool RemoveGoneEntities();
    // Frees the point and intersection tags.
    void RemoveNonEntityTags();
    int IndexOf(const TSelection* Selection) const;
    TTag* FindSelection(const TSelection* Selection) const;
    TTag* FindEntity(TEntity* Entity) const;
    // Ignoring case.
    TTag* FindText(const std::string& Text) const;
    // The first tag within Tolerance of Coord (with a margin of 1e-8 on the squared distance).
    TTag* FindCoord(const TDPoint& Coord, double Tolerance) const;

    // The saved backgrounds are invalid; becoming true discards them.
    bool Dirty() const { return FDirty; }
    void SetDirty(bool Value);
    // Whether the tag drawing of a map window saves backgrounds.
    bool SaveBackground() const { return FSaveBackground; }
    void SetSaveBackground(bool Value) { FSaveBackground = Value; }
    // Tag changes notify nobody.
    void DoUpdate(const TClassInfo*) override {}

private:
    TTag* NewTag(TSelection* Selection, double X, double Y);
    // A stand-alone selection item for Display and Entity, held only by the answer.
    TMapRef<TSelection> NewSelection(TDisplay* Display, TEntity* Entity);

    TProject* FProject;
    bool FDirty = false;
    bool FSaveBackground = false;
};

}  // namespace tarvik
