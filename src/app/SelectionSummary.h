// What the map window's "Selection" page shows, without windows: the selected entities of a
// draw target summed up per project, per feature class and per sub-class, and the removal of
// the entities of chosen rows ("Unselect") or of everything else ("Unselect others").
//
// What must stay true:
// - a node's FeatureCount is the number of selected entities of its project or class, the
//   classes below it included, so a parent row is never smaller than any of its children;
// - project rows come in the order in which their classes first occur in the selection;
// - an unselect removes the tags, the selection items and the set's entities by one rule, so
//   no tag is left standing for an entity that left the selection.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TDrawTarget;
class TFeatureClassNode;
class TGeoFeature;
class TProject;

class TSelectionNode {
public:
    virtual ~TSelectionNode() = default;
    virtual std::string GetText() const = 0;
    virtual int32_t GetImageIndex() const = 0;

    TSelectionNode* ParentNode = nullptr;
    std::vector<std::unique_ptr<TFeatureClassNode>> ChildNodes;
    int32_t FeatureCount = 0;
};

class TProjectNode : public TSelectionNode {
public:
    explicit TProjectNode(TProject* P) : Project(P) {}
    std::string GetText() const override;
    int32_t GetImageIndex() const override { return 52; }
    TProject* Project;
};

class TFeatureClassNode : public TSelectionNode {
public:
    explicit TFeatureClassNode(TGeoFeature* F) : FeatureClass(F) {}
    std::string GetText() const override;
    int32_t GetImageIndex() const override;
    TGeoFeature* FeatureClass;
};

class TSelectionSummary {
public:
    // Rebuilt from scratch from the draw target's selected entities.
    void Update(TDrawTarget& Target);
    void Clear() { ProjectNodes.clear(); }
    const std::vector<std::unique_ptr<TProjectNode>>& Nodes() const { return ProjectNodes; }
    // The node of Class under Project (its ancestors' nodes made first), each given Count.
    TFeatureClassNode* GetFeatureClassNode(TProjectNode& Project, TGeoFeature* Class, int32_t Count);

    std::vector<std::unique_ptr<TProjectNode>> ProjectNodes;
};

// Removes from Target the tags, items and entities covered by Nodes (Others false) or those
// not covered (Others true). Nothing happens without nodes.
void UnselectNodes(TDrawTarget& Target, const std::vector<const TSelectionNode*>& Nodes, bool Others);

}  // namespace tarvik
