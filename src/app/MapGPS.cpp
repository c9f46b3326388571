/*
 * Turns the shared GPS state into what a map needs: position, bearing and speed in project
 * coordinates, a choice between repainting and panning after a fix, and the pixel shape of the
 * position symbol. TMapGPS reads GPSState() anew on each call and converts through the project's
 * spheroid projection; without one, nothing is tracked or drawn. TrackGPS compares a fix with the
 * one last acted upon, kept in GPSTrackState() for the whole program. The panel must reach its
 * TMapGPS through TMapPanel::GPS(), which refreshes the project and target pointers first.
 */
#include "app/MapGPS.h"

#include "app/MapPanel.h"
#include "crs/Projections.h"
#include "crs/Units.h"
#include "drawing/DrawTarget.h"
#include "gps/GPSState.h"
#include "platform/gui/QtCanvas.h"
#include "project/Project.h"

#include <QBrush>
#include <QColor>
#include <QPainter>
#include <QPen>
#include <QPoint>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarvik {

namespace {

// Halves to even, as the symbol's pixel sizes are specified.
int32_t MapGPSRound(double Value) { return static_cast<int32_t>(std::nearbyint(Value)); }

}  // namespace

TGPSTrackState& GPSTrackState() {
    static TGPSTrackState state;
    return state;
}

// Lat and Lon are written only when the result is true. Either component alone is enough: a
// receiver moving due north has VelocityEast 0 and still gets a point.
bool GPSAheadPoint(const TGPSState& State, double& Lat, double& Lon) {
    if (State.VelocityEast == 0 && State.VelocityNorth == 0) return false;
    if (State.Protocol == "Simulate") {
        // The simulated walk moves by its velocity in degrees once a read, a read a second.
        Lat = State.Latitude + State.VelocityNorth;
        Lon = State.Longitude + State.VelocityEast;
        return true;
    }
    // Metres on the WGS 84 ellipsoid: the meridian and prime-vertical radii at the fix.
    constexpr double a = 6378137.0, es = 0.00669437999014;
    // The two radii turn metres into degrees. At the equator w is 1 and the meridian radius about
    // 6335439 m, so 10 m/s north adds about 0.00009 degrees.
    const double phi = State.Latitude * std::numbers::pi / 180;
    const double w = 1 - es * std::sin(phi) * std::sin(phi);
    const double meridian = a * (1 - es) / (w * std::sqrt(w));
    const double vertical = a / std::sqrt(w);
    Lat = State.Latitude + State.VelocityNorth / meridian * 180 / std::numbers::pi;
    const double parallel = vertical * std::cos(phi);
    // The parallel shrinks towards the poles: at latitude 60 the same eastward speed gives about
    // twice the degrees it gives at the equator. At a pole the division would blow up, so the
    // longitude stays as it is.
    Lon = State.Longitude + (parallel > 1e-6 ? State.VelocityEast / parallel * 180 / std::numbers::pi : 0);
    return true;
}

TGPSSymbolShape GPSSymbolShape(const TPoint& P, double Bearing, double Speed, double DotPitch) {
    TGPSSymbolShape shape;
    // Millimetres divided by the pixel size, which must not be 0: at a DotPitch of 0.25, A is 6
    // and Q is 4 (4.4 rounded).
    shape.A = MapGPSRound(1.5 / DotPitch);
    shape.Q = MapGPSRound(1.1 / DotPitch);
    const int32_t a = shape.A, q = shape.Q;
    if (Speed < 1) {
        shape.Cross = {TPoint{P.X, P.Y - a}, TPoint{P.X, P.Y + a}, TPoint{P.X - a, P.Y}, TPoint{P.X + a, P.Y}};
        shape.Circle = TRect{P.X - q, P.Y - q, P.X + q, P.Y + q};
        return shape;
    }
    shape.Moving = true;
    // The sine is subtracted for the tip because screen Y grows downward. With P (100,100), A 6, Q
    // 4 and a bearing of pi/2, the tip is (100,94) and the back corners are (104,106) and
    // (96,106).
    const double c = std::cos(Bearing), s = std::sin(Bearing);
    const double fx = P.X + a * c, fy = P.Y - a * s;
    const double bx = P.X - a * c, by = P.Y + a * s;
    shape.Triangle = {TPoint{MapGPSRound(bx + q * s), MapGPSRound(by + q * c)}, TPoint{MapGPSRound(fx), MapGPSRound(fy)},
                      TPoint{MapGPSRound(bx - q * s), MapGPSRound(by - q * c)}};
    return shape;
}

