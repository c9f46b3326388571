// The searches of a view over its displays: collecting, look-ups, hit tests, snapping and the
// extent the view covers.
//
// What must stay true:
// - a view with DrawParentDisplays searches its parent chain as well (parent first when
//   collecting and looking up, after its own displays when hit-testing, as it is drawn under
//   them); a search of the child views never climbs back up the chain;
// - a plain click keeps every hit: the best one is the selection, the others its sub-selections
//   in the order they would have been picked;
// - the selections' update bracket is closed also when a search throws.
#include "drawing/MapView.h"

#include "crs/CustomProjection.h"
#include "drawing/DrawTarget.h"
#include "drawing/Selections.h"
#include "features/Entities.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "geometry/CoordMeasure.h"
#include "geometry/PointList.h"
#include "layout/Page.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"
#include "symbology/Display.h"
#include "symbology/GeoQueries.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

namespace {

// The function-local static is built on the first call, so a lookup can be installed from any
// start-up code. Until then the function is empty, and GetViewExtent tests for that before calling
// it.
TSavedViewLimitLookup& SavedViewLimitLookup() {
    static TSavedViewLimitLookup Lookup;
    return Lookup;
}

// The position of the best hit: the nearest, and among hits within Tolerance the smallest.
size_t PickBestViewHit(const std::vector<TSelection*>& Hits, double Tolerance) {
    // D is the distance that settled the current choice and E its size. With Tolerance 3 and hits
    // of distance/size 10/5, 2/50, 1/80 and 2.5/20, the first two are taken in turn by distance. D
    // is then 2, so from there only size counts: 80 loses to 50 and 20 wins. An empty list also
    // answers 0, so the caller must not pass one.
    double D = 1e300, E = 1e300;
    size_t Best = 0;
    for (size_t i = 0; i < Hits.size(); ++i) {
        const TSelection* H = Hits[i];
        // Until a hit lies within Tolerance the bar is the best distance so far. After that it is
        // Tolerance itself, so a slightly farther but smaller hit can still win.
        if (H->Distance() > std::max(Tolerance, D)) continue;
        if (D <= Tolerance) {
            if (H->Extent() < E) {
                Best = i;
                E = H->Extent();
            }
        } else {
            Best = i;
            D = H->Distance();
            E = H->Extent();
        }
    }
    return Best;
}

// Gives every hit of a plain click its distance from P and its size: a sub-selection is
// ranked by the size of the selection it belongs to.
void RankViewHits(TSelections& Hits, const TDPoint& P, TNearTests Tests) {
    // An entity without a coordinate list gets 1e300, the same value PickBestViewHit starts from,
    // so it can only be chosen when nothing nearer is left.
    auto distanceOf = [&P, Tests](TSelection* S) {
        TEntity* E = S->Entity();
        TCoordList* List = E ? E->PointList() : nullptr;
        return List ? List->DistToPoint(P, Tests) : 1e300;
    };
    for (int i = 0; i < Hits.Count(); ++i) {
        TSelection* S = Hits.GetItem(i);
        TEntity* E = S->Entity();
        const double Extent = E && E->PointList() ? E->PointList()->QuickExtent() : 0;
        S->SetExtent(Extent);
        S->SetDistance(distanceOf(S));
        TSelections* Subs = S->SubSelections();
        // Sub-selections are measured too, because TakeViewHitsByPick ranks both levels in one
        // list. Each gets its own distance but its owner's size.
        for (int k = 0; Subs && k < Subs->Count(); ++k) {
            Subs->GetItem(k)->SetExtent(Extent);
            Subs->GetItem(k)->SetDistance(distanceOf(Subs->GetItem(k)));
        }
    }
}

// Copies the best hit into Selections and the others, best of the rest first, as its
// sub-selections.
void TakeViewHitsByPick(TSelections& Hits, double Tolerance, TSelections& Selections) {
    // Flattens the selections and their sub-selections into one list, so that an earlier grouping
    // has no say in which hit comes first. The list holds plain pointers into Hits; erasing one
    // does not touch the selection, and Hits must outlive the loop.
    std::vector<TSelection*> Left;
    for (int i = 0; i < Hits.Count(); ++i) {
        TSelection* S = Hits.GetItem(i);
        Left.push_back(S);
        if (TSelections* Subs = S->SubSelections())
            for (int k = 0; k < Subs->Count(); ++k) Left.push_back(Subs->GetItem(k));
    }
    TSelection* First = nullptr;
    // Each round picks the best of what is left, which gives the stepping order. The first pick
    // goes into Selections and becomes First; the later ones go under it. Every round erases one
    // entry, so the loop ends even when an Add is refused.
    while (!Left.empty()) {
        const size_t i = PickBestViewHit(Left, Tolerance);
        TSelection* Hit = Left[i];
        Left.erase(Left.begin() + static_cast<std::ptrdiff_t>(i));
        TSelection* Copy = First ? First->SubSelections()->Add(Hit) : Selections.Add(Hit);
        if (!First && !Copy) return;  // the caller's set holds that entity already
        if (!Copy) continue;
        // The ranking travels with the copy, so that the distance and size stay readable after the
        // temporary hits are gone.
        Copy->SetDistance(Hit->Distance());
        Copy->SetExtent(Hit->Extent());
        if (!First) First = Copy;
    }
}

// The selections' update bracket, closed when the scope ends.
class TViewSelectionsBracket {
public:
    // The update opens before the clearing, so emptying the old set and filling the new one belong
    // to the same bracket. Searches that go on to the parent view open a further bracket on the
    // same set, so brackets nest.
    TViewSelectionsBracket(TSelections& Selections, bool Add) : FSelections(Selections) {
        FSelections.BeginUpdate();
        if (!Add) FSelections.Clear();
    }
    ~TViewSelectionsBracket() { FSelections.EndUpdate(); }
    // A copy would run the destructor a second time and end an update that was begun only once.
    TViewSelectionsBracket(const TViewSelectionsBracket&) = delete;
    TViewSelectionsBracket& operator=(const TViewSelectionsBracket&) = delete;

private:
    TSelections& FSelections;
};

// R widened by Buffer as a ground distance through the project's coordinate system.
TDRect WidenViewRect(TProject* Project, const TDRect& R, double Buffer) {
    // A zero buffer hands back the exact rectangle without any conversion. A project without a
    // projection, or no project at all, passes null on to the widening.
    if (Buffer == 0) return R;
    return GroundBufferedRect(Project ? Project->Projection() : nullptr, R, Buffer);
}

// A rectangle without width or without height counts as empty, not only an inverted one: for Left
// = Right = 5 the test is 5 > 5 - 1e-8, which is true.
bool ViewExtentEmpty(const TDRect& R) { return R.Left > R.Right - 1e-8 || R.Top > R.Bottom - 1e-8; }

// Moves Extent inside Limit keeping its size, and clamps it where it is larger.
void KeepViewExtentInside(TDRect& Extent, const TDRect& Limit) {
    // Handles one axis at a time. With a limit of 0 to 100, 90 to 120 becomes 70 to 100, -10 to 20
    // becomes 0 to 30, and a span of 150 becomes 0 to 100. Size is taken before either end is
    // overwritten, since the shifted end is computed from it.
    auto Fit = [](double& Lo, double& Hi, double LimLo, double LimHi) {
        const double Size = Hi - Lo;
        if (Size >= LimHi - LimLo) {
            Lo = LimLo;
            Hi = LimHi;
        } else if (Lo < LimLo) {
            Lo = LimLo;
            Hi = LimLo + Size;
        } else if (Hi > LimHi) {
            Hi = LimHi;
            Lo = LimHi - Size;
        }
    };
    Fit(Extent.Left, Extent.Right, Limit.Left, Limit.Right);
    Fit(Extent.Top, Extent.Bottom, Limit.Top, Limit.Bottom);
}

// The bounds of the displays switched on for the mode, depth first, united into Extent.
void UniteDisplayBounds(TDisplays* Displays, bool Printing, TProject* ViewProject, TDRect& Extent) {
    if (!Displays) return;
    for (int i = 0; i < Displays->Count(); ++i) {
        TDisplay* D = Displays->GetItem(i);
        if (D->GetVisible(Printing)) {
            TCustomFeature* F = D->Feature();
            if (F && !F->IsEmpty()) {
                TDRect B = F->GetBoundsRect();
                TProject* Other = F->Project();
                // Bounds come in the coordinates of the project that owns the feature. They are
                // converted only for an external feature of another project, and only when both
                // projects have a projection; otherwise they are united as they are.
                if (Other && ViewProject && Other != ViewProject && Other->Projection() && ViewProject->Projection() &&
                    D->IsExternalFeature()) {
                    double X = B.Left, Y = B.Top, X2 = B.Right, Y2 = B.Bottom;
                    ViewProject->Projection()->ConvertPoint(X, Y, *Other->Projection());
                    ViewProject->Projection()->ConvertPoint(X2, Y2, *Other->Projection());
                    // Conversion can swap which corner is the smaller, so the sides are put in
                    // order again before the rectangle is used.
                    B = TDRect{std::min(X, X2), std::min(Y, Y2), std::max(X, X2), std::max(Y, Y2)};
                }
                // An empty extent is replaced, not extended; otherwise the starting rectangle
                // would become part of the result and pull it towards a place where nothing is
                // shown.
                if (ViewExtentEmpty(Extent))
                    Extent = B;
                else
                    ExtendDRect(B, Extent);
            }
        }
        // This stands outside the visibility test: the members of a group are visited whatever the
        // group's own switch says, and each is judged by its own.
        if (D->IsGroup()) UniteDisplayBounds(D->ChildDisplays(), Printing, ViewProject, Extent);
    }
}

// The view's own displays, then its child views' (never the parents): the downward half of
// the look-ups.
template <typename TFind>
TDisplay* FindInViewAndChildren(const TMapView* View, const TFind& Find) {
    // Find is applied to the display collections directly. Calling the public look-ups on a child
    // view would walk up its parent chain again and search this view's displays once more for
    // every child.
    if (View->Displays())
        if (TDisplay* D = Find(View->Displays())) return D;
    if (TMapViews* Children = View->ChildViews())
        for (int i = 0; i < Children->Count(); ++i)
            if (TDisplay* D = FindInViewAndChildren(Children->GetItem(i), Find)) return D;
    return nullptr;
}

// The parent chain (top first) while each view on the way draws its parent's displays.
std::vector<const TMapView*> ViewParentChain(const TMapView* View) {
    // The view itself is not in the chain. For C inside B inside A the result is A, B when both C
    // and B draw their parent's displays, only B when B does not, and nothing when C does not.
    std::vector<const TMapView*> Chain;
    for (const TMapView* V = View; V->DrawParentDisplays() && V->ParentView(); V = V->ParentView())
        Chain.insert(Chain.begin(), V->ParentView());
    return Chain;
}

// Of the parent views only their own displays are searched, so siblings of View are not reached.
// The child views searched are those below View. Since the chain comes first, a parent's display
// wins over one in the view that matches as well.
template <typename TFind>
TDisplay* FindViewDisplay(const TMapView* View, const TFind& Find) {
    for (const TMapView* V : ViewParentChain(View))
        if (V->Displays())
            if (TDisplay* D = Find(V->Displays())) return D;
    return FindInViewAndChildren(View, Find);
}

}  // namespace

