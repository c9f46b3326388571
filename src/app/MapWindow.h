// The window of one open project in the main window's frame: the map panel with the navigation
// column on its left and a collapsible column of side pages on its right. Closing the window
// closes its project; a close asked for while the map draws stops the draw and comes back after
// the next paint, so it is never lost.
#pragma once

#include "app/MapControl.h"

#include <QWidget>

#include <string>

class QSplitter;
class QTabBar;
class QTabWidget;
class QToolButton;

namespace tarvik {

class TMapPanel;
class TProject;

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
std::string MapWindowCaption(TProject* Project);

class TMDIChild : public QWidget, public IMapControl {
public:
    explicit TMDIChild(QWidget* Parent = nullptr);
    ~TMDIChild() override;

    TMapPanel* Map() const { return FMap; }
    // Binds the window (and its panel) to the project.
    void SetProject(TProject* Value);
    bool Active() const { return FActive; }
    void SetActive(bool Value);
    bool Closing() const { return FClosing; }
    // A close arrived while the map was drawing; the window closes after the next paint.
    bool CloseDeferred() const { return FDoClose; }
    void UpdateCaption();
    // The scale as the status bar shows it: "1:" and the whole scale.
    std::string ScaleText() const;

    // ---- side column ----
    void OpenTabs();
    void CloseTabs();
    bool TabsOpen() const;
    // The user dragged the splitter: the side column takes the width the rules give.
    void SideColumnResized(int NewWidth);
    int SideColumnWidth() const;
    QTabWidget* PageControl() const { return FPageControl; }
    QTabBar* TabStrip() const { return FTabStrip; }

    // ---- IMapControl ----
    TProject* Project() const override;
    std::string ActiveViewName() const override;
    void SetActiveViewName(const std::string& Name) override;
    // Displays come with the views' displays; until then there are none to find.
    TObject* DisplayByName(const std::string&) override { return nullptr; }
    TObject* DisplayInViews(const std::string&) override { return nullptr; }
    bool ZoomEntityKeyScale(TObject*, const std::string&, bool, bool, double) override { return false; }
    bool ZoomEntityKey(TObject*, const std::string&, bool, bool) override { return false; }
    void ClearTags() override;
    bool ZoomEntityId(TGeoFeature*, int64_t, bool, bool, double) override { return false; }
    void ZoomCoordPointScale(const TDPoint& C, double Scale, bool Center) override;
    bool RedrawEnabled() const override;
    void SetRedrawEnabled(bool Value) override;
    void InvalidateMap() override;
    void StopDrawing() override;
    void SetTrackGPSPos(bool Value) override { FTrackGPSPos = Value; }
    void* AutomationMap() override { return static_cast<IMapControl*>(this); }

protected:
    void closeEvent(QCloseEvent* Event) override;

private:
    void Map1AfterPaint(TObject* Sender);
    void Map1MapChange(TObject* Sender);
    void ProjectTitleChanged(TObject* Sender);

    TMapPanel* FMap = nullptr;
    QWidget* FNavBar = nullptr;
    QSplitter* FSplitter = nullptr;
    QWidget* FSideColumn = nullptr;
    QTabWidget* FPageControl = nullptr;
    QTabBar* FTabStrip = nullptr;
    QToolButton* FOpenTabsBtn = nullptr;
    QToolButton* FCloseTabsBtn = nullptr;
    int FTabWidth = 0;
    bool FResizingTabs = false;
    bool FActive = false;
    bool FDoClose = false;
    bool FClosing = false;
    bool FTrackGPSPos = false;
};

}  // namespace tarvik
