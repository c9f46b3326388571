// Reference coordinates made by PROJ (tests/fixtures/crs/make_fixtures.sh) and the comparison
// of a system with them: forward in metres, inverse as a distance on the ground, and the
// round trip of the system's own forward result.
#pragma once

#include "crs/CenterLonProjection.h"
#include "platform/rtl/SysUtils.h"
#include "support/FixturePaths.h"
#include "support/RaisedMessage.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace tarvik::proj_fixtures {

struct TFixtureRow {
    double lon, lat, x, y;
};

inline std::vector<TFixtureRow> ReadFixture(const std::string& name) {
    std::ifstream in(FixturePath("crs/" + name));
    std::vector<TFixtureRow> rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        TFixtureRow r;
        if (s >> r.lon >> r.lat >> r.x >> r.y) rows.push_back(r);
    }
    return rows;
}

struct TDifferences {
    double forward = 0;     // metres
    double inverse = 0;     // metres on the ground
    double roundTrip = 0;   // degrees
    double inverseDeg = 0;  // degrees, latitude and longitude times cos(latitude)
};

// Degrees to metres on the ground, near enough for a tolerance.
inline double GroundMetres(double dlat, double dlon, double lat) {
    return std::hypot(dlat * 111320, dlon * 111320 * std::cos(lat * M_PI / 180));
}

inline TDifferences CompareWithFixture(TCustomProjection& p, const std::vector<TFixtureRow>& rows) {
    TDifferences d;
    for (const auto& r : rows) {
        double x, y;
        p.LL2XY(r.lat * DegToRadL, r.lon * DegToRadL, x, y);
        d.forward = std::max({d.forward, std::fabs(x - r.x), std::fabs(y - r.y)});
        // Where a pole is a point of the map, the inverse finds its latitude through an
        // arcsine of 1, which keeps only the square root of the coordinates' precision
        // (1e-8 radian from a double): the poles are checked forward only.
        if (std::fabs(r.lat) == 90) continue;
        long double lat, lon;
        p.XY2LL(r.x, r.y, lat, lon);
        // Longitudes compare modulo whole turns: PROJ wraps, some methods do not.
        const double polar = std::cos(r.lat * M_PI / 180);
        const double dlon = std::remainder(static_cast<double>(lon * RadToDegL) - r.lon, 360.0);
        const double dlat = static_cast<double>(lat * RadToDegL) - r.lat;
        d.inverse = std::max(d.inverse, GroundMetres(dlat, dlon, r.lat));
        d.inverseDeg = std::max({d.inverseDeg, std::fabs(dlat), std::fabs(dlon * polar)});
        p.XY2LL(x, y, lat, lon);
        const double tlon = std::remainder(static_cast<double>(lon * RadToDegL) - r.lon, 360.0);
        const double tlat = static_cast<double>(lat * RadToDegL) - r.lat;
        d.roundTrip = std::max({d.roundTrip, std::fabs(tlon * polar), std::fabs(tlat)});
    }
    return d;
}

// The double path of a method against its extended reference over a dense grid of the
// given ranges (degrees). A coordinate agrees when within 1e-8 m: a double carries 16
// digits, so a northing of 1e7 m has a last place of 1.9e-9 m, and no computation in double
// of a radius of that size (its exponentials and sines alone round by half a last place)
// keeps to 1e-9 m; 1e-8 m is a few last places. An angle agrees when within 1e-12 degree.
struct TPathAgreement {
    int points = 0;
    int disagreeing = 0;
    double metres = 0;   // largest difference of coordinates
    double degrees = 0;  // largest difference of angles
};

inline bool SameCoordinate(double a, double b) {
    return std::fabs(a - b) <= 1e-8;
}

inline TPathAgreement ComparePaths(TSpheroidProjection& p, double latMin, double latMax,
                                   double lonMin, double lonMax, int steps) {
    TPathAgreement r;
    for (int i = 0; i <= steps; ++i)
        for (int j = 0; j <= steps; ++j) {
            const long double lat = (latMin + (latMax - latMin) * i / steps) * DegToRadL;
            const long double lon = (lonMin + (lonMax - lonMin) * j / steps) * DegToRadL;
            double x, y, xe, ye;
            p.LL2XY(lat, lon, x, y);
            p.LL2XYExtended(lat, lon, xe, ye);
            ++r.points;
            r.metres = std::max({r.metres, std::fabs(x - xe), std::fabs(y - ye)});
            bool same = SameCoordinate(xe, x) && SameCoordinate(ye, y);
            long double la, lo, lae, loe;
            p.XY2LL(xe, ye, la, lo);
            p.XY2LLExtended(xe, ye, lae, loe);
            const double dd = static_cast<double>(
                std::max(std::fabs(la - lae), std::fabs(std::remainder(lo - loe, 2 * PiL))) *
                RadToDegL);
            r.degrees = std::max(r.degrees, dd);
            if (dd > 1e-12) same = false;
            if (!same) ++r.disagreeing;
        }
    return r;
}

// Forward then inverse of every latitude from latMin to latMax in steps of 0.01 degree (both
// ends included) at each longitude: the largest difference in degrees (longitude weighted by
// the cosine of the latitude). An inverse that fails to converge throws. The poles are
// converted but not compared: methods may move them by 1e-8 radian.
inline double SweepRoundTrip(TCustomProjection& p, double latMin, double latMax,
                             std::initializer_list<double> lons) {
    double worst = 0;
    const int steps = static_cast<int>(std::lround((latMax - latMin) * 100));
    for (double lonDeg : lons)
        for (int i = 0; i <= steps; ++i) {
            const double latDeg = i == steps ? latMax : latMin + (latMax - latMin) * i / steps;
            double x, y;
            p.LL2XY(latDeg * DegToRadL, lonDeg * DegToRadL, x, y);
            long double lat, lon;
            p.XY2LL(x, y, lat, lon);
            if (std::fabs(latDeg) == 90) continue;
            const double dlat = static_cast<double>(lat * RadToDegL) - latDeg;
            const double dlon =
                std::remainder(static_cast<double>(lon * RadToDegL) - lonDeg, 360.0) *
                std::cos(latDeg * M_PI / 180);
            worst = std::max({worst, std::fabs(dlat), std::fabs(dlon)});
        }
    return worst;
}

}  // namespace tarvik::proj_fixtures
