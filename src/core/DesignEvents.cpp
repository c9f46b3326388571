/*
 * Turns what happens in the design tree and list into calls on the object a node or item carries
 * in its Data, found by casting it to TMapObject or TMapObjects. AttachDesignViews comes first: it
 * registers the two views that DesignSelection reads and installs the handlers. A popup takes two
 * steps: DesignNodePopup or DesignItemPopup fills the menu and names a Target, then
 * DesignRunCommand sends the chosen command to that Target. Drag tests and drops for nodes and
 * items share one pair of helpers.
 */
#include "core/DesignEvents.h"

#include "core/DesignTree.h"
#include "core/MapObjects.h"

namespace tarvik {

namespace {

// The cast gives null for null Data as well as for another class, so callers test only the result.
TMapObject* AsObject(TObject* Obj) { return dynamic_cast<TMapObject*>(Obj); }
TMapObjects* AsCollection(TObject* Obj) { return dynamic_cast<TMapObjects*>(Obj); }

void SetSelectionOf(TObject* Obj, const std::vector<TObject*>& List) {
    if (TMapObject* o = AsObject(Obj)) o->SelectedObjects() = List;
    if (TMapObjects* c = AsCollection(Obj)) c->SelectedObjects() = List;
}

void NodeExpanding(TTreeNode* Node) {
    TObject* data = Node->Data();
    if (TMapObject* o = AsObject(data))
        o->DesignExpand();
    else if (TMapObjects* c = AsCollection(data))
        c->DesignExpand();
}

// The list is emptied even when no node is selected, so rows of the previous node never linger. A
// TDesignListFill still running notices the clear and reports itself superseded.
void NodeSelected(TTreeNode* Node) {
    TListView* list = DesignListView();
    if (list) list->Clear();
    TObject* data = Node ? Node->Data() : nullptr;
    if (TMapObject* o = AsObject(data)) {
        if (!o->Destroying()) o->LoadItems();
    } else if (TMapObjects* c = AsCollection(data)) {
        if (!c->Destroying()) c->LoadItems();
    }
    if (data) SetSelectionOf(data, {data});
}

// Every node of the design tree that shows Object takes its name again.
void UpdateNodesOf(TMapObject* Object) {
    // Nodes are matched by object address, since one object may be shown by several nodes.
    if (TTreeView* tree = DesignTreeView())
        tree->ForEach([Object](TTreeNode* n) {
            if (n->Data() == Object) Object->UpdateNode(n);
        });
}

void NodeEdited(TTreeNode* Node, std::string& Text) {
    TMapObject* o = AsObject(Node->Data());
    if (!o) return;  // only objects are renamed
    o->SetName(Text);
    // The name is read back from the object instead of copied from Text, so the node shows
    // whatever SetName left in place.
    Node->SetText(o->GetName());
    // The double click may open the object's dialog, which lets messages through: the node,
    // and the object itself, may have gone when it returns (nodes go with their objects).
    o->DesignDblClick(DesignSelection());
    // Neither Node nor o is used after the double click until this check passes; the nodes are
    // then looked up afresh in the tree.
    if (DesignObjectShown(o)) UpdateNodesOf(o);
}

void ItemEdited(TListItem* Item, std::string& Text) {
    TMapObject* o = AsObject(Item->Data());
    if (!o) return;
    o->SetName(Text);
    Item->SetCaption(o->GetName());
    UpdateNodesOf(o);
}

}  // namespace

void AttachDesignViews(TTreeView& Tree, TListView& List) {
    SetDesignTreeView(&Tree);
    SetDesignListView(&List);
    Tree.OnExpanding = NodeExpanding;
    Tree.OnChange = NodeSelected;
    Tree.OnEdited = NodeEdited;
    List.OnEdited = ItemEdited;
}

// The views are reached through the registered pointers, so the handlers must be cleared before
// those pointers become null.
void DetachDesignViews() {
    if (TTreeView* tree = DesignTreeView()) {
        tree->OnExpanding = nullptr;
        tree->OnChange = nullptr;
        tree->OnEdited = nullptr;
    }
    if (TListView* list = DesignListView()) list->OnEdited = nullptr;
    SetDesignTreeView(nullptr);
    SetDesignListView(nullptr);
}

std::vector<TObject*> DesignSelection() {
    std::vector<TObject*> list;
    if (TListView* view = DesignListView())
        for (TListItem* item : view->SelectedItems())
            if (item->Data()) list.push_back(item->Data());
    // Selected rows without Data do not count: if all of them lack it, the tree's selected node
    // answers instead.
    if (list.empty())
        if (TTreeView* tree = DesignTreeView(); tree && tree->Selected() && tree->Selected()->Data())
            list.push_back(tree->Selected()->Data());
    return list;
}

static bool FillDesignPopup(TObject* Obj, const std::vector<TObject*>& List, TPopupMenu& Popup, TObject*& Target) {
    // Target is set even when the answer is false, so callers must go by the result.
    Target = Obj;
    if (TMapObject* o = AsObject(Obj))
        o->DesignGetPopup(Popup, List);
    else if (TMapObjects* c = AsCollection(Obj))
        c->DesignGetPopup(Popup, List);
    else
        return false;
    return !Popup.Items().empty();
}

bool DesignNodePopup(TTreeNode* Node, TPopupMenu& Popup, TObject*& Target) {
    if (!Node) return false;
    // Selection comes before the Data test, so a right click on a node without an object still
    // moves the selection.
    if (!Node->Selected()) Node->SetSelected(true);
    if (!Node->Data()) return false;
    return FillDesignPopup(Node->Data(), {Node->Data()}, Popup, Target);
}

bool DesignItemPopup(TPopupMenu& Popup, TObject*& Target) {
    const std::vector<TObject*> list = DesignSelection();
    if (list.empty()) return false;
    // The first selected object supplies the menu and becomes Target, while the whole selection is
    // passed along to it.
    return FillDesignPopup(list.front(), list, Popup, Target);
}

void DesignRunCommand(TObject* Target, int Command) {
    if (TMapObject* o = AsObject(Target))
        o->DesignPopupClick(Command);
    else if (TMapObjects* c = AsCollection(Target))
        c->DesignPopupClick(Command);
}

void DesignNodeDblClick(TTreeNode* Node) {
    if (TMapObject* o = Node ? AsObject(Node->Data()) : nullptr) o->DesignDblClick(DesignSelection());
    else if (TMapObjects* c = Node ? AsCollection(Node->Data()) : nullptr) c->DesignDblClick(DesignSelection());
}

void DesignItemDblClick(TListItem* Item) {
    TObject* data = Item ? Item->Data() : nullptr;
    if (TMapObject* o = AsObject(data)) {
        // An object with children is opened like a folder; one without gets its own double click.
        // Collections are opened whether or not they hold anything.
        if (o->ChildCount() <= 0)
            o->DesignDblClick(DesignSelection());
        else
            o->DesignOpenItem();
    } else if (TMapObjects* c = AsCollection(data)) {
        c->DesignOpenItem();
    }
}

static bool DesignDataDragAccept(TObject* Data, const std::vector<TObject*>& Sources, bool AsChild) {
    if (Sources.empty()) return false;
    if (TMapObject* o = AsObject(Data)) return o->DragAccept(Sources, AsChild);
    if (TMapObjects* c = AsCollection(Data)) return c->DragAccept(Sources, AsChild);
    return false;
}

static void DesignDataDragDrop(TObject* Data, const std::vector<TObject*>& Sources, bool AsChild) {
    // Acceptance is asked again at the drop itself, so a caller that skipped DesignDragAccept
    // cannot force one.
    if (!DesignDataDragAccept(Data, Sources, AsChild)) return;
    if (TMapObject* o = AsObject(Data))
        o->DragDrop(Sources, AsChild);
    else if (TMapObjects* c = AsCollection(Data))
        c->DragDrop(Sources, AsChild);
}

bool DesignDragAccept(TTreeNode* Target, const std::vector<TObject*>& Sources, bool AsChild) {
    // A null Target becomes null Data, which is refused; the other three overloads rely on the
    // same path.
    return DesignDataDragAccept(Target ? Target->Data() : nullptr, Sources, AsChild);
}

void DesignDragDrop(TTreeNode* Target, const std::vector<TObject*>& Sources, bool AsChild) {
    DesignDataDragDrop(Target ? Target->Data() : nullptr, Sources, AsChild);
}

bool DesignDragAccept(TListItem* Target, const std::vector<TObject*>& Sources, bool AsChild) {
    return DesignDataDragAccept(Target ? Target->Data() : nullptr, Sources, AsChild);
}

void DesignDragDrop(TListItem* Target, const std::vector<TObject*>& Sources, bool AsChild) {
    DesignDataDragDrop(Target ? Target->Data() : nullptr, Sources, AsChild);
}

}  // namespace tarvik
