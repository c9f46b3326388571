/*
 * Shows the classes of the project databases as nodes of the design tree and carries out the
 * commands and drops made on them. A node's data is a TDesignClassRef owned by FRefs, one per
 * class, and NodeClass leads from a node back to its class; the commands start with it. Child
 * nodes are built from the class's subclass list by ExpandClassNode, and until then a placeholder
 * child stands in for them. Nodes hold plain pointers to the refs, so the nodes of a class have to
 * go before its ref is erased.
 */
#include "dbmanager/DesignClasses.h"

#include "core/Busy.h"
#include "core/DesignTree.h"
#include "core/MapObjects.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/DesignViews.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "projectdb/SQLClasses.h"
#include "projectdb/TarvikClasses.h"

#include <algorithm>
#include <functional>

namespace tarvik {

// Text of the placeholder child that makes an unopened class node expandable.
const char* const NoClassesText = "no classes";

namespace {

// Pictures of the design image lists.
constexpr int DesignComponentClassImage = 65;
constexpr int DesignActionClassImage = 71;
constexpr int DesignFeatureClassImage = 67;

// The rows of a project node that hold the project database's root component and action class.
constexpr int DesignComponentFolderRow = 2;
constexpr int DesignActionFolderRow = 3;

// Stops the busy display whatever the work does.
void DesignClassesBusy(const std::string& Text, const std::function<void()>& Work) {
    TBusyHandler& busy = BusyHandler();
    busy.Start(Text, mtInfo, true);
    try {
        Work();
    } catch (...) {
        busy.Stop();
        throw;
    }
    busy.Stop();
}

// Lists the class first, then its subclasses depth first. A null FSubclasses ends the descent, so
// only subclass lists already present are walked.
void DesignClassesCollect(TSQLClass* AClass, std::vector<TSQLClass*>& List) {
    List.push_back(AClass);
    if (!AClass->FSubclasses) return;
    for (int i = 0; i < AClass->FSubclasses->Count(); ++i) DesignClassesCollect(AClass->FSubclasses->GetItem(i), List);
}

}  // namespace

// Decides without changing anything. Dropping a class on itself or on one of its descendants is
// refused first, as it would close the parent chain into a loop. The name check comes before move
// or copy, so dropping a class on its present parent gives daNameClash: it finds itself among the
// siblings.
TClassDropAction ClassDropAction(TSQLClass* Dragged, TSQLClass* Target) {
    if (!Dragged || !Target || Dragged == Target || Dragged->IsParentOf(Target)) return TClassDropAction::daNone;
    // Attribute-table names ignore case, so do sibling names.
    TSQLClasses& siblings = Target->Subclasses();
    for (int i = 0; i < siblings.Count(); ++i)
        if (SameText(siblings.GetItem(i)->Name, Dragged->Name)) return TClassDropAction::daNameClash;
    // Only within one class type and one connection can a class change its parent; otherwise it
    // has to be copied. A root class is neither moved nor copied.
    if (Dragged->ClassTypeId == Target->ClassTypeId && Dragged->Connection == Target->Connection)
        return Dragged->IsRoot() ? TClassDropAction::daNone : TClassDropAction::daMove;
    return Dragged->IsRoot() ? TClassDropAction::daNone : TClassDropAction::daCopy;
}

int DesignClassImage(const TSQLClass* AClass) {
    if (dynamic_cast<const TActionClass*>(AClass)) return DesignActionClassImage;
    if (dynamic_cast<const TFeatureClass*>(AClass)) return DesignFeatureClassImage;
    return DesignComponentClassImage;
}

// With three subclasses present the proposal is "New subclass 4".
std::string NewSubclassName(TSQLClass* AClass) {
    return "New subclass " + std::to_string(AClass->Subclasses().Count() + 1);
}

TDesignClasses::TDesignClasses() = default;
TDesignClasses::~TDesignClasses() = default;

// Creates the ref on first use and returns the same pointer afterwards, so several nodes of one
// class share it. FRefs keeps ownership.
TDesignClassRef* TDesignClasses::RefOf(TSQLClass* AClass) {
    if (!AClass) return nullptr;
    std::unique_ptr<TDesignClassRef>& ref = FRefs[AClass];
    if (!ref) ref = std::make_unique<TDesignClassRef>(AClass);
    return ref.get();
}

TSQLClass* TDesignClasses::ClassOf(TObject* Data) {
    auto* ref = dynamic_cast<TDesignClassRef*>(Data);
    return ref ? ref->Class : nullptr;
}

// Class nodes answer from their data. A node without data may be one of the two class folders of a
// project, recognised by its row: 2 for components, 3 for actions. Other nodes give null.
TSQLClass* TDesignClasses::NodeClass(TTreeNode* Node) {
    if (!Node) return nullptr;
    if (TSQLClass* c = ClassOf(Node->Data())) return c;
    if (Node->Data() || !Node->Parent()) return nullptr;
    auto* item = dynamic_cast<TProjectItem*>(Node->Parent()->Data());
    if (!item || !item->Project()) return nullptr;
    TSQLClass* root = nullptr;
    if (Node->Index() == DesignComponentFolderRow) root = item->Project()->RootComponentClass();
    if (Node->Index() == DesignActionFolderRow) root = item->Project()->RootActionClass();
    // Stores the ref in the folder node, so the next call finds the class directly and no longer
    // depends on the row.
    if (root) Node->SetData(RefOf(root));
    return root;
}

TTreeNode* TDesignClasses::AddClassNode(TTreeNode* Parent, TSQLClass* AClass) {
    TTreeView* view = Parent ? Parent->Owner() : nullptr;
    if (!view) return nullptr;
    TTreeNode* node = view->AddChild(Parent, AClass->Name, RefOf(AClass));
    const int image = DesignClassImage(AClass);
    node->SetImageIndex(image);
    node->SetSelectedIndex(image);
    // One placeholder is enough for the node to be expandable; ExpandClassNode replaces it with
    // the real children.
    if (AClass->Subclasses().Count() > 0) view->AddChild(node, NoClassesText);
    return node;
}

// Rebuilds all children from the subclass list, which also removes the placeholder. Pointers to
// earlier nodes below Node are invalid afterwards, and branches opened there are closed again.
void TDesignClasses::ExpandClassNode(TTreeNode* Node) {
    TSQLClass* c = NodeClass(Node);
    if (!c) return;
    TTreeView* view = Node->Owner();
    view->BeginUpdate();
    try {
        Node->DeleteChildren();
        TSQLClasses& subs = c->Subclasses();
        for (int i = 0; i < subs.Count(); ++i) AddClassNode(Node, subs.GetItem(i));
    } catch (...) {
        // EndUpdate must match BeginUpdate on the failing path too, before the exception goes on.
        view->EndUpdate();
        throw;
    }
    view->EndUpdate();
}

bool TDesignClasses::CanEditCaption(TTreeNode* Node) {
    TSQLClass* c = NodeClass(Node);
    return c && !c->IsRoot();
}

void TDesignClasses::CaptionEdited(TTreeNode* Node, std::string& Text) {
    TSQLClass* c = NodeClass(Node);
    if (!c) return;
    if (c->IsRoot()) {
        // A root class keeps its name: the edited text is replaced by the node's present caption.
        Text = Node->Text();
        return;
    }
    c->Rename(Text);
    // Read back from the class, so the caption shows the name the class holds after Rename.
    Text = c->Name;
}

// For a root class, duplicating and deleting are passed as not available, matching the guards in
// DuplicateClass and DeleteClass.
void TDesignClasses::ClassPopup(TSQLClass* AClass, TPopupMenu& Popup) const {
    if (!AClass) return;
    Popup.Add(dcNewSubclass, "New subclass");
    Popup.Add(dcDuplicateClass, "Duplicate class", !AClass->IsRoot());
    Popup.Add(dcEmptyClass, "Empty class");
    Popup.Add(dcDeleteClass, "Delete class", !AClass->IsRoot());
}

// Returns the node to continue with, or null when there is none. EditNode asks the caller to open
// the caption for editing; it is set before NewSubclass runs, so the returned node still has to be
// checked for null.
TTreeNode* TDesignClasses::RunCommand(TTreeNode* Node, int Command, bool& EditNode) {
    EditNode = false;
    switch (Command) {
        case dcNewSubclass:
            EditNode = true;
            return NewSubclass(Node);
        case dcDuplicateClass: return DuplicateClass(Node);
        case dcEmptyClass: EmptyClass(Node); return Node;
        case dcDeleteClass: DeleteClass(Node); return nullptr;
        default: return nullptr;
    }
}

TTreeNode* TDesignClasses::NewSubclass(TTreeNode* Node) {
    TSQLClass* c = NodeClass(Node);
    if (!c) return nullptr;
    // The children are rebuilt before the subclass is created. In the other order the rebuild
    // would already show the new class, and AddClassNode would add it a second time.
    Node->Expand(false);
    ExpandClassNode(Node);
    TSQLClass* sub = c->CreateSubClass(NewSubclassName(c));
    TTreeNode* node = AddClassNode(Node, sub);
    node->SetSelected(true);
    return node;
}

TTreeNode* TDesignClasses::DuplicateClass(TTreeNode* Node) {
    TSQLClass* c = NodeClass(Node);
    // The copy's node is placed beside the original, so a parent node is needed.
    if (!c || c->IsRoot() || !Node->Parent()) return nullptr;
    TSQLClass* copy = nullptr;
    DesignClassesBusy("Creating duplicate class", [&] { copy = c->Duplicate(std::string(), nullptr); });
    if (!copy) return nullptr;
    TTreeNode* node = AddClassNode(Node->Parent(), copy);
    node->SetSelected(true);
    return node;
}

void TDesignClasses::EmptyClass(TTreeNode* Node) {
    TSQLClass* c = NodeClass(Node);
    if (!c) return;
    if (MessageDlg("Empty class \"" + c->Name + "\" and all its subclasses?", mtConfirmation, mbYes | mbNo) != mrYes)
        return;
    c->Empty();
}

bool TDesignClasses::DeleteClass(TTreeNode* Node) {
    TSQLClass* c = NodeClass(Node);
    if (!c || c->IsRoot()) return false;
    if (MessageDlg("Delete class \"" + c->Name + "\" and all its subclasses and attribute tables?", mtConfirmation,
                   mbYes | mbNo) != mrYes)
        return false;
    // The classes are gathered while their subclass lists can still be walked. After Delete the
    // pointers serve only as keys into FRefs.
    std::vector<TSQLClass*> gone;
    DesignClassesCollect(c, gone);
    DesignClassesBusy("Deleting classes", [&] { c->Delete(); });
    // The node and its children go first, since their data points to the refs erased next.
    Node->Delete();
    for (TSQLClass* g : gone) FRefs.erase(g);
    return true;
}

// Returns the node of the moved or copied class when it is on show, and selects it; null means
// that nothing was done or that the target is collapsed.
TTreeNode* TDesignClasses::DropClass(TTreeNode* DraggedNode, TTreeNode* Target) {
    TSQLClass* dragged = NodeClass(DraggedNode);
    TSQLClass* target = NodeClass(Target);
    switch (ClassDropAction(dragged, target)) {
        case TClassDropAction::daNone: return nullptr;
        case TClassDropAction::daNameClash:
            ShowMessage("Drag target already contains a class named " + dragged->Name);
            return nullptr;
        case TClassDropAction::daMove:
            dragged->ChangeParent(target);
            // The moved class is the target's last subclass: its node is rebuilt there.
            if (DraggedNode->Owner() == Target->Owner()) DraggedNode->Delete();
            // A collapsed target is not opened by a move. It only gets a placeholder if it had no
            // children, so that it can be expanded later to show the class.
            if (!Target->Expanded()) {
                if (!Target->HasChildren()) Target->Owner()->AddChild(Target, NoClassesText);
                return nullptr;
            }
            ExpandClassNode(Target);
            if (Target->Count() > 0) Target->Item(Target->Count() - 1)->SetSelected(true);
            return Target->Count() > 0 ? Target->Item(Target->Count() - 1) : nullptr;
        case TClassDropAction::daCopy: {
            TSQLClass* copy = nullptr;
            DesignClassesBusy("Copying classes", [&] {
                // The copy keeps the dragged class's name, which the clash check has found free
                // under the target. Attributes are copied in a second step, once the new class
                // exists.
                copy = dragged->Duplicate(dragged->Name, target);
                if (!copy) return;
                BusyHandler().Chat("Copying attributes", mtTransient);
                dragged->CopyAttributes(copy);
            });
            if (!copy) return nullptr;
            Target->Expand(false);
            ExpandClassNode(Target);
            // The copy's node is found by its class, without relying on its position.
            for (int i = 0; i < Target->Count(); ++i)
                if (ClassOf(Target->Item(i)->Data()) == copy) {
                    Target->Item(i)->SetSelected(true);
                    return Target->Item(i);
                }
            return nullptr;
        }
    }
    return nullptr;
}

// Finds the project whose component or action root is the root of AClass, then walks down to the
// class, building and opening nodes as needed. For a chain A, B, C and a search for C, A is
// opened, B is taken because it is a parent of C, B is opened, and C is returned. Null when the
// class has no such project or the chain breaks off.
TTreeNode* TDesignClasses::FindClassNode(TTreeView& View, TSQLClass* AClass) {
    if (!AClass) return nullptr;
    TSQLClass* root = AClass->RootClass();
    // The project nodes stand under the root node "Maps", made when it opens.
    TTreeNode* top = View.Root()->GetFirstChild();
    if (top && !top->Expanded()) top->Expand(false);
    for (int i = 0; top && i < top->Count(); ++i) {
        auto* item = dynamic_cast<TProjectItem*>(top->Item(i)->Data());
        if (!item || !item->Project()) continue;
        TProject* p = item->Project();
        if (p->RootComponentClass() != root && p->RootActionClass() != root) continue;
        TTreeNode* projectNode = top->Item(i);
        for (int j = 0; j < projectNode->Count(); ++j) {
            TTreeNode* node = projectNode->Item(j);
            // NodeClass also resolves a folder node that has not been opened yet.
            if (NodeClass(node) != root) continue;
            // Down the parent chain, expanding each class on the way.
            while (node) {
                TSQLClass* c = NodeClass(node);
                if (c == AClass) return node;
                if (!c || !c->IsParentOf(AClass)) return nullptr;
                // The real children have to exist before the search below, which could not match a
                // placeholder.
                ExpandClassNode(node);
                node->Expand(false);
                TTreeNode* next = nullptr;
                for (int k = 0; k < node->Count() && !next; ++k) {
                    TSQLClass* sub = NodeClass(node->Item(k));
                    if (sub == AClass || (sub && sub->IsParentOf(AClass))) next = node->Item(k);
                }
                node = next;
            }
            return nullptr;
        }
        return nullptr;
    }
    return nullptr;
}

// Has to be called while AClass still exists, because its subclass lists are walked, and when no
// node will use the refs any more.
void TDesignClasses::Forget(TSQLClass* AClass) {
    if (!AClass) return;
    std::vector<TSQLClass*> gone;
    DesignClassesCollect(AClass, gone);
    for (TSQLClass* g : gone) FRefs.erase(g);
}

void ExpandDesignProjects(TTreeView& View) {
    TTreeNode* maps = View.Root()->GetFirstChild();
    if (!maps) return;
    maps->Expand(false);
    // With up to three projects each one is opened; from four on, only the list of projects is
    // shown.
    if (maps->Count() > 3) return;
    for (int i = 0; i < maps->Count(); ++i) maps->Item(i)->Expand(false);
}

static bool DesignClassesDraggable(TObject* Data) {
    return dynamic_cast<TMapObject*>(Data) || dynamic_cast<TMapObjects*>(Data) || TDesignClasses::ClassOf(Data);
}

std::vector<TObject*> GetDragObjects(const TTreeView& Source) {
    TTreeNode* node = Source.Selected();
    if (node && DesignClassesDraggable(node->Data())) return {node->Data()};
    return {};
}

// Selected items that cannot be dragged are left out without stopping the others, so the result
// may be empty.
std::vector<TObject*> GetDragObjects(const TListView& Source) {
    std::vector<TObject*> list;
    for (TListItem* item : Source.SelectedItems())
        if (DesignClassesDraggable(item->Data())) list.push_back(item->Data());
    return list;
}

int DesignDragScrollStep(int Y, int Height, int RowHeight) {
    // The scrolling band is half a row, but at least 2. With rows of 20 in a height of 200 it is
    // 10: Y up to 9 scrolls up, Y from 190 scrolls down, and 10 to 189 does nothing.
    const int band = std::max(2, RowHeight / 2);
    if (Y < band) return -1;
    if (Y >= Height - band) return 1;
    return 0;
}

}  // namespace tarvik
