// Linked tables: a tabular source of a project (a table of one of the project's databases, SQL
// text run on one, or nothing for a group node or a plug-in's rows) and how its rows attach to
// something else: the detail link (IndexFieldNames matches the master's MasterFields) and the map
// link (KeyField matches a feature-side LinkedField). Tables form a tree: the project's master
// tables, each feature class's detail tables and each table's own detail tables.
//
// What must stay true for every statement built here: identifiers taken from the table's settings
// (table, key and link columns) are quoted, never pasted; key values are written bare only when
// they read as numbers and are string literals otherwise; a stored filter or where clause must be
// one balanced condition (CheckCondition), so it cannot close the parentheses around it or start
// another statement.
#pragma once

#include "core/HashTable.h"
#include "core/MapConst.h"
#include "data/DataCursor.h"
#include "features/TableDatasets.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/FieldTypes.h"
#include "project/MapDatabases.h"
#include "project/ProjectObject.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TGeoFeature;
class THashTable;
class TMapTableParam;
class TTableDataset;
class TMapTables;
class TQueryItem;
class TReports;
class TSQLConnection;
class TSQLCursor;
class TSQLResult;
class TSQLTable;
class TProject;

// Value as a file of the project's folder tree: relative, "\" read as "/", and still inside the
// folder once resolved (links included). False when it leaves the folder or the project has no
// file yet; otherwise Path is the file's full name. Every file named by project or table data
// that is opened, run or loaded goes through this check.
bool ProjectFolderFile(TProject* Project, const std::string& Value, std::string& Path);
// Opens a document or an address with the desktop's opener (never through a shell); a file the
// desktop would start as a program (executable, .desktop, script) only after the user agreed.
void OpenFieldDocument(const std::string& Path);

// The kinds of lookup a column setting makes; ltUnknown is derived on first read.
TARVIK_ENUM(TLookupType, ltUnknown, ltNone, ltInternal, ltTable, ltSQL, ltList)

class TDisplay;
class TDrawTarget;
class TMapView;
class TLookupList;

