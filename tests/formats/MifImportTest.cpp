// Interchange-file import: a GDAL-written file (fixtures/formats/old/make_mif.sh) read as
// ogrinfo reads it, the header's coordinate systems and transforms, the keys, the table of the
// MID records, and bad files.
#include "crs/CustomProjection.h"
#include "crs/LatLonProjection.h"
#include "data/SQLiteTestSupport.h"
#include "features/MapTable.h"
#include "formats/ExchangeText.h"
#include "formats/MifImport.h"
#include "formats/OldFormatsTestSupport.h"
#include "formats/PeerReading.h"
#include "platform/rtl/TypInfo.h"
#include "project/Project.h"
#include "projectdb/TarvikClasses.h"
#include "storage/PageFile.h"
#include "storage/RTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>

namespace tarvik {
namespace {

using namespace formats_test;

// Answers the table dialog with a table of the project database, and the key choice from a
// script; records what was asked.
class TScriptedMIFPrompts : public IMIFImportPrompts {
public:
    TProject* Project = nullptr;
    std::string Table;  // empty: no table
    int KeyIndex = 1;
    bool CancelKey = false;
    std::vector<std::string> Asked;
    std::vector<std::string> Items;

    TMapTable* MIDTableDlg(const std::string& Caption, TProject* P, const std::string& Db, const std::string& Name) override {
        Asked.push_back("table " + Caption + " [" + Db + "] [" + Name + "]");
        if (Table.empty()) return nullptr;
        TMapTable* t = P->MasterTables()->Add();
        t->SetDatabase(P->ProjectDB());
        t->TableName = Name.empty() ? Table : Name;
        return t;
    }
    bool SelectKeyField(const std::string& Caption, const std::vector<std::string>& List, int& Index) override {
        Asked.push_back(Caption);
        Items = List;
        Index = KeyIndex;
        return !CancelKey;
    }
};

class MifImportTest : public TOldFormatTest {
protected:
    TScriptedMIFPrompts Prompts;
    TGeoFeature* Sub(const std::string& group, const std::string& name) const {
        TGeoFeature* g = Class(group);
        return g ? g->ChildFeatures()->GetByName(name, false) : nullptr;
    }
};

// ogrinfo: POLYGON ((0 0,10 0,10 10,0 10,0 0),(2 2,2 4,4 4,4 2,2 2)),
// MULTILINESTRING ((0 0,1 1,2 0),(5 5,6 6)), POINT (3 4), a text "Hello" at 30 degrees
TEST_F(MifImportTest, GdalWrittenFileWithItsTable) {
    const std::string mif = Copy("park.mif");
    Copy("park.mid");
    Prompts.Table = "park_info";
    ImportMIF(Project, {mif, Write("other.txt", "")}, &Prompts);
    ASSERT_EQ(Prompts.Asked.size(), 2u);
    EXPECT_EQ(Prompts.Asked[0], "table park.mid [] []");
    EXPECT_EQ(Prompts.Asked[1], "Select key field for park.mif");
    EXPECT_EQ(Prompts.Items, (std::vector<std::string>{"<None>", "ID", "NAME", "OGR_STYLE"}));

    const auto regions = View(Sub("park", "Regions"));
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].Key, "1");
    ASSERT_EQ(regions[0].Parts.size(), 2u);
    EXPECT_EQ(regions[0].Parts[0].size(), 5u);
    EXPECT_EQ(regions[0].Parts[1].size(), 5u);

    const auto lines = View(Sub("park", "Lines"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].Key, "2");
    ASSERT_EQ(lines[0].Parts.size(), 2u);
    EXPECT_EQ(lines[0].Parts[0].size(), 3u);
    EXPECT_TRUE(Near(lines[0].Parts[1][1], 6, 6));

