// The layers of entities that feature classes and thematic queries share, and their
// collections.
//
// Two stores hold a layer's entities. A layer whose FeatureClassId is above 0 lives in the
// project database: its entities are rows of "features" and its spatial index is the R-tree of
// its database class's layer (shared, never owned). Any other layer belongs to the older paged
// store of map versions below 4, whose grid index and record streams come with the storage
// file; every operation that touches the index asks the R-tree first and leaves the older
// store to the descendant.
//
// What must stay true:
// - the kind of a non-empty class of the older store never changes;
// - a collection's bounds cache is trusted only while no item's bounds changed since it was
//   filled, and an item flags every collection above it when its bounds change;
// - the cached lists (AllFeatures ...) belong to the layer and are refilled on every read.
#pragma once

#include "core/MapConst.h"
#include "features/GridBlocks.h"
#include "geometry/CompGeom.h"
#include "geometry/PointList.h"
#include "project/ProjectObject.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TCustomFeatures;
class TEntities;
class TEntity;
class TNewStyle;
class TStorage;
class TGeoFeature;
class TRTree;
class TWKBFeature;
class TFiler;

class TCustomFeature : public TProjectObject {
    TARVIK_CLASS(TCustomFeature)
public:
    // The export to the stored-object files of the next format (ObjectStoreExport.cpp).
    bool SaveToStoredProp(TStoredObject* StoredObj, std::string& PropName) override;
    using TProjectObject::TProjectObject;
    ~TCustomFeature() override;
    void InitDefaults() override;

    // ---- the store ----
    int32_t FeatureClassId() const { return FFeatureClassId; }
    void SetFeatureClassId(int32_t Value) { FFeatureClassId = Value; }
    // The project database's R-tree of the class, or null for the older store.
    TRTree* RTree() const { return FRTree; }
    void SetRTree(TRTree* Value) { FRTree = Value; }

    // ---- kinds ----
    virtual TFeatureType GetFeatureType() const;
    void SetFeatureType(TFeatureType Value);
    // The kind as the stream holds it (the field, not the derived kind).
    TFeatureType StoredFeatureType() const { return FFeatureType; }
    virtual TFeatureTypes5 GetAllowedTypes() const { return FAllowedTypes; }
    virtual void SetAllowedTypes(TFeatureTypes5 Value);
    uint8_t AllowedTypesMask() const { return static_cast<uint8_t>(GetAllowedTypes().Mask()); }
    void SetAllowedTypesMask(uint8_t Value) { SetAllowedTypes(TFeatureTypes5::FromMask(Value)); }
    // The older store keeps the flag; a database class is a group exactly when it allows no kind.
    virtual bool GetIsGroup() const;
    void SetIsGroup(bool Value);
    bool StoredIsGroup() const { return FIsGroup; }
    // The byte size above which a grid block of the older store takes no more entities.
    int32_t MaxGridSize() const { return FMaxGridSize; }
    int32_t GridDepth() const;

    // ---- grid index of the older store ----
    // The class's quadtree, made on first use with the project's map version, the class's
    // block limit and the grid store (the temporary storage for a temporary class).
    TGridTree& Grid();
    bool HasGrid() const { return FGrid != nullptr; }
    // The store the grid's record streams live in; null when there is none.
    TStorage* GridStorage() const;
    int32_t GridIndexStorageHandle() const { return FGridIndexStorageHandle; }
    void SetGridIndexStorageHandle(int32_t Value) { FGridIndexStorageHandle = Value; }
    // The layout read from the grid store's stream of GridIndexStorageHandle (when above 0).
    void ReadGridIndex();
    // The layout written into Storage (a handle of another store is forgotten first); nothing
    // while the root has never held records.
    void WriteGridIndex(TStorage& Storage);
    // The grid's record streams copied into Storage, then its layout (grid optimisation).
    virtual void WriteOptimizedGrid(TStorage& Storage);
    // Drops the whole tree (with its streams when DeleteStorage); the next root takes the
    // collection's bounds.
    void DropGridTree(bool DeleteStorage);