// The settings of one column of a table: caption and display, hidden and read-only flags, the
// lookup that translates stored codes, and the action a click on the value performs.
class TMapTableField : public TProjectObject {
    TARVIK_CLASS(TMapTableField)
public:
    using TProjectObject::TProjectObject;
    ~TMapTableField() override;
    void InitDefaults() override;
    void Assign(TObject* Source) override;
    void ReleaseReferences() override;

// A stored setting with a setter that signals Changed when the value changes.
#define TARVIK_FIELD_SETTING(Type, Name)                                 \
    const Type& Name() const { return F##Name; }                           \
    void Set##Name(const Type& Value) { SetSetting(F##Name, Value); }
    TARVIK_FIELD_SETTING(std::string, DisplayLabel)
    TARVIK_FIELD_SETTING(bool, DisplayLabelOnly)
    TARVIK_FIELD_SETTING(std::string, FieldName)
    TARVIK_FIELD_SETTING(TFieldType, FieldType)
    TARVIK_FIELD_SETTING(int32_t, Size)
    TARVIK_FIELD_SETTING(std::string, DeclaredType)
    TARVIK_FIELD_SETTING(bool, CustomField)
    TARVIK_FIELD_SETTING(TSpecialType, SpecialType)
    TARVIK_FIELD_SETTING(bool, Hidden)
    TARVIK_FIELD_SETTING(bool, ReadOnly)
    TARVIK_FIELD_SETTING(int32_t, LinkedFeatureId)
    // A library loaded for the old text is unloaded.
    const std::string& Module() const { return FModule; }
    void SetModule(const std::string& Value);
    TARVIK_FIELD_SETTING(std::string, DisplayFormat)
    TARVIK_FIELD_SETTING(int32_t, DisplayWidth)
    TARVIK_FIELD_SETTING(int32_t, DisplayLines)
    TARVIK_FIELD_SETTING(std::string, KeyFields)
    TARVIK_FIELD_SETTING(std::string, LookupTableName)
    TARVIK_FIELD_SETTING(std::string, LookupFields)
    TARVIK_FIELD_SETTING(std::string, LookupResult)
    TARVIK_FIELD_SETTING(std::string, LookupOrder)
    TARVIK_FIELD_SETTING(std::string, LookupSQL)
    TARVIK_FIELD_SETTING(int32_t, LookupListId)
    TARVIK_FIELD_SETTING(bool, CachedLookup)
    TARVIK_FIELD_SETTING(int32_t, SpreadsheetTableId)
    TARVIK_FIELD_SETTING(int32_t, AutoFormTableId)
    TARVIK_FIELD_SETTING(int32_t, ReportId)
#undef TARVIK_FIELD_SETTING
    // The cursor column type (stored as its ordinal).
    int32_t ColumnTypeOrd() const { return FColumnType; }
    void SetColumnTypeOrd(int32_t Value) { SetSetting(FColumnType, Value); }
    TColumnType ColumnType() const { return static_cast<TColumnType>(FColumnType); }
    void SetColumnType(TColumnType Value) { SetColumnTypeOrd(static_cast<int32_t>(Value)); }
    // Codes and display values of an inline list, by position.
    TStrings* LookupListKeys() const { return FLookupListKeys.get(); }
    void SetLookupListKeys(TStrings* Value);
    TStrings* LookupListValues() const { return FLookupListValues.get(); }
    void SetLookupListValues(TStrings* Value);
    // Stored and copied only; assigned without signalling a change.
    const std::string& Expression() const { return FExpression; }
    void SetExpression(const std::string& Value) { FExpression = Value; }

    // The stored kind, derived (and stored) while it is ltUnknown.
    TLookupType LookupType();
    TLookupType StoredLookupType() const { return FLookupType; }
    void SetLookupType(TLookupType Value) { SetSetting(FLookupType, Value); }
    bool IsLookup() const;
    // The list, built on first read (null for no lookup). A failing lookup query raises the
    // connection's error.
    TLookupList* LookupList();
    // Forgets the list so that the next read builds it again.
    void RefreshLookup();

    // ---- run-time state ----
    TMapTable* MapTable() const;
    TGeoFeature* LinkedFeature() const;
    TMapTable* SpreadsheetTable() const;
    TMapTable* AutoFormTable() const;

    // Performs the field action for the current row of T on the map of DrawTarget; Display is
    // the display the row's feature was selected in, or null.
    void ExecuteSpecial(TSQLResult* T, TDrawTarget* DrawTarget, TDisplay* Display);

private:
    template <typename V>
    void SetSetting(V& Field, const V& Value) {
        if (Field == Value) return;
        Field = Value;
        Changed();
    }
    void FreeLookupList();
    void UnloadLibrary();

    std::string FDisplayLabel, FFieldName, FDeclaredType, FModule, FDisplayFormat, FKeyFields, FLookupTableName,
        FLookupFields, FLookupResult, FLookupOrder, FLookupSQL, FExpression;
    bool FDisplayLabelOnly = false, FCustomField = false, FHidden = false, FReadOnly = false, FCachedLookup = false;
    TFieldType FFieldType = TFieldType::ftUnknown;
    int32_t FSize = 0, FLinkedFeatureId = -1, FDisplayWidth = 0, FDisplayLines = 3, FLookupListId = 0,
            FSpreadsheetTableId = -1, FAutoFormTableId = -1, FReportId = -1, FColumnType = 0;
    TSpecialType FSpecialType = TSpecialType::stField;
    TLookupType FLookupType = TLookupType::ltUnknown;
    std::unique_ptr<TStringList> FLookupListKeys, FLookupListValues;
    TLookupList* FLookupList = nullptr;
    std::unique_ptr<TLookupList> FOwnedLookupList;
    void* FLibrary = nullptr;
};

class TMapTableFields : public TProjectObjects {
    TARVIK_CLASS(TMapTableFields)
public:
    explicit TMapTableFields(TMapObject* Table);

    using TProjectObjects::Add;
    // Appends a setting and returns it.
    TMapTableField* Add(const std::string& FieldName, TFieldType DataType, int32_t Size);
    TMapTableField* Add(const std::string& FieldName, TColumnType ColumnType, int32_t Size);
    TMapTableField* GetItem(int Index) const;
    // Compared without regard to case; null when absent.
    TMapTableField* GetByName(const std::string& FieldName) const;
    TMapTable* MapTable() const;
    // Any update of the settings is a change of the table.
    void DoUpdate(const TClassInfo* ItemClass) override;
};

class TMapTable : public TProjectObject {
    TARVIK_CLASS(TMapTable)
public:
    using TProjectObject::TProjectObject;
    ~TMapTable() override;
    void InitDefaults() override;
    void Assign(TObject* Source) override;
    void ReleaseReferences() override;
    TMapObjects* ChildObjects() const override;
    TMapObjects* ChildObjects2() const override;

