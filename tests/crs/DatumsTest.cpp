// The spheroid, datum and transformation catalogues, the six transformation methods, and the
// shifts against PROJ (tests/fixtures/crs/catalogue/make_fixtures.sh).
#include "crs/Datums.h"
#include "crs/LatLonProjection.h"
#include "crs/Projections.h"
#include "crs/TransformationMethods.h"
#include "ProjFixtures.h"
#include "platform/rtl/SysUtils.h"
#include "support/FixturePaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace tarvik {
namespace {


TEST(DatumCatalogues, RowsTheProgramNeeds) {
    // The lookup ignores case: the row is found by "wgs 84".
    const TSpheroid* wgs = GlobalSpheroids().GetByName("wgs 84");
    ASSERT_NE(wgs, nullptr);
    EXPECT_EQ(wgs->SemiMajor, 6378137.0L);
    EXPECT_NEAR(static_cast<double>(wgs->InverseFlattening), 298.257223563, 1e-9);
    // Zero stands for "not given": this row defines its shape by the inverse flattening alone.
    EXPECT_EQ(wgs->SemiMinor, 0);
    // A sphere gives both axes.
    for (int i = 0; i < GlobalSpheroids().Count() - 1; ++i) {
        const TSpheroid* s = GlobalSpheroids().Items(i);
        // Comparing the two conditions with != is an exclusive or: each row must give exactly one
        // of semi-minor axis and inverse flattening. The loop stops before the last row, the
        // custom spheroid, which is not held to this.
        EXPECT_TRUE((s->SemiMinor > 0) != (s->InverseFlattening > 0)) << s->Name;
    }
    for (const char* name : {"WGS 84", "World Geodetic System 1984"}) {
        const TDatum* d = GlobalDatums().GetByName(name);
        ASSERT_NE(d, nullptr) << name;
        EXPECT_EQ(d->Spheroid, "WGS 84");
    }
    const TDatum* paris = GlobalDatums().GetByName("Nouvelle Triangulation Francaise (Paris)");
    ASSERT_NE(paris, nullptr);
    EXPECT_EQ(paris->PrimeMeridian, "Paris");
    // Degrees, east positive: 2.33722917 is 2 degrees 20 minutes 14.025 seconds.
    EXPECT_NEAR(paris->LongFromGreenwich, 2.33722917, 1e-8);
    EXPECT_EQ(GlobalDatums().GetByName("No such datum"), nullptr);

    // The rows the dialogs edit close each catalogue.
    const TDatums& datums = GlobalDatums();
    EXPECT_EQ(datums.Items(datums.Count() - 1)->Name, "Custom datum");
    EXPECT_EQ(datums.Items(datums.Count() - 1)->Spheroid, "WGS 84");
    EXPECT_EQ(GlobalSpheroids().Items(GlobalSpheroids().Count() - 1)->Name, "Custom spheroid");
    TDatumTransformations& t = GlobalDatumTransformations();
    // The rows are read by index below, so they have to be loaded first.
    t.LoadIfEmpty();
    // This catalogue ends in two fixed rows, "No transformation" and then the custom one, so a new
    // row belongs before them.
    EXPECT_EQ(t.Items(t.Count() - 2)->Method, "No transformation");
    EXPECT_EQ(t.Items(t.Count() - 1)->AreaOfUse, "Custom");
    EXPECT_GT(t.Count(), 1000);
}

TEST(DatumCatalogues, FindTransformation) {
    TDatumTransformations& t = GlobalDatumTransformations();
    // Equal datums, compared without case, and unknown names both give the "No transformation"
    // row, not a null pointer.
    EXPECT_EQ(t.FindTransformation("ED50", "ed50", false), t.NoTransformation());
    EXPECT_EQ(t.FindTransformation("No such datum", "WGS 84", false), t.NoTransformation());

    // The row runs from Abidjan 1987 to WGS 84 but is also found when asked for the other way
    // round. It comes back unchanged; the direction shows only in the Reverse flag that FindMethod
    // sets. The last argument, true, takes the first fitting row without asking.
    TDatumTransformation* abidjan = t.FindTransformation("WGS 84", "Abidjan 1987", true);
    ASSERT_NE(abidjan, nullptr);
    EXPECT_EQ(abidjan->FromCoordSys, "Abidjan 1987");
    EXPECT_EQ(abidjan->ToCoordSys, "WGS 84");
    EXPECT_EQ(abidjan->Method, "Geocentric translations");
    EXPECT_NE(abidjan->AreaOfUse.find("Ivory"), std::string::npos) << abidjan->AreaOfUse;
    ASSERT_EQ(abidjan->ParameterValues()->Count(), 3);
    EXPECT_DOUBLE_EQ(abidjan->ParameterValues()->Get(0), -124.76);
    auto m = t.FindMethod("WGS 84", "Abidjan 1987", true);
    ASSERT_NE(dynamic_cast<TGeocentricTranslation*>(m.get()), nullptr);
    EXPECT_TRUE(m->Reverse);
    EXPECT_FALSE(t.FindMethod("Abidjan 1987", "WGS 84", true)->Reverse);

    TDatumTransformation* amersfoort = t.FindTransformation("Amersfoort", "WGS 84", true);
    ASSERT_NE(amersfoort, nullptr);
    EXPECT_EQ(amersfoort->Method, "Position Vector 7-param. transformation");
    // EPSG gives the rotations in microradians; the catalogue holds arc-seconds.
    const double urad = 0.648 / M_PI;
    // Order is three translations, three rotations, then the scale difference in parts per
    // million. A microradian is 0.648/pi = 0.206265 arc-seconds, so the first rotation, -6.3239
    // microradians, is held as about -1.3044.
    const double expected[] = {593.16, 26.15, 478.54, -6.3239 * urad, -0.5008 * urad, -5.5487 * urad, 4.0775};
    ASSERT_EQ(amersfoort->ParameterValues()->Count(), 7);
    for (int i = 0; i < 7; ++i) EXPECT_NEAR(amersfoort->ParameterValues()->Get(i), expected[i], 1e-9);
    // The catalogue names the coordinate-frame rows in its own case; they still find their class.
    TDatumTransformation* ch = t.FindTransformation("CH1903", "WGS 84", true);
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(ch->Method, "Coordinate Frame rotation");
    EXPECT_NE(dynamic_cast<TCoordinateFrameRotation*>(ch->GetMethod().get()), nullptr);
}

TEST(DatumCatalogues, SeveralFittingRowsAreOfferedByAreaOfUse) {
    // Static, so the lambda can use them without a capture and they outlive the test should the
    // callback still be installed.
    static std::string caption;
    static std::vector<std::string> areas;
    static TDatumTransformation* answer;
    // The callback gets a caption and the fitting rows and returns the chosen one; null means the
    // user cancelled.
    SetTransformationChoice([](const std::string& c, const std::vector<TDatumTransformation*>& rows) {
        caption = c;
        areas.clear();
        for (auto* r : rows) areas.push_back(r->AreaOfUse);
        return answer;
    });
    TDatumTransformations& t = GlobalDatumTransformations();
    answer = nullptr;
    TDatumTransformation* first = t.FindTransformation("ED50", "WGS 84", false);
    EXPECT_EQ(caption, "coordinate system \"ED50\" to \"WGS 84\":");
    EXPECT_GT(areas.size(), 10u);
    // Cancel takes the first fitting row, which is what picking the first method takes.
    EXPECT_EQ(first, t.FindTransformation("ED50", "WGS 84", true));
    EXPECT_EQ(first->AreaOfUse, areas.front());
    answer = t.FindTransformation("ED50", "WGS 84", true);
    // Each match replaces answer, so the loop ends on the last row from ED50 to WGS 84. It has to
    // differ from the first row, or the check below could not tell a real choice from the
    // fallback.
    for (int i = 0; i < t.Count(); ++i)
        if (t.Items(i)->FromCoordSys == "ED50" && t.Items(i) != answer &&
            t.Items(i)->ToCoordSys == "WGS 84")
            answer = t.Items(i);
    EXPECT_EQ(t.FindTransformation("ED50", "WGS 84", false), answer);
    // The callback is global, so it is removed again before other tests ask for a transformation.
    SetTransformationChoice(nullptr);
}

TEST(DatumCatalogues, ZeroRowsArePassedOver) {
    TDatumTransformations rows;
    // Builds a row as the catalogue holds one, with names and values paired by index. A method
    // without a class yields null here, and its row stays without parameter names.
    auto add = [&](const char* method, std::vector<double> values, const char* area) {
        TDatumTransformation* r = rows.Add();
        r->FromCoordSys = "A";
        r->ToCoordSys = "B";
        r->Method = method;
        r->AreaOfUse = area;
        if (auto m = CreateTransformationMethod(method)) {
            TStringList names;
            m->GetParameters(names);
            r->ParameterNames()->Assign(names);
        }
        for (double v : values) r->ParameterValues()->Add(v);
        return r;
    };
    // The rows that must be skipped come first; if one of them counted, it would be returned in
    // place of the scale-only row.
    add("Position Vector 7-param. transformation", {0, 0, 0, 0, 0, 0, 0}, "zero 7");
    add("Geocentric translations", {0, 0, 0}, "zero 3");
    add("Geographical Offsets", {0, 0}, "zero offsets");
    add("NTv2", {}, "grid");
    TDatumTransformation* scale =
        add("Coordinate Frame rotation", {0, 0, 0, 0, 0, 0, 4.0775}, "scale only");
    rows.Add()->Method = "No transformation";
    rows.Add()->AreaOfUse = "Custom";
    // Asked in the wrong case and against the direction of the row, to cover both together with
    // the skipping.
    EXPECT_EQ(rows.FindTransformation("b", "a", true), scale);
    EXPECT_EQ(rows.FindMethod("B", "A", true)->Reverse, true);
    // Longitude rotations always count, even by nothing.
    TDatumTransformation* rotation = add("Longitude rotation", {0}, "rotation");
    EXPECT_FALSE(rotation->IsZeroTransform());
    // A row without a method or values counts as zero.
    EXPECT_TRUE(TDatumTransformation().IsZeroTransform());
}

TEST(TransformationMethods, ParametersAndUnits) {
    const auto& names = TransformationMethodNames();
    ASSERT_EQ(names.size(), 6u);
    EXPECT_EQ(names[0], "No transformation");
    EXPECT_EQ(names[4], "Position Vector 7-param. transformation");
    struct TCase {
        const char* method;
        std::vector<std::string> params;
    } cases[] = {
        {"No transformation", {}},
        {"Geocentric translations", {"X-axis translation", "Y-axis translation", "Z-axis translation"}},
        {"Longitude rotation", {"Longitude offset"}},
        {"Geographical offsets", {"Latitude offset", "Longitude offset"}},
        {"Coordinate frame rotation",
         {"X-axis translation", "Y-axis translation", "Z-axis translation", "X-axis rotation",
          "Y-axis rotation", "Z-axis rotation", "Scale difference"}},
    };
    for (const auto& c : cases) {
        auto m = CreateTransformationMethod(c.method);
        ASSERT_NE(m, nullptr) << c.method;
        TStringList list;
        m->GetParameters(list);
        ASSERT_EQ(list.Count(), static_cast<int>(c.params.size())) << c.method;
        // Follows the path a catalogue value takes: the parameter's display name gives a property
        // name, and the object must really have that property, or the value could not be set.
        for (size_t i = 0; i < c.params.size(); ++i) {
            EXPECT_EQ(list[static_cast<int>(i)], c.params[i]);
            EXPECT_NE(FindPropInfo(*m, m->GetPropName(c.params[i])), nullptr) << c.params[i];
        }
    }
    // With no parameters there is nothing to mismatch, so any name gives an empty string instead
    // of an error.
    EXPECT_EQ(CreateTransformationMethod("No transformation")->GetPropName("anything"), "");
    auto pv = CreateTransformationMethod("Position Vector 7-param. transformation");
    // Parameter names are matched with case, unlike method names. A name that belongs to another
    // method is refused as well.
    EXPECT_EQ(RaisedMessage([&] { pv->GetPropName("x-axis translation"); }),
              "Invalid parameter \"x-axis translation\"");
    EXPECT_EQ(RaisedMessage([&] { CreateTransformationMethod("Geocentric translations")->GetPropName("Scale difference"); }),
              "Invalid parameter \"Scale difference\"");

    auto& seven = static_cast<TPositionVector7Transformation&>(*pv);
    // The property is in parts per million while the field holds the factor itself: 4.0775 becomes
    // 1 + 4.0775e-6. Reading it back multiplies the rounding error by a million, hence the wider
    // tolerance there.
    SetFloatProp(seven, *FindPropInfo(seven, "dS"), 4.0775);
    EXPECT_NEAR(static_cast<double>(seven.FScale), 1.0000040775, 1e-16);
    EXPECT_NEAR(static_cast<double>(GetFloatProp(seven, *FindPropInfo(seven, "dS"))), 4.0775, 1e-12);
    SetFloatProp(seven, *FindPropInfo(seven, "Rx"), 1);
    // Rotations are set in arc-seconds and kept in radians; one arc-second is pi/648000.
    EXPECT_NEAR(static_cast<double>(seven.FRx), M_PI / 648000, 1e-20);
    EXPECT_FALSE(seven.IsZeroTransform());
    auto offsets = CreateTransformationMethod("geographical offsets");
    // The offset is set in degrees but applied to radians: 1 moves 0.5 to 0.5 + pi/180. This
    // method works without either projection being set.
    SetFloatProp(*offsets, *FindPropInfo(*offsets, "LatOffset"), 1);
    long double lat = 0.5L, lon = 0.25L;
    offsets->ForwardTransform(lat, lon);
    EXPECT_NEAR(static_cast<double>(lat), 0.5 + M_PI / 180, 1e-15);
    EXPECT_EQ(lon, 0.25L);
    offsets->Reverse = true;
    offsets->Transform(lat, lon);
    EXPECT_NEAR(static_cast<double>(lat), 0.5, 1e-15);
}

// Datum shifts against cs2cs with the same parameters: forward to WGS 84 and back, and the
// reversed geocentric translation the catalogue finds from "WGS 84" to "Abidjan 1987".
TEST(TransformationMethods, ShiftsAgreeWithProj) {
    std::ifstream in(FixturePath("crs/catalogue/helmert.txt"));
    ASSERT_TRUE(in);
    struct TDatumCase {
        const char* spheroid;
        const char* method;
        std::vector<double> values;
    };
    // Abidjan is absent because its parameters come from the catalogue. A name in the fixture that
    // is neither that nor listed here makes at() throw.
    const std::map<std::string, TDatumCase> datums = {
        {"ed50", {"International 1924", "Geocentric translations", {-87, -98, -121}}},
        {"amersfoort",
         {"Bessel 1841", "Position Vector 7-param. transformation",
          {593.16, 26.15, 478.54, -6.3239, -0.5008, -5.5487, 4.0775}}},
    };
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        std::string name, dir;
        double lon, lat, lon2, lat2;
        // Degrees, longitude before latitude, whereas Transform takes latitude first.
        s >> name >> dir >> lon >> lat >> lon2 >> lat2;
        // The method keeps a plain pointer to this projection, so it is declared before the method
        // and destroyed after it.
        auto local = NewProjection<TLatLonProjection>();
        std::unique_ptr<TTransformationMethod> m;
        if (name == "abidjan") {
            local->SetSpheroidName("Clarke 1880 (RGS)");
            m = GlobalDatumTransformations().FindMethod("WGS 84", "Abidjan 1987", true);
            ASSERT_TRUE(m && m->Reverse);
            // From WGS 84 (the to-system of the row) to the local datum.
            m->ToProjection = nullptr;
            // The projections keep the roles they have in the row, whichever way the shift runs:
            // FromProjection is the local datum even though the points start in WGS 84. Reverse
            // alone turns the direction.
            m->FromProjection = local.get();
        } else {
            const TDatumCase& c = datums.at(name);
            local->SetSpheroidName(c.spheroid);
            m = CreateTransformationMethod(c.method);
            TStringList names;
            m->GetParameters(names);
            TFloatList values;
            for (double v : c.values) values.Add(v);
            SetMethodParameters(*m, names, values);
            m->FromProjection = local.get();
            m->Reverse = dir == "reverse";
        }
        long double la = lat * DegToRadL, lo = lon * DegToRadL;
        // Transform overwrites its arguments, so the way back below starts from this result and
        // not from the fixture's.
        m->Transform(la, lo);
        // 1e-8 degrees is about a millimetre.
        EXPECT_NEAR(static_cast<double>(lo * RadToDegL), lon2, 1e-8) << line;
        EXPECT_NEAR(static_cast<double>(la * RadToDegL), lat2, 1e-8) << line;
        // Back again. A shift in two dimensions drops the height the geocentric step gave
        // the point, so the way back misses by a few millimetres (as PROJ's does).
        m->Reverse = !m->Reverse;
        m->Transform(la, lo);
        EXPECT_NEAR(static_cast<double>(lo * RadToDegL), lon, 5e-8) << line;
        EXPECT_NEAR(static_cast<double>(la * RadToDegL), lat, 5e-8) << line;
        ++rows;
    }
    // Without the count, an empty or shortened fixture would pass with nothing compared.
    EXPECT_EQ(rows, 15);
}

}  // namespace
}  // namespace tarvik
