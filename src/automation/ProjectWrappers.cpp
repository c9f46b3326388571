/*
 * Exposes the open projects and what belongs to them, such as databases, tables, modules and
 * reports, as automation objects. A wrapper holds a plain pointer to the program's object and runs
 * a liveness check before using it: the project wrapper looks itself up among the open projects,
 * the others use the Live of their base class. Lookups pass their result through the Wrap
 * functions at the end, which turn null into null, so a name that is not found reaches the caller
 * as a null object. Scripts run inside RunAsOneChange, so that indexes and queries follow the rows
 * they change.
 */
#include "automation/ProjectChanges.h"
#include "automation/HandleTable.h"
#include "automation/Wrappers.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "features/MapTable.h"
#include "features/MapTableParams.h"
#include "platform/rtl/Classes.h"
#include "project/MapDatabases.h"
#include "project/PluginModules.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "project/Reports.h"

namespace tarvik::automation {

namespace {

// A project stays wrapped while it is among the open projects; the wrapper's reference keeps
// its memory for the check after that.
class TXProject final : public TAutoObject<IProject> {
public:
    // Project must not be null, since it is referenced at once; WrapProject filters null out
    // before coming here.
    explicit TXProject(TProject* Project) : FProject(Project) { FProject->Reference(); }
    ~TXProject() override { FProject->Release(); }
    const char* InterfaceName() const override { return "IProject"; }

    void Save() override { Live()->Save(); }
    bool Modified() override { return Live()->Modified(); }
    TAutoPtr<IStyles> Styles() override { return WrapStyles(Live()->NewStyles()); }
    TAutoPtr<IProjection> Projection() override { return WrapProjection(Live()); }
    TAutoPtr<IFeatures> Features() override { return WrapFeatures(Live()->GeoFeatures()); }
    TAutoPtr<IViews> Views() override { return WrapViews(Live()->Views()); }
    std::string GetLocation() override { return Live()->Location(); }
    // The location cannot be changed from here: the value is ignored, and only a closed project
    // raises.
    void SetLocation(const std::string&) override { Live(); }
    TAutoPtr<IMapDatabases> Databases() override { return WrapMapDatabases(Live()->Databases()); }
    std::string GetPluginIni() override { return Live()->PluginIni()->CommaText(); }
    // The whole list is replaced by the items parsed from one comma-separated string, the same
    // form GetPluginIni returns. A caller that wants to change one item must read the list, edit
    // it and write all of it back.
    void SetPluginIni(const std::string& Value) override {
        TProject* project = Live();
        project->PluginIni()->SetCommaText(Value);
        // Changing the list goes past the project's own setters, so the project is marked as
        // modified by hand.
        project->SetModified(true);
    }
    void Close() override { Live()->Close(); }
    // Opens the project again from its present location and local path.
    void Open() override {
        TProject* project = Live();
        // A copy, so that the error below names the place that was asked for even if Open changes
        // the project's location.
        const std::string location = project->Location();
        if (!project->Open(location, project->LocalPath()))
            throw EAutomationError("The project " + location + " could not be opened");
    }
    TAutoPtr<IReports> Reports() override { return WrapReports(Live()->Reports()); }
    // A name that is not found, or a project without parameters, is ignored without an error.
    void SetQueryParam(const std::string& Param, const std::string& Value) override {
        TProject* project = Live();
        TMapTableParams* params = project->UserParameters();
        TMapTableParam* param = params ? params->GetByName(Param) : nullptr;
        if (!param) return;
        param->CurrentValue = Value;
        param->Obtained = true;
        // The current value is set in any case; the default is overwritten only for a parameter
        // that remembers its value.
        if (param->RememberValue()) param->SetDefaultValue(Value);
    }
    int32_t ProjectId() override { return Live()->ProjectId(); }
    void ExecuteScript(const std::string& ScriptName) override {
        TMapDatabase* db = Live()->ProjectDB();
        if (!db) throw EAutomationError("The project has no project database");
        // A script changes rows without the entities knowing, so rcByStatements has each class's
        // row count, id sum and newest revision compared before and after. A class with ids 1, 2
        // and 3 has count 3 and sum 6; deleting row 3 leaves 2 and 3, so its index is rebuilt. If
        // the script raises and no outer transaction is open, the unit is rolled back and the
        // error passes on.
        RunAsOneChange(Live(), TRowChanges::rcByStatements, [&] { db->ExecuteScript(ScriptName); });
    }
    TAutoPtr<IMapDatabase> ProjectDb() override { return WrapMapDatabase(Live()->ProjectDB()); }

private:
    // Finds the project by its address in the open list. The reference held by the wrapper keeps
    // that address from being reused, so a project opened later cannot be taken for this one.
    TProject* Live() const {
        if (Projects().IndexOf(FProject) < 0) throw EAutomationError("The project was closed");
        return FProject;
    }
    TProject* FProject;
};

// Has no state of its own and reads the program's project list on each call, so it needs no
// liveness check.
class TXProjects final : public TAutoObject<IProjects> {
public:
    const char* InterfaceName() const override { return "IProjects"; }
    TAutoPtr<IProject> Items(int32_t Index) override {
        // Tested against the count of this moment; projects may have been opened or closed since
        // the caller asked for Count.
        CheckItemIndex(Index, Projects().Count());
        return WrapProject(Projects().GetProject(Index));
    }
    int32_t Count() override { return Projects().Count(); }
    TAutoPtr<IProject> GetByName(const std::string& Name) override { return WrapProject(Projects().GetByName(Name)); }
    TAutoPtr<IProject> GetByLocation(const std::string& Location) override {
        return WrapProject(Projects().GetByLocation(Location));
    }
    TAutoPtr<IProject> AddLocation(const std::string& Path) override {
        // An empty path is refused here, before the project list is touched.
        if (Path.empty()) throw EAutomationError("No project location was given");
        return WrapProject(Projects().AddLocation(Path, false, ""));
    }
    TAutoPtr<IProject> GetById(int32_t Id) override { return WrapProject(Projects().GetById(Id)); }
};

// The inherited constructor and Live tie the list to its project; Count, Items and GetByName call
// Live afresh each time and keep no list pointer between calls.
class TXMapDatabases final : public TXProjectList<IMapDatabases, TMapDatabases> {
public:
    using TXProjectList::TXProjectList;
    const char* InterfaceName() const override { return "IMapDatabases"; }
    int32_t Count() override { return Live()->Count(); }
    TAutoPtr<IMapDatabase> Items(int32_t Index) override {
        TMapDatabases* list = Live();
        CheckItemIndex(Index, list->Count());
        return WrapMapDatabase(list->GetItem(Index));
    }
    TAutoPtr<IMapDatabase> GetByName(const std::string& Name) override {
        return WrapMapDatabase(Live()->GetByName(Name));
    }
};

// FDatabase repeats the pointer given to the base class, but with its full type; LiveDatabase lets
// the base check it before handing it out.
class TXMapDatabase final : public TXMapObjectOf<IMapDatabase> {
public:
    explicit TXMapDatabase(TMapDatabase* Database) : TXMapObjectOf(Database, false), FDatabase(Database) {}
    const char* InterfaceName() const override { return "IMapDatabase"; }

