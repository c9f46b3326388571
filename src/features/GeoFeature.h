// The feature class: a layer of entities of one project, kept as a class of the project
// database's feature-class tree (rows of "features", an R-tree in the spatial-index file) or in
// the older paged store. It owns its child classes, its thematic queries and its detail tables,
// names its attribute table, fetches entities by id and by key, counts them, and empties,
// vacuums, deletes and upgrades itself.
//
// What must stay true:
// - every statement binds its values; a table or column name from the project's settings
//   reaches SQL text only quoted, so a key field can never change what a statement does;
// - the attribute-table name is made by the one routine the project database uses, so the
//   name checked for is the name created;
// - the older store (grid index, entity handles, key index) is reached only through the
//   virtual operations marked "older store"; until the storage file lands they answer as an
//   empty store.
#pragma once

#include "core/Files.h"
#include "data/DataCursor.h"
#include "features/CustomFeatures.h"
#include "features/EntityAttributes.h"
#include "features/EntityHandles.h"
#include "features/MemLabels.h"

#include <cstdint>
#include <map>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TFeatureClass;
class TGeoQuery;
class TSelections;
class TGeoFeatures;
class TGeoQueries;
class TMapTable;
class TMapTables;
class TNetwork;
class TTarvikSQLite;
class TWKBFeature;
class TSQLConnection;
class TSQLCursor;
class TStream;
class TScheduledDbImport;
class TScheduledDbExport;
class TScheduledShpImport;
class TScheduledShpExport;
class TScheduledCSVImport;
class TScheduledCSVExport;

// One remembered search criterion of a class.
class TLastSearchField : public TProjectObject {
    TARVIK_CLASS(TLastSearchField)
public:
    using TProjectObject::TProjectObject;
    std::string FieldName, Op, FieldValue;
};

TARVIK_ENUM(TImportDataFormat, idfTabular, idfTabularMultiPoint, idfWKB, idfShape, idfGeometry, idfAttribsOnly)
TARVIK_ENUM(TNetworkOption, noBiDir, noBiDirOW, noSupernodes, noDirections, noAllowIntersections,
            noWarnIntersections, noAllowDisjoint, noWarnOrphans)
using TNetworkOptions = TSet<TNetworkOption>;

// The choices of the database synchronisation and storage dialogs.
struct TDbLinkChoices {
    bool Reload = false;  // "Reload all features now" / "Fetch all features now"
    bool Upload = false;  // "Upload data to database (replacing existing records)"
    bool Poll = false;    // "Poll database for changes now"
};
// Shows the dialog captioned Caption for Feature; true on OK with the choices filled in.
using TDbLinkDialogHandler =
    std::function<bool(TGeoFeature& Feature, const std::string& Caption, TDbLinkChoices& Choices)>;
void SetDbLinkDialogHandler(TDbLinkDialogHandler Handler);

// The property dialogs of a class, installed by the dialog layer: the class's own dialog (true
// on OK) and the network dialog of a network class. Unset, PropertiesDlg shows nothing.
struct TFeatureClassDialogHandlers {
    std::function<bool(TGeoFeature& Feature)> Properties;
    std::function<void(TGeoFeature& Feature)> Network;
};
void SetFeatureClassDialogHandlers(TFeatureClassDialogHandlers Handlers);

// "Export to database" of one class, installed by the database manager's windows; true when it
// exported. Unset, the class's popup shows the entry disabled.
using TDbExportDialogHandler = std::function<bool(TGeoFeature& Feature)>;
void SetDbExportDialogHandler(TDbExportDialogHandler Handler);
const TDbExportDialogHandler& DbExportDialogHandler();

// "Discover spatial tables..." of a feature group (the classes the tables would join), installed
// by the dialog windows. Unset, the command does nothing.
using TDiscoverTablesHandler = std::function<void(TGeoFeatures* Group)>;
void SetDiscoverTablesHandler(TDiscoverTablesHandler Handler);
const TDiscoverTablesHandler& DiscoverTablesHandler();

