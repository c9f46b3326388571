// Printing through the layer into PDF files, checked with poppler's pdfinfo and pdftotext.
#include "platform/gui/QtPrinter.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace tarvik;

namespace {

// Gives back standard output only. A tool that cannot be started, or that runs past 20 seconds,
// yields an empty string, which the callers notice as a failed comparison.
std::string RunTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(20000)) return {};
    return p.readAllStandardOutput().toStdString();
}

// The value after "Label:" in pdfinfo's output.
std::string Field(const std::string& info, const std::string& label) {
    // Takes the first match anywhere in the text, then skips the padding: "Pages:   2" gives "2".
    // The search for the value stops at a line break, so an empty value gives an empty string and
    // not the next line.
    const auto pos = info.find(label + ":");
    if (pos == std::string::npos) return {};
    const auto start = info.find_first_not_of(' ', pos + label.size() + 1);
    return info.substr(start, info.find('\n', start) - start);
}

}  // namespace

class PrinterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The shell's exit status tells whether the tool is on the path. FAIL and GTEST_SKIP both
        // leave SetUp in a state where googletest does not run the test body.
        if (std::system("command -v pdfinfo >/dev/null 2>&1") != 0) {
            // CI installs poppler-utils through scripts/install-deps: there a missing tool is a fault
            if (std::getenv("CI")) FAIL() << "pdfinfo (poppler-utils) is not installed";
            GTEST_SKIP() << "pdfinfo (poppler-utils) is not installed";
        }
    }
    // Must stay ahead of FDir, whose initialiser reads it: members are initialised in the order
    // they are declared.
    TScratchFolder FScratch{"tarvik-print"};
    std::string FDir = FScratch.Dir();
};

TEST_F(PrinterTest, OnePagePdfHasTheRequestedPaper) {
    // The pixel sizes follow from the points: 595.3 / 72 * 300 is about 2480. For landscape the
    // longer side is the width, so 792 points give 3300 pixels.
    struct Case {
        int32_t Paper;
        TPrinterOrientation Orientation;
        double WidthPt, HeightPt;
        const char* Name;  // as pdfinfo names it
        int32_t Width, Height;  // device pixels at 300 dpi
    };
    const Case cases[] = {
        {DMPAPER_A4, poPortrait, 595.3, 841.9, "(A4)", 2480, 3508},
        {DMPAPER_LETTER, poLandscape, 792, 612, "(letter)", 3300, 2550},
        {8, poPortrait, 841.9, 1190.6, "(A3)", 3508, 4961},
    };
    for (const Case& c : cases) {
        const std::string file = FDir + "/page.pdf";
        TQtPrinter printer(file, 300);
        printer.SetPaperCode(c.Paper);
        printer.SetOrientation(c.Orientation);
        printer.Title = "Tarvik test page";
        EXPECT_EQ(printer.PixelsPerInchX(), 300);
        // Rounding to a whole point moves a side by up to half a point, about 2.1 pixels at 300
        // dpi, which a tolerance of 3 covers.
        EXPECT_NEAR(printer.PageWidth(), c.Width, 3);
        EXPECT_NEAR(printer.PageHeight(), c.Height, 3);  // PDF sizes are whole points
        EXPECT_EQ(printer.PhysicalOffsetX(), 0);
        EXPECT_EQ(printer.PhysicalWidth(), printer.PageWidth());
        printer.BeginDoc();
        EXPECT_TRUE(printer.Printing());
        // The refused second BeginDoc must leave the open job usable, since the drawing below goes
        // into it.
        EXPECT_THROW(printer.BeginDoc(), EPrinter);
        TCanvas* canvas = printer.Canvas();
        canvas->Pen.Width = 10;
        canvas->Brush.Style = bsClear;
        canvas->Rectangle(Rect(100, 100, printer.PageWidth() - 100, printer.PageHeight() - 100));
        canvas->Font.Height = -100;
        canvas->BkMode = bkTransparent;
        canvas->TextOut(300, 300, "Tarvik");
        // The file is complete only once the document has ended, so the tools are run after this.
        printer.EndDoc();
        EXPECT_FALSE(printer.Printing());

        const std::string info = RunTool("pdfinfo", {QString::fromStdString(file)});
        EXPECT_EQ(Field(info, "Pages"), "1") << info;
        EXPECT_EQ(Field(info, "Title"), "Tarvik test page");
        double w = 0, h = 0;
        char name[32] = {};
        // All three conversions must succeed, so a size printed without a paper name fails here.
        // The limit of 31 characters leaves room for the terminator in name.
        ASSERT_EQ(std::sscanf(Field(info, "Page size").c_str(), "%lf x %lf pts %31s", &w, &h, name), 3)
            << info;
        EXPECT_NEAR(w, c.WidthPt, 1.0);
        EXPECT_NEAR(h, c.HeightPt, 1.0);
        EXPECT_STREQ(name, c.Name);
        // The "-" sends the text to standard output, where RunTool picks it up.
        const std::string text = RunTool("pdftotext", {QString::fromStdString(file), "-"});
        EXPECT_NE(text.find("Tarvik"), std::string::npos) << text;
    }
}

