// Thematic queries: derived layers of one feature class that select, group, classify or chart
// its entities and are then drawn, labelled and listed like a feature class. A query keeps its
// settings (streamed into the project file in a fixed order), its child queries (generated
// groups and ranges, or the members of a group of queries), its regeneration schedule and its
// SQL source. Its result is a spatial index of its own: the grid index of the older store, or,
// for a class kept in the project database, the R-tree of the query's database theme (a row of
// m_themes made when the first entity arrives).
//
// What must stay true:
// - a query and all its descendants query the same feature class (the nearest enclosing one);
// - IsGroup follows QueryType outside loading: group, range, group-of-queries, pie and bar
//   queries are groups, the others are not;
// - the R-tree pointer is set exactly while the query has a database theme;
// - the entity count is 0 exactly when the empty flag is set, whenever it is set through
//   SetEntityCount.
//
// Building results, regeneration by kind, keeping results current, group styles and the
// property dialogs come with their own modules; the operations they own are declared here with
// the least body the callers in this module need (marked "completed elsewhere").
#pragma once

#include "core/MapConst.h"
#include "features/CustomFeatures.h"
#include "features/GridBlocks.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/FieldTypes.h"
#include "platform/rtl/Variants.h"
#include "project/ScheduledEvents.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TDataCursor;
class TEntities;
class TEntity;
class TGeoQueries;
class TGeoQuery;
class TMapTable;
class TNewStyle;
class TSQL;
class TSQLTheme;
class TTableDataset;
class TTarvikTheme;
class TWKBFeature;

// The schedule of a query's regeneration; its job regenerates the query.
class TScheduledRegen : public TScheduledEvent {
    TARVIK_CLASS(TScheduledRegen)
public:
    explicit TScheduledRegen(TGeoQuery* Query = nullptr);
    TGeoQuery* Query() const { return FQuery; }
    bool Run() override;
    // A day-of-week schedule goes with a regeneration interval of 0 (see the definition).
    void SetScheduleDays(TDaysOfWeek Value);

private:
    TGeoQuery* FQuery = nullptr;
};

// A string list that tells its owner about every added, inserted, deleted or cleared line.
class TQueryStringList : public TStringList {
public:
    std::function<void()> OnChanged;
    int AddObject(std::string s, TObject* obj) override;
    void InsertObject(int index, std::string s, TObject* obj) override;
    void Delete(int index) override;
    void Clear() override;

private:
    void Notify() {
        if (OnChanged && FUpdateCount == 0) OnChanged();
    }
};

