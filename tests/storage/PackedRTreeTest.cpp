// The packed copy of an R-tree's records against a brute-force walk over the same boxes: every
// record whose box meets the rectangle, edges included, at every tree height (one record, a
// full node, one past it, many levels) and at coordinates far beyond a double's integer range.
#include "storage/PackedRTree.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

namespace tarvik {
namespace {

bool Meets(const TI64Rect& A, const TI64Rect& B) {
    return A.Left <= B.Right && A.Right >= B.Left && A.Top <= B.Bottom && A.Bottom >= B.Top;
}

TEST(PackedRTree, FindsWhatEveryRecordMeets) {
    std::mt19937_64 rng(11);
    struct Case {
        size_t Count;
        int64_t Base, Span, Size;
    };
    const int64_t far = int64_t(1) << 62;
    for (const Case& c : {Case{0, 0, 1000, 10}, Case{1, 0, 1000, 10}, Case{16, 0, 1000, 100}, Case{17, -500, 1000, 50},
                          Case{300, 0, 100000, 3000}, Case{5000, -far, int64_t(1) << 40, 1 << 20},
                          Case{5000, far - (int64_t(1) << 40), int64_t(1) << 39, 1000}}) {
        SCOPED_TRACE("count " + std::to_string(c.Count) + " base " + std::to_string(c.Base));
        std::vector<TPackedRTree::TRecord> records;
        for (size_t i = 0; i < c.Count; ++i) {
            const int64_t x = c.Base + int64_t(rng() % uint64_t(c.Span)), y = c.Base + int64_t(rng() % uint64_t(c.Span));
            // Points among the boxes, and ids in no order.
            const int64_t w = i % 5 == 0 ? 0 : int64_t(rng() % uint64_t(c.Size)), h = i % 5 == 0 ? 0 : int64_t(rng() % uint64_t(c.Size));
            records.push_back({TI64Rect(x, y, x + w, y + h), int64_t(rng() % 1000000) * 10 + int64_t(i % 10) + 1});
        }
        const TPackedRTree tree(records);
        EXPECT_EQ(tree.Count(), c.Count);
        std::vector<TI64Rect> queries;
        for (int q = 0; q < 200; ++q) {
            const int64_t x = c.Base + int64_t(rng() % uint64_t(c.Span)), y = c.Base + int64_t(rng() % uint64_t(c.Span));
            const int64_t s = int64_t(rng() % uint64_t(c.Size * 4 + 1));
            queries.emplace_back(x, y, x + s, y + s);
        }
        // A record's own corner and edge: met there.
        for (size_t i = 0; i < records.size(); i += 7) {
            const TI64Rect& b = records[i].Box;
            queries.emplace_back(b.Right, b.Bottom, b.Right, b.Bottom);
            queries.emplace_back(b.Left - 3, b.Top, b.Left, b.Top);
        }
        // Everything, and nothing.
        queries.emplace_back(INT64_MIN, INT64_MIN, INT64_MAX, INT64_MAX);
        queries.emplace_back(c.Base - 10, c.Base - 10, c.Base - 5, c.Base - 5);
        for (const TI64Rect& r : queries) {
            std::multiset<int64_t> expected, found;
            for (const auto& rec : records)
                if (Meets(rec.Box, r)) expected.insert(rec.Id);
            tree.Search(r, [&](int64_t Id, const TI64Rect& Box) {
                EXPECT_TRUE(Meets(Box, r));
                found.insert(Id);
            });
            ASSERT_EQ(found, expected);
        }
    }
}

}  // namespace
}  // namespace tarvik
