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
#include "geometry/PointList.h"
#include "layout/Page.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"
#include "storage/RTree.h"
#include "symbology/Display.h"
#include "symbology/Style.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

namespace {

TSavedViewLimitLookup& SavedViewLimitLookup() {
    static TSavedViewLimitLookup Lookup;
    return Lookup;
}

// One entity found by a hit test: where it came from, how far from the probe and how large.
struct TViewHit {
    TDisplay* Display = nullptr;
    TGeoFeature* Feature = nullptr;
    int64_t Id = 0;
    double Distance = 0;
    double Extent = 0;
};

// The size a hit is ranked by among near hits: the sum of the sides of the entity's bounds.
double ViewHitExtent(TEntity& Entity) {
    const TDRect R = Entity.GetBoundsRect();
    return std::fabs(R.Width()) + std::fabs(R.Height());
}

bool ViewRectsMeet(const TI64Rect& A, const TI64Rect& B) {
    return A.Left <= B.Right && B.Left <= A.Right && A.Top <= B.Bottom && B.Top <= A.Bottom;
}

struct TViewIdSearch {
    TI64Rect Rect;
    std::vector<int64_t>* Ids;
};

void CollectViewLeafIds(void* Context, TRNode* Node, bool&, void*) {
    auto& Search = *static_cast<TViewIdSearch*>(Context);
    for (TREntity* e = Node->FirstEntity(); e; e = Node->NextEntity()) {
        e->ReadBounds();
        if (ViewRectsMeet(e->BoundBox(), Search.Rect)) Search.Ids->push_back(e->Id);
    }
}

// The ids of Feature whose indexed bounds meet R, edges included, each once. Classes of the
// older store have no R-tree here and are walked entity by entity.
std::vector<int64_t> ViewCandidateIds(TGeoFeature* Feature, const TDRect& R) {
    std::vector<int64_t> Ids;
    if (!Feature) return Ids;
    if (TRTree* Tree = Feature->RTree()) {
        const double Acc = Feature->IndexAccuracy();
        TViewIdSearch Search{TI64Rect(int64_t(std::floor(R.Left / Acc)), int64_t(std::floor(R.Top / Acc)),
                                      int64_t(std::ceil(R.Right / Acc)), int64_t(std::ceil(R.Bottom / Acc))),
                             &Ids};
        Tree->Search(Search.Rect, TMethod<void(TRNode*, bool&, void*)>(&CollectViewLeafIds, &Search), nullptr);
    } else {
        TEntityIterator It(Feature, false);
        for (TEntity* e = It.First(); e; e = It.Next()) {
            const TDRect B = e->GetBoundsRect();
            if (B.Left <= R.Right && R.Left <= B.Right && B.Top <= R.Bottom && R.Top <= B.Bottom)
                Ids.push_back(e->GetId());
        }
    }
    std::sort(Ids.begin(), Ids.end());
    Ids.erase(std::unique(Ids.begin(), Ids.end()), Ids.end());
    Ids.erase(std::remove_if(Ids.begin(), Ids.end(), [](int64_t Id) { return Id <= 0; }), Ids.end());
    return Ids;
}

// How a probe meets an entity: near (within the buffers of P) or inside (wholly within the
// probe rectangle).
enum class TViewProbe { Near, Inside };

// The entities of Feature hit by the probe P ± (XBuffer, YBuffer); EdgesOnly leaves area
// interiors out. With OnlyOne the search stops at the first hit.
std::vector<TViewHit> ViewFeatureHits(TGeoFeature* Feature, const TDPoint& P, double XBuffer, double YBuffer,
                                      TViewProbe Probe, bool EdgesOnly, bool OnlyOne) {
    std::vector<TViewHit> Hits;
    const TDRect R{P.X - XBuffer, P.Y - YBuffer, P.X + XBuffer, P.Y + YBuffer};
    TNearTests Tests = AllNearTests;
    if (EdgesOnly) Tests = Tests - TNearTests{TNearTest::ntArea};
    for (int64_t Id : ViewCandidateIds(Feature, R)) {
        std::unique_ptr<TEntity> e(Feature->GetEntity(Id));
        if (!e || e->IsEmpty()) continue;
        TCoordList* List = e->PointList();
        if (!List) continue;
        bool Hit;
        if (Probe == TViewProbe::Inside) {
            const TDRect B = e->GetBoundsRect();
            Hit = B.Left >= R.Left && B.Right <= R.Right && B.Top >= R.Top && B.Bottom <= R.Bottom;
        } else {
            Hit = List->IsNearPoint(P, XBuffer, YBuffer, Tests);
        }
        if (!Hit) continue;
        Hits.push_back({nullptr, Feature, Id, List->DistToPoint(P, Tests), ViewHitExtent(*e)});
        if (OnlyOne) break;
    }
    return Hits;
}

// Half the drawn width of Display's style in map units, by the kind of its feature class, so
// that a thick line or a large symbol is hit where it is seen.
double ViewStyleHalfWidth(TDisplay* Display, TDrawTarget* DrawTarget) {
    TNewStyle* Style = Display->NewStyle();
    TGeoFeature* Feature = Display->GeoFeature();
    if (!Style || !Feature) return 0;
    switch (Feature->GetFeatureType()) {
        case TFeatureType::ftArea:
        case TFeatureType::ftLines: return Style->GetWidth(TStyleElementType::etPen, TSizeType::stProjUnits, DrawTarget) / 2;
        case TFeatureType::ftText: return Style->GetWidth(TStyleElementType::etFont, TSizeType::stProjUnits, DrawTarget) / 2;
        case TFeatureType::ftSymbol:
            return Style->GetWidth(TStyleElementType::etSymbol, TSizeType::stProjUnits, DrawTarget) / 2;
        default: return 0;
    }
}

// What one search of the displays asks.
struct TViewHitRequest {
    TDrawTarget* DrawTarget = nullptr;
    TDPoint P;
    double XBuffer = 0, YBuffer = 0;
    // A plain click: 4 pixels around P plus the style's half width.
    bool PlainClick = false;
    TViewProbe Probe = TViewProbe::Near;
    bool EdgesOnly = false, EditableOnly = false, TaggableOnly = false, OnlyOne = false;
    // A plain click takes only displays visible on the target.
    bool VisibleOnly = false;
};

// The hits of Display (members last to first for a group), appended to Hits.
void ViewDisplayHits(TDisplay* Display, const TViewHitRequest& Q, std::vector<TViewHit>& Hits) {
    if (!Display->CanSelect(Q.DrawTarget)) return;
    if (Q.EditableOnly && !Display->IsEditable()) return;
    if (Q.TaggableOnly && !Display->IsTaggable()) return;
    if (Display->IsGroup()) {
        TDisplays* Members = Display->ChildDisplays();
        for (int i = Members ? Members->Count() - 1 : -1; i >= 0; --i) {
            TDisplay* Member = Members->GetItem(i);
            if (Q.VisibleOnly && !Member->IsVisible(Q.DrawTarget, false, -10)) continue;
            ViewDisplayHits(Member, Q, Hits);
            if (Q.OnlyOne && !Hits.empty()) return;
        }
        return;
    }
    TGeoFeature* Feature = Display->GeoFeature();
    if (!Feature) return;
    double XBuffer = Q.XBuffer, YBuffer = Q.YBuffer;
    if (Q.PlainClick && Q.DrawTarget && Q.DrawTarget->XScaleFactor() > 0) {
        const double Half = ViewStyleHalfWidth(Display, Q.DrawTarget);
        XBuffer = Q.DrawTarget->PixDistToMapDistX(4) + Half;
        YBuffer = Q.DrawTarget->PixDistToMapDistY(4) + Half;
    }
    for (TViewHit& Hit : ViewFeatureHits(Feature, Q.P, XBuffer, YBuffer, Q.Probe, Q.EdgesOnly, Q.OnlyOne)) {
        Hit.Display = Display;
        Hits.push_back(Hit);
    }
}

// The position of the best hit: the nearest, and among hits within Tolerance the smallest.
size_t PickBestViewHit(const std::vector<TViewHit>& Hits, double Tolerance) {
    double D = 1e300, E = 1e300;
    size_t Best = 0;
    for (size_t i = 0; i < Hits.size(); ++i) {
        const TViewHit& H = Hits[i];
        if (H.Distance > std::max(Tolerance, D)) continue;
        if (D <= Tolerance) {
            if (H.Extent < E) {
                Best = i;
                E = H.Extent;
            }
        } else {
            Best = i;
            D = H.Distance;
            E = H.Extent;
        }
    }
    return Best;
}

// Hits in the order the pick rule takes them: the best first, then the best of the rest ...
std::vector<TViewHit> OrderViewHitsByPick(std::vector<TViewHit> Hits, double Tolerance) {
    std::vector<TViewHit> Ordered;
    while (!Hits.empty()) {
        const size_t i = PickBestViewHit(Hits, Tolerance);
        Ordered.push_back(Hits[i]);
        Hits.erase(Hits.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return Ordered;
}

// The selections' update bracket, closed when the scope ends.
class TViewSelectionsBracket {
public:
    TViewSelectionsBracket(TSelections& Selections, bool Add) : FSelections(Selections) {
        FSelections.BeginUpdate();
        if (!Add) FSelections.Clear();
    }
    ~TViewSelectionsBracket() { FSelections.EndUpdate(); }
    TViewSelectionsBracket(const TViewSelectionsBracket&) = delete;
    TViewSelectionsBracket& operator=(const TViewSelectionsBracket&) = delete;

private:
    TSelections& FSelections;
};

void AddViewHits(const std::vector<TViewHit>& Hits, TSelections& Selections) {
    for (const TViewHit& H : Hits)
        if (TSelection* Item = Selections.Add(H.Display, H.Id)) {
            Item->SetDistance(H.Distance);
            Item->SetExtent(H.Extent);
        }
}

// R widened by Buffer as a ground distance through the project's coordinate system.
TDRect WidenViewRect(TProject* Project, const TDRect& R, double Buffer) {
    if (Buffer == 0 || !Project || !Project->Projection()) return R;
    TCustomProjection* Proj = Project->Projection();
    TDRect W = R;
    Proj->GetCoordinate2(R.Left, R.Top, -Buffer, -Buffer, W.Left, W.Top, true);
    Proj->GetCoordinate2(R.Right, R.Bottom, Buffer, Buffer, W.Right, W.Bottom, true);
    return W;
}

bool ViewExtentEmpty(const TDRect& R) { return R.Left > R.Right - 1e-8 || R.Top > R.Bottom - 1e-8; }

// Moves Extent inside Limit keeping its size, and clamps it where it is larger.
void KeepViewExtentInside(TDRect& Extent, const TDRect& Limit) {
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
                if (Other && ViewProject && Other != ViewProject && Other->Projection() && ViewProject->Projection() &&
                    D->IsExternalFeature()) {
                    double X = B.Left, Y = B.Top, X2 = B.Right, Y2 = B.Bottom;
                    ViewProject->Projection()->ConvertPoint(X, Y, *Other->Projection());
                    ViewProject->Projection()->ConvertPoint(X2, Y2, *Other->Projection());
                    B = TDRect{std::min(X, X2), std::min(Y, Y2), std::max(X, X2), std::max(Y, Y2)};
                }
                if (ViewExtentEmpty(Extent))
                    Extent = B;
                else
                    ExtendDRect(B, Extent);
            }
        }
        if (D->IsGroup()) UniteDisplayBounds(D->ChildDisplays(), Printing, ViewProject, Extent);
    }
}

