// Polygon booleans of two areas (intersection, union and both differences).
//
// Method: both operands are noded together into one arrangement, every piece of outline is
// labelled by the side of the other operand it lies on, the pieces the operation keeps are
// chained into the boundaries of the result's faces, and the ring nesting orders the result.
//  1. Noding. One point is one node: a vertex within the area's accuracy A of a vertex made
//     before takes that vertex's node (the area's vertices come first, then the clipper's); a
//     node within A of the inside of any edge, of either operand and its own rings included,
//     is inserted into that edge; edges of the two operands that cross properly get one
//     crossing node, or the node already lying within A of the crossing. The passes repeat on
//     the nodes just placed and the edges they split until nothing changes, so afterwards the
//     outlines meet only at shared nodes and pieces that run along each other are one node pair.
//  2. Labels. Pieces along one node pair are counted by direction: a pair an operand runs along
//     both ways (a spike, two parts meeting) is no outline of that operand, and a pair the
//     other operand runs along is shared, labelled by direction. The other pieces form chains
//     between the nodes the other outline passes; a chain cannot cross that outline, so it lies
//     wholly inside or outside. Each chain is decided on its own, never carried over from the
//     one before: by the other operand's wedge at both of its ends (interior on the left of
//     every outline, as CheckIslands orients rings), and when the two disagree or give no
//     answer, or the ring never meets the other outline, by the containment of a point
//     strictly inside one of its pieces.
//  3. Selection: intersection keeps pieces inside the other operand, union pieces outside it,
//     each with one copy of the pieces both outlines share in the same direction; the
//     differences keep one operand's outside pieces, the other's inside pieces reversed, and the
//     shared pieces of opposite directions. A piece kept in both directions bounds nothing and
//     is dropped.
//  4. Rings are chained at each node by the leftmost turn, which walks each face's boundary;
//     a boundary that passes a node twice is split there into separate rings (a shell and a
//     hole touching it, or two shells touching at a point), so that every ring is simple and
//     the result is valid in the simple-features sense.
// Searches use a uniform grid over the edges and a hash of the nodes, so noding costs
// O((n + k) * edges per cell) instead of the all-pairs scan.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "geometry/AreaCoordList.h"
#include "geometry/GridIndex.h"

namespace tarvik {

namespace polybool {

// A node to be inserted into an edge at parameter T along it.
struct TSplit {
    int32_t Edge;
    double T;
    int32_t Node;
};

struct TPiece {
    int32_t A, B;   // nodes
    int32_t Next;   // next piece of the same ring
    // 1 inside the other operand, 0 outside, 2 shared same way, 3 shared opposite, 4 no outline
    // of its own operand (run along both ways)
    int8_t Label;
};

// The pieces of one operand at each node: those at node V are Items[Start[V]] to
// Items[Start[V + 1]], each a piece index and whether it leaves V (or arrives).
struct TIncident {
    std::vector<int32_t> Start;
    std::vector<std::pair<int32_t, bool>> Items;
};

class TOverlay {
public:
    std::vector<TDPoint> Nodes;
    std::vector<std::vector<int32_t>> Rings[2];  // node ids of each ring, not closed
    std::vector<int32_t> Tag[2];                  // the place of each ring among those added
    std::vector<TPiece> Pieces[2];
    double A = 1e-12;
    // Operand 0 alone, its rings crossed with each other (operand 1 stays empty).
    bool Self = false;

    void AddOperand(int32_t K, TAreaCoordList* L) {
        for (int32_t R = 0, S = 0; R < L->PartCount(); S += L->Parts()[R], ++R) AddRing(K, L->Points() + S, L->Parts()[R], false);
    }

    // The ring of C points at P (closed: the last repeats the first), backwards when Reverse.
    void AddRing(int32_t K, const TDPoint* P, int32_t C, bool Reverse) {
        std::vector<int32_t> Ring;
        // The closing point repeats the first; repeated neighbours add nothing.
        for (int32_t J = 0; J < C - 1; ++J) {
            const TDPoint& V = P[Reverse ? C - 2 - J : J];
            if (!Ring.empty() && SameDPoint(Nodes[Ring.back()], V)) continue;
            Ring.push_back(int32_t(Nodes.size()));
            Nodes.push_back(V);
        }
        while (Ring.size() > 1 && SameDPoint(Nodes[Ring.back()], Nodes[Ring.front()])) Ring.pop_back();
        if (Ring.size() < 3) return;
        Tag[K].push_back(int32_t(Rings[K].size()));
        Rings[K].push_back(std::move(Ring));
    }