    const auto points = View(Sub("park", "Points"));
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].Key, "3");
    EXPECT_TRUE(Near(points[0].Points.at(0), 3, 4));
    EXPECT_EQ(points[1].Key, "4");
    EXPECT_EQ(points[1].Label, "Hello");
    // the middle of the text's box, turned by minus its angle
    EXPECT_NEAR(points[1].Points.at(0).X, (5.55072463768116 + 14.5306556850821) / 2, 1e-6);
    EXPECT_NEAR(points[1].Points.at(0).Y, (8 + 14.8580446486505) / 2, 1e-6);
    EXPECT_NEAR(points[1].Orientation, -30, 1e-9);

    TMapTable* info = Class("park")->DetailTables()->GetByName("Info");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->IndexFieldNames, "ID");
    // the quoted value with a delimiter and the doubled quotes come through whole
    EXPECT_EQ(Sql("SELECT ID, NAME, OGR_STYLE FROM park_info ORDER BY ID;"),
              "1|Park, north|\n2|River|\n3|Well|\n4||LABEL(f:\"Arial\",s:2g,t:\"Hello\",a:30)\n");
}

// A file in Windows Latin 1 as GDAL writes it: the keys (its first column), the geometry and
// the MID values arrive as GDAL reads them, in UTF-8.
TEST_F(MifImportTest, CharsetOfTheHeaderAgreesWithGdalsReading) {
    const auto copy = [&](const char* name) {
        const auto to = FDir / name;
        std::filesystem::copy_file(Fixtures / "exchange" / name, to, std::filesystem::copy_options::overwrite_existing);
        return to.string();
    };
    const std::string mif = copy("streets.mif");
    copy("streets.mid");
    Prompts.Table = "streets_info";
    ImportMIF(Project, {mif}, &Prompts);
    TGeoFeature* group = Class("streets");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(PeerDifferences("ogr '" + mif + "' Name", FeatureLines(*group, ByKey), FDir, Project->Accuracy()), "");
    EXPECT_EQ(Sql("SELECT Town FROM streets_info ORDER BY Town;"), "K\xC3\xB6ln\nP\xC3\xA4rnu\nT\xC3\xB5rva\n");
}

TEST(MifCharsets, CodePagesOfTheNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"WindowsLatin1", "CP1252"}, {"windowscyrillic", "CP1251"}, {"ISO8859_2", "ISO-8859-2"},
        {"CodePage850", "CP850"},    {"Neutral", ""},              {"Klingon", ""},
    };
    for (const auto& [charset, page] : cases) EXPECT_EQ(MIFCharsetCodePage(charset), page) << charset;
}

