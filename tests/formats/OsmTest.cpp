// OpenStreetMap XML import: classification by tags, labels, kept tags and attribute columns,
// ways and multipolygons built from what was parked, positions in the project's system.
// town.osm is small and written by hand; ogrinfo (OSM driver) reads its multipolygons as
// ((20.1 10.1,20.2 10.1,20.2 10.2,20.1 10.2,20.1 10.1)) for the lake, the building and the
// pedestrian area.
#include "core/Busy.h"
#include "features/FeatureProjectFixture.h"
#include "formats/FormatsTestSupport.h"
#include "formats/Osm.h"
#include "geometry/WKB.h"
#include "project/Project.h"
#include "projectdb/SQLClasses.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"
#include "support/RaisedMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace tarvik {
namespace {

using formats_test::Fixtures;

class OsmTest : public features_test::TFeatureProjectTest {
protected:
    void SetUp() override {
        TFeatureProjectTest::SetUp();
        Project->SetProjection(Project->WGS84());
    }
    void Import() { ImportOSM(Project, (Fixtures / "osm" / "town.osm").string()); }
    // "class|label|OSMClass|OSMTags" of the feature with Key1 = key; empty when none.
    std::string Row(const std::string& key) {
        return Sql("SELECT c.ClassName, f.Label, IFNULL(f.OSMClass,'-'), replace(IFNULL(f.OSMTags,''), char(13,10), ';') "
                   "FROM features f JOIN m_classes c ON c.ClassId=f.FeatureClassId WHERE f.Key1='" + key + "';");
    }
    std::string Wkt(const std::string& key) {
        const std::string id = Sql("SELECT FeatureId FROM features WHERE Key1='" + key + "';");
        if (id.empty()) return "none";
        const std::string cls = Sql("SELECT FeatureClassId FROM features WHERE Key1='" + key + "';");
        TGeoFeature* f = Top()->GetByFeatureClassId(std::stoi(cls), true);
        if (!f) return "no class";
        auto wkb = f->GetWKB(std::stoll(id));
        return wkb ? wkb->GetWKT() : "none";
    }
};

using formats_test::Has;

TEST_F(OsmTest, ElementsAreClassifiedLabelledAndKeepTheirTags) {
    Import();
    struct Case {
        const char* key;
        const char* row;  // class|label|OSMClass|OSMTags, "" when not imported
        const char* shape;
    } cases[] = {
        {"W10", "residential|Main|N1|residential|highway=residential;\n", "LINESTRING"},
        {"W11", "Buildings||yes|building=yes;\n", "POLYGON"},
        {"W12", "pedestrian||pedestrian|highway=pedestrian;\n", "LINESTRING"},
        {"W13", "pedestrian||pedestrian|highway=pedestrian;area=yes;\n", "POLYGON"},
        {"W14", "", ""},
        {"W15", "primary bridge level 1||primary|highway=primary;bridge=yes;level=1;\n", "LINESTRING"},
        {"N20", "", ""},
        {"N21", "Other|Statue|-|artwork_type=statue;\n", "POINT"},
        // A node at exactly 0,0 is kept with the way through it.
        {"W16", "stream|Null Island creek|stream|waterway=stream;\n", "LINESTRING (0 0, 0.001 0.001)"},
        {"W17", "", ""},
        {"R100", "water|Lake & pond|water|type=multipolygon;natural=water;\n", "POLYGON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(Row(c.key), c.row);
        if (*c.shape) {
            EXPECT_TRUE(Has(Wkt(c.key), c.shape)) << Wkt(c.key);
        }
    }
    // The lake's outer ring, split over two ways, is one closed ring of its four corners
    // (stored in the ring order the database keeps).
    const std::string lake = Wkt("R100");
    for (const char* corner : {"20.1 10.1", "20.2 10.1", "20.2 10.2", "20.1 10.2"}) EXPECT_TRUE(Has(lake, corner)) << lake;
    EXPECT_EQ(std::count(lake.begin(), lake.end(), ','), 4) << lake;
    TGeoFeature* highways = Top()->GetByName("Highways", false);
    ASSERT_NE(highways, nullptr);
    EXPECT_NE(highways->ChildFeatures()->GetByName("residential", false), nullptr);
    EXPECT_EQ(Top()->GetByName("Buildings", false)->ChildFeatures()->Count(), 0);
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM features WHERE Key1 LIKE 'W1_' AND Key1 IN ('W18','W19');"), "0\n");
}

TEST_F(OsmTest, TagsFillAttributeColumnsOfTheirName) {
    TGeoFeature* highways = NewClass("Highways", {});
    TGeoFeature* residential = NewClass("residential", {}, highways->ChildFeatures());
    for (TGeoFeature* f : {highways, residential}) {
        TSQLClass* cls = f->TarvikClass();
        ASSERT_NE(cls, nullptr);
        if (!cls->GetAttributeTable()) cls->CreateAttributeTable();
    }
    TTarvikSQLite& db = *highways->ProjectDatabase();
    db.Execute("ALTER TABLE " + QuoteName(residential->TarvikClass()->AttributeTable) + " ADD COLUMN highway TEXT");
    db.Execute("ALTER TABLE " + QuoteName(highways->TarvikClass()->AttributeTable) + " ADD COLUMN highway TEXT");
    db.Execute("ALTER TABLE " + QuoteName(highways->TarvikClass()->AttributeTable) + " ADD COLUMN \"bridge\" TEXT");
    Import();
    const std::string join = " a JOIN features f ON f.FeatureId=a.FeatureId WHERE f.Key1=";
    EXPECT_EQ(Sql("SELECT a.highway FROM " + QuoteName(residential->TarvikClass()->AttributeTable) + join + "'W10';"), "residential\n");
    // The parent's table too, with the columns it has: the bridge of W15.
    EXPECT_EQ(Sql("SELECT a.highway, IFNULL(a.bridge,'-') FROM " + QuoteName(highways->TarvikClass()->AttributeTable) + join +
                  "'W10' OR f.Key1='W15' ORDER BY f.Key1;"),
              "residential|-\nprimary|yes\n");
}

TEST_F(OsmTest, ASecondImportReusesTheClasses) {
    Import();
    const std::string before = Sql("SELECT COUNT(*) FROM m_classes;");
    Import();
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM m_classes;"), before);
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM features WHERE Key1='W10';"), "2\n");
    // The temporary tables are emptied for each import.
    EXPECT_EQ(Top()->GetByName("Buildings", false)->GetAllowedTypes(), TFeatureTypes5{TFeatureType5::ft5Polygons});
}

// echo "20 10" | cs2cs -f %.4f +proj=lonlat +ellps=WGS84 +to +proj=merc +ellps=WGS84
// gives 2226389.8159 1111475.1029; the project database keeps projected coordinates to 0.01. A
// non-earth system has no way from WGS 84: positions stay as read.
TEST_F(OsmTest, PositionsArriveInTheProjectsSystem) {
    const std::pair<const char*, std::vector<const char*>> cases[] = {
        {"Mercator", {"2226389.8", "1111475.1"}},
        // (the non-earth default accuracy keeps whole units only)
        {"Non-earth", {"LINESTRING (20 10"}},
    };
    for (const auto& [system, parts] : cases) {
        SCOPED_TRACE(system);
        Project->SetProjectionName(system);
        Sql("DELETE FROM features;");
        Import();
        const std::string wkt = Wkt("W10");
        for (const char* part : parts) EXPECT_TRUE(Has(wkt, part)) << wkt;
    }
}

TEST_F(OsmTest, ANumberThatIsNotOneRollsEverythingBack) {
    const std::string path = (FDir / "bad.osm").string();
    std::ofstream(path) << "<osm><node id=\"1\" lat=\"1\" lon=\"2\"><tag k=\"name\" v=\"A\"/><tag k=\"shop\" v=\"bakery\"/></node>"
                           "<node id=\"2\" lat=\"x\" lon=\"2\"/></osm>";
    EXPECT_THROW(ImportOSM(Project, path), Exception);
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM features;"), "0\n");
}

// Nodes out of order (a lower id after a higher one) with a classified way, then a node
// reference that is not a number: the refusal leaves no class, row or table of the file, in
// memory or in the database. A sound file imported after it is saved, reopened and shows its
// class with its line (a leftover class used to take the new class's id as its parent, and the
// class dropped out of the tree on reopening).
TEST_F(OsmTest, ARefusalAfterNodesOutOfOrderLeavesNothingForTheNextImport) {
    const std::string tables = Sql("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name;");
    const std::string classes = Sql("SELECT ClassId, ParentClassId, ClassName FROM m_classes ORDER BY ClassId;");
    const int top = Top()->Count();
    const std::string bad = (FDir / "bad.osm").string();
    std::ofstream(bad) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<osm version=\"0.6\">\n"
                          "<node id=\"2\" lat=\"10\" lon=\"20\"/>\n<node id=\"1\" lat=\"10.1\" lon=\"20.1\"/>\n"
                          "<way id=\"10\"><nd ref=\"1\"/><nd ref=\"2\"/><tag k=\"highway\" v=\"footway\"/></way>\n"
                          "<way id=\"11\"><nd ref=\"1b\"/></way>\n</osm>\n";
    EXPECT_EQ(RaisedMessage([&] { ImportOSM(Project, bad); }),
              "Cannot import " + bad + ": line 6: '1b' is not a valid integer value (the ref of an <nd>)");
    EXPECT_EQ(Top()->Count(), top);
    EXPECT_EQ(Sql("SELECT ClassId, ParentClassId, ClassName FROM m_classes ORDER BY ClassId;"), classes);
    EXPECT_EQ(Sql("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name;"), tables);
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM features;"), "0\n");

    const std::string sound = (FDir / "sound.osm").string();
    std::ofstream(sound) << "<osm>\n<node id=\"1\" lat=\"10\" lon=\"20\"/>\n<node id=\"2\" lat=\"10.1\" lon=\"20.1\"/>\n"
                            "<node id=\"3\" lat=\"10.2\" lon=\"20.2\"><tag k=\"amenity\" v=\"cafe\"/></node>\n"
                            "<way id=\"20\"><nd ref=\"1\"/><nd ref=\"2\"/><tag k=\"highway\" v=\"pedestrian\"/>"
                            "<tag k=\"name\" v=\"Walk\"/></way>\n</osm>\n";
    ImportOSM(Project, sound);
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM m_classes WHERE ClassId=ParentClassId OR (ParentClassId<>0 AND ParentClassId "
                  "NOT IN (SELECT ClassId FROM m_classes));"),
              "0\n");
    ASSERT_TRUE(Project->Save());
    TProject::Release(Project);
    FUI.ClearPrompts();
    Project = new TProject;
    ASSERT_TRUE(Project->OpenMAP(MapPath()));
    EXPECT_TRUE(FUI.Prompts().empty()) << FUI.Prompts().front().Text;
    TGeoFeature* highways = Top()->GetByName("Highways", false);
    ASSERT_NE(highways, nullptr);
    TGeoFeature* pedestrian = highways->ChildFeatures()->GetByName("pedestrian", false);
    ASSERT_NE(pedestrian, nullptr);
    EXPECT_EQ(Sql("SELECT Label FROM features WHERE FeatureClassId=" + std::to_string(pedestrian->FeatureClassId()) + ";"),
              "Walk\n");
    EXPECT_EQ(Wkt("W20"), "LINESTRING (20 10, 20.1 10.1)");
    TGeoFeature* amenities = Top()->GetByName("Amenities", false);
    ASSERT_NE(amenities, nullptr);
    EXPECT_NE(amenities->ChildFeatures()->GetByName("cafe", false), nullptr);
}

// An attribute value without its closing quote is refused naming the attribute and its line,
// not taken to run on over the following tags (where it read way 13 twice).
TEST_F(OsmTest, AValueWithoutItsClosingQuoteIsRefusedNamingItsLine) {
    const std::string path = (FDir / "unclosed.osm").string();
    std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<osm>\n"
                           "<node id=\"1\" lat=\"10\" lon=\"20\"/>\n<node id=\"2\" lat=\"10.1\" lon=\"20.1\"/>\n"
                           "<way id=\"13\"><nd ref=\"1\"/><nd ref=\"2\"/>\n"
                           "<tag k=\"name\" v=\"L/></way>\n"
                           "<way id=\"16\"><nd ref=\"1\"/><nd ref=\"2\"/><tag k=\"highway\" v=\"footway\"/></way>\n"
                           "</osm>\n";
    EXPECT_EQ(RaisedMessage([&] { ImportOSM(Project, path); }),
              "Cannot import " + path + ": the value of the attribute \"v\" at line 6 lacks its closing quote");
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM features;"), "0\n");
}

// A position that is not a finite number, and a tag with more attributes than the readers
// take (by far, or by one), refuse the file naming it and the line, whichever reader reads it
// (UTF-8 the scanner, another encoding the general reader); nothing of it stays, not even the
// class of the shop read before.
TEST_F(OsmTest, APositionThatIsNotAFiniteNumberAndAnOverfullTagAreRefused) {
    auto attributes = [](int Count) {
        std::string text;
        for (int i = 0; i < Count; ++i) text += " a" + std::to_string(i) + "=\"1\"";
        return text;
    };
    const struct {
        const char* What;
        std::string Node;  // on line 3, after a node that is a feature
        const char* Message;
    } cases[] = {
        {"exponent", "<node id=\"2\" lat=\"1e400\" lon=\"2\"/>", "the coordinate at line 3 is not a finite number"},
        {"digits", "<node id=\"2\" lat=\"1\" lon=\"" + std::string(400, '9') + "\"/>",
         "the coordinate at line 3 is not a finite number"},
        {"not a number", "<node id=\"2\" lat=\"nan\" lon=\"2\"/>", "the coordinate at line 3 is not a finite number"},
        {"attributes", "<node id=\"2\" lat=\"1\" lon=\"2\"" + attributes(4000) + "/>", "a tag at line 3 has more than 1000 attributes"},
        {"one attribute too many", "<node id=\"2\" lat=\"1\" lon=\"2\"" + attributes(998) + "/>",
         "a tag at line 3 has more than 1000 attributes"},
    };
    for (const char* encoding : {"UTF-8", "ISO-8859-1"})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(encoding) + " " + c.What);
            const std::string path = (FDir / "bad.osm").string();
            std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"" << encoding << "\"?>\n"
                                << "<osm><node id=\"1\" lat=\"1\" lon=\"2\"><tag k=\"shop\" v=\"bakery\"/></node>\n"
                                << c.Node << "\n</osm>\n";
            const int classes = Project->GeoFeatures()->Count();
            EXPECT_EQ(RaisedMessage([&] { ImportOSM(Project, path); }), "Cannot import " + path + ": " + c.Message);
            EXPECT_EQ(Sql("SELECT COUNT(*) FROM features;"), "0\n");
            EXPECT_EQ(Project->GeoFeatures()->Count(), classes) << "no class stays, as no table of one does";
        }
}

