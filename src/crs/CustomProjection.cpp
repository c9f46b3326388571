#include "crs/CustomProjection.h"

#include "geometry/CompGeom.h"

#include <cmath>

namespace tarvik {

namespace crs_custom_projection {
constexpr double TwoPi = 2.0 * M_PI;
}

TCustomProjection::TCustomProjection()
    : FAxis1Orient(0), FAxis2Orient(M_PI / 2), FAxis1Direction(0), FAxis2Direction(90) {}

TCustomProjection::~TCustomProjection() = default;

double TCustomProjection::GetDistance(double X1, double Y1, double X2, double Y2, bool) {
    return std::sqrt((X2 - X1) * (X2 - X1) + (Y2 - Y1) * (Y2 - Y1));
}

double TCustomProjection::GetDirection(double X1, double Y1, double X2, double Y2, bool) {
    double r = std::atan2(Y2 - Y1, X2 - X1);
    if (r < 0) r += crs_custom_projection::TwoPi;
    return r;
}

void TCustomProjection::GetCoordinate1(double X, double Y, double Distance, double Direction,
                                       double& CX, double& CY, bool) {
    CX = X + Distance * std::cos(Direction);
    CY = Y + Distance * std::sin(Direction);
}

void TCustomProjection::GetCoordinate2(double X, double Y, double DeltaX, double DeltaY,
                                       double& CX, double& CY, bool) {
    CX = X + DeltaX;
    CY = Y + DeltaY;
}

double TCustomProjection::GetArea(double X1, double Y1, double X2, double Y2, double X3,
                                  double Y3, bool) {
    return -((X2 - X1) * (Y3 - Y1) - (X3 - X1) * (Y2 - Y1)) / 2;
}

double TCustomProjection::GetDistanceToLine(double X, double Y, double X1, double Y1, double X2,
                                            double Y2, bool) {
    return DistanceToSegment(X, Y, X1, Y1, X2, Y2);
}

double TCustomProjection::GetDistance(const TDPoint& P0, const TDPoint& P1, bool) {
    return GetDistance(P0.X, P0.Y, P1.X, P1.Y, true);
}

double TCustomProjection::GetDirection(const TDPoint& P0, const TDPoint& P1, bool) {
    return GetDirection(P0.X, P0.Y, P1.X, P1.Y, true);
}

double TCustomProjection::RadToDeg(double A) const {
    return (FAxis2Direction - FAxis1Direction) * (A - FAxis1Orient) /
               (FAxis2Orient - FAxis1Orient) +
           FAxis1Direction;
}

double TCustomProjection::DegToRad(double A) const {
    return FAxis1Orient + (FAxis2Orient - FAxis1Orient) * (A - FAxis1Direction) /
                              double(FAxis2Direction - FAxis1Direction);
}

}  // namespace tarvik
