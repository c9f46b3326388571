#include "formats/ImportTransaction.h"

#include "crs/CustomProjection.h"
#include "crs/Projections.h"
#include "data/SQLCursor.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "features/MapTable.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/ComponentStream.h"
#include "platform/rtl/PropertyCopy.h"
#include "platform/rtl/SysUtils.h"
#include "project/MapDatabases.h"
#include "project/Project.h"
#include "projectdb/Layer.h"
#include "projectdb/SQLClasses.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"
#include "symbology/Style.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

namespace tarvik {

TImportTransaction::TImportTransaction(TProject* Project) {
    TMapDatabase* projectDb = Project ? Project->ProjectDB() : nullptr;
    FDatabase = projectDb ? dynamic_cast<TTarvikSQLite*>(projectDb->SQLConnection()) : nullptr;
    if (!FDatabase || !FDatabase->Connected) {
        FDatabase = nullptr;
        return;
    }
    if (!FDatabase->InTransaction()) {
        FDatabase->Start(true);
        FOwn = true;
    }
    // one run of ids for the whole file instead of a sequence row per entity
    FDatabase->BeginUniqueIdRun();
}

TImportTransaction::~TImportTransaction() {
    if (!FOwn || !FDatabase) return;
    try {
        FDatabase->Rollback(false);
    } catch (...) {
        // the failure that brought us here is the one to report
    }
}

void TImportTransaction::Commit() {
    if (!FOwn || !FDatabase) return;
    FDatabase->Commit(false);
    FOwn = false;
}

TImportIndexLoad::TImportIndexLoad(TProject* Project) {
    TMapDatabase* projectDb = Project ? Project->ProjectDB() : nullptr;
    FDatabase = projectDb ? dynamic_cast<TTarvikSQLite*>(projectDb->SQLConnection()) : nullptr;
}

void TImportIndexLoad::Add(TGeoFeature* Feature) {
    TFeatureClass* cls = Feature ? Feature->TarvikClass() : nullptr;
    if (!cls || !FDatabase) return;
    TLayer* layer = &cls->Layer();
    if (!FAdded.insert(layer).second) return;
    layer->BeginSyncedBulkLoad();
    FLayers.push_back(layer);
}

void TImportIndexLoad::AddGroup(TGeoFeature* Group) {
    if (!Group || !FDatabase) return;
    Add(Group);
    const std::vector<TGeoFeature*> below = Group->AllGeoFeatures();
    for (TGeoFeature* f : below) Add(f);
}

void TImportIndexLoad::Finish() {
    if (!FDatabase) return;
    // Opening the index file brings it up to date; an open one is brought up to date here.
    FDatabase->RTreeFile();
    if (FDatabase->NeedsRSync) FDatabase->SyncRTree();
    // A load that fails to end (its held records unreadable) stays listed, to be dropped.
    while (!FLayers.empty()) {
        FLayers.back()->EndBulkLoad();
        FAdded.erase(FLayers.back());
        FLayers.pop_back();
    }
}

void TImportIndexLoad::Abandon() {
    for (TLayer* layer : FLayers) layer->AbandonBulkLoad();
    FLayers.clear();
    FAdded.clear();
}

namespace {

// The settings of a system as the project file stores them.
std::vector<uint8_t> SystemSettings(TCustomProjection& System) {
    TMemoryStream stream;
    TWriter writer(stream);
    writer.WriteProperties(System);
    const auto* bytes = static_cast<const uint8_t*>(stream.Memory());
    return std::vector<uint8_t>(bytes, bytes + stream.GetSize());
}

}  // namespace

TProjectSystemKeeper::TProjectSystemKeeper(TProject* Project) : FProject(Project) {
    if (!FProject) return;
    FHeld = FProject->Projection();
    if (FHeld) {
        FHeld->Reference();
        FSettings = SystemSettings(*FHeld);
        FCopy = CreateProjectionByName(FHeld->GetName()).release();
        if (FCopy) AssignPublishedProperties(*FCopy, *FHeld);
    }
    FAccuracy = FProject->Accuracy();
    FDecimals = FProject->Decimals();
    FDisplayFormat = FProject->CoordDisplayFormat();
}

TProjectSystemKeeper::~TProjectSystemKeeper() {
    TFreeProjection()(FCopy);
    if (FHeld) FHeld->Release();
}

bool TProjectSystemKeeper::Kept() const {
    return !FProject || !FHeld || (FProject->Projection() == FHeld && SystemSettings(*FHeld) == FSettings);
}

void TProjectSystemKeeper::Restore() {
    if (!FProject || !FHeld) return;
    if (FProject->Projection() != FHeld) FProject->SetProjection(FHeld);
    // The project's own object, changed in place (units an import set on it), takes its
    // settings back.
    if (FCopy && SystemSettings(*FHeld) != FSettings) AssignPublishedProperties(*FHeld, *FCopy);
    if (FProject->Accuracy() != FAccuracy) FProject->SetAccuracy(FAccuracy);
    if (FProject->Decimals() != FDecimals) FProject->SetDecimals(FDecimals);
    if (FProject->CoordDisplayFormat() != FDisplayFormat) FProject->SetCoordDisplayFormat(FDisplayFormat);
}

namespace {

TTarvikSQLite* ProjectDatabaseOf(TProject* Project) {
    TMapDatabase* projectDb = Project ? Project->ProjectDB() : nullptr;
    auto* db = projectDb ? dynamic_cast<TTarvikSQLite*>(projectDb->SQLConnection()) : nullptr;
    return db && db->Connected ? db : nullptr;
}

// The items of Level and below (Below gives an item's own list, or null).
template <class TList, class TItem, class TBelow>
void CollectAll(TList* Level, const TBelow& Below, std::set<TItem*>& Into) {
    for (int i = 0; Level && i < Level->Count(); ++i) {
        TItem* item = Level->GetItem(i);
        Into.insert(item);
        CollectAll(Below(item), Below, Into);
    }
}

// The items of Level and below that are not among Before, each without those below it.
template <class TList, class TItem, class TBelow>
void CollectMade(TList* Level, const TBelow& Below, const std::set<TItem*>& Before, std::vector<TItem*>& Into) {
    for (int i = 0; Level && i < Level->Count(); ++i) {
        TItem* item = Level->GetItem(i);
        if (!Before.count(item))
            Into.push_back(item);
        else
            CollectMade(Below(item), Below, Before, Into);
    }
}

TGeoFeatures* FeaturesBelow(TGeoFeature* Feature) { return Feature->ChildFeatures(); }
TSQLClasses* ClassesBelow(TSQLClass* Class) { return &Class->Subclasses(); }
TNewStyles* StylesBelow(TNewStyle* Style) { return Style->ChildStyles(); }
TMapTables* TablesBelow(TMapTable* Table) { return Table->DetailTables(); }

// The guard of the innermost import running (an import runs on the one thread).
TProjectBeforeImport* CurrentImport = nullptr;

// "a", "b" and "c", each name once (a class left in memory and in the database is one).
std::string Listed(std::vector<std::string> Names) {
    std::vector<std::string> once;
    for (std::string& name : Names)
        if (std::find(once.begin(), once.end(), name) == once.end()) once.push_back(std::move(name));
    std::string text;
    for (size_t i = 0; i < once.size(); ++i)
        text += (i == 0 ? "\"" : i + 1 == once.size() ? " and \"" : ", \"") + once[i] + "\"";
    return text;
}

}  // namespace

void NoteFileMadeByImport(const std::string& Path) {
    if (CurrentImport) CurrentImport->FMadeFiles.push_back(Path);
}

TProjectBeforeImport::TProjectBeforeImport(TProject* Project) : FProject(Project), FSystem(Project) {
    FOuter = CurrentImport;
    CurrentImport = this;
    if (!FProject) return;
    FModified = FProject->Modified();
    CollectAll(FProject->GeoFeatures(), FeaturesBelow, FFeatures);
    CollectAll(FProject->NewStyles(), StylesBelow, FStyles);
    FLinkedTables = LinkedTables();
    TTarvikSQLite* db = Database();
    if (!db) return;
    FInTransaction = db->InTransaction();
    if (db->RootFeatureClass) CollectAll(ClassesBelow(db->RootFeatureClass), ClassesBelow, FClasses);
    FClassIds = StoredClassIds();
    FTables = StoredTables();
    db->SelectInt64("SELECT Max(RevisionId) FROM featurechanges", FLastRevision);
    std::error_code ec;
    for (const auto& [alias, extension] : TTarvikSQLite::SidecarKinds())
        if (std::filesystem::exists(db->SidecarFileName(extension), ec)) FSidecars.insert(extension);
}

TProjectBeforeImport::~TProjectBeforeImport() {
    CurrentImport = FOuter;
    // The files of an import that stands are the outer import's, should that one be refused.
    if (FOuter && !FRestored)
        FOuter->FMadeFiles.insert(FOuter->FMadeFiles.end(), FMadeFiles.begin(), FMadeFiles.end());
}

std::set<TMapTable*> TProjectBeforeImport::LinkedTables() const {
    std::set<TMapTable*> tables;
    CollectAll(FProject->MasterTables(), TablesBelow, tables);
    std::set<TGeoFeature*> features;
    CollectAll(FProject->GeoFeatures(), FeaturesBelow, features);
    for (TGeoFeature* f : features) CollectAll(f->DetailTables(), TablesBelow, tables);
    return tables;
}

void TProjectBeforeImport::RestoreBesideTheClasses(std::vector<std::string>& Left) {
    // The linked tables the import made (a table of a record section, the table of a MID
    // file): those of classes it made went with them.
    const auto tablesMade = [&] {
        std::vector<TMapTable*> made;
        CollectMade(FProject->MasterTables(), TablesBelow, FLinkedTables, made);
        std::set<TGeoFeature*> features;
        CollectAll(FProject->GeoFeatures(), FeaturesBelow, features);
        for (TGeoFeature* f : features)
            if (FFeatures.count(f)) CollectMade(f->DetailTables(), TablesBelow, FLinkedTables, made);
        return made;
    };
    std::vector<TMapTable*> tables = tablesMade();
    for (auto it = tables.rbegin(); it != tables.rend(); ++it) {
        try {
            (*it)->Free();
        } catch (const std::exception&) {
            // named below
        }
    }
    for (TMapTable* t : tablesMade())
        Left.push_back("the linked table \"" + (t->GetName().empty() ? t->TableName : t->GetName()) + "\"");
    std::error_code ec;
    for (auto it = FMadeFiles.rbegin(); it != FMadeFiles.rend(); ++it)
        if (!std::filesystem::remove(*it, ec) && std::filesystem::exists(*it, ec)) Left.push_back("the file " + *it);
    FMadeFiles.clear();
    TTarvikSQLite* db = Database();
    if (!db) return;
    // The change records of features that are gone: a file committed before a later one was
    // refused, or a reader that saved as it went. A record of a feature that is there stays.
    try {
        db->Execute("DELETE FROM featurechanges WHERE RevisionId>? AND FeatureId IS NOT NULL AND FeatureId NOT IN "
                    "(SELECT FeatureId FROM features)",
                    {FLastRevision});
    } catch (const std::exception&) {
        Left.push_back("change records of the features it imported");
    }
    // The sidecar databases it made beside the project database (for the photographs of a
    // file, say), empty of anything it kept.
    for (const auto& [alias, extension] : TTarvikSQLite::SidecarKinds()) {
        const std::string file = db->SidecarFileName(extension);
        if (FSidecars.count(extension) || !std::filesystem::exists(file, ec)) continue;
        try {
            db->DetachSidecar(alias);
            std::filesystem::remove(file);
        } catch (const std::exception&) {
            Left.push_back("the file " + file);
        }
    }
}

TTarvikSQLite* TProjectBeforeImport::Database() const { return ProjectDatabaseOf(FProject); }

std::set<int32_t> TProjectBeforeImport::StoredClassIds() const {
    std::set<int32_t> ids;
    TTarvikSQLite* db = Database();
    if (!db) return ids;
    auto cursor = db->GetCursor("SELECT ClassId FROM m_classes");
    while (cursor->Fetch()) ids.insert(cursor->GetInteger(0));
    return ids;
}

std::set<std::string> TProjectBeforeImport::StoredTables() const {
    std::set<std::string> tables;
    TTarvikSQLite* db = Database();
    if (!db) return tables;
    auto cursor = db->GetCursor("SELECT name FROM main.sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
    while (cursor->Fetch()) tables.insert(cursor->GetText(0));
    return tables;
}

std::string TProjectBeforeImport::Restore() {
    FRestored = true;
    if (!FProject) return {};
    // A step that fails is passed by (the next may still succeed); what it left is named below.
    bool failed = false;
    auto attempt = [&](const auto& Step) {
        try {
            Step();
        } catch (const std::exception&) {
            failed = true;
        }
    };
    TTarvikSQLite* db = Database();
    // A transaction the import left open goes first: its statements would keep the tables
    // it made from being dropped.
    if (db && !FInTransaction)
        attempt([&] {
            while (db->InTransaction()) db->Rollback(false);
        });
    // The classes the import made, with their displays, rows and tables: their rows are
    // mostly gone with the import's transaction, their objects are not.
    std::vector<TGeoFeature*> features;
    CollectMade(FProject->GeoFeatures(), FeaturesBelow, FFeatures, features);
    for (auto it = features.rbegin(); it != features.rend(); ++it) attempt([&] { (*it)->Delete(); });
    if (db && db->RootFeatureClass) {
        std::vector<TSQLClass*> classes;
        attempt([&] { CollectMade(ClassesBelow(db->RootFeatureClass), ClassesBelow, FClasses, classes); });
        for (auto it = classes.rbegin(); it != classes.rend(); ++it) attempt([&] { (*it)->Delete(); });
    }
    if (db) {
        attempt([&] {
            for (const std::string& table : StoredTables())
                if (!FTables.count(table)) db->DropTable(table, true);
        });
    }
    std::vector<TNewStyle*> styles;
    CollectMade(FProject->NewStyles(), StylesBelow, FStyles, styles);
    for (auto it = styles.rbegin(); it != styles.rend(); ++it) attempt([&] { (*it)->Free(); });
    attempt([&] { FSystem.Restore(); });
    std::vector<std::string> othersLeft;
    attempt([&] { RestoreBesideTheClasses(othersLeft); });
    if (!FSystem.Kept()) othersLeft.push_back("the coordinate system it gave the project");

    // What is still there of the import.
    std::vector<std::string> classesLeft, tablesLeft;
    features.clear();
    CollectMade(FProject->GeoFeatures(), FeaturesBelow, FFeatures, features);
    for (TGeoFeature* f : features) classesLeft.push_back(f->GetName());
    if (db) {
        attempt([&] {
            for (const int32_t id : StoredClassIds()) {
                if (FClassIds.count(id)) continue;
                std::string name;
                db->SelectText("SELECT ClassName FROM m_classes WHERE ClassId=?", name, {id});
                classesLeft.push_back(name);
            }
            for (const std::string& table : StoredTables())
                if (!FTables.count(table)) tablesLeft.push_back(table);
        });
    }
    if (classesLeft.empty() && tablesLeft.empty() && othersLeft.empty() && !failed) {
        // Nothing of the import is left: a project that had no changes to save has none now.
        if (!FModified) FProject->SetModified(false);
        return {};
    }
    std::string text = "The project could not be brought back to how it was before the import.";
    if (!classesLeft.empty()) text += " Left of the import: the classes " + Listed(classesLeft) + ".";
    if (!tablesLeft.empty()) text += " Left in the project database: the tables " + Listed(tablesLeft) + ".";
    if (!othersLeft.empty()) {
        text += " Left besides:";
        for (size_t i = 0; i < othersLeft.size(); ++i) text += (i == 0 ? " " : "; ") + othersLeft[i];
        text += ".";
    }
    if (classesLeft.empty() && tablesLeft.empty() && othersLeft.empty())
        text += " Its classes are gone, but the project may keep some of its styles.";
    return text;
}

void ImportKeepingProject(TProject* Project, const std::function<void()>& Import) {
    TProjectBeforeImport before(Project);
    try {
        Import();
    } catch (const EAbort&) {
        // A cancel is silent, unless something of it stays.
        const std::string left = before.Restore();
        if (!left.empty()) throw Exception(left);
        throw;
    } catch (Exception& e) {
        const std::string left = before.Restore();
        if (!left.empty()) e.SetMessage(e.Message() + "\n" + left);
        throw;
    } catch (const std::exception& e) {
        const std::string left = before.Restore();
        if (!left.empty()) throw Exception(std::string(e.what()) + "\n" + left);
        throw;
    } catch (...) {
        before.Restore();
        throw;
    }
}

}  // namespace tarvik
