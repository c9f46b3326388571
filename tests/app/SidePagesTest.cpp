/*
 * Tests the side column of a map window by sending mouse events, resizing the window and changing
 * the map, then reading back tabs, trees, labels and drawn pixels. Time stands on a fake pump, so
 * a test has to advance it and process Qt events before it looks at a result that a timer or a
 * posted event brings about. Draws are counted in the shared state behind StandIn(), which the
 * base fixture resets before each test. Page tests open their page first, because the frames are
 * checked as the user would see them.
 */
#include "ClockPump.h"
#include "MapTestProject.h"
#include "StandInDrawing.h"

#include "app/DesignPictures.h"
#include "app/DisplaysFrame.h"
#include "app/LegendFrame.h"
#include "app/MapPanel.h"
#include "app/MapWindow.h"
#include "documents/forms/Documents.h"
#include "documents/forms/Thumbnails.h"
#include "app/SelectionsFrame.h"
#include "app/XPTabs.h"
#include "dialogs/Pickers.h"
#include "core/DesignTree.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "drawing/Selections.h"
#include "features/Entities.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "platform/gui/DesignModels.h"
#include "platform/gui/QtCanvas.h"
#include "project/Project.h"
#include "symbology/Display.h"
#include "symbology/Style.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPainter>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>

#include <string>

