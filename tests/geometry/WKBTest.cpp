#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>

#include "core/SizeEncAccess.h"
#include "geometry/WKB.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "support/FixturePaths.h"

using namespace tarvik;

namespace {

struct TC {
    double X, Y, Z, M;
    int Flags;
};

void Fill(TWKBFeature& F, int Type, std::initializer_list<TC> Cs) {
    F.Clear();
    F.FeatureType = Type;
    for (const TC& C : Cs) F.AddCoordinate(C.X, C.Y, C.Z, C.M, C.Flags);
}

std::vector<int> FlagsOf(const TWKBFeature& F) {
    std::vector<int> R;
    for (int I = 0; I < F.CoordinateCount; ++I) R.push_back(F.Coordinates[I].Flags);
    return R;
}

std::vector<uint8_t> Hex(const char* S) {
    std::vector<uint8_t> R;
    for (; S[0] && S[1]; S += 2) {
        while (*S == ' ') ++S;
        R.push_back(uint8_t(std::stoi(std::string(S, 2), nullptr, 16)));
    }
    return R;
}

TEST(WKBRecord, AddCoordinateBuildsPartsAndIslands) {
    TWKBFeature F;
    Fill(F, Ord(TFeatureType5::ft5Lines), {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 1}, {1, 1, 0, 0, 3}});
    EXPECT_EQ(F.CoordinateCount, 2);
    EXPECT_EQ(FlagsOf(F), (std::vector<int>{1, 3}));
    EXPECT_EQ(F.PartCount, 2);  // the repeated vertex ended the first part

    Fill(F, Ord(TFeatureType5::ft5Polygons), {{0, 0, 0, 0, 0}, {10, 0, 0, 0, 0}, {10, 10, 0, 0, 0}, {0, 10, 0, 0, 0}, {0, 0, 0, 0, 1},
                          {2, 2, 0, 0, 2}, {2, 4, 0, 0, 0}, {4, 2, 0, 0, 0}, {2, 2, 0, 0, 3}});
    ASSERT_EQ(F.PartCount, 1);
    EXPECT_EQ(F.PartIndices[0], (TWKBPart{0, 5}));
    ASSERT_EQ(F.IslandIndices[0].size(), 1u);
    EXPECT_EQ(F.IslandIndices[0][0], (TWKBPart{5, 4}));

    Fill(F, Ord(TFeatureType5::ft5Polygons), {{0, 0, 0, 0, 2}, {1, 0, 0, 0, 0}});
    EXPECT_EQ(F.PartCount, 0);  // an island start before any part records nothing

    F.Clear();
    for (int I = 0; I < 32; ++I) F.AddCoordinate(I, 0, 0, 0, 0);
    EXPECT_EQ(F.Coordinates.size(), 32u);
    F.AddCoordinate(32, 0, 0, 0, 0);
    EXPECT_EQ(F.Coordinates.size(), 64u);
    EXPECT_EQ(F.MaxX, 32);
}

TEST(WKBRecord, InsertAndDeleteKeepRuns) {
    TWKBFeature F;
    // Two line parts of 3 coordinates.
    Fill(F, Ord(TFeatureType5::ft5Lines), {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {2, 0, 0, 0, 1}, {5, 5, 0, 0, 0}, {6, 5, 0, 0, 0}, {7, 5, 0, 0, 3}});
    // Deleting the first coordinate of the second part shrinks only that part.
    F.DeleteCoordinate(3);
    EXPECT_EQ(F.PartIndices[0], (TWKBPart{0, 3}));
    EXPECT_EQ(F.PartIndices[1], (TWKBPart{3, 2}));
    F.InsertCoordinate(4, 6.5, 5, 0, 0);
    EXPECT_EQ(F.PartIndices[1], (TWKBPart{3, 3}));
    EXPECT_EQ(F.Coordinates[4].X, 6.5);
    F.InsertCoordinate(1, 0.5, -1, 0, 0);
    EXPECT_EQ(F.PartIndices[0], (TWKBPart{0, 4}));
    EXPECT_EQ(F.PartIndices[1], (TWKBPart{4, 3}));
    EXPECT_EQ(F.MinY, -1);

    // An island keeps covering its ring when a coordinate of the outer ring goes.
    Fill(F, Ord(TFeatureType5::ft5Polygons), {{0, 0, 0, 0, 0}, {10, 0, 0, 0, 0}, {10, 10, 0, 0, 0}, {0, 10, 0, 0, 0}, {0, 0, 0, 0, 1},
                          {2, 2, 0, 0, 2}, {2, 4, 0, 0, 0}, {4, 2, 0, 0, 0}, {2, 2, 0, 0, 3}});
    F.DeleteCoordinate(3);
    EXPECT_EQ(F.PartIndices[0], (TWKBPart{0, 4}));
    EXPECT_EQ(F.IslandIndices[0][0], (TWKBPart{4, 4}));
    F.DeleteCoordinate(5);
    EXPECT_EQ(F.IslandIndices[0][0], (TWKBPart{4, 3}));
}

TEST(WKBRecord, PlaneMetricsAndCentroid) {
    TWKBFeature F;
    Fill(F, Ord(TFeatureType5::ft5Polygons), {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {1, 1, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 0, 0, 3}});
    F.CalcPlaneMetrics();
    EXPECT_DOUBLE_EQ(F.CalcArea, 1);
    EXPECT_DOUBLE_EQ(F.CalcLength, 4);
    EXPECT_DOUBLE_EQ(F.CentroidX, 0.5);
    EXPECT_DOUBLE_EQ(F.CentroidY, 0.5);
    double X, Y;
    ASSERT_TRUE(F.Centroid(X, Y));
    EXPECT_DOUBLE_EQ(X, 0.5);
    EXPECT_DOUBLE_EQ(Y, 0.5);

    Fill(F, Ord(TFeatureType5::ft5Lines), {{0, 0, 0, 0, 0}, {10, 0, 0, 0, 3}});
    F.CalcPlaneMetrics();
    EXPECT_EQ(F.CalcLength, 10);
    EXPECT_EQ(F.CentroidX, 5);
    EXPECT_EQ(F.CentroidY, 0);

    // A square with a square island: area 100 - 4, perimeter 40 + 8.
    Fill(F, Ord(TFeatureType5::ft5Polygons), {{0, 0, 0, 0, 0}, {10, 0, 0, 0, 0}, {10, 10, 0, 0, 0}, {0, 10, 0, 0, 0}, {0, 0, 0, 0, 1},
                          {2, 2, 0, 0, 2}, {2, 4, 0, 0, 0}, {4, 4, 0, 0, 0}, {4, 2, 0, 0, 0}, {2, 2, 0, 0, 3}});
    F.CalcPlaneMetrics();
    EXPECT_DOUBLE_EQ(F.CalcArea, 96);
    EXPECT_DOUBLE_EQ(F.CalcLength, 48);
    EXPECT_FALSE(F.Encloses(3, 3));  // inside the island
    EXPECT_TRUE(F.Encloses(7, 7));
    EXPECT_FALSE(F.Encloses(0, 5));  // on the bounds

    // U shape: the mean of the area lies in the gap and is moved onto the boundary.
    Fill(F, Ord(TFeatureType5::ft5Polygons), {{0, 0, 0, 0, 0}, {10, 0, 0, 0, 0}, {10, 10, 0, 0, 0}, {8, 10, 0, 0, 0}, {8, 2, 0, 0, 0},
                          {2, 2, 0, 0, 0}, {2, 10, 0, 0, 0}, {0, 10, 0, 0, 0}, {0, 0, 0, 0, 3}});
    F.CalcPlaneMetrics();
    EXPECT_DOUBLE_EQ(F.CalcArea, 52);
    EXPECT_DOUBLE_EQ(F.CentroidX, 5);
    EXPECT_DOUBLE_EQ(F.CentroidY, 2);
}

