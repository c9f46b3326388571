// Cylindrical methods against PROJ (fixtures made by tests/fixtures/crs/make_fixtures.sh), their
// round trips, the worked examples of the methods and the errors for bad input.
#include "crs/CylindricalProjections.h"
#include "crs/Units.h"
#include "platform/rtl/SysUtils.h"

#include "ProjFixtures.h"
#include "support/FixturePaths.h"
#include "support/RaisedMessage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using namespace proj_fixtures;

struct TProjCase {
    const char* fixture;
    std::function<TProjectionPtr<TCustomProjection>()> make;
    // Largest differences to PROJ allowed, in metres on the ground.
    double tolerance;
    // The usual domain, degrees: latitudes, and longitudes either side of the central meridian.
    double latMin, latMax, lonSpan;
};

template <typename T>
TProjectionPtr<T> Cylindrical(double lon0, double lat0, double fe, double fn) {
    auto p = NewProjection<T>();
    p->SetCenterLon(lon0);
    p->SetOriginLat(lat0);
    p->SetFalseEasting(fe);
    p->SetFalseNorthing(fn);
    return p;
}

const TProjCase ProjCases[] = {
    {"proj_eqc.txt", [] { return Cylindrical<TEquirectangularProjection>(10, 30, 1000, 2000); }, 1e-6, -85, 85, 170},
    {"proj_merc.txt", [] { return Cylindrical<TMercatorProjection>(-60, 20, 500000, -100000); }, 1e-6, -85, 85, 170},
    {"proj_webmerc.txt", [] { return NewProjection<TSphericalMercatorProjection>(); }, 1e-6, -85, 85, 179},
    {"proj_tmerc.txt",
     [] {
         auto p = Cylindrical<TTMProjection>(-2, 49, 400000, -100000);
         p->SetSemiMajorAxis(6377563.396L);
         p->SetFlatteningInv(299.3249646L);
         p->SetScaleFactor(0.9996012717L);
         return p;
     },
     1e-5, 49, 61, 6},
    {"proj_tmerc_wide.txt",
     [] {
         auto p = Cylindrical<TTMProjection>(9, 0, 500000, 0);
         p->SetScaleFactor(0.9996L);
         return p;
     },
     1e-5, -80, 84, 9},
    {"proj_tmerc_sphere.txt",
     [] {
         auto p = Cylindrical<TTMProjection>(0, 10, 0, 0);
         p->SetSphereRadius(6371000);
         p->SetScaleFactor(0.9999L);
         return p;
     },
     1e-6, -75, 75, 60},
    {"proj_utm33s.txt",
     [] {
         auto p = NewProjection<TUTMProjection>();
         p->SetUTMZone(-33);
         return p;
     },
     1e-5, -80, 0, 3},
    {"proj_mill.txt",
     [] {
         auto p = Cylindrical<TMillerCylindricalProjection>(20, 0, 100, 200);
         p->SetSphereRadius(6378137);
         return p;
     },
     1e-6, -90, 90, 170},
};

TEST(CylindricalProjections, AgreeWithProj) {
    for (const auto& c : ProjCases) {
        const auto rows = ReadFixture(c.fixture);
        ASSERT_GT(rows.size(), 100u) << c.fixture;
        auto p = c.make();
        double worstForward = 0, worstInverse = 0, worstRoundTrip = 0;
        for (const auto& r : rows) {
            double x, y;
            p->LL2XY(r.lat * DegToRadL, r.lon * DegToRadL, x, y);
            worstForward = std::max({worstForward, std::fabs(x - r.x), std::fabs(y - r.y)});
            long double lat, lon;
            p->XY2LL(r.x, r.y, lat, lon);
            // Longitudes compare modulo whole turns: PROJ wraps, some methods do not.
            const double dlon = std::remainder(static_cast<double>(lon * RadToDegL) - r.lon, 360.0);
            const double dlat = static_cast<double>(lat * RadToDegL) - r.lat;
            // Degrees to metres on the ground.
            const double ground = std::hypot(dlat * 111320, dlon * 111320 * std::cos(r.lat * M_PI / 180));
            worstInverse = std::max(worstInverse, ground);
            p->XY2LL(x, y, lat, lon);
            const double tlon = std::remainder(static_cast<double>(lon * RadToDegL) - r.lon, 360.0);
            const double tlat = static_cast<double>(lat * RadToDegL) - r.lat;
            worstRoundTrip = std::max({worstRoundTrip, std::fabs(tlon), std::fabs(tlat)});
        }
        std::printf("%-22s largest difference to PROJ: forward %.3g m, inverse %.3g m; "
                    "round trip %.3g deg\n",
                    c.fixture, worstForward, worstInverse, worstRoundTrip);
        EXPECT_LT(worstForward, c.tolerance) << c.fixture;
        EXPECT_LT(worstInverse, c.tolerance) << c.fixture;
        EXPECT_LT(worstRoundTrip, 1e-9) << c.fixture;
    }
}

