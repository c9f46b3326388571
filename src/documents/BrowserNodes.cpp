/*
 * Holds the links between photographs or documents and their features and components, and the tree
 * nodes that group them by database, class, date and tag. Link collections and class nodes turn
 * their ids into comma-separated lists, with feature and component ids going through
 * CheckedIdList. Nodes own their children and point back at their parent, so a lookup from any
 * node climbs the parents until it meets the kind it wants.
 */
#include "documents/BrowserNodes.h"

#include "documents/StoreSupport.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"

#include <algorithm>
#include <filesystem>

namespace tarvik::browser {

TLinkedItem& TLinkedItems::Add(int64_t ItemId, const std::string& FeatureId, const std::string& ComponentId,
                               const std::string& ActionId, int32_t FeatureClassId, int32_t ComponentClassId,
                               int32_t ActionClassId) {
    TLinkedItem item;
    item.ItemId = ItemId;
    item.FeatureId = FeatureId;
    item.ComponentId = ComponentId;
    item.ActionId = ActionId;
    item.FeatureClassId = FeatureClassId;
    item.ComponentClassId = ComponentClassId;
    item.ActionClassId = ActionClassId;
    return Add(item);
}

// The reference points into the vector, so a later Add may invalidate it; the same holds for
// pointers from Find.
TLinkedItem& TLinkedItems::Add(const TLinkedItem& Item) {
    FItems.push_back(Item);
    return FItems.back();
}

TLinkedItem* TLinkedItems::Add(int64_t ItemId, const TLinkedItems& Other) {
    const TLinkedItem* found = Other.Find(ItemId);
    if (!found) return nullptr;
    const TLinkedItem copy = *found;  // Other may be this collection
    return &Add(copy);
}

// An item linked to several features can occur several times; the first entry wins.
TLinkedItem* TLinkedItems::Find(int64_t ItemId) {
    for (TLinkedItem& item : FItems)
        if (item.ItemId == ItemId) return &item;
    return nullptr;
}

const TLinkedItem* TLinkedItems::Find(int64_t ItemId) const {
    for (const TLinkedItem& item : FItems)
        if (item.ItemId == ItemId) return &item;
    return nullptr;
}

namespace {

std::string BrowserJoinIds(const std::vector<std::string>& Ids) {
    std::string text;
    for (const std::string& id : Ids) {
        if (!text.empty()) text += ',';
        text += id;
    }
    return text;
}

}  // namespace

std::string TLinkedItems::GetPhotoIds() const {
    std::vector<std::string> ids;
    for (const TLinkedItem& item : FItems) ids.push_back(std::to_string(item.ItemId));
    // Sorting puts equal ids side by side, which unique needs to drop them. The order is that of
    // text, so 10 comes before 9.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return BrowserJoinIds(ids);
}

std::string TLinkedItems::GetDocumentIds() const {
    std::vector<std::string> ids;
    for (const TLinkedItem& item : FItems)
        if (item.ItemId != 0) ids.push_back(std::to_string(item.ItemId));
    return BrowserJoinIds(ids);
}

std::string TLinkedItems::GetFeatureIds(bool SkipRepeats) const {
    std::vector<std::string> ids;
    for (const TLinkedItem& item : FItems) {
        if (item.FeatureId.empty()) continue;
        // Compares with the last id kept only, so 5,5,7,5 becomes 5,7,5. Repeats that are apart
        // stay in the list.
        if (SkipRepeats && !ids.empty() && ids.back() == item.FeatureId) continue;
        ids.push_back(item.FeatureId);
    }
    return CheckedIdList(BrowserJoinIds(ids));
}

std::string TLinkedItems::GetComponentIds() const {
    std::vector<std::string> ids;
    for (const TLinkedItem& item : FItems) {
        if (item.ComponentId.empty()) continue;
        if (!ids.empty() && ids.back() == item.ComponentId) continue;
        ids.push_back(item.ComponentId);
    }
    return CheckedIdList(BrowserJoinIds(ids));
}

// These are the kinds of TClassNode and the classes derived from it, so a new subclass with its
// own kind has to be added here.
bool TBaseNode::IsClassNode() const {
    const TNodeKind k = Kind();
    return k == nkClass || k == nkLayer || k == nkComponent || k == nkConnection;
}

TLayerNode* TBaseNode::LayerNode() {
    // Starts at the node itself and returns the nearest layer. Below AllComponents, AllYears or
    // AllTags the climb can reach the connection node, whose parent is null, and then gives null.
    for (TBaseNode* node = this; node; node = node->Parent)
        if (node->Kind() == nkLayer) return static_cast<TLayerNode*>(node);
    return nullptr;
}

TConnectionNode* TBaseNode::ConnectionNode() {
    for (TBaseNode* node = this; node; node = node->Parent)
        if (node->Kind() == nkConnection) return static_cast<TConnectionNode*>(node);
    return nullptr;
}

void TClassNode::AddKey(const std::string& Key) {
    // The binary search relies on Keys being sorted, so keys added in another way must keep the
    // text order. Adding 100 to 10,9 gives 10,100,9.
    const auto at = std::lower_bound(Keys.begin(), Keys.end(), Key);
    if (at == Keys.end() || *at != Key) Keys.insert(at, Key);
}

std::string TClassNode::KeyText() const { return CheckedIdList(BrowserJoinIds(Keys)); }

std::string TTagNode::Path() const {
    if (Parent && Parent->Kind() == nkTag) return static_cast<const TTagNode*>(Parent)->Tag + "\\" + Tag;
    return Tag;
}

// The four child nodes keep this node's address as their Parent, so it must not move.
// TAllFeaturesNode holds it through a unique_ptr, and growth of its vector leaves the node in
// place.
TConnectionNode::TConnectionNode(TTarvikSQLite* AConnection)
    : TClassNode(nullptr),
      Connection(AConnection),
      AllFeatures(std::make_unique<TLayerNode>(this)),
      AllComponents(std::make_unique<TClassNode>(this)),
      AllYears(std::make_unique<TAllYearsNode>(this)),
      AllTags(std::make_unique<TTagNode>(this)) {}

// Nodes are matched by connection pointer, and the class roots are copied only when the node is
// made. A null connection gets a node without roots.
TConnectionNode* TAllFeaturesNode::GetConnectionNode(TTarvikSQLite* Connection) {
    for (const auto& node : Connections)
        if (node->Connection == Connection) return node.get();
    auto node = std::make_unique<TConnectionNode>(Connection);
    if (Connection && Connection->RootFeatureClass) {
        node->AllFeatures->TarvikClass = Connection->RootFeatureClass;
        node->AllFeatures->Id = Connection->RootFeatureClass->ClassId;
    }
    if (Connection && Connection->RootComponentClass) {
        node->AllComponents->TarvikClass = Connection->RootComponentClass;
        node->AllComponents->Id = Connection->RootComponentClass->ClassId;
    }
    Connections.push_back(std::move(node));
    // The local pointer is empty after the move, so the node is taken from the vector.
    return Connections.back().get();
}

size_t TAllFeaturesNode::KeyCount() const {
    size_t n = 0;
    // Component keys are not counted, and a key present in two databases counts twice.
    for (const auto& node : Connections) n += node->AllFeatures->Keys.size();
    return n;
}

std::string DatabaseLabel(TTarvikSQLite* Connection) {
    if (!Connection) return std::string();
    const std::string file = !Connection->FileName.empty() ? Connection->FileName : Connection->ConnectionString;
    // Only the last extension is dropped, so "site.v2.db" gives "site.v2".
    return std::filesystem::path(file).stem().string();
}

std::string CountedLabel(const std::string& Name, size_t Count) {
    return Count == 0 ? Name : Name + " [" + std::to_string(Count) + "]";
}

}  // namespace tarvik::browser
