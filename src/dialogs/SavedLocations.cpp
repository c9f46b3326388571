/*
 * Backs the saved-location dialog: it fills the choices from an existing location or from a draw
 * target's active view, and writes them back on acceptance. Load must run first, because the later
 * steps use the state, target and group list it keeps. A new location is made in the project's
 * list or in a chosen group, and its flags are set afterwards. An existing one gets just its name,
 * view and view limit changed.
 */
#include "dialogs/SavedLocations.h"

#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "drawing/ZoomStates.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace tarvik {

// With "Main#1" and "Main#2" taken for a view named "Main", the loop returns "Main#3". Without a
// view the base is empty and the first candidate is "#1".
std::string ProposeZoomStateName(const TZoomStates& States, TMapView* View) {
    const std::string base = View ? View->GetName() : std::string();
    for (int n = 1;; ++n) {
        std::string name = base + "#" + std::to_string(n);
        if (!States.GetByName(name, View)) return name;
    }
}

std::string ZoomScaleText(double Scale) {
    if (!std::isfinite(Scale)) return "0";
    const double whole = std::trunc(Scale);
    // The bound stays below the int64_t maximum, about 9.22e18, because casting a larger double
    // would be undefined.
    if (std::fabs(whole) < 9.0e18) return std::to_string(static_cast<int64_t>(whole));
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.0f", whole);
    return buffer;
}

TProject* TSaveZoomLogic::Project() const {
    if (FDrawTarget && FDrawTarget->Project()) return FDrawTarget->Project();
    return FState ? FState->Project() : nullptr;
}

void TSaveZoomLogic::AddGroups(TZoomStates* States, int Depth) {
    if (!States) return;
    for (int i = 0; i < States->Count(); ++i) {
        TZoomState* state = States->GetItem(i);
        if (!state->IsGroup()) continue;
        // The size before the push is the index the parent group is about to get, so the dialog
        // opens on the group that holds the edited location.
        if (FState && state->ChildStates() && state->ChildStates()->IndexOf(FState) >= 0)
            GroupIndex = static_cast<int>(Groups.size());
        Groups.push_back({std::string(2 * Depth, ' ') + state->GetName(), state});
        AddGroups(state->ChildStates(), Depth + 1);
    }
}

void TSaveZoomLogic::Load(TZoomState* State, TDrawTarget* DrawTarget) {
    FState = State;
    FDrawTarget = DrawTarget;
    // Entry 0 stands for no group, so it must be in place before AddGroups computes indexes.
    Groups.assign(1, TGroupEntry());
    GroupIndex = 0;
    if (TProject* project = Project()) AddGroups(project->ZoomStates(), 1);
    TMapView* active = DrawTarget ? DrawTarget->ActiveView() : nullptr;
    if (State) {
        Name = State->GetName();
        ActivateView = State->ViewId() >= 0 || State->View();
        View = State->View() ? State->View() : active;
        LimitView = State->LimitView();
        // The last kind that applies wins, as the radio buttons are set one after another.
        if (State->UseScale() && !State->ScaleOnly()) Kind = zkCenterScale;
        if (!State->UseScale()) Kind = zkExtents;
        if (State->ScaleOnly()) Kind = zkScaleOnly;
        if (State->IsGroup()) Kind = zkGroup;
    } else {
        TProject* project = Project();
        Name = project && project->ZoomStates() ? ProposeZoomStateName(*project->ZoomStates(), active) : std::string();
        View = active;
        ActivateView = true;
        LimitView = false;
        Kind = zkCenterScale;
    }
}

std::string TSaveZoomLogic::ViewText() const { return View ? View->GetName() : std::string(); }

void TSaveZoomLogic::SetView(TMapView* Value) {
    View = Value;
    ActivateView = true;
}

bool TSaveZoomLogic::Accept() {
    Name = Trim(Name);
    if (Name.empty()) return false;
    TZoomState* state = FState;
    const bool made = !state;
    if (state) {
        state->SetName(Name);
    } else {
        TProject* project = Project();
        if (!FDrawTarget || !project || !project->ZoomStates()) return false;
        TZoomStates* list = project->ZoomStates();
        // Index 0 or an entry without a group leaves the new location in the project's top list.
        if (GroupIndex > 0 && GroupIndex < static_cast<int>(Groups.size()) && Groups[GroupIndex].Group)
            list = Groups[GroupIndex].Group->ChildStates();
        state = list->New(Name, View, FDrawTarget);
        if (!state) return false;
        // From here on Editing() is true, and another Accept would change this location rather
        // than make a second one.
        FState = state;
    }
    if (!made) {
        // An edited location keeps its kind: the dialog shows it but cannot change it.
        state->SetView(ActivateView ? View : nullptr);
        // A limit is stored only together with a view to activate.
        state->SetLimitView(LimitView && ActivateView && View);
        return true;
    }
    switch (Kind) {
    case zkExtents:
        state->SetUseScale(false);
        state->SetScaleOnly(false);
        break;
    case zkScaleOnly:
        state->SetUseScale(true);
        state->SetScaleOnly(true);
        break;
    // Covers the centre-and-scale kind and groups; a group differs only by the flag set below.
    default:
        state->SetUseScale(true);
        state->SetScaleOnly(false);
    }
    state->SetView(ActivateView ? View : nullptr);
    state->SetLimitView(LimitView && ActivateView && View);
    state->SetIsGroup(Kind == zkGroup);
    return true;
}

}  // namespace tarvik
