// The demo's page printed as the program is wired: the print preview and the PDF file the print
// dialog names show the same cities, at the size the screen gives them (6 pixels, a screen
// pixel's length each on paper). The PDF is read by pdftoppm.
#include "ProgramFixture.h"

#include "app/CommandLine.h"
#include "app/Main.h"
#include "app/MapPanel.h"
#include "app/MapWindow.h"
#include "crs/Units.h"
#include "layout/Page.h"
#include "layout/PagePrinting.h"
#include "platform/gui/QtPrinter.h"
#include "platform/os/Clock.h"
#include "platform/os/Printers.h"
#include "support/DemoFrameset.h"
#include "support/FixturePaths.h"
#include "support/OffscreenWindows.h"
#include "support/RunTool.h"

#include <QPrinter>
#include <QAction>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace tarvik::program_test {
namespace {

namespace fs = std::filesystem;

// The demo's cities: red squares with a white outline.
bool CityRed(QRgb C) { return qRed(C) > 150 && qGreen(C) < 110 && qBlue(C) < 110; }

// The red blobs of a picture: their count and their median width and height in pixels.
struct TBlobs {
    int Count = 0;
    double MedianWidth = 0, MedianHeight = 0;
};

TBlobs FindCities(const QImage& Picture) {
    const QImage image = Picture.convertToFormat(QImage::Format_RGB32);
    const int w = image.width(), h = image.height();
    std::vector<char> seen(size_t(w) * size_t(h), 0);
    std::vector<int> widths, heights;
    std::vector<QPoint> stack;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (seen[size_t(y) * w + x] || !CityRed(image.pixel(x, y))) continue;
            int left = x, right = x, top = y, bottom = y;
            stack.assign(1, QPoint(x, y));
            seen[size_t(y) * w + x] = 1;
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                left = std::min(left, p.x()), right = std::max(right, p.x());
                top = std::min(top, p.y()), bottom = std::max(bottom, p.y());
                for (const QPoint& d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                    const QPoint n = p + d;
                    if (n.x() < 0 || n.y() < 0 || n.x() >= w || n.y() >= h) continue;
                    char& s = seen[size_t(n.y()) * w + n.x()];
                    if (s || !CityRed(image.pixel(n))) continue;
                    s = 1;
                    stack.push_back(n);
                }
            }
            widths.push_back(right - left + 1);
            heights.push_back(bottom - top + 1);
        }
    TBlobs blobs;
    blobs.Count = int(widths.size());
    if (widths.empty()) return blobs;
    std::nth_element(widths.begin(), widths.begin() + widths.size() / 2, widths.end());
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    blobs.MedianWidth = widths[widths.size() / 2];
    blobs.MedianHeight = heights[heights.size() / 2];
    return blobs;
}


class PrintedPageTest : public TProgramCommandsTest {
protected:
    void TearDown() override {
        SetAskPrintDialog(nullptr);
        TProgramCommandsTest::TearDown();
    }
};

