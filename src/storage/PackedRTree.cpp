/*
 * Builds the packed tree once, in the constructor; searches then only read it. Each record's
 * centre is scaled onto the curve's grid and the records are sorted by curve position, which tends
 * to put neighbours into the same node. Their bounds go into one array in that order, and each
 * further level is appended as the unions of sixteen boxes below it, so children are found by
 * arithmetic and no links are stored. A process-wide atomic counter takes the tree's size at the
 * end of construction and gives it back on destruction.
 */
#include "storage/PackedRTree.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <utility>

namespace tarvik {

namespace {

std::atomic<size_t> AllHeldBytes{0};

// The place of (X, Y) along a Hilbert curve over a 65536 x 65536 grid.
uint32_t HilbertIndex(uint32_t X, uint32_t Y) {
    uint32_t d = 0;
    for (uint32_t s = 1u << 15; s > 0; s >>= 1) {
        const uint32_t rx = (X & s) ? 1 : 0, ry = (Y & s) ? 1 : 0;
        // The quadrants (0,0), (0,1), (1,1), (1,0) get the ranks 0, 1, 2, 3, each worth s * s
        // cells. The largest sum is 4^16 - 1, which just fits 32 bits.
        d += s * s * ((3 * rx) ^ ry);
        if (ry == 0) {
            if (rx == 1) {
                X = 0xFFFF - X;
                Y = 0xFFFF - Y;
            }
            std::swap(X, Y);
        }
    }
    return d;
}

TI64Rect Covering(const TI64Rect& A, const TI64Rect& B) {
    return TI64Rect(std::min(A.Left, B.Left), std::min(A.Top, B.Top), std::max(A.Right, B.Right),
                    std::max(A.Bottom, B.Bottom));
}

}  // namespace

TPackedRTree::TPackedRTree(std::vector<TRecord> Records) : FCount(Records.size()) {
    if (Records.empty()) return;
    // The centres' extent, mapped onto the curve's grid (in doubles: the corners may lie anywhere
    // in the 64-bit range).
    double minX = std::numeric_limits<double>::max(), minY = minX;
    double maxX = std::numeric_limits<double>::lowest(), maxY = maxX;
    for (const TRecord& r : Records) {
        const double cx = (double(r.Box.Left) + double(r.Box.Right)) / 2, cy = (double(r.Box.Top) + double(r.Box.Bottom)) / 2;
        minX = std::min(minX, cx), maxX = std::max(maxX, cx);
        minY = std::min(minY, cy), maxY = std::max(maxY, cy);
    }
    // When all centres share one coordinate the scale is 0, which avoids a division by zero and
    // puts them in cell 0 of that axis.
    const double sx = maxX > minX ? 65535 / (maxX - minX) : 0, sy = maxY > minY ? 65535 / (maxY - minY) : 0;
    std::vector<std::pair<uint32_t, uint32_t>> order(Records.size());
    for (size_t i = 0; i < Records.size(); ++i) {
        const TI64Rect& b = Records[i].Box;
        const double cx = (double(b.Left) + double(b.Right)) / 2, cy = (double(b.Top) + double(b.Bottom)) / 2;
        order[i] = {HilbertIndex(uint32_t((cx - minX) * sx), uint32_t((cy - minY) * sy)), uint32_t(i)};
    }
    std::sort(order.begin(), order.end());

    // Level by level: n boxes make ceil(n / 16) nodes above them.
    size_t total = Records.size(), n = Records.size();
    while (n > 1) {
        n = (n + cNodeSize - 1) / cNodeSize;
        total += n;
    }
    FBoxes.reserve(total);
    FIds.reserve(Records.size());
    for (const auto& [curve, i] : order) {
        FBoxes.push_back(Records[i].Box);
        FIds.push_back(Records[i].Id);
    }
    FLevelEnds.push_back(FBoxes.size());
    size_t start = 0;
    // Stops when a level has a single box, the root: 100 records give 7 nodes, then 1, and
    // FLevelEnds becomes 100, 107, 108.
    while (FBoxes.size() - start > 1) {
        const size_t end = FBoxes.size();
        for (size_t i = start; i < end; i += cNodeSize) {
            TI64Rect box = FBoxes[i];
            for (size_t j = i + 1; j < std::min(i + cNodeSize, end); ++j) box = Covering(box, FBoxes[j]);
            FBoxes.push_back(box);
        }
        FLevelEnds.push_back(FBoxes.size());
        start = end;
    }
    FHeld = Bytes();
    AllHeldBytes += FHeld;
}

TPackedRTree::~TPackedRTree() { AllHeldBytes -= FHeld; }

size_t TPackedRTree::HeldBytes() { return AllHeldBytes; }

}  // namespace tarvik
