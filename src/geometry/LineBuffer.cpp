// Buffers of lines: the area within a distance of a line, on both sides (round ends and joins)
// or on one side (inner corners cut where the neighbouring segment runs, round outer corners,
// quarter-round ends). A two-sided
// join is the wedge of the 64-step circle on the outer side of the turn: the same union as the
// whole circle, with far fewer vertices to unite.
//
// Invariants: the caller's line is never changed; the buffer is built from a simplified copy
// (Douglas-Peucker at a hundredth of the radius). The buffer is the union of simple pieces
// (circles, segment rectangles or quadrilaterals, arcs); runs of pieces drawn one after the
// other are united at once, and the runs' unions pairwise in the order they were drawn,
// neighbours first, which gives the same union as merging the pieces one by one but keeps every
// operand small. Pieces a union cannot merge stay as further parts, so no piece is ever lost.
// A two-sided piece covers a run of segments at once where the line bends gently (its outline
// is then exactly the union of the segments' rectangles and wedges, see TRunJoins), so the
// unions see far fewer edges and none of the crossings between neighbouring rectangles.
// Distances and directions go through the coordinate system.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "geometry/AreaCoordList.h"
#include "geometry/LinesCoordList.h"

namespace tarvik {

namespace line_buffer {

// Unites B into A; a pair the union refuses keeps both as parts of A.
void Merge(TAreaCoordList* A, TAreaCoordList* B) {
    if (B->PartCount() == 0) return;
    if (!A->PolyBoolean(B, TClipOp::clUnion)) A->AddPoints(B, true);
}

// All pieces are drawn as parts of one list, in the order they follow the line. Runs of
// neighbouring pieces are united in one pass each (a run lies in a small neighbourhood, so its
// noding is local and cheap), then runs of those unions the same way, and what is left pairwise,
// level by level: a union of many long outlines in one pass tests containment against long
// rings, where a pair's boolean follows the outlines.
struct TPieces {
    static constexpr int32_t RunLength = 32, SecondRunLength = 8;
    std::unique_ptr<TAreaCoordList> List;
    TPieces(ICoordMeasure* Projection, double Accuracy) : List(new TAreaCoordList(Projection, Accuracy)) {
        List->BeginUpdate();
    }
    TAreaCoordList* Unite() {
        List->EndUpdate();
        ICoordMeasure* Projection = List->Projection();
        const double Accuracy = List->Accuracy();
        std::vector<std::unique_ptr<TAreaCoordList>> Runs;
        const TDPoint* P = List->Points();
        const int32_t N = List->PartCount();
        for (int32_t R = 0, S = 0; R < N;) {
            auto G = std::make_unique<TAreaCoordList>(Projection, Accuracy);
            G->BeginUpdate();
            for (int32_t K = 0; K < RunLength && R < N; ++K, S += List->Parts()[R], ++R) {
                G->BeginPart();
                for (int32_t I = S; I < S + List->Parts()[R]; ++I) G->PutPoint(P[I], 0);
                G->EndPart();
            }
            G->EndUpdate();
            G->UniteRings();
            Runs.push_back(std::move(G));
        }
        if (Runs.empty()) return List.release();
        size_t W = 0;
        for (size_t I = 0; I < Runs.size(); I += SecondRunLength) {
            const size_t End = std::min(Runs.size(), I + SecondRunLength);
            for (size_t J = I + 1; J < End; ++J) Runs[I]->AddPoints(Runs[J].get(), true);
            // A union that leaves nothing (no area at all) keeps the rings as they were.
            if (End > I + 1) Runs[I]->UniteRings(true);
            Runs[W++] = std::move(Runs[I]);
        }
        Runs.resize(W);
        while (Runs.size() > 1) {
            size_t W = 0;
            for (size_t I = 0; I < Runs.size(); I += 2) {
                if (I + 1 < Runs.size()) Merge(Runs[I].get(), Runs[I + 1].get());
                Runs[W++] = std::move(Runs[I]);
            }
            Runs.resize(W);
        }
        return Runs[0].release();
    }
};

// Cuts the convex Ring to the side of the line from A to B that a buffer on the left (Left) or
// on the right lies on.
void CutToSide(std::vector<TDPoint>& Ring, const TDPoint& A, const TDPoint& B, bool Left) {
    auto Side = [&](const TDPoint& P) {
        const double C = (B.X - A.X) * (P.Y - A.Y) - (B.Y - A.Y) * (P.X - A.X);
        return Left ? C : -C;
    };
    std::vector<TDPoint> Out;
    for (size_t I = 0; I < Ring.size(); ++I) {
        const TDPoint& P = Ring[I];
        const TDPoint& Q = Ring[(I + 1) % Ring.size()];
        const double SP = Side(P), SQ = Side(Q);
        if (SP >= 0) Out.push_back(P);
        if ((SP >= 0) != (SQ >= 0)) {
            const double T = SP / (SP - SQ);
            Out.push_back({P.X + T * (Q.X - P.X), P.Y + T * (Q.Y - P.Y)});
        }
    }
    Ring = std::move(Out);
}

// The corners of one segment's rectangle (A on the left, B on the right; 0 at its start, 1 at
// its end), its direction and the turn to the next segment (0 for the last).
struct TSegmentSides {
    TDPoint A0, A1, B0, B1;
    double Dir, Turn;
    bool Real;  // of non-zero length
};

// The outer wedge of the join at V after a segment in direction In turning by Turn, on the
// 64-step circle's own vertices; the same points whichever piece draws them.
template <typename TPointAt>
void PutWedge(TPointAt&& PointAt, const TDPoint& V, double Radius, double In, double Out, double Turn,
              std::vector<TDPoint>& Ring) {
    if (!(std::abs(Turn) > 1e-12)) return;
    const double Step = 2 * M_PI / 64;
    const double From = Turn > 0 ? In - M_PI / 2 : Out + M_PI / 2;
    const double To = From + std::abs(Turn);
    Ring.push_back(PointAt(V, Radius, From));
    for (double A = (std::floor(From / Step) + 1) * Step; A < To - 1e-9; A += Step)
        if (A > From + 1e-9) Ring.push_back(PointAt(V, Radius, A));
    Ring.push_back(PointAt(V, Radius, To));
}

// Whether the segment P-Q passes through the inside of the convex counter-clockwise
// quadrilateral Quad deeper than Eps; a segment along its border or touching it does not.
bool Intrudes(const TDPoint (&Quad)[4], const TDPoint& P, const TDPoint& Q, double Eps) {
    double T0 = 0, T1 = 1;
    for (int I = 0; I < 4; ++I) {
        const TDPoint &U = Quad[I], &W = Quad[(I + 1) % 4];
        const double L = std::hypot(W.X - U.X, W.Y - U.Y);
        if (!(L > 0)) return false;
        const double DP = ((W.X - U.X) * (P.Y - U.Y) - (W.Y - U.Y) * (P.X - U.X)) / L - Eps;
        const double DQ = ((W.X - U.X) * (Q.Y - U.Y) - (W.Y - U.Y) * (Q.X - U.X)) / L - Eps;
        if (DP <= 0 && DQ <= 0) return false;
        if (DP < 0) T0 = std::max(T0, DP / (DP - DQ));
        else if (DQ < 0) T1 = std::min(T1, DP / (DP - DQ));
        if (T0 >= T1) return false;
    }
    return true;
}

// A run of segments joined without a piece between them: at each inner corner the two offset
// edges meet at one point (the mitre), and the outer side keeps the wedge. The run's outline is
// the union of its segments' rectangles and wedges only while the mitres follow each other
// along every offset edge, the run's directions stay within less than a right angle (so that it
// cannot come back on itself), and no rectangle reaches out of the outline (where the line bends
// tighter than the radius, a rectangle's inner corner passes the chain of offsets); a join that
// would break one of the first two ends the run, and FirstIntrusion shortens a run that breaks
// the last. The pieces' union takes care of the rest.
struct TRunJoins {
    // Just under a right angle: the directions of the segments between any two points of the run
    // then lie within less than a right angle of the chord between them, so no chord meets the
    // line square at both ends and the run cannot come back within reach of itself.
    static constexpr double MaxSpread = 1.55;
    static constexpr size_t MaxJoins = 63;  // bounds the check of the outline against the rectangles
    std::vector<TDPoint> Mitre;  // per join of the run, on its inner side
    double Cum = 0, Low = 0, High = 0;
    double Along[2] = {0, 0};  // where the last mitre lies on the current segment's offset, left and right

