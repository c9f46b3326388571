// Clipping of lines by areas and rectangles, crossings of lines with other lines and with
// themselves, selection of parts by a rectangle, and the cell grid over a line.
//
// Invariants: Clip cuts every segment at each crossing with the clipper's outline (crossings
// within the accuracy of a segment end fall on that end) and keeps exactly the pieces whose
// inside state is inside or on the outline; a piece's state is inherited from the piece before
// it unless a cut or an end lying on the outline separates them, and is otherwise decided by the
// shared area containment at the piece's midpoint, so a line that only touches the outline is
// never taken for one that crosses it. The clipper's edges are found through a grid of cells,
// which changes the cost, never the crossings found.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "geometry/AreaCoordList.h"
#include "geometry/ClippedLinesCoordList.h"
#include "geometry/GridIndex.h"
#include "geometry/LinesCoordList.h"

namespace tarvik {

namespace line_clipping {

struct TEdge {
    TDPoint A, B;
};

TDRect SegmentBox(const TDPoint& A, const TDPoint& B) {
    return TDRect(std::min(A.X, B.X), std::min(A.Y, B.Y), std::max(A.X, B.X), std::max(A.Y, B.Y));
}

// The edges of the clipper's rings, filed in a grid of cells by their bounding boxes.
class TClipperEdges {
public:
    explicit TClipperEdges(TAreaCoordList* Area) {
        const TDPoint* P = Area->Points();
        int32_t S = 0;
        for (int32_t K = 0; K < Area->PartCount(); ++K) {
            const int32_t N = Area->Parts()[K];
            for (int32_t I = S; N >= 2 && I + 1 < S + N; ++I) Edges.push_back({P[I], P[I + 1]});
            S += N;
        }
        R = Area->BoundsRect();
        const int32_t Cells = int32_t(std::min(1024.0, std::max(1.0, std::sqrt(double(Edges.size())))));
        Grid = TGridIndex(R.Left, R.Top, std::max((R.Right - R.Left) / Cells, 1e-300),
                          std::max((R.Bottom - R.Top) / Cells, 1e-300), Cells, Cells);
        Grid.File(0, int32_t(Edges.size()),
                  [&](int32_t E) { return SegmentBox(Edges[size_t(E)].A, Edges[size_t(E)].B); });
    }

