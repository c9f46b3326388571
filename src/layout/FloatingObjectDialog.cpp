/*
 * Moves a floating object's placement, size, frame and visibility between the object and plain
 * dialog values. SetFloatingObject splits the packed codes into list indices and turns numbers
 * into text, the change handlers keep the values consistent during editing, and Apply parses the
 * text and packs the codes again. Both axes go through the same routines, and MetricUnits decides
 * whether stored millimetres appear as mm or inches. SetFloatingObject has to come first: the
 * model keeps a bare pointer it never frees, and without an object Apply returns false.
 */
#include "layout/FloatingObjectDialog.h"

#include "drawing/MapView.h"
#include "layout/FloatingObjects.h"
#include "project/Project.h"

#include <algorithm>

namespace tarvik {

namespace {

// The shown text of a stored millimetre, pixel or percent value in the chosen unit.
std::string FloatDialogLength(double Value, int Unit, int MinDecimals, int MaxDecimals) {
    // Inches take three decimals whatever the caller asked for: 12.7 mm shows as half an inch.
    if (Unit == luIN) return LayoutNumberText(Value / KInchMm, 3, 3);
    return LayoutNumberText(Value, MinDecimals, MaxDecimals);
}

// The unit digit a list index stores: "mm" and "in" both store millimetres.
int FloatDialogUnitDigit(int Unit) {
    // Reverses UnitIndex. Inches fall to digit 0 because FloatDialogRead has already turned them
    // into millimetres.
    switch (Unit) {
        case luPix: return 1;
        case luPercent: return 2;
        default: return 0;
    }
}

// Undoes FloatDialogLength: 0.5 in inches gives 12.7. Pixels and percent pass through unchanged.
bool FloatDialogRead(const std::string& Text, int Unit, double& Value, std::string& Error) {
    if (!TryReadLayoutNumber(Text, Value)) {
        Error = NotANumberMessage(Text);
        return false;
    }
    if (Unit == luIN) Value *= KInchMm;
    return true;
}

// Brings a border code outside 0 to 4 to the nearest end of that range.
int FloatDialogCode(int Value) { return std::clamp(Value, 0, 4); }

}  // namespace

// The order must follow TLayoutLengthUnit, because a list index is used directly as the unit.
const std::vector<std::string>& TFloatPropertiesModel::UnitNames() {
    static const std::vector<std::string> names = {"mm", "in", "pix", "%"};
    return names;
}
// The position in this list is the units digit of the offset code, so reordering it would change
// what stored objects mean.
const std::vector<std::string>& TFloatPropertiesModel::HEdgeNames() {
    static const std::vector<std::string> names = {"Left edge", "Right edge", "Horizontal center"};
    return names;
}
const std::vector<std::string>& TFloatPropertiesModel::VEdgeNames() {
    static const std::vector<std::string> names = {"Top edge", "Bottom edge", "Vertical center"};
    return names;
}
// The position here is the tens digit of an offset code, and also the "from" part of a relative
// size code.
const std::vector<std::string>& TFloatPropertiesModel::HFromNames() {
    static const std::vector<std::string> names = {"left margin", "right margin", "center"};
    return names;
}
const std::vector<std::string>& TFloatPropertiesModel::VFromNames() {
    static const std::vector<std::string> names = {"top margin", "bottom margin", "center"};
    return names;
}
// Not the same order as UnitNames: index 2 is "pt" here and "pix" there. Apply casts this index
// straight to TPaperUnits.
const std::vector<std::string>& TFloatPropertiesModel::BoxUnitNames() {
    static const std::vector<std::string> names = {"mm", "in", "pt", "pix"};
    return names;
}

// Digit 0, like any unknown digit, shows as mm or in by the current MetricUnits, so that flag must
// be right before an object is loaded.
int TFloatPropertiesModel::UnitIndex(int Digit) const {
    switch (Digit) {
        case 1: return luPix;
        case 2: return luPercent;
        default: return MetricUnits ? luMM : luIN;
    }
}

std::string TFloatPropertiesModel::ContentCaption() const {
    return ContentButtonCaption(FObject ? FObject->Content() : nullptr);
}

// With null the pointer is cleared but the controls keep their former values.
void TFloatPropertiesModel::SetFloatingObject(TFloatingObject* Object) {
    FObject = Object;
    if (!Object) return;
    Name = Object->GetName();

    Views = LayoutViewItems(Object->Project());
    // Stays true when there are no views at all, so Apply then takes its all-views branch.
    bool all = true;
    for (TLayoutViewItem& item : Views) {
        item.Checked = item.View->FloatingObjects().IndexOf(Object) >= 0;
        all = all && item.Checked;
    }
    AllViews = all;
    NormalView = Object->Visible();
    PrintView = Object->PreviewVisible();

    // Offset code 112 splits into edge 2 (centre), from 1 (right or bottom margin) and unit digit
    // 1 (pixels). Size code 12 gives kind 2 and pixels, thus a relative size with RelativeFrom 1.
    auto loadAxis = [this](TFloatAxisControls& A, bool Vertical, int OffsetType, double Offset, int SizeType,
                           double Size) {
        A.Edge = std::clamp(OffsetType % 10, 0, 2);
        A.DistanceUnit = UnitIndex(OffsetType / 100 % 10);
        A.Distance = FloatDialogLength(Offset, A.DistanceUnit, 2, 2);
        A.From = std::clamp(OffsetType / 10 % 10, 0, 2);
        const int kind = SizeType % 10;
        const int unit = UnitIndex(SizeType / 10 % 10);
        if (kind != 0) {
            A.Fixed = false;
            A.RelativeUnit = unit;
            A.RelativeSize = FloatDialogLength(Size, unit, 2, 2);
            // Kind 0 is taken by fixed sizes, so the relative kinds start at 1 and are shifted
            // down to a list index.
            A.RelativeFrom = std::clamp(kind - 1, 0, 2);
            A.FixedUnit = unit;
            // The empty text tells EdgeChanged that no fixed size exists, so it may carry the
            // relative one over.
            A.FixedSize.clear();
        } else {
            A.Fixed = true;
            A.FixedUnit = unit;
            A.FixedSize = FloatDialogLength(Size, unit, 2, 2);
            A.RelativeUnit = unit;
            A.RelativeSize.clear();
            A.RelativeFrom = 0;
        }
        // Must come last: it reads the edge and both sizes, and turns a centred box stored with a
        // relative size into a fixed one.
        EdgeChanged(Vertical);
    };
    loadAxis(H, false, Object->DrawXOffsetType(), Object->DrawXOffset(), Object->DrawWidthType(), Object->DrawWidth());
    loadAxis(V, true, Object->DrawYOffsetType(), Object->DrawYOffset(), Object->DrawHeightType(),
             Object->DrawHeight());

    FillColour = Object->FrameBkColor();
    LineColour = Object->FrameColor();
    Borders = {FloatDialogCode(Object->LeftFrame()), FloatDialogCode(Object->TopFrame()),
               FloatDialogCode(Object->RightFrame()), FloatDialogCode(Object->BottomFrame())};
    BoxUnits = std::clamp(static_cast<int>(Object->FrameUnits()), 0, 3);
    ThinWidth = LayoutNumberText(Object->FrameThinWidth(), 0, 2);
    ThickWidth = LayoutNumberText(Object->FrameThickWidth(), 0, 2);
    Spacing = LayoutNumberText(Object->FrameSpacing(), 0, 2);
    Radius = LayoutNumberText(Object->FrameRadius(), 0, 2);
    Margin = LayoutNumberText(Object->MarginWidth(), 0, 2);
}

// Apply writes the radius even when this is false.
bool TFloatPropertiesModel::RadiusEnabled() const {
    return std::all_of(Borders.begin(), Borders.end(), [this](int Code) { return Code == Borders[0]; });
}

// Run after Edge is set, on loading as well as on a user's choice. With edge 0 on the horizontal
// axis the left side is placed, so the label reads "Right edge:".
void TFloatPropertiesModel::EdgeChanged(bool Vertical) {
    TFloatAxisControls& A = Axis(Vertical);
    // The relative size positions the edge opposite the one placed.
    switch (A.Edge) {
        case 0: A.EdgeLabel = Vertical ? "Bottom edge:" : "Right edge:"; break;
        case 1: A.EdgeLabel = Vertical ? "Top edge:" : "Left edge:"; break;
        default: A.EdgeLabel.clear(); break;
    }
    A.RelativeEnabled = A.Edge != 2;
    if (A.RelativeEnabled || A.Fixed) return;
    // A centred box is sized fixed: the relative size it had becomes its fixed size.
    A.Fixed = true;
    // A fixed size already entered wins. Otherwise text and unit move together, since the number
    // would be misread under another unit.
    if (A.FixedSize.empty()) {
        A.FixedSize = A.RelativeSize;
        A.FixedUnit = A.RelativeUnit;
    }
}

// The distance text is not converted: "10" switched from mm to in is stored by Apply as 254 mm.
void TFloatPropertiesModel::DistanceUnitChanged(bool Vertical, int Unit) {
    Axis(Vertical).DistanceUnit = Unit;
    if (Unit == luMM) MetricUnits = true;
    if (Unit == luIN) MetricUnits = false;
}

void TFloatPropertiesModel::RelativeSizeEdited(bool Vertical) {
    TFloatAxisControls& A = Axis(Vertical);
    // A centred box ignores the edit and stays fixed.
    if (A.RelativeEnabled) A.Fixed = false;
}

void TFloatPropertiesModel::ViewChecked(size_t Index, bool Checked) {
    if (Index >= Views.size()) return;
    Views[Index].Checked = Checked;
    // Apply skips the single ticks while AllViews is set, so a changed tick has to clear it.
    AllViews = false;
}

void TFloatPropertiesModel::AllBordersChosen(int Code) { Borders.fill(FloatDialogCode(Code)); }

void TFloatPropertiesModel::ChooseContent(const std::string& ClassName) {
    if (!FObject) return;
    // The class is set first so that GetContent runs on the new content.
    FObject->SetContentClass(ClassName);
    if (FObject->Content()) FObject->Content()->GetContent();
}

bool TFloatPropertiesModel::EditContent() {
    if (!FObject || !FObject->Content()) return false;
    FObject->Content()->GetProperties();
    return true;
}

bool TFloatPropertiesModel::SetFromContentVisible() const {
    return FObject && FObject->Content() && FObject->Content()->HasAspect();
}

void TFloatPropertiesModel::SetWidthFromContent() {
    TMapContent* content = FObject ? FObject->Content() : nullptr;
    // The height is a divisor below, so a content without a positive natural size changes nothing.
    if (!content || content->GetOrigWidth() <= 0 || content->GetOrigHeight() <= 0) return;
    // Works from the object's stored height, not the text in the height field: a 400 x 200 content
    // at height 50 gets width 100.
    FObject->SetDrawWidth(static_cast<double>(content->GetOrigWidth()) * FObject->DrawHeight() /
                          content->GetOrigHeight());
    H.FixedSize = FloatDialogLength(FObject->DrawWidth(), H.FixedUnit, 2, 2);
}

void TFloatPropertiesModel::SetHeightFromContent() {
    TMapContent* content = FObject ? FObject->Content() : nullptr;
    if (!content || content->GetOrigWidth() <= 0 || content->GetOrigHeight() <= 0) return;
    // The mirror case: 400 x 200 at a stored width of 100 gets height 50.
    FObject->SetDrawHeight(static_cast<double>(content->GetOrigHeight()) * FObject->DrawWidth() /
                           content->GetOrigWidth());
    V.FixedSize = FloatDialogLength(FObject->DrawHeight(), V.FixedUnit, 2, 2);
}

// False with an empty Error means there is no object.
bool TFloatPropertiesModel::Apply(std::string& Error) {
    Error.clear();
    if (!FObject) return false;
    // Every number is read before anything is written.
    struct TAxisValues {
        double Distance = 0, Size = 0;
        int OffsetType = 0, SizeType = 0;
    };
    auto readAxis = [&Error](const TFloatAxisControls& A, TAxisValues& Out) {
        if (!FloatDialogRead(A.Distance, A.DistanceUnit, Out.Distance, Error)) return false;
        // Packs what loadAxis split: pixels, from 1, edge 2 give 100 + 10 + 2 = 112.
        Out.OffsetType = 100 * FloatDialogUnitDigit(A.DistanceUnit) + 10 * A.From + A.Edge;
        // A centred box is always sized fixed.
        const bool fixed = A.Fixed || A.Edge == 2;
        if (fixed) {
            if (!FloatDialogRead(A.FixedSize, A.FixedUnit, Out.Size, Error)) return false;
            Out.SizeType = 10 * FloatDialogUnitDigit(A.FixedUnit);
        } else {
            if (!FloatDialogRead(A.RelativeSize, A.RelativeUnit, Out.Size, Error)) return false;
            // The added 1 keeps relative kinds apart from fixed 0: percent with "from" index 0
            // gives 21.
            Out.SizeType = 10 * FloatDialogUnitDigit(A.RelativeUnit) + A.RelativeFrom + 1;
        }
        return true;
    };
    TAxisValues h, v;
    // The horizontal axis is read first and reading stops at the first bad field, so Error names
    // just that one.
    if (!readAxis(H, h) || !readAxis(V, v)) return false;

    TFloatingObject& o = *FObject;
    o.SetName(Name);
    o.SetFrameColor(LineColour);
    o.SetFrameBkColor(FillColour);
    o.SetLeftFrame(Borders[0]);
    o.SetTopFrame(Borders[1]);
    o.SetRightFrame(Borders[2]);
    o.SetBottomFrame(Borders[3]);
    o.SetFrameUnits(static_cast<TPaperUnits>(std::clamp(BoxUnits, 0, 3)));
    // The frame's widths never fail: what is no number is 0, which drawing raises to its least.
    o.SetFrameThinWidth(ReadLayoutNumber(ThinWidth, 0));
    o.SetFrameThickWidth(ReadLayoutNumber(ThickWidth, 0));
    o.SetFrameRadius(ReadLayoutNumber(Radius, 0));
    o.SetFrameSpacing(ReadLayoutNumber(Spacing, 0));
    o.SetMarginWidth(ReadLayoutNumber(Margin, 0));
    if (AllViews) {
        o.Show(nullptr);
    } else {
        for (const TLayoutViewItem& item : Views) {
            // An unticked view gives the object up: only clearing the flag of the current
            // mode would leave an object shown in both modes on that view.
            if (item.Checked)
                o.Show(item.View);
            else
                o.Hide(item.View, true);
        }
    }
    // Set after the Show and Hide calls, so the two check boxes decide the final flags.
    o.SetVisible(NormalView);
    o.SetPreviewVisible(PrintView);
    // Each number has meaning only under its type code, so both are written from the same axis
    // reading.
    o.SetDrawXOffsetType(h.OffsetType);
    o.SetDrawXOffset(h.Distance);
    o.SetDrawYOffsetType(v.OffsetType);
    o.SetDrawYOffset(v.Distance);
    o.SetDrawWidthType(h.SizeType);
    o.SetDrawWidth(h.Size);
    o.SetDrawHeightType(v.SizeType);
    o.SetDrawHeight(v.Size);
    return true;
}

}  // namespace tarvik