    // ---- stored settings ----
    TMapTableFields* Fields() const { return FFields; }
    void SetFields(TMapTableFields* Value);
    bool NewFields = false;

    // Where the table's rows are: a table of the project database, the rows passing Filter,
    // joined to their master by MasterFields, keyed by IndexFieldNames. Assign them through the
    // setters once the table is in use: they close what was opened on the old value.
    std::string TableName, Filter, MasterFields, IndexFieldNames;
    void SetTableName(const std::string& Value);
    void SetFilter(const std::string& Value);
    void SetMasterFields(const std::string& Value);
    void SetIndexFieldNames(const std::string& Value);

    int32_t DatabaseId() const { return FDatabaseId; }
    void SetDatabaseId(int32_t Value);
    const std::string& DatabaseName() const { return FDatabaseName; }
    void SetDatabaseName(const std::string& Value);
    TDatabaseEngine DatabaseEngine() const { return FDatabaseEngine; }
    void SetDatabaseEngine(TDatabaseEngine Value) { FDatabaseEngine = Value; }
    bool IsSQLQuery() const { return FIsSQLQuery; }
    void SetIsSQLQuery(bool Value);
    bool IsPluginModule() const { return FIsPluginModule; }
    void SetIsPluginModule(bool Value);
    const std::string& PluginModule() const { return FPluginModule; }
    void SetPluginModule(const std::string& Value);
    bool IsGroup() const { return FIsGroup; }
    void SetIsGroup(bool Value);
    // Keyed SQL (rows of given keys), SQL of all rows, and two further lists kept with the table.
    TStrings* SQL() const { return FSQL.get(); }
    void SetSQL(TStrings* Value);
    TStrings* UnlinkedSQL() const { return FUnlinkedSQL.get(); }
    void SetUnlinkedSQL(TStrings* Value);
    TStrings* PreSQL() const { return FPreSQL.get(); }
    void SetPreSQL(TStrings* Value);
    TStrings* PostSQL() const { return FPostSQL.get(); }
    void SetPostSQL(TStrings* Value);
    const std::string& IndexName() const { return FIndexName; }
    void SetIndexName(const std::string& Value);
    TStrings* IndexFiles() const { return FIndexFiles.get(); }
    void SetIndexFiles(TStrings* Value);
    // The index files as one text joined by ";".
    std::string IndexFilesString() const;
    void SetIndexFilesString(const std::string& Value);
    TLinkType LinkType() const { return FLinkType; }
    void SetLinkType(TLinkType Value);
    // Only a top-level table deletes rows with its feature.
    bool CascadeDeletes() const;
    void SetCascadeDeletes(bool Value);
    TMapTables* DetailTables() const { return FDetailTables; }
    void SetDetailTables(TMapTables* Value);
    // The table's reports; assigning copies Value's reports into them.
    TReports* Reports() const { return FReports; }
    void SetReports(TReports* Value);
    int32_t LinkedFeatureId() const;
    void SetLinkedFeatureId(int32_t Value);
    // The view and display a row activates; kept by id (views and displays are looked up by
    // whoever shows them).
    int32_t LinkedViewId() const { return FLinkedViewId; }
    void SetLinkedViewId(int32_t Value) { FLinkedViewId = Value; }
    int32_t LinkedDisplayId() const { return FLinkedDisplayId; }
    void SetLinkedDisplayId(int32_t Value) { FLinkedDisplayId = Value; }
    const std::string& KeyField() const { return FKeyField; }
    void SetKeyField(const std::string& Value);
    // With no value stored, a key field set and a linked class in the project database, the
    // link goes to the class's "features.Key1", which is then stored.
    const std::string& LinkedField();
    const std::string& StoredLinkedField() const { return FLinkedField; }
    void SetLinkedField(const std::string& Value);
    // The filter trees; assigning copies and (outside loading) renders Filter / TempFilter.
    TQueryItem* FilterTree() const { return FFilterTree; }
    void SetFilterTree(TQueryItem* Value);
    TQueryItem* TempFilterTree();
    void SetTempFilterTree(TQueryItem* Value);
    std::string TempFilter;
    bool Hidden = false, ReadOnly = false, DisableDeletes = false, ShowIfQuery = false, QueryFilter = false;
    // Published but never written to the project file.
    int32_t ProjectReportId = 0;

