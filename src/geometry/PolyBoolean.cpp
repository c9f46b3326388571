// Polygon booleans of two areas (intersection, union and both differences).
//
// Method: both operands are noded against each other, then every piece of outline is labelled
// by the side of the other operand it lies on, the pieces the operation keeps are chained into
// rings, and the ring nesting orders the result.
//  1. Noding. A vertex of the clipper within the area's accuracy A of a vertex of the area takes
//     that vertex's node; a vertex within A of the other operand's edge is inserted into that
//     edge; edges that cross properly get one shared crossing node. Afterwards the two outlines
//     meet only at shared nodes, and pieces that run along each other are the same node pair.
//  2. Labels. A piece that starts at a node of both operands is inside the other operand when
//     its direction falls in the other's interior wedge at that node (interior on the left of
//     the outline, as CheckIslands orients rings); the other pieces of a ring inherit the label
//     of the piece before them, since they cannot cross the other outline. A ring that never
//     meets the other operand is labelled by a parity test of one vertex.
//  3. Selection: intersection keeps pieces inside the other operand, union pieces outside it,
//     each with one copy of the pieces both outlines share in the same direction; the
//     differences keep one operand's outside pieces, the other's inside pieces reversed, and the
//     shared pieces of opposite directions.
//  4. Rings are chained at each node by the leftmost turn, so touching rings stay apart.
// Searches use a uniform grid over the edges, so noding costs O((n + k) * edges per cell)
// instead of the all-pairs scan; the result is the same as a pairwise search.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "geometry/AreaCoordList.h"

namespace tarvik {

namespace polybool {

struct TEdgeGrid {
    double X0 = 0, Y0 = 0, Cell = 1;
    int32_t NX = 1, NY = 1;
    std::vector<int32_t> Start, Items;

    void CellRange(double MinX, double MinY, double MaxX, double MaxY, int32_t& I0, int32_t& J0, int32_t& I1,
                   int32_t& J1) const {
        auto Clamp = [](double V, int32_t N) { return int32_t(std::clamp(V, 0.0, double(N - 1))); };
        I0 = Clamp(std::floor((MinX - X0) / Cell), NX);
        I1 = Clamp(std::floor((MaxX - X0) / Cell), NX);
        J0 = Clamp(std::floor((MinY - Y0) / Cell), NY);
        J1 = Clamp(std::floor((MaxY - Y0) / Cell), NY);
    }
};

struct TOperand {
    std::vector<int32_t> RingStart, RingLen;  // into Vid
    std::vector<int32_t> Vid;                 // node of each vertex, ring by ring
    int32_t EdgeCount() const { return int32_t(Vid.size()); }
    // Edge e runs from vertex e to the next vertex of its ring.
    std::vector<int32_t> EdgeRing;
    int32_t From(int32_t E) const { return Vid[E]; }
    int32_t To(int32_t E) const {
        const int32_t R = EdgeRing[E];
        return E + 1 < RingStart[R] + RingLen[R] ? Vid[E + 1] : Vid[RingStart[R]];
    }
};

struct TEvent {
    double T;
    int32_t Node;
};

using TIncident = std::unordered_multimap<int32_t, std::pair<int32_t, bool>>;

struct TPiece {
    int32_t A, B;   // nodes
    int32_t Next;   // next piece of the same ring
    int8_t Label;   // 1 inside the other operand, 0 outside, 2 shared same way, 3 shared opposite
};

class TOverlay {
public:
    std::vector<TDPoint> Nodes;
    TOperand Op[2];
    std::vector<std::vector<TEvent>> Events[2];
    std::vector<TPiece> Pieces[2];
    double A = 1e-12;

    // Equal coordinates are one node, also across rings and operands: rings that touch at a
    // vertex (an island at its outer ring) then meet at a node like any crossing.
    std::unordered_map<uint64_t, std::vector<int32_t>> ByPlace;
    int32_t NodeAt(const TDPoint& P) {
        uint64_t BX, BY;
        const double X = P.X == 0 ? 0.0 : P.X, Y = P.Y == 0 ? 0.0 : P.Y;  // -0 is 0
        std::memcpy(&BX, &X, 8);
        std::memcpy(&BY, &Y, 8);
        auto& Ids = ByPlace[BX * 0x9E3779B97F4A7C15ull ^ BY];
        for (int32_t Id : Ids)
            if (Nodes[Id].X == X && Nodes[Id].Y == Y) return Id;
        Ids.push_back(int32_t(Nodes.size()));
        Nodes.push_back(TDPoint{X, Y});
        return Ids.back();
    }

