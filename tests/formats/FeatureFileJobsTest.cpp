// The stored import and export jobs of a feature class, run through its settings' Run as the
// scheduler runs them: shapefiles made by ogr2ogr in and out, a file search, CSV files with
// converted coordinates, a query on the project database, and the selection export.
#include "data/CSVCursor.h"
#include "features/Entities.h"
#include "features/FeatureProjectFixture.h"
#include "formats/FeatureImport.h"
#include "formats/FormatsTestSupport.h"
#include "formats/Shp.h"
#include "formats/ShpCursor.h"
#include "geometry/WKB.h"
#include "project/MapDatabases.h"
#include "symbology/SQLSource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tarvik {
namespace {

namespace fs = std::filesystem;
using formats_test::Fixtures;
using formats_test::OgrInfo;

// Fills in the settings object that belongs to a feature class, calls its Run and judges the
// outcome from outside: with SQL on the project database, with ogrinfo on written shapefiles, or
// from the raw CSV text. The file routines that the jobs depend on are installed after the base
// fixture is up and cleared before it goes down, since they are set globally and would otherwise
// reach into other tests. Inputs that a test damages or searches for are copied below FDir, the
// project's folder, so the fixtures stay untouched.
class FeatureFileJobsTest : public features_test::TFeatureProjectTest {
protected:
    void SetUp() override {
        TFeatureProjectTest::SetUp();
        InstallFeatureFileRoutines();
    }
    void TearDown() override {
        SetFeatureFileRoutines({});
        // The asker set by the selection test captures local variables by reference, so it must
        // not outlive that test.
        SetShpExportOptionsAsker({});
        TFeatureProjectTest::TearDown();
    }
    // A copy of a fixture shapefile (.shp, .shx, .dbf) at FDir/To.shp.
    void PlaceShapefile(const std::string& Fixture, const std::string& To) {
        // Copying does not create missing folders, and targets such as data/sub/deeper/d need
        // several.
        fs::create_directories((FDir / To).parent_path());
        for (const char* ext : {".shp", ".shx", ".dbf"})
            fs::copy_file(Fixtures / (Fixture + ext), FDir / (To + ext), fs::copy_options::overwrite_existing);
    }
    // Returns the text printed by the query, line end included, so callers compare with "9\n".
    // Rows marked as deleted stay in the table and are left out here.
    std::string LiveCount(TGeoFeature* f) {
        return Sql("SELECT COUNT(*) FROM features WHERE Deleted IS NULL AND FeatureClassId=" +
                   std::to_string(f->FeatureClassId()) + ";");
    }
    // Binary mode keeps the line ends as given. The temporary stream closes at the end of the
    // statement, so the file is complete when the import opens it.
    void WriteText(const std::string& Name, const std::string& Text) {
        std::ofstream(FDir / Name, std::ios::binary) << Text;
    }
    static int FeatureCount(const std::string& Ogrinfo) {
        int n = 0;
        // Stepping on by one after each hit keeps the search from finding the same feature header
        // again.
        for (size_t at = 0; (at = Ogrinfo.find("OGRFeature(", at)) != std::string::npos; ++at) ++n;
        return n;
    }
    // Returns the bytes unchanged, including any byte order mark and carriage returns, which the
    // caller has to deal with.
    std::string ReadText(const fs::path& File) {
        std::ifstream in(File, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_F(FeatureFileJobsTest, ShapefileImportRunsWithTheStoredSettings) {
    TGeoFeature* f = NewClass("cities", TFeatureTypes5{TFeatureType5::ft5Points});
    PlaceShapefile("cities", "data/a");
    PlaceShapefile("cities", "data/sub/b");
    PlaceShapefile("cities", "data/sub/c");
    TScheduledShpImport& s = *f->ScheduledShpImport();
    s.SetKeyField("code");
    s.SetTextField("name");
    s.SelectedFields()->Add("code");
    s.SelectedFields()->Add("name");
    for (const char* file : {"data/a.shp", "data/sub/b.shp", "data/sub/c.shp"}) s.ShapeFiles()->Add(file);
    ASSERT_TRUE(s.DoEmpty());
    // Twice: the class is emptied once per run, before the first file, and the setting stays.
    for (int run = 0; run < 2; ++run) {
        EXPECT_TRUE(s.Run());
        // Three files of three points each. Emptying before every file would leave 3, and not
        // emptying at all would give 18 after the second run.
        EXPECT_EQ(LiveCount(f), "9\n");
        EXPECT_TRUE(s.DoEmpty());
    }
    // Each file brings its own B; without matching, equal keys are not merged into one feature.
    EXPECT_EQ(Sql("SELECT COUNT(*), MIN(name) FROM " + f->AttributeTableName() + " WHERE code='B';"), "3|Beta\n");
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM pragma_table_info('" + f->AttributeTableName() + "') WHERE name='pop';"),
              "0\n")
        << "a column that is not selected is not imported";

    // With AlwaysSearch a file dropped anywhere under the root is imported by the next run.
    s.SetShapeRoot("data");
    // The pattern is in capitals and the files end in .shp, so the search must ignore case.
    s.SetShapeSearch("*.SHP");
    s.SetAlwaysSearch(true);
    PlaceShapefile("cities", "data/sub/deeper/d");
    EXPECT_TRUE(s.Run());
    // The files found are kept in the settings as paths relative to the project's folder, and
    // those already listed do not appear twice.
    EXPECT_EQ(s.ShapeFiles()->CommaText(), "data/a.shp,data/sub/b.shp,data/sub/c.shp,data/sub/deeper/d.shp");
    EXPECT_EQ(LiveCount(f), "12\n");

    // A damaged last file undoes the whole run, the emptying included.
    PlaceShapefile("cities", "data/z");
    // The cut hits the last record only, so the error comes after the class has been emptied and
    // earlier rows written. The count must then be the 12 of the previous run, which shows that
    // one transaction spans all the files.
    fs::resize_file(FDir / "data/z.shp", fs::file_size(FDir / "data/z.shp") - 8);
    EXPECT_THROW(s.Run(), Exception);
    EXPECT_EQ(LiveCount(f), "12\n");
    EXPECT_TRUE(s.DoEmpty());
}

TEST_F(FeatureFileJobsTest, ShapefileExportRunsWithTheStoredSettings) {
    TGeoFeature* f = NewClass("mixed", TFeatureTypes5{TFeatureType5::ft5Polygons});
    TScheduledShpImport& in = *f->ScheduledShpImport();
    in.SetShapeFile((Fixtures / "mixed.shp").string());
    // The value column is imported on purpose: its absence from the exported file then comes from
    // the export's own field list.
    for (const char* field : {"id", "name", "value"}) in.SelectedFields()->Add(field);
    EXPECT_TRUE(in.Run());

    TScheduledShpExport& out = *f->ScheduledShpExport();
    out.SetShapeFile((FDir / "out.shp").string());
    out.ShapeFields()->Add("id");
    out.ShapeFields()->Add("name");
    EXPECT_TRUE(out.Run());
    // Reading the result with ogrinfo keeps a mistake shared by the project's own reader and
    // writer from going unnoticed.
    const std::string ours = OgrInfo(out.ShapeFile());
    EXPECT_EQ(FeatureCount(ours), 3) << ours;
    EXPECT_NE(ours.find("name (String) = Straße"), std::string::npos) << ours;
    EXPECT_EQ(ours.find("value ("), std::string::npos) << "only the stored fields are written\n" << ours;
    // Shapefiles want outer rings clockwise and holes counter-clockwise, so the outline runs 0 0,
    // 0 10, 10 10 and the hole runs the other way round.
    EXPECT_NE(ours.find("POLYGON ((0 0,0 10,10 10,10 0,0 0),(2 2,4 2,4 4,2 4,2 2))"), std::string::npos) << ours;
}

// Coordinates of the tabular formats: degrees (also as DMS text) go to a projected project's
// system; X/Y in the projected form of a latitude/longitude project come back to degrees. The
// Mercator values are cs2cs's: echo "20 10" | cs2cs -f %.4f +proj=lonlat +ellps=WGS84 +to
// +proj=merc +ellps=WGS84 gives 2226389.8159 1111475.1029; the project database keeps
// projected coordinates to 0.01.
TEST_F(FeatureFileJobsTest, CSVImportConvertsCoordinates) {
    struct Case {
        const char* projection;
        const char* projected;
        TImportCoordType type;
        const char* x;
        const char* y;
        // Projected values are kept on a grid of 0.01, so rounding alone can shift them by 0.005;
        // 0.006 leaves a little room above that. Results in degrees are held to much tighter
        // limits.
        double wantX, wantY, tolerance;
    };
    // The hemisphere letter may stand before or after the figures, and minutes and seconds may be
    // missing: "E 20 30" is 20 + 30/60 = 20.5, "10 15 0 N" is 10.25. W and S make the value
    // negative.
    const std::vector<Case> cases = {
        {"Latitude/Longitude", "Non-earth", TImportCoordType::ictDMS, "\"E 20 30\"", "\"10 15 0 N\"", 20.5, 10.25, 1e-12},
        {"Latitude/Longitude", "Non-earth", TImportCoordType::ictDMS, "\"W 20 30\"", "\"S 10 15\"", -20.5, -10.25, 1e-12},
        {"Mercator", "Non-earth", TImportCoordType::ictDecDeg, "20", "10", 2226389.8159, 1111475.1029, 0.006},
        {"Mercator", "Non-earth", TImportCoordType::ictDMS, "\"20 0 0 E\"", "\"N 10\"", 2226389.8159, 1111475.1029, 0.006},
        {"Latitude/Longitude", "Mercator", TImportCoordType::ictXY, "2226389,8159", "1111475,1029", 20, 10, 1e-8},
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.projection) + " " + k.x);
        Project->SetProjectionName(k.projection);
        Project->SetProjection2Name(k.projected);
        // A new class per case keeps key P unique within it and leaves exactly one row in its
        // attribute table, which the last check of the loop relies on.
        TGeoFeature* f = NewClass("points " + std::to_string(++n), TFeatureTypes5{TFeatureType5::ft5Points});
        // Fields are separated by semicolons because the comma serves as the decimal character, as
        // in 2226389,8159.
        WriteText("in.csv", std::string("name;x;y\nP;") + k.x + ";" + k.y + "\n");
        TScheduledCSVImport& s = *f->ScheduledCSVImport();
        s.SetCSV("in.csv");  // relative to the project's folder
        s.SetFieldDelim(';');
        s.SetDecimalChar(',');
        s.SetCoordType(k.type);
        s.SetXField("x");
        s.SetYField("y");
        s.SetKeyField("name");
        s.SelectedFields()->Add("name");
        EXPECT_TRUE(s.Run());
        EXPECT_EQ(s.PointCount, 1);
        auto wkb = f->GetWKB(f->GetIdFromKey("Key1", "P"));
        // Ends the test if the feature or its single coordinate is missing, before the pointer is
        // used below.
        ASSERT_TRUE(wkb && wkb->CoordinateCount == 1);
        EXPECT_NEAR(wkb->Coordinates[0].X, k.wantX, k.tolerance);
        EXPECT_NEAR(wkb->Coordinates[0].Y, k.wantY, k.tolerance);
        EXPECT_EQ(Sql("SELECT name FROM " + f->AttributeTableName() + ";"), "P\n");
    }
}

// Shape records in degrees are projected into a projected project when the settings say
// degrees (cs2cs: -3.5 4.25 -> -389618.2178 470377.9866), and kept as they are for X/Y.
TEST_F(FeatureFileJobsTest, ShapefileInDegreesIsProjected) {
    Project->SetProjectionName("Mercator");
    struct Case {
        TImportCoordType type;
        double wantX, wantY;
    };
    int n = 0;
    // The same record B, at (-3.5, 4.25) in the file, is read both ways. Taken as degrees it is
    // projected; taken as X/Y it is stored unchanged, even though the figures could pass for
    // degrees.
    for (const Case& k : {Case{TImportCoordType::ictDecDeg, -389618.2178, 470377.9866}, Case{TImportCoordType::ictXY, -3.5, 4.25}}) {
        TGeoFeature* f = NewClass("cities " + std::to_string(++n), TFeatureTypes5{TFeatureType5::ft5Points});
        TScheduledShpImport& s = *f->ScheduledShpImport();
        EXPECT_EQ(s.CoordType(), TImportCoordType::ictXY) << "the default of a projected project";
        s.SetCoordType(k.type);
        s.SetKeyField("code");
        s.SetShapeFile((Fixtures / "cities.shp").string());
        EXPECT_TRUE(s.Run());
        auto wkb = f->GetWKB(f->GetIdFromKey("Key1", "B"));
        ASSERT_TRUE(wkb && wkb->CoordinateCount == 1);
        EXPECT_NEAR(wkb->Coordinates[0].X, k.wantX, 0.006);
        EXPECT_NEAR(wkb->Coordinates[0].Y, k.wantY, 0.006);
    }
}

TEST_F(FeatureFileJobsTest, CSVExportWritesFeaturesOrVertices) {
    TGeoFeature* f = NewClass("roads", TFeatureTypes5{TFeatureType5::ft5Lines});
    // The id comes from the database, so the expected text has to be built from the returned
    // value.
    const int64_t id = SaveLine(f, {{0, 0}, {4, 3}, {8, 0.5}}, "R1", "Main road");
    TScheduledCSVExport& s = *f->ScheduledCSVExport();
    struct Case {
        bool allCoords;
        // Zero stands for no text delimiter: Main road is then written without quotes.
        char textDelim;
        std::vector<std::string> fields;
        std::string want;
    };
    const std::string ids = std::to_string(id);
    // Columns in the order of the attribute query, whatever order they were chosen in.
    const std::vector<Case> cases = {
        {false, '"', {"Label", "FeatureId"}, "FeatureId;Label\n" + ids + ";\"Main road\"\n"},
        {false, 0, {"Label", "FeatureId"}, "FeatureId;Label\n" + ids + ";Main road\n"},
        {true, '"', {"Key1", "Easting", "Northing"}, "Easting;Northing;Key1\n0;0;R1\n4;3;R1\n8;0,5;R1\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.want);
        s.SetCSV((FDir / "out.csv").string());
        s.SetFieldDelim(';');
        s.SetDecimalChar(',');
        // False writes one line per feature, true one line per vertex with the key repeated, so
        // the three points of R1 give three lines. The decimal character applies to them too: 0.5
        // becomes 0,5.
        s.SetAllCoords(k.allCoords);
        s.SetTextDelim(k.textDelim);
        // The settings object is shared by all the cases, so columns chosen by the previous one
        // would otherwise be exported as well.
        s.SelectedFields()->Clear();
        for (const std::string& field : k.fields) s.SelectedFields()->Add(field);
        EXPECT_TRUE(s.Run());
        std::string text = ReadText(s.CSV());
        // A byte order mark and carriage returns are taken out first, so the comparison covers
        // only the columns and values.
        if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
        // The position is not advanced after an erase, because the next character has moved into
        // it.
        for (size_t at = 0; (at = text.find('\r', at)) != std::string::npos;) text.erase(at, 1);
        EXPECT_EQ(text, k.want);
    }
    s.SelectedFields()->Clear();
    s.SelectedFields()->Add("Key1");
    EXPECT_THROW(s.Run(), Exception) << "vertices need the Easting and Northing columns";
}

TEST_F(FeatureFileJobsTest, DatabaseImportRunsTheStoredQuery) {
    TGeoFeature* f = NewClass("places", TFeatureTypes5{TFeatureType5::ft5Points});
    TScheduledDbImport& s = *f->ScheduledImport();
    EXPECT_TRUE(s.Run()) << "no query: nothing to do";
    EXPECT_EQ(LiveCount(f), "0\n");
    s.SQL()->SetDatabaseId(Project->ProjectDB()->GetId());
    // The column names of a UNION come from its first SELECT, so the unnamed values 'B', 3, 4, 8
    // fall under code, x, y and featureid.
    s.SQL()->SetSQL("SELECT 'A' AS code, 1.5 AS x, 2.5 AS y, 7 AS featureid UNION ALL SELECT 'B', 3, 4, 8");
    s.SetXField("x");
    s.SetYField("y");
    s.SetKeyField("code");
    EXPECT_TRUE(s.Run());
    // Joining on the feature's own id shows that 7 and 8 landed in a separate column while each
    // attribute row still belongs to the right feature.
    EXPECT_EQ(Sql("SELECT f.Key1, a.importedFeatureId FROM features f JOIN " + f->AttributeTableName() +
                  " a ON a.FeatureId=f.FeatureId ORDER BY f.Key1;"),
              "A|7\nB|8\n")
        << "the query's FeatureId is kept apart from the feature's own";
    auto wkb = f->GetWKB(f->GetIdFromKey("Key1", "B"));
    ASSERT_TRUE(wkb);
    EXPECT_EQ(wkb->GetWKT(), "POINT (3 4)");
}

TEST_F(FeatureFileJobsTest, SelectionExportAsksEachClassThenWrites) {
    TGeoFeature* roads = NewClass("roads", TFeatureTypes5{TFeatureType5::ft5Lines});
    TGeoFeature* rivers = NewClass("rivers", TFeatureTypes5{TFeatureType5::ft5Lines});
    SaveLine(roads, {{0, 0}, {1, 1}}, "R1");
    SaveLine(roads, {{2, 2}, {3, 3}}, "R2");
    SaveLine(rivers, {{5, 5}, {6, 7}}, "V1");
    struct Case {
        int cancelAt;  // the question answered with Cancel, -1 for none
        bool written;
    };
    // The cancelled round goes first: its check that no files exist would mean nothing once the
    // other round had written them.
    for (const Case k : {Case{1, false}, Case{-1, true}}) {
        SCOPED_TRACE(k.cancelAt);
        std::vector<std::string> asked;
        SetShpExportOptionsAsker([&](TScheduledShpExport& settings, const std::string& title) {
            asked.push_back(title + " -> " + fs::path(settings.ShapeFile()).filename().string());
            // The title is added before the comparison, so the index of the current question is
            // the size less one. With -1 no index matches and every question is accepted.
            return static_cast<int>(asked.size()) - 1 != k.cancelAt;
        });
        TEntityIterator it(std::vector<TGeoFeature*>{roads, rivers});
        ExportShapefiles((FDir / "out" / "first.shp").string(), it);
        // The first class takes the file name passed in, and the next one is named after its class
        // in the same folder.
        EXPECT_EQ(asked, (std::vector<std::string>{"Shapefile options: roads -> first.shp",
                                                   "Shapefile options: rivers -> rivers.shp"}));
        // The first question was accepted in both rounds, yet cancelling the second must leave
        // first.shp unwritten too. All the questions therefore have to come before any writing.
        EXPECT_EQ(fs::exists(FDir / "out" / "first.shp"), k.written);
        EXPECT_EQ(fs::exists(FDir / "out" / "rivers.shp"), k.written);
        // Makes sure the folder is there for the round that writes; a folder that already exists
        // is no error.
        fs::create_directories(FDir / "out");
    }
    // Two roads and one river: each file holds the entities of its own class only, although a
    // single iterator supplied both.
    EXPECT_EQ(FeatureCount(OgrInfo((FDir / "out" / "first.shp").string())), 2);
    EXPECT_EQ(FeatureCount(OgrInfo((FDir / "out" / "rivers.shp").string())), 1);
}

}  // namespace
}  // namespace tarvik