TEST(WKBRecord, SnapPrefersVertexWithinPointBuffer) {
    TWKBFeature F;
    Fill(F, Ord(TFeatureType5::ft5Lines), {{0, 0, 0, 0, 0}, {100, 0, 0, 0, 0}, {100, 100, 0, 0, 3}});
    double X = 95, Y = 3;
    int32_t Index;
    // The vertex (100,0) is 5.83 away, the first edge only 3.
    double D = F.Snap(X, Y, Index, 10);
    EXPECT_EQ(Index, 1);
    EXPECT_NEAR(D, std::hypot(5, 3), 1e-12);
    X = 95;
    Y = 3;
    D = F.Snap(X, Y, Index, 0);
    EXPECT_EQ(Index, ~0);
    EXPECT_EQ(D, 3);
    EXPECT_EQ(X, 95);
    EXPECT_EQ(Y, 0);
}

TEST(WKBRecord, GeodesicMetricsOnTheSphere) {
    TWKBFeature F;
    Fill(F, Ord(TFeatureType5::ft5Lines), {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 3}});
    F.CalcGeodesicMetrics();
    EXPECT_NEAR(F.CalcLength, 6378137 * M_PI / 180, 1e-6);
    // A cell of one degree at the equator: R^2 * (sin 1deg - sin 0) * 1deg in radians.
    Fill(F, Ord(TFeatureType5::ft5Polygons), {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {1, 1, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 0, 0, 3}});
    F.CalcGeodesicMetrics();
    const double R = 6378137;
    EXPECT_NEAR(F.CalcArea, R * R * std::sin(M_PI / 180) * M_PI / 180, 1e-3);
    // A cell between 60 and 61 degrees north, 3 degrees wide, clockwise: R^2 dL (sin 61 - sin 60).
    Fill(F, Ord(TFeatureType5::ft5Polygons), {{10, 60, 0, 0, 0}, {10, 61, 0, 0, 0}, {13, 61, 0, 0, 0}, {13, 60, 0, 0, 0}, {10, 60, 0, 0, 3}});
    F.CalcGeodesicMetrics();
    const double D2R = M_PI / 180;
    EXPECT_NEAR(F.CalcArea, R * R * 3 * D2R * (std::sin(61 * D2R) - std::sin(60 * D2R)), 1e-2);
}

// Great-circle lengths against PROJ's geod on the sphere (tests/fixtures/geometry/make_geod_fixture.sh).
TEST(WKBRecord, GeodesicLengthsMatchGeod) {
    std::ifstream In(FixturePath("geometry/geod_sphere.txt"));
    double L1, P1, L2, P2, D, Sum = 0;
    int N = 0;
    TWKBFeature Line;
    Line.FeatureType = Ord(TFeatureType5::ft5Lines);
    while (In >> L1 >> P1 >> L2 >> P2 >> D) {
        TWKBFeature F;
        Fill(F, Ord(TFeatureType5::ft5Lines), {{L1, P1, 0, 0, 0}, {L2, P2, 0, 0, 3}});
        F.CalcGeodesicMetrics();
        EXPECT_NEAR(F.CalcLength, D, 2e-6 + D * 1e-12) << L1 << " " << P1 << " " << L2 << " " << P2;
        ++N;
    }
    EXPECT_GE(N, 9);
    // A line through the first fixtures' points measures the sum of its edges.
    Fill(Line, Ord(TFeatureType5::ft5Lines), {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {1, 1, 0, 0, 3}});
    Line.CalcGeodesicMetrics();
    Sum = 2 * 111319.490793;
    EXPECT_NEAR(Line.CalcLength, Sum, 1e-5);
}

// The sum of Angle(L1, P1, L2, P2) over F's edges, in radians from its degrees, times the
// radius: the lengths below differ only in how they measure an edge.
template <class TAngle>
long double SumOfEdges(const TWKBFeature& F, TAngle Angle) {
    constexpr double R = 6378137.0, D2R = M_PI / 180;
    const TWKBCoordinate* C = F.Coordinates.data();
    long double T = 0;
    for (int32_t I = 0; I + 1 < F.CoordinateCount; ++I)
        if (!(C[I].Flags & 1)) T += Angle(C[I].X * D2R, C[I].Y * D2R, C[I + 1].X * D2R, C[I + 1].Y * D2R);
    return T * R;
}

// The great-circle length as measured before short edges took their series: the library's
// sine, cosine and arc tangent for every edge. Kept here as the reference the stored values
// must not move from.
double LibraryGeodesicLength(const TWKBFeature& F) {
    return double(SumOfEdges(F, [](double L1, double P1, double L2, double P2) -> long double {
        const double DL = L2 - L1;
        const double SinP1 = std::sin(P1), CosP1 = std::cos(P1), SinP2 = std::sin(P2), CosP2 = std::cos(P2);
        const double CosDL = std::cos(DL);
        const double A = CosP2 * std::sin(DL);
        const double B = CosP1 * SinP2 - SinP1 * CosP2 * CosDL;
        return std::atan2(std::sqrt(A * A + B * B), SinP1 * SinP2 + CosP1 * CosP2 * CosDL);
    }));
}

// The same length in extended precision by a form without cancellation, from the same radian
// values the measure starts from: the yardstick of both.
long double PreciseGeodesicLength(const TWKBFeature& F) {
    return SumOfEdges(F, [](double L1, double P1, double L2, double P2) {
        const long double DL = L2 - L1, DP = (long double)P2 - P1;
        const long double SinP1 = sinl(P1), CosP1 = cosl(P1), SinP2 = sinl(P2), CosP2 = cosl(P2);
        const long double H = sinl(DL / 2), Vers = 2 * H * H;
        const long double A = CosP2 * sinl(DL);
        const long double B = sinl(DP) + SinP1 * CosP2 * Vers;
        return atan2l(sqrtl(A * A + B * B), SinP1 * SinP2 + CosP1 * CosP2 * (1 - Vers));
    });
}

