// The registry, the spheroid layer, the centre-longitude frame and the numerical routines.
#include "crs/CylindricalProjections.h"
#include "crs/LatLonProjection.h"
#include "crs/Units.h"
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvik {
namespace {

// Exercises the projections from creation by name through their parameters to the coordinates they
// compute and display. Each test creates its own systems, so none depends on what another has set.
// Angles written in degrees are turned into radians before LL2XY, and the results come back in the
// system's own unit with the false easting and northing included. Many checks set one parameter
// and read another, because axes, eccentricity and flattening, or false origin and false easting,
// are views of the same state and must stay in step.
TEST(ProjectionRegistry, EveryNameCreatesItsClass) {
    TStringList names;
    TCustomProjection::GetProjectionNames(names);
    // Every method, in the order the dialogs list them.
    ASSERT_EQ(names.Count(), 32);
    // Fixed positions pin the order as well as the names, so a method inserted in the middle shows
    // up here even if the count is adjusted.
    EXPECT_EQ(names[0], "Non-earth");
    EXPECT_EQ(names[1], "Latitude/Longitude");
    EXPECT_EQ(names[2], "Albers Equal Area Conic");
    EXPECT_EQ(names[8], "Stereographic");
    EXPECT_EQ(names[17], "Equirectangular");
    EXPECT_EQ(names[23], "Sinusoidal");
    EXPECT_EQ(names[27], "Goode's Homolosine");
    EXPECT_EQ(names[31], "Hammer");
    for (int i = 0; i < names.Count(); ++i) {
        auto p = CreateProjectionByName(names[i]);
        ASSERT_NE(p, nullptr) << names[i];
        EXPECT_EQ(p->GetName(), names[i]);
        // The class is also known to the property registry by its class name.
        auto q = CreateObjectByClassName(p->ClassName());
        // The pointer is only borrowed: q owns the object and destroys it at the end of each pass.
        auto* projection = dynamic_cast<TCustomProjection*>(q.get());
        ASSERT_NE(projection, nullptr) << p->ClassName();
        EXPECT_EQ(projection->GetName(), names[i]);
        EXPECT_EQ(projection->GetUnitsName(), "Meters");
    }
    // The lookup ignores case, and an unknown name gives null instead of an exception, so callers
    // have to test the result.
    EXPECT_NE(dynamic_cast<TMercatorProjection*>(CreateProjectionByName("mercator").get()), nullptr);
    EXPECT_EQ(CreateProjectionByName("Mercator 2"), nullptr);
}

TEST(SpheroidProjection, Setters) {
    auto p = NewProjection<TTMProjection>();
    EXPECT_EQ(p->SpheroidName(), "WGS 84");
    EXPECT_EQ(p->SemiMajorAxis(), 6378137);
    EXPECT_NEAR(static_cast<double>(p->FlatteningInv()), 298.257223563, 1e-9);
    EXPECT_NEAR(static_cast<double>(p->EccentricitySquared()), 0.00669437999, 1e-11);

    // Equal axes make a sphere. Its flattening is 0 and the inverse would be infinite, so
    // FlatteningInv uses 0 to stand for a sphere.
    p->SetSemiMinorAxis(p->SemiMajorAxis());
    EXPECT_EQ(p->EccentricitySquared(), 0);
    EXPECT_EQ(p->Eccentricity(), 0);
    EXPECT_EQ(p->FlatteningInv(), 0);

    p->SetSphereRadius(6371000);
    EXPECT_EQ(p->SemiMajorAxis(), 6371000);
    EXPECT_EQ(p->SemiMinorAxis(), 6371000);
    EXPECT_EQ(p->Eccentricity(), 0);

    p->SetSpheroidName("International 1924");
    const long double es = p->EccentricitySquared();
    // An eccentricity must be at least 0 and below 1. Values outside that range are ignored
    // without an exception, and the previous ellipsoid stays.
    p->SetEccentricitySquared(1);
    p->SetEccentricity(-0.1L);
    EXPECT_EQ(p->EccentricitySquared(), es);
    // 297 is the inverse flattening this spheroid already has, so restating it must reproduce the
    // squared eccentricity to the last bit.
    p->SetFlatteningInv(297);
    EXPECT_EQ(p->EccentricitySquared(), es);
    // The major axis stays and the minor one follows: e = 0.1 gives e² = 0.01 and b = 6378388 ·
    // sqrt(0.99), about 6346416 m.
    p->SetEccentricity(0.1L);
    EXPECT_NEAR(static_cast<double>(p->EccentricitySquared()), 0.01, 1e-18);
    EXPECT_NEAR(static_cast<double>(p->SemiMinorAxis()), std::sqrt(0.99) * 6378388, 1e-6);

    try {
        p->SetSpheroidName("Nowhere 1900");
        // Reached only if nothing was thrown; FAIL ends the test at once.
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Spheroid definition for \"Nowhere 1900\" not found");
    }
    // While a project file is read the stored axes stand.
    p->SetReading(true);
    p->SetSpheroidName("Nowhere 1900");
    p->SetReading(false);
    EXPECT_EQ(p->SpheroidName(), "Nowhere 1900");
}

TEST(SpheroidProjection, GeocentricRoundTrip) {
    auto p = NewProjection<TLatLonProjection>();
    // The latitudes run from -88.5 to 85.5 and so miss both poles, where a longitude cannot be
    // recovered.
    for (double lat = -88.5; lat < 89; lat += 7.25)
        for (double lon = -180; lon <= 180; lon += 22.5) {
            long double x, y, z, la, lo;
            p->Geographic2Geocentric(lat * DegToRadL, lon * DegToRadL, x, y, z);
            p->Geocentric2Geographic(x, y, z, la, lo);
            EXPECT_NEAR(static_cast<double>(la * RadToDegL), lat, 1e-8);
            // -180 and 180 are the same meridian, so the difference is taken modulo a whole turn.
            EXPECT_NEAR(std::remainder(static_cast<double>(lo * RadToDegL) - lon, 360), 0, 1e-8);
        }
    long double x, y, z;
    p->Geographic2Geocentric(0, 0, x, y, z);
    // On the equator at longitude 0, x is the semi-major axis itself; at the pole below, z is the
    // semi-minor axis.
    EXPECT_EQ(x, 6378137);
    p->Geographic2Geocentric(HalfPiL, 0, x, y, z);
    EXPECT_NEAR(static_cast<double>(z), 6356752.314245, 1e-6);
}

TEST(ProjectionRoutines, Table) {
    const long double e = std::sqrt(0.00669437999014L);
    // Longitudes are brought to within half a turn of zero: 3π/2 becomes -π/2 and -7π becomes -π.
    // Values already in range, π included, must come back unchanged.
    EXPECT_NEAR(static_cast<double>(AdjustLon(3 * PiL / 2)), -M_PI / 2, 1e-15);
    EXPECT_NEAR(static_cast<double>(AdjustLon(-7 * PiL)), -M_PI, 1e-15);
    EXPECT_EQ(AdjustLon(PiL), PiL);
    EXPECT_EQ(AdjustLon(-1.25L), -1.25L);
    EXPECT_NEAR(static_cast<double>(AdjustLon(1e6L)), std::remainder(1e6, 2 * M_PI), 1e-9);
    // With a centre of 0 the longitude passes through unwrapped, although 4 exceeds π. With a
    // centre of 0.5 the difference 3.5 is wrapped to 3.5 - 2π, about -2.78.
    EXPECT_EQ(LonFromCenter(4, 0), 4);
    EXPECT_NEAR(static_cast<double>(LonFromCenter(4, 0.5L)), 3.5 - 2 * M_PI, 1e-15);
    // Rounding can push a sine just past 1, where a plain arcsine gives NaN; the argument is
    // limited to 1 instead.
    EXPECT_EQ(SafeArcSin(1.0000001L), HalfPiL);
    for (double lat : {-80.0, -33.0, 0.0, 12.5, 60.0, 89.0}) {
        const long double phi = lat * DegToRadL;
        // Each inverse below is fed the forward quantity of a known latitude and has to return
        // that latitude.
        const long double q = AuthalicQ(e, std::sin(phi), std::cos(phi));
        EXPECT_NEAR(static_cast<double>(LatFromAuthalicQ(e, q)), static_cast<double>(phi), 1e-12);
        const long double c = e * std::sin(phi);
        const long double t = std::tan((HalfPiL - phi) / 2) / std::pow((1 - c) / (1 + c), e / 2);
        EXPECT_NEAR(static_cast<double>(LatFromConformalT(e, t)), static_cast<double>(phi), 1e-13);
        TMeridianArc arc;
        // Init takes the squared eccentricity, not e, and must run before Arc or the coefficients
        // e0 to e3 are used.
        arc.Init(e * e);
        EXPECT_NEAR(static_cast<double>(LatFromMeridianArc(arc.Arc(phi), arc.e0, arc.e1, arc.e2, arc.e3)),
                    static_cast<double>(phi), 1e-13);
    }
    long double x = 5e-9L;
    ZeroIfTiny(x);
    EXPECT_EQ(x, 0);
}

TEST(CenterLonProjection, PickAndLockCentralMeridian) {
    auto p = NewProjection<TTMProjection>();
    struct Case { double lon, center; };
    // The centres are odd whole degrees, and west of Greenwich they do not mirror those to the
    // east. All cases fit dropping the fraction and adding 1 to an even degree: 4.7 gives 4, then
    // 5; -4.5 gives -4, then -3; -5.5 gives -5, which stays.
    const Case cases[] = {{4.7, 5}, {6.2, 7}, {-4.5, -3}, {-5.5, -5}, {-0.3, 1}};
    for (const auto& c : cases) {
        p->PickCenterLon(c.lon);
        EXPECT_NEAR(static_cast<double>(p->GetCenterLon()), c.center, 1e-12) << c.lon;
    }
    // The lock keeps the centre left by the last case above, which is 1; a pick made meanwhile is
    // ignored, not put off until unlocking.
    p->LockCenterLon();
    p->PickCenterLon(100);
    EXPECT_NEAR(static_cast<double>(p->GetCenterLon()), 1, 1e-12);
    p->UnlockCenterLon();
    p->PickCenterLon(100);
    EXPECT_NEAR(static_cast<double>(p->GetCenterLon()), 101, 1e-12);
    // Given two longitudes, the centre is taken midway between them.
    p->PickCenterLon(10, 20);
    EXPECT_NEAR(static_cast<double>(p->GetCenterLon()), 15, 1e-12);
}

TEST(CenterLonProjection, FalseOriginAndFalseEastingNorthing) {
    auto p = NewProjection<TTMProjection>();
    p->SetCenterLon(15);
    p->SetProjOrigLon(15);
    p->SetProjOrigLat(0);
    EXPECT_EQ(p->GetFalseEasting(), 0);
    EXPECT_EQ(p->GetFalseNorthing(), 0);
    p->SetProjOrigLat(1);
    // The false origin is where the coordinates are zero. Moving it one degree north of the
    // equator therefore makes the false northing minus the length of that degree of meridian,
    // about -110574 m.
    EXPECT_NEAR(static_cast<double>(p->GetFalseNorthing()), -110574, 1);
    EXPECT_TRUE(p->FalseLLStored());

    p->SetFalseEasting(500000);
    EXPECT_TRUE(p->FalseENStored());
    // The link also works the other way: with 500000 added to every x, the point where x is 0
    // moves west of the central meridian.
    EXPECT_LT(p->GetProjOrigLon(), 15);
    double x, y;
    p->LL2XY(p->GetProjOrigLat() * DegToRadL, p->GetProjOrigLon() * DegToRadL, x, y);
    EXPECT_NEAR(x, 0, 1e-6);

    auto feet = NewProjection<TTMProjection>();
    feet->SetUnitsName("Feet");
    // 609600 m is 2000000 feet. At latitude and longitude 0 the projection itself contributes
    // nothing to x, so the false easting must appear there unscaled.
    feet->SetFalseEasting(609600 / 0.3048);
    EXPECT_NEAR(static_cast<double>(feet->GetFalseEasting()), 2000000, 1e-6);
    feet->LL2XY(0, 0, x, y);
    EXPECT_NEAR(x, 2000000, 1e-6);
}

TEST(CenterLonProjection, Display) {
    auto p = NewProjection<TTMProjection>();
    p->SetCenterLon(3);
    p->SetFalseEasting(500000);
    p->SetNumScale(2);
    double x, y;
    p->LL2XY(52.5 * DegToRadL, 4.25 * DegToRadL, x, y);
    std::string c;
    p->GetDisplayCoordinate(x, y, c, TCoordDisplayFormat::csDD, 0);
    EXPECT_EQ(c, "52.5\xC2\xB0; 4.25\xC2\xB0");
    // The format passed in decides this text, while the axis abbreviation below follows the
    // system's own display format.
    p->GetDisplayCoordinate(500000, 0, c, TCoordDisplayFormat::csXY, 0);
    EXPECT_EQ(c, "500000; 0m");
    EXPECT_EQ(p->GetDisplayAxis1Abbrev(), "X");
    p->SetCoordDisplayFormat(TCoordDisplayFormat::csDD);
    EXPECT_EQ(p->GetDisplayAxis1Abbrev(), "Lat");
    double c1, c2;
    // Input is in display order, latitude before longitude, and comes back as x and y.
    p->GetInternalCoordinate(52.5, 4.25, c1, c2, TCoordDisplayFormat::csDD);
    EXPECT_NEAR(c1, x, 1e-6);
    EXPECT_NEAR(c2, y, 1e-6);
}

TEST(CenterLonProjection, PublishedPropertiesRoundTrip) {
    auto a = NewProjection<TUTMProjection>();
    // A negative zone number means the southern hemisphere.
    a->SetUTMZone(-33);
    a->SetCoordSysName("WGS 84 / UTM zone 33S");
    a->SetAxis1Orient("North");
    a->SetSemiMajorAxis(6378388);
    a->SetFlatteningInv(297);
    // Copy every published property by name, as a reader of the saved system does.
    auto b = NewProjection<TUTMProjection>();
    // Reading mode has to span the whole copy, since the properties arrive one by one and b is
    // consistent only once all are set.
    b->SetReading(true);
    const TClassInfo& info = GetClassInfo(*a);
    for (const TPropInfo* prop : info.Properties()) {
        if (!prop->IsWritable()) continue;
        if (prop->Kind == TTypeKind::tkFloat)
            SetFloatProp(*b, *prop, GetFloatProp(*a, *prop));
        else if (prop->IsString())
            SetStrProp(*b, *prop, GetStrProp(*a, *prop));
        else if (prop->IsOrdinal())
            SetOrdProp(*b, *prop, GetOrdProp(*a, *prop));
    }
    b->SetReading(false);
    // Spheroid values restate each other; the last bits of the derived ones may differ.
    for (const TPropInfo* prop : info.Properties()) {
        if (prop->Kind == TTypeKind::tkFloat) {
            const long double va = GetFloatProp(*a, *prop), vb = GetFloatProp(*b, *prop);
            // The tolerance is relative, so a property that is 0 in a must be exactly 0 in b.
            EXPECT_NEAR(static_cast<double>(va), static_cast<double>(vb),
                        1e-15 * std::fabs(static_cast<double>(va)))
                << prop->Name;
        } else if (prop->IsString()) {
            EXPECT_EQ(GetStrProp(*a, *prop), GetStrProp(*b, *prop)) << prop->Name;
        }
    }
    // Ordinal properties are copied above but not compared there, so the zone is checked on its
    // own.
    EXPECT_EQ(b->UTMZone(), -33);
    double xa, ya, xb, yb;
    a->LL2XY(-30 * DegToRadL, 16 * DegToRadL, xa, ya);
    b->LL2XY(-30 * DegToRadL, 16 * DegToRadL, xb, yb);
    EXPECT_NEAR(xa, xb, 1e-9);
    EXPECT_NEAR(ya, yb, 1e-9);
}

}  // namespace
}  // namespace tarvik

namespace tarvik {
namespace {

TEST(ProjectionRoutines, SinCosAndAtanh) {
    long double worst = 0;
    // The range covers more than a full turn on either side of zero.
    for (long double x = -7; x < 7; x += 0.0013L) {
        long double s, c;
        SinCos(x, s, c);
        worst = std::max({worst, std::fabs(s - std::sin(x)), std::fabs(c - std::cos(x))});
    }
    // This bound needs a long double wider than a double, whose rounding near 1 is already about
    // 1e-16.
    EXPECT_LT(static_cast<double>(worst), 1e-18);
    long double s, c;
    SinCos(1e7L, s, c);
    // For an argument this far from zero the result must equal the library's sine exactly.
    EXPECT_EQ(s, std::sin(1e7L));
    // The reference, log((1 + x) / (1 - x)), is twice the inverse hyperbolic tangent; only small
    // arguments, up to 0.1 either way, are checked.
    for (long double x = -0.1L; x <= 0.1L; x += 0.001L)
        EXPECT_NEAR(static_cast<double>(Atanh2Small(x)), static_cast<double>(std::log((1 + x) / (1 - x))), 1e-18);
}

}  // namespace
}  // namespace tarvik