// ---- TMapGPS ----

TSpheroidProjection* TMapGPS::Spheroid() const {
    // dynamic_cast passes a null projection on as null, so a project without a projection needs no
    // test of its own.
    return Project ? dynamic_cast<TSpheroidProjection*>(Project->Projection()) : nullptr;
}

// Gives (0,0) without a spheroid projection. That is also a possible map point, so callers that
// must tell the two apart test Spheroid() first.
TDPoint TMapGPS::FromWGS84(double Lat, double Lon) const {
    TDPoint p{0, 0};
    if (TSpheroidProjection* projection = Spheroid()) projection->FromWGS84(Lat, Lon, p.X, p.Y);
    return p;
}

double TMapGPS::GPSLat() const { return GPSState().Latitude; }
double TMapGPS::GPSLon() const { return GPSState().Longitude; }
double TMapGPS::GPSX() const { return FromWGS84(GPSState().Latitude, GPSState().Longitude).X; }
double TMapGPS::GPSY() const { return FromWGS84(GPSState().Latitude, GPSState().Longitude).Y; }

// Prefers the velocity, then the line from the previous fix to this one; with neither, the result
// is 0, which points east.
double TMapGPS::GPSBearing() const {
    TSpheroidProjection* projection = Spheroid();
    if (!projection) return 0;
    const TGPSState& s = GPSState();
    double lat = 0, lon = 0;
    if (GPSAheadPoint(s, lat, lon))
        return projection->GetDirection(FromWGS84(s.Latitude, s.Longitude), FromWGS84(lat, lon), true);
    if (s.PrevTime > 0)
        return projection->GetDirection(FromWGS84(s.PrevLatitude, s.PrevLongitude), FromWGS84(s.Latitude, s.Longitude),
                                        true);
    return 0;
}

double TMapGPS::GPSSpeed() {
    const TGPSState& s = GPSState();
    if (s.Speed > 0) return s.Speed;
    TSpheroidProjection* projection = Spheroid();
    if (!projection) return 0;
    double lat = 0, lon = 0;
    // The point lies one second ahead, so its distance is already the speed.
    if (GPSAheadPoint(s, lat, lon))
        return projection->GetDistance(FromWGS84(s.Latitude, s.Longitude), FromWGS84(lat, lon), true);
    if (s.PrevTime > 0) {
        const double d =
            projection->GetDistance(FromWGS84(s.PrevLatitude, s.PrevLongitude), FromWGS84(s.Latitude, s.Longitude), true);
        // Two fixes of the same second say nothing about the speed: the last one computed stands.
        if (s.TimeUTC > s.PrevTime + 1e-14) FPrevGPSSpeed = d / ((s.TimeUTC - s.PrevTime) * 60 * 60 * 24);
        return FPrevGPSSpeed;
    }
    return 0;
}

