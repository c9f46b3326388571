// How a display refers to its feature, its style and another project. The references are
// stored as ids and a location; what cannot be resolved while the project is read is resolved
// on first use, and a failure is remembered so that a missing project is not asked for again.
#include "symbology/Display.h"

#include "crs/CustomProjection.h"
#include "features/CustomFeatures.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "platform/rtl/ScopeGuard.h"
#include "project/EngineRoutines.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "symbology/GeoQueries.h"
#include "symbology/Style.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace tarvik {

// Binds a display to its feature, its style and the other project these may come from. SetFeature
// hands the feature's project to SetExternalProject, which sets or clears FIsExternalFeature, and
// that flag decides in which project later ids are looked up. The const getters Feature, NewStyle
// and ExternalProject cast const away and go through Resolve methods, which return the bound
// object or look it up and pass it to the ordinary setter. Setters reference the new object before
// releasing the old one. A style is resolved after the feature, because a foreign style stays
// uncopied only beside a feature of its own project.
bool TDisplay::MustConvertFrom(TProject* Other) const {
    if (!Project() || !Other || Other == Project()) return false;
    TCustomProjection* own = Project()->Projection();
    TCustomProjection* other = Other->Projection();
    return own && other && own->MustConvert(*other);
}

// ---- the feature ----

void TDisplay::SetFeature(TCustomFeature* Value) {
    if (Value == FFeature) return;
    if (!FFeature && FIsExternalFeature && Value && Value->Project() != Project() &&
        Value->GetId() == FExternalFeatureId && FExternalProject) {
        // Lazy resolution of a feature of the other project: taken as it is, no change.
        Value->Reference();
        FFeature = Value;
        FMustConvert = MustConvertFrom(Value->Project());
    } else {
        // Remembered before the exchange, since the legend rule below applies only to a display
        // that had no feature until now.
        const bool hadFeature = FFeature != nullptr;
        TCustomFeature* old = std::exchange(FFeature, nullptr);
        if (Value) {
            // Must precede the next line, which reads the FIsExternalFeature flag set here. A null
            // feature skips this block, so clearing the feature leaves the external project and
            // its flag in place.
            SetExternalProject(Value->Project());
            FMustConvert = FIsExternalFeature && MustConvertFrom(Value->Project());
            Value->Reference();
            FFeature = Value;
        }
        if (old) old->Release();
        if (!FDestroying && !Loading()) {
            // Replaces only a missing style or one named "Default"; a style with another name
            // survives a change of feature.
            if (FFeature && (!FNewStyle || FNewStyle->GetName() == "Default"))
                SetNewStyle(DefaultStyleOf(FFeature), false, false);
            if (!hadFeature && FFeature && FFeature->GetAllowedTypes() == TFeatureTypes5{TFeatureType5::ft5Raster} &&
                !FShowPolysForRaster)
                FInLegend = false;
        }
        if (!FDestroying && !(FFeature && FFeature->TempFeature())) Changed();
    }
    // Temporary child queries make the child displays temporary too, both the list and each item
    // in it.
    if (auto* query = dynamic_cast<TGeoQuery*>(FFeature); query && query->ChildQueries()->Temporary()) {
        FChildDisplays->SetTemporary(true);
        for (int i = 0; i < FChildDisplays->Count(); ++i) FChildDisplays->GetItem(i)->SetTemporary(true);
    }
    // Keeps a copy so that AllowedTypes can still answer while no feature is bound.
    if (FFeature && !Loading()) FAllowedTypes = FFeature->GetAllowedTypes();
    FExternalFeatureNotFound = false;
}

TCustomFeature* TDisplay::Feature() const { return const_cast<TDisplay*>(this)->ResolveFeature(); }

