// The main window's side of the map-selection hooks: windows without a map (scripts, the
// locate-features window, the information panel, the SQL result window) select features by
// feature id and jump to coordinates on the map of the project the features belong to.
//
// A run (begin, selects, end) works on the map window of the project whose project database
// the run names: a run for another project's connection selects there, not in the window that
// happens to be active. Deleted features are never selected.
#pragma once

#include "projectdb/MapSelectionHooks.h"

#include <cstdint>
#include <vector>

namespace tarvik {

class TDrawTarget;
class TMainForm;
class TMapPanel;
class TProject;
class TSQLConnection;

class TMainMapSelection {
public:
    explicit TMainMapSelection(TMainForm& Form) : FForm(Form) {}

    void OnBeginMap(TSQLConnection* Connection);
    void OnSelectMap(int64_t FeatureId, TSQLConnection* Connection);
    void OnEndMap();
    bool OnGotoMap(double Lat, double Lon, bool Test);
    TProject* FindProject(TSQLConnection* Connection);
    void SelectFeatures(TProject* Project, const std::vector<int64_t>& FIds);

    // The hooks bound to this object.
    TMapSelectionHooks Hooks();
    TProject* MapProject() const { return FMapProject; }

private:
    // The map panel of Project's window, made when the project has none yet; null without.
    TMapPanel* PanelOf(TProject* Project);
    TMapPanel* ActivePanel() const;
    // Starts the run on Panel: update brackets opened, selection and tags cleared.
    void BeginOn(TMapPanel* Panel);
    void EndRun();

    TMainForm& FForm;
    TProject* FMapProject = nullptr;
    std::vector<TMapPanel*> FRunPanels;
    bool FCursorSet = false;
};

}  // namespace tarvik
