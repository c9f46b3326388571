// DXF export: the pair sequence of lines, areas, points and labels, the layer names, and the
// file as ezdxf's auditor and ogrinfo read it.
#include "features/Entities.h"
#include "features/FeatureProjectFixture.h"
#include "formats/CadFormats.h"
#include "formats/DxfExport.h"
#include "project/Project.h"
#include "formats/FormatsTestSupport.h"
#include "support/FileContents.h"

#include <gtest/gtest.h>

#include <utility>

namespace tarvik {
namespace {

using formats_test::Command;
using formats_test::OgrInfo;

using TPairs = std::vector<std::pair<int, std::string>>;

// Exports small classes to DXF and checks the result both as raw pairs and through ezdxf and
// ogrinfo. ReadPairs splits the file at CR LF and joins each two lines into a group code and its
// value; PairsFrom then cuts single records out of that list for comparison. The fixture creates
// three empty classes, the tests save features into them, and Export writes the chosen classes to
// one file, in the order given. Handles and record positions follow from that order, so changing
// it changes the expected values.
TPairs ReadPairs(const std::string& file) {
    const std::string text = FileText(file);
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        lines.push_back(text.substr(at, end - at));
        if (end == std::string::npos) break;
        at = end + 2;
    }
    TPairs pairs;
    // Lines go in twos, the code first; a last line without a partner is dropped.
    for (size_t i = 0; i + 1 < lines.size(); i += 2) pairs.emplace_back(std::stoi(lines[i]), lines[i + 1]);
    return pairs;
}

// The pairs from the first (0, Value) on, up to the next code 0 after Count records.
TPairs PairsFrom(const TPairs& pairs, const std::string& value, size_t count) {
    TPairs out;
    size_t records = 0;
    for (size_t i = 0; i < pairs.size(); ++i) {
        // Skips everything up to the first matching record. Once out holds a pair the test no
        // longer applies, so later records of other kinds are taken too. A value that never occurs
        // gives an empty list.
        if (out.empty() && !(pairs[i].first == 0 && pairs[i].second == value)) continue;
        // Each code 0 opens a record, and the starting one counts as the first. With a count of 6,
        // the seventh code 0 ends the copy and is not included.
        if (pairs[i].first == 0 && ++records > count) break;
        out.push_back(pairs[i]);
    }
    return out;
}

class DxfExportTest : public features_test::TFeatureProjectTest {
protected:
    void SetUp() override {
        TFeatureProjectTest::SetUp();
        // The space in the group's name and the level it adds both show up in the layer names:
        // "Base_map_Roads", but plain "Wells" for the class outside the group.
        TGeoFeature* group = Top()->NewGroup("Base map", false);
        Areas = NewClass("Parcels", TFeatureTypes5{TFeatureType5::ft5Polygons}, group->ChildFeatures());
        Roads = NewClass("Roads", TFeatureTypes5{TFeatureType5::ft5Lines}, group->ChildFeatures());
        Wells = NewClass("Wells", TFeatureTypes5{TFeatureType5::ft5Points});
    }
    std::string Export(const std::vector<TGeoFeature*>& classes, bool labels, TCustomProjection* target = nullptr) {
        const std::string file = (FDir / "out.dxf").string();
        TEntityIterator it(classes);
        ExportDXF(file, it, 12, false, target, labels);
        return file;
    }
    void SavePoint(TGeoFeature* f, double x, double y, const std::string& label) {
        std::unique_ptr<TEntity> e(f->CreateEntity(std::string()));
        e->PointList()->PutXY(x, y, 0);
        e->SetLabelStr(label);
        e->Save(true, false, false, true);
    }
    TGeoFeature* Areas = nullptr;
    TGeoFeature* Roads = nullptr;
    TGeoFeature* Wells = nullptr;
};

TEST_F(DxfExportTest, PolygonPolylineAndPointRecords) {
    SaveLine(Areas, {{0, 0}, {10, 0}, {10, 10}, {0, 0}});
    SaveLine(Roads, {{0, 0}, {5, 5}});
    SaveLine(Roads, {{1, 1}, {2, 2}, {3, 1}});
    const TPairs pairs = ReadPairs(Export({Areas, Roads}, false));
    ASSERT_FALSE(pairs.empty());
    EXPECT_EQ(pairs[0], (std::pair<int, std::string>{0, "SECTION"}));
    // AC1009 is the version mark of DXF release 12.
    EXPECT_EQ(pairs[3], (std::pair<int, std::string>{1, "AC1009"}));
    EXPECT_EQ(pairs.back(), (std::pair<int, std::string>{0, "EOF"}));

    // Six records: the POLYLINE, four VERTEX records and the SEQEND. The ring's closing point is
    // written as a vertex of its own although code 70 already marks the polyline as closed.
    const TPairs polygon = PairsFrom(pairs, "POLYLINE", 6);
    const TPairs expected = {
        {0, "POLYLINE"}, {5, "31"}, {8, "Base_map_Parcels"}, {66, "1"}, {10, "0"}, {20, "0"}, {30, "0"}, {70, "1"},
        {0, "VERTEX"},   {5, "32"}, {8, "Base_map_Parcels"}, {10, "0"}, {20, "0"}, {30, "0"},
        {0, "VERTEX"},   {5, "33"}, {8, "Base_map_Parcels"}, {10, "10"}, {20, "0"}, {30, "0"},
        {0, "VERTEX"},   {5, "34"}, {8, "Base_map_Parcels"}, {10, "10"}, {20, "10"}, {30, "0"},
        {0, "VERTEX"},   {5, "35"}, {8, "Base_map_Parcels"}, {10, "0"}, {20, "0"}, {30, "0"},
        {0, "SEQEND"},
    };
    // Handles (code 5) run from 31 to 35, one for the POLYLINE and one for each VERTEX; the SEQEND
    // carries neither handle nor layer.
    EXPECT_EQ(polygon, expected);
    // the lines: no closed flag, their own layer, handles running on
    size_t roads = 0;
    for (const auto& p : pairs) roads += p.first == 8 && p.second == "Base_map_Roads";
    // The layer stands once in each of the two POLYLINE records and once in each VERTEX, 2 for the
    // first line and 3 for the second, 7 in all.
    EXPECT_EQ(roads, 2u + 2u + 3u);
    const TPairs road = PairsFrom(pairs, "POLYLINE", 1);
    EXPECT_EQ(std::count(road.begin(), road.end(), std::pair<int, std::string>{70, "1"}), 1);
}

TEST_F(DxfExportTest, LabelsAsTexts) {
    SavePoint(Wells, 2.5, 7.25, "A");
    SaveLine(Roads, {{0, 0}, {4, 0}}, std::string(), "Main");
    const TPairs pairs = ReadPairs(Export({Wells, Roads}, true));
    const TPairs text = PairsFrom(pairs, "TEXT", 1);
    // The new project has no earth system: its labels are five units high.
    const TPairs expected = {{0, "TEXT"}, {5, "31"}, {8, "Wells"}, {10, "2.5"}, {20, "7.25"}, {30, "0"},
                             {40, "5.0"}, {1, "A"},  {72, "4"},   {11, "2.5"}, {21, "7.25"}, {31, "0"}};
    // Code 72 with the value 4 centres the text on its second point, so codes 11, 21 and 31 must
    // repeat the position given in 10, 20 and 30.
    EXPECT_EQ(text, expected);
    // the line's label follows its SEQEND as a TEXT without a handle
    bool seqend = false, labelText = false;
    for (size_t i = 0; i + 1 < pairs.size(); ++i) {
        if (pairs[i] == std::pair<int, std::string>{0, "SEQEND"}) seqend = true;
        // The point's label is a TEXT as well and comes earlier, so only a TEXT after a SEQEND
        // counts. A layer (code 8) directly behind it shows that no handle (code 5) was written
        // between them.
        if (seqend && pairs[i] == std::pair<int, std::string>{0, "TEXT"}) {
            labelText = pairs[i + 1].first == 8 && pairs[i + 1].second == "Base_map_Roads";
            break;
        }
    }
    EXPECT_TRUE(labelText);
    EXPECT_NE(std::find(pairs.begin(), pairs.end(), std::pair<int, std::string>{1, "Main"}), pairs.end());
}

// A label is five units of the coordinates written high: 0.00005 where latitudes and longitudes
// are written as they are, 5.0 where the coordinates are metres (a projected project, or a
// latitude/longitude one written in its second, projected system) and in a project without an
// earth system.
TEST_F(DxfExportTest, LabelHeightIsFiveUnitsOfTheCoordinatesWritten) {
    SavePoint(Wells, 2.5, 7.25, "A");
    const struct {
        const char* System;
        bool ToSecond;
        const char* Height;
    } cases[] = {
        {"Non-earth", false, "5.0"},
        {"Latitude/Longitude", false, "0.00005"},
        {"Latitude/Longitude", true, "5.0"},
        {"Universal Transverse Mercator", false, "5.0"},
    };
    // Set before the loop because the third case exports into Projection2().
    Project->SetProjection2Name("Universal Transverse Mercator");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.System) + (c.ToSecond ? " into the second system" : ""));
        Project->SetProjectionName(c.System);
        // Makes sure the project really took the system, as otherwise the height would be checked
        // against the wrong one.
        ASSERT_EQ(Project->ProjectionName(), c.System);
        const TPairs text = PairsFrom(ReadPairs(Export({Wells}, true, c.ToSecond ? Project->Projection2() : nullptr)),
                                      "TEXT", 1);
        // The height is the seventh pair, after the TEXT itself, its handle, its layer and three
        // coordinates; this guards the index 6 below.
        ASSERT_GT(text.size(), 6u);
        EXPECT_EQ(text[6], (std::pair<int, std::string>{40, c.Height}));
    }
}

