/*
 * Holds the rows of tree and list views and the entries of popup menus in memory, and passes row
 * changes on to an optional listener in Begin/End brackets. FKnownCount, held per tree parent and
 * per list, is how many leading rows the listener has been told of; rows appended inside an update
 * bracket lie beyond it until Announce reports them as one range. Tree changes go through Attach
 * and Detach, which keep FIndex, FKnownCount, the selection and the editor in step. A shared
 * registry counts the objects the rows show, so DesignObjectGone can delete the rows of an object
 * that is going.
 */
#include "platform/rtl/DesignViews.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace tarvik {

namespace {

// How many nodes and items of the live views show each object, and the live views. Kept for
// the program's life (never destroyed): objects held by statics may go after every other
// static, and still ask here.
struct TShownObjects {
    // An entry exists only while its count is above zero, and null is never a key, so a lookup
    // alone tells whether an object is shown.
    std::unordered_map<const TObject*, int> Counts;
    std::vector<TTreeView*> Trees;
    std::vector<TListView*> Lists;
};

// Built on first use, so a view made by a static initializer elsewhere already finds it.
TShownObjects& Shown() {
    static auto* shown = new TShownObjects;
    return *shown;
}

void ShowObject(const TObject* Object) {
    if (Object) ++Shown().Counts[Object];
}

// Two rows showing one object take its count from 2 to 1 and then to no entry at all.
void UnshowObject(const TObject* Object) {
    if (!Object) return;
    auto& counts = Shown().Counts;
    if (auto it = counts.find(Object); it != counts.end() && --it->second <= 0) counts.erase(it);
}

}  // namespace

// Object serves only as a key and is compared, never dereferenced, so it may already be partly
// destroyed. The early return spares the walk for objects no row shows, null among them.
void DesignObjectGone(const TObject* Object) {
    TShownObjects& shown = Shown();
    if (shown.Counts.empty() || !shown.Counts.contains(Object)) return;
    // A deletion runs the views' events, which may make or remove views: walk copies.
    const std::vector<TTreeView*> trees = shown.Trees;
    // A view in the copy may have been destroyed by an earlier view's events, so it is looked up
    // in the live list before it is called.
    for (TTreeView* tree : trees)
        if (std::find(shown.Trees.begin(), shown.Trees.end(), tree) != shown.Trees.end()) tree->DeleteNodesOf(Object);
    const std::vector<TListView*> lists = shown.Lists;
    for (TListView* list : lists)
        if (std::find(shown.Lists.begin(), shown.Lists.end(), list) != shown.Lists.end()) list->DeleteItemsOf(Object);
}

bool DesignObjectShown(const TObject* Object) { return Object && Shown().Counts.contains(Object); }

// ---- TTreeNode ----

TTreeNode::~TTreeNode() { UnshowObject(FData); }

// The registry counts rows, not views, so the old object's count must drop and the new one's rise
// together. The destructor gives back whatever is still held.
void TTreeNode::SetData(TObject* Value) {
    if (Value == FData) return;
    UnshowObject(FData);
    FData = Value;
    ShowObject(FData);
}

// The listener hears of a change only for a row it knows; a pending row already has its new text
// when it is announced. The root and a detached node have no parent and stay silent.
void TTreeNode::SetText(const std::string& Value) {
    if (FText == Value) return;
    FText = Value;
    if (FOwner->FListener && FParent && FIndex < FParent->FKnownCount) FOwner->FListener->NodeChanged(this);
}

void TTreeNode::SetImageIndex(int Value) {
    if (FImageIndex == Value) return;
    FImageIndex = Value;
    if (FOwner->FListener && FParent && FIndex < FParent->FKnownCount) FOwner->FListener->NodeChanged(this);
}

void TTreeNode::SetSelectedIndex(int Value) { FSelectedIndex = Value; }

// Relies on FIndex being the node's position under its parent: with 3 children, index 2 has no
// next sibling.
TTreeNode* TTreeNode::GetNextSibling() const {
    if (!FParent || FIndex + 1 >= FParent->Count()) return nullptr;
    return FParent->Item(FIndex + 1);
}

TTreeNode* TTreeNode::GetPrevSibling() const {
    if (!FParent || FIndex == 0) return nullptr;
    return FParent->Item(FIndex - 1);
}