TCustomFeature* TDisplay::ResolveFeature() {
    if (FFeature || !FIsExternalFeature || FExternalFeatureNotFound) return FFeature;
    // The id normally matches FExternalFeatureId, so SetFeature takes its lazy branch: nothing is
    // signalled as changed and no default style is assigned.
    if (TProject* other = ResolveExternalProject())
        if (TCustomFeature* found = other->GeoFeatures()->GetById(FExternalFeatureId)) SetFeature(found);
    // Also reached when the project itself could not be opened. Later calls then return at once,
    // until SetFeature or another setter path resets the flag.
    if (!FFeature) FExternalFeatureNotFound = true;
    return FFeature;
}

// Answers from the stored id without resolving, so asking for the id does not open the other
// project.
int32_t TDisplay::GetFeatureId() const {
    if (FFeature) return FFeature->GetId();
    return FIsExternalFeature ? FExternalFeatureId : -1;
}

void TDisplay::SetFeatureId(int32_t Value) { BindFeatureById(Value, FExternalFeatureId, false); }

// The feature class (or query) with that id in the project the display shows: the external one
// when it is open, none while it is not; its own otherwise.
void TDisplay::BindFeatureById(int32_t Value, int32_t& ExternalId, bool Query) {
    // Zero and negative ids are ignored, so the -1 that the id getters return for "none" leaves
    // the present binding alone.
    if (Value <= 0 || !Project()) return;
    TProject* where = FIsExternalFeature ? FExternalProject : Project();
    // Stored before the lookup: with the other project still closed, nothing is found below, and a
    // feature id kept here is what ResolveFeature searches for later.
    if (FIsExternalFeature) ExternalId = Value;
    TCustomFeature* found = nullptr;
    if (where)
        found = Query ? where->GeoFeatures()->GetGeoQueryById(Value)
                      : static_cast<TCustomFeature*>(where->GeoFeatures()->GetGeoFeatureById(Value));
    SetFeature(found);
}

int32_t TDisplay::GetQueryId() const {
    if (dynamic_cast<TGeoQuery*>(FFeature)) return FFeature->GetId();
    return FIsExternalFeature ? FExternalQueryId : -1;
}

void TDisplay::SetQueryId(int32_t Value) { BindFeatureById(Value, FExternalQueryId, true); }

TFeatureTypes5 TDisplay::AllowedTypes() const {
    if (!FFeature) return FAllowedTypes;
    return AllowedTypesOf(FFeature->GetAllowedTypes());
}

// A group without its own feature takes the type its children agree on. Undetermined children are
// skipped: undetermined, A, A gives A, while A, B gives undetermined. Nested groups are covered by
// the recursion.
TFeatureType TDisplay::FeatureType() const {
    if (FFeature) return FFeature->GetFeatureType();
    if (!FIsGroup || FChildDisplays->Count() == 0) return TFeatureType::ftUndetermined;
    TFeatureType common = FChildDisplays->GetItem(0)->FeatureType();
    for (int i = 1; i < FChildDisplays->Count(); ++i) {
        const TFeatureType kind = FChildDisplays->GetItem(i)->FeatureType();
        if (common == TFeatureType::ftUndetermined)
            common = kind;
        else if (kind != TFeatureType::ftUndetermined && kind != common)
            return TFeatureType::ftUndetermined;
    }
    return common;
}

// Goes through Feature(), so this call may open the other project.
TGeoFeature* TDisplay::GeoFeature() const {
    TCustomFeature* feature = Feature();
    return feature ? feature->GetGeoFeature() : nullptr;
}

// ---- the style ----