// There is one lookup for all views, and a new one replaces the old. Installing an empty function
// switches the saved-location limit off again.
void SetSavedViewLimitLookup(TSavedViewLimitLookup Lookup) { SavedViewLimitLookup() = std::move(Lookup); }

// ---- collecting ----

void TMapView::CollectFeatures(std::vector<TCustomFeature*>& List, TDrawTarget* DrawTarget) {
    // The parent does the same for its own parent, so the outermost view's features end up first.
    // List is appended to and not emptied here, so a caller wanting only this view's features
    // starts with an empty one.
    if (FDrawParentDisplays)
        if (TMapView* Parent = ParentView()) Parent->CollectFeatures(List, DrawTarget);
    if (FDisplays) FDisplays->CollectFeatures(List, TDrawContextOf(DrawTarget));
}

// Several displays may show the same class, and this method does not filter repeats itself;
// ViewVisibleClasses does that for the probes and for snapping.
void TMapView::CollectGeoFeatures(std::vector<TGeoFeature*>& List, TDrawTarget* DrawTarget) {
    if (FDrawParentDisplays)
        if (TMapView* Parent = ParentView()) Parent->CollectGeoFeatures(List, DrawTarget);
    if (FDisplays) FDisplays->CollectGeoFeatures(List, TDrawContextOf(DrawTarget));
}