// The options of merging one database class into another, asked by the dialog windows: the
// match columns offered and the one chosen, and the ticks. Unset, merging is refused.
struct TMergeChoices {
    std::vector<std::string> MatchFields;
    std::string MatchField;
    bool AddNew = true, ForceOrigId = false, MergeAttribs = true, AddAttrCols = true, DeleteUnmatched = false;
};
using TMergeDialogHandler = std::function<bool(TMergeChoices& Choices)>;
void SetMergeDialogHandler(TMergeDialogHandler Handler);
const TMergeDialogHandler& MergeDialogHandler();

// The dialogs behind the key commands, installed by the windows: each asks for the parameters
// of its operation and runs it on Feature. Unset, the commands do nothing.
enum class TKeyCommand { kcChange, kcReplace, kcRenumber };
using TKeyDialogHandler = std::function<void(TGeoFeature& Feature, TKeyCommand Command)>;
void SetKeyDialogHandler(TKeyDialogHandler Handler);

// How ReplaceKeys replaces: every occurrence or only the first, and whether case counts.
enum TReplaceFlag : unsigned { rfReplaceAll = 1, rfIgnoreCase = 2 };
using TReplaceFlags = unsigned;
// Key with ReplaceWhat replaced by ReplaceWith under ReplaceFlags.
std::string ReplaceKeyText(const std::string& Key, const std::string& ReplaceWhat, const std::string& ReplaceWith,
                           TReplaceFlags ReplaceFlags);

class TGeoFeature : public TCustomFeature {
    TARVIK_CLASS(TGeoFeature)
public:
    // The export to the stored-object files of the next format (ObjectStoreExport.cpp).
    bool SaveToStoredProp(TStoredObject* StoredObj, std::string& PropName) override;
    std::string GetStoredClassName() const override { return "TFeatureClass"; }
    using TCustomFeature::TCustomFeature;
    ~TGeoFeature() override;
    void InitDefaults() override;
    void ReleaseReferences() override;

protected:
    void ApplyChildStyles(TNewStyle* Style) override;

public:
    // ---- owned collections ----
    TGeoFeatures* ChildFeatures() const { return FChildFeatures; }
    TGeoQueries* GeoQueries() const { return FGeoQueries; }
    TMapTables* DetailTables() const { return FDetailTables; }
    TProjectObjects* LastSearch() const { return FLastSearch; }
    TCustomFeatures* GetChildFeatures() const override;
    TMapObjects* ChildObjects() const override;
    TMapObjects* ChildObjects2() const override;
    TMapObjects* ChildObjects3() const override;

    // ---- the database class ----
    TFeatureClass* TarvikClass() const { return FTarvikClass; }
    // Binds the class (and its layer's R-tree) to a database class; null unbinds.
    void BindTarvikClass(TFeatureClass* Value);
    // The project database's connection, or null (older store, closed project).
    TTarvikSQLite* ProjectDatabase() const;
    // The parent feature class, or null at the top.
    TGeoFeature* ParentFeature() const;

    // ---- tables ----
    // "f_" + the lower-cased names of the enclosing classes and this one, joined by "_", made
    // safe for a table name. Empty Name: the class's own; null Collection: its own.
    std::string AttributeTableName(const std::string& Name = std::string(),
                                   TCollection* Collection = nullptr) const;
    // Made on first use (the table is created when missing); null for the older store.
    TMapTable* AttributeTable();
    TMapTable* FeatureTable();
    int32_t AttributeTableId() const { return FAttributeTableId; }
    void SetAttributeTableId(int32_t Value);

