// Identifying and tagging on a map surface: what the user points at (a click, a box, a circle,
// the digitised polygon or screen line, the area under the mouse) or what program code names
// becomes selected, and on displays that allow it labelled with tags.
//
// The frame every tag operation shares: one update bracket of the selections around the probe
// and the additions, so that the selection notifies once; the hits go to a temporary list; with
// Add false the tags and the selection are emptied before anything is added. The answer says
// whether the selection changed so that the map must be repainted, and the operation repaints
// exactly then (the repaint the selection's notification would ask for is held back meanwhile).
//
// What must stay true:
// - the bracket is closed and the temporary list freed also when a probe or an addition fails;
// - an operation that arrives while another one of this surface runs (from the messages a
//   progress timer pumps) is refused and answers false.
#include "drawing/DrawTarget.h"

#include "core/ProgressTimer.h"
#include "crs/CustomProjection.h"
#include "drawing/MapView.h"
#include "features/CustomFeatures.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "geometry/AreaCoordList.h"
#include "geometry/CoordMeasure.h"
#include "geometry/LinesCoordList.h"
#include "project/Project.h"
#include "projectdb/TarvikSQLite.h"
#include "symbology/Display.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

// Holds the surface's tag operation open: refuses a nested one, keeps the selections' own
// repaint back and closes their update bracket on the way out.
class TTaggingFrame {
public:
    explicit TTaggingFrame(TDrawTarget& Target) : FTarget(Target), FGuard(Target.Selections()) {
        if (!FGuard.Entered()) return;
        ++FTarget.FTagging;
        FTarget.Selections().BeginUpdate();
        FOpen = true;
    }
    ~TTaggingFrame() noexcept(false) {
        if (!FOpen) return;
        // The notification may raise; the counter is restored all the same.
        struct TRestore {
            TDrawTarget& T;
            ~TRestore() { --T.FTagging; }
        } restore{FTarget};
        FTarget.Selections().EndUpdate();
    }
    TTaggingFrame(const TTaggingFrame&) = delete;
    TTaggingFrame& operator=(const TTaggingFrame&) = delete;
    bool Entered() const { return FGuard.Entered(); }

private:
    TDrawTarget& FTarget;
    TSelectionsGuard FGuard;
    bool FOpen = false;
};

namespace {

bool Taggable(const TSelection* S) { return S && S->Display() && S->Display()->IsTaggable(); }


// The selection mirrors every addition into its database's table of the current selection. One
// transaction per database around many additions keeps that to one write of the file instead of
// one per row; what reached the table is committed also when an addition fails, as it would be
// without the bracket.
class TTagMirrorWrites {
public:
    explicit TTagMirrorWrites(TEntities& Found) {
        for (TTarvikSQLite* db : Found.Databases()) {
            db->Start(false);
            FStarted.push_back(db);
        }
    }
    ~TTagMirrorWrites() noexcept(false) {
        std::exception_ptr failed;
        for (TTarvikSQLite* db : FStarted) {
            try {
                db->Commit(false);
            } catch (...) {
                if (!failed) failed = std::current_exception();
            }
        }
        // While an addition's error unwinds, that error is the one the caller sees.
        if (failed && std::uncaught_exceptions() == FUncaught) std::rethrow_exception(failed);
    }
    TTagMirrorWrites(const TTagMirrorWrites&) = delete;
    TTagMirrorWrites& operator=(const TTagMirrorWrites&) = delete;

private:
    std::vector<TTarvikSQLite*> FStarted;
    int FUncaught = std::uncaught_exceptions();
};

// The repaint answer of an operation: repaints when it is true.
bool Answer(TDrawTarget& Target, bool Changed) {
    if (Changed) Target.DoRepaint();
    return Changed;
}

}  // namespace

bool TDrawTarget::ReplaceSelection(bool Add) {
    if (Add) return false;
    const bool cleared = FSelections->Entities().Count() > 0;
    FTags->Clear();
    FSelections->Clear();
    return cleared;
}

