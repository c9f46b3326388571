// Choosing the label positions of one drawing: thinning to a budget, the conflict graph,
// pruning, and a greedy choice or simulated annealing of the objective (see MapLabel.h).
//
// Time limits keep screen redraws short; they end work early but never leave the counts
// inconsistent: whatever selection stands when a limit strikes is a valid placement. All
// random choices come from the placement generator reset to 1 at the start, so the same sites
// give the same placement.
#include "drawing/MapLabel.h"

#include "drawing/Annealing.h"
#include "drawing/PlacementRandom.h"
#include "geometry/GridIndex.h"
#include "platform/os/Clock.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarvik {

namespace {

constexpr double ConflictGraphLimitMs = 2000;
constexpr double QuickChoiceAfterMs = 500;
constexpr double ScreenAnnealMs = 200;
constexpr double PrintAnnealMs = 20000;
// Up to this many sites the conflict graph finds the near sites by testing every pair; beyond,
// through a grid.
constexpr int32_t PairwiseSites = 512;

template <typename T>
void AddOnce(std::vector<T>& List, const T& Value) {
    if (std::find(List.begin(), List.end(), Value) == List.end()) List.push_back(Value);
}

// Empties the working lists when the run ends, also by an exception.
struct TRunLists {
    TLabelSites& Sites;
    ~TRunLists() {
        Sites.SymbolSites.clear();
        Sites.AreaSites.clear();
        Sites.AnnealList.clear();
    }
};

}  // namespace

double TLabelSites::CalcObjective() const {
    double Sum = 0, Overlaps = 0;
    for (const auto& S : FItems) {
        if (S->FSelected) {
            Sum += S->FSelected->FScore;
            Overlaps += S->FSelected->FOverlapCount;
        } else {
            Sum += S->OmissionCost();
        }
        Overlaps += S->FOverlapCount;
    }
    return Sum + Overlaps / 2;
}

void TLabelSites::ThinSites(int32_t MaxCount) {
    MaxCount = std::max(MaxCount, 0);
    int32_t Left = Count();
    for (int32_t P = 1; Left > MaxCount; ++P) {
        for (int32_t Pass = 0; Pass < 4 && Left > MaxCount; ++Pass) {
            // Deleting while walking downward moves no site still to be visited, so sites are
            // marked and the list compacted after the pass.
            std::vector<bool> Gone(FItems.size(), false);
            for (int32_t I = Count() - 1; I >= 0 && Left > MaxCount; I -= 4) {
                if (P > 10 || FItems[size_t(I)]->FPriority == P) {
                    Gone[size_t(I)] = true;
                    --Left;
                }
            }
            size_t Kept = 0;
            for (size_t I = 0; I < FItems.size(); ++I) {
                if (Gone[I]) {
                    TLabelSite* S = FItems[I].get();
                    std::erase(SymbolSites, S);
                    std::erase(AreaSites, S);
                    continue;
                }
                FItems[Kept++] = std::move(FItems[I]);
            }
            FItems.resize(Kept);
        }
    }
}

void TLabelSites::ReduceCandidates(int32_t Limit) {
    int64_t Total = 0;
    for (const auto& S : FItems) Total += S->FCandidates.Count();
    if (Total <= Limit || FItems.empty()) return;
    int64_t A = Total / Count();
    do {
        for (const auto& S : FItems) {
            while (S->FCandidates.Count() > A && Total > Limit) {
                S->FCandidates.Delete(1 + TPlacementRandom::Below(S->FCandidates.Count() - 1));
                --Total;
            }
        }
        --A;
    } while (A > 1 && Total > Limit);
}

namespace {

// The sites filed by the grid cells their influence rectangles cover, so each site meets only
// the sites near it instead of every other site. The pairs found are exactly the pairs whose
// rectangles come within the largest buffer of each other.
class TSiteGrid {
public:
    TSiteGrid(const std::vector<TRect>& Rects, int32_t Grow) : FGrow(Grow) {
        if (Rects.empty()) return;
        int64_t L = Rects[0].Left, T = Rects[0].Top, R = Rects[0].Right, B = Rects[0].Bottom;
        for (const TRect& X : Rects) {
            L = std::min<int64_t>(L, X.Left);
            T = std::min<int64_t>(T, X.Top);
            R = std::max<int64_t>(R, X.Right);
            B = std::max<int64_t>(B, X.Bottom);
        }
        const int64_t X0 = L - Grow, Y0 = T - Grow;
        const int64_t Cell = std::max<int64_t>({64, (R - L + 2 * Grow) / 512 + 1, (B - T + 2 * Grow) / 512 + 1});
        FGrid = TGridIndex(double(X0), double(Y0), double(Cell), double(Cell), int32_t((R + Grow - X0) / Cell + 1),
                           int32_t((B + Grow - Y0) / Cell + 1));
        FGrid.File(0, int32_t(Rects.size()), [&](int32_t I) { return Box(Rects[size_t(I)], 0); });
    }

    // The sites after Index near Rect, in ascending order.
    void Near(const TRect& Rect, int32_t Index, std::vector<int32_t>& Out) {
        Out.clear();
        FGrid.ForEachNear(
            Box(Rect, FGrow), [Index](int32_t J) { return J > Index; }, [&](int32_t J) { Out.push_back(J); });
        std::sort(Out.begin(), Out.end());
    }

private:
    static TDRect Box(const TRect& R, int32_t Grow) {
        return TDRect(double(R.Left) - Grow, double(R.Top) - Grow, double(R.Right) + Grow, double(R.Bottom) + Grow);
    }

    int32_t FGrow;
    TGridIndex FGrid;
};

}  // namespace