// The double paths against the extended reference over the usual domain of each case.
TEST(CylindricalProjections, DoublePathsMatchTheExtendedReference) {
    for (const auto& c : ProjCases) {
        auto p = c.make();
        auto* q = dynamic_cast<TCenterLonSpheroidProjection*>(p.get());
        ASSERT_NE(q, nullptr);
        const double lon0 = static_cast<double>(q->GetCenterLon());
        const TPathAgreement a =
            ComparePaths(*q, c.latMin, c.latMax, lon0 - c.lonSpan, lon0 + c.lonSpan, 150);
        EXPECT_EQ(a.disagreeing, 0) << c.fixture << ": " << a.metres << " m, " << a.degrees << " deg";
    }
}

// Every latitude, both poles included (the spherical Mercator has no south pole), comes back
// from the inverse.
TEST(CylindricalProjections, InversesConvergeOverTheWholeRange) {
    for (const auto& c : ProjCases) {
        auto p = c.make();
        auto* q = dynamic_cast<TCenterLonSpheroidProjection*>(p.get());
        const double lon0 = static_cast<double>(q->GetCenterLon()), span = std::min(c.lonSpan, 3.0);
        const double south = dynamic_cast<TSphericalMercatorProjection*>(q) ? -89.99 : -90;
        const std::string failure = RaisedMessage([&] {
            EXPECT_LT(SweepRoundTrip(*p, south, 90, {lon0 - span, lon0, lon0 + span}), 1e-9) << c.fixture;
        });
        EXPECT_EQ(failure, kNothingRaised) << c.fixture;
    }
}

TEST(CylindricalProjections, TransverseMercatorExample) {
    auto p = Cylindrical<TTMProjection>(9, 0, 500000, 0);
    p->SetScaleFactor(0.9996L);
    double x, y;
    p->LL2XY(50 * DegToRadL, 9 * DegToRadL, x, y);
    EXPECT_NEAR(x, 500000, 1e-6);
    EXPECT_NEAR(y, 5538630.7, 0.05);
    p->LL2XY(50 * DegToRadL, 12 * DegToRadL, x, y);
    EXPECT_NEAR(x, 714984.24, 0.01);
    EXPECT_NEAR(y, 5542944.02, 0.01);
    long double lat, lon;
    p->XY2LL(x, y, lat, lon);
    EXPECT_NEAR(static_cast<double>(lat), static_cast<double>(50 * DegToRadL), 1e-8);
    EXPECT_NEAR(static_cast<double>(lon), static_cast<double>(12 * DegToRadL), 1e-8);
}

TEST(CylindricalProjections, SphericalTransverseMercator) {
    auto p = Cylindrical<TTMProjection>(0, 0, 0, 0);
    p->SetSphereRadius(6371000);
    double x, y;
    for (double lat : {-60.0, -10.0, 0.0, 35.0, 80.0})
        for (double lon : {-60.0, -5.0, 0.0, 20.0, 75.0}) {
            p->LL2XY(lat * DegToRadL, lon * DegToRadL, x, y);
            long double la, lo;
            p->XY2LL(x, y, la, lo);
            EXPECT_NEAR(static_cast<double>(la * RadToDegL), lat, 1e-9);
            EXPECT_NEAR(static_cast<double>(lo * RadToDegL), lon, 1e-9);
        }
    // On the equator the northing is exactly that of the origin latitude.
    p->SetOriginLat(10);
    p->LL2XY(0, 80 * DegToRadL, x, y);
    EXPECT_EQ(y, static_cast<double>(-6371000 * (10 * DegToRadL)));
    try {
        p->LL2XY(0, 90 * DegToRadL, x, y);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Projection error: Point projects into infinity");
    }
}