// The search goes into a local list first and is then merged, so a query the caller already had in
// List is not added twice either. The first occurrence fixes the position.
void TMapView::CollectGeoQueries(std::vector<TCustomFeature*>& List, TDrawTarget* DrawTarget) {
    std::vector<TCustomFeature*> Found;
    if (FDrawParentDisplays)
        if (TMapView* Parent = ParentView()) Parent->CollectGeoQueries(Found, DrawTarget);
    if (FDisplays) FDisplays->CollectQueries(Found, TDrawContextOf(DrawTarget));
    for (TCustomFeature* Q : Found)
        if (std::find(List.begin(), List.end(), Q) == List.end()) List.push_back(Q);
}

void TMapView::CollectDisplays(std::vector<TDisplay*>& List, TDrawTarget* DrawTarget) {
    if (FDrawParentDisplays)
        if (TMapView* Parent = ParentView()) Parent->CollectDisplays(List, DrawTarget);
    if (FDisplays) FDisplays->CollectDisplays(List, TDrawContextOf(DrawTarget));
}

TDisplay* TMapView::DisplayLeavingOut(TEntity& Entity) {
    TGeoFeature* Class = Entity.Feature();
    const int64_t Id = Entity.GetId();
    // Without a class or a positive id there is nothing to look for in the queries, so no display
    // can be named.
    if (!Class || Id <= 0) return nullptr;
    const TDRect Bounds = Entity.GetBoundsRect();
    std::vector<TDisplay*> Displays;
    // The null target means no limit to visible displays, so a display that is switched off takes
    // part in the answer as well.
    CollectDisplays(Displays, nullptr);
    TDisplay* Leaving = nullptr;
    for (TDisplay* D : Displays) {
        // A group display draws through its members, which are listed after it.
        if (D->IsGroup()) continue;
        TCustomFeature* F = D->Feature();
        TGeoFeature* Shown = F ? F->GetGeoFeature() : nullptr;
        // A display of an ancestor class shows the entity too, so HasParent is asked besides the
        // direct match. Displays without a feature class are passed over.
        if (!Shown || (Shown != Class && !Class->HasParent(Shown))) continue;
        // A display that shows the class without a thematic query does not leave entities out by
        // query, so the question is settled at once.
        if (!dynamic_cast<TGeoQuery*>(F)) return nullptr;
        bool Held = false;
        // The query is probed with the entity's own bounds and no buffer, and the ids it reports
        // are compared. Held stays true once set, whatever is visited afterwards.
        F->VisitEntitiesAt(Bounds, 0, [&](TGeoFeature*, int64_t Found) { Held = Held || Found == Id; });
        if (Held) return nullptr;
        // Only the first such display is remembered, but the loop goes on: if query A lacks the
        // entity and a later query B holds it, the answer must be null.
        if (!Leaving) Leaving = D;
    }
    return Leaving;
}

