// Shapefile record content of the geometry record: every record of the shapefiles ogr2ogr wrote
// (tests/fixtures/geometry/make_shp_fixtures.py) reads as OGR reads it, polygons nested into
// parts with islands; records we write back read in GDAL to the same geometry; damaged counts
// and part starts give errors instead of wild reads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "GdalCheck.h"
#include "RecordManifest.h"
#include "geometry/WKB.h"
#include "platform/rtl/Classes.h"
#include "support/FileContents.h"
#include "support/FixturePaths.h"
#include "support/ScratchFolder.h"

using namespace tarvik;

namespace shaperecord_test {

std::string ShpDir() { return FixturePath("geometry/shp/"); }


int32_t BigEndian(const uint8_t* P) { return int32_t(uint32_t(P[0]) << 24 | uint32_t(P[1]) << 16 | uint32_t(P[2]) << 8 | P[3]); }

void PutBigEndian(std::vector<uint8_t>& B, size_t At, int32_t V) {
    for (int I = 0; I < 4; ++I) B[At + size_t(I)] = uint8_t(uint32_t(V) >> (24 - 8 * I));
}

struct TExpected {
    std::string Layer;
    int Index = 0, FeatureType = 0, MultiPoint = 0, Is3D = 0, HasM = 0;
    std::vector<TWKBCoordinate> Coords;
};

std::vector<TExpected> LoadManifest() {
    std::vector<TExpected> R;
    manifest::Read(FixturePath("geometry/shp_manifest.txt"), [&](std::istringstream& S) {
        TExpected& E = R.emplace_back();
        S >> E.Layer >> E.Index >> E.FeatureType >> E.MultiPoint >> E.Is3D >> E.HasM;
        return &E.Coords;
    });
    return R;
}

// The records of a layer by the offsets of its index file: (content offset, content length).
std::vector<std::pair<int64_t, int32_t>> Records(const std::string& Layer) {
    const auto Shx = FileBytes(ShpDir() + Layer + ".shx");
    std::vector<std::pair<int64_t, int32_t>> R;
    for (size_t At = 100; At + 8 <= Shx.size(); At += 8)
        R.emplace_back(int64_t(BigEndian(&Shx[At])) * 2 + 8, BigEndian(&Shx[At + 4]) * 2);
    return R;
}

const char* const Layers[] = {"points", "points_z", "points_m", "multipoints", "multipoints_z", "multipoints_m",
                               "lines", "lines_z", "lines_m", "polygons", "polygons_z", "polygons_m"};

TEST(ShapeRecord, ReadsEveryRecordOgr2ogrWrote) {
    const auto Manifest = LoadManifest();
    size_t Next = 0;
    for (const char* Layer : Layers) {
        TMemoryStream Shp;
        Shp.LoadFromFile(ShpDir() + Layer + ".shp");
        const auto Recs = Records(Layer);
        ASSERT_FALSE(Recs.empty()) << Layer;
        for (size_t I = 0; I < Recs.size(); ++I, ++Next) {
            ASSERT_LT(Next, Manifest.size());
            const TExpected& E = Manifest[Next];
            SCOPED_TRACE(E.Layer + " record " + std::to_string(E.Index));
            ASSERT_EQ(E.Layer, Layer);
            Shp.SetPosition(Recs[I].first);
            TWKBFeature F;
            F.LoadFromShp(Shp, Recs[I].second);
            EXPECT_EQ(Shp.GetPosition(), Recs[I].first + Recs[I].second);
            if (E.Coords.empty()) {
                EXPECT_EQ(F.CoordinateCount, 0);
                continue;
            }
            EXPECT_EQ(F.FeatureType, E.FeatureType);
            EXPECT_EQ(F.MultiPoint, bool(E.MultiPoint));
            EXPECT_EQ(F.Is3D, bool(E.Is3D));
            if (E.HasM >= 0) {
                EXPECT_EQ(F.HasM, bool(E.HasM));
            }
            manifest::ExpectCoordinates(F, E.Coords, E.HasM > 0);
        }
    }
    EXPECT_EQ(Next, Manifest.size());
}

// Each layer's records read and written again into a new shapefile (the original header and
// attribute file, our record contents and a fresh index): GDAL reads it to the same geometry.
TEST(ShapeRecord, WrittenRecordsReadBackInGdal) {
    namespace fs = std::filesystem;
    const TScratchFolder Scratch("tarvik-shape-records");
    const fs::path Dir = Scratch.Folder();
    for (const char* Layer : Layers) {
        SCOPED_TRACE(Layer);
        TMemoryStream In;
        In.LoadFromFile(ShpDir() + Layer + ".shp");
        const auto Orig = FileBytes(ShpDir() + Layer + ".shp");
        std::vector<uint8_t> Shp(Orig.begin(), Orig.begin() + 100);
        std::vector<uint8_t> Shx = Shp;
        int32_t Number = 0;
        for (const auto& [Offset, Length] : Records(Layer)) {
            In.SetPosition(Offset);
            TWKBFeature F;
            F.LoadFromShp(In, Length);
            TMemoryStream Content;
            F.SaveToShp(Content);
            const int32_t Words = int32_t(Content.GetSize() / 2);
            Shx.resize(Shx.size() + 8);
            PutBigEndian(Shx, Shx.size() - 8, int32_t(Shp.size() / 2));
            PutBigEndian(Shx, Shx.size() - 4, Words);
            Shp.resize(Shp.size() + 8);
            PutBigEndian(Shp, Shp.size() - 8, ++Number);
            PutBigEndian(Shp, Shp.size() - 4, Words);
            const auto* B = static_cast<const uint8_t*>(Content.Memory());
            Shp.insert(Shp.end(), B, B + Content.GetSize());
        }
        PutBigEndian(Shp, 24, int32_t(Shp.size() / 2));
        PutBigEndian(Shx, 24, int32_t(Shx.size() / 2));
        std::ofstream((Dir / (std::string(Layer) + ".shp")).string(), std::ios::binary)
            .write(reinterpret_cast<const char*>(Shp.data()), std::streamsize(Shp.size()));
        std::ofstream((Dir / (std::string(Layer) + ".shx")).string(), std::ios::binary)
            .write(reinterpret_cast<const char*>(Shx.data()), std::streamsize(Shx.size()));
        fs::copy_file(ShpDir() + Layer + ".dbf", Dir / (std::string(Layer) + ".dbf"), fs::copy_options::overwrite_existing);
    }
    if (!gdalcheck::GdalPythonPresent()) GTEST_SKIP() << "python3-gdal or python3-shapely missing";
    std::string Cmd = "shp '" + Dir.string() + "'", Output;
    for (const char* Layer : Layers) Cmd += std::string(" ") + Layer;
    EXPECT_EQ(gdalcheck::RunGdalCheck(Cmd, Output), 0) << Output;
}

// --- record contents built by hand ------------------------------------------------------------

struct TContent {
    std::vector<uint8_t> B;
    TContent& I(int32_t V) { return Put(&V, 4); }
    TContent& D(double V) { return Put(&V, 8); }
    TContent& Ds(std::initializer_list<double> Vs) {
        for (double V : Vs) D(V);
        return *this;
    }
    TContent& Put(const void* P, size_t N) {
        B.insert(B.end(), static_cast<const uint8_t*>(P), static_cast<const uint8_t*>(P) + N);
        return *this;
    }
};

void Load(TWKBFeature& F, const TContent& C, int32_t Len = -1) {
    TMemoryStream S;
    S.WriteBuffer(C.B.data(), int64_t(C.B.size()));
    S.SetPosition(0);
    F.LoadFromShp(S, Len < 0 ? int32_t(C.B.size()) : Len);
}

TContent Polygon(std::initializer_list<int32_t> Starts, const std::vector<std::pair<double, double>>& Pts) {
    TContent C;
    C.I(5).Ds({0, 0, 0, 0}).I(int32_t(Starts.size())).I(int32_t(Pts.size()));
    for (int32_t S : Starts) C.I(S);
    for (auto [X, Y] : Pts) C.D(X).D(Y);
    return C;
}

TEST(ShapeRecord, PointsWithAndWithoutZAndM) {
    TWKBFeature F;
    Load(F, TContent().I(11).Ds({1, 2, 3, 4}));
    ASSERT_EQ(F.CoordinateCount, 1);
    EXPECT_TRUE(F.Is3D && F.HasM);
    EXPECT_EQ(F.Coordinates[0].Z, 3);
    EXPECT_EQ(F.Coordinates[0].M, 4);
    Load(F, TContent().I(11).Ds({1, 2, 3}));
    EXPECT_TRUE(F.Is3D);
    EXPECT_FALSE(F.HasM);
    EXPECT_EQ(F.Coordinates[0].Z, 3);
    Load(F, TContent().I(21).Ds({1, 2, 5}));
    EXPECT_FALSE(F.Is3D);
    EXPECT_TRUE(F.HasM);
    EXPECT_EQ(F.Coordinates[0].M, 5);
    Load(F, TContent().I(1).Ds({-1e39, 2}));
    EXPECT_EQ(F.CoordinateCount, 0);
    EXPECT_EQ(F.TagX, 0);
    EXPECT_EQ(F.TagY, 0);
    Load(F, TContent().I(8).Ds({7, 8, 7, 8}).I(1).Ds({7, 8}));
    EXPECT_EQ(F.FeatureType, 0);
    EXPECT_FALSE(F.MultiPoint);
    EXPECT_EQ(F.CoordinateCount, 1);
}

TEST(ShapeRecord, PolygonRingsNestIntoIslands) {
    // Outer clockwise, a hole counter-clockwise, a separate square left open, and an island
    // inside the hole: three parts, the hole an island of the first, all in the record's
    // orientation.
    const TContent C = Polygon({0, 5, 10, 14},
                               {{0, 0}, {0, 30}, {30, 30}, {30, 0}, {0, 0},
                                {5, 5}, {25, 5}, {25, 25}, {5, 25}, {5, 5},
                                {40, 40}, {41, 40}, {41, 41}, {40, 41},
                                {10, 10}, {10, 20}, {20, 20}, {20, 10}, {10, 10}});
    TWKBFeature F;
    Load(F, C);
    EXPECT_EQ(F.FeatureType, 2);
    ASSERT_EQ(F.PartCount, 3);
    EXPECT_EQ(F.GetWKT(),
              "MULTIPOLYGON (((0 0, 30 0, 30 30, 0 30, 0 0), (5 5, 5 25, 25 25, 25 5, 5 5)), "
              "((10 10, 20 10, 20 20, 10 20, 10 10)), ((40 40, 41 40, 41 41, 40 41, 40 40)))");

    // Written back: outer rings clockwise, islands counter-clockwise, every ring a part.
    TMemoryStream Out;
    F.SaveToShp(Out);
    const auto* B = static_cast<const uint8_t*>(Out.Memory());
    int32_t NumParts, NumPoints, Start1;
    std::memcpy(&NumParts, B + 36, 4);
    std::memcpy(&NumPoints, B + 40, 4);
    std::memcpy(&Start1, B + 48, 4);
    EXPECT_EQ(NumParts, 4);
    EXPECT_EQ(NumPoints, 20);
    EXPECT_EQ(Start1, 5);
    TWKBFeature G;
    Load(G, Polygon({0, 5, 10, 15}, {}), 0);  // nothing: content shorter than the type
    EXPECT_EQ(G.CoordinateCount, 0);
    Out.SetPosition(0);
    G.LoadFromShp(Out, int32_t(Out.GetSize()));
    EXPECT_EQ(G.GetWKT(), F.GetWKT());
    double X1, Y1;
    std::memcpy(&X1, B + 60 + 16, 8);  // second point of the outer ring
    std::memcpy(&Y1, B + 60 + 24, 8);
    EXPECT_EQ(X1, 0);
    EXPECT_EQ(Y1, 30);
}

TEST(ShapeRecord, ShortContentAndOverlongCounts) {
    TWKBFeature F;
    // A PolyLineZ whose content ends after its X, Y pairs.
    Load(F, TContent().I(13).Ds({0, 0, 1, 1}).I(1).I(2).I(0).Ds({0, 0, 1, 1}));
    EXPECT_EQ(F.CoordinateCount, 2);
    EXPECT_FALSE(F.Is3D);
    EXPECT_FALSE(F.HasM);
    // Claims 5 points, holds 2: cut to the points that fit.
    Load(F, TContent().I(3).Ds({0, 0, 1, 1}).I(1).I(5).I(0).Ds({0, 0, 1, 1}));
    EXPECT_EQ(F.CoordinateCount, 2);
    // An M block with no value above the no-data mark is no M.
    Load(F, TContent().I(23).Ds({0, 0, 1, 1}).I(1).I(2).I(0).Ds({0, 0, 1, 1}).Ds({-1e39, -1e39, -1e39, -1e39}));
    EXPECT_FALSE(F.HasM);
}

TEST(ShapeRecord, DamagedCountsAndStartsAreRefused) {
    struct TRow {
        TContent C;
        const char* Message;
    };
    const TRow Rows[] = {
        {TContent().I(3).Ds({0, 0, 1, 1}).I(-1).I(2), "Invalid part count -1 in shape record"},
        {TContent().I(3).Ds({0, 0, 1, 1}).I(1000000000).I(2).I(0), "Invalid part count 1000000000 in shape record"},
        {TContent().I(3).Ds({0, 0, 1, 1}).I(1).I(-2).I(0), "Invalid point count -2 in shape record"},
        {TContent().I(3).Ds({0, 0, 1, 1}).I(1).I(2).I(3).Ds({0, 0, 1, 1}), "Invalid part start 3 in shape record"},
        {TContent().I(5).Ds({0, 0, 1, 1}).I(2).I(2).I(1).I(0).Ds({0, 0, 1, 1}), "Invalid part start 0 in shape record"},
        {TContent().I(3).Ds({0, 0, 1, 1}).I(1).I(2).I(-7).Ds({0, 0, 1, 1}), "Invalid part start -7 in shape record"},
        {TContent().I(8).Ds({0, 0, 1, 1}).I(-5), "Invalid point count -5 in shape record"},
        {TContent().I(31).Ds({0, 0}), "Shape type 31 not implemented"},
        {TContent().I(2).Ds({0, 0}), "Shape type 2 not implemented"},
        {TContent().I(1).D(5), "Stream read error"},
        {TContent().I(5).Ds({0, 0, 1}), "Stream read error"},
    };
    for (const TRow& R : Rows) {
        SCOPED_TRACE(R.Message);
        TWKBFeature F;
        try {
            Load(F, R.C);
            ADD_FAILURE() << "no error";
        } catch (const Exception& E) {
            EXPECT_EQ(E.Message(), R.Message);
        }
    }
    // A content length beyond the stream is refused before anything is allocated for it.
    TWKBFeature F;
    EXPECT_THROW(Load(F, TContent().I(1).Ds({1, 2}), 1 << 30), EReadError);
}

// Every prefix and every single-byte change of a valid record either reads or raises one of
// our exceptions; none reads outside the content.
TEST(ShapeRecord, TruncatedAndDamagedContentNeverReadsWild) {
    const TContent C = Polygon({0, 5}, {{0, 0}, {0, 9}, {9, 9}, {9, 0}, {0, 0}, {2, 2}, {4, 2}, {4, 4}, {2, 2}});
    TWKBFeature F;
    for (size_t Len = 0; Len <= C.B.size(); ++Len) {
        try {
            Load(F, C, int32_t(Len));
        } catch (const Exception&) {
        }
    }
    for (size_t At = 0; At < 60; ++At)
        for (uint8_t V : {uint8_t(0), uint8_t(0x7F), uint8_t(0xFF)}) {
            TContent D = C;
            D.B[At] = V;
            try {
                Load(F, D);
            } catch (const Exception&) {
            }
            EXPECT_LE(F.CoordinateCount, 10);
        }
}

// The decoding keeps its working buffers from record to record: what a record holds never
// depends on what was read before it (a Z or M block, more or fewer rings, a record of unusual
// size), so each reads as it reads first in a thread of its own.
TEST(ShapeRecord, RecordsReadAlikeWhateverWasReadBefore) {
    auto Ring = [](std::vector<std::pair<double, double>>& Pts, double X, double Y, double R, int N, bool Clockwise) {
        for (int I = 0; I <= N; ++I) {
            const double A = (Clockwise ? -1 : 1) * 2 * M_PI * (I % N) / N;
            Pts.emplace_back(X + R * std::cos(A), Y + R * std::sin(A));
        }
    };
    auto Block = [](TContent& C, const std::vector<double>& V) {
        C.Ds({-1, 1});
        for (double D : V) C.D(D);
    };
    std::vector<TContent> Records;
    {  // PolygonZ with M: an outer ring and a hole
        std::vector<std::pair<double, double>> Pts;
        Ring(Pts, 10, 20, 5, 12, true);
        Ring(Pts, 10, 20, 2, 7, false);
        TContent C;
        C.I(15).Ds({0, 0, 0, 0}).I(2).I(int32_t(Pts.size())).I(0).I(13);
        for (auto [X, Y] : Pts) C.D(X).D(Y);
        std::vector<double> Z, M;
        for (size_t I = 0; I < Pts.size(); ++I) Z.push_back(100 + double(I)), M.push_back(double(I) / 2);
        Block(C, Z);
        Block(C, M);
        Records.push_back(C);
    }
    {  // a plain polygon: two outer rings, the second with two holes
        std::vector<std::pair<double, double>> Pts;
        Ring(Pts, 0, 0, 1, 5, true);
        Ring(Pts, 50, 50, 10, 30, true);
        Ring(Pts, 47, 50, 2, 6, false);
        Ring(Pts, 53, 50, 2, 9, false);
        Records.push_back(Polygon({0, 6, 37, 44}, Pts));
    }
    {  // rings out of the written order, nested by search: a hole before its outer ring
        std::vector<std::pair<double, double>> Pts;
        Ring(Pts, 0, 0, 1, 8, false);
        Ring(Pts, 0, 0, 4, 8, true);
        Records.push_back(Polygon({0, 9}, Pts));
    }
    {  // a PolyLineM
        TContent C;
        C.I(23).Ds({0, 0, 0, 0}).I(2).I(5).I(0).I(2).Ds({0, 0, 1, 1, 2, 2, 3, 3, 4, 4});
        Block(C, {1, 2, 3, 4, 5});
        Records.push_back(C);
    }
    {  // a polygon of unusual size
        std::vector<std::pair<double, double>> Pts;
        Ring(Pts, 0, 0, 90, 80000, true);
        Records.push_back(Polygon({0}, Pts));
    }
    {  // a plain polyline
        TContent C;
        C.I(3).Ds({0, 0, 0, 0}).I(1).I(3).I(0).Ds({5, 5, 6, 7, 8, 9});
        Records.push_back(C);
    }
    auto Read = [](TWKBFeature& F, const TContent& C) {
        Load(F, C);
        std::ostringstream S;
        S.precision(17);
        S << F.GetWKT() << " parts " << F.PartCount << " tag " << F.TagX << ' ' << F.TagY << " :";
        for (int32_t I = 0; I < F.CoordinateCount; ++I) {
            const TWKBCoordinate& K = F.Coordinates[size_t(I)];
            S << ' ' << K.Z << '/' << K.M << '/' << int(K.Flags);
        }
        return S.str();
    };
    std::vector<std::string> First(Records.size());
    for (size_t I = 0; I < Records.size(); ++I)
        std::thread([&, I] {
            TWKBFeature F;
            First[I] = Read(F, Records[I]);
        }).join();
    TWKBFeature F;
    for (int Pass = 0; Pass < 2; ++Pass)
        for (size_t K = 0; K < Records.size(); ++K) {
            const size_t I = Pass == 0 ? K : Records.size() - 1 - K;
            SCOPED_TRACE("record " + std::to_string(I) + " pass " + std::to_string(Pass));
            EXPECT_EQ(Read(F, Records[I]), First[I]);
        }
    EXPECT_NE(First[0].find("POLYGON Z"), std::string::npos) << First[0];
    EXPECT_NE(First[1].find("MULTIPOLYGON"), std::string::npos) << First[1];
}

}  // namespace shaperecord_test
