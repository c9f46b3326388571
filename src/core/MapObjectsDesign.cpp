// The design-window share of map objects and collections: their nodes and list items, made on
// demand and repaired when an object changes collection or place.
#include "core/DesignTree.h"
#include "core/MapObjects.h"
#include "core/ProgressTimer.h"
#include "platform/rtl/ScopeGuard.h"

namespace tarvik {

namespace {

// Finds the node an object already has and makes nothing; null also stands for an object that is
// neither a map object nor a collection. MadeDesignNodeOf differs in that it creates the missing
// node.
TTreeNode* DesignNodeOf(TObject* Obj) {
    if (auto* o = dynamic_cast<TMapObject*>(Obj)) return o->DesignNodeField();
    if (auto* c = dynamic_cast<TMapObjects*>(Obj)) return c->DesignNodeField();
    return nullptr;
}

TTreeNode* MadeDesignNodeOf(TObject* Obj) {
    if (auto* o = dynamic_cast<TMapObject*>(Obj)) return o->DesignNode();
    if (auto* c = dynamic_cast<TMapObjects*>(Obj)) return c->DesignNode();
    return nullptr;
}

bool ExpandedOf(TObject* Obj) {
    if (auto* o = dynamic_cast<TMapObject*>(Obj)) return o->Expanded();
    if (auto* c = dynamic_cast<TMapObjects*>(Obj)) return c->Expanded();
    return false;
}

void ExpandObject(TObject* Obj) {
    if (auto* o = dynamic_cast<TMapObject*>(Obj)) o->DesignExpand();
    if (auto* c = dynamic_cast<TMapObjects*>(Obj)) c->DesignExpand();
}

}  // namespace

// ---- TMapObject ----

TTreeNode* TMapObject::DesignNode() {
    // Asking the parent for its node makes that one first if it is missing, so one call can build
    // the whole chain of ancestors. With no node above to hang on, the result stays null and the
    // next call tries again.
    if (!FDesignNode)
        if (TTreeNode* parentNode = MadeDesignNodeOf(Parent())) FDesignNode = MakeNode(parentNode);
    return FDesignNode;
}

TListItem* TMapObject::DesignItem() {
    if (!FDesignItem) FDesignItem = MakeItem();
    return FDesignItem;
}

TTreeNode* TMapObject::ParentNode() const { return DesignNodeOf(Parent()); }

bool TMapObject::ParentExpanded() const { return ExpandedOf(Parent()); }

// Does nothing until the parent has a node. Under an expanded parent the object gets its own node.
// Under a collapsed one, a childless parent node only gets a "none" child without data, which
// keeps it expandable until the real children are loaded.
void TMapObject::DesignAdd() {
    TTreeNode* parentNode = ParentNode();
    if (!parentNode) return;
    if (ParentExpanded()) {
        if (!FDesignNode) FDesignNode = MakeNode(parentNode);
        parentNode->Expand(false);
    } else if (!parentNode->HasChildren() && parentNode->Owner()) {
        parentNode->Owner()->AddChild(parentNode, "none");
    }
    // The list item is made at once only while the parent's node is the selected one.
    if (parentNode->Selected()) DesignItem();
}

void TMapObject::DesignUpdate() {
    UpdateNode(FDesignNode);
    UpdateItem(FDesignItem);
}

void TMapObject::DesignExpand() {
    if (FExpanded) return;
    // Set before loading, so a nested call returns at once and the children are loaded a single
    // time.
    FExpanded = true;
    if (FDesignNode) LoadNodes(FDesignNode);
}

// Rename is carried out here and gives back an empty key; the key of any other command is returned
// for the caller to act on.
std::string DesignPopupKeyOf(TMapObject& Object, int Id) {
    const std::string Key = PopupCommandKey(Id);
    if (Key != "Rename") return Key;
    Object.DesignEditText();
    return std::string();
}

void ExpandDesignNode(TMapObject& Object) {
    // The node has to be made before DesignExpand, which sets its once-only flag even when there
    // is no node to load children into.
    if (TTreeNode* node = Object.DesignNode()) node->Expand(false);
    Object.DesignExpand();
}

void ExpandDesignNode(TMapObjects& List) {
    // For a collection without a node of its own, this expands the node of its owner.
    if (TTreeNode* node = List.DesignNode()) node->Expand(false);
    List.DesignExpand();
}

void EditNewDesignName(TMapObject& Object, const std::string& DefaultName) {
    if (Object.GetName().empty() && !DefaultName.empty()) {
        // Within a TMapObjects collection the default name is made unique first; elsewhere it is
        // used as it stands. A name already present is kept.
        auto* list = dynamic_cast<TMapObjects*>(Object.GetCollection());
        Object.SetName(list ? list->GetUniqueName(DefaultName, false) : DefaultName);
    }
    if (!Object.DesignNodeField()) Object.DesignNode();
    if (TTreeNode* node = Object.DesignNodeField()) {
        // Collected from the node upwards, then walked in reverse, so the outermost ancestor
        // expands first and the edited node ends up under expanded parents.
        std::vector<TTreeNode*> parents;
        for (TTreeNode* p = node->Parent(); p; p = p->Parent()) parents.push_back(p);
        for (auto p = parents.rbegin(); p != parents.rend(); ++p)
            if (!(*p)->Expanded()) (*p)->Expand(false);
    }
    Object.DesignEditText();
}

void TMapObject::DesignEditText() {
    // The tree node takes precedence; the list item is edited only when the object has no node.
    if (FDesignNode) {
        FDesignNode->SetSelected(true);
        FDesignNode->EditText();
    } else if (FDesignItem) {
        FDesignItem->SetSelected(true);
        FDesignItem->EditCaption();
    }
}

void TMapObject::DesignOpenItem() {
    if (!FDesignItem) return;
    // The parent is expanded before the object's node is fetched and selected, so its siblings are
    // loaded too.
    ExpandObject(Parent());
    if (TTreeNode* node = DesignNode()) node->SetSelected(true);
}

void TMapObject::DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) { FSelectedObjects = List; }