class TGeoQuery : public TCustomFeature {
    TARVIK_CLASS(TGeoQuery)
public:
    // The export to the stored-object files of the next format (ObjectStoreExport.cpp).
    bool SaveToStoredProp(TStoredObject* StoredObj, std::string& PropName) override;
    std::string GetStoredClassName() const override { return "TThematicQuery"; }
    // ---- design tree (QueryDesign.cpp): a node and a list item by name and kind; a group's
    // queries below it; the popup, double click and drops ----
    TTreeNode* MakeNode(TTreeNode* Parent) override;
    TListItem* MakeItem() override;
    void LoadNodes(TTreeNode* Parent) override;
    void LoadItems() override;
    void UpdateNode(TTreeNode* Node) override;
    void UpdateItem(TListItem* Item) override;
    void DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) override;
    void DesignPopupClick(int Command) override;
    bool DesignDblClick(const std::vector<TObject*>& List) override { return PropertiesDlg(); }
    bool DragAccept(const std::vector<TObject*>& Source, bool AsChild) const override;
    void DragDrop(const std::vector<TObject*>& Source, bool AsChild) override;
    // Pie and bar queries have pictures of their own; the others those of any layer.
    int32_t QuerySmallPicture();
    int32_t QueryLargePicture();
    // The project's export dialog over the entities of Queries and of every query below them.
    static void ExportQueries(const std::vector<TGeoQuery*>& Queries);
    using TCustomFeature::TCustomFeature;
    ~TGeoQuery() override;
    void InitDefaults() override;
    void ReleaseReferences() override;

    // ---- tree ----
    TGeoQueries* ChildQueries() const { return FChildQueries; }
    void SetChildQueries(TGeoQueries* Value);
    TCustomFeatures* GetChildFeatures() const override;
    TMapObjects* ChildObjects() const override;
    // All descendants: the children and, recursively, theirs.
    int ChildCount() const override;
    // The query whose ChildQueries holds this one; null at the top of a feature class.
    TGeoQuery* ParentQuery() const;
    // The feature class queried: the nearest enclosing one.
    TGeoFeature* GetGeoFeature() const override;
    // The class follows from the place in the tree; nothing to store.
    void SetGeoFeature(TGeoFeature*) override {}
    TDataSet* MapServerDataset() const override { return nullptr; }

    // ---- kinds ----
    TQueryType QueryType() const { return FQueryType; }
    void SetQueryType(TQueryType Value);
    TFeatureType GetFeatureType() const override;
    TFeatureTypes5 GetAllowedTypes() const override;
    // Reading stores into the inherited field; the getter computes.
    void SetAllowedTypes(TFeatureTypes5 Value) override;
    TDRect GetBoundsRect() const override;
    // The grid of the feature class's index.
    double IndexAccuracy() const override;

    // ---- stored settings (setters signal a change only when the value differs) ----
    TSQL* SQL() const { return FSQL.get(); }
    void SetSQL(TSQL* Value);
    TStrings* ClassFields() const { return FClassFields.get(); }
    void SetClassFields(TStrings* Value);
    const std::string& RootFilter() const { return FRootFilter; }
    void SetRootFilter(const std::string& Value) { FRootFilter = Value; }
    int32_t GroupTableId() const { return FGroupTableId; }
    void SetGroupTableId(int32_t Value);
    // The detail table of the feature class with GroupTableId; setting stores its id (-1 none).
    TMapTable* GroupTable() const;
    void SetGroupTable(TMapTable* Value);
    const std::string& GroupField() const { return FGroupField; }
    void SetGroupField(const std::string& Value);
    const std::string& GroupField2() const { return FGroupField2; }
    void SetGroupField2(const std::string& Value);
    TGroupType GroupType() const { return FGroupType; }
    void SetGroupType(TGroupType Value);
    TIntervalType IntervalType() const { return FIntervalType; }
    void SetIntervalType(TIntervalType Value);
    int32_t GroupStyleId() const { return FGroupStyleId; }
    void SetGroupStyleId(int32_t Value);
    TStrings* GroupNames() const { return FGroupNames.get(); }
    void SetGroupNames(TStrings* Value);
    TStrings* GroupValues() const { return FGroupStartValues.get(); }
    void SetGroupValues(TStrings* Value);
    TStrings* GroupEndValues() const { return FGroupEndValues.get(); }
    void SetGroupEndValues(TStrings* Value);
    bool InvertGroup() const { return FInvertGroup; }
    void SetInvertGroup(bool Value);
    double GroupRoundBy() const { return FGroupRoundBy; }
    void SetGroupRoundBy(double Value);
    const std::string& GroupFilter() const { return FGroupFilter; }
    void SetGroupFilter(const std::string& Value);
    bool Level2Styles() const { return FLevel2Styles; }
    void SetLevel2Styles(bool Value);
    bool SelectUnmatched() const { return FSelectUnmatched; }
    void SetSelectUnmatched(bool Value);
    const std::string& UnmatchedLayer() const { return FUnmatchedLayer; }
    void SetUnmatchedLayer(const std::string& Value);
    const std::string& NullLayer() const { return FNullLayer; }
    void SetNullLayer(const std::string& Value);
    bool ShowEmptyLayers() const { return FShowEmptyLayers; }
    void SetShowEmptyLayers(bool Value);
    const std::string& MaskQuery() const { return FMaskQuery; }
    void SetMaskQuery(const std::string& Value);
    TStrings* PieSliceFields() const { return FPieSliceFields.get(); }
    void SetPieSliceFields(TStrings* Value);
    TStrings* PieSliceNames() const { return FPieSliceNames.get(); }
    double PieMinSize() const { return FPieMinSize; }
    void SetPieMinSize(double Value);
    double PieMaxSize() const { return FPieMaxSize; }
    void SetPieMaxSize(double Value);
    const std::string& PieSizeField() const { return FPieSizeField; }
    void SetPieSizeField(const std::string& Value);
    double PieMinValue() const { return FPieMinValue; }
    void SetPieMinValue(double Value) { FPieMinValue = Value; }
    double PieMaxValue() const { return FPieMaxValue; }
    void SetPieMaxValue(double Value) { FPieMaxValue = Value; }
    TStrings* BarFields() const { return FBarFields.get(); }
    void SetBarFields(TStrings* Value);
    double BarWidth() const { return FBarWidth; }
    void SetBarWidth(double Value);
    double BarHeight() const { return FBarHeight; }
    void SetBarHeight(double Value);
    double BarMinValue() const { return FBarMinValue; }
    void SetBarMinValue(double Value) { FBarMinValue = Value; }
    double BarMaxValue() const { return FBarMaxValue; }
    void SetBarMaxValue(double Value) { FBarMaxValue = Value; }
    int32_t EntityCount() const { return FEntityCount; }
    // Stores the count; the empty flag becomes (count = 0). No change is signalled.
    void SetEntityCount(int32_t Value);
    bool AutoRegen() const { return FAutoRegen; }
    void SetAutoRegen(bool Value);
    double RegenInterval() const { return FRegenInterval; }
    void SetRegenInterval(double Value);
    TDateTime RegenTime() const { return FRegenTime; }
    void SetRegenTime(TDateTime Value) { FRegenTime = Value; }
    const std::string& Notes() const { return FNotes; }
    void SetNotes(const std::string& Value) { FNotes = Value; }
    TScheduledRegen* ScheduledRegen() const { return FScheduledRegen.get(); }
    void SetScheduledRegen(TScheduledRegen* Value);
    int32_t ThemeId() const { return FThemeId; }
    void SetThemeId(int32_t Value) { FThemeId = Value; }
    // Range bounds as typed values, filled while ranges are built; not stored.
    std::vector<Variant>& StartValues() { return FStartValues; }
    std::vector<Variant>& EndValues() { return FEndValues; }

    // ---- copying, naming, deletion ----
    void Assign(TObject* Source) override;
    // Outside loading, renames the database theme with the query.
    void SetName(const std::string& Value) override;
    // Children last to first, the query emptied, its theme row deleted, then freed.
    void Delete() override;
    bool IsEmpty() override;
    bool EmptyFlag() const { return FIsEmpty; }
    void SetSelectedKey(const std::string& Value) override { TCustomFeature::SetSelectedKey(Value); }
    // The design window's order: by name under a feature class, by position below a query.
    int Compare(const TMapObject* MapObject) const override;

    // ---- entities and the result index ----
    void Empty(bool Sync) override;
    TEntity* CreateEntity(const std::string& Key) override;
    TEntity* GetEntity(int64_t Id) override;
    TEntity* GetEntity(const std::string& Key) override;
    int32_t GetEntityCount(bool Recurse) override;
    using TCustomFeature::GetEntityCount;
    int32_t GetFeatureCount() override;
    // Deletes the empty children; then the query itself when it is empty (true), else whether a
    // child went.
    bool DeleteEmpty();
    void AddEntity(TEntity* Entity);
    // Database-store builders: the feature's id and bounds into the theme's R-tree.
    void AddFeature(const TWKBFeature& Feature);
    void RemoveEntity(TEntity* Entity);
    // A rebuild fills its result layers with many new entries: from BeginBulkFill on, the layer
    // of this query and of each descendant (made before or during the fill) that starts empty
    // takes them as one packed load, placed by EndBulkFill. The builder ends the fill before
    // anything reads the layers (counts, displays) and before its transaction ends, on every
    // way out (TQueryBulkFill).
    void BeginBulkFill();
    void EndBulkFill();
    bool BulkFilling() const;
    // The (feature class, id) of every entity of the result, each once.
    void AddEntities(TEntities& Entities);
    // The children's entities when there are children, else the query's own; the caller frees.
    std::unique_ptr<TEntities> GetEntities();
    // The project's export dialog over GetEntities.
    void ExportDlg();
    // The query's property dialog (by the project's map version: the thematic dialog, or the
    // dialog of the query's type), and what the older dialogs leave to their caller after OK.
    // True when it closed with OK.
    bool PropertiesDlg();
    // The regeneration schedule; "Regenerate now" rebuilds the query.
    void ScheduleDlg();
    // The query's database theme, made on first use; null when none can be made.
    TTarvikTheme* EnsureTheme();
    TTarvikTheme* TarvikTheme() const { return FTarvikTheme; }
    // Binds the query to a theme (its id, its layer's R-tree); null unbinds.
    void BindTheme(TTarvikTheme* Theme);
    // The grid index of the older store (an empty tree until the first entity).
    TGridTree& Grid() { return FGrid; }
    void ClearIndex(bool DeleteStorage) override;
    void RecalcBounds() override {}
    void ReleaseGridStreams() override;
    void ResetStorageHandles();
    void DropGrid();
    void FlushGrid(bool FreeMem);
    void CollectFeatures(std::vector<TCustomFeature*>& List) override;
    void CollectGeoQueries(std::vector<TCustomFeature*>& List) override;

    // ---- regeneration ----
    // Builds the result by kind and records the time: select, group and range queries of a
    // class kept in the project database build in SQL; the older store's builders, pie and bar
    // charts are completed elsewhere.
    virtual void CreateGridIndex();
    void Regenerate();
    // Regenerates the query when its automatic regeneration is due (every RegenInterval hours,
    // or once a day for a negative interval); a query without AutoRegen follows its parent
    // query. True when a regeneration ran.
    bool CheckAutoRegen();
    // Closes the cursor of the group table, here and in every descendant.
    void CloseTables();
    // The temporary result table of the project database.
    std::string QueryResultName();
    bool HasQueryResult() const { return FHasQueryResult; }
    void DropQueryResult();
    // A build that was stopped (an abort, or a failure after it had started) leaves a partial
    // result: the query says so, and the next automatic check builds it again.
    bool Incomplete() const { return FIncomplete; }
    void SetIncomplete(bool Value) { FIncomplete = Value; }
    // Regenerates each child of a group of queries; a failing child is reported on the busy
    // handler and the next one built.
    void RegenGroup();
    // The select query: in SQL for a class of the project database, else through the rows of
    // the group table.
    void RegenFiltered();

    // ---- keeping results current (QueryUpdates.cpp) ----
    // Whether changed tables, fields or parameters touch the query (substring tests on the
    // group table's SQL and filter, names of the group fields).
    virtual bool Affected(const std::string& ChangedTable, const TStrings* ChangedFields, const std::vector<TObject*>* Params);
    // Changes: changed names, separated by commas.
    bool Affected2(const std::string& Changes);
    // Re-files one entity, or the entities of a list of keys, after their rows changed; a
    // group of queries passes them to its children.
    virtual void UpdateEntity(TEntity* Entity, const std::string& ChangedTable, const TStrings* ChangedFields);
    virtual void UpdateEntities(const TStrings& KeyList, const std::string& ChangedTable,
                                const TStrings* ChangedFields, TMapTable* ChangedMapTable, TObject* ChangedCDS);

    // ---- the older store's builders and the range lookup (QueryBuilders.cpp) ----
    // Group query: through the group table for the older store, in SQL otherwise.
    void CreateGroups();
    // The child of Level1 named Name (ignoring case), made when missing as the group builders
    // make it: the first one turns Level1 into a group of queries, and a new one takes its group
    // style (with Level2Styles) or Level1's style. Created is set when one was made.
    TGeoQuery* GroupMember(TGeoQuery& Level1, const std::string& Name, bool& Created);
    // Range query: through the group table for the older store, in SQL otherwise.
    void CreateRanges();
    // Fills StartValues and EndValues from the range texts when they were cleared.
    void PrepareRangeValues();
    // The child of Value's range (after rounding by GroupRoundBy); null when none.
    TGeoQuery* FindRange(const Variant& Value);
    // The caption of range Index; independent of any query's state.
    static std::string CalcRangeName(const std::vector<Variant>& Starts, const std::vector<Variant>& Ends, int Index,
                                     TIntervalType Method, TFieldType DataType, double RoundBy);
    // The grid index prepared for loading SourceFeature's entities (the query's class when null).
    void PreIndex(TCustomFeature* SourceFeature) override;

    // ---- pie and bar charts (QueryCharts.cpp) ----
    // Group-table builders and the chart of one entity from a dataset row.
    void CreatePies();
    void CreateBars();
    void CreatePie(TEntity* Entity, TDataCursor& Row);
    void CreateBar(TEntity* Entity, TDataCursor& Row);
    // Project-database builders over the use statement, and the chart of one of its rows.
    void CreatePies2(bool DryRun);
    void CreateBars2(bool DryRun);
    void CreatePie2(TWKBFeature& Record, TDataCursor& Cursor);
    void CreateBar2(TWKBFeature& Record, TDataCursor& Cursor);

    // ---- results in the project database (QueryResults.cpp) ----
    // The temporary result table of a select, group, range, pie or bar query and the two
    // statements over it: the use statement (the entities with geometry and group columns) and
    // the summary statement (the groups with their counts).
    void CreateQueryResult();
    const std::string& QueryResultUseSQL() const { return FQueryResultUseSQL; }
    const std::string& QueryResultSummarySQL() const { return FQueryResultSummarySQL; }
    // Builders over the use statement: the select query's entities, the group query's child
    // queries (and, unless DryRun, their entities), the range query's children by range.
    void CreateSelect2();
    void CreateGroups2(bool DryRun);
    void CreateRanges2();
    // One child per range name (in reverse with InvertGroup), emptied; surplus children go.
    void MakeRangeChildren(bool PreIndexChildren);

    // ---- group styles and group displays (QueryResults.cpp) ----
    // A child of a group query takes its style from the parent's default style.
    void UpdateGroupStyle();
    void UpdateGroupStyles();
    // The group displays of this query rebuild their members from the child queries.
    void UpdateGroupDisplays(bool SetNames);

