// What the pen, fill, symbol and font dialogs do apart from their windows. Each edits a working
// copy of the element (a stand-alone element of the same project that notifies nobody) so that
// the sample shows every change at once, and only OK copies the copy back into the element.
//
// What must stay true:
// - until OK the element is untouched: Cancel (dropping the logic) leaves it exactly as it was,
//   range control points included;
// - OK reads every number first; a text that is not a number raises EConvertError naming the
//   field and writes nothing, so the window can stay open on it;
// - a number field holds the text as typed; while typing, text that is not a number counts as 0
//   in the working copy (the sample), never in the element;
// - flags without a box in the dialog (svMaxDens always, and those a dialog lacks) keep the
//   element's value.
#pragma once

#include "platform/rtl/Types.h"
#include "symbology/Fill.h"
#include "symbology/Font.h"
#include "symbology/Pen.h"
#include "symbology/Symbol.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tarvik {

class TBitmap;
class THatch;
class TProject;
class TShape;

// The program-wide choice of metric or imperial paper units for new elements, kept in the
// settings ("UseMetricUnits" under Software\Tarvik GIS); the locale decides until one is stored.
bool UseMetricUnits();
void SetUseMetricUnits(bool Metric);
// Takes the stored choice at start-up (nothing when none is stored).
void LoadUseMetricUnits();

// A unit list: the paper units, then the project's coordinate-system unit as "<abbrev> (real)".
struct TUnitList {
    std::vector<std::string> Items;
    int Index = -1;  // -1: the element's unit is not in the list
    bool HasReal = false;

    // Selects the real item of the unit's abbreviation, else its paper item.
    void Build(const TStyleElement& Element, const TUnit* Unit, bool WithPoints);
    // The unit name an item stands for: "projection" for the real item, else the abbreviation.
    std::string UnitName(int Item) const;
};

class TElementDialogLogic {
public:
    TElementDialogLogic(const TElementDialogLogic&) = delete;
    TElementDialogLogic& operator=(const TElementDialogLogic&) = delete;
    virtual ~TElementDialogLogic();

    // Loads the dialog from Element (not owned) and makes the working copy.
    void Load(TStyleElement* Element);
    TStyleElement* Element() const { return FElement; }
    TStyleElement* Sample() const { return FSample; }
    bool Loading() const { return FLoading; }

    // ---- visibility group and priority ----
    TStyleVisibility Boxes() const { return FBoxes; }  // the flags this dialog has a box for
    bool Box(EStyleVisibility Flag) const { return FTicked.Contains(Flag); }
    void SetBox(EStyleVisibility Flag, bool Ticked);
    const std::string& ScaleText(bool Max) const { return Max ? FMaxScaleText : FMinScaleText; }
    // Typing ticks the scale's box exactly when the trimmed text is not empty.
    void TypeScaleText(bool Max, const std::string& Text);
    int32_t Priority = 0;

    // ---- number fields, by caption ("Width", "Height", ...) ----
    const std::vector<std::string>& NumberFields() const { return FNumberOrder; }
    const std::string& Text(const std::string& Field) const;
    // The user's text: kept as typed, applied to the working copy at once.
    void SetText(const std::string& Field, const std::string& Text);

    // ---- unit lists, by the caption of their number field ----
    const TUnitList& Units(const std::string& Field) const;
    // The user's pick: sets the unit name; "mm (paper)" and "in (paper)" also switch the
    // metric preference.
    void PickUnit(const std::string& Field, int Item);

    // ---- colours, by caption ("Fill colour", ...) ----
    TColor Colour(const std::string& Field) const;
    void SetColour(const std::string& Field, TColor Value);

    // Reads every field first (EConvertError "<Field>: '<text>' is not a valid floating point
    // value" and nothing written), then copies the working copy into the element, sets the
    // visibility flags, scales and priority, passes edited range control points on to the
    // element's style and notifies the element's change.
    void Ok();

protected:
    TElementDialogLogic(TStyleVisibility Boxes, bool WithPriority);
    virtual TStyleElement* MakeCopy(TProject* Project) const = 0;
    // Loads the kind's own fields from the element (the working copy is not filled yet).
    virtual void LoadFields(TStyleElement& Element) = 0;
    virtual void ApplyNumber(const std::string& Field, double Value) = 0;
    virtual void ApplyUnit(const std::string& Field, const std::string& UnitName) = 0;
    virtual TColor ReadColour(const std::string& Field) const = 0;
    virtual void WriteColour(const std::string& Field, TColor Value) = 0;
    // After the working copy went into the element, before the flags.
    virtual void AfterAssign(TStyleElement&) {}

    void DefineNumber(const std::string& Field, double Value);
    void DefineUnits(const std::string& Field, const TUnit* Unit, bool WithPoints = false);
    // Shows an item of a unit list without applying it.
    void SelectUnitItem(const std::string& Field, int Item);
    // Writes a value into a number field the way the program does (the "0.###" form) and
    // applies it.
    void PutNumber(const std::string& Field, double Value, bool Short);
    // The "Width" and "Height" pair with "Maintain ratio": false for any other field. Store
    // writes one side into the working copy.
    bool ApplySize(const std::string& Field, double Value, bool Maintain, double Width, double Height,
                   const std::function<void(bool IsWidth, double)>& Store);

    bool FLoading = false;
    bool FWidthChanging = false;
    bool FHeightChanging = false;

private:
    TStyleElement* FElement = nullptr;
    TStyleElement* FSample = nullptr;
    TStyleVisibility FBoxes;
    TStyleVisibility FTicked;
    std::string FMaxScaleText, FMinScaleText;
    std::vector<std::string> FNumberOrder;
    std::map<std::string, std::string> FTexts;
    std::map<std::string, TUnitList> FUnits;
};