// The reference is to the view's own vector. Calling this again while looping over the result
// empties and refills that vector under the loop, so take a copy when the body may do so.
const std::vector<TCustomFeature*>& TMapView::AllFeatures() {
    FAllFeatures.clear();
    CollectFeatures(FAllFeatures, nullptr);
    return FAllFeatures;
}

const std::vector<TGeoFeature*>& TMapView::AllGeoFeatures() {
    FAllGeoFeatures.clear();
    CollectGeoFeatures(FAllGeoFeatures, nullptr);
    return FAllGeoFeatures;
}

const std::vector<TCustomFeature*>& TMapView::AllGeoQueries() {
    FAllGeoQueries.clear();
    CollectGeoQueries(FAllGeoQueries, nullptr);
    return FAllGeoQueries;
}

const std::vector<TDisplay*>& TMapView::AllDisplays() {
    FAllDisplays.clear();
    CollectDisplays(FAllDisplays, nullptr);
    return FAllDisplays;
}

// ---- look-ups ----

void TMapView::GetDisplayNames(TStrings& List) const {
    // Cleared before the test, so a view without displays leaves an empty list and not the
    // caller's old names.
    List.Clear();
    if (!FDisplays) return;
    for (int i = 0; i < FDisplays->Count(); ++i) List.Add(FDisplays->GetItem(i)->GetName());
}

// When a parent view and this view both hold a display with this id, the parent's is returned,
// because FindViewDisplay searches the chain first.
TDisplay* TMapView::GetDisplayById(int32_t Id) const {
    return FindViewDisplay(this, [Id](TDisplays* Ds) { return Ds->GetById(Id); });
}

TDisplay* TMapView::GetDisplayByName(const std::string& Name) const {
    return FindViewDisplay(this, [&Name](TDisplays* Ds) { return Ds->GetByName(Name); });
}

TDisplay* TMapView::GetDisplayByFeature(const TCustomFeature* Feature) const {
    return FindViewDisplay(this, [Feature](TDisplays* Ds) { return Ds->GetByFeature(Feature, true); });
}

TGeoFeature* TMapView::GetFeatureByName(const std::string& Name, bool Cascade) const {
    // This returns a class and not a display, so it walks the chain itself. The outermost view
    // comes first, and its class wins when several carry the name.
    for (const TMapView* V : ViewParentChain(this))
        if (V->Displays())
            if (TGeoFeature* F = V->Displays()->GetFeatureByName(Name)) return F;
    if (FDisplays)
        if (TGeoFeature* F = FDisplays->GetFeatureByName(Name)) return F;
    if (Cascade && FChildViews)
        for (int i = 0; i < FChildViews->Count(); ++i)
            if (TGeoFeature* F = FChildViews->GetItem(i)->GetFeatureByName(Name, true)) return F;
    return nullptr;
}