protected:
    // A new default style reaches the child queries through their group styles.
    void ApplyChildStyles(TNewStyle* Style) override;
    bool PickGroupStyles() const override;
    void StyleDialogDone() override;

private:
    void ChangedIf(bool Differs);
    // Warns on the busy handler when the master field's column has no index.
    void CheckMasterIndex(const std::string& MasterField);
    void SetList(TStringList& List, TStrings* Value);
    void IndexIntoGrid(TEntity& Entity);

    TGeoQueries* FChildQueries = nullptr;
    std::string FRootFilter;
    TQueryType FQueryType = TQueryType::qtNone;
    std::unique_ptr<TSQL> FSQL;
    std::unique_ptr<TStringList> FClassFields;
    bool FHasQueryResult = false;
    std::string FQueryResultUseSQL, FQueryResultSummarySQL;
    int32_t FEntityCount = 0;
    std::string FMaskQuery;
    bool FInvertGroup = false;
    double FGroupRoundBy = 0;
    int32_t FGroupTableId = 0;
    std::string FGroupField, FGroupField2;
    TGroupType FGroupType = TGroupType::gtUnique;
    TIntervalType FIntervalType = TIntervalType::itBalanced;
    int32_t FGroupStyleId = -1;
    std::unique_ptr<TQueryStringList> FGroupNames, FGroupStartValues, FGroupEndValues;
    std::string FGroupFilter;
    bool FLevel2Styles = false, FSelectUnmatched = false, FShowEmptyLayers = false;
    std::string FUnmatchedLayer, FNullLayer;
    std::unique_ptr<TStringList> FPieSliceFields, FPieSliceNames, FBarFields;
    double FPieMinSize = 0, FPieMaxSize = 0, FPieMinValue = 0, FPieMaxValue = 0;
    std::string FPieSizeField;
    double FBarWidth = 0, FBarHeight = 0, FBarMinValue = 0, FBarMaxValue = 0;
    bool FAutoRegen = false;
    double FRegenInterval = -1.0;
    TDateTime FRegenTime = 0;
    bool FIsEmpty = true;
    std::string FNotes;
    std::unique_ptr<TScheduledRegen> FScheduledRegen;
    int32_t FThemeId = 0;
    std::vector<Variant> FStartValues, FEndValues;
    TTarvikTheme* FTarvikTheme = nullptr;
    TGridTree FGrid;
    int32_t FGridStorageHandle = -1;
    bool FIncomplete = false;
    bool FBulkFill = false;
};

