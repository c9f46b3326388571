// The map panel's popup menu handlers, the view tabs' own menu and the hover, on copies of the
// demo project: "To same location in" lists the other primary projects, views are made,
// deleted, renamed and copied from their tab, a cancelled new floating object or call-out is
// not kept, and a resting mouse tags the country under it (timers on the fake clock).
#include "StandInDrawing.h"

#include "app/FloatingLegend.h"
#include "app/MapPanel.h"
#include "documents/forms/PanoView.h"
#include "projectdb/TarvikSQLite.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "drawing/Selections.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "layout/Callouts.h"
#include "layout/FloatingObjects.h"
#include "layout/Page.h"
#include "project/MapDatabases.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "symbology/Display.h"
#include "symbology/Fill.h"
#include "symbology/Style.h"
#include "support/OffscreenWindows.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QTreeWidget>
#include <QPushButton>
#include <QTabBar>

#include <filesystem>
#include <string>

namespace tarvik {
namespace {

namespace fs = std::filesystem;

// Fixture that runs each test on a scratch copy of the demo project, bound to a panel that shows
// one small view added in front of the others. SetUp goes from project to view to panel, since
// each needs the one before it, and TearDown undoes this in reverse. The helpers feed mouse events
// to the paint box, turn map points into its pixels, choose the view a tab menu acts on and
// prepare answers for name dialogs. The project belongs to the global project list, so the
// fixture's raw pointers die when that list closes it.
class MapPanelMenusTest : public TMapWidgetTest {
protected:
    void SetUp() override {
        TMapWidgetTest::SetUp();
        FProject = OpenCopy("demo");
        ASSERT_NE(FProject, nullptr);
        // The view gets a single display, so the displays window lists one entry and countries are
        // what a hover or click can tag.
        FView = FProject->Views()->Add();
        FView->SetName("Countries only");
        FView->SetExtent(TDRect(-180, -90, 180, 90));
        TGeoFeature* countries = FProject->GeoFeatures()->GetByName("Countries", true);
        ASSERT_NE(countries, nullptr);
        TNewStyle* land = FProject->NewStyles()->New("Land");
        static_cast<TFill*>(land->StyleElements()->Add(TStyleElementType::etFill))->SetFillType(TFillType::ftSolid);
        FView->Displays()->New("Countries", countries, land);
        // At index 0 the view's tab comes first; the tab menu test counts on this when a view made
        // before it pushes it to index 1.
        FView->SetIndex(0);
        FPanel = std::make_unique<TMapPanel>();
        FPanel->resize(640, 480);
        FPanel->SetProject(FProject);
        FPanel->SetActiveView(FView);
        ShowMap(*FPanel);
        // Brings the points the tests use, such as 10, 50 and 2.5, 46.5, into sight before Pixel
        // converts them.
        FPanel->ZoomCoordRect(-25, 25, 65, 75);
        Settle();
    }
    void TearDown() override {
        // The hooks are set through free functions and outlive the test, so they are cleared here
        // or the next test would get this one's answers.
        SetFloatingObjectPropertiesHook(nullptr);
        SetCalloutPropertiesHook(nullptr);
        // The panel still points at the project, so it goes before the list closes it.
        FPanel.reset();
        Projects().CloseAll();
        TMapWidgetTest::TearDown();
    }
    // Copies the demo's whole folder, so saving or writing to the database never touches the
    // source. Name becomes the subfolder and must differ for each call in a test: fs::copy throws
    // when it meets files that are already there.
    TProject* OpenCopy(const std::string& Name) {
        const fs::path folder = FScratch.Folder() / Name;
        fs::copy(fs::path(TARVIK_DEMO_PROJECT).parent_path(), folder, fs::copy_options::recursive);
        return Projects().AddLocation((folder / "demo.map").string(), false, "");
    }
    // Button is the one that changed and Buttons are those down after the event, as Qt defines
    // them: a release passes its button and then NoButton, a move passes NoButton first.
    void Mouse(QEvent::Type Type, QPoint At, Qt::MouseButton Button, Qt::MouseButtons Buttons) {
        SendTo(FPanel->PaintBox(), QMouseEvent(Type, QPointF(At), FPanel->PaintBox()->mapToGlobal(QPointF(At)), Button,
                                             Buttons, Qt::NoModifier));
    }
    // The result holds for the current extent and scale only; convert again after a zoom or pan.
    QPoint Pixel(double X, double Y) {
        const TPoint p = FPanel->MapToPix(TDPoint{X, Y});
        return QPoint(p.X, p.Y);
    }
    // Right-clicks the tab of View (the tab menu opens and is closed again).
    void RightClickTab(TMapView* View) {
        const auto& views = FPanel->TabViews();
        // A view without a tab in the shown level gives an index equal to the size, which the next
        // check rejects. A failed ASSERT here leaves this helper but not the calling test.
        const int index = static_cast<int>(std::find(views.begin(), views.end(), View) - views.begin());
        ASSERT_LT(index, static_cast<int>(views.size()));
        FPanel->TabControlMouseDown(Qt::RightButton, FPanel->TabControl()->tabRect(index).center().x(),
                                    FPanel->TabControl()->tabRect(index).center().y());
        // The menu handlers act on this view, which need not be the active one.
        ASSERT_EQ(FPanel->TabClickView(), View);
        FPanel->TabMenu()->hide();
    }
    // Answers the next name question with Text and OK.
    static void AnswerName(const QString& Text) {
        // Must be arranged before the handler that opens the dialog is called. Text is captured by
        // value because the lambda runs after this function has returned.
        WhenModal([Text](QWidget* w) {
            w->findChild<QLineEdit*>()->setText(Text);
            ButtonNamed(w, "OK")->click();
        });
    }
    TDrawTarget& Target() { return *FPanel->StdDrawTarget(); }

