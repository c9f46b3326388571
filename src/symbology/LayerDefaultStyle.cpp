// The default style of a feature layer (a feature class or a thematic query): the style held by
// reference, what the layer falls back to without one, how a new default reaches the layers
// below and the displays that showed the old one, and the style dialogs. The routines are the
// layer's own; they live with the styles they work on.
//
// What must stay true: a held style is referenced once by the layer and released when another
// takes its place or the layer lets go of its references; a style of another project is never
// held, a copy among this project's styles is.
#include "features/CustomFeatures.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "platform/rtl/ScopeGuard.h"
#include "project/Project.h"
#include "symbology/Display.h"
#include "symbology/Style.h"
#include "symbology/StyleElement.h"

#include <algorithm>
#include <utility>

namespace tarvik {

// The destructor lives here as it lets go of the held style.
TCustomFeature::~TCustomFeature() {
    if (FDefaultStyle) FDefaultStyle->Release();
}

void TCustomFeature::ReleaseReferences() {
    TProjectObject::ReleaseReferences();
    if (TNewStyle* held = std::exchange(FDefaultStyle, nullptr)) held->Release();
}

// The first map version whose style ids name the project's styles.
constexpr double StyleIdMapVersion = 1.6899;

// A map older than StyleIdMapVersion is written back with the id it was read with.
int32_t TCustomFeature::GetDefaultStyleId() const { return FDefaultStyle ? FDefaultStyle->GetId() : FOldDefaultStyleId; }

void TCustomFeature::SetDefaultStyleId(int32_t Value) {
    TProject* project = Project();
    if (!project || project->MapVersion() < StyleIdMapVersion) {
        FOldDefaultStyleId = Value;
        return;
    }
    TNewStyle* style = project->NewStyles() ? project->NewStyles()->GetById(Value) : nullptr;
    if (style != FDefaultStyle) SetDefaultStyle(style);
}

TNewStyle* TCustomFeature::DefaultStyle() {
    if (!FDefaultStyle && Project() && Project()->NewStyles()) {
        FDefaultStyle = Project()->NewStyles()->DefaultStyle();
        FDefaultStyle->Reference();
    }
    return FDefaultStyle;
}

void TCustomFeature::SetDefaultStyle(TNewStyle* Value) { ApplyDefaultStyle(Value, !Loading()); }

void TCustomFeature::ApplyDefaultStyle(TNewStyle* Style, bool Propagate) {
    if (Style && Project() && Style->Project() != Project() && Project()->NewStyles())
        Style = Project()->NewStyles()->CopyStyle(Style, false);
    if (Style) Style->Reference();
    // The old style stays referenced until the displays showing it have moved on.
    TNewStyle* previous = std::exchange(FDefaultStyle, Style);
    TScopeGuard releasePrevious([previous] {
        if (previous) previous->Release();
    });
    if (Style == previous) return;
    Changed();
    if (Propagate && !Loading() && Style) PropagateDefaultStyle(previous);
}

void TCustomFeature::PropagateDefaultStyle(TNewStyle* Previous) {
    ApplyChildStyles(FDefaultStyle);
    for (TObject* object : RefDisplays()) {
        auto* display = static_cast<TDisplay*>(object);
        if (display->NewStyle() == Previous) display->SetNewStyle(FDefaultStyle, false, false);
    }
}

void TCustomFeature::SelectStyleDlg() {
    TProject* project = Project();
    if (!project || !project->NewStyles()) return;
    TNewStyle* picked = SelectStyleDialog("Select default style", *project->NewStyles(), DefaultStyle(),
                                          PickGroupStyles());
    if (!picked) return;
    SetDefaultStyle(picked);
    StyleDialogDone();
}

void TCustomFeature::EditStylesDlg() {
    TNewStyle* style = DefaultStyle();
    if (!style) return;
    if (TStyleElement* range = style->RangeElement())
        range->RangeControlDlg(-1, -1);
    else if (style->Group())
        ShowStyleDialog("TGroupStylesForm", style, this);
    else
        StylePropertiesDlg();
    // The style is the same object after the edit, so it is handed on as it stands: the layers
    // below take their members of it again.
    if (FDefaultStyle && !Loading()) PropagateDefaultStyle(FDefaultStyle);
    StyleDialogDone();
}

void TCustomFeature::StylePropertiesDlg() {
    if (TNewStyle* style = DefaultStyle()) style->PropertiesDlg();
}

int32_t TCustomFeature::SmallDesignPictureIndex() { return DesignPictureIndex(false); }

int32_t TCustomFeature::LargeDesignPictureIndex() { return DesignPictureIndex(true); }

int32_t TCustomFeature::DesignPictureIndex(bool Large) {
    const TFeatureTypes5 allowed = GetAllowedTypes();
    if (GetIsGroup()) return Large ? 1 : 8;
    if (allowed.Empty()) return -1;
    if (allowed == TFeatureTypes5{TFeatureType5::ft5Raster}) return Large ? 12 : 17;
    TNewStyle* style = DefaultStyle();
    if (!style) return -1;
    return Large ? style->GetLargeDesignPictureIndex(allowed) : style->GetSmallDesignPictureIndex(allowed);
}

void TGeoFeature::ApplyChildStyles(TNewStyle* Style) {
    // A group or range style hands each child class its member, by name or by position.
    const int32_t n = FChildFeatures->Count();
    for (int32_t i = 0; i < n; ++i) {
        TGeoFeature* child = FChildFeatures->GetItem(i);
        child->ApplyDefaultStyle(Style->GetChildStyle(child->GetName(), double(i) / std::max(n - 1, 1)), true);
    }
}

}  // namespace tarvik
