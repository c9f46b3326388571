// Two device copies of the demo project, as the program opens them: one edits with a GPS fix
// (so its update log carries the GPS track) and runs a logged script of several statements, the
// other edits too; each then merges the other's update log with ApplyUpdates, and both copies
// end with the same rows for the sqlite3 shell.
#include "ProgramFixture.h"

#include "dbmanager/ScriptRunner.h"
#include "platform/rtl/DateUtils.h"
#include "project/MapDatabases.h"
#include "projectdb/ProjectDbServices.h"
#include "projectdb/SQLClasses.h"
#include "projectdb/TarvikSQLite.h"
#include "support/RunTool.h"

#include <filesystem>
#include <string>

namespace tarvik::program_test {
namespace {

namespace fs = std::filesystem;

class UpdateLogMergeTest : public TProgramTest {
protected:
    void TearDown() override {
        CurrentGPSFix() = TGPSFix{};
        TProgramTest::TearDown();
    }
    static std::string DatabaseOf(const std::string& Map) { return fs::path(Map).replace_extension(".db").string(); }
    static std::string Sqlite(const std::string& File, const std::string& Sql) {
        return RunTool("sqlite3 '" + File + "' \"" + Sql + "\" 2>&1");
    }
    static TTarvikSQLite& Connection(TProject& Project) {
        return *dynamic_cast<TTarvikSQLite*>(Project.ProjectDB()->SQLConnection());
    }
    // A copy of the demo whose database logs its changes as device Device.
    std::string DeviceCopy(const std::string& Name, int Device) {
        const std::string map = CopyDemo(Name);
        EXPECT_EQ(Sqlite(DatabaseOf(map), "REPLACE INTO m_settings (Name, Value) VALUES ('MaxServerId', '100'), "
                                          "('ServerId', '" + std::to_string(Device) + "');"),
                  "");
        return map;
    }
    // Merges the changes that device Device logged in the copy at Other into Project's database,
    // as a user's script does.
    static std::string Merge(TProject& Project, const std::string& Other, int Device) {
        TTarvikSQLite& db = Connection(Project);
        db.Attach(fs::path(Other).replace_extension(".db-log").string(), "other");
        std::string result;
        db.SelectText(std::string("SELECT ApplyUpdates('SELECT RevisionId, TableName, TableRowId, DeviceId, UserId, Timestamp, "
                      "GPSLoc, SQL, Param1, Param2, Param3, Param4, Param5, Param6, Param7, Param8, Param9, Param10, "
                                  "Param11, Param12, Param13, Param14 FROM other.updatelog WHERE DeviceId=") +
                          std::to_string(Device) + " ORDER BY RevisionId')",
                      result);
        db.Detach("other");
        return result;
    }
    // A device renames the feature Pick selects, in a logged transaction of its own.
    static void Relabel(TTarvikSQLite& Db, const char* Pick, const std::string& Label) {
        Db.Start(true);
        int64_t id = 0;
        ASSERT_TRUE(Db.SelectInt64(Pick, id));
        Db.ExecuteLogged("UPDATE features SET Label=? WHERE FeatureId=?", {TTextParam(Label), id}, "features", id);
        Db.Commit();
    }
};

TEST_F(UpdateLogMergeTest, CopiesMergeEachOthersLogsWithTheGPSTrackAndLoggedScriptsAndEndEqual) {
    const std::string a = DeviceCopy("a", 1), b = DeviceCopy("b", 2);

    // Device 1 edits with a GPS fix and runs a logged script of three statements.
    TProject* project = Open(a);
    ASSERT_NE(project, nullptr);
    {
        TGPSFix& fix = CurrentGPSFix();
        fix.HasPosition = true;
        fix.UTCTime = EncodeDate(2026, 5, 4) + 0.5;
        fix.Latitude = 59.437;
        fix.Longitude = 24.7536;
        fix.Satellites = 7;
        TTarvikSQLite& db = Connection(*project);
        Relabel(db, "SELECT Min(FeatureId) FROM f_cities", "Tallinn old town");
        ASSERT_TRUE(ProgramScriptRunner().RunScript(
            db, "Tidy",
            "SELECT count(*) FROM features;\n"
            "UPDATE features SET Label=Label || ' (checked)' WHERE FeatureId IN (SELECT FeatureId FROM f_cities "
            "ORDER BY FeatureId LIMIT 3);\n"
            "-- the inspection goes with it\n"
            "INSERT INTO actions (ActionId, FeatureId, Description) VALUES (9001, 178, 'inspected')",
            true, saSilent, ""));
    }
    CurrentGPSFix() = TGPSFix{};
    Projects().CloseAll();
    EXPECT_EQ(Sqlite(fs::path(a).replace_extension(".db-log").string(), "SELECT count(*) > 0 FROM gpslog;"), "1\n");
    EXPECT_EQ(Sqlite(fs::path(a).replace_extension(".db-log").string(),
                     "SELECT count(*) FROM updatelog WHERE TableName='log.gpslog';"),
              "1\n");

    // Device 2 edits without a fix.
    project = Open(b);
    ASSERT_NE(project, nullptr);
    {
        TTarvikSQLite& db = Connection(*project);
        Relabel(db, "SELECT Max(FeatureId) FROM f_countries", "renamed on device 2");
        EXPECT_EQ(Merge(*project, a, 1), "Merged 3 updates");
    }
    Projects().CloseAll();

    project = Open(a);
    ASSERT_NE(project, nullptr);
    EXPECT_EQ(Merge(*project, b, 2), "Merged 1 updates");
    Projects().CloseAll();

    for (const char* query : {"SELECT FeatureId, Label FROM features ORDER BY 1;",
                              "SELECT ActionId, FeatureId, Description FROM actions ORDER BY 1;"}) {
        EXPECT_EQ(Sqlite(DatabaseOf(a), query), Sqlite(DatabaseOf(b), query)) << query;
    }
    EXPECT_NE(Sqlite(DatabaseOf(a), "SELECT group_concat(Label, '|') FROM features WHERE Label LIKE '%(checked)';"), "\n");
    EXPECT_EQ(Sqlite(DatabaseOf(b), "SELECT count(*) FROM features WHERE Label IN ('Tallinn old town (checked)', "
                                    "'renamed on device 2');"),
              "2\n");
    const std::string logA = fs::path(a).replace_extension(".db-log").string(),
                      logB = fs::path(b).replace_extension(".db-log").string();
    for (const char* query : {"SELECT * FROM gpslog ORDER BY 1;",
                              "SELECT RevisionId, TableName, TableRowId, DeviceId, GPSLoc, SQL, Param1, Param2 FROM "
                              "updatelog ORDER BY 1;"}) {
        const std::string rows = Sqlite(logA, query);
        EXPECT_EQ(rows, Sqlite(logB, query)) << query;
        EXPECT_NE(rows, "") << query;
    }
}

}  // namespace
}  // namespace tarvik::program_test
