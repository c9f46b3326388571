// A frame set laid out on an A4 sheet at 300 dpi: the rectangles of docked, client and free
// frames, the frame under a point, and the same frame set printed to PDF and checked with the
// poppler tools (sheet size, where each label lies, the picture against our own drawing).
#include "layout/PrintFrames.h"

#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "layout/PagePrinting.h"
#include "support/RaisedMessage.h"
#include "support/RunTool.h"
#include "layout/Page.h"
#include "platform/gui/QtCanvas.h"
#include "platform/gui/QtPrinter.h"
#include "project/Project.h"
#include "support/FileContents.h"
#include "support/ScratchFolder.h"
#include "support/TestPrinter.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <regex>
#include <string>

namespace tarvik {
namespace {

// A content that draws a white box with its frame's name as label at its top left corner, and
// records the rectangle it was given.
class TLabelContent : public TMapContent {
    TARVIK_CLASS(TLabelContent)
public:
    using TMapContent::TMapContent;
    void DrawContent(TPage*, TDrawTarget*, TCanvas* Canvas, const TRect& R) override {
        Drawn = R;
        Canvas->Brush.Color = clWhite;
        Canvas->Brush.Style = bsSolid;
        Canvas->FillRect(TRect{R.Left, R.Top, R.Right + 1, R.Bottom + 1});
        Canvas->Font.Name = "Liberation Sans";
        Canvas->Font.Height = -40;
        Canvas->TextAlign = taLeft | taTop;
        Canvas->BkMode = bkTransparent;
        Canvas->TextOut(R.Left, R.Top, Label);
    }
    std::string Label;
    TRect Drawn{};
};
TARVIK_REGISTER_CLASS(TLabelContent, TMapContent) {}
const bool TLabelContentKnown = (RegisterContentClass<TLabelContent>("Label"), true);

int32_t RoundPixels(double Value) { return static_cast<int32_t>(std::nearbyint(Value)); }

class PrintFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        Root = Project->PrintFrames()->Add();
        Root->SetName("root");
        Root->SetFrameType(1);
        Top = Add(Root, "Title", TAlign::alTop);
        Top->SetHeight(20);
        Top->SetFrameType(2);
        Left = Add(Root, "Legend", TAlign::alLeft);
        Left->SetWidth(50);
        Client = Add(Root, "Map", TAlign::alClient);
        Free = Add(Root, "Note", TAlign::alNone);
        Free->SetLeftOffset(100);
        Free->SetTopOffset(150);
        Free->SetWidth(40);
        Free->SetHeight(30);
        Free->SetFrameType(1);
    }
    void TearDown() override { TProject::Release(Project); }
    static TPrintFrame* Add(TPrintFrame* Parent, const std::string& Name, TAlign Alignment) {
        TPrintFrame* f = Parent->ChildFrames()->Add();
        f->SetName(Name);
        f->SetAlignment(Alignment);
        f->SetContentType("TLabelContent");
        static_cast<TLabelContent*>(f->Content())->Label = Name;
        return f;
    }
    static TRect Drawn(TPrintFrame* F) { return static_cast<TLabelContent*>(F->Content())->Drawn; }

    TProject* Project = new TProject;
    TPrintFrame *Root, *Top, *Left, *Client, *Free;
};

