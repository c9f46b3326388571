// The tree of stored scripts as the script manager shows it, without the window: nodes loaded
// lazily (a node whose children are not read yet has one "subitems" placeholder), the selected
// path remembered per connection, and the tree operations that write "sqlscripts" (new,
// duplicate, delete, drag and drop, copy into another database).
//
// What must stay true: among the children of one parent the ordinals are 0, 1, 2, ... in tree
// order after every delete, drop and copy (duplicate alone leaves the next sibling sharing an
// ordinal until the next re-order); a multi-statement change is one transaction and is rolled
// back whole when a statement fails.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TSQLConnection;

// A node with ScriptId 0 and Placeholder set stands for children not loaded yet.
struct TScriptTreeNode {
    int32_t ScriptId = 0;
    std::string Caption;
    bool Placeholder = false;
    bool Expanded = false;
    TScriptTreeNode* Parent = nullptr;  // the invisible root for top-level nodes
    std::vector<std::unique_ptr<TScriptTreeNode>> Children;

    int Index() const;  // among its siblings
    TScriptTreeNode* AddChild(int32_t Id, const std::string& Text);
};

struct TSelectedScript {
    TSQLConnection* SQLConnection = nullptr;
    std::vector<int32_t> SelectedNodes;  // the selected script, then its parent, grandparent ...
};

class TScriptTree {
public:
    TSQLConnection* SQLConnection = nullptr;
    std::vector<TSelectedScript> SelectedScripts;
    int SelectedConn = -1;
    TScriptTreeNode Root;
    TScriptTreeNode* Selected = nullptr;
    bool TreeLoading = false;

    // Rebuilds the tree from the connection's table and re-selects the path last selected on it.
    void LoadScripts();
    // Loads the children of a node shown with the placeholder.
    void Expand(TScriptTreeNode& Node);
    // Remembers Node (null: nothing) as the selected script of this connection.
    void Select(TScriptTreeNode* Node);

    TScriptTreeNode* NewScript();
    TScriptTreeNode* NewSubScript();
    // Copies the selected script with its sub-scripts; the copy is its last sibling.
    TScriptTreeNode* DuplicateScript();
    void DeleteScript();
    // Where a dragged node lands: on Target's caption (becomes its last child), on Target's row
    // (re-ordered beside it, or moved under Target's parent), or with no target below the items
    // (to the end of its own parent).
    void DropScript(TScriptTreeNode& Dragged, TScriptTreeNode* Target, bool OnCaption);
    // Writes the ordinals 0, 1, 2 ... of Parent's children in tree order.
    void Renumber(TScriptTreeNode& Parent);

    TScriptTreeNode* FindNode(int32_t ScriptId);

private:
    void LoadChildren(TScriptTreeNode& Node, const std::vector<int32_t>& Path);
    TScriptTreeNode* PlaceNode(TScriptTreeNode& Dragged, TScriptTreeNode& NewParent, int Position);
};

// One row of "sqlscripts" as the script editor shows and saves it.
struct TStoredScript {
    std::string Title, Description, SQL, FileName, Schedule;
    bool SuperUser = false, Public = false, Logged = false;
    int32_t Action = 0;
};
// False when the row is gone.
bool LoadStoredScript(TSQLConnection& Connection, int32_t ScriptId, TStoredScript& Script);
// Writes the editor's values with Ordinal, the script's place among its siblings; an empty
// Schedule is stored as NULL so that the database does not load it as a scheduled script.
void SaveStoredScript(TSQLConnection& Connection, int32_t ScriptId, int32_t Ordinal, const TStoredScript& Script);

// Copies a script row below NewParent (0: beside the source, one ordinal after it) with all its
// sub-scripts; the schedule is not copied. The new ScriptId, or 0 when the source is gone.
int32_t DuplicateScriptTree(TSQLConnection& Connection, int32_t ScriptId, int32_t NewParent, bool Top);
// Deletes a script and everything below it.
void DeleteScriptTree(TSQLConnection& Connection, int32_t ScriptId);
// Copies a script and its sub-scripts from Source into Dest's top level, after Dest's last
// top-level script. The new ScriptId in Dest (0 when the source is gone).
int32_t CopyScriptToDatabase(TSQLConnection& Source, TSQLConnection& Dest, int32_t ScriptId);

}  // namespace tarvik
