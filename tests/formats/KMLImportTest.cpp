// KML and KMZ import: files written by ogr2ogr arrive with the coordinates ogrinfo reports;
// folders become nested classes; archives are read by their KML entry.
#include "core/Busy.h"
#include "core/MapObjects.h"
#include "data/SQLiteConnection.h"
#include "data/SQLiteTestSupport.h"
#include "features/Entities.h"
#include "features/FeatureProjectFixture.h"
#include "formats/FormatsTestSupport.h"
#include "formats/KML.h"
#include "formats/PeerReading.h"
#include "geometry/WKB.h"
#include "project/MapDatabases.h"
#include "support/FileContents.h"
#include "support/PeakMemory.h"
#include "support/RaisedMessage.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <time.h>
#include <string>

namespace tarvik {
namespace {

using formats_test::Fixtures;

class KMLImportTest : public features_test::TFeatureProjectTest {
protected:
    void SetUp() override {
        TFeatureProjectTest::SetUp();
        Project->SetProjection(Project->WGS84());
    }
    // "label WKT" of each live feature of the class, by id.
    std::string Content(TGeoFeature* f) {
        return Sql("SELECT FeatureId FROM features WHERE FeatureClassId=" + std::to_string(f->FeatureClassId()) +
                   " AND Deleted IS NULL ORDER BY FeatureId;");
    }
    std::string Wkt(TGeoFeature* f, int64_t id) {
        auto wkb = f->GetWKB(id);
        return wkb ? wkb->GetWKT() : "none";
    }
    std::vector<std::string> Shapes(TGeoFeature* f) {
        std::vector<std::string> out;
        std::istringstream ids(Content(f));
        for (std::string line; std::getline(ids, line);)
            if (!line.empty()) out.push_back(Wkt(f, std::stoll(line)));
        return out;
    }
    std::string Labels(TGeoFeature* f) {
        return Sql("SELECT Label FROM features WHERE FeatureClassId=" + std::to_string(f->FeatureClassId()) +
                   " AND Deleted IS NULL ORDER BY FeatureId;");
    }
    std::string WriteKml(const std::string& name, const std::string& body) {
        const std::string path = (FDir / name).string();
        std::ofstream(path) << "<?xml version=\"1.0\"?><kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>"
                            << body << "</Document></kml>";
        return path;
    }
    TGeoFeature* Group(const std::string& stem) { return Top()->GetByName("(imported KML) " + stem, false); }
};

// ogrinfo reports for places.kml: POINT Z (10.5 59.25 120), LINESTRING (10 59,10.25 59.5,
// 10.75 59.75), POLYGON with one hole; names AT&T, Road, Park.
TEST_F(KMLImportTest, OgrWrittenFilesArriveAsOgrinfoReportsThem) {
    // The KML driver writes the layer as a folder, LIBKML as a nested document (no folder):
    // its placemarks go to "Placemarks".
    const std::pair<const char*, const char*> files[] = {{"places.kml", "places"},
                                                         {"places_libkml.kml", "Placemarks"},
                                                         {"places.kmz", "places"},
                                                         {"image_first.kmz", "places"}};
    for (const auto& [file, className] : files) {
        SCOPED_TRACE(file);
        const std::string path = (Fixtures / "kml" / file).string();
        ASSERT_TRUE(ImportKML(*Top(), path, nullptr));
        const std::string stem = std::filesystem::path(path).stem().string();
        TGeoFeature* group = Group(stem);
        ASSERT_NE(group, nullptr);
        TGeoFeature* places = group->ChildFeatures()->GetByName(className, false);
        ASSERT_NE(places, nullptr);
        EXPECT_EQ(Labels(places), "AT&T\nRoad\nPark\n");
        const auto shapes = Shapes(places);
        ASSERT_EQ(shapes.size(), 3u);
        EXPECT_NE(shapes[0].find("10.5 59.25"), std::string::npos) << shapes[0];
        EXPECT_EQ(shapes[0].find("120"), std::string::npos) << "the altitude is dropped: " << shapes[0];
        EXPECT_NE(shapes[1].find("10 59, 10.25 59.5, 10.75 59.75"), std::string::npos) << shapes[1];
        // The polygon arrives as an area with its hole (outer ring anticlockwise, hole clockwise).
        EXPECT_EQ(shapes[2], "POLYGON ((11 60, 12 60, 12 61, 11 61, 11 60), (11.25 60.25, 11.5 60.5, 11.5 60.25, 11.25 60.25))");
        const TFeatureTypes5 allowed = places->GetAllowedTypes();
        EXPECT_TRUE(allowed.Contains(TFeatureType5::ft5Points));
        EXPECT_TRUE(allowed.Contains(TFeatureType5::ft5Lines));
        EXPECT_TRUE(allowed.Contains(TFeatureType5::ft5Polygons));
    }
}

// Files GDAL writes, read as GDAL reads them: holes stay holes (also an enclave filled by
// another placemark, and an island in a lagoon), every part of a multi-geometry and every kind
// of a collection is kept, and a KMZ whose main document only links its layer is read whole.
TEST_F(KMLImportTest, GdalWrittenFilesAgreeWithGdalsReading) {
    struct Case {
        const char* file;
        const char* layerClass;  // where the placemarks land
    };
    const Case cases[] = {
        {"exchange/places.kml", "places"},  // the KML driver's folder
        {"exchange/places.kmz", "places"},  // the linked layer document, named after its file
        // A track of 3000 points, whose coordinates reach the reader in many pieces.
        {"kml/trail.kml", "trail"},
        // Each ring's role is the file's: a square beside a small ring on the antimeridian
        // stays two areas (no hole), and an island in a pond is a polygon of its own.
        {"kml/antimeridian.kml", "antimeridian"},
        {"kml/antimeridian_libkml.kml", "Placemarks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = (Fixtures / c.file).string();
        ASSERT_TRUE(ImportKML(*Top(), path, nullptr));
        TGeoFeature* group = Group(std::filesystem::path(path).stem().string());
        ASSERT_NE(group, nullptr);
        TGeoFeature* layer = group->ChildFeatures()->GetByName(c.layerClass, false);
        ASSERT_NE(layer, nullptr);
        const std::string ours = formats_test::FeatureLines(*group, formats_test::ByLabel);
        EXPECT_EQ(formats_test::PeerDifferences("ogr '" + path + "' Name", ours, FDir, Project->Accuracy()), "");
        // Written out again as identifiable placemarks, GDAL reads the same (an area's
        // placemark carries its label point beside it).
        const std::string out = (FDir / "again.kml").string();
        KMLExportAnswers().OpenAfterExport = false;
        TEntityIterator it(group, true);
        ASSERT_TRUE(ExportKML(out, it, true, false, false, "", "", "", "", 1));
        EXPECT_EQ(formats_test::PeerDifferences("--skip-label-points ogr '" + out + "' Name", ours, FDir, Project->Accuracy()), "");
        group->Delete();
    }
}

TEST_F(KMLImportTest, FoldersBecomeNestedClasses) {
    const std::string pm = "<Placemark><name>p</name><Point><coordinates>1,2</coordinates></Point></Placemark>";
    const std::string path = WriteKml(
        "folders.kml", pm +  // before any folder: "Placemarks"
                           "<Folder><name>A</name>" + pm +
                           "<Folder><name>B</name>" + pm + "</Folder>" +
                           "<Folder>" + pm + "</Folder>" +  // unnamed inside A: A's level stays
                           "<Folder><name>C</name>" + pm + "</Folder>" +
                           "</Folder>"
                           "<Folder><name>A</name>" + pm + "</Folder>");  // same name: same class
    ASSERT_TRUE(ImportKML(*Top(), path, nullptr));
    TGeoFeature* group = Group("folders");
    ASSERT_NE(group, nullptr);
    TGeoFeature* placemarks = group->ChildFeatures()->GetByName("Placemarks", false);
    TGeoFeature* a = group->ChildFeatures()->GetByName("A", false);
    ASSERT_TRUE(placemarks && a);
    EXPECT_EQ(group->ChildFeatures()->Count(), 2);
    TGeoFeature* b = a->ChildFeatures()->GetByName("B", false);
    TGeoFeature* c = a->ChildFeatures()->GetByName("C", false);
    ASSERT_TRUE(b && c) << "C stays inside A after the unnamed folder";
    EXPECT_EQ(Shapes(placemarks).size(), 1u);
    EXPECT_EQ(Shapes(b).size(), 2u) << "the unnamed folder's placemark lands in B, the class last started";
    EXPECT_EQ(Shapes(c).size(), 1u);
    EXPECT_EQ(Shapes(a).size(), 2u);
}

TEST_F(KMLImportTest, BrokenInputsRaiseOrImportNothing) {
    const int before = Top()->Count();
    EXPECT_FALSE(ImportKML(*Top(), WriteKml("empty.kml", ""), nullptr));
    EXPECT_EQ(Top()->Count(), before) << "no empty group stays behind";
    const std::string notZip = (FDir / "bad.kmz").string();
    std::ofstream(notZip) << "not an archive";
    EXPECT_THROW(ImportKML(*Top(), notZip, nullptr), Exception);
    EXPECT_THROW(ImportKML(*Top(), (FDir / "missing.kml").string(), nullptr), Exception);
}

// Coordinates are read as their text arrives, in pieces of the reader's choosing: wherever the
// pieces fall, a list reads as its whole text does, also where a blank stands beside a comma.
TEST_F(KMLImportTest, CoordinatesReadInPiecesAsTheirWholeText) {
    const struct {
        const char* Tail;
        size_t Points;  // read of the tail
    } cases[] = {
        {"1,2 3 ,4 5, 6", 3},       // a blank beside a comma is inside the tuple, as ogrinfo reads it
        {"1.,2. 3.,4.", 2},         // numbers ending in a point
        {"1,2,3 4,5,6 7e1,8e-1", 3},  // altitudes, exponents
    };
    std::string run;
    for (int i = 0; i < 200; ++i) run += "10." + std::to_string(1000 + i) + ",59.5 ";
    int n = 0;
    for (const auto& c : cases)
        for (size_t pad = 0; pad < 300; pad += 23) {
            SCOPED_TRACE(std::string(c.Tail) + " after " + std::to_string(pad) + " blanks");
            const std::string name = "pieces" + std::to_string(++n);
            ImportKML(*Top(), WriteKml(name + ".kml", "<Placemark><LineString><coordinates>" + run + std::string(pad, ' ') +
                                                          c.Tail + "</coordinates></LineString></Placemark>"),
                      nullptr);
            TGeoFeature* group = Group(name);
            ASSERT_NE(group, nullptr);
            const auto shapes = Shapes(group->ChildFeatures()->GetByName("Placemarks", false));
            ASSERT_EQ(shapes.size(), 1u);
            EXPECT_EQ(size_t(std::count(shapes[0].begin(), shapes[0].end(), ',')) + 1, 200 + c.Points);
            group->Delete();
        }
}

// A document cut short keeps the placemarks that ended before the cut and says which those
// are, naming the line of the cut: a download that stopped at 60% of ogr2ogr's trail.kml ends
// inside the track's coordinates (the 40 stops before it stay, the track does not), and a
// placemark left unclosed in a file that ends after the next one leaves only that next one
// (the unclosed one is not imported).
TEST_F(KMLImportTest, FileCutShortKeepsWhatEndedBeforeAndSaysSo) {
    const std::string whole = FileText((Fixtures / "kml" / "trail.kml").string());
    const struct {
        const char* what;
        std::string name, text;
        std::string inside, folder;  // the element open at the cut, the class of the placemarks
        std::string imported;        // the message's account of what was imported
        int entities;
        std::string firstLabel, lastLabel;
    } cases[] = {
        {"a download stopped part way", "trail.kml", whole.substr(0, whole.size() * 6 / 10), "coordinates", "trail",
         "The 40 placemarks that ended before the cut were imported; the placemark open at the cut was not.", 40,
         "Stop 0", "Stop 39"},
        {"a placemark left unclosed", "unclosed.kml",
         "<kml><Document>\n<Placemark><name>a</name><Point><coordinates>1,2</coordinates></Point>\n"
         "<Placemark><name>b</name><Point><coordinates>3,4</coordinates></Point></Placemark>\n",
         "placemark", "Placemarks",
         "The one placemark that ended before the cut was imported; the placemark open at the cut was not.", 1,
         "b", "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = (FDir / c.name).string();
        std::ofstream(path, std::ios::binary) << c.text;
        BusyHandler().Errors.clear();
        ASSERT_TRUE(ImportKML(*Top(), path, nullptr));
        const int line = int(std::count(c.text.begin(), c.text.end(), '\n')) + 1;
        ASSERT_EQ(BusyHandler().Errors.size(), 1u);
        EXPECT_EQ(BusyHandler().Errors[0], path + " is damaged: it ends inside <" + c.inside + "> at line " +
                                               std::to_string(line) + ", cut short. " + c.imported);
        TGeoFeature* group = Group(std::filesystem::path(c.name).stem().string());
        TGeoFeature* placemarks = group ? group->ChildFeatures()->GetByName(c.folder, false) : nullptr;
        ASSERT_NE(placemarks, nullptr);
        EXPECT_EQ(int(Shapes(placemarks).size()), c.entities);
        const std::string labels = Labels(placemarks);
        EXPECT_TRUE(labels.starts_with(c.firstLabel + "\n") && labels.ends_with(c.lastLabel + "\n")) << labels;
    }
}

// Archives of a few kilobytes that inflate to a name of 100 MB or to 5 million points: each is
// refused once what it would keep passes the limit, long before its size shows in memory.
TEST_F(KMLImportTest, ArchivesInflatingBeyondTheLimitsAreRefusedInLittleMemory) {
    const struct {
        const char* File;
        const char* Message;
        double Megabytes;
    } cases[] = {
        {"long_name.kmz", ": the text of <name> at line 1 is longer than 1048576 bytes", 40},
        {"many_points.kmz", ": the placemark ending at line 1 has more than 4194304 points", 150},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        const std::string path = (Fixtures / "kml" / c.File).string();
        const int before = Top()->Count();
        test::ResetPeakMemory();
        const double start = test::ResidentMegabytes();
        EXPECT_EQ(RaisedMessage([&] { ImportKML(*Top(), path, nullptr); }), "Cannot import " + path + c.Message);
        EXPECT_LT(test::PeakMegabytes() - start, c.Megabytes);
        EXPECT_EQ(Top()->Count(), before) << "no group stays without a placemark";
    }
}

// A document refused part way names the file and the line, and leaves the project as it was:
// neither its group nor the placemarks that ended before the refusal stay. Refused: a name
// over its limit, a folder too deep, an element of any name too deep, a tag with too many
// attributes (far more, or one more), a coordinate that is not a finite number (too large to
// hold, however it is written).
TEST_F(KMLImportTest, RefusedPartWayLeavesNothing) {
    const std::string pm = "<Placemark><name>p</name><Point><coordinates>1,2</coordinates></Point></Placemark>";
    const std::string longName = "<Placemark><name>" + std::string((1 << 20) + 1, 'n') + "</name></Placemark>";
    std::string deep;
    for (int i = 1; i <= 101; ++i) deep += "<Folder><name>d" + std::to_string(i) + "</name>\n";
    // Elements of no meaning to the import, one a line from line 2: the 255th is the 257th
    // element open, with kml and Document around them.
    std::string deepElements;
    for (int i = 1; i <= 300; ++i) deepElements += "<a>\n";
    auto attributes = [](int Count) {
        std::string tag = "<Placemark";
        for (int i = 0; i < Count; ++i) tag += " a" + std::to_string(i) + "=\"1\"";
        return tag + "><name>q</name></Placemark>";
    };
    auto point = [](const std::string& Coordinates) {
        return "<Placemark><name>q</name><Point>\n<coordinates>" + Coordinates + "</coordinates></Point></Placemark>";
    };
    const struct {
        const char* Name;
        std::string Body;
        int Kept;
        std::string Message;
    } cases[] = {
        {"after", "<Folder><name>A</name>" + pm + pm + longName + pm + "</Folder>", 2,
         ": the text of <name> at line 1 is longer than 1048576 bytes"},
        {"first", longName + pm, 0, ": the text of <name> at line 1 is longer than 1048576 bytes"},
        {"deep", "<Folder><name>A</name>" + pm + pm + "</Folder>" + deep, 2,
         ": the folder named at line 101 lies more than 100 folders deep"},
        {"deep elements", "<Folder><name>A</name>" + pm + pm + "</Folder>\n" + deepElements, 2,
         ": the element <a> at line 256 lies more than 256 elements deep"},
        {"attributes", "<Folder><name>A</name>" + pm + pm + "</Folder>\n" + attributes(4000), 2,
         ": a tag at line 2 has more than 1000 attributes"},
        {"one attribute too many", "<Folder><name>A</name>" + pm + pm + "</Folder>\n" + attributes(1001), 2,
         ": a tag at line 2 has more than 1000 attributes"},
        {"exponent", "<Folder><name>A</name>" + pm + pm + point("1e400,2") + "</Folder>", 2,
         ": the coordinate at line 2 is not a finite number"},
        {"digits", "<Folder><name>A</name>" + pm + pm + point("10," + std::string(1000, '9')) + "</Folder>", 2,
         ": the coordinate at line 2 is not a finite number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = WriteKml(std::string(c.Name) + ".kml", c.Body);
        const int before = Top()->Count();
        const std::string message = RaisedMessage([&] { ImportKML(*Top(), path, nullptr); });
        EXPECT_EQ(message, "Cannot import " + path + c.Message);
        EXPECT_EQ(Group(c.Name), nullptr);
        EXPECT_EQ(Top()->Count(), before);
        // Nothing of what came before stays in the database either.
        EXPECT_EQ(Sql("SELECT COUNT(*) FROM features WHERE Label='p';"), "0\n") << c.Kept;
    }
}

// The work of importing folders of many shapes, counted: the statements run on the project
// database and the changes objects receive. Four times the folders cost four times the work,
// not sixteen times: a new class asks the database as much at any depth and among any number
// of others, and tells the levels above it once. The shapes: a chain of folders of one name;
// parents each holding a folder of one name, as exports of tracks and their points write
// them; and folders of one name whose class had to take another, its table's name being
// taken by a folder before them ("A B" and "A-B" both name the table ..._a_b), which share
// that one class.
TEST_F(KMLImportTest, FolderShapesImportInWorkProportionalToTheirFolders) {
    const std::string pm = "<Placemark><name>p</name><Point><coordinates>1,2</coordinates></Point></Placemark>";
    const struct {
        const char* What;
        int Folders;  // of the smaller file
        std::function<std::string(int)> Body;
        std::function<void(TGeoFeature& Group, int Folders)> Check;
    } cases[] = {
        {"nested", 20,
         [&](int n) {
             std::string body;
             for (int i = 0; i < n; ++i) body += "<Folder><name>f</name>";
             body += pm;
             for (int i = 0; i < n; ++i) body += "</Folder>";
             return body;
         },
         [&](TGeoFeature& group, int n) {
             TGeoFeature* level = &group;
             for (int i = 0; i < n && level; ++i) level = level->ChildFeatures()->Count() == 1 ? level->ChildFeatures()->GetItem(0) : nullptr;
             ASSERT_NE(level, nullptr);
             EXPECT_EQ(level->ChildFeatures()->Count(), 0);
             EXPECT_EQ(Labels(level), "p\n");
         }},
        {"parents", 50,
         [&](int n) {
             std::string body;
             for (int i = 0; i < n; ++i) body += "<Folder><name>p" + std::to_string(i) + "</name><Folder><name>f</name>" + pm + "</Folder></Folder>";
             return body;
         },
         [&](TGeoFeature& group, int n) {
             ASSERT_EQ(group.ChildFeatures()->Count(), n);
             TGeoFeature* last = group.ChildFeatures()->GetByName("p" + std::to_string(n - 1), false);
             ASSERT_NE(last, nullptr);
             ASSERT_NE(last->ChildFeatures()->GetByName("f", false), nullptr);
             EXPECT_EQ(Labels(last->ChildFeatures()->GetByName("f", false)), "p\n");
         }},
        {"renamed", 250,
         [&](int n) {
             std::string body = "<Folder><name>A B</name>" + pm + "</Folder>";
             for (int i = 0; i < n; ++i) body += "<Folder><name>A-B</name>" + pm + "</Folder>";
             return body;
         },
         [&](TGeoFeature& group, int n) {
             ASSERT_EQ(group.ChildFeatures()->Count(), 2);
             TGeoFeature* shared = group.ChildFeatures()->GetByName("A-B (2)", false);
             ASSERT_NE(shared, nullptr);
             std::string labels;
             for (int i = 0; i < n; ++i) labels += "p\n";
             EXPECT_EQ(Labels(shared), labels);
         }},
    };
    auto* connection = dynamic_cast<TSQLiteConnection*>(Project->ProjectDB()->SQLConnection());
    ASSERT_NE(connection, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        int statements[2];
        int64_t changes[2];
        for (int i = 0; i < 2; ++i) {
            const int folders = c.Folders * (i ? 4 : 1);
            const std::string stem = std::string(c.What) + std::to_string(folders);
            const std::string path = WriteKml(stem + ".kml", c.Body(folders));
            const int64_t changesBefore = TMapObject::ChangesReceived();
            {
                sqlite_test::TStatementCount counter(*connection);
                ASSERT_TRUE(ImportKML(*Top(), path, nullptr));
                statements[i] = int(counter.Statements);
            }
            changes[i] = TMapObject::ChangesReceived() - changesBefore;
            TGeoFeature* group = Group(stem);
            ASSERT_NE(group, nullptr);
            c.Check(*group, folders);
        }
        RecordProperty(std::string(c.What) + " statements", std::to_string(statements[0]) + " " + std::to_string(statements[1]));
        RecordProperty(std::string(c.What) + " changes", std::to_string(changes[0]) + " " + std::to_string(changes[1]));
        EXPECT_LT(statements[1], 5 * statements[0]) << statements[0] << " statements, then " << statements[1];
        EXPECT_LT(changes[1], 5 * changes[0]) << changes[0] << " changes received, then " << changes[1];
    }
}

// A project of many one-placemark folders (each parent a group holding one folder with its
// placemark, as exports of tracks write them) is saved and reopened with every placemark where
// it was put: each class's index walked over the placemark's surroundings, as drawing walks it,
// and searched at its point, as a click is, gives that placemark, and a group gives none. The
// index file holds a page for each class with a placemark and none for a group. A second import
// into the reopened project makes a group of its own, as whole, beside the first.
TEST_F(KMLImportTest, ManyFoldersReopenWithEveryPlacemarkDrawnAndFound) {
    const int folders = 200;
    auto where = [](int i) { return TDPoint{-170 + 0.5 * i, 10 + 0.1 * i}; };
    std::string body;
    for (int i = 0; i < folders; ++i) {
        char coordinates[64];
        std::snprintf(coordinates, sizeof coordinates, "%.1f,%.1f", where(i).X, where(i).Y);
        body += "<Folder><name>folder " + std::to_string(i) + "</name><Folder><name>inner</name><Placemark><name>p" +
                std::to_string(i) + "</name><Point><coordinates>" + coordinates +
                "</coordinates></Point></Placemark></Folder></Folder>\n";
    }
    const std::string path = WriteKml("many.kml", body);
    auto reopen = [&] {
        ASSERT_TRUE(Project->Save());
        TProject::Release(Project);
        Project = new TProject;
        ASSERT_TRUE(Project->OpenMAP(MapPath()));
    };
    auto expectWhole = [&](const std::string& GroupName) {
        SCOPED_TRACE(GroupName);
        TGeoFeature* group = Top()->GetByName(GroupName, false);
        ASSERT_NE(group, nullptr);
        ASSERT_EQ(group->ChildFeatures()->Count(), folders);
        for (int i = 0; i < folders; ++i) {
            SCOPED_TRACE(i);
            const TDPoint p = where(i);
            const TDRect around(p.X - 1, p.Y - 1, p.X + 1, p.Y + 1);
            TGeoFeature* parent = group->ChildFeatures()->GetByName("folder " + std::to_string(i), false);
            ASSERT_NE(parent, nullptr);
            EXPECT_EQ(parent->GetEntityCount(around, false), 0);
            TGeoFeature* inner = parent->ChildFeatures()->GetByName("inner", false);
            ASSERT_NE(inner, nullptr);
            // Its neighbours lie within the rectangle too: each class draws its own only.
            EXPECT_EQ(inner->GetEntityCount(around, false), 1);
            std::unique_ptr<TEntity> found(inner->GetEntityAt(p, 1e-6));
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->GetLabelStr(), "p" + std::to_string(i));
        }
    };
    ASSERT_TRUE(ImportKML(*Top(), path, nullptr));
    reopen();
    expectWhole("(imported KML) many");
    const auto f2dBytes = std::filesystem::file_size(FDir / "p.f2d");
    // A page each for the classes with a placemark, and the file's own (its header and the
    // list of the trees' roots).
    EXPECT_LE(f2dBytes, uintmax_t(folders + 4) * 65536) << f2dBytes / 65536 << " pages";
    ASSERT_TRUE(ImportKML(*Top(), path, nullptr));
    reopen();
    expectWhole("(imported KML) many");
    expectWhole("(imported KML) many (2)");
}

// Every character of a name arrives, references and the blanks between them included.
TEST_F(KMLImportTest, NamesKeepEveryCharacterOfTheirText) {
    const std::pair<const char*, const char*> cases[] = {
        {"\xE6\x9D\xB1\xE4\xBA\xAC &amp; &lt;Tokyo&gt;", "\xE6\x9D\xB1\xE4\xBA\xAC & <Tokyo>"},
        {" &amp; ", " & "},
        {"AT&amp;T <![CDATA[& co]]>", "AT&T & co"},
    };
    int n = 0;
    for (const auto& [written, read] : cases) {
        SCOPED_TRACE(written);
        const std::string name = "names" + std::to_string(++n);
        ASSERT_TRUE(ImportKML(*Top(), WriteKml(name + ".kml", std::string("<Placemark><name>") + written +
                                                                    "</name><Point><coordinates>1,2</coordinates></Point></Placemark>"),
                              nullptr));
        EXPECT_EQ(Labels(Group(name)->ChildFeatures()->GetByName("Placemarks", false)), std::string(read) + "\n");
    }
}

// The processor time of the import of a file, the least of three runs: on a busy machine one
// run in two can pay for others' memory traffic.
double ImportSeconds(TGeoFeatures& Features, const std::string& Path, const std::string& Stem) {
    double least = 1e9;
    for (int run = 0; run < 3; ++run) {
        timespec a{}, b{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
        ImportKML(Features, Path, nullptr);
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
        least = std::min(least, double(b.tv_sec - a.tv_sec) + double(b.tv_nsec - a.tv_nsec) * 1e-9);
        if (run < 2)
            if (TGeoFeature* group = Features.GetByName("(imported KML) " + Stem, false)) group->Delete();
    }
    return least;
}

// One long piece of a document (coordinates, a CDATA description, a comment)
// is read in time proportional to its length: four times as long takes about four times as
// long, not sixteen. At four times the length each is over the XML library's 10 MB limit for
// one text (the coordinates are over 4 MB), and the placemark arrives whole.
TEST_F(KMLImportTest, LongPiecesReadInTimeProportionalToTheirLength) {
    // Tuples of one length, each a little east of the one before.
    const size_t tupleLength = std::string("10.0000000,59.25,0 ").size();
    auto tuple = [](size_t i) {
        char t[32];
        std::snprintf(t, sizeof t, "10.%07zu,59.25,0 ", i % 10000000);
        return std::string(t);
    };
    const struct {
        const char* What;
        size_t Bytes;  // of the shorter piece
        std::function<std::string(size_t)> Body;
        size_t Points;  // per byte of the piece, times Bytes
    } cases[] = {
        {"coordinates", 1 << 20,
         [&](size_t n) {
             std::string run;
             run.reserve(n);
             for (size_t i = 0; run.size() + tupleLength <= n; ++i) run += tuple(i);
             return "<Placemark><name>c</name><LineString><coordinates>" + run + "</coordinates></LineString></Placemark>";
         },
         1},
        {"CDATA description", 3 << 20,
         [](size_t n) {
             return "<Placemark><name>c</name><description><![CDATA[" + std::string(n, 'd') +
                    "]]></description><Point><coordinates>1,2</coordinates></Point></Placemark>";
         },
         0},
        {"comment", 3 << 20,
         [](size_t n) {
             return "<!--" + std::string(n, 'c') + "--><Placemark><name>c</name><Point><coordinates>1,2</coordinates></Point></Placemark>";
         },
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        double seconds[2];
        for (int i = 0; i < 2; ++i) {
            const size_t bytes = c.Bytes * (i ? 4 : 1);
            const std::string stem = "long" + std::to_string(i);
            const std::string path = WriteKml(stem + ".kml", c.Body(bytes));
            seconds[i] = ImportSeconds(*Top(), path, stem);
            TGeoFeature* group = Group(stem);
            ASSERT_NE(group, nullptr);
            TGeoFeature* placemarks = group->ChildFeatures()->GetByName("Placemarks", false);
            EXPECT_EQ(Labels(placemarks), "c\n");
            const auto ids = Content(placemarks);
            auto wkb = placemarks->GetWKB(std::stoll(ids));
            ASSERT_TRUE(wkb);
            EXPECT_EQ(size_t(wkb->CoordinateCount), c.Points ? bytes / tupleLength : 1);
            group->Delete();
        }
        RecordProperty(std::string(c.What) + " seconds", std::to_string(seconds[0]) + " " + std::to_string(seconds[1]));
        EXPECT_LT(seconds[1] / std::max(seconds[0], 1e-3), 8.0) << seconds[0] << " s, then " << seconds[1] << " s";
    }
}

}  // namespace
}  // namespace tarvik
