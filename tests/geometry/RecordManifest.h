// The manifests of the geometry fixtures (made by the scripts in tests/fixtures/geometry): a
// "g NAME ..." line per geometry with its fields, then one "c X Y Z M FLAGS" line per
// coordinate as the geometry record numbers them. Reading them, and comparing a record's
// coordinates with them exactly.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/WKB.h"

namespace tarvik::manifest {

// Calls OnGeometry with the rest of every "g" line and OnText with the rest of every "t"
// line; "c" lines go to the coordinate list OnGeometry returned.
inline void Read(const std::string& Path, const std::function<std::vector<TWKBCoordinate>*(std::istringstream&)>& OnGeometry,
                 const std::function<void(const std::string&)>& OnText = nullptr) {
    std::ifstream In(Path);
    EXPECT_TRUE(In) << Path;
    std::string Line;
    std::vector<TWKBCoordinate>* Coords = nullptr;
    while (std::getline(In, Line)) {
        if (Line.rfind("t ", 0) == 0) {
            if (OnText) OnText(Line.substr(2));
            continue;
        }
        std::istringstream S(Line);
        std::string Tag;
        S >> Tag;
        if (Tag == "g") {
            Coords = OnGeometry(S);
        } else if (Tag == "c" && Coords) {
            TWKBCoordinate C{};
            int F;
            S >> C.X >> C.Y >> C.Z >> C.M >> F;
            C.Flags = Byte(F);
            Coords->push_back(C);
        }
    }
}

inline void ExpectCoordinates(const TWKBFeature& F, const std::vector<TWKBCoordinate>& E, bool CompareM = true) {
    ASSERT_EQ(F.CoordinateCount, int(E.size()));
    for (size_t I = 0; I < E.size(); ++I) {
        SCOPED_TRACE(I);
        const TWKBCoordinate &A = F.Coordinates[I], &B = E[I];
        EXPECT_EQ(A.X, B.X);
        EXPECT_EQ(A.Y, B.Y);
        EXPECT_EQ(A.Z, B.Z);
        if (CompareM) {
            EXPECT_EQ(A.M, B.M);
        }
        EXPECT_EQ(A.Flags, B.Flags);
    }
}

}  // namespace tarvik::manifest
