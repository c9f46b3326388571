// Floating objects on a drawing surface: placement and size codes, the pixel box, drawing with
// frame and margin, dragging and resizing with re-anchoring, visibility per mode, unique names
// and the ordering of a view's list.
#include "layout/FloatingObjects.h"

#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "layout/MapContent.h"
#include "layout/Page.h"
#include "platform/gui/QtCanvas.h"
#include "platform/os/UIServices.h"
#include "project/Project.h"

#include <QImage>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvik {
namespace {

// A surface of 200 x 150 mm at 4 pixels per millimetre on a screen page.
class FloatingObjectTest : public ::testing::Test {
protected:
    // 0.25 mm per pixel gives the 4 pixels per millimetre: 800 x 600 pixels are 200 x 150 mm. The
    // expected values in the tests below rest on these numbers.
    void SetUp() override {
        Page.SetXPixelSize(0.25);
        Page.SetYPixelSize(0.25);
        Page.ScreenRect = TRect{0, 0, 800, 600};
        Page.Update();
        Target.SetPage(&Page);
        Target.SetPiWidth(800);
        Target.SetPiHeight(600);
        View = Project->Views()->Add();
        Target.SetProject(Project);
        Target.SetActiveView(View);
    }
    // The target drops its pointer to the view first, because the view was added to the project
    // that is released next.
    void TearDown() override {
        Target.SetActiveView(nullptr);
        TProject::Release(Project);
    }
    TFloatingObject* NewBox() { return Project->FloatingObjects()->Add(); }

    TProject* Project = new TProject;
    TPage Page;
    TDrawTarget Target;
    TMapView* View = nullptr;
};

TEST_F(FloatingObjectTest, PlacementAndSizeCodes) {
    // D and P are the offset and its code, V and S the width and its code; L and H are the
    // expected left and right edges in millimetres.
    struct TCase {
        const char* What;
        double D;
        int32_t P;
        double V;
        int32_t S;
        double L, H;
    };
    // Horizontal axis of a 200 mm wide surface, 4 px per mm.
    const TCase cases[] = {
        {"new object", 0, 0, 40, 0, 0, 40},
        {"right edge 5 from the right", 5, 11, 30, 0, 165, 195},
        {"centred", 0, 22, 30, 0, 85, 115},
        {"shifted inwards", 180, 0, 40, 0, 160, 200},
        {"longer than the surface", 180, 0, 300, 0, 0, 200},
        {"50 percent wide", 0, 0, 50, 20, 0, 100},
        {"10 pixels", 10, 100, 40, 0, 2.5, 42.5},
        {"centre at d, reaching 10 each side", 50, 2, 10, 3, 40, 60},
        {"left at 10 right of centre, right 20 from the right", 10, 20, 20, 2, 110, 180},
        {"right edge 5 from right, left edge at 20", 5, 11, 20, 1, 20, 195},
        {"centre at 50, near edge at 30 mirrored", 50, 2, 30, 1, 30, 70},
        {"centre at 100, far edge 40 from the right", 100, 2, 40, 2, 40, 160},
        {"shorter than 2 mm", 10, 0, 0.5, 0, 10, 12},
        {"percent placement", 25, 200, 10, 0, 50, 60},
        {"unknown code leaves the axis at 0", 30, 3, 10, 0, 0, 2},
    };
    TFloatingObject* box = NewBox();
    // One box serves all the cases, so each case sets all four horizontal values and nothing
    // carries over from the one before.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        box->SetDrawXOffset(c.D);
        box->SetDrawXOffsetType(c.P);
        box->SetDrawWidth(c.V);
        box->SetDrawWidthType(c.S);
        const TDRect r = box->GetBoundsRect(&Target);
        EXPECT_NEAR(r.Left, c.L, 1e-9);
        EXPECT_NEAR(r.Right, c.H, 1e-9);
        // The vertical axis is never set, so it must keep a new object's 0..40 whatever the
        // horizontal codes do.
        EXPECT_NEAR(r.Top, 0, 1e-9);
        EXPECT_NEAR(r.Bottom, 40, 1e-9);
    }
}

TEST_F(FloatingObjectTest, PixelBoxFollowsThePixelOrigin) {
    TFloatingObject* box = NewBox();
    box->SetDrawXOffset(10.1);
    Target.SetPiXOffset(7);
    Target.SetPiYOffset(3);
    // 10.1 mm is 40.4 pixels; with the origin of 7 that is 47.4, which lands on 47. The right edge
    // is 50.1 mm, or 200.4 + 7 = 207.4, which lands on 207.
    EXPECT_EQ(box->GetPixelRect(&Target), (TRect{47, 3, 207, 163}));
}

