// Floating objects, callouts and print frames in the design tree: their nodes and list items,
// the popup commands on the selected objects, the double click, the Delete key, "New" on the
// project's folders of them and the frames' "New child frame". New objects are named in place.
#include "core/DesignTree.h"
#include "layout/Callouts.h"
#include "layout/FloatingObjects.h"
#include "layout/PrintFrames.h"
#include "platform/rtl/DesignViews.h"

#include <algorithm>
#include <string>
#include <vector>

namespace tarvik {

namespace {

// Pictures of the design tree's nodes and of the design list's items.
constexpr int FloatingObjectNodeImage = 61, FloatingObjectItemImage = 19;
constexpr int CalloutNodeImage = 64, CalloutItemImage = 22;
constexpr int PrintFrameNodeImage = 56, PrintFrameItemImage = 14;

// The objects of class T among the selected List, and Self (whose menu was opened) with them.
template <typename T>
std::vector<T*> SelectedOf(const std::vector<TObject*>& List, T* Self) {
    // The result is never empty and holds no object twice, because Self joins at the end if the
    // selection lacks it. Selected {A, B, A} with the menu opened on C gives {A, B, C}. Null
    // entries and objects of other classes fail the cast and drop out.
    std::vector<T*> selected;
    for (TObject* obj : List)
        if (auto* item = dynamic_cast<T*>(obj); item && std::find(selected.begin(), selected.end(), item) == selected.end())
            selected.push_back(item);
    if (std::find(selected.begin(), selected.end(), Self) == selected.end()) selected.push_back(Self);
    return selected;
}

// Properties, Duplicate and Rename work on a single object, so two or more selected leave just
// Delete; an empty list counts as one. The texts double as command keys: DesignPopupCommand
// compares against the same strings, so a changed wording has to change in both places.
std::vector<std::string> LayoutObjectItems(const std::vector<TObject*>& List) {
    std::vector<std::string> items;
    if (List.size() <= 1) items.insert(items.end(), {"Properties...", "Duplicate", "Rename"});
    items.push_back("Delete");
    return items;
}

// Dropped as children onto the folder of T: the first dragged object decides.
template <typename T>
bool AcceptsLayoutDrop(const std::vector<TObject*>& Source, bool AsChild) {
    // The emptiness test has to come before front(), which is undefined on an empty vector. A
    // mixed drag can pass here, since DropLayoutObjects skips the objects of other classes.
    return AsChild && !Source.empty() && dynamic_cast<T*>(Source.front());
}

// T cannot be deduced from the arguments and is named by the caller, while L follows from Target.
// An object of the same project is moved, keeping its identity; one from another project stays
// where it is and Target gets a new object assigned from it.
template <typename T, typename L>
void DropLayoutObjects(L& Target, const std::vector<TObject*>& Source, bool AsChild) {
    if (!AsChild) return;
    Target.BeginUpdate();
    for (TObject* obj : Source) {
        auto* item = dynamic_cast<T*>(obj);
        if (!item) continue;
        if (item->Project() == Target.Project()) {
            // An object already in Target is left alone, so a drop onto its own folder changes
            // nothing.
            if (item->GetCollection() != &Target) item->SetCollection(&Target);
        } else {
            Target.Add()->Assign(item);
        }
    }
    Target.EndUpdate();
}

// Frames whose ancestor frame is selected too go with that one.
std::vector<TPrintFrame*> TopFrames(const std::vector<TPrintFrame*>& Frames) {
    // Each frame is tested against all the others and the survivors keep their order. With A the
    // parent of B, and C unrelated, {B, A, C} becomes {A, C}.
    std::vector<TPrintFrame*> tops;
    for (TPrintFrame* frame : Frames) {
        bool below = false;
        for (TPrintFrame* other : Frames) below = below || (other != frame && other->IsParentOf(frame));
        if (!below) tops.push_back(frame);
    }
    return tops;
}

}  // namespace

// ---- floating objects ----

TTreeNode* TFloatingObject::MakeNode(TTreeNode* Parent) { return MakeNamedNode(Parent, FloatingObjectNodeImage); }

TListItem* TFloatingObject::MakeItem() { return MakeNamedItem(FloatingObjectItemImage); }

std::vector<std::string> TFloatingObject::DesignPopupItems(const std::vector<TObject*>& List) {
    // DesignPopupCommand receives only the item's text, so the selection is stored here for its
    // Delete branch. The items must therefore be asked for before that command runs.
    SelectedObjects() = List;
    return LayoutObjectItems(List);
}

void TFloatingObject::DesignPopupCommand(const std::string& Item) {
    if (Item == "Properties...") {
        DesignDblClick({this});
    } else if (Item == "Duplicate") {
        // The copy lands in the collection that holds this object. Nothing happens if that
        // collection is of another class.
        if (auto* list = dynamic_cast<TFloatingObjects*>(GetCollection())) list->Add()->Assign(this);
    } else if (Item == "Delete") {
        // The deletion may take this object with it, so nothing here may touch a member
        // afterwards.
        DesignDelete(SelectedObjects());
    }
}

void TFloatingObject::DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) {
    TProjectObject::DesignGetPopup(Popup, List);
    // Building the items also records List as the selection, so filling the menu is what prepares
    // a later Delete.
    AddPopupKeys(Popup, DesignPopupItems(List));
    Popup.SetFirstDefault();
}