// The view's own displays, then its child views' (never the parents): the downward half of
// the look-ups.
template <typename TFind>
TDisplay* FindInViewAndChildren(const TMapView* View, const TFind& Find) {
    if (View->Displays())
        if (TDisplay* D = Find(View->Displays())) return D;
    if (TMapViews* Children = View->ChildViews())
        for (int i = 0; i < Children->Count(); ++i)
            if (TDisplay* D = FindInViewAndChildren(Children->GetItem(i), Find)) return D;
    return nullptr;
}

// The parent chain (top first) while each view on the way draws its parent's displays.
std::vector<const TMapView*> ViewParentChain(const TMapView* View) {
    std::vector<const TMapView*> Chain;
    for (const TMapView* V = View; V->DrawParentDisplays() && V->ParentView(); V = V->ParentView())
        Chain.insert(Chain.begin(), V->ParentView());
    return Chain;
}

template <typename TFind>
TDisplay* FindViewDisplay(const TMapView* View, const TFind& Find) {
    for (const TMapView* V : ViewParentChain(View))
        if (V->Displays())
            if (TDisplay* D = Find(V->Displays())) return D;
    return FindInViewAndChildren(View, Find);
}

}  // namespace

void SetSavedViewLimitLookup(TSavedViewLimitLookup Lookup) { SavedViewLimitLookup() = std::move(Lookup); }