// ---- hit tests ----

namespace {

// The style priority that asks whether a display is visible at any of its priorities.
constexpr int32_t cAnyViewStylePriority = -10;

// The view drawn underneath View, or null.
TMapView* ViewDrawnBelow(TMapView* View) { return View->DrawParentDisplays() ? View->ParentView() : nullptr; }

// Visits View's top-level displays from the last to the first, the topmost drawn first.
template <typename TVisit>
void ForEachViewDisplayTopFirst(TMapView* View, const TVisit& Visit) {
    if (TDisplays* Ds = View->Displays())
        for (int i = Ds->Count() - 1; i >= 0; --i) Visit(Ds->GetItem(i));
}

// 3 pixels in map units on the target: hits this near count as on the probe point.
double ViewPickTolerance(TDrawTarget* DrawTarget, TProject* Project) {
    // Zero means that only hits at distance 0 count as on the point. With a scale factor of 0.5
    // and a unit factor of 1, 3 pixels give 3 / 0.5 = 6 map units.
    if (!DrawTarget || DrawTarget->YScaleFactor() <= 0) return 0;
    const double Unit = Project && Project->Projection() ? Project->Projection()->YUnitFactor() : 1;
    return 3 / DrawTarget->YScaleFactor() * Unit;
}

// The buffers of a rectangle probe: its centre and half its size after widening.
void ViewRectProbe(TProject* Project, const TDRect& R, double Buffer, TDPoint& P, double& XBuffer, double& YBuffer) {
    // The buffer is already folded into the half sizes, so callers pass them on without it. A
    // rectangle from 0 to 10 by 0 to 4 with buffer 0 gives the centre 5, 2 and the buffers 5 and
    // 2.
    const TDRect W = WidenViewRect(Project, R, Buffer);
    P = TDPoint{(W.Left + W.Right) / 2, (W.Top + W.Bottom) / 2};
    XBuffer = std::fabs(W.Width()) / 2;
    YBuffer = std::fabs(W.Height()) / 2;
}

// The feature classes visible on the target, each once, in the order the view collects them.
std::vector<TGeoFeature*> ViewVisibleClasses(TMapView* View, TDrawTarget* DrawTarget) {
    // A class shown by several displays must be probed once only, or its entities would be looked
    // up and offered again for each display.
    std::vector<TGeoFeature*> Found, Classes;
    View->CollectGeoFeatures(Found, DrawTarget);
    for (TGeoFeature* F : Found)
        if (F && std::find(Classes.begin(), Classes.end(), F) == Classes.end()) Classes.push_back(F);
    return Classes;
}

// Each visible feature class adds what Probe finds to Entities (emptied first unless Add).
template <typename TProbe>
void ProbeViewClasses(TMapView* View, TDrawTarget* DrawTarget, TEntities& Entities, bool Add, const TProbe& Probe) {
    // Emptied before the classes are known, so a target that shows no class still leaves an empty
    // result.
    if (!Add) Entities.Clear();
    for (TGeoFeature* F : ViewVisibleClasses(View, DrawTarget)) Probe(F);
}

}  // namespace

TEntity* TMapView::GetTopEntityAt(TDrawTarget* DrawTarget, const TDPoint& P, TDisplay*& Display, bool Taggable) {
    Display = nullptr;
    TEntity* Found = nullptr;
    ForEachViewDisplayTopFirst(this, [&](TDisplay* D) {
        // The visitor cannot stop the walk, so the remaining displays return here at once. Without
        // the test on Found a later hit would replace the first, and that new entity would have no
        // one left to free it.
        if (Found || (Taggable && !D->IsTaggable())) return;
        if ((Found = D->GetTopEntityAt(TDrawContextOf(DrawTarget), P))) Display = D;
    });
    if (Found) return Found;
    // The parent is asked only when none of this view's displays was hit, as it lies underneath.
    // It fills Display itself.
    if (TMapView* Below = ViewDrawnBelow(this)) return Below->GetTopEntityAt(DrawTarget, P, Display, Taggable);
    return nullptr;
}

TEntity* TMapView::GetTopEntityAt(TDrawTarget* DrawTarget, const TDPoint& P) {
    TDisplay* Display = nullptr;
    return GetTopEntityAt(DrawTarget, P, Display, false);
}

