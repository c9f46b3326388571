// A uniform grid of cells over a rectangle that files numbered items (edges, label sites) under
// every cell their bounding boxes meet, so that a search near a box visits the items of a few
// cells instead of every item. The owner chooses the layout (origin, cell size, cell counts)
// and tests each item visited exactly: the grid only narrows the candidates.
//
// What must stay true:
// 1. Cell (I, J) holds X0 + I * CellW <= x < X0 + (I + 1) * CellW, and the same in Y with Y0 and
//    CellH. A coordinate beyond the grid (or not a number) falls in the nearest border cell, so
//    every filed item is found and a search box far outside the grid is still answered.
// 2. Each cell lists its items in the order they were filed (ascending numbers); a search walks
//    the cells row by row (J, then I), so the order of the visits is fixed by the layout.
// 3. The items visited are all those whose boxes share a cell with the search box: a superset
//    of the items whose boxes meet it.
// The cells are one flat array (the items of cell C are Items[Start[C]] to Items[Start[C + 1]]),
// filled in two passes, count and place, so building allocates a few arrays whatever the item
// count, and the cells of one row are one run of it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "geometry/CompGeom.h"

namespace tarvik {

class TGridIndex {
public:
    TGridIndex() = default;
    // NX by NY cells of CellW by CellH, the first one's low corner at (X0, Y0). Counts below one
    // are taken as one.
    TGridIndex(double X0, double Y0, double CellW, double CellH, int32_t NX, int32_t NY)
        : FX0(X0), FY0(Y0), FCellW(CellW), FCellH(CellH), FNX(std::max(NX, 1)), FNY(std::max(NY, 1)) {}

    // Files items First to Last - 1 (First >= 0), BoxOf(Item) giving each one's box (TDRect),
    // replacing what the grid held.
    template <typename TBoxOf>
    void File(int32_t First, int32_t Last, TBoxOf&& BoxOf) {
        FStart.assign(size_t(FNX) * size_t(FNY) + 1, 0);
        for (int32_t E = First; E < Last; ++E) ForCells(BoxOf(E), [&](size_t C) { ++FStart[C + 1]; });
        for (size_t C = 1; C < FStart.size(); ++C) FStart[C] += FStart[C - 1];
        FItems.resize(size_t(FStart.back()));
        std::vector<int32_t> Fill(FStart.begin(), FStart.end() - 1);
        for (int32_t E = First; E < Last; ++E) ForCells(BoxOf(E), [&](size_t C) { FItems[size_t(Fill[C]++)] = E; });
        FStamp.assign(size_t(std::max(Last, 0)), 0);
        FTag = 0;
    }

    // Calls F(Item) for each item listed in each cell Box meets: an item in several of those
    // cells is visited once per cell.
    template <typename TFn>
    void ForEachInCells(const TDRect& Box, TFn&& F) const {
        if (FItems.empty()) return;
        int32_t I0, J0, I1, J1;
        CellRange(Box, I0, J0, I1, J1);
        ForRuns(I0, J0, I1, J1, [&](const int32_t* P, const int32_t* End) {
            for (; P != End; ++P) F(*P);
        });
    }

    // Calls F(Item) once for each item listed in the cells Box meets.
    template <typename TFn>
    void ForEachNear(const TDRect& Box, TFn&& F) {
        ForEachNear(Box, TakeAll, F);
    }

    // The same for the items for which Take(Item) holds; the others cost only the test.
    template <typename TTake, typename TFn>
    void ForEachNear(const TDRect& Box, TTake&& Take, TFn&& F) {
        if (FItems.empty()) return;
        int32_t I0, J0, I1, J1;
        CellRange(Box, I0, J0, I1, J1);
        if (I0 == I1 && J0 == J1) {  // one cell lists each item once
            ForRuns(I0, J0, I1, J1, [&](const int32_t* P, const int32_t* End) {
                for (; P != End; ++P)
                    if (Take(*P)) F(*P);
            });
            return;
        }
        if (++FTag == INT32_MAX) {
            std::fill(FStamp.begin(), FStamp.end(), 0);
            FTag = 1;
        }
        const int32_t Tag = FTag;
        int32_t* Stamp = FStamp.data();
        ForRuns(I0, J0, I1, J1, [&](const int32_t* P, const int32_t* End) {
            for (; P != End; ++P) {
                const int32_t E = *P;
                if (!Take(E) || Stamp[E] == Tag) continue;
                Stamp[E] = Tag;
                F(E);
            }
        });
    }

    // The cells Box meets, as column and row ranges (inclusive).
    void CellRange(const TDRect& Box, int32_t& I0, int32_t& J0, int32_t& I1, int32_t& J1) const {
        I0 = CellOf(Box.Left, FX0, FCellW, FNX);
        I1 = CellOf(Box.Right, FX0, FCellW, FNX);
        J0 = CellOf(Box.Top, FY0, FCellH, FNY);
        J1 = CellOf(Box.Bottom, FY0, FCellH, FNY);
    }

private:
    static constexpr auto TakeAll = [](int32_t) { return true; };

    // floor((V - Origin) / Size) clamped to 0 .. N - 1. Clamped in floating point before the
    // conversion, which is undefined beyond the 32-bit range; std::max(0.0, C) is 0 when C is not
    // a number. The conversion truncates, which is the floor wherever the clamp lets C through.
    static int32_t CellOf(double V, double Origin, double Size, int32_t N) {
        const double C = (V - Origin) / Size;
        return int32_t(std::min(std::max(0.0, C), double(N - 1)));
    }

    template <typename TFn>
    void ForCells(const TDRect& Box, TFn&& Fn) const {
        int32_t I0, J0, I1, J1;
        CellRange(Box, I0, J0, I1, J1);
        const size_t NX = size_t(FNX);
        for (int32_t J = J0; J <= J1; ++J)
            for (int32_t I = I0; I <= I1; ++I) Fn(size_t(J) * NX + size_t(I));
    }

    // Calls Fn(Begin, End) with the items that cells I0..I1 of rows J0..J1 list, a row at a
    // time: the cells of one row are neighbours in the flat array, so a row is one run.
    template <typename TFn>
    void ForRuns(int32_t I0, int32_t J0, int32_t I1, int32_t J1, TFn&& Fn) const {
        const size_t NX = size_t(FNX);
        const int32_t* Start = FStart.data();
        const int32_t* Items = FItems.data();
        for (int32_t J = J0; J <= J1; ++J) {
            const size_t Row = size_t(J) * NX;
            Fn(Items + Start[Row + size_t(I0)], Items + Start[Row + size_t(I1) + 1]);
        }
    }

    double FX0 = 0, FY0 = 0, FCellW = 1, FCellH = 1;
    int32_t FNX = 1, FNY = 1;
    std::vector<int32_t> FStart, FItems;
    // The search that last visited each item (by item number), so that ForEachNear visits it
    // once.
    std::vector<int32_t> FStamp;
    int32_t FTag = 0;
};

}  // namespace tarvik