void TDisplay::SetNewStyle(TNewStyle* Value, bool Cascade, bool SetAsDefault) {
    // Assigning the style already held ends here, so even with Cascade the children are not
    // touched.
    if (Value == FNewStyle) return;
    FIsExternalStyle = false;
    bool signal = true;
    TNewStyle* style = Value;
    if (Value && Value->Project() != Project()) {
        if (FIsExternalFeature && FFeature && Value->Project() == FFeature->Project()) {
            FIsExternalStyle = true;
            // The first style attached from the feature's project counts as resolving a stored
            // reference, not as a change; replacing an existing style does signal.
            signal = FNewStyle != nullptr;
        } else if (Project()) {
            // A style from any other foreign project is copied into the display's own project, and
            // the copy is what gets referenced.
            style = Project()->NewStyles()->CopyStyle(Value, true);
        }
    }
    if (style) style->Reference();
    TNewStyle* old = std::exchange(FNewStyle, style);
    if (old) old->Release();
    // The feature takes the style as its default only when both belong to the same project.
    if (!Loading() && SetAsDefault && FFeature && style && FFeature->Project() == style->Project())
        FFeature->ApplyDefaultStyle(style, false);
    if (signal && !FDestroying) Changed();
    if (!Cascade || !FNewStyle) return;
    const int n = FChildDisplays->Count();
    FChildDisplays->BeginUpdate();
    TScopeGuard endUpdate([this] { FChildDisplays->EndUpdate(); });
    for (int i = 0; i < n; ++i) {
        TDisplay* child = FChildDisplays->GetItem(i);
        // Without child styles every child shares this style, and none sets it as a default.
        // Otherwise a child's style is chosen by name and relative position: five children get 0,
        // 0.25, 0.5, 0.75 and 1. The max keeps a single child from dividing by zero and gives it
        // 0.
        if (FNewStyle->ChildStyles()->Count() == 0)
            child->SetNewStyle(FNewStyle, true, false);
        else
            child->SetNewStyle(FNewStyle->GetChildStyle(child->GetName(), double(i) / std::max(n - 1, 1)), true,
                               SetAsDefault);
    }
    endUpdate.Run();
}

TNewStyle* TDisplay::NewStyle() const { return const_cast<TDisplay*>(this)->ResolveStyle(); }

TNewStyle* TDisplay::ResolveStyle() {
    if (FNewStyle) return FNewStyle;
    if (FIsExternalStyle) {
        // The feature first: a style of the other project is kept only beside its feature.
        ResolveFeature();
        if (TProject* other = ResolveExternalProject())
            if (TNewStyle* style = other->NewStyles()->GetById(FExternalStyleId)) SetNewStyle(style, false, false);
    }
    // Falls back to the own project's default style. Once it is attached, later calls return at
    // the first line.
    if (!FNewStyle && Project()) SetNewStyle(Project()->NewStyles()->DefaultStyle(), false, false);
    return FNewStyle;
}

int32_t TDisplay::GetNewStyleId() const {
    if (FNewStyle) return FNewStyle->GetId();
    return FIsExternalStyle ? FExternalStyleId : -1;
}

void TDisplay::SetNewStyleId(int32_t Value) {
    if (!Project()) return;
    if (FIsExternalStyle) {
        FExternalStyleId = Value;
        // With the other project closed only the id is kept, and ResolveStyle looks it up later.
        if (FExternalProject)
            if (TNewStyle* style = FExternalProject->NewStyles()->GetById(Value)) SetNewStyle(style, false, false);
        return;
    }
    SetNewStyle(Project()->NewStyles()->GetById(Value), false, false);
}

// ---- the other project ----

void TDisplay::SetExternalProject(TProject* Value) {
    if (Value == FExternalProject) return;
    FExternalProjectNotFound = false;
    TProject* old = std::exchange(FExternalProject, nullptr);
    // Null and the display's own project both mean a local feature, so the flag and the location
    // are cleared together.
    if (Value && Value != Project()) {
        Value->Reference();
        FExternalProject = Value;
        FExternalProjectLocation = Value->Location();
        FIsExternalFeature = true;
    } else {
        FIsExternalFeature = false;
        FExternalProjectLocation.clear();
    }
    if (old) TProject::Release(old);
}

