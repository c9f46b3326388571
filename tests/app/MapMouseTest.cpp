// The map's mouse on a copy of the demo project: press, drag and release in each kind of click
// mode, the select polygon and screen line, the measuring text, the modifier keys read by the
// mouse timer and the right button's click-or-hold. Synthetic mouse events on the offscreen
// paint box; timers on the fake clock. Which countries a box, polygon or line selects is checked
// against GEOS (python3-shapely) on the same Natural Earth shapefile (fixtures/app).
#include "StandInDrawing.h"
#include "app/MapPanel.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "drawing/Selections.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "geometry/LinesCoordList.h"
#include "crs/CustomProjection.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "symbology/Display.h"
#include "symbology/Fill.h"
#include "symbology/Style.h"
#include "symbology/Symbol.h"
#include "support/FixturePaths.h"
#include "support/OffscreenWindows.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tarvik {
namespace {

namespace fs = std::filesystem;
using M = TClickMode;

// The keys GEOS finds per case.
std::map<std::string, std::string> Oracle() {
    std::map<std::string, std::string> cases;
    std::ifstream in(FixturePath("app/mouse-oracle.txt"));
    std::string line;
    while (std::getline(in, line)) {
        const size_t tab = line.find('\t');
        if (tab != std::string::npos) cases[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return cases;
}

class MapMouseTest : public TMapWidgetTest {
protected:
    void SetUp() override {
        TMapWidgetTest::SetUp();
        const fs::path folder = FScratch.Folder() / "demo";
        fs::copy(fs::path(TARVIK_DEMO_PROJECT).parent_path(), folder, fs::copy_options::recursive);
        FProject = Projects().AddLocation((folder / "demo.map").string(), false, "");
        ASSERT_NE(FProject, nullptr);
        TMapView* view = FProject->Views()->Add();
        view->SetName("Countries only");
        view->SetExtent(TDRect(-180, -90, 180, 90));
        TGeoFeature* countries = FProject->GeoFeatures()->GetByName("Countries", true);
        ASSERT_NE(countries, nullptr);
        // A display is selectable where its style draws something.
        TNewStyle* land = FProject->NewStyles()->New("Land");
        static_cast<TFill*>(land->StyleElements()->Add(TStyleElementType::etFill))->SetFillType(TFillType::ftSolid);
        view->Displays()->New("Countries", countries, land);
        TGeoFeature* cities = FProject->GeoFeatures()->GetByName("Cities", true);
        ASSERT_NE(cities, nullptr);
        TNewStyle* town = FProject->NewStyles()->New("Town");
        static_cast<TSymbol*>(town->StyleElements()->Add(TStyleElementType::etSymbol))->SetWidth(5);
        view->Displays()->New("Cities", cities, town);
        view->SetIndex(0);
        FPanel = std::make_unique<TMapPanel>();
        FPanel->resize(640, 480);
        FPanel->SetProject(FProject);
        FPanel->SetActiveView(view);
        ShowMap(*FPanel);
        ShowEurope();
    }
    void TearDown() override {
        FPanel.reset();
        Projects().CloseAll();
        TMapWidgetTest::TearDown();
    }
    void ShowEurope() {
        FPanel->ZoomCoordRect(-25, 25, 65, 75);
        Settle();
    }
    TDrawTarget& Target() { return *FPanel->StdDrawTarget(); }
    QPoint Pixel(double X, double Y) {
        const TPoint p = FPanel->MapToPix(TDPoint{X, Y});
        return QPoint(p.X, p.Y);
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
    void Click(QPoint At) { Drag(At, At); }
    void Key(int KeyCode) { SendTo(FPanel->PaintBox(), QKeyEvent(QEvent::KeyPress, KeyCode, Qt::NoModifier)); }
    // The keys of the selected entities, sorted and comma separated.
    std::string SelectedKeys() {
        std::vector<std::string> keys;
        TSelections& s = Target().Selections();
        for (int i = 0; i < s.Count(); ++i)
            if (s.GetItem(i)->Display() && s.GetItem(i)->Display()->GetName() == "Countries")
                if (TEntity* e = s.GetItem(i)->Entity()) keys.push_back(e->GetKey());
        std::sort(keys.begin(), keys.end());
        std::string text;
        for (const std::string& k : keys) text += (text.empty() ? "" : ",") + k;
        return text;
    }
    TDPoint Centre() {
        const TDRect& r = Target().VisibleRect();
        return TDPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
    }

    TScratchFolder FScratch{"tarvik-mouse"};
    TProject* FProject = nullptr;
    std::unique_ptr<TMapPanel> FPanel;
};

// Each row: a mode, a drag of Width x Height pixels ending on Paris, and what the release did.
TEST_F(MapMouseTest, ReleaseByClickModeAndDragSize) {
    enum TOutcome { ZoomInAboutRelease, ZoomOutAboutRelease, ZoomToBox, Nothing, Tags };
    struct Case {
        M Mode;
        int Width, Height;
        TOutcome Outcome;
    };
    const Case cases[] = {
        {M::cmZoomIn, 5, 40, ZoomInAboutRelease}, {M::cmZoomIn, 6, 6, ZoomToBox},
        {M::cmZoomArea, 0, 0, ZoomInAboutRelease}, {M::cmZoomOut, 3, 3, ZoomOutAboutRelease},
        {M::cmZoomOut, 60, 40, ZoomToBox},         {M::cmTagInsideRect, 5, 5, Nothing},
        {M::cmTagInsideRect, 6, 1, Tags},          {M::cmTagIntersectRect, 0, 0, Nothing},
        {M::cmTagIntersectRad, 30, 30, Tags},      {M::cmTag, 10, 10, Tags},
    };
    const TDPoint paris{2.35299246153921, 48.8580923162691};
    for (const Case& c : cases) {
        ShowEurope();
        Target().Tags().Clear();
        Target().Selections().Clear();
        FPanel->SetClickMode(c.Mode);
        int tags = 0;
        FPanel->OnTag = TMapTagEvent(
            [](void* n, TObject*, const std::string&, const std::string&) { ++*static_cast<int*>(n); }, &tags);
        // The release's pixel row starts at or above Paris, so that a box one pixel high from it
        // holds the city.
        // The release pixel is the first right of and above the city, so that a box from the left
        // and below holds it.
        QPoint to = Pixel(paris.X, paris.Y);
        while (FPanel->PixToMap(TPoint{to.x(), to.y()}).X <= paris.X) to.rx() += 1;
        while (FPanel->PixToMap(TPoint{to.x() - 1, to.y()}).X > paris.X) to.rx() -= 1;
        while (FPanel->PixToMap(TPoint{to.x(), to.y()}).Y <= paris.Y) to.ry() -= 1;
        while (FPanel->PixToMap(TPoint{to.x(), to.y() + 1}).Y > paris.Y) to.ry() += 1;
        const QPoint from = to - QPoint(c.Width, -c.Height);
        const TDPoint releaseAt = FPanel->PixToMap(TPoint{to.x(), to.y()});
        const double before = FPanel->Scale();
        Drag(from, to);
        const std::string row = std::to_string(int(c.Mode)) + " " + std::to_string(c.Width) + "x" + std::to_string(c.Height);
        switch (c.Outcome) {
            case ZoomInAboutRelease:
            case ZoomOutAboutRelease:
                EXPECT_NEAR(FPanel->Scale(), before * (c.Outcome == ZoomInAboutRelease ? 0.75 : 2), before * 1e-9) << row;
                EXPECT_NEAR(Centre().X, releaseAt.X, 1e-6) << row;
                EXPECT_NEAR(Centre().Y, releaseAt.Y, 1e-6) << row;
                break;
            case ZoomToBox: EXPECT_LT(FPanel->Scale(), before / 5) << row; break;
            case Nothing:
                EXPECT_EQ(FPanel->Scale(), before) << row;
                EXPECT_EQ(Target().Selections().Count(), 0) << row;
                break;
            case Tags:
                EXPECT_GT(Target().Selections().Count(), 0) << row;
                EXPECT_EQ(tags, 0) << row;
                break;
        }
    }
}

TEST_F(MapMouseTest, AClickOnACountryFiresOnTagWithDisplayAndKey) {
    FPanel->SetClickMode(M::cmTag);
    std::vector<std::string> tagged;
    FPanel->OnTag = TMapTagEvent(
        [](void* v, TObject*, const std::string& Display, const std::string& Key) {
            static_cast<std::vector<std::string>*>(v)->push_back(Display + "/" + Key);
        },
        &tagged);
    Click(Pixel(2.5, 46.5));
    EXPECT_EQ(tagged, std::vector<std::string>{"Countries/FRA"});
    EXPECT_EQ(SelectedKeys(), "FRA");
    // Ctrl adds: the mode in force is cmTag2, which tags without OnTag.
    Mouse(QEvent::MouseButtonPress, Pixel(10, 51), Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
    Mouse(QEvent::MouseButtonRelease, Pixel(10, 51), Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
    EXPECT_EQ(SelectedKeys(), "DEU,FRA");
    EXPECT_EQ(tagged.size(), 1u);
    // Alt turns it into un-tagging.
    Mouse(QEvent::MouseButtonPress, Pixel(2.5, 46.5), Qt::LeftButton, Qt::LeftButton, Qt::AltModifier);
    Mouse(QEvent::MouseButtonRelease, Pixel(2.5, 46.5), Qt::LeftButton, Qt::NoButton, Qt::AltModifier);
    EXPECT_EQ(SelectedKeys(), "DEU");
}

TEST_F(MapMouseTest, RightClickZoomsAndRightHoldShowsTheMenu) {
    struct Case {
        M Mode;
        int HeldMs;
        double Factor;  // 0: the menu shows, the scale stays
    };
    const Case cases[] = {{M::cmTag, 100, 2}, {M::cmZoomOut, 249, 0.75}, {M::cmTag, 250, 0}, {M::cmPan, 10, 2}};
    for (const Case& c : cases) {
        ShowEurope();
        FPanel->SetClickMode(c.Mode);
        const QPoint at = Pixel(10, 50);
        const TDPoint under = FPanel->PixToMap(TPoint{at.x(), at.y()});
        const double before = FPanel->Scale();
        Mouse(QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
        FPump.Advance(static_cast<uint64_t>(c.HeldMs));
        Mouse(QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);
        if (c.Factor == 0) {
            EXPECT_TRUE(FPanel->PopupMenu()->isVisible());
            EXPECT_EQ(FPanel->Scale(), before);
            FPanel->PopupMenu()->hide();
        } else {
            EXPECT_FALSE(FPanel->PopupMenu()->isVisible()) << int(c.Mode);
            EXPECT_NEAR(FPanel->Scale(), before * c.Factor, before * 1e-9) << int(c.Mode);
            EXPECT_NEAR(Centre().X, under.X, 1e-6);
        }
    }
}

TEST_F(MapMouseTest, BoxesPolygonAndScreenLineSelectWhatGeosFinds) {
    const auto oracle = Oracle();
    ASSERT_EQ(oracle.size(), 6u);
    struct Case {
        const char* Name;
        M Mode;
    };
    for (const Case& c : {Case{"box inside", M::cmTagInsideRect}, Case{"box touching", M::cmTagIntersectRect}}) {
        Target().Selections().Clear();
        FPanel->SetClickMode(c.Mode);
        Drag(Pixel(-11, 61), Pixel(31, 38));
        EXPECT_EQ(SelectedKeys(), oracle.at(c.Name)) << c.Name;
    }
    // Shift turns the inside box into the intersecting one.
    Target().Selections().Clear();
    FPanel->SetClickMode(M::cmTagInsideRect);
    Drag(Pixel(-11, 61), Pixel(31, 38), Qt::ShiftModifier);
    EXPECT_EQ(SelectedKeys(), oracle.at("box touching"));

    // Three corners, then a click within the snap distance of the first closes the triangle:
    // the fourth click adds no vertex.
    Target().Selections().Clear();
    FPanel->SetClickMode(M::cmTagInsidePoly);
    const QPoint corners[] = {Pixel(-20, 30), Pixel(50, 30), Pixel(15, 75)};
    for (const QPoint& p : corners) Click(p);
    EXPECT_EQ(Target().SelectPoly().PointCount(), 3);
    EXPECT_EQ(Target().Selections().Count(), 0);
    Click(corners[0] + QPoint(2, -2));
    EXPECT_EQ(Target().SelectPoly().PointCount(), 0);
    EXPECT_EQ(SelectedKeys(), oracle.at("triangle inside"));

    // A screen line ends with Enter; Esc abandons one.
    FPanel->ZoomCoordRect(-90, -40, -20, 15);
    Target().Selections().Clear();
    FPanel->SetClickMode(M::cmScreenline);
    for (const QPoint& p : {Pixel(-75, -30), Pixel(-45, 5), Pixel(-35, -10)}) Click(p);
    Key(Qt::Key_Escape);
    EXPECT_EQ(Target().SelectPoly().PointCount(), 0);
    EXPECT_EQ(Target().Selections().Count(), 0);
    for (const QPoint& p : {Pixel(-75, -30), Pixel(-45, 5), Pixel(-35, -10)}) Click(p);
    Key(Qt::Key_Return);
    EXPECT_EQ(Target().SelectPoly().PointCount(), 0);
    EXPECT_EQ(SelectedKeys(), oracle.at("screen line"));
}

// Un-tagging by a dragged intersecting circle takes what tagging by that circle finds (the
// circle's own probe, not a rectangle made of its bounding square).
TEST_F(MapMouseTest, UntagByIntersectedCircleTakesTheCircleNotItsSquare) {
    // Off Central America: Costa Rica lies in the square's corner, 12 degrees away.
    const TDRect all(-120, -25, -70, 25);
    FPanel->ZoomCoordRect(all.Left, all.Top, all.Right, all.Bottom);
    const QPoint centre = Pixel(-95, 0), edge = Pixel(-95, 10);
    const TDPoint c = FPanel->PixToMap(TPoint{centre.x(), centre.y()});
    const TDPoint r = FPanel->PixToMap(TPoint{edge.x(), edge.y()});
    const double radius = FProject->Projection()->GetDistance(c.X, c.Y, r.X, r.Y, true);
    const auto without = [this, &all](const std::function<void()>& Probe) {
        Target().TagAt(all, 0, false);
        const std::string all = SelectedKeys();
        Probe();
        const std::string found = SelectedKeys();
        std::string rest;
        size_t at = 0;
        while (at < all.size()) {
            const size_t end = std::min(all.find(',', at), all.size());
            const std::string key = all.substr(at, end - at);
            if (("," + found + ",").find("," + key + ",") == std::string::npos) rest += (rest.empty() ? "" : ",") + key;
            at = end + 1;
        }
        return rest;
    };
    const std::string keptByCircle = without([&]() { Target().TagAt(c, radius, false); });
    ASSERT_NE(keptByCircle.find("BRA"), std::string::npos);
    ASSERT_EQ(keptByCircle.find("CRI"), std::string::npos);
    Target().TagAt(all, 0, false);
    FPanel->SetClickMode(M::cmUntagIntersectRad);
    Drag(centre, edge);
    EXPECT_EQ(SelectedKeys(), keptByCircle);
}

// A feature by its id: found through the project database's features table, selected and
// tagged, and shown; an id the table lacks changes nothing but the clearing.
TEST_F(MapMouseTest, LocateFeatureSelectsTagsAndShowsIt) {
    TGeoFeature* countries = FProject->GeoFeatures()->GetByName("Countries", true);
    TEntity* brazil = countries->GetEntity(std::string("BRA"));
    ASSERT_NE(brazil, nullptr);
    const int64_t id = brazil->GetId();
    const TDRect bounds = brazil->GetBoundsRect();
    brazil->Free();
    Click(Pixel(2.5, 46.5));
    ASSERT_EQ(SelectedKeys(), "FRA");
    // The feature class's own selection, without a display.
    const auto located = [this]() {
        TSelections& s = Target().Selections();
        TEntity* e = s.Count() == 1 ? s.GetItem(0)->Entity() : nullptr;
        return e ? e->GetKey() : std::to_string(s.Count()) + " selected";
    };
    EXPECT_TRUE(FPanel->LocateFeature(id, 0, true, true, 0));
    EXPECT_EQ(located(), "BRA");
    EXPECT_EQ(Target().Tags().Count(), 1);
    const TDRect shown = Target().VisibleRect();
    EXPECT_LE(shown.Left, bounds.Left);
    EXPECT_GE(shown.Right, bounds.Right);
    EXPECT_LT(shown.Width(), 3 * bounds.Width());
    // Kept without Clear; an unknown id finds nothing.
    EXPECT_FALSE(FPanel->LocateFeature(id + 1000000, 0, false, true, 0));
    EXPECT_EQ(located(), "BRA");
    EXPECT_FALSE(FPanel->LocateFeature(id + 1000000, 0, true, true, 0));
    EXPECT_EQ(Target().Selections().Count(), 0);
}

TEST_F(MapMouseTest, MeasureShowsLengthThenDirectionOrAreaOnceClosed) {
    std::string measured;
    FPanel->OnMeasure = TMapMeasureEvent(
        [](void* t, TObject*, const std::string& Text) { *static_cast<std::string*>(t) = Text; }, &measured);
    FPanel->SetClickMode(M::cmMeasure);
    Click(Pixel(0, 40));
    Mouse(QEvent::MouseMove, Pixel(10, 40), Qt::NoButton, Qt::NoButton);
    // About 850 km east along the 40th parallel.
    EXPECT_NE(measured.find("km; "), std::string::npos) << measured;
    EXPECT_NE(measured.find(" (E)"), std::string::npos) << measured;
    Click(Pixel(10, 40));
    Click(Pixel(10, 50));
    Mouse(QEvent::MouseMove, Pixel(0, 40) + QPoint(1, 1), Qt::NoButton, Qt::NoButton);
    // Back at the start: the closed line's area instead of a direction.
    EXPECT_EQ(measured.find('('), std::string::npos) << measured;
    EXPECT_NE(measured.find("; "), std::string::npos) << measured;
    const std::string area = measured.substr(measured.find("; ") + 2);
    EXPECT_TRUE(area.find("km") != std::string::npos || area.find("ha") != std::string::npos) << measured;
    Key(Qt::Key_Escape);
    EXPECT_EQ(Target().SelectPoly().PointCount(), 0);
    // A box being dragged reports its size.
    FPanel->SetClickMode(M::cmTagInsideRect);
    Mouse(QEvent::MouseButtonPress, Pixel(0, 40), Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseMove, Pixel(10, 50), Qt::NoButton, Qt::LeftButton);
    EXPECT_NE(measured.find("x"), std::string::npos) << measured;
    EXPECT_EQ(measured.substr(measured.size() - 2), "km") << measured;
    Mouse(QEvent::MouseButtonRelease, Pixel(10, 50), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(measured, "");
}

// A corner of a measured line, a select polygon or a screen line within the snap distance of a
// feature's vertex lies on that vertex; farther away it stays where it was clicked.
TEST_F(MapMouseTest, MeasuredAndPolygonCornersSnapToVerticesNearby) {
    const TDPoint paris{2.35299246153921, 48.8580923162691};
    const QPoint city = Pixel(paris.X, paris.Y);
    for (M mode : {M::cmMeasure, M::cmTagInsidePoly, M::cmScreenline}) {
        FPanel->SetClickMode(mode);
        Click(city + QPoint(3, -2));
        ASSERT_GE(Target().SelectPoly().PointCount(), 1) << static_cast<int>(mode);
        const TDPoint first = Target().SelectPoly().GetPoint(0);
        // Corners keep the project's accuracy (1e-7 degrees).
        EXPECT_NEAR(first.X, paris.X, 1e-7) << static_cast<int>(mode);
        EXPECT_NEAR(first.Y, paris.Y, 1e-7) << static_cast<int>(mode);
        // The rubber band snaps as the corners do.
        Mouse(QEvent::MouseMove, city + QPoint(-2, 3), Qt::NoButton, Qt::NoButton);
        const TLinesCoordList& poly = Target().SelectPoly();
        EXPECT_NEAR(poly.GetPoint(poly.PointCount() - 1).X, paris.X, 1e-7) << static_cast<int>(mode);
        Key(Qt::Key_Escape);
    }
    // Out in the Atlantic nothing is near: the corner is the clicked point.
    FPanel->SetClickMode(M::cmMeasure);
    const QPoint sea = Pixel(-20, 45);
    Click(sea);
    const TDPoint clicked = FPanel->PixToMap(TPoint{sea.x(), sea.y()});
    EXPECT_NEAR(Target().SelectPoly().GetPoint(0).X, clicked.X, 1e-9);
    EXPECT_NEAR(Target().SelectPoly().GetPoint(0).Y, clicked.Y, 1e-9);
    Key(Qt::Key_Escape);
}

// A select polygon also ends with a double click or Enter: it closes back to its first corner
// and tags what lies inside, as clicking the first corner does; the hint says so.
TEST_F(MapMouseTest, SelectPolygonEndsOnDoubleClickAndEnter) {
    const auto oracle = Oracle();
    const QPoint corners[] = {Pixel(-20, 30), Pixel(50, 30), Pixel(15, 75)};
    for (const char* how : {"double click", "enter"}) {
        Target().Selections().Clear();
        FPanel->SetClickMode(M::cmTagInsidePoly);
        EXPECT_NE(FPanel->Hint().find("double-click, <Enter>"), std::string::npos) << FPanel->Hint();
        for (const QPoint& p : corners) Click(p);
        Mouse(QEvent::MouseMove, corners[2] + QPoint(5, 5), Qt::NoButton, Qt::NoButton);
        if (std::string(how) == "enter") {
            Key(Qt::Key_Return);
        } else {
            Mouse(QEvent::MouseButtonDblClick, corners[2], Qt::LeftButton, Qt::LeftButton);
            Mouse(QEvent::MouseButtonRelease, corners[2], Qt::LeftButton, Qt::NoButton);
        }
        EXPECT_EQ(Target().SelectPoly().PointCount(), 0) << how;
        EXPECT_EQ(SelectedKeys(), oracle.at("triangle inside")) << how;
    }
    // Two corners make no polygon: Enter leaves them.
    Target().Selections().Clear();
    Click(corners[0]);
    Click(corners[1]);
    Key(Qt::Key_Return);
    EXPECT_EQ(Target().Selections().Count(), 0);
    Key(Qt::Key_Escape);
}

TEST_F(MapMouseTest, ModifierKeysOverTheMapChangeCursorAndHintWithinOneTick) {
    bool ctrl = false;
    FPanel->MouseProbe = [&ctrl]() {
        TMouseProbe p;
        p.OverPaintBox = true;
        p.Ctrl = ctrl;
        return p;
    };
    FPanel->SetClickMode(M::cmTagInsideRect);
    Mouse(QEvent::MouseMove, Pixel(10, 50), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(FPanel->CursorId(), 118);
    ctrl = true;
    FPump.Advance(100);
    EXPECT_EQ(FPanel->ModifiedClickMode(), M::cmTagInsideRect2);
    EXPECT_EQ(FPanel->CursorId(), 119);
    ctrl = false;
    FPump.Advance(100);
    EXPECT_EQ(FPanel->ModifiedClickMode(), M::cmTagInsideRect);
    EXPECT_EQ(FPanel->PaintBox()->cursor().pixmap().isNull(), false);
    // Off the map the timer stops.
    FPanel->MouseProbe = []() { return TMouseProbe{}; };
    FPump.Advance(100);
    ctrl = true;
    FPanel->MouseProbe = [&ctrl]() { return TMouseProbe{true, false, ctrl, false}; };
    FPump.Advance(300);
    EXPECT_EQ(FPanel->ModifiedClickMode(), M::cmTagInsideRect);
}

}  // namespace
}  // namespace tarvik
