// GPX in and out, and geotagged photographs: files written by gpsbabel and tagged by exiftool
// arrive as ogrinfo and exiftool report them; what we write reads back through gpsbabel,
// ogrinfo and xmllint.
#include "core/Busy.h"
#include "features/Entities.h"
#include "features/FeatureProjectFixture.h"
#include "formats/FormatsTestSupport.h"
#include "formats/GPX.h"
#include "geometry/WKB.h"
#include "support/FileContents.h"
#include "support/RaisedMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tarvik {
namespace {

using formats_test::Command;
using formats_test::Fixtures;
namespace fs = std::filesystem;

class GPXTest : public features_test::TFeatureProjectTest {
protected:
    void SetUp() override {
        TFeatureProjectTest::SetUp();
        Project->SetProjection(Project->WGS84());
        BusyHandler().Warnings.clear();
        BusyHandler().Errors.clear();
    }
    // The warnings and errors the imports gave the busy handler.
    static std::string Reported() {
        std::string text;
        for (const std::string& w : BusyHandler().Warnings) text += w + "\n";
        for (const std::string& e : BusyHandler().Errors) text += e + "\n";
        return text;
    }
    std::string Rows(TGeoFeature* f, const std::string& column) {
        return Sql("SELECT " + column + " FROM features WHERE FeatureClassId=" + std::to_string(f->FeatureClassId()) +
                   " AND Deleted IS NULL ORDER BY FeatureId;");
    }
    std::vector<std::string> Shapes(TGeoFeature* f) {
        std::vector<std::string> out;
        std::istringstream ids(Rows(f, "FeatureId"));
        for (std::string line; std::getline(ids, line);) {
            if (line.empty()) continue;
            auto wkb = f->GetWKB(std::stoll(line));
            out.push_back(wkb ? wkb->GetWKT() : "none");
        }
        return out;
    }
    TGeoFeature* Class(const std::string& name) { return Top()->GetByName(name, false); }
    // A copy of the gsbabel-written fixture at Relative inside the test's folder.
    std::string CopyWalk(const std::string& Relative) {
        const fs::path to = FDir / Relative;
        fs::create_directories(to.parent_path());
        fs::copy_file(Fixtures / "gpx" / "walk.gpx", to, fs::copy_options::overwrite_existing);
        return to.string();
    }
};

using formats_test::Has;

// ogrinfo of walk.gpx: tracks "Morning walk" MULTILINESTRING ((11 60,11.1 60.1),(11.2 60.2,11.3
// 60.3,11.4 60.4),(11.5 60.5,11.6 60.6)) and "Second <track>"; waypoints AT&T (10.5 59.25,
// linking photos/harbour.jpg), Escape (10.75 59.5, linking ../../etc/x.jpg), South west.
TEST_F(GPXTest, GpsbabelFileArrivesAsOgrinfoReportsIt) {
    ASSERT_TRUE(ImportGPX(*Top(), {(Fixtures / "gpx" / "walk.gpx").string()}, nullptr));
    TGeoFeature* tracks = Class("(imported GPX) Tracks");
    TGeoFeature* waypoints = Class("(imported GPX) Waypoints");
    ASSERT_NE(tracks, nullptr);
    ASSERT_NE(waypoints, nullptr);
    // The whole text of a name, references and all.
    EXPECT_EQ(Rows(tracks, "Label"), "Morning walk\nSecond <track>\n");
    EXPECT_EQ(Rows(waypoints, "Label"), "AT&T\nEscape\nSouth west\n");
    const auto lines = Shapes(tracks);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(Has(lines[0], "(11 60, 11.1 60.1), (11.2 60.2, 11.3 60.3, 11.4 60.4), (11.5 60.5, 11.6 60.6)")) << lines[0];
    const auto points = Shapes(waypoints);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_TRUE(Has(points[0], "10.5 59.25")) << points[0];
    EXPECT_TRUE(Has(points[2], "-70.25 -33.5")) << points[2];
    // The picture beside the file is stored and linked to its waypoint; nothing else is.
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM photographs;"), "1\n");
    EXPECT_EQ(Sql("SELECT f.Label FROM photographs_link l JOIN features f ON f.FeatureId=l.FeatureId;"), "AT&T\n");
}

TEST_F(GPXTest, TwoFilesOfOneCallShareTheirClasses) {
    const std::string a = CopyWalk("a/walk.gpx"), b = CopyWalk("b/walk.gpx");
    ASSERT_TRUE(ImportGPX(*Top(), {a, (FDir / "notes.txt").string(), b}, nullptr));
    EXPECT_EQ(Rows(Class("(imported GPX) Tracks"), "COUNT(*)"), "4\n");
    EXPECT_EQ(Rows(Class("(imported GPX) Waypoints"), "COUNT(*)"), "6\n");
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM features WHERE Label='Morning walk';"), "2\n");
}

// A link may name only a picture in the GPX file's folder or below: "../../etc/x.jpg" names an
// existing file outside and is not read; a missing picture inside is reported.
TEST_F(GPXTest, LinksLeavingTheFileFolderAreRefused) {
    const std::string gpx = CopyWalk("trips/day1/walk.gpx");
    fs::create_directories(FDir / "etc");
    fs::copy_file(Fixtures / "gpx" / "photos" / "harbour.jpg", FDir / "etc" / "x.jpg");
    ASSERT_TRUE(ImportGPX(*Top(), {gpx}, nullptr));
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM photographs;"), "0\n");
    // photos/harbour.jpg is not beside this copy.
    EXPECT_TRUE(Has(Reported(), "File not found: ")) << Reported();
}

// The reader recovers from a broken file; what was read before the break stays.
TEST_F(GPXTest, BrokenFileKeepsWhatWasRead) {
    const std::string gpx = (FDir / "bad.gpx").string();
    std::ofstream(gpx) << "<gpx><wpt lat=\"1\" lon=\"2\"><name>A</name></wpt><trk><name>T</trkseg></gpx";
    try {
        ImportGPX(*Top(), {gpx}, nullptr);
    } catch (const Exception&) {
    }
    ASSERT_NE(Class("(imported GPX) Waypoints"), nullptr);
    EXPECT_EQ(Rows(Class("(imported GPX) Waypoints"), "Label"), "A\n");
}

// A position whose latitude or longitude is a number too large to hold, or infinite, or not a
// number, refuses the file, naming it and the line.
TEST_F(GPXTest, APositionThatIsNotAFiniteNumberIsRefused) {
    const std::string cases[] = {
        "<wpt lat=\"1e400\" lon=\"2\">",
        "<wpt lat=\"1\" lon=\"-" + std::string(400, '9') + "\">",
        "<wpt lat=\"nan\" lon=\"2\">",
        "<trk><trkseg><trkpt lat=\"1\" lon=\"inf\">",
    };
    int n = 0;
    for (const std::string& position : cases) {
        SCOPED_TRACE(position);
        const std::string gpx = (FDir / ("bad" + std::to_string(++n) + ".gpx")).string();
        std::ofstream(gpx) << "<gpx>\n<wpt lat=\"1\" lon=\"2\"><name>A</name></wpt>\n" << position
                           << "<name>B</name></wpt></gpx>";
        EXPECT_EQ(RaisedMessage([&] { ImportGPX(*Top(), {gpx}, nullptr); }),
                  "Cannot import " + gpx + ": the coordinate at line 3 is not a finite number");
    }
}

// gpsbabel's walk.gpx cut at 60% ends inside the first track, in a track point's start tag:
// the three waypoints stay, the track open at the cut does not, and the cut is reported with
// the file and its line.
TEST_F(GPXTest, FileCutShortKeepsWhatEndedBeforeAndSaysSo) {
    const std::string whole = FileText((Fixtures / "gpx" / "walk.gpx").string());
    const std::string cut = whole.substr(0, whole.size() * 6 / 10);
    const std::string gpx = (FDir / "walk.gpx").string();
    std::ofstream(gpx, std::ios::binary) << cut;
    ASSERT_TRUE(ImportGPX(*Top(), {gpx}, nullptr));
    EXPECT_EQ(Rows(Class("(imported GPX) Waypoints"), "Label"), "AT&T\nEscape\nSouth west\n");
    EXPECT_EQ(Class("(imported GPX) Tracks") ? Rows(Class("(imported GPX) Tracks"), "Label") : "", "");
    const std::string line = std::to_string(std::count(cut.begin(), cut.end(), '\n') + 1);
    EXPECT_TRUE(Has(Reported(), gpx + " is damaged: it ends inside <trkpt> at line " + line + ", cut short.")) << Reported();
}

// A </wpt> where </name> belongs at line 4 leaves an element open to the end of the file: the
// damage is named at that line, in the XML reader's words, not at the end as a cut. The reader
// reads on: the waypoint after it is imported too, the one it broke is not.
TEST_F(GPXTest, AWrongTagIsNamedAtItsLine) {
    const std::string gpx = (FDir / "wrong.gpx").string();
    std::ofstream(gpx) << "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"t\">\n"
                          "<wpt lat=\"1\" lon=\"2\"><name>A</name></wpt>\n"
                          "<wpt lat=\"3\" lon=\"4\"><name>B</wpt>\n"
                          "<wpt lat=\"5\" lon=\"6\"><name>C</name></wpt>\n</gpx>\n";
    ASSERT_TRUE(ImportGPX(*Top(), {gpx}, nullptr));
    EXPECT_EQ(Reported(), gpx + " is damaged at line 4: Opening and ending tag mismatch: name line 4 and wpt. What "
                                "came before was imported, and what the XML reader could make out after it.\n");
    EXPECT_EQ(Rows(Class("(imported GPX) Waypoints"), "Label"), "A\nC\n");
}

TEST_F(GPXTest, ExportWritesTracksAndNumberedWaypointsThatPeersReadBack) {
    TGeoFeature* wells = NewClass("Wells", {TFeatureType5::ft5Points});
    TGeoFeature* parks = NewClass("Parks", {TFeatureType5::ft5Polygons});
    {
        std::unique_ptr<TEntity> e(wells->CreateEntity2(TFeatureType5::ft5Points));
        for (double x : {5.0, 6.0, 7.0}) e->PointList()->PutXY(x, 58, 0);
        e->SetLabelStr("name");
        e->Save(true, false, false, true);
    }
    {
        std::unique_ptr<TEntity> e(parks->CreateEntity2(TFeatureType5::ft5Polygons));
        TCoordList* l = e->PointList();
        l->BeginPart();
        for (TDPoint p : {TDPoint{11, 60}, TDPoint{12, 60}, TDPoint{12, 61}, TDPoint{11, 60}}) l->PutXY(p.X, p.Y, 0);
        l->EndPart();
        l->BeginPart();
        for (TDPoint p : {TDPoint{11.25, 60.25}, TDPoint{11.5, 60.25}, TDPoint{11.5, 60.5}, TDPoint{11.25, 60.25}})
            l->PutXY(p.X, p.Y, 0);
        l->EndPart();
        e->SetLabelStr("Park & \"<Garden>\"");
        e->Save(true, false, false, true);
    }
    const std::string path = (FDir / "out.GPX").string();
    // The area's class first: its track is still written after the waypoints.
    TEntityIterator it(std::vector<TGeoFeature*>{parks, wells});
    ExportGPX(path, it);
    const std::string written = (FDir / "out.gpx").string();
    const std::string text = FileText(written);
    EXPECT_TRUE(Has(text, "<wpt lat=\"58\" lon=\"5\"><name>name</name></wpt>\r\n")) << text;
    EXPECT_TRUE(Has(text, "<wpt lat=\"58\" lon=\"6\"><name>name 1</name></wpt>")) << text;
    EXPECT_TRUE(Has(text, "<wpt lat=\"58\" lon=\"7\"><name>name 2</name></wpt>")) << text;
    EXPECT_TRUE(Has(text, "<trkpt lat=\"60.25\" lon=\"11.25\" />")) << text;
    // gpx11.xsd is the published schema written out (fixtures/formats/gpx); gpsbabel's own
    // file validates against it too.
    const std::string schema = (Fixtures / "gpx" / "gpx11.xsd").string();
    EXPECT_EQ(Command("xmllint --noout --schema '" + schema + "' '" + written + "' 2>&1; echo $?"),
              written + " validates\n0\n");
    EXPECT_EQ(Command("xmllint --noout --schema '" + schema + "' '" + (Fixtures / "gpx" / "walk.gpx").string() +
                      "' >/dev/null 2>&1; echo $?"),
              "0\n");
    const std::string ogr = formats_test::OgrInfo(written);
    EXPECT_TRUE(Has(ogr, "name (String) = Park & \"<Garden>\"")) << ogr;
    EXPECT_TRUE(Has(ogr, "MULTILINESTRING ((11 60,12 60,12 61,11 60),(11.25 60.25,11.5 60.25,11.5 60.5,11.25 60.25))")) << ogr;
    const std::string csv = Command("gpsbabel -i gpx -f '" + written + "' -o unicsv -F - 2>&1");
    EXPECT_TRUE(Has(csv, "name 2")) << csv;
}

// exiftool wrote a GPS position into tagged.jpg (59.9 N, 10.75 E, 42 m) and none into
// untagged.jpg, which has Exif data of its own.
TEST_F(GPXTest, GeotaggedPhotographsBecomePointsAndTheRestAreReported) {
    const fs::path dir = Fixtures / "gpx";
    ASSERT_TRUE(ImportJPGs(*Top(), {(dir / "tagged.jpg").string(), (dir / "untagged.jpg").string(),
                                    (dir / "walk.gpx").string()},
                           nullptr));
    TGeoFeature* photos = Class("(imported JPG) Photographs");
    ASSERT_NE(photos, nullptr);
    const auto points = Shapes(photos);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_TRUE(Has(points[0], "10.75 59.9")) << points[0];
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM photographs_link l JOIN features f ON f.FeatureId=l.FeatureId WHERE f.FeatureClassId=" +
                  std::to_string(photos->FeatureClassId()) + ";"),
              "1\n");
    EXPECT_TRUE(Has(Reported(), "untagged.jpg")) << Reported();
}

}  // namespace
}  // namespace tarvik