void TMapGPS::TrackGPS(bool FirstFix) {
    if (!(FTrackGPSPos || FTrackGPSRoute || FCaptureGPSPos) || !Spheroid()) return;
    const TGPSState& s = GPSState();
    if (!s.Fix) return;
    const TDPoint p = FromWGS84(s.Latitude, s.Longitude);
    TGPSTrackState& track = GPSTrackState();
    const double speed = GPSSpeed();
    if (!FirstFix) {
        const double accuracy = Project->Accuracy();
        // The comparison is with the last fix acted upon, not the last one received, so a slow
        // drift adds up until it exceeds the accuracy on one axis.
        if (std::fabs(p.X - track.LastTrackX) <= accuracy && std::fabs(p.Y - track.LastTrackY) <= accuracy) {
            // Standing still: only a change between moving and stopped changes the symbol.
            if ((track.LastTrackSpeed >= 1) == (speed >= 1)) return;
        }
    }
    track.LastTrackX = p.X;
    track.LastTrackY = p.Y;
    track.LastTrackSpeed = speed;
    if (!StdTarget) return;
    // A position outside this rectangle neither repaints nor pans, so a map looking elsewhere
    // stays where it is. Min and max are taken because either edge may be the larger one.
    const TDRect m = StdTarget->GetMaxVisibleRect(1.2);
    if (p.X < std::min(m.Left, m.Right) || p.X > std::max(m.Left, m.Right) || p.Y < std::min(m.Top, m.Bottom) ||
        p.Y > std::max(m.Top, m.Bottom))
        return;
    const TDRect& v = StdTarget->VisibleRect();
    const double left = std::min(v.Left, v.Right), right = std::max(v.Left, v.Right);
    const double low = std::min(v.Top, v.Bottom), high = std::max(v.Top, v.Bottom);
    // The middle half of the view only repaints. With edges at 0 and 400, x from 100 to 300 stays
    // put, while 320 pans.
    const double w = (right - left) / 4, h = (high - low) / 4;
    if (p.X >= left + w && p.X <= right - w && p.Y >= low + h && p.Y <= high - h) {
        if (OnRepaint) OnRepaint();
    } else if (OnPan) {
        OnPan(p.X, p.Y);
    }
}

bool TMapGPS::SymbolShape(double DotPitch, TGPSSymbolShape& Shape) {
    if (!FTrackGPSPos || !Spheroid() || !StdTarget) return false;
    // Nothing before the first fix of the run: the position is not known yet.
    if (GPSState().TimeUTC <= 0) return false;
    const TPoint p = StdTarget->MapToPix(FromWGS84(GPSState().Latitude, GPSState().Longitude));
    Shape = GPSSymbolShape(p, GPSBearing(), GPSSpeed(), DotPitch);
    return true;
}

// ---- the map panel's side ----

TMapGPS& TMapPanel::GPS() {
    FGPS.Project = FProject;
    FGPS.StdTarget = FStdDrawTarget.get();
    // Set once and kept, unlike the pointers above, so callbacks assigned elsewhere are not
    // overwritten.
    if (!FGPS.OnRepaint) FGPS.OnRepaint = [this] { Repaint(false); };
    if (!FGPS.OnPan) FGPS.OnPan = [this](double X, double Y) { PanCoordPoint(X, Y); };
    return FGPS;
}

void TMapPanel::TrackGPS(bool FirstFix) { GPS().TrackGPS(FirstFix); }

void TMapPanel::DrawGPSSymbol(QPainter& Painter) {
    TGPSSymbolShape shape;
    if (!GPS().SymbolShape(ScreenPixelSize, shape)) return;
    // FProject cannot be null here: SymbolShape returns true only when the project has a spheroid
    // projection.
    const TColor colour = FProject->GPSMarkerColour();
    const QColor fill = ToQColor(colour);
    const QColor inverse(255 - fill.red(), 255 - fill.green(), 255 - fill.blue());
    Painter.save();
    Painter.setRenderHint(QPainter::Antialiasing, false);
    Painter.setBrush(QBrush(fill, Qt::SolidPattern));
    Painter.setPen(QPen(inverse, 1, Qt::SolidLine));
    if (!shape.Moving) {
        const auto& c = shape.Cross;
        Painter.drawLine(c[0].X, c[0].Y, c[1].X, c[1].Y);
        Painter.drawLine(c[2].X, c[2].Y, c[3].X, c[3].Y);
        const TRect& r = shape.Circle;
        // A QRect made from two corner points includes both, hence the 1 taken off: 96 to 104
        // becomes 8 pixels wide. Drawn after the lines, the disc covers the middle of the cross.
        Painter.drawEllipse(QRect(QPoint(r.Left, r.Top), QPoint(r.Right - 1, r.Bottom - 1)));
    } else {
        QPolygon triangle;
        for (const TPoint& p : shape.Triangle) triangle << QPoint(p.X, p.Y);
        Painter.drawPolygon(triangle);
    }
    Painter.restore();
}

}  // namespace tarvik
