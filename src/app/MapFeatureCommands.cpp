// The map window's commands on features: Tools > "Transform" (the selection or a feature class
// moved, turned, scaled, mirrored, transformed or fitted to control points, each one undo step
// of the map), Tools > "Feature keys" (change, replace, renumber), Tools > "Projection
// round-trip test...", Tools > "Tag action..." (what a display's tag action runs) and Select >
// "Run tag action" (it runs for the selected feature).
#include "app/MapWindow.h"

#include "app/FeatureCommandForms.h"
#include "app/MapPanel.h"
#include "app/MapTransforms.h"
#include "crs/forms/CoordSysForms.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "drawing/Selections.h"
#include "features/Entities.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "platform/gui/MenuCommands.h"
#include "platform/gui/QtServices.h"
#include "platform/os/Translation.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "symbology/Display.h"

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QMenuBar>

#include <string>
#include <vector>

namespace tarvik {

namespace {

QString CommandsTr(const char* Text) { return QStr(Translate(Text)); }

// Adds the entry at the end of the menu and hands it back unconnected, so the caller still has to
// attach the command. The object name stays the same in every language, and "SourceText" keeps the
// caption as it was before translation.
QAction* CommandItem(QMenu* Menu, const char* Name, const char* Caption) {
    QAction* a = Menu->addAction(CommandsTr(Caption));
    a->setObjectName(QString::fromLatin1(Name));
    a->setProperty("SourceText", QString::fromLatin1(Caption));
    return a;
}

// The one selected feature with its display, or null.
TSelection* SingleSelection(TDrawTarget* Target) {
    // No target, an empty selection and several selected features all give null, so callers need
    // one test for "not exactly one".
    if (!Target) return nullptr;
    TSelections& s = Target->Selections();
    return s.Count() == 1 ? s.GetItem(0) : nullptr;
}

// Where rotating and scaling turn about at first: the middle of the selection, else of the map.
TDPoint CommandCenter(TDrawTarget& Target) {
    // Takes the bounding rectangle of all selected entities together, not an average of their
    // vertices: Left 10, Right 30, Top 40, Bottom 60 gives (20, 50).
    TEntities& set = Target.Selections().Entities();
    if (set.Count() > 0) {
        TEntityIterator it(&set, nullptr);
        const TDRect r = it.BoundRect();
        // Edges may coincide, so a single point passes and is its own centre. An inverted
        // rectangle holds no extent and falls through to the visible part of the map.
        if (r.Left <= r.Right && r.Top <= r.Bottom) return TDPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
    }
    const TDRect& v = Target.VisibleRect();
    return TDPoint{(v.Left + v.Right) / 2, (v.Top + v.Bottom) / 2};
}

}  // namespace

// The Tools, Maintenance and Select menus must exist before this runs. Each Tools entry is
// inserted directly before Maintenance, so the entries appear in the order of the insert calls
// here: Transform, Feature keys, round-trip test, tag action.
void TMDIChild::BuildFeatureCommandMenus() {
    QMenu* transform = new QMenu(CommandsTr("Transform"), FToolsMenu);
    // The name and source text go on the menu's action, since that is the entry the parent menu
    // shows.
    transform->menuAction()->setObjectName("TransformMenu");
    transform->menuAction()->setProperty("SourceText", QString::fromLatin1("Transform"));
    FToolsMenu->insertMenu(FMaintenanceMenu->menuAction(), transform);
    const struct {
        const char* Name;
        const char* Caption;
        TTransformKind Kind;
    } kinds[] = {{"TranslateItem", "Move...", TTransformKind::tkTranslate},
                 {"RotateItem", "Rotate...", TTransformKind::tkRotate},
                 {"ScaleItem", "Scale...", TTransformKind::tkScale},
                 {"FlipItem", "Mirror...", TTransformKind::tkFlip},
                 {"AffineItem", "Affine...", TTransformKind::tkAffine},
                 {"FitItem", "Fit to control points...", TTransformKind::tkEstimate}};
    for (const auto& k : kinds) {
        // The command runs long after this loop and its local table are gone, so the lambda
        // captures a copy of the kind and not the reference k.
        const TTransformKind kind = k.Kind;
        OnCommand(CommandItem(transform, k.Name, k.Caption), this, [this, kind] { TransformDlg(kind); });
    }

    transform->addSeparator();
    OnCommand(CommandItem(transform, "TransformCopyItem", "Copy transformed into another class..."), this,
              [this] { TransformCopyDlg(); });

    QMenu* keys = new QMenu(CommandsTr("Feature keys"), FToolsMenu);
    keys->menuAction()->setObjectName("FeatureKeysMenu");
    keys->menuAction()->setProperty("SourceText", QString::fromLatin1("Feature keys"));
    FToolsMenu->insertMenu(FMaintenanceMenu->menuAction(), keys);
    OnCommand(CommandItem(keys, "ChangeKeysItem", "Change keys from a table..."), this,
              [this] { KeyCommand(TKeyCommand::kcChange); });
    OnCommand(CommandItem(keys, "ReplaceKeysItem", "Replace key text..."), this,
              [this] { KeyCommand(TKeyCommand::kcReplace); });
    OnCommand(CommandItem(keys, "RenumberKeysItem", "Renumber keys..."), this,
              [this] { KeyCommand(TKeyCommand::kcRenumber); });

    QAction* test = new QAction(CommandsTr("Projection round-trip test..."), FToolsMenu);
    test->setObjectName("TestProjectionItem");
    test->setProperty("SourceText", QString::fromLatin1("Projection round-trip test..."));
    FToolsMenu->insertAction(FMaintenanceMenu->menuAction(), test);
    OnCommand(test, this, [this] { TestProjectionClick(); });

    QAction* tagAction = new QAction(CommandsTr("Tag action..."), FToolsMenu);
    tagAction->setObjectName("TagActionItem");
    tagAction->setProperty("SourceText", QString::fromLatin1("Tag action..."));
    FToolsMenu->insertAction(FMaintenanceMenu->menuAction(), tagAction);
    OnCommand(tagAction, this, [this] { TagActionDlg(); });

    QAction* run = CommandItem(FSelectMenu, "RunTagActionItem", "Run tag action");
    OnCommand(run, this, [this] { RunTagAction(); });
    // Offered while exactly one feature is selected and its display has an action.
    OnMenuShow(FSelectMenu, this, [this, run] {
        // Looked up anew at each call, because the selection and a display's action can change
        // between two openings of the menu. RunTagAction tests the same conditions again and does
        // not rely on the enabled state.
        TSelection* s = SingleSelection(FMap->StdDrawTarget());
        run->setEnabled(s && s->Display() && !s->Display()->TagActionModule().empty());
    });
}

// Returns what the transform reports, or -1 when nothing could be started, the dialog was
// cancelled, its settings could not be read or the transform threw. A caller can thus tell -1 from
// a transform that ran and changed 0 features.
int TMDIChild::TransformDlg(TTransformKind Kind) {
    TProject* project = Project();
    TDrawTarget* target = FMap->StdDrawTarget();
    if (!project || !target) return -1;
    TTransformForm form(*project, Kind, target->Selections().Entities().Count(), CommandCenter(*target), this);
    if (form.exec() != QDialog::Accepted) return -1;
    TTransformSettings settings;
    std::string error;
    if (!form.ReadSettings(settings, error)) return -1;
    try {
        // A class chosen in the form takes precedence over the selection; null means the selection
        // is transformed.
        if (TGeoFeature* feature = form.ChosenClass())
            return TransformFeatureClass(FMap->Editing(), *feature, settings, form.Estimate());
        return TransformSelection(FMap->Editing(), *target, *project, settings, form.Estimate());
    } catch (const Exception& e) {
        ShowMessage(e.Message());
        FMap->InvalidateMap();
        return -1;
    }
}

int TMDIChild::TransformCopyDlg() {
    TProject* project = Project();
    if (!project) return -1;
    // A missing draw target needs no test of its own here: it gives null, and the form then starts
    // without a suggested class.
    TSelection* selected = SingleSelection(FMap->StdDrawTarget());
    TTransformCopyForm form(*project, selected ? selected->GeoFeature() : nullptr, this);
    if (form.exec() != QDialog::Accepted) return -1;
    TTransformSettings s;
    std::string error;
    TGeoFeature *from = form.From(), *into = form.Into();
    if (!from || !into || !form.ReadSettings(s, error)) return -1;
    const bool add = form.AddCheck->isChecked(), move = form.MoveCheck->isChecked();
    // The copy is no undo step of the map's editor: deleting or emptying is asked first.
    std::string lost;
    // Replacing the content of an empty class loses nothing, so it adds no warning.
    if (!add && into->GetEntityCount(true) > 0) lost = "The features of " + into->GetName() + " are deleted before copying. ";
    // Appended, not assigned: replacing and moving together give one question that names both
    // losses. Adding without moving leaves the text empty and asks nothing.
    if (move) lost += "The features of " + from->GetName() + " are deleted after copying. ";
    if (!lost.empty() &&
        UIServices().MessageDlg(lost + "This cannot be undone. Do you want to go on?", mtConfirmation, mbYesNo) != mrYes)
        return -1;
    // Has to be read before the copy, which changes the count that the result is worked out from.
    const int32_t before = into->GetEntityCount(true);
    try {
        into->TransformCopy(from, add, move, s.A, s.B, s.C, s.D, s.E, s.F, TDupAction::dupUnique);
    } catch (const Exception& e) {
        ShowMessage(e.Message());
        FMap->InvalidateMap();
        return -1;
    }
    // The copy bypasses the editor, so its edit entity and selection have to be brought up to date
    // with the store.
    FMap->Editing().StoredEntitiesChanged();
    // The number of features that arrived. With 120 before and 150 after, adding gives 150 - 120 =
    // 30; when replacing, the old ones are gone and the whole count is the result.
    return into->GetEntityCount(true) - (add ? before : 0);
}

void TMDIChild::KeyCommand(TKeyCommand Command) {
    TProject* project = Project();
    if (!project) return;
    const std::vector<TGeoFeature*> classes = CommandFeatureClasses(*project);
    if (classes.empty()) return;
    // The class of the selected feature is offered first.
    int index = 0;
    if (TSelection* s = SingleSelection(FMap->StdDrawTarget()))
        for (size_t i = 0; i < classes.size(); ++i)
            if (classes[i] == s->GeoFeature()) index = int(i);
    std::vector<std::string> lines;
    // Built in the order of classes, so one index serves both lists.
    for (TGeoFeature* f : classes) lines.push_back(f->GetPath());
    // The index goes in as the suggested row and comes back as the chosen one. The range is tested
    // before the cast to size_t, which would turn -1 into a huge index.
    if (!ShowPickList(Translate("Feature class"), lines, index) || index < 0 || index >= int(classes.size())) return;
    TGeoFeature* feature = classes[size_t(index)];
    try {
        switch (Command) {
            case TKeyCommand::kcChange: feature->ChangeKeysDlg(); break;
            case TKeyCommand::kcReplace: feature->ReplaceKeysDlg(); break;
            case TKeyCommand::kcRenumber: feature->RenumberKeysDlg(); break;
        }
    } catch (const Exception& e) {
        // Execution continues after the message, so the refresh below also follows a failed or
        // cancelled command; some keys may have been changed by then.
        ShowMessage(e.Message());
    }
    // Keys show in labels, tags and the information panel.
    FMap->Editing().StoredEntitiesChanged();
}

void TMDIChild::TestProjectionClick() {
    TProject* project = Project();
    if (!project) return;
    // The chosen system is owned here and lent to the test as a raw pointer, valid until this
    // method returns. An empty pointer means there is nothing to test.
    TProjectionPtr<TCustomProjection> system = ChooseCoordSystem(project, this);
    if (system) project->GeoFeatures()->TestProjection(system.get());
}

void TMDIChild::TagActionDlg() {
    TProject* project = Project();
    TMapView* view = FMap->ActiveView();
    if (!project || !view) return;
    const std::vector<TDisplay*>& displays = view->AllDisplays();
    if (displays.empty()) return;
    int index = 0;
    if (TSelection* s = SingleSelection(FMap->StdDrawTarget()))
        for (size_t i = 0; i < displays.size(); ++i)
            if (displays[i] == s->Display()) index = int(i);
    std::vector<std::string> lines;
    for (TDisplay* d : displays) lines.push_back(d->GetPath());
    if (!ShowPickList(Translate("Display"), lines, index) || index < 0 || index >= int(displays.size())) return;
    // The form works on the display itself, so its result is not needed here and nothing is copied
    // back.
    TTagActionForm form(*displays[size_t(index)], this);
    form.exec();
}

// False means nothing was run: not exactly one feature selected, no display or entity behind it,
// or no module set. True means the module was called, and says nothing about how it ended.
bool TMDIChild::RunTagAction() {
    TSelection* s = SingleSelection(FMap->StdDrawTarget());
    TDisplay* display = s ? s->Display() : nullptr;
    TEntity* entity = s ? s->Entity() : nullptr;
    if (!display || !entity || display->TagActionModule().empty()) return false;
    // The module is told which feature to act on by its key, not by a pointer to the entity.
    display->ExecuteModule(entity->GetKey(), AutomationMap());
    return true;
}

}  // namespace tarvik
