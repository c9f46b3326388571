#include "app/MapWindow.h"

#include "app/MainCommands.h"

#include "app/AutomationServer.h"
#include "automation/MapWrapper.h"
#include "core/Busy.h"
#include "dbmanager/ScriptRunner.h"

#include "app/DisplaysFrame.h"
#include "app/LegendFrame.h"
#include "app/NavigationBars.h"
#include "app/SelectionsFrame.h"
#include "app/XPTabs.h"

#include "app/Main.h"
#include "app/MapPanel.h"
#include "app/PopupInfo.h"
#include "data/SQLCursor.h"
#include "documents/forms/Documents.h"
#include "documents/forms/Thumbnails.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "info/forms/InfoFrame.h"
#include "info/forms/InputScreen.h"
#include "info/forms/SketchesForm.h"
#include "platform/gui/MenuCommands.h"
#include "platform/gui/QtPrinter.h"
#include "platform/gui/QtServices.h"
#include "platform/os/Printers.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/ScopeGuard.h"
#include "project/MapDatabases.h"
#include "project/PluginModules.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "project/RecentProjects.h"
#include "project/Reports.h"
#include "projectdb/TarvikSQLite.h"
#include "symbology/Display.h"
#include "symbology/GeoQueries.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QFileDialog>
#include <QInputDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPrintDialog>
#include <QScreen>
#include <QStatusBar>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <vector>

