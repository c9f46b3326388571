// Candidate positions of line labels. A label that follows the line is laid on chords of the
// line: a chord may cut a bend only while the area between line and chord, over the chord's
// length, stays within half the text height. Every candidate runs from its end with the
// smaller x to the other, so text never stands upside down; a candidate of the second side
// (below a line drawn left to right) costs a little more than one above.
#include "drawing/MapLabel.h"

#include <algorithm>
#include <cmath>

namespace tarvik {

namespace {

constexpr int32_t MaxLineCandidates = 50;

struct TSegmentRef {
    TPoint A, B;
    double Length;
};

double Dist(const TDPoint& A, const TDPoint& B) { return std::hypot(B.X - A.X, B.Y - A.Y); }

TPoint Rounded(const TDPoint& P) { return TPoint{DeviceRound(P.X), DeviceRound(P.Y)}; }

// A position on a chain of vertices during a walk: S is the current start point and Pos the
// index of the next vertex to look at.
class TChainCursor {
public:
    TChainCursor(const std::vector<TDPoint>& V, int32_t Side) : FV(V), FSide(Side) {}

    // The end of a chord of length up to R from S, preferring the vertex that turns furthest
    // to the walking side; R shrinks by the chord's length. False when the chain has ended.
    bool NextChordPoint(double& R, TDPoint& End) {
        const size_t N = FV.size();
        size_t I = Pos;
        while (I < N && FV[I].X == S.X && FV[I].Y == S.Y) ++I;
        if (I >= N) return false;
        const TDPoint V1 = FV[I];
        const double RefX = V1.X - S.X, RefY = V1.Y - S.Y, RefLen = std::hypot(RefX, RefY);
        bool PrevWithin = Dist(S, V1) <= R;
        Pos = PrevWithin ? I + 1 : I;
        size_t EndIndex = I;
        double Best = 0;
        for (size_t J = I + 1; J < N; ++J) {
            const double DJ = Dist(S, FV[J]);
            const bool Within = DJ <= R;
            if (Within || PrevWithin) {
                double Sine = 0;
                if (DJ > 0) Sine = (RefX * (FV[J].Y - S.Y) - RefY * (FV[J].X - S.X)) / (RefLen * DJ);
                if (FSide == -1) Sine = -Sine;
                if (Sine >= Best) {
                    Best = Sine;
                    EndIndex = J;
                    Pos = (Within && PrevWithin) ? J + 1 : J;
                }
            }
            PrevWithin = Within;
        }
        const TDPoint E = FV[EndIndex];
        const double DE = Dist(S, E);
        if (DE <= R) {
            End = E;
            R -= DE;
            return true;
        }
        if (EndIndex == I) {
            End = TDPoint{S.X + RefX / RefLen * R, S.Y + RefY / RefLen * R};
        } else {
            // Where the circle of radius R round S crosses the segment into the end vertex.
            const TDPoint A = FV[EndIndex - 1];
            const double DX = E.X - A.X, DY = E.Y - A.Y;
            const double QA = DX * DX + DY * DY;
            const double QB = 2 * (DX * (A.X - S.X) + DY * (A.Y - S.Y));
            const double QC = (A.X - S.X) * (A.X - S.X) + (A.Y - S.Y) * (A.Y - S.Y) - R * R;
            const double Root = std::sqrt(std::max(0.0, QB * QB - 4 * QA * QC));
            double T = (-QB + Root) / (2 * QA);
            if (T < 0) T = (-QB - Root) / (2 * QA);
            End = TDPoint{A.X + T * DX, A.Y + T * DY};
        }
        R = 0;
        return true;
    }

    // Area between the line (from the vertex at From up to the current position) and the chord
    // Start->End, over the chord's length.
    double Deviation(const TDPoint& Start, size_t From, const TDPoint& End) const {
        const double Len = Dist(Start, End);
        if (Len == 0) return 0;
        double Sum = 0;
        TDPoint Prev = Start;
        auto Add = [&](const TDPoint& P) {
            Sum += (Prev.X - Start.X) * (P.Y - Start.Y) - (P.X - Start.X) * (Prev.Y - Start.Y);
            Prev = P;
        };
        for (size_t I = From; I < Pos && I < FV.size(); ++I) Add(FV[I]);
        Add(End);
        return std::fabs(Sum) / 2 / Len;
    }