    // --- nodes within the accuracy of each other ---------------------------------------------
    // Each node from First on that lies within A of a node from Among on made before it takes
    // the nearest such node (the lower one on a tie) that stands for itself; Rep holds the node
    // each node stands for. The nodes are sorted into columns at least A wide, by Y within a
    // column, so the pairs within A are found in one sweep, however many nodes share an X.
    std::vector<int32_t> Rep;
    void MergeNear(int32_t Among, int32_t First) {
        const int32_t N = int32_t(Nodes.size());
        for (int32_t I = int32_t(Rep.size()); I < N; ++I) Rep.push_back(I);
        if (First >= N) return;
        double Big = 0;
        for (const TDPoint& P : Nodes) Big = std::max({Big, std::fabs(P.X), std::fabs(P.Y)});
        const double Width = std::max({2 * A, Big * 1e-15, 1e-300});  // column numbers fit in 64 bits
        struct TEntry {
            int64_t Column;
            double Y;
            int32_t Node;
        };
        auto Before = [](const TEntry& P, const TEntry& Q) { return P.Column != Q.Column ? P.Column < Q.Column : P.Y < Q.Y; };
        std::vector<TEntry> Order;
        Order.reserve(N - Among);
        for (int32_t I = Among; I < N; ++I)
            if (Rep[I] == I) Order.push_back({int64_t(std::floor(Nodes[I].X / Width)), Nodes[I].Y, I});
        std::sort(Order.begin(), Order.end(), Before);
        // Pairs within A: in one column, then with the next column, each a window in Y.
        const double A2 = A * A;
        std::vector<std::pair<int32_t, int32_t>> Pairs;  // later node, earlier node
        auto Pair = [&](int32_t V, int32_t W) {
            if (std::max(V, W) >= First && DPointDistanceSqr(Nodes[V], Nodes[W]) <= A2)
                Pairs.emplace_back(std::max(V, W), std::min(V, W));
        };
        const size_t M = Order.size();
        size_t Next = 0;  // first entry of the column after the current one
        for (size_t I = 0, K = 0; I < M; ++I) {
            if (I == Next || Order[I].Column != Order[I - 1].Column) {
                Next = I;
                while (Next < M && Order[Next].Column == Order[I].Column) ++Next;
                K = Next;
            }
            for (size_t J = I + 1; J < Next && Order[J].Y - Order[I].Y <= A; ++J) Pair(Order[I].Node, Order[J].Node);
            if (Next < M && Order[Next].Column == Order[I].Column + 1) {
                while (K < M && Order[K].Column == Order[Next].Column && Order[K].Y < Order[I].Y - A) ++K;
                for (size_t J = K; J < M && Order[J].Column == Order[Next].Column && Order[J].Y <= Order[I].Y + A; ++J)
                    Pair(Order[I].Node, Order[J].Node);
            }
        }
        std::sort(Pairs.begin(), Pairs.end());
        for (size_t I = 0; I < Pairs.size();) {
            const int32_t V = Pairs[I].first;
            int32_t Best = -1;
            double BestD = A2;
            for (; I < Pairs.size() && Pairs[I].first == V; ++I) {
                const int32_t W = Pairs[I].second;
                if (Rep[W] != W) continue;
                const double D = DPointDistanceSqr(Nodes[W], Nodes[V]);
                if (D <= BestD && (Best < 0 || D < BestD || W < Best)) {
                    BestD = D;
                    Best = W;
                }
            }
            if (Best >= 0) Rep[V] = Best;
        }
    }

    // --- edges of a pass ------------------------------------------------------------------------
    // The edges of a noding pass, ring by ring: edge I of ring R of operand K is edge
    // EdgeBase[K][R] + I and runs from node I of the ring to the next.
    std::vector<int32_t> EdgeBase[2];
    std::vector<int32_t> EdgeFrom, EdgeTo;
    std::vector<TDRect> EdgeBox;  // widened by A
    int32_t EdgeCount() const { return int32_t(EdgeFrom.size()); }
    int32_t From(int32_t E) const { return EdgeFrom[E]; }
    int32_t To(int32_t E) const { return EdgeTo[E]; }

    int32_t FirstEdge[3] = {0, 0, 0};  // the edges of operand K are FirstEdge[K] to FirstEdge[K + 1]
    void ListEdges() {
        EdgeFrom.clear();
        EdgeTo.clear();
        EdgeBox.clear();
        for (int32_t K = 0; K < 2; ++K) {
            FirstEdge[K] = EdgeCount();
            EdgeBase[K].clear();
            for (int32_t R = 0; R < int32_t(Rings[K].size()); ++R) {
                EdgeBase[K].push_back(EdgeCount());
                const std::vector<int32_t>& Ring = Rings[K][R];
                const int32_t N = int32_t(Ring.size());
                for (int32_t I = 0; I < N; ++I) {
                    EdgeFrom.push_back(Ring[I]);
                    EdgeTo.push_back(Ring[I + 1 < N ? I + 1 : 0]);
                    const TDPoint &P = Nodes[EdgeFrom.back()], &Q = Nodes[EdgeTo.back()];
                    EdgeBox.emplace_back(std::min(P.X, Q.X) - A, std::min(P.Y, Q.Y) - A, std::max(P.X, Q.X) + A,
                                         std::max(P.Y, Q.Y) + A);
                }
            }
        }
        FirstEdge[2] = EdgeCount();
    }

    double BoxX0 = 0, BoxY0 = 0, BoxX1 = 0, BoxY1 = 0;

