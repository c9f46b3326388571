/*
 * Builds an affine map out of simple steps and applies it to points. SetUp gives the identity with
 * an origin, Compose multiplies a step into the linear part, and Translate moves only C and F. The
 * order of calls matters: after Rotate by a quarter turn and then Scale(2, 1), the point (1, 0)
 * becomes (2, 0) first and then (0, 2).
 */
#include "geometry/Affine.h"

#include <cmath>

namespace tarvik {

void TAffineTransform::SetUp(double OriginX, double OriginY) {
    A = 1;
    B = 0;
    C = OriginX;
    D = 0;
    E = 1;
    F = OriginY;
}

void TAffineTransform::Translate(double DeltaX, double DeltaY) {
    C += DeltaX;
    F += DeltaY;
}

void TAffineTransform::Compose(double N11, double N12, double N21, double N22) {
    const double A1 = A * N11 + B * N21, B1 = A * N12 + B * N22;
    const double D1 = D * N11 + E * N21, E1 = D * N12 + E * N22;
    A = A1;
    B = B1;
    D = D1;
    E = E1;
}

void TAffineTransform::FlipX() { Compose(-1, 0, 0, 1); }
void TAffineTransform::FlipY() { Compose(1, 0, 0, -1); }
void TAffineTransform::FlipXY() { Compose(0, 1, 1, 0); }

void TAffineTransform::Rotate(double Angle) {
    const double S = std::sin(Angle), K = std::cos(Angle);
    Compose(K, -S, S, K);
}

void TAffineTransform::Rotate(double XAngle, double YAngle) {
    Compose(std::cos(XAngle), -std::sin(YAngle), std::sin(XAngle), std::cos(YAngle));
}

void TAffineTransform::Skew(double XFactor, double YFactor) { Compose(1, XFactor, YFactor, 1); }
void TAffineTransform::Scale(double XFactor, double YFactor) { Compose(XFactor, 0, 0, YFactor); }

// First's origin must go through the old linear part, so Transform runs before Compose changes it.
void TAffineTransform::Append(const TAffineTransform& First) {
    double X = First.C, Y = First.F;
    Transform(X, Y);
    Compose(First.A, First.B, First.D, First.E);
    C = X;
    F = Y;
}

void TAffineTransform::Transform(double& X, double& Y) const {
    const double X1 = A * X + B * Y + C;
    const double Y1 = D * X + E * Y + F;
    X = X1;
    Y = Y1;
}

}  // namespace tarvik
