// The zooms of a draw target to entities: one entity, a set, the entities with a key, an id,
// the selection. Each may first clear the tags and selections and may select and tag what it
// shows, in one selection bracket (so the owner hears of the change once), and then shows the
// entities' extent through ZoomToExtent, or their centre at a given scale.
#include "drawing/DrawTarget.h"

#include "drawing/MapView.h"
#include "features/Entities.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "project/Project.h"
#include "storage/RTree.h"
#include "symbology/Display.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace tarvik {

void TDrawTarget::TagEntities(TDisplay* Display, const std::function<TEntity*(bool First)>& Walk, bool Loads,
                              bool Tag, bool RemoveTags) {
    bool tagsChanged = false;
    {
        TSelectionsBracket bracket(*FSelections);
        if (RemoveTags) {
            tagsChanged = FTags->Count() > 0;
            FTags->Clear();
            FSelections->Clear();
        }
        if (Tag) {
            for (TEntity* e = Walk(true); e; e = Walk(false)) {
                TLoadedEntity loaded(Loads ? e : nullptr);
                // An entity already selected gets no second item and no second tag.
                if (TSelection* item = FSelections->Add(Display, e))
                    if (FTags->AddSelection(item)) tagsChanged = true;
            }
        }
    }
    // Tags notify nobody, and the same entity cleared and selected again may leave the
    // selection as it was: the map is asked to show the tags as they are now.
    if (tagsChanged) DoRepaint();
}

void TDrawTarget::ZoomToExtent(TDisplay* Display, TDRect R, double DefaultScale) {
    if (!FProject) return;
    if (Display) SetActiveView(Display->View());
    const bool small = R.Right - R.Left < 1e-8 && R.Bottom - R.Top < 1e-8;
    const double least = 100 * FProject->Accuracy();
    ExpandDRect(R, std::max((R.Right - R.Left) / 20, least), std::max((R.Bottom - R.Top) / 20, least));
    ZoomCoordRect(R.Left, R.Top, R.Right, R.Bottom);
    if (small && DefaultScale == 0) DefaultScale = 10000;
    // Never closer than DefaultScale; a point exactly at it.
    if (DefaultScale > FScale || (small && DefaultScale < FScale)) SetScale(DefaultScale);
}

bool TDrawTarget::ZoomEntity(TDisplay* Display, TEntity* Entity, bool Tag, bool RemoveTags, double DefaultScale) {
    if (!FProject || !Entity || Entity->IsEmpty()) return false;
    TagEntities(Display, [Entity](bool First) { return First ? Entity : nullptr; }, false, Tag, RemoveTags);
    ZoomToExtent(Display, Entity->GetBoundsRect(), DefaultScale);
    return true;
}

bool TDrawTarget::ZoomToEntity(TDisplay* Display, TEntity* Entity, bool Tag, bool RemoveTags, double DefaultScale) {
    return ZoomEntity(Display, Entity, Tag, RemoveTags, DefaultScale);
}

bool TDrawTarget::ZoomToEntity(TEntity* Entity, bool Tag, bool RemoveTags, double DefaultScale) {
    return ZoomEntity(nullptr, Entity, Tag, RemoveTags, DefaultScale);
}

bool TDrawTarget::ZoomEntities(TDisplay* Display, TEntities& Entities, bool Tag, bool RemoveTags,
                               double DefaultScale) {
    if (!FProject || Entities.Count() == 0) return false;
    TagEntities(Display, [&Entities](bool First) { return First ? Entities.First() : Entities.Next(); }, true, Tag,
                RemoveTags);
    ZoomToExtent(Display, Entities.GetBoundsRect(), DefaultScale);
    return true;
}

bool TDrawTarget::ZoomEntityKey(TDisplay* Display, const std::string& Key, bool Tag, bool RemoveTags,
                                double DefaultScale) {
    if (!FProject || !Display) return false;
    std::unique_ptr<TEntities> found = Display->GetEntitiesWithKey(Key);
    return found && ZoomEntities(Display, *found, Tag, RemoveTags, DefaultScale);
}

bool TDrawTarget::ZoomToEntity(TDisplay* Display, const std::string& Key, bool Tag, bool RemoveTags,
                               double DefaultScale) {
    return ZoomEntityKey(Display, Key, Tag, RemoveTags, DefaultScale);
}

bool TDrawTarget::ZoomToEntity(TGeoFeature* Feature, const std::string& Key, bool Tag, bool RemoveTags,
                               double DefaultScale) {
    if (!FProject || !Feature) return false;
    std::unique_ptr<TEntities> found(Feature->GetEntitiesWithKey(Key));
    return found && ZoomEntities(nullptr, *found, Tag, RemoveTags, DefaultScale);
}

bool TDrawTarget::ZoomToEntity(const std::string& ViewName, const std::string& DisplayName, const std::string& Key,
                               bool Tag, bool RemoveTags, double DefaultScale) {
    if (!FProject || !FProject->Views()) return false;
    TDisplay* display = nullptr;
    if (TMapView* view = FProject->Views()->GetByName(ViewName))
        display = view->GetDisplayByName(DisplayName);
    else if (FActiveView)
        display = FActiveView->GetDisplayByName(DisplayName);
    else
        display = FProject->Views()->GetDisplayByName(DisplayName);
    return display && ZoomToEntity(display, Key, Tag, RemoveTags, DefaultScale);
}

