// The window of one open project in the main window's frame: the map panel with the navigation
// column on its left and a collapsible column of side pages on its right. Closing the window
// closes its project; a close asked for while the map draws stops the draw and comes back after
// the next paint, so it is never lost.
#pragma once

#include "app/MapControl.h"
#include "app/MapMeasure.h"
#include "automation/ApplicationHost.h"
#include "automation/AutomationApi.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QTimer;
class QMenuBar;
class QPrinter;
class QSplitter;
class QTabBar;
class QTabWidget;
class QToolButton;

namespace tarvik {

// Declared fully in app/MapTransforms.h and features/GeoFeature.h.
enum class TTransformKind;
enum class TKeyCommand;

class TDisplaysFrame;
class TInfoFrame;
class TLegendFrame;
class TSelectionsFrame;
class TXPPageControl;
class TXPTabControl;
class TSketchesForm;
class TThumbnailsFrame;
class TDocThumbsForm;
class TInputScreenForm;
class TMapPanel;
class TNavBarFrame;
class TProject;
class TObject;
struct TRecentPrjItem;

// A design-time pixel count on a screen of ScreenPPI pixels per inch (the forms are designed at
// FormPPI), in whole pixels.
int DPIScale(int Pixels, int ScreenPPI, int FormPPI = 96);

// The side column's width when the user drags it to NewWidth: a column of 150 pixels or less
// collapses to the tab strip, a wider one opens the pages. Open tells what the column shows after.
struct TSideColumnWidth {
    int Width;
    bool Open;
};
TSideColumnWidth SideColumnWidthFor(int NewWidth, int TabStripWidth);
// The width the pages open at: the last open width, or at first the larger of 250 pixels and a
// sixth of the window.
int OpenedSideColumnWidth(int LastWidth, int ClientWidth, int ScreenPPI, int FormPPI = 96);

// The window caption for a project: its name, else its file name without extension; empty for
// a project that is not open.
// The system's print dialog on the printer Print setup prepared: the print queue, the copies,
// or a PDF file; false when cancelled. What it leaves in Printer is printed. Scripted sessions
// and tests install their own answer, which changes Printer as the dialog would; nullptr
// restores the dialog.
using TAskPrintDialog = std::function<bool(QPrinter& Printer)>;
void SetAskPrintDialog(TAskPrintDialog Ask);
bool AskPrintDialog(QPrinter& Printer);

// The page set-up on the current printer (the sheet and its orientation); false when
// cancelled. Scripted sessions and tests install their own answer; nullptr restores the dialog.
using TAskPrintSetup = std::function<bool(QPrinter& Printer)>;
void SetAskPrintSetup(TAskPrintSetup Ask);
bool AskPrintSetup(QPrinter& Printer);

std::string MapWindowCaption(TProject* Project);

// The GPS setup dialog for the project: false on Cancel; TestedOK tells whether its receiver
// test succeeded. Scripted sessions and tests install their own; nullptr restores the dialog.
using TAskGPSSetup = std::function<bool(TProject* Project, bool& TestedOK)>;
void SetAskGPSSetup(TAskGPSSetup Ask);
bool AskGPSSetup(TProject* Project, bool& TestedOK);

// How many reports a project holds, in place of counting its own report list (none installed:
// the list is counted).
using TProjectReportCounter = std::function<int(TProject*)>;
void SetProjectReportCounter(TProjectReportCounter Counter);

class TMDIChild : public QWidget, public IMapControl {
public:
    explicit TMDIChild(QWidget* Parent = nullptr);
    ~TMDIChild() override;

    TMapPanel* Map() const { return FMap; }
    // New floating legend and displays windows of the map, shown without waiting.
    QWidget* LegendDlg();
    QWidget* DisplaysDlg();
    // The measuring, route and web-map commands on the window's panel (MapMeasurePanel.cpp).
    TMapMeasure& Measure();
    // Runs a measuring command of the window; an error is reported, not passed on.
    void MeasureCommand(void (TMapMeasure::*Command)());
    TNavBarFrame* NavBar() const { return FNavBar; }
    // Binds the window (and its panel) to the project.
    void SetProject(TProject* Value);
    bool Active() const { return FActive; }
    void SetActive(bool Value);
    bool Closing() const { return FClosing; }
    // A close arrived while the map was drawing; the window closes after the next paint.
    bool CloseDeferred() const { return FDoClose; }
    void UpdateCaption();
    // Closes the window of a project the open list no longer holds, without the save question.
    void CloseRemovedProject();
    // The window's own menu bar ("MainMenu").
    QMenuBar* MainMenu() const { return FMainMenu; }
    // Rebuilds the "Scripts" menu from the public stored scripts of the project database (only
    // when that database's connection is the project's SQLite database); no scripts, no menu.
    void LoadScriptsMenu();
    // Runs the stored script of that id (the menu item's data) through the program's script
    // runner on the project database's connection.
    void ScriptItemClick(int32_t ScriptId);
    // The "Reports" menu, shown exactly when the project has at least one report.
    QMenu* ReportsMenu() const { return FReportsMenu; }
    // Each opening rebuilds the menu from the reports of the main window's active map's project
    // (this window's without a main window): a group becomes a submenu of its reports, any other
    // report an item that executes it. Its last item, a hidden separator, stays.
    void Reports1Click();
    // Executes the report of that id (the item's data), if the project still has it.
    void ReportItemClick(int32_t ReportId);
    // The scale as the status bar shows it: "1:" and the whole scale.
    std::string ScaleText() const;

