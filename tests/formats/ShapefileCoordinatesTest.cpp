// How the numbers of a shapefile are placed, and what stays of an import that fails. The files
// (fixtures/formats/coordinates, make-fixtures.sh) are made by GDAL's ogr2ogr; each is imported
// through the class's stored import, as the scheduler and a group's Import... run it, and
// compared with GDAL's reading of the same file: a .prj that states its kind of system decides
// over the guess from the numbers' range, projected numbers that nothing places are refused,
// and measures of any size arrive as they are.
#include "crs/CoordSystems.h"
#include "crs/CustomProjection.h"
#include "crs/LatLonProjection.h"
#include "data/SQLiteTestSupport.h"
#include "features/FeatureProjectFixture.h"
#include "formats/FeatureImport.h"
#include "formats/FormatsTestSupport.h"
#include "formats/ImportDialogs.h"
#include "formats/PeerReading.h"
#include "formats/PrjFiles.h"
#include "formats/ShpCursor.h"
#include "geometry/WKB.h"
#include "project/Project.h"
#include "projectdb/Layer.h"
#include "projectdb/TarvikSQLite.h"
#include "support/RaisedMessage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tarvik {
namespace {

namespace fs = std::filesystem;
using formats_test::Fixtures;

const fs::path Coordinates = Fixtures / "coordinates";
std::string Shp(const std::string& base) { return (Coordinates / (base + ".shp")).string(); }

class ShapefileCoordinatesTest : public features_test::TFeatureProjectTest {
protected:
    // The project a case starts from.
    enum TStart {
        stEmpty,   // latitude/longitude, no features: it takes the system of a file's .prj
        stLatLon,  // latitude/longitude with a feature, no secondary system
        stUtm,     // UTM zone 33N (WGS 84) with a feature
    };
    void Start(TStart start) {
        TProject::Release(Project);
        Project = new TProject;
        FMap = (FDir / ("p" + std::to_string(++FProjects) + ".map")).string();
        ASSERT_TRUE(Project->New(FMap));
        if (start == stUtm) {
            TPrjSystem utm;
            utm.Entry = GlobalCoordSystems().GetByName("WGS 84 / UTM zone 33N");
            ASSERT_NE(utm.Entry, nullptr);
            Project->SetProjection(utm.Make(Project).get());
        } else {
            Project->SetProjection(Project->WGS84());
        }
        if (start != stEmpty) SaveLine(NewClass("Own", {TFeatureType5::ft5Lines}), {{10, 50}, {11, 51}});
    }
    // The file imported into a new class by its stored settings, labelled by "name".
    TGeoFeature* Import(const std::string& shp, TImportCoordType coords,
                        TFeatureTypes5 allowed = {TFeatureType5::ft5Points, TFeatureType5::ft5Lines,
                                                  TFeatureType5::ft5Polygons}) {
        TGeoFeature* f = NewClass(fs::path(shp).stem().string(), allowed);
        TScheduledShpImport& s = *f->ScheduledShpImport();
        TStringList files;
        files.Add(shp);
        s.SetShapeFiles(&files);
        s.SetTextField("name");
        s.SelectedFields()->Add("name");
        s.SetCoordType(coords);
        ImportFeatureShapefiles(*f);
        return f;
    }
    // The sqlite3 shell's answer on the database of the case's project.
    std::string Db(const std::string& script) const {
        return sqlite_test::Shell(fs::path(FMap).replace_extension(".db").string(), script);
    }
    std::string ClassRows(TGeoFeature* f) {
        return Db("SELECT COUNT(*) FROM features WHERE FeatureClassId=" + std::to_string(f->FeatureClassId()) + ";");
    }
    int FProjects = 0;
    std::string FMap;
};

// A record saved as it was read is measured once, by the save (its tag point, the centre,
// placed there too): each stored tag, length and area is the one the record measures read on
// its own, its tag placed on the kind it was read as and its measures on the kind the class
// holds it as (GDAL-written real outlines in Web Mercator, polygons with holes and of several
// parts, and their boundaries as lines), to the bit.
TEST_F(ShapefileCoordinatesTest, MeasuresOfRecordsSavedAsRead) {
    Start(stEmpty);
    using enum TFeatureType5;
    const struct {
        const char* base;
        TFeatureTypes5 allowed;
        TFeatureType5 stored;  // the kind the class holds the records as
    } files[] = {
        {"africa_3857", {ft5Polygons}, ft5Polygons},
        {"africa_lines_3857", {ft5Lines}, ft5Lines},
        // closed outlines taken for polygons: the tag stays the one of the line read
        {"africa_lines_3857", {ft5Lines, ft5Polygons}, ft5Polygons},
    };
    for (const auto& [base, allowed, stored] : files) {
        SCOPED_TRACE(base);
        const std::string shp = (Fixtures / "exchange" / (std::string(base) + ".shp")).string();
        TGeoFeature* f = Import(shp, TImportCoordType::ictXY, allowed);
        TTarvikSQLite* db = f->ProjectDatabase();
        ASSERT_NE(db, nullptr);
        ASSERT_EQ(db->CoordinateType, ctProjected);  // the project took the file's system
        auto rows = db->GetCursor("SELECT Easting, Northing, Length, Area FROM features WHERE FeatureClassId=? ORDER BY "
                                  "FeatureId",
                                  {f->FeatureClassId()});
        TShpCursor file(shp, fmOpenRead);
        TWKBFeature read;
        int records = 0;
        while (file.Fetch()) {
            ASSERT_TRUE(rows->Fetch());
            ++records;
            file.DecodeShape(read);
            read.FeatureType = Ord(stored);
            read.CalcPlaneMetrics();
            EXPECT_EQ(rows->GetFloat(0), RoundToStep(read.TagX, db->TwoDAcc)) << records;
            EXPECT_EQ(rows->GetFloat(1), RoundToStep(read.TagY, db->TwoDAcc)) << records;
            EXPECT_EQ(rows->GetFloat(2), RoundToStep(read.CalcLength, 0.01)) << records;
            EXPECT_EQ(rows->IsNull(3) ? 0.0 : rows->GetFloat(3), RoundToStep(read.CalcArea, 0.01)) << records;
        }
        EXPECT_FALSE(rows->Fetch());
        EXPECT_EQ(records, 51);
    }
}

TEST_F(ShapefileCoordinatesTest, ThePrjDecidesHowTheNumbersAreRead) {
    const auto deg = TImportCoordType::ictDecDeg, xy = TImportCoordType::ictXY;
    const struct Case {
        const char* base;
        TStart start;
        TImportCoordType stored;  // the class's setting (the guess from the bounds says degrees)
        const char* peerEpsg;     // the system GDAL's reading is carried to; "" as it is
        const char* system;       // the project's system afterwards
        bool measures;
        const char* refused;      // part of the message; "" when imported
    } cases[] = {
        // 0..50 m of UTM 33N next to the zone's origin: metres, never degrees
        {"origin_32633", stEmpty, deg, "", "WGS 84 / UTM zone 33N", false, ""},
        {"origin_32633", stUtm, deg, "", "WGS 84 / UTM zone 33N", false, ""},
        {"origin_32633", stLatLon, deg, "4326", "WGS 84", false, ""},
        // without a .prj the guess stands: the numbers are degrees
        {"origin_plain", stLatLon, deg, "", "WGS 84", false, ""},
        // projected numbers a latitude/longitude project has no secondary system to place
        {"origin_plain", stLatLon, xy, "", "WGS 84", false, "contains projected (X,Y) coordinates"},
        {"origin_custom", stLatLon, deg, "", "WGS 84", false, "contains projected (X,Y) coordinates"},
        // measures of any size on lines, areas and points in degrees
        {"measures_lines", stLatLon, deg, "", "WGS 84", true, ""},
        {"measures_areas", stLatLon, deg, "", "WGS 84", true, ""},
        {"measures_points", stLatLon, deg, "", "WGS 84", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " into project " + std::to_string(c.start));
        Start(c.start);
        const std::string shp = Shp(c.base);
        TGeoFeature* f = nullptr;
        try {
            f = Import(shp, c.stored);
            EXPECT_EQ(std::string(c.refused), "") << "imported";
        } catch (const Exception& e) {
            EXPECT_NE(std::string(c.refused), "") << e.Message();
            EXPECT_NE(e.Message().find(c.refused), std::string::npos) << e.Message();
            EXPECT_NE(e.Message().find(shp), std::string::npos) << e.Message();
            EXPECT_EQ(ClassRows(Project->GeoFeatures()->GetByName(c.base, true)), "0\n");
            continue;
        }
        EXPECT_EQ(Project->Projection()->CoordSysName(), c.system);
        EXPECT_EQ(f->ScheduledShpImport()->CoordType(), c.stored) << "the file's reading is for its import only";
        const std::string args = std::string(c.measures ? "--measures " : "") + "ogr '" + shp + "' name " + c.peerEpsg;
        EXPECT_EQ(formats_test::PeerDifferences(args, formats_test::FeatureLines(*f, formats_test::ByLabel), FDir,
                                                Project->Accuracy()),
                  "");
    }
}

// The kind a .prj states is what the import window and a group's import preset, also for a
// system the catalogue does not hold; without a .prj, the bounds.
TEST_F(ShapefileCoordinatesTest, ThePrjsKindPresetsTheImport) {
    const struct {
        const char* base;
        TWktKind kind;
        TImportCoordType coords;
    } cases[] = {
        {"origin_32633", TWktKind::wkProjected, TImportCoordType::ictXY},
        {"origin_custom", TWktKind::wkProjected, TImportCoordType::ictXY},
        {"measures_lines", TWktKind::wkGeographic, TImportCoordType::ictDecDeg},
        {"origin_plain", TWktKind::wkOther, TImportCoordType::ictDecDeg},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        const std::string shp = Shp(c.base);
        EXPECT_EQ(ReadPrjSystem(shp).Kind, c.kind);
        EXPECT_EQ(ShapefileCoordType(shp, ReadShpHeader(shp)), c.coords);
    }
}

// A point the project's system cannot take (100 degrees west of UTM zone 33N's meridian, in the
// second of three records) refuses the import, naming the file and the record, whether the
// .prj's system carries it or it is read as degrees; nothing of the file stays.
TEST_F(ShapefileCoordinatesTest, ARecordOutsideTheProjectsSystemIsRefusedByName) {
    for (const char* base : {"far_4326", "far_plain"}) {
        SCOPED_TRACE(base);
        Start(stUtm);
        const std::string shp = Shp(base);
        const std::string said = RaisedMessage([&] { Import(shp, TImportCoordType::ictDecDeg); });
        EXPECT_EQ(said.rfind("Cannot import " + shp + ", record 2: ", 0), 0u) << said;
        EXPECT_NE(said.find("coordinate system WGS 84 / UTM zone 33N"), std::string::npos) << said;
        EXPECT_NE(said.find("outside the projection's domain"), std::string::npos) << said;
        EXPECT_EQ(ClassRows(Project->GeoFeatures()->GetByName(base, true)), "0\n");
    }
}

// An import that fails after the project took the file's system leaves the project's system,
// classes and rows as they were, also in the project saved and opened again.
TEST_F(ShapefileCoordinatesTest, AFailedImportLeavesTheProjectAsItWas) {
    const struct {
        const char* what;
        std::vector<std::string> files;
        bool group;  // the files into a group, each into a class of its own; else into a points class
        const char* error;
    } cases[] = {
        {"polygons into a class of points", {Shp("origin_32633")}, false, "does not allow polygons"},
        {"a group import whose second file is damaged",
         {Shp("origin_32633"), (Fixtures / "bad_parts.shp").string()},
         true,
         "bad_parts.shp, record 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Start(stEmpty);
        // A class made for the import beforehand stays; those the group import made go.
        const std::string classes =
            std::to_string(std::stoi(Db("SELECT COUNT(*) FROM m_classes;")) + (c.group ? 0 : 1)) + "\n";
        try {
            if (c.group)
                ImportShapefiles(*Project->GeoFeatures(), c.files, nullptr);
            else
                Import(c.files[0], TImportCoordType::ictXY, {TFeatureType5::ft5Points});
            ADD_FAILURE() << "imported";
        } catch (const Exception& e) {
            EXPECT_NE(e.Message().find(c.error), std::string::npos) << e.Message();
        }
        EXPECT_EQ(Project->Projection()->GetName(), "Latitude/Longitude");
        EXPECT_EQ(Project->Projection()->CoordSysName(), "WGS 84");
        ASSERT_TRUE(Project->Save());
        EXPECT_EQ(Db("SELECT Value FROM m_settings WHERE Name='CoordinateType';"), "Spherical\n");
        EXPECT_EQ(Db("SELECT COUNT(*) FROM features;"), "0\n");
        EXPECT_EQ(Db("SELECT COUNT(*) FROM m_classes;"), classes);
        TProject::Release(Project);
        Project = new TProject;
        ASSERT_TRUE(Project->OpenMAP(FMap));
        EXPECT_EQ(Project->Projection()->CoordSysName(), "WGS 84");
    }
}

}  // namespace
}  // namespace tarvik