    // ---- run-time state ----
    bool Invalid = false;
    bool IgnoreErrors = false;
    // Looked up by id each time, so a deleted class, view or display is never held.
    TGeoFeature* LinkedFeature() const;
    void SetLinkedFeature(TGeoFeature* Value);
    // Among the project's views (child views included).
    TMapView* LinkedView() const;
    void SetLinkedView(TMapView* Value);
    // Among the displays of the project's views; setting one also links its view and class.
    TDisplay* LinkedDisplay() const;
    void SetLinkedDisplay(TDisplay* Value);
    // (The view and display links are resolved with the views: drawing/LinkedTableViews.cpp.)
    // Resolved on first read: by id, else by name or URI, else the project database.
    TMapDatabase* Database();
    // A database of another project is replaced by this project's database of the same URI.
    void SetDatabase(TMapDatabase* Value);
    // Connects the database; null when there is none or it has no SQL connection.
    TSQLConnection* Connection();
    // The project parameters the table's unlinked SQL and filter use, in order of discovery.
    std::vector<TMapTableParam*>& ProjParams() { return FProjParams; }

    // ---- relations ----
    TMapTable* GetParentTable() const;
    TGeoFeature* GetParentFeature() const;
    // The earlier names, kept while callers move to the ones above.
    TMapTable* ParentTable() const { return GetParentTable(); }
    TGeoFeature* ParentFeature() const { return GetParentFeature(); }
    TMapTable* MasterTable() const;
    std::string ParentKey() const;
    bool IsLinkedTo(const TGeoFeature* Feature) const;
    bool HasMapLink();
    bool IsFileBased() const;
    bool Exists();
    void GetTableNames(TStrings& List);
    TMapTable* Clone();
    void CloneLocation(TMapTable* Table, const std::string& ATableName);

    // ---- queries (MapTableSQL.cpp) ----
    // Usable: not invalid, no group or plug-in, a database with an SQL connection.
    TSQLConnection* QueryConnection();
    std::string QuoteIdent(const std::string& Ident);
    std::string QuoteIdents(const std::vector<std::string>& Names);
    // Always a literal: a text is never passed through as it is, whatever quotes it holds.
    std::string QuoteString(const std::string& Str);
    // Empty gives NULL; a text in the user's short date format; raises for anything else.
    std::string QuoteDate(const std::string& Date);
    // Ordered by type: ptText as a string, ptNumber only when it is a number, ptDate as a date.
    std::string QuoteParam(const std::string& Value, int ParamType);

    // Every statement over the table's rows is built on one of these two: the quoted name of
    // the dataset the rows come from, or the text of one of the table's SQL statements (List,
    // or Otherwise when List holds nothing but blanks). A table that has no dataset, or no SQL
    // statement, chosen yet raises EDBException naming it, in the user's words: a statement
    // built on the empty source would only fail in the database's terms.
    std::string SourceIdent();
    std::string SourceStatement(const TStrings& List, const TStrings* Otherwise = nullptr);