TEST_F(PrintedPageTest, CitiesPrintAtTheSizeThePreviewShows) {
    if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler-utils are not installed";
    CommandList().SetParameters({CopyDemo("print")});
    TMainForm form;
    form.resize(1200, 900);
    form.show();
    ASSERT_TRUE(PumpUntil([&] { return form.MapWindows().size() == 1 && form.MapsDrawn(); }, 60000));
    TMDIChild* window = form.MapWindows()[0];
    TMapPanel* map = window->Map();
    form.PreviewBtn()->click();
    ASSERT_TRUE(PumpUntil([&] { return map->PrintPreview() && form.MapsDrawn() && map->DrawFinished(); }, 60000));
    QApplication::processEvents();

    // The sheet as the preview shows it, and a city's size there: six screen pixels of
    // ScreenPixelSize millimetres on paper, at the preview's pixels per millimetre.
    const TPage& page = *map->Page();
    const TRect sheet = page.PageRect;
    const QImage preview = map->PaintBox()->grab().toImage().copy(sheet.Left, sheet.Top, sheet.Right - sheet.Left,
                                                                    sheet.Bottom - sheet.Top);
    const double previewPerMm = page.XPaperFactor * page.XPreviewFactor;
    // The red inside the white outline of one screen pixel (half of it on each side's inside).
    const double insideMm = 6 * ScreenPixelSize - ScreenPixelSize;
    const TBlobs previewed = FindCities(preview);
    ASSERT_GT(previewed.Count, 50) << "the preview shows the cities";
    EXPECT_NEAR(previewed.MedianWidth, insideMm * previewPerMm, 1.5);
    EXPECT_NEAR(previewed.MedianHeight, insideMm * previewPerMm, 1.5);

    const std::string pdf = (FScratch.Folder() / "demo page.pdf").string();
    SetAskPrintDialog([pdf](QPrinter& P) {
        P.setOutputFormat(QPrinter::PdfFormat);
        P.setOutputFileName(QString::fromStdString(pdf));
        return true;
    });
    form.PrintBtn()->click();
    ASSERT_TRUE(fs::exists(pdf));

    // The printed sheet read at the preview's size shows the cities the preview shows.
    const std::string small = (FScratch.Folder() / "at-preview").string();
    RunTool("pdftoppm -png -singlefile -scale-to-x " + std::to_string(preview.width()) + " -scale-to-y " +
            std::to_string(preview.height()) + " '" + pdf + "' '" + small + "'");
    const TBlobs printed = FindCities(QImage(QString::fromStdString(small + ".png")));
    EXPECT_NEAR(printed.Count, previewed.Count, previewed.Count / 10.0);
    EXPECT_NEAR(printed.MedianWidth, previewed.MedianWidth, 1.5);
    EXPECT_NEAR(printed.MedianHeight, previewed.MedianHeight, 1.5);

    // Read finely, a printed city is a square of its size in millimetres.
    constexpr int Dpi = 254;  // 10 pixels a millimetre
    const std::string fine = (FScratch.Folder() / "fine").string();
    RunTool("pdftoppm -png -singlefile -r " + std::to_string(Dpi) + " '" + pdf + "' '" + fine + "'");
    const TBlobs sharp = FindCities(QImage(QString::fromStdString(fine + ".png")));
    ASSERT_GT(sharp.Count, 50);
    const double inside = insideMm * Dpi / 25.4;
    EXPECT_NEAR(sharp.MedianWidth, inside, 0.25 * inside) << "printed cities " << sharp.MedianWidth / 10 << " mm wide";
    EXPECT_NEAR(sharp.MedianHeight, inside, 0.25 * inside);

    map->SetPrintPreview(false);
    form.close();
}

// Printing shows the sheet it prints in print preview while it prints; afterwards the window
// is in the mode it was in: a map stays a map (preview off, its button and the View menu's item
// unchecked), and a preview stays the same preview of the sheet. The same labels in the same
// places too: the clock stands still, so that each draw places them alike however busy the
// machine.
TEST_F(PrintedPageTest, PrintingLeavesThePreviewAsItWas) {
    const TStillClock still;
    CommandList().SetParameters({CopyDemo("print-mode")});
    TMainForm form;
    form.resize(1200, 900);
    form.show();
    ASSERT_TRUE(PumpUntil([&] { return form.MapWindows().size() == 1 && form.MapsDrawn(); }, 60000));
    TMDIChild* window = form.MapWindows()[0];
    TMapPanel* map = window->Map();
    int prints = 0;
    SetAskPrintDialog([&](QPrinter& P) {
        P.setOutputFormat(QPrinter::PdfFormat);
        const fs::path pdf = FScratch.Folder() / ("page" + std::to_string(++prints) + ".pdf");
        P.setOutputFileName(QString::fromStdString(pdf.string()));
        return true;
    });
    const auto shown = [&] {
        EXPECT_TRUE(PumpUntil([&] { return form.MapsDrawn() && map->DrawFinished(); }, 60000));
        QApplication::processEvents();
        return map->PaintBox()->grab().toImage();
    };
    for (const bool preview : {false, true}) {
        SCOPED_TRACE(preview ? "in print preview" : "on the map");
        if (map->PrintPreview() != preview) form.PreviewBtn()->click();
        ASSERT_EQ(map->PrintPreview(), preview);
        const QImage before = shown();
        form.PrintBtn()->click();
        EXPECT_EQ(prints, preview ? 2 : 1);
        EXPECT_EQ(map->PrintPreview(), preview);
        EXPECT_EQ(form.PreviewBtn()->isChecked(), preview);
        window->MenuItem2Click();
        EXPECT_EQ(window->MenuItem("PrintPreviewItem")->isChecked(), preview);
        EXPECT_TRUE(shown() == before) << "the window shows what it showed before the print";
    }
    map->SetPrintPreview(false);
    form.close();
}

