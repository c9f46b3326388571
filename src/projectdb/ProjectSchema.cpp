// The project schema: created on a new file and upgraded in place on an older one, at every
// connect. The statements are the file format that every other part of the program and other
// copies of the program read, so they are written out exactly and never reformatted.
//
// The schema is data: one step per table in the order the schema lists them (SchemaTables),
// each with the statements that make it and the columns and indexes older files lack, walked
// by CreateSchema. What no table of statements can say (the version guard, the class type of
// older files, the profiles of older data entry) is a small routine the step names.
#include "projectdb/ProjectDbServices.h"
#include "core/PublishedPropsJSON.h"
#include "platform/rtl/ScopeGuard.h"
#include "projectdb/SQLClasses.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace tarvik {

namespace projectschema_detail {

// Orders names by CompareText, so "M_Settings" and "m_settings" count as one element of a
// TNameSet. SQLite matches table names without regard to case, and a lookup that told them apart
// would take a present table for a missing one and run its CREATE TABLE, which fails.
struct TNoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const { return CompareText(a, b) < 0; }
};
using TNameSet = std::set<std::string, TNoCaseLess>;

// ---- statements that more than one step runs ----------------------------------------------

const char* const ActionsClassTypeSeed =
    R"(INSERT INTO "m_classtypes" ("ClassTypeId", "ClassTypeName", "EntityTable", "AttributeTablesPrefix", "AttributeTablesPK") VALUES (3, 'Actions', 'actions', 'a_', 'ActionId'))";
// IF NOT EXISTS lets this statement run again without an error. The other shared index statements
// lack it and fail when the name is taken, so they run only on a table just made, after a column
// just added, or behind an IndexExists check.
const char* const CreateDataEntryIndex =
    R"(CREATE INDEX IF NOT EXISTS "m_dataentry_ClassIdProfileGroupingOrdinal" ON "m_dataentry" (ClassId, Profile, Grouping, Ordinal))";
// A partial index: rows whose RevisionId is NULL take no space in it. SQLite uses it only for
// queries whose condition rules NULL out, such as an equality or a range on RevisionId.
const char* const FeaturesRevisionIndex =
    R"(CREATE INDEX "features_RevisionId" ON "features" ("RevisionId") WHERE "RevisionId" IS NOT NULL)";
const char* const ComponentsBarcodeIndex =
    R"(CREATE INDEX "components_Barcode" ON "components" ("Barcode") WHERE "Barcode" IS NOT NULL)";
// FeatureId leads, so this index also serves a search by FeatureId alone. It can't do the same for
// ComponentId, which is why that column has an index of its own below.
const char* const ActionsFeatureIndex =
    R"(CREATE INDEX "actions_FeatureId_ComponentId" ON "actions" ("FeatureId", "ComponentId"))";
const char* const ActionsComponentIndex =
    R"(CREATE INDEX "actions_ComponentId" ON "actions" ("ComponentId"))";
const char* const PhotographsSHA1Index = R"(CREATE INDEX photographs_SHA1 ON photographs (SHA1))";
const char* const PhotoLinkPhotoIndex =
    R"(CREATE INDEX "photographs_link_PhotoId" ON "photographs_link" ("PhotoId"))";
// The primary key of photographs_link starts with FeatureId, so it is no help in a search by
// component, action or photograph alone. Each of those three columns therefore has its own index;
// documents_link follows the same pattern.
const char* const PhotoLinkComponentIndex =
    R"(CREATE INDEX "photographs_link_ComponentId" ON "photographs_link" ("ComponentId"))";
const char* const PhotoLinkActionIndex =
    R"(CREATE INDEX "photographs_link_ActionId" ON "photographs_link" ("ActionId"))";
const char* const SketchesActionIndex = R"(CREATE INDEX "sketches_ActionId" ON "sketches" ("ActionId"))";
const char* const DocumentsSHA1Index = R"(CREATE INDEX documents_SHA1 ON documents (SHA1))";
const char* const DocumentLinkComponentIndex =
    R"(CREATE INDEX "documents_link_ComponentId" ON "documents_link" ("ComponentId"))";
const char* const DocumentLinkActionIndex =
    R"(CREATE INDEX "documents_link_ActionId" ON "documents_link" ("ActionId"))";
const char* const DocumentLinkDocumentIndex =
    R"(CREATE INDEX "documents_link_DocumentId" ON "documents_link" ("DocumentId"))";
const char* const FeatureChangesIndex =
    R"(CREATE INDEX "featurechanges_FeatureId" ON "featurechanges" (FeatureId))";
const char* const SQLScriptsScheduleIndex =
    R"(CREATE INDEX "sqlscripts_Schedule" ON "sqlscripts" ("Schedule") WHERE "Schedule" IS NOT NULL)";

// ---- the schema as a table of steps ---------------------------------------------------------

// What a step does beyond its statements; Created tells whether the step made its table.
using TSchemaHook = void (*)(TTarvikSQLite& Db, bool Created);

// A column that older files lack: added to a table that has not got it, then the statements
// that go with it run.
struct TSchemaColumn {
    const char* Name;
    // Put unquoted behind the column name in ALTER TABLE, so it may be anything SQLite accepts
    // there. Without a DEFAULT the rows already in the table hold NULL in the new column.
    const char* Type;
    // Run in order, and only in the connect that adds the column; a file that has the column is
    // taken to have what these statements make too. An empty list means the bare column is enough.
    std::vector<const char*> Then;
};

// An index that older files lack: made when no index of its name exists.
struct TSchemaIndex {
    // Must equal the index name written inside SQL. With a different name here, IndexExists would
    // keep missing the index and the next connect would fail on creating it a second time.
    const char* Name;
    const char* SQL;
};

