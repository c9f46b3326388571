// The simulated annealing shared by label, tag and callout placement, with the choice of a
// site's candidate and the random move it makes.
//
// A site offers a random move (RandomMove: choose another of its positions or none, answering
// the change of the objective) and its undo (UndoMove). A round makes up to MovesPerSite x N
// moves on sites drawn at random from the anneal list (N sites): a move that lowers the
// objective is always kept, one that raises it (or leaves it) is kept with the probability
// e^(-change / temperature), otherwise undone. After each round the caller's schedule cools
// the temperature or ends the run.
//
// What must stay true: Objective follows every kept move exactly (a site's counts and the
// objective never go apart), and every random draw comes from the placement generator in the
// same order, so the same sites anneal to the same placement.
#pragma once

#include "drawing/PlacementRandom.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tarvik {

struct TAnnealRules {
    int32_t Rounds = 30;
    int32_t MovesPerSite = 20;
    // A round ends early once more than this many moves per site have been kept.
    int32_t KeptPerSite = 5;
    // Labels count the better moves less the worse ones kept; tags and callouts count both.
    bool NetOfWorse = false;
    // A worse move is weighed only above this temperature.
    double MinTemperature = 0;
    // The last round runs at temperature 0: only better moves.
    bool GreedyLastRound = false;
};

struct TAnnealRound {
    int64_t Better = 0;
    int64_t Worse = 0;
    int64_t Kept() const { return Better + Worse; }
};

// A site that can answer the change of a move without making it: ProposeMove draws the move
// exactly as RandomMove does and answers its change, KeepMove makes it, and a proposal that is
// not kept leaves nothing to undo. Most moves of a cooling run are refused, so such a site pays
// for one look at its partners per refused move instead of four count updates.
template <typename TSite>
concept TProposesMoves = requires(TSite& S) {
    S.ProposeMove();
    S.KeepMove();
};

// exp(X) > R for a draw R of the placement generator: 0 or at least 2^-32. Below X = -23 the
// exponential is under 2^-32 (e^-23 is about 1.03e-10), so for any R but 0 the answer is no
// without computing it; cold rounds weigh mostly such hopeless moves. Above, e^X <= 1 / (1 - X)
// for X <= 0, so a draw clearly over that bound (a millionth more, far beyond any rounding) is
// over the exponential too.
inline bool ExpAbove(double X, double R) {
    if (X < -23 && R > 0) return false;
    if (X <= 0 && R >= 1.000001 / (1 - X)) return false;
    return std::exp(X) > R;
}

template <typename TSite>
TAnnealRound AnnealRound(const std::vector<TSite*>& List, double T, const TAnnealRules& Rules, double& Objective,
                         double& Best) {
    TAnnealRound R;
    const int64_t N = int64_t(List.size());
    for (int64_t Move = 0; Move < Rules.MovesPerSite * N; ++Move) {
        TSite* S = List[size_t(TPlacementRandom::Below(int32_t(N)))];
        double Delta;
        if constexpr (TProposesMoves<TSite>)
            Delta = S->ProposeMove();
        else
            Delta = S->RandomMove();
        if (Delta < 0) {
            ++R.Better;
            Objective += Delta;
            Best = std::min(Best, Objective);
        } else if (T > Rules.MinTemperature && ExpAbove(-Delta / T, TPlacementRandom::Real())) {
            ++R.Worse;
            Objective += Delta;
        } else {
            if constexpr (!TProposesMoves<TSite>) S->UndoMove();
            continue;
        }
        if constexpr (TProposesMoves<TSite>) S->KeepMove();
        const int64_t Counted = Rules.NetOfWorse ? R.Better - R.Worse : R.Kept();
        if (Counted > Rules.KeptPerSite * N) break;
    }
    return R;
}

// Site (a label, tag or callout site) chooses New, a candidate of its own or nil for none: the
// candidates keep their partners' overlap counts, and the site's FObjectiveChange becomes the
// change of the objective. Leaving a site out costs its OmissionCost, except for a site that
// was never chosen before (the initial state counts from nothing). ShowSymbol (Shown) shows or
// hides what goes with the site's label and answers the overlaps it adds or takes away.
template <typename TSite, typename TCandidate, typename TShowSymbol>
void SelectForSite(TSite& Site, TCandidate* New, TShowSymbol&& ShowSymbol) {
    TCandidate* Old = Site.FSelected;
    if (New == Old) return;
    const bool NeverSelected = Old == nullptr && Site.FPrevSelection == nullptr;
    Site.FPrevSelection = Old;
    Site.FSelected = New;
    double Change = 0;
    if (Old) {
        Old->SetSelected(false);
        Change = Old->FObjectiveChange;
    } else {
        Change = ShowSymbol(true);
        if (!NeverSelected) Change -= Site.OmissionCost();
    }
    if (New) {
        New->SetSelected(true);
        Change += New->FObjectiveChange;
    } else {
        Change -= ShowSymbol(false);
        Change += Site.OmissionCost();
    }
    Site.FObjectiveChange = Change;
}

// The random move of a site: another of its candidates or none, drawn until the pick differs
// from the present choice; answers the change of the objective (0 for a site without any).
template <typename TSite>
double RandomSiteMove(TSite& Site) {
    const int32_t N = Site.FCandidates.Count();
    if (N < 1) return 0;
    const int32_t Current = Site.FSelected ? Site.FCandidates.IndexOf(Site.FSelected) + 1 : 0;
    const int32_t Pick = TPlacementRandom::BelowExcept(N + 1, Current);
    Site.SetSelected(Pick == 0 ? nullptr : Site.FCandidates[Pick - 1]);
    return Site.FObjectiveChange;
}

// Runs the rounds from temperature T. After each round Schedule (Round, Result, Best, T)
// answers whether another round follows, cooling T as it sees fit. Nothing for an empty list.
template <typename TSite, typename TSchedule>
void Anneal(const std::vector<TSite*>& List, double T, const TAnnealRules& Rules, double& Objective,
            TSchedule&& Schedule) {
    if (List.empty()) return;
    double Best = Objective;
    for (int32_t Round = 1; Round <= Rules.Rounds; ++Round) {
        if (Rules.GreedyLastRound && Round == Rules.Rounds) T = 0;
        const TAnnealRound R = AnnealRound(List, T, Rules, Objective, Best);
        if (!Schedule(Round, R, Best, T)) return;
    }
}

}  // namespace tarvik
