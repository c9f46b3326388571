// The component and action class trees of the project databases in the design window, without
// the window: class nodes below the project folders "Component classes" and "Action classes",
// their expansion, caption edits, the class commands of the popup (new subclass, duplicate,
// empty, delete) and the drop of one class onto another (move within a class type, copy with
// the rows across types). The window shows the nodes and asks here what to do.
//
// What must stay true:
// - the tree changes only after the database operation succeeded, so a failed move, copy or
//   delete leaves nodes and classes in step;
// - a class is never moved or copied into itself or below itself, and never next to a sibling
//   of the same name.
#pragma once

#include "platform/rtl/System.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TListView;
class TPopupMenu;
class TSQLClass;
class TTarvikClass;
class TTreeNode;
class TTreeView;

// A class of a project database as the data of a tree node (node data are objects).
class TDesignClassRef : public TObject {
public:
    explicit TDesignClassRef(TSQLClass* AClass) : Class(AClass) {}
    std::string ClassName() const override { return "TDesignClassRef"; }
    TSQLClass* Class;
};

// The placeholder child of a class with subclasses, until it is expanded.
extern const char* const NoClassesText;

// What a drop of one class onto another does.
enum class TClassDropAction { daNone, daNameClash, daMove, daCopy };
TClassDropAction ClassDropAction(TSQLClass* Dragged, TSQLClass* Target);

// The picture of a class node: the component-class or the action-class picture.
int DesignClassImage(const TSQLClass* AClass);
// "New subclass " and the number of the class's subclasses plus one.
std::string NewSubclassName(TSQLClass* AClass);

// Popup commands of a class node.
enum TDesignClassCommand : int {
    dcNewSubclass = 0x7c01,
    dcDuplicateClass,
    dcEmptyClass,
    dcDeleteClass,
};

class TDesignClasses {
public:
    TDesignClasses();
    ~TDesignClasses();
    TDesignClasses(const TDesignClasses&) = delete;
    TDesignClasses& operator=(const TDesignClasses&) = delete;

    // The node data that stands for AClass (one per class for the life of this object).
    TDesignClassRef* RefOf(TSQLClass* AClass);
    // The class a node stands for: its own class reference, or, for the folders "Component
    // classes" and "Action classes" of a project node, the project database's root class (the
    // folder takes it as its data then); null for any other node.
    TSQLClass* NodeClass(TTreeNode* Node);
    static TSQLClass* ClassOf(TObject* Data);

    // A new child of Parent for AClass with its picture and, when it has subclasses, the
    // placeholder "no classes".
    TTreeNode* AddClassNode(TTreeNode* Parent, TSQLClass* AClass);
    // Replaces the children of a class node by one node per subclass, in order.
    void ExpandClassNode(TTreeNode* Node);
    // Root classes keep their names.
    bool CanEditCaption(TTreeNode* Node);
    // Renames the class; Text becomes the class's name as stored.
    void CaptionEdited(TTreeNode* Node, std::string& Text);

    // The class entries of the popup: "New subclass", "Duplicate class" (only for a class with a
    // parent), "Empty class" and "Delete class" (only for a class with a parent).
    void ClassPopup(TSQLClass* AClass, TPopupMenu& Popup) const;
    // Runs a class command on the node; the node to select afterwards (null when none), and
    // EditNode set when its caption should be edited.
    TTreeNode* RunCommand(TTreeNode* Node, int Command, bool& EditNode);
    TTreeNode* NewSubclass(TTreeNode* Node);
    TTreeNode* DuplicateClass(TTreeNode* Node);
    void EmptyClass(TTreeNode* Node);
    // True when the class was deleted (and its node with it).
    bool DeleteClass(TTreeNode* Node);

    // Drops the class of DraggedNode onto the class node Target; the node of the moved or copied
    // class, null when nothing changed (a message tells about a name clash).
    TTreeNode* DropClass(TTreeNode* DraggedNode, TTreeNode* Target);

    // The node of a project database's class among the project nodes of View, expanding the
    // nodes of its parent classes on the way; null when none shows it.
    TTreeNode* FindClassNode(TTreeView& View, TSQLClass* AClass);

    // Forgets the references of a class and its subclasses (the class is about to go).
    void Forget(TSQLClass* AClass);

private:
    std::map<TSQLClass*, std::unique_ptr<TDesignClassRef>> FRefs;
};

// Expands the root node "Maps" and, when it holds at most three projects, each of them (the
// activation of the design window).
void ExpandDesignProjects(TTreeView& View);

// The objects a drag from Source carries: every selected list item's object, or the selected
// node's object, each a project object, a collection or a class.
std::vector<TObject*> GetDragObjects(const TTreeView& Source);
std::vector<TObject*> GetDragObjects(const TListView& Source);

// The tree's own scroll while something is dragged over it: -1 (one node up) with the pointer
// in the band above the top node, 1 (one node down) in the band below the bottom one, else 0.
// Each band is half a row high, so the nodes at the edges still take drops.
int DesignDragScrollStep(int Y, int Height, int RowHeight);

}  // namespace tarvik
