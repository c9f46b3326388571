// Callouts: their defaults and copies, where the tether leaves the box and how the arrowhead is
// shaped, what a drawing puts on the canvas, dragging the box or the anchor, the pop-up menu,
// the collection's naming and the project-file round trip.
#include "layout/Callouts.h"

#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "layout/MapContent.h"
#include "layout/Page.h"
#include "platform/gui/QtCanvas.h"
#include "platform/rtl/ComponentStream.h"
#include "project/Project.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// A 400 x 300 pixel map at 4 pixels per millimetre showing 0..4000 x 0..3000 map units (ten
// map units a pixel).
class CalloutTest : public ::testing::Test {
protected:
    // The expected numbers in these tests follow from here: a quarter of a millimetre per pixel
    // makes the map 100 x 75 mm, and pixel rows count down while map Y grows upwards, so map Y
    // 2000 lies (3000 - 2000) / 10 = 100 pixels from the top.
    void SetUp() override {
        Page.SetXPixelSize(0.25);
        Page.SetYPixelSize(0.25);
        Page.ScreenRect = TRect{0, 0, 400, 300};
        Page.Update();
        View = Project->Views()->Add();
        View->SetExtent(TDRect(0, 0, 4000, 3000));
        Target.SetPage(&Page);
        Target.SetProject(Project);
        Target.SetActiveView(View);
        Target.SetLimitVisibleRect(false);
        Target.SetPiWidth(400);
        Target.SetPiHeight(300);
        Target.SetVisibleRect(TDRect(0, 0, 4000, 3000));
    }
    // The view belongs to the project's collection while Target is a fixture member that outlives
    // this call, so the target lets go of the view before the project is released.
    void TearDown() override {
        Target.SetActiveView(nullptr);
        TProject::Release(Project);
    }
    // A visible callout placed with its box at Box and its anchor at Anchor (pixels).
    TCallout* Placed(const TRect& Box, TPoint Anchor) {
        // Sets the pixel state directly, without a layout pass; Draw does nothing unless Selected
        // is set. The map anchor is left alone, so a test that drags or resizes has to give
        // AnchorX and AnchorY that match the pixel anchor.
        TCallout* c = Project->Callouts()->Add();
        c->SetVisible(true);
        c->Selected = true;
        c->PixelRect = Box;
        c->PixelPoint = Anchor;
        return c;
    }

    TProject* Project = new TProject;
    TPage Page;
    TDrawTarget Target;
    TMapView* View = nullptr;
};

TEST_F(CalloutTest, DefaultsAndACopyThatLooksTheSame) {
    TCallout* c = Project->Callouts()->Add();
    EXPECT_EQ(c->Offset(), 10.0);
    EXPECT_EQ(c->Width(), 40.0);
    EXPECT_EQ(c->Height(), 40.0);
    EXPECT_EQ(c->Style(), 0);
    EXPECT_EQ(c->FrameRadius(), 5.0);
    EXPECT_EQ(c->MarginWidth(), 4.0);
    EXPECT_EQ(c->FrameBkColor(), 0x02D0FFFFu) << "palette-relative pale yellow, high byte kept";
    EXPECT_EQ(c->OffsetUnits(), TPaperUnits::puMM);
    EXPECT_FALSE(c->Visible());

    c->SetContentClass("TInsetText");
    static_cast<TInsetText*>(c->Content())->SetTextSize(9);
    c->SetStyle(2);
    c->SetFrame(3);
    c->SetFrameUnits(TPaperUnits::puPix);
    c->SetTetherWidth(3);
    c->SetAnchorX(123.5);
    TCallout* copy = Project->Callouts()->Add();
    copy->Assign(c);
    EXPECT_EQ(copy->Style(), 2);
    EXPECT_EQ(copy->Frame(), 3);
    EXPECT_EQ(copy->FrameUnits(), TPaperUnits::puPix);
    EXPECT_EQ(copy->TetherWidth(), 3);
    EXPECT_EQ(copy->AnchorX(), 123.5);
    // Assign copies the looks but not the identity: the copy keeps its own id, and its content is
    // a separate object with the same text size, so a later edit of one leaves the other alone.
    EXPECT_NE(copy->GetId(), c->GetId());
    ASSERT_NE(dynamic_cast<TInsetText*>(copy->Content()), nullptr);
    EXPECT_NE(copy->Content(), c->Content());
    EXPECT_EQ(static_cast<TInsetText*>(copy->Content())->TextSize(), 9);
}

