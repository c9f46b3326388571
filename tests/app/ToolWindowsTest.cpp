// Tool windows that float, roll up and share a tabbed host; the floating legend and displays
// windows; the floating-object and call-out pickers. Offscreen windows; the displays on the
// display-test project of the displays tests.
#include "StandInDrawing.h"

#include "app/FloatingLegend.h"
#include "app/MapPanel.h"
#include "app/ObjectPickers.h"
#include "app/ToolWindows.h"
#include "displays/DisplayTestSupport.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "features/GeoFeature.h"
#include "layout/Callouts.h"
#include "layout/FloatingObjects.h"
#include "platform/os/MessagePump.h"
#include "platform/os/UIServices.h"
#include "project/Project.h"
#include "symbology/Display.h"
#include "support/OffscreenWindows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>
#include <string>
#include <vector>

namespace tarvik {
namespace {

void ToolWindowsSettle() {
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST(ToolWindowsTest, DroppedFormsShareOneHost) {
    auto a = std::make_unique<TDockableForm>(), b = std::make_unique<TDockableForm>(),
         c = std::make_unique<TDockableForm>();
    a->setWindowTitle("A");
    b->setWindowTitle("B");
    c->setWindowTitle("C");
    a->move(200, 100);
    for (auto* f : {a.get(), b.get(), c.get()}) f->show();
    const QRect place = a->geometry();
    // A move that was no drag by the caption combines nothing, even onto another form.
    b->move(a->pos() + QPoint(10, 10));
    EXPECT_EQ(TDockableForm::DropTargetAt(b.get(), b->geometry().center()), nullptr);
    PumpUntil([] { return false; }, 400);
    EXPECT_EQ(a->Host(), nullptr);
    EXPECT_EQ(b->Host(), nullptr);
    EXPECT_TRUE(a->AcceptsDock(b.get()));
    EXPECT_FALSE(a->AcceptsDock(a.get()));
    a->DockClient(b.get());
    TTabDockHost* host = a->Host();
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(b->Host(), host);
    EXPECT_EQ(host->PageControl1->count(), 2);
    EXPECT_EQ(host->geometry().topLeft(), place.topLeft()) << "the host takes the target's place";
    EXPECT_EQ(host->windowTitle(), "B") << "the last page is active and names the host";
    EXPECT_FALSE(a->AcceptsDock(c.get())) << "a docked form takes no more drops";
    b->DockClient(c.get());
    EXPECT_EQ(c->Host(), host);
    EXPECT_EQ(host->PageControl1->count(), 3);
    const auto& forms = TDockableForm::DockableForms();
    const int aIndex = static_cast<int>(std::find(forms.begin(), forms.end(), a.get()) - forms.begin());
    EXPECT_EQ(a->DockSiteId(), 0);
    EXPECT_EQ(c->DockSiteId(), 5 + aIndex);

    // Pages hidden one by one: the host hides with the last; showing a form brings it back.
    for (auto* f : {a.get(), b.get(), c.get()}) f->close();
    EXPECT_TRUE(host->isHidden());
    b->MakeVisible();
    EXPECT_FALSE(host->isHidden());
    EXPECT_FALSE(host->Hidden);
    EXPECT_TRUE(b->IsVisible());
    EXPECT_FALSE(a->IsVisible());
    // Closing the host while a page shows rolls it up.
    host->close();
    EXPECT_TRUE(host->Hidden);
    EXPECT_EQ(host->height(), 8);
    c.reset();
    b.reset();
    a.reset();
    delete host;
}

TEST(ToolWindowsTest, CloseRollsUpAndASecondCloseHides) {
    TDockableForm form;
    form.resize(208, 300);
    form.show();
    int hides = 0;
    form.OnHide = TNotifyEvent([](void* n, TObject*) { ++*static_cast<int*>(n); }, &hides);
    form.close();
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.Hidden());
    EXPECT_EQ(form.height(), 8);
    EXPECT_EQ(form.SavedHeight, 300);
    form.close();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(hides, 2);
    // Dragged to 5 pixels it rolls up, dragged taller it rolls down.
    form.show();
    form.RollDown();
    EXPECT_EQ(form.height(), 300);
    form.resize(208, 5);
    EXPECT_TRUE(form.Hidden());
    form.resize(208, 120);
    EXPECT_FALSE(form.Hidden());
    EXPECT_EQ(form.height(), 120);
}

// A tabbed host docked at a site of a larger window: its forms report that site, rolling up
// narrows the site to the tab strip and back, a host without a visible page gives the site's
// room back, and a form docked at a site of its own leaves the host.
TEST(ToolWindowsTest, HostDockedAtASiteOfALargerWindow) {
    QWidget window;
    window.resize(900, 600);
    auto* row = new QHBoxLayout(&window);
    QWidget* sites[4];
    for (QWidget*& site : sites) {
        site = new QWidget(&window);
        new QVBoxLayout(site);
        site->layout()->setContentsMargins(0, 0, 0, 0);
        site->setFixedWidth(150);
        row->addWidget(site);
    }
    window.show();
    auto a = std::make_unique<TDockableForm>(), b = std::make_unique<TDockableForm>();
    a->setWindowTitle("A");
    b->setWindowTitle("B");
    for (auto* f : {a.get(), b.get()}) {
        f->SetLeftDockSite(sites[0]);
        f->SetTopDockSite(sites[1]);
        f->SetRightDockSite(sites[2]);
        f->SetBottomDockSite(sites[3]);
        f->resize(180, 300);
        f->show();
    }
    a->DockClient(b.get());
    TTabDockHost* host = a->Host();
    ASSERT_NE(host, nullptr);
    EXPECT_FALSE(host->Docked());
    for (int id : {3, 1}) {
        host->ManualDock(sites[id - 1]);
        EXPECT_TRUE(host->Docked());
        EXPECT_EQ(host->DockSite(), sites[id - 1]);
        EXPECT_EQ(a->DockSiteId(), id);
        EXPECT_EQ(b->DockSiteId(), id);
    }
    ToolWindowsSettle();
    EXPECT_GE(ToolWindowSiteWidth(sites[0]), 180) << "the site widens to the widest client";
    const int open = ToolWindowSiteWidth(sites[0]);
    // The docked page's rectangle with a window's frame and caption around it.
    const TRect r = b->DockRect();
    const QRect page(host->PageControl1->currentWidget()->mapToGlobal(QPoint(0, 0)), host->PageControl1->currentWidget()->size());
    EXPECT_LT(r.Left, page.left());
    EXPECT_LT(r.Top, page.top());
    EXPECT_GT(r.Right, page.right());

    host->RollUp();
    EXPECT_TRUE(host->Hidden);
    EXPECT_EQ(ToolWindowSiteWidth(sites[0]), host->TabControl1->width());
    EXPECT_FALSE(host->TabControl1->isHidden());
    EXPECT_TRUE(host->PageControl1->isHidden());
    EXPECT_EQ(host->TabControl1->count(), 2);
    host->RollDown();
    EXPECT_EQ(ToolWindowSiteWidth(sites[0]), open);
    EXPECT_TRUE(host->TabControl1->isHidden());

    // No page visible: the host hides and the site shrinks to nothing; a form shown again
    // brings both back.
    a->close();
    b->close();
    EXPECT_TRUE(host->isHidden());
    EXPECT_EQ(ToolWindowSiteWidth(sites[0]), 0);
    b->MakeVisible();
    EXPECT_FALSE(host->isHidden());
    EXPECT_EQ(ToolWindowSiteWidth(sites[0]), open);

    // A form sent to a site of its own leaves the host, which keeps the other page.
    a->SetDockSiteId(4);
    EXPECT_EQ(a->Host(), nullptr);
    EXPECT_EQ(a->parentWidget(), sites[3]);
    EXPECT_EQ(a->DockSiteId(), 4);
    EXPECT_EQ(host->PageControl1->count(), 1);
    EXPECT_EQ(b->DockSiteId(), 1);
    // Floating again, the host's forms are numbered as in a floating host.
    host->ManualDock(nullptr);
    EXPECT_FALSE(host->Docked());
    EXPECT_EQ(b->DockSiteId(), 0);
    b.reset();
    a.reset();
    delete host;
}

TEST(ToolWindowsTest, FloatingFormsStayOnTheScreen) {
    const TPoint screen{1280, 900};
    struct Case {
        TPoint At;
        int Width;
        TPoint Expected;
    };
    const Case cases[] = {
        {{-150, 10}, 200, {-100, 10}}, {{10, 2000}, 200, {10, 860}},   {{1250, -5}, 200, {1180, 0}},
        {{-99, 860}, 200, {-99, 860}}, {{1181, 100}, 201, {1180, 100}},
    };
    for (const Case& c : cases) {
        const TPoint p = KeepToolWindowOnScreen(c.At, c.Width, screen);
        EXPECT_EQ(p.X, c.Expected.X) << c.At.X << "," << c.At.Y;
        EXPECT_EQ(p.Y, c.Expected.Y) << c.At.X << "," << c.At.Y;
    }
    TDockableForm form;
    form.resize(200, 100);
    form.show();
    form.move(-150, 100000);
    const QRect s = form.screen()->geometry();
    EXPECT_EQ(form.x(), -form.frameGeometry().width() / 2);
    EXPECT_EQ(form.y(), s.height() - 40);
}

class FloatingWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetMessagePump(&FPump);
        SetUIServices(&FUI);
        FTarget = std::make_unique<TDrawTarget>(H.P);
        FTarget->SetPiWidth(400);
        FTarget->SetPiHeight(200);
        FTarget->SetActiveView(H.View);
        FTarget->SetVisibleRect(TDRect(0, 0, 1000, 500));
    }
    void TearDown() override {
        FTarget.reset();
        SetUIServices(nullptr);
        SetMessagePump(nullptr);
    }
    TDisplay* AddDisplay(TDisplays& List, const std::string& Name) {
        TGeoFeature* f = H.NewClass(Name + " class", TFeatureType::ftArea);
        TDisplay* d = List.Add();
        d->Assign(f);
        d->SetName(Name);
        return d;
    }
    THeadlessMessagePump FPump;
    TScriptedUIServices FUI;
    displays_test::TDisplayProject H;
    std::unique_ptr<TDrawTarget> FTarget;
};