// A query's bulk fill for one build: begun on construction, ended by End or, on any other way
// out, on leaving the scope.
class TQueryBulkFill {
public:
    explicit TQueryBulkFill(TGeoQuery& Query) : FQuery(&Query) { Query.BeginBulkFill(); }
    ~TQueryBulkFill() {
        try {
            End();
        } catch (...) {
        }
    }
    TQueryBulkFill(const TQueryBulkFill&) = delete;
    TQueryBulkFill& operator=(const TQueryBulkFill&) = delete;
    void End() {
        TGeoQuery* query = FQuery;
        FQuery = nullptr;
        if (query) query->EndBulkFill();
    }

private:
    TGeoQuery* FQuery;
};

class TGeoQueries : public TCustomFeatures {
    TARVIK_CLASS(TGeoQueries)
public:
    explicit TGeoQueries(TMapObject* Parent);
    using TCustomFeatures::TCustomFeatures;
    ~TGeoQueries() override;

    // The feature class whose queries these are: the parent class, or the parent query's.
    TGeoFeature* GeoFeature() const;
    TGeoQuery* ParentQuery() const;
    TGeoQuery* GetItem(int Index) const { return static_cast<TGeoQuery*>(TCustomFeatures::GetItem(Index)); }
    // A new query (new id, kind qtNone) at the end.
    TGeoQuery* Add();
    // Add, then named through the query's name setter.
    TGeoQuery* New(const std::string& Name);
    using TCustomFeatures::New;
    // A new query for a database theme; see the definition.
    TGeoQuery* NewFromDb(TSQLTheme* ATheme);

