// The tree of the database manager without its window: the linked tables of the active map's
// project and every database of the open projects, each database's tables (in folders by their
// first letter when there are many), and the data object behind each node.
//
// What must stay true:
// 1. A node with a TNodeInfo stands for a linked table, a database or an SQL table; a node
//    without one is a folder or the placeholder "No tables".
// 2. Every TNodeInfo belongs to exactly one collection: the tree's top-level TNodes, or the
//    ChildNodes of its parent linked table. Deleting a node frees its info and those below it,
//    children first, so no node ever points at a freed info.
// 3. A database appears once however many open projects use it; a database that must not show
//    its tables (ShowTables false) never appears.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvik {

class TMapDatabase;
class TMapTable;
class TProject;
class TProjects;
class TSQLConnection;
class TSQLResult;
class TSQLTable;
class TNodes;

// The hourglass while the database manager works; the cursor before comes back also on failure.
class TManagerHourglass {
public:
    TManagerHourglass();
    ~TManagerHourglass();
    TManagerHourglass(const TManagerHourglass&) = delete;
    TManagerHourglass& operator=(const TManagerHourglass&) = delete;

private:
    int32_t FCursor;
};

class TNodeInfo {
public:
    explicit TNodeInfo(TNodes* Collection);
    ~TNodeInfo();
    TNodeInfo(const TNodeInfo&) = delete;
    TNodeInfo& operator=(const TNodeInfo&) = delete;

    TNodes* Collection() const { return FCollection; }

    TNodeInfo* ParentNode = nullptr;
    std::unique_ptr<TNodes> ChildNodes;
    TMapTable* MapTable = nullptr;
    // The rows of the linked table last shown; null until shown and after the master's
    // selection changed.
    std::unique_ptr<TSQLResult> Resultset;
    // Row indexes selected in Resultset, sorted.
    std::vector<int64_t> SelectedRows;
    TMapDatabase* Database = nullptr;
    TSQLTable* TableInfo = nullptr;
    bool DeleteMe = false;

    // Forgets the rows and selections of every detail table below this one.
    void SelectionChanged();
    // The texts of FieldName in the selected rows, in row order, without empty texts; no value
    // when there is no result or no row is selected.
    std::optional<std::vector<std::string>> GetKeys(const std::string& FieldName) const;

private:
    TNodes* FCollection;
};

class TNodes {
public:
    explicit TNodes(TNodeInfo* AParentNode = nullptr) : ParentNode(AParentNode) {}
    TNodeInfo* ParentNode;
    TNodeInfo* Add();
    // Frees Item (and its detail infos).
    void Remove(TNodeInfo* Item);
    int Count() const { return static_cast<int>(FItems.size()); }
    TNodeInfo* GetItem(int Index) const { return FItems.at(static_cast<size_t>(Index)).get(); }

private:
    std::vector<std::unique_ptr<TNodeInfo>> FItems;
};

enum class TTableNodeIcon { tiTable, tiGroup, tiDatabase };

class TTableTreeNode {
public:
    std::string Caption;
    TNodeInfo* Info = nullptr;
    TTableNodeIcon Icon = TTableNodeIcon::tiTable;
    bool Expanded = false;
    TTableTreeNode* Parent = nullptr;
    std::vector<std::unique_ptr<TTableTreeNode>> Children;

    // A new child at Index (appended when Index is out of range).
    TTableTreeNode* Insert(size_t Index, const std::string& ACaption, TNodeInfo* AInfo,
                           TTableNodeIcon AIcon = TTableNodeIcon::tiTable);
    TTableTreeNode* Add(const std::string& ACaption, TNodeInfo* AInfo, TTableNodeIcon AIcon = TTableNodeIcon::tiTable) {
        return Insert(Children.size(), ACaption, AInfo, AIcon);
    }
    TTableTreeNode* FirstChild() const { return Children.empty() ? nullptr : Children.front().get(); }
    TTableTreeNode* FindChild(const std::string& ACaption) const;
    // Alphabetical by caption (as the tree sorts).
    void SortChildren();
    bool IsLinkedTable() const;
    bool IsDatabase() const;
};

class TMapTablesTree {
public:
    TMapTablesTree();
    ~TMapTablesTree();
    TMapTablesTree(const TMapTablesTree&) = delete;
    TMapTablesTree& operator=(const TMapTablesTree&) = delete;

    static constexpr const char* NoTablesCaption = "No tables";

    TNodes& Nodes() { return *FNodes; }
    TTableTreeNode& Root() { return FRoot; }
    // The node the user selected; cleared when that node is deleted.
    TTableTreeNode* Selected = nullptr;

    // An error connecting while rebuilding: the application's exception handler (the rebuild
    // goes on). Default: UIServices().ShowException.
    std::function<void(const std::string& Message)> OnShowException;
    // An error loading tables or expanding: raised after the current event. Default: the
    // delayed-events queue.
    std::function<void(const std::string& Message)> OnQueueException;

    // Rebuilds the top level from Project's linked tables and the databases of the open
    // projects. True when the selected node was a linked table and was dropped (the caller
    // then runs its selection handler with no node).
    bool Update(TProject* Project, TProjects& List);
    // (Re)reads a database node's tables into its subtree.
    void LoadTables(TTableTreeNode& Node);
    // Whether Node may expand now; a database node is connected and loaded first. Sets
    // Node.Expanded when it returns true.
    bool Expanding(TTableTreeNode& Node);
    // What went when a database or connection was dropped from the tree.
    struct TDropped {
        bool Nodes = false;      // the tree changed
        bool Selection = false;  // the selected node went, or stood for what went
    };
    // The database is about to be freed: its node goes.
    TDropped DatabaseFreeing(const TMapDatabase* Db);
    // The connection is about to be freed: the database nodes showing its tables lose them
    // (collapsed, "No tables").
    TDropped ConnectionFreeing(const TSQLConnection* Connection);
    // The table description is about to be freed (the table was dropped or the cache
    // refreshed): its nodes go.
    TDropped TableFreeing(const TSQLTable* Table);
    // Frees Node, its subtree and their infos.
    void DeleteNode(TTableTreeNode* Node);
    void DeleteChildren(TTableTreeNode& Node);
    // The first node (depth first) whose info holds Table.
    TTableTreeNode* FindTableNode(const TSQLTable* Table);
    TTableTreeNode* FindTableNode(const std::string& TableName, const TSQLConnection* Connection);
    // The database node of Node (itself, or the ancestor that holds a database).
    TTableTreeNode* DatabaseNodeOf(TTableTreeNode* Node) const;

private:
    void AddLinkedTable(TTableTreeNode& Parent, size_t Index, TMapTable* Table, TNodes& Collection);
    void AddNoTables(TTableTreeNode& Node);
    void FreeInfo(TNodeInfo* Info);
    std::unique_ptr<TNodes> FNodes;
    TTableTreeNode FRoot;
};

// The SQL table's name, else the linked table's name.
std::string NodeTableName(const TNodeInfo* Info);

}  // namespace tarvik