// ---------------------------------------------------------------------------------------------
// at a point, in a box

bool TDrawTarget::TagFound(bool Add, bool SignalGrowth, const std::function<void(TSelections&)>& Probe,
                           const std::function<bool(TSelections&)>& AddFound) {
    if (!FActiveView) return false;
    bool cleared = false, grew = false;
    {
        TTaggingFrame frame(*this);
        if (!frame.Entered()) return false;
        TSelections found(FProject);
        Probe(found);
        cleared = ReplaceSelection(Add);
        const int32_t count0 = FSelections->Entities().Count();
        const bool more = AddFound(found);
        const bool setGrew = FSelections->Entities().Count() > count0;
        if (setGrew && SignalGrowth) FSelections->Changed();
        grew = setGrew || more;
    }
    return Answer(*this, cleared || grew);
}

bool TDrawTarget::TagAt(const TDPoint& P, double Buffer, bool Add) {
    return TagFound(
        Add, true, [&](TSelections& Found) { FActiveView->GetEntitiesAt(this, P, Buffer, false, false, Found, false); },
        [&](TSelections& Found) {
            const int tags0 = FTags->Count();
            for (int i = 0; i < Found.Count(); ++i) {
                TSelection* hit = Found.GetItem(i);
                TSelection* item = FSelections->Add(hit);
                if (!item) continue;
                for (int k = 0; k < hit->SubSelections()->Count(); ++k)
                    item->SubSelections()->Add(hit->SubSelections()->GetItem(k));
                if (!Taggable(item)) continue;
                if (Buffer != 0)
                    FTags->AddSelection(item);
                else
                    FTags->AddSelection(item, P.X, P.Y);
            }
            return FTags->Count() > tags0;
        });
}

bool TDrawTarget::TagAt(const TDPoint& P, double XBuffer, double YBuffer, bool Add) {
    return TagFound(
        Add, true, [&](TSelections& Found) { FActiveView->GetEntitiesAt(this, P, XBuffer, YBuffer, Found, false); },
        [&](TSelections& Found) {
            const int tags0 = FTags->Count();
            for (int i = 0; i < Found.Count(); ++i) {
                TSelection* hit = Found.GetItem(i);
                TSelections* subs = hit->SubSelections();
                // The hit itself when its display takes tags, else the first such alternative.
                TSelection* chosen = Taggable(hit) ? hit : nullptr;
                for (int k = 0; !chosen && k < subs->Count(); ++k)
                    if (Taggable(subs->GetItem(k))) chosen = subs->GetItem(k);
                if (!chosen) continue;
                const int existing = FSelections->IndexOf(chosen->Entity());
                if (existing >= 0) {
                    // A feature already selected gets its tag, once.
                    TSelection* item = FSelections->GetItem(existing);
                    if (!FTags->FindSelection(item)) FTags->AddSelection(item);
                    continue;
                }
                TSelection* item = FSelections->Add(chosen);
                if (!item) continue;
                FTags->AddSelection(item);
                if (chosen != hit) item->SubSelections()->Add(hit);
                for (int k = 0; k < subs->Count(); ++k)
                    if (subs->GetItem(k) != chosen) item->SubSelections()->Add(subs->GetItem(k));
            }
            // A tag given to a feature already selected changes no selection, and so asks for
            // no repaint of its own: the answer does, or the map would show it untagged.
            return FTags->Count() > tags0;
        });
}

bool TDrawTarget::TagAt(const TDRect& R, double Buffer, bool Add) {
    const TDRect r = Buffer != 0 ? GroundBufferedRect(FProject ? FProject->Projection() : nullptr, R, Buffer) : R;
    return TagAt(TDPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}, (r.Right - r.Left) / 2,
                 (r.Bottom - r.Top) / 2, Add);
}

