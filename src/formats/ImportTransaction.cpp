#include "formats/ImportTransaction.h"

#include "crs/CustomProjection.h"
#include "data/SQLCursor.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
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
#include <memory>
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

TProjectSystemKeeper::TProjectSystemKeeper(TProject* Project) : FProject(Project) {
    if (!FProject) return;
    FHeld = FProject->Projection();
    if (FHeld) FHeld->Reference();
    FAccuracy = FProject->Accuracy();
    FDecimals = FProject->Decimals();
    FDisplayFormat = FProject->CoordDisplayFormat();
}

TProjectSystemKeeper::~TProjectSystemKeeper() {
    if (FHeld) FHeld->Release();
}

void TProjectSystemKeeper::Restore() {
    if (!FProject || !FHeld || FProject->Projection() == FHeld) return;
    FProject->SetProjection(FHeld);
    FProject->SetAccuracy(FAccuracy);
    FProject->SetDecimals(FDecimals);
    FProject->SetCoordDisplayFormat(FDisplayFormat);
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

TProjectBeforeImport::TProjectBeforeImport(TProject* Project) : FProject(Project), FSystem(Project) {
    if (!FProject) return;
    FModified = FProject->Modified();
    CollectAll(FProject->GeoFeatures(), FeaturesBelow, FFeatures);
    CollectAll(FProject->NewStyles(), StylesBelow, FStyles);
    TTarvikSQLite* db = Database();
    if (!db) return;
    FInTransaction = db->InTransaction();
    if (db->RootFeatureClass) CollectAll(ClassesBelow(db->RootFeatureClass), ClassesBelow, FClasses);
    FClassIds = StoredClassIds();
    FTables = StoredTables();
}

TProjectBeforeImport::~TProjectBeforeImport() = default;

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
    if (classesLeft.empty() && tablesLeft.empty() && !failed) {
        // Nothing of the import is left: a project that had no changes to save has none now.
        if (!FModified) FProject->SetModified(false);
        return {};
    }
    std::string text = "The project could not be brought back to how it was before the import.";
    if (!classesLeft.empty()) text += " Left of the import: the classes " + Listed(classesLeft) + ".";
    if (!tablesLeft.empty()) text += " Left in the project database: the tables " + Listed(tablesLeft) + ".";
    if (classesLeft.empty() && tablesLeft.empty())
        text += " Its classes are gone, but the project may keep some of its styles or its coordinate system.";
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
