// Design-file import: GDAL-written files read as ogrinfo reads them, and hand-made elements
// for the arcs, curves, complex chains, deleted and truncated elements and the units header.
#include "crs/CustomProjection.h"
#include "crs/Units.h"
#include "features/Entities.h"
#include "features/FeatureProjectFixture.h"
#include "formats/DgnImport.h"
#include "formats/FormatsTestSupport.h"
#include "geometry/LinesCoordList.h"
#include "geometry/SymbolCoordList.h"
#include "symbology/Pen.h"
#include "symbology/Style.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

namespace tarvik {
namespace {

using formats_test::Fixtures;

// The bytes of a design file, element by element.
class TDesignBytes {
public:
    std::vector<uint8_t> Bytes;

    static void Word(std::vector<uint8_t>& b, uint16_t w) {
        b.push_back(uint8_t(w & 0xFF));
        b.push_back(uint8_t(w >> 8));
    }
    // 32-bit integers: high word first
    static void Long(std::vector<uint8_t>& b, int32_t v) {
        const auto u = static_cast<uint32_t>(v);
        Word(b, uint16_t(u >> 16));
        Word(b, uint16_t(u & 0xFFFF));
    }
    // An IEEE double as the VAX D-floating value of the same number.
    static void Vax(std::vector<uint8_t>& b, double d) {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        const uint32_t sign = uint32_t(bits >> 63) << 31;
        const int e = int((bits >> 52) & 0x7FF);
        const uint64_t frac = bits & ((uint64_t(1) << 52) - 1);
        uint32_t hi = 0, lo = 0;
        if (e != 0) {
            hi = sign | uint32_t(e - 1023 + 129) << 23 | uint32_t(frac >> 29);
            lo = uint32_t(frac & ((1u << 29) - 1)) << 3;
        }
        Word(b, uint16_t(hi >> 16));
        Word(b, uint16_t(hi & 0xFFFF));
        Word(b, uint16_t(lo >> 16));
        Word(b, uint16_t(lo & 0xFFFF));
    }
    // An element; with a display header when Colour >= 0.
    void Element(int Type, int Level, const std::vector<uint8_t>& Body, int Colour = 0, bool Deleted = false,
                 int ExtraWords = 0) {
        std::vector<uint8_t> data;
        if (Colour >= 0) {
            data.resize(24 + 4, 0);
            Word(data, 0);
            Word(data, uint16_t(Colour << 8));
        }
        data.insert(data.end(), Body.begin(), Body.end());
        if (data.size() % 2) data.push_back(0);
        Word(Bytes, uint16_t(Level | Type << 8 | (Deleted ? 0x8000 : 0)));
        Word(Bytes, uint16_t(data.size() / 2 + ExtraWords));
        Bytes.insert(Bytes.end(), data.begin(), data.end());
    }
    void Header(int SubPerMaster, int UorPerSub, const char* Master, bool ThreeD = false) {
        std::vector<uint8_t> e(1532, 0);
        std::vector<uint8_t> v;
        Long(v, SubPerMaster);
        Long(v, UorPerSub);
        std::memcpy(e.data() + 1112 - 4, v.data(), 8);
        std::memcpy(e.data() + 1120 - 4, Master, std::min<size_t>(2, std::strlen(Master)));
        if (ThreeD) e[1214 - 4] = 0x40;
        Word(Bytes, uint16_t(8 | 9 << 8));
        Word(Bytes, uint16_t(e.size() / 2));
        Bytes.insert(Bytes.end(), e.begin(), e.end());
    }
    static std::vector<uint8_t> Points(const std::vector<std::pair<int, int>>& pts, bool counted) {
        std::vector<uint8_t> b;
        if (counted) Word(b, uint16_t(pts.size()));
        for (auto [x, y] : pts) {
            Long(b, x);
            Long(b, y);
        }
        return b;
    }
    static std::vector<uint8_t> Arc(int32_t Start, uint32_t Sweep, double A, double B, double X, double Y) {
        std::vector<uint8_t> b;
        Long(b, Start);
        Long(b, static_cast<int32_t>(Sweep));
        Vax(b, A);
        Vax(b, B);
        Long(b, 0);
        Vax(b, X);
        Vax(b, Y);
        return b;
    }
    std::string Save(const std::filesystem::path& file) const {
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(Bytes.data()), Bytes.size());
        return file.string();
    }
};

class DgnImportTest : public features_test::TFeatureProjectTest {
protected:
    TGeoFeature* Import(const std::string& file) {
        TDGNReader reader(Project, file);
        reader.Run();
        return reader.ImportGroup();
    }
    static TGeoFeature* Class(TGeoFeature* g, const std::string& level, const std::string& name) {
        TGeoFeature* l = g->ChildFeatures()->GetByName(level, false);
        return l ? l->ChildFeatures()->GetByName(name, false) : nullptr;
    }
    static std::vector<std::vector<TDPoint>> Parts(TGeoFeature* f, std::vector<int>* partCounts = nullptr) {
        std::vector<std::vector<TDPoint>> out;
        if (!f) return out;
        TEntityIterator it(f, false);
        for (std::unique_ptr<TEntity> e(it.First()); e; e.reset(it.Next())) {
            std::vector<TDPoint> pts;
            for (int i = 0; i < e->PointList()->PointCount(); ++i) pts.push_back(e->PointList()->GetPoint(i));
            out.push_back(pts);
            if (partCounts) {
                auto* lines = dynamic_cast<TLinesCoordList*>(e->PointList());
                partCounts->push_back(lines ? lines->PartCount() : -1);
            }
        }
        return out;
    }
};

TEST_F(DgnImportTest, VaxDoubles) {
    struct Case {
        uint8_t bytes[8];
        double value;
    };
    const Case cases[] = {
        {{0x80, 0x40, 0, 0, 0, 0, 0, 0}, 1.0},
        {{0x80, 0xC0, 0, 0, 0, 0, 0, 0}, -1.0},
        {{0x00, 0x40, 0, 0, 0, 0, 0, 0}, 0.5},
        {{0x40, 0x41, 0, 0, 0, 0, 0, 0}, 3.0},
        {{0, 0, 0, 0, 0, 0, 0, 0}, 0.0},
    };
    for (const Case& c : cases) EXPECT_EQ(VaxToIEEEDouble(c.bytes), c.value) << c.value;
    // and the encoder of these tests agrees with them for values with long mantissas
    for (double v : {1234.5678, -0.001, 2147483648.0}) {
        std::vector<uint8_t> b;
        TDesignBytes::Vax(b, v);
        EXPECT_NEAR(VaxToIEEEDouble(b.data()), v, std::fabs(v) * 1e-15);
    }
}

TEST_F(DgnImportTest, GdalWrittenFileReadsAsOgrinfo) {
    TGeoFeature* g = Import((Fixtures / "cad" / "shapes.dgn").string());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->GetName(), "(imported DGN) shapes");
    // GDAL's shapes carry bit 11 of the properties word, read as the solid flag
    // ogrinfo: LINESTRING (0 0,10 0,10 5), LINESTRING (5 5,5 5), POLYGON ((20 0,...)), POINT (7 8)
    const auto lines = Parts(Class(g, "0", "Lines (C0)"));
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_EQ(lines[0].size(), 3u);
    EXPECT_NEAR(lines[0][2].X, 10, 1e-9);
    EXPECT_NEAR(lines[0][2].Y, 5, 1e-9);
    EXPECT_NEAR(lines[1][0].X, 5, 1e-9);
    const auto areas = Parts(Class(g, "0", "Areas (C0S)"));
    ASSERT_EQ(areas.size(), 1u);
    ASSERT_GE(areas[0].size(), 4u);
    EXPECT_NEAR(areas[0][2].X, 30, 1e-9);
    EXPECT_NEAR(areas[0][2].Y, 10, 1e-9);
    TGeoFeature* texts = Class(g, "0", "Text (C0)");
    ASSERT_NE(texts, nullptr);
    TEntityIterator it(texts, false);
    std::unique_ptr<TEntity> t(it.First());
    ASSERT_TRUE(t);
    auto* list = dynamic_cast<TTextCoordList*>(t->PointList());
    EXPECT_EQ(list ? list->GetText(0) : t->GetLabelStr(), "Hi there");
    EXPECT_NEAR(t->PointList()->GetPoint(0).X, 7, 1e-9);
    EXPECT_NEAR(t->PointList()->GetPoint(0).Y, 8, 1e-9);
    // the text's direction of 30 degrees, stored as 360 - 30
    EXPECT_NEAR(t->GetOrientation(), 330, 1e-6);
}

