/*
 * Runs the main window: an MDI frame that holds one window per open project beside a design and a
 * tables window, with a tool bar switching between the three modes. Opening a project fires the
 * project list's activation event, which leads through ActivateMap to SetActiveMap, where user
 * name, GPS tracking and module timers follow the new map. FActiveMap is the state most methods
 * share, and it may be null. Start-up goes through two timers, first opening what the command line
 * names and then zooming. Closing first waits for running draws to stop, then asks each project.
 */
#include "app/Main.h"
#include "app/AboutForms.h"

#include "app/DesignForm.h"
#include "app/FailureLogForm.h"
#include "app/GPSControl.h"
#include "app/LocateFeaturesForm.h"
#include "app/MainCommands.h"
#include "app/MainSettings.h"
#include "app/MapPanel.h"
#include "app/MapSelection.h"
#include "app/MapWindow.h"
#include "core/Busy.h"
#include "core/BusyGUI.h"
#include "core/ProgressTimer.h"
#include "data/SQLConnection.h"
#include "dbmanager/SQLConsole.h"
#include "dbmanager/forms/ManageScriptsForm.h"
#include "dbmanager/forms/MapTablesForm.h"
#include "dbmanager/forms/SQLForm.h"
#include "gps/Garmin.h"
#include "platform/gui/Application.h"
#include "platform/gui/MenuCommands.h"
#include "platform/gui/QtServices.h"
#include "platform/os/Clock.h"
#include "platform/os/MessagePump.h"
#include "platform/os/SerialPort.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/InstalledHooks.h"
#include "project/MapDatabases.h"
#include "project/PluginModules.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "projectdb/MapSelectionHooks.h"
#include "projectdb/TarvikSQLite.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLocale>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTime>
#include <QToolBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <charconv>
#include <system_error>

#ifndef TARVIK_VERSION
// Used only when the build does not define the version itself.
#define TARVIK_VERSION "0.1"
#endif

namespace tarvik {

namespace main_detail {

// Set by the constructor and cleared by the destructor only if it still points at the window being
// destroyed. Readers must expect null before and after the window's life.
TMainForm* GMainForm = nullptr;


// A shortcut as plug-ins give it: a virtual key in the low byte, Shift, Ctrl and Alt in the
// bits 0x2000, 0x4000 and 0x8000.
QKeySequence ShortcutKeys(uint16_t shortcut) {
    // Example: 0x4041 has the low byte 0x41, 'A', and the bit 0x4000, so it gives Ctrl+A. Letters
    // and digits have the same codes in Qt, so they pass unchanged. Function keys are moved by
    // their distance from F1: VK_F1 + 4 becomes Qt::Key_F1 + 4, which is F5.
    const int vk = shortcut & 0xFF;
    int key = 0;
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))
        key = vk;
    else if (vk >= VK_F1 && vk < VK_F1 + 24)
        key = Qt::Key_F1 + (vk - VK_F1);
    else if (vk == VK_DELETE)
        key = Qt::Key_Delete;
    else if (vk == VK_INSERT)
        key = Qt::Key_Insert;
    // A key outside these groups gives an empty sequence even when modifier bits are set, so the
    // action gets no shortcut at all.
    if (!key) return {};
    int modifiers = 0;
    if (shortcut & 0x2000) modifiers |= Qt::SHIFT;
    if (shortcut & 0x4000) modifiers |= Qt::CTRL;
    if (shortcut & 0x8000) modifiers |= Qt::ALT;
    return QKeySequence(key | modifiers);
}

// The separator must fit in one char, so a locale whose decimal point is longer than one character
// or not ASCII falls back to the point.
char DecimalSeparator() {
    const QString point = QLocale::system().decimalPoint();
    return point.size() == 1 && point[0].unicode() < 128 ? static_cast<char>(point[0].unicode()) : '.';
}

// The module travels in the event's object pointer, so one plain function serves the timers of all
// modules. Going through GMainForm makes a tick that arrives without a main window do nothing.
void ModuleTimerThunk(void* module, TObject*) {
    if (GMainForm) GMainForm->ModuleTimerTimer(static_cast<TMapModule*>(module));
}

}  // namespace main_detail

using namespace main_detail;

// Built on first use and shared: SetCommandLine and HandleRequest fill it, StartupOpen and
// StartupZoom read it.
TCommandList& CommandList() {
    static TCommandList list;
    return list;
}

// Handlers run during the wait, so a caller must expect windows, projects and the active map to
// have changed on return. Example for the wrap: a start of 0xFFFFFFF0 and a count of 0x10 give
// 0x20, which is 32 ms. A wait of 0 returns without pumping.
void WaitWithMessages(uint32_t Milliseconds) {
    const uint32_t start = Clock().TickCount();
    // Unsigned difference: correct across the wrap of the tick count.
    while (Clock().TickCount() - start < Milliseconds) MessagePump().ProcessMessages();
}

