// Hit tests and snapping of feature classes and thematic queries. Every class searched uses
// its own index: the R-tree of the database store in its integer grid (entries are tested on
// their stored geometry, nothing is loaded), or the grid blocks of the older store in map units
// (each candidate is loaded and asked through its coordinate list).
#include "features/CustomFeatures.h"

#include "crs/CustomProjection.h"
#include "features/Entities.h"
#include "features/Entity.h"
#include "features/EntityAttributes.h"
#include "features/GeoFeature.h"
#include "features/GridBlocks.h"
#include "geometry/CoordMeasure.h"
#include "platform/rtl/Delegate.h"
#include "project/Project.h"
#include "storage/RTree.h"
#include "storage/RTreeEntity.h"
#include "storage/RTreeNode.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace tarvik {

namespace hittests_detail {

// Edges count, so rectangles that merely share a side or a corner overlap: 0..10 and 10..20 meet
// at 10. A rectangle of zero size, as a search with no buffer gives, can therefore still meet an
// entry.
bool I64Overlaps(const TI64Rect& A, const TI64Rect& B) {
    return A.Left <= B.Right && A.Right >= B.Left && A.Top <= B.Bottom && A.Bottom >= B.Top;
}

// Edges count here too, so a rectangle lies inside itself.
bool I64Inside(const TI64Rect& A, const TI64Rect& B) {
    return A.Left >= B.Left && A.Right <= B.Right && A.Top >= B.Top && A.Bottom <= B.Bottom;
}

// Every R-tree entry meeting a search's rectangle, handed to a test; the test sets Stop to end
// the search.
class TRTreeEntryWalk {
public:
    using TVisit = std::function<void(TREntity& Entry, bool& Stop)>;
    explicit TRTreeEntryWalk(TVisit Visit) : FVisit(std::move(Visit)) {}
    void Run(TRTree& Tree, const TI64Rect& Rect) { Tree.SearchEntities(Rect, FVisit); }

private:
    // The visits used here capture their caller's locals by reference, so a walk must be run while
    // the function that built it is still active.
    TVisit FVisit;
};

// Every grid record meeting Rect (edges included) of the blocks meeting it; the visit clears
// Continue to end the walk.
void WalkGridRecords(TCustomFeature& Feature, const TDRect& Rect,
                     const std::function<void(int32_t Id, const TDRect& Bounds, bool& Continue)>& Visit) {
    // A class without a grid, or with one that has no root block yet, gives no visits, which
    // callers see as no hits.
    if (!Feature.HasGrid() || !Feature.Grid().Root) return;
    Feature.Grid().Root->IterateStreams(Rect, [&](TGridBlock& Block, bool& Continue) {
        // The block's result becomes the Continue of the block walk. That is how a stop asked for
        // by a visit inside one block also ends the walk over the blocks after it.
        Continue = Block.ForEachRecord(Rect, Visit);
    });
}

// R grown by a ground buffer in the project's coordinate system.
TDRect GrownRect(TCustomFeature& Feature, const TDRect& R, double Buffer) {
    // A zero buffer leaves R exactly as it came and needs no projection, so no rounding creeps
    // into a plain rectangle search.
    if (Buffer == 0) return R;
    TProject* project = Feature.Project();
    return GroundBufferedRect(project ? project->Projection() : nullptr, R, Buffer);
}

// The ground-buffer rectangle of P.
TDRect GroundRect(TCustomFeature& Feature, const TDPoint& P, double Buffer) {
    // The point goes in as a rectangle of zero size, so a buffer of 0 gives back that same point
    // rectangle.
    return GrownRect(Feature, TDRect(P.X, P.Y, P.X, P.Y), Buffer);
}

// The classes a search covers: a feature class and those below it, or a query alone.
std::vector<TCustomFeature*> SearchedClasses(TCustomFeature& Feature) {
    // The order of this list is the order of the search. It matters with OnlyOne, where the first
    // class that answers ends the search and later ones are not asked.
    std::vector<TCustomFeature*> list;
    if (auto* geo = dynamic_cast<TGeoFeature*>(&Feature)) {
        for (TGeoFeature* f : geo->AllGeoFeatures()) list.push_back(f);
    } else {
        list.push_back(&Feature);
    }
    return list;
}

// The entity is loaded through the owning feature class even when Feature is a query. The result
// belongs to the caller and may be null, and its coordinate list may be null as well, so both have
// to be checked before use.
std::unique_ptr<TEntity> LoadEntity(TCustomFeature& Feature, int32_t Id) {
    TGeoFeature* owner = Feature.GetGeoFeature();
    return std::unique_ptr<TEntity>(owner ? owner->GetEntity(int64_t(Id)) : nullptr);
}

// Where the hits of a search go: the class searched and the entity's id.
using THitSink = std::function<void(TCustomFeature& Feature, int64_t Id)>;

// The search rectangle's hits of one class; false when OnlyOne found its hit.
bool HitsOfClass(TCustomFeature& Feature, const TDPoint& P, const TDRect& Rect, double Radius, bool EdgesOnly,
                 bool OnlyOne, const THitSink& Hit) {
    // True tells GetEntitiesAt to go on with the next class; it turns false just when OnlyOne has
    // been satisfied.
    bool more = true;
    if (TRTree* tree = Feature.RTree()) {
        const double accuracy = Feature.IndexAccuracy();
        const TI64Rect r = DRectToI64Rect(Rect, accuracy);
        const TI64Point p = DPointToI64Point(P, accuracy);
        // Half the window in index units, an odd width being rounded up: Left 10 and Right 21 give
        // (11 + 1) / 2 = 6, while Left 10 and Right 20 give 11 / 2 = 5. A window of zero width
        // stays 0.
        const int64_t xBuf = (r.Right - r.Left + 1) / 2, yBuf = (r.Bottom - r.Top + 1) / 2;
        TRTreeEntryWalk walk([&](TREntity& e, bool& Stop) {
            // The box is compared before ReadData, so the stored geometry is read only for entries
            // whose box meets the window.
            if (!I64Overlaps(e.BoundBox(), r)) return;
            e.ReadData();
            // Either test makes a hit in the normal case. EdgesOnly drops the Encloses test, so a
            // point well within an area no longer hits it unless Touches also accepts it within
            // the half window.
            if ((!EdgesOnly && e.Encloses(p.X, p.Y)) || e.Touches(p.X, p.Y, xBuf, yBuf)) {
                Hit(Feature, e.Id);
                // Two signals are needed: Stop ends the search of this tree, and more, returned
                // below, keeps the caller from searching the remaining classes.
                if (OnlyOne) Stop = true, more = false;
            }
        });
        walk.Run(*tree, r);
        return more;
    }
    // The grid side works in map units, so the half window comes straight from Rect: 90..110 gives
    // 10.
    const double xBuffer = (Rect.Right - Rect.Left) / 2, yBuffer = (Rect.Bottom - Rect.Top) / 2;
    WalkGridRecords(Feature, Rect, [&](int32_t Id, const TDRect&, bool& Continue) {
        // The entity lives for this one visit. Just its id goes to the sink, so nothing may keep a
        // pointer to it or to its coordinate list.
        std::unique_ptr<TEntity> entity = LoadEntity(Feature, Id);
        TCoordList* list = entity ? entity->PointList() : nullptr;
        // An entity that cannot be loaded or has no coordinates is passed over and the walk goes
        // on.
        if (!list) return;
        // A Radius of 0 stands for a plain rectangle search and takes the overload without a
        // radius. Anything else hands the radius over together with the half window.
        const bool hit = Radius != 0 ? list->IsNearPoint(P, xBuffer, yBuffer, Radius, AllNearTests)
                                     : list->IsNearPoint(P, xBuffer, yBuffer, AllNearTests);
        if (!hit) return;
        Hit(Feature, Id);
        if (OnlyOne) Continue = false, more = false;
    });
    return more;
}

void InsideOfClass(TCustomFeature& Feature, const TDPoint& P, const TDRect& Rect, double Radius, TEntities& Entities) {
    if (TRTree* tree = Feature.RTree()) {
        const TI64Rect r = DRectToI64Rect(Rect, Feature.IndexAccuracy());
        TRTreeEntryWalk walk([&](TREntity& e, bool&) {
            // The whole box has to fit: with a window of 0..100, a box of 90..101 meets it but is
            // not taken.
            if (!I64Inside(e.BoundBox(), r)) return;
            // The boxes have already decided, so the id is enough and the geometry stays unread.
            e.ReadId();
            Entities.Add(&Feature, e.Id);
        });
        walk.Run(*tree, r);
        return;
    }
    const double xBuffer = (Rect.Right - Rect.Left) / 2, yBuffer = (Rect.Bottom - Rect.Top) / 2;
    WalkGridRecords(Feature, Rect, [&](int32_t Id, const TDRect& Bounds, bool&) {
        // The record's bounds are tested first because loading the entity is the costly step. The
        // walk also delivers records that merely meet Rect, and those end here.
        if (!DRectInsideDRect(Bounds, Rect)) return;
        std::unique_ptr<TEntity> entity = LoadEntity(Feature, Id);
        TCoordList* list = entity ? entity->PointList() : nullptr;
        if (!list) return;
        // With a radius, lying inside the rectangle is not enough: the corner of a square window
        // is about 1.41 radii away from P. Even for Radius 0 the entity has been loaded by now, so
        // one without coordinates is not added.
        if (Radius == 0 || list->IsInsideRadius(P, xBuffer, yBuffer, Radius)) Entities.Add(&Feature, Id);
    });
}

// What a snap search carries from class to class.
struct TSnapState {
    TDPoint P{};
    // Result of the grid side in map units. P keeps the point asked for, so later candidates are
    // still measured from there and not from an earlier snap.
    TDPoint Snapped{};
    // Window in map units, handed to SnapPoint by the grid side from candidate to candidate.
    // Whatever narrowing SnapPoint does carries over to the entities and classes that follow.
    double XBuffer = 0, YBuffer = 0, Buffer = 0;
    TNearTests NearTests;
    TEntity* ExcludeEntity = nullptr;
    int32_t ExcludePos = NoExcludePos;
    // Class and entity of the latest accepted candidate; GetSnapPoint takes an entity id of 0 or
    // less as nothing found.
    int32_t FoundClass = 0;
    int64_t FoundEntity = 0;
    // The R-tree's search records and its narrowing rectangle.
    TRTreeOptSearch Point, Line;
    // Window and centre in index units. Rect starts as the full window and is drawn in around IP
    // after each accepted entry.
    TI64Rect Rect{};
    TI64Point IP{};
};

bool IsExcludedSnapEntity(const TSnapState& State, TCustomFeature& Feature, int64_t Id) {
    // Without a position to leave out the entity gets no special treatment and is tested on its
    // stored geometry like its neighbours. Owners are compared through GetGeoFeature, so an entity
    // met through a query is recognised as one of its feature class.
    return State.ExcludeEntity && State.ExcludePos != NoExcludePos &&
           State.ExcludeEntity->Feature() == Feature.GetGeoFeature() && State.ExcludeEntity->StoredId() == Id;
}

// The excluded entity of an R-tree class snapped through its loaded geometry, which knows the
// positions to leave out; a result nearer than the record's window goes into the record.
bool SnapExcludedEntity(TCustomFeature& Feature, int64_t Id, TSnapState& State, TNearTest Mode,
                        TRTreeOptSearch& Record) {
    std::unique_ptr<TEntity> entity = LoadEntity(Feature, int32_t(Id));
    TCoordList* list = entity ? entity->PointList() : nullptr;
    if (!list) return false;
    const double accuracy = Feature.IndexAccuracy();
    // The record counts in index units and SnapPoint in map units: with an accuracy of 0.01 an
    // XBuf of 250 becomes 2.5.
    double xBuffer = double(Record.XBuf) * accuracy, yBuffer = double(Record.YBuf) * accuracy;
    double buffer = double(Record.Radius) * accuracy;
    TDPoint point = State.P;
    // Just one kind is tested per call, so that vertex and edge results stay in their own records.
    // When nothing is found the record is left as it was.
    if (!list->SnapPoint(point, xBuffer, yBuffer, buffer, TNearTests{Mode}, State.ExcludePos, nullptr, true))
        return false;
    const TI64Point found = DPointToI64Point(point, accuracy);
    Record.FoundX = found.X;
    Record.FoundY = found.Y;
    // Back to index units: a buffer of 1.2 at an accuracy of 0.01 becomes 120.
    Record.Radius = std::llround(buffer / accuracy);
    // The window becomes a square whose half side is the new radius, so the entries that follow
    // have to come at least that near.
    Record.XBuf = Record.YBuf = Record.Radius;
    Record.FoundId = Id;
    Record.FoundFCId = Feature.GetId();
    return true;
}

void SearchSnapCandidates(TCustomFeature& Feature, TSnapState& State) {
    if (TRTree* tree = Feature.RTree()) {
        const bool points = State.NearTests.Contains(TNearTest::ntPoints);
        const bool lines = State.NearTests.Contains(TNearTest::ntLines);
        // The stored geometry is tested for vertices and edges at once; a kind not asked for
        // keeps its record's first window, so that it neither answers nor narrows the search.
        const TRTreeOptSearch pointStart = State.Point, lineStart = State.Line;
        TRTreeEntryWalk walk([&](TREntity& e, bool&) {
            // State.Rect shrinks while the walk runs, so each entry is compared with its present
            // value. Entries that have fallen outside since the last hit are dropped before their
            // geometry is read.
            if (!I64Overlaps(e.BoundBox(), State.Rect)) return;
            e.ReadData();
            bool touched = false;
            if (IsExcludedSnapEntity(State, Feature, e.Id)) {
                // Each kind asked for gets its own call and its own record. The entity may be
                // loaded twice, but only this one entity pays for that.
                if (points) touched |= SnapExcludedEntity(Feature, e.Id, State, TNearTest::ntPoints, State.Point);
                if (lines) touched |= SnapExcludedEntity(Feature, e.Id, State, TNearTest::ntLines, State.Line);
            } else {
                touched = e.Touches(State.IP.X, State.IP.Y, State.Point, State.Line, true, Feature.GetId());
                if (!points) State.Point = pointStart;
                if (!lines) State.Line = lineStart;
                // Touches may have answered for a kind that has just been reset, so a remaining
                // record must name this entry. If only vertices are wanted and the entry was met
                // by an edge alone, Line is back at its start, Point names another entry or none,
                // and touched becomes false.
                touched = touched && (State.Point.FoundId == e.Id || State.Line.FoundId == e.Id);
            }
            if (!touched) return;
            // The wider of the wanted windows is kept, because the search must still reach
            // candidates for the kind that is less narrowed: a vertex window of 40 and an edge
            // window of 5 give 40. A kind not asked for counts as 0, otherwise its untouched first
            // window would stop any narrowing.
            const int64_t xBuf = std::max(points ? State.Point.XBuf : 0, lines ? State.Line.XBuf : 0);
            const int64_t yBuf = std::max(points ? State.Point.YBuf : 0, lines ? State.Line.YBuf : 0);
            State.Rect = TI64Rect(State.IP.X - xBuf, State.IP.Y - yBuf, State.IP.X + xBuf, State.IP.Y + yBuf);
            State.FoundClass = Feature.GetId();
            State.FoundEntity = e.Id;
        });
        walk.Run(*tree, State.Rect);
        return;
    }
    // Built from the buffers as the classes before have left them.
    const TDRect rect(State.P.X - State.XBuffer, State.P.Y - State.YBuffer, State.P.X + State.XBuffer,
                      State.P.Y + State.YBuffer);
    WalkGridRecords(Feature, rect, [&](int32_t Id, const TDRect& Bounds, bool&) {
        // rect is fixed once the walk has begun, while the buffers may have narrowed since. This
        // test uses their present values and saves loading entities that are now too far off.
        if (!DPointNearDRect(State.P, Bounds, State.XBuffer, State.YBuffer)) return;
        std::unique_ptr<TEntity> entity = LoadEntity(Feature, Id);
        TCoordList* list = entity ? entity->PointList() : nullptr;
        if (!list) return;
        // No check for NoExcludePos is needed here, unlike on the R-tree side: the entity is
        // loaded either way, and an unset position is simply passed on as such.
        const bool excluded = State.ExcludeEntity && State.ExcludeEntity->Feature() == Feature.GetGeoFeature() &&
                              State.ExcludeEntity->StoredId() == Id;
        TDPoint point = State.P;
        if (!list->SnapPoint(point, State.XBuffer, State.YBuffer, State.Buffer, State.NearTests,
                             excluded ? State.ExcludePos : NoExcludePos, nullptr, true))
            return;
        // Each accepted snap replaces the one before, across classes too.
        State.Snapped = point;
        State.FoundClass = Feature.GetId();
        State.FoundEntity = Id;
    });
}

}  // namespace hittests_detail