namespace tarvik {

namespace {

constexpr int CollapseWidth = 150;
const char* const SidePageCaptions[] = {"Legend", "Displays", "Selection", "Info", "Documents", "Photos", "Sketches", "Input"};
const char* const SidePageImages[] = {"key", "eye", "cursor", "info", "document", "camera", "sketch", "juno"};
enum TSidePage { spLegend, spDisplays, spSelection, spInfo, spDocuments, spPhotos, spSketches, spInput };

// The display of that name among Displays and their groups, depth first.
TDisplay* FindDisplay(TDisplays* Displays, const std::string& Name) {
    if (!Displays) return nullptr;
    if (TDisplay* d = Displays->GetByName(Name)) return d;
    for (int i = 0; i < Displays->Count(); ++i)
        if (TDisplay* d = FindDisplay(Displays->GetItem(i)->ChildDisplays(), Name)) return d;
    return nullptr;
}

int ScreenPixelsPerInch(const QWidget* W) {
    const QScreen* screen = W->screen();
    return screen ? static_cast<int>(std::lround(screen->logicalDotsPerInch())) : 96;
}

TProjectReportCounter& ReportCounter() {
    static TProjectReportCounter counter;
    return counter;
}

}  // namespace

void SetProjectReportCounter(TProjectReportCounter Counter) { ReportCounter() = std::move(Counter); }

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
    FMainMenu = new QMenuBar(this);
    FMainMenu->setObjectName("MainMenu");
    layout->setMenuBar(FMainMenu);
    // Inside the main window the menus stand in its bar while the window is active; only a
    // window on its own shows a bar of its own.
    if (MainForm()) FMainMenu->hide();
    FReportsMenu = FMainMenu->addMenu("Reports");
    FReportsMenu->menuAction()->setObjectName("Reports1");
    FReportsMenu->menuAction()->setVisible(false);
    FReportsMenu->addSeparator()->setObjectName("N3");
    FReportsMenu->actions().constLast()->setVisible(false);
    OnMenuShow(FReportsMenu, this, [this] { Reports1Click(); });
    BuildMenus();
    BuildLocateMenu();
    // The locate commands stand before Select.
    if (FSelectMenu) {
        FMainMenu->removeAction(FLocateMenu->menuAction());
        FMainMenu->insertMenu(FSelectMenu->menuAction(), FLocateMenu);
    }
    FNavBar = new TNavBarFrame(this);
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
    FMap->OnScaleChange = MakeMethod(this, &TMDIChild::Map1ScaleChange);
    FMap->OnPositionChange = MakeMethod(this, &TMDIChild::Map1PositionChange);
    FMap->OnSelectionChange = MakeMethod(this, &TMDIChild::Map1SelectionChange);
    // Plug-ins told of the panel's changes reach the map through the window's automation object.
    FMap->AutomationMapSource = [this] { return AutomationMap(); };
    FMap->Editing().OnEntityCaptured = MakeMethod(this, &TMDIChild::Map1EntityCaptured);
    FMap->OnClickModeChange = MakeMethod(this, &TMDIChild::Map1ClickModeChange);
    FMap->OnUserChange = MakeMethod(this, &TMDIChild::Map1UserChange);
    FMap->OnMeasure = MakeMethod(this, &TMDIChild::Map1Measure);
    FMap->OnViewChange = MakeMethod(this, &TMDIChild::Map1ViewChange);
    FMap->OnDisplaysChange = MakeMethod(this, &TMDIChild::Map1DisplaysChange);
    FMap->OnDisplayChange = MakeMethod(this, &TMDIChild::Map1DisplayChange);
    FMap->OnTablesChanging = MakeMethod(this, &TMDIChild::Map1TablesChanging);
    FNavBar->SetMap(FMap);
    FSplitter->addWidget(FMap);
    FPopupWaitTimer = new QTimer(this);
    FPopupWaitTimer->setInterval(100);
    QObject::connect(FPopupWaitTimer, &QTimer::timeout, this, [this] { PopupWaitTimerTick(); });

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
    FPageControl = new TXPPageControl(FSideColumn);
    FPageControl->setObjectName("PageControl1");
    FTabStrip = new TXPTabControl(FSideColumn);
    FTabStrip->setObjectName("TabControl1");
    int pageIndex = 0;
    for (const char* caption : SidePageCaptions) {
        auto* page = new QWidget(FPageControl);
        const auto pageLayoutOf = [page] {
            auto* pageLayout = new QVBoxLayout(page);
            pageLayout->setContentsMargins(0, 0, 0, 0);
            return pageLayout;
        };
        if (pageIndex == spLegend) {
            page->setObjectName("LegendSheet");
            FLegendFrame = new TLegendFrame(page);
            pageLayoutOf()->addWidget(FLegendFrame);
        } else if (pageIndex == spDisplays) {
            page->setObjectName("DisplaysSheet");
            FDisplaysFrame = new TDisplaysFrame(page);
            pageLayoutOf()->addWidget(FDisplaysFrame);
        } else if (pageIndex == spSelection) {
            page->setObjectName("SelectionsSheet");
            FSelectionsFrame = new TSelectionsFrame(page);
            pageLayoutOf()->addWidget(FSelectionsFrame);
        } else if (std::string_view(caption) == "Info") {
            // The information panel of this window's map, rebuilt while its page is shown.
            auto* pageLayout = new QVBoxLayout(page);
            pageLayout->setContentsMargins(0, 0, 0, 0);
            FInfoFrame = new TInfoFrame(page);
            pageLayout->addWidget(FInfoFrame);
        } else if (std::string_view(caption) == "Sketches") {
            // The sketches of the selected features, reloaded while its page is shown.
            auto* pageLayout = new QVBoxLayout(page);
            pageLayout->setContentsMargins(0, 0, 0, 0);
            FSketchesForm = new TSketchesForm(page);
            pageLayout->addWidget(FSketchesForm);
        } else if (std::string_view(caption) == "Photos") {
            // The photographs of the selected features, reloaded while its page is shown.
            FThumbnailsFrame = new TThumbnailsFrame(page);
            pageLayoutOf()->addWidget(FThumbnailsFrame);
        } else if (std::string_view(caption) == "Documents") {
            // The documents of the selected features, reloaded while its page is shown.
            FDocThumbsForm = new TDocThumbsForm(page);
            pageLayoutOf()->addWidget(FDocThumbsForm);
        } else if (std::string_view(caption) == "Input") {
            // The data-entry screen of the selected feature.
            auto* pageLayout = new QVBoxLayout(page);
            pageLayout->setContentsMargins(0, 0, 0, 0);
            FInputScreen = new TInputScreenForm(page);
            pageLayout->addWidget(FInputScreen);
        }
        const QIcon icon = SidePageIcon(SidePageImages[pageIndex]);
        FPageControl->addTab(page, icon, QStr(caption));
        FTabStrip->addTab(icon, QStr(caption));
        ++pageIndex;
    }
    QObject::connect(FPageControl, &QTabWidget::currentChanged, this, [this](int) { ShowActivePage(); });
    FSideColumn->installEventFilter(this);
    side->addWidget(FPageControl, 1);
    side->addWidget(FTabStrip, 1);
    FSplitter->addWidget(FSideColumn);
    FSplitter->setStretchFactor(0, 1);
    FSplitter->setStretchFactor(1, 0);
    OnClick(FOpenTabsBtn, this, [this]() { OpenTabs(); });
    OnClick(FCloseTabsBtn, this, [this]() { CloseTabs(); });
    // A press on the collapsed strip opens the pages at that tab.
    QObject::connect(FTabStrip, &QTabBar::tabBarClicked, this, [this](int index) {
        if (index >= 0) FTabStrip->setCurrentIndex(index);
        OpenTabs();
    });
    QObject::connect(FSplitter, &QSplitter::splitterMoved, this, [this](int, int) { SideColumnResized(SideColumnWidth()); });
    CloseTabs();
    FLegendFrame->SetMap(FMap->DrawTarget());
    FDisplaysFrame->SetMap(FMap->DrawTarget());
    FSelectionsFrame->SetMap(FMap->DrawTarget());
}