    // The edges of operand K. The cells are sized for both operands' edges as given, and keep
    // that size when the edges are split.
    double GridCell = 0;
    TGridIndex BuildGrid(int32_t K) {
        const double W = std::max(BoxX1 - BoxX0, 1e-300), H = std::max(BoxY1 - BoxY0, 1e-300);
        if (GridCell == 0)
            GridCell = std::max(std::sqrt(W * H / std::max(1.0, double(EdgeCount()))), std::max(W, H) / 4096);
        TGridIndex G(BoxX0, BoxY0, GridCell, GridCell, int32_t(std::ceil(W / GridCell)),
                     int32_t(std::ceil(H / GridCell)));
        G.File(FirstEdge[K], FirstEdge[K + 1], [&](int32_t E) -> const TDRect& { return EdgeBox[E]; });
        return G;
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

    bool NearSegment(const TDPoint& V, const TDPoint& P, const TDPoint& Q) const {
        if (DPointDistanceSqr(V, P) <= A * A || DPointDistanceSqr(V, Q) <= A * A) return true;
        double T, D2;
        return Foot(V, P, Q, T, D2) && D2 <= A * A;
    }

    // Inserts the splits into their edges' rings, in order along each edge; rings that collapse
    // to fewer than three nodes go.
    void ApplySplits(std::vector<TSplit>& Splits) {
        std::sort(Splits.begin(), Splits.end(), [](const TSplit& X, const TSplit& Y) {
            return X.Edge != Y.Edge ? X.Edge < Y.Edge : X.T < Y.T;
        });
        size_t S = 0;
        for (int32_t K = 0; K < 2; ++K) {
            std::vector<std::vector<int32_t>> Kept;
            std::vector<int32_t> KeptTag;
            for (int32_t R = 0; R < int32_t(Rings[K].size()); ++R) {
                const std::vector<int32_t>& Ring = Rings[K][R];
                std::vector<int32_t> Out;
                Out.reserve(Ring.size());
                auto Put = [&](int32_t N) {
                    if (Out.empty() || Out.back() != N) Out.push_back(N);
                };
                for (int32_t I = 0; I < int32_t(Ring.size()); ++I) {
                    const int32_t E = EdgeBase[K][R] + I;
                    Put(Ring[I]);
                    for (; S < Splits.size() && Splits[S].Edge == E; ++S) Put(Splits[S].Node);
                }
                while (Out.size() > 1 && Out.back() == Out.front()) Out.pop_back();
                if (Out.size() < 3) continue;
                Kept.push_back(std::move(Out));
                KeptTag.push_back(Tag[K][size_t(R)]);
            }
            Rings[K] = std::move(Kept);
            Tag[K] = std::move(KeptTag);
        }
        Splits.clear();
    }

    void Node() {
        BoxX0 = BoxY0 = 1e308;
        BoxX1 = BoxY1 = -1e308;
        for (const TDPoint& P : Nodes) {
            BoxX0 = std::min(BoxX0, P.X);
            BoxX1 = std::max(BoxX1, P.X);
            BoxY0 = std::min(BoxY0, P.Y);
            BoxY1 = std::max(BoxY1, P.Y);
        }
        const double A2 = A * A;
        // Vertices within A of a vertex made before take its node, so the area's vertices win
        // over the clipper's; the vertices of one operand merge the same way.
        MergeNear(0, 0);
        for (int32_t K = 0; K < 2; ++K) {
            for (auto& Ring : Rings[K]) {
                for (int32_t& N : Ring) N = Rep[N];
                Ring.erase(std::unique(Ring.begin(), Ring.end()), Ring.end());
                while (Ring.size() > 1 && Ring.back() == Ring.front()) Ring.pop_back();
            }
            size_t W = 0;
            for (size_t R = 0; R < Rings[K].size(); ++R)
                if (Rings[K][R].size() >= 3) {
                    Tag[K][W] = Tag[K][R];
                    if (W != R) Rings[K][W] = std::move(Rings[K][R]);
                    ++W;
                }
            Rings[K].resize(W);
            Tag[K].resize(W);
        }
        std::vector<TSplit> Splits;
        Splits.reserve(Nodes.size());
        TGridIndex G[2];
        auto Index = [&] {
            ListEdges();
            G[0] = BuildGrid(0);
            if (!Self) G[1] = BuildGrid(1);
        };
        // Nodes to try against the edges: at first all, then the crossings the last pass made.
        std::vector<char> Fresh(Nodes.size(), 1);
        for (int32_t Pass = 0; Pass < 8; ++Pass) {
            // A node within A of an edge's inside is inserted into it, whichever ring it is of.
            Index();
            std::vector<char> Placed(Nodes.size(), 0);
            for (int32_t K = 0; K < 2; ++K)
                for (const auto& Ring : Rings[K])
                    for (int32_t N : Ring) {
                        if (!Fresh[N] || Placed[N]) continue;
                        Placed[N] = 1;  // a node of several rings is tried once
                        const TDPoint P = Nodes[N];
                        // An edge met in two cells is inserted into twice, which the splitting
                        // takes as once.
                        const TDRect Reach(P.X - A, P.Y - A, P.X + A, P.Y + A);
                        for (const TGridIndex& Grid : G)
                            Grid.ForEachInCells(Reach, [&](int32_t E) {
                                const TDRect& B = EdgeBox[E];
                                if (P.X < B.Left || P.X > B.Right || P.Y < B.Top || P.Y > B.Bottom) return;
                                const int32_t F = EdgeFrom[E], T = EdgeTo[E];
                                if (F == N || T == N) return;
                                const TDPoint &PF = Nodes[F], &PT = Nodes[T];
                                if (DPointDistanceSqr(PF, P) <= A2 || DPointDistanceSqr(PT, P) <= A2) return;
                                double Param, D2;
                                if (Foot(P, PF, PT, Param, D2) && D2 <= A2) Splits.push_back({E, Param, N});
                            });
                    }
            // The crossings to look for: at first all; later only where an edge was split
            // above, since an edge split at a crossing differs from the edge it was by less
            // than the rounding of that crossing, and an edge passing that near the crossing
            // has just taken it as a node.
            std::vector<char> Inserted(Nodes.size(), Pass == 0 ? 1 : 0);
            for (const TSplit& S : Splits) Inserted[S.Node] = 1;
            if (!Splits.empty()) {
                ApplySplits(Splits);
                Index();
            } else if (Pass > 0) {
                break;
            }
            std::vector<char> Dirty(EdgeCount());
            for (int32_t E = 0; E < EdgeCount(); ++E) Dirty[E] = Inserted[From(E)] || Inserted[To(E)];
            const int32_t FirstCrossing = int32_t(Nodes.size());
            // Edges of the area against the clipper's, then the clipper's dirty edges against
            // the area's clean ones. Crossing the area with itself, a dirty edge meets the clean
            // edges and the dirty ones after it, so each pair is tried once.
            auto Cross = [&](int32_t E, bool CleanOnly) {
                const int32_t PA = From(E), PB = To(E);
                const TDPoint P1 = Nodes[PA], P2 = Nodes[PB];
                const double X0 = std::min(P1.X, P2.X), Y0 = std::min(P1.Y, P2.Y), X1 = std::max(P1.X, P2.X),
                             Y1 = std::max(P1.Y, P2.Y);
                G[Self || E >= FirstEdge[1] ? 0 : 1].ForEachNear(TDRect(X0, Y0, X1, Y1), [&](int32_t F) {
                    const TDRect& B = EdgeBox[F];
                    if (B.Right < X0 || B.Left > X1 || B.Bottom < Y0 || B.Top > Y1 || (CleanOnly && Dirty[F])) return;
                    if (Self && Dirty[F] && F <= E) return;
                    const int32_t QA = From(F), QB = To(F);
                    if (QA == PA || QA == PB || QB == PA || QB == PB) return;
                    const TDPoint Q1 = Nodes[QA], Q2 = Nodes[QB];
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
                    Splits.push_back({E, T, N});
                    Splits.push_back({F, U, N});
                });
            };
            for (int32_t E = FirstEdge[0]; E < FirstEdge[1]; ++E)
                if (Dirty[E]) Cross(E, false);
            for (int32_t E = FirstEdge[1]; E < FirstEdge[2]; ++E)
                if (Dirty[E]) Cross(E, true);
            if (Splits.empty()) break;
            // Crossings within A of each other are one node. (No crossing lies within A of
            // another node: that node would lie within A of both edges and was inserted above.)
            MergeNear(FirstCrossing, FirstCrossing);
            Fresh.assign(Nodes.size(), 0);
            size_t W = 0;
            for (const TSplit& S : Splits) {
                const int32_t N = Rep[S.Node];
                Fresh[N] = 1;
                if (N != From(S.Edge) && N != To(S.Edge)) Splits[W++] = {S.Edge, S.T, N};
            }
            Splits.resize(W);
            ApplySplits(Splits);
        }
    }

    void MakePieces(int32_t K) {
        std::vector<TPiece>& Out = Pieces[K];
        for (const auto& Ring : Rings[K]) {
            const int32_t First = int32_t(Out.size()), N = int32_t(Ring.size());
            for (int32_t I = 0; I < N; ++I)
                Out.push_back({Ring[I], Ring[I + 1 < N ? I + 1 : 0], I + 1 < N ? First + I + 1 : First, 0});
        }
    }

    // Labels every piece of operand K against operand O = 1 - K (Other holds O's rings as given).
    void Label(int32_t K, TAreaCoordList* Other) {
        const int32_t O = 1 - K;
        std::vector<TPiece>& Ps = Pieces[K];
        const std::vector<TPiece>& Qs = Pieces[O];
        // The other outline's pieces at each of its nodes, leaving (true) or arriving (false).
        const TIncident& Corners = Inc[O];
        std::vector<char> Touch(Nodes.size(), 0);
        for (const TPiece& Q : Qs) Touch[Q.A] = 1;

        // Pieces along one node pair count by direction: a pair an operand runs along both ways
        // (a spike, or two of its parts meeting) is no outline of it.
        for (TPiece& P : Ps) {
            const int32_t Others = Runs(O, P.A, P.B);
            P.Label = Runs(K, P.A, P.B) == 0 ? 4 : Others > 0 ? 2 : Others < 0 ? 3 : -1;
        }
        std::vector<char> Done(Ps.size(), 0);
        std::vector<int32_t> Chain;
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
            if (Start < 0) {
                // A ring apart from the other outline lies wholly on one side.
                Chain.clear();
                for (int32_t J = I; !Done[J]; J = Ps[J].Next) {
                    Done[J] = 1;
                    Chain.push_back(J);
                }
                SetChain(Ps, Chain, Contained(Ps, Chain, Other, 0));
                continue;
            }
            // Chains run from a node of the other outline to the next one.
            int32_t J = Start;
            do {
                Chain.clear();
                do {
                    Done[J] = 1;
                    Chain.push_back(J);
                    J = Ps[J].Next;
                } while (!Touch[Ps[J].A]);
                if (std::any_of(Chain.begin(), Chain.end(), [&](int32_t X) { return Ps[X].Label < 0; })) {
                    const TPiece &F = Ps[Chain.front()], &L = Ps[Chain.back()];
                    const int32_t AtStart = InWedge(F.A, F.B, Corners, Qs), AtEnd = InWedge(L.B, L.A, Corners, Qs);
                    SetChain(Ps, Chain,
                             AtStart >= 0 && AtStart == AtEnd ? AtStart
                                                              : Contained(Ps, Chain, Other, AtStart >= 0 ? AtStart : AtEnd));
                }
            } while (J != Start);
        }
    }