    // ---- hit tests and snapping ----
    // Entities hit at P within the buffers: R-tree classes by their stored geometry
    // (EdgesOnly: outlines only), older-store classes by loading each candidate.
    void GetEntitiesAt(const TDPoint& P, double XBuffer, double YBuffer, TEntities& Entities, bool EdgesOnly,
                       bool OnlyOne, bool Add);
    // Buffer in ground units, raised to the project's accuracy.
    void GetEntitiesAt(const TDPoint& P, double Buffer, TEntities& Entities, bool EdgesOnly, bool OnlyOne, bool Add);
    void GetEntitiesAt(const TDRect& R, double Buffer, TEntities& Entities, bool EdgesOnly, bool OnlyOne, bool Add);
    // The entities whose bounds meet the rectangle GetEntitiesAt(R, Buffer, ...) searches, for a
    // caller that tests their geometry itself (the stored geometry is not tested here): each
    // handed to Visit with its feature class as the index meets it, without collecting them in
    // a set (an entity a class and a class below it both index may come twice). Searches: how
    // many searches the caller's run makes; a long run searches a copy of each R-tree packed in
    // memory (TRTree::PackedRecords).
    void VisitEntitiesAt(const TDRect& R, double Buffer,
                         const std::function<void(TGeoFeature* Class, int64_t Id)>& Visit, int64_t Searches = 1);
    // The first entity hit (the caller frees it), or null.
    TEntity* GetEntityAt(const TDPoint& P, double Buffer);
    // Entities whose bounds lie inside the search rectangle.
    void GetEntitiesIn(const TDPoint& P, double XBuffer, double YBuffer, TEntities& Entities, bool Add);
    void GetEntitiesIn(const TDPoint& P, double Buffer, TEntities& Entities, bool Add);
    void GetEntitiesIn(const TDRect& R, double Buffer, TEntities& Entities, bool Add);
    // New sets owned by the caller.
    TEntities* GetEntitiesWithKey(const std::string& Key);
    TEntities* GetEntitiesWithPartialKey(const std::string& Key);
    // The nearest vertex or edge point within the buffers; P and the buffers take the snapped
    // values and the ids where given.
    bool GetSnapPoint(TDPoint& P, double& XBuffer, double& YBuffer, double& Buffer, TNearTests NearTests,
                      TEntity* ExcludeEntity, int32_t ExcludePos, int32_t* SnapFeatureId, int64_t* SnapEntityId);
    bool GetSnapPoint(TDPoint& P, double& Buffer, TNearTests NearTests, TEntity* ExcludeEntity, int32_t ExcludePos,
                      int32_t* SnapFeatureId, int64_t* SnapEntityId);
    TEntity* GetSnapEntity(TDPoint& P, double& Buffer, TNearTests NearTests, bool Snap);

    // ---- default style ----
    // The id of the held default style, -1 without one. Set from a project of map version
    // 1.6899 or later the id names one of the project's styles (an unknown id leaves the layer
    // without one); from an older project it is only kept (OldDefaultStyleId), as its styles
    // were numbered otherwise.
    int32_t GetDefaultStyleId() const;
    void SetDefaultStyleId(int32_t Value);
    int32_t OldDefaultStyleId() const { return FOldDefaultStyleId; }
    // The held style; without one the project's "Default", which is then held.
    TNewStyle* DefaultStyle();
    // The held style only (null without one).
    TNewStyle* HeldDefaultStyle() const { return FDefaultStyle; }
    // ApplyDefaultStyle with propagation, unless the layer is being read.
    void SetDefaultStyle(TNewStyle* Value);
    // Holds Style (a style of another project is first copied among this project's styles).
    // With Propagate, when the style changed, the layers below take their member of it (by
    // name, else by position) and the displays that showed the old default show the new one.
    void ApplyDefaultStyle(TNewStyle* Style, bool Propagate);
    // The style dialogs of the default style: the picker ("Select default style"), the editor
    // that fits the style (range control points, group styles or style properties), and the
    // style properties. After an edit the style is applied again with propagation.
    void SelectStyleDlg();
    void EditStylesDlg();
    void StylePropertiesDlg();

