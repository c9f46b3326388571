/*
 * Draws texts with font elements onto white bitmaps and judges the result by counting colours, by
 * measuring the box around the painted pixels, or against a golden image. The fixture keeps one
 * style per test, and the fonts are added to that style. Most tests draw through a drawing
 * context; the alignment test and the legend samples go straight to a canvas.
 */
#include "SymbologyTestSupport.h"

#include "crs/Units.h"
#include "platform/rtl/Classes.h"
#include "project/Project.h"
#include "symbology/DrawContext.h"
#include "symbology/ElementDrawing.h"
#include "symbology/Font.h"
#include "symbology/Style.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvik {
namespace {

using namespace symbology_test;


// The smallest rectangle holding the pixels that are not white.
TRect PaintedBox(TQtBitmap& Bitmap) {
    Bitmap.ReleaseCanvas();
    // Starts inside out, so the first painted pixel sets all four sides; an all-white bitmap
    // returns this box unchanged. Right and Bottom are exclusive: a single pixel at (5, 7) gives
    // 5, 7, 6, 8.
    TRect box{Bitmap.Width(), Bitmap.Height(), -1, -1};
    for (int y = 0; y < Bitmap.Height(); ++y)
        for (int x = 0; x < Bitmap.Width(); ++x)
            if (Bitmap.Pixel(x, y) != clWhite) {
                box.Left = std::min(box.Left, x);
                box.Top = std::min(box.Top, y);
                box.Right = std::max(box.Right, x + 1);
                box.Bottom = std::max(box.Bottom, y + 1);
            }
    return box;
}

class FontTest : public ::testing::Test {
protected:
    void SetUp() override { FStyle = Construct<TNewStyle>(&FProject); }
    // Runs before the fixture's members are destroyed, so the style goes while FProject is still
    // alive. The tests never free a font themselves, as it belongs to the style's elements.
    void TearDown() override { FStyle->Free(); }
    TFont* NewFont() { return static_cast<TFont*>(FStyle->StyleElements()->Add(TStyleElementType::etFont)); }
    // A font of Height pixels.
    TFont* PixelFont(double Height) {
        TFont* font = NewFont();
        font->SetUnits(Pixels());
        font->SetHeight(Height);
        return font;
    }
    // Draws the texts through a drawing context the size of the bitmap.
    void Draw(TFont& Font, TQtBitmap& Bitmap, const std::vector<TPoint>& Points, const std::vector<float>& Angles,
              const std::vector<std::string>& Texts) {
        // A new context for each call, so nothing is carried from one text to the next.
        TDrawContext context;
        context.Canvas = Bitmap.Canvas();
        context.PiHeight = Bitmap.Height();
        Font.DrawText(context, Points, Angles, Texts);
    }
    TProject FProject;
    TNewStyle* FStyle = nullptr;
};

TEST_F(FontTest, NewFontDefaultsAndAssignKeepsTheSpacings) {
    TFont* font = NewFont();
    const bool imperial = ImperialUnits(TStyleElement::DefaultUnits());
    EXPECT_EQ(font->Typeface(), "Arial");
    // The default height depends on whether the default units are imperial, so the test accepts
    // the value that fits them.
    EXPECT_DOUBLE_EQ(font->Height(), imperial ? 0.12 : 3);
    EXPECT_EQ(font->Color(), 0x000000u);
    EXPECT_EQ(font->BkColor(), 0xFFFFFFu);
    EXPECT_EQ(font->BkStyle(), TTextBkStyle::tsNone);
    EXPECT_EQ(font->VAlign(), TVAlign::vaCenter);
    EXPECT_EQ(font->HAlign(), THAlign::haCenter);

    TFont* other = PixelFont(20);
    other->SetBold(true);
    other->SetBkStyle(TTextBkStyle::tsBox);
    other->SetVSpacing(5);
    other->SetHSpacing(6);
    // The spacings differ on both sides, 5 and 6 against 1 and the default 0. Assign must copy the
    // other settings and leave these two, so 1 and 0 have to remain.
    font->SetVSpacing(1);
    font->Assign(other);
    EXPECT_TRUE(font->Bold());
    EXPECT_EQ(font->BkStyle(), TTextBkStyle::tsBox);
    EXPECT_EQ(font->Units(), Pixels());
    EXPECT_DOUBLE_EQ(font->VSpacing(), 1);
    EXPECT_DOUBLE_EQ(font->HSpacing(), 0);

    TDrawContext context;
    // A font has one size: its width equals its height in each size type tried here. The context
    // has no canvas set, so the conversion must do without one.
    for (TSizeType type : {TSizeType::stPixels, TSizeType::stCoords, TSizeType::stProjUnits})
        EXPECT_DOUBLE_EQ(font->GetWidth(type, &context), font->GetHeight(type, &context));
    EXPECT_DOUBLE_EQ(font->GetHeight(TSizeType::stPixels, &context), 20);
}

TEST_F(FontTest, HaloBoxAndQuarterTurnMatchGolden) {
    // Top left: "Halo" in black with a yellow halo. Top right: "Box" in blue in a yellow box
    // framed in blue. Right edge: "Down" at 90 degrees, running down the screen.
    auto bitmap = WhiteBitmap(160, 80);
    TFont* halo = PixelFont(16);
    halo->SetBkStyle(TTextBkStyle::tsHalo);
    halo->SetBkColor(clYellow);
    Draw(*halo, *bitmap, {{30, 20}}, {0}, {"Halo"});
    TFont* box = PixelFont(16);
    box->SetBkStyle(TTextBkStyle::tsBox);
    box->SetBkColor(clYellow);
    box->SetColor(clBlue);
    Draw(*box, *bitmap, {{90, 20}}, {0}, {"Box"});
    TFont* down = PixelFont(16);
    Draw(*down, *bitmap, {{140, 40}}, {90}, {"Down"});
    // The counts are loose lower limits that name the part that went missing; the golden image at
    // the end compares the whole picture.
    EXPECT_GT(CountColor(*bitmap, clYellow, Rect(0, 0, 70, 40)), 10) << "halo";
    EXPECT_GT(CountColor(*bitmap, clBlue, Rect(70, 0, 120, 40)), 60) << "frame";
    // The turned text is drawn again on a bitmap of its own, because PaintedBox would otherwise
    // take in the other two texts.
    auto turned = WhiteBitmap(60, 80);
    Draw(*down, *turned, {{30, 40}}, {90}, {"Down"});
    const TRect extent = PaintedBox(*turned);
    EXPECT_GT(extent.Height(), 2 * extent.Width()) << "a quarter turn runs down the screen";
    ExpectGolden(*bitmap, "font-halo-box-turned.png");
}

// A text too small to read, or with nothing but blanks in it, leaves a 3 x 3 dot in the font's
// colour around its point. For the point (20, 20) that is columns and rows 19 to 21: 9 red pixels,
// with the other 1591 still white.
TEST_F(FontTest, TinyAndEmptyTextsAreDots) {
    const struct {
        double Height;
        const char* Text;
        int Painted;
    } cases[] = {{3, "Label", 9}, {2, "", 9}, {12, "", 9}, {12, "  \t", 9}};
    for (const auto& c : cases) {
        TFont* font = PixelFont(c.Height);
        font->SetColor(clRed);
        auto bitmap = WhiteBitmap(40, 40);
        Draw(*font, *bitmap, {{20, 20}}, {0}, {c.Text});
        EXPECT_EQ(CountColor(*bitmap, clRed, Rect(19, 19, 22, 22)), 9) << c.Height << " '" << c.Text << "'";
        EXPECT_EQ(CountColor(*bitmap, clWhite, Rect(0, 0, 40, 40)), 40 * 40 - c.Painted) << c.Height;
    }
    // A text taller than twice the target is not drawn at all.
    TFont* huge = PixelFont(100);
    // Twice the 40-pixel bitmap is 80, so a font of 100 pixels is over the limit and not even a
    // dot appears.
    auto bitmap = WhiteBitmap(40, 40);
    Draw(*huge, *bitmap, {{20, 20}}, {0}, {"X"});
    EXPECT_EQ(CountColor(*bitmap, clWhite, Rect(0, 0, 40, 40)), 40 * 40);
}

TEST_F(FontTest, AlignmentAndLabelsPlaceTheTextAroundItsPoint) {
    // vaBottom: nothing below the point; vaTop: nothing above; a label has its lower-left corner
    // one pixel below the point.
    TFont* font = PixelFont(20);
    font->SetHAlign(THAlign::haLeft);
    const struct {
        TVAlign VAlign;
        bool Label;
    } cases[] = {{TVAlign::vaBottom, false}, {TVAlign::vaTop, false}, {TVAlign::vaCenter, true}};
    for (const auto& c : cases) {
        font->SetVAlign(c.VAlign);
        auto bitmap = WhiteBitmap(80, 80);
        TStringList texts;
        // The "H" reaches up and the "g", "j" and "y" reach below the baseline, so the painted box
        // shows both ends of the line.
        texts.Add("Hgjy");
        const TPoint at{10, 40};
        const float angle = 0;
        // This overload gets a canvas and no drawing context, so the height in pixels is set by
        // hand first. The count of 1 lets the addresses of a single point and angle stand for
        // arrays.
        font->SetPixHeight(20);
        font->DrawText(*bitmap->Canvas(), &at, &angle, texts, 1, c.Label);
        const TRect box = PaintedBox(*bitmap);
        EXPECT_GE(box.Left, 10);
        if (c.Label) {
            // Bottom is exclusive, so 42 means the last painted row is 41, one below the point at
            // row 40.
            EXPECT_LE(box.Bottom, 42);
            EXPECT_GE(box.Bottom, 36);
        } else if (c.VAlign == TVAlign::vaBottom) {
            // Here the last painted row may be 38 to 40, which ends the text at its point give or
            // take a pixel.
            EXPECT_LE(box.Bottom, 41);
            EXPECT_GE(box.Bottom, 39);
        } else {
            EXPECT_GE(box.Top, 39);
            EXPECT_LE(box.Top, 41);
        }
    }
}

TEST_F(FontTest, LegendSampleIsACentredLetterWhateverTheAlignment) {
    // Left: the sample of a right-aligned, top-aligned 12 px font; right: its range sample in red.
    TFont* font = PixelFont(12);
    // Alignment and spacing that would push the letter off centre if the sample used them. They
    // are checked again after both samples, since drawing must leave the font's own settings as
    // they were.
    font->SetHAlign(THAlign::haRight);
    font->SetVAlign(TVAlign::vaTop);
    font->SetHSpacing(3);
    auto bitmap = WhiteBitmap(64, 32);
    font->DrawSample(*bitmap->Canvas(), Bounds(1, 1, 30, 30), {}, nullptr);
    TRangeControlPoints& points = *font->RangeControlPoints();
    points.SetCount(1);
    points.GetItem(0)->SetColorControl(true);
    points.GetItem(0)->SetRangeColor(clRed);
    font->DrawRangeSample(*bitmap->Canvas(), Bounds(33, 1, 30, 30), {}, 0);
    EXPECT_EQ(font->HAlign(), THAlign::haRight);
    EXPECT_EQ(font->VAlign(), TVAlign::vaTop);
    EXPECT_DOUBLE_EQ(font->HSpacing(), 3);
    // Drawn once more alone, so the range sample does not widen the box. The cell covers 1 to 31,
    // which puts its centre at 16; the tolerance is wider vertically than horizontally.
    auto left = WhiteBitmap(32, 32);
    font->DrawSample(*left->Canvas(), Bounds(1, 1, 30, 30), {}, nullptr);
    const TRect box = PaintedBox(*left);
    EXPECT_NEAR((box.Left + box.Right) / 2.0, 16, 1.5);
    EXPECT_NEAR((box.Top + box.Bottom) / 2.0, 16, 2.5);
    int reddish = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 32; x < 64; ++x) {
            const TColor c = bitmap->Pixel(x, y);
            // Counts near-red instead of exact clRed, so softened letter edges count as well:
            // (255, 100, 100) does, while the half-white (255, 128, 128) does not.
            reddish += GetRValue(c) > 200 && GetGValue(c) < 120 && GetBValue(c) < 120;
        }
    EXPECT_GT(reddish, 5) << "the range sample takes the point's colour";
    ExpectGolden(*bitmap, "font-samples.png");
}

}  // namespace
}  // namespace tarvik
