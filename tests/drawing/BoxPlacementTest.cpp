#include "drawing/Annealing.h"
#include "drawing/CalloutSites.h"
#include "drawing/MapLabel.h"
#include "drawing/MapTag.h"
#include "drawing/PlacementRandom.h"
#include "drawing/Selections.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace tarvik {
namespace {

// A box whose top left corner is (L, T).
TRect Box(int32_t L, int32_t T, int32_t W = 40, int32_t H = 20) { return TRect{L, T, L + W, T + H}; }

TEST(TagPlacement, TwoTagsOverlappingEverywhereCostAnOverlapEachOrAnOmission) {
    TTagSites Sites;
    TTagSite* A = Sites.Add(nullptr);
    TTagSite* B = Sites.Add(nullptr);
    // Each box of one covers each box of the other.
    A->AddTag({100, 100}, Box(110, 80), 0.1);
    A->AddTag({100, 100}, Box(112, 82), 0.2);
    B->AddTag({140, 100}, Box(100, 84), 0.3);
    B->AddTag({140, 100}, Box(104, 86), 0.4);
    ASSERT_TRUE(A->FCandidates.GetConflictsWith(B->FCandidates));

    double Objective = 0;
    auto Choose = [&Objective](TTagSite* S, TBoxCandidate* C) {
        S->SetSelected(C);
        Objective += S->FObjectiveChange;
    };
    Choose(A, A->FCandidates[0]);
    Choose(B, B->FCandidates[1]);
    EXPECT_DOUBLE_EQ(Objective, 2 + 0.1 + 0.4);
    Choose(B, nullptr);
    EXPECT_DOUBLE_EQ(Objective, 1 + 0.1);
    EXPECT_EQ(A->FCandidates[0]->FOverlapCount, 0);
    // Back again, and the other one left out instead.
    Choose(B, B->FCandidates[0]);
    EXPECT_DOUBLE_EQ(Objective, 2 + 0.1 + 0.3);
    Choose(A, nullptr);
    EXPECT_DOUBLE_EQ(Objective, 1 + 0.3);
}

TEST(TagPlacement, BoxesAndAnchorsConflictWithinTwoPixels) {
    struct Case {
        const char* What;
        TPoint PointA;
        TRect A;
        TPoint PointB;
        TRect B;
        bool Conflict;
    };
    const Case Cases[] = {
        {"boxes 2 px apart", {0, 0}, Box(10, 10), {200, 200}, Box(52, 10), true},
        {"boxes 3 px apart", {0, 0}, Box(10, 10), {200, 200}, Box(53, 10), false},
        {"boxes touching at a corner", {0, 0}, Box(10, 10), {200, 200}, Box(50, 30), true},
        {"anchor 2 px beside the other box", {8, 15}, Box(100, 10), {200, 200}, Box(10, 10), true},
        {"anchor 3 px beside the other box", {7, 15}, Box(100, 10), {200, 200}, Box(10, 10), false},
        {"other anchor inside the box", {0, 0}, Box(10, 10), {20, 20}, Box(100, 100), true},
    };
    for (const Case& C : Cases) {
        TTagCandidate A, B;
        A.FPoint = C.PointA, A.FRect = C.A;
        B.FPoint = C.PointB, B.FRect = C.B;
        EXPECT_EQ(A.ConflictsWith(B), C.Conflict) << C.What;
        EXPECT_EQ(B.ConflictsWith(A), C.Conflict) << C.What;
    }
}

// The tethers of a callout whose box is (100, 100, 200, 160), radius 5 and separation 10, for
// anchors all around it.
TEST(CalloutPlacement, TethersRunFromTheAnchorToTheFacingSideOfTheBox) {
    const TRect B{100, 100, 200, 160};
    struct Case {
        TPoint P;
        int32_t TetherWidth;
        TPoint EndL, EndR;
    };
    const Case Cases[] = {
        {{50, 90}, 1, {100, 105}, {100, 115}},   // left, above, nearer the top side
        {{90, 40}, 1, {115, 100}, {105, 100}},   // left, above, nearer the left side
        {{50, 130}, 1, {100, 125}, {100, 135}},  // left
        {{50, 170}, 1, {100, 145}, {100, 155}},  // left, below, nearer the bottom side
        {{90, 220}, 1, {105, 160}, {115, 160}},  // left, below, nearer the left side
        {{250, 90}, 1, {200, 115}, {200, 105}},  // right, above, nearer the top side
        {{210, 40}, 1, {195, 100}, {185, 100}},  // right, above, nearer the right side
        {{250, 130}, 1, {200, 135}, {200, 125}}, // right
        {{250, 170}, 1, {200, 155}, {200, 145}}, // right, below, nearer the bottom side
        {{210, 220}, 1, {185, 160}, {195, 160}}, // right, below, nearer the right side
        {{150, 40}, 1, {155, 100}, {145, 100}},  // above
        {{150, 130}, 1, {150, 130}, {150, 130}}, // inside
        {{150, 220}, 1, {145, 160}, {155, 160}}, // below
        {{50, 90}, 0, {50, 90}, {50, 90}},       // no tether width
    };
    for (const Case& C : Cases) {
        TILine L, R;
        CalloutTethers(C.P, B, 5, C.TetherWidth, 10, L, R);
        const std::string At = std::to_string(C.P.X) + "," + std::to_string(C.P.Y);
        EXPECT_EQ(L.P0, C.P) << At;
        EXPECT_EQ(R.P0, C.P) << At;
        EXPECT_EQ(L.P1, C.EndL) << At;
        EXPECT_EQ(R.P1, C.EndR) << At;
    }
}

TEST(CalloutPlacement, TethersKeepClearOfOtherBoxesAndTethers) {
    struct Case {
        const char* What;
        TPoint PA;
        TRect A;
        TPoint PB;
        TRect B;
        bool Conflict;
    };
    const Case Cases[] = {
        // A's tether from (0, 100) to its box at the right runs through B's box.
        {"tether through a box", {0, 100}, Box(300, 90), {150, 300}, Box(100, 95), true},
        // The tethers of A (down to its box) and B (across to its box) cross.
        {"tethers crossing", {150, 0}, Box(130, 200), {0, 100}, Box(300, 90), true},
        {"apart", {0, 0}, Box(20, 20), {300, 300}, Box(240, 240), false},
        // Anchors inside their boxes: tethers of zero length, boxes apart.
        {"anchored inside, apart", {20, 20}, Box(10, 10), {120, 20}, Box(110, 10), false},
        {"anchored inside, boxes near", {20, 20}, Box(10, 10), {70, 20}, Box(51, 10), true},
    };
    for (const Case& C : Cases) {
        TCalloutSites Sites(1);
        TCalloutSite* A = Sites.Add(nullptr);
        TCalloutSite* B = Sites.Add(nullptr);
        A->AddCallout(C.PA, C.A, 2, 1, 4, 0);
        B->AddCallout(C.PB, C.B, 2, 1, 4, 0);
        EXPECT_EQ(A->FCandidates[0]->ConflictsWith(*B->FCandidates[0]), C.Conflict) << C.What;
        EXPECT_EQ(B->FCandidates[0]->ConflictsWith(*A->FCandidates[0]), C.Conflict) << C.What;
    }
}

// The newest tag costs 10 when left out, so it shows even where it crowds an older one; a tag
// that must show keeps its 1000 also when it is the newest.
TEST(TagPlacement, TheNewestTagCostsTenUnlessItMustShow) {
    struct Case {
        bool OldForced, NewForced;
        int32_t OldPenalty, NewPenalty;
    };
    const Case Cases[] = {{false, false, 1, 10}, {true, false, 1000, 10}, {false, true, 1, 1000}};
    for (const Case& C : Cases) {
        TTags Tags(nullptr);
        TTag* Old = Tags.AddTag("old", 0, 0);
        TTag* New = Tags.AddTag("new", 0, 0);
        Old->SetForceVisible(C.OldForced);
        New->SetForceVisible(C.NewForced);
        TTagSites Sites;
        Sites.Add(Old)->AddTag({100, 100}, Box(110, 70), 0);
        Sites.Add(New)->AddTag({104, 100}, Box(114, 72), 0);
        TPlacementRandom::Reset(1);
        Sites.PlaceTags();
        EXPECT_EQ(Sites.GetItem(0)->FOmmisionPenalty, C.OldPenalty);
        EXPECT_EQ(Sites.GetItem(1)->FOmmisionPenalty, C.NewPenalty);
        // The boxes conflict: leaving the old tag out (1) is cheaper than the overlap (2),
        // unless it must show; the newest always shows.
        EXPECT_EQ(Sites.GetItem(0)->Selected() == nullptr, !C.OldForced);
        EXPECT_NE(Sites.GetItem(1)->Selected(), nullptr);
        EXPECT_TRUE(Sites.AnnealList.empty());
        EXPECT_EQ(Sites.FFirstOptimal, nullptr);
    }
}

TEST(TagPlacement, ThinningKeepsTagsThatMustShow) {
    TTags Tags(nullptr);
    TTagSites Sites;
    for (int32_t i = 0; i < 80; ++i) {
        TTag* T = Tags.AddTag("t" + std::to_string(i), 0, 0);
        T->SetForceVisible(i % 4 == 0);
        Sites.Add(T)->AddTag({i * 100, 1000}, Box(i * 100 + 10, 970), 0);
    }
    TPlacementRandom::Reset(1);
    Sites.PlaceTags();
    EXPECT_EQ(Sites.Count(), MaxPlacedBoxes);
    int32_t Forced = 0;
    for (int32_t i = 0; i < Sites.Count(); ++i) {
        Forced += Sites.GetItem(i)->FTag->ForceVisible() ? 1 : 0;
        // Apart from each other, every box is shown.
        EXPECT_NE(Sites.GetItem(i)->Selected(), nullptr);
    }
    EXPECT_EQ(Forced, 20);
}

// A site whose boxes all conflict waits until pruning another site frees one of them; then it
// drops its other boxes, which may free a box of a third site in turn.
TEST(TagPlacement, PruningFreesBoxesSiteBySite) {
    TTagSites Sites;
    TTagSite* Right = Sites.Add(nullptr);
    TTagSite* X = Sites.Add(nullptr);
    TTagSite* Middle = Sites.Add(nullptr);
    const TPoint Far{0, 1000};
    Right->AddTag(Far, Box(100, 100), 0.1);  // crowded by Middle's first
    Right->AddTag(Far, Box(600, 100), 0);    // crowded by X's only box
    X->AddTag(Far, Box(620, 110), 0);
    Middle->AddTag(Far, Box(130, 110), 0);   // crowds Right's first
    Middle->AddTag(Far, Box(300, 300), 0.3); // free
    TPlacementRandom::Reset(1);
    Sites.PlaceTags();
    const TRect Kept[] = {Box(100, 100), Box(620, 110), Box(300, 300)};
    int32_t i = 0;
    for (TTagSite* S : {Right, X, Middle}) {
        ASSERT_EQ(S->FCandidates.Count(), 1);
        EXPECT_EQ(S->FCandidates[0]->FRect, Kept[i++]);
        EXPECT_TRUE(S->FCandidates[0]->ConflictList.empty());
        EXPECT_EQ(S->Selected(), S->FCandidates[0]);
    }
}

// The annealing's acceptance of a worse move skips the exponential where it cannot matter;
// it must answer exactly as exp(X) > R for every draw the generator can make, the smallest
// ones and 0 included, on both sides of the cut.
TEST(Annealing, AcceptingAWorseMoveAnswersAsTheExponential) {
    const double Draws[] = {0,   1 / 4294967296.0, 2 / 4294967296.0, 1e-9, 0.25, std::exp(-0.5), std::exp(-3),
                            0.5, 1 / 1.5,          4294967295 / 4294967296.0};
    const double Xs[] = {0, -1e-12, -1e-6, -0.5, -1, -3, -22.18, -22.2, -23, -23.0001, -24, -100, -745, -746, -1e6};
    for (const double R : Draws)
        for (const double X : Xs) EXPECT_EQ(ExpAbove(X, R), std::exp(X) > R) << "X " << X << " R " << R;
    TPlacementRandom::Reset(1);
    for (int I = 0; I < 100000; ++I) {
        const double R = TPlacementRandom::Real();
        const double X = -30.0 * I / 100000;
        ASSERT_EQ(ExpAbove(X, R), std::exp(X) > R) << "X " << X << " R " << R;
    }
}

}  // namespace
}  // namespace tarvik
