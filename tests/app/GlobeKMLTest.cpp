// The map's place and tags as KML for a globe viewer: the files line for line (counters,
// escaping, "." under a comma locale), well-formed for xmllint, read back by GDAL's ogrinfo at
// the tags' places, and nothing written for a system without latitude and longitude.
#include "MapTestProject.h"
#include "StandInDrawing.h"

#include "app/GlobeKML.h"
#include "app/MapPanel.h"
#include "crs/CustomProjection.h"
#include "documents/StoreSupport.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "drawing/Selections.h"
#include "platform/os/Shell.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// Binary mode keeps each \r\n as written, so comparing with Lines() also checks the line ends. A
// file that can't be opened gives an empty string, which shows up as a failed comparison.
std::string GlobeFileText(const std::string& Name) {
    std::ifstream in(Name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Callers add 2>&1, so error text is part of the result. A command that exits with an error leaves
// the marker below in it, so expecting an empty string checks for silence and success at once.
std::string GlobeCommandOutput(const std::string& Command) {
    std::string out;
    if (FILE* p = popen(Command.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        if (pclose(p) != 0) out += "\n(exit status not 0)";
    }
    return out;
}

// Gives each test a shown panel on a latitude/longitude project, looking at 4 to 6 east and 51 to
// 53 north. The shell's open call only notes the file name, so the tests find the written files
// through Opened.
class GlobeKMLTest : public TMapWidgetTest {
protected:
    void SetUp() override {
        TMapWidgetTest::SetUp();
        P = FMap.Project;
        P->SetProjectionName("Latitude/Longitude");
        FMap.View->SetExtent(TDRect(4, 51, 6, 53));
        Panel = std::make_unique<TMapPanel>();
        Panel->resize(400, 400);
        Panel->SetProject(P);
        ShowMap(*Panel);
        // The handler holds a pointer to this fixture, so TearDown has to clear it before the
        // fixture is gone. Returning true reports the file as opened.
        SetShellOpenHandler([this](const std::string& Name) {
            Opened.push_back(Name);
            return true;
        });
        // These counters outlive a test, so they are set back to 1 to make the first file number 1
        // whatever ran before.
        LocationFileCount() = 1;
        TagFileCount() = 1;
    }
    void TearDown() override {
        SetShellOpenHandler({});
        for (const std::string& name : Opened) std::filesystem::remove(name);
        Panel.reset();
        TMapWidgetTest::TearDown();
    }
    TDrawTarget& Target() { return *Panel->StdDrawTarget(); }
    // The expected range is the projection's distance between the left and right edges of the
    // visible rectangle at height Y. On the globe a degree of longitude is shorter at 52.5 than at
    // 51.75, so each placemark passes its own Y.
    std::string Range(double Y) {
        const TDRect& v = Target().VisibleRect();
        return GlobeKMLNumber(P->Projection()->GetDistance(v.Left, Y, v.Right, Y, true));
    }
    static std::string Lines(const std::vector<std::string>& L) {
        std::string text;
        for (const std::string& line : L) text += line + "\r\n";
        return text;
    }

    TProject* P = nullptr;
    std::unique_ptr<TMapPanel> Panel;
    std::vector<std::string> Opened;
};

TEST_F(GlobeKMLTest, TagsFileLineForLineReadByXmllintAndOgrinfo) {
    // The text has two lines and the characters &, ", < and >. The file is expected to carry all
    // of it, escaped, as the description, but only the last line, Windmill, as the name.
    Target().Tags().AddTag("Mill & \"Old\" <1>\r\nWindmill", 5.25, 52.5);
    Target().Tags().AddTag("Single", 4.5, 51.75);
    // Numbers keep their point whatever the user's locale.
    const char* locale = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    GETags(Target());
    GETags(Target());
    // The locale belongs to the whole process, so it is put back before the expected numbers are
    // formatted. setlocale gives null where de_DE isn't installed; the files are still compared
    // then.
    std::setlocale(LC_NUMERIC, "C");
    ASSERT_EQ(Opened.size(), 2u);
    EXPECT_EQ(std::filesystem::path(Opened[0]).parent_path().string(), TarvikDocsFolder());
    EXPECT_EQ(std::filesystem::path(Opened[0]).extension(), ".kml");
    EXPECT_EQ(std::filesystem::status(Opened[0]).permissions() & std::filesystem::perms::others_read,
              std::filesystem::perms::none);
    // Builds one tag's lines in file order. Description and Name must already be escaped, and Y is
    // Lat again as a number, for Range().
    auto placemark = [this](const std::string& Description, const std::string& Name, const std::string& Lon,
                            const std::string& Lat, double Y) {
        return std::vector<std::string>{"<Placemark>",
                                        "<description>" + Description + "</description>",
                                        "<name>" + Name + "</name>",
                                        "<LookAt>",
                                        "<longitude>" + Lon + "</longitude>",
                                        "<latitude>" + Lat + "</latitude>",
                                        "<range>" + Range(Y) + "</range>",
                                        "<tilt>0</tilt>",
                                        "<heading>0</heading>",
                                        "</LookAt>",
                                        "<styleUrl>#khStyle652</styleUrl>",
                                        "<Style>",
                                        "<IconStyle>",
                                        "<Icon>",
                                        "<href>root://icons/palette-4.png</href>",
                                        "<x>128</x>",
                                        "<y>128</y>",
                                        "<w>32</w>",
                                        "<h>32</h>",
                                        "</Icon>",
                                        "</IconStyle>",
                                        "</Style>",
                                        "<Point>",
                                        "<altitudeMode>relativeToGround</altitudeMode>",
                                        "<coordinates>" + Lon + "," + Lat + ",50</coordinates>",
                                        "</Point>",
                                        "</Placemark>"};
    };
    for (int file = 0; file < 2; ++file) {
        std::vector<std::string> expected = {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
                                             "<kml xmlns=\"http://www.opengis.net/kml/2.2\">",
                                             "<Folder>",
                                             "<name>Tarvik GIS placemarks</name>",
                                             "<open>1</open>",
                                             "<description>Placemarks from Tarvik GIS #" + std::to_string(file + 1) +
                                                 "</description>"};
        for (const auto& part : {placemark("Mill &amp; &quot;Old&quot; &lt;1&gt;\r\nWindmill", "Windmill", "5.25", "52.5", 52.5),
                                 placemark("Single", "Single", "4.5", "51.75", 51.75)})
            expected.insert(expected.end(), part.begin(), part.end());
        expected.emplace_back("</Folder>");
        expected.emplace_back("</kml>");
        EXPECT_EQ(GlobeFileText(Opened[file]), Lines(expected)) << "file " << file + 1 << (locale ? " (de_DE)" : "");
    }
    // With --noout xmllint prints nothing for a well-formed file, so empty output is the pass.
    EXPECT_EQ(GlobeCommandOutput("xmllint --noout '" + Opened[0] + "' 2>&1"), "");
    const std::string ogr = GlobeCommandOutput("ogrinfo -ro -al '" + Opened[0] + "' 2>&1");
    EXPECT_NE(ogr.find("Feature Count: 2"), std::string::npos) << ogr;
    // ogrinfo shows x before y, so longitude comes first; the 50 is the third number of the
    // coordinates element.
    EXPECT_NE(ogr.find("POINT Z (5.25 52.5 50)"), std::string::npos) << ogr;
    EXPECT_NE(ogr.find("POINT Z (4.5 51.75 50)"), std::string::npos) << ogr;
    EXPECT_NE(ogr.find("Name (String) = Windmill"), std::string::npos) << ogr;
}

TEST_F(GlobeKMLTest, CurrentLocationFile) {
    GECurrentLocation(Target());
    GECurrentLocation(Target());
    ASSERT_EQ(Opened.size(), 2u);
    const TDRect& v = Target().VisibleRect();
    const double cx = (v.Left + v.Right) / 2, cy = (v.Top + v.Bottom) / 2;
    for (int file = 0; file < 2; ++file) {
        // The counter sits in the name here, and there is neither a Folder nor a Point: the place
        // is given by LookAt alone, with an empty Icon.
        const std::vector<std::string> expected = {
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<kml xmlns=\"http://www.opengis.net/kml/2.2\">",
            "<Placemark>", "<name>Locations from Tarvik GIS #" + std::to_string(file + 1) + "</name>", "<LookAt>",
            "<longitude>" + GlobeKMLNumber(cx) + "</longitude>", "<latitude>" + GlobeKMLNumber(cy) + "</latitude>",
            "<range>" + Range(cy) + "</range>", "<tilt>0</tilt>", "<heading>0</heading>", "</LookAt>",
            "<styleUrl>#khStyle652</styleUrl>", "<Style>", "<IconStyle>", "<Icon>", "</Icon>", "</IconStyle>",
            "</Style>", "</Placemark>", "</kml>"};
        EXPECT_EQ(GlobeFileText(Opened[file]), Lines(expected));
    }
    // The expected text takes cx and cy from the view itself, so these checks tie them to the
    // extent set in SetUp: (4 + 6) / 2 = 5 and (51 + 53) / 2 = 52.
    EXPECT_NEAR(cx, 5, 1e-9);
    EXPECT_NEAR(cy, 52, 1e-9);
    EXPECT_EQ(GlobeCommandOutput("xmllint --noout '" + Opened[1] + "' 2>&1"), "");
}

TEST_F(GlobeKMLTest, NoLatitudeAndLongitudeNoFile) {
    P->SetProjectionName("Non-earth");
    Target().Tags().AddTag("Here", 5, 52);
    // Opened would miss a file that was written but not opened, so the folder's entries are
    // counted as well.
    const auto before = std::distance(std::filesystem::directory_iterator(TarvikDocsFolder()), {});
    GECurrentLocation(Target());
    GETags(Target());
    GESelection(Target());
    EXPECT_TRUE(Opened.empty());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(TarvikDocsFolder()), {}), before);
    ASSERT_EQ(FUI.Prompts().size(), 3u);
    for (const auto& prompt : FUI.Prompts()) EXPECT_EQ(prompt.Text, GlobeKMLNoLatLonMessage);
    // A refused call must not use up a number, or the next real file would skip one.
    EXPECT_EQ(LocationFileCount(), 1);
    EXPECT_EQ(TagFileCount(), 1);

    // An earth system with nothing selected writes nothing either.
    P->SetProjectionName("Latitude/Longitude");
    GESelection(Target());
    EXPECT_TRUE(Opened.empty());
}

// Fifteen significant digits: 123456.789012345678 keeps six before the point and nine after,
// rounded to .789012346. Trailing zeros are dropped, and a very small value such as 1e-7 goes over
// to exponent form.
TEST(GlobeKMLNumber, GeneralFormFifteenDigits) {
    EXPECT_EQ(GlobeKMLNumber(5.25), "5.25");
    EXPECT_EQ(GlobeKMLNumber(-0.1), "-0.1");
    EXPECT_EQ(GlobeKMLNumber(123456.789012345678), "123456.789012346");
    EXPECT_EQ(GlobeKMLNumber(0), "0");
    EXPECT_EQ(GlobeKMLNumber(1e-7), "1e-07");
}

}  // namespace
}  // namespace tarvik
