// What the linked-table dialog does apart from its window: it reads a table into the state of
// its pages, applies that state to the table (several actions do so at once, before OK), runs
// the test query, keeps a working copy of the column list in line with the result and commits
// it on OK after the checks.
//
// What must stay true:
// - the column list changes only on OK; every other setting is applied by the actions that
//   need it and is not undone by Cancel;
// - statements, handlers and the commands run before and after opening the table are set or
//   changed only by a user with the design and database rights;
// - a list with every column hidden stays an all-hidden list.
#pragma once

#include "core/MapConst.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TDisplay;
class TGeoFeature;
class TMapDatabase;
class TMapTable;
class TMapTableField;
class TMapTableFields;
class TMapView;
class TQueryItem;
class TSQLConnection;
class TSQLResult;
struct TLookupMenuItem;

class TTablePropertiesModel {
public:
    enum TKind { tkDataset, tkSQL, tkPlugin, tkGroup };
    enum TPage { tpGeneral, tpSQL, tpMasterDetail, tpFilter, tpMapLink, tpTest, tpColumns, tpPageCount };
    static const std::array<const char*, tpPageCount>& PageCaptions();

    TTablePropertiesModel();
    ~TTablePropertiesModel();
    TTablePropertiesModel(const TTablePropertiesModel&) = delete;
    TTablePropertiesModel& operator=(const TTablePropertiesModel&) = delete;

    // Fills every page; answers the connection error ("" when none), the dialog opens anyway.
    std::string SetMapTable(TMapTable* Table);
    TMapTable* MapTable() const { return FTable; }
    // The design and database rights: statements and handlers may be edited.
    bool MayEditCode() const { return FMayEditCode; }

    std::array<bool, tpPageCount> PageVisible{};

    // "General"
    std::string Name;
    std::vector<std::string> DatabaseItems, TableItems, ModuleItems;
    std::string DatabaseText, TableText, ModuleText, HandlerText;
    TKind Kind = tkDataset;
    bool HandlerTicked = false;
    bool Hidden = false, DisableDeletes = false, DisableDeletesEnabled = false, ReadOnly = false;
    bool ShowIfQuery = false, QueryFilter = false;
    bool QueryFilterEnabled() const { return ShowIfQuery; }
    void KindChosen(TKind Value);
    void TableChosen(const std::string& Text);
    void ModuleChosen(const std::string& Text);
    void HandlerChosen(const std::string& Text);
    void DatabaseDropDown();
    void DatabaseChosen(const std::string& Address);
    // "Connect..." answered with a database; "New..." answered with a new table's name.
    void DatabaseConnected(TMapDatabase* Database);
    void TableCreated(const std::string& TableName);
    TSQLConnection* Connection() const { return FConnection; }

    // "SQL"
    std::string UnlinkedSQL, LinkedSQL, IndexFieldText;
    std::vector<std::string> IndexFieldItems;
    // Applies, then lists the table's fields.
    void IndexFieldDropDown();
    void IndexFieldChosen(const std::string& Field);
    // "Additional...": the commands before opening and after closing.
    std::string PreSQL() const;
    std::string PostSQL() const;
    void SetAdditionalSQL(const std::string& Pre, const std::string& Post);

    // "Master-detail"
    std::string MasterColumn, DetailIndex;
    bool MasterEnabled = true, DetailIndexEnabled = true;
    int LinkTypeIndex = 0;
    static const std::vector<std::string>& LinkTypeNames();
    // The master "..." list (joined by ";" on OK) and the index "..." list (applies first).
    std::vector<std::string> MasterChoices();
    std::vector<std::string> DetailIndexChoices();

    // "Filter"
    std::string FilterText;
    // The builder's answer: the tree and text are written into the table at once.
    void FilterBuilt(TQueryItem* Tree, const std::string& Text);

    // "Map link"
    TGeoFeature* Feature = nullptr;
    TMapView* View = nullptr;
    TDisplay* Display = nullptr;
    std::string FeatureText, ViewText, DisplayText, KeyField, LinkedField;
    bool ActivateView = false;
    void FeatureChosen(TGeoFeature* Value);
    void ViewChosen(TMapView* Value);
    void DisplayChosen(TDisplay* Value);
    // "Link from column" (applies first) and "Link to column" lists.
    std::vector<std::string> KeyFieldChoices();
    std::vector<std::string> LinkToColumnChoices() const;

    // "Test"
    bool LimitRows = true, ShowLookupValues = true;
    std::string LimitText = "1000";
    TSQLResult* TestResult() const { return FResult.get(); }
    // Applies and runs the test query, then brings the working columns in line; raises the
    // database's error.
    void Test();

    // "Columns": the working copy.
    TMapTableFields* WorkingFields() const { return FFields; }
    bool HasHiddenFields() const { return FHasHidden; }
    static const std::vector<std::string>& ColumnHeaders();
    std::string ColumnCell(int Row, int Column) const;
    void SetFieldVisible(int Row, bool Visible);
    // The "Visible" header: the first field inverted, every other the same.
    void VisibleHeaderClicked();
    void MoveField(int From, int To);
    void SetFieldLabel(int Row, const std::string& Text);
    // A lookup menu item for Row's field; true when the grid is to repaint.
    bool LookupMenuChosen(int Row, const TLookupMenuItem& Item);
    bool ColumnsCustomised() const;

    // A page is about to become active, coming from Previous: runs the test where the page
    // needs it. Answers "" or the error; on error the previous page is to be shown again.
    std::string PageActivated(TPage Page, TPage Previous);

    // Writes the settings into the table.
    void Apply();
    // OK: "" to close, or the error with the page to show (Page).
    std::string Ok(TPage& Page);

private:
    void ApplyKindPages();
    void ApplyLinkPages();
    void FillTables(TMapDatabase* Database);
    void CopyFields();
    std::string DatabaseAddress(TMapDatabase* Database) const;
    std::string FeaturePath(TGeoFeature* Value) const;
    TMapDatabase* DatabaseOf(const std::string& Address) const;
    bool HasAncestorTable() const;
    bool MasterListsApply() const;

    TMapTable* FTable = nullptr;
    TMapTableFields* FFields = nullptr;
    std::unique_ptr<TSQLResult> FResult;
    TSQLConnection* FConnection = nullptr;
    bool FHasHidden = false;
    bool FMayEditCode = true;
};

}  // namespace tarvik
