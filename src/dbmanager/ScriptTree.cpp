/*
 * Keeps the tree of stored scripts in step with the sqlscripts table, where ParentId links a
 * script to its parent, 0 marks the top level and Ordinal sorts siblings. LoadScripts must come
 * first: it picks the remembered selection of the current connection and loads the nodes along
 * that path, leaving a placeholder under other nodes that have children. Expand replaces a
 * placeholder by the real rows when needed. Edits write to the table and mirror the change in the
 * nodes, with the larger ones wrapped in ScriptTreeTransaction. The free functions work on the
 * table alone and also copy scripts between databases.
 */
#include "dbmanager/ScriptTree.h"

#include "data/SQLConnection.h"
#include "data/SQLCursor.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <exception>
#include <type_traits>
#include <utility>

namespace tarvik {

namespace scripttree_detail {

// Collects the rows before returning, so the cursor is closed by the time LoadChildren recurses
// into the next level.
std::vector<std::pair<int32_t, std::string>> ScriptTreeRows(TSQLConnection& Connection, int32_t ParentId) {
    std::vector<std::pair<int32_t, std::string>> rows;
    auto cursor = Connection.GetCursor("SELECT ScriptId, Title FROM sqlscripts WHERE ParentId=? ORDER BY Ordinal",
                                       {ParentId});
    while (cursor->Fetch()) rows.emplace_back(cursor->GetInteger(0), cursor->GetText(1));
    return rows;
}

// The ids are gathered first because callers insert or delete rows of the same table while walking
// them.
std::vector<int32_t> ScriptTreeChildIds(TSQLConnection& Connection, int32_t ParentId) {
    std::vector<int32_t> ids;
    auto cursor = Connection.GetCursor("SELECT ScriptId FROM sqlscripts WHERE ParentId=?", {ParentId});
    while (cursor->Fetch()) ids.push_back(cursor->GetInteger(0));
    return ids;
}

// Runs Work in one immediate transaction; a failure rolls the whole change back and passes on.
template <typename TWork>
auto ScriptTreeTransaction(TSQLConnection& Connection, TWork Work) {
    // Start stays outside the try: if it fails there is no transaction of this call to roll back.
    // A failing Commit, in contrast, is inside and does get rolled back.
    Connection.Start(true);
    try {
        // A void result cannot be kept in a variable, so work without a result needs its own
        // branch. In both, the commit comes after the work and before the return.
        if constexpr (std::is_void_v<decltype(Work())>) {
            Work();
            Connection.Commit();
        } else {
            auto result = Work();
            Connection.Commit();
            return result;
        }
    } catch (...) {
        try {
            Connection.Rollback();
        } catch (const std::exception&) {
        }
        throw;
    }
}

// Copies one script and then, by recursion, the scripts below it. NewId is left untouched when the
// source row does not exist, so callers set it to 0 beforehand.
void CopyScriptRows(TSQLConnection& Source, TSQLConnection& Dest, int32_t ScriptId, int32_t ParentId,
                    int32_t Ordinal, int32_t& NewId) {
    std::vector<TConstArg> values;
    {
        auto row = Source.GetCursor(
            "SELECT Title, Description, " + Source.QuoteIdent("SQL", true) + ", SuperUser, Public, Logged, Action, FileName FROM sqlscripts WHERE "
            "ScriptId=?",
            {ScriptId});
        if (!row->Fetch()) return;
        // The values must follow the column order of the INSERT below: parent, three texts, four
        // numbers, file name, ordinal, ten in all for its ten parameters.
        values.emplace_back(ParentId);
        // Texts keep their type (a title "2024" stays text, an empty description stays empty).
        for (int i = 0; i < 3; ++i) values.emplace_back(row->GetVariant(i));
        // Null flags and a null action are written as 0 in the copy.
        for (int i = 3; i < 7; ++i) values.emplace_back(row->IsNull(i) ? 0 : row->GetInteger(i));
        values.emplace_back(row->GetVariant(7));
        values.emplace_back(Ordinal);
    }
    Dest.Execute(
        "INSERT INTO sqlscripts (ParentId, Title, Description, " + Dest.QuoteIdent("SQL", true) +
            ", SuperUser, Public, Logged, Action, FileName, Ordinal) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        values);
    // Read right after the insert, before the recursion adds further rows; the children need it as
    // their ParentId.
    NewId = static_cast<int32_t>(Dest.GetLastInsertId());
    // In the order the source returns them, numbered from 0 under the copy.
    std::vector<int32_t> children;
    {
        auto cursor = Source.GetCursor("SELECT ScriptId FROM sqlscripts WHERE ParentId=? ORDER BY Ordinal", {ScriptId});
        while (cursor->Fetch()) children.push_back(cursor->GetInteger(0));
    }
    int32_t ordinal = 0;
    for (int32_t child : children) {
        int32_t ignored = 0;
        CopyScriptRows(Source, Dest, child, NewId, ordinal++, ignored);
    }
}

}  // namespace scripttree_detail

using namespace scripttree_detail;

// The position is searched on each call, since moves and deletes shift siblings. A node without a
// parent gives 0, and -1 means the parent does not list the node.
int TScriptTreeNode::Index() const {
    if (!Parent) return 0;
    const auto& list = Parent->Children;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == this) return static_cast<int>(i);
    return -1;
}

// The parent owns the node through its unique_ptr, so the returned pointer stays valid when the
// list grows or the node is moved, until the node is erased.
TScriptTreeNode* TScriptTreeNode::AddChild(int32_t Id, const std::string& Text) {
    auto node = std::make_unique<TScriptTreeNode>();
    node->ScriptId = Id;
    node->Caption = Text;
    node->Parent = this;
    Children.push_back(std::move(node));
    return Children.back().get();
}

// Rebuilds the nodes from the table, which invalidates every node pointer handed out earlier.
// While TreeLoading is set, Select does nothing, so selection events during the rebuild cannot
// overwrite the remembered path; the flag is also reset when loading fails.
void TScriptTree::LoadScripts() {
    TreeLoading = true;
    SelectedConn = -1;
    // Each connection, compared by pointer, has an entry of its own, so switching databases brings
    // back the selection last made in each.
    for (size_t i = 0; i < SelectedScripts.size(); ++i)
        if (SelectedScripts[i].SQLConnection == SQLConnection) SelectedConn = static_cast<int>(i);
    if (SelectedConn < 0) {
        SelectedScripts.push_back({SQLConnection, {}});
        SelectedConn = static_cast<int>(SelectedScripts.size()) - 1;
    }
    Root.Children.clear();
    Root.Expanded = true;
    Selected = nullptr;
    try {
        if (SQLConnection) LoadChildren(Root, SelectedScripts[size_t(SelectedConn)].SelectedNodes);
    } catch (...) {
        TreeLoading = false;
        throw;
    }
    TreeLoading = false;
}

// Path is searched as a set, so its order does not matter. Nodes on it are loaded and expanded at
// once; a remembered script that no longer exists ends the descent, leaving its nearest loaded
// ancestor selected.
void TScriptTree::LoadChildren(TScriptTreeNode& Node, const std::vector<int32_t>& Path) {
    for (const auto& [id, title] : ScriptTreeRows(*SQLConnection, Node.ScriptId)) {
        TScriptTreeNode* child = Node.AddChild(id, title);
        if (std::find(Path.begin(), Path.end(), id) != Path.end()) {
            // The deepest node of the remembered path ends up selected.
            Selected = child;
            LoadChildren(*child, Path);
            child->Expanded = true;
        } else {
            int32_t count = 0;
            SQLConnection->SelectInt("SELECT Count(*) FROM sqlscripts WHERE ParentId=?", count, {id});
            if (count > 0) child->AddChild(0, "subitems")->Placeholder = true;
        }
    }
}

// Only the first child is tested because a placeholder is put in as the sole child of an unread
// node. Nodes already read are not read again.
void TScriptTree::Expand(TScriptTreeNode& Node) {
    if (!Node.Children.empty() && Node.Children.front()->Placeholder) {
        Node.Children.erase(Node.Children.begin());
        LoadChildren(Node, {});
    }
    Node.Expanded = true;
}

// Stores the path from the node upwards without the root: script 7 under script 3 gives {7, 3}. A
// null node clears it, and before the first load there is no entry to write to.
void TScriptTree::Select(TScriptTreeNode* Node) {
    if (TreeLoading) return;
    Selected = Node;
    if (SelectedConn < 0) return;
    std::vector<int32_t>& path = SelectedScripts[size_t(SelectedConn)].SelectedNodes;
    path.clear();
    for (TScriptTreeNode* n = Node; n && n != &Root; n = n->Parent) path.push_back(n->ScriptId);
}

// Walks with a stack of its own instead of recursion and sees only nodes already loaded, so null
// can also mean that the script lies under an unexpanded node.
TScriptTreeNode* TScriptTree::FindNode(int32_t ScriptId) {
    std::vector<TScriptTreeNode*> stack{&Root};
    while (!stack.empty()) {
        TScriptTreeNode* n = stack.back();
        stack.pop_back();
        if (n != &Root && n->ScriptId == ScriptId && !n->Placeholder) return n;
        for (auto& c : n->Children) stack.push_back(c.get());
    }
    return nullptr;
}

TScriptTreeNode* TScriptTree::NewScript() {
    // The insert goes first because the node needs the new id; if it raises, the tree is
    // unchanged.
    SQLConnection->Execute("INSERT INTO sqlscripts (ParentId, Title) VALUES (0, 'New script')");
    TScriptTreeNode* node = Root.AddChild(static_cast<int32_t>(SQLConnection->GetLastInsertId()), "New script");
    Select(node);
    return node;
}

TScriptTreeNode* TScriptTree::NewSubScript() {
    if (!Selected) return nullptr;
    // Expanding first replaces a placeholder by the real children, so their number can serve as
    // the new ordinal: with children 0 and 1 the new script gets 2.
    Expand(*Selected);
    SQLConnection->Execute("INSERT INTO sqlscripts (ParentId, Title, Ordinal) VALUES (?, 'New script', ?)",
                           {Selected->ScriptId, static_cast<int32_t>(Selected->Children.size())});
    TScriptTreeNode* node =
        Selected->AddChild(static_cast<int32_t>(SQLConnection->GetLastInsertId()), "New script");
    Select(node);
    return node;
}

// The top script keeps its parent and takes the next ordinal, and NewParent is ignored for it; the
// scripts below it keep their ordinals and go under the copy of their parent. Gives 0 when the
// script does not exist. It opens no transaction itself, so the caller provides one to keep a
// partly copied subtree out of the table.
int32_t DuplicateScriptTree(TSQLConnection& Connection, int32_t ScriptId, int32_t NewParent, bool Top) {
    int inserted;
    if (Top)
        inserted = Connection.Execute(
            "INSERT INTO sqlscripts (ParentId, Title, Ordinal, Description, " + Connection.QuoteIdent("SQL", true) +
                ", SuperUser, Public, Logged, Action, FileName) SELECT ParentId, Title, Ordinal+1, Description, " +
                Connection.QuoteIdent("SQL", true) + ", SuperUser, Public, Logged, Action, "
            "FileName FROM sqlscripts WHERE ScriptId=?",
            {ScriptId});
    else
        inserted = Connection.Execute(
            "INSERT INTO sqlscripts (ParentId, Title, Ordinal, Description, " + Connection.QuoteIdent("SQL", true) +
                ", SuperUser, Public, Logged, Action, FileName) SELECT " + IntToStr(NewParent) +
                ", Title, Ordinal, Description, " + Connection.QuoteIdent("SQL", true) +
                ", SuperUser, Public, Logged, Action, FileName FROM sqlscripts WHERE ScriptId=?",
            {ScriptId});
    if (inserted <= 0) return 0;
    const auto newId = static_cast<int32_t>(Connection.GetLastInsertId());
    for (int32_t child : ScriptTreeChildIds(Connection, ScriptId)) DuplicateScriptTree(Connection, child, newId, false);
    return newId;
}

TScriptTreeNode* TScriptTree::DuplicateScript() {
    if (!Selected) return nullptr;
    const int32_t id = ScriptTreeTransaction(
        *SQLConnection, [&] { return DuplicateScriptTree(*SQLConnection, Selected->ScriptId, 0, true); });
    if (id <= 0) return nullptr;
    TScriptTreeNode* node = Selected->Parent->AddChild(id, Selected->Caption);
    // The copied children have new ids, so they are read from the table and not cloned from the
    // selected node.
    LoadChildren(*node, {});
    Select(node);
    return node;
}

// The row goes before its children: should parent links ever form a loop, the walk comes back to a
// row already deleted, the count is 0 and the recursion ends.
void DeleteScriptTree(TSQLConnection& Connection, int32_t ScriptId) {
    if (Connection.Execute("DELETE FROM sqlscripts WHERE ScriptId=?", {ScriptId}) <= 0) return;
    for (int32_t child : ScriptTreeChildIds(Connection, ScriptId)) DeleteScriptTree(Connection, child);
}

void TScriptTree::DeleteScript() {
    if (!Selected) return;
    const int32_t id = Selected->ScriptId;
    ScriptTreeTransaction(*SQLConnection, [&] {
        // Closes the gap before the delete, because both subqueries still need the script's row.
        // Deleting ordinal 1 of 0, 1, 2, 3 turns 2 and 3 into 1 and 2.
        SQLConnection->Execute(
            "UPDATE sqlscripts SET Ordinal=Ordinal-1 WHERE ParentId=(SELECT ParentId FROM sqlscripts WHERE "
            "ScriptId=?) AND Ordinal>(SELECT Ordinal FROM sqlscripts WHERE ScriptId=?)",
            {id, id});
        DeleteScriptTree(*SQLConnection, id);
    });
    // The nodes change only after the commit, so a failed delete leaves the tree as it was. Parent
    // and index are taken before the erase frees the node.
    TScriptTreeNode* parent = Selected->Parent;
    const int index = Selected->Index();
    Selected = nullptr;
    parent->Children.erase(parent->Children.begin() + index);
    // Called for its side effect of clearing the remembered path, which would otherwise still name
    // the deleted script.
    Select(nullptr);
}

// Writes the order of the nodes back as 0, 1, 2 and so on. Placeholders are skipped without using
// up a number, as they have no row.
void TScriptTree::Renumber(TScriptTreeNode& Parent) {
    int32_t ordinal = 0;
    for (auto& child : Parent.Children)
        if (!child->Placeholder)
            SQLConnection->Execute("UPDATE sqlscripts SET Ordinal=? WHERE ScriptId=?", {ordinal++, child->ScriptId});
}

// Position counts in the list as it is before the removal. Moving index 0 to position 3 among four
// siblings lowers it to 2, because the removal shifted the rest down. The node itself is handed
// over, not copied, so references to it stay valid.
TScriptTreeNode* TScriptTree::PlaceNode(TScriptTreeNode& Dragged, TScriptTreeNode& NewParent, int Position) {
    TScriptTreeNode* oldParent = Dragged.Parent;
    const int from = Dragged.Index();
    std::unique_ptr<TScriptTreeNode> owned = std::move(oldParent->Children[size_t(from)]);
    oldParent->Children.erase(oldParent->Children.begin() + from);
    if (oldParent == &NewParent && Position > from) --Position;
    Position = std::clamp(Position, 0, static_cast<int>(NewParent.Children.size()));
    owned->Parent = &NewParent;
    NewParent.Children.insert(NewParent.Children.begin() + Position, std::move(owned));
    return NewParent.Children[size_t(Position)].get();
}

// Without a target the script goes to the end of its own siblings; on a caption it becomes the
// target's last child; otherwise it is placed among the target's siblings. The walk up from Target
// prevents a loop of parents, on which CopyScriptRows and DuplicateScriptTree would recurse
// without end.
void TScriptTree::DropScript(TScriptTreeNode& Dragged, TScriptTreeNode* Target, bool OnCaption) {
    if (Target == &Dragged) return;
    // A node cannot move below itself.
    for (TScriptTreeNode* n = Target; n; n = n->Parent)
        if (n == &Dragged) return;
    ScriptTreeTransaction(*SQLConnection, [&] {
        TScriptTreeNode* oldParent = Dragged.Parent;
        if (!Target) {
            PlaceNode(Dragged, *oldParent, static_cast<int>(oldParent->Children.size()));
            Renumber(*oldParent);
            return;
        }
        if (OnCaption) {
            // Without this the placeholder would be counted as a child and stay in the list beside
            // the dropped node.
            Expand(*Target);
            SQLConnection->Execute("UPDATE sqlscripts SET ParentId=?, Ordinal=? WHERE ScriptId=?",
                                   {Target->ScriptId, static_cast<int32_t>(Target->Children.size()), Dragged.ScriptId});
            PlaceNode(Dragged, *Target, static_cast<int>(Target->Children.size()));
            Renumber(*oldParent);
        } else if (Target->Parent == oldParent) {
            const int from = Dragged.Index(), to = Target->Index();
            // The script ends at the index the target had, in either direction. In A, B, C, D
            // dragging A to C passes 3 and gives B, C, A, D; dragging D to B passes 1 and gives A,
            // D, B, C.
            PlaceNode(Dragged, *oldParent, from >= to ? to : to + 1);
        } else {
            TScriptTreeNode* newParent = Target->Parent;
            SQLConnection->Execute("UPDATE sqlscripts SET ParentId=? WHERE ScriptId=?",
                                   {newParent == &Root ? 0 : newParent->ScriptId, Dragged.ScriptId});
            // A script from another parent is appended last, wherever the target stands. Its
            // ordinal is written by the Renumber at the end, while the old parent's gap is closed
            // here.
            PlaceNode(Dragged, *newParent, static_cast<int>(newParent->Children.size()));
            Renumber(*oldParent);
        }
        Renumber(*Target->Parent);
    });
}

// Script is filled only after the row is found, so on false it keeps its earlier contents. Null
// flags read as false and a null action as 0.
bool LoadStoredScript(TSQLConnection& Connection, int32_t ScriptId, TStoredScript& Script) {
    auto cursor = Connection.GetCursor(
        "SELECT Title, Description, " + Connection.QuoteIdent("SQL", true) +
            ", SuperUser, Public, Logged, Action, FileName, Schedule FROM sqlscripts WHERE "
        "ScriptId=?",
        {ScriptId});
    if (!cursor->Fetch()) return false;
    auto flag = [&cursor](int i) { return !cursor->IsNull(i) && cursor->GetInteger(i) != 0; };
    Script.Title = cursor->GetText(0);
    Script.Description = cursor->GetText(1);
    Script.SQL = cursor->GetText(2);
    Script.SuperUser = flag(3);
    Script.Public = flag(4);
    Script.Logged = flag(5);
    Script.Action = cursor->IsNull(6) ? 0 : cursor->GetInteger(6);
    Script.FileName = cursor->GetText(7);
    Script.Schedule = cursor->GetText(8);
    return true;
}

// An empty schedule is stored as null, not as an empty text. ParentId is not written, so saving
// never moves a script to another parent.
void SaveStoredScript(TSQLConnection& Connection, int32_t ScriptId, int32_t Ordinal, const TStoredScript& Script) {
    Connection.Execute(
        "UPDATE sqlscripts SET Title=?, Ordinal=?, Description=?, " + Connection.QuoteIdent("SQL", true) + "=?, SuperUser=?, Public=?, Logged=?, Action=?, "
        "FileName=?, Schedule=? WHERE ScriptId=?",
        {Script.Title, Ordinal, Script.Description, Script.SQL, int32_t(Script.SuperUser), int32_t(Script.Public),
         int32_t(Script.Logged), Script.Action, Script.FileName,
         Script.Schedule.empty() ? TConstArg(nullptr) : TConstArg(Script.Schedule), ScriptId});
}

// The transaction covers Dest only; Source is just read. The result is 0 when the script does not
// exist there.
int32_t CopyScriptToDatabase(TSQLConnection& Source, TSQLConnection& Dest, int32_t ScriptId) {
    return ScriptTreeTransaction(Dest, [&] {
        // After the last top-level script of Dest, also when that one has ordinal 0.
        int64_t last = -1;
        Dest.SelectInt64("SELECT COALESCE(Max(Ordinal), -1) FROM sqlscripts WHERE ParentId=0", last);
        // With a highest ordinal of 4 the copy gets 5; an empty table gives -1 and so 0. The max
        // keeps negative ordinals from producing a negative one.
        const auto ordinal = static_cast<int32_t>(std::max<int64_t>(last, -1) + 1);
        int32_t newId = 0;
        CopyScriptRows(Source, Dest, ScriptId, 0, ordinal, newId);
        return newId;
    });
}

}  // namespace tarvik