    static void SetChain(std::vector<TPiece>& Ps, const std::vector<int32_t>& Chain, int32_t Label) {
        for (int32_t J : Chain)
            if (Ps[J].Label < 0) Ps[J].Label = int8_t(Label > 0 ? 1 : 0);
    }

    // The pieces of each operand at each node.
    TIncident Inc[2];
    void Incidence(int32_t K) {
        TIncident& I = Inc[K];
        const std::vector<TPiece>& Ps = Pieces[K];
        I.Start.assign(Nodes.size() + 1, 0);
        for (const TPiece& P : Ps) {
            ++I.Start[P.A + 1];
            ++I.Start[P.B + 1];
        }
        for (size_t V = 1; V < I.Start.size(); ++V) I.Start[V] += I.Start[V - 1];
        I.Items.resize(I.Start.back());
        std::vector<int32_t> Fill(I.Start.begin(), I.Start.end() - 1);
        for (int32_t J = 0; J < int32_t(Ps.size()); ++J) {
            I.Items[Fill[Ps[J].A]++] = {J, true};
            I.Items[Fill[Ps[J].B]++] = {J, false};
        }
    }

    // Operand K's pieces running from node V to node W less those running back.
    int32_t Runs(int32_t K, int32_t V, int32_t W) const {
        int32_t Net = 0;
        for (int32_t I = Inc[K].Start[V]; I < Inc[K].Start[V + 1]; ++I) {
            const TPiece& P = Pieces[K][Inc[K].Items[I].first];
            if (Inc[K].Items[I].second ? P.B == W : P.A == W) Net += Inc[K].Items[I].second ? 1 : -1;
        }
        return Net;
    }