    bool Join(const TSegmentSides& S, const TSegmentSides& T) {
        if (!S.Real || !T.Real || Mitre.size() >= MaxJoins) return false;
        const double C = Cum + S.Turn;
        if (!(std::max(High, C) - std::min(Low, C) <= MaxSpread)) return false;
        const bool Left = S.Turn > 0;
        const int Side = Left ? 0 : 1;
        TDPoint M;
        double Next = 0;
        if (std::abs(S.Turn) > 1e-9) {
            const TDPoint &P0 = Left ? S.A0 : S.B0, &P1 = Left ? S.A1 : S.B1;
            const TDPoint &R0 = Left ? T.A0 : T.B0, &R1 = Left ? T.A1 : T.B1;
            const double DX = P1.X - P0.X, DY = P1.Y - P0.Y, EX = R1.X - R0.X, EY = R1.Y - R0.Y;
            const double Den = DX * EY - DY * EX;
            if (!(std::abs(Den) > 0)) return false;
            const double U = ((R0.X - P0.X) * EY - (R0.Y - P0.Y) * EX) / Den;
            const double W = ((R0.X - P0.X) * DY - (R0.Y - P0.Y) * DX) / Den;
            if (!(U >= Along[Side] && U <= 1 && W >= 0 && W <= 1)) return false;
            M = TDPoint{P0.X + U * DX, P0.Y + U * DY};
            Next = W;
        } else {
            M = Left ? T.A0 : T.B0;
        }
        Mitre.push_back(M);
        Along[Side] = Next;
        Along[1 - Side] = 0;
        Cum = C;
        Low = std::min(Low, C);
        High = std::max(High, C);
        return true;
    }
};

// The outline of segments A to B joined as Joins found: forward along the right side, round
// the far end (with the wedge of the join there when the line goes on), back along the left.
// Owner gives each point the segment it belongs to (a join's points the later segment, the far
// end's the last), so that an edge belongs to the segments of its two ends.
template <typename TWedge>
void DrawRun(const std::vector<TSegmentSides>& Sides, const TRunJoins& Joins, int32_t A, int32_t B, bool GoesOn,
             TWedge&& Wedge, std::vector<TDPoint>& Ring, std::vector<int32_t>& Owner) {
    auto Own = [&](int32_t K) { Owner.resize(Ring.size(), K); };
    Ring.push_back(Sides[size_t(A)].B0);
    Own(A);
    for (int32_t K = A; K < B; ++K) {
        const TSegmentSides& S = Sides[size_t(K)];
        if (S.Turn > 1e-9) {
            Ring.push_back(S.B1);
            Own(K);
            Wedge(K, Ring);
            Own(K + 1);
        } else if (S.Turn < -1e-9) {
            Ring.push_back(Joins.Mitre[size_t(K - A)]);
            Own(K + 1);
        }
    }
    const TSegmentSides& E = Sides[size_t(B)];
    Ring.push_back(E.B1);
    if (GoesOn) Wedge(B, Ring);
    Ring.push_back(E.A1);
    Own(B);
    for (int32_t K = B - 1; K >= A; --K) {
        const TSegmentSides& S = Sides[size_t(K)];
        if (S.Turn < -1e-9) {
            Wedge(K, Ring);
            Own(K + 1);
            Ring.push_back(S.A1);
            Own(K);
        } else if (S.Turn > 1e-9) {
            Ring.push_back(Joins.Mitre[size_t(K - A)]);
            Own(K + 1);
        }
    }
    Ring.push_back(Sides[size_t(A)].A0);
    Own(A);
}

// The last segment a run from A may keep so that no edge of its outline Ring passes through a
// rectangle of a segment it does not belong to, or -1 when none does.
int32_t FirstIntrusion(const std::vector<TSegmentSides>& Sides, int32_t A, int32_t B, const std::vector<TDPoint>& Ring,
                       const std::vector<int32_t>& Owner, double Eps) {
    const size_t N = Ring.size();
    for (int32_t K = A; K <= B; ++K) {
        const TSegmentSides& S = Sides[size_t(K)];
        const TDPoint Quad[4] = {S.B0, S.B1, S.A1, S.A0};
        const double X0 = std::min({S.B0.X, S.B1.X, S.A1.X, S.A0.X}), X1 = std::max({S.B0.X, S.B1.X, S.A1.X, S.A0.X});
        const double Y0 = std::min({S.B0.Y, S.B1.Y, S.A1.Y, S.A0.Y}), Y1 = std::max({S.B0.Y, S.B1.Y, S.A1.Y, S.A0.Y});
        for (size_t I = 0; I < N; ++I) {
            const size_t J = I + 1 < N ? I + 1 : 0;
            if (Owner[I] == K || Owner[J] == K) continue;
            const TDPoint &P = Ring[I], &Q = Ring[J];
            if (std::max(P.X, Q.X) < X0 || std::min(P.X, Q.X) > X1 || std::max(P.Y, Q.Y) < Y0 ||
                std::min(P.Y, Q.Y) > Y1)
                continue;
            if (!Intrudes(Quad, P, Q, Eps)) continue;
            const int32_t Lo = std::min(Owner[I], Owner[J]);
            return Lo > K ? Lo - 1 : K - 1;
        }
    }
    return -1;
}

}  // namespace line_buffer

using namespace line_buffer;

TAreaCoordList* TLinesCoordList::CreateBuffer(double Radius) {
    if (FPointCount == 0) return nullptr;
    TLinesCoordList Line(FProjection, FAccuracy);
    Line.Assign(this);
    Line.GeneralizeDouglas(Radius / 100);
    // A join is a few circle steps besides the four corners; the caps are whole circles.
    TPieces Pieces(FProjection, FAccuracy);
    Pieces.List->Grow(Line.PointCount() * 12 + 160);
    TAreaCoordList* List = Pieces.List.get();
    const TDPoint* Q = Line.Points();
    // A lone point (no part) still gets its circle.
    if (Line.PartCount() == 0) List->DrawCircle(Q[0], Radius, 64);
    std::vector<TSegmentSides> Sides;
    std::vector<TDPoint> Ring;
    std::vector<int32_t> Owner;
    // Deeper than rounding; a false intrusion only shortens a run.
    const double Eps = Radius * 1e-9;
    int32_t First = 0;
    for (int32_t N : Line.FParts) {
        List->DrawCircle(Q[First], Radius, 64);
        if (N >= 2) {
            const int32_t Count = N - 1;
            Sides.resize(size_t(Count));
            for (int32_t K = 0; K < Count; ++K) {
                TSegmentSides& S = Sides[size_t(K)];
                const TDPoint &P0 = Q[First + K], &P1 = Q[First + K + 1];
                S.Dir = DirectionTo(P0, P1);
                S.A0 = PointAt(P0, Radius, S.Dir + M_PI / 2);
                S.B0 = PointAt(P0, Radius, S.Dir - M_PI / 2);
                S.A1 = PointAt(P1, Radius, S.Dir + M_PI / 2);
                S.B1 = PointAt(P1, Radius, S.Dir - M_PI / 2);
                S.Turn = K + 1 < Count ? std::remainder(DirectionTo(P1, Q[First + K + 2]) - S.Dir, 2 * M_PI) : 0;
                S.Real = !SameDPoint(P0, P1);
            }
            auto Wedge = [&](int32_t K, std::vector<TDPoint>& Out) {
                PutWedge([&](const TDPoint& V, double D, double Dir) { return PointAt(V, D, Dir); }, Q[First + K + 1],
                         Radius, Sides[size_t(K)].Dir, Sides[size_t(K + 1)].Dir, Sides[size_t(K)].Turn, Out);
            };
            for (int32_t A = 0; A < Count;) {
                TRunJoins Joins;
                int32_t B = A;
                while (B + 1 < Count && Joins.Join(Sides[size_t(B)], Sides[size_t(B + 1)])) ++B;
                for (;;) {
                    Ring.clear();
                    Owner.clear();
                    DrawRun(Sides, Joins, A, B, B + 1 < Count, Wedge, Ring, Owner);
                    const int32_t Shorter = FirstIntrusion(Sides, A, B, Ring, Owner, Eps);
                    if (Shorter < 0) break;
                    B = Shorter;
                }
                List->BeginPart();
                for (const TDPoint& P : Ring) List->PutPoint(P, 0);
                List->EndPart();
                A = B + 1;
            }
            List->DrawCircle(Q[First + N - 1], Radius, 64);
        }
        First += N;
    }
    return Pieces.Unite();
}

TAreaCoordList* TLinesCoordList::CreateBuffer(double Radius, TBufferType BufferType) {
    if (FPointCount == 0) return nullptr;
    TLinesCoordList Line(FProjection, FAccuracy);
    Line.Assign(this);
    Line.GeneralizeDouglas(Radius / 100);
    const bool Left = BufferType == TBufferType::bufLeft;
    const double HalfPi = M_PI / 2;
    // A join is a few circle steps besides the four corners; the caps are whole circles.
    TPieces Pieces(FProjection, FAccuracy);
    Pieces.List->Grow(Line.PointCount() * 12 + 160);
    auto NewPiece = [&]() -> TAreaCoordList* { return Pieces.List.get(); };
    const TDPoint* All = Line.Points();
    int32_t First = 0;
    for (int32_t N : Line.FParts) {
        const TDPoint* Q = All + First;
        First += N;
        if (N < 2) continue;
        const bool Closed = N > 2 && SameDPoint(Q[0], Q[N - 1]);
        auto Angle = [&](int32_t A, int32_t B, int32_t C) {
            return VertexAngle(Q[A].X, Q[A].Y, Q[B].X, Q[B].Y, Q[C].X, Q[C].Y);
        };
        double S, R, SFirst = 0, RFirst = 0;
        // The start of the segment before the current one (for a closed part, of the closing one).
        TDPoint Before = Closed ? Q[N - 2] : Q[0];
        double D = DirectionTo(Q[0], Q[1]);
        if (Closed) {
            R = DirectionTo(Q[N - 2], Q[0]);
            S = Angle(N - 2, 0, 1);
            SFirst = S;
            RFirst = D;
        } else {
            // These make the first join draw the start cap on the buffered side.
            S = Left ? HalfPi : -HalfPi;
            R = D + S;
        }
        for (int32_t K = 0; K + 1 < N; ++K) {
            const double L = DPointDistance(Q[K], Q[K + 1]);
            if (L <= 1e-12) continue;
            const double RPrev = R;
            R = D;
            if (Left && S > 0)
                NewPiece()->DrawArc(Q[K], Radius, 4, RPrev + HalfPi, -(M_PI - S));
            else if (!Left && S < 0)
                NewPiece()->DrawArc(Q[K], Radius, 4, R - HalfPi, -(S + M_PI));
            double SNext;
            if (K + 2 < N) {
                SNext = Angle(K, K + 1, K + 2);
                D = DirectionTo(Q[K + 1], Q[K + 2]);
            } else if (Closed) {
                SNext = SFirst;
                D = RFirst;
            } else {
                SNext = Left ? HalfPi : -HalfPi;
                D = R - SNext;
            }
            // The segment's band on the buffered side, cut at an inner corner by the line of the
            // neighbouring segment so that it stays on the buffered side of that segment too.
            // Where the mitre of the corner fits on the segment this is the mitred quadrilateral
            // and a triangle that the neighbour's band covers anyway; where it does not fit, the
            // cut still leaves the part of the band the neighbour does not cover.
            const double Side = Left ? R + HalfPi : R - HalfPi;
            std::vector<TDPoint> Ring;
            if (Left) Ring = {PointAt(Q[K], Radius, Side), PointAt(Q[K + 1], Radius, Side), Q[K + 1], Q[K]};
            else Ring = {PointAt(Q[K + 1], Radius, Side), PointAt(Q[K], Radius, Side), Q[K], Q[K + 1]};
            const bool InnerA = Left ? S < -1e-12 : S > 1e-12;
            const bool InnerB = Left ? SNext < -1e-12 : SNext > 1e-12;
            if (InnerA) CutToSide(Ring, Before, Q[K], Left);
            if (InnerB) CutToSide(Ring, Q[K + 1], K + 2 < N ? Q[K + 2] : Q[1], Left);
            Before = Q[K];
            TAreaCoordList* Piece = NewPiece();
            Piece->BeginPart();
            for (const TDPoint& P : Ring) Piece->PutPoint(P, 0);
            Piece->EndPart();
            S = SNext;
        }
        if (!Closed) NewPiece()->DrawArc(Q[N - 1], Radius, 4, Left ? R + HalfPi : R, -HalfPi);
    }
    return Pieces.Unite();
}

}  // namespace tarvik