    // Calls F(edge) once for every edge whose cells meet the box of segment A-B.
    template <typename TF>
    void ForNear(const TDPoint& A, const TDPoint& B, TF&& F) {
        if (std::max(A.X, B.X) < R.Left || std::min(A.X, B.X) > R.Right || std::max(A.Y, B.Y) < R.Top ||
            std::min(A.Y, B.Y) > R.Bottom)
            return;
        Grid.ForEachNear(SegmentBox(A, B), [&](int32_t E) { F(Edges[size_t(E)]); });
    }

private:
    std::vector<TEdge> Edges;
    TDRect R;
    TGridIndex Grid;
};

}  // namespace line_clipping

using namespace line_clipping;

bool TLinesCoordList::Clip(TCoordList* Clipper) {
    auto* Area = dynamic_cast<TAreaCoordList*>(Clipper);
    if (!Area) return TCoordList::Clip(Clipper);
    if (FPointCount == 0 || FParts.empty()) return false;
    TClipperEdges Grid(Area);
    std::unique_ptr<TLinesCoordList> Out(new TLinesCoordList(FProjection, FAccuracy));
    const TDPoint* P = FPointsMemory;
    // Cut parameters along one segment; 0 and 1 stand for its ends lying on the outline.
    std::vector<double> Cuts;
    enum : int8_t { Unknown, Inside, Outside };
    auto Classify = [&](const TDPoint& A, const TDPoint& B) {
        bool OnEdge;
        return Area->PointInArea2((A.X + B.X) / 2, (A.Y + B.Y) / 2, OnEdge, -1) ? Inside : Outside;
    };
    int32_t First = 0;
    for (int32_t N : FParts) {
        int8_t State = Unknown;
        bool Open = false;
        // Whether the node that starts the next piece lies on the outline (a cut or a touching
        // vertex): the piece after it must be classified afresh.
        bool Boundary = true;
        for (int32_t K = First; K + 1 < First + N; ++K) {
            const TDPoint A = P[K], B = P[K + 1];
            const double Len = std::hypot(B.X - A.X, B.Y - A.Y);
            Cuts.clear();
            bool AOn = false, BOn = false;
            Grid.ForNear(A, B, [&](const TEdge& E) {
                double X, Y, T1, T2;
                if (!SegmentIntersection(A.X, A.Y, B.X, B.Y, E.A.X, E.A.Y, E.B.X, E.B.Y, X, Y, T1, T2)) return;
                const double C = T1 * Len;
                if (C < FAccuracy) AOn = true;
                else if (C > Len - FAccuracy) BOn = true;
                else Cuts.push_back(T1);
            });
            std::sort(Cuts.begin(), Cuts.end());
            // Crossings closer than the accuracy along the segment are one cut.
            size_t W = 0;
            for (size_t I = 0; I < Cuts.size(); ++I)
                if (W == 0 || (Cuts[I] - Cuts[W - 1]) * Len >= FAccuracy) Cuts[W++] = Cuts[I];
            Cuts.resize(W);
            if (AOn) Boundary = true;
            TDPoint From = A;
            for (size_t I = 0; I <= Cuts.size(); ++I) {
                const TDPoint To = I < Cuts.size() ? TDPoint{A.X + (B.X - A.X) * Cuts[I], A.Y + (B.Y - A.Y) * Cuts[I]} : B;
                if (Boundary || State == Unknown) State = Classify(From, To);
                if (State == Inside) {
                    if (!Open) {
                        Out->BeginPart();
                        Out->PutPoint(From, 0);
                        Open = true;
                    }
                    Out->PutPoint(To, 0);
                } else if (Open) {
                    Out->EndPart();
                    Open = false;
                }
                Boundary = I < Cuts.size();
                From = To;
            }
            Boundary = Boundary || BOn;
        }
        if (Open) Out->EndPart();
        First += N;
    }
    Assign(Out.get());
    return FPointCount > 0;
}

bool TLinesCoordList::IntersectsWith(TCoordList* PointList, double Tolerance, TCoordList* Intersections) {
    // Between two lines the vertex test would make parts that merely meet end to end
    // intersect; the segment test below decides for them. Other kinds meet at a vertex.
    bool Result = !PointList || PointList->IsLinesList() ? false : TCoordList::IntersectsWith(PointList, Tolerance, Intersections);
    if (Result && !Intersections) return true;
    if (!PointList || PointList->PointCount() == 0 || FPointCount == 0) return Result;
    const double T = std::max(Tolerance, FAccuracy);
    TDRect B1 = BoundsRect(), B2 = PointList->BoundsRect();
    double XB, YB;
    MapUnitBuffers(B1, T, XB, YB);
    B1 = TDRect(B1.Left - XB, B1.Top - YB, B1.Right + XB, B1.Bottom + YB);
    PointList->MapUnitBuffers(B2, T, XB, YB);
    B2 = TDRect(B2.Left - XB, B2.Top - YB, B2.Right + XB, B2.Bottom + YB);
    double DX, DY;
    MapUnitBuffers(TDRect(PointList->BoundsRect().BottomRight.X, PointList->BoundsRect().BottomRight.Y,
                          PointList->BoundsRect().BottomRight.X, PointList->BoundsRect().BottomRight.Y),
                   Tolerance, DX, DY);
    const double D = std::max(DX, DY);
    auto* Other = dynamic_cast<TLinesCoordList*>(PointList);
    if (Other && DRectsOverlap(B1, B2, 0)) {
        TDRect W;
        IntersectDRects(B1, B2, W);
        const TDPoint* P = FPointsMemory;
        const TDPoint* Q = Other->Points();
        int32_t S1 = 0;
        for (int32_t N1 : FParts) {
            const TDPoint &E1a = P[S1], &E1b = P[S1 + N1 - 1];
            for (int32_t I = S1; I + 1 < S1 + N1; ++I) {
                const TDLine L1(P[I].X, P[I].Y, P[I + 1].X, P[I + 1].Y);
                if (!DLineIntersectsDRect(L1, W) && !DPointNearDRect(P[I], W, FAccuracy)) continue;
                const double Before1 = I == S1 ? D : 1e-12, After1 = I + 2 == S1 + N1 ? D : 1e-12;
                int32_t S2 = 0;
                for (int32_t K = 0; K < Other->PartCount(); ++K) {
                    const int32_t N2 = Other->Parts()[K];
                    const TDPoint &E2a = Q[S2], &E2b = Q[S2 + N2 - 1];
                    for (int32_t J = S2; J + 1 < S2 + N2; ++J) {
                        const TDLine L2(Q[J].X, Q[J].Y, Q[J + 1].X, Q[J + 1].Y);
                        const double Before2 = J == S2 ? D : 1e-12, After2 = J + 2 == S2 + N2 ? D : 1e-12;
                        TDPoint X;
                        if (!IntersectDLinesExtended(L1, L2, X, Before1, After1, Before2, After2)) continue;
                        // Parts that merely meet end to end do not intersect.
                        const bool NearEnd1 = DPointDistance(X, E1a) <= D || DPointDistance(X, E1b) <= D;
                        const bool NearEnd2 = DPointDistance(X, E2a) <= D || DPointDistance(X, E2b) <= D;
                        if (NearEnd1 && NearEnd2) continue;
                        Result = true;
                        if (!Intersections) return true;
                        if (!Intersections->IsNearPoint(X, FAccuracy, FAccuracy, AllNearTests))
                            Intersections->PutPoint(X, 0);
                    }
                    S2 += N2;
                }
            }
            S1 += N1;
        }
    }
    if (!Result && PointList->IsAreaList()) Result = IsInsidePolygon(PointList, 0);
    return Result;
}

bool TLinesCoordList::IntersectsWithSelf(double Tolerance, TCoordList* Intersections) {
    const double MinAngle = 0.13089969389957473;  // 7.5 degrees
    const int32_t N = CompletedCount();
    const TDPoint* P = FPointsMemory;
    // The segments are the pairs (I, I + 1) within a part and the joins of consecutive parts.
    std::vector<char> Within(size_t(std::max(N, 1)), 0);
    int32_t S = 0;
    for (int32_t C : FParts) {
        for (int32_t I = S; I + 1 < S + C; ++I) Within[size_t(I)] = 1;
        S += C;
    }
    bool Result = false;
    for (int32_t I = 0; I + 1 < N; ++I) {
        if (!Within[size_t(I)]) continue;
        const TDLine L1(P[I].X, P[I].Y, P[I + 1].X, P[I + 1].Y);
        for (int32_t J = I + 2; J + 1 < N; ++J) {
            // Segments that share a vertex within a part are never paired; the last segment of a
            // part and the first of the next are.
            if (!Within[size_t(J)]) continue;
            const TDLine L2(P[J].X, P[J].Y, P[J + 1].X, P[J + 1].Y);
            TDPoint X;
            if (!IntersectDLinesAtAngle(L1, L2, X, Tolerance, MinAngle)) continue;
            Result = true;
            if (!Intersections) return true;
            const TDPoint* Q = Intersections->Points();
            bool Seen = false;
            for (int32_t K = 0; K < Intersections->PointCount() && !Seen; ++K)
                Seen = std::abs(Q[K].X - X.X) <= FAccuracy && std::abs(Q[K].Y - X.Y) <= FAccuracy;
            if (!Seen) Intersections->PutPoint(X, 0);
        }
    }
    return Result;
}

TCoordList* TLinesCoordList::GetInsidePoints(const TDRect& R) {
    auto* Out = static_cast<TLinesCoordList*>(CreateSame());
    const TDPoint* P = FPointsMemory;
    int32_t S = 0;
    for (int32_t N : FParts) {
        Out->FastBeginPart();
        for (int32_t I = S; I < S + N; ++I) {
            const bool In = XYInDRect(R, P[I].X, P[I].Y);
            const bool PrevIn = I > S && XYInDRect(R, P[I - 1].X, P[I - 1].Y);
            if (In) {
                if (I > S && !PrevIn) Out->FastAdd(&P[I - 1]);
                Out->FastAdd(&P[I]);
            } else if (I > S && PrevIn) {
                Out->FastAdd(&P[I]);
            } else if (I > S) {
                const TDRect Box(std::min(P[I - 1].X, P[I].X), std::min(P[I - 1].Y, P[I].Y),
                                 std::max(P[I - 1].X, P[I].X), std::max(P[I - 1].Y, P[I].Y));
                if (DRectsOverlap(Box, R, 0)) {
                    Out->FastAdd(&P[I - 1]);
                    Out->FastAdd(&P[I]);
                } else {
                    Out->FastEndPart();
                }
            }
        }
        Out->FastEndPart();
        S += N;
    }
    return Out;
}

void TLinesCoordList::AddBoundedPoints(TCoordList* PointList, const TDRect& Rect, bool Radius, bool Intersect) {
    auto* Other = dynamic_cast<TLinesCoordList*>(PointList);
    if (!Other) lines_detail::CannotAdd(PointList, this);
    const TDRect B = Other->BoundsRect();
    if (Rect.Right < B.Left || Rect.Bottom < B.Top || Rect.Left > B.Right || Rect.Top > B.Bottom) return;
    // The circle is the one inscribed in Rect, about Rect's centre.
    const double CX = (Rect.Left + Rect.Right) / 2, CY = (Rect.Top + Rect.Bottom) / 2;
    const double R = (Rect.Right - Rect.Left) / 2;
    auto Inside = [&](const TDPoint& P) {
        return XYInDRect(Rect, P.X, P.Y) || (Radius && (P.X - CX) * (P.X - CX) + (P.Y - CY) * (P.Y - CY) <= R * R);
    };
    BeginUpdate();
    const TDPoint* P = Other->Points();
    int32_t S = 0;
    for (int32_t K = 0; K < Other->PartCount(); ++K) {
        const int32_t N = Other->Parts()[K];
        bool Take;
        if (!Intersect) {
            Take = true;
            for (int32_t I = S; I < S + N && Take; ++I) Take = Inside(P[I]);
        } else {
            Take = false;
            for (int32_t I = S; I < S + N && !Take; ++I) Take = Inside(P[I]);
            for (int32_t I = S; I + 1 < S + N && !Take; ++I)
                Take = DLineIntersectsDRect(TDLine(P[I].X, P[I].Y, P[I + 1].X, P[I + 1].Y), Rect);
        }
        if (Take) {
            BeginPart();
            for (int32_t I = S; I < S + N; ++I) PutPoint(P[I], 0);
            EndPart();
        }
        S += N;
    }
    EndUpdate();
}

TDRect TLinesCoordList::GetBoundsRectInside(const TDRect& Rect) const {
    TClippedLinesCoordList C(FProjection, FAccuracy);
    C.SetClipRect(Rect);
    C.ClipPoints(const_cast<TLinesCoordList*>(this));
    return C.BoundsRect();
}

bool TLinesCoordList::CalcCentroidInside(const TDRect& InsideRect, TDPoint& P) {
    TClippedLinesCoordList C(FProjection, FAccuracy);
    C.SetClipRect(InsideRect);
    C.ClipPoints(this);
    if (C.PointCount() < 2) return false;
    P = C.CalcCentroid();
    return true;
}

TGridArray TLinesCoordList::GetGridCells(double CellAlign) {
    if (FPointCount == 0 || !(CellAlign > 0)) return {};
    const TDRect B = BoundsRect();
    const double L = std::floor((B.Left - 1e-12) / CellAlign) * CellAlign;
    const double T = std::floor((B.Top - 1e-12) / CellAlign) * CellAlign;
    const double R = std::ceil((B.Right + 1e-12) / CellAlign) * CellAlign;
    const double Bo = std::ceil((B.Bottom + 1e-12) / CellAlign) * CellAlign;
    const int32_t Rows = int32_t(std::nearbyint((Bo - T - 1e-12) / CellAlign)) + 1;
    const int32_t Cols = int32_t(std::nearbyint((R - L - 1e-12) / CellAlign)) + 1;
    TGridArray G(size_t(Rows), std::vector<bool>(size_t(Cols), false));
    auto Mark = [&](double X, double Y) {
        const int32_t C = std::clamp(int32_t(std::floor((X - L) / CellAlign)), 0, Cols - 1);
        const int32_t Rw = std::clamp(int32_t(std::floor((Y - T) / CellAlign)), 0, Rows - 1);
        G[size_t(Rw)][size_t(C)] = true;
    };
    // Each segment is walked in steps of at most a quarter cell, so every cell it crosses is met.
    const TDPoint* P = FPointsMemory;
    int32_t S = 0;
    for (int32_t N : FParts) {
        for (int32_t I = S; I < S + N; ++I) {
            Mark(P[I].X, P[I].Y);
            if (I + 1 == S + N) break;
            const double Len = std::hypot(P[I + 1].X - P[I].X, P[I + 1].Y - P[I].Y);
            const int32_t Steps = int32_t(std::ceil(4 * Len / CellAlign));
            for (int32_t K = 1; K < Steps; ++K) {
                const double F = double(K) / Steps;
                Mark(P[I].X + F * (P[I + 1].X - P[I].X), P[I].Y + F * (P[I + 1].Y - P[I].Y));
            }
        }
        S += N;
    }
    if (FParts.empty()) Mark(P[0].X, P[0].Y);
    return G;
}

// --- the clipped line list ---------------------------------------------------------------------

void TClippedLinesCoordList::BeginPart() {
    TLinesCoordList::BeginPart();
    FFirstPoint = true;
}

void TClippedLinesCoordList::PutXY(double X, double Y) {
    const TDRect& R = FClipRect;
    const bool Inside = R.Left <= X && X <= R.Right && R.Top <= Y && Y <= R.Bottom;
    if (FFirstPoint) {
        FFirstPoint = false;
        if (Inside) TLinesCoordList::PutXY(X, Y, 0);
    } else {
        const TDLine L(PrevX, PrevY, X, Y);
        bool EntryFound, ExitFound;
        TDPoint Entry, Exit;
        if (Inside) {
            if (!PrevInside && DLineRectCrossings(L, R, EntryFound, ExitFound, Entry, Exit) && EntryFound)
                TLinesCoordList::PutXY(Entry.X, Entry.Y, 2);
            TLinesCoordList::PutXY(X, Y, 0);
        } else if (DLineRectCrossings(L, R, EntryFound, ExitFound, Entry, Exit)) {
            if (EntryFound) TLinesCoordList::PutXY(Entry.X, Entry.Y, 2);
            if (ExitFound) TLinesCoordList::PutXY(Exit.X, Exit.Y, 3);
            EndPart();
            BeginPart();
            FFirstPoint = false;
        }
    }
    PrevX = X;
    PrevY = Y;
    PrevInside = Inside;
}

void TClippedLinesCoordList::ClipPoints(TLinesCoordList* PointList) {
    const TDPoint* P = PointList->Points();
    int32_t S = 0;
    for (int32_t K = 0; K < PointList->PartCount(); ++K) {
        const int32_t N = PointList->Parts()[K];
        BeginPart();
        for (int32_t I = S; I < S + N; ++I) PutPoint(P[I]);
        EndPart();
        S += N;
    }
}

}  // namespace tarvik