TEST_F(DgnImportTest, HandMadeElements) {
    TDesignBytes d;
    d.Header(10, 1000, "m");
    // a line of integer coordinates 10000 and 20000: 1 and 2 master units
    d.Element(3, 1, TDesignBytes::Points({{0, 0}, {10000, 20000}}, false), 3);
    // deleted: skipped, but its length is still passed over
    d.Element(3, 1, TDesignBytes::Points({{50000, 50000}, {60000, 60000}}, false), 3, true);
    // an arc of sweep 0: the full circle of 61 points
    d.Element(16, 2, TDesignBytes::Arc(0, 0, 20000, 20000, 50000, 50000), 4);
    // a curve of 5 vertices gives no points
    d.Element(11, 3, TDesignBytes::Points({{0, 0}, {1, 1}, {2, 0}, {3, 1}, {4, 0}}, true), 4);
    // a complex chain of three components: one entity, one part
    std::vector<uint8_t> chain;
    TDesignBytes::Word(chain, 0);
    TDesignBytes::Word(chain, 3);
    d.Element(12, 4, chain, 5);
    d.Element(3, 4, TDesignBytes::Points({{0, 0}, {10000, 0}}, false), 5);
    d.Element(4, 4, TDesignBytes::Points({{10000, 0}, {20000, 0}, {20000, 10000}}, true), 5);
    d.Element(16, 4, TDesignBytes::Arc(0, 90 * 360000, 10000, 10000, 10000, 10000), 5);
    // a line string claiming 1000 vertices in room for 3: the 3 are read, nothing after them
    std::vector<uint8_t> claims = TDesignBytes::Points({{0, 0}, {10000, 0}, {10000, 10000}}, false);
    std::vector<uint8_t> count;
    TDesignBytes::Word(count, 1000);
    claims.insert(claims.begin(), count.begin(), count.end());
    d.Element(4, 6, claims, 6);
    // an element claiming more than the file holds ends the import
    d.Element(3, 5, TDesignBytes::Points({{0, 0}, {1, 1}}, false), 6, false, 100);
    TGeoFeature* g = Import(d.Save(FDir / "made.dgn"));

    const auto line = Parts(Class(g, "1", "Lines (C3)"));
    ASSERT_EQ(line.size(), 1u);
    ASSERT_EQ(line[0].size(), 2u);
    EXPECT_DOUBLE_EQ(line[0][1].X, 1.0);
    EXPECT_DOUBLE_EQ(line[0][1].Y, 2.0);

    const auto arc = Parts(Class(g, "2", "Lines (C4)"));
    ASSERT_EQ(arc.size(), 1u);
    EXPECT_EQ(arc[0].size(), 61u);
    for (const TDPoint& p : arc[0]) EXPECT_NEAR(std::hypot(p.X - 5, p.Y - 5), 2, 1e-6);

    for (const auto& curve : Parts(Class(g, "3", "Lines (C4)"))) EXPECT_TRUE(curve.empty());

    std::vector<int> partCounts;
    const auto chainParts = Parts(Class(g, "4", "Lines (C5)"), &partCounts);
    ASSERT_EQ(chainParts.size(), 1u);
    EXPECT_EQ(partCounts[0], 1);
    // 2 + 3 + 61 points, less the two where one component starts at the end of the previous
    EXPECT_EQ(chainParts[0].size(), 2u + 3u + 61u - 2u);

    const auto claimed = Parts(Class(g, "6", "Lines (C6)"));
    ASSERT_EQ(claimed.size(), 1u);
    EXPECT_EQ(claimed[0].size(), 3u);

    EXPECT_EQ(g->ChildFeatures()->GetByName("5", false), nullptr);
}