QTabWidget* TMDIChild::PageControl() const { return FPageControl; }
QTabBar* TMDIChild::TabStrip() const { return FTabStrip; }
int TMDIChild::SideColumnHeight() const { return FSideColumn->height(); }

bool TMDIChild::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == FSideColumn && Event->type() == QEvent::Resize) Panel1Resize(FSideColumn->height());
    return QWidget::eventFilter(Watched, Event);
}

void TMDIChild::Panel1Resize(int Height) {
    if (FSavedTabs.empty()) {
        const QFontMetrics metrics(FTabStrip->font());
        FTabsTotalWidth = 0;
        for (const char* caption : SidePageCaptions) {
            FSavedTabs.emplace_back(caption);
            FTabsTotalWidth += metrics.horizontalAdvance(QStr(caption)) + 45;
        }
    }
    const bool captions = FTabStrip->CaptionsShown();
    if (Height < FTabsTotalWidth && captions) {
        if (FInfoFrame) FInfoFrame->Clear();
        FTabStrip->ShowCaptions(false, FSavedTabs);
        FPageControl->ShowCaptions(false, FSavedTabs);
    } else if (Height >= FTabsTotalWidth && !captions) {
        if (FInfoFrame) FInfoFrame->Clear();
        FTabStrip->ShowCaptions(true, FSavedTabs);
        FPageControl->ShowCaptions(true, FSavedTabs);
    }
}

void TMDIChild::ShowActivePage() {
    switch (FPageControl->currentIndex()) {
    case spLegend: FLegendFrame->Update(); break;
    case spDisplays: FDisplaysFrame->UpdateAll(); break;
    case spSelection: FSelectionsFrame->Update(); break;
    default: break;
    }
    UpdateInfoPage();
    UpdateSketchesPage();
    UpdateInputPage();
    UpdateBrowserPages();
}

void TMDIChild::Map1ViewChange(TObject*) {
    FLegendFrame->Update();
    FDisplaysFrame->UpdateAll();
}

void TMDIChild::Map1DisplaysChange(TObject*) {
    FLegendFrame->Update();
    FDisplaysFrame->UpdateAll();
}

void TMDIChild::Map1DisplayChange(TObject*, TObject* Display, TObject*) {
    FLegendFrame->Update();
    if (auto* display = dynamic_cast<TDisplay*>(Display)) FDisplaysFrame->Update(display);
}

void TMDIChild::Map1TablesChanging(TObject*) {
    if (FInfoFrame) FInfoFrame->Clear();
}

void* TMDIChild::AutomationMap() {
    if (!FAutomationMap) FAutomationMap = automation::WrapMap(AutomationLink());
    return FAutomationMap.Get();
}

std::shared_ptr<automation::IMapWindowLink> TMDIChild::AutomationLink() {
    if (!FAutomationLink) FAutomationLink = NewMapWindowLink(this);
    return FAutomationLink;
}

TMDIChild::~TMDIChild() {
    FSideColumn->removeEventFilter(this);
    // The main window gets its own File menu back.
    if (FMenusMerged) MergeMenus(false);
    if (FMap) {
        FMap->OnAfterPaint = TNotifyEvent();
        FMap->OnMapChange = TNotifyEvent();
        FMap->OnScaleChange = TNotifyEvent();
        FMap->OnPositionChange = TNotifyEvent();
        FMap->OnSelectionChange = TNotifyEvent();
        FMap->AutomationMapSource = nullptr;
        FMap->Editing().OnEntityCaptured = TNotifyEvent();
        FMap->OnClickModeChange = TNotifyEvent();
        FMap->OnUserChange = TNotifyEvent();
        FMap->OnMeasure = TMapMeasureEvent();
        FMap->OnViewChange = TNotifyEvent();
        FMap->OnDisplaysChange = TNotifyEvent();
        FMap->OnDisplayChange = {};
        FMap->OnTablesChanging = TNotifyEvent();
        if (PopupInfoMap() == FMap) ClosePopupInfo();
    }
    if (TProject* p = Project()) {
        p->OnTitleChange = TNotifyEvent();
        p->OnModify = TNotifyEvent();
        p->OnChange = TNotifyEvent();
    }
}

