#include "features/EntityRowScan.h"

#include "data/SQLCursor.h"
#include "projectdb/TarvikSQLite.h"

namespace tarvik {

TEntityRowScan::TEntityRowScan(TTarvikSQLite* Database, int32_t FeatureClassId)
    : FDatabase(Database), FFeatureClassId(FeatureClassId) {}

TEntityRowScan::~TEntityRowScan() = default;

bool TEntityRowScan::Step() {
    if (!FCursor->Fetch()) {
        FCurrentId = 0;
        return false;
    }
    FCurrentId = FCursor->GetInt64(IdColumn);
    return true;
}

bool TEntityRowScan::Restart(int64_t FromId) {
    if (!FCursor) {
        // The class index yields a class's rows in ascending FeatureId, so FeatureId>=? starts
        // the scan anywhere without a sort.
        FCursor = FDatabase->GetCursor(
            R"(SELECT Easting, Northing, Altitude, Measure, Label, Orientation, Geometry, Key1, FeatureId FROM "features" WHERE FeatureClassId=? AND Deleted IS NULL AND FeatureId>=? ORDER BY FeatureId)");
    } else {
        FCursor->Reset();
    }
    FCursor->SetInt64(0, FFeatureClassId);
    FCursor->SetInt64(1, FromId);
    return Step();
}

TSQLCursor* TEntityRowScan::Seek(int64_t Id) {
    if (Id <= 0) return nullptr;
    if (FCurrentId != Id) {
        bool reached = false;
        if (FCursor && FCurrentId > 0 && FCurrentId < Id) {
            for (int skip = 0; skip <= MaxSkip && FCurrentId > 0 && FCurrentId < Id; ++skip) Step();
            reached = FCurrentId == Id;
        }
        if (!reached && !Restart(Id)) return nullptr;
    }
    return FCurrentId == Id ? FCursor.get() : nullptr;
}

}  // namespace tarvik
