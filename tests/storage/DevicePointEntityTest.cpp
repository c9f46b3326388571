// Spatial-index entities drawn through the device point lists.
#include <gtest/gtest.h>

#include <vector>

#include "geometry/DevicePointList.h"
#include "geometry/WrappedAreaPointList.h"
#include "storage/RTree.h"

using namespace tarvik;

namespace {

std::vector<TPoint> DevicePoints(const TPointList& L) {
    return std::vector<TPoint>(L.Points(), L.Points() + L.PointCount());
}

// Maps the square 0..100 onto device pixels 0..100 at scale 1, so x carries over and y is flipped:
// map (10, 10) becomes device (10, 90).
template <typename T>
void SetWindow(T& L) {
    L.SetClipCoordRect(TDRect(0, 0, 100, 100));
    L.SetClipPointRect(TRect{0, 0, 100, 100});
    L.SetXScaleFactor(1);
    L.SetYScaleFactor(1);
}

// Grid coordinates in hundredths: Accuracy 0.01 gives map units.
void Build(TREntity& E, int32_t FeatureType, const std::vector<TI64Point>& Coords,
           const std::vector<Byte>& Flags) {
    E.New();
    E.SetFeatureType(FeatureType);
    // Flags is indexed alongside Coords and must be at least as long. A flag of 1 ends a part at
    // its coordinate; the last part ends with the coordinates even when its flag is 0.
    for (size_t i = 0; i < Coords.size(); ++i) E.AddCoordinate(Coords[i].X, Coords[i].Y, Flags[i]);
}

std::vector<Byte> FlagsOf(const TREntity& E) {
    std::vector<Byte> F;
    // The smaller of the two counts keeps the read inside Deltas even if CoordCount is larger.
    for (size_t i = 0; i < std::min(size_t(E.CoordCount), E.Deltas.size()); ++i) F.push_back(E.Deltas[i].Flags);
    return F;
}

}  // namespace

TEST(DevicePointEntity, LinesAndAreasFromDeltas) {
    struct Case {
        const char* Name;
        int32_t FeatureType;
        std::vector<TI64Point> Coords;
        std::vector<Byte> Flags;
        std::vector<TPoint> Points;
        std::vector<int32_t> Parts;
    };
    // Rings come back closed, with the start point repeated, so three coordinates give four
    // points. In the area beyond the top edge, the side from (50, 150) to (60, 50) meets y = 100
    // at x = 55; the outline leaves the window there and is split into a piece of 2 points and one
    // of 3.
    const std::vector<Case> Cases = {
        {"line inside", 1, {{1000, 1000}, {5000, 1000}, {5000, 3000}}, {0, 0, 0},
         {{10, 90}, {50, 90}, {50, 70}}, {3}},
        {"line crossing the right edge", 1, {{5000, 5000}, {15000, 5000}}, {0, 1},
         {{50, 50}, {100, 50}}, {2}},
        {"area ring closed, two rings", 2,
         {{1000, 1000}, {2000, 1000}, {2000, 2000}, {5000, 5000}, {6000, 5000}, {6000, 6000}},
         {0, 0, 1, 0, 0, 1},
         {{10, 90}, {20, 90}, {20, 80}, {10, 90}, {50, 50}, {60, 50}, {60, 40}, {50, 50}}, {4, 4}},
        {"area beyond the top edge", 2, {{5000, 5000}, {5000, 15000}, {6000, 5000}}, {0, 0, 1},
         {{50, 50}, {50, 0}, {55, 0}, {60, 50}, {50, 50}}, {2, 3}},
        {"a point entity draws no line", 0, {{5000, 5000}}, {0}, {}, {}},
    };
    for (const Case& C : Cases) {
        TREntity E;
        Build(E, C.FeatureType, C.Coords, C.Flags);
        // Taken before ClipPoints, so that a flag changed while clipping shows up in the
        // comparison below.
        const std::vector<Byte> Before = FlagsOf(E);
        TClippedLinesPointList L;
        SetWindow(L);
        L.ClipPoints(E, 0.01);
        EXPECT_EQ(DevicePoints(L), C.Points) << C.Name;
        EXPECT_EQ(std::vector<int32_t>(L.Parts(), L.Parts() + L.PartCount()), C.Parts) << C.Name;
        EXPECT_EQ(FlagsOf(E), Before) << C.Name << ": the entity's flags must stay as stored";
    }
}

