// Placement of boxes pointing at a place on the map: the tags and the callouts drawn over a
// finished map. Each site (one tag or callout) offers a few candidate boxes, each with its
// anchor point and a score (0 best); the placement chooses at most one box per site so that
// chosen boxes keep clear of each other, minimising by simulated annealing the objective
//   sum over the sites of (score of the chosen box + 1 when a chosen box of another site
//   conflicts with it), or the site's omission cost when it has none.
// There are at most 50 sites, so every pair is compared: no buffers, influence rectangles or
// time limits as for map labels.
//
// What must stay true between moves:
// - a candidate's FOverlapCount is the number of chosen candidates on its ConflictList, for
//   every candidate, chosen or not;
// - conflict links are symmetric: a candidate on another's ConflictList has it on its own;
// - FObjective is the objective of the current choice as the moves have summed it (sites
//   without candidates and never-chosen sites add nothing).
#pragma once

#include "platform/rtl/Types.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tarvik {

class TBoxCandidates;
class TBoxSite;

// More sites than this are thinned at random before placing.
inline constexpr int32_t MaxPlacedBoxes = 50;

class TBoxSites;

class TBoxCandidate {
public:
    virtual ~TBoxCandidate() = default;

    // The two boxes may not both be shown: they come within 2 pixels of each other (touching
    // counts), or either anchor lies in the other's box grown by 2 pixels.
    virtual bool ConflictsWith(const TBoxCandidate& Other) const;
    // Written only by the owning site: keeps the partners' overlap counts current and leaves
    // the change of the objective in FObjectiveChange.
    void SetSelected(bool Value);

    bool FSelected = false;
    TPoint FPoint{};
    TRect FRect{};
    int32_t FOverlapCount = 0;
    double FScore = 0;
    double FObjectiveChange = 0;
    int32_t FConflictCount = 0;
    TBoxCandidates* FCollection = nullptr;
    std::vector<TBoxCandidate*> ConflictList;
};

// The candidates of one site, in the order offered until the conflict scores sort them.
class TBoxCandidates {
public:
    explicit TBoxCandidates(TBoxSite* Site) : FSite(Site) {}
    TBoxCandidates(const TBoxCandidates&) = delete;
    TBoxCandidates& operator=(const TBoxCandidates&) = delete;

    int32_t Count() const { return int32_t(FItems.size()); }
    TBoxCandidate* operator[](int32_t Index) const { return FItems[size_t(Index)].get(); }
    int32_t IndexOf(const TBoxCandidate* Candidate) const;
    TBoxSite* Site() const { return FSite; }

    TBoxCandidate* Add(std::unique_ptr<TBoxCandidate> Candidate);
    // Unlinks the candidate from its partners; a partner left without conflicts makes its site
    // waiting for pruning again (TBoxSites::ConflictFreed).
    void Delete(int32_t Index);
    void Clear();
    // Records every conflicting pair between the two lists on both sides; true when one was.
    bool GetConflictsWith(TBoxCandidates& Other);
    // Blends the scores with how conflicted each candidate is, then sorts by score.
    void GetConflictScore();

    TBoxSite* FSite;
    // At least one candidate has no conflict.
    bool FHasZeroConflict = false;

private:
    std::vector<std::unique_ptr<TBoxCandidate>> FItems;
};

class TBoxSite {
public:
    explicit TBoxSite(TBoxSites* Owner) : FCandidates(this), FOwner(Owner) {}
    virtual ~TBoxSite() = default;
    TBoxSite(const TBoxSite&) = delete;
    TBoxSite& operator=(const TBoxSite&) = delete;

    TBoxSites* Owner() const { return FOwner; }
    // The cost of leaving the site without a box.
    virtual double OmissionCost() const = 0;

    // Chooses New (nil: no box), keeping all overlap counts current; the change of the
    // objective is left in FObjectiveChange.
    void SetSelected(TBoxCandidate* New);
    TBoxCandidate* Selected() const { return FSelected; }
    // Chooses another of its boxes or none at random; answers the change of the objective.
    double RandomMove();
    void UndoMove() { SetSelected(FPrevSelection); }

    TBoxSite* FNextSite = nullptr;
    TBoxCandidate* FSelected = nullptr;
    TBoxCandidate* FPrevSelection = nullptr;
    double FObjectiveChange = 0;
    TBoxCandidates FCandidates;
    std::vector<TBoxSite*> ConflictSites;

private:
    TBoxSites* FOwner;
};

class TBoxSites {
public:
    TBoxSites() = default;
    virtual ~TBoxSites();
    TBoxSites(const TBoxSites&) = delete;
    TBoxSites& operator=(const TBoxSites&) = delete;

    int32_t Count() const { return int32_t(FItems.size()); }
    int32_t IndexOf(const TBoxSite* Site) const;
    // Empties the anneal list and the queue and frees the sites.
    void Clear();

    // A candidate of Site lost its last conflict: the site has a free box now, and when it
    // had none before it waits for pruning again (unless it already does).
    void ConflictFreed(TBoxSite* Site);
    bool Waiting(const TBoxSite* Site) const;

    double FObjective = 0;
    std::vector<TBoxSite*> AnnealList;
    // The sites waiting for pruning, linked through FNextSite.
    TBoxSite* FFirstOptimal = nullptr;
    TBoxSite* FLastOptimal = nullptr;

protected:
    TBoxSite* Append(std::unique_ptr<TBoxSite> Site);
    TBoxSite* Item(int32_t Index) const { return FItems[size_t(Index)].get(); }
    // Unlinks the site from its partners and frees it.
    void DeleteSite(int32_t Index);
    // The run after thinning: conflicts, scores, pruning, the initial choice and annealing at
    // the cooling factor; BeforeStart adjusts the sites before the initial choice. The queue
    // and the anneal list are empty afterwards, also when an exception passes.
    template <typename TBeforeStart>
    void Place(double Cooling, TBeforeStart&& BeforeStart);

private:
    void BuildConflicts();
    void Prune();
    void InitialState();
    void AnnealSites(double Cooling);
    void Enqueue(TBoxSite* Site);
    void EmptyRunLists();

    std::vector<std::unique_ptr<TBoxSite>> FItems;
};

template <typename TBeforeStart>
void TBoxSites::Place(double Cooling, TBeforeStart&& BeforeStart) {
    struct TRunLists {
        TBoxSites& Sites;
        ~TRunLists() { Sites.EmptyRunLists(); }
    } Lists{*this};
    BuildConflicts();
    for (const auto& S : FItems) S->FCandidates.GetConflictScore();
    Prune();
    FObjective = 0;
    AnnealList.clear();
    BeforeStart();
    InitialState();
    AnnealSites(Cooling);
}

}  // namespace tarvik