// ---- project ----

TProject* TMDIChild::Project() const { return FMap->Project(); }

void TMDIChild::SetProject(TProject* Value) {
    if (TProject* old = Project()) {
        old->OnTitleChange = TNotifyEvent();
        old->OnModify = TNotifyEvent();
        old->OnChange = TNotifyEvent();
    }
    FMap->SetProject(Value);
    if (Value) {
        Value->OnTitleChange = MakeMethod(this, &TMDIChild::ProjectTitleChanged);
        Value->OnModify = MakeMethod(this, &TMDIChild::ProjectModified);
        Value->OnChange = MakeMethod(this, &TMDIChild::ProjectChanged);
        RestoreRecentView();
    }
    ProjectChanged(nullptr);
    UpdateCaption();
    LoadScriptsMenu();
}

namespace {

constexpr const char* ScriptsMenuCaption = "Scripts";

QMenu* FindScriptsMenu(QMenuBar* Bar) {
    for (QAction* a : Bar->actions())
        if (a->menu() && a->text() == ScriptsMenuCaption) return a->menu();
    return nullptr;
}

}  // namespace

void TMDIChild::LoadScriptsMenu() {
    QMenu* menu = FindScriptsMenu(FMainMenu);
    TProject* p = Project();
    TMapDatabase* db = p ? p->Databases()->GetProjectDB() : nullptr;
    if (db && !db->SQLConnection()) db->Connect();
    if (!db || !dynamic_cast<TTarvikSQLite*>(db->SQLConnection())) {
        // A menu left from a project bound before would run scripts of the wrong database.
        if (menu) delete menu;
        return;
    }
    if (menu) {
        menu->clear();
    } else {
        menu = FMainMenu->addMenu(QStr(ScriptsMenuCaption));
        // Bound again while active: the main window's bar shows the new menu at once.
        MergeAddedMenu(menu->menuAction());
    }
    // The root id counts as seen: a script stored with id 0 would hold the whole menu again.
    std::vector<int32_t> seen{0};
    AddScriptItems(menu, db, 0, {}, seen);
    if (menu->isEmpty()) delete menu;
}

void TMDIChild::AddScriptItems(QMenu* Menu, TMapDatabase* Database, int32_t ParentId, const std::string& ParentPath,
                               std::vector<int32_t>& Seen) {
    struct TScriptRow {
        std::string Title;
        int32_t Id;
    };
    std::vector<TScriptRow> rows;
    {
        auto cursor = Database->GetCursor("SELECT Title, ScriptId FROM sqlscripts WHERE ParentId=? AND Public=1", {ParentId});
        while (cursor && cursor->Fetch()) rows.push_back({cursor->GetText(0), static_cast<int32_t>(cursor->GetInt64(1))});
    }
    for (const TScriptRow& row : rows) {
        if (std::find(Seen.begin(), Seen.end(), row.Id) != Seen.end()) continue;
        Seen.push_back(row.Id);
        const std::string path = ParentPath.empty() ? row.Title : ParentPath + "->" + row.Title;
        // An entry with children of its own becomes a submenu and runs nothing itself.
        auto* sub = new QMenu(QStr(row.Title), Menu);
        AddScriptItems(sub, Database, row.Id, path, Seen);
        if (!sub->isEmpty()) {
            Menu->addMenu(sub);
            continue;
        }
        delete sub;
        QAction* item = Menu->addAction(QStr(row.Title));
        item->setData(row.Id);
        const int32_t id = row.Id;
        OnCommand(item, this, [this, id]() { ScriptItemClick(id); });
    }
}

void TMDIChild::ScriptItemClick(int32_t ScriptId) {
    TProject* p = Project();
    TMapDatabase* db = p ? p->Databases()->GetProjectDB() : nullptr;
    if (!db || !db->SQLConnection()) return;
    // A menu action must not let a failing script escape into the event loop. The runner
    // reports the script's own errors; what reaches here is a refusal before the run.
    try {
        RunScriptById(*db->SQLConnection(), ScriptId);
    } catch (const std::exception& E) {
        ShowMessage(E.what());
    }
}

TRecentPrjItem* TMDIChild::RecentEntry() const {
    TRecentProjects* recent = RecentProjects();
    TProject* p = Project();
    return recent && p && !p->Location().empty() ? recent->GetByName(p->Location()) : nullptr;
}