    // Declared first and so destroyed last, after TearDown has closed the projects that live in
    // the folder.
    TScratchFolder FScratch{"tarvik-menus"};
    TProject* FProject = nullptr;
    TMapView* FView = nullptr;
    std::unique_ptr<TMapPanel> FPanel;
};

TEST_F(MapPanelMenusTest, ToSameLocationListsTheOtherPrimaryProjects) {
    FPanel->PopupMenuPopup();
    EXPECT_FALSE(FPanel->ZoomToSameMenu()->menuAction()->isVisible());
    TProject* second = OpenCopy("second");
    TProject* third = OpenCopy("third");
    ASSERT_TRUE(second && third);
    FPanel->PopupMenuPopup();
    EXPECT_TRUE(FPanel->ZoomToSameMenu()->menuAction()->isVisible());
    // The entries follow the order in which the projects were opened, and the panel's own project
    // is left out.
    const QList<QAction*> items = FPanel->ZoomToSameMenu()->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text().toStdString(), second->Location());
    EXPECT_EQ(items[1]->text().toStdString(), third->Location());
    // The chosen project is shown at this map's centre and scale (the same system here).
    const TDRect& v = Target().VisibleRect();
    items[1]->trigger();
    // The list records the centre and scale it was asked to show, so the test compares them with
    // the middle of this panel's visible rectangle.
    EXPECT_NEAR(Projects().ActivateC.X, (v.Left + v.Right) / 2, 1e-9);
    EXPECT_NEAR(Projects().ActivateC.Y, (v.Top + v.Bottom) / 2, 1e-9);
    EXPECT_DOUBLE_EQ(Projects().ActivateS, FPanel->Scale());
}

TEST_F(MapPanelMenusTest, ViewTabMenuMakesRenamesCopiesAndDeletesViews) {
    TMapViews* top = FProject->Views();
    const int count = top->Count();
    RightClickTab(FView);
    AnswerName("   ");
    FPanel->NewViewAfterClick();
    EXPECT_EQ(top->Count(), count) << "a blank name makes no view";
    AnswerName("  Rivers ");
    FPanel->NewViewAfterClick();
    ASSERT_EQ(top->Count(), count + 1);
    // The new view lands right behind the clicked one, with the blanks around its name trimmed.
    TMapView* rivers = top->GetItem(FView->GetIndex() + 1);
    EXPECT_EQ(rivers->GetName(), "Rivers");
    EXPECT_EQ(FPanel->ActiveView(), rivers);
    AnswerName("Europe");
    // The clicked view is still FView although Rivers is now active, so Europe goes in front of
    // FView and moves it from index 0 to 1.
    FPanel->NewViewBeforeClick();
    EXPECT_EQ(top->GetItem(0)->GetName(), "Europe");
    EXPECT_EQ(FView->GetIndex(), 1);

    RightClickTab(rivers);
    AnswerName("Lakes");
    FPanel->NewViewInsideClick();
    ASSERT_EQ(rivers->ChildViews()->Count(), 1);
    EXPECT_EQ(rivers->ChildViews()->GetItem(0)->GetName(), "Lakes");
    EXPECT_EQ(FPanel->ActiveView(), rivers->ChildViews()->GetItem(0));

    // Making Lakes led the tabs into the child level; going back to a top-level view makes the
    // top-level tabs available to RightClickTab again.
    FPanel->SetActiveView(FView);
    RightClickTab(FView);
    AnswerName("   ");
    FPanel->RenameViewClick();
    EXPECT_EQ(FView->GetName(), "Countries only");
    // Renaming refuses a blank name but does not trim others, unlike making a view.
    AnswerName(" Nations");
    FPanel->RenameViewClick();
    EXPECT_EQ(FView->GetName(), " Nations") << "the name is kept as typed";
    FPanel->DuplicateViewClick();
    TMapView* copy = top->GetItem(FView->GetIndex() + 1);
    EXPECT_EQ(FPanel->ActiveView(), copy);
    EXPECT_EQ(copy->Displays()->Count(), FView->Displays()->Count());

    // A view with a child view goes with it once confirmed; No keeps it.
    FPanel->SetActiveView(FView);
    RightClickTab(rivers);
    FUI.ClearPrompts();
    FUI.AnswerMessage(mrNo);
    FPanel->DeleteViewClick();
    ASSERT_EQ(FUI.Prompts().size(), 1u);
    EXPECT_EQ(FUI.Prompts()[0].Text, "Delete view \"Rivers\" and all its contents?");
    const int before = top->Count();
    // Rivers, Europe and the copy make three more than at the start; Lakes is not counted, as it
    // sits in the child list of Rivers.
    EXPECT_EQ(before, count + 3);
    FUI.AnswerMessage(mrYes);
    FPanel->DeleteViewClick();
    EXPECT_EQ(top->Count(), before - 1);
    for (int i = 0; i < top->Count(); ++i) EXPECT_NE(top->GetItem(i)->GetName(), "Rivers");
    EXPECT_NE(FPanel->ActiveView(), nullptr);

    // The last top-level view stays, without a question.
    while (top->Count() > 1) top->GetItem(top->Count() - 1)->Free();
    FPanel->SetActiveView(top->GetItem(0));
    // The views were freed directly and not through the panel, so the tabs are rebuilt before one
    // is looked up.
    FPanel->UpdateViewTabs();
    RightClickTab(top->GetItem(0));
    FUI.ClearPrompts();
    FPanel->DeleteViewClick();
    EXPECT_TRUE(FUI.Prompts().empty());
    EXPECT_EQ(top->Count(), 1);
}

// A new floating object or call-out whose properties dialog is cancelled is not kept: the saved
// and reopened project holds only the confirmed ones.
TEST_F(MapPanelMenusTest, CancelledNewLayoutObjectsAreNotKept) {
    // The demo may already hold such objects, so the checks compare with these counts and not with
    // zero.
    const int floats = FProject->FloatingObjects()->Count(), callouts = FProject->Callouts()->Count();
    // The hook takes the place of the properties dialog: false stands for Cancel, true for OK.
    SetFloatingObjectPropertiesHook([](TFloatingObject*) { return false; });
    SetCalloutPropertiesHook([](TCallout*) { return false; });
    for (const char* caption : {"Legend...", "Text...", "Scale bar...", "Document..."}) FPanel->FloatMenuClick(caption);
    for (const char* caption : {"Text...", "Legend..."}) FPanel->CalloutMenuClick(caption);
    EXPECT_EQ(FProject->FloatingObjects()->Count(), floats);
    EXPECT_EQ(FProject->Callouts()->Count(), callouts);
    EXPECT_TRUE(Target().DrawFloatFrames()) << "a new object shows the sizing frames";

    SetFloatingObjectPropertiesHook([](TFloatingObject* Object) {
        Object->SetName("Kept arrow");
        return true;
    });
    SetCalloutPropertiesHook([](TCallout* Callout) {
        Callout->SetName("Kept note");
        return true;
    });
    FPanel->FloatMenuClick("North arrow...");
    // The call-out is anchored at the last mouse position, so the move must come before the menu
    // click. With about 90 degrees across at most 640 pixels, one pixel is roughly 0.14 degree or
    // more, hence the tolerance of 0.5.
    Mouse(QEvent::MouseMove, Pixel(10, 50), Qt::NoButton, Qt::NoButton);
    FPanel->CalloutMenuClick("Text...");
    ASSERT_EQ(FView->FloatingObjects().Count(), 1);
    ASSERT_EQ(FView->Callouts().Count(), 1);
    TCallout* note = FView->Callouts().Items(0);
    EXPECT_NEAR(note->AnchorX(), 10, 0.5);
    EXPECT_NEAR(note->AnchorY(), 50, 0.5);
    EXPECT_TRUE(note->Visible() && note->PreviewVisible());

    // Copied now, because the project is gone after CloseAll; FProject and FView must not be used
    // from there on.
    const std::string location = FProject->Location();
    ASSERT_TRUE(FProject->Save());
    FPanel->SetProject(nullptr);
    Projects().CloseAll();
    // Opened afresh from disk, so the counts below come from what was saved and not from objects
    // still in memory.
    TProject* reopened = Projects().AddLocation(location, false, "");
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->FloatingObjects()->Count(), floats + 1);
    EXPECT_EQ(reopened->Callouts()->Count(), callouts + 1);
    EXPECT_NE(reopened->FloatingObjects()->GetByName("Kept arrow"), nullptr);
    EXPECT_NE(reopened->Callouts()->GetByName("Kept note"), nullptr);
}

