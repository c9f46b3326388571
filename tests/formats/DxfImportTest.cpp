// DXF import: classes per layer, kind and colour, geometry compared with GDAL's reading of the
// same file, the bulge and hatch-edge geometry, and files that stop being DXF.
#include "core/ProgressTimer.h"
#include "features/Entities.h"
#include "features/FeatureProjectFixture.h"
#include "formats/DxfExport.h"
#include "formats/DxfImport.h"
#include "formats/FormatsTestSupport.h"
#include "formats/PeerReading.h"
#include "platform/os/Clock.h"
#include "platform/rtl/CodePages.h"
#include "projectdb/TarvikSQLite.h"
#include "symbology/Pen.h"
#include "symbology/Style.h"
#include "support/RaisedMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>

namespace tarvik {
namespace {

using formats_test::Fixtures;
using formats_test::OgrInfo;

// Distance from p to the polyline.
double DistanceToLine(const std::vector<TDPoint>& line, const TDPoint& p) {
    double best = 1e300;
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        const TDPoint a = line[i], b = line[i + 1];
        const double dx = b.X - a.X, dy = b.Y - a.Y, l2 = dx * dx + dy * dy;
        double t = l2 > 0 ? ((p.X - a.X) * dx + (p.Y - a.Y) * dy) / l2 : 0;
        t = std::clamp(t, 0.0, 1.0);
        best = std::min(best, std::hypot(a.X + t * dx - p.X, a.Y + t * dy - p.Y));
    }
    if (line.size() == 1) best = std::hypot(line[0].X - p.X, line[0].Y - p.Y);
    return best;
}

// The coordinates of the ogrinfo geometry line that starts with Prefix after the blanks.
std::vector<std::vector<TDPoint>> OgrGeometries(const std::string& info, const std::string& prefix) {
    std::vector<std::vector<TDPoint>> out;
    std::istringstream in(info);
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.find_first_not_of(' ');
        if (at == std::string::npos || line.compare(at, prefix.size(), prefix) != 0) continue;
        std::vector<TDPoint> pts;
        std::string body = line.substr(line.find('('));
        for (char& c : body)
            if (c == '(' || c == ')' || c == ',') c = ' ';
        std::istringstream nums(body);
        // two or three numbers a point: Z appears as a third word in "... Z (" geometries
        const bool z = line.find(" Z ") != std::string::npos;
        double x, y, zz;
        while (nums >> x >> y) {
            if (z) nums >> zz;
            pts.push_back({x, y});
        }
        out.push_back(pts);
    }
    return out;
}

// Features are paired with a peer's reading by layer; texts also by what they say.
std::string LayerAndText(TEntity& e) {
    const std::string layer = e.Feature()->ParentFeature()->GetName();
    return e.Feature()->GetName() == "Text" ? layer + "|" + e.GetLabelStr() : layer;
}

class DxfImportTest : public features_test::TFeatureProjectTest {
protected:
    TGeoFeature* Import(const std::string& file, const TDXFImportOptions& options = {}) {
        TDXFReader reader(Top(), file, options);
        reader.Run(nullptr);
        LeftOut = reader.LeftOut();
        return reader.ImportGroup();
    }
    static TGeoFeature* Child(TGeoFeature* g, const std::string& path) {
        size_t start = 0;
        while (g) {
            const size_t slash = path.find('/', start);
            g = g->ChildFeatures()->GetByName(path.substr(start, slash - start), false);
            if (slash == std::string::npos) break;
            start = slash + 1;
        }
        return g;
    }
    static std::vector<std::vector<TDPoint>> Parts(TGeoFeature* f) {
        std::vector<std::vector<TDPoint>> out;
        TEntityIterator it(f, false);
        for (std::unique_ptr<TEntity> e(it.First()); e; e.reset(it.Next())) {
            std::vector<TDPoint> pts;
            for (int i = 0; i < e->PointList()->PointCount(); ++i) pts.push_back(e->PointList()->GetPoint(i));
            out.push_back(pts);
        }
        return out;
    }
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = (FDir / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::set<std::string> LeftOut;
};

const std::string DxfDrawing = (Fixtures / "cad" / "drawing.dxf").string();

TEST_F(DxfImportTest, ClassesPerLayerKindAndColour) {
    TGeoFeature* g = Import(DxfDrawing);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->GetName(), "(imported DXF) drawing");
    struct Case {
        const char* path;
        int count;
        TFeatureType type;
    };
    const Case cases[] = {
        {"Roads/Polyline-C1", 1, TFeatureType::ftLines},   {"Roads/Polyline", 6, TFeatureType::ftLines},
        {"Parcels/Polygon", 1, TFeatureType::ftArea},      {"Parcels/Polygon-C5-F5", 1, TFeatureType::ftArea},
        {"Parcels/Point", 1, TFeatureType::ftSymbol},      {"Parcels/Text", 2, TFeatureType::ftSymbol},
        {"Parcels/Polygon-C3-F3", 2, TFeatureType::ftArea}, {"Trees/Polyline", 1, TFeatureType::ftLines},
    };
    for (const Case& c : cases) {
        TGeoFeature* f = Child(g, c.path);
        ASSERT_NE(f, nullptr) << c.path;
        EXPECT_EQ(f->GetEntityCount(false), c.count) << c.path;
        EXPECT_EQ(f->GetFeatureType(), c.type) << c.path;
    }
    // the blocks are gone once placed
    EXPECT_EQ(Child(g, "Blocks"), nullptr);
    // colour 1 is red in the class's own style, below the layer's style
    TNewStyle* red = Child(g, "Roads/Polyline-C1")->DefaultStyle();
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->Pen()->OutlineColor(), RGB(255, 0, 0));
    EXPECT_NE(Project->NewStyles()->GetByName("Roads"), nullptr);
}