// Many thousands of lines and rings of 2 to 3000 vertices, edges from a millimetre to a few
// hundred kilometres, at every latitude and across the antimeridian, some along parallels
// (vertices repeating the latitude before them): the length stored (to the centimetre, as the
// features row keeps it) and the area are those the library formula gave, and the length is at
// least as close to the precise one. Where an edge stands among the others changes nothing.
TEST(WKBRecord, GeodesicMeasuresStoreAsTheLibraryFormulaGave) {
    std::mt19937_64 Rng(134);
    std::uniform_real_distribution<double> U(0, 1);
    auto Stored = [](double V) { return 0.01 * double(std::llrint(V / 0.01)); };
    TWKBFeature F, Moved;
    long double LibraryError = 0, OurError = 0, LibraryWorst = 0, OurWorst = 0;
    int Features = 0, ShortEdges = 0;
    for (; Features < 12000; ++Features) {
        const bool Ring = Features % 3 == 2;
        const bool Level = Features % 5 == 4;  // every other edge keeps its latitude
        const int N = 2 + int(std::pow(3000.0, U(Rng)));
        const double Step = 1e-8 * std::pow(10.0, 8.5 * U(Rng));  // degrees
        double X = -180 + 360 * U(Rng), Y = -89.9 + 179.8 * U(Rng);
        const double X0 = X, Y0 = Y;
        F.Clear();
        F.FeatureType = Ring ? Ord(TFeatureType5::ft5Polygons) : Ord(TFeatureType5::ft5Lines);
        for (int I = 0; I < N; ++I) {
            F.AddCoordinate(X, Y, 0, 0, 0);
            X += Step * (2 * U(Rng) - 1);
            const double DY = Step * (2 * U(Rng) - 1);
            if (!(Level && I % 2)) Y += DY;  // else an edge along the parallel
            if (X > 180) X -= 360;
            if (X < -180) X += 360;
            Y = std::clamp(Y, -89.99, 89.99);
            if (Step < 0.5) ++ShortEdges;
        }
        F.AddCoordinate(Ring ? X0 : X, Ring ? Y0 : Y, 0, 0, wkbGeometryEnd);
        const double Library = LibraryGeodesicLength(F);
        // The area takes the library's sines as before: bit for bit the same.
        const double AreaBefore = [&] {
            constexpr double R = 6378137.0, D2R = M_PI / 180;
            long double S = 0;
            for (int32_t I = 0; I + 1 < F.CoordinateCount; ++I) {
                const TWKBCoordinate &P = F.Coordinates[size_t(I)], &Q = F.Coordinates[size_t(I + 1)];
                if (P.Flags & 1) continue;
                S += (Q.X * D2R - P.X * D2R) * (2 + std::sin(P.Y * D2R) + std::sin(Q.Y * D2R));
            }
            return Ring ? double(std::fabs(S * R * R / 2)) : 0.0;
        }();
        F.CalcGeodesicMetrics();
        SCOPED_TRACE("feature " + std::to_string(Features) + " of " + std::to_string(N) + " vertices, step " +
                     std::to_string(Step));
        ASSERT_EQ(Stored(F.CalcLength), Stored(Library));
        ASSERT_EQ(F.CalcArea, AreaBefore);
        // A part of one vertex in front adds no edge but moves every edge one place on: the
        // measures stay the same bit for bit.
        Moved.Clear();
        Moved.FeatureType = F.FeatureType;
        Moved.AddCoordinate(1, 2, 0, 0, wkbPartEnd);
        for (int32_t I = 0; I < F.CoordinateCount; ++I) {
            const TWKBCoordinate& K = F.Coordinates[size_t(I)];
            Moved.AddCoordinate(K.X, K.Y, 0, 0, K.Flags);
        }
        ASSERT_EQ(Moved.CoordinateCount, F.CoordinateCount + 1);
        Moved.CalcGeodesicMetrics();
        ASSERT_EQ(Moved.CalcLength, F.CalcLength);
        ASSERT_EQ(Moved.CalcArea, F.CalcArea);
        const long double Precise = PreciseGeodesicLength(F);
        const long double Ours = std::fabs(F.CalcLength - Precise), Theirs = std::fabs(Library - Precise);
        OurError += Ours;
        LibraryError += Theirs;
        OurWorst = std::max(OurWorst, Ours / std::max<long double>(Precise, 1e-3));
        LibraryWorst = std::max(LibraryWorst, Theirs / std::max<long double>(Precise, 1e-3));
    }
    EXPECT_GT(ShortEdges, 1000000);
    EXPECT_LE(OurError, LibraryError);
    EXPECT_LE(OurWorst, LibraryWorst);
    EXPECT_LT(double(OurWorst), 1e-13);
}