std::string SoftwareCaption() {
    // The program registers its name and version at start; a main window made without it
    // (in tests) registers them itself.
    if (TProjects::SoftwareName().empty()) SetSoftwareInfo("Tarvik GIS", TARVIK_VERSION);
    return TProjects::SoftwareName() + " " + TProjects::MajorSoftwareVersion();
}

TMainForm* MainForm() { return GMainForm; }

void TModuleShortcut::Execute() {
    TMainForm* main = MainForm();
    // A shortcut pressed while no map is active is ignored. Exceptions from the module pass
    // through here to the handler in RebuildModuleShortcuts.
    if (!main || !main->ActiveMap()) return;
    FModule->Activate(main->ActiveMap()->AutomationMap(), nullptr, "");
}

TModeWindow::TModeWindow(const QString& Caption, const QString& Text) {
    setWindowTitle(Caption);
    // The layout is made before the text is checked, because EnsureModeWindows passes an empty
    // text and then adds the design form through layout().
    auto* layout = new QVBoxLayout(this);
    // A window with content of its own has no placeholder text.
    if (Text.isEmpty()) return;
    auto* label = new QLabel(Text, this);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
}

// ---- creation ----

TMainForm::TMainForm() {
    // Set first, so that code reached from the rest of the constructor already finds this window
    // through MainForm().
    GMainForm = this;
    // With a main window the open-projects list asks its questions instead of logging them.
    SetApplicationMainWindow(reinterpret_cast<uintptr_t>(this));
    Projects().MainWindowHandle = ApplicationMainWindow();
    setWindowTitle(QStr(SoftwareCaption()));
    // The hooks come from this object, so the destructor withdraws them in its body, before the
    // members are destroyed.
    FMapSelection = std::make_unique<TMainMapSelection>(*this);
    SetMapSelectionHooks(FMapSelection->Hooks());

    FMdiArea = new QMdiArea(this);
    setCentralWidget(FMdiArea);
    // The connection has no context object, so Qt does not drop it when this window goes; the
    // destructor must disconnect it.
    QObject::connect(FMdiArea, &QMdiArea::subWindowActivated, [this](QMdiSubWindow* w) { SubWindowActivated(w); });

    BuildMenus();

    QToolBar* bar = addToolBar("Tools");
    bar->setObjectName("ToolBar");
    auto button = [&](const char* text, bool checkable) {
        auto* b = new QToolButton(bar);
        b->setText(text);
        b->setCheckable(checkable);
        bar->addWidget(b);
        return b;
    };
    FNewBtn = button("New", false);
    FOpenBtn = button("Open", false);
    OnClick(FNewBtn, [this] { FileNewItemClick(); });
    OnClick(FOpenBtn, [this] { OpenBtn2Click(); });
    FSaveAllBtn = button("Save all", false);
    FSaveAllBtn->setEnabled(false);
    // Save, Print and Preview act on the active map window, which binds them on activation.
    FSaveBtn = button("Save", false);
    FPrintBtn = button("Print", false);
    FPreviewBtn = button("Preview", true);
    for (QToolButton* b : {FSaveBtn, FPrintBtn, FPreviewBtn}) b->setEnabled(false);
    OnClick(FSaveAllBtn, [] { SaveAllModified(); });
    bar->addSeparator();
    FMapBtn = button("Map", true);
    FDesignBtn = button("Design", true);
    FTablesBtn = button("Tables", true);
    // Clicking the Map button while it is down would release it, so it is always pressed again:
    // map mode has no off state.
    OnClick(FMapBtn, [this] {
        PressModeButton(FMapBtn);
        MapBtnClick();
    });
    // A click that releases the Design or Tables button leaves it unchecked on purpose. EnterMode
    // reads that state and goes back to the map.
    OnClick(FDesignBtn, [this] {
        if (FDesignBtn->isChecked()) PressModeButton(FDesignBtn);
        ViewDesignActionExecute();
    });
    OnClick(FTablesBtn, [this] {
        if (FTablesBtn->isChecked()) PressModeButton(FTablesBtn);
        TablesBtnClick();
    });
    bar->addSeparator();
    BuildDropDownButtons(bar);
    SetToolBarPictures(bar);
    auto* spacer = new QWidget(bar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);
    BuildGPSPanel(bar);
    FVersionPanel = new QWidget(bar);
    auto* panelLayout = new QHBoxLayout(FVersionPanel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    // The version panel is as wide as the version and one blank.
    FVersionLabel = new QLabel(QStr(TProjects::SoftwareVersion()), FVersionPanel);
    FVersionPanel->setMinimumWidth(
        QFontMetrics(FVersionLabel->font()).horizontalAdvance(QStr(TProjects::SoftwareVersion() + " ")));
    panelLayout->addWidget(FVersionLabel);
    FUserLabel = new QLabel(FVersionPanel);
    FUserLabel->hide();
    panelLayout->addWidget(FUserLabel);
    bar->addWidget(FVersionPanel);

    FHintBox = new QWidget(this);
    FHintBox->setMinimumHeight(QFontMetrics(font()).height() + 2);
    FHintBox->installEventFilter(this);
    statusBar()->addWidget(FHintBox, 1);
    FScalePanel = new QLabel(this);
    FCoordinatePanel = new QLabel(this);
    FCoordinateSysPanel = new QLabel(this);
    for (QLabel* panel : {FScalePanel, FCoordinatePanel, FCoordinateSysPanel}) statusBar()->addPermanentWidget(panel);
    StatusPanelResize();
    BuildCoordinatePopup();

    Projects().OnChange = TNotifyEvent(this, &TMainForm::ProjectsChange);
    Projects().OnModify = TNotifyEvent(this, &TMainForm::ProjectsModify);
    Projects().OnActivate = TNotifyEvent(this, &TMainForm::ProjectsActivate);
    ProgressTimer().PosChanged = TNotifyEvent(this, &TMainForm::ProgressPosChanged);
    if (TApplication* app = Application()) {
        app->OnHint = TNotifyEvent(this, &TMainForm::ApplicationHint);
        app->OnIdle = TIdleEvent(this, &TMainForm::ApplicationIdle);
    }
    setWindowState(Qt::WindowMaximized);
    // The tool button stays; the menu item goes.
    FNewItem->setVisible(false);

    // Each of the three timers is stopped by its own handler, so it works as a one-shot. The
    // exception is the start-up timer, which goes on ticking every 1500 ms until the window is
    // visible.
    FStartupTimer = MessagePump().CreateTimer();
    FStartupTimer->SetInterval(1500);
    FStartupTimer->OnTimer = TNotifyEvent(this, &TMainForm::StartupTimerTimer);
    FZoomTimer = MessagePump().CreateTimer();
    FZoomTimer->SetEnabled(false);
    FZoomTimer->SetInterval(500);
    FZoomTimer->OnTimer = TNotifyEvent(this, &TMainForm::ZoomTimerTimer);
    FEnableRedrawTimer = MessagePump().CreateTimer();
    FEnableRedrawTimer->SetEnabled(false);
    FEnableRedrawTimer->SetInterval(100);
    FEnableRedrawTimer->OnTimer = TNotifyEvent(this, &TMainForm::EnableRedrawTimerTimer);
    FStartupTimer->SetEnabled(true);
    // One locate-features window for the run, kept when hidden.
    FLocateFeatures = new TLocateFeaturesForm(this);
    FLocateFeatures->hide();
    SetLocateFeaturesForm(FLocateFeatures);
}

TMainForm::~TMainForm() {
    // From here on MapWindowClosing and ProjectsModify return at once, so deleting the map windows
    // below activates no other map and touches no button.
    FDestroying = true;
    // The frame's windows close as the base classes go: their activation must not reach this
    // window any more.
    QObject::disconnect(FMdiArea, &QMdiArea::subWindowActivated, nullptr, nullptr);
    // The timer must not tick into a half-destroyed window.
    if (FGPSControl) {
        // The callbacks are detached before the shutdown, so nothing it reports can reach this
        // window.
        FGPSControl->OnStatusChange = {};
        FGPSControl->ActiveMap = {};
        FGPSControl->Shutdown();
    }
    // The shared Garmin port is cleared only if it is this window's own, and before that port is
    // freed with the members.
    if (FSerialPort && GarminPort() == FSerialPort.get()) SetGarminPort(nullptr);
    // The list, the progress timer and the application hold one handler per event. Each is cleared
    // only if it is still this window's, so a handler set by someone else in the meantime stays.
    if (Projects().OnChange == TNotifyEvent(this, &TMainForm::ProjectsChange)) Projects().OnChange = {};
    if (Projects().OnModify == TNotifyEvent(this, &TMainForm::ProjectsModify)) Projects().OnModify = {};
    if (Projects().OnActivate == TNotifyEvent(this, &TMainForm::ProjectsActivate)) Projects().OnActivate = {};
    if (ProgressTimer().PosChanged == TNotifyEvent(this, &TMainForm::ProgressPosChanged))
        ProgressTimer().PosChanged = {};
    if (TApplication* app = Application()) {
        if (app->OnIdle == TIdleEvent(this, &TMainForm::ApplicationIdle)) app->OnIdle = {};
        if (app->OnHint == TNotifyEvent(this, &TMainForm::ApplicationHint)) app->OnHint = {};
    }
    // The map windows go with the frame; none may call back into a half-destroyed form.
    for (TMDIChild* w : MapWindows()) delete SubWindowOf(w);
    // Only the wrappers go here. The QActions have this window as their parent and are deleted
    // with it.
    FModuleActions.clear();
    SetMapSelectionHooks({});
    delete FLocateFeatures;
    FLocateFeatures = nullptr;
    if (GMainForm == this) GMainForm = nullptr;
    if (ApplicationMainWindow() == reinterpret_cast<uintptr_t>(this)) {
        SetApplicationMainWindow(0);
        Projects().MainWindowHandle = 0;
    }
}

void TMainForm::ResetCaption() { setWindowTitle(QStr(SoftwareCaption())); }

// ---- maps ----

std::vector<TMDIChild*> TMainForm::MapWindows() const {
    // The list is a fresh copy in creation order, so a loop over it is not upset when a window
    // leaves the frame meanwhile. The cast leaves out the design and tables windows.
    std::vector<TMDIChild*> list;
    for (QMdiSubWindow* sub : FMdiArea->subWindowList(QMdiArea::CreationOrder))
        if (auto* w = dynamic_cast<TMDIChild*>(sub->widget())) list.push_back(w);
    return list;
}

// With no map window open this is true.
bool TMainForm::MapsDrawn() const {
    for (TMDIChild* w : MapWindows())
        if (!w->Map()->DrawFinished()) return false;
    return true;
}

TMDIChild* TMainForm::MapWindowOf(TProject* Project) const {
    for (TMDIChild* w : MapWindows())
        if (w->Project() == Project) return w;
    return nullptr;
}

// Null when the widget is not in the frame.
QMdiSubWindow* TMainForm::SubWindowOf(QWidget* Widget) const {
    for (QMdiSubWindow* sub : FMdiArea->subWindowList())
        if (sub->widget() == Widget) return sub;
    return nullptr;
}

void TMainForm::SetActiveMap(IMapControl* Value) {
    // Modules are left only on a real change of map, and while FActiveMap still names the old one.
    if (Value != FActiveMap) Projects().ExitAllModules();
    FActiveMap = Value;
    FUserLabel->hide();
    if (!Value) {
        ResetCaption();
        // The button must be pressed before the call, since EnterMode takes an unchecked button as
        // a request to go back to the map. With FActiveMap null no right is checked, so design
        // mode opens without a logon.
        PressModeButton(FDesignBtn);
        ViewDesignActionExecute();
        return;
    }
    TProject* project = Value->Project();
    if (!project) return;
    Value->SetTrackGPSPos(ShowGPS());
    TMapDatabase* db = project->ProjectDB();
    // The label was hidden above, so a map without a named user does not go on showing the user of
    // the map before it.
    if (auto* sqlite = db ? dynamic_cast<TTarvikSQLite*>(db->SQLConnection()) : nullptr;
        sqlite && !sqlite->UserName.empty()) {
        const QString text = QStr(sqlite->UserName + " " + std::to_string(sqlite->ServerId) + " ");
        FUserLabel->setText(text);
        FUserLabel->show();
        FVersionPanel->setMinimumWidth(QFontMetrics(FUserLabel->font()).horizontalAdvance(text + " "));
    }
    StartModuleTimers(Value);
}

void TMainForm::StartModuleTimers(IMapControl* Map) {
    // The map must have a project here; SetActiveMap returns earlier when it has none.
    TMapModules* modules = Map->Project()->Modules();
    if (!modules) return;
    for (int i = 0; i < modules->Count(); ++i) {
        TMapModule* module = modules->GetItem(i);
        IEventTimer* timer = module->Timer();
        if (!timer || !module->PluginCallbackProc()) continue;
        // The module is called once right away, and its answer is the time to the first tick in
        // milliseconds. An answer of 0 or less does not start the timer.
        const int32_t interval = module->PluginCallbackProc()(Map->AutomationMap());
        timer->OnTimer = TNotifyEvent(&ModuleTimerThunk, module);
        if (interval > 0) {
            timer->SetInterval(static_cast<uint32_t>(interval));
            timer->SetEnabled(true);
        }
    }
}

// The module sets its own pace: an answer of 5000 puts the next tick five seconds away, 0 or less
// stops the timer until the map is made active again. Without an active map the tick does nothing
// and the timer keeps running.
void TMainForm::ModuleTimerTimer(TMapModule* Module) {
    IEventTimer* timer = Module->Timer();
    if (!FActiveMap || !timer || !Module->PluginCallbackProc()) return;
    const int32_t interval = Module->PluginCallbackProc()(FActiveMap->AutomationMap());
    if (interval > 0)
        timer->SetInterval(static_cast<uint32_t>(interval));
    else
        timer->SetEnabled(false);
}

void TMainForm::ActivateMap(TProject* Project) {
    if (TMDIChild* found = MapWindowOf(Project); found && Project) {
        FMdiArea->setActiveSubWindow(SubWindowOf(found));
        // Set here as well because the frame sends no activation signal for a window that is
        // already its active one.
        FActiveMap = found;
        PressModeButton(FMapBtn);
        found->SetRedrawEnabled(true);
        if (FTablesForm) FTablesForm->Map = found->Map()->StdDrawTarget();
    } else if (Project) {
        // Both mode windows must exist before the NoActivate lines below use them.
        EnsureModeWindows();
        auto* window = new TMDIChild();
        QMdiSubWindow* sub = FMdiArea->addSubWindow(window);
        // The project is given before the window is shown: showing it can raise
        // SubWindowActivated, and SetActiveMap does little for a map without a project.
        window->SetProject(Project);
        FDesignForm->NoActivate = false;
        FTablesForm->NoActivate = false;
        sub->showMaximized();
        FMdiArea->setActiveSubWindow(sub);
        // A new map window makes its map the active one.
        if (FActiveMap != window) SetActiveMap(window);
        PressModeButton(FMapBtn);
        window->SetRedrawEnabled(true);
    }
    RebuildModuleShortcuts(Project);
}

void TMainForm::RebuildModuleShortcuts(TProject* Project) {
    // The actions are deleted before the wrappers, since each action's handler holds a bare
    // pointer to its wrapper. A null project stops after this clean-up, which leaves no module
    // shortcuts.
    for (auto& shortcut : FModuleActions) delete shortcut->Action();
    FModuleActions.clear();
    if (!Project || !Project->Modules()) return;
    TMapModules* modules = Project->Modules();
    for (int i = 0; i < modules->Count(); ++i) {
        TMapModule* module = modules->GetItem(i);
        if (module->ShortCut() == 0) continue;
        auto* action = new QAction(QStr(module->ModuleName()), this);
        action->setShortcut(ShortcutKeys(module->ShortCut()));
        addAction(action);
        FModuleActions.push_back(std::make_unique<TModuleShortcut>(module, action));
        // The pointer stays valid while the vector grows, because growth moves the unique_ptrs and
        // not the objects they own.
        TModuleShortcut* shortcut = FModuleActions.back().get();
        OnCommand(action, [shortcut] {
            // Exceptions are caught here so that none travels through Qt's event dispatch.
            try {
                shortcut->Execute();
            } catch (...) {
                HandleEventException();
            }
        });
    }
}

void TMainForm::SubWindowActivated(QMdiSubWindow* Window) {
    // Qt sends a null window when no window in the frame is active any more; all maps are then
    // switched off.
    QWidget* widget = Window ? Window->widget() : nullptr;
    auto* map = dynamic_cast<TMDIChild*>(widget);
    // An activated map window switches the others off itself; another window switches all off.
    if (map && !map->Closing())
        map->SetActive(true);
    else
        for (TMDIChild* w : MapWindows()) w->SetActive(false);
    // The comparison keeps a mere return to the same map from restarting the module timers. A
    // window on its way out is never made the active map.
    if (map && map != FActiveMap && !map->Closing()) SetActiveMap(map);
    if (FTablesForm && widget == FTablesForm) FTablesForm->Activated();
}

void TMainForm::MapWindowClosing(TMDIChild* Window) {
    if (FDestroying) return;
    // The tables window must not keep a draw target that goes away with this map window.
    if (FTablesForm && Window->Map() && FTablesForm->Map == Window->Map()->StdDrawTarget()) FTablesForm->Map = nullptr;
    if (FActiveMap != Window) return;
    // Cleared first so that no call below finds the closing window as the active map. The first
    // other window not closing itself takes over; with none left, SetActiveMap(nullptr) leads to
    // design mode.
    FActiveMap = nullptr;
    for (TMDIChild* w : MapWindows())
        if (w != Window && !w->Closing()) {
            ActivateMap(w->Project());
            return;
        }
    SetActiveMap(nullptr);
}

// ---- redraw gating ----

void TMainForm::DisableRedraw() {
    for (TMDIChild* w : MapWindows()) w->SetRedrawEnabled(false);
    // Switching off and on restarts the 100 ms, so several calls in quick succession end in a
    // single EnableRedraw after the last.
    FEnableRedrawTimer->SetEnabled(false);
    FEnableRedrawTimer->SetEnabled(true);
}

void TMainForm::EnableRedrawTimerTimer(TObject*) {
    FEnableRedrawTimer->SetEnabled(false);
    EnableRedraw();
}

void TMainForm::EnableRedraw() {
    // Maps behind a design or tables window stay switched off, since SubWindowActivated has marked
    // them inactive by then.
    for (TMDIChild* w : MapWindows())
        if (w->Active()) w->SetRedrawEnabled(true);
}

// ---- open-projects list ----

void TMainForm::ProjectsChange(TObject*) {
    // Save all follows the open projects: a project closed unsaved takes its changes with it.
    if (!FDestroying) ProjectsModify(nullptr);
    // Before the window is shown, a change only arms the start-up timer; map windows are left
    // alone.
    if (!isVisible()) {
        FStartupTimer->SetEnabled(true);
        return;
    }
    for (TMDIChild* w : MapWindows())
        if (!w->Closing() && Projects().IndexOf(w->Project()) < 0) w->CloseRemovedProject();
    // The windows are listed again, as the loop above may have closed some.
    for (TMDIChild* w : MapWindows()) w->UpdateCaption();
}

void TMainForm::ProjectsModify(TObject*) {
    if (FDestroying) return;
    bool any = false;
    for (int i = 0; i < Projects().Count(); ++i) any = any || Projects().GetProject(i)->Modified();
    FSaveAllBtn->setEnabled(any);
}

void TMainForm::ActivateProject(TProject* Project) {
    // Fires the list's OnActivate, which shows the project's map window (ProjectsActivate).
    Project->Activate();
}

void TMainForm::ProjectsActivate(TObject* Sender) {
    // A sender that is not a project becomes null, which only clears the module shortcuts and
    // leaves the active map as it is.
    ActivateMap(dynamic_cast<TProject*>(Sender));
    if (!FActiveMap) return;
    TProjects& list = Projects();
    // An entity to zoom to takes precedence over a point, and the point counts only with a scale
    // above 0.
    if (list.ActivateF)
        FActiveMap->ZoomEntityId(list.ActivateF, list.ActivateId, true, true, 0);
    else if (list.ActivateS > 0)
        FActiveMap->ZoomCoordPointScale(list.ActivateC, list.ActivateS, true);
}

// ---- modes ----

void TMainForm::PressModeButton(QToolButton* Button) {
    // Exactly one of the three ends up checked, whichever were checked before.
    for (QToolButton* b : {FMapBtn, FDesignBtn, FTablesBtn}) b->setChecked(b == Button);
}

void TMainForm::EnsureModeWindows() {
    // Both live for the rest of the run: closing one only hides it.
    auto add = [this](QWidget* window) {
        QMdiSubWindow* sub = FMdiArea->addSubWindow(window);
        sub->setAttribute(Qt::WA_DeleteOnClose, false);
        sub->hide();
    };
    // Safe to call repeatedly, as each window is made only while its pointer is null.
    if (!FDesignForm) {
        FDesignForm = new TModeWindow("Design", QString());
        FDesignForm->layout()->addWidget(new TDesignForm(FDesignForm));
        add(FDesignForm);
    }
    if (!FTablesForm) {
        FTablesForm = new TMapTablesMDIForm();
        // Closing the manager only shows the map again.
        FTablesForm->OnCloseRequest = [this] {
            PressModeButton(FMapBtn);
            MapBtnClick();
        };
        FTablesForm->OnUserActivate = [this] {
            if (!FTablesBtn->isChecked()) PressModeButton(FTablesBtn);
        };
        add(FTablesForm);
    }
}

void TMainForm::ShowModeWindow(QWidget* Window) {
    // Both callers have passed EnterMode, which creates the mode windows, so the window is found
    // in the frame.
    QMdiSubWindow* sub = SubWindowOf(Window);
    sub->showMaximized();
    FMdiArea->setActiveSubWindow(sub);
}

void TMainForm::MapBtnClick() {
    // Tries three sources in turn: the active map, then the first map window of a project that is
    // not secondary, then the first such project without a window, which is activated and so gets
    // one. With none of them only redrawing is enabled.
    if (!FActiveMap) {
        for (TMDIChild* w : MapWindows())
            if (w->Project() && !w->Project()->IsSecondary()) {
                FActiveMap = w;
                break;
            }
    }
    if (FActiveMap) {
        ActivateMap(FActiveMap->Project());
    } else {
        for (int i = 0; i < Projects().Count(); ++i) {
            TProject* p = Projects().GetProject(i);
            if (!p->IsSecondary() && !MapWindowOf(p)) {
                ActivateProject(p);
                break;
            }
        }
    }
    EnableRedraw();
}

// True means the caller may show its window. False means the user was sent back to the map or
// lacks the right.
bool TMainForm::EnterMode(QToolButton* Button, TCapability Right, const char* Refusal) {
    if (FActiveMap) FActiveMap->StopDrawing();
    // The user released the button: back to the map.
    if (!Button->isChecked()) {
        PressModeButton(FMapBtn);
        MapBtnClick();
        return false;
    }
    if (FActiveMap && FActiveMap->Project()) {
        TProject* project = FActiveMap->Project();
        if (!project->CapabilitySupported(Right)) {
            // The user gets one chance to log on as someone with the right before the refusal is
            // shown.
            project->UserLogonDlg();
            if (!project->CapabilitySupported(Right)) {
                ShowMessage(Refusal);
                return false;
            }
        }
    }
    EnsureModeWindows();
    return true;
}

void TMainForm::ViewDesignActionExecute() {
    if (!EnterMode(FDesignBtn, TCapability::capDesign,
                   "The security feature of this map indicates that the current user may not enter design mode."))
        return;
    DisableRedraw();
    ShowModeWindow(FDesignForm);
}

void TMainForm::TablesBtnClick() {
    if (!EnterMode(FTablesBtn, TCapability::capDatabase,
                   "The security feature of this map indicates that the current user may not enter the database "
                   "manager."))
        return;
    // Without an active map window the tables window keeps the map it had.
    if (auto* map = dynamic_cast<TMDIChild*>(FActiveMap); map && map->Map()) FTablesForm->Map = map->Map()->StdDrawTarget();
    DisableRedraw();
    ShowModeWindow(FTablesForm);
}

// ---- idle ----

bool TMainForm::ModalActive() const {
    // A long task (an import, a regeneration) disables the windows and pumps messages while it
    // holds its transaction: for the idle work that is as modal as a dialog.
    if (ProgressTimer().Started() || BusyHandler().TaskDepth > 0) return true;
    TApplication* app = Application();
    return app && app->ModalActive();
}

void TMainForm::MapsFollowDatabase(TTarvikSQLite* Database) { MapsFollowRowsOf(Database); }

void TMainForm::ShowIdleMessage(const std::string& Text) { ShowMessage(Text); }

void TMainForm::RemoveIdleHandler() {
    if (TApplication* app = Application())
        if (app->OnIdle == TIdleEvent(this, &TMainForm::ApplicationIdle)) app->OnIdle = {};
}

void TMainForm::ApplicationIdle(TObject*, bool& Done) {
    // Set ahead of the early return, so a pass with nothing to do also reports itself finished.
    Done = true;
    if (FIdleWork.IdleError || ModalActive() || !FActiveMap) return;
    const auto connections = IdleConnections(SQLConnections());
    // The bare pointers borrow from connections, which must therefore live until Pass returns.
    std::vector<IIdleConnection*> list;
    for (const auto& c : connections) list.push_back(c.get());
    FIdleWork.Pass(Clock().TickCount(), list, *this);
}

// ---- start-up ----

void TMainForm::StartupTimerTimer(TObject*) {
    // The timer is left running, so the start is tried again at the next tick.
    if (!isVisible()) return;
    FreeIntroSplash();
    FStartupTimer->SetEnabled(false);
    // Projects opened in the meantime take precedence over both the command line and the quick
    // start. Every path ends in OnStartupDone; the one through StartupOpen reaches it later, from
    // ZoomTimerTimer or on an error.
    if (Projects().Count() > 0) {
        if (OnStartupDone) OnStartupDone(nullptr);
        return;
    }
    if (!CommandList().Empty()) {
        StartupOpen();
    } else {
        if (OnQuickStart) OnQuickStart(nullptr);
        if (OnStartupDone) OnStartupDone(nullptr);
    }
}

void TMainForm::StartupOpen() {
    if (!CommandList().Empty()) {
        try {
            // The first parameter is the project's location. The whole list is read again by
            // StartupZoom.
            TProject* project = Projects().AddLocation(CommandList()[0], false, "");
            if (project) ActivateProject(project);
        } catch (...) {
            HandleEventException();
            if (OnStartupDone) OnStartupDone(nullptr);
            return;
        }
    }
    // The zoom waits 500 ms, which lets the new map window handle its first events. It also runs
    // when the list is empty.
    FZoomTimer->SetEnabled(true);
}

void TMainForm::ZoomTimerTimer(TObject*) {
    FZoomTimer->SetEnabled(false);
    StartupZoom();
    if (OnStartupDone) OnStartupDone(nullptr);
}

// The qualification is needed: inside the class the plain name would find this method and not the
// free function.
void TMainForm::StartupZoom() { tarvik::StartupZoom(CommandList(), FActiveMap, DecimalSeparator()); }

void TMainForm::SetCommandLine(const std::string& CommandLine) { CommandList().SetCommandLine(CommandLine); }

void TMainForm::WMZoomToKey(int32_t Key) { ZoomToKey(FActiveMap, Key); }

void TMainForm::HandleRequest(const std::string& Request) {
    std::vector<std::string> fields = SplitRequest(Request);
    if (fields[0] == "open") {
        // With the verb removed the list has the layout of a command line, with the project at
        // index 0 as StartupOpen expects.
        fields.erase(fields.begin());
        CommandList().SetParameters(fields);
        if (isMinimized()) showNormal();
        raise();
        activateWindow();
        StartupOpen();
    } else if (fields[0] == "zoom" && fields.size() == 2) {
        int32_t key = 0;
        // Only a whole decimal 32-bit number is a key.
        const std::string& text = fields[1];
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), key);
        // Both tests are needed: "12a" parses without error but stops before the end, while
        // "4294967296" is out of range and an empty text has no digits. All three are ignored.
        if (ec == std::errc() && end == text.data() + text.size()) WMZoomToKey(key);
    }
}

