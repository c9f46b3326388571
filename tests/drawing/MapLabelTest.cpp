#include "drawing/MapLabel.h"
#include "drawing/PlacementRandom.h"
#include "platform/os/Clock.h"
#include "support/FixturePaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// Placement reads the clock for its time limits; tests run it on a clock that stands still
// (or moves by a fixed step per reading), so every run takes the same path.
class TSteppingClock : public TFakeClock {
public:
    explicit TSteppingClock(double StepMs = 0) : FStep(StepMs) {}
    int64_t PerformanceCounter() override {
        Advance(FStep);
        return TFakeClock::PerformanceCounter();
    }

private:
    double FStep;
};

class ClockGuard {
public:
    explicit ClockGuard(TClock* C) : FPrevious(SetClock(C)) {}
    ~ClockGuard() { SetClock(FPrevious); }

private:
    TClock* FPrevious;
};

TLabelSite* AddPointLabel(TLabelSites& Sites, int64_t Id, int32_t X, int32_t Y, int32_t W, int32_t H,
                          int32_t Priority = 1, bool Fixed = false,
                          THAlign HA = THAlign::haCenter, TVAlign VA = TVAlign::vaCenter,
                          float Angle = 0) {
    return Sites.AddPoint(1, Id, TPoint{X, Y}, Angle, W, H, "L" + std::to_string(Id), Fixed,
                          Angle != 0, Priority, HA, VA, 0, 0);
}

void PutLine(TPointList& L, std::initializer_list<TPoint> Points) {
    L.BeginPart();
    for (const TPoint& P : Points) L.PutXY(P.X, P.Y);
    L.EndPart();
}

// The objective from the selection flags and the conflict lists alone: scores or omission
// costs, one per overlapping pair of chosen candidates, one per chosen candidate over a drawn
// symbol.
double ObjectiveFromScratch(const TLabelSites& Sites) {
    double Sum = 0;
    int64_t Pairs2 = 0, SymbolHits = 0;
    for (int32_t i = 0; i < Sites.Count(); ++i) {
        const TLabelSite* S = Sites[i];
        if (!S->Selected()) {
            Sum += S->OmissionCost();
            continue;
        }
        Sum += S->Selected()->FScore;
        for (const TLabelConflict& E : S->Selected()->ConflictList) {
            if (E.Candidate() && E.Candidate()->FSelected) ++Pairs2;
            if (E.Symbol() && (E.Symbol()->Selected() || !E.Symbol()->FCanDrop)) ++SymbolHits;
        }
    }
    return Sum + double(Pairs2) / 2 + double(SymbolHits);
}

// A crowded map: clusters of point labels, symbols that may be dropped and some that may
// not, labels that must be placed, and a few roads.
void FillCrowdedMap(TLabelSites& Sites, uint32_t Seed) {
    // Raw engine output only: the engine's sequence is fixed by the standard, distributions
    // are not.
    std::mt19937 Rng(Seed);
    auto Draw = [&](int32_t Lo, int32_t Hi) { return Lo + int32_t(Rng() % uint32_t(Hi - Lo + 1)); };
    for (int32_t i = 0; i < 60; ++i) {
        const int32_t Kind = i % 3;
        if (Kind == 0) {
            AddPointLabel(Sites, i, Draw(20, 380), Draw(20, 280), Draw(20, 60), 12, Draw(0, 4));
        } else {
            const int32_t SX = Draw(20, 380), SY = Draw(20, 280);
            Sites.AddSymbol(1, i, TRect{SX - 4, SY - 4, SX + 4, SY + 4}, 0, Draw(20, 60), 12,
                            "S" + std::to_string(i), false, false, Draw(0, 4), Kind == 1,
                            THAlign::haLeft, TVAlign::vaCenter, 0, 0);
        }
    }
    for (int32_t i = 0; i < 4; ++i) {
        TPointList L;
        PutLine(L, {{10, 40 + 60 * i}, {150, 60 + 60 * i}, {390, 30 + 60 * i}});
        Sites.AddLine(2, 100 + i, L, 50, 12, 0, "Road " + std::to_string(i), false, true, false, 1,
                      0);
    }
}

std::string Snapshot(const TLabelSites& Sites) {
    std::ostringstream Out;
    for (int32_t i = 0; i < Sites.Count(); ++i) {
        const TLabelSite* S = Sites[i];
        Out << S->FEntityId << ':';
        if (const TLabelCandidate* C = S->Selected())
            Out << C->FBoundRect.Left << ',' << C->FBoundRect.Top << ' ';
        else
            Out << "- ";
    }
    return Out.str();
}

TEST(LabelPlacement, SameSitesGiveTheSamePlacement) {
    TSteppingClock Clock;
    ClockGuard Guard(&Clock);
    std::string First;
    for (int Run = 0; Run < 2; ++Run) {
        TLabelSites Sites;
        Sites.FBoundRect = TRect{0, 0, 400, 300};
        FillCrowdedMap(Sites, 7);
        Sites.PlaceLabels(400 * 300 / 512, false);
        if (Run == 0) {
            First = Snapshot(Sites);
            continue;
        }
        EXPECT_EQ(Snapshot(Sites), First);
    }
    // The recorded placement of this map: a change here means the placement changed.
    EXPECT_EQ(First,
              "0:101,57 1:0,117 2:186,169 3:- 4:126,260 5:322,180 6:318,55 7:88,145 8:130,40 "
              "9:- 10:197,35 11:129,222 12:132,146 13:123,122 14:35,4 15:240,262 16:255,78 "
              "17:72,109 18:- 19:- 20:337,30 21:- 22:92,227 23:289,29 24:- 25:263,241 "
              "26:168,225 27:81,128 28:230,169 29:299,197 30:- 31:91,24 32:208,10 33:187,68 "
              "34:- 35:- 36:165,88 37:336,142 38:72,8 39:- 40:39,280 41:46,261 42:213,138 "
              "43:113,93 44:22,197 45:299,80 46:25,230 47:- 48:97,77 49:356,205 50:242,51 "
              "51:336,245 52:368,85 53:265,60 54:278,8 55:- 56:177,189 57:66,179 58:137,204 "
              "59:352,167 100:21,36 101:182,104 102:9,154 103:232,217 ");
}

