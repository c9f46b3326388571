// Placing the callouts of a view: one site per callout whose anchor is in view, its boxes
// around the anchor tethered to it, chosen as BoxPlacement.h describes. Besides boxes and
// anchors, the tethers keep clear: a tether may not cross another callout's box or tether.
#pragma once

#include "drawing/BoxPlacement.h"
#include "geometry/CompGeom.h"

#include <cstdint>

namespace tarvik {

class TCallout;

// The two tethers from the anchor P to the box (both start at P): towards the box corner or
// side that faces P, Radius in from the corner and TetherSep apart. A width of 0 or less, or
// an anchor inside the box, gives two tethers of zero length at P.
void CalloutTethers(const TPoint& P, const TRect& Box, int32_t Radius, int32_t TetherWidth, int32_t TetherSep,
                    TILine& Left, TILine& Right);

class TCalloutCandidate : public TBoxCandidate {
public:
    bool ConflictsWith(const TBoxCandidate& Other) const override;

    TILine FTetherL;
    TILine FTetherR;
};

using TCalloutCandidates = TBoxCandidates;

class TCalloutSite : public TBoxSite {
public:
    TCalloutSite(TBoxSites* Owner, TCallout* Callout, double OmissionCost)
        : TBoxSite(Owner), FCallout(Callout), FOmissionCost(OmissionCost) {}
    double OmissionCost() const override { return FOmissionCost; }
    TCalloutCandidate* AddCallout(const TPoint& Point, const TRect& Rect, int32_t Radius, int32_t TetherWidth,
                                  int32_t TetherSep, double Score);

    TCallout* FCallout;
    double FOmissionCost;
};

class TCalloutSites : public TBoxSites {
public:
    // The draw target passes 10 when callouts may overlap (leaving one out costs more than an
    // overlap), else 1.
    explicit TCalloutSites(double OmissionCost) : FOmissionCost(OmissionCost) {}
    TCalloutSite* Add(TCallout* Callout);
    TCalloutSite* GetItem(int32_t Index) const { return static_cast<TCalloutSite*>(Item(Index)); }
    // From seed 1: thins to 50 sites at random, chooses, and writes the choice into the
    // callouts (Selected, PixelPoint, PixelRect).
    void PlaceCallouts();

    double FOmissionCost;
};

}  // namespace tarvik
