// The sheet in its three modes on a printer with chosen resolution and unprintable strips, the
// paper names, and the borders of framed boxes measured and drawn.
#include "layout/Page.h"

#include "crs/Units.h"
#include "platform/gui/QtCanvas.h"
#include "platform/os/Printers.h"
#include "platform/rtl/Classes.h"
#include "support/RaisedMessage.h"
#include "support/TestPrinter.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tarvik {
namespace {

TEST(Page, UpdateInEachMode) {
    struct TCase {
        const char* What;
        int32_t Dpi;
        double StripMm;  // unprintable left strip
        double LeftMargin;
        bool Printing;
        TRect PageRect;
        double LeftMarginAfter;
        int32_t MarginLeftPx;
    };
    const TCase cases[] = {
        {"A4 at 300 dpi, no strip", 300, 0, 0, true, {0, 0, 2479, 3507}, 0, 0},
        {"A4 at 600 dpi", 600, 0, 0, true, {0, 0, 4960, 7015}, 0, 0},
        {"a 4 mm strip raises 0 mm", 300, 4, 0, true, {0, 0, 2479, 3507}, 47 / (300 / 25.4), 47},
        {"a 4 mm strip leaves 10 mm", 300, 4, 10, true, {0, 0, 2479, 3507}, 10, 118},
        {"600 dpi, 4 mm strip", 600, 4, 0, true, {0, 0, 4960, 7015}, 94 / (600 / 25.4), 94},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TTestPrinter printer(210, 297, c.Dpi, c.StripMm);
        TUseTestPrinter use(printer);
        TPage page;
        page.LeftMargin = c.LeftMargin;
        page.Printing = c.Printing;
        page.Update();
        EXPECT_EQ(page.PageRect, c.PageRect);
        EXPECT_DOUBLE_EQ(page.XPaperFactor, c.Dpi / 25.4);
        EXPECT_DOUBLE_EQ(page.XPixelSize(), 25.4 / c.Dpi);
        EXPECT_NEAR(page.LeftMargin, c.LeftMarginAfter, 1e-9);
        EXPECT_EQ(page.MarginRect.Left, c.MarginLeftPx);
        EXPECT_EQ(page.MarginRect.Right, c.PageRect.Right);
    }
}

TEST(Page, PreviewFitsAndCentresTheSheet) {
    TTestPrinter printer(210, 297, 300, 4, 4, 4, 4);
    TUseTestPrinter use(printer);
    TPage page;
    page.ScreenRect = TRect{0, 0, 800, 600};
    page.SetPreviewing(true);
    // Height is the tighter axis: (600 - 10) / 3507.
    EXPECT_DOUBLE_EQ(page.YPreviewFactor, 590.0 / 3507);
    EXPECT_DOUBLE_EQ(page.XPreviewFactor, page.YPreviewFactor);
    const TRect& p = page.PageRect;
    EXPECT_EQ(p.Top, 5);
    EXPECT_EQ(p.Bottom, 595);
    EXPECT_LE(std::abs((p.Left - 0) - (800 - p.Right)), 1) << "centred across";
    EXPECT_GT(page.PrintRect.Left, p.Left);

    // Zoom 2 at the sheet's centre puts that centre at the window's centre.
    page.PreviewZoom = 2;
    page.PreviewZoomH = page.PreviewZoomV = 0.5;
    page.Update();
    EXPECT_DOUBLE_EQ(page.XPreviewFactor, 2 * 590.0 / 3507);
    EXPECT_NEAR((page.PageRect.Left + page.PageRect.Right) / 2.0, 400, 1);
    EXPECT_NEAR((page.PageRect.Top + page.PageRect.Bottom) / 2.0, 300, 1);

    // Back on the screen: factors and zoom 1, all three rectangles the window.
    page.SetPreviewing(false);
    EXPECT_EQ(page.PreviewZoom, 1);
    EXPECT_EQ(page.XPreviewFactor, 1);
    EXPECT_EQ(page.PageRect, page.ScreenRect);
    EXPECT_EQ(page.PrintRect, page.ScreenRect);
    EXPECT_EQ(page.MarginRect, page.ScreenRect);
    EXPECT_DOUBLE_EQ(page.XPixelSize(), ScreenPixelSize);
}

TEST(Page, PreviewWithoutAPrinterIsRefused) {
    TPrinter* previous = HasPrinter() ? &Printer() : nullptr;
    SetPrinter(nullptr);
    TPage page;
    EXPECT_EQ(RaisedMessage([&] { page.SetPreviewing(true); }), "Could not find a default printer.");
    EXPECT_FALSE(page.Previewing());
    SetPrinter(previous);
}

TEST(Page, PaperNames) {
    struct TCase {
        int32_t Code;
        const char* Name;
    };
    // The true sizes, where the printer drivers' old names had them wrong.
    const TCase cases[] = {{1, "Letter 8.5 x 11 in"},         {5, "Legal 8.5 x 14 in"},
                           {9, "A4 210 x 297 mm"},            {12, "B4 (JIS) 257 x 364 mm"},
                           {38, "6 3/4 Envelope 3.625 x 6.5 in"}, {48, "RESERVED--DO NOT USE"},
                           {57, "SuperA/SuperA/A4 227 x 356 mm"}, {68, "A3 Extra Transverse 322 x 445 mm"}};
    for (const TCase& c : cases) EXPECT_EQ(PaperCodeName(c.Code), c.Name);
    for (int32_t code = 1; code <= 68; ++code) EXPECT_FALSE(PaperCodeName(code).empty()) << code;

    TTestPrinter printer(100, 50, 300, 0, 0, 0, 0, 9);
    TUseTestPrinter use(printer);
    TPage page;
    page.Printing = true;
    page.Update();
    EXPECT_EQ(page.PaperSize(), "A4 210 x 297 mm");
    printer.SetPaperCode(256);
    EXPECT_EQ(page.PaperSize(), "Custom (100 x 50 mm)");
    TStringList names;
    EXPECT_EQ(page.GetPaperNames(names), 66) << "all but the two reserved codes";
}

// Insets of the frame codes: T = 2, S = 3, K = 5.
TEST(Page, DrawFrameInsets) {
    struct TCase {
        int32_t L, T, R, B, Radius;
        TRect Inner;
    };
    const TCase cases[] = {
        {1, 1, 1, 1, 0, {12, 22, 98, 78}},  {4, 4, 4, 4, 0, {20, 30, 90, 70}},  {2, 0, 2, 0, 0, {17, 20, 93, 80}},
        {3, 3, 3, 3, 0, {20, 30, 90, 70}},  {9, 1, 0, 0, 0, {10, 22, 100, 80}}, {2, 2, 2, 2, 4, {17, 27, 93, 73}},
        {0, 0, 0, 0, 4, {10, 20, 100, 80}}, {7, 7, 7, 7, 4, {20, 30, 90, 70}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.L << c.T << c.R << c.B << " r" << c.Radius);
        TRect measured{10, 20, 100, 80};
        TPage::DrawFrame(nullptr, measured, c.L, c.T, c.R, c.B, clBlack, TPage::KNoFill, 2, 5, 3, c.Radius);
        EXPECT_EQ(measured, c.Inner);
        QImage image(120, 100, QImage::Format_RGB32);
        image.fill(Qt::white);
        TQtCanvas canvas(&image);
        TRect drawn{10, 20, 100, 80};
        TPage::DrawFrame(&canvas, drawn, c.L, c.T, c.R, c.B, clBlack, TPage::KNoFill, 2, 5, 3, c.Radius);
        EXPECT_EQ(drawn, measured) << "drawing changes the rectangle as measuring does";
    }
}

// The square form, pixel by pixel: code 2 on the left (2 px, a 3 px gap, 2 px), code 4 at the
// top (5 px, gap, 2 px), the background inside.
TEST(Page, SquareFramePixels) {
    QImage image(60, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        TQtCanvas canvas(&image);
        TRect r{10, 10, 49, 49};
        TPage::DrawFrame(&canvas, r, 2, 4, 0, 0, clBlack, RGB(0, 255, 0), 2, 5, 3, 0);
        EXPECT_EQ(r, (TRect{17, 20, 49, 49}));
    }
    const auto px = [&](int x, int y) { return image.pixel(x, y) & 0xFFFFFF; };
    const QRgb black = 0, green = 0x00FF00, white = 0xFFFFFF;
    // A row below the top bands: left outer line, gap, inner line, background.
    const QRgb row[] = {white, black, black, green, green, green, black, black, green};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(px(9 + i, 30), row[i]) << "x " << 9 + i;
    // A column right of the left bands: top outer band 5, gap 3, inner 2, background.
    for (int y = 10; y < 15; ++y) EXPECT_EQ(px(30, y), black) << y;
    for (int y = 15; y < 18; ++y) EXPECT_EQ(px(30, y), green) << y;
    for (int y = 18; y < 20; ++y) EXPECT_EQ(px(30, y), black) << y;
    EXPECT_EQ(px(30, 20), green);
    EXPECT_EQ(px(49, 49), green) << "right and bottom are inclusive";
    EXPECT_EQ(px(50, 50), white);
}

// The rounded form: the corner stays clear, the sides are drawn, nothing outside the box.
TEST(Page, RoundedFramePixels) {
    QImage image(60, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        TQtCanvas canvas(&image);
        TRect r{10, 10, 49, 49};
        TPage::DrawFrame(&canvas, r, 1, 1, 1, 1, clBlack, RGB(0, 255, 0), 2, 5, 3, 8);
        EXPECT_EQ(r, (TRect{12, 12, 47, 47}));
    }
    const auto px = [&](int x, int y) { return image.pixel(x, y) & 0xFFFFFF; };
    EXPECT_EQ(px(10, 10), 0xFFFFFFu) << "the corner is rounded off";
    EXPECT_EQ(px(10, 30), 0u) << "left side";
    EXPECT_EQ(px(30, 49), 0u) << "bottom side, inclusive";
    EXPECT_EQ(px(30, 47), 0x00FF00u) << "a 2-pixel line inside the box";
    EXPECT_EQ(px(30, 30), 0x00FF00u) << "filled inside";
    EXPECT_EQ(px(50, 30), 0xFFFFFFu);
}

}  // namespace
}  // namespace tarvik