    // ---- entities ----
    TEntity* CreateEntity(const std::string& Key) override;
    // An unsaved entity of an explicit kind.
    TEntity* CreateEntity2(TFeatureType5 FType);
    TEntity* GetEntity(int64_t Id) override;
    TEntity* GetEntity(const std::string& Key) override;
    TEntity* GetEntity(const std::string& KeyField, const std::string& Key);
    // The live row's geometry record, for this class and its subclasses; null when none.
    std::unique_ptr<TWKBFeature> GetWKB(int64_t FeatureId);
    int64_t GetIdFromKey(const std::string& KeyField, const std::string& Key);
    // Older store: the key index's id of Key, -1 when absent.
    virtual int32_t GetIdFromKey(const std::string& Key);
    std::string GetIdFromKeySQL(const std::string& KeyField);
    std::string GetKeyFromIdSQL(const std::string& KeyField);
    // Older store: the key index's key of Id.
    virtual std::string GetKeyFromId(int64_t Id);
    virtual bool ContainsEntity(const std::string& Key);
    TEntity* GetFirstEntity() { return nullptr; }
    TEntity* GetLastEntity() { return nullptr; }
    bool HasLabel(const std::string& LabelStr);
    // Older store: the number after the highest numeric key ("1" for none); empty without a
    // key index.
    std::string GetNewKey();
    std::string GetNewKeyFrom(const std::string& S);
    // Older store: the next temporary id of an unsaved entity (negative, falling).
    int32_t NextTempId() { return --FLastTempId; }

    // ---- older store (entity handles, key index); empty until a store is attached ----
    // The class's entity-handle table and attributes (attribute 0 the key) in the project's
    // entity and attribute stores; they replace a handle list given by SetHandles.
    void AttachOlderStore(std::unique_ptr<TEntityHandles> Handles, std::unique_ptr<TEntityAttributes> Attributes);
    void AttachEntityHandles(std::unique_ptr<TEntityHandles> Handles);
    void AttachAttributes(std::unique_ptr<TEntityAttributes> Attributes);
    TEntityHandles* Entities() const { return FEntities.get(); }
    TEntityAttributes* Attributes() const { return FAttributes.get(); }
    virtual bool HasKeyIndex() const;
    // The key index's keys in index order (the last one sorting before a given text).
    virtual std::string LastKeyBefore(const std::string& Text);
    int32_t HandleCount() const;
    // A negative handle is a deleted entity.
    int32_t GetHandle(int32_t Index) const;
    // Takes the handle table of the older store (read from its storage file).
    void SetHandles(std::vector<int32_t> Handles) { FHandles = std::move(Handles); }
    // The entity's record stream (null when it has none), its writing and its removal with its
    // handle, key and index entries. The storage file provides them; without it nothing can
    // be read and writing raises.
    virtual std::unique_ptr<TStream> OpenEntityRecord(TEntity& Entity);
    virtual void SaveEntityRecord(TEntity& Entity);
    virtual void DeleteEntityRecord(TEntity& Entity);

    // ---- counts, kinds, bounds ----
    int32_t GetEntityCount(bool Recurse) override;
    int32_t GetEntityCount(const TDRect& Rect, bool Recurse) override;
    int32_t GetFeatureCount() override;
    bool IsEmpty() override;
    TDRect GetBoundsRect() const override;
    // The grid of the database class's layer: the index was written in it.
    double IndexAccuracy() const override;
    void RecalcBounds() override;
    void ResetBounds() override;
    void ClearIndex(bool DeleteStorage) override;
    // The class's own grid and those of its thematic queries.
    int32_t GridOverhead() const override;

    // ---- spatial index and query regeneration ----
    // A database class always; an older-store class when its grid holds something; a group
    // when every child class is.
    bool IsIndexed();
    // The database class's R-tree rebuilt (with its children); nothing for the older store.
    void RegenIndex();
    // The index of the class and its child classes built from their entities.
    virtual void CreateGridIndex();
    virtual void DropGrid() { ClearIndex(true); }
    // Rebuilds the class's queries that Changes (comma-separated table names; empty: all)
    // affects; a failing query is reported and the next one follows.
    void RegenQueries(const std::string& Changes);
    // Repairs the islands of the area entities of the class and those below it.
    void CheckIslands();
    // The storage handles of the grid layout (and the queries'), or of the entity-handle table
    // and attribute indexes, forgotten: the next save writes them afresh.
    virtual void ResetStorageHandles();
    virtual void ResetEntityHandles();
    TFeatureType GetFeatureType() const override;
    std::string FeatureTypeStr() const;
    void SetAllowedTypes(TFeatureTypes5 Value) override;
    TGeoFeature* GetGeoFeature() const override { return const_cast<TGeoFeature*>(this); }
    void SetGeoFeature(TGeoFeature*) override {}
    void CollectFeatures(std::vector<TCustomFeature*>& List) override;
    void CollectGeoFeatures(std::vector<TGeoFeature*>& List) override;
    void CollectGeoQueries(std::vector<TCustomFeature*>& List) override;