void TMapView::GetEntitiesAt(TDrawTarget* DrawTarget, const TDPoint& P, double Buffer, bool EdgesOnly,
                             bool EditableOnly, TSelections& Selections, bool Add) {
    TViewSelectionsBracket Bracket(Selections, Add);
    // With a buffer the hits go straight into the caller's set in drawing order, topmost first,
    // without ranking. The parent is called with Add true; false would clear what this view has
    // just found.
    if (Buffer != 0) {
        ForEachViewDisplayTopFirst(this, [&](TDisplay* D) {
            D->GetEntitiesAt(TDrawContextOf(DrawTarget), P, Buffer, EdgesOnly, EditableOnly, &Selections);
        });
        if (TMapView* Below = ViewDrawnBelow(this))
            Below->GetEntitiesAt(DrawTarget, P, Buffer, EdgesOnly, EditableOnly, Selections, true);
        return;
    }
    // A plain click: every hit is kept, so that the user can step from the best one to the
    // others under the cursor.
    TSelections Hits(Project());
    ForEachViewDisplayTopFirst(this, [&](TDisplay* D) {
        if (D->IsVisible(TDrawContextOf(DrawTarget), false, cAnyViewStylePriority))
            D->GetEntitiesAt(TDrawContextOf(DrawTarget), P, 0, EdgesOnly, EditableOnly, &Hits);
    });
    // The parent runs its own plain click and delivers its hits as one selection with
    // sub-selections. That order is only provisional: the ranking below measures all hits anew,
    // and the pick flattens both levels.
    if (TMapView* Below = ViewDrawnBelow(this)) Below->GetEntitiesAt(DrawTarget, P, 0, EdgesOnly, EditableOnly, Hits, true);
    TNearTests Tests = AllNearTests;
    // Without the area test, a click inside a polygon is measured against its points and lines and
    // not as a hit on its surface.
    if (EdgesOnly) Tests = Tests - TNearTests{TNearTest::ntArea};
    RankViewHits(Hits, P, Tests);
    TakeViewHitsByPick(Hits, ViewPickTolerance(DrawTarget, Project()), Selections);
}

void TMapView::GetEntitiesAt(TDrawTarget* DrawTarget, const TDPoint& P, double XBuffer, double YBuffer,
                             TSelections& Selections, bool Add) {
    TViewSelectionsBracket Bracket(Selections, Add);
    ForEachViewDisplayTopFirst(
        this, [&](TDisplay* D) { D->GetEntitiesAt(TDrawContextOf(DrawTarget), P, XBuffer, YBuffer, &Selections); });
    if (TMapView* Below = ViewDrawnBelow(this)) Below->GetEntitiesAt(DrawTarget, P, XBuffer, YBuffer, Selections, true);
}

void TMapView::GetEntitiesAt(TDrawTarget* DrawTarget, const TDRect& R, double Buffer, TSelections& Selections,
                             bool Add) {
    TDPoint P;
    double XBuffer, YBuffer;
    // The rectangle is turned into a centre with separate half width and half height, so the
    // search by two buffers does the rest, including the update bracket and the parent view.
    ViewRectProbe(Project(), R, Buffer, P, XBuffer, YBuffer);
    GetEntitiesAt(DrawTarget, P, XBuffer, YBuffer, Selections, Add);
}

// The entity forms ask the feature classes directly and not the displays, so a thematic query on a
// display does not filter the result. They need no step to the parent view, because collecting the
// classes already climbs the chain.
void TMapView::GetEntitiesAt(TDrawTarget* DrawTarget, const TDPoint& P, double Buffer, TEntities& Entities,
                             bool Add) {
    ProbeViewClasses(this, DrawTarget, Entities, Add,
                     [&](TGeoFeature* F) { F->GetEntitiesAt(P, Buffer, Entities, false, true, true); });
}

void TMapView::GetEntitiesAt(TDrawTarget* DrawTarget, const TDPoint& P, double XBuffer, double YBuffer,
                             TEntities& Entities, bool Add) {
    ProbeViewClasses(this, DrawTarget, Entities, Add,
                     [&](TGeoFeature* F) { F->GetEntitiesAt(P, XBuffer, YBuffer, Entities, false, true, true); });
}

void TMapView::GetEntitiesAt(TDrawTarget* DrawTarget, const TDRect& R, double Buffer, TEntities& Entities,
                             bool Add) {
    ProbeViewClasses(this, DrawTarget, Entities, Add,
                     [&](TGeoFeature* F) { F->GetEntitiesAt(R, Buffer, Entities, false, true, true); });
}