TEST(LabelPlacement, IncrementalObjectiveMatchesRecomputationAfterEveryMove) {
    TSteppingClock Clock;
    ClockGuard Guard(&Clock);
    for (uint32_t Seed : {1u, 2u, 3u}) {
        TLabelSites Sites;
        Sites.FBoundRect = TRect{0, 0, 400, 300};
        FillCrowdedMap(Sites, Seed);
        Sites.PlaceLabels(400 * 300 / 512, true);
        ASSERT_NEAR(Sites.FObjective, ObjectiveFromScratch(Sites), 1e-6);
        std::mt19937 Rng(Seed);
        for (int Move = 0; Move < 3000; ++Move) {
            TLabelSite* S = Sites[int32_t(Rng() % uint32_t(Sites.Count()))];
            if (S->FCandidates.Count() == 0) continue;
            double Delta = S->RandomMove();
            if (Rng() % 3 == 0) {
                S->UndoMove();
                Delta = 0;
            }
            Sites.FObjective += Delta;
            ASSERT_NEAR(Sites.FObjective, ObjectiveFromScratch(Sites), 1e-6) << "move " << Move;
            ASSERT_NEAR(Sites.CalcObjective(), ObjectiveFromScratch(Sites), 1e-6);
        }
    }
}

// The annealing looks at a move before making it: the change it is told must be the change
// the move then makes, to the bit, with the overlaps counted afresh or tracked.
TEST(LabelPlacement, ProposedMoveAnswersTheChangeTheMoveMakes) {
    TSteppingClock Clock;
    ClockGuard Guard(&Clock);
    for (bool Track : {false, true}) {
        TLabelSites Sites;
        Sites.FBoundRect = TRect{0, 0, 400, 300};
        FillCrowdedMap(Sites, 5);
        Sites.PlaceLabels(400 * 300 / 512, true);
        Sites.TrackOverlaps(Track);
        std::mt19937 Rng(11);
        int32_t Kept = 0;
        for (int Move = 0; Move < 4000; ++Move) {
            TLabelSite* S = Sites[int32_t(Rng() % uint32_t(Sites.Count()))];
            if (S->FCandidates.Count() == 0) continue;
            const double Proposed = S->ProposeMove();
            if (Rng() % 4 != 0) continue;  // refused: nothing to undo
            S->KeepMove();
            ++Kept;
            ASSERT_EQ(Proposed, S->FObjectiveChange) << "move " << Move;
            Sites.FObjective += Proposed;
            if (Move % 97 != 0) continue;
            ASSERT_NEAR(Sites.FObjective, ObjectiveFromScratch(Sites), 1e-6);
            if (!Track) continue;
            for (int32_t I = 0; I < Sites.Count(); ++I)
                for (int32_t K = 0; K < Sites[I]->FCandidates.Count(); ++K) {
                    const TLabelCandidate* C = Sites[I]->FCandidates[K];
                    ASSERT_EQ(C->FPotential, C->OverlapsIfSelected()) << "move " << Move;
                }
        }
        EXPECT_GT(Kept, 500);
        Sites.TrackOverlaps(false);
    }
}

TEST(LabelPlacement, OmissionCostGrowsWithPriority) {
    TLabelSites Sites;
    struct Case {
        int32_t Priority;
        double Cost;
    };
    for (const Case& C : {Case{-3, 1000}, Case{0, 1000}, Case{1, 0.45}, Case{10, 0.9}}) {
        TLabelSite* S = AddPointLabel(Sites, C.Priority, 0, 0, 10, 10, C.Priority);
        EXPECT_DOUBLE_EQ(S->OmissionCost(), C.Cost) << C.Priority;
    }
}

TEST(LabelPlacement, LabelThatMustBePlacedIsPlacedEvenOverlapping) {
    TSteppingClock Clock;
    ClockGuard Guard(&Clock);
    TLabelSites Sites;
    Sites.FBoundRect = TRect{0, 0, 200, 200};
    // A wall of labels round the must-place label: each of its positions hits one of them.
    AddPointLabel(Sites, 0, 100, 100, 40, 12, 0);
    int64_t Id = 1;
    for (int32_t DX = -60; DX <= 60; DX += 30)
        for (int32_t DY = -24; DY <= 24; DY += 12)
            if (DX != 0 || DY != 0) AddPointLabel(Sites, Id++, 100 + DX, 100 + DY, 40, 12, 5, true);
    Sites.PlaceLabels(1000, true);
    const TLabelSite* Must = Sites[0];
    ASSERT_EQ(Must->FEntityId, 0);
    EXPECT_NE(Must->Selected(), nullptr);
    EXPECT_NEAR(Sites.FObjective, ObjectiveFromScratch(Sites), 1e-6);
}

TEST(LabelPlacement, FixedOverlappingLabelsKeepTheHigherPriority) {
    TSteppingClock Clock;
    ClockGuard Guard(&Clock);
    struct Case {
        int32_t First, Second;
        int64_t Survivor;
    };
    for (const Case& C : {Case{2, 3, 2}, Case{3, 2, 1}, Case{2, 2, 1}}) {
        TLabelSites Sites;
        Sites.FBoundRect = TRect{0, 0, 300, 300};
        AddPointLabel(Sites, 1, 100, 100, 40, 12, C.First, true);
        AddPointLabel(Sites, 2, 110, 102, 40, 12, C.Second, true);
        // A third label with several positions makes the placement anneal.
        AddPointLabel(Sites, 3, 250, 250, 20, 10, 1);
        Sites.PlaceLabels(1000, true);
        ASSERT_EQ(Sites.Count(), 2) << C.First << "/" << C.Second;
        EXPECT_EQ(Sites[0]->FEntityId, C.Survivor);
        EXPECT_NE(Sites[0]->Selected(), nullptr);
        EXPECT_TRUE(Sites.AnnealList.empty());
    }
}