namespace tarvik {
namespace {

// A map window on the test project whose view "Overview" shows the displays Roads, Rivers and
// Towns; the side column is open at the page the test asks for.
class SidePagesTest : public TMapWidgetTest {
protected:
    // The base goes first: it installs the fake pump, clock and drawing that the window then runs
    // on. ShowMap lets the first draw finish, so tests compare draw counts with a number they read
    // themselves, not with zero.
    void SetUp() override {
        TMapWidgetTest::SetUp();
        FMap.Project->SetLocation("/maps/Side.map");
        for (const char* name : {"Roads", "Rivers", "Towns"}) AddDisplay(FMap.View, name);
        FWindow = new TMDIChild();
        FWindow->resize(900, 700);
        FWindow->SetProject(FMap.Project);
        FWindow->SetActive(true);
        ShowMap(*FWindow);
    }
    // The window goes before the base takes away the pump, clock and services it was running on.
    // The project is a member of the fixture and so outlives the window.
    void TearDown() override {
        delete FWindow;
        TMapWidgetTest::TearDown();
    }
    // The feature class and its display share one name, so a test can find either of them by it:
    // the display through the view, the class through the project.
    TDisplay* AddDisplay(TMapView* View, const std::string& Name) {
        TGeoFeature* f = FMap.Project->GeoFeatures()->New(Name, TFeatureType::ftArea, false, nullptr);
        f->SetBoundsRect(TDRect(100, 100, 200, 150));
        TDisplay* d = View->Displays()->Add();
        d->Assign(f);
        d->SetName(Name);
        return d;
    }
    // Index counts the tabs from 0; the tests here use 0 for the legend, 1 for the displays, 2 for
    // the selections, 4 for the documents and 5 for the photos. Events are processed before and
    // after the time step, so that timers started by the tab change can fall due and what they
    // post is handled too.
    void OpenPage(int Index) {
        FWindow->TabStrip()->setCurrentIndex(Index);
        FWindow->OpenTabs();
        Settle();
        FPump.Advance(150);
        Settle();
    }
    TDisplaysFrame& Displays() { return *FWindow->DisplaysFrame(); }
    // A point on the row of Display: on its eye, or on its label.
    QPoint PointOn(TDisplay* Display, bool OnEye) {
        TDisplayTreeWidget* tree = Displays().DisplayTree();
        QTreeWidgetItem* item = tree->ItemOf(Displays().Tree().RowOf(Display));
        // A failed ASSERT returns without a value, which a function returning a QPoint cannot do;
        // hence the EXPECT with a separate return of a null point.
        EXPECT_NE(item, nullptr);
        if (!item) return {};
        const QRect r = tree->visualItemRect(item);
        // The row is probed pixel by pixel with the tree's own hit test, so no icon width or
        // indent is written down here. The result lies 2 pixels inside the zone: a first hit at x
        // = 20 gives 22.
        for (int x = r.left(); x < r.right(); ++x) {
            TDisplayHit hit;
            tree->RowAt(QPoint(x, r.center().y()), hit);
            if ((OnEye && hit == TDisplayHit::OnStateIcon) || (!OnEye && hit == TDisplayHit::OnLabel))
                return QPoint(x + 2, r.center().y());
        }
        ADD_FAILURE() << "no such place on the row";
        return {};
    }
    // The events go to the viewport, where an item view takes its mouse input. A release reports
    // Qt::NoButton as the buttons still held, since its own button is already up. sendEvent calls
    // the handlers directly, so they have run when this returns, which also lets a test click in
    // the middle of a draw.
    void Press(Qt::MouseButton Button, const QPoint& At) {
        QWidget* viewport = Displays().DisplayTree()->viewport();
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(At), viewport->mapToGlobal(QPointF(At)), Button, Button,
                          Qt::NoModifier);
        QApplication::sendEvent(viewport, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(At), viewport->mapToGlobal(QPointF(At)), Button,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &release);
    }
    // Five steps of 200 instead of one of 1000: a timer started by the events of one round can
    // still fire in a later one.
    void LetTimersRun() {
        for (int i = 0; i < 5; ++i) {
            FPump.Advance(200);
            Settle();
        }
    }
    TMDIChild* FWindow = nullptr;
};

TEST_F(SidePagesTest, ClickingTheEyeTogglesVisibilityWithOneDraw) {
    OpenPage(1);
    TDisplay* rivers = FMap.View->Displays()->GetByName("Rivers");
    ASSERT_EQ(Displays().DisplayTree()->topLevelItemCount(), 4) << "three displays and the add row";
    LetTimersRun();
    // Read only after the timers have run out, so that a draw still pending from opening the page
    // is not counted as one caused by the click.
    const int before = StandIn().Calls;
    Press(Qt::LeftButton, PointOn(rivers, true));
    LetTimersRun();
    EXPECT_FALSE(rivers->GetVisible(false));
    EXPECT_EQ(StandIn().Calls, before + 1);
    EXPECT_EQ(Displays().Tree().RowOf(rivers)->StateIndex, dsiHidden);
    Press(Qt::LeftButton, PointOn(rivers, true));
    LetTimersRun();
    EXPECT_TRUE(rivers->GetVisible(false));
    EXPECT_EQ(StandIn().Calls, before + 2);
    // Two left clicks on the eye must not have opened the menu, which belongs to the right button.
    EXPECT_FALSE(Displays().DisplayPopupMenu()->isVisible());
}

TEST_F(SidePagesTest, RightClickWhileDrawingStopsTheDrawAndShowsNoMenu) {
    OpenPage(1);
    LetTimersRun();
    TDisplay* towns = FMap.View->Displays()->GetByName("Towns");
    // Worked out before the draw starts, so that the callback only has to send the click.
    const QPoint label = PointOn(towns, false);
    bool wasDrawing = false, stopped = false;
    StandIn().InterruptCall = StandIn().Calls + 1;
    StandIn().Interrupt = [&] {
        wasDrawing = FWindow->Map()->DrawTarget()->Drawing();
        Press(Qt::RightButton, label);
        stopped = FWindow->Map()->DrawTarget()->DrawProgress();
    };
    FWindow->InvalidateMap();
    Settle();
    EXPECT_TRUE(wasDrawing);
    EXPECT_FALSE(Displays().DisplayPopupMenu()->isVisible());
    EXPECT_TRUE(stopped) << "the draw was told to stop";
    // Not drawing: the same click opens the menu with the display's items.
    StandIn().Interrupt = nullptr;
    // A draw still under way would take the right click as a request to stop, so everything
    // pending has to finish before the menu can be expected.
    LetTimersRun();
    Press(Qt::RightButton, label);
    QMenu* menu = Displays().DisplayPopupMenu();
    EXPECT_TRUE(menu->isVisible());
    for (QAction* a : menu->actions()) {
        const QString name = a->objectName();
        // Only these three items are checked: on a display's row the properties item shows, while
        // the other two stay hidden.
        if (name == "DisplayPropertiesItem" || name == "Sort1" || name == "RegenerateItem") {
            EXPECT_EQ(a->isVisible(), name == "DisplayPropertiesItem") << name.toStdString();
        }
    }
    menu->close();
}

TEST_F(SidePagesTest, DropOnAGroupLabelAndAClickOnTheAddRow) {
    // The group is added before the page opens, so the tree starts with four displays and the add
    // row.
    TDisplay* group = FMap.View->Displays()->Add();
    group->SetIsGroup(true);
    group->SetName("Group");
    OpenPage(1);
    LetTimersRun();
    TDisplay* roads = FMap.View->Displays()->GetByName("Roads");
    // The user drags "Roads" and lets go on the group's label.
    Displays().Tree().Select(Displays().Tree().RowOf(roads));
    // The drag is played by calling its steps directly. StartDrag is given no display, so the row
    // selected just before is what gets dragged.
    Displays().Tree().StartDrag();
    const QPoint label = PointOn(group, false);
    EXPECT_TRUE(Displays().DisplayTreeDragOver(label));
    Displays().DisplayTreeDragDrop(label);
    Displays().Tree().EndDrag();
    ASSERT_EQ(group->ChildDisplays()->Count(), 1);
    EXPECT_EQ(group->ChildDisplays()->GetItem(0), roads);
    LetTimersRun();
    // Roads has become a child of Group, so the top level falls from five rows to four and the add
    // row is now at index 3, which the click below relies on.
    EXPECT_EQ(Displays().DisplayTree()->topLevelItemCount(), 4) << "Rivers, Towns, Group and the add row";

    // A left click on "[Click to add...]" opens the feature-class chooser.
    static int asked = 0;
    // The counter is static so that the lambda can reach it without a capture; it therefore keeps
    // its value if the test is repeated in one process and has to be set back.
    asked = 0;
    TPickerHandlers pickers;
    // Returns false and leaves the list untouched, so no class is chosen and only the asking is
    // tested.
    pickers.Features = [](const std::string&, TProject*, std::vector<TObject*>&) {
        ++asked;
        return false;
    };
    SetPickerHandlers(pickers);
    QTreeWidgetItem* add = Displays().DisplayTree()->topLevelItem(3);
    ASSERT_EQ(add->text(0).toStdString(), "[Click to add...]");
    EXPECT_EQ(add->foreground(0).color(), QColor(Qt::gray));
    Press(Qt::LeftButton, Displays().DisplayTree()->visualItemRect(add).center());
    // Empty handlers replace the counting ones, which would otherwise stay installed for later
    // tests.
    SetPickerHandlers(TPickerHandlers());
    EXPECT_EQ(asked, 1);
}

TEST_F(SidePagesTest, LegendFollowsTheViewFitsTheWidthAndScrolls) {
    OpenPage(0);
    TLegendFrame& legend = *FWindow->LegendFrame();
    QLabel* image = legend.LegendImage();
    ASSERT_FALSE(image->pixmap().isNull());
    EXPECT_GT(image->width(), 0);
    // Room for the scroll bar is kept free even while the legend is short, so the picture need not
    // change its width when the bar appears.
    EXPECT_LE(image->width(), legend.width() - TLegendFrame::ScrollBarRoom);
    // The height with three displays, against which the legend of the sixty-display view is
    // compared.
    const int shortHeight = image->height();

    // Another view with many displays: the legend is redrawn taller than the page and scrolls.
    TMapView* busy = FMap.Project->Views()->Add();
    busy->SetName("Busy");
    for (int i = 0; i < 60; ++i) AddDisplay(busy, "Layer with a long name number " + std::to_string(i));
    FWindow->Map()->SetActiveView(busy);
    Settle();
    EXPECT_GT(image->height(), shortHeight);
    EXPECT_GT(image->height(), legend.ScrollBox1()->viewport()->height());
    EXPECT_GT(legend.ScrollBox1()->verticalScrollBar()->maximum(), 0);
    EXPECT_LE(image->width(), legend.width() - TLegendFrame::ScrollBarRoom);

    // A narrower column: never wider than the page less the scroll bar's room.
    FWindow->SideColumnResized(180);
    Settle();
    // Updating directly makes the check independent of whether a delayed redraw has already come
    // round.
    legend.Update();
    EXPECT_LE(image->width(), legend.width() - TLegendFrame::ScrollBarRoom);

    // No active view: an empty picture.
    FWindow->Map()->SetActiveView(nullptr);
    Settle();
    legend.Update();
    EXPECT_TRUE(image->pixmap().isNull());
}

TEST_F(SidePagesTest, ShortColumnShowsIconsWithCaptionHints) {
    ASSERT_GT(FWindow->TabsTotalWidth(), 0);
    // Taken while the captions are known, because the strip's own texts are empty once it shows
    // icons.
    const std::vector<std::string> captions = FWindow->SavedTabs();
    ASSERT_EQ(captions.size(), 8u);
    QTabBar* strip = FWindow->TabStrip();
    // The tabs run down the column, so their total width is compared with the column's height.
    // Half of it is too little: with a total of 600 the window becomes 300 high. The later resize
    // adds 200 for the parts of the window outside the column, and the ASSERTs confirm which side
    // of the limit was reached.
    FWindow->resize(900, FWindow->TabsTotalWidth() / 2);
    Settle();
    ASSERT_LT(FWindow->SideColumnHeight(), FWindow->TabsTotalWidth());
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(strip->tabText(i).isEmpty());
        EXPECT_FALSE(strip->tabIcon(i).isNull());
        EXPECT_EQ(strip->tabToolTip(i).toStdString(), captions[static_cast<size_t>(i)]);
        EXPECT_TRUE(FWindow->PageControl()->tabText(i).isEmpty());
    }
    FWindow->resize(900, FWindow->TabsTotalWidth() + 200);
    Settle();
    ASSERT_GE(FWindow->SideColumnHeight(), FWindow->TabsTotalWidth());
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(strip->tabText(i).toStdString(), captions[static_cast<size_t>(i)]);
        EXPECT_TRUE(strip->tabToolTip(i).isEmpty());
        EXPECT_EQ(FWindow->PageControl()->tabText(i).toStdString(), captions[static_cast<size_t>(i)]);
    }
}