TEST_F(DxfImportTest, GeometryAgreesWithOgr) {
    TGeoFeature* g = Import(DxfDrawing);
    const std::string info = OgrInfo(DxfDrawing);
    // the open polyline with a bulge: GDAL's vertices, and our arc points on its arc
    const auto ogrLines = OgrGeometries(info, "LINESTRING");
    std::vector<TDPoint> bulged;
    for (const auto& l : ogrLines)
        if (!l.empty() && l.front().X == 20 && l.front().Y == 0) bulged = l;
    ASSERT_FALSE(bulged.empty());
    bool found = false;
    for (const auto& part : Parts(Child(g, "Roads/Polyline"))) {
        if (part.empty() || part.front().X != 20) continue;
        found = true;
        EXPECT_EQ(part.back().X, 24);
        EXPECT_EQ(part.back().Y, 3);
        // radius 2.5 (bulge 0.5 over a chord of 4): the 6 degree chords stay within r(1 - cos 3°)
        const double tol = 2.5 * (1 - std::cos(3 * std::numbers::pi / 180)) + 1e-6;
        for (const TDPoint& p : part) EXPECT_LE(DistanceToLine(bulged, p), tol) << p.X << " " << p.Y;
        EXPECT_GT(part.size(), 10u);
    }
    EXPECT_TRUE(found);
    // the ellipse: centre (70, 70), major axis end (0, 4) from it, ratio 0.5, parameters 0 to pi
    std::vector<TDPoint> ellipse;
    for (const auto& l : ogrLines)
        if (!l.empty() && std::fabs(l.front().X - 70) < 1e-9 && std::fabs(l.front().Y - 66) < 1e-9) ellipse = l;
    ASSERT_FALSE(ellipse.empty());
    bool ellipseFound = false;
    for (const auto& part : Parts(Child(g, "Roads/Polyline"))) {
        if (part.empty() || std::fabs(part.front().X - 70) > 1e-9 || std::fabs(part.front().Y - 74) > 1e-9) continue;
        ellipseFound = true;
        EXPECT_NEAR(part.back().X, 70, 1e-9);
        EXPECT_NEAR(part.back().Y, 66, 1e-9);
        for (const TDPoint& p : part) EXPECT_LE(DistanceToLine(ellipse, p), 4 * (1 - std::cos(std::numbers::pi / 60)) + 1e-6);
    }
    EXPECT_TRUE(ellipseFound);
    // the polyline hatch path with its bulge
    const auto ogrPolys = OgrGeometries(info, "POLYGON");
    std::vector<TDPoint> ring;
    for (const auto& p : ogrPolys)
        if (!p.empty() && p.front().X == 200) ring = p;
    ASSERT_FALSE(ring.empty());
    const auto hatches = Parts(Child(g, "Parcels/Polygon-C3-F3"));
    bool hatchFound = false;
    for (const auto& part : hatches) {
        if (part.empty() || part.front().X != 200) continue;
        hatchFound = true;
        for (const TDPoint& p : part) EXPECT_LE(DistanceToLine(ring, p), 2 * (1 - std::cos(std::numbers::pi / 60)) + 1e-6);
    }
    EXPECT_TRUE(hatchFound);
    // the solid: its corners in drawing order 1, 2, 4, 3
    const auto solid = Parts(Child(g, "Parcels/Polygon-C5-F5"));
    ASSERT_EQ(solid.size(), 1u);
    ASSERT_GE(solid[0].size(), 4u);
    for (const TDPoint& p : solid[0]) EXPECT_LE(DistanceToLine(ogrPolys.empty() ? ring : ogrPolys[0], p), 1e-6);
    // the inserted block: base (1, 1) taken off, scaled by 2, turned by 90 degrees, moved to (300, 300)
    const auto tree = Parts(Child(g, "Trees/Polyline"));
    ASSERT_EQ(tree.size(), 1u);
    ASSERT_EQ(tree[0].size(), 2u);
    EXPECT_NEAR(tree[0][0].X, 300, 1e-9);
    EXPECT_NEAR(tree[0][0].Y, 300, 1e-9);
    EXPECT_NEAR(tree[0][1].X, 300, 1e-9);
    EXPECT_NEAR(tree[0][1].Y, 304, 1e-9);
}