// ---- collecting ----

void TMapView::CollectFeatures(std::vector<TCustomFeature*>& List, TDrawTarget* DrawTarget) {
    if (FDrawParentDisplays)
        if (TMapView* Parent = ParentView()) Parent->CollectFeatures(List, DrawTarget);
    if (FDisplays) FDisplays->CollectFeatures(List, DrawTarget);
}

void TMapView::CollectGeoFeatures(std::vector<TGeoFeature*>& List, TDrawTarget* DrawTarget) {
    if (FDrawParentDisplays)
        if (TMapView* Parent = ParentView()) Parent->CollectGeoFeatures(List, DrawTarget);
    if (FDisplays) FDisplays->CollectGeoFeatures(List, DrawTarget);
}

void TMapView::CollectGeoQueries(std::vector<TCustomFeature*>& List, TDrawTarget* DrawTarget) {
    std::vector<TCustomFeature*> Found;
    if (FDrawParentDisplays)
        if (TMapView* Parent = ParentView()) Parent->CollectGeoQueries(Found, DrawTarget);
    if (FDisplays) FDisplays->CollectQueries(Found, DrawTarget);
    for (TCustomFeature* Q : Found)
        if (std::find(List.begin(), List.end(), Q) == List.end()) List.push_back(Q);
}

