#include "features/EntityRowScan.h"

#include "data/SQLCursor.h"
#include "geometry/WKB.h"
#include "projectdb/TarvikSQLite.h"

namespace tarvik {

namespace {

// The class index yields a class's rows in ascending FeatureId, so FeatureId>=? starts the scan
// anywhere without a sort.
const char* const RowScanRowsSQL =
    R"(SELECT Easting, Northing, Altitude, Measure, Label, Orientation, Geometry, Key1, FeatureId FROM "features" WHERE FeatureClassId=? AND Deleted IS NULL AND FeatureId>=? ORDER BY FeatureId)";
const char* const RowScanIdsSQL =
    "SELECT FeatureId FROM features WHERE FeatureClassId=? AND Deleted IS NULL ORDER BY FeatureId";
const char* const RowScanRestSQL =
    "SELECT FeatureId FROM features WHERE FeatureClassId=? AND Deleted IS NULL AND FeatureId>? ORDER BY FeatureId";

}  // namespace

TEntityRowScan::TEntityRowScan(TTarvikSQLite* Database, int32_t FeatureClassId)
    : FDatabase(Database), FFeatureClassId(FeatureClassId) {}

TEntityRowScan::~TEntityRowScan() {
    if (FWalkState == TWalkState::wsRows || FWalkState == TWalkState::wsIds) FDatabase->UnwatchWrites(this);
}

bool TEntityRowScan::Unchanged() const { return FDatabase->TotalChanges() == FChanges; }

void TEntityRowScan::OpenRows() {
    if (FCursor)
        FCursor->Reset();
    else
        FCursor = FDatabase->GetCursor(RowScanRowsSQL);
}

bool TEntityRowScan::Step() {
    if (!FCursor->Fetch()) {
        FCurrentId = 0;
        return false;
    }
    FCurrentId = FCursor->GetInt64(IdColumn);
    return true;
}

bool TEntityRowScan::Restart(int64_t FromId) {
    OpenRows();
    FCursor->SetInt64(0, FFeatureClassId);
    FCursor->SetInt64(1, FromId);
    FChanges = FDatabase->TotalChanges();
    return Step();
}

void TEntityRowScan::StartWalk(bool Rows) {
    if (FWalkState == TWalkState::wsRows || FWalkState == TWalkState::wsIds) FDatabase->UnwatchWrites(this);
    FRest.clear();
    FRestPos = 0;
    FWalkId = 0;
    FIdCursor.reset();
    FChanges = FWalkChanges = FDatabase->TotalChanges();
    if (Rows) {
        OpenRows();
        FCursor->SetInt64(0, FFeatureClassId);
        FCursor->SetInt64(1, 0);
        FCurrentId = 0;
        FWalkState = TWalkState::wsRows;
    } else {
        FIdCursor = FDatabase->GetCursor(RowScanIdsSQL, {FFeatureClassId});
        FWalkState = TWalkState::wsIds;
    }
    FDatabase->WatchNextWrite(this);
}

int64_t TEntityRowScan::StepWalk() {
    switch (FWalkState) {
        case TWalkState::wsRows:
        case TWalkState::wsIds: {
            if (FDatabase->TotalChanges() != FWalkChanges) {
                // Changed past the cursors: what the statement yields next may already differ.
                SettleWalk();
                return StepWalk();
            }
            const bool more = FWalkState == TWalkState::wsRows ? Step() : FIdCursor->Fetch();
            if (!more) {
                FDatabase->UnwatchWrites(this);
                FIdCursor.reset();
                FWalkState = TWalkState::wsNone;
                return 0;
            }
            FWalkId = FWalkState == TWalkState::wsRows ? FCurrentId : FIdCursor->GetInt64(0);
            return FWalkId;
        }
        case TWalkState::wsList:
            if (FRestPos >= FRest.size()) return 0;
            FWalkId = FRest[FRestPos++];
            return FWalkId;
        case TWalkState::wsNone: break;
    }
    return 0;
}

void TEntityRowScan::BeforeWrite() { SettleWalk(); }

void TEntityRowScan::SettleWalk() {
    if (FWalkState != TWalkState::wsRows && FWalkState != TWalkState::wsIds) return;
    FDatabase->UnwatchWrites(this);
    FIdCursor.reset();
    // The current row may be the one about to change: entities read from a fresh position.
    if (FWalkState == TWalkState::wsRows) {
        FCursor.reset();
        FCurrentId = 0;
    }
    FWalkState = TWalkState::wsList;
    FRest.clear();
    FRestPos = 0;
    auto rest = FDatabase->GetCursor(RowScanRestSQL, {FFeatureClassId, FWalkId});
    while (rest->Fetch()) FRest.push_back(rest->GetInt64(0));
}

TSQLCursor* TEntityRowScan::Seek(int64_t Id) {
    if (Id <= 0) return nullptr;
    // The walk's statement moves with the walk only.
    if (FWalkState == TWalkState::wsRows) return Id == FCurrentId && Unchanged() ? FCursor.get() : nullptr;
    if (FCurrentId != Id || !Unchanged()) {
        bool reached = false;
        // Rows ahead are read afresh when stepped to, also after a change.
        if (FCursor && FCurrentId > 0 && FCurrentId < Id) {
            for (int skip = 0; skip <= MaxSkip && FCurrentId > 0 && FCurrentId < Id; ++skip) Step();
            FChanges = FDatabase->TotalChanges();
            reached = FCurrentId == Id;
        }
        if (!reached && !Restart(Id)) return nullptr;
    }
    return FCurrentId == Id ? FCursor.get() : nullptr;
}

std::unique_ptr<TWKBFeature> TEntityRowScan::TakeRecord() {
    if (!FSpare) return std::make_unique<TWKBFeature>();
    FSpare->Renew();
    return std::move(FSpare);
}

void TEntityRowScan::GiveRecord(std::unique_ptr<TWKBFeature> Record) { FSpare = std::move(Record); }

}  // namespace tarvik