// The menu reports a number, which is turned back into the item's text so that clicks and direct
// callers of DesignPopupCommand share one path.
void TFloatingObject::DesignPopupClick(int Command) { DesignPopupCommand(DesignPopupKeyOf(*this, Command)); }

// False means a multiple selection was not handled. With one object the result is true even when
// GetProperties returns false; that only skips the refresh.
bool TFloatingObject::DesignDblClick(const std::vector<TObject*>& List) {
    if (List.size() > 1) return false;
    if (GetProperties()) DesignUpdate();
    return true;
}

void TFloatingObject::DesignDelete(const std::vector<TObject*>& List) {
    DesignDeleteFloatingObjects(SelectedOf(List, this));
}

std::vector<std::string> TFloatingObjects::DesignPopupItems(const std::vector<TObject*>& List) {
    SelectedObjects() = List;
    return {"New"};
}

void TFloatingObjects::DesignPopupCommand(const std::string& Item) {
    if (Item != "New") return;
    // The folder is expanded before the object is created, as the new name is typed at its node in
    // the tree.
    ExpandDesignNode(*this);
    EditNewDesignName(*New(std::string()));
}

void TFloatingObjects::DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) {
    TProjectObjects::DesignGetPopup(Popup, List);
    AddPopupKeys(Popup, DesignPopupItems(List));
    Popup.SetFirstDefault();
}

void TFloatingObjects::DesignPopupClick(int Command) { DesignPopupCommand(PopupCommandKey(Command)); }

bool TFloatingObjects::DragAccept(const std::vector<TObject*>& Source, bool AsChild) const {
    return AcceptsLayoutDrop<TFloatingObject>(Source, AsChild);
}

void TFloatingObjects::DragDrop(const std::vector<TObject*>& Source, bool AsChild) {
    // The element class is spelled out because the drag list holds plain TObject pointers and each
    // one is cast to it.
    DropLayoutObjects<TFloatingObject>(*this, Source, AsChild);
}

// ---- callouts ----

TTreeNode* TCallout::MakeNode(TTreeNode* Parent) { return MakeNamedNode(Parent, CalloutNodeImage); }

TListItem* TCallout::MakeItem() { return MakeNamedItem(CalloutItemImage); }

std::vector<std::string> TCallout::DesignPopupItems(const std::vector<TObject*>& List) {
    SelectedObjects() = List;
    return LayoutObjectItems(List);
}

void TCallout::DesignPopupCommand(const std::string& Item) {
    if (Item == "Properties...") {
        DesignDblClick({this});
    } else if (Item == "Duplicate") {
        if (auto* list = dynamic_cast<TCallouts*>(GetCollection())) list->Add()->Assign(this);
    } else if (Item == "Delete") {
        // SelectedOf adds this callout to the stored selection if it is absent, so the one whose
        // menu was opened is always included.
        DesignDelete(SelectedObjects());
    }
}

void TCallout::DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) {
    TProjectObject::DesignGetPopup(Popup, List);
    AddPopupKeys(Popup, DesignPopupItems(List));
    Popup.SetFirstDefault();
}

void TCallout::DesignPopupClick(int Command) { DesignPopupCommand(DesignPopupKeyOf(*this, Command)); }

bool TCallout::DesignDblClick(const std::vector<TObject*>& List) {
    if (List.size() > 1) return false;
    if (GetProperties()) DesignUpdate();
    return true;
}

void TCallout::DesignDelete(const std::vector<TObject*>& List) { DesignDeleteCallouts(SelectedOf(List, this)); }

std::vector<std::string> TCallouts::DesignPopupItems(const std::vector<TObject*>& List) {
    SelectedObjects() = List;
    return {"New"};
}

void TCallouts::DesignPopupCommand(const std::string& Item) {
    if (Item != "New") return;
    ExpandDesignNode(*this);
    EditNewDesignName(*New(std::string()));
}

void TCallouts::DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) {
    TProjectObjects::DesignGetPopup(Popup, List);
    AddPopupKeys(Popup, DesignPopupItems(List));
    Popup.SetFirstDefault();
}