namespace {

// A candidate's box kept beside the others of its site, so the pairwise test walks a small
// array instead of candidates spread over the heap.
struct TGraphBox {
    TRect Rect;
    TLabelCandidate* Candidate;
    bool Angled;
};

// The number of bits set, without a call where the processor's own count may be missing.
int32_t CountBits(uint64_t X) {
    X -= (X >> 1) & 0x5555555555555555ull;
    X = (X & 0x3333333333333333ull) + ((X >> 2) & 0x3333333333333333ull);
    X = (X + (X >> 4)) & 0x0f0f0f0f0f0f0f0full;
    return int32_t((X * 0x0101010101010101ull) >> 56);
}

// Bit c of word r moves to bit r of word c: a 64 x 64 square of bits turned over its diagonal,
// by swapping ever smaller blocks (halves, quarters, ...) across it.
void TransposeBits(uint64_t (&Square)[64]) {
    uint64_t Mask = 0x00000000FFFFFFFFull;
    for (int32_t Half = 32; Half != 0; Half >>= 1, Mask ^= Mask << Half) {
        for (int32_t K = 0; K < 64; K = ((K | Half) + 1) & ~Half) {
            const uint64_t T = ((Square[K] >> Half) ^ Square[K | Half]) & Mask;
            Square[K] ^= T << Half;
            Square[K | Half] ^= T;
        }
    }
}

// Rows of bits over Slots slots, RowWords words a row: every bit of the upper triangle (slot
// row < slot column) is set also at its mirror below the diagonal; what lies below already
// stays. A 64 x 64 square at a time, so a bit costs a fraction of a write.
void MirrorUpperTriangle(uint64_t* Rows, size_t RowWords, size_t Slots) {
    const size_t Squares = (Slots + 63) / 64;
    uint64_t Square[64];
    for (size_t Down = 0; Down < Squares; ++Down) {
        const size_t RowsHere = std::min<size_t>(64, Slots - Down * 64);
        for (size_t Across = Down; Across < Squares; ++Across) {
            const size_t ColumnsHere = std::min<size_t>(64, Slots - Across * 64);
            const uint64_t Columns = ColumnsHere == 64 ? ~uint64_t(0) : (uint64_t(1) << ColumnsHere) - 1;
            uint64_t Any = 0;
            for (size_t K = 0; K < 64; ++K) {
                uint64_t Word = K < RowsHere ? Rows[(Down * 64 + K) * RowWords + Across] & Columns : 0;
                // On the diagonal only the columns right of the row's own slot.
                if (Across == Down) Word &= ~((uint64_t(2) << K) - 1);
                Square[K] = Word;
                Any |= Word;
            }
            if (!Any) continue;
            TransposeBits(Square);
            for (size_t K = 0; K < ColumnsHere; ++K) Rows[(Across * 64 + K) * RowWords + Down] |= Square[K];
        }
    }
}

// The boxes of a site's candidates edge by edge, so that many are compared with one box at a
// time; each edge array runs on past the last box to a whole number of words of outcomes.
class TBoxEdges {
public:
    void Add(const TRect& R) {
        const size_t K = FCount++;
        if (K % 64 == 0)
            for (std::vector<int32_t>* Edge : {&FLeft, &FTop, &FRight, &FBottom}) Edge->resize(K + 64, 0);
        FLeft[K] = R.Left;
        FTop[K] = R.Top;
        FRight[K] = R.Right;
        FBottom[K] = R.Bottom;
    }

    // Rect grown by Buffer on every side, in 64 bits, then held to the range of the edges it is
    // compared with: an edge beyond the range compares as it would unclamped.
    struct TGrown {
        int32_t Left, Top, Right, Bottom;
    };
    static TGrown Grow(const TRect& Rect, int32_t Buffer) {
        const auto Clamp = [](int64_t V) {
            return int32_t(std::clamp<int64_t>(V, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
        };
        return TGrown{Clamp(int64_t(Rect.Left) - Buffer), Clamp(int64_t(Rect.Top) - Buffer),
                      Clamp(int64_t(Rect.Right) + Buffer), Clamp(int64_t(Rect.Bottom) + Buffer)};
    }

    // Bit k: box Base + k comes within Buffer of Rect (RectsWithin), for the boxes from Base
    // (a multiple of 64) on.
    uint64_t Within(const TRect& Rect, int32_t Buffer, size_t Base) const { return Within(Grow(Rect, Buffer), Base); }

    // The same for a rectangle grown already (Grow).
    uint64_t Within(const TGrown& G, size_t Base) const {
        const int32_t* L = FLeft.data() + Base;
        const int32_t* T = FTop.data() + Base;
        const int32_t* R = FRight.data() + Base;
        const int32_t* B = FBottom.data() + Base;
        const size_t Left = FCount - Base;
        const size_t Count = std::min<size_t>(Left, 64);
        uint64_t Set = 0;
#if defined(__SSE2__)
        // Four boxes a step; a miss is an edge beyond the grown rectangle on any side.
        const __m128i VL = _mm_set1_epi32(G.Left), VR = _mm_set1_epi32(G.Right), VT = _mm_set1_epi32(G.Top),
                      VB = _mm_set1_epi32(G.Bottom);
        const auto Load = [](const int32_t* P) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(P)); };
        for (size_t K = 0; K < Count; K += 4) {
            const __m128i Miss = _mm_or_si128(
                _mm_or_si128(_mm_cmpgt_epi32(Load(L + K), VR), _mm_cmpgt_epi32(VL, Load(R + K))),
                _mm_or_si128(_mm_cmpgt_epi32(Load(T + K), VB), _mm_cmpgt_epi32(VT, Load(B + K))));
            Set |= uint64_t(~_mm_movemask_ps(_mm_castsi128_ps(Miss)) & 0xF) << K;
        }
#else
        for (size_t K = 0; K < Count; ++K)
            Set |= uint64_t((L[K] <= G.Right) & (R[K] >= G.Left) & (T[K] <= G.Bottom) & (B[K] >= G.Top)) << K;
#endif
        return Left >= 64 ? Set : Set & ((uint64_t(1) << Left) - 1);
    }

private:
    size_t FCount = 0;
    std::vector<int32_t> FLeft, FTop, FRight, FBottom;
};

// Every slot's box and buffer edge by edge, for the sweep of a candidate over all the slots
// above its site; a slot without a box (a symbol, or past the last slot) meets nothing.
class TSlotEdges {
public:
    // Edges and buffers within these bounds keep every sum of the test in 32 bits.
    static bool Moderate(int32_t Buffer) { return Buffer >= 0 && Buffer < (1 << 28); }
    static bool Moderate(const TRect& R) {
        const auto In = [](int32_t V) { return V > -(1 << 29) && V < (1 << 29); };
        return In(R.Left) && In(R.Top) && In(R.Right) && In(R.Bottom);
    }

    bool Empty() const { return FLeft.empty(); }
    // Count slots (a multiple of 64), none with a box.
    void Reset(size_t Count) {
        FLeft.assign(Count, Far);
        FTop.assign(Count, Far);
        FRight.assign(Count, -Far);
        FBottom.assign(Count, -Far);
        FBuffer.assign(Count, 0);
    }
    void Set(size_t Slot, const TRect& R, int32_t Buffer) {
        FLeft[Slot] = R.Left;
        FTop[Slot] = R.Top;
        FRight[Slot] = R.Right;
        FBottom[Slot] = R.Bottom;
        FBuffer[Slot] = Buffer;
    }

