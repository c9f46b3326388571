// The SQLite files beside the project database, attached under fixed aliases: the update and
// GPS logs, photographs, thumbnails, documents and the blob store; and the writing of the two
// logs. Every value of a log row is bound, whatever characters the logged statement holds.
#include "core/USFormat.h"
#include "data/SQLiteFileCheck.h"
#include "projectdb/ProjectDbServices.h"
#include "projectdb/SQLClasses.h"
#include "projectdb/TarvikSQLite.h"

#include <cmath>
#include <filesystem>

namespace tarvik {

namespace sidecar_detail {

// Attaches side files to the open SQLite connection on demand, creates or extends their tables,
// and records executed statements in the log. The Has methods remember success in a flag and
// attach a file once the main tables hold rows that need it; DetachSidecar clears these flags.
// ExecuteLogged runs a statement and hands its cursor to LogUpdate, which may first call LogGPS,
// and that in turn logs its own insert through ExecuteLogged. AttachLog, AttachJPG and AttachDoc
// do nothing inside a transaction, so callers cannot assume the alias exists afterwards.
const char* const UpdateLogTable =
    R"(CREATE TABLE log.updatelog ("RevisionId" INTEGER PRIMARY KEY, "TableName" TEXT, "TableRowId" INTEGER, "DeviceId" INTEGER, "UserId" INTEGER, "Timestamp" TEXT, "GPSLoc" INTEGER, "SQL" TEXT, "Param1", "Param2", "Param3", "Param4", "Param5", "Param6", "Param7", "Param8", "Param9", "Param10", "Param11", "Param12", "Param13", "Param14", "Param15", "Param16", "Param17", "Param18", "Param19", "Param20", "Param21", "Param22", "Param23", "Param24", "Param25", "Param26", "Param27", "Param28", "Param29", "Param30", "Param31", "Param32"))";
// SQLite wants the schema name on the index and not on the table after ON; the index lives in the
// same file as its table.
const char* const UpdateLogRowIndex = "CREATE INDEX log.updatelog_TableRowId ON updatelog (TableRowId)";
const char* const GPSLogTable =
    R"(CREATE TABLE log.gpslog ("GPSLoc" INTEGER PRIMARY KEY, "DeviceId" INTEGER NOT NULL, "UserId" INTEGER NOT NULL DEFAULT 0, "GPSTimeUTC" DATETIME NOT NULL, "GPSLatitude" NUMERIC, "GPSLongitude" NUMERIC, "GPSAltitudeMSL" NUMERIC, "GPSAltitudeWGS84" NUMERIC, "GPSSatellites" INTEGER, "GPSHDOP" NUMERIC, "GPSVDOP" NUMERIC, "GPSPDOP" NUMERIC, "GPSSpeed" NUMERIC, "GPSBearing" NUMERIC))";
const char* const ThumbnailsTable = R"(CREATE TABLE %s.thumbnails ("PhotoId" INTEGER PRIMARY KEY, "Thumbnail" BLOB))";

// Must equal the number of Param columns in UpdateLogTable: LogUpdate looks for missing columns
// only from this position on.
constexpr int LoggedParamColumns = 32;

std::string LogTimestamp() { return FormatDateTime("yyyy-mm-dd hh:nn:ss", DbNow()); }

// The Julian date of a date-time (day 0 of TDateTime is 1899-12-30).
double ToJulianDate(TDateTime value) { return value + 2415018.5; }

}  // namespace sidecar_detail

// Only the last extension is replaced, so "plan.db" with ".db-log" gives "plan.db-log".
std::string TTarvikSQLite::SidecarFileName(const std::string& extension) const {
    return std::filesystem::path(FileName).replace_extension(extension).string();
}

// True means that this call did the attaching. A false return tells the caller that the alias was
// already there, not that something failed.
bool TTarvikSQLite::AttachIfMissing(const std::string& alias, const std::string& extension) {
    if (Attached(alias)) return false;
    Attach(SidecarFileName(extension), alias);
    return true;
}

// The flag is set before the work, so a nested call returns at once. It stays set even when
// AttachLog declined because of an open transaction, which is why the logging methods call
// AttachLog again themselves.
void TTarvikSQLite::StartUpdating() {
    if (IsUpdating) return;
    IsUpdating = true;
    AttachLog();
    TestSequence();
}

void TTarvikSQLite::AttachLog() {
    using namespace sidecar_detail;
    if (InTransaction() || ServerId == 0 || Attached("log")) return;
    // A read-only database makes no new files beside it.
    if (ReadOnly && !std::filesystem::exists(SidecarFileName(".db-log"))) return;
    AttachIfMissing("log", ".db-log");
    if (!TableExists("log.updatelog")) {
        // The page size is set before the transaction: taking the write lock first would give
        // the new file SQLite's default page size.
        Execute("PRAGMA log.page_size=32768");
        // The table and both indexes appear together or not at all. The branch for an existing
        // table restores only the TableRowId index, so a table left without the DeviceId index
        // would stay that way.
        RunInTransaction(*this, [&] {
            Execute(UpdateLogTable);
            Execute(UpdateLogRowIndex);
            Execute("CREATE INDEX log.updatelog_DeviceId_RevisionId ON updatelog (DeviceId, RevisionId)");
        });
    } else if (!IndexExists("log.updatelog_TableRowId")) {
        Execute(UpdateLogRowIndex);
    }
    if (TableExists("log.gpslog")) {
        // Columns that an existing gpslog may lack. A column added to GPSLogTable belongs here
        // too, or existing files will not get it.
        const std::pair<const char*, const char*> added[] = {{"GPSAltitudeMSL", "NUMERIC"},
                                                             {"GPSAltitudeWGS84", "NUMERIC"},
                                                             {"GPSSatellites", "INTEGER"},
                                                             {"GPSBearing", "NUMERIC"}};
        for (const auto& [column, type] : added)
            if (!ColumnPresent("log.gpslog", column))
                Execute(std::string("ALTER TABLE log.gpslog ADD COLUMN ") + QuoteName(column) + " " + type);
    } else {
        Execute(GPSLogTable);
    }
}

void TTarvikSQLite::AttachJPG() {
    using namespace sidecar_detail;
    if (InTransaction() || Attached("jpg")) return;
    AttachIfMissing("jpg", ".db-jpg");
    if (!TableExists("jpg.photographs")) {
        // SQLite applies a new page size only while the file is still empty, so this has to
        // precede the first CREATE TABLE.
        Execute("PRAGMA jpg.page_size=16384");
        Execute("CREATE TABLE jpg.photographs (PhotoId INTEGER PRIMARY KEY, Photograph BLOB, Exif BLOB)");
    } else if (!ColumnPresent("jpg.photographs", "Exif")) {
        Execute(R"(ALTER TABLE jpg.photographs ADD "Exif" BLOB)");
    }
    // Thumbnails have one of three homes. An existing .db-thm file wins; otherwise a thumbnails
    // table already in the main or jpg database is kept; only when neither has one is it created
    // in jpg. The .db-thm file itself is not created here.
    if (std::filesystem::exists(SidecarFileName(".db-thm"))) {
        AttachIfMissing("thm", ".db-thm");
        if (!TableExists("thm.thumbnails")) Execute(Format(ThumbnailsTable, "thm"));
    } else if (!TableExists("main.thumbnails") && !TableExists("jpg.thumbnails")) {
        Execute(Format(ThumbnailsTable, "jpg"));
    }
}

void TTarvikSQLite::AttachDoc() {
    if (InTransaction() || Attached("doc")) return;
    AttachIfMissing("doc", ".db-doc");
    if (!TableExists("doc.content")) {
        Execute("PRAGMA doc.page_size=16384");
        Execute(R"(CREATE TABLE doc.content ("DocumentId" INTEGER PRIMARY KEY, "Document" BLOB))");
    }
    // Tested apart from doc.content, so a file that already has its content table still gains this
    // one.
    if (!TableExists("doc.thumbs"))
        Execute(R"(CREATE TABLE doc.thumbs ("DocumentId" INTEGER PRIMARY KEY, "Thumbnail" BLOB))");
    // The alias matters: SQLite resolves a bare name in main before the attached files, so without
    // it the project's own documents table would be dropped.
    if (TableExists("doc.documents")) Execute("DROP TABLE doc.documents");
}

void TTarvikSQLite::AttachThumbs() {
    if (FHasThumbs) return;
    // The table is looked for only when this call attached the file; an alias that was already
    // attached is taken as set up.
    if (AttachIfMissing("thumbnails", ".thumbnails") && !TableExists("thumbnails.images")) {
        Execute("PRAGMA thumbnails.page_size=8192");
        Execute(R"(CREATE TABLE thumbnails.images ("ThumbnailId" INTEGER PRIMARY KEY, "Image" BLOB))");
    }
    FHasThumbs = true;
}

void TTarvikSQLite::AttachBlobs() {
    if (FHasBlobs) return;
    if (AttachIfMissing("blobs", ".blobs") && !TableExists("blobs.content")) {
        Execute("PRAGMA blobs.page_size=65536");
        Execute(R"(CREATE TABLE blobs.content ("BlobId" INTEGER PRIMARY KEY, "HashKey" BLOB, "Data" BLOB NOT NULL))");
        // No two rows can share a hash key, but SQLite treats NULLs as distinct, so rows without a
        // key are not limited.
        Execute(R"(CREATE UNIQUE INDEX blobs.content_HashKey ON content ("HashKey"))");
    }
    FHasBlobs = true;
}

namespace sidecar_detail {

// The check of one sidecar: true at once when known or attached; otherwise attached only when
// the project holds what it stores.
bool HasSidecar(TTarvikSQLite& db, bool& flag, const char* alias, bool needed, void (TTarvikSQLite::*attach)()) {
    if (flag) return true;
    if (!db.Attached(alias)) {
        // The flag stays false here, so the question is asked afresh once the project gains
        // photographs or documents.
        if (!needed) return false;
        (db.*attach)();
        // An attach method can return without attaching, for instance inside a transaction.
        // Leaving the flag unset lets a later call try again.
        if (!db.Attached(alias)) return false;
    }
    flag = true;
    return true;
}

}  // namespace sidecar_detail

bool TTarvikSQLite::HasPhotos() {
    int64_t id = 0;
    // The table is tested first so that the query does not fail on a project without one; LIMIT 1
    // keeps the check cheap however many rows there are.
    return TableExists("photographs") && SelectInt64("SELECT PhotoId FROM photographs LIMIT 1", id);
}

bool TTarvikSQLite::HasDocuments() {
    int64_t id = 0;
    return TableExists("documents") && SelectInt64("SELECT DocumentId FROM documents LIMIT 1", id);
}

bool TTarvikSQLite::HasJpg() {
    // The cheap tests come first, so the photographs table is queried only while the file is
    // neither known nor attached.
    const bool needed = FHasJpg || Attached("jpg") || HasPhotos();
    return sidecar_detail::HasSidecar(*this, FHasJpg, "jpg", needed, &TTarvikSQLite::AttachJPG);
}

bool TTarvikSQLite::HasDoc() {
    const bool needed = FHasDoc || Attached("doc") || HasDocuments();
    return sidecar_detail::HasSidecar(*this, FHasDoc, "doc", needed, &TTarvikSQLite::AttachDoc);
}

// Thumbnails and blobs serve photographs and documents alike.
bool TTarvikSQLite::HasThumbsX() {
    const bool needed = FHasThumbs || Attached("thumbnails") || HasPhotos() || HasDocuments();
    return sidecar_detail::HasSidecar(*this, FHasThumbs, "thumbnails", needed, &TTarvikSQLite::AttachThumbs);
}

bool TTarvikSQLite::HasBlobs() {
    const bool needed = FHasBlobs || Attached("blobs") || HasPhotos() || HasDocuments();
    return sidecar_detail::HasSidecar(*this, FHasBlobs, "blobs", needed, &TTarvikSQLite::AttachBlobs);
}

const std::vector<std::pair<std::string, std::string>>& TTarvikSQLite::SidecarKinds() {
    static const std::vector<std::pair<std::string, std::string>> kinds = {
        {"log", ".db-log"}, {"jpg", ".db-jpg"}, {"thm", ".db-thm"},
        {"doc", ".db-doc"}, {"thumbnails", ".thumbnails"}, {"blobs", ".blobs"}};
    return kinds;
}

void TTarvikSQLite::PlayBackSidecarJournals() {
    if (ReadOnly || InTransaction()) return;
    for (const auto& [alias, extension] : SidecarKinds()) {
        const std::string file = SidecarFileName(extension);
        // The file must exist as well as its journal, because attaching a missing file would
        // create an empty one. Attach is called directly below, so no tables are created along the
        // way.
        if (Attached(alias) || !JournalBeside(file) || !std::filesystem::exists(file)) continue;
        // Attaching reads the file under the opening checks, which roll the journal back.
        Attach(file, alias);
        Detach(alias);
    }
}

void TTarvikSQLite::DetachSidecar(const std::string& alias) {
    if (Attached(alias)) Detach(alias);
    // With the flag cleared, the next StartUpdating attaches the log and tests the sequence again.
    if (alias == "log") IsUpdating = false;
    else if (alias == "jpg") FHasJpg = false;
    else if (alias == "doc") FHasDoc = false;
    else if (alias == "thumbnails") FHasThumbs = false;
    else if (alias == "blobs") FHasBlobs = false;
}

// ---- logged statements ----

int TTarvikSQLite::ExecuteLogged(const std::string& sql, const std::string& tableName, int64_t rowId) {
    return ExecuteLogged(sql, TConstArgs{}, tableName, rowId);
}

int TTarvikSQLite::ExecuteLogged(const std::string& sql, const TConstArgs& params,
                                 const std::string& tableName, int64_t rowId) {
    std::unique_ptr<TSQLCursor> command = GetCommand(sql, params);
    const int rows = command->Execute();
    // A statement that changed no rows leaves no log entry. The cursor is still alive here, and
    // LogUpdate reads the statement and its parameters from it.
    if (rows > 0) LogUpdate(tableName, rowId, command.get());
    return rows;
}

int64_t TTarvikSQLite::NextLogRevision() {
    // Reuses the last unique id if no log row has taken it yet, and draws a new one otherwise.
    // With LastLogId 41 and last id 42 the result is 42; a second call finds 42 >= 42 and draws
    // afresh.
    int64_t r = GetLastUniqueId();
    if (LastLogId >= r) r = GetUniqueId();
    LastLogId = r;
    return r;
}

void TTarvikSQLite::LogUpdate(const std::string& tableName, int64_t rowId, TDataCursor* cursor) {
    using namespace sidecar_detail;
    if (ServerId == 0 || StartsText("m_", tableName)) return;
    if (!UpdateLog) {
        // The first log row of a session draws a fresh revision: the sequence is checked first.
        if (!IsUpdating) StartUpdating();
        AttachLog();
        UpdateLog = Tables().GetByName("log.updatelog");
    }
    // Columns and values are filled in step; each name must be pushed in the same order as its
    // value.
    std::vector<std::string> columns;
    TConstArgs values;
    std::vector<const TFieldValue*> params;
    const TGPSFix& fix = CurrentGPSFix();
    if (fix.HasPosition) {
        // The difference in days times 86400 gives seconds. With GPSLogInterval 10, a new position
        // is logged once the last is more than 5 seconds old; until then rows share the same
        // GPSLoc.
        if (LastGPSLoc == 0 || (DbNow() - LastGPSLocTime) * 86400.0 > GPSLogInterval / 2.0) LogGPS(0);
        columns.push_back("GPSLoc");
        values.emplace_back(LastGPSLoc);
    }
    const int64_t revision = NextLogRevision();
    columns.insert(columns.end(), {"RevisionId", "TableName", "TableRowId", "Timestamp", "DeviceId", "UserId", "SQL"});
    auto* sqlCursor = dynamic_cast<TSQLCursor*>(cursor);
    const TTextParam table(tableName), stamp(LogTimestamp()), statement(sqlCursor ? sqlCursor->SQL : std::string());
    values.emplace_back(revision);
    values.emplace_back(table);
    values.emplace_back(rowId);
    values.emplace_back(stamp);
    values.emplace_back(ServerId);
    values.emplace_back(UserId);
    values.emplace_back(statement);
    const int paramCount = cursor ? cursor->ParamCount() : 0;
    for (int i = 0; i < paramCount; ++i) {
        const std::string column = "Param" + IntToStr(i + 1);
        // The 33rd parameter has i = 32 and needs Param33. The column is added without a type,
        // like the first 32, so SQLite applies no numeric or text conversion. The table
        // description is then read again so that HasColumn can find it.
        if (i >= LoggedParamColumns && !UpdateLog->HasColumn(column)) {
            Execute("ALTER TABLE log.updatelog ADD COLUMN " + QuoteName(column));
            UpdateLog = Tables().GetByName("log.updatelog");
            UpdateLog->AnalyzeTable();
        }
        columns.push_back(column);
        // A parameter keeps the type it was bound with.
        values.emplace_back(&cursor->Params().GetItem(i)->Value);
    }
    std::string names, marks;
    for (size_t i = 0; i < columns.size(); ++i) {
        names += (i ? ", " : "") + QuoteName(columns[i]);
        marks += i ? ", ?" : "?";
    }
    Execute("INSERT INTO log.updatelog (" + names + ") VALUES (" + marks + ")", values);
    // Run through plain Execute, as the insert above is: ExecuteLogged would log these writes and
    // call this method again.
    Execute(R"(REPLACE INTO "devicessync" (DeviceId, RevisionId) VALUES (?, ?))", {ServerId, revision});
}

void TTarvikSQLite::LogSQL(const std::string& sql) {
    using namespace sidecar_detail;
    if (ServerId == 0) return;
    if (!IsUpdating) StartUpdating();
    AttachLog();
    // Inside a transaction the log may still be unattached; the statement is then left unlogged.
    if (!Attached("log")) return;
    const int64_t revision = NextLogRevision();
    Execute("INSERT INTO log.updatelog (RevisionId, Timestamp, DeviceId, UserId, SQL) VALUES (?, ?, ?, ?, ?)",
            {revision, TTextParam(LogTimestamp()), ServerId, UserId, TTextParam(sql)});
    Execute(R"(REPLACE INTO "devicessync" (DeviceId, RevisionId) VALUES (?, ?))", {ServerId, revision});
}

void TTarvikSQLite::LogGPS(int64_t AUniqueId) {
    using namespace sidecar_detail;
    if (!GPSLog) {
        if (!TableExists("log.gpslog")) return;
        GPSLog = Tables().Find("log.gpslog", true, false);
        if (!GPSLog) return;
    }
    const TGPSFix& fix = CurrentGPSFix();
    // A caller may supply the id of the position; zero asks for a new one.
    const int64_t id = AUniqueId != 0 ? AUniqueId : GetUniqueId();
    // Rounds to the nearest multiple of TwoDAcc, which must not be zero: with 0.5, 10.3 becomes 21
    // steps, or 10.5.
    auto grid = [this](double v) { return TwoDAcc * std::round(v / TwoDAcc); };
    // Both fields are set before the insert, because ExecuteLogged leads back into LogUpdate. That
    // call then finds a fresh position and does not call LogGPS again, which would otherwise
    // recurse without end.
    LastGPSLoc = id;
    LastGPSLocTime = DbNow();
    ExecuteLogged("INSERT INTO log.gpslog (GPSLoc, DeviceId, UserId, GPSTimeUTC, GPSLatitude, GPSLongitude, "
                  "GPSAltitudeMSL, GPSAltitudeWGS84, GPSSatellites, GPSHDOP, GPSVDOP, GPSPDOP, GPSSpeed, "
                  "GPSBearing) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                  {id, ServerId, UserId, ToJulianDate(fix.UTCTime), grid(fix.Latitude), grid(fix.Longitude),
                   fix.AltitudeMSL, fix.AltitudeWGS84, fix.Satellites, fix.HDOP, fix.VDOP, fix.PDOP, fix.Speed,
                   fix.Bearing},
                  "log.gpslog", id);
}

}  // namespace tarvik
