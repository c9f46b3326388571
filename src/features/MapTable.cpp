/*
 * Keeps the settings of a linked table and resolves them on demand: the database and table it
 * reads, the filter on its rows, its place under a feature or another table, and its link to a map
 * class. Setters such as SetTableName return early on an unchanged value, close the open cursor
 * and then report through Changed(). Database() finds the database lazily and holds a counted
 * reference, on which Connection() and the table name lookups build. Tables nest through their
 * detail collections, so searches go down that tree and parent lookups climb it. CheckCondition
 * vets filter text before it is joined into a statement.
 */
#include "features/MapTable.h"

#include "core/StringUtils.h"
#include "data/SQLConnection.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "features/MapTableParams.h"
#include "features/QueryItems.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "project/Reports.h"

#include <algorithm>
#include <filesystem>

namespace tarvik {

TARVIK_REGISTER_ENUM(TLinkType, "ltOneToMany", "ltOneToOne", "ltManyToOne", "ltManyToMany");

// DetailTables, Fields, FilterTree and TempFilterTree are given only a getter because the object
// it returns is filled in place. Such a getter must not return null, which is why TempFilterTree()
// creates its tree when first asked.
TARVIK_REGISTER_CLASS(TMapTable, TProjectObject) {
    c.Property("Id", &TProjectObject::GetId, &TProjectObject::SetId);
    c.Property("Name", &TMapObject::GetName, &TMapObject::SetName);
    c.Property("DatabaseId", &TMapTable::DatabaseId, &TMapTable::SetDatabaseId);
    c.Property("DatabaseName", &TMapTable::DatabaseName, &TMapTable::SetDatabaseName);
    c.Property("DatabaseEngine", &TMapTable::DatabaseEngine, &TMapTable::SetDatabaseEngine);
    c.Property("TableName", &TMapTable::TableName, &TMapTable::SetTableName);
    c.Property("IsSQLQuery", &TMapTable::IsSQLQuery, &TMapTable::SetIsSQLQuery);
    c.Property("IsPluginModule", &TMapTable::IsPluginModule, &TMapTable::SetIsPluginModule);
    c.Property("PluginModule", &TMapTable::PluginModule, &TMapTable::SetPluginModule);
    c.Property("IsGroup", &TMapTable::IsGroup, &TMapTable::SetIsGroup);
    c.Property("SQL", &TMapTable::SQL, &TMapTable::SetSQL);
    c.Property("UnlinkedSQL", &TMapTable::UnlinkedSQL, &TMapTable::SetUnlinkedSQL);
    c.Property("PreSQL", &TMapTable::PreSQL, &TMapTable::SetPreSQL);
    c.Property("PostSQL", &TMapTable::PostSQL, &TMapTable::SetPostSQL);
    c.Property("IndexName", &TMapTable::IndexName, &TMapTable::SetIndexName);
    c.Property("IndexFieldNames", &TMapTable::IndexFieldNames, &TMapTable::SetIndexFieldNames);
    c.Property("IndexFiles", &TMapTable::IndexFiles, &TMapTable::SetIndexFiles);
    c.Property("MasterFields", &TMapTable::MasterFields, &TMapTable::SetMasterFields);
    c.Property("LinkType", &TMapTable::LinkType, &TMapTable::SetLinkType);
    c.Property("CascadeDeletes", &TMapTable::CascadeDeletes, &TMapTable::SetCascadeDeletes);
    c.Property("DetailTables", &TMapTable::DetailTables);
    c.Property("Reports", &TMapTable::Reports, &TMapTable::SetReports);
    c.Property("LinkedFeatureId", &TMapTable::LinkedFeatureId, &TMapTable::SetLinkedFeatureId);
    c.Property("LinkedViewId", &TMapTable::LinkedViewId, &TMapTable::SetLinkedViewId);
    c.Property("LinkedDisplayId", &TMapTable::LinkedDisplayId, &TMapTable::SetLinkedDisplayId);
    c.Property("KeyField", &TMapTable::KeyField, &TMapTable::SetKeyField);
    c.Property("LinkedField", &TMapTable::LinkedField, &TMapTable::SetLinkedField);
    c.Property("Fields", &TMapTable::Fields);
    c.Property("NewFields", &TMapTable::NewFields);
    c.Property("Filter", &TMapTable::Filter, &TMapTable::SetFilter);
    c.Property("FilterTree", &TMapTable::FilterTree);
    c.Property("TempFilter", &TMapTable::TempFilter);
    c.Property("TempFilterTree", &TMapTable::TempFilterTree);
    c.Property("Hidden", &TMapTable::Hidden);
    c.Property("ReadOnly", &TMapTable::ReadOnly);
    c.Property("DisableDeletes", &TMapTable::DisableDeletes);
    c.Property("ShowIfQuery", &TMapTable::ShowIfQuery);
    c.Property("QueryFilter", &TMapTable::QueryFilter);
    c.Property("ProjectReportId", &TMapTable::ProjectReportId).Stored(false);
}

TARVIK_REGISTER_CLASS(TMapTables, TProjectObjects) {}

// ---------------------------------------------------------------------------------------------
// conditions from settings

void CheckCondition(const std::string& Condition) {
    // Accepts text that stays inside the parentheses a caller puts around it, as KeyCondition does
    // with " AND (" and ")". Nesting is followed step by step, not just counted: "A=1) OR (B=2"
    // has balanced counts, but its first ")" takes depth to -1 and throws. Column names and
    // grammar are not looked at, and an empty text passes.
    int depth = 0;
    // The character that ends the current quoted part, or 0 outside quotes. It is the awaited
    // character, not the one seen, because "[" is closed by "]".
    char quote = 0;
    auto fail = [&Condition]() { throw Exception("Invalid condition: " + Condition); };
    for (size_t i = 0; i < Condition.size(); ++i) {
        const char ch = Condition[i];
        if (quote) {
            // A doubled closing mark stands for the mark itself, so both are skipped and the quote
            // stays open: 'it''s' ends at its last quote, not at the second one.
            if (ch == quote) {
                if (i + 1 < Condition.size() && Condition[i + 1] == quote) ++i;
                else quote = 0;
            }
            continue;
        }
        // At the end of the text this is '\0', so a single "-" or "/" in last place is not taken
        // for the start of a comment.
        const char next = i + 1 < Condition.size() ? Condition[i + 1] : '\0';
        // Semicolons and comment openers are refused only outside quotes, so Note='a;b--c' passes.
        // Outside them, a semicolon would end the statement and a comment would hide the closing
        // parenthesis the caller appends.
        if (ch == '\'' || ch == '"' || ch == '`') quote = ch;
        else if (ch == '[') quote = ']';
        else if (ch == '(') ++depth;
        else if (ch == ')' && --depth < 0) fail();
        else if (ch == ';' || (ch == '-' && next == '-') || (ch == '/' && next == '*')) fail();
    }
    // An open quote or parenthesis would take in whatever the caller appends, so both must be
    // closed here: "(A=1" ends with depth 1 and throws.
    if (quote || depth != 0) fail();
}

// ---------------------------------------------------------------------------------------------
// TMapTable: lifecycle

TMapTable::~TMapTable() {
    // The table leaves the shared list before its parts are freed, so a walk over the list cannot
    // reach a half-destroyed table.
    if (TMapTableList* list = OpenTableList()) list->Remove(this);
    // The cursor is dropped while the database reference is still held, since releasing the
    // reference may end the database's life.
    FCursor.reset();
    if (FDatabase) FDatabase->Release();
    FDatabase = nullptr;
    delete FFilterTree;
    delete FTempFilterTree;
    if (FDetailTables) FDetailTables->Free();
    if (FReports) FReports->Free();
    if (FFields) FFields->Free();
}

// Builds the owned parts that other methods use without a null test: SetList reads its list at
// once, and SetFields copies into the existing collection. FTempFilterTree is not among them;
// TempFilterTree() makes it on first use.
void TMapTable::InitDefaults() {
    TProjectObject::InitDefaults();
    FFields = Construct<TMapTableFields>(this);
    FDetailTables = Construct<TMapTables>(static_cast<TMapObject*>(this));
    FReports = TReports::CreateChild(this);
    FFilterTree = TQueryItem::CreateRoot(this);
    FSQL = std::make_unique<TStringList>();
    FUnlinkedSQL = std::make_unique<TStringList>();
    FPreSQL = std::make_unique<TStringList>();
    FPostSQL = std::make_unique<TStringList>();
    FIndexFiles = std::make_unique<TStringList>();
    FIsSQLQuery = false;
    // This default lets MergeRecords combine two single rows into one. With ltOneToMany or
    // ltManyToMany it keeps the rows separate and only changes their key.
    FLinkType = TLinkType::ltOneToOne;
    // Listed last, when the parts exist; the destructor takes the table out again.
    Projects().MapTableList().Add(this);
}

TMapObjects* TMapTable::ChildObjects() const { return FDetailTables; }

TMapObjects* TMapTable::ChildObjects2() const { return FReports; }

// Empties the child collections but keeps the objects, so later calls still find them. The
// database id and name also stay, so a later Database() call can resolve the database again while
// the table has a project.
void TMapTable::ReleaseReferences() {
    FDetailTables->Clear();
    FReports->Clear();
    FFields->Clear();
    FProjParams.clear();
    FLinkedFeatureId = -1;
    FLinkedViewId = -1;
    FLinkedDisplayId = -1;
    if (FDatabase) FDatabase->Release();
    FDatabase = nullptr;
}

// Copies through the setters, so the open cursor is closed when a setting such as the table name
// or filter differs. A source of another class is left to the base class.
void TMapTable::Assign(TObject* Source) {
    auto* source = dynamic_cast<TMapTable*>(Source);
    if (!source) {
        TProjectObject::Assign(Source);
        return;
    }
    SetName(source->GetName());
    FDatabaseId = source->FDatabaseId;
    FDatabaseName = source->FDatabaseName;
    FDatabaseEngine = source->FDatabaseEngine;
    // Only a database the source has already resolved is taken over. Otherwise the id and name
    // copied above are enough for Database() to find it later. SetDatabase may replace the copied
    // id with that of the matching database in this project.
    if (source->FDatabase) SetDatabase(source->FDatabase);
    SetTableName(source->TableName);
    SetIsGroup(source->IsGroup());
    SetIndexName(source->IndexName());
    SetIndexFieldNames(source->IndexFieldNames);
    SetMasterFields(source->MasterFields);
    SetLinkType(source->LinkType());
    SetCascadeDeletes(source->CascadeDeletes());
    SetDetailTables(source->DetailTables());
    SetReports(source->Reports());
    // The linked class is looked up by name in this table's project.
    TGeoFeature* linked = source->LinkedFeature();
    TGeoFeature* own = nullptr;
    if (linked && Project() && Project()->GeoFeatures())
        own = Project()->GeoFeatures()->GetByName(linked->GetName(), true);
    // This must come before the view and display are taken over: a change of class resets the
    // display id to -1 and would wipe a display set earlier.
    SetLinkedFeature(own);
    AssignLinkedViewAndDisplay(*source);
    SetKeyField(source->KeyField());
    SetFields(source->Fields());
    // Text and tree are copied separately. SetFilterTree would instead overwrite Filter with the
    // text its tree produces, losing a filter that was typed by hand.
    SetFilter(source->Filter);
    FFilterTree->Assign(source->FilterTree());
    SetIsSQLQuery(source->IsSQLQuery());
    SetIsPluginModule(source->IsPluginModule());
    SetPluginModule(source->PluginModule());
    SetSQL(source->SQL());
    SetUnlinkedSQL(source->UnlinkedSQL());
    SetPreSQL(source->PreSQL());
    SetPostSQL(source->PostSQL());
    QueryFilter = source->QueryFilter;
    ShowIfQuery = source->ShowIfQuery;
}

// ---------------------------------------------------------------------------------------------
// setters

void TMapTable::SetTableName(const std::string& Value) {
    if (Value == TableName) return;
    TableName = Value;
    Invalid = false;
    Close();
    Changed();
}

void TMapTable::SetIndexFieldNames(const std::string& Value) {
    if (Value == IndexFieldNames) return;
    IndexFieldNames = Value;
    Invalid = false;
    Close();
    Changed();
}

// The text is stored as given; KeyCondition and MergeRecords run CheckCondition on it when they
// build a statement.
void TMapTable::SetFilter(const std::string& Value) {
    if (Value == Filter) return;
    Filter = Value;
    Close();
    Changed();
}

void TMapTable::SetMasterFields(const std::string& Value) {
    if (Value == MasterFields) return;
    MasterFields = Value;
    Invalid = false;
    Changed();
}

void TMapTable::SetDatabaseId(int32_t Value) {
    if (Value == FDatabaseId) return;
    FDatabaseId = Value;
    Invalid = false;
    Close();
    // Dropping the cached reference makes the next Database() call search again with the new id.
    // Close() has run before it, while the database was still held.
    if (FDatabase) FDatabase->Release();
    FDatabase = nullptr;
    Changed();
}

// The name counts only while FDatabaseId is below 1, because Database() tries the id first.
void TMapTable::SetDatabaseName(const std::string& Value) {
    if (Value == FDatabaseName) return;
    FDatabaseName = Value;
    Invalid = false;
    Close();
    if (FDatabase) FDatabase->Release();
    FDatabase = nullptr;
    Changed();
}

void TMapTable::SetIsSQLQuery(bool Value) {
    if (Value == FIsSQLQuery) return;
    FIsSQLQuery = Value;
    Close();
    Changed();
}

void TMapTable::SetIsPluginModule(bool Value) {
    if (Value == FIsPluginModule) return;
    FIsPluginModule = Value;
    Close();
    Changed();
}

void TMapTable::SetPluginModule(const std::string& Value) {
    if (Value == FPluginModule) return;
    FPluginModule = Value;
    Changed();
}

void TMapTable::SetIsGroup(bool Value) {
    if (Value == FIsGroup) return;
    FIsGroup = Value;
    Close();
    Changed();
}

void TMapTable::SetIndexName(const std::string& Value) {
    if (Value == FIndexName) return;
    FIndexName = Value;
    Close();
    Changed();
}

// Shared by the four SQL text setters. Lists are compared by their comma text, and a null Value
// counts as an empty list, so passing null clears the text.
void TMapTable::SetList(std::unique_ptr<TStringList>& List, TStrings* Value) {
    const std::string text = Value ? Value->CommaText() : std::string();
    if (text == List->CommaText()) return;
    // The engine that wanted "*" rewritten to "%" after WHERE is not reachable here; the texts
    // are kept exactly as written (a rewrite would also change multiplications and count(*)).
    List->SetCommaText(text);
    Invalid = false;
    Changed();
}

void TMapTable::SetSQL(TStrings* Value) { SetList(FSQL, Value); }
void TMapTable::SetUnlinkedSQL(TStrings* Value) { SetList(FUnlinkedSQL, Value); }
void TMapTable::SetPreSQL(TStrings* Value) { SetList(FPreSQL, Value); }
void TMapTable::SetPostSQL(TStrings* Value) { SetList(FPostSQL, Value); }

void TMapTable::SetIndexFiles(TStrings* Value) {
    const std::string text = Value ? Value->CommaText() : std::string();
    if (text == FIndexFiles->CommaText()) return;
    FIndexFiles->SetCommaText(text);
    // Index files and a named index exclude each other here: a list with entries clears the name,
    // while an empty list leaves it alone.
    if (FIndexFiles->Count() > 0) FIndexName.clear();
    Invalid = false;
    Close();
    Changed();
}

std::string TMapTable::IndexFilesString() const {
    std::string text;
    for (int i = 0; i < FIndexFiles->Count(); ++i) {
        if (i > 0) text += ";";
        text += FIndexFiles->Strings(i);
    }
    return text;
}

// Reads back what IndexFilesString writes. Items end at a semicolon or line break, are trimmed,
// and are dropped when empty: " a.ndx ; b.ndx;;c.ndx" gives a.ndx, b.ndx and c.ndx. Spaces inside
// an item stay, so "my file.ndx" is one name.
void TMapTable::SetIndexFilesString(const std::string& Value) {
    TStringList list;
    size_t i = 0;
    const size_t n = Value.size();
    auto isSpace = [](char ch) { return static_cast<unsigned char>(ch) <= ' '; };
    while (i < n && isSpace(Value[i])) ++i;
    while (i < n) {
        const size_t start = i;
        while (i < n && Value[i] != ';' && !(static_cast<unsigned char>(Value[i]) < ' ')) ++i;
        const std::string item = Trim(Value.substr(start, i - start));
        if (!item.empty()) list.Add(item);
        if (i < n && Value[i] == ';') ++i;
        while (i < n && static_cast<unsigned char>(Value[i]) >= 1 && isSpace(Value[i])) ++i;
    }
    SetIndexFiles(&list);
}

void TMapTable::SetLinkType(TLinkType Value) {
    if (Value == FLinkType) return;
    FLinkType = Value;
    Changed();
}

// Only a table without a parent table can cascade. A flag set before the table was nested is kept
// but reads as false, and the setter ignores nested tables.
bool TMapTable::CascadeDeletes() const { return FCascadeDeletes && !ParentTable(); }

void TMapTable::SetCascadeDeletes(bool Value) {
    if (ParentTable() || Value == FCascadeDeletes) return;
    FCascadeDeletes = Value;
    Changed();
}

// Copies the contents into the table's own collection and never takes over the passed one, so the
// caller keeps it. Null and the collection itself are ignored; SetReports and SetFields follow the
// same rule.
void TMapTable::SetDetailTables(TMapTables* Value) {
    if (Value && Value != FDetailTables) FDetailTables->Assign(Value);
}

void TMapTable::SetReports(TReports* Value) {
    if (Value && Value != FReports) FReports->Assign(Value);
}

void TMapTable::SetFields(TMapTableFields* Value) {
    if (Value && Value != FFields) FFields->Assign(Value);
}

void TMapTable::SetKeyField(const std::string& Value) {
    if (Value == FKeyField) return;
    FKeyField = Value;
    Changed();
}

const std::string& TMapTable::LinkedField() {
    // The default is worked out on first need and then stored, so this getter can change the
    // object. It needs a key field and a linked class with a positive FeatureClassId; without them
    // the result stays empty.
    if (FLinkedField.empty() && !FKeyField.empty())
        if (TGeoFeature* feature = LinkedFeature(); feature && feature->FeatureClassId() > 0)
            FLinkedField = "features.Key1";
    return FLinkedField;
}

void TMapTable::SetLinkedField(const std::string& Value) {
    if (Value == FLinkedField) return;
    FLinkedField = Value;
    Changed();
}

void TMapTable::SetFilterTree(TQueryItem* Value) {
    if (!Value || Value == FFilterTree) return;
    FFilterTree->Assign(Value);
    // During loading only the tree is taken. Filter is a stored property of its own, and deriving
    // it here would replace the text that was read.
    if (Loading()) return;
    // The connection is handed over before Filter() is asked, so the tree has it when the text is
    // built.
    FFilterTree->SetConnection(Value->RootItem()->Connection());
    SetFilter(FFilterTree->Filter());
}

TQueryItem* TMapTable::TempFilterTree() {
    if (!FTempFilterTree) {
        FTempFilterTree = TQueryItem::CreateRoot(this);
        // While the table is read, the stored tree follows and must not start from the filter's:
        // what it leaves out would come from there.
        if (!Loading()) FTempFilterTree->Assign(FFilterTree);
        FTempFilterTree->SetConnection(FFilterTree->Connection());
    }
    return FTempFilterTree;
}

void TMapTable::SetTempFilterTree(TQueryItem* Value) {
    if (!Value) return;
    TQueryItem* tree = TempFilterTree();
    // Passing the table's own tree skips the copy but still refreshes TempFilter, which is how
    // edits made directly in that tree reach the text.
    if (Value != tree) tree->Assign(Value);
    TempFilter = tree->Filter();
}

int32_t TMapTable::LinkedFeatureId() const { return FLinkedFeatureId; }

// Zero and negative ids all become -1, the mark for no link. Unlike SetLinkedFeature, this leaves
// the display link alone.
void TMapTable::SetLinkedFeatureId(int32_t Value) { FLinkedFeatureId = Value <= 0 ? -1 : Value; }

TGeoFeature* TMapTable::LinkedFeature() const {
    if (FLinkedFeatureId <= 0 || !Project() || !Project()->GeoFeatures()) return nullptr;
    return Project()->GeoFeatures()->GetGeoFeatureById(FLinkedFeatureId);
}

// The comparison has to run before the id is stored; afterwards LinkedFeature() would already
// return the new class and the display link would stay.
void TMapTable::SetLinkedFeature(TGeoFeature* Value) {
    // A display shows one class: linking another class drops the display link.
    if (Value != LinkedFeature()) FLinkedDisplayId = -1;
    FLinkedFeatureId = Value ? Value->GetId() : -1;
}

// ---------------------------------------------------------------------------------------------
// database

TMapDatabase* TMapTable::Database() {
    // The result is cached with a counted reference. A failed search is not cached, so the next
    // call tries again.
    if (FDatabase || !Project()) return FDatabase;
    TMapDatabases* dbs = Project()->Databases();
    TMapDatabase* db = nullptr;
    // The id wins over the name, and an id that is not found gives null without trying the name.
    // With neither set, the project's own database is used.
    if (FDatabaseId >= 1) {
        db = static_cast<TMapDatabase*>(dbs->GetById(FDatabaseId));
    } else if (!FDatabaseName.empty()) {
        db = dbs->GetByName(FDatabaseName);
        // A name unknown in the project is tried as a URI.
        if (!db) db = Projects().GetDatabaseByURI(FDatabaseName, Project());
    } else {
        db = Project()->ProjectDB();
    }
    if (!db) return nullptr;
    db->Reference();
    FDatabase = db;
    FDatabaseEngine = db->DatabaseEngine();
    return FDatabase;
}

void TMapTable::SetDatabase(TMapDatabase* Value) {
    // A database of another project is never held directly: its URI is used to get the matching
    // one for this project.
    if (Value && Project() && Value->Project() != Project()) {
        std::string uri = Value->GetURI(Project()->Location(), false, false);
        Value = Projects().GetDatabaseByURI(uri, Project());
    }
    // Without this test, setting the same database would release it before it is referenced again,
    // and it could be gone in between.
    if (Value == FDatabase) return;
    if (FDatabase) FDatabase->Release();
    FDatabase = Value;
    // Null clears only the reference. The id stays, so Database() may resolve the same database
    // again.
    if (!Value) return;
    Value->Reference();
    FDatabaseId = Value->GetId();
    FDatabaseEngine = Value->DatabaseEngine();
}

// Connects on first use. The connection is asked for again after Connect(), so callers must still
// expect null, as CanChangeKeyRecords does with its own connection.
TSQLConnection* TMapTable::Connection() {
    TMapDatabase* db = Database();
    if (!db || db->Invalid()) return nullptr;
    if (!db->SQLConnection()) db->Connect();
    return db->SQLConnection();
}

// ---------------------------------------------------------------------------------------------
// relations

TMapTable* TMapTable::GetParentTable() const {
    // Membership in a table collection decides alone: a table directly under a feature gets null
    // here, without a look at the explicit parent.
    if (auto* tables = dynamic_cast<TMapTables*>(GetCollection())) return tables->ParentTable();
    return dynamic_cast<TMapTable*>(ExplicitParent());
}

// Climbs to the outermost table first, because only its collection can belong to a feature.
TGeoFeature* TMapTable::GetParentFeature() const {
    const TMapTable* top = this;
    while (TMapTable* parent = top->ParentTable()) top = parent;
    if (auto* tables = dynamic_cast<TMapTables*>(top->GetCollection())) return tables->ParentFeature();
    return dynamic_cast<TGeoFeature*>(top->ExplicitParent());
}

// Finds the nearest ancestor that supplies master rows. Groups and plugin tables are passed over,
// and so is an ancestor showing the same table of the same database: Owners under Owners under
// Parcels, all in one database, gives Parcels. An SQL query accepts the first ancestor that is no
// group or plugin, whatever its table name.
TMapTable* TMapTable::MasterTable() const {
    for (TMapTable* t = ParentTable(); t; t = t->ParentTable()) {
        if (t->IsGroup() || !t->PluginModule().empty()) continue;
        if (FIsSQLQuery || !SameText(t->TableName, TableName) || !SameText(t->DatabaseName(), FDatabaseName))
            return t;
    }
    return nullptr;
}

std::string TMapTable::ParentKey() const {
    // A table with a master table gets no key from the feature; the empty text also stands for
    // having no parent feature.
    if (MasterTable()) return std::string();
    if (TGeoFeature* feature = ParentFeature()) return feature->SelectedKey();
    return std::string();
}

bool TMapTable::IsLinkedTo(const TGeoFeature* Feature) const {
    // The null test matters: an unlinked table's LinkedFeature() is null too and would otherwise
    // match a null Feature.
    if (Feature && LinkedFeature() == Feature) return true;
    for (int i = 0; i < FDetailTables->Count(); ++i)
        if (FDetailTables->GetItem(i)->IsLinkedTo(Feature)) return true;
    return false;
}

bool TMapTable::HasMapLink() {
    // LinkedField() may fill in its default during this test. With a display but no linked class
    // there is no default, so the field must have been set.
    return (FLinkedDisplayId > 0 || LinkedFeature()) && !LinkedField().empty() && !FKeyField.empty();
}

bool TMapTable::IsFileBased() const {
    if (FDatabaseName.empty()) return true;
    // Only the last extension counts, in any case: "Roads.DBF" is file based, "roads.dbf.bak" is
    // not, unless the database name is empty.
    const std::string ext = LowerCase(std::filesystem::path(TableName).extension().string());
    return ext == ".dbf" || ext == ".db" || ext == ".txt" || ext == ".csv";
}

// Asks the database for its table list on each call and ignores case. Without a usable database
// the list stays empty and the answer is false.
bool TMapTable::Exists() {
    TStringList names;
    GetTableNames(names);
    for (int i = 0; i < names.Count(); ++i)
        if (SameText(names.Strings(i), TableName)) return true;
    return false;
}

void TMapTable::GetTableNames(TStrings& List) {
    TMapDatabase* db = Database();
    if (!db || db->Invalid()) return;
    db->GetTables(List);
}

TMapTable* TMapTable::Clone() {
    // The copy is made under the same project, so Assign finds the linked class by name and
    // SetDatabase needs no URI lookup.
    auto* table = Construct<TMapTable>(Project());
    table->SetTemporary(true);
    table->BeginUpdate();
    table->Assign(this);
    table->CancelUpdate(false);
    return table;
}

void TMapTable::CloneLocation(TMapTable* Table, const std::string& ATableName) {
    // Closed by hand, since neither SetDatabase nor the direct write to TableName below closes the
    // cursor.
    Close();
    BeginUpdate();
    SetDatabase(Table->Database());
    TableName = ATableName.empty() ? Table->TableName : ATableName;
    CancelUpdate(false);
}

// ---------------------------------------------------------------------------------------------
// dataset definition

void TMapTable::CreateNew(const std::string& PrimaryKey) {
    // The definition is taken once: a second call changes nothing, even with another primary key.
    if (FHasDataset) return;
    FHasDataset = true;
    FPrimaryKey = PrimaryKey;
    FDatasetFields.clear();
    for (int i = 0; i < FFields->Count(); ++i) {
        const TMapTableField* f = FFields->GetItem(i);
        const TFieldType type = f->FieldType();
        bool numeric = type == TFieldType::ftSmallint || type == TFieldType::ftInteger ||
                       type == TFieldType::ftFloat || type == TFieldType::ftAutoInc;
        // Numeric types get size 0 whatever the field says: an ftInteger field of size 10 is
        // recorded with 0, while a type outside the four above keeps its size.
        FDatasetFields.push_back({f->FieldName(), f->FieldType(), numeric ? 0 : f->Size()});
    }
}

// ---------------------------------------------------------------------------------------------
// TMapTables

TMapTables::TMapTables(TMapObject* Owner) : TProjectObjects(Owner, ItemClassOf<TMapTable>()) {}

TMapTable* TMapTables::Add() {
    auto* table = static_cast<TMapTable*>(TProjectObjects::Add());
    table->NewFields = true;
    return table;
}

TMapTable* TMapTables::New(const std::string& Name) {
    TMapTable* table = Add();
    table->SetName(Name);
    return table;
}

// Searches depth first: a table, then all its details, then the next table. If an id occurs twice,
// the first in this order is returned.
TMapTable* TMapTables::GetById(int32_t Id) const {
    for (int i = 0; i < Count(); ++i) {
        TMapTable* item = GetItem(i);
        if (item->GetId() == Id) return item;
        if (TMapTable* found = item->DetailTables()->GetById(Id)) return found;
    }
    return nullptr;
}

TMapTable* TMapTables::GetByName(const std::string& Name) const {
    for (int i = 0; i < Count(); ++i) {
        TMapTable* item = GetItem(i);
        if (SameText(item->GetName(), Name)) return item;
        if (TMapTable* found = item->DetailTables()->GetByName(Name)) return found;
    }
    // Text that matched no name is tried as a path, but only if its first separator is not the
    // leading character.
    const size_t sep = Name.find(MapPathSeparator);
    if (sep != std::string::npos && sep >= 1) return GetByPath(Name);
    return nullptr;
}

TMapTable* TMapTables::GetByPath(const std::string& Path) const {
    // All tables of this level are compared before any details, unlike GetById. Each comparison
    // uses the table's whole path, so the same Path is passed down uncut.
    for (int i = 0; i < Count(); ++i)
        if (SameText(GetItem(i)->GetPath(), Path)) return GetItem(i);
    for (int i = 0; i < Count(); ++i)
        if (TMapTable* found = GetItem(i)->DetailTables()->GetByPath(Path)) return found;
    return nullptr;
}

// Looks only at this level and compares case exactly, unlike GetByName.
TMapTable* TMapTables::GetByTableName(const std::string& Name) const {
    for (int i = 0; i < Count(); ++i)
        if (GetItem(i)->TableName == Name) return GetItem(i);
    return nullptr;
}

// Appends each table ahead of its details and does not clear List, which the recursion relies on.
// The tables still belong to their collections.
void TMapTables::CollectTables(std::vector<TMapTable*>& List) const {
    for (int i = 0; i < Count(); ++i) {
        List.push_back(GetItem(i));
        GetItem(i)->DetailTables()->CollectTables(List);
    }
}

TMapTable* TMapTables::GetParentTable() const { return dynamic_cast<TMapTable*>(Parent()); }

TGeoFeature* TMapTables::GetParentFeature() const { return dynamic_cast<TGeoFeature*>(Parent()); }

void TMapTables::DoUpdate(const TClassInfo* ItemClass) {
    TProjectObjects::DoUpdate(ItemClass);
    // The handler runs after the base class has finished its update, and may be unset.
    if (OnTablesChanged) OnTablesChanged(this);
}

}  // namespace tarvik
