/*
 * Builds the database manager's tree and keeps its nodes in step with the projects, connections
 * and tables they point to. Update makes the top level and gives a new database only a
 * placeholder; its tables are read when Expanding connects it and calls LoadTables. Both Update
 * and LoadTables mark old nodes with DeleteMe, clear the mark on those still wanted and delete the
 * rest, so surviving nodes keep their state. Nodes hold raw pointers to tables and databases, so
 * the three Freeing methods must run while the object concerned still exists. Their result tells
 * the caller whether the tree or the selection changed.
 */
#include "dbmanager/MapTablesTree.h"

#include "core/DelayedEvents.h"
#include "data/SQLConnection.h"
#include "data/SQLTables.h"
#include "features/MapTable.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/SysUtils.h"
#include "project/MapDatabases.h"
#include "project/Project.h"
#include "project/ProjectList.h"

#include <algorithm>
#include <map>

namespace tarvik {

// The cursor is read before the hourglass is set, so nested instances unwind correctly: an inner
// one puts back the hourglass, the outermost one the original cursor.
TManagerHourglass::TManagerHourglass() : FCursor(UIServices().ScreenCursor()) {
    UIServices().SetScreenCursor(crHourGlass);
}

TManagerHourglass::~TManagerHourglass() { UIServices().SetScreenCursor(FCursor); }

// ---- TNodeInfo / TNodes ----

TNodeInfo::TNodeInfo(TNodes* Collection) : ChildNodes(std::make_unique<TNodes>(this)), FCollection(Collection) {
    // A detail table's info takes its parent from the collection it is created in; the tree's
    // top-level collection has none, so ParentNode stays null there.
    if (Collection) ParentNode = Collection->ParentNode;
}

// Defined here because the header only forward-declares TSQLResult, and the unique_ptr member
// needs the full type to destroy it.
TNodeInfo::~TNodeInfo() = default;

// This node keeps its own rows and selection. Each level below is cleared before the recursion
// goes deeper, because detail rows depend on what was selected above them.
void TNodeInfo::SelectionChanged() {
    for (int i = 0; i < ChildNodes->Count(); ++i) {
        TNodeInfo* child = ChildNodes->GetItem(i);
        child->SelectedRows.clear();
        child->Resultset.reset();
        child->SelectionChanged();
    }
}

std::optional<std::vector<std::string>> TNodeInfo::GetKeys(const std::string& FieldName) const {
    if (!Resultset || SelectedRows.empty()) return std::nullopt;
    std::vector<std::string> keys;
    for (const int64_t row : SelectedRows) {
        // SelectedRows may hold indexes that no longer fit the result; these are skipped.
        if (row < 0 || row >= Resultset->RowCount) continue;
        std::string text = Resultset->GetText(row, FieldName);
        if (!text.empty()) keys.push_back(std::move(text));
    }
    // The list can be empty although rows are selected, when all their texts are empty. That
    // differs from no value, which means there was no selection to read.
    return keys;
}

TNodeInfo* TNodes::Add() {
    FItems.push_back(std::make_unique<TNodeInfo>(this));
    return FItems.back().get();
}

// Destroying the info also destroys its ChildNodes, so tree nodes that point to detail infos must
// be gone before this call. An Item from another collection is ignored.
void TNodes::Remove(TNodeInfo* Item) {
    auto it = std::find_if(FItems.begin(), FItems.end(), [Item](const auto& p) { return p.get() == Item; });
    if (it != FItems.end()) FItems.erase(it);
}

// ---- TTableTreeNode ----

TTableTreeNode* TTableTreeNode::Insert(size_t Index, const std::string& ACaption, TNodeInfo* AInfo,
                                       TTableNodeIcon AIcon) {
    auto node = std::make_unique<TTableTreeNode>();
    node->Caption = ACaption;
    node->Info = AInfo;
    node->Icon = AIcon;
    node->Parent = this;
    TTableTreeNode* result = node.get();
    // The index is limited to the number of children: with 3 children, an Index of 10 appends at
    // position 3.
    Children.insert(Children.begin() + static_cast<std::ptrdiff_t>(std::min(Index, Children.size())), std::move(node));
    return result;
}

TTableTreeNode* TTableTreeNode::FindChild(const std::string& ACaption) const {
    for (const auto& c : Children)
        if (c->Caption == ACaption) return c.get();
    return nullptr;
}

// Sorts without regard to case and only the direct children, so the contents of letter folders
// keep their order. Captions that compare equal keep their relative order.
void TTableTreeNode::SortChildren() {
    std::stable_sort(Children.begin(), Children.end(), [](const auto& a, const auto& b) {
        return CompareText(a->Caption, b->Caption) < 0;
    });
}

bool TTableTreeNode::IsLinkedTable() const { return Info && Info->MapTable; }

bool TTableTreeNode::IsDatabase() const { return Info && Info->Database; }

// The SQL table is asked first. A database's info has neither pointer set and gives an empty name.
std::string NodeTableName(const TNodeInfo* Info) {
    if (!Info) return std::string();
    if (Info->TableInfo) return Info->TableInfo->TableName;
    if (Info->MapTable) return Info->MapTable->GetName();
    return std::string();
}

// ---- TMapTablesTree ----

TMapTablesTree::TMapTablesTree() : FNodes(std::make_unique<TNodes>()) {
    // Both handlers are called from catch blocks without a check, so a replacement must not be
    // empty, or std::bad_function_call would leave the method that was handling the error.
    OnShowException = [](const std::string& Message) { UIServices().ShowException(Message); };
    OnQueueException = [](const std::string& Message) { RaiseDelayed<Exception>(Message); };
}

TMapTablesTree::~TMapTablesTree() {
    // Tree nodes point into the collections: drop them first.
    FRoot.Children.clear();
}

void TMapTablesTree::FreeInfo(TNodeInfo* Info) {
    if (Info && Info->Collection()) Info->Collection()->Remove(Info);
}

// Removes from the back, so no remaining siblings have to be shifted. Each DeleteNode call
// shortens the list, which ends the loop.
void TMapTablesTree::DeleteChildren(TTableTreeNode& Node) {
    while (!Node.Children.empty()) DeleteNode(Node.Children.back().get());
}

void TMapTablesTree::DeleteNode(TTableTreeNode* Node) {
    // The root has no parent and is therefore never deleted.
    if (!Node || !Node->Parent) return;
    // Children go first: their infos may live in this info's ChildNodes, which FreeInfo destroys.
    // Doing it the other way round would leave child nodes pointing at freed infos.
    DeleteChildren(*Node);
    if (Selected == Node) Selected = nullptr;
    FreeInfo(Node->Info);
    Node->Info = nullptr;
    // The parent's list owns the node, so erasing it there frees Node; the pointer must not be
    // used afterwards.
    auto& siblings = Node->Parent->Children;
    auto it = std::find_if(siblings.begin(), siblings.end(), [Node](const auto& p) { return p.get() == Node; });
    if (it != siblings.end()) siblings.erase(it);
}

TMapTablesTree::TDropped TMapTablesTree::DatabaseFreeing(const TMapDatabase* Db) {
    const TTableTreeNode* selected = Selected;
    TDropped dropped;
    // Counts down because DeleteNode erases from this same list; the indexes still to be visited
    // stay valid.
    for (size_t i = FRoot.Children.size(); i-- > 0;) {
        TTableTreeNode* node = FRoot.Children[i].get();
        if (!node->Info || node->Info->Database != Db) continue;
        DeleteNode(node);
        dropped.Nodes = true;
    }
    // DeleteNode clears Selected when it removes the selected node at any depth, so a selection
    // that was set before and is null now went with the database. The old pointer is only tested,
    // not followed.
    dropped.Selection = selected && !Selected;
    return dropped;
}

TMapTablesTree::TDropped TMapTablesTree::ConnectionFreeing(const TSQLConnection* Connection) {
    const TTableTreeNode* selected = Selected;
    TDropped dropped;
    // Whether a node below shows a table of the connection (tables may sit in letter folders).
    std::function<bool(const TTableTreeNode&)> shows = [&](const TTableTreeNode& n) {
        for (const auto& c : n.Children) {
            if (c->Info && c->Info->TableInfo && c->Info->TableInfo->Connection == Connection) return true;
            if (!c->Info && shows(*c)) return true;
        }
        return false;
    };
    for (const auto& c : FRoot.Children) {
        TTableTreeNode* node = c.get();
        if (!node->IsDatabase() || !node->Info) continue;
        const bool own = node->Info->Database && node->Info->Database->SQLConnection() == Connection;
        // The database node itself stays in the tree, but its selection still counts as dropped
        // because it stood for the connection being freed.
        if (own && Selected == node) dropped.Selection = true;
        if (!shows(*node)) continue;
        // Only the node's own children are replaced here, so the loop over the root's children
        // stays valid.
        DeleteChildren(*node);
        AddNoTables(*node);
        node->Expanded = false;
        dropped.Nodes = true;
    }
    if (selected && !Selected) dropped.Selection = true;
    return dropped;
}

TMapTablesTree::TDropped TMapTablesTree::TableFreeing(const TSQLTable* Table) {
    const TTableTreeNode* selected = Selected;
    TDropped dropped;
    // The search starts afresh after each deletion, since the same table may have more than one
    // node and the earlier pointer is freed.
    while (TTableTreeNode* node = FindTableNode(Table)) {
        // The database node must be found before DeleteNode, which frees the node whose Parent is
        // read here.
        TTableTreeNode* database = DatabaseNodeOf(node->Parent);
        DeleteNode(node);
        // A database node should not be left without children: the placeholder is what lets it be
        // opened again.
        if (database && database->Children.empty()) {
            AddNoTables(*database);
            database->Expanded = false;
        }
        dropped.Nodes = true;
    }
    dropped.Selection = selected && !Selected;
    return dropped;
}

void TMapTablesTree::AddNoTables(TTableTreeNode& Node) { Node.Add(NoTablesCaption, nullptr); }

void TMapTablesTree::AddLinkedTable(TTableTreeNode& Parent, size_t Index, TMapTable* Table, TNodes& Collection) {
    // The info goes into the collection passed in: the top-level one for a master table, the
    // parent info's ChildNodes for a detail table. Ownership thus follows the nesting of the
    // tables, as DeleteNode expects.
    TNodeInfo* info = Collection.Add();
    info->MapTable = Table;
    TTableTreeNode* node = Parent.Insert(Index, Table->GetName(), info,
                                         Table->IsGroup() ? TTableNodeIcon::tiGroup : TTableNodeIcon::tiTable);
    if (TMapTables* details = Table->DetailTables())
        for (int i = 0; i < details->Count(); ++i)
            AddLinkedTable(*node, node->Children.size(), details->GetItem(i), *info->ChildNodes);
}

bool TMapTablesTree::Update(TProject* Project, TProjects& List) {
    bool selectionDropped = false;
    // Linked table nodes are all deleted below, so a selected one is dropped first and reported to
    // the caller. A selected database or SQL table is left alone here.
    if (Selected && Selected->IsLinkedTable()) {
        Selected = nullptr;
        selectionDropped = true;
    }
    // Linked tables are rebuilt whole; database nodes are kept (with what they show) when
    // their database is still open.
    for (size_t i = FRoot.Children.size(); i-- > 0;) {
        TTableTreeNode* node = FRoot.Children[i].get();
        if (node->IsLinkedTable())
            DeleteNode(node);
        else if (node->Info)
            node->Info->DeleteMe = true;
    }
    if (Project && Project->MasterTables()) {
        TMapTables* tables = Project->MasterTables();
        // Linked tables are inserted from index 0 upwards, which keeps them in project order above
        // the database nodes that stayed.
        size_t at = 0;
        for (int i = 0; i < tables->Count(); ++i) AddLinkedTable(FRoot, at++, tables->GetItem(i), *FNodes);
    }
    std::vector<std::pair<std::string, TMapDatabase*>> uris;
    List.GetDatabaseURIs(uris, nullptr, false);
    for (const auto& entry : uris) {
        TMapDatabase* db = List.GetDatabaseByURI(entry.first, nullptr);
        if (!db || !db->ShowTables()) continue;
        TTableTreeNode* found = nullptr;
        // Nodes added earlier in this loop are searched too, so a database listed under two URIs
        // gets one node, captioned with the last of them.
        for (const auto& c : FRoot.Children)
            if (c->Info && c->Info->Database == db) {
                found = c.get();
                break;
            }
        if (!found) {
            TNodeInfo* info = FNodes->Add();
            info->Database = db;
            AddNoTables(*FRoot.Add(entry.first, info, TTableNodeIcon::tiDatabase));
            continue;
        }
        found->Info->DeleteMe = false;
        found->Caption = entry.first;
        if (found->Expanded) {
            bool connected = true;
            try {
                // An open node is reloaded at once. If connecting fails, the message is shown, the
                // node keeps what it had and the loop goes on with the next database.
                db->Connect();
            } catch (const std::exception& e) {
                connected = false;
                OnShowException(e.what());
            }
            if (connected && db->SQLConnection()) LoadTables(*found);
        } else if (found->FirstChild() && found->FirstChild()->Info) {
            DeleteChildren(*found);
            AddNoTables(*found);
        }
    }
    // What is still marked belongs to databases that are no longer listed or no longer show their
    // tables.
    for (size_t i = FRoot.Children.size(); i-- > 0;) {
        TTableTreeNode* node = FRoot.Children[i].get();
        if (node->Info && node->Info->DeleteMe) DeleteNode(node);
    }
    for (const auto& c : FRoot.Children)
        if (c->IsDatabase() && c->Children.empty()) {
            AddNoTables(*c);
            c->Expanded = false;
        }
    return selectionDropped;
}

void TMapTablesTree::LoadTables(TTableTreeNode& Node) {
    TSQLConnection* connection = Node.Info && Node.Info->Database ? Node.Info->Database->SQLConnection() : nullptr;
    if (!connection) return;
    int count = 0;
    TSQLTables* tables = nullptr;
    try {
        connection->InvalidateTables();
        tables = &connection->Tables();
        tables->Refresh();
        count = tables->Count();
    } catch (const std::exception& e) {
        OnQueueException(e.what());
        // With a count of 0 the loop below never touches tables, which may still be null. The old
        // nodes are swept and the placeholder is shown.
        count = 0;
    }
    // Nodes already shown are matched by caption, so expanded folders and selections survive.
    std::multimap<std::string, TTableTreeNode*> shown;
    // Nodes are collected only after the refresh: should the refresh lead to TableFreeing,
    // pointers taken earlier would dangle. Only letter folders are descended into, as they have no
    // info.
    std::function<void(TTableTreeNode&)> mark = [&](TTableTreeNode& n) {
        for (const auto& c : n.Children) {
            if (c->Info) {
                c->Info->DeleteMe = true;
                shown.emplace(c->Caption, c.get());
            } else {
                mark(*c);
            }
        }
    };
    mark(Node);
    // 30 tables are still listed flat, 31 use folders. Tables being created count as well,
    // although they get no node.
    const bool useFolders = count > 30;
    TTableTreeNode* folder = nullptr;
    char folderLetter = 0;
    for (int i = 0; i < count; ++i) {
        TSQLTable* table = tables->GetItem(i);
        // A table still being created is passed over, and a node already shown under its name
        // stays marked and is swept.
        if (table->Creating) continue;
        const std::string& name = table->TableName;
        auto it = shown.find(name);
        if (it != shown.end()) {
            it->second->Info->DeleteMe = false;
            // The refreshed list may hold a new description object, so the node takes the current
            // pointer. It stays where it is, even if the count has crossed the folder limit since.
            it->second->Info->TableInfo = table;
            shown.erase(it);
            continue;
        }
        TNodeInfo* info = FNodes->Add();
        info->TableInfo = table;
        TTableTreeNode* parent = &Node;
        // Only names with an underscore as second character are grouped: "a_roads" goes into
        // folder "a", while "roads" stays directly under the database.
        if (useFolders && name.size() > 1 && name[1] == '_') {
            // The last folder is reused while the first letter stays the same. On a change,
            // existing folders are searched before one is added, so a list in any order makes no
            // duplicates. Letters are compared by case: "A" and "a" are two folders.
            if (!folder || name[0] != folderLetter) {
                folderLetter = name[0];
                const std::string caption(1, folderLetter);
                folder = nullptr;
                for (const auto& c : Node.Children)
                    if (!c->Info && c->Caption == caption) folder = c.get();
                if (!folder) folder = Node.Add(caption, nullptr);
            }
            parent = folder;
        }
        parent->Add(name, info);
    }
    std::function<void(TTableTreeNode&)> sweep = [&](TTableTreeNode& n) {
        for (size_t i = n.Children.size(); i-- > 0;) {
            TTableTreeNode* c = n.Children[i].get();
            if (c->Info) {
                if (c->Info->DeleteMe) DeleteNode(c);
            } else if (c->Caption != NoTablesCaption) {
                // The folder is swept before it is tested, so one that has just lost its last
                // table goes too.
                sweep(*c);
                if (c->Children.empty()) DeleteNode(c);
            } else if (count > 0) {
                // The placeholder goes once the connection reports tables. If all of those are
                // still being created, it is added again below.
                DeleteNode(c);
            }
        }
    };
    sweep(Node);
    Node.SortChildren();
    if (Node.Children.empty()) {
        AddNoTables(Node);
        Node.Expanded = false;
    }
}

bool TMapTablesTree::Expanding(TTableTreeNode& Node) {
    if (!Node.Info) {
        Node.Expanded = true;
        return true;
    }
    if (Node.Info->MapTable) {
        TMapTables* details = Node.Info->MapTable->DetailTables();
        const bool ok = details && details->Count() > 0;
        Node.Expanded = ok;
        return ok;
    }
    if (Node.Info->Database) {
        try {
            // Declared inside the try block, so the previous cursor is back before the catch block
            // reports an error.
            TManagerHourglass hourglass;
            Node.Info->Database->Connect();
            if (Node.Info->Database->SQLConnection()) LoadTables(Node);
        } catch (const std::exception& e) {
            OnQueueException(e.what());
        }
        // A failed connection keeps only the placeholder: the node stays closed.
        const bool ok = !Node.Children.empty() && !(Node.Children.size() == 1 && !Node.FirstChild()->Info &&
                                                    Node.FirstChild()->Caption == NoTablesCaption &&
                                                    !Node.Info->Database->SQLConnection());
        // A connected database without tables does open and shows the placeholder, since it has a
        // connection. This also overrides the Expanded value LoadTables may have set.
        Node.Expanded = ok;
        return ok;
    }
    Node.Expanded = !Node.Children.empty();
    return Node.Expanded;
}

TTableTreeNode* TMapTablesTree::FindTableNode(const TSQLTable* Table) {
    std::function<TTableTreeNode*(TTableTreeNode&)> find = [&](TTableTreeNode& n) -> TTableTreeNode* {
        for (const auto& c : n.Children) {
            if (c->Info && c->Info->TableInfo == Table) return c.get();
            if (TTableTreeNode* f = find(*c)) return f;
        }
        return nullptr;
    };
    // A null Table must not be searched for: database and linked table infos have a null TableInfo
    // and would match.
    return Table ? find(FRoot) : nullptr;
}

TTableTreeNode* TMapTablesTree::FindTableNode(const std::string& TableName, const TSQLConnection* Connection) {
    std::function<TTableTreeNode*(TTableTreeNode&)> find = [&](TTableTreeNode& n) -> TTableTreeNode* {
        for (const auto& c : n.Children) {
            // The name alone is not enough, as two databases may hold tables of the same name.
            // Case is ignored.
            if (c->Info && c->Info->TableInfo && c->Info->TableInfo->Connection == Connection &&
                SameText(c->Info->TableInfo->TableName, TableName))
                return c.get();
            if (TTableTreeNode* f = find(*c)) return f;
        }
        return nullptr;
    };
    return find(FRoot);
}

// The walk starts at Node itself, so a database node returns itself. Null or a linked table gives
// null.
TTableTreeNode* TMapTablesTree::DatabaseNodeOf(TTableTreeNode* Node) const {
    for (TTableTreeNode* n = Node; n; n = n->Parent)
        if (n->IsDatabase()) return n;
    return nullptr;
}

}  // namespace tarvik