// One table of the schema. A missing table is renamed from its older name when the file has
// that, else made by Create (the table, its indexes, its seed rows). A present one is brought
// up to date: Upgrade, then Columns, then Indexes. After runs either way, last.
struct TSchemaTable {
    // Serves as the name looked up in the file, as the target of a rename and as the table that
    // columns are added to, so it must match the name in Create. The entries of SchemaTables use
    // designated initialisers, which C++ requires in the order the members are declared here.
    const char* Name;
    // Run front to back: the CREATE TABLE comes first because the indexes and seed rows need it. A
    // change to a table belongs here for new files and in Columns or Indexes for existing ones,
    // since a present table never runs these statements.
    std::vector<const char*> Create;
    // Null when the table never had another name. A table renamed in this connect gets neither
    // Create nor Upgrade, Columns and Indexes; the two steps that set a former name, m_columns and
    // m_dataentry, list none of the last three.
    const char* FormerName = nullptr;
    // Present means present in the catalogue now, attached files included, rather than in the
    // list of tables read when the connection opened.
    bool AskCatalogue = false;
    // Called only for a table that was already there under its present name, so its Created
    // argument is false each time.
    TSchemaHook Upgrade = nullptr;
    std::vector<TSchemaColumn> Columns = {};
    std::vector<TSchemaIndex> Indexes = {};
    // Receives true only when Create ran; a renamed table counts as not created. It must be fit to
    // run at every connect that walks the schema.
    TSchemaHook After = nullptr;
};

// Returns true only when this call added the column. Callers hang their one-time work on that,
// such as filling old rows or making an index, so a later connect finds the column and repeats
// nothing.
bool AddColumnIfMissing(TTarvikSQLite& Db, const std::string& Table, const std::string& Column, const std::string& Type) {
    if (Db.ColumnPresent(Table, Column)) return false;
    Db.Execute("ALTER TABLE " + QuoteName(Table) + " ADD COLUMN " + QuoteName(Column) + " " + Type);
    return true;
}

// A newer schema is refused before anything is made.
void CheckSchemaVersion(TTarvikSQLite& Db, bool) {
    // Hangs on the first step, so m_settings exists by now whatever the file's age. A file without
    // the row, a new one included, counts as version 1 and passes; a stored 2 is refused, and the
    // exception ends the walk before the second step.
    Db.SchemaVersion = Db.GetSetting("SchemaVersion", 1);
    if (Db.SchemaVersion > 1)
        Db.ThrowException("The schema of " + Db.FileName +
                          " is for a newer version of Tarvik. Please update Tarvik to the latest version "
                          "in order to open this file.");
    // Only read, not compared: a higher SchemaVersion2 does not keep the file from opening.
    Db.SchemaVersion2 = Db.GetSetting("SchemaVersion2", 0);
}

// Older files had a class type "Parts" where the actions are now.
void ReplacePartsClassType(TTarvikSQLite& Db, bool) {
    std::string thirdType;
    // Both conditions are needed: a file without a class type 3 is left alone, and so is one where
    // type 3 already has another name, which makes the routine harmless to run at each connect.
    if (Db.SelectText("SELECT ClassTypeName FROM m_classtypes WHERE ClassTypeId=3", thirdType) && thirdType == "Parts") {
        // Frees id 3 for the seed row below, which names that id outright and would otherwise
        // break the primary key. Types 1 and 2 stay as they are.
        Db.Execute("DELETE FROM m_classtypes WHERE ClassTypeId>2");
        Db.Execute(ActionsClassTypeSeed);
        // No ClassId is given, so SQLite assigns a free one; an older file may already use 3 for a
        // class of its own. The m_classes step comes later in the schema, so this relies on the
        // file having that table. The plural name is turned into "Action" in memory by
        // LoadClassesAndSettings.
        Db.Execute(R"(INSERT INTO "m_classes" ("ParentClassId", "ClassTypeId", "ClassName", "AttributeTable") VALUES (0, 3, 'Actions', 'actions'))");
    }
}

// Data entry of a file made before profiles joins the first profile; then the profiles are read.
void JoinFirstProfile(TTarvikSQLite& Db, bool Created) {
    // True when m_dataprofiles was made in this connect, meaning the file knew no profiles. The
    // m_dataentry step stands earlier in the schema, so its table can be altered here.
    if (Created) {
        // An older data-entry table without profiles gets the column first (as profile 0), so
        // that its rows join the first profile instead of failing the upgrade.
        if (AddColumnIfMissing(Db, "m_dataentry", "Profile", "INTEGER")) Db.Execute("UPDATE m_dataentry SET Profile=0");
        // Profile 1 is the 'General' row the step has just inserted. A column added above was set
        // to 0 first because NULL would not match this condition: an old row goes from NULL to 0
        // to 1. In a new file the table is empty and nothing changes.
        Db.Execute("UPDATE m_dataentry SET Profile=1 WHERE Profile=0");
    }
    // The hook runs at each connect that walks the schema, so without the clearing a second run
    // would list the profiles twice.
    Db.Profiles.Clear();
    auto cursor = Db.GetCursor("SELECT ProfileId, ProfileName FROM m_dataprofiles ORDER BY ProfileId");
    // The object slot carries the ProfileId as a plain number: the row (1, 'General') becomes the
    // text "General" with the pointer value 1. Readers must cast it back to an integer and never
    // follow or delete it.
    while (cursor->Fetch())
        Db.Profiles.AddObject(cursor->GetText(1), reinterpret_cast<TObject*>(static_cast<intptr_t>(cursor->GetInt64(0))));
}

// From here on the metadata tables exist.
void MetadataMade(TTarvikSQLite& Db, bool) { Db.HasMetadata = true; }

