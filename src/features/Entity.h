// One geometry record of a feature class: its id, key, label and orientation, its bounds and
// its geometry as a coordinate list or as a geometry record (WKB). An entity is a short-lived
// handle: its class makes it, it loads its data the first time a property needs it, and whoever
// obtained it frees it; freeing never writes.
//
// In the project database an entity is one row of "features", read with bound parameters and
// written through the database class (which records a revision). In the older store it is a
// record stream of the entity store: the record form is here (LoadFromStream, SaveToStream);
// opening and writing the records, the entity handles and the key index come with the storage
// file and are reached through the feature class.
//
// What must stay true:
// - nothing is read before a property needs it, and a change of id or class drops what was read;
// - bounds, emptiness and kind need the geometry alone; label, orientation and key may be read
//   after it (an entity of a walk gets its geometry from the walk's scan), but whatever reads or
//   sets them, or saves, first reads them if the geometry was read, so that they are always
//   there when the geometry is, as when both came from one read;
// - Modified is set only by a real change (a key equal to the current one, an orientation within
//   0.01 of it, change nothing);
// - a picture file is deleted only inside the project's folder.
#pragma once

#include "core/Files.h"
#include "core/MapConst.h"
#include "features/EntityRowScanLink.h"
#include "geometry/CompGeom.h"
#include "geometry/PointList.h"
#include "platform/rtl/Delegate.h"
#include "project/ProjectObject.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tarvik {

class TCoordList;
class TCustomProjection;
class TEntityRowScan;
class TGeoFeature;
class TSQLCursor;
class TStream;
class TTextWriteStream;
class TWKBFeature;

class TEntity : public TProjectObject {
    TARVIK_CLASS(TEntity)
public:
    explicit TEntity(TProject* Project);
    ~TEntity() override;

    // An entity belongs to its project without being one of the project's registered objects:
    // millions are made and freed while a class is walked.
    TProject* Project() const { return FOwnerProject; }

    // ---- owning class ----
    TGeoFeature* Feature() const { return FFeature; }
    void SetFeature(TGeoFeature* Value);
    bool InDatabase() const;

    // ---- id and key ----
    // An unsaved entity of the older store answers a temporary negative id of its class, the
    // same one on every call until it is saved or cleared.
    int64_t GetId();
    void SetId(int64_t Value);
    void SetId2(int32_t Value) { FFeatureId = Value; }
    // The scan of a walk over the entity's class that may hold its row (see EntityRowScan.h);
    // a change of class drops it.
    void SetRowScan(const TEntityRowScanLink& Value) { FRowScan = Value; }
    // The stored id without looking anything up.
    int64_t StoredId() const { return FFeatureId; }
    std::string GetKey();
    void SetKey(const std::string& Value);
    const std::string& OldKey() const { return FOldKey; }
    // A different key: stored (database store) or, in the older store, checked against the key
    // index with DupAction deciding about a key another entity holds. True when the entity's key
    // is now NewKey.
    bool ChangeKey(const std::string& NewKey);
    bool ChangeKey(const std::string& NewKey, TDupAction& DupAction, bool Sync);
    // The key under a named key column: the id for "FeatureId" (or empty), else the column's
    // value of the entity's row in the named table.
    std::string GetKey2(const std::string& KeyField);

    // ---- label, orientation, kind ----
    std::string GetLabelStr();
    void SetLabelStr(const std::string& Value);
    double GetOrientation();
    void SetOrientation(double Value);
    // The kind code of a database entity (TFeatureType5 ordinal); -1 while unknown.
    int32_t GetFeatureType();
    void SetFeatureType(int32_t Value) { FFeatureType = Value; }

    // ---- geometry ----
    TDRect GetBoundsRect();
    const TDRect& IndexedRect() const { return FIndexedRect; }
    bool IsEmpty();
    // Loaded on first use; null when the entity has no stored geometry. Owned by the entity.
    TWKBFeature* WKB();
    TCoordList* PointList();
    // The list PointList gives, handed over and no longer told to the entity's changes; the
    // entity loads it again when asked.
    std::unique_ptr<TCoordList> TakePointList();
    // Frees the current list and takes NewPoints.
    void ReplacePointList(TCoordList* NewPoints);
    TCoordList* UndoPointList() const { return FUndoPointList.get(); }
    void SetUndoPointList(std::unique_ptr<TCoordList> Value);
    bool Modified() const { return FModified; }
    void SetModified(bool Value) { FModified = Value; }

