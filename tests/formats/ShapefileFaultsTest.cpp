// Shapefiles made by GDAL's ogr2ogr, and copies of them with a few bytes damaged
// (tests/fixtures/formats: make-fixtures.sh, patch-fixtures.py), imported the way the program
// does it: every value arrives, or a warning names file, record and field, or the import is
// refused as a whole with a message naming file and record. Then the round trip: what our
// export writes of an imported file reads in GDAL as the file itself did.
#include "data/SQLTables.h"
#include "features/FeatureProjectFixture.h"
#include "formats/FeatureImport.h"
#include "formats/FormatsTestSupport.h"
#include "formats/Shp.h"
#include "formats/ShpCursor.h"
#include "core/Busy.h"
#include "geometry/WKB.h"
#include "projectdb/TarvikClasses.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tarvik {
namespace {

namespace fs = std::filesystem;
using formats_test::Fixtures;
using formats_test::OgrInfo;

class ShapefileFaultsTest : public features_test::TFeatureProjectTest {
protected:
    // Imports the fixture into a new class through the class's stored shapefile import, with
    // every column selected; the class (also Into, set before the import may fail).
    TGeoFeature* Import(const std::string& base, TFeatureTypes5 allowed,
                        TImportCoordType coords = TImportCoordType::ictXY, TGeoFeature** Into = nullptr) {
        TGeoFeature* f = NewClass(base + std::to_string(++Classes), allowed);
        if (Into) *Into = f;
        const std::string path = (Fixtures / (base + ".shp")).string();
        TScheduledShpImport& s = *f->ScheduledShpImport();
        TStringList files, fields;
        files.Add(path);
        s.SetShapeFiles(&files);
        {
            TShpCursor c(path, fmOpenRead);
            for (int i = 0; i < c.ColumnCount() - 1; ++i) fields.Add(c.Columns()[i]->Name);
        }
        s.SetSelectedFields(&fields);
        s.SetCoordType(coords);
        ImportFeatureShapefiles(*f);
        return f;
    }
    // The class's features in the order they were imported: the columns asked for, then the
    // geometry as WKT (as ogrinfo spaces it).
    std::vector<std::string> Rows(TGeoFeature* f, const std::string& columns) {
        std::istringstream out(Sql("SELECT FeatureId, " + columns + " FROM " + f->AttributeTableName() +
                                   " ORDER BY FeatureId;"));
        std::vector<std::string> rows;
        std::string line;
        while (std::getline(out, line)) {
            const size_t bar = line.find('|');
            auto wkb = f->GetWKB(std::stoll(line.substr(0, bar)));
            std::string wkt = wkb ? wkb->GetWKT() : std::string("none");
            for (size_t at = 0; (at = wkt.find(", ", at)) != std::string::npos;) wkt.erase(at + 1, 1);
            rows.push_back(line.substr(bar + 1) + "|" + wkt);
        }
        return rows;
    }
    int Classes = 0;
};

const TFeatureTypes5 Points{TFeatureType5::ft5Points};
const TFeatureTypes5 Lines{TFeatureType5::ft5Lines};
const TFeatureTypes5 Polygons{TFeatureType5::ft5Polygons};
const TFeatureTypes5 PointsAndLines{TFeatureType5::ft5Points, TFeatureType5::ft5Lines};

TEST_F(ShapefileFaultsTest, EachFaultOfAnImport) {
    struct Case {
        std::string fixture;
        TFeatureTypes5 allowed;
        std::string columns;
        std::vector<std::string> rows;
        std::vector<std::string> warnings;  // a part of each warning, in order
        std::string error;                  // a part of the refusal; empty: imported
        TImportCoordType coords = TImportCoordType::ictXY;
    };
    const std::string western1 = "€uro “quoted” café|POINT (1 2)", western2 = "Œuvre – naïve|POINT (3 4)";
    const std::string cyrillic1 = "Привет мир|POINT (1 2)", cyrillic2 = "Ёлка и ёж|POINT (3 4)";
    const std::vector<Case> cases = {
        // records flagged deleted are not part of the table: their shapes go with them
        {"deleted", Points, "id, name", {"1|Ünïcödé € “quoted”|POINT (10.25 20.5)", "3||POINT (0.5 0.01)"}, {}, ""},
        // a .dbf cut short: the shapes are kept, without attributes, and said so
        {"dbf_short", Points, "id, small",
         {"1|12|POINT (10.25 20.5)", "||POINT (-1.5 2.75)", "||POINT (0.5 0.01)"},
         {"dbf_short.dbf ends after record 1 of the 3 its header lists",
          "dbf_short.dbf has no records for the shapes of " + (Fixtures / "dbf_short.shp").string() +
              " from record 2 on"},
         ""},
        // NAME, NAME, name: three columns, none losing its values
        {"dup_names", Points, "NAME, NAME2, name3",
         {"one|two|three|POINT (1 1)", "uno|dos|tres|POINT (2 2)", "eins|zwei|drei|POINT (3 3)",
          "un|deux|trois|POINT (4 4)", "|||POINT (5 5)", "|||POINT (6 6)"},
         {},
         ""},
        // logical Y/y are true, "+5" is 5; what is no logical, number or date is null and told
        {"values", Points, "flag, num, date(day)",
         {"1|5|2024-02-29|POINT (1 1)", "1|12||POINT (2 2)", "1||2023-12-31|POINT (3 3)", "0|-3||POINT (4 4)",
          "|||POINT (5 5)", "|||POINT (6 6)"},
         {"values.dbf, record 2, field day: \"20230230\" is not a date; read as null",
          "values.dbf, record 3, field num: \"abc\" is not a number; read as null",
          "values.dbf, record 4, field day: \"x\" is not a date; read as null",
          "values.dbf, record 6, field flag: \"x\" is not a logical value; read as null"},
         ""},
        // an index listing fewer records than the main file holds: the rest is read without it
        {"shx_short", Points, "id",
         {"1|POINT (10.25 20.5)", "2|POINT (-1.5 2.75)", "3|POINT (0.5 0.01)"},
         {"shx_short.shx lists 2 records, but " + (Fixtures / "shx_short.shp").string() + " goes on after them"},
         ""},
        {"shx_header", Points, "id", {}, {}, "shx_header.shp, record 2: its index entry points into the file header"},
        // polylines in a file of points: refused by a class of points, kept and told by one of lines
        {"line_in_points", Points, "id", {}, {},
         "line_in_points.shp, record 1: a polyline record in a file of points; Feature class line_in_points",
         TImportCoordType::ictXY},
        {"line_in_points", PointsAndLines, "id",
         {"1|LINESTRING Z (0 0 7.5,1 1 7.5,2 0 7.5)", "2|LINESTRING Z (5 5 0,6 6 0)", "3|LINESTRING Z (1 5 1,2 6 2)"},
         {"line_in_points.shp, record 1: a polyline record in a file of points; imported as it is",
          "record 2: a polyline record", "record 3: a polyline record"},
         ""},
        // damaged records refuse the import, naming file and record
        {"bad_parts", Polygons, "id", {}, {}, "bad_parts.shp, record 1: Invalid part count -1 in shape record"},
        {"bad_type", Polygons, "id", {}, {}, "bad_type.shp, record 2: Shape type 7 not implemented"},
        // a record whose content ends early keeps what it holds, and says what it lost
        {"short_content", Lines, "id",
         {"1|LINESTRING (0 0,1 1)", "2|LINESTRING Z (5 5 0,6 6 0)", "3|LINESTRING Z (1 5 1,2 6 2)"},
         {"short_content.shp, record 1: the record holds 2 of its 3 points; the rest is read"},
         ""},
        // code pages: "ANSI" (driver 0x57) is Windows-1252; driver bytes alone name 1251 and 866;
        // a .cpg names 1252
        {"ansi", Points, "name", {western1, western2}, {}, ""},
        {"cp1252", Points, "name", {western1, western2}, {}, ""},
        {"cp1251", Points, "name", {cyrillic1, cyrillic2}, {}, ""},
        {"cp866", Points, "name", {cyrillic1, cyrillic2}, {}, ""},
        // Z and M as the records hold them, constant ones too
        {"pointm", Points, "id", {"1|POINT M (1 2 3.5)", "2|POINT M (4 5 0)"}, {}, ""},
        {"multipoint_z", Points, "id",
         {"1|MULTIPOINT Z (1 2 5,3 4 5)", "2|MULTIPOINT Z (6 7 1.25,8 9 2.5,10 11 3)"}, {}, ""},
        {"lines_zconst", Lines, "id",
         {"1|LINESTRING Z (0 0 7.5,1 1 7.5,2 0 7.5)", "2|LINESTRING Z (5 5 0,6 6 0)", "3|LINESTRING Z (1 5 1,2 6 2)"},
         {},
         ""},
        {"lines_m", Lines, "id", {"1|LINESTRING M (0 0 1,1 1 2,2 0 4)", "2|LINESTRING M (5 5 10,6 6 10)"}, {}, ""},
        {"polygon_zm", Polygons, "id",
         {"1|POLYGON ZM ((0 0 1 10,10 0 2 20,10 10 3 30,0 10 4 40,0 0 1 10),(2 2 5 50,2 4 5 80,4 4 5 70,4 2 5 60,2 2 5 "
          "50))"},
         {},
         ""},
        // a .prj of projected coordinates decides over settings that say degrees, and says so
        {"utm", Points, "id", {"1|POINT (5e+05 4649776.22)"},
         {"utm.prj describes projected coordinates \"WGS_1984_UTM_Zone_33N\"; they are read so, not as degrees"},
         "",
         TImportCoordType::ictDecDeg},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.fixture);
        TGeoFeature* f = nullptr;
        try {
            Import(k.fixture, k.allowed, k.coords, &f);
            EXPECT_EQ(k.error, "") << "imported";
        } catch (const Exception& e) {
            EXPECT_NE(k.error, "") << e.Message();
            EXPECT_NE(std::string(e.Message()).find(k.error), std::string::npos) << e.Message();
            // refused as a whole: nothing of it stays
            EXPECT_EQ(Sql("SELECT COUNT(*) FROM features WHERE FeatureClassId=" + std::to_string(f->FeatureClassId()) +
                          ";"),
                      "0\n");
            continue;
        }
        EXPECT_EQ(Rows(f, k.columns), k.rows);
        const std::vector<std::string>& warned = BusyHandler().Warnings;
        ASSERT_EQ(warned.size(), k.warnings.size()) << (warned.empty() ? std::string() : warned[0]);
        for (size_t i = 0; i < warned.size(); ++i)
            EXPECT_NE(warned[i].find(k.warnings[i]), std::string::npos) << warned[i];
    }
}

