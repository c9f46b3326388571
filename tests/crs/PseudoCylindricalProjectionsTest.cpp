// World projections against PROJ (fixtures made by tests/fixtures/crs/make_fixtures.sh), their
// round trips, worked values, lobes, and the points outside a map's outline.
#include "crs/PseudoCylindricalProjections.h"
#include "platform/rtl/SysUtils.h"

#include "ProjFixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace tarvik {
namespace {

using namespace proj_fixtures;

constexpr double R = 6371000;

template <typename T>
TProjectionPtr<T> World(double lon0 = 0, double fe = 0, double fn = 0) {
    auto p = NewProjection<T>();
    p->SetSphereRadius(R);
    p->SetCenterLon(lon0);
    p->SetFalseEasting(fe);
    p->SetFalseNorthing(fn);
    return p;
}

struct TWorldCase {
    const char* fixture;
    std::function<TProjectionPtr<TCustomProjection>()> make;
    // Largest differences to PROJ: metres (forward, and inverse on the ground) and degrees.
    double metres, degrees;
};

// The Mollweide family solves theta + sin(theta) = K sin(phi) until a step is below 1e-8
// (PROJ's until 1e-7): a step that small leaves an error of its square, but next to the
// poles, where the steps shrink slowly, the two part by some millimetres. Goode's
// homolosine joins its lobes with the northing 0.0528035274542 R, PROJ's differs by 0.55 mm
// (which its inverse near the poles turns into 2 mm). PROJ's van der Grinten runs the same
// construction through other steps and parts by some hundredths of a millimetre.
const TWorldCase WorldCases[] = {
    {"proj_sinu.txt", [] { return World<TSinusoidalProjection>(10, 100, 200); }, 1e-6, 1e-10},
    {"proj_moll.txt", [] { return World<TMollweideProjection>(-20, 300, -400); }, 5e-3, 1e-9},
    {"proj_imoll.txt", [] { return World<TInterruptedMollweideProjection>(); }, 5e-3, 1e-9},
    {"proj_igh.txt",
     [] {
         auto p = NewProjection<TGoodeHomolosineProjection>();
         p->SetSphereRadius(R);
         return p;
     },
     5e-3, 3e-8},
    {"proj_vandg.txt", [] { return World<TVanDerGrintenProjection>(30); }, 1e-4, 1e-9},
    // The published constants 0.8631 and 1.56548 against PROJ's exact ones: 6e-6 of the map.
    {"proj_wag4.txt", [] { return World<TWagnerIVProjection>(0, 10, 20); }, 150, 2e-3},
    {"proj_wag7.txt", [] { return World<TWagnerVIIProjection>(); }, 1e-6, 1e-10},
    {"proj_hammer.txt", [] { return World<THammerProjection>(); }, 1e-6, 1e-10},
};

TEST(WorldProjections, AgreeWithProj) {
    for (const auto& c : WorldCases) {
        const auto rows = ReadFixture(c.fixture);
        ASSERT_GT(rows.size(), 200u) << c.fixture;
        auto p = c.make();
        const TDifferences d = CompareWithFixture(*p, rows);
        std::printf(
            "%-18s %-22s to PROJ: forward %.3g m, inverse %.3g m (%.3g deg); round trip %.3g deg\n",
            c.fixture, p->GetName().c_str(), d.forward, d.inverse, d.inverseDeg, d.roundTrip);
        EXPECT_LT(d.forward, c.metres) << c.fixture;
        EXPECT_LT(d.inverse, std::max(c.metres, c.degrees * 111320)) << c.fixture;
        EXPECT_LT(d.inverseDeg, c.degrees) << c.fixture;
        EXPECT_LT(d.roundTrip, 1e-9) << c.fixture;
    }
}

// The double paths against the extended reference over the whole map. The Mollweide family
// (the interrupted designs' lobes too) parts by more than a few last places: its Newton steps
// stop at a step of 1e-8 in both paths, which leaves each its own remainder of the order of
// its square (tens of nanometres near the poles). The van der Grinten map reaches pi R
// (2e7 m), where 1e-8 m is under three last places.
TEST(WorldProjections, DoublePathsMatchTheExtendedReference) {
    std::vector<std::function<TProjectionPtr<TCustomProjection>()>> makers;
    for (const auto& c : WorldCases) makers.push_back(c.make);
    makers.push_back([] { return World<TRobinsonProjection>(0); });
    for (const auto& make : makers) {
        auto p = make();
        auto* q = dynamic_cast<TSpheroidProjection*>(p.get());
        ASSERT_NE(q, nullptr);
        // The interrupted designs have no central meridian: their lobes span the whole turn.
        auto* c = dynamic_cast<TCenterLonSpheroidProjection*>(q);
        const double lon0 = c && !dynamic_cast<TInterruptedMollweideProjection*>(q)
                                ? static_cast<double>(c->GetCenterLon())
                                : 0;
        const TPathAgreement a = ComparePaths(*q, -85, 85, lon0 - 179, lon0 + 179, 120);
        const bool loose = dynamic_cast<TMollweideProjection*>(q) ||
                           dynamic_cast<TWagnerIVProjection*>(q) ||
                           dynamic_cast<TGoodeHomolosineProjection*>(q);
        const bool wide = dynamic_cast<TVanDerGrintenProjection*>(q) != nullptr;
        EXPECT_LE(a.metres, loose ? 1e-6 : (wide ? 3e-8 : 1e-8)) << p->GetName();
        EXPECT_LE(a.degrees, 1e-12) << p->GetName();
    }
}

// The double inverse of Goode's design finds a position's lobe in doubles only clear of the
// seams and cuts; on them, and a last place either side, it must choose as the extended
// reference does: the same lobe, or the same refusal.
TEST(WorldProjections, GoodeInverseOnSeamsAndCutsChoosesAsTheReference) {
    auto g = NewProjection<TGoodeHomolosineProjection>();
    g->SetSphereRadius(R);
    const double lats[] = {0.0, 0.710987989993, -0.710987989993, 0.3, -0.3, 1.2, -1.2};
    const double lons[] = {-0.698131700798, -1.74532925199, -0.349065850399, 1.3962634016, 0.5};
    int compared = 0;
    for (double la : lats)
        for (double lo : lons)
            for (double dy : {-1.0, 0.0, 1.0})
                for (double dx : {-1.0, 0.0, 1.0}) {
                    double y = la * R, x = lo * R;
                    if (dy != 0) y = std::nextafter(y, dy * 1e300);
                    if (dx != 0) x = std::nextafter(x, dx * 1e300);
                    long double lat1 = 0, lon1 = 0, lat2 = 0, lon2 = 0;
                    const std::string f1 = RaisedMessage([&] { g->XY2LL(x, y, lat1, lon1); });
                    const std::string f2 = RaisedMessage([&] { g->XY2LLExtended(x, y, lat2, lon2); });
                    ASSERT_EQ(f1, f2) << x << " " << y;
                    if (f1 != kNothingRaised) continue;
                    EXPECT_NEAR(static_cast<double>(lat1), static_cast<double>(lat2), 1e-12) << x << " " << y;
                    EXPECT_NEAR(static_cast<double>(lon1), static_cast<double>(lon2), 1e-12) << x << " " << y;
                    ++compared;
                }
    EXPECT_GT(compared, 100);
}

// At the parallels of the table both interpolations give the table itself; PROJ's design
// is ours on a sphere 0.9858/0.8487 times as large, its northings then short by the ratio
// of 1.3523 * 0.9858/0.8487 to pi/2. PROJ keeps the table in single precision (seven
// digits), which moves its points by up to 0.6 m.
TEST(WorldProjections, RobinsonAtTheTableParallels) {
    const auto rows = ReadFixture("proj_robin.txt");
    ASSERT_GT(rows.size(), 500u);
    auto p = World<TRobinsonProjection>(-30);
    ASSERT_NE(rows[1].lat, std::round(rows[1].lat));  // just beyond the parallels
    const double yScale = M_PI / 2 / (1.3523 * 0.9858 / 0.8487);
    double worstX = 0, worstY = 0, worstBack = 0;
    for (const auto& r : rows) {
        double x, y;
        p->LL2XY(r.lat * DegToRadL, r.lon * DegToRadL, x, y);
        worstX = std::max(worstX, std::fabs(x - r.x));
        worstY = std::max(worstY, std::fabs(y - r.y * yScale));
        long double lat, lon;
        p->XY2LL(x, y, lat, lon);
        // The inverse refines the latitude until the northing is within 1e-5 m.
        worstBack = std::max({worstBack, std::fabs(static_cast<double>(lat * RadToDegL) - r.lat),
                              std::fabs(static_cast<double>(lon * RadToDegL) - r.lon) *
                                  std::cos(r.lat * M_PI / 180)});
    }
    std::printf(
        "proj_robin.txt     Robinson               to PROJ at the table: x %.3g m, y %.3g m; "
        "round trip %.3g deg\n",
        worstX, worstY, worstBack);
    EXPECT_LT(worstX, 1.0);
    EXPECT_LT(worstY, 1.0);
    EXPECT_LT(worstBack, 1e-9);
}

TEST(WorldProjections, InversesConvergeOverTheWholeRange) {
    std::vector<std::function<TProjectionPtr<TCustomProjection>()>> makers;
    for (const auto& c : WorldCases) makers.push_back(c.make);
    // Robinson takes longitudes as they come (unwrapped): about Greenwich, every longitude of
    // [-180, 180] lies on the map.
    makers.push_back([] { return World<TRobinsonProjection>(0); });
    for (const auto& make : makers) {
        auto p = make();
        // The Mollweide designs stop at 89 degrees.
        const bool limited = dynamic_cast<TMollweideProjection*>(p.get()) ||
                             dynamic_cast<TGoodeHomolosineProjection*>(p.get());
        const double pole = limited ? 89 : 90;
        const std::string failure = RaisedMessage([&] {
            EXPECT_LT(SweepRoundTrip(*p, -pole, pole, {-179.5, -100, -3, 0, 45, 179.5}), 1e-9)
                << p->GetName();
        });
        EXPECT_EQ(failure, kNothingRaised) << p->GetName();
    }
}

// Next to the central meridian and the equator the textbook van der Grinten forward cancels
// away (15 km off at the first of these points); the references are its formulas evaluated
// with 40 digits (mpmath).
TEST(WorldProjections, VanDerGrintenNextToTheCentralMeridian) {
    struct TCase {
        double lat, lon, x, y;
    };
    const TCase Cases[] = {
        {-0.07, 1e-5, 1.1119490982803697, -7783.6460422756356},
        {0.02, -0.001, -111.19492527178183, 2223.8985603467205},
        {0.5, 1, 111194.06867210618, 55597.897088258769},
        {-60, 0.01, 949.71805497322491, -7645082.8752634309},
    };
    auto p = World<TVanDerGrintenProjection>();
    for (const TCase& c : Cases) {
        double x, y;
        p->LL2XY(c.lat * DegToRadL, c.lon * DegToRadL, x, y);
        EXPECT_NEAR(x, c.x, 1e-8) << c.lat << " " << c.lon;
        EXPECT_NEAR(y, c.y, 1e-8) << c.lat << " " << c.lon;
        long double lat, lon;
        p->XY2LL(x, y, lat, lon);
        EXPECT_NEAR(static_cast<double>(lat * RadToDegL), c.lat, 1e-11) << c.lat << " " << c.lon;
        EXPECT_NEAR(static_cast<double>(lon * RadToDegL), c.lon, 1e-11) << c.lat << " " << c.lon;
    }
}

TEST(WorldProjections, WorkedValues) {
    double x, y;
    long double lat, lon;
    // Sinusoidal beyond the pole: the pole, the longitude read 1e-8 radian off it.
    auto s = World<TSinusoidalProjection>();
    s->XY2LL(1e-3, 1.2 * R * M_PI / 2, lat, lon);
    EXPECT_EQ(lat, HalfPiL);
    EXPECT_NEAR(static_cast<double>(lon), 1e-3 / (R * std::cos(M_PI / 2 - 1e-8)), 1e-9);
    // Robinson at the equator and the pole (its degree is 0.01745329252 radian: 1e-5 m).
    auto r = World<TRobinsonProjection>();
    r->LL2XY(0, 1, x, y);
    EXPECT_EQ(y, 0);
    EXPECT_NEAR(x, R * 0.9858, 1e-6);
    r->LL2XY(HalfPiL, 1, x, y);
    EXPECT_NEAR(y, R * M_PI / 2, 1e-4);
    EXPECT_NEAR(x, 0.5322 * 0.9858 * R, 1e-4);
    // Mollweide: 90 degrees is drawn as 89; the equator is the straight line y = 0.
    auto m = World<TMollweideProjection>();
    double x89, y89;
    m->LL2XY(HalfPiL, 0.5L, x, y);
    m->LL2XY(89 * DegToRadL, 0.5L, x89, y89);
    EXPECT_EQ(y, y89);
    m->LL2XY(0, 1, x, y);
    EXPECT_EQ(y, 0);
    EXPECT_NEAR(x, 0.900316316158 * R, 1e-6);
    // Its longitudes are not wrapped about a zero central meridian, and are about another.
    m->LL2XY(0, 200 * DegToRadL, x, y);
    EXPECT_NEAR(x, 0.900316316158 * R * 200 * M_PI / 180, 1e-6);
    auto m10 = World<TMollweideProjection>(10);
    m10->LL2XY(0, 200 * DegToRadL, x, y);
    EXPECT_NEAR(x, -0.900316316158 * R * 170 * M_PI / 180, 1e-6);
    // Van der Grinten: the equator and the central meridian, and the origin's inverse.
    auto v = World<TVanDerGrintenProjection>(30, 1000, 2000);
    v->LL2XY(0, 50 * DegToRadL, x, y);
    EXPECT_NEAR(x, R * 20 * M_PI / 180 + 1000, 1e-6);
    EXPECT_EQ(y, 2000);
    v->LL2XY(0.7L, 30 * DegToRadL, x, y);
    EXPECT_EQ(x, 1000);
    v->XY2LL(1000, 2000, lat, lon);
    EXPECT_EQ(lat, 0);
    EXPECT_NEAR(static_cast<double>(lon * RadToDegL), 30, 1e-12);
    // Wagner VII and Hammer at their origins.
    auto w = World<TWagnerVIIProjection>(-50, 300, 400);
    w->XY2LL(300, 400, lat, lon);
    EXPECT_EQ(lat, 0);
    EXPECT_NEAR(static_cast<double>(lon * RadToDegL), -50, 1e-12);
    auto h = World<THammerProjection>(-50, 300, 400);
    h->LL2XY(0, -50 * DegToRadL, x, y);
    EXPECT_NEAR(x, 300, 1e-9);
    EXPECT_NEAR(y, 400, 1e-9);
}

TEST(WorldProjections, Lobes) {
    // Interrupted Mollweide: 10 N 50 E lies in the lobe about 60 E, moved by -2.19988776387 R;
    // the system's own parameters stay as they were. (The lobe constants carry 8 to 11
    // decimals: whole degrees differ from them by up to a few millimetres.)
    auto im = World<TInterruptedMollweideProjection>();
    double x, y;
    im->LL2XY(10 * DegToRadL, 50 * DegToRadL, x, y);
    auto plain = World<TMollweideProjection>(60);
    double px, py;
    plain->LL2XY(10 * DegToRadL, 50 * DegToRadL, px, py);
    EXPECT_NEAR(x, px - 2.19988776387 * R, 1e-4);
    EXPECT_NEAR(y, py, 1e-4);
    EXPECT_EQ(TInterruptedMollweideProjection::ForwardLobe(10 * DegToRadL, 50 * DegToRadL), 0);
    EXPECT_EQ(im->GetCenterLon(), 0);
    TStringList names;
    im->GetParameterNames(names);
    EXPECT_EQ(names.Count(), 0);
    // Goode: 30 N 120 W is in the sinusoidal lobe about 100 W; 50 N 120 W in the Mollweide
    // lobe, shifted towards the equator.
    auto g = NewProjection<TGoodeHomolosineProjection>();
    g->SetSphereRadius(R);
    EXPECT_EQ(TGoodeHomolosineProjection::ForwardLobe(30 * DegToRadL, -120 * DegToRadL), 1);
    EXPECT_EQ(TGoodeHomolosineProjection::ForwardLobe(50 * DegToRadL, -120 * DegToRadL), 0);
    g->LL2XY(30 * DegToRadL, -120 * DegToRadL, x, y);
    EXPECT_NEAR(x, R * (-20 * M_PI / 180) * std::cos(M_PI / 6) + R * (-100 * M_PI / 180), 1e-4);
    EXPECT_NEAR(y, R * M_PI / 6, 1e-6);
    g->LL2XY(50 * DegToRadL, -120 * DegToRadL, x, y);
    double mx, my;
    auto gm = World<TMollweideProjection>(-100);
    gm->LL2XY(50 * DegToRadL, -120 * DegToRadL, mx, my);
    EXPECT_NEAR(y, my - 0.0528035274542 * R, 1e-4);
    EXPECT_NEAR(x, mx - 100 * M_PI / 180 * R, 1e-4);
}

TEST(WorldProjections, PointsOutsideTheMapAreRefused) {
    const std::string outside = "Projection error: Point outside the projection's domain";
    long double lat, lon;
    const double big = 3.5 * R;
    const std::function<TProjectionPtr<TCustomProjection>()> makers[] = {
        [] { return World<TSinusoidalProjection>(); },
        [] { return World<TRobinsonProjection>(); },
        [] { return World<TMollweideProjection>(); },
        [] { return World<TVanDerGrintenProjection>(); },
        [] { return World<TWagnerIVProjection>(); },
        [] { return World<TWagnerVIIProjection>(); },
        [] { return World<THammerProjection>(); },
    };
    for (const auto& make : makers) {
        auto p = make();
        EXPECT_EQ(RaisedMessage([&] { p->XY2LL(big * 1.5, 0.9 * R, lat, lon); }), outside)
            << p->GetName();
        EXPECT_EQ(RaisedMessage([&] { p->XY2LL(0.1 * R, 3.2 * R, lat, lon); }), outside) << p->GetName();
        EXPECT_EQ(RaisedMessage([&] { p->XY2LL(0.1 * R, 0.2 * R, lat, lon); }), kNothingRaised) << p->GetName();
    }
    // A point in the gap between two lobes.
    auto g = NewProjection<TGoodeHomolosineProjection>();
    g->SetSphereRadius(R);
    double x1, y1, x2, y2;
    g->LL2XY(80 * DegToRadL, -40.01 * DegToRadL, x1, y1);
    g->LL2XY(80 * DegToRadL, -39.99 * DegToRadL, x2, y2);
    EXPECT_EQ(RaisedMessage([&] { g->XY2LL((x1 + x2) / 2, y1, lat, lon); }), outside);
    auto im = World<TInterruptedMollweideProjection>();
    EXPECT_EQ(RaisedMessage([&] { im->XY2LL(0, -1.3 * R, lat, lon); }), kNothingRaised);
}

}  // namespace
}  // namespace tarvik