    // The boundary of the union of operand 0's rings, each simple and counter-clockwise: the
    // pieces with a ring's interior on their left and none on their right. Along one node pair
    // the rings running the same way cover its left side and those running back its right;
    // every other ring covers both sides or neither, which the middle of the piece tells, as
    // after the noding it lies on no other ring's outline. Each piece is decided on its own.
    // With Sign (one per ring added, +1 or -1) the rings are those of areas with islands, each
    // counting its Sign inside, and the union is where the count is positive: a piece is kept
    // where the count on its right is 0. Given holds the rings as added, before the noding;
    // containment is tested on them (the noded rings, far longer, differ only by the merging of
    // nodes within the accuracy).
    void UnionBoundary(const std::vector<std::vector<int32_t>>& Given, const std::vector<int8_t>& Sign,
                       std::vector<std::pair<int32_t, int32_t>>& Kept) const {
        const std::vector<TPiece>& Ps = Pieces[0];
        const std::vector<std::vector<int32_t>>& Rs = Rings[0];
        const int32_t NR = int32_t(Rs.size());
        std::vector<int32_t> RingOf(Ps.size());
        std::vector<TDRect> Box(NR);
        double X0 = 1e308, Y0 = 1e308, X1 = -1e308, Y1 = -1e308;
        for (int32_t R = 0, J = 0; R < NR; ++R) {
            TDRect B(1e308, 1e308, -1e308, -1e308);
            for (size_t I = 0; I < Rs[size_t(R)].size(); ++I) RingOf[size_t(J++)] = R;
            for (int32_t N : Given[size_t(Tag[0][size_t(R)])]) {
                const TDPoint& P = Nodes[N];
                B.Left = std::min(B.Left, P.X);
                B.Right = std::max(B.Right, P.X);
                B.Top = std::min(B.Top, P.Y);
                B.Bottom = std::max(B.Bottom, P.Y);
            }
            Box[size_t(R)] = B;
            X0 = std::min(X0, B.Left);
            Y0 = std::min(Y0, B.Top);
            X1 = std::max(X1, B.Right);
            Y1 = std::max(Y1, B.Bottom);
        }
        const double W = std::max(X1 - X0, 1e-300), H = std::max(Y1 - Y0, 1e-300);
        const double Cell = std::max(std::sqrt(W * H / std::max(1, NR)), std::max(W, H) / 4096);
        TGridIndex G(X0, Y0, Cell, Cell, int32_t(std::ceil(W / Cell)), int32_t(std::ceil(H / Cell)));
        G.File(0, NR, [&](int32_t R) -> const TDRect& { return Box[size_t(R)]; });
        // Long rings are cut into bands across Y, each listing the ring's edges that reach into
        // it, so that a containment test crosses only the edges of one band.
        std::vector<int32_t> BandFirst(size_t(NR) + 1, 0), BandCount(size_t(NR), 0), BandStart, BandEdges;
        for (int32_t R = 0; R < NR; ++R) {
            BandFirst[size_t(R)] = int32_t(BandStart.size());
            const std::vector<int32_t>& Ring = Given[size_t(Tag[0][size_t(R)])];
            const int32_t NB = int32_t(Ring.size() / 8);
            if (NB < 4) continue;
            BandCount[size_t(R)] = NB;
            const TDRect& B = Box[size_t(R)];
            const double H = std::max(B.Bottom - B.Top, 1e-300) / NB;
            auto BandOf = [&](double Y) { return std::min(NB - 1, std::max(0, int32_t((Y - B.Top) / H))); };
            const size_t S0 = BandStart.size();
            BandStart.resize(S0 + size_t(NB) + 1, 0);
            int32_t* Start = BandStart.data() + S0;
            for (size_t K = 0, L = Ring.size() - 1; K < Ring.size(); L = K++) {
                const double YA = Nodes[Ring[L]].Y, YB = Nodes[Ring[K]].Y;
                for (int32_t Band = BandOf(std::min(YA, YB)); Band <= BandOf(std::max(YA, YB)); ++Band) ++Start[Band + 1];
            }
            for (int32_t Band = 0; Band < NB; ++Band) Start[Band + 1] += Start[Band];
            const size_t E0 = BandEdges.size();
            BandEdges.resize(E0 + size_t(Start[NB]));
            std::vector<int32_t> Fill(Start, Start + NB);
            for (size_t K = 0, L = Ring.size() - 1; K < Ring.size(); L = K++) {
                const double YA = Nodes[Ring[L]].Y, YB = Nodes[Ring[K]].Y;
                for (int32_t Band = BandOf(std::min(YA, YB)); Band <= BandOf(std::max(YA, YB)); ++Band)
                    BandEdges[E0 + size_t(Fill[size_t(Band)]++)] = int32_t(K);
            }
            for (int32_t Band = 0; Band <= NB; ++Band) Start[Band] += int32_t(E0);
        }
        auto Inside = [&](int32_t R, const TDPoint& M) {
            const std::vector<int32_t>& Ring = Given[size_t(Tag[0][size_t(R)])];
            const size_t N = Ring.size();
            bool In = false;
            auto Cross = [&](size_t K) {
                const TDPoint &U = Nodes[Ring[K == 0 ? N - 1 : K - 1]], &V = Nodes[Ring[K]];
                if ((U.Y > M.Y) != (V.Y > M.Y) && M.X < U.X + (M.Y - U.Y) * (V.X - U.X) / (V.Y - U.Y)) In = !In;
            };
            const int32_t NB = BandCount[size_t(R)];
            if (NB == 0) {
                for (size_t K = 0; K < N; ++K) Cross(K);
                return In;
            }
            const TDRect& B = Box[size_t(R)];
            const double H = std::max(B.Bottom - B.Top, 1e-300) / NB;
            const int32_t Band = std::min(NB - 1, std::max(0, int32_t((M.Y - B.Top) / H)));
            const int32_t* Start = BandStart.data() + BandFirst[size_t(R)];
            for (int32_t I = Start[Band]; I < Start[Band + 1]; ++I) Cross(size_t(BandEdges[size_t(I)]));
            return In;
        };
        const TIncident& I0 = Inc[0];
        const bool Signed = !Sign.empty();
        std::vector<int32_t> Along;
        int32_t LastCover = -1;
        for (const TPiece& P : Ps) {
            if (Runs(0, P.A, P.B) <= 0) continue;
            Along.clear();
            // The winding number on the right of the piece: of the rings along it, those
            // running back with their interior on their left, and those running the same way
            // with it on their right (islands).
            int32_t Right = 0;
            for (int32_t I = I0.Start[P.A]; I < I0.Start[P.A + 1]; ++I) {
                const TPiece& Q = Ps[I0.Items[I].first];
                const bool Leaving = I0.Items[I].second;
                if ((Leaving ? Q.B : Q.A) != P.B) continue;
                const int32_t R = RingOf[I0.Items[I].first];
                Along.push_back(R);
                const int32_t S = Signed ? Sign[size_t(Tag[0][size_t(R)])] : 1;
                Right += Leaving ? (S < 0 ? -1 : 0) : (S > 0 ? 1 : 0);
            }
            if (!Signed && Right > 0) continue;
            const TDPoint &PA = Nodes[P.A], &PB = Nodes[P.B];
            const TDPoint M{(PA.X + PB.X) / 2, (PA.Y + PB.Y) / 2};
            // Without islands the first ring holding the middle decides; with them every ring
            // counts.
            bool Covered = false;
            auto Try = [&](int32_t R) {
                const TDRect& B = Box[size_t(R)];
                if (Covered || M.X < B.Left || M.X > B.Right || M.Y < B.Top || M.Y > B.Bottom) return;
                if (std::find(Along.begin(), Along.end(), R) != Along.end()) return;
                if (!Inside(R, M)) return;
                if (Signed) {
                    Right += Sign[size_t(Tag[0][size_t(R)])];
                } else {
                    Covered = true;
                    LastCover = R;
                }
            };
            // Neighbouring pieces tend to be covered by the same ring.
            if (!Signed && LastCover >= 0) Try(LastCover);
            G.ForEachInCells(TDRect(M.X, M.Y, M.X, M.Y), Try);
            if (!Covered && Right == 0) Kept.emplace_back(P.A, P.B);
        }
    }