void TCustomFeature::GetEntitiesAt(const TDPoint& P, double XBuffer, double YBuffer, TEntities& Entities,
                                   bool EdgesOnly, bool OnlyOne, bool Add) {
    // With Add the new hits join those already in the set.
    if (!Add) Entities.Clear();
    const TDRect rect(P.X - XBuffer, P.Y - YBuffer, P.X + XBuffer, P.Y + YBuffer);
    for (TCustomFeature* f : hittests_detail::SearchedClasses(*this))
        if (!hittests_detail::HitsOfClass(*f, P, rect, 0, EdgesOnly, OnlyOne,
                                          [&](TCustomFeature& F, int64_t Id) { Entities.Add(&F, Id); }))
            return;
}

void TCustomFeature::GetEntitiesAt(const TDPoint& P, double Buffer, TEntities& Entities, bool EdgesOnly, bool OnlyOne,
                                   bool Add) {
    if (!Add) Entities.Clear();
    // The buffer never falls below the project's accuracy: 0 with an accuracy of 0.01 searches
    // with 0.01. The raised value serves as the radius too.
    if (TProject* project = Project()) Buffer = std::max(Buffer, project->Accuracy());
    const TDRect rect = hittests_detail::GroundRect(*this, P, Buffer);
    for (TCustomFeature* f : hittests_detail::SearchedClasses(*this))
        if (!hittests_detail::HitsOfClass(*f, P, rect, Buffer, EdgesOnly, OnlyOne,
                                          [&](TCustomFeature& F, int64_t Id) { Entities.Add(&F, Id); }))
            return;
}