    // The SELECT for the rows of a list of keys (all rows with none); empty when unusable or
    // when the parameter prompt was cancelled.
    std::string GetResultsetSQL(const std::vector<std::string>& KeyList, const std::vector<std::string>& FieldList,
                                const std::string& WhereClause);
    std::unique_ptr<TSQLResult> GetResultset(const std::vector<std::string>& KeyList,
                                             const std::vector<std::string>& FieldList = {},
                                             const std::string& WhereClause = std::string());
    std::unique_ptr<TSQLResult> GetResultset2(const std::string& Key);
    // The rows of GetResultset as an open dataset over a result held in memory; null when
    // there is no statement. The key form asks for the rows of Key under ExtraFilter, and for
    // all rows (without the filter) when Key is empty.
    std::unique_ptr<TTableDataset> GetClientDataset(const std::vector<std::string>& KeyList,
                                                    const std::vector<std::string>& FieldList,
                                                    const std::string& WhereClause);
    std::unique_ptr<TTableDataset> GetClientDataset(const std::string& Key, const std::string& ExtraFilter);
    std::unique_ptr<TSQLResult> GetResultset(const std::string& ASQL, int Limit);
    std::string GetLinkedSQL();
    std::unique_ptr<TSQLCursor> GetLinkedSQLCursor();
    bool Test();
    // Deletes the rows whose key column holds Key (bound, never written into the statement).
    int DeleteKeyRows(const std::string& Key);
    std::string GetKeyToFeatureIdSQL();
    std::unique_ptr<TSQLCursor> GetKeyToFeatureIdCursor();
    int64_t KeyToFeatureId(const std::string& Key);
    std::string GetLinkedFeatureIdSQL();
    std::unique_ptr<TSQLCursor> GetLinkedFeatureIdCursor();
    int64_t CustomLocate(TSQLResult& Resultset, int Row);
    std::string GetCursorSQL(bool UseFilter, const std::string& SelectFields, const std::string& ExtraWhere,
                             int64_t Limit);
    std::unique_ptr<TSQLCursor> GetSQLCursor(const std::string& ASQL);
    std::unique_ptr<TSQLCursor> GetCursor(const std::vector<std::string>& AFields, const std::string& WhereClause);
    // Distinct values (column 0) and their counts (column 1), at most MaxCount rows.
    std::unique_ptr<TSQLResult> GetUniqueValues(const std::string& FieldName, int MaxCount, double RoundBy,
                                                const std::string& AFilter);
    std::unique_ptr<TSQLResult> GetMinMaxValues(const std::string& FieldName, const std::string& AFilter);
    TColumnType GetColumnType(const std::string& ColumnName);
    TSQLTable* GetSQLTable();
    void GetFieldNames(TStrings& List, int IndexOpts, bool FullyQualified, bool Binary);

    // ---- parameters (MapTableParams.cpp) ----
    bool HasParam(const std::string& Name, bool NoScan);
    bool UpdateParameters();
    bool SubstituteParams(std::string& ASQL);
    bool GetParamValues();

    // ---- the dataset defined from the field settings ----
    struct TFieldDef {
        std::string Name;
        TFieldType DataType;
        int32_t Size;
    };
    // Defines the dataset from the field descriptions, in order (numeric types get size 0),
    // when the table has none yet; otherwise nothing.
    void CreateNew(const std::string& PrimaryKey);
    bool HasDataset() const { return FHasDataset; }
    const std::vector<TFieldDef>& DatasetFields() const { return FDatasetFields; }
    const std::string& PrimaryKey() const { return FPrimaryKey; }

    // ---- datasets and the open-table list (TableDatasets.cpp) ----
    // The table's own dataset, or null.
    TTableDataset* Cursor() const { return FCursor.get(); }
    // A new unopened dataset named after the table; null when the table is invalid, has no
    // usable database or (stored) no table name. A failed connection makes the table invalid.
    std::unique_ptr<TTableDataset> CreateTable(TCursorOption CursorOption);
    // The statement GetCursor runs (before its parameters are substituted); empty when none.
    std::string CursorStatement(int Limit, const std::string& ExtraFilter);
    // Opens a dataset over the rows: the table's own one (replacing the one it had), or with
    // GetOwnCursor one the caller owns. Null for an invalid, group or plug-in table and after a
    // failure (reported; the table becomes invalid). A cancelled parameter prompt gives the
    // dataset unopened.
    TTableDataset* GetCursor(TCursorOption CursorOption, int Limit, const std::string& ExtraFilter);
    std::unique_ptr<TTableDataset> GetOwnCursor(TCursorOption CursorOption, int Limit,
                                                const std::string& ExtraFilter);
    TTableDataset* GetAllRecords() { return GetCursor(TCursorOption::coFetchAll, -1, std::string()); }
    TTableDataset* GetLimitedRecords(int Limit) { return GetCursor(TCursorOption::coFetchAll, Limit, std::string()); }
    // The own dataset, created unopened when missing.
    TTableDataset* GetClosedCursor();
    // The own dataset reopened over the rows passing Filter; null when the prompt is cancelled.
    TTableDataset* GetUniCursor();
    // The own dataset opened over no rows (its columns); null unless it ends active.
    TTableDataset* GetMeta();
    // Connects the table's database and returns the own dataset (null unless one was opened).
    TTableDataset* GetNewTable();
    void Close();
    bool IsOpen() const;
    // Closes every other listed table of the same TableName (exact case).
    void CloseOtherCursors();
    void CloseAll();
    // Reports an error of the table: a "Database error" box with a main window, else a log
    // line; nothing with IgnoreErrors.
    void HandleException(const std::string& Message);
    // The text HandleException shows for Message.
    std::string ErrorText(const std::string& Message) const;
    // Key texts to label texts of LabelField, built once per field.
    THashTable* GetHashKeys(const std::string& LabelField);
    void ClearHashKeys(const std::string& LabelField);
    // The lookup lists of the settings attached to the cursor's columns of the same names.
    void AddLookups(TDataCursor& Cursor);

