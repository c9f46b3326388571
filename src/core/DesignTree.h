// What the design window shares with the objects it shows: its tree view and list view (set by
// the window, null while there is none), the bracket that holds back their repainting while many
// nodes change, the two image lists of node and item pictures, and the ids of popup commands
// named by a fixed key.
#pragma once

#include "platform/rtl/DesignViews.h"

#include <functional>
#include <string>
#include <vector>

namespace tarvik {

class TMapObject;
class TMapObjects;

// The pictures of nodes and items, by position. A picture is named by a key the window toolkit
// draws (built-in pictures first, then those projects add). Inside an update bracket changes
// are collected and announced once when the last bracket closes.
class TDesignImageList {
public:
    int Count() const { return static_cast<int>(FKeys.size()); }
    const std::string& Key(int Index) const { return FKeys[static_cast<size_t>(Index)]; }
    int Add(const std::string& Key);
    void Clear();
    // Room for Delta more pictures at a time.
    void SetAllocBy(int Delta) { FKeys.reserve(FKeys.size() + static_cast<size_t>(Delta)); }

    void Change();
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();
    int UpdateCount() const { return FUpdateCount; }
    bool PendingChange() const { return FChanged; }
    std::function<void()> OnChange;

    int BuiltInCount() const { return FBuiltIn; }
    void SetBuiltInCount(int Value) { FBuiltIn = Value; }

private:
    std::vector<std::string> FKeys;
    int FUpdateCount = 0;
    int FBuiltIn = 0;
    bool FChanged = false;
};

TTreeView* DesignTreeView();
void SetDesignTreeView(TTreeView* View);
TListView* DesignListView();
void SetDesignListView(TListView* View);
// The page docked beside the tree (only its identity: the window owns it), and whether the
// selection being handled leaves no page docked; an object that docks a page clears it.
const void* DesignDockedForm();
void SetDesignDockedForm(const void* Form);
bool DesignUndock();
void SetDesignUndock(bool Value);
// Objects forget their node or item when the view deletes it (set by the two setters; views
// of tests may install it themselves).
void InstallDesignNotifications(TTreeView& View);
void InstallDesignNotifications(TListView& View);
TDesignImageList& DesignSmallImages();
TDesignImageList& DesignLargeImages();
// Fills both image lists with the built-in pictures (their counts become the built-in counts).
void LoadBuiltInDesignImages();

// A fill of the design list that lets messages through (its progress breathes) stops once the
// list it fills was cleared or replaced meanwhile: a later selection fills the list now, and
// the object this fill lists may be gone.
class TDesignListFill {
public:
    TDesignListFill() : FView(DesignListView()), FClears(FView ? FView->ClearCount() : 0) {}
    TListView* View() const { return FView; }
    bool Superseded() const { return DesignListView() != FView || (FView && FView->ClearCount() != FClears); }

private:
    TListView* FView;
    int FClears;
};

// Begins an update of the list view's items and the tree view's nodes (when set) and of both
// image lists; EndDesignUpdate ends the image lists first, then the list view, then the tree.
void BeginDesignUpdate();
void EndDesignUpdate();

class TDesignUpdate {
public:
    TDesignUpdate() { BeginDesignUpdate(); }
    ~TDesignUpdate() { EndDesignUpdate(); }
    TDesignUpdate(const TDesignUpdate&) = delete;
    TDesignUpdate& operator=(const TDesignUpdate&) = delete;
};

// The design window's order of sibling nodes: two nodes whose objects are of the same class
// follow the objects' Compare; any other pair keeps its order.
void SortDesignNodes(TTreeNode* Parent);
// Children by text, or list items by caption, ignoring case (stable).
void SortNodesByText(TTreeNode* Parent);
void SortItemsByCaption(TListView& List);

// Shows a popup menu at the pointer (the menu a drop opens) and answers the command chosen, 0
// when none was; set by the design window. Without one no menu shows and 0 is answered.
using TDesignMenuHandler = std::function<int(const TPopupMenu& Menu)>;
void SetDesignMenuHandler(TDesignMenuHandler Handler);
int ShowDesignMenu(const TPopupMenu& Menu);

// Popup commands of objects whose commands are named by a fixed key ("Tools/Regenerate
// queries"): one id per key for the program's life. The key never passes translation; the
// caption shown is its last part.
int PopupCommandId(const std::string& Key);
// The key of Id, empty for an id not made here.
std::string PopupCommandKey(int Id);
// The key of Id for an object's own popup, with "Rename" done here: it starts editing Object's
// name in the design tree (or list), and the key answered is empty.
std::string DesignPopupKeyOf(TMapObject& Object, int Id);
// Before a "New" command: the node of Object (or List) expanded in the tree, its children's
// nodes loaded.
void ExpandDesignNode(TMapObject& Object);
void ExpandDesignNode(TMapObjects& List);
// A new object made by a "New" command of the design tree: named DefaultName (made unique among
// its siblings) when it has none, so that Escape leaves it with a name the user can keep; its
// node (made when its parent's node is shown) shown under its expanded parents, selected, with
// its name being edited in place.
void EditNewDesignName(TMapObject& Object, const std::string& DefaultName = {});
// Appends entries for Keys ("-" a separator, "Sub/Entry" an entry of submenu "Sub").
void AddPopupKeys(TPopupMenu& Popup, const std::vector<std::string>& Keys);

}  // namespace tarvik