TEST(DevicePointEntity, SymbolsTakeTheOrientation) {
    TREntity Single;
    Build(Single, 0, {{2500, 7500}}, {0});
    // Orientation is given in tenths of a degree: 450 is expected back as an angle of 45.
    Single.SetOrientation(450);
    TClippedSymbolPointList S;
    SetWindow(S);
    S.ClipPoints(Single, 0.01);
    ASSERT_EQ(S.PointCount(), 1);
    EXPECT_EQ(S.GetPoint(0), (TPoint{25, 25}));
    EXPECT_FLOAT_EQ(S.Angles()[0], 45.0f);

    TClippedPointList P;
    SetWindow(P);
    P.ClipPoints(Single, 0.01);
    EXPECT_EQ(DevicePoints(P), (std::vector<TPoint>{{25, 25}}));

    // A multi-point: every inside position with angle 0.
    TREntity Multi;
    // Each coordinate carries flag 1, which makes it a part of its own. The second, at map (200,
    // 10), is outside the window, so Angles()[1] below belongs to the third coordinate.
    Build(Multi, 1, {{1000, 1000}, {20000, 1000}, {3000, 3000}}, {1, 1, 1});
    // S still holds the symbol of Single, while the expected list has the multi-point's positions
    // only.
    S.Clear();
    S.ClipPoints(Multi, 0.01);
    EXPECT_EQ(DevicePoints(S), (std::vector<TPoint>{{10, 90}, {30, 70}}));
    EXPECT_EQ(S.Angles()[1], 0.0f);
}

TEST(DevicePointEntity, AreasWrappedOntoTheWindow) {
    // Rings are stored open in the index: the wrapped list closes them along the border.
    struct Case {
        const char* Name;
        std::vector<TI64Point> Coords;
        std::vector<Byte> Flags;
        std::vector<TPoint> Points;
        std::vector<int32_t> Parts;
    };
    // In the first two cases the start point isn't repeated at the end. Corners at x = 150 move to
    // the border at x = 100 and keep their y. A ring around the whole window becomes the window's
    // own outline, five points with the first repeated.
    const std::vector<Case> Cases = {
        {"beyond the right edge", {{5000, 2000}, {15000, 2000}, {15000, 8000}, {5000, 8000}}, {0, 0, 0, 1},
         {{50, 80}, {100, 80}, {100, 20}, {50, 20}}, {4}},
        {"inside, two rings left open", {{1000, 1000}, {2000, 1000}, {2000, 2000}, {5000, 5000}, {6000, 5000}, {6000, 6000}},
         {0, 0, 1, 0, 0, 0},
         {{10, 90}, {20, 90}, {20, 80}, {50, 50}, {60, 50}, {60, 40}}, {3, 3}},
        {"enclosing the window", {{-1000, -1000}, {11000, -1000}, {11000, 11000}, {-1000, 11000}}, {0, 0, 0, 0},
         {{0, 100}, {100, 100}, {100, 0}, {0, 0}, {0, 100}}, {5}},
    };
    for (const Case& C : Cases) {
        TREntity E;
        Build(E, 2, C.Coords, C.Flags);
        const std::vector<Byte> Before = FlagsOf(E);
        TWrappedAreaPointList L;
        L.SetWrapCoordRect(TDRect(0, 0, 100, 100));
        L.SetWrapPointRect(TRect{0, 0, 100, 100});
        L.WrapPoints(E, 0.01);
        EXPECT_EQ(DevicePoints(L), C.Points) << C.Name;
        EXPECT_EQ(std::vector<int32_t>(L.Parts(), L.Parts() + L.PartCount()), C.Parts) << C.Name;
        EXPECT_EQ(FlagsOf(E), Before) << C.Name;
    }
    // Wrapping is for areas: a line entity (type 1) must leave the list empty, here without a
    // window set beforehand.
    TREntity Line;
    Build(Line, 1, {{0, 0}, {5000, 5000}}, {0, 1});
    TWrappedAreaPointList L;
    L.WrapPoints(Line, 0.01);
    EXPECT_EQ(L.PointCount(), 0);
}