TEST_F(MifImportTest, CoordinateSystems) {
    struct Case {
        const char* line;
        const char* name;
        std::vector<std::pair<const char*, double>> params;
    };
    const Case cases[] = {
        {"CoordSys Earth Projection 1, 104", "Latitude/Longitude", {}},
        {"CoordSys Earth Projection 3, 74, \"m\", 3, 46.5, 44, 49, 700000, 6600000", "Lambert Conic Conformal (2SP)",
         {{"CenterLon", 3}, {"OriginLat", 46.5}, {"StdLat1", 44}, {"StdLat2", 49}, {"FalseEasting", 700000}, {"FalseNorthing", 6600000}}},
        {"CoordSys Earth Projection 8, 104, \"m\", 15, 0, 0.9996, 500000, 0 Bounds (0, 0) (1, 1)", "Transverse Mercator",
         {{"CenterLon", 15}, {"OriginLat", 0}, {"ScaleFactor", 0.9996}, {"FalseEasting", 500000}}},
        {"CoordSys Earth Projection 9, 62, \"m\", -96, 23, 29.5, 45.5, 0, 0", "Albers Equal Area Conic",
         {{"CenterLon", -96}, {"OriginLat", 23}, {"StdLat1", 29.5}, {"StdLat2", 45.5}}},
        {"CoordSys Earth Projection 10, 104, \"m\", 12", "Mercator", {{"CenterLon", 12}}},
        {"CoordSys Earth Projection 12, 104, \"m\", -20", "Robinson", {{"CenterLon", -20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        FreshProject();
        ImportMIF(Project, {Write("c.mif", std::string("Version 300\n") + c.line + "\nData\n")}, nullptr);
        TCustomProjection* p = Project->Projection();
        ASSERT_NE(p, nullptr);
        TProjectionPtr<TCustomProjection> named = CreateProjectionByName(Project, c.name);
        EXPECT_EQ(p->ClassName(), named->ClassName());
        for (const auto& [prop, value] : c.params)
            EXPECT_NEAR(double(GetFloatProp(*p, GetPropInfo(*p, prop))), value, 1e-9) << prop;
    }
}

TEST_F(MifImportTest, ObjectsKeysAndTransforms) {
    struct Case {
        const char* what;
        std::string header;
        std::string data;
        const char* cls;
        std::string key;
        std::vector<TDPoint> points;
        size_t count;
    };
    const Case cases[] = {
        {"no MID: ten-digit record numbers", "", "Point 1 2\n", "Points", "0000000001", {{1, 2}}, 1},
        {"TRANSFORM -1,1,0,0 negates X", "Transform -1,1,0,0\n", "Point 1 2\n", "Points", "0000000001", {{-1, 2}}, 1},
        {"displacements are applied", "Transform 1,1,100,-5\n", "Point 1 2\n", "Points", "0000000001", {{101, -3}}, 1},
        {"line", "", "Line 0 0 3 4\n", "Lines", "0000000001", {{0, 0}, {3, 4}}, 2},
        {"count on the next line", "", "Pline\n  2\n1 1\n2 2\n", "Lines", "0000000001", {{1, 1}, {2, 2}}, 2},
        {"rect in order", "", "none\nRect 10 4 0 0\n", "Regions", "0000000002", {{0, 0}, {10, 0}, {10, 4}, {0, 4}}, 5},
        {"ellipse", "", "Ellipse 0 0 10 4\n", "Regions", "0000000001", {{10, 2}, {5, 0}, {0, 2}, {5, 4}}, 65},
        // options run up to an empty line: a following object's lines are taken in
        {"text swallows the next object", "", "Text\n  \"A\"\n  0 0 2 2\n  Angle 10\nPoint 5 5\n", "Points", "0000000001",
         {{1, 1}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FreshProject();
        ImportMIF(Project, {Write("o.mif", "Version 300\n" + c.header + "Data\n" + c.data)}, nullptr);
        const auto got = View(Sub("o", c.cls));
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].Key, c.key);
        EXPECT_EQ(got[0].Points.size(), c.count);
        for (const TDPoint& p : c.points)
            EXPECT_TRUE(std::any_of(got[0].Points.begin(), got[0].Points.end(),
                                    [&](const TDPoint& q) { return Near(q, p.X, p.Y, 1e-6); }))
                << p.X << " " << p.Y;
        if (std::string(c.what) == "ellipse") {
            for (const TDPoint& q : got[0].Points)
                EXPECT_NEAR(std::pow((q.X - 5) / 5, 2) + std::pow((q.Y - 2) / 2, 2), 1, 1e-6);
        }
    }
}

TEST_F(MifImportTest, KeyChoicesAndRememberedTable) {
    const std::string header = "Version 300\nDelimiter \";\"\nColumns 3\n  CODE Char(5)\n  N Integer\n  OK Logical\nData\n";
    Write("a.mid", "\"x1\";5;T\n\"\";6;F\n");
    Write("b.mid", "\"y1\";7;T\n");
    Prompts.Table = "a_rows";
    Prompts.KeyIndex = 0;  // <None>: record numbers
    ImportMIF(Project, {Write("a.mif", header + "Point 1 1\nPoint 2 2\n"), Write("b.mif", header + "Point 3 3\n")},
              &Prompts);
    // the second file is offered the table name with its own base name
    ASSERT_GE(Prompts.Asked.size(), 3u);
    EXPECT_EQ(Prompts.Asked[2], "table b.mid [] [b_rows]");
    const auto a = View(Sub("a", "Points"));
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].Key, "1");
    EXPECT_EQ(a[1].Key, "2");
    EXPECT_EQ(Sql("SELECT RecNo, CODE, N, OK FROM a_rows;"), "1|x1|5|1\n2||6|0\n");
    EXPECT_EQ(Sql("SELECT RecNo, CODE, N FROM b_rows;"), "1|y1|7\n");

    // a key column with an empty value: "#" and nine digits
    FreshProject();
    Prompts.Table.clear();
    Prompts.KeyIndex = 1;
    ImportMIF(Project, {Write("a.mif", header + "Point 1 1\nPoint 2 2\n")}, &Prompts);
    const auto keyed = View(Sub("a", "Points"));
    ASSERT_EQ(keyed.size(), 2u);
    EXPECT_EQ(keyed[0].Key, "x1");
    EXPECT_EQ(keyed[1].Key, "#000000002");

    // cancelling the key choice ends the import: nothing of the file stays
    FreshProject();
    Prompts.CancelKey = true;
    ImportMIF(Project, {Write("a.mif", header + "Point 1 1\n")}, &Prompts);
    EXPECT_EQ(Class("a"), nullptr);
}

// Keys that repeat within a class: an object whose key is stored already is added to the stored
// entity (its class's statement finds it), one of another class is an entity of its own. The
// rows as sqlite3 reads them back.
TEST_F(MifImportTest, RepeatedKeysReachTheStoredEntityOfTheirClass) {
    Write("k.mid", "a\nb\na\na\na\nb\n");
    ImportMIF(Project,
              {Write("k.mif", "Version 300\nColumns 1\n  K Char(5)\nData\nPoint 1 1\nPoint 2 2\nPoint 3 3\n"
                              "Region 1\n 4\n0 0\n1 0\n1 1\n0 0\nRegion 1\n 4\n5 5\n6 5\n6 6\n5 5\nPline 2\n7 7\n8 8\n")},
              &Prompts);
    EXPECT_EQ(Sql("SELECT m.ClassName, f.Key1, f.Easting, f.Northing, hex(f.Geometry), f.Deleted IS NULL"
                  " FROM features f JOIN m_classes m ON m.ClassId = f.FeatureClassId ORDER BY f.FeatureId;"),
              "Points|a|1|1|73820193002D3101002D3101|1\n"
              "Points|b|2|2|72|1\n"
              "Regions|a|1|1|748690806967FF806967FF8080969800118096980090005A6202005A620280809698001380969800|1\n"
              "Lines|b|7.5|7.5|73826CC0B4B3C0B4B3938096980080969800|1\n");
    EXPECT_EQ(Sql("SELECT count(*) FROM featurechanges;"), "6\n");
}

TEST_F(MifImportTest, ForeignSystemIsCarriedIntoTheProjects) {
    Project->SetProjectionName("Latitude/Longitude");
    TGeoFeature* existing = NewClass("existing", TFeatureTypes5{TFeatureType5::ft5Lines});
    SaveLine(existing, {{14, 1}, {15, 1}}, "old");
    ImportMIF(Project,
              {Write("u.mif", "Version 300\nCoordSys Earth Projection 8, 104, \"m\", 15, 0, 0.9996, 500000, 0\n"
                              "Data\nPoint 500000 0\n")},
              nullptr);
    EXPECT_NE(dynamic_cast<TLatLonProjection*>(Project->Projection()), nullptr);
    const auto got = View(Sub("u", "Points"));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(Near(got[0].Points.at(0), 15, 0, 1e-6));
}

TEST_F(MifImportTest, BadFilesAndCommaLocale) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"Version 300\nData\nRegion 1\n  3\n0 0\n1 1\n", "bad.mif, line 6: the file ends inside an object"},
        {"Version 300\nData\nPoint 1,5 2\n", "bad.mif, line 3: invalid X \"1,5\""},
        {"Version 300\nData\nPline -2\n", "bad.mif, line 3: point count out of range: -2"},
        {"Version 300\nTransform -1,1\nData\n", "bad.mif, line 2: TRANSFORM needs four values"},
        {"Version 300\nData\nLine 1 2 3\n", "bad.mif, line 3: Y missing"},
    };
    for (const Case& c : cases) {
        try {
            ImportMIF(Project, {Write("bad.mif", c.text)}, nullptr);
            ADD_FAILURE() << c.text;
        } catch (const EExchangeRead& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        EXPECT_EQ(Class("bad"), nullptr);
    }
    // not an interchange file: passed over without a word
    ImportMIF(Project, {Write("none.mif", "hello\n")}, nullptr);
    EXPECT_EQ(Class("none"), nullptr);

    TCommaLocale comma;
    ASSERT_TRUE(comma.Active());
    ImportMIF(Project, {Write("c.mif", "Version 300\nData\nPoint 1.5 2.25\n")}, nullptr);
    const auto got = View(Sub("c", "Points"));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(Near(got[0].Points.at(0), 1.5, 2.25));
}

