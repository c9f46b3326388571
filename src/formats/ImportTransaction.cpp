#include "formats/ImportTransaction.h"

#include "crs/CustomProjection.h"
#include "project/MapDatabases.h"
#include "project/Project.h"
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
