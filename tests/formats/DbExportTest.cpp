// The export of a feature class into a table of another database, run through its settings as
// the dialog and the scheduler run it: a class of polygons (imported from a shapefile) and
// points, written to SQLite and to the test's own MariaDB server in each geometry format and
// read back with the sqlite3 and mariadb programs; the geometry bytes are parsed by GDAL's
// Python bindings (tests/fixtures/formats/geometry_equal.py) and compared with the class's own.
#include "data/MariaDBTestServer.h"
#include "data/MySQLCursor.h"
#include "data/SQLConnection.h"
#include "features/FeatureProjectFixture.h"
#include "formats/FeatureImport.h"
#include "formats/FormatsTestSupport.h"
#include "geometry/WKB.h"
#include "project/MapDatabases.h"
#include "symbology/SQLSource.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using formats_test::Command;
using formats_test::Fixtures;
using mariadb_test::TMariaDBServer;

// Exports one class of five features through its scheduled export settings and checks the tables
// with outside programs. SetUp fills the class with three shapefile rows and two points. Export
// sets the settings and runs them, a shell query reads the table back, and ExpectSameGeometry lays
// its rows beside those of SourceRows, pairing them by position, so both sides must be ordered by
// id. The output database is disconnected before sqlite3 or mariadb reads it. The settings stay on
// the class between runs, which the tests of repeated runs rely on.
class DbExportTest : public features_test::TFeatureProjectTest {
protected:
    void SetUp() override {
        TFeatureProjectTest::SetUp();
        InstallFeatureFileRoutines();
        Class = NewClass("sites", TFeatureTypes5{TFeatureType5::ft5Polygons, TFeatureType5::ft5Points});
        TScheduledShpImport& shp = *Class->ScheduledShpImport();
        shp.SetShapeFile((Fixtures / "mixed.shp").string());
        for (const char* field : {"id", "name", "value"}) shp.SelectedFields()->Add(field);
        ASSERT_TRUE(shp.Run());
        TScheduledDbImport& points = *Class->ScheduledImport();
        points.SQL()->SetDatabaseId(Project->ProjectDB()->GetId());
        // The query reads no table: it yields two literal rows, ids 7 and 8, which the tests pick
        // out with id > 6.
        points.SQL()->SetSQL("SELECT 7 AS id, 'P' AS name, 1.5 AS x, 2.5 AS y UNION ALL SELECT 8, 'Q', -3, 4.25");
        points.SetXField("x");
        points.SetYField("y");
        // The points must join the polygons already imported rather than replace them; the row
        // counts of 5 in the tests depend on it.
        points.SetDoEmpty(false);
        ASSERT_TRUE(points.Run());
    }
    void TearDown() override {
        // The routines are set through a free function and not on the project, so they are cleared
        // here to keep them from reaching the next test.
        SetFeatureFileRoutines({});
        TFeatureProjectTest::TearDown();
    }
    // The class's features as "id<TAB>WKT" lines, by id.
    std::vector<std::pair<std::string, std::string>> SourceRows() {
        std::vector<std::pair<std::string, std::string>> rows;
        // The join leaves out attribute rows that have no feature, and the order by id is what
        // lets ExpectSameGeometry match rows by position.
        const std::string ids = Sql("SELECT a.id, f.FeatureId FROM " + Class->AttributeTableName() +
                                    " a JOIN features f ON f.FeatureId=a.FeatureId ORDER BY a.id;");
        // Each line has to end in a newline, as the sqlite3 shell writes it, because the next line
        // is taken to start one past it.
        for (size_t at = 0; at < ids.size();) {
            const size_t end = ids.find('\n', at);
            const std::string line = ids.substr(at, end - at);
            at = end + 1;
            // A line such as "7|12" splits into the id "7" and the feature number 12, whose
            // geometry is then fetched. A null geometry becomes an empty text, which
            // ExpectSameGeometry takes as "none".
            const size_t bar = line.find('|');
            auto wkb = Class->GetWKB(std::stoll(line.substr(bar + 1)));
            rows.emplace_back(line.substr(0, bar), wkb ? wkb->GetWKT() : std::string());
        }
        return rows;
    }
    TMapDatabase* AddDatabase(TDatabaseEngine Engine) {
        TMapDatabase* db = Project->Databases()->Add();
        db->SetDatabaseEngine(Engine);
        return db;
    }
    // Runs the export to Db's Table in Format.
    void Export(TMapDatabase* Db, const std::string& Table, TDbExportFormat Format) {
        // These settings belong to the class, so a later plain Run() on them repeats the last
        // export made here.
        TScheduledDbExport& s = *Class->ScheduledDbExport();
        s.SetDatabase(Db);
        s.SetTable(Table);
        s.SetExportFormat(Format);
        TStringList fields;
        for (const char* f : {"id", "name", "value"}) fields.Add(f);
        s.SetExportFields(&fields);
        EXPECT_TRUE(s.Run());
    }
    // Compares "id<TAB>hex" lines read back with the class's geometry through GDAL.
    void ExpectSameGeometry(const std::string& Rows, const std::string& Format) {
        std::string input;
        const auto source = SourceRows();
        // n counts every row read and is also the index into source; empty counts the rows without
        // geometry, which are not handed to the Python script.
        size_t n = 0, empty = 0;
        for (size_t at = 0; at < Rows.size();) {
            const size_t end = Rows.find('\n', at);
            const std::string line = Rows.substr(at, end - at);
            at = end + 1;
            if (line.empty()) continue;
            // mariadb separates columns with a tab and the sqlite3 shell with a bar, so either one
            // ends the id.
            const size_t tab = line.find_first_of("\t|");
            // Guards source[n] against a table with too many rows. A failed ASSERT leaves only
            // this helper, not the test that called it.
            ASSERT_LT(n, source.size());
            EXPECT_EQ(line.substr(0, tab), source[n].first);
            const std::string hex = line.substr(tab + 1);
            // A feature without geometry is written as null.
            const bool none = source[n].second.empty() || source[n].second.find("EMPTY") != std::string::npos;
            // A missing geometry shows as NULL from mariadb and as an empty text from SQLite's
            // hex(). Either side being empty leads here, and the check then demands that both are,
            // so a geometry that was lost fails just as one that was made up.
            if (none || hex.empty() || hex == "NULL") {
                EXPECT_EQ(none, hex.empty() || hex == "NULL") << line << " " << source[n].second;
                ++n;
                ++empty;
                continue;
            }
            input += source[n].second + "\t" + Format + "\t" + hex + "\n";
            ++n;
        }
        // Catches a table with too few rows, which the loop alone would let pass.
        EXPECT_EQ(n, source.size());
        const std::string in = (FDir / "geometries.txt").string();
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the script reads it.
        std::ofstream(in) << input;
        const std::string verdict = Command("/usr/bin/python3 '" + (Fixtures / "geometry_equal.py").string() + "' < '" + in + "'");
        std::string ones;
        // The script must answer one "1" for each geometry it was given: five features with one
        // lacking geometry make four lines.
        for (size_t i = empty; i < source.size(); ++i) ones += "1\n";
        EXPECT_EQ(verdict, ones) << input;
    }