    // Containment of a chain in Other, tested at the middle of its pieces, the longest first,
    // until one lies clear of Other's outline; Otherwise when none does. A middle on Other's
    // outline (a piece along a spike of Other, which is no outline) is moved off the piece to
    // either side, at growing distances well below the piece's length: a piece that is no
    // shared outline has the same side of Other on both sides.
    int32_t Contained(const std::vector<TPiece>& Ps, std::vector<int32_t> Chain, TAreaCoordList* Other,
                      int32_t Otherwise) const {
        auto Length = [&](int32_t J) { return DPointDistanceSqr(Nodes[Ps[J].A], Nodes[Ps[J].B]); };
        if (Chain.size() > 8) {
            std::nth_element(Chain.begin(), Chain.begin() + 8, Chain.end(),
                             [&](int32_t X, int32_t Y) { return Length(X) > Length(Y); });
            Chain.resize(8);
        }
        std::sort(Chain.begin(), Chain.end(), [&](int32_t X, int32_t Y) { return Length(X) > Length(Y); });
        for (int32_t J : Chain) {
            const TDPoint &P = Nodes[Ps[J].A], &Q = Nodes[Ps[J].B];
            const TDPoint M{(P.X + Q.X) / 2, (P.Y + Q.Y) / 2};
            const double L = std::sqrt(Length(J));
            bool OnEdge;
            bool In = Other->PointInArea2(M.X, M.Y, OnEdge, -1);
            for (double D = 4 * std::max(A, 1e-300); OnEdge && D < L / 8; D *= 16)
                for (const double Side : {D, -D}) {
                    In = Other->PointInArea2(M.X - Side * (Q.Y - P.Y) / L, M.Y + Side * (Q.X - P.X) / L, OnEdge, -1);
                    if (!OnEdge) break;
                }
            if (!OnEdge) return In ? 1 : 0;
        }
        return Otherwise;
    }

