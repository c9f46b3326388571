// The project database: schema against a golden dump made by the sqlite3 shell, upgrades of an
// older layout, the schema-version guard, damaged files, ids, settings, variables, the update
// log and its sidecar, login and the busy wait.
#include "ProjectDbTestSupport.h"

#include "projectdb/SQLClasses.h"
#include "projectdb/ScheduledScripts.h"
#include "projectdb/TarvikClasses.h"
#include "support/FileContents.h"

#include <filesystem>

namespace tarvik::projectdb_test {
namespace {

namespace fs = std::filesystem;

using ProjectDatabase = ProjectDbFixture;

// The new file is opened in an inner block, so the connection is closed before the shell looks at
// the file. The values read from the connection are the defaults a database starts with, such as
// seven decimals for spherical coordinates; the golden dump then pins the tables and seed rows on
// disk.
TEST_F(ProjectDatabase, NewFileHasExactlyTheSchemaAndReopeningChangesNothing) {
    const std::string file = Path("town.db");
    {
        auto db = Open(file);
        EXPECT_TRUE(db->Connected);
        EXPECT_EQ(db->SchemaVersion, 1);
        EXPECT_EQ(db->MaxServerId, 1);
        EXPECT_EQ(db->TwoDScale, 7);
        EXPECT_EQ(db->AltScale, 2);
        EXPECT_EQ(db->CoordinateType, ctSpherical);
        EXPECT_EQ(db->GeometryFormat, gfDeltaEncoded);
        ASSERT_EQ(db->Profiles.Count(), 1);
        EXPECT_EQ(db->Profiles[0], "General");
        EXPECT_EQ(db->LocalPath, Scratch.Dir() + "/");
    }
    EXPECT_EQ(Sql(file, "PRAGMA page_size;"), "8192\n");
    EXPECT_EQ(Sql(file, "PRAGMA integrity_check;"), "ok\n");
    // The raw dump is kept beside the normalized comparison: reopening must reproduce it to the
    // letter, so a rewritten setting or an extra row would show.
    const std::string dump = Sql(file, ".dump");
    EXPECT_EQ(NormalizeDump(dump), FileText(Fixture("new-database.dump")));
    // No ProjectedAcc row until the database is projected; no sidecar without photographs.
    EXPECT_EQ(Sql(file, "SELECT count(*) FROM m_settings WHERE Name='ProjectedAcc';"), "0\n");
    EXPECT_FALSE(fs::exists(Path("town.db-jpg")));
    EXPECT_FALSE(fs::exists(Path("town.db-log")));

    { auto again = Open(file); }
    EXPECT_EQ(Sql(file, ".dump"), dump);
    // The connection type of the pool opens the same kind of connection.
    TSQLConnections pool;
    TSQLConnection* pooled = pool.GetConnection("psqlite://" + file);
    EXPECT_NE(dynamic_cast<TTarvikSQLite*>(pooled), nullptr);
    pool.CloseAll();
}

TEST_F(ProjectDatabase, OldLayoutUpgradesInPlace) {
    const std::string file = MakeWithShell("old.db", "old-layout.sql");
    {
        auto db = Open(file);
        ASSERT_TRUE(db->Connected);
        EXPECT_EQ(db->RootFeatureClass->Name, "Feature");  // the plural name, in memory only
        ASSERT_NE(db->RootActionClass, nullptr);
        EXPECT_EQ(db->RootActionClass->AttributeTable, "actions");
        EXPECT_EQ(db->RootActionClass->Name, "Action");
    }
    EXPECT_EQ(Sql(file, "SELECT ClassTypeName, EntityTable, LinkTable FROM m_classtypes WHERE ClassTypeId=3;"),
              "Actions|actions|actions_link\n");
    // Parts and Actions stand side by side as root classes of class type 3, so the type alone does
    // not identify RootActionClass: it has to be the one whose table is actions.
    EXPECT_EQ(Sql(file, "SELECT ClassId, ClassName, AttributeTable FROM m_classes WHERE ParentClassId=0 AND "
                        "ClassTypeId=3 ORDER BY ClassId;"),
              "3|Parts|parts\n5|Actions|actions\n");
    // The old metadata table became m_columns without seed rows; data entry joined profile 1.
    EXPECT_EQ(Sql(file, "SELECT TableName, ColumnName FROM m_columns;"), "f_roads|Surface\n");
    EXPECT_EQ(Sql(file, "SELECT ClassId, Profile, Grouping, Heading FROM m_dataentry;"), "4|1||Surface\n");
    EXPECT_EQ(Sql(file, "SELECT name FROM sqlite_master WHERE type='trigger';"), "");
    EXPECT_EQ(Sql(file, "SELECT FeatureId, Key1 FROM features ORDER BY FeatureId;"), "7|R-7\n8|R-8\n");
    EXPECT_EQ(Sql(file, "SELECT count(*) FROM sqlite_master WHERE name IN ('features_RevisionId', "
                        "'components_Barcode', 'actions_FeatureId_ComponentId', 'sketches_ActionId', "
                        "'photographs_SHA1', 'sqlscripts_Schedule', 'featurechanges_FeatureId');"),
              "7\n");
    EXPECT_EQ(Sql(file, "SELECT count(*) FROM pragma_table_info('users') WHERE name IN ('SuperUser','ServerId','GroupId');"),
              "3\n");
    EXPECT_EQ(Sql(file, "PRAGMA integrity_check;"), "ok\n");
    const std::string dump = Sql(file, ".dump");
    { auto again = Open(file); }
    // An upgraded file must open like a current one: a second run that changed anything would
    // differ from the dump.
    EXPECT_EQ(Sql(file, ".dump"), dump);
}

TEST_F(ProjectDatabase, NewerSchemaIsRefusedReadWriteAndAcceptedReadOnly) {
    const std::string file =
        MakeWithShell("newer.db", "new-database.sql", "UPDATE m_settings SET Value='2' WHERE Name='SchemaVersion';");
    // The file is compared byte by byte, which also catches a write that leaves the SQL content
    // the same, such as a header update.
    const std::string before = FileText(file);
    try {
        Open(file);
        FAIL() << "opened a newer schema read-write";
    } catch (const ESQLException& e) {
        EXPECT_NE(std::string(e.Message()).find("The schema of " + file +
                                                " is for a newer version of Tarvik. Please update Tarvik "
                                                "to the latest version in order to open this file."),
                  std::string::npos)
            << e.Message();
    }
    EXPECT_EQ(FileText(file), before);
    auto db = Open(file, true);
    EXPECT_TRUE(db->Connected);
    EXPECT_EQ(db->SchemaVersion, 2);
    // Closing comes before the last comparison so that anything written on close is caught too.
    db.reset();
    EXPECT_EQ(FileText(file), before);
}

TEST_F(ProjectDatabase, DamagedOrForeignFilesAreRefusedAndNeverWritten) {
    struct TCase {
        const char* Name;
        std::string Bytes;
        const char* Expected;
    };
    std::string truncated = FileText(MakeWithShell("whole.db", "old-layout.sql"));
    // Half a database still begins with a valid SQLite header, so cut.db gets past the check that
    // turns away the text file and the six-byte file, and must be refused with a different
    // message.
    truncated.resize(truncated.size() / 2);
    const TCase cases[] = {
        {"text.db", "this is a text file, not a database\n", "is not an SQLite database"},
        {"short.db", "SQLite", "is not an SQLite database"},
        {"cut.db", truncated, "is damaged"},
    };
    for (const TCase& c : cases) {
        const std::string file = Path(c.Name);
        {
            std::ofstream out(file, std::ios::binary);
            out << c.Bytes;
        }
        try {
            Open(file);
            ADD_FAILURE() << c.Name << " was opened";
        } catch (const ESQLException& e) {
            EXPECT_NE(std::string(e.Message()).find(c.Expected), std::string::npos) << c.Name << ": " << e.Message();
        }
        EXPECT_EQ(FileText(file), c.Bytes) << c.Name;
        EXPECT_FALSE(fs::exists(file + "-journal")) << c.Name;
    }
}

TEST_F(ProjectDatabase, UniqueIdsInterleaveByDevice) {
    struct TCase {
        int ServerId, MaxServerId;
        int64_t Ids[3];
    };
    // An id is the sequence value times MaxServerId plus ServerId. Device 7 of 1000 draws
    // 1*1000+7=1007, then 2007 and 3007; a project of one device with ServerId 0 gets plain 1, 2,
    // 3. Devices with different ServerIds below the same MaxServerId therefore cannot draw the
    // same id.
    const TCase cases[] = {{0, 1, {1, 2, 3}}, {3, 10, {13, 23, 33}}, {7, 1000, {1007, 2007, 3007}}};
    for (const TCase& c : cases) {
        const std::string file = Path("ids" + std::to_string(c.MaxServerId) + ".db");
        {
            auto db = Open(file);
            // The settings are stored by one connection and the ids drawn by the next, which must
            // read them from the file.
            db->SetSetting("ServerId", c.ServerId);
            db->SetSetting("MaxServerId", c.MaxServerId);
        }
        auto db = Open(file);
        for (int64_t expected : c.Ids) EXPECT_EQ(db->GetUniqueId(), expected) << c.ServerId << "/" << c.MaxServerId;
    }
}

TEST_F(ProjectDatabase, SequenceIsLiftedAboveIdsAlreadyPresent) {
    const std::string file = Path("lift.db");
    {
        auto db = Open(file);
        db->SetSetting("MaxServerId", 1000);
        db->Execute("INSERT INTO features (FeatureId, RevisionId) VALUES (57000, 9)");
    }
    auto db = Open(file);
    // Feature 57000 belongs to sequence value 57, as 57000/1000=57. Opening raises the sequence to
    // that value, so the first id drawn is 58*1000+0=58000.
    EXPECT_EQ(db->GetUniqueId(), 58000);
    EXPECT_EQ(Sql(file, "SELECT Id FROM id_sequence ORDER BY Id;"), "57\n58\n");
    // The autoincrement of featurechanges continues above the revision stamped on a feature.
    EXPECT_EQ(Sql(file, "SELECT Max(RevisionId) FROM featurechanges;"), "9\n");
}

TEST_F(ProjectDatabase, SettingsAreCreatedWithTheirDefaults) {
    const std::string file = Path("settings.db");
    {
        auto db = Open(file);
        // Reading a setting that is absent also stores the default, which the query on m_settings
        // checks after closing.
        EXPECT_EQ(db->GetSetting("Missing", 5), 5);
        // An empty default is stored as NULL yet returned as an empty string.
        EXPECT_EQ(db->GetSetting("Blank", std::string()), "");
        db->Execute("INSERT INTO m_settings (Name, Value) VALUES ('Null', NULL)");
        // A row whose value is NULL counts as unset: the default is returned and written over the
        // NULL.
        EXPECT_EQ(db->GetSetting("Null", "x"), "x");
        EXPECT_DOUBLE_EQ(db->GetSetting("Ratio", 0.25), 0.25);
        db->SetSetting("Text", "abc");
        // Text that is no number raises an error instead of falling back to the default 1.
        EXPECT_THROW(db->GetSetting("Text", 1), EConvertError);
        db->SetCoordinateType(ctProjected);
        // Projected coordinates have an accuracy of 0.01, which makes two decimals, and the switch
        // to them is what adds the ProjectedAcc row.
        EXPECT_DOUBLE_EQ(db->TwoDAcc, 0.01);
        EXPECT_EQ(db->TwoDScale, 2);
    }
    EXPECT_EQ(Sql(file, "SELECT Name, quote(Value) FROM m_settings WHERE Name IN "
                        "('Missing','Blank','Null','Ratio','CoordinateType','ProjectedAcc') ORDER BY Name;"),
              "Blank|NULL\nCoordinateType|'Projected'\nMissing|'5'\nNull|'x'\nProjectedAcc|'0.01'\nRatio|'0.25'\n");
    const std::string dump = Sql(file, ".dump");
    auto db = Open(file, true);
    // On a read-only connection the default is returned but not stored, as the equal dumps show.
    EXPECT_EQ(db->GetSetting("AlsoMissing", 5), 5);
    db.reset();
    EXPECT_EQ(Sql(file, ".dump"), dump);
}

TEST_F(ProjectDatabase, VariablesAreSubstitutedSessionFirstThenGlobal) {
    auto db = Open(Path("vars.db"));
    db->SessionVars["Town"] = "Oslo";
    // Ab is a prefix of Abc, so the cases show that the whole name is read before it is looked up:
    // $Abc gives long, and $Abx stays as written instead of becoming short followed by x.
    db->Execute("INSERT INTO m_variables (Name, Value) VALUES ('Area', 12.5), ('Ab', 'short'), ('Abc', 'long'), "
                "('Bad name', 'x')");
    struct TCase {
        const char* In;
        const char* Out;
    };
    const TCase cases[] = {
        {"SELECT 1 WHERE 'Oslo'='$Town'", "SELECT 1 WHERE 'Oslo'='Oslo'"},
        {"SELECT '$Town2'", "SELECT '$Town2'"},
        {"SELECT $Area;", "SELECT 12.5;"},
        {"SELECT '$Abc', '$Abx', '$Ab'", "SELECT 'long', '$Abx', 'short'"},
        {"SELECT '$ x', '$:y'", "SELECT '$ x', '$:y'"},
        // Outside a literal a text value becomes a literal of its own.
        {"SELECT $Town", "SELECT 'Oslo'"},
    };
    for (const TCase& c : cases) EXPECT_EQ(db->SubstituteSQLVars(c.In), c.Out) << c.In;
    std::string value;
    ASSERT_TRUE(db->SelectText("SELECT 'x' WHERE 'Oslo'='$Town'", value));
    // A value can never leave the literal it stands in, nor become SQL of its own.
    db->SessionVars["Evil"] = "x' OR '1'='1";
    // The value holds apostrophes, which must not end the literal around it. Kept inside, the
    // condition compares 'nothing' with the whole text, so no row comes back and SelectText
    // returns false.
    EXPECT_FALSE(db->SelectText("SELECT 'hit' WHERE 'nothing'='$Evil'", value));
    db->SessionVars["Evil2"] = "1; DROP TABLE features";
    // The value starts with a digit but is not a number as a whole, so unlike 12.5 it gets quotes.
    EXPECT_EQ(db->SubstituteSQLVars("SELECT $Evil2"), "SELECT '1; DROP TABLE features'");
    // An apostrophe in a comment opens no literal: the value after it is quoted all the same,
    // and a name inside a comment is left as written.
    const TCase commented[] = {
        {"SELECT 1 -- don't\n, $Evil2", "SELECT 1 -- don't\n, '1; DROP TABLE features'"},
        {"SELECT /* it's */ $Evil2", "SELECT /* it's */ '1; DROP TABLE features'"},
        {"SELECT '--', $Town", "SELECT '--', 'Oslo'"},
        {"SELECT 1 -- $Town", "SELECT 1 -- $Town"},
        {"SELECT 1 /* $Town */, '$Town'", "SELECT 1 /* $Town */, 'Oslo'"},
    };
    for (const TCase& c : commented) EXPECT_EQ(db->SubstituteSQLVars(c.In), c.Out) << c.In;
    EXPECT_TRUE(db->GetVar("Abc", value));
    EXPECT_EQ(value, "long");
    db->SessionVars["Loop"] = "x$Loop";
    // Loop contains its own name, and expanding it would go on without end, so the substitution
    // has to throw.
    EXPECT_THROW(db->SubstituteSQLVars("SELECT '$Loop'"), ESQLException);
}

// A variable that names a column or table stands as a quoted name: inside "..." quotes, where
// only a name fits, and where it names a column of the database; any other text outside quotes
// is a string literal. Whatever the value holds, it stays one token.
TEST_F(ProjectDatabase, VariablesThatNameColumnsAndTablesStandAsNames) {
    auto db = Open(Path("names.db"));
    db->Execute("CREATE TABLE towns (Id INTEGER PRIMARY KEY, Name TEXT, \"a\"\"b\" TEXT)");
    db->Execute("INSERT INTO towns VALUES (1, 'Oslo', 'q1'), (2, 'Bergen', 'q2')");
    db->SessionVars = {{"Col", "Name"}, {"Tab", "towns"}, {"Town", "Oslo"}, {"Quote", "a\"b"}, {"Two", "2"},
                       {"Evil", "x\" FROM towns; DROP TABLE towns; --"}};
    struct TCase {
        const char* In;
        const char* Out;
    };
    // The same value takes different forms by position: $Town is the literal 'Oslo' after an
    // equals sign and the name "Oslo" after AS. A bare $Col is quoted as a name because Name is a
    // column of towns, and 2 stays a bare number in a value place.
    const TCase cases[] = {
        {"SELECT \"$Col\" FROM towns", "SELECT \"Name\" FROM towns"},
        {"SELECT \"$Quote\" FROM towns", "SELECT \"a\"\"b\" FROM towns"},
        {"SELECT $Col FROM $Tab", "SELECT \"Name\" FROM \"towns\""},
        {"SELECT t.$Quote, $Tab.Id FROM towns AS t", "SELECT t.\"a\"\"b\", \"towns\".Id FROM towns AS t"},
        {"UPDATE $Tab SET $Col=$Town WHERE Id=$Two", "UPDATE \"towns\" SET \"Name\"='Oslo' WHERE Id=2"},
        {"INSERT INTO $Tab (Id) VALUES ($Two)", "INSERT INTO \"towns\" (Id) VALUES (2)"},
        {"SELECT 1 FROM towns JOIN $Tab AS $Town", "SELECT 1 FROM towns JOIN \"towns\" AS \"Oslo\""},
        {"SELECT \"$Evil\"", "SELECT \"x\"\" FROM towns; DROP TABLE towns; --\""},
        {"SELECT * FROM $Evil", "SELECT * FROM \"x\"\" FROM towns; DROP TABLE towns; --\""},
        {"SELECT $Evil", "SELECT 'x\" FROM towns; DROP TABLE towns; --'"},
        {"SELECT '$Col'", "SELECT 'Name'"},
    };
    for (const TCase& c : cases) EXPECT_EQ(db->SubstituteSQLVars(c.In), c.Out) << c.In;
    std::string values;
    // Both forms of $Col must reach the column, so the first row gives Oslo=Oslo/q1; taken as
    // literals they would give Name=Name.
    ASSERT_TRUE(db->SelectText("SELECT group_concat(\"$Col\" || '=' || $Col || '/' || t.$Quote, ',') FROM $Tab t", values));
    EXPECT_EQ(values, "Oslo=Oslo/q1,Bergen=Bergen/q2");
    // After FROM the whole value becomes one quoted name. No such table exists, so the statement
    // fails and the DROP inside the value is not run.
    EXPECT_THROW(db->Execute("SELECT * FROM $Evil"), ESQLException);
    EXPECT_TRUE(db->TableExists("towns"));
}

TEST_F(ProjectDatabase, LoggedStatementsWriteTheUpdateLogSidecar) {
    const std::string file = Path("log.db");
    {
        auto db = Open(file);
        db->Execute("CREATE TABLE t (Id INTEGER PRIMARY KEY, Name TEXT)");
        db->ExecuteLogged("INSERT INTO t (Id, Name) VALUES (?, ?)", {1, "one"}, "t", 1);
        EXPECT_FALSE(fs::exists(Path("log.db-log")));  // no device id: nothing is logged
        db->SetSetting("ServerId", 4);
        db->SetSetting("MaxServerId", 10);
    }
    SetDbClock([] { return EncodeDateTime(2026, 3, 4, 5, 6, 7, 0); });
    auto db = Open(file);
    // The first sequence value for device 4 of 10 gives 1*10+4=14, the revision expected below.
    // The parameters are logged with their types and as they are bound: 2 stays an integer and the
    // text keeps its single apostrophe.
    db->ExecuteLogged("INSERT INTO t (Id, Name) VALUES (?, ?)", {2, "it's"}, "t", 2);
    const std::string log = Path("log.db-log");
    ASSERT_TRUE(fs::exists(log));
    EXPECT_EQ(Sql(log, "PRAGMA page_size;"), "32768\n");
    EXPECT_EQ(Sql(log, "SELECT RevisionId, TableName, TableRowId, DeviceId, UserId, Timestamp, SQL, Param1, "
                       "typeof(Param1), Param2 FROM updatelog;"),
              "14|t|2|4|0|2026-03-04 05:06:07|INSERT INTO t (Id, Name) VALUES (?, ?)|2|integer|it's\n");
    // A second change with no id drawn in between draws another revision; a feature id drawn
    // in between is reused as the next revision.
    db->ExecuteLogged("UPDATE t SET Name='two' WHERE Id=2", "t", 2);
    // Sequence value 3 gives 34. The DELETE that follows is logged under this id rather than
    // drawing 44, which goes to the insert into x.
    const int64_t featureId = db->GetUniqueId();
    db->ExecuteLogged("DELETE FROM t WHERE Id=2", "t", 2);
    db->ExecuteLogged("DELETE FROM t WHERE Id=99", "t", 99);  // no row affected: not logged
    // Leaves no log row and draws no revision, since x still gets the next number, 44.
    db->ExecuteLogged("INSERT INTO m_variables (Name, Value) VALUES ('a', 1)", "m_variables", 0);
    db->Execute("CREATE TABLE x (Id INTEGER PRIMARY KEY)");
    db->ExecuteLogged("INSERT INTO x (Id) VALUES (5)", "x", 5);
    EXPECT_EQ(Sql(log, "SELECT RevisionId, TableName FROM updatelog ORDER BY RevisionId;"),
              "14|t\n24|t\n" + std::to_string(featureId) + "|t\n44|x\n");
    EXPECT_EQ(featureId, 34);
    EXPECT_EQ(Sql(file, "SELECT DeviceId, RevisionId FROM devicessync;"), "4|44\n");

    // Forty parameters: the table gains the columns 33 to 40 and keeps every value and type.
    std::string columns, marks;
    TConstArgs values;
    for (int i = 1; i <= 40; ++i) {
        columns += (i > 1 ? ", c" : "c") + std::to_string(i);
        marks += i > 1 ? ", ?" : "?";
        // Odd positions are integers and even ones text, so Param33 must be 3300 as an integer and
        // Param40 the text v40.
        if (i % 2) values.emplace_back(i * 100);
        else values.emplace_back("v" + std::to_string(i));
    }
    db->Execute("CREATE TABLE wide (" + columns + ")");
    db->ExecuteLogged("INSERT INTO wide (" + columns + ") VALUES (" + marks + ")", values, "wide", 1);
    EXPECT_EQ(Sql(log, "SELECT Param1, Param2, Param32, Param33, typeof(Param33), Param39, Param40 FROM updatelog "
                       "WHERE TableName='wide';"),
              "100|v2|v32|3300|integer|3900|v40\n");
    EXPECT_EQ(Sql(log, "SELECT count(*) FROM pragma_table_info('updatelog') WHERE name LIKE 'Param%';"), "40\n");
    db->LogSQL("DELETE FROM t");
    EXPECT_EQ(Sql(log, "SELECT SQL, Param1 IS NULL FROM updatelog ORDER BY RevisionId DESC LIMIT 1;"),
              "DELETE FROM t|1\n");
}

TEST_F(ProjectDatabase, SidecarsAreAttachedWhenTheProjectUsesThem) {
    const std::string file = Path("media.db");
    auto db = Open(file);
    EXPECT_FALSE(db->HasJpg());
    EXPECT_FALSE(db->HasDoc());
    EXPECT_FALSE(db->HasThumbsX());
    EXPECT_FALSE(db->HasBlobs());
    for (const char* ext : {"media.db-jpg", "media.db-doc", "media.thumbnails", "media.blobs"})
        EXPECT_FALSE(fs::exists(Path(ext))) << ext;
    db->Execute("INSERT INTO photographs (PhotoId) VALUES (1)");
    db->Execute("INSERT INTO documents (DocumentId) VALUES (1)");
    // With one photograph and one document stored, the same four calls turn true. Two sidecars
    // append to the whole file name, media.db-jpg and media.db-doc; the other two replace its
    // extension.
    EXPECT_TRUE(db->HasJpg());
    EXPECT_TRUE(db->HasDoc());
    EXPECT_TRUE(db->HasThumbsX());
    EXPECT_TRUE(db->HasBlobs());
    struct TCase {
        const char* File;
        const char* PageSize;
        const char* Tables;
    };
    const TCase cases[] = {{"media.db-jpg", "16384", "photographs thumbnails"},
                           {"media.db-doc", "16384", "content thumbs"},
                           {"media.thumbnails", "8192", "images"},
                           {"media.blobs", "65536", "content"}};
    for (const TCase& c : cases) {
        EXPECT_EQ(Sql(Path(c.File), "PRAGMA page_size;"), std::string(c.PageSize) + "\n") << c.File;
        EXPECT_EQ(Sql(Path(c.File), "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE "
                                    "type='table' ORDER BY name);"),
                  std::string(c.Tables) + "\n")
            << c.File;
    }
    EXPECT_EQ(Sql(Path("media.blobs"), "SELECT name FROM sqlite_master WHERE type='index';"), "content_HashKey\n");
    // Reopened, a project with photographs and documents attaches both at once.
    db = Open(file);
    EXPECT_TRUE(db->Attached("jpg"));
    EXPECT_TRUE(db->Attached("doc"));
    // The jpg and doc sidecars are attached on opening; thumbnails is not, although its file
    // exists from the first part of the test.
    EXPECT_FALSE(db->Attached("thumbnails"));

    // With a thumbnail file beside it, the thumbnails stay there.
    const std::string other = Path("thm.db");
    // The temporary connection closes at the end of this statement, before the thumbnail file is
    // put beside the database.
    Open(other)->Execute("INSERT INTO photographs (PhotoId) VALUES (1)");
    // Creates an empty file, which SQLite accepts as an empty database. Its presence moves the
    // thumbnails table out of thm.db-jpg, which then holds photographs and nothing else.
    std::ofstream(Path("thm.db-thm")).close();
    db = Open(other);
    EXPECT_TRUE(db->Attached("thm"));
    EXPECT_EQ(Sql(Path("thm.db-thm"), "SELECT name FROM sqlite_master;"), "thumbnails\n");
    EXPECT_EQ(Sql(Path("thm.db-jpg"), "SELECT name FROM sqlite_master;"), "photographs\n");
}

TEST_F(ProjectDatabase, GpsPositionsAreLoggedAtHalfTheInterval) {
    const std::string file = Path("gps.db");
    {
        auto db = Open(file);
        db->SetSetting("ServerId", 1);
        db->Execute("CREATE TABLE t (Id INTEGER PRIMARY KEY)");
    }
    TDateTime now = EncodeDateTime(2026, 1, 1, 12, 0, 0, 0);
    // The clock reads now by reference, so the test moves time by adding to it; a TDateTime counts
    // days, hence the seconds divided by 86400.
    SetDbClock([&] { return now; });
    TGPSFix& fix = CurrentGPSFix();
    fix.HasPosition = true;
    fix.Latitude = 59.123456789;
    fix.Longitude = 10.5;
    fix.Satellites = 7;
    auto db = Open(file);
    db->ExecuteLogged("INSERT INTO t VALUES (1)", "t", 1);
    now += 20.0 / 86400;
    db->ExecuteLogged("INSERT INTO t VALUES (2)", "t", 2);
    now += 31.0 / 86400;
    db->ExecuteLogged("INSERT INTO t VALUES (3)", "t", 3);
    const std::string log = Path("gps.db-log");
    // The changes come at 0, 20 and 51 seconds. The one at 20 seconds is too soon for a new
    // position and the one at 51 is not, so three changes make two positions. The latitude
    // 59.123456789 is stored rounded to seven decimals.
    EXPECT_EQ(Sql(log, "SELECT count(*), min(GPSLatitude), min(GPSSatellites) FROM gpslog;"), "2|59.1234568|7\n");
    EXPECT_EQ(Sql(log, "SELECT count(DISTINCT GPSLoc) FROM updatelog WHERE TableName='t';"), "2\n");
    EXPECT_EQ(Sql(log, "SELECT count(*) FROM updatelog WHERE TableName='log.gpslog';"), "2\n");
}

TEST_F(ProjectDatabase, DropTableRemovesItsMetadataInTheSameTransaction) {
    auto db = Open(Path("drop.db"));
    db->Execute("CREATE TABLE f_x (FeatureId INTEGER PRIMARY KEY, a)");
    db->Execute("INSERT INTO m_columns (TableName, ColumnNumber, ColumnName) VALUES ('f_x', 1, 'a')");
    // Here last_insert_rowid() is the id of the m_columns row inserted just before, which ties the
    // data entry to that column, so the two statements must stay together.
    db->Execute("INSERT INTO m_dataentry (ClassId, ColumnId) VALUES (9, last_insert_rowid())");
    db->Execute("INSERT INTO m_detailtables VALUES (9, 'f_x')");
    db->DropTable("f_x");
    // The table name holds quotes, a semicolon and a comment sign. QuoteName makes it one name for
    // CREATE, while DropTable gets it raw and has to quote it itself; features must still exist
    // afterwards.
    const std::string hostile = "\"x\"; DROP TABLE features; --\"";
    db->Execute("CREATE TABLE " + QuoteName(hostile) + " (a)");
    db->DropTable(hostile);
    EXPECT_TRUE(db->TableExists("features"));
    EXPECT_FALSE(db->TableExists(hostile));
    // Starts at -1 so that a query which sets nothing cannot pass as 0.
    int32_t n = -1;
    // Counts cannot be negative, so a sum of 0 means that none of the three tables kept a row.
    db->SelectInt("SELECT (SELECT count(*) FROM m_columns WHERE TableName='f_x') + (SELECT count(*) FROM "
                  "m_dataentry WHERE ClassId=9) + (SELECT count(*) FROM m_detailtables)",
                  n);
    EXPECT_EQ(n, 0);
    EXPECT_FALSE(db->TableExists("f_x"));
}

TEST_F(ProjectDatabase, ActiveUsersNeedALogin) {
    const std::string file = Path("users.db");
    {
        auto db = Open(file);
        db->Execute("INSERT INTO users (Name, Inactive) VALUES ('gone', 1)");
    }
    int asked = 0;
    SetProjectLoginHandler([&](TTarvikSQLite&) { return ++asked, false; });
    EXPECT_TRUE(Open(file)->Connected);  // an inactive user does not count
    EXPECT_EQ(asked, 0);
    Sql(file, "INSERT INTO users (Name, Inactive, GroupId) VALUES ('anna', NULL, 1);");
    auto db = Open(file);
    EXPECT_EQ(asked, 1);
    // A refused login gives back an object that is not connected instead of throwing, and the
    // temporary table currentselection is not there.
    EXPECT_FALSE(db->Connected);
    EXPECT_FALSE(db->TableExists("temp.currentselection"));
    SetProjectLoginHandler([&](TTarvikSQLite& c) {
        // The handler reads the name from MapUsers, so the users have to be loaded before it is
        // called. Row 0 is anna, not the inactive user who was inserted first.
        c.UserName = c.MapUsers->GetText(0, c.MapUsers->FindColumnIndex("Name"));
        return true;
    });
    db = Open(file);
    EXPECT_TRUE(db->Connected);
    EXPECT_EQ(db->UserName, "anna");
}

// Takes the place of the busy window in the test below. The factory gives the object away, so it
// reports through references to variables of the test: Shown collects the elapsed times, and
// Cancel can be switched on after the window exists. Both variables must outlive the connection,
// so keep them declared before it.
class TScriptedBusyWindow : public IDbBusyWindow {
public:
    explicit TScriptedBusyWindow(std::vector<int>& shown, bool& cancel) : Shown(shown), Cancel(cancel) {}
    void SetDbPath(const std::string& path) override { Path = path; }
    void SetElapsedTime(int value) override { Shown.push_back(value); }
    bool UserCancelled() const override { return Cancel; }
    std::string Path;
    std::vector<int>& Shown;
    bool& Cancel;
};

TEST_F(ProjectDatabase, BusyWaitShowsTheWindowFromTheFifthRetryAndStopsOnCancel) {
    std::vector<int> shown, slept;
    bool cancel = false;
    SetDbSleepHandler([&](int ms) { slept.push_back(ms); });
    SetDbBusyWindowFactory([&] { return std::make_unique<TScriptedBusyWindow>(shown, cancel); });
    const std::string file = Path("busy.db");
    auto db = Open(file);
    auto other = Open(file);
    // Retries 0 to 5 each return 1, to go on, after a wait of 1000 ms, six waits in all; the
    // window is given a time first at retry 5.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(db->BusyWait(i), 1);
    EXPECT_EQ(shown, (std::vector<int>{5}));
    EXPECT_EQ(slept, (std::vector<int>(6, 1000)));
    // Another connection holds the write lock: the wait ends when the user cancels.
    other->Start(true);
    other->Execute("INSERT INTO m_variables (Name, Value) VALUES ('x', 1)");
    // The other connection is used on this same thread and cannot release its lock while db waits,
    // so the cancel has to be set before the statement that runs into the lock.
    cancel = true;
    EXPECT_THROW(db->Execute("INSERT INTO m_variables (Name, Value) VALUES ('y', 1)"), ESQLException);
    other->Rollback();
}

TEST_F(ProjectDatabase, ScheduledScriptsLoadWithTheirSchedules) {
    const std::string file = Path("scripts.db");
    { auto db = Open(file); }
    Sql(file, "INSERT INTO sqlscripts (ScriptId, ParentId, Ordinal, Title, SQL, Schedule) VALUES "
              "(1, 0, 1, 'Nightly', NULL, NULL), "
              "(2, 1, 1, 'Clean', 'DELETE FROM t', '{\"Interval\": 60, \"EventName\": \"clean\"}'), "
              "(3, 1, 2, 'Array', 'x', '[1, 2]'), "
              "(4, 1, 3, 'Plain', 'y', 'every day'), "
              "(5, 1, 4, 'Wrong', 'z', '{\"Interval\": \"often\"}');");
    auto db = Open(file);
    // Scripts 2 and 4 remain: 1 has no schedule, 3 holds a JSON array and 5 an Interval that is
    // text. Plain text such as "every day" is accepted and leaves Interval at 0.
    ASSERT_EQ(db->ScheduledScripts.size(), 2u);
    const TScheduledScript& clean = *db->ScheduledScripts.at(2);
    EXPECT_EQ(clean.ScriptName, "Nightly->Clean");
    EXPECT_EQ(clean.SQL, "DELETE FROM t");
    EXPECT_EQ(clean.Interval, 60);
    EXPECT_EQ(clean.EventName, "clean");
    EXPECT_EQ(db->ScheduledScripts.at(4)->Interval, 0);
}

}  // namespace
}  // namespace tarvik::projectdb_test