    const std::vector<TDPoint>& FV;
    int32_t FSide;
    TDPoint S{};
    size_t Pos = 1;
};

}  // namespace

void TLineSite::AddLineCandidate(int32_t Side, TPoint A, double G, TPoint B) {
    TPoint P = A, Q = B;
    if (B.X < A.X || (B.X == A.X && B.Y > A.Y)) std::swap(P, Q);
    const int32_t DY = Q.Y - P.Y, O = FLineOffset, H = FTextHeight;
    const bool Centred = FVAlign == TVAlign::vaCenter;
    const double SideCost = Side == -1 ? 0.01 : 0;
    if (std::abs(DY) <= 1) {
        int32_t Top;
        if (Side != -1 && Centred)
            Top = P.Y + O - H / 2;
        else if (Side != -1)
            Top = P.Y - H - O;
        else
            Top = P.Y + O;
        FCandidates.AddRect(TRect{P.X, Top, Q.X, Top + H}, 0.1 * G + SideCost);
        return;
    }
    const double Len = std::hypot(double(Q.X - P.X), double(DY));
    const double NX = DY / Len, NY = (P.X - Q.X) / Len;
    double Base, Top, Centre;
    if (Centred) {
        Base = -(H / 2.0 + O);
        Top = H / 2.0 + O;
        Centre = 0;
    } else {
        Base = Side * double(O);
        Top = Side * double(O + H);
        Centre = Side * (H / 2.0 + O);
    }
    const TPoint BaseOff{DeviceRound(NX * Base), DeviceRound(NY * Base)};
    const TPoint TopOff{DeviceRound(NX * Top), DeviceRound(NY * Top)};
    const TPoint CentreOff{DeviceRound(NX * Centre), DeviceRound(NY * Centre)};
    const TPoint& LineOff = Side == -1 ? TopOff : BaseOff;
    auto C = std::make_unique<TLabelCandidate>();
    C->FBaseLine = TILine(P.X + LineOff.X, P.Y + LineOff.Y, Q.X + LineOff.X, Q.Y + LineOff.Y);
    C->FCentreLine =
        TILine(P.X + CentreOff.X, P.Y + CentreOff.Y, Q.X + CentreOff.X, Q.Y + CentreOff.Y);
    const int32_t Xs[4] = {P.X + BaseOff.X, Q.X + BaseOff.X, P.X + TopOff.X, Q.X + TopOff.X};
    const int32_t Ys[4] = {P.Y + BaseOff.Y, Q.Y + BaseOff.Y, P.Y + TopOff.Y, Q.Y + TopOff.Y};
    C->FBoundRect = TRect{*std::min_element(Xs, Xs + 4), *std::min_element(Ys, Ys + 4),
                          *std::max_element(Xs, Xs + 4), *std::max_element(Ys, Ys + 4)};
    C->FWidth = H / 2;
    C->FAngled = true;
    C->FScore = 0.05 * G + SideCost +
                0.01 * std::abs(DY) / double(std::max(std::abs(Q.X - P.X), std::abs(DY)));
    FCandidates.Add(std::move(C));
}

void TLineSite::WalkChain(const std::vector<TDPoint>& Chain, int32_t Side) {
    const int32_t W = FTextWidth, H = FTextHeight;
    const double M = std::max(W, 10), Q = M / 3, K = M / 4, D = H / 2.0;
    if (Chain.size() < 2) return;
    TChainCursor Wk(Chain, Side);
    Wk.S = Chain[0];
    for (;;) {
        if (FCandidates.Count() >= MaxLineCandidates) return;
        const size_t SavedPos = Wk.Pos;
        const TDPoint SavedS = Wk.S;
        double R = W, B = 0;
        TDPoint E{};
        while (R > Q) {
            if (!Wk.NextChordPoint(R, E)) return;
            if (R > Q) {
                // A bend close ahead: only a short stub may run before it.
                if (W - R > Q) break;
                Wk.S = E;
                B = W - R;
                continue;
            }
            const double G = Wk.Deviation(SavedS, SavedPos, E) / D;
            if (G > 1) break;
            if (R <= 0 && B <= 0) {
                AddLineCandidate(Side, Rounded(Wk.S), G, Rounded(E));
            } else {
                const double L = Dist(Wk.S, E);
                const double UX = L > 0 ? (E.X - Wk.S.X) / L : 1, UY = L > 0 ? (E.Y - Wk.S.Y) / L : 0;
                AddLineCandidate(Side, Rounded({Wk.S.X - UX * B, Wk.S.Y - UY * B}), G,
                                 Rounded({E.X + UX * R, E.Y + UY * R}));
            }
            break;
        }
        Wk.Pos = SavedPos;
        Wk.S = SavedS;
        double ToGo = K;
        while (ToGo > 0) {
            if (!Wk.NextChordPoint(ToGo, E)) return;
            Wk.S = E;
        }
    }
}

void TLineSite::GenerateCandidates() {
    if (FText.empty()) return;
    const int32_t W = FTextWidth;
    const TPoint* Pts = FPointList.Points();
    const int32_t* Parts = FPointList.Parts();
    // Segments of every part of at least two points, and the chains of parts that continue
    // one another, without repeated points.
    std::vector<TSegmentRef> Segments;
    std::vector<std::vector<TDPoint>> Chains;
    const TPoint* Part = Pts;
    bool HavePrev = false;
    TPoint PrevEnd{};
    for (int32_t I = 0; I < FPointList.PartCount(); ++I) {
        const int32_t N = Parts[I];
        if (N >= 2)
            for (int32_t K = 0; K + 1 < N; ++K)
                Segments.push_back(TSegmentRef{Part[K], Part[K + 1], PointDistance(Part[K], Part[K + 1])});
        if (N >= 1) {
            if (!HavePrev || !(Part[0] == PrevEnd)) Chains.emplace_back();
            std::vector<TDPoint>& Chain = Chains.back();
            for (int32_t K = 0; K < N; ++K) {
                const TDPoint D{double(Part[K].X), double(Part[K].Y)};
                if (Chain.empty() || Chain.back().X != D.X || Chain.back().Y != D.Y) Chain.push_back(D);
            }
            PrevEnd = Part[N - 1];
            HavePrev = true;
        }
        Part += N;
    }

    if (FFixed) {
        const TSegmentRef* Longest = nullptr;
        for (const TSegmentRef& S : Segments)
            if (!Longest || S.Length > Longest->Length) Longest = &S;
        if (!Longest || Longest->Length <= 0) return;
        const double CX = (Longest->A.X + Longest->B.X) / 2, CY = (Longest->A.Y + Longest->B.Y) / 2;
        double UX = 1, UY = 0;
        if (FOriented) {
            UX = (Longest->B.X - Longest->A.X) / Longest->Length;
            UY = (Longest->B.Y - Longest->A.Y) / Longest->Length;
        }
        AddLineCandidate(1, Rounded({CX - UX * W / 2, CY - UY * W / 2}), 0,
                         Rounded({CX + UX * W / 2, CY + UY * W / 2}));
        return;
    }

    if (!FOriented) {
        // The four longest segments, each in the slot it took; a later segment of equal length
        // does not displace an earlier one.
        std::vector<const TSegmentRef*> Kept;
        for (const TSegmentRef& S : Segments) {
            if (Kept.size() < 4) {
                Kept.push_back(&S);
                continue;
            }
            size_t Shortest = 0;
            for (size_t K = 1; K < Kept.size(); ++K)
                if (Kept[K]->Length <= Kept[Shortest]->Length) Shortest = K;
            if (S.Length > Kept[Shortest]->Length) Kept[Shortest] = &S;
        }
        for (const TSegmentRef* S : Kept) {
            const double MX = (S->A.X + S->B.X) / 2, MY = (S->A.Y + S->B.Y) / 2;
            AddLineCandidate(1, Rounded({MX - W / 2.0, MY}), 0, Rounded({MX + W / 2.0, MY}));
        }
    } else {
        if (FVAlign == TVAlign::vaCenter) {
            for (const auto& Chain : Chains) WalkChain(Chain, 0);
        } else {
            for (const auto& Chain : Chains) WalkChain(Chain, 1);
            for (const auto& Chain : Chains) WalkChain(Chain, -1);
        }
    }

    FCandidates.RemoveImpossible();
    const TRect& I = FInfluenceRect;
    const double HalfW = double((int64_t(I.Right) - I.Left) / 2);
    const double HalfH = double((int64_t(I.Bottom) - I.Top) / 2);
    const double A = HalfW * HalfW + HalfH * HalfH;
    if (A <= 0) return;
    const double ICX = double((int64_t(I.Left) + I.Right) / 2);
    const double ICY = double((int64_t(I.Top) + I.Bottom) / 2);
    for (int32_t N = 0; N < FCandidates.Count(); ++N) {
        TLabelCandidate* C = FCandidates[N];
        const TRect& R = C->FBoundRect;
        const double DX = double((int64_t(R.Left) + R.Right) / 2) - ICX;
        const double DY = double((int64_t(R.Top) + R.Bottom) / 2) - ICY;
        C->FScore += 0.1 * (DX * DX + DY * DY) / A;
    }
}

}  // namespace tarvik