void TMapObject::UpdateNode(TTreeNode* Node) {
    if (Node) Node->SetText(GetName());
}

void TMapObject::UpdateItem(TListItem* Item) {
    if (Item) Item->SetCaption(GetName());
}

bool TMapObject::DragAccept(const TObject* Source, bool AsChild) const {
    auto* source = dynamic_cast<const TMapObject*>(Source);
    // Only a drop as a child is accepted. The object itself and its own ancestors are refused,
    // since taking them in would close a loop in the tree.
    return AsChild && source && source != this && !source->IsParentOf(this);
}

bool TMapObject::DragAccept(const std::vector<TObject*>& Source, bool AsChild) const {
    // One acceptable object is enough for the whole selection; an empty selection is refused.
    for (TObject* obj : Source)
        if (DragAccept(static_cast<const TObject*>(obj), AsChild)) return true;
    return false;
}

void TMapObject::NodeChanged(TTreeNode* Node) {
    if (!Node || !Node->Owner()) return;
    // The same object can stand behind several nodes of one tree. Node itself is skipped and the
    // others get their text renewed.
    Node->Owner()->ForEach([this, Node](TTreeNode* other) {
        if (other != Node && other->Data() == this) UpdateNode(other);
    });
}

void TMapObject::NodesChanged(TTreeNode* Parent) {
    if (!Parent || !Parent->Owner()) return;
    // The nodes are gathered first because deleting and loading children inside ForEach would
    // change the tree while it is being walked.
    std::vector<TTreeNode*> others;
    Parent->Owner()->ForEach([this, Parent, &others](TTreeNode* other) {
        if (other != Parent && other->Data() == this) others.push_back(other);
    });
    for (TTreeNode* other : others) {
        other->DeleteChildren();
        LoadNodes(other);
        other->Expand(false);
    }
}

