// The project schema: created on a new file and upgraded in place on an older one, at every
// connect. The statements are the file format that every other part of the program and other
// copies of the program read, so they are written out exactly and never reformatted.
#include "projectdb/ProjectDbServices.h"
#include "platform/rtl/ScopeGuard.h"
#include "projectdb/SQLClasses.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace tarvik {

namespace projectschema_detail {

struct TNoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const { return CompareText(a, b) < 0; }
};
using TNameSet = std::set<std::string, TNoCaseLess>;

const char* const ClassTypeSeeds[] = {
    R"(INSERT INTO "m_classtypes" ("ClassTypeId", "ClassTypeName", "EntityTable", "AttributeTablesPrefix", "AttributeTablesPK") VALUES (1, 'Features', 'features', 'f_', 'FeatureId'))",
    R"(INSERT INTO "m_classtypes" ("ClassTypeId", "ClassTypeName", "EntityTable", "AttributeTablesPrefix", "AttributeTablesPK") VALUES (2, 'Components', 'components', 'c_', 'ComponentId'))",
    R"(INSERT INTO "m_classtypes" ("ClassTypeId", "ClassTypeName", "EntityTable", "AttributeTablesPrefix", "AttributeTablesPK") VALUES (3, 'Actions', 'actions', 'a_', 'ActionId'))"};

const char* const RootClassSeeds[] = {
    R"(INSERT INTO "m_classes" ("ClassId", "ParentClassId", "ClassTypeId", "ClassName", "AttributeTable") VALUES (1, 0, 1, 'Feature', 'features'))",
    R"(INSERT INTO "m_classes" ("ClassId", "ParentClassId", "ClassTypeId", "ClassName", "AttributeTable") VALUES (2, 0, 2, 'Component', 'components'))",
    R"(INSERT INTO "m_classes" ("ClassId", "ParentClassId", "ClassTypeId", "ClassName", "AttributeTable") VALUES (3, 0, 3, 'Action', 'actions'))"};

struct TColumnSeed {
    const char* Table;
    int Number;
    const char* Column;
};
const TColumnSeed ColumnSeeds[] = {
    {"features", 1, "Label"},     {"features", 2, "Key1"},       {"features", 3, "Key2"},
    {"features", 4, "Key3"},      {"components", 1, "Barcode"},  {"components", 2, "Key1"},
    {"components", 3, "Key2"},    {"components", 4, "Key3"},     {"actions", 1, "Date"},
    {"actions", 2, "Description"}, {"actions", 3, "Status"},     {"actions", 4, "Comments"}};

const char* const CreateDataEntryIndex =
    R"(CREATE INDEX IF NOT EXISTS "m_dataentry_ClassIdProfileGroupingOrdinal" ON "m_dataentry" (ClassId, Profile, Grouping, Ordinal))";

const char* const FeaturesIndexes[] = {
    R"(CREATE INDEX "features_FeatureClassId" ON "features" ("FeatureClassId"))",
    R"(CREATE INDEX "features_Label" ON "features" ("Label") WHERE "Label" IS NOT NULL)",
    R"(CREATE INDEX "features_RevisionId" ON "features" ("RevisionId") WHERE "RevisionId" IS NOT NULL)",
    R"(CREATE INDEX "features_Key1" ON "features" ("Key1") WHERE "Key1" IS NOT NULL)",
    R"(CREATE INDEX "features_Key2" ON "features" ("Key2") WHERE "Key2" IS NOT NULL)",
    R"(CREATE INDEX "features_Key3" ON "features" ("Key3") WHERE "Key3" IS NOT NULL)"};

const char* const ComponentsBarcodeIndex =
    R"(CREATE INDEX "components_Barcode" ON "components" ("Barcode") WHERE "Barcode" IS NOT NULL)";
const char* const ActionsFeatureIndex =
    R"(CREATE INDEX "actions_FeatureId_ComponentId" ON "actions" ("FeatureId", "ComponentId"))";
const char* const ActionsComponentIndex =
    R"(CREATE INDEX "actions_ComponentId" ON "actions" ("ComponentId"))";