// A content that records the rectangle it is given and fills it.
class TRecordingContent : public TMapContent {
    TARVIK_CLASS(TRecordingContent)
public:
    using TMapContent::TMapContent;
    // Fills 20 pixels beyond the given rectangle on every side, so red shows up in the margin or
    // on the frame unless the caller has set a clip.
    void DrawContent(TPage*, TDrawTarget*, TCanvas* Canvas, const TRect& R) override {
        Drawn.push_back(R);
        Canvas->Brush.Color = clRed;
        Canvas->FillRect(TRect{R.Left - 20, R.Top - 20, R.Right + 20, R.Bottom + 20});
    }
    std::vector<TRect> Drawn;
};
TARVIK_REGISTER_CLASS(TRecordingContent, TMapContent) {}
// Initialising this constant is what runs the registration, before the tests in this file start;
// its value is not used.
const bool TRecordingContentKnown = (RegisterContentClass<TRecordingContent>("Recorder"), true);

// The box covers pixels 40..80 on both axes. The frame takes 2 and the margin 4 on each side,
// which leaves 46..74 for the content.
TEST_F(FloatingObjectTest, DrawsFrameThenContentInsideFrameAndMargin) {
    TFloatingObject* box = NewBox();
    box->SetContentClass("TRecordingContent");
    box->SetVisible(true);
    box->SetFrame(1);
    box->SetFrameThinWidth(0.5);  // 2 px
    box->SetMarginWidth(1);       // 4 px
    box->SetDrawXOffset(10);
    box->SetDrawYOffset(10);
    box->SetDrawWidth(10);
    box->SetDrawHeight(10);
    QImage image(800, 600, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        TQtCanvas canvas(&image);
        box->Draw(&Page, &Target, &canvas);
    }
    auto* content = static_cast<TRecordingContent*>(box->Content());
    ASSERT_EQ(content->Drawn.size(), 1u);
    EXPECT_EQ(content->Drawn[0], (TRect{46, 46, 74, 74}));
    const auto px = [&](int x, int y) { return image.pixel(x, y) & 0xFFFFFF; };
    EXPECT_EQ(px(40, 50), 0u) << "frame line";
    EXPECT_EQ(px(43, 50), 0xFFFFFFu) << "margin: the content is clipped";
    EXPECT_EQ(px(74, 74), 0xFF0000u) << "content, right and bottom inclusive";
    EXPECT_EQ(px(75, 60), 0xFFFFFFu);

    // Frame and margin that leave no inner area: no content.
    box->SetMarginWidth(5);
    content->Drawn.clear();
    TQtCanvas canvas(&image);
    box->Draw(&Page, &Target, &canvas);
    EXPECT_TRUE(content->Drawn.empty());

    // Hidden in this mode: nothing.
    box->SetMarginWidth(1);
    box->Preview = true;
    box->Draw(&Page, &Target, &canvas);
    EXPECT_TRUE(content->Drawn.empty());
}

TEST_F(FloatingObjectTest, DragReAnchorsToTheNearestSide) {
    struct TCase {
        int32_t DropX;  // left edge in pixels after the drag
        int32_t Code;
        double Distance;
    };
    // Box 40 mm (160 px) wide on 200 mm: left gap g, right gap 160 - g.
    const TCase cases[] = {{40, 0, 10}, {600, 11, 10}, {320, 22, 0}, {280, 22, -10}, {0, 0, 0}};
    TFloatingObject* box = NewBox();
    box->SetVisible(true);
    Target.SetPiXOffset(5);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.DropX);
        // Each drag starts from the left edge again, because the previous one left its own code
        // and distance behind.
        box->SetDrawXOffsetType(0);
        box->SetDrawXOffset(0);
        // The box is grabbed 20 pixels right of its left edge and dropped with the same 20 added,
        // so DropX is where the left edge ends up. The 5 is the surface's pixel origin.
        ASSERT_TRUE(box->StartDrag(&Target, 5 + 20, 30));
        box->DoDrag(&Target, nullptr, 5 + c.DropX + 20, 30);
        box->EndDrag();
        EXPECT_FALSE(box->Dragging);
        EXPECT_EQ(box->DrawXOffsetType(), c.Code);
        EXPECT_NEAR(box->DrawXOffset(), c.Distance, 1e-9);
        EXPECT_EQ(box->DrawWidthType(), 0);
        EXPECT_NEAR(box->DrawWidth(), 40, 1e-9);
    }
    // The last case left the box at distance 0, so its left edge is at pixel 5 and this point lies
    // one pixel inside it.
    EXPECT_FALSE(box->StartDrag(&Target, 5 + 1, 30)) << "on the border, not inside";
}

