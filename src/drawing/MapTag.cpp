#include "drawing/MapTag.h"

#include "drawing/PlacementRandom.h"
#include "drawing/Selections.h"

#include <memory>

namespace tarvik {

TTagSite::TTagSite(TBoxSites* Owner, TTag* Tag) : TBoxSite(Owner), FTag(Tag) {
    if (Forced()) FOmmisionPenalty = 1000;
}

bool TTagSite::Forced() const { return FTag && FTag->ForceVisible(); }

TTagCandidate* TTagSite::AddTag(const TPoint& Point, const TRect& Rect, double Score) {
    auto C = std::make_unique<TTagCandidate>();
    C->FPoint = Point;
    C->FRect = Rect;
    C->FScore = Score;
    return static_cast<TTagCandidate*>(FCandidates.Add(std::move(C)));
}

TTagSite* TTagSites::Add(TTag* Tag) { return static_cast<TTagSite*>(Append(std::make_unique<TTagSite>(this, Tag))); }

void TTagSites::PlaceTags() {
    const int32_t Draws = Count();
    for (int32_t d = 0; d < Draws && Count() > MaxPlacedBoxes; ++d) {
        const int32_t Index = TPlacementRandom::Below(Count());
        if (!GetItem(Index)->Forced()) DeleteSite(Index);
    }
    Place(0.8, [this]() {
        // The tag added last is the newest: leaving it out costs more, so a new tag shows even
        // where it crowds older ones. A tag that must show keeps its higher cost.
        if (Count() > 0 && !GetItem(Count() - 1)->Forced()) GetItem(Count() - 1)->FOmmisionPenalty = 10;
    });
}

}  // namespace tarvik