    // ---- lookups, depth first in collection order, names ignoring case ----
    TGeoQuery* GetById(int32_t Id) const override;
    TGeoQuery* GetByName(const std::string& Name, bool Recurse) const;
    TGeoQuery* GetByPath(const std::string& Path) const;
    TGeoQuery* GetByThemeId(int32_t AThemeId) const;

    // ---- work passed to every query ----
    int32_t GetEntityCount();
    void DeleteChildren();
    bool DeleteEmpty();
    void RemoveEntity(TEntity* Entity);
    void UpdateEntity(TEntity* Entity, const std::string& ChangedTable, const TStrings* ChangedFields);
    void UpdateEntities(const TStrings& KeyList, const std::string& ChangedTable, const TStrings* ChangedFields,
                        TMapTable* ChangedMapTable, TObject* ChangedCDS);
    // Rebuilds the queries that the changed parameters touch.
    void RegenParams(const std::vector<TObject*>* Params);
    void ClearIndexes(bool DeleteStorage) override;
    void ClearIndex(bool DeleteStorage) { ClearIndexes(DeleteStorage); }
    void DropGrid() { ClearIndex(true); }
    void Empty() override { DropGrid(); }
    void ReleaseGridStreams();
    void ResetStorageHandles();
    void FlushGrid(bool FreeMem);
    void CollectGeoQueries(std::vector<TCustomFeature*>& List);

