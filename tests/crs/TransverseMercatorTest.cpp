// The transverse Mercator on the spheroid far from its central meridian against PROJ's (the
// table made by cct in tests/fixtures/crs/make_fixtures.sh), how far its results moved from the
// power series it replaced near the meridian, and the one rule by which its inverse refuses
// plane points that no position maps to.
#include "crs/CylindricalProjections.h"
#include "platform/rtl/SysUtils.h"

#include "ProjFixtures.h"
#include "support/FixturePaths.h"
#include "support/RaisedMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using proj_fixtures::GroundMetres;

const char* const OutsideDomainText = "Projection error: Point outside the projection's domain";

TProjectionPtr<TTMProjection> TransverseMercator(long double a, long double inverseFlattening, double lat0,
                                                 double lon0, long double k0, double fe, double fn) {
    auto p = NewProjection<TTMProjection>();
    // Through a sphere: the setters ignore a change of the eccentricity below 1e-8, which is
    // what GRS 80 and WGS 84 differ by.
    p->SetSemiMajorAxis(a);
    p->SetSemiMinorAxis(a);
    p->SetFlatteningInv(inverseFlattening);
    p->SetOriginLat(lat0);
    p->SetCenterLon(lon0);
    p->SetScaleFactor(k0);
    p->SetFalseEasting(fe);
    p->SetFalseNorthing(fn);
    return p;
}

// The systems of the table, in its order, each with PROJ's definition as the table names it.
struct TFarSystem {
    const char* definition;
    std::function<TProjectionPtr<TTMProjection>()> make;
};

const TFarSystem FarSystems[] = {
    {"+proj=tmerc +lat_0=0 +lon_0=9 +k=0.9996 +x_0=500000 +y_0=0 +ellps=WGS84",
     [] { return TransverseMercator(6378137, 298.257223563L, 0, 9, 0.9996L, 500000, 0); }},
    {"+proj=tmerc +lat_0=0 +lon_0=-63 +k=0.9999 +x_0=304800 +y_0=10000000 +ellps=GRS80",
     [] { return TransverseMercator(6378137, 298.257222101L, 0, -63, 0.9999L, 304800, 10000000); }},
    {"+proj=tmerc +lat_0=49 +lon_0=-2 +k=0.9996012717 +x_0=400000 +y_0=-100000 +ellps=airy",
     [] { return TransverseMercator(6377563.396L, 299.3249646L, 49, -2, 0.9996012717L, 400000, -100000); }},
    {"+proj=tmerc +lat_0=-20 +lon_0=27 +k=1 +x_0=0 +y_0=0 +ellps=bessel",
     [] { return TransverseMercator(6377397.155L, 299.1528128L, -20, 27, 1, 0, 0); }},
};

struct TFarRow {
    double lon, lat;
    bool refused = false;
    double x = 0, y = 0, projLon = 0, projLat = 0;  // PROJ's forward, and its inverse of that
};

struct TFarBlock {
    std::string definition;
    double lon0 = 0;
    std::vector<TFarRow> rows;
};

std::vector<TFarBlock> ReadFarTable() {
    std::ifstream in(FixturePath("crs/proj_tmerc_far.txt"));
    std::vector<TFarBlock> blocks;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("# ", 0) == 0) {
            blocks.push_back({line.substr(2), 0, {}});
            const auto at = line.find("+lon_0=");
            blocks.back().lon0 = std::stod(line.substr(at + 7));
            continue;
        }
        if (line.empty() || blocks.empty()) continue;
        std::istringstream s(line);
        TFarRow r;
        std::string third;
        s >> r.lon >> r.lat >> third;
        if (third == "refused") {
            r.refused = true;
        } else {
            r.x = std::stod(third);
            s >> r.y >> r.projLon >> r.projLat;
        }
        blocks.back().rows.push_back(r);
    }
    return blocks;
}

double GroundBetween(double lat1, double lon1, double lat2, double lon2) {
    return GroundMetres(lat2 - lat1, std::remainder(lon2 - lon1, 360.0), lat1);
}

