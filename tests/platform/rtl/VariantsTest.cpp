/*
 * Checks how a Variant converts to each basic type and when it refuses, then how Variants pass in
 * and out of an object's registered properties. The first test works on Variants alone and also
 * settles which of them compare equal. The second builds on that equality: it writes a Variant
 * with SetPropValue, reads the property back with GetPropValue and compares the two sides.
 */
#include "platform/rtl/Variants.h"

#include "platform/rtl/TypInfo.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvik {

TEST(Variants, Conversions) {
    // The columns after v are the expected results. True becomes -1 as a number, also when it
    // comes from text, and halves round to the even neighbour: 2.5 gives 2, 3.5 gives 4.
    struct Case {
        Variant v;
        TVarType type;
        bool b;
        int64_t i;
        double d;
        const char* s;
    } cases[] = {
        {Variant(), TVarType::varEmpty, false, 0, 0, ""},
        {Variant(true), TVarType::varBoolean, true, -1, -1, "True"},
        {Variant(false), TVarType::varBoolean, false, 0, 0, "False"},
        {Variant(42), TVarType::varInt64, true, 42, 42, "42"},
        {Variant(int64_t{-9000000000}), TVarType::varInt64, true, -9000000000, -9e9, "-9000000000"},
        {Variant(2.5), TVarType::varDouble, true, 2, 2.5, "2.5"},
        {Variant(3.5), TVarType::varDouble, true, 4, 3.5, "3.5"},
        {Variant(-0.1), TVarType::varDouble, true, 0, -0.1, "-0.1"},
        {Variant(1.0 / 3), TVarType::varDouble, true, 0, 1.0 / 3, "0.333333333333333"},
        {Variant(1e20), TVarType::varDouble, true, 0, 1e20, "1e+20"},
        {Variant("17"), TVarType::varString, true, 17, 17, "17"},
        {Variant(" 1.25 "), TVarType::varString, true, 1, 1.25, " 1.25 "},
        {Variant("true"), TVarType::varString, true, -1, -1, "true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.s);
        EXPECT_EQ(c.v.VarType(), c.type);
        EXPECT_EQ(c.v.AsBoolean(), c.b);
        // 1e20 lies beyond the int64_t limit of about 9.2e18, so the i of its row is a filler; the
        // refusal is checked after the loop.
        if (c.d < 1e19) {
            EXPECT_EQ(c.v.AsInt64(), c.i);
        }
        EXPECT_EQ(c.v.AsDouble(), c.d);
        EXPECT_EQ(c.v.AsString(), c.s);
    }
    EXPECT_THROW(Variant(1e20).AsInt64(), EVariantError);
    EXPECT_THROW(Variant(int64_t{1} << 40).AsInteger(), EVariantError);
    EXPECT_THROW(Variant("abc").AsDouble(), EVariantError);
    EXPECT_THROW(Variant("").AsInt64(), EVariantError);
    try {
        Variant::Null().AsInt64();
        FAIL();
    } catch (const EVariantError& e) {
        EXPECT_EQ(e.Message(), "Could not convert variant of type (Null) into type (Int64)");
    }
    EXPECT_EQ(VarToStr(Variant::Null()), "");
    // Numbers compare by value across types, but the number 2 is not the text "2", and Null
    // differs from an empty Variant.
    EXPECT_TRUE(Variant(2) == Variant(2.0));
    EXPECT_FALSE(Variant(2) == Variant("2"));
    EXPECT_TRUE(Variant::Null() == Variant::Null());
    EXPECT_FALSE(Variant::Null() == Variant());
}

enum class TVarTestMode { vmOff, vmSlow, vmFast };
TARVIK_REGISTER_ENUM(TVarTestMode, "vmOff", "vmSlow", "vmFast");

class TVarTestObject : public TObject {
    TARVIK_CLASS(TVarTestObject)
public:
    bool On = false;
    TVarTestMode Mode = TVarTestMode::vmOff;
    uint8_t Modes = 0;
    int32_t Count = 0;
    double Ratio = 0;
    std::string Name;
};

TARVIK_REGISTER_CLASS(TVarTestObject, TObject) {
    c.Property("On", &TVarTestObject::On);
    c.Property("Mode", &TVarTestObject::Mode);
    c.Set<TVarTestMode>("Modes", &TVarTestObject::Modes, &TVarTestObject::Modes);
    c.Property("Count", &TVarTestObject::Count);
    c.Property("Ratio", &TVarTestObject::Ratio);
    c.Property("Name", &TVarTestObject::Name);
}

TEST(Variants, PropertyValues) {
    TVarTestObject o;
    struct Case {
        const char* prop;
        Variant in;
        Variant out;
    } cases[] = {
        {"On", Variant("True"), Variant(true)},   {"Mode", Variant("vmFast"), Variant("vmFast")},
        {"Mode", Variant(1), Variant("vmSlow")},  {"Modes", Variant("vmOff,vmFast"), Variant("vmOff,vmFast")},
        {"Count", Variant(" 12 "), Variant(12)},  {"Ratio", Variant("0.5"), Variant(0.5)},
        {"Name", Variant(7), Variant("7")},       {"Name", Variant::Null(), Variant("")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prop);
        const TPropInfo& p = GetPropInfo(o, c.prop);
        SetPropValue(o, p, c.in);
        // This checks the type too: Count must come back as the number 12, not as text.
        EXPECT_TRUE(GetPropValue(o, p) == c.out) << GetPropValue(o, p).AsString();
    }
    // Only the "vmOff,vmFast" case writes Modes, so its bits 0 and 2 are still there: 1 + 4 = 5.
    EXPECT_EQ(o.Modes, 5);
    // Text that is no number fails as a Variant conversion, an unknown enumerator name as a
    // property conversion, hence the two exception types.
    EXPECT_THROW(SetPropValue(o, GetPropInfo(o, "Count"), Variant("many")), EVariantError);
    EXPECT_THROW(SetPropValue(o, GetPropInfo(o, "Mode"), Variant("vmWarp")), EPropertyConvertError);
}

}  // namespace tarvik
