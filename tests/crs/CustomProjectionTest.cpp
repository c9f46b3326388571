// The base behaviour of every coordinate system, seen through the flat non-earth system and a
// projected one.
#include "crs/CylindricalProjections.h"
#include "crs/Units.h"
#include "geometry/CompGeom.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvik {
namespace {

TEST(CustomProjectionPlane, Measures) {
    auto p = NewProjection<TNonEarthProjection>();
    EXPECT_DOUBLE_EQ(p->GetDistance(0, 0, 3, 4, false), 5);
    EXPECT_DOUBLE_EQ(p->GetDistance(TDPoint{1, 1}, TDPoint{4, 5}, false), 5);
    EXPECT_DOUBLE_EQ(p->GetDirection(0, 0, 0, 1, false), M_PI / 2);
    // Directions are radians counted anticlockwise from the X axis and kept from 0 up to a full
    // turn, so straight down is 3π/2 and not -π/2.
    EXPECT_DOUBLE_EQ(p->GetDirection(0, 0, 0, -1, false), 3 * M_PI / 2);
    EXPECT_DOUBLE_EQ(p->GetDirection(TDPoint{0, 0}, TDPoint{-1, 0}, false), M_PI);
    double cx, cy;
    // Distance and direction from a start point: 2 units along π/2 from (1, 1) end at (1, 3). The
    // cosine of π/2 is not exactly zero in floating point, hence the tolerance on cx.
    p->GetCoordinate1(1, 1, 2, M_PI / 2, cx, cy, false);
    EXPECT_NEAR(cx, 1, 1e-15);
    EXPECT_DOUBLE_EQ(cy, 3);
    // Here the two numbers are offsets along the axes: 1 - 2 = -1 and 1 + 3 = 4.
    p->GetCoordinate2(1, 1, -2, 3, cx, cy, false);
    EXPECT_EQ(cx, -1);
    EXPECT_EQ(cy, 4);
    // Clockwise is positive; rings of opposite orientation give opposite signs.
    EXPECT_DOUBLE_EQ(p->GetArea(0, 0, 0, 1, 1, 0, false), 0.5);
    EXPECT_DOUBLE_EQ(p->GetArea(0, 0, 1, 0, 0, 1, false), -0.5);
    EXPECT_DOUBLE_EQ(p->GetDistanceToLine(1, 1, 0, 0, 2, 0, false), 1);
    // 1e10 is the answer when no perpendicular meets the segment: the foot would be at x = 3, past
    // its end at 2. A segment of zero length below gives the same value.
    EXPECT_EQ(p->GetDistanceToLine(3, 1, 0, 0, 2, 0, false), 1e10);
    EXPECT_EQ(p->GetDistanceToLine(0, 1, 0, 0, 0, 0, false), 1e10);
    EXPECT_DOUBLE_EQ(p->DegToRad(90), M_PI / 2);
    EXPECT_DOUBLE_EQ(p->RadToDeg(M_PI), 180);
}

TEST(CustomProjectionPlane, DefaultsAndAxes) {
    auto p = NewProjection<TNonEarthProjection>();
    EXPECT_EQ(p->GetName(), "Non-earth");
    EXPECT_EQ(p->GetUnitsName(), "Meters");
    EXPECT_EQ(p->Axis1Name, "Easting");
    EXPECT_EQ(p->Axis2Name, "Northing");
    EXPECT_EQ(p->Axis1Abbrev, "X");
    EXPECT_EQ(p->GetAxis1Orient(), "East");
    EXPECT_EQ(p->GetAxis2Orient(), "North");
    EXPECT_EQ(p->Axis2Direction(), 90);
    double c1, c2, dx, dy;
    p->GetDisplayCoordinate(12.5, -3, c1, c2, TCoordDisplayFormat::csXY);
    EXPECT_EQ(c1, 12.5);
    EXPECT_EQ(c2, -3);
    p->GetDisplayXY(12.5, -3, dx, dy);
    EXPECT_EQ(dx, 12.5);
    EXPECT_EQ(dy, -3);
    std::string text;
    p->GetDisplayCoordinate(12.5, -3.456, text, TCoordDisplayFormat::csXY, 0);
    // Values are rounded to two decimals, so -3.456 becomes -3.46, but 12.5 gets no trailing zero.
    EXPECT_EQ(text, "12.5; -3.46 m");
    EXPECT_EQ(p->GetEastingAxis(), 1);
    EXPECT_EQ(p->GetNorthingAxis(), 2);

    // Latitude first: axis 1 north, axis 2 east.
    p->SetAxis1Orient("NORTH");
    p->SetAxis2Orient("east");
    p->Axis1Abbrev = "Lat";
    p->Axis2Abbrev = "Long";
    p->GetDisplayCoordinate(12.5, -3, c1, c2, TCoordDisplayFormat::csXY);
    // Display coordinates follow the axis order, so the northing now comes first.
    EXPECT_EQ(c1, -3);
    EXPECT_EQ(c2, 12.5);
    p->GetDisplayXY(12.5, -3, dx, dy);
    // GetDisplayXY also looks at the abbreviation: with "Lat" on axis 1 the pair stays as x, y,
    // and once that becomes "X" below the pair is swapped.
    EXPECT_EQ(dx, 12.5);
    EXPECT_EQ(dy, -3);
    double x, y;
    p->GetInternalCoordinate(c1, c2, x, y, TCoordDisplayFormat::csXY);
    EXPECT_EQ(x, 12.5);
    EXPECT_EQ(y, -3);
    p->Axis1Abbrev = "X";
    p->GetDisplayXY(12.5, -3, dx, dy);
    EXPECT_EQ(dx, -3);
    EXPECT_EQ(dy, 12.5);
    EXPECT_EQ(p->GetEastingAxis(), 2);
    EXPECT_EQ(p->GetNorthingAxis(), 1);
    // The easting axis is now axis 2, and changing its orientation did not rename it, so its name
    // is still the default one.
    EXPECT_EQ(p->GetEastingName(), "Northing");

    // Directions are brought into the range from 0 to 360, so -90 is stored as 270.
    p->SetAxis1Direction(-90);
    EXPECT_EQ(p->Axis1Direction(), 270);
}

TEST(CustomProjectionPlane, BearingsAndDirections) {
    auto p = NewProjection<TNonEarthProjection>();
    struct Case { double bearing; const char* text; };
    // Each of the eight names covers 45 degrees centred on its bearing. The lower edge belongs to
    // the sector, so 22.5 is already NE, and 337.5 wraps round to N.
    const Case cases[] = {{0, "N"},    {22.4, "N"},   {22.5, "NE"}, {90, "E"},   {180, "S"},
                          {225, "SW"}, {292.5, "NW"}, {337.4, "NW"}, {337.5, "N"}};
    for (const auto& c : cases) {
        // Turns a clockwise bearing from north into an anticlockwise angle from east. A bearing of
        // 225 becomes -135 degrees, so negative directions are tested too.
        const double dir = (90 - c.bearing) * M_PI / 180;
        EXPECT_EQ(p->GetBearing(dir), c.text) << c.bearing;
    }
    EXPECT_EQ(p->GetBearing(M_PI / 2), "N");
    EXPECT_EQ(p->GetBearing(0), "E");
    EXPECT_EQ(p->GetDisplayDirection(M_PI / 4), "45\xC2\xB0");
    // In the default format the angle itself is shown, so -90 degrees reads 270. With csDD below,
    // direction 0 reads 90, the bearing from north; 45 degrees would look the same in both.
    EXPECT_EQ(p->GetDisplayDirection(-M_PI / 2), "270\xC2\xB0");
    p->SetCoordDisplayFormat(TCoordDisplayFormat::csDD);
    EXPECT_EQ(p->GetDisplayDirection(0), "90\xC2\xB0");
}

TEST(CustomProjectionPlane, UnitsByName) {
    auto p = NewProjection<TNonEarthProjection>();
    p->SetUnitsName("feet");
    EXPECT_EQ(p->GetUnitsName(), "Feet");
    EXPECT_DOUBLE_EQ(p->XUnitFactor(), 0.3048);
    p->SetUnitsName("Pixels");  // no real-world unit
    EXPECT_EQ(p->GetUnitsName(), "Meters");
    EXPECT_EQ(p->YUnitFactor(), 1);
}

TEST(CustomProjectionPlane, MustConvert) {
    auto a = NewProjection<TTMProjection>();
    auto b = NewProjection<TTMProjection>();
    EXPECT_FALSE(a->MustConvert(*b));
    // Parameters are compared with a tolerance: 1e-9 degrees apart counts as equal, 1e-7 does not.
    b->SetCenterLon(9 + 1e-9);
    a->SetCenterLon(9);
    EXPECT_FALSE(a->MustConvert(*b));
    b->SetCenterLon(9 + 1e-7);
    EXPECT_TRUE(a->MustConvert(*b));
    auto m = NewProjection<TMercatorProjection>();
    EXPECT_TRUE(a->MustConvert(*m));
    auto n = NewProjection<TNonEarthProjection>();
    // A non-earth system has no place on the globe, so conversion is refused in both directions.
    EXPECT_FALSE(a->MustConvert(*n));
    EXPECT_FALSE(n->MustConvert(*a));
    auto c = NewProjection<TTMProjection>();
    c->SetCenterLon(9);
    // The central meridian matches that of a, so the unit alone makes the conversion necessary.
    c->SetUnitsName("Feet");
    EXPECT_TRUE(a->MustConvert(*c));
}

TEST(CustomProjectionPlane, DatumShiftBetweenSameDatum) {
    auto a = NewProjection<TTMProjection>();
    auto b = NewProjection<TMercatorProjection>();
    EXPECT_TRUE(a->InitDatumShift(b.get(), true));
    // A repeated call for the same target has to succeed as well.
    EXPECT_TRUE(a->InitDatumShift(b.get(), true));
    long double lat = 0.5L, lon = 0.25L;
    a->DatumShift(lat, lon);
    // Compared exactly: between equal datums the values must pass through untouched, not go out
    // and back with rounding.
    EXPECT_EQ(lat, 0.5L);
    EXPECT_EQ(lon, 0.25L);
    // ConvertPoint: TM map coordinates to Mercator ones through latitude and longitude.
    double x = 500000, y = 5538630.7;
    a->SetCenterLon(9);
    // The easting equals the false easting, so the point lies on the central meridian of 9
    // degrees. That longitude must survive the change of projection; XY2LL returns radians.
    a->SetFalseEasting(500000);
    b->ConvertPoint(x, y, *a);
    long double la, lo;
    b->XY2LL(x, y, la, lo);
    EXPECT_NEAR(static_cast<double>(lo * RadToDegL), 9, 1e-9);
}

TEST(CustomProjectionPlane, AssignCopiesParameters) {
    auto a = NewProjection<TTMProjection>();
    a->SetCenterLon(15);
    a->SetScaleFactor(0.9996L);
    // Set before the unit changes to feet. The length is kept and only its reading changes, so the
    // copy reports about 1640419.95.
    a->SetFalseEasting(500000);
    a->SetCoordSysName("Grid");
    a->SetUnitsName("Feet");
    a->SetAxis1Orient("North");
    auto b = NewProjection<TTMProjection>();
    b->Assign(a.get());
    EXPECT_EQ(b->CoordSysName(), "Grid");
    EXPECT_EQ(b->GetUnitsName(), "Feet");
    EXPECT_EQ(b->GetAxis1Orient(), "North");
    EXPECT_DOUBLE_EQ(static_cast<double>(b->GetCenterLon()), 15);
    EXPECT_DOUBLE_EQ(static_cast<double>(b->ScaleFactor()), 0.9996);
    // 500000 m, published in the unit of the system.
    EXPECT_NEAR(static_cast<double>(b->GetFalseEasting()), 500000 / 0.3048, 1e-6);
    EXPECT_FALSE(a->MustConvert(*b));
}

}  // namespace
}  // namespace tarvik

