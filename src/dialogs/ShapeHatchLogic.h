// What the shape and hatch dialogs do apart from their windows: the text form of a shape's
// outline and its reader, loading a shape or hatch into the dialog's texts and writing them back
// on OK, and the unit size of the hatch view.
//
// Shape text: points "(x,y)" joined by "," within a part and by ";" between parts, numbers with
// "." as decimal separator and no blank inside the parentheses; blanks, tabs, line breaks and
// backspaces may stand before a point.
#pragma once

#include "platform/rtl/SysUtils.h"

#include <string>
#include <string_view>

namespace tarvik {

class TLinesCoordList;
class TShape;
class THatch;

// "(0,0),(10,0),(10,5);\r\n(2,2),(3,3)": numbers with up to three decimals.
std::string ShapePointsText(const TLinesCoordList& Points);
// "Extents: -10,-10; 10,10": least x and y, then largest x and y.
std::string ShapeExtentsText(TLinesCoordList& Points);
// Reads shape text into Points (parts of fewer than two points are not kept). Raises
// EConvertError with "\"(\" expected.", "\",\" expected.", "\")\" expected.",
// "\",\" or \";\" expected." or "'<text>' is not a valid floating point value".
void ReadShapePointsText(std::string_view Text, TLinesCoordList& Points);

// A number with at most Decimals decimals and the locale's (or the given) separator; Blank0
// writes 0 as an empty text (the "#.##" form).
std::string FormatDecimals(double Value, int Decimals, char Separator, bool Blank0 = false);

// The shape dialog's texts. A built-in shape (negative id) keeps its name and outline: only
// its hot spot can be changed.
struct TShapeDialogLogic {
    std::string Name, HotX, HotY, Data, Extents;
    bool BuiltIn = false;

    void Load(TShape& Shape);
    // Reads every text before writing anything: bad shape data or a hot spot that is not a
    // number raise EConvertError (the hot spot's message names the field) and leave the shape
    // as it was. Then name, hot spot and outline are stored and the shape notifies its change.
    void Apply(TShape& Shape) const;
};

struct THatchDialogLogic {
    std::string Name, UnitSize, Data;
    bool BuiltIn = false;

    void Load(THatch& Hatch);
    // Reads the unit size and every non-blank data line first; any error raises EConvertError
    // naming the field or line and writes nothing. Then name, unit size and lines are replaced.
    void Apply(THatch& Hatch) const;
};

// The unit size of the hatch view: only a size above 0 that differs from the current one is
// taken (true); the drawing keeps the last valid size otherwise.
class THatchViewLogic {
public:
    double UnitSize() const { return FUnitSize; }
    bool SetUnitSize(double Value);
    // The typed text in the locale's format; a text that is no number counts as 0 (ignored).
    bool SetUnitSizeText(const std::string& Text);
    std::string UnitSizeText() const;
    // Pixels per pattern unit at 72 dots per inch.
    int32_t UnitPixels() const;

private:
    double FUnitSize = 0;
};

}  // namespace tarvik
