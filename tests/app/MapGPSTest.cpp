// A map following the GPS receiver: bearing and speed for every direction of travel, when a
// fix only repaints and when it recentres, the standing receiver, and the position symbol, on
// a Mercator project around 52 N 5 E.
#include "MapTestProject.h"
#include "StandInDrawing.h"

#include "app/MapGPS.h"
#include "app/MapPanel.h"
#include "crs/CustomProjection.h"
#include "crs/Units.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "gps/GPSState.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace tarvik {
namespace {

constexpr double Pi = std::numbers::pi;

class MapGPSTest : public TMapWidgetTest {
protected:
    void SetUp() override {
        TMapWidgetTest::SetUp();
        GPSState() = TGPSState{};
        GPSTrackState() = TGPSTrackState{};
        FPixelSize = ScreenPixelSize;
        ScreenPixelSize = 0.25;
        P = FMap.Project;
        P->SetProjectionName("Mercator");
        P->SetAccuracy(0.5);
        P->Projection()->FromWGS84(52, 5, CX, CY);
        FMap.View->SetExtent(TDRect(CX - 1000, CY - 500, CX + 1000, CY + 500));
        Panel = std::make_unique<TMapPanel>();
        Panel->resize(420, 320);
        Panel->SetProject(P);
        ShowMap(*Panel);
        TMapGPS& gps = Panel->GPS();
        gps.SetTrackGPSPos(true);
        gps.OnRepaint = [this] { ++Repaints; };
        gps.OnPan = [this](double X, double Y) { Pans.push_back(TDPoint{X, Y}); };
    }
    void TearDown() override {
        Panel.reset();
        ScreenPixelSize = FPixelSize;
        TMapWidgetTest::TearDown();
    }
    TDrawTarget& Target() { return *Panel->StdDrawTarget(); }
    // A fix at map point (X, Y).
    void FixAtMap(double X, double Y) {
        TGPSState& s = GPSState();
        P->Projection()->ToWGS84(X, Y, s.Latitude, s.Longitude);
        s.Fix = true;
        s.TimeUTC = 46000;
    }
    // A fix at fractions of the visible rectangle from its left and bottom edges.
    TDPoint FixAt(double FX, double FY) {
        const TDRect& v = Target().VisibleRect();
        const TDPoint p{v.Left + FX * v.Width(), v.Top + FY * v.Height()};
        FixAtMap(p.X, p.Y);
        return p;
    }
    // Mercator's scale at the latitude: a metre on the ground is this many map units.
    static double MercatorScale(double Lat) {
        const double es = 0.00669437999014, phi = Lat * Pi / 180;
        return std::sqrt(1 - es * std::sin(phi) * std::sin(phi)) / std::cos(phi);
    }