// A tag of as many attributes as the readers take is read whole by either reader: the node of
// 1,000 attributes becomes its shop, the tag of 1,000 attributes after it names it.
TEST_F(OsmTest, ATagOfAsManyAttributesAsTakenIsRead) {
    std::string attributes;
    for (int i = 0; i < 997; ++i) attributes += " a" + std::to_string(i) + "=\"1\"";
    for (const char* encoding : {"UTF-8", "ISO-8859-1"}) {
        SCOPED_TRACE(encoding);
        Sql("DELETE FROM features;");
        const std::string path = (FDir / "full.osm").string();
        std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"" << encoding << "\"?>\n"
                            << "<osm><node id=\"2\" lat=\"1\" lon=\"2\"" << attributes << ">\n"
                            << "<tag k=\"shop\" v=\"bakery\"/><tag k=\"name\" v=\"Full\" x=\"1\"" << attributes
                            << "/>\n</node></osm>\n";
        ImportOSM(Project, path);
        EXPECT_EQ(Sql("SELECT Label, OSMClass FROM features WHERE Key1='N2';"), "Full|bakery\n");
    }
}

// A value holding a reference, a tab or a line break is read as its decoded text, however
// many attributes follow it in its tag (the scanner's records of a tag grow for them).
TEST_F(OsmTest, AValueWithReferencesKeepsItsTextWhateverFollowsIt) {
    const std::string path = (FDir / "decoded.osm").string();
    std::ofstream(path) << "<osm>\n<node id=\"1\" lat=\"51.5\" lon=\"-0.1\">\n"
                           "<tag k=\"name\" v=\"a&amp;b\" a=\"1\" b=\"2\" c=\"3\"/>\n"
                           "<tag k=\"shop\" v=\"bakery\"/>\n"
                           "<tag k=\"note\" v=\"one\ttwo\" a=\"1\" b=\"2\" c=\"3\" d=\"4\" e=\"5\"/>\n"
                           "</node>\n</osm>\n";
    ImportOSM(Project, path);
    EXPECT_EQ(Row("N1"), "bakery|a&b|bakery|shop=bakery;note=one two;\n");
}

