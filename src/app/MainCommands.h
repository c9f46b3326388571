// What the main window's menus, drop-down buttons and status bar offer, as plain data the window
// turns into menu items: the recent projects of the File menu, the views and saved locations of
// a project, the other projects to zoom to the same place in, and the coordinate formats; and
// the project commands behind them (open a recent project, close all, save with the right to).
#pragma once

#include "core/MapConst.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarvik {

class TDrawTarget;
class TProject;
class TRecentProjects;

// ---- File menu ----

// At most this many recent projects are listed; "0 All recent projects..." reaches the others.
inline constexpr int RecentMenuLength = 9;

struct TRecentMenuItem {
    std::string Caption;   // "1 " and the path with its ampersands doubled
    std::string Location;  // the path as recorded
};

struct TRecentMenu {
    std::vector<TRecentMenuItem> Items;  // the most recent first
    bool More = false;                   // "0 All recent projects..." follows
};

TRecentMenu RecentProjectsMenu(const TRecentProjects& List);

// A recent-project item chosen by its caption: the open project at that location, else that
// location opened (not secondary); the project is activated. Null when it could not be opened.
TProject* OpenRecentItem(const std::string& Caption);

// "Close all": every open project is asked in order; at the first refusal nothing closes.
bool CloseAllProjects();

// Saves the project when its user may, after offering the log-on when the right is missing;
// otherwise shows why not (with the location when NameLocation). True when it was saved.
bool SaveWithRight(TProject& Project, bool NameLocation);
// Every modified open project, in list order, as SaveWithRight.
void SaveAllModified();

// ---- locator plug-ins ----

class TMapModule;
// The project's plug-in modules that locate (a locate entry or the locator option), in order.
std::vector<TMapModule*> LocatorModules(TProject* Project);
// A locator's menu caption: its name after the first ".", at most 30 characters.
std::string LocatorCaption(const TMapModule& Module);
// The locators of the open projects that Project names as its external projects, each under the
// project's file name without extension; projects without locators are left out.
struct TExternalLocators {
    std::string Caption;
    std::vector<TMapModule*> Modules;
};
std::vector<TExternalLocators> ExternalLocators(TProject* Project);

// ---- Help menu ----

// The online user guide and the product's web site, opened in the browser.
std::string UserGuideAddress();
std::string WebSiteAddress();

// ---- views, saved locations, other projects ----

// An entry of a menu built from project objects: a submenu when Children is not empty or the
// entry is a group, else a command on Target.
struct TObjectMenuEntry {
    std::string Caption;  // ampersands doubled
    void* Target = nullptr;
    bool Enabled = true;
    bool Group = false;
    std::vector<TObjectMenuEntry> Children;
};

// The project's views in order, child views as submenus; only views without children can be
// chosen (Target: the TMapView).
std::vector<TObjectMenuEntry> ViewsMenuEntries(TProject* Project);
// The project's saved locations (Target: the TZoomState); a location limited to a view other
// than ActiveViewId is left out; a group is a submenu without a command of its own.
std::vector<TObjectMenuEntry> GotoMenuEntries(TProject* Project, int32_t ActiveViewId);
// Every open project that is not secondary and not Active, captioned with its location
// (Target: the TProject).
std::vector<TObjectMenuEntry> SameLocationEntries(TProject* Active);
// Shows the same place of Map (the centre of its visible rectangle at its scale) in Other.
void ZoomSameLocation(TDrawTarget& Map, TProject& Other);

// ---- coordinate display ----

// X;Y is offered for a system with a central meridian (captioned with its axes) and while it is
// the format in use.
struct TCoordinateChoices {
    bool XYVisible = false;
    std::string XYCaption = "X;Y";  // the axis abbreviations of a system with a central meridian
    TCoordDisplayFormat Checked = TCoordDisplayFormat::csXY;
};

TCoordinateChoices CoordinateTypeChoices(TProject& Project);

// ---- status bar ----

// The sample texts whose widths (plus 6 pixels) size the coordinate and scale panels.
inline constexpr const char* CoordPanelSample = "-12345678.901; -12345678.901m";
inline constexpr const char* ScalePanelSample = "123456.789x123456.789km";

// The long part of a hint: the text after "|", or all of it.
std::string LongHint(const std::string& Hint);

}  // namespace tarvik