// Numbered as the schema lists them.
const TSchemaTable SchemaTables[] = {
    // 1. Settings and the schema version.
    {.Name = "m_settings",
     .Create = {R"(CREATE TABLE "m_settings" ("Name" TEXT PRIMARY KEY, "Value" TEXT))"},
     .After = CheckSchemaVersion},
    // 2.-4. Class types and classes.
    {.Name = "m_classtypes",
     .Create = {R"(CREATE TABLE "m_classtypes" ("ClassTypeId" INTEGER PRIMARY KEY AUTOINCREMENT, "ClassTypeName" TEXT, "EntityTable" TEXT, "LinkTable" TEXT, "AttributeTablesPrefix" TEXT, "AttributeTablesPK" TEXT))",
                R"(INSERT INTO "m_classtypes" ("ClassTypeId", "ClassTypeName", "EntityTable", "AttributeTablesPrefix", "AttributeTablesPK") VALUES (1, 'Features', 'features', 'f_', 'FeatureId'))",
                R"(INSERT INTO "m_classtypes" ("ClassTypeId", "ClassTypeName", "EntityTable", "AttributeTablesPrefix", "AttributeTablesPK") VALUES (2, 'Components', 'components', 'c_', 'ComponentId'))",
                ActionsClassTypeSeed},
     .Upgrade = ReplacePartsClassType,
     .Columns = {{"LinkTable", "TEXT", {R"(UPDATE m_classtypes SET LinkTable="actions_link" WHERE ClassTypeId=3)"}}}},
    {.Name = "m_classes",
     .Create = {R"(CREATE TABLE "m_classes" ("ClassId" INTEGER PRIMARY KEY, "ParentClassId" INTEGER, "ClassTypeId" INTEGER, "ClassName" TEXT, "Ordinal" INTEGER, "AttributeTable" TEXT, "AppData" BLOB))",
                R"(INSERT INTO "m_classes" ("ClassId", "ParentClassId", "ClassTypeId", "ClassName", "AttributeTable") VALUES (1, 0, 1, 'Feature', 'features'))",
                R"(INSERT INTO "m_classes" ("ClassId", "ParentClassId", "ClassTypeId", "ClassName", "AttributeTable") VALUES (2, 0, 2, 'Component', 'components'))",
                R"(INSERT INTO "m_classes" ("ClassId", "ParentClassId", "ClassTypeId", "ClassName", "AttributeTable") VALUES (3, 0, 3, 'Action', 'actions'))"}},
    {.Name = "m_detailtables", .Create = {R"(CREATE TABLE "m_detailtables" ("ClassId" INTEGER, "TableName" TEXT))"}},
    // 5.-8. Column and lookup metadata. The seed rows write their texts as double-quoted
    // strings, as older files have them.
    {.Name = "m_columns",
     .Create = {R"(CREATE TABLE "m_columns" ("ColumnId" INTEGER PRIMARY KEY AUTOINCREMENT, "TableName" TEXT NOT NULL, "ColumnNumber" INTEGER NOT NULL, "ColumnName" TEXT NOT NULL, "AutoValue" TEXT, "LookupListId" INTEGER, "Label" TEXT, "Units" TEXT, "Notes" TEXT, "Exists" INTEGER))",
                R"(CREATE INDEX "m_columns_TableName_ColumnName" ON "m_columns" ("TableName", "ColumnName"))",
                R"(INSERT INTO "m_columns" ("TableName", "ColumnNumber", "ColumnName", "LookupListId", "Exists") VALUES ("features", 1, "Label", 0, 1))",
                R"(INSERT INTO "m_columns" ("TableName", "ColumnNumber", "ColumnName", "LookupListId", "Exists") VALUES ("features", 2, "Key1", 0, 1))",
                R"(INSERT INTO "m_columns" ("TableName", "ColumnNumber", "ColumnName", "LookupListId", "Exists") VALUES ("features", 3, "Key2", 0, 1))",
                R"(INSERT INTO "m_columns" ("TableName", "ColumnNumber", "ColumnName", "LookupListId", "Exists") VALUES ("features", 4, "Key3", 0, 1))",
                R"(INSERT INTO "m_columns" ("TableName", "ColumnNumber", "ColumnName", "LookupListId", "Exists") VALUES ("components", 1, "Barcode", 0, 1))",
                R"(INSERT INTO "m_columns" ("TableName", "ColumnNumber", "ColumnName", "LookupListId", "Exists") VALUES ("components", 2, "Key1", 0, 1))",
                R"(INSERT INTO "m_columns" ("TableName", "ColumnNumber", "ColumnName", "LookupListId", "Exists") VALUES ("components", 3, "Key2", 0, 1))",
                R"(INSERT INTO "m_columns" ("TableName", "ColumnNumber", "ColumnName", "LookupListId", "Exists") VALUES ("components", 4, "Key3", 0, 1))",
                R"(INSERT INTO "m_columns" ("TableName", "ColumnNumber", "ColumnName", "LookupListId", "Exists") VALUES ("actions", 1, "Date", 0, 1))",
                R"(INSERT INTO "m_columns" ("TableName", "ColumnNumber", "ColumnName", "LookupListId", "Exists") VALUES ("actions", 2, "Description", 0, 1))",
                R"(INSERT INTO "m_columns" ("TableName", "ColumnNumber", "ColumnName", "LookupListId", "Exists") VALUES ("actions", 3, "Status", 0, 1))",
                R"(INSERT INTO "m_columns" ("TableName", "ColumnNumber", "ColumnName", "LookupListId", "Exists") VALUES ("actions", 4, "Comments", 0, 1))"},
     .FormerName = "columns"},
    {.Name = "m_variables", .Create = {R"(CREATE TABLE "m_variables" ("Name" TEXT NOT NULL PRIMARY KEY, "Value"))"}},
    {.Name = "m_lookuplists",
     .Create = {R"(CREATE TABLE "m_lookuplists" ("LookupListId" INTEGER PRIMARY KEY, "ParentId" INTEGER DEFAULT 0, "ListName" TEXT, "SourceSQL" TEXT, "DisplayFormat" TEXT, "AllowAdd" BOOLEAN, "Hidden" BOOLEAN))"},
     .Columns = {{"SourceSQL", "TEXT", {}}, {"DisplayFormat", "TEXT", {}}}},
    {.Name = "m_lookupvalues",
     .Create = {R"(CREATE TABLE "m_lookupvalues" ("ValueId" INTEGER PRIMARY KEY, "LookupListId" INTEGER, "StoredCode" TEXT, "DisplayValue" TEXT, "DisplayOrdinal" INTEGER, "Hidden" BOOLEAN, "TimeStamp" TEXT DEFAULT CURRENT_TIMESTAMP, "DeviceId" INTEGER, "UserId" INTEGER))",
                R"(CREATE INDEX "m_lookupvalues_LookupListId_DisplayOrdinal" ON "m_lookupvalues" ("LookupListId", "DisplayOrdinal"))",
                "INSERT INTO m_lookupvalues (ValueId) VALUES (10000)"},
     .Columns = {{"StoredCode", "TEXT", {}}}},
    // 9.-11. Data entry, profiles and themes.
    {.Name = "m_dataentry",
     .Create = {R"(CREATE TABLE "m_dataentry" ("ClassId" INTEGER, "Profile" INTEGER, "Grouping" INTEGER, "Ordinal" INTEGER, "Heading" TEXT, "EntryType" INTEGER, "ColumnId" INTEGER, "DefaultValue" TEXT, "RememberLast" BOOLEAN, "Required" BOOLEAN, "Readonly" BOOLEAN, "ComponentClassId" INTEGER, "Indentation" INTEGER, "Appearance" INTEGER, "LeadingSpace" INTEGER))",
                CreateDataEntryIndex},
     .FormerName = "dataentry"},
    {.Name = "m_dataprofiles",
     .Create = {R"(CREATE TABLE "m_dataprofiles" ("ProfileId" INTEGER PRIMARY KEY, "ProfileName" TEXT))",
                "INSERT INTO m_dataprofiles VALUES (1, 'General')"},
     .After = JoinFirstProfile},
    {.Name = "m_themes",
     .Create = {R"(CREATE TABLE "m_themes" ("ThemeId" INTEGER PRIMARY KEY, "ClassId" INTEGER, "ParentThemeId" INTEGER, "ThemeName" TEXT, "Ordinal" INTEGER, "SQLStatement" TEXT, "AppData" BLOB))"},
     .After = MetadataMade},
    // 12.-15. Entities.
    {.Name = "features",
     .Create = {R"(CREATE TABLE "features" ("FeatureId" INTEGER PRIMARY KEY, "FeatureClassId" INTEGER, "Easting" NUMERIC, "Northing" NUMERIC, "Altitude" NUMERIC, "Measure" NUMERIC, "Label" TEXT, "Orientation" NUMERIC, "Geometry" BLOB, "Length" NUMERIC, "Area" NUMERIC, "Deleted" BOOLEAN, "RevisionId" INTEGER, "Key1" TEXT, "Key2" TEXT, "Key3" TEXT))",
                R"(CREATE INDEX "features_FeatureClassId" ON "features" ("FeatureClassId"))",
                R"(CREATE INDEX "features_Label" ON "features" ("Label") WHERE "Label" IS NOT NULL)",
                FeaturesRevisionIndex,
                R"(CREATE INDEX "features_Key1" ON "features" ("Key1") WHERE "Key1" IS NOT NULL)",
                R"(CREATE INDEX "features_Key2" ON "features" ("Key2") WHERE "Key2" IS NOT NULL)",
                R"(CREATE INDEX "features_Key3" ON "features" ("Key3") WHERE "Key3" IS NOT NULL)"},
     .Indexes = {{"features_RevisionId", FeaturesRevisionIndex}}},
    {.Name = "featurechanges",
     .Create = {R"(CREATE TABLE "featurechanges" (RevisionId INTEGER PRIMARY KEY AUTOINCREMENT, FeatureId INTEGER, "Timestamp" DATETIME, "DeviceId" INTEGER, "UserId" INTEGER))",
                FeatureChangesIndex}},
    {.Name = "components",
     .Create = {R"(CREATE TABLE "components" ("ComponentId" INTEGER PRIMARY KEY, "FeatureId" INTEGER, "ParentComponentId" INTEGER, "ComponentClassId" INTEGER, "Barcode" TEXT, "Key1" TEXT, "Key2" TEXT, "Key3" TEXT, "Timestamp" DATETIME, "DeviceId" INTEGER, "UserId" INTEGER))",
                R"(CREATE INDEX "components_ParentComponentId" ON "components" ("ParentComponentId"))",
                R"(CREATE INDEX "components_FeatureId" ON "components" ("FeatureId"))",
                R"(CREATE INDEX "components_ComponentClassId" ON "components" ("ComponentClassId", "ComponentId"))",
                ComponentsBarcodeIndex},
     .Columns = {{"Barcode", "TEXT", {ComponentsBarcodeIndex}}}},
    {.Name = "actions",
     .Create = {R"(CREATE TABLE "actions" ("ActionId" INTEGER PRIMARY KEY, "FeatureId" INTEGER, "ComponentId" INTEGER, "ParentActionId" INTEGER, "ActionClassId" INTEGER, "Date" DATETIME, "Description" TEXT, "Status" TEXT, "Comments" TEXT, "Timestamp" DATETIME, "UserId" INTEGER))",
                R"(CREATE INDEX "actions_ParentActionId" ON "actions" ("ParentActionId"))",
                ActionsFeatureIndex,
                ActionsComponentIndex,
                R"(CREATE INDEX "actions_ActionClassId" ON "actions" ("ActionClassId", "ActionId"))"},
     .Columns = {{"FeatureId",
                  "INTEGER",
                  {R"(ALTER TABLE "actions" ADD COLUMN "ComponentId" INTEGER)", ActionsFeatureIndex, ActionsComponentIndex}}}},
    // The links of actions to features and components: the class tree, the emptying of a
    // feature class and the purge all read and write this table, so every database has it.
    {.Name = "actions_link",
     .Create = {R"(CREATE TABLE "actions_link" ("FeatureId" INTEGER, "ComponentId" INTEGER, "ActionId" INTEGER, PRIMARY KEY ("FeatureId", "ComponentId", "ActionId")))",
                R"(CREATE INDEX "actions_link_ComponentId" ON "actions_link" ("ComponentId"))",
                R"(CREATE INDEX "actions_link_ActionId" ON "actions_link" ("ActionId"))"}},
    // 16.-20. Photographs, sketches and documents.
    {.Name = "photographs",
     .Create = {R"(CREATE TABLE "photographs" ("PhotoId" INTEGER PRIMARY KEY, "Description" TEXT, "FileName" TEXT, "TimeStamp" DATETIME, "Tags" TEXT, "DeviceId" INTEGER, "UserId" INTEGER, "GPSLatitude" NUMBER, "GPSLongitude" NUMBER, "GPSAltitude" NUMBER, "SHA1" BLOB))",
                PhotographsSHA1Index},
     .Columns = {{"SHA1", "BLOB", {}}},
     .Indexes = {{"photographs_SHA1", PhotographsSHA1Index}}},
    {.Name = "photographs_link",
     .Create = {R"(CREATE TABLE "photographs_link" ("FeatureId" INTEGER, "ComponentId" INTEGER, "ActionId" INTEGER, "PhotoId" INTEGER, PRIMARY KEY ("FeatureId", "ComponentId", "ActionId", "PhotoId")))",
                PhotoLinkComponentIndex, PhotoLinkActionIndex, PhotoLinkPhotoIndex},
     .Indexes = {{"photographs_link_PhotoId", PhotoLinkPhotoIndex},
                 {"photographs_link_ComponentId", PhotoLinkComponentIndex},
                 {"photographs_link_ActionId", PhotoLinkActionIndex}}},
    {.Name = "sketches",
     .Create = {R"(CREATE TABLE "sketches" ("SketchId" INTEGER PRIMARY KEY, "FeatureId" INTEGER, "ComponentId" INTEGER, "ActionId" INTEGER, "Sketch" BLOB, "TimeStamp" TEXT, "DeviceId" INTEGER, "UserId" INTEGER, "GPSLatitude" NUMBER, "GPSLongitude" NUMBER, "GPSAltitude" NUMBER))",
                R"(CREATE INDEX "sketches_FeatureId" ON "sketches" ("FeatureId"))",
                R"(CREATE INDEX "sketches_ComponentId" ON "sketches" ("ComponentId"))",
                SketchesActionIndex},
     .Columns = {{"ActionId", "INTEGER", {SketchesActionIndex}}}},
    {.Name = "documents",
     .Create = {R"(CREATE TABLE documents ("DocumentId" INTEGER PRIMARY KEY, "FileName" TEXT, "Title" TEXT, "Author" TEXT, "Description" TEXT, "Date" DATETIME, "Tags" TEXT, "SHA1" BLOB))",
                DocumentsSHA1Index},
     .AskCatalogue = true,
     .Columns = {{"SHA1", "BLOB", {}}},
     .Indexes = {{"documents_SHA1", DocumentsSHA1Index}}},
    {.Name = "documents_link",
     .Create = {R"(CREATE TABLE "documents_link" ("FeatureId" INTEGER NOT NULL, "ComponentId" INTEGER NOT NULL, "ActionId" INTEGER NOT NULL, "DocumentId" INTEGER NOT NULL, PRIMARY KEY ("FeatureId", "ComponentId", "ActionId", "DocumentId")))",
                DocumentLinkComponentIndex, DocumentLinkActionIndex, DocumentLinkDocumentIndex},
     .AskCatalogue = true,
     .Indexes = {{"documents_link_ComponentId", DocumentLinkComponentIndex},
                 {"documents_link_ActionId", DocumentLinkActionIndex},
                 {"documents_link_DocumentId", DocumentLinkDocumentIndex}}},
    // 21.-23. Users, devices and ids.
    {.Name = "users",
     .Create = {R"(CREATE TABLE "users" ("Id" INTEGER PRIMARY KEY AUTOINCREMENT, "Name" TEXT, "Password" TEXT, "Inactive" BOOLEAN, "SuperUser" BOOLEAN, "ServerId" INTEGER, "GroupId" INTEGER))"},
     .Columns = {{"SuperUser", "BOOLEAN", {}}, {"ServerId", "INTEGER", {}}, {"GroupId", "INTEGER", {}}}},
    {.Name = "groups",
     .Create = {R"(CREATE TABLE "groups" ("Id" INTEGER PRIMARY KEY AUTOINCREMENT, "Name" TEXT, Privileges INTEGER))",
                R"(INSERT INTO "groups" (Id, Name, Privileges) VALUES (1, 'Administrators', 1))",
                R"(INSERT INTO "groups" (Id, Name, Privileges) VALUES (2, 'Guests', 2))",
                R"(INSERT INTO "groups" (Id, Name, Privileges) VALUES (3, 'Data capturers', 74))"}},
    {.Name = "devicessync", .Create = {R"(CREATE TABLE "devicessync" ("DeviceId" INTEGER PRIMARY KEY, "RevisionId" INTEGER))"}},
    {.Name = "id_sequence", .Create = {R"(CREATE TABLE "id_sequence" ("Id" INTEGER PRIMARY KEY AUTOINCREMENT))"}},
    {.Name = "tablefilters",
     .Create = {R"(CREATE TABLE "tablefilters" ("TableName" TEXT NOT NULL, "Filter" TEXT NOT NULL, "LastUse" DATETIME NOT NULL, PRIMARY KEY ("TableName", "Filter")))"}},
    // 24.-26. Scripts and the SQL console.
    {.Name = "sqlhistory",
     .Create = {R"(CREATE TABLE "sqlhistory" ("SQL" TEXT NOT NULL PRIMARY KEY, "LastUse" DATETIME NOT NULL))",
                R"(CREATE INDEX "sqlhistory_LastUse" ON "sqlhistory" ("LastUse"))"}},
    {.Name = "sqlscripts",
     .Create = {R"(CREATE TABLE "sqlscripts" ("ScriptId" INTEGER PRIMARY KEY, "ParentId" INTEGER, "Ordinal" INTEGER, "Title" TEXT, "Description" TEXT, "SQL" TEXT, "SuperUser" BOOLEAN, "Public" BOOLEAN, "Logged" BOOLEAN, "Action" INTEGER, "FileName" TEXT, "Schedule" TEXT))",
                R"(CREATE INDEX "sqlscripts_ParentId" ON "sqlscripts" ("ParentId"))",
                SQLScriptsScheduleIndex},
     .Columns = {{"Public", "BOOLEAN", {}},
                 {"Logged", "BOOLEAN", {}},
                 {"Action", "INTEGER", {}},
                 {"FileName", "TEXT", {}},
                 {"Schedule", "TEXT", {SQLScriptsScheduleIndex}}}},
    {.Name = "sqltabs", .Create = {R"(CREATE TABLE "sqltabs" ("TabNo" INTEGER PRIMARY KEY, "SQL" TEXT))"}},
};

