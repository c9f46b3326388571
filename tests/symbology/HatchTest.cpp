#include "symbology/Hatch.h"

#include "SymbologyTestSupport.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/Classes.h"
#include "symbology/HatchLibrary.h"
#include "platform/rtl/ComponentStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using namespace symbology_test;

using THatchPtr = TOwned<THatch>;

THatchPtr MakeHatch(std::initializer_list<const char*> Lines) {
    THatchPtr Hatch(Construct<THatch>());
    for (const char* Line : Lines) Hatch->Lines()->Add()->ReadLine(Line);
    return Hatch;
}

TEST(HatchLine, ReadsAndWritesTheTextForm) {
    const struct {
        const char* Text;
        double AngleDegrees, X, Y, DX, DY;
        std::vector<double> Dashes;
        const char* Written;
    } Cases[] = {
        {"0, 0,0, 0,0.275, 0.2, -0.075", 0, 0, 0, 0, 0.275, {0.2, -0.075}, "0, 0,0, 0,0.275, 0.2, -0.075"},
        {"90, 0,0, 0,1", 90, 0, 0, 0, 1, {}, "90, 0,0, 0,1"},
        {"45,0,0,0,0.125,", 45, 0, 0, 0, 0.125, {}, "45, 0,0, 0,0.125"},
        // An empty field ends the dashes.
        {"0, 0,0, 0,1, 0.5,, 0.25", 0, 0, 0, 0, 1, {0.5}, "0, 0,0, 0,1, 0.5"},
        {" -30 , 1.5,-2 , 0.25,1e-3, 0", -30, 1.5, -2, 0.25, 0.001, {0}, "-30, 1.5,-2, 0.25,0.001, 0"},
    };
    for (const auto& C : Cases) {
        THatchLine Line;
        Line.ReadLine(C.Text);
        EXPECT_NEAR(Line.Angle, C.AngleDegrees * std::numbers::pi / 180, 1e-15) << C.Text;
        EXPECT_EQ(Line.XOrigin, C.X) << C.Text;
        EXPECT_EQ(Line.YOrigin, C.Y) << C.Text;
        EXPECT_EQ(Line.XDelta, C.DX) << C.Text;
        EXPECT_EQ(Line.YDelta, C.DY) << C.Text;
        EXPECT_EQ(Line.Dashes, C.Dashes) << C.Text;
        EXPECT_EQ(Line.WriteLine(), C.Written);
    }
    THatchLine Untouched;
    Untouched.YDelta = 7;
    Untouched.ReadLine("");
    EXPECT_EQ(Untouched.YDelta, 7);
}

TEST(HatchLine, FewerThanFiveNumbersOrTextIsAConversionError) {
    for (const char* Text : {"0, 0,0, 0", "0,,0,0,1", "0, 0,0, x,1", "0, 0,0, 0,1, 0.5, dash"}) {
        THatchLine Line;
        EXPECT_THROW(Line.ReadLine(Text), EConvertError) << Text;
    }
}

TEST(Hatch, HorizontalFamilyAtUnitTenDrawsALineEveryTenPixels) {
    THatchPtr Hatch = MakeHatch({"0, 0,0, 0,1"});
    auto Bitmap = WhiteBitmap(110, 110);
    Hatch->Draw(*Bitmap->Canvas(), Rect(0, 0, 100, 100), 10);
    const std::vector<std::string> R = Rows(*Bitmap);
    for (int Y = 0; Y < 110; ++Y) {
        if (Y <= 100 && Y % 10 == 0)
            EXPECT_EQ(R[Y], std::string(100, '#') + std::string(10, '.')) << Y;
        else
            EXPECT_EQ(R[Y], std::string(110, '.')) << Y;
    }
}

TEST(Hatch, WidensTheRectangleToWholeUnits) {
    THatchPtr Hatch = MakeHatch({"90, 0,0, 0,1"});
    auto Bitmap = WhiteBitmap(40, 40);
    // (13, 13)-(27, 27) widens to (10, 10)-(30, 30): vertical lines at x = 10, 20 and 30.
    Hatch->Draw(*Bitmap->Canvas(), Rect(13, 13, 27, 27), 10);
    const std::vector<std::string> R = Rows(*Bitmap);
    EXPECT_EQ(R[20], "..........#.........#.........#.........");
    EXPECT_EQ(R[5], std::string(40, '.'));
}

TEST(Hatch, AHugeUnitDrawsOnlyWhatTheCanvasShows) {
    // A unit of a million pixels widens (0, 0)-(20, 30) to a square of a million pixels; the
    // lines 10 pixels apart are still drawn where the bitmap shows them, dashes in step (a
    // 4-pixel dash shows five pixels with the end pixel a 1-pixel pen sets).
    const struct {
        const char* Line;
        const char* Row10;
    } Cases[] = {
        {"0, 0,0, 0,0.00001", "#########################"},
        {"0, 0,0, 0,0.00001, 0.000004,-0.000004", "#####...#####...#####..."},
    };
    for (const auto& C : Cases) {
        THatchPtr Hatch = MakeHatch({C.Line});
        auto Bitmap = WhiteBitmap(25, 35);
        Hatch->Draw(*Bitmap->Canvas(), Rect(0, 0, 20, 30), 1000000);
        const std::vector<std::string> R = Rows(*Bitmap);
        for (int Y = 0; Y < 35; ++Y) {
            if (Y % 10 == 0)
                EXPECT_EQ(R[Y].substr(0, 23), std::string(C.Row10).substr(0, 23)) << C.Line << " row " << Y;
            else
                EXPECT_EQ(R[Y], std::string(25, '.')) << C.Line << " row " << Y;
        }
    }
    // A slanted family over the same square ends too.
    THatchPtr Slanted = MakeHatch({"45, 0,0, 0,0.00001"});
    auto Bitmap = WhiteBitmap(25, 35);
    Slanted->Draw(*Bitmap->Canvas(), Rect(0, 0, 20, 30), 1000000);
    EXPECT_NE(Rows(*Bitmap)[17].find('#'), std::string::npos);
}