void TCustomFeature::GetEntitiesAt(const TDRect& R, double Buffer, TEntities& Entities, bool EdgesOnly, bool OnlyOne,
                                   bool Add) {
    const TDRect r = hittests_detail::GrownRect(*this, R, Buffer);
    // The rectangle is passed on as centre and half sizes: 0..100 by 0..40 becomes the point (50,
    // 20) with 50 and 20. Enclosing is therefore tested for the centre, not for the corners.
    GetEntitiesAt(TDPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}, (r.Right - r.Left) / 2,
                  (r.Bottom - r.Top) / 2, Entities, EdgesOnly, OnlyOne, Add);
}

void TCustomFeature::VisitEntitiesAt(const TDRect& R, double Buffer,
                                     const std::function<void(TGeoFeature* Class, int64_t Id)>& Visit,
                                     int64_t Searches) {
    // The rectangle GetEntitiesAt(R, ...) searches, made the same way.
    const TDRect r = hittests_detail::GrownRect(*this, R, Buffer);
    const TDPoint p{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
    const double xBuffer = (r.Right - r.Left) / 2, yBuffer = (r.Bottom - r.Top) / 2;
    // Going through centre and half sizes can move an edge by a rounding error, so the rectangle
    // is rebuilt from them instead of using r directly. Otherwise a record right on the edge could
    // be found by one method and missed by the other.
    const TDRect rect(p.X - xBuffer, p.Y - yBuffer, p.X + xBuffer, p.Y + yBuffer);
    // One class searched (F), its entities named as those of G.
    auto search = [&](TCustomFeature& F, TGeoFeature* G) {
        if (!G) return;
        TRTree* tree = F.RTree();
        if (!tree) {
            // The bounds alone decide here, with no entity loaded and no geometry tested, so Visit
            // can receive entities that GetEntitiesAt would reject. Ids of 0 or less are not
            // reported.
            hittests_detail::WalkGridRecords(F, rect, [&](int32_t Id, const TDRect&, bool&) {
                if (Id > 0) Visit(G, Id);
            });
            return;
        }
        const TI64Rect i64 = DRectToI64Rect(rect, F.IndexAccuracy());
        // Packed records are used when the tree provides them for this number of searches; a null
        // result falls through to the tree itself. The shared pointer keeps them alive until the
        // search is done.
        if (const std::shared_ptr<const TPackedRTree> packed = tree->PackedRecords(Searches)) {
            packed->Search(i64, [&](int64_t Id, const TI64Rect&) {
                if (Id > 0) Visit(G, Id);
            });
            return;
        }
        tree->SearchEntities(i64, [&](TREntity& E, bool&) {
            if (E.Id > 0) Visit(G, E.Id);
        });
    };
    // The classes SearchedClasses names, without copying the list at every search.
    if (auto* geo = dynamic_cast<TGeoFeature*>(this)) {
        for (TGeoFeature* f : geo->AllGeoFeatures()) search(*f, f);
    } else {
        // A query is searched through its own index, but its hits are reported under its feature
        // class.
        search(*this, GetGeoFeature());
    }
}

TEntity* TCustomFeature::GetEntityAt(const TDPoint& P, double Buffer) {
    TEntities set;
    // OnlyOne ends the search at the first hit in search order, which need not be the entity
    // nearest to P.
    GetEntitiesAt(P, Buffer, set, false, true, false);
    return set.Count() > 0 ? set.First() : nullptr;
}

void TCustomFeature::GetEntitiesIn(const TDPoint& P, double XBuffer, double YBuffer, TEntities& Entities, bool Add) {
    if (!Add) Entities.Clear();
    const TDRect rect(P.X - XBuffer, P.Y - YBuffer, P.X + XBuffer, P.Y + YBuffer);
    for (TCustomFeature* f : hittests_detail::SearchedClasses(*this)) hittests_detail::InsideOfClass(*f, P, rect, 0, Entities);
}

void TCustomFeature::GetEntitiesIn(const TDPoint& P, double Buffer, TEntities& Entities, bool Add) {
    if (!Add) Entities.Clear();
    // Unlike in GetEntitiesAt the buffer is not raised to the project's accuracy, so 0 stays a
    // point rectangle and asks for no radius test.
    const TDRect rect = hittests_detail::GroundRect(*this, P, Buffer);
    for (TCustomFeature* f : hittests_detail::SearchedClasses(*this))
        hittests_detail::InsideOfClass(*f, P, rect, Buffer, Entities);
}

void TCustomFeature::GetEntitiesIn(const TDRect& R, double Buffer, TEntities& Entities, bool Add) {
    const TDRect r = hittests_detail::GrownRect(*this, R, Buffer);
    GetEntitiesIn(TDPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}, (r.Right - r.Left) / 2,
                  (r.Bottom - r.Top) / 2, Entities, Add);
}

