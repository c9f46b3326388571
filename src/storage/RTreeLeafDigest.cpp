#include "storage/RTree.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>

namespace tarvik {

namespace {

// At most this many records' bounds are kept per tree (28 bytes each); past it the kept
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
    FPackedRecords.reset();
    if (FLeafDigests.empty()) return;
    FLeafDigests.clear();
    FLeafDigestRecords = 0;
}

void TRTree::CheckKeptCopies() {
    if (FPageFile->MapGeneration() == FLeafDigestGeneration) return;
    DropLeafDigests();
    FLeafDigestGeneration = FPageFile->MapGeneration();
}

std::shared_ptr<const TPackedRTree> TRTree::PackedRecords(int64_t Searches) {
    if (FWriteCount > 0 || RootPage() == 0) return nullptr;
    // The file is brought to reading as a search brings it.
    BeginRead();
    struct TEnd {
        TRTree* Tree;
        ~TEnd() { Tree->EndRead(); }
    } end{this};
    if (FPageFile->State() != pfsReading || RootPage() == 0) return nullptr;
    CheckKeptCopies();
    if (FPackedRecords) return FPackedRecords;
    const int64_t count = EntityCount();
    if (count > cMaxPackedRecords || Searches < (count + cPackedRecordsPerSearch - 1) / cPackedRecordsPerSearch ||
        TPackedRTree::HeldBytes() + TPackedRTree::BytesFor(size_t(count)) > cMaxPackedBytes)
        return nullptr;
    std::vector<TPackedRTree::TRecord> records;
    records.reserve(size_t(count));
    struct TCollect {
        std::vector<TPackedRTree::TRecord>* Records;
        void Leaf(TRNode* Node, bool&, void*) {
            for (TREntity* e = Node->FirstEntity(); e; e = Node->NextEntity()) {
                e->ReadBounds();
                Records->push_back({e->BoundBox(), e->Id});
            }
        }
    } collect{&records};
    Iterate(MakeMethod(&collect, &TCollect::Leaf), nullptr);
    FPackedRecords = std::make_shared<const TPackedRTree>(std::move(records));
    return FPackedRecords;
}

std::shared_ptr<const TRTree::TLeafDigest> TRTree::LeafDigest(TRNode& Leaf) {
    CheckKeptCopies();
    if (auto it = FLeafDigests.find(Leaf.Page()); it != FLeafDigests.end()) return it->second;
    const TI64Rect bounds = Leaf.BoundBox();
    const size_t count = size_t(std::max(Leaf.Count(), 0));
    std::vector<float> boxes;
    std::vector<int32_t> offsets;
    boxes.reserve(count * 4);
    offsets.reserve(count);
    for (TREntity* e = Leaf.FirstEntity(); e; e = Leaf.NextEntity()) {
        e->ReadBounds();
        const TI64Rect box = e->BoundBox();
        boxes.insert(boxes.end(), {FloatBelow(box.Left, bounds.Left), FloatBelow(box.Top, bounds.Top),
                                   FloatAbove(box.Right, bounds.Left), FloatAbove(box.Bottom, bounds.Top)});
        offsets.push_back(e->StartPos());
    }
    const size_t n = offsets.size();
    std::vector<int32_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int32_t A, int32_t B) { return boxes[size_t(A) * 4] < boxes[size_t(B) * 4]; });
    auto digest = std::make_shared<TLeafDigest>();
    digest->BaseX = bounds.Left;
    digest->BaseY = bounds.Top;
    digest->Boxes.resize(n * 4);
    digest->Offsets.resize(n);
    digest->Places = std::move(order);
    for (size_t i = 0; i < n; ++i) {
        const size_t from = size_t(digest->Places[i]);
        std::copy_n(boxes.begin() + std::ptrdiff_t(from * 4), 4, digest->Boxes.begin() + std::ptrdiff_t(i * 4));
        digest->Offsets[i] = offsets[from];
        digest->MaxWidth = std::max(digest->MaxWidth, double(boxes[from * 4 + 2]) - double(boxes[from * 4]));
    }
    for (size_t i = 0; i < n; i += TLeafDigest::cLeftSampleStep) digest->LeftSamples.push_back(digest->Boxes[i * 4]);
    if (FLeafDigestRecords + n > cMaxDigestRecords) DropLeafDigests();
    FLeafDigestRecords += n;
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
    // The slice of records whose left edge lies between the rectangle's left side less the
    // widest record and its right side.
    const float* boxes = digest->Boxes.data();
    const size_t n = digest->Offsets.size();
    const double lowest = left - digest->MaxWidth - slack(left);
    // The first record whose left edge is not below lowest: the samples give the run of
    // records it lies in (after the last sample below lowest, up to the next sample).
    const std::vector<float>& samples = digest->LeftSamples;
    size_t slo = 0, shi = samples.size();
    while (slo < shi) {
        const size_t mid = (slo + shi) / 2;
        if (double(samples[mid]) < lowest)
            slo = mid + 1;
        else
            shi = mid;
    }
    const size_t step = TLeafDigest::cLeftSampleStep;
    size_t lo = slo == 0 ? 0 : (slo - 1) * step, hi = std::min(n, slo * step);
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (double(boxes[mid * 4]) < lowest)
            lo = mid + 1;
        else
            hi = mid;
    }
    // The places of the records met, in the leaf's order.
    std::vector<std::pair<int32_t, int32_t>> met;
    for (size_t i = lo; i < n; ++i) {
        const float* box = boxes + i * 4;
        if (box[0] > right) break;
        if (box[2] < left || box[1] > bottom || box[3] < top) continue;
        met.emplace_back(digest->Places[i], digest->Offsets[i]);
    }
    std::sort(met.begin(), met.end());
    const uint64_t generation = FPageFile->MapGeneration();
    for (size_t i = 0; i < met.size() && !Stop; ++i) {
        TREntity* e = Leaf.EntityAt(met[i].second);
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