// ---- closing ----

bool TMainForm::FormCloseQuery() {
    // An edited script of the database manager is saved or given up first.
    if (FTablesForm && FTablesForm->ScriptsForm && !FTablesForm->ScriptsForm->CanLeaveScript()) return false;
    // The consoles' texts are kept while their databases are still open.
    try {
        SaveSQLTabs();
    } catch (const std::exception& e) {
        // Failing to keep the texts is shown to the user but does not hold up the close.
        UIServices().ShowException(e.what());
    }
    // The first project that refuses ends the questions, with the tables window still attached to
    // its map.
    for (int i = 0; i < Projects().Count(); ++i)
        if (!Projects().GetProject(i)->CanClose()) return false;
    // Done only after every project has agreed, so a refused close leaves the tables window
    // usable.
    if (FTablesForm) {
        FTablesForm->Map = nullptr;
        FTablesForm->SetMapTable(nullptr);
    }
    return true;
}

void TMainForm::closeEvent(QCloseEvent* Event) {
    // A map, selection or picture being drawn yields to events (this close among them): it is
    // stopped, and the close is asked again once nothing draws, so no window or project goes
    // away under a draw that is still on the stack.
    bool drawing = false;
    for (TMDIChild* w : MapWindows())
        if (w->Map() && w->Map()->DrawingAnything()) {
            w->Map()->StopDrawing();
            drawing = true;
        }
    if (drawing) {
        // Because this window is the context object, the shot is dropped if the window is
        // destroyed first. The new attempt repeats the whole check, so it goes round every 20 ms
        // while something draws.
        QTimer::singleShot(20, this, [this]() { close(); });
        Event->ignore();
        return;
    }
    // An exception in the query leaves this false and so counts as a refusal.
    bool canClose = false;
    try {
        canClose = FormCloseQuery();
    } catch (...) {
        HandleEventException();
    }
    if (canClose) {
        // Only an agreed close ends GPS input: a refused one leaves it running.
        FGPSControl->Shutdown();
        // An error here is reported, but the close still goes ahead.
        try {
            FormClose();
        } catch (...) {
            HandleEventException();
        }
        Event->accept();
    } else {
        Event->ignore();
    }
}

