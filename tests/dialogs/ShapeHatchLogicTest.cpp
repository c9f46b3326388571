// The shape text and the shape and hatch dialogs' loading and writing back, without windows.
#include "dialogs/ShapeHatchLogic.h"

#include "dialogs/DialogsTestSupport.h"
#include "geometry/LinesCoordList.h"
#include "symbology/Hatch.h"
#include "symbology/HatchLibrary.h"
#include "symbology/ShapeLibrary.h"
#include "symbology/VectorShape.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using TShapesPtr = dialogs_test::TOwned<TShapes>;
using THatchesPtr = dialogs_test::TOwned<THatches>;

// Gives the point count of each part in list order, so one comparison checks both how many parts
// there are and where the text was split. An empty list gives an empty vector.
std::vector<int32_t> PartSizes(const TLinesCoordList& Points) {
    std::vector<int32_t> Sizes;
    for (int32_t I = 0; I < Points.PartCount(); ++I) Sizes.push_back(Points.GetPart(I));
    return Sizes;
}

// Each row either reads without an exception and gives the listed part sizes, or fails with
// exactly the listed message. Blanks are accepted before "(" but not before a separator or inside
// the brackets, which is why "(0,0), (10,0)" reads and "(0,0) ,(10,0)" does not.
TEST(ShapeText, ValidAndInvalidInputs) {
    const struct {
        const char* Text;
        std::vector<int32_t> Parts;  // part sizes when read
        const char* Error;           // or the message
    } Cases[] = {
        {"(0,0),(10,0);(0,5),(10,5)", {2, 2}, nullptr},
        {"(0,0), (10,0)", {2}, nullptr},
        {" \t\r\n\b(0,0),\r\n(1,1),(2,-2.5)", {3}, nullptr},
        {"(0,0);(1,1);(2,2),(3,3)", {2}, nullptr},  // a part of one point is not kept
        {"", {}, nullptr},
        {"(0,0),(1,1);", {2}, nullptr},
        {"(0,0) ,(10,0)", {}, "\",\" or \";\" expected."},
        {"(1, 2)", {}, "\")\" expected."},
        {"(1 ,2)", {}, "\",\" expected."},
        {"(1;2)", {}, "\",\" expected."},
        {"(1,2", {}, "\")\" expected."},
        {"0,0)", {}, "\"(\" expected."},
        {"(0,0),x", {}, "\"(\" expected."},
        {"(1e5,2)", {}, "\",\" expected."},
        {"(+1,2)", {}, "'' is not a valid floating point value"},
        {"(1.2.3,4)", {}, "'1.2.3' is not a valid floating point value"},
        {"(1,--4)", {}, "'--4' is not a valid floating point value"},
    };
    for (const auto& Case : Cases) {
        // A new list for each case, so points left by one text cannot be counted in the next.
        TLinesCoordList Points(nullptr, 0);
        if (Case.Error) {
            try {
                ReadShapePointsText(Case.Text, Points);
                // Reached when no exception came; without it a bad text that was accepted would
                // pass unnoticed.
                ADD_FAILURE() << Case.Text << " was read";
            } catch (const EConvertError& E) {
                EXPECT_STREQ(E.what(), Case.Error) << Case.Text;
            }
        } else {
            ReadShapePointsText(Case.Text, Points);
            EXPECT_EQ(PartSizes(Points), Case.Parts) << Case.Text;
        }
    }
}

TEST(ShapeText, WrittenAsItIsRead) {
    TLinesCoordList Points(nullptr, 0);
    ReadShapePointsText("(0,0),(10,0),(10,5);(2,2),(3.12345,-3)", Points);
    // Parts are joined by ";" and a line break, and coordinates keep at most three decimals, so
    // 3.12345 comes back as 3.123.
    EXPECT_EQ(ShapePointsText(Points), "(0,0),(10,0),(10,5);\r\n(2,2),(3.123,-3)");
    // The extents span both parts: x runs from 0 to 10, y from -3 in the second part to 5 in the
    // first.
    EXPECT_EQ(ShapeExtentsText(Points), "Extents: 0,-3; 10,5");
    // Trailing zeros are dropped even though two decimals are asked for, and the separator passed
    // in is the one written: 2.5 becomes "2,5".
    EXPECT_EQ(FormatDecimals(10, 2, ',', true), "10");
    EXPECT_EQ(FormatDecimals(2.5, 2, ',', true), "2,5");
    EXPECT_EQ(FormatDecimals(0, 2, '.', true), "");
    // Rounded to three decimals the value is zero, and the minus sign must go with it.
    EXPECT_EQ(FormatDecimals(-0.0001, 3, '.'), "0");
}

class ShapeDialogLogic : public ::testing::Test {
protected:
    TShapesPtr Shapes{TShapes::CreateMain(nullptr)};
};

TEST_F(ShapeDialogLogic, BuiltInShapeKeepsItsOutlineButTakesAHotSpot) {
    // This shape comes from the built-in library, not from the fixture's own list.
    TShape* Square = DefShapes().GetById(-10);
    ASSERT_NE(Square, nullptr);
    TShapeDialogLogic Logic;
    Logic.Load(*Square);
    EXPECT_TRUE(Logic.BuiltIn);
    EXPECT_EQ(Logic.Extents, "Extents: -10,-10; 10,10");
    // The outline is closed by repeating its first point, so four corners make the five points
    // counted after Apply.
    EXPECT_EQ(Logic.Data, "(-10,10),(10,10),(10,-10),(-10,-10),(-10,10)");
    EXPECT_EQ(Logic.HotX, "0");

    Logic.Name = "Renamed";
    Logic.Data = "(0,0),(1,1)";
    Logic.HotX = "2";
    Logic.Apply(*Square);
    // For a built-in shape Apply passes over the new name and the two-point outline and writes the
    // hot spot alone.
    EXPECT_EQ(Square->GetName(), "Square");
    EXPECT_EQ(Square->Points()->PointCount(), 5);
    EXPECT_EQ(Square->HotX(), 2);
    // Puts back the hot spot found at Load, so that later users of the built-in square do not meet
    // the 2 written above.
    Square->SetHotX(0);
}

