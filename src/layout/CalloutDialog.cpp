/*
 * Moves a callout's settings into plain dialog fields and back again. SetCallout reads the
 * callout, its project's projection and the project's views, then ends in StyleChanged, which also
 * serves a style picked by the user. Typed values stay in the model until Apply parses them and
 * calls the setters, while ChooseContent, EditContent and SetSizeFromContent work on the callout
 * straight away. All of them rely on the pointer kept by SetCallout, and without one the methods
 * that would change a callout do nothing.
 */
#include "layout/CalloutDialog.h"

#include "crs/CustomProjection.h"
#include "crs/DMS.h"
#include "drawing/MapView.h"
#include "layout/Callouts.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"

#include <algorithm>

namespace tarvik {

namespace {

// The bubble's own pale yellow, relative to the palette.
constexpr TColor KCalloutBubbleFill = 0x02D0FFFF;

// StyleChanged compares Margin and Radius with fixed texts such as "4" and "5", so another number
// format here would also change which values it recognises.
std::string CalloutDialogNumber(double Value) { return LayoutNumberText(Value, 0, 2); }

bool CalloutShowsDegrees(TCoordDisplayFormat Format) {
    return Format == TCoordDisplayFormat::csDD || Format == TCoordDisplayFormat::csDM ||
           Format == TCoordDisplayFormat::csDMS;
}

// The size list has no "pt": its indexes 0, 1, 2 are puMM, puIN, puPix.
TPaperUnits CalloutSizeUnit(int Index) {
    // Any index outside the list, such as -1 for no selection, counts as millimetres.
    switch (Index) {
        case 1: return TPaperUnits::puIN;
        case 2: return TPaperUnits::puPix;
        default: return TPaperUnits::puMM;
    }
}

// The inverse of CalloutSizeUnit for the three listed units; a unit without a place in the list is
// shown as index 0, "mm".
int CalloutSizeIndex(TPaperUnits Unit) {
    switch (Unit) {
        case TPaperUnits::puIN: return 1;
        case TPaperUnits::puPix: return 2;
        default: return 0;
    }
}

}  // namespace

const std::vector<std::string>& TCalloutPropertiesModel::DistanceUnitNames() {
    // An index into this list is cast directly to TPaperUnits by Apply, and SetCallout casts the
    // other way, so the order of the names has to follow the enumeration.
    static const std::vector<std::string> names = {"mm", "in", "pt", "pix"};
    return names;
}
const std::vector<std::string>& TCalloutPropertiesModel::SizeUnitNames() {
    static const std::vector<std::string> names = {"mm", "in", "pix"};
    return names;
}
const std::vector<std::string>& TCalloutPropertiesModel::StyleNames() {
    // The index is the callout's Style number: 0 draws the bubble, 1 a box with a plain tether
    // line and 2 a box whose tether ends in an arrowhead.
    static const std::vector<std::string> names = {"Speech bubble", "Tethered box", "Arrow-tethered box"};
    return names;
}

std::string TCalloutPropertiesModel::ContentCaption() const {
    return ContentButtonCaption(FCallout ? FCallout->Content() : nullptr);
}

std::string TCalloutPropertiesModel::SizeUnitsLabel() const {
    // The clamp keeps the lookup inside the three names when SizeUnit holds no valid selection.
    return SizeUnitNames()[static_cast<size_t>(std::clamp(SizeUnit, 0, 2))];
}

// A null callout is stored as well, which turns Apply and the content commands into no-ops; the
// fields then keep their previous values.
void TCalloutPropertiesModel::SetCallout(TCallout* Callout) {
    FCallout = Callout;
    if (!Callout) return;
    Name = Callout->GetName();

    TProject* project = Callout->Project();
    const TCoordDisplayFormat format = project ? project->CoordDisplayFormat() : TCoordDisplayFormat::csXY;
    TCustomProjection* projection = project ? project->Projection() : nullptr;
    // A degree format takes priority over the projection's own axis names, and plain X and Y
    // remain for a project without a projection or a callout without a project.
    if (CalloutShowsDegrees(format)) {
        XUnitLabel = "Lat:";
        YUnitLabel = "Long:";
    } else if (projection) {
        XUnitLabel = projection->GetDisplayAxis1Abbrev() + ":";
        YUnitLabel = projection->GetDisplayAxis2Abbrev() + ":";
    } else {
        XUnitLabel = "X:";
        YUnitLabel = "Y:";
    }
    // A projection is only ever found through a project, so project can be used here without
    // another null check.
    if (projection) {
        projection->GetDisplayCoordinate(Callout->AnchorX(), Callout->AnchorY(), AnchorX, AnchorY, format,
                                         project->Decimals());
    } else {
        AnchorX = CalloutDialogNumber(Callout->AnchorX());
        AnchorY = CalloutDialogNumber(Callout->AnchorY());
    }

    DistanceUnit = std::clamp(static_cast<int>(Callout->OffsetUnits()), 0, 3);
    // Offset types other than 0 and 9 check no radio. Type 3, for example, gives pcNone and shows
    // Offset() as the distance, and Apply then stores that number as the X offset of a type 9
    // callout.
    Position = Callout->OffsetType() == 0 ? pcAutomatic : Callout->OffsetType() == 9 ? pcUser : pcNone;
    Distance = CalloutDialogNumber(Position == pcUser ? Callout->OffsetX() : Callout->Offset());
    YDistance = CalloutDialogNumber(Callout->OffsetY());
    OffsetLabelsVisible = Position == pcUser;
    DistanceUnitsLabelVisible = false;

    SizeUnit = CalloutSizeIndex(Callout->SizeUnits());
    Width = CalloutDialogNumber(Callout->Width());
    Height = CalloutDialogNumber(Callout->Height());

    Views = LayoutViewItems(project);
    // With no views at all this stays true, so Apply takes the branch that shows the callout
    // everywhere.
    bool all = true;
    for (TLayoutViewItem& item : Views) {
        item.Checked = item.View->Callouts().IndexOf(Callout) >= 0;
        all = all && item.Checked;
    }
    AllViews = all;
    NormalView = Callout->Visible();
    PrintView = Callout->PreviewVisible();

    FillColour = Callout->FrameBkColor();
    LineColour = Callout->FrameColor();
    Frame = std::clamp(Callout->Frame(), 0, 4);
    BoxUnits = std::clamp(static_cast<int>(Callout->FrameUnits()), 0, 3);
    ThinWidth = CalloutDialogNumber(Callout->FrameThinWidth());
    ThickWidth = CalloutDialogNumber(Callout->FrameThickWidth());
    Radius = CalloutDialogNumber(Callout->FrameRadius());
    Spacing = CalloutDialogNumber(Callout->FrameSpacing());
    Margin = CalloutDialogNumber(Callout->MarginWidth());
    TetherWidth = CalloutDialogNumber(Callout->TetherWidth());
    Style = -1;
    // Has to follow the assignments above, because StyleChanged reads FillColour, Frame, Margin
    // and Radius and may replace them. A bubble stored with Frame 2, for instance, appears in the
    // dialog with Frame 0.
    StyleChanged(std::clamp(Callout->Style(), 0, 2));
}

void TCalloutPropertiesModel::ChoosePosition(TPositionChoice Choice) {
    Position = Choice;
    OffsetLabelsVisible = Choice == pcUser;
    DistanceUnitsLabelVisible = false;
    // Switching the radio reloads Distance from the callout, so a number typed but not yet applied
    // is dropped. YDistance is left alone.
    if (!FCallout) return;
    if (Choice == pcAutomatic) Distance = CalloutDialogNumber(FCallout->Offset());
    if (Choice == pcUser) Distance = CalloutDialogNumber(FCallout->OffsetX());
}

void TCalloutPropertiesModel::ViewChecked(size_t Index, bool Checked) {
    if (Index >= Views.size()) return;
    Views[Index].Checked = Checked;
    // Touching a single view ends the "all views" state even when the box was ticked, so that
    // Apply goes through the views one by one.
    AllViews = false;
}

// The swaps compare whole texts: a margin of "4" becomes "1" for a tethered box and "4" again for
// the bubble, while "3" passes through unchanged.
void TCalloutPropertiesModel::StyleChanged(int NewStyle) {
    Style = std::clamp(NewStyle, 0, 2);
    // Only the values each style starts with are swapped, so a chosen look survives a round
    // trip through the other style.
    if (Style != 0) {
        TetherControlsEnabled = true;
        ThinLabel = "Thin line width:";
        if (FillColour == KCalloutBubbleFill) FillColour = KColorWhite;
        if (Frame == 0) Frame = 1;
        if (Margin == "4") Margin = "1";
        if (Radius == "5") Radius = "0";
    } else {
        TetherControlsEnabled = false;
        ThinLabel = "Line width:";
        if (FillColour == KColorWhite) FillColour = KCalloutBubbleFill;
        // The bubble has no frame kind, so the old one is not remembered: Frame 3 turns into 0
        // here and comes back as 1 when a tethered style is chosen again.
        if (Frame > 0) Frame = 0;
        if (Margin == "1") Margin = "4";
        if (Radius == "0") Radius = "5";
    }
}

void TCalloutPropertiesModel::ChooseContent(const std::string& ClassName) {
    if (!FCallout) return;
    FCallout->SetContentClass(ClassName);
    // The new content is asked for its data at once; the check covers a class name that leaves the
    // callout without content.
    if (FCallout->Content()) FCallout->Content()->GetContent();
}

// The result tells only that there was content to edit, not whether its properties were changed.
bool TCalloutPropertiesModel::EditContent() {
    if (!FCallout || !FCallout->Content()) return false;
    FCallout->Content()->GetProperties();
    return true;
}

bool TCalloutPropertiesModel::SetFromContentVisible() const {
    return FCallout && FCallout->Content() && FCallout->Content()->HasAspect();
}

// Shrinks one side of the callout to the content's aspect ratio and never enlarges the other. For
// content of 400 by 200 the aspect is 2: a callout of 60 by 40 gets height 30, one of 100 by 40
// gets width 80. It works from the sizes stored in the callout, not from numbers typed into Width
// and Height, and refreshes only the field it changed.
void TCalloutPropertiesModel::SetSizeFromContent() {
    TMapContent* content = FCallout ? FCallout->Content() : nullptr;
    if (!content || content->GetOrigWidth() <= 0 || content->GetOrigHeight() <= 0) return;
    // The cast keeps the division from dropping the fraction; the test above has already ruled out
    // a zero height.
    const double aspect = static_cast<double>(content->GetOrigWidth()) / content->GetOrigHeight();
    if (FCallout->Width() < FCallout->Height() * aspect) {
        FCallout->SetHeight(FCallout->Width() / aspect);
        Height = CalloutDialogNumber(FCallout->Height());
    } else if (FCallout->Height() < FCallout->Width() / aspect) {
        FCallout->SetWidth(FCallout->Height() * aspect);
        Width = CalloutDialogNumber(FCallout->Width());
    }
}

void TCalloutPropertiesModel::Apply() {
    if (!FCallout) return;
    TCallout& c = *FCallout;
    c.SetName(Name);

    TProject* project = c.Project();
    TCustomProjection* projection = project ? project->Projection() : nullptr;
    try {
        // Both texts are parsed before either setter runs, so a bad second coordinate cannot move
        // the anchor along one axis only.
        const double c1 = StrToDegrees(Trim(AnchorX));
        const double c2 = StrToDegrees(Trim(AnchorY));
        // Without a projection the typed numbers are themselves the internal coordinates.
        double x = c1, y = c2;
        if (projection) projection->GetInternalCoordinate(c1, c2, x, y, project->CoordDisplayFormat());
        c.SetAnchorX(x);
        c.SetAnchorY(y);
    } catch (const EConvertError&) {
        // A text the angle reader rejects leaves the anchor where it was.
    }

    c.SetOffsetUnits(static_cast<TPaperUnits>(std::clamp(DistanceUnit, 0, 3)));
    if (Position == pcAutomatic) {
        c.SetOffsetType(0);
        c.SetOffset(ReadLayoutNumber(Distance, 0));
    } else {
        // A callout at a fixed position around its anchor becomes user-placed at the distance.
        c.SetOffsetType(9);
        c.SetOffsetX(ReadLayoutNumber(Distance, 0));
        c.SetOffsetY(ReadLayoutNumber(YDistance, 0));
    }
    c.SetSizeUnits(CalloutSizeUnit(SizeUnit));
    c.SetWidth(ReadLayoutNumber(Width, 0));
    c.SetHeight(ReadLayoutNumber(Height, 0));
    c.SetStyle(Style);
    c.SetFrameColor(LineColour);
    c.SetFrameBkColor(FillColour);
    c.SetFrame(Frame);
    c.SetFrameUnits(static_cast<TPaperUnits>(std::clamp(BoxUnits, 0, 3)));
    c.SetFrameThinWidth(ReadLayoutNumber(ThinWidth, 0));
    c.SetFrameThickWidth(ReadLayoutNumber(ThickWidth, 0));
    c.SetFrameRadius(ReadLayoutNumber(Radius, 0));
    c.SetFrameSpacing(ReadLayoutNumber(Spacing, 0));
    c.SetMarginWidth(ReadLayoutNumber(Margin, 0));
    c.SetTetherWidth(ReadLayoutNumber(TetherWidth, 0));
    if (AllViews) {
        c.Show(nullptr);
    } else {
        for (const TLayoutViewItem& item : Views) {
            // An unticked view gives the object up: only clearing the flag of the current
            // mode would leave an object shown in both modes on that view.
            if (item.Checked)
                c.Show(item.View);
            else
                c.Hide(item.View, true);
        }
    }
    // These come after the loop because Show and Hide set or clear one of the two flags as a side
    // effect; writing them last lets the dialog's check boxes decide.
    c.SetVisible(NormalView);
    c.SetPreviewVisible(PrintView);
}

}  // namespace tarvik
