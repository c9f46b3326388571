// The colour picker's models without its window: the conversions, the palette, the bars and
// the wheel, the edits, and the custom colours kept in the settings.
#include "dialogs/ColourModel.h"

#include "platform/os/Registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// Expected numbers from Python's colorsys (hue x 360, saturation and value x 255, rounded
// half to even): python3 -c "import colorsys; print(colorsys.rgb_to_hsv(r/255, g/255, b/255))"
TEST(ColourModel, RGBToHSVAndBackAgreeWithColorsys) {
    const struct {
        TRGBChannels RGB;
        THSV HSV;
    } Cases[] = {
        {{0, 0, 0}, {0, 0, 0}},            {{255, 255, 255}, {0, 0, 255}},     {{128, 128, 128}, {0, 0, 128}},
        {{255, 0, 0}, {0, 255, 255}},      {{255, 255, 0}, {60, 255, 255}},    {{0, 255, 0}, {120, 255, 255}},
        {{0, 255, 255}, {180, 255, 255}},  {{0, 0, 255}, {240, 255, 255}},     {{255, 0, 255}, {300, 255, 255}},
        {{255, 0, 1}, {360, 255, 255}},    {{200, 100, 50}, {20, 191, 200}},   {{12, 200, 180}, {174, 240, 200}},
        {{90, 30, 200}, {261, 217, 200}},
    };
    for (const auto& Case : Cases) {
        const THSV Got = RGBToHSV(Case.RGB);
        EXPECT_EQ(Got.Hue, Case.HSV.Hue) << Case.RGB.Red << "," << Case.RGB.Green << "," << Case.RGB.Blue;
        EXPECT_EQ(Got.Saturation, Case.HSV.Saturation);
        EXPECT_EQ(Got.Value, Case.HSV.Value);
    }
    const struct {
        THSV HSV;
        TRGBChannels RGB;
    } Back[] = {
        {{360, 255, 255}, {255, 0, 0}}, {{0, 255, 255}, {255, 0, 0}},     {{60, 255, 255}, {255, 255, 0}},
        {{120, 255, 128}, {0, 128, 0}}, {{180, 128, 255}, {127, 255, 255}}, {{240, 255, 255}, {0, 0, 255}},
        {{300, 255, 255}, {255, 0, 255}}, {{359, 255, 255}, {255, 0, 4}},  {{30, 0, 77}, {77, 77, 77}},
    };
    for (const auto& Case : Back) {
        const TRGBChannels Got = HSVToRGB(Case.HSV);
        EXPECT_EQ(Got.Red, Case.RGB.Red) << Case.HSV.Hue << "," << Case.HSV.Saturation << "," << Case.HSV.Value;
        EXPECT_EQ(Got.Green, Case.RGB.Green);
        EXPECT_EQ(Got.Blue, Case.RGB.Blue);
        // The painting conversion agrees at the sector edges.
        if (Case.HSV.Hue % 60 == 0 && Case.HSV.Saturation == 255 && Case.HSV.Value == 255) {
            const TRGBChannels Fast = HSVToRGBFast(Case.HSV);
            EXPECT_EQ(ColourOf(Fast), ColourOf(Got));
        }
    }
}

TEST(ColourModel, PaletteCornersAndCells) {
    const TQuickColours& Q = QuickColours();
    EXPECT_EQ(Q[0][0], RGB(0, 0, 0));
    EXPECT_EQ(Q[0][32], RGB(255, 255, 255));
    EXPECT_EQ(Q[0][1], RGB(8, 8, 8));
    // Row 7 is fully saturated; its last column has hue 360, which is red.
    EXPECT_EQ(Q[7][32], RGB(255, 0, 0));
    // Row 1 is the palest: saturation 1/7.
    EXPECT_EQ(Q[1][32], RGB(255, 219, 219));

    // A 330 x 80 image has cells of 10 pixels; presses map to cells, outside selects nothing.
    TColor C = 0;
    ASSERT_TRUE(QuickColourAt(330, 80, 0, 0, C));
    EXPECT_EQ(C, RGB(0, 0, 0));
    ASSERT_TRUE(QuickColourAt(330, 80, 329, 5, C));
    EXPECT_EQ(C, RGB(255, 255, 255));
    EXPECT_FALSE(QuickColourAt(340, 80, 335, 5, C));
    EXPECT_FALSE(QuickColourAt(330, 80, 5, 80, C));
}