void TMDIChild::RestoreRecentView() {
    // A stale entry (a view since removed, an odd rectangle) must not keep the project from
    // showing: binding completes whatever the restore does.
    try {
        TRecentPrjItem* item = RecentEntry();
        if (!item) return;
        FMap->SetActiveViewName(item->Data.LastView);
        if (TDrawTarget* target = FMap->DrawTarget())
            target->SetVisibleRect(TDRect(item->Data.X0, item->Data.Y0, item->Data.X1, item->Data.Y1));
    } catch (const std::exception&) {
    }
}

void TMDIChild::RecordRecentView() {
    TRecentPrjItem* item = RecentEntry();
    if (!item) return;
    // The stored record keeps 31 characters of the name (cut when it is written).
    item->Data.LastView = FMap->ActiveViewName();
    if (TDrawTarget* target = FMap->DrawTarget()) {
        const TDRect& r = target->VisibleRect();
        item->Data.X0 = r.X0;
        item->Data.Y0 = r.Y0;
        item->Data.X1 = r.X1;
        item->Data.Y1 = r.Y1;
    }
    RecentProjects()->Save(*item);
}

void TMDIChild::ProjectModified(TObject*) {
    TMainForm* main = MainForm();
    if (FActive && main && Project()) main->SaveBtn()->setEnabled(Project()->Modified());
}

void TMDIChild::ProjectChanged(TObject*) {
    TProject* p = Project();
    const TProjectReportCounter& count = ReportCounter();
    const int reports = !p ? 0 : count ? count(p) : p->Reports() ? p->Reports()->Count() : 0;
    FReportsMenu->menuAction()->setVisible(reports > 0);
}

void TMDIChild::UpdateCaption() { setWindowTitle(QStr(MapWindowCaption(Project()))); }

void TMDIChild::ProjectTitleChanged(TObject*) { UpdateCaption(); }

void TMDIChild::Map1MapChange(TObject*) {
    UpdateCaption();
    if (FClosing) return;
    TProject* p = Project();
    const bool open = p && p->IsOpen();
    if (TMainForm* main = MainForm(); main && FActive) {
        if (!open) {
            if (main->ActiveMap() == this) main->SetActiveMap(nullptr);
        } else {
            if (main->ActiveMap() != this) main->SetActiveMap(this);
            main->SaveBtn()->setEnabled(p->Modified());
        }
    }
    if (open) ActivateStartupPlugin(*p);
}

void TMDIChild::ActivateStartupPlugin(TProject& P) {
    // Only modules the loader took are found here, and it opens no library from a folder the
    // user has not trusted: the name in the project file alone never loads code.
    if (P.StartupPlugin().empty() || !P.Modules()) return;
    if (TMapModule* module = P.Modules()->GetByName(P.StartupPlugin())) module->Activate(AutomationMap(), nullptr, {});
}

std::string TMDIChild::ScaleText() const {
    return "1:" + std::to_string(static_cast<long long>(std::nearbyint(FMap->Scale())));
}

void TMDIChild::SetActive(bool Value) {
    TMainForm* main = MainForm();
    const bool wasActive = FActive;
    FActive = Value;
    if (Value && main) {
        // One active map window: the others let go of the buttons before this one takes them.
        for (TMDIChild* w : main->MapWindows())
            if (w != this) w->SetActive(false);
        BindMainButtons(true);
        LoadScriptsMenu();
        MergeMenus(true);
        if (main->ActiveMap() != this && !FClosing) main->SetActiveMap(this);
        main->ScalePanel()->setText(QStr(ScaleText()));
        UpdatePopupInfo();
    } else if (!Value && wasActive && main) {
        BindMainButtons(false);
        MergeMenus(false);
    }
    // Only the active window follows size changes at once; the others catch up when activated.
    FMap->SetRedrawOnResize(Value);
    if (FActive && main && !main->MapBtn()->isChecked()) main->MapBtn()->setChecked(true);
}

void TMDIChild::BindMainButtons(bool Bind) {
    TMainForm* main = MainForm();
    if (!main) return;
    QToolButton* save = main->SaveBtn();
    QToolButton* print = main->PrintBtn();
    QToolButton* preview = main->PreviewBtn();
    for (QToolButton* b : {save, print, preview}) {
        QObject::disconnect(b, &QToolButton::clicked, nullptr, nullptr);
        b->setEnabled(false);
    }
    preview->setChecked(false);
    if (!Bind) return;
    save->setEnabled(Project() && Project()->Modified());
    OnClick(save, this, [this]() { SaveItemClick(); });
    print->setEnabled(true);
    OnClick(print, this, [this]() { FilePrintItemClick(); });
    preview->setEnabled(true);
    preview->setChecked(FMap->PrintPreview());
    OnClick(preview, this, [this]() { PrintPreviewItemClick(); });
}

