/*
 * Draws a shape at a pixel size, angle and point, and redoes the scaling and turning only when
 * needed. Prepare turns the points into pixel positions around the hot spot and sorts the parts
 * into closed ones in PA and open ones in PL. Offset then moves both lists in place, with CX and
 * CY telling where they lie at the moment. FChanged marks the lists as out of date: changes to
 * points, hot spot or pixel size set it, and Prepare clears it. Drawing into a rectangle works out
 * a size and a hot spot position, then takes the same path at angle 0.
 */
#include "symbology/VectorShape.h"

#include "geometry/LinesCoordList.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/DesignViews.h"
#include "platform/rtl/ComponentStream.h"
#include "platform/rtl/SysUtils.h"
#include "symbology/LibraryText.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace tarvik {

TARVIK_REGISTER_CLASS(TShape, TProjectObject) {
    c.Property("Id", &TProjectObject::GetId, &TProjectObject::SetId);
    c.Property("Name", &TMapObject::GetName, &TMapObject::SetName);
    c.Property("HotX", &TShape::HotX, &TShape::SetHotX);
    c.Property("HotY", &TShape::HotY, &TShape::SetHotY);
    c.Property("GroupId", &TShape::GroupId, &TShape::SetGroupId);
    c.DefineProperties(&TShape::DefineProperties);
}

namespace vectorshape_detail {

TShape::TPropertiesDialog& PropertiesDialog() {
    // One dialog serves all shapes. As a local static it is made on first use, so it can be set at
    // any time during start-up.
    static TShape::TPropertiesDialog dialog;
    return dialog;
}

// The uniform scale that fits a box of Width x Height extent into the pixel box. A zero extent
// does not limit the scale: a straight line keeps its length instead of shrinking to a dot.
double FitScale(double Width, double Height, int32_t PixWidth, int32_t PixHeight) {
    const double H = Width > 0 ? PixWidth / Width : 0;
    const double V = Height > 0 ? PixHeight / Height : 0;
    // The smaller scale fits both ways: an extent of 10 x 5 in 30 x 30 pixels gives 3 and 6, so 3.
    // When both extents are zero the result is 0.
    if (Width > 0 && Height > 0) return std::min(H, V);
    return Width > 0 ? H : V;
}

}  // namespace vectorshape_detail

TShape::~TShape() = default;

void TShape::InitDefaults() {
    TProjectObject::InitDefaults();
    // The methods below use FPoints without a null test, so this must run before them.
    FPoints = std::make_unique<TLinesCoordList>(nullptr, 0);
    PL.SetMinPPP(2);
    PA.SetMinPPP(3);
    CosA = 1;
    SinA = 0;
    FChanged = true;
    // A shape made while its collection is listed joins the list at once.
    if (TTreeNode* node = ParentNode(); node && node->Selected()) DesignItem();
}

// Takes over name, group, hot spot and points; the shape keeps its own id.
void TShape::Assign(TObject* Source) {
    auto* Shape = dynamic_cast<TShape*>(Source);
    if (!Shape) {
        TProjectObject::Assign(Source);
        return;
    }
    SetName(Shape->GetName());
    SetGroupId(Shape->GroupId());
    SetHotX(Shape->HotX());
    SetHotY(Shape->HotY());
    FPoints->Assign(Shape->Points());
    FChanged = true;
}

void TShape::SetHotX(double Value) {
    // NaN equals nothing, so setting it counts as a change each time.
    if (Value == FHotX && !std::isnan(Value) && !std::isnan(FHotX)) return;
    FHotX = Value;
    FChanged = true;
    Changed(ClassInfo());
}

void TShape::SetHotY(double Value) {
    if (Value == FHotY && !std::isnan(Value) && !std::isnan(FHotY)) return;
    FHotY = Value;
    FChanged = true;
    Changed(ClassInfo());
}

void TShape::SetPixelSize(int32_t Width, int32_t Height) {
    // Symbols drawn in a row at one size keep the prepared lists.
    if (Width == FPixWidth && Height == FPixHeight) return;
    FPixWidth = Width;
    FPixHeight = Height;
    FChanged = true;
}

void TShape::Prepare(float Angle) {
    PA.Clear();
    PL.Clear();
    FChanged = false;
    if (FPoints->PointCount() == 0) {
        CX = CY = 0;
        return;
    }
    const TDRect B = FPoints->BoundsRect();
    const double S = vectorshape_detail::FitScale(B.Right - B.Left, B.Bottom - B.Top, FPixWidth, FPixHeight);
    // Positive angles turn clockwise on the screen: at 90 degrees and scale 1, a point one unit
    // above the hot spot lands one pixel to its right.
    const long double A = -static_cast<long double>(Angle) * std::numbers::pi_v<long double> / 180;
    // The scale is folded into both factors, so one multiplication per term turns and scales.
    CosA = std::cos(A) * S;
    SinA = std::sin(A) * S;
    FLastAngle = Angle;

    const TDPoint* P = FPoints->Points();
    int32_t Start = 0;
    for (int32_t Part = 0; Part < FPoints->PartCount(); ++Part) {
        const int32_t N = FPoints->GetPart(Part);
        const TDPoint& First = P[Start];
        const TDPoint& Last = P[Start + N - 1];
        const double DX = Last.X - First.X, DY = Last.Y - First.Y;
        // Ends less than 0.0001 units apart count as closed, and the part is drawn as a polygon.
        TPointList& List = DX * DX + DY * DY < 1e-8 ? PA : PL;
        List.BeginPart();
        for (int32_t I = Start; I < Start + N; ++I) {
            const long double U = P[I].X - FHotX, V = P[I].Y - FHotY;
            // The small addition keeps a product such as 2.9999999999, meant as 3, from being
            // floored to 2. Y is negated below because screen rows grow downwards.
            const auto X = static_cast<int32_t>(std::floor(U * CosA - V * SinA + 1e-8L));
            const auto Y = -static_cast<int32_t>(std::floor(U * SinA + V * CosA + 1e-8L));
            List.PutXY(X, Y);
        }
        List.EndPart();
        Start += N;
    }
    CX = CY = 0;
}