TEST_F(DgnImportTest, DesignUnitsMeetProjectUnits) {
    TDesignBytes d;
    d.Header(100, 10, "ft");
    d.Element(3, 0, TDesignBytes::Points({{0, 0}, {1000, 0}}, false), 1);
    const std::string file = d.Save(FDir / "feet.dgn");
    TUnit* feet = GlobalUnits().GetByAbbrev({utReal}, "ft");
    ASSERT_NE(feet, nullptr);
    // an empty project takes the design's units; the coordinates stay as drawn
    TGeoFeature* g = Import(file);
    EXPECT_EQ(Project->Projection()->Units(), feet);
    EXPECT_NEAR(Parts(Class(g, "0", "Lines (C1)"))[0][1].X, 1.0, 1e-9);
    // a project holding features keeps its units: one foot arrives as 0.3048 metres
    TUnit* metres = GlobalUnits().GetByAbbrev({utReal}, "m");
    ASSERT_NE(metres, nullptr);
    Project->Projection()->SetUnits(metres);
    g = Import(file);
    EXPECT_EQ(Project->Projection()->Units(), metres);
    EXPECT_NEAR(Parts(Class(g, "0", "Lines (C1)"))[0][1].X, 0.3048, 1e-9);
}

TEST_F(DgnImportTest, ColourTableAndItsLastIndex) {
    TDesignBytes d;
    std::vector<uint8_t> table(36 - 4, 0);
    table.resize(table.size() + 2 + 768, 0);
    uint8_t* rgb = table.data() + 32 + 2;
    for (int i = 0; i < 256; ++i) {
        rgb[3 * i] = uint8_t(i);
        rgb[3 * i + 1] = 10;
        rgb[3 * i + 2] = 20;
    }
    d.Element(5, 1, table, -1);
    d.Element(3, 0, TDesignBytes::Points({{0, 0}, {1, 1}}, false), 7);
    d.Element(3, 0, TDesignBytes::Points({{0, 0}, {1, 1}}, false), 255);
    TGeoFeature* g = Import(d.Save(FDir / "colours.dgn"));
    // index c takes the table's entry c + 1; the last index stays inside the table
    EXPECT_EQ(Class(g, "0", "Lines (C7)")->DefaultStyle()->Pen()->OutlineColor(), RGB(8, 10, 20));
    EXPECT_EQ(Class(g, "0", "Lines (C255)")->DefaultStyle()->Pen()->OutlineColor(), RGB(255, 10, 20));
}

}  // namespace
}  // namespace tarvik
