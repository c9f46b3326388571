// Whole feature classes copied into a collection (with their child classes, detail tables and
// thematic queries), a thematic query's entities taken into a feature class of their own, and
// the design tree's drop of feature classes and queries onto a collection.
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"

#include "core/ProgressTimer.h"
#include "features/MapTable.h"
#include "platform/rtl/ScopeGuard.h"
#include "project/MapInterface.h"
#include "features/Entities.h"
#include "features/Entity.h"
#include "geometry/PointList.h"
#include "platform/os/UIServices.h"
#include "project/Project.h"
#include "symbology/GeoQueries.h"

#include <memory>
#include <string>
#include <vector>

namespace tarvik {

void TGeoFeatures::CopyFeatures(TGeoFeatures* Features) {
    if (!Features) return;
    int64_t count = 0;
    // Counted before any copying, so that the progress task knows its total from the start.
    for (int i = 0; i < Features->Count(); ++i) count += Features->GetItem(i)->GetEntityCount(true);
    TProgressTask progress(count, std::string("Copying features") + "...");
    // Escape is looked at between classes; those already copied stay. The overload used here
    // starts with fresh answers, so each name clash at this level is asked about separately.
    for (int i = 0; i < Features->Count() && !ProgressTimer().Escape(); ++i)
        CopyFeature(Features->GetItem(i), std::string(), true);
}

TGeoFeature* TGeoFeatures::CopyFeature(TGeoFeature* Feature, const std::string& AsName, bool WithEntities) {
    files::TUserAction dup1 = files::uaAsk;
    TDupAction dup2 = TDupAction::dupAsk;
    return CopyFeature(Feature, AsName, WithEntities, dup1, dup2);
}

// DupAction1 and DupAction2 go in and out: a caller that passes the same variables for several
// classes has the user's first answer reused for the rest. The result is the class copied into, or
// the existing class when the copy was cancelled.
TGeoFeature* TGeoFeatures::CopyFeature(TGeoFeature* Feature, const std::string& AsName, bool WithEntities,
                                       files::TUserAction& DupAction1, TDupAction& DupAction2) {
    if (!Feature) return nullptr;
    // Unlike the two duplicate answers, these start afresh for each class copied.
    files::TUserAction tables = files::uaAsk, projection = files::uaYes, images = files::uaYes,
                       overwrite = files::uaAsk;
    BeginUpdate();
    // The guard ends the update on every way out, including the cancel returns and the exception
    // below.
    TScopeGuard endUpdate([this] { EndUpdate(); });
    const std::string name = AsName.empty() ? Feature->GetName() : AsName;
    TGeoFeature* target = nullptr;
    if (TGeoFeature* existing = GetByName(name, false)) {
        if (DupAction1 == files::uaAsk) {
            const TModalResult r = MessageDlg("Copy features into feature classes with same name? (e.g. \"" +
                                                  Feature->GetPath() + "\" into \"" + existing->GetPath() +
                                                  "\"?). Select [No] to create new feature classes.",
                                              mtConfirmation, mbYesNoCancel);
            // Closing the question without choosing counts as cancel. Nothing is copied, and the
            // answer stays in DupAction1, so a later clash returns here without asking.
            if (r != mrYes && r != mrNo) {
                DupAction1 = files::uaCancel;
                return existing;
            }
            DupAction1 = r == mrYes ? files::uaYes : files::uaNo;
        }
        // Yes merges into the class that is there; No creates one under a unique name with the
        // source class as its model.
        if (DupAction1 == files::uaYes) target = existing;
        else if (DupAction1 == files::uaNo) target = New(GetUniqueName(name, false), Feature);
        else return existing;
    }
    if (!target) target = New(name, Feature);
    if (!target->CanAccept(Feature))
        throw EMapError(target->GetName() + " cannot accept features of " + Feature->GetName());
    target->BeginUpdate();
    // Declared after the collection's guard and so run before it: the target's update closes
    // first, then the collection's.
    TScopeGuard endTarget([target] { target->EndUpdate(); });
    if (WithEntities) {
        // Child classes come first and recurse through CopyFeatures, so a whole tree is copied
        // below the target.
        if (Feature->ChildFeatures() && Feature->ChildFeatures()->Count() > 0)
            target->ChildFeatures()->CopyFeatures(Feature->ChildFeatures());
        // A group, or a class whose type is not yet determined, takes no entities itself.
        if (!target->GetIsGroup() && target->GetFeatureType() != TFeatureType::ftUndetermined)
            target->CopyEntities(Feature, true, false, DupAction2, tables, projection, images, overwrite);
    }
    // Detail tables and thematic queries are carried over even when WithEntities is false.
    if (target->DetailTables() && Feature->DetailTables()) target->DetailTables()->Assign(Feature->DetailTables());
    if (target->GeoQueries() && Feature->GeoQueries()) target->GeoQueries()->Assign(Feature->GeoQueries());
    return target;
}

// Fills an empty class only; one that already holds something is left as it is. A query with child
// queries becomes a group with one class for each child, filled by recursion, and no entities are
// taken for the parent query itself.
void TGeoFeature::ExtractEntities(TGeoQuery* Query) {
    if (!Query || !IsEmpty()) return;
    if (Query->ChildQueries() && Query->ChildQueries()->Count() > 0) {
        SetIsGroup(true);
        for (int i = 0; i < Query->ChildQueries()->Count(); ++i) {
            TGeoQuery* child = Query->ChildQueries()->GetItem(i);
            TGeoFeature* f = ChildFeatures()->New(child->GetName(), child->GetFeatureType(), false, nullptr);
            f->ExtractEntities(child);
        }
        return;
    }
    TGeoFeature* source = Query->GetGeoFeature();
    if (!source) return;
    TProgressTask progress(100, "Extracting features from \"" + Query->GetPath() + "\"...");
    std::unique_ptr<TEntities> found = Query->GetEntities();
    // An id of zero or less ends the walk.
    for (int64_t id = found->FirstId(source); id > 0; id = found->NextId()) {
        std::unique_ptr<TEntity> e(source->GetEntity(id));
        if (!e) continue;
        const std::string key = e->GetKey();
        // Keys stay unique in the new class: if two found entities share the key "A", the first is
        // copied and the second is passed over.
        if (ContainsEntity(key)) continue;
        std::unique_ptr<TEntity> copy(CreateEntity(key));
        // The copy is owned here, so one without a point list is simply dropped unsaved.
        if (!copy || !copy->PointList()) continue;
        if (e->PointList()) copy->PointList()->Assign(e->PointList());
        copy->SetLabelStr(e->GetLabelStr());
        copy->Save(true, true, true, true);
    }
    // Built once after all entities are saved, not kept up entity by entity.
    CreateGridIndex();
}

// One unfit item refuses the whole drop: a class already in this collection, or a query of another
// project. Other kinds of object do not stop the drop, and DragDrop passes over them.
bool TGeoFeatures::DragAccept(const std::vector<TObject*>& Source, bool AsChild) const {
    if (!AsChild) return false;
    for (TObject* o : Source) {
        if (auto* f = dynamic_cast<TGeoFeature*>(o); f && f->Project() == Project() && f->GetCollection() == this)
            return false;
        if (auto* q = dynamic_cast<TGeoQuery*>(o); q && q->Project() != Project()) return false;
    }
    return true;
}

void TGeoFeatures::DragDrop(const std::vector<TObject*>& Source, bool AsChild) {
    (void)AsChild;
    files::TUserAction dup1 = files::uaAsk;
    TDupAction dup2 = TDupAction::dupAsk;
    int64_t count = 0;
    // Only classes from other projects count towards the progress total.
    for (TObject* o : Source)
        if (auto* f = dynamic_cast<TGeoFeature*>(o); f && f->Project() != Project()) count += f->GetEntityCount(true);
    TProgressTask progress(count, std::string("Copying features") + "...");
    for (TObject* o : Source) {
        if (auto* f = dynamic_cast<TGeoFeature*>(o)) {
            if (f->Project() == Project()) {
                if (f->GetCollection() == this) continue;
                if (GetByName(f->GetName(), false)) {
                    CopyFeature(f, std::string(), true, dup1, dup2);
                    f->Delete();
                } else {
                    // Within one project and without a name clash the class itself moves and no
                    // entities are copied. Sort then puts it in its place among the others.
                    f->SetCollection(this);
                    Sort();
                }
            } else {
                // A source project that does not allow exports ends the whole drop, not just this
                // item; items handled before it stay.
                if (f->Project() && !f->Project()->CapabilitySupported(TCapability::capExport)) {
                    ShowMessage("The security feature of this map indicates that exports are not allowed.");
                    return;
                }
                CopyFeature(f, std::string(), true);
                if (ProgressTimer().Escape()) return;
            }
        } else if (auto* q = dynamic_cast<TGeoQuery*>(o); q && q->Project() == Project()) {
            // The query becomes a new class with its own name, type and default style; its
            // entities are then copied by ExtractEntities.
            TGeoFeature* f = New(q->GetName(), q->GetFeatureType(), false, nullptr);
            f->SetDefaultStyle(q->DefaultStyle());
            f->ExtractEntities(q);
        }
    }
}

}  // namespace tarvik