// Starts at -1 to discount the hidden root: a top-level node gives 0, its child 1.
int TTreeNode::Level() const {
    int level = -1;
    for (const TTreeNode* n = FParent; n; n = n->FParent) ++level;
    return level;
}

// True at any depth below this node, false for the node itself and for null. MoveTo and Detach use
// it to test whole subtrees.
bool TTreeNode::IsParentOf(const TTreeNode* Node) const {
    for (const TTreeNode* n = Node ? Node->FParent : nullptr; n; n = n->FParent)
        if (n == this) return true;
    return false;
}

// OnExpanding runs first, so a handler can fill in the children at this moment; Announce then
// reports those still pending before the listener hears that the node is open. A node already open
// raises no event, but Recurse still goes down to its children.
void TTreeNode::Expand(bool Recurse) {
    if (!FExpanded) {
        if (FOwner->OnExpanding) FOwner->OnExpanding(this);
        FExpanded = true;
        FOwner->Announce(this);
        if (FOwner->FListener) FOwner->FListener->NodeExpanded(this, true);
    }
    if (Recurse)
        for (int i = 0; i < Count(); ++i) Item(i)->Expand(true);
}

void TTreeNode::Collapse() {
    if (!FExpanded) return;
    FExpanded = false;
    if (FOwner->FListener) FOwner->FListener->NodeExpanded(this, false);
}

bool TTreeNode::Selected() const { return FOwner->FSelected == this; }

void TTreeNode::SetSelected(bool Value) {
    if (Value)
        FOwner->SetSelected(this);
    else if (Selected())
        FOwner->SetSelected(nullptr);
}

// FEditing stays set until EndEdit, or until the node or a node above it is detached.
void TTreeNode::EditText() {
    FOwner->FEditing = this;
    if (FOwner->FListener) FOwner->FListener->EditNode(this);
}

// The node is destroyed on return, so callers must not use the pointer afterwards. For the root
// Detach returns null and nothing happens.
void TTreeNode::Delete() {
    std::unique_ptr<TTreeNode> self = FOwner->Detach(this);
    // self goes here, after OnDeletion ran for the whole subtree.
}

// Goes from the last child, so no siblings need renumbering, and tests for emptiness anew on each
// pass because OnDeletion may change the children.
void TTreeNode::DeleteChildren() {
    while (!FChildren.empty()) FChildren.back()->Delete();
}

// Moving a node onto itself or into its own subtree would cut the branch off in a cycle, so such
// calls do nothing.
void TTreeNode::MoveTo(TTreeNode* Destination, TNodeAttachMode Mode) {
    if (!Destination || Destination == this || IsParentOf(Destination)) return;
    TTreeNode* parent = Mode == TNodeAttachMode::AddChild ? Destination : Destination->FParent;
    // The node and its subtree change place: no deletion events, and the rows below it keep
    // what the toolkit was told of them, which it asks again when the node's row comes back.
    TTreeView* owner = FOwner;
    // Must be read before Detach, which clears FSelected when it lies in the moved subtree.
    const bool wasSelected = owner->FSelected && (owner->FSelected == this || IsParentOf(owner->FSelected));
    std::unique_ptr<TTreeNode> self = owner->Detach(this, true);
    // Worked out after Detach because the removal may shift the target: moving row 1 before row 4
    // of the same parent finds the destination at row 3 by now, and the node lands there.
    int row = parent->Count();
    if (Mode == TNodeAttachMode::Insert) row = Destination->FIndex;
    owner->Attach(parent, row, std::move(self));
    // Raised once the node is back in place, so the handler sees a complete tree. The selection is
    // not restored.
    if (wasSelected && owner->OnChange) owner->OnChange(nullptr);
}