// For example, "Save" and "disk full" give "Error in Save: disk full".
std::string EventErrorText(const std::string& What, const std::string& Message) {
    return "Error in " + What + ": " + Message;
}

void InstallEventErrorReport() {
    NoteInstalled(__func__);
    // The three reports capture nothing and look up the main window and busy handler on each call,
    // so they can be installed before the window exists and still work after it is gone.
    SetEventErrorReport([](const std::string& What, const std::string& Message) {
        const std::string text = EventErrorText(What, Message);
        if (TMainForm* main = MainForm()) main->statusBar()->showMessage(QStr(text));
        // A busy handler with a GUI writes to its log; any other takes the text through the
        // general interface.
        if (auto* log = dynamic_cast<TBusyGUI*>(&BusyHandler()))
            log->ReportError(text);
        else
            BusyHandler().Error(text);
    });
    // What the program did on its own and failed: the status bar and the Errors log, at the
    // failure's time of day. The log is one window that blocks nothing and takes no focus,
    // with a line per failure: a schedule that fails every minute piles up no boxes and never
    // stops the user's work.
    SetFailureReport([](const std::string& Text) {
        if (TMainForm* main = MainForm()) main->statusBar()->showMessage(QStr(Text));
        // The time goes in front, as in "14:05:09 " followed by the text.
        ShowFailureInLog(QTime::currentTime().toString("HH:mm:ss").toStdString() + " " + Text);
    });
    // What the program did on its own and the user should know: the status bar and the log.
    SetNoticeReport([](const std::string& Text) {
        if (TMainForm* main = MainForm()) main->statusBar()->showMessage(QStr(Text));
        // The hint box keeps it once a tip over the map has covered the message.
        if (Application()) Application()->SetHint(Text);
        if (auto* log = dynamic_cast<TBusyGUI*>(&BusyHandler()))
            log->ReportNotice(Text);
        else
            BusyHandler().Warn(Text);
    });
}

}  // namespace tarvik