// Drawings as a CAD library writes them, read as it reads them: blocks inserted with unequal
// scales, a mirroring scale and rotations land where the library places them (scaled, then
// turned, then moved to the insertion point), and text in code page 1252 with escapes for
// what it cannot hold arrives as the same characters.
TEST_F(DxfImportTest, DrawingsAgreeWithEzdxfsReading) {
    const char* const files[] = {"inserts_r12.dxf", "inserts_r2000.dxf"};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        const std::string path = (Fixtures / "exchange" / file).string();
        TGeoFeature* g = Import(path);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(formats_test::PeerDifferences("dxf '" + path + "'", formats_test::FeatureLines(*g, LayerAndText), FDir, Project->Accuracy()), "");
        // Written out as a Release 12 drawing with its texts: ezdxf audits it clean, finds the
        // code page named, and reads the same shapes and words (the characters Windows-1252
        // lacks as escapes).
        const std::string out = (FDir / "again.dxf").string();
        TEntityIterator it(g, true);
        ExportDXF(out, it, 12, false, nullptr, true);
        const std::string audit = formats_test::Command(
            "/usr/bin/python3 -c \"import ezdxf,sys; d=ezdxf.readfile(sys.argv[1]); a=d.audit(); "
            "print(len(a.errors), d.encoding)\" '" + out + "' 2>&1");
        EXPECT_EQ(audit, "0 cp1252\n");
        const formats_test::TPeerLabel exportedLayer = [](TEntity& e) {
            const std::string layer = DXFLayerName(e.Feature()->GetPath());
            return e.Feature()->GetName() == "Text" ? layer + "|" + e.GetLabelStr() : layer;
        };
        EXPECT_EQ(formats_test::PeerDifferences("dxf '" + out + "'", formats_test::FeatureLines(*g, exportedLayer), FDir, Project->Accuracy()), "");
        g->Delete();
    }
    // The case the drawing reference gives: a bar from (-1, 0) to (1, 0) at (210, 0), scales 2
    // and 3, turned by 90 degrees, runs from (210, -2) to (210, 2).
    TGeoFeature* g = Import((Fixtures / "exchange" / "inserts_r12.dxf").string());
    const std::string text = formats_test::FeatureLines(*Child(g, "Bars"), formats_test::ByLabel);
    EXPECT_NE(text.find("210 -2, 210 2"), std::string::npos) << text;
}

// Entities as CAD programs write mirrored ones (extrusion direction (0, 0, -1): arcs, circles,
// polylines, an ellipse, a text and a block insert), an arc on a tilted plane, and a multiple
// insert of 2 rows and 3 columns turned with the insert: each lands where ezdxf places it in the
// drawing's coordinates, every copy of the grid included.
TEST_F(DxfImportTest, EntitySystemsAndInsertGridsAgreeWithEzdxf) {
    const std::string path = (Fixtures / "cad" / "mirrored.dxf").string();
    TGeoFeature* g = Import(path);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(formats_test::PeerDifferences("dxf '" + path + "'", formats_test::FeatureLines(*g, LayerAndText), FDir,
                                            Project->Accuracy()),
              "");
    EXPECT_EQ(Child(g, "Cells/Polygon")->GetEntityCount(false), 6);
    // nothing was left out without a word
    EXPECT_TRUE(LeftOut.empty());
}

// A text of a block keeps the direction of its base line wherever an insert places it: turned,
// mirrored, scaled unevenly or placed through another block, as ezdxf places it
// (fixtures/formats/cad/make-rotated-texts.py --read gives the figures).
TEST_F(DxfImportTest, TextsOfBlocksTurnWithTheirInserts) {
    TGeoFeature* g = Import((Fixtures / "cad" / "rotated_texts.dxf").string());
    ASSERT_NE(g, nullptr);
    std::map<long, double> turned;  // by the text's place, its base line's direction
    TEntityIterator it(Child(g, "Notes/Text"), false);
    for (std::unique_ptr<TEntity> e(it.First()); e; e.reset(it.Next()))
        turned[std::lround(e->PointList()->GetPoint(0).X)] = std::fmod(-e->GetOrientation() + 720, 360);
    const std::map<long, double> ezdxf{{101, 40}, {199, 170}, {300, 95.038369}, {400, 85}};
    ASSERT_EQ(turned.size(), ezdxf.size());
    for (const auto& [x, direction] : ezdxf) EXPECT_NEAR(turned[x], direction, 1e-6) << "the text at x " << x;
}

TEST(DxfText, CodePagesAndEscapes) {
    struct Case {
        const char* value;
        const char* codePage;  // as $DWGCODEPAGE names it; empty for none
        const char* utf8;
    };
    const Case cases[] = {
        {"T\xE4nav \x80", "ANSI_1252", "T\xC3\xA4nav \xE2\x82\xAC"},
        {"\xCF\xF0\xE8", "ANSI_1251", "\xD0\x9F\xD1\x80\xD0\xB8"},
        {"T\xC3\xA4nav", "", "T\xC3\xA4nav"},  // unnamed and valid UTF-8: UTF-8
        {"T\xE4nav", "", "T\xC3\xA4nav"},      // unnamed, not UTF-8: the older drawings' 1252
        {"\\U+041c\\U+0410x", "ANSI_1252", "\xD0\x9C\xD0\x90x"},
        {"\\U+12", "ANSI_1252", "\\U+12"},  // not an escape: left as written
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string name = DXFCodePageName(c.codePage);
        const std::shared_ptr<const TCodePage> page = name.empty() ? nullptr : TCodePage::Find(name);
        EXPECT_EQ(DXFTextToUtf8(c.value, page.get()), c.utf8);
    }
    EXPECT_EQ(DXFCodePageName("ANSI_1252"), "CP1252");
    EXPECT_EQ(DXFCodePageName("dos850"), "CP850");
    EXPECT_EQ(DXFCodePageName("UNDEFINED"), "");
}

