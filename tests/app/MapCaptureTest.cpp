// Digitising through the map panel's mouse on a copy of the demo project with an empty line
// class added: a line captured by clicks snaps onto a city and ends with a double click, a vertex
// dragged in "Edit vertex" is stored, and undo returns the class to what it held.
#include "StandInDrawing.h"
#include "app/MapPanel.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "geometry/WKB.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "project/Users.h"
#include "symbology/Display.h"
#include "symbology/Pen.h"
#include "symbology/Style.h"
#include "symbology/Symbol.h"
#include "support/OffscreenWindows.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <filesystem>
#include <memory>
#include <string>

namespace tarvik {
namespace {

namespace fs = std::filesystem;

// Sends synthetic Qt mouse and key events to a TMapPanel and checks what reaches the project's
// "Tracks" class, the clipboard and the undo caption. SetUp builds the project, view and two
// classes first and only then the panel, because the tests work out click positions from the
// zoomed map. Pixel turns map points into click positions, Mouse sends the events, and Live and
// Vertex read the class by id, so the checks don't rely on the panel's own edit entity. The stages
// of the main test build on each other and must keep their order.
class MapCaptureTest : public TMapWidgetTest {
protected:
    void SetUp() override {
        TMapWidgetTest::SetUp();
        const fs::path folder = FScratch.Folder() / "demo";
        // The macro names a file, so its whole parent folder is copied. The copy is then opened as
        // demo.map, so the source folder must hold a file of that name.
        fs::copy(fs::path(TARVIK_DEMO_PROJECT).parent_path(), folder, fs::copy_options::recursive);
        FProject = Projects().AddLocation((folder / "demo.map").string(), false, "");
        // A failed ASSERT here leaves SetUp and skips the test body, but TearDown still runs, so
        // TearDown has to cope with a panel that was never made.
        ASSERT_NE(FProject, nullptr);
        TCapabilities rights;
        rights.Include(TCapability::capAddGeo);
        rights.Include(TCapability::capEditGeo);
        FProject->User()->SetCapabilities(rights);
        TMapView* view = FProject->Views()->Add();
        view->SetName("Digitising");
        view->SetExtent(TDRect(-180, -90, 180, 90));
        FCities = FProject->GeoFeatures()->GetByName("Cities", true);
        ASSERT_NE(FCities, nullptr);
        TNewStyle* town = FProject->NewStyles()->New("Town");
        // Add takes the element type as an enum and the cast is unchecked, so the enum and the
        // cast type must be changed together.
        static_cast<TSymbol*>(town->StyleElements()->Add(TStyleElementType::etSymbol))->SetWidth(5);
        view->Displays()->New("Cities", FCities, town);
        // Lines are the only kind allowed, so a capture in this class can't fall back to a point.
        FTracks = FProject->GeoFeatures()->New("Tracks", TFeatureTypes5{TFeatureType5::ft5Lines}, nullptr);
        ASSERT_NE(FTracks, nullptr);
        TNewStyle* track = FProject->NewStyles()->New("Track");
        static_cast<TPen*>(track->StyleElements()->Add(TStyleElementType::etPen))->SetWidth(1);
        view->Displays()->New("Tracks", FTracks, track);
        view->SetIndex(0);
        FPanel = std::make_unique<TMapPanel>();
        FPanel->resize(640, 480);
        FPanel->SetProject(FProject);
        FPanel->SetActiveView(view);
        ShowMap(*FPanel);
        // Pixel depends on the current zoom, so the zoom has to be finished before a test works
        // out its first click position.
        FPanel->ZoomCoordRect(-25, 25, 65, 75);
        Settle();
    }
    // Undoes SetUp in reverse: the panel was given a raw project pointer, so it goes before
    // CloseAll closes the projects.
    void TearDown() override {
        FPanel.reset();
        Projects().CloseAll();
        TMapWidgetTest::TearDown();
    }
    QPoint Pixel(const TDPoint& P) {
        const TPoint p = FPanel->MapToPix(P);
        return QPoint(p.X, p.Y);
    }
    // Button is the one that changed and Buttons is the state after the event: a press has left
    // and left, a release left and none, a drag move none and left.
    void Mouse(QEvent::Type Type, QPoint At, Qt::MouseButton Button, Qt::MouseButtons Buttons) {
        SendTo(FPanel->PaintBox(), QMouseEvent(Type, QPointF(At), FPanel->PaintBox()->mapToGlobal(QPointF(At)), Button,
                                               Buttons, Qt::NoModifier));
    }
    void Click(QPoint At) {
        Mouse(QEvent::MouseMove, At, Qt::NoButton, Qt::NoButton);
        Mouse(QEvent::MouseButtonPress, At, Qt::LeftButton, Qt::LeftButton);
        Mouse(QEvent::MouseButtonRelease, At, Qt::LeftButton, Qt::NoButton);
    }
    // Qt reports the second press of a double click as MouseButtonDblClick, so Click supplies the
    // first press and release and only the second pair is sent here.
    void DoubleClick(QPoint At) {
        Click(At);
        Mouse(QEvent::MouseButtonDblClick, At, Qt::LeftButton, Qt::LeftButton);
        Mouse(QEvent::MouseButtonRelease, At, Qt::LeftButton, Qt::NoButton);
    }
    bool Live(int64_t Id) { return FTracks->GetWKB(Id) != nullptr; }
    // The entity isn't checked for null, so Id must be live and Index in range.
    TDPoint Vertex(int64_t Id, int Index) {
        std::unique_ptr<TEntity> e(FTracks->GetEntity(Id));
        return e->PointList()->GetPoint(Index);
    }

