/*
 * Keeps positions on a map (view, centre, size and scale) as named states that can be nested in
 * groups, and as a bounded history of nameless ones. New reads a position from a draw target; Push
 * builds on it for the history and trims the oldest entries, and Pop hands the newest to its
 * caller. Each state owns a child list, so a group is an ordinary state whose members sit in that
 * list. The popup code works in two steps that share the selection stored in the list: building
 * the items records it, and the delete command reads it back. Drops are checked by DragAccept and
 * then carried out by DragDrop through DropInto.
 */
#include "drawing/ZoomStates.h"

#include "core/DesignTree.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/PropertyCopy.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"

#include <algorithm>
#include <cmath>

namespace tarvik {

TARVIK_REGISTER_CLASS(TZoomState, TProjectObject) {
    c.Property("Id", &TProjectObject::GetId, &TProjectObject::SetId);
    c.Property("Name", &TMapObject::GetName, &TMapObject::SetName);
    c.Property("ViewId", &TZoomState::ViewId, &TZoomState::SetViewId);
    c.Property("LimitView", &TZoomState::LimitView, &TZoomState::SetLimitView);
    c.Property("Scale", &TZoomState::Scale, &TZoomState::SetScale);
    c.Property("Width", &TZoomState::Width, &TZoomState::SetWidth);
    c.Property("Height", &TZoomState::Height, &TZoomState::SetHeight);
    c.Property("X", &TZoomState::X, &TZoomState::SetX);
    c.Property("Y", &TZoomState::Y, &TZoomState::SetY);
    c.Property("UseScale", &TZoomState::UseScale, &TZoomState::SetUseScale);
    c.Property("ScaleOnly", &TZoomState::ScaleOnly, &TZoomState::SetScaleOnly);
    c.Property("IsGroup", &TZoomState::IsGroup, &TZoomState::SetIsGroup);
    c.Property("ChildStates", &TZoomState::ChildStates, &TZoomState::SetChildStates);
}
TARVIK_REGISTER_CLASS(TZoomStates, TProjectObjects) {}

namespace {

// A function-local static is constructed on first use, so a handler can be installed even while
// other static objects are still being initialised.
TZoomStateDialogHandler& ZoomStateDialogHandler() {
    static TZoomStateDialogHandler handler;
    return handler;
}

// The zoom states among dragged or selected objects, in their order.
std::vector<TZoomState*> ZoomStatesOf(const std::vector<TObject*>& Objects) {
    // A null pointer or an object of another class fails the cast and is skipped, so the result
    // may be shorter than Objects.
    std::vector<TZoomState*> states;
    for (TObject* obj : Objects)
        if (auto* state = dynamic_cast<TZoomState*>(obj)) states.push_back(state);
    return states;
}

// The counts agree only if no object was skipped; an empty selection counts as a refusal.
bool AllZoomStates(const std::vector<TObject*>& Objects) {
    return !Objects.empty() && ZoomStatesOf(Objects).size() == Objects.size();
}

// Usable in View: offered everywhere, or limited to View itself.
bool UsableIn(const TZoomState* State, const TMapView* View) { return !State->LimitView() || State->View() == View; }

// Dropped states of this project move into List at Index (-1: the end); those of another
// project are copied there.
void DropInto(TZoomStates* List, TProject* Project, const std::vector<TZoomState*>& States, int Index) {
    List->BeginUpdate();
    TScopeGuard endUpdate([List] { List->EndUpdate(); });
    for (TZoomState* state : States) {
        TZoomState* placed = state;
        if (state->Project() == Project) {
            if (state->GetCollection() != List) state->SetCollection(List);
        } else {
            // The source state stays in its own project; only its published values are copied,
            // without the Id.
            placed = List->Add();
            placed->Assign(state);
        }
        // Count() is read after the state has joined the list, so Count() - 1 is the last valid
        // index.
        if (Index >= 0) placed->SetIndex(std::min(Index, List->Count() - 1));
    }
    endUpdate.Run();
}

// The new, empty group a "New group..." entry adds: the list is opened first and the group's
// name is edited in the tree at once.
void AddGroup(TZoomStates* List) {
    ExpandDesignNode(*List);
    TZoomState* group = List->Add();
    group->SetIsGroup(true);
    EditNewDesignName(*group, "New group");
}

// What a view starting at a saved location is limited to: the project's location of that name
// usable in the view.
bool SavedLocationLimit(TMapView* View, const std::string& Name, TSavedViewLimit& Limit) {
    // Limit is written only on success; without a view, a project, a location list or a matching
    // name it keeps the caller's values.
    TProject* project = View ? View->Project() : nullptr;
    TZoomState* state = project && project->ZoomStates() ? project->ZoomStates()->GetByName(Name, View) : nullptr;
    if (!state) return false;
    Limit.UseScale = state->UseScale();
    Limit.Scale = state->Scale();
    Limit.Centre = TDPoint{state->X(), state->Y()};
    Limit.Width = state->Width();
    Limit.Height = state->Height();
    return true;
}

}  // namespace

// Replaces the handler installed before. With an empty one DesignDblClick returns false and
// nothing is edited.
void SetZoomStateDialogHandler(TZoomStateDialogHandler Handler) {
    NoteInstalled(__func__);
    ZoomStateDialogHandler() = std::move(Handler);
}

void TZoomStateFree::operator()(TZoomState* State) const {
    if (State) State->Free();
}

// ---- TZoomState -----------------------------------------------------------------------------

TZoomState::~TZoomState() {
    // The child list is made in InitDefaults, not in a constructor, so it may still be null here.
    if (FChildStates) FChildStates->Free();
    SetView(nullptr);
}

// The rest of the class uses FChildStates without a null check, so the list has to be created here
// before anything else touches the state.
void TZoomState::InitDefaults() {
    TProjectObject::InitDefaults();
    FChildStates = TZoomStates::CreateChild(this);
    FUseScale = true;
    DesignAdd();
}

TMapObjects* TZoomState::ChildObjects() const { return FChildStates; }

// Empties the child list but keeps the list object, which the destructor frees. The reference to
// the view is given back here already, so that the state no longer holds on to it.
void TZoomState::ReleaseReferences() {
    FChildStates->Clear();
    SetView(nullptr);
}

void TZoomState::Assign(TObject* Source) {
    if (!dynamic_cast<TZoomState*>(Source)) {
        TProjectObject::Assign(Source);
        return;
    }
    // The view of the same id in this state's project; UseScale as read; copies of the members.
    AssignPublishedProperties(*this, *Source, {"Id"});
}

// The new view is referenced before the old one is released, so it cannot vanish if the old view
// held the last other reference to it. FView is null during the release, so code that runs back
// into this state then does not meet a view on its way out.
void TZoomState::SetView(TMapView* Value) {
    if (Value == FView) return;
    if (Value) Value->Reference();
    if (TMapView* old = FView) {
        FView = nullptr;
        old->Release();
    }
    FView = Value;
}

int32_t TZoomState::ViewId() const { return FView ? FView->GetId() : -1; }

// The id is looked up among the views of the state's own project. The state must therefore belong
// to a project first: without one, or with -1, the view is cleared.
void TZoomState::SetViewId(int32_t Value) {
    SetView(Project() && Value != -1 ? Project()->Views()->GetById(Value) : nullptr);
}

// Copies into the list this state owns instead of taking over the pointer; null and the state's
// own list are ignored.
void TZoomState::SetChildStates(TZoomStates* Value) {
    if (Value && Value != FChildStates) FChildStates->Assign(Value);
}

TDRect TZoomState::VisibleRect() const {
    TDRect r;
    r.Left = FX - FWidth / 2;
    r.Top = FY - FHeight / 2;
    r.Right = r.Left + FWidth;
    r.Bottom = r.Top + FHeight;
    return r;
}

// The inverse of VisibleRect: Left 8 and Right 12 give X 10 and Width 4. The differences keep
// their sign, so Top 5 and Bottom 1 give Y 3 and Height -4, from which VisibleRect returns 5 and 1
// again.
void TZoomState::SetVisibleRect(const TDRect& Value) {
    FX = (Value.Left + Value.Right) / 2;
    FY = (Value.Top + Value.Bottom) / 2;
    FWidth = Value.Right - Value.Left;
    FHeight = Value.Bottom - Value.Top;
}

// The view's name is added only to a state limited to a view, and only if another state in the
// same list has the same name regardless of case. With a second "home" in the list, "Home" limited
// to view "Plan" becomes "Home (Plan)"; members of other groups are not compared.
std::string TZoomState::FullName() const {
    const std::string& name = GetName();
    if (!FLimitView || !FView) return name;
    if (auto* list = dynamic_cast<TZoomStates*>(GetCollection()))
        for (int i = 0; i < list->Count(); ++i) {
            TZoomState* other = list->GetItem(i);
            if (other != this && SameText(other->GetName(), name)) return name + " (" + FView->GetName() + ")";
        }
    return name;
}

std::vector<std::string> TZoomState::DesignPopupItems(const std::vector<TObject*>& List) {
    // DesignPopupCommand gets only the item's text, so the selection is kept in the list for its
    // "Delete" branch.
    if (auto* list = dynamic_cast<TMapObjects*>(GetCollection())) list->SelectedObjects() = List;
    std::vector<std::string> items;
    if (List.size() == 1) {
        items.push_back("Properties");
        if (FIsGroup) items.insert(items.end(), {"New group...", "Sort"});
        items.push_back("Rename");
    }
    items.push_back("Delete");
    return items;
}

void TZoomState::DesignPopupCommand(const std::string& Item) {
    if (Item == "New group...") {
        AddGroup(FChildStates);
    } else if (Item == "Sort") {
        FChildStates->Sort();
    } else if (Item == "Properties") {
        DesignDblClick({this});
    } else if (Item == "Delete") {
        // A copy, because the list's own selection is cleared before the states are freed and must
        // not keep pointers to them.
        std::vector<TObject*> selected;
        if (auto* list = dynamic_cast<TMapObjects*>(GetCollection())) selected = list->SelectedObjects();
        if (selected.size() <= 1) {
            // Free may destroy this state, so no member may be used after it. The same holds for
            // the loop below, as this state is usually part of the selection.
            if (MessageDlg("Delete location \"" + GetName() + "\"?", mtConfirmation, mbYesNo) == mrYes) Free();
        } else if (MessageDlg("Delete selected locations ?", mtConfirmation, mbYesNo) == mrYes) {
            if (auto* list = dynamic_cast<TMapObjects*>(GetCollection())) list->SelectedObjects().clear();
            // A group goes with its members: a member selected with it is gone by then.
            std::vector<TMapRef<TZoomState>> held;
            for (TZoomState* state : ZoomStatesOf(selected)) held.emplace_back(state);
            // The held references keep each object readable until the loop is done. A null
            // collection marks a state that already left with its group and must not be freed
            // twice.
            for (auto& state : held)
                if (state->GetCollection()) state->Free();
        }
    }
    // "Rename" never comes here: DesignPopupKeyOf starts the tree's editor for it.
}

// The dialog edits this state whatever List holds; List only serves to refuse a multiple
// selection. The tree is updated only when the handler reports success.
bool TZoomState::DesignDblClick(const std::vector<TObject*>& List) {
    if (List.size() > 1) return false;
    const TZoomStateDialogHandler& handler = ZoomStateDialogHandler();
    if (!handler || !handler("Saved location properties", this)) return false;
    DesignUpdate();
    return true;
}

// Every dragged object must be a zoom state other than this one. A drop into a group is refused if
// the group lies inside the dragged state. A drop beside this state is a drop into its parent, so
// the parent decides: if group A holds B, dragging A onto B asks A, which finds itself in Source
// and refuses. That keeps a group from ending up among its own members.
bool TZoomState::DragAccept(const std::vector<TObject*>& Source, bool AsChild) const {
    if (Source.empty()) return false;
    for (TObject* obj : Source) {
        auto* state = dynamic_cast<TZoomState*>(obj);
        if (!state || state == this) return false;
        bool passes;
        if (AsChild && FIsGroup)
            passes = !state->IsParentOf(this);
        else if (auto* parent = dynamic_cast<TZoomState*>(Parent()))
            passes = parent->DragAccept(Source, true);
        else if (auto* list = dynamic_cast<TZoomStates*>(GetCollection()))
            passes = list->DragAccept(Source, true);
        else
            passes = false;
        if (!passes) return false;
    }
    return true;
}

// Relies on DragAccept having been asked first, as ancestry is not checked again here. A drop into
// a group appends; any other drop goes into this state's list at this state's position, even with
// AsChild set.
void TZoomState::DragDrop(const std::vector<TObject*>& Source, bool AsChild) {
    const std::vector<TZoomState*> states = ZoomStatesOf(Source);
    if (AsChild && FIsGroup) {
        DropInto(FChildStates, Project(), states, -1);
    } else if (auto* list = dynamic_cast<TZoomStates*>(GetCollection())) {
        // This state marks the place of the drop, so it must not be moved itself.
        std::vector<TZoomState*> others;
        for (TZoomState* state : states)
            if (state != this) others.push_back(state);
        DropInto(list, Project(), others, GetIndex());
    }
}

// ---- TZoomStates ----------------------------------------------------------------------------

TZoomStates* TZoomStates::CreateMain(TProject* Project) {
    if (Project) {
        // The lookup is installed once for the whole process, when the first list with a project
        // is made.
        static const bool installed = [] {
            SetSavedViewLimitLookup(SavedLocationLimit);
            return true;
        }();
        (void)installed;
        return Construct<TZoomStates>(Project, ItemClassOf<TZoomState>());
    }
    return Construct<TZoomStates>(ItemClassOf<TZoomState>());
}

TZoomStates* TZoomStates::CreateChild(TZoomState* Parent) {
    return Construct<TZoomStates>(static_cast<TMapObject*>(Parent), ItemClassOf<TZoomState>());
}

// May return null: a nameless state that repeats the position of the entry before it is freed
// again. Named states are always kept.
TZoomState* TZoomStates::New(const std::string& Name, TMapView* View, TDrawTarget* DrawTarget) {
    std::string name = Name;
    // If "Home" is taken, "Home (2)" is tried, then "Home (3)". Only states usable in View count
    // as taken, so a state limited to another view may bear the same name. An empty name is never
    // numbered.
    for (int n = 2; !name.empty() && GetByName(name, View); ++n) name = Name + " (" + std::to_string(n) + ")";
    BeginUpdate();
    TScopeGuard endUpdate([this] { EndUpdate(); });
    TZoomState* state = Add();
    state->SetName(name);
    state->SetView(View);
    if (DrawTarget) {
        const TDRect& r = DrawTarget->VisibleRect();
        state->SetScale(DrawTarget->Scale());
        state->SetX((r.Left + r.Right) / 2);
        state->SetY((r.Top + r.Bottom) / 2);
        // The rectangle's edges may run either way on an axis; the stored size is made positive.
        state->SetWidth(std::fabs(r.Right - r.Left));
        state->SetHeight(std::fabs(r.Bottom - r.Top));
    }
    state->DesignUpdate();
    if (name.empty() && Count() > 1) {
        // The views are not compared: the same position under another view adds nothing.
        const TZoomState* before = GetItem(Count() - 2);
        constexpr double Same = 1e-12;
        if (std::fabs(before->Scale() - state->Scale()) <= Same && std::fabs(before->X() - state->X()) <= Same &&
            std::fabs(before->Y() - state->Y()) <= Same && std::fabs(before->Width() - state->Width()) <= Same &&
            std::fabs(before->Height() - state->Height()) <= Same) {
            state->Free();
            state = nullptr;
        }
    }
    endUpdate.Run();
    return state;
}

// Returns the newest entry instead of adding one if the view is the same, the scale differs by
// less than 1 and the centre by less than 1e-8: scale 5000.4 after 5000 adds nothing. The result
// is null when the list is locked or there is no draw target, and also when New drops the same
// position seen under another view. The oldest entries are trimmed in each of these cases.
TZoomState* TZoomStates::Push(TDrawTarget* DrawTarget) {
    TZoomState* state = nullptr;
    if (!Locked() && DrawTarget) {
        const TDRect& r = DrawTarget->VisibleRect();
        const double cx = (r.Left + r.Right) / 2, cy = (r.Top + r.Bottom) / 2;
        TZoomState* newest = Count() > 0 ? GetItem(Count() - 1) : nullptr;
        if (newest && newest->View() == DrawTarget->ActiveView() &&
            std::fabs(newest->Scale() - DrawTarget->Scale()) < 1 && std::fabs(newest->X() - cx) < 1e-8 &&
            std::fabs(newest->Y() - cy) < 1e-8)
            state = newest;
        else
            state = New(std::string(), DrawTarget->ActiveView(), DrawTarget);
    }
    while (Count() > MaxHistory) GetItem(0)->Free();
    return state;
}

// Taking the state out of the collection passes ownership to the caller, whose pointer frees it.
// An empty list gives null.
TZoomStatePtr TZoomStates::Pop() {
    if (Count() == 0) return nullptr;
    TZoomState* newest = GetItem(Count() - 1);
    newest->SetCollection(nullptr);
    return TZoomStatePtr(newest);
}

void TZoomStates::GetNames(TStrings& Names, TMapView* View) const {
    Names.BeginUpdate();
    TScopeGuard endUpdate([&Names] { Names.EndUpdate(); });
    Names.Clear();
    for (int i = 0; i < Count(); ++i)
        if (UsableIn(GetItem(i), View)) Names.Add(GetItem(i)->GetName());
}

// Returns the first match in list order, ignoring case. Only this list's own entries are searched,
// not the members of its groups.
TZoomState* TZoomStates::GetByName(const std::string& Name, TMapView* View) const {
    for (int i = 0; i < Count(); ++i) {
        TZoomState* state = GetItem(i);
        if (UsableIn(state, View) && SameText(state->GetName(), Name)) return state;
    }
    return nullptr;
}

void TZoomStates::DeleteByName(const std::string& Name, TMapView* View) {
    if (TZoomState* state = GetByName(Name, View)) state->Free();
}

void TZoomStates::Sort() {
    // The order is worked out on a copy because SetIndex rearranges the list itself. States whose
    // names compare equal keep their relative order, and members of groups are not sorted.
    std::vector<TZoomState*> order;
    for (int i = 0; i < Count(); ++i) order.push_back(GetItem(i));
    std::stable_sort(order.begin(), order.end(), [](const TZoomState* A, const TZoomState* B) {
        return CompareNumericText(A->GetName(), B->GetName(), true) < 0;
    });
    BeginUpdate();
    TScopeGuard endUpdate([this] { EndUpdate(); });
    // The moves are collected by the bracket: the list as a whole notifies once.
    for (int i = 0; i < static_cast<int>(order.size()); ++i) order[static_cast<size_t>(i)]->SetIndex(i);
    Changed();
    endUpdate.Run();
}

std::vector<std::string> TZoomStates::DesignPopupItems(const std::vector<TObject*>& List) {
    SelectedObjects() = List;
    if (List.size() == 1) return {"New group...", "Sort"};
    return {};
}

void TZoomStates::DesignPopupCommand(const std::string& Item) {
    if (Item == "New group...")
        AddGroup(this);
    else if (Item == "Sort")
        Sort();
}

// A list has no position beside it to drop at, so only drops into it are accepted.
bool TZoomStates::DragAccept(const std::vector<TObject*>& Source, bool AsChild) const {
    return AsChild && AllZoomStates(Source);
}

void TZoomStates::DragDrop(const std::vector<TObject*>& Source, bool AsChild) {
    if (AsChild) DropInto(this, Project(), ZoomStatesOf(Source), -1);
}

void TZoomState::DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) {
    TProjectObject::DesignGetPopup(Popup, List);
    AddPopupKeys(Popup, DesignPopupItems(List));
}