    // ---- networks (FeatureNetwork.cpp) ----
    // A network class's graph, opened from the entity store at NetworkHandle on first use and
    // kept; null for every other class.
    TNetwork* GetNetwork();
    // The first child class of a network class (its links) and the second (its nodes); null
    // when the class has fewer children.
    TGeoFeature* NetworkLinks() const;
    TGeoFeature* NetworkNodes() const;

    // ---- geometric transforms of the class and its child classes (FeatureTransforms.cpp) ----
    void TranslateFeature(const TDPoint& FromCoord, const TDPoint& ToCoord);
    void FlipFeature(bool FlipX, bool FlipY, bool SwitchXY);
    void RotateFeature(const TDPoint& CenterCoord, double Angle);
    void ScaleFeature(const TDPoint& Origin, double ScaleX, double ScaleY);
    void ScaleFeature(double ScaleX, double ScaleY);
    void ScaleFeature(const TDPoint& CenterCoord, const TDPoint& FromCoord, const TDPoint& ToCoord, double Angle,
                      double CosAngle, double SinAngle);
    void ScaleFeature(const TDPoint& FromCoord, const TDPoint& ToCoord, double Angle, double CosAngle,
                      double SinAngle);
    // Applies an estimate of TGeoFeatures::GetTransformationParams (ScaleFix is not used).
    void TransformFeature(double Rotation, const TDPoint& TranslateFrom, const TDPoint& TranslateTo,
                          const TDPoint& ScaleFix, const TDPoint& ScaleFrom, const TDPoint& ScaleTo);
    // The entities of FromFeature (with its child classes) transformed by x' = A x + B y + C,
    // y' = D x + E y + F into this class; without Add this class is emptied first, with Move the
    // sources are deleted.
    void TransformCopy(TGeoFeature* FromFeature, bool Add, bool Move, double A, double B, double C, double D,
                       double E, double F, TDupAction DupAction);

    // ---- copies, moves and merges of entities into this class (ClassCopies.cpp) ----
    // The kinds this class takes: a points class everything, a lines class lines and
    // polygons, a polygons class polygons and raster, a raster class raster.
    TFeatureTypes5 GetAcceptTypes() const;
    bool CanAccept(TCustomFeature* F);
    TFeatureTypes5 GetCopyToAcceptTypes() const;
    bool CanCopyTo(TGeoFeature* F) const;
    // A new entity of this class from points StartIndex to EndIndex of Entity; with Move the
    // points leave Entity.
    void CopyCoordinates(TEntity* Entity, int32_t StartIndex, int32_t EndIndex, const std::string& Key, bool Move);
    // One entity into this class (for a group: its child class named like Entity's class).
    // The answers are asked when they are uaAsk / dupAsk and kept for the caller's next call.
    void CopyEntity(TEntity* Entity, TDupAction& DupAction, files::TUserAction& CopyAttribs,
                    files::TUserAction& CopyImages, files::TUserAction& OverwriteImages, const std::string& Key,
                    bool Move, bool UpdateQueries);
    // Every entity of From; without Add this class is emptied first.
    void CopyEntities(TGeoFeature* From, bool Add, bool Move);
    void CopyEntities(TGeoFeature* From, bool Add, bool Move, TDupAction& DupAction, files::TUserAction& CopyTables,
                      files::TUserAction& ChangeProjection, files::TUserAction& CopyImages,
                      files::TUserAction& OverwriteImages);
    // Whether every class below this group has one kind; the merge copies them into the group.
    bool CanMerge();
    void MergeGroup();
    // The entities of a thematic query into this (empty) class.
    void ExtractEntities(TGeoQuery* Query);
    // Deletes this class's entities in the selection set and takes them out of it.
    void DeleteSelections(TSelections& Selections);
    // The points of the class's entities in the older store (0 for a database class).
    int32_t GetCoordCount();
    void CompareTo(TGeoFeature*) {}
    // Converts this class (when it has no database class yet) and its child classes into the
    // project database (project/FeatureClassConversion.cpp).
    void UpgradeTarvik4();

