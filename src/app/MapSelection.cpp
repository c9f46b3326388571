/*
 * Turns feature ids and coordinates sent by windows without a map into selections, tags and zooms
 * on the right project's map, and runs the main window's selection dialogs on the active map. In a
 * run, BeginOn opens the update brackets of a panel and records it in FRunPanels, and EndRun
 * closes the brackets of the recorded panels, so the two must stay paired. FMapProject carries the
 * project from one select to the next. SelectFeatures does the same work in a single call and
 * keeps no run state, with a scope guard to close what it opened.
 */
#include "app/MapSelection.h"

#include "app/Main.h"
#include "app/MapPanel.h"
#include "app/MapWindow.h"
#include "app/SelectionForms.h"
#include "data/SQLConnection.h"
#include "data/SQLCursor.h"
#include "drawing/DrawTarget.h"
#include "drawing/Selections.h"
#include "features/CustomFeatures.h"
#include "features/Entities.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "geometry/CompGeom.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/ScopeGuard.h"
#include "project/MapDatabases.h"
#include "project/Project.h"
#include "project/ProjectList.h"

#include <algorithm>
#include <cstdio>

namespace tarvik {

namespace {

// Connects the project database on first need. The result is null without a project or a project
// database, and callers also test it after a connect.
TSQLConnection* MapSelectionConnectionOf(TProject* Project) {
    TMapDatabase* db = Project ? Project->ProjectDB() : nullptr;
    if (db && !db->SQLConnection()) db->Connect();
    return db ? db->SQLConnection() : nullptr;
}

// The first open project whose project database is Connection.
TProject* MapSelectionProjectOf(TSQLConnection* Connection) {
    if (!Connection) return nullptr;
    for (int i = 0; i < Projects().Count(); ++i) {
        TProject* p = Projects().GetProject(i);
        TMapDatabase* db = p ? p->ProjectDB() : nullptr;
        if (db && db->SQLConnection() == Connection) return p;
    }
    return nullptr;
}

// Wider than MapSelectionProjectOf: the databases listed in the project count too, not just its
// project database. Nothing is connected here, since a database with a null connection cannot
// equal the non-null one asked for.
bool MapSelectionUses(TProject* Project, TSQLConnection* Connection) {
    if (!Project || !Connection) return false;
    TMapDatabase* db = Project->ProjectDB();
    if (db && db->SQLConnection() == Connection) return true;
    TMapDatabases* all = Project->Databases();
    for (int i = 0; all && i < all->Count(); ++i)
        if (all->GetItem(i)->SQLConnection() == Connection) return true;
    return false;
}

// The class of a feature that is not deleted, -1 for none.
int32_t MapSelectionClassOf(TSQLCursor& Query, int64_t FeatureId) {
    // The reset before binding and the one after the fetch let one cursor serve a whole list of
    // ids in turn.
    Query.Reset();
    Query.SetInt64(0, FeatureId);
    const int32_t id = Query.Fetch() && !Query.IsNull(0) ? Query.GetInteger(0) : -1;
    Query.Reset();
    return id;
}

// The Deleted test is what keeps deleted features out of both runs and SelectFeatures: they give
// no row, just like an unknown id.
const char* const MapSelectionClassSQL = "SELECT FeatureClassId FROM features WHERE FeatureId=? AND Deleted IS NULL";

}  // namespace

// The cast gives null when no map is active or the active window is of another type, so callers
// must test the result.
TMapPanel* TMainMapSelection::ActivePanel() const {
    auto* window = dynamic_cast<TMDIChild*>(FForm.ActiveMap());
    return window ? window->Map() : nullptr;
}

TMapPanel* TMainMapSelection::PanelOf(TProject* Project) {
    if (!Project) return nullptr;
    TMDIChild* window = FForm.MapWindowOf(Project);
    if (!window) {
        FForm.ActivateMap(Project);
        // Looked up again because activating the project may have made its window; it can still be
        // null.
        window = FForm.MapWindowOf(Project);
    }
    return window ? window->Map() : nullptr;
}

void TMainMapSelection::BeginOn(TMapPanel* Panel) {
    if (!Panel || !Panel->DrawTarget()) return;
    // A panel already in the run is left alone: a second BeginUpdate would lack its EndUpdate, and
    // the clearing below would drop the features selected so far.
    if (std::find(FRunPanels.begin(), FRunPanels.end(), Panel) != FRunPanels.end()) return;
    TDrawTarget* target = Panel->DrawTarget();
    target->Selections().BeginUpdate();
    target->Tags().BeginUpdate();
    target->Selections().Clear();
    target->Tags().Clear();
    FRunPanels.push_back(Panel);
    // The cursor is set once however many panels join the run, and FCursorSet tells EndRun to put
    // it back.
    if (!FCursorSet) {
        UIServices().SetScreenCursor(crHourGlass);
        FCursorSet = true;
    }
}

void TMainMapSelection::OnBeginMap(TSQLConnection* Connection) {
    // A run that was never ended is closed first, or its panels would stay inside their update
    // brackets. With no run open this does nothing.
    EndRun();
    FMapProject = MapSelectionProjectOf(Connection);
    BeginOn(PanelOf(FMapProject));
}

void TMainMapSelection::OnSelectMap(int64_t FeatureId, TSQLConnection* Connection) {
    // A null connection stays with the project of the run. Another project's connection switches
    // over in mid-run: after a begin on A and a select on B, FRunPanels holds both panels, and
    // both stay bracketed until the run ends.
    if (Connection && !(FMapProject && MapSelectionConnectionOf(FMapProject) == Connection)) {
        FMapProject = MapSelectionProjectOf(Connection);
        if (!FMapProject) return;
        BeginOn(PanelOf(FMapProject));
    }
    if (!FMapProject) return;
    TSQLConnection* connection = MapSelectionConnectionOf(FMapProject);
    TMDIChild* window = FForm.MapWindowOf(FMapProject);
    TMapPanel* panel = window ? window->Map() : nullptr;
    if (!connection || !panel || !panel->DrawTarget()) return;
    // Does nothing for a panel already in the run. It matters when the begin found no usable panel
    // or when a select comes without a begin.
    BeginOn(panel);
    auto query = connection->GetCursor(MapSelectionClassSQL, {FeatureId});
    if (!query->Fetch() || query->IsNull(0)) return;
    TGeoFeature* feature = FMapProject->GeoFeatures()->GetByFeatureClassId(query->GetInteger(0), true);
    if (!feature) return;
    TDrawTarget* target = panel->DrawTarget();
    // Only a selection that Add really returned gets a tag.
    if (TSelection* selection = target->Selections().Add(feature, FeatureId)) target->Tags().AddSelection(selection);
}

void TMainMapSelection::EndRun() {
    std::vector<TMapPanel*> panels;
    // The swap empties FRunPanels before any call leaves this method, so an EndRun reached from
    // one of those calls would not close the same brackets again.
    panels.swap(FRunPanels);
    TMapPanel* zoomed = nullptr;
    for (TMapPanel* panel : panels) {
        // A window closed during the run is gone from the main window's list.
        bool alive = false;
        // Compares addresses only. The panel must not be dereferenced before it is found here,
        // since it may have been destroyed with its window.
        for (TMDIChild* w : FForm.MapWindows()) alive = alive || w->Map() == panel;
        if (!alive || !panel->DrawTarget()) continue;
        TDrawTarget* target = panel->DrawTarget();
        target->Selections().EndUpdate();
        target->Tags().EndUpdate();
        // The last panel in run order that has a selection is the one shown. With 3 features on A
        // and none on B, A is activated although B joined later.
        if (target->Selections().Count() > 0) zoomed = panel;
        panel->Invalidate();
    }
    // Waits until the brackets of every panel are closed, so the zoom works on finished tags.
    if (zoomed) {
        FForm.ActivateMap(zoomed->Project());
        zoomed->ZoomTags();
    }
    if (FCursorSet) {
        UIServices().SetScreenCursor(crDefault);
        FCursorSet = false;
    }
}

// FMapProject is kept, so MapProject still names the project after the run.
void TMainMapSelection::OnEndMap() { EndRun(); }

// Returns whether the point lies on the map, in either order of its coordinates. With Test set it
// only answers and changes nothing.
bool TMainMapSelection::OnGotoMap(double Lat, double Lon, bool Test) {
    TMapPanel* panel = ActivePanel();
    if (!panel || !panel->DrawTarget()) return false;
    TDrawTarget* target = panel->DrawTarget();
    const TDRect r = target->GetMaxVisibleRect(1.2);
    // X is the longitude and Y the latitude. The min and max make the test work whichever way
    // round the rectangle's edges are stored.
    const auto inside = [&](double X, double Y) {
        return X >= std::min(r.Left, r.Right) && X <= std::max(r.Left, r.Right) && Y >= std::min(r.Top, r.Bottom) &&
               Y <= std::max(r.Top, r.Bottom);
    };
    bool found = inside(Lon, Lat);
    // Takes the pair as swapped only when the given order misses. On a map with X 3 to 7 and Y 50
    // to 54, Lat 5 and Lon 52 miss, but the swapped pair fits and becomes Lat 52, Lon 5.
    if (!found && inside(Lat, Lon)) {
        std::swap(Lat, Lon);
        found = true;
    }
    if (found && !Test) {
        char text[96];
        // The label puts latitude first, while the calls below take X, the longitude, first.
        // 52.3702 is written as 52.37.
        std::snprintf(text, sizeof text, "%6.2f; %6.2f", Lat, Lon);
        target->Tags().AddTag(text, Lon, Lat);
        target->ZoomCoordPointScale(Lon, Lat, 5000, true);
        if (TProject* project = panel->Project()) project->Activate();
        panel->Invalidate();
    }
    return found;
}

TProject* TMainMapSelection::FindProject(TSQLConnection* Connection) {
    if (!Connection) return nullptr;
    TMapPanel* active = ActivePanel();
    TProject* own = active ? active->Project() : nullptr;
    // The active map's project wins when several projects use the same connection.
    if (MapSelectionUses(own, Connection)) return own;
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < Projects().Count(); ++i) {
            TProject* p = Projects().GetProject(i);
            // The first pass takes the projects that are not secondary and the second pass the
            // secondary ones, so a secondary project is found only when no other uses the
            // connection.
            if (!p || p == own || p->IsSecondary() != (pass == 1)) continue;
            if (MapSelectionUses(p, Connection)) return p;
        }
    return nullptr;
}