    void AddOperand(int32_t K, TAreaCoordList* L) {
        TOperand& O = Op[K];
        const TDPoint* P = L->Points();
        int32_t S = 0;
        for (int32_t R = 0; R < L->PartCount(); ++R) {
            const int32_t C = L->Parts()[R];
            const int32_t First = int32_t(O.Vid.size());
            // The closing point repeats the first; repeated neighbours add nothing.
            for (int32_t I = S; I < S + C - 1; ++I) {
                if (O.Vid.size() > size_t(First) && SameDPoint(Nodes[O.Vid.back()], P[I])) continue;
                O.Vid.push_back(NodeAt(P[I]));
            }
            while (int32_t(O.Vid.size()) - First > 1 && SameDPoint(Nodes[O.Vid.back()], Nodes[O.Vid[First]]))
                O.Vid.pop_back();
            if (int32_t(O.Vid.size()) - First < 3) {
                O.Vid.resize(First);
            } else {
                O.RingStart.push_back(First);
                O.RingLen.push_back(int32_t(O.Vid.size()) - First);
                O.EdgeRing.resize(O.Vid.size(), int32_t(O.RingStart.size()) - 1);
            }
            S += C;
        }
        Events[K].assign(O.Vid.size(), {});
    }

    TEdgeGrid BuildGrid(int32_t K, double MinX, double MinY, double MaxX, double MaxY, int32_t Total) const {
        const TOperand& O = Op[K];
        TEdgeGrid G;
        const double W = std::max(MaxX - MinX, 1e-300), H = std::max(MaxY - MinY, 1e-300);
        const double Cells = std::max(1.0, double(Total));
        G.Cell = std::max(std::sqrt(W * H / Cells), std::max(W, H) / 4096);
        G.X0 = MinX;
        G.Y0 = MinY;
        G.NX = std::max(1, int32_t(std::ceil(W / G.Cell)));
        G.NY = std::max(1, int32_t(std::ceil(H / G.Cell)));
        G.Start.assign(size_t(G.NX) * G.NY + 1, 0);
        auto Cover = [&](int32_t E, auto&& Fn) {
            const TDPoint &P = Nodes[O.From(E)], &Q = Nodes[O.To(E)];
            int32_t I0, J0, I1, J1;
            G.CellRange(std::min(P.X, Q.X) - A, std::min(P.Y, Q.Y) - A, std::max(P.X, Q.X) + A,
                        std::max(P.Y, Q.Y) + A, I0, J0, I1, J1);
            for (int32_t J = J0; J <= J1; ++J)
                for (int32_t I = I0; I <= I1; ++I) Fn(J * G.NX + I);
        };
        for (int32_t E = 0; E < O.EdgeCount(); ++E) Cover(E, [&](int32_t C) { ++G.Start[C + 1]; });
        for (size_t C = 1; C < G.Start.size(); ++C) G.Start[C] += G.Start[C - 1];
        G.Items.resize(G.Start.back());
        std::vector<int32_t> Fill(G.Start.begin(), G.Start.end() - 1);
        for (int32_t E = 0; E < O.EdgeCount(); ++E) Cover(E, [&](int32_t C) { G.Items[Fill[C]++] = E; });
        return G;
    }

    // Visits every edge of operand K whose cells meet the box, once per call.
    template <typename Fn>
    void Near(const TEdgeGrid& G, std::vector<int32_t>& Stamp, int32_t Tag, double MinX, double MinY, double MaxX,
              double MaxY, Fn&& F) const {
        int32_t I0, J0, I1, J1;
        G.CellRange(MinX, MinY, MaxX, MaxY, I0, J0, I1, J1);
        for (int32_t J = J0; J <= J1; ++J)
            for (int32_t I = I0; I <= I1; ++I) {
                const int32_t C = J * G.NX + I;
                for (int32_t X = G.Start[C]; X < G.Start[C + 1]; ++X) {
                    const int32_t E = G.Items[X];
                    if (Stamp[E] == Tag) continue;
                    Stamp[E] = Tag;
                    F(E);
                }
            }
    }