    // Bit k: the box of slot 64 Word + k comes within max(Buffer, its own buffer) of Rect
    // (RectsWithin), both moderate.
    uint64_t Within(const TRect& Rect, int32_t Buffer, size_t Word) const {
        const size_t Base = Word * 64;
        uint64_t Set = 0;
#if defined(__SSE2__)
        const __m128i VL = _mm_set1_epi32(Rect.Left), VT = _mm_set1_epi32(Rect.Top),
                      VR = _mm_set1_epi32(Rect.Right), VB = _mm_set1_epi32(Rect.Bottom),
                      VBuffer = _mm_set1_epi32(Buffer);
        const auto Load = [](const int32_t* P) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(P)); };
        for (size_t K = 0; K < 64; K += 4) {
            // The larger of the two buffers (SSE2 has no maximum of 32-bit lanes).
            const __m128i Own = Load(FBuffer.data() + Base + K);
            const __m128i Larger = _mm_cmpgt_epi32(VBuffer, Own);
            const __m128i G = _mm_or_si128(_mm_and_si128(Larger, VBuffer), _mm_andnot_si128(Larger, Own));
            // A miss: the box's left beyond Rect's right by more than G, and so on.
            const __m128i Miss = _mm_or_si128(
                _mm_or_si128(_mm_cmpgt_epi32(_mm_sub_epi32(Load(FLeft.data() + Base + K), G), VR),
                             _mm_cmpgt_epi32(VL, _mm_add_epi32(Load(FRight.data() + Base + K), G))),
                _mm_or_si128(_mm_cmpgt_epi32(_mm_sub_epi32(Load(FTop.data() + Base + K), G), VB),
                             _mm_cmpgt_epi32(VT, _mm_add_epi32(Load(FBottom.data() + Base + K), G))));
            Set |= uint64_t(~_mm_movemask_ps(_mm_castsi128_ps(Miss)) & 0xF) << K;
        }
#else
        for (size_t K = 0; K < 64; ++K) {
            const size_t S = Base + K;
            const int32_t G = std::max(Buffer, FBuffer[S]);
            Set |= uint64_t((FLeft[S] - G <= Rect.Right) & (FRight[S] + G >= Rect.Left) & (FTop[S] - G <= Rect.Bottom) &
                            (FBottom[S] + G >= Rect.Top))
                   << K;
        }
#endif
        return Set;
    }

    // The edges of the 64 slots of a word, each grown by the larger of Buffer and its own:
    // grown once for the many rectangles of one site tested against them.
    struct TGrownWord {
        alignas(16) int32_t Left[64], Top[64], Right[64], Bottom[64];
    };
    void GrowWord(int32_t Buffer, size_t Word, TGrownWord& Out) const {
        const size_t Base = Word * 64;
        for (size_t K = 0; K < 64; ++K) {
            const int32_t G = std::max(Buffer, FBuffer[Base + K]);
            Out.Left[K] = FLeft[Base + K] - G;
            Out.Top[K] = FTop[Base + K] - G;
            Out.Right[K] = FRight[Base + K] + G;
            Out.Bottom[K] = FBottom[Base + K] + G;
        }
    }
    // Within for the word grown by Buffer (moderate rectangles).
    static uint64_t Within(const TGrownWord& W, const TRect& Rect) {
        uint64_t Set = 0;
#if defined(__SSE2__)
        const __m128i VL = _mm_set1_epi32(Rect.Left), VT = _mm_set1_epi32(Rect.Top),
                      VR = _mm_set1_epi32(Rect.Right), VB = _mm_set1_epi32(Rect.Bottom);
        const auto Load = [](const int32_t* P) { return _mm_load_si128(reinterpret_cast<const __m128i*>(P)); };
        for (size_t K = 0; K < 64; K += 4) {
            const __m128i Miss = _mm_or_si128(
                _mm_or_si128(_mm_cmpgt_epi32(Load(W.Left + K), VR), _mm_cmpgt_epi32(VL, Load(W.Right + K))),
                _mm_or_si128(_mm_cmpgt_epi32(Load(W.Top + K), VB), _mm_cmpgt_epi32(VT, Load(W.Bottom + K))));
            Set |= uint64_t(~_mm_movemask_ps(_mm_castsi128_ps(Miss)) & 0xF) << K;
        }
#else
        for (size_t K = 0; K < 64; ++K)
            Set |= uint64_t((W.Left[K] <= Rect.Right) & (W.Right[K] >= Rect.Left) & (W.Top[K] <= Rect.Bottom) &
                            (W.Bottom[K] >= Rect.Top))
                   << K;
#endif
        return Set;
    }

private:
    static constexpr int32_t Far = 1 << 30;
    std::vector<int32_t> FLeft, FTop, FRight, FBottom, FBuffer;
};

// Sets the Count bits from slot First on in a row.
void SetSlotRange(uint64_t* Row, size_t First, size_t Count) {
    for (size_t S = First, End = First + Count; S < End;) {
        const size_t Shift = S % 64, Take = std::min<size_t>(64 - Shift, End - S);
        Row[S / 64] |= (Take == 64 ? ~uint64_t(0) : (uint64_t(1) << Take) - 1) << Shift;
        S += Take;
    }
}

// Whether any of the Count bits from slot First on is set.
bool AnySlotIn(const uint64_t* Row, size_t First, size_t Count) {
    for (size_t S = First, End = First + Count; S < End;) {
        const size_t Shift = S % 64, Take = std::min<size_t>(64 - Shift, End - S);
        if (Row[S / 64] & ((Take == 64 ? ~uint64_t(0) : (uint64_t(1) << Take) - 1) << Shift)) return true;
        S += Take;
    }
    return false;
}

// The conflict test as the walk over site pairs made it, with the lower site's candidate
// asking, so an angled pair is measured exactly as before.
bool GraphBoxesConflict(TLabelCandidate& Low, TLabelCandidate& High, int32_t Buffer) {
    return Low.ConflictsWith(High, Buffer);
}

// The candidates of a near site that conflict with A one by one, where an angled box on either
// side needs the exact test: Found(index) for each, in the near site's order.
template <class TFound>
void EachConflictOneByOne(const TGraphBox& A, const std::vector<TGraphBox>& Others, int32_t B, TFound&& Found) {
    for (size_t OIndex = 0; OIndex < Others.size(); ++OIndex) {
        const TGraphBox& O = Others[OIndex];
        if (!RectsWithin(A.Rect, O.Rect, B)) continue;
        if ((A.Angled || O.Angled) && !GraphBoxesConflict(*A.Candidate, *O.Candidate, B)) continue;
        Found(OIndex);
    }
}

