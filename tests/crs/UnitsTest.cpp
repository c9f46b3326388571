/*
 * Checks the shared unit table: its size and order, the text made from lengths and areas, the
 * conversion to screen pixels, and lookups by name, abbreviation, old name or set of kinds. The
 * tests read one table from GlobalUnits(), so fixed indexes such as 2 and 5 depend on its order
 * and must follow when units are inserted. Paper and real units can share a name, which is why the
 * two lookup helpers pass a kind along with it. The metric preference is shared too, so its old
 * value is put back after use.
 */
#include "crs/Units.h"

#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

TUnit* Real(const char* name) { return GlobalUnits().GetByName({utReal}, name); }
TUnit* Paper(const char* name) { return GlobalUnits().GetByName({utPaper}, name); }

TEST(Units, TableShape) {
    TUnits& u = GlobalUnits();
    ASSERT_EQ(u.Count(), 58);
    EXPECT_EQ(u.Items(0)->NameSingular(), "Pixel");
    EXPECT_EQ(u.Items(57)->NamePlural, "Mil_6400");
    // Every named companion exists among units of the same kinds.
    for (int i = 0; i < u.Count(); ++i) {
        TUnit* x = u.Items(i);
        EXPECT_EQ(x->SmallUnitName.empty(), x->SmallUnit() == nullptr) << x->NamePlural;
        if (x->BigUnitName.empty()) {
            EXPECT_EQ(x->BigUnit(), nullptr) << x->NamePlural;
        }
    }
    EXPECT_EQ(Real("Meter")->BigUnit(), Real("Kilometers"));
    EXPECT_EQ(Paper("Centimeters")->SmallUnit(), Paper("Millimeters"));
    EXPECT_NE(Paper("Centimeters")->SmallUnit(), Real("Millimeters"));
}

TEST(Units, LengthAndAreaTexts) {
    struct Case { const char* unit; bool area; double value; int digits; const char* text; };
    // Digits counts significant digits: 123.456 with 4 gives "123.5". Areas use the squared
    // factor, so 0.5 square metres is 0.5 * 100 * 100 = 5000 square centimetres.
    const Case cases[] = {
        {"Meters", false, 1500, 4, "1.5 km"},
        {"Meters", false, 0.25, 4, "25 cm"},
        {"Meters", false, 0, 4, "0 mm"},
        {"Meters", false, 123.456, 4, "123.5 m"},
        {"Meters", false, -2500, 3, "-2.5 km"},
        {"Meters", true, 2500000, 4, "2.5 km\xC2\xB2"},
        {"Meters", true, 0.5, 4, "5000 cm\xC2\xB2"},
        {"Feet", false, 6000, 4, "1.136 mi"},
        {"Feet", false, 0.5, 4, "6 in"},
        {"Kilometers", false, 0.0015, 4, "1.5 m"},
        {"Nautical Miles", false, 3.25, 4, "3.25 nm"},
    };
    for (const auto& c : cases) {
        TUnit* u = Real(c.unit);
        EXPECT_EQ(c.area ? u->ToString2(c.value, c.digits) : u->ToString(c.value, c.digits), c.text)
            << c.unit << " " << c.value;
    }
}

TEST(Units, Pixels) {
    ASSERT_EQ(ScreenPixelSize, 0.25);
    EXPECT_EQ(Paper("Millimeters")->ToPixels(2, 10), 8);
    EXPECT_EQ(Real("Meters")->ToPixels(2, 10), 10);
    // A result under one pixel comes back as 1, so that a thin line does not vanish, while 7.4
    // rounds to 7. One inch is 25.4 / 0.25 = 101.6, rounded to 102.
    EXPECT_EQ(Paper("Pixels")->ToPixels(0.2, 10), 1);
    EXPECT_EQ(Paper("Pixels")->ToPixels(7.4, 10), 7);
    EXPECT_EQ(Paper("Inches")->ToPixels(1, 10), 102);
    EXPECT_EQ(Paper("Points")->ToPixels(0.1, 10), 1);
}

TEST(Units, Lookups) {
    TUnits& u = GlobalUnits();
    EXPECT_EQ(u.GetByAbbrev({utPaper}, "MM"), u.Items(2));
    EXPECT_EQ(u.GetByAbbrev({utReal}, "ft")->NameSingular(), "Foot");
    try {
        u.GetByAbbrev({utReal}, "zz");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Unit \"zz\" not found");
    }
    EXPECT_THROW(u.GetByName({utPaper}, "Kilometers"), Exception);
    EXPECT_EQ(u.Items(2)->GetOldName(), "Millimeters (paper)");
    EXPECT_EQ(u.GetByOldName("Millimeters"), u.Items(5));
    EXPECT_EQ(u.GetByOldName("millimeters (PAPER)"), u.Items(2));
    EXPECT_EQ(u.FindByName({utReal}, "Degrees")->NameSingular(), "Degree");
    // A unit must have every kind in the set: Degrees is real but not a length. FindByName answers
    // null, where GetByName throws.
    EXPECT_EQ(u.FindByName({utReal, utLength}, "Degrees"), nullptr);
    EXPECT_DOUBLE_EQ(static_cast<double>(Real("Feet")->ConvertTo(*Real("Meters"), 10)), 3.048);

    const bool metric = MetricPreference();
    SetMetricPreference(true);
    EXPECT_EQ(u.GetDefUnit({utPaper})->NameSingular(), "Millimeter");
    EXPECT_EQ(u.GetDefUnit({utReal})->NameSingular(), "Meter");
    SetMetricPreference(false);
    EXPECT_EQ(u.GetDefUnit({utPaper})->NameSingular(), "Inch");
    SetMetricPreference(metric);
    EXPECT_EQ(u.GetDefUnit({utReal, utImperial})->NameSingular(), "Foot");
    EXPECT_EQ(u.GetDefUnit({utAngle, utMetric}), nullptr);

    TStringList list;
    u.GetList({utAngle}, list);
    ASSERT_EQ(list.Count(), 10);
    EXPECT_EQ(list[0], "Radians");
    // The list still holds the ten angle names; a count of 5 afterwards shows that it is refilled,
    // not appended to.
    u.GetOldList({utPaper}, list);
    EXPECT_EQ(list.Count(), 5);
    EXPECT_EQ(list[4], "Inches (paper)");
    u.GetList({}, list);
    EXPECT_EQ(list.Count(), 58);
}

TEST(Units, KindIsFixedAfterLoading) {
    try {
        GlobalUnits().Items(0)->SetUnitType({utReal});
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Cannot change unit properties");
    }
}

}  // namespace
}  // namespace tarvik
