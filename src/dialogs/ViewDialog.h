// What the view properties dialog does apart from its window: the view's name, colour,
// refreshing, activation zoom and limit, tab picture and coordinate grid as control state,
// written back on OK. Numbers are read with a default of 0 (an interval of 0 turns refreshing
// off, a grid interval of 0 means automatic), so OK never fails.
#pragma once

#include "core/MapConst.h"
#include "platform/os/Graphics.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tarvik {

class TGeoFeature;
class TMapView;
class TNewStyle;

// The colour picker's "no colour" answer; the view stores it as its own none colour.
inline constexpr TColor PickerNoColour = 0xFFFFFFFF;

class TViewDialogModel {
public:
    void SetView(TMapView* View);
    TMapView* View() const { return FView; }
    std::string Caption = "Properties of";

    // "General"
    std::string Name;
    TColor BgColor = 0;  // clNone shows an empty sample
    bool DrawParentDisplays = false, DrawParentEnabled = false, SmartOrdering = false;
    bool Refreshing = false;
    std::string RefreshText = "30";
    bool RefreshInMinutes = false;

    // "Activate/Limit"
    bool ZoomWhenActivated = false, LimitVisibleArea = false;
    bool ToFeature = false, ToSaved = false;  // the two radio buttons
    TGeoFeature* ZoomFeature = nullptr;
    std::string FeatureText, KeyText, ScaleText;
    std::vector<std::string> SavedNames;
    int SavedIndex = -1;

    // "Tab image": the picture as stored by the view (BMP bytes; empty = none).
    std::vector<uint8_t> Bitmap;
    bool TransparentBitmap = false;

    // "Grid"
    TGridType GridType = TGridType::gtNone;
    bool XYEnabled = true, LLEnabled = true, TicksEnabled = true, UnitListEnabled = false;
    bool GridTicks = false, GridText = false;
    bool FixedInterval = false;
    std::string IntervalText;
    std::vector<std::string> IntervalUnits;
    int IntervalUnit = 0;
    std::string TickLengthText;
    bool TickInInches = false;
    bool UseStyle = false;
    TNewStyle* GridStyle = nullptr;
    std::string StyleText;

    // The rules between the controls.
    void GridTypeChosen(TGridType Type);
    void IntervalTextChanged(const std::string& Text);
    void SavedLocationChosen(int Index);
    void FeatureChosen(TGeoFeature* Chosen);
    // The grid-style picker's answer; null (cancelled) keeps the style chosen so far.
    void GridStyleChosen(TNewStyle* Chosen);
    void ColourPicked(TColor Colour);

    // Writes every setting into the view.
    void Ok();

private:
    TMapView* FView = nullptr;
    bool FLatLonProject = false;
    bool FTicksNeedLatLon = false;
};

// A tab picture of Width x Height pixels is stretched to at most 32 x 32 (no aspect correction).
inline int TabPictureSide(int Side) { return Side < 32 ? Side : 32; }

}  // namespace tarvik