// The walk was cut short after site Cut: the sites before it hold every link to the sites
// after it, which hold none. Those links are given their other ends, so the graph stays
// symmetric and describes exactly the site pairs with a member at or before Cut.
void GraphCompleteCut(const std::vector<std::unique_ptr<TLabelSite>>& Items, int32_t Cut) {
    std::unordered_map<const TLabelSite*, int32_t> Index;
    for (size_t I = 0; I < Items.size(); ++I) Index[Items[I].get()] = int32_t(I);
    const auto After = [&](const TLabelSite* S) { return Index.at(S) > Cut; };
    for (int32_t I = 0; I <= Cut; ++I) {
        TLabelSite* S = Items[size_t(I)].get();
        for (int32_t K = 0; K < S->FCandidates.Count(); ++K) {
            TLabelCandidate* A = S->FCandidates[K];
            for (const TLabelConflict& E : A->ConflictList) {
                if (E.Candidate() && After(E.Candidate()->FCollection->Site())) {
                    E.Candidate()->ConflictList.push_back(TLabelConflict{A, nullptr});
                    ++E.Candidate()->FConflictCount;
                } else if (E.Symbol() && After(E.Symbol())) {
                    E.Symbol()->ConflictCandidates.push_back(A);
                }
            }
        }
        for (TLabelCandidate* C : S->ConflictCandidates)
            if (After(C->FCollection->Site())) C->ConflictList.push_back(TLabelConflict{nullptr, S});
        for (TLabelSite* O : S->ConflictSites)
            if (After(O)) AddOnce(O->ConflictSites, S);
    }
}

}  // namespace