void TMDIChild::SaveItemClick() {
    if (TProject* p = Project()) SaveWithRight(*p, false);
    ProjectModified(nullptr);
}

namespace {
TAskPrintDialog& PrintDialogAsker() {
    static TAskPrintDialog ask;
    return ask;
}
}  // namespace

void SetAskPrintDialog(TAskPrintDialog Ask) { PrintDialogAsker() = std::move(Ask); }

bool AskPrintDialog(QPrinter& Printer) {
    if (PrintDialogAsker()) return PrintDialogAsker()(Printer);
    QPrintDialog dialog(&Printer, QApplication::activeWindow());
    dialog.setWindowTitle(QStringLiteral("Print"));
    // One map page: no page range to choose.
    dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
    return dialog.exec() == QDialog::Accepted;
}

void TMDIChild::FilePrintItemClick() {
    ++FPrintRequests;
    TDrawTarget* target = FMap->PrimaryMap() ? FMap->PrimaryMap() : FMap->DrawTarget();
    if (!target || !target->ActiveView()) return;
    // The printer Print setup prepared (and the preview shows): its queue, paper and
    // orientation are what the dialog starts from and what the job prints on.
    if (!HasPrinter()) UseDefaultPrinter(ProjectFolder(Project()));
    auto* printer = dynamic_cast<TQtPrinter*>(&Printer());
    if (printer) {
        // The dialog offers the printer's file: one in a folder that exists.
        OfferWritablePrintFile(*printer, ProjectFolder(Project()));
        if (!AskPrintDialog(*printer->QtPrinter())) return;
        printer->TakeSettings();
    }
    // What is printed is what the preview shows: the window switches to it for the print and
    // back afterwards, however the print ends, so that the view stays in the mode it was in.
    const bool switched = !FMap->PrintPreview();
    TScopeGuard switchBack([this, switched] {
        if (switched && FMap->PrintPreview()) PrintPreviewItemClick();
    });
    if (switched) {
        PrintPreviewItemClick();
        QCoreApplication::processEvents();
        target = FMap->PrimaryMap() ? FMap->PrimaryMap() : FMap->DrawTarget();
        if (!target || !target->ActiveView()) return;
    } else if (printer) {
        // The dialog may have changed the paper: the preview shows the sheet printed.
        FMap->InvalidateMap(false);
    }
    const std::string pdf = printer ? printer->PdfFileName() : std::string();
    try {
        FMap->Print(std::string());
    } catch (const Exception& e) {
        // The job's document was closed on the way out: a file of a failed job is incomplete
        // and must not pass for a print-out.
        if (!pdf.empty()) std::remove(pdf.c_str());
        ShowMessage(e.Message());
    }
}

void TMDIChild::PrintPreviewItemClick() {
    FMap->SetPrintPreview(!FMap->PrintPreview());
    if (TMainForm* main = MainForm(); main && FActive) main->PreviewBtn()->setChecked(FMap->PrintPreview());
}

void TMDIChild::Map1ScaleChange(TObject*) {
    if (!FActive) return;
    FLegendFrame->Update();
    if (TMainForm* main = MainForm()) main->ScalePanel()->setText(QStr(ScaleText()));
    FDisplaysFrame->UpdateScale();
}

namespace {
bool MapWindowCtrlHeld() { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier); }
}  // namespace

void TMDIChild::SetPopupInfo(bool Value) {
    FMap->SetPopupInfo(Value);
    UpdatePopupInfo();
}

void TMDIChild::UpdatePopupInfo() {
    if (!FActive) return;
    // While the tag/select bar floats the user is choosing how to select: the window waits
    // for the selection made that way.
    if (!FMap->PopupInfo() || (FNavBar && FNavBar->IndicateBar->Floating())) {
        FPopupWaitTimer->stop();
        ClosePopupInfo();
    } else if (MapWindowCtrlHeld()) {
        // Ctrl+click adds to the selection: the window waits until the user has finished.
        FPopupWaitTimer->start();
    } else {
        ShowPopupInfo(*FMap);
    }
}