// The words of a PDF's first page as pdftotext places them: one a line, its text and box in
// points to a hundredth.
std::string PrintedWords(const std::string& Pdf) {
    const std::string bbox = RunTool("pdftotext -bbox -f 1 -l 1 '" + Pdf + "' -");
    const std::regex word(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    std::ostringstream out;
    for (auto it = std::sregex_iterator(bbox.begin(), bbox.end(), word); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        char box[96];
        std::snprintf(box, sizeof box, "%.2f %.2f %.2f %.2f", std::stod(m[1]), std::stod(m[2]), std::stod(m[3]),
                      std::stod(m[4]));
        out << m[5] << ' ' << box << '\n';
    }
    return out.str();
}

// Placing the labels of a printed page is the slowest part of printing it, and it is made
// faster from time to time; it must keep placing the same labels in the same places. The
// demo's sheet with all three kinds of map, printed at 300 and 600 dpi, carries the words
// recorded in demo-sheet-words-DPI.txt (how they were made is written at their top). The
// clock stands still meanwhile: a placement that runs long is cut short, and the words would
// depend on the machine's load; and the screen's pixel size is fixed, since the sizes of
// symbols and texts follow it.
TEST_F(PrintedPageTest, DemoSheetPrintsTheRecordedLabels) {
    if (!HaveTool("pdftotext")) {
        if (std::getenv("CI")) FAIL() << "pdftotext (poppler-utils) is not installed";
        GTEST_SKIP() << "poppler-utils are not installed";
    }
    const TStillClock still;
    // Symbols and texts are sized in screen pixels, a pixel's length each on paper: held at
    // 100 pixels an inch, whatever window opened before.
    struct TRestorePixel {
        double Previous = ScreenPixelSize;
        ~TRestorePixel() { ScreenPixelSize = Previous; }
    } restorePixel;
    ScreenPixelSize = 0.254;
    TProject* project = Open(CopyDemo("sheet"));
    ASSERT_NE(project, nullptr);
    TMapView* view = project->Views()->GetByName("World (WGS 84)");
    ASSERT_NE(view, nullptr);
    view->SetPrintFrame(AddSixContentFrameset(*project));
    // The map as a 1920 x 1080 window shows it, then printed.
    TQtBitmap screen(1920, 1080, pf32bit);
    TPage page;
    TDrawTarget target;
    target.SetPage(&page);
    target.SetPiWidth(1920);
    target.SetPiHeight(1080);
    target.SetCanvas(screen.Canvas());
    target.SetProject(project);
    target.SetLimitVisibleRect(false);
    target.SetActiveView(view);
    target.SetVisibleRect(view->Extent());
    TPrinter* previous = HasPrinter() ? &Printer() : nullptr;
    struct TRestorePrinter {
        TPrinter* Previous;
        ~TRestorePrinter() { SetPrinter(Previous); }
    } restorePrinter{previous};
    for (const int dpi : {300, 600}) {
        SCOPED_TRACE(dpi);
        const std::string pdf = (FScratch.Folder() / ("sheet-" + std::to_string(dpi) + ".pdf")).string();
        {
            TQtPrinter printer(pdf, dpi);
            SetPrinter(&printer);
            PrintMapView(page, target, view);
            SetPrinter(previous);
        }
        const std::string made = PrintedWords(pdf);
        const std::string path = FixturePath("program/demo-sheet-words-" + std::to_string(dpi) + ".txt");
        if (std::getenv("TARVIK_WRITE_GOLDEN"))
            std::ofstream(path) << "# Written by test_program --gtest_filter=PrintedPageTest.DemoSheetPrintsTheRecordedLabels\n"
                                   "# with TARVIK_WRITE_GOLDEN=1: the words of the printed sheet as pdftotext -bbox\n"
                                   "# reads them (text, then xMin yMin xMax yMax in points).\n"
                                << made;
        std::ifstream in(path);
        ASSERT_TRUE(in) << path;
        std::string recorded, line;
        while (std::getline(in, line))
            if (!line.starts_with('#')) recorded += line + '\n';
        // Line by line, so a difference names the word.
        std::istringstream madeLines(made), recordedLines(recorded);
        std::string a, b;
        int32_t words = 0;
        while (std::getline(recordedLines, b)) {
            ++words;
            ASSERT_TRUE(std::getline(madeLines, a)) << "the words end before line " << words << ": " << b;
            EXPECT_EQ(a, b) << "word " << words;
        }
        EXPECT_FALSE(std::getline(madeLines, a)) << "more words than recorded: " << a;
        // The maps' labels, not only the legend's.
        EXPECT_GT(words, 150);
    }
    view->SetPrintFrame(nullptr);
    target.SetActiveView(nullptr);
}

}  // namespace
}  // namespace tarvik::program_test
