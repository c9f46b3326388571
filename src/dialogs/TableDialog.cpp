/*
 * Moves the settings of one TMapTable into plain fields that dialog pages can show, and back
 * again. SetMapTable loads the fields, the page actions change them, and Apply writes them to the
 * table. Test applies, runs the table's query and brings the working column list FFields in line
 * with the result. Ok validates, tests once more and then commits or clears the table's column
 * list. SetMapTable has to run first, because the other methods use FTable without a null check.
 * FResult carries the last test result from Test to the column pages and is empty after a failed
 * run.
 */
#include "dialogs/TableDialog.h"

#include "data/SQLConnection.h"
#include "data/SQLTables.h"
#include "data/SQLText.h"
#include "dialogs/LookupDialogs.h"
#include "drawing/MapView.h"
#include "features/GeoFeature.h"
#include "features/MapTable.h"
#include "features/QueryItems.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "project/MapDatabases.h"
#include "project/PluginModules.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "projectdb/SQLClasses.h"
#include "projectdb/TarvikClasses.h"
#include "symbology/Display.h"

#include <algorithm>
#include <filesystem>

namespace tarvik {

namespace {

std::vector<std::string> TableDialogStrings(const TStrings& List) {
    std::vector<std::string> out;
    for (int i = 0; i < List.Count(); ++i) out.push_back(List[i]);
    return out;
}

bool ContainsNoCase(const std::vector<std::string>& Items, const std::string& Value) {
    return std::any_of(Items.begin(), Items.end(), [&Value](const std::string& S) { return SameText(S, Value); });
}

// Trailing line breaks are dropped so that a list answering "a\r\n" equals an edit box holding
// "a". A null list reads as empty text.
std::string StringsText(TStrings* List) {
    std::string text = List ? List->Text() : std::string();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Compares before writing, so the setter is not called for text that is unchanged apart from
// trailing line breaks. Get and Set must be the accessor pair of the same list, or one list would
// be compared and another overwritten.
void SetStringsText(TStrings* (TMapTable::*Get)() const, void (TMapTable::*Set)(TStrings*), TMapTable* Table,
                    const std::string& Text) {
    if (StringsText((Table->*Get)()) == Text) return;
    TStringList list;
    list.SetText(Text);
    (Table->*Set)(&list);
}

}  // namespace

const std::array<const char*, TTablePropertiesModel::tpPageCount>& TTablePropertiesModel::PageCaptions() {
    static const std::array<const char*, tpPageCount> captions = {"General",  "SQL",  "Master-detail", "Filter",
                                                                  "Map link", "Test", "Columns"};
    return captions;
}

const std::vector<std::string>& TTablePropertiesModel::LinkTypeNames() {
    static const std::vector<std::string> names = {"One-to-many", "One-to-one"};
    return names;
}

const std::vector<std::string>& TTablePropertiesModel::ColumnHeaders() {
    static const std::vector<std::string> headers = {"Visible", "Field name", "Data type", "Lookup table",
                                                     "Display label"};
    return headers;
}

// The working column list is built with a null TMapObject, and the destructor of this model frees
// it.
TTablePropertiesModel::TTablePropertiesModel()
    : FFields(Construct<TMapTableFields>(static_cast<TMapObject*>(nullptr))) {}

TTablePropertiesModel::~TTablePropertiesModel() { FFields->Free(); }

std::string TTablePropertiesModel::DatabaseAddress(TMapDatabase* Database) const {
    if (!Database) return std::string();
    TProject* project = FTable->Project();
    return Database->GetURI(project ? project->Location() : std::string(), false, false);
}

TMapDatabase* TTablePropertiesModel::DatabaseOf(const std::string& Address) const {
    if (Address.empty()) return nullptr;
    return Projects().GetDatabaseByURI(Address, FTable->Project());
}

// Groups and tables with a plug-in module name do not count as ancestors, but the walk goes on
// above them. For a table inside a group inside an ordinary table the answer is therefore true.
// MasterChoices skips the same tables when it looks for the master.
bool TTablePropertiesModel::HasAncestorTable() const {
    for (TMapTable* t = FTable->ParentTable(); t; t = t->ParentTable())
        if (!t->IsGroup() && t->PluginModule().empty()) return true;
    return false;
}

std::string TTablePropertiesModel::FeaturePath(TGeoFeature* Value) const {
    if (!Value) return std::string();
    std::string path = Value->GetPath();
    // A feature of another project is marked with that project's file name without its extension:
    // a location of "/maps/city.db" puts "[city] " before the path.
    if (Value->Project() && Value->Project() != FTable->Project())
        path = "[" + std::filesystem::path(Value->Project()->Location()).stem().string() + "] " + path;
    return path;
}

void TTablePropertiesModel::FillTables(TMapDatabase* Database) {
    // Both results are cleared before the null check and before GetTables. A null database or an
    // exception therefore leaves an empty list and no connection, not those of the database chosen
    // before.
    TableItems.clear();
    FConnection = nullptr;
    if (!Database) return;
    TStringList list;
    Database->GetTables(list);
    TableItems = TableDialogStrings(list);
    FConnection = Database->SQLConnection();
}

std::string TTablePropertiesModel::SetMapTable(TMapTable* Table) {
    FTable = Table;
    std::string error;
    Table->Close();
    TProject* project = Table->Project();
    // A table without a project may be edited freely; within a project both capabilities are
    // needed. Apply, IndexFieldChosen and SetAdditionalSQL consult this flag before they touch
    // statements or handlers.
    FMayEditCode = !project || (project->CapabilitySupported(TCapability::capDesign) &&
                                project->CapabilitySupported(TCapability::capDatabase));
    TMapDatabase* db = Table->Database();
    if (db) {
        // A failed connection does not stop the loading: its text is kept and the remaining pages
        // are still filled. A later failure in FillTables is reported only if connecting gave no
        // error, so the first cause is the one returned.
        try {
            db->Connect();
        } catch (const std::exception& E) {
            error = E.what();
        }
    }
    Name = Table->GetName();
    ModuleItems.clear();
    if (project && project->Modules())
        for (int i = 0; i < project->Modules()->Count(); ++i) {
            TMapModule* module = project->Modules()->GetItem(i);
            // A module is offered only if it has the table handler option and its
            // PluginEntryProc() answers something.
            if (module->Options().Contains(TPluginOption::poTableHandler) && module->PluginEntryProc())
                ModuleItems.push_back(module->GetName());
        }
    DatabaseItems.clear();
    if (db) {
        DatabaseText = DatabaseAddress(db);
        DatabaseItems.push_back(DatabaseText);
        try {
            FillTables(db);
        } catch (const std::exception& E) {
            if (error.empty()) error = E.what();
        }
    }
    PageVisible.fill(true);
    DisableDeletesEnabled = false;
    // An SQL query is recognised before a plug-in, and whatever is neither is read as a dataset. A
    // group without those flags takes the dataset branch too, so its table name and handler are
    // loaded before its kind is corrected below.
    if (Table->IsSQLQuery()) {
        KindChosen(tkSQL);
    } else if (Table->IsPluginModule()) {
        KindChosen(tkPlugin);
        ModuleText = Table->PluginModule();
    } else {
        KindChosen(tkDataset);
        TableText = Table->TableName;
        // PluginModule serves two purposes. With IsPluginModule it names the module that is the
        // table's source; without it, the name is that of a handler attached to an ordinary table.
        // Apply writes the two cases back in the same way.
        if (!Table->PluginModule().empty()) {
            HandlerTicked = true;
            HandlerText = Table->PluginModule();
        }
        DisableDeletesEnabled = !Table->IsGroup();
        DisableDeletes = Table->DisableDeletes;
    }
    ShowIfQuery = Table->ShowIfQuery;
    QueryFilter = Table->QueryFilter;
    // This comes after the dataset branch on purpose: Apply writes TableText and the handler for
    // groups as well, and would blank them if they had not been read.
    if (Table->IsGroup()) KindChosen(tkGroup);
    DetailIndex = Table->IndexFieldNames;
    IndexFieldItems.clear();
    IndexFieldText.clear();
    // The list starts with the stored index field alone; IndexFieldDropDown replaces it with the
    // real field names when they are asked for.
    if (Table->IsSQLQuery() && !Table->IndexFieldNames.empty()) {
        IndexFieldText = Table->IndexFieldNames;
        IndexFieldItems.push_back(IndexFieldText);
    }
    LinkedSQL = StringsText(Table->SQL());
    UnlinkedSQL = StringsText(Table->UnlinkedSQL());
    FilterText = Table->Filter;
    // Master column.
    MasterEnabled = true;
    MasterColumn = Table->MasterFields;
    // Directly under a feature whose class id is not positive there is no column to choose, so a
    // fixed text such as "Wells.Key" is shown and the field is locked. Ok skips the master column
    // check while MasterEnabled is false, and without a parent table Apply stores empty master
    // fields.
    if (!HasAncestorTable())
        if (TGeoFeature* feature = Table->ParentFeature(); feature && feature->FeatureClassId() <= 0) {
            MasterColumn = feature->GetName() + ".Key";
            MasterEnabled = false;
        }
    LinkTypeIndex = Table->LinkType() == TLinkType::ltOneToOne ? 1 : 0;
    Feature = Table->LinkedFeature();
    View = Table->LinkedView();
    Display = Table->LinkedDisplay();
    // A linked display brings its own view and feature, which replace the ones read from the
    // table.
    if (Display) {
        View = Display->View();
        Feature = Display->GeoFeature();
    }
    FeatureText = Feature ? Feature->GetName() : std::string();
    ViewText = View ? View->GetName() : std::string();
    DisplayText = Display ? Display->GetName() : std::string();
    // Asks the table and not View, because View may have come from the display. The tick is
    // therefore set only for a view linked to the table itself.
    ActivateView = Table->LinkedView() != nullptr;
    KeyField = Table->KeyField();
    LinkedField = Table->StoredLinkedField();
    Hidden = Table->Hidden;
    ReadOnly = Table->ReadOnly;
    CopyFields();
    ApplyLinkPages();
    Table->UpdateParameters();
    return error;
}

// Edits on the column pages go to these copies, so abandoning the dialog leaves the table's own
// list alone. FHasHidden ends up true if at least one copied field is hidden.
void TTablePropertiesModel::CopyFields() {
    FFields->Clear();
    FHasHidden = false;
    for (int i = 0; i < FTable->Fields()->Count(); ++i) {
        TMapTableField* source = FTable->Fields()->GetItem(i);
        auto* copy = static_cast<TMapTableField*>(FFields->Add());
        copy->Assign(source);
        FHasHidden = FHasHidden || copy->Hidden();
    }
}

// Three positions give three results. A top-level table has no master-detail page but has the map
// link page; a table directly under a feature has the reverse; a table under another table has
// both. For plug-ins and groups KindChosen has already hidden both pages, so nothing is changed.
void TTablePropertiesModel::ApplyLinkPages() {
    if (Kind == tkPlugin || Kind == tkGroup) return;
    PageVisible[tpMasterDetail] = FTable->ParentTable() || FTable->ParentFeature();
    PageVisible[tpMapLink] = FTable->ParentTable() || !FTable->ParentFeature();
}

// Assigns every page flag anew, so no page survives from the kind chosen before. Plug-ins and
// groups are left with the general page alone. FTable must be set, as the map link page depends on
// the table's parents.
void TTablePropertiesModel::KindChosen(TKind Value) {
    Kind = Value;
    PageVisible[tpGeneral] = true;
    const bool rows = Value == tkDataset || Value == tkSQL;
    PageVisible[tpSQL] = Value == tkSQL;
    PageVisible[tpMasterDetail] = rows;
    PageVisible[tpFilter] = Value == tkDataset;
    PageVisible[tpColumns] = rows;
    PageVisible[tpTest] = rows;
    PageVisible[tpMapLink] = rows && (FTable->ParentTable() || !FTable->ParentFeature());
    DisableDeletesEnabled = Value == tkDataset;
    DetailIndexEnabled = Value == tkDataset;
    if (rows) ApplyLinkPages();
}

// Naming a table also switches the kind, so an SQL or plug-in choice made earlier no longer takes
// effect in Apply.
void TTablePropertiesModel::TableChosen(const std::string& Text) {
    TableText = Text;
    KindChosen(tkDataset);
}

void TTablePropertiesModel::ModuleChosen(const std::string& Text) {
    ModuleText = Text;
    KindChosen(tkPlugin);
}

void TTablePropertiesModel::HandlerChosen(const std::string& Text) {
    HandlerText = Text;
    HandlerTicked = true;
}

void TTablePropertiesModel::DatabaseDropDown() {
    std::vector<std::pair<std::string, TMapDatabase*>> list;
    Projects().GetDatabaseURIs(list, FTable->Project(), false);
    DatabaseItems.clear();
    for (const auto& entry : list) DatabaseItems.push_back(entry.first);
    std::sort(DatabaseItems.begin(), DatabaseItems.end());
    // The current address is added after sorting, so an address that GetDatabaseURIs did not
    // answer stays selectable and stands last.
    if (!DatabaseText.empty() && std::find(DatabaseItems.begin(), DatabaseItems.end(), DatabaseText) == DatabaseItems.end())
        DatabaseItems.push_back(DatabaseText);
}

void TTablePropertiesModel::DatabaseChosen(const std::string& Address) {
    DatabaseText = Address;
    // The chosen table survives a change of database if the new one has a table of exactly the
    // same name, case included; otherwise the choice is blanked. Exceptions from connecting or
    // listing are not caught here and reach the caller.
    const std::string previous = TableText;
    TMapDatabase* db = DatabaseOf(Address);
    if (db) db->Connect();
    FillTables(db);
    TableText = std::find(TableItems.begin(), TableItems.end(), previous) != TableItems.end() ? previous : std::string();
}

// Unlike DatabaseChosen, this keeps TableText as it is and cuts the address list down to the new
// entry. A null database changes nothing.
void TTablePropertiesModel::DatabaseConnected(TMapDatabase* Database) {
    if (!Database) return;
    DatabaseText = DatabaseAddress(Database);
    DatabaseItems = {DatabaseText};
    Database->Connect();
    FillTables(Database);
}

void TTablePropertiesModel::TableCreated(const std::string& TableName) {
    if (TableName.empty()) return;
    // The list is read again first, so that it can contain the new table by the time TableChosen
    // selects it.
    if (TMapDatabase* db = DatabaseOf(DatabaseText)) FillTables(db);
    TableChosen(TableName);
}

// ---------------------------------------------------------------------------------------------
// apply

void TTablePropertiesModel::Apply() {
    TMapTable* t = FTable;
    // The table is closed before its settings change. The order below matters as well: the SQL
    // flag is written before the index choice reads it back.
    t->Close();
    t->SetName(Trim(Name));
    t->SetDatabase(DatabaseOf(DatabaseText));
    t->SetTableName(TableText);
    if (FMayEditCode) t->SetIsSQLQuery(Kind == tkSQL);
    t->Hidden = Hidden;
    t->ReadOnly = ReadOnly;
    t->DisableDeletes = DisableDeletes;
    t->ShowIfQuery = ShowIfQuery;
    t->QueryFilter = QueryFilter;
    // Without the editing rights the plug-in flag, module and handler keep their stored values
    // whatever the pages show. With them, an unticked handler is stored as an empty name, even if
    // HandlerText still holds one.
    if (FMayEditCode) {
        if (Kind == tkPlugin) {
            t->SetIsPluginModule(true);
            t->SetPluginModule(ModuleText);
        } else {
            t->SetIsPluginModule(false);
            t->SetPluginModule(HandlerTicked ? HandlerText : std::string());
        }
    }
    t->SetIsGroup(Kind == tkGroup);
    // Asks the table and not Kind. When the rights are missing, Kind was not written, and the
    // index must suit what the table really is.
    t->SetIndexFieldNames(t->IsSQLQuery() ? IndexFieldText : Trim(DetailIndex));
    t->SetFilter(FilterText);
    if (FMayEditCode) {
        SetStringsText(&TMapTable::UnlinkedSQL, &TMapTable::SetUnlinkedSQL, t, UnlinkedSQL);
        SetStringsText(&TMapTable::SQL, &TMapTable::SetSQL, t, LinkedSQL);
    }
    TGeoFeature* parentFeature = t->ParentFeature();
    // A master column is stored only under a parent table or a feature with a positive class id.
    // Elsewhere the text is dropped, which keeps the fixed ".Key" caption out of a table that has
    // no parent table.
    t->SetMasterFields(t->ParentTable() || (parentFeature && parentFeature->FeatureClassId() > 0) ? MasterColumn
                                                                                                 : std::string());
    t->SetLinkType(LinkTypeIndex == 1 ? TLinkType::ltOneToOne : TLinkType::ltOneToMany);
    t->SetLinkedFeature(Feature);
    // A view that merely came along with a display is not stored, because DisplayChosen clears
    // ActivateView.
    t->SetLinkedView(ActivateView ? View : nullptr);
    t->SetLinkedDisplay(Display);
    t->SetKeyField(Trim(KeyField));
    t->SetLinkedField(Trim(LinkedField));
}

// ---------------------------------------------------------------------------------------------
// SQL page

void TTablePropertiesModel::IndexFieldDropDown() {
    // The pages are applied first, so the names belong to the statement and database now shown and
    // not to those last stored. DetailIndexChoices and KeyFieldChoices depend on the same step.
    Apply();
    TStringList list;
    FTable->GetFieldNames(list, 0, false, false);
    IndexFieldItems = TableDialogStrings(list);
}

void TTablePropertiesModel::IndexFieldChosen(const std::string& Field) {
    IndexFieldText = Field;
    if (Field.empty()) return;
    DetailIndex = Field;
    // The linked statement is rebuilt from the unlinked one each time, so choosing a second field
    // replaces the first condition instead of adding to it. Choosing "site_id" adds the quoted
    // name followed by "=?" as a condition. Edits made by hand in LinkedSQL are lost here.
    if (FMayEditCode) LinkedSQL = AddWhereCondition(UnlinkedSQL, FTable->QuoteIdent(Field) + "=?");
}

std::string TTablePropertiesModel::PreSQL() const { return StringsText(FTable->PreSQL()); }
std::string TTablePropertiesModel::PostSQL() const { return StringsText(FTable->PostSQL()); }

// These commands go straight to the table and are not part of Apply. Without the editing rights
// the call has no effect.
void TTablePropertiesModel::SetAdditionalSQL(const std::string& Pre, const std::string& Post) {
    if (!FMayEditCode) return;
    SetStringsText(&TMapTable::PreSQL, &TMapTable::SetPreSQL, FTable, Pre);
    SetStringsText(&TMapTable::PostSQL, &TMapTable::SetPostSQL, FTable, Post);
}

// ---------------------------------------------------------------------------------------------
// master-detail

bool TTablePropertiesModel::MasterListsApply() const {
    TGeoFeature* feature = FTable->ParentFeature();
    return HasAncestorTable() || (feature && feature->FeatureClassId() > 0);
}

std::vector<std::string> TTablePropertiesModel::MasterChoices() {
    std::vector<std::string> names;
    if (HasAncestorTable()) {
        // Climbs past groups and tables with a plug-in module name to the nearest ancestor that
        // HasAncestorTable accepted.
        TMapTable* master = FTable->ParentTable();
        while (master && (master->IsGroup() || !master->PluginModule().empty())) master = master->ParentTable();
        if (master) {
            TStringList list;
            master->GetFieldNames(list, 0, false, false);
            names = TableDialogStrings(list);
        }
        return names;
    }
    TGeoFeature* feature = FTable->ParentFeature();
    if (!feature || feature->FeatureClassId() <= 0) return names;
    // The columns are read over the detail table's own connection; the feature's project database
    // is merely required to exist. Without either, the list is empty and Ok would report the
    // master column as not found.
    TSQLConnection* connection = feature->ProjectDatabase() ? FTable->Connection() : nullptr;
    if (!connection) return names;
    TStringList list;
    connection->GetColumnNames("features", list, 0, false, false);
    if (TMapTable* attributes = feature->AttributeTable())
        connection->GetColumnNames(attributes->TableName, list, 0, false, false);
    return TableDialogStrings(list);
}

std::vector<std::string> TTablePropertiesModel::DetailIndexChoices() {
    Apply();
    // The index that Apply has just written is removed before the fields are listed. The table
    // then stays without index fields until the next Apply writes DetailIndex again.
    FTable->SetIndexName(std::string());
    FTable->SetIndexFieldNames(std::string());
    TStringList list;
    FTable->GetFieldNames(list, ixIndexed | ixPrimary | ixUnique, false, false);
    return TableDialogStrings(list);
}

// ---------------------------------------------------------------------------------------------
// filter and map link

void TTablePropertiesModel::FilterBuilt(TQueryItem* Tree, const std::string& Text) {
    FTable->SetFilterTree(Tree);
    FTable->SetFilter(Text);
    // Without this copy the next Apply would put the older filter text back over the one just
    // built.
    FilterText = Text;
}

void TTablePropertiesModel::FeatureChosen(TGeoFeature* Value) {
    if (!Value) return;
    Feature = Value;
    FeatureText = FeaturePath(Value);
    // The display is dropped because a display dictates its own feature: if it stayed linked,
    // SetMapTable would show the display's feature in place of the one chosen here.
    Display = nullptr;
    DisplayText.clear();
}

void TTablePropertiesModel::ViewChosen(TMapView* Value) {
    if (!Value) return;
    View = Value;
    ViewText = Value->GetName();
    // Apply stores the view only while this is set, so choosing a view has to tick it.
    ActivateView = true;
}

void TTablePropertiesModel::DisplayChosen(TDisplay* Value) {
    if (!Value) return;
    Display = Value;
    DisplayText = Value->GetName();
    ActivateView = false;
    Feature = Value->GeoFeature();
    FeatureText = FeaturePath(Feature);
    View = Value->View();
    ViewText = View ? View->GetName() : std::string();
}

std::vector<std::string> TTablePropertiesModel::KeyFieldChoices() {
    Apply();
    TStringList list;
    FTable->GetFieldNames(list, 0, false, false);
    return TableDialogStrings(list);
}

std::vector<std::string> TTablePropertiesModel::LinkToColumnChoices() const {
    if (!Feature || Feature->FeatureClassId() <= 0 || !Feature->TarvikClass()) return {};
    TStringList list;
    Feature->TarvikClass()->GetAttributeNames(list, true, ixIndexed | ixPrimary | ixUnique);
    return TableDialogStrings(list);
}

// ---------------------------------------------------------------------------------------------
// test and columns

void TTablePropertiesModel::Test() {
    Apply();
    // The old result goes before the query runs. If the run fails, no stale rows are shown, and
    // PageActivated sees that there is nothing to reuse.
    FResult.reset();
    // -1 stands for no limit. With the limit on, "1000" gives 1000 and text that is not a whole
    // number gives 0.
    int64_t limit = -1;
    if (LimitRows) {
        int value = 0;
        limit = TryStrToInt(Trim(LimitText), value) ? value : 0;
    }
    const std::string sql = FTable->GetCursorSQL(true, std::string(), std::string(), limit);
    if (sql.empty()) throw Exception("The table has no database to read its rows from");
    FResult = FTable->GetResultset(sql, static_cast<int>(limit));
    if (!FResult) throw Exception("The table has no database to read its rows from");
    TDataColumns& columns = FResult->Columns();
    FHasHidden = false;
    // Fields that the result no longer has are freed. The walk runs backwards because freeing an
    // item shortens the list. FHasHidden is recounted from the fields that remain.
    for (int i = FFields->Count() - 1; i >= 0; --i) {
        TMapTableField* field = FFields->GetItem(i);
        const TDataColumn* column = columns.GetByName(field->FieldName());
        if (!column) {
            field->Free();
            continue;
        }
        field->SetDeclaredType(column->DeclaredType);
        FHasHidden = FHasHidden || field->Hidden();
    }
    for (int c = 0; c < columns.Count(); ++c) {
        const TDataColumn* column = columns.GetItem(c);
        if (FFields->GetByName(column->Name)) continue;
        // A new column goes right after the nearest preceding result column that has a field. With
        // the result a, b, c and the fields a, c, the column b finds a at index 0 and is placed at
        // 1. If the user had ordered them c, a, then b would land at 2, still behind a. With no
        // predecessor it goes to the front.
        int position = 0;
        for (int p = c - 1; p >= 0; --p)
            if (TMapTableField* before = FFields->GetByName(columns.GetItem(p)->Name)) {
                position = before->GetIndex() + 1;
                break;
            }
        TMapTableField* added = FFields->Add(column->Name, column->ColumnType, 0);
        added->SetDeclaredType(column->DeclaredType);
        // New columns arrive hidden when an existing field is hidden, as the list is then a
        // selection made by the user, or when the table does not accept new fields.
        added->SetHidden(FHasHidden || !FTable->NewFields);
        added->SetIndex(position);
    }
}

std::string TTablePropertiesModel::ColumnCell(int Row, int Column) const {
    if (Row < 0 || Row >= FFields->Count()) return std::string();
    TMapTableField* field = FFields->GetItem(Row);
    const TDataColumn* column = FResult ? FResult->Columns().GetByName(field->FieldName()) : nullptr;
    switch (Column) {
        case 0: return std::to_string(Row + 1);
        case 1: return field->FieldName();
        case 2: return field->DeclaredType();
        // A lookup set on the field wins over one that the result column brings along. Labels
        // follow the same rule: the field's own text first, then that of the column.
        case 3:
            if (field->IsLookup())
                return field->LookupType() == TLookupType::ltInternal
                           ? LookupListName(FTable->Connection(), field->LookupListId())
                           : std::string("Custom...");
            if (column && column->LookupListId > 0) return LookupListName(FTable->Connection(), column->LookupListId);
            return std::string();
        case 4:
            if (!field->DisplayLabel().empty()) return field->DisplayLabel();
            return column ? column->DisplayLabel : std::string();
        default: return std::string();
    }
}

void TTablePropertiesModel::SetFieldVisible(int Row, bool Visible) {
    // Needs a test result, and the row must lie within both the field list and the result's
    // columns. FHasHidden is not updated here; the next Test recounts it.
    if (!FResult || Row < 0 || Row >= FFields->Count() || Row >= FResult->Columns().Count()) return;
    FFields->GetItem(Row)->SetHidden(!Visible);
}

void TTablePropertiesModel::VisibleHeaderClicked() {
    if (FFields->Count() < 2) return;
    const bool hidden = !FFields->GetItem(0)->Hidden();
    for (int i = 0; i < FFields->Count(); ++i) FFields->GetItem(i)->SetHidden(hidden);
}

void TTablePropertiesModel::MoveField(int From, int To) {
    if (From < 0 || To < 0 || From >= FFields->Count() || To >= FFields->Count()) return;
    FFields->GetItem(From)->SetIndex(To);
}

void TTablePropertiesModel::SetFieldLabel(int Row, const std::string& Text) {
    if (Row >= 0 && Row < FFields->Count()) FFields->GetItem(Row)->SetDisplayLabel(Text);
}

bool TTablePropertiesModel::LookupMenuChosen(int Row, const TLookupMenuItem& Item) {
    if (Row < 0 || Row >= FFields->Count()) return false;
    return ApplyLookupMenuItem(Item, FFields->GetItem(Row));
}

bool TTablePropertiesModel::ColumnsCustomised() const {
    for (int i = 0; i < FFields->Count(); ++i) {
        TMapTableField* field = FFields->GetItem(i);
        if (field->Hidden() || !field->DisplayLabel().empty() || field->IsLookup()) return true;
        // The order counts as a change too: with the result a, b and the fields b, a, the first
        // position already differs. Without a result the order is not compared.
        if (FResult && (i >= FResult->Columns().Count() || !SameText(FResult->Columns().GetItem(i)->Name,
                                                                     field->FieldName())))
            return true;
    }
    return false;
}

std::string TTablePropertiesModel::PageActivated(TPage Page, TPage Previous) {
    if (Page != tpTest && Page != tpColumns) return std::string();
    // Going from the test page to the columns reuses the result just shown. From any other page
    // the query runs again, since settings may have changed in between.
    if (Page == tpColumns && Previous == tpTest && FResult) return std::string();
    try {
        Test();
    } catch (const std::exception& E) {
        return E.what();
    }
    return std::string();
}

// ---------------------------------------------------------------------------------------------
// OK

std::string TTablePropertiesModel::Ok(TPage& Page) {
    // Page is set ahead of each check to the page where the user can put the problem right, and is
    // back at the general page on success.
    Page = tpGeneral;
    // Plug-ins and groups have no query to test and no columns to commit, so the settings are
    // applied without further checks.
    if (Kind == tkPlugin || Kind == tkGroup) {
        Apply();
        return std::string();
    }
    if ((Feature || Display) && Trim(KeyField).empty()) {
        Page = tpMapLink;
        return "Please specify a column to link rows of this table to features of the map.";
    }
    const bool detail = FTable->ParentFeature() || FTable->MasterTable();
    if (detail && MasterEnabled) {
        Page = tpMasterDetail;
        if (Trim(MasterColumn).empty()) return "Please specify the master column that this detail table is linked to.";
        // One column of the master, as the link compares it with the detail's one index column.
        if (!ContainsNoCase(MasterChoices(), Trim(MasterColumn)))
            return Format("Master column %s not found.", MasterColumn);
    }
    // Test also applies the pages, so no separate Apply is needed. It has to come before the index
    // check, which asks the table for its fields.
    try {
        Test();
    } catch (const std::exception& E) {
        Page = tpGeneral;
        return E.what();
    }
    if (detail) {
        Page = tpMasterDetail;
        const std::string index = Kind == tkSQL ? IndexFieldText : Trim(DetailIndex);
        if (index.empty()) return "Please specify an index column for the detail table.";
        // For an SQL query it is enough that an index field is named. For a dataset the column
        // must also be among the indexed, primary or unique ones, compared without regard to case.
        if (Kind != tkSQL) {
            TStringList list;
            FTable->GetFieldNames(list, ixIndexed | ixPrimary | ixUnique, false, false);
            if (!ContainsNoCase(TableDialogStrings(list), index))
                return Format("Detail index column %s not found or not indexed.", index);
        }
    }
    Page = tpGeneral;
    // Starts as false for an empty list, so a query without columns clears the table's list. A
    // list with no hidden field, label, lookup or changed order is cleared as well, and no column
    // settings are stored for it.
    bool allHidden = FFields->Count() > 0;
    for (int i = 0; i < FFields->Count(); ++i) allHidden = allHidden && FFields->GetItem(i)->Hidden();
    // An all-hidden list is kept as it is: clearing it would show every column instead.
    if (ColumnsCustomised() || allHidden) FTable->SetFields(FFields);
    else FTable->Fields()->Clear();
    FTable->NewFields = true;
    return std::string();
}

}  // namespace tarvik
