// Users and their login (hashed passwords, a clear-text password taken once, limited failures),
// purging orphans with its report, emptying the project, and recomputing feature metrics.
#include "ProjectDbTestSupport.h"

#include "projectdb/Layer.h"
#include "projectdb/PasswordHash.h"
#include "projectdb/TarvikClasses.h"
#include "support/FileContents.h"

namespace tarvik::projectdb_test {
namespace {

class Maintenance : public ProjectDbFixture {
protected:
    void SetUp() override {
        ProjectDbFixture::SetUp();
        File = Path("maintenance.db");
        Db = Open(File);
        ASSERT_TRUE(Db->Connected);
    }
    std::string File;
    std::unique_ptr<TTarvikSQLite> Db;
};

TEST_F(Maintenance, LoginCasesAndPasswordsKeptOnlyAsHashes) {
    EXPECT_EQ(Db->UserLogin("anyone", "x"), 0) << "a database without users";
    Sql(File,
        "INSERT INTO users (Id, Name, Password, Inactive, ServerId, GroupId) VALUES "
        "(1, 'anna', 'secret', NULL, 5, 1), (2, 'Bob', 'pw', 0, 0, 3), (3, 'carl', 'x', 1, 7, 1), "
        "(4, 'dora', NULL, NULL, NULL, 2), (5, 'eve', '', NULL, NULL, 2);");
    // The database now asks for a login when it opens; the test logs in by hand.
    SetProjectLoginHandler([](TTarvikSQLite&) { return true; });
    Db = Open(File);
    TStringList users;
    Db->GetUsers(&users);
    EXPECT_EQ(users.CommaText(), "Bob,anna,dora,eve");  // in the binary order of the names

    struct TCase {
        const char* Name;
        const char* Password;
        int64_t Result;
        int32_t ServerId;  // the device id after the attempt
    };
    const TCase cases[] = {
        {"anna", "SECRET", -1, 0},  // passwords compare exactly
        {"carl", "x", -1, 0},       // inactive
        {"dora", "", -1, 0},        // no password set: no login at all
        {"BOB", "pw", 2, 0},        // names ignore case; ServerId 0 keeps the device id
        {"ANNA", "secret", 1, 5},   // ServerId takes over the device id
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(Db->UserLogin(c.Name, c.Password), c.Result) << c.Name;
        EXPECT_EQ(Db->ServerId, c.ServerId) << c.Name;
    }
    EXPECT_EQ(Db->UserName, "anna");
    EXPECT_EQ(Db->GroupId, 1);
    EXPECT_EQ(Db->Privileges, 1);
    EXPECT_EQ(Db->SessionVars["UserId"], "5");

    // The clear-text passwords of the users who logged in are gone; their hashes log in.
    const std::string stored = Sql(File, "SELECT group_concat(Password, ' ') FROM users WHERE Id IN (1, 2);");
    EXPECT_EQ(stored.find("secret"), std::string::npos);
    EXPECT_EQ(stored.find(" pw"), std::string::npos);
    EXPECT_EQ(Sql(File, "SELECT count(*) FROM users WHERE Password LIKE '$pbkdf2-sha256$100000$%';"), "2\n");
    EXPECT_EQ(Db->UserLogin("anna", "secret"), 1);
    EXPECT_EQ(Db->UserLogin("anna", "secret "), -1);
    EXPECT_EQ(Db->UserLogin("eve", ""), 5) << "an empty password set on purpose";
    std::string bob = Sql(File, "SELECT Password FROM users WHERE Id=2;");
    bob.pop_back();
    EXPECT_TRUE(VerifyPassword("pw", bob));

    // After five failures further attempts are refused for half a minute, right or wrong.
    TDateTime now = 46000;
    SetDbClock([&] { return now; });
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Db->UserLogin("anna", "guess" + std::to_string(i)), -1);
    EXPECT_GT(Db->LoginLockSeconds(), 0);
    EXPECT_EQ(Db->UserLogin("anna", "secret"), -1);
    now += 31.0 / 86400;
    EXPECT_EQ(Db->LoginLockSeconds(), 0);
    EXPECT_EQ(Db->UserLogin("anna", "secret"), 1);
}

TEST_F(Maintenance, HashesAreSaltedAndMalformedOnesNeverMatch) {
    const std::string a = HashPassword("same"), b = HashPassword("same");
    EXPECT_NE(a, b);
    EXPECT_TRUE(VerifyPassword("same", a));
    EXPECT_TRUE(VerifyPassword("same", b));
    EXPECT_FALSE(VerifyPassword("Same", a));
    for (const char* bad : {"same", "$pbkdf2-sha256$", "$pbkdf2-sha256$0$00$00", "$pbkdf2-sha256$1$zz$00",
                            "$pbkdf2-sha256$100000$00$"})
        EXPECT_FALSE(VerifyPassword("same", bad)) << bad;
}

TEST_F(Maintenance, PurgeRemovesOrphanChainsAndReportsThem) {
    ASSERT_NE(Db->RootComponentClass->CreateSubClass("Pump"), nullptr);
    EXPECT_EQ(Sql(File, ".read '" + Fixture("purge-orphans.sql") + "'\n"), "");
    Db = Open(File);
    TStringList report;
    Db->PurgeDB(TPurgeDbOptions{TPurgeDbOption::poIntegrityCheck, TPurgeDbOption::poDeleteFeatures,
                                TPurgeDbOption::poDeleteComponentOrphans, TPurgeDbOption::poDeleteContentOrphans},
                report, true);
    std::string text;
    for (int i = 0; i < report.Count(); ++i) text += report[i] + "\n";
    EXPECT_EQ(text, FileText(Fixture("purge-report.txt")));
    EXPECT_EQ(Sql(File, "SELECT (SELECT group_concat(ComponentId) FROM components), (SELECT group_concat(ActionId) "
                        "FROM actions), (SELECT count(*) FROM features);"),
              "10,11|20,21|1\n");
    // Nothing left to purge: only the vacuum runs, and the report is empty.
    Db->PurgeDB(TPurgeDbOptions{TPurgeDbOption::poVacuum, TPurgeDbOption::poDeleteComponentOrphans}, report, false);
    EXPECT_EQ(report.Count(), 0);
}

TEST_F(Maintenance, EmptyingWithEveryOptionStartsTheIdsAgain) {
    auto* wells = static_cast<TFeatureClass*>(Db->RootFeatureClass->CreateSubClass("Wells"));
    for (int i = 0; i < 3; ++i) {
        TWKBFeature f;
        f.AddCoordinate(10 + i, 50, 0, 0, wkbGeometryEnd);
        f.TagIsFirst();
        wells->SaveFeature(f, false, true, true);
    }
    Db->EmptyDB(TEmptyDbOptions{TEmptyDbOption::eoDeleteFeatures});
    EXPECT_EQ(Sql(File, "SELECT count(*) FROM features; SELECT count(*) FROM featurechanges;"), "0\n0\n");
    EXPECT_EQ(wells->Layer().GetFeatureCount(false), 0);
    EXPECT_EQ(Db->GetUniqueId(), 4) << "fewer options keep the id sequence";
    Db->EmptyDB(TEmptyDbOptions{TEmptyDbOption::eoDeleteFeatures, TEmptyDbOption::eoDeleteComponents,
                                TEmptyDbOption::eoDeletePhotos, TEmptyDbOption::eoDeleteDocs,
                                TEmptyDbOption::eoDeleteLogs, TEmptyDbOption::eoVacuum});
    EXPECT_EQ(Db->GetUniqueId(), 1);
    // Inside a transaction of the caller the emptying joins it: the caller's work stays.
    Db->Start(true);
    Db->Execute("INSERT INTO m_variables (Name, Value) VALUES ('kept', 1)");
    Db->EmptyDB(TEmptyDbOptions{TEmptyDbOption::eoDeleteDocs});
    Db->Commit();
    EXPECT_EQ(Sql(File, "SELECT Value FROM m_variables WHERE Name='kept';"), "1\n");
}

TEST_F(Maintenance, FeatureMetricsForLinesPolygonsAndPoints) {
    Db->SetCoordinateType(ctProjected);
    auto* parcels = static_cast<TFeatureClass*>(Db->RootFeatureClass->CreateSubClass("Parcels"));
    parcels->Layer().SetAllowedTypes(TFeatureTypes5{TFeatureType5::ft5Lines, TFeatureType5::ft5Polygons,
                                                    TFeatureType5::ft5Points});
    auto save = [&](int32_t type, const std::vector<std::pair<double, double>>& points) {
        TWKBFeature f;
        f.FeatureType = type;
        for (size_t i = 0; i < points.size(); ++i)
            f.AddCoordinate(points[i].first, points[i].second, 0, 0, i + 1 == points.size() ? wkbGeometryEnd : 0);
        f.TagX = 1;  // not the default tag point: the recalculation moves it to the centroid
        f.TagY = 1;
        parcels->SaveFeature(f, false, false, true);
        return f.FeatureId;
    };
    const int64_t line = save(1, {{0, 0}, {3, 4}, {3, 10}});
    const int64_t square = save(2, {{0, 0}, {20, 0}, {20, 20}, {0, 20}, {0, 0}});
    const int64_t point = save(0, {{7, 7}});
    Db->Execute("UPDATE features SET Length=-1, Area=-1");
    Db->RecalcFeatureMetrics();
    auto row = [&](int64_t id) {
        return Sql(File, "SELECT quote(Length), quote(Area), Easting, Northing FROM features WHERE FeatureId=" +
                             std::to_string(id) + ";");
    };
    EXPECT_EQ(row(line), "11|NULL|3|4.5\n");
    EXPECT_EQ(row(square), "80|400|10|10\n");
    EXPECT_EQ(row(point), "-1|-1|1|1\n") << "points are left as they are";
    auto back = parcels->FindFeature(square);
    ASSERT_NE(back, nullptr);
    EXPECT_DOUBLE_EQ(back->Coordinates[2].X, 20) << "the geometry is written again against the new tag point";
}

}  // namespace
}  // namespace tarvik::projectdb_test