TEST_F(MapPanelMenusTest, PageReferencesAndPreviewZoomItems) {
    const int floats = FProject->FloatingObjects()->Count();
    FPanel->FloatMenuClick("Page references");
    // One click makes five objects, hidden on the map and shown in the preview, and it also turns
    // the preview on.
    ASSERT_EQ(FView->FloatingObjects().Count(), 5);
    EXPECT_EQ(FProject->FloatingObjects()->Count(), floats + 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(FView->FloatingObjects().Items(i)->Visible());
        EXPECT_TRUE(FView->FloatingObjects().Items(i)->PreviewVisible());
    }
    EXPECT_TRUE(FPanel->PrintPreview());
    Settle();
    FPanel->PaintBox()->grab();
    const TRect page = FPanel->Page()->PageRect;
    // A quarter of the way across and half way down the page: with Left 100 and Right 500, x is
    // (300 + 500) / 4 = 200, which is 0.25 of the width. The preview zoom is expected to centre
    // there.
    Mouse(QEvent::MouseButtonPress, QPoint((page.Left * 3 + page.Right) / 4, (page.Top + page.Bottom) / 2),
          Qt::RightButton, Qt::RightButton);
    Mouse(QEvent::MouseButtonRelease, QPoint((page.Left * 3 + page.Right) / 4, (page.Top + page.Bottom) / 2),
          Qt::RightButton, Qt::NoButton);
    FPanel->PopupMenu()->hide();
    FPanel->PreviewZoomClick(2);
    // The argument is one less than the zoom factor, so 2 gives 3.
    EXPECT_EQ(FPanel->Page()->PreviewZoom, 3);
    EXPECT_NEAR(FPanel->Page()->PreviewZoomH, 0.25, 0.01);
    EXPECT_NEAR(FPanel->Page()->PreviewZoomV, 0.5, 0.01);
}