TEST_F(DxfImportTest, UnitsScaleDownAndTextsUseTheirAlignmentPoint) {
    TDXFImportOptions cm;
    cm.UnitIndex = 1;
    cm.XConst = 1000;
    TGeoFeature* g = Import(DxfDrawing, cm);
    const auto lines = Parts(Child(g, "Roads/Polyline-C1"));
    ASSERT_EQ(lines.size(), 1u);
    // a drawing in centimetres: 10 becomes 0.1 metres
    EXPECT_NEAR(lines[0][1].X, 1000.1, 1e-9);
    EXPECT_NEAR(lines[0][1].Y, 0, 1e-12);
    // hatch boundaries take the same units and constants: the path corner (200, 0)
    bool corner = false;
    for (const auto& part : Parts(Child(g, "Parcels/Polygon-C3-F3")))
        for (const TDPoint& p : part) corner |= std::fabs(p.X - 1002) < 1e-9 && std::fabs(p.Y) < 1e-9;
    EXPECT_TRUE(corner);
    TEntityIterator it(Child(g, "Parcels/Text"), false);
    std::map<std::string, TDPoint> at;
    for (std::unique_ptr<TEntity> e(it.First()); e; e.reset(it.Next())) at[e->GetLabelStr()] = e->PointList()->GetPoint(0);
    ASSERT_EQ(at.size(), 2u);
    EXPECT_NEAR(at["left"].X, 1000.01, 1e-9);
    EXPECT_NEAR(at["centre"].X, 1000.05, 1e-9);
    EXPECT_NEAR(at["centre"].Y, 0.05, 1e-9);
}

