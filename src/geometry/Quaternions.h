// Rotation of three-dimensional points by a quaternion, with which the design-file reader turns
// the points of rotated cells.
//
// A quaternion is (x, y, z, w) = (Q[0], Q[1], Q[2], Q[3]), the scalar part last, used as given
// (not normalized). The rotation follows the right-hand rule: the unit quaternion
// (sin(a/2)·u, cos(a/2)) turns a point by the angle a counter-clockwise about the axis u, seen
// from the tip of u; so (0, 0, sin(pi/4), cos(pi/4)) turns (1, 0, 0) into (0, 1, 0). The point
// is multiplied as a column vector by the matrix below (M·P), which is that rotation.
#pragma once

namespace tarvik {

using TQuaternion = double[4];
using TRotationMatrix = double[4][4];
using TPoint3 = double[3];

// Row by row; the fourth row and column are those of the identity.
void QuaternionToMatrix(const TQuaternion Q, TRotationMatrix M);
void QuaternionRotate(const TPoint3 P, const TQuaternion Q, TPoint3 R);
void RotatePointByQuaternion(double& X, double& Y, double& Z, const TQuaternion Q);

}  // namespace tarvik