// The hover on the fake clock: 500 ms after the mouse came to rest over France its tag shows;
// 3 pixels of movement keep it, 4 start the wait again; a tagged country gets no second tag.
TEST_F(MapPanelMenusTest, HoverTagsTheEntityUnderARestingMouse) {
    QPoint at = Pixel(2.5, 46.5);
    // Gives the panel the mouse position in place of the real cursor. It captures the point by
    // reference, so each later change of it moves the probe as well.
    FPanel->HoverProbe = [&at](int& X, int& Y) {
        X = at.x();
        Y = at.y();
        return true;
    };
    std::vector<std::pair<double, double>> hovers;
    // The lambda captures nothing, so the vector travels as the context pointer that comes back as
    // the first argument.
    FPanel->OnHover = THoverEvent(
        [](void* v, TObject*, double X, double Y) {
            static_cast<std::vector<std::pair<double, double>>*>(v)->push_back({X, Y});
        },
        &hovers);
    Mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    FPump.Advance(499);
    EXPECT_EQ(FPanel->HoverTag(), nullptr);
    FPump.Advance(1);
    ASSERT_NE(FPanel->HoverTag(), nullptr);
    EXPECT_EQ(Target().Tags().Count(), 1);
    EXPECT_EQ(hovers.size(), 1u);
    TTag* tag = FPanel->HoverTag();
    // Three pixels on both axes is still rest: the same tag stays, and the 600 ms that follow
    // bring no second hover event.
    at += QPoint(3, -3);
    Mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    FPump.Advance(600);
    EXPECT_EQ(FPanel->HoverTag(), tag);
    // This step is a single pixel, but x is now 4 from where the mouse came to rest. Movement is
    // measured from that place and not from the last event, so the tag goes.
    at += QPoint(1, 0);
    Mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(FPanel->HoverTag(), nullptr);
    EXPECT_EQ(Target().Tags().Count(), 0);
    FPump.Advance(500);
    ASSERT_NE(FPanel->HoverTag(), nullptr);
    EXPECT_EQ(hovers.size(), 2u);

    // A click tags France; the hover over it adds nothing.
    Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    Mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(FPanel->HoverTag(), nullptr) << "a press drops the hover tag";
    const int tags = Target().Tags().Count();
    ASSERT_GE(tags, 1);
    // Ten pixels is past the limit and starts a new wait, yet the mouse is still over the tagged
    // country, so the full 500 ms add no tag.
    at += QPoint(-10, 0);
    Mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    FPump.Advance(500);
    EXPECT_EQ(FPanel->HoverTag(), nullptr);
    EXPECT_EQ(Target().Tags().Count(), tags);
}

