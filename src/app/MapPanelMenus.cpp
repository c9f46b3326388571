// The map panel's popup menu beyond zooming and panning (the floating objects, call-outs,
// preview zoom and the same place in another open project) and the view tabs' own menu (new,
// delete, rename and duplicate a view).
//
// A new floating object or call-out exists in the project only once its properties dialog was
// confirmed: a cancelled one is freed again, so no orphan without a view is saved with the
// project.
#include "app/MapPanel.h"

#include "app/CommonDialogs.h"
#include "app/FloatingLegend.h"
#include "app/MapPreview.h"
#include "app/ObjectPickers.h"
#include "crs/CustomProjection.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "layout/Callouts.h"
#include "layout/FloatingObjects.h"
#include "layout/MapContent.h"
#include "layout/Page.h"
#include "platform/gui/MenuCommands.h"
#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"
#include "project/ProjectList.h"

#include <QAction>
#include <QActionGroup>
#include <QCursor>
#include <QMenu>
#include <QTabBar>

#include <functional>
#include <map>
#include <string>

namespace tarvik {

// Runs before any handler that reads FFloatMenu, FCalloutMenu or FZoomToSameMenu, since their
// menus are made here. Many commands are identified by their caption, which is passed to
// PopupMenuClick, FloatMenuClick or CalloutMenuClick and compared there as text, so a caption
// changed here must change in those methods too.
void TMapPanel::BuildPopupMenus() {
    FPopupMenu = new QMenu(this);
    const auto item = [this](QMenu* Menu, const char* Caption) {
        QAction* a = Menu->addAction(QStr(Caption));
        // Caption is captured as a bare pointer. That holds because the captions passed in are
        // string literals, which live as long as the program; a temporary string's buffer would
        // dangle by the time the menu is used.
        OnCommand(a, this, [this, Caption]() { PopupMenuClick(Caption); });
        return a;
    };
    QMenu* zoom = FPopupMenu->addMenu(QStr("Zoom"));
    for (const char* c : {"All", "In", "Out", "Previous", "To position/scale..."}) item(zoom, c);
    OnCommand(zoom->addAction(QStr("To saved...")), this, [this]() { ZoomSavedMenuClick(); });
    OnCommand(zoom->addAction(QStr("Save position...")), this, [this]() { SaveZoomMenuClick(); });
    // Left empty here: PopupMenuPopup fills it with the open projects each time the popup is
    // shown.
    FZoomToSameMenu = zoom->addMenu(QStr("To same location in"));
    FZoomToSameMenu->setObjectName("ZoomToSameMenu");
    QMenu* pan = FPopupMenu->addMenu(QStr("Pan"));
    for (const char* c : {"Left", "Up", "Right", "Down", "Here"}) item(pan, c);
    item(FPopupMenu, "Clear selection");
    {
        QAction* undo = FPopupMenu->addAction(QStr("Undo"));
        undo->setObjectName("UndoItem");
        OnCommand(undo, this, [this]() { UndoClick(); });
        // The undo caption depends on the last edit, so it is fetched at every showing. An empty
        // caption means there is nothing to undo: the item then reads "Undo" and is disabled.
        OnMenuShow(FPopupMenu, this, [this, undo]() {
            const std::string caption = FEditing->UndoCaption();
            undo->setText(QStr(caption.empty() ? std::string("Undo") : caption));
            undo->setEnabled(!caption.empty());
        });
    }
    OnMenuShow(FPopupMenu, this, [this]() { PopupMenuPopup(); });
    FNodeMenu = new QMenu(this);
    OnCommand(FNodeMenu->addAction(QStr("Delete vertex")), this, [this]() {
        // OnUndoChange is told only when a vertex really went, and only if a handler is set.
        if (FEditing->DeleteNode() && OnUndoChange) OnUndoChange(this);
    });
    // Layout commands go through RunReportingErrors, unlike those made by item above. The Callout
    // flag decides which handler gets the caption, because both menus share captions such as
    // "Text..." and "Select...".
    const auto layoutItem = [this](QMenu* Menu, const char* Caption, bool Callout) {
        QAction* a = Menu->addAction(QStr(Caption));
        OnCommand(a, this, [this, Caption, Callout]() {
            RunReportingErrors([&]() { Callout ? CalloutMenuClick(Caption) : FloatMenuClick(Caption); });
        });
        return a;
    };
    FFloatMenu = FPopupMenu->addMenu(QStr("Floating objects"));
    FFloatMenu->setObjectName("FloatMenu");
    QMenu* floatingNew = FFloatMenu->addMenu(QStr("New"));
    for (const char* c : {"Text...", "Image...", "Legend...", "North arrow...", "Scale bar...", "Locality map...",
                          "Page references", "Table...", "Document..."})
        layoutItem(floatingNew, c, false);
    layoutItem(FFloatMenu, "Select...", false);
    // Only made checkable here. The tick is set in PopupMenuPopup, which finds the item again by
    // this caption.
    layoutItem(FFloatMenu, "Sizing frames", false)->setCheckable(true);
    FCalloutMenu = FPopupMenu->addMenu(QStr("Call-outs"));
    FCalloutMenu->setObjectName("CalloutMenu");
    QMenu* calloutsNew = FCalloutMenu->addMenu(QStr("New"));
    for (const char* c : {"Text...", "Image...", "Table...", "Document...", "Locality map..."})
        layoutItem(calloutsNew, c, true);
    layoutItem(FCalloutMenu, "Select...", true);
    layoutItem(FCalloutMenu, "Sizing frames", true)->setCheckable(true);
    layoutItem(FCalloutMenu, "Allow overlaps", true)->setCheckable(true);
    QMenu* frames = FPopupMenu->addMenu(QStr("Print frames"));
    item(frames, "Edit...");
    item(frames, "Select...");
    FPreviewZoomMenu = FPopupMenu->addMenu(QStr("Preview zoom"));
    FPreviewZoomMenu->setObjectName("PreviewZoomMenu");
    // A QActionGroup is exclusive by default, so ticking one zoom unticks the one before.
    auto* zoomGroup = new QActionGroup(FPreviewZoomMenu);
    int index = 0;
    for (const char* c : {"1x", "2x", "3x", "4x"}) {
        QAction* a = FPreviewZoomMenu->addAction(QStr(c));
        a->setCheckable(true);
        zoomGroup->addAction(a);
        // index is captured by value, so each item keeps its own number from 0 to 3.
        // PreviewZoomClick adds one: "3x" carries 2 and gives zoom 3.
        OnCommand(a, this, [this, index]() { PreviewZoomClick(index); });
        ++index;
    }

    FTabMenu = new QMenu(this);
    FTabMenu->setObjectName("TabMenu");
    OnCommand(FTabMenu->addAction(QStr("Properties")), this, [this]() { ViewPropertiesClick(); });
    QMenu* newView = FTabMenu->addMenu(QStr("New view"));
    OnCommand(newView->addAction(QStr("Before this view")), this, [this]() { NewViewBeforeClick(); });
    OnCommand(newView->addAction(QStr("After this view")), this, [this]() { NewViewAfterClick(); });
    OnCommand(newView->addAction(QStr("Inside this view")), this, [this]() { NewViewInsideClick(); });
    OnCommand(FTabMenu->addAction(QStr("Delete view")), this, [this]() { DeleteViewClick(); });
    OnCommand(FTabMenu->addAction(QStr("Rename view")), this, [this]() { RenameViewClick(); });
    OnCommand(FTabMenu->addAction(QStr("Duplicate view")), this, [this]() { DuplicateViewClick(); });
}

namespace {

// Looks only at the menu's direct entries, not inside its submenus, and needs an exact match of
// the text. It returns null when nothing matches, so callers test the result before use.
QAction* PanelMenuItem(QMenu* Menu, const char* Caption) {
    for (QAction* a : Menu->actions())
        if (a->text() == QStr(Caption)) return a;
    return nullptr;
}

}  // namespace

void TMapPanel::PopupMenuPopup() {
    // The ticks are read from the active map at every showing, because the active map can change
    // and because one sizing-frames setting serves both menus: toggling it in one leaves the
    // other's tick behind until here.
    for (QMenu* menu : {FFloatMenu, FCalloutMenu})
        if (QAction* a = PanelMenuItem(menu, "Sizing frames")) a->setChecked(FActiveMap->DrawFloatFrames());
    if (QAction* a = PanelMenuItem(FCalloutMenu, "Allow overlaps")) a->setChecked(FActiveMap->OverlapCallouts());
    TProjects& projects = Projects();
    // With a single primary project there is no other place to go to, so the whole submenu is
    // hidden.
    FZoomToSameMenu->menuAction()->setVisible(projects.PrimaryCount() > 1);
    FZoomToSameMenu->clear();
    for (int i = 0; i < projects.Count(); ++i) {
        TProject* project = projects.GetProject(i);
        // Leaves out empty slots, this panel's own project, secondary projects and those not open.
        if (!project || project == FProject || project->IsSecondary() || !project->IsOpen()) continue;
        const std::string location = project->Location();
        // The command keeps a copy of the location, not the project pointer. ZoomToSameClick looks
        // the project up again, so one that has gone in the meantime is simply not found.
        OnCommand(FZoomToSameMenu->addAction(QStr(location)), this, [this, location]() { ZoomToSameClick(location); });
    }
}

void TMapPanel::ZoomToSameClick(const std::string& Location) {
    TProject* other = Projects().GetByLocation(Location);
    if (!other || !FProject) return;
    const TDRect& v = FActiveMap->VisibleRect();
    // The middle of the visible rectangle is what the two projects share: with Left 100 and Right
    // 300 the X passed on is 200.
    TDPoint c{(v.Left + v.Right) / 2, (v.Top + v.Bottom) / 2};
    // The centre is in this project's coordinates and has to be turned into the other's before it
    // is used there. If either project has no projection, the numbers are passed on unchanged.
    if (other->Projection() && FProject->Projection()) other->Projection()->ConvertPoint(c, *FProject->Projection());
    other->Activate(c, FActiveMap->Scale());
}

// The object is set up first, then its dialog is shown, and only a confirmed object is added to
// the active view, so a cancel leaves the view and the screen untouched. Redraw selects
// InvalidateMap over a plain Repaint(false). The caller has checked that a project and an active
// view exist.
void TMapPanel::NewFloatingObject(const std::string& ContentClass, bool Redraw) {
    TFloatingObject* object = FProject->FloatingObjects()->New(ContentClass);
    object->Preview = PrintPreview();
    object->SetVisible(true);
    object->SetPreviewVisible(true);
    if (!object->GetProperties()) {
        object->Free();
        return;
    }
    ActiveView()->FloatingObjects().Add(object);
    Redraw ? InvalidateMap() : Repaint(false);
}

void TMapPanel::NewCallout(const std::string& ContentClass, bool Redraw) {
    TCallout* callout = FProject->Callouts()->New(ContentClass);
    callout->Preview = PrintPreview();
    callout->SetVisible(true);
    callout->SetPreviewVisible(true);
    // The anchor is set before the dialog opens; set afterwards, it would overwrite any anchor
    // changed there.
    callout->SetAnchorX(FXCoord);
    callout->SetAnchorY(FYCoord);
    if (!callout->GetProperties()) {
        callout->Free();
        return;
    }
    ActiveView()->Callouts().Add(callout);
    // Marked before the repaint, so that the repaint already finds the tags stale.
    FTagsStale = true;
    Redraw ? InvalidateMap() : Repaint(false);
}

void TMapPanel::FloatMenuClick(const std::string& Caption) {
    if (!FProject || !ActiveView()) return;
    // Maps a caption to the content class to create and to the way of refreshing afterwards. The
    // captions must equal those given in BuildPopupMenus; a caption without a row creates nothing.
    static const struct {
        const char* Caption;
        const char* ContentClass;
        bool Redraw;
    } kinds[] = {{"Legend...", "TLegend", false},       {"North arrow...", "TNorthArrow", false},
                 {"Scale bar...", "TScaleBar", false},  {"Locality map...", "TLocalityMap", false},
                 {"Table...", "TInsetTable", false},    {"Text...", "TInsetText", true},
                 {"Image...", "TInsetImage", true},     {"Document...", "TInsetOLE", true}};
    if (Caption == "Select...") {
        SelectFloatObjectsDlg(ActiveView(), PrintPreview());
        Repaint(false);
        return;
    }
    if (Caption == "Sizing frames") {
        // The new state is the opposite of the map's own, not of the item's tick. Qt flips a
        // checkable item by itself when it is clicked, so the tick is then set explicitly to agree
        // with the map.
        const bool on = !FActiveMap->DrawFloatFrames();
        if (QAction* a = PanelMenuItem(FFloatMenu, "Sizing frames")) a->setChecked(on);
        FActiveMap->SetDrawFloatFrames(on);
        FTagsStale = true;
        Repaint(false);
        return;
    }
    // Reached only by the captions that create objects, since the two cases above return. Sizing
    // frames are switched on before the object is made.
    FActiveMap->SetDrawFloatFrames(true);
    if (Caption == "Page references") {
        static const TPageRefType types[] = {TPageRefType::prCurrent, TPageRefType::prLeft, TPageRefType::prTop,
                                             TPageRefType::prRight, TPageRefType::prBottom};
        // Makes five objects in one go, one for the current page and one for each of the four
        // sides, without a properties dialog.
        for (TPageRefType type : types) {
            TFloatingObject* object = FProject->FloatingObjects()->New("TPageRef");
            if (auto* ref = dynamic_cast<TPageRef*>(object->Content())) ref->SetPageRefType(type);
            object->Preview = PrintPreview();
            // Page references are hidden on the map and shown in the preview only, which is why
            // the preview is switched on after the loop.
            object->SetVisible(false);
            object->SetPreviewVisible(true);
            ActiveView()->FloatingObjects().Add(object);
        }
        SetPrintPreview(true);
        InvalidateMap();
        return;
    }
    for (const auto& kind : kinds)
        if (Caption == kind.Caption) NewFloatingObject(kind.ContentClass, kind.Redraw);
}

void TMapPanel::CalloutMenuClick(const std::string& Caption) {
    if (!FProject || !ActiveView()) return;
    static const struct {
        const char* Caption;
        const char* ContentClass;
        bool Redraw;
    } kinds[] = {{"Legend...", "TLegend", false}, {"Table...", "TInsetTable", false},
                 {"Locality map...", "TLocalityMap", false}, {"Text...", "TInsetText", true},
                 {"Image...", "TInsetImage", true}, {"Document...", "TInsetOLE", true}};
    if (Caption == "Select...") {
        SelectCalloutsDlg(ActiveView(), PrintPreview());
        FTagsStale = true;
        Repaint(false);
        return;
    }
    if (Caption == "Sizing frames" || Caption == "Allow overlaps") {
        // Both switches share this branch, and frames tells them apart. The same value goes to the
        // tick and to the map, so the two agree.
        const bool frames = Caption == "Sizing frames";
        const bool on = frames ? !FActiveMap->DrawFloatFrames() : !FActiveMap->OverlapCallouts();
        if (QAction* a = PanelMenuItem(FCalloutMenu, Caption.c_str())) a->setChecked(on);
        frames ? FActiveMap->SetDrawFloatFrames(on) : FActiveMap->SetOverlapCallouts(on);
        FTagsStale = true;
        Repaint(false);
        return;
    }
    FActiveMap->SetDrawFloatFrames(true);
    for (const auto& kind : kinds)
        if (Caption == kind.Caption) NewCallout(kind.ContentClass, kind.Redraw);
}

void TMapPanel::PreviewZoomClick(int Index) {
    if (!FProject) return;
    // Centres on the point where the mouse was pressed, not where the menu item was clicked, as
    // the pointer has moved onto the menu by then.
    SetPreviewZoomAt(*FPage, Index + 1, FMouseDownX, FMouseDownY);
    InvalidateMap();
}

// ---- the view tabs' menu ----

void TMapPanel::TabControlMouseDown(Qt::MouseButton Button, int X, int Y) {
    if (Button != Qt::RightButton) return;
    const int index = FTabControl->tabAt(QPoint(X, Y));
    // tabAt returns -1 beside the tabs, where there is no view for the menu to act on.
    if (index < 0) return;
    // The flag covers both calls below, as setCurrentIndex can itself signal a change of tab. That
    // signal is absent when the tab is already current, so TabControlChange is also called
    // directly.
    TabDontCascade = true;
    FTabControl->setCurrentIndex(index);
    TabControlChange(index);
    TabDontCascade = false;
    // The menu's commands act on FTabClickView, so without one the menu stays closed.
    if (FTabClickView) FTabMenu->popup(FTabControl->mapToGlobal(QPoint(X, Y)));
}

// False on a cancel and also on a name of blanks only; callers must then create nothing. A
// confirmed name comes back trimmed.
bool TMapPanel::AskNewViewName(std::string& Name) {
    std::string value;
    if (!InputFormQuery("New view", "Name:", value)) return false;
    Name = Trim(value);
    return !Name.empty();
}

namespace {

// The collection the view sits in, so that a new view becomes its sibling even when it is nested.
// Falls back to the project's top-level views when the view's collection is not a TMapViews.
TMapViews* PanelViewCollection(TMapView* View, TProject* Project) {
    auto* views = dynamic_cast<TMapViews*>(View->GetCollection());
    return views ? views : Project->Views();
}

}  // namespace

void TMapPanel::NewViewBeforeClick() {
    std::string name;
    // The question comes last, so that the user is not asked for a name that could not be used.
    if (!FTabClickView || !FProject || !AskNewViewName(name)) return;
    const int at = FTabClickView->GetIndex();
    TMapView* view = PanelViewCollection(FTabClickView, FProject)->New(name);
    // The new view takes the clicked view's index: clicked at 2, the new one goes to 2, ahead of
    // it.
    view->SetIndex(at);
    FStdDrawTarget->SetActiveView(view);
}

void TMapPanel::NewViewAfterClick() {
    std::string name;
    if (!FTabClickView || !FProject || !AskNewViewName(name)) return;
    const int at = FTabClickView->GetIndex();
    TMapView* view = PanelViewCollection(FTabClickView, FProject)->New(name);
    // One past the clicked view: clicked at 2, the new one goes to 3.
    view->SetIndex(at + 1);
    FStdDrawTarget->SetActiveView(view);
}

void TMapPanel::NewViewInsideClick() {
    std::string name;
    if (!FTabClickView || !FProject || !AskNewViewName(name)) return;
    // Created among the clicked view's children, so no index among its siblings is needed.
    TMapView* view = FTabClickView->ChildViews()->New(name);
    FStdDrawTarget->SetActiveView(view);
}

void TMapPanel::DeleteViewClick() {
    TMapView* view = FTabClickView;
    if (!view || !FProject) return;
    TMapViews* top = FProject->Views();
    // The last top-level view cannot be deleted, so the project keeps at least one. A nested view
    // is in another collection and is not held back. This check also guarantees that item 1 exists
    // when item 0 is being deleted.
    if (view->GetCollection() == top && top->Count() <= 1) return;
    if (MessageDlg("Delete view \"" + view->GetName() + "\" and all its contents?", mtConfirmation, mbYesNo) != mrYes)
        return;
    // The view that becomes active must outlive the deletion: the first top-level view, or the
    // next one when the first is the view being deleted.
    TMapView* next = top->GetItem(0) != view ? top->GetItem(0) : top->GetItem(1);
    // The order matters: the draw target leaves the view and FTabClickView is cleared before the
    // view is freed, so neither is left pointing at freed memory.
    FStdDrawTarget->SetActiveView(next);
    FTabClickView = nullptr;
    view->Free();
}

void TMapPanel::RenameViewClick() {
    if (!FTabClickView) return;
    std::string value = FTabClickView->GetName();
    // A cancel or a blank entry leaves the old name in place.
    if (InputFormQuery("Rename view", "New name:", value) && !Trim(value).empty()) FTabClickView->SetName(value);
}

void TMapPanel::DuplicateViewClick() {
    TMapView* source = FTabClickView;
    if (!source || !FProject) return;
    TMapViews* views = PanelViewCollection(source, FProject);
    // Adding, moving and copying count as one update, and each BeginUpdate needs its EndUpdate.
    // The catch block therefore ends the update before passing the exception on, and the copy is
    // made active only once the update is over.
    views->BeginUpdate();
    TMapView* view = nullptr;
    try {
        view = views->Add();
        view->SetIndex(source->GetIndex() + 1);
        view->Assign(source);
    } catch (...) {
        views->EndUpdate();
        throw;
    }
    views->EndUpdate();
    FStdDrawTarget->SetActiveView(view);
}

// ---- floating windows ----

QWidget* TMapPanel::LegendDlg() {
    auto* form = new TPopupLegendForm(this);
    // Tied to the primary map, not the active one, so an active inset map does not change what the
    // legend shows.
    form->SetDrawTarget(FPrimaryMap);
    form->show();
    return form;
}

QWidget* TMapPanel::DisplaysDlg() {
    auto* form = new TDisplaysPopupForm(this);
    form->SetMap(FPrimaryMap);
    // Centred on the program's main window.
    const QRect main = window()->frameGeometry();
    // Moves the top left corner back by half the form's size: a centre of (800, 500) and a form of
    // 300 x 200 give (650, 400).
    form->move(main.center() - QPoint(form->width() / 2, form->height() / 2));
    form->show();
    return form;
}

// ---- the menus of floating objects, callouts and print frames ----

namespace {

void AddLayoutMenuItems(QMenu& Menu, const TLayoutMenu& Items, std::map<QAction*, std::function<void()>>& Actions) {
    for (const TLayoutMenuItem& item : Items) {
        // An entry with sub-entries becomes a submenu, filled by recursion into the same Actions
        // map; its own action, tick and default flag are not used.
        if (!item.Items.empty()) {
            AddLayoutMenuItems(*Menu.addMenu(QStr(item.Caption)), item.Items, Actions);
            continue;
        }
        QAction* action = Menu.addAction(QStr(item.Caption));
        // Only a ticked entry is made checkable.
        action->setCheckable(item.Checked);
        action->setChecked(item.Checked);
        // An entry without an action is shown greyed, so it cannot be picked.
        action->setEnabled(static_cast<bool>(item.Action));
        if (item.Default) Menu.setDefaultAction(action);
        Actions[action] = item.Action;
    }
}

// A command may free the object whose menu it came from, so it runs after the menu is gone.
void ShowLayoutObjectMenu(TDrawTarget*, const TLayoutMenu& Items) {
    std::map<QAction*, std::function<void()>> actions;
    std::function<void()> chosen;
    {
        QMenu menu;
        AddLayoutMenuItems(menu, Items, actions);
        // exec waits until the menu closes and returns null if nothing was picked. The function is
        // copied out because the menu, which owns the actions used as keys, is destroyed at the
        // end of this block.
        if (QAction* picked = menu.exec(QCursor::pos())) chosen = actions[picked];
    }
    if (chosen) chosen();
}

}  // namespace

// Registers the function above as the hook through which layout objects show their menus.
void InstallLayoutMenu() {
    NoteInstalled(__func__);
    SetLayoutMenuHook(&ShowLayoutObjectMenu);
}

}  // namespace tarvik
