// The map panel's dialogs for finding features by key or label and for saved locations and
// scales.
#include "app/LocateFeaturesForm.h"
#include "app/LocateKeyForms.h"
#include "app/Main.h"
#include "app/MainCommands.h"
#include "app/MapPanel.h"
#include "app/MapWindow.h"
#include "app/NavigationBars.h"
#include "app/SavedLocationForms.h"
#include "app/SelectionForms.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "drawing/ZoomStates.h"
#include "platform/gui/MenuCommands.h"
#include "platform/gui/QtServices.h"
#include "platform/rtl/Classes.h"
#include "project/PluginModules.h"
#include "project/Project.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>

#include <cmath>

namespace tarvik {

namespace {

// Shared body of FindDlg and FindLabelDlg; Label only picks the form class. The form is modal, and
// the map is redrawn after it closes however it was closed.
void MapLocateByKey(TMapPanel& Panel, bool Label) {
    TProject* project = Panel.Project();
    if (!project) return;
    std::unique_ptr<TLocateKeyForm> form =
        Label ? std::make_unique<TLocateLabelForm>(&Panel) : std::make_unique<TLocateKeyForm>(&Panel);
    // Without a standard target the form gets no view. The target set next is the primary map
    // where there is one, else the panel's own.
    form->SetView(Panel.StdDrawTarget() ? Panel.StdDrawTarget()->ActiveView() : nullptr);
    form->SetDrawTarget(Panel.PrimaryMap() ? Panel.PrimaryMap() : Panel.DrawTarget());
    form->SetViews(project->Views());
    form->exec();
    Panel.Invalidate();
}

}  // namespace

void TMapPanel::FindDlg() { MapLocateByKey(*this, false); }
void TMapPanel::FindLabelDlg() { MapLocateByKey(*this, true); }

void TMapPanel::ZoomSavedDlg() {
    TZoomStates* states = FProject ? FProject->ZoomStates() : nullptr;
    TDrawTarget* target = FStdDrawTarget.get();
    if (!states || states->Count() == 0 || !target) return;
    TZoomSavedForm form(this);
    TStringList names;
    // Only the names for the active view are offered, and the lookup after the dialog must pass
    // the same view to find them again.
    states->GetNames(names, target->ActiveView());
    for (int i = 0; i < names.Count(); ++i) form.ComboBox1->addItem(QStr(names[i]));
    // The first row is selected after sorting, so the dialog opens on the alphabetically first
    // name.
    form.ComboBox1->model()->sort(0);
    form.ComboBox1->setCurrentIndex(0);
    if (form.exec() != QDialog::Accepted) return;
    // Looked up by text, because sorting has broken the link between a row and its place in names.
    TZoomState* state = states->GetByName(StdStr(form.ComboBox1->currentText()), target->ActiveView());
    if (!state) return;
    // The location is restored as it was saved: centre and scale, or the visible rectangle.
    target->ZoomToSaved(state, !form.CheckBox1->isChecked());
    Invalidate();
}

void TMapPanel::SaveZoomDlg() {
    if (!FStdDrawTarget || !FProject) return;
    TSaveZoomForm form(this);
    form.SetDrawTarget(FStdDrawTarget.get());
    form.exec();
}

void TMapPanel::ZoomToScaleDlg(const TDPoint& Pos, bool Current) {
    TDrawTarget* target = FStdDrawTarget.get();
    if (!target) return;
    // The dialog starts from a whole number: a scale of 2500.7 is offered as 2500.
    double scale = std::trunc(target->Scale());
    const TDRect& r = target->VisibleRect();
    // Current takes the middle of the visible rectangle and ignores Pos: edges at 100 and 300 give
    // 200.
    double x = Current ? (r.Left + r.Right) / 2 : Pos.X;
    double y = Current ? (r.Top + r.Bottom) / 2 : Pos.Y;
    if (!ZoomScaleDlg(FProject, scale, x, y)) return;
    target->ZoomCoordPointScale(x, y, scale, true);
    Invalidate();
}

// ---- the map window's locate commands ----

void TMDIChild::BuildLocateMenu() {
    FLocateMenu = FMainMenu->addMenu("Locate");
    FLocateMenu->setObjectName("LocateItem");
    // Has to remain the first entry, since LocateItemClick keeps index 0 and removes whatever
    // follows it.
    AddCommand(FLocateMenu, "Features...", [this] { Features1Click(); });
    OnMenuShow(FLocateMenu, this, [this] { LocateItemClick(); });
}

void TMDIChild::LocateItemClick() {
    // Everything after "Features..." is rebuilt: the project's locator plug-ins.
    const QList<QAction*> Items = FLocateMenu->actions();
    // Items is a copy of the action list, so removing entries does not disturb the loop. Deletion
    // is put off to the event loop, because this runs while the menu is being shown.
    for (qsizetype i = 1; i < Items.size(); ++i) {
        FLocateMenu->removeAction(Items[i]);
        Items[i]->deleteLater();
    }
    // The command holds the bare Module pointer, so a module must outlive its entry, that is,
    // until the menu is next rebuilt. FMap is tested at the click, not when the entry is made.
    auto AddLocator = [this](QMenu* Into, TMapModule* Module) {
        AddCommand(Into, QStr(LocatorCaption(*Module)), [this, Module] {
            if (FMap) Module->Activate(AutomationMap(), nullptr, "");
        });
    };
    for (TMapModule* Module : LocatorModules(Project())) AddLocator(FLocateMenu, Module);
    // Each external group gets a submenu under its caption, after the project's own locators.
    for (const TExternalLocators& External : ExternalLocators(Project())) {
        QMenu* Sub = FLocateMenu->addMenu(QStr(External.Caption));
        for (TMapModule* Module : External.Modules) AddLocator(Sub, Module);
    }
}

void TMDIChild::LocateKey() {
    if (FMap) FMap->FindDlg();
}

void TMDIChild::LocateLabel() {
    if (FMap) FMap->FindLabelDlg();
}

void TMDIChild::LocateAttribute() {
    if (!FMap || !Project()) return;
    TAttributeSelectForm form(true, this);
    form.SetProject(Project());
    form.DrawTarget = FMap->DrawTarget();
    form.exec();
    FMap->Invalidate();
}

// Always passes true, where ZoomSavedDlg lets its check box decide.
void TMDIChild::ZoomToSaved(TZoomState* State) {
    if (!FMap || !State || !FMap->StdDrawTarget()) return;
    FMap->StdDrawTarget()->ZoomToSaved(State, true);
    FMap->Invalidate();
}

// The form is not modal: show() returns at once and the form stays open beside the map. Each call
// hands it this window's project again, and raise() brings it forward if it was already open.
void TMDIChild::Features1Click() {
    TLocateFeaturesForm* form = LocateFeaturesForm();
    if (!form) return;
    form->SetProject(Project());
    // Its top-left corner at the navigation bar's top-right corner, kept inside that monitor.
    QPoint at = FNavBar ? FNavBar->mapToGlobal(QPoint(FNavBar->width(), 0)) : mapToGlobal(QPoint(0, 0));
    // screenAt gives null for a point outside all monitors, as when the window hangs over an edge;
    // the primary screen then stands in.
    if (QScreen* screen = QGuiApplication::screenAt(at) ? QGuiApplication::screenAt(at) : QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // Only the right edge is tested: on a screen ending at 1919, a form 400 wide placed at
        // 1700 moves to 1519.
        if (at.x() + form->width() > area.right()) at.setX(area.right() - form->width());
    }
    form->move(at);
    form->show();
    form->raise();
}

}  // namespace tarvik