// 27.-29. Late column upgrades and the triggers of an older layout, on the tables as the steps
// above left them.
void LateUpgrades(TTarvikSQLite& Db) {
    Db.InvalidateTables();
    // The index covers the new column, so it can only be made after it. A featurechanges table
    // made by its own step has both already and is passed over.
    if (AddColumnIfMissing(Db, "featurechanges", "FeatureId", "INTEGER")) Db.Execute(FeatureChangesIndex);
    // Reached when the file already had m_dataprofiles but its data entry has no Profile column.
    // If the profiles table was made in this connect, JoinFirstProfile has already added the
    // column. Rows handled here stay in profile 0.
    if (AddColumnIfMissing(Db, "m_dataentry", "Profile", "INTEGER")) {
        Db.Execute("UPDATE m_dataentry SET Profile=0");
        // Must come before the index below, which covers Grouping as well as Profile. Old rows get
        // 0 instead of the NULL that ADD COLUMN leaves.
        if (AddColumnIfMissing(Db, "m_dataentry", "Grouping", "INTEGER")) Db.Execute("UPDATE m_dataentry SET Grouping=0");
        Db.Execute(CreateDataEntryIndex);
    }
    AddColumnIfMissing(Db, "m_dataentry", "Readonly", "BOOLEAN");
    // Does nothing when the block above has added the column; it serves files that have Profile
    // but not yet Grouping.
    AddColumnIfMissing(Db, "m_dataentry", "Grouping", "INTEGER");
    // One trigger stands for the whole set of four. The drops still say IF EXISTS, so a file that
    // holds only some of them does not stop the upgrade.
    if (Db.TriggerExists("features_inserted")) {
        Db.Execute("DROP TRIGGER IF EXISTS features_inserted");
        Db.Execute("DROP TRIGGER IF EXISTS features_updated");
        Db.Execute("DROP TRIGGER IF EXISTS features_softdeleted");
        Db.Execute("DROP TRIGGER IF EXISTS features_deleted");
    }
}

}  // namespace projectschema_detail