TEST_F(ShapeDialogLogic, BadTextLeavesTheShapeAsItWas) {
    TShape* Shape = Shapes->Add();
    Shape->SetName("Mine");
    TShapeDialogLogic Logic;
    Logic.Load(*Shape);
    EXPECT_FALSE(Logic.BuiltIn);

    Logic.Name = "  Other  ";
    Logic.Data = "(0,0),(1,1)";
    // First the hot spot is bad while name and outline are good, then the outline is bad while the
    // hot spot is good. Together they show that nothing is written until both have been read,
    // whichever comes first.
    Logic.HotX = "x";
    EXPECT_THROW(Logic.Apply(*Shape), EConvertError);
    Logic.HotX = "1";
    Logic.Data = "(0,0) (1,1)";
    EXPECT_THROW(Logic.Apply(*Shape), EConvertError);
    EXPECT_EQ(Shape->GetName(), "Mine");
    EXPECT_EQ(Shape->HotX(), 0);
    EXPECT_EQ(Shape->Points()->PointCount(), 0);

    Logic.Data = "(0,0),(1,1);\r\n(2,2),(3,3),(4,4)";
    Logic.Apply(*Shape);
    // The name typed before the two failed attempts is still in Logic, and its outer blanks are
    // trimmed on writing.
    EXPECT_EQ(Shape->GetName(), "Other");
    EXPECT_EQ(Shape->HotX(), 1);
    EXPECT_EQ(PartSizes(*Shape->Points()), (std::vector<int32_t>{2, 3}));
}

TEST(HatchDialogLogic, EveryLineIsReadBeforeAnyIsReplaced) {
    THatchesPtr Hatches(THatches::CreateMain(nullptr));
    THatch* Hatch = Hatches->Add();
    Hatch->SetName("Mine");
    Hatch->Lines()->Add()->SetData("45, 0,0, 0,0.25");
    THatchDialogLogic Logic;
    Logic.Load(*Hatch);
    EXPECT_EQ(Logic.UnitSize, "10");
    EXPECT_EQ(Logic.Data, "45, 0,0, 0,0.25\r\n");

    // The second row matters most: its first line is valid, so replacing lines while reading would
    // already have lost the old one.
    const struct {
        const char* UnitSize;
        const char* Data;
        const char* Message;  // a part of the message naming the field or line
    } Bad[] = {
        {"ten", "0, 0,0, 0,1", "Default unit size:"},
        {"5", "0, 0,0, 0,1\r\n90, 0,0, x,1", "Hatch data line 2"},
        {"5", "0, 0,0", "Hatch data line 1"},
    };
    for (const auto& Case : Bad) {
        Logic.UnitSize = Case.UnitSize;
        Logic.Data = Case.Data;
        Logic.Name = "Changed";
        try {
            Logic.Apply(*Hatch);
            ADD_FAILURE() << Case.Data;
        } catch (const EConvertError& E) {
            EXPECT_NE(std::string(E.what()).find(Case.Message), std::string::npos) << E.what();
        }
        EXPECT_EQ(Hatch->GetName(), "Mine");
        EXPECT_EQ(Hatch->DefUnitSize(), 10);
        // Stops the test on a mismatch, because the remaining cases rely on the original line
        // still being there.
        ASSERT_EQ(Hatch->Lines()->Count(), 1);
    }
    // Blank lines are skipped.
    Logic.UnitSize = "2.5";
    // The line break at the end does not add a line either, so the four pieces of text give two
    // hatch lines.
    Logic.Data = "0, 0,0, 0,1\r\n   \r\n90, 0,0, 0,1\r\n";
    Logic.Apply(*Hatch);
    EXPECT_EQ(Hatch->GetName(), "Changed");
    EXPECT_EQ(Hatch->DefUnitSize(), 2.5);
    EXPECT_EQ(Hatch->Lines()->Count(), 2);

    // A built-in hatch is read only.
    THatch* Angle = DefHatches().GetById(-2);
    Logic.Load(*Angle);
    EXPECT_TRUE(Logic.BuiltIn);
    Logic.Data = "";
    Logic.Apply(*Angle);
    // Both lines survive although Data was replaced before Apply.
    EXPECT_EQ(Angle->Lines()->Count(), 2);
}

// The setters return true when the size really changes. They return false for a bad value and also
// for the size already held, so false does not by itself mean an error.
TEST(HatchViewLogic, KeepsTheLastValidSize) {
    THatchViewLogic View;
    EXPECT_TRUE(View.SetUnitSize(10));
    // 10 / 25.4 * 72 is about 28.35, given as the whole number 28.
    EXPECT_EQ(View.UnitPixels(), 28);  // 10 mm at 72 dots per inch
    EXPECT_FALSE(View.SetUnitSize(10));
    EXPECT_FALSE(View.SetUnitSize(0));
    EXPECT_FALSE(View.SetUnitSizeText("abc"));
    EXPECT_FALSE(View.SetUnitSizeText("-3"));
    // After four refusals the size is still the one set first.
    EXPECT_EQ(View.UnitSize(), 10);
    EXPECT_TRUE(View.SetUnitSizeText("2.5"));
    EXPECT_EQ(View.UnitSizeText(), "2.5");
}

}  // namespace
}  // namespace tarvik