TEST_F(SidePagesTest, SelectionPageFollowsTheSelection) {
    OpenPage(2);
    TSelectionsFrame& page = *FWindow->SelectionsFrame();
    EXPECT_EQ(page.SelectionsTree()->topLevelItemCount(), 0);
    EXPECT_EQ(page.SelectionCombo()->currentText().toStdString(), "Current selection");
    TGeoFeature* roads = FMap.Project->GeoFeatures()->GetByName("Roads", false);
    ASSERT_NE(roads, nullptr);
    TSelections& selections = FWindow->Map()->DrawTarget()->Selections();
    // Entities are added straight to the list, so Changed has to be called by hand; the bracket
    // holds the additions and that call together as one update.
    selections.BeginUpdate();
    for (int64_t id = 1; id <= 3; ++id) selections.Entities().Add(roads, id);
    selections.Changed();
    selections.EndUpdate();
    Settle();
    ASSERT_EQ(page.SelectionsTree()->topLevelItemCount(), 1);
    QTreeWidgetItem* project = page.SelectionsTree()->topLevelItem(0);
    // Each row starts with its number of entities: three ids of one class give 3 on the project,
    // named by the location set in SetUp, and 3 on its single class.
    EXPECT_EQ(project->text(0).toStdString(), "3 /maps/Side.map");
    ASSERT_EQ(project->childCount(), 1);
    EXPECT_EQ(project->child(0)->text(0).toStdString(), "3 Roads");
    EXPECT_TRUE(project->isExpanded());

    // The menu opens only over chosen rows; "Unselect" empties the page again.
    page.SelectionsTreeMouseUp(Qt::RightButton, QPoint(5, 5));
    EXPECT_FALSE(page.PopupMenu1()->isVisible());
    // Choosing the class row makes Unselect act on all three of its entities. The project row is
    // gone afterwards, so its pointer must not be used again.
    project->child(0)->setSelected(true);
    page.Unselect(false);
    Settle();
    EXPECT_EQ(selections.Entities().Count(), 0);
    EXPECT_EQ(page.SelectionsTree()->topLevelItemCount(), 0);
}

