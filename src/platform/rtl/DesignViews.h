// A tree view and a list view without a window toolkit: the nodes and items the design window
// shows, kept in memory. Engine objects build and change them; a window toolkit shows them by
// listening through TViewListener (the Qt models of platform/gui) and feeds the user's actions
// back through the On... events. Without a listener the views serve headless callers and tests.
//
// What must stay true:
// - a listener hears of every change before it can ask for the changed rows: inside an update
//   bracket appended rows are announced in one block per parent when the bracket closes, every
//   other change (a removal, a move, an insertion between rows) first announces what is pending
//   under the same parent; rows under a node are announced only once the node and every node
//   above it are, and a moved node takes along what the listener knew of the rows below it;
// - a node's Index is its row under its parent at any time;
// - no node or item outlives the object it shows: an object that goes calls
//   DesignObjectGone, and every node and item of every live view showing it goes with it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TObject;
class TTreeView;
class TListView;
class TTreeNode;
class TListItem;

// What a window toolkit hears. Rows are announced with their parent (null: the top level).
class TTreeViewListener {
public:
    virtual ~TTreeViewListener() = default;
    virtual void BeginInsertNodes(TTreeNode* Parent, int First, int Last) = 0;
    virtual void EndInsertNodes() = 0;
    virtual void BeginRemoveNodes(TTreeNode* Parent, int First, int Last) = 0;
    virtual void EndRemoveNodes() = 0;
    virtual void NodeChanged(TTreeNode* Node) = 0;
    virtual void NodeExpanded(TTreeNode* Node, bool Expanded) = 0;
    virtual void NodeSelected(TTreeNode* Node) = 0;
    virtual void EditNode(TTreeNode* Node) = 0;
};

class TListViewListener {
public:
    virtual ~TListViewListener() = default;
    virtual void BeginInsertItems(int First, int Last) = 0;
    virtual void EndInsertItems() = 0;
    virtual void BeginRemoveItems(int First, int Last) = 0;
    virtual void EndRemoveItems() = 0;
    virtual void ItemChanged(TListItem* Item) = 0;
    virtual void ItemSelected(TListItem* Item, bool Selected) = 0;
    virtual void EditItem(TListItem* Item) = 0;
};

// Where Node.MoveTo puts a node relative to Destination.
enum class TNodeAttachMode { Insert, Add, AddChild };

class TTreeNode {
public:
    TTreeNode(const TTreeNode&) = delete;
    TTreeNode& operator=(const TTreeNode&) = delete;
    ~TTreeNode();

    TTreeView* Owner() const { return FOwner; }
    TTreeNode* Parent() const { return FParent; }
    const std::string& Text() const { return FText; }
    void SetText(const std::string& Value);
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int Value);
    int SelectedIndex() const { return FSelectedIndex; }
    void SetSelectedIndex(int Value);
    TObject* Data() const { return FData; }
    void SetData(TObject* Value);

    int Count() const { return static_cast<int>(FChildren.size()); }
    bool HasChildren() const { return !FChildren.empty(); }
    TTreeNode* Item(int Index) const { return FChildren[static_cast<size_t>(Index)].get(); }
    TTreeNode* GetFirstChild() const { return FChildren.empty() ? nullptr : FChildren.front().get(); }
    TTreeNode* GetNextSibling() const;
    TTreeNode* GetPrevSibling() const;
    // The row under the parent.
    int Index() const { return FIndex; }
    int Level() const;
    bool IsParentOf(const TTreeNode* Node) const;

    bool Expanded() const { return FExpanded; }
    // Runs the tree's OnExpanding first (which may load children), then shows the children.
    void Expand(bool Recurse);
    void Collapse();
    bool Selected() const;
    void SetSelected(bool Value);
    // Starts editing the text in place (the toolkit's editor).
    void EditText();

    // Deletes the node with its children (OnDeletion runs for each, children first).
    void Delete();
    void DeleteChildren();
    void MoveTo(TTreeNode* Destination, TNodeAttachMode Mode);
    // Reorders the children (a stable sort by Less); the toolkit hears the rows it knew of
    // leave and come back in the new order.
    void SortChildren(const std::function<bool(const TTreeNode*, const TTreeNode*)>& Less);

    // Rows the listener knows of (see the header note); for the toolkit models only.
    int KnownCount() const { return FKnownCount; }