TEST_F(DxfImportTest, AxesTurnedByOrientation) {
    // X growing north and Y east: the two are swapped in every imported class
    TDXFImportOptions turned;
    turned.XOrientation = 1;
    turned.YOrientation = 0;
    TGeoFeature* g = Import(DxfDrawing, turned);
    const auto lines = Parts(Child(g, "Roads/Polyline-C1"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NEAR(lines[0][1].X, 0, 1e-9);
    EXPECT_NEAR(lines[0][1].Y, 10, 1e-9);
    // X growing west: mirrored
    TDXFImportOptions west;
    west.XOrientation = 2;
    const auto mirrored = Parts(Child(Import(DxfDrawing, west), "Roads/Polyline-C1"));
    ASSERT_EQ(mirrored.size(), 1u);
    EXPECT_NEAR(mirrored[0][1].X, -10, 1e-9);
}

TEST_F(DxfImportTest, BulgeArcs) {
    std::vector<TDPoint> pts{{0, 0}};
    AddBulgeArc(pts, 1, 0, 0, 2, 0);
    // the half circle below (1, 0), every 6 degrees, without its ends
    ASSERT_EQ(pts.size(), 1u + 29u);
    for (size_t i = 1; i < pts.size(); ++i) {
        EXPECT_NEAR(std::hypot(pts[i].X - 1, pts[i].Y), 1, 1e-12);
        EXPECT_LT(pts[i].Y, 0);
        EXPECT_GT(pts[i].X, pts[i - 1].X);
    }
    std::vector<TDPoint> shortChord{{0, 0}};
    AddBulgeArc(shortChord, 1, 0, 0, 1e-13, 0);
    EXPECT_EQ(shortChord.size(), 1u);
    std::vector<TDPoint> none;
    AddBulgeArc(none, 1, 0, 0, 2, 0);
    EXPECT_TRUE(none.empty());
    // a negative bulge turns the other way
    std::vector<TDPoint> up{{0, 0}};
    AddBulgeArc(up, -1, 0, 0, 2, 0);
    ASSERT_EQ(up.size(), 30u);
    EXPECT_GT(up[15].Y, 0);
}

// Angles of any size sweep one turn at most: an arc from 0 to 1e9 degrees (the 33 bytes of
// "0 SECTION 2 ENTITIES 0 ARC 51 1e9" once it has a layer) made a point every 6 degrees of
// the claim; a start of -1e300 never ended. The arc keeps its meaning modulo a turn, and an
// angle that is not a finite number refuses the file with its name.
TEST_F(DxfImportTest, ArcsAndEllipsesSweepOneTurnAtMost) {
    struct Case {
        const char* entity;
        const char* values;
        double start, end;  // degrees of the first and last point around (0, 0)
        size_t points;
    };
    const Case cases[] = {
        {"ARC", "40\n1\n51\n1e9\n", 0, 280, 48},            // 1e9 is 280 past whole turns
        {"ARC", "40\n1\n50\n-1e300\n51\n0\n", -1, 0, 0},   // a start far before; any sweep
        {"ARC", "40\n1\n50\n0\n51\n360\n", 0, 360, 61},    // the whole circle stays whole
        {"ARC", "40\n1\n50\n350\n51\n10\n", 350, 370, 5},  // across zero
        {"ARC", "40\n1\n50\n-720\n51\n720\n", 0, 360, 61}, // turns repeated: once
        {"ELLIPSE", "11\n1\n21\n0\n40\n1\n41\n1e308\n42\n-1e308\n", -1, 0, 0},
        {"ELLIPSE", "11\n1\n21\n0\n40\n1\n41\n0\n42\n6.283185307179586\n", 0, 360, 61},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entity) + " " + c.values);
        const std::string text = std::string("0\nSECTION\n2\nENTITIES\n0\n") + c.entity + "\n8\nA\n10\n0\n20\n0\n" +
                                 c.values + "0\nENDSEC\n0\nEOF\n";
        TGeoFeature* g = Import(Write("arc.dxf", text));
        const auto parts = Parts(Child(g, "A/Polyline"));
        ASSERT_EQ(parts.size(), 1u);
        const std::vector<TDPoint>& pts = parts[0];
        EXPECT_LE(pts.size(), 62u);
        EXPECT_GE(pts.size(), 2u);
        for (const TDPoint& p : pts) EXPECT_NEAR(std::hypot(p.X, p.Y), 1, 1e-6);  // stored to the accuracy
        if (c.points != 0) {
            EXPECT_EQ(pts.size(), c.points);
            const double a = c.start * std::numbers::pi / 180, b = c.end * std::numbers::pi / 180;
            EXPECT_NEAR(pts.front().X, std::cos(a), 1e-6);
            EXPECT_NEAR(pts.front().Y, std::sin(a), 1e-6);
            EXPECT_NEAR(pts.back().X, std::cos(b), 1e-6);
            EXPECT_NEAR(pts.back().Y, std::sin(b), 1e-6);
        }
        g->Delete();
    }
    const size_t before = Top()->Count();
    for (const char* angle : {"inf", "nan", "-infinity"}) {
        const std::string file =
            Write("inf.dxf", std::string("0\nSECTION\n2\nENTITIES\n0\nARC\n8\nA\n40\n1\n50\n") + angle +
                                 "\n0\nENDSEC\n0\nEOF\n");
        const std::string msg = RaisedMessage([&] { Import(file); });
        EXPECT_EQ(msg.rfind(file + " is not a valid DXF file.\n", 0), 0u) << msg;
        EXPECT_EQ(static_cast<size_t>(Top()->Count()), before);
    }
}