// The displays window lists the parent view's displays first, gives displays without a class
// no row, and shows the toggled state of a scale-dependent display.
TEST_F(FloatingWindowsTest, DisplaysWindowRowsAndStates) {
    TMapView* child = H.View->ChildViews()->Add();
    child->SetName("Detail");
    AddDisplay(*H.View->Displays(), "Parent roads");
    TDisplay* far = AddDisplay(*child->Displays(), "Far only");
    far->SetVisibility({EStyleVisibility::svPrint, EStyleVisibility::svBrowse, EStyleVisibility::svMinScale});
    far->SetMinScale(10);
    child->Displays()->Add()->SetName("No class");
    TDisplay* group = child->Displays()->Add();
    group->SetIsGroup(true);
    group->SetName("Group");
    AddDisplay(*group->ChildDisplays(), "Member");
    FTarget->SetActiveView(child);
    FTarget->SetScale(100);

    TDisplaysPopupForm form;
    form.SetMap(FTarget.get());
    QTreeWidget* tree = form.DisplayTree;
    ASSERT_EQ(tree->topLevelItemCount(), 3);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), "Parent roads");
    EXPECT_EQ(tree->topLevelItem(1)->text(0), "Far only");
    EXPECT_EQ(tree->topLevelItem(2)->text(0), "Group");
    ASSERT_EQ(tree->topLevelItem(2)->childCount(), 1);
    const auto state = [&form](TDisplay* D) { return form.ItemOf(D)->data(0, Qt::UserRole).toInt(); };
    EXPECT_EQ(state(far), dsiShownScaleConditional);
    form.StateImageClick(form.ItemOf(far), Qt::LeftButton, QPoint());
    EXPECT_EQ(state(far), dsiHiddenScaleConditional);
    form.StateImageClick(form.ItemOf(far), Qt::LeftButton, QPoint());
    EXPECT_EQ(state(far), dsiShownScaleConditional);

    // "Hide all" on a display acts on its list: the view's own displays, not the parent's.
    form.Tree().Select(form.Tree().RowOf(far));
    form.HideallItem->trigger();
    EXPECT_FALSE(far->GetVisible(false));
    EXPECT_FALSE(group->GetVisible(false));
    EXPECT_EQ(state(H.View->Displays()->GetItem(0)), dsiShown);
}