TEST(Hatch, DashesDotsAndDegenerateFamilies) {
    const struct {
        const char* Line;
        int32_t Unit;
        const char* Row5;  // the row of the line at y = 5 (the widened bottom edge is 10 below)
    } Cases[] = {
        // A dot of length 0 with a 1-pixel pen is one pixel per repetition.
        {"0, 0,0.5, 0,2, 0,-0.4", 10, "#...#...#...#...#........"},
        // Dash 0.2 (2 px, and the end pixel a 1-pixel pen sets), gap 0.2.
        {"0, 0,0.5, 0,2, 0.2,-0.2", 10, "###.###.###.###.###......"},
        // Nothing at unit size 0.
        {"0, 0,0.5, 0,2", 0, "........................."},
        // No spacing: the lines would never leave the rectangle; the first one is drawn once.
        {"0, 0,0.5, 1,0", 10, "####################....."},
        // Dashes that all have length 0 show as a solid line.
        {"0, 0,0.5, 0,2, 0,0", 10, "####################....."},
    };
    for (const auto& C : Cases) {
        THatchPtr Hatch = MakeHatch({C.Line});
        auto Bitmap = WhiteBitmap(25, 12);
        Hatch->Draw(*Bitmap->Canvas(), Rect(0, 0, 20, 10), C.Unit);
        EXPECT_EQ(Rows(*Bitmap)[5], C.Row5) << C.Line;
    }
}

TEST(Hatch, StreamsUnitSizeAndLines) {
    THatchPtr Hatch = MakeHatch({"0, 0,0, 0,0.275, 0.2, -0.075", "90, 0,0, 0,1"});
    Hatch->SetName("Two families");
    TMemoryStream Stream;
    WriteComponent(Stream, *Hatch);
    Stream.Seek(0, TSeekOrigin::soBeginning);
    THatchPtr Copy(Construct<THatch>());
    ReadComponent(Stream, *Copy);
    EXPECT_EQ(Copy->GetName(), "Two families");
    EXPECT_EQ(Copy->DefUnitSize(), 10);
    ASSERT_EQ(Copy->Lines()->Count(), 2);
    EXPECT_EQ(Copy->Lines()->GetItem(0)->WriteLine(), "0, 0,0, 0,0.275, 0.2, -0.075");
    EXPECT_EQ(Copy->Lines()->GetItem(1)->WriteLine(), "90, 0,0, 0,1");

    // A unit size of 0 is not written and reads back as the default 10.
    Hatch->SetDefUnitSize(0);
    TMemoryStream Zero;
    WriteComponent(Zero, *Hatch);
    Zero.Seek(0, TSeekOrigin::soBeginning);
    THatchPtr Back(Construct<THatch>());
    ReadComponent(Zero, *Back);
    EXPECT_EQ(Back->DefUnitSize(), 10);

    // Assign copies name, unit size and lines.
    THatchPtr Assigned(Construct<THatch>());
    Copy->SetDefUnitSize(5);
    Assigned->Assign(Copy.get());
    EXPECT_EQ(Assigned->GetName(), "Two families");
    EXPECT_EQ(Assigned->DefUnitSize(), 5);
    EXPECT_EQ(Assigned->Lines()->Count(), 2);
}

TEST(Hatch, DuplicatingAndDeletingHatches) {
    TScriptedUIServices UI;
    SetUIServices(&UI);
    TOwned<THatches> Hatches(THatches::CreateMain(nullptr));
    THatch* First = Hatches->Add();
    First->SetName("Bricks");
    First->SetDefUnitSize(5);
    First->Lines()->Add()->ReadLine("0, 0,0, 0,1");
    THatch* Copy = First->Duplicate();
    ASSERT_EQ(Hatches->Count(), 2);
    EXPECT_EQ(Copy->GetName(), "Bricks");
    EXPECT_EQ(Copy->DefUnitSize(), 5);
    EXPECT_EQ(Copy->Lines()->Count(), 1);

    UI.AnswerMessage(mrNo);
    EXPECT_FALSE(Copy->DeleteDlg());
    EXPECT_EQ(UI.Prompts().back().Text, "Delete hatch \"Bricks\"?");
    UI.AnswerMessage(mrYes);
    EXPECT_TRUE(Copy->DeleteDlg());
    EXPECT_EQ(Hatches->Count(), 1);
    UI.AnswerMessage(mrYes);
    EXPECT_TRUE(THatch::DeleteHatchesDlg({First, Hatches.get()}));
    EXPECT_EQ(UI.Prompts().back().Text, "Delete selected hatches ?");
    EXPECT_EQ(Hatches->Count(), 0);
    SetUIServices(nullptr);
}

TEST(Hatch, DesignPicturesDrawAtTheUnitSizeOfTheirDotsPerInch) {
    // 10 mm at 36 dots per inch is 14 px: the small picture shows lines at y = 0 and 14.
    THatchPtr Hatch = MakeHatch({"0, 0,0, 0,1"});
    auto Small = Hatch->MakeDesignPicture(false);
    ASSERT_EQ(Small->Width(), 16);
    EXPECT_EQ(Small->Pixel(5, 0), clBlack);
    EXPECT_EQ(Small->Pixel(5, 14), clBlack);
    EXPECT_EQ(Small->Pixel(5, 8), (TColor)RGB(254, 255, 255));
}

}  // namespace
}  // namespace tarvik