TEST(LabelPlacement, DroppedSymbolNoLongerCountsAsOverlapped) {
    TSteppingClock Clock;
    ClockGuard Guard(&Clock);
    TLabelSites Sites;
    Sites.FBoundRect = TRect{0, 0, 300, 300};
    TLabelSite* Symbol = Sites.AddSymbol(1, 1, TRect{100, 100, 110, 110}, 0, 30, 10, "Sym", false,
                                         false, 1, true, THAlign::haLeft, TVAlign::vaCenter, 0, 0);
    // A small fixed label that must be placed, sitting right on the symbol and clear of the
    // symbol's own label positions.
    AddPointLabel(Sites, 2, 105, 105, 10, 6, 0, true);
    Sites.PlaceLabels(1000, true);
    const TLabelCandidate* Cover = Sites[1]->Selected();
    ASSERT_NE(Cover, nullptr);
    ASSERT_EQ(Symbol->ConflictCandidates.size(), 1u);
    ASSERT_GT(Symbol->FCandidates.Count(), 0);
    struct Step {
        bool Labelled;
        int32_t Overlaps;
    };
    for (const Step& S : {Step{false, 0}, Step{true, 1}, Step{false, 0}}) {
        Symbol->SetSelected(S.Labelled ? Symbol->FCandidates[0] : nullptr);
        EXPECT_EQ(Symbol->FOverlapCount, S.Overlaps);
        EXPECT_EQ(Cover->FOverlapCount, S.Overlaps);
        EXPECT_NEAR(Sites.CalcObjective(), ObjectiveFromScratch(Sites), 1e-9);
    }
}

TEST(LabelPlacement, ThinningDeletesLowestPrioritiesFirstAndStopsAtTheBudget) {
    TSteppingClock Clock;
    ClockGuard Guard(&Clock);
    struct Case {
        int32_t Ones;  // sites of priority 1 among 1000; the rest have priority 2
        bool TwosDeleted;
    };
    for (const Case& C : {Case{900, false}, Case{400, true}}) {
        TLabelSites Sites;
        for (int32_t i = 0; i < 1000; ++i)
            AddPointLabel(Sites, i, (i % 40) * 50, (i / 40) * 40, 20, 10, i < C.Ones ? 1 : 2);
        Sites.PlaceLabels(500, true);
        EXPECT_EQ(Sites.Count(), 500);
        int32_t Twos = 0;
        for (int32_t i = 0; i < Sites.Count(); ++i) Twos += Sites[i]->FPriority == 2;
        EXPECT_EQ(Twos < 1000 - C.Ones, C.TwosDeleted) << C.Ones;
    }
}

TEST(LabelPlacement, SlowScreenDrawingTakesTheQuickChoice) {
    // Every clock reading moves 300 ms on, so the labels have taken over 500 ms before the
    // choice: conflicting labels stay out instead of being annealed.
    TSteppingClock Clock(300);
    ClockGuard Guard(&Clock);
    TLabelSites Sites;
    Sites.FBoundRect = TRect{0, 0, 300, 300};
    AddPointLabel(Sites, 1, 100, 100, 40, 12, 1, true);
    AddPointLabel(Sites, 2, 110, 102, 40, 12, 1, true);
    AddPointLabel(Sites, 3, 250, 250, 20, 10, 1, true);
    Sites.PlaceLabels(1000, false);
    ASSERT_EQ(Sites.Count(), 3);
    EXPECT_EQ(Sites[0]->Selected(), nullptr);
    EXPECT_EQ(Sites[1]->Selected(), nullptr);
    EXPECT_NE(Sites[2]->Selected(), nullptr);
}

// Every conflict link has its other end: candidate with candidate, candidate with symbol
// site, site with site. Answers the number of candidate links.
int64_t CheckLinksSymmetric(const TLabelSites& Sites) {
    int64_t Links = 0;
    for (int32_t i = 0; i < Sites.Count(); ++i) {
        const TLabelSite* S = Sites[i];
        for (const TLabelSite* O : S->ConflictSites)
            EXPECT_EQ(std::count(O->ConflictSites.begin(), O->ConflictSites.end(), S), 1) << S->FEntityId;
        for (const TLabelCandidate* C : S->ConflictCandidates)
            EXPECT_EQ(std::count(C->ConflictList.begin(), C->ConflictList.end(),
                                 TLabelConflict{nullptr, const_cast<TLabelSite*>(S)}),
                      1);
        for (int32_t k = 0; k < S->FCandidates.Count(); ++k) {
            TLabelCandidate* A = S->FCandidates[k];
            for (const TLabelConflict& E : A->ConflictList) {
                if (E.Candidate()) {
                    ++Links;
                    EXPECT_EQ(std::count(E.Candidate()->ConflictList.begin(), E.Candidate()->ConflictList.end(),
                                         TLabelConflict{A, nullptr}),
                              1);
                } else {
                    const std::vector<TLabelCandidate*>& Over = E.Symbol()->ConflictCandidates;
                    EXPECT_EQ(std::count(Over.begin(), Over.end(), A), 1);
                }
            }
        }
    }
    return Links;
}

// A small-scale map as a locality map prints it: some 250 names of places, symbols and
// areas packed into a frame so small that nearly every position meets every other, and roads
// across them all.
void FillPackedMap(TLabelSites& Sites) {
    std::mt19937 Rng(1352);
    auto Draw = [&](int32_t Lo, int32_t Hi) { return Lo + int32_t(Rng() % uint32_t(Hi - Lo + 1)); };
    for (int32_t i = 0; i < 200; ++i) {
        const int32_t X = Draw(10, 250), Y = Draw(10, 170), W = Draw(18, 80), Priority = Draw(0, 6);
        if (i % 4 == 0) {
            Sites.AddSymbol(1, i, TRect{X - 3, Y - 3, X + 3, Y + 3}, 0, W, 9, "S" + std::to_string(i), false, false,
                            Priority, i % 8 == 0, THAlign::haLeft, TVAlign::vaCenter, 0, 0);
        } else {
            AddPointLabel(Sites, i, X, Y, W, 9, Priority);
        }
    }
    for (int32_t i = 0; i < 50; ++i) {
        const int32_t X = Draw(0, 230), Y = Draw(0, 150), W = Draw(12, 40), H = Draw(10, 30);
        TWrappedAreaPointList Area;
        Area.TPointList::BeginPart();
        for (const TPoint P : {TPoint{X, Y}, TPoint{X + W, Y + 2}, TPoint{X + W - 3, Y + H}, TPoint{X + 1, Y + H - 2}})
            Area.TPointList::PutXY(P.X, P.Y);
        Area.TPointList::EndPart();
        Sites.AddArea(3, 400 + i, Area, 0, Draw(20, 60), 9, "A" + std::to_string(i), false, false, false, false,
                      Draw(1, 5), THAlign::haCenter, TVAlign::vaCenter);
    }
    for (int32_t i = 0; i < 3; ++i) {
        TPointList L;
        PutLine(L, {{2, 15 + 60 * i}, {90, 70 + 30 * i}, {180, 5 + 50 * i}, {258, 120 + 20 * i}});
        Sites.AddLine(2, 900 + i, L, 40, 9, 0, "Road " + std::to_string(i), false, true, false, i, 0);
    }
}

