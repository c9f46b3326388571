// The report page writer: positions and margins in device pixels, lines and pages, wrapped
// text and blocks taller than a page, boxes whose text shrinks to fit, pictures in boxes and a
// three-page report printed into a PDF read back with poppler's pdfinfo and pdftotext.
#include "layout/PrintPage.h"

#include "platform/gui/QtCanvas.h"
#include "platform/gui/QtPrinter.h"
#include "platform/os/UIServices.h"
#include "support/NullCanvas.h"
#include "support/ScratchFolder.h"

#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace tarvik {
namespace {

constexpr int32_t Dpi = 600;

// A canvas with fixed metrics: each character is as wide as half the font height, a line as
// high as the font; wrapping breaks at blanks. It records what it draws.
class TMetricCanvas : public TNullCanvas {
public:
    TMetricCanvas() : TNullCanvas(4960, 7016, Dpi) { Font.Height = -10; }

    struct TCall {
        std::string What;
        TRect R;
        int32_t FontHeight;
        std::string Text;
    };
    std::vector<TCall> Calls;
    TRect Clip{};

    int32_t CharWidth() const { return std::max(1, std::abs(Font.Height) / 2); }
    TSize TextExtent(std::string_view t) override {
        return {static_cast<int32_t>(t.size()) * CharWidth(), std::abs(Font.Height)};
    }
    TTextMetric GetTextMetrics() override {
        TTextMetric tm;
        tm.Height = std::abs(Font.Height);
        return tm;
    }
    // Word-wrapped lines of at most r's width; a word longer than that stands on its own line.
    int32_t DrawText(std::string_view t, TRect& r, uint32_t flags) override {
        int32_t Lines = 0, Widest = 0;
        std::istringstream paragraphs{std::string(t)};
        std::string paragraph;
        while (std::getline(paragraphs, paragraph)) {
            std::istringstream words(paragraph);
            std::string word;
            int32_t Line = 0;
            ++Lines;
            while (words >> word) {
                const int32_t w = static_cast<int32_t>(word.size()) * CharWidth();
                const int32_t With = Line == 0 ? w : Line + CharWidth() + w;
                if (Line > 0 && (flags & dtWordBreak) && With > r.Width()) {
                    ++Lines;
                    Widest = std::max(Widest, Line);
                    Line = w;
                } else {
                    Line = With;
                }
            }
            Widest = std::max(Widest, Line);
        }
        const int32_t Height = std::max(1, Lines) * std::abs(Font.Height);
        if (flags & dtCalcRect) {
            r.Right = r.Left + Widest;
            r.Bottom = r.Top + Height;
        } else {
            Calls.push_back({"text", r, Font.Height, std::string(t)});
        }
        return Height;
    }
    void TextOut(int32_t x, int32_t y, std::string_view t) override {
        Calls.push_back({"out", Rect(x, y, x, y), Font.Height, std::string(t)});
    }
    void IntersectClipRect(const TRect& r) override { Clip = r; }
    void Rectangle(const TRect& r) override { Calls.push_back({"rect", r, Pen.Width, {}}); }
    void StretchDraw(const TRect& dest, const TBitmap&, const TRect& source, TStretchMode) override {
        Calls.push_back({"picture", dest, 0, std::to_string(source.Left) + "," + std::to_string(source.Top) + "," +
                                                 std::to_string(source.Right) + "," + std::to_string(source.Bottom)});
    }
};

TEST(PrintPageTest, PositionsAndMarginsInDevicePixels) {
    TMetricCanvas canvas;
    // A sheet with unprintable strips of 4 mm left and 3 mm top (94 and 71 pixels at 600 dpi),
    // and 2 mm right.
    TPrintPage page(canvas, 4700, 6800, TPrintSheet{4700 + 94 + 47, 6800 + 71 + 10, 94, 71});
    EXPECT_NEAR(page.XFactor(), 23.622, 0.001);
    EXPECT_EQ(page.CurPage(), 1);
    EXPECT_EQ(page.PageCount(), 1);
    EXPECT_EQ(page.PageNumber(), 1);

    struct Case {
        double Mm;
        int32_t Pixels;  // stored, less the strip
    };
    for (const Case& c : {Case{5, 24}, Case{3, 0}, Case{10, 142}}) {
        page.SetLeftMargin(c.Mm);
        EXPECT_EQ(page.LeftMarginPixels(), c.Pixels) << c.Mm;
        EXPECT_NEAR(page.LeftMargin(), c.Pixels / page.XFactor(), 1e-9) << c.Mm;
    }
    page.SetTopMargin(5);
    EXPECT_EQ(page.TopMarginPixels(), 118 - 71);
    page.SetRightMargin(2);  // the 47-pixel strip swallows a 2 mm margin
    EXPECT_NEAR(page.MarginWidth(), (4700 - 142) / page.XFactor(), 1e-9);

    // The position is pulled inside the margins and counted from them.
    EXPECT_EQ(page.CurXPixels(), 142);
    page.SetCurX(10);
    EXPECT_EQ(page.CurXPixels(), 142 + 236);
    EXPECT_NEAR(page.CurX(), 236 / page.XFactor(), 1e-9);
    EXPECT_EQ(page.X2Pix(10), 142 + 236);
    EXPECT_EQ(TPrintPage::Round(2.5), 2);  // halves go to even
    EXPECT_EQ(TPrintPage::Round(3.5), 4);

    // Without strips (PDF output) margins are kept whole.
    TPrintPage plain(canvas, 4700, 6800);
    plain.SetLeftMargin(5);
    EXPECT_EQ(plain.LeftMarginPixels(), 118);
    TRect r;
    EXPECT_TRUE(plain.GetRect(0, 0, 10, 10, r));
    EXPECT_EQ(r.Right, 118 + 236);
    plain.SetPageNumber(2);
    EXPECT_FALSE(plain.GetRect(0, 0, 10, 10, r));
}

TEST(PrintPageTest, LinesTextAndPagesByLayoutPasses) {
    TMetricCanvas canvas;
    TPrintPage page(canvas, 4000, 1000);
    page.SetTopMargin(0);
    // A 10-pixel font without leading: 1.5 lines are Round(15 + 0.2 mm) = 20 pixels.
    const int32_t y0 = page.CurYPixels();
    page.NewLine(1.5);
    EXPECT_EQ(page.CurYPixels() - y0, 20);
    EXPECT_NEAR(page.LineHeight(), 10 / page.YFactor() + 0.2, 1e-9);

    // Text that fits is drawn 0.1 mm (2 pixels) below the position and advances it.
    page.SetCurX(0);
    page.TextOut("abc");
    ASSERT_EQ(canvas.Calls.size(), 1u);
    EXPECT_EQ(canvas.Calls[0].R.Top, 20 + 2);
    EXPECT_EQ(page.CurXPixels(), 15);

    // Every line runs once per page; each pass draws only its own page's lines.
    auto Layout = [&](int32_t pageNumber) {
        canvas.Calls.clear();
        TPrintPage report(canvas, 4000, 1000);
        report.SetPageNumber(pageNumber);
        for (int i = 1; i <= 100; ++i) {
            report.TextOut("line " + std::to_string(i));
            report.NewLine(2.0);  // Round(20 + 4.72) = 25 pixels: 40 lines a page
        }
        return report.PageCount();
    };
    EXPECT_EQ(Layout(2), 3);
    ASSERT_FALSE(canvas.Calls.empty());
    EXPECT_EQ(canvas.Calls.front().Text, "line 41");
    EXPECT_EQ(canvas.Calls.back().Text, "line 80");
    EXPECT_EQ(canvas.Calls.front().R.Top, 2);
    EXPECT_EQ(Layout(3), 3);
    EXPECT_EQ(canvas.Calls.size(), 20u);
}

TEST(PrintPageTest, WrappedTextAndBlocksTallerThanThePage) {
    TMetricCanvas canvas;
    TPrintPage page(canvas, 1000, 1000);
    page.SetLeftMargin(0);
    page.SetRightMargin(0);
    // A line feed always wraps; afterwards the position is at the right margin, on the top of
    // the last line.
    page.TextOut("one\ntwo\nthree");
    ASSERT_EQ(canvas.Calls.size(), 1u);
    EXPECT_EQ(canvas.Calls[0].What, "text");
    EXPECT_EQ(page.CurXPixels(), 1000);
    EXPECT_EQ(page.CurYPixels(), 2 + 30 - 10);

    // A wrap width narrower than the text wraps it within that width.
    page.NewLine();
    canvas.Calls.clear();
    page.TextOut("aaaa bbbb cccc", 10 * 5 / page.XFactor());
    ASSERT_EQ(canvas.Calls.size(), 1u);
    EXPECT_EQ(canvas.Calls[0].R.Width(), 50);

    // 300 lines of 10 pixels do not fit on a page of 1000: the block is split between lines
    // over four pages, every pass ends and each page draws its slice.
    std::string tall;
    for (int i = 0; i < 300; ++i) tall += "word\n";
    for (int32_t pageNumber = 1; pageNumber <= 4; ++pageNumber) {
        canvas.Calls.clear();
        TPrintPage report(canvas, 1000, 1000);
        report.SetPageNumber(pageNumber);
        report.TextOut(tall);
        EXPECT_EQ(report.PageCount(), 4);
        ASSERT_EQ(canvas.Calls.size(), 1u) << pageNumber;
        EXPECT_EQ(canvas.Clip.Height() % 10, 0) << "a line cut in two";
    }
}

TEST(PrintPageTest, BoxTextShrinksToFitButNotBelowSixPixels) {
    TMetricCanvas canvas;
    canvas.Font.Height = -40;
    TPrintPage page(canvas, 4000, 4000);
    struct Case {
        std::string Text;
        double Width, Height;  // mm
        int32_t FontHeight;    // drawn with
        std::string Drawn;
    };
    const Case cases[] = {
        {"fits", 20, 10, -40, "fits"},
        // 20 characters that cannot break stay too wide for 1 mm even at 6 pixels.
        {"abcdefghijklmnopqrst", 1, 10, -6, "abcdefghijklmnopqrst"},
        // Too wide: a blank is tried after "-" before the font shrinks.
        {"alpha-beta", 5, 10, -40, "alpha- beta"},
        {"long text\r\n", 100, 100, -40, "long text"},
    };
    for (const Case& c : cases) {
        canvas.Calls.clear();
        page.DrawBox(0, 0, c.Width, c.Height, 0.5, 0, c.Text, 2, 2, clWhite);
        ASSERT_EQ(canvas.Calls.size(), 2u) << c.Text;
        EXPECT_EQ(canvas.Calls[0].What, "rect");
        EXPECT_EQ(canvas.Calls[1].FontHeight, c.FontHeight) << c.Text;
        EXPECT_EQ(canvas.Calls[1].Text, c.Drawn);
        EXPECT_EQ(canvas.Font.Height, -40) << "font restored";
    }
    // The frame is centred on the edges: 0.5 mm is a 12-pixel pen.
    canvas.Calls.clear();
    page.DrawBox(10, 10, 20, 20, 0.5, 1, "x", 0, 0, clWhite);
    EXPECT_EQ(canvas.Calls[0].R.Left, 236 - 6);
    EXPECT_EQ(canvas.Calls[0].R.Right, 472 + 6 + 1);
    // Off the output page nothing is drawn.
    canvas.Calls.clear();
    page.SetPageNumber(2);
    page.DrawBox(0, 0, 10, 10, 0.5, 0, "x", 0, 0, clWhite);
    page.DrawRect(0, 0, 10, 10, 0.5);
    EXPECT_TRUE(canvas.Calls.empty());

    // Heights of fitted text: one line, and capped by the box.
    page.SetPageNumber(1);
    EXPECT_NEAR(page.TextHeight("abc"), 40 / page.YFactor(), 1e-9);
    EXPECT_NEAR(page.TextHeight("abc", 50, 1), 1.0, 1e-9);
    EXPECT_NEAR(page.TextHeight2("abc", 0, 50, 1), 40 / page.YFactor(), 1e-9);
    EXPECT_NEAR(page.TextHeight2("abc", 0, 50, 0, 0, 1), (40 + 2 * 24) / page.YFactor(), 1e-9);
    EXPECT_NEAR(page.TextWidth("abc"), 60 / page.XFactor(), 1e-9);
}

TEST(PrintPageTest, PicturesAreScaledStretchedOrCropped) {
    TMetricCanvas canvas;
    TPrintPage page(canvas, 4000, 4000);
    std::unique_ptr<TBitmap> wide = NewBitmap(200, 100);
    // A box of 100 x 100 pixels from (1, 1): 0 to 101 / 23.622 mm.
    const double edge = 101 / page.XFactor();
    struct Case {
        TPrintPage::TImageMode Mode;
        TPrintPage::THAlign H;
        TPrintPage::TVAlign V;
        TRect Dest;
        std::string Source;
    };
    const Case cases[] = {
        {TPrintPage::imScale, TPrintPage::haLeft, TPrintPage::vaTop, Rect(1, 1, 101, 51), "0,0,200,100"},
        {TPrintPage::imScale, TPrintPage::haCenter, TPrintPage::vaCenter, Rect(1, 26, 101, 76), "0,0,200,100"},
        {TPrintPage::imScale, TPrintPage::haRight, TPrintPage::vaBottom, Rect(1, 51, 101, 101), "0,0,200,100"},
        {TPrintPage::imStretch, TPrintPage::haLeft, TPrintPage::vaTop, Rect(1, 1, 101, 101), "0,0,200,100"},
        {TPrintPage::imCrop, TPrintPage::haLeft, TPrintPage::vaTop, Rect(1, 1, 101, 101), "50,0,150,100"},
    };
    for (const Case& c : cases) {
        canvas.Calls.clear();
        page.SetHAlign(c.H);
        page.SetVAlign(c.V);
        page.PutGraphic(0, 0, edge, edge, c.Mode, *wide);
        ASSERT_EQ(canvas.Calls.size(), 1u);
        const TRect& d = canvas.Calls[0].R;
        EXPECT_EQ((std::vector<int32_t>{d.Left, d.Top, d.Right, d.Bottom}),
                  (std::vector<int32_t>{c.Dest.Left, c.Dest.Top, c.Dest.Right, c.Dest.Bottom}))
            << c.Mode << " " << c.H << " " << c.V;
        EXPECT_EQ(canvas.Calls[0].Text, c.Source);
    }

    // The graphic form writes the bottom of a top-aligned picture back, on every pass.
    page.SetVAlign(TPrintPage::vaTop);
    page.SetPageNumber(2);
    double x0 = 0, y0 = 0, x1 = edge, y1 = edge;
    page.PutGraphic2(x0, y0, x1, y1, TPrintPage::imScale, *wide);
    EXPECT_NEAR(y1, 51 / page.YFactor(), 1e-9);

    // A file that fails to load is reported once and never drawn; the cache keeps ten files.
    TScriptedUIServices ui;
    SetUIServices(&ui);
    TScratchFolder scratch{"tarvik-print-page"};
    page.SetPageNumber(1);
    canvas.Calls.clear();
    ClearPrintPictureCache();
    const std::string missing = scratch.Dir() + "/missing.png";
    page.PutGraphic(0, 0, edge, edge, TPrintPage::imStretch, missing);
    page.PutGraphic(0, 0, edge, edge, TPrintPage::imStretch, missing);
    EXPECT_TRUE(canvas.Calls.empty());
    ASSERT_EQ(ui.Prompts().size(), 1u);
    EXPECT_EQ(ui.Prompts()[0].Kind, "exception");
    for (int i = 0; i < 11; ++i) {
        const std::string file = scratch.Dir() + "/p" + std::to_string(i) + ".png";
        ASSERT_TRUE(wide->SaveToFile(file));
        page.PutGraphic(0, 0, edge, edge, TPrintPage::imStretch, file);
    }
    EXPECT_EQ(canvas.Calls.size(), 11u);
    const std::vector<std::string> cached = PrintPictureCacheFiles();
    ASSERT_EQ(cached.size(), 10u);
    EXPECT_EQ(cached.front(), scratch.Dir() + "/p1.png");
    ClearPrintPictureCache();
    SetUIServices(nullptr);
}

std::string RunQtTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(20000)) return {};
    return p.readAllStandardOutput().toStdString();
}