    // Matches the database themes with the queries of this level: by theme id, else by name
    // for a query without a theme; missing queries come from NewFromDb; sub-themes are matched
    // with the children in the same way.
    void SyncThemes(const std::vector<TSQLTheme*>& Themes);

    // ---- design window ----
    // The entries of the popup, "New/..." for the items of the "New" submenu; a "-" prefix
    // marks an entry shown disabled.
    std::vector<std::string> DesignPopupItems() const;
    // Runs a popup entry by caption; the new query, or null.
    TGeoQuery* DesignPopupCommand(const std::string& Item);
    void DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) override;
    void DesignPopupClick(int Command) override;
    bool DragAccept(const std::vector<TObject*>& Source, bool AsChild) const override;
    void DragDrop(const std::vector<TObject*>& Source, bool AsChild) override;
    // The queries, sorted by name (QueryDesign.cpp).
    void LoadItems() override;
};

// A row's value as the range lookup compares it: integers, doubles and texts as they are,
// anything else as null.
Variant QueryValue(TDataCursor& Row, int Column);

// The matching of themes with queries for every database feature class of a project's
// feature-class tree; run after the project database is bound.
void SyncQueryThemes(class TGeoFeatures& Features);

// The dialogs of a query, installed by the dialog layer; unset, they show nothing.
struct TQueryDialogHandlers {
    // True when the dialog closed with OK.
    std::function<bool(TGeoQuery& Query)> Properties;
    // 0 cancelled, 1 OK, 2 "Regenerate now".
    std::function<int(TGeoQuery& Query)> Schedule;
};
void SetQueryDialogHandlers(TQueryDialogHandlers Handlers);
// Whether Query's project edits queries in the dialogs of their type (map version 3.999 or below).
bool UsesOlderQueryDialogs(const TGeoQuery& Query);

}  // namespace tarvik