// Each candidate's list is made whole at once from the near sites in ascending order: their
// conflicting candidates in their order, then their symbol when it is overlapped. That is the
// order the walk over site pairs appended them in, so every list, count and placement is the
// same; but each list is written in one go instead of receiving entries from every pair, which
// on crowded small-scale maps (thousands of candidates nearly all in conflict) spent most of
// the time growing and revisiting scattered lists.
void TLabelSites::BuildConflictGraph(bool Lists) {
    const int64_t Start = GetTimerMark();
    const int32_t N = Count();
    std::vector<TRect> Rects;
    Rects.reserve(size_t(N));
    int32_t MaxBuffer = 0;
    for (const auto& S : FItems) {
        Rects.push_back(S->FInfluenceRect);
        MaxBuffer = std::max(MaxBuffer, S->FBufferSize);
    }
    // The sites each site meets, both ways, ascending; and every site's candidate boxes with
    // the box around them all.
    std::vector<std::vector<int32_t>> Partners(static_cast<size_t>(N));
    std::vector<std::vector<TGraphBox>> Boxes(static_cast<size_t>(N));
    std::vector<TRect> Hulls(static_cast<size_t>(N));
    std::vector<char> AnyAngled(static_cast<size_t>(N), 0);
    std::vector<TBoxEdges> Edges(static_cast<size_t>(N));
    {
        // A few hundred sites are tested pair by pair, from a compact copy of their rectangles
        // and buffers: fewer steps than filing them in the grid and sorting what it finds, and
        // the sites after each come out ascending as the grid's do.
        std::optional<TSiteGrid> Grid;
        std::vector<int32_t> Buffers;
        if (N > PairwiseSites) {
            Grid.emplace(Rects, MaxBuffer);
        } else {
            Buffers.reserve(size_t(N));
            for (const auto& S : FItems) Buffers.push_back(S->FBufferSize);
        }
        std::vector<int32_t> Near;
        for (int32_t I = 0; I < N; ++I) {
            const TLabelSite* SI = FItems[size_t(I)].get();
            if (Grid) {
                Grid->Near(SI->FInfluenceRect, I, Near);
            } else {
                Near.clear();
                for (int32_t J = I + 1; J < N; ++J) {
                    const int32_t B = std::max(Buffers[size_t(I)], Buffers[size_t(J)]);
                    if (RectsWithin(Rects[size_t(I)], Rects[size_t(J)], B)) Near.push_back(J);
                }
            }
            for (int32_t J : Near) {
                const TLabelSite* SJ = FItems[size_t(J)].get();
                const int32_t B = std::max(SI->FBufferSize, SJ->FBufferSize);
                if (!RectsWithin(SI->FInfluenceRect, SJ->FInfluenceRect, B)) continue;
                Partners[size_t(I)].push_back(J);
                Partners[size_t(J)].push_back(I);
            }
            std::vector<TGraphBox>& List = Boxes[size_t(I)];
            const TLabelCandidates& Cands = SI->FCandidates;
            List.reserve(size_t(Cands.Count()));
            for (int32_t K = 0; K < Cands.Count(); ++K) {
                TLabelCandidate* C = Cands[K];
                const TRect& R = C->FBoundRect;
                List.push_back(TGraphBox{R, C, C->FAngled});
                Edges[size_t(I)].Add(R);
                if (C->FAngled) AnyAngled[size_t(I)] = 1;
                TRect& H = Hulls[size_t(I)];
                H = K == 0 ? R
                           : TRect{std::min(H.Left, R.Left), std::min(H.Top, R.Top),
                                   std::max(H.Right, R.Right), std::max(H.Bottom, R.Bottom)};
            }
        }
    }
    // Each pair of sites is tested once, by the lower site: while its candidates walk a higher
    // site, the outcome of every test is also kept as a bit in a table of the higher site (one
    // row of bits over the lower site's candidates per candidate of its own, one table per
    // lower partner in ascending order), which the higher site's candidates then read instead
    // of testing the pair again. The lower site's candidate asks in both directions, as the
    // walk over site pairs did, so the lists come out the same entry for entry. Kept as rows
    // of bits, the graph needs no tables: the walk fills the part of every row over the higher
    // sites, and the rows are then mirrored over their diagonal, square by square, which sets
    // the same bits the tables would have copied one by one.
    const auto WordsFor = [&](int32_t Site) { return (Boxes[size_t(Site)].size() + 63) / 64; };
    std::vector<size_t> PairWords(static_cast<size_t>(N), 0);
    for (int32_t J = 0; J < N; ++J)
        for (const int32_t I : Partners[size_t(J)]) {
            if (I > J) break;
            PairWords[size_t(J)] += Boxes[size_t(J)].size() * WordsFor(I);
        }
    std::vector<std::vector<uint64_t>> PairBits(static_cast<size_t>(N));
    std::vector<size_t> PairNext(static_cast<size_t>(N), 0);
    // Every list is written into one block, one after another, at most as long as every pair
    // of candidates of near sites conflicting (its untouched end costs no memory); the lists
    // look at their stretches once all are written, since the block may move while it grows.
    size_t Bound = 0;
    for (int32_t I = 0; I < N; ++I) {
        size_t Others = 0;
        for (const int32_t J : Partners[size_t(I)]) Others += Boxes[size_t(J)].size() + 1;
        Bound += Boxes[size_t(I)].size() * Others;
    }
    // Or, where that takes less memory, as rows of bits over the slots: every site's
    // candidates in order, then its symbol, so a row read in slot order is the list.
    std::vector<size_t> SlotBase(static_cast<size_t>(N) + 1, 0);
    for (int32_t I = 0; I < N; ++I)
        SlotBase[size_t(I) + 1] =
            SlotBase[size_t(I)] + Boxes[size_t(I)].size() + (FItems[size_t(I)]->IsSymbolSite() ? 1 : 0);
    const size_t SlotCount = SlotBase[size_t(N)];
    const size_t RowWords = (SlotCount + 63) / 64;
    // Rows are read word by word, so they pay where a candidate could meet many: there the
    // bound of the entries is at least eight times the words of all rows.
    const bool UseRows = !Lists && SlotCount * RowWords <= (size_t(1) << 23) && SlotCount * RowWords * 8 <= Bound;
    TLabelConflict* Slots = nullptr;
    uint64_t* Rows = nullptr;
    if (UseRows) {
        Slots = NewConflictBlock(SlotCount);
        for (int32_t I = 0; I < N; ++I) {
            TLabelConflict* Slot = Slots + SlotBase[size_t(I)];
            for (const TGraphBox& Box : Boxes[size_t(I)]) *Slot++ = TLabelConflict(Box.Candidate);
            if (FItems[size_t(I)]->IsSymbolSite()) *Slot = TLabelConflict{nullptr, FItems[size_t(I)].get()};
        }
        Rows = NewConflictRows(SlotCount * RowWords);
    }
    // Where every edge and buffer is moderate, the rows of the candidates that are not angled are
    // filled by a sweep: each tested against the boxes of all slots above its site, four at a
    // time in one run over every slot's edges, kept for the slots of the near sites without
    // angled candidates (the sites with them are tested pair by pair). Its sums stay in 32 bits,
    // where they are exact.
    TSlotEdges Sweep;
    if (UseRows) {
        Sweep.Reset(RowWords * 64);
        bool Moderate = true;
        for (int32_t I = 0; I < N && Moderate; ++I) {
            const int32_t Buffer = FItems[size_t(I)]->FBufferSize;
            Moderate = TSlotEdges::Moderate(Buffer);
            size_t Slot = SlotBase[size_t(I)];
            for (const TGraphBox& Box : Boxes[size_t(I)]) {
                Moderate = Moderate && TSlotEdges::Moderate(Box.Rect);
                if (!Box.Angled) Sweep.Set(Slot, Box.Rect, Buffer);
                ++Slot;
            }
        }
        if (!Moderate) Sweep.Reset(0);
    }
    std::vector<uint64_t> NearSlots(Sweep.Empty() ? 0 : RowWords), MetSlots(Sweep.Empty() ? 0 : RowWords),
        SymbolSlots(Sweep.Empty() ? 0 : RowWords);
    TSlotEdges::TGrownWord Grown;
    const auto SetBits = [](uint64_t* Row, size_t Slot, uint64_t Bits) {
        const size_t Shift = Slot % 64;
        Row[Slot / 64] |= Bits << Shift;
        const uint64_t High = Shift ? Bits >> (64 - Shift) : 0;
        if (High) Row[Slot / 64 + 1] |= High;
    };
    size_t Capacity = UseRows ? 0 : std::min<size_t>(Bound, size_t(1) << 24);
    TLabelConflict* Block = UseRows ? nullptr : NewConflictBlock(Capacity);
    // The entries written so far (none in rows).
    size_t Used = 0;
    const auto Room = [&](size_t More) {
        if (Used + More <= Capacity) return;
        Capacity = std::max(Used + More, 2 * Capacity);
        Block = GrowConflictBlock(Used, Capacity);
    };
    struct TWritten {
        TLabelCandidate* Candidate;
        size_t Begin, End, Slot;
    };
    std::vector<TWritten> Written;
    // Walked: the sites walked. In rows, a written candidate's Begin holds the symbols its row
    // marks; its row is whole, and counted, once the rows of the sites walked are mirrored.
    const auto Publish = [&](int32_t Walked) {
        if (UseRows) MirrorUpperTriangle(Rows, RowWords, SlotBase[size_t(Walked)]);
        for (const TWritten& W : Written) {
            TConflictList& List = W.Candidate->ConflictList;
            if (UseRows) {
                uint64_t* Row = Rows + W.Slot * RowWords;
                size_t Entries = 0;
                for (size_t X = 0; X < RowWords; ++X) Entries += size_t(CountBits(Row[X]));
                W.Candidate->FConflictCount += int32_t(Entries - W.Begin);
                if (List.empty()) {
                    List.ViewRow(Row, uint32_t(RowWords), Slots, Entries);
                } else {
                    for (size_t X = 0; X < RowWords; ++X)
                        for (uint64_t Bits = Row[X]; Bits; Bits &= Bits - 1)
                            List.push_back(Slots[X * 64 + size_t(std::countr_zero(Bits))]);
                }
            } else if (List.empty()) {
                List.View(Block + W.Begin, W.End - W.Begin);
            } else {
                for (size_t E = W.Begin; E < W.End; ++E) List.push_back(Block[E]);
            }
        }
        Written.clear();
    };
    std::vector<bool> Linked;
    // What a candidate's walk reads of each near site, side by side instead of in the sites;
    // Bits: the near site's table of outcomes, written by this site's walk when the near site
    // is higher, read when it is lower (when the lists are kept as entries; rows need none).
    struct TGraphPartner {
        int32_t J;
        int32_t Buffer;
        bool Angled;
        bool Symbol;
        TRect Hull;
        TRect SiteRect;
        TLabelSite* Site;
        uint64_t* Bits;
        size_t Words;
    };
    std::vector<TGraphPartner> Sites;
    // In rows: the lower sites whose candidates meet a candidate of the site, ascending (the
    // lower site's walk finds them); and which higher near sites this site's walk met.
    std::vector<std::vector<int32_t>> MetBelow(UseRows ? static_cast<size_t>(N) : 0);
    std::vector<bool> MetAbove;
    std::vector<size_t> SymbolHits;
    std::vector<TLabelCandidate*> OverSymbol;
    for (int32_t I = 0; I < N; ++I) {
        TLabelSite* SI = FItems[size_t(I)].get();
        const std::vector<int32_t>& Near = Partners[size_t(I)];
        Linked.assign(Near.size(), false);
        if (UseRows) {
            MetAbove.assign(Near.size(), false);
            // Both lists ascend: one pass marks the lower near sites met.
            size_t P = 0;
            for (const int32_t J : MetBelow[size_t(I)]) {
                while (Near[P] != J) ++P;
                Linked[P] = true;
            }
            std::vector<int32_t>().swap(MetBelow[size_t(I)]);
        }
        Sites.clear();
        const size_t OwnWords = WordsFor(I);
        size_t LowOffset = 0;
        for (const int32_t J : Near) {
            TLabelSite* SJ = FItems[size_t(J)].get();
            uint64_t* Bits = nullptr;
            const size_t Words = J < I ? WordsFor(J) : OwnWords;
            if (J < I) {
                Bits = PairBits[size_t(I)].empty() ? nullptr : PairBits[size_t(I)].data() + LowOffset;
                LowOffset += Boxes[size_t(I)].size() * Words;
            } else if (!UseRows && !Boxes[size_t(J)].empty() && Words > 0) {
                std::vector<uint64_t>& Table = PairBits[size_t(J)];
                if (Table.empty()) Table.assign(PairWords[size_t(J)], 0);
                Bits = Table.data() + PairNext[size_t(J)];
                PairNext[size_t(J)] += Boxes[size_t(J)].size() * Words;
            }
            Sites.push_back(TGraphPartner{J, std::max(SI->FBufferSize, SJ->FBufferSize), AnyAngled[size_t(J)] != 0,
                                          SJ->IsSymbolSite(), Hulls[size_t(J)], SJ->FSiteRect, SJ, Bits, Words});
        }
        const std::vector<TGraphBox>& Own = Boxes[size_t(I)];
        if (UseRows) {
            // Near site by near site, each tested against all of this site's candidates, so
            // its boxes are read once per pair of sites instead of once per candidate (on
            // crowded maps every candidate meets hundreds of near sites). Bits need no order.
            SymbolHits.assign(Own.size(), 0);
            const TBoxEdges& OwnEdges = Edges[size_t(I)];
            uint64_t* const OwnRows = Rows + SlotBase[size_t(I)] * RowWords;
            if (!Sweep.Empty()) {
                // The candidate slots of the higher near sites, and those any candidate met.
                std::fill(NearSlots.begin(), NearSlots.end(), uint64_t(0));
                std::fill(MetSlots.begin(), MetSlots.end(), uint64_t(0));
                for (const TGraphPartner& Pt : Sites)
                    if (Pt.J > I && !Pt.Angled)
                        SetSlotRange(NearSlots.data(), SlotBase[size_t(Pt.J)], Boxes[size_t(Pt.J)].size());
                // Word by word, the slots' edges grown once for all of this site's candidates.
                for (size_t W = SlotBase[size_t(I) + 1] / 64; W < RowWords; ++W) {
                    if (!NearSlots[W]) continue;
                    Sweep.GrowWord(SI->FBufferSize, W, Grown);
                    for (size_t AIndex = 0; AIndex < Own.size(); ++AIndex) {
                        if (Own[AIndex].Angled) continue;
                        const uint64_t Within = TSlotEdges::Within(Grown, Own[AIndex].Rect) & NearSlots[W];
                        OwnRows[AIndex * RowWords + W] |= Within;
                        MetSlots[W] |= Within;
                    }
                }
            }
            for (size_t P = 0; P < Sites.size(); ++P) {
                const TGraphPartner& Pt = Sites[P];
                const int32_t J = Pt.J;
                const int32_t B = Pt.Buffer;
                const std::vector<TGraphBox>& Others = Boxes[size_t(J)];
                const size_t OthersBase = SlotBase[size_t(J)];
                bool Met = false, SymbolMet = false;
                // The lower sites' walks set the bits they share with this one; the mirror
                // brings them.
                if (J > I && !Others.empty()) {
                    // What the sweep found; the pairs it leaves (an angled candidate on either
                    // side) are tested here.
                    const bool Swept = !Sweep.Empty() && !Pt.Angled;
                    if (Swept) Met = AnySlotIn(MetSlots.data(), OthersBase, Others.size());
                    const TBoxEdges& E = Edges[size_t(J)];
                    for (size_t AIndex = 0; AIndex < Own.size(); ++AIndex) {
                        const TGraphBox& A = Own[AIndex];
                        if (Swept && !A.Angled) continue;
                        if (!RectsWithin(A.Rect, Pt.Hull, B)) continue;
                        uint64_t* ARow = OwnRows + AIndex * RowWords;
                        if (!A.Angled && !Pt.Angled) {
                            // Boxes alone decide, 64 of the near site's at a time.
                            const TBoxEdges::TGrown G = TBoxEdges::Grow(A.Rect, B);
                            for (size_t Base = 0; Base < Others.size(); Base += 64) {
                                const uint64_t Within = E.Within(G, Base);
                                if (!Within) continue;
                                SetBits(ARow, OthersBase + Base, Within);
                                Met = true;
                            }
                        } else {
                            EachConflictOneByOne(A, Others, B, [&](size_t OIndex) {
                                SetBits(ARow, OthersBase + OIndex, 1);
                                Met = true;
                            });
                        }
                    }
                }
                // OverlapsSymbol on the boxes of this site's candidates, 64 at a time.
                if (Pt.Symbol) {
                    const size_t Symbol = SlotBase[size_t(J) + 1] - 1;
                    const TBoxEdges::TGrown G = TBoxEdges::Grow(Pt.SiteRect, B);
                    for (size_t Base = 0; Base < Own.size(); Base += 64) {
                        const uint64_t Over = OwnEdges.Within(G, Base);
                        for (uint64_t Set = Over; Set; Set &= Set - 1) {
                            const size_t AIndex = Base + size_t(std::countr_zero(Set));
                            SetBits(OwnRows + AIndex * RowWords, Symbol, 1);
                            ++SymbolHits[AIndex];
                        }
                        if (Over) SymbolMet = true;
                    }
                }
                if (Met) MetAbove[P] = true;
                if (Met || SymbolMet) Linked[P] = true;
            }
            for (size_t AIndex = 0; AIndex < Own.size(); ++AIndex)
                Written.push_back(TWritten{Own[AIndex].Candidate, SymbolHits[AIndex], 0, SlotBase[size_t(I)] + AIndex});
        } else {
            for (size_t AIndex = 0; AIndex < Own.size(); ++AIndex) {
                const TGraphBox& A = Own[AIndex];
                const size_t AWord = AIndex / 64;
                const uint64_t ABit = uint64_t(1) << (AIndex % 64);
                // The entries from Begin on are this candidate's; the block beyond Used is room
                // written before it is read, so no entry is cleared in vain.
                const size_t Begin = Used;
                int32_t Candidates = 0;
                for (size_t P = 0; P < Sites.size(); ++P) {
                    const TGraphPartner& Pt = Sites[P];
                    const int32_t J = Pt.J;
                    const int32_t B = Pt.Buffer;
                    const size_t Before = Used;
                    const std::vector<TGraphBox>& Others = Boxes[size_t(J)];
                    if (J < I) {
                        // Tested by the lower site: its outcomes for this candidate, in the
                        // order of its candidates.
                        if (Pt.Bits) {
                            Room(Others.size());
                            const uint64_t* Row = Pt.Bits + AIndex * Pt.Words;
                            for (size_t W = 0; W < Pt.Words; ++W)
                                for (uint64_t Set = Row[W]; Set; Set &= Set - 1)
                                    Block[Used++] =
                                        TLabelConflict(Others[W * 64 + size_t(std::countr_zero(Set))].Candidate);
                        }
                        Candidates += int32_t(Used - Before);
                    } else if (!Others.empty() && RectsWithin(A.Rect, Pt.Hull, B)) {
                        uint64_t* Column = Pt.Bits ? Pt.Bits + AWord : nullptr;
                        Room(Others.size());
                        if (!A.Angled && !Pt.Angled) {
                            // Boxes alone decide: the near site's boxes are tested 64 at a time
                            // into a word of outcomes, and only the conflicting ones are visited,
                            // in their order, on maps where about every other pair conflicts.
                            const TBoxEdges& E = Edges[size_t(J)];
                            for (size_t Base = 0; Base < Others.size(); Base += 64) {
                                const uint64_t Within = E.Within(A.Rect, B, Base);
                                for (uint64_t Set = Within; Set; Set &= Set - 1) {
                                    const size_t OIndex = Base + size_t(std::countr_zero(Set));
                                    Block[Used++] = TLabelConflict(Others[OIndex].Candidate);
                                    Column[OIndex * Pt.Words] |= ABit;
                                }
                            }
                        } else {
                            EachConflictOneByOne(A, Others, B, [&](size_t OIndex) {
                                Block[Used++] = TLabelConflict(Others[OIndex].Candidate);
                                Column[OIndex * Pt.Words] |= ABit;
                            });
                        }
                        Candidates += int32_t(Used - Before);
                    }
                    // OverlapsSymbol on the candidate's box.
                    if (Pt.Symbol && RectsWithin(A.Rect, Pt.SiteRect, B)) {
                        Room(1);
                        Block[Used++] = TLabelConflict{nullptr, Pt.Site};
                    }
                    if (Used > Before) Linked[P] = true;
                }
                Written.push_back(TWritten{A.Candidate, Begin, Used, SlotBase[size_t(I)] + AIndex});
                A.Candidate->FConflictCount += Candidates;
            }
        }
        if (UseRows)
            for (size_t P = 0; P < Near.size(); ++P)
                if (MetAbove[P]) MetBelow[size_t(Near[P])].push_back(I);
        // This site's tables are read.
        std::vector<uint64_t>().swap(PairBits[size_t(I)]);
        // The candidates of the near sites over this site's symbol.
        if (SI->IsSymbolSite()) {
            // Gathered first, so the site's list is allocated once at its size (on crowded maps
            // hundreds of candidates lie over a symbol).
            OverSymbol.clear();
            // With the sweep, the symbol is tested against the boxes of every slot at once, kept
            // for the near sites without angled candidates; the others are tested here.
            const bool Swept = !Sweep.Empty() && TSlotEdges::Moderate(SI->FSiteRect);
            if (Swept) {
                std::fill(SymbolSlots.begin(), SymbolSlots.end(), uint64_t(0));
                for (const TGraphPartner& Pt : Sites)
                    if (!Pt.Angled)
                        SetSlotRange(SymbolSlots.data(), SlotBase[size_t(Pt.J)], Boxes[size_t(Pt.J)].size());
                for (size_t W = 0; W < RowWords; ++W)
                    if (SymbolSlots[W]) SymbolSlots[W] &= Sweep.Within(SI->FSiteRect, SI->FBufferSize, W);
            }
            for (size_t P = 0; P < Sites.size(); ++P) {
                const int32_t B = Sites[P].Buffer;
                const std::vector<TGraphBox>& Others = Boxes[size_t(Sites[P].J)];
                if (Swept && !Sites[P].Angled) {
                    // The sweep's outcomes over the near site's slots, in their order.
                    const size_t First = SlotBase[size_t(Sites[P].J)];
                    const size_t Before = OverSymbol.size();
                    for (size_t S = First, End = First + Others.size(); S < End;) {
                        const size_t Shift = S % 64, Take = std::min<size_t>(64 - Shift, End - S);
                        const uint64_t Mask = (Take == 64 ? ~uint64_t(0) : (uint64_t(1) << Take) - 1) << Shift;
                        for (uint64_t Set = SymbolSlots[S / 64] & Mask; Set; Set &= Set - 1)
                            OverSymbol.push_back(Others[S / 64 * 64 + size_t(std::countr_zero(Set)) - First].Candidate);
                        S += Take;
                    }
                    if (OverSymbol.size() > Before) Linked[P] = true;
                    continue;
                }
                // OverlapsSymbol on the candidate's box; this site's symbol has width. A near
                // site whose boxes all lie away from the symbol is passed over whole, and the
                // others' boxes are tested 64 at a time.
                if (Others.empty() || !RectsWithin(Sites[P].Hull, SI->FSiteRect, B)) continue;
                const TBoxEdges& E = Edges[size_t(Sites[P].J)];
                for (size_t Base = 0; Base < Others.size(); Base += 64) {
                    const uint64_t Bits = E.Within(SI->FSiteRect, B, Base);
                    for (uint64_t Set = Bits; Set; Set &= Set - 1)
                        OverSymbol.push_back(Others[Base + size_t(std::countr_zero(Set))].Candidate);
                    if (Bits) Linked[P] = true;
                }
            }
            SI->ConflictCandidates.insert(SI->ConflictCandidates.end(), OverSymbol.begin(), OverSymbol.end());
        }
        // The near sites are distinct, so a list that starts empty needs no search per site.
        const bool FreshSites = SI->ConflictSites.empty();
        for (size_t P = 0; P < Near.size(); ++P) {
            if (!Linked[P]) continue;
            TLabelSite* O = FItems[size_t(Near[P])].get();
            if (FreshSites)
                SI->ConflictSites.push_back(O);
            else
                AddOnce(SI->ConflictSites, O);
        }
        if (I % 100 == 0 && I + 1 < N && MillisecondsSince(Start) > ConflictGraphLimitMs) {
            Publish(I + 1);
            GraphCompleteCut(FItems, I);
            return;
        }
    }
    Publish(N);
}

