// Conic methods against PROJ (fixtures made by tests/fixtures/crs/make_fixtures.sh), their
// double paths against the extended reference, round trips, worked values and errors.
#include "crs/ConicProjections.h"
#include "platform/rtl/SysUtils.h"

#include "ProjFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace tarvik {
namespace {

using namespace proj_fixtures;

template <typename T>
TProjectionPtr<T> Cone(double lat1, double lat2, double lat0, double lon0, double fe, double fn,
                       const char* spheroid = "GRS 1980") {
    auto p = NewProjection<T>();
    p->SetSpheroidName(spheroid);
    p->SetStdLat1(lat1);
    p->SetStdLat2(lat2);
    p->SetOriginLat(lat0);
    p->SetCenterLon(lon0);
    p->SetFalseEasting(fe);
    p->SetFalseNorthing(fn);
    return p;
}

struct TConicCase {
    const char* fixture;
    std::function<TProjectionPtr<TCenterLonSpheroidProjection>()> make;
    // The usual domain: latitudes, and longitudes either side of the central meridian.
    double latMin, latMax, lonSpan;
    // Largest differences to PROJ: metres (forward, and inverse on the ground) and degrees.
    double metres = 1e-6, degrees = 1e-10;
};

// The meridian arc of the polyconic and the equidistant conic is the series of the working
// manual, cut after e^6; PROJ's runs further. The cut costs up to 5 mm (3e-8 degree) at
// 85 degrees of latitude, less than a millimetre in the usual domains.
// PROJ ends its iteration of the Albers inverse latitude at 1e-10 radian.
constexpr double AlbersDegrees = 2e-10;
constexpr double ArcMetres = 1e-2, ArcDegrees = 1e-7;

const TConicCase ConicCases[] = {
    {"proj_aea.txt", [] { return Cone<TAlbersProjection>(29.5, 45.5, 23, -96, 100, 200); }, -10, 80,
     60, 1e-6, AlbersDegrees},
    {"proj_aea_south.txt", [] { return Cone<TAlbersProjection>(-18, -36, 0, 132, 0, 0); }, -60, 10,
     60, 1e-6, AlbersDegrees},
    {"proj_lcc.txt", [] { return Cone<TLambertCC2SPProjection>(49, 44, 46.5, 3, 700000, 6600000); },
     20, 70, 30},
    {"proj_lcc_south.txt",
     [] { return Cone<TLambertCC2SPProjection>(-10, -40, -25, 135, 1000, -2000, "WGS 84"); }, -60,
     10, 60},
    // The parallel of origin across the equator from the cone.
    {"proj_lcc_cross.txt",
     [] { return Cone<TLambertCC2SPProjection>(20, 60, -10, -40, 0, 0, "WGS 84"); }, 0, 80, 80},
    {"proj_lcc1.txt",
     [] {
         auto p = Cone<TLambertCC1SPProjection>(0, 0, 46.8, 2.337229167, 600000, 2200000);
         p->SetSemiMajorAxis(6378249.2L);
         p->SetSemiMinorAxis(6356515);
         p->SetScaleFactor(0.99987742L);
         return p;
     },
     30, 65, 30},
    {"proj_lccb.txt",
     [] {
         return Cone<TLambertCC2SPBProjection>(49.8333339, 51.16666723333333, 90, 4.367486666666667,
                                               150000.013, 5400088.438, "International 1924");
     },
     45, 56, 10},
    {"proj_poly.txt",
     [] { return Cone<TPolyConicProjection>(0, 0, 30, -96, 500, -300, "Clarke 1866"); }, -20, 70,
     40, ArcMetres, ArcDegrees},
    {"proj_eqdc.txt",
     [] { return Cone<TEquidistantConicProjection>(40, 40, 20, -100, 0, 0, "WGS 84"); }, 0, 80, 60,
     ArcMetres, ArcDegrees},
    {"proj_eqdc2.txt",
     [] {
         auto p = Cone<TEquidistantConicProjection>(20, 60, 40, 10, 300, 400, "WGS 84");
         p->SetFormat("B");
         return p;
     },
     10, 80, 60, ArcMetres, ArcDegrees},
};

// The same closed formulas in both programs part by rounding only (a micrometre, 1e-11
// degree); the truncated series and iterations by what the case states.
TEST(ConicProjections, AgreeWithProj) {
    for (const auto& c : ConicCases) {
        const auto rows = ReadFixture(c.fixture);
        ASSERT_GT(rows.size(), 200u) << c.fixture;
        auto p = c.make();
        const TDifferences d = CompareWithFixture(*p, rows);
        std::printf(
            "%-20s to PROJ: forward %.3g m, inverse %.3g m (%.3g deg); round trip %.3g deg\n",
            c.fixture, d.forward, d.inverse, d.inverseDeg, d.roundTrip);
        EXPECT_LT(d.forward, c.metres) << c.fixture;
        EXPECT_LT(d.inverse, std::max(c.metres, c.degrees * 111320)) << c.fixture;
        EXPECT_LT(d.inverseDeg, c.degrees) << c.fixture;
        EXPECT_LT(d.roundTrip, 1e-9) << c.fixture;
    }
}

// Where the inverses are hardest: the poles and next to them, the equator and next to it, the
// central meridian and next to it, and (for the Albers cone) a quarter of a degree short of
// the cut. Within a degree of a pole the latitude keeps only what the coordinates hold (the
// fixture's micrometres leave 1e-8 radian at 0.001 degree from it): there the inverse is held
// to 5 cm on the ground, and to its own forward results within 1e-8 degree.
TEST(ConicProjections, AgreeWithProjAtTheEdges) {
    const TConicCase cases[] = {
        {"proj_aea_edges.txt", [] { return Cone<TAlbersProjection>(29.5, 45.5, 23, -96, 100, 200); }, -90, 90,
         180, 1e-6, AlbersDegrees},
        // Next to the equator far from the meridian PROJ's northing takes 1 - cos of an angle of
        // 1e-8 radian, which cancels to nothing (1.5 cm at 30 degrees from the meridian; ours
        // takes the half angle's sine), and the polyconic's iteration ends within 2e-7 degree.
        {"proj_poly_edges.txt",
         [] { return Cone<TPolyConicProjection>(0, 0, 30, 10, 500, -300, "Clarke 1866"); }, -90, 90, 60,
         0.025, 2e-7},
    };
    for (const auto& c : cases) {
        std::vector<TFixtureRow> rows, nearPoles;
        for (const TFixtureRow& r : ReadFixture(c.fixture))
            (std::fabs(r.lat) >= 89 && std::fabs(r.lat) < 90 ? nearPoles : rows).push_back(r);
        ASSERT_GT(rows.size(), 100u) << c.fixture;
        ASSERT_GT(nearPoles.size(), 10u) << c.fixture;
        auto p = c.make();
        TDifferences d, pole;
        EXPECT_EQ(RaisedMessage([&] {
                      d = CompareWithFixture(*p, rows);
                      pole = CompareWithFixture(*p, nearPoles);
                  }),
                  kNothingRaised)
            << c.fixture;
        std::printf("%-20s to PROJ: forward %.3g m, inverse %.3g m (%.3g deg), next to the poles %.3g m; "
                    "round trip %.3g deg (%.3g next to the poles)\n",
                    c.fixture, d.forward, d.inverse, d.inverseDeg, pole.inverse, d.roundTrip, pole.roundTrip);
        EXPECT_LT(std::max(d.forward, pole.forward), c.metres) << c.fixture;
        EXPECT_LT(d.inverse, std::max(c.metres, c.degrees * 111320)) << c.fixture;
        EXPECT_LT(d.inverseDeg, c.degrees) << c.fixture;
        EXPECT_LT(pole.inverse, 0.05) << c.fixture;
        EXPECT_LT(d.roundTrip, 1e-9) << c.fixture;
        EXPECT_LT(pole.roundTrip, 1e-8) << c.fixture;
    }
}

TEST(ConicProjections, DoublePathsMatchTheExtendedReference) {
    for (const auto& c : ConicCases) {
        auto p = c.make();
        const double lon0 = static_cast<double>(p->GetCenterLon());
        const TPathAgreement a =
            ComparePaths(*p, c.latMin, c.latMax, lon0 - c.lonSpan, lon0 + c.lonSpan, 150);
        EXPECT_EQ(a.disagreeing, 0)
            << c.fixture << ": " << a.metres << " m, " << a.degrees << " deg";
    }
}

// Every latitude, both poles included, comes back from the inverse.
TEST(ConicProjections, InversesConvergeOverTheWholeRange) {
    for (const auto& c : ConicCases) {
        auto p = c.make();
        const double lon0 = static_cast<double>(p->GetCenterLon()), span = c.lonSpan;
        EXPECT_EQ(RaisedMessage([&] {
                      EXPECT_LT(SweepRoundTrip(*p, -90, 90, {lon0 - span, lon0, lon0 + span}), 1e-9)
                          << c.fixture;
                  }),
                  kNothingRaised)
            << c.fixture;
    }
}

TEST(ConicProjections, LambertWorkedValues) {
    auto p = Cone<TLambertCC2SPProjection>(49, 44, 0, 3, 700000, 0, "WGS 84");
    double x, y;
    p->LL2XY(46.5 * DegToRadL, 3 * DegToRadL, x, y);
    EXPECT_EQ(x, 700000);
    // n from two points on one parallel: the angle between them is n times the longitudes'.
    double x1, y1;
    p->LL2XY(46.5 * DegToRadL, 13 * DegToRadL, x1, y1);
    double x0, y0;
    p->LL2XY(HalfPiL, 3 * DegToRadL, x0, y0);  // the apex
    const double n = std::atan2(x1 - x0, y0 - y1) / (10 * M_PI / 180);
    EXPECT_NEAR(n, 0.7256078, 1e-7);

    // The apex of a northern cone is the north pole; the south pole is moved off it.
    long double lat, lon;
    p->XY2LL(x0, y0, lat, lon);
    EXPECT_NEAR(static_cast<double>(lat), M_PI / 2, 1e-15);
    EXPECT_NEAR(static_cast<double>(lon), 3 * M_PI / 180, 1e-15);
    p->LL2XY(-HalfPiL, 0, x, y);
    EXPECT_TRUE(std::isfinite(x) && std::isfinite(y));
    EXPECT_GT(std::hypot(x - x0, y - y0), 1e8);

    // Equal parallels make the cone of the one parallel.
    auto q = Cone<TLambertCC2SPProjection>(45, 45, 45, 0, 0, 0);
    auto r = Cone<TLambertCC1SPProjection>(0, 0, 45, 0, 0, 0);
    r->SetScaleFactor(1);
    double qx, qy, rx, ry;
    q->LL2XY(50 * DegToRadL, 20 * DegToRadL, qx, qy);
    r->LL2XY(50 * DegToRadL, 20 * DegToRadL, rx, ry);
    EXPECT_NEAR(qx, rx, 1e-6);
    EXPECT_NEAR(qy, ry, 1e-6);

    // The apex of a southern cone is the south pole: its inverse gives -pi/2.
    auto s = Cone<TLambertCC2SPProjection>(-20, -50, -35, 0, 0, 0);
    s->LL2XY(-HalfPiL, 0, x, y);
    s->XY2LL(x, y, lat, lon);
    EXPECT_NEAR(static_cast<double>(lat), -M_PI / 2, 1e-15);
}

TEST(ConicProjections, CutAngle) {
    // Cone constant 0.7 (a tangent cone at asin 0.7) about 170 degrees: the cut lies at 34
    // degrees, and a point at -179 degrees goes round the back and comes back.
    EXPECT_NEAR(static_cast<double>(TConeCut::Angle(0.7L, 170 * DegToRadL) * RadToDegL), 34, 1e-12);
    auto p = NewProjection<TLambertCC1SPProjection>();
    p->SetOriginLat(static_cast<double>(std::asin(0.7L) * RadToDegL));
    p->SetCenterLon(170);
    p->SetScaleFactor(1);
    p->SetSphereRadius(6371000);
    for (double lon : {-179.0, -150.0, 179.0, 10.0, -10.0, -100.0}) {
        double x, y;
        p->LL2XY(40 * DegToRadL, lon * DegToRadL, x, y);
        long double lat, back;
        p->XY2LL(x, y, lat, back);
        EXPECT_NEAR(static_cast<double>(back * RadToDegL), lon, 1e-9) << lon;
    }
}

TEST(ConicProjections, BelgianVariant) {
    auto b = Cone<TLambertCC2SPBProjection>(49.8333339, 51.16666723333333, 90, 4.367486666666667, 0,
                                            0, "International 1924");
    double x, y;
    b->LL2XY(50.5 * DegToRadL, 4.367486666666667 * DegToRadL, x, y);
    EXPECT_LT(x, -1);  // turned west about the apex
    long double lat, lon;
    b->XY2LL(x, y, lat, lon);
    EXPECT_NEAR(static_cast<double>(lon * RadToDegL), 4.367486666666667, 1e-12);
    EXPECT_NEAR(static_cast<double>(lat * RadToDegL), 50.5, 1e-12);
}

TEST(ConicProjections, PolyconicEquatorAndOrigin) {
    auto p = Cone<TPolyConicProjection>(0, 0, 30, -96, 0, 0, "WGS 84");
    TMeridianArc arc;
    arc.Init(p->EccentricitySquared());
    const double yEquator = static_cast<double>(-6378137 * arc.Arc(30 * DegToRadL));
    for (double lon : {-170.0, -96.0, 0.0}) {
        double x, y;
        p->LL2XY(0, lon * DegToRadL, x, y);
        EXPECT_NEAR(y, yEquator, 1e-6);
        long double lat, back;
        p->XY2LL(x, y, lat, back);
        EXPECT_EQ(lat, 0);
        EXPECT_NEAR(static_cast<double>(back * RadToDegL), lon, 1e-9);
    }
}

TEST(ConicProjections, EquidistantConicFormats) {
    auto a = Cone<TEquidistantConicProjection>(30, 60, 0, 0, 0, 0);
    EXPECT_EQ(a->Format(), "A");
    auto one = Cone<TEquidistantConicProjection>(30, 30, 0, 0, 0, 0);
    auto b = Cone<TEquidistantConicProjection>(30, 60, 0, 0, 0, 0);
    b->SetFormat("b");
    auto bb = Cone<TEquidistantConicProjection>(30, 60, 0, 0, 0, 0);
    bb->SetFormat("B");
    double xa, ya, x1, y1, xb, yb, xbb, ybb;
    a->LL2XY(45 * DegToRadL, 20 * DegToRadL, xa, ya);
    one->LL2XY(45 * DegToRadL, 20 * DegToRadL, x1, y1);
    b->LL2XY(45 * DegToRadL, 20 * DegToRadL, xb, yb);
    bb->LL2XY(45 * DegToRadL, 20 * DegToRadL, xbb, ybb);
    EXPECT_EQ(xa, x1);  // "A": the second parallel is not used
    EXPECT_EQ(ya, y1);
    EXPECT_EQ(xb, xbb);
    EXPECT_NE(xa, xb);
    a->SetFormat("");
    double xe, ye;
    a->LL2XY(45 * DegToRadL, 20 * DegToRadL, xe, ye);
    EXPECT_EQ(xe, xa);
}

TEST(ConicProjections, Errors) {
    double x, y;
    long double lat, lon;
    const std::string opposite =
        "Projection error: Equal latitudes for standard parallels on opposite sides of equator";
    auto albers = Cone<TAlbersProjection>(30, -30, 0, 0, 0, 0);
    EXPECT_EQ(RaisedMessage([&] { albers->LL2XY(0, 0, x, y); }), opposite);
    auto lcc = Cone<TLambertCC2SPProjection>(30, -30, 0, 0, 0, 0);
    EXPECT_EQ(RaisedMessage([&] { lcc->XY2LL(0, 0, lat, lon); }), opposite);
    // The failure stays until the parameters are mended.
    EXPECT_EQ(RaisedMessage([&] { lcc->LL2XY(0, 0, x, y); }), opposite);
    lcc->SetStdLat2(40);
    EXPECT_EQ(RaisedMessage([&] { lcc->LL2XY(0, 0, x, y); }), kNothingRaised);
    auto lcc1 = NewProjection<TLambertCC1SPProjection>();
    lcc1->SetScaleFactor(1);
    EXPECT_EQ(RaisedMessage([&] { lcc1->LL2XY(0, 0, x, y); }), opposite);
    auto eqdc = Cone<TEquidistantConicProjection>(30, -30, 0, 0, 0, 0);
    eqdc->SetFormat("B");
    EXPECT_EQ(RaisedMessage([&] { eqdc->LL2XY(0, 0, x, y); }),
              "Standard Parallels on opposite sides of equator");

    // Beyond the pole's circle (or point) there is no latitude.
    const std::string outside = "Projection error: Point outside the projection's domain";
    auto good = Cone<TAlbersProjection>(29.5, 45.5, 23, -96, 0, 0);
    good->LL2XY(HalfPiL, 0, x, y);
    EXPECT_EQ(RaisedMessage([&] { good->XY2LL(0, y + 5e5, lat, lon); }), outside);
    auto eq = Cone<TEquidistantConicProjection>(40, 40, 20, -100, 0, 0);
    eq->LL2XY(HalfPiL, 0, x, y);
    EXPECT_EQ(RaisedMessage([&] { eq->XY2LL(0, y + 5e5, lat, lon); }), outside);
    auto cone = Cone<TLambertCC2SPProjection>(49, 44, 46.5, 3, 0, 0);
    EXPECT_EQ(RaisedMessage([&] { cone->XY2LL(NAN, 0, lat, lon); }),
              "Projection error: Invalid coordinate");
    EXPECT_EQ(RaisedMessage([&] { cone->LL2XY(95 * DegToRadL, 0, x, y); }),
              "Projection error: Latitude out of range");
}

}  // namespace
}  // namespace tarvik