bool TDrawTarget::ZoomToEntity2(const std::string& /*ViewName*/, const std::string& FeatureName,
                                const std::string& Key, bool Tag, bool RemoveTags, double DefaultScale) {
    if (!FProject || !FProject->GeoFeatures()) return false;
    auto* feature = FProject->GeoFeatures()->GetByName(FeatureName, false);
    return feature && ZoomToEntity(feature, Key, Tag, RemoveTags, DefaultScale);
}

bool TDrawTarget::ZoomEntityId(TGeoFeature* FeatureClass, int64_t Id, bool Tag, bool RemoveTags,
                               double DefaultScale) {
    if (!FProject || !FeatureClass) return false;
    TLoadedEntity entity(FeatureClass->GetEntity(Id));
    return ZoomEntity(nullptr, entity.Get(), Tag, RemoveTags, DefaultScale);
}

bool TDrawTarget::ZoomEntityId(TDisplay* Display, int32_t Id, bool Tag, bool RemoveTags, double DefaultScale) {
    if (!FProject || !Display || !Display->Feature()) return false;
    TLoadedEntity entity(Display->Feature()->GetEntity(static_cast<int64_t>(Id)));
    return ZoomEntity(Display, entity.Get(), Tag, RemoveTags, DefaultScale);
}

bool TDrawTarget::ZoomToSelection(double Scale) {
    return ZoomEntities(nullptr, FSelections->Entities(), false, false, Scale);
}

bool TDrawTarget::ZoomEntityScale(TDisplay* Display, TEntity* Entity, bool Tag, bool RemoveTags, double Scale) {
    if (!FProject || !Display || !Entity || Entity->IsEmpty()) return false;
    TagEntities(Display, [Entity](bool First) { return First ? Entity : nullptr; }, false, Tag, RemoveTags);
    SetActiveView(Display->View());
    const TDRect r = Entity->GetBoundsRect();
    ZoomCoordPointScale((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2, Scale, true);
    return true;
}

bool TDrawTarget::ZoomEntityIdScale(TDisplay* Display, int32_t Id, bool Tag, bool RemoveTags, double Scale) {
    if (!FProject || !Display || !Display->Feature()) return false;
    TLoadedEntity entity(Display->Feature()->GetEntity(static_cast<int64_t>(Id)));
    return ZoomEntityScale(Display, entity.Get(), Tag, RemoveTags, Scale);
}

bool TDrawTarget::ZoomEntityKeyScale(TDisplay* Display, const std::string& Key, bool Tag, bool RemoveTags,
                                     double Scale) {
    if (!FProject || !Display) return false;
    if (Display->IsGroup()) return ZoomKeyInGroup(Display->ChildDisplays(), Key, Tag, RemoveTags, Scale);
    TCustomFeature* feature = Display->Feature();
    if (!feature) return false;
    TLoadedEntity entity(feature->CreateEntity(Key));
    return ZoomEntityScale(Display, entity.Get(), Tag, RemoveTags, Scale);
}

bool TDrawTarget::ZoomKeyInGroup(TDisplays* Displays, const std::string& Key, bool Tag, bool RemoveTags,
                                 double Scale) {
    if (!Displays) return false;
    // The members of the group and of the groups inside it, in drawing order.
    std::vector<TDisplay*> members;
    std::function<void(TDisplays*)> collect = [&](TDisplays* List) {
        for (int i = 0; i < List->Count(); ++i) {
            TDisplay* child = List->GetItem(i);
            if (child->IsGroup()) {
                if (child->ChildDisplays()) collect(child->ChildDisplays());
            } else {
                members.push_back(child);
            }
        }
    };
    collect(Displays);
    // Members showing queries of one class all hold the key: the entity belongs to the member
    // whose query filed it. A member without a filled query (a plain class) takes it only when
    // no query claims it, and the first member holding the key when every query denies it.
    TDisplay* plain = nullptr;
    TDisplay* any = nullptr;
    for (TDisplay* child : members) {
        // A query stands for its feature class.
        TGeoFeature* feature = child->GeoFeature();
        if (!feature) continue;
        TLoadedEntity entity(feature->CreateEntity(Key));
        if (!entity.Get() || entity.Get()->IsEmpty()) continue;
        if (!any) any = child;
        TCustomFeature* shown = child->Feature();
        TRTree* filed = shown && shown != feature ? shown->RTree() : nullptr;
        if (!filed) {
            if (!plain) plain = child;
            continue;
        }
        if (filed->Contains(entity.Get()->StoredId()) && ZoomEntityScale(child, entity.Get(), Tag, RemoveTags, Scale))
            return true;
    }
    for (TDisplay* child : {plain, any}) {
        if (!child) continue;
        TLoadedEntity entity(child->GeoFeature()->CreateEntity(Key));
        if (entity.Get() && ZoomEntityScale(child, entity.Get(), Tag, RemoveTags, Scale)) return true;
    }
    return false;
}

}  // namespace tarvik