private:
    friend class TTreeView;
    TTreeNode(TTreeView* Owner, TTreeNode* Parent) : FOwner(Owner), FParent(Parent) {}

    TTreeView* FOwner;
    TTreeNode* FParent;
    std::string FText;
    int FImageIndex = -1;
    int FSelectedIndex = -1;
    TObject* FData = nullptr;
    std::vector<std::unique_ptr<TTreeNode>> FChildren;
    int FIndex = 0;
    int FKnownCount = 0;
    bool FExpanded = false;
    bool FPending = false;  // appended rows wait for the bracket's end
    bool FListed = false;   // in the tree's list of pending parents, announced since or not
};

class TTreeView {
public:
    TTreeView();
    TTreeView(const TTreeView&) = delete;
    TTreeView& operator=(const TTreeView&) = delete;
    ~TTreeView();

    // The invisible root whose children are the top-level nodes.
    TTreeNode* Root() const { return FRoot.get(); }
    // A new last child of Parent (null: the top level).
    TTreeNode* AddChild(TTreeNode* Parent, const std::string& Text, TObject* Data = nullptr);
    // A new first child of Parent.
    TTreeNode* AddChildFirst(TTreeNode* Parent, const std::string& Text, TObject* Data = nullptr);
    // A new node before Sibling, under Sibling's parent.
    TTreeNode* Insert(TTreeNode* Sibling, const std::string& Text, TObject* Data = nullptr);
    void Clear();
    // Deletes every node that shows Data, with its children (see DesignObjectGone).
    void DeleteNodesOf(const TObject* Data);
    // Every node in depth-first order (parents before children).
    void ForEach(const std::function<void(TTreeNode*)>& Visit) const;
    int TotalCount() const;

    TTreeNode* Selected() const { return FSelected; }
    void SetSelected(TTreeNode* Node);
    TTreeNode* EditingNode() const { return FEditing; }

    // Changes inside a bracket are announced together when the outermost bracket closes.
    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();
    int UpdateCount() const { return FUpdateCount; }

    void SetListener(TTreeViewListener* Listener) { FListener = Listener; }
    TTreeViewListener* Listener() const { return FListener; }

    // Events of the owner of the view (the design window).
    std::function<void(TTreeNode*)> OnExpanding;
    std::function<void(TTreeNode*)> OnDeletion;
    std::function<void(TTreeNode*)> OnChange;  // the selection changed

    // The text edit the toolkit's editor ends with (the same path as a user's edit).
    std::function<void(TTreeNode*, std::string&)> OnEdited;
    void EndEdit(TTreeNode* Node, const std::string& Text);

private:
    friend class TTreeNode;
    TTreeNode* InsertAt(TTreeNode* Parent, int Row, const std::string& Text, TObject* Data);
    // Takes the node out of its parent; one Moving keeps its subtree's rows as the toolkit knew
    // them and hears no deletion.
    std::unique_ptr<TTreeNode> Detach(TTreeNode* Node, bool Moving = false);
    void Attach(TTreeNode* Parent, int Row, std::unique_ptr<TTreeNode> Node);
    void Announce(TTreeNode* Parent);
    // Whether the toolkit was told of the node's row and of every row above it.
    static bool Announced(const TTreeNode* Node);
    void Forget(TTreeNode* Node);
    void Renumber(TTreeNode* Parent, int From);

    std::unique_ptr<TTreeNode> FRoot;
    TTreeNode* FSelected = nullptr;
    TTreeNode* FEditing = nullptr;
    TTreeViewListener* FListener = nullptr;
    std::vector<TTreeNode*> FPendingParents;
    int FUpdateCount = 0;
};

class TListItem {
public:
    TListItem(const TListItem&) = delete;
    TListItem& operator=(const TListItem&) = delete;
    ~TListItem();

    TListView* Owner() const { return FOwner; }
    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& Value);
    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int Value);
    TObject* Data() const { return FData; }
    void SetData(TObject* Value);
    int Index() const { return FIndex; }
    bool Selected() const { return FSelected; }
    void SetSelected(bool Value);
    void EditCaption();
    void Delete();