    // ---- storing ----
    // Writes the entity; Sync is accepted and has no effect. Nothing happens without a class.
    void Save(bool Sync, bool CheckNetwork, bool Update, bool RecordChange);
    void Delete(bool Sync, files::TUserAction& DeleteImages);
    void Delete(bool Sync);
    using TProjectObject::Delete;
    // Takes the entity out of the index and empties its coordinates; nothing is saved.
    void Empty();
    // Drops what was loaded: key and id go, label, orientation and bounds stay.
    void Clear();
    // Forgets what was loaded so that the next use reads the stored record again.
    void Refresh();
    // A detached entity of the same class and record, its coordinates loaded.
    std::unique_ptr<TEntity> Copy();

    // ---- copies into another class (ClassCopies.cpp) ----
    // The class's CopyEntity with duplicates replaced and the other answers asked; MoveTo then
    // deletes this entity, which keeps its key.
    void CopyTo(TGeoFeature* ToFeature, bool UpdateQueries);
    void MoveTo(TGeoFeature* ToFeature, bool UpdateQueries);
    // The same with the caller's answers (an empty Key is this entity's); after a move that was
    // neither cancelled nor skipped the entity is cleared and keeps its key.
    void CopyTo(TGeoFeature* ToFeature, TDupAction& DupAction, files::TUserAction& CopyAttribs,
                files::TUserAction& CopyImages, files::TUserAction& OverwriteImages, const std::string& Key,
                bool UpdateQueries);
    void MoveTo(TGeoFeature* ToFeature, TDupAction& DupAction, files::TUserAction& CopyAttribs,
                files::TUserAction& CopyImages, files::TUserAction& OverwriteImages, const std::string& Key,
                bool UpdateQueries);

    // ---- older-store record form ----
    // The coordinate list of the entity's kind, with the project's system and accuracy.
    virtual TCoordList* CreatePointList();
    // Reads id, key (versions below 1.399), bounds, label (above 2.4999), kind data and
    // coordinates, for the project's map version.
    void LoadFromStream(TStream& Stream);
    void LoadFromStream(TStream& Stream, double MapVersion);
    // Writes id, bounds, label (when MapVersion is above 2.4999), kind data and coordinates.
    void SaveToStream(TStream& Stream, double MapVersion);
    // The oldest form: the key always, bounds as hundredths of a map unit up to version 1.179.
    void LoadFromOldStream(TStream& Stream, double MapVersion);
    // Sets id, label and orientation and the coordinates from a WKB stream (none when null).
    void LoadFromWKB(int64_t Id, const std::string& LabelStr, double Orientation, TStream* WKB);

    // ---- spatial index ----
    // The older store only (a class without R-tree): bounds taken from the loaded coordinates,
    // IndexedRect := them, and a non-empty entity added to the class's grid index.
    void Index();
    // Out of the grid index (older store) and, with Queries, out of the class's queries.
    void UnIndex(bool Queries);
    // Re-files the entity in the thematic queries of its class after its rows changed.
    void UpdateQueries(const std::string& ChangedTable, const TStrings* ChangedFields);
    // Appends the entity's record clipped to GridRect to a grid block's stream; nothing when no
    // part of it is inside. A plain entity writes none: the older store always uses the kinds.
    virtual void WriteGridRecord(const TDRect& GridRect, TStream& Stream) {}