// A display dragged onto the empty area below the rows moves within the view's displays; the
// rows follow the new order.
TEST_F(FloatingWindowsTest, DisplaysWindowDropMovesADisplay) {
    TDisplay* first = AddDisplay(*H.View->Displays(), "First");
    AddDisplay(*H.View->Displays(), "Second");
    TDisplaysPopupTree tree;
    tree.SetMap(FTarget.get());
    ASSERT_EQ(tree.Roots().size(), 2u);
    tree.DragDisplay = first;
    EXPECT_TRUE(tree.DragAccept(nullptr, true));
    tree.DragDrop(nullptr, true);
    EXPECT_EQ(tree.DragDisplay, nullptr);
    ASSERT_EQ(tree.Roots().size(), 2u);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(tree.Roots()[static_cast<size_t>(i)]->Display, H.View->Displays()->GetItem(i)) << i;
    EXPECT_NE(H.View->Displays()->GetItem(0), first);
}

// The floating legend goes when closed; the map panel makes a new one on each request.
TEST_F(FloatingWindowsTest, FloatingLegendIsFreedOnClose) {
    AddDisplay(*H.View->Displays(), "Parcels");
    QPointer<TPopupLegendForm> legend = new TPopupLegendForm();
    legend->resize(208, 377);
    legend->SetDrawTarget(FTarget.get());
    legend->show();
    EXPECT_GT(legend->LegendImage->width(), 0);
    legend->close();
    ToolWindowsSettle();
    EXPECT_TRUE(legend.isNull());
}