// An import into a table smaller than the file builds the features' indexes once after its
// rows: they are there again as they were, and hold every row; an import that fails leaves
// them untouched.
TEST_F(OsmTest, TheFeatureIndexesStayAsTheyWere) {
    const std::string indexes = "SELECT name, sql FROM sqlite_master WHERE tbl_name='features' AND type='index' ORDER BY name;";
    const std::string before = Sql(indexes);
    ASSERT_TRUE(Has(before, "features_Key1"));
    Import();
    EXPECT_EQ(Sql(indexes), before);
    EXPECT_EQ(Sql("PRAGMA integrity_check;"), "ok\n");
    EXPECT_EQ(Sql("SELECT Label FROM features INDEXED BY features_Label WHERE Label='Statue';"), "Statue\n");

    const std::string path = (FDir / "bad.osm").string();
    std::ofstream(path) << "<osm><node id=\"1\" lat=\"x\" lon=\"2\"/></osm>";
    Sql("DELETE FROM features;");
    EXPECT_THROW(ImportOSM(Project, path), Exception);
    EXPECT_EQ(Sql(indexes), before);
}

// An abort stops the read where it is and keeps what was read, committed, whichever reader
// reads the file (UTF-8 the scanner, another encoding the general reader).
TEST_F(OsmTest, AnAbortKeepsWhatWasRead) {
    struct TAbortAtThousand : public TBusyHandler {
        using TBusyHandler::Chat;
        void Chat(const std::string& msg, TMessageType msgType) override {
            if (msg == "Importing 1000 nodes...") Aborted = true;
            TBusyHandler::Chat(msg, msgType);
        }
    };
    for (const char* encoding : {"UTF-8", "ISO-8859-1"}) {
        SCOPED_TRACE(encoding);
        const std::string path = (FDir / "abort.osm").string();
        {
            std::ofstream out(path);
            out << "<?xml version=\"1.0\" encoding=\"" << encoding << "\"?>\n<osm>\n";
            for (int i = 1; i <= 2500; ++i)
                out << " <node id=\"" << i << "\" lat=\"1\" lon=\"2\"><tag k=\"shop\" v=\"bakery\"/></node>\n";
            out << "</osm>\n";
        }
        Sql("DELETE FROM features;");
        TAbortAtThousand busy;
        TBusyHandler* before = &BusyHandler();
        SetBusyHandler(&busy);
        EXPECT_NO_THROW(ImportOSM(Project, path));
        SetBusyHandler(before);
        const int stored = std::stoi(Sql("SELECT COUNT(*) FROM features;"));
        EXPECT_GE(stored, 999);
        EXPECT_LT(stored, 1010);
    }
}