TEST_F(FloatingObjectTest, ResizeStopsAtTheContentsMinimum) {
    TFloatingObject* box = NewBox();
    box->SetContentClass("TScaleBar");  // at least 20 x 5 mm
    box->SetVisible(true);
    box->SetDrawXOffset(10);
    box->SetDrawWidth(40);
    const TRect r = box->GetPixelRect(&Target);  // 40..200
    // One pixel outside the right edge still catches it; SizeMargin then tells which edge moves, 2
    // for the right and 0 for the left.
    ASSERT_TRUE(box->StartResize(&Target, r.Right + 1, 60));
    EXPECT_EQ(box->SizeMargin, 2);
    // Pixel 60 would leave 20 pixels, or 5 mm, so the width stops at 20 mm while the left edge
    // stays at 10.
    box->DoResize(&Target, nullptr, 60, 60);
    box->EndResize();
    EXPECT_NEAR(box->DrawWidth(), 20, 1e-9) << "stopped at the minimum";
    EXPECT_NEAR(box->GetBoundsRect(&Target).Left, 10, 1e-9);
    ASSERT_TRUE(box->StartResize(&Target, 40, 60));
    EXPECT_EQ(box->SizeMargin, 0);
    // The right edge stays at 30 mm while the left one moves from 10 to 0, so the width grows from
    // 20 to 30.
    box->DoResize(&Target, nullptr, 0, 60);
    EXPECT_NEAR(box->GetBoundsRect(&Target).Left, 0, 1e-9);
    EXPECT_NEAR(box->DrawWidth(), 30, 1e-9);
    EXPECT_FALSE(box->StartResize(&Target, 60, 60)) << "inside, not on an edge";
}

TEST_F(FloatingObjectTest, NewNamesAfterTheContent) {
    TFloatingObjects* all = Project->FloatingObjects();
    EXPECT_EQ(all->New("TLegend")->GetName(), "Legend 1");
    EXPECT_EQ(all->New("TLegend")->GetName(), "Legend 2");
    EXPECT_EQ(all->New("TLegend")->GetName(), "Legend 3");
    // Renaming the second legend frees number 2 and takes number 4 in other letter case. The next
    // two names are therefore 2 and, with 1 to 4 taken, 5.
    all->GetItem(1)->SetName("LEGEND 4");
    EXPECT_EQ(all->New("TLegend")->GetName(), "Legend 2") << "the smallest free number";
    EXPECT_EQ(all->New("TLegend")->GetName(), "Legend 5") << "names compare ignoring case";
    EXPECT_EQ(all->GetByName("legend 4"), all->GetItem(1));
    EXPECT_EQ(all->GetByName("Legend 9"), nullptr);
    EXPECT_EQ(all->New("")->GetName(), "Floating object 1");
}

TEST_F(FloatingObjectTest, ShowAndHidePerMode) {
    TMapView* other = Project->Views()->Add();
    TMapView* child = View->ChildViews()->Add();
    TFloatingObject* box = NewBox();
    // Show sets the flag of the current mode only, and with a view given it adds the object to
    // that view's list alone.
    box->Show(View);
    EXPECT_TRUE(box->Visible());
    EXPECT_FALSE(box->PreviewVisible());
    EXPECT_EQ(View->FloatingObjects().Count(), 1);
    EXPECT_EQ(other->FloatingObjects().Count(), 0);
    box->Preview = true;
    // Null stands for all the views, child views included; a view that already lists the object is
    // left as it is.
    box->Show(nullptr);
    EXPECT_TRUE(box->PreviewVisible());
    EXPECT_EQ(View->FloatingObjects().Count(), 1) << "not twice";
    EXPECT_EQ(other->FloatingObjects().Count(), 1);
    EXPECT_EQ(child->FloatingObjects().Count(), 1);
    // Hidden in preview only: still shown on the map, so it stays in the lists.
    box->Hide(nullptr, false);
    EXPECT_FALSE(box->PreviewVisible());
    EXPECT_EQ(other->FloatingObjects().Count(), 1);
    // With true the object leaves the given view's list even though it is still visible on the
    // map.
    box->Hide(other, true);
    EXPECT_EQ(other->FloatingObjects().Count(), 0);
    box->Preview = false;
    box->Hide(nullptr, false);
    EXPECT_EQ(View->FloatingObjects().Count(), 0) << "visible in neither mode";
    // The lists of View, other and child each held the object, so this count also covers the
    // child's list, which is not checked by itself.
    EXPECT_EQ(box->RefCount(), 1) << "the lists gave their references back";
}