// Each request makes a new floating window of the panel's map; a closed legend is freed.
TEST_F(MapPanelMenusTest, FloatingLegendAndDisplaysWindowsOfThePanel) {
    // A QPointer turns null when its widget is deleted, which is how the test sees the closed
    // legend being freed.
    QPointer<QWidget> first = FPanel->LegendDlg();
    QPointer<QWidget> second = FPanel->LegendDlg();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.data(), second.data());
    auto* legend = dynamic_cast<TPopupLegendForm*>(first.data());
    ASSERT_NE(legend, nullptr);
    EXPECT_EQ(legend->DrawTarget(), FPanel->PrimaryMap());
    EXPECT_GT(legend->LegendImage->width(), 0);
    first->close();
    // Closing only queues the deletion, so the deferred delete events are sent by hand; further
    // rounds pick up any queued meanwhile.
    for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_FALSE(second.isNull());
    auto* displays = dynamic_cast<TDisplaysPopupForm*>(FPanel->DisplaysDlg());
    ASSERT_NE(displays, nullptr);
    EXPECT_TRUE(displays->isVisible());
    ASSERT_EQ(displays->DisplayTree->topLevelItemCount(), 1);
    EXPECT_EQ(displays->DisplayTree->topLevelItem(0)->text(0), "Countries");
    // These two windows were never closed, so the test deletes them before TearDown takes away the
    // panel and the project.
    delete second.data();
    delete displays;
}

// A trajectory photograph is shown in the panorama viewer only when it is at least 1.99 times
// wider than high.
TEST_F(MapPanelMenusTest, PanoramaShowsOnlyWidePhotographs) {
    TMapDatabase* projectDb = FProject->ProjectDB();
    ASSERT_NE(projectDb, nullptr);
    if (!projectDb->SQLConnection()) projectDb->Connect();
    auto* db = dynamic_cast<TTarvikSQLite*>(projectDb->SQLConnection());
    ASSERT_NE(db, nullptr);
    // Makes the jpg schema available, which the insert into jpg.photographs below needs.
    db->AttachJPG();
    db->Execute("CREATE TABLE IF NOT EXISTS photographs_link (FeatureId INTEGER, ComponentId INTEGER, "
                "ActionId INTEGER, PhotoId INTEGER)");
    // Stores a plain JPEG of the given size as a hex blob literal and links it to feature 9000000
    // + Id, so photograph 2 belongs to feature 9000002. ShowPanorama is later given the feature's
    // number, not the photograph's.
    const auto store = [db](int Id, int Width, int Height) {
        QImage image(Width, Height, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(image.save(&buffer, "JPEG"));
        db->Execute("INSERT INTO jpg.photographs (PhotoId, Photograph) VALUES (" + std::to_string(Id) + ", X'" +
                    bytes.toHex().toStdString() + "')");
        db->Execute("INSERT INTO photographs_link (FeatureId, ComponentId, ActionId, PhotoId) VALUES (" +
                    std::to_string(9000000 + Id) + ", 0, 0, " + std::to_string(Id) + ")");
    };
    // The two sizes lie on either side of the limit: 198 / 100 = 1.98 is refused, 199 / 100 = 1.99
    // is just enough.
    store(1, 198, 100);
    store(2, 199, 100);
    TDisplay* display = FView->Displays()->GetItem(0);
    // Constructing the viewer registers it in the global PanoViewForm, where the picture is
    // expected to arrive; the next line checks this first.
    TPanoViewForm viewer;
    ASSERT_EQ(PanoViewForm, &viewer);
    EXPECT_FALSE(FPanel->ShowPanorama(display, TDPoint{0, 0}, TDPoint{1, 0}, 9000001));
    // A refused photograph leaves the viewer without a picture.
    EXPECT_TRUE(viewer.Pano.isNull());
    EXPECT_TRUE(FPanel->ShowPanorama(display, TDPoint{0, 0}, TDPoint{1, 0}, 9000002));
    EXPECT_EQ(viewer.Pano.width(), 199);
    EXPECT_FALSE(FPanel->ShowPanorama(display, TDPoint{0, 0}, TDPoint{1, 0}, 9000003)) << "no photograph";
}

}  // namespace
}  // namespace tarvik
