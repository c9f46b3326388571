// The print preview under the mouse: floating objects and call-outs dragged and resized by
// their sizing frames, the page margins dragged, Ctrl-clicks stepping the preview zoom and the
// scroll bars moving an enlarged sheet. Synthetic mouse events on the offscreen paint box,
// timers on the fake clock; the plain rules (margins, zoom steps, scrolling, hover distance)
// as tables first.
#include "StandInDrawing.h"

#include "app/MapCursors.h"
#include "app/MapPanel.h"
#include "app/MapPreview.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "layout/Callouts.h"
#include "layout/FloatingObjects.h"
#include "layout/MapContent.h"
#include "layout/Page.h"
#include "layout/PrintFrames.h"
#include "project/Project.h"
#include "platform/os/Shell.h"
#include "support/FixturePaths.h"
#include "support/OffscreenWindows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// A sheet of 200 x 300 paint-box pixels at (50, 20), printable 10 pixels in, margin lines at
// 40 pixels, four pixels a millimetre.
void PreviewTestPage(TPage& page) {
    page.PageRect = TRect{50, 20, 250, 320};
    page.PrintRect = TRect{60, 30, 240, 310};
    page.MarginRect = TRect{90, 60, 210, 280};
    page.XPaperFactor = page.YPaperFactor = 4;
    page.XPreviewFactor = page.YPreviewFactor = 1;
}

TEST(MapPreviewRules, DraggedMarginByLineAndPosition) {
    TPage page;
    PreviewTestPage(page);
    struct Case {
        int Margin, X, Y, Expected;
    };
    const Case cases[] = {
        {0, 90, 0, 10},    // left at its own line: 40 pixels = 10 mm
        {0, 59, 0, 0},     // out of the printable area
        {0, 200, 0, 0},    // within 10 pixels of the right line
        {0, 199, 0, 37},   // 149 pixels
        {1, 0, 270, 0},    // the top 10 pixels above the bottom line
        {1, 0, 269, 62},
        {2, 100, 0, 0},    // within 10 pixels of the left line
        {2, 101, 0, 37},
        {3, 0, 60, 0},     // the bottom onto the top line
        {3, 0, 40, 0},     // and past it
        {3, 0, 61, 65},    // no 10-pixel gap on this side
        {3, 0, 311, 0},    // out of the printable area
    };
    for (const Case& c : cases)
        EXPECT_EQ(DraggedMargin(page, c.Margin, c.X, c.Y), c.Expected) << c.Margin << " " << c.X << "," << c.Y;
}

TEST(MapPreviewRules, ZoomStepsStopAtFourAndOne) {
    TPage page;
    PreviewTestPage(page);
    EXPECT_TRUE(PreviewZoomUp(page, 100, 170));
    EXPECT_EQ(page.PreviewZoom, 2);
    EXPECT_DOUBLE_EQ(page.PreviewZoomH, 0.25);
    EXPECT_DOUBLE_EQ(page.PreviewZoomV, 0.5);
    EXPECT_TRUE(PreviewZoomUp(page, 100, 170));
    EXPECT_TRUE(PreviewZoomUp(page, 100, 170));
    EXPECT_EQ(page.PreviewZoom, 4);
    page.PreviewZoomH = 0.9;
    EXPECT_FALSE(PreviewZoomUp(page, 100, 170));
    EXPECT_EQ(page.PreviewZoom, 4);
    EXPECT_DOUBLE_EQ(page.PreviewZoomH, 0.9) << "a refused step keeps the sheet where it is";
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(PreviewZoomDown(page));
    EXPECT_FALSE(PreviewZoomDown(page));
    EXPECT_EQ(page.PreviewZoom, 1);
}

TEST(MapPreviewRules, ScrollingAnEnlargedSheet) {
    using C = TScrollCode;
    struct Case {
        double From;
        C Code;
        int Position, PageSize;
        double Expected;
    };
    // A page 1000 pixels high in a box of 300.
    const Case cases[] = {
        {0.5, C::scLineDown, 0, 2307, 0.55}, {0.5, C::scLineUp, 0, 2307, 0.45}, {0.5, C::scPageDown, 0, 2307, 0.75},
        {0.98, C::scLineDown, 0, 2307, 1.0}, {0.02, C::scLineUp, 0, 2307, 0.0}, {0.5, C::scTop, 0, 2307, 0.0},
        {0.5, C::scBottom, 0, 2307, 1.0},    {0.5, C::scTrack, 7693 / 2, 2307, 3846.0 / 7693},
        {0.3, C::scEndScroll, 0, 2307, 0.3},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ScrolledPreviewFraction(c.From, c.Code, c.Position, c.PageSize, 1000, 300), c.Expected, 1e-12)
            << int(c.Code) << " from " << c.From;
    const TScrollBarState bar = PreviewScrollBar(0.5, 1000, 300);
    EXPECT_EQ(bar.PageSize, 2307);
    EXPECT_EQ(bar.Position, 3847);
}