void TCallouts::DesignPopupClick(int Command) { DesignPopupCommand(PopupCommandKey(Command)); }

bool TCallouts::DragAccept(const std::vector<TObject*>& Source, bool AsChild) const {
    return AcceptsLayoutDrop<TCallout>(Source, AsChild);
}

void TCallouts::DragDrop(const std::vector<TObject*>& Source, bool AsChild) {
    DropLayoutObjects<TCallout>(*this, Source, AsChild);
}

// ---- print frames ----

TTreeNode* TPrintFrame::MakeNode(TTreeNode* Parent) {
    // Without a parent node there is no tree to add to, so the caller must expect null.
    if (!Parent || !Parent->Owner()) return nullptr;
    TTreeNode* node = Parent->Owner()->AddChild(Parent, GetName(), this);
    node->SetImageIndex(PrintFrameNodeImage);
    node->SetSelectedIndex(PrintFrameNodeImage);
    // The placeholder child gives a collapsed frame its expand button while its real children are
    // not loaded yet. A frame without children gets none.
    if (FChildFrames->Count() > 0 && !Expanded()) Parent->Owner()->AddChild(node, "No frames");
    return node;
}

TListItem* TPrintFrame::MakeItem() { return MakeNamedItem(PrintFrameItemImage); }

void TPrintFrame::LoadNodes(TTreeNode* Parent) { LoadChildNodes(Parent); }

void TPrintFrame::LoadItems() {
    // The bracket lives until the method returns, so it spans the whole loop. Only direct children
    // are listed, not their own child frames.
    TDesignUpdate bracket;
    for (int i = 0; i < FChildFrames->Count(); ++i) FChildFrames->GetItem(i)->DesignItem();
}

std::vector<std::string> TPrintFrame::DesignPopupItems(const std::vector<TObject*>& List) {
    SelectedObjects() = List;
    std::vector<std::string> items;
    // For two selected frames the result is a separator and Delete; the other commands concern one
    // frame.
    if (List.size() <= 1)
        items.insert(items.end(), {"Properties...", "New child frame", "-", "Duplicate", "Rename"});
    else
        items.push_back("-");
    items.push_back("Delete");
    return items;
}

void TPrintFrame::DesignPopupCommand(const std::string& Item) {
    if (Item == "Properties...") {
        DesignDblClick({this});
    } else if (Item == "New child frame") {
        ExpandDesignNode(*this);
        // The new frame goes into this frame's own children, whereas Duplicate adds a sibling to
        // the collection holding this frame.
        EditNewDesignName(*FChildFrames->Add());
    } else if (Item == "Duplicate") {
        if (auto* list = dynamic_cast<TPrintFrames*>(GetCollection())) list->Add()->Assign(this);
    } else if (Item == "Delete") {
        DesignDelete(SelectedObjects());
    }
}

void TPrintFrame::DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) {
    TProjectObject::DesignGetPopup(Popup, List);
    AddPopupKeys(Popup, DesignPopupItems(List));
    Popup.SetFirstDefault();
}

void TPrintFrame::DesignPopupClick(int Command) { DesignPopupCommand(DesignPopupKeyOf(*this, Command)); }

bool TPrintFrame::DesignDblClick(const std::vector<TObject*>& List) {
    if (List.size() > 1) return false;
    if (PropertiesDlg(nullptr)) DesignUpdate();
    return true;
}

// SelectedOf has to run first so that this frame is weighed too: with Outer selected and the menu
// opened on its child Inner, the list {Outer, Inner} shrinks to {Outer}.
void TPrintFrame::DesignDelete(const std::vector<TObject*>& List) {
    // A frame inside another selected one goes with that one: freeing it on its own first
    // would leave the outer frame's deletion holding a freed child.
    DesignDeletePrintFrames(TopFrames(SelectedOf(List, this)));
}

std::vector<std::string> TPrintFrames::DesignPopupItems(const std::vector<TObject*>& List) {
    SelectedObjects() = List;
    return {"New"};
}

void TPrintFrames::DesignPopupCommand(const std::string& Item) {
    if (Item != "New") return;
    ExpandDesignNode(*this);
    // Frames made here belong directly to this collection.
    EditNewDesignName(*Add());
}

void TPrintFrames::DesignGetPopup(TPopupMenu& Popup, const std::vector<TObject*>& List) {
    TProjectObjects::DesignGetPopup(Popup, List);
    AddPopupKeys(Popup, DesignPopupItems(List));
    Popup.SetFirstDefault();
}

void TPrintFrames::DesignPopupClick(int Command) { DesignPopupCommand(PopupCommandKey(Command)); }

}  // namespace tarvik