TEST(LabelPlacement, ConflictGraphCutShortByTheTimeLimitStaysSymmetric) {
    // Two crowded maps over each other make 128 sites, the packed map 236 (its lists kept as
    // rows of bits until the cut adds to them); steps of 1.5 s end the conflict graph at its
    // check after 100 sites: the links found by then get their other ends and the placement
    // goes on consistently.
    for (const bool Packed : {false, true}) {
        int64_t Full = 0;
        for (const double Step : {0.0, 1500.0}) {
            TSteppingClock Clock(Step);
            ClockGuard Guard(&Clock);
            TLabelSites Sites;
            if (Packed) {
                Sites.FBoundRect = TRect{0, 0, 260, 180};
                FillPackedMap(Sites);
            } else {
                Sites.FBoundRect = TRect{0, 0, 400, 300};
                FillCrowdedMap(Sites, 5);
                FillCrowdedMap(Sites, 6);
            }
            ASSERT_GT(Sites.Count(), 100);
            Sites.PlaceLabels(400 * 300 / 512, true);
            const int64_t Links = CheckLinksSymmetric(Sites);
            EXPECT_NEAR(Sites.FObjective, ObjectiveFromScratch(Sites), 1e-6) << Step;
            if (Step == 0) {
                Full = Links;
                EXPECT_GT(Full, 0);
            } else {
                EXPECT_GT(Links, 0) << Packed;
                EXPECT_LT(Links, Full) << Packed;
            }
        }
    }
}

// The conflict lists hold what the plain walk over site pairs finds: the candidates of every
// near site that conflict (the lower site's candidate asking), and the near sites whose symbol
// is overlapped, each once. Pruning only removes entries, so the lists left after the
// placement are these over the candidates left (in another order: the conflict scores sort
// the candidates once the graph is made).
TEST(LabelPlacement, ConflictListsHoldWhatThePairwiseWalkFinds) {
    TSteppingClock Clock;
    ClockGuard Guard(&Clock);
    TLabelSites Sites;
    Sites.FBoundRect = TRect{0, 0, 400, 300};
    FillCrowdedMap(Sites, 5);
    FillCrowdedMap(Sites, 6);
    // Long roads, crossing the clusters, with their many angled candidates.
    for (int32_t i = 0; i < 3; ++i) {
        TPointList L;
        PutLine(L, {{5, 20 + 90 * i}, {120, 90 + 60 * i}, {260, 10 + 80 * i}, {395, 150 + 40 * i}});
        Sites.AddLine(2, 200 + i, L, 30, 10, 0, "Way " + std::to_string(i), false, true, false, 1, 0);
    }
    Sites.PlaceLabels(400 * 300 / 512, true);
    int64_t Entries = 0;
    bool Angled = false;
    for (int32_t i = 0; i < Sites.Count(); ++i) {
        const TLabelSite* SI = Sites[i];
        for (int32_t k = 0; k < SI->FCandidates.Count(); ++k) {
            const TLabelCandidate* A = SI->FCandidates[k];
            Angled = Angled || A->FAngled;
            std::vector<TLabelConflict> Expected;
            for (int32_t j = 0; j < Sites.Count(); ++j) {
                TLabelSite* SJ = Sites[j];
                const int32_t B = std::max(SI->FBufferSize, SJ->FBufferSize);
                if (j == i || !RectsWithin(SI->FInfluenceRect, SJ->FInfluenceRect, B)) continue;
                for (int32_t m = 0; m < SJ->FCandidates.Count(); ++m) {
                    TLabelCandidate* O = SJ->FCandidates[m];
                    if (j < i ? O->ConflictsWith(*A, B) : A->ConflictsWith(*O, B))
                        Expected.push_back(TLabelConflict{O, nullptr});
                }
                if (SJ->IsSymbolSite() && A->OverlapsSymbol(SJ->FSiteRect, B))
                    Expected.push_back(TLabelConflict{nullptr, SJ});
            }
            std::vector<TLabelConflict> Made(A->ConflictList.begin(), A->ConflictList.end());
            const auto Order = [](const TLabelConflict& X, const TLabelConflict& Y) {
                return std::less<const void*>()(X.Candidate() ? static_cast<const void*>(X.Candidate()) : X.Symbol(),
                                                Y.Candidate() ? static_cast<const void*>(Y.Candidate()) : Y.Symbol());
            };
            std::sort(Made.begin(), Made.end(), Order);
            std::sort(Expected.begin(), Expected.end(), Order);
            EXPECT_EQ(Made, Expected) << "site " << SI->FEntityId << " candidate " << k;
            Entries += int64_t(Expected.size());
        }
    }
    EXPECT_TRUE(Angled);
    EXPECT_GT(Entries, 1000);
}

// Every candidate's conflict list as (site, candidate) numbers in its order, symbol entries
// as (site, -1), and the chosen candidate's box per site.
std::string GraphAndChoice(const TLabelSites& Sites) {
    std::ostringstream Out;
    const auto SiteNo = [&](const TLabelSite* S) { return Sites.IndexOf(S); };
    for (int32_t i = 0; i < Sites.Count(); ++i) {
        const TLabelSite* S = Sites[i];
        Out << "site " << i << " sites";
        for (const TLabelSite* O : S->ConflictSites) Out << ' ' << SiteNo(O);
        Out << " over";
        for (const TLabelCandidate* C : S->ConflictCandidates)
            Out << ' ' << SiteNo(C->FCollection->Site()) << '.' << C->FCollection->IndexOf(C);
        for (int32_t k = 0; k < S->FCandidates.Count(); ++k) {
            const TLabelCandidate* C = S->FCandidates[k];
            Out << "\n  " << C->FBoundRect.Left << ',' << C->FBoundRect.Top << " n" << C->FConflictCount << ':';
            for (const TLabelConflict& E : C->ConflictList) {
                if (E.Candidate())
                    Out << ' ' << SiteNo(E.Candidate()->FCollection->Site()) << '.'
                        << E.Candidate()->FCollection->IndexOf(E.Candidate());
                else
                    Out << ' ' << SiteNo(E.Symbol()) << ".-1";
            }
        }
        Out << "\n  chosen ";
        if (const TLabelCandidate* C = S->Selected())
            Out << C->FBoundRect.Left << ',' << C->FBoundRect.Top << ',' << C->FBoundRect.Right << ','
                << C->FBoundRect.Bottom;
        else
            Out << '-';
        Out << '\n';
    }
    return Out.str();
}