    static double Orient(const TDPoint& P, const TDPoint& Q, const TDPoint& R) {
        return (Q.X - P.X) * (R.Y - P.Y) - (Q.Y - P.Y) * (R.X - P.X);
    }

    // Parameter of the foot of V on P-Q and the squared distance to it; false when the foot is
    // off the segment's interior.
    static bool Foot(const TDPoint& V, const TDPoint& P, const TDPoint& Q, double& T, double& D2) {
        const double DX = Q.X - P.X, DY = Q.Y - P.Y, L2 = DX * DX + DY * DY;
        if (!(L2 > 0)) return false;
        T = ((V.X - P.X) * DX + (V.Y - P.Y) * DY) / L2;
        if (!(T > 0 && T < 1)) return false;
        const double EX = P.X + T * DX - V.X, EY = P.Y + T * DY - V.Y;
        D2 = EX * EX + EY * EY;
        return true;
    }

    void Node() {
        double MinX = 1e308, MinY = 1e308, MaxX = -1e308, MaxY = -1e308;
        for (const TDPoint& P : Nodes) {
            MinX = std::min(MinX, P.X);
            MaxX = std::max(MaxX, P.X);
            MinY = std::min(MinY, P.Y);
            MaxY = std::max(MaxY, P.Y);
        }
        const int32_t Total = Op[0].EdgeCount() + Op[1].EdgeCount();
        TEdgeGrid G[2] = {BuildGrid(0, MinX, MinY, MaxX, MaxY, Total), BuildGrid(1, MinX, MinY, MaxX, MaxY, Total)};
        std::vector<int32_t> Stamp[2] = {std::vector<int32_t>(Op[0].EdgeCount(), -1),
                                         std::vector<int32_t>(Op[1].EdgeCount(), -1)};
        int32_t Tag = 0;
        const double A2 = A * A;
        // 1. Clipper vertices near area vertices take the area's node.
        for (int32_t V = 0; V < int32_t(Op[1].Vid.size()); ++V) {
            const TDPoint Q = Nodes[Op[1].Vid[V]];
            int32_t Best = -1;
            double BestD = A2;
            Near(G[0], Stamp[0], ++Tag, Q.X - A, Q.Y - A, Q.X + A, Q.Y + A, [&](int32_t E) {
                const int32_t Ends[2] = {Op[0].From(E), Op[0].To(E)};
                for (int32_t N : Ends) {
                    const double D = DPointDistanceSqr(Nodes[N], Q);
                    if (D <= BestD && (Best < 0 || D < BestD || N < Best)) {
                        BestD = D;
                        Best = N;
                    }
                }
            });
            if (Best >= 0) Op[1].Vid[V] = Best;
        }
        // 2. Vertices near the other operand's edges are inserted into them.
        for (int32_t K = 0; K < 2; ++K) {
            const int32_t O = 1 - K;
            for (int32_t V = 0; V < int32_t(Op[K].Vid.size()); ++V) {
                const int32_t N = Op[K].Vid[V];
                const TDPoint P = Nodes[N];
                Near(G[O], Stamp[O], ++Tag, P.X - A, P.Y - A, P.X + A, P.Y + A, [&](int32_t E) {
                    const int32_t F = Op[O].From(E), T = Op[O].To(E);
                    if (F == N || T == N) return;
                    if (DPointDistanceSqr(Nodes[F], P) <= A2 || DPointDistanceSqr(Nodes[T], P) <= A2) return;
                    double Param, D2;
                    if (Foot(P, Nodes[F], Nodes[T], Param, D2) && D2 <= A2) Events[O][E].push_back({Param, N});
                });
            }
        }
        // 3. Proper crossings, away from every end point (those were handled above).
        for (int32_t E = 0; E < Op[0].EdgeCount(); ++E) {
            const int32_t PA = Op[0].From(E), PB = Op[0].To(E);
            const TDPoint P1 = Nodes[PA], P2 = Nodes[PB];
            Near(G[1], Stamp[1], ++Tag, std::min(P1.X, P2.X), std::min(P1.Y, P2.Y), std::max(P1.X, P2.X),
                 std::max(P1.Y, P2.Y), [&](int32_t F) {
                     const int32_t QA = Op[1].From(F), QB = Op[1].To(F);
                     if (QA == PA || QA == PB || QB == PA || QB == PB) return;
                     const TDPoint Q1 = Nodes[QA], Q2 = Nodes[QB];
                     if (std::max(Q1.X, Q2.X) < std::min(P1.X, P2.X) || std::max(P1.X, P2.X) < std::min(Q1.X, Q2.X) ||
                         std::max(Q1.Y, Q2.Y) < std::min(P1.Y, P2.Y) || std::max(P1.Y, P2.Y) < std::min(Q1.Y, Q2.Y))
                         return;
                     const double D1 = Orient(Q1, Q2, P1), D2 = Orient(Q1, Q2, P2);
                     const double D3 = Orient(P1, P2, Q1), D4 = Orient(P1, P2, Q2);
                     if (!((D1 > 0 && D2 < 0) || (D1 < 0 && D2 > 0))) return;
                     if (!((D3 > 0 && D4 < 0) || (D3 < 0 && D4 > 0))) return;
                     if (NearSegment(P1, Q1, Q2) || NearSegment(P2, Q1, Q2) || NearSegment(Q1, P1, P2) ||
                         NearSegment(Q2, P1, P2))
                         return;
                     const double T = D1 / (D1 - D2), U = D3 / (D3 - D4);
                     const int32_t N = int32_t(Nodes.size());
                     Nodes.push_back(TDPoint{P1.X + T * (P2.X - P1.X), P1.Y + T * (P2.Y - P1.Y)});
                     Events[0][E].push_back({T, N});
                     Events[1][F].push_back({U, N});
                 });
        }
    }