// Rings and line parts appended whole give the record adding their coordinates one by one gave
// (the way they were always added, kept here as the reference): open and closed rings,
// islands, parts of one or two coordinates, repeated coordinates, with Z and M, after other
// runs or first in the record.
TEST(WKBRecord, RingsAndRunsAddAsCoordinateByCoordinate) {
    auto reference = [](TWKBFeature& F, const TWKBCoordinate* Ring, int32_t N, bool Island, int EndFlags) {
        for (int32_t I = 0; I < N; ++I) {
            const TWKBCoordinate& C = Ring[I];
            int Flags = I == 0 && Island && N > 1 ? wkbIslandStart : 0;
            if (I + 1 == N) {
                if (N > 1 && !SameWKBXY(C, Ring[0])) {
                    F.AddCoordinate(C.X, C.Y, C.Z, C.M, Flags, false);
                    F.AddCoordinate(Ring[0].X, Ring[0].Y, Ring[0].Z, Ring[0].M, EndFlags, false);
                    return;
                }
                Flags |= EndFlags;
            }
            F.AddCoordinate(C.X, C.Y, C.Z, C.M, Flags, false);
        }
    };
    auto referenceRun = [](TWKBFeature& F, const TWKBCoordinate* Run, int32_t N, int EndFlags) {
        for (int32_t I = 0; I < N; ++I)
            F.AddCoordinate(Run[I].X, Run[I].Y, Run[I].Z, Run[I].M, I + 1 == N ? EndFlags : 0, false);
    };
    std::mt19937_64 Rng(99);
    std::uniform_real_distribution<double> U(0, 1);
    TWKBFeature A, B;
    for (int K = 0; K < 3000; ++K) {
        SCOPED_TRACE(K);
        const bool Lines = K % 3 == 2;
        A.Clear();
        B.Clear();
        A.FeatureType = B.FeatureType = Ord(Lines ? TFeatureType5::ft5Lines : TFeatureType5::ft5Polygons);
        const int Rings = 1 + int(4 * U(Rng));
        for (int R = 0; R < Rings; ++R) {
            std::vector<TWKBCoordinate> Ring;
            const int N = 1 + int(30 * U(Rng));
            double X = 100 * U(Rng), Y = 100 * U(Rng);
            for (int I = 0; I < N; ++I) {
                if (U(Rng) > 0.15) {  // else the coordinate before, again
                    X += U(Rng) - 0.5;
                    Y += U(Rng) - 0.5;
                }
                Ring.push_back(TWKBCoordinate{X, Y, K % 2 ? X * 0.5 : 0, K % 3 ? Y - X : 0, 0});
            }
            if (U(Rng) < 0.5) Ring.push_back(Ring[0]);  // closed as read
            const bool Island = R > 0 && U(Rng) < 0.6;
            const int End = R + 1 == Rings ? wkbGeometryEnd : wkbPartEnd;
            if (Lines) {
                A.AddRun(Ring.data(), int32_t(Ring.size()), End);
                referenceRun(B, Ring.data(), int32_t(Ring.size()), End);
            } else {
                A.AddRing(Ring.data(), int32_t(Ring.size()), Island, End);
                reference(B, Ring.data(), int32_t(Ring.size()), Island, End);
            }
        }
        ASSERT_EQ(A.CoordinateCount, B.CoordinateCount);
        for (int32_t I = 0; I < A.CoordinateCount; ++I) {
            const TWKBCoordinate &P = A.Coordinates[size_t(I)], &Q = B.Coordinates[size_t(I)];
            ASSERT_TRUE(P.X == Q.X && P.Y == Q.Y && P.Z == Q.Z && P.M == Q.M && P.Flags == Q.Flags) << I;
        }
        ASSERT_EQ(A.PartCount, B.PartCount);
        for (int32_t P = 0; P < A.PartCount; ++P) {
            EXPECT_EQ(A.PartIndices[size_t(P)], B.PartIndices[size_t(P)]);
            EXPECT_EQ(A.IslandIndices[size_t(P)], B.IslandIndices[size_t(P)]);
        }
        EXPECT_EQ(std::vector<double>({A.MinX, A.MaxX, A.MinY, A.MaxY, A.MinZ, A.MaxZ, A.MinM, A.MaxM}),
                  std::vector<double>({B.MinX, B.MaxX, B.MinY, B.MaxY, B.MinZ, B.MaxZ, B.MinM, B.MaxM}));
        EXPECT_EQ(A.FirstCoord, B.FirstCoord);
        EXPECT_EQ(A.IslandIndex, B.IslandIndex);
    }
}

TEST(WKBRecord, CloneAndClosedRings) {
    TWKBFeature F, G;
    Fill(F, Ord(TFeatureType5::ft5Polygons), {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {1, 1, 0, 0, 0}});
    EXPECT_FALSE(F.IsClosed());
    F.ClosePolygon();
    EXPECT_EQ(F.CoordinateCount, 4);
    EXPECT_TRUE(F.IsClosed());
    F.FeatureId = 42;
    F.LabelStr = "x";
    G.Clone(F);
    EXPECT_EQ(G.CoordinateCount, 4);
    EXPECT_EQ(G.Coordinates.size(), 4u);
    EXPECT_EQ(G.PartIndices.size(), 1u);
    EXPECT_EQ(G.FeatureId, 42);
    EXPECT_TRUE(G.IsClosed());
}

// --- WKB ---------------------------------------------------------------------------------

TEST(WKBFormat, ReadsPointZInBothByteOrders) {
    TWKBFeature F;
    for (const char* H : {"01E9030000000000000000F03F00000000000000400000000000000840",
                          "00000003E93FF000000000000040000000000000004008000000000000"}) {
        const auto B = Hex(H);
        EXPECT_EQ(F.LoadFromBytes(B.data(), B.size()), B.size());
        EXPECT_EQ(F.FeatureType, Ord(TFeatureType5::ft5Points));
        EXPECT_TRUE(F.Is3D);
        EXPECT_FALSE(F.HasM);
        ASSERT_EQ(F.CoordinateCount, 1);
        EXPECT_EQ(F.Coordinates[0].Z, 3);
        EXPECT_EQ(F.Coordinates[0].Flags, 3);
    }
}

TEST(WKBFormat, TypeCodes) {
    TWKBFeature F;
    auto Header = [](uint32_t T) {
        std::vector<uint8_t> B{1, 0, 0, 0, 0, 0, 0, 0, 0};
        std::memcpy(&B[1], &T, 4);
        return B;
    };
    auto B = Header(1003);
    F.LoadFromBytes(B.data(), B.size());
    EXPECT_EQ(F.FeatureType, Ord(TFeatureType5::ft5Polygons));
    EXPECT_TRUE(F.Is3D);
    B = Header(2002);
    F.LoadFromBytes(B.data(), B.size());
    EXPECT_EQ(F.FeatureType, Ord(TFeatureType5::ft5Lines));
    EXPECT_FALSE(F.Is3D);
    EXPECT_TRUE(F.HasM);
    for (uint32_t Bad : {7u, 8u, 4004u, 0x20000001u}) {
        B = Header(Bad);
        try {
            F.LoadFromBytes(B.data(), B.size());
            ADD_FAILURE() << Bad;
        } catch (const Exception& E) {
            EXPECT_EQ(E.Message(), Format("WKB type %d not implemented", int64_t(Bad)));
        }
    }
}

TEST(WKBFormat, PolygonRingsClosedOnce) {
    TWKBFeature F;
    // Open ring (0,0) (1,0) (1,1): closed on reading.
    auto Open = Hex("010300000001000000030000000000000000000000000000000000000000000000000000F03F"
                    "0000000000000000000000000000F03F000000000000F03F");
    F.LoadFromBytes(Open.data(), Open.size());
    EXPECT_EQ(F.CoordinateCount, 4);
    EXPECT_EQ(FlagsOf(F), (std::vector<int>{0, 0, 0, 3}));
    std::vector<uint8_t> Out;
    F.SaveToBytes(Out);
    F.LoadFromBytes(Out.data(), Out.size());
    EXPECT_EQ(F.CoordinateCount, 4);  // a closed ring is not doubled
}