TEST(CylindricalProjections, UTMZones) {
    auto p = NewProjection<TUTMProjection>();
    EXPECT_EQ(p->UTMZone(), 31);
    EXPECT_EQ(p->GetCenterLon(), 0);
    EXPECT_DOUBLE_EQ(static_cast<double>(p->ScaleFactor()), 0.9996);
    struct Case { int32_t zone, stored; double lon0, fn; };
    const Case cases[] = {{-33, -33, 15, 10000000}, {0, 1, -177, 0}, {75, 60, 177, 0},
                          {-75, -60, 177, 10000000}, {31, 31, 3, 0}};
    for (const auto& c : cases) {
        p->SetUTMZone(c.zone);
        EXPECT_EQ(p->UTMZone(), c.stored);
        EXPECT_NEAR(static_cast<double>(p->GetCenterLon()), c.lon0, 1e-12);
        EXPECT_NEAR(static_cast<double>(p->GetFalseEasting()), 500000, 1e-6);
        EXPECT_NEAR(static_cast<double>(p->GetFalseNorthing()), c.fn, 1e-6);
    }
    auto q = NewProjection<TUTMProjection>();
    q->SetCenterLon(3);
    EXPECT_EQ(q->UTMZone(), 31);
    q->SetOriginLat(-1);
    q->SetCenterLon(3);
    EXPECT_EQ(q->UTMZone(), -31);
    q->SetOriginLat(-1);
    EXPECT_EQ(q->UTMZone(), -31);
    q->PickCenterLon(16.2);
    EXPECT_EQ(q->UTMZone(), -33);
}

TEST(CylindricalProjections, EdgeCases) {
    double x, y;
    long double lat, lon;
    auto m = NewProjection<TMercatorProjection>();
    m->LL2XY(HalfPiL, 0, x, y);
    double xl, yl;
    m->LL2XY(HalfPiL - 1e-8L, 0, xl, yl);
    EXPECT_EQ(y, yl);
    m->XY2LL(0, 1e12, lat, lon);
    EXPECT_EQ(lat, HalfPiL);
    m->LL2XY(0, 190 * DegToRadL, x, y);
    EXPECT_GT(x, 20037508.34);

    auto w = Cylindrical<TSphericalMercatorProjection>(30, 0, 1000, 0);
    w->LL2XY(0, PiL, x, y);
    EXPECT_NEAR(x, 20037508.34, 0.01);
    EXPECT_EQ(y, 0);
    EXPECT_THROW(w->LL2XY(-HalfPiL, 0, x, y), Exception);

    auto q = NewProjection<TEquirectangularProjection>();
    q->XY2LL(1000, 7e7, lat, lon);
    EXPECT_EQ(lat, HalfPiL);
    q->XY2LL(1000, -7e7, lat, lon);
    EXPECT_EQ(lat, -HalfPiL);

    auto mi = NewProjection<TMillerCylindricalProjection>();
    mi->LL2XY(0, 0, x, y);
    EXPECT_EQ(y, 0);
    mi->LL2XY(HalfPiL, 0, x, y);
    EXPECT_NEAR(y, 1.25 * 6378137 * std::log(std::tan(M_PI / 4 + M_PI / 5)), 1e-6);
}

