// Shapefile export of feature classes and result sets, read back by ogrinfo.
#include "data/SQLTables.h"
#include "features/FeatureProjectFixture.h"
#include "features/MapTable.h"
#include "formats/FeatureImport.h"
#include "formats/Shp.h"
#include "formats/FormatsTestSupport.h"
#include "formats/ShpCursor.h"
#include "projectdb/TarvikSQLite.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace tarvik {
namespace {

namespace fs = std::filesystem;

using formats_test::Fixtures;

using formats_test::OgrInfo;

// Exports feature classes and query results to shapefiles and compares what ogrinfo reads with the
// expected text or with the source fixture. Feature classes are filled by importing a fixture
// through a TShpCursor, so the class tests run the whole way from shapefile to project and back.
// Geometries strips an ogrinfo listing down to its shapes, which lets two files be compared
// although their attribute columns differ. The result set test takes its shapes from coordinate
// columns or, by FeatureId, from the class.
class ShpExportTest : public features_test::TFeatureProjectTest {
protected:
    TGeoFeature* Imported(const std::string& name, TFeatureTypes5 allowed, const std::string& base) {
        TGeoFeature* f = NewClass(name, allowed);
        TShpCursor c((Fixtures / (base + ".shp")).string(), fmOpenRead);
        // The geometry reaches the import as the X field set below, so the SHAPE column is not
        // matched to an attribute. This has to be set before ImportFeatures runs.
        c.Columns()[c.GetColumnIndex("SHAPE")]->ImportMatch = -1;
        TScheduledImport s;
        s.SetDataFormat(TImportDataFormat::idfShape);
        s.SetXField("SHAPE");
        ImportFeatures(*f, s, c);
        return f;
    }
    static std::string Geometries(const std::string& ogrinfo) {
        std::string out;
        size_t at = 0;
        // Shapes and attributes both stand on lines indented by two blanks. "POINT (1 2)" has a
        // bracket and no " = " and is kept; "name (String) = Alpha" has both and is dropped. The
        // search goes on from the line end, which also begins the next match. On a last line
        // without one, substr takes the rest and the loop stops.
        while ((at = ogrinfo.find("\n  ", at)) != std::string::npos) {
            const size_t end = ogrinfo.find('\n', at + 1);
            const std::string line = ogrinfo.substr(at + 3, end - at - 3);
            if (line.find('(') != std::string::npos && line.find(" = ") == std::string::npos) out += line + "\n";
            at = end;
        }
        return out;
    }
};

TEST_F(ShpExportTest, ClassRoundTripsThroughOgrinfo) {
    // The fixture has a polygon with a hole, a multipolygon and a record without a shape, so ring
    // order and parts are both put to the test.
    TGeoFeature* f = Imported("mixed", TFeatureTypes5{TFeatureType5::ft5Polygons}, "mixed");
    TScheduledShpExport s;
    s.SetFeature(f);
    s.SetShapeFile((FDir / "out.shp").string());
    s.ShapeFields()->Add("id");
    s.ShapeFields()->Add("name");
    s.ShapeFields()->Add("value");
    ExportShapefile(s);
    const std::string ours = OgrInfo(s.ShapeFile());
    const std::string theirs = OgrInfo((Fixtures / "mixed.shp").string());
    // outer rings clockwise, holes counter-clockwise: the same text as the file ogr2ogr wrote
    EXPECT_EQ(Geometries(ours), Geometries(theirs));
    EXPECT_NE(ours.find("name (String) = Straße"), std::string::npos) << ours;
    EXPECT_NE(ours.find("value (Real) = -2.25"), std::string::npos) << ours;

    // geometry only: no .dbf, also not an old one
    TGeoFeature* lines = Imported("lines", TFeatureTypes5{TFeatureType5::ft5Lines}, "lines_z");
    TScheduledShpExport g;
    g.SetFeature(lines);
    g.SetShapeFile((FDir / "lines.shp").string());
    // Plants a .dbf from an earlier export. With no fields chosen the export must delete it, or
    // its rows would be read as the attributes of the new shapes.
    fs::copy_file(Fixtures / "lines_z.dbf", FDir / "lines.dbf");
    ExportShapefile(g);
    EXPECT_FALSE(fs::exists(FDir / "lines.dbf"));
    TShpCursor back(g.ShapeFile(), fmOpenRead);
    // Line types are 3, 13 with Z and 23 with M, so the last digit gives the kind whatever the
    // dimensions.
    EXPECT_EQ(back.ShpHeader.ShapeType % 10, 3);
}

TEST_F(ShpExportTest, DetailTableRowIsFlattenedIntoTheAttributes) {
    TGeoFeature* f = NewClass("cities", TFeatureTypes5{TFeatureType5::ft5Points});
    {
        TShpCursor c((Fixtures / "cities.shp").string(), fmOpenRead);
        c.Columns()[c.GetColumnIndex("SHAPE")]->ImportMatch = -1;
        TScheduledImport s;
        s.SetDataFormat(TImportDataFormat::idfShape);
        s.SetXField("SHAPE");
        // Makes the code the key of the features, so that Key1 holds A, B and C for the detail
        // table to link to through its city column.
        s.SetKeyField("code");
        ImportFeatures(*f, s, c);
    }
    // A has two owners, to show that only the first row is taken, and C has none, to show that its
    // columns come out null. The doubled quote is SQL for the one in O'Brien.
    Sql("CREATE TABLE owners (city TEXT, owner TEXT, since INTEGER);"
        "INSERT INTO owners VALUES ('A', 'Ann', 1990), ('A', 'Zed', 2001), ('B', 'O''Brien', 1875);");
    TMapTable* owners = f->DetailTables()->New("Owners");
    owners->TableName = "owners";
    owners->IndexFieldNames = "city";
    owners->SetMasterFields("features.Key1");

    TScheduledShpExport s;
    s.SetFeature(f);
    s.SetShapeFile((FDir / "owned.shp").string());
    s.ShapeFields()->Add("name");
    s.SetDetailTableId(owners->GetId());
    ExportShapefile(s);
    // Gamma is a multipoint: the file of points holds multipoints, a point being one of one.
    const std::string ours = OgrInfo((FDir / "owned.shp").string());
    EXPECT_NE(ours.find("MULTIPOINT ((1 2))"), std::string::npos) << ours;
    // Each feature's attributes, then the first row of its detail table (none for Gamma).
    for (const char* fields : {"name (String) = Alpha\n  city (String) = A\n  owner (String) = Ann\n  since (Integer",
                               "name (String) = Beta\n  city (String) = B\n  owner (String) = O'Brien\n",
                               "name (String) = Gamma\n  city (String) = (null)\n  owner (String) = (null)\n"})
        EXPECT_NE(ours.find(fields), std::string::npos) << fields << "\n" << ours;
    // Checked apart from the texts above, which stop at "(Integer", so that either integer type of
    // ogrinfo passes.
    EXPECT_NE(ours.find(") = 1990"), std::string::npos) << ours;

    // An identifier of no detail table writes the attribute fields alone.
    s.SetDetailTableId(12345);
    ExportShapefile(s);
    const std::string plain = OgrInfo((FDir / "owned.shp").string());
    EXPECT_NE(plain.find("name (String) = Alpha"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("owner"), std::string::npos) << plain;
}

TEST_F(ShpExportTest, ResultSetsWriteByCoordinatesOrLookup) {
    TGeoFeature* f = Imported("cities", TFeatureTypes5{TFeatureType5::ft5Points}, "cities");
    TTarvikSQLite* db = f->ProjectDatabase();
    // Stops the test here, since the lines below use the pointer.
    ASSERT_NE(db, nullptr);
    {
        db->Execute("CREATE TABLE pts (name TEXT, Lon REAL, Lat REAL)");
        // Row b has a latitude but no longitude. It must keep its attributes and get a null shape,
        // not a point at 0.
        db->Execute("INSERT INTO pts VALUES ('a', 1.5, 2.5), ('b', NULL, 3)");
        TSQLResult r(db, "SELECT name, Lon, Lat FROM pts", -1);
        ExportResultShapefile(r, (FDir / "xy.shp").string());
        const std::string out = OgrInfo((FDir / "xy.shp").string());
        EXPECT_NE(out.find("POINT (1.5 2.5)"), std::string::npos) << out;
        EXPECT_NE(out.find("Lon (Real) = 1.5"), std::string::npos) << out;
        EXPECT_NE(out.find("name (String) = b"), std::string::npos) << "a null coordinate writes a null shape";
        // The .dbf header keeps the year in one byte as years since 1900, so 2024 is 124. A
        // two-digit 24 would be read as 1924 and show up here.
        EXPECT_EQ(out.find("DBF_DATE_LAST_UPDATE=19"), std::string::npos) << "dBase years count from 1900";
    }
    {
        // With no coordinate columns in the result, the shapes are looked up in the class by
        // FeatureId.
        TSQLResult r(db,
                     "SELECT FeatureId, code FROM " + f->AttributeTableName() + " ORDER BY code", -1);
        ExportResultShapefile(r, (FDir / "byid.shp").string());
        // The multipoint of the class turns the file of points into one of multipoints.
        const std::string out = OgrInfo((FDir / "byid.shp").string());
        EXPECT_NE(out.find("MULTIPOINT ((-3.5 4.25))"), std::string::npos) << out;
        EXPECT_NE(out.find("MULTIPOINT ((5 6),(7 8))"), std::string::npos) << out;
        EXPECT_NE(out.find("code (String) = C"), std::string::npos) << out;
    }
    // Has neither coordinates nor a FeatureId, so there is nothing to take a shape from and the
    // export must refuse.
    TSQLResult none(db, "SELECT 1 AS a", -1);
    try {
        ExportResultShapefile(none, (FDir / "none.shp").string());
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.Message()), "No geometry, coordinates or FeatureId found in result set");
    }
}

}  // namespace
}  // namespace tarvik
