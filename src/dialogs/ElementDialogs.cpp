/*
 * Lets a user edit a pen, fill, symbol or font on a temporary copy, so the real element changes
 * only on acceptance. Load makes the copy, turns the element's numbers into texts and builds the
 * unit lists. Each edit then goes by its field name through the shared base class to the
 * subclass's ApplyNumber, ApplyUnit or WriteColour, which update the copy. Ok checks the texts,
 * assigns the copy to the element and adds the visibility boxes, scale limits and priority. Load
 * must come before every edit, and the element must stay alive until Ok. Choosing mm or inches
 * also changes the saved metric preference.
 */
#include "dialogs/ElementDialogs.h"

#include "core/USFormat.h"
#include "crs/CustomProjection.h"
#include "crs/Units.h"
#include "dialogs/ShapeHatchLogic.h"
#include "geometry/LinesCoordList.h"
#include "platform/os/Graphics.h"
#include "platform/os/Registry.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"
#include "symbology/Hatch.h"
#include "symbology/Style.h"
#include "symbology/VectorShape.h"

#include <cmath>
#include <functional>

namespace tarvik {

namespace element_dialogs {

const char* const SettingsKey = "\\Software\\Tarvik GIS";
const char* const MetricValue = "UseMetricUnits";

std::string LocaleNumber(double Value) { return FloatToStr(Value); }

// The user's text as a number: the locale's format or "."; false when it is neither.
bool ReadNumber(const std::string& Text, double& Value) { return TryStrToFloatAny(Trim(Text), Value); }

[[noreturn]] void RaiseNotANumber(const std::string& Field, const std::string& Text) {
    throw EConvertError(Field + ": '" + Text + "' is not a valid floating point value");
}

// The extent of a shape's outline (0 x 0 without points).
void ShapeExtent(TShape* Shape, double& Width, double& Height) {
    // Both sizes are set to 0 first, so callers may pass uninitialised variables even for a null
    // or empty shape.
    Width = Height = 0;
    if (!Shape || !Shape->Points() || Shape->Points()->PointCount() == 0) return;
    const TDRect B = Shape->Points()->BoundsRect();
    Width = B.Right - B.Left;
    Height = B.Bottom - B.Top;
}

}  // namespace element_dialogs

using namespace element_dialogs;
using V = EStyleVisibility;

// ---- the metric preference ----

bool UseMetricUnits() { return MetricPreference(); }

void SetUseMetricUnits(bool Metric) {
    // The running program switches first; if the settings key cannot be opened, the choice still
    // holds for this session but is not saved.
    SetMetricPreference(Metric);
    TRegistry Registry;
    if (Registry.OpenKey(SettingsKey, true)) Registry.WriteBool(MetricValue, Metric);
}

void LoadUseMetricUnits() {
    TRegistry Registry;
    // A missing key or value leaves the current preference as it is instead of forcing a default.
    if (Registry.OpenKeyReadOnly(SettingsKey) && Registry.ValueExists(MetricValue))
        SetMetricPreference(Registry.ReadBool(MetricValue));
}

// ---- unit lists ----

void TUnitList::Build(const TStyleElement& Element, const TUnit* Unit, bool WithPoints) {
    // The order is part of the contract: mm is item 0, which ChooseShape, ChooseHatch and
    // ChoosePicture rely on, and the projection's unit, when there is one, comes last, where
    // UnitName looks for it.
    Items = {"mm (paper)", "in (paper)"};
    if (WithPoints) Items.push_back("pt (paper)");
    Items.push_back("px (paper)");
    HasReal = false;
    TProject* Project = Element.Project();
    if (Project && Project->Projection() && Project->Projection()->Units()) {
        Items.push_back(Project->Projection()->Units()->Abbrev + " (real)");
        HasReal = true;
    }
    // -1 means that no item is selected; it stays so for a null unit or one that is not in the
    // list.
    Index = -1;
    if (!Unit) return;
    // The real unit is tried before the paper ones, so if the projection itself is in mm, "mm
    // (real)" is selected rather than "mm (paper)".
    for (const char* Suffix : {" (real)", " (paper)"}) {
        for (size_t i = 0; i < Items.size() && Index < 0; ++i)
            if (Items[i] == Unit->Abbrev + Suffix) Index = static_cast<int>(i);
        if (Index >= 0) return;
    }
}

std::string TUnitList::UnitName(int Item) const {
    if (Item < 0 || Item >= static_cast<int>(Items.size())) return std::string();
    // The last item answers "projection" whatever abbreviation it shows, so the element follows
    // the project's unit rather than a fixed one.
    if (HasReal && Item == static_cast<int>(Items.size()) - 1) return "projection";
    const std::string& Text = Items[static_cast<size_t>(Item)];
    // " (paper)" is 8 characters long, so "mm (paper)" yields "mm". A paper item with another
    // suffix would be cut in the wrong place.
    return Text.substr(0, Text.size() - 8);
}

// ---- the common pattern ----

TElementDialogLogic::TElementDialogLogic(TStyleVisibility Boxes, bool) : FBoxes(Boxes) {}

TElementDialogLogic::~TElementDialogLogic() {
    // The logic owns its sample and frees it here; the edited element is not owned.
    if (FSample) FSample->Free();
}

// May be called again for another element: the old sample is freed and the field tables are
// emptied, so Ok will not check fields left from before.
void TElementDialogLogic::Load(TStyleElement* Element) {
    FLoading = true;
    // Must be set before LoadFields, because DefineUnits builds its lists from FElement's project.
    FElement = Element;
    if (FSample) FSample->Free();
    FSample = MakeCopy(Element->Project());
    FSample->SetTemporary(true);
    // Only flags that have a box in this dialog are taken; Ok keeps the element's other flags as
    // they are.
    FTicked = Element->Visibility() * FBoxes;
    FMaxScaleText = Element->MaxScale() > 0 ? LocaleNumber(Element->MaxScale()) : std::string();
    FMinScaleText = Element->MinScale() > 0 ? LocaleNumber(Element->MinScale()) : std::string();
    Priority = Element->Priority();
    FNumberOrder.clear();
    FTexts.clear();
    FUnits.clear();
    LoadFields(*Element);
    // The sample gets the element's own values, not the texts, so formatting a number as text
    // cannot alter it.
    FSample->Assign(Element);
    FLoading = false;
}

void TElementDialogLogic::SetBox(EStyleVisibility Flag, bool Ticked) {
    if (Ticked)
        FTicked = FTicked + TStyleVisibility{Flag};
    else
        FTicked = FTicked - TStyleVisibility{Flag};
}

void TElementDialogLogic::TypeScaleText(bool Max, const std::string& Text) {
    (Max ? FMaxScaleText : FMinScaleText) = Text;
    // Typing a limit ticks its box and emptying the edit unticks it, except while loading, when
    // the boxes come from the element.
    if (!FLoading) SetBox(Max ? V::svMaxScale : V::svMinScale, !Trim(Text).empty());
}

const std::string& TElementDialogLogic::Text(const std::string& Field) const {
    // The result is a reference, so an unknown field needs an empty string that outlives the call.
    static const std::string None;
    auto It = FTexts.find(Field);
    return It == FTexts.end() ? None : It->second;
}

void TElementDialogLogic::SetText(const std::string& Field, const std::string& Text) {
    // The text is stored before it is applied because the fill's opacity reads it again.
    // Unreadable text counts as 0 for the sample, but the text itself stays, and Ok refuses it if
    // the field was defined as a number.
    FTexts[Field] = Text;
    ApplyNumber(Field, StrToFloatAnyDef(Trim(Text), 0));
}

const TUnitList& TElementDialogLogic::Units(const std::string& Field) const {
    static const TUnitList None;
    auto It = FUnits.find(Field);
    return It == FUnits.end() ? None : It->second;
}

void TElementDialogLogic::PickUnit(const std::string& Field, int Item) {
    auto It = FUnits.find(Field);
    // Unknown fields and items outside the list are ignored.
    if (It == FUnits.end() || Item < 0 || Item >= static_cast<int>(It->second.Items.size())) return;
    It->second.Index = Item;
    const std::string Name = It->second.UnitName(Item);
    // Picking mm or inches also saves the program-wide preference; points, pixels and the
    // projection's unit leave it alone. The number beside the unit is not converted.
    if (Name == "mm") SetUseMetricUnits(true);
    if (Name == "in") SetUseMetricUnits(false);
    ApplyUnit(Field, Name);
}

TColor TElementDialogLogic::Colour(const std::string& Field) const { return ReadColour(Field); }

void TElementDialogLogic::SetColour(const std::string& Field, TColor Value) { WriteColour(Field, Value); }

void TElementDialogLogic::DefineNumber(const std::string& Field, double Value) {
    // Each field enters the order once. Ok checks the numbers in this order, so the first one
    // defined is the first reported.
    if (!FTexts.count(Field)) FNumberOrder.push_back(Field);
    FTexts[Field] = LocaleNumber(Value);
}

void TElementDialogLogic::DefineUnits(const std::string& Field, const TUnit* Unit, bool WithPoints) {
    FUnits[Field].Build(*FElement, Unit, WithPoints);
}

// Moves the selection only. Unlike PickUnit it touches neither the sample's unit nor the metric
// preference, so the caller must set the unit itself.
void TElementDialogLogic::SelectUnitItem(const std::string& Field, int Item) {
    auto It = FUnits.find(Field);
    if (It != FUnits.end()) It->second.Index = Item;
}

void TElementDialogLogic::PutNumber(const std::string& Field, double Value, bool Short) {
    // The short form shortens the text alone; the sample still receives the full value.
    FTexts[Field] = Short ? FormatDecimals(Value, 3, FormatSettings().DecimalSeparator) : LocaleNumber(Value);
    ApplyNumber(Field, Value);
}

// Answers true when the field was a width or height and has been dealt with, so callers go on to
// their other fields only on false. With the ratio kept and a size of 4 x 2, typing width 6 makes
// the height 6 x 2 / 4 = 3.
bool TElementDialogLogic::ApplySize(const std::string& Field, double Value, bool Maintain, double Width,
                                    double Height, const std::function<void(bool IsWidth, double)>& Store) {
    const bool IsWidth = Field == "Width";
    if (!IsWidth && Field != "Height") return false;
    bool& Busy = IsWidth ? FWidthChanging : FHeightChanging;
    const bool OtherBusy = IsWidth ? FHeightChanging : FWidthChanging;
    // While loading, or without the ratio, the side is stored alone. ChooseShape and ChoosePicture
    // use this to set both sides without one rescaling the other.
    if (FLoading || Busy || !Maintain) {
        Store(IsWidth, Value);
        return true;
    }
    // A size of 0 or below leaves both as they are; the other side follows only when this side
    // had a size to keep the ratio of and is not itself following.
    const double Old = IsWidth ? Width : Height, OldOther = IsWidth ? Height : Width;
    // Marks this side as the one leading. The nested ApplyNumber for the other side sees the mark
    // and stores its size without sending a change back, which would otherwise recurse.
    Busy = true;
    if (Value > 0) {
        if (!OtherBusy && Old > 0) {
            const std::string Other = IsWidth ? "Height" : "Width";
            // Old sizes were passed by value before anything was stored, so the ratio is still the
            // original one here.
            FTexts[Other] = FormatDecimals(Value * OldOther / Old, 3, FormatSettings().DecimalSeparator);
            // The rounded text is what gets applied, so the other side's edit and the sample
            // agree.
            ApplyNumber(Other, StrToFloatAnyDef(FTexts[Other], 0));
        }
        Store(IsWidth, Value);
    }
    Busy = false;
    return true;
}

// Bad text raises EConvertError before the element is touched, so the user can correct it and try
// again. A scale text is checked only when its box exists and is ticked.
void TElementDialogLogic::Ok() {
    // Everything is read before anything is written.
    double MaxScale = 0, MinScale = 0, Number = 0;
    if (Box(V::svMaxScale) && FBoxes.Contains(V::svMaxScale) && !ReadNumber(FMaxScaleText, MaxScale))
        RaiseNotANumber("Only when zoomed in closer than or at", FMaxScaleText);
    if (Box(V::svMinScale) && FBoxes.Contains(V::svMinScale) && !ReadNumber(FMinScaleText, MinScale))
        RaiseNotANumber("Only when zoomed out further than", FMinScaleText);
    // All defined numbers are checked, including those whose rows the current type does not show.
    // The parsed value is dropped, since the sample was updated while the user typed.
    for (const std::string& Field : FNumberOrder)
        if (!ReadNumber(FTexts[Field], Number)) RaiseNotANumber(Field, FTexts[Field]);

    TStyleElement& Element = *FElement;
    // Assign comes first because it copies the sample's values over the element; AfterAssign, the
    // boxes, limits and priority have to follow or they would be overwritten.
    Element.Assign(FSample);
    AfterAssign(Element);
    // The boxes go in as one set: flag by flag, unticking Normal and then Draft while Browsing
    // stays would bring back only one of the two modes.
    Element.SetVisibility((Element.Visibility() - FBoxes) + FTicked);
    // An unticked limit is not parsed, so its variable is still 0 and must not be written.
    if (Box(V::svMaxScale)) Element.SetMaxScale(MaxScale);
    if (Box(V::svMinScale)) Element.SetMinScale(MinScale);
    Element.SetPriority(Priority);
    // The style hears about changed range control points only after the element has received them.
    if (FSample->RangeControlPoints()->Modified())
        if (TNewStyle* Style = Element.Style()) Style->RangeControlChanged(&Element);
    // Comes last, so whoever reacts to the change finds the complete new state.
    Element.Changed();
}

// ---- pen ----

namespace {
// Used by both the pen and the fill dialog; the symbol and font dialogs pass shorter sets.
const TStyleVisibility FullBoxes{V::svBrowse,   V::svPrint,    V::svNormal,  V::svDraft,
                                 V::svMaxScale, V::svMinScale, V::svChildren};
}

TPenDialogLogic::TPenDialogLogic() : TElementDialogLogic(FullBoxes, true) {}

TStyleElement* TPenDialogLogic::MakeCopy(TProject* Project) const { return Construct<TPen>(Project); }

// The cast relies on Load being given a pen. The names defined here are the keys that Rows,
// ApplyNumber and ApplyUnit use, so renaming one means renaming it everywhere.
void TPenDialogLogic::LoadFields(TStyleElement& Element) {
    TPen& Pen = static_cast<TPen&>(Element);
    DefineUnits("Width", Pen.WidthUnits());
    DefineUnits("Outline width", Pen.OutlineWidthUnits());
    DefineNumber("Width", Pen.Width());
    DefineNumber("Height", Pen.Height());
    DefineNumber("Outline width", Pen.OutlineWidth());
    DefineNumber("Spacing", Pen.Spacing());
}

std::vector<std::string> TPenDialogLogic::Rows(TPenType Type) const {
    switch (Type) {
        case TPenType::ptHairline: return {"Outline colour", "Line style"};
        case TPenType::ptSolid: return {"Outline colour", "Width"};
        case TPenType::ptPattern: {
            std::vector<std::string> Rows{"Pattern", "Width", "Fill colour", "Outline colour", "Outline width",
                                          "Fill spaces"};
            // The two space colours depend on the sample, so the rows have to be asked for again
            // after SetFillSpaces.
            if (SamplePen()->FillSpaces()) {
                Rows.push_back("Space outline color");
                Rows.push_back("Space fill color");
            }
            return Rows;
        }
        case TPenType::ptShape:
            return {"Shape", "Width", "Height", "Fill colour", "Outline colour", "Outline width", "Spacing",
                    "Shape options"};
    }
    return {};
}

void TPenDialogLogic::SetPenType(TPenType Value) { SamplePen()->SetPenType(Value); }
void TPenDialogLogic::SetFillSpaces(bool Value) { SamplePen()->SetFillSpaces(Value); }
void TPenDialogLogic::SetLineStyle(int Index) {
    // The range is tested before the cast, so an index of -1, as from an empty selection, changes
    // nothing.
    if (Index >= 0 && Index <= 4) SamplePen()->SetLineStyle(static_cast<TPenStyle>(Index));
}
void TPenDialogLogic::SetPattern(const std::string& Text) { SamplePen()->SetPatternString(Text); }

void TPenDialogLogic::SetShapeOption(TPenShapeOption Option, bool On) {
    const TPenShapeOptions Now = SamplePen()->ShapeOptions();
    // Adds or removes the one option and keeps the others.
    SamplePen()->SetShapeOptions(On ? Now + TPenShapeOptions{Option} : Now - TPenShapeOptions{Option});
}

void TPenDialogLogic::ChooseShape(TShape* Shape) {
    if (!Shape) return;
    SamplePen()->SetShape(Shape);
    double Width, Height;
    ShapeExtent(Shape, Width, Height);
    // With loading set, ApplySize stores the outline's width and height independently, even when
    // the ratio box is on. A shape without points gives 0 x 0.
    FLoading = true;
    PutNumber("Width", Width, false);
    PutNumber("Height", Height, false);
    FLoading = false;
}

void TPenDialogLogic::ApplyNumber(const std::string& Field, double Value) {
    TPen& Pen = *SamplePen();
    // ApplySize takes the current sizes from the sample, so the ratio is the one before this edit.
    if (ApplySize(Field, Value, MaintainRatio, Pen.Width(), Pen.Height(),
                  [&Pen](bool IsWidth, double Size) { IsWidth ? Pen.SetWidth(Size) : Pen.SetHeight(Size); }))
        return;
    if (Field == "Outline width") {
        Pen.SetOutlineWidth(Value);
    } else if (Field == "Spacing") {
        Pen.SetSpacing(Value);
    }
}

void TPenDialogLogic::ApplyUnit(const std::string& Field, const std::string& UnitName) {
    if (Field == "Width") SamplePen()->SetWidthUnitsName(UnitName);
    if (Field == "Outline width") SamplePen()->SetOutlineWidthUnitsName(UnitName);
}

TColor TPenDialogLogic::ReadColour(const std::string& Field) const {
    const TPen& Pen = *SamplePen();
    if (Field == "Fill colour") return Pen.FillColor();
    if (Field == "Outline colour") return Pen.OutlineColor();
    if (Field == "Space outline color") return Pen.SpaceOutlineColor();
    // Any other name reads the space fill colour, whereas WriteColour ignores a name it does not
    // know.
    return Pen.SpaceFillColor();
}

void TPenDialogLogic::WriteColour(const std::string& Field, TColor Value) {
    TPen& Pen = *SamplePen();
    if (Field == "Fill colour") Pen.SetFillColor(Value);
    if (Field == "Outline colour") Pen.SetOutlineColor(Value);
    if (Field == "Space outline color") Pen.SetSpaceOutlineColor(Value);
    if (Field == "Space fill color") Pen.SetSpaceFillColor(Value);
}

// ---- fill ----

TFillDialogLogic::TFillDialogLogic() : TElementDialogLogic(FullBoxes, true) {}

TStyleElement* TFillDialogLogic::MakeCopy(TProject* Project) const { return Construct<TFill>(Project); }

void TFillDialogLogic::LoadFields(TStyleElement& Element) {
    TFill& Fill = static_cast<TFill&>(Element);
    // The opacity is edited as a percentage: an alpha of 0.25 is shown as 25.
    DefineNumber("Opacity", Fill.Alpha() * 100);
    DefineNumber("Line width", Fill.LineWidth());
    DefineUnits("Line width", Fill.LineWidthUnits());
    DefineNumber("Width", Fill.ShapeWidth());
    DefineNumber("Height", Fill.ShapeHeight());
    // Width and height share one unit list, filed under "Width"; ApplyUnit has no case for
    // "Height".
    DefineUnits("Width", Fill.ShapeUnits());
    DefineNumber("Unit size", Fill.HatchUnitSize());
    DefineUnits("Unit size", Fill.HatchUnits());
    DefineNumber("H. spacing", Fill.ShapeHSpacing());
    DefineNumber("V. spacing", Fill.ShapeVSpacing());
    DefineNumber("H. offset", Fill.ShapeHOffset());
}

std::vector<std::string> TFillDialogLogic::Rows(TFillType Type) const {
    switch (Type) {
        case TFillType::ftSolid: return {"Fill colour"};
        case TFillType::ftTransparent: return {"Fill colour", "Opacity"};
        case TFillType::ftHatch: return {"Hatch", "Unit size", "Fill colour", "Line width"};
        case TFillType::ftShape:
            return {"Shape",       "Width",      "Height",     "Line colour", "Fill colour",
                    "Line width",  "H. spacing", "V. spacing", "H. offset"};
    }
    return {};
}

void TFillDialogLogic::SetFillType(TFillType Value) { SampleFill()->SetFillType(Value); }

void TFillDialogLogic::ChooseShape(TShape* Shape) {
    if (!Shape) return;
    SampleFill()->SetShape(Shape);
    double Width, Height;
    ShapeExtent(Shape, Width, Height);
    FLoading = true;
    PutNumber("Width", Width, false);
    PutNumber("Height", Height, false);
    FLoading = false;
    // The new size is taken as millimetres. PickUnit runs its course regardless of loading, so it
    // sets the unit on the sample and also turns the saved metric preference on.
    PickUnit("Width", 0);
}

void TFillDialogLogic::ChooseHatch(THatch* Hatch) {
    if (!Hatch) return;
    SampleFill()->SetHatch(Hatch);
    // Takes the hatch's own default size. No loading guard is needed, because "Unit size" takes no
    // part in the width and height ratio.
    PutNumber("Unit size", Hatch->DefUnitSize(), false);
    PickUnit("Unit size", 0);
}

void TFillDialogLogic::ApplyNumber(const std::string& Field, double Value) {
    TFill& Fill = *SampleFill();
    if (ApplySize(Field, Value, MaintainRatio, Fill.ShapeWidth(), Fill.ShapeHeight(), [&Fill](bool IsWidth, double Size) {
            IsWidth ? Fill.SetShapeWidth(Size) : Fill.SetShapeHeight(Size);
        }))
        return;
    if (Field == "Opacity") {
        // The percentage as typed, decimals included (50.5 is 0.505).
        double Percent = 0;
        // Reads the text instead of Value, since SetText turns unreadable text into 0: half-typed
        // input leaves the sample opaque rather than invisible.
        Fill.SetAlpha(ReadNumber(Text(Field), Percent) ? Percent / 100 : 1.0);
    } else if (Field == "Unit size") {
        Fill.SetHatchUnitSize(Value);
    } else if (Field == "Line width") {
        Fill.SetLineWidth(Value);
    } else if (Field == "H. spacing") {
        Fill.SetShapeHSpacing(Value);
    } else if (Field == "V. spacing") {
        Fill.SetShapeVSpacing(Value);
    } else if (Field == "H. offset") {
        Fill.SetShapeHOffset(Value);
    }
}

void TFillDialogLogic::ApplyUnit(const std::string& Field, const std::string& UnitName) {
    if (Field == "Width") SampleFill()->SetShapeUnitsName(UnitName);
    if (Field == "Unit size") SampleFill()->SetHatchUnitsName(UnitName);
    if (Field == "Line width") SampleFill()->SetLineWidthUnitsName(UnitName);
}

TColor TFillDialogLogic::ReadColour(const std::string& Field) const {
    // Every name but "Line colour" means the fill colour, here and in WriteColour.
    return Field == "Line colour" ? SampleFill()->LineColor() : SampleFill()->FillColor();
}

void TFillDialogLogic::WriteColour(const std::string& Field, TColor Value) {
    if (Field == "Line colour")
        SampleFill()->SetLineColor(Value);
    else
        SampleFill()->SetFillColor(Value);
}

// ---- symbol ----

TSymbolDialogLogic::TSymbolDialogLogic()
    : TElementDialogLogic({V::svBrowse, V::svPrint, V::svMaxScale, V::svMinScale}, true) {}

TStyleElement* TSymbolDialogLogic::MakeCopy(TProject* Project) const { return Construct<TSymbol>(Project); }

void TSymbolDialogLogic::LoadFields(TStyleElement& Element) {
    TSymbol& Symbol = static_cast<TSymbol&>(Element);
    DefineNumber("Line width", Symbol.LineWidth());
    DefineUnits("Line width", Symbol.LineWidthUnits());
    DefineNumber("Width", Symbol.Width());
    DefineNumber("Height", Symbol.Height());
    DefineUnits("Width", Symbol.Units());
}

std::vector<std::string> TSymbolDialogLogic::Rows(TSymbolType Type) const {
    // Only the image type has its own rows; every other symbol type gets the shape rows.
    if (Type == TSymbolType::stImage) return {"Image", "Width", "Height"};
    return {"Shape", "Width", "Height", "Line colour", "Fill colour", "Line width"};
}

void TSymbolDialogLogic::SetSymbolType(TSymbolType Value) { SampleSymbol()->SetSymbolType(Value); }
void TSymbolDialogLogic::SetTransparent(bool Value) { SampleSymbol()->SetTransparent(Value); }

void TSymbolDialogLogic::ChooseShape(TShape* Shape) {
    // Unlike the pen and the fill, a symbol keeps its size when another shape is chosen.
    if (Shape) SampleSymbol()->SetShape(Shape);
}

void TSymbolDialogLogic::ChoosePicture(const TBitmap& Picture) {
    TSymbol& Symbol = *SampleSymbol();
    Symbol.Image().SetBitmap(Picture);
    // The unit is set on the sample directly, and further down SelectUnitItem moves the list to
    // item 0, mm. PickUnit would also have changed the saved metric preference.
    Symbol.SetUnitsName("mm");
    FLoading = true;
    // Each side is the pixel count times ScreenPixelSize; loading is on so that both sides are
    // stored as computed.
    PutNumber("Width", Picture.Width() * ScreenPixelSize, false);
    PutNumber("Height", Picture.Height() * ScreenPixelSize, false);
    FLoading = false;
    SelectUnitItem("Width", 0);
}

void TSymbolDialogLogic::ApplyNumber(const std::string& Field, double Value) {
    TSymbol& Symbol = *SampleSymbol();
    if (ApplySize(Field, Value, MaintainRatio, Symbol.Width(), Symbol.Height(), [&Symbol](bool IsWidth, double Size) {
            IsWidth ? Symbol.SetWidth(Size) : Symbol.SetHeight(Size);
        }))
        return;
    if (Field == "Line width") {
        Symbol.SetLineWidth(Value);
    }
}

void TSymbolDialogLogic::ApplyUnit(const std::string& Field, const std::string& UnitName) {
    if (Field == "Width") SampleSymbol()->SetUnitsName(UnitName);
    if (Field == "Line width") SampleSymbol()->SetLineWidthUnitsName(UnitName);
}

TColor TSymbolDialogLogic::ReadColour(const std::string& Field) const {
    return Field == "Line colour" ? SampleSymbol()->LineColor() : SampleSymbol()->FillColor();
}

void TSymbolDialogLogic::WriteColour(const std::string& Field, TColor Value) {
    if (Field == "Line colour")
        SampleSymbol()->SetLineColor(Value);
    else
        SampleSymbol()->SetFillColor(Value);
}

// ---- font ----

TFontDialogLogic::TFontDialogLogic()
    : TElementDialogLogic({V::svBrowse, V::svPrint, V::svMaxScale, V::svMinScale, V::svChildren}, false) {}

TStyleElement* TFontDialogLogic::MakeCopy(TProject* Project) const { return Construct<TFont>(Project); }

void TFontDialogLogic::LoadFields(TStyleElement& Element) {
    TFont& Font = static_cast<TFont&>(Element);
    DefineNumber("Height", Font.Height());
    // The font is the one element whose unit list offers points.
    DefineUnits("Height", Font.Units(), true);
    DefineNumber("Vertical spacing", Font.VSpacing());
    DefineNumber("Horizontal spacing", Font.HSpacing());
}

void TFontDialogLogic::SetTypeface(const std::string& Name) { SampleFont()->SetTypeface(Name); }

void TFontDialogLogic::SetStyle(bool Bold, bool Italic, bool Underline) {
    SampleFont()->SetBold(Bold);
    SampleFont()->SetItalic(Italic);
    SampleFont()->SetUnderline(Underline);
}

void TFontDialogLogic::SetBkStyle(TTextBkStyle Value) { SampleFont()->SetBkStyle(Value); }
void TFontDialogLogic::SetHAlign(int Index) {
    // Three horizontal positions are accepted and, below, four vertical ones; other indexes leave
    // the alignment unchanged.
    if (Index >= 0 && Index <= 2) SampleFont()->SetHAlign(static_cast<THAlign>(Index));
}
void TFontDialogLogic::SetVAlign(int Index) {
    if (Index >= 0 && Index <= 3) SampleFont()->SetVAlign(static_cast<TVAlign>(Index));
}

void TFontDialogLogic::ApplyNumber(const std::string& Field, double Value) {
    // The spacings wait for OK: the sample does not show them.
    if (Field == "Height") SampleFont()->SetHeight(Value);
}

void TFontDialogLogic::ApplyUnit(const std::string& Field, const std::string& UnitName) {
    if (Field == "Height") SampleFont()->SetUnitsName(UnitName);
}

TColor TFontDialogLogic::ReadColour(const std::string& Field) const {
    return Field == "Background colour" ? SampleFont()->BkColor() : SampleFont()->Color();
}

void TFontDialogLogic::WriteColour(const std::string& Field, TColor Value) {
    if (Field == "Background colour")
        SampleFont()->SetBkColor(Value);
    else
        SampleFont()->SetColor(Value);
}

void TFontDialogLogic::AfterAssign(TStyleElement& Element) {
    TFont& Font = static_cast<TFont&>(Element);
    // The sample still holds the spacings it was loaded with, and Assign has just copied those, so
    // the typed ones must be written afterwards. Ok has already refused unreadable text in either
    // field.
    Font.SetHSpacing(StrToFloatAnyDef(Trim(Text("Horizontal spacing")), 0));
    Font.SetVSpacing(StrToFloatAnyDef(Trim(Text("Vertical spacing")), 0));
}

}  // namespace tarvik