    TGeoFeature* Class = nullptr;
};

TEST_F(DbExportTest, SQLiteTablesInEachFormat) {
    TMapDatabase* out = AddDatabase(TDatabaseEngine::deZeos);
    const std::string file = (FDir / "out.db").string();
    out->SetRelativePath(file);
    Export(out, "as_xy", TDbExportFormat::defXY);
    Export(out, "as_wkb", TDbExportFormat::defWKB);
    // The space in this table name makes the export quote it; the queries below must quote it as
    // well.
    Export(out, "as shape", TDbExportFormat::defShape);
    out->Disconnect();
    const auto sqlite = [&](const std::string& Script) { return sqlite_test::Shell(file, Script); };
    EXPECT_EQ(sqlite("SELECT id, name, X, Y FROM as_xy WHERE X IS NOT NULL AND id > 6 ORDER BY id;"),
              "7|P|1.5|2.5\n8|Q|-3.0|4.25\n");
    EXPECT_EQ(sqlite("SELECT COUNT(*) FROM as_xy;"), "5\n");
    // The names hold letters outside ASCII, so this also shows that text arrives as UTF-8.
    EXPECT_EQ(sqlite("SELECT id, name, value FROM as_wkb WHERE id < 3 ORDER BY id;"), "1|Åland|1.5\n2|Straße|-2.25\n");
    ExpectSameGeometry(sqlite("SELECT id, hex(Geometry) FROM as_wkb ORDER BY id;"), "wkb");
    ExpectSameGeometry(sqlite("SELECT id, hex(Shape) FROM \"as shape\" ORDER BY id;"), "shape");

    // The scheduler repeats the same job: the rows are added again.
    ASSERT_TRUE(Class->ScheduledDbExport()->Run());
    out->Disconnect();
    // Five rows from Export and five from the repeated run. Only this table grows, because the
    // settings still hold the last export.
    EXPECT_EQ(sqlite("SELECT COUNT(*) FROM \"as shape\";"), "10\n");
    EXPECT_EQ(Class->ScheduledDbExport()->Database(), out);
    EXPECT_EQ(Class->ScheduledDbExport()->ExportFormat(), TDbExportFormat::defShape);
}