// Blocks inserting blocks multiply: each level of the fixture inserts the one below twice, so
// its top block stands for 2^20 lines; ten such levels over one line of 50,000 vertices stand
// for 51 million points. What an insert of the drawing would make is worked out from the
// blocks' own counts before anything is copied: past either bound the drawing is refused at
// once, naming the file and the block, having written no more than the blocks' own rows (no
// copy), and nothing of it stays.
TEST_F(DxfImportTest, InsertsBeyondTheBoundsAreRefusedBeforeCopying) {
    EXPECT_EQ(TDXFImportOptions{}.MaxInsertedEntities, 1000000);
    EXPECT_EQ(TDXFImportOptions{}.MaxInsertedPoints, 10000000);
    auto levels = [](const std::string& name, int count, std::string text) {
        for (int level = 1; level <= count; ++level) {
            const std::string block = name + std::to_string(level), below = name + std::to_string(level - 1);
            text += "0\nBLOCK\n8\n0\n2\n" + block + "\n10\n0\n20\n0\n";
            for (int copy = 0; copy < 2; ++copy)
                text += "0\nINSERT\n8\nA\n2\n" + below + "\n10\n0\n20\n" + std::to_string(copy * 2 * level) + "\n";
            text += "0\nENDBLK\n";
        }
        return text + "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nINSERT\n8\nA\n2\n" + name + std::to_string(count) +
               "\n10\n0\n20\n0\n0\nENDSEC\n0\nEOF\n";
    };
    std::string wide = "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\nP0\n10\n0\n20\n0\n0\nLWPOLYLINE\n8\nA\n90\n50000\n";
    for (int i = 0; i < 50000; ++i) wide += "10\n" + std::to_string(i) + "\n20\n" + std::to_string(i % 7) + "\n";
    wide += "0\nENDBLK\n";
    struct Case {
        std::string file;
        const char* block;
        const char* bound;
    };
    const Case cases[] = {{(Fixtures / "cad" / "deep_inserts.dxf").string(), "L20", "1000000 entities"},
                          {Write("wide.dxf", levels("P", 10, wide)), "P10", "10000000 points"}};
    // the project database, through a class of its own
    TTarvikSQLite* db = Top()->NewGroup("counted", false)->ProjectDatabase();
    ASSERT_NE(db, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        const size_t before = Top()->Count();
        const int64_t changes = db->TotalChanges();
        const std::string msg = RaisedMessage([&] { Import(c.file); });
        EXPECT_EQ(msg.rfind("Cannot import " + c.file + ": the inserts of block \"" + c.block + "\" would make more than " +
                                c.bound + ".\nLine: ",
                            0),
                  0u)
            << msg;
        EXPECT_LT(db->TotalChanges() - changes, 2000);
        EXPECT_EQ(static_cast<size_t>(Top()->Count()), before);
    }

    // Inserts within the bound before the one that goes over copy nothing either: every insert
    // of the section is counted before the first is placed. The second copy of the 512 lines of
    // block L9 goes over a bound of 1000; the refusal names it and the line the placing would
    // have stopped at (the end of the section that ends the insert).
    {
        const std::string ending = "0\nENDSEC\n0\nEOF\n";
        std::string text = levels("L", 9,
                                  "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\nL0\n10\n0\n20\n0\n"
                                  "0\nLINE\n8\nA\n10\n0\n20\n0\n11\n1\n21\n0\n0\nENDBLK\n");
        text.replace(text.size() - ending.size(), ending.size(), "0\nINSERT\n8\nA\n2\nL9\n10\n1000\n20\n0\n" + ending);
        const std::string file = Write("twice.dxf", text);
        const auto line = std::count(text.begin(), text.end() - 6, '\n') + 1;
        TDXFImportOptions limit;
        limit.MaxInsertedEntities = 1000;
        const size_t before = Top()->Count();
        const int64_t changes = db->TotalChanges();
        EXPECT_EQ(RaisedMessage([&] { Import(file, limit); }),
                  "Cannot import " + file + ": the inserts of block \"L9\" would make more than 1000 entities.\nLine: " +
                      std::to_string(line));
        EXPECT_LT(db->TotalChanges() - changes, 100);
        EXPECT_EQ(static_cast<size_t>(Top()->Count()), before);
    }

    // Within the bounds the counts are exact: the level-3 block holds 8 lines of 2 points,
    // which the drawing's one insert of it copies (the blocks' inserts of each other copy
    // nothing of their own), so a bound one short of either refuses.
    const std::string small =
        Write("levels.dxf", levels("L", 3,
                                   "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\nL0\n10\n0\n20\n0\n"
                                   "0\nLINE\n8\nA\n10\n0\n20\n0\n11\n1\n21\n0\n0\nENDBLK\n"));
    struct Bound {
        int64_t entities, points;
        const char* refusal;  // nullptr: imported
    };
    const Bound bounds[] = {{8, 16, nullptr}, {7, 16, "the inserts of block \"L3\" would make more than 7 entities"},
                            {8, 15, "the inserts of block \"L3\" would make more than 15 points"}};
    for (const Bound& b : bounds) {
        TDXFImportOptions limit;
        limit.MaxInsertedEntities = b.entities;
        limit.MaxInsertedPoints = b.points;
        if (!b.refusal) {
            TGeoFeature* g = Import(small, limit);
            ASSERT_NE(g, nullptr);
            EXPECT_EQ(Child(g, "A/Polyline")->GetEntityCount(false), 8);
            g->Delete();
        } else {
            EXPECT_NE(RaisedMessage([&] { Import(small, limit); }).find(b.refusal), std::string::npos) << b.refusal;
        }
    }
}

// The work of an import grows with the drawing: 400 blocks of one line each, each placed once,
// cost twice what 200 cost in statements and in rows read, and neither reads the connection's
// table list (each block makes groups and classes, and the list read again for each lookup
// after each of them made 400 blocks take 112 s and 1,000 minutes). Blocks are templates: they
// make no class of their own, so the import makes the tables of the three classes that stay
// (the import group, its layer group and the class), and leaves no freed pages of classes
// made and dropped again (1,000 blocks left a 27 MB database, 95 % of it free, and a 66 MB
// index file of their trees).
TEST_F(DxfImportTest, ImportWorkGrowsWithTheBlocks) {
    auto drawing = [&](int blocks) {
        std::string text = "0\nSECTION\n2\nBLOCKS\n";
        for (int i = 0; i < blocks; ++i)
            text += "0\nBLOCK\n8\n0\n2\nB" + std::to_string(i) +
                    "\n10\n0\n20\n0\n0\nLINE\n8\nA\n10\n0\n20\n0\n11\n1\n21\n0\n0\nENDBLK\n";
        text += "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n";
        for (int i = 0; i < blocks; ++i)
            text += "0\nINSERT\n8\nA\n2\nB" + std::to_string(i) + "\n10\n" + std::to_string(2 * i) + "\n20\n0\n";
        return Write("blocks" + std::to_string(blocks) + ".dxf", text + "0\nENDSEC\n0\nEOF\n");
    };
    TTarvikSQLite* db = Top()->NewGroup("counted", false)->ProjectDatabase();
    ASSERT_NE(db, nullptr);
    struct TWork {
        int64_t statements, rows, listReads, tablesMade;
        int32_t freePages;
    };
    std::vector<TWork> work;
    for (int blocks : {200, 400}) {
        const std::string file = drawing(blocks);
        sqlite_test::TStatementCount count(*db);
        TGeoFeature* g = Import(file);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(Child(g, "A/Polyline")->GetEntityCount(false), blocks);
        int32_t freePages = -1;
        ASSERT_TRUE(db->SelectInt("PRAGMA freelist_count", freePages));
        work.push_back({count.Statements, count.Rows, count.ListReads, count.TablesMade, freePages});
        g->Delete();
    }
    EXPECT_LT(double(work[1].statements) / double(work[0].statements), 2.1);
    EXPECT_LT(double(work[1].rows) / double(work[0].rows), 2.1) << work[0].rows << " " << work[1].rows;
    for (const TWork& w : work) {
        EXPECT_EQ(w.listReads, 0);
        EXPECT_EQ(w.tablesMade, 3);
        EXPECT_LT(w.freePages, 20);
    }
}