TEST(WKBFormat, MultiPointStandardAndOlderForm) {
    TWKBFeature F;
    Fill(F, Ord(TFeatureType5::ft5Lines), {{1, 2, 0, 0, 1}, {3, 4, 0, 0, 1}, {5, 6, 0, 0, 3}});
    F.MultiPoint = true;
    std::vector<uint8_t> Out;
    F.SaveToBytes(Out);
    // Standard: count, then each point with its own header.
    ASSERT_EQ(Out.size(), 9u + 3 * 21);
    EXPECT_EQ(Out[9], 1);
    uint32_t T;
    std::memcpy(&T, &Out[10], 4);
    EXPECT_EQ(T, 1u);
    TWKBFeature G;
    G.LoadFromBytes(Out.data(), Out.size());
    EXPECT_TRUE(G.MultiPoint);
    EXPECT_EQ(FlagsOf(G), (std::vector<int>{1, 1, 3}));
    EXPECT_EQ(G.Coordinates[2].Y, 6);

    // The older form: the coordinates follow the count directly.
    std::vector<uint8_t> Old{1, 4, 0, 0, 0, 3, 0, 0, 0};
    for (double V : {1.0, 2.0, 3.0, 4.0, 5.0, 6.0}) {
        uint8_t B[8];
        std::memcpy(B, &V, 8);
        Old.insert(Old.end(), B, B + 8);
    }
    G.LoadFromBytes(Old.data(), Old.size());
    EXPECT_TRUE(G.MultiPoint);
    ASSERT_EQ(G.CoordinateCount, 3);
    EXPECT_EQ(G.Coordinates[1].X, 3);
    EXPECT_EQ(FlagsOf(G), (std::vector<int>{1, 1, 3}));
}

// Builds records of every kind, with and without Z and M.
struct TShape {
    const char* Name;
    int Type;
    bool Multi;
    std::vector<TC> Cs;
};

std::vector<TShape> Shapes() {
    return {
        {"point", Ord(TFeatureType5::ft5Points), false, {{12.345, -6.789, 0, 0, 3}}},
        {"multipoint", Ord(TFeatureType5::ft5Lines), true, {{1.5, 2.25, 0, 0, 1}, {-3.125, 4, 0, 0, 1}, {5, 6.5, 0, 0, 3}}},
        {"line", Ord(TFeatureType5::ft5Lines), false, {{0, 0, 0, 0, 0}, {10.5, 0.25, 0, 0, 0}, {20.125, -7, 0, 0, 3}}},
        {"multiline", Ord(TFeatureType5::ft5Lines), false,
         {{0, 0, 0, 0, 0}, {1, 1, 0, 0, 1}, {5, 5, 0, 0, 0}, {6, 5, 0, 0, 0}, {7, 8, 0, 0, 3}}},
        {"polygon with islands", Ord(TFeatureType5::ft5Polygons), false,
         {{0, 0, 0, 0, 0}, {100, 0, 0, 0, 0}, {100, 100, 0, 0, 0}, {0, 100, 0, 0, 0}, {0, 0, 0, 0, 1},
          {10, 10, 0, 0, 2}, {10, 20, 0, 0, 0}, {20, 20, 0, 0, 0}, {10, 10, 0, 0, 1},
          {50, 50, 0, 0, 2}, {50, 60, 0, 0, 0}, {60, 60, 0, 0, 0}, {50, 50, 0, 0, 3}}},
        {"multipolygon", Ord(TFeatureType5::ft5Polygons), false,
         {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {1, 1, 0, 0, 0}, {0, 0, 0, 0, 1},
          {5, 5, 0, 0, 0}, {9, 5, 0, 0, 0}, {9, 9, 0, 0, 0}, {5, 5, 0, 0, 1},
          {6, 6, 0, 0, 2}, {6, 7, 0, 0, 0}, {7, 7, 0, 0, 0}, {6, 6, 0, 0, 3}}},
    };
}

void Build(TWKBFeature& F, const TShape& S, bool Z, bool M) {
    F.Clear();
    F.FeatureType = S.Type;
    F.MultiPoint = S.Multi;
    F.Is3D = Z;
    F.HasM = M;
    // Z and M follow from X and Y, so a ring's closing coordinate repeats its first in 3D too.
    for (const TC& C : S.Cs)
        F.AddCoordinate(C.X, C.Y, Z ? 100 + C.X * 0.5 + C.Y * 0.25 : 0, M ? C.X - C.Y : 0, C.Flags);
}

void ExpectSame(const TWKBFeature& A, const TWKBFeature& B, double Tol, bool CompareM) {
    ASSERT_EQ(A.CoordinateCount, B.CoordinateCount);
    EXPECT_EQ(A.FeatureType, B.FeatureType);
    EXPECT_EQ(A.MultiPoint, B.MultiPoint);
    EXPECT_EQ(A.Is3D, B.Is3D);
    ASSERT_EQ(A.PartCount, B.PartCount);
    for (int P = 0; P < A.PartCount; ++P) {
        EXPECT_EQ(A.PartIndices[P], B.PartIndices[P]);
        EXPECT_EQ(A.IslandIndices[P], B.IslandIndices[P]);
    }
    for (int I = 0; I < A.CoordinateCount; ++I) {
        SCOPED_TRACE(I);
        EXPECT_NEAR(A.Coordinates[I].X, B.Coordinates[I].X, Tol);
        EXPECT_NEAR(A.Coordinates[I].Y, B.Coordinates[I].Y, Tol);
        EXPECT_NEAR(A.Coordinates[I].Z, B.Coordinates[I].Z, Tol);
        if (CompareM) {
            EXPECT_NEAR(A.Coordinates[I].M, B.Coordinates[I].M, Tol);
        }
        EXPECT_EQ(A.Coordinates[I].Flags, B.Coordinates[I].Flags);
    }
}

TEST(WKBFormat, RoundTripEveryKind) {
    for (const TShape& S : Shapes())
        for (int D = 0; D < 4; ++D) {
            SCOPED_TRACE(testing::Message() << S.Name << " dims " << D);
            TWKBFeature A, B;
            Build(A, S, D & 1, D & 2);
            std::vector<uint8_t> Bytes;
            A.SaveToBytes(Bytes);
            TBytesStream Stream;
            Stream.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
            Stream.WriteValue<uint32_t>(0xDEADBEEF);  // what follows stays unread
            Stream.SetPosition(0);
            B.LoadFromStream(&Stream);
            EXPECT_EQ(Stream.GetPosition(), int64_t(Bytes.size()));
            EXPECT_EQ(B.HasM, bool(D & 2));
            ExpectSame(A, B, 0, true);
        }
}