void TMapView::CollectDisplays(std::vector<TDisplay*>& List, TDrawTarget* DrawTarget) {
    if (FDrawParentDisplays)
        if (TMapView* Parent = ParentView()) Parent->CollectDisplays(List, DrawTarget);
    if (FDisplays) FDisplays->CollectDisplays(List, DrawTarget);
}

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
    List.Clear();
    if (!FDisplays) return;
    for (int i = 0; i < FDisplays->Count(); ++i) List.Add(FDisplays->GetItem(i)->GetName());
}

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

// The hits of View's displays (last to first) and then of its parent chain.
void ViewHitsWithParents(TMapView* View, const TViewHitRequest& Q, std::vector<TViewHit>& Hits) {
    if (TDisplays* Ds = View->Displays())
        for (int i = Ds->Count() - 1; i >= 0; --i) {
            TDisplay* D = Ds->GetItem(i);
            if (Q.VisibleOnly && !D->IsVisible(Q.DrawTarget, false, -10)) continue;
            ViewDisplayHits(D, Q, Hits);
            if (Q.OnlyOne && !Hits.empty()) return;
        }
    if (View->DrawParentDisplays())
        if (TMapView* Parent = View->ParentView()) ViewHitsWithParents(Parent, Q, Hits);
}

// 3 pixels in map units on the target: hits this near count as on the probe point.
double ViewPickTolerance(TDrawTarget* DrawTarget, TProject* Project) {
    if (!DrawTarget || DrawTarget->YScaleFactor() <= 0) return 0;
    const double Unit = Project && Project->Projection() ? Project->Projection()->YUnitFactor() : 1;
    return 3 / DrawTarget->YScaleFactor() * Unit;
}

// The buffers of a rectangle probe: its centre and half its size after widening.
void ViewRectProbe(TProject* Project, const TDRect& R, double Buffer, TDPoint& P, double& XBuffer, double& YBuffer) {
    const TDRect W = WidenViewRect(Project, R, Buffer);
    P = TDPoint{(W.Left + W.Right) / 2, (W.Top + W.Bottom) / 2};
    XBuffer = std::fabs(W.Width()) / 2;
    YBuffer = std::fabs(W.Height()) / 2;
}

