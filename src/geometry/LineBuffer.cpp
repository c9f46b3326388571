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
    auto NewPiece = [&]() -> TAreaCoordList* { return Pieces.List.get(); };
    const TDPoint* Q = Line.Points();
    // A lone point (no part) still gets its circle.
    if (Line.PartCount() == 0) NewPiece()->DrawCircle(Q[0], Radius, 64);
    const double Step = 2 * M_PI / 64;
    int32_t First = 0;
    for (int32_t N : Line.FParts) {
        NewPiece()->DrawCircle(Q[First], Radius, 64);
        for (int32_t K = First; K + 1 < First + N; ++K) {
            if (K + 2 == First + N) {
                NewPiece()->DrawRectangle(Q[K], Q[K + 1], Radius, TBufferType::bufBoth);
                NewPiece()->DrawCircle(Q[K + 1], Radius, 64);
                continue;
            }
            // The segment's rectangle with the join at its far end. The two rectangles at a
            // vertex already cover the circle's inner side; only the wedge on the outer side of
            // the turn, between the rectangles' corners, adds to the union, and it follows the
            // 64-step circle's own vertices. It closes the rectangle's far side through the
            // vertex's disk, so the piece stays one simple ring.
            const double In = DirectionTo(Q[K], Q[K + 1]), Out = DirectionTo(Q[K + 1], Q[K + 2]);
            const double Turn = std::remainder(Out - In, 2 * M_PI);
            const TDPoint A0 = PointAt(Q[K], Radius, In + M_PI / 2), B0 = PointAt(Q[K], Radius, In - M_PI / 2);
            const TDPoint A1 = PointAt(Q[K + 1], Radius, In + M_PI / 2), B1 = PointAt(Q[K + 1], Radius, In - M_PI / 2);
            TAreaCoordList* W = NewPiece();
            W->BeginPart();
            W->PutPoint(B0, 0);
            W->PutPoint(B1, 0);
            if (std::abs(Turn) > 1e-12) {
                const double From = Turn > 0 ? In - M_PI / 2 : Out + M_PI / 2;
                const double To = From + std::abs(Turn);
                W->PutPoint(PointAt(Q[K + 1], Radius, From), 0);
                for (double A = (std::floor(From / Step) + 1) * Step; A < To - 1e-9; A += Step)
                    if (A > From + 1e-9) W->PutPoint(PointAt(Q[K + 1], Radius, A), 0);
                W->PutPoint(PointAt(Q[K + 1], Radius, To), 0);
            }
            W->PutPoint(A1, 0);
            W->PutPoint(A0, 0);
            W->EndPart();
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