void TMainMapSelection::SelectFeatures(TProject* Project, const std::vector<int64_t>& FIds) {
    TSQLConnection* connection = MapSelectionConnectionOf(Project);
    if (!connection || FIds.empty()) return;
    std::vector<int32_t> classes;
    {
        // The 0 only fills the parameter; MapSelectionClassOf binds each real id. The classes keep
        // the order of FIds, and the loop below relies on equal indexes.
        auto query = connection->GetCursor(MapSelectionClassSQL, {int64_t{0}});
        for (int64_t id : FIds) classes.push_back(MapSelectionClassOf(*query, id));
    }
    // When none of the ids exists any more, the method leaves before anything is cleared, and the
    // present selection stays.
    if (std::all_of(classes.begin(), classes.end(), [](int32_t c) { return c < 0; })) return;
    // The project's own window takes the features, as a run does.
    TMapPanel* panel = PanelOf(Project);
    if (!panel || !panel->DrawTarget()) return;
    TDrawTarget* target = panel->DrawTarget();
    target->Selections().BeginUpdate();
    target->Tags().BeginUpdate();
    UIServices().SetScreenCursor(crHourGlass);
    // Runs on every way out, also when a lookup throws. The brackets are closed before the zoom,
    // and the cursor comes back last.
    TScopeGuard finish([&] {
        target->Selections().EndUpdate();
        target->Tags().EndUpdate();
        target->ZoomTags(0);
        FForm.ActivateMap(Project);
        panel->Invalidate();
        UIServices().SetScreenCursor(crDefault);
    });
    target->Selections().Clear();
    target->Tags().Clear();
    int32_t lastClass = -2;
    TGeoFeature* feature = nullptr;
    for (size_t i = 0; i < FIds.size(); ++i) {
        // The class is looked up only when it changes: 7, 7, -1, 7 takes two lookups, and the -1
        // sets feature to null so that the id is skipped.
        if (classes[i] != lastClass) {
            lastClass = classes[i];
            feature = lastClass >= 0 ? Project->GeoFeatures()->GetByFeatureClassId(lastClass, true) : nullptr;
        }
        if (!feature) continue;
        if (TSelection* selection = target->Selections().Add(feature, FIds[i])) target->Tags().AddSelection(selection);
    }
}