TEST_F(DxfExportTest, FileAuditsCleanAndReadsBack) {
    SaveLine(Areas, {{0, 0}, {10, 0}, {10, 10}, {0, 0}});
    // The tiny coordinates test the number format: 1e-5 is written with an exponent, and other
    // programs must still read it as 0.00001.
    SaveLine(Roads, {{0.0001, 1e-5}, {12.5, 3}});
    SavePoint(Wells, 1, 2, "A");
    const std::string file = Export({Areas, Roads, Wells}, true);
    // Error output is merged in, so when ezdxf cannot read the file its message appears in the
    // failure text and "errors 0" is missing.
    const std::string audit = Command("/usr/bin/python3 -c \"import ezdxf,sys; d=ezdxf.readfile(sys.argv[1]); "
                                      "a=d.audit(); print('errors', len(a.errors))\" '" + file + "' 2>&1");
    EXPECT_NE(audit.find("errors 0"), std::string::npos) << audit;
    const std::string info = OgrInfo(file);
    EXPECT_NE(info.find("LINESTRING Z (0.0001 0.00001 0,12.5 3.0 0)"), std::string::npos) << info;
    // The area comes back as a closed line and not as a polygon, since it is written as a
    // POLYLINE.
    EXPECT_NE(info.find("LINESTRING Z (0 0 0,10 0 0,10 10 0,0 0 0)"), std::string::npos) << info;
    EXPECT_NE(info.find("POINT Z (1 2 0)"), std::string::npos) << info;
}