const char* const PhotographsSHA1Index = R"(CREATE INDEX photographs_SHA1 ON photographs (SHA1))";
const char* const DocumentsSHA1Index = R"(CREATE INDEX documents_SHA1 ON documents (SHA1))";
const char* const SketchesActionIndex = R"(CREATE INDEX "sketches_ActionId" ON "sketches" ("ActionId"))";
const char* const FeatureChangesIndex =
    R"(CREATE INDEX "featurechanges_FeatureId" ON "featurechanges" (FeatureId))";
const char* const SQLScriptsScheduleIndex =
    R"(CREATE INDEX "sqlscripts_Schedule" ON "sqlscripts" ("Schedule") WHERE "Schedule" IS NOT NULL)";

// The link indexes by the column they cover, in the order an existing table is checked.
struct TLinkIndex {
    const char* Name;
    const char* SQL;
};
const TLinkIndex PhotoLinkIndexes[] = {
    {"photographs_link_PhotoId", R"(CREATE INDEX "photographs_link_PhotoId" ON "photographs_link" ("PhotoId"))"},
    {"photographs_link_ComponentId", R"(CREATE INDEX "photographs_link_ComponentId" ON "photographs_link" ("ComponentId"))"},
    {"photographs_link_ActionId", R"(CREATE INDEX "photographs_link_ActionId" ON "photographs_link" ("ActionId"))"}};
const TLinkIndex DocumentLinkIndexes[] = {
    {"documents_link_ComponentId", R"(CREATE INDEX "documents_link_ComponentId" ON "documents_link" ("ComponentId"))"},
    {"documents_link_ActionId", R"(CREATE INDEX "documents_link_ActionId" ON "documents_link" ("ActionId"))"},
    {"documents_link_DocumentId", R"(CREATE INDEX "documents_link_DocumentId" ON "documents_link" ("DocumentId"))"}};

}  // namespace projectschema_detail

void TTarvikSQLite::InitDB() {
    if (!ConnectionH) return;
    Connected = false;
    std::vector<std::string> tables;
    {
        // Read inside a transaction that is always rolled back: reading never writes.
        TStringList names;
        Start(false);
        TScopeGuard rollback([this] { Rollback(); });
        SelectTextList("SELECT name FROM sqlite_master WHERE type='table'", names, true);
        rollback.Run();
        for (int i = 0; i < names.Count(); ++i) tables.push_back(names[i]);
        if (tables.empty() && !ReadOnly) Execute("PRAGMA page_size=8192");
    }
    if (!IsSecondary) Execute("PRAGMA cache_size=4000");
    RegisterFunctions();
    if (!ReadOnly) RunInTransaction(*this, [&] { CreateSchema(tables); }, false);
    HasMetadata = true;
    HasDoc();
    HasJpg();
    LoadClassesAndSettings();
    if (MapUsers && MapUsers->RowCount > 0) {
        const TProjectLoginHandler& login = ProjectLoginHandler();
        if (!login || !login(*this)) return;
    }
    LoadScheduledScripts();
    Execute("CREATE TEMPORARY TABLE currentselection (FeatureId INTEGER PRIMARY KEY, FeatureClassId INTEGER)");
    Execute("CREATE INDEX temp.currentselection_FeatureClassId ON currentselection (FeatureClassId, FeatureId)");
    Connected = true;
}

