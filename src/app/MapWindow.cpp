#include "app/MapWindow.h"

#include "app/MapPanel.h"
#include "drawing/DrawTarget.h"
#include "platform/gui/QtServices.h"
#include "project/Project.h"
#include "project/ProjectList.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QScreen>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace tarvik {

namespace {

constexpr int CollapseWidth = 150;
const char* const SidePageCaptions[] = {"Legend", "Displays", "Selection", "Info", "Documents", "Photos", "Sketches", "Input"};

int ScreenPixelsPerInch(const QWidget* W) {
    const QScreen* screen = W->screen();
    return screen ? static_cast<int>(std::lround(screen->logicalDotsPerInch())) : 96;
}

}  // namespace

int DPIScale(int Pixels, int ScreenPPI, int FormPPI) { return FormPPI > 0 ? Pixels * ScreenPPI / FormPPI : Pixels; }

TSideColumnWidth SideColumnWidthFor(int NewWidth, int TabStripWidth) {
    if (NewWidth > CollapseWidth) return {NewWidth, true};
    return {TabStripWidth, false};
}

int OpenedSideColumnWidth(int LastWidth, int ClientWidth, int ScreenPPI, int FormPPI) {
    if (LastWidth >= DPIScale(50, ScreenPPI, FormPPI)) return LastWidth;
    return std::max(DPIScale(250, ScreenPPI, FormPPI), ClientWidth / 6);
}

std::string MapWindowCaption(TProject* Project) {
    if (!Project || !Project->IsOpen()) return {};
    if (!Project->Name().empty()) return Project->Name();
    return std::filesystem::path(Project->Location()).stem().string();
}

TMDIChild::TMDIChild(QWidget* Parent) : QWidget(Parent) {
    resize(731, 686);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FNavBar = new QWidget(this);
    FNavBar->setObjectName("NavBar");
    FNavBar->setFixedWidth(34);
    layout->addWidget(FNavBar);
    FSplitter = new QSplitter(Qt::Horizontal, this);
    FSplitter->setChildrenCollapsible(false);
    layout->addWidget(FSplitter, 1);

    FMap = new TMapPanel(FSplitter);
    FMap->DrawTags = true;
    FMap->SetTabsVisible(true);
    FMap->SetRedrawOnResize(true);
    FMap->OnAfterPaint = MakeMethod(this, &TMDIChild::Map1AfterPaint);
    FMap->OnMapChange = MakeMethod(this, &TMDIChild::Map1MapChange);
    FSplitter->addWidget(FMap);

    FSideColumn = new QWidget(FSplitter);
    FSideColumn->setObjectName("Panel1");
    auto* side = new QVBoxLayout(FSideColumn);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(0);
    auto* buttons = new QHBoxLayout;
    FOpenTabsBtn = new QToolButton(FSideColumn);
    FOpenTabsBtn->setObjectName("OpenTabsBtn");
    FOpenTabsBtn->setText("<");
    FCloseTabsBtn = new QToolButton(FSideColumn);
    FCloseTabsBtn->setObjectName("CloseTabsBtn");
    FCloseTabsBtn->setText(">");
    buttons->addWidget(FOpenTabsBtn);
    buttons->addWidget(FCloseTabsBtn);
    buttons->addStretch(1);
    side->addLayout(buttons);
    FPageControl = new QTabWidget(FSideColumn);
    FPageControl->setObjectName("PageControl1");
    FPageControl->setTabPosition(QTabWidget::East);
    FTabStrip = new QTabBar(FSideColumn);
    FTabStrip->setObjectName("TabControl1");
    FTabStrip->setShape(QTabBar::RoundedEast);
    for (const char* caption : SidePageCaptions) {
        FPageControl->addTab(new QWidget(FPageControl), QStr(caption));
        FTabStrip->addTab(QStr(caption));
    }
    side->addWidget(FPageControl, 1);
    side->addWidget(FTabStrip, 1);
    FSplitter->addWidget(FSideColumn);
    FSplitter->setStretchFactor(0, 1);
    FSplitter->setStretchFactor(1, 0);
    QObject::connect(FOpenTabsBtn, &QToolButton::clicked, this, [this]() { OpenTabs(); });
    QObject::connect(FCloseTabsBtn, &QToolButton::clicked, this, [this]() { CloseTabs(); });
    // A press on the collapsed strip opens the pages at that tab.
    QObject::connect(FTabStrip, &QTabBar::tabBarClicked, this, [this](int index) {
        if (index >= 0) FTabStrip->setCurrentIndex(index);
        OpenTabs();
    });
    QObject::connect(FSplitter, &QSplitter::splitterMoved, this, [this](int, int) { SideColumnResized(SideColumnWidth()); });
    CloseTabs();
}

TMDIChild::~TMDIChild() {
    if (FMap) {
        FMap->OnAfterPaint = TNotifyEvent();
        FMap->OnMapChange = TNotifyEvent();
    }
    if (TProject* p = Project()) p->OnTitleChange = TNotifyEvent();
}

