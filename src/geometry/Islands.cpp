#include "geometry/Islands.h"

#include <algorithm>

namespace tarvik {

TIslandPart* TIslandParts::AddPart() {
    auto* P = new TIslandPart(this);
    P->SetCollection(this);
    return P;
}

TIslandPart* TIslandParts::Part(int32_t Index) const { return static_cast<TIslandPart*>(GetItem(Index)); }

void TIslandParts::BuildLinks() {
    const int32_t N = Count();
    std::vector<TDRect> Bounds(N);
    for (int32_t I = 0; I < N; ++I) Bounds[I] = Part(I)->PointList()->BoundsRect();
    // Sorted by left edge, a pair can only overlap while the second starts before the first
    // ends; the lists are then put back in index order, as a plain pairwise scan gives them.
    std::vector<int32_t> Order(N);
    for (int32_t I = 0; I < N; ++I) Order[I] = I;
    std::sort(Order.begin(), Order.end(), [&](int32_t A, int32_t B) { return Bounds[A].Left < Bounds[B].Left; });
    for (int32_t X = 0; X < N; ++X) {
        const TDRect& A = Bounds[Order[X]];
        for (int32_t Y = X + 1; Y < N && !(A.Right < Bounds[Order[Y]].Left); ++Y) {
            const TDRect& B = Bounds[Order[Y]];
            if (B.Bottom < A.Top || A.Bottom < B.Top) continue;
            Part(Order[X])->FNearParts.push_back(Part(Order[Y]));
            Part(Order[Y])->FNearParts.push_back(Part(Order[X]));
        }
    }
    for (int32_t I = 0; I < N; ++I) {
        auto& L = Part(I)->FNearParts;
        std::sort(L.begin(), L.end(), [](TIslandPart* A, TIslandPart* B) { return A->GetIndex() < B->GetIndex(); });
    }
    for (int32_t I = 0; I < N; ++I) Part(I)->BuildContainment();
    for (int32_t I = 0; I < Count();) {
        TIslandPart* Item = Part(I);
        if (Item->FContainedBy.size() == 1) {
            TIslandPart* C = Item->FContainedBy[0];
            const auto& CL = C->FContainedBy;
            // Degenerate rings can each seem to lie in the next one round a cycle; a move into
            // its own nesting tree would cut the cycle loose and lose its rings.
            if (std::find(CL.begin(), CL.end(), Item) == CL.end() && !Item->Holds(C)) {
                Item->MoveInto(C);
                I = 0;
                continue;
            }
        }
        ++I;
    }
}

void TIslandParts::MakeIslands(bool Isle) {
    for (int32_t I = 0; I < Count(); ++I) Part(I)->MakeIsland(Isle);
}

void TIslandParts::BuildPointList(TAreaCoordList* PointList) {
    for (int32_t I = 0; I < Count(); ++I) Part(I)->BuildPointList(PointList);
}

TIslandPart::TIslandPart(TIslandParts* Collection)
    : FPointList(new TAreaCoordList(Collection->Projection(), Collection->Accuracy())),
      FContaining(new TIslandParts(Collection->Projection(), Collection->Accuracy())) {}

TIslandPart::~TIslandPart() = default;

bool TIslandPart::Holds(const TIslandPart* Part) const {
    for (int32_t I = 0; I < FContaining->Count(); ++I) {
        const TIslandPart* Child = FContaining->Part(I);
        if (Child == Part || Child->Holds(Part)) return true;
    }
    return false;
}

void TIslandPart::BuildContainment() {
    for (TIslandPart* P : FNearParts)
        if (FPointList->IsInsidePolygon(P->FPointList.get(), 0)) FContainedBy.push_back(P);
}

void TIslandPart::MoveInto(TIslandPart* Container) {
    auto* Own = static_cast<TIslandParts*>(GetCollection());
    for (int32_t I = 0; Own && I < Own->Count(); ++I) {
        auto& L = Own->Part(I)->FContainedBy;
        if (std::find(L.begin(), L.end(), this) != L.end()) L.erase(std::remove(L.begin(), L.end(), Container), L.end());
    }
    SetCollection(Container->FContaining.get());
}

void TIslandPart::MakeIsland(bool Isle) {
    if (Isle) FPointList->InvertPart(0);
    FContaining->MakeIslands(!Isle);
}

void TIslandPart::BuildPointList(TAreaCoordList* PointList) {
    TAreaCoordList* L = FPointList.get();
    if (L->PartCount() > 0) {
        // Rings are copied as stored: a put would reorient nothing, but it would drop points.
        PointList->TLinesCoordList::AddPoints(L, false);
    }
    FContaining->BuildPointList(PointList);
}

}  // namespace tarvik
