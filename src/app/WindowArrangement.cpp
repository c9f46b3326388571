#include "app/WindowArrangement.h"

#include <algorithm>
#include <cstddef>

namespace tarvik {

namespace {

// Starts of N pieces of the given lengths along Length: one after another when they fit, else
// spread evenly so that the last ends at the end (earlier ones overlap their successors).
std::vector<int> PieceStarts(int Length, const std::vector<int>& Lengths) {
    std::vector<int> starts(Lengths.size(), 0);
    int total = 0;
    for (int l : Lengths) total += l;
    const size_t n = Lengths.size();
    if (total <= Length || n < 2) {
        int at = 0;
        for (size_t i = 0; i < n; ++i) {
            starts[i] = at;
            at += Lengths[i];
        }
        return starts;
    }
    for (size_t i = 0; i < n; ++i)
        starts[i] = std::max(0, static_cast<int>((static_cast<long long>(Length - Lengths[i]) * static_cast<long long>(i)) /
                                                 static_cast<long long>(n - 1)));
    return starts;
}

// Lengths of N pieces sharing Length: even shares, except that a piece whose least length is
// more than its share keeps its least length and the others share what is left. When even the
// least lengths do not fit, each piece has its least length or its even share, the larger.
std::vector<int> PieceLengths(int Length, const std::vector<int>& Least) {
    const size_t n = Least.size();
    std::vector<bool> fixed(n, false);
    std::vector<int> lengths(n, 0);
    for (bool changed = true; changed;) {
        changed = false;
        int left = Length, free = 0;
        for (size_t i = 0; i < n; ++i) {
            if (fixed[i])
                left -= Least[i];
            else
                ++free;
        }
        if (free == 0 || left < 0) break;
        int k = 0;
        for (size_t i = 0; i < n; ++i) {
            if (fixed[i]) {
                lengths[i] = Least[i];
                continue;
            }
            lengths[i] = left * (k + 1) / free - left * k / free;
            ++k;
            if (lengths[i] < Least[i]) {
                fixed[i] = true;
                changed = true;
            }
        }
    }
    for (size_t i = 0; i < n; ++i) {
        const int share = Length * static_cast<int>(i + 1) / static_cast<int>(n) - Length * static_cast<int>(i) / static_cast<int>(n);
        if (lengths[i] < Least[i]) lengths[i] = std::max(Least[i], share);
    }
    return lengths;
}

}  // namespace

std::vector<QRect> TiledWindowRects(const QRect& Area, const std::vector<QSize>& Least, bool Horizontally) {
    std::vector<QRect> rects;
    if (Least.empty()) return rects;
    const int along = Horizontally ? Area.height() : Area.width();
    const int across = Horizontally ? Area.width() : Area.height();
    std::vector<int> least;
    for (const QSize& l : Least) least.push_back(Horizontally ? l.height() : l.width());
    const std::vector<int> lengths = PieceLengths(along, least);
    const std::vector<int> starts = PieceStarts(along, lengths);
    for (size_t k = 0; k < Least.size(); ++k) {
        const int wide = std::max(across, Horizontally ? Least[k].width() : Least[k].height());
        rects.push_back(Horizontally ? QRect(Area.left(), Area.top() + starts[k], wide, lengths[k])
                                     : QRect(Area.left() + starts[k], Area.top(), lengths[k], wide));
    }
    return rects;
}

std::vector<QRect> CascadedWindowRects(const QRect& Area, const std::vector<QSize>& Least, int Step) {
    std::vector<QRect> rects;
    const QSize usual(Area.width() * 2 / 3, Area.height() * 2 / 3);
    int x = 0, y = 0;
    for (const QSize& least : Least) {
        const QSize size = usual.expandedTo(least);
        // A window that would reach past the area starts the steps again from the corner.
        if (x + size.width() > Area.width() || y + size.height() > Area.height()) x = y = 0;
        rects.emplace_back(Area.left() + x, Area.top() + y, size.width(), size.height());
        x += Step;
        y += Step;
    }
    return rects;
}

}  // namespace tarvik
