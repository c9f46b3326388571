// A scale bar printed beside the map it measures: on the sheet its bar must agree with the
// scale written above it, whichever frame the sheet draws first. Read back from the PDF with
// pdftotext -bbox.
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "layout/MapContent.h"
#include "layout/Page.h"
#include "layout/PagePrinting.h"
#include "layout/PrintFrames.h"
#include "platform/gui/QtPrinter.h"
#include "project/Project.h"
#include "support/RunTool.h"
#include "support/ScratchFolder.h"
#include "support/TestPrinter.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// A white map with a black square over map units 1000..2000 in both directions.
void SquarePrintedMap(TDrawTarget& Target, TMapView&) {
    TCanvas* canvas = Target.Canvas();
    const int32_t x = Target.PiXOffset(), y = Target.PiYOffset();
    canvas->Brush.Color = clWhite;
    canvas->Brush.Style = bsSolid;
    canvas->FillRect(TRect{x, y, x + Target.PiWidth(), y + Target.PiHeight()});
    const TPoint a = Target.MapToPix(TDPoint{1000, 2000}), b = Target.MapToPix(TDPoint{2000, 1000});
    canvas->Brush.Color = clBlack;
    canvas->FillRect(TRect{x + a.X, y + a.Y, x + b.X, y + b.Y});
}

struct TPdfWord {
    double XMin, YMin, XMax, YMax;
    std::string Text;
};

std::vector<TPdfWord> PdfWords(const std::string& File) {
    const std::string bbox = RunTool("pdftotext -bbox '" + File + "' -");
    const std::regex word(
        R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    std::vector<TPdfWord> words;
    for (auto it = std::sregex_iterator(bbox.begin(), bbox.end(), word); it != std::sregex_iterator(); ++it)
        words.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4]), (*it)[5]});
    return words;
}

TEST(ScaleBarPrint, BarAgreesWithTheWrittenScaleOnTheSheet) {
    if (!HaveTool("pdftotext")) GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    const TDrawViewProc previous = SetDrawViewProc(&SquarePrintedMap);
    TProject* project = new TProject;
    // The screen: 400 x 300 pixels of 0.25 mm showing 4000 x 3000 m, 1:40000.
    TMapView* view = project->Views()->Add();
    view->SetExtent(TDRect(0, 0, 4000, 3000));
    TPrintFrame* root = project->PrintFrames()->Add();
    root->SetOffset(10);
    // The bar's frame comes before the map's: it is drawn first.
    TPrintFrame* bar = root->ChildFrames()->Add();
    bar->SetAlignment(TAlign::alTop);
    bar->SetHeight(20);
    bar->SetContentType("TScaleBar");
    TPrintFrame* map = root->ChildFrames()->Add();
    map->SetAlignment(TAlign::alClient);
    map->SetContentType("TPrimaryMap");
    map->SetPrimaryMap(true);
    view->SetPrintFrame(root);
    TPage page;
    page.SetXPixelSize(0.25);
    page.SetYPixelSize(0.25);
    page.ScreenRect = TRect{0, 0, 400, 300};
    page.Update();
    TDrawTarget target;
    target.SetPage(&page);
    target.SetProject(project);
    target.SetActiveView(view);
    target.SetLimitVisibleRect(false);
    target.SetPiWidth(400);
    target.SetPiHeight(300);
    target.SetVisibleRect(TDRect(0, 0, 4000, 3000));
    const double scale = target.Scale();
    ASSERT_NEAR(scale, 40000, 1);

    TScratchFolder dir;
    const std::string file = dir.Path("bar.pdf");
    {
        TQtPrinter printer(file, 300);
        TUseTestPrinter use(printer);
        PrintMapView(page, target, view);
    }
    EXPECT_NEAR(target.Scale(), scale, 1e-6) << "the screen keeps its scale";

    const std::vector<TPdfWord> words = PdfWords(file);
    const TPdfWord* written = nullptr;
    for (const TPdfWord& w : words)
        if (w.Text == "1:40000") written = &w;
    std::string all;
    for (const TPdfWord& w : words) all += w.Text + " ";
    ASSERT_NE(written, nullptr) << "\"Scale 1:\" and the denominator: " << all;
    // The labels below the bar: "0" first, then the lengths, then the unit.
    std::vector<const TPdfWord*> labels;
    for (const TPdfWord& w : words)
        if (w.YMin > written->YMax) labels.push_back(&w);
    ASSERT_GE(labels.size(), 3u);
    std::sort(labels.begin(), labels.end(), [](const TPdfWord* a, const TPdfWord* b) { return a->XMin < b->XMin; });
    EXPECT_EQ(labels.front()->Text, "0");
    const std::string unit = labels.back()->Text;
    ASSERT_TRUE(unit == "m" || unit == "km") << unit;
    const TPdfWord* end = labels[labels.size() - 2];
    const double length = std::stod(end->Text) * (unit == "km" ? 1000 : 1);
    const auto centre = [](const TPdfWord* w) { return (w->XMin + w->XMax) / 2; };
    const double mm = (centre(end) - centre(labels.front())) * 25.4 / 72;
    ASSERT_GT(mm, 10);
    // The bar's own scale, within the rounding of the label positions.
    EXPECT_NEAR(length * 1000 / mm / scale, 1.0, 0.02) << length << " m over " << mm << " mm";
    // Everything of the bar inside its frame's strip at the top of the sheet.
    for (const TPdfWord* w : labels) EXPECT_LT(w->YMax, (10 + 20) * 72 / 25.4);

    // The map frame at the scale of the screen: the 1000 m square is 25 mm, 295 pixels at
    // 300 dpi, on the sheet as read back.
    if (HaveTool("pdftoppm")) {
        RunTool("pdftoppm -r 300 -png -singlefile '" + file + "' '" + dir.Path("bar") + "'");
        QImage sheet(QString::fromStdString(dir.Path("bar") + ".png"));
        ASSERT_FALSE(sheet.isNull());
        int left = sheet.width(), right = -1, top = sheet.height(), bottom = -1;
        // Below the bar's strip (10 + 20 mm), where only the map is.
        for (int y = 360; y < sheet.height(); ++y)
            for (int x = 0; x < sheet.width(); ++x)
                if (qGray(sheet.pixel(x, y)) < 64) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        EXPECT_NEAR(right - left + 1, 295, 3);
        EXPECT_NEAR(bottom - top + 1, 295, 3);
    }

    target.SetActiveView(nullptr);
    TProject::Release(project);
    SetDrawViewProc(previous);
}

}  // namespace
}  // namespace tarvik
