// Azimuthal methods against PROJ (fixtures made by tests/fixtures/crs/make_fixtures.sh), their
// round trips, worked values, the points they move and the points their inverses refuse.
#include "crs/AzimuthalProjections.h"
#include "platform/rtl/SysUtils.h"

#include "ProjFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace tarvik {
namespace {

using namespace proj_fixtures;

template <typename T>
TProjectionPtr<T> Azimuthal(double lat1, double lon0, double fe, double fn,
                            double radius = 6378137) {
    auto p = NewProjection<T>();
    if (radius > 0) p->SetSphereRadius(radius);
    p->SetCenterLat(lat1);
    p->SetCenterLon(lon0);
    p->SetFalseEasting(fe);
    p->SetFalseNorthing(fn);
    return p;
}

struct TAzimuthalCase {
    const char* fixture;
    std::function<TProjectionPtr<TAzimuthalProjection>()> make;
};

const TAzimuthalCase AzimuthalCases[] = {
    {"proj_stere.txt", [] { return Azimuthal<TStereographicProjection>(52, 5, 100, 200); }},
    {"proj_stere.txt", [] { return Azimuthal<TObliqueStereographicProjection>(52, 5, 100, 200); }},
    {"proj_stere_eq.txt", [] { return Azimuthal<TStereographicProjection>(0, 0, 0, 0); }},
    {"proj_ups.txt",
     [] { return Azimuthal<TPolarStereographicProjection>(71, -45, 1000, -500, 0); }},
    {"proj_ups_south.txt",
     [] { return Azimuthal<TPolarStereographicProjection>(-71, 20, 0, 0, 0); }},
    {"proj_ups_pole.txt",
     [] { return Azimuthal<TPolarStereographicProjection>(90, 0, 2000000, 2000000, 0); }},
    {"proj_aeqd.txt", [] { return Azimuthal<TAzimuthalEquidistantProjection>(40, -100, 10, 20); }},
    {"proj_laea.txt",
     [] { return Azimuthal<TLambertAzimuthalEAProjection>(52, 10, 4321000, 3210000, 6371007); }},
    {"proj_gnom.txt", [] { return Azimuthal<TGnomonicProjection>(30, -60, 0, 0, 6371000); }},
    {"proj_ortho.txt", [] { return Azimuthal<TOrthographicProjection>(45, 0, 0, 0); }},
    {"proj_nsper.txt",
     [] {
         auto p = Azimuthal<TVerticalNearSideProjection>(0, -75, 0, 0);
         p->SetHeight(35786000);
         return p;
     }},
    {"proj_oea.txt",
     [] {
         auto p = Azimuthal<TOblatedEqualAreaProjection>(45, -90, 0, 0, 6371000);
         p->SetShapeM(1);
         p->SetShapeN(2);
         p->SetRotationAngle(30);
         return p;
     }},
};

// Closed formulas in both programs: they part by rounding only, which the inverses take up
// to some micrometres towards the rim of a view, where the arcsines lose digits.
TEST(AzimuthalProjections, AgreeWithProj) {
    for (const auto& c : AzimuthalCases) {
        const auto rows = ReadFixture(c.fixture);
        ASSERT_GT(rows.size(), 150u) << c.fixture;
        auto p = c.make();
        const TDifferences d = CompareWithFixture(*p, rows);
        std::printf(
            "%-20s %-40s to PROJ: forward %.3g m, inverse %.3g m (%.3g deg); round trip %.3g deg\n",
            c.fixture, p->GetName().c_str(), d.forward, d.inverse, d.inverseDeg, d.roundTrip);
        EXPECT_LT(d.forward, 1e-6) << c.fixture << " " << p->GetName();
        EXPECT_LT(d.inverse, 1e-5) << c.fixture << " " << p->GetName();
        EXPECT_LT(d.inverseDeg, 1e-10) << c.fixture << " " << p->GetName();
        EXPECT_LT(d.roundTrip, 1e-10) << c.fixture << " " << p->GetName();
    }
}

// Every latitude, both poles included, comes back from the inverse, along meridians on the
// visible side of each view.
TEST(AzimuthalProjections, InversesConvergeOverTheWholeRange) {
    for (const auto& c : AzimuthalCases) {
        auto p = c.make();
        const double lon0 = static_cast<double>(p->GetCenterLon());
        std::string failure = RaisedMessage([&] {
            const double lat1 = static_cast<double>(p->GetCenterLat());
            // The polar stereographic stops at 89 degrees on the far side.
            if (dynamic_cast<TPolarStereographicProjection*>(p.get())) {
                const double lo = lat1 >= 0 ? -88.99 : -90, hi = lat1 >= 0 ? 90 : 88.99;
                EXPECT_LT(SweepRoundTrip(*p, lo, hi, {lon0 - 120, lon0, lon0 + 179}), 1e-10)
                    << c.fixture;
                return;
            }
            // The views that show a hemisphere or less: the meridians within 60 degrees. The
            // oblated equal-area design stops at 89 degrees.
            const double pole = dynamic_cast<TOblatedEqualAreaProjection*>(p.get()) ? 89 : 90;
            const double lo = std::max(-pole, lat1 - 60), hi = std::min(pole, lat1 + 60);
            EXPECT_LT(SweepRoundTrip(*p, lo, hi, {lon0 - 45, lon0, lon0 + 30}), 1e-10) << c.fixture;
        });
        EXPECT_EQ(failure, kNothingRaised) << c.fixture << " " << p->GetName();
    }
}

// The double paths against the extended reference over the visible side of each view.
TEST(AzimuthalProjections, DoublePathsMatchTheExtendedReference) {
    for (const auto& c : AzimuthalCases) {
        auto p = c.make();
        const double lat1 = static_cast<double>(p->GetCenterLat());
        const double lon0 = static_cast<double>(p->GetCenterLon());
        const double lo = std::max(-89.0, lat1 - 50), hi = std::min(89.0, lat1 + 50);
        const TPathAgreement a = ComparePaths(*p, lo, hi, lon0 - 50, lon0 + 50, 120);
        EXPECT_EQ(a.disagreeing, 0) << c.fixture << " " << p->GetName() << ": " << a.metres
                                    << " m, " << a.degrees << " deg";
    }
}

TEST(AzimuthalProjections, CentreMapsToFalseOrigin) {
    for (const auto& c : AzimuthalCases) {
        auto p = c.make();
        const long double lat1 = p->GetCenterLat() * DegToRadL,
                          lon0 = p->GetCenterLon() * DegToRadL;
        const double fe = static_cast<double>(p->GetFalseEasting());
        const double fn = static_cast<double>(p->GetFalseNorthing());
        double x, y;
        const bool polar = dynamic_cast<TPolarStereographicProjection*>(p.get()) != nullptr;
        p->LL2XY(polar ? (lat1 >= 0 ? HalfPiL : -HalfPiL) : lat1, lon0, x, y);
        EXPECT_NEAR(x, fe, 1e-6) << p->GetName();
        EXPECT_NEAR(y, fn, 1e-6) << p->GetName();
        long double lat, lon;
        p->XY2LL(fe, fn, lat, lon);
        EXPECT_NEAR(
            static_cast<double>(lat),
            polar ? std::copysign(M_PI / 2, static_cast<double>(lat1)) : static_cast<double>(lat1),
            1e-15)
            << p->GetName();
    }
}

TEST(AzimuthalProjections, WorkedValues) {
    const double a = 6378137;
    double x, y;
    long double lat, lon;
    // The stereographic on the equator: 90 degrees east lies at 2a; next to the antipode the
    // scale stays finite.
    auto st = Azimuthal<TStereographicProjection>(0, 0, 0, 0);
    st->LL2XY(0, HalfPiL, x, y);
    EXPECT_NEAR(x, 2 * a, 1e-6);
    st->LL2XY(0, PiL - 1e-9L, x, y);
    EXPECT_NEAR(x / (2 * a / 1e-8 * std::sin(1e-9)), 1, 1e-7);
    EXPECT_TRUE(std::isfinite(x) && std::isfinite(y));
    // A southern centre turns the oblique stereographic's plane by a half turn.
    auto south = Azimuthal<TObliqueStereographicProjection>(-40, 20, 0, 0);
    auto plain = Azimuthal<TStereographicProjection>(-40, 20, 0, 0);
    double xs, ys;
    south->LL2XY(-30 * DegToRadL, 35 * DegToRadL, x, y);
    plain->LL2XY(-30 * DegToRadL, 35 * DegToRadL, xs, ys);
    EXPECT_NEAR(x, -xs, 1e-6);
    EXPECT_NEAR(y, -ys, 1e-6);
    south->XY2LL(x, y, lat, lon);
    EXPECT_NEAR(static_cast<double>(lon * RadToDegL), 35, 1e-10);
    // Azimuthal equidistant: one radian of arc along the central meridian lies a away.
    auto eq = Azimuthal<TAzimuthalEquidistantProjection>(10, 0, 0, 0);
    eq->LL2XY(10 * DegToRadL + 1, 0, x, y);
    EXPECT_NEAR(std::hypot(x, y), a, 1e-6);
    // Lambert azimuthal on a polar centre: the polar longitude rule.
    auto la = Azimuthal<TLambertAzimuthalEAProjection>(90, 30, 0, 0);
    la->LL2XY(60 * DegToRadL, -100 * DegToRadL, x, y);
    la->XY2LL(x, y, lat, lon);
    EXPECT_NEAR(static_cast<double>(lon * RadToDegL), -100, 1e-10);
    EXPECT_NEAR(static_cast<double>(lat * RadToDegL), 60, 1e-10);
    // Gnomonic a quarter turn from the centre: k = R / 1e-8 (or its mirror, as the cosine of
    // the quarter turn rounds).
    auto gn = Azimuthal<TGnomonicProjection>(0, 0, 0, 0);
    gn->LL2XY(0, HalfPiL, x, y);
    EXPECT_NEAR(std::fabs(x) / (a / 1e-8), 1, 1e-9);
    // Orthographic: the far side falls inside the disc.
    auto orth = Azimuthal<TOrthographicProjection>(45, 0, 0, 0);
    orth->LL2XY(-60 * DegToRadL, 170 * DegToRadL, x, y);
    EXPECT_LE(std::hypot(x, y), a);
    // Oblated equal-area of shape 2, 2 unturned is the Lambert azimuthal equal-area.
    auto oea = Azimuthal<TOblatedEqualAreaProjection>(35, 12, 0, 0);
    EXPECT_EQ(oea->ShapeM(), 2);
    EXPECT_EQ(oea->ShapeN(), 2);
    auto laea = Azimuthal<TLambertAzimuthalEAProjection>(35, 12, 0, 0);
    laea->LL2XY(50 * DegToRadL, -20 * DegToRadL, xs, ys);
    oea->LL2XY(50 * DegToRadL, -20 * DegToRadL, x, y);
    EXPECT_NEAR(x, xs, 1e-6);
    EXPECT_NEAR(y, ys, 1e-6);
}

TEST(AzimuthalProjections, PolarStereographicLimits) {
    auto p = Azimuthal<TPolarStereographicProjection>(90, 0, 100, 200, 0);
    double x, y, x89, y89;
    p->LL2XY(HalfPiL, 0.3L, x, y);
    EXPECT_NEAR(x, 100, 1e-9);
    EXPECT_NEAR(y, 200, 1e-9);
    p->LL2XY(-89.5L * DegToRadL, 0.3L, x, y);
    p->LL2XY(-89 * DegToRadL, 0.3L, x89, y89);
    EXPECT_EQ(x, x89);
    EXPECT_EQ(y, y89);
    // True scale at 71 degrees: a short step along the parallel there keeps its length.
    auto t = Azimuthal<TPolarStereographicProjection>(71, 0, 0, 0, 0);
    double x1, y1, x2, y2;
    t->LL2XY(71 * DegToRadL, 0, x1, y1);
    t->LL2XY(71 * DegToRadL, 1e-6L, x2, y2);
    const long double s = std::sin(71 * DegToRadL);
    const double nu =
        static_cast<double>(6378137 / std::sqrt(1 - t->EccentricitySquared() * s * s));
    EXPECT_NEAR(std::hypot(x2 - x1, y2 - y1) / (nu * std::cos(71 * M_PI / 180) * 1e-6), 1, 1e-9);
}

TEST(AzimuthalProjections, NearSidePerspective) {
    auto p = Azimuthal<TVerticalNearSideProjection>(0, 0, 0, 0);
    p->SetHeight(35786000);
    double x, y;
    p->LL2XY(0, 0, x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    // Beyond the horizon g is held at that of the horizon, 1/p.
    p->LL2XY(0, 120 * DegToRadL, x, y);
    const double p1 = 1 + 35786000.0 / 6378137;
    EXPECT_NEAR(x, (p1 - 1) * 6378137 / (p1 - 1 / p1) * std::sin(120 * M_PI / 180), 1e-3);
    long double lat, lon;
    p->XY2LL(x, y, lat, lon);
    EXPECT_LT(lon, HalfPiL);
    // The height is published in the system's unit.
    auto f = Azimuthal<TVerticalNearSideProjection>(0, 0, 0, 0);
    f->SetUnitsName("Feet");
    f->SetHeight(1000);
    EXPECT_NEAR(static_cast<double>(f->GetHeight()), 1000, 1e-9);
    double fx, fy;
    auto m = Azimuthal<TVerticalNearSideProjection>(0, 0, 0, 0);
    m->SetHeight(304.8L);
    m->LL2XY(0.001L, 0.001L, x, y);
    f->LL2XY(0.001L, 0.001L, fx, fy);
    EXPECT_NEAR(fx * 0.3048, x, 1e-6);
}

// A point a rounding away beyond the orthographic rim is taken onto it (a polar view: the
// equator at 45 degrees east, on a unit sphere and on the earth's); one clearly beyond is no
// view of the sphere.
TEST(AzimuthalProjections, OrthographicRimWithinItsTolerance) {
    const struct {
        double beyond;  // relative to the radius
        bool taken;
    } cases[] = {{0, true}, {4.9e-12, true}, {5e-11, true}, {1e-9, false}, {1e-6, false}};
    for (const double radius : {1.0, 6378137.0}) {
        auto orth = Azimuthal<TOrthographicProjection>(90, 0, 0, 0, radius);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(radius) + " " + std::to_string(c.beyond));
            const long double r = radius * (1 + c.beyond), half = std::sqrt(0.5L);
            long double lat = -1, lon = -1;
            const std::string raised = RaisedMessage([&] { orth->XY2LL(r * half, -r * half, lat, lon); });
            if (!c.taken) {
                EXPECT_EQ(raised, "Projection error: Point outside the projection's domain");
                continue;
            }
            EXPECT_EQ(raised, kNothingRaised);
            // At the rim the arcsine turns a rounding of the distance into sqrt(2e-16) rad.
            EXPECT_NEAR(double(lat / DegToRadL), 0, 1e-6);
            EXPECT_NEAR(double(lon / DegToRadL), 45, 1e-9);
        }
    }
}