TEST(CylindricalProjections, BadInputIsRefused) {
    const std::function<TProjectionPtr<TCustomProjection>()> makers[] = {
        [] { return NewProjection<TEquirectangularProjection>(); },
        [] { return NewProjection<TMercatorProjection>(); },
        [] { return NewProjection<TSphericalMercatorProjection>(); },
        [] { return NewProjection<TTMProjection>(); },
        [] { return NewProjection<TUTMProjection>(); },
        [] { return NewProjection<TMillerCylindricalProjection>(); },
    };
    const long double nan = std::nanl("");
    for (const auto& make : makers) {
        auto p = make();
        double x, y;
        long double lat, lon;
        EXPECT_THROW(p->LL2XY(nan, 0, x, y), Exception) << p->GetName();
        EXPECT_THROW(p->LL2XY(0, nan, x, y), Exception) << p->GetName();
        EXPECT_THROW(p->LL2XY(95 * DegToRadL, 0, x, y), Exception) << p->GetName();
        EXPECT_THROW(p->LL2XY(-91 * DegToRadL, 0, x, y), Exception) << p->GetName();
        EXPECT_THROW(p->XY2LL(std::nan(""), 0, lat, lon), Exception) << p->GetName();
        EXPECT_THROW(p->XY2LL(0, INFINITY, lat, lon), Exception) << p->GetName();
    }
    // The spheroid's transverse Mercator covers the half of the globe within a quarter turn of
    // the central meridian, less the surroundings of the equator's point a quarter turn off,
    // which projects into infinity.
    auto tm = NewProjection<TTMProjection>();
    double x, y;
    long double lat, lon;
    const std::string outside = "Projection error: Point outside the projection's domain";
    EXPECT_EQ(RaisedMessage([&] { tm->LL2XY(0.1L, 100 * DegToRadL, x, y); }), outside);
    EXPECT_EQ(RaisedMessage([&] { tm->LL2XY(0.01L, 85 * DegToRadL, x, y); }), outside);
    EXPECT_EQ(RaisedMessage([&] { tm->LL2XY(0, 90 * DegToRadL, x, y); }),
              "Projection error: Point projects into infinity");
    EXPECT_EQ(RaisedMessage([&] { tm->XY2LL(3e7, 0, lat, lon); }), outside);
    // Beyond a pole's northing, on the central meridian too, lies the other half.
    EXPECT_EQ(RaisedMessage([&] { tm->XY2LL(0, 1e9, lat, lon); }), outside);
}

// Far from the central meridian the series' plane coordinates may invert to a small longitude
// of the wrong point: the inverse answers only points whose forward gives the coordinates back.
TEST(CylindricalProjections, TransverseMercatorFarPointsInvertTrulyOrNotAtAll) {
    auto p = NewProjection<TUTMProjection>();
    p->SetUTMZone(33);
    int answered = 0;
    for (double dlon : {30.0, 45.0, 60.0})
        for (double latDeg = -85; latDeg <= 85; latDeg += 0.5) {
            double x, y, x2, y2;
            p->LL2XY(latDeg * DegToRadL, (15 + dlon) * DegToRadL, x, y);
            long double lat, lon;
            try {
                p->XY2LL(x, y, lat, lon);
            } catch (const Exception&) {
                continue;
            }
            ++answered;
            p->LL2XY(lat, lon, x2, y2);
            ASSERT_LT(std::hypot(x2 - x, y2 - y), 1e-3) << dlon << " " << latDeg;
        }
    EXPECT_GT(answered, 100);
}

// Points 30, 40 and 60 degrees either side of the central meridian of UTM zone 32N, from 80 S
// to 80 N. PROJ converts each of them and returns it exactly (the fixture's last two columns
// are PROJ's inverse of its own result); forward then inverse returns each to within a
// millimetre on the ground here too, in both precisions.
TEST(CylindricalProjections, TransverseMercatorReturnsFarPointsAsProjDoes) {
    std::ifstream in(FixturePath("crs/proj_utm32n_far.txt"));
    struct TRow {
        double lon, lat, projLon, projLat;
    };
    std::vector<TRow> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        TRow r;
        double x, y;
        if (s >> r.lon >> r.lat >> x >> y >> r.projLon >> r.projLat) rows.push_back(r);
    }
    ASSERT_EQ(rows.size(), 66u);
    auto p = NewProjection<TUTMProjection>();
    p->SetUTMZone(32);
    for (const TRow& r : rows) {
        SCOPED_TRACE(std::to_string(r.lon) + " E, " + std::to_string(r.lat) + " N");
        double x, y;
        p->LL2XY(r.lat * DegToRadL, r.lon * DegToRadL, x, y);
        for (const bool extended : {false, true}) {
            long double lat = 0, lon = 0;
            const std::string refused = RaisedMessage([&] {
                if (extended)
                    p->XY2LLExtended(x, y, lat, lon);
                else
                    p->XY2LL(x, y, lat, lon);
            });
            EXPECT_EQ(refused, kNothingRaised) << (extended ? "extended" : "double");
            const double dlat = static_cast<double>(lat * RadToDegL) - r.projLat;
            const double dlon = std::remainder(static_cast<double>(lon * RadToDegL) - r.projLon, 360.0);
            EXPECT_LT(GroundMetres(dlat, dlon, r.lat), 1e-3) << (extended ? "extended" : "double");
        }
    }
}

