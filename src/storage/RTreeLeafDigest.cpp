#include "storage/RTree.h"

#include <cmath>
#include <limits>

namespace tarvik {

namespace {

// At most this many records' bounds are kept per tree (20 bytes each); past it the kept
// leaves are forgotten and kept again as searches reach them.
constexpr size_t cMaxDigestRecords = size_t(4) << 20;

float FloatBelow(int64_t V, int64_t Base) {
    const double d = double(V) - double(Base);
    float f = float(d);
    if (double(f) > d) f = std::nextafter(f, -std::numeric_limits<float>::infinity());
    return f;
}

float FloatAbove(int64_t V, int64_t Base) {
    const double d = double(V) - double(Base);
    float f = float(d);
    if (double(f) < d) f = std::nextafter(f, std::numeric_limits<float>::infinity());
    return f;
}

// The leaf walk of a search handed to the tree's record visit.
struct TLeafVisitSearch {
    TRTree* Tree;
    const TI64Rect* Rect;
    const TRTree::TEntityVisit* Visit;
    void Leaf(TRNode* Node, bool& Stop, void*);
};

}  // namespace

void TRTree::DropLeafDigests() {
    if (FLeafDigests.empty()) return;
    FLeafDigests.clear();
    FLeafDigestRecords = 0;
}

std::shared_ptr<const TRTree::TLeafDigest> TRTree::LeafDigest(TRNode& Leaf) {
    if (FPageFile->MapGeneration() != FLeafDigestGeneration) {
        DropLeafDigests();
        FLeafDigestGeneration = FPageFile->MapGeneration();
    }
    if (auto it = FLeafDigests.find(Leaf.Page()); it != FLeafDigests.end()) return it->second;
    auto digest = std::make_shared<TLeafDigest>();
    const TI64Rect bounds = Leaf.BoundBox();
    digest->BaseX = bounds.Left;
    digest->BaseY = bounds.Top;
    const size_t count = size_t(std::max(Leaf.Count(), 0));
    digest->Boxes.reserve(count * 4);
    digest->Offsets.reserve(count);
    for (TREntity* e = Leaf.FirstEntity(); e; e = Leaf.NextEntity()) {
        e->ReadBounds();
        const TI64Rect box = e->BoundBox();
        digest->Boxes.insert(digest->Boxes.end(), {FloatBelow(box.Left, digest->BaseX), FloatBelow(box.Top, digest->BaseY),
                                                   FloatAbove(box.Right, digest->BaseX), FloatAbove(box.Bottom, digest->BaseY)});
        digest->Offsets.push_back(e->StartPos());
    }
    if (FLeafDigestRecords + digest->Offsets.size() > cMaxDigestRecords) DropLeafDigests();
    FLeafDigestRecords += digest->Offsets.size();
    FLeafDigests.emplace(Leaf.Page(), digest);
    return digest;
}

void TRTree::VisitLeafEntities(TRNode& Leaf, const TI64Rect& Rect, const TEntityVisit& Visit, bool& Stop) {
    // Writes in progress change leaves under the walk: those walk every record as it stands.
    if (FPageFile->State() != pfsReading || FWriteCount > 0) {
        for (TREntity* e = Leaf.FirstEntity(); e && !Stop; e = Leaf.NextEntity()) {
            e->ReadBounds();
            const TI64Rect box = e->BoundBox();
            if (box.Left <= Rect.Right && box.Right >= Rect.Left && box.Top <= Rect.Bottom && box.Bottom >= Rect.Top)
                Visit(*e, Stop);
        }
        return;
    }
    // Held here: a visit that writes drops the kept leaves.
    const std::shared_ptr<const TLeafDigest> digest = LeafDigest(Leaf);
    // The rectangle in the digest's float frame, widened by the rounding of both sides.
    auto relative = [](int64_t V, int64_t Base) { return double(V) - double(Base); };
    auto slack = [](double V) { return std::fabs(V) * 1e-6 + 1; };
    const double l = relative(Rect.Left, digest->BaseX), r = relative(Rect.Right, digest->BaseX);
    const double t = relative(Rect.Top, digest->BaseY), b = relative(Rect.Bottom, digest->BaseY);
    const double left = l - slack(l), right = r + slack(r), top = t - slack(t), bottom = b + slack(b);
    const uint64_t generation = FPageFile->MapGeneration();
    const float* box = digest->Boxes.data();
    const size_t n = digest->Offsets.size();
    for (size_t i = 0; i < n && !Stop; ++i, box += 4) {
        if (box[0] > right || box[2] < left || box[1] > bottom || box[3] < top) continue;
        TREntity* e = Leaf.EntityAt(digest->Offsets[i]);
        e->ReadBounds();
        const TI64Rect exact = e->BoundBox();
        if (exact.Left > Rect.Right || exact.Right < Rect.Left || exact.Top > Rect.Bottom || exact.Bottom < Rect.Top)
            continue;
        Visit(*e, Stop);
        // The leaf's memory went with a remapping during the visit.
        if (FPageFile->MapGeneration() != generation) Stop = true;
    }
}

void TLeafVisitSearch::Leaf(TRNode* Node, bool& Stop, void*) { Tree->VisitLeafEntities(*Node, *Rect, *Visit, Stop); }

void TRTree::SearchEntities(const TI64Rect& Rect, const TEntityVisit& Visit) {
    TLeafVisitSearch search{this, &Rect, &Visit};
    Search(Rect, MakeMethod(&search, &TLeafVisitSearch::Leaf), nullptr);
}

}  // namespace tarvik