// The indexed search places exactly as the walk over every pair of sites: the same lists in
// the same order, so the same scores, pruning and choice; in rows of bits (its form on maps
// like these) and in entries (its form on large maps) alike. The maps are crowded (nearly every
// candidate near another), with symbols, angled road candidates, and roads long enough to
// have more candidates than one word of outcome bits holds.
TEST(LabelPlacement, IndexedConflictSearchPlacesAsTheWalkOverAllPairs) {
    TSteppingClock Clock;
    ClockGuard Guard(&Clock);
    for (const uint32_t Seed : {5u, 11u, 23u}) {
        std::string Made[3];
        int32_t MostCandidates = 0;
        int64_t Links = 0;
        for (const TConflictSearch Search : {TConflictSearch::Indexed, TConflictSearch::IndexedLists, TConflictSearch::AllPairs}) {
            TLabelSites Sites;
            Sites.FBoundRect = TRect{0, 0, 400, 300};
            FillCrowdedMap(Sites, Seed);
            FillCrowdedMap(Sites, Seed + 1);
            for (int32_t i = 0; i < 3; ++i) {
                TPointList L;
                PutLine(L, {{5, 20 + 90 * i}, {120, 90 + 60 * i}, {260, 10 + 80 * i}, {395, 150 + 40 * i}});
                Sites.AddLine(2, 200 + i, L, 30, 10, 0, "Way " + std::to_string(i), false, true, false, 1, 0);
            }
            // A lake under it all, with room for a great many boxes of its short name (counted
            // on a copy, before the budget and the pruning cut them down).
            const auto AddLake = [](TLabelSites& To) {
                TWrappedAreaPointList Lake;
                Lake.TPointList::BeginPart();
                for (const TPoint P : {TPoint{30, 30}, TPoint{370, 40}, TPoint{360, 270}, TPoint{40, 260}})
                    Lake.TPointList::PutXY(P.X, P.Y);
                Lake.TPointList::EndPart();
                return To.AddArea(3, 300, Lake, 0, 24, 8, "Mere", false, false, false, false, 2, THAlign::haCenter,
                                  TVAlign::vaCenter);
            };
            ASSERT_NE(AddLake(Sites), nullptr);
            TLabelSites Copy;
            Copy.FBoundRect = Sites.FBoundRect;
            AddLake(Copy)->GenerateCandidates();
            MostCandidates = Copy[0]->FCandidates.Count();
            Sites.PlaceLabels(1000000, true, Search);
            Made[int(Search)] = GraphAndChoice(Sites);
            if (Search == TConflictSearch::Indexed) Links = CheckLinksSymmetric(Sites);
        }
        EXPECT_GT(MostCandidates, 64);
        EXPECT_GT(Links, 2000) << Seed;
        EXPECT_EQ(Made[0], Made[1]) << "seed " << Seed;
        EXPECT_EQ(Made[2], Made[1]) << "seed " << Seed;
    }
}

// With more sites than are tested pair by pair, the conflict graph finds the near sites through
// a grid: on a wide map of scattered points and symbols it places as the walk over all pairs.
TEST(LabelPlacement, GridOfManySitesPlacesAsTheWalkOverAllPairs) {
    TSteppingClock Clock;
    ClockGuard Guard(&Clock);
    std::string Made[2];
    for (const TConflictSearch Search : {TConflictSearch::Indexed, TConflictSearch::AllPairs}) {
        TLabelSites Sites;
        Sites.FBoundRect = TRect{0, 0, 2400, 1000};
        std::mt19937 Rng(17);
        const auto Draw = [&](int32_t Lo, int32_t Hi) { return Lo + int32_t(Rng() % uint32_t(Hi - Lo + 1)); };
        for (int32_t i = 0; i < 600; ++i) {
            const int32_t X = Draw(20, 2380), Y = Draw(20, 980), W = Draw(20, 60), Priority = Draw(1, 4);
            if (i % 3 == 0)
                Sites.AddSymbol(1, i, TRect{X - 4, Y - 4, X + 4, Y + 4}, 0, W, 12, "S" + std::to_string(i), false,
                                false, Priority, true, THAlign::haLeft, TVAlign::vaCenter, 0, 0);
            else
                AddPointLabel(Sites, i, X, Y, W, 12, Priority);
        }
        ASSERT_EQ(Sites.Count(), 600);
        Sites.PlaceLabels(1000000, true, Search);
        Made[Search == TConflictSearch::Indexed ? 0 : 1] = GraphAndChoice(Sites);
    }
    EXPECT_EQ(Made[0], Made[1]);
    EXPECT_NE(Made[0].find(" over "), std::string::npos);
}

// Where each site's label went, one site a line: its number, text, and the chosen box (with
// the baseline of a turned label), or "-" for a site left without one.
std::string PlacedLabels(const TLabelSites& Sites) {
    std::ostringstream Out;
    for (int32_t i = 0; i < Sites.Count(); ++i) {
        const TLabelSite* S = Sites[i];
        Out << S->FEntityId << ' ' << S->FText << ' ';
        if (const TLabelCandidate* C = S->Selected()) {
            const TRect& R = C->FBoundRect;
            Out << R.Left << ',' << R.Top << ',' << R.Right << ',' << R.Bottom;
            if (C->FAngled)
                Out << " on " << C->FBaseLine.X0 << ',' << C->FBaseLine.Y0 << ',' << C->FBaseLine.X1 << ','
                    << C->FBaseLine.Y1;
        } else {
            Out << '-';
        }
        Out << '\n';
    }
    return Out.str();
}

