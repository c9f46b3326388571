// Quaternion rotation: the right-hand rule, checked against the worked quarter turn and
// against Rodrigues' rotation formula for random axes and angles.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "geometry/Quaternions.h"

using namespace tarvik;

namespace quaternions_test {

TEST(Quaternions, IdentityAndTheQuarterTurnAboutZ) {
    const TQuaternion Identity{0, 0, 0, 1};
    double X = 3, Y = -4, Z = 5;
    RotatePointByQuaternion(X, Y, Z, Identity);
    EXPECT_EQ(X, 3);
    EXPECT_EQ(Y, -4);
    EXPECT_EQ(Z, 5);

    // A quarter turn about +Z, counter-clockwise seen from above: +X goes to +Y, +Y to -X.
    const double S = std::sin(std::numbers::pi / 4), C = std::cos(std::numbers::pi / 4);
    const TQuaternion Q{0, 0, S, C};
    const TPoint3 P{1, 0, 0};
    TPoint3 R;
    QuaternionRotate(P, Q, R);
    EXPECT_NEAR(R[0], 0, 1e-15);
    EXPECT_NEAR(R[1], 1, 1e-15);
    EXPECT_NEAR(R[2], 0, 1e-15);
    X = 0, Y = 1, Z = 7;
    RotatePointByQuaternion(X, Y, Z, Q);
    EXPECT_NEAR(X, -1, 1e-15);
    EXPECT_NEAR(Y, 0, 1e-15);
    EXPECT_NEAR(Z, 7, 1e-15);

    TRotationMatrix M;
    QuaternionToMatrix(Q, M);
    EXPECT_EQ(M[3][3], 1);
    EXPECT_EQ(M[0][3], 0);
    EXPECT_EQ(M[3][0], 0);
}

TEST(Quaternions, AgreesWithRodrigues) {
    std::mt19937 Rng(7);
    std::uniform_real_distribution<double> U(-1, 1);
    for (int K = 0; K < 200; ++K) {
        double Ax[3] = {U(Rng), U(Rng), U(Rng)};
        const double L = std::sqrt(Ax[0] * Ax[0] + Ax[1] * Ax[1] + Ax[2] * Ax[2]);
        for (double& V : Ax) V /= L;
        const double A = U(Rng) * std::numbers::pi;
        const TQuaternion Q{Ax[0] * std::sin(A / 2), Ax[1] * std::sin(A / 2), Ax[2] * std::sin(A / 2), std::cos(A / 2)};
        const TPoint3 P{U(Rng) * 10, U(Rng) * 10, U(Rng) * 10};
        // v cos a + (k x v) sin a + k (k . v)(1 - cos a)
        const double Dot = Ax[0] * P[0] + Ax[1] * P[1] + Ax[2] * P[2];
        const double Cross[3] = {Ax[1] * P[2] - Ax[2] * P[1], Ax[2] * P[0] - Ax[0] * P[2], Ax[0] * P[1] - Ax[1] * P[0]};
        TPoint3 R;
        QuaternionRotate(P, Q, R);
        for (int I = 0; I < 3; ++I)
            EXPECT_NEAR(R[I], P[I] * std::cos(A) + Cross[I] * std::sin(A) + Ax[I] * Dot * (1 - std::cos(A)), 1e-12);
    }
}

}  // namespace quaternions_test