    // ---- flags ----
    bool TempFeature() const { return FTempFeature; }
    void SetTempFeature(bool Value);
    bool TempEntities() const { return FTempEntities; }
    void SetTempEntities(bool Value) { FTempEntities = Value; }
    const std::string& SelectedKey() const { return FSelectedKey; }
    virtual void SetSelectedKey(const std::string& Value) { FSelectedKey = Value; }

    // ---- bounds ----
    virtual TDRect GetBoundsRect() const { return FBoundsRect; }
    virtual void SetBoundsRect(const TDRect& Value);
    // Replaces the bounds when the layer is empty or a reset is pending, else grows them.
    void UpdateBoundsRect(const TDRect& Value);
    virtual void ResetBounds() { FResetBounds = true; }
    // Marks the bounds caches of the collection and of every collection above it as stale.
    void FlagBoundsChanged();

    // ---- virtual operations of every layer ----
    // The layers below: a class's child classes, a query's child queries.
    virtual TCustomFeatures* GetChildFeatures() const = 0;
    // Bytes held by the grid's objects (blocks, memory units), not by the records.
    virtual int32_t GridOverhead() const;
    virtual bool IsEmpty() = 0;
    virtual void RecalcBounds() = 0;
    virtual void ClearIndex(bool DeleteStorage) = 0;
    // Before bulk loading into the older store's grid: the root grown over SourceFeature's
    // bounds (this layer's when null) and pre-split for its entity count with sub-classes;
    // nothing with an R-tree. The list form takes the union of the bounds and the sum of the
    // counts, and does nothing for a list without a layer.
    virtual void PreIndex(TCustomFeature* SourceFeature);
    void PreIndex(const std::vector<TCustomFeature*>& SourceList);
    // Lets go of the grid's open store streams.
    virtual void ReleaseGridStreams();
    // A query answers its feature class; a feature class itself.
    virtual TGeoFeature* GetGeoFeature() const = 0;
    virtual void SetGeoFeature(TGeoFeature* Value) = 0;
    virtual void Empty(bool Sync);
    // A new, unsaved entity of the layer's kind (the key is set by descendants); the caller
    // frees it. Null for kinds that hold no entities.
    virtual TEntity* CreateEntity(const std::string& Key);
    virtual TEntity* GetEntity(int64_t Id) { return nullptr; }
    virtual TEntity* GetEntity(const std::string& Key) { return nullptr; }
    virtual int32_t GetEntityCount(bool Recurse) { return 0; }
    // Index entries whose bounds meet Rect, edges included.
    virtual int32_t GetEntityCount(const TDRect& Rect, bool Recurse);
    virtual int32_t GetFeatureCount() { return 1; }

    // ---- spatial index of the database store ----
    // Map units per step of the index's integer grid.
    virtual double IndexAccuracy() const;
    void IndexFeature(const TWKBFeature& WKB, bool Replace);
    void UnIndexFeature(TEntity* Entity);
    void UnIndexFeature(int64_t FeatureId);

    // Empties the layer and frees it.
    void Delete() override;

    // ---- lists, refilled on every read ----
    const std::vector<TCustomFeature*>& AllFeatures();
    const std::vector<TGeoFeature*>& AllGeoFeatures();
    const std::vector<TCustomFeature*>& AllGeoQueries();
    // Displays of every open project that show this layer; views and displays are not part
    // of the engine yet, so there are none.
    const std::vector<TObject*>& RefDisplays();
    // The walks behind the lists, appending to List.
    virtual void CollectFeatures(std::vector<TCustomFeature*>& List);
    virtual void CollectGeoFeatures(std::vector<TGeoFeature*>& List) {}
    virtual void CollectGeoQueries(std::vector<TCustomFeature*>& List);

    // Image indexes of the design image lists: a group 8/1, no kind -1/-1, raster 17/12, else
    // the default style's picture for the allowed types.
    int32_t SmallDesignPictureIndex();
    int32_t LargeDesignPictureIndex();

