#include "symbology/Hatch.h"

#include "core/USFormat.h"
#include "geometry/CompGeom.h"
#include "geometry/DevicePointList.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/DesignViews.h"
#include "platform/rtl/SysUtils.h"
#include "symbology/LibraryText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>

namespace tarvik {

TARVIK_REGISTER_CLASS(THatchLine, TCollectionItem) {
    c.Property("Data", &THatchLine::GetData, &THatchLine::SetData);
}

TARVIK_REGISTER_CLASS(THatchLines, TCollection) { c.ItemClass<THatchLine>(); }

TARVIK_REGISTER_CLASS(THatch, TProjectObject) {
    c.Property("Id", &TProjectObject::GetId, &TProjectObject::SetId);
    c.Property("Name", &TMapObject::GetName, &TMapObject::SetName);
    c.Property("DefUnitSize", &THatch::DefUnitSize, &THatch::SetDefUnitSize);
    c.Property("Lines", &THatch::Lines);
}

namespace hatch_detail {

// The fields of a line's text form, cut as the text form defines: after a non-empty field the
// comma behind it is passed; an empty field does not move on, so every field after it is empty.
class TFieldReader {
public:
    explicit TFieldReader(std::string_view Text) : FText(Text) {}
    std::string_view Next() {
        const size_t Comma = std::min(FText.find(',', FPos), FText.size());
        std::string_view Field = FText.substr(FPos, Comma - FPos);
        if (!Field.empty()) FPos = Comma < FText.size() ? Comma + 1 : Comma;
        return Field;
    }

private:
    std::string_view FText;
    size_t FPos = 0;
};

// Blanks stay in a field and are ignored by the number conversion.
double FieldNumber(std::string_view Field) {
    if (Field.empty()) throw EConvertError("'' is not a valid floating point value");
    return USStrToFloat(Trim(Field));
}

THatch::TDialog& PropertiesDialog() {
    static THatch::TDialog dialog;
    return dialog;
}
THatch::TDialog& ViewDialog() {
    static THatch::TDialog dialog;
    return dialog;
}

// Axis-parallel families must be exact: a sine or cosine that is only rounding noise is zero.
double Exact(double V) { return std::fabs(V) < 1e-8 ? 0 : V; }

// Lines closer than half a pixel cover every pixel anyway: the walk steps at least that far,
// and a family without spacing is one line. Dash patterns shorter than a tenth of a pixel
// show as solid lines.
constexpr double kNoSpacing = 1e-9;
constexpr double kMinSpacing = 0.5;
constexpr double kMinPatternLength = 0.1;

// A device coordinate from a sum that may lie far off the device (a pattern origin read from a
// file can be anywhere): kept inside the 32-bit range, where the canvas clips it.
int32_t DeviceCoord(double V) {
    constexpr double Limit = INT32_MAX;
    if (std::isnan(V)) return 0;
    if (V >= Limit) return INT32_MAX;
    if (V <= -Limit) return -INT32_MAX;
    return DeviceRound(V);
}

struct TFamilyWalk {
    TCanvas& Canvas;
    TRect Rect;
    double U, Cos, Sin, L;
    const std::vector<double>& Dashes;
    bool SolidDashes;
    // How many pattern repetitions and lines can meet the rectangle: a walk or a dash loop
    // ends after that many steps even where adding a step no longer changes a sum (an origin
    // far off the rectangle, where a pixel is below the precision of its coordinates).
    double MaxRepetitions;

