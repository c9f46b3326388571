// The nodes of the information result tree: sets of record ids (keys) of the selection, grouped
// by project database and feature class down the class hierarchy, with the components,
// actions, photographs and documents below them and the linked tables of each feature class.
// Each node knows how to ask its project database what lies below it and which attribute rows
// its records have.
//
// What must stay true:
// - building the tree gathers ids only; whether a node can be expanded is decided by LIMIT 1
//   probes, and children and attribute rows are queried on expansion and display;
// - a key list reaches SQL as one bound parameter (a JSON array of integers read back by
//   json_each), never as text spliced into a statement: statements keep their length whatever
//   the selection, and a key that is not an integer cannot change what a statement does;
// - keys are held sorted, each once, so a feature reached through several selections counts once.
#pragma once

#include "data/SQLTables.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TEntity;
class TGeoFeature;
class TMapTable;
class TSQLConnection;
class TTarvikClass;
class TTarvikSQLite;
class TSQLClass;

class TBaseNode;
class TClassNode;
class TLayerNode;
class TConnectionNode;
class TTableNode;
struct TInfoTreeItem;
class TInfoTree;

// Images of the tree, indexes into the design image list of the open-projects list.
namespace infoimages {
inline constexpr int32_t SelectedFeatures = 67;
inline constexpr int32_t Database = 52;
inline constexpr int32_t Components = 68;
inline constexpr int32_t Photographs = 69;
inline constexpr int32_t Documents = 70;
inline constexpr int32_t Actions = 71;
inline constexpr int32_t TableGroup = 2;
inline constexpr int32_t Table = 3;
}  // namespace infoimages

// Sorted as text, each key once; a feature-class node's keys carry the selected entity.
using TNodeKeys = std::map<std::string, TEntity*>;

// The one bound form of a key list: a JSON array of the keys that are integers. A key that is
// not one is left out, so no text of a key ever reaches a statement.
std::string KeyArray(const std::vector<std::string>& keys);
// "IN (SELECT value FROM json_each(?))": the condition every key list is bound through.
extern const char* const KeysIn;
// "Text [n]": how the tree shows a count.
std::string CountedText(const std::string& text, size_t count);

// The kinds of node, told apart where the last-selection path compares them.
enum class TNodeKind {
    nkBase,
    nkPhoto,
    nkDocument,
    nkClass,
    nkConnection,
    nkAllComponents,
    nkAllActions,
    nkAllFeatures,
    nkLayer,
    nkTable,
    nkComponent,
    nkAction
};

// One step of the path from the root to the node the user last pressed a mouse button on.
struct TLastSelectionStep {
    TNodeKind Kind = TNodeKind::nkBase;
    int32_t Id = 0;
    TSQLConnection* Connection = nullptr;
    bool operator==(const TLastSelectionStep&) const = default;
};
using TLastSelection = std::vector<TLastSelectionStep>;

class TBaseNode {
public:
    explicit TBaseNode(TBaseNode* parent) : Parent(parent) {}
    virtual ~TBaseNode();
    TBaseNode(const TBaseNode&) = delete;
    TBaseNode& operator=(const TBaseNode&) = delete;

    int32_t Id = 0;
    TSQLConnection* Connection = nullptr;
    TBaseNode* Parent = nullptr;
    TNodeKeys Keys;
    std::string SelectedKey;
    bool KeyChanged = false;
    TInfoTreeItem* TreeNode = nullptr;

    virtual TNodeKind Kind() const { return TNodeKind::nkBase; }
    virtual void Changed() = 0;
    // The values of a column of the node's current records (master keys of a child table).
    virtual void GetKeys(std::vector<std::string>& keyList, const std::string& fieldName) = 0;
    virtual std::string GetNodeText() = 0;
    virtual TInfoTreeItem* MakeTreeNode(TInfoTree& tree, TInfoTreeItem* parentItem) = 0;
    virtual bool HasSubNodes() { return false; }
    virtual void DoExpand(TInfoTree& tree) {}
    virtual bool HasLastSelection(const TLastSelection& selection) { return InLastSelection(selection); }
    virtual std::string ClassDescription() const = 0;