void TLabelSites::BuildConflictGraphAllPairs() {
    const int32_t N = Count();
    for (int32_t I = 0; I < N; ++I) {
        TLabelSite* SI = FItems[size_t(I)].get();
        for (int32_t J = I + 1; J < N; ++J) {
            TLabelSite* SJ = FItems[size_t(J)].get();
            const int32_t B = std::max(SI->FBufferSize, SJ->FBufferSize);
            if (!RectsWithin(SI->FInfluenceRect, SJ->FInfluenceRect, B)) continue;
            bool Linked = false;
            for (int32_t K = 0; K < SI->FCandidates.Count(); ++K) {
                TLabelCandidate* A = SI->FCandidates[K];
                for (int32_t M = 0; M < SJ->FCandidates.Count(); ++M) {
                    TLabelCandidate* O = SJ->FCandidates[M];
                    if (!A->ConflictsWith(*O, B)) continue;
                    A->ConflictList.push_back(TLabelConflict(O));
                    O->ConflictList.push_back(TLabelConflict(A));
                    ++A->FConflictCount;
                    ++O->FConflictCount;
                    Linked = true;
                }
                if (SJ->IsSymbolSite() && A->OverlapsSymbol(SJ->FSiteRect, B)) {
                    A->ConflictList.push_back(TLabelConflict{nullptr, SJ});
                    SJ->ConflictCandidates.push_back(A);
                    Linked = true;
                }
            }
            if (SI->IsSymbolSite()) {
                for (int32_t M = 0; M < SJ->FCandidates.Count(); ++M) {
                    TLabelCandidate* O = SJ->FCandidates[M];
                    if (!O->OverlapsSymbol(SI->FSiteRect, B)) continue;
                    O->ConflictList.push_back(TLabelConflict{nullptr, SI});
                    SI->ConflictCandidates.push_back(O);
                    Linked = true;
                }
            }
            if (Linked) {
                AddOnce(SI->ConflictSites, SJ);
                AddOnce(SJ->ConflictSites, SI);
            }
        }
    }
}