    bool NearSegment(const TDPoint& V, const TDPoint& P, const TDPoint& Q) const {
        if (DPointDistanceSqr(V, P) <= A * A || DPointDistanceSqr(V, Q) <= A * A) return true;
        double T, D2;
        return Foot(V, P, Q, T, D2) && D2 <= A * A;
    }

    void MakePieces(int32_t K) {
        TOperand& O = Op[K];
        std::vector<TPiece>& Out = Pieces[K];
        for (size_t R = 0; R < O.RingStart.size(); ++R) {
            const int32_t First = int32_t(Out.size());
            for (int32_t E = O.RingStart[R]; E < O.RingStart[R] + O.RingLen[R]; ++E) {
                auto& Ev = Events[K][E];
                std::sort(Ev.begin(), Ev.end(), [](const TEvent& X, const TEvent& Y) { return X.T < Y.T; });
                int32_t Prev = O.From(E);
                for (const TEvent& X : Ev) {
                    if (X.Node != Prev) Out.push_back({Prev, X.Node, 0, 0});
                    Prev = X.Node;
                }
                if (O.To(E) != Prev) Out.push_back({Prev, O.To(E), 0, 0});
            }
            const int32_t Last = int32_t(Out.size());
            for (int32_t I = First; I < Last; ++I) Out[I].Next = I + 1 < Last ? I + 1 : First;
        }
    }

    static uint64_t Key(int32_t A, int32_t B) { return (uint64_t(uint32_t(A)) << 32) | uint32_t(B); }

    // Labels every piece of operand K against operand O = 1 - K.
    void Label(int32_t K, TAreaCoordList* Other) {
        const int32_t O = 1 - K;
        std::vector<TPiece>& Ps = Pieces[K];
        const std::vector<TPiece>& Qs = Pieces[O];
        std::unordered_map<uint64_t, int32_t> Shared;
        Shared.reserve(Qs.size() * 2);
        for (const TPiece& Q : Qs) Shared.emplace(Key(Q.A, Q.B), 1);
        // The other outline's pieces at each of its nodes, leaving (true) or arriving (false).
        TIncident Corners;
        Corners.reserve(Qs.size() * 2);
        for (int32_t I = 0; I < int32_t(Qs.size()); ++I) {
            Corners.emplace(Qs[I].A, std::make_pair(I, true));
            Corners.emplace(Qs[I].B, std::make_pair(I, false));
        }
        std::vector<char> Touch(Nodes.size(), 0);
        for (const TPiece& Q : Qs) Touch[Q.A] = 1;

        std::vector<char> Done(Ps.size(), 0);
        for (int32_t I = 0; I < int32_t(Ps.size()); ++I) {
            if (Done[I]) continue;
            // Find a piece of this ring that starts where the other outline passes.
            int32_t Start = -1;
            for (int32_t J = I;;) {
                if (Touch[Ps[J].A]) {
                    Start = J;
                    break;
                }
                J = Ps[J].Next;
                if (J == I) break;
            }
            int8_t Cur = 0;
            if (Start < 0) {
                Start = I;
                Cur = Other->PointInArea2(Nodes[Ps[I].A]) ? 1 : 0;
            }
            int32_t J = Start;
            do {
                TPiece& P = Ps[J];
                if (Shared.count(Key(P.A, P.B))) {
                    P.Label = 2;
                } else if (Shared.count(Key(P.B, P.A))) {
                    P.Label = 3;
                } else {
                    if (Touch[P.A]) Cur = InWedge(P, Corners, Qs) ? 1 : 0;
                    P.Label = Cur;
                }
                Done[J] = 1;
                J = P.Next;
            } while (J != Start);
        }
    }

