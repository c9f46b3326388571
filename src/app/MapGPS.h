// How a map follows the GPS receiver: the latest fix in the project's coordinates, the direction
// and speed of travel, keeping the map centred enough on the position, and the shape of the
// position symbol. Plain code over the shared GPS state, so that tests drive it without a
// window; the map panel owns one and draws the symbol (MapGPS.cpp).
//
// What must stay true:
// 1. A fix counts only when the GPS reader flagged it: latitude or longitude 0 is a real place
//    (the equator, the prime meridian), not "no fix".
// 2. Velocity components are metres per second (degrees per read for the simulated receiver);
//    they become a point one second ahead before anything is measured, so the bearing and the
//    speed hold for every direction of travel.
// 3. GPSX, GPSY and the tracking convert the fix the same way (FromWGS84, datum shift included).
#pragma once

#include "geometry/CompGeom.h"
#include "platform/rtl/Types.h"

#include <array>
#include <functional>

namespace tarvik {

class TDrawTarget;
class TProject;
class TSpheroidProjection;
struct TGPSState;

// The last fix tracking acted upon, one set for the program (it survives between GPS runs).
struct TGPSTrackState {
    double LastTrackX = 0, LastTrackY = 0;
    double LastTrackSpeed = 0;
};
TGPSTrackState& GPSTrackState();

// The point one second of travel ahead of the fix, in degrees; false when the receiver gives
// no velocity.
bool GPSAheadPoint(const TGPSState& State, double& Lat, double& Lon);

// The position symbol in pixels around P for a screen pixel of DotPitch millimetres: standing
// (speed below 1) a cross of half-length A with a filled circle of radius Q, else a triangle
// pointing along Bearing (radians counter-clockwise from east; screen Y grows downward).
struct TGPSSymbolShape {
    bool Moving = false;
    int32_t A = 0, Q = 0;
    // Standing: the two lines of the cross and the circle's box.
    std::array<TPoint, 4> Cross{};
    TRect Circle{};
    // Moving: back left, tip, back right.
    std::array<TPoint, 3> Triangle{};
};
TGPSSymbolShape GPSSymbolShape(const TPoint& P, double Bearing, double Speed, double DotPitch);

class TMapGPS {
public:
    // The panel binds these before each use.
    TProject* Project = nullptr;
    TDrawTarget* StdTarget = nullptr;
    std::function<void()> OnRepaint;
    std::function<void(double X, double Y)> OnPan;

    bool TrackGPSPos() const { return FTrackGPSPos; }
    void SetTrackGPSPos(bool Value) { FTrackGPSPos = Value; }
    // Route tracking is asked for by the map window's command but changes nothing here.
    bool TrackGPSRoute() const { return FTrackGPSRoute; }
    void SetTrackGPSRoute(bool) {}
    bool CaptureGPSPos() const { return FCaptureGPSPos; }
    void SetCaptureGPSPos(bool Value) { FCaptureGPSPos = Value; }

    double GPSLat() const;
    double GPSLon() const;
    // 0 unless the project's system is spheroid-based.
    double GPSX() const;
    double GPSY() const;
    // Radians counter-clockwise from the +X axis, 0 to 2 pi.
    double GPSBearing() const;
    // Project units per second (the receiver's own speed when it reports one).
    double GPSSpeed();

    // After every fix; FirstFix for the first fix after GPS input started always acts.
    void TrackGPS(bool FirstFix);

    // The symbol for the standard target, or false when none is to be drawn.
    bool SymbolShape(double DotPitch, TGPSSymbolShape& Shape);

private:
    TSpheroidProjection* Spheroid() const;
    // The fix (or another WGS 84 point) in project coordinates.
    TDPoint FromWGS84(double Lat, double Lon) const;

    bool FTrackGPSPos = false;
    bool FTrackGPSRoute = false;
    bool FCaptureGPSPos = false;
    double FPrevGPSSpeed = 0;
};

}  // namespace tarvik