void TLabelSites::PruneCandidates() {
    bool Changed = true;
    while (Changed) {
        Changed = false;
        for (const auto& S : FItems) {
            TLabelCandidates& L = S->FCandidates;
            const int32_t K = S->FFixed ? 1 : 50;
            int32_t Keep = std::min(K, L.Count());
            for (int32_t I = 0; I < std::min(K, L.Count()); ++I) {
                if (L[I]->ConflictList.empty()) {
                    Keep = I + 1;
                    break;
                }
            }
            while (L.Count() > Keep) {
                L.Delete(L.Count() - 1);
                Changed = true;
            }
        }
    }
}

void TLabelSites::QuickChoice() {
    for (const auto& S : FItems) {
        TLabelCandidate* Pick = nullptr;
        for (int32_t I = 0; I < S->FCandidates.Count() && !Pick; ++I)
            if (S->FCandidates[I]->FConflictCount == 0) Pick = S->FCandidates[I];
        S->SetSelected(Pick);
    }
}

void TLabelSites::InitialState() {
    FObjective = 0;
    AnnealList.clear();
    int32_t I = 0;
    while (I < Count()) {
        TLabelSite* S = FItems[size_t(I)].get();
        const int32_t N = S->FCandidates.Count();
        if (N > 1) {
            S->RandomMove();
            AnnealList.push_back(S);
        } else if (N == 1) {
            TLabelCandidate* C = S->FCandidates[0];
            S->SetSelected(C);
            const bool Joins = (!C->ConflictList.empty() && S->FPriority > 0) ||
                               (!S->ConflictCandidates.empty() && S->FCanDrop);
            if (Joins && S->FFixed) {
                bool Settled = true;
                int32_t Highest = 0;
                for (TLabelSite* O : S->ConflictSites) {
                    if (!O->FFixed || O->FPriority <= 0) Settled = false;
                    Highest = std::max(Highest, O->FPriority);
                }
                if (Settled) {
                    if (!S->ConflictSites.empty() && S->FPriority < Highest) {
                        DeleteSite(S);
                        continue;
                    }
                    const std::vector<TLabelSite*> Others = S->ConflictSites;
                    for (TLabelSite* O : Others)
                        if (DeleteSite(O) < I) --I;
                    ++I;
                    continue;
                }
            }
            if (Joins) AnnealList.push_back(S);
        }
        ++I;
    }
    FObjective = CalcObjective();
}