// Whether the picture at Index of the small list shows as the plain tile that stands in for a
// picture nobody drew.
bool ShowsStandIn(const QIcon& Icon, int32_t Index) {
    // Image comparison takes size and format into account, so both sides are brought to 16 x 16
    // pixels and the same format first.
    const QImage shown = Icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage tile =
        DesignIcon(DesignSmallImages().Key(Index), 16).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    return shown == tile;
}

TEST_F(SidePagesTest, RowsShowTheStylesOwnSamples) {
    OpenPage(1);
    LetTimersRun();
    TDisplay* roads = FMap.View->Displays()->GetByName("Roads");
    ASSERT_NE(roads->NewStyle(), nullptr);
    const TDisplayRow* row = Displays().Tree().RowOf(roads);
    ASSERT_NE(row, nullptr);
    ASSERT_GE(row->Picture, 0);
    QTreeWidgetItem* item = Displays().DisplayTree()->ItemOf(row);
    ASSERT_NE(item, nullptr);
    // The row's picture is the eye, a gap, then the sample; its drawn pixels are the style's.
    const QImage shown = item->icon(0).pixmap(QSize(34, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
    // The sample starts at x = 18, after the 16 pixels of the eye and a gap of 2, which makes the
    // icon 16 + 2 + 16 = 34 wide. Sample pixel 3 is therefore looked for at 21.
    const QImage sample =
        BitmapToImage(*roads->NewStyle()->MakeDesignPicture(false, roads->AllowedTypes())).convertToFormat(QImage::Format_ARGB32);
    int drawn = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const QRgb want = sample.pixel(x, y);
            // The mask drops the alpha byte. Pixels of this colour count as not drawn and are left
            // out of the comparison.
            if ((want & 0xFFFFFF) == 0xFEFFFF) continue;
            ++drawn;
            ASSERT_EQ(shown.pixel(18 + x, y), want) << x << "," << y;
        }
    // Without a minimum, a blank sample would pass because no pixel was ever compared.
    EXPECT_GT(drawn, 10);

    // The selection page shows the feature class's own picture too.
    OpenPage(2);
    TGeoFeature* rivers = FMap.Project->GeoFeatures()->GetByName("Rivers", false);
    TSelections& selections = FWindow->Map()->DrawTarget()->Selections();
    selections.BeginUpdate();
    selections.Entities().Add(rivers, 1);
    selections.Changed();
    selections.EndUpdate();
    Settle();
    QTreeWidget* tree = FWindow->SelectionsFrame()->SelectionsTree();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    ASSERT_EQ(tree->topLevelItem(0)->childCount(), 1);
    const int32_t picture = rivers->SmallDesignPictureIndex();
    // An index past the built-in pictures shows that the class has had a picture of its own added
    // to the list.
    ASSERT_GE(picture, DesignSmallImages().BuiltInCount());
    const QIcon classIcon = tree->topLevelItem(0)->child(0)->icon(0);
    ASSERT_FALSE(classIcon.isNull());
    EXPECT_FALSE(ShowsStandIn(classIcon, picture));
}

TEST_F(SidePagesTest, DockingElsewhereOpensTheKeptGroups) {
    TDisplay* group = FMap.View->Displays()->Add();
    group->SetIsGroup(true);
    group->SetName("Water");
    group->ChildDisplays()->Add()->Assign(FMap.Project->GeoFeatures()->GetByName("Rivers", false));
    OpenPage(1);
    LetTimersRun();
    QTreeWidgetItem* item = Displays().DisplayTree()->ItemOf(Displays().Tree().RowOf(group));
    ASSERT_NE(item, nullptr);
    // The user closes the group; the display is then told to keep it open without a rebuild.
    item->setExpanded(false);
    // Closing the row has written the state back to the display. Setting it on the display
    // afterwards does not reach the row, so the two now differ on purpose.
    ASSERT_FALSE(group->IsExpanded());
    group->SetIsExpanded(true);
    EXPECT_FALSE(Displays().DisplayTree()->ItemOf(Displays().Tree().RowOf(group))->isExpanded());
    QWidget* home = Displays().parentWidget();
    {
        QWidget dock;
        Displays().setParent(&dock);
        // The row is looked up again, since a change of parent may have rebuilt the tree and the
        // old pointer could be stale.
        item = Displays().DisplayTree()->ItemOf(Displays().Tree().RowOf(group));
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->isExpanded());
        // The frame must leave the dock before the block ends: a QWidget deletes its children, and
        // the window still needs its frame.
        Displays().setParent(home);
    }
}

