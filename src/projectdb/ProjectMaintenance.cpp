// Maintenance of the project database: its users and their login, emptying the project of its
// data, purging soft-deleted and orphaned rows with a report, and recomputing the stored
// metrics of every feature.
//
// What must stay true:
// - a password is never stored, compared or logged in clear once its user has logged in: the
//   users table holds a salted hash, an older clear-text password is accepted once and
//   replaced by its hash, and after too many failures further logins are refused for a while;
// - emptying inside a caller's transaction joins it instead of discarding the caller's work.
#include "projectdb/Layer.h"
#include "platform/rtl/ScopeGuard.h"
#include "projectdb/PasswordHash.h"
#include "projectdb/ProjectDbServices.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"

#include "core/Busy.h"

#include <algorithm>
#include <array>

namespace tarvik {

namespace maintenance_detail {

// Counted since the last successful login, which sets the count back to 0. A lock that runs out
// leaves the count as it is, so one more failure after it locks again at once.
constexpr int MaxFailedLogins = 5;
// Thirty seconds as a fraction of a day, the unit in which LoginLockSeconds subtracts its times.
constexpr double LoginLockDays = 30.0 / 86400;

// The report's id lines: ascending, comma separated, a line as soon as it reaches 200
// characters (with its trailing comma), the rest on the last line.
void AddIdLines(TStrings& report, std::vector<int64_t> ids) {
    // ids is the function's own copy, so sorting leaves the caller's list as it was.
    std::sort(ids.begin(), ids.end());
    std::string line;
    for (size_t i = 0; i < ids.size(); ++i) {
        line += std::to_string(ids[i]);
        if (i + 1 < ids.size()) line += ",";
        // Checked after the whole id and its comma are added, so ids are not split and a line can
        // run a little past 200. With seven-digit ids each entry takes 8 characters, and a line
        // closes after 25 of them.
        if (line.size() >= 200) {
            report.Add(line);
            line.clear();
        }
    }
    if (!line.empty()) report.Add(line);
}

}  // namespace maintenance_detail

// ---- users ----

void TTarvikSQLite::LoadMapUsers() {
    // With the group columns (a login reads the privileges) and with the users whose Inactive
    // is NULL, who count as active.
    MapUsers = GetSQLResult(
        "SELECT * FROM users LEFT JOIN groups ON users.GroupId=groups.Id WHERE Inactive<>1 OR Inactive IS NULL "
        "ORDER BY users.Name");
}

// Fills the cached list on first use and serves later calls from it until MapUsers is reset. A
// null users only loads the cache. The names come from column 1, the same column UserLogin
// compares.
void TTarvikSQLite::GetUsers(TStrings* users) {
    if (!MapUsers) LoadMapUsers();
    if (!users) return;
    users->Clear();
    for (int64_t row = 0; row < MapUsers->RowCount; ++row) users->Add(MapUsers->GetText(row, 1));
}

// A positive result means the lock still holds, and 0 means a login may be tried. The added 1
// keeps the last fraction of a second from being reported as 0: 12.5 seconds after the fifth
// failure 17.5 remain, and the result is 18.
int TTarvikSQLite::LoginLockSeconds() const {
    using namespace maintenance_detail;
    if (FailedLogins < MaxFailedLogins) return 0;
    const double left = LoginLockDays - (DbNow() - LastFailedLogin);
    return left > 0 ? int(left * 86400) + 1 : 0;
}

// Returns the id of the user, 0 when the user list is empty and -1 when the login is refused. It
// works on the cached rows, not on a fresh query. An attempt during the lock returns before the
// count and the time are touched, so it does not prolong the wait.
int64_t TTarvikSQLite::UserLogin(const std::string& AUserName, const std::string& password) {
    if (!MapUsers) LoadMapUsers();
    if (MapUsers->RowCount == 0) return 0;
    if (LoginLockSeconds() > 0) return -1;
    // A row that does not fit is passed over instead of ending the search. If two names differ
    // only in case, both rows are tried and the password decides.
    for (int64_t row = 0; row < MapUsers->RowCount; ++row) {
        if (CompareText(MapUsers->GetText(row, 1), AUserName) != 0) continue;
        if (MapUsers->IsNull(row, 2)) continue;  // no password set: nobody can log in as this user
        const std::string stored = MapUsers->GetText(row, 2);
        const bool hashed = IsPasswordHash(stored);
        if (hashed ? !VerifyPassword(password, stored) : stored != password) continue;
        const int64_t id = MapUsers->GetInt64(row, 0);
        // Columns of the join are looked up by name, and a missing column or a NULL reads as 0. A
        // user without a group therefore gets Privileges 0.
        auto number = [&](std::string_view column) -> int64_t {
            const int c = MapUsers->FindColumnIndex(column);
            return c < 0 || MapUsers->IsNull(row, c) ? 0 : MapUsers->GetInt64(row, c);
        };
        // The fields of the logged-in user change only from here on, after the password has
        // matched, so a refused attempt leaves an earlier login in place.
        FailedLogins = 0;
        UserId = id;
        UserName = MapUsers->GetText(row, 1);
        GroupId = number("GroupId");
        SuperUser = number("SuperUser") == 1;
        const auto serverId = int32_t(number("ServerId"));
        // The session variable UserId receives the ServerId, not the local id held by the member
        // of the same name. SQL that calls GetVar('UserId') sees the server's number.
        if (serverId > 0) {
            ServerId = serverId;
            SessionVars["UserId"] = IntToStr(serverId);
        }
        Privileges = number("Privileges");
        if (!hashed && !ReadOnly) {
            // An older clear-text password is taken once and kept as its hash from now on.
            Execute("UPDATE users SET Password=? WHERE Id=?", {TTextParam(HashPassword(password)), id});
            // The cached rows still hold the old password, so they are dropped and the next use
            // reads the hash. MapUsers must not be used after this point; the values needed were
            // copied before.
            MapUsers.reset();
        }
        return id;
    }
    // An unknown name, a user without a password and a wrong password all end here and count
    // alike.
    ++FailedLogins;
    LastFailedLogin = DbNow();
    return -1;
}

// ---- emptying ----

void TTarvikSQLite::EmptyDB(TEmptyDbOptions options) {
    using enum TEmptyDbOption;
    if (!ConnectionH) return;
    // Journaling stays on: a crash while rows are deleted must not damage the database. A
    // transaction of the caller is joined (and committed by the caller), not abandoned.
    if (ServerId != 0) AttachLog();
    const bool hasJpg = HasJpg();
    RunInTransaction(*this, [&] {
        if (options.Contains(eoDeleteFeatures)) {
            TStringList tables;
            // The names are collected first because SQL cannot take a table name as a bound
            // parameter; each one is quoted into its own DELETE.
            SelectTextList("SELECT AttributeTable FROM m_classes WHERE ClassTypeId=1", tables, true);
            for (int i = 0; i < tables.Count(); ++i) Execute("DELETE FROM " + QuoteName(tables[i]));
            Execute("DELETE FROM featurechanges");
            Execute("DELETE FROM sketches");
            DropSpatialIndices();
        }
        if (options.Contains(eoDeleteComponents)) {
            TStringList tables;
            // Class types above 1 are the ones that eoDeleteFeatures leaves alone, so the two
            // options together cover the attribute tables of type 1 and up.
            SelectTextList("SELECT AttributeTable FROM m_classes WHERE ClassTypeId>1", tables, true);
            for (int i = 0; i < tables.Count(); ++i) Execute("DELETE FROM " + QuoteName(tables[i]));
        }
        if (options.Contains(eoDeletePhotos)) {
            // The table can exist without the jpg database, hence the second test; a DELETE on a
            // missing table would fail.
            if (hasJpg || TableExists("thumbnails")) Execute("DELETE FROM thumbnails");
            if (Attached("jpg")) Execute("DROP TABLE IF EXISTS jpg.photographs");
            Execute("DELETE FROM photographs");
            Execute("DELETE FROM photographs_link");
        }
        if (options.Contains(eoDeleteDocs)) {
            Execute("DELETE FROM documents");
            Execute("DELETE FROM documents_link");
        }
        // The log database is attached above only when ServerId is not 0, so the same test guards
        // this statement.
        if (options.Contains(eoDeleteLogs) && ServerId != 0) Execute("DELETE FROM log.updatelog");
        // Numbering starts again only when all five kinds of data go at once, since a row that
        // stays could still carry an id that would then be given out a second time.
        if (options.Contains(eoDeleteFeatures) && options.Contains(eoDeleteComponents) &&
            options.Contains(eoDeletePhotos) && options.Contains(eoDeleteDocs) && options.Contains(eoDeleteLogs)) {
            Execute("DELETE FROM id_sequence");
            // Deleting the rows is not enough: SQLite keeps the highest AUTOINCREMENT value in
            // sqlite_sequence and would count on from there. With seq at 0 the next row gets 1.
            Execute("UPDATE sqlite_sequence SET seq=0 WHERE name='id_sequence'");
            Execute("UPDATE sqlite_sequence SET seq=0 WHERE name='featurechanges'");
            Execute("DELETE FROM devicessync");
            UniqueId = 0;
        }
    });
    // SQLite refuses VACUUM inside a transaction. When a caller's transaction was joined it is
    // still open here, so the vacuum is skipped.
    if (options.Contains(eoVacuum) && !InTransaction()) Vacuum();
}

// ---- purging ----

void TTarvikSQLite::PurgeDB(TPurgeDbOptions options, TStrings& report, bool LongReport) {
    using namespace maintenance_detail;
    using enum TPurgeDbOption;
    if (!ConnectionH) return;
    report.Clear();
    const bool hasJpg = HasJpg(), hasDoc = HasDoc();
    // One step: collect the ids (long report), run the delete, and report a count above 0.
    auto step = [&](const std::string& idsSQL, const std::string& deleteSQL, const std::string& text) {
        std::vector<int64_t> ids;
        // The ids have to be read before the delete, while the rows still exist. With an empty
        // idsSQL the step reports its count only, even in a long report.
        if (LongReport && !idsSQL.empty()) ids = SelectInt64Array(idsSQL);
        const int n = Execute(deleteSQL);
        if (n > 0) {
            report.Add(IntToStr(n) + text);
            if (LongReport && !idsSQL.empty()) AddIdLines(report, ids);
        }
    };
    // Deletes repeated until they remove nothing (chains of orphans, however deep).
    auto repeated = [&](const std::string& idsSQL, const std::string& deleteSQL, int64_t& n,
                        std::vector<int64_t>& ids) {
        // Each pass removes the rows whose parent is missing now, which may orphan their children
        // for the next pass. If 3 hangs on 2, 2 hangs on 1 and 1 is gone, the first pass deletes
        // 2, the second deletes 3 and the third finds nothing and ends the loop. The ids are
        // gathered pass by pass for the same reason, and n is added to, not reset.
        for (;;) {
            if (LongReport) {
                const std::vector<int64_t> more = SelectInt64Array(idsSQL);
                ids.insert(ids.end(), more.begin(), more.end());
            }
            const int deleted = Execute(deleteSQL);
            n += deleted;
            if (deleted == 0) break;
        }
    };
    // The order of the steps matters, because each one exposes the orphans a later one removes:
    // features go first, then components and actions, then the links to them, and at the end
    // photographs and documents that no link names. Moving the content step forward would leave
    // behind content whose last link is removed in the same run.
    RunInTransaction(*this, [&] {
        if (options.Contains(poIntegrityCheck)) {
            std::string result;
            SelectText("PRAGMA integrity_check", result);
            // The check stands before the first delete, so a database that does not answer ok is
            // reported before rows are removed.
            if (result != "ok") CheckError2(11, "Database integrity check failed: " + result, "PRAGMA integrity_check");
        }
        if (options.Contains(poDeleteFeatures))
            step("SELECT FeatureId FROM features WHERE Deleted=1", "DELETE FROM features WHERE Deleted=1",
                 " features that were flagged for deletion have been permanently deleted");
        // The link steps run whatever the options are, so links left dangling by earlier work are
        // removed too. A link with a NULL FeatureId stays as long as features has rows, because
        // NULL NOT IN a non-empty set is not true.
        step("", "DELETE FROM photographs_link WHERE FeatureId NOT IN (SELECT FeatureId FROM features)",
             " photograph links were deleted because of missing features");
        step("", "DELETE FROM documents_link WHERE FeatureId NOT IN (SELECT FeatureId FROM features)",
             " document links were deleted because of missing features");
        if (options.Contains(poDeleteComponentOrphans)) {
            // A ParentComponentId of 0 or NULL marks a component without a parent; the test for a
            // value above 0 keeps such rows from being taken for orphans.
            const std::string orphanComponents =
                "ComponentId IN (SELECT A.ComponentId FROM components A LEFT JOIN components B ON "
                "A.ParentComponentId=B.ComponentId WHERE A.ParentComponentId>0 AND B.ComponentId IS NULL)";
            std::vector<int64_t> ids;
            if (LongReport)
                ids = SelectInt64Array(
                    "SELECT ComponentId FROM components WHERE FeatureId NOT IN (SELECT FeatureId FROM features)");
            // n starts with the components whose feature is gone, and the repeated deletes add
            // their descendants, so the report shows one total for both.
            int64_t n = Execute("DELETE FROM components WHERE FeatureId NOT IN (SELECT FeatureId FROM features)");
            repeated("SELECT ComponentId FROM components WHERE " + orphanComponents,
                     "DELETE FROM components WHERE " + orphanComponents, n, ids);
            if (n > 0) {
                report.Add(IntToStr(n) + " orphaned components deleted");
                if (LongReport) AddIdLines(report, ids);
            }
            step("", "DELETE FROM actions_link WHERE ActionId NOT IN (SELECT ActionId FROM actions)",
                 " action links were deleted because of missing actions");
            const std::string orphanActions =
                "ActionId IN (SELECT A.ActionId FROM actions A LEFT JOIN actions B ON A.ParentActionId=B.ActionId "
                "WHERE A.ParentActionId>0 AND B.ActionId IS NULL)";
            // Both still hold the figures of the components and are used again for the actions.
            ids.clear();
            n = 0;
            repeated("SELECT ActionId FROM actions WHERE " + orphanActions, "DELETE FROM actions WHERE " + orphanActions,
                     n, ids);
            if (n > 0) {
                report.Add(IntToStr(n) + " orphaned actions deleted");
                if (LongReport) AddIdLines(report, ids);
            }
            std::vector<std::array<std::string, 3>> tables;
            {
                // Classes that keep their attributes in the entity table itself are left out:
                // compared with its own table, no row could be an orphan. The list is read to its
                // end in this block, so the cursor is gone before the loop deletes.
                auto cursor = GetCursor(
                    "SELECT AttributeTable, EntityTable, AttributeTablesPK FROM m_classes NATURAL JOIN m_classtypes "
                    "WHERE AttributeTable<>EntityTable");
                while (cursor->Fetch()) tables.push_back({cursor->GetText(0), cursor->GetText(1), cursor->GetText(2)});
            }
            for (const auto& [table, entity, key] : tables) {
                const std::string k = QuoteName(key);
                // The key column has the same name in both tables. An attribute row is an orphan
                // when its key has no row in the entity table.
                step("SELECT " + k + " FROM " + QuoteName(table) + " WHERE " + k + " NOT IN (SELECT " + k + " FROM " +
                         QuoteName(entity) + ")",
                     "DELETE FROM " + QuoteName(table) + " WHERE " + k + " NOT IN (SELECT " + k + " FROM " +
                         QuoteName(entity) + ")",
                     " orphaned rows deleted from " + table);
            }
        }
        // The test for a value above 0 spares links that belong to no component. The step comes
        // after the component purge, so links to components deleted just now are found as well.
        step("", "DELETE FROM photographs_link WHERE ComponentId>0 AND ComponentId NOT IN (SELECT ComponentId FROM components)",
             " photograph links were deleted because of missing components");
        step("", "DELETE FROM photographs_link WHERE ActionId>0 AND ActionId NOT IN (SELECT ActionId FROM actions)",
             " photograph links were deleted because of missing actions");
        step("", "DELETE FROM documents_link WHERE ComponentId>0 AND ComponentId NOT IN (SELECT ComponentId FROM components)",
             " document links were deleted because of missing components");
        step("", "DELETE FROM documents_link WHERE ActionId>0 AND ActionId NOT IN (SELECT ActionId FROM actions)",
             " document links were deleted because of missing actions");
        if (options.Contains(poDeleteContentOrphans)) {
            // The stored images and thumbnails are deleted without a line in the report; only the
            // rows of photographs are counted there.
            if (hasJpg) Execute("DELETE FROM jpg.photographs WHERE PhotoId NOT IN (SELECT PhotoId FROM photographs_link)");
            if (hasJpg || TableExists("thumbnails"))
                Execute("DELETE FROM thumbnails WHERE PhotoId NOT IN (SELECT PhotoId FROM photographs_link)");
            step("SELECT PhotoId FROM photographs WHERE PhotoId NOT IN (SELECT PhotoId FROM photographs_link)",
                 "DELETE FROM photographs WHERE PhotoId NOT IN (SELECT PhotoId FROM photographs_link)",
                 " orphaned photographs deleted");
            if (hasDoc) {
                Execute("DELETE FROM doc.content WHERE DocumentId NOT IN (SELECT DocumentId FROM documents_link)");
                Execute("DELETE FROM doc.thumbs WHERE DocumentId NOT IN (SELECT DocumentId FROM documents_link)");
            }
            step("SELECT DocumentId FROM documents WHERE DocumentId NOT IN (SELECT DocumentId FROM documents_link)",
                 "DELETE FROM documents WHERE DocumentId NOT IN (SELECT DocumentId FROM documents_link)",
                 " orphaned documents deleted");
        }
    });
    // Comes after the transaction because VACUUM cannot run inside one, and is left out while a
    // caller's transaction is open.
    if (!InTransaction() && options.Contains(poVacuum)) Execute("VACUUM");
}

// ---- feature metrics ----

void TTarvikSQLite::RecalcFeatureMetrics() {
    TBusyHandler& busy = BusyHandler();
    busy.Start("Recalculating feature metrics...", mtInfo, true);
    // Covers the case of an exception in the loop, which would otherwise leave the busy display
    // running.
    TScopeGuard stopBusy([&busy] { busy.Stop(); });
    RunInTransaction(*this, [&] {
        auto update = GetCommand(
            R"(UPDATE "features" SET Length=?, Area=?, Easting=?, Northing=?, Geometry=? WHERE FeatureId=?)");
        auto rows = GetCursor(
            R"(SELECT FeatureId, Easting, Northing, Altitude, Measure, Label, Orientation, Geometry FROM "features" WHERE Deleted IS NULL)");
        TWKBFeature feature;
        std::vector<uint8_t> blob;
        int64_t read = 0;
        // An abort just ends the loop: no exception is raised, and the lambda returns as it does
        // after the last row.
        while (rows->Fetch() && !busy.Aborted) {
            // Counts rows read, including those skipped below, so the number can be higher than
            // the features rewritten.
            if (++read % 1000 == 0) busy.Chat("Recalculated " + IntToStr(read) + " features.", mtTransient);
            if (!ReadFeatureGeometry(*rows, 1, 2, 3, 4, 5, 6, 7, feature)) continue;
            // Points and geometries without coordinates are passed over, and their stored columns
            // stay as they are.
            if (feature.FeatureType == Ord(TFeatureType5::ft5Points) || feature.CoordinateCount == 0) continue;
            feature.CalcMetrics(CoordinateType);
            const double length = RoundToStep(feature.CalcLength, 0.01);
            const bool line = feature.FeatureType == Ord(TFeatureType5::ft5Lines);
            const double area = RoundToStep(feature.CalcArea, 0.01);
            // Has to come before the geometry is saved. A delta encoded BLOB is read back with
            // Easting and Northing as its base, so the TagX and TagY it is encoded with must be
            // the ones written to these columns in the same update.
            feature.TagIsCentroid();
            blob.clear();
            if (GeometryFormat == gfWKB)
                feature.SaveToBytes(blob);
            else
                feature.SaveToDEncOrWKB(blob, TwoDScale);
            // Positions count from 0 in the order of the question marks, so 5 is the FeatureId in
            // the WHERE clause.
            update->SetFloat(0, length);
            // A line gets NULL instead of 0, which keeps having no area apart from an area that
            // rounds to 0.
            if (line)
                update->SetNull(1);
            else
                update->SetFloat(1, area);
            update->SetFloat(2, RoundToStep(feature.TagX, TwoDAcc));
            update->SetFloat(3, RoundToStep(feature.TagY, TwoDAcc));
            update->SetBytes(4, blob.data(), int32_t(blob.size()), false, false);
            update->SetInt64(5, rows->GetInt64(0));
            update->Execute();
        }
    });
    stopBusy.Run();
}

}  // namespace tarvik