    // ---- bulk key rewrites (KeyMaintenance.cpp) ----
    // For each row of Table whose index value names an entity of this class: the new key is
    // Prepend + the row's Field + Append; with NewFeature the entity is copied there under it,
    // else its own key changes. Duplicates are asked once and the answer kept.
    void ChangeKeys(TMapTable* Table, const std::string& Field, const std::string& Prepend, const std::string& Append,
                    TGeoFeature* NewFeature);
    // ReplaceWhat becomes ReplaceWith in every key of the class and its child classes; a
    // cancelled duplicate ends the walk.
    void ReplaceKeys(const std::string& ReplaceWhat, const std::string& ReplaceWith, TReplaceFlags ReplaceFlags);
    // New entities of NewFeature numbered from StartNumber in id order, with the old and new keys
    // appended to NewFeature's first detail table holding "OldKey" and "NewKey".
    void RenumberKeys(TGeoFeature* NewFeature, int32_t StartNumber);
    // The command entry points: the key dialog the windows installed asks for the parameters
    // and runs the operation (nothing without one).
    void ChangeKeysDlg();
    void ReplaceKeysDlg();
    void RenumberKeysDlg();

    // ---- detail tables ----
    TMapTable* FindDetailTable(int32_t TableId);
    TMapTable* FindDetailTable(const std::string& TableName);

    // ---- update brackets: a transaction of the project database unless NoTransaction ----
    void BeginUpdate() override { BeginUpdate(false); }
    void BeginUpdate(bool NoTransaction);
    void EndUpdate() override { EndUpdate(false); }
    void EndUpdate(bool NoTransaction);
    void CancelUpdate(bool ModifyProject) override { CancelUpdate(ModifyProject, false); }
    void CancelUpdate(bool ModifyProject, bool NoTransaction);

    // ---- whole-class operations ----
    void SetName(const std::string& Value) override;
    void SetCollection(TCollection* Value) override;
    void Delete() override;
    // Deletes the class's rows and empties its index; inside a transaction of the project
    // database what it holds beside them (its queries' entities, its bounds) waits for the
    // commit, so that a rollback leaves the class as it was.
    void Empty(bool Sync) override;
    // Removes the rows flagged deleted, with their attribute rows.
    void Vacuum();
    // Attaches a class of the older store to the project database.
    void Upgrade();
    // A copy on the same level named AsName, or "Copy of Name", "Copy (2) of Name" ...
    std::string DuplicateName(const std::string& AsName) const;
    bool Deleting() const { return FDeleting; }

    // ---- stored settings ----
    const std::string& Source() const { return FSource; }
    void SetSource(const std::string& Value);
    bool IsSDELink = false, IsOraSpatialLink = false;
    std::string SDEDatabase, SDETableName;
    int32_t SDELayerId = 0;
    double SDEFalseX = 0, SDEFalseY = 0, SDEScale = 0;
    bool DbSync = false;
    int32_t DbSyncTableId = 0;
    double DbSyncInterval = 0, DbSyncTime = 0;
    int32_t DbSyncSeq = 0;
    bool DbStore = false;
    int32_t DbStoreTableId = 0;
    TImportDataFormat DbStoreFormat = TImportDataFormat::idfTabular;
    std::string DbStoreField, DbStoreLabelField, DbStoreOrientationField;
    bool DbStoreCopy = false;
    double DbStoreInterval = 0, DbStoreTime = 0;
    int32_t NetworkHandle = -1;
    uint8_t NetworkOptions = 0;
    double NetworkMinDist = 0;
    int32_t MapBookScale = 0;
    bool AutoNumber = false;

