/*
 * Builds a 4x4 matrix from a quaternion and applies it to single points; the in-place form copies
 * its coordinates into an array, has QuaternionRotate build the matrix anew for that one point,
 * and writes the result back.
 */
#include "geometry/Quaternions.h"

namespace tarvik {

void QuaternionToMatrix(const TQuaternion Q, TRotationMatrix M) {
    const double X = Q[0], Y = Q[1], Z = Q[2], W = Q[3];
    M[0][0] = 1 - 2 * (Y * Y + Z * Z);
    M[0][1] = 2 * (X * Y - Z * W);
    M[0][2] = 2 * (X * Z + Y * W);
    M[1][0] = 2 * (X * Y + Z * W);
    M[1][1] = 1 - 2 * (X * X + Z * Z);
    M[1][2] = 2 * (Y * Z - X * W);
    M[2][0] = 2 * (X * Z - Y * W);
    M[2][1] = 2 * (Y * Z + X * W);
    M[2][2] = 1 - 2 * (X * X + Y * Y);
    M[0][3] = M[1][3] = M[2][3] = 0;
    M[3][0] = M[3][1] = M[3][2] = 0;
    M[3][3] = 1;
}

void QuaternionRotate(const TPoint3 P, const TQuaternion Q, TPoint3 R) {
    TRotationMatrix M;
    QuaternionToMatrix(Q, M);
    // Collected here first so that R may be the same array as P: writing R[0] early would spoil
    // P[0] for the later rows.
    double Out[3];
    for (int Row = 0; Row < 3; ++Row) Out[Row] = M[Row][0] * P[0] + M[Row][1] * P[1] + M[Row][2] * P[2] + M[Row][3];
    R[0] = Out[0];
    R[1] = Out[1];
    R[2] = Out[2];
}

void RotatePointByQuaternion(double& X, double& Y, double& Z, const TQuaternion Q) {
    const TPoint3 P{X, Y, Z};
    TPoint3 R;
    QuaternionRotate(P, Q, R);
    X = R[0];
    Y = R[1];
    Z = R[2];
}

}  // namespace tarvik