TEST(CalloutTether, AttachmentPointOnTheBox) {
    const TRect box{100, 100, 200, 160};
    struct TCase {
        const char* What;
        TPoint Anchor, Want;
    };
    // Off a corner, the larger of the two distances picks the side: {90, 60} is 10 left and 40
    // above, so the tether leaves the top, a radius in from the left at x 105. Level with the box
    // it leaves from the middle of that side, and {260, 100} shows that the top row still counts
    // as level. An anchor inside is returned unchanged.
    const TCase cases[] = {
        // Above and left by 30 horizontally and 10 vertically: the left side, a radius below the top.
        {"above left, nearer the top", {70, 90}, {100, 105}},
        {"above left, nearer the side", {90, 60}, {105, 100}},
        {"left, beside", {50, 140}, {100, 130}},
        {"below left, nearer the bottom", {60, 170}, {100, 155}},
        {"below left, nearer the side", {95, 200}, {105, 160}},
        {"above right", {230, 90}, {200, 105}},
        {"below right, nearer the side", {210, 230}, {195, 160}},
        {"right, beside", {260, 100}, {200, 130}},
        {"above, within the columns", {150, 20}, {150, 100}},
        {"below, within the columns", {120, 300}, {150, 160}},
        {"inside", {130, 120}, {130, 120}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        const TPoint p = CalloutTetherPoint(box, c.Anchor, 5);
        EXPECT_EQ(p.X, c.Want.X);
        EXPECT_EQ(p.Y, c.Want.Y);
    }
}

TEST(CalloutTether, ArrowStopsShortAndItsHeadIsFourWidthsLong) {
    // A tether 2 pixels wide coming from the right, from below and from the upper left.
    for (TPoint from : {TPoint{300, 100}, TPoint{100, 300}, TPoint{40, 40}}) {
        SCOPED_TRACE(from.X * 1000 + from.Y);
        const TPoint a{100, 100};
        const TCalloutArrow arrow = CalloutArrow(from, a, 2);
        // The line stops two tether widths, 4 pixels, before the anchor, so that it ends beneath
        // the head. The points are whole pixels, which the 0.75 allows for: on the diagonal the
        // end falls 3 across and 3 up, 4.24 away.
        EXPECT_NEAR(std::hypot(arrow.LineEnd.X - a.X, arrow.LineEnd.Y - a.Y), 4, 0.75);
        EXPECT_EQ(arrow.Head[0].X, a.X);
        EXPECT_EQ(arrow.Head[0].Y, a.Y);
        for (int i : {1, 2}) EXPECT_NEAR(std::hypot(arrow.Head[i].X - a.X, arrow.Head[i].Y - a.Y), 8, 0.75);
        // The line end lies between the anchor and the box.
        EXPECT_LT(std::hypot(arrow.LineEnd.X - from.X, arrow.LineEnd.Y - from.Y),
                  std::hypot(a.X - from.X, a.Y - from.Y));
    }
    // Each back corner of the head lies 8 pixels from the tip at 45 degrees to the line: 8 x 0.707
    // = 5.66, rounded to 6 along and 6 across, hence x 106 with y 94 and 106.
    const TCalloutArrow right = CalloutArrow(TPoint{300, 100}, TPoint{100, 100}, 2);
    EXPECT_EQ(right.LineEnd.X, 104);
    EXPECT_EQ(right.LineEnd.Y, 100);
    EXPECT_EQ(right.Head[1].X, 106);
    EXPECT_EQ(right.Head[1].Y, 94);
    EXPECT_EQ(right.Head[2].X, 106);
    EXPECT_EQ(right.Head[2].Y, 106);
}

// Dark pixels of Image within the rectangle (right and bottom out).
int DarkPixels(const QImage& Image, const TRect& R) {
    // Each true comparison adds one. The callout's pale yellow has a grey value near 247, far
    // above 100, so the fill is not counted.
    int n = 0;
    for (int y = R.Top; y < R.Bottom; ++y)
        for (int x = R.Left; x < R.Right; ++x) n += qGray(Image.pixel(x, y)) < 100;
    return n;
}

TEST_F(CalloutTest, StylesDrawBubbleOrBoxWithTetherOrArrow) {
    struct TCase {
        int32_t Style;
        double Tether;  // millimetres
        bool TetherDrawn, Filled;
    };
    const TCase cases[] = {
        {0, 0.4, false, true}, {1, 0.5, true, true}, {2, 0.5, true, true}, {1, 0, false, true}, {2, 0, false, true}};
    for (const TCase& k : cases) {
        SCOPED_TRACE(k.Style * 10 + k.Tether);
        QImage image(400, 300, QImage::Format_RGB32);
        image.fill(Qt::white);
        // Box 200..300 x 50..150, anchor 60 px to the left of it at mid-height.
        TCallout* c = Placed(TRect{200, 50, 300, 150}, TPoint{100, 100});
        c->SetStyle(k.Style);
        c->SetFrame(1);
        c->SetTetherWidth(k.Tether);
        {
            TQtCanvas canvas(&image);
            c->Draw(&Page, &Target, &canvas);
        }
        // The fill (pale yellow: red and green full, blue 208) inside the box.
        const QRgb inside = image.pixel(250, 100);
        EXPECT_EQ(qRed(inside), 255);
        EXPECT_EQ(qBlue(inside), 208);
        // Between the anchor and the box: a tether (or the bubble's wedge for style 0) or nothing.
        const int between = DarkPixels(image, TRect{120, 90, 190, 110});
        if (k.Style == 0)
            EXPECT_EQ(qBlue(image.pixel(150, 100)), 208) << "the bubble's wedge reaches towards the anchor";
        else if (k.TetherDrawn)
            EXPECT_GT(between, 60);
        else
            EXPECT_EQ(between, 0);
        // With corners at (100, 100), (106, 94) and (106, 106) the head covers about 6 x 12 / 2 =
        // 36 pixels, so more than 20 tells a filled triangle from the tether alone.
        if (k.Style == 2 && k.TetherDrawn) {
            // The arrowhead near the anchor: a filled triangle 8 px long (4 x the 2 px tether).
            EXPECT_GT(DarkPixels(image, TRect{100, 92, 109, 109}), 20);
        }
        c->Free();
    }
}

TEST_F(CalloutTest, UnplacedOrHiddenCalloutsDrawNothing) {
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    TCallout* c = Placed(TRect{200, 50, 300, 150}, TPoint{100, 100});
    TQtCanvas canvas(&image);
    // All three calls draw on one image, so a mark left by any of them fails the checks at the
    // end. Each condition is undone before the next, so that a single reason holds the callout
    // back each time.
    c->Selected = false;
    c->Draw(&Page, &Target, &canvas);
    c->Selected = true;
    c->SetVisible(false);
    c->Draw(&Page, &Target, &canvas);
    c->SetVisible(true);
    c->PixelRect = TRect{200, 50, 200, 150};
    c->Draw(&Page, &Target, &canvas);
    EXPECT_EQ(image.pixel(250, 100), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(200, 100), qRgb(255, 255, 255));
}

TEST_F(CalloutTest, DraggingTheAnchorKeepsTheBoxWhereItIs) {
    // The anchor at map (1000, 2000) lies at pixel (100, 100).
    TCallout* c = Placed(TRect{200, 50, 300, 150}, TPoint{100, 100});
    c->SetAnchorX(1000);
    c->SetAnchorY(2000);
    // The catch range is 5 pixels on each axis, not a straight distance: (105, 105) is 7.07 away
    // and still hits.
    EXPECT_FALSE(c->StartDrag(&Target, 106, 100)) << "6 pixels off the anchor";
    EXPECT_FALSE(c->StartDrag(&Target, 100, 94));
    ASSERT_TRUE(c->StartDrag(&Target, 105, 105)) << "5 pixels right and below";
    EXPECT_TRUE(c->DraggingAnchor());
    EXPECT_FALSE(c->DraggingBox());
    // Movement counts from the press, not from the anchor: 115 - 105 = 10 pixels, so pressing 5
    // pixels off does not shift the anchor by those 5.
    c->DoDrag(&Target, nullptr, 115, 105);
    c->EndDrag();
    EXPECT_FALSE(c->Dragging());
    EXPECT_NEAR(c->AnchorX(), 1100, 1e-6) << "10 pixels of 10 map units";
    EXPECT_NEAR(c->AnchorY(), 2000, 1e-6);
    EXPECT_EQ(c->OffsetType(), 9);
    EXPECT_EQ(c->OffsetUnits(), TPaperUnits::puMM);
    // Box left 200, anchor now at 110: 90 pixels = 22.5 mm (was 25 mm: -10 / fx).
    EXPECT_NEAR(c->OffsetX(), 22.5, 1e-9);
    EXPECT_NEAR(c->OffsetY(), -12.5, 1e-9);
    EXPECT_EQ(c->PixelRect.Left, 200) << "the box stays";

    // A press inside the box drags the box; its offset follows it.
    ASSERT_TRUE(c->StartDrag(&Target, 250, 100));
    EXPECT_TRUE(c->DraggingBox());
    // The box moves 20 right and 10 up, to (220, 40). Measured from the anchor at (110, 100) that
    // is 110 x 0.25 = 27.5 mm and -60 x 0.25 = -15 mm, while the anchor's map position stays.
    c->DoDrag(&Target, nullptr, 270, 90);
    EXPECT_EQ(c->PixelRect.Left, 220);
    EXPECT_EQ(c->PixelRect.Top, 40);
    EXPECT_NEAR(c->OffsetX(), 27.5, 1e-9);
    EXPECT_NEAR(c->OffsetY(), -15, 1e-9);
    EXPECT_NEAR(c->AnchorX(), 1100, 1e-6);
    EXPECT_FALSE(c->StartDrag(&Target, 221, 100)) << "on the border, not inside";
    c->SetVisible(false);
    EXPECT_FALSE(c->StartDrag(&Target, 250, 100));
}

TEST_F(CalloutTest, ResizeStoresTheBoxInMillimetres) {
    TCallout* c = Placed(TRect{200, 50, 300, 150}, TPoint{100, 100});
    c->SetAnchorX(1000);
    c->SetAnchorY(2000);
    c->SetOffsetUnits(TPaperUnits::puIN);
    ASSERT_TRUE(c->StartResize(&Target, 301, 100));
    EXPECT_EQ(c->SizeMargin, 2);
    // The right edge goes to the cursor rather than by the 39 pixels moved: 340 - 200 = 140 pixels
    // x 0.25 = 35 mm. The height stays 100 pixels, 25 mm.
    c->DoResize(&Target, nullptr, 340, 100);
    c->EndResize();
    EXPECT_EQ(c->Width(), 35);
    EXPECT_EQ(c->Height(), 25);
    EXPECT_EQ(c->SizeUnits(), TPaperUnits::puMM);
    EXPECT_EQ(c->OffsetType(), 9);
    EXPECT_EQ(c->OffsetX(), 25);
    EXPECT_EQ(c->OffsetUnits(), TPaperUnits::puIN) << "left as it was";
    EXPECT_FALSE(c->StartResize(&Target, 250, 100)) << "inside, not on an edge";
}

TEST_F(CalloutTest, PopupOnTheBoxOrAnchorOffersTheCalloutMenu) {
    static std::vector<std::string> shown;
    shown.clear();
    SetLayoutMenuHook([](TDrawTarget*, const TLayoutMenu& Menu) {
        for (const TLayoutMenuItem& item : Menu) shown.push_back(item.Caption + (item.Checked ? "*" : ""));
    });
    TCallout* c = Placed(TRect{200, 50, 300, 150}, TPoint{100, 100});
    Target.SetOverlapCallouts(true);
    // This point lies between anchor and box and must open nothing: a menu here would add its
    // captions to the list and upset the comparison below.
    EXPECT_FALSE(c->Popup(&Target, 150, 100));
    ASSERT_TRUE(c->Popup(&Target, 103, 98));
    EXPECT_EQ(shown, (std::vector<std::string>{"Properties...", "Hide", "Delete", "Sizing frames", "Allow overlaps*"}));
    c->Selected = false;
    EXPECT_FALSE(c->Popup(&Target, 250, 100)) << "not placed, no sizing frames";
    // With the frames of floating objects on, a callout that is not placed can still be opened by
    // its box.
    Target.SetDrawFloatFrames(true);
    EXPECT_TRUE(c->Popup(&Target, 250, 100));
    // The hook would outlive the test, so it is taken out before later tests open menus.
    SetLayoutMenuHook(nullptr);
}

TEST_F(CalloutTest, NamesLookupAndRoundTrip) {
    TCallouts* all = Project->Callouts();
    EXPECT_EQ(all->New("TInsetText")->GetName(), "Text 1");
    EXPECT_EQ(all->New("TInsetText")->GetName(), "Text 2");
    // Numbers run per kind of content: two text callouts exist already, yet the first one without
    // content is number 1.
    TCallout* plain = all->New("");
    EXPECT_EQ(plain->GetName(), "Call-out 1");
    EXPECT_EQ(all->GetByName("TEXT 2"), all->GetItem(1));
    EXPECT_EQ(all->GetByName("Text 9"), nullptr);

    TCallout* c = all->GetItem(0);
    c->SetStyle(1);
    c->SetOffsetType(9);
    c->SetOffsetX(-12.25);
    c->SetAnchorY(6543.5);
    c->SetFrameUnits(TPaperUnits::puPt);
    static_cast<TInsetText*>(c->Content())->Text()->Add("$viewname");
    // The view's list refers to a callout that the project owns. After reading, it must lead to
    // the copy's own object, the same pointer as its item 0, not to a second callout.
    View->Callouts().Add(c);
    const std::vector<uint8_t> stream = Project->ProjectStream();
    TProject* copy = new TProject;
    TBytesStream in(stream);
    ReadComponent(in, *copy);
    ASSERT_EQ(copy->Callouts()->Count(), 3);
    TCallout* r = copy->Callouts()->GetItem(0);
    EXPECT_EQ(r->GetName(), "Text 1");
    EXPECT_EQ(r->Style(), 1);
    EXPECT_EQ(r->OffsetType(), 9);
    EXPECT_EQ(r->OffsetX(), -12.25);
    EXPECT_EQ(r->AnchorY(), 6543.5);
    EXPECT_EQ(r->FrameUnits(), TPaperUnits::puPt);
    EXPECT_EQ(r->FrameBkColor(), 0x02D0FFFFu);
    ASSERT_NE(dynamic_cast<TInsetText*>(r->Content()), nullptr);
    ASSERT_EQ(static_cast<TInsetText*>(r->Content())->Text()->Count(), 1);
    EXPECT_EQ(static_cast<TInsetText*>(r->Content())->Text()->Strings(0), "$viewname");
    ASSERT_EQ(copy->Views()->GetItem(0)->Callouts().Count(), 1);
    EXPECT_EQ(copy->Views()->GetItem(0)->Callouts().Items(0), r);
    TProject::Release(copy);
}

}  // namespace
}  // namespace tarvik