// EdgesOnly and EditableOnly are taken for the same arguments as GetEntitiesAt; a containment
// search has no use for them.
void TMapView::GetEntitiesIn(TDrawTarget* DrawTarget, const TDPoint& P, double Buffer, bool, bool,
                             TSelections& Selections, bool Add) {
    TViewSelectionsBracket Bracket(Selections, Add);
    ForEachViewDisplayTopFirst(
        this, [&](TDisplay* D) { D->GetEntitiesIn(TDrawContextOf(DrawTarget), P, Buffer, &Selections); });
    if (TMapView* Below = ViewDrawnBelow(this)) Below->GetEntitiesIn(DrawTarget, P, Buffer, false, false, Selections, true);
}

void TMapView::GetEntitiesIn(TDrawTarget* DrawTarget, const TDPoint& P, double XBuffer, double YBuffer,
                             TSelections& Selections, bool Add) {
    TViewSelectionsBracket Bracket(Selections, Add);
    ForEachViewDisplayTopFirst(
        this, [&](TDisplay* D) { D->GetEntitiesIn(TDrawContextOf(DrawTarget), P, XBuffer, YBuffer, &Selections); });
    if (TMapView* Below = ViewDrawnBelow(this)) Below->GetEntitiesIn(DrawTarget, P, XBuffer, YBuffer, Selections, true);
}

void TMapView::GetEntitiesIn(TDrawTarget* DrawTarget, const TDRect& R, double Buffer, TSelections& Selections,
                             bool Add) {
    TDPoint P;
    double XBuffer, YBuffer;
    ViewRectProbe(Project(), R, Buffer, P, XBuffer, YBuffer);
    GetEntitiesIn(DrawTarget, P, XBuffer, YBuffer, Selections, Add);
}

void TMapView::GetEntitiesIn(TDrawTarget* DrawTarget, const TDPoint& P, double Buffer, TEntities& Entities,
                             bool Add) {
    ProbeViewClasses(this, DrawTarget, Entities, Add,
                     [&](TGeoFeature* F) { F->GetEntitiesIn(P, Buffer, Entities, true); });
}

void TMapView::GetEntitiesIn(TDrawTarget* DrawTarget, const TDPoint& P, double XBuffer, double YBuffer,
                             TEntities& Entities, bool Add) {
    ProbeViewClasses(this, DrawTarget, Entities, Add,
                     [&](TGeoFeature* F) { F->GetEntitiesIn(P, XBuffer, YBuffer, Entities, true); });
}

void TMapView::GetEntitiesIn(TDrawTarget* DrawTarget, const TDRect& R, double Buffer, TEntities& Entities,
                             bool Add) {
    ProbeViewClasses(this, DrawTarget, Entities, Add,
                     [&](TGeoFeature* F) { F->GetEntitiesIn(R, Buffer, Entities, true); });
}

int32_t TMapView::GetEntityCountIn(const TDRect&) const { return 0; }

// ---- snapping ----

bool TMapView::GetSnapPoint(TDrawTarget* DrawTarget, TDPoint& P, double& Buffer, bool SnapToPoints,
                            bool SnapToLines, TEntity* ExcludeEntity, int32_t ExcludePos) {
    if (!SnapToPoints && !SnapToLines) return false;
    // A point-sized rectangle is widened to turn the ground distance into map units for each axis.
    // The larger side is used below, since the widening need not be even around P. A negative
    // Buffer counts by its size.
    const TDRect Probe = WidenViewRect(Project(), TDRect(P.X, P.Y, P.X, P.Y), std::fabs(Buffer));
    const double XBuffer = std::max(Probe.Right - P.X, P.X - Probe.Left);
    const double YBuffer = std::max(Probe.Bottom - P.Y, P.Y - Probe.Top);
    const std::vector<TGeoFeature*> Classes = ViewVisibleClasses(this, DrawTarget);
    // Each class searches from P within what the classes before it left of the buffers, so
    // the nearest result over all of them remains.
    auto Search = [&](TNearTest Mode, TDPoint& Found, double& Distance) {
        // The buffers are set afresh for each search, so the line search starts with the full
        // reach even though the vertex search ran before it. Q starts from P for every class, so
        // one class's result does not shift the next search.
        double XB = XBuffer, YB = YBuffer, B = std::fabs(Buffer);
        bool Any = false;
        for (TGeoFeature* F : Classes) {
            TDPoint Q = P;
            if (F->GetSnapPoint(Q, XB, YB, B, TNearTests{Mode}, ExcludeEntity, ExcludePos, nullptr, nullptr)) {
                Found = Q;
                Distance = B;
                Any = true;
            }
        }
        return Any;
    };
    TDPoint Found = P;
    double Distance = 0;
    // Vertices take precedence over edges regardless of distance: with both asked for and a buffer
    // of 10, a vertex 8 away is chosen over an edge 1 away.
    bool Snapped = SnapToPoints && Search(TNearTest::ntPoints, Found, Distance);
    if (SnapToLines && !Snapped) Snapped = Search(TNearTest::ntLines, Found, Distance);
    if (!Snapped) return false;
    P = Found;
    Buffer = Distance;
    return true;
}