void TTarvikSQLite::CreateSchema(const std::vector<std::string>& tableList) {
    using namespace projectschema_detail;
    const TNameSet tables(tableList.begin(), tableList.end());
    auto missing = [&](const char* name) { return tables.count(name) == 0; };
    auto addColumn = [&](const std::string& table, const std::string& column, const std::string& type) {
        Execute("ALTER TABLE " + QuoteName(table) + " ADD COLUMN " + QuoteName(column) + " " + type);
    };
    auto addColumnIfMissing = [&](const std::string& table, const std::string& column,
                                  const std::string& type) {
        if (ColumnPresent(table, column)) return false;
        addColumn(table, column, type);
        return true;
    };

    // 1. Settings and the schema version: a newer schema is refused before anything is made.
    if (missing("m_settings")) Execute(R"(CREATE TABLE "m_settings" ("Name" TEXT PRIMARY KEY, "Value" TEXT))");
    SchemaVersion = GetSetting("SchemaVersion", 1);
    if (SchemaVersion > 1)
        ThrowException("The schema of " + FileName +
                       " is for a newer version of Tarvik. Please update Tarvik to the latest version "
                       "in order to open this file.");
    SchemaVersion2 = GetSetting("SchemaVersion2", 0);

    // 2.-4. Class types and classes.
    if (missing("m_classtypes")) {
        Execute(R"(CREATE TABLE "m_classtypes" ("ClassTypeId" INTEGER PRIMARY KEY AUTOINCREMENT, "ClassTypeName" TEXT, "EntityTable" TEXT, "LinkTable" TEXT, "AttributeTablesPrefix" TEXT, "AttributeTablesPK" TEXT))");
        for (const char* s : ClassTypeSeeds) Execute(s);
    } else {
        std::string thirdType;
        if (SelectText("SELECT ClassTypeName FROM m_classtypes WHERE ClassTypeId=3", thirdType) &&
            thirdType == "Parts") {
            Execute("DELETE FROM m_classtypes WHERE ClassTypeId>2");
            Execute(ClassTypeSeeds[2]);
            Execute(R"(INSERT INTO "m_classes" ("ParentClassId", "ClassTypeId", "ClassName", "AttributeTable") VALUES (0, 3, 'Actions', 'actions'))");
        }
        if (addColumnIfMissing("m_classtypes", "LinkTable", "TEXT"))
            Execute(R"(UPDATE m_classtypes SET LinkTable="actions_link" WHERE ClassTypeId=3)");
    }
    if (missing("m_classes")) {
        Execute(R"(CREATE TABLE "m_classes" ("ClassId" INTEGER PRIMARY KEY, "ParentClassId" INTEGER, "ClassTypeId" INTEGER, "ClassName" TEXT, "Ordinal" INTEGER, "AttributeTable" TEXT, "AppData" BLOB))");
        for (const char* s : RootClassSeeds) Execute(s);
    }
    if (missing("m_detailtables")) Execute(R"(CREATE TABLE "m_detailtables" ("ClassId" INTEGER, "TableName" TEXT))");

    // 5.-8. Column and lookup metadata.
    if (!missing("columns") && missing("m_columns")) {
        Execute("ALTER TABLE columns RENAME TO m_columns");
    } else if (missing("columns") && missing("m_columns")) {
        Execute(R"(CREATE TABLE "m_columns" ("ColumnId" INTEGER PRIMARY KEY AUTOINCREMENT, "TableName" TEXT NOT NULL, "ColumnNumber" INTEGER NOT NULL, "ColumnName" TEXT NOT NULL, "AutoValue" TEXT, "LookupListId" INTEGER, "Label" TEXT, "Units" TEXT, "Notes" TEXT, "Exists" INTEGER))");
        Execute(R"(CREATE INDEX "m_columns_TableName_ColumnName" ON "m_columns" ("TableName", "ColumnName"))");
        // The seed rows write their texts as double-quoted strings, as older files have them.
        for (const TColumnSeed& c : ColumnSeeds)
            Execute(Format(R"(INSERT INTO "m_columns" ("TableName", "ColumnNumber", "ColumnName", "LookupListId", "Exists") VALUES ("%s", %d, "%s", 0, 1))",
                           c.Table, c.Number, c.Column));
    }
    if (missing("m_variables")) Execute(R"(CREATE TABLE "m_variables" ("Name" TEXT NOT NULL PRIMARY KEY, "Value"))");
    if (missing("m_lookuplists")) {
        Execute(R"(CREATE TABLE "m_lookuplists" ("LookupListId" INTEGER PRIMARY KEY, "ParentId" INTEGER DEFAULT 0, "ListName" TEXT, "SourceSQL" TEXT, "DisplayFormat" TEXT, "AllowAdd" BOOLEAN, "Hidden" BOOLEAN))");
    } else {
        addColumnIfMissing("m_lookuplists", "SourceSQL", "TEXT");
        addColumnIfMissing("m_lookuplists", "DisplayFormat", "TEXT");
    }
    if (missing("m_lookupvalues")) {
        Execute(R"(CREATE TABLE "m_lookupvalues" ("ValueId" INTEGER PRIMARY KEY, "LookupListId" INTEGER, "StoredCode" TEXT, "DisplayValue" TEXT, "DisplayOrdinal" INTEGER, "Hidden" BOOLEAN, "TimeStamp" TEXT DEFAULT CURRENT_TIMESTAMP, "DeviceId" INTEGER, "UserId" INTEGER))");
        Execute(R"(CREATE INDEX "m_lookupvalues_LookupListId_DisplayOrdinal" ON "m_lookupvalues" ("LookupListId", "DisplayOrdinal"))");
        Execute("INSERT INTO m_lookupvalues (ValueId) VALUES (10000)");
    } else {
        addColumnIfMissing("m_lookupvalues", "StoredCode", "TEXT");
    }

    // 9.-11. Data entry, profiles and themes.
    if (!missing("dataentry")) {
        Execute("ALTER TABLE dataentry RENAME TO m_dataentry");
    } else if (missing("m_dataentry")) {
        Execute(R"(CREATE TABLE "m_dataentry" ("ClassId" INTEGER, "Profile" INTEGER, "Grouping" INTEGER, "Ordinal" INTEGER, "Heading" TEXT, "EntryType" INTEGER, "ColumnId" INTEGER, "DefaultValue" TEXT, "RememberLast" BOOLEAN, "Required" BOOLEAN, "Readonly" BOOLEAN, "ComponentClassId" INTEGER, "Indentation" INTEGER, "Appearance" INTEGER, "LeadingSpace" INTEGER))");
        Execute(CreateDataEntryIndex);
    }
    if (missing("m_dataprofiles")) {
        Execute(R"(CREATE TABLE "m_dataprofiles" ("ProfileId" INTEGER PRIMARY KEY, "ProfileName" TEXT))");
        Execute("INSERT INTO m_dataprofiles VALUES (1, 'General')");
        // An older data-entry table without profiles gets the column first (as profile 0), so
        // that its rows join the first profile instead of failing the upgrade.
        if (!ColumnPresent("m_dataentry", "Profile")) {
            addColumn("m_dataentry", "Profile", "INTEGER");
            Execute("UPDATE m_dataentry SET Profile=0");
        }
        Execute("UPDATE m_dataentry SET Profile=1 WHERE Profile=0");
    }
    Profiles.Clear();
    {
        auto cursor = GetCursor("SELECT ProfileId, ProfileName FROM m_dataprofiles ORDER BY ProfileId");
        while (cursor->Fetch())
            Profiles.AddObject(cursor->GetText(1),
                               reinterpret_cast<TObject*>(static_cast<intptr_t>(cursor->GetInt64(0))));
    }
    if (missing("m_themes"))
        Execute(R"(CREATE TABLE "m_themes" ("ThemeId" INTEGER PRIMARY KEY, "ClassId" INTEGER, "ParentThemeId" INTEGER, "ThemeName" TEXT, "Ordinal" INTEGER, "SQLStatement" TEXT, "AppData" BLOB))");
    HasMetadata = true;

    // 12.-15. Entities.
    if (missing("features")) {
        Execute(R"(CREATE TABLE "features" ("FeatureId" INTEGER PRIMARY KEY, "FeatureClassId" INTEGER, "Easting" NUMERIC, "Northing" NUMERIC, "Altitude" NUMERIC, "Measure" NUMERIC, "Label" TEXT, "Orientation" NUMERIC, "Geometry" BLOB, "Length" NUMERIC, "Area" NUMERIC, "Deleted" BOOLEAN, "RevisionId" INTEGER, "Key1" TEXT, "Key2" TEXT, "Key3" TEXT))");
        for (const char* s : FeaturesIndexes) Execute(s);
    }
    if (!IndexExists("features_RevisionId")) Execute(FeaturesIndexes[2]);
    if (missing("featurechanges")) {
        Execute(R"(CREATE TABLE "featurechanges" (RevisionId INTEGER PRIMARY KEY AUTOINCREMENT, FeatureId INTEGER, "Timestamp" DATETIME, "DeviceId" INTEGER, "UserId" INTEGER))");
        Execute(FeatureChangesIndex);
    }
    if (missing("components")) {
        Execute(R"(CREATE TABLE "components" ("ComponentId" INTEGER PRIMARY KEY, "FeatureId" INTEGER, "ParentComponentId" INTEGER, "ComponentClassId" INTEGER, "Barcode" TEXT, "Key1" TEXT, "Key2" TEXT, "Key3" TEXT, "Timestamp" DATETIME, "DeviceId" INTEGER, "UserId" INTEGER))");
        Execute(R"(CREATE INDEX "components_ParentComponentId" ON "components" ("ParentComponentId"))");
        Execute(R"(CREATE INDEX "components_FeatureId" ON "components" ("FeatureId"))");
        Execute(R"(CREATE INDEX "components_ComponentClassId" ON "components" ("ComponentClassId", "ComponentId"))");
        Execute(ComponentsBarcodeIndex);
    } else if (addColumnIfMissing("components", "Barcode", "TEXT")) {
        Execute(ComponentsBarcodeIndex);
    }
    if (missing("actions")) {
        Execute(R"(CREATE TABLE "actions" ("ActionId" INTEGER PRIMARY KEY, "FeatureId" INTEGER, "ComponentId" INTEGER, "ParentActionId" INTEGER, "ActionClassId" INTEGER, "Date" DATETIME, "Description" TEXT, "Status" TEXT, "Comments" TEXT, "Timestamp" DATETIME, "UserId" INTEGER))");
        Execute(R"(CREATE INDEX "actions_ParentActionId" ON "actions" ("ParentActionId"))");
        Execute(ActionsFeatureIndex);
        Execute(ActionsComponentIndex);
        Execute(R"(CREATE INDEX "actions_ActionClassId" ON "actions" ("ActionClassId", "ActionId"))");
    } else if (!ColumnPresent("actions", "FeatureId")) {
        Execute(R"(ALTER TABLE "actions" ADD COLUMN "FeatureId" INTEGER)");
        Execute(R"(ALTER TABLE "actions" ADD COLUMN "ComponentId" INTEGER)");
        Execute(ActionsFeatureIndex);
        Execute(ActionsComponentIndex);
    }
    // The links of actions to features and components: the class tree, the emptying of a
    // feature class and the purge all read and write this table, so every database has it.
    if (missing("actions_link")) {
        Execute(R"(CREATE TABLE "actions_link" ("FeatureId" INTEGER, "ComponentId" INTEGER, "ActionId" INTEGER, PRIMARY KEY ("FeatureId", "ComponentId", "ActionId")))");
        Execute(R"(CREATE INDEX "actions_link_ComponentId" ON "actions_link" ("ComponentId"))");
        Execute(R"(CREATE INDEX "actions_link_ActionId" ON "actions_link" ("ActionId"))");
    }

    // 16.-20. Photographs, sketches and documents.
    if (missing("photographs")) {
        Execute(R"(CREATE TABLE "photographs" ("PhotoId" INTEGER PRIMARY KEY, "Description" TEXT, "FileName" TEXT, "TimeStamp" DATETIME, "Tags" TEXT, "DeviceId" INTEGER, "UserId" INTEGER, "GPSLatitude" NUMBER, "GPSLongitude" NUMBER, "GPSAltitude" NUMBER, "SHA1" BLOB))");
        Execute(PhotographsSHA1Index);
    } else {
        addColumnIfMissing("photographs", "SHA1", "BLOB");
        if (!IndexExists("photographs_SHA1")) Execute(PhotographsSHA1Index);
    }
    if (missing("photographs_link")) {
        Execute(R"(CREATE TABLE "photographs_link" ("FeatureId" INTEGER, "ComponentId" INTEGER, "ActionId" INTEGER, "PhotoId" INTEGER, PRIMARY KEY ("FeatureId", "ComponentId", "ActionId", "PhotoId")))");
        Execute(PhotoLinkIndexes[1].SQL);
        Execute(PhotoLinkIndexes[2].SQL);
        Execute(PhotoLinkIndexes[0].SQL);
    } else {
        for (const TLinkIndex& ix : PhotoLinkIndexes)
            if (!IndexExists(ix.Name)) Execute(ix.SQL);
    }
    if (missing("sketches")) {
        Execute(R"(CREATE TABLE "sketches" ("SketchId" INTEGER PRIMARY KEY, "FeatureId" INTEGER, "ComponentId" INTEGER, "ActionId" INTEGER, "Sketch" BLOB, "TimeStamp" TEXT, "DeviceId" INTEGER, "UserId" INTEGER, "GPSLatitude" NUMBER, "GPSLongitude" NUMBER, "GPSAltitude" NUMBER))");
        Execute(R"(CREATE INDEX "sketches_FeatureId" ON "sketches" ("FeatureId"))");
        Execute(R"(CREATE INDEX "sketches_ComponentId" ON "sketches" ("ComponentId"))");
        Execute(SketchesActionIndex);
    } else if (addColumnIfMissing("sketches", "ActionId", "INTEGER")) {
        Execute(SketchesActionIndex);
    }
    if (TableExists("documents")) {
        addColumnIfMissing("documents", "SHA1", "BLOB");
        if (!IndexExists("documents_SHA1")) Execute(DocumentsSHA1Index);
    } else {
        Execute(R"(CREATE TABLE documents ("DocumentId" INTEGER PRIMARY KEY, "FileName" TEXT, "Title" TEXT, "Author" TEXT, "Description" TEXT, "Date" DATETIME, "Tags" TEXT, "SHA1" BLOB))");
        Execute(DocumentsSHA1Index);
    }
    if (TableExists("documents_link")) {
        for (const TLinkIndex& ix : DocumentLinkIndexes)
            if (!IndexExists(ix.Name)) Execute(ix.SQL);
    } else {
        Execute(R"(CREATE TABLE "documents_link" ("FeatureId" INTEGER NOT NULL, "ComponentId" INTEGER NOT NULL, "ActionId" INTEGER NOT NULL, "DocumentId" INTEGER NOT NULL, PRIMARY KEY ("FeatureId", "ComponentId", "ActionId", "DocumentId")))");
        for (const TLinkIndex& ix : DocumentLinkIndexes) Execute(ix.SQL);
    }

    // 21.-23. Users, devices and ids.
    if (missing("users")) {
        Execute(R"(CREATE TABLE "users" ("Id" INTEGER PRIMARY KEY AUTOINCREMENT, "Name" TEXT, "Password" TEXT, "Inactive" BOOLEAN, "SuperUser" BOOLEAN, "ServerId" INTEGER, "GroupId" INTEGER))");
    } else {
        addColumnIfMissing("users", "SuperUser", "BOOLEAN");
        addColumnIfMissing("users", "ServerId", "INTEGER");
        addColumnIfMissing("users", "GroupId", "INTEGER");
    }
    if (missing("groups")) {
        Execute(R"(CREATE TABLE "groups" ("Id" INTEGER PRIMARY KEY AUTOINCREMENT, "Name" TEXT, Privileges INTEGER))");
        Execute(R"(INSERT INTO "groups" (Id, Name, Privileges) VALUES (1, 'Administrators', 1))");
        Execute(R"(INSERT INTO "groups" (Id, Name, Privileges) VALUES (2, 'Guests', 2))");
        Execute(R"(INSERT INTO "groups" (Id, Name, Privileges) VALUES (3, 'Data capturers', 74))");
    }
    if (missing("devicessync")) Execute(R"(CREATE TABLE "devicessync" ("DeviceId" INTEGER PRIMARY KEY, "RevisionId" INTEGER))");
    if (missing("id_sequence")) Execute(R"(CREATE TABLE "id_sequence" ("Id" INTEGER PRIMARY KEY AUTOINCREMENT))");
    if (missing("tablefilters"))
        Execute(R"(CREATE TABLE "tablefilters" ("TableName" TEXT NOT NULL, "Filter" TEXT NOT NULL, "LastUse" DATETIME NOT NULL, PRIMARY KEY ("TableName", "Filter")))");

    // 24.-26. Scripts and the SQL console.
    if (missing("sqlhistory")) {
        Execute(R"(CREATE TABLE "sqlhistory" ("SQL" TEXT NOT NULL PRIMARY KEY, "LastUse" DATETIME NOT NULL))");
        Execute(R"(CREATE INDEX "sqlhistory_LastUse" ON "sqlhistory" ("LastUse"))");
    }
    if (missing("sqlscripts")) {
        Execute(R"(CREATE TABLE "sqlscripts" ("ScriptId" INTEGER PRIMARY KEY, "ParentId" INTEGER, "Ordinal" INTEGER, "Title" TEXT, "Description" TEXT, "SQL" TEXT, "SuperUser" BOOLEAN, "Public" BOOLEAN, "Logged" BOOLEAN, "Action" INTEGER, "FileName" TEXT, "Schedule" TEXT))");
        Execute(R"(CREATE INDEX "sqlscripts_ParentId" ON "sqlscripts" ("ParentId"))");
        Execute(SQLScriptsScheduleIndex);
    } else {
        addColumnIfMissing("sqlscripts", "Public", "BOOLEAN");
        addColumnIfMissing("sqlscripts", "Logged", "BOOLEAN");
        addColumnIfMissing("sqlscripts", "Action", "INTEGER");
        addColumnIfMissing("sqlscripts", "FileName", "TEXT");
        if (addColumnIfMissing("sqlscripts", "Schedule", "TEXT")) Execute(SQLScriptsScheduleIndex);
    }
    if (missing("sqltabs")) Execute(R"(CREATE TABLE "sqltabs" ("TabNo" INTEGER PRIMARY KEY, "SQL" TEXT))");

    // 27.-29. Late column upgrades and the triggers of an older layout.
    InvalidateTables();
    if (addColumnIfMissing("featurechanges", "FeatureId", "INTEGER")) Execute(FeatureChangesIndex);
    if (!ColumnPresent("m_dataentry", "Profile")) {
        addColumn("m_dataentry", "Profile", "INTEGER");
        Execute("UPDATE m_dataentry SET Profile=0");
        if (addColumnIfMissing("m_dataentry", "Grouping", "INTEGER")) Execute("UPDATE m_dataentry SET Grouping=0");
        Execute(CreateDataEntryIndex);
    }
    addColumnIfMissing("m_dataentry", "Readonly", "BOOLEAN");
    addColumnIfMissing("m_dataentry", "Grouping", "INTEGER");
    if (TriggerExists("features_inserted")) {
        Execute("DROP TRIGGER IF EXISTS features_inserted");
        Execute("DROP TRIGGER IF EXISTS features_updated");
        Execute("DROP TRIGGER IF EXISTS features_softdeleted");
        Execute("DROP TRIGGER IF EXISTS features_deleted");
    }
}