TEST_F(PrintFrameTest, LayoutOnA4At300Dpi) {
    TTestPrinter printer(210, 297, 300);
    TUseTestPrinter use(printer);
    TPage page;
    page.LeftMargin = page.TopMargin = page.RightMargin = page.BottomMargin = 10;
    page.Printing = true;
    page.Update();
    ASSERT_EQ(page.PageRect, (TRect{0, 0, 2479, 3507}));
    QImage image(2480, 3508, QImage::Format_RGB32);
    TQtCanvas canvas(&image);
    DrawFramesetOnSheet(page, *Root, nullptr, canvas);
    struct TCase {
        TPrintFrame* Frame;
        TRect Outside, Inside;
    };
    // 300 dpi: 10 mm = 118 px, 20 mm = 236 px, thin line 0.1 mm = 1 px, spacing 0.3 mm = 4 px.
    const TCase cases[] = {
        {Root, {0, 0, 2479, 3507}, {119, 119, 2360, 3388}},
        {Top, {119, 119, 2360, 354}, {125, 125, 2354, 348}},
        {Left, {119, 355, 709, 3388}, {119, 355, 709, 3388}},
        {Client, {710, 355, 2360, 3388}, {710, 355, 2360, 3388}},
        {Free, {119, 119, 1771, 2244}, {1301, 1892, 1770, 2243}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Frame->GetName());
        EXPECT_EQ(c.Frame->OutsideRect, c.Outside);
        EXPECT_EQ(c.Frame->InsideRect, c.Inside);
    }
    EXPECT_EQ(Drawn(Client), Client->InsideRect);
    EXPECT_EQ(Root->FindAt(1000, 1000), Client);
    EXPECT_EQ(Root->FindAt(1400, 2000), Free) << "free frames lie over the client";
    EXPECT_EQ(Root->FindAt(200, 121), Root) << "in the title's border: its parent";
    EXPECT_EQ(Root->FindAt(200, 130), Top);
    EXPECT_EQ(Root->FindAt(50, 50), nullptr) << "in the page margin";
    EXPECT_EQ(Root->FindAt(2360, 1000), nullptr) << "right edge is outside";
}

TEST_F(PrintFrameTest, CalcMeasuresWithoutDrawingContents) {
    TTestPrinter printer(210, 297, 300);
    TUseTestPrinter use(printer);
    TPage page;
    page.Printing = true;
    page.Update();
    Root->DrawFrame(&page, nullptr, nullptr, page.PageRect, true);
    EXPECT_EQ(Drawn(Client), (TRect{}));
    EXPECT_EQ(Client->InsideRect.Top, Top->OutsideRect.Bottom + 1);
    // A left frame without width takes all that is left.
    Left->SetWidth(0);
    Root->DrawFrame(&page, nullptr, nullptr, page.PageRect, true);
    EXPECT_EQ(Left->OutsideRect.Right, Root->InsideRect.Right);
    EXPECT_GT(Client->InsideRect.Left, Client->InsideRect.Right) << "nothing left for the client";
}

TEST_F(PrintFrameTest, PrimaryMapIsExclusiveInTheTree) {
    TPrintFrame* inner = Client->ChildFrames()->Add();
    Root->SetPrimaryMap(true);
    inner->SetPrimaryMap(true);
    Top->SetPrimaryMap(true);
    int count = 0;
    for (TPrintFrame* f : {Root, Top, Left, Client, Free, inner}) count += f->PrimaryMap();
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(Top->PrimaryMap());
}

// A print job of a view with a frame set: the frame set's offsets become the margins, the
// sheet is printed, and the page is back on the screen afterwards, also when printing fails.
TEST_F(PrintFrameTest, PrintingAViewLeavesThePageOnTheScreen) {
    TScratchFolder dir;
    Root->SetOffset(12);
    TMapView* view = Project->Views()->Add();
    view->SetPrintFrame(Root);
    TDrawTarget target;
    TPage page;
    page.ScreenRect = TRect{0, 0, 300, 200};
    page.Update();
    {
        TQtPrinter printer(dir.Path("view.pdf"), 150);
        TUseTestPrinter use(printer);
        PrintMapView(page, target, view);
        EXPECT_FALSE(page.Printing);
        EXPECT_EQ(page.LeftMargin, 12);
        EXPECT_EQ(page.PageRect, page.ScreenRect);
        EXPECT_EQ(target.Page(), nullptr) << "the target is given back as it was";
        EXPECT_EQ(Drawn(Client).Left, RoundPixels(12 * 150 / 25.4) + 1 + RoundPixels(50 * 150 / 25.4))
            << "root offset, root border and the legend frame";
    }
    EXPECT_GT(FileBytes(dir.Path("view.pdf")).size(), 500u);
    // A printer that cannot give a canvas: the error passes on, the page is back on the screen.
    TTestPrinter broken(210, 297, 300);
    TUseTestPrinter use(broken);
    EXPECT_EQ(RaisedMessage([&] { PrintMapView(page, target, view); }), "Printer is not currently printing");
    EXPECT_FALSE(page.Printing);
    EXPECT_EQ(page.PageRect, page.ScreenRect);
}

// ---- printed to PDF ----


