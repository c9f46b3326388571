// The main window: a frame of child windows, one map window per shown project plus the design
// and database manager windows. It keeps the active map, follows the events of the list of
// open projects, switches between map, design and database manager mode, gates map redraws,
// does the idle work of the connections, opens the command line's project at start-up and
// takes the requests of later starts.
#pragma once

#include "app/CommandLine.h"
#include "app/IdleWork.h"
#include "app/MapControl.h"
#include "core/MapConst.h"
#include "platform/rtl/Delegate.h"
#include "platform/rtl/System.h"

#include <QMainWindow>

#include <memory>
#include <string>
#include <vector>

class QAction;
class QImage;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QTabWidget;
class QToolBar;
class QToolButton;
class QWidget;

namespace tarvik {

class IEventTimer;
class TGPSControl;
class TLocateFeaturesForm;
class TMainSettings;
class TSerialPort;
class TMainMapSelection;
class TMapModule;
class TProject;
class TMDIChild;
class TMapTablesMDIForm;

// The program's command-line entries (entry 0 the project, then name=value).
TCommandList& CommandList();

// Returns once Milliseconds have passed on the tick counter, handling messages meanwhile.
void WaitWithMessages(uint32_t Milliseconds);

// The window caption and product name with the major version ("Tarvik GIS 0.1").
std::string SoftwareCaption();

// A keyboard shortcut of a plug-in module of the shown project.
class TModuleShortcut {
public:
    TModuleShortcut(TMapModule* Module, QAction* Action) : FModule(Module), FAction(Action) {}
    TMapModule* Module() const { return FModule; }
    QAction* Action() const { return FAction; }
    // Runs the module's entry on the active map.
    void Execute();

private:
    TMapModule* FModule;
    QAction* FAction;
};

// The design window and the database manager window: one each for the program's run, made on
// first use and kept when hidden.
class TModeWindow : public QWidget {
public:
    TModeWindow(const QString& Caption, const QString& Text);
    // Set while the window should not take the activation from a new map window.
    bool NoActivate = true;
    // The draw target the database manager works on (the active map's).
    IMapControl* Map = nullptr;
};

class TMainForm : public QMainWindow, public IIdleHost {
public:
    TMainForm();
    ~TMainForm() override;

    // ---- maps ----
    IMapControl* ActiveMap() const { return FActiveMap; }
    void SetActiveMap(IMapControl* Value);
    // Brings the project's map window to the front or makes it; rebuilds the module shortcuts.
    void ActivateMap(TProject* Project);
    // The map windows in the frame's order.
    std::vector<TMDIChild*> MapWindows() const;
    // Every map window shows its finished map (TMapPanel::DrawFinished).
    bool MapsDrawn() const;
    TMDIChild* MapWindowOf(TProject* Project) const;
    // Called by a map window that is closing.
    void MapWindowClosing(TMDIChild* Window);

    // ---- redraw gating ----
    void DisableRedraw();
    void EnableRedraw();
    void EnableRedrawTimerTimer(TObject* Sender);

    // ---- open-projects list ----
    void ProjectsChange(TObject* Sender);
    void ProjectsModify(TObject* Sender);
    void ProjectsActivate(TObject* Sender);
    // Activates the project (primary, recent): its map window comes to the front or is made.
    void ActivateProject(TProject* Project);

    // ---- modes ----
    void MapBtnClick();
    void ViewDesignActionExecute();
    void TablesBtnClick();
    TModeWindow* DesignForm() const { return FDesignForm; }
    TMapTablesMDIForm* TablesForm() const { return FTablesForm; }

    // A plug-in module's timer: the module's callback sets the next interval (0 stops it).
    void ModuleTimerTimer(TMapModule* Module);

    // ---- idle ----
    void ApplicationIdle(TObject* Sender, bool& Done);
    TIdleWork& IdleWork() { return FIdleWork; }
    bool ModalActive() const override;
    bool HasActiveMap() const override { return FActiveMap != nullptr; }
    void MapsFollowDatabase(TTarvikSQLite* Database) override;
    void ShowIdleMessage(const std::string& Text) override;
    void RemoveIdleHandler() override;

    // ---- start-up ----
    void StartupTimerTimer(TObject* Sender);
    void StartupOpen();
    void ZoomTimerTimer(TObject* Sender);
    void StartupZoom();
    // Replaces the command list by another start's whole command line.
    void SetCommandLine(const std::string& CommandLine);
    // The zoom-to-key request of another program.
    void WMZoomToKey(int32_t Key);
    // A request of another start (see HandOverRequest).
    void HandleRequest(const std::string& Request);
    // The quick-start dialog shown when the program starts without a project (sender null).
    TNotifyEvent OnQuickStart;
    // Fired once start-up is complete (sender null): the command line's project opened and
    // zoomed, its open failed, or there was nothing to open.
    TNotifyEvent OnStartupDone;

