/*
 * Turns shapes and hatches into editable dialog texts and back. Load fills the texts from the
 * object; Apply parses them into a local outline or line list, and only when all of that has
 * succeeded does it write to the object and announce the change. Outline text is read by a cursor
 * that moves forward through the text and collects points into parts. Outline coordinates use a
 * fixed decimal point, while the hot spot and unit size follow the locale's separator.
 */
#include "dialogs/ShapeHatchLogic.h"

#include "core/USFormat.h"
#include "geometry/LinesCoordList.h"
#include "platform/rtl/DateUtils.h"
#include "symbology/Hatch.h"
#include "symbology/VectorShape.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace tarvik {

namespace shapehatchlogic_detail {

// The point is fixed whatever the locale, because a decimal comma would collide with the comma
// between the coordinates.
std::string PointNumber(double Value) { return FormatDecimals(Value, 3, '.'); }

bool IsPointSpace(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n' || C == '\b'; }

// Neither "+" nor an exponent belongs to a number here: in "(1e5,2)" the number ends after "1",
// and the "e" then fails as a missing ",".
bool IsNumberChar(char C) { return C == '-' || C == '.' || (C >= '0' && C <= '9'); }

// Good for one pass: FPos is not reset, and FText is only a view, so the text must outlive the
// reader.
class TShapeTextReader {
public:
    explicit TShapeTextReader(std::string_view Text) : FText(Text) {}

    // Reads the whole text into parts of points.
    std::vector<std::vector<TDPoint>> Parts() {
        // Starts with one empty part, so an empty text gives a single part without points, which
        // ReadShapePointsText drops.
        std::vector<std::vector<TDPoint>> Result(1);
        SkipSpace();
        while (FPos < FText.size()) {
            Result.back().push_back(Point());
            if (FPos >= FText.size()) break;
            // The separator must follow ")" directly; a blank there raises the error below. A
            // separator at the very end is accepted: "(0,0),(1,1);" gives a part of two points and
            // an empty one.
            const char Separator = FText[FPos++];
            if (Separator == ';')
                Result.emplace_back();
            else if (Separator != ',')
                throw EConvertError("\",\" or \";\" expected.");
            SkipSpace();
        }
        return Result;
    }

private:
    void SkipSpace() {
        while (FPos < FText.size() && IsPointSpace(FText[FPos])) ++FPos;
    }

    void Expect(char C, const char* Message) {
        if (FPos >= FText.size() || FText[FPos] != C) throw EConvertError(Message);
        ++FPos;
    }

    // A number, or the message of the separator that should have come where a blank stands.
    double Number(const char* BlankMessage) {
        const size_t Start = FPos;
        while (FPos < FText.size() && IsNumberChar(FText[FPos])) ++FPos;
        // Catches a blank standing where the number should begin, as in "( 1,2)". A blank after
        // the digits is caught by the Expect that follows, with the same message.
        if (FPos == Start && FPos < FText.size() && IsPointSpace(FText[FPos])) throw EConvertError(BlankMessage);
        return USStrToFloat(FText.substr(Start, FPos - Start));
    }

    TDPoint Point() {
        Expect('(', "\"(\" expected.");
        TDPoint P;
        P.X = Number("\",\" expected.");
        Expect(',', "\",\" expected.");
        P.Y = Number("\")\" expected.");
        Expect(')', "\")\" expected.");
        return P;
    }

    std::string_view FText;
    size_t FPos = 0;
};

double ReadFieldNumber(const char* Field, const std::string& Text) {
    double Value;
    if (!TryStrToFloat(Trim(Text), Value, FormatSettings()))
        throw EConvertError(Format("%s '%s' is not a valid floating point value", Field, Text));
    return Value;
}

}  // namespace shapehatchlogic_detail

using namespace shapehatchlogic_detail;

// Trailing zeros go, then a bare point: with three decimals 12.5 becomes "12.500" and then "12.5",
// and 10 becomes "10". Without decimals there is no point, so the zeros of "100" stay.
std::string FormatDecimals(double Value, int Decimals, char Separator, bool Blank0) {
    if (!std::isfinite(Value)) return "0";
    char Buffer[64];
    std::snprintf(Buffer, sizeof Buffer, "%.*f", Decimals, Value);
    std::string Text = Buffer;
    if (Text.find('.') != std::string::npos) {
        while (Text.back() == '0') Text.pop_back();
        if (Text.back() == '.') Text.pop_back();
    }
    // A small negative value such as -0.0004 at three decimals is printed as "-0.000" and trimmed
    // to "-0".
    if (Text == "-0") Text = "0";
    if (Blank0 && Text == "0") return "";
    // The separator is exchanged last, because the trimming above looks for ".".
    for (char& C : Text)
        if (C == '.') C = Separator;
    return Text;
}

std::string ShapePointsText(const TLinesCoordList& Points) {
    std::string Text;
    const TDPoint* P = Points.Points();
    int32_t Start = 0;
    for (int32_t Part = 0; Part < Points.PartCount(); ++Part) {
        if (Part > 0) Text += ";\r\n";
        // GetPart gives the number of points in the part; the parts lie one after another in a
        // single array, so Start moves on by that number.
        const int32_t N = Points.GetPart(Part);
        for (int32_t I = Start; I < Start + N; ++I) {
            if (I > Start) Text += ",";
            Text += "(" + PointNumber(P[I].X) + "," + PointNumber(P[I].Y) + ")";
        }
        Start += N;
    }
    return Text;
}

std::string ShapeExtentsText(TLinesCoordList& Points) {
    if (Points.PointCount() == 0) return "Extents: ";
    const TDRect B = Points.BoundsRect();
    return "Extents: " + PointNumber(B.Left) + "," + PointNumber(B.Top) + "; " + PointNumber(B.Right) + "," +
           PointNumber(B.Bottom);
}

// Reader.Parts() finishes before the first point is stored, so a syntax error leaves Points as it
// was. Parts are appended to whatever Points already holds.
void ReadShapePointsText(std::string_view Text, TLinesCoordList& Points) {
    TShapeTextReader Reader(Text);
    for (const std::vector<TDPoint>& Part : Reader.Parts()) {
        if (Part.size() < 2) continue;
        Points.BeginPart();
        for (const TDPoint& P : Part) Points.PutXY(P.X, P.Y, 0);
        Points.EndPart();
    }
}

void TShapeDialogLogic::Load(TShape& Shape) {
    const char Separator = FormatSettings().DecimalSeparator;
    Name = Shape.GetName();
    HotX = FormatDecimals(Shape.HotX(), 2, Separator);
    HotY = FormatDecimals(Shape.HotY(), 2, Separator);
    BuiltIn = Shape.GetId() < 0;
    Data = ShapePointsText(*Shape.Points());
    Extents = ShapeExtentsText(*Shape.Points());
}

void TShapeDialogLogic::Apply(TShape& Shape) const {
    // A scratch outline with the projection and accuracy of the shape's own list; the shape is not
    // touched while the texts can still fail.
    TLinesCoordList Outline(Shape.Points()->Projection(), Shape.Points()->Accuracy());
    if (BuiltIn)
        Outline.Assign(Shape.Points());
    else
        ReadShapePointsText(Data, Outline);
    // Both numbers must be read before the first setter below, or a bad offset would leave the
    // shape half changed.
    const double X = ReadFieldNumber("Offset X:", HotX);
    const double Y = ReadFieldNumber("Offset Y:", HotY);
    if (!BuiltIn) Shape.SetName(Trim(Name));
    Shape.SetHotX(X);
    Shape.SetHotY(Y);
    Shape.Points()->Assign(&Outline);
    Shape.Invalidate();
    Shape.Changed(Shape.ClassInfo());
}

void THatchDialogLogic::Load(THatch& Hatch) {
    Name = Hatch.GetName();
    UnitSize = FormatDecimals(Hatch.DefUnitSize(), 2, FormatSettings().DecimalSeparator, true);
    Data.clear();
    // Each line ends with a line break, so Apply meets an empty last line, which it skips.
    for (int I = 0; I < Hatch.Lines()->Count(); ++I) Data += Hatch.Lines()->GetItem(I)->GetData() + "\r\n";
    BuiltIn = Hatch.GetId() < 0;
}

void THatchDialogLogic::Apply(THatch& Hatch) const {
    if (BuiltIn) return;
    const double Unit = ReadFieldNumber("Default unit size:", UnitSize);
    // Every line is read before the hatch loses any of its own.
    THatchLines Lines;
    size_t Pos = 0;
    int LineNo = 0;
    // "<=" lets an empty text pass once as one blank line. End + 1 ends the loop: for "a\r\nb" Pos
    // goes 0, 3, 5, and 5 is beyond the size of 4.
    while (Pos <= Data.size()) {
        size_t End = Data.find('\n', Pos);
        if (End == std::string::npos) End = Data.size();
        std::string Line = Data.substr(Pos, End - Pos);
        if (!Line.empty() && Line.back() == '\r') Line.pop_back();
        Pos = End + 1;
        // Blank lines are counted too, so the number in an error message matches the line seen in
        // the dialog.
        ++LineNo;
        if (Trim(Line).empty()) continue;
        try {
            Lines.Add()->SetData(Line);
        } catch (const EConvertError& E) {
            throw EConvertError(Format("Hatch data line %d: %s", LineNo, E.what()));
        }
    }
    Hatch.SetName(Trim(Name));
    Hatch.SetDefUnitSize(Unit);
    Hatch.Lines()->Assign(Lines);
    Hatch.Changed(Hatch.ClassInfo());
}

bool THatchViewLogic::SetUnitSize(double Value) {
    // Written as a negation so that NaN, which fails every comparison, is refused as well.
    if (!(Value > 0) || Value == FUnitSize) return false;
    FUnitSize = Value;
    return true;
}

bool THatchViewLogic::SetUnitSizeText(const std::string& Text) {
    double Value;
    if (!TryStrToFloat(Trim(Text), Value, FormatSettings())) Value = 0;
    return SetUnitSize(Value);
}

std::string THatchViewLogic::UnitSizeText() const {
    return FormatDecimals(FUnitSize, 2, FormatSettings().DecimalSeparator, true);
}

// 25.4 units make one inch, so a size of 10 gives 28 pixels; sizes below about 0.18 round to 0.
int32_t THatchViewLogic::UnitPixels() const { return int32_t(std::lround(FUnitSize * 72 / 25.4)); }

}  // namespace tarvik
