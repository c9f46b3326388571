// Reshaping of areas: generalization by fitted lines joined at their crossings, Catmull-Rom
// densification of rings, and the subdivision of a one-ring area along a dividing line.
//
// Invariants: each operation replaces the rings by one Assign from a fresh list, so the change
// event fires once, or leaves the area untouched. Rings stay closed (the area list closes every
// ring it builds) and keep their orientation. Subdivide hands back one piece and keeps the
// other only when the dividing line crosses the ring exactly twice; the two pieces share the
// crossing points and together hold every vertex of the ring.
#include <cmath>
#include <memory>
#include <vector>

#include "geometry/AreaCoordList.h"
#include "geometry/FittedLines.h"

namespace tarvik {

namespace area_reshaping {

int Sign(double D) { return std::abs(D) <= 1e-12 ? 0 : (D > 0 ? 1 : -1); }

// Fits points [First, Last] along X (or along Y with OnY); Error is the mean squared residual.
bool Fit(const TDPoint* P, int32_t First, int32_t Last, bool OnY, TFittedLine& L, double& Error) {
    const int32_t N = Last - First + 1;
    double MU = 0, MV = 0;
    for (int32_t K = First; K <= Last; ++K) {
        MU += OnY ? P[K].Y : P[K].X;
        MV += OnY ? P[K].X : P[K].Y;
    }
    MU /= N;
    MV /= N;
    double Suu = 0, Suv = 0;
    for (int32_t K = First; K <= Last; ++K) {
        const double U = (OnY ? P[K].Y : P[K].X) - MU, V = (OnY ? P[K].X : P[K].Y) - MV;
        Suu += U * U;
        Suv += U * V;
    }
    if (!(Suu > 0)) return false;
    L.Valid = true;
    L.OnY = OnY;
    L.Slope = Suv / Suu;
    L.Intercept = MV - L.Slope * MU;
    double Sum = 0;
    for (int32_t K = First; K <= Last; ++K) {
        const double R = (OnY ? P[K].X : P[K].Y) - (L.Slope * (OnY ? P[K].Y : P[K].X) + L.Intercept);
        Sum += R * R;
    }
    Error = Sum / N;
    return true;
}

}  // namespace area_reshaping

using namespace area_reshaping;

void TAreaCoordList::Generalize(double MaxError) {
    const double E2 = MaxError * MaxError;
    std::unique_ptr<TAreaCoordList> R(new TAreaCoordList(FProjection, FAccuracy));
    const TDPoint* P = FPointsMemory;
    int32_t S = 0;
    for (int32_t Count : FParts) {
        const int32_t E = S + Count;
        std::vector<TDPoint> Out;
        bool Skipped = false, Wrapped = false, PrevFitted = false;
        int32_t FirstRunEnd = -1;
        TDPoint PrevStart{}, PrevEnd{};
        size_t SecondIndex = 0;
        int32_t I = S, End = E;
        while (I < End) {
            if (I + 1 >= End) {
                ++I;
            } else {
                const int SX = Sign(P[I + 1].X - P[I].X), SY = Sign(P[I + 1].Y - P[I].Y);
                bool BrokenX = SX == 0, BrokenY = SY == 0;
                int32_t N = 1;
                double Error = 0;
                TFittedLine Line, Kept;
                while (I + N < End && Error <= E2 && !(BrokenX && BrokenY)) {
                    Kept = Line;
                    ++N;
                    if (I + N >= End) break;
                    const int DX = Sign(P[I + N].X - P[I + N - 1].X), DY = Sign(P[I + N].Y - P[I + N - 1].Y);
                    if (DX == 0 || DX != SX) BrokenX = true;
                    if (DY == 0 || DY != SY) BrokenY = true;
                    Line = TFittedLine{};
                    Error = 0;
                    // While the run is monotonic in X it is fitted as Y over X; else over Y.
                    if (!BrokenX) Fit(P, I, I + N, false, Line, Error);
                    else if (!BrokenY) Fit(P, I, I + N, true, Line, Error);
                    else Error = E2 + 1;
                }
                if (N <= 1) {
                    ++I;
                } else if (!Skipped && !Wrapped) {
                    // The first run waits for the wrap-around, so the ring's start is fitted too.
                    Skipped = true;
                    I += N - 1;
                    FirstRunEnd = I;
                } else {
                    TDPoint A, B;
                    const bool Fitted = N > 2 && Kept.Valid;
                    if (!Fitted) {
                        A = P[I];
                        B = P[I + 1];
                        ++I;
                    } else {
                        A = FittedLineFoot(Kept, P[I]);
                        B = FittedLineFoot(Kept, P[I + N - 1]);
                        I += N - 1;
                    }
                    const size_t Before = Out.size();
                    if (Out.empty() || (!Fitted && !PrevFitted)) {
                        Out.push_back(A);
                    } else {
                        TDPoint X;
                        if (CrossFittedLines(PrevStart, PrevEnd, A, B, X) && WithinXY(X, PrevEnd, MaxError) && WithinXY(X, A, MaxError)) {
                            Out.push_back(X);
                        } else {
                            Out.push_back(PrevEnd);
                            Out.push_back(A);
                        }
                    }
                    if (Before <= 1 && Out.size() > 1 && SecondIndex == 0) SecondIndex = 1;
                    PrevFitted = Fitted;
                    PrevStart = A;
                    PrevEnd = B;
                }
            }
            if (!Wrapped && I >= End) {
                I = S;
                End = FirstRunEnd;
                Wrapped = true;
            }
        }
        if (!Out.empty()) {
            if (SecondIndex > 0) {
                TDPoint J;
                if (CrossFittedLines(Out[0], Out[SecondIndex], PrevStart, PrevEnd, J) && WithinXY(J, Out[0], MaxError) &&
                    WithinXY(J, PrevEnd, MaxError))
                    Out[0] = J;
            }
            R->BeginPart();
            for (const TDPoint& Q : Out) R->PutPoint(Q, 0);
            R->EndPart();
        }
        S = E;
    }
    Assign(R.get());
}

void TAreaCoordList::CatmullRomSmooth(double Resolution) {
    std::unique_ptr<TAreaCoordList> R(static_cast<TAreaCoordList*>(CreateSame()));
    int32_t S = 0;
    for (int32_t N : FParts) {
        const TDPoint* P = FPointsMemory + S;
        R->BeginPart();
        for (int32_t I = 0; I + 1 < N; ++I) {
            R->PutPoint(P[I], 0);
            if (N <= 3) continue;
            const double D = Distance(P[I].X, P[I].Y, P[I + 1].X, P[I + 1].Y, true);
            if (!(D > Resolution)) continue;
            const int32_t M = int32_t(std::nearbyint(D / Resolution));
            // Around the ring: before the first point comes the last real point, after the
            // closing point the second.
            const TDPoint& Pp = I == 0 ? P[N - 2] : P[I - 1];
            const TDPoint& Pn = I + 2 <= N - 1 ? P[I + 2] : P[1];
            for (int32_t K = 1; K < M; ++K) R->PutPoint(CatmullRomPoint(Pp, P[I], P[I + 1], Pn, double(K) / M), 0);
        }
        R->EndPart();
        S += N;
    }
    Assign(R.get());
}

TAreaCoordList* TAreaCoordList::Subdivide(TLinesCoordList* Division) {
    if (!Division || PartCount() != 1) return nullptr;
    TCoordList Crossings(FProjection, FAccuracy);
    if (!IntersectsWith(Division, FAccuracy, &Crossings) || Crossings.PointCount() != 2) return nullptr;
    TDPoint P = Crossings.Points()[0], Q = Crossings.Points()[1];
    const TNearTests Tests{TNearTest::ntPoints, TNearTest::ntLines};
    auto Locate = [&](TCoordList* L, TDPoint Pt, int32_t& Pos) {
        double Buffer = FAccuracy;
        Pos = 0;
        return L->SnapPoint(Pt, Buffer, Tests, -10000000, &Pos, false);
    };
    int32_t RP, RQ, DP, DQ;
    if (!Locate(this, P, RP) || !Locate(this, Q, RQ)) return nullptr;
    if (std::abs(RQ) < std::abs(RP)) {
        std::swap(P, Q);
        std::swap(RP, RQ);
    }
    if (!Locate(Division, P, DP) || !Locate(Division, Q, DQ)) return nullptr;
    // The division vertices strictly between the two crossings, from P's side to Q's side.
    std::vector<int32_t> Between;
    if (std::abs(DP) < std::abs(DQ)) {
        for (int32_t K = DP < 0 ? -DP - 1 + 1 : DP + 1; K <= (DQ < 0 ? -DQ - 1 : DQ - 1); ++K) Between.push_back(K);
    } else {
        for (int32_t K = DP < 0 ? -DP - 1 : DP - 1; K >= (DQ < 0 ? -DQ - 1 + 1 : DQ + 1); --K) Between.push_back(K);
    }
    const TDPoint* V = FPointsMemory;
    const TDPoint* D = Division->Points();
    const int32_t N = FParts[0];
    // A segment position -i-1 stands for the vertex after P: index i + 1.
    const int32_t IP = RP < 0 ? -RP - 1 + 1 : RP, IQ = RQ < 0 ? -RQ - 1 + 1 : RQ;
    std::vector<TDPoint> Inner;
    for (int32_t K : Between)
        if (PointInArea(D[K])) Inner.push_back(D[K]);
    std::unique_ptr<TAreaCoordList> First(new TAreaCoordList(FProjection, FAccuracy));
    First->BeginPart();
    if (RP < 0) First->PutPoint(P, 0);
    for (int32_t K = IP; K < IQ; ++K) First->PutPoint(V[K], 0);
    First->PutPoint(RQ < 0 ? Q : V[RQ], 0);
    for (auto It = Inner.rbegin(); It != Inner.rend(); ++It) First->PutPoint(*It, 0);
    First->EndPart();
    std::unique_ptr<TAreaCoordList> Second(new TAreaCoordList(FProjection, FAccuracy));
    Second->BeginPart();
    if (RQ < 0) Second->PutPoint(Q, 0);
    for (int32_t K = IQ; K < N; ++K) Second->PutPoint(V[K], 0);
    for (int32_t K = 0; K < IP; ++K) Second->PutPoint(V[K], 0);
    Second->PutPoint(RP < 0 ? P : V[RP], 0);
    for (const TDPoint& X : Inner) Second->PutPoint(X, 0);
    Second->EndPart();
    Assign(Second.get());
    return First.release();
}

}  // namespace tarvik
