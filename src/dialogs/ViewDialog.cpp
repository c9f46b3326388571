/*
 * Holds the properties of one map view as plain control state, so that editing touches the view
 * only when the dialog is confirmed. SetView must come first: it stores the view, reads its
 * settings and works out from the project's projections which grids are offered. The chosen and
 * changed handlers then keep dependent controls consistent, and Ok converts the texts and units
 * back and writes them to the same view. The grid type read from the view passes through the same
 * handler as a user's choice, so both obey the same rules.
 */
#include "dialogs/ViewDialog.h"

#include "crs/CustomProjection.h"
#include "crs/LatLonProjection.h"
#include "crs/Projections.h"
#include "crs/Units.h"
#include "dialogs/DisplayDialog.h"
#include "drawing/MapView.h"
#include "drawing/ZoomStates.h"
#include "features/GeoFeature.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"
#include "symbology/Style.h"

#include <cmath>

namespace tarvik {

namespace {

// Reads the scale, grid interval and tick length for Ok; text that does not parse becomes 0 rather
// than an error.
double NumberOrZero(const std::string& Text) { return StrToFloatDef(Trim(Text), 0); }

}  // namespace

// Value must not be null, as it is dereferenced at once. The pointer is kept without ownership, so
// the view has to stay alive until Ok has run.
void TViewDialogModel::SetView(TMapView* Value) {
    FView = Value;
    TMapView& W = *Value;
    Caption = "Properties of " + W.GetName();
    Name = W.GetName();
    Bitmap = W.Bitmap() ? W.Bitmap()->Data() : std::vector<uint8_t>();
    TransparentBitmap = W.TransparentBitmap();

    ZoomWhenActivated = W.ZoomToEntity() || W.ZoomToSaved();
    LimitVisibleArea = W.LimitToEntity() || W.LimitToSaved();
    ToFeature = W.ZoomToEntity() || W.LimitToEntity();
    // The view has separate zoom and limit targets, but the dialog has one pair of radio buttons
    // for both, and the saved location wins. A view that zooms to a saved location and is limited
    // to a feature therefore loads with ToSaved set, and Ok writes both as saved.
    if (W.ZoomToSaved() || W.LimitToSaved()) {
        ToFeature = false;
        ToSaved = true;
    }
    ZoomFeature = W.ZoomFeature();
    FeatureText = ZoomFeature ? ZoomFeature->GetName() : std::string();
    KeyText = W.ZoomFeatureKey();
    // A scale of 0 is shown as blank text, which Ok reads back as 0.
    ScaleText = W.ZoomFeatureScale() != 0 ? std::to_string(std::llround(W.ZoomFeatureScale())) : std::string();

    SavedNames.clear();
    SavedIndex = -1;
    TProject* P = W.Project();
    if (P && P->ZoomStates()) {
        TStringList Names;
        P->ZoomStates()->GetNames(Names, Value);
        // If the view's saved name is not in the list, SavedIndex stays -1 and Ok writes an empty
        // name.
        for (int i = 0; i < Names.Count(); ++i) {
            SavedNames.push_back(Names[i]);
            if (Names[i] == W.ZoomSavedName()) SavedIndex = i;
        }
    }

    DrawParentDisplays = W.DrawParentDisplays();
    DrawParentEnabled = W.ParentView() != nullptr;
    SmartOrdering = W.SmartOrdering();
    Refreshing = W.RefreshInterval() > 0;
    // The interval is held in seconds and shown in minutes when it divides evenly: 120 becomes "2"
    // minutes, while 90 stays "90" seconds.
    if (Refreshing) {
        RefreshInMinutes = W.RefreshInterval() % 60 == 0;
        RefreshText = std::to_string(RefreshInMinutes ? W.RefreshInterval() / 60 : W.RefreshInterval());
    }
    BgColor = W.BgColor();

    // Which grids the project's coordinate systems allow.
    TCustomProjection* Proj = P ? P->Projection() : nullptr;
    TCustomProjection* Proj2 = P ? P->Projection2() : nullptr;
    // A dynamic_cast of a null pointer gives null, so without a project both tests are false and
    // both grid types are offered.
    FLatLonProject = dynamic_cast<TLatLonProjection*>(Proj) != nullptr;
    const bool NonEarth = dynamic_cast<TNonEarthProjection*>(Proj) != nullptr;
    FTicksNeedLatLon = !FLatLonProject && !NonEarth;
    if (FLatLonProject) {
        LLEnabled = true;
        // In a lat/lon project the XY grid needs a second projection that is a spheroid one but
        // not itself lat/lon.
        XYEnabled = dynamic_cast<TSpheroidProjection*>(Proj2) && !dynamic_cast<TLatLonProjection*>(Proj2);
    } else {
        XYEnabled = true;
        LLEnabled = !NonEarth;
    }
    TGridType Type = W.GridType();
    if ((Type == TGridType::gtXY && !XYEnabled) || (Type == TGridType::gtLL && !LLEnabled)) Type = TGridType::gtNone;
    GridTicks = W.GridTicks();
    // This has to run before the interval is read, because it resets IntervalUnit to 0 and the
    // code below then selects the fitting unit.
    GridTypeChosen(Type);
    GridTicks = GridTicks && TicksEnabled;
    GridText = W.GridText();

    FixedInterval = W.GridInterval() > 0;
    if (FixedInterval) {
        const double I = W.GridInterval();
        // An XY interval is shown as stored. For gtLL the stored degrees go into the largest unit
        // that gives at least 1: 0.25 is shown as 15 minutes and 0.005 as 18 seconds. Rounding to
        // nine decimals removes floating-point noise from the multiplication.
        if (Type == TGridType::gtXY) {
            IntervalText = FloatToStr(I);
        } else if (I >= 1) {
            IntervalText = FloatToStr(I);
            IntervalUnit = 2;
        } else if (I >= 1.0 / 60) {
            IntervalText = FloatToStr(std::round(I * 60 * 1e9) / 1e9);
            IntervalUnit = 1;
        } else {
            IntervalText = FloatToStr(std::round(I * 3600 * 1e9) / 1e9);
            IntervalUnit = 0;
        }
    }
    // The tick length is stored in millimetres, so 12.7 is shown as half an inch when the
    // preference is not metric.
    TickInInches = !MetricPreference();
    TickLengthText = TickInInches ? FormatDecimals(W.GridTickLength() / 25.4, 3) : FormatDecimals(W.GridTickLength(), 1);
    GridStyle = W.GridStyle();
    UseStyle = GridStyle != nullptr;
    StyleText = GridStyle ? GridStyle->GetName() : std::string();
}

// Relies on FView and FTicksNeedLatLon as set by SetView. IntervalText is not converted, so a
// number already typed is read in the newly selected unit.
void TViewDialogModel::GridTypeChosen(TGridType Type) {
    GridType = Type;
    TicksEnabled = true;
    if (Type == TGridType::gtXY) {
        TCustomProjection* Proj = FView && FView->Project() ? FView->Project()->Projection() : nullptr;
        IntervalUnits = {Proj ? Proj->GetUnitsName() : std::string()};
        IntervalUnit = 0;
        UnitListEnabled = false;
    } else if (Type == TGridType::gtLL) {
        IntervalUnits = {"Seconds", "Minutes", "Degrees"};
        IntervalUnit = 0;
        UnitListEnabled = true;
        // Clearing GridTicks as well as disabling the control keeps Ok from writing a tick setting
        // the user can no longer change. Choosing another type enables the control again but does
        // not restore the tick.
        if (FTicksNeedLatLon) {
            TicksEnabled = false;
            GridTicks = false;
        }
    } else {
        UnitListEnabled = false;
    }
}

// Typing a number selects the fixed interval, and emptying the text goes back to automatic.
void TViewDialogModel::IntervalTextChanged(const std::string& Text) {
    IntervalText = Text;
    FixedInterval = !Trim(Text).empty();
}

void TViewDialogModel::SavedLocationChosen(int Index) {
    SavedIndex = Index;
    // A negative index means no selection and leaves the radio buttons alone.
    if (Index >= 0) {
        ToSaved = true;
        ToFeature = false;
    }
}

void TViewDialogModel::FeatureChosen(TGeoFeature* Chosen) {
    // A null answer keeps the feature and the radio buttons as they were.
    if (!Chosen) return;
    ZoomFeature = Chosen;
    FeatureText = Chosen->GetName();
    ToFeature = true;
    ToSaved = false;
}

void TViewDialogModel::GridStyleChosen(TNewStyle* Chosen) {
    // A cancelled picker changes nothing: "Use style:" is there to stop using a style.
    if (!Chosen) return;
    GridStyle = Chosen;
    UseStyle = Chosen != nullptr;
    StyleText = Chosen ? Chosen->GetName() : std::string();
}

void TViewDialogModel::ColourPicked(TColor Colour) { BgColor = Colour == PickerNoColour ? clNone : Colour; }

// Needs an earlier SetView, since FView is dereferenced without a test.
void TViewDialogModel::Ok() {
    TMapView& W = *FView;
    W.SetName(Name);
    // Each flag needs both its check box and its radio button. With both boxes clear all four
    // flags become false, yet the feature, key, scale and saved name are still stored.
    W.SetZoomToEntity(ZoomWhenActivated && ToFeature);
    W.SetLimitToEntity(LimitVisibleArea && ToFeature);
    W.SetZoomToSaved(ZoomWhenActivated && ToSaved);
    W.SetLimitToSaved(LimitVisibleArea && ToSaved);
    W.SetZoomFeature(ZoomFeature);
    W.SetZoomFeatureKey(KeyText);
    W.SetZoomFeatureScale(std::round(NumberOrZero(ScaleText)));
    W.SetZoomSavedName(SavedIndex >= 0 && SavedIndex < static_cast<int>(SavedNames.size()) ? SavedNames[SavedIndex]
                                                                                           : std::string());
    TViewBitmap Picture;
    Picture.SetData(Bitmap);
    W.SetBitmap(&Picture);
    W.SetTransparentBitmap(TransparentBitmap);
    W.SetDrawParentDisplays(DrawParentDisplays);
    W.SetSmartOrdering(SmartOrdering);
    // "2" with minutes selected is written as 120. Text that is not a whole number gives 0, which
    // turns refreshing off even when the box is ticked.
    const int32_t Interval = StrToIntDef(Trim(RefreshText), 0);
    W.SetRefreshInterval(Refreshing ? (RefreshInMinutes ? Interval * 60 : Interval) : 0);
    W.SetBgColor(BgColor == PickerNoColour ? clNone : BgColor);
    W.SetGridType(GridType);
    W.SetGridTicks(GridTicks);
    W.SetGridText(GridText);
    double GridInterval = 0;
    if (FixedInterval) {
        GridInterval = NumberOrZero(IntervalText);
        // Undoes the unit choice for gtLL: 18 seconds becomes 18 / 3600 = 0.005 degrees. Intervals
        // of other grid types are written as typed.
        if (GridType == TGridType::gtLL) {
            if (IntervalUnit == 0) GridInterval /= 3600;
            else if (IntervalUnit == 1) GridInterval /= 60;
        }
    }
    W.SetGridInterval(GridInterval);
    // The inch or metric choice goes into the preference that SetView reads, not into the view, so
    // it also decides the unit shown the next time the dialog is loaded.
    SetMetricPreference(!TickInInches);
    W.SetGridTickLength(NumberOrZero(TickLengthText) * (TickInInches ? 25.4 : 1));
    W.SetGridStyle(UseStyle ? GridStyle : nullptr);
}

}  // namespace tarvik