void TTarvikSQLite::LoadClassesAndSettings() {
    RunInTransaction(*this, [&] {
        TStringList tracked;
        SelectTextList("SELECT AttributeTable FROM m_classes UNION SELECT TableName FROM m_detailtables",
                       tracked, true);
        for (int i = 0; i < tracked.Count(); ++i)
            if (TSQLTable* t = Tables().Find(tracked[i], true, true)) t->TrackColumns = true;
        ClassTypes->Load();
        FeatureTable = Tables().Find("features", true, true);
        if (!ReadOnly && !ColumnPresent("features", "Key1")) {
            // Older databases kept the key in the attribute tables.
            Execute(R"(ALTER TABLE "features" ADD COLUMN "Key1" TEXT)");
            TStringList attributeTables;
            SelectTextList("SELECT AttributeTable FROM m_classes", attributeTables, true);
            for (int i = 0; i < attributeTables.Count(); ++i) {
                const std::string& table = attributeTables[i];
                if (table.empty() || SameText(table, "features") || !ColumnPresent(table, "Key1")) continue;
                auto rows = GetCursor("SELECT FeatureId, Key1 FROM " + QuoteName(table));
                auto update = GetCommand("UPDATE features SET Key1=? WHERE FeatureId=?");
                while (rows->Fetch()) update->ExecuteParams({rows->GetText(1), rows->GetInt64(0)});
            }
        }
        ComponentTable = Tables().Find("components", true, true);
        auto root = [&](int typeId) -> TSQLClass* {
            TSQLClassType* type = ClassTypes->GetByTypeId(typeId);
            return type ? type->RootClass.get() : nullptr;
        };
        RootFeatureClass = dynamic_cast<TFeatureClass*>(root(1));
        RootComponentClass = dynamic_cast<TComponentClass*>(root(2));
        RootActionClass = dynamic_cast<TActionClass*>(root(3));
        const std::pair<TSQLClass*, const char*> singular[] = {
            {RootFeatureClass, "Feature"}, {RootComponentClass, "Component"}, {RootActionClass, "Action"}};
        for (const auto& [cls, name] : singular)
            if (cls && cls->Name == std::string(name) + "s") cls->Name = name;

        SchemaVersion = GetSetting("SchemaVersion", 1);
        SchemaVersion2 = GetSetting("SchemaVersion2", 0);
        ServerId = GetSetting("ServerId", 0);
        MaxServerId = GetSetting("MaxServerId", 1);
        if (MaxServerId < 1) MaxServerId = 1000;
        GeometryFormat = SameText(GetSetting("GeometryFormat", "DeltaEncoded"), "WKB") ? gfWKB : gfDeltaEncoded;
        CoordinateType = SameText(GetSetting("CoordinateType", "Spherical"), "Projected") ? ctProjected : ctSpherical;
        TwoDAcc = CoordinateType == ctProjected ? GetSetting("ProjectedAcc", 0.01) : GetSetting("LatLonAcc", 0.0000001);
        AltAcc = GetSetting("AltAcc", 0.01);
        GPSLogInterval = GetSetting("GPSLogInterval", 60);
        ActiveProfile = GetSetting("DefaultProfile", 1);
        SyncFrequency = GetSetting("SyncFrequency", 0);
        TwoDScale = static_cast<int32_t>(std::lround(std::log10(1 / TwoDAcc)));
        AltScale = static_cast<int32_t>(std::lround(std::log10(1 / AltAcc)));

        LoadMapUsers();
    }, false);
}

void TTarvikSQLite::LoadScheduledScripts() {
    ScheduledScripts.clear();
    auto cursor = GetCursor(
        "SELECT A.ScriptId, ifnull(C.Title||'->', '')||ifnull(B.Title||'->', '')||A.Title AS Title, "
        "A.SQL, A.Schedule, B.Title FROM sqlscripts A LEFT JOIN sqlscripts B ON A.ParentId=B.ScriptId "
        "LEFT JOIN sqlscripts C ON B.ParentId=C.ScriptId WHERE A.Schedule IS NOT NULL ORDER BY "
        "C.Ordinal, B.Ordinal, A.Ordinal");
    while (cursor->Fetch()) {
        auto script = std::make_unique<TScheduledScript>();
        script->ScriptId = cursor->GetInteger(0);
        script->ScriptName = cursor->GetText(1);
        script->SQL = cursor->GetText(2);
        try {
            ReadSchedule(*script, cursor->GetText(3));
        } catch (const Exception&) {
            continue;  // a schedule that cannot be applied leaves its script out
        }
        ScheduledScripts.emplace(script->ScriptId, std::move(script));
    }
}

}  // namespace tarvik
