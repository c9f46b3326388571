#include "app/ImageSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvik {
namespace {

// The map panel's way of filling the dialog: an 800 x 600 picture printed 8 x 6 inches.
TBitmapSettings ShownBitmapSettings(bool SameValues) {
    TBitmapSettings s;
    s.SameValues = SameValues;
    s.SetPhysicalWidth(800);
    s.SetPhysicalHeight(600);
    s.SetActualWidth(203.2);
    s.SetActualHeight(152.4);
    s.FormShow();
    return s;
}

TJpegSettings ShownJpegSettings() {
    TJpegSettings s;
    s.SetPhysicalWidth(800);
    s.SetPhysicalHeight(600);
    s.SetActualWidth(203.2);
    s.SetActualHeight(152.4);
    s.SetHorizontalDPI(100);
    s.SetVerticalDPI(100);
    s.FormShow();
    return s;
}

TEST(ImageSettingsTest, FormattingAndRounding) {
    EXPECT_EQ(FormatTwoDecimals(10), "10");
    EXPECT_EQ(FormatTwoDecimals(100.456), "100.46");
    EXPECT_EQ(FormatTwoDecimals(0), "0");
    EXPECT_EQ(FormatTwoDecimals(0, false), "");
    EXPECT_EQ(FormatTwoDecimals(0.5, false), ".5");
    EXPECT_EQ(RoundEven(2.5), 2);
    EXPECT_EQ(RoundEven(3.5), 4);
    EXPECT_EQ(RoundEven(-2.5), -2);
}

TEST(ImageSettingsTest, BitmapPixelWidthDoublesTheResolution) {
    struct Case {
        bool SameValues;
        double Height, HDPI, VDPI;
    };
    // Aspect on: the printed size stays and the resolution follows; "Same values" makes the
    // height follow the doubled vertical resolution too.
    const std::vector<Case> cases = {{true, 1200, 200, 200}, {false, 600, 200, 100}};
    for (const Case& c : cases) {
        TBitmapSettings s = ShownBitmapSettings(c.SameValues);
        ASSERT_DOUBLE_EQ(s.HorizontalDPI(), 100);
        s.PWidthEditChange("1600");
        EXPECT_DOUBLE_EQ(s.PhysicalWidth(), 1600) << c.SameValues;
        EXPECT_DOUBLE_EQ(s.PhysicalHeight(), c.Height) << c.SameValues;
        EXPECT_DOUBLE_EQ(s.HorizontalDPI(), c.HDPI) << c.SameValues;
        EXPECT_DOUBLE_EQ(s.VerticalDPI(), c.VDPI) << c.SameValues;
        EXPECT_DOUBLE_EQ(s.ActualWidth(), 203.2) << c.SameValues;
        EXPECT_DOUBLE_EQ(s.ActualHeight(), 152.4) << c.SameValues;
        EXPECT_EQ(s.HDPIText, "200");
        EXPECT_EQ(s.PWidthText, "1600") << "the typed text stays as typed";
    }
}

TEST(ImageSettingsTest, BitmapUnitsBoxesAndRefusedText) {
    TBitmapSettings s = ShownBitmapSettings(true);
    s.SetActualWidth(254);
    s.InRadioClick();
    EXPECT_EQ(s.AWidthText, "10");
    EXPECT_EQ(s.AWidthPos, 10);
    EXPECT_DOUBLE_EQ(s.ActualWidth(), 254) << "switching the unit recalculates nothing";
    // Typed inches are kept in millimetres.
    s.AWidthEditChange("5");
    EXPECT_DOUBLE_EQ(s.ActualWidth(), 127);
    s.MmRadioClick();
    EXPECT_EQ(s.AWidthText, "127");
    // Letters and an empty box leave every value as it was.
    const double w = s.PhysicalWidth(), a = s.ActualWidth(), d = s.HorizontalDPI();
    for (const char* text : {"abc", "", "12x", "1.5e"}) {
        s.PWidthEditChange(text);
        s.AWidthEditChange(text);
        s.HDPIEditChange(text);
        EXPECT_DOUBLE_EQ(s.PhysicalWidth(), w) << text;
        EXPECT_DOUBLE_EQ(s.ActualWidth(), a) << text;
        EXPECT_DOUBLE_EQ(s.HorizontalDPI(), d) << text;
    }
    // Up-downs keep their ranges while the boxes show the value.
    s.SetPhysicalWidth(50000);
    EXPECT_EQ(s.PWidthPos, 30000);
    // Before the form shows, typing is not taken.
    TBitmapSettings fresh;
    fresh.PWidthEditChange("640");
    EXPECT_DOUBLE_EQ(fresh.PhysicalWidth(), 0);
}

// An up-down press steps the number in its box (or its last position when the box holds none)
// within the box's range, and the new number is taken as if typed.
TEST(ImageSettingsTest, BitmapUpDownsStepTheBoxes) {
    using TUpDown = TBitmapSettings::TUpDown;
    struct Case {
        TUpDown Which;
        const char* Typed;  // into the box first; null types nothing
        int Delta;
        std::string Shown;
        double PWidth, AWidth, HDPI;  // below 0: not checked
    };
    // From 800 px, 203.2 mm, 100 dpi, "Same values" on.
    const std::vector<Case> cases = {
        {TUpDown::PWidth, nullptr, 1, "801", 801, 203.2, 100.125},
        {TUpDown::PWidth, "1", -1, "1", 1, 203.2, 0.125},            // the floor of the range
        {TUpDown::PWidth, "30000", 1, "30000", 30000, 203.2, 3750},  // the ceiling
        {TUpDown::PWidth, "abc", 1, "801", 801, 203.2, 100.125},     // no number: from the position
        // 203.2 is no whole number: from the position, 203 (the resolution and the height follow
        // as for typing, checked elsewhere).
        {TUpDown::AWidth, nullptr, 1, "204", -1, 204, -1},
        {TUpDown::HDPI, nullptr, -1, "99", 99 * 203.2 / 25.4, 203.2, 99},
        {TUpDown::HDPI, "0", -1, "0", 800, 203.2, 0},
    };
    for (const Case& c : cases) {
        TBitmapSettings s = ShownBitmapSettings(true);
        std::string* box = c.Which == TUpDown::PWidth   ? &s.PWidthText
                           : c.Which == TUpDown::AWidth ? &s.AWidthText
                                                        : &s.HDPIText;
        if (c.Typed) *box = c.Typed;
        s.UpDownClick(c.Which, c.Delta);
        EXPECT_EQ(*box, c.Shown) << c.Shown;
        if (c.PWidth >= 0) {
            EXPECT_NEAR(s.PhysicalWidth(), c.PWidth, 1e-9) << c.Shown;
        }
        EXPECT_NEAR(s.ActualWidth(), c.AWidth, 1e-9) << c.Shown;
        if (c.HDPI >= 0) {
            EXPECT_NEAR(s.HorizontalDPI(), c.HDPI, 1e-9) << c.Shown;
        }
    }
    // In inches the printed size steps by whole inches.
    TBitmapSettings s = ShownBitmapSettings(true);
    s.InRadioClick();
    s.UpDownClick(TUpDown::AWidth, 1);
    EXPECT_EQ(s.AWidthText, "9");
    EXPECT_DOUBLE_EQ(s.ActualWidth(), 9 * 25.4);
}

TEST(ImageSettingsTest, JpegPrintedSizeDecidesThePixels) {
    TJpegSettings s = ShownJpegSettings();
    s.AWidthEditChange("254");
    EXPECT_EQ(s.PhysicalWidth(), 1000);
    EXPECT_EQ(s.PhysicalHeight(), 750);
    EXPECT_DOUBLE_EQ(s.ActualHeight(), 190.5);
    EXPECT_EQ(s.HorizontalDPI(), 100) << "the resolution is fixed";
    EXPECT_EQ(s.PWidthText, "1000");
    EXPECT_EQ(s.AHeightText, "190.5");

    // With the pixel size fixed instead, the resolution follows.
    TJpegSettings f = ShownJpegSettings();
    f.PSizeFix = true;
    f.DPIFix = false;
    f.AWidthEditChange("406.4");
    EXPECT_EQ(f.PhysicalWidth(), 800);
    EXPECT_EQ(f.HorizontalDPI(), 50);

    // Letters leave the size as it was.
    TJpegSettings l = ShownJpegSettings();
    for (const char* text : {"abc", "", "7mm"}) {
        l.AWidthEditChange(text);
        l.PWidthEditChange(text);
        EXPECT_DOUBLE_EQ(l.ActualWidth(), 203.2) << text;
        EXPECT_EQ(l.PhysicalWidth(), 800) << text;
    }
}

TEST(ImageSettingsTest, JpegQualityBoxAndTrack) {
    struct Case {
        const char* Typed;
        int Position;
        const char* Shown;
    };
    const std::vector<Case> cases = {
        {"150", 100, "100"}, {"40", 40, "40"}, {"-5", 0, "0"}, {"abc", 0, "0"}, {"", 0, ""}};
    for (const Case& c : cases) {
        TJpegSettings s = ShownJpegSettings();
        s.QualityEditChange(c.Typed);
        EXPECT_EQ(s.Quality(), c.Position) << c.Typed;
        EXPECT_EQ(s.QualityText, c.Shown) << c.Typed;
    }
    TJpegSettings s = ShownJpegSettings();
    EXPECT_EQ(s.Quality(), 85);
    s.QualityTrackChange(60);
    EXPECT_EQ(s.QualityText, "60");
}

}  // namespace
}  // namespace tarvik
