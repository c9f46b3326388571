// Choosing the boxes of tags and callouts: the conflicts of every pair of sites, the conflict
// scores, pruning through a work queue, a random initial choice and annealing (see
// BoxPlacement.h).
#include "drawing/BoxPlacement.h"

#include "drawing/Annealing.h"
#include "drawing/MapLabel.h"

#include <algorithm>
#include <cassert>

namespace tarvik {

namespace {

// Boxes within this many pixels of each other, or of the other's anchor, conflict.
constexpr int32_t BoxGap = 2;

// The limits count as near: with Left = 10, X = 8 is near and 7 is not. Widening to 64 bits keeps
// the sums from overflowing at extreme coordinates.
bool AnchorNearBox(const TPoint& P, const TRect& R) {
    return int64_t(P.X) >= int64_t(R.Left) - BoxGap && int64_t(P.X) <= int64_t(R.Right) + BoxGap &&
           int64_t(P.Y) >= int64_t(R.Top) - BoxGap && int64_t(P.Y) <= int64_t(R.Bottom) + BoxGap;
}

// A count that would go below zero means the chosen set and the counts went apart.
void LowerBoxCount(int32_t& Count) {
    assert(Count > 0 && "box overlap count below zero");
    --Count;
}

}  // namespace

// --- candidates -------------------------------------------------------------------------

bool TBoxCandidate::ConflictsWith(const TBoxCandidate& Other) const {
    // The test is symmetric, so one check per pair is enough to enter the conflict on both sides.
    return RectsWithin(FRect, Other.FRect, BoxGap) || AnchorNearBox(FPoint, Other.FRect) ||
           AnchorNearBox(Other.FPoint, FRect);
}

// Keeps each partner's FOverlapCount equal to the number of its partners now selected, and leaves
// the objective's change in FObjectiveChange. Selecting a box of score 0.25 whose one selected
// partner was free until now gives 0.25 + 1 + 1 = 2.25; deselecting it again gives -2.25.
void TBoxCandidate::SetSelected(bool Value) {
    // A repeated call must not count the partners twice.
    if (Value == FSelected) return;
    FSelected = Value;
    // Partners that are shown and start or stop overlapping change the objective by one each.
    int32_t Turned = 0;
    for (TBoxCandidate* P : ConflictList) {
        if (Value) {
            // Tested before the count rises, and below after it falls, so both directions catch
            // the same step between 0 and 1.
            if (P->FSelected && P->FOverlapCount == 0) ++Turned;
            ++P->FOverlapCount;
        } else {
            LowerBoxCount(P->FOverlapCount);
            if (P->FSelected && P->FOverlapCount == 0) ++Turned;
        }
    }
    const int32_t Own = FOverlapCount > 0 ? 1 : 0;
    FObjectiveChange = Value ? FScore + Turned + Own : -FScore - Turned - Own;
}

int32_t TBoxCandidates::IndexOf(const TBoxCandidate* Candidate) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == Candidate) return int32_t(i);
    return -1;
}

// The back pointer set here is how Delete gets from a partner box to its site. The returned
// pointer stays valid when the vector grows or is sorted, since the box itself does not move.
TBoxCandidate* TBoxCandidates::Add(std::unique_ptr<TBoxCandidate> Candidate) {
    Candidate->FCollection = this;
    FItems.push_back(std::move(Candidate));
    return FItems.back().get();
}

void TBoxCandidates::Delete(int32_t Index) {
    TBoxCandidate* C = FItems[size_t(Index)].get();
    // Deselected while its conflict list is still whole, so that the partners' overlap counts are
    // lowered.
    if (C->FSelected) FSite->SetSelected(nullptr);
    for (TBoxCandidate* P : C->ConflictList) {
        std::erase(P->ConflictList, C);
        // A partner that has just lost its last conflict may let its own site drop other boxes, so
        // that site is reported to the queue.
        if (P->ConflictList.empty()) P->FCollection->FSite->Owner()->ConflictFreed(P->FCollection->FSite);
    }
    // Deselecting above may itself have made C the previous selection, which would dangle once C
    // is erased.
    if (FSite->FPrevSelection == C) FSite->FPrevSelection = nullptr;
    FItems.erase(FItems.begin() + Index);
}

void TBoxCandidates::Clear() {
    while (!FItems.empty()) Delete(Count() - 1);
}

// Must run only once for each pair of collections, as a second run would enter every conflict
// twice.
bool TBoxCandidates::GetConflictsWith(TBoxCandidates& Other) {
    bool Any = false;
    for (auto& A : FItems) {
        for (auto& B : Other.FItems) {
            if (!A->ConflictsWith(*B)) continue;
            A->ConflictList.push_back(B.get());
            B->ConflictList.push_back(A.get());
            ++A->FConflictCount;
            ++B->FConflictCount;
            Any = true;
        }
    }
    return Any;
}

// Blends each box's own score with its share of conflicts, each worth up to a half for scores up
// to 1. With 1, 3 and 5 conflicts and scores of 0.4, B is 8 and the results are 0.2, 0.45 and 0.7.
void TBoxCandidates::GetConflictScore() {
    if (FItems.empty()) return;
    size_t Lo = FItems[0]->ConflictList.size(), Hi = Lo;
    for (auto& C : FItems) {
        Lo = std::min(Lo, C->ConflictList.size());
        Hi = std::max(Hi, C->ConflictList.size());
    }
    const double B = 2.0 * double(Hi - Lo);
    for (auto& C : FItems) {
        // B is 0 or at least 2, so this branch takes boxes with equal conflicts and avoids
        // dividing by zero.
        if (B < 2)
            C->FScore /= 2;
        else
            C->FScore = double(C->ConflictList.size() - Lo) / B + C->FScore * 0.5;
    }
    // Stable, so equal scores keep the order offered and a placement repeats exactly.
    std::stable_sort(FItems.begin(), FItems.end(), [](const auto& A, const auto& B) { return A->FScore < B->FScore; });
}