TEST_F(SidePagesTest, ThemedTabsTurnTheCaptionAndKeepThePictureUpright) {
    TXPTabControl bar;
    bar.addTab(SidePageIcon("eye"), "Displays");
    bar.addTab(SidePageIcon("key"), "Legend");
    bar.resize(bar.sizeHint());
    const QImage icon = bar.tabIcon(0).pixmap(bar.iconSize()).toImage().convertToFormat(QImage::Format_ARGB32);
    // The tab's size moved to the origin, so that it can be drawn alone into an image. It is kept
    // from here on, so emptying the caption later does not change the area drawn.
    const QRect tab(QPoint(0, 0), bar.tabRect(0).size());
    ASSERT_GT(tab.height(), tab.width()) << "tabs on the right stand upright";
    // The image is 4 pixels larger than the tab each way and starts transparent, so any pixel with
    // alpha was painted by the call.
    auto draw = [&](bool Hot, bool Selected, const QRect& Rect) {
        QImage image(tab.size() + QSize(4, 4), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter p(&image);
        bar.DrawThemedTab(p, 0, Rect, Hot, Selected);
        return image;
    };
    struct TCase {
        bool Hot, Selected;
        QPoint Picture;
    };
    // The picture's top left corner lies at 6,6 on a normal or hot tab and 3 pixels further right
    // on the selected one.
    for (const TCase& c : {TCase{false, false, {6, 6}}, TCase{true, false, {6, 6}}, TCase{false, true, {9, 6}}}) {
        SCOPED_TRACE(c.Selected ? "selected" : c.Hot ? "hot" : "normal");
        const QImage withCaption = draw(c.Hot, c.Selected, tab);
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x)
                if (qAlpha(icon.pixel(x, y)) == 255) {
                    ASSERT_EQ(withCaption.pixel(c.Picture + QPoint(x, y)), icon.pixel(x, y)) << x << "," << y;
                }
        // The caption runs down the tab below the picture, not across it.
        bar.setTabText(0, "");
        // The same tab without its text: every pixel that differs from the first drawing belongs
        // to the caption. With a picture 16 high, these may start at y = 22.
        const QImage bare = draw(c.Hot, c.Selected, tab);
        bar.setTabText(0, "Displays");
        int caption = 0;
        for (int y = 0; y < bare.height(); ++y)
            for (int x = 0; x < bare.width(); ++x)
                if (bare.pixel(x, y) != withCaption.pixel(x, y)) {
                    ++caption;
                    EXPECT_GE(y, 6 + icon.height()) << x << "," << y;
                }
        EXPECT_GT(caption, 0);
    }
    // A collapsed tab draws nothing.
    for (const QRect& empty : {QRect(0, 0, 0, 40), QRect(0, 0, 20, 0)}) {
        // One rectangle has no width and the other no height; either alone must be enough to leave
        // the whole image transparent.
        const QImage image = draw(false, false, empty);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) ASSERT_EQ(qAlpha(image.pixel(x, y)), 0);
    }
}

}  // namespace
}  // namespace tarvik

namespace tarvik {
namespace {

TEST_F(SidePagesTest, PhotosAndDocumentsPagesHostTheBrowsersOfThisMap) {
    for (int page : {5, 4}) {
        SCOPED_TRACE(page);
        OpenPage(page);
        // The two browsers are of different classes, so both are cast to QWidget to give the
        // conditional one type.
        QWidget* browser = page == 5 ? static_cast<QWidget*>(FWindow->ThumbnailsFrame())
                                     : static_cast<QWidget*>(FWindow->DocThumbsForm());
        ASSERT_NE(browser, nullptr);
        EXPECT_TRUE(browser->isVisible());
    }
    // Compares pointers: both browsers have to work on this window's own draw target, not merely
    // on an equal one.
    EXPECT_EQ(FWindow->ThumbnailsFrame()->Browser().Map, FWindow->Map()->DrawTarget());
    EXPECT_EQ(FWindow->DocThumbsForm()->Browser().Map, FWindow->Map()->DrawTarget());
}

}  // namespace
}  // namespace tarvik