void TLabelSites::TrackOverlaps(bool On) {
    FTracking = false;
    if (!On) return;
    // Counted from the chosen side: the links are symmetric, so a candidate's potential is
    // the number of chosen candidates and drawn symbols that list it. Walking the few chosen
    // lists instead of every candidate's list gives the same counts for a fraction of the
    // reads on crowded maps.
    for (const auto& S : FItems)
        for (int32_t K = 0; K < S->FCandidates.Count(); ++K) S->FCandidates[K]->FPotential = 0;
    for (const auto& S : FItems) {
        for (int32_t K = 0; K < S->FCandidates.Count(); ++K) {
            const TLabelCandidate* C = S->FCandidates[K];
            if (!C->FSelected) continue;
            C->ConflictList.ForEach([](const TLabelConflict& E) {
                if (E.Candidate()) ++E.Candidate()->FPotential;
            });
        }
        if (S->SymbolDrawn())
            for (TLabelCandidate* C : S->ConflictCandidates) ++C->FPotential;
    }
    FTracking = true;
}

void TLabelSites::Anneal(bool Printing) {
    struct TTracking {
        TLabelSites& Sites;
        ~TTracking() { Sites.TrackOverlaps(false); }
    } Tracking{*this};
    TrackOverlaps(true);
    const double Limit = Printing ? PrintAnnealMs : ScreenAnnealMs;
    double Cooling = 0.8;
    const int64_t Start = GetTimerMark();
    TAnnealRules Rules;
    Rules.NetOfWorse = true;
    Rules.MinTemperature = 0.0001;
    Rules.GreedyLastRound = true;
    tarvik::Anneal(AnnealList, 1.0, Rules, FObjective, [&](int32_t, const TAnnealRound& R, double, double& T) {
        if (T == 0) return false;
        if (R.Better == 0) T = 0;
        const double Elapsed = MillisecondsSince(Start);
        if (Elapsed > Limit) {
            if (!Printing && Elapsed > 3 * Limit)
                T = 0;
            else
                Cooling = 0.1;
        }
        T *= Cooling;
        return true;
    });
}

void TLabelSites::PlaceLabels(int32_t MaxCount, bool Printing, TConflictSearch Search) {
    const int64_t Start = GetTimerMark();
    TPlacementRandom::Reset(1);
    TRunLists Lists{*this};
    ThinSites(MaxCount);
    for (const auto& S : FItems) S->GenerateCandidates();
    ReduceCandidates(int32_t(std::min<int64_t>(3 * int64_t(std::max(MaxCount, 0)), INT32_MAX)));
    if (Search == TConflictSearch::AllPairs)
        BuildConflictGraphAllPairs();
    else
        BuildConflictGraph(Search == TConflictSearch::IndexedLists);
    for (const auto& S : FItems) S->FCandidates.GetConflictScore();
    PruneCandidates();
    if (!Printing && MillisecondsSince(Start) >= QuickChoiceAfterMs) {
        QuickChoice();
        return;
    }
    InitialState();
    Anneal(Printing);
}

}  // namespace tarvik