// The pen dialog's fields: "Width", "Height", "Outline width", "Spacing"; colours "Fill colour",
// "Outline colour", "Space outline color", "Space fill color"; units of "Width" and
// "Outline width".
class TPenDialogLogic : public TElementDialogLogic {
public:
    TPenDialogLogic();
    TPen* Pen() const { return static_cast<TPen*>(Element()); }
    TPen* SamplePen() const { return static_cast<TPen*>(Sample()); }
    bool MaintainRatio = true;

    // The rows of a type, top to bottom ("Fill spaces" rows only while ticked).
    std::vector<std::string> Rows() const { return Rows(SamplePen()->PenType()); }
    std::vector<std::string> Rows(TPenType Type) const;
    void SetPenType(TPenType Value);
    void SetFillSpaces(bool Value);
    void SetLineStyle(int Index);
    void SetPattern(const std::string& Text);
    void SetShapeOption(TPenShapeOption Option, bool On);
    // A chosen shape: width and height become its extent, without the ratio logic.
    void ChooseShape(TShape* Shape);

protected:
    TStyleElement* MakeCopy(TProject* Project) const override;
    void LoadFields(TStyleElement& Element) override;
    void ApplyNumber(const std::string& Field, double Value) override;
    void ApplyUnit(const std::string& Field, const std::string& UnitName) override;
    TColor ReadColour(const std::string& Field) const override;
    void WriteColour(const std::string& Field, TColor Value) override;
};

// The fill dialog's fields: "Width", "Height", "Unit size", "Line width", "Opacity",
// "H. spacing", "V. spacing", "H. offset"; colours "Line colour", "Fill colour"; units of
// "Width", "Unit size", "Line width".
class TFillDialogLogic : public TElementDialogLogic {
public:
    TFillDialogLogic();
    TFill* Fill() const { return static_cast<TFill*>(Element()); }
    TFill* SampleFill() const { return static_cast<TFill*>(Sample()); }
    bool MaintainRatio = true;

    std::vector<std::string> Rows() const { return Rows(SampleFill()->FillType()); }
    std::vector<std::string> Rows(TFillType Type) const;
    void SetFillType(TFillType Value);
    // A chosen shape: its extent in millimetres, the shape unit list set to "mm (paper)".
    void ChooseShape(TShape* Shape);
    // A chosen hatch: its default unit size in millimetres.
    void ChooseHatch(THatch* Hatch);

protected:
    TStyleElement* MakeCopy(TProject* Project) const override;
    void LoadFields(TStyleElement& Element) override;
    void ApplyNumber(const std::string& Field, double Value) override;
    void ApplyUnit(const std::string& Field, const std::string& UnitName) override;
    TColor ReadColour(const std::string& Field) const override;
    void WriteColour(const std::string& Field, TColor Value) override;
};

// The symbol dialog's fields: "Width", "Height", "Line width"; colours "Line colour",
// "Fill colour"; units of "Width" and "Line width".
class TSymbolDialogLogic : public TElementDialogLogic {
public:
    TSymbolDialogLogic();
    TSymbol* Symbol() const { return static_cast<TSymbol*>(Element()); }
    TSymbol* SampleSymbol() const { return static_cast<TSymbol*>(Sample()); }
    bool MaintainRatio = true;

    std::vector<std::string> Rows() const { return Rows(SampleSymbol()->SymbolType()); }
    std::vector<std::string> Rows(TSymbolType Type) const;
    void SetSymbolType(TSymbolType Value);
    void SetTransparent(bool Value);
    void ChooseShape(TShape* Shape);
    // A loaded picture: its size on the screen in millimetres (ScreenPixelSize per pixel); the
    // unit list shows "mm (paper)" without touching the metric preference.
    void ChoosePicture(const TBitmap& Picture);

protected:
    TStyleElement* MakeCopy(TProject* Project) const override;
    void LoadFields(TStyleElement& Element) override;
    void ApplyNumber(const std::string& Field, double Value) override;
    void ApplyUnit(const std::string& Field, const std::string& UnitName) override;
    TColor ReadColour(const std::string& Field) const override;
    void WriteColour(const std::string& Field, TColor Value) override;
};

// The font dialog's fields: "Height", "Vertical spacing", "Horizontal spacing" (the spacings
// are read by OK only); colours "Colour", "Background colour"; units of "Height" (with points).
class TFontDialogLogic : public TElementDialogLogic {
public:
    TFontDialogLogic();
    TFont* Font() const { return static_cast<TFont*>(Element()); }
    TFont* SampleFont() const { return static_cast<TFont*>(Sample()); }

    void SetTypeface(const std::string& Name);
    void SetStyle(bool Bold, bool Italic, bool Underline);
    void SetBkStyle(TTextBkStyle Value);
    void SetHAlign(int Index);
    void SetVAlign(int Index);

protected:
    TStyleElement* MakeCopy(TProject* Project) const override;
    void LoadFields(TStyleElement& Element) override;
    void ApplyNumber(const std::string& Field, double Value) override;
    void ApplyUnit(const std::string& Field, const std::string& UnitName) override;
    TColor ReadColour(const std::string& Field) const override;
    void WriteColour(const std::string& Field, TColor Value) override;
    void AfterAssign(TStyleElement& Element) override;
};

}  // namespace tarvik