TEST_F(FloatingObjectTest, OrderItemsMoveWithinTheActiveViewsList) {
    TFloatingObject* a = NewBox();
    TFloatingObject* b = NewBox();
    TFloatingObject* c = NewBox();
    for (TFloatingObject* o : {a, b, c}) View->FloatingObjects().Add(o);
    const auto order = [this]() {
        std::string s;
        for (int i = 0; i < View->FloatingObjects().Count(); ++i)
            s += View->FloatingObjects().Items(i) == nullptr ? "?" : View->FloatingObjects().Items(i)->GetName();
        return s;
    };
    a->SetName("a");
    b->SetName("b");
    c->SetName("c");
    // Builds the menu afresh for each step and runs the matching entry under Order. A caption that
    // matches nothing runs nothing, so the step texts must equal the menu's captions exactly.
    const auto run = [this](TFloatingObject* Object, const std::string& Caption) {
        for (const TLayoutMenuItem& item : Object->PopupMenuItems(&Target))
            if (item.Caption == "Order")
                for (const TLayoutMenuItem& sub : item.Items)
                    if (sub.Caption == Caption) sub.Action();
    };
    struct TStep {
        TFloatingObject* Object;
        const char* Item;
        const char* After;
    };
    // Each step starts from the order the previous one left, beginning with "abc". The front is
    // the end of the list; the second and fifth steps push an object that is already at its end
    // and must change nothing.
    const TStep steps[] = {{a, "To front", "bca"}, {a, "Forward one", "bca"}, {a, "Back one", "bac"},
                           {c, "To back", "cba"},  {c, "Back one", "cba"},    {b, "Forward one", "cab"}};
    for (const TStep& s : steps) {
        run(s.Object, s.Item);
        EXPECT_EQ(order(), s.After) << s.Item;
    }
    TFloatingObject* outside = NewBox();
    run(outside, "To front");
    EXPECT_EQ(order(), "cab") << "an object not in the list moves nothing";
}

TEST_F(FloatingObjectTest, DeleteFromTheMenuLeavesEveryView) {
    TMapView* other = Project->Views()->Add();
    TFloatingObject* box = NewBox();
    box->SetVisible(true);
    box->SetPreviewVisible(true);
    View->FloatingObjects().Add(box);
    other->FloatingObjects().Add(box);
    // The menu is held in a local variable, so it outlives the removal of the box that its own
    // action carries out. After that only the lists are looked at.
    TLayoutMenu menu = box->PopupMenuItems(&Target);
    // The entry is picked by position, so its caption is checked before the action runs.
    ASSERT_EQ(menu[2].Caption, "Delete");
    menu[2].Action();
    EXPECT_EQ(Project->FloatingObjects()->Count(), 0);
    EXPECT_EQ(View->FloatingObjects().Count(), 0);
    EXPECT_EQ(other->FloatingObjects().Count(), 0);
}

// The design tree's Delete asks first and, like the map's menu, needs the right to change
// floating objects.
TEST_F(FloatingObjectTest, DesignDeleteNeedsTheRightAndAsks) {
    TScriptedUIServices ui;
    IUIServices* previous = &UIServices();
    SetUIServices(&ui);
    TFloatingObject* a = NewBox();
    a->SetName("North");
    TFloatingObject* b = NewBox();
    Project->SetDbUser(2);  // open and design, not floating objects
    // Without the right the call gives up before asking, so no prompt is recorded.
    EXPECT_FALSE(DesignDeleteFloatingObjects({a}));
    EXPECT_TRUE(ui.Prompts().empty());
    Project->SetDbUser(2 | 512);
    // The answer has to be queued before the call that asks. After No the object must still exist,
    // since it is passed again below.
    ui.AnswerMessage(mrNo);
    EXPECT_FALSE(DesignDeleteFloatingObjects({a}));
    ASSERT_EQ(ui.Prompts().size(), 1u);
    EXPECT_EQ(ui.Prompts()[0].Text, "Delete floating object \"North\"?");
    ui.AnswerMessage(mrYes);
    // A single object is named in the question, while several share a general text.
    EXPECT_TRUE(DesignDeleteFloatingObjects({a, b}));
    EXPECT_EQ(ui.Prompts()[1].Text, "Delete selected floating objects?");
    EXPECT_EQ(Project->FloatingObjects()->Count(), 0);
    // The interface set above is a local object, so the previous one is put back before it goes
    // out of scope.
    SetUIServices(previous);
}

}  // namespace
}  // namespace tarvik