    // ---- the main window's Save, Print and Preview buttons act here while the window is active ----
    // The floating information window: follows this window's selection while the panel's
    // PopupInfo is on and this window is active; with Ctrl held it waits until Ctrl is let go.
    void SetPopupInfo(bool Value);
    // The information panel on the "Info" page.
    TInfoFrame* InfoFrame() const { return FInfoFrame; }
    // Binds the panel to the map and rebuilds it while its page is shown.
    void UpdateInfoPage();
    // Reloads the sketch list of the "Sketches" page while it is shown.
    void UpdateSketchesPage();
    TSketchesForm* SketchesForm() const { return FSketchesForm; }
    // Follows the selection on the "Input" page while it is shown.
    void UpdateInputPage();
    TInputScreenForm* InputScreen() const { return FInputScreen; }
    // Reloads the photograph and document browsers of the "Photos" and "Documents" pages while
    // they are shown.
    void UpdateBrowserPages();
    TThumbnailsFrame* ThumbnailsFrame() const { return FThumbnailsFrame; }
    TDocThumbsForm* DocThumbsForm() const { return FDocThumbsForm; }
    void UpdatePopupInfo();
    QTimer* PopupWaitTimer() const { return FPopupWaitTimer; }

    void SaveItemClick();
    // Prints the active view (through its frame set, or inside the margins without one) where
    // the user chooses: the print system's queue or a PDF file. Cancel prints nothing; a job
    // that fails leaves no file behind and its error is shown. Every request is counted.
    void FilePrintItemClick();
    int PrintRequests() const { return FPrintRequests; }
    void PrintPreviewItemClick();

    // ---- finding features (MapLocate.cpp) ----
    void LocateKey();
    void LocateLabel();
    // The locate-by-attribute dialog for the project, selecting on this window's map.
    void LocateAttribute();
    void ZoomToSaved(class TZoomState* State);
    // "Features...": the program's locate-features window for this project, placed beside the
    // navigation bar and shown without being modal.
    void Features1Click();
    // The Locate menu when it opens: "Features..." and the project's locator plug-ins.
    void LocateItemClick();
    QMenu* LocateMenu() const { return FLocateMenu; }