    std::string GetSetting(TSetting Setting) override {
        TMapDatabase* db = LiveDatabase();
        switch (Setting) {
            case dsConnectionString: return db->ConnectionString();
            case dsRemoteHost: return db->RemoteHost();
            case dsDataDir: return db->GetStoredDataDir();
            case dsUserName: return db->UserName();
            // A password never leaves the program through the object model.
            case dsPassword: return std::string();
            case dsDatabaseName: return db->DatabaseName();
            case dsDatabase: return db->Database();
            case dsHost: return db->Host();
            case dsDriverName: return db->DriverName();
            case dsRelativePath: return db->StoredRelativePath();
            case dsFullPath: return db->FullPath();
        }
        // Reached only by a value that is none of the enumerators, which a caller can produce by
        // passing a plain number.
        return std::string();
    }
    // The password can be set here although GetSetting does not give it back. A value that is none
    // of the enumerators is ignored.
    void SetSetting(TSetting Setting, const std::string& Value) override {
        TMapDatabase* db = LiveDatabase();
        switch (Setting) {
            case dsConnectionString: db->SetConnectionString(Value); break;
            case dsRemoteHost: db->SetRemoteHost(Value); break;
            case dsDataDir: db->SetDataDir(Value); break;
            case dsUserName: db->SetUserName(Value); break;
            case dsPassword: db->SetPassword(Value); break;
            case dsDatabaseName: db->SetDatabaseName(Value); break;
            case dsDatabase: db->SetDatabase(Value); break;
            case dsHost: db->SetHost(Value); break;
            case dsDriverName: db->SetDriverName(Value); break;
            // Both path settings are stored through SetRelativePath, so reading dsFullPath
            // afterwards gives what FullPath works out, which need not be the text that was set.
            case dsRelativePath:
            case dsFullPath: db->SetRelativePath(Value); break;
        }
    }
    // Gives an empty string for every database; the call before it only raises for one that is
    // gone.
    std::string Params() override {
        LiveDatabase();
        return std::string();
    }
    void Connect() override { LiveDatabase()->Connect(); }
    int32_t GetDatabaseEngine() override { return static_cast<int32_t>(LiveDatabase()->DatabaseEngine()); }
    void SetDatabaseEngine(int32_t Value) override {
        TMapDatabase* db = LiveDatabase();
        // Checked before the cast, as a number outside 0 to Count - 1 would become an engine value
        // with no enumerator. With a Count of 4, the numbers 0 to 3 pass.
        if (Value < 0 || static_cast<size_t>(Value) >= TEnumTraits<TDatabaseEngine>::Count)
            throw EAutomationError("Unknown database engine " + std::to_string(Value));
        db->SetDatabaseEngine(static_cast<TDatabaseEngine>(Value));
    }
    std::string URI() override {
        TMapDatabase* db = LiveDatabase();
        TProject* project = db->Project();
        // A database without a project gets its URI with an empty local path.
        return db->GetURI(project ? project->LocalPath() : std::string(), false, false);
    }
    void ExecuteScript(const std::string& ScriptName) override {
        TMapDatabase* db = LiveDatabase();
        // The transaction is opened on the connection of the project's own database, whichever
        // database runs the script. With no project, or no connected project database of the
        // expected kind, RunAsOneChange just runs the script.
        RunAsOneChange(db->Project(), TRowChanges::rcByStatements, [&] { db->ExecuteScript(ScriptName); });
    }
    void SetVar(const std::string& Name, const std::string& Value) override { LiveDatabase()->SetVar(Name, Value); }

private:
    // The base check must come first: FDatabase holds no reference here and may point to a deleted
    // object until Live has passed.
    TMapDatabase* LiveDatabase() const {
        Live();
        return FDatabase;
    }
    TMapDatabase* FDatabase;
};

class TXMapTable final : public TXMapObjectOf<IMapTable> {
public:
    explicit TXMapTable(TMapTable* Table) : TXMapObjectOf(Table, false), FTable(Table) {}
    const char* InterfaceName() const override { return "IMapTable"; }

