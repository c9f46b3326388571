// The rows of one database feature class read in ascending id order by one statement, for a
// walk over the class and the entities it hands out.
//
// A walk takes its ids from the scan as the statement yields them (StepWalk), so the class is
// read once instead of once for its ids and again for its rows; the entity of the current id
// finds its row already there. An entity that needs its row later, or after the walk moved on,
// asks the scan (Seek) and otherwise looks its id up as a lone entity does.
//
// What must stay true:
// - the walk yields exactly the ids that "SELECT FeatureId FROM features WHERE FeatureClassId=?
//   AND Deleted IS NULL" gives when the walk reaches the class, in ascending order, whatever
//   the walk's caller changes meanwhile: before the connection runs the first statement that may
//   change data, the scan reads the ids it has not yet yielded into a list and walks that list
//   from then on (a change made past the cursors, which only shows afterwards, settles the list
//   from the rows as they are then);
// - the scan answers a row only when its FeatureId is the one asked for and no change has been
//   made since the row was read, so a row it cannot reach (another order, a row changed or
//   deleted during the walk) is read by id;
// - while the walk yields ids the statement belongs to it: an entity's Seek never moves it;
//   once the ids are settled in a list, Seek steps forward a few rows or restarts at the id;
// - the scan reads what an entity's geometry needs (Easting, Northing, Altitude, Measure,
//   Geometry, FeatureId) until an entity asks for its label, orientation or key: the scan then
//   turns to the wide statement, which adds Label, Orientation and Key1 after those, restarted at
//   that entity's id, and stays wide; an entity whose row the walk's statement has left reads
//   them by id;
// - the statement stays open while the walk holds the database's read snapshot: the walk frees
//   the scan when it lets the snapshot go, and its entities then read by id.
#pragma once

#include "data/SQLiteConnection.h"
#include "features/EntityRowScanLink.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TSQLCursor;
class TSQLiteCursor;
class TTarvikSQLite;
class TWKBFeature;

class TEntityRowScan : private TSQLiteWriteWatcher {
public:
    // ClassRows: how many live rows the class holds when that is known at no cost (its spatial
    // index counts them), else -1; it only chooses how the rows are read.
    TEntityRowScan(TTarvikSQLite* Database, int32_t FeatureClassId, int64_t ClassRows = -1);
    ~TEntityRowScan();
    TEntityRowScan(const TEntityRowScan&) = delete;
    TEntityRowScan& operator=(const TEntityRowScan&) = delete;

    // The columns of the scan's rows; the last three in the wide statement only.
    static constexpr int EastingColumn = 0, NorthingColumn = 1, AltitudeColumn = 2, MeasureColumn = 3,
                         GeometryColumn = 4, IdColumn = 5, LabelColumn = 6, OrientationColumn = 7, KeyColumn = 8;
    // How far the scan steps forward over rows nobody asked for before it looks the id up.
    static constexpr int MaxSkip = 16;

    // Starts the walk over the class's live ids; with Rows the walk's statement reads the rows
    // too, otherwise the ids alone (and the rows only when entities ask for them).
    void StartWalk(bool Rows);
    // The next id of the walk; 0 at its end.
    int64_t StepWalk();

    // Stands on the live row Id of the class; false when the scan cannot answer it. SeekWide
    // stands there with the wide statement, turning to it when the scan may.
    bool Seek(int64_t Id);
    bool SeekWide(int64_t Id);

    // The row Seek stood on: its geometry into Record as ReadFeatureGeometry reads it (label
    // and orientation not read: empty and 0), with measures when the row has a Measure; false
    // when the row has no geometry (Record is then to be dropped). After SeekWide, its label,
    // orientation and key (empty, 0 and empty for NULL).
    bool ReadGeometry(TWKBFeature& Record);
    void ReadExtras(std::string& Label, double& Orientation, std::string& Key);

    // What the walk's entities hold of the scan.
    const TEntityRowScanLink& Link() const { return FLink; }

    // A geometry record to load a row into: the one an entity of the walk last gave back,
    // renewed, or a new one. Entities of the walk give theirs back as they go, so that a walk
    // whose caller frees each entity before the next reuses one record's buffers throughout.
    std::unique_ptr<TWKBFeature> TakeRecord();
    void GiveRecord(std::unique_ptr<TWKBFeature> Record);

private:
    void BeforeWrite() override;
    // The walk ends and entities stop reading through the scan; its statements are finalized
    // while the connection still stands.
    void ConnectionClosing() override;
    // Reads the ids the walk has not yet yielded and walks them from a list from now on.
    void SettleWalk();
    bool Step();
    bool Restart(int64_t FromId);
    void OpenRows();
    bool Unchanged() const;

    TTarvikSQLite* FDatabase;
    int32_t FFeatureClassId;
    int64_t FClassRows;
    // Whether the rows are read along the table rather than through the class index (chosen
    // when the rows are first opened).
    bool FPlanChosen = false;
    bool FAlongTable = false;
    std::unique_ptr<TSQLCursor> FCursor;
    // FCursor as the SQLite cursor it is, for the typed reads of its rows.
    TSQLiteCursor* FRows = nullptr;
    // Whether FCursor runs the wide statement, or will when it is opened again.
    bool FWide = false;
    // The FeatureId of the current row; 0 before the first row and after the last.
    int64_t FCurrentId = 0;
    // The rows FCursor holds were read when the connection had made this many changes.
    int64_t FChanges = 0;

    // The walk: its statement while it yields ids as they come (FCursor itself when the walk
    // reads rows), or its list once settled; the last id it yielded.
    enum class TWalkState { wsNone, wsRows, wsIds, wsList };
    TWalkState FWalkState = TWalkState::wsNone;
    std::unique_ptr<TSQLCursor> FIdCursor;
    std::vector<int64_t> FRest;
    size_t FRestPos = 0;
    int64_t FWalkId = 0;
    // The changes the connection had made when the walk started.
    int64_t FWalkChanges = 0;
    std::unique_ptr<TWKBFeature> FSpare;
    TEntityRowScanLink FLink;
};

}  // namespace tarvik
