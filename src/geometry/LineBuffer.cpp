// Buffers of lines: the area within a distance of a line, on both sides (round ends and joins)
// or on one side (mitred inner corners, round outer corners, quarter-round ends). A two-sided
// join is the wedge of the 64-step circle on the outer side of the turn: the same union as the
// whole circle, with far fewer vertices to unite.
//
// Invariants: the caller's line is never changed; the buffer is built from a simplified copy
// (Douglas-Peucker at a hundredth of the radius). The buffer is the union of simple pieces
// (circles, segment rectangles or quadrilaterals, arcs); the pieces are united pairwise in the
// order they were drawn, neighbours first, which gives the same union as merging them one by
// one but keeps every operand small. A piece the union cannot merge is appended as a further
// part, so no piece is ever lost. Distances and directions go through the coordinate system.
#include <cmath>
#include <memory>
#include <vector>

#include "geometry/AreaCoordList.h"
#include "geometry/LinesCoordList.h"

namespace tarvik {

namespace line_buffer {

using TPieces = std::vector<std::unique_ptr<TAreaCoordList>>;

// Unites B into A; a pair the union refuses keeps both as parts of A.
void Merge(TAreaCoordList* A, TAreaCoordList* B) {
    if (B->PartCount() == 0) return;
    if (!A->PolyBoolean(B, TClipOp::clUnion)) A->AddPoints(B, true);
}

// The union of all pieces, taken pairwise level by level.
TAreaCoordList* UnitePieces(TPieces& Pieces, TCustomProjection* Projection, double Accuracy) {
    if (Pieces.empty()) return new TAreaCoordList(Projection, Accuracy);
    while (Pieces.size() > 1) {
        size_t W = 0;
        for (size_t I = 0; I < Pieces.size(); I += 2) {
            if (I + 1 < Pieces.size()) Merge(Pieces[I].get(), Pieces[I + 1].get());
            Pieces[W++] = std::move(Pieces[I]);
        }
        Pieces.resize(W);
    }
    return Pieces[0].release();
}

}  // namespace line_buffer

using namespace line_buffer;

TAreaCoordList* TLinesCoordList::CreateBuffer(double Radius) {
    if (FPointCount == 0) return nullptr;
    TLinesCoordList Line(FProjection, FAccuracy);
    Line.Assign(this);
    Line.GeneralizeDouglas(Radius / 100);
    TPieces Pieces;
    auto NewPiece = [&]() -> TAreaCoordList* {
        Pieces.emplace_back(new TAreaCoordList(FProjection, FAccuracy));
        return Pieces.back().get();
    };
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
    return UnitePieces(Pieces, FProjection, FAccuracy);
}

TAreaCoordList* TLinesCoordList::CreateBuffer(double Radius, TBufferType BufferType) {
    if (FPointCount == 0) return nullptr;
    TLinesCoordList Line(FProjection, FAccuracy);
    Line.Assign(this);
    Line.GeneralizeDouglas(Radius / 100);
    const bool Left = BufferType == TBufferType::bufLeft;
    const double HalfPi = M_PI / 2;
    TPieces Pieces;
    auto NewPiece = [&]() -> TAreaCoordList* {
        Pieces.emplace_back(new TAreaCoordList(FProjection, FAccuracy));
        return Pieces.back().get();
    };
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
            // A corner on the inner side of a turn is the mitre point on the bisector; it is
            // left out when the segment is shorter than the mitre's reach.
            bool HasA = true, HasB = true, MitreA = false, MitreB = false;
            double TA = 0, TB = 0;
            TDPoint A, B;
            const bool InnerA = Left ? S < -1e-12 : S > 1e-12;
            const bool InnerB = Left ? SNext < -1e-12 : SNext > 1e-12;
            const double Side = Left ? R + HalfPi : R - HalfPi;
            if (InnerA) {
                TA = Radius / std::tan(std::abs(S) / 2);
                MitreA = HasA = TA < L;
                if (HasA) A = PointAt(Q[K], Radius / std::sin(std::abs(S) / 2), R - S / 2);
            } else {
                A = PointAt(Q[K], Radius, Side);
            }
            if (InnerB) {
                TB = Radius / std::tan(std::abs(SNext) / 2);
                MitreB = HasB = TB < L;
                if (HasB) B = PointAt(Q[K + 1], Radius / std::sin(std::abs(SNext) / 2), R + M_PI + SNext / 2);
            } else {
                B = PointAt(Q[K + 1], Radius, Side);
            }
            // Two mitres that cross are put in the opposite order.
            const bool Swap = MitreA && MitreB && TA + TB > L;
            std::vector<TDPoint> Ring;
            auto Corners = [&](bool AFirst) {
                if (AFirst) {
                    if (HasA) Ring.push_back(A);
                    if (HasB) Ring.push_back(B);
                } else {
                    if (HasB) Ring.push_back(B);
                    if (HasA) Ring.push_back(A);
                }
            };
            if (Left) {
                Corners(!Swap);
                Ring.push_back(Q[K + 1]);
                Ring.push_back(Q[K]);
            } else {
                Corners(Swap);
                Ring.push_back(Q[K]);
                Ring.push_back(Q[K + 1]);
            }
            TAreaCoordList* Piece = NewPiece();
            Piece->BeginPart();
            for (const TDPoint& P : Ring) Piece->PutPoint(P, 0);
            Piece->EndPart();
            S = SNext;
        }
        if (!Closed) NewPiece()->DrawArc(Q[N - 1], Radius, 4, Left ? R + HalfPi : R, -HalfPi);
    }
    return UnitePieces(Pieces, FProjection, FAccuracy);
}

}  // namespace tarvik
