#include "formats/ImportTransaction.h"

#include "crs/CustomProjection.h"
#include "features/GeoFeature.h"
#include "project/MapDatabases.h"
#include "project/Project.h"
#include "projectdb/Layer.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"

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

}  // namespace tarvik