TEST_F(DxfExportTest, DialogPassesItsChoicesAndKeepsThem) {
    const std::string file = (FDir / "dlg.dxf").string();
    // Static, so that the hook below can write to it without capturing anything.
    static TDXFExportChoices asked;
    // Takes the place of the window: it records the choices as offered, then changes one and
    // accepts. The copy must come first, or asked would show the changed value.
    SetDXFExportHook([](TProject&, TDXFExportChoices& Choices) {
        asked = Choices;
        Choices.ExportLabels = true;
        return true;
    });
    // The kept choices outlive a single export, so they are reset here for a known start and again
    // at the end for the tests that follow.
    KeptDXFExportChoices() = TDXFExportChoices{};
    // nothing to write: no window, no file
    TEntityIterator none(std::vector<TGeoFeature*>{Wells});
    // No well has been saved yet, so the iterator finds nothing.
    ExportDXFDlg(Project, file, &none);
    EXPECT_FALSE(std::filesystem::exists(file));

    SavePoint(Wells, 1, 2, "A");
    TCustomProjection* second = Project->Projection2();
    TEntityIterator it(std::vector<TGeoFeature*>{Wells});
    ExportDXFDlg(Project, file, &it);
    EXPECT_FALSE(asked.ExportLabels);
    EXPECT_FALSE(asked.Reproject);
    const TPairs pairs = ReadPairs(file);
    EXPECT_NE(std::find(pairs.begin(), pairs.end(), std::pair<int, std::string>{1, "A"}), pairs.end());
    // The label choice made in the hook is now kept, though it was offered as false.
    EXPECT_TRUE(KeptDXFExportChoices().ExportLabels);
    // the project's second system is the export's business only when the user chooses it there
    EXPECT_EQ(Project->Projection2(), second);
    SetDXFExportHook(nullptr);
    KeptDXFExportChoices() = TDXFExportChoices{};
}

TEST_F(DxfExportTest, NamesAndNumbers) {
    struct Case {
        const char* path;
        const char* layer;
    };
    // The three escaped bytes are one arrow character in UTF-8 and become a single underscore, not
    // three. Spaces, hyphens and dots are replaced in the same way.
    const Case layers[] = {{"Base map\xE2\x86\x92Roads", "Base_map_Roads"}, {"a-b.c", "a_b_c"}, {"Z9", "Z9"}};
    for (const Case& c : layers) EXPECT_EQ(DXFLayerName(c.path), c.layer);
    struct Number {
        double value;
        const char* text;
    };
    // 0.0001 is still written plainly, while 1e-5 gets an exponent without a padding zero. One
    // third stops after 15 significant digits.
    const Number numbers[] = {{12.5, "12.5"}, {0.0001, "0.0001"}, {1e-5, "1E-5"}, {-3, "-3"}, {1.0 / 3, "0.333333333333333"}};
    for (const Number& n : numbers) EXPECT_EQ(DXFReal(n.value), n.text);
}

}  // namespace
}  // namespace tarvik