// From 0 to 85 degrees either side of the central meridian, from 85 S to 85 N, on four
// spheroids (a scale factor below 1, false origins, origin latitudes north and south): the
// forward within a micrometre of PROJ's, the same points refused, the inverse within a
// millimetre of PROJ's, and every point back from its own coordinates within a micrometre.
// Far out near the equator PROJ's inverse series parts from its forward series (19 m at 80
// degrees off on the equator, 1 mm at 20 degrees of latitude): there the inverse is held to
// the point PROJ's forward projected instead, which is what a round trip through either
// program must give.
TEST(TransverseMercator, AgreesWithProjOutToEightyFiveDegreesFromItsMeridian) {
    const std::vector<TFarBlock> blocks = ReadFarTable();
    ASSERT_EQ(blocks.size(), std::size(FarSystems));
    double worstForward = 0, worstInverse = 0, worstRoundTrip = 0;
    int selfInconsistent = 0;
    std::map<int, int> answeredByOffset;
    for (size_t b = 0; b < blocks.size(); ++b) {
        ASSERT_EQ(blocks[b].definition, FarSystems[b].definition);
        ASSERT_EQ(blocks[b].rows.size(), b == 0 ? 155u : 154u) << blocks[b].definition;
        auto p = FarSystems[b].make();
        for (const TFarRow& r : blocks[b].rows) {
            SCOPED_TRACE(blocks[b].definition + ": " + std::to_string(r.lon) + " E, " + std::to_string(r.lat) + " N");
            const double offset = std::remainder(r.lon - blocks[b].lon0, 360.0);
            for (const bool extended : {false, true}) {
                const auto forward = [&](double lat, double lon, double& x, double& y) {
                    if (extended)
                        p->LL2XYExtended(lat * DegToRadL, lon * DegToRadL, x, y);
                    else
                        p->LL2XY(lat * DegToRadL, lon * DegToRadL, x, y);
                };
                const auto inverse = [&](double x, double y, double& lat, double& lon) {
                    long double la = 0, lo = 0;
                    if (extended)
                        p->XY2LLExtended(x, y, la, lo);
                    else
                        p->XY2LL(x, y, la, lo);
                    lat = static_cast<double>(la * RadToDegL);
                    lon = static_cast<double>(lo * RadToDegL);
                };
                double x = 0, y = 0;
                const std::string refused = RaisedMessage([&] { forward(r.lat, r.lon, x, y); });
                if (r.refused) {
                    EXPECT_EQ(refused, OutsideDomainText);
                    continue;
                }
                ASSERT_EQ(refused, kNothingRaised);
                worstForward = std::max({worstForward, std::fabs(x - r.x), std::fabs(y - r.y)});
                double lat = 0, lon = 0;
                inverse(r.x, r.y, lat, lon);
                const bool projSelfConsistent = GroundBetween(r.lat, r.lon, r.projLat, r.projLon) <= 1e-3;
                if (!projSelfConsistent && !extended) {
                    ++selfInconsistent;
                    EXPECT_GE(std::fabs(offset), 80);
                }
                worstInverse = std::max(worstInverse, projSelfConsistent
                                                          ? GroundBetween(r.projLat, r.projLon, lat, lon)
                                                          : GroundBetween(r.lat, r.lon, lat, lon));
                inverse(x, y, lat, lon);
                worstRoundTrip = std::max(worstRoundTrip, GroundBetween(r.lat, r.lon, lat, lon));
                if (!extended) ++answeredByOffset[static_cast<int>(std::lround(std::fabs(offset)))];
            }
        }
    }
    std::printf("transverse Mercator to PROJ: forward %.3g m, inverse %.3g m on the ground; round trip %.3g m\n",
                worstForward, worstInverse, worstRoundTrip);
    EXPECT_LT(worstForward, 1e-6);
    EXPECT_LT(worstInverse, 1e-3);
    EXPECT_LT(worstRoundTrip, 1e-6);
    // Where PROJ's two series part: 80 degrees off within 20 degrees of the equator.
    EXPECT_EQ(selfInconsistent, 40);
    // Every latitude of the table is answered at 10, 30, 60 and 80 degrees off, on both sides.
    for (int off : {10, 30, 60, 80}) EXPECT_EQ(answeredByOffset[off], 2 * 11 * 4) << off;
}

// The worked example of the method: 50 N 12 E on the meridian of 9 E, as PROJ has it too.
TEST(TransverseMercator, WorkedExampleAsInProjsTable) {
    const std::vector<TFarBlock> blocks = ReadFarTable();
    ASSERT_FALSE(blocks.empty());
    const TFarRow& r = blocks[0].rows.back();
    ASSERT_EQ(r.lon, 12);
    ASSERT_EQ(r.lat, 50);
    EXPECT_NEAR(r.x, 714984.24, 0.005);
    EXPECT_NEAR(r.y, 5542944.02, 0.005);
    auto p = FarSystems[0].make();
    double x, y;
    p->LL2XY(50 * DegToRadL, 12 * DegToRadL, x, y);
    EXPECT_NEAR(x, r.x, 1e-6);
    EXPECT_NEAR(y, r.y, 1e-6);
    long double lat, lon;
    p->XY2LL(x, y, lat, lon);
    EXPECT_NEAR(static_cast<double>(lat * RadToDegL), 50, 1e-12);
    EXPECT_NEAR(static_cast<double>(lon * RadToDegL), 12, 1e-12);
}