// Nodes are parked in batches and a way's nodes are read together: each way still gets its
// nodes in its own order, whether their ids lie close together or far apart, from a batch
// already parked or from the last, partly filled one; a missing node still drops the way.
TEST_F(OsmTest, WaysGetTheirNodesInOrderFromWhereverTheyWereParked) {
    const std::string path = (FDir / "batches.osm").string();
    {
        std::ofstream out(path);
        out << "<osm>";
        // node i at lon i/50, lat i/100; 70 of them fill one batch and part of the next
        for (int i = 1; i <= 70; ++i)
            out << "<node id=\"" << i << "\" lat=\"" << i / 100.0 << "\" lon=\"" << i / 50.0 << "\"/>";
        out << "<node id=\"100000\" lat=\"0.5\" lon=\"0.25\"/>";
        const auto way = [&](int id, std::vector<int> nodes) {
            out << "<way id=\"" << id << "\">";
            for (int n : nodes) out << "<nd ref=\"" << n << "\"/>";
            out << "<tag k=\"highway\" v=\"residential\"/></way>";
        };
        way(1, {5, 3, 4});
        way(2, {1, 100000, 70});
        way(3, {69, 75, 70});
        way(4, {68, 70, 69, 66});
        way(5, {10, 100001, 11});
        out << "</osm>";
    }
    ImportOSM(Project, path);
    const std::pair<const char*, const char*> cases[] = {
        {"W1", "LINESTRING (0.1 0.05, 0.06 0.03, 0.08 0.04)"},
        {"W2", "LINESTRING (0.02 0.01, 0.25 0.5, 1.4 0.7)"},
        {"W3", "none"},
        {"W4", "LINESTRING (1.36 0.68, 1.4 0.7, 1.38 0.69, 1.32 0.66)"},
        {"W5", "none"},
    };
    for (const auto& [key, wkt] : cases) EXPECT_EQ(Wkt(key), wkt) << key;
}