// The hooks hold a plain pointer to this object, which must outlive their use.
TMapSelectionHooks TMainMapSelection::Hooks() {
    TMapSelectionHooks hooks;
    hooks.OnBeginMap = [this](TSQLConnection* c) { OnBeginMap(c); };
    hooks.OnSelectMap = [this](int64_t id, TSQLConnection* c) { OnSelectMap(id, c); };
    hooks.OnEndMap = [this] { OnEndMap(); };
    hooks.OnGotoMap = [this](double lat, double lon, bool test) { return OnGotoMap(lat, lon, test); };
    hooks.FindProject = [this](TSQLConnection* c) { return FindProject(c); };
    hooks.SelectFeatures = [this](TProject* p, const std::vector<int64_t>& ids) { SelectFeatures(p, ids); };
    return hooks;
}



// ---- the main window's selection commands on the active map ----

namespace {

// Gives a panel only when it has both a draw target and a project, so the commands below use both
// without testing.
TMapPanel* MainSelectionPanel(TMainForm& Form) {
    auto* window = dynamic_cast<TMDIChild*>(Form.ActiveMap());
    TMapPanel* panel = window ? window->Map() : nullptr;
    return panel && panel->DrawTarget() && panel->Project() ? panel : nullptr;
}

// Bulk selections keep their entities in the set without items: the set tells what is selected.
bool MainSelectionHasPolys(TSelections& Selections) {
    // Judges by the types a class allows, not by the chosen shapes: a class that allows polygons
    // counts even if only its points are selected.
    TEntities& set = Selections.Entities();
    for (int32_t i = 0; i < set.FeatureCount(); ++i)
        if (TCustomFeature* f = set.GetFeatures(i); f && f->GetAllowedTypes().Contains(TFeatureType5::ft5Polygons))
            return true;
    return false;
}

}  // namespace