// --- sites ------------------------------------------------------------------------------

void TBoxSite::SetSelected(TBoxCandidate* New) {
    // Boxes have no separate symbol to show or hide, so that part of the change is 0.
    SelectForSite(*this, New, [](bool) { return 0; });
}

double TBoxSite::RandomMove() { return RandomSiteMove(*this); }

// --- the collection ---------------------------------------------------------------------

TBoxSites::~TBoxSites() { Clear(); }

int32_t TBoxSites::IndexOf(const TBoxSite* Site) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == Site) return int32_t(i);
    return -1;
}

TBoxSite* TBoxSites::Append(std::unique_ptr<TBoxSite> Site) {
    FItems.push_back(std::move(Site));
    return FItems.back().get();
}

void TBoxSites::Clear() {
    // The run lists hold plain pointers to the sites, so they are emptied before the sites are
    // freed.
    EmptyRunLists();
    FItems.clear();
}

void TBoxSites::EmptyRunLists() {
    AnnealList.clear();
    while (FFirstOptimal) {
        TBoxSite* S = FFirstOptimal;
        FFirstOptimal = S->FNextSite;
        S->FNextSite = nullptr;
    }
    FLastOptimal = nullptr;
}

void TBoxSites::DeleteSite(int32_t Index) {
    TBoxSite* S = Item(Index);
    // The boxes go first, while the site still exists, because removing them updates the partners
    // and reads this site.
    S->FCandidates.Clear();
    for (TBoxSite* O : S->ConflictSites) std::erase(O->ConflictSites, S);
    std::erase(AnnealList, S);
    FItems.erase(FItems.begin() + Index);
}

// The queue is linked through the sites themselves, so a site can stand in it only once: resetting
// FNextSite on a waiting one would cut off those behind it.
void TBoxSites::Enqueue(TBoxSite* Site) {
    Site->FNextSite = nullptr;
    if (FLastOptimal)
        FLastOptimal->FNextSite = Site;
    else
        FFirstOptimal = Site;
    FLastOptimal = Site;
}

bool TBoxSites::Waiting(const TBoxSite* Site) const {
    for (const TBoxSite* S = FFirstOptimal; S; S = S->FNextSite)
        if (S == Site) return true;
    return false;
}

// Queues a site only when its flag turns true. One still waiting will see the flag at its turn;
// one already passed over gets another turn.
void TBoxSites::ConflictFreed(TBoxSite* Site) {
    const bool Had = Site->FCandidates.FHasZeroConflict;
    Site->FCandidates.FHasZeroConflict = true;
    if (!Had && !Waiting(Site)) Enqueue(Site);
}

void TBoxSites::BuildConflicts() {
    const int32_t N = Count();
    for (int32_t i = 0; i < N; ++i) {
        TBoxSite* A = Item(i);
        // Starting at i + 1 visits each pair once and never compares a site with itself.
        for (int32_t j = i + 1; j < N; ++j) {
            TBoxSite* B = Item(j);
            if (!A->FCandidates.GetConflictsWith(B->FCandidates)) continue;
            A->ConflictSites.push_back(B);
            B->ConflictSites.push_back(A);
        }
    }
    for (const auto& S : FItems) {
        bool Free = false;
        for (int32_t k = 0; k < S->FCandidates.Count() && !Free; ++k) Free = S->FCandidates[k]->ConflictList.empty();
        S->FCandidates.FHasZeroConflict = Free;
    }
}

void TBoxSites::Prune() {
    // A site with a box free of conflicts never needs a conflicted one: those go, which may
    // free boxes of other sites, which then wait for their own turn.
    for (const auto& S : FItems)
        if (S->FCandidates.Count() > 0) Enqueue(S.get());
    while (FFirstOptimal) {
        TBoxSite* S = FFirstOptimal;
        FFirstOptimal = S->FNextSite;
        S->FNextSite = nullptr;
        if (!FFirstOptimal) FLastOptimal = nullptr;
        // Passed over for now; ConflictFreed queues the site again if one of its boxes becomes
        // free.
        if (!S->FCandidates.FHasZeroConflict) continue;
        // Runs backwards so that deleting does not shift the boxes still to be checked. The free
        // box stays, so the site is never emptied.
        for (int32_t k = S->FCandidates.Count() - 1; k >= 0; --k)
            if (!S->FCandidates[k]->ConflictList.empty()) S->FCandidates.Delete(k);
    }
}

void TBoxSites::InitialState() {
    for (const auto& S : FItems) {
        if (S->FSelected || S->FCandidates.Count() == 0) continue;
        // With nothing selected, the random move excludes "none", so each of these sites starts
        // with a box.
        FObjective += S->RandomMove();
        AnnealList.push_back(S.get());
    }
}

void TBoxSites::AnnealSites(double Cooling) {
    if (AnnealList.empty()) return;
    TAnnealRules Rules;
    // The starting temperature is the mean objective per site: 30 over 60 sites gives 0.5. At 0
    // only better moves are kept.
    Anneal(AnnealList, FObjective / double(AnnealList.size()), Rules, FObjective,
           [&](int32_t, const TAnnealRound& R, double Best, double& T) {
               // Stops once a round keeps no move while the objective is at its best; the small
               // margin absorbs rounding in the running sum.
               if (R.Kept() == 0 && FObjective < Best + 0.000001) return false;
               T *= Cooling;
               return true;
           });
}

}  // namespace tarvik