// Called by SetCollection after the platform moved the object: the node follows the object
// into its new collection's node, or goes when the object leaves every collection.
void TMapObject::RepairDesignAfterCollection(TCollection* Value) {
    if (!Value) {
        DeleteDesignPresence();
        return;
    }
    auto* list = dynamic_cast<TMapObjects*>(Value);
    if (!list) return;
    // The item belongs to the old collection's list, so it is dropped rather than moved. The field
    // and the item's data are cleared before Delete, so neither still links object and item during
    // the deletion.
    if (FDesignItem) {
        TListItem* item = FDesignItem;
        FDesignItem = nullptr;
        item->SetData(nullptr);
        item->Delete();
    }
    TTreeNode* target = list->DesignNode();
    if (FDesignNode) {
        // No move if the target is this node or lies beneath it, as a node can't become its own
        // descendant.
        if (target && target != FDesignNode && !FDesignNode->IsParentOf(target))
            FDesignNode->MoveTo(target, TNodeAttachMode::AddChild);
    } else if (target && target->Data() && ExpandedOf(target->Data())) {
        // Without a node so far, one is made only under an expanded target; a collapsed one gets
        // it when its children are loaded.
        if (TTreeNode* dataNode = DesignNodeOf(target->Data())) FDesignNode = MakeNode(dataNode);
    }
}

// Expects the collection to be in its new order already, with the nodes still in the old one.
// Moving A from 0 to 2 in A B C D gives B C A D: the neighbour is C at 1, and A's node goes before
// D, the node after C. Moving D from 3 to 1 gives A D B C: the neighbour is B at 2, and D's node
// goes before B.
void TMapObject::RepairDesignAfterIndex(int OldIndex, int NewIndex) {
    auto* list = dynamic_cast<TMapObjects*>(GetCollection());
    if (!list) return;
    // The object that was at the new place before the move sits beside it now.
    const int targetIndex = NewIndex > OldIndex ? NewIndex - 1 : NewIndex + 1;
    if (targetIndex < 0 || targetIndex >= list->Count()) return;
    TMapObject* target = list->GetItem(targetIndex);
    if (FDesignNode && target && target->FDesignNode && target->FDesignNode != FDesignNode) {
        TTreeNode* targetNode = target->FDesignNode;
        if (NewIndex > OldIndex) {
            // Insert places a node before its target, so going behind the neighbour means
            // inserting before its next sibling, or adding at the end when there is none.
            if (TTreeNode* next = targetNode->GetNextSibling())
                FDesignNode->MoveTo(next, TNodeAttachMode::Insert);
            else
                FDesignNode->MoveTo(targetNode, TNodeAttachMode::Add);
        } else {
            FDesignNode->MoveTo(targetNode, TNodeAttachMode::Insert);
        }
    }
    if (FDesignItem) {
        if (auto* parent = dynamic_cast<TMapObject*>(Parent())) {
            // List items aren't moved one by one: the view is emptied and the parent fills it
            // again in collection order.
            if (TListView* view = FDesignItem->Owner()) view->Clear();
            parent->LoadItems();
        }
    }
}

void TMapObject::DeleteDesignPresence() {
    if (FDesignItem) {
        TListItem* item = FDesignItem;
        FDesignItem = nullptr;
        item->SetData(nullptr);
        item->Delete();
    }
    if (FDesignNode) {
        TTreeNode* node = FDesignNode;
        FDesignNode = nullptr;
        node->SetData(nullptr);
        node->Delete();
    }
}

TTreeNode* TMapObject::MakeNamedNode(TTreeNode* Parent, int Image) {
    if (!Parent || !Parent->Owner()) return nullptr;
    TTreeNode* node = Parent->Owner()->AddChild(Parent, GetName(), this);
    node->SetImageIndex(Image);
    node->SetSelectedIndex(Image);
    // An object with children that is not yet expanded gets a "none" child without data, so the
    // node can be opened before its children exist. LoadChildNodes removes it again.
    if (ChildCount() > 0 && !Expanded()) Parent->Owner()->AddChild(node, "none");
    return node;
}

TListItem* TMapObject::MakeNamedItem(int Image) {
    TListView* view = DesignListView();
    if (!view) return nullptr;
    TListItem* item = view->Add(GetName(), this);
    item->SetImageIndex(Image);
    return item;
}