// Brings an open handle to a usable connection: list the tables, create or upgrade the schema,
// load classes and settings, log in, then set up what lives only for this connection. Each stage
// reads what the one before it made, so the order is fixed. Without a handle it returns and leaves
// Connected untouched.
void TTarvikSQLite::InitDB() {
    if (!ConnectionH) return;
    // Turned true only by the last line, so an exception or a refused login on the way leaves the
    // object marked as not connected.
    Connected = false;
    std::vector<std::string> tables;
    {
        // Read inside a transaction that is always rolled back: reading never writes.
        TStringList names;
        Start(false);
        // Covers the case where the query throws. On the normal path the call to Run ends the
        // transaction sooner, before the page size is set and before the schema work opens a
        // transaction of its own.
        TScopeGuard rollback([this] { Rollback(); });
        SelectTextList("SELECT name FROM sqlite_master WHERE type='table'", names, true);
        rollback.Run();
        for (int i = 0; i < names.Count(); ++i) tables.push_back(names[i]);
        // SQLite fixes the page size when the first content is written, so this must come before
        // CreateSchema. On a file that already has tables it would have no effect short of a
        // VACUUM.
        if (tables.empty() && !ReadOnly) Execute("PRAGMA page_size=8192");
    }
    // A positive cache_size counts pages, not bytes: 4000 pages of 8192 bytes are 32,768,000
    // bytes, about 32 MB at most. A file made with smaller pages gets a proportionally smaller
    // cache.
    if (!IsSecondary) Execute("PRAGMA cache_size=4000");
    RegisterFunctions();
    if (tables.empty() && !ReadOnly) {
        // A new database is made in one commit, its first classes and settings with its schema:
        // each commit waits for the disk (a sync of the journal twice, of the folder and of the
        // file), behind whatever another program queued there. It has no sidecars to attach.
        RunInTransaction(
            *this,
            [&] {
                // LoadClassesAndSettings calls RunInTransaction itself and so runs nested here.
                // The schema must come first because the load reads m_classes and m_settings.
                CreateSchema(tables);
                HasMetadata = true;
                LoadClassesAndSettings();
            },
            false);
    } else {
        // A read-only connection skips the whole upgrade, so the code after this cannot count on a
        // step or one of its hooks having run.
        if (!ReadOnly) RunInTransaction(*this, [&] { CreateSchema(tables); }, false);
        // The m_themes step sets this through its hook, but a read-only connection walks no steps
        // and needs it set here.
        HasMetadata = true;
        PlayBackSidecarJournals();
        // The results of this call and the next are dropped; both are made for their effect on the
        // connection, and before the classes and settings are loaded.
        HasDoc();
        HasJpg();
        LoadClassesAndSettings();
    }
    // A file without users needs no login and goes straight on. LoadClassesAndSettings has run by
    // now in either branch, LoadMapUsers with it.
    if (MapUsers && MapUsers->RowCount > 0) {
        const TProjectLoginHandler& login = ProjectLoginHandler();
        // A missing handler counts as a refusal, the same as one that returns false. The schema
        // upgrade is already committed by then, but no scheduled script is loaded, the selection
        // table is not made and Connected stays false.
        if (!login || !login(*this)) return;
    }
    LoadScheduledScripts();
    // A temporary table belongs to this connection and is kept out of the project file, so it
    // works on a read-only file and other connections do not see it. There is no IF NOT EXISTS:
    // the handle must not have been through here before.
    Execute("CREATE TEMPORARY TABLE currentselection (FeatureId INTEGER PRIMARY KEY, FeatureClassId INTEGER)");
    // An index has to live in the same database as its table, hence the temp prefix. With
    // FeatureId as second column, the selected features of one class can be read from the index
    // alone.
    Execute("CREATE INDEX temp.currentselection_FeatureClassId ON currentselection (FeatureClassId, FeatureId)");
    Connected = true;
}

