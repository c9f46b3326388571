// Which entities of a display lie at a point (clicks on the map) and which carry a key (the
// locate and search commands).
//
// What must stay true:
// - members of a group are asked from the last to the first, the order that puts the topmost
//   drawn member first, so a search for one entity answers what the user sees on top;
// - a display that cannot be selected on the target contributes nothing, members included;
// - entities made for a lookup and found empty are freed here; what is returned is the caller's.
#include "symbology/Display.h"

#include "drawing/Selections.h"
#include "features/CustomFeatures.h"
#include "features/Entities.h"
#include "features/Entity.h"
#include "features/EntityAttributes.h"
#include "features/GeoFeature.h"
#include "geometry/PointList.h"
#include "symbology/DrawContext.h"

#include <memory>

namespace tarvik {

namespace {

// The pick half-size in pixels when the caller gives no tolerance.
constexpr double cDisplayPickPixels = 4;

// Adds the ids of Found to Selections for Display, in the set's order.
void AddDisplayHits(TDisplay* Display, TEntities& Found, TSelections* Selections) {
    // Ids are positive, so the first value that is not ends the walk. The set keeps the walking
    // position itself.
    for (int64_t id = Found.FirstId(); id > 0; id = Found.NextId()) Selections->Add(Display, id);
}

}  // namespace

// Half the drawn width in project units, so that a click on the rim of a thick line or a large
// symbol still hits it. Areas are measured by their outline pen; feature types not listed give 0.
// It uses the style unchecked, so the caller must make sure there is one, as SearchEntitiesAt
// does.
double TDisplay::HitHalfWidth(const TDrawContext* Context) const {
    TStyleElementType kind;
    switch (FeatureType()) {
        case TFeatureType::ftArea:
        case TFeatureType::ftLines:
            kind = TStyleElementType::etPen;
            break;
        case TFeatureType::ftText:
            kind = TStyleElementType::etFont;
            break;
        case TFeatureType::ftSymbol:
            kind = TStyleElementType::etSymbol;
            break;
        default:
            return 0;
    }
    return FNewStyle->GetWidth(kind, TSizeType::stProjUnits, Context) / 2;
}

// Walks the groups recursively and lets the feature of each plain display do the geometric search.
// The caller's set collects the hits together with the display each was found through.
void TDisplay::SearchEntitiesAt(const TDrawContext* Context, const TDPoint& P, double Buffer, bool EdgesOnly,
                                bool EditableOnly, bool OnlyOne, TSelections* Selections) {
    if (!Selections || !CanSelect(Context)) return;
    // Tested at every level, so a group that is not editable hides its editable members from an
    // editable-only search.
    if (EditableOnly && !FIsEditable) return;
    if (FIsGroup) {
        for (int i = FChildDisplays->Count() - 1; i >= 0; --i) {
            TDisplay* child = FChildDisplays->GetItem(i);
            if (!child->IsVisible(Context, false, -10)) continue;
            child->SearchEntitiesAt(Context, P, Buffer, EdgesOnly, EditableOnly, OnlyOne, Selections);
            // Stops at the first member that gave a hit, leaving those below it unasked. The test
            // looks at the whole set, so a search for one entity must start with an empty
            // Selections; otherwise it ends after the first visible member.
            if (OnlyOne && Selections->Entities().Count() > 0) return;
        }
        return;
    }
    TCustomFeature* feature = Feature();
    if (!feature || !FNewStyle) return;
    TEntities found;
    // A zero buffer means the caller set no tolerance, and a fixed pixel distance is used. This
    // needs a scale; without one the search falls to the other branch with the buffer of 0.
    if (Buffer == 0 && Context && Context->XScaleFactor > 0) {
        // Dividing pixels by the scale gives map units: at 2 pixels per unit, 4 pixels become 2
        // units, so the pick rectangle is 4 units wide around P. A missing vertical scale takes
        // over the horizontal distance.
        const double dx = cDisplayPickPixels / Context->XScaleFactor;
        const double dy = Context->YScaleFactor > 0 ? cDisplayPickPixels / Context->YScaleFactor : dx;
        feature->GetEntitiesAt(TDRect(P.X - dx, P.Y - dy, P.X + dx, P.Y + dy), HitHalfWidth(Context), found, EdgesOnly,
                               OnlyOne, false);
    } else {
        // A tolerance given by the caller is used as it stands, without adding the drawn width.
        feature->GetEntitiesAt(P, Buffer, found, EdgesOnly, OnlyOne, false);
    }
    AddDisplayHits(this, found, Selections);
}

void TDisplay::GetEntitiesAt(const TDrawContext* Context, const TDPoint& P, double Buffer, bool EdgesOnly,
                             bool EditableOnly, TSelections* Selections) {
    SearchEntitiesAt(Context, P, Buffer, EdgesOnly, EditableOnly, false, Selections);
}

// Shares the group walk between the searches that differ just in the question put to the feature.
// Unlike SearchEntitiesAt it does not test visibility or editability, needs no style and does not
// stop at the first hit.
void TDisplay::ProbeMembers(const TDrawContext* Context, TSelections* Selections,
                            const std::function<void(TCustomFeature* Feature, TEntities& Found)>& Probe) {
    if (!Selections || !CanSelect(Context)) return;
    if (FIsGroup) {
        for (int i = FChildDisplays->Count() - 1; i >= 0; --i)
            FChildDisplays->GetItem(i)->ProbeMembers(Context, Selections, Probe);
        return;
    }
    TCustomFeature* feature = Feature();
    if (!feature) return;
    // A fresh set for each plain display keeps its hits apart, so they can be added under the
    // right display.
    TEntities found;
    Probe(feature, found);
    AddDisplayHits(this, found, Selections);
}

void TDisplay::GetEntitiesAt(const TDrawContext* Context, const TDPoint& P, double XBuffer, double YBuffer,
                             TSelections* Selections) {
    // The lambda captures by reference, which is fine because ProbeMembers calls it before
    // returning and does not keep it.
    ProbeMembers(Context, Selections, [&](TCustomFeature* Feature, TEntities& Found) {
        Feature->GetEntitiesAt(P, XBuffer, YBuffer, Found, false, false, false);
    });
}

void TDisplay::GetEntitiesIn(const TDrawContext* Context, const TDPoint& P, double Buffer, TSelections* Selections) {
    GetEntitiesIn(Context, P, Buffer, Buffer, Selections);
}

void TDisplay::GetEntitiesIn(const TDrawContext* Context, const TDPoint& P, double XBuffer, double YBuffer,
                             TSelections* Selections) {
    ProbeMembers(Context, Selections, [&](TCustomFeature* Feature, TEntities& Found) {
        Feature->GetEntitiesIn(P, XBuffer, YBuffer, Found, false);
    });
}

// Searches with the default pixel tolerance and stops at the topmost member with a hit, then loads
// the first entity found there. The selection set is temporary, so the entity is fetched again by
// its id.
TEntity* TDisplay::GetTopEntityAt(const TDrawContext* Context, const TDPoint& P) {
    TSelections found(Project());
    SearchEntitiesAt(Context, P, 0, false, false, true, &found);
    if (found.Count() > 0) {
        TSelection* first = found.GetItem(0);
        TGeoFeature* geo = first->GeoFeature();
        // A hit without a feature class gives null here; the entities of the set are not tried in
        // its place.
        return geo ? geo->GetEntity(first->FeatureId()) : nullptr;
    }
    return found.Entities().Count() > 0 ? found.Entities().First() : nullptr;
}

// Asks the classes in the order of AllGeoFeatures, and the first that knows the key wins. A blank
// entity is made and given the key; whether it is still empty afterwards tells if the key was
// found. The unique_ptr frees the misses, and release hands the hit to the caller.
TEntity* TDisplay::GetEntity(const std::string& Key) {
    for (TGeoFeature* geo : AllGeoFeatures()) {
        std::unique_ptr<TEntity> entity(geo->CreateEntity(std::string()));
        if (!entity) continue;
        entity->SetKey(Key);
        if (!entity->IsEmpty()) return entity.release();
    }
    return nullptr;
}

TEntity* TDisplay::GetEntityInside(const std::string& Key, TCoordList* AreaCoordList, double Buffer) {
    for (TGeoFeature* geo : AllGeoFeatures()) {
        std::unique_ptr<TEntity> entity(geo->CreateEntity(std::string()));
        if (!entity) continue;
        entity->SetKey(Key);
        // An entity that is empty or lies outside the area does not end the search, since a later
        // class may hold the same key inside it.
        if (entity->IsEmpty()) continue;
        TCoordList* points = entity->PointList();
        // Without an area, or for an entity without points, nothing matches; with a null
        // AreaCoordList the result is therefore null.
        if (points && AreaCoordList && points->IsInsidePolygon(AreaCoordList, Buffer)) return entity.release();
    }
    return nullptr;
}

// The entities are loaded just to learn their ids and freed again; the result holds pairs of class
// and id, at most one for each class.
std::unique_ptr<TEntities> TDisplay::GetEntitiesWithKey(const std::string& Key) {
    auto result = std::make_unique<TEntities>();
    for (TGeoFeature* geo : AllGeoFeatures()) {
        std::unique_ptr<TEntity> entity(geo->GetEntity(Key));
        if (entity && !entity->IsEmpty()) result->Add(geo, entity->GetId());
    }
    return result;
}

std::unique_ptr<TEntities> TDisplay::GetEntitiesWithKey(const std::string& Key, const TDRect& InsideRect) {
    auto result = std::make_unique<TEntities>();
    for (TGeoFeature* geo : AllGeoFeatures()) {
        std::unique_ptr<TEntity> entity(geo->GetEntity(Key));
        if (!entity || entity->IsEmpty()) continue;
        const TDRect b = entity->GetBoundsRect();
        // Two rectangles overlap when neither lies wholly beyond the other on either axis.
        // Touching counts: a right edge at 10 meets a left edge at 10. The bounds are compared,
        // not the shape, so an entity may be listed though its outline misses the rectangle.
        if (InsideRect.Right >= b.Left && InsideRect.Bottom >= b.Top && InsideRect.Left <= b.Right &&
            InsideRect.Top <= b.Bottom)
            result->Add(geo, entity->GetId());
    }
    return result;
}

std::unique_ptr<TEntities> TDisplay::GetEntitiesWithPartialKey(const std::string& Key) {
    auto result = std::make_unique<TEntities>();
    for (TGeoFeature* geo : AllGeoFeatures()) {
        TEntityAttributes* attributes = geo->Attributes();
        TEntityAttribute* keys = attributes && attributes->Count() > 0 ? attributes->GetItem(0) : nullptr;
        // Works on the index of the first attribute alone, so a class without that index adds
        // nothing.
        if (!keys || !keys->Indexed()) continue;
        int32_t from = 0, to = 0;
        keys->FindValue(Key, from, false);
        // Relies on the index being sorted: the matches form one run from the position of Key up
        // to, but not including, that of Key followed by z's. For Ma the run goes from Ma to
        // Mazzzzz, and Main and Market fall between them.
        keys->FindValue(Key + "zzzzz", to, false);
        THugeIntList& ids = keys->AttributeIndex();
        for (int32_t i = from; i < to; ++i) result->Add(geo, ids.Get(i));
    }
    return result;
}

}  // namespace tarvik