    void AddKey(const std::string& key, TEntity* entity = nullptr);
    // SelectedKey alone, or all keys.
    std::vector<std::string> CurrentKeys() const;
    std::vector<std::string> AllKeys() const;
    TLastSelectionStep Step() const { return {Kind(), Id, Connection}; }
    bool IsLastSelection(const TLastSelection& selection) const;
    bool InLastSelection(const TLastSelection& selection) const;
    // The node itself when it is a feature-class node, else the nearest such ancestor.
    TLayerNode* Layer();
};

// A column of the shown attribute rows with the index of its class name (-1: none).
struct TClassField {
    TSQLColumn* Column = nullptr;
    int32_t ClassNameIndex = -1;
};

class TResultsNode : public TBaseNode {
public:
    using TBaseNode::TBaseNode;
    ~TResultsNode() override;

    TTarvikClass* TarvikClass = nullptr;
    std::vector<std::unique_ptr<TSQLResult>> ClassResults;
    std::vector<std::string> ClassNames;
    std::vector<TClassField> ClassFields;
    int64_t MaxRows = 0;

    virtual void LoadFields() = 0;
    void ClearFields();
    bool FieldsLoaded() const { return FLoaded; }

protected:
    TTarvikSQLite* Database() const;
    bool FLoaded = false;
    // The table each result set was read from, parallel to ClassResults.
    std::vector<std::string> FResultTables;
};

class TContentNode : public TResultsNode {
public:
    using TResultsNode::TResultsNode;
    void GetKeys(std::vector<std::string>& keyList, const std::string& fieldName) override;

protected:
    void LoadContentFields(const std::string& sql, bool withClassName);
};

class TPhotoNode : public TContentNode {
public:
    using TContentNode::TContentNode;
    TNodeKind Kind() const override { return TNodeKind::nkPhoto; }
    void Changed() override;
    std::string GetNodeText() override;
    TInfoTreeItem* MakeTreeNode(TInfoTree& tree, TInfoTreeItem* parentItem) override;
    std::string ClassDescription() const override { return "photograph"; }
    void LoadFields() override;
};

class TDocumentNode : public TContentNode {
public:
    using TContentNode::TContentNode;
    TNodeKind Kind() const override { return TNodeKind::nkDocument; }
    void Changed() override;
    std::string GetNodeText() override;
    TInfoTreeItem* MakeTreeNode(TInfoTree& tree, TInfoTreeItem* parentItem) override;
    std::string ClassDescription() const override { return "document"; }
    void LoadFields() override;
};

class TComponentNode;
class TActionNode;

class TClassNode : public TResultsNode {
public:
    using TResultsNode::TResultsNode;
    ~TClassNode() override;

    std::vector<std::unique_ptr<TComponentNode>> Components;
    std::vector<std::unique_ptr<TActionNode>> Actions;
    std::unique_ptr<TPhotoNode> PhotoNode;
    std::unique_ptr<TDocumentNode> DocumentNode;

    TNodeKind Kind() const override { return TNodeKind::nkClass; }
    void Changed() override {}
    void GetKeys(std::vector<std::string>& keyList, const std::string& fieldName) override;
    std::string GetNodeText() override;
    TInfoTreeItem* MakeTreeNode(TInfoTree& tree, TInfoTreeItem* parentItem) override;
    void DoExpand(TInfoTree& tree) override;
    bool HasLastSelection(const TLastSelection& selection) override;
    std::string ClassDescription() const override { return std::string(); }
    void LoadFields() override;

    void AddComponents();
    void AddActions();
    void AddPhotos();
    void AddDocuments();

protected:
    // The items of the photograph, document, component and action nodes under the node's item.
    void MakeChildItems(TInfoTree& tree);
    // The node's item at the end of the parent's children, expandable when something lies below.
    TInfoTreeItem* MakeClassItem(TInfoTreeItem* parentItem, int32_t imageIndex);
    // The keys children are queried for: the database's selected features for the "All" nodes.
    virtual std::vector<std::string> ChildKeys() const { return CurrentKeys(); }
};

class TAllComponentsNode : public TClassNode {
public:
    using TClassNode::TClassNode;
    TConnectionNode* ConnectionNode = nullptr;
    TNodeKind Kind() const override { return TNodeKind::nkAllComponents; }

protected:
    std::vector<std::string> ChildKeys() const override;
};

