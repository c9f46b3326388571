// The logic of the "Callout properties" dialog: every control's value as plain data, filled
// from a callout and written back into it on OK. Like the floating-object dialog it edits the
// callout itself: the content menu and "Set from content" act at once.
//
// The unit lists stand for paper units by their index ("mm", "in", "pt", "pix" for the distance
// and the border, "mm", "in", "pix" for the size); values are shown and stored in the unit
// chosen, without conversion. Numbers that are no number are read as 0.
#pragma once

#include "layout/LayoutDialogFields.h"

#include <string>
#include <vector>

namespace tarvik {

class TCallout;

class TCalloutPropertiesModel {
public:
    TCallout* Callout() const { return FCallout; }
    // Stores the callout and fills every control from it.
    void SetCallout(TCallout* Callout);

    static const std::vector<std::string>& DistanceUnitNames();  // "mm", "in", "pt", "pix"
    static const std::vector<std::string>& SizeUnitNames();      // "mm", "in", "pix"
    static const std::vector<std::string>& StyleNames();         // "Speech bubble", ...

    // "General".
    std::string Name;
    std::string ContentCaption() const;
    // "Position": which radio is checked (none for a fixed position around the anchor).
    enum TPositionChoice { pcNone, pcAutomatic, pcUser };
    TPositionChoice Position = pcNone;
    std::string Distance, YDistance;
    int DistanceUnit = 0;
    // What the position radios show: the two offset labels and the second field for "User
    // defined", the unit label for "Automatic".
    bool OffsetLabelsVisible = false, DistanceUnitsLabelVisible = false;
    void ChoosePosition(TPositionChoice Choice);
    // The anchor: labels and the coordinates as the project displays them.
    std::string XUnitLabel, YUnitLabel, AnchorX, AnchorY;
    // "Size".
    std::string Width, Height;
    int SizeUnit = 0;
    std::string SizeUnitsLabel() const;
    // "Visibility".
    bool AllViews = true;
    std::vector<TLayoutViewItem> Views;
    bool NormalView = false, PrintView = false;
    void ViewChecked(size_t Index, bool Checked);
    // "Border".
    int Style = 0;
    TColor FillColour = KNoColor, LineColour = KColorBlack;
    int Frame = 0, BoxUnits = 0;
    std::string ThinWidth, ThickWidth, Radius, Spacing, Margin, TetherWidth;
    // Thick width, spacing, tether width and "Frame:" only for the tethered boxes.
    bool TetherControlsEnabled = false;
    std::string ThinLabel;
    // A new style, with the defaults of the other style turned into this one's.
    void StyleChanged(int NewStyle);

    // Content menu, content button and "Set from content" (see the floating-object dialog).
    void ChooseContent(const std::string& ClassName);
    bool EditContent();
    bool SetFromContentVisible() const;
    void SetSizeFromContent();

    // OK: writes everything back.
    void Apply();

private:
    TCallout* FCallout = nullptr;
};

}  // namespace tarvik