// A reader may load record after record into one renewed record: each must read exactly as a
// new record reads the same bytes, whatever the record held before; renewed keeping its room,
// the record's arrays keep their sizes and only the counts say what it holds.
TEST(WKBRecord, RenewedRecordReadsLikeANewOne) {
    const std::vector<TShape> shapes = Shapes();
    for (const bool KeepRoom : {false, true})
        for (const TShape& Before : shapes)
            for (const TShape& After : shapes) {
                SCOPED_TRACE(testing::Message() << Before.Name << " then " << After.Name
                                                << (KeepRoom ? ", room kept" : ""));
                TWKBFeature Source, Used, New;
                Build(Source, Before, true, true);
                std::vector<uint8_t> Bytes;
                Source.SaveToBytes(Bytes);
                Used.LoadFromBytes(Bytes.data(), Bytes.size());
                Used.FeatureId = 7;
                Used.LabelStr = "before";
                Used.Key1 = "k";
                Used.Orientation = 30;
                Used.CalcMetrics(ctProjected);
                Build(Source, After, false, false);
                Source.SaveToBytes(Bytes);
                if (KeepRoom)
                    Used.RenewKeepingRoom();
                else
                    Used.Renew();
                Used.LoadFromBytes(Bytes.data(), Bytes.size());
                New.LoadFromBytes(Bytes.data(), Bytes.size());
                ExpectSame(Used, New, 0, true);
                EXPECT_EQ(Used.GetWKT(), New.GetWKT());
                EXPECT_EQ(Used.FeatureId, 0);
                EXPECT_EQ(Used.LabelStr, "");
                EXPECT_EQ(Used.Key1, "");
                EXPECT_EQ(Used.Orientation, 0);
                EXPECT_EQ(Used.CalcArea, New.CalcArea);
                EXPECT_EQ(Used.CalcLength, New.CalcLength);
                std::vector<uint8_t> UsedBytes, NewBytes;
                Used.SaveToBytes(UsedBytes);
                New.SaveToBytes(NewBytes);
                EXPECT_EQ(UsedBytes, NewBytes);
                if (KeepRoom) continue;
                EXPECT_EQ(Used.Coordinates.size(), New.Coordinates.size());
                ASSERT_EQ(Used.IslandIndices.size(), New.IslandIndices.size());
                for (size_t I = 0; I < New.IslandIndices.size(); ++I)
                    EXPECT_EQ(Used.IslandIndices[I].size(), New.IslandIndices[I].size());
                EXPECT_EQ(Used.PartIndices.size(), New.PartIndices.size());
            }
}

// Renewing resets the record field by field: every field a reader may leave alone must be as in
// a new record, whatever the record held.
TEST(WKBRecord, RenewedRecordHasEveryFieldOfANewOne) {
    TWKBFeature Used, New;
    Used.AddCoordinate(1, 2, 3, 4, 0);
    Used.AddCoordinate(5, 6, 7, 8, wkbIslandStart);
    Used.AddCoordinate(9, 10, 11, 12, wkbGeometryEnd);
    Used.Deltas.push_back({1, 2, 3, 4, 1});
    Used.Cs.push_back({1, 2});
    Used.Zs.push_back(1);
    Used.Ms.push_back(2);
    Used.Parts.push_back(3);
    Used.GetPlaneCoords();
    Used.FeatureId = 9;
    Used.LabelStr = "label";
    Used.Key1 = "key";
    Used.Orientation = 45;
    Used.FeatureType = 2;
    Used.MultiPoint = Used.Is3D = Used.HasM = Used.HasAlt = Used.HasMeasure = Used.KeepClosedAsLine = true;
    Used.TagX = Used.TagY = Used.TagZ = Used.StartM = 1;
    Used.CalcArea = Used.CalcLength = Used.CentroidX = Used.CentroidY = 2;
    Used.Renew();
    EXPECT_EQ(Used.FirstCoord, New.FirstCoord);
    EXPECT_EQ(Used.IslandIndex, New.IslandIndex);
    EXPECT_TRUE(Used.Deltas.empty() && Used.Cs.empty() && Used.Zs.empty() && Used.Ms.empty() && Used.Parts.empty());
    EXPECT_TRUE(Used.Coordinates.empty() && Used.PlaneCoords.empty() && Used.PartIndices.empty() &&
                Used.IslandIndices.empty());
    EXPECT_EQ(Used.FeatureId, New.FeatureId);
    EXPECT_EQ(Used.LabelStr, New.LabelStr);
    EXPECT_EQ(Used.Key1, New.Key1);
    EXPECT_EQ(Used.Orientation, New.Orientation);
    EXPECT_EQ(Used.FeatureType, New.FeatureType);
    EXPECT_EQ(std::vector<bool>({Used.MultiPoint, Used.Is3D, Used.HasM, Used.HasAlt, Used.HasMeasure,
                                 Used.KeepClosedAsLine}),
              std::vector<bool>({New.MultiPoint, New.Is3D, New.HasM, New.HasAlt, New.HasMeasure,
                                 New.KeepClosedAsLine}));
    EXPECT_EQ(Used.CoordinateCount, New.CoordinateCount);
    EXPECT_EQ(Used.PartCount, New.PartCount);
    EXPECT_EQ(std::vector<double>({Used.MinX, Used.MaxX, Used.MinY, Used.MaxY, Used.MinZ, Used.MaxZ, Used.MinM,
                                   Used.MaxM, Used.TagX, Used.TagY, Used.TagZ, Used.StartM, Used.CalcArea,
                                   Used.CalcLength, Used.CentroidX, Used.CentroidY}),
              std::vector<double>({New.MinX, New.MaxX, New.MinY, New.MaxY, New.MinZ, New.MaxZ, New.MinM,
                                   New.MaxM, New.TagX, New.TagY, New.TagZ, New.StartM, New.CalcArea,
                                   New.CalcLength, New.CentroidX, New.CentroidY}));
}

TEST(DeltaEncoding, EdgeCases) {
    TWKBFeature F;
    F.FeatureType = Ord(TFeatureType5::ft5Points);
    F.AddCoordinate(1, 2, 0, 0, 3);
    std::vector<uint8_t> Out;
    F.SaveToDEncBytes(Out, 3);
    EXPECT_EQ(Out, (std::vector<uint8_t>{0x32}));

    Fill(F, Ord(TFeatureType5::ft5Polygons), {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {1, 1, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 0, 0, 0, 3}});
    Out.clear();
    F.SaveToDEncBytes(Out, 0);
    // H, count 4, then C bytes with byte counts 0 or 1 and flags 0, 0, 0, 3.
    EXPECT_EQ(Out, (std::vector<uint8_t>{0x04, 0x84, 0x00, 0x20, 0x01, 0x04, 0x01, 0x23, 0xFF}));
    TWKBFeature G;
    G.LoadFromBytes(Out.data(), Out.size());
    EXPECT_EQ(G.FeatureType, Ord(TFeatureType5::ft5Polygons));
    ASSERT_EQ(G.CoordinateCount, 5);
    EXPECT_EQ(G.Coordinates[4].X, 0);
    EXPECT_EQ(G.Coordinates[4].Y, 0);
    EXPECT_EQ(FlagsOf(G), (std::vector<int>{0, 0, 0, 0, 3}));

    // 200 needs two bytes, -128 one.
    Fill(F, Ord(TFeatureType5::ft5Lines), {{0, 0, 0, 0, 0}, {200, -128, 0, 0, 3}});
    Out.clear();
    F.SaveToDEncBytes(Out, 0);
    EXPECT_EQ(Out, (std::vector<uint8_t>{0x03, 0x82, 0x00, 0x47, 0xC8, 0x00, 0x80}));

    // A 3D line whose Z all equal the tag's reads back as 2D.
    Fill(F, Ord(TFeatureType5::ft5Lines), {{0, 0, 5, 0, 0}, {1, 1, 5, 0, 3}});
    F.Is3D = true;
    F.TagZ = 5;
    Out.clear();
    F.SaveToDEncBytes(Out, 2);
    G.TagZ = 5;
    G.LoadFromBytes(Out.data(), Out.size());
    EXPECT_FALSE(G.Is3D);
    EXPECT_EQ(G.Coordinates[1].Z, 5);
}

