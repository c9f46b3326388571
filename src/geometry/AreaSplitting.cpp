// Pieces of an area (one per ring, or one per connected component) and the area's geometry
// record, where a ring's first coordinate with flag 2 continues the current polygon as an
// island and any other first coordinate starts a new polygon.
#include <memory>

#include "geometry/AreaCoordList.h"
#include "geometry/WKB.h"

namespace tarvik {

TPartList* TAreaCoordList::SplitParts(TSplitIslands Islands) {
    std::unique_ptr<TPartList> R(new TPartList(CoordListClassOf<TAreaCoordList>(), FProjection, FAccuracy));
    int32_t S = 0;
    for (int32_t K = 0; K < PartCount(); ++K) {
        const int32_t C = FParts[K];
        const bool CW = IsPartCW(K);
        auto* Piece = static_cast<TAreaCoordList*>(R->Add());
        Piece->BeginPart();
        for (int32_t I = S; I < S + C; ++I) Piece->PutPoint(FPointsMemory[I], 0);
        S += C;
        switch (Islands) {
            case TSplitIslands::siSkipIslands:
                if (CW)
                    Piece->DropPart();
                else
                    Piece->EndPart();
                break;
            case TSplitIslands::siToSurface:
                Piece->EndNonIsland();
                break;
            case TSplitIslands::siKeepIslands:
                Piece->EndPart();
                break;
            case TSplitIslands::siKeepIslandsInternal:
                Piece->EndPart();
                if (CW) {
                    bool Placed = false;
                    for (int32_t J = 0; J + 1 < R->Count() && !Placed; ++J) {
                        TCoordList* Prev = R->GetItem(J);
                        if (Prev->IsNearPointList(Piece, 0, 0, 0, AllNearTests, true)) {
                            Prev->AddPoints(Piece, false);
                            Placed = true;
                        }
                    }
                    if (Placed) {
                        delete Piece;
                        continue;
                    }
                    Piece->InvertPart(0);
                }
                break;
        }
        if (Piece->PartCount() == 0) delete Piece;
    }
    return R.release();
}

// Lines and areas group their pieces alike; an area's pieces keep their islands. Pieces meet
// when their outlines touch or cross (through the crossing test of lines); groups are the
// connected components of that relation, so a piece that meets two groups joins them.
TPartList* TLinesCoordList::GetDisjointParts(bool RectTest) {
    std::unique_ptr<TPartList> Pieces(SplitParts(TSplitIslands::siKeepIslandsInternal));
    const int32_t N = Pieces->Count();
    std::vector<int32_t> Root(static_cast<size_t>(N));
    for (int32_t I = 0; I < N; ++I) Root[size_t(I)] = I;
    auto Find = [&](int32_t I) {
        while (Root[size_t(I)] != I) I = Root[size_t(I)] = Root[size_t(Root[size_t(I)])];
        return I;
    };
    std::vector<TDRect> Box(static_cast<size_t>(N));
    for (int32_t I = 0; I < N; ++I) Box[size_t(I)] = Pieces->GetItem(I)->BoundsRect();
    for (int32_t I = 0; I < N; ++I)
        for (int32_t J = I + 1; J < N; ++J) {
            if (Find(I) == Find(J) || !DRectsOverlap(Box[size_t(I)], Box[size_t(J)], 0)) continue;
            // The accuracy rather than zero buffers: the vertex and segment tests are strict
            // box tests, and pieces that merely touch must still meet.
            if (RectTest ||
                Pieces->GetItem(I)->IsNearPointList(Pieces->GetItem(J), FAccuracy, FAccuracy, FAccuracy, AllNearTests, false))
                Root[size_t(Find(J))] = Find(I);
        }
    std::unique_ptr<TPartList> Groups(new TPartList(
        IsAreaList() ? CoordListClassOf<TAreaCoordList>() : CoordListClassOf<TLinesCoordList>(), FProjection, FAccuracy));
    std::vector<TCoordList*> GroupOf(size_t(N), nullptr);
    for (int32_t I = 0; I < N; ++I) {
        TCoordList*& G = GroupOf[size_t(Find(I))];
        if (!G) G = Groups->Add();
        G->AddPoints(Pieces->GetItem(I), false);
    }
    return Groups.release();
}

namespace area_pieces {
// Writes the rings of groups (or of the list itself when it is one component).
void WriteRings(TWKBFeature& WKB, const std::vector<TAreaCoordList*>& Groups, bool Inverted) {
    for (size_t G = 0; G < Groups.size(); ++G) {
        TAreaCoordList* L = Groups[G];
        const TDPoint* P = L->Points();
        int32_t S = 0;
        for (int32_t K = 0; K < L->PartCount(); ++K) {
            const int32_t C = L->Parts()[K];
            for (int32_t J = 0; J < C; ++J) {
                const TDPoint& Q = P[Inverted ? S + C - 1 - J : S + J];
                int Flag = 0;
                if (J == 0 && K > 0) Flag = wkbIslandStart;
                if (J == C - 1)
                    Flag = (!Inverted && G + 1 == Groups.size() && K + 1 == L->PartCount()) ? wkbGeometryEnd : wkbPartEnd;
                WKB.AddCoordinate(Q.X, Q.Y, 0, 0, Flag, false);
            }
            S += C;
        }
    }
}
}  // namespace area_pieces

namespace area_pieces {
void SaveArea(TAreaCoordList* Self, TWKBFeature& WKB, bool Inverted) {
    WKB.Clear();
    WKB.FeatureType = 2;
    if (Self->PartCount() <= 1) {
        const int32_t N = Self->PartCount() == 1 ? Self->Parts()[0] : Self->PointCount();
        for (int32_t I = 0; I < N; ++I) {
            const TDPoint& Q = Self->Points()[Inverted ? N - 1 - I : I];
            WKB.AddCoordinate(Q.X, Q.Y, 0, 0, I == N - 1 ? wkbGeometryEnd : 0, false);
        }
        return;
    }
    std::unique_ptr<TPartList> Groups(Self->GetDisjointParts(false));
    std::vector<TAreaCoordList*> G;
    if (Groups->Count() <= 1) {
        G.push_back(Self);
    } else {
        for (int32_t I = 0; I < Groups->Count(); ++I) G.push_back(static_cast<TAreaCoordList*>(Groups->GetItem(I)));
    }
    WriteRings(WKB, G, Inverted);
}
}  // namespace area_pieces

void TAreaCoordList::SaveToWKB(TWKBFeature& WKB) { area_pieces::SaveArea(this, WKB, false); }
void TAreaCoordList::SaveToWKBInv(TWKBFeature& WKB) { area_pieces::SaveArea(this, WKB, true); }

void TAreaCoordList::LoadFromWKB(TWKBFeature& WKB) {
    BeginUpdate();
    ReadWKBParts(WKB);
    FLoadCount = FPointCount;
    EndUpdate();
}

}  // namespace tarvik