    // Declared first and so destroyed last, after the members that work on files in the folder.
    TScratchFolder FScratch{"tarvik-capture"};
    TProject* FProject = nullptr;
    TGeoFeature* FCities = nullptr;
    TGeoFeature* FTracks = nullptr;
    std::unique_ptr<TMapPanel> FPanel;
};

TEST_F(MapCaptureTest, CaptureSnapEditAndUndoThroughTheMouse) {
    // The city nearest the middle of the map, as the view's snapping finds it.
    const TDRect& shown = FPanel->StdDrawTarget()->VisibleRect();
    // Starts as the centre of the visible map and is overwritten by GetSnapPoint with the city it
    // finds.
    TDPoint city{(shown.Left + shown.Right) / 2, (shown.Top + shown.Bottom) / 2};
    // Snapping buffers are ground distances.
    double buffer = 500000;
    ASSERT_TRUE(FPanel->ActiveView()->GetSnapPoint(FPanel->StdDrawTarget(), city, buffer, true, false, nullptr,
                                                   NoExcludePos));

    FPanel->SetCaptureFeature(FTracks);
    FPanel->SetClickMode(TClickMode::cmCapture);
    ASSERT_EQ(FPanel->ClickMode(), TClickMode::cmCapture);
    // Three pixels off the city: the vertex lands on it.
    Click(Pixel(city) + QPoint(3, -2));
    EXPECT_TRUE(FPanel->Capturing());
    // The rest of the line goes where it is clicked, wherever the demo's cities are.
    FPanel->Editing().SnapToPoints = false;
    const QPoint end = Pixel(city) + QPoint(120, 60);
    DoubleClick(end);
    EXPECT_FALSE(FPanel->Capturing());
    // Ending a capture puts the new feature's id on the clipboard as text. With no number there,
    // stoll throws and the test fails at this point.
    const int64_t id = std::stoll(FUI.ClipboardText());
    ASSERT_TRUE(Live(id));
    // Exact equality holds only because the snapped vertex takes over the city's coordinates; the
    // click itself was 3 pixels right and 2 up.
    EXPECT_EQ(Vertex(id, 0).X, city.X);
    EXPECT_EQ(Vertex(id, 0).Y, city.Y);
    {
        std::unique_ptr<TEntity> stored(FTracks->GetEntity(id));
        // The double click's second press added no point.
        EXPECT_EQ(stored->PointList()->PointCount(), 2);
    }
    EXPECT_EQ(FPanel->Editing().UndoCaption(), "Undo New feature");

    // "Edit vertex": drag the end 40 pixels to the right.
    FPanel->SetClickMode(TClickMode::cmEdit);
    const TDPoint before = Vertex(id, 1);
    Mouse(QEvent::MouseMove, end, Qt::NoButton, Qt::NoButton);
    Mouse(QEvent::MouseButtonPress, end, Qt::LeftButton, Qt::LeftButton);
    // Two moves within one press must still form one undo event, since a single UndoClick below
    // has to bring back the position before the drag.
    Mouse(QEvent::MouseMove, end + QPoint(20, 0), Qt::NoButton, Qt::LeftButton);
    Mouse(QEvent::MouseMove, end + QPoint(40, 0), Qt::NoButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, end + QPoint(40, 0), Qt::LeftButton, Qt::NoButton);
    // Only the direction is checked, as the map distance of 40 pixels depends on the scale.
    EXPECT_GT(Vertex(id, 1).X, before.X);
    EXPECT_EQ(FPanel->Editing().UndoCaption(), "Undo Move vertex");

    FPanel->UndoClick();
    EXPECT_EQ(Vertex(id, 1).X, before.X);
    EXPECT_EQ(Vertex(id, 1).Y, before.Y);
    // Events are undone newest first: the drag went above, and this one removes the captured line
    // itself.
    FPanel->UndoClick();
    EXPECT_FALSE(Live(id));
    EXPECT_EQ(FPanel->Editing().UndoCaption(), "");
}

// Two clicks would be enough for a line, so only the Escape keeps it from being stored; the empty
// caption shows that no undo event was left either.
TEST_F(MapCaptureTest, EscapeCancelsACaptureAndStoresNothing) {
    FPanel->SetCaptureFeature(FTracks);
    FPanel->SetClickMode(TClickMode::cmCapture);
    const TDRect& shown = FPanel->StdDrawTarget()->VisibleRect();
    const QPoint at = Pixel(TDPoint{(shown.Left + shown.Right) / 2, (shown.Top + shown.Bottom) / 2});
    Click(at);
    Click(at + QPoint(50, 50));
    SendTo(FPanel->PaintBox(), QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    EXPECT_FALSE(FPanel->Capturing());
    EXPECT_EQ(FPanel->EditEntity(), nullptr);
    EXPECT_EQ(FPanel->Editing().UndoCaption(), "");
}

}  // namespace
}  // namespace tarvik