// The bytes of many generated records (lines, parts, rings with islands, 2D and with Z and M,
// differences of every byte count) at several scales, appended to one buffer, are those the
// encoder has always written: their digest was taken from its output before any change.
TEST(DeltaEncoding, WritesTheBytesItAlwaysWrote) {
    std::mt19937_64 Rng(2024);
    std::uniform_real_distribution<double> U(0, 1);
    TWKBFeature F;
    std::vector<uint8_t> Out;
    for (int K = 0; K < 2000; ++K) {
        F.Clear();
        F.FeatureType = 1 + K % 2;
        const bool ZM = K % 4 >= 2;
        F.Is3D = ZM && K % 8 < 6;
        F.HasM = ZM;
        const int Scale = int(K % 5) * 2;
        double X = 1e4 * (U(Rng) - 0.5), Y = 1e4 * (U(Rng) - 0.5), Z = 100, M = 0;
        const int Parts = 1 + int(3 * U(Rng));
        for (int P = 0; P < Parts; ++P) {
            const int N = 3 + int(std::pow(100.0, U(Rng)));
            const double X0 = X, Y0 = Y, Z0 = Z, M0 = M;
            const double Reach = std::pow(10.0, 6 * U(Rng) - 4);
            for (int I = 0; I < N; ++I) {
                const int Flags = F.FeatureType == 2 ? (P > 0 && I == 0 && K % 3 ? 2 : 0) : (I + 1 == N ? 1 : 0);
                F.AddCoordinate(X, Y, Z, M, Flags);
                X += Reach * (U(Rng) - 0.5);
                Y += Reach * (U(Rng) - 0.5);
                Z += Reach * (U(Rng) - 0.5);
                M += Reach * U(Rng);
            }
            if (F.FeatureType == 2) F.AddCoordinate(X0, Y0, Z0, M0, 1);
        }
        F.Coordinates[size_t(F.CoordinateCount - 1)].Flags |= 3;
        F.TagIsDefault();
        F.SaveToDEncBytes(Out, Scale);
    }
    uint64_t Digest = 1469598103934665603ull;  // FNV-1a
    for (uint8_t B : Out) Digest = (Digest ^ B) * 1099511628211ull;
    EXPECT_EQ(Out.size(), 666512u);
    EXPECT_EQ(Digest, 11047533905783815491ull);
}

TEST(DeltaEncoding, RoundTripEveryKindAtSeveralScales) {
    for (int Scale : {0, 3, 7, 12})
        for (const TShape& S : Shapes())
            for (int D = 0; D < 4; ++D) {
                SCOPED_TRACE(testing::Message() << S.Name << " dims " << D << " scale " << Scale);
                TWKBFeature A, B;
                Build(A, S, D & 1, D & 2);
                A.TagIsDefault();
                std::vector<uint8_t> Bytes;
                A.SaveToDEncBytes(Bytes, Scale);
                B.TagX = A.TagX;
                B.TagY = A.TagY;
                B.TagZ = A.TagZ;
                B.StartM = A.StartM;
                EXPECT_EQ(B.LoadFromBytes(Bytes.data(), Bytes.size()), Bytes.size());
                if (S.Type == Ord(TFeatureType5::ft5Points)) {
                    // A point is its tag point.
                    ASSERT_EQ(B.CoordinateCount, 1);
                    EXPECT_EQ(B.Coordinates[0].X, A.Coordinates[0].X);
                    continue;
                }
                // Coordinates come back on the grid of the scale, relative to the unrounded tag
                // point: within one grid step.
                const double Tol = std::pow(10.0, -Scale) + 1e-9;
                TWKBFeature Expected;
                Expected.Clone(A);
                Expected.Is3D = A.Is3D;
                ExpectSame(Expected, B, Tol, false);
            }
}

TEST(DeltaEncoding, LongLinesDoNotDrift) {
    TWKBFeature A, B;
    A.FeatureType = Ord(TFeatureType5::ft5Lines);
    std::mt19937 Rng(7);
    std::uniform_real_distribution<double> Step(-50, 50);
    double X = 500000, Y = 6000000;
    for (int I = 0; I < 100000; ++I) {
        X += Step(Rng);
        Y += Step(Rng);
        A.AddCoordinate(std::nearbyint(X * 1000) / 1000, std::nearbyint(Y * 1000) / 1000, 0, 0, I == 99999 ? 3 : 0);
    }
    A.TagIsFirst();
    std::vector<uint8_t> Bytes;
    A.SaveToDEncBytes(Bytes, 3);
    B.TagX = A.TagX;
    B.TagY = A.TagY;
    B.LoadFromBytes(Bytes.data(), Bytes.size());
    ASSERT_EQ(B.CoordinateCount, A.CoordinateCount);
    for (int I = 0; I < A.CoordinateCount; I += 997) {
        EXPECT_NEAR(B.Coordinates[I].X, A.Coordinates[I].X, 1e-8);
        EXPECT_NEAR(B.Coordinates[I].Y, A.Coordinates[I].Y, 1e-8);
    }
}

TEST(DeltaEncoding, RefusesWhatDoesNotFit) {
    TWKBFeature F;
    Fill(F, Ord(TFeatureType5::ft5Lines), {{0, 0, 0, 0, 0}, {1e15, 0, 0, 0, 3}});
    std::vector<uint8_t> Out;
    Out = {1, 2, 3};
    EXPECT_THROW(F.SaveToDEncBytes(Out, 6), Exception);  // 1e21 grid units
    EXPECT_THROW(F.SaveToDEncBytes(Out, 16), Exception);
    EXPECT_EQ(Out, (std::vector<uint8_t>{1, 2, 3}));  // what the buffer held stays as it was
    // NaN measures count as 0.
    Fill(F, Ord(TFeatureType5::ft5Lines), {{0, 0, 0, std::nan(""), 0}, {1, 0, 0, 1, 3}});
    F.HasM = true;
    Out.clear();
    F.SaveToDEncBytes(Out, 0);
    TWKBFeature G;
    G.LoadFromBytes(Out.data(), Out.size());
    EXPECT_EQ(G.Coordinates[0].M, 0);
    EXPECT_EQ(G.Coordinates[1].M, 1);
}