    // ---- kind-specific placing and edits ----
    // Where tags go; the caller owns the list (null when there is none).
    virtual TCoordList* GetTagPoints();
    virtual TCoordList* GetTagPoints(const TDRect& InsideRect);
    // P inside the area stays, otherwise it is snapped onto the geometry.
    virtual void MoveTagPoint(TDPoint& P);
    virtual void UnbreakAll() {}
    virtual void UnbreakAt(int32_t Index) {}
    // ---- geometry edits (EntityEdits.cpp) ----
    // Cuts a lines entity at P: this one keeps the first piece and is saved, the rest becomes a
    // new saved entity of the class (the caller frees it). Null when no cut was made (the entity
    // is then unchanged and unsaved) and for every other kind.
    virtual TEntity* SplitAt(const TDPoint& P);
    // One new entity per part (with its islands) or, for points, per point, keyed Key + "#" + n
    // with as many "#" as make the key new; the entity itself is deleted. Tolerance is unused.
    virtual void SplitParts(double Tolerance);
    // The same with the pieces of the coordinate list's Explode.
    virtual void Explode();
    virtual void Translate(double dX, double dY);
    // Mirror images about the axes and the diagonal (callers translate around them).
    virtual void Flip(bool FlipX, bool FlipY, bool SwitchXY);
    // Counter-clockwise by Alpha (radians) about the origin.
    virtual void Rotate(double OriginX, double OriginY, double Alpha, double CosAlpha, double SinAlpha);
    // About the origin, or about the list's centroid without one.
    virtual void Scale(double OriginX, double OriginY, double ScaleX, double ScaleY);
    virtual void Scale(double ScaleX, double ScaleY);
    // A stretch along two axes through the origin turned by Angle (radians) that moves From
    // onto To; an axis on which From lies on the origin keeps its scale.
    virtual void Scale(double OriginX, double OriginY, double FromX, double FromY, double ToX, double ToY,
                       double Angle, double CosAngle, double SinAngle);
    virtual void Scale(double FromX, double FromY, double ToX, double ToY, double Angle, double CosAngle,
                       double SinAngle);
    // x' = A x + B y + C, y' = D x + E y + F.
    virtual void Transform(double A, double B, double C, double D, double E, double F);
    // Each point moved onto a point of ToFeature within PointSnapBuffer, else onto a line of it
    // within LineSnapBuffer and then LineSnapDist back towards where it was.
    virtual void SnapCoordinates(TGeoFeature* ToFeature, double PointSnapBuffer, double LineSnapBuffer,
                                 double LineSnapDist);
    // "K " + key, then the coordinate list's lines.
    virtual void ExportWJX(TTextWriteStream& Stream);
    // Every point from one system to the other through latitude/longitude and the datum shift
    // prepared on From; nothing for a missing or flat system or for the same system twice.
    void ChangeProjection(TCustomProjection* FromProjection, TCustomProjection* ToProjection);
    void ChangeProjection(TCustomProjection* ToProjection);
    // Every coordinate times From's unit factor over To's.
    void ChangeUnits(TCustomProjection* FromProjection, TCustomProjection* ToProjection);
    // Keeps a network's topology: true accepts the edit (after adding the nodes and cutting the
    // links it needs), false refuses it with a message (NetworkEditCheck.cpp).
    bool CheckNetworkEdit();

    // Change bracket: changes of the coordinates inside it end in one event.
    void BeginUpdate() override;
    void EndUpdate() override;
    void DoUpdate(const TClassInfo* ItemClass) override;

    TNotifyEvent OnChange;
    TIntegerEvent OnCoordChange;

protected:
    // The kind's extra data in the older-store record; nothing here.
    virtual void ReadKindData(TStream& Stream) {}
    virtual void WriteKindData(TStream& Stream) {}
    // Writes one grid record of the entity with Clipped (already cut to GridRect) as its
    // coordinates: id, stored bounds, length, label (above 2.4999), the grid form.
    void AppendGridRecord(TStream& Stream, TCoordList& Clipped, const TDRect& GridRect);
    double ProjectMapVersion() const;

private:
    // The geometry record alone: label, orientation and key may still be unread.
    TWKBFeature* Geometry();
    void LoadDatabaseRow();
    // Label, orientation, key (ById) or id, and the geometry record (into Record, a new or
    // renewed one) from a row of the by-id statement's columns.
    void ReadDatabaseRow(TSQLCursor& Cursor, bool ById, std::unique_ptr<TWKBFeature> Record);
    // Label, orientation and key of the stored row, read after its geometry.
    void LoadExtras();
    // They count as read with the geometry: whatever reads or sets them directly settles them
    // first, so that a stored value never overwrites a newer one and none is missed.
    void SettleExtras() {
        if (FWKBRead && !FExtrasRead) LoadExtras();
    }
    // Drops what was loaded without settling anything (Clear, and the destructor).
    void DropLoaded();
    void WireList(TCoordList* List);
    void ListChanged(TObject* Sender);
    void ListCoordChanged(TObject* Sender, int32_t Index);
    // Resolves Label against the project folder; empty when it leads outside it.
    std::string PictureFileOf(const std::string& Label) const;
    void DeletePictureFile(const std::string& File);

    TProject* FOwnerProject = nullptr;
    int64_t FFeatureId = 0;
    TGeoFeature* FFeature = nullptr;
    int32_t FFeatureType = -1;
    std::string FKey, FOldKey, FLabel;
    double FOrientation = 0;
    std::unique_ptr<TWKBFeature> FWKB;
    bool FWKBRead = false;
    // Whether label, orientation and key were read with or after the geometry (a walk's scan
    // reads the geometry alone).
    bool FExtrasRead = false;
    int64_t FStartPos = 0;
    bool FModified = false;
    TDRect FBoundsRect, FIndexedRect;
    std::unique_ptr<TCoordList> FPointList, FUndoPointList;
    bool FPointsChanged = false;
    int32_t FPointChanged = -1;
    int64_t FTempId = 0;
    TEntityRowScanLink FRowScan;
};

}  // namespace tarvik
