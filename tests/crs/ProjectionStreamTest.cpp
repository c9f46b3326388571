// A system saved as its published properties in the component stream comes back as it was.
#include "crs/CylindricalProjections.h"
#include "crs/LatLonProjection.h"
#include "platform/rtl/ComponentStream.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

// Saves a system to a memory stream, reads it into a new one of the same class, and compares the
// two. ThroughStream does the saving and loading; ExpectSameProperties then walks the class's
// property list and demands exact equality, since a stored value has no reason to change. It
// compares float, string and ordinal properties and passes over any other kind, so the test checks
// further values itself.
template <typename T>
void ExpectSameProperties(T& a, T& b) {
    for (const TPropInfo* prop : GetClassInfo(a).Properties()) {
        if (prop->Kind == TTypeKind::tkFloat) {
            EXPECT_EQ(GetFloatProp(a, *prop), GetFloatProp(b, *prop)) << prop->Name;
        } else if (prop->IsString()) {
            EXPECT_EQ(GetStrProp(a, *prop), GetStrProp(b, *prop)) << prop->Name;
        } else if (prop->IsOrdinal()) {
            EXPECT_EQ(GetOrdProp(a, *prop), GetOrdProp(b, *prop)) << prop->Name;
        }
    }
}

// A new system of the same class read from what the given one writes.
template <typename T>
auto ThroughStream(T& system) {
    TMemoryStream stream;
    WriteComponent(stream, system);
    // Writing leaves the position at the end of the data, so reading has to start again from the
    // beginning.
    stream.SetPosition(0);
    auto back = NewProjection<T>();
    // The reading state must cover the whole load and be ended before the system is used: while it
    // lasts, a spheroid name is taken over without the stored axes being replaced.
    back->SetReading(true);
    ReadComponent(stream, *back);
    back->SetReading(false);
    return back;
}

TEST(ProjectionStream, SystemsComeBackExactly) {
    auto tm = NewProjection<TTMProjection>();
    tm->SetCoordSysName("Grid");
    tm->SourceSystem = "OSGB 1936";
    tm->SetSpheroidName("Airy 1830");
    tm->SetUnitsName("Feet");
    tm->SetCenterLon(-2);
    tm->SetOriginLat(49);
    tm->SetScaleFactor(0.9996012717L);
    // False eastings are given in the system's unit, so 400000 m becomes about 1312335.96 feet.
    tm->SetFalseEasting(400000 / 0.3048);
    tm->SetFalseNorthing(-100000 / 0.3048);
    tm->SetAxis1Orient("North");
    tm->SetAxis1Direction(-90);
    tm->SetToWGS84MethodName("Position Vector 7-param. transformation");
    tm->ToWGS84ParameterNames()->Add("X-axis translation");
    tm->SetToWGS84Values({593.16, 26.15, 478.54, -6.3239, -0.5008, -5.5487, 4.0775});

    auto back = ThroughStream(*tm);
    ExpectSameProperties(*tm, *back);
    // The name list is neither float, string nor ordinal, so the property walk would not notice
    // its loss.
    EXPECT_EQ(back->ToWGS84ParameterNames()->Count(), 1);
    EXPECT_EQ(back->ToWGS84Values(), tm->ToWGS84Values());
    double x1, y1, x2, y2;
    tm->LL2XY(55 * DegToRadL, -4 * DegToRadL, x1, y1);
    back->LL2XY(55 * DegToRadL, -4 * DegToRadL, x2, y2);
    // No tolerance is allowed: equal parameters put through the same computation give the same
    // bits.
    EXPECT_EQ(x1, x2);
    EXPECT_EQ(y1, y2);

    auto ll = NewProjection<TLatLonProjection>();
    ll->SetCenterLat(52);
    ll->SetOriginLon(4.5);
    auto ll2 = ThroughStream(*ll);
    ExpectSameProperties(*ll, *ll2);
}

}  // namespace
}  // namespace tarvik