    // Directions are compared by a pseudo-angle that grows with the angle from the X axis
    // counter-clockwise, 0 to 4 for a full turn (2 a half turn): exact for equal directions and
    // cheaper than the arc tangent.
    static constexpr double FullTurn = 4, HalfTurn = 2;
    static double Angle(const TDPoint& From, const TDPoint& To) {
        const double DX = To.X - From.X, DY = To.Y - From.Y;
        const double Sum = std::fabs(DX) + std::fabs(DY);
        if (!(Sum > 0)) return 0;
        const double R = DX / Sum;  // 1 along +X, -1 along -X
        return DY >= 0 ? 1 - R : 3 + R;
    }
    static double Ccw(double From, double To) {
        double D = To - From;
        while (D < 0) D += FullTurn;
        while (D >= FullTurn) D -= FullTurn;
        return D;
    }

    // Whether the direction from node V to node W leaves V into the other operand's interior,
    // which lies left of its outline. Turning clockwise from that direction, the first outline
    // piece met decides: one leaving V bounds the interior on its left, so the direction is
    // inside; one arriving bounds it on its right. This holds however many rings of the other
    // operand touch at V. Pieces leaving and arriving along one direction (a spike) bound
    // nothing and are passed over. -1 when no piece decides.
    int32_t InWedge(int32_t V, int32_t W, const TIncident& Corners, const std::vector<TPiece>& Qs) const {
        const TDPoint P = Nodes[V];
        const double D = Angle(P, Nodes[W]);
        std::vector<std::pair<double, int32_t>> Met;  // turn from the direction, +1 leaving, -1 arriving
        for (int32_t I = Corners.Start[V]; I < Corners.Start[V + 1]; ++I) {
            const TPiece& Q = Qs[Corners.Items[I].first];
            const bool Leaving = Corners.Items[I].second;
            const double X = Ccw(Angle(P, Nodes[Leaving ? Q.B : Q.A]), D);
            if (X > 0) Met.emplace_back(X, Leaving ? 1 : -1);
        }
        std::sort(Met.begin(), Met.end());
        for (size_t I = 0; I < Met.size();) {
            int32_t Sum = 0;
            size_t J = I;
            for (; J < Met.size() && Met[J].first == Met[I].first; ++J) Sum += Met[J].second;
            if (Sum != 0) return Sum > 0 ? 1 : 0;
            I = J;
        }
        return -1;
    }

    // Drops the kept pieces that are kept in both directions: they bound no face (a spike, or
    // a sliver closed by the noding).
    static void DropOpposites(std::vector<std::pair<int32_t, int32_t>>& Kept) {
        auto Lo = [](const std::pair<int32_t, int32_t>& E) { return std::min(E.first, E.second); };
        auto Hi = [](const std::pair<int32_t, int32_t>& E) { return std::max(E.first, E.second); };
        std::sort(Kept.begin(), Kept.end(), [&](const auto& X, const auto& Y) {
            return Lo(X) != Lo(Y) ? Lo(X) < Lo(Y) : Hi(X) != Hi(Y) ? Hi(X) < Hi(Y) : X.first < Y.first;
        });
        size_t W = 0;
        for (size_t I = 0; I < Kept.size();) {
            size_t J = I;
            int32_t Up = 0;
            for (; J < Kept.size() && Lo(Kept[J]) == Lo(Kept[I]) && Hi(Kept[J]) == Hi(Kept[I]); ++J)
                Up += Kept[J].first < Kept[J].second ? 1 : -1;
            if (Up != 0) {
                const int32_t L = Lo(Kept[I]), H = Hi(Kept[I]);
                Kept[W++] = Up > 0 ? std::make_pair(L, H) : std::make_pair(H, L);
            }
            I = J;
        }
        Kept.resize(W);
    }