    // The part of the line with origin (X0, Y0) inside the rectangle; false when it misses.
    bool DrawLine(double X0, double Y0) const {
        double T0 = 0, T1 = 0;
        if (!LineRectParams(Rect, X0, Y0, Cos, Sin, T0, T1)) return false;
        if (T0 > T1) std::swap(T0, T1);
        if (Dashes.empty() || SolidDashes) {
            Canvas.MoveTo(DeviceCoord(X0 + Cos * T0), DeviceCoord(Y0 - Sin * T0));
            Canvas.LineTo(DeviceCoord(X0 + Cos * T1), DeviceCoord(Y0 - Sin * T1));
            return true;
        }
        // The pattern is anchored at the line's own origin; a repetition is drawn whole even
        // where it passes T1.
        double S = std::floor(T0 / L + 1e-8) * L;
        for (double Repetition = 0; S < T1 && Repetition < MaxRepetitions; ++Repetition) {
            for (double D : Dashes) {
                if (D >= 0) {
                    const double X = std::nearbyint(X0 + Cos * S), Y = std::nearbyint(Y0 - Sin * S);
                    Canvas.MoveTo(DeviceCoord(X), DeviceCoord(Y));
                    const int32_t EX = DeviceCoord(X + std::nearbyint(U * Cos * D));
                    const int32_t EY = DeviceCoord(Y - std::nearbyint(U * Sin * D));
                    Canvas.LineTo(EX, EY);
                    // A line leaves out its last pixel, so a dot would show nothing.
                    if (Canvas.Pen.Width == 1) Canvas.SetPixel(EX, EY, Canvas.Pen.Color);
                }
                S += U * std::fabs(D);
            }
        }
        return true;
    }
};

// The first and last k for which the line of direction (Cos, -Sin) through
// (X0, Y0) + k * (StepX, StepY) can meet Box: the lines met lie between the box's corners
// across that direction. One line of slack on either side; LineRectParams decides the edges.
void LinesMeeting(const TRect& Box, double Cos, double Sin, double X0, double Y0, double StepX, double StepY,
                  double& First, double& Last) {
    const auto Across = [Cos, Sin](double X, double Y) { return Sin * X + Cos * Y; };
    const double Corners[4] = {Across(Box.Left, Box.Top), Across(Box.Right, Box.Top), Across(Box.Left, Box.Bottom),
                               Across(Box.Right, Box.Bottom)};
    const double Low = *std::min_element(Corners, Corners + 4), High = *std::max_element(Corners, Corners + 4);
    const double O = Across(X0, Y0), P = Across(StepX, StepY);
    const double A = (Low - O) / P, B = (High - O) / P;
    First = std::floor(std::min(A, B)) - 1;
    Last = std::ceil(std::max(A, B)) + 1;
}

bool Meets(const TRect& Box, double X0, double Y0, double Cos, double Sin) {
    double T0 = 0, T1 = 0;
    return LineRectParams(Box, X0, Y0, Cos, Sin, T0, T1);
}

// A family's lines run from its origin line in both directions for as long as they meet the
// pattern rectangle; when neither the origin line nor the one before it meets it, none is
// drawn. The lines met are one unbroken run, so the run is worked out rather than walked, and
// of it only the part inside the walk's own rectangle is drawn: the pattern rectangle grows to
// whole units, which for a large unit is far more than what shows.
void WalkFamily(const TFamilyWalk& Walk, const TRect& Pattern, double X0, double Y0, double StepX, double StepY,
                double MaxLines) {
    if (!Meets(Pattern, X0, Y0, Walk.Cos, Walk.Sin) && !Meets(Pattern, X0 - StepX, Y0 - StepY, Walk.Cos, Walk.Sin))
        return;
    double First = 0, Last = 0, ShownFirst = 0, ShownLast = 0;
    LinesMeeting(Pattern, Walk.Cos, Walk.Sin, X0, Y0, StepX, StepY, First, Last);
    LinesMeeting(Walk.Rect, Walk.Cos, Walk.Sin, X0, Y0, StepX, StepY, ShownFirst, ShownLast);
    const double Start = std::max(First, ShownFirst);
    // Ended by count too: far from the origin, adding one to K may not change it.
    const double Lines = std::min(std::min(Last, ShownLast) - Start + 1, MaxLines);
    for (double N = 0; N < Lines; ++N) {
        const double X = X0 + (Start + N) * StepX, Y = Y0 + (Start + N) * StepY;
        if (Meets(Pattern, X, Y, Walk.Cos, Walk.Sin)) Walk.DrawLine(X, Y);
    }
}

}  // namespace hatch_detail

// ---- one family -----------------------------------------------------------------------------

void THatchLine::ReadLine(std::string_view Text) {
    using namespace hatch_detail;
    if (Text.empty()) return;
    TFieldReader Fields(Text);
    Angle = FieldNumber(Fields.Next()) * std::numbers::pi / 180;
    XOrigin = FieldNumber(Fields.Next());
    YOrigin = FieldNumber(Fields.Next());
    XDelta = FieldNumber(Fields.Next());
    YDelta = FieldNumber(Fields.Next());
    Dashes.clear();
    for (std::string_view Field = Fields.Next(); !Trim(Field).empty(); Field = Fields.Next())
        Dashes.push_back(FieldNumber(Field));
}

std::string THatchLine::WriteLine() const {
    std::string Text = USFloatToStr(Angle * 180 / std::numbers::pi) + ", " + USFloatToStr(XOrigin) + "," +
                       USFloatToStr(YOrigin) + ", " + USFloatToStr(XDelta) + "," + USFloatToStr(YDelta);
    for (double D : Dashes) Text += ", " + USFloatToStr(D);
    return Text;
}

void THatchLine::Assign(TObject* Source) {
    auto* Line = dynamic_cast<THatchLine*>(Source);
    if (!Line) {
        TCollectionItem::Assign(Source);
        return;
    }
    Angle = Line->Angle;
    XOrigin = Line->XOrigin;
    YOrigin = Line->YOrigin;
    XDelta = Line->XDelta;
    YDelta = Line->YDelta;
    Dashes = Line->Dashes;
}

void THatchLines::Assign(const THatchLines& Source) {
    if (&Source == this) return;
    BeginUpdate();
    Clear();
    for (int I = 0; I < Source.Count(); ++I) Add()->Assign(Source.GetItem(I));
    EndUpdate();
}

// ---- the hatch ------------------------------------------------------------------------------

THatch::~THatch() = default;

void THatch::InitDefaults() {
    TProjectObject::InitDefaults();
    FLines = std::make_unique<THatchLines>();
    FDefUnitSize = 10.0;
    // A hatch made while its collection is listed joins the list at once.
    if (TTreeNode* node = ParentNode(); node && node->Selected()) DesignItem();
}

void THatch::Assign(TObject* Source) {
    auto* Hatch = dynamic_cast<THatch*>(Source);
    if (!Hatch) {
        TProjectObject::Assign(Source);
        return;
    }
    BeginUpdate();
    SetName(Hatch->GetName());
    FDefUnitSize = Hatch->DefUnitSize();
    FLines->Assign(*Hatch->Lines());
    Changed(ClassInfo());
    EndUpdate();
}

void THatch::Draw(TCanvas& Canvas, const TRect& Rect, int32_t UnitSize) {
    using namespace hatch_detail;
    if (UnitSize == 0) return;
    const double U = UnitSize;
    TRect R;
    R.Left = int32_t(U * std::floor(Rect.Left / U));
    R.Top = int32_t(U * std::floor(Rect.Top / U));
    R.Right = int32_t(U * std::ceil(Rect.Right / U));
    R.Bottom = int32_t(U * std::ceil(Rect.Bottom / U));
    // Lines are drawn over the whole pattern rectangle, but only where they can show: within
    // the canvas's clip, with room for the pen's width. For a large unit the pattern rectangle
    // is far larger than any canvas.
    const int64_t Margin = int64_t(std::max<int32_t>(Canvas.Pen.Width, 1)) + 1;
    const TRect Clip = Canvas.ClipBounds();
    const auto Within = [](int64_t V, int32_t Low, int32_t High) {
        return int32_t(std::clamp<int64_t>(V, Low, High));
    };
    const TRect Shown{Within(int64_t(Clip.Left) - Margin, R.Left, R.Right),
                      Within(int64_t(Clip.Top) - Margin, R.Top, R.Bottom),
                      Within(int64_t(Clip.Right) + Margin, R.Left, R.Right),
                      Within(int64_t(Clip.Bottom) + Margin, R.Top, R.Bottom)};
    if (Shown.Left >= Shown.Right || Shown.Top >= Shown.Bottom) return;
    // No line crosses the rectangle over more than its diagonal.
    const double Diagonal = std::hypot(double(Shown.Right) - Shown.Left, double(Shown.Bottom) - Shown.Top);
    for (int I = 0; I < FLines->Count(); ++I) {
        const THatchLine& Line = *FLines->GetItem(I);
        const double Sin = Exact(std::sin(Line.Angle)), Cos = Exact(std::cos(Line.Angle));
        double L = 0;
        for (double D : Line.Dashes) L += std::fabs(D);
        L *= U;
        const TFamilyWalk Walk{Canvas, Shown, U, Cos, Sin, L, Line.Dashes, L < kMinPatternLength,
                               std::ceil(Diagonal / L) + 3};
        // The pattern origin is the widened rectangle's lower left corner.
        const double X0 = R.Left + U * Line.XOrigin, Y0 = R.Bottom - U * Line.YOrigin;
        double StepX = U * (Line.XDelta * Cos - Line.YDelta * Sin);
        double StepY = -U * (Line.XDelta * Sin + Line.YDelta * Cos);
        const double Spacing = std::fabs(U * Line.YDelta);
        if (Spacing < kNoSpacing) {
            if (Meets(R, X0, Y0, Cos, Sin)) Walk.DrawLine(X0, Y0);
            continue;
        }
        if (Spacing < kMinSpacing) {
            StepX *= kMinSpacing / Spacing;
            StepY *= kMinSpacing / Spacing;
        }
        WalkFamily(Walk, R, X0, Y0, StepX, StepY, std::ceil(Diagonal / kMinSpacing) + 3);
    }
}

THatch* THatch::Duplicate() {
    auto* Owner = dynamic_cast<TMapObjects*>(GetCollection());
    if (!Owner) return nullptr;
    auto* Copy = dynamic_cast<THatch*>(Owner->New(GetName()));
    if (Copy) Copy->Assign(this);
    return Copy;
}

bool THatch::DeleteDlg() {
    if (MessageDlg("Delete hatch \"" + GetName() + "\"?", mtConfirmation, mbYesNo) != mrYes) return false;
    Free();
    return true;
}

bool THatch::DeleteHatchesDlg(const std::vector<TObject*>& Selected) {
    if (MessageDlg("Delete selected hatches ?", mtConfirmation, mbYesNo) != mrYes) return false;
    for (TObject* Obj : Selected)
        if (auto* Hatch = dynamic_cast<THatch*>(Obj)) Hatch->Free();
    return true;
}

int THatch::Compare(const TMapObject* MapObject) const {
    const int C = CompareText(GetName(), MapObject->GetName());
    return C < 0 ? -1 : C > 0 ? 1 : 0;
}

std::unique_ptr<TBitmap> THatch::MakeDesignPicture(bool Large) {
    std::unique_ptr<TBitmap> Bitmap = NewDesignPicture(Large ? 32 : 16);
    const double DotsPerInch = Large ? 72 : 36;
    Draw(*Bitmap->Canvas(), Large ? Rect(0, 0, 30, 30) : Rect(0, 0, 15, 15),
         DeviceRound(FDefUnitSize * DotsPerInch / 25.4));
    return Bitmap;
}

bool THatch::PropertiesDlg() {
    const TDialog& Dialog = hatch_detail::PropertiesDialog();
    return Dialog ? Dialog(*this) : false;
}

bool THatch::ViewDlg() {
    const TDialog& Dialog = hatch_detail::ViewDialog();
    return Dialog ? Dialog(*this) : false;
}

void THatch::SetDialogs(TDialog Properties, TDialog View) {
    hatch_detail::PropertiesDialog() = std::move(Properties);
    hatch_detail::ViewDialog() = std::move(View);
}

}  // namespace tarvik