// Nodes in rising id order are kept in memory, the others parked in the table: a way gets its
// nodes from both, in its own order; a node or way id given twice fails the import either way.
TEST_F(OsmTest, WaysGetTheirNodesFromMemoryAndTableAlike) {
    const std::string path = (FDir / "order.osm").string();
    {
        std::ofstream out(path);
        out << "<osm>";
        const auto node = [&](int i) {
            out << "<node id=\"" << i << "\" lat=\"" << i / 100.0 << "\" lon=\"" << i / 50.0 << "\"/>";
        };
        // the odd ids rise (memory), the even ones come after a higher id (table)
        for (int i = 1; i <= 70; i += 2) node(i);
        out << "<node id=\"100000\" lat=\"0.5\" lon=\"0.25\"/>";
        for (int i = 2; i <= 70; i += 2) node(i);
        const auto way = [&](int id, std::vector<int> nodes) {
            out << "<way id=\"" << id << "\">";
            for (int n : nodes) out << "<nd ref=\"" << n << "\"/>";
            out << "<tag k=\"highway\" v=\"residential\"/></way>";
        };
        way(1, {5, 3, 4});
        way(2, {1, 100000, 70});
        way(3, {69, 75, 70});
        way(4, {68, 70, 69, 66});
        out << "</osm>";
    }
    ImportOSM(Project, path);
    const std::pair<const char*, const char*> cases[] = {
        {"W1", "LINESTRING (0.1 0.05, 0.06 0.03, 0.08 0.04)"},
        {"W2", "LINESTRING (0.02 0.01, 0.25 0.5, 1.4 0.7)"},
        {"W3", "none"},
        {"W4", "LINESTRING (1.36 0.68, 1.4 0.7, 1.38 0.69, 1.32 0.66)"},
    };
    for (const auto& [key, wkt] : cases) EXPECT_EQ(Wkt(key), wkt) << key;

    const std::string way = "<way id=\"5\"><nd ref=\"1\"/><nd ref=\"2\"/></way>";
    const std::string twice[] = {
        "<node id=\"1\" lat=\"1\" lon=\"1\"/><node id=\"2\" lat=\"1\" lon=\"1\"/><node id=\"1\" lat=\"2\" lon=\"2\"/>",
        "<node id=\"9\" lat=\"1\" lon=\"1\"/><node id=\"2\" lat=\"1\" lon=\"1\"/><node id=\"2\" lat=\"2\" lon=\"2\"/>",
        // ways likewise: the second after it, or after a lower id
        "<node id=\"1\" lat=\"1\" lon=\"1\"/><node id=\"2\" lat=\"1\" lon=\"1\"/>" + way + way,
        "<node id=\"1\" lat=\"1\" lon=\"1\"/><node id=\"2\" lat=\"1\" lon=\"1\"/>" + way +
            "<way id=\"3\"><nd ref=\"1\"/><nd ref=\"2\"/></way>" + way,
    };
    for (const std::string& nodes : twice) {
        SCOPED_TRACE(nodes);
        std::ofstream(path) << "<osm>" << nodes << "<node id=\"50\" lat=\"3\" lon=\"3\"><tag k=\"shop\" v=\"bakery\"/></node></osm>";
        const std::string before = Sql("SELECT COUNT(*) FROM features;");
        EXPECT_THROW(ImportOSM(Project, path), Exception);
        EXPECT_EQ(Sql("SELECT COUNT(*) FROM features;"), before);
    }
}