TEST_F(PrinterTest, PagesAndAbort) {
    const std::string file = FDir + "/two.pdf";
    TQtPrinter printer(file, 150);
    // No paper has been set, so this is the default one.
    EXPECT_EQ(printer.PaperName(), "A4 210 x 297 mm");
    // Ending a job that was never begun throws, and the same printer can still start one
    // afterwards.
    EXPECT_THROW(printer.EndDoc(), EPrinter);
    printer.BeginDoc();
    printer.Canvas()->TextOut(10, 10, "one");
    printer.NewPage();
    // BeginDoc already opens page 1, so a single NewPage leads to page 2.
    EXPECT_EQ(printer.PageNumber(), 2);
    printer.Canvas()->TextOut(10, 10, "two");
    printer.EndDoc();
    EXPECT_EQ(Field(RunTool("pdfinfo", {QString::fromStdString(file)}), "Pages"), "2");

    const std::string aborted = FDir + "/aborted.pdf";
    TQtPrinter second(aborted, 150);
    second.BeginDoc();
    second.Canvas()->TextOut(10, 10, "lost");
    second.Abort();
    EXPECT_TRUE(second.Aborted());
    EXPECT_FALSE(second.Printing());
    // An aborted job must leave no partial file behind.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(aborted)));
}

// Two pages as a map page is made: thousands of outline points under labels. Compressed at
// the fastest level (the default) or at zlib's default level, the file differs and what it
// holds does not: the same text in the same places and the same picture, pixel for pixel.
TEST_F(PrinterTest, FastCompressionKeepsTheContents) {
    // SetUp looks for pdfinfo only, so the tool that renders pages is checked here.
    if (std::system("command -v pdftoppm >/dev/null 2>&1") != 0) GTEST_SKIP() << "pdftoppm is not installed";
    // The drawing depends on nothing but the page, so the two files can differ in content only
    // through the compression setting.
    const auto print = [](const std::string& File, bool Fast) {
        TQtPrinter printer(File, 300);
        EXPECT_TRUE(printer.FastCompression());
        printer.SetFastCompression(Fast);
        printer.BeginDoc();
        for (int page = 0; page < 2; ++page) {
            if (page) printer.NewPage();
            TCanvas* canvas = printer.Canvas();
            canvas->Pen.Width = 2;
            canvas->Brush.Color = RGB(220, 220, 220);
            for (int ring = 0; ring < 300; ++ring) {
                TPoint points[40];
                // Twenty rings to a row, 110 pixels apart, in fifteen rows 200 apart. Ring 299 has
                // column 19 and row 14, so its centre is (2290, 3000) on the first page. The
                // second page sits 30 lower, which keeps the two pages from being alike.
                const double cx = 200 + (ring % 20) * 110, cy = 200 + (ring / 20) * 200 + page * 30;
                for (int v = 0; v < 40; ++v) {
                    // A full turn in 40 steps, with the radius swinging between 25 and 55 in seven
                    // lobes. Adding ring shifts the lobes, so neighbouring outlines differ. The
                    // angle must be declared before the radius that uses it.
                    const double a = 6.283185307179586 * v / 40, r = 40 + 15 * std::sin(7 * a + ring);
                    points[v] = TPoint{int32_t(std::lround(cx + r * std::cos(a))), int32_t(std::lround(cy + r * std::sin(a)))};
                }
                canvas->Polygon(points, 40);
            }
            canvas->Font.Height = -40;
            canvas->BkMode = bkTransparent;
            // Ten labels to a row in five rows. Numbering runs on over the pages: 0 to 49 on the
            // first, 50 to 99 on the second.
            for (int label = 0; label < 50; ++label)
                canvas->TextOut(150 + (label % 10) * 220, 250 + (label / 10) * 600, "Place " + std::to_string(page * 50 + label));
        }
        printer.EndDoc();
    };
    const std::string fast = FDir + "/fast.pdf", plain = FDir + "/plain.pdf";
    print(fast, true);
    print(plain, false);
    // The faster level writes more bytes: the fast job's pages did go through it.
    EXPECT_GT(QFile(QString::fromStdString(fast)).size(), QFile(QString::fromStdString(plain)).size());
    for (const char* page : {"1", "2"}) {
        // Equal first and last page numbers pick out one page. With -layout the spacing follows
        // the positions on the page, so text that moved shows up as a difference.
        const QStringList text = {"-layout", "-f", page, "-l", page};
        const std::string fastText = RunTool("pdftotext", text + QStringList{QString::fromStdString(fast), "-"});
        // Two empty outputs would compare equal, so the last label of the page is looked for
        // first.
        EXPECT_NE(fastText.find(std::string("Place ") + (page[0] == '1' ? "49" : "99")), std::string::npos) << fastText;
        EXPECT_EQ(fastText, RunTool("pdftotext", text + QStringList{QString::fromStdString(plain), "-"}));
        // With -singlefile the picture's name gets no page number, so the names opened below hold
        // for both pages and the second page overwrites the first.
        const QStringList picture = {"-r", "50", "-f", page, "-l", page, "-singlefile"};
        RunTool("pdftoppm", picture + QStringList{QString::fromStdString(fast), QString::fromStdString(FDir + "/fast")});
        RunTool("pdftoppm", picture + QStringList{QString::fromStdString(plain), QString::fromStdString(FDir + "/plain")});
        QFile a(QString::fromStdString(FDir + "/fast.ppm")), b(QString::fromStdString(FDir + "/plain.ppm"));
        ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        const QByteArray pixels = a.readAll();
        // An A4 page at 50 dpi is about 413 x 585 pixels of three bytes, some 725,000 bytes, so
        // this bound rules out comparing two empty pictures.
        EXPECT_GT(pixels.size(), 100000);
        // Compared inside EXPECT_TRUE so that a mismatch does not print both pictures.
        EXPECT_TRUE(pixels == b.readAll()) << "page " << page;
    }
}

TEST(Printers, NoPrinterInstalledIsAClearError) {
    SetPrinter(nullptr);
    try {
        Printer();
        // Reached only if Printer() returned instead of throwing.
        FAIL();
    } catch (const EPrinter& e) {
        EXPECT_EQ(e.Message(), "Could not find a default printer.");
    }
    EXPECT_STREQ(FindPaper(9)->Name, "A4 210 x 297 mm");
    // A code without a paper gives null, even in the middle of the range, so callers must test the
    // result before reading Name.
    EXPECT_EQ(FindPaper(48), nullptr) << "reserved";
    EXPECT_EQ(FindPaper(69), nullptr);
}