namespace tarvik {
namespace {

TEST(CustomProjectionPlane, AxisQueriesByOrientation) {
    struct Case {
        const char* a1;
        const char* a2;
        // The axis number, made negative when that axis points west or south: West and South give
        // -1 and -2.
        int easting, northing;
        const char* eastingOrient;
        const char* northingOrient;
        const char* v;  // text of the vertical axis
        const char* h;  // text of the horizontal axis
    };
    const Case cases[] = {
        {"East", "North", 1, 2, "East", "North", "2", "1"},
        {"North", "East", 2, 1, "East", "North", "2", "1"},
        {"West", "South", -1, -2, "West", "South", "-2", "-1"},
        {"South", "West", -2, -1, "West", "South", "-2", "-1"},
    };
    for (const auto& c : cases) {
        auto p = NewProjection<TNonEarthProjection>();
        p->SetAxis1Orient(c.a1);
        p->SetAxis2Orient(c.a2);
        EXPECT_EQ(p->GetAxis1Orient(), c.a1);
        EXPECT_EQ(p->GetAxis2Orient(), c.a2);
        EXPECT_EQ(p->GetEastingAxis(), c.easting) << c.a1;
        EXPECT_EQ(p->GetNorthingAxis(), c.northing) << c.a1;
        EXPECT_EQ(p->GetEastingOrient(), c.eastingOrient) << c.a1;
        EXPECT_EQ(p->GetNorthingOrient(), c.northingOrient) << c.a1;
        std::string v, h;
        // The vertical text comes from y = 2 and the horizontal one from x = 1 whichever axis is
        // first, with the sign turned for south and west.
        p->GetDisplayCoordinateV(1, 2, v, TCoordDisplayFormat::csXY, 0);
        p->GetDisplayCoordinateH(1, 2, h, TCoordDisplayFormat::csXY, 0);
        EXPECT_EQ(v, c.v) << c.a1;
        EXPECT_EQ(h, c.h) << c.a1;
        // The display transform and its inverse for these axis pairs.
        double c1, c2, x, y;
        // For South and West the pair (1, 2) is shown as (-2, -1), so the inverse has to undo both
        // the swap and the signs.
        p->GetDisplayCoordinate(1, 2, c1, c2, TCoordDisplayFormat::csXY);
        p->GetInternalCoordinate(c1, c2, x, y, TCoordDisplayFormat::csXY);
        EXPECT_EQ(x, 1) << c.a1;
        EXPECT_EQ(y, 2) << c.a1;
    }
}

}  // namespace
}  // namespace tarvik