// ---- project ----

TProject* TMDIChild::Project() const { return FMap->Project(); }

void TMDIChild::SetProject(TProject* Value) {
    if (TProject* old = Project()) old->OnTitleChange = TNotifyEvent();
    FMap->SetProject(Value);
    if (Value) Value->OnTitleChange = MakeMethod(this, &TMDIChild::ProjectTitleChanged);
    UpdateCaption();
}

void TMDIChild::UpdateCaption() { setWindowTitle(QStr(MapWindowCaption(Project()))); }

void TMDIChild::ProjectTitleChanged(TObject*) { UpdateCaption(); }

void TMDIChild::Map1MapChange(TObject*) { UpdateCaption(); }

std::string TMDIChild::ScaleText() const {
    return "1:" + std::to_string(static_cast<long long>(std::nearbyint(FMap->Scale())));
}

void TMDIChild::SetActive(bool Value) {
    FActive = Value;
    // Only the active window follows size changes at once; the others catch up when activated.
    FMap->SetRedrawOnResize(Value);
}

// ---- closing ----

void TMDIChild::closeEvent(QCloseEvent* Event) {
    if (!FClosing) {
        if (FMap->Drawing()) {
            // The draw stops first; the next paint asks again.
            FMap->StopDrawing();
            FDoClose = true;
            Event->ignore();
            return;
        }
        if (TProject* p = Project(); p && !p->CanClose()) {
            Event->ignore();
            return;
        }
    }
    FClosing = true;
    FActive = false;
    if (TProject* p = Project()) {
        p->OnTitleChange = TNotifyEvent();
        p->Reference();
        SetProject(nullptr);
        Projects().Remove(p);
        TProject::Release(p);
    }
    Event->accept();
}

void TMDIChild::Map1AfterPaint(TObject*) {
    if (!FDoClose) return;
    FDoClose = false;
    QMetaObject::invokeMethod(this, [this]() { close(); }, Qt::QueuedConnection);
}

// ---- side column ----

int TMDIChild::SideColumnWidth() const {
    const QList<int> sizes = FSplitter->sizes();
    return sizes.size() > 1 ? sizes[1] : FSideColumn->width();
}

bool TMDIChild::TabsOpen() const { return !FPageControl->isHidden(); }

void TMDIChild::CloseTabs() {
    FResizingTabs = true;
    if (TabsOpen()) FTabWidth = SideColumnWidth();
    FPageControl->hide();
    FTabStrip->setCurrentIndex(FPageControl->currentIndex());
    FTabStrip->show();
    FCloseTabsBtn->hide();
    FOpenTabsBtn->show();
    const int strip = std::max(FTabStrip->sizeHint().width(), 27);
    FSplitter->setSizes({std::max(0, FSplitter->width() - strip), strip});
    FSplitter->handle(1)->setEnabled(true);
    FResizingTabs = false;
}

void TMDIChild::OpenTabs() {
    FResizingTabs = true;
    FTabStrip->hide();
    FPageControl->setCurrentIndex(std::max(0, FTabStrip->currentIndex()));
    FPageControl->show();
    FTabWidth = OpenedSideColumnWidth(FTabWidth, width(), ScreenPixelsPerInch(this));
    FSplitter->setSizes({std::max(0, FSplitter->width() - FTabWidth), FTabWidth});
    FOpenTabsBtn->hide();
    FCloseTabsBtn->show();
    FResizingTabs = false;
}

void TMDIChild::SideColumnResized(int NewWidth) {
    if (FResizingTabs) return;
    const TSideColumnWidth w = SideColumnWidthFor(NewWidth, std::max(FTabStrip->sizeHint().width(), 27));
    if (w.Open && !TabsOpen()) {
        FTabWidth = w.Width;
        OpenTabs();
    } else if (!w.Open && TabsOpen()) {
        CloseTabs();
    } else if (!w.Open) {
        FSplitter->setSizes({std::max(0, FSplitter->width() - w.Width), w.Width});
    }
}

// ---- map control ----

std::string TMDIChild::ActiveViewName() const { return FMap->ActiveViewName(); }
void TMDIChild::SetActiveViewName(const std::string& Name) { FMap->SetActiveViewName(Name); }

void TMDIChild::ClearTags() {
    FMap->PrimaryMap()->Tags().Clear();
    FMap->Repaint(false);
}

void TMDIChild::ZoomCoordPointScale(const TDPoint& C, double Scale, bool Center) {
    FMap->ZoomCoordPointScale(C.X, C.Y, Scale, Center);
}

bool TMDIChild::RedrawEnabled() const { return FMap->RedrawEnabled(); }
void TMDIChild::SetRedrawEnabled(bool Value) { FMap->SetRedrawEnabled(Value); }
void TMDIChild::InvalidateMap() { FMap->InvalidateMap(false); }
void TMDIChild::StopDrawing() { FMap->StopDrawing(); }

}  // namespace tarvik