TEntities* TCustomFeature::GetEntitiesWithKey(const std::string& Key) {
    // The caller owns the returned set, which is empty and not null when nothing matches. Until
    // release the pointer frees it should a lookup throw.
    auto set = std::make_unique<TEntities>();
    for (TGeoFeature* f : AllGeoFeatures()) {
        std::unique_ptr<TEntity> found(f->GetEntity(Key));
        // Each class adds one entity at most. The loaded entity serves just to learn its id and is
        // freed at the end of the pass.
        if (found) set->Add(f, found->GetId());
    }
    return set.release();
}

TEntities* TCustomFeature::GetEntitiesWithPartialKey(const std::string& Key) {
    auto set = std::make_unique<TEntities>();
    for (TGeoFeature* f : AllGeoFeatures()) {
        if (!f->HasKeyIndex()) continue;
        TEntityAttribute& key = *f->Attributes()->GetItem(0);
        int32_t first = 0, last = 0;
        // The two lookups bound a half-open run of the key index, the padded key serving as its
        // upper end. Positions 2 and 5 add entries 2, 3 and 4; equal positions add none.
        key.FindValue(Key, first, false);
        key.FindValue(Key + "zzzzz", last, false);
        for (int32_t i = first; i < last; ++i) set->Add(f, key.AttributeIndex().Get(i));
    }
    return set.release();
}

