/*
 * Gives area, line, symbol, text and picture entities the behaviour that differs by kind, on top
 * of what TEntity does for all of them. CreatePointList decides the type of point list an entity
 * holds, and the other methods fetch it with PointList and mostly do nothing if it is absent or of
 * another type. WriteGridRecord produces the part of an entity that belongs to one grid rectangle.
 * Flips, rotations and transforms run in TEntity first; areas then correct their part direction
 * and symbols their angles.
 */
#include "features/EntityKinds.h"

#include "crs/CustomProjection.h"
#include "crs/Units.h"
#include "geometry/AreaCoordList.h"
#include "geometry/ClippedLinesCoordList.h"
#include "geometry/LinesCoordList.h"
#include "geometry/PictureCoordList.h"
#include "geometry/SymbolCoordList.h"
#include "geometry/WrappedAreaCoordList.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"

#include <cmath>
#include <cstdio>
#include <numbers>

namespace tarvik {

TARVIK_REGISTER_CLASS(TAreaEntity, TEntity) {}
TARVIK_REGISTER_CLASS(TLinesEntity, TEntity) {}
TARVIK_REGISTER_CLASS(TSymbolEntity, TEntity) {}
TARVIK_REGISTER_CLASS(TTextEntity, TSymbolEntity) {}
TARVIK_REGISTER_CLASS(TPictureEntity, TEntity) {}

namespace entitykinds_detail {

constexpr double KindDegrees = 180 / std::numbers::pi;
// Below this map version an area record carries two (empty) counted arrays before its points.
constexpr double AreaKindDataBefore = 1.699;

ICoordMeasure* ProjectionOf(TProject* Project) { return Project ? Project->Projection() : nullptr; }
double AccuracyOf(TProject* Project) { return Project ? Project->Accuracy() : 0.001; }

// The angle of every point of a symbol list passed through Change.
template <class TChange>
void ChangeAngles(TCoordList* List, TChange&& Change) {
    // The cast also gives null for a null list, so an entity without points is left alone.
    auto* symbols = dynamic_cast<TSymbolCoordList*>(List);
    if (!symbols) return;
    for (int32_t i = 0; i < symbols->AngleCount(); ++i) symbols->SetAngle(i, Change(symbols->GetAngle(i)));
}

// "0.######" with the locale's separator.
std::string ToleranceText(double Value) {
    char buffer[64];
    // Six decimals are printed and then trimmed: 0.001 becomes "0.001000" and then "0.001". For 10
    // the zeros go only as far as the point, which is removed next, so the result is "10" and not
    // "1".
    std::snprintf(buffer, sizeof buffer, "%.6f", Value);
    std::string text = buffer;
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    const size_t dot = text.find('.');
    if (dot != std::string::npos) text[dot] = FormatSettings().DecimalSeparator;
    return text;
}

}  // namespace entitykinds_detail

// Angle is in degrees and Alpha in radians: 30 turned by pi/2 gives -60. The result is not brought
// back into a fixed range.
double RotatedAngle(double Angle, double Alpha) { return Angle - Alpha * entitykinds_detail::KindDegrees; }

// Angles count clockwise from the y axis, so 90 - Angle is the usual angle from the x axis. The
// direction is mirrored as a vector, with the swap after the sign changes. An angle of 30 becomes
// -30 with FlipX, 150 with FlipY and 60 with SwitchXY. Results lie between -90 and 270.
double FlippedAngle(double Angle, bool FlipX, bool FlipY, bool SwitchXY) {
    const double theta = (90 - Angle) / entitykinds_detail::KindDegrees;
    double c = std::cos(theta), s = std::sin(theta);
    if (FlipX) c = -c;
    if (FlipY) s = -s;
    if (SwitchXY) std::swap(c, s);
    return 90 - std::atan2(s, c) * entitykinds_detail::KindDegrees;
}

// Sends the direction vector through the linear part of the transform, x' = A*x + B*y and y' = D*x
// + E*y; a shift does not alter a direction, so none is passed. With A = 2, E = 1 and B = D = 0,
// an angle of 45 becomes about 63.4.
double TransformedAngle(double Angle, double A, double B, double D, double E) {
    const double theta = (90 - Angle) / entitykinds_detail::KindDegrees;
    const double c = std::cos(theta), s = std::sin(theta);
    return 90 - std::atan2(c * D + s * E, c * A + s * B) * entitykinds_detail::KindDegrees;
}

// ---- areas ----

TAreaEntity::TAreaEntity(TProject* Project) : TEntity(Project) { SetFeatureType(Ord(TFeatureType5::ft5Polygons)); }

// The type created here is the one the casts in the other area methods test for, so the two must
// change together.
TCoordList* TAreaEntity::CreatePointList() {
    return new TAreaCoordList(entitykinds_detail::ProjectionOf(Project()), entitykinds_detail::AccuracyOf(Project()));
}

void TAreaEntity::ReadKindData(TStream& Stream) {
    if (ProjectMapVersion() >= entitykinds_detail::AreaKindDataBefore) return;
    for (int array = 0; array < 2; ++array) {
        int32_t count = 0;
        Stream.ReadBuffer(&count, 4);
        // Each item takes 8 bytes, so a count of 3 skips 24. The check keeps a damaged count from
        // moving the stream backwards or past its end.
        if (count < 0 || int64_t(count) * 8 > Stream.GetSize() - Stream.GetPosition())
            throw EReadError(Format("Damaged area record: %d kind items", count));
        Stream.Seek(int64_t(count) * 8, TSeekOrigin::soCurrent);
    }
}

void TAreaEntity::WriteKindData(TStream& Stream) {
    if (ProjectMapVersion() >= entitykinds_detail::AreaKindDataBefore) return;
    if (Project() && Project()->Compacting()) return;
    // Two zero counts, which ReadKindData takes as two empty arrays.
    const int32_t empty[2] = {0, 0};
    Stream.WriteBuffer(empty, sizeof empty);
}

void TAreaEntity::WriteGridRecord(const TDRect& GridRect, TStream& Stream) {
    auto* area = dynamic_cast<TAreaCoordList*>(PointList());
    if (!area) return;
    // The clipping works on a separate list with the same projection and accuracy, filled from the
    // entity's own. If no part falls inside the rectangle, no record is appended.
    TWrappedAreaCoordList clipped(area->Projection(), area->Accuracy());
    clipped.SetWrapRect(GridRect);
    clipped.WrapPoints(*area);
    if (clipped.PartCount() > 0) AppendGridRecord(Stream, clipped, GridRect);
}

void TAreaEntity::MoveTagPoint(TDPoint& P) {
    auto* area = dynamic_cast<TAreaCoordList*>(PointList());
    if (!area) return;
    // A point already inside the area stays where it is; only one outside is snapped.
    if (!area->PointInArea2(P)) area->SnapPoint(P);
}

void TAreaEntity::Flip(bool FlipX, bool FlipY, bool SwitchXY) {
    TEntity::Flip(FlipX, FlipY, SwitchXY);
    // Each of the three options is a mirroring that reverses the direction of a ring, and two of
    // them cancel out. FlipX with FlipY is a half turn and needs no correction, while one or all
    // three do.
    if ((int(FlipX) + int(FlipY) + int(SwitchXY)) % 2 == 1)
        if (auto* area = dynamic_cast<TAreaCoordList*>(PointList())) area->InvertParts();
}

void TAreaEntity::CheckIslands() {
    if (TCoordList* list = PointList()) list->CheckIslands();
}

// ---- lines ----

TLinesEntity::TLinesEntity(TProject* Project) : TEntity(Project) { SetFeatureType(Ord(TFeatureType5::ft5Lines)); }

TCoordList* TLinesEntity::CreatePointList() {
    return new TLinesCoordList(entitykinds_detail::ProjectionOf(Project()), entitykinds_detail::AccuracyOf(Project()));
}

void TLinesEntity::WriteGridRecord(const TDRect& GridRect, TStream& Stream) {
    auto* lines = dynamic_cast<TLinesCoordList*>(PointList());
    if (!lines) return;
    TClippedLinesCoordList clipped(lines->Projection(), lines->Accuracy());
    clipped.SetClipRect(GridRect);
    clipped.ClipPoints(lines);
    if (clipped.PartCount() > 0) AppendGridRecord(Stream, clipped, GridRect);
}

TCoordList* TLinesEntity::GetTagPoints() {
    auto* lines = dynamic_cast<TLinesCoordList*>(PointList());
    if (!lines) return nullptr;
    // The part distance has to be set before CalcTagCoords runs; without a project the list keeps
    // the one it has.
    if (Project()) lines->SetPartDistance(Project()->PartDistance());
    return lines->CalcTagCoords();
}

TCoordList* TLinesEntity::GetTagPoints(const TDRect& InsideRect) {
    auto* lines = dynamic_cast<TLinesCoordList*>(PointList());
    if (!lines) return nullptr;
    if (Project()) lines->SetPartDistance(Project()->PartDistance());
    // A CalcTagCoords declared in TLinesCoordList would hide the base overload that takes a
    // rectangle, so the cast makes the lookup start in TCoordList.
    return static_cast<TCoordList*>(lines)->CalcTagCoords(InsideRect);
}

void TLinesEntity::MoveTagPoint(TDPoint& P) {
    if (TCoordList* list = PointList()) list->SnapPoint(P);
}

// Offers the project's accuracy, or 0.001 without a project, as the starting text. Returns false
// both when the user cancels and when the answer is not a number, and the callers then leave the
// lines unchanged.
bool TLinesEntity::AskTolerance(const std::string& Caption, double& Tolerance) {
    std::string units;
    if (TCustomProjection* projection = Project() ? Project()->Projection() : nullptr)
        if (TUnit* unit = projection->Units()) units = unit->Abbrev;
    std::string text = entitykinds_detail::ToleranceText(entitykinds_detail::AccuracyOf(Project()));
    if (!UIServices().InputQuery(Caption, "Un-break tolerance (" + units + ")", text)) return false;
    return TryStrToFloat(text, Tolerance);
}

void TLinesEntity::UnbreakAll() {
    double tolerance = 0;
    if (!AskTolerance("Un-break all", tolerance)) return;
    if (TCoordList* list = PointList()) list->UnBreakAll(tolerance);
}

void TLinesEntity::UnbreakAt(int32_t Index) {
    double tolerance = 0;
    if (!AskTolerance("Un-break", tolerance)) return;
    if (TCoordList* list = PointList()) list->UnBreakAt(Index, tolerance);
}

// ---- symbols and texts ----

TSymbolEntity::TSymbolEntity(TProject* Project) : TEntity(Project) { SetFeatureType(Ord(TFeatureType5::ft5Points)); }

TCoordList* TSymbolEntity::CreatePointList() {
    return new TSymbolCoordList(entitykinds_detail::ProjectionOf(Project()), entitykinds_detail::AccuracyOf(Project()));
}

void TSymbolEntity::WriteGridRecord(const TDRect& GridRect, TStream& Stream) {
    auto* symbols = dynamic_cast<TSymbolCoordList*>(PointList());
    if (!symbols) return;
    TClippedSymbolCoordList clipped(symbols->Projection(), symbols->Accuracy());
    clipped.ClipRect = GridRect;
    clipped.ClipPoints(symbols);
    if (clipped.PointCount() > 0) AppendGridRecord(Stream, clipped, GridRect);
}

void TSymbolEntity::MoveTagPoint(TDPoint& P) {
    if (TCoordList* list = PointList()) list->SnapPoint(P);
}

void TSymbolEntity::Flip(bool FlipX, bool FlipY, bool SwitchXY) {
    TEntity::Flip(FlipX, FlipY, SwitchXY);
    // TEntity handles the points but not the angles kept beside them, so these are changed here
    // with the same options. Rotate and Transform follow the same pattern.
    entitykinds_detail::ChangeAngles(PointList(), [&](double a) { return FlippedAngle(a, FlipX, FlipY, SwitchXY); });
}

void TSymbolEntity::Rotate(double OriginX, double OriginY, double Alpha, double CosAlpha, double SinAlpha) {
    TEntity::Rotate(OriginX, OriginY, Alpha, CosAlpha, SinAlpha);
    entitykinds_detail::ChangeAngles(PointList(), [&](double a) { return RotatedAngle(a, Alpha); });
}

void TSymbolEntity::Transform(double A, double B, double C, double D, double E, double F) {
    TEntity::Transform(A, B, C, D, E, F);
    entitykinds_detail::ChangeAngles(PointList(), [&](double a) { return TransformedAngle(a, A, B, D, E); });
}

TTextEntity::TTextEntity(TProject* Project) : TSymbolEntity(Project) { SetFeatureType(Ord(TFeatureType5::ft5Points)); }

TCoordList* TTextEntity::CreatePointList() {
    return new TTextCoordList(entitykinds_detail::ProjectionOf(Project()), entitykinds_detail::AccuracyOf(Project()));
}

void TTextEntity::WriteGridRecord(const TDRect& GridRect, TStream& Stream) {
    auto* texts = dynamic_cast<TTextCoordList*>(PointList());
    if (!texts) return;
    // Texts need their own clipped list type, which is why the symbol version is not inherited.
    TClippedTextCoordList clipped(texts->Projection(), texts->Accuracy());
    clipped.ClipRect = GridRect;
    clipped.ClipPoints(texts);
    if (clipped.PointCount() > 0) AppendGridRecord(Stream, clipped, GridRect);
}

// ---- pictures ----

TPictureEntity::TPictureEntity(TProject* Project) : TEntity(Project) { SetFeatureType(Ord(TFeatureType5::ft5Raster)); }

TCoordList* TPictureEntity::CreatePointList() {
    return new TPictureCoordList(entitykinds_detail::ProjectionOf(Project()), entitykinds_detail::AccuracyOf(Project()));
}

void TPictureEntity::WriteGridRecord(const TDRect& GridRect, TStream& Stream) {
    auto* picture = dynamic_cast<TPictureCoordList*>(PointList());
    // Pictures are not clipped: the whole list is appended for the grid rectangle as long as it
    // has a part.
    if (picture && picture->PartCount() > 0) AppendGridRecord(Stream, *picture, GridRect);
}

TCoordList* TPictureEntity::GetTagPoints() {
    TCoordList* list = PointList();
    return list ? list->CalcTagCoords() : nullptr;
}

}  // namespace tarvik