// One entity per feature class visible on the target (every one inside with Inside).
void ViewFeatureClassHits(TMapView* View, TDrawTarget* DrawTarget, const TDPoint& P, double XBuffer, double YBuffer,
                          TViewProbe Probe, TEntities& Entities, bool Add) {
    if (!Add) Entities.Clear();
    std::vector<TGeoFeature*> Classes;
    View->CollectGeoFeatures(Classes, DrawTarget);
    std::vector<TGeoFeature*> Seen;
    for (TGeoFeature* F : Classes) {
        if (std::find(Seen.begin(), Seen.end(), F) != Seen.end()) continue;
        Seen.push_back(F);
        for (const TViewHit& H : ViewFeatureHits(F, P, XBuffer, YBuffer, Probe, false, Probe == TViewProbe::Near))
            Entities.Add(F, H.Id);
    }
}

}  // namespace

TEntity* TMapView::GetTopEntityAt(TDrawTarget* DrawTarget, const TDPoint& P, TDisplay*& Display, bool Taggable) {
    Display = nullptr;
    TViewHitRequest Q;
    Q.DrawTarget = DrawTarget;
    Q.P = P;
    Q.PlainClick = true;
    Q.TaggableOnly = Taggable;
    Q.OnlyOne = true;
    std::vector<TViewHit> Hits;
    ViewHitsWithParents(this, Q, Hits);
    if (Hits.empty()) return nullptr;
    Display = Hits.front().Display;
    return Hits.front().Feature->GetEntity(Hits.front().Id);
}

TEntity* TMapView::GetTopEntityAt(TDrawTarget* DrawTarget, const TDPoint& P) {
    TDisplay* Display = nullptr;
    return GetTopEntityAt(DrawTarget, P, Display, false);
}

void TMapView::GetEntitiesAt(TDrawTarget* DrawTarget, const TDPoint& P, double Buffer, bool EdgesOnly,
                             bool EditableOnly, TSelections& Selections, bool Add) {
    TViewSelectionsBracket Bracket(Selections, Add);
    TViewHitRequest Q;
    Q.DrawTarget = DrawTarget;
    Q.P = P;
    Q.EdgesOnly = EdgesOnly;
    Q.EditableOnly = EditableOnly;
    std::vector<TViewHit> Hits;
    if (Buffer != 0) {
        Q.XBuffer = Q.YBuffer = std::fabs(Buffer);
        ViewHitsWithParents(this, Q, Hits);
        AddViewHits(Hits, Selections);
        return;
    }
    Q.PlainClick = true;
    Q.VisibleOnly = true;
    ViewHitsWithParents(this, Q, Hits);
    if (Hits.empty()) return;
    const std::vector<TViewHit> Ordered = OrderViewHitsByPick(Hits, ViewPickTolerance(DrawTarget, Project()));
    const TViewHit& Best = Ordered.front();
    TSelection* First = Selections.Add(Best.Display, Best.Id);
    if (!First) return;
    First->SetDistance(Best.Distance);
    First->SetExtent(Best.Extent);
    // A sub-selection is ranked by its parent's extent.
    for (size_t i = 1; i < Ordered.size(); ++i)
        if (TSelection* Sub = First->SubSelections()->Add(Ordered[i].Display, Ordered[i].Id)) {
            Sub->SetDistance(Ordered[i].Distance);
            Sub->SetExtent(Best.Extent);
        }
}

void TMapView::GetEntitiesAt(TDrawTarget* DrawTarget, const TDPoint& P, double XBuffer, double YBuffer,
                             TSelections& Selections, bool Add) {
    TViewSelectionsBracket Bracket(Selections, Add);
    TViewHitRequest Q;
    Q.DrawTarget = DrawTarget;
    Q.P = P;
    Q.XBuffer = std::fabs(XBuffer);
    Q.YBuffer = std::fabs(YBuffer);
    std::vector<TViewHit> Hits;
    ViewHitsWithParents(this, Q, Hits);
    AddViewHits(Hits, Selections);
}

