// The geographic system: its defaults, unit factors, display and its measures on the sphere,
// checked against PROJ's geod on the sphere of radius a (fixtures of make_fixtures.sh).
#include "crs/CylindricalProjections.h"
#include "crs/LatLonProjection.h"
#include "crs/Units.h"
#include "geometry/CoordMeasure.h"
#include "geometry/CompGeom.h"
#include "support/FixturePaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace tarvik {
namespace {

std::vector<std::vector<double>> ReadRows(const std::string& name) {
    std::ifstream in(FixturePath("crs/") + name);
    std::vector<std::vector<double>> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::vector<double> row;
        double v;
        while (s >> v) row.push_back(v);
        if (!row.empty()) rows.push_back(row);
    }
    return rows;
}

TEST(LatLonProjection, Defaults) {
    auto p = NewProjection<TLatLonProjection>();
    EXPECT_EQ(p->GetName(), "Latitude/Longitude");
    EXPECT_DOUBLE_EQ(static_cast<double>(p->GetPoleOffset()), 30);
    EXPECT_EQ(p->Axis1Abbrev, "Lat");
    EXPECT_EQ(p->Axis2Abbrev, "Long");
    EXPECT_EQ(p->GetAxis1Orient(), "North");
    EXPECT_EQ(p->GetAxis2Orient(), "East");
    EXPECT_EQ(p->DatumName(), "WGS 84");
    double x, y;
    p->LL2XY(PiL / 4, PiL / 2, x, y);
    EXPECT_DOUBLE_EQ(x, 90);
    EXPECT_DOUBLE_EQ(y, 45);
}

TEST(LatLonProjection, CenterLatitudeAndUnitFactors) {
    auto p = NewProjection<TLatLonProjection>();
    EXPECT_EQ(p->XUnitFactor(), 1);
    struct Case { double poleOffset, set, stored; };
    const Case cases[] = {{30, 90, 60}, {30, -95, -60}, {0.5, 90, 89}, {30, 12.5, 12.5}};
    for (const auto& c : cases) {
        p->SetPoleOffset(c.poleOffset);
        p->SetCenterLat(c.set);
        EXPECT_NEAR(static_cast<double>(p->GetCenterLat()), c.stored, 1e-12);
    }
    p->SetCenterLat(0);
    EXPECT_NEAR(p->XUnitFactor(), 6378137 * M_PI / 180, 1e-6);
    EXPECT_NEAR(p->YUnitFactor(), 110574.4, 0.5);
}

TEST(LatLonProjection, MeasuresAgainstGeodOnTheSphere) {
    auto p = NewProjection<TLatLonProjection>();
    p->SetSphereRadius(6378137);
    const auto inverse = ReadRows("geod_inverse.txt");
    ASSERT_EQ(inverse.size(), 40u);
    for (const auto& r : inverse) {
        const double lat1 = r[0], lon1 = r[1], lat2 = r[2], lon2 = r[3], az = r[4], dist = r[5];
        EXPECT_NEAR(p->GetDistance(lon1, lat1, lon2, lat2, false), dist, 1e-3);
        // Direction is anticlockwise from east; geod's azimuth clockwise from north.
        double dir = M_PI / 2 - az * M_PI / 180;
        if (dir < 0) dir += 2 * M_PI;
        EXPECT_NEAR(std::remainder(p->GetDirection(lon1, lat1, lon2, lat2, false) - dir, 2 * M_PI),
                    0, 1e-9);
    }
    const auto direct = ReadRows("geod_direct.txt");
    ASSERT_EQ(direct.size(), 40u);
    for (const auto& r : direct) {
        const double lat1 = r[0], lon1 = r[1], az = r[2], dist = r[3], lat2 = r[4], lon2 = r[5];
        double cx, cy;
        p->GetCoordinate1(lon1, lat1, dist, M_PI / 2 - az * M_PI / 180, cx, cy, false);
        EXPECT_NEAR(cy, lat2, 1e-9);
        EXPECT_NEAR(std::remainder(cx - lon2, 360.0), 0, 1e-9);
    }
}

TEST(LatLonProjection, SphericalTriangleArea) {
    auto p = NewProjection<TLatLonProjection>();
    p->SetSphereRadius(6378137);
    const double r2 = 6378137.0 * 6378137.0;
    // The octant triangle has an excess of pi/2; running it clockwise gives a positive area.
    EXPECT_NEAR(p->GetArea(0, 0, 0, 90, 90, 0, false), M_PI / 2 * r2, 1e-3 * r2 * 1e-6);
    EXPECT_NEAR(p->GetArea(0, 0, 90, 0, 0, 90, false), -M_PI / 2 * r2, 1e-3 * r2 * 1e-6);
    // A small triangle approaches the plane area of its ground lengths.
    const double d = 0.01, side = d * M_PI / 180 * 6378137;
    EXPECT_NEAR(p->GetArea(0, 0, 0, d, d, 0, false), side * side / 2, side * side * 1e-4);
    // Degenerate: three points on one meridian.
    EXPECT_EQ(p->GetArea(10, 0, 10, 20, 10, 40, false), 0);
}

