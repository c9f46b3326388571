/*
 * Keeps the rows that show the displays of the active map view, and runs the display commands on
 * them. UpdateAll starts a short timer, and RebuildTree then throws all rows away and makes them
 * again from the view's display lists. What must survive a rebuild is therefore held as displays,
 * not rows: SelectDisplay, EditDisplay and FTopDisplay are matched against the new rows. Commands
 * change the displays, then refresh the affected rows or ask for a rebuild, and redraw the map.
 * Rows hold plain pointers to displays, which a freeing handler sets to null when a display goes.
 */
#include "app/DisplayTree.h"

#include "core/DesignTree.h"
#include "dialogs/Pickers.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "features/CustomFeatures.h"
#include "features/GeoFeature.h"
#include "layout/Page.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/ScopeGuard.h"
#include "project/Project.h"
#include "symbology/Display.h"
#include "symbology/DisplayEntityIterator.h"
#include "symbology/GeoQueries.h"
#include "symbology/Style.h"

#include <cmath>

namespace tarvik {

// Opens an update on the display for as long as its data is read. The destructor closes it on
// every way out, including the early return in AddDisplayNode.
TDisplayReadBracket::TDisplayReadBracket(TDisplay* Display) : FDisplay(Display) { FDisplay->BeginUpdate(); }

TDisplayReadBracket::~TDisplayReadBracket() { FDisplay->CancelUpdate(true); }

namespace {

// The absolute value makes the area positive whichever way Top and Bottom run.
double DisplayTreeArea(const TDRect& R) { return std::fabs(R.Width() * R.Height()); }

}  // namespace

// Clears the pointer in every row of the display, at any depth, and tells whether there was one.
// The rows themselves stay, without a display, until the next rebuild.
bool ForgetDisplayRows(const std::vector<std::unique_ptr<TDisplayRow>>& Rows, const TDisplay* Display) {
    bool found = false;
    for (const auto& row : Rows) {
        if (row->Display == Display) {
            row->Display = nullptr;
            found = true;
        }
        // The recursive call stands first so that a match already found does not short-circuit it
        // and leave the remaining children unvisited.
        found = ForgetDisplayRows(row->Children, Display) || found;
    }
    return found;
}

TDisplayTree::TDisplayTree() {
    // The handler hears of every display being freed, not only those shown here, so DisplayFreeing
    // has to check whether the display concerns this tree.
    FFreeingHandler = TDisplay::AddFreeingHandler([this](TDisplay* Display) { DisplayFreeing(Display); });
    FRedrawTimer = MessagePump().CreateTimer();
    FRedrawTimer->SetEnabled(false);
    FRedrawTimer->SetInterval(100);
    FRedrawTimer->OnTimer = MakeMethod(this, &TDisplayTree::RedrawTimerTimer);
    FDragTimer = MessagePump().CreateTimer();
    FDragTimer->SetEnabled(false);
    FDragTimer->SetInterval(100);
}

TDisplayTree::~TDisplayTree() {
    // The handler holds this object's address, so it is removed before anything else is taken
    // down.
    TDisplay::RemoveFreeingHandler(FFreeingHandler);
    FDestroying = true;
    FRedrawTimer->SetEnabled(false);
    FDragTimer->SetEnabled(false);
}

void TDisplayTree::SetMap(TDrawTarget* Value) {
    FDrawTarget = Value;
    UpdateAll();
}

// ---- refreshing ----

void TDisplayTree::UpdateAll() {
    // Switching the timer off and on restarts its 100 ms, so a burst of calls ends in one rebuild:
    // calls at 0, 40 and 80 ms rebuild at about 180 ms. While the page is hidden the request is
    // only noted in FUpdateAllPending.
    if (PageShowing && PageShowing()) {
        FRedrawTimer->SetEnabled(false);
        FRedrawTimer->SetEnabled(true);
        FUpdateAllPending = false;
    } else {
        FUpdateAllPending = true;
    }
}

// Refreshes the display's rows in place, which keeps the tree's state. A display without a row,
// such as a new one or one inside a group not yet opened, needs a full rebuild instead.
void TDisplayTree::Update(TDisplay* Display) {
    if (!(PageShowing && PageShowing()) || !FDrawTarget) return;
    bool found = false;
    ForEachRow([&](TDisplayRow& Row) {
        if (Row.Display != Display) return;
        found = true;
        Row.Text = Display->GetName();
        Row.Picture = Display->SmallDesignPictureIndex();
        UpdateNodeState(Row);
    });
    if (found)
        RowsChanged();
    else
        UpdateAll();
}

void TDisplayTree::UpdateScale() {
    // With a rebuild outstanding the rows are out of date, and the rebuild works out their states
    // anyway.
    if (FUpdateAllPending) return;
    ForEachRow([&](TDisplayRow& Row) {
        if (Row.Display) UpdateNodeState(Row);
    });
    RowsChanged();
}

// Opens rows whose display is marked expanded; it does not close any, and a row without children
// is left alone.
void TDisplayTree::UpdateExpanded() {
    ForEachRow([&](TDisplayRow& Row) {
        if (Row.Display && Row.Display->IsExpanded() && !Row.Children.empty()) Row.Expanded = true;
    });
}

void TDisplayTree::RedrawTimerTimer(TObject*) { RebuildTree(); }

// Only compares the address and does not read the display, which is on its way out. The held
// pointers are cleared even when no row shows it, because a command may have set them for the next
// rebuild.
void TDisplayTree::DisplayFreeing(TDisplay* Display) {
    for (TDisplay** held : {&SelectDisplay, &EditDisplay, &DragDisplay, &FTopDisplay})
        if (*held == Display) *held = nullptr;
    if (ForgetDisplayRows(FRoots, Display) && !FDestroying) UpdateAll();
}

void TDisplayTree::RebuildTree() {
    // Stopping the timer here makes it fire once for each request.
    FRedrawTimer->SetEnabled(false);
    if (FDestroying) return;
    ++FRebuildCount;
    TDisplay* edit = nullptr;
    {
        TDesignUpdate designUpdate;
        FTopItem = nullptr;
        // The top row and the selection have to be read while the old rows still exist, that is
        // before FRoots is cleared.
        FTopDisplay = TopRowDisplay ? TopRowDisplay() : nullptr;
        // A selection asked for by a command wins; otherwise the display selected now is looked
        // for again among the new rows.
        if (!SelectDisplay && FSelected) SelectDisplay = FSelected->Display;
        FSelected = nullptr;
        FRoots.clear();
        // A selection request serves one rebuild only. The guard drops it when the block ends,
        // after AddDisplayNode has compared it with every new row.
        TScopeGuard clearSelect([this] { SelectDisplay = nullptr; });
        if (PageShowing && PageShowing() && FDrawTarget && FDrawTarget->ActiveView()) {
            AddViewDisplays(FDrawTarget->ActiveView());
            UpdateExpanded();
        }
        // The add row closes the list in every case, so the tree has one row even without a map or
        // an active view.
        auto add = std::make_unique<TDisplayRow>();
        add->IsPlaceholder = true;
        add->Text = DisplayAddRowText;
        add->StateIndex = dsiAddRow;
        FRoots.push_back(std::move(add));
    }
    // Editing starts only on the selected row. If the display to edit got no row this time,
    // EditDisplay is kept for a later rebuild.
    if (EditDisplay && FSelected && FSelected->Display == EditDisplay) {
        edit = EditDisplay;
        EditDisplay = nullptr;
    }
    RowsChanged();
    // The listener is told after the rows have been announced, so it can scroll to the former top
    // display and open the name editor on rows it already knows. The first argument is null when
    // that display no longer has a row.
    if (OnRebuilt) OnRebuilt(FTopItem ? FTopItem->Display : nullptr, edit);
}

// Parent views come first, so their displays stand above the view's own. The recursion goes up as
// long as each view draws its parent's displays.
void TDisplayTree::AddViewDisplays(TMapView* View) {
    if (!View) return;
    if (View->DrawParentDisplays() && View->ParentView()) AddViewDisplays(View->ParentView());
    AddDisplayNodes(View->Displays(), nullptr);
}

void TDisplayTree::AddDisplayNodes(TDisplays* Displays, TDisplayRow* Parent) {
    if (!Displays) return;
    for (int i = 0; i < Displays->Count(); ++i) AddDisplayNode(Displays->GetItem(i), Parent);
}

void TDisplayTree::AddDisplayNode(TDisplay* Display, TDisplayRow* Parent) {
    TDisplayReadBracket read(Display);
    // A display that is neither a group nor tied to a feature gets no row. Row positions can
    // therefore differ from positions in the display collection and must not be used as such.
    if (!Display->IsGroup() && !Display->Feature()) return;
    auto row = std::make_unique<TDisplayRow>();
    TDisplayRow* r = row.get();
    r->Display = Display;
    r->Parent = Parent;
    r->Text = Display->GetName();
    // Moving the unique_ptr into the list leaves the row at its address, so r stays valid below.
    ChildrenOf(Parent).push_back(std::move(row));
    if (Display == FTopDisplay) FTopItem = r;
    UpdateNodeState(*r);
    r->Picture = Display->SmallDesignPictureIndex();
    if (Display == SelectDisplay) FSelected = r;
    TDisplays* members = Display->ChildDisplays();
    if (Display->IsGroup() && members && members->Count() > 0) {
        // Only open groups are filled. A closed group with members gets a single placeholder so
        // that it can be opened, and Expand replaces it with the real rows; an empty group gets no
        // child at all.
        if (Display->IsExpanded()) {
            AddDisplayNodes(members, r);
            r->Expanded = true;
        } else {
            auto placeholder = std::make_unique<TDisplayRow>();
            placeholder->IsPlaceholder = true;
            placeholder->Parent = r;
            placeholder->Text = DisplayPlaceholderText;
            r->Children.push_back(std::move(placeholder));
        }
    }
}

// Visits the rows from top to bottom, parents before children, with a stack instead of recursion.
// Children are pushed in reverse so the first comes off first: for A with A1 and A2, followed by
// B, the order is A, A1, A2, B. Visit must not remove rows, since the stack holds plain pointers
// to them.
template <typename F>
void TDisplayTree::ForEachRow(F&& Visit) const {
    std::vector<TDisplayRow*> stack;
    for (auto it = FRoots.rbegin(); it != FRoots.rend(); ++it) stack.push_back(it->get());
    while (!stack.empty()) {
        TDisplayRow* row = stack.back();
        stack.pop_back();
        Visit(*row);
        for (auto it = row->Children.rbegin(); it != row->Children.rend(); ++it) stack.push_back(it->get());
    }
}

// Returns the topmost row when a display is shown more than once, and null when it has none.
TDisplayRow* TDisplayTree::RowOf(const TDisplay* Display) const {
    TDisplayRow* found = nullptr;
    ForEachRow([&](TDisplayRow& Row) {
        if (!found && Row.Display == Display) found = &Row;
    });
    return found;
}

// Picks the state picture from two facts: whether the display is drawn in the map now, and whether
// a scale condition on it or its style has a say. A display its scale range hides at the moment
// has c1 true and drawn false, which gives dsiHiddenScaleConditional. Without a map or display the
// result is -1.
int32_t TDisplayTree::NodeState(TDisplay* Display) const {
    if (!FDrawTarget || !Display) return -1;
    const TDrawContextOf context(FDrawTarget);
    bool c1 = false, c2 = false;
    if (Display->GetVisibleState(context, c1)) Display->GetStyleVisibleState(context, c2);
    const bool drawn = Display->IsVisible(context, false, -10);
    if (drawn) return c1 || c2 ? dsiShownScaleConditional : dsiShown;
    return c1 || c2 ? dsiHiddenScaleConditional : dsiHidden;
}

void TDisplayTree::UpdateNodeState(TDisplayRow& Row) {
    const int32_t state = NodeState(Row.Display);
    // On -1 the row keeps the picture it has.
    if (state >= 0) Row.StateIndex = state;
}

void TDisplayTree::Expand(TDisplayRow& Row) {
    if (!Row.Display) return;
    // A placeholder in front means the members have not been loaded. Rows loaded earlier are kept
    // as they are.
    if (!Row.Children.empty() && Row.Children.front()->Placeholder()) {
        Row.Children.clear();
        AddDisplayNodes(Row.Display->ChildDisplays(), &Row);
    }
    Row.Expanded = true;
    // The open state is stored in the display, because the row does not outlive the next rebuild.
    Row.Display->SetIsExpanded(true);
}

void TDisplayTree::Collapse(TDisplayRow& Row) {
    // The child rows stay in memory; the next rebuild puts a placeholder in their place.
    Row.Expanded = false;
    if (Row.Display) Row.Display->SetIsExpanded(false);
}

void TDisplayTree::Rename(TDisplayRow& Row, const std::string& Name) {
    if (!Row.Display) return;
    Row.Display->SetName(Name);
    // The name is read back so that the row shows what the display holds, not what was typed.
    Row.Text = Row.Display->GetName();
}

void TDisplayTree::RowsChanged() {
    if (OnRowsChanged) OnRowsChanged();
}

void TDisplayTree::DoRedraw() {
    if (FDrawTarget) FDrawTarget->DoRedraw();
}

// ---- menus ----

TDisplayMenuState TDisplayTree::MenuState() const {
    TDisplayMenuState s;
    TDisplay* d = SelectedDisplay();
    if (!d) return s;
    s.DisplayItems = true;
    s.ThematicQuery = dynamic_cast<TGeoQuery*>(d->Feature()) != nullptr;
    s.Sort = d->IsGroup();
    return s;
}

TVisibilityMenuState TDisplayTree::VisibilityState() const {
    TVisibilityMenuState s;
    TDisplay* d = SelectedDisplay();
    if (!d || !FDrawTarget) return s;
    // Visibility is asked for print while the page is previewing, and for browsing otherwise.
    const bool previewing = FDrawTarget->Page() && FDrawTarget->Page()->Previewing();
    s.Visible = d->GetVisible(previewing);
    const TDrawContextOf context(FDrawTarget);
    bool own = false, style = false;
    d->GetVisibleState(context, own);
    d->GetStyleVisibleState(context, style);
    // A condition counts as shown only while the display is switched on, whereas
    // ConditionalOnDisplay is set regardless, because ScaleConditionalProperties uses it to choose
    // the dialog.
    s.ConditionalShown = s.Visible && (own || style);
    s.ConditionalChecked = s.ConditionalShown;
    s.ConditionalOnDisplay = own;
    return s;
}

// ---- commands ----

void TDisplayTree::ToggleVisible() {
    TDisplay* d = SelectedDisplay();
    if (!d) return;
    TProject* project = d->Project();
    if (project) project->BeginDisplayUpdate();
    {
        TScopeGuard end([project] {
            if (project) project->EndDisplayUpdate();
        });
        TStyleVisibility v = d->Visibility();
        const TStyleVisibility both{EStyleVisibility::svPrint, EStyleVisibility::svBrowse};
        // One flag is enough to count as visible, so a display shown only in print loses that flag
        // on the first toggle and gets both on the second.
        if (v.Contains(EStyleVisibility::svPrint) || v.Contains(EStyleVisibility::svBrowse))
            v = v - both;
        else
            v = v + both;
        d->SetVisibility(v);
        if (FSelected) UpdateNodeState(*FSelected);
    }
    RowsChanged();
    DoRedraw();
}

void TDisplayTree::ShowOrHideAll(bool Visible) {
    if (TDisplay* d = SelectedDisplay()) {
        // Works on the collection that holds the selected display, so it changes the display and
        // its siblings. The members of a group among them keep their own setting.
        auto* list = dynamic_cast<TDisplays*>(d->GetCollection());
        if (list) {
            list->BeginUpdate();
            TScopeGuard end([list] { list->CancelUpdate(false); });
            for (int i = 0; i < list->Count(); ++i) {
                TDisplay* member = list->GetItem(i);
                member->BeginUpdate();
                TScopeGuard endMember([member] { member->CancelUpdate(true); });
                member->SetVisible(Visible);
            }
            UpdateScale();
        }
    }
    DoRedraw();
}

void TDisplayTree::Properties() {
    TDisplay* d = SelectedDisplay();
    if (!d) return;
    d->PropertiesDlg(FDrawTarget);
    // The row is taken from FSelected after the dialog, not remembered from before it, because a
    // rebuild in the meantime would have replaced the row object.
    if (FSelected) UpdateNodeState(*FSelected);
    RowsChanged();
    DoRedraw();
}

void TDisplayTree::StyleProperties() {
    TDisplay* d = SelectedDisplay();
    if (!d) return;
    d->StylePropertiesDlg();
    if (FSelected) {
        FSelected->Text = d->GetName();
        // The picture is fetched again as well, since it follows the style.
        FSelected->Picture = d->SmallDesignPictureIndex();
        UpdateNodeState(*FSelected);
    }
    RowsChanged();
    DoRedraw();
}

void TDisplayTree::ScaleConditionalProperties() {
    if (VisibilityState().ConditionalOnDisplay)
        Properties();
    else
        StyleProperties();
}

void TDisplayTree::SelectStyle() {
    TDisplay* d = SelectedDisplay();
    if (!d || !d->Project()) return;
    TNewStyle* current = d->NewStyle();
    // The default box starts ticked when the current style is the one named "Default". The dialog
    // writes the user's choices into makeDefault and cascade, and returns null when nothing was
    // chosen.
    bool makeDefault = current && current->GetName() == "Default";
    bool cascade = false;
    TNewStyle* chosen = SelectStyleDlg(d->Project()->NewStyles(), current, d->ExternalProject(), true, true,
                                       &makeDefault, &cascade, "Select style");
    if (!chosen) return;
    d->SetNewStyle(chosen, cascade, makeDefault);
    if (FSelected) {
        FSelected->Text = d->GetName();
        FSelected->Picture = d->SmallDesignPictureIndex();
    }
    RowsChanged();
    DoRedraw();
}

// Decides whether the map should move to show newly added features. It stays when the extent,
// enlarged by 1.2, lies inside the visible part and covers at least a sixteenth of it. For an
// extent of 100 by 100 the enlarged area is 14400: in a visible 400 by 400 the limit is 10000 and
// the map stays, in 1000 by 1000 it is 62500 and the map zooms. Zoomed is written only when the
// result is true.
bool TDisplayTree::AddZoomRect(const TDRect& Extent, const TDRect& Visible, TDRect& Zoomed) {
    if (DRectIsEmpty(Extent)) return false;
    TDRect r = Extent;
    ScaleDRect(r, 1.2);
    if (DRectInsideDRect(r, Visible) && DisplayTreeArea(r) >= DisplayTreeArea(Visible) / 16) return false;
    Zoomed = r;
    return true;
}

void TDisplayTree::Add() {
    if (!FDrawTarget) return;
    std::vector<TObject*> chosen;
    // Declared before the dialog, so the map is redrawn on every return from here on, a cancelled
    // dialog included.
    TScopeGuard redraw([this] { DoRedraw(); });
    if (!SelectFeaturesDlg("Select feature classes", FDrawTarget->Project(), chosen)) return;
    TMapView* view = FDrawTarget->ActiveView();
    if (!view) return;
    TDRect extent;
    TDisplays* viewDisplays = view->Displays();
    viewDisplays->BeginUpdate();
    {
        TScopeGuard end([viewDisplays] { viewDisplays->EndUpdate(); });
        TDisplays* target = viewDisplays;
        TDisplay* after = nullptr;
        // New displays go into the selected group, or right behind the selected display in its own
        // list, or into the view's list when nothing is selected. This is settled before the loop,
        // which changes SelectDisplay.
        if (SelectDisplay && SelectDisplay->IsGroup()) {
            target = SelectDisplay->ChildDisplays();
        } else if (SelectDisplay) {
            target = dynamic_cast<TDisplays*>(SelectDisplay->GetCollection());
            after = SelectDisplay;
        }
        if (!target) return;
        for (TObject* object : chosen) {
            auto* feature = dynamic_cast<TCustomFeature*>(object);
            if (!feature) continue;
            TDisplay* display = target->Add();
            // Each new display takes over the selection, so the last one added is selected after
            // the rebuild.
            SelectDisplay = display;
            if (auto* geo = dynamic_cast<TGeoFeature*>(feature)) {
                const TDRect bounds = geo->GetBoundsRect();
                // Empty bounds are left out of the union, so a feature class without data does not
                // distort the zoom. Only geographic features count at all.
                if (DRectIsEmpty(extent))
                    extent = bounds;
                else if (!DRectIsEmpty(bounds))
                    UnionDRects(extent, bounds, extent);
            }
            display->Assign(feature);
            if (after) {
                display->SetIndex(after->GetIndex() + 1);
                // Moving the anchor along keeps the chosen order: behind a display at index 2, the
                // first new one goes to 3 and the second to 4.
                after = display;
            }
        }
    }
    TDRect zoomed;
    if (AddZoomRect(extent, FDrawTarget->VisibleRect(), zoomed)) FDrawTarget->SetVisibleRect(zoomed);
    UpdateAll();
}

void TDisplayTree::Duplicate() {
    if (!FDrawTarget || !SelectDisplay || !FDrawTarget->ActiveView()) return;
    auto* list = dynamic_cast<TDisplays*>(SelectDisplay->GetCollection());
    if (!list) return;
    TDisplays* viewDisplays = FDrawTarget->ActiveView()->Displays();
    viewDisplays->BeginUpdate();
    {
        TScopeGuard end([viewDisplays] { viewDisplays->EndUpdate(); });
        // The source is kept aside because SelectDisplay is turned to the copy before the copy is
        // filled.
        TDisplay* source = SelectDisplay;
        TDisplay* copy = list->Add();
        SelectDisplay = copy;
        copy->Assign(source);
    }
    UpdateAll();
    DoRedraw();
}

void TDisplayTree::Delete() {
    if (!FDrawTarget || !FSelected || !FSelected->Display) return;
    TDisplay* d = FSelected->Display;
    if (MessageDlg("Delete the display \"" + d->GetName() + "\"?", mtConfirmation, mbYes | mbNo) != mrYes) return;
    // The row to select afterwards: the next sibling, else the previous one, else the parent.
    auto& siblings = ChildrenOf(FSelected->Parent);
    size_t at = 0;
    while (at < siblings.size() && siblings[at].get() != FSelected) ++at;
    // With rows A, B and C, deleting B leads to C and deleting C leads to B; the only member of a
    // group leads to the group. At the root the next row may be the add row, which has no display.
    TDisplayRow* next = nullptr;
    if (at + 1 < siblings.size())
        next = siblings[at + 1].get();
    else if (at > 0)
        next = siblings[at - 1].get();
    else
        next = FSelected->Parent;
    // Set before the display is freed, so that a rebuild caused by the freeing already finds the
    // neighbour to select.
    SelectDisplay = next ? next->Display : nullptr;
    auto* list = dynamic_cast<TDisplays*>(d->GetCollection());
    if (list) list->BeginUpdate();
    {
        TScopeGuard end([list] {
            if (list) list->CancelUpdate(true);
        });
        d->Free();
        // The row is removed at once instead of waiting for a rebuild. This destroys the object
        // FSelected points to, so FSelected is moved on directly afterwards; next stays valid, as
        // erasing only shifts the owning pointers.
        if (at < siblings.size()) siblings.erase(siblings.begin() + static_cast<std::ptrdiff_t>(at));
        FSelected = next;
    }
    RowsChanged();
    DoRedraw();
}

void TDisplayTree::CreateGroup() {
    if (!FDrawTarget || !FDrawTarget->ActiveView()) return;
    TDisplays* viewDisplays = FDrawTarget->ActiveView()->Displays();
    // The group is made in the view's list and then moved: into the selected group, or behind the
    // selected display in that display's list. Without a selection it stays where it was made.
    TDisplay* group = viewDisplays->Add();
    group->SetIsGroup(true);
    if (TDisplay* selected = SelectedDisplay()) {
        if (selected->IsGroup()) {
            group->SetCollection(selected->ChildDisplays());
        } else if (auto* list = dynamic_cast<TDisplays*>(selected->GetCollection())) {
            group->SetCollection(list);
            group->SetIndex(selected->GetIndex() + 1);
        }
    }
    // Both are needed to start naming the new group, as a rebuild opens the editor only when the
    // display to edit is also the selected one.
    SelectDisplay = group;
    EditDisplay = group;
    UpdateAll();
}

void TDisplayTree::Sort() {
    TDisplay* d = SelectedDisplay();
    // A closed group is left unsorted; an open one is sorted and its rows are made again in the
    // new order.
    if (d && d->IsGroup() && d->IsExpanded()) {
        d->SortGroup();
        UpdateAll();
    }
}

void TDisplayTree::SelectAll() {
    if (TDisplay* d = SelectedDisplay(); d && FDrawTarget) FDrawTarget->SelectAll(d);
}

void TDisplayTree::UnselectAll() {
    if (TDisplay* d = SelectedDisplay(); d && FDrawTarget) FDrawTarget->UnselectAll(d);
}

void TDisplayTree::ZoomExtents() {
    TDisplay* d = SelectedDisplay();
    if (!d || !FDrawTarget) return;
    TDRect r = d->GetBoundsRect();
    const auto zero = [](double V) { return std::fabs(V) <= 1e-12; };
    // Bounds of zero on all four sides mean there is nothing to zoom to. Otherwise the view gets a
    // margin: bounds 1000 wide are shown 1200 wide.
    if (zero(r.Left) && zero(r.Top) && zero(r.Right) && zero(r.Bottom)) return;
    ScaleDRect(r, 1.2);
    FDrawTarget->SetVisibleRect(r);
}

std::string TDisplayTree::FeatureCountText() const {
    TDisplay* d = SelectedDisplay();
    if (!d) return {};
    int32_t count = 0;
    // A display with a feature asks it for the count; one without, such as a group, is counted
    // through the iterator. The text is empty only when no display is selected, and FeatureCount
    // then shows no message.
    if (TCustomFeature* feature = d->Feature()) {
        count = feature->GetEntityCount(true);
    } else {
        TDisplayEntityIterator it(d, "");
        count = it.Count();
    }
    return "The selected display contains " + std::to_string(count) + " features.";
}

void TDisplayTree::FeatureCount() {
    const std::string text = FeatureCountText();
    if (!text.empty()) ShowMessage(text);
}

void TDisplayTree::QueryProperties() {
    TDisplay* d = SelectedDisplay();
    // The cast gives null for a display without a feature as well as for one that is not a query,
    // so the three query commands do nothing for either.
    auto* query = d ? dynamic_cast<TGeoQuery*>(d->Feature()) : nullptr;
    if (!query) return;
    query->PropertiesDlg();
    DoRedraw();
}

void TDisplayTree::QueryStyles() {
    TDisplay* d = SelectedDisplay();
    auto* query = d ? dynamic_cast<TGeoQuery*>(d->Feature()) : nullptr;
    if (!query) return;
    query->EditStylesDlg();
    DoRedraw();
}

void TDisplayTree::QueryRegenerate() {
    TDisplay* d = SelectedDisplay();
    auto* query = d ? dynamic_cast<TGeoQuery*>(d->Feature()) : nullptr;
    if (!query) return;
    query->Regenerate();
    DoRedraw();
}

// ---- drag and drop ----

void TDisplayTree::StartDrag() {
    DragDisplay = SelectedDisplay();
    if (DragDisplay) FDragTimer->SetEnabled(true);
}

// Stops only the timer. DragDisplay stays set until DragDrop clears it, the display is freed or
// another drag replaces it.
void TDisplayTree::EndDrag() { FDragTimer->SetEnabled(false); }

bool TDisplayTree::DragAccept(const TDisplayRow* Target, bool AsChild) const {
    // Empty space accepts any drag, while a row without a display, such as the add row, refuses
    // it.
    if (!Target) return true;
    if (!Target->Display || !DragDisplay) return false;
    return Target->Display->DragAccept({DragDisplay}, AsChild);
}

void TDisplayTree::DragDrop(const TDisplayRow* Target, bool AsChild) {
    if (!DragDisplay) return;
    TDisplay* dragged = DragDisplay;
    const std::vector<TObject*> list{dragged};
    TMapView* active = FDrawTarget ? FDrawTarget->ActiveView() : nullptr;
    // A drop on empty space, or on a row without a display, goes to the active view's list.
    if (!Target || !Target->Display) {
        if (active) active->Displays()->DragDrop(list);
    } else if (Target->Display->View() == dragged->View()) {
        Target->Display->DragDrop(list, AsChild);
    } else if (active) {
        // The target belongs to another view, for instance a parent view whose displays are listed
        // here. The dragged display is not moved there but to the front of the active view's list.
        active->Displays()->DragDrop(list);
        if (dragged->GetCollection()) dragged->SetIndex(0);
    }
    DragDisplay = nullptr;
    // A move inside a group notifies only the group: the rows are rebuilt all the same.
    UpdateAll();
    DoRedraw();
}

}  // namespace tarvik