// Sorts the direct children only; equal ones keep their order. Less must be a strict ordering, as
// std::stable_sort requires. If the order is already right, the listener hears nothing.
void TTreeNode::SortChildren(const std::function<bool(const TTreeNode*, const TTreeNode*)>& Less) {
    if (FChildren.size() < 2) return;
    std::vector<TTreeNode*> order;
    for (auto& child : FChildren) order.push_back(child.get());
    std::stable_sort(order.begin(), order.end(), Less);
    bool same = true;
    for (size_t i = 0; i < order.size(); ++i) same = same && order[i] == FChildren[i].get();
    if (same) return;
    TTreeViewListener* listener = FOwner->FListener;
    // Rows the toolkit knows leave and come back: what is pending is announced first.
    if (listener && FKnownCount > 0) FOwner->Announce(this);
    // With 4 known children the listener sees rows 0..3 leave and rows 0..3 come back. When none
    // is known yet, no bracket is needed: the pending rows are announced later in their sorted
    // order.
    const int known = FKnownCount;
    if (listener && known > 0) {
        listener->BeginRemoveNodes(this, 0, known - 1);
        FKnownCount = 0;
        listener->EndRemoveNodes();
    }
    // Every slot gives up its pointer before any slot is refilled. Sorting A, B into B, A slot by
    // slot would otherwise delete A when slot 0 takes B.
    for (auto& child : FChildren) static_cast<void>(child.release());
    for (size_t i = 0; i < order.size(); ++i) FChildren[i].reset(order[i]);
    FOwner->Renumber(this, 0);
    if (listener && known > 0) {
        listener->BeginInsertNodes(this, 0, known - 1);
        FKnownCount = known;
        listener->EndInsertNodes();
    }
}

// ---- TTreeView ----

TTreeView::TTreeView() : FRoot(new TTreeNode(this, nullptr)) {
    // The root is the hidden parent of the top-level nodes. It has no parent itself, and many
    // methods recognise it by that.
    FRoot->FExpanded = true;
    Shown().Trees.push_back(this);
}

// Leaves the registry first, so a DesignObjectGone raised by an OnDeletion handler no longer
// reaches this view.
TTreeView::~TTreeView() {
    std::erase(Shown().Trees, this);
    // Whoever holds a node hears of its end (OnDeletion stays); no toolkit listens any more.
    FListener = nullptr;
    FRoot->DeleteChildren();
}

TTreeNode* TTreeView::AddChild(TTreeNode* Parent, const std::string& Text, TObject* Data) {
    TTreeNode* parent = Parent ? Parent : FRoot.get();
    return InsertAt(parent, parent->Count(), Text, Data);
}

TTreeNode* TTreeView::AddChildFirst(TTreeNode* Parent, const std::string& Text, TObject* Data) {
    return InsertAt(Parent ? Parent : FRoot.get(), 0, Text, Data);
}

// The new node takes the sibling's row and the sibling moves down by one; without a sibling it
// goes last at the top level.
TTreeNode* TTreeView::Insert(TTreeNode* Sibling, const std::string& Text, TObject* Data) {
    if (!Sibling) return AddChild(nullptr, Text, Data);
    return InsertAt(Sibling->FParent, Sibling->FIndex, Text, Data);
}

// Text and data are set before Attach, so the row is complete when the listener hears of it.
TTreeNode* TTreeView::InsertAt(TTreeNode* Parent, int Row, const std::string& Text, TObject* Data) {
    std::unique_ptr<TTreeNode> node(new TTreeNode(this, Parent));
    node->FText = Text;
    node->SetData(Data);
    TTreeNode* made = node.get();
    Attach(Parent, Row, std::move(node));
    return made;
}

// Restores the rule that FIndex equals the position in FChildren. It must run after every
// insertion, removal or reordering, from the first row affected.
void TTreeView::Renumber(TTreeNode* Parent, int From) {
    for (int i = From; i < Parent->Count(); ++i) Parent->FChildren[static_cast<size_t>(i)]->FIndex = i;
}