    TProject* P = nullptr;
    double CX = 0, CY = 0;
    std::unique_ptr<TMapPanel> Panel;
    int Repaints = 0;
    std::vector<TDPoint> Pans;
    double FPixelSize = 0.25;
};

// Velocity in metres per second, in every direction; the receiver's own speed passed through;
// without velocity the way from the previous fix, its speed kept over equal time stamps.
TEST_F(MapGPSTest, BearingAndSpeedForEveryDirection) {
    struct Case {
        const char* Name;
        double East, North, Receiver;
        double Bearing, Speed;  // Speed in metres a second (scaled to map units below)
    } cases[] = {
        {"north", 0, 2, 0, Pi / 2, 2},     {"south", 0, -2, 0, 3 * Pi / 2, 2},
        {"east", 3, 0, 0, 0, 3},           {"west", -3, 0, 0, Pi, 3},
        {"south-west", -1, -1, 0, 5 * Pi / 4, std::sqrt(2.0)},
        {"receiver speed", 0, -2, 7.25, 3 * Pi / 2, -1},
    };
    TMapGPS& gps = Panel->GPS();
    for (const Case& c : cases) {
        GPSState() = TGPSState{};
        TGPSState& s = GPSState();
        s.Latitude = 52;
        s.Longitude = 5;
        s.VelocityEast = c.East;
        s.VelocityNorth = c.North;
        s.Speed = c.Receiver;
        EXPECT_NEAR(gps.GPSBearing(), c.Bearing, 1e-4) << c.Name;
        if (c.Speed < 0)
            EXPECT_EQ(gps.GPSSpeed(), c.Receiver) << c.Name;
        else
            EXPECT_NEAR(gps.GPSSpeed(), c.Speed * MercatorScale(52), 1e-4 * c.Speed) << c.Name;
    }

    // Two fixes a second apart, 10 m south, without velocity.
    GPSState() = TGPSState{};
    TGPSState& s = GPSState();
    s.PrevLatitude = 52;
    s.PrevLongitude = 5;
    s.PrevTime = 46000;
    s.Latitude = 52 - 10 / 111257.0;
    s.Longitude = 5;
    s.TimeUTC = 46000 + 1 / 86400.0;
    EXPECT_NEAR(gps.GPSBearing(), 3 * Pi / 2, 1e-6);
    const double speed = gps.GPSSpeed();
    EXPECT_NEAR(speed, 10 * MercatorScale(52), 0.05 * MercatorScale(52));
    // The next fix in the same second says nothing about speed: the last one stands.
    s.PrevLatitude = s.Latitude;
    s.Latitude -= 20 / 111257.0;
    s.PrevTime = s.TimeUTC;
    EXPECT_EQ(gps.GPSSpeed(), speed);
    GPSState() = TGPSState{};
    EXPECT_EQ(gps.GPSSpeed(), 0);
    EXPECT_EQ(gps.GPSBearing(), 0);
}

// The middle half of the visible rectangle only repaints; beyond it the map recentres on the
// fix; past the largest extent enlarged by a fifth the fix is ignored.
TEST_F(MapGPSTest, RepaintsInTheMiddleRecentresNearTheEdgeIgnoresFarAway) {
    const TDRect m = Target().GetMaxVisibleRect(1.2);
    struct Case {
        double FX, FY;
        bool Pan;
    } cases[] = {{0.5, 0.5, false}, {0.3, 0.5, false}, {0.7, 0.3, false}, {0.26, 0.74, false},
                 {0.2, 0.5, true},  {0.5, 0.8, true},  {0.9, 0.4, true}};
    for (const Case& c : cases) {
        Repaints = 0;
        Pans.clear();
        const TDPoint p = FixAt(c.FX, c.FY);
        Panel->TrackGPS(true);
        EXPECT_EQ(Repaints, c.Pan ? 0 : 1) << c.FX << "," << c.FY;
        ASSERT_EQ(Pans.size(), c.Pan ? 1u : 0u) << c.FX << "," << c.FY;
        if (c.Pan) {
            EXPECT_NEAR(Pans[0].X, p.X, 1e-3);
            EXPECT_NEAR(Pans[0].Y, p.Y, 1e-3);
        }
    }
    Repaints = 0;
    Pans.clear();
    FixAtMap(m.Right + 10, (m.Top + m.Bottom) / 2);
    Panel->TrackGPS(true);
    FixAtMap((m.Left + m.Right) / 2, std::min(m.Top, m.Bottom) - 10);
    Panel->TrackGPS(true);
    EXPECT_EQ(Repaints, 0);
    EXPECT_TRUE(Pans.empty());
    FixAtMap(m.Right - 10, (m.Top + m.Bottom) / 2);
    Panel->TrackGPS(true);
    EXPECT_EQ(Pans.size(), 1u) << "inside the enlarged extent the map follows";

    // The real pan keeps the scale and centres the map on the fix.
    Panel->GPS().OnPan = {};
    Panel->GPS();
    // Zoomed in, so that centring on the fix stays inside the map's extent.
    Panel->SetScale(Panel->Scale() / 4);
    const double scale = Panel->Scale();
    const TDPoint p = FixAt(0.1, 0.5);
    Panel->TrackGPS(true);
    const TDRect& v = Target().VisibleRect();
    EXPECT_NEAR((v.Left + v.Right) / 2, p.X, 1);
    EXPECT_NEAR((v.Top + v.Bottom) / 2, p.Y, 1);
    EXPECT_NEAR(Panel->Scale(), scale, scale * 1e-9);
}

// A receiver standing within the project's accuracy acts again only when its speed crosses 1.
TEST_F(MapGPSTest, AStandingReceiverRepaintsOnlyWhenItsSpeedCrossesOne) {
    FixAt(0.5, 0.5);
    Panel->TrackGPS(true);
    EXPECT_EQ(Repaints, 1);
    const std::vector<std::pair<double, int>> speeds = {{0, 1}, {0.5, 1}, {1.5, 2}, {2.5, 2}, {0.9, 3}, {0, 3}};
    for (const auto& [speed, repaints] : speeds) {
        GPSState().Speed = speed;
        Panel->TrackGPS(false);
        EXPECT_EQ(Repaints, repaints) << "speed " << speed;
    }
    // Moving a metre (beyond the accuracy of half a unit) acts whatever the speed.
    const double lat = GPSState().Latitude;
    GPSState().Latitude = lat + 2 / 111257.0;
    Panel->TrackGPS(false);
    EXPECT_EQ(Repaints, 4);
}

// Only the reader's fix flag tells a fix: the equator is a place like any other. Without a
// spheroid-based system nothing is tracked and the position reads 0.
TEST_F(MapGPSTest, TheFixFlagDecidesAndOnlyEarthSystemsTrack) {
    GPSState().Latitude = 0;
    GPSState().Longitude = 5;
    GPSState().Fix = false;
    Panel->TrackGPS(true);
    EXPECT_EQ(GPSTrackState().LastTrackX, 0);
    GPSState().Fix = true;
    Panel->TrackGPS(true);
    double x = 0, y = 0;
    P->Projection()->FromWGS84(0, 5, x, y);
    EXPECT_DOUBLE_EQ(GPSTrackState().LastTrackX, x);
    EXPECT_DOUBLE_EQ(GPSTrackState().LastTrackY, y);
    EXPECT_DOUBLE_EQ(Panel->GPS().GPSX(), x);
    EXPECT_DOUBLE_EQ(Panel->GPS().GPSY(), y);
    EXPECT_EQ(Panel->GPS().GPSLat(), 0);
    EXPECT_EQ(Panel->GPS().GPSLon(), 5);

    Panel->GPS().SetTrackGPSPos(false);
    GPSTrackState() = TGPSTrackState{};
    Panel->TrackGPS(true);
    EXPECT_EQ(GPSTrackState().LastTrackX, 0) << "nothing asked the map to follow";
    Panel->GPS().SetCaptureGPSPos(true);
    Panel->TrackGPS(true);
    EXPECT_DOUBLE_EQ(GPSTrackState().LastTrackX, x);
    Panel->GPS().SetTrackGPSRoute(true);
    EXPECT_FALSE(Panel->GPS().TrackGPSRoute());

    P->SetProjectionName("Non-earth");
    GPSTrackState() = TGPSTrackState{};
    Panel->TrackGPS(true);
    EXPECT_EQ(GPSTrackState().LastTrackX, 0);
    EXPECT_EQ(Panel->GPS().GPSX(), 0);
    EXPECT_EQ(Panel->GPS().GPSY(), 0);
    EXPECT_EQ(Panel->GPS().GPSBearing(), 0);
}

TEST(GPSSymbolShape, CrossAndCircleOrTriangleInPixels) {
    struct Case {
        double Pitch, Bearing, Speed;
        int32_t A, Q;
        bool Moving;
        std::array<TPoint, 3> Triangle;
    } cases[] = {
        {0.25, 0, 0, 6, 4, false, {}},
        {0.1, 0, 0.99, 15, 11, false, {}},
        {0.25, 0, 1, 6, 4, true, {TPoint{94, 204}, TPoint{106, 200}, TPoint{94, 196}}},
        {0.25, Pi / 2, 3, 6, 4, true, {TPoint{104, 206}, TPoint{100, 194}, TPoint{96, 206}}},
        {0.1, Pi, 3, 15, 11, true, {TPoint{115, 189}, TPoint{85, 200}, TPoint{115, 211}}},
        {0.1, 3 * Pi / 2, 3, 15, 11, true, {TPoint{89, 185}, TPoint{100, 215}, TPoint{111, 185}}},
    };
    const TPoint p{100, 200};
    for (const Case& c : cases) {
        const TGPSSymbolShape s = GPSSymbolShape(p, c.Bearing, c.Speed, c.Pitch);
        EXPECT_EQ(s.A, c.A);
        EXPECT_EQ(s.Q, c.Q);
        EXPECT_EQ(s.Moving, c.Moving);
        if (!c.Moving) {
            EXPECT_EQ(s.Cross[0], (TPoint{100, 200 - c.A}));
            EXPECT_EQ(s.Cross[1], (TPoint{100, 200 + c.A}));
            EXPECT_EQ(s.Cross[2], (TPoint{100 - c.A, 200}));
            EXPECT_EQ(s.Cross[3], (TPoint{100 + c.A, 200}));
            EXPECT_EQ(s.Circle.Left, 100 - c.Q);
            EXPECT_EQ(s.Circle.Bottom, 200 + c.Q);
        } else {
            for (size_t i = 0; i < 3; ++i)
                EXPECT_EQ(s.Triangle[i], c.Triangle[i]) << c.Pitch << " " << c.Bearing << " corner " << i;
        }
    }
}

// The symbol as the screen shows it: the marker colour in the circle, its inverse on the cross;
// nothing while the map does not follow the position.
TEST_F(MapGPSTest, TheSymbolIsPaintedInTheMarkerColour) {
    P->SetGPSMarkerColour(0x0000FF);  // red
    const TDPoint at = FixAt(0.5, 0.5);
    const TPoint p = Target().MapToPix(at);
    Panel->PaintBox()->update();
    QImage image = Panel->PaintBox()->grab().toImage();
    EXPECT_EQ(image.pixelColor(p.X, p.Y + 2), QColor(255, 0, 0));
    // 0.25 mm pixels: the cross reaches 6 pixels out, beyond the circle of 4.
    EXPECT_EQ(image.pixelColor(p.X + 5, p.Y), QColor(0, 255, 255));
    Panel->GPS().SetTrackGPSPos(false);
    image = Panel->PaintBox()->grab().toImage();
    EXPECT_NE(image.pixelColor(p.X + 5, p.Y), QColor(0, 255, 255));
}

}  // namespace
}  // namespace tarvik
