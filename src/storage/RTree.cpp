// The R-tree of one feature class or thematic query inside a page file: insert, replace,
// delete, search, iterate, look up by id, nearest entity. The tree never commits: its owner ends
// the page file's update. Every handle is freed when the page file unmaps (close notification).
#include "storage/RTree.h"

#include "platform/rtl/Assert.h"
#include "platform/rtl/Delegate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

namespace tarvik {

using namespace rtree;

namespace rtree_tree {

// Keeps a read open for one scope: BeginRead on entry, EndRead on every way out, including an
// exception from a callback. The read methods below open one before they touch a node.
struct TReadBracket {
    // Released after the body's EndRead: the hold goes last, since it may free the tree.
    const TRTreeHold Hold;
    TRTree& T;
    explicit TReadBracket(TRTree& t) : Hold(t), T(t) { T.BeginRead(); }
    ~TReadBracket() { T.EndRead(); }
};
// Write brackets nest: Replace opens one around Delete and Insert, which open their own, so
// FWriteCount only falls back to its starting value when the outermost bracket ends. Unlike the
// read bracket it takes no hold on the tree.
struct TWriteBracket {
    TRTree& T;
    explicit TWriteBracket(TRTree& t) : T(t) { T.BeginWrite(); }
    ~TWriteBracket() { T.EndWrite(); }
};
}  // namespace rtree_tree

using namespace rtree_tree;

// Registers for both notifications of the page file, which the destructor takes back with the same
// object and method. The page file must therefore outlive the tree.
TRTree::TRTree(TPageFile* APageFile, int32_t ARootSlot)
    : FPageFile(APageFile), FRootSlot(ARootSlot), FEntity(std::make_unique<TREntity>()) {
    FPageFile->AddChangeEvent(MakeMethod(this, &TRTree::PageFileChanged));
    FPageFile->AddCloseEvent(MakeMethod(this, &TRTree::PageFileClose));
}

TRTree::~TRTree() {
    FPageFile->RemoveChangeEvent(MakeMethod(this, &TRTree::PageFileChanged));
    FPageFile->RemoveCloseEvent(MakeMethod(this, &TRTree::PageFileClose));
    FreeNodes();
}

// With no holds the tree is deleted on return, when the by-value Tree goes out of scope. With
// holds it is only marked and released from the pointer, so that a running read does not lose the
// tree under it. A null Tree is ignored.
void TRTree::Free(std::unique_ptr<TRTree> Tree) {
    if (!Tree || Tree->FHolds == 0) return;
    Tree->FFreed = true;
    static_cast<void>(Tree.release());
}

void TRTree::FreeNodes() {
    LastBatchLeaf = LastBatchBranch = nullptr;  // cached below the root
    delete FRootNode;
    FRootNode = nullptr;
}

void TRTree::PageFileClose(TPageFile*) {
    DropLeafDigests();
    // Appended leaves are always linked into the tree, so a bulk run can resume from the tree.
    FreeNodes();
    // Zero makes the next RootPage call read the slot again instead of using a page number from
    // before the close.
    FRootPage = 0;
}

void TRTree::PageFileChanged(TPageFile*) {
    DropLeafDigests();
    FreeNodes();
    FRootPage = 0;
}

void TRTree::BeginRead() {
    FPageFile->CheckState(pfsReading);
    // Counted only after CheckState has returned. If it throws, the bracket was never constructed,
    // its destructor does not run, and no EndRead would balance the count.
    ++FReadCount;
}

void TRTree::BeginWrite() {
    DropLeafDigests();
    FPageFile->CheckState(pfsUpdating);
    ++FWriteCount;
}

// Zero means there is no tree yet. A tree without a slot (FRootSlot 0 or less) has its root page
// recorded in FRootPage alone.
int32_t TRTree::RootPage() {
    if (FRootPage == 0 && FRootSlot > 0) FRootPage = FPageFile->GetRootPage(FRootSlot);
    return FRootPage;
}

// Creates a root page when there is none, even for ReadOnly, so the read methods must return early
// on RootPage() == 0 and never come here without a root. A cached writable node stays writable
// when a read-only one is asked for.
TRNode* TRTree::GetRootNodeRO(bool ReadOnly) {
    if (!FRootNode) {
        if (RootPage() == 0) {
            int32_t page = FPageFile->CreatePage(1);
            if (FRootSlot > 0) FPageFile->SetRootPage(FRootSlot, page);
            FRootPage = page;
        }
        FRootNode = new TRNode(this, FRootPage, ReadOnly, nullptr);
    } else if (!ReadOnly) {
        FRootNode->SetReadOnly(false);
    }
    return FRootNode;
}

std::unique_ptr<TRNode> TRTree::GetNode(int32_t Page) {
    return std::make_unique<TRNode>(this, Page, true, nullptr);
}

int32_t TRTree::EntityCount() {
    if (RootPage() == 0) return 0;
    TReadBracket r(*this);
    // Asked a second time because entering the read state can run the notifications, which clear
    // FRootPage; the slot is then read afresh and may hold no root any more. The other methods
    // repeat the check for the same reason.
    if (RootPage() == 0) return 0;
    return RootNode()->EntityCount();
}

TI64Rect TRTree::GetBoundBox() {
    if (RootPage() == 0) return TI64Rect();
    TReadBracket r(*this);
    if (RootPage() == 0) return TI64Rect();
    return RootNode()->BoundBox();
}

// An entity without coordinates is not stored and gives 0 before the page file is touched.
// Otherwise the insertion starts at the root as leaf or branch, and a split that reaches the root
// makes the tree one level higher.
int32_t TRTree::Insert(TREntity& Entity) {
    if (Entity.CoordCount == 0) return 0;
    TWriteBracket w(*this);
    Entity.PrepareInsert();
    TRNode* root = GetRootNodeRO(false);
    std::unique_ptr<TRSplitPointer> split;
    int32_t result = root->IsLeaf() ? root->LeafInsert(Entity, split)
                                    : root->BranchInsert(Entity, split);
    // A split left over here means the root itself was divided. If page 5 split off page 9, the
    // new root, say page 10, receives the pointer to 5 in NewRootAbove and the one to 9 here.
    if (split) {
        NewRootAbove(root)->InsertPointer(*split);
        split.reset();
    }
    // From 1000 pending pages on they are written out, which bounds the memory of a long run of
    // inserts. This has to come last: remapping can free all nodes through PageFileClose, so root
    // must not be used afterwards.
    if (FPageFile->NewPageCount() > 999) FPageFile->FlushNew(true);
    return result;
}

// Returns a root holding only the pointer to the old one; the caller must add the pointer to the
// split-off page. The old root is described first, while FRootNode still stands for it.
TRNode* TRTree::NewRootAbove(TRNode* OldRoot) {
    TRSplitPointer old = OldRoot->AsPointer();
    int32_t page = FPageFile->CreatePage(1);
    if (FRootSlot > 0) FPageFile->SetRootPage(FRootSlot, page);
    FRootPage = page;
    FRootNode = new TRNode(this, page, false, nullptr);
    FRootNode->InsertPointer(old);
    return FRootNode;
}

// The entity's present rectangle guides the deletion; if the stored record lies elsewhere, Delete
// falls back to the id. An unknown id ends as a plain insert, and an entity without coordinates as
// a plain deletion.
int32_t TRTree::Replace(TREntity& Entity) {
    TARVIK_ASSERT(&Entity != FEntity.get(), cRTreeModule,
                  "Do not pass TRTree's FEntity to TRTree.Replace!");
    TWriteBracket w(*this);
    Delete(Entity);
    return Insert(Entity);
}

void TRTree::DropEmptyRoot() {
    if (!FRootNode || FRootNode->Count() != 0) return;
    // The node is freed before its page is dropped, since DropPage zeroes the page the node looks
    // at. FRootPage is cleared only after DropPage has used it.
    FreeNodes();
    FPageFile->DropPage(FRootPage, 1);
    FRootPage = 0;
    if (FRootSlot > 0) FPageFile->SetRootPage(FRootSlot, 0);
}

bool TRTree::Delete(int64_t Id) {
    if (RootPage() == 0) return false;
    TWriteBracket w(*this);
    if (RootPage() == 0) return false;
    TRNode* root = RootNode();
    bool done = root->IsLeaf() ? root->LeafDelete(Id) : root->BranchDelete(Id);
    if (done) DropEmptyRoot();
    return done;
}

bool TRTree::Delete(int64_t Id, const TI64Rect& BoundBox) {
    if (RootPage() == 0) return false;
    TWriteBracket w(*this);
    if (RootPage() == 0) return false;
    TRNode* root = RootNode();
    // A leaf root is the whole tree, so the rectangle cannot narrow anything and is ignored.
    bool done = root->IsLeaf() ? root->LeafDelete(Id) : root->BranchDelete(Id, BoundBox);
    // The rectangle is a hint only: a miss is followed by a search by id, which also drops an
    // emptied root itself. An id that is not in the tree therefore costs both searches.
    if (!done) return Delete(Id);
    DropEmptyRoot();
    return true;
}

bool TRTree::Delete(int64_t Id, int64_t X, int64_t Y, int64_t Z) {
    if (RootPage() == 0) return false;
    TWriteBracket w(*this);
    if (RootPage() == 0) return false;
    TRNode* root = RootNode();
    bool done = root->IsLeaf() ? root->LeafDelete(Id) : root->BranchDelete(Id, X, Y, Z);
    if (!done) return Delete(Id);
    DropEmptyRoot();
    return true;
}

bool TRTree::Delete(TREntity& Entity) { return Delete(Entity.Id, Entity.BoundBox()); }

// Proc receives whole leaves, not single hits, and a leaf root is passed on without being compared
// with Rect, so Proc must test the entities itself.
void TRTree::Search(const TI64Rect& Rect, const TRSearchProc& Proc, void* Data) {
    if (RootPage() == 0) return;
    TReadBracket r(*this);
    if (RootPage() == 0) return;
    bool stop = false;
    // Uses a root handle of its own instead of the cached FRootNode. Declared after the bracket,
    // it is destroyed before the read ends.
    TRNode root(this, FRootPage, true, nullptr);
    if (root.IsLeaf())
        Proc(&root, stop, Data);
    else
        root.BranchSearch(Rect, Proc, stop, Data);
}

void TRTree::Iterate(const TRSearchProc& Proc, void* Data) {
    if (RootPage() == 0) return;
    TReadBracket r(*this);
    if (RootPage() == 0) return;
    bool stop = false;
    TRNode* root = RootNode();
    if (root->IsLeaf())
        Proc(root, stop, Data);
    else
        root->BranchIterate(Proc, stop, Data);
}

// When the root is a leaf, BranchTestProc is never asked, so LeafHitProc cannot rely on an earlier
// test having narrowed the walk.
void TRTree::Iterate(const TRBranchTestProc& BranchTestProc,
                     const TRBranchCompleteProc& BranchCompleteProc,
                     const TRLeafHitProc& LeafHitProc, void* Data) {
    if (RootPage() == 0) return;
    TReadBracket r(*this);
    if (RootPage() == 0) return;
    bool stop = false;
    TRNode* root = RootNode();
    if (root->IsLeaf()) {
        if (LeafHitProc) LeafHitProc(root, false, stop, Data);
    } else {
        root->BranchIterate(BranchTestProc, BranchCompleteProc, LeafHitProc, false, stop, 0, Data);
    }
}

void TRTree::BoundsIterate(const TRBoundsProc& Proc, void* Data) {
    if (RootPage() == 0) return;
    TReadBracket r(*this);
    if (RootPage() == 0) return;
    bool stop = false;
    TRNode* root = RootNode();
    if (root->IsLeaf())
        Proc(root->BoundBox(), 0, stop, Data);
    else
        root->BoundsIterate(Proc, 0, stop, Data);
}

// A leaf root is reported at level 0 whether or not it meets SearchRect.
void TRTree::BoundsIterateDF(const TRBoundsProc& Proc, const TI64Rect& SearchRect, void* Data) {
    if (RootPage() == 0) return;
    TReadBracket r(*this);
    if (RootPage() == 0) return;
    bool stop = false;
    TRNode* root = RootNode();
    if (root->IsLeaf())
        Proc(root->BoundBox(), 0, stop, Data);
    else
        root->BoundsIterateDF(SearchRect, Proc, 0, stop, Data);
}

std::unique_ptr<TREntity> TRTree::Locate(int64_t Id) {
    if (RootPage() == 0) return nullptr;
    TReadBracket r(*this);
    if (RootPage() == 0) return nullptr;
    TREntity* e = RootNode()->FindEntity(Id);
    if (!e) return nullptr;
    // Must happen before the read ends, so that the entity no longer depends on the page views.
    // The caller owns it from here on.
    e->Detach();
    return std::unique_ptr<TREntity>(e);
}

bool TRTree::Contains(int64_t Id) {
    if (RootPage() == 0) return false;
    TReadBracket r(*this);
    if (RootPage() == 0) return false;
    return RootNode()->Contains(Id);
}

bool TRTree::Contains(int64_t Id, const TI64Rect& BoundBox) {
    if (RootPage() == 0) return false;
    TReadBracket r(*this);
    if (RootPage() == 0) return false;
    // A wrong rectangle costs time but does not hide a record, because the search by id follows.
    return RootNode()->Contains(Id, BoundBox) || RootNode()->Contains(Id);
}

// --- nearest entity ----------------------------------------------------------------------

namespace rtree_nearest {

// Whether the search point lies within the radius of the closed rectangle. Formed in 128 bits
// like every other rectangle rule of the index: bounds read from a damaged page, or a radius
// grown from a far record, must not overflow it.
bool WithinReach(const TI64Rect& b, const TRTreeOptSearch& s) {
    // The bounds are inclusive: for Left 100, Right 200 and radius 10, X from 90 to 210 is within
    // reach and 211 is not.
    const rtree::TArea R = s.Radius;
    return rtree::TArea(b.Left) - R <= s.X && s.X <= rtree::TArea(b.Right) + R &&
           rtree::TArea(b.Top) - R <= s.Y && s.Y <= rtree::TArea(b.Bottom) + R;
}

// The difference of two grid values as a distance component.
double Span(int64_t From, int64_t To) { return double(rtree::TArea(To) - From); }

// The radius that keeps every place nearer than Distance in reach, rounded up.
int64_t RadiusFor(double Distance) {
    // 12.2 becomes 13. From 2^63 on, and for a NaN, the comparison fails and the largest value is
    // used, as the conversion would be undefined.
    return Distance < 0x1p63 ? int64_t(std::ceil(Distance)) : INT64_MAX;
}

}  // namespace rtree_nearest

using namespace rtree_nearest;

// The radius shrinks with the hits, so branches visited later are tested against the narrower
// reach.
void TRTree::NearestBranchTest(int32_t, const TRPointer& Ptr, bool& Descend, bool&, bool&,
                               int32_t, void* Data) {
    Descend = WithinReach(Ptr.BoundBox, *static_cast<TRTreeOptSearch*>(Data));
}

// Compares each entity of a leaf with the best hit so far and narrows the search record when it
// wins. Feature type 0 is measured as a point at Left/Top; others are first tested by rectangle,
// and their full data is read only if that is within reach.
void TRTree::NearestLeafHit(TRNode* Node, bool, bool& Stop, void* Data) {
    auto* s = static_cast<TRTreeOptSearch*>(Data);
    for (TREntity* e = Node->FirstEntity(); e; e = Node->NextEntity()) {
        e->ReadBounds();
        TI64Rect B = e->BoundBox();
        if (e->FeatureType() == 0) {
            double dx = Span(B.Left, s->X), dy = Span(B.Top, s->Y);
            double m = std::max(std::fabs(dx), std::fabs(dy));
            // The larger component never exceeds the true distance, so this rejects without a
            // square root. With Distance 5, dx 3 and dy 4 pass here with 4 but fail below with 5:
            // an equal distance does not replace the earlier hit.
            if (!(s->Distance > m)) continue;
            double d = std::sqrt(dx * dx + dy * dy);
            if (!(s->Distance > d)) continue;
            s->Distance = d;
            // The radius prunes branches: rounded up, so no nearer point can fall outside it.
            s->Radius = RadiusFor(d);
            s->XBuf = s->YBuf = std::llround(d);
            // No size is below 0, so an enclosing area cannot displace a point already found.
            s->Extent = 0;
            s->FoundId = e->Id;
            s->FoundIndex = 0;
            s->FoundFCId = s->SearchFCId;
            s->FoundX = B.Left;
            s->FoundY = B.Top;
            // Near enough to end the whole walk. Going on means d is at least ZeroDistance, so the
            // radius and buffers set above need no lower limit.
            if (d < double(s->ZeroDistance)) {
                Stop = true;
                return;
            }
            continue;
        }
        if (!WithinReach(B, *s)) continue;
        e->ReadData();
        double dist, size;
        int64_t tx, ty;
        int32_t ti;
        if (e->Encloses(s->X, s->Y)) {
            size = Span(B.Left, B.Right) * Span(B.Top, B.Bottom);
            // Among areas around the search point the smallest wins: 20 by 10 (200) replaces 100
            // by 50 (5000). The distance becomes 0, after which no point can win either.
            if (!(s->Extent > size)) continue;
            dist = 0;
            tx = s->X;
            ty = s->Y;
            ti = 0;
        } else {
            double td = 0;
            if (!e->Touches(s->X, s->Y, s->XBuf, s->YBuf, s->Radius, tx, ty, td, ti)) continue;
            // Only a place actually nearer than the radius is a hit; an edge that merely lies in
            // the buffer box reports no point.
            if (s->Radius > 0 && !(td < double(s->Radius))) continue;
            // Without a radius the buffer box alone decides, and a touch counts as a hit at the
            // search point itself.
            if (s->Radius <= 0) {
                tx = s->X;
                ty = s->Y;
                td = 0;
            }
            size = Span(B.Left, B.Right) + Span(B.Top, B.Bottom);
            // Once the best hit is closer than ZeroDistance, rivals count as equally near and the
            // smaller extent wins. With ZeroDistance 5 and a hit at distance 2 with extent 300,
            // one at distance 4 with extent 120 replaces it, one with 400 does not.
            if (!(s->Distance >= double(s->ZeroDistance) || s->Extent > size)) continue;
            dist = td;
        }
        s->Distance = dist;
        s->Extent = size;
        // Buffer and radius do not fall below ZeroDistance, otherwise those equally near rivals
        // would no longer be reached.
        int64_t v = std::max<int64_t>(std::llround(dist), s->ZeroDistance);
        s->XBuf = s->YBuf = v;
        if (s->Radius > 0) s->Radius = std::max<int64_t>(RadiusFor(dist), s->ZeroDistance);
        s->FoundId = e->Id;
        s->FoundFCId = s->SearchFCId;
        s->FoundIndex = ti;
        s->FoundX = tx;
        s->FoundY = ty;
    }
}

// SearchRec is not reset, so a record passed on to another tree keeps its narrowed distance and
// its hit unless that tree has a better one.
void TRTree::FindNearest(TRTreeOptSearch& SearchRec) {
    Iterate(MakeMethod(this, &TRTree::NearestBranchTest), TRBranchCompleteProc(),
            MakeMethod(this, &TRTree::NearestLeafHit), &SearchRec);
}

// R is the search radius on entry and the distance found on return. Without a hit the result is 0
// and R and the Near values stay as they were.
int64_t TRTree::FindNearest(int64_t X, int64_t Y, int64_t Z, double& R, int64_t& NearX,
                            int64_t& NearY, int64_t& NearZ) {
    TRTreeOptSearch s;
    s.X = X;
    s.Y = Y;
    s.Z = Z;
    s.Radius = std::llround(R);
    s.Distance = R;
    // Larger than any real extent, so the first enclosing area is accepted.
    s.Extent = 1e100;
    FindNearest(s);
    if (s.FoundId != 0) {
        NearX = s.FoundX;
        NearY = s.FoundY;
        NearZ = s.FoundZ;
        R = s.Distance;
    }
    return s.FoundId;
}

int64_t TRTree::FindNearest(int64_t X, int64_t Y, int64_t Z) {
    double r = 1e10;
    int64_t nx, ny, nz;
    return FindNearest(X, Y, Z, r, nx, ny, nz);
}

// --- whole tree --------------------------------------------------------------------------

bool TRTree::Empty() {
    // False means there was nothing to empty. Unlike DropEmptyRoot this drops no page itself; the
    // pages are left to the root node's Empty.
    if (RootPage() == 0) return false;
    TWriteBracket w(*this);
    if (RootPage() == 0) return false;
    GetRootNodeRO(false)->Empty();
    FreeNodes();
    FRootPage = 0;
    if (FRootSlot > 0) FPageFile->SetRootPage(FRootSlot, 0);
    return true;
}

namespace rtree_tree {
// Batch owns the detached records until they are inserted, so a copy holds the whole source tree
// in memory.
struct TCopyContext {
    TRTree* Target;
    std::vector<std::unique_ptr<TREntity>> Batch;
};

// Records are detached first: inserting may unmap the source's views (both trees can share one
// page file), and the source's walk must not change under it.
void CollectLeaf(void* ctx, TRNode* Node, bool&, void*) {
    auto* c = static_cast<TCopyContext*>(ctx);
    for (int32_t i = 0; i < Node->Count(); ++i) {
        TREntity* e = Node->GetEntity(i);
        // The data has to be read while the record is still attached to its page.
        e->ReadData();
        e->Detach();
        c->Batch.emplace_back(e);
    }
}

// Each record's id with its rectangle: a deletion guided by the rectangle descends only into the
// pages that can hold it, where one by id alone searches every page whose id range holds the id
// (ids scattered over the plane make that most pages of the tree).
void CollectIdsAndBounds(void* ctx, TRNode* Node, bool&, void*) {
    auto* records = static_cast<std::vector<std::pair<int64_t, TI64Rect>>*>(ctx);
    for (TREntity* e = Node->FirstEntity(); e; e = Node->NextEntity()) {
        e->ReadBounds();
        records->emplace_back(e->Id, e->BoundBox());
    }
}
}  // namespace rtree_tree

// The source's read is over before the first Insert opens an update, as Iterate closes its bracket
// on return.
void TRTree::CopyFrom(TRTree& RTree) {
    TCopyContext ctx{this, {}};
    RTree.Iterate(TRSearchProc(&CollectLeaf, &ctx), nullptr);
    for (auto& e : ctx.Batch) Insert(*e);
}

// Matches by id alone: the rectangle from the other tree only guides the deletion, so a record
// stored here with different bounds is removed too. Ids not present here are passed over.
void TRTree::RemoveMatching(TRTree& RTree) {
    std::vector<std::pair<int64_t, TI64Rect>> records;
    RTree.Iterate(TRSearchProc(&CollectIdsAndBounds, &records), nullptr);
    for (const auto& [id, box] : records) Delete(id, box);
}

void TRTree::Test() {
    if (RootPage() == 0) return;
    TReadBracket r(*this);
    TRNode* root = RootNode();
    // Only a tree with branches is tested; a single leaf passes unexamined.
    if (!root->IsLeaf()) root->BranchTest();
}

}  // namespace tarvik