// The printed placement of a packed map is the one recorded in packed-map-placement.txt
// (how it was made is written at its top): which sites get a label, and exactly where. The
// conflict graph and the annealing may get faster, but they must place the same, and the
// same again when the map is placed a second time in one process.
TEST(LabelPlacement, PackedMapPlacesAsRecorded) {
    TSteppingClock Clock;
    ClockGuard Guard(&Clock);
    const std::string Path = FixturePath("drawing/packed-map-placement.txt");
    for (int32_t Run = 1; Run <= 2; ++Run) {
        TLabelSites Sites;
        Sites.FBoundRect = TRect{0, 0, 260, 180};
        FillPackedMap(Sites);
        ASSERT_GT(Sites.Count(), 230);
        Sites.PlaceLabels(1000000, true);
        const std::string Made = PlacedLabels(Sites);
        if (Run == 1 && std::getenv("TARVIK_WRITE_GOLDEN"))
            std::ofstream(Path) << "# Written by test_drawing --gtest_filter=LabelPlacement.PackedMapPlacesAsRecorded\n"
                                   "# with TARVIK_WRITE_GOLDEN=1: the placement of the packed map as the code placed it\n"
                                   "# then (site number, text, chosen box left,top,right,bottom, \"on\" the baseline of\n"
                                   "# a turned label; \"-\" left without a label).\n"
                                << Made;
        std::ifstream In(Path);
        ASSERT_TRUE(In) << Path;
        std::stringstream Recorded;
        Recorded << In.rdbuf();
        // Line by line, so a difference names the site.
        std::istringstream MadeLines(Made), RecordedLines(Recorded.str());
        std::string A, B;
        int32_t Placed = 0, Line = 0;
        while (std::getline(RecordedLines, B)) {
            if (B.starts_with('#')) continue;
            ++Line;
            ASSERT_TRUE(std::getline(MadeLines, A)) << "site lines end before line " << Line;
            EXPECT_EQ(A, B) << "run " << Run << " line " << Line;
            if (B.find(" -") == std::string::npos) ++Placed;
        }
        EXPECT_FALSE(std::getline(MadeLines, A)) << "more sites than recorded";
        EXPECT_GT(Line, 230);
        // Crowded enough that some are left out, open enough that many are placed.
        EXPECT_GT(Placed, Line / 5);
        EXPECT_LT(Placed, Line);
    }
}

// On the packed map too the indexed search finds the walk over all pairs' lists, entry for
// entry, in both its forms: some two hundred thousand of them, most sites near most others.
TEST(LabelPlacement, PackedMapConflictListsAsTheWalkOverAllPairs) {
    TSteppingClock Clock;
    ClockGuard Guard(&Clock);
    std::string Made[3];
    for (const TConflictSearch Search : {TConflictSearch::Indexed, TConflictSearch::IndexedLists, TConflictSearch::AllPairs}) {
        TLabelSites Sites;
        Sites.FBoundRect = TRect{0, 0, 260, 180};
        FillPackedMap(Sites);
        Sites.PlaceLabels(1000000, true, Search);
        Made[int(Search)] = GraphAndChoice(Sites);
        if (Search == TConflictSearch::Indexed) {
            EXPECT_GT(CheckLinksSymmetric(Sites), 100000);
        }
    }
    EXPECT_EQ(Made[0], Made[1]);
    EXPECT_EQ(Made[2], Made[1]);
}

// --- sites -----------------------------------------------------------------------------

TEST(LabelSites, PiecesOfOneRoadMergeIntoOneSite) {
    for (bool Duplicates : {false, true}) {
        TLabelSites Sites;
        for (int32_t i = 0; i < 12; ++i) {
            TPointList L;
            PutLine(L, {{i * 300, 10}, {i * 300 + 200, 10}});
            Sites.AddLine(1, 7, L, 60, 12, 0, "Main Road", false, true, Duplicates, 1, 0);
        }
        if (Duplicates) {
            EXPECT_EQ(Sites.Count(), 12);
            continue;
        }
        ASSERT_EQ(Sites.Count(), 1);
        EXPECT_EQ(static_cast<TLineSite*>(Sites[0])->FPointList.PartCount(), 12);
    }
}

TEST(LabelSites, SameTextMergesOnlyWhenTheGrownBoundsTouch) {
    struct Case {
        int32_t Gap;
        int32_t Sites;
    };
    // Text 60 wide: bounds grow by 20 on every side.
    for (const Case& C : {Case{20, 1}, Case{21, 2}, Case{500, 2}}) {
        TLabelSites Sites;
        TPointList A, B;
        PutLine(A, {{0, 0}, {100, 0}});
        PutLine(B, {{100 + C.Gap, 0}, {200 + C.Gap, 0}});
        Sites.AddLine(1, 1, A, 60, 12, 0, "Elm Street", false, true, false, 1, 0);
        Sites.AddLine(1, 2, B, 60, 12, 0, "Elm Street", false, true, false, 1, 0);
        EXPECT_EQ(Sites.Count(), C.Sites) << C.Gap;
    }
}

TEST(LabelSites, PieceThatBridgesTwoSitesMergesThemAll) {
    TLabelSites Sites;
    TPointList A, B, Bridge;
    PutLine(A, {{0, 0}, {100, 0}});
    PutLine(B, {{400, 0}, {500, 0}});
    PutLine(Bridge, {{120, 0}, {380, 0}});
    // Different entities of one text: the bridge reaches the first site, and the grown site
    // then reaches the second.
    int64_t Id = 1;
    for (TPointList* L : {&A, &B, &Bridge})
        Sites.AddLine(1, Id++, *L, 60, 12, 0, "River", false, true, false, 1, 0);
    ASSERT_EQ(Sites.Count(), 1);
    EXPECT_EQ(static_cast<TLineSite*>(Sites[0])->FPointList.PartCount(), 3);
}

TEST(LabelSites, RejectedAndConvertedAdditions) {
    TLabelSites Sites;
    TPointList One, Two;
    PutLine(One, {{0, 0}});
    PutLine(Two, {{0, 0}, {50, 0}});
    EXPECT_EQ(Sites.AddLine(1, 1, One, 60, 12, 0, "A", false, true, false, 1, 0), nullptr);
    EXPECT_EQ(Sites.AddLine(1, 2, Two, 60, 12, 0, "", false, true, false, 1, 0), nullptr);
    EXPECT_EQ(Sites.AddLine(1, 3, Two, 2, 12, 0, "A", false, true, false, 1, 0), nullptr);
    EXPECT_EQ(Sites.AddLine(1, 4, Two, 60, 0, 0, "A", false, true, false, 1, 0), nullptr);
    // A symbol without width becomes a point site at its top-left corner.
    TLabelSite* S = Sites.AddSymbol(1, 5, TRect{30, 40, 30, 60}, 0, 20, 10, "P", false, false, 1,
                                    false, THAlign::haLeft, TVAlign::vaTop, 0, 0);
    ASSERT_NE(S, nullptr);
    EXPECT_EQ(S->Kind(), TLabelSiteKind::Point);
    EXPECT_EQ(S->FSiteRect, (TRect{30, 40, 30, 40}));
    EXPECT_TRUE(Sites.SymbolSites.empty());
    // An area narrower than half its label gets no site unless the label is fixed.
    TWrappedAreaPointList Narrow;
    Narrow.TPointList::BeginPart();
    for (TPoint P : {TPoint{0, 0}, TPoint{10, 0}, TPoint{10, 100}, TPoint{0, 100}})
        Narrow.TPointList::PutXY(P.X, P.Y);
    Narrow.TPointList::EndPart();
    EXPECT_EQ(Sites.AddArea(1, 6, Narrow, 0, 40, 10, "Park", false, false, false, false, 1,
                            THAlign::haCenter, TVAlign::vaCenter),
              nullptr);
    EXPECT_NE(Sites.AddArea(1, 7, Narrow, 0, 40, 10, "Park", true, false, false, false, 1,
                            THAlign::haCenter, TVAlign::vaCenter),
              nullptr);
}