// One insert may place a million entities: the window breathes while they are counted and
// placed, and a cancel there stops the import instead of waiting for the last copy. The clock
// moves a second each time it is read, so that every chance to breathe is taken.
TEST_F(DxfImportTest, PlacingInsertsBreathesAndHearsACancel) {
    std::string text = "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\nL0\n10\n0\n20\n0\n"
                       "0\nLINE\n8\nA\n10\n0\n20\n0\n11\n1\n21\n0\n0\nENDBLK\n";
    for (int level = 1; level <= 12; ++level) {
        const std::string block = "L" + std::to_string(level), below = "L" + std::to_string(level - 1);
        text += "0\nBLOCK\n8\n0\n2\n" + block + "\n10\n0\n20\n0\n";
        for (int copy = 0; copy < 2; ++copy)
            text += "0\nINSERT\n8\nA\n2\n" + below + "\n10\n0\n20\n" + std::to_string(copy * 2 * level) + "\n";
        text += "0\nENDBLK\n";
    }
    const std::string file =
        Write("breathing.dxf", text + "0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nINSERT\n8\nA\n2\nL12\n10\n0\n20\n"
                               "0\n0\nENDSEC\n0\nEOF\n");
    struct TRushingClock : TFakeClock {
        uint32_t TickCount() override {
            Advance(1000);
            return TFakeClock::TickCount();
        }
    } rushing;
    TClock* previous = SetClock(&rushing);
    struct THook {
        int Breaths = 0, CancelAt = 0;
        void PosChanged(TObject*) {
            if (++Breaths == CancelAt) ProgressTimer().SetEscape(true);
        }
    } hook;
    ProgressTimer().PosChanged = MakeMethod(&hook, &THook::PosChanged);
    TGeoFeature* whole = Import(file);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(Child(whole, "A/Polyline")->GetEntityCount(false), 4096);
    const int breaths = hook.Breaths;
    EXPECT_GT(breaths, 4096) << "a breath for each placed line";
    whole->Delete();

    hook.Breaths = 0;
    hook.CancelAt = breaths / 2;
    Import(file);
    ProgressTimer().PosChanged = TNotifyEvent();
    ProgressTimer().SetEscape(false);
    SetClock(previous);
    EXPECT_LT(hook.Breaths, hook.CancelAt + 10) << "the import stopped at the cancel";
}

// A HATCH of the given boundary path text, on layer 0.
std::string DxfHatchFile(const std::string& paths, int count) {
    return "0\nSECTION\n2\nENTITIES\n0\nHATCH\n8\n0\n10\n0\n20\n0\n2\nSOLID\n70\n1\n91\n" + std::to_string(count) +
           "\n" + paths + "75\n0\n76\n1\n98\n0\n0\nENDSEC\n0\nEOF\n";
}

TEST_F(DxfImportTest, HatchEdgesMakeOneRing) {
    const std::string twoLines = "92\n0\n93\n2\n72\n1\n10\n0\n20\n0\n11\n5\n21\n0\n72\n1\n10\n5\n20\n0\n11\n5\n21\n5\n97\n0\n";
    TGeoFeature* g = Import(Write("lines.dxf", DxfHatchFile(twoLines, 1)));
    const auto parts = Parts(Child(g, "0/Polygon-F"));
    ASSERT_EQ(parts.size(), 1u);
    // the edge points as one ring: (0 0) (5 0), (5 0) (5 5), the repeated corner kept once
    ASSERT_GE(parts[0].size(), 3u);
    EXPECT_EQ(parts[0][0].X, 0);
    EXPECT_EQ(parts[0][1].X, 5);
    EXPECT_EQ(parts[0][1].Y, 0);
    EXPECT_EQ(parts[0][2].X, 5);
    EXPECT_EQ(parts[0][2].Y, 5);

    // splines: one message in an import however many there are
    const std::string spline = "92\n0\n93\n1\n72\n4\n94\n3\n73\n0\n74\n0\n95\n0\n96\n0\n97\n0\n";
    FUI.ClearPrompts();
    Import(Write("splines.dxf", DxfHatchFile(spline + spline, 2)));
    int shown = 0;
    for (const auto& p : FUI.Prompts()) shown += p.Text == "Splines not supported";
    EXPECT_EQ(shown, 1);
}