    // ---- maintenance and export (TableMaintenance.cpp) ----
    void Empty();
    // The statement DeleteRecords runs for Key; empty when it would do nothing.
    std::string DeleteRecordsSQL(const std::string& Key);
    void DeleteRecords(const std::string& Key);
    // Rows whose key matches no feature or master row (-1 when the table cannot tell).
    int64_t CountOrphaned();
    void DeleteOrphaned();
    void DeleteOrphanedDlg();
    // Copies a dBase table into a new table of the project database and points at that.
    void UpgradeDBF();
    // All rows to a text file, with a header of display labels when FieldNames is set; false
    // when the dataset could not be opened.
    bool ExportCSV(const std::string& FileName, bool FieldNames);
    bool ExportSDF(const std::string& FileName, bool FieldNames);
    // The current record of Dataset on one page (margins in millimetres); false when nothing
    // was printed. PrintCDS prints every record, each as its own document.
    bool PrintRecord(const std::string& Title, double LMargin, double TMargin, double RMargin, double BMargin,
                     TTableDataset& Dataset);
    void PrintCDS(const std::string& Title, double LMargin, double TMargin, double RMargin, double BMargin,
                  TTableDataset& Dataset);

    // ---- rows of one key under another (KeyRecords.cpp) ----
    // A stored table with a key column and a connection, not read-only.
    bool CanChangeKeyRecords();
    // Copies the rows of Key (those passing Filter) under NewKey, which must have none yet; a
    // row's own primary key (one column other than the key column) is left to the database.
    // The number of rows copied. Raises, changing nothing, when a statement fails.
    int DuplicateRecords(const std::string& Key, const std::string& NewKey);
    // Puts the rows of Key1 and Key2 under NewKey, which is one of the two or a key without
    // rows. Where each key has one row and the table links one row per key (ltOneToOne,
    // ltManyToOne) the two rows become one: a value missing on one side is taken from the
    // other, and the asker (KeyRecords.h) chooses between values that differ. Otherwise every
    // row keeps its values and takes the new key. False when the asker cancelled or there
    // were no rows; nothing changes then, nor when a statement fails (which raises).
    bool MergeRecords(const std::string& Key1, const std::string& Key2, const std::string& NewKey);

    // ---- design window (TableDesign.cpp): popup entries for the selected objects List
    // ("Detail table" sits under "New", "Empty" and "Delete orphaned rows" under "Content",
    // "-" is a separator; the first entry is the default), running one, drag and drop ----
    std::vector<std::string> DesignPopupItems(const std::vector<TObject*>& List);
    void DesignPopupCommand(const std::string& Item);
    void DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) override;
    void DesignPopupClick(int Command) override;
    TTreeNode* MakeNode(TTreeNode* Parent) override;
    TListItem* MakeItem() override;
    void LoadNodes(TTreeNode* Parent) override;
    void LoadItems() override;
    // Whether Table is this table or one it lies below.
    bool IsSelfOrBelow(const TMapTable* Table) const;
    bool DragAccept(const std::vector<TObject*>& Source, bool AsChild) const override;
    void DragDrop(const std::vector<TObject*>& Source, bool AsChild) override;
    void DropReportsOnTable(const std::vector<TObject*>& Source);
    // The table's property dialog; the project hears that its tables change and the table's
    // list is refreshed whatever the answer. True on OK.
    bool DesignDblClick();
    bool DesignDblClick(const std::vector<TObject*>& List) override { return DesignDblClick(); }

private:
    std::string SourceSQL(const std::string& AFilter);
    std::string SelectList(const std::vector<std::string>& FieldList);
    bool KeyColumnIsNumeric(const std::string& Column, bool UseMasterFields);
    // The view and display of Source, found by name among this table's project's views.
    void AssignLinkedViewAndDisplay(TMapTable& Source);
    std::string FeatureIdSQL(const std::string& Field, TGeoFeature* Feature);
    void SetList(std::unique_ptr<TStringList>& List, TStrings* Value);
    // The project database's connection (key-to-feature statements run there).
    TSQLConnection* ProjectDBConnection() const;

