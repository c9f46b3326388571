// The coordinate system of a project: the base of every projection method, the geographic
// system and the flat non-earth system. The base measures in the plane; descendants that know
// the earth override the measures with ones of the same sign and direction conventions.
#pragma once

#include "platform/rtl/System.h"

namespace tarvik {

struct TDPoint;

class TCustomProjection : public TObject {
public:
    TCustomProjection();
    ~TCustomProjection() override;
    std::string ClassName() const override { return "TCustomProjection"; }

    // Measures. Directions are radians anticlockwise from +X (east), in [0, 2*pi).
    // None of them raises.
    virtual double GetDistance(double X1, double Y1, double X2, double Y2, bool UseProjected);
    virtual double GetDirection(double X1, double Y1, double X2, double Y2, bool UseProjected);
    virtual void GetCoordinate1(double X, double Y, double Distance, double Direction, double& CX,
                                double& CY, bool UseProjected);
    virtual void GetCoordinate2(double X, double Y, double DeltaX, double DeltaY, double& CX,
                                double& CY, bool UseProjected);
    // Signed triangle area, positive when the points run clockwise.
    virtual double GetArea(double X1, double Y1, double X2, double Y2, double X3, double Y3,
                           bool UseProjected);
    // Distance to the segment, or 1e10 when the perpendicular foot is off the segment.
    virtual double GetDistanceToLine(double X, double Y, double X1, double Y1, double X2,
                                     double Y2, bool UseProjected);

    // The two-point forms always measure in the projected plane, whatever the flag says:
    // coordinate lists rely on it for vertex distances.
    double GetDistance(const TDPoint& P0, const TDPoint& P1, bool UseProjected);
    double GetDirection(const TDPoint& P0, const TDPoint& P1, bool UseProjected);

    // Display degrees <-> internal direction radians through the two axes.
    double RadToDeg(double A) const;
    double DegToRad(double A) const;

protected:
    double FAxis1Orient;
    double FAxis2Orient;
    int32_t FAxis1Direction;
    int32_t FAxis2Direction;
};

}  // namespace tarvik