void TMainForm::AttributeSelect() {
    TMapPanel* panel = MainSelectionPanel(*this);
    if (!panel) return;
    TDrawTarget* target = panel->DrawTarget();
    TAttributeSelectForm form(false, this);
    form.SetProject(panel->Project());
    // The operators combine the result with the present selection, so they are offered only when
    // there is one.
    form.Operators().SetEnabled(target->Selections().Entities().Count() > 0);
    if (form.exec() != QDialog::Accepted) return;
    try {
        if (form.Logic().HasCondition())
            target->Selections().AttributeSelect(form.Table(), form.Text(), form.Operator());
    } catch (const Exception& e) {
        // The error is shown and the command goes on, so the map is still zoomed and painted for
        // whatever is selected now.
        UIServices().ShowException(e.Message());
    }
    target->ZoomToSelection(0);
    panel->Invalidate();
}

void TMainForm::ProximitySelect() {
    TMapPanel* panel = MainSelectionPanel(*this);
    if (!panel) return;
    TDrawTarget* target = panel->DrawTarget();
    // Counts the entities of the set, not the selection items, because a bulk selection has no
    // items.
    if (target->Selections().Entities().Count() == 0) {
        ShowMessage("Select a feature");
        return;
    }
    TProximitySelectForm form(this);
    form.SetProject(panel->Project());
    if (form.exec() != QDialog::Accepted) return;
    try {
        target->Selections().ProximitySelect(form.Features(), form.Buffer(), form.Outside(), form.Complete(),
                                             form.Operator());
    } catch (const Exception& e) {
        UIServices().ShowException(e.Message());
    }
    // The tags belong to the earlier selection, so they go even when the selecting failed.
    target->Tags().Clear();
    panel->Invalidate();
}

void TMainForm::ContainmentSelect() {
    TMapPanel* panel = MainSelectionPanel(*this);
    if (!panel) return;
    TDrawTarget* target = panel->DrawTarget();
    // Containment is measured against the selected features, so an empty selection ends the
    // command before the dialog opens.
    if (target->Selections().Entities().Count() == 0) {
        ShowMessage("Select a feature");
        return;
    }
    TContainmentSelectForm form(this);
    form.SelectionHasPolys = MainSelectionHasPolys(target->Selections());
    form.SetProject(panel->Project());
    if (form.exec() != QDialog::Accepted) return;
    try {
        target->Selections().ContainmentSelect(form.Features(), form.Buffer(), form.ContainedBy(), form.Outside(),
                                               form.Partial(), form.PartialPercentage(), form.ContainedByMode(),
                                               form.SelectionOp());
    } catch (const Exception& e) {
        UIServices().ShowException(e.Message());
    }
    target->Tags().Clear();
    panel->Invalidate();
}

}  // namespace tarvik
