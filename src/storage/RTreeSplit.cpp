// The split rules of the R-tree, free of pages and handles. Areas and enlargements are 128-bit
// integers: no grid coordinate can make them overflow, and ties are exact.
#include "storage/RTreeSplit.h"

#include "platform/rtl/Assert.h"

#include <algorithm>
#include <cstddef>

namespace tarvik::rtree {

namespace {

TArea Enlargement(const TI64Rect& R, const TI64Rect& By) { return Area(Union(R, By)) - Area(R); }

// Area lost when A and B share one rectangle; their overlap counts back only when it has a
// positive width and height.
TArea DeadArea(const TI64Rect& A, const TI64Rect& B) {
    TArea d = Area(Union(A, B)) - Area(A) - Area(B);
    if (A.Left < B.Right && B.Left < A.Right && A.Top < B.Bottom && B.Top < A.Bottom)
        d += Area(TI64Rect(std::max(A.Left, B.Left), std::max(A.Top, B.Top),
                           std::min(A.Right, B.Right), std::min(A.Bottom, B.Bottom)));
    return d;
}

void Assign(TSplitCost& Item, int32_t Choice, TI64Rect& Stay, TI64Rect& Moved) {
    Item.Choice = Choice;
    Widen(Choice < 0 ? Stay : Moved, Item.Rect);
}

// (highest low side - lowest high side) / (highest high side - lowest low side): how far apart
// the two seed candidates of one axis lie, relative to the spread of all candidates.
long double Separation(int64_t HighLow, int64_t LowHigh, int64_t LowLow, int64_t HighHigh) {
    TArea extent = TArea(HighHigh) - LowLow;
    if (extent <= 0) return 0;
    return static_cast<long double>(TArea(HighLow) - LowHigh) / static_cast<long double>(extent);
}

}  // namespace

void QuadraticSplit(TCostVector& Items) {
    const size_t n = Items.size();
    TARVIK_ASSERT(n >= 2, cRTreeModule, "Split of fewer than two items");
    TArea bestD = 0;
    size_t sa = n, sb = n;
    for (size_t a = 0; a < n; ++a)
        for (size_t b = a + 1; b < n; ++b) {
            TArea d = DeadArea(Items[a].Rect, Items[b].Rect);
            if (sa == n || d > bestD) {
                bestD = d;
                sa = a;
                sb = b;
            }
        }
    TARVIK_ASSERT(sa < n && sb < n && sa != sb, cRTreeModule, "Split seeds missing");
    TI64Rect S = Items[sa].Rect, M = Items[sb].Rect;
    Items[sa].Choice = -1;
    Items[sb].Choice = 1;
    int32_t countS = 1, countM = 1;
    for (size_t left = n - 2; left > 0; --left) {
        size_t best = n;
        TArea bestDiff = -1, bestS = 0, bestM = 0;
        for (size_t k = 0; k < n; ++k) {
            if (Items[k].Choice != 0) continue;
            TArea dS = Enlargement(S, Items[k].Rect), dM = Enlargement(M, Items[k].Rect);
            TArea diff = dS > dM ? dS - dM : dM - dS;
            if (diff > bestDiff) {
                bestDiff = diff;
                best = k;
                bestS = dS;
                bestM = dM;
            }
        }
        bool moves = bestS > bestM || (bestS == bestM && countS > countM);
        Assign(Items[best], moves ? 1 : -1, S, M);
        ++(moves ? countM : countS);
    }
}

void AxisSplit(TCostVector& Items, const TI64Rect& All, TI64Rect& Stay, TI64Rect& Moved) {
    const size_t m = Items.size();
    TARVIK_ASSERT(m >= 2, cRTreeModule, "Split of fewer than two items");
    bool byX = TArea(All.Right) - All.Left > TArea(All.Bottom) - All.Top;
    std::sort(Items.begin(), Items.end(), [byX](const TSplitCost& a, const TSplitCost& b) {
        return byX ? a.Rect.Left < b.Rect.Left : a.Rect.Top < b.Rect.Top;
    });
    Items[0].Choice = -1;
    Stay = Items[0].Rect;
    Items[m - 1].Choice = 1;
    Moved = Items[m - 1].Rect;
    int32_t freeStay = cLeafCapacity - Items[0].Length;
    int32_t freeMoved = cLeafCapacity - Items[m - 1].Length;
    // Signed: with two items the inner range is empty from the start.
    std::ptrdiff_t lo = 1, hi = std::ptrdiff_t(m) - 2;
    while (lo <= hi) {
        if (freeStay > freeMoved && Items[size_t(lo)].Length <= freeStay) {
            freeStay -= Items[size_t(lo)].Length;
            Assign(Items[size_t(lo++)], -1, Stay, Moved);
        } else {
            freeMoved -= Items[size_t(hi)].Length;
            Assign(Items[size_t(hi--)], 1, Stay, Moved);
        }
    }
    TARVIK_ASSERT(freeStay >= 0 && freeMoved >= 0, cRTreeModule, "Leaf split sides overflow");
}

bool LinearSplit(TCostVector& Items, TI64Rect& Stay, TI64Rect& Moved) {
    TARVIK_ASSERT(!Items.empty(), cRTreeModule, "Split without the new entity");
    const size_t added = Items.size() - 1;
    const int32_t budget = cLinearSplitBudget;
    // Seed candidates per axis, over the old records that can share a side with the new one.
    size_t highLeft = added, lowRight = added, highTop = added, lowBottom = added;
    int64_t minLeft = 0, maxRight = 0, minTop = 0, maxBottom = 0;
    for (size_t i = 0; i < added; ++i) {
        const TSplitCost& it = Items[i];
        if (!(it.Length + Items[added].Length < budget)) continue;
        const TI64Rect& r = it.Rect;
        if (highLeft == added) {
            highLeft = lowRight = highTop = lowBottom = i;
            minLeft = r.Left;
            maxRight = r.Right;
            minTop = r.Top;
            maxBottom = r.Bottom;
            continue;
        }
        if (r.Left > Items[highLeft].Rect.Left) highLeft = i;
        if (r.Right < Items[lowRight].Rect.Right) lowRight = i;
        if (r.Top > Items[highTop].Rect.Top) highTop = i;
        if (r.Bottom < Items[lowBottom].Rect.Bottom) lowBottom = i;
        minLeft = std::min(minLeft, r.Left);
        maxRight = std::max(maxRight, r.Right);
        minTop = std::min(minTop, r.Top);
        maxBottom = std::max(maxBottom, r.Bottom);
    }
    if (highLeft == added) return false;
    long double sepX = Separation(Items[highLeft].Rect.Left, Items[lowRight].Rect.Right, minLeft, maxRight);
    long double sepY = Separation(Items[highTop].Rect.Top, Items[lowBottom].Rect.Bottom, minTop, maxBottom);
    size_t seedStay, seedMoved;
    if (sepY < sepX && highLeft != lowRight) {
        seedStay = lowRight;
        seedMoved = highLeft;
    } else if (highTop == lowBottom) {
        seedStay = 0;
        seedMoved = added;
    } else {
        seedStay = lowBottom;
        seedMoved = highTop;
    }
    Items[seedStay].Choice = -1;
    Stay = Items[seedStay].Rect;
    Items[seedMoved].Choice = 1;
    Moved = Items[seedMoved].Rect;
    int32_t freeStay = budget - Items[seedStay].Length;
    int32_t freeMoved = budget - Items[seedMoved].Length;
    for (size_t i = 0; i <= added; ++i) {
        if (i == seedStay || i == seedMoved) continue;
        TSplitCost& it = Items[i];
        TArea dS = Enlargement(Stay, it.Rect), dM = Enlargement(Moved, it.Rect);
        // A tie goes to the side with more room.
        if (dS == dM) {
            if (freeStay < freeMoved)
                dS += 1;
            else if (freeMoved < freeStay)
                dM += 1;
        }
        // Once more than half a leaf is dealt and the sides are far apart in fill, the fuller
        // side takes nothing more by preference.
        int32_t gap = freeStay > freeMoved ? freeStay - freeMoved : freeMoved - freeStay;
        if (freeStay + freeMoved < budget && gap > budget / 2) {
            if (freeStay < freeMoved)
                dS = dM + 1;
            else
                dM = dS + 1;
        }
        bool moves = (dM < dS && it.Length <= freeMoved) || it.Length > freeStay;
        (moves ? freeMoved : freeStay) -= it.Length;
        Assign(it, moves ? 1 : -1, Stay, Moved);
        if (freeStay < 0 || freeMoved < 0) return false;
    }
    return true;
}

}  // namespace tarvik::rtree