TEST(ColourModel, BarsAndWheelMapPointsToNumbers) {
    EXPECT_EQ(BarNumberAt(cbHue, 255, 256), 358);
    EXPECT_EQ(BarNumberAt(cbHue, 400, 256), 360);
    EXPECT_EQ(BarNumberAt(cbRed, -5, 256), 0);
    EXPECT_EQ(BarNumberAt(cbRed, 128, 256), 127);
    EXPECT_EQ(BarColour(cbRed, 255, 256, {}), RGB(255, 0, 0));
    EXPECT_EQ(BarColour(cbValue, 0, 256, {0, 255, 255}), RGB(0, 0, 0));
    EXPECT_EQ(ValueBarAt(0, 178), 255);
    EXPECT_EQ(ValueBarAt(178, 178), 0);

    // Right of the centre is hue 0, up is 90; the rim and beyond are saturation 255.
    THSV Right = WheelPress(178, 89, 178);
    EXPECT_EQ(Right.Hue, 0);
    EXPECT_EQ(Right.Saturation, 255);
    THSV Up = WheelPress(89, 44, 178);
    EXPECT_EQ(Up.Hue, 90);
    EXPECT_EQ(Up.Saturation, 129);
    THSV At;
    EXPECT_FALSE(WheelColourAt(0, 0, 178, At));
    ASSERT_TRUE(WheelColourAt(89, 89, 178, At));
    EXPECT_EQ(At.Saturation, 0);
}

TEST(ColourModel, EditsTakeWholeNumbersInRangeOnly) {
    TColourPickerLogic Logic;
    Logic.SetRGB({255, 0, 0});
    const struct {
        TColourPickerLogic::TField Field;
        const char* Text;
        bool Taken;
        int32_t Then;
    } Cases[] = {
        {TColourPickerLogic::fHue, "400", false, 0},  {TColourPickerLogic::fHue, "-1", false, 0},
        {TColourPickerLogic::fHue, "12.5", false, 0}, {TColourPickerLogic::fHue, "abc", false, 0},
        {TColourPickerLogic::fHue, "360", true, 360}, {TColourPickerLogic::fRed, "256", false, 255},
        {TColourPickerLogic::fRed, " 17 ", true, 17},
    };
    for (const auto& Case : Cases) {
        EXPECT_EQ(Logic.ApplyFieldText(Case.Field, Case.Text), Case.Taken) << Case.Text;
        EXPECT_EQ(Logic.Field(Case.Field), Case.Then) << Case.Text;
    }
    // Hue 360 is the colour of hue 0.
    TColourPickerLogic Zero;
    Zero.SetHSV({0, 255, 255});
    TColourPickerLogic Full;
    Full.SetHSV({360, 255, 255});
    EXPECT_EQ(Zero.Colour(), Full.Colour());

    // No colour keeps the channels; any change of the colour unticks it.
    Full.SetColour(NoColour);
    EXPECT_EQ(Full.Colour(), NoColour);
    Full.ApplyFieldText(TColourPickerLogic::fGreen, "10");
    EXPECT_EQ(Full.Colour(), RGB(255, 10, 0));
    // A grey has hue 0 and saturation 0.
    Full.SetColour(RGB(77, 77, 77));
    EXPECT_EQ(Full.HSV().Hue, 0);
    EXPECT_EQ(Full.HSV().Saturation, 0);
}

TEST(ColourModel, CustomColoursAreKeptAsSixteenEntries) {
    TMemorySettingsStore Store;
    TSettingsStore& Before = SettingsStore();
    SetSettingsStore(&Store);
    EXPECT_EQ(CustomColourEntry(8, 0xC0C0C0), "ColorI=C0C0C0");
    EXPECT_EQ(CustomColourEntry(0, RGB(255, 0, 0)), "ColorA=0000FF");
    // Nothing stored yet: the defaults.
    EXPECT_EQ(LoadCustomColours(), DefaultCustomColours());

    std::vector<TColor> Mine = DefaultCustomColours();
    Mine[0] = RGB(1, 2, 3);
    Mine[15] = RGB(200, 100, 50);
    SaveCustomColours(Mine);
    TRegistry Registry;
    ASSERT_TRUE(Registry.OpenKeyReadOnly("\\Software\\Tarvik GIS\\Colours"));
    std::vector<std::string> Names = Registry.GetValueNames();
    std::sort(Names.begin(), Names.end());
    ASSERT_EQ(Names.size(), 16u);
    EXPECT_EQ(Names[0], "ColorA=030201");
    EXPECT_EQ(Names[15], "ColorP=3264C8");
    EXPECT_EQ(Registry.ReadString(Names[0]), "");
    EXPECT_EQ(LoadCustomColours(), Mine);

    // Entries that are none, and letters beyond P, are ignored.
    int Index;
    TColor Colour;
    EXPECT_FALSE(ParseCustomColourEntry("ColorQ=000000", Index, Colour));
    EXPECT_FALSE(ParseCustomColourEntry("ColorA=00000G", Index, Colour));
    EXPECT_FALSE(ParseCustomColourEntry("Colour", Index, Colour));
    SetSettingsStore(&Before);
}

}  // namespace
}  // namespace tarvik