// Walks SchemaTables once, in order, and makes, renames or updates each table. The caller must
// hold a writable connection and run it in a transaction, so that a failing statement does not
// leave half a schema. The order of the steps matters to the hooks: JoinFirstProfile needs
// m_dataentry, and LateUpgrades needs the tables of all steps.
void TTarvikSQLite::CreateSchema(const std::vector<std::string>& tableList) {
    using namespace projectschema_detail;
    // A snapshot from before the first step; tables made or renamed during the walk do not show up
    // in it.
    const TNameSet listed(tableList.begin(), tableList.end());
    for (const TSchemaTable& table : SchemaTables) {
        const bool present = table.AskCatalogue ? TableExists(table.Name) : listed.count(table.Name) > 0;
        bool created = false;
        // An old name counts only when the new one is absent. A file with "columns" and no
        // "m_columns" has that table renamed, and its rows and indexes move with it, so the seed
        // rows are not inserted a second time. If both exist, the new name is used and the old
        // table is left alone.
        if (!present && table.FormerName && listed.count(table.FormerName) > 0) {
            Execute(std::string("ALTER TABLE ") + table.FormerName + " RENAME TO " + table.Name);
        } else if (!present) {
            for (const char* statement : table.Create) Execute(statement);
            created = true;
        } else {
            // Goes before the columns because their statements may touch rows it writes: for
            // m_classtypes the new Actions row must exist when LinkTable is added and filled for
            // ClassTypeId 3.
            if (table.Upgrade) table.Upgrade(*this, false);
            // Take an actions table without FeatureId: the column is added, then its Then list
            // adds ComponentId, makes the index over both columns and last the one on ComponentId.
            // A table that has FeatureId already skips all of that.
            for (const TSchemaColumn& column : table.Columns)
                if (AddColumnIfMissing(*this, table.Name, column.Name, column.Type))
                    for (const char* statement : column.Then) Execute(statement);
            // Follows the columns since an index may cover one of them: photographs_SHA1 can't be
            // made until an older photographs table has received SHA1.
            for (const TSchemaIndex& index : table.Indexes)
                if (!IndexExists(index.Name)) Execute(index.SQL);
        }
        if (table.After) table.After(*this, created);
    }
    LateUpgrades(*this);
}