// Takes ownership of the node. Row is clamped: 9 under a parent with 3 children becomes 3, an
// append.
void TTreeView::Attach(TTreeNode* Parent, int Row, std::unique_ptr<TTreeNode> Node) {
    Row = std::clamp(Row, 0, Parent->Count());
    Node->FParent = Parent;
    const bool append = Row == Parent->Count();
    // Only an append inside an update bracket can wait, since the known rows must be a leading
    // run. With 3 known and 2 pending, an insert at row 1 first announces rows 3..4, then row 1,
    // leaving 6 known.
    if (FListener && (!append || FUpdateCount == 0 || Row < Parent->FKnownCount)) {
        // Rows are announced in order: what is pending under the parent goes first.
        Announce(Parent);
        FListener->BeginInsertNodes(Parent, Row, Row);
        Parent->FChildren.insert(Parent->FChildren.begin() + Row, std::move(Node));
        Renumber(Parent, Row);
        ++Parent->FKnownCount;
        FListener->EndInsertNodes();
        return;
    }
    Parent->FChildren.insert(Parent->FChildren.begin() + Row, std::move(Node));
    Renumber(Parent, Row);
    if (!FListener) {
        // Without a listener there is nobody to tell, so all rows count as known.
        Parent->FKnownCount = Parent->Count();
    } else {
        // FPending says that rows wait; FListed says that the parent is in FPendingParents. They
        // differ because Announce clears FPending early but leaves the list entry, and FListed
        // then prevents a second one.
        Parent->FPending = true;
        if (!Parent->FListed) {
            Parent->FListed = true;
            FPendingParents.push_back(Parent);
        }
    }
}

// A node is announced when it and each ancestor below the root lie within their parent's known
// rows; for the root itself the answer is true.
bool TTreeView::Announced(const TTreeNode* Node) {
    for (const TTreeNode* n = Node; n->FParent; n = n->FParent)
        if (n->FIndex >= n->FParent->FKnownCount) return false;
    return true;
}

void TTreeView::Announce(TTreeNode* Parent) {
    // Rows under a node are announced only once the node and every node above it are (a node
    // moved in a bracket waits with the rows below it that the toolkit knew before).
    if (FListener && Parent->FParent && !Announced(Parent)) Announce(Parent->FParent);
    if (!Parent->FPending) return;
    // Cleared before the listener is called, so a nested Announce for this parent returns at once.
    Parent->FPending = false;
    if (FListener && Parent->FKnownCount < Parent->Count()) {
        // With 3 known rows out of 5 this reports rows 3..4.
        FListener->BeginInsertNodes(Parent, Parent->FKnownCount, Parent->Count() - 1);
        Parent->FKnownCount = Parent->Count();
        FListener->EndInsertNodes();
    }
    Parent->FKnownCount = Parent->Count();
}

// Children go before their parent, so OnDeletion hears of the deepest nodes first, while the whole
// subtree is still in memory. The selection and editor references to a node are dropped before its
// own event.
void TTreeView::Forget(TTreeNode* Node) {
    for (auto& child : Node->FChildren) Forget(child.get());
    // Announced or not, a node still listed must leave the list before it goes.
    Node->FPending = false;
    if (Node->FListed) {
        Node->FListed = false;
        // The entry is blanked, not erased, because EndUpdate may be walking the list by index.
        std::replace(FPendingParents.begin(), FPendingParents.end(), Node, static_cast<TTreeNode*>(nullptr));
    }
    if (FSelected == Node) FSelected = nullptr;
    if (FEditing == Node) FEditing = nullptr;
    if (OnDeletion) OnDeletion(Node);
}

// Hands the node with its subtree to the caller and returns null for the root. A plain removal
// runs OnDeletion for the subtree; with Moving it does not, and MoveTo raises OnChange itself.
std::unique_ptr<TTreeNode> TTreeView::Detach(TTreeNode* Node, bool Moving) {
    TTreeNode* parent = Node->FParent;
    if (!parent) return nullptr;
    const int row = Node->FIndex;
    if (FListener) {
        // Rows are announced in order: what is pending under the parent goes first.
        Announce(parent);
        FListener->BeginRemoveNodes(parent, row, row);
    }
    std::unique_ptr<TTreeNode> self = std::move(parent->FChildren[static_cast<size_t>(row)]);
    parent->FChildren.erase(parent->FChildren.begin() + row);
    Renumber(parent, row);
    parent->FKnownCount = parent->Count();
    if (FListener) FListener->EndRemoveNodes();
    // The links inside the detached subtree are intact, so IsParentOf still finds a selected
    // descendant. It has to be asked before Forget clears FSelected.
    const bool wasSelected = FSelected && (FSelected == self.get() || self->IsParentOf(FSelected));
    const bool wasEditing = FEditing && (FEditing == self.get() || self->IsParentOf(FEditing));
    if (Moving) {
        // The toolkit dropped the selection and the editor with the rows.
        if (wasSelected) FSelected = nullptr;
        if (wasEditing) FEditing = nullptr;
        self->FParent = nullptr;
        return self;
    }
    // The node and its children drop out of everything that refers to them.
    self->FKnownCount = 0;
    Forget(self.get());
    self->FParent = nullptr;
    // Raised once, after all the deletion events, and only if the selection lay in the removed
    // subtree.
    if (wasSelected && OnChange) OnChange(nullptr);
    return self;
}