    // ---- scheduled import and export settings (owned, each with this class as owner) ----
    TScheduledDbImport* ScheduledImport() const { return FScheduledImport; }
    TScheduledDbExport* ScheduledDbExport() const { return FScheduledDbExport; }
    TScheduledShpImport* ScheduledShpImport() const { return FScheduledShpImport; }
    TScheduledShpExport* ScheduledShpExport() const { return FScheduledShpExport; }
    TScheduledCSVImport* ScheduledCSVImport() const { return FScheduledCSVImport; }
    TScheduledCSVExport* ScheduledCSVExport() const { return FScheduledCSVExport; }
    // Each setter copies the settings and the schedule of Value into the class's own object.
    void SetScheduledImport(TScheduledDbImport* Value);
    void SetScheduledDbExport(TScheduledDbExport* Value);
    void SetScheduledShpImport(TScheduledShpImport* Value);
    void SetScheduledShpExport(TScheduledShpExport* Value);
    void SetScheduledCSVImport(TScheduledCSVImport* Value);
    void SetScheduledCSVExport(TScheduledCSVExport* Value);

protected:
    bool IsOlderStore() const override;

public:
    // A group whatever the store: temporary projects have the current map version, where a
    // group is a class that allows no kind and holds classes, but no database, so the older
    // flag is not set.
    bool IsGroupClass() const;
    // The prepared statement that reads one live row of the class (or a class below it) by
    // FeatureId, kept while the classes below stay the same; null without a database. The
    // caller binds parameter 0 and resets the cursor when done.
    TSQLCursor* EntityRowCursor();
    // The prepared statement that finds the live row of this class holding a key (parameter 0),
    // kept like EntityRowCursor: an import of many new keyed entities asks it once per entity.
    TSQLCursor* EntityKeyCursor();
    // The ids of this class and its subclasses, comma-separated (this class's id alone without
    // a database class).
    std::string SubFilter() const;

    // ---- runs from linked databases (DatabaseLinkRuns.cpp) ----
    // Runs the synchronisation from DbSyncTable when DbSync is on and it is due: DbSyncTime older
    // than DbSyncInterval hours, or, with no positive interval, never run. True when it ran.
    bool CheckDbSync();
    // The same with DbStore, DbStoreInterval and DbStoreTime, running DoDbFetch.
    bool CheckDbFetch();
    // Fetches the class's entities from DbStoreTable (the transfer moves no data yet).
    void DoDbFetch();
    // The detail tables named by DbSyncTableId and DbStoreTableId (null when none is found);
    // setting null stores -1. Looked up on each read, so a deleted table is never answered.
    TMapTable* DbSyncTable() const;
    void SetDbSyncTable(TMapTable* Table);
    TMapTable* DbStoreTable() const;
    void SetDbStoreTable(TMapTable* Table);
    // How many synchronisation and storage runs were made.
    int32_t DbSyncCount() const { return FDbSyncCount; }
    void SetDbSyncCount(int32_t Value) { FDbSyncCount = Value; }
    int32_t DbStoreCount() const { return FDbStoreCount; }
    void SetDbStoreCount(int32_t Value) { FDbStoreCount = Value; }
    // The class dialog (its node refreshed on OK), then, for a network, the network dialog
    // whatever the answer; true on OK.
    bool PropertiesDlg();
    // The "Database synchronization" and "Database storage" dialogs (through the handler set
    // by SetDbLinkDialogHandler; nothing happens without one). Reloading empties the class;
    // the transfers themselves are not built, and choosing one says so.
    void DbSyncDlg();
    void DbStoreDlg();
    // The scheduled database import: not performed here, and reported as such.
    void DoScheduledImport();
    // The class's stored settings as readable JSON text.
    std::string GetJSON();

    // ---- label caches (MemLabels.cpp) ----
    // The labels of LabelField by FeatureId, loaded once per field; null for an empty field
    // and, the first time, for a field that names nothing (an empty cache is kept for it).
    TMemLabels* GetMemLabels(const std::string& LabelField);
    void ClearMemLabels();
    const std::map<std::string, std::unique_ptr<TMemLabels>>& MemLabels() const { return FMemLabels; }