    // ---- the window's menus (MapWindowMenus.cpp): File, View, Select, Calculate, Tools ----
    QMenu* FileMenu() const { return FFileMenu; }
    QMenu* ViewMenu() const { return FViewMenu; }
    QMenu* ZoomMenu() const { return FZoomMenu; }
    QMenu* SelectMenu() const { return FSelectMenu; }
    QMenu* ToolsMenu() const { return FToolsMenu; }
    QMenu* LanguageMenu() const { return FLanguageMenu; }
    QMenu* MaintenanceMenu() const { return FMaintenanceMenu; }
    // A menu item by its object name ("SaveItem", "ZoomOutItem", ...), or null.
    QAction* MenuItem(const char* Name) const;
    // What opening each menu does: recent projects and Save's state, the views and saved
    // locations, the other projects, the catalogues, the regeneration submenus.
    void FileMenuClick();
    void MenuItem2Click();
    void MenuItem7Click();
    void Language1Click();
    void Maintenance1Click();
    // While the window is active its menus stand in the main window's menu bar: its File in
    // place of the main one, the others after it; the window's own bar is hidden meanwhile.
    void MergeMenus(bool Merge);
    bool MenusMerged() const { return FMenusMerged; }
    // A menu the window's bar gained while merged (Scripts) joins the main window's bar after
    // the window's menu before it.
    void MergeAddedMenu(QAction* MenuAction);
    void SaveallItemClick();
    void CloseItemClick();
    void Closeall1Click();
    void Import1Click();
    void Export1Click();
    // Asks for classes to export (several, groups, other projects); true with at least one,
    // kept in SelectedFeatures.
    bool AskFeatureClasses();
    const std::vector<TObject*>& SelectedFeatures() const { return FSelectedFeatures; }
    // Asks for a file name, then SaveImageTo.
    void Saveimage1Click();
    // Writes the map to FileName in the format its extension names (case ignored): ".png",
    // ".jpg"/".jpeg" (with the JPEG settings), ".bmp", ".svg" (the vector picture), ".swf";
    // any other writes nothing. False when nothing was written.
    bool SaveImageTo(const std::string& FileName);
    void CopyBitmapItemClick();
    void CopyMetafileItemClick();
    // Runs a command that makes a picture of the map: the commands that start another are
    // disabled while it runs, and a close asked meanwhile follows when it ends.
    void RunPictureCommand(const std::function<void()>& Command);
    void PrintSetup();
    // The menu's Print: FilePrintItemClick.
    void Print() { FilePrintItemClick(); }
    void ZoomInItemClick();
    void ZoomOutItemClick();
    void ZoomToScale();
    void Invertselection1Click();
    void CreateThematicQueryClick();
    void EditExistingQueryClick();
    // Switches the catalogue to the language of a Language item's caption ("English": the
    // environment's language).
    void LanguageClick(const std::string& Caption);
    // Regenerates the indexes (or queries) of this project, or of every open project.
    void RegenerateClick(bool Indexes, bool AllOpen);
    // ---- commands on features (MapFeatureCommands.cpp) ----
    // Tools > "Transform", "Feature keys", "Projection round-trip test...", "Tag action..." and
    // Select > "Run tag action".
    void BuildFeatureCommandMenus();
    // The transform dialog opened at Kind and its choice run on the selection or a class as one
    // undo step; the number of features changed, -1 when cancelled or failed.
    int TransformDlg(TTransformKind Kind);
    // Copies a class transformed into another (the selected feature's class offered first);
    // the number of features copied, -1 when cancelled or failed.
    int TransformCopyDlg();
    // Asks for the feature class (the selected feature's first), then its key dialog.
    void KeyCommand(TKeyCommand Command);
    // Asks for a coordinate system and reports how the project's coordinates survive a round
    // trip through it.
    void TestProjectionClick();
    // Asks for a display of the active view (the selected feature's first) and edits its tag
    // action.
    void TagActionDlg();
    // Runs the tag action of the one selected feature's display with its key; false when there
    // is none to run.
    bool RunTagAction();
    // ---- GPS and the globe viewer (MapGPSCommands.cpp) ----
    // Tools > GPS when it opens: "Show position" checked while the map follows the receiver.
    void GPS1Click();
    // The GPS setup; on OK GPS is read again and, after a successful test, started.
    void GPSSetupItemClick();
    void TrackpositionItemClick();
    // Capture track: needs the project's GPS route class (the setup is offered without one).
    void Trackroute1Click();
    void Viewrawdata1Click();
    // View > In Google Earth: 0 current location, 1 tags as placemarks, 2 selected features.
    void GoogleEarthClick(int Command);

    // ---- side column ----
    void OpenTabs();
    void CloseTabs();
    bool TabsOpen() const;
    // The user dragged the splitter: the side column takes the width the rules give.
    void SideColumnResized(int NewWidth);
    int SideColumnWidth() const;
    QTabWidget* PageControl() const;
    QTabBar* TabStrip() const;
    TXPPageControl* XPPageControl() const { return FPageControl; }
    TXPTabControl* XPTabStrip() const { return FTabStrip; }
    // The column's height was set to Height: too short for the tab captions, the tabs show
    // their pictures alone with the caption as hint; tall enough, the captions come back.
    void Panel1Resize(int Height);
    // The sum over the tab captions of each caption's width plus 45 pixels.
    int TabsTotalWidth() const { return FTabsTotalWidth; }
    int SideColumnHeight() const;
    const std::vector<std::string>& SavedTabs() const { return FSavedTabs; }
    // Runs the refresh of the page now shown.
    void ShowActivePage();

    // ---- side pages ----
    TLegendFrame* LegendFrame() const { return FLegendFrame; }
    TDisplaysFrame* DisplaysFrame() const { return FDisplaysFrame; }
    TSelectionsFrame* SelectionsFrame() const { return FSelectionsFrame; }