std::string TDisplay::CheckedLocation() {
    const std::string answer = Projects().CheckFileLocation(FExternalProjectLocation, true, std::string());
    // An empty answer keeps the stored location, so a failed check does not lose the reference.
    if (!answer.empty() && answer != FExternalProjectLocation) {
        FExternalProjectLocation = answer;
        // The new place is part of the project even while it is read.
        Changed(ClassInfo(), true);
    }
    return answer;
}

TProject* TDisplay::ExternalProject() const { return const_cast<TDisplay*>(this)->ResolveExternalProject(); }

TProject* TDisplay::ResolveExternalProject() {
    if (FExternalProject || FExternalProjectLocation.empty() || FExternalProjectNotFound || !Project())
        return FExternalProject;
    CheckedLocation();
    // The list belongs to the own project and is shared by its displays: a location one display
    // has tried is not opened again by another, though a project found open is still used.
    TStrings* tried = Project()->ExternalProjects();
    TProject* open = Projects().GetByLocation(FExternalProjectLocation);
    if (tried->IndexOf(FExternalProjectLocation) < 0) {
        // Added before the attempt, so a failed opening counts as tried as well.
        tried->Add(FExternalProjectLocation);
        if (!open) {
            try {
                open = Projects().AddLocation(FExternalProjectLocation, true, std::string());
            } catch (const std::exception&) {
                // A failure to open is treated like a missing project here;
                // SetExternalProjectLocation lets the exception reach its caller.
                open = nullptr;
            }
            if (!open) FExternalProjectNotFound = true;
        }
    }
    if (open) SetExternalProject(open);
    return FExternalProject;
}

std::string TDisplay::GetExternalProjectLocation() const {
    if (!FIsExternalFeature) return std::string();
    const std::string location = FExternalProject ? FExternalProject->Location() : FExternalProjectLocation;
    // Given relative to the own project's location; SetExternalProjectLocation turns it back into
    // an absolute path.
    return Project() && !location.empty() ? MakeRelativePath(Project()->Location(), location) : location;
}

void TDisplay::SetExternalProjectLocation(const std::string& Value) {
    if (!Project()) return;
    // Outside loading the project is opened and bound at once. While loading, the location is
    // recorded first and opening may be put off.
    if (!Loading()) {
        if (Value.empty()) {
            SetExternalProject(nullptr);
            return;
        }
        const std::string location = MakeAbsolutePath(Project()->Location(), Value);
        TProject* open = Projects().GetByLocation(location);
        if (!open) open = Projects().AddLocation(location, true, std::string());
        SetExternalProject(open);
        return;
    }
    if (Value.empty()) return;
    // Set before any project is open, so that feature ids assigned afterwards are stored as
    // external ones.
    FIsExternalFeature = true;
    FExternalProjectLocation = MakeAbsolutePath(Project()->Location(), Value);
    // With delayed opening the recorded location is enough; ResolveExternalProject opens it on
    // first use.
    if (Project()->DelayedOpenExternal()) return;
    TStrings* tried = Project()->ExternalProjects();
    if (tried->IndexOf(FExternalProjectLocation) >= 0) {
        if (TProject* open = Projects().GetByLocation(FExternalProjectLocation)) SetExternalProject(open);
        return;
    }
    const std::string before = FExternalProjectLocation;
    if (CheckedLocation().empty()) return;
    // CheckedLocation may have moved the location to a place already tried under its new path, so
    // the list is asked a second time.
    if (FExternalProjectLocation != before && tried->IndexOf(FExternalProjectLocation) >= 0) {
        if (TProject* open = Projects().GetByLocation(FExternalProjectLocation)) {
            SetExternalProject(open);
            return;
        }
    }
    const std::string location = FExternalProjectLocation;
    TProject* open = Projects().GetByLocation(location);
    if (!open) open = Projects().AddLocation(location, true, std::string());
    if (!open) return;
    // Unlike in ResolveExternalProject, the location is listed only after the project was
    // obtained, so a failure here leaves a later attempt possible.
    tried->Add(location);
    SetExternalProject(open);
}

}  // namespace tarvik