void TMDIChild::PopupWaitTimerTick() {
    if (MapWindowCtrlHeld()) return;
    FPopupWaitTimer->stop();
    ShowPopupInfo(*FMap);
}

void TMDIChild::Map1SelectionChange(TObject*) {
    if (FActive) UpdatePopupInfo();
    UpdateInfoPage();
    if (FActive) FSelectionsFrame->Update();
    UpdateSketchesPage();
    UpdateInputPage();
    UpdateBrowserPages();
}

void TMDIChild::UpdateBrowserPages() {
    try {
        if (FThumbnailsFrame && FThumbnailsFrame->isVisible()) {
            FThumbnailsFrame->SetMap(FMap->DrawTarget());
            FThumbnailsFrame->Update();
        }
        if (FDocThumbsForm && FDocThumbsForm->isVisible()) {
            FDocThumbsForm->SetMap(FMap->DrawTarget());
            FDocThumbsForm->Update();
        }
    } catch (const Exception& e) {
        UIServices().ShowException(e.Message());
    }
}

namespace {

// Why the map leaves a new feature of Class out, said through Display, the display that would
// draw it (a member of a group display when its query is one of a group's).
std::string CaptureLeftOutText(const TGeoFeature& Class, TDisplay& Display) {
    TDisplay* top = &Display;
    while (TDisplay* parent = top->ParentDisplay()) top = parent;
    auto* query = dynamic_cast<TGeoQuery*>(Display.Feature());
    TGeoQuery* group = query ? query->ParentQuery() : nullptr;
    const std::string start = "The new feature of \"" + Class.GetName() +
                              "\" is saved, but the map does not draw it: the display \"" + top->GetName() +
                              "\" draws ";
    if (group && group->QueryType() == TQueryType::qtGroup && !group->GroupField().empty())
        return start + "the groups of the query \"" + group->GetName() + "\" by \"" + group->GroupField() +
               "\", and the feature has no value there yet.";
    return start + "only the features of the query \"" + (query ? query->GetName() : top->GetName()) +
           "\", and the query does not take it.";
}

}  // namespace

void TMDIChild::Map1EntityCaptured(TObject*) {
    // A display of a thematic query draws only what the query takes: a new feature no display
    // of the view draws is saved all the same, and the user is told once rather than seeing
    // it vanish.
    TEntity* captured = FMap->Editing().EditEntity();
    TGeoFeature* captureClass = captured ? captured->Feature() : nullptr;
    if (TMapView* view = FMap->ActiveView(); view && captureClass)
        if (TDisplay* leaving = view->DisplayLeavingOut(*captured))
            ReportNotice(CaptureLeftOutText(*captureClass, *leaving));
    // The feature is selected right after this, which brings the page shown up to date.
    constexpr int InfoPage = 3, InputPage = 7;
    if (TabsOpen() && FPageControl->currentIndex() == InfoPage) return;
    FTabStrip->setCurrentIndex(InputPage);
    if (TabsOpen())
        FPageControl->setCurrentIndex(InputPage);
    else
        OpenTabs();
}

void TMDIChild::UpdateInputPage() {
    if (!FInputScreen || !FInputScreen->isVisible()) return;
    try {
        FInputScreen->SetMap(FMap->DrawTarget());
        FInputScreen->Update();
    } catch (const Exception& e) {
        UIServices().ShowException(e.Message());
    }
}

void TMDIChild::UpdateSketchesPage() {
    if (!FSketchesForm || !FSketchesForm->isVisible()) return;
    try {
        FSketchesForm->SetMap(FMap->DrawTarget());
        FSketchesForm->Update();
    } catch (const Exception& e) {
        UIServices().ShowException(e.Message());
    }
}

void TMDIChild::UpdateInfoPage() {
    if (!FInfoFrame) return;
    FInfoFrame->Panel().HostVisible = FInfoFrame->isVisible();
    if (!FInfoFrame->isVisible()) {
        FInfoFrame->CancelUpdate();
        return;
    }
    if (FInfoFrame->Panel().Map() != FMap->DrawTarget()) FInfoFrame->SetMap(FMap->DrawTarget());
    else FInfoFrame->Update();
}

void TMDIChild::Map1ClickModeChange(TObject*) {
    FNavBar->SetClickMode(FMap->ClickMode());
    UpdatePopupInfo();
}

void TMDIChild::Map1UserChange(TObject*) { FNavBar->UserChange(); }

void TMDIChild::Map1Measure(TObject*, const std::string& Text) {
    // The size of the box or the measured line shows in the status bar while the mouse moves.
    if (TMainForm* main = MainForm(); main && FActive && !Text.empty()) main->statusBar()->showMessage(QStr(Text));
}