    static double Angle(const TDPoint& From, const TDPoint& To) { return std::atan2(To.Y - From.Y, To.X - From.X); }
    static double Ccw(double From, double To) {
        double D = To - From;
        while (D < 0) D += 2 * M_PI;
        while (D >= 2 * M_PI) D -= 2 * M_PI;
        return D;
    }

    // Interior lies left of the other outline. Turning clockwise from the piece's direction,
    // the first outline piece met decides: one leaving the node bounds the interior on its
    // left, so the piece is inside; one arriving bounds it on its right. This holds however
    // many rings of the other operand touch at the node.
    bool InWedge(const TPiece& P, const TIncident& Corners, const std::vector<TPiece>& Qs) const {
        const TDPoint V = Nodes[P.A];
        const double D = Angle(V, Nodes[P.B]);
        double Best = 10;
        bool Inside = false;
        auto Range = Corners.equal_range(P.A);
        for (auto It = Range.first; It != Range.second; ++It) {
            const TPiece& Q = Qs[It->second.first];
            const bool Leaving = It->second.second;
            const double X = Ccw(Angle(V, Nodes[Leaving ? Q.B : Q.A]), D);
            if (X > 0 && X < Best) {
                Best = X;
                Inside = Leaving;
            }
        }
        return Inside;
    }

