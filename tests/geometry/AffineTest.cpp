// Plane affine transforms: composition order (later operations act first on the input,
// Translate moves the output) and each elementary map.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "geometry/Affine.h"

using namespace tarvik;

namespace affine_test {

constexpr double Pi = std::numbers::pi;

// One case: Build composes onto a fresh transform, which must then take (X, Y) to (EX, EY). The
// lambdas capture nothing, so they convert to plain function pointers.
struct TRow {
    const char* Name;
    void (*Build)(TAffineTransform&);
    double X, Y, EX, EY;
};

// In the block insert, (1, 1) turns to (-1, -1), scales to (-2, -2) and moves to (8, 18). With the
// axes turned apart, x is 1*cos 0 - 2*sin(Pi/2) = -1. Rows begin with SetUp because a new
// transform, as the last one shows, maps everything to 0.
const TRow Rows[] = {
    {"set up moves the origin", [](TAffineTransform& T) { T.SetUp(100, 200); }, 1, 2, 101, 202},
    {"quarter turn", [](TAffineTransform& T) { T.SetUp(0, 0); T.Rotate(Pi / 2); }, 1, 0, 0, 1},
    {"rotation acts before the scale composed first",
     [](TAffineTransform& T) { T.SetUp(0, 0); T.Scale(2, 3); T.Rotate(Pi / 2); }, 1, 0, 0, 3},
    {"translate moves the output last",
     [](TAffineTransform& T) { T.SetUp(0, 0); T.Scale(2, 3); T.Rotate(Pi / 2); T.Translate(5, 5); }, 1, 0, 5, 8},
    {"block insert: rotate, then scale, then move",
     [](TAffineTransform& T) { T.SetUp(0, 0); T.Translate(10, 20); T.Scale(2, 2); T.Rotate(Pi); }, 1, 1, 8, 18},
    {"flip X", [](TAffineTransform& T) { T.SetUp(0, 0); T.FlipX(); }, 1, 2, -1, 2},
    {"flip Y", [](TAffineTransform& T) { T.SetUp(0, 0); T.FlipY(); }, 1, 2, 1, -2},
    {"flip XY", [](TAffineTransform& T) { T.SetUp(0, 0); T.FlipXY(); }, 1, 2, 2, 1},
    {"skew", [](TAffineTransform& T) { T.SetUp(0, 0); T.Skew(0.5, 2); }, 2, 4, 4, 8},
    {"axes turned apart", [](TAffineTransform& T) { T.SetUp(0, 0); T.Rotate(0, Pi / 2); }, 1, 2, -1, 0},
    {"a new transform maps everything to 0", [](TAffineTransform&) {}, 3, 4, 0, 0},
};

TEST(Affine, ComposesInTheDocumentedOrder) {
    for (const TRow& R : Rows) {
        SCOPED_TRACE(R.Name);
        TAffineTransform T;
        R.Build(T);
        double X = R.X, Y = R.Y;
        T.Transform(X, Y);
        // Pi / 2 is rounded, so its cosine is not exactly 0 and the results need a tolerance.
        EXPECT_NEAR(X, R.EX, 1e-12);
        EXPECT_NEAR(Y, R.EY, 1e-12);
    }
}

}  // namespace affine_test
