// Rows are rebuilt whole from the view chain; reading a display for its row never marks the
// project modified (the display's update bracket is cancelled without a change).
#include "app/FloatingDisplays.h"

#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "platform/rtl/ScopeGuard.h"
#include "project/Project.h"
#include "symbology/Display.h"

#include <functional>

namespace tarvik {

namespace {

// Visits a row before its children, depth first. The vector is const but the rows behind its
// unique_ptrs are not, so Act may change a row in place. It must not add or remove rows, which
// would invalidate the loops still running here.
void PopupRowsOf(const std::vector<std::unique_ptr<TDisplayRow>>& Rows, const std::function<void(TDisplayRow&)>& Act) {
    for (const auto& row : Rows) {
        Act(*row);
        PopupRowsOf(row->Children, Act);
    }
}

}  // namespace

TDisplaysPopupTree::TDisplaysPopupTree() {
    // The handler captures this, which ties it to the object's lifetime. DragDisplay is cleared
    // first, so a display freed in the middle of a drag is not used by a later DragAccept or
    // DragDrop.
    FFreeingHandler = TDisplay::AddFreeingHandler([this](TDisplay* Display) {
        if (DragDisplay == Display) DragDisplay = nullptr;
        if (ForgetDisplayRows(FRoots, Display) && OnDisplayGone) OnDisplayGone();
    });
}

// Without the removal, a display freed later would call into a destroyed tree.
TDisplaysPopupTree::~TDisplaysPopupTree() { TDisplay::RemoveFreeingHandler(FFreeingHandler); }

void TDisplaysPopupTree::SetMap(TDrawTarget* Value) {
    FMap = Value;
    UpdateAll();
}

// FSelected points into FRoots, so the selected display is noted before the rows go and
// AddDisplayNode selects its new row. TDisplayRow pointers taken earlier dangle after this call.
// Without a map or active view the tree ends empty with nothing selected.
void TDisplaysPopupTree::UpdateAll() {
    TDisplay* select = FSelected ? FSelected->Display : nullptr;
    FSelected = nullptr;
    FRoots.clear();
    ++FRebuildCount;
    if (FMap && FMap->ActiveView()) AddViewDisplays(FMap->ActiveView(), select);
}

void TDisplaysPopupTree::AddViewDisplays(TMapView* View, TDisplay* Select) {
    // Climbs before adding anything, so the outermost drawn ancestor's displays come first; a view
    // that does not draw its parent's displays ends the climb.
    if (View->ParentView() && View->DrawParentDisplays()) AddViewDisplays(View->ParentView(), Select);
    TDisplays* displays = View->Displays();
    for (int i = 0; displays && i < displays->Count(); ++i) AddDisplayNode(displays->GetItem(i), nullptr, Select);
}

void TDisplaysPopupTree::AddDisplayNode(TDisplay* Display, TDisplayRow* Parent, TDisplay* Select) {
    TDisplayReadBracket read(Display);
    // Returning before the push also leaves no empty row behind; groups pass even when they have
    // no members.
    if (!Display->IsGroup() && !Display->Feature()) return;
    auto row = std::make_unique<TDisplayRow>();
    TDisplayRow* r = row.get();
    r->Display = Display;
    r->Parent = Parent;
    r->Text = Display->GetName();
    r->StateIndex = NodeState(Display);
    r->Picture = Display->SmallDesignPictureIndex();
    r->Expanded = Display->IsExpanded();
    (Parent ? Parent->Children : FRoots).push_back(std::move(row));
    // r stays valid although the row now belongs to the list: a growing vector moves the
    // unique_ptrs, not the rows, so children can keep r as their Parent.
    if (Display == Select) FSelected = r;
    if (TDisplays* members = Display->ChildDisplays())
        for (int i = 0; i < members->Count(); ++i) AddDisplayNode(members->GetItem(i), r, Select);
}

// PopupRowsOf cannot stop early, so the test of found keeps the first match. Null means the
// display has no row, for instance one without a feature class.
TDisplayRow* TDisplaysPopupTree::RowOf(const TDisplay* Display) const {
    TDisplayRow* found = nullptr;
    PopupRowsOf(FRoots, [&](TDisplayRow& Row) {
        if (!found && Row.Display == Display) found = &Row;
    });
    return found;
}

int32_t TDisplaysPopupTree::NodeState(TDisplay* Display) const {
    if (!FMap || !Display) return -1;
    const TDrawContextOf context(FMap);
    bool scaled = false, styleScaled = false;
    if (Display->GetVisibleState(context, scaled)) Display->GetStyleVisibleState(context, styleScaled);
    const bool shown = Display->IsVisible(context, false, -10);
    // A display switched off keeps its scale condition: it shows again only at those scales.
    const TStyleVisibility v = Display->Visibility();
    // Example: a display that is hidden now but has svMinScale set gives
    // dsiHiddenScaleConditional, not dsiHidden.
    scaled = scaled || v.Contains(EStyleVisibility::svMinScale) || v.Contains(EStyleVisibility::svMaxScale);
    if (shown) return scaled || styleScaled ? dsiShownScaleConditional : dsiShown;
    return scaled || styleScaled ? dsiHiddenScaleConditional : dsiHidden;
}

// Goes through the whole tree without stopping at a match, as a display may have several rows.
// Picture and Expanded keep their values until UpdateAll.
void TDisplaysPopupTree::Update(TDisplay* Display) {
    PopupRowsOf(FRoots, [&](TDisplayRow& Row) {
        if (Row.Display != Display) return;
        Row.Text = Display->GetName();
        Row.StateIndex = NodeState(Display);
    });
}

void TDisplaysPopupTree::UpdateScale() {
    PopupRowsOf(FRoots, [&](TDisplayRow& Row) { Row.StateIndex = NodeState(Row.Display); });
}

void TDisplaysPopupTree::ToggleVisible(TDisplayRow& Row) {
    TDisplay* d = Row.Display;
    if (!d || !FMap) return;
    TDisplays* list = FMap->ActiveView() ? FMap->ActiveView()->Displays() : nullptr;
    if (list) list->BeginUpdate();
    // The guards close the brackets even when a setter throws. Run closes them early, inner one
    // first, so that NodeState and the redraw below see the finished change.
    TScopeGuard endList([list] {
        if (list) list->EndUpdate();
    });
    d->BeginUpdate();
    {
        TScopeGuard endDisplay([d] { d->EndUpdate(); });
        TStyleVisibility v = d->Visibility();
        const TStyleVisibility both{EStyleVisibility::svPrint, EStyleVisibility::svBrowse};
        // Either flag counts as visible. A display with only svPrint set therefore loses it on the
        // first click and has both svPrint and svBrowse after the second.
        if (v.Contains(EStyleVisibility::svPrint) || v.Contains(EStyleVisibility::svBrowse))
            v = v - both;
        else
            v = v + both;
        d->SetVisibility(v);
        endDisplay.Run();
    }
    endList.Run();
    Row.StateIndex = NodeState(d);
    Redraw();
}

void TDisplaysPopupTree::ShowOrHideAll(bool Visible) {
    TDisplay* d = FSelected ? FSelected->Display : nullptr;
    if (!d) return;
    // Expanded here is the display's own state, not the row's. A collapsed group is treated like a
    // plain display: its siblings change, itself included. A collection that is not a TDisplays
    // gives null and nothing happens.
    TDisplays* list = d->IsGroup() && d->Expanded() && d->ChildDisplays() ? d->ChildDisplays()
                                                                          : dynamic_cast<TDisplays*>(d->GetCollection());
    if (!list) return;
    list->BeginUpdate();
    {
        TScopeGuard end([list] { list->CancelUpdate(false); });
        for (int i = 0; i < list->Count(); ++i) {
            TDisplay* member = list->GetItem(i);
            member->BeginUpdate();
            TScopeGuard endMember([member] { member->CancelUpdate(true); });
            member->SetVisible(Visible);
        }
        UpdateScale();
    }
    Redraw();
}

void TDisplaysPopupTree::Rename(TDisplayRow& Row, const std::string& Name) {
    if (!Row.Display) return;
    Row.Display->SetName(Name);
    // Read back, so the row shows the name the display now reports rather than the text passed in.
    Row.Text = Row.Display->GetName();
}

void TDisplaysPopupTree::SetExpanded(TDisplayRow& Row, bool Value) {
    Row.Expanded = Value;
    if (Row.Display) Row.Display->SetIsExpanded(Value);
}

bool TDisplaysPopupTree::DragAccept(const TDisplayRow* Target, bool AsChild) const {
    // No target means the empty area below the rows; DragDrop then uses the active view's list.
    if (!Target) return true;
    if (!Target->Display || !DragDisplay) return false;
    return Target->Display->DragAccept({DragDisplay}, AsChild);
}

void TDisplaysPopupTree::DragDrop(const TDisplayRow* Target, bool AsChild) {
    if (!DragDisplay) return;
    const std::vector<TObject*> list{DragDisplay};
    TMapView* active = FMap ? FMap->ActiveView() : nullptr;
    if (Target && Target->Display)
        Target->Display->DragDrop(list, AsChild);
    else if (active)
        active->Displays()->DragDrop(list, true);
    // Cleared before the rebuild, which also frees the row Target points to, so Target must not be
    // used from here on.
    DragDisplay = nullptr;
    UpdateAll();
    Redraw();
}

void TDisplaysPopupTree::Redraw() {
    if (FMap) FMap->DoRedraw();
}

}  // namespace tarvik