void TTreeView::Clear() {
    BeginUpdate();
    try {
        FRoot->DeleteChildren();
    } catch (...) {
        // A throwing handler must not leave the update count raised, or later appends would stay
        // pending.
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// Visits parents before children, in row order: A with A1 and A2, then B, gives A, A1, A2, B.
// Children are pushed in reverse so the first is popped first. The stack holds plain pointers, so
// Visit must not delete nodes.
void TTreeView::ForEach(const std::function<void(TTreeNode*)>& Visit) const {
    std::vector<TTreeNode*> stack;
    for (int i = FRoot->Count() - 1; i >= 0; --i) stack.push_back(FRoot->Item(i));
    while (!stack.empty()) {
        TTreeNode* node = stack.back();
        stack.pop_back();
        Visit(node);
        for (int i = node->Count() - 1; i >= 0; --i) stack.push_back(node->Item(i));
    }
}

// The search starts again from the top after each deletion, since no pointer from an earlier walk
// can be relied on. It deletes outside ForEach for the same reason.
void TTreeView::DeleteNodesOf(const TObject* Data) {
    if (!Data) return;
    // One at a time: the deletion events of one node may delete or make others.
    while (true) {
        TTreeNode* found = nullptr;
        ForEach([&](TTreeNode* Node) {
            if (!found && Node->Data() == Data) found = Node;
        });
        if (!found) return;
        // The object is going: the events hear of a node without it.
        found->SetData(nullptr);
        found->Delete();
    }
}

int TTreeView::TotalCount() const {
    int count = 0;
    ForEach([&count](TTreeNode*) { ++count; });
    return count;
}

// FSelected is set before the calls out, so a listener that answers by selecting the same node
// stops at the first test. The node's row is announced first, as the listener cannot select a row
// it does not know.
void TTreeView::SetSelected(TTreeNode* Node) {
    if (FSelected == Node) return;
    FSelected = Node;
    if (Node && Node->FParent) Announce(Node->FParent);
    if (FListener) FListener->NodeSelected(Node);
    if (OnChange) OnChange(Node);
}

// Only the outermost call announces; a call without an open bracket does nothing.
void TTreeView::EndUpdate() {
    if (FUpdateCount == 0 || --FUpdateCount > 0) return;
    // The list itself is walked: a node that goes meanwhile is struck from it.
    for (size_t i = 0; i < FPendingParents.size(); ++i) {
        // The slot is emptied and FListed dropped before Announce runs, so a parent that gets new
        // pending rows meanwhile can be listed again at the end, where the loop still reaches it.
        TTreeNode* parent = std::exchange(FPendingParents[i], nullptr);
        if (!parent) continue;
        parent->FListed = false;
        Announce(parent);
    }
    FPendingParents.clear();
}

// With an OnEdited handler the text is not stored here; that is left to the handler.
void TTreeView::EndEdit(TTreeNode* Node, const std::string& Text) {
    if (FEditing == Node) FEditing = nullptr;
    std::string text = Text;
    if (OnEdited)
        OnEdited(Node, text);
    else
        Node->SetText(text);
}

// ---- TListItem / TListView ----

TListItem::~TListItem() { UnshowObject(FData); }

void TListItem::SetData(TObject* Value) {
    if (Value == FData) return;
    UnshowObject(FData);
    FData = Value;
    ShowObject(FData);
}

void TListItem::SetCaption(const std::string& Value) {
    if (FCaption == Value) return;
    FCaption = Value;
    if (FOwner->FListener && FIndex < FOwner->FKnownCount) FOwner->FListener->ItemChanged(this);
}

void TListItem::SetImageIndex(int Value) {
    if (FImageIndex == Value) return;
    FImageIndex = Value;
    if (FOwner->FListener && FIndex < FOwner->FKnownCount) FOwner->FListener->ItemChanged(this);
}

// Other items keep their selection, so several can be selected at once. Pending rows are announced
// first so the listener knows the row.
void TListItem::SetSelected(bool Value) {
    if (FSelected == Value) return;
    FSelected = Value;
    if (FOwner->FListener) {
        FOwner->Announce();
        FOwner->FListener->ItemSelected(this, Value);
    }
}

void TListItem::EditCaption() {
    FOwner->FEditing = this;
    if (FOwner->FListener) {
        FOwner->Announce();
        FOwner->FListener->EditItem(this);
    }
}

void TListItem::Delete() { FOwner->DeleteAt(FIndex); }

TListView::TListView() { Shown().Lists.push_back(this); }

// Leaves the registry before Clear, whose OnDeletion events may run foreign code; with FListener
// null only those events remain.
TListView::~TListView() {
    std::erase(Shown().Lists, this);
    FListener = nullptr;
    Clear();
}

// Items are always appended, so one FKnownCount covers the pending ones and no list of parents is
// needed as in the tree.
TListItem* TListView::Add(const std::string& Caption, TObject* Data) {
    std::unique_ptr<TListItem> item(new TListItem(this));
    item->FCaption = Caption;
    item->SetData(Data);
    item->FIndex = Count();
    TListItem* made = item.get();
    if (FListener && FUpdateCount == 0) {
        Announce();
        FListener->BeginInsertItems(Count(), Count());
        FItems.push_back(std::move(item));
        FKnownCount = Count();
        FListener->EndInsertItems();
    } else {
        FItems.push_back(std::move(item));
        if (!FListener) FKnownCount = Count();
    }
    return made;
}

// With 2 known items out of 5 this reports rows 2..4.
void TListView::Announce() {
    if (FListener && FKnownCount < Count()) {
        FListener->BeginInsertItems(FKnownCount, Count() - 1);
        FKnownCount = Count();
        FListener->EndInsertItems();
    }
    FKnownCount = Count();
}

// Index must be within 0..Count() - 1; it is not checked. Pending items are announced first so
// that the removed row is one the listener knows.
void TListView::DeleteAt(int Index) {
    Announce();
    if (FListener) FListener->BeginRemoveItems(Index, Index);
    std::unique_ptr<TListItem> item = std::move(FItems[static_cast<size_t>(Index)]);
    FItems.erase(FItems.begin() + Index);
    for (int i = Index; i < Count(); ++i) FItems[static_cast<size_t>(i)]->FIndex = i;
    FKnownCount = Count();
    if (FListener) FListener->EndRemoveItems();
    if (FEditing == item.get()) FEditing = nullptr;
    // The item has left the list and the later rows are renumbered, but it lives until this method
    // returns, so the handler can still read it.
    if (OnDeletion) OnDeletion(item.get());
}

// FClearCount rises even when the list is empty. Pending items leave unreported: with 3 known out
// of 5 the listener sees rows 0..2 go.
void TListView::Clear() {
    ++FClearCount;
    if (FItems.empty()) return;
    if (FListener && FKnownCount > 0) FListener->BeginRemoveItems(0, FKnownCount - 1);
    std::vector<std::unique_ptr<TListItem>> items;
    // The items are moved out first, so OnDeletion handlers find an empty list and may add to it
    // without disturbing the loop below.
    items.swap(FItems);
    // Kept before FKnownCount is zeroed, so that the end call matches the begin call above.
    const bool announced = FListener && FKnownCount > 0;
    FKnownCount = 0;
    FEditing = nullptr;
    if (announced) FListener->EndRemoveItems();
    if (OnDeletion)
        for (auto& item : items) OnDeletion(item.get());
}

// Runs backwards, so a deletion does not shift the rows still to be looked at.
void TListView::DeleteItemsOf(const TObject* Data) {
    if (!Data) return;
    for (int i = Count() - 1; i >= 0; --i) {
        // An OnDeletion handler may have deleted further items and left the list shorter than the
        // index.
        if (i >= Count()) continue;
        TListItem* item = Item(i);
        if (item->Data() != Data) continue;
        item->SetData(nullptr);
        item->Delete();
    }
}

std::vector<TListItem*> TListView::SelectedItems() const {
    std::vector<TListItem*> list;
    for (const auto& item : FItems)
        if (item->FSelected) list.push_back(item.get());
    return list;
}

TListItem* TListView::Selected() const {
    for (const auto& item : FItems)
        if (item->FSelected) return item.get();
    return nullptr;
}

void TListView::ClearSelection() {
    for (const auto& item : FItems) item->SetSelected(false);
}

// Works like SortChildren, but does not test whether the order is already right, so known rows
// leave and return on every call with two or more items.
void TListView::Sort(const std::function<bool(const TListItem*, const TListItem*)>& Less) {
    if (FItems.size() < 2) return;
    std::vector<TListItem*> order;
    for (auto& item : FItems) order.push_back(item.get());
    std::stable_sort(order.begin(), order.end(), Less);
    if (FListener && FKnownCount > 0) Announce();
    const int known = FKnownCount;
    if (FListener && known > 0) {
        FListener->BeginRemoveItems(0, known - 1);
        FKnownCount = 0;
        FListener->EndRemoveItems();
    }
    // All pointers are released before any slot is refilled, or reset would delete items still to
    // be placed.
    for (auto& item : FItems) static_cast<void>(item.release());
    for (size_t i = 0; i < order.size(); ++i) {
        FItems[i].reset(order[i]);
        order[i]->FIndex = static_cast<int>(i);
    }
    if (FListener && known > 0) {
        FListener->BeginInsertItems(0, known - 1);
        FKnownCount = known;
        FListener->EndInsertItems();
    }
}

void TListView::EndUpdate() {
    if (FUpdateCount == 0 || --FUpdateCount > 0) return;
    Announce();
}

void TListView::EndEdit(TListItem* Item, const std::string& Caption) {
    if (FEditing == Item) FEditing = nullptr;
    std::string text = Caption;
    if (OnEdited)
        OnEdited(Item, text);
    else
        Item->SetCaption(text);
}

// ---- TPopupMenu ----

TPopupEntry& TPopupMenu::Add(int Command, const std::string& Caption, bool Enabled, TPopupEntry* Sub) {
    auto& into = Sub ? Sub->Items : FItems;
    TPopupEntry entry;
    entry.Command = Command;
    entry.Caption = Caption;
    entry.Enabled = Enabled;
    into.push_back(std::move(entry));
    // The reference points into a vector: another Add at the same level may move the entries and
    // leave it dangling. Finish with an entry, its submenu included, before adding its next
    // sibling.
    return into.back();
}

TPopupEntry& TPopupMenu::AddSub(const std::string& Caption, bool Enabled, TPopupEntry* Sub) {
    return Add(0, Caption, Enabled, Sub);
}

void TPopupMenu::AddSeparator(TPopupEntry* Sub) {
    TPopupEntry& entry = Add(0, "-", true, Sub);
    entry.Separator = true;
}

// Searches depth first and returns the first match, enabled or not. An entry with items of its own
// opens a submenu and is never the match itself.
static const TPopupEntry* FindPopupCommand(const std::vector<TPopupEntry>& Items, int Command) {
    for (const TPopupEntry& entry : Items) {
        if (!entry.Separator && entry.Items.empty() && entry.Command == Command) return &entry;
        if (const TPopupEntry* found = FindPopupCommand(entry.Items, Command)) return found;
    }
    return nullptr;
}

const TPopupEntry* TPopupMenu::Find(int Command) const { return FindPopupCommand(FItems, Command); }

// Path names one caption per level: "File/Open" looks for "File" at the top, then from position 5
// for "Open" among its items. The first equal caption is taken without trying later duplicates,
// and a caption containing a slash cannot be reached.
const TPopupEntry* TPopupMenu::FindCaption(const std::string& Path) const {
    const std::vector<TPopupEntry>* level = &FItems;
    size_t start = 0;
    while (true) {
        const size_t slash = Path.find('/', start);
        const std::string part = Path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        const TPopupEntry* hit = nullptr;
        for (const TPopupEntry& entry : *level)
            if (!entry.Separator && entry.Caption == part) {
                hit = &entry;
                break;
            }
        if (!hit || slash == std::string::npos) return hit;
        level = &hit->Items;
        start = slash + 1;
    }
}

void TPopupMenu::SetFirstDefault() {
    for (TPopupEntry& entry : FItems)
        if (!entry.Separator) {
            entry.Default = true;
            return;
        }
}

}  // namespace tarvik
