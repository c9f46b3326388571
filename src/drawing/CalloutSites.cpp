/*
 * Works out the two tethers of every candidate box, widens the conflict test to them, and writes
 * the outcome of the placement back into the callouts. Tethers are computed once, when AddCallout
 * makes the candidate, and ConflictsWith reads them while Place builds the conflict lists. All
 * sites and their boxes must therefore be added before PlaceCallouts runs.
 */
#include "drawing/CalloutSites.h"

// The view's header brings the callouts it lists.
#include "drawing/MapView.h"
#include "drawing/PlacementRandom.h"

#include <memory>

namespace tarvik {

void CalloutTethers(const TPoint& P, const TRect& Box, int32_t Radius, int32_t TetherWidth, int32_t TetherSep,
                    TILine& Left, TILine& Right) {
    const int32_t x = P.X, y = P.Y, r = Radius, s = TetherSep;
    const int32_t L = Box.Left, T = Box.Top, R = Box.Right, B = Box.Bottom;
    const int32_t cx = (L + R) / 2, my = (T + B) / 2;
    // Left and right are as seen from the anchor looking at the box, in pixels with Y downwards,
    // so the two tethers do not cross each other.
    TPoint EL = P, ER = P;
    if (TetherWidth > 0) {
        if (x < L) {
            if (y < T) {
                // Off a corner, the side with the larger distance is met. P (0, 0) with L 100, T
                // 40, r 5 and s 10 has 40 < 100, so the tethers end on the left side at Y 45 and
                // 55.
                if (T - y < L - x)
                    EL = {L, T + r}, ER = {L, T + r + s};
                else
                    EL = {L + r + s, T}, ER = {L + r, T};
            } else if (y <= B) {
                EL = {L, my - r}, ER = {L, my + r};
            } else if (y - B < L - x) {
                EL = {L, B - r - s}, ER = {L, B - r};
            } else {
                EL = {L + r, B}, ER = {L + r + s, B};
            }
        } else if (x > R) {
            if (y < T) {
                if (T - y < x - R)
                    EL = {R, T + r + s}, ER = {R, T + r};
                else
                    EL = {R - r, T}, ER = {R - r - s, T};
            } else if (y <= B) {
                EL = {R, my + r}, ER = {R, my - r};
            } else if (y - B < x - R) {
                EL = {R, B - r}, ER = {R, B - r - s};
            } else {
                EL = {R - r - s, B}, ER = {R - r, B};
            }
        } else if (y < T) {
            EL = {cx + r, T}, ER = {cx - r, T};
        } else if (y > B) {
            EL = {cx - r, B}, ER = {cx + r, B};
        }
    }
    Left = TILine(x, y, EL.X, EL.Y);
    Right = TILine(x, y, ER.X, ER.Y);
}

bool TCalloutCandidate::ConflictsWith(const TBoxCandidate& Other) const {
    if (TBoxCandidate::ConflictsWith(Other)) return true;
    const auto* O = dynamic_cast<const TCalloutCandidate*>(&Other);
    if (!O) return false;
    for (const TILine* Tether : {&FTetherL, &FTetherR})
        if (SegmentIntersectsRect(*Tether, O->FRect)) return true;
    // Both directions are tested so that the answer is the same whichever candidate is asked, as
    // symmetric conflict links need.
    for (const TILine* Tether : {&O->FTetherL, &O->FTetherR})
        if (SegmentIntersectsRect(*Tether, FRect)) return true;
    for (const TILine* A : {&FTetherL, &FTetherR})
        for (const TILine* B : {&O->FTetherL, &O->FTetherR})
            if (SegmentsIntersect(*A, *B)) return true;
    return false;
}

TCalloutCandidate* TCalloutSite::AddCallout(const TPoint& Point, const TRect& Rect, int32_t Radius,
                                            int32_t TetherWidth, int32_t TetherSep, double Score) {
    auto C = std::make_unique<TCalloutCandidate>();
    C->FPoint = Point;
    C->FRect = Rect;
    C->FScore = Score;
    CalloutTethers(Point, Rect, Radius, TetherWidth, TetherSep, C->FTetherL, C->FTetherR);
    return static_cast<TCalloutCandidate*>(FCandidates.Add(std::move(C)));
}

TCalloutSite* TCalloutSites::Add(TCallout* Callout) {
    // The site copies the omission cost, so a later change of FOmissionCost does not reach sites
    // already added.
    return static_cast<TCalloutSite*>(Append(std::make_unique<TCalloutSite>(this, Callout, FOmissionCost)));
}

void TCalloutSites::PlaceCallouts() {
    TPlacementRandom::Reset(1);
    // With 53 sites three draws remove three; the fixed number of draws bounds the loop in any
    // case.
    const int32_t Draws = Count();
    for (int32_t d = 0; d < Draws && Count() > MaxPlacedBoxes; ++d) {
        const int32_t Index = TPlacementRandom::Below(Count());
        // A callout thinned away must not show at the place an earlier drawing chose.
        if (TCallout* Callout = GetItem(Index)->FCallout) Callout->Selected = false;
        DeleteSite(Index);
    }
    Place(0.5, []() {});
    for (int32_t i = 0; i < Count(); ++i) {
        TCalloutSite* S = GetItem(i);
        if (!S->FCallout) continue;
        const TBoxCandidate* C = S->FSelected;
        S->FCallout->Selected = C != nullptr;
        // A callout left without a box still gets a position, that of its first remaining
        // candidate, while Selected stays false.
        if (!C && S->FCandidates.Count() > 0) C = S->FCandidates[0];
        if (!C) continue;
        S->FCallout->PixelPoint = C->FPoint;
        S->FCallout->PixelRect = C->FRect;
    }
}

}  // namespace tarvik