// ogrinfo's report of the shapefiles of a folder, by layer, without what differs between two
// writings of the same data: the opening lines, the date of the last update, and the null
// fields (GDAL tells a null date written as zeros, as it writes one, from one written as
// blanks, as we do; both are no value).
std::map<std::string, std::string> Reports(const fs::path& folder) {
    std::istringstream in(OgrInfo(folder.string(), false));
    std::map<std::string, std::string> reports;
    std::string line, layer;
    const std::string null = " = (null)";
    while (std::getline(in, line)) {
        if (line.rfind("Layer name: ", 0) == 0) layer = line.substr(12);
        if (layer.empty() || line.find("DBF_DATE_LAST_UPDATE") != std::string::npos ||
            (line.size() >= null.size() && line.compare(line.size() - null.size(), null.size(), null) == 0))
            continue;
        reports[layer] += line + "\n";
    }
    return reports;
}

TEST_F(ShapefileFaultsTest, ExportReadsInGdalAsTheImportedFile) {
    const struct {
        std::string fixture;
        TFeatureTypes5 allowed;
    } cases[] = {
        {"types", Points},        {"mixed", Polygons},      {"cities", Points},   {"lines_z", Lines},
        {"cp1251", Points},       {"cp866", Points},        {"cp1252", Points},   {"pointm", Points},
        {"multipoint_z", Points}, {"lines_zconst", Lines}, {"lines_m", Lines},   {"polygon_zm", Polygons},
    };
    // The fixtures and what we write of them, each in a folder of its own that GDAL reads whole.
    const fs::path in = FDir / "in", out = FDir / "out";
    fs::create_directories(in);
    fs::create_directories(out);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.fixture);
        for (const char* ext : {".shp", ".shx", ".dbf", ".cpg"})
            if (fs::exists(Fixtures / (k.fixture + ext))) fs::copy_file(Fixtures / (k.fixture + ext), in / (k.fixture + ext));
        TGeoFeature* f = Import(k.fixture, k.allowed);
        TScheduledShpExport s;
        s.SetFeature(f);
        s.SetShapeFile((out / (k.fixture + ".shp")).string());
        {
            TShpCursor c((Fixtures / (k.fixture + ".shp")).string(), fmOpenRead);
            for (int i = 0; i < c.ColumnCount() - 1; ++i) s.ShapeFields()->Add(c.Columns()[i]->Name);
        }
        ExportShapefile(s);
        // we say how our text is written
        std::ifstream cpg(out / (k.fixture + ".cpg"));
        std::string codePage;
        std::getline(cpg, codePage);
        EXPECT_EQ(codePage, "UTF-8");
    }
    const auto theirs = Reports(in), ours = Reports(out);
    ASSERT_EQ(ours.size(), std::size(cases));
    for (const auto& k : cases) EXPECT_EQ(ours.at(k.fixture), theirs.at(k.fixture)) << k.fixture;
    // GDAL turns what we wrote into a GeoPackage without an error.
    const std::string gpkg = (FDir / "ours.gpkg").string();
    const std::string said = formats_test::Command("ogr2ogr -f GPKG '" + gpkg + "' '" + out.string() + "' 2>&1; echo status $?");
    EXPECT_EQ(said.find("ERROR"), std::string::npos) << said;
    EXPECT_NE(said.find("status 0"), std::string::npos) << said;
    EXPECT_EQ(formats_test::Command("ogrinfo -so '" + gpkg + "' | grep -c '^[0-9]*: '"), "12\n");
}