// Nodes kept in memory fill pieces of a fixed size (some 175,000 nodes each): a way gets its
// nodes from either side of where one piece ends and the next begins, and from the last.
TEST_F(OsmTest, WaysGetTheirNodesAcrossThePiecesOfMemory) {
    const std::string path = (FDir / "pieces.osm").string();
    {
        std::ofstream out(path);
        out << "<osm>";
        // node i at lat (i % 100) / 100, lon (i / 100 % 100) / 100
        for (int i = 1; i <= 200000; ++i)
            out << "<node id=\"" << i << "\" lat=\"" << (i % 100) / 100.0 << "\" lon=\"" << (i / 100 % 100) / 100.0
                << "\"/>\n";
        out << "<way id=\"1\"><nd ref=\"174761\"/><nd ref=\"174762\"/><nd ref=\"174763\"/><nd ref=\"199999\"/>"
               "<nd ref=\"1\"/><tag k=\"highway\" v=\"residential\"/></way></osm>";
    }
    ImportOSM(Project, path);
    EXPECT_EQ(Wkt("W1"), "LINESTRING (0.47 0.61, 0.47 0.62, 0.47 0.63, 0.99 0.99, 0 0.01)");
}

// blocks.osm (python3 make-blocks.py > blocks.osm, beside it) is laid out as large extracts
// are, with the cases parked apart: ids far apart, nodes and ways after a higher id, a
// multipolygon whose ways were parked both ways. Every row the import writes (classes,
// features with their keys, labels, tags, positions and geometry bytes, attribute values) is
// what blocks.rows holds: the rows the import gave before the parking of nodes and ways was
// made compact, read by the sqlite3 shell. The classes with attribute columns are made first.
TEST_F(OsmTest, AnExtractImportsToTheRowsItAlwaysGave) {
    const std::pair<const char*, std::vector<const char*>> columns[] = {
        {"Highways", {"highway", "bridge", "level"}},
        {"Shops", {"shop", "opening_hours"}},
    };
    std::string dump;
    for (const auto& [name, cols] : columns) {
        TGeoFeature* f = NewClass(name, {});
        TSQLClass* cls = f->TarvikClass();
        ASSERT_NE(cls, nullptr);
        if (!cls->GetAttributeTable()) cls->CreateAttributeTable();
        for (const char* c : cols)
            f->ProjectDatabase()->Execute("ALTER TABLE " + QuoteName(cls->AttributeTable) + " ADD COLUMN " + c + " TEXT");
        std::string select = "SELECT f.Key1";
        for (const char* c : cols) select += std::string(", IFNULL(a.") + c + ", '-')";
        dump += select + " FROM " + QuoteName(cls->AttributeTable) +
                " a JOIN features f ON f.FeatureId=a.FeatureId ORDER BY f.Key1;";
    }
    ImportOSM(Project, (Fixtures / "osm" / "blocks.osm").string());
    const std::string rows =
        Sql("SELECT p.ClassName, c.ClassName FROM m_classes c LEFT JOIN m_classes p ON p.ClassId=c.ParentClassId "
            "ORDER BY c.ClassId;"
            "SELECT f.Key1, c.ClassName, IFNULL(f.Label,'-'), IFNULL(f.OSMClass,'-'), "
            "replace(IFNULL(f.OSMTags,''), char(13,10), ';'), f.Easting, f.Northing, IFNULL(f.Length,'-'), "
            "IFNULL(f.Area,'-'), IFNULL(f.Orientation,'-'), hex(f.Geometry) "
            "FROM features f JOIN m_classes c ON c.ClassId=f.FeatureClassId ORDER BY f.Key1;" +
            dump);
    std::ifstream expected(Fixtures / "osm" / "blocks.rows", std::ios::binary);
    const std::string want{std::istreambuf_iterator<char>(expected), std::istreambuf_iterator<char>()};
    EXPECT_EQ(rows, want);
    // ogrinfo (OSM driver) reads the same shapes from the file (its "40.0" written as 40 here)
    const std::pair<const char*, const char*> shapes[] = {
        {"W1", "LINESTRING (10 40, 10.001 40, 10.002 40, 10.003 40, 10.004 40, 10.005 40, 10.006 40, 10.007 40, "
               "10.008 40, 10.009 40)"},
        {"W11", "POLYGON ((10.001 40.001, 10.002 40.001, 10.002 40.002, 10.001 40.002, 10.001 40.001))"},
        // the same ring as ogrinfo's (10.004 40.004, 10.005 40.004, 10.005 40.005, 10.004 40.004), begun at its
        // third vertex where the second way joins the first
        {"R1", "POLYGON ((10.005 40.005, 10.004 40.004, 10.005 40.004, 10.005 40.005))"},
    };
    for (const auto& [key, wkt] : shapes) EXPECT_EQ(Wkt(key), wkt) << key;
    // POINT (10.005 40.005), a point's position kept to a step of the system's accuracy
    double x = 0, y = 0;
    ASSERT_EQ(std::sscanf(Wkt("N56").c_str(), "POINT (%lf %lf)", &x, &y), 2);
    EXPECT_NEAR(x, 10.005, 1e-9);
    EXPECT_NEAR(y, 40.005, 1e-9);
}

}  // namespace
}  // namespace tarvik