bool TMapView::GetMidPoint(TDrawTarget* DrawTarget, TDPoint&, double, TEntity*, int32_t) {
    return !ViewVisibleClasses(this, DrawTarget).empty();
}

// ---- extent ----

TDRect TMapView::GetViewExtent(TDrawTarget* DrawTarget) const {
    TDRect Extent{};
    TMapView* Parent = ParentView();
    // The parent's rectangle arrives complete, with its own fallbacks and limit already applied;
    // the view's displays then widen it.
    if (Parent && FDrawParentDisplays) Extent = Parent->GetViewExtent(DrawTarget);
    const TPage* Page = DrawTarget ? DrawTarget->Page() : nullptr;
    // Displays carry separate switches for screen and print, and a print preview counts as
    // printing here.
    const bool Printing = Page && (Page->Printing || Page->Previewing());
    UniteDisplayBounds(FDisplays, Printing, Project(), Extent);
    if (ViewExtentEmpty(Extent) && Project() && Project()->GeoFeatures()) Extent = Project()->GeoFeatures()->BoundsRect();
    // A view that shows nothing yet keeps the extent set on it.
    if (ViewExtentEmpty(Extent)) Extent = FExtent;

    // The entity limit goes before the saved one: when it is set, the saved location is not
    // consulted, even if the entity cannot be found and nothing is limited.
    if (FLimitToEntity) {
        if (TGeoFeature* Feature = ZoomFeature()) {
            int64_t Id = 0;
            // The key may be a number or text. "120" is tried as id 120 first and, when that
            // yields nothing usable, as the key "120"; "A-7" goes straight to the key look-up. The
            // pointer owns the entity and frees it on every path.
            if (!TryStrToInt64(FZoomFeatureKey, Id)) Id = 0;
            std::unique_ptr<TEntity> e(Id != 0 ? Feature->GetEntity(Id) : nullptr);
            if (!e || e->IsEmpty()) e.reset(Feature->GetEntity(FZoomFeatureKey));
            if (e && !e->IsEmpty()) {
                const TDRect Bounds = e->GetBoundsRect();
                if (!DRectIsEmpty(Bounds)) KeepViewExtentInside(Extent, Bounds);
            }
        }
    } else if (FLimitToSaved && SavedViewLimitLookup()) {
        TSavedViewLimit Saved;
        if (SavedViewLimitLookup()(const_cast<TMapView*>(this), FZoomSavedName, Saved)) {
            TDRect Limit{};
            bool HaveLimit = false;
            if (Saved.UseScale && Saved.Scale >= 1 && DrawTarget) {
                TCustomProjection* Proj = Project() ? Project()->Projection() : nullptr;
                const double XUnit = Proj ? Proj->XUnitFactor() : 1, YUnit = Proj ? Proj->YUnitFactor() : 1;
                // Half the page width in map units. For 1000 pixels, a pixel factor of 4, scale
                // 5000 and unit factor 1: 4 / 5000 * 1000 = 0.8, 1000 / 0.8 = 1250, and half of
                // that is 625. The height follows the same way with its own factors.
                const double HalfW = DrawTarget->PiWidth() /
                                     (DrawTarget->PagePixelFactor(0) / Saved.Scale * 1000) /
                                     XUnit / 2;
                const double HalfH = DrawTarget->PiHeight() /
                                     (DrawTarget->PagePixelFactor(1) / Saved.Scale * 1000) /
                                     YUnit / 2;
                Limit = TDRect{Saved.Centre.X - HalfW, Saved.Centre.Y - HalfH, Saved.Centre.X + HalfW,
                               Saved.Centre.Y + HalfH};
                HaveLimit = true;
            } else if (!Saved.UseScale && Saved.Width > 0 && Saved.Height > 0) {
                Limit = TDRect{Saved.Centre.X - Saved.Width / 2, Saved.Centre.Y - Saved.Height / 2,
                               Saved.Centre.X + Saved.Width / 2, Saved.Centre.Y + Saved.Height / 2};
                HaveLimit = true;
            }
            // Applied only when a limit was really computed. An unset rectangle has no size, and
            // fitting the extent into it would collapse the view.
            if (HaveLimit) KeepViewExtentInside(Extent, Limit);
        }
    }
    return Extent;
}

}  // namespace tarvik