    TMapTableFields* FFields = nullptr;
    TMapTables* FDetailTables = nullptr;
    TReports* FReports = nullptr;
    TQueryItem* FFilterTree = nullptr;
    TQueryItem* FTempFilterTree = nullptr;
    std::unique_ptr<TStringList> FSQL, FUnlinkedSQL, FPreSQL, FPostSQL, FIndexFiles;
    int32_t FDatabaseId = 0;
    std::string FDatabaseName;
    TDatabaseEngine FDatabaseEngine = TDatabaseEngine::deUnknown;
    bool FIsSQLQuery = false, FIsPluginModule = false, FIsGroup = false, FCascadeDeletes = false;
    std::string FPluginModule, FIndexName, FKeyField, FLinkedField;
    TLinkType FLinkType = TLinkType::ltOneToOne;
    int32_t FLinkedViewId = -1, FLinkedDisplayId = -1;
    int32_t FLinkedFeatureId = -1;
    TMapDatabase* FDatabase = nullptr;
    std::vector<TMapTableParam*> FProjParams;
    bool FHasDataset = false;
    std::vector<TFieldDef> FDatasetFields;
    std::string FPrimaryKey;

    friend class TMapTableList;
    bool OpenDataset(TTableDataset* Dataset, int Limit, const std::string& ExtraFilter);
    bool ExportText(const std::string& FileName, bool FieldNames, bool SDF);
    // A stored top-level table with a key column and a connection.
    bool CanDeleteOrphans();
    std::unique_ptr<TTableDataset> FCursor;
    std::unique_ptr<THashTable> FHashKeys;
    std::string FHashField;
    // The chain of the open-table list, least recently used first.
    TMapTable* FPrevTable = nullptr;
    TMapTable* FNextTable = nullptr;
};

// The linked tables of a feature class (its detail tables), of a table or of a project.
class TMapTables : public TProjectObjects {
    TARVIK_CLASS(TMapTables)
public:
    explicit TMapTables(TMapObject* Owner);
    using TProjectObjects::TProjectObjects;
    TMapTable* GetItem(int Index) const { return static_cast<TMapTable*>(TProjectObjects::GetItem(Index)); }
    // A new table that also selects columns without a field setting.
    TMapTable* Add();
    TMapTable* New(const std::string& Name);
    // Each item, then its detail tables, before the next item.
    TMapTable* GetById(int32_t Id) const;
    // Names without regard to case; a miss holding "→" past its first character is a path.
    TMapTable* GetByName(const std::string& Name) const;
    TMapTable* GetByPath(const std::string& Path) const;
    // This level only; names compare exactly.
    TMapTable* GetByTableName(const std::string& Name) const;
    void CollectTables(std::vector<TMapTable*>& List) const;
    // Deletes the rows with that key from every table that deletes with its feature (no SQL
    // query, plug-in or group); the first failure is shown and ends the walk.
    void CascadeDelete(const std::string& Key);
    TMapTable* GetParentTable() const;
    TGeoFeature* GetParentFeature() const;
    // The earlier names, kept while callers move to the ones above.
    TMapTable* ParentTable() const { return GetParentTable(); }
    TGeoFeature* ParentFeature() const { return GetParentFeature(); }
    // Design window: "New"; drops are accepted as children only and added at the end.
    std::vector<std::string> DesignPopupItems(const std::vector<TObject*>& List);
    void DesignPopupCommand(const std::string& Item);
    void DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) override;
    void DesignPopupClick(int Command) override;
    bool DragAccept(const std::vector<TObject*>& Source, bool AsChild) const override;
    void DragDrop(const std::vector<TObject*>& Source);
    void DragDrop(const std::vector<TObject*>& Source, bool AsChild) override { DragDrop(Source); }
    // Fired after every update of the collection.
    std::function<void(TMapTables*)> OnTablesChanged;
    void DoUpdate(const TClassInfo* ItemClass) override;
};

// The property dialog of linked tables, installed by the dialog layer; true on OK. Unset,
// DesignDblClick shows nothing.
using TMapTableDialogHandler = std::function<bool(TMapTable& Table)>;
void SetMapTableDialogHandler(TMapTableDialogHandler Handler);

// A stored condition (a filter or a where clause from settings) must be one condition: quotes
// closed, parentheses balanced, no ";" and no comment outside literals. Raises otherwise.
void CheckCondition(const std::string& Condition);

}  // namespace tarvik