void TZoomState::DesignPopupClick(int Command) { DesignPopupCommand(DesignPopupKeyOf(*this, Command)); }

// Saved locations show by their full name (with the scale when only a scale is kept).
TTreeNode* TZoomState::MakeNode(TTreeNode* Parent) {
    if (!Parent || !Parent->Owner()) return nullptr;
    constexpr int LocationImage = 50;
    TTreeNode* node = Parent->Owner()->AddChild(Parent, FullName(), this);
    node->SetImageIndex(LocationImage);
    node->SetSelectedIndex(LocationImage);
    // The placeholder lets a group with members be expanded before they are loaded. It carries no
    // object, which is how LoadNodes recognises it.
    if (FIsGroup && FChildStates->Count() > 0) Parent->Owner()->AddChild(node, "No locations");
    return node;
}

TListItem* TZoomState::MakeItem() {
    TListView* view = DesignListView();
    if (!view) return nullptr;
    TListItem* item = view->Add(FullName(), this);
    item->SetImageIndex(13);
    return item;
}

void TZoomState::LoadNodes(TTreeNode* Parent) {
    if (!Parent) return;
    TDesignUpdate bracket;
    if (TTreeNode* first = Parent->GetFirstChild()) {
        // A first child with an object behind it means the members are loaded already; one without
        // is the placeholder and makes way for them.
        if (first->Data()) return;
        first->Delete();
    }
    for (int i = 0; i < FChildStates->Count(); ++i) FChildStates->GetItem(i)->DesignNode();
}

void TZoomState::LoadItems() {
    TDesignUpdate bracket;
    for (int i = 0; i < FChildStates->Count(); ++i) FChildStates->GetItem(i)->DesignItem();
}

void TZoomStates::DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) {
    TProjectObjects::DesignGetPopup(Popup, List);
    AddPopupKeys(Popup, DesignPopupItems(List));
}

void TZoomStates::DesignPopupClick(int Command) { DesignPopupCommand(PopupCommandKey(Command)); }

}  // namespace tarvik