    // ---- design tree (GeoFeatureDesign.cpp) ----
    // The class node with its two fixed children "Detail tables" and "Thematic queries" (each
    // with a placeholder when its collection holds something); child classes follow them.
    TTreeNode* MakeNode(TTreeNode* Parent) override;
    TListItem* MakeItem() override;
    // The child classes' nodes, once (while the node holds only the two fixed children).
    void LoadNodes(TTreeNode* Parent) override;
    // "Detail tables", "Thematic queries" and the child classes.
    void LoadItems() override;
    void UpdateNode(TTreeNode* Node) override;
    void UpdateItem(TListItem* Item) override;
    // Names compared ignoring case.
    int Compare(const TMapObject* MapObject) const override;
    // The properties of a database class or of a class that is no group, when at most one
    // object is selected; then the list is refilled.
    bool DesignDblClick(const std::vector<TObject*>& List) override;
    void DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) override;
    void DesignPopupClick(int Command) override;
    bool DragAccept(const std::vector<TObject*>& Source, bool AsChild) const override;
    void DragDrop(const std::vector<TObject*>& Source, bool AsChild) override;
    // The commands of the menu a drop of feature classes opens.
    void AddFeaturesClick();
    void MoveFeaturesClick();
    void MergeFeaturesClick();
    // Remembered by a drop until its menu's command runs.
    const std::vector<TObject*>& DragSource() const { return FDragSource; }
    TGeoFeature* DragFeature() const { return FDragFeature; }
    // Where the next dropped shape starts (shapes are laid side by side along X).
    double ShapeOffsetX() const { return FShapeOffsetX; }

private:
    std::vector<TObject*> FDragSource;
    TGeoFeature* FDragFeature = nullptr;
    double FShapeOffsetX = 0;

private:
    // The rows of Source linked to SourceKey appended to Target under TargetKey.
    void CopyLinkedRows(TMapTable& Source, TMapTable& Target, const std::vector<std::string>& TargetFields,
                        const std::string& SourceKey, const std::string& TargetKey);
    void DeleteTree();
    // Entity handles and attributes on the project's older stores, when it has them and the
    // class has none yet.
    void AttachProjectStores();
    // The statement's SQL with a table name quoted, for a key field "table.column" or "column".
    static void SplitKeyField(const std::string& KeyField, std::string& Table, std::string& Column);
    TMapTable* MakeTable(const std::string& Name, const std::string& Filter, int32_t Id);
    // The part of Empty that waits for the commit.
    void EmptyHeld(bool Sync);

    TGeoFeatures* FChildFeatures = nullptr;
    TGeoQueries* FGeoQueries = nullptr;
    TMapTables* FDetailTables = nullptr;
    TProjectObjects* FLastSearch = nullptr;
    TMapTable* FAttributeTable = nullptr;
    TMapTable* FFeatureTable = nullptr;
    int32_t FAttributeTableId = 0;
    std::string FSource;
    TFeatureClass* FTarvikClass = nullptr;
    bool FDeleting = false;
    // False once the class is gone, for work that waits for a commit (made when first needed).
    std::shared_ptr<bool> FAlive;
    int32_t FLastTempId = 0;
    int32_t FDbSyncCount = 0, FDbStoreCount = 0;
    // Brackets of this class that hold a transaction of the project database.
    int32_t FTransactions = 0;
    std::vector<int32_t> FHandles;
    std::unique_ptr<TEntityHandles> FEntities;
    std::unique_ptr<TEntityAttributes> FAttributes;
    std::unique_ptr<TSQLCursor> FRowCursor;
    std::string FRowCursorFilter;
    std::unique_ptr<TSQLCursor> FKeyCursor;
    int64_t FKeyCursorClassId = 0;
    std::map<std::string, std::unique_ptr<TMemLabels>> FMemLabels;
    TScheduledDbImport* FScheduledImport = nullptr;
    TScheduledDbExport* FScheduledDbExport = nullptr;
    TScheduledShpImport* FScheduledShpImport = nullptr;
    TScheduledShpExport* FScheduledShpExport = nullptr;
    TScheduledCSVImport* FScheduledCSVImport = nullptr;
    TScheduledCSVExport* FScheduledCSVExport = nullptr;
    // The network is defined where it is made, so that this header needs only its name.
    struct TNetworkDeleter {
        void operator()(TNetwork* Network) const;
    };
    std::unique_ptr<TNetwork, TNetworkDeleter> FNetwork;
};

// Null when Value is exactly 0, else Value (lengths and areas written into "features").
TDBVariant NumberOrNull(double Value);

}  // namespace tarvik