// Takes every hit (and every entity found at the same spot) out of the selection and its tags;
// true when the selection shrank.
bool TDrawTarget::UntagFound(const std::function<void(TSelections&)>& Probe) {
    if (!FActiveView) return false;
    const int32_t count0 = FSelections->Entities().Count();
    {
        TTaggingFrame frame(*this);
        if (!frame.Entered()) return false;
        TSelections found(FProject);
        Probe(found);
        auto untag = [this](TSelection* S) {
            if (TEntity* e = S->Entity()) {
                FTags->DeleteEntity(e);
                FSelections->Delete(e);
            }
        };
        for (int i = 0; i < found.Count(); ++i) {
            untag(found.GetItem(i));
            for (int k = 0; k < found.GetItem(i)->SubSelections()->Count(); ++k)
                untag(found.GetItem(i)->SubSelections()->GetItem(k));
        }
        FSelections->Entities().Remove(found.Entities());
        if (FSelections->Entities().Count() < count0) FSelections->Changed();
    }
    return Answer(*this, FSelections->Entities().Count() < count0);
}

bool TDrawTarget::UnTagAt(const TDPoint& P, double Buffer) {
    return UntagFound([&](TSelections& Found) { FActiveView->GetEntitiesAt(this, P, Buffer, false, false, Found, false); });
}

bool TDrawTarget::UnTagAt(const TDPoint& P, double XBuffer, double YBuffer) {
    return UntagFound([&](TSelections& Found) { FActiveView->GetEntitiesAt(this, P, XBuffer, YBuffer, Found, false); });
}

// Adds the hits, tagging those of taggable displays while Tag is set.
bool TDrawTarget::AddHits(TSelections& Found, bool Tag) {
    TTagMirrorWrites batch(Found.Entities());
    for (int i = 0; i < Found.Count(); ++i) {
        TSelection* item = FSelections->Add(Found.GetItem(i));
        if (item && Tag && Taggable(Found.GetItem(i))) FTags->AddSelection(item);
    }
    return false;
}

bool TDrawTarget::TagIn(const TDPoint& P, double Buffer, bool Add) {
    return TagFound(
        Add, true, [&](TSelections& Found) { FActiveView->GetEntitiesIn(this, P, Buffer, false, false, Found, false); },
        [&](TSelections& Found) { return AddHits(Found, true); });
}

bool TDrawTarget::TagIn(const TDPoint& P, double XBuffer, double YBuffer, bool Add) {
    if (!FActiveView || FSelections->Busy()) return false;
    // Tag drawing shows tags only while there are fewer than this many.
    constexpr int TaggedHitLimit = 30;
    const TDRect probe(P.X - XBuffer, P.Y - YBuffer, P.X + XBuffer, P.Y + YBuffer);
    TProgressTask task(FActiveView->GetEntityCountIn(probe), "Selecting features...");
    return TagFound(
        Add, true, [&](TSelections& Found) { FActiveView->GetEntitiesIn(this, P, XBuffer, YBuffer, Found, false); },
        [&](TSelections& Found) { return AddHits(Found, Found.Count() < TaggedHitLimit); });
}