// P and the buffers are both input and output. On false they and the two optional ids are left
// untouched.
bool TCustomFeature::GetSnapPoint(TDPoint& P, double& XBuffer, double& YBuffer, double& Buffer, TNearTests NearTests,
                                  TEntity* ExcludeEntity, int32_t ExcludePos, int32_t* SnapFeatureId,
                                  int64_t* SnapEntityId) {
    hittests_detail::TSnapState state;
    state.P = state.Snapped = P;
    state.XBuffer = XBuffer;
    state.YBuffer = YBuffer;
    state.Buffer = Buffer;
    state.NearTests = NearTests;
    state.ExcludeEntity = ExcludeEntity;
    state.ExcludePos = ExcludePos;
    const double accuracy = IndexAccuracy();
    state.IP = DPointToI64Point(P, accuracy);
    state.Rect = DRectToI64Rect(TDRect(P.X - XBuffer, P.Y - YBuffer, P.X + XBuffer, P.Y + YBuffer), accuracy);
    // Both kinds start with the same window in index units, so an XBuffer of 2.5 at an accuracy of
    // 0.01 gives 250. Each then narrows by its own hits.
    for (TRTreeOptSearch* record : {&state.Point, &state.Line}) {
        record->XBuf = std::llround(XBuffer / accuracy);
        record->YBuf = std::llround(YBuffer / accuracy);
        record->Radius = std::llround(Buffer / accuracy);
        record->ZeroDistance = 1;
    }
    for (TCustomFeature* f : hittests_detail::SearchedClasses(*this)) hittests_detail::SearchSnapCandidates(*f, state);
    if (state.FoundEntity <= 0) return false;
    if (FRTree) {
        const bool points = NearTests.Contains(TNearTest::ntPoints);
        // A vertex wins over an edge whenever one was found, even if the edge is nearer: a vertex
        // at 30 units is taken before an edge at 5. The entity noted last during the walk may be
        // the other one, so id and class are taken from the chosen record again.
        const TRTreeOptSearch& taken = points && state.Point.FoundId != 0 ? state.Point : state.Line;
        if (taken.FoundId > 0) {
            // The point comes back from the integer grid, so its coordinates are no finer than the
            // index accuracy.
            state.Snapped = I64PointToDPoint(TI64Point{taken.FoundX, taken.FoundY}, accuracy);
            state.Buffer = double(taken.Radius) * accuracy;
            state.FoundEntity = taken.FoundId;
            state.FoundClass = taken.FoundFCId;
        }
    }
    P = state.Snapped;
    Buffer = state.Buffer;
    XBuffer = state.XBuffer;
    YBuffer = state.YBuffer;
    if (SnapFeatureId) *SnapFeatureId = state.FoundClass;
    if (SnapEntityId) *SnapEntityId = state.FoundEntity;
    return true;
}