class TAllActionsNode : public TClassNode {
public:
    using TClassNode::TClassNode;
    TConnectionNode* ConnectionNode = nullptr;
    TNodeKind Kind() const override { return TNodeKind::nkAllActions; }

protected:
    std::vector<std::string> ChildKeys() const override;
};

class TLayerNode : public TClassNode {
public:
    TLayerNode(TBaseNode* parent, TGeoFeature* feature);
    ~TLayerNode() override;

    TGeoFeature* Feature = nullptr;
    std::vector<std::unique_ptr<TLayerNode>> SubClasses;
    std::vector<std::unique_ptr<TTableNode>> Tables;

    TNodeKind Kind() const override { return TNodeKind::nkLayer; }
    void Changed() override;
    void GetKeys(std::vector<std::string>& keyList, const std::string& fieldName) override;
    std::string GetNodeText() override;
    TInfoTreeItem* MakeTreeNode(TInfoTree& tree, TInfoTreeItem* parentItem) override;
    bool HasSubNodes() override;
    void DoExpand(TInfoTree& tree) override;

    void AddTables(TInfoTree& tree);
    int32_t CountSubclasses() const;
};

class TConnectionNode : public TClassNode {
public:
    explicit TConnectionNode(TBaseNode* parent, TTarvikSQLite* database);
    ~TConnectionNode() override;

    std::unique_ptr<TLayerNode> AllFeatures;
    std::unique_ptr<TAllComponentsNode> AllComponents;
    std::unique_ptr<TAllActionsNode> AllActions;
    int32_t SelectionCount = 0;

    TNodeKind Kind() const override { return TNodeKind::nkConnection; }
};

class TAllFeaturesNode : public TBaseNode {
public:
    TAllFeaturesNode() : TBaseNode(nullptr) {}
    ~TAllFeaturesNode() override;

    std::vector<std::unique_ptr<TConnectionNode>> Connections;

    TNodeKind Kind() const override { return TNodeKind::nkAllFeatures; }
    void Changed() override {}
    void GetKeys(std::vector<std::string>& keyList, const std::string&) override { keyList.clear(); }
    std::string GetNodeText() override { return "Selected features"; }
    TInfoTreeItem* MakeTreeNode(TInfoTree& tree, TInfoTreeItem* parentItem) override;
    std::string ClassDescription() const override { return std::string(); }

    void Clear() { Connections.clear(); }
    TConnectionNode* GetConnectionNode(TTarvikSQLite* connection);
};

class TTableNode : public TBaseNode {
public:
    TTableNode(TBaseNode* parent, TMapTable* table);
    ~TTableNode() override;

    TMapTable* Table = nullptr;
    std::vector<std::unique_ptr<TTableNode>> Tables;
    // The row of a one-to-many table the record view stands on.
    int64_t CurrentRow = 0;

    TNodeKind Kind() const override { return TNodeKind::nkTable; }
    void Changed() override;
    void GetKeys(std::vector<std::string>& keyList, const std::string& fieldName) override;
    std::string GetNodeText() override;
    TInfoTreeItem* MakeTreeNode(TInfoTree& tree, TInfoTreeItem* parentItem) override;
    std::string ClassDescription() const override { return "row"; }

    // The table's rows for the parent's keys, cached until the parent's record changes.
    TSQLResult* ClientDataset();
    TGeoFeature* Feature();
    void ParentChanged();

private:
    std::unique_ptr<TSQLResult> FClientDataset;
};

class TComponentNode : public TClassNode {
public:
    using TClassNode::TClassNode;
    TNodeKind Kind() const override { return TNodeKind::nkComponent; }
    std::string GetNodeText() override;
    TInfoTreeItem* MakeTreeNode(TInfoTree& tree, TInfoTreeItem* parentItem) override;
    bool HasSubNodes() override;
    std::string ClassDescription() const override { return "component"; }
};

class TActionNode : public TClassNode {
public:
    using TClassNode::TClassNode;
    TNodeKind Kind() const override { return TNodeKind::nkAction; }
    std::string GetNodeText() override;
    TInfoTreeItem* MakeTreeNode(TInfoTree& tree, TInfoTreeItem* parentItem) override;
    bool HasSubNodes() override;
    std::string ClassDescription() const override { return "action"; }
};

}  // namespace tarvik