    std::string GetUnlinkedSQL() override { return LiveTable()->UnlinkedSQL()->Text(); }
    void SetUnlinkedSQL(const std::string& Value) override {
        // The text is split into lines, so "SELECT a" and "FROM b" on two rows become two items.
        // The list exists only until this method returns; the table must not keep its address.
        TStringList lines;
        lines.SetText(Value);
        LiveTable()->SetUnlinkedSQL(&lines);
    }
    std::string GetSQL() override { return LiveTable()->SQL()->Text(); }
    void SetSQL(const std::string& Value) override {
        TStringList lines;
        lines.SetText(Value);
        LiveTable()->SetSQL(&lines);
    }
    TAutoPtr<IFeature> GetMapLinkFeature() override { return WrapFeature(LiveTable()->LinkedFeature()); }
    void SetMapLinkFeature(IFeature* Value) override {
        // The table is checked before the feature is resolved, so a deleted table is reported
        // first.
        TMapTable* table = LiveTable();
        table->SetLinkedFeature(FeatureOf(Value));
    }
    std::string GetMapLinkField() override { return LiveTable()->KeyField(); }
    void SetMapLinkField(const std::string& Value) override { LiveTable()->SetKeyField(Value); }
    TAutoPtr<IMapTables> DetailTables() override { return WrapMapTables(LiveTable()->DetailTables()); }
    // The type is fixed at 0 and SetTableType ignores its value; both calls still raise for a
    // deleted table.
    int32_t GetTableType() override {
        LiveTable();
        return 0;
    }
    void SetTableType(int32_t) override { LiveTable(); }
    TAutoPtr<IMapDatabase> GetDatabase() override { return WrapMapDatabase(LiveTable()->Database()); }
    void SetDatabase(IMapDatabase* Value) override {
        TMapTable* table = LiveTable();
        // The database is found through the handle its wrapper gives out, not by casting the
        // interface to a wrapper class. A null Value passes null on to SetDatabase.
        TMapDatabase* db = Value ? THandleTable::Global().Lookup<TMapDatabase>(Value->InternalObject(), "database")
                                 : nullptr;
        table->SetDatabase(db);
    }
    std::string GetTableName() override { return LiveTable()->TableName; }
    void SetTableName(const std::string& Value) override { LiveTable()->SetTableName(Value); }

private:
    TMapTable* LiveTable() const {
        Live();
        return FTable;
    }
    TMapTable* FTable;
};

// Unlike the other list wrappers here, it can give out a handle, which it therefore has to drop
// itself.
class TXMapTables final : public TXProjectList<IMapTables, TMapTables> {
public:
    using TXProjectList::TXProjectList;
    const char* InterfaceName() const override { return "IMapTables"; }
    int32_t Count() override { return Live()->Count(); }
    int32_t InternalObject() override {
        TMapTables* list = Live();
        // The handle is acquired on first request and kept, so later calls return the same number
        // and lists that are never asked take no entry.
        if (!FHandle) FHandle = THandleTable::Global().Acquire(list);
        return FHandle;
    }
    void Clear() override { Live()->Clear(); }
    TAutoPtr<IMapTable> GetByName(const std::string& Name) override { return WrapMapTable(Live()->GetByName(Name)); }
    TAutoPtr<IMapTable> Items(int32_t Idx) override {
        TMapTables* list = Live();
        CheckItemIndex(Idx, list->Count());
        return WrapMapTable(list->GetItem(Idx));
    }
    TAutoPtr<IMapTable> Add() override { return WrapMapTable(Live()->Add()); }
    // FHandle is still 0 here if InternalObject was never called.
    ~TXMapTables() override { THandleTable::Global().Drop(FHandle); }

private:
    int32_t FHandle = 0;
};

class TXModules final : public TXProjectList<IModules, TMapModules> {
public:
    using TXProjectList::TXProjectList;
    const char* InterfaceName() const override { return "IModules"; }
    // A module name that is not found does nothing and raises nothing.
    void Activate(const std::string& Name) override {
        if (TMapModule* module = Live()->GetByName(Name)) module->Activate();
    }
};

// Live is called again for each request, and the index is tested against the list's present count
// before the report is fetched.
class TXReports final : public TXProjectList<IReports, TReports> {
public:
    using TXProjectList::TXProjectList;
    const char* InterfaceName() const override { return "IReports"; }
    int32_t Count() override { return Live()->Count(); }
    TAutoPtr<IReport> Items(int32_t Idx) override {
        TReports* list = Live();
        CheckItemIndex(Idx, list->Count());
        return WrapReport(list->GetItem(Idx));
    }
    TAutoPtr<IReport> GetByName(const std::string& Name) override { return WrapReport(Live()->GetByName(Name)); }
};

class TXReport final : public TXMapObjectOf<IReport> {
public:
    explicit TXReport(TReport* Report) : TXMapObjectOf(Report, false), FReport(Report) {}
    const char* InterfaceName() const override { return "IReport"; }
    void Execute() override {
        // Called only for its check; the report is then reached through FReport, which has the
        // full type.
        Live();
        FReport->Execute(std::string());
    }

private:
    TReport* FReport;
};

}  // namespace

// Each call makes a new wrapper. They are interchangeable, since all read the same project list.
TAutoPtr<IProjects> WrapProjects() {
    return TAutoPtr<IProjects>(new TXProjects());
}

// The null test is needed because the constructor references the project straight away.
TAutoPtr<IProject> WrapProject(TProject* Project) {
    if (!Project) return nullptr;
    return TAutoPtr<IProject>(new TXProject(Project));
}

TAutoPtr<IMapDatabases> WrapMapDatabases(TMapDatabases* Databases) {
    if (!Databases) return nullptr;
    return TAutoPtr<IMapDatabases>(new TXMapDatabases(Databases));
}

// Null passes through, so a project without a project database and a database name that is not
// found both give the caller null.
TAutoPtr<IMapDatabase> WrapMapDatabase(TMapDatabase* Database) {
    if (!Database) return nullptr;
    return TAutoPtr<IMapDatabase>(new TXMapDatabase(Database));
}

// The wrapper only points at the table and does not own it; releasing the wrapper leaves the table
// in its list.
TAutoPtr<IMapTable> WrapMapTable(TMapTable* Table) {
    if (!Table) return nullptr;
    return TAutoPtr<IMapTable>(new TXMapTable(Table));
}

TAutoPtr<IMapTables> WrapMapTables(TMapTables* Tables) {
    if (!Tables) return nullptr;
    return TAutoPtr<IMapTables>(new TXMapTables(Tables));
}

TAutoPtr<IModules> WrapModules(TMapModules* Modules) {
    if (!Modules) return nullptr;
    return TAutoPtr<IModules>(new TXModules(Modules));
}

TAutoPtr<IReports> WrapReports(TReports* Reports) {
    if (!Reports) return nullptr;
    return TAutoPtr<IReports>(new TXReports(Reports));
}

// Also serves Items and GetByName of the report list, where null stands for a name that was not
// found.
TAutoPtr<IReport> WrapReport(TReport* Report) {
    if (!Report) return nullptr;
    return TAutoPtr<IReport>(new TXReport(Report));
}

}  // namespace tarvik::automation