bool TDrawTarget::TagIn(const TDRect& R, double Buffer, bool Add) {
    return TagIn(TDPoint{(R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2}, Buffer + (R.Right - R.Left) / 2,
                 Buffer + (R.Bottom - R.Top) / 2, Add);
}

bool TDrawTarget::UnTagIn(const TDPoint& P, double Buffer) {
    return UntagFound([&](TSelections& Found) { FActiveView->GetEntitiesIn(this, P, Buffer, false, false, Found, false); });
}

bool TDrawTarget::UnTagIn(const TDPoint& P, double XBuffer, double YBuffer) {
    return UntagFound([&](TSelections& Found) { FActiveView->GetEntitiesIn(this, P, XBuffer, YBuffer, Found, false); });
}

bool TDrawTarget::UnTagIn(const TDRect& R, double Buffer) {
    return UnTagIn(TDPoint{(R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2}, Buffer + (R.Right - R.Left) / 2,
                   Buffer + (R.Bottom - R.Top) / 2);
}

// ---------------------------------------------------------------------------------------------
// inside the area under the mouse

// The area found at P (the best hit, else its first area alternative), held by the answer;
// Found keeps the hits.
TMapRef<TEntity> TDrawTarget::ContainerAt(const TDPoint& P, TSelections& Found) {
    FActiveView->GetEntitiesAt(this, P, 0, false, false, Found, false);
    if (Found.Count() == 0) return {};
    // The kind code of an area entity.
    constexpr int32_t AreaKind = 2;
    TSelection* best = Found.GetItem(0);
    TEntity* container = nullptr;
    if (TEntity* e = best->Entity(); e && e->GetFeatureType() == AreaKind) container = e;
    for (int k = 0; !container && k < best->SubSelections()->Count(); ++k)
        if (TEntity* e = best->SubSelections()->GetItem(k)->Entity(); e && e->GetFeatureType() == AreaKind)
            container = e;
    return TMapRef<TEntity>(container);
}

void TDrawTarget::ProbeContainer(TEntity* Container, bool Intersect, double Buffer, TSelections& Found) {
    const TDRect r = Container->GetBoundsRect();
    if (Intersect)
        FActiveView->GetEntitiesAt(this, r, Buffer, Found, false);
    else
        FActiveView->GetEntitiesIn(this, r, Buffer, Found, false);
}

bool TDrawTarget::TagInEntity(const TDPoint& P, bool Intersect, bool Add, double Buffer) {
    TMapRef<TEntity> container;
    return TagFound(
        Add, false, [&](TSelections& Found) { container = ContainerAt(P, Found); },
        [&](TSelections& Found) {
            TCoordList* area = container ? container->PointList() : nullptr;
            if (!area) return false;
            Found.Clear();
            ProbeContainer(container.Get(), Intersect, Buffer, Found);
            auto inside = [&](TEntity* E) {
                return !SameSelectedEntity(E, container.Get()) && E->PointList() &&
                       E->PointList()->IsInsidePolygon(area, 0);
            };
            if (Found.Count() > 0) {
                for (int i = 0; i < Found.Count(); ++i) {
                    TSelection* hit = Found.GetItem(i);
                    TEntity* e = hit->Entity();
                    if (!e || !inside(e)) continue;
                    if (TSelection* item = FSelections->Add(hit->Display(), e)) FTags->AddSelection(item);
                }
                return false;
            }
            TProgressTask task(Found.Entities().Count(), "Selecting inside features...");
            for (TEntity* e = Found.Entities().First(); e; e = Found.Entities().Next()) {
                TLoadedEntity turn(e);
                if (inside(e)) FSelections->Add(e);
                ProgressTimer().Step();
                if (ProgressTimer().Escape()) break;
            }
            return false;
        });
}

bool TDrawTarget::UntagInEntity(const TDPoint& P, bool Intersect, double Buffer) {
    if (!FActiveView) return false;
    const int32_t count0 = FSelections->Entities().Count();
    {
        TTaggingFrame frame(*this);
        if (!frame.Entered()) return false;
        TSelections found(FProject);
        TMapRef<TEntity> container = ContainerAt(P, found);
        TCoordList* area = container ? container->PointList() : nullptr;
        if (area) {
            found.Clear();
            ProbeContainer(container.Get(), Intersect, Buffer, found);
            for (TEntity* e = found.Entities().First(); e; e = found.Entities().Next()) {
                TLoadedEntity turn(e);
                if (SameSelectedEntity(e, container.Get()) || !e->PointList() || !e->PointList()->IsInsidePolygon(area, 0))
                    continue;
                FSelections->Delete(e);
                FTags->DeleteEntity(e);
            }
        }
    }
    return Answer(*this, FSelections->Entities().Count() < count0);
}

// ---------------------------------------------------------------------------------------------
// along the digitised polygon and screen line

bool TDrawTarget::TagAlongSelectPoly(bool Add, bool AsPolygon, bool Intersect) {
    if (!FActiveView) return false;
    bool cleared = false, grew = false;
    {
        TTaggingFrame frame(*this);
        if (!frame.Entered()) return false;
        cleared = ReplaceSelection(Add);
        const int32_t minimum = AsPolygon ? 3 : 2;
        if (FSelectPoly->PointCount() >= minimum) grew = AddAlongSelectPoly(AsPolygon, Intersect);
    }
    return Answer(*this, cleared || grew);
}

std::unique_ptr<TAreaCoordList> TDrawTarget::SelectPolyArea(bool CounterClockwise) {
    auto polygon = std::make_unique<TAreaCoordList>(FProject ? FProject->Projection() : nullptr,
                                                    FProject ? FProject->Accuracy() : 0);
    polygon->Assign(static_cast<TCoordList*>(FSelectPoly.get()));
    if (CounterClockwise) polygon->CheckNonIsland();
    return polygon;
}

// Everything touching the bounds of the polygon or line, or (polygon without Intersect) lying
// wholly inside them.
void TDrawTarget::ProbeSelectPoly(bool AsPolygon, bool Intersect, TSelections& Found) {
    const TDRect r = FSelectPoly->BoundsRect();
    if (!AsPolygon || Intersect)
        FActiveView->GetEntitiesAt(this, r, 0, Found, false);
    else
        FActiveView->GetEntitiesIn(this, r, 0, Found, false);
}

bool TDrawTarget::AddAlongSelectPoly(bool AsPolygon, bool Intersect) {
    {
        // The polygon as an area with counter-clockwise parts; the line as it is.
        std::unique_ptr<TAreaCoordList> polygon = AsPolygon ? SelectPolyArea(true) : nullptr;
        TCoordList* shape = polygon ? polygon.get() : FSelectPoly.get();
        const int32_t count0 = FSelections->Entities().Count();
        TSelections found(FProject);
        ProbeSelectPoly(AsPolygon, Intersect, found);
        auto qualifies = [&](TEntity* E) {
            TCoordList* g = E ? E->PointList() : nullptr;
            if (!g) return false;
            if (!AsPolygon) return g->IntersectsWith(shape, 0, nullptr);
            return g->IsInsidePolygon(shape, 0) || (Intersect && g->IntersectsWith(shape, 0, nullptr));
        };
        if (found.Count() == 0) {
            for (TEntity* e = found.Entities().First(); e; e = found.Entities().Next()) {
                TLoadedEntity turn(e);
                if (qualifies(e)) FSelections->Add(e);
            }
        } else {
            for (int i = 0; i < found.Count(); ++i) {
                TSelection* hit = found.GetItem(i);
                TEntity* e = hit->Entity();
                if (!qualifies(e)) continue;
                TSelection* item = FSelections->Add(hit->Display(), e);
                if (item && Taggable(item)) FTags->AddSelection(item);
            }
        }
        return FSelections->Entities().Count() > count0;
    }
}

bool TDrawTarget::UntagAlongSelectPoly(bool AsPolygon, bool Intersect) {
    if (!FActiveView) return false;
    const int32_t count0 = FSelections->Entities().Count();
    {
        TTaggingFrame frame(*this);
        if (!frame.Entered()) return false;
        std::unique_ptr<TAreaCoordList> polygon = AsPolygon ? SelectPolyArea(false) : nullptr;
        TCoordList* shape = polygon ? polygon.get() : FSelectPoly.get();
        TSelections found(FProject);
        ProbeSelectPoly(AsPolygon, Intersect, found);
        for (TEntity* e = found.Entities().First(); e; e = found.Entities().Next()) {
            TLoadedEntity turn(e);
            TCoordList* g = e->PointList();
            if (!g) continue;
            const bool hit = AsPolygon ? g->IsInsidePolygon(shape, 0) : g->IntersectsWith(shape, 0, nullptr);
            if (!hit) continue;
            FSelections->Delete(e);
            FTags->DeleteEntity(e);
        }
    }
    return Answer(*this, FSelections->Entities().Count() < count0);
}

bool TDrawTarget::TagInPoly(bool Intersect, bool Add) { return TagAlongSelectPoly(Add, true, Intersect); }

bool TDrawTarget::UntagInPoly(bool Intersect) { return UntagAlongSelectPoly(true, Intersect); }

bool TDrawTarget::TagScreenline(bool Add) { return TagAlongSelectPoly(Add, false, true); }

bool TDrawTarget::UntagScreenline() { return UntagAlongSelectPoly(false, true); }

// ---------------------------------------------------------------------------------------------
// named by program code

bool TDrawTarget::TagAdded(bool Add, const std::function<void()>& AddThem) {
    int n = 0;
    bool grew = false;
    {
        TTaggingFrame frame(*this);
        if (!frame.Entered()) return false;
        if (!Add) {
            FSelections->Clear();
            FTags->Clear();
        }
        n = FSelections->Count();
        AddThem();
        for (int i = n; i < FSelections->Count(); ++i) FTags->AddSelection(FSelections->GetItem(i));
        grew = FSelections->Count() > n;
    }
    return Answer(*this, grew);
}

bool TDrawTarget::TagEntity(TEntity* Entity, bool Add) {
    return TagAdded(Add, [&] { FSelections->Add(Entity); });
}

bool TDrawTarget::TagEntity(TDisplay* Display, TEntity* Entity, bool Add) {
    return TagAdded(Add, [&] { FSelections->Add(Display, Entity); });
}

bool TDrawTarget::TagEntity(TDisplay* Display, const std::string& Key, bool Add) {
    return TagAdded(Add, [&] { FSelections->Add(Display, Key); });
}

bool TDrawTarget::TagEntity(TCustomFeature* Feature, const std::string& Key, bool Add) {
    return TagAdded(Add, [&] { FSelections->Add(Feature, Key); });
}

// ---------------------------------------------------------------------------------------------
// whole layers

void TDrawTarget::WalkDisplay(TDisplay* Display, bool Select) {
    if (!Display || !Display->GeoFeature()) return;
    TSelectionsGuard guard(*FSelections);
    if (!guard.Entered()) return;
    TSelectionsBracket bracket(*FSelections);
    TEntityIterator it(Display->GeoFeature(), true);
    TProgressTask task(it.Count(), Select ? "Selecting features..." : "Unselecting features...");
    for (TEntity* e = it.First(); e; e = it.Next()) {
        TLoadedEntity turn(e);
        if (Select)
            FSelections->Add(e);
        else
            FSelections->Delete(e);
        ProgressTimer().Step();
        if (ProgressTimer().Escape()) break;
    }
}

void TDrawTarget::SelectAll(TDisplay* Display) { WalkDisplay(Display, true); }

void TDrawTarget::UnselectAll(TDisplay* Display) { WalkDisplay(Display, false); }

// Each addition or removal notifies on its own: no bracket, no progress.
void TDrawTarget::WalkFeature(TGeoFeature* Feature, bool Select) {
    if (!Feature) return;
    TSelectionsGuard guard(*FSelections);
    if (!guard.Entered()) return;
    TEntityIterator it(Feature, true);
    for (TEntity* e = it.First(); e; e = it.Next()) {
        TLoadedEntity turn(e);
        if (Select)
            FSelections->Add(e);
        else
            FSelections->Delete(e);
    }
}

void TDrawTarget::SelectAll(TGeoFeature* Feature) { WalkFeature(Feature, true); }

void TDrawTarget::UnselectAll(TGeoFeature* Feature) { WalkFeature(Feature, false); }

}  // namespace tarvik