TEST_F(PrintFrameTest, PrintedToPdf) {
    if (!HaveTool("pdfinfo") || !HaveTool("pdftotext") || !HaveTool("pdftoppm"))
        GTEST_SKIP() << "poppler-utils (pdfinfo, pdftotext, pdftoppm) are not installed: the PDF cannot be read back";
    TScratchFolder dir;
    struct TPaper {
        int32_t Code;
        TPrinterOrientation Orientation;
        const char* Size;
    };
    const TPaper papers[] = {{DMPAPER_A4, poPortrait, "595.276 x 841.89 pts"},
                             {DMPAPER_LETTER, poPortrait, "612 x 792 pts"},
                             {DMPAPER_A4, poLandscape, "841.89 x 595.276 pts"}};
    for (const TPaper& paper : papers) {
        SCOPED_TRACE(paper.Size);
        const std::string file = dir.Path("sheet.pdf");
        TQtPrinter printer(file, 300);
        printer.SetPaperCode(paper.Code);
        printer.SetOrientation(paper.Orientation);
        TUseTestPrinter use(printer);
        TPage page;
        page.LeftMargin = page.TopMargin = page.RightMargin = page.BottomMargin = 10;
        page.Printing = true;
        page.Update();
        printer.BeginDoc();
        DrawFramesetOnSheet(page, *Root, nullptr, *printer.Canvas());
        printer.EndDoc();
        const std::string info = RunTool("pdfinfo '" + file + "'");
        const size_t line = info.find("Page size:");
        ASSERT_NE(line, std::string::npos) << info;
        EXPECT_EQ(info.substr(line, info.find('\n', line) - line).find(paper.Size) != std::string::npos, true) << info;
        if (paper.Code != DMPAPER_A4 || paper.Orientation != poPortrait) continue;

        // Each label where the layout put it: the top left of its frame's content area.
        const std::string bbox = RunTool("pdftotext -bbox '" + file + "' -");
        const std::regex word(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)"[^>]*>([A-Za-z]+)</word>)re");
        std::map<std::string, std::pair<double, double>> found;
        for (auto it = std::sregex_iterator(bbox.begin(), bbox.end(), word); it != std::sregex_iterator(); ++it)
            found[(*it)[3]] = {std::stod((*it)[1]), std::stod((*it)[2])};
        const double ptPerPx = 72.0 / 300;
        constexpr double PtPerMm = 72.0 / 25.4;
        for (TPrintFrame* f : {Top, Left, Client, Free}) {
            SCOPED_TRACE(f->GetName());
            ASSERT_TRUE(found.count(f->GetName())) << bbox;
            const TRect r = Drawn(f);
            // Within a tenth of a millimetre of where the layout drew it.
            EXPECT_NEAR(found[f->GetName()].first, r.Left * ptPerPx, 0.1 * PtPerMm);
            EXPECT_NEAR(found[f->GetName()].second, r.Top * ptPerPx, 0.1 * PtPerMm);
        }

        // The printed sheet at 300 dpi against the same frames drawn into an image.
        const std::string png = dir.Path("sheet");
        RunTool("pdftoppm -r 300 -png -singlefile '" + file + "' '" + png + "'");
        QImage printed(QString::fromStdString(png + ".png"));
        ASSERT_FALSE(printed.isNull());
        QImage drawn(2480, 3508, QImage::Format_RGB32);
        drawn.fill(Qt::white);
        {
            TQtCanvas canvas(&drawn);
            DrawFramesetOnSheet(page, *Root, nullptr, canvas);
        }
        ASSERT_GE(printed.width(), 2480);
        ASSERT_GE(printed.height(), 3507);
        // Lines: compare the frame borders, which are exact rectangles on both.
        int differ = 0, dark = 0;
        for (int y = 0; y < 3507; y += 3)
            for (int x = 0; x < 2480; x += 3) {
                const bool a = qGray(printed.pixel(x, y)) < 128, b = qGray(drawn.pixel(x, y)) < 128;
                dark += b;
                differ += a != b;
            }
        EXPECT_GT(dark, 1000);
        EXPECT_LT(differ, dark / 10) << "dark pixels: " << dark;
    }
}

}  // namespace
}  // namespace tarvik
