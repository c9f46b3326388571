// The rows of one database feature class read in ascending id order by one statement, for the
// entities a walk over the class hands out. An entity of the walk that needs its row asks the
// scan first: when the row is the current one or a few steps ahead, the scan moves to it
// instead of looking the id up; otherwise the entity looks its id up as a lone entity does.
//
// What must stay true:
// - the scan answers a row only when its FeatureId is the one asked for, so a row it cannot
//   reach (another order, a row changed or deleted during the walk) is read by id as before;
// - the columns are those of the class's by-id statement (TGeoFeature::EntityRowCursor), with
//   FeatureId after them, so one reader serves both;
// - the statement stays open while the walk holds the database's read snapshot: the walk frees
//   the scan when it lets the snapshot go, and its entities then read by id.
#pragma once

#include <cstdint>
#include <memory>

namespace tarvik {

class TSQLCursor;
class TTarvikSQLite;

class TEntityRowScan {
public:
    TEntityRowScan(TTarvikSQLite* Database, int32_t FeatureClassId);
    ~TEntityRowScan();
    TEntityRowScan(const TEntityRowScan&) = delete;
    TEntityRowScan& operator=(const TEntityRowScan&) = delete;

    // The column of FeatureId in the scan's rows.
    static constexpr int IdColumn = 8;
    // How far the scan steps forward over rows nobody asked for before it looks the id up.
    static constexpr int MaxSkip = 16;

    // The cursor on the live row Id of the class, or null when the scan cannot answer it.
    TSQLCursor* Seek(int64_t Id);

private:
    bool Step();
    bool Restart(int64_t FromId);

    TTarvikSQLite* FDatabase;
    int32_t FFeatureClassId;
    std::unique_ptr<TSQLCursor> FCursor;
    // The FeatureId of the current row; 0 before the first row and after the last.
    int64_t FCurrentId = 0;
};

}  // namespace tarvik