// The project file does not keep the export format: a reopened project's scheduled run takes it
// from the table the last export made, and a new table gets X and Y.
TEST_F(DbExportTest, AReopenedProjectRepeatsTheExportInTheFormOfItsTable) {
    TMapDatabase* out = AddDatabase(TDatabaseEngine::deZeos);
    const std::string file = (FDir / "again.db").string();
    out->SetRelativePath(file);
    struct Case {
        const char* Table;
        TDbExportFormat Format;
        const char* Column;
    } cases[] = {{"as_wkb", TDbExportFormat::defWKB, "Geometry"},
                 {"as_shape", TDbExportFormat::defShape, "Shape"},
                 {"as_xy", TDbExportFormat::defXY, "X"}};
    for (const Case& c : cases) {
        // Each pass releases the project, so the pointer out is dead after the first one. The
        // database is therefore looked up afresh as the last in the present project's list.
        Export(Project->Databases()->GetItem(Project->Databases()->Count() - 1), c.Table, c.Format);
        Project->Databases()->GetItem(Project->Databases()->Count() - 1)->Disconnect();
        // The settings have to be in the project file before the project is released, since the
        // new TProject knows only what it reads from there.
        Project->WriteProjectFile(true);
        TProject::Release(Project);
        Project = new TProject;
        ASSERT_TRUE(Project->OpenMAP(MapPath()));
        // The old pointer went with the released project and must be replaced before the fixture's
        // helpers use Class again.
        Class = Top()->GetByName("sites", false);
        ASSERT_NE(Class, nullptr);
        EXPECT_FALSE(Class->ScheduledDbExport()->ExportFormatChosen());
        TMapDatabase* again = Class->ScheduledDbExport()->Database();
        ASSERT_NE(again, nullptr);
        // The format is worked out from the table itself, through an open connection: as_wkb has a
        // Geometry column, as_shape a Shape column.
        again->Connect();
        EXPECT_EQ(DbExportFormatFor(*Class->ScheduledDbExport(), *again->SQLConnection(), c.Table), c.Format)
            << "what the export window shows";
        ASSERT_TRUE(Class->ScheduledDbExport()->Run()) << c.Table;
        Class->ScheduledDbExport()->Database()->Disconnect();
        const std::string counts = sqlite_test::Shell(
            file, std::string("SELECT COUNT(*), COUNT(\"") + c.Column + "\") FROM " + c.Table + ";");
        // Two runs of five rows make 10. The one feature without geometry leaves Geometry or Shape
        // null in each run, so COUNT of that column gives 8, while X is filled in all 10.
        EXPECT_EQ(counts, c.Format == TDbExportFormat::defXY ? "10|10\n" : "10|8\n") << c.Table;
    }
    // Rows 1 to 5 come from the first export, so rowid > 5 compares just those the reopened
    // project wrote.
    ExpectSameGeometry(sqlite_test::Shell(file, "SELECT id, hex(Geometry) FROM as_wkb WHERE rowid > 5 ORDER BY id;"),
                       "wkb");
}