// Fills the object from the file: tracked tables, class types and their root classes, then
// settings and users. InitDB calls it after any schema work, for read-only files too; the one part
// that writes, the move of Key1, checks ReadOnly itself.
void TTarvikSQLite::LoadClassesAndSettings() {
    RunInTransaction(*this, [&] {
        TStringList tracked;
        // UNION drops repeats, so a table shared by several classes comes up once. A name for
        // which no table is found is skipped below.
        SelectTextList("SELECT AttributeTable FROM m_classes UNION SELECT TableName FROM m_detailtables",
                       tracked, true);
        for (int i = 0; i < tracked.Count(); ++i)
            if (TSQLTable* t = Tables().Find(tracked[i], true, true)) t->TrackColumns = true;
        ClassTypes->Load();
        FeatureTable = Tables().Find("features", true, true);
        // Only the absence of the column starts the copy, so it happens once per file. A read-only
        // file stays as it is.
        if (!ReadOnly && !ColumnPresent("features", "Key1")) {
            // Older databases kept the key in the attribute tables.
            Execute(R"(ALTER TABLE "features" ADD COLUMN "Key1" TEXT)");
            TStringList attributeTables;
            SelectTextList("SELECT AttributeTable FROM m_classes", attributeTables, true);
            for (int i = 0; i < attributeTables.Count(); ++i) {
                const std::string& table = attributeTables[i];
                // Skips classes without an attribute table, tables that hold no key, and features
                // itself, which has just received an empty Key1 and would only be copied onto
                // itself.
                if (table.empty() || SameText(table, "features") || !ColumnPresent(table, "Key1")) continue;
                auto rows = GetCursor("SELECT FeatureId, Key1 FROM " + QuoteName(table));
                // One prepared command serves all rows of the table, matched by FeatureId. Should
                // two attribute tables hold the same feature, the one read later wins.
                auto update = GetCommand("UPDATE features SET Key1=? WHERE FeatureId=?");
                while (rows->Fetch()) update->ExecuteParams({rows->GetText(1), rows->GetInt64(0)});
            }
        }
        ComponentTable = Tables().Find("components", true, true);
        // Gives null when the type is missing or has no root class. The pointer is borrowed: the
        // class type keeps ownership, so the three root members below are good only as long as the
        // loaded class types are.
        auto root = [&](int typeId) -> TSQLClass* {
            TSQLClassType* type = ClassTypes->GetByTypeId(typeId);
            return type ? type->RootClass.get() : nullptr;
        };
        // The numbers are the ClassTypeId values the schema seeds: 1 features, 2 components, 3
        // actions. The cast yields null when there is no root or when it is of another class, so
        // users of these members must allow for null.
        RootFeatureClass = dynamic_cast<TFeatureClass*>(root(1));
        RootComponentClass = dynamic_cast<TComponentClass*>(root(2));
        RootActionClass = dynamic_cast<TActionClass*>(root(3));
        const std::pair<TSQLClass*, const char*> singular[] = {
            {RootFeatureClass, "Feature"}, {RootComponentClass, "Component"}, {RootActionClass, "Action"}};
        // Changes only the exact plural: "Features" becomes "Feature", while a root that was given
        // some other name keeps it. The new name is set on the loaded object; nothing is written
        // to m_classes here.
        for (const auto& [cls, name] : singular)
            if (cls && cls->Name == std::string(name) + "s") cls->Name = name;

        // Read here as well as in CheckSchemaVersion, because a read-only connection never runs
        // that hook and would otherwise be left without the two versions.
        SchemaVersion = GetSetting("SchemaVersion", 1);
        SchemaVersion2 = GetSetting("SchemaVersion2", 0);
        ServerId = GetSetting("ServerId", 0);
        MaxServerId = GetSetting("MaxServerId", 1);
        // A missing row gives 1 and stays 1; a stored value of 0 or less becomes 1000.
        if (MaxServerId < 1) MaxServerId = 1000;
        // Only "WKB", in upper or lower case, selects that format; any other text falls back to
        // delta encoding. The coordinate type below works the same way, with spherical as the
        // fallback.
        GeometryFormat = SameText(GetSetting("GeometryFormat", "DeltaEncoded"), "WKB") ? gfWKB : gfDeltaEncoded;
        CoordinateType = SameText(GetSetting("CoordinateType", "Spherical"), "Projected") ? ctProjected : ctSpherical;
        // Needs CoordinateType from the line above, since each kind of coordinate has its own
        // setting and default.
        TwoDAcc = CoordinateType == ctProjected ? GetSetting("ProjectedAcc", 0.01) : GetSetting("LatLonAcc", 0.0000001);
        AltAcc = GetSetting("AltAcc", 0.01);
        GPSLogInterval = GetSetting("GPSLogInterval", 60);
        ActiveProfile = GetSetting("DefaultProfile", 1);
        SyncFrequency = GetSetting("SyncFrequency", 0);
        // Turns an accuracy into a number of decimal places: 0.01 gives log10(100) = 2 and
        // 0.0000001 gives 7. Rounding matters because the logarithm may come out just under a
        // whole number, which the cast alone would cut to 6. An accuracy between powers of ten
        // goes to the nearest: 0.005 gives 2.3 and so 2. The setting must be above zero.
        TwoDScale = static_cast<int32_t>(std::lround(std::log10(1 / TwoDAcc)));
        AltScale = static_cast<int32_t>(std::lround(std::log10(1 / AltAcc)));

        LoadMapUsers();
    }, false);
}

