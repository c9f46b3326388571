// What the display properties dialog does apart from its window: it reads a display into the
// state of its controls, follows the rules between them, rebuilds the label and tag field lists
// and writes everything back on OK.
//
// What must stay true:
// - OK checks every number first; after an error nothing is written and the dialog stays open;
// - settings without a control (the other visibility members, the info fields, label and tag
//   fields no longer in a rebuilt list) come back unchanged;
// - density is stored per square centimetre whatever unit the user typed it in.
#pragma once

#include "platform/rtl/Types.h"

#include <array>
#include <string>
#include <vector>

namespace tarvik {

class TCustomFeature;
class TDisplay;
class TNewStyle;

// The display's metric choice for areas: per square centimetre or per square inch.
inline constexpr double SquareCmPerSquareInch = 6.4516;

class TDisplayDialogModel {
public:
    enum TPage { dopGeneral, dopOptions, dopStyles };

    // Fills every control from the display (not owned).
    void SetDisplay(TDisplay* Display);
    TDisplay* Display() const { return FDisplay; }
    std::string Caption;
    // Which page the form opens on (dopStyles changes nothing).
    int PageIndex = 0;
    void SetOpenPage(TPage Page);

    // "General"
    std::string Name, FeatureText, StyleText;
    TCustomFeature* Feature = nullptr;
    TNewStyle* Style = nullptr;
    bool Cascade = false, MakeDefault = false;
    bool IsSelectable = false, IsEditable = false;

    // "Visibility"
    bool Printing = true, Browsing = true;
    bool MaxScaleOn = false, MinScaleOn = false, DensityOn = false;
    std::string MaxScaleText, MinScaleText, DensityText;
    bool PerSquareInch = false;  // the density unit list shows "/in²"
    // Points, lines, polygons, raster.
    std::array<bool, 4> Types{true, true, true, true};
    std::array<bool, 4> TypesEnabled{true, true, true, true};
    bool DrawTags = false, DrawTagsEnabled = true, DrawAfterLabels = false;
    bool OpacityShown = false, ShowPolysForRaster = false;
    std::string OpacityText;

    // "Labels": LabelIndex -1 when nothing is selected.
    std::vector<std::string> LabelItems;
    int LabelIndex = -1;
    bool AutoLabels = true, TightLabels = false, SymbolWithLabel = false, AllowOverlap = false;
    bool DuplicateLabels = false, OrientedLabels = false, LabelInvisibleFeatures = false;
    int LabelPriority = 5;
    bool TightEnabled = true, SymbolEnabled = true, PriorityEnabled = true;

    // "Tags"
    struct TTagItem {
        std::string Name;
        bool Ticked = false;
    };
    std::vector<TTagItem> TagItems;
    bool TagShowFieldName = false, IsTaggable = false;

    // "Legend"
    bool InLegend = false, MembersInLegend = false, LegendColumnBreak = false, LegendEnabled = false;
    std::string LegendText;

    // "Other"
    bool CaptureOn = false, DataOn = false, IsGroup = false;
    std::string CaptureText = "15", DataText = "15";

    // The rules between the controls while the dialog is open.
    void SelectableChanged(bool Value);
    void EditableChanged(bool Value);
    // Typing in a limit edit ticks its box when the trimmed text is not empty.
    void MaxScaleTextChanged(const std::string& Text);
    void MinScaleTextChanged(const std::string& Text);
    void DensityTextChanged(const std::string& Text);
    // Typing in a GPS edit ticks its box when the text is a non-zero whole number.
    void CaptureTextChanged(const std::string& Text);
    void DataTextChanged(const std::string& Text);
    void InLegendChanged(bool Value);
    void OverlapOrTagsChanged();
    void PlacementChanged(bool Auto);

    // The "Labels" or "Tags" page became active: the lists are rebuilt from the class and its
    // linked tables once per dialog. Answers the error text of a failed load ("" when none).
    std::string PageShown();
    bool FieldListsLoaded() const { return FFieldListsLoaded; }

    // The pickers' answers: a new feature class (its default style replaces a style of another
    // project), a style with the picker's options.
    void FeatureChosen(TCustomFeature* Chosen);
    void StyleChosen(TNewStyle* Chosen, bool CascadeToChildren, bool MakeFeatureDefault);

    // The density message of "Calculate current density" for Value per square centimetre.
    std::string DensityMessage(double PerSquareCm) const;

    // Checks every number; when all are valid writes the settings into the display and
    // answers "". Otherwise answers the error naming the field and writes nothing.
    std::string Ok();

    std::string LabelFieldName() const;
    std::vector<std::string> TickedTags() const;

private:
    void FillLists(bool Rebuild);
    void UpdateLabelEnabling();
    std::string FeaturePathText(TCustomFeature* Value) const;
    std::string StylePathText(TNewStyle* Value) const;
    bool FeatureAllowsPoints() const;

    TDisplay* FDisplay = nullptr;
    bool FSetting = false;
    bool FFieldListsLoaded = false;
    std::vector<std::string> FInfoFields;
};

// "0.###": at most three decimals, trailing zeros dropped, the user's decimal separator.
std::string FormatDecimals(double Value, int Decimals);

}  // namespace tarvik