TEST(MapPreviewRules, HoverDistanceAndPanoramaShape) {
    EXPECT_FALSE(HoverMovedAway(TPoint{100, 100}, 103, 97));
    EXPECT_TRUE(HoverMovedAway(TPoint{100, 100}, 104, 100));
    EXPECT_TRUE(HoverMovedAway(TPoint{100, 100}, 100, 96));
    EXPECT_FALSE(IsPanoramaPhoto(1980, 1000));
    EXPECT_TRUE(IsPanoramaPhoto(1990, 1000));
    EXPECT_TRUE(IsPanoramaPhoto(199, 100));
    EXPECT_FALSE(IsPanoramaPhoto(198, 100));
    EXPECT_TRUE(IsPanoramaPhoto(4000, 2000));
    EXPECT_FALSE(IsPanoramaPhoto(100, 0));
    // Looking east from the trajectory point on a trajectory heading north turns the view 90
    // degrees back.
    EXPECT_NEAR(PanoramaHeading(TDPoint{0, 0}, TDPoint{10, 0}, 0), -90, 1e-9);
    EXPECT_NEAR(PanoramaHeading(TDPoint{0, 0}, TDPoint{0, 10}, 30), 30, 1e-9);
}

class MapLayoutMouseTest : public TMapWidgetTest {
protected:
    void SetUp() override {
        TMapWidgetTest::SetUp();
        FPanel = std::make_unique<TMapPanel>();
        FPanel->resize(640, 520);
        FPanel->SetProject(FMap.Project);
        ShowMap(*FPanel);
        FPanel->SetPrintPreview(true);
        Paint();
    }
    void TearDown() override {
        FPanel.reset();
        TMapWidgetTest::TearDown();
    }
    void Paint() {
        Settle();
        FPanel->PaintBox()->grab();
        Settle();
    }
    void Mouse(QEvent::Type Type, QPoint At, Qt::MouseButton Button, Qt::MouseButtons Buttons,
               Qt::KeyboardModifiers Keys = Qt::NoModifier) {
        SendTo(FPanel->PaintBox(),
               QMouseEvent(Type, QPointF(At), FPanel->PaintBox()->mapToGlobal(QPointF(At)), Button, Buttons, Keys));
    }
    void Drag(QPoint From, QPoint To, Qt::KeyboardModifiers Keys = Qt::NoModifier) {
        Mouse(QEvent::MouseMove, From, Qt::NoButton, Qt::NoButton, Keys);
        Mouse(QEvent::MouseButtonPress, From, Qt::LeftButton, Qt::LeftButton, Keys);
        Mouse(QEvent::MouseMove, (From + To) / 2, Qt::NoButton, Qt::LeftButton, Keys);
        Mouse(QEvent::MouseMove, To, Qt::NoButton, Qt::LeftButton, Keys);
        Mouse(QEvent::MouseButtonRelease, To, Qt::LeftButton, Qt::NoButton, Keys);
    }
    // A map-area pixel as a paint-box pixel.
    QPoint Box(int X, int Y) { return QPoint(X + FPanel->MapRect().Left, Y + FPanel->MapRect().Top); }
    Qt::CursorShape Shape() { return FPanel->PaintBox()->cursor().shape(); }
    TDrawTarget& Target() { return *FPanel->StdDrawTarget(); }

    std::unique_ptr<TMapPanel> FPanel;
};

