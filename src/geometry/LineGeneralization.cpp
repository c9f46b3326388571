// Generalization and smoothing of lines: line fitting over runs, Douglas-Peucker, round-off to a
// grid and Catmull-Rom densification.
//
// Invariants: each operation reads only completed parts, builds the new geometry in a fresh list
// through the ordinary part operations (which drop repeated points and parts of fewer than two
// points) and replaces the line by one Assign, so the change event fires once. Douglas-Peucker
// keeps both ends of every part and, of the points between, exactly those the recursive rule
// needs, measuring each point's distance to the chord segment; it runs on an explicit stack so that no part length can exhaust the call stack. The
// fit of a run is always taken along the axis of the run's larger spread, so vertical and
// horizontal runs stay straight.
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "geometry/FittedLines.h"
#include "geometry/LinesCoordList.h"
#include "geometry/MathX.h"

namespace tarvik {

namespace line_generalization {

// Fits points [First, Last]; Error is the mean squared residual along the fitted coordinate.
// A fit that cannot be made (no spread) leaves Fit as it is with error 0.
void FitRun(const TDPoint* P, int32_t First, int32_t Last, TFittedLine& Fit, double& Error) {
    const int32_t N = Last - First + 1;
    double MX = 0, MY = 0;
    for (int32_t K = First; K <= Last; ++K) {
        MX += P[K].X;
        MY += P[K].Y;
    }
    MX /= N;
    MY /= N;
    double Sxx = 0, Syy = 0, Sxy = 0;
    for (int32_t K = First; K <= Last; ++K) {
        const double DX = P[K].X - MX, DY = P[K].Y - MY;
        Sxx += DX * DX;
        Syy += DY * DY;
        Sxy += DX * DY;
    }
    // The regression runs along the coordinate of larger spread: fitting y on x for a nearly
    // vertical run (or x on y for a nearly horizontal one) gives a slope that explodes.
    const bool OnY = Syy > Sxx;
    const double Den = OnY ? Syy : Sxx;
    if (!(Den > 0)) {
        Error = 0;
        return;
    }
    Fit.Valid = true;
    Fit.OnY = OnY;
    Fit.Slope = Sxy / Den;
    Fit.Intercept = OnY ? MX - Fit.Slope * MY : MY - Fit.Slope * MX;
    double Sum = 0;
    for (int32_t K = First; K <= Last; ++K) {
        const double R = OnY ? P[K].X - (Fit.Slope * P[K].Y + Fit.Intercept) : P[K].Y - (Fit.Slope * P[K].X + Fit.Intercept);
        Sum += R * R;
    }
    Error = Sum / N;
}

// Marks in Keep the points of [A, B] that Douglas-Peucker keeps with squared tolerance T2.
void DouglasPeucker(const TDPoint* P, int32_t A, int32_t B, double T2, std::vector<char>& Keep) {
    std::vector<std::pair<int32_t, int32_t>> Stack{{A, B}};
    Keep[A] = Keep[B] = 1;
    while (!Stack.empty()) {
        auto [L, R] = Stack.back();
        Stack.pop_back();
        if (R <= L + 1) continue;
        const TDPoint& PA = P[L];
        const TDPoint& PB = P[R];
        const double G = (PB.X - PA.X) * (PB.X - PA.X) + (PB.Y - PA.Y) * (PB.Y - PA.Y);
        double H = -1;
        int32_t M = -1;
        if (G >= 1e-12) {
            // The distance to the chord as a segment, not as an infinite line: a spike that
            // runs on beyond the chord's end is a feature to keep.
            const double DX = PB.X - PA.X, DY = PB.Y - PA.Y;
            for (int32_t K = L + 1; K < R; ++K) {
                const double KX = P[K].X - PA.X, KY = P[K].Y - PA.Y;
                const double Dot = KX * DX + KY * DY;
                double V;
                if (Dot <= 0) {
                    V = KX * KX + KY * KY;
                } else if (Dot >= G) {
                    const double EX = P[K].X - PB.X, EY = P[K].Y - PB.Y;
                    V = EX * EX + EY * EY;
                } else {
                    const double Cross = KX * DY - KY * DX;
                    V = Cross * Cross / G;
                }
                if (V > H) {
                    H = V;
                    M = K;
                }
            }
        } else {
            for (int32_t K = L + 1; K < R; ++K) {
                const double V = (P[K].X - PA.X) * (P[K].X - PA.X) + (P[K].Y - PA.Y) * (P[K].Y - PA.Y);
                if (V > H) {
                    H = V;
                    M = K;
                }
            }
        }
        if (!(H > T2)) continue;
        Keep[M] = 1;
        Stack.push_back({M, R});
        Stack.push_back({L, M});
    }
}

}  // namespace line_generalization

using namespace line_generalization;

TDPoint CatmullRomPoint(const TDPoint& P0, const TDPoint& P1, const TDPoint& P2, const TDPoint& P3, double T) {
    const double T2 = T * T, T3 = T2 * T;
    auto C = [&](double V0, double V1, double V2, double V3) {
        return 0.5 * (2 * V1 + (V2 - V0) * T + (2 * V0 - 5 * V1 + 4 * V2 - V3) * T2 + (3 * V1 - V0 - 3 * V2 + V3) * T3);
    };
    return TDPoint{C(P0.X, P1.X, P2.X, P3.X), C(P0.Y, P1.Y, P2.Y, P3.Y)};
}

void TLinesCoordList::GeneralizeDouglas(double MaxError, int32_t* OldCount, int32_t* NewCount) {
    // The tolerance in map units at the line's halfway point, along a diagonal; without a
    // coordinate system map units are distance units.
    double T2 = MaxError * MaxError;
    if (FProjection) {
        const TDPoint C = CalcCentroid();
        T2 = DPointDistanceSqr(C, PointAt(C, MaxError, -M_PI / 4));
    }
    std::unique_ptr<TLinesCoordList> R(new TLinesCoordList(FProjection, FAccuracy));
    std::vector<char> Keep(static_cast<size_t>(CompletedCount()), 0);
    int32_t S = 0, Kept = 0;
    for (int32_t N : FParts) {
        DouglasPeucker(FPointsMemory, S, S + N - 1, T2, Keep);
        S += N;
    }
    for (char K : Keep) Kept += K;
    R->Grow(Kept);
    S = 0;
    for (int32_t N : FParts) {
        R->BeginPart();
        for (int32_t K = S; K < S + N; ++K)
            if (Keep[K]) R->PutPoint(FPointsMemory[K], 0);
        R->EndPart();
        S += N;
    }
    if (OldCount) *OldCount += FPointCount;
    if (NewCount) *NewCount += R->PointCount();
    Assign(R.get());
}

void TLinesCoordList::GeneralizeRoundoff(double Factor, int32_t* OldCount, int32_t* NewCount) {
    std::unique_ptr<TCoordList> R(CreateSame());
    int32_t S = 0;
    for (int32_t N : FParts) {
        R->BeginPart();
        TDPoint Prev{};
        for (int32_t K = S; K < S + N; ++K) {
            const TDPoint P{double(RoundToMultiple(FPointsMemory[K].X, Factor)),
                            double(RoundToMultiple(FPointsMemory[K].Y, Factor))};
            if (K == S || P.X != Prev.X || P.Y != Prev.Y) R->PutPoint(P, 0);
            Prev = P;
        }
        R->EndPart();
        S += N;
    }
    if (OldCount) *OldCount += FPointCount;
    if (NewCount) *NewCount += R->PointCount();
    Assign(R.get());
}

void TLinesCoordList::Generalize(double MaxError) {
    const double E = MaxError * MaxError;
    std::unique_ptr<TLinesCoordList> R(new TLinesCoordList(FProjection, FAccuracy));
    const TDPoint* P = FPointsMemory;
    int32_t First = 0;
    for (int32_t N : FParts) {
        const int32_t End = First + N;
        R->BeginPart();
        bool Any = false, PrevFitted = false;
        TDPoint PrevA{}, PrevB{};
        int32_t I = First;
        while (I < End) {
            int32_t M = 1;
            TFittedLine RunFit, Cur;
            double CurError = 0;
            while (I + M < End && CurError <= E) {
                RunFit = Cur;
                if (I + M + 1 < End) FitRun(P, I, I + M + 1, Cur, CurError);
                ++M;
            }
            if (M <= 1) break;
            TDPoint A, B;
            bool Fitted = false;
            if (M == 2 || !RunFit.Valid) {
                A = P[I];
                B = P[I + 1];
                ++I;
            } else {
                Fitted = true;
                A = FittedLineFoot(RunFit, P[I]);
                B = FittedLineFoot(RunFit, P[I + M - 1]);
                I += M - 1;
            }
            if (!Any) {
                R->PutPoint(A, 0);
            } else if (!Fitted && !PrevFitted) {
                R->PutPoint(A, 0);
            } else {
                TDPoint X;
                if (CrossFittedLines(PrevA, PrevB, A, B, X) && WithinXY(X, PrevB, MaxError) && WithinXY(X, A, MaxError)) {
                    R->PutPoint(X, 0);
                } else {
                    R->PutPoint(PrevB, 0);
                    R->PutPoint(A, 0);
                }
            }
            Any = true;
            PrevFitted = Fitted;
            PrevA = A;
            PrevB = B;
        }
        if (Any) R->PutPoint(PrevB, 0);
        R->EndPart();
        First = End;
    }
    Assign(R.get());
}

void TLinesCoordList::CatmullRomSmooth(double Resolution) {
    std::unique_ptr<TCoordList> R(CreateSame());
    int32_t First = 0;
    for (int32_t N : FParts) {
        const TDPoint* P = FPointsMemory + First;
        R->BeginPart();
        for (int32_t K = 0; K < N; ++K) {
            R->PutPoint(P[K], 0);
            if (N <= 2 || K == N - 1) continue;
            const double L = Distance(P[K].X, P[K].Y, P[K + 1].X, P[K + 1].Y, true);
            if (!(L > Resolution)) continue;
            const int32_t Steps = int32_t(std::nearbyint(L / Resolution));
            const TDPoint& P0 = K > 0 ? P[K - 1] : P[K];
            const TDPoint& P3 = K + 2 < N ? P[K + 2] : P[K + 1];
            for (int32_t J = 1; J < Steps; ++J)
                R->PutPoint(CatmullRomPoint(P0, P[K], P[K + 1], P3, double(J) / Steps), 0);
        }
        R->EndPart();
        First += N;
    }
    Assign(R.get());
}

}  // namespace tarvik