    void SetName(const std::string& Value) override;
    void DoUpdate(const TClassInfo* ItemClass) override;
    void ReleaseReferences() override;
    // The "BoundsRect" binary value (written always) and the read-only "GridData" of older
    // files.
    void DefineProperties(TFiler& Filer);

protected:
    int32_t DesignPictureIndex(bool Large);
    // The layers below take their members of the held style; displays showing Previous show it.
    void PropagateDefaultStyle(TNewStyle* Previous);
    // The propagation of a new default style below this layer (see ApplyDefaultStyle).
    virtual void ApplyChildStyles(TNewStyle* Style) {}
    // Whether the picker starts with its Group option on.
    virtual bool PickGroupStyles() const { return false; }
    // After a style dialog changed the default style.
    virtual void StyleDialogDone() {}
    // The kind of a class of the older store, the field otherwise (see GetFeatureType).
    virtual bool IsOlderStore() const { return FFeatureClassId <= 0; }
    // The grid block limit for a kind; the old limit for kinds that keep it.
    int32_t GridSizeFor(TFeatureType Kind) const;

    TFeatureType FFeatureType = TFeatureType::ftUndetermined;
    TFeatureTypes5 FAllowedTypes;
    int32_t FFeatureClassId = 0;
    bool FIsGroup = false;
    TNewStyle* FDefaultStyle = nullptr;
    int32_t FOldDefaultStyleId = -1;
    int32_t FMaxGridSize = 65536;
    int32_t FGridDepth = 0;
    bool FTempFeature = false;
    bool FTempEntities = false;
    TDRect FBoundsRect;
    bool FResetBounds = false;
    bool FNotEmpty = false;
    std::string FSelectedKey;
    TRTree* FRTree = nullptr;
    int32_t FGridIndexStorageHandle = -1;
    std::unique_ptr<TGridTree> FGrid;

private:
    std::vector<TCustomFeature*> FAllFeatures, FAllGeoQueries;
    std::vector<TGeoFeature*> FAllGeoFeatures;
    std::vector<TObject*> FRefDisplays;
};

class TCustomFeatures : public TProjectObjects {
    TARVIK_CLASS(TCustomFeatures)
public:
    using TProjectObjects::TProjectObjects;

    TCustomFeature* GetItem(int Index) const { return static_cast<TCustomFeature*>(TProjectObjects::GetItem(Index)); }
    TCustomFeature* Add() { return static_cast<TCustomFeature*>(TProjectObjects::Add()); }
    // A new item named Name, or Name (k) with the first k that no item carries (ignoring case).
    // A temporary item leaves the project's modified flag as it was.
    TCustomFeature* New(const std::string& Name, TFeatureType FeatureType, bool Temporary);
    // This level only; null when absent.
    virtual TCustomFeature* GetById(int32_t Id) const;
    TCustomFeature* GetByName(const std::string& Name) const;
    void DeleteByName(const std::string& Name);
    void DeleteById(int32_t Id);
    void GetNames(TStrings& List) const;
    // Name (or "New feature" for a blank one) made unique on this level: Name, Name (2) ... or
    // Copy of Name, Copy (2) of Name ...
    std::string GetUniqueName(const std::string& Name, bool CopyOf) const;

    int32_t GridOverhead() const;
    int32_t GetEntityCount();
    int32_t GetEntityCount(const TDRect& Rect);
    int32_t GetFeatureCount();
    // The union of the bounds of the non-empty items, cached until an item's bounds change.
    TDRect BoundsRect();
    void FlagBoundsChanged() { FBoundsChanged = true; }
    bool BoundsChanged() const { return FBoundsChanged; }

    void CollectFeatures(std::vector<TCustomFeature*>& List);
    void CollectGeoFeatures(std::vector<TGeoFeature*>& List);
    void CollectGeoQueries(std::vector<TCustomFeature*>& List);

    // Numeric names first by value, then the others by name ignoring case; one change.
    void Sort();

    virtual void ClearIndexes(bool DeleteStorage);
    virtual void Empty() {}

private:
    TDRect FCachedBounds;
    bool FBoundsChanged = true;
};

// Whether Name, trimmed, is a non-empty run of the digits 0 to 9.
bool IsNumericName(const std::string& Name);
// The order of Sort: negative, 0 or positive.
int CompareFeatureNames(const std::string& A, const std::string& B);

}  // namespace tarvik
