// Placing the tags of a map surface: one site per tag in view with its candidate balloons, at
// most 50 of them, chosen as BoxPlacement.h describes. A tag that must be shown (ForceVisible)
// survives the thinning and costs 1000 when left out.
#pragma once

#include "drawing/BoxPlacement.h"

#include <cstdint>

namespace tarvik {

class TTag;

class TTagCandidate : public TBoxCandidate {};

using TTagCandidates = TBoxCandidates;

class TTagSite : public TBoxSite {
public:
    TTagSite(TBoxSites* Owner, TTag* Tag);
    double OmissionCost() const override { return FOmmisionPenalty; }
    // A balloon at Rect pointing at Point.
    TTagCandidate* AddTag(const TPoint& Point, const TRect& Rect, double Score);
    bool Forced() const;

    TTag* FTag;
    int32_t FOmmisionPenalty = 1;
};

class TTagSites : public TBoxSites {
public:
    TTagSite* Add(TTag* Tag);
    TTagSite* GetItem(int32_t Index) const { return static_cast<TTagSite*>(Item(Index)); }
    // Thins to 50 sites, then chooses. The random generator continues from where it stands.
    void PlaceTags();
};

}  // namespace tarvik