// Values wider than their fields widen them, keeping their types; a whole number of 64 bits
// always fits at last, and only text beyond the widest dBase field is cut, with a warning.
TEST_F(ShapefileFaultsTest, ExportWidensWhatDoesNotFitAndEnds) {
    TGeoFeature* f = Import("types", Points);
    const std::string table = f->AttributeTableName();
    std::string accents;
    for (int i = 0; i < 150; ++i) accents += "é";
    // Columns of no declared width, as a table made in the program has them.
    TSQLTable* attributes = f->TarvikClass()->GetAttributeTable();
    attributes->AddColumn("plain", "INTEGER", std::string(), 0);
    attributes->AddColumn("note", "TEXT", std::string(), 0);
    Sql("UPDATE " + table + " SET plain=-9223372036854775808, small=123456, name='" + std::string(40, 'x') +
        "', note='" + accents + "' WHERE id=1;");
    TScheduledShpExport s;
    s.SetFeature(f);
    s.SetShapeFile((FDir / "wide.shp").string());
    for (const char* name : {"id", "small", "name", "plain", "note"}) s.ShapeFields()->Add(name);
    ExportShapefile(s);
    const std::vector<std::string> warned = BusyHandler().Warnings;
    ASSERT_EQ(warned.size(), 1u) << OgrInfo(s.ShapeFile(), false);
    EXPECT_NE(warned[0].find("wide.dbf, record 1, field note: the text is longer than 254 bytes"), std::string::npos)
        << warned[0];
    for (const char* left : {"wide.dbf.new", "wide.dbf.old"}) EXPECT_FALSE(fs::exists(FDir / left)) << left;

    TShpCursor back(s.ShapeFile(), fmOpenRead);
    struct Field {
        char type;
        int width;
    };
    const Field fields[] = {{'N', 9}, {'N', 18}, {'C', 40}, {'N', 20}, {'C', 254}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(back.DbfFields[size_t(i)].FieldType, fields[i].type) << i;
        EXPECT_EQ(back.FieldWidth(i), fields[i].width) << i;
    }
    ASSERT_TRUE(back.Fetch());
    EXPECT_EQ(back.GetInt64(1), 123456);
    EXPECT_EQ(back.GetText(2), std::string(40, 'x'));
    EXPECT_EQ(back.GetInt64(3), INT64_MIN);
    EXPECT_EQ(back.GetText(4), accents.substr(0, 254)) << "cut between characters";
    ASSERT_TRUE(back.Fetch());
    EXPECT_EQ(back.GetInt64(1), -7);
    EXPECT_TRUE(back.TakeWarnings().empty());
}

}  // namespace
}  // namespace tarvik