    // Chains the kept pieces into rings; each ring is handed to Emit as its node sequence.
    template <typename Fn>
    void Trace(const std::vector<std::pair<int32_t, int32_t>>& Kept, Fn&& Emit) const {
        const int32_t N = int32_t(Nodes.size());
        std::vector<int32_t> Start(N + 1, 0);
        for (const auto& E : Kept) ++Start[E.first + 1];
        for (int32_t I = 1; I <= N; ++I) Start[I] += Start[I - 1];
        std::vector<int32_t> Out(Kept.size());
        {
            std::vector<int32_t> Fill(Start.begin(), Start.end() - 1);
            for (int32_t E = 0; E < int32_t(Kept.size()); ++E) Out[Fill[Kept[E].first]++] = E;
        }
        std::vector<char> Used(Kept.size(), 0);
        std::vector<int32_t> Ring;
        for (int32_t E0 = 0; E0 < int32_t(Kept.size()); ++E0) {
            if (Used[E0]) continue;
            Ring.clear();
            int32_t E = E0;
            while (E >= 0 && !Used[E]) {
                Used[E] = 1;
                Ring.push_back(Kept[E].first);
                const int32_t V = Kept[E].second;
                const double In = Angle(Nodes[Kept[E].first], Nodes[V]);
                int32_t Best = -1;
                double BestTurn = -10;
                for (int32_t X = Start[V]; X < Start[V + 1]; ++X) {
                    const int32_t C = Out[X];
                    if (Used[C] && C != E0) continue;
                    double Turn = Ccw(In, Angle(Nodes[V], Nodes[Kept[C].second]));
                    if (Turn > M_PI) Turn -= 2 * M_PI;
                    // Going straight back is the last resort.
                    if (Turn >= M_PI - 1e-15) Turn = -M_PI;
                    if (Turn > BestTurn) {
                        BestTurn = Turn;
                        Best = C;
                    }
                }
                if (Best == E0) break;
                E = Best;
            }
            if (Ring.size() >= 3) Emit(Ring);
        }
    }
};


// The traced rings are already oriented (outer rings counter-clockwise, islands clockwise);
// only their order is left: every island right after the smallest outer ring that holds it.
// Candidates come from the bounding rectangles, so most islands need no containment test.
void NestResult(TAreaCoordList& R) {
    const int32_t N = R.PartCount();
    if (N < 2) return;
    std::vector<int32_t> Start(N);
    std::vector<double> Area(N);
    std::vector<TDRect> Box(N);
    for (int32_t K = 0, S = 0; K < N; S += R.Parts()[K], ++K) {
        Start[K] = S;
        const TDPoint* P = R.Points() + S;
        double Twice = 0;
        for (int32_t I = 1; I + 1 < R.Parts()[K]; ++I)
            Twice += (P[I].X - P[0].X) * (P[I + 1].Y - P[0].Y) - (P[I + 1].X - P[0].X) * (P[I].Y - P[0].Y);
        Area[K] = Twice / 2;  // positive for counter-clockwise rings
        TDRect B(P[0].X, P[0].Y, P[0].X, P[0].Y);
        for (int32_t I = 1; I < R.Parts()[K]; ++I) {
            B.Left = std::min(B.Left, P[I].X);
            B.Right = std::max(B.Right, P[I].X);
            B.Top = std::min(B.Top, P[I].Y);
            B.Bottom = std::max(B.Bottom, P[I].Y);
        }
        Box[K] = B;
    }
    std::vector<int32_t> Outers, Owner(N, -1);
    auto IsCW = [&](int32_t K) { return !(Area[K] >= 0); };
    for (int32_t K = 0; K < N; ++K)
        if (!IsCW(K)) Outers.push_back(K);
    std::sort(Outers.begin(), Outers.end(), [&](int32_t A, int32_t B) { return Box[A].Left < Box[B].Left; });
    for (int32_t K = 0; K < N; ++K) {
        if (!IsCW(K)) continue;
        std::vector<int32_t> Cand;
        for (int32_t O : Outers) {
            if (Box[O].Left > Box[K].Left) break;
            if (Box[O].Right >= Box[K].Right && Box[O].Top <= Box[K].Top && Box[O].Bottom >= Box[K].Bottom)
                Cand.push_back(O);
        }
        int32_t Best = Cand.size() == 1 ? Cand[0] : -1;
        if (Cand.size() > 1) {
            // A point just inside the island next to its first edge lies in its owner's area.
            const TDPoint* P = R.Points() + Start[K];
            for (int32_t I = 0; I + 1 < R.Parts()[K] && Best < 0; ++I) {
                const TDPoint M{(P[I].X + P[I + 1].X) / 2, (P[I].Y + P[I + 1].Y) / 2};
                for (int32_t O : Cand) {
                    bool OnEdge;
                    const int32_t One = R.Parts()[O];
                    if (PointInRings(R.Points() + Start[O], &One, 1, M.X, M.Y, 0, -1, OnEdge) && !OnEdge &&
                        (Best < 0 || std::fabs(Area[O]) < std::fabs(Area[Best])))
                        Best = O;
                }
            }
        }
        Owner[K] = Best;
    }
    TAreaCoordList Out(R.Projection(), R.Accuracy());
    Out.BeginUpdate();
    std::vector<std::vector<int32_t>> Holes(N);
    for (int32_t K = 0; K < N; ++K)
        if (Owner[K] >= 0) Holes[Owner[K]].push_back(K);
    auto Copy = [&](int32_t K) {
        Out.BeginPart();
        for (int32_t I = Start[K]; I < Start[K] + R.Parts()[K]; ++I) Out.PutPoint(R.Points()[I], 0);
        Out.EndPart();
    };
    std::vector<int32_t> Order;
    for (int32_t K = 0; K < N; ++K)
        if (!IsCW(K) || Owner[K] < 0) Order.push_back(K);
    // Larger outer rings first, so that an outer ring inside another's island follows it.
    std::stable_sort(Order.begin(), Order.end(), [&](int32_t A, int32_t B) { return std::fabs(Area[A]) > std::fabs(Area[B]); });
    for (int32_t K : Order) {
        Copy(K);
        for (int32_t H : Holes[K]) Copy(H);
    }
    Out.EndUpdate();
    R.Assign(&Out);
}

}  // namespace polybool

bool TAreaCoordList::CombineOwnParts(TClipOp ClipOp) {
    std::unique_ptr<TPartList> Pieces(SplitParts(TSplitIslands::siKeepIslandsInternal));
    if (Pieces->Count() < 2) return false;
    auto* Acc = static_cast<TAreaCoordList*>(Pieces->GetItem(0));
    bool Result = false;
    for (int32_t I = 1; I < Pieces->Count(); ++I)
        if (Acc->PolyBoolean(static_cast<TAreaCoordList*>(Pieces->GetItem(I)), ClipOp)) Result = true;
        else if (ClipOp == TClipOp::clIntersect) {
            // Pieces with nothing in common leave nothing.
            Result = false;
            break;
        }
    if (Result) Assign(Acc);
    return Result;
}

bool TAreaCoordList::PolyBoolean(TAreaCoordList* Clipper, TClipOp ClipOp) {
    if (FPointCount == 0 || PartCount() == 0 || !Clipper) {
        if (!Clipper) return PartCount() >= 2 ? CombineOwnParts(ClipOp) : false;
        if (ClipOp != TClipOp::clUnion || Clipper->PartCount() == 0) return false;
        Assign(Clipper);
        if (PartCount() >= 2) CombineOwnParts(ClipOp);
        return true;
    }
    if (Clipper->PartCount() == 0) return false;
    // Both operands are nested and oriented on copies: the caller's clipper stays as it is.
    std::unique_ptr<TAreaCoordList> P(new TAreaCoordList(FProjection, FAccuracy));
    std::unique_ptr<TAreaCoordList> Q(new TAreaCoordList(FProjection, FAccuracy));
    P->TLinesCoordList::AddPoints(this, false);
    Q->TLinesCoordList::AddPoints(Clipper, false);
    // Nested areas start with a counter-clockwise outer ring; one that does not is nested
    // first. A single ring only needs its orientation.
    for (TAreaCoordList* X : {P.get(), Q.get()})
        if (X->IsPartCW(0)) X->CheckIslands();

    polybool::TOverlay O;
    O.A = FAccuracy;
    O.AddOperand(0, P.get());
    O.AddOperand(1, Q.get());
    if (O.Op[0].RingStart.empty() || O.Op[1].RingStart.empty()) return false;
    O.Node();
    O.MakePieces(0);
    O.MakePieces(1);
    O.Label(0, Q.get());
    O.Label(1, P.get());

    std::vector<std::pair<int32_t, int32_t>> Kept;
    auto Keep = [&](int32_t K, int8_t Label, bool Reverse) {
        for (const polybool::TPiece& X : O.Pieces[K])
            if (X.Label == Label) Kept.emplace_back(Reverse ? X.B : X.A, Reverse ? X.A : X.B);
    };
    switch (ClipOp) {
        case TClipOp::clIntersect:
            Keep(0, 1, false);
            Keep(1, 1, false);
            Keep(0, 2, false);
            break;
        case TClipOp::clUnion:
            Keep(0, 0, false);
            Keep(1, 0, false);
            Keep(0, 2, false);
            break;
        case TClipOp::clDifference:  // area minus clipper
            Keep(0, 0, false);
            Keep(1, 1, true);
            Keep(0, 3, false);
            break;
        case TClipOp::clDifference2:  // clipper minus area
            Keep(1, 0, false);
            Keep(0, 1, true);
            Keep(1, 3, false);
            break;
    }

    std::unique_ptr<TAreaCoordList> R(new TAreaCoordList(FProjection, FAccuracy));
    // One bracket over the whole build: each ring end would otherwise measure the list again.
    R->BeginUpdate();
    O.Trace(Kept, [&](const std::vector<int32_t>& Ring) {
        // Rings smaller than the accuracy are slivers of nearly shared outlines.
        const TDPoint& F = O.Nodes[Ring[0]];
        double Twice = 0;
        for (size_t I = 1; I + 1 < Ring.size(); ++I) {
            const TDPoint &B = O.Nodes[Ring[I]], &C = O.Nodes[Ring[I + 1]];
            Twice += (B.X - F.X) * (C.Y - F.Y) - (C.X - F.X) * (B.Y - F.Y);
        }
        if (!(std::fabs(Twice / 2) >= FAccuracy)) return;
        R->BeginPart();
        for (int32_t N : Ring) R->PutPoint(O.Nodes[N], 0);
        R->EndPart();
    });
    R->EndUpdate();
    if (R->PartCount() == 0) return false;
    polybool::NestResult(*R);
    Assign(R.get());
    return true;
}

}  // namespace tarvik