TEST(PrintPageTest, ThreePageReportIntoPdf) {
    if (std::system("command -v pdftotext >/dev/null 2>&1") != 0) {
        if (std::getenv("CI")) FAIL() << "pdftotext (poppler-utils) is not installed";
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    }
    TScratchFolder scratch{"tarvik-print-page"};
    const std::string file = scratch.Dir() + "/report.pdf";
    TQtPrinter printer(file, Dpi);
    printer.Title = "Report";
    printer.BeginDoc();
    // The PDF has no unprintable strip: a sheet that says 4 mm left and 6 mm top stands for a
    // printer that has them, so the margins land 4 and 6 mm closer to the edge.
    const TPrintSheet sheet{printer.PageWidth() + 2 * 94, printer.PageHeight() + 2 * 142, 94, 142};
    for (int32_t pageNumber = 1; pageNumber <= 3; ++pageNumber) {
        if (pageNumber > 1) printer.NewPage();
        TPrintPage page(*printer.Canvas(), printer.PageWidth(), printer.PageHeight(), sheet);
        page.SetPageNumber(pageNumber);
        TCanvasFont font = page.Font();
        font.Height = FontHeightForPoints(10, Dpi);
        page.SetFont(font);
        page.SetLeftMargin(20);
        page.SetTopMargin(25);
        page.SetBottomMargin(20);
        page.SetRightMargin(20);
        // Two and a half pages of rows.
        const int rows = static_cast<int>(2.5 * page.MarginHeight() / page.LineHeight());
        for (int i = 1; i <= rows; ++i) {
            page.TextOut("Row" + std::to_string(i));
            page.NewLine(1.0);
        }
        EXPECT_EQ(page.PageCount(), 3);
    }
    printer.EndDoc();

    const std::string info = RunQtTool("pdfinfo", {QString::fromStdString(file)});
    EXPECT_TRUE(std::regex_search(info, std::regex(R"(Pages:\s+3\n)"))) << info;
    const std::string bbox = RunQtTool("pdftotext", {"-bbox", "-f", "1", "-l", "1", QString::fromStdString(file), "-"});
    const std::regex word(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="[0-9.]+" yMax="([0-9.]+)">Row1</word>)re");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(bbox, m, word)) << bbox.substr(0, 2000);
    const double mm = 25.4 / 72;
    EXPECT_NEAR(std::stod(m[1]) * mm, 20 - 4, 0.3);
    // The glyph box starts at the line's top, which lies 0.1 mm below the position.
    const double top = std::stod(m[2]) * mm, bottom = std::stod(m[3]) * mm;
    EXPECT_GT(bottom, 25 - 6 + 0.1 + 1);
    EXPECT_NEAR(top, 25 - 6 + 0.1, 0.6);
}

}  // namespace
}  // namespace tarvik
