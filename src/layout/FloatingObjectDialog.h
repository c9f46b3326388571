// The logic of the "Floating object properties" dialog: every control's value as plain data,
// filled from a floating object and written back into it on OK. The dialog edits the object
// itself: the content menu and "Set from content" act at once and stay after Cancel.
//
// Placement codes (layout/FloatingObjects.h): the edge is the units digit, "From" the tens
// digit and the unit the hundreds digit (0 millimetres, 1 pixels, 2 percent); a size code is
// 10 x unit + kind (0 fixed, 1 + "from" index relative). The unit lists hold "mm", "in", "pix"
// and "%": inches are millimetres shown divided by 25.4.
//
// OK reads every number first: a field that is no number names itself in Error and nothing is
// written, so a failed OK never leaves half an edit behind.
#pragma once

#include "layout/LayoutDialogFields.h"

#include <array>
#include <string>
#include <vector>

namespace tarvik {

class TFloatingObject;

// Index of "mm", "in", "pix", "%" in the position and size unit lists.
enum TLayoutLengthUnit { luMM = 0, luIN = 1, luPix = 2, luPercent = 3 };

// One axis of the "Position" and "Size" pages.
struct TFloatAxisControls {
    int Edge = 0;                    // HEdgeCombo / VEdgeCombo
    std::string Distance;            // HDistEdit / VDistEdit
    int DistanceUnit = luMM;         // HUnitsCombo / VUnitsCombo
    int From = 0;                    // HMarginCombo1 / VMarginCombo1
    bool Fixed = true;               // FixedWidthRadio / RelativeWidthRadio
    std::string FixedSize;           // WidthEdit / HeightEdit
    int FixedUnit = luMM;            // WidthUnitsCombo / HeightUnitsCombo
    std::string RelativeSize;        // HEdgeEdit / VEdgeEdit
    int RelativeUnit = luMM;         // HUnitsCombo2 / VUnitsCombo2
    int RelativeFrom = 0;            // HMarginCombo2 / VMarginCombo2
    bool RelativeEnabled = true;     // the relative size controls
    std::string EdgeLabel;           // HEdgeLabel / VEdgeLabel
};

class TFloatPropertiesModel {
public:
    // Metric: the program's preference for millimetres over inches.
    explicit TFloatPropertiesModel(bool Metric = true) : MetricUnits(Metric) {}

    TFloatingObject* FloatingObject() const { return FObject; }
    // Stores the object and fills every control from it.
    void SetFloatingObject(TFloatingObject* Object);

    static const std::vector<std::string>& UnitNames();      // "mm", "in", "pix", "%"
    static const std::vector<std::string>& HEdgeNames();     // "Left edge", ...
    static const std::vector<std::string>& VEdgeNames();     // "Top edge", ...
    static const std::vector<std::string>& HFromNames();     // "left margin", ...
    static const std::vector<std::string>& VFromNames();     // "top margin", ...
    static const std::vector<std::string>& BoxUnitNames();   // "mm", "in", "pt", "pix"

    // "General".
    std::string Name;
    std::string ContentCaption() const;
    // "Position" and "Size": horizontal and vertical.
    TFloatAxisControls H, V;
    // "Visibility".
    bool AllViews = true;
    std::vector<TLayoutViewItem> Views;
    bool NormalView = false, PrintView = false;
    // "Border".
    TColor FillColour = KNoColor, LineColour = KColorBlack;
    std::array<int, 4> Borders{};  // left, top, right, bottom
    int BoxUnits = 0;
    std::string ThinWidth, ThickWidth, Spacing, Radius, Margin;
    // The radius is only offered while the four sides have one code.
    bool RadiusEnabled() const;

    // The preference for millimetres over inches; choosing "mm" or "in" as a distance unit sets
    // it (the window passes it on to the program).
    bool MetricUnits = true;

    // The change handlers of the controls.
    void EdgeChanged(bool Vertical);
    void DistanceUnitChanged(bool Vertical, int Unit);
    void FixedSizeEdited(bool Vertical) { Axis(Vertical).Fixed = true; }
    void RelativeSizeEdited(bool Vertical);
    void ViewChecked(size_t Index, bool Checked);
    void AllBordersChosen(int Code);

    // The content menu: a new content of that class (also for the class it has), then its own
    // choice; the object keeps it whatever the dialog's end.
    void ChooseContent(const std::string& ClassName);
    // The content button: the content's dialog, or false when there is none (the menu opens).
    bool EditContent();
    // "Set from content" is shown only for a content with a natural aspect ratio.
    bool SetFromContentVisible() const;
    // Fits the stored width (height) to the stored other side at the content's aspect and shows
    // it in the fixed field.
    void SetWidthFromContent();
    void SetHeightFromContent();

    // OK: checks every number, then writes everything; false with Error set when a field is no
    // number (nothing written).
    bool Apply(std::string& Error);

private:
    TFloatAxisControls& Axis(bool Vertical) { return Vertical ? V : H; }
    // The list index showing a stored unit digit (0 by the preference, 1 pix, 2 %).
    int UnitIndex(int Digit) const;

    TFloatingObject* FObject = nullptr;
};

}  // namespace tarvik
