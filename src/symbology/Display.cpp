/*
 * Implements the displays of a map: a tree in which a display shows one feature in one style and,
 * as a group, holds a list of further displays. Properties reach the object through the class
 * registration, and its setters store a value, report the change and, for many options of a group,
 * hand the value down to the members. Updates run in brackets that also open and close a display
 * update on the project, so Begin must be matched by End or Cancel. Groups are built from a
 * feature's members by Assign and later reconciled by UpdateGroup. The collecting and searching
 * methods walk the tree depth first, the list and the display calling each other in turn.
 */
#include "symbology/Display.h"

#include "drawing/MapView.h"
#include "features/CustomFeatures.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "features/MapTable.h"
#include "platform/os/DynamicLibrary.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/HandlerList.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/TypInfo.h"
#include "project/EngineRoutines.h"
#include "project/Project.h"
#include "symbology/GeoQueries.h"
#include "symbology/Style.h"

#include <algorithm>
#include <cmath>

namespace tarvik {

// The order of these properties is the order of the project file; reading relies on it (the
// external flags and location before the ids, LabelFieldName before DrawAutoText).
TARVIK_REGISTER_CLASS(TDisplay, TProjectObject) {
    c.Property("Id", &TProjectObject::GetId, &TProjectObject::SetId);
    c.Property("Name", &TDisplay::GetName, &TDisplay::SetName);
    c.Property("IsGroup", &TDisplay::IsGroup, &TDisplay::SetIsGroup);
    c.Set<EStyleVisibility>("Visibility", &TDisplay::VisibilityMask, &TDisplay::SetVisibilityMask);
    c.Property("MinScale", &TDisplay::MinScale, &TDisplay::SetMinScale);
    c.Property("MaxScale", &TDisplay::MaxScale, &TDisplay::SetMaxScale);
    c.Property("MaxDensity", &TDisplay::MaxDensity, &TDisplay::SetMaxDensity);
    c.Set<TFeatureType5>("AllowedTypes", &TDisplay::AllowedTypesMask, &TDisplay::SetAllowedTypesMask);
    c.Property("DrawTags", &TDisplay::DrawTags, &TDisplay::SetDrawTags);
    c.Property("Alpha", &TDisplay::Alpha, &TDisplay::SetAlpha);
    c.Property("ChildDisplays", &TDisplay::ChildDisplays);
    c.Property("IsExpanded", &TDisplay::IsExpanded, &TDisplay::SetIsExpanded);
    c.Property("IsTagged", &TDisplay::IsTagged, &TDisplay::SetIsTagged);
    c.Property("IsExternalFeature", &TDisplay::IsExternalFeature, &TDisplay::SetIsExternalFeature);
    c.Property("IsExternalStyle", &TDisplay::IsExternalStyle, &TDisplay::SetIsExternalStyle);
    c.Property("ExternalProjectLocation", &TDisplay::GetExternalProjectLocation,
               &TDisplay::SetExternalProjectLocation);
    c.Property("FeatureId", &TDisplay::GetFeatureId, &TDisplay::SetFeatureId);
    c.Property("QueryId", &TDisplay::GetQueryId, &TDisplay::SetQueryId);
    c.Property("NewStyleId", &TDisplay::GetNewStyleId, &TDisplay::SetNewStyleId);
    c.Property("IsTaggable", &TDisplay::IsTaggable, &TDisplay::SetIsTaggable).Default(1);
    c.Property("IsSelectable", &TDisplay::IsSelectable, &TDisplay::SetIsSelectable).Default(1);
    c.Property("IsLocateable", &TDisplay::IsLocateable, &TDisplay::SetIsLocateable).Default(1);
    c.Property("IsEditable", &TDisplay::IsEditable, &TDisplay::SetIsEditable).Default(1);
    c.Property("LocateByKey", &TDisplay::LocateByKey, &TDisplay::SetLocateByKey).Default(1);
    c.Property("LocateByDistance", &TDisplay::LocateByDistance, &TDisplay::SetLocateByDistance).Default(0);
    c.Property("LocateIntersection", &TDisplay::LocateIntersection, &TDisplay::SetLocateIntersection).Default(0);
    c.Property("InLegend", &TDisplay::InLegend, &TDisplay::SetInLegend).Default(1);
    c.Property("MembersInLegend", &TDisplay::MembersInLegend, &TDisplay::SetMembersInLegend).Default(1);
    c.Property("LegendDescript", &TDisplay::LegendDescript, &TDisplay::SetLegendDescript);
    c.Property("LegendColumnBreak", &TDisplay::LegendColumnBreak, &TDisplay::SetLegendColumnBreak);
    c.Property("TagDisplayFields", &TDisplay::TagDisplayFields, &TDisplay::SetTagDisplayFields);
    c.Property("TagShowFieldName", &TDisplay::TagShowFieldName, &TDisplay::SetTagShowFieldName);
    c.Property("TagActionDocument", &TDisplay::TagActionDocument, &TDisplay::SetTagActionDocument);
    c.Property("TagActionModule", &TDisplay::TagActionModule, &TDisplay::SetTagActionModule);
    c.Property("InfoDisplayFields", &TDisplay::InfoDisplayFields, &TDisplay::SetInfoDisplayFields);
    c.Property("LabelFieldName", &TDisplay::LabelFieldName, &TDisplay::SetLabelFieldName);
    c.Property("DrawAutoText", &TDisplay::DrawAutoText, &TDisplay::SetDrawAutoText);
    c.Property("AutoLabels", &TDisplay::AutoLabels, &TDisplay::SetAutoLabels);
    c.Property("AllowOverlappingLabels", &TDisplay::AllowOverlappingLabels, &TDisplay::SetAllowOverlappingLabels);
    c.Property("TightLabels", &TDisplay::TightLabels, &TDisplay::SetTightLabels);
    c.Property("OrientedLabels", &TDisplay::OrientedLabels, &TDisplay::SetOrientedLabels).Default(1);
    c.Property("LabelInvisibleFeatures", &TDisplay::LabelInvisibleFeatures, &TDisplay::SetLabelInvisibleFeatures);
    c.Property("LabelPriority", &TDisplay::LabelPriority, &TDisplay::SetLabelPriority);
    c.Property("SymbolWithLabel", &TDisplay::SymbolWithLabel, &TDisplay::SetSymbolWithLabel);
    c.Property("DuplicateLabels", &TDisplay::DuplicateLabels, &TDisplay::SetDuplicateLabels);
    c.Property("DrawAfterLabels", &TDisplay::DrawAfterLabels, &TDisplay::SetDrawAfterLabels);
    c.Property("GPSCaptureMax", &TDisplay::GPSCaptureMax, &TDisplay::SetGPSCaptureMax);
    c.Property("GPSDataMax", &TDisplay::GPSDataMax, &TDisplay::SetGPSDataMax);
    c.Property("ShowPolysForRaster", &TDisplay::ShowPolysForRaster, &TDisplay::SetShowPolysForRaster);
}

TARVIK_REGISTER_CLASS(TDisplays, TProjectObjects) {
    c.Collection(&TCollection::Count, &TCollection::GetItem, &TCollection::Add, &TCollection::Clear)
        .ItemClass<TDisplay>();
}

// ---------------------------------------------------------------------------------------------
// Life cycle

namespace {

// The list is made on the first call and shared by all displays, so a handler added once hears of
// each display that is destroyed, whichever project it belongs to.
THandlerList<TDisplay*>& DisplayFreeingHandlers() {
    static THandlerList<TDisplay*> handlers;
    return handlers;
}

}  // namespace

int32_t TDisplay::AddFreeingHandler(std::function<void(TDisplay* Display)> Handler) {
    return DisplayFreeingHandlers().Add(std::move(Handler));
}

void TDisplay::RemoveFreeingHandler(int32_t Handle) { DisplayFreeingHandlers().Remove(Handle); }

TDisplay::~TDisplay() {
    // Handlers run before anything is let go: feature, style and children are still in place, so a
    // listener can look at the display while it drops its own pointer. FDestroying is still unset
    // at this point.
    DisplayFreeingHandlers().Call(this);
    FDestroying = true;
    SetExternalProject(nullptr);
    SetFeature(nullptr);
    SetNewStyle(nullptr);
    if (FChildDisplays) FChildDisplays->Free();
    if (FLibHandle) FreeLibrary(FLibHandle);
}

void TDisplay::InitDefaults() {
    TProjectObject::InitDefaults();
    // A display in a temporary list becomes temporary itself, and its child list is then given the
    // same state below, so the mark spreads down the tree as displays are added.
    if (auto* list = dynamic_cast<TProjectObjects*>(GetCollection()); list && list->Temporary()) SetTemporary(true);
    FChildDisplays = Construct<TDisplays>(static_cast<TMapObject*>(this));
    FChildDisplays->SetTemporary(Temporary());
    FTagDisplayFields = std::make_unique<TStringList>();
    FInfoDisplayFields = std::make_unique<TStringList>();
    FLabelIdx = -1;
    FLabelFieldNotFound = false;
    // Only a new display starts with this field name. One being read keeps the field as it was, so
    // a file that names no label field does not silently gain one.
    if (!Loading()) FLabelFieldName = "Label";
    FLibHandle = nullptr;
    DesignAdd();
}

TDisplay* TDisplay::CreateMain(TProject* Project) { return Construct<TDisplay>(Project); }

// Drops what the display points to but keeps the child list object itself, emptied, because the
// other methods use FChildDisplays without testing it for nil.
void TDisplay::ReleaseReferences() {
    TProjectObject::ReleaseReferences();
    SetFeature(nullptr);
    SetNewStyle(nullptr);
    SetExternalProject(nullptr);
    FChildDisplays->Clear();
}

TMapView* TDisplay::View() const {
    // Climbs the tree: the owning list answers with its view, or asks the display that owns it,
    // which comes back here. The result is nil when the display is in no TDisplays or the chain
    // does not end at a view.
    auto* displays = dynamic_cast<TDisplays*>(GetCollection());
    return displays ? displays->View() : nullptr;
}

TDisplay* TDisplay::ParentDisplay() const {
    auto* displays = dynamic_cast<TDisplays*>(GetCollection());
    return displays ? displays->ParentDisplay() : nullptr;
}

TMapObjects* TDisplay::ChildObjects() const { return FChildDisplays; }

int TDisplay::ChildCount() const {
    // Counts descendants at every depth, not only direct members. A group with a plain display and
    // a subgroup of three gives (1 + 0) + (1 + 3) = 5.
    int count = 0;
    for (int i = 0; i < FChildDisplays->Count(); ++i) count += 1 + FChildDisplays->GetItem(i)->ChildCount();
    return count;
}

// ---------------------------------------------------------------------------------------------
// Update brackets

void TDisplay::BeginUpdate() {
    // The project's bracket is the outer one: opened before the display's own and closed after it
    // in EndUpdate and CancelUpdate. Whatever the inner end reports therefore still falls inside
    // the project's display update.
    if (Project()) Project()->BeginDisplayUpdate();
    TProjectObject::BeginUpdate();
}

void TDisplay::EndUpdate() {
    TProjectObject::EndUpdate();
    if (Project()) Project()->EndDisplayUpdate();
}

void TDisplay::CancelUpdate(bool ModifyProject) {
    TProjectObject::CancelUpdate(ModifyProject);
    if (Project()) Project()->CancelDisplayUpdate();
}

void TDisplay::DoUpdate(const TClassInfo* ItemClass) {
    // Class descriptions are compared by address, so exactly these two classes match and derived
    // ones do not. A changed style counts as a change of the display that uses it.
    if (ItemClass == &TDisplay::StaticClassInfo() || ItemClass == &TNewStyle::StaticClassInfo()) {
        DesignUpdate();
        if (Project()) Project()->DisplayChanged(this);
    }
    TProjectObject::DoUpdate(ItemClass);
}

// ---------------------------------------------------------------------------------------------
// Setters

template <typename V>
bool TDisplay::Store(V& Field, const V& Value) {
    // An equal value is no change, so assigning it again neither reports anything nor opens the
    // way to needless redrawing. The result tells whether the field was replaced.
    if (Field == Value) return false;
    Field = Value;
    Changed();
    return true;
}

bool TDisplay::StoreFloat(double& Field, double Value) {
    // Differences up to 1e-8 count as equal, so a value that went through text or arithmetic does
    // not mark the project changed: 0.5 against 0.500000001 differs by 1e-9 and is left alone. The
    // tolerance is absolute, not relative to the size of the value.
    if (std::fabs(Field - Value) <= 1e-8) return false;
    Field = Value;
    Changed();
    return true;
}

// Calls the setter on the direct members only. Deeper levels are reached because the setter called
// on a member passes the value on in its turn.
template <typename V>
void TDisplay::PassOn(void (TDisplay::*Setter)(V), V Value) {
    for (int i = 0; i < FChildDisplays->Count(); ++i) (FChildDisplays->GetItem(i)->*Setter)(Value);
}

// The registration lists ChildDisplays ahead of most options, so while a project is read the
// members already have their own values when the group's arrive. Passing those on then would
// overwrite what was just read.
bool TDisplay::PassesOn() const { return FIsGroup && !Loading(); }

void TDisplay::SetChildDisplays(TDisplays* Value) {
    // Copies the contents into the existing list instead of taking over the pointer, so the caller
    // keeps its list and this display keeps its own. Nil and the display's own list are ignored.
    if (Value && Value != FChildDisplays) FChildDisplays->Assign(Value);
}

// Always passed on, also while the project is read.
void TDisplay::SetIsTaggable(bool Value) {
    // The result of Store is not used: the members get the value even if this display already had
    // it. Unlike the setters made by the macro below, these four do not ask whether the display is
    // a group.
    Store(FIsTaggable, Value);
    PassOn(&TDisplay::SetIsTaggable, Value);
}
void TDisplay::SetIsSelectable(bool Value) {
    Store(FIsSelectable, Value);
    PassOn(&TDisplay::SetIsSelectable, Value);
}
void TDisplay::SetIsLocateable(bool Value) {
    Store(FIsLocateable, Value);
    PassOn(&TDisplay::SetIsLocateable, Value);
}
void TDisplay::SetIsEditable(bool Value) {
    Store(FIsEditable, Value);
    PassOn(&TDisplay::SetIsEditable, Value);
}

// Passed on by a group outside reading.
#define TARVIK_DISPLAY_GROUP_SETTER(Name, Type, Field)  \
    void TDisplay::Set##Name(Type Value) {              \
        Store(Field, Value);                            \
        if (PassesOn()) PassOn(&TDisplay::Set##Name, Value); \
    }
// Each of these hands the value down even when the group's own field does not change. Setting a
// group to the value it already has thus brings members that were set differently back in line.
TARVIK_DISPLAY_GROUP_SETTER(InLegend, bool, FInLegend)
TARVIK_DISPLAY_GROUP_SETTER(TagShowFieldName, bool, FTagShowFieldName)
TARVIK_DISPLAY_GROUP_SETTER(AutoLabels, bool, FAutoLabels)
TARVIK_DISPLAY_GROUP_SETTER(AllowOverlappingLabels, bool, FAllowOverlappingLabels)
TARVIK_DISPLAY_GROUP_SETTER(TightLabels, bool, FTightLabels)
TARVIK_DISPLAY_GROUP_SETTER(OrientedLabels, bool, FOrientedLabels)
TARVIK_DISPLAY_GROUP_SETTER(LabelInvisibleFeatures, bool, FLabelInvisibleFeatures)
TARVIK_DISPLAY_GROUP_SETTER(LabelPriority, int32_t, FLabelPriority)
TARVIK_DISPLAY_GROUP_SETTER(SymbolWithLabel, bool, FSymbolWithLabel)
TARVIK_DISPLAY_GROUP_SETTER(DuplicateLabels, bool, FDuplicateLabels)
TARVIK_DISPLAY_GROUP_SETTER(DrawAfterLabels, bool, FDrawAfterLabels)
TARVIK_DISPLAY_GROUP_SETTER(GPSCaptureMax, int32_t, FGPSCaptureMax)
TARVIK_DISPLAY_GROUP_SETTER(GPSDataMax, int32_t, FGPSDataMax)
TARVIK_DISPLAY_GROUP_SETTER(ShowPolysForRaster, bool, FShowPolysForRaster)
#undef TARVIK_DISPLAY_GROUP_SETTER

void TDisplay::SetTagActionDocument(const std::string& Value) {
    Store(FTagActionDocument, Value);
    // The type must be spelled out: the setter would give const std::string& for V and the
    // argument plain std::string, and deduction fails when the two disagree.
    if (PassesOn()) PassOn<const std::string&>(&TDisplay::SetTagActionDocument, Value);
}

void TDisplay::SetTagActionModule(const std::string& Value) {
    Store(FTagActionModule, Value);
    if (PassesOn()) PassOn<const std::string&>(&TDisplay::SetTagActionModule, Value);
}

TStrings* TDisplay::TagDisplayFields() const { return FTagDisplayFields.get(); }

void TDisplay::SetTagDisplayFields(TStrings* Value) {
    if (!Value) return;
    // Given the display's own list, the copy is skipped, but the change is still reported and
    // passed on. Code that edited the list in place can announce it this way.
    if (Value != FTagDisplayFields.get()) FTagDisplayFields->Assign(*Value);
    Changed();
    if (PassesOn()) PassOn(&TDisplay::SetTagDisplayFields, Value);
}

TStrings* TDisplay::InfoDisplayFields() const { return FInfoDisplayFields.get(); }

void TDisplay::SetInfoDisplayFields(TStrings* Value) {
    if (!Value) return;
    // In contrast to the tag fields, the change is reported only if the text of the two lists
    // differs. The members are offered the list in either case, and each makes its own comparison.
    if (Value != FInfoDisplayFields.get() && FInfoDisplayFields->CommaText() != Value->CommaText()) {
        FInfoDisplayFields->Assign(*Value);
        Changed();
    }
    if (PassesOn()) PassOn(&TDisplay::SetInfoDisplayFields, Value);
}

void TDisplay::SetLabelFieldName(const std::string& Value) {
    if (Value != FLabelFieldName) {
        FLabelFieldName = Value;
        // The table id, field index and not-found mark belong to the old name. They go back to
        // their unresolved state together with the remembered labels, or labels would go on being
        // taken from the former field.
        FLabelTableId = 0;
        FLabelIdx = -1;
        FLabelFieldNotFound = false;
        ClearMemLabels();
        Changed();
    }
    if (PassesOn()) PassOn<const std::string&>(&TDisplay::SetLabelFieldName, Value);
}

void TDisplay::SetDrawAutoText(bool Value) {
    // This works as a one-way switch: true picks a label field, false leaves the present one
    // alone. Because the property follows LabelFieldName in the registration, a true read from a
    // file replaces the name read just before it.
    if (!Value) return;
    // The first tag field becomes the label, or Key when there is none. Members are passed only
    // the flag, not the name, so each chooses by its own tag fields.
    FLabelFieldName = FTagDisplayFields->Count() > 0 ? (*FTagDisplayFields)[0] : std::string("Key");
    if (PassesOn()) PassOn(&TDisplay::SetDrawAutoText, true);
    Changed();
}

// Not passed on.
void TDisplay::SetVisibility(TStyleVisibility Value) { Store(FVisibility, Value); }
void TDisplay::SetMinScale(double Value) { StoreFloat(FMinScale, Value); }
void TDisplay::SetMaxScale(double Value) { StoreFloat(FMaxScale, Value); }
void TDisplay::SetMaxDensity(double Value) { StoreFloat(FMaxDensity, Value); }
void TDisplay::SetAlpha(double Value) { StoreFloat(FAlpha, Value); }
void TDisplay::SetAllowedTypes(TFeatureTypes5 Value) { Store(FAllowedTypes, Value); }
void TDisplay::SetLocateByKey(bool Value) { Store(FLocateByKey, Value); }
void TDisplay::SetLocateByDistance(bool Value) { Store(FLocateByDistance, Value); }
void TDisplay::SetLocateIntersection(bool Value) { Store(FLocateIntersection, Value); }
void TDisplay::SetMembersInLegend(bool Value) { Store(FMembersInLegend, Value); }
void TDisplay::SetLegendDescript(const std::string& Value) { Store(FLegendDescript, Value); }
void TDisplay::SetLegendColumnBreak(bool Value) { Store(FLegendColumnBreak, Value); }

// ---------------------------------------------------------------------------------------------
// Copying

void TDisplay::Inherit(TDisplay* Parent) {
    // Copies the options a new member takes from its group. Name, feature, scale limits,
    // visibility and style are left alone; Assign copies those. The setters pass values on, so on
    // a group this reaches its members as well.
    if (!Parent) return;
    BeginUpdate();
    TScopeGuard endUpdate([this] { EndUpdate(); });
    SetIsTaggable(Parent->IsTaggable());
    SetIsLocateable(Parent->IsLocateable());
    SetIsEditable(Parent->IsEditable());
    SetIsSelectable(Parent->IsSelectable());
    SetInLegend(Parent->InLegend());
    SetTagDisplayFields(Parent->TagDisplayFields());
    SetTagShowFieldName(Parent->TagShowFieldName());
    SetTagActionDocument(Parent->TagActionDocument());
    SetTagActionModule(Parent->TagActionModule());
    SetInfoDisplayFields(Parent->InfoDisplayFields());
    SetAutoLabels(Parent->AutoLabels());
    SetAllowOverlappingLabels(Parent->AllowOverlappingLabels());
    SetLabelFieldName(Parent->LabelFieldName());
    SetTightLabels(Parent->TightLabels());
    SetOrientedLabels(Parent->OrientedLabels());
    SetLabelInvisibleFeatures(Parent->LabelInvisibleFeatures());
    SetLabelPriority(Parent->LabelPriority());
    SetSymbolWithLabel(Parent->SymbolWithLabel());
    SetDuplicateLabels(Parent->DuplicateLabels());
    SetLocateByKey(Parent->LocateByKey());
    SetLocateByDistance(Parent->LocateByDistance());
    SetLocateIntersection(Parent->LocateIntersection());
    SetAlpha(Parent->Alpha());
    SetShowPolysForRaster(Parent->ShowPolysForRaster());
    // Closed by hand here so that the update has ended before DesignUpdate runs. The guard is
    // there for leaving early by an exception.
    endUpdate.Run();
    DesignUpdate();
}

void TDisplay::AssignMembers(const std::vector<TCustomFeature*>& Members) {
    for (size_t i = 0; i < Members.size(); ++i) {
        // Existing displays are reused by position and only the shortfall is added. With three
        // children and two members, the first two are assigned anew and the third is freed below;
        // with one child and two members, one is added.
        TDisplay* member = static_cast<int>(i) < FChildDisplays->Count() ? FChildDisplays->GetItem(static_cast<int>(i))
                                                                         : FChildDisplays->Add();
        // Assigning a feature that is a group comes back to this method for its own members, so
        // nested groups are built to their full depth.
        member->Assign(Members[i]);
    }
    // Surplus displays go from the end, which leaves the positions of the reused ones alone. The
    // loop relies on Free taking the display out of the list, since the count is read again each
    // time.
    while (FChildDisplays->Count() > static_cast<int>(Members.size()))
        FChildDisplays->GetItem(FChildDisplays->Count() - 1)->Free();
}

void TDisplay::Assign(TObject* Source) {
    if (auto* source = dynamic_cast<TDisplay*>(Source)) {
        BeginUpdate();
        TScopeGuard endUpdate([this] { EndUpdate(); });
        SetName(source->GetName());
        SetFeature(source->Feature());
        // Set directly and before Inherit, whose setters ask PassesOn and so must already find the
        // new group state.
        FIsGroup = source->IsGroup();
        SetLegendDescript(source->LegendDescript());
        Inherit(source);
        SetVisibility(source->Visibility());
        SetMinScale(source->MinScale());
        SetMaxScale(source->MaxScale());
        SetAlpha(source->Alpha());
        FIsExpanded = source->IsExpanded();
        SetNewStyle(source->NewStyle(), false, false);
        // Replaces the members after Inherit has run, so that the copied members' own options
        // stand rather than the group's values handed down there.
        SetChildDisplays(source->ChildDisplays());
        SetShowPolysForRaster(source->ShowPolysForRaster());
        SetAllowedTypes(source->AllowedTypes());
        FDrawTags = source->DrawTags();
        endUpdate.Run();
        DesignUpdate();
        return;
    }
    if (auto* feature = dynamic_cast<TCustomFeature*>(Source)) {
        BeginUpdate();
        TScopeGuard endUpdate([this] { EndUpdate(); });
        // A name already given survives assigning the same feature again. It is replaced when
        // empty or when the display showed another feature, which is why this test must run before
        // SetFeature changes FFeature.
        if (GetName().empty() || (FFeature && FFeature != feature)) SetName(feature->GetName());
        // Text is kept out of the legend only when the display gets its first feature. A later
        // assignment leaves the legend choice as it stands. This too needs the old FFeature.
        if (!FFeature && feature->GetFeatureType() == TFeatureType::ftText) FInLegend = false;
        SetFeature(feature);
        SetNewStyle(DefaultStyleOf(feature), false, false);
        std::vector<TCustomFeature*> members;
        if (auto* geo = dynamic_cast<TGeoFeature*>(feature)) {
            // A geo feature counts as a group by its flag or simply by having child features,
            // whereas a query below goes by its flag alone.
            FIsGroup = geo->GetIsGroup() || geo->ChildFeatures()->Count() > 0;
            if (FIsGroup)
                for (int i = 0; i < geo->ChildFeatures()->Count(); ++i)
                    members.push_back(geo->ChildFeatures()->GetItem(i));
        } else if (auto* query = dynamic_cast<TGeoQuery*>(feature)) {
            FIsGroup = query->GetIsGroup();
            if (FIsGroup)
                for (int i = 0; i < query->ChildQueries()->Count(); ++i)
                    members.push_back(query->ChildQueries()->GetItem(i));
        }
        // For a feature that is no group the list is empty, and this call then removes all child
        // displays left from an earlier group.
        AssignMembers(members);
        endUpdate.Run();
        return;
    }
    TProjectObject::Assign(Source);
}

// ---------------------------------------------------------------------------------------------
// Group displays

void TDisplay::UpdateGroup(bool SetNames) {
    if (!FIsGroup || !FFeature || !FFeature->GetIsGroup()) return;
    // Mark and sweep: all direct members are marked, those matching a member of the feature are
    // unmarked on the way, and the rest are freed at the end. Displays that match are kept as
    // objects, with the settings made on them.
    for (int i = 0; i < FChildDisplays->Count(); ++i) FChildDisplays->GetItem(i)->FDeleteMe = true;
    if (auto* query = dynamic_cast<TGeoQuery*>(FFeature)) {
        // A child group without a feature of its own is a mere holder that members may have been
        // moved into. If there is one, members are searched at all depths and the order is left
        // alone, since positions in the feature no longer correspond to positions here.
        bool recursive = false;
        for (int i = 0; i < FChildDisplays->Count() && !recursive; ++i) {
            TDisplay* child = FChildDisplays->GetItem(i);
            recursive = child->IsGroup() && !child->StoredFeature();
        }
        TGeoQueries* queries = query->ChildQueries();
        for (int i = 0; i < queries->Count(); ++i) {
            TGeoQuery* member = queries->GetItem(i);
            TDisplay* found = FChildDisplays->GetByFeature(member, recursive);
            if (!found) {
                found = FChildDisplays->Add();
                found->Assign(member);
            } else if (!recursive) {
                found->SetIndex(i);
            } else if (TDisplay* holder = found->ParentDisplay(); holder && holder != this) {
                // The holder must be kept as well: freeing it would free its child list, and with
                // it the display just found inside.
                holder->FDeleteMe = false;
            }
            found->FDeleteMe = false;
            if (SetNames) found->SetName(member->GetName());
        }
    } else if (auto* geo = dynamic_cast<TGeoFeature*>(FFeature)) {
        // Child features are looked for among the direct members only. Matches are moved to the
        // feature's order as the loop goes, and a missing one gets a new display.
        TGeoFeatures* classes = geo->ChildFeatures();
        for (int i = 0; i < classes->Count(); ++i) {
            TGeoFeature* member = classes->GetItem(i);
            if (TDisplay* found = FChildDisplays->GetByFeature(member, false)) {
                found->SetIndex(i);
                found->FDeleteMe = false;
                if (SetNames) found->SetName(member->GetName());
            } else {
                found = FChildDisplays->Add();
                found->Assign(member);
                found->FDeleteMe = false;
            }
        }
    }
    // Runs backwards, because freeing a display shifts those behind it, and these have already
    // been visited.
    for (int i = FChildDisplays->Count() - 1; i >= 0; --i)
        if (FChildDisplays->GetItem(i)->FDeleteMe) FChildDisplays->GetItem(i)->Free();
}

void TDisplay::SortGroup() {
    if (!FIsGroup) return;
    std::vector<TDisplay*> order;
    // The sorted order is worked out on a copy, since each SetIndex below rearranges the list
    // itself. The stable sort leaves members whose names compare equal in their former order.
    for (int i = 0; i < FChildDisplays->Count(); ++i) order.push_back(FChildDisplays->GetItem(i));
    std::stable_sort(order.begin(), order.end(), [](TDisplay* A, TDisplay* B) {
        return CompareNumericText(A->GetName(), B->GetName(), true) < 0;
    });
    BeginUpdate();
    TScopeGuard endUpdate([this] { EndUpdate(); });
    for (size_t i = 0; i < order.size(); ++i) {
        // Each move flags the project modified without a notification per member.
        order[i]->BeginUpdate();
        // Going up from 0, the places before i are already final. B, C, A sorts to A, B, C: moving
        // A to 0 settles the list, and the next two moves keep it.
        order[i]->SetIndex(static_cast<int>(i));
        order[i]->CancelUpdate(true);
    }
    endUpdate.Run();
}

void TDisplay::CollapseGroup() {
    // Moves the members out into the list that holds the group, first to last. The group display
    // itself remains, with no members and its group flag unchanged.
    if (!FIsGroup) return;
    TCollection* target = GetCollection();
    if (!target) return;
    while (FChildDisplays->Count() > 0) FChildDisplays->GetItem(0)->SetCollection(target);
}

int32_t TDisplay::GetVisibleChildCount(const TDrawContext* Context) {
    int32_t count = 0;
    for (int i = 0; i < FChildDisplays->Count(); ++i) {
        TDisplay* child = FChildDisplays->GetItem(i);
        if (child->IsGroup()) {
            const int32_t inner = child->GetVisibleChildCount(Context);
            // A subgroup adds itself only if something inside it counts: two visible members give
            // 3, none gives 0. Its own visibility is not tested here, only that of the displays
            // below it that have a feature.
            if (inner > 0) count += inner + 1;
        } else if (child->StoredFeature() && child->IsVisible(Context, false, -10)) {
            ++count;
        }
    }
    return count;
}

void TDisplay::CollectDisplays(std::vector<TDisplay*>& List, const TDrawContext* Context) {
    // A display that is not visible in the context leaves out its whole branch, members included.
    // Without a context nothing is tested and the entire branch is taken, each group ahead of its
    // members.
    if (Context && !IsVisible(Context, false, -10)) return;
    List.push_back(this);
    if (FIsGroup) FChildDisplays->CollectDisplays(List, Context);
}

void TDisplay::CollectFeatures(std::vector<TCustomFeature*>& List, const TDrawContext* Context) {
    // Results are appended, so the caller's earlier entries stay. Displays without a feature are
    // skipped, and a feature shown by two displays appears twice.
    std::vector<TDisplay*> displays;
    CollectDisplays(displays, Context);
    for (TDisplay* d : displays)
        if (TCustomFeature* f = d->Feature()) List.push_back(f);
}

void TDisplay::CollectGeoFeatures(std::vector<TGeoFeature*>& List, const TDrawContext* Context) {
    std::vector<TDisplay*> displays;
    CollectDisplays(displays, Context);
    for (TDisplay* d : displays)
        if (TGeoFeature* f = d->GeoFeature()) List.push_back(f);
}

void TDisplay::CollectQueries(std::vector<TCustomFeature*>& List, const TDrawContext* Context) {
    std::vector<TDisplay*> displays;
    CollectDisplays(displays, Context);
    for (TDisplay* d : displays) {
        auto* query = dynamic_cast<TGeoQuery*>(d->Feature());
        if (!query) continue;
        const TQueryType kind = QueryTypeOf(query);
        // Queries of these two kinds are left out of the list, but their member displays have been
        // collected separately and are judged on their own.
        if (kind == TQueryType::qtNone || kind == TQueryType::qtQueries) continue;
        // Each query is entered once even if several displays show it, and the check includes
        // whatever the caller already had in the list.
        if (std::find(List.begin(), List.end(), query) == List.end()) List.push_back(query);
    }
}

const std::vector<TCustomFeature*>& TDisplay::AllFeatures() {
    // The result is a reference to a list kept in the display and refilled by each call. A caller
    // that needs it beyond the next call must copy it; the same holds for the two methods that
    // follow.
    FAllFeatures.clear();
    CollectFeatures(FAllFeatures, nullptr);
    return FAllFeatures;
}

const std::vector<TGeoFeature*>& TDisplay::AllGeoFeatures() {
    FAllGeoFeatures.clear();
    CollectGeoFeatures(FAllGeoFeatures, nullptr);
    return FAllGeoFeatures;
}

const std::vector<TMapTable*>& TDisplay::AllTables() {
    FAllTables.clear();
    // Takes the tables of this display's own geo feature only. Members of a group are not visited,
    // unlike in AllFeatures.
    if (TGeoFeature* geo = GeoFeature())
        if (TMapTables* tables = geo->DetailTables())
            for (int i = 0; i < tables->Count(); ++i)
                if (auto* table = dynamic_cast<TMapTable*>(tables->GetItem(i))) FAllTables.push_back(table);
    return FAllTables;
}

TNewStyle* TDisplay::DefaultStyleOf(TCustomFeature* Feature) {
    // A feature outside any project is given no style, and the caller then passes nil on to
    // SetNewStyle.
    if (!Feature || !Feature->Project()) return nullptr;
    return Feature->DefaultStyle();
}

TQueryType TDisplay::QueryTypeOf(const TCustomFeature* Feature) {
    // The cast gives nil both for nil and for a feature that is not a query, so either one yields
    // qtNone.
    auto* query = dynamic_cast<const TGeoQuery*>(Feature);
    return query ? query->QueryType() : TQueryType::qtNone;
}

// ---------------------------------------------------------------------------------------------
// TDisplays

TDisplays::TDisplays(TMapObject* Parent) : TProjectObjects(Parent, ItemClassOf<TDisplay>()) {}

TMapView* TDisplays::View() const {
    // The owner is either the view itself or a display, in which case the question moves one level
    // up the tree.
    if (auto* view = dynamic_cast<TMapView*>(Parent())) return view;
    if (auto* display = dynamic_cast<TDisplay*>(Parent())) return display->View();
    return nullptr;
}

TDisplay* TDisplays::ParentDisplay() const { return dynamic_cast<TDisplay*>(Parent()); }

TDisplay* TDisplays::Add() {
    auto* display = static_cast<TDisplay*>(TProjectObjects::Add());
    // A display added inside a group starts with the group's options. In a list directly under a
    // view there is no owner, and the display keeps its defaults.
    if (TDisplay* owner = ParentDisplay()) display->Inherit(owner);
    return display;
}

TDisplay* TDisplays::New(TCustomFeature* Feature) {
    BeginUpdate();
    TDisplay* display = nullptr;
    TScopeGuard endUpdate([this] { EndUpdate(); });
    display = Add();
    display->Assign(Feature);
    endUpdate.Run();
    return display;
}

TDisplay* TDisplays::New(const std::string& Name, TCustomFeature* Feature, TNewStyle* Style) {
    BeginUpdate();
    TDisplay* display = nullptr;
    TScopeGuard endUpdate([this] { EndUpdate(); });
    display = Add();
    display->Assign(Feature);
    // Name and style come after Assign, which sets the feature's name and default style on a new
    // display and would otherwise replace the ones given here.
    display->SetName(Name);
    display->SetNewStyle(Style, false, false);
    display->DesignUpdate();
    endUpdate.Run();
    return display;
}

void TDisplays::DeleteByName(const std::string& Name) {
    // Only the first match in depth-first order is freed, along with its members; further displays
    // of that name remain.
    if (TDisplay* display = GetByName(Name)) display->Free();
}

void TDisplays::DeleteById(int32_t Id) {
    if (TDisplay* display = GetById(Id)) display->Free();
}

TDisplay* TDisplays::GetById(int32_t Id) const {
    for (int i = 0; i < Count(); ++i) {
        TDisplay* display = GetItem(i);
        if (display->GetId() == Id) return display;
        // The members of a display are searched before its next sibling, so among equal ids the
        // one in the earlier branch is found.
        if (TDisplay* found = display->ChildDisplays()->GetById(Id)) return found;
    }
    return nullptr;
}

TDisplay* TDisplays::GetByName(const std::string& Name) const {
    for (int i = 0; i < Count(); ++i) {
        TDisplay* display = GetItem(i);
        if (SameText(display->GetName(), Name)) return display;
        if (TDisplay* found = display->ChildDisplays()->GetByName(Name)) return found;
    }
    return nullptr;
}

TDisplay* TDisplays::GetByFeature(const TCustomFeature* Feature, bool Recurse) const {
    // Without this test, nil would equal the missing feature of any plain holder group and return
    // that as a match.
    if (!Feature) return nullptr;
    for (int i = 0; i < Count(); ++i) {
        TDisplay* display = GetItem(i);
        // Either link will do: the feature the display stores, or the geo feature it yields, so a
        // display that stores something else can still be found through its geo feature.
        if (display->StoredFeature() == Feature || display->GeoFeature() == Feature) return display;
        if (Recurse)
            if (TDisplay* found = display->ChildDisplays()->GetByFeature(Feature, true)) return found;
    }
    return nullptr;
}

TGeoFeature* TDisplays::GetFeatureByName(const std::string& Name) const {
    for (int i = 0; i < Count(); ++i) {
        TDisplay* display = GetItem(i);
        TGeoFeature* geo = display->GeoFeature();
        // A display without a geo feature is passed over together with its members, so the search
        // goes down only through displays that have one.
        if (!geo) continue;
        if (SameText(geo->GetName(), Name)) return geo;
        if (TGeoFeature* found = display->ChildDisplays()->GetFeatureByName(Name)) return found;
    }
    return nullptr;
}

int32_t TDisplays::GetEntityCount(const TDRect& Rect, const TDrawContext* Context) {
    int32_t count = 0;
    for (int i = 0; i < Count(); ++i) {
        TDisplay* display = GetItem(i);
        // With a context only visible displays of this list are asked for their count; without one
        // all are.
        if (!Context || display->IsVisible(Context, false, -10)) count += display->GetEntityCount(Rect, Context);
    }
    return count;
}

void TDisplays::ShowOrHideAll(bool Visible) {
    BeginUpdate();
    for (int i = 0; i < Count(); ++i) {
        TDisplay* display = GetItem(i);
        display->BeginUpdate();
        display->SetVisible(Visible);
        display->Changed();
        // As in SortGroup, each display flags the project modified without a notification of its
        // own, and the list's bracket is closed in the same way after the loop.
        display->CancelUpdate(true);
    }
    CancelUpdate(true);
}

const std::vector<TCustomFeature*>& TDisplays::AllFeatures() {
    FAllFeatures.clear();
    CollectFeatures(FAllFeatures, nullptr);
    return FAllFeatures;
}

const std::vector<TGeoFeature*>& TDisplays::AllGeoFeatures() {
    FAllGeoFeatures.clear();
    CollectGeoFeatures(FAllGeoFeatures, nullptr);
    return FAllGeoFeatures;
}

void TDisplays::CollectDisplays(std::vector<TDisplay*>& List, const TDrawContext* Context) {
    for (int i = 0; i < Count(); ++i) GetItem(i)->CollectDisplays(List, Context);
}
void TDisplays::CollectFeatures(std::vector<TCustomFeature*>& List, const TDrawContext* Context) {
    for (int i = 0; i < Count(); ++i) GetItem(i)->CollectFeatures(List, Context);
}
void TDisplays::CollectGeoFeatures(std::vector<TGeoFeature*>& List, const TDrawContext* Context) {
    for (int i = 0; i < Count(); ++i) GetItem(i)->CollectGeoFeatures(List, Context);
}
void TDisplays::CollectQueries(std::vector<TCustomFeature*>& List, const TDrawContext* Context) {
    for (int i = 0; i < Count(); ++i) GetItem(i)->CollectQueries(List, Context);
}

void TDisplays::BeginUpdate() {
    // Same nesting as for a single display, so changing a list and its items in one bracket gives
    // the project matching begin and end calls in order.
    if (Project()) Project()->BeginDisplayUpdate();
    TProjectObjects::BeginUpdate();
}

void TDisplays::EndUpdate() {
    TProjectObjects::EndUpdate();
    if (Project()) Project()->EndDisplayUpdate();
}

void TDisplays::CancelUpdate(bool ModifyProject) {
    TProjectObjects::CancelUpdate(ModifyProject);
    if (Project()) Project()->CancelDisplayUpdate();
}

void TDisplays::DoUpdate(const TClassInfo* ItemClass) {
    TProjectObjects::DoUpdate(ItemClass);
    // Reports changes to the list as a whole, with no class given or the list's own class. Changes
    // of a single display reach the project through TDisplay::DoUpdate instead.
    if ((!ItemClass || ItemClass == &TDisplays::StaticClassInfo()) && Project()) Project()->DisplaysChanged();
}

}  // namespace tarvik