TEST(LabelSites, NoSitesBeyondTheLimit) {
    TLabelSites Sites;
    for (int32_t i = 0; i < MaxLabelSites + 5; ++i) AddPointLabel(Sites, i, i % 1000, i / 1000, 10, 10);
    EXPECT_EQ(Sites.Count(), MaxLabelSites);
}

// --- candidate positions ---------------------------------------------------------------

TEST(LabelPositions, FixedPointLabelGetsTheRectangleOfItsAlignment) {
    struct Case {
        THAlign HA;
        TVAlign VA;
        TRect Box;
        double Score;
    };
    const Case Cases[] = {
        {THAlign::haRight, TVAlign::vaTop, {60, 50, 100, 60}, 0.09},
        {THAlign::haCenter, TVAlign::vaCenter, {80, 45, 120, 55}, 0},
        {THAlign::haLeft, TVAlign::vaBottom, {100, 40, 140, 50}, 0.04},
        {THAlign::haCenter, TVAlign::vaBaseline, {80, 40, 120, 50}, 0.02},
    };
    for (const Case& C : Cases) {
        TLabelSites Sites;
        Sites.FBoundRect = TRect{0, 0, 200, 200};
        TLabelSite* S = AddPointLabel(Sites, 1, 100, 50, 40, 10, 1, true, C.HA, C.VA);
        S->GenerateCandidates();
        ASSERT_EQ(S->FCandidates.Count(), 1);
        EXPECT_EQ(S->FCandidates[0]->FBoundRect, C.Box);
        EXPECT_DOUBLE_EQ(S->FCandidates[0]->FScore, C.Score);
    }
    // Leaving the bounds: no candidate at all.
    TLabelSites Sites;
    Sites.FBoundRect = TRect{70, 0, 200, 200};
    TLabelSite* S = AddPointLabel(Sites, 1, 100, 50, 40, 10, 1, true, THAlign::haRight, TVAlign::vaTop);
    S->GenerateCandidates();
    EXPECT_EQ(S->FCandidates.Count(), 0);
}

TEST(LabelPositions, TurnedPointLabelHasTurnedBoxes) {
    TLabelSites Sites;
    TLabelSite* S = AddPointLabel(Sites, 1, 100, 100, 40, 10, 1, false, THAlign::haCenter,
                                  TVAlign::vaCenter, 90);
    S->GenerateCandidates();
    ASSERT_EQ(S->FCandidates.Count(), 9);
    for (int32_t i = 0; i < 9; ++i) {
        const TLabelCandidate* C = S->FCandidates[i];
        EXPECT_TRUE(C->FAngled);
        EXPECT_GT(C->FBoundRect.Height(), C->FBoundRect.Width()) << i;
        // The text runs along the angle: its centre line is vertical and 40 long.
        EXPECT_EQ(C->FCentreLine.X0, C->FCentreLine.X1);
        EXPECT_EQ(std::abs(C->FCentreLine.Y1 - C->FCentreLine.Y0), 40);
    }
}

TEST(LabelPositions, SymbolPositionsKeepTheirGaps) {
    TLabelSites Sites;
    TLabelSite* S = Sites.AddSymbol(1, 1, TRect{100, 100, 110, 110}, 0, 40, 12, "Well", false,
                                    false, 1, false, THAlign::haLeft, TVAlign::vaCenter, 0, 0);
    S->GenerateCandidates();
    ASSERT_EQ(S->FCandidates.Count(), 12);
    // Right of the symbol, text above the middle: 2 pixels off (12 / 12 = 1, raised to 2).
    EXPECT_EQ(S->FCandidates[0]->FBoundRect, (TRect{112, 93, 152, 105}));
    // Above, centred: 1 pixel above.
    EXPECT_EQ(S->FCandidates[4]->FBoundRect, (TRect{85, 87, 125, 99}));
    EXPECT_DOUBLE_EQ(S->FCandidates[11]->FScore, 0.055);
}

TWrappedAreaPointList& Ring(TWrappedAreaPointList& L, std::initializer_list<TPoint> Points) {
    L.TPointList::BeginPart();
    for (const TPoint& P : Points) L.TPointList::PutXY(P.X, P.Y);
    L.TPointList::EndPart();
    return L;
}

TEST(LabelPositions, AreaCandidatesPreferDeepCentralBoxes) {
    {
        // Room for exactly one box.
        TLabelSites Sites;
        TWrappedAreaPointList L;
        TLabelSite* S = Sites.AddArea(1, 1, Ring(L, {{0, 0}, {60, 0}, {60, 20}, {0, 20}}), 0, 40,
                                      10, "Pond", false, false, false, true, 1, THAlign::haCenter,
                                      TVAlign::vaCenter);
        ASSERT_NE(S, nullptr);
        S->GenerateCandidates();
        ASSERT_EQ(S->FCandidates.Count(), 1);
        EXPECT_DOUBLE_EQ(S->FCandidates[0]->FScore, 0);
        EXPECT_EQ(S->FCandidates[0]->FBoundRect, (TRect{15, 10, 55, 20}));
    }
    {
        // A long thin strip one text high: candidates differ only horizontally.
        TLabelSites Sites;
        TWrappedAreaPointList L;
        TLabelSite* S = Sites.AddArea(1, 2, Ring(L, {{0, 0}, {1000, 0}, {1000, 10}, {0, 10}}), 0,
                                      60, 10, "Canal", false, false, false, false, 1,
                                      THAlign::haCenter, TVAlign::vaCenter);
        ASSERT_NE(S, nullptr);
        S->GenerateCandidates();
        ASSERT_GT(S->FCandidates.Count(), 2);
        double Best = 1, BestX = 0;
        for (int32_t i = 0; i < S->FCandidates.Count(); ++i) {
            const TLabelCandidate* C = S->FCandidates[i];
            EXPECT_GE(C->FScore, 0.45);
            EXPECT_LE(C->FScore, 0.5);
            if (C->FScore < Best) {
                Best = C->FScore;
                BestX = (C->FBoundRect.Left + C->FBoundRect.Right) / 2.0;
            }
        }
        EXPECT_NEAR(BestX, 505, 60);
    }
}