    // ---- menus, drop-down buttons and status popups (MainMenus.cpp) ----
    // Rebuilds the recent projects between the fixed separator and "Exit".
    void FileMenuClick();
    void FileNewItemClick();
    void OpenBtn2Click();
    // The plug-in modules' help entries of the active map's project, grouped by module name.
    void HelpMenuClick();
    // Help > "About...": the splash window as About box; Help > "About the map...": the active
    // project's descriptive properties.
    void AboutItemClick();
    void Aboutthemap1Click();
    // The active project's views (choosing one makes it the active view), its saved locations
    // (choosing one zooms there) and the other open projects (choosing one shows the same place).
    void LoadViewsMenu(QMenu* Menu);
    void LoadGotoMenu(QMenu* Menu);
    void LoadZoomSameLocationMenu(QMenu* Menu);
    void CoordinateTypePopupPopup();
    // Find: the locate commands by map version and the plug-ins' locate entries; with none of
    // those the locate-features window opens at once below the button.
    void LocateBtnClick();
    void Locate1Click();
    // Goto: the saved locations, or the save-location dialog when the project has none.
    void GotoPopupPopup();
    QMenu* FindPopup() const { return FFindPopup; }
    QMenu* SelectPopup() const { return FSelectPopup; }
    void SetCoordinateFormat(TCoordDisplayFormat Format);
    // Sizes the coordinate and scale panels from their sample texts.
    void StatusPanelResize();
    QMenu* FileMenu() const { return FFileMenu; }
    QMenu* HelpMenu() const { return FHelpMenu; }
    QMenu* ViewPopup() const { return FViewPopup; }
    QMenu* GotoPopup() const { return FGotoPopup; }
    QMenu* CoordinateTypePopup() const { return FCoordinateTypePopup; }
    QToolButton* NewBtn() const { return FNewBtn; }
    QToolButton* OpenBtn() const { return FOpenBtn; }

    // ---- finding and selecting features on the active map ----
    // The map-selection hooks the main window installs while it lives.
    TMainMapSelection& MapSelection() { return *FMapSelection; }
    // The locate-features window, made hidden with the main window.
    TLocateFeaturesForm* LocateFeatures() const { return FLocateFeatures; }
    // Selection by attribute values (the operators disabled without a selection), by distance
    // and by containment ("Select a feature" without a selection) on the active map.
    void AttributeSelect();
    void ProximitySelect();
    void ContainmentSelect();

    // ---- closing ----
    // Asks every open project in order; false at the first refusal.
    bool FormCloseQuery();

    IEventTimer* StartupTimer() const { return FStartupTimer.get(); }
    IEventTimer* ZoomTimer() const { return FZoomTimer.get(); }
    IEventTimer* EnableRedrawTimer() const { return FEnableRedrawTimer.get(); }
    QToolButton* MapBtn() const { return FMapBtn; }
    QToolButton* DesignBtn() const { return FDesignBtn; }
    QToolButton* TablesBtn() const { return FTablesBtn; }
    QToolButton* SaveAllBtn() const { return FSaveAllBtn; }
    QLabel* UserLabel() const { return FUserLabel; }
    QLabel* VersionLabel() const { return FVersionLabel; }
    QWidget* VersionPanel() const { return FVersionPanel; }
    // ---- the buttons and status panels the active map window drives ----
    QToolButton* SaveBtn() const { return FSaveBtn; }
    QToolButton* PrintBtn() const { return FPrintBtn; }
    QToolButton* PreviewBtn() const { return FPreviewBtn; }
    QLabel* ScalePanel() const { return FScalePanel; }
    QLabel* CoordinatePanel() const { return FCoordinatePanel; }
    QLabel* CoordinateSysPanel() const { return FCoordinateSysPanel; }
    QMdiArea* MdiArea() const { return FMdiArea; }
    const std::vector<std::unique_ptr<TModuleShortcut>>& ModuleActions() const { return FModuleActions; }