// A file in a projected system (fixtures/formats/coordinates, made by ogr2ogr): a project
// without features takes its system and the coordinates arrive as GDAL reads them; a copy with
// a damaged coordinate fails after the header gave the project that system, and the project
// keeps its own, without the file's group or rows, as sqlite3 reads the database afterwards.
TEST_F(MifImportTest, TheHeadersSystemStaysOnlyWithAnImportThatSucceeds) {
    const struct {
        const char* base;
        const char* system;   // the project's method afterwards
        const char* failure;  // "" when imported
    } cases[] = {
        {"origin_32633", "Transverse Mercator", ""},
        {"origin_32633_bad", "Latitude/Longitude", "origin_32633_bad.mif, line 23: invalid X \"4x0\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        FreshProject();
        Project->SetProjection(Project->WGS84());
        // The sqlite3 shell on the fresh project's database.
        const auto db = [&](const std::string& script) {
            return sqlite_test::Shell(std::filesystem::path(Project->Location()).replace_extension(".db").string(), script);
        };
        const std::string classes = db("SELECT COUNT(*) FROM m_classes;");
        const std::string mif = (Fixtures / "coordinates" / (std::string(c.base) + ".mif")).string();
        Prompts.KeyIndex = 1;  // the "id" column
        try {
            ImportMIF(Project, {mif}, &Prompts);
            EXPECT_EQ(std::string(c.failure), "");
        } catch (const EExchangeRead& e) {
            EXPECT_EQ(e.Message(), c.failure);
        }
        EXPECT_EQ(Project->Projection()->GetName(), c.system);
        if (*c.failure) {
            EXPECT_EQ(Project->Projection()->CoordSysName(), "WGS 84");
            EXPECT_EQ(Class(c.base), nullptr);
            EXPECT_EQ(db("SELECT Value FROM m_settings WHERE Name='CoordinateType';"
                         "SELECT COUNT(*) FROM features;"
                         "SELECT COUNT(*) FROM m_classes;"),
                      "Spherical\n0\n" + classes);
            continue;
        }
        TGeoFeature* group = Class(c.base);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(PeerDifferences("ogr '" + mif + "' id", FeatureLines(*group, ByKey), FDir, Project->Accuracy()), "");
    }
}

// An import leaves every class it fills ready to draw: the spatial index file, as the closed
// project leaves it, holds an entry for each feature of each class (nothing is left for a
// later synchronisation to add, and the file counts every recorded change as applied). Two
// files in one run, the second into classes of their own.
TEST_F(MifImportTest, TheIndexHoldsEveryImportedFeature) {
    const std::string grid = Copy("grid.mif");
    Copy("grid.mid");
    const std::string park = Copy("park.mif");
    Copy("park.mid");
    Prompts.KeyIndex = 1;
    ImportMIF(Project, {grid, park}, &Prompts);
    std::map<int32_t, int32_t> stored;  // class id: features
    std::istringstream rows(Sql("SELECT FeatureClassId, COUNT(*) FROM features WHERE Deleted IS NULL AND Geometry IS "
                                "NOT NULL GROUP BY FeatureClassId;"));
    for (std::string line; std::getline(rows, line);)
        stored[std::stoi(line.substr(0, line.find('|')))] = std::stoi(line.substr(line.find('|') + 1));
    std::map<std::string, int32_t> ids;  // file/class: class id
    for (const char* group : {"grid", "park"})
        for (const char* name : {"Regions", "Lines", "Points"}) {
            TGeoFeature* f = Sub(group, name);
            ASSERT_TRUE(f && f->TarvikClass()) << group << "/" << name;
            ids[std::string(group) + "/" + name] = f->TarvikClass()->ClassId;
        }
    EXPECT_EQ(stored[ids["grid/Regions"]], 300);
    EXPECT_EQ(stored[ids["grid/Lines"]], 300);
    EXPECT_EQ(stored[ids["grid/Points"]], 300);
    TProject::Release(Project);
    Project = nullptr;

    TPageFile file((FDir / "p.f2d").string(), false, false, 65536, 3, false);
    for (const auto& [name, id] : ids) {
        TRTree tree(&file, id);
        EXPECT_EQ(tree.EntityCount(), stored[id]) << name;
    }
    // Every recorded change is in: the first drawing has none to apply.
    EXPECT_EQ(std::to_string(file.Header()->RevisionId) + "\n", Sql("SELECT max(RevisionId) FROM features;"));
    file.Commit();
}

}  // namespace
}  // namespace tarvik