// --- line positions --------------------------------------------------------------------

TLineSite* Road(TLabelSites& Sites, std::initializer_list<TPoint> Points, int32_t LineW,
                bool Fixed = false, int32_t TextW = 60) {
    TPointList L;
    PutLine(L, Points);
    return static_cast<TLineSite*>(
        Sites.AddLine(1, 1, L, TextW, 12, LineW, "Road", Fixed, true, false, 1, 0));
}

TEST(LineLabelPositions, StraightRoadGetsCentredCandidatesEveryStep) {
    TLabelSites Sites;
    TLineSite* S = Road(Sites, {{100, 200}, {400, 200}}, 0);
    S->GenerateCandidates();
    ASSERT_GT(S->FCandidates.Count(), 10);
    for (int32_t i = 0; i < S->FCandidates.Count(); ++i) {
        const TLabelCandidate* C = S->FCandidates[i];
        EXPECT_EQ(C->FBoundRect.Left, 100 + 15 * i) << i;  // every max(60, 10) / 4 pixels
        EXPECT_EQ(C->FBoundRect.Width(), 60);
        EXPECT_EQ(C->FBoundRect.Top, 200 - 6);
        EXPECT_EQ(C->FBoundRect.Bottom, 200 + 6);
    }
    // Scores grow with the distance from the middle of the road's extent.
    const int32_t Mid = S->FCandidates.Count() / 2;
    EXPECT_LT(S->FCandidates[Mid]->FScore, S->FCandidates[0]->FScore);
    EXPECT_LT(S->FCandidates[Mid]->FScore, S->FCandidates[S->FCandidates.Count() - 1]->FScore);
}

TEST(LineLabelPositions, LabelsFollowTheLineAndStayReadable) {
    // Drawn right to left and climbing: every label still reads left to right along the line.
    struct Case {
        TPoint A, B;
    };
    for (const Case& C : {Case{{400, 100}, {100, 300}}, Case{{100, 100}, {400, 300}},
                          Case{{300, 400}, {120, 100}}}) {
        TLabelSites Sites;
        TLineSite* S = Road(Sites, {C.A, C.B}, 0);
        S->GenerateCandidates();
        ASSERT_GT(S->FCandidates.Count(), 0);
        const double LineDX = C.B.X - C.A.X, LineDY = C.B.Y - C.A.Y;
        for (int32_t i = 0; i < S->FCandidates.Count(); ++i) {
            const TILine& B = S->FCandidates[i]->FBaseLine;
            EXPECT_LE(B.X0, B.X1) << "upside down";
            // Parallel to the line (cross product small against the lengths).
            const double DX = B.X1 - B.X0, DY = B.Y1 - B.Y0;
            EXPECT_LT(std::fabs(DX * LineDY - DY * LineDX) / std::hypot(DX, DY) / std::hypot(LineDX, LineDY), 0.03);
            EXPECT_NEAR(std::hypot(DX, DY), 60, 1.5);
        }
    }
}

TEST(LineLabelPositions, SharpBendIsNotStraddled) {
    TLabelSites Sites;
    TLineSite* S = Road(Sites, {{100, 300}, {200, 100}, {300, 300}}, 0);
    S->GenerateCandidates();
    ASSERT_GT(S->FCandidates.Count(), 0);
    for (int32_t i = 0; i < S->FCandidates.Count(); ++i) {
        const TILine& CL = S->FCandidates[i]->FCentreLine;
        // Every candidate lies along one arm: its centre line stays on one side of the apex.
        EXPECT_TRUE(std::max(CL.X0, CL.X1) <= 205 || std::min(CL.X0, CL.X1) >= 195) << i;
    }
}

TEST(LineLabelPositions, LabelBesideTheLineUsesBothSides) {
    TLabelSites Sites;
    TLineSite* S = Road(Sites, {{100, 200}, {400, 200}}, 4);
    EXPECT_EQ(S->FVAlign, TVAlign::vaBottom);
    EXPECT_EQ(S->FLineOffset, 0 + 2 + 2);
    S->GenerateCandidates();
    int32_t Above = 0, Below = 0;
    for (int32_t i = 0; i < S->FCandidates.Count(); ++i) {
        const TRect& R = S->FCandidates[i]->FBoundRect;
        if (R.Bottom <= 200) ++Above;
        if (R.Top >= 200) ++Below;
    }
    EXPECT_GT(Above, 0);
    EXPECT_EQ(Above, Below);
    // A candidate below costs 0.01 more than its twin above.
    double AboveScore = 0, BelowScore = 0;
    for (int32_t i = 0; i < S->FCandidates.Count(); ++i) {
        const TRect& R = S->FCandidates[i]->FBoundRect;
        if (R.Left != 100 + 15 * 5) continue;
        (R.Bottom <= 200 ? AboveScore : BelowScore) = S->FCandidates[i]->FScore;
    }
    EXPECT_NEAR(BelowScore - AboveScore, 0.01, 1e-9);
}

TEST(LineLabelPositions, FixedLineLabelSitsOnTheLongestSegmentEvenOutsideTheBounds) {
    TLabelSites Sites;
    Sites.FBoundRect = TRect{0, 0, 150, 150};
    TLineSite* S = Road(Sites, {{0, 100}, {40, 100}, {240, 100}}, 0, true);
    S->GenerateCandidates();
    ASSERT_EQ(S->FCandidates.Count(), 1);
    EXPECT_EQ(S->FCandidates[0]->FBoundRect, (TRect{110, 94, 170, 106}));
}

}  // namespace
}  // namespace tarvik