    // ---- GPS input and the window's settings (GPSControlPanel.cpp) ----
    TGPSControl& GPSControl() { return *FGPSControl; }
    bool ShowGPS() const;
    void InitGPS();
    void StartGPS(bool IgnoreError);
    void StopGPS();
    void SatNumBtnClick();
    QWidget* SatelliteOuterPanel() const { return FSatelliteOuterPanel; }
    QToolButton* SatNumBtn() const { return FSatNumBtn; }
    QLabel* DOPLabel() const { return FDOPLabel; }
    // The first show: placement, screen pixel size, GPS and CSV settings; GPS starts again
    // when it was on at the last close.
    void FormShow();
    // After a close was agreed: the placement and the GPS state are written.
    void FormClose();

protected:
    void closeEvent(QCloseEvent* Event) override;
    void showEvent(QShowEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void BuildMenus();
    void BuildDropDownButtons(QToolBar* Bar);
    void BuildCoordinatePopup();
    // The buttons' pictures and hints; doubled on a screen of twice the design's resolution.
    void SetToolBarPictures(QToolBar* Bar);
    void TileWindows(bool Horizontally);
    void CascadeWindows();
    void PopupBelow(QMenu* Popup, QToolButton* Button);
    TMDIChild* ActiveMapWindow() const;
    void PressModeButton(QToolButton* Button);
    // The common part of design and database manager mode: false when the mode is not
    // entered (button released, or the right missing after the log-on).
    bool EnterMode(QToolButton* Button, TCapability Right, const char* Refusal);
    void EnsureModeWindows();
    void ShowModeWindow(QWidget* Window);
    QMdiSubWindow* SubWindowOf(QWidget* Widget) const;
    void SubWindowActivated(QMdiSubWindow* Window);
    void RebuildModuleShortcuts(TProject* Project);
    void StartModuleTimers(IMapControl* Map);
    void ProgressPosChanged(TObject* Sender);
    void ApplicationHint(TObject* Sender);
    // The progress bar while the progress timer runs, else the long part of the current hint.
    void PaintHint(QWidget* PaintBox);
    void ResetCaption();
    // The serial port, the GPS control and the satellite panel left of the version label.
    void BuildGPSPanel(QToolBar* Bar);
    void GPSStatusChange();

    IMapControl* FActiveMap = nullptr;
    QMdiArea* FMdiArea = nullptr;
    QToolButton* FMapBtn = nullptr;
    QToolButton* FDesignBtn = nullptr;
    QToolButton* FTablesBtn = nullptr;
    QToolButton* FSaveAllBtn = nullptr;
    QToolButton* FNewBtn = nullptr;
    QToolButton* FOpenBtn = nullptr;
    QToolButton* FViewBtn = nullptr;
    QToolButton* FGotoBtn = nullptr;
    QAction* FNewItem = nullptr;
    QMenu* FFileMenu = nullptr;
    QAction* FRecentSeparator = nullptr;
    QAction* FExitItem = nullptr;
    QMenu* FHelpMenu = nullptr;
    QAction* FHelpSeparator = nullptr;
    QMenu* FViewPopup = nullptr;
    QMenu* FGotoPopup = nullptr;
    QMenu* FFindPopup = nullptr;
    QMenu* FSelectPopup = nullptr;
    QToolButton* FLocateBtn = nullptr;
    QToolButton* FSelectBtn = nullptr;
    QToolButton* FCalculateBtn = nullptr;
    QAction* FLocateLabelItem = nullptr;
    QAction* FLocateKeyItem = nullptr;
    QAction* FLocateAttributeItem = nullptr;
    QAction* FLocateFeaturesItem = nullptr;
    QMenu* FCoordinateTypePopup = nullptr;
    QAction* FXYItem = nullptr;
    QAction* FDDItem = nullptr;
    QAction* FDMSItem = nullptr;
    QAction* FDMItem = nullptr;
    QLabel* FUserLabel = nullptr;
    QLabel* FVersionLabel = nullptr;
    QToolButton* FSaveBtn = nullptr;
    QToolButton* FPrintBtn = nullptr;
    QToolButton* FPreviewBtn = nullptr;
    QLabel* FScalePanel = nullptr;
    QLabel* FCoordinatePanel = nullptr;
    QLabel* FCoordinateSysPanel = nullptr;
    QWidget* FVersionPanel = nullptr;
    QWidget* FHintBox = nullptr;
    TModeWindow* FDesignForm = nullptr;
    TMapTablesMDIForm* FTablesForm = nullptr;
    std::unique_ptr<IEventTimer> FStartupTimer, FZoomTimer, FEnableRedrawTimer;
    std::vector<std::unique_ptr<TModuleShortcut>> FModuleActions;
    TIdleWork FIdleWork;
    std::unique_ptr<TMainMapSelection> FMapSelection;
    TLocateFeaturesForm* FLocateFeatures = nullptr;
    bool FDestroying = false;
    std::unique_ptr<TSerialPort> FSerialPort;
    std::unique_ptr<TGPSControl> FGPSControl;
    std::unique_ptr<TMainSettings> FSettings;
    QWidget* FSatelliteOuterPanel = nullptr;
    QToolButton* FSatNumBtn = nullptr;
    QLabel* FDOPLabel = nullptr;
    bool FShown = false;
};

// Every pixel of Image as a 2 x 2 block, alpha included.
QImage ScalePngDouble(const QImage& Image);
// The tool bar's pictures are doubled on a screen of at least twice the design's resolution.
bool UseDoubledPictures(double ScreenPPI, double DesignPPI = 96);

// The one main window while it exists.
TMainForm* MainForm();

// Errors that escaped an event (a failed paint, timer or queued call) are shown in the main
// window's status bar and in the log window; the program goes on. Notices (an index rebuilt)
// go the same way.
void InstallEventErrorReport();
// The status-bar text of such an error.
std::string EventErrorText(const std::string& What, const std::string& Message);

}  // namespace tarvik