bool TCustomFeature::GetSnapPoint(TDPoint& P, double& Buffer, TNearTests NearTests, TEntity* ExcludeEntity,
                                  int32_t ExcludePos, int32_t* SnapFeatureId, int64_t* SnapEntityId) {
    const TDRect r = hittests_detail::GroundRect(*this, P, Buffer);
    // The ground rectangle need not be centred on P, so the longer side is used for both: P.X of
    // 100 in 97..104 gives 4, and the window 96..104 still covers the rectangle.
    double xBuffer = std::max(r.Right - P.X, P.X - r.Left);
    double yBuffer = std::max(r.Bottom - P.Y, P.Y - r.Top);
    return GetSnapPoint(P, xBuffer, yBuffer, Buffer, NearTests, ExcludeEntity, ExcludePos, SnapFeatureId, SnapEntityId);
}

TEntity* TCustomFeature::GetSnapEntity(TDPoint& P, double& Buffer, TNearTests NearTests, bool Snap) {
    // The search works on copies, so P and Buffer change only when something was found and Snap
    // asks for it.
    TDPoint point = P;
    double buffer = Buffer;
    int32_t classId = 0;
    int64_t entityId = 0;
    if (!GetSnapPoint(point, buffer, NearTests, nullptr, -1, &classId, &entityId)) return nullptr;
    if (Snap) {
        P = point;
        Buffer = buffer;
    }
    // The hit may belong to this class or to one below it. An id found in neither place ends in a
    // null result.
    TCustomFeature* owner = classId == GetId() ? this : (GetChildFeatures() ? GetChildFeatures()->GetById(classId) : nullptr);
    TGeoFeature* geo = owner ? owner->GetGeoFeature() : nullptr;
    // The entity is newly loaded and belongs to the caller.
    return geo ? geo->GetEntity(entityId) : nullptr;
}

}  // namespace tarvik