// The whole half of the globe the method covers, densely, out to a quarter turn either side
// and close to both poles: every point comes back to within a millimetre. Near a pole a
// small easting spans a wide longitude offset; far out near the equator the series each way
// part by kilometres. The forward refuses only the surroundings of the equator's point a
// quarter turn off, beyond 80 degrees and within 10 degrees of the equator.
TEST(CylindricalProjections, TransverseMercatorInverseReachesAllItsForwardMakes) {
    auto p = NewProjection<TUTMProjection>();
    p->SetUTMZone(-33);
    double worst = 0;
    int wrong = 0, refused = 0;
    for (int i = -359; i <= 359; ++i) {
        const double latDeg = i * 0.25;
        for (int j = -360; j <= 360; ++j) {
            const double dlonDeg = j * 0.25;
            double x, y;
            if (RaisedMessage([&] { p->LL2XY(latDeg * DegToRadL, (15 + dlonDeg) * DegToRadL, x, y); }) !=
                kNothingRaised) {
                ++refused;
                EXPECT_TRUE(std::fabs(dlonDeg) > 80 && std::fabs(latDeg) < 10) << latDeg << " N, " << dlonDeg;
                continue;
            }
            long double lat = 0, lon = 0;
            double ground = INFINITY;
            try {
                p->XY2LL(x, y, lat, lon);
                ground = GroundMetres(static_cast<double>(lat * RadToDegL) - latDeg,
                                      std::remainder(static_cast<double>(lon * RadToDegL) - 15 - dlonDeg, 360.0),
                                      latDeg);
            } catch (const Exception&) {
            }
            if (!(ground < 1e-3) && ++wrong <= 5)
                ADD_FAILURE() << latDeg << " N, " << dlonDeg << " off: " << ground << " m";
            worst = std::max(worst, ground);
        }
    }
    EXPECT_EQ(wrong, 0) << "worst " << worst << " m";
    EXPECT_GT(refused, 0);
}

TEST(CylindricalProjections, ParameterChangesTakeEffect) {
    auto p = Cylindrical<TTMProjection>(9, 0, 500000, 0);
    double x1, y1, x2, y2;
    p->LL2XY(50 * DegToRadL, 12 * DegToRadL, x1, y1);
    p->SetScaleFactor(0.9996L);
    p->LL2XY(50 * DegToRadL, 12 * DegToRadL, x2, y2);
    EXPECT_NEAR(y2 / y1, 0.9996, 1e-9);
    p->SetOriginLat(10);
    p->LL2XY(50 * DegToRadL, 12 * DegToRadL, x1, y1);
    EXPECT_LT(y1, y2 - 1e6);
}

}  // namespace
}  // namespace tarvik

namespace tarvik {
namespace {

// Next to the south pole the isometric latitude was once taken through 1 + sin(phi), which
// cancels to nothing there: the inverse failed to converge for northings of about -1.5e8 to
// -3e8 m while the northern side returned the pole.
TEST(CylindricalProjections, MercatorInverseConvergesToBothPoles) {
    auto p = NewProjection<TMercatorProjection>();
    p->SetSpheroidName("GRS 1980");
    long double lat, lon;
    p->XY2LL(0, -235805185.015, lat, lon);
    EXPECT_NEAR(static_cast<double>(lat * RadToDegL), -89.99999999999999, 1e-12);
    p->XY2LL(0, 235805185.015, lat, lon);
    EXPECT_NEAR(static_cast<double>(lat * RadToDegL), 89.99999999999999, 1e-12);
    // Every northing from the equator out to far beyond either pole, densely: the latitude
    // rises with the northing and stays on the globe. (Near the poles a northing is worth
    // less than the last place of a latitude, so the latitude is what is compared.)
    long double previous = -HalfPiL;
    for (int i = -30000; i <= 30000; ++i) {
        const double y = i * 1e4 + 0.125;
        p->XY2LL(1000, y, lat, lon);
        ASSERT_LE(std::fabs(lat), HalfPiL) << y;
        ASSERT_GE(lat, previous) << y;
        previous = lat;
        if (std::fabs(lat) < 89 * DegToRadL) {
            double x2, y2;
            p->LL2XY(lat, lon, x2, y2);
            ASSERT_NEAR(y2, y, 1e-6) << y;
        }
    }
}

}  // namespace
}  // namespace tarvik
