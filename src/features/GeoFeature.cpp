/*
 * Keeps a feature class of a map project: its settings, child classes, queries and tables, and the
 * entities stored under it. Two kinds of storage sit behind the same methods, and IsOlderStore()
 * picks between them: record and attribute stores reached through FEntities and FAttributes, or
 * rows of the shared "features" table in the project database. BindTarvikClass ties the object to
 * its database class and spatial index, on which cursors, SQL filters, counts and bounds then
 * draw; Upgrade takes a class from the first kind to the second. Changes run between BeginUpdate
 * and EndUpdate or CancelUpdate, which nest a database transaction inside the object's own update
 * bracket.
 */
#include "features/GeoFeature.h"

#include "data/SQLCursor.h"
#include "features/Entities.h"
#include "features/Entity.h"
#include "features/GeoFeatures.h"
#include "features/MapTable.h"
#include "geometry/WKB.h"
#include "platform/rtl/Assert.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "project/MapDatabases.h"
#include "project/MapInterface.h"
#include "project/OlderStores.h"
#include "project/Project.h"
#include "project/ScheduledImports.h"
#include "projectdb/Layer.h"
#include "projectdb/SQLClasses.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"
#include "storage/Storage.h"
#include "symbology/GeoQueries.h"

#include <algorithm>
#include <cstdlib>
#include <random>