// The power series this system used before: the longitude offset to its sixth power, the
// meridian arc by its series to e^6 (TMeridianArc), in metres about the natural origin.
void OldSeries(long double a, long double es, long double k0, long double lat0, long double lat, long double dlon,
               long double& x, long double& y) {
    TMeridianArc arc;
    arc.Init(es);
    const long double ep = es / (1 - es);
    const long double s = std::sin(lat), c = std::cos(lat);
    const long double al = c * dlon, als = al * al, cc = ep * c * c, tq = s / c, t = tq * tq;
    const long double n = a / std::sqrt(1 - es * s * s);
    x = k0 * n * al * (1 + als / 6 * (1 - t + cc + als / 20 * (5 - 18 * t + t * t + 72 * cc - 58 * ep)));
    y = k0 * (a * (arc.Arc(lat) - arc.Arc(lat0)) +
              n * tq * als * (0.5L + als / 24 * (5 - t + 9 * cc + 4 * cc * cc +
                                                   als / 30 * (61 - 58 * t + t * t + 600 * cc - 330 * ep))));
}

// Within three degrees of the central meridian, where stored projects have their points, the
// results moved from the old series' by what the old meridian arc lacked (its series stops at
// e^6: up to 1 mm at 70 degrees of latitude, the same at every longitude of a parallel, less
// what it lacked at the origin's latitude), and apart from that by less than 0.1 mm (the old
// series' own truncation at three degrees): on three spheroids (Clarke's of the largest
// eccentricity in use), both ways.
TEST(TransverseMercator, MovesLittleFromTheOldSeriesWithinThreeDegrees) {
    struct TCase {
        const char* name;
        long double a, inverseFlattening;
        double lat0, lon0;
        long double k0;
        double fe, fn;
    };
    const TCase cases[] = {
        {"WGS 84, UTM 33N", 6378137, 298.257223563L, 0, 15, 0.9996L, 500000, 0},
        {"Airy, a national grid", 6377563.396L, 299.3249646L, 49, -2, 0.9996012717L, 400000, -100000},
        {"Clarke 1880, southern origin", 6378249.2L, 293.4660212936269L, -30, 25, 0.9999L, 0, 0},
    };
    for (const TCase& c : cases) {
        auto p = TransverseMercator(c.a, c.inverseFlattening, c.lat0, c.lon0, c.k0, c.fe, c.fn);
        const long double es = p->EccentricitySquared();
        double worstTotal = 0, worstBeyondArc = 0, worstInverse = 0;
        for (int i = -178; i <= 178; ++i) {
            const double latDeg = i * 0.5;
            const long double lat = latDeg * DegToRadL;
            // The arc's share: what moved on the central meridian at this latitude.
            double xm, ym;
            p->LL2XY(lat, c.lon0 * DegToRadL, xm, ym);
            long double ox, oy;
            OldSeries(c.a, es, c.k0, c.lat0 * DegToRadL, lat, 0, ox, oy);
            const double arcShare = ym - static_cast<double>(oy + c.fn);
            for (int j = -12; j <= 12; ++j) {
                const double dlonDeg = j * 0.25;
                double x, y;
                p->LL2XY(lat, (c.lon0 + dlonDeg) * DegToRadL, x, y);
                OldSeries(c.a, es, c.k0, c.lat0 * DegToRadL, lat, dlonDeg * DegToRadL, ox, oy);
                const double oldX = static_cast<double>(ox + c.fe), oldY = static_cast<double>(oy + c.fn);
                worstTotal = std::max(worstTotal, std::hypot(x - oldX, y - oldY));
                worstBeyondArc = std::max(worstBeyondArc, std::hypot(x - oldX, y - oldY - arcShare));
                // The old coordinates, shifted by the arc's share, come back to the point.
                long double la, lo;
                p->XY2LL(oldX, oldY + arcShare, la, lo);
                worstInverse = std::max(worstInverse, GroundBetween(latDeg, c.lon0 + dlonDeg,
                                                                    static_cast<double>(la * RadToDegL),
                                                                    static_cast<double>(lo * RadToDegL)));
            }
        }
        std::printf("%-30s moved %.3g m, apart from the arc %.3g m, inverse %.3g m\n", c.name, worstTotal,
                    worstBeyondArc, worstInverse);
        EXPECT_LT(worstTotal, 2e-3) << c.name;
        EXPECT_LT(worstBeyondArc, 1e-4) << c.name;
        EXPECT_LT(worstInverse, 1e-4) << c.name;
    }
}

