// What a coordinate list needs from the coordinate system it lies in: measures on the earth
// (or in the plane, for flat systems). Geometry sits below the map engine, so it names this
// small interface and the engine's coordinate-system base implements it; geometry never sees
// a projection class.
//
// Conventions every implementation keeps: a direction is radians anticlockwise from +X
// (east), in [0, 2*pi); distances are in map units; a triangle area is positive when its
// points run clockwise. With UseProjected false the measure is taken on the earth where the
// system knows it, otherwise in the projected plane. No measure raises.
#pragma once

namespace tarvik {

struct TDRect;

class ICoordMeasure {
public:
    virtual double GetDistance(double X1, double Y1, double X2, double Y2, bool UseProjected) = 0;
    virtual double GetDirection(double X1, double Y1, double X2, double Y2, bool UseProjected) = 0;
    // The point at Distance along Direction from (X, Y).
    virtual void GetCoordinate1(double X, double Y, double Distance, double Direction, double& CX,
                                double& CY, bool UseProjected) = 0;
    // The point offset from (X, Y) by DeltaX along X and DeltaY along Y, offsets given as lengths.
    virtual void GetCoordinate2(double X, double Y, double DeltaX, double DeltaY, double& CX,
                                double& CY, bool UseProjected) = 0;
    virtual double GetArea(double X1, double Y1, double X2, double Y2, double X3, double Y3,
                           bool UseProjected) = 0;
    // Distance to the segment, or 1e10 when the perpendicular foot is off the segment.
    virtual double GetDistanceToLine(double X, double Y, double X1, double Y1, double X2,
                                     double Y2, bool UseProjected) = 0;
    // A display angle in degrees (as the system's axes show it) as a direction in radians.
    virtual double DegToRad(double A) const = 0;

protected:
    // Lists hold the measure, never own it: it is not deleted through this interface.
    ~ICoordMeasure() = default;
};

// R with every side moved out by the distance Buffer measured on the earth through Measure,
// so that a buffer in ground units is right also in latitude/longitude; plainly in map units
// without a measure.
TDRect GroundBufferedRect(ICoordMeasure* Measure, const TDRect& R, double Buffer);

}  // namespace tarvik