// The stored form of a geometry keeps every finite measure: delta encoded where the encoding
// holds them on the grid of degrees (scale 7), as WKB where it does not (epoch milliseconds,
// steps of 1e10); both read back by the one reader, older delta-encoded rows as ever.
TEST(DeltaEncoding, MeasuresBeyondTheEncodingAreStoredAsWKB) {
    const struct {
        const char* what;
        double M1, M2, M3;
        bool delta;
    } cases[] = {
        {"small", 0.5, -3, 12.25, true},
        {"large steps", 5e9, 6e10, 1e11, false},
        {"epoch milliseconds", 1.7e12, 1.7e12 + 1000, 1.7e12 + 2500.5, false},
        {"one beyond the grid's range", 1, 2, 1e300, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const int Type : {Ord(TFeatureType5::ft5Lines), Ord(TFeatureType5::ft5Polygons)}) {
            TWKBFeature F;
            Fill(F, Type, {{10, 50, 0, c.M1, 0}, {10.1, 50, 0, c.M2, 0}, {10.1, 50.1, 0, c.M3, 0}, {10, 50, 0, c.M1, 3}});
            F.HasM = true;
            F.TagX = 10;
            F.TagY = 50;
            F.StartM = c.M1;
            EXPECT_EQ(F.DEncHoldsMeasures(7), c.delta);
            std::vector<uint8_t> Out;
            F.SaveToDEncOrWKB(Out, 7);
            ASSERT_FALSE(Out.empty());
            EXPECT_EQ(Out[0] > 1, c.delta) << "first byte " << int(Out[0]);
            TWKBFeature G;
            G.TagX = F.TagX;
            G.TagY = F.TagY;
            G.StartM = F.StartM;
            G.LoadFromBytes(Out.data(), Out.size());
            ASSERT_EQ(G.CoordinateCount, 4);
            EXPECT_TRUE(G.HasM);
            for (int I = 0; I < 4; ++I) EXPECT_EQ(G.Coordinates[size_t(I)].M, F.Coordinates[size_t(I)].M) << I;
        }
    }
}

// The running sums of read differences are checked: maximal differences, in either
// direction, pass the 64-bit range after some hundreds of points.
TEST(DeltaEncoding, RunningSumsBeyondTheRangeAreRefused) {
    for (const uint8_t Sign : {uint8_t(0x7F), uint8_t(0x80)}) {
        std::vector<uint8_t> In = {0x03, 0x41, 0x2C};  // lines at scale 0, 300 points
        for (int I = 0; I < 300; ++I) {
            In.push_back(0xFC);  // seven bytes each for X and Y
            for (int Axis = 0; Axis < 2; ++Axis) {
                for (int B = 0; B < 6; ++B) In.push_back(Sign == 0x7F ? 0xFF : 0x00);
                In.push_back(Sign);
            }
        }
        TWKBFeature F;
        EXPECT_THROW(F.LoadFromDEncBytes(In.data(), In.size(), 0), Exception) << int(Sign);
    }
}

// Every prefix of valid bytes, and bytes with inflated counts, raise an error and never read
// beyond the data.
TEST(DamagedData, TruncatedAndInflatedBlobsRaise) {
    for (const TShape& S : Shapes()) {
        TWKBFeature A, B;
        Build(A, S, true, true);
        std::vector<std::vector<uint8_t>> Blobs(2);
        A.SaveToBytes(Blobs[0]);
        if (S.Type != Ord(TFeatureType5::ft5Points)) A.SaveToDEncBytes(Blobs[1], 3);
        for (const auto& Blob : Blobs) {
            for (size_t N = 1; N < Blob.size(); ++N) {
                // A copy of exactly N bytes, so a sanitizer sees any over-read.
                std::vector<uint8_t> Cut(Blob.begin(), Blob.begin() + N);
                EXPECT_THROW(B.LoadFromBytes(Cut.data(), Cut.size()), Exception) << S.Name << " " << N;
            }
        }
    }
    // Random damage: every outcome is a record or an exception, never a read out of range.
    std::mt19937 Rng(11);
    for (const TShape& S : Shapes()) {
        TWKBFeature A, B;
        Build(A, S, true, false);
        std::vector<uint8_t> Blobs[2];
        A.SaveToBytes(Blobs[0]);
        if (S.Type != Ord(TFeatureType5::ft5Points)) A.SaveToDEncBytes(Blobs[1], 2);
        for (const auto& Blob : Blobs) {
            if (Blob.empty()) continue;
            for (int K = 0; K < 300; ++K) {
                std::vector<uint8_t> Bad = Blob;
                for (int J = 0; J < 3; ++J) Bad[Rng() % Bad.size()] = uint8_t(Rng());
                try {
                    const size_t Used = B.LoadFromBytes(Bad.data(), Bad.size());
                    EXPECT_LE(Used, Bad.size());
                } catch (const Exception&) {
                }
            }
        }
    }

    TWKBFeature B;
    // A LineString claiming 2^31-1 coordinates with 16 bytes of data.
    auto Huge = Hex("0102000000FFFFFF7F00000000000000000000000000000000");
    EXPECT_THROW(B.LoadFromBytes(Huge.data(), Huge.size()), EReadError);
    EXPECT_LT(B.Coordinates.size(), 1000u);
    // A delta line claiming 2^28 points, and one claiming 2^31 (the count is VEnc).
    auto DeltaWithCount = [](uint32_t Count) {
        std::vector<uint8_t> D(8, 0);
        TSizeEncAccess A(D.data(), 8);
        A.WriteVEncUnsigned(Count);
        D.resize(size_t(A.Pos()));
        D.insert(D.begin(), 0x03);
        return D;
    };
    auto D = DeltaWithCount(1u << 28);
    EXPECT_THROW(B.LoadFromBytes(D.data(), D.size()), EReadError);
    auto Big = DeltaWithCount(1u << 31);
    try {
        B.LoadFromBytes(Big.data(), Big.size());
        ADD_FAILURE();
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "Input value too big for an integer");
    }
    std::vector<uint8_t> NoLen{0x03, 0x04, 0x00};
    try {
        B.LoadFromBytes(NoLen.data(), NoLen.size());
        ADD_FAILURE();
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "Input value too big for a cardinal");
    }
    // A stream that ends early raises the stream's read error.
    TBytesStream Short;
    Short.WriteValue<uint8_t>(1);
    Short.SetPosition(0);
    EXPECT_THROW(B.LoadFromStream(&Short), EReadError);
    TBytesStream Empty;
    B.LoadFromStream(&Empty);
    EXPECT_EQ(B.CoordinateCount, 0);
    B.LoadFromStream(nullptr);
}

}  // namespace