// Moves by the difference from the last position: from (10, 10) to (25, 12) adds 15 and 2. CX and
// CY must therefore change only together with the lists.
void TShape::Offset(int32_t X, int32_t Y) {
    const int32_t DX = X - CX, DY = Y - CY;
    for (TPointList* List : {&PA, &PL}) {
        TPoint* P = List->Points();
        for (int32_t I = 0; I < List->PointCount(); ++I) {
            P[I].X += DX;
            P[I].Y += DY;
        }
    }
    CX = X;
    CY = Y;
}

void TShape::Draw(TCanvas& Canvas, TPoint Point, float Angle) {
    if (std::fabs(double(Angle) - FLastAngle) > 1e-8 || FChanged) Prepare(Angle);
    Offset(Point.X, Point.Y);
    if (PA.PartCount() > 0) Canvas.PolyPolygon(PA.Points(), PA.Parts(), PA.PartCount());
    if (PL.PartCount() > 0) Canvas.PolyPolyline(PL.Points(), PL.Parts(), PL.PartCount());
}

void TShape::Draw(TCanvas& Canvas, const TRect& Rect) {
    const TDRect B = FPoints->BoundsRect();
    const double Width = B.Right - B.Left, Height = B.Bottom - B.Top;
    // The proportions below divide by the height.
    if (std::fabs(Height) < 1e-8) return;
    const double R = Width / Height;
    double W, H;
    if (R > 1) {
        // The edges of Rect are inclusive, hence the 1. With R = 2 and 30 pixels across, W is 30
        // and H is 15.
        W = Rect.Right - Rect.Left + 1;
        H = W / R;
    } else {
        H = Rect.Bottom - Rect.Top + 1;
        W = R * H;
    }
    // A shape without width (one vertical line) has no box width to derive from the height.
    if (W < FPixWidth && R > 0) {
        // The pixel size is only ever lowered to fit, never raised, so the caller sets the wanted
        // size first. The lowered size stays in the shape afterwards.
        FPixWidth = DeviceRound(W);
        FPixHeight = DeviceRound(FPixWidth / R);
    }
    if (H < FPixHeight) {
        FPixHeight = DeviceRound(H);
        FPixWidth = DeviceRound(FPixHeight * R);
    }
    FChanged = true;
    const double S = vectorshape_detail::FitScale(Width, Height, FPixWidth, FPixHeight);
    const double CentreX = (B.Left + B.Right) / 2, CentreY = (B.Top + B.Bottom) / 2;
    // Centres the extent, not the hot spot: if the centre lies 2 units right of the hot spot and S
    // is 3, the hot spot goes 6 pixels left of the middle.
    const int32_t X = (Rect.Left + Rect.Right) / 2 - DeviceRound((CentreX - FHotX) * S);
    const int32_t Y = (Rect.Top + Rect.Bottom) / 2 + DeviceRound((CentreY - FHotY) * S);
    Draw(Canvas, TPoint{X, Y}, 0);
}

int TShape::Compare(const TMapObject* MapObject) const {
    const int C = CompareText(GetName(), MapObject->GetName());
    return C < 0 ? -1 : C > 0 ? 1 : 0;
}

std::unique_ptr<TBitmap> TShape::MakeDesignPicture(bool Large) {
    const int32_t Size = Large ? 32 : 16;
    std::unique_ptr<TBitmap> Bitmap = NewDesignPicture(Size);
    // Leaves a margin of one pixel: at size 16 the shape gets 14 pixels, columns 1 to 14. This
    // replaces the shape's previous pixel size.
    SetPixelSize(Size - 2, Size - 2);
    Draw(*Bitmap->Canvas(), Rect(1, 1, Size - 2, Size - 2));
    return Bitmap;
}

bool TShape::PropertiesDlg() {
    const TPropertiesDialog& Dialog = vectorshape_detail::PropertiesDialog();
    return Dialog ? Dialog(*this) : false;
}

void TShape::SetPropertiesDialog(TPropertiesDialog Dialog) {
    vectorshape_detail::PropertiesDialog() = std::move(Dialog);
}

void TShape::DefineProperties(TFiler& Filer) {
    TMapObject::DefineProperties(Filer);
    // The final true writes the points even when there are none. Loading fills FPoints directly,
    // so it must mark the prepared lists as out of date itself.
    Filer.DefineBinaryProperty(
        "Points",
        [this](TStream& S) {
            FPoints->LoadFromStream(S);
            FChanged = true;
        },
        [this](TStream& S) { FPoints->SaveToStream(S); }, true);
}

}  // namespace tarvik