class ObjectPickersTest : public TMapWidgetTest {
protected:
    TFloatingObject* NewObject(const std::string& Name) {
        TFloatingObject* f = FMap.Project->FloatingObjects()->New("TNorthArrow");
        f->SetName(Name);
        return f;
    }
    std::vector<std::string> Checked(const TObjectPickerLogic& Logic) {
        std::vector<std::string> out;
        for (const auto& row : Logic.Rows())
            if (row.Checked) out.push_back(row.Name);
        return out;
    }
};

TEST_F(ObjectPickersTest, CheckingAddsUncheckingRemovesDeleteFrees) {
    TFloatingObject* arrow = NewObject("Arrow");
    TFloatingObject* bar = NewObject("Bar");
    arrow->SetVisible(true);
    FMap.View->FloatingObjects().Add(arrow);
    TMapView* other = FMap.Project->Views()->Add();
    other->FloatingObjects().Add(bar);

    TObjectPickerLogic preview(TObjectPickerLogic::TKind::FloatingObjects, FMap.View, true);
    preview.Fill();
    ASSERT_EQ(preview.Rows().size(), 2u);
    EXPECT_TRUE(Checked(preview).empty()) << "listed but not visible in preview";
    preview.SetChecked(1, true);
    preview.Apply();
    EXPECT_GE(FMap.View->FloatingObjects().IndexOf(bar), 0);
    EXPECT_TRUE(bar->PreviewVisible());
    EXPECT_FALSE(bar->Visible());
    preview.Fill();
    preview.SetChecked(0, false);
    preview.Apply();
    EXPECT_LT(FMap.View->FloatingObjects().IndexOf(arrow), 0);
    EXPECT_TRUE(arrow->Visible()) << "the map window's flag stays";

    // Delete asks and frees the object from every view.
    FUI.AnswerMessage(mrNo);
    preview.Fill();
    EXPECT_FALSE(preview.Delete(1));
    FUI.ClearPrompts();
    FUI.AnswerMessage(mrYes);
    EXPECT_TRUE(preview.Delete(1));
    EXPECT_EQ(FUI.Prompts().at(0).Text, "Permanently delete floating object \"Bar\"?");
    EXPECT_EQ(FMap.Project->FloatingObjects()->Count(), 1);
    EXPECT_EQ(FMap.View->FloatingObjects().Count(), 0);
    EXPECT_EQ(other->FloatingObjects().Count(), 0);
    ASSERT_EQ(preview.Rows().size(), 1u);
}

// In the window: Cancel keeps the view as it was, but a confirmed delete stays done.
TEST_F(ObjectPickersTest, CancelKeepsTheViewButNotADeletedCallout) {
    TCallout* a = FMap.Project->Callouts()->New("TInsetText");
    a->SetName("Note A");
    TCallout* b = FMap.Project->Callouts()->New("TInsetText");
    b->SetName("Note B");
    FUI.AnswerMessage(mrYes);
    WhenModal([](QWidget* w) {
        auto* list = w->findChild<QListWidget*>("ListBox");
        ASSERT_EQ(list->count(), 2);
        EXPECT_EQ(w->windowTitle(), "Select callouts");
        list->item(0)->setCheckState(Qt::Checked);
        list->setCurrentRow(1);
        ButtonNamed(w, "Delete")->click();
        EXPECT_EQ(list->count(), 1);
        EXPECT_EQ(list->item(0)->checkState(), Qt::Unchecked) << "the list is filled anew";
        list->item(0)->setCheckState(Qt::Checked);
        ButtonNamed(w, "Cancel")->click();
    });
    EXPECT_FALSE(SelectCalloutsDlg(FMap.View, false));
    EXPECT_EQ(FMap.View->Callouts().Count(), 0);
    ASSERT_EQ(FMap.Project->Callouts()->Count(), 1);
    EXPECT_EQ(FMap.Project->Callouts()->GetItem(0), a);
    EXPECT_EQ(FUI.Prompts().at(0).Text, "Permanently delete callout \"Note B\"?");
    WhenModal([](QWidget* w) {
        w->findChild<QListWidget*>("ListBox")->item(0)->setCheckState(Qt::Checked);
        ButtonNamed(w, "OK")->click();
    });
    EXPECT_TRUE(SelectCalloutsDlg(FMap.View, false));
    EXPECT_EQ(FMap.View->Callouts().Count(), 1);
    EXPECT_TRUE(a->Visible());
}

}  // namespace
}  // namespace tarvik