void TTarvikSQLite::LoadScheduledScripts() {
    // Emptied first, so that a repeated call replaces the scripts and does not keep any that have
    // since lost their schedule.
    ScheduledScripts.clear();
    // The name is a path of at most three levels: a script "Totals" under "Monthly" under
    // "Reports" reads "Reports->Monthly->Totals". Without a parent, NULL joined to '->' is NULL,
    // and ifnull turns that into an empty string, leaving just "Totals". Both joins go by primary
    // key, so a script yields one row.
    auto cursor = GetCursor(
        "SELECT A.ScriptId, ifnull(C.Title||'->', '')||ifnull(B.Title||'->', '')||A.Title AS Title, "
        "A.SQL, A.Schedule, B.Title FROM sqlscripts A LEFT JOIN sqlscripts B ON A.ParentId=B.ScriptId "
        "LEFT JOIN sqlscripts C ON B.ParentId=C.ScriptId WHERE A.Schedule IS NOT NULL ORDER BY "
        "C.Ordinal, B.Ordinal, A.Ordinal");
    while (cursor->Fetch()) {
        auto script = std::make_unique<TScheduledScript>(this);
        script->ScriptId = cursor->GetInteger(0);
        script->ScriptName = cursor->GetText(1);
        script->SQL = cursor->GetText(2);
        const std::string schedule = cursor->GetText(3);
        try {
            // An installed factory takes over completely: the script gets an event object and
            // ReadSchedule is not called. The factory may return null, in which case the script is
            // kept without an event.
            if (const auto& factory = ScheduledScriptEventFactory()) {
                // The event's own properties are the schedule: it joins the timer through them.
                script->Event = factory(*script);
                // Separate from the outer try so that the two failures end differently: a JSON
                // error here still lets the script into the list, while any other Exception from
                // the factory, the properties or ReadSchedule drops it.
                try {
                    if (script->Event) JSONToPublishedProps(*script->Event, schedule);
                } catch (const EJSONError&) {
                    // Text that is not JSON holds no schedule, as for the reader below.
                }
            } else {
                ReadSchedule(*script, schedule);
            }
        } catch (const Exception&) {
            continue;  // a schedule that cannot be applied leaves its script out
        }
        // Reading ScriptId beside the move is sound: std::move only casts, and the pointer is not
        // emptied until emplace builds the entry, after both arguments have been evaluated.
        // ScriptId is the primary key, so no entry is lost to a duplicate.
        ScheduledScripts.emplace(script->ScriptId, std::move(script));
    }
}

}  // namespace tarvik