TEST(LatLonProjection, SphereMeasuresEdgeCases) {
    auto p = NewProjection<TLatLonProjection>();
    // A millimetre apart: below the one-centimetre floor.
    EXPECT_EQ(p->GetDistance(0, 0, 0, 0.00000001, false), 0);
    EXPECT_GT(p->GetDistance(0, 0, 0, 0.000001, false), 0.1);
    EXPECT_NEAR(p->GetDistance(0, 0, 1, 0, false), 6378137 * M_PI / 180, 1e-6);
    EXPECT_NEAR(p->GetDirection(0, 0, 0, 1, false), M_PI / 2, 1e-15);
    EXPECT_NEAR(p->GetDirection(0, 0, 1, 0, false), 0, 1e-15);
    EXPECT_EQ(p->GetDistanceToLine(5, 1, 0, 0, 2, 0, false), 1e10);
    EXPECT_NEAR(p->GetDistanceToLine(1, 1, 0, 0, 2, 0, false), 6378137 * M_PI / 180, 1e-3);
    double cx, cy;
    p->GetCoordinate2(10, 20, 1000, 2000, cx, cy, false);
    EXPECT_NEAR(cx, 10 + std::asin(std::sin(1000 / 6378137.0) / std::cos(20 * M_PI / 180)) * 180 / M_PI, 1e-12);
    EXPECT_NEAR(cy, 20 + 2000 / 6356752.314245 * 180 / M_PI, 1e-12);
}

// Ground distances are in the system's unit when it is a length; an angle unit (the degrees of
// the coordinates) measures no ground, so distances stay in metres.
TEST(LatLonProjection, GroundDistancesAreInALengthUnit) {
    auto p = NewProjection<TLatLonProjection>();
    const double metres = 6378137 * M_PI / 180;
    const struct {
        const char* Units;
        const char* Abbrev;
        double Degree;
    } cases[] = {{"Meters", "m", metres}, {"Kilometers", "km", metres / 1000}, {"Degrees", "m", metres}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Units);
        p->SetUnitsName(c.Units);
        ASSERT_NE(p->DistanceUnits(), nullptr);
        EXPECT_EQ(p->DistanceUnits()->Abbrev, c.Abbrev);
        EXPECT_NEAR(p->GetDistance(0, 0, 1, 0, false), c.Degree, c.Degree * 1e-12);
        double cx, cy;
        p->GetCoordinate2(0, 0, c.Degree, 0, cx, cy, false);
        EXPECT_NEAR(cx, 1, 1e-9);
    }
}

// A ground buffer in map units holds the whole circle of that radius, also far from the
// equator where a degree of longitude is short: every point GetCoordinate1 reaches at the
// distance lies within the X and Y offsets, and the X offset is the circle's own half-width.
TEST(LatLonProjection, GroundOffsetsHoldTheCircleAtAnyLatitude) {
    auto p = NewProjection<TLatLonProjection>();
    const struct {
        double Lat, Distance;
        bool TakesInPole;
    } cases[] = {{0, 300000, false},  {48.86, 300000, false}, {-60, 900000, false},
                 {70, 2000000, false}, {89.5, 300000, true},  {-89.9, 50000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Lat);
        double left, bottom, right, top;
        p->GetCoordinate2(2.35, c.Lat, -c.Distance, -c.Distance, left, bottom, false);
        p->GetCoordinate2(2.35, c.Lat, c.Distance, c.Distance, right, top, false);
        EXPECT_NEAR(right - 2.35, 2.35 - left, 1e-9);
        if (c.TakesInPole) {
            EXPECT_EQ(right - 2.35, 180);
            continue;
        }
        double widest = 0;
        for (int degrees = 0; degrees < 360; ++degrees) {
            double x, y;
            p->GetCoordinate1(2.35, c.Lat, c.Distance, degrees * M_PI / 180, x, y, false);
            const double dx = std::fabs(std::remainder(x - 2.35, 360.0));
            EXPECT_LE(dx, right - 2.35 + 1e-9) << degrees;
            EXPECT_LE(y, top + 1e-9) << degrees;
            EXPECT_GE(y, bottom - 1e-9) << degrees;
            widest = std::max(widest, dx);
        }
        EXPECT_NEAR(widest, right - 2.35, (right - 2.35) * 1e-3);
    }
    // A rectangle is widened on both sides by the offset at its edge farther from the equator.
    double unusedX, unusedY, atSixty;
    p->GetCoordinate2(0, 60, 300000, 0, atSixty, unusedY, false);
    for (const TDRect& r : {TDRect(0, 40, 10, 60), TDRect(0, -60, 10, -40)}) {
        const TDRect g = GroundBufferedRect(p.get(), r, 300000);
        EXPECT_NEAR(r.Left - g.Left, atSixty, 1e-12);
        EXPECT_NEAR(g.Right - r.Right, atSixty, 1e-12);
        p->GetCoordinate2(0, r.Top, 0, -300000, unusedX, unusedY, false);
        EXPECT_NEAR(g.Top, unusedY, 1e-12);
    }
}

