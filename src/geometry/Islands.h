// Ring nesting: which ring of an area lies inside which, as a tree of rings, oriented by depth
// and written back depth first. Works on whole rings: rings that cross are not split.
//
// Invariants: an item belongs to exactly one collection at a time, the top-level one or the
// Containing collection of its parent; NearParts and ContainedBy only refer to items of the same
// tree and are never owners.
#pragma once

#include <memory>
#include <vector>

#include "geometry/AreaCoordList.h"

namespace tarvik {

class TIslandPart;

class TIslandParts : public TCollection {
public:
    TIslandParts(ICoordMeasure* Projection, double Accuracy) : FProjection(Projection), FAccuracy(Accuracy) {}
    std::string ClassName() const override { return "TIslandParts"; }
    TIslandPart* AddPart();
    TIslandPart* Part(int32_t Index) const;
    // Overlaps, containment and the nesting tree of the items of a top-level collection.
    void BuildLinks();
    void MakeIslands(bool Isle);
    void BuildPointList(TAreaCoordList* PointList);
    ICoordMeasure* Projection() const { return FProjection; }
    double Accuracy() const { return FAccuracy; }

private:
    ICoordMeasure* FProjection;
    double FAccuracy;
};

class TIslandPart : public TCollectionItem {
public:
    explicit TIslandPart(TIslandParts* Collection);
    ~TIslandPart() override;
    std::string ClassName() const override { return "TIslandPart"; }

    TAreaCoordList* PointList() const { return FPointList.get(); }
    TIslandParts* Containing() const { return FContaining.get(); }
    const std::vector<TIslandPart*>& NearParts() const { return FNearParts; }
    const std::vector<TIslandPart*>& ContainedBy() const { return FContainedBy; }

    void BuildContainment();
    void MoveInto(TIslandPart* Container);
    void MakeIsland(bool Isle);
    void BuildPointList(TAreaCoordList* PointList);

private:
    friend class TIslandParts;
    // Whether Part lies anywhere in this part's nesting tree.
    bool Holds(const TIslandPart* Part) const;
    std::unique_ptr<TAreaCoordList> FPointList;
    std::vector<TIslandPart*> FNearParts;
    std::unique_ptr<TIslandParts> FContaining;
    std::vector<TIslandPart*> FContainedBy;
};

}  // namespace tarvik
