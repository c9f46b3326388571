// The filter tree behind the photograph and document browsers of a map window: the selected
// features grouped by project database, and below each database the photographs or documents
// of those features by feature class, component class, tag and date.
//
// What must stay true:
// 1. Every node on the path from a top-level class down to an item's own class holds the item
//    and its feature (or component) key.
// 2. A connection node owns its four "all" nodes, whose Parent is the connection node, so
//    LayerNode and ConnectionNode find them from anywhere below.
// 3. Keys are kept sorted as text and hold each key once; they reach SQL only through
//    CheckedIdList, so a list is a list of numbers or raises.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TGeoFeature;
class TProject;
class TTarvikClass;
class TTarvikSQLite;

namespace browser {

// One link of a photograph or document: the item (PhotoId or DocumentId) and the feature,
// component and action it is linked to, with their class ids (0 when absent).
struct TLinkedItem {
    int64_t ItemId = 0;
    std::string FeatureId, ComponentId, ActionId;
    int32_t FeatureClassId = 0, ComponentClassId = 0, ActionClassId = 0;
};

class TLinkedItems {
public:
    TLinkedItem& Add(int64_t ItemId, const std::string& FeatureId, const std::string& ComponentId,
                     const std::string& ActionId, int32_t FeatureClassId, int32_t ComponentClassId,
                     int32_t ActionClassId);
    TLinkedItem& Add(const TLinkedItem& Item);
    // A copy of Other's first item with that id; null (nothing added) when Other has none.
    TLinkedItem* Add(int64_t ItemId, const TLinkedItems& Other);
    TLinkedItem* Find(int64_t ItemId);
    const TLinkedItem* Find(int64_t ItemId) const;
    void Clear() { FItems.clear(); }
    int Count() const { return static_cast<int>(FItems.size()); }
    const std::vector<TLinkedItem>& Items() const { return FItems; }
    std::vector<TLinkedItem>& Items() { return FItems; }

    // Photographs: the distinct ids, sorted as text.
    std::string GetPhotoIds() const;
    // Documents: every id in order, repeats kept.
    std::string GetDocumentIds() const;
    // The non-empty feature ids in order; SkipRepeats drops one equal to the one before it.
    std::string GetFeatureIds(bool SkipRepeats) const;
    std::string GetComponentIds() const;

private:
    std::vector<TLinkedItem> FItems;
};

enum TNodeKind { nkBase, nkClass, nkLayer, nkComponent, nkConnection, nkDate, nkYear, nkMonth, nkAllYears, nkTag };

class TLayerNode;
class TConnectionNode;

class TBaseNode {
public:
    explicit TBaseNode(TBaseNode* AParent) : Parent(AParent) {}
    virtual ~TBaseNode() = default;
    virtual TNodeKind Kind() const { return nkBase; }
    bool IsClassNode() const;
    bool IsDateNode() const { return Kind() == nkDate || Kind() == nkYear || Kind() == nkMonth; }

    int32_t Id = 0;
    TBaseNode* Parent = nullptr;
    TLinkedItems Items;  // the photographs or documents behind the node

    TLayerNode* LayerNode();
    TConnectionNode* ConnectionNode();
};

class TComponentNode;

class TClassNode : public TBaseNode {
public:
    using TBaseNode::TBaseNode;
    TNodeKind Kind() const override { return nkClass; }
    TTarvikClass* TarvikClass = nullptr;
    std::vector<std::unique_ptr<TComponentNode>> Components;
    // Feature or component ids, sorted as text, each once.
    std::vector<std::string> Keys;
    void AddKey(const std::string& Key);
    // The keys joined by ",", checked to be ids.
    std::string KeyText() const;
};

class TLayerNode : public TClassNode {
public:
    using TClassNode::TClassNode;
    TNodeKind Kind() const override { return nkLayer; }
    TGeoFeature* Feature = nullptr;  // null for the all-features node
    std::vector<std::unique_ptr<TLayerNode>> SubClasses;
};

class TComponentNode : public TClassNode {
public:
    using TClassNode::TClassNode;
    TNodeKind Kind() const override { return nkComponent; }
};

class TMonthNode;

class TDateNode : public TBaseNode {
public:
    using TBaseNode::TBaseNode;
    TNodeKind Kind() const override { return nkDate; }
};

class TYearNode : public TDateNode {
public:
    using TDateNode::TDateNode;
    TNodeKind Kind() const override { return nkYear; }
    std::string Year;
    std::vector<std::unique_ptr<TMonthNode>> Months;
};

class TMonthNode : public TDateNode {
public:
    using TDateNode::TDateNode;
    TNodeKind Kind() const override { return nkMonth; }
    std::string Month;  // the locale's long month name
};

class TAllYearsNode : public TBaseNode {
public:
    using TBaseNode::TBaseNode;
    TNodeKind Kind() const override { return nkAllYears; }
    std::vector<std::unique_ptr<TYearNode>> Years;
};

class TTagNode : public TBaseNode {
public:
    using TBaseNode::TBaseNode;
    TNodeKind Kind() const override { return nkTag; }
    std::string Tag;  // one level of a tag path
    std::vector<std::unique_ptr<TTagNode>> SubTags;
    // Tag, after the parent's Tag and "\" when the parent is a tag node.
    std::string Path() const;
};

class TConnectionNode : public TClassNode {
public:
    explicit TConnectionNode(TTarvikSQLite* AConnection);
    TNodeKind Kind() const override { return nkConnection; }
    TTarvikSQLite* Connection = nullptr;
    TProject* Project = nullptr;
    std::unique_ptr<TLayerNode> AllFeatures;
    std::unique_ptr<TClassNode> AllComponents;
    std::unique_ptr<TAllYearsNode> AllYears;
    std::unique_ptr<TTagNode> AllTags;
};

class TAllFeaturesNode {
public:
    std::vector<std::unique_ptr<TConnectionNode>> Connections;
    void Clear() { Connections.clear(); }
    // The node of that connection, made when missing with the roots of its class trees.
    TConnectionNode* GetConnectionNode(TTarvikSQLite* Connection);
    // The total number of selected keys of every connection.
    size_t KeyCount() const;
};

// The database's file name without folder and extension, as the tree labels it.
std::string DatabaseLabel(TTarvikSQLite* Connection);
// A label with its count: Name + " [" + Count + "]", Name alone for 0.
std::string CountedLabel(const std::string& Name, size_t Count);

}  // namespace browser
}  // namespace tarvik