void TMapView::GetEntitiesAt(TDrawTarget* DrawTarget, const TDRect& R, double Buffer, TSelections& Selections,
                             bool Add) {
    TDPoint P;
    double XBuffer, YBuffer;
    ViewRectProbe(Project(), R, Buffer, P, XBuffer, YBuffer);
    GetEntitiesAt(DrawTarget, P, XBuffer, YBuffer, Selections, Add);
}

void TMapView::GetEntitiesAt(TDrawTarget* DrawTarget, const TDPoint& P, double Buffer, TEntities& Entities,
                             bool Add) {
    GetEntitiesAt(DrawTarget, P, Buffer, Buffer, Entities, Add);
}

void TMapView::GetEntitiesAt(TDrawTarget* DrawTarget, const TDPoint& P, double XBuffer, double YBuffer,
                             TEntities& Entities, bool Add) {
    ViewFeatureClassHits(this, DrawTarget, P, std::fabs(XBuffer), std::fabs(YBuffer), TViewProbe::Near, Entities, Add);
}

void TMapView::GetEntitiesAt(TDrawTarget* DrawTarget, const TDRect& R, double Buffer, TEntities& Entities,
                             bool Add) {
    TDPoint P;
    double XBuffer, YBuffer;
    ViewRectProbe(Project(), R, Buffer, P, XBuffer, YBuffer);
    GetEntitiesAt(DrawTarget, P, XBuffer, YBuffer, Entities, Add);
}

void TMapView::GetEntitiesIn(TDrawTarget* DrawTarget, const TDPoint& P, double Buffer, bool EdgesOnly,
                             bool EditableOnly, TSelections& Selections, bool Add) {
    TViewSelectionsBracket Bracket(Selections, Add);
    TViewHitRequest Q;
    Q.DrawTarget = DrawTarget;
    Q.P = P;
    Q.XBuffer = Q.YBuffer = std::fabs(Buffer);
    Q.Probe = TViewProbe::Inside;
    Q.EdgesOnly = EdgesOnly;
    Q.EditableOnly = EditableOnly;
    std::vector<TViewHit> Hits;
    ViewHitsWithParents(this, Q, Hits);
    AddViewHits(Hits, Selections);
}

void TMapView::GetEntitiesIn(TDrawTarget* DrawTarget, const TDPoint& P, double XBuffer, double YBuffer,
                             TSelections& Selections, bool Add) {
    TViewSelectionsBracket Bracket(Selections, Add);
    TViewHitRequest Q;
    Q.DrawTarget = DrawTarget;
    Q.P = P;
    Q.XBuffer = std::fabs(XBuffer);
    Q.YBuffer = std::fabs(YBuffer);
    Q.Probe = TViewProbe::Inside;
    std::vector<TViewHit> Hits;
    ViewHitsWithParents(this, Q, Hits);
    AddViewHits(Hits, Selections);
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
    GetEntitiesIn(DrawTarget, P, Buffer, Buffer, Entities, Add);
}

void TMapView::GetEntitiesIn(TDrawTarget* DrawTarget, const TDPoint& P, double XBuffer, double YBuffer,
                             TEntities& Entities, bool Add) {
    ViewFeatureClassHits(this, DrawTarget, P, std::fabs(XBuffer), std::fabs(YBuffer), TViewProbe::Inside, Entities,
                         Add);
}

void TMapView::GetEntitiesIn(TDrawTarget* DrawTarget, const TDRect& R, double Buffer, TEntities& Entities,
                             bool Add) {
    TDPoint P;
    double XBuffer, YBuffer;
    ViewRectProbe(Project(), R, Buffer, P, XBuffer, YBuffer);
    GetEntitiesIn(DrawTarget, P, XBuffer, YBuffer, Entities, Add);
}

int32_t TMapView::GetEntityCountIn(const TDRect&) const { return 0; }

// ---- snapping ----

