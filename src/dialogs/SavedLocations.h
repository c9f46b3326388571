// What the saved-location and zoom-to-scale dialogs do apart from their windows: the name
// proposed for a new location, the groups a location can go into, the kind of location the radio
// buttons make, and the scale text the zoom-to-scale dialog starts with.
#pragma once

#include <string>
#include <vector>

namespace tarvik {

class TDrawTarget;
class TMapView;
class TProject;
class TZoomState;
class TZoomStates;

// View's name, "#" and the smallest number from 1 up that names no location usable in View.
std::string ProposeZoomStateName(const TZoomStates& States, TMapView* View);
// The whole part of a scale as a plain number: 2500.7 gives "2500".
std::string ZoomScaleText(double Scale);

// The saved-location dialog: a new location from a draw target's position, or an existing one.
class TSaveZoomLogic {
public:
    enum TKind { zkCenterScale, zkExtents, zkScaleOnly, zkGroup };
    struct TGroupEntry {
        std::string Text;  // the name, indented by two blanks a level
        TZoomState* Group = nullptr;
    };

    // Editing State, or (State null) a new location at DrawTarget's position.
    void Load(TZoomState* State, TDrawTarget* DrawTarget);
    TProject* Project() const;
    bool Editing() const { return FState != nullptr; }

    std::string Name;
    bool ActivateView = true;
    TMapView* View = nullptr;
    std::string ViewText() const;
    void SetView(TMapView* Value);  // the view chooser's answer: also checks ActivateView
    bool LimitView = false;
    TKind Kind = zkCenterScale;
    std::vector<TGroupEntry> Groups;  // an empty entry first
    int GroupIndex = 0;

    // OK: false (the dialog stays) for an empty name; otherwise renames or makes the location
    // and writes its flags.
    bool Accept();
    TZoomState* State() const { return FState; }

private:
    void AddGroups(TZoomStates* States, int Depth);

    TZoomState* FState = nullptr;
    TDrawTarget* FDrawTarget = nullptr;
};

}  // namespace tarvik