    // Chains the kept pieces into the boundaries of the result's faces and hands each simple
    // ring to Emit as its node sequence.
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
        std::vector<int32_t> Ring, Open, Pos(N, -1);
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
                    if (Turn > HalfTurn) Turn -= FullTurn;
                    // Going straight back is the last resort.
                    if (Turn >= HalfTurn - 1e-15) Turn = -HalfTurn;
                    if (Turn > BestTurn) {
                        BestTurn = Turn;
                        Best = C;
                    }
                }
                if (Best == E0) break;
                E = Best;
            }
            // A boundary that passes a node twice is cut there: the loop between the two
            // passes becomes a ring of its own, and the walk goes on from the node.
            Open.clear();
            for (int32_t V : Ring) {
                if (Pos[V] < 0) {
                    Pos[V] = int32_t(Open.size());
                    Open.push_back(V);
                    continue;
                }
                const std::vector<int32_t> Loop(Open.begin() + Pos[V], Open.end());
                for (size_t I = size_t(Pos[V]) + 1; I < Open.size(); ++I) Pos[Open[I]] = -1;
                Open.resize(size_t(Pos[V]) + 1);
                if (Loop.size() >= 3) Emit(Loop);
            }
            for (int32_t V : Open) Pos[V] = -1;
            if (Open.size() >= 3) Emit(Open);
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

// Traces the kept pieces into rings, drops the slivers, nests the rings and puts them in
// Target; false, with Target as it was, when nothing is left.
bool TakeResult(TOverlay& O, const std::vector<std::pair<int32_t, int32_t>>& Kept, TAreaCoordList& Target) {
    const double Accuracy = Target.Accuracy();
    std::unique_ptr<TAreaCoordList> R(new TAreaCoordList(Target.Projection(), Accuracy));
    // One bracket over the whole build: each ring end would otherwise measure the list again.
    R->BeginUpdate();
    O.Trace(Kept, [&](const std::vector<int32_t>& Ring) {
        // Slivers of nearly shared outlines are narrower than the accuracy: a ring goes when
        // its mean width, twice its area over its perimeter, is below A. (An area compared
        // with A itself would keep slivers in metres and drop real pieces in degrees.)
        const TDPoint& F = O.Nodes[Ring[0]];
        double Twice = 0, Perimeter = 0;
        for (size_t I = 0; I < Ring.size(); ++I) {
            const TDPoint &B = O.Nodes[Ring[I]], &C = O.Nodes[Ring[I + 1 < Ring.size() ? I + 1 : 0]];
            Twice += (B.X - F.X) * (C.Y - F.Y) - (C.X - F.X) * (B.Y - F.Y);
            Perimeter += std::sqrt(DPointDistanceSqr(B, C));
        }
        if (!(std::fabs(Twice) >= Accuracy * Perimeter) || Twice == 0) return;
        R->BeginPart();
        for (int32_t N : Ring) R->PutPoint(O.Nodes[N], 0);
        R->EndPart();
    });
    R->EndUpdate();
    if (R->PartCount() == 0) return false;
    NestResult(*R);
    Target.Assign(R.get());
    return true;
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
    if (O.Rings[0].empty() || O.Rings[1].empty()) return false;
    O.Node();
    O.MakePieces(0);
    O.MakePieces(1);
    O.Incidence(0);
    O.Incidence(1);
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
    return polybool::TakeResult(O, Kept, *this);
}

bool TAreaCoordList::UniteRings(bool Oriented) {
    if (PartCount() == 0) return false;
    polybool::TOverlay O;
    O.A = FAccuracy;
    O.Self = true;
    // Each ring an area on its own: every ring counter-clockwise, so that each one's interior
    // lies on its left. Areas with islands: each ring counts +1 inside when counter-clockwise,
    // -1 when clockwise.
    std::vector<int8_t> Sign;
    for (int32_t R = 0, S = 0; R < PartCount(); S += Parts()[R], ++R) {
        const bool CW = RingIsCW(Points() + S, Parts()[R]);
        const size_t Before = O.Rings[0].size();
        O.AddRing(0, Points() + S, Parts()[R], CW && !Oriented);
        if (Oriented && O.Rings[0].size() > Before) Sign.push_back(CW ? -1 : 1);
    }
    if (O.Rings[0].empty()) return false;
    const std::vector<std::vector<int32_t>> Given = O.Rings[0];
    O.Node();
    O.MakePieces(0);
    O.Incidence(0);
    std::vector<std::pair<int32_t, int32_t>> Kept;
    O.UnionBoundary(Given, Sign, Kept);
    polybool::TOverlay::DropOpposites(Kept);
    return polybool::TakeResult(O, Kept, *this);
}

}  // namespace tarvik
