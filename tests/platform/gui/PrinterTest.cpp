// Printing through the layer into PDF files, checked with poppler's pdfinfo and pdftotext.
#include "platform/gui/QtPrinter.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <cstdio>
#include <cstdlib>

using namespace tarvik;

namespace {

std::string RunTool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(20000)) return {};
    return p.readAllStandardOutput().toStdString();
}

// The value after "Label:" in pdfinfo's output.
std::string Field(const std::string& info, const std::string& label) {
    const auto pos = info.find(label + ":");
    if (pos == std::string::npos) return {};
    const auto start = info.find_first_not_of(' ', pos + label.size() + 1);
    return info.substr(start, info.find('\n', start) - start);
}

}  // namespace

class PrinterTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v pdfinfo >/dev/null 2>&1") != 0) {
            // CI installs poppler-utils through scripts/install-deps: there a missing tool is a fault
            if (std::getenv("CI")) FAIL() << "pdfinfo (poppler-utils) is not installed";
            GTEST_SKIP() << "pdfinfo (poppler-utils) is not installed";
        }
    }
    TScratchFolder FScratch{"tarvik-print"};
    std::string FDir = FScratch.Dir();
};

TEST_F(PrinterTest, OnePagePdfHasTheRequestedPaper) {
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
        EXPECT_NEAR(printer.PageWidth(), c.Width, 3);
        EXPECT_NEAR(printer.PageHeight(), c.Height, 3);  // PDF sizes are whole points
        EXPECT_EQ(printer.PhysicalOffsetX(), 0);
        EXPECT_EQ(printer.PhysicalWidth(), printer.PageWidth());
        printer.BeginDoc();
        EXPECT_TRUE(printer.Printing());
        EXPECT_THROW(printer.BeginDoc(), EPrinter);
        TCanvas* canvas = printer.Canvas();
        canvas->Pen.Width = 10;
        canvas->Brush.Style = bsClear;
        canvas->Rectangle(Rect(100, 100, printer.PageWidth() - 100, printer.PageHeight() - 100));
        canvas->Font.Height = -100;
        canvas->BkMode = bkTransparent;
        canvas->TextOut(300, 300, "Tarvik");
        printer.EndDoc();
        EXPECT_FALSE(printer.Printing());

        const std::string info = RunTool("pdfinfo", {QString::fromStdString(file)});
        EXPECT_EQ(Field(info, "Pages"), "1") << info;
        EXPECT_EQ(Field(info, "Title"), "Tarvik test page");
        double w = 0, h = 0;
        char name[32] = {};
        ASSERT_EQ(std::sscanf(Field(info, "Page size").c_str(), "%lf x %lf pts %31s", &w, &h, name), 3)
            << info;
        EXPECT_NEAR(w, c.WidthPt, 1.0);
        EXPECT_NEAR(h, c.HeightPt, 1.0);
        EXPECT_STREQ(name, c.Name);
        const std::string text = RunTool("pdftotext", {QString::fromStdString(file), "-"});
        EXPECT_NE(text.find("Tarvik"), std::string::npos) << text;
    }
}

TEST_F(PrinterTest, PagesAndAbort) {
    const std::string file = FDir + "/two.pdf";
    TQtPrinter printer(file, 150);
    EXPECT_EQ(printer.PaperName(), "A4 210 x 297 mm");
    EXPECT_THROW(printer.EndDoc(), EPrinter);
    printer.BeginDoc();
    printer.Canvas()->TextOut(10, 10, "one");
    printer.NewPage();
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
    EXPECT_FALSE(QFile::exists(QString::fromStdString(aborted)));
}

TEST(Printers, NoPrinterInstalledIsAClearError) {
    SetPrinter(nullptr);
    try {
        Printer();
        FAIL();
    } catch (const EPrinter& e) {
        EXPECT_EQ(e.Message(), "Could not find a default printer.");
    }
    EXPECT_STREQ(FindPaper(9)->Name, "A4 210 x 297 mm");
    EXPECT_EQ(FindPaper(48), nullptr) << "reserved";
    EXPECT_EQ(FindPaper(69), nullptr);
}
