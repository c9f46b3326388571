/*
 * Turns the global list of open projects, the recent projects and a project's views, saved
 * locations and plug-in modules into captions with targets, and carries out the commands behind
 * them. The lists are read afresh on each call, but the targets are bare pointers to the projects'
 * own objects, so a result is good only while those objects live. Recent paths, view and location
 * names get their ampersands escaped on the way out, and OpenRecentItem reverses that to find the
 * path again.
 */
#include "app/MainCommands.h"

#include "app/CommonDialogs.h"
#include "crs/CenterLonProjection.h"
#include "crs/CustomProjection.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "drawing/ZoomStates.h"
#include "platform/os/UIServices.h"
#include "project/PluginModules.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "project/RecentProjects.h"

#include <algorithm>
#include <filesystem>

namespace tarvik {

TRecentMenu RecentProjectsMenu(const TRecentProjects& List) {
    TRecentMenu Menu;
    // The list keeps the most recent last.
    const int Shown = std::min(List.Count(), RecentMenuLength);
    for (int i = 0; i < Shown; ++i) {
        // With 12 projects recorded, i = 0 takes item 11 as "1 ..." and i = 8 takes item 3 as "9
        // ...". The number stays one digit long, which OpenRecentItem relies on when it cuts two
        // characters.
        const std::string& Path = List.GetItem(List.Count() - 1 - i)->Path;
        Menu.Items.push_back({std::to_string(i + 1) + " " + EscapeAmpersands(Path), Path});
    }
    Menu.More = List.Count() > RecentMenuLength;
    return Menu;
}

TProject* OpenRecentItem(const std::string& Caption) {
    // The caption is the item's number, a blank and the escaped location.
    if (Caption.size() < 3) return nullptr;
    const std::string Location = UnescapeAmpersands(Caption.substr(2));
    // A project that is already open is reused; the location is added only when the lookup finds
    // none.
    TProject* Project = Projects().GetByLocation(Location);
    if (!Project) Project = Projects().AddRecent(Location);
    if (Project) Project->Activate();
    return Project;
}

bool CloseAllProjects() {
    TProjects& List = Projects();
    // All projects are asked before the first is closed, so a refusal by the third of five leaves
    // all five open.
    for (int i = 0; i < List.Count(); ++i)
        if (!List.GetProject(i)->CanClose()) return false;
    List.CloseAll();
    return true;
}

bool SaveWithRight(TProject& Project, bool NameLocation) {
    // The right is tested again after the log-on, because the dialog may end without granting it.
    if (!Project.CapabilitySupported(TCapability::capSave)) Project.UserLogonDlg();
    if (Project.CapabilitySupported(TCapability::capSave)) return Project.Save();
    std::string Text =
        "The security feature of this map indicates that the current user may not save changes to this project.";
    if (NameLocation) Text += " (" + Project.Location() + ")";
    ShowMessage(Text);
    return false;
}

void SaveAllModified() {
    TProjects& List = Projects();
    // Saving may change the list's order of modified projects, not its members.
    std::vector<TProject*> Modified;
    for (int i = 0; i < List.Count(); ++i)
        if (List.GetProject(i)->Modified()) Modified.push_back(List.GetProject(i));
    // The result is not used: after a refusal or a failed save the loop goes on with the next
    // project.
    for (TProject* Project : Modified) SaveWithRight(*Project, true);
}

std::vector<TMapModule*> LocatorModules(TProject* Project) {
    std::vector<TMapModule*> List;
    TMapModules* Modules = Project ? Project->Modules() : nullptr;
    // A null project gives null Modules, which ends the loop at once and returns an empty list.
    for (int i = 0; Modules && i < Modules->Count(); ++i) {
        TMapModule* Module = Modules->GetItem(i);
        if (Module->LocateEntryProc() || Module->Options().Contains(TPluginOption::poLocator)) List.push_back(Module);
    }
    return List;
}

std::string LocatorCaption(const TMapModule& Module) {
    std::string Name = Module.GetName();
    // Only the first dot counts: "Tools.Find.Parcel" becomes "Find.Parcel", and a name without a
    // dot stays whole.
    const size_t Dot = Name.find('.');
    if (Dot != std::string::npos) Name = Name.substr(Dot + 1);
    return Name.substr(0, 30);
}

std::vector<TExternalLocators> ExternalLocators(TProject* Project) {
    std::vector<TExternalLocators> List;
    TStrings* Locations = Project ? Project->ExternalProjects() : nullptr;
    for (int i = 0; Locations && i < Locations->Count(); ++i) {
        TProject* External = Projects().GetByLocation(Locations->Strings(i));
        // External projects that are not open are passed over, not opened for the menu's sake.
        if (!External || !External->IsOpen()) continue;
        std::vector<TMapModule*> Modules = LocatorModules(External);
        if (Modules.empty()) continue;
        // A location "maps/Town.prj" is captioned "Town".
        List.push_back({std::filesystem::path(External->Location()).stem().string(), std::move(Modules)});
    }
    return List;
}

std::string UserGuideAddress() { return "https://www.tarvikgis.org/guide/"; }

std::string WebSiteAddress() { return "https://www.tarvikgis.org/"; }

namespace {

void AddViews(std::vector<TObjectMenuEntry>& Entries, TMapViews* Views) {
    if (!Views) return;
    for (int i = 0; i < Views->Count(); ++i) {
        TMapView* View = Views->GetItem(i);
        TObjectMenuEntry Entry;
        Entry.Caption = EscapeAmpersands(View->GetName());
        Entry.Target = View;
        AddViews(Entry.Children, View->ChildViews());
        // A view with children becomes a submenu, so its own Target is not used by the menu.
        Entry.Group = !Entry.Children.empty();
        Entries.push_back(std::move(Entry));
    }
}

void AddStates(std::vector<TObjectMenuEntry>& Entries, TZoomStates* States, int32_t ActiveViewId) {
    if (!States) return;
    for (int i = 0; i < States->Count(); ++i) {
        TZoomState* State = States->GetItem(i);
        // -1 marks a location not tied to a view. A group tied to another view is dropped together
        // with its children.
        if (State->ViewId() != -1 && State->ViewId() != ActiveViewId) continue;
        TObjectMenuEntry Entry;
        Entry.Caption = EscapeAmpersands(State->GetName());
        Entry.Target = State;
        Entry.Group = State->IsGroup();
        // The group mark comes from the state itself, so a group whose children are all filtered
        // out remains as an empty submenu.
        if (Entry.Group) AddStates(Entry.Children, State->ChildStates(), ActiveViewId);
        Entries.push_back(std::move(Entry));
    }
}

}  // namespace

std::vector<TObjectMenuEntry> ViewsMenuEntries(TProject* Project) {
    std::vector<TObjectMenuEntry> Entries;
    if (Project) AddViews(Entries, Project->Views());
    return Entries;
}

std::vector<TObjectMenuEntry> GotoMenuEntries(TProject* Project, int32_t ActiveViewId) {
    std::vector<TObjectMenuEntry> Entries;
    if (Project) AddStates(Entries, Project->ZoomStates(), ActiveViewId);
    return Entries;
}

std::vector<TObjectMenuEntry> SameLocationEntries(TProject* Active) {
    std::vector<TObjectMenuEntry> Entries;
    TProjects& List = Projects();
    for (int i = 0; i < List.Count(); ++i) {
        TProject* Project = List.GetProject(i);
        if (Project == Active || Project->IsSecondary() || !Project->IsOpen()) continue;
        Entries.push_back({EscapeAmpersands(Project->Location()), Project, true, false, {}});
    }
    return Entries;
}

void ZoomSameLocation(TDrawTarget& Map, TProject& Other) {
    TProject* Active = Map.Project();
    if (!Active) return;
    const TDRect& R = Map.VisibleRect();
    // With Left = 100 and Right = 300 the centre's X is 200. The point is converted only when both
    // projects have a projection; otherwise the coordinates are passed on unchanged.
    TDPoint Centre{(R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2};
    if (TCustomProjection* Target = Other.Projection())
        if (TCustomProjection* Source = Active->Projection()) Target->ConvertPoint(Centre, *Source);
    Other.Activate(Centre, Map.Scale());
}

TCoordinateChoices CoordinateTypeChoices(TProject& Project) {
    TCoordinateChoices Choices;
    Choices.Checked = Project.CoordDisplayFormat();
    // X;Y stays offered while it is the format in use, so the popup always shows a check.
    Choices.XYVisible = Choices.Checked == TCoordDisplayFormat::csXY;
    auto* System = dynamic_cast<TCenterLonSpheroidProjection*>(Project.Projection());
    // The second projection is consulted only when the first is not of the central-meridian kind.
    if (!System) System = dynamic_cast<TCenterLonSpheroidProjection*>(Project.Projection2());
    if (System) {
        Choices.XYVisible = true;
        // The system's own axes, whatever format the coordinates are shown in now.
        const std::string A1 = System->Axis1Abbrev.empty() ? "X" : System->Axis1Abbrev;
        // Abbreviations "E" and "N" give the caption "E; N"; each empty one falls back to its own
        // letter.
        const std::string A2 = System->Axis2Abbrev.empty() ? "Y" : System->Axis2Abbrev;
        Choices.XYCaption = A1 + "; " + A2;
    }
    return Choices;
}

std::string LongHint(const std::string& Hint) {
    const size_t Bar = Hint.find('|');
    // "Save|Save the project" gives "Save the project", and a hint ending in the bar gives an
    // empty text.
    return Bar == std::string::npos ? Hint : Hint.substr(Bar + 1);
}

}  // namespace tarvik
