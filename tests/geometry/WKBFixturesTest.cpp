// WKB written by GDAL and GEOS (tests/fixtures/geometry/make_wkb_fixtures.py) reads as the manifest
// says, in both byte orders; and what we write is byte for byte what GDAL writes in the ISO
// layout, so every reader that takes GDAL's WKB takes ours.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "RecordManifest.h"
#include "geometry/WKB.h"
#include "support/FileContents.h"
#include "support/FixturePaths.h"

using namespace tarvik;

namespace {

struct TExpected {
    std::string Name;
    int FeatureType = 0;
    bool MultiPoint = false, Is3D = false, HasM = false;
    std::vector<TWKBCoordinate> Coords;
};

std::string DataDir() { return FixturePath("geometry"); }

std::vector<TExpected> LoadManifest() {
    std::vector<TExpected> R;
    // The callback reads the head of an entry and returns where its coordinates go. That pointer
    // lies inside R, so it holds only until the next emplace_back, which may move the entries.
    manifest::Read(DataDir() + "/manifest.txt", [&](std::istringstream& S) {
        TExpected& E = R.emplace_back();
        int MP, Z, M;
        S >> E.Name >> E.FeatureType >> MP >> Z >> M;
        E.MultiPoint = MP;
        E.Is3D = Z;
        E.HasM = M;
        return &E.Coords;
    });
    return R;
}


TEST(WKBFixtures, IndependentWritersReadAsExpected) {
    const auto Manifest = LoadManifest();
    // An empty or shortened manifest would otherwise let the loop below pass with little or
    // nothing checked.
    ASSERT_GE(Manifest.size(), 15u);
    int Files = 0;
    for (const TExpected& E : Manifest)
        for (const char* Tool : {"gdaliso", "gdalold", "geos"})
            for (const char* Order : {"le", "be"}) {
                const auto Path = std::filesystem::path(DataDir()) / "wkb" /
                                  (E.Name + "." + Tool + "." + Order + ".wkb");
                if (!std::filesystem::exists(Path)) continue;  // GEOS writes no M
                SCOPED_TRACE(Path.filename().string());
                ++Files;
                const auto Bytes = FileBytes(Path);
                TWKBFeature F;
                // The return value is the number of bytes used, so a reader that stops early fails
                // even if the coordinates match.
                EXPECT_EQ(F.LoadFromBytes(Bytes.data(), Bytes.size()), Bytes.size());
                EXPECT_EQ(F.FeatureType, E.FeatureType);
                EXPECT_EQ(F.MultiPoint, E.MultiPoint);
                EXPECT_EQ(F.Is3D, E.Is3D);
                EXPECT_EQ(F.HasM, E.HasM);
                manifest::ExpectCoordinates(F, E.Coords);
            }
    // Missing files are skipped above, so this count is what notices lost fixtures. Fifteen
    // entries with three tools and two byte orders would give at most 90.
    EXPECT_GE(Files, 70);
}

TEST(WKBFixtures, OursIsByteIdenticalToGdalIso) {
    for (const TExpected& E : LoadManifest()) {
        SCOPED_TRACE(E.Name);
        TWKBFeature F;
        F.FeatureType = E.FeatureType;
        F.MultiPoint = E.MultiPoint;
        F.Is3D = E.Is3D;
        F.HasM = E.HasM;
        // The flags mark where parts and islands begin and end, so the record gets its structure
        // from them.
        for (const TWKBCoordinate& C : E.Coords) F.AddCoordinate(C.X, C.Y, C.Z, C.M, C.Flags);
        std::vector<uint8_t> Ours;
        F.SaveToBytes(Ours);
        // Only the little-endian file is compared, as that is the order SaveToBytes writes.
        EXPECT_EQ(Ours, FileBytes(std::filesystem::path(DataDir()) / "wkb" / (E.Name + ".gdaliso.le.wkb")));
    }
}

}  // namespace
