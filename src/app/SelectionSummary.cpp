/*
 * Sums the selected entities into a tree of projects, classes and subclasses, and can unselect
 * what chosen rows of that tree cover, or all the rest. Update rebuilds the tree from the map's
 * per-class counts, and GetFeatureClassNode places each class below its ancestors. UnselectNodes
 * leaves the tree alone and works through the map's tags, single selections and whole entity
 * classes, asking one matcher about each. New counts appear only after another Update.
 */
#include "app/SelectionSummary.h"

#include "drawing/DrawTarget.h"
#include "drawing/Selections.h"
#include "features/Entities.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "project/Project.h"
#include "projectdb/TarvikSQLite.h"

#include <algorithm>

namespace tarvik {

std::string TProjectNode::GetText() const {
    return std::to_string(FeatureCount) + " " + (Project ? Project->Location() : std::string());
}

std::string TFeatureClassNode::GetText() const {
    return std::to_string(FeatureCount) + " " + (FeatureClass ? FeatureClass->GetName() : std::string());
}

int32_t TFeatureClassNode::GetImageIndex() const {
    return FeatureClass ? FeatureClass->SmallDesignPictureIndex() : -1;
}

void TSelectionSummary::Update(TDrawTarget& Target) {
    // Destroys the old nodes, so node pointers taken before an Update must not be used after it.
    ProjectNodes.clear();
    TEntities& entities = Target.Selections().Entities();
    for (int32_t i = 0; i < entities.FeatureCount(); ++i) {
        TGeoFeature* cls = entities.GetFeatures(i);
        const int32_t count = entities.GetFeatureCounts(i);
        if (!cls || count <= 0) continue;
        TProject* project = cls->Project();
        auto it = std::find_if(ProjectNodes.begin(), ProjectNodes.end(),
                               [project](const std::unique_ptr<TProjectNode>& N) { return N->Project == project; });
        TProjectNode* node = nullptr;
        if (it == ProjectNodes.end()) {
            ProjectNodes.push_back(std::make_unique<TProjectNode>(project));
            // Stays valid when the vector grows, because the node lives on the heap behind its
            // unique_ptr.
            node = ProjectNodes.back().get();
        } else {
            node = it->get();
        }
        node->FeatureCount += count;
        GetFeatureClassNode(*node, cls, count);
    }
}

// Finds or creates the row for Class, first recursing to its parent so that each ancestor's row
// exists and also receives the count. With 5 entities in a subclass and 3 directly in its parent,
// the subclass shows 5 and the parent 8, in whichever order they arrive.
TFeatureClassNode* TSelectionSummary::GetFeatureClassNode(TProjectNode& Project, TGeoFeature* Class, int32_t Count) {
    std::vector<std::unique_ptr<TFeatureClassNode>>* children = &Project.ChildNodes;
    if (TGeoFeature* parent = Class->ParentFeature()) children = &GetFeatureClassNode(Project, parent, Count)->ChildNodes;
    for (auto& child : *children)
        if (child->FeatureClass == Class) {
            child->FeatureCount += Count;
            return child.get();
        }
    children->push_back(std::make_unique<TFeatureClassNode>(Class));
    children->back()->FeatureCount = Count;
    return children->back().get();
}

namespace {

// Whether a class is covered by the chosen rows. Selections run in long stretches of one
// class, so the last answer is kept.
class TSelectionMatcher {
public:
    explicit TSelectionMatcher(const std::vector<const TSelectionNode*>& Nodes) : FNodes(Nodes) {}
    bool Matches(TGeoFeature* Class) {
        // FAsked keeps a first question about a null class from matching the initial null
        // FLastClass as if it had been answered.
        if (FAsked && Class == FLastClass) return FLastAnswer;
        FAsked = true;
        FLastClass = Class;
        FLastAnswer = Covered(Class);
        return FLastAnswer;
    }

private:
    bool Covered(TGeoFeature* Class) const {
        if (!Class) return false;
        for (const TSelectionNode* node : FNodes) {
            if (auto* p = dynamic_cast<const TProjectNode*>(node)) {
                if (p->Project == Class->Project()) return true;
            } else if (auto* c = dynamic_cast<const TFeatureClassNode*>(node)) {
                // Walks up the ancestors, so a class row covers its subclasses too, as its count
                // does.
                for (TGeoFeature* f = Class; f; f = f->ParentFeature())
                    if (f == c->FeatureClass) return true;
            }
        }
        return false;
    }
    // A reference, so the caller's vector must outlive the matcher.
    const std::vector<const TSelectionNode*>& FNodes;
    TGeoFeature* FLastClass = nullptr;
    bool FLastAnswer = false;
    bool FAsked = false;
};

TGeoFeature* SelectionSummaryClassOf(TSelection* Selection) {
    TEntity* entity = Selection ? Selection->Entity() : nullptr;
    return entity ? entity->Feature() : nullptr;
}

}  // namespace

// With Others false the covered items go; with it true only they stay. An empty list returns at
// once, since with Others it would otherwise clear the whole selection.
void UnselectNodes(TDrawTarget& Target, const std::vector<const TSelectionNode*>& Nodes, bool Others) {
    if (Nodes.empty()) return;
    TSelectionMatcher matcher(Nodes);
    {
        // Tags go first because each is judged through its selection, which the next loop may
        // remove.
        TTags& tags = Target.Tags();
        TSelectionsBracket bracket(tags);
        for (int i = tags.Count() - 1; i >= 0; --i) {
            TSelection* s = tags.GetItem(i)->Selection();
            // A tag without a selection counts as not covered, so it goes when Others is true.
            const bool matches = s && matcher.Matches(SelectionSummaryClassOf(s));
            if (matches != Others) tags.GetItem(i)->Free();
        }
    }
    TSelections& selections = Target.Selections();
    TSelectionsBracket bracket(selections);
    for (int i = selections.Count() - 1; i >= 0; --i) {
        // One removal may take out more than one item, so the index is checked again.
        if (i >= selections.Count()) continue;
        if (matcher.Matches(SelectionSummaryClassOf(selections.GetItem(i))) != Others) selections.Remove(i);
    }
    TEntities& entities = selections.Entities();
    const int32_t before = entities.Count();
    // Whole classes leave at once: no entity is loaded, no id looked up.
    for (int32_t c = entities.FeatureCount() - 1; c >= 0; --c) {
        if (c >= entities.FeatureCount()) continue;
        TGeoFeature* cls = entities.GetFeatures(c);
        if (matcher.Matches(cls) == Others) continue;
        // The surface's own list keeps the database's current selection in step, id by id.
        if (TTarvikSQLite* mirror = selections.DoUpdateDb() && cls ? cls->ProjectDatabase() : nullptr) {
            std::vector<int64_t> ids;
            ids.reserve(static_cast<size_t>(entities.GetFeatureCounts(c)));
            // PrevId takes no class and continues the walk LastId began; an id of 0 or less ends
            // it.
            for (int64_t id = entities.LastId(cls); id > 0; id = entities.PrevId()) ids.push_back(id);
            for (int64_t id : ids) mirror->RemoveCurSelection(id);
        }
        // Comes after the mirror step, which still needs the class's ids from this list.
        entities.RemoveClass(cls);
    }
    if (entities.Count() < before) selections.Changed();
}

}  // namespace tarvik