TEST(AzimuthalProjections, InversesRefusePointsNoPositionMapsTo) {
    const std::string outside = "Projection error: Point outside the projection's domain";
    const double a = 6378137;
    long double lat, lon;
    auto eq = Azimuthal<TAzimuthalEquidistantProjection>(40, -100, 0, 0);
    EXPECT_EQ(RaisedMessage([&] { eq->XY2LL(0, -3.2 * a, lat, lon); }), outside);
    EXPECT_EQ(RaisedMessage([&] { eq->XY2LL(0, -3.1 * a, lat, lon); }), kNothingRaised);
    auto la = Azimuthal<TLambertAzimuthalEAProjection>(40, -100, 0, 0);
    EXPECT_EQ(RaisedMessage([&] { la->XY2LL(2.01 * a, 0, lat, lon); }), outside);
    auto orth = Azimuthal<TOrthographicProjection>(40, -100, 0, 0);
    EXPECT_EQ(RaisedMessage([&] { orth->XY2LL(0.8 * a, 0.8 * a, lat, lon); }), outside);
    EXPECT_EQ(RaisedMessage([&] { orth->XY2LL(0.7 * a, 0.7 * a, lat, lon); }), kNothingRaised);
    auto ns = Azimuthal<TVerticalNearSideProjection>(0, 0, 0, 0);
    ns->SetHeight(35786000);
    EXPECT_EQ(RaisedMessage([&] { ns->XY2LL(0.9 * a, 0, lat, lon); }), outside);
    auto oea = Azimuthal<TOblatedEqualAreaProjection>(45, -90, 0, 0);
    EXPECT_EQ(RaisedMessage([&] { oea->XY2LL(0, 2.5 * a, lat, lon); }), outside);
    auto st = Azimuthal<TStereographicProjection>(45, -90, 0, 0);
    EXPECT_EQ(RaisedMessage([&] { st->XY2LL(NAN, 0, lat, lon); }),
              "Projection error: Invalid coordinate");
    double x, y;
    EXPECT_EQ(RaisedMessage([&] { st->LL2XY(-91 * DegToRadL, 0, x, y); }),
              "Projection error: Latitude out of range");
}

}  // namespace
}  // namespace tarvik
