// KML export: styles and style maps per class, placemarks per entity or per class, four
// coordinates to a line; the output is checked by xmllint, ogrinfo and gpsbabel, and a ".kmz"
// holds only "doc.kml".
#include "features/Entities.h"
#include "features/FeatureProjectFixture.h"
#include "formats/FormatsTestSupport.h"
#include "formats/KML.h"
#include "symbology/Fill.h"
#include "symbology/Pen.h"
#include "symbology/Style.h"
#include "support/FileContents.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvik {
namespace {

using formats_test::Command;

// Exports a small project of three classes to KML or KMZ and compares the text written, and what
// outside tools read back from it, with fixed strings. SetUp gives the classes three different
// styles and saves a line of nine points, a polygon with a hole and two points. The tests for
// hover styles, the archive and the dialog go through Export, which leaves the success flag in
// Result and returns the path; the table test calls ExportKML itself. The dialog callback and the
// export answers live outside the fixture, so SetUp resets them before each test.
class KMLExportTest : public features_test::TFeatureProjectTest {
protected:
    void SetUp() override {
        TFeatureProjectTest::SetUp();
        Project->SetProjection(Project->WGS84());
        KMLExportAnswers().OpenAfterExport = false;
        // A callback from an earlier test may hold references to that test's locals, such as its
        // counter, so it must be gone before the next export.
        SetKMLExportDialog(nullptr);
        // Roads: a red pen of width 1; Parks: pen and fill; Wells: neither.
        TNewStyle* red = Project->NewStyles()->New("Red");
        // Colours carry red in the low byte, so 0x0000FF is red. KML orders its digits alpha,
        // blue, green, red, which makes the expected text FF0000FF.
        red->Pen()->SetOutlineColor(0x0000FF);
        red->Pen()->SetWidth(1);
        TNewStyle* green = Project->NewStyles()->New("Green");
        green->Pen()->SetOutlineColor(0x00A000);
        green->Pen()->SetWidth(2.4);
        green->Fill()->SetFillColor(0x00FF00);
        TNewStyle* bare = Project->NewStyles()->New("Bare");
        Roads = NewClass("Roads", {TFeatureType5::ft5Lines});
        Roads->SetDefaultStyle(red);
        Parks = NewClass("Parks", {TFeatureType5::ft5Polygons});
        Parks->SetDefaultStyle(green);
        Wells = NewClass("Wells", {TFeatureType5::ft5Points});
        Wells->SetDefaultStyle(bare);
        std::vector<TDPoint> nine;
        // Steps of 0.125 are exact in binary, so the coordinates print without rounding digits:
        // 10, 10.125 and so on up to 11. Nine points leave one over after two full lines of four.
        for (int i = 0; i < 9; ++i) nine.push_back({10 + i * 0.125, 59.5});
        SaveLine(Roads, nine, "R1", "Main road");
        {
            std::unique_ptr<TEntity> e(Parks->CreateEntity2(TFeatureType5::ft5Polygons));
            TCoordList* l = e->PointList();
            l->BeginPart();
            for (TDPoint p : {TDPoint{11, 60}, TDPoint{12, 60}, TDPoint{12, 61}, TDPoint{11, 61}, TDPoint{11, 60}})
                l->PutXY(p.X, p.Y, 0);
            l->EndPart();
            l->BeginPart();
            // This inner ring runs anticlockwise, like the outer one. The read-back check expects
            // it reversed, with 11.5 60.5 ahead of 11.5 60.25.
            for (TDPoint p : {TDPoint{11.25, 60.25}, TDPoint{11.5, 60.25}, TDPoint{11.5, 60.5}, TDPoint{11.25, 60.25}})
                l->PutXY(p.X, p.Y, 0);
            l->EndPart();
            e->SetLabelStr("Park & <Garden>");
            e->Save(true, false, false, true);
        }
        for (double x : {5.0, 6.0}) {
            std::unique_ptr<TEntity> e(Wells->CreateEntity2(TFeatureType5::ft5Points));
            e->PointList()->PutXY(x, 58, 0);
            e->SetLabelStr("W");
            e->Save(true, false, false, true);
        }
    }
    std::string Export(const std::string& name, bool identifiable, bool showDialog = false) {
        const std::string path = (FDir / name).string();
        // The order here is the order of the folders in the file and of the dialog's questions;
        // the tests rely on Parks following Roads.
        TEntityIterator it(std::vector<TGeoFeature*>{Roads, Parks, Wells});
        Result = ExportKML(path, it, identifiable, showDialog, true, "", "", "", "", identifiable ? 1 : 0);
        return path;
    }
    TGeoFeature *Roads = nullptr, *Parks = nullptr, *Wells = nullptr;
    bool Result = false;
};

using formats_test::Has;

TEST_F(KMLExportTest, IdentifiablePlacemarksWithHoverStylesReadBack) {
    const std::string path = Export("out.kml", true);
    ASSERT_TRUE(Result);
    const std::string kml = FileText(path);
    for (const char* c : {"Roads", "Parks", "Wells"}) {
        SCOPED_TRACE(c);
        const std::string n = c;
        EXPECT_TRUE(Has(kml, "<Style id=\"" + n + "N\">"));
        EXPECT_TRUE(Has(kml, "<Style id=\"" + n + "H\">"));
        // The map takes the bare class name and its normal and highlight styles take the suffixes
        // N and H, so a placemark's link reads the same with or without hover styles.
        EXPECT_TRUE(Has(kml, "<StyleMap id=\"" + n + "\">\r\n<Pair><key>normal</key><styleUrl>#" + n + "N</styleUrl></Pair>"));
        EXPECT_TRUE(Has(kml, "<styleUrl>#" + n + "</styleUrl>"));
    }
    // Width 1 is 1.5 in the normal style and 2 in the highlight one; red's byte set for hover.
    EXPECT_TRUE(Has(kml, "<LineStyle><color>FF0000FF</color><width>1.5</width></LineStyle>"));
    EXPECT_TRUE(Has(kml, "<LineStyle><color>FF0000FF</color><width>2</width></LineStyle>"));
    EXPECT_TRUE(Has(kml, "<PolyStyle><color>7F00FF00</color></PolyStyle>"));
    // Wells: no pen, no fill.
    const std::string wells = kml.substr(kml.find("<Style id=\"WellsN\">"));
    // Cut at the first closing tag, so that a line style belonging to another class cannot match.
    EXPECT_FALSE(Has(wells.substr(0, wells.find("</Style>")), "<LineStyle>"));
    EXPECT_TRUE(Has(wells.substr(0, wells.find("</Style>")), "<PolyStyle><color>00ffffff</color></PolyStyle>"));
    // Nine points: lines of four, four and one coordinates.
    EXPECT_TRUE(Has(kml, "<coordinates>\r\n10,59.5 10.125,59.5 10.25,59.5 10.375,59.5\r\n"
                         "10.5,59.5 10.625,59.5 10.75,59.5 10.875,59.5\r\n11,59.5 </coordinates>\r\n"));
    EXPECT_TRUE(Has(kml, "<name>Park &amp; &lt;Garden&gt;</name>"));

    // xmllint prints nothing for well-formed input. Errors are merged into the output, so a
    // complaint, even one from the shell, fails the comparison.
    EXPECT_EQ(Command("xmllint --noout '" + path + "' 2>&1"), "");
    const std::string ogr = formats_test::OgrInfo(path);
    EXPECT_TRUE(Has(ogr, "LINESTRING (10.0 59.5,10.125 59.5,10.25 59.5,10.375 59.5,10.5 59.5,10.625 59.5,10.75 59.5,10.875 59.5,11.0 59.5)")) << ogr;
    // The hole written as islands are kept, clockwise.
    EXPECT_TRUE(Has(ogr, "POLYGON ((11 60,12 60,12 61,11 61,11 60),(11.25 60.25,11.5 60.5,11.5 60.25,11.25 60.25))")) << ogr;
    EXPECT_TRUE(Has(ogr, "POINT (5 58)")) << ogr;
    const std::string gpx = Command("gpsbabel -i kml -f '" + path + "' -o gpx -F - 2>&1");
    // The closing quote is left out here and below, so that the number of decimals gpsbabel prints
    // does not matter.
    EXPECT_TRUE(Has(gpx, "lat=\"58")) << gpx;
    EXPECT_TRUE(Has(gpx, "lon=\"10.875")) << gpx;
}

TEST_F(KMLExportTest, SinglePlacemarkPerClassIntoAKmz) {
    const std::string path = Export("out.kmz", false);
    ASSERT_TRUE(Result);
    const std::string listing = Command("unzip -Z1 '" + path + "'");
    // Comparing the whole listing, not searching it, also shows that the archive has no second
    // entry.
    EXPECT_EQ(listing, "doc.kml\n");
    const std::string kml = Command("unzip -p '" + path + "' doc.kml");
    EXPECT_TRUE(Has(kml, "<Placemark><name>All Roads</name>\r\n<styleUrl>#Roads</styleUrl>\r\n<MultiGeometry>"));
    EXPECT_TRUE(Has(kml, "</MultiGeometry>\r\n</Placemark>\r\n</Folder>\r\n<Folder>\r\n<name>Parks</name>"));
    EXPECT_TRUE(Has(kml, "<Style id=\"Roads\">")) << "no hover styles for one placemark per class";
    EXPECT_FALSE(Has(kml, "<StyleMap"));
    const std::string doc = (FDir / "doc.kml").string();
    Command("unzip -p '" + path + "' doc.kml > '" + doc + "'");
    EXPECT_EQ(Command("xmllint --noout '" + doc + "' 2>&1"), "");
}

TEST_F(KMLExportTest, DialogAnswersPerClassAndCancel) {
    // Single placemark for the first class, identifiable for the others: the first class's
    // placemark still closes before its folder.
    int asked = 0;
    SetKMLExportDialog([&](TGeoFeature&, TKMLExportOptions& o) {
        // The counter rises before the comparison: the first call gives 1 > 1, false, and the
        // second and third give true. This overrides the true passed to Export.
        o.Identifiable = ++asked > 1;
        return true;
    });
    std::string kml = FileText(Export("mixed.kml", true, true));
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(Has(kml, "</MultiGeometry>\r\n</Placemark>\r\n</Folder>\r\n<Folder>\r\n<name>Parks</name>"));
    EXPECT_TRUE(Has(kml, "<StyleMap id=\"Parks\">"));

    // Roads is accepted before Parks is refused, so the cancel comes part way through the classes
    // and must still leave no file behind.
    SetKMLExportDialog([&](TGeoFeature& f, TKMLExportOptions&) { return f.GetName() != "Parks"; });
    const std::string path = Export("cancelled.kmz", true, true);
    EXPECT_FALSE(Result);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(KMLExportTest, LabelAndBalloonValuesComeFromTheChosenTables) {
    SaveLine(Roads, {{10, 58}, {11, 58}}, "R2", "ends ]]> early?");
    const std::string path = (FDir / "rows.kml").string();
    TEntityIterator it(Roads, false);
    // Placemark names come from Key1 and balloon values from the quoted column list. "Nope" is no
    // column of the table: it must yield an entry with an empty value and not make the export
    // fail.
    ASSERT_TRUE(ExportKML(path, it, true, false, true, "\"Label\",\"Nope\"", "features", "Key1", "features", 2));
    const std::string kml = FileText(path);
    EXPECT_TRUE(Has(kml, "<Placemark><name>R1</name>")) << kml;
    EXPECT_TRUE(Has(kml, "<Data name=\"Label\"><displayName><![CDATA[Label]]></displayName><value><![CDATA[Main road]]></value></Data>")) << kml;
    // A "]]>" in a value is split over two sections, so it cannot end the first early.
    EXPECT_TRUE(Has(kml, "<value><![CDATA[ends ]]]]><![CDATA[> early?]]></value>")) << kml;
    EXPECT_TRUE(Has(kml, "<Data name=\"Nope\"><displayName><![CDATA[Nope]]></displayName><value></value></Data>"));
    // The $[...] marks must reach the file unreplaced, since the KML viewer fills them in from the
    // placemark's data.
    EXPECT_TRUE(Has(kml, "<td bgcolor=\"#f4eed3\" align=\"left\"><b>$[Label/displayName]</b></td><td>$[Label]</td></tr>"));
    EXPECT_EQ(Command("xmllint --noout '" + path + "' 2>&1"), "");
}

}  // namespace
}  // namespace tarvik
