/*
 * Registers an enumeration and two related classes through the RTL's macros, then checks what
 * those registrations make possible at run time. Each class gets a description holding its parent
 * and its properties; the tests take it from StaticClassInfo(), or start from an object with
 * GetPropInfo and GetClassInfo. The property descriptions then drive typed reads and writes,
 * conversions from and to text, and the decision whether a value equals its default. A class name
 * alone is enough to create an object.
 */
#include "platform/rtl/TypInfo.h"

#include "platform/rtl/Classes.h"

#include <gtest/gtest.h>

namespace tarvik {

enum class TTypInfoShape : uint8_t { tsCircle, tsSquare, tsTriangle };
// The names stand in the order of the enumerators, which ties text to value: "tsSquare" is the
// second name and belongs to the value 1.
TARVIK_REGISTER_ENUM(TTypInfoShape, "tsCircle", "tsSquare", "tsTriangle");

class TTypInfoBase : public TObject {
    TARVIK_CLASS(TTypInfoBase)
public:
    int GetWidth() const { return FWidth; }
    void SetWidth(int v) { FWidth = v; }
    std::string FName;
    int FWidth = 0;
};

class TTypInfoDerived : public TTypInfoBase {
    TARVIK_CLASS(TTypInfoDerived)
public:
    TTypInfoShape Shape = TTypInfoShape::tsCircle;
    bool Visible = true;
    double Ratio = 0;
    double Created = 0;
    uint32_t Options = 0;
    int64_t Big = 0;
    char Letter = 'a';
    TStringList* Lines() { return &FLines; }
    bool IsRatioStored() const { return Ratio > 0; }

private:
    TStringList FLines;
};

TARVIK_REGISTER_CLASS(TTypInfoBase, TObject) {
    // The default is only something to compare with and does not initialise the field: FWidth
    // starts at 0, so a fresh object does not have its default width.
    c.Property("Width", &TTypInfoBase::GetWidth, &TTypInfoBase::SetWidth).Default(10);
    c.Property("Name", &TTypInfoBase::FName);
}

TARVIK_REGISTER_CLASS(TTypInfoDerived, TTypInfoBase) {
    c.Property("Shape", &TTypInfoDerived::Shape);
    c.Property("Visible", &TTypInfoDerived::Visible).Default(1);
    // Ratio counts as stored only while IsRatioStored() says so: 2.5 is stored, 0 is not.
    c.Property("Ratio", &TTypInfoDerived::Ratio).Stored(&TTypInfoDerived::IsRatioStored);
    c.Property("Created", &TTypInfoDerived::Created).DateTime();
    // The field is a plain uint32_t, so the element type has to be named here; each element takes
    // the bit of its ordinal.
    c.Set<TTypInfoShape>("Options", &TTypInfoDerived::Options, &TTypInfoDerived::Options);
    c.Property("Big", &TTypInfoDerived::Big);
    c.Property("Letter", &TTypInfoDerived::Letter);
    // Only a getter is given, which makes the property read-only: the list is a member of the
    // object, so callers may change its content but not replace it.
    c.Property("Lines", &TTypInfoDerived::Lines);
    // Declared again to change the default: keeps the ancestor's place.
    c.Property("Width", &TTypInfoBase::GetWidth, &TTypInfoBase::SetWidth).Default(5);
}

TEST(TypInfo, PropertiesInDeclarationOrderAncestorsFirst) {
    const TClassInfo& ci = TTypInfoDerived::StaticClassInfo();
    std::vector<std::string> names;
    for (const TPropInfo* p : ci.Properties())
        names.push_back(p->Name);
    EXPECT_EQ(names, (std::vector<std::string>{"Width", "Name", "Shape", "Visible", "Ratio", "Created",
                                               "Options", "Big", "Letter", "Lines"}));
    // Lookup ignores case. The redeclared default lives in the derived description alone, so the
    // base class still answers 10.
    EXPECT_EQ(ci.FindProperty("width")->Default, 5);
    EXPECT_EQ(TTypInfoBase::StaticClassInfo().FindProperty("Width")->Default, 10);
    EXPECT_EQ(ci.Parent(), &TTypInfoBase::StaticClassInfo());
    EXPECT_TRUE(ci.InheritsFrom("TObject"));
    EXPECT_FALSE(TTypInfoBase::StaticClassInfo().InheritsFrom(ci));
}

TEST(TypInfo, KindsFollowTheValueTypes) {
    const TClassInfo& ci = TTypInfoDerived::StaticClassInfo();
    struct Case {
        const char* name;
        TTypeKind kind;
    } cases[] = {
        {"Width", TTypeKind::tkInteger}, {"Name", TTypeKind::tkUString},  {"Shape", TTypeKind::tkEnumeration},
        {"Visible", TTypeKind::tkBool},  {"Ratio", TTypeKind::tkFloat},   {"Options", TTypeKind::tkSet},
        {"Big", TTypeKind::tkInt64},     {"Letter", TTypeKind::tkChar},   {"Lines", TTypeKind::tkClass},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ci.FindProperty(c.name)->Kind, c.kind) << c.name;
    // Both fields are double; the DateTime() mark at registration is what tells a date from a
    // number.
    EXPECT_EQ(ci.FindProperty("Created")->FloatType(), TFloatType::ftDateTime);
    EXPECT_EQ(ci.FindProperty("Ratio")->FloatType(), TFloatType::ftDouble);
    EXPECT_EQ(ci.FindProperty("Lines")->ClassType(), &ClassInfoOf<TStringList>());
    EXPECT_TRUE(ci.FindProperty("Lines")->ClassType()->InheritsFrom("TStrings"));
    EXPECT_FALSE(ci.FindProperty("Lines")->IsWritable());
}

TEST(TypInfo, AccessByNameAndConversions) {
    TTypInfoDerived d;
    // Property names and enumerator names match in any case: "name" finds Name and "TSSQUARE"
    // gives tsSquare.
    SetOrdProp(d, GetPropInfo(d, "Width"), 42);
    SetStrProp(d, GetPropInfo(d, "name"), "Roads");
    SetEnumProp(d, GetPropInfo(d, "Shape"), "TSSQUARE");
    SetSetProp(d, GetPropInfo(d, "Options"), "[tsCircle, tsTriangle]");
    SetFloatProp(d, GetPropInfo(d, "Ratio"), 2.5);
    EXPECT_EQ(d.FWidth, 42);
    EXPECT_EQ(d.FName, "Roads");
    EXPECT_EQ(d.Shape, TTypInfoShape::tsSquare);
    // tsCircle is bit 0 and tsTriangle is bit 2, so the set is 1 + 4 = 5.
    EXPECT_EQ(d.Options, 5u);
    EXPECT_EQ(GetSetProp(d, GetPropInfo(d, "Options"), true), "[tsCircle,tsTriangle]");
    EXPECT_EQ(GetEnumProp(d, GetPropInfo(d, "Visible")), "True");
    EXPECT_DOUBLE_EQ(static_cast<double>(GetFloatProp(d, GetPropInfo(d, "Ratio"))), 2.5);
    EXPECT_TRUE(GetPropInfo(d, "Ratio").IsStored(d));
    d.Ratio = 0;
    EXPECT_FALSE(GetPropInfo(d, "Ratio").IsStored(d));
    EXPECT_EQ(GetObjectProp(d, GetPropInfo(d, "Lines")), d.Lines());

    EXPECT_THROW(GetPropInfo(d, "Nope"), EPropertyError);
    EXPECT_THROW(SetEnumProp(d, GetPropInfo(d, "Shape"), "tsHexagon"), EPropertyConvertError);
    EXPECT_THROW(SetSetProp(d, GetPropInfo(d, "Options"), "[tsCircle,tsOval]"), EPropertyConvertError);
    EXPECT_THROW(SetObjectProp(d, GetPropInfo(d, "Lines"), nullptr), EPropertyError);
}

TEST(TypInfo, DefaultsDecideWhatIsLeftOut) {
    TTypInfoDerived d;
    const TClassInfo& ci = d.StaticClassInfo();
    d.FWidth = 5;
    // Width is compared with the derived default 5, and Visible's true with 1. Name and Created
    // declare no default, yet an empty text and a zero date count as one. Shape gets no such
    // implied default although it holds ordinal 0, and neither does the object property Lines.
    EXPECT_TRUE(IsDefaultPropValue(d, *ci.FindProperty("Width")));
    EXPECT_TRUE(IsDefaultPropValue(d, *ci.FindProperty("Visible")));
    EXPECT_FALSE(IsDefaultPropValue(d, *ci.FindProperty("Shape")));  // no default: always written
    EXPECT_TRUE(IsDefaultPropValue(d, *ci.FindProperty("Name")));
    EXPECT_TRUE(IsDefaultPropValue(d, *ci.FindProperty("Created")));
    EXPECT_FALSE(IsDefaultPropValue(d, *ci.FindProperty("Lines")));
}

TEST(TypInfo, FactoryByClassName) {
    auto obj = CreateObjectByClassName("ttypinfoderived");
    ASSERT_TRUE(obj);
    EXPECT_EQ(obj->ClassName(), "TTypInfoDerived");
    EXPECT_EQ(obj->ClassInfo(), &TTypInfoDerived::StaticClassInfo());
    EXPECT_THROW(CreateObjectByClassName("TNoSuchClass"), EClassNotFound);
    // Classes without their own declaration are found by their class name.
    TStringList sl;
    EXPECT_EQ(GetClassInfo(sl).ClassName(), "TStringList");
    EXPECT_EQ(CreateObjectByClassName("TStringList")->ClassName(), "TStringList");
    // A class that only borrows a registered name does not get that class's description.
    struct TImpostor : TObject {
        std::string ClassName() const override { return "TTypInfoDerived"; }
    } impostor;
    EXPECT_EQ(GetClassInfo(impostor).ClassName(), "TObject");
}

}  // namespace tarvik