    // ---- IMapControl ----
    TProject* Project() const override;
    std::string ActiveViewName() const override;
    void SetActiveViewName(const std::string& Name) override;
    // A display of the active view (its groups searched too) / of any view of the project.
    TObject* DisplayByName(const std::string& Name) override;
    TObject* DisplayInViews(const std::string& Name) override;
    bool ZoomEntityKeyScale(TObject* Display, const std::string& Key, bool Tag, bool RemoveTags, double Scale) override;
    bool ZoomEntityKey(TObject* Display, const std::string& Key, bool Tag, bool RemoveTags) override;
    void ClearTags() override;
    bool ZoomEntityId(TGeoFeature* FeatureClass, int64_t Id, bool Tag, bool RemoveTags, double DefaultScale) override;
    void ZoomCoordPointScale(const TDPoint& C, double Scale, bool Center) override;
    bool RedrawEnabled() const override;
    void SetRedrawEnabled(bool Value) override;
    void InvalidateMap() override;
    void StopDrawing() override;
    void SetTrackGPSPos(bool Value) override;
    void TrackGPS(bool FirstFix) override;
    bool GPSSimulationArea(TDRect& Area) override;
    // The window's automation map object (an IMap), the same for every call while the window
    // lives.
    void* AutomationMap() override;
    // What the window offers automation map objects; they fail once the window is gone.
    std::shared_ptr<automation::IMapWindowLink> AutomationLink();

protected:
    void closeEvent(QCloseEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void Map1AfterPaint(TObject* Sender);
    void Map1MapChange(TObject* Sender);
    void Map1ScaleChange(TObject* Sender);
    void Map1PositionChange(TObject* Sender);
    void Map1SelectionChange(TObject* Sender);
    void Map1ViewChange(TObject* Sender);
    void Map1DisplaysChange(TObject* Sender);
    void Map1DisplayChange(TObject* Sender, TObject* Display, TObject* Previous);
    void Map1TablesChanging(TObject* Sender);
    void Map1ClickModeChange(TObject* Sender);
    void Map1UserChange(TObject* Sender);
    void Map1Measure(TObject* Sender, const std::string& Text);
    // A captured feature is stored: its attributes are entered on the "Input" page (or shown
    // on the "Info" page when that is open).
    void Map1EntityCaptured(TObject* Sender);
    void PopupWaitTimerTick();
    void ProjectTitleChanged(TObject* Sender);
    void ProjectModified(TObject* Sender);
    void ProjectChanged(TObject* Sender);
    // Activates the plug-in module the project names to start with, over this window's map.
    void ActivateStartupPlugin(TProject& P);
    // Binds (or, with Bind false, disables and unbinds) the main window's buttons.
    void BindMainButtons(bool Bind);
    // The recent-projects entry of the bound project's location, or null.
    TRecentPrjItem* RecentEntry() const;
    // The entry's last view and extent shown on binding / taken from the map on closing.
    void RestoreRecentView();
    void RecordRecentView();

    // Adds the public scripts under ParentId (and, below each, its own children) to Menu.
    // Seen guards against a stored parent chain that loops back on itself.
    void AddScriptItems(QMenu* Menu, class TMapDatabase* Database, int32_t ParentId, const std::string& ParentPath,
                        std::vector<int32_t>& Seen);

    TMapPanel* FMap = nullptr;
    std::unique_ptr<IMapMeasureHost> FMeasureHost;
    std::unique_ptr<TMapMeasure> FMeasure;
    QMenuBar* FMainMenu = nullptr;
    void BuildMenus();
    QMenu* FFileMenu = nullptr;
    QMenu* FViewMenu = nullptr;
    QMenu* FZoomMenu = nullptr;
    QMenu* FSelectMenu = nullptr;
    QMenu* FCalculateMenu = nullptr;
    QMenu* FToolsMenu = nullptr;
    QMenu* FLanguageMenu = nullptr;
    QMenu* FMaintenanceMenu = nullptr;
    std::vector<TObject*> FSelectedFeatures;
    bool FMenusMerged = false;
    QMenu* FReportsMenu = nullptr;
    QMenu* FLocateMenu = nullptr;
    void BuildLocateMenu();
    TNavBarFrame* FNavBar = nullptr;
    QTimer* FPopupWaitTimer = nullptr;
    TInfoFrame* FInfoFrame = nullptr;
    TSketchesForm* FSketchesForm = nullptr;
    TInputScreenForm* FInputScreen = nullptr;
    TThumbnailsFrame* FThumbnailsFrame = nullptr;
    TDocThumbsForm* FDocThumbsForm = nullptr;
    QSplitter* FSplitter = nullptr;
    QWidget* FSideColumn = nullptr;
    TXPPageControl* FPageControl = nullptr;
    TXPTabControl* FTabStrip = nullptr;
    TLegendFrame* FLegendFrame = nullptr;
    TDisplaysFrame* FDisplaysFrame = nullptr;
    TSelectionsFrame* FSelectionsFrame = nullptr;
    std::vector<std::string> FSavedTabs;
    int FTabsTotalWidth = 0;
    QToolButton* FOpenTabsBtn = nullptr;
    QToolButton* FCloseTabsBtn = nullptr;
    int FTabWidth = 0;
    bool FResizingTabs = false;
    bool FActive = false;
    bool FDoClose = false;
    bool FClosing = false;
    bool FProjectRemoved = false;
    std::shared_ptr<automation::IMapWindowLink> FAutomationLink;
    automation::TAutoPtr<automation::IMap> FAutomationMap;
    int FPrintRequests = 0;
};

}  // namespace tarvik