private:
    friend class TListView;
    explicit TListItem(TListView* Owner) : FOwner(Owner) {}
    TListView* FOwner;
    std::string FCaption;
    int FImageIndex = -1;
    TObject* FData = nullptr;
    int FIndex = 0;
    bool FSelected = false;
};

class TListView {
public:
    TListView();
    TListView(const TListView&) = delete;
    TListView& operator=(const TListView&) = delete;
    ~TListView();

    int Count() const { return static_cast<int>(FItems.size()); }
    TListItem* Item(int Index) const { return FItems[static_cast<size_t>(Index)].get(); }
    TListItem* Add(const std::string& Caption = {}, TObject* Data = nullptr);
    void Clear();
    // How often the list was cleared: a fill that let messages through sees by it whether a
    // later one took the list over meanwhile.
    int ClearCount() const { return FClearCount; }
    // Deletes every item that shows Data (see DesignObjectGone).
    void DeleteItemsOf(const TObject* Data);
    // Room for Count items at once (the allocation step of a long fill).
    void SetAllocBy(int Count) { FItems.reserve(static_cast<size_t>(Count)); }
    // The selected items in row order.
    std::vector<TListItem*> SelectedItems() const;
    TListItem* Selected() const;
    void ClearSelection();
    // Reorders the items (a stable sort by Less), as TTreeNode::SortChildren.
    void Sort(const std::function<bool(const TListItem*, const TListItem*)>& Less);

    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();
    int UpdateCount() const { return FUpdateCount; }

    void SetListener(TListViewListener* Listener) { FListener = Listener; }
    TListViewListener* Listener() const { return FListener; }
    // Items the listener knows of.
    int KnownCount() const { return FKnownCount; }

    std::function<void(TListItem*)> OnDeletion;
    std::function<void(TListItem*, std::string&)> OnEdited;
    void EndEdit(TListItem* Item, const std::string& Caption);
    TListItem* EditingItem() const { return FEditing; }

private:
    friend class TListItem;
    void Announce();
    void DeleteAt(int Index);

    std::vector<std::unique_ptr<TListItem>> FItems;
    TListViewListener* FListener = nullptr;
    TListItem* FEditing = nullptr;
    int FKnownCount = 0;
    int FUpdateCount = 0;
    int FClearCount = 0;
};

// Object is going (its destructor calls this before its memory is freed): every node of every
// live tree view and every item of every live list view that shows it is deleted, with the
// views' deletion events, so that no click, selection or editor can reach it afterwards. Does
// nothing for an object no view shows, which costs one look-up.
void DesignObjectGone(const TObject* Object);
// Whether a node or item of a live view shows Object. An object taken from a node before a
// call that lets messages through (a menu, a dialog) is still there afterwards when it is
// still shown: nodes and items go with their objects.
bool DesignObjectShown(const TObject* Object);

// A popup menu as data: entries carry a command id that the object that filled the menu acts
// on; the caption is only shown (it passes the user-interface translation).
struct TPopupEntry {
    int Command = 0;
    std::string Caption;
    bool Enabled = true;
    bool Checked = false;
    bool Default = false;
    bool Separator = false;
    std::vector<TPopupEntry> Items;  // a submenu when not empty
};

class TPopupMenu {
public:
    std::vector<TPopupEntry>& Items() { return FItems; }
    const std::vector<TPopupEntry>& Items() const { return FItems; }
    // Appends to the menu or to Sub (a submenu entry of this menu).
    TPopupEntry& Add(int Command, const std::string& Caption, bool Enabled = true, TPopupEntry* Sub = nullptr);
    TPopupEntry& AddSub(const std::string& Caption, bool Enabled = true, TPopupEntry* Sub = nullptr);
    void AddSeparator(TPopupEntry* Sub = nullptr);
    // The entry with Command anywhere in the menu, or null.
    const TPopupEntry* Find(int Command) const;
    // The entry whose caption path ("Tools/Compress project file") matches, or null.
    const TPopupEntry* FindCaption(const std::string& Path) const;
    // Marks the first entry the default one.
    void SetFirstDefault();
    void Clear() { FItems.clear(); }

private:
    std::vector<TPopupEntry> FItems;
};

}  // namespace tarvik
