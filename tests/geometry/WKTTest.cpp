// Well-known text of the geometry record: texts written by GDAL and shapely
// (tests/fixtures/geometry/make_wkt_fixtures.py) read as OGR reads them; what we write reads back
// in GDAL and shapely to the same geometry, with every double intact; malformed texts give
// errors that say where and what.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

#include "GdalCheck.h"
#include "RecordManifest.h"
#include "geometry/WKB.h"
#include "platform/rtl/SysUtils.h"
#include "support/FixturePaths.h"
#include "support/ScratchFolder.h"

using namespace tarvik;

namespace wkt_test {

// One case of the fixture file: the source text and the record it must parse to. The three flags
// and the coordinates are the expected result, not input to the reader.
struct TCase {
    std::string Name, Text;
    int FeatureType = 0;
    bool MultiPoint = false, Is3D = false, HasM = false;
    std::vector<TWKBCoordinate> Coords;
};

std::vector<TCase> LoadCases() {
    std::vector<TCase> R;
    // The first callback takes a case's header fields and returns the vector that is to receive
    // its coordinates; the second stores the text in the case added last, so a header has to come
    // before its text. The returned pointer refers to an element of R and goes stale when a later
    // emplace_back reallocates.
    manifest::Read(
        FixturePath("geometry/wkt_cases.txt"),
        [&](std::istringstream& S) {
            TCase& C = R.emplace_back();
            int MP, Z, M;
            S >> C.Name >> C.FeatureType >> MP >> Z >> M;
            // The flags are read as integers, and a nonzero value counts as true.
            C.MultiPoint = MP;
            C.Is3D = Z;
            C.HasM = M;
            return &C.Coords;
        },
        [&](const std::string& Text) { R.back().Text = Text; });
    return R;
}

void ExpectRecord(const TWKBFeature& F, const TCase& E) {
    EXPECT_EQ(F.FeatureType, E.FeatureType);
    // An empty record keeps only its family: the text of empty lines is MULTILINESTRING EMPTY.
    if (!E.Coords.empty()) {
        EXPECT_EQ(F.MultiPoint, E.MultiPoint);
        EXPECT_EQ(F.Is3D, E.Is3D);
        EXPECT_EQ(F.HasM, E.HasM);
    }
    // Runs for empty cases too, so a record that should be empty is still compared with an empty
    // coordinate list.
    manifest::ExpectCoordinates(F, E.Coords);
}

TEST(WKT, ReadsWhatGdalAndShapelyWrite) {
    const auto Cases = LoadCases();
    // Without a minimum count, an empty or truncated fixture file would let the loop below pass
    // without testing anything.
    ASSERT_GE(Cases.size(), 45u);
    for (const TCase& E : Cases) {
        SCOPED_TRACE(E.Name + ": " + E.Text);
        TWKBFeature F;
        F.LoadFromWKT(E.Text);
        ExpectRecord(F, E);
    }
}

// Our text of each case, read by our reader, is the same record; GDAL and shapely read it to the
// same geometry as the case's own text.
TEST(WKT, WrittenTextReadsBackHereAndInGdalAndShapely) {
    const auto Cases = LoadCases();
    const TScratchFolder Scratch("tarvik-wkt");
    const std::string Ours = Scratch.Path("wkt_ours.txt");
    {
        // The inner block closes the stream at its end, so the whole file is on disk before the
        // Python check opens it.
        std::ofstream Out(Ours);
        for (const TCase& E : Cases) {
            SCOPED_TRACE(E.Name);
            TWKBFeature F, G;
            F.LoadFromWKT(E.Text);
            const std::string Text = F.GetWKT();
            G.LoadFromWKT(Text);
            // The second record is compared with the fixture's expectation, not with F, so an
            // error made alike in both readings still shows.
            ExpectRecord(G, E);
            Out << E.Name << '\t' << Text << '\n';
        }
    }
    // The skip comes after the loop, so the round trip through our own reader and writer is tested
    // even where Python's GDAL or shapely is missing.
    if (!gdalcheck::GdalPythonPresent()) GTEST_SKIP() << "python3-gdal or python3-shapely missing";
    std::string Output;
    EXPECT_EQ(gdalcheck::RunGdalCheck("wkt wkt_cases.txt '" + Ours + "'", Output), 0) << Output;
}

TEST(WKT, WritesTheFormsOfTheTable) {
    struct TRow {
        const char* In;
        const char* Out;
    };
    // Input and the exact text it is written as. The rows show the normal forms: lines of one
    // point each become a MULTIPOINT, an open ring gets its first point again at the end, an EMPTY
    // member of a MULTIPOINT disappears, and an untagged third number makes the text Z. Numbers
    // come out as short as they can while still reading back exactly: 0.1 stays 0.1, but
    // 0.30000000000000004 needs its 17 digits.
    const TRow Rows[] = {
        {"POINT ZM (1 2 3 4)", "POINT ZM (1 2 3 4)"},
        {"POINT EMPTY", "POINT EMPTY"},
        {"LINESTRING EMPTY", "MULTILINESTRING EMPTY"},
        {"POLYGON EMPTY", "MULTIPOLYGON EMPTY"},
        {"MULTILINESTRING ((1 2), (3 4))", "MULTIPOINT (1 2, 3 4)"},
        {"MULTIPOINT ((7 8))", "MULTIPOINT (7 8)"},
        {"MULTILINESTRING M ((0 0 1, 1 1 2), (5 5 3, 6 5 4))", "MULTILINESTRING M ((0 0 1, 1 1 2), (5 5 3, 6 5 4))"},
        {"POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0), (2 2, 3 2, 3 3, 2 2))",
         "POLYGON ((0 0, 10 0, 10 10, 0 10, 0 0), (2 2, 3 2, 3 3, 2 2))"},
        {"POLYGON ((0 0, 10 0, 10 10))", "POLYGON ((0 0, 10 0, 10 10, 0 0))"},
        {"MULTIPOLYGON (((0 0, 1 0, 1 1, 0 0)), ((5 5, 9 5, 9 9, 5 5), (6 6, 6 7, 7 7, 6 6)))",
         "MULTIPOLYGON (((0 0, 1 0, 1 1, 0 0)), ((5 5, 9 5, 9 9, 5 5), (6 6, 6 7, 7 7, 6 6)))"},
        {"point(1 2 3)", "POINT Z (1 2 3)"},
        {"  LineString  Z(1 2 3,4 5 6)  ", "LINESTRING Z (1 2 3, 4 5 6)"},
        {"MULTIPOINT (EMPTY, (1 2), 3 4)", "MULTIPOINT (1 2, 3 4)"},
        {"POINT (+1.5e3 -.25)", "POINT (1500 -0.25)"},
        {"POINT (0.1 0.30000000000000004)", "POINT (0.1 0.30000000000000004)"},
    };
    for (const TRow& R : Rows) {
        SCOPED_TRACE(R.In);
        TWKBFeature F;
        F.LoadFromWKT(R.In);
        EXPECT_EQ(F.GetWKT(), R.Out);
    }
}

TEST(WKT, EveryDoubleSurvivesTheText) {
    // The fixed seed makes each run draw the same doubles, so a failure can be repeated.
    std::mt19937_64 Rng(18);
    std::uniform_int_distribution<uint64_t> Bits;
    TWKBFeature F, G;
    for (int K = 0; K < 2000; ++K) {
        double V[4];
        for (double& D : V) {
            // Random bit patterns, not random values, reach subnormals and extreme exponents as
            // readily as ordinary numbers. About 1 pattern in 2048 is an infinity or NaN and is
            // drawn again.
            do D = std::bit_cast<double>(Bits(Rng));
            while (!std::isfinite(D));
        }
        F.Clear();
        F.FeatureType = 0;
        F.Is3D = F.HasM = true;
        F.AddCoordinate(V[0], V[1], V[2], V[3], wkbGeometryEnd);
        const std::string Text = F.GetWKT();
        // "POINT ZM (", three spaces and ")" take 14 characters. The longest shortest-form double
        // has 24: sign, 17 digits, decimal point and an exponent such as e-308. The bound leaves
        // one character to spare.
        ASSERT_LE(Text.size(), 15u + 4 * 24u);
        G.LoadFromWKT(Text);
        ASSERT_EQ(G.CoordinateCount, 1) << Text;
        EXPECT_EQ(G.Coordinates[0].X, V[0]) << Text;
        EXPECT_EQ(G.Coordinates[0].Y, V[1]) << Text;
        EXPECT_EQ(G.Coordinates[0].Z, V[2]) << Text;
        EXPECT_EQ(G.Coordinates[0].M, V[3]) << Text;
    }
}

TEST(WKT, MalformedTextsSayWhereAndWhat) {
    struct TRow {
        const char* Text;
        const char* Message;
    };
    // Positions count from 1, and a text that ends too early is reported one past its last
    // character: "POINT" fails at 6. A wrong number of values is reported where the coordinate
    // ends, so "POINT Z (1 2)" points at the ")" in place 13. An unsupported type gives its name
    // instead of a position.
    const TRow Rows[] = {
        {"", "Invalid WKT at character 1: expected a geometry type"},
        {"   ", "Invalid WKT at character 4: expected a geometry type"},
        {"(1 2)", "Invalid WKT at character 1: expected a geometry type"},
        {"CIRCLE (1 2)", "WKT type CIRCLE not implemented"},
        {"GEOMETRYCOLLECTION (POINT (1 2))", "WKT type GEOMETRYCOLLECTION not implemented"},
        {"POINT", "Invalid WKT at character 6: expected \"(\""},
        {"POINT 1 2", "Invalid WKT at character 7: expected \"(\""},
        {"POINT Q (1 2)", "Invalid WKT at character 7: expected \"(\", \"EMPTY\" or a dimension (Z, M, ZM)"},
        {"POINT (1)", "Invalid WKT at character 9: expected at least 2 numbers in a coordinate"},
        {"POINT (1 2 3 4 5)", "Invalid WKT at character 16: expected \",\" or \")\" after at most 4 numbers"},
        {"POINT (1 x)", "Invalid WKT at character 10: expected a number"},
        {"POINT (1 2", "Invalid WKT at character 11: expected \")\""},
        {"POINT (1 2))", "Invalid WKT at character 12: expected the end of the text"},
        {"POINT Z (1 2)", "Invalid WKT at character 13: expected 3 numbers per coordinate"},
        {"POINT M (1 2 3 4)", "Invalid WKT at character 17: expected 3 numbers per coordinate"},
        {"LINESTRING (1 2, 3 4 5)", "Invalid WKT at character 23: expected 2 numbers per coordinate"},
        {"LINESTRING (1 2 3 4)", "WKT"},  // accepted: ZM from the first coordinate
        {"LINESTRING (1 2; 3 4)", "Invalid WKT at character 16: expected a number"},
        {"LINESTRING (1 2,)", "Invalid WKT at character 17: expected a number"},
        {"POLYGON (1 2, 3 4)", "Invalid WKT at character 10: expected \"(\""},
        {"POLYGON ((0 0, 1 0, 1 1, 0 0)", "Invalid WKT at character 30: expected \",\" or \")\""},
        {"MULTIPOLYGON ((0 0, 1 0, 1 1, 0 0))", "Invalid WKT at character 16: expected \"(\""},
        {"POINT (1e999 2)", "Invalid WKT at character 8: expected a number within the range of doubles"},
        {"POINT EMPTY x", "Invalid WKT at character 13: expected the end of the text"},
    };
    for (const TRow& R : Rows) {
        SCOPED_TRACE(R.Text);
        TWKBFeature F;
        // The message "WKT" alone marks a row that must be accepted.
        if (std::string(R.Message) == "WKT") {
            EXPECT_NO_THROW(F.LoadFromWKT(R.Text));
            continue;
        }
        try {
            F.LoadFromWKT(R.Text);
            // Reached only when nothing was thrown; without it a malformed text that is silently
            // accepted would pass.
            ADD_FAILURE() << "no error";
        } catch (const Exception& E) {
            EXPECT_EQ(E.Message(), R.Message);
        }
    }
}

}  // namespace wkt_test