// The inverse answers exactly the plane points some position maps to: up to the pole's
// northing (beyond it lies the other half of the globe, which this system does not cover) and
// out to the easting where the forward stops, whatever the other coordinate; past either it
// refuses with one error, on the central meridian as off it, north and south.
TEST(TransverseMercator, RefusesPlanePointsNoPositionMapsToAlike) {
    const TFarSystem& national = FarSystems[2];  // origin latitude 49, false origin
    auto p = national.make();
    double poleX, northY, southY;
    p->LL2XY(HalfPiL, -2 * DegToRadL, poleX, northY);
    p->LL2XY(-HalfPiL, -2 * DegToRadL, poleX, southY);
    EXPECT_EQ(poleX, 400000);
    // The largest easting the forward makes, from the equator a quarter turn off by bisection.
    double lo = 70, hi = 89.9;
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        double x, y;
        (RaisedMessage([&] { p->LL2XY(0, (mid - 2) * DegToRadL, x, y); }) == kNothingRaised ? lo : hi) = mid;
    }
    double edgeX, edgeY;
    p->LL2XY(0, (lo - 2) * DegToRadL, edgeX, edgeY);
    const double reach = edgeX - 400000;
    EXPECT_GT(reach, 1.6e7);
    const auto answer = [&](double x, double y) {
        long double lat, lon;
        return RaisedMessage([&] { p->XY2LL(x, y, lat, lon); });
    };
    for (const double dx : {0.0, 1.0, -1e5, 2e6, -8e6, 1.5e7, 0.999 * reach}) {
        SCOPED_TRACE(dx);
        EXPECT_EQ(answer(400000 + dx, northY + 1), OutsideDomainText);
        EXPECT_EQ(answer(400000 + dx, southY - 1), OutsideDomainText);
        EXPECT_EQ(answer(400000 + dx, northY + 1e9), OutsideDomainText);
        for (const double y : {northY - 1, southY + 1, northY, southY}) {
            long double lat = 0, lon = 0;
            ASSERT_EQ(RaisedMessage([&] { p->XY2LL(400000 + dx, y, lat, lon); }), kNothingRaised) << y;
            double x2, y2;
            p->LL2XY(lat, lon, x2, y2);
            EXPECT_LT(std::hypot(x2 - 400000 - dx, y2 - y), 1e-6) << y;
        }
    }
    for (const double y : {southY, southY + 3e6, 0.0, northY - 1}) {
        SCOPED_TRACE(y);
        EXPECT_EQ(answer(400000 + reach * (1 + 1e-9), y), OutsideDomainText);
        EXPECT_EQ(answer(400000 - reach * (1 + 1e-9), y), OutsideDomainText);
        EXPECT_EQ(answer(400000 + reach * (1 - 1e-9), y), kNothingRaised);
        EXPECT_EQ(answer(400000 - reach * (1 - 1e-9), y), kNothingRaised);
    }
    // Every plane point inside is a position's, densely over the whole rectangle, edges and
    // corners included: the inverse answers it and the forward gives it back.
    int failed = 0;
    for (int i = 0; i <= 200; ++i)
        for (int j = 0; j <= 200; ++j) {
            const double x = 400000 + reach * (1 - 1e-9) * (j - 100) / 100.0;
            const double y = southY + (northY - southY) * i / 200.0;
            long double lat = 0, lon = 0;
            double x2 = 0, y2 = 0;
            const std::string raised = RaisedMessage([&] {
                p->XY2LL(x, y, lat, lon);
                p->LL2XY(lat, lon, x2, y2);
            });
            if ((raised != kNothingRaised || !(std::hypot(x2 - x, y2 - y) < 1e-6)) && ++failed <= 5)
                ADD_FAILURE() << x << " " << y << ": " << raised << ", back " << x2 - x << " " << y2 - y;
        }
    EXPECT_EQ(failed, 0);
    // The pole's own northing on the central meridian is the pole, to the precision of the
    // northing (its last place is 1e-16 of a quarter meridian).
    long double lat, lon;
    p->XY2LL(400000, northY, lat, lon);
    EXPECT_NEAR(static_cast<double>(lat), static_cast<double>(HalfPiL), 1e-14);
    p->XY2LL(400000, southY, lat, lon);
    EXPECT_NEAR(static_cast<double>(lat), static_cast<double>(-HalfPiL), 1e-14);
}

}  // namespace
}  // namespace tarvik
