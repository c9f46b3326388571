// What the design window does when the user acts on its tree and list: the same calls on the
// objects whatever toolkit shows them (and what headless tests call).
#pragma once

#include "platform/rtl/DesignViews.h"

#include <string>
#include <vector>

namespace tarvik {

// Installs the events of Tree and List (expansion, selection, text edits, deletion) and makes
// them the design views; Detach undoes it before the views go away.
void AttachDesignViews(TTreeView& Tree, TListView& List);
void DetachDesignViews();

// The objects the user acts on: the selected list items that hold something, else the selected
// node's object.
std::vector<TObject*> DesignSelection();
// Right button on Node (selected first): the popup of its object, or false when it has none.
// Target receives the object whose DesignPopupClick runs the chosen command.
bool DesignNodePopup(TTreeNode* Node, TPopupMenu& Popup, TObject*& Target);
// Right button on the list: the popup of the first selected item's object.
bool DesignItemPopup(TPopupMenu& Popup, TObject*& Target);
void DesignRunCommand(TObject* Target, int Command);
void DesignNodeDblClick(TTreeNode* Node);
void DesignItemDblClick(TListItem* Item);
// Whether the objects of Sources may be dropped on Target (AsChild: on its label or icon).
bool DesignDragAccept(TTreeNode* Target, const std::vector<TObject*>& Sources, bool AsChild);
void DesignDragDrop(TTreeNode* Target, const std::vector<TObject*>& Sources, bool AsChild);
// The same onto a list item: only project objects and collections take drops there.
bool DesignDragAccept(TListItem* Target, const std::vector<TObject*>& Sources, bool AsChild);
void DesignDragDrop(TListItem* Target, const std::vector<TObject*>& Sources, bool AsChild);

}  // namespace tarvik