void TMapObject::LoadChildNodes(TTreeNode* Parent) {
    if (!Parent) return;
    TDesignUpdate bracket;
    // A first child without data is the placeholder, not an object's node, and must go before the
    // real nodes arrive.
    if (TTreeNode* first = Parent->GetFirstChild(); first && !first->Data()) first->Delete();
    for (TMapObjects* list : {ChildObjects(), ChildObjects2(), ChildObjects3()})
        if (list) {
            // A list shown as a node contributes that single node; otherwise its objects are
            // placed directly under this object. LoadChildItems makes the same split for list
            // items.
            if (list->IsNode() || list->DesignNodeField())
                list->DesignNode();
            else
                for (int i = 0; i < list->Count(); ++i) list->GetItem(i)->DesignNode();
        }
}

void TMapObject::LoadChildItems() {
    for (TMapObjects* list : {ChildObjects(), ChildObjects2(), ChildObjects3()})
        if (list) {
            if (list->IsNode())
                list->DesignItem();
            else
                list->LoadItems();
        }
}

// ---- TMapObjects ----

TTreeNode* TMapObjects::DesignNode() {
    if (FDesignNode || !FParent) return FDesignNode;
    TTreeNode* parentNode = MadeDesignNodeOf(FParent);
    // A list that is not a node lends out its owner's node without storing it, so FDesignNode
    // stays null and the objects land under the owner.
    if (!FIsNode) return parentNode;
    if (parentNode) FDesignNode = MakeNode(parentNode);
    return FDesignNode;
}

TListItem* TMapObjects::DesignItem() {
    if (!FDesignItem && FDesignNode) FDesignItem = MakeItem();
    return FDesignItem;
}

void TMapObjects::DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) { FSelectedObjects = List; }

bool TMapObjects::DragAccept(const std::vector<TObject*>& Source, bool AsChild) const {
    for (TObject* obj : Source)
        if (DragAccept(static_cast<const TObject*>(obj), AsChild)) return true;
    return false;
}

void TMapObjects::DesignExpand() {
    if (FExpanded) return;
    FExpanded = true;
    if (TTreeNode* node = DesignNode()) LoadNodes(node);
}

void TMapObjects::DesignUpdate() {
    UpdateNode(FDesignNode);
    UpdateItem(FDesignItem);
}

void TMapObjects::DesignEditText() {
    if (!FDesignNode) return;
    FDesignNode->SetSelected(true);
    FDesignNode->EditText();
}

void TMapObjects::DesignOpenItem() {
    if (!FDesignItem) return;
    if (auto* o = dynamic_cast<TMapObject*>(FParent)) o->DesignExpand();
    if (auto* c = dynamic_cast<TMapObjects*>(FParent)) c->DesignExpand();
    if (FDesignNode) FDesignNode->SetSelected(true);
}

void TMapObjects::LoadNodes(TTreeNode* Parent) {
    if (!Parent) return;
    TDesignUpdate bracket;
    if (TTreeNode* first = Parent->GetFirstChild()) {
        // A first child with data means the children are already loaded, and loading stops here;
        // one without data is the placeholder.
        if (first->Data()) return;
        first->Delete();
    }
    for (int i = 0; i < Count(); ++i) GetItem(i)->DesignNode();
}

void TMapObjects::LoadItems() {
    const TDesignListFill fill;
    TListView* view = fill.View();
    if (view) {
        view->BeginUpdate();
        view->SetAllocBy(Count());
    }
    // Ends the view's update on every way out, including an exception or the early break below.
    TScopeGuard closeView([view] {
        if (view) view->EndUpdate();
    });
    TProgressTask task(Count(), "Loading items...");
    for (int i = 0; i < Count(); ++i) {
        GetItem(i)->DesignItem();
        ProgressTimer().Step(1);
        // Stopping early keeps the items made so far; the rest are simply not made in this pass.
        if (ProgressTimer().Escape() || fill.Superseded()) break;
    }
}

void TMapObjects::DeleteDesignPresence() {
    if (FDesignItem) {
        TListItem* item = FDesignItem;
        FDesignItem = nullptr;
        item->SetData(nullptr);
        item->Delete();
    }
    if (FDesignNode) {
        TTreeNode* node = FDesignNode;
        FDesignNode = nullptr;
        node->SetData(nullptr);
        node->Delete();
    }
}

}  // namespace tarvik