TEST_F(DbExportTest, AColumnThatDoesNotFitWritesNothing) {
    TMapDatabase* out = AddDatabase(TDatabaseEngine::deZeos);
    const std::string file = (FDir / "fit.db").string();
    out->SetRelativePath(file);
    // One table has a name column too short for "Åland" or "Straße"; the other has no column for
    // value at all.
    sqlite_test::Shell(file, "CREATE TABLE short_names (X DOUBLE, Y DOUBLE, id INTEGER, name VARCHAR(3), value REAL);"
                             "CREATE TABLE no_value (X DOUBLE, Y DOUBLE, id INTEGER, name TEXT);");
    TScheduledDbExport& s = *Class->ScheduledDbExport();
    struct Case {
        std::string table, column;
    };
    // The last case has an empty table name and expects the message to say "No table" instead of
    // naming a column.
    for (const Case& k : std::vector<Case>{{"short_names", "name"}, {"no_value", "value"}, {"", ""}}) {
        s.SetDatabase(out);
        s.SetTable(k.table);
        TStringList fields;
        for (const char* f : {"id", "name", "value"}) fields.Add(f);
        s.SetExportFields(&fields);
        try {
            s.Run();
            // Reached only when Run() returns without throwing.
            ADD_FAILURE() << k.table << " took values that do not fit";
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find(k.column.empty() ? "No table" : k.column), std::string::npos) << e.Message();
        }
        out->Disconnect();
    }
    // "P" and "Q" would fit in three characters, yet not even their rows may remain: a refused
    // export leaves the table as it was.
    EXPECT_EQ(sqlite_test::Shell(file, "SELECT COUNT(*) FROM short_names; SELECT COUNT(*) FROM no_value;"), "0\n0\n");
    s.SetDatabaseId(0);
    EXPECT_THROW(s.Run(), Exception) << "no database chosen";
}

TEST_F(DbExportTest, MariaDBTablesInEachFormat) {
    TMariaDBServer& server = TMariaDBServer::Shared();
    if (!server.Problem.empty()) GTEST_SKIP() << server.Problem;
    RegisterMySQLConnectionClass();
    {
        // The root connection has its own pool, closed before the export starts, so the export
        // itself runs with the rights of the exporter account alone.
        TSQLConnections admin;
        TSQLConnection* root = admin.GetConnection("mysql://root@localhost/mysql?socket=" + server.Socket);
        root->Execute("CREATE DATABASE IF NOT EXISTS export_test CHARACTER SET utf8mb4; CREATE USER IF NOT EXISTS "
                      "'exporter'@'localhost' IDENTIFIED BY 'export-pw'; GRANT ALL ON export_test.* TO "
                      "'exporter'@'localhost'");
        // The server is shared, and an export into an existing table adds rows, so tables left by
        // an earlier run would spoil the counts.
        root->Execute("DROP TABLE IF EXISTS export_test.as_xy, export_test.as_wkb, export_test.as_shape");
        admin.CloseAll();
    }
    TMapDatabase* out = AddDatabase(TDatabaseEngine::deMySQL);
    out->SetConnectionString("socket=" + server.Socket);
    out->SetHost("localhost");
    out->SetUserName("exporter");
    out->SetPassword("export-pw");
    out->SetDatabase("export_test");
    Export(out, "as_xy", TDbExportFormat::defXY);
    Export(out, "as_wkb", TDbExportFormat::defWKB);
    Export(out, "as_shape", TDbExportFormat::defShape);
    out->Disconnect();
    const auto mariadb = [&](const std::string& Query) {
        // The options -N and -B give bare tab-separated rows without column names, and
        // --no-defaults keeps option files on the machine from changing that.
        return Command("mariadb --no-defaults --socket='" + server.Socket +
                       "' -u root -N -B export_test -e \"" + Query + "\"");
    };
    // MariaDB prints the whole number as -3 where SQLite printed -3.0.
    EXPECT_EQ(mariadb("SELECT id, name, X, Y FROM as_xy WHERE id > 6 ORDER BY id"), "7\tP\t1.5\t2.5\n8\tQ\t-3\t4.25\n");
    EXPECT_EQ(mariadb("SELECT id, name FROM as_wkb WHERE id < 3 ORDER BY id"), "1\tÅland\n2\tStraße\n");
    ExpectSameGeometry(mariadb("SELECT id, HEX(Geometry) FROM as_wkb ORDER BY id"), "wkb");
    ExpectSameGeometry(mariadb("SELECT id, HEX(Shape) FROM as_shape ORDER BY id"), "shape");
}

}  // namespace
}  // namespace tarvik