TEST_F(DxfImportTest, EndOfDataAndBrokenFiles) {
    // "EOF" inside a section ends reading: the second line never arrives
    const std::string early =
        "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\nA\n10\n0\n20\n0\n11\n1\n21\n1\n0\nEOF\n0\nLINE\n8\nA\n10\n0\n20\n0\n11\n2\n21\n2\n0\nENDSEC\n";
    TGeoFeature* g = Import(Write("early.dxf", early));
    EXPECT_EQ(Child(g, "A/Polyline")->GetEntityCount(false), 1);

    // a bad group code or a file ending after one names the file and the line; so does a bad
    // value, with its group code
    struct Case {
        const char* text;
        const char* message;
        bool named;
    };
    const Case cases[] = {
        {"0\nSECTION\n2\nENTITIES\n0\nLINE\n8\nA\n10\n", "End of file encountered\nLine: ", true},
        {"0\nSECTION\n2\nENTITIES\n0\nLINE\n8\nA\nten\n1\n", "'ten' is not a valid integer value\nLine: 9", true},
        {"0\nSECTION\n2\nENTITIES\n0\nLINE\n8\nA\n10\n1,5\n",
         ": line 10: '1,5' is not a valid floating point value (the value of group code 10)", false},
        // after an insert, where the inserts of the rest of the section are counted first
        {"0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\nB\n10\n0\n20\n0\n0\nLINE\n8\nA\n10\n0\n20\n0\n11\n1\n21\n0\n"
         "0\nENDBLK\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nINSERT\n8\nA\n2\nB\n10\n0\n20\n0\n0\nLINE\n8\nA\nten\n1\n",
         "'ten' is not a valid integer value\nLine: 49", true},
    };
    const size_t before = Top()->Count();
    for (const Case& c : cases) {
        const std::string file = Write("broken.dxf", c.text);
        const std::string msg = RaisedMessage([&] { Import(file); });
        EXPECT_EQ(msg.rfind(c.named ? file + " is not a valid DXF file.\n" : "Cannot import " + file + ": ", 0), 0u)
            << msg;
        EXPECT_NE(msg.find(c.message), std::string::npos) << msg;
        // nothing of the broken file stays
        EXPECT_EQ(static_cast<size_t>(Top()->Count()), before) << c.text;
    }
}

// Blocks make no group of the import: a layer named "Blocks" is a layer like any other (its
// classes once went into the group of the blocks, which is deleted at the end).
TEST_F(DxfImportTest, ALayerNamedBlocksKeepsItsEntities) {
    TGeoFeature* g = Import(Write("layer-blocks.dxf",
                                  "0\nSECTION\n2\nBLOCKS\n0\nBLOCK\n8\n0\n2\nB\n10\n0\n20\n0\n"
                                  "0\nLINE\n8\nBlocks\n10\n0\n20\n0\n11\n1\n21\n0\n0\nENDBLK\n0\nENDSEC\n"
                                  "0\nSECTION\n2\nENTITIES\n0\nLINE\n8\nBlocks\n10\n0\n20\n0\n11\n1\n21\n1\n"
                                  "0\nINSERT\n8\nBlocks\n2\nB\n10\n5\n20\n0\n0\nENDSEC\n0\nEOF\n"));
    ASSERT_NE(g, nullptr);
    TGeoFeature* lines = Child(g, "Blocks/Polyline");
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(lines->GetEntityCount(false), 2);
    EXPECT_EQ(g->ChildFeatures()->Count(), 1);
}

TEST_F(DxfImportTest, LeftOutTypesAndPalette) {
    const std::string text = "0\nSECTION\n2\nENTITIES\n0\nMLINE\n8\nA\n0\nWIPEOUT\n8\nA\n0\nMLINE\n8\nA\n0\nENDSEC\n0\nEOF\n";
    Import(Write("other.dxf", text));
    EXPECT_EQ(LeftOut, (std::set<std::string>{"MLINE", "WIPEOUT"}));
    bool shown = false;
    for (const auto& p : FUI.Prompts())
        shown |= p.Text == "The following entity types have not been imported:\n\nMLINE\nWIPEOUT";
    EXPECT_TRUE(shown);

    struct Colour {
        int index;
        TColor rgb;
    };
    const Colour colours[] = {{1, RGB(255, 0, 0)},     {7, RGB(0, 0, 0)},       {11, RGB(255, 170, 170)},
                              {12, RGB(189, 0, 0)},    {19, RGB(79, 53, 53)},   {240, RGB(255, 0, 63)},
                              {241, RGB(255, 170, 191)}, {250, RGB(51, 51, 51)}, {255, RGB(255, 255, 255)},
                              {0, clBlack},            {256, clBlack}};
    for (const Colour& c : colours) EXPECT_EQ(DXFPaletteColour(c.index), c.rgb) << c.index;
}

}  // namespace
}  // namespace tarvik