TEST(LatLonProjection, ProjectedCompanion) {
    auto p = NewProjection<TLatLonProjection>();
    auto tm = NewProjection<TTMProjection>();
    tm->SetCenterLon(9);
    p->SetProjected(tm.get());
    // Measured in the companion's plane when asked to.
    double x1, y1, x2, y2;
    tm->LL2XY(50 * DegToRadL, 9 * DegToRadL, x1, y1);
    tm->LL2XY(51 * DegToRadL, 10 * DegToRadL, x2, y2);
    EXPECT_NEAR(p->GetDistance(9, 50, 10, 51, true), std::hypot(x2 - x1, y2 - y1), 1e-6);
    EXPECT_NE(p->GetDistance(9, 50, 10, 51, false), p->GetDistance(9, 50, 10, 51, true));
    p->SetPickMeridian(true);
    p->GetDistance(20, 50, 22, 51, true);
    EXPECT_EQ(tm->GetCenterLon(), 21);
    double c1, c2;
    p->GetDisplayCoordinate(21, 0, c1, c2, TCoordDisplayFormat::csXY);
    EXPECT_NEAR(c1, 0, 1e-6);
    EXPECT_NEAR(c2, 0, 1e-6);
    double x, y;
    p->GetInternalCoordinate(0, 0, x, y, TCoordDisplayFormat::csXY);
    EXPECT_NEAR(x, 21, 1e-12);
}

// With a companion to measure in, what it cannot project (a point far beyond the zone it was
// made for: a world map measured with UTM zone 33N) is measured on the sphere instead of
// failing, and a measure asked on the sphere stays there entirely.
TEST(LatLonProjection, CompanionMeasuresBeyondItsDomainFallBackToTheSphere) {
    auto p = NewProjection<TLatLonProjection>();
    auto sphere = NewProjection<TLatLonProjection>();
    auto tm = NewProjection<TTMProjection>();
    tm->SetCenterLon(15);
    p->SetProjected(tm.get());
    p->SetMeasureProjected(true);
    // Antarctica's edge crosses the antimeridian, 165 degrees from the meridian.
    double px, py;
    EXPECT_THROW(tm->LL2XY(-70 * DegToRadL, -170 * DegToRadL, px, py), Exception);
    const struct {
        double X1, Y1, X2, Y2, X3, Y3;
    } cases[] = {{-170, -70, 170, -70, 180, -80}, {-90, 10, -91, 11, -89, 12}, {160, 40, 170, 41, 165, 45}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(p->GetDistance(c.X1, c.Y1, c.X2, c.Y2, true), sphere->GetDistance(c.X1, c.Y1, c.X2, c.Y2, true));
        EXPECT_DOUBLE_EQ(p->GetDirection(c.X1, c.Y1, c.X2, c.Y2, true), sphere->GetDirection(c.X1, c.Y1, c.X2, c.Y2, true));
        EXPECT_DOUBLE_EQ(p->GetArea(c.X1, c.Y1, c.X2, c.Y2, c.X3, c.Y3, true),
                         sphere->GetArea(c.X1, c.Y1, c.X2, c.Y2, c.X3, c.Y3, true));
        double x, y, sx, sy;
        p->GetCoordinate1(c.X1, c.Y1, 1000, 1, x, y, true);
        sphere->GetCoordinate1(c.X1, c.Y1, 1000, 1, sx, sy, true);
        EXPECT_DOUBLE_EQ(x, sx);
        EXPECT_DOUBLE_EQ(y, sy);
    }
    // Inside the zone the companion measures; the sphere's area and distance to a line do not
    // borrow its sides.
    EXPECT_NE(p->GetDistance(14, 50, 16, 51, true), sphere->GetDistance(14, 50, 16, 51, true));
    EXPECT_DOUBLE_EQ(p->GetArea(14, 50, 16, 51, 15, 52, false), sphere->GetArea(14, 50, 16, 51, 15, 52, false));
    EXPECT_DOUBLE_EQ(p->GetDistanceToLine(15, 51, 14, 50, 16, 50, false),
                     sphere->GetDistanceToLine(15, 51, 14, 50, 16, 50, false));
}

TEST(LatLonProjection, DisplayTexts) {
    auto p = NewProjection<TLatLonProjection>();
    p->SetNumScale(6);
    std::string c;
    p->GetDisplayCoordinate(10.5, -33.25, c, TCoordDisplayFormat::csDM, 0);
    EXPECT_EQ(c, "33\xC2\xB0" "15'S; 10\xC2\xB0" "30'E");
    p->GetDisplayCoordinate(10.5, -33.25, c, TCoordDisplayFormat::csDD, 0);
    EXPECT_EQ(c, "33.25\xC2\xB0S; 10.5\xC2\xB0" "E");
    p->GetDisplayCoordinate(10.5, -33.2512345, c, TCoordDisplayFormat::csDMS, 0);
    EXPECT_EQ(c, "33\xC2\xB0" "15'4.444\"S; 10\xC2\xB0" "30'0\"E");
    EXPECT_EQ(p->GetDisplayAxis1Abbrev(), "Lat");
}

}  // namespace
}  // namespace tarvik
