// The information result tree as the panel shows it: items with a text, an image and the node
// behind them, built from the selection of a map. Expanding an item asks its node for what lies
// below; the window shows these items in its tree view and forwards the expanding event.
#pragma once

#include "info/InfoNodes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TEntity;
class TGeoFeature;
class TSelections;

// The text of the placeholder child that lets an item be expanded before its children exist.
extern const char* const PlaceholderText;

struct TInfoTreeItem {
    std::string Text;
    int32_t ImageIndex = -1;
    TBaseNode* Node = nullptr;
    TInfoTreeItem* Parent = nullptr;
    std::vector<std::unique_ptr<TInfoTreeItem>> Children;
    bool Expanded = false;

    // At the end, or first.
    TInfoTreeItem* AddChild(const std::string& text, int32_t imageIndex, TBaseNode* node, bool first = false);
    TInfoTreeItem* InsertChild(size_t index, const std::string& text, int32_t imageIndex, TBaseNode* node);
    void DeleteChildren();
    bool HasPlaceholder() const {
        return Children.size() == 1 && !Children[0]->Node && Children[0]->Text == PlaceholderText;
    }
};

class TInfoTree {
public:
    TInfoTree();
    ~TInfoTree();

    TAllFeaturesNode SelectedFeatures;
    TLastSelection LastSelection;
    std::vector<std::unique_ptr<TInfoTreeItem>> Items;  // the top-level items
    TInfoTreeItem* Selected = nullptr;
    bool Visible = true;  // the panel shows the tree only while it is visible

    // The selection gathered into nodes and the items built from them (no selections: none).
    void Update(TSelections* selections);

    // ---- building ----
    void CollectSelection(TSelections* selections);
    TLayerNode* PlaceFeature(TGeoFeature* feature, const std::string& id, TEntity* entity);
    void AddTableNodes(TLayerNode* node);
    void BuildTree();
    void BuildBranch(TInfoTreeItem* parentItem, TLayerNode* layer);
    void ExpandToLastSelection(TInfoTreeItem* item);

    // ---- items ----
    void Clear();
    TInfoTreeItem* AddItem(TInfoTreeItem* parent, const std::string& text, int32_t imageIndex, TBaseNode* node,
                           bool first = false);
    // The expanding event: the node loads what lies below the item.
    void Expand(TInfoTreeItem* item);
    // The path from the root to the item becomes the last selection.
    void SetLastSelection(TInfoTreeItem* item);
    TInfoTreeItem* FirstItem() const { return Items.empty() ? nullptr : Items.front().get(); }

private:
    TInfoTreeItem* FToSelect = nullptr;
    TInfoTreeItem* FDefaultSelect = nullptr;
    void AddAllItems(TConnectionNode* connection, TInfoTreeItem* below, int32_t minimum);
    void PlaceFrom(TSelections* selections, bool counted, bool subs);
};

}  // namespace tarvik
