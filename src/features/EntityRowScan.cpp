#include "features/EntityRowScan.h"

#include "data/SQLCursor.h"
#include "data/SQLiteCursor.h"
#include "geometry/WKB.h"
#include "projectdb/Layer.h"
#include "projectdb/TarvikSQLite.h"

namespace tarvik {

namespace {

// The class index yields a class's rows in ascending FeatureId, so FeatureId>=? starts the scan
// anywhere without a sort. SQLite makes every result column at each step: the narrow statement
// leaves out what bounds and coordinates do not need. A class that holds most of the table's
// rows is read along the table itself, in the same order: through the index each row costs a
// second search of the table.
std::string RowScanSQL(bool Wide, bool AlongTable) {
    std::string sql = "SELECT Easting, Northing, Altitude, Measure, Geometry, FeatureId";
    if (Wide) sql += ", Label, Orientation, Key1";
    sql += R"( FROM "features" )";
    if (AlongTable) sql += "NOT INDEXED ";
    return sql + "WHERE FeatureClassId=? AND Deleted IS NULL AND FeatureId>=? ORDER BY FeatureId";
}
const char* const RowScanIdsSQL =
    "SELECT FeatureId FROM features WHERE FeatureClassId=? AND Deleted IS NULL ORDER BY FeatureId";
const char* const RowScanRestSQL =
    "SELECT FeatureId FROM features WHERE FeatureClassId=? AND Deleted IS NULL AND FeatureId>? ORDER BY FeatureId";

}  // namespace

TEntityRowScan::TEntityRowScan(TTarvikSQLite* Database, int32_t FeatureClassId, int64_t ClassRows)
    : FDatabase(Database), FFeatureClassId(FeatureClassId), FClassRows(ClassRows), FLink(TEntityRowScanLink::Make(this)) {}

TEntityRowScan::~TEntityRowScan() {
    FLink.Cut();
    if (FWalkState == TWalkState::wsRows || FWalkState == TWalkState::wsIds) FDatabase->UnwatchWrites(this);
}

bool TEntityRowScan::Unchanged() const { return FDatabase->TotalChanges() == FChanges; }

void TEntityRowScan::OpenRows() {
    if (FCursor) {
        FCursor->Reset();
        return;
    }
    if (!FPlanChosen) {
        FPlanChosen = true;
        // The highest id is found at once; it counts every row ever numbered, so a class whose
        // rows are fewer than half of it is read through the index.
        if (FClassRows > 0) {
            auto highest = FDatabase->GetCursor(R"(SELECT max(FeatureId) FROM "features")");
            FAlongTable = highest->Fetch() && FClassRows * 2 > highest->GetInt64(0);
        }
    }
    FCursor = FDatabase->GetCursor(RowScanSQL(FWide, FAlongTable));
    FRows = dynamic_cast<TSQLiteCursor*>(FCursor.get());
}

bool TEntityRowScan::Step() {
    if (!FCursor->Fetch()) {
        FCurrentId = 0;
        return false;
    }
    if (!FRows || !FRows->ReadInt64(IdColumn, FCurrentId)) FCurrentId = FCursor->GetInt64(IdColumn);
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

void TEntityRowScan::ConnectionClosing() {
    FLink.Cut();
    FCursor.reset();
    FRows = nullptr;
    FIdCursor.reset();
    FCurrentId = 0;
    FRest.clear();
    FRestPos = 0;
    FWalkState = TWalkState::wsNone;
    FDatabase = nullptr;
}

void TEntityRowScan::SettleWalk() {
    if (FWalkState != TWalkState::wsRows && FWalkState != TWalkState::wsIds) return;
    FDatabase->UnwatchWrites(this);
    FIdCursor.reset();
    // The current row may be the one about to change: entities read from a fresh position.
    if (FWalkState == TWalkState::wsRows) {
        FCursor.reset();
        FRows = nullptr;
        FCurrentId = 0;
    }
    FWalkState = TWalkState::wsList;
    FRest.clear();
    FRestPos = 0;
    auto rest = FDatabase->GetCursor(RowScanRestSQL, {FFeatureClassId, FWalkId});
    while (rest->Fetch()) FRest.push_back(rest->GetInt64(0));
}

bool TEntityRowScan::Seek(int64_t Id) {
    if (Id <= 0) return false;
    // The walk's statement moves with the walk only.
    if (FWalkState == TWalkState::wsRows) return Id == FCurrentId && Unchanged();
    if (FCurrentId != Id || !Unchanged()) {
        bool reached = false;
        // Rows ahead are read afresh when stepped to, also after a change.
        if (FCursor && FCurrentId > 0 && FCurrentId < Id) {
            for (int skip = 0; skip <= MaxSkip && FCurrentId > 0 && FCurrentId < Id; ++skip) Step();
            FChanges = FDatabase->TotalChanges();
            reached = FCurrentId == Id;
        }
        if (!reached && !Restart(Id)) return false;
    }
    return FCurrentId == Id;
}

bool TEntityRowScan::SeekWide(int64_t Id) {
    if (Id <= 0) return false;
    if (!FWide) {
        // The walk's own statement turns only on the row it stands on, and goes on from there.
        if (FWalkState == TWalkState::wsRows && (Id != FCurrentId || !Unchanged())) return false;
        FWide = true;
        FCursor.reset();
        FRows = nullptr;
        if (FWalkState == TWalkState::wsRows) return Restart(Id) && FCurrentId == Id;
        FCurrentId = 0;
    }
    return Seek(Id);
}

bool TEntityRowScan::ReadGeometry(TWKBFeature& Record) {
    // As ReadFeatureGeometry reads a row, with typed reads that fill no value slots.
    TSQLCursor& cursor = *FCursor;
    Record.CoordinateCount = 0;
    Record.PartCount = 0;
    int32_t size = 0;
    const void* bytes = nullptr;
    if (FRows)
        bytes = FRows->ReadBytes(GeometryColumn, size);
    else if (!cursor.IsNull(GeometryColumn))
        bytes = cursor.GetBytes(GeometryColumn, size);
    // A row without geometry bytes is no record: what else it holds is not read.
    if (!bytes || size <= 0) return false;
    // Easting, Northing, Altitude and Measure are the columns before the geometry.
    static_assert(NorthingColumn == EastingColumn + 1 && AltitudeColumn == EastingColumn + 2 &&
                  MeasureColumn == EastingColumn + 3);
    double base[4] = {0, 0, 0, 0};
    uint32_t nulls = 0;
    if (FRows) {
        nulls = FRows->ReadFloats(EastingColumn, 4, base);
    } else {
        for (int i = 0; i < 4; ++i) {
            if (cursor.IsNull(EastingColumn + i))
                nulls |= 1u << i;
            else
                base[i] = cursor.GetFloat(EastingColumn + i);
        }
    }
    const bool altitudeNull = nulls & 4, measureNull = nulls & 8;
    Record.TagX = base[0];
    Record.TagY = base[1];
    Record.TagZ = base[2];
    Record.StartM = base[3];
    Record.HasAlt = !altitudeNull;
    Record.HasM = false;
    Record.LoadFromBytes(static_cast<const uint8_t*>(bytes), size_t(size));
    SettleDeltaDimensions(Record, *static_cast<const uint8_t*>(bytes), Record.HasAlt, measureNull ? 0 : 1);
    Record.LabelStr.clear();
    Record.Orientation = 0;
    // The row's Measure says whether the record has measures, whatever the blob says.
    Record.HasM = !measureNull;
    return true;
}

void TEntityRowScan::ReadExtras(std::string& Label, double& Orientation, std::string& Key) {
    TSQLCursor& cursor = *FCursor;
    if (FRows) {
        if (!FRows->ReadText(LabelColumn, Label)) Label.clear();
        if (!FRows->ReadFloat(OrientationColumn, Orientation)) Orientation = 0;
        if (!FRows->ReadText(KeyColumn, Key)) Key.clear();
        return;
    }
    Label = cursor.IsNull(LabelColumn) ? std::string() : cursor.GetText(LabelColumn);
    Orientation = cursor.IsNull(OrientationColumn) ? 0 : cursor.GetFloat(OrientationColumn);
    Key = cursor.IsNull(KeyColumn) ? std::string() : cursor.GetText(KeyColumn);
}

std::unique_ptr<TWKBFeature> TEntityRowScan::TakeRecord() {
    if (!FSpare) return std::make_unique<TWKBFeature>();
    FSpare->RenewKeepingRoom();
    return std::move(FSpare);
}

void TEntityRowScan::GiveRecord(std::unique_ptr<TWKBFeature> Record) { FSpare = std::move(Record); }

}  // namespace tarvik