// A floating object in print preview: the cursor shows what a press would do; a drag from
// inside moves the box and a drag of an edge moves that edge.
TEST_F(MapLayoutMouseTest, FloatingObjectIsDraggedAndResizedByItsFrame) {
    TFloatingObject* box = FMap.Project->FloatingObjects()->New("TNorthArrow");
    // Room to move and grow towards the map area's left and bottom.
    box->SetDrawXOffset(20);
    box->SetDrawYOffset(2);
    box->SetDrawWidth(30);
    box->SetDrawHeight(20);
    box->SetVisible(true);
    box->SetPreviewVisible(true);
    FMap.View->FloatingObjects().Add(box);
    FPanel->SetDrawSizingFrames(true);
    Paint();
    box->Preview = true;
    const TRect r = box->GetPixelRect(&Target());
    ASSERT_GT(r.Right - r.Left, 20);
    const QPoint centre = Box((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    Mouse(QEvent::MouseMove, centre, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(FPanel->CursorId(), 142);
    Drag(centre, centre + QPoint(-24, 12));
    const TRect moved = box->GetPixelRect(&Target());
    EXPECT_NEAR(moved.Left - r.Left, -24, 1);
    EXPECT_NEAR(moved.Top - r.Top, 12, 1);
    EXPECT_NEAR(moved.Right - moved.Left, r.Right - r.Left, 1);
    EXPECT_FALSE(box->Dragging);

    const QPoint left = Box(moved.Left, (moved.Top + moved.Bottom) / 2);
    Mouse(QEvent::MouseMove, left, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(Shape(), Qt::SplitHCursor);
    Drag(left, left - QPoint(30, 0));
    const TRect wider = box->GetPixelRect(&Target());
    EXPECT_NEAR(moved.Left - wider.Left, 30, 1);
    EXPECT_NEAR(wider.Right, moved.Right, 1);
    const QPoint bottom = Box((wider.Left + wider.Right) / 2, wider.Bottom);
    Mouse(QEvent::MouseMove, bottom, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(Shape(), Qt::SplitVCursor);
    Drag(bottom, bottom + QPoint(0, 16));
    EXPECT_NEAR(box->GetPixelRect(&Target()).Bottom - wider.Bottom, 16, 1);
    EXPECT_FALSE(box->Sizing);
    // Without sizing frames the same press goes to the map.
    FPanel->SetDrawSizingFrames(false);
    const TRect before = box->GetPixelRect(&Target());
    Drag(Box((before.Left + before.Right) / 2, (before.Top + before.Bottom) / 2),
         Box((before.Left + before.Right) / 2 + 20, (before.Top + before.Bottom) / 2));
    EXPECT_EQ(box->GetPixelRect(&Target()).Left, before.Left);
}

// A double click on a document inset hands its linked file to the desktop's opener; on an
// embedded document or beside the box nothing is opened.
TEST_F(MapLayoutMouseTest, DoubleClickOnALinkedDocumentOpensIt) {
    const std::string plan = FixturePath("layout/documents/plan.svg");
    TFloatingObject* box = FMap.Project->FloatingObjects()->New("TInsetOLE");
    box->SetDrawXOffset(20);
    box->SetDrawYOffset(2);
    box->SetDrawWidth(30);
    box->SetDrawHeight(20);
    box->SetVisible(true);
    box->SetPreviewVisible(true);
    FMap.View->FloatingObjects().Add(box);
    auto* doc = static_cast<TInsetOLE*>(box->Content());
    doc->SetLinkedFile(plan);
    Paint();
    box->Preview = true;
    const TRect r = box->GetPixelRect(&Target());
    ASSERT_GT(r.Right - r.Left, 20);
    std::vector<std::string> opened;
    SetShellOpenHandler([&](const std::string& Name) {
        opened.push_back(Name);
        return true;
    });
    const auto doubleClick = [this](QPoint At) {
        Mouse(QEvent::MouseButtonPress, At, Qt::LeftButton, Qt::LeftButton);
        Mouse(QEvent::MouseButtonRelease, At, Qt::LeftButton, Qt::NoButton);
        Mouse(QEvent::MouseButtonDblClick, At, Qt::LeftButton, Qt::LeftButton);
        Mouse(QEvent::MouseButtonRelease, At, Qt::LeftButton, Qt::NoButton);
    };
    doubleClick(Box((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
    doubleClick(Box(r.Right + 5, r.Bottom + 5));
    doc->SetData(std::vector<uint8_t>{'B', 'D', 'O', 'C', 1, 0, 0, 0, 0, 0, 0, 0});
    doubleClick(Box((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
    SetShellOpenHandler(nullptr);
    EXPECT_EQ(opened, std::vector<std::string>{plan});
}

TEST_F(MapLayoutMouseTest, CalloutIsDraggedAndResizedByItsFrame) {
    TCallout* callout = FMap.Project->Callouts()->New("TInsetText");
    callout->SetAnchorX(500);
    callout->SetAnchorY(250);
    callout->SetVisible(true);
    callout->SetPreviewVisible(true);
    FMap.View->Callouts().Add(callout);
    FPanel->SetDrawSizingFrames(true);
    Paint();
    ASSERT_TRUE(callout->Selected) << "placed by the paint";
    const TRect r = callout->PixelRect;
    const QPoint centre = Box((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
    Mouse(QEvent::MouseMove, centre, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(FPanel->CursorId(), 142);
    Drag(centre, centre + QPoint(-30, 20));
    Paint();
    EXPECT_NEAR(callout->PixelRect.Left - r.Left, -30, 1);
    EXPECT_NEAR(callout->PixelRect.Top - r.Top, 20, 1);
    const TRect moved = callout->PixelRect;
    const QPoint left = Box(moved.Left, (moved.Top + moved.Bottom) / 2);
    Mouse(QEvent::MouseMove, left, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(Shape(), Qt::SplitHCursor);
    Drag(left, left - QPoint(20, 0));
    Paint();
    EXPECT_NEAR(callout->PixelRect.Right - callout->PixelRect.Left, moved.Right - moved.Left + 20, 2);
    EXPECT_FALSE(callout->Sizing || callout->Dragging());
}

// The page margins under the mouse: the bottom line dragged past the top one and the top line
// dragged to 10 pixels above the bottom one both give a margin of 0.
TEST_F(MapLayoutMouseTest, PageMarginsDraggedOntoTheOppositeLineBecomeZero) {
    FPanel->SetTopMargin(30);
    FPanel->SetBottomMargin(30);
    Paint();
    TRect m = FPanel->Page()->MarginRect;
    const int midX = (m.Left + m.Right) / 2;
    Mouse(QEvent::MouseMove, QPoint(midX, m.Bottom + 1), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(Shape(), Qt::SplitVCursor);
    Mouse(QEvent::MouseButtonPress, QPoint(midX, m.Bottom + 1), Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(FPanel->MarginDragging);
    EXPECT_EQ(FPanel->DragMargin, 3);
    Mouse(QEvent::MouseMove, QPoint(midX, (m.Top + m.Bottom) / 2), Qt::NoButton, Qt::LeftButton);
    EXPECT_GT(FPanel->BottomMargin(), 30);
    Mouse(QEvent::MouseMove, QPoint(midX, m.Top - 20), Qt::NoButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, QPoint(midX, m.Top - 20), Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(FPanel->MarginDragging);
    EXPECT_EQ(FPanel->BottomMargin(), 0);
    EXPECT_EQ(FPanel->TopMargin(), 30);

    FPanel->SetBottomMargin(30);
    Paint();
    m = FPanel->Page()->MarginRect;
    Drag(QPoint(midX, m.Top), QPoint(midX, m.Bottom - 11));
    EXPECT_GT(FPanel->TopMargin(), 30);
    Drag(QPoint(midX, FPanel->Page()->MarginRect.Top), QPoint(midX, FPanel->Page()->MarginRect.Bottom - 10));
    EXPECT_EQ(FPanel->TopMargin(), 0);
    EXPECT_EQ(FPanel->BottomMargin(), 30);
}

// Ctrl-clicks in the zoom mode enlarge the sheet up to four times and no further; the map's
// scale stays. The enlarged sheet scrolls 50 pixels a line step.
TEST_F(MapLayoutMouseTest, CtrlClicksStepThePreviewZoomAndTheBarsScrollTheSheet) {
    FPanel->SetClickMode(TClickMode::cmZoomIn);
    const double scale = FPanel->Scale();
    const TRect m = FPanel->MapRect();
    const QPoint at((m.Left + m.Right) / 2, (m.Top + m.Bottom) / 2);
    for (int expected : {2, 3, 4, 4}) {
        Drag(at, at, Qt::ControlModifier);
        EXPECT_EQ(FPanel->Page()->PreviewZoom, expected);
        Paint();
    }
    EXPECT_DOUBLE_EQ(FPanel->Scale(), scale);
    const TRect sheet = FPanel->Page()->PageRect;
    EXPECT_GT(sheet.Bottom - sheet.Top, 3 * FPanel->PaintBox()->height());
    FPanel->Page()->PreviewZoomV = 0.5;
    FPanel->Page()->Update();
    const int top = FPanel->Page()->PageRect.Top;
    FPanel->ScrollBarEvent(true, TScrollCode::scLineDown, 0);
    EXPECT_NEAR(FPanel->Page()->PageRect.Top, top - 50, 1);
    FPanel->ScrollBarEvent(true, TScrollCode::scLineUp, 0);
    FPanel->ScrollBarEvent(true, TScrollCode::scLineUp, 0);
    EXPECT_NEAR(FPanel->Page()->PageRect.Top, top + 50, 1);
    // A plain click still zooms the map.
    Drag(at, at);
    EXPECT_DOUBLE_EQ(FPanel->Scale(), scale * 0.75);
}

// A frame set of an inset map on the left and the primary map beside it: the frame under the
// mouse decides which map the mouse acts on, each with its own pixel origin on the sheet.
TEST_F(MapLayoutMouseTest, InsetMapFrameUnderTheMouseIsTheActiveMap) {
    TPrintFrame* root = FMap.Project->PrintFrames()->Add();
    TPrintFrame* insetFrame = root->ChildFrames()->Add();
    insetFrame->SetAlignment(TAlign::alLeft);
    insetFrame->SetWidth(40);
    insetFrame->SetContentType("TInsetMap");
    TPrintFrame* primaryFrame = root->ChildFrames()->Add();
    primaryFrame->SetContentType("TPrimaryMap");
    primaryFrame->SetPrimaryMap(true);
    FMap.View->SetPrintFrame(root);
    FPanel->InvalidateMap(false);
    Paint();
    auto* inset = dynamic_cast<TInsetMap*>(insetFrame->Content());
    ASSERT_NE(inset, nullptr);
    TDrawTarget& s = *inset->DrawTarget();
    ASSERT_GT(s.PiWidth(), 20);
    const TRect in = insetFrame->InsideRect;
    const TRect main = primaryFrame->InsideRect;
    ASSERT_LT(in.Right, main.Left);

    const QPoint overInset(in.Left + 12, in.Top + 30);
    Mouse(QEvent::MouseMove, overInset, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(FPanel->ActiveFrame(), insetFrame);
    EXPECT_EQ(FPanel->DrawTarget(), &s);
    EXPECT_EQ(FPanel->MapRect().Left, s.PiXOffset());
    EXPECT_EQ(FPanel->MapRect().Top, s.PiYOffset());
    EXPECT_EQ(FPanel->MapRect().Right - FPanel->MapRect().Left, s.PiWidth());

    // A click in the zoom mode zooms the inset map about the pixel under the mouse and leaves
    // the primary map as it was.
    FPanel->SetClickMode(TClickMode::cmZoomIn);
    // Free to centre anywhere, so that the new centre shows which pixel was read.
    s.SetLimitVisibleRect(false);
    const double mainScale = Target().Scale(), insetScale = s.Scale();
    const TDPoint at = s.PixToMap(TPoint{12, 30});
    Drag(overInset, overInset);
    EXPECT_NEAR(s.Scale(), insetScale * 0.75, insetScale * 1e-9);
    EXPECT_DOUBLE_EQ(Target().Scale(), mainScale);
    EXPECT_NEAR((s.VisibleRect().Left + s.VisibleRect().Right) / 2, at.X, 1e-6 * (1 + std::abs(at.X)));
    EXPECT_NEAR((s.VisibleRect().Top + s.VisibleRect().Bottom) / 2, at.Y, 1e-6 * (1 + std::abs(at.Y)));
    Paint();

    // Back over the primary map the standard target and its area are the active ones again.
    const QPoint overMain((main.Left + main.Right) / 2, (main.Top + main.Bottom) / 2);
    Mouse(QEvent::MouseMove, overMain, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(FPanel->ActiveFrame(), primaryFrame);
    EXPECT_EQ(FPanel->DrawTarget(), &Target());
    EXPECT_EQ(FPanel->MapRect().Left, FPanel->PrimaryMapRect().Left);
    EXPECT_EQ(FPanel->MapRect().Top, FPanel->PrimaryMapRect().Top);
    const double insetNow = s.Scale();
    Drag(overMain, overMain);
    EXPECT_NEAR(Target().Scale(), mainScale * 0.75, mainScale * 1e-9);
    EXPECT_DOUBLE_EQ(s.Scale(), insetNow);

    // The inset's target lives with the project: once the panel is gone it reports to nobody.
    Mouse(QEvent::MouseMove, overInset, Qt::NoButton, Qt::NoButton);
    ASSERT_EQ(FPanel->DrawTarget(), &s);
    FPanel.reset();
    EXPECT_FALSE(s.OnDoRedraw());
    EXPECT_FALSE(s.OnDoRepaint());
    s.ZoomPixelPoint(5, 5, 0.5);
}

// The print-frame items of the map's menu: "Select..." lets the user choose the view's frame set
// and shows the sheet, "Edit..." opens the frames dialog on the frame under the mouse.
TEST_F(MapLayoutMouseTest, PrintFrameMenuItemsOpenTheFrameDialogs) {
    FPanel->SetPrintPreview(false);
    TPrintFrame* root = FMap.Project->PrintFrames()->Add();
    TPrintFrame* mapFrame = root->ChildFrames()->Add();
    mapFrame->SetContentType("TPrimaryMap");
    mapFrame->SetPrimaryMap(true);
    int edits = 0;
    TObject* editedFrame = nullptr;
    TDrawTarget* editTarget = nullptr;
    SetPrintFrameDialogHandlers(
        [root](const std::string&, TMapView*, TPrintFrame*& Chosen) {
            Chosen = root;
            return true;
        },
        [&](const std::string&, TMapView*, TObject* Selected, TDrawTarget* DrawTarget) {
            ++edits;
            editedFrame = Selected;
            editTarget = DrawTarget;
        });
    FPanel->PopupMenuClick("Select...");
    EXPECT_EQ(FMap.View->PrintFrame(), root);
    EXPECT_TRUE(FPanel->PrintPreview());
    Paint();
    const TRect r = mapFrame->InsideRect;
    Mouse(QEvent::MouseMove, QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2), Qt::NoButton, Qt::NoButton);
    ASSERT_EQ(FPanel->ActiveFrame(), mapFrame);
    FPanel->PopupMenuClick("Edit...");
    EXPECT_EQ(edits, 1);
    EXPECT_EQ(editedFrame, mapFrame);
    EXPECT_EQ(editTarget, &Target());
    SetPrintFrameDialogHandlers(nullptr, nullptr);
}

// On a sheet laid out by a frame set the primary map is drawn by its frame alone, once per
// change and to the end, and shows within the frame.
TEST_F(MapLayoutMouseTest, FrameSetDrawsThePrimaryMapOnceAndWhole) {
    TPrintFrame* root = FMap.Project->PrintFrames()->Add();
    TPrintFrame* mapFrame = root->ChildFrames()->Add();
    mapFrame->SetContentType("TPrimaryMap");
    mapFrame->SetPrimaryMap(true);
    FMap.View->SetPrintFrame(root);
    Paint();
    const int before = StandIn().Calls;
    FPanel->InvalidateMap(false);
    Paint();
    Paint();
    EXPECT_EQ(StandIn().Calls - before, 1);
    EXPECT_FALSE(Target().Invalidated());
    EXPECT_FALSE(Target().Drawing());
    const TRect r = mapFrame->InsideRect;
    const QImage shot = FPanel->PaintBox()->grab().toImage();
    EXPECT_EQ(shot.pixel((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2), StandInExtentColour);
    // The panel reads the mouse with the standard target's origin at the map area's corner.
    EXPECT_EQ(Target().PiXOffset(), 0);
    EXPECT_EQ(FPanel->MapRect().Left, r.Left);

    // A pan drag moves the map's picture within its frame; the strip it uncovers is white.
    FPanel->SetClickMode(TClickMode::cmPan);
    const QPoint centre((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2), edge(r.Left + 5, centre.y());
    Mouse(QEvent::MouseMove, centre, Qt::NoButton, Qt::NoButton);
    const QImage still = FPanel->PaintBox()->grab().toImage();
    Mouse(QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseMove, centre + QPoint(60, 0), Qt::NoButton, Qt::LeftButton);
    const QImage dragged = FPanel->PaintBox()->grab().toImage();
    EXPECT_EQ(dragged.pixel(edge), qRgb(255, 255, 255));
    for (int x = r.Left + 60; x < r.Right; x += 23)
        ASSERT_EQ(dragged.pixel(x, centre.y()), still.pixel(x - 60, centre.y())) << x;
    EXPECT_EQ(dragged.pixel(centre + QPoint(60, 0)), StandInExtentColour);
    const double left = Target().VisibleRect().Left;
    Mouse(QEvent::MouseButtonRelease, centre + QPoint(60, 0), Qt::LeftButton, Qt::NoButton);
    EXPECT_LT(Target().VisibleRect().Left, left) << "the map moved east under the mouse";
}

}  // namespace
}  // namespace tarvik