void TMDIChild::Map1PositionChange(TObject*) {
    TMainForm* main = MainForm();
    if (!main) return;
    main->CoordinatePanel()->setText(QStr(FMap->CoordinateStr()));
    const QString system = QStr(FMap->CoordinateSysStr());
    if (main->CoordinateSysPanel()->text() != system) {
        main->CoordinateSysPanel()->setText(system);
        main->CoordinateSysPanel()->setMinimumWidth(QFontMetrics(font()).horizontalAdvance(system) + 6);
    }
}

// ---- closing ----

void TMDIChild::closeEvent(QCloseEvent* Event) {
    if (!FClosing) {
        if (FMap->DrawingAnything()) {
            // The draw stops first; the next paint (or the end of the picture being made) asks
            // again. A selection drawn meanwhile is short: its end is waited for.
            const bool full = FMap->Drawing() || FMap->OutputRunning();
            FMap->StopDrawing();
            FDoClose = full;
            if (!full) QTimer::singleShot(20, this, [this]() { close(); });
            Event->ignore();
            return;
        }
        // What was typed on the input page is saved first; a failure keeps the window.
        if (FInputScreen && !FInputScreen->CloseQuery()) {
            Event->ignore();
            return;
        }
        if (TProject* p = Project(); p && !FProjectRemoved) {
            if (!p->CanClose()) {
                Event->ignore();
                return;
            }
            RecordRecentView();
        }
    }
    FClosing = true;
    SetActive(false);
    if (TMainForm* main = MainForm()) main->MapWindowClosing(this);
    if (TProject* p = Project()) {
        p->Reference();
        SetProject(nullptr);
        if (Projects().IndexOf(p) >= 0) Projects().Remove(p);
        TProject::Release(p);
    }
    Event->accept();
}

void TMDIChild::CloseRemovedProject() {
    FProjectRemoved = true;
    if (QWidget* frame = parentWidget())
        frame->close();
    else
        close();
}

void TMDIChild::Map1AfterPaint(TObject*) {
    // A new picture: the displays that failed in it are marked, those that drew again are not.
    FDisplaysFrame->ShowDrawErrors();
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
    // The pages were hidden: the page shown now is brought up to date.
    ShowActivePage();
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

void TMDIChild::ClearTags() { FMap->ClearTags(); }

TObject* TMDIChild::DisplayByName(const std::string& Name) {
    TMapView* view = FMap->ActiveView();
    return Name.empty() || !view ? nullptr : FindDisplay(view->Displays(), Name);
}

TObject* TMDIChild::DisplayInViews(const std::string& Name) {
    TProject* p = Project();
    return Name.empty() || !p ? nullptr : p->Views()->GetDisplayByName(Name);
}

bool TMDIChild::ZoomEntityKeyScale(TObject* Display, const std::string& Key, bool Tag, bool RemoveTags, double Scale) {
    return FMap->DrawTarget()->ZoomEntityKeyScale(dynamic_cast<TDisplay*>(Display), Key, Tag, RemoveTags, Scale);
}

bool TMDIChild::ZoomEntityKey(TObject* Display, const std::string& Key, bool Tag, bool RemoveTags) {
    return FMap->DrawTarget()->ZoomEntityKey(dynamic_cast<TDisplay*>(Display), Key, Tag, RemoveTags, 0);
}

bool TMDIChild::ZoomEntityId(TGeoFeature* FeatureClass, int64_t Id, bool Tag, bool RemoveTags, double DefaultScale) {
    return FMap->DrawTarget()->ZoomEntityId(FeatureClass, Id, Tag, RemoveTags, DefaultScale);
}

void TMDIChild::ZoomCoordPointScale(const TDPoint& C, double Scale, bool Center) {
    FMap->ZoomCoordPointScale(C.X, C.Y, Scale, Center);
}

bool TMDIChild::RedrawEnabled() const { return FMap->RedrawEnabled(); }
void TMDIChild::SetRedrawEnabled(bool Value) { FMap->SetRedrawEnabled(Value); }
void TMDIChild::InvalidateMap() { FMap->InvalidateMap(false); }
void TMDIChild::StopDrawing() { FMap->StopDrawing(); }

QWidget* TMDIChild::LegendDlg() { return FMap->LegendDlg(); }
QWidget* TMDIChild::DisplaysDlg() { return FMap->DisplaysDlg(); }

}  // namespace tarvik