bool TMapView::GetSnapPoint(TDrawTarget* DrawTarget, TDPoint& P, double& Buffer, bool SnapToPoints,
                            bool SnapToLines, TEntity* ExcludeEntity, int32_t ExcludePos) {
    if (!SnapToPoints && !SnapToLines) return false;
    TProject* Proj = Project();
    double XBuffer = std::fabs(Buffer), YBuffer = std::fabs(Buffer);
    if (Proj && Proj->Projection()) {
        double X1, Y1, X2, Y2;
        Proj->Projection()->GetCoordinate2(P.X, P.Y, Buffer, Buffer, X1, Y1, true);
        Proj->Projection()->GetCoordinate2(P.X, P.Y, -Buffer, -Buffer, X2, Y2, true);
        XBuffer = std::max(std::fabs(X1 - P.X), std::fabs(X2 - P.X));
        YBuffer = std::max(std::fabs(Y1 - P.Y), std::fabs(Y2 - P.Y));
    }
    std::vector<TGeoFeature*> Classes;
    CollectGeoFeatures(Classes, DrawTarget);
    Classes.erase(std::unique(Classes.begin(), Classes.end()), Classes.end());
    const int64_t ExcludeId = ExcludeEntity ? ExcludeEntity->GetId() : 0;
    const TGeoFeature* ExcludeFeature = ExcludeEntity ? ExcludeEntity->Feature() : nullptr;
    // Each class searches with the buffers the classes before it narrowed, so the nearest
    // result over all of them remains.
    auto Search = [&](TNearTest Mode, TDPoint& Found, double& Distance) {
        double XB = XBuffer, YB = YBuffer, B = std::fabs(Buffer);
        bool Any = false;
        for (TGeoFeature* F : Classes) {
            const TDRect R{P.X - XB, P.Y - YB, P.X + XB, P.Y + YB};
            for (int64_t Id : ViewCandidateIds(F, R)) {
                std::unique_ptr<TEntity> e(F->GetEntity(Id));
                if (!e || !e->PointList()) continue;
                const bool Excluded = F == ExcludeFeature && Id == ExcludeId;
                TDPoint Q = P;
                int32_t Pos = 0;
                if (e->PointList()->SnapPoint(Q, XB, YB, B, TNearTests{Mode}, Excluded ? ExcludePos : NoExcludePos,
                                              &Pos, true)) {
                    Found = Q;
                    Distance = B;
                    Any = true;
                }
            }
        }
        return Any;
    };
    TDPoint Found = P;
    double Distance = 0;
    bool Snapped = SnapToPoints && Search(TNearTest::ntPoints, Found, Distance);
    if (SnapToLines && !Snapped) Snapped = Search(TNearTest::ntLines, Found, Distance);
    if (!Snapped) return false;
    P = Found;
    Buffer = Distance;
    return true;
}

bool TMapView::GetMidPoint(TDrawTarget* DrawTarget, TDPoint&, double, TEntity*, int32_t) {
    std::vector<TGeoFeature*> Classes;
    CollectGeoFeatures(Classes, DrawTarget);
    return !Classes.empty();
}

// ---- extent ----

TDRect TMapView::GetViewExtent(TDrawTarget* DrawTarget) const {
    TDRect Extent{};
    TMapView* Parent = ParentView();
    if (Parent && FDrawParentDisplays) Extent = Parent->GetViewExtent(DrawTarget);
    const TPage* Page = DrawTarget ? DrawTarget->Page() : nullptr;
    const bool Printing = Page && (Page->Printing || Page->Previewing);
    UniteDisplayBounds(FDisplays, Printing, Project(), Extent);
    if (ViewExtentEmpty(Extent) && Project() && Project()->GeoFeatures()) Extent = Project()->GeoFeatures()->BoundsRect();
    // A view that shows nothing yet keeps the extent set on it.
    if (ViewExtentEmpty(Extent)) Extent = FExtent;

    if (FLimitToEntity) {
        if (TGeoFeature* Feature = ZoomFeature()) {
            int64_t Id = 0;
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
            if (HaveLimit) KeepViewExtentInside(Extent, Limit);
        }
    }
    return Extent;
}

}  // namespace tarvik
