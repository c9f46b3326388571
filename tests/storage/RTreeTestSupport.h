// Entities, searches and the brute-force oracle shared by the R-tree tests.
#pragma once

#include "storage/RTree.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace tarvik::rtree_test {

// Feature types of the entity records.
constexpr int32_t kPoints = 0, kLines = 1, kPolygons = 2;

// A page file of 65536-byte pages without journal in a fresh temporary folder, as the project's
// spatial-index files are made.
class RTreeTest : public ::testing::Test {
protected:
    std::unique_ptr<TPageFile> Open(bool create = false) {
        return std::make_unique<TPageFile>(Name, create, false, 65536, 3, false);
    }
    TScratchFolder Scratch{"tarvik-rtree"};
    std::string Dir = Scratch.Dir(), Name = Scratch.Path("index.f2d");
};

inline void MakePoint(TREntity& e, int64_t id, int64_t x, int64_t y) {
    e.New();
    e.Id = id;
    e.SetFeatureType(kPoints);
    e.AddCoordinate(x, y, 0);
}

inline void MakeSquare(TREntity& e, int64_t id, int64_t x, int64_t y, int64_t side) {
    TWKBFeature w;
    w.FeatureType = kPolygons;
    w.FeatureId = id;
    w.TagX = double(x + side / 2);
    w.TagY = double(y + side / 2);
    w.AddCoordinate(double(x), double(y), 0, 0, 0);
    w.AddCoordinate(double(x + side), double(y), 0, 0, 0);
    w.AddCoordinate(double(x + side), double(y + side), 0, 0, 0);
    w.AddCoordinate(double(x), double(y + side), 0, 0, 0);
    w.AddCoordinate(double(x), double(y), 0, 0, 1);
    e.FromWKB(w, 1.0);
}

inline void MakeLine(TREntity& e, int64_t id, int64_t x, int64_t y, int64_t dx, int64_t dy) {
    e.New();
    e.Id = id;
    e.SetFeatureType(kLines);
    e.TagX = x;
    e.TagY = y;
    e.AddCoordinate(x, y, 0);
    e.AddCoordinate(x + dx, y + dy, 1);
}

inline bool RectsMeet(const TI64Rect& a, const TI64Rect& b) {
    return a.Left <= b.Right && a.Right >= b.Left && a.Top <= b.Bottom && a.Bottom >= b.Top;
}

// The ids of the records whose bounds meet Rect, as the tree's search hands them out.
inline std::set<int64_t> SearchIds(TRTree& Tree, const TI64Rect& Rect) {
    struct TCtx {
        TI64Rect R;
        std::set<int64_t> Ids;
    } ctx{Rect, {}};
    Tree.Search(Rect,
                TRSearchProc(
                    [](void* c, TRNode* n, bool&, void*) {
                        auto* cx = static_cast<TCtx*>(c);
                        for (TREntity* e = n->FirstEntity(); e; e = n->NextEntity()) {
                            e->ReadBounds();
                            if (RectsMeet(e->BoundBox(), cx->R)) cx->Ids.insert(e->Id);
                        }
                    },
                    &ctx),
                nullptr);
    return ctx.Ids;
}

// The same answer from the list of what was inserted.
inline std::set<int64_t> BruteIds(const std::map<int64_t, TI64Rect>& Truth, const TI64Rect& Rect) {
    std::set<int64_t> ids;
    for (const auto& [id, box] : Truth)
        if (RectsMeet(box, Rect)) ids.insert(id);
    return ids;
}

}  // namespace tarvik::rtree_test