namespace tarvik {

TARVIK_REGISTER_CLASS(TLastSearchField, TProjectObject) {
    c.Property("FieldName", &TLastSearchField::FieldName);
    c.Property("Op", &TLastSearchField::Op);
    c.Property("FieldValue", &TLastSearchField::FieldValue);
}

// Entries with a getter and a setter name functions that may do more than store: SetSource skips
// equal values and calls Changed(), and the SetScheduled... setters copy into objects the class
// owns. Entries with one data member, such as DbSync, name the bare field and have no such step.
TARVIK_REGISTER_CLASS(TGeoFeature, TCustomFeature) {
    c.Property("Id", &TProjectObject::GetId, &TProjectObject::SetId);
    c.Property("Name", &TMapObject::GetName, &TMapObject::SetName);
    c.Set<TFeatureType5>("AllowedTypes", &TGeoFeature::AllowedTypesMask, &TGeoFeature::SetAllowedTypesMask);
    c.Property("FeatureType", &TGeoFeature::GetFeatureType, &TGeoFeature::SetFeatureType);
    c.Property("IsGroup", &TGeoFeature::GetIsGroup, &TGeoFeature::SetIsGroup);
    c.Property("DefaultStyleId", &TGeoFeature::GetDefaultStyleId, &TGeoFeature::SetDefaultStyleId);
    c.Property("ChildFeatures", &TGeoFeature::ChildFeatures);
    c.Property("DetailTables", &TGeoFeature::DetailTables);
    c.Property("GeoQueries", &TGeoFeature::GeoQueries);
    c.Property("Source", &TGeoFeature::Source, &TGeoFeature::SetSource);
    c.Property("TempFeature", &TGeoFeature::TempFeature, &TGeoFeature::SetTempFeature);
    c.Property("TempEntities", &TGeoFeature::TempEntities, &TGeoFeature::SetTempEntities);
    c.Property("IsSDELink", &TGeoFeature::IsSDELink);
    c.Property("SDEDatabase", &TGeoFeature::SDEDatabase);
    c.Property("SDETableName", &TGeoFeature::SDETableName);
    c.Property("SDELayerId", &TGeoFeature::SDELayerId);
    c.Property("SDEFalseX", &TGeoFeature::SDEFalseX);
    c.Property("SDEFalseY", &TGeoFeature::SDEFalseY);
    c.Property("SDEScale", &TGeoFeature::SDEScale);
    c.Property("IsOraSpatialLink", &TGeoFeature::IsOraSpatialLink);
    c.Property("DbSync", &TGeoFeature::DbSync);
    c.Property("DbSyncTableId", &TGeoFeature::DbSyncTableId);
    c.Property("DbSyncInterval", &TGeoFeature::DbSyncInterval);
    c.Property("DbSyncTime", &TGeoFeature::DbSyncTime).DateTime();
    c.Property("DbSyncSeq", &TGeoFeature::DbSyncSeq);
    c.Property("DbStore", &TGeoFeature::DbStore);
    c.Property("DbStoreTableId", &TGeoFeature::DbStoreTableId);
    c.Property("DbStoreFormat", &TGeoFeature::DbStoreFormat);
    c.Property("DbStoreField", &TGeoFeature::DbStoreField);
    c.Property("DbStoreLabelField", &TGeoFeature::DbStoreLabelField);
    c.Property("DbStoreOrientationField", &TGeoFeature::DbStoreOrientationField);
    c.Property("DbStoreCopy", &TGeoFeature::DbStoreCopy);
    c.Property("DbStoreInterval", &TGeoFeature::DbStoreInterval);
    c.Property("DbStoreTime", &TGeoFeature::DbStoreTime).DateTime();
    c.Property("NetworkHandle", &TGeoFeature::NetworkHandle);
    c.Set<TNetworkOption>("NetworkOptions", &TGeoFeature::NetworkOptions, &TGeoFeature::NetworkOptions);
    c.Property("NetworkMinDist", &TGeoFeature::NetworkMinDist);
    c.Property("ScheduledImport", &TGeoFeature::ScheduledImport, &TGeoFeature::SetScheduledImport);
    c.Property("ScheduledDbExport", &TGeoFeature::ScheduledDbExport, &TGeoFeature::SetScheduledDbExport);
    c.Property("ScheduledShpImport", &TGeoFeature::ScheduledShpImport, &TGeoFeature::SetScheduledShpImport);
    c.Property("ScheduledShpExport", &TGeoFeature::ScheduledShpExport, &TGeoFeature::SetScheduledShpExport);
    c.Property("ScheduledCSVImport", &TGeoFeature::ScheduledCSVImport, &TGeoFeature::SetScheduledCSVImport);
    c.Property("ScheduledCSVExport", &TGeoFeature::ScheduledCSVExport, &TGeoFeature::SetScheduledCSVExport);
    c.Property("FeatureClassId", &TGeoFeature::FeatureClassId, &TGeoFeature::SetFeatureClassId);
    c.Property("LastSearch", &TGeoFeature::LastSearch);
    c.Property("AttributeTableId", &TGeoFeature::AttributeTableId, &TGeoFeature::SetAttributeTableId);
    c.Property("MapBookScale", &TGeoFeature::MapBookScale);
}

namespace geofeature_detail {

// True when the key is the feature's number itself, so callers convert the text instead of running
// a query. The comparison is case-sensitive: "featureid" counts as an ordinary column name.
bool IsIdField(const std::string& KeyField) {
    return KeyField.empty() || KeyField == "FeatureId" || KeyField == "features.FeatureId";
}

// The leading integer of a text (0 when it has none), as keys are read when numbering.
int64_t LeadingInteger(const std::string& Text) {
    char* end = nullptr;
    const long long v = std::strtoll(Text.c_str(), &end, 10);
    // strtoll leaves end at the start when it found no digits. So "12a" gives 12, while "a12" and
    // an empty text give 0.
    return end == Text.c_str() ? 0 : static_cast<int64_t>(v);
}

}  // namespace geofeature_detail

// ---------------------------------------------------------------------------------------------
// construction

TGeoFeature::~TGeoFeature() {
    // A callback queued by Empty for after the commit may outlive the object. It shares this flag
    // and does nothing once the flag is false; the pointer is null when no such callback was ever
    // queued.
    if (FAlive) *FAlive = false;
    TCustomFeature::BeginUpdate();  // nothing is signalled while the class goes
    FRowCursor.reset();
    FKeyCursor.reset();
    if (FDetailTables) FDetailTables->Free();
    if (FChildFeatures) FChildFeatures->Free();
    if (FGeoQueries) FGeoQueries->Free();
    if (FLastSearch) FLastSearch->Free();
    if (FFeatureTable) FFeatureTable->Free();
    if (FAttributeTable) FAttributeTable->Free();
    // The schedules come from plain new in InitDefaults and so end with delete, whereas the lists
    // and tables above come from Construct and end with Free.
    delete FScheduledImport;
    delete FScheduledDbExport;
    delete FScheduledShpImport;
    delete FScheduledShpExport;
    delete FScheduledCSVImport;
    delete FScheduledCSVExport;
}

// Builds the lists and schedules the class owns until its destructor. The lists get this object as
// their parent, which is what ParentFeature() of a child class later finds. The other methods use
// these pointers mostly without a null test, so they have to exist before anything else runs on
// the class.
void TGeoFeature::InitDefaults() {
    TCustomFeature::InitDefaults();
    FFeatureType = TFeatureType::ftUndetermined;
    FDetailTables = Construct<TMapTables>(static_cast<TMapObject*>(this));
    FDetailTables->SetIsNode(true);
    FGeoQueries = Construct<TGeoQueries>(static_cast<TMapObject*>(this));
    FGeoQueries->SetIsNode(true);
    FChildFeatures = Construct<TGeoFeatures>(static_cast<TMapObject*>(this));
    FLastSearch = Construct<TProjectObjects>(static_cast<TMapObject*>(this), ItemClassOf<TLastSearchField>());
    NetworkHandle = -1;
    FScheduledImport = new TScheduledDbImport(this);
    FScheduledDbExport = new TScheduledDbExport(this);
    FScheduledShpImport = new TScheduledShpImport(this);
    FScheduledShpExport = new TScheduledShpExport(this);
    FScheduledCSVImport = new TScheduledCSVImport(this);
    FScheduledCSVExport = new TScheduledCSVExport(this);
    DesignAdd();
}

// ---------------------------------------------------------------------------------------------
// scheduled import and export settings

namespace geofeature_detail {

// Copies the part common to the schedules: days, time of day, interval and event name. The setters
// below call it first and then add what belongs to their own kind.
void CopySchedule(TScheduledEvent& To, const TScheduledEvent& From) {
    To.SetDaysOfWeek(From.DaysOfWeek());
    To.SetTimeOfDay(From.TimeOfDay());
    To.SetInterval(From.Interval());
    To.SetEventName(From.EventName());
}

}  // namespace geofeature_detail

// Copies Value's settings into the schedule object made by InitDefaults; the pointer itself is not
// kept, so ownership of Value does not move. Null, or the class's own object, changes nothing.
void TGeoFeature::SetScheduledImport(TScheduledDbImport* Value) {
    if (!Value || Value == FScheduledImport) return;
    geofeature_detail::CopySchedule(*FScheduledImport, *Value);
    FScheduledImport->AssignSettings(*Value);
    FScheduledImport->SetSQL(Value->SQL());
}

// Exports have no shared AssignSettings step as the imports do, so the settings are copied one by
// one. A setting added to the export type has to be added here as well, or a copy loses it.
void TGeoFeature::SetScheduledDbExport(TScheduledDbExport* Value) {
    if (!Value || Value == FScheduledDbExport) return;
    geofeature_detail::CopySchedule(*FScheduledDbExport, *Value);
    FScheduledDbExport->SetDatabaseId(Value->DatabaseId());
    FScheduledDbExport->SetTable(Value->Table());
    FScheduledDbExport->SetExportFields(Value->ExportFields());
    FScheduledDbExport->SetExportFormat(Value->ExportFormat());
}

// AssignSettings brings over what the imports have in common; the lines after it carry the
// settings of shape files alone.
void TGeoFeature::SetScheduledShpImport(TScheduledShpImport* Value) {
    if (!Value || Value == FScheduledShpImport) return;
    TScheduledShpImport& own = *FScheduledShpImport;
    geofeature_detail::CopySchedule(own, *Value);
    own.AssignSettings(*Value);
    own.SetShapeRoot(Value->ShapeRoot());
    own.SetShapeSearch(Value->ShapeSearch());
    own.SetAlwaysSearch(Value->AlwaysSearch());
    own.SetCheckPolygons(Value->CheckPolygons());
    own.SetEncoding(Value->Encoding());
    own.SetShapeFiles(Value->ShapeFiles());
}

// Works on the owned object like the other schedule setters, and copies the chosen detail table by
// its id, not as a table object.
void TGeoFeature::SetScheduledShpExport(TScheduledShpExport* Value) {
    if (!Value || Value == FScheduledShpExport) return;
    TScheduledShpExport& own = *FScheduledShpExport;
    geofeature_detail::CopySchedule(own, *Value);
    own.SetShapeFile(Value->ShapeFile());
    own.SetShapeFields(Value->ShapeFields());
    own.SetDetailTableId(Value->DetailTableId());
}

// The delimiters, decimal character and encoding travel together with the file name and column
// names, since the same text splits into other columns when one of them differs.
void TGeoFeature::SetScheduledCSVImport(TScheduledCSVImport* Value) {
    if (!Value || Value == FScheduledCSVImport) return;
    TScheduledCSVImport& own = *FScheduledCSVImport;
    geofeature_detail::CopySchedule(own, *Value);
    own.AssignSettings(*Value);
    own.SetCSV(Value->CSV());
    own.SetFieldDelim(Value->FieldDelim());
    own.SetTextDelim(Value->TextDelim());
    own.SetDecimalChar(Value->DecimalChar());
    own.SetEncoding(Value->Encoding());
    own.SetColumnNames(Value->ColumnNames());
}

// The counterpart of SetScheduledCSVImport for writing: the same format settings, with the choice
// of coordinates and fields in place of the column names.
void TGeoFeature::SetScheduledCSVExport(TScheduledCSVExport* Value) {
    if (!Value || Value == FScheduledCSVExport) return;
    TScheduledCSVExport& own = *FScheduledCSVExport;
    geofeature_detail::CopySchedule(own, *Value);
    own.SetCSV(Value->CSV());
    own.SetFieldDelim(Value->FieldDelim());
    own.SetTextDelim(Value->TextDelim());
    own.SetDecimalChar(Value->DecimalChar());
    own.SetEncoding(Value->Encoding());
    own.SetAllCoords(Value->AllCoords());
    own.SetSelectedFields(Value->SelectedFields());
}

// Empties the lists but keeps the list objects, so methods that walk them still work afterwards;
// the destructor frees the lists themselves.
void TGeoFeature::ReleaseReferences() {
    TCustomFeature::ReleaseReferences();
    ClearMemLabels();
    FDetailTables->Clear();
    FChildFeatures->Clear();
    FGeoQueries->Clear();
}

TCustomFeatures* TGeoFeature::GetChildFeatures() const { return FChildFeatures; }
TMapObjects* TGeoFeature::ChildObjects() const { return FChildFeatures; }
TMapObjects* TGeoFeature::ChildObjects2() const { return FGeoQueries; }
TMapObjects* TGeoFeature::ChildObjects3() const { return FDetailTables; }

// The switch between the two storages. An id of 0 or less means the class has no database class
// yet; BindTarvikClass sets the id, and from then on the database branches run.
bool TGeoFeature::IsOlderStore() const {
    return FFeatureClassId <= 0;
}

// Besides the flag, the shape of a class can make it a group: no allowed types, an undetermined
// type and at least one child. This catches groups that were built without the flag being set.
bool TGeoFeature::IsGroupClass() const {
    return GetIsGroup() || (GetAllowedTypes().Empty() && GetFeatureType() == TFeatureType::ftUndetermined &&
                            FChildFeatures && FChildFeatures->Count() > 0);
}

// The class one level up, or null at the top, where the list's parent is no feature class, and for
// a class that is in no list.
TGeoFeature* TGeoFeature::ParentFeature() const {
    auto* list = dynamic_cast<TGeoFeatures*>(GetCollection());
    return list ? dynamic_cast<TGeoFeature*>(list->Parent()) : nullptr;
}

// Call it again whenever the database class changes. The cached cursors go first because their SQL
// or parameters belong to the former class. The index pointer is borrowed from the layer and not
// owned. Null unbinds but leaves the class id, so the class still counts as a database class and
// SubFilter falls back on that id.
void TGeoFeature::BindTarvikClass(TFeatureClass* Value) {
    FRowCursor.reset();
    FKeyCursor.reset();
    FTarvikClass = Value;
    FRTree = nullptr;
    if (!Value) return;
    FFeatureClassId = Value->ClassId;
    FRTree = &Value->Layer().RTree();
}

// Null without a project, in a project of version 3.999 or lower that is not being upgraded, and
// when the connection is of another kind. Callers test for null and take it as having no database
// to work with.
TTarvikSQLite* TGeoFeature::ProjectDatabase() const {
    TProject* project = Project();
    // A project being converted to the project database already has it.
    if (!project || (project->MapVersion() <= 3.999 && !project->Upgrading())) return nullptr;
    TMapDatabase* db = project->ProjectDB();
    return db ? dynamic_cast<TTarvikSQLite*>(db->SQLConnection()) : nullptr;
}

// Returns a cursor kept for repeated lookups by id; the class owns it and the caller binds the
// FeatureId. It is replaced when the filter text changes, so the pointer should not be held across
// changes to the classes or a new binding.
TSQLCursor* TGeoFeature::EntityRowCursor() {
    TTarvikSQLite* db = ProjectDatabase();
    if (!db || !FTarvikClass) return nullptr;
    std::string filter = SubFilter();
    // The class ids are part of the SQL text and not parameters, so a changed set of ids needs a
    // newly prepared statement; comparing the texts detects that.
    if (!FRowCursor || filter != FRowCursorFilter) {
        FRowCursor = db->GetCursor(
            R"(SELECT Easting, Northing, Altitude, Measure, Label, Orientation, Geometry, Key1 FROM "features" WHERE FeatureId=? AND Deleted IS NULL AND FeatureClassId IN ()" +
            filter + ")");
        FRowCursorFilter = std::move(filter);
    }
    return FRowCursor.get();
}

// The counterpart of EntityRowCursor for lookups by key. It matches this class alone, without the
// filter for subclasses, and reads FeatureId in the last column where the other reads Key1.
TSQLCursor* TGeoFeature::EntityKeyCursor() {
    TTarvikSQLite* db = ProjectDatabase();
    if (!db) return nullptr;
    const int64_t classId = FeatureClassId();
    if (!FKeyCursor || classId != FKeyCursorClassId) {
        FKeyCursor = db->GetCursor(
            R"(SELECT Easting, Northing, Altitude, Measure, Label, Orientation, Geometry, FeatureId FROM "features" WHERE Key1=? AND FeatureClassId=? AND Deleted IS NULL)");
        FKeyCursorClassId = classId;
    }
    // The previous lookup may have left the statement in the middle of its rows, and SQLite
    // refuses new bindings until it is reset. Parameters count from 0 here: the class id is number
    // 1, and number 0, the key, is left to the caller.
    FKeyCursor->Reset();
    FKeyCursor->SetInt64(1, classId);
    return FKeyCursor.get();
}

// The text put between the parentheses of FeatureClassId IN (...). Unbound, it is the class's own
// id alone: id 12 gives "12".
std::string TGeoFeature::SubFilter() const {
    return FTarvikClass ? FTarvikClass->GetSubFilter() : IntToStr(FFeatureClassId);
}

// ---------------------------------------------------------------------------------------------
// tables

std::string TGeoFeature::AttributeTableName(const std::string& Name, TCollection* Collection) const {
    // Builds the name from the class and its ancestors, in lower case: "Pipes" below "Water" gives
    // "water_pipes", and "f_water_pipes" goes to CleanTableName.
    std::string result = LowerCase(Name.empty() ? GetName() : Name);
    // Name and Collection may replace the class's own, so the table name can be worked out for
    // another name or another place in the tree without changing the class.
    TCollection* list = Collection ? Collection : GetCollection();
    if (auto* features = dynamic_cast<TGeoFeatures*>(list))
        for (auto* owner = dynamic_cast<TGeoFeature*>(features->Parent()); owner; owner = owner->ParentFeature())
            result = LowerCase(owner->GetName()) + "_" + result;
    // The project database's own rule, so that the name looked for is the name it creates.
    return CleanTableName("f_" + result);
}

// Makes a table object tied to the class by FeatureId. It joins no list: the callers keep it in
// FAttributeTable or FFeatureTable, and the destructor frees it from there. The bracket is
// TProjectObject's, called by name, so the override below that opens a database transaction is
// passed over.
TMapTable* TGeoFeature::MakeTable(const std::string& Name, const std::string& Filter, int32_t Id) {
    // Made inside a bracket that is cancelled: the table object is no change of the project.
    TProjectObject::BeginUpdate();
    auto* table = Construct<TMapTable>(static_cast<TMapObject*>(this));
    table->TableName = Name;
    table->SetName(Name);
    table->Filter = Filter;
    // The same column on both sides links master and detail: the table shows the rows whose
    // FeatureId is that of the current feature.
    table->MasterFields = "FeatureId";
    table->IndexFieldNames = "FeatureId";
    table->SetId(Id);
    TProjectObject::CancelUpdate(false);
    return table;
}

// Made on first request and kept. A class of the older store gets null, as does one whose project
// has no database. Calling this can write to the database, because a missing table is created with
// the FeatureId column alone.
TMapTable* TGeoFeature::AttributeTable() {
    if (FAttributeTable || IsOlderStore()) return FAttributeTable;
    TTarvikSQLite* db = ProjectDatabase();
    if (!db) return nullptr;
    const std::string name = FTarvikClass ? FTarvikClass->AttributeTable : AttributeTableName();
    if (!name.empty() && !db->TableExists(name)) {
        db->GetCommand("CREATE TABLE " + QuoteName(name) + " (\"FeatureId\" INTEGER PRIMARY KEY)")->Execute();
        // The table was created by a plain SQL command, so the database's list of tables has to be
        // told about it separately.
        db->Tables().AddExisting(name);
    }
    FAttributeTable = MakeTable(name, std::string(), FAttributeTableId);
    // With no id stored yet, the one the table object reports becomes the class's. The next time
    // the object is made it gets the same id, so FindDetailTable can resolve references saved by
    // id.
    if (FAttributeTableId == 0) SetAttributeTableId(FAttributeTable->GetId());
    return FAttributeTable;
}

// The shared table narrowed to this class by a filter. It gets the fixed id 1, the number
// FindDetailTable tests for; the two have to agree.
TMapTable* TGeoFeature::FeatureTable() {
    if (FFeatureTable || IsOlderStore() || !FTarvikClass) return FFeatureTable;
    FFeatureTable = MakeTable("features", FTarvikClass->GetSubFilter2(), 1);
    return FFeatureTable;
}

void TGeoFeature::SetAttributeTableId(int32_t Value) {
    if (Value == FAttributeTableId) return;
    FAttributeTableId = Value;
    Changed();
}

// An equal value returns before Changed(), so assigning the same text again does not report a
// change.
void TGeoFeature::SetSource(const std::string& Value) {
    if (Value == FSource) return;
    FSource = Value;
    Changed();
}

// ---------------------------------------------------------------------------------------------
// entities

TEntity* TGeoFeature::CreateEntity(const std::string& Key) {
    // In the older store a group holds classes and no entities of its own. A database class may
    // have both subclasses and entities, hence the test on the store.
    if (IsOlderStore() && GetIsGroup()) throw EMapError("Cannot create entity in a group feature class");
    TEntity* entity = TCustomFeature::CreateEntity(Key);
    if (!entity) return nullptr;
    entity->SetFeature(this);
    if (!Key.empty()) entity->SetKey(Key);
    return entity;
}

// Makes an entity of a given kind directly, without the group test of CreateEntity. The caller
// owns the result.
TEntity* TGeoFeature::CreateEntity2(TFeatureType5 FType) {
    auto* entity = new TEntity(Project());
    entity->SetFeatureType(Ord(FType));
    entity->SetFeature(this);
    return entity;
}

// The two stores answer a missing id differently. For a database class the entity is returned
// carrying the id, with no look at the row, so a result here does not prove that the feature
// exists. For the older store the record is opened as a probe, and a missing one gives null.
TEntity* TGeoFeature::GetEntity(int64_t Id) {
    std::unique_ptr<TEntity> entity(CreateEntity(std::string()));
    if (!entity) return nullptr;
    entity->SetId(Id);
    if (!IsOlderStore()) return entity.release();
    std::unique_ptr<TStream> record = OpenEntityRecord(*entity);
    return record ? entity.release() : nullptr;
}

// A group asks its children first, in list order, and the first hit wins: a key present in two
// children resolves to the one nearer the start. Only then is the key tried on this class itself,
// where an empty entity means nothing is stored under it. The caller owns the result.
TEntity* TGeoFeature::GetEntity(const std::string& Key) {
    if (GetIsGroup())
        for (int i = 0; i < FChildFeatures->Count(); ++i)
            if (TEntity* found = FChildFeatures->GetItem(i)->GetEntity(Key)) return found;
    std::unique_ptr<TEntity> entity(CreateEntity(std::string()));
    if (!entity) return nullptr;
    entity->SetKey(Key);
    if (entity->IsEmpty()) return nullptr;
    return entity.release();
}

// Finds an entity by a column of choice. The older store has one key and ignores KeyField. With
// several rows matching, the first one fetched is taken.
TEntity* TGeoFeature::GetEntity(const std::string& KeyField, const std::string& Key) {
    if (IsOlderStore()) return GetEntity(Key);
    int64_t id = 0;
    if (geofeature_detail::IsIdField(KeyField)) {
        id = StrToInt64(Key);
    } else {
        TTarvikSQLite* db = ProjectDatabase();
        if (!db) return nullptr;
        auto cursor = db->GetCursor(GetIdFromKeySQL(KeyField), {Key});
        if (!cursor->Fetch()) return nullptr;
        id = cursor->GetInt64(0);
    }
    return GetEntity(id);
}

// Reads one feature with a cursor of its own, so a caller in the middle of EntityRowCursor's rows
// is not disturbed. Null for an id of 0 or less, an unbound class, a row flagged deleted, or a row
// outside the classes of SubFilter.
std::unique_ptr<TWKBFeature> TGeoFeature::GetWKB(int64_t FeatureId) {
    if (FeatureId <= 0 || !FTarvikClass) return nullptr;
    TTarvikSQLite* db = ProjectDatabase();
    if (!db) return nullptr;
    auto cursor = db->GetCursor(
        R"(SELECT Easting, Northing, Altitude, Measure, Label, Orientation, Geometry, Key1 FROM "features" WHERE FeatureId=? AND Deleted IS NULL AND FeatureClassId IN ()" +
            SubFilter() + ")",
        {FeatureId});
    if (!cursor->Fetch()) return nullptr;
    auto wkb = std::make_unique<TWKBFeature>();
    // The numbers are positions in the SELECT list above, with Key1 at 7. Changing the order of
    // the columns there means changing them here.
    ReadFeatureGeometry(*cursor, 0, 1, 2, 3, 4, 5, 6, *wkb);
    // A NULL measure means the feature has none, which differs from a measure of 0; the flag keeps
    // the two apart.
    wkb->HasM = !cursor->IsNull(3);
    wkb->FeatureId = FeatureId;
    wkb->LabelStr = cursor->IsNull(4) ? std::string() : cursor->GetText(4);
    wkb->Orientation = cursor->IsNull(5) ? 0 : cursor->GetFloat(5);
    wkb->Key1 = cursor->IsNull(7) ? std::string() : cursor->GetText(7);
    return wkb;
}

// Splits at the first dot: "f_pipes.Material" gives table "f_pipes" and column "Material". Without
// a dot the column belongs to "features", so "Key1" means the same as "features.Key1".
void TGeoFeature::SplitKeyField(const std::string& KeyField, std::string& Table, std::string& Column) {
    const size_t dot = KeyField.find('.');
    Table = dot == std::string::npos ? std::string("features") : KeyField.substr(0, dot);
    Column = dot == std::string::npos ? KeyField : KeyField.substr(dot + 1);
}

// Returns a query with one parameter, the key. It is empty when the key is the id itself, so
// callers settle that case first, as GetEntity and GetIdFromKey do.
std::string TGeoFeature::GetIdFromKeySQL(const std::string& KeyField) {
    if (geofeature_detail::IsIdField(KeyField)) return std::string();
    std::string table, column;
    SplitKeyField(KeyField, table, column);
    // The key field comes from the project's settings: quoted, it names a column and nothing more.
    std::string sql = "SELECT features.FeatureId FROM " + QuoteName(table);
    // The deletion flag and the class id are columns of "features", so another table has to be
    // joined to it for the conditions below. When the key column is in "features" itself they are
    // already at hand.
    if (table != "features") sql += " INNER JOIN features USING (FeatureId)";
    return sql + " WHERE " + QuoteName(table) + "." + QuoteName(column) +
           "=? AND features.Deleted IS NULL AND features.FeatureClassId IN (" + SubFilter() + ")";
}

// The reverse of GetIdFromKeySQL, with the id as parameter. The class condition is added for
// "features" alone, where FeatureClassId is a column; another table is read by its FeatureId.
std::string TGeoFeature::GetKeyFromIdSQL(const std::string& KeyField) {
    if (geofeature_detail::IsIdField(KeyField) || !FTarvikClass) return std::string();
    std::string table, column;
    SplitKeyField(KeyField, table, column);
    std::string sql = "SELECT " + QuoteName(table) + "." + QuoteName(column) + " FROM " + QuoteName(table) +
                      " WHERE FeatureId=?";
    if (table == "features") sql += " AND FeatureClassId IN (" + SubFilter() + ")";
    return sql;
}

// Not found is 0 from the database but can be -1 from the older store, when it has no key index.
// Test the result with > 0, as ContainsEntity does.
int64_t TGeoFeature::GetIdFromKey(const std::string& KeyField, const std::string& Key) {
    if (IsOlderStore()) return GetIdFromKey(Key);
    if (geofeature_detail::IsIdField(KeyField)) return StrToInt64(Key);
    TTarvikSQLite* db = ProjectDatabase();
    if (!db) return 0;
    auto cursor = db->GetCursor(GetIdFromKeySQL(KeyField), {Key});
    return cursor->Fetch() ? cursor->GetInt64(0) : 0;
}

int32_t TGeoFeature::GetIdFromKey(const std::string& Key) {
    return HasKeyIndex() ? FAttributes->GetId(0, Key) : -1;
}

// Ids of the older store have 32 bits. A larger one gives an empty text here, since the cast below
// would cut it down to the id of some other entity.
std::string TGeoFeature::GetKeyFromId(int64_t Id) {
    if (!FAttributes || Id <= 0 || Id > INT32_MAX) return std::string();
    return FAttributes->GetAttribute(int32_t(Id), 0);
}

void TGeoFeature::AttachOlderStore(std::unique_ptr<TEntityHandles> Handles,
                                   std::unique_ptr<TEntityAttributes> Attributes) {
    AttachEntityHandles(std::move(Handles));
    AttachAttributes(std::move(Attributes));
}

// Takes over the handle table, and null detaches it. The plain handle list is cleared because
// HandleCount and GetHandle read it whenever no table is attached, and old entries would then
// reappear.
void TGeoFeature::AttachEntityHandles(std::unique_ptr<TEntityHandles> Handles) {
    FEntities = std::move(Handles);
    FHandles.clear();
}

void TGeoFeature::AttachAttributes(std::unique_ptr<TEntityAttributes> Attributes) {
    FAttributes = std::move(Attributes);
}

// Attribute 0 is the key. The count is tested before GetItem(0), so an empty attribute list
// answers false instead of being indexed.
bool TGeoFeature::HasKeyIndex() const {
    return FAttributes && FAttributes->Count() > 0 && FAttributes->GetItem(0)->Indexed();
}

// FindValue leaves in index the place of Text in the sorted keys, so the entry just before it is
// the last key that sorts lower. Place 0 has nothing before it and gives an empty text.
std::string TGeoFeature::LastKeyBefore(const std::string& Text) {
    if (!HasKeyIndex()) return std::string();
    TEntityAttribute& key = *FAttributes->GetItem(0);
    int32_t index = 0;
    key.FindValue(Text, index, false);
    return index > 0 ? key.GetValue(key.AttributeIndex().Get(index - 1)) : std::string();
}

// Counts slots and not living entities. Ids start at 1 and MaxId() is one past the last: with
// MaxId() 6 there are 5 slots, for the ids 1 to 5. Callers that want entities skip slots with a
// negative handle.
int32_t TGeoFeature::HandleCount() const {
    return FEntities ? FEntities->MaxId() - 1 : static_cast<int32_t>(FHandles.size());
}

// Index counts from 0 while ids count from 1, hence the + 1 further down. Both branches throw on
// an index out of range, though with different exception types.
int32_t TGeoFeature::GetHandle(int32_t Index) const {
    if (!FEntities) return FHandles.at(static_cast<size_t>(Index));
    if (Index < 0 || Index >= HandleCount()) throw EListError(Format("List index out of bounds (%d)", Index));
    return FEntities->GetHandle(Index + 1);
}

std::unique_ptr<TStream> TGeoFeature::OpenEntityRecord(TEntity& Entity) {
    // An entity known only by its key finds its id in the key index.
    const int64_t id = Entity.GetId();
    // The range is tested before the cast to 32 bits, so a large id cannot turn into another
    // entity's. Null means there is no record to read.
    if (!FEntities || id <= 0 || id > INT32_MAX) return nullptr;
    const int32_t handle = FEntities->GetHandle(int32_t(id));
    if (handle <= 0) return nullptr;
    return std::make_unique<TStorageStream>(FEntities->EntityStore(), handle);
}

// An empty key is answered with false in the database branch without a query, as many rows may
// have no key.
bool TGeoFeature::ContainsEntity(const std::string& Key) {
    // A class of the project database keeps its keys in the shared table, not in a key index.
    if (!IsOlderStore()) return !Key.empty() && GetIdFromKey("features.Key1", Key) > 0;
    return GetIdFromKey(Key) > 0;
}

// Returns at once when the stores are attached already, so it can be called before each write. A
// project without an entity store leaves FEntities null, which SaveEntityRecord then refuses.
void TGeoFeature::AttachProjectStores() {
    TProject* project = Project();
    if (FEntities || !project || !project->EntityStore()) return;
    // A class made while the project is open joins the stores when it first writes.
    const double version = project->MapVersion();
    FEntities = std::make_unique<TEntityHandles>(this, *project->EntityStore(), version);
    if (!FAttributes && project->AttributeStore()) {
        FAttributes = std::make_unique<TEntityAttributes>(this, *project->AttributeStore(), version);
        // The key has to be the first attribute added: HasKeyIndex, GetIdFromKey and GetKeyFromId
        // read it as number 0.
        FAttributes->Add("Key", true, true);
    }
}

// Writes an entity over its old record, or into a new one when it has none. The order matters:
// stores attached and made writable, key read, id settled, record written, and the key index
// brought up to date last, under the final id.
void TGeoFeature::SaveEntityRecord(TEntity& Entity) {
    AttachProjectStores();
    if (FEntities) MakeWritable(FEntities->EntityStore());
    if (FAttributes) MakeWritable(FAttributes->AttributeStore());
    if (!FEntities) throw EMapError("The older store of \"" + GetName() + "\" cannot be written");
    // The key is taken before the id changes: a new entity's key is not in the index yet.
    const std::string key = Entity.GetKey();
    const int64_t stored = Entity.GetId();
    // An id that is unset or does not fit 32 bits becomes -1 and is treated as that of a new
    // entity.
    int32_t id = stored > 0 && stored <= INT32_MAX ? int32_t(stored) : -1;
    int32_t handle = FEntities->GetHandle(id);
    if (handle <= 0) {
        // Handle -1 asks the storage for a new record. Its handle, entered in the table, yields
        // the entity's id.
        TStorageStream made(FEntities->EntityStore(), -1);
        handle = made.Handle();
        id = FEntities->Add(handle);
    }
    Entity.SetId2(id);
    TStorageStream record(FEntities->EntityStore(), handle);
    // The old content is cut off first; otherwise a shorter record would keep the tail of the
    // longer one it replaces.
    record.SetSize(0);
    Entity.SaveToStream(record, FEntities->MapVersion());
    // The key index is touched only when the key has changed, which spares the index on a plain
    // change of geometry.
    if (FAttributes && FAttributes->Count() > 0 && FAttributes->GetAttribute(id, 0) != key)
        FAttributes->SetAttribute(id, 0, key);
}

// Entities without a stored id are ignored. The attributes go together with the record, as a key
// left in the index would lead GetIdFromKey to an id that has no record.
void TGeoFeature::DeleteEntityRecord(TEntity& Entity) {
    const int64_t id = Entity.StoredId();
    if (!FEntities || id <= 0 || id > INT32_MAX) return;
    MakeWritable(FEntities->EntityStore());
    if (FAttributes) {
        MakeWritable(FAttributes->AttributeStore());
        FAttributes->Delete(int32_t(id));
    }
    FEntities->DeleteById(int32_t(id));
}

// Reads the entities one after another until a label matches without regard to case, so a miss
// costs a pass over the whole class. Each entity is deleted only after Next() has returned the one
// that follows.
bool TGeoFeature::HasLabel(const std::string& LabelStr) {
    TEntityIterator it(this, false);
    for (std::unique_ptr<TEntity> e(it.First()); e; e.reset(it.Next()))
        if (SameText(e->GetLabelStr(), LabelStr)) return true;
    return false;
}

// One more than the highest key that sorts below eighteen nines: after "41" comes "42", and "41b"
// counts as 41 too. A class with an index but no lower key starts at "1"; without a key index the
// answer is empty.
std::string TGeoFeature::GetNewKey() {
    if (!HasKeyIndex()) return std::string();
    const std::string last = LastKeyBefore("999999999999999999");
    if (last.empty()) return "1";
    int64_t next = geofeature_detail::LeadingInteger(last) + 1;
    if (DbSync) {
        static std::mt19937 random{std::random_device{}()};
        // With DbSync on, 0 to 99 is added at random: after "41" the new key lies between "42" and
        // "141".
        next += static_cast<int64_t>(random() % 100);
    }
    return IntToStr(next);
}

// Numbers and empty texts are simply renumbered by GetNewKey. Other texts are kept when free and
// otherwise get a counter from 2 upwards: if "Valve" is taken the result is "Valve (2)", and if
// that is taken too, "Valve (3)".
std::string TGeoFeature::GetNewKeyFrom(const std::string& S) {
    int64_t number = 0;
    if (S.empty() || TryStrToInt64(S, number)) return GetNewKey();
    if (!ContainsEntity(S)) return S;
    for (int n = 2;; ++n) {
        const std::string candidate = S + " (" + IntToStr(n) + ")";
        if (!ContainsEntity(candidate)) return candidate;
    }
}

// ---------------------------------------------------------------------------------------------
// counts, kinds, bounds

int32_t TGeoFeature::GetEntityCount(bool Recurse) {
    int32_t count = 0;
    if (IsOlderStore()) {
        // A flagged group of the older store has no entities of its own, so its count is the sum
        // of its children and the handles are not looked at.
        if (Recurse && FIsGroup) {
            for (int i = 0; i < FChildFeatures->Count(); ++i) count += FChildFeatures->GetItem(i)->GetEntityCount(true);
            if (count > 0) FNotEmpty = true;
            return count;
        }
        for (int32_t i = 0; i < HandleCount(); ++i)
            if (GetHandle(i) >= 0) ++count;
        // The groups an import builds in a temporary project carry no group flag (that project
        // has the current map version); their classes count for them all the same.
        if (Recurse)
            for (int i = 0; i < FChildFeatures->Count(); ++i) count += FChildFeatures->GetItem(i)->GetEntityCount(true);
    } else {
        // An empty index is not taken as proof of an empty class: the rows are counted instead.
        // The query leaves out rows flagged deleted.
        if (FRTree && !FRTree->IsEmpty()) {
            count = FRTree->EntityCount();
        } else if (TTarvikSQLite* db = ProjectDatabase()) {
            auto cursor = db->GetCursor(R"(SELECT Count(*) FROM "features" WHERE FeatureClassId=? AND Deleted IS NULL)",
                                        {FFeatureClassId});
            if (cursor->Fetch()) count = cursor->GetInteger(0);
        }
        if (Recurse)
            for (int i = 0; i < FChildFeatures->Count(); ++i) count += FChildFeatures->GetItem(i)->GetEntityCount(true);
    }
    // The flag is only raised here. A count of zero leaves it alone, and EmptyHeld is what lowers
    // it.
    if (count > 0) FNotEmpty = true;
    return count;
}

// A flagged group passes the question down and adds up the answers; other classes leave the search
// by rectangle to the base class.
int32_t TGeoFeature::GetEntityCount(const TDRect& Rect, bool Recurse) {
    if (Recurse && FIsGroup) {
        int32_t count = 0;
        for (int i = 0; i < FChildFeatures->Count(); ++i) count += FChildFeatures->GetItem(i)->GetEntityCount(Rect, true);
        return count;
    }
    return TCustomFeature::GetEntityCount(Rect, Recurse);
}

// The leading 1 is the class itself; child classes and queries add their own totals.
int32_t TGeoFeature::GetFeatureCount() {
    return 1 + FChildFeatures->GetFeatureCount() + FGeoQueries->GetFeatureCount();
}

// Stops at the first entity found, which is cheaper than comparing GetEntityCount with 0. The
// children are asked only when the class itself holds nothing, and one that is not empty makes
// this class not empty either. Queries do not count.
bool TGeoFeature::IsEmpty() {
    bool empty = true;
    if (IsOlderStore()) {
        for (int32_t i = 0; i < HandleCount() && empty; ++i)
            if (GetHandle(i) >= 0) empty = false;
    } else if (FRTree && !FRTree->IsEmpty()) {
        empty = false;
    } else if (TTarvikSQLite* db = ProjectDatabase()) {
        // Rows flagged deleted are no entities: a class holding only such rows is empty.
        auto cursor = db->GetCursor("SELECT FeatureId FROM features WHERE FeatureClassId=? AND Deleted IS NULL LIMIT 1",
                                    {FFeatureClassId});
        empty = !cursor->Fetch();
    }
    if (!empty) return false;
    for (int i = 0; i < FChildFeatures->Count(); ++i)
        if (!FChildFeatures->GetItem(i)->IsEmpty()) return false;
    return true;
}

// The sources are tried in order: the layer of a bound class, the union of the children for a
// group, and otherwise the stored rectangle.
TDRect TGeoFeature::GetBoundsRect() const {
    // A class's extent takes in the classes below it, as its counts and lookups do.
    if (FTarvikClass) return FTarvikClass->Layer().GetBoundBox(true);
    if (IsGroupClass()) return FChildFeatures->BoundsRect();
    return FBoundsRect;
}

double TGeoFeature::IndexAccuracy() const {
    return FTarvikClass ? FTarvikClass->Layer().Accuracy : TCustomFeature::IndexAccuracy();
}

// A group of the older store reports the type its children share: two classes of lines give
// ftLines, one of lines and one of areas give ftUndetermined. A group marked as a network stays
// one whatever it holds, and nested groups are resolved by the same rule.
TFeatureType TGeoFeature::GetFeatureType() const {
    if (!IsOlderStore()) return TCustomFeature::GetFeatureType();
    if (!FIsGroup) return FFeatureType;
    if (FFeatureType == TFeatureType::ftNetwork) return TFeatureType::ftNetwork;
    if (FChildFeatures->Count() == 0) return TFeatureType::ftUndetermined;
    const TFeatureType first = FChildFeatures->GetItem(0)->GetFeatureType();
    for (int i = 1; i < FChildFeatures->Count(); ++i)
        if (FChildFeatures->GetItem(i)->GetFeatureType() != first) return TFeatureType::ftUndetermined;
    return first;
}

// The table is indexed by the ordinal of TFeatureType, so its order has to follow the enumeration.
// It shows the stored type and not the one GetFeatureType derives for a group.
std::string TGeoFeature::FeatureTypeStr() const {
    static const char* const names[] = {"Area", "Lines", "Text", "Symbol", "Image", "OLE", "Network", "Undetermined"};
    return names[Ord(FFeatureType)];
}

void TGeoFeature::SetAllowedTypes(TFeatureTypes5 Value) {
    if (Value == FAllowedTypes) return;
    TCustomFeature::SetAllowedTypes(Value);
    if (FTarvikClass) {
        FTarvikClass->SetAllowedTypes(Value);
        // While the project loads, the database class object learns the types but the layer is
        // left alone. Upgrade sets the layer itself for that reason.
        if (!Loading()) FTarvikClass->Layer().SetAllowedTypes(Value);
    }
}

// The class comes before its children and queries, so a list built this way has parents ahead of
// what is below them. Children are entered only for a group, unlike in CollectGeoFeatures.
void TGeoFeature::CollectFeatures(std::vector<TCustomFeature*>& List) {
    List.push_back(this);
    if (GetIsGroup()) FChildFeatures->CollectFeatures(List);
    FGeoQueries->CollectFeatures(List);
}

// In a project of a version above 3.999 groups are listed too, since a database class can hold
// entities beside its subclasses. In older ones a group is left out, but its children are still
// collected.
void TGeoFeature::CollectGeoFeatures(std::vector<TGeoFeature*>& List) {
    const bool database = Project() && Project()->MapVersion() > 3.999;
    if (database || !GetIsGroup()) List.push_back(this);
    FChildFeatures->CollectGeoFeatures(List);
}

void TGeoFeature::CollectGeoQueries(std::vector<TCustomFeature*>& List) {
    FGeoQueries->CollectGeoQueries(List);
    FChildFeatures->CollectGeoQueries(List);
}

// ---------------------------------------------------------------------------------------------
// detail tables

TMapTable* TGeoFeature::FindDetailTable(int32_t TableId) {
    // The class's own two tables are tried first, then its detail tables, then those of the
    // classes above, so a detail table defined on a parent serves the classes below it as well.
    if (!IsOlderStore()) {
        if (TableId == 1) return FeatureTable();
        // An id of 0 means that no attribute table is recorded yet. Without the first test, a
        // search for 0 would match that unset value and create the table.
        if (TableId != 0 && TableId == FAttributeTableId) return AttributeTable();
    }
    if (TMapTable* table = FDetailTables->GetById(TableId)) return table;
    TGeoFeature* parent = ParentFeature();
    return parent ? parent->FindDetailTable(TableId) : nullptr;
}

// Searches in the same order as the lookup by id. For a database class it calls AttributeTable(),
// so a mere search by name may create the attribute table.
TMapTable* TGeoFeature::FindDetailTable(const std::string& TableName) {
    if (!IsOlderStore()) {
        if (TableName == "features") return FeatureTable();
        if (TMapTable* attributes = AttributeTable(); attributes && attributes->TableName == TableName)
            return attributes;
    }
    if (TMapTable* table = FDetailTables->GetByTableName(TableName)) return table;
    TGeoFeature* parent = ParentFeature();
    return parent ? parent->FindDetailTable(TableName) : nullptr;
}

// ---------------------------------------------------------------------------------------------
// brackets

void TGeoFeature::BeginUpdate(bool NoTransaction) {
    // Brackets nest, and FTransactions counts those that really started a transaction. Pass the
    // same NoTransaction to the matching EndUpdate or CancelUpdate, or the count and the open
    // transactions no longer agree.
    TCustomFeature::BeginUpdate();
    if (NoTransaction) return;
    if (TTarvikSQLite* db = ProjectDatabase()) {
        db->Start(true);
        ++FTransactions;
    }
}

void TGeoFeature::EndUpdate(bool NoTransaction) {
    TCustomFeature::EndUpdate();
    // A bracket opened while there was no database started nothing, so with the count at 0 there
    // is nothing to commit.
    if (NoTransaction || FTransactions == 0) return;
    --FTransactions;
    if (TTarvikSQLite* db = ProjectDatabase()) db->Commit(false);
}

// Ends a bracket like EndUpdate but rolls the database back. ModifyProject goes to the object's
// bracket and has no effect on the rollback.
void TGeoFeature::CancelUpdate(bool ModifyProject, bool NoTransaction) {
    TCustomFeature::CancelUpdate(ModifyProject);
    if (NoTransaction || FTransactions == 0) return;
    --FTransactions;
    if (TTarvikSQLite* db = ProjectDatabase()) db->Rollback(false);
}

// ---------------------------------------------------------------------------------------------
// whole-class operations

void TGeoFeature::SetName(const std::string& Value) {
    // While loading, the name comes from the project and the database class is not renamed for it.
    // An unbound class or an unchanged name also needs no work in the database.
    if (Loading() || IsOlderStore() || !FTarvikClass || Value == GetName()) {
        TCustomFeature::SetName(Value);
        return;
    }
    // The database is renamed first: if that throws, the object still has its old name and the two
    // agree.
    FTarvikClass->Rename(Value);
    TCustomFeature::SetName(Value);
    // The attribute table's name is built from the class name, so a table object already made has
    // to follow the rename.
    if (FAttributeTable) FAttributeTable->TableName = FTarvikClass->AttributeTable;
}

// Moving a class to another list moves its database class below the new parent. Leaving a list,
// the end of the project and the deletion of the class pass through here as well, and the
// conditions keep them from being taken for a move.
void TGeoFeature::SetCollection(TCollection* Value) {
    TProject* project = Project();
    auto* target = dynamic_cast<TGeoFeatures*>(Value);
    if (FTarvikClass && target && project && !project->Destroying() && !FDeleting && !Destroying()) {
        if (TFeatureClass* parent = target->ParentDbClass()) FTarvikClass->ChangeParent(parent);
        TCustomFeature::SetCollection(Value);
        // The names of the ancestors are part of the table's name, so a new parent can change it.
        if (FAttributeTable) FAttributeTable->TableName = FTarvikClass->AttributeTable;
        return;
    }
    TCustomFeature::SetCollection(Value);
}

void TGeoFeature::DeleteTree() {
    // Set before anything goes: from here on SetCollection moves no database class, Empty leaves
    // the attribute rows alone and Upgrade does nothing.
    FDeleting = true;
    FRowCursor.reset();
    FKeyCursor.reset();
    // Walks backwards because a deleted item leaves the list; the indexes still to come stay
    // valid.
    for (int i = FChildFeatures->Count() - 1; i >= 0; --i) FChildFeatures->GetItem(i)->Delete();
    for (int i = FGeoQueries->Count() - 1; i >= 0; --i) FGeoQueries->GetItem(i)->Delete();
    if (FTarvikClass) {
        // The member is cleared before the database class is deleted, so code reached from that
        // call does not find a class that is going away.
        TFeatureClass* dbClass = FTarvikClass;
        FTarvikClass = nullptr;
        FRTree = nullptr;
        dbClass->Delete();
    }
}

// The contents go inside one transaction, and a failure on the way rolls it back through the
// guard. The object itself goes last, after the commit, so a failed deletion leaves it in the
// project. Nothing may touch its members after the final call.
void TGeoFeature::Delete() {
    FDeleting = true;
    BeginUpdate();
    TScopeGuard cancelUpdate([this] { CancelUpdate(true); });
    DeleteTree();
    // Dismissed before EndUpdate, so a failing commit is not followed by a second closing of the
    // same bracket.
    cancelUpdate.Dismiss();
    EndUpdate();
    TCustomFeature::Delete();
}

// Removes the entities of this class and, by recursion, of the classes below it. Rows are deleted
// for good here, including those only flagged as deleted. Queries and bounds are left to
// EmptyHeld, which for a database class waits for the commit.
void TGeoFeature::Empty(bool Sync) {
    TTarvikSQLite* db = IsOlderStore() ? nullptr : ProjectDatabase();
    if (db) {
        const std::string attributes = FTarvikClass ? FTarvikClass->AttributeTable : AttributeTableName();
        if (!FDeleting && !attributes.empty() && db->TableExists(attributes))
            db->Execute("DELETE FROM " + QuoteName(attributes));
        db->Execute(R"(DELETE FROM "features" WHERE FeatureClassId=?)", {FFeatureClassId});
    } else if (IsOlderStore()) {
        FHandles.clear();
        if (FEntities) {
            MakeWritable(FEntities->EntityStore());
            FEntities->Empty();
        }
        if (FAttributes) {
            MakeWritable(FAttributes->AttributeStore());
            FAttributes->Empty();
        }
        // The grid's records name entities that are gone.
        if (HasGrid()) ClearIndex(true);
    }
    // The class's index goes with its rows: emptied as an indexed change, it is rebuilt from
    // the rows when their deletion is rolled back.
    if (FTarvikClass)
        FTarvikClass->Layer().Empty();
    else if (FRTree)
        FRTree->Empty();
    // The statements above match this class's id alone, so each subclass has to empty itself.
    for (int i = 0; i < FChildFeatures->Count(); ++i) FChildFeatures->GetItem(i)->Empty(Sync);
    // What the class holds beside its rows (its queries' entities, its bounds) goes when the
    // deletion is committed: a refused import that emptied the class first leaves it whole.
    if (db) {
        // The flag is made on first use and shared with the callback, which can thus tell whether
        // the object still exists when the commit comes.
        if (!FAlive) FAlive = std::make_shared<bool>(true);
        db->AfterCommit([this, alive = FAlive, Sync] {
            if (*alive) EmptyHeld(Sync);
        });
    } else {
        // Without a database there is no commit to wait for and no rollback to guard against, so
        // the rest is emptied at once.
        EmptyHeld(Sync);
    }
}

// The second half of Empty. With Sync set, the counters and times of synchronising and storing are
// kept; otherwise they return to 0 for whichever of the two is switched on.
void TGeoFeature::EmptyHeld(bool Sync) {
    for (int i = 0; i < FGeoQueries->Count(); ++i) FGeoQueries->GetItem(i)->Empty(Sync);
    FBoundsRect = TDRect();
    FNotEmpty = false;
    FlagBoundsChanged();
    if (!Sync) {
        if (DbSync) {
            FDbSyncCount = 0;
            DbSyncTime = 0;
        }
        if (DbStore) {
            FDbStoreCount = 0;
            DbStoreTime = 0;
        }
    }
}

// Removes for good the rows flagged deleted, together with their attributes; living rows stay.
// Subclasses are not included, as the condition names this class's id alone.
void TGeoFeature::Vacuum() {
    TTarvikSQLite* db = ProjectDatabase();
    if (!db || IsOlderStore()) return;
    const std::string attributes = FTarvikClass ? FTarvikClass->AttributeTable : AttributeTableName();
    // The attribute rows have to go first, because their ids are found through the flagged rows of
    // "features". The other way round that query would find nothing and the attributes would stay
    // behind. The transaction keeps the two steps together.
    RunInTransaction(*db, [&] {
        if (!attributes.empty() && db->TableExists(attributes))
            db->Execute("DELETE FROM " + QuoteName(attributes) +
                            " WHERE FeatureId IN (SELECT FeatureId FROM features WHERE FeatureClassId=? AND Deleted=1)",
                        {FFeatureClassId});
        db->Execute("DELETE FROM features WHERE FeatureClassId=? AND Deleted=1", {FFeatureClassId});
    });
}

// Creates the database class for a class of the older store and binds it. A class that already has
// one is left alone, so a second call does nothing.
void TGeoFeature::Upgrade() {
    if (FDeleting || FFeatureClassId > 0) return;
    TTarvikSQLite* db = ProjectDatabase();
    if (!db || !db->RootFeatureClass) return;
    TGeoFeature* parent = ParentFeature();
    // Parents have to be upgraded before their children: the new class is created below the
    // parent's database class, and a parent not found ends in the assertion. A class at the top
    // goes below the root, id 1.
    const int32_t parentId = parent ? parent->FeatureClassId() : 1;
    TFeatureClass* parentClass =
        parentId == 1 ? db->RootFeatureClass : db->RootFeatureClass->FindSubclass(parentId);
    if (!parentClass) AssertionFailed("MapInterface", Format("Parent class %d not found", parentId).c_str());
    auto* created = dynamic_cast<TFeatureClass*>(parentClass->CreateSubClass(GetName()));
    using enum TFeatureType5;
    // The single type of the older class becomes the set of allowed types, so ftLines gives lines
    // alone. Types not listed in the switch keep the set they had.
    TFeatureTypes5 allowed = FAllowedTypes;
    switch (FFeatureType) {
        case TFeatureType::ftArea: allowed = {ft5Polygons}; break;
        case TFeatureType::ftLines: allowed = {ft5Lines}; break;
        case TFeatureType::ftSymbol: allowed = {ft5Points}; break;
        case TFeatureType::ftPicture: allowed = {ft5Raster}; break;
        default: break;
    }
    // Binding comes before SetAllowedTypes, which passes the types on to the bound class.
    BindTarvikClass(created);
    FIsGroup = false;
    SetAllowedTypes(allowed);
    // SetAllowedTypes returns early when the set is unchanged and skips the layer while loading,
    // so the new layer is given its types directly.
    if (created) created->Layer().SetAllowedTypes(allowed);
}

// A name given by the caller is used as it stands. Otherwise the first free one in the same list
// is taken: "Copy of Pipes", then "Copy (2) of Pipes", then "Copy (3) of Pipes".
std::string TGeoFeature::DuplicateName(const std::string& AsName) const {
    if (!AsName.empty()) return AsName;
    auto* list = dynamic_cast<TCustomFeatures*>(GetCollection());
    std::string candidate = "Copy of " + GetName();
    for (int n = 2; list && list->GetByName(candidate); ++n)
        candidate = "Copy (" + IntToStr(n) + ") of " + GetName();
    return candidate;
}

// Stores 0 as NULL, after which the two can no longer be told apart. That suits columns such as
// Orientation, where GetWKB reads NULL back as 0, but not a value like the measure, where NULL
// means there is none.
TDBVariant NumberOrNull(double Value) {
    if (Value == 0) return TDBNull{};
    return Value;
}

}  // namespace tarvik
