/*
 * Keeps an angle, and in the text list also a text, beside each point of a coordinate list. The
 * extras lie in arrays parallel to the base class's points, so one index means the same symbol in
 * all of them. The appending methods let the base add the point first, compare the count before
 * and after, and add extras only if it grew. Adding from another list goes through CheckSource and
 * then AppendFrom, point by point, between BeginUpdate and EndUpdate.
 */
#include "geometry/SymbolCoordList.h"

#include <cmath>
#include <memory>

#include "core/TextStreams.h"
#include "core/USFormat.h"
#include "geometry/AreaCoordList.h"
#include "geometry/MathX.h"
#include "geometry/WKB.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

namespace tarvik {

// Takes whole turns off an angle or adds them: 725 loses trunc(2.01) = 2 turns and becomes 5, -30
// gains trunc(0.08) + 1 = 1 turn and becomes 330. The 1e-5 makes nearly whole turns count as
// whole; without it -360 would gain two turns and give 360 instead of 0.
double NormalizeDegrees(double A) {
    if (A > 359.99999)
        A -= 360 * std::trunc(A / 360 + 1e-5);
    else if (A < 0)
        A += 360 * (std::trunc(-A / 360 - 1e-5) + 1);
    // Also catches the tiny negative rest of an input such as 359.999995, which has just lost a
    // full turn.
    if (std::fabs(A) < 1e-5) A = 0;
    return A;
}

namespace symbols_detail {
[[noreturn]] inline void IndexError(int32_t Index) { throw EListError(Format("List index out of bounds (%d)", Index)); }
}  // namespace symbols_detail

// --- extra data ------------------------------------------------------------------------------

void TSymbolCoordList::InsertExtra(int32_t Index, double Angle, const std::string&) {
    // Angles are stored as float, so reading one back can differ slightly from the double passed
    // in. The text parameter is of use only to the text list's version.
    FAngles.insert(FAngles.begin() + Index, float(Angle));
}

void TSymbolCoordList::DeleteExtra(int32_t Index, int32_t Count) {
    if (Count <= 0 || Index < 0 || Index >= int32_t(FAngles.size())) return;
    // The end is cut to the array's size: deleting 5 from index 3 of 6 angles erases the last
    // three.
    FAngles.erase(FAngles.begin() + Index, FAngles.begin() + std::min<int32_t>(Index + Count, int32_t(FAngles.size())));
}

void TTextCoordList::InsertExtra(int32_t Index, double Angle, const std::string& Text) {
    TSymbolCoordList::InsertExtra(Index, Angle, Text);
    FTexts.insert(FTexts.begin() + Index, Text);
}

void TTextCoordList::DeleteExtra(int32_t Index, int32_t Count) {
    TSymbolCoordList::DeleteExtra(Index, Count);
    // The call above has already shortened the angles, so the range is checked here against the
    // texts' own size.
    if (Count <= 0 || Index < 0 || Index >= int32_t(FTexts.size())) return;
    FTexts.erase(FTexts.begin() + Index, FTexts.begin() + std::min<int32_t>(Index + Count, int32_t(FTexts.size())));
}

// Only assignment insists on a source with angles; when adding, a plain list will do, and
// AppendFrom gives its points angle 0.
bool TSymbolCoordList::Accepts(const TCoordList* Source, TCopyKind Kind) const {
    return Kind != ckAssign || dynamic_cast<const TSymbolCoordList*>(Source);
}

bool TTextCoordList::Accepts(const TCoordList* Source, TCopyKind Kind) const {
    // Adding inverted, partial or bounded points needs a source with texts, while assigning and
    // AddPoints also take a symbol list, whose points then get empty texts.
    if (Kind == ckAddEach) return dynamic_cast<const TTextCoordList*>(Source);
    return dynamic_cast<const TSymbolCoordList*>(Source);
}

void TSymbolCoordList::CheckSource(const TCoordList* Source, TCopyKind Kind) const {
    const std::string Name = Source ? Source->ClassName() : std::string("nil");
    // Null is tested before Accepts, so a missing source is refused for every kind, with "nil" as
    // its name in the message.
    if (!Source || !Accepts(Source, Kind))
        throw Exception((Kind == ckAssign ? "Cannot assign a " : "Cannot add a ") + Name + " to a " + ClassName());
}

bool TSymbolCoordList::AppendWith(double X, double Y, double Angle, const std::string& Text) {
    const int32_t N = FPointCount;
    // The call is qualified because this class's own PutXY comes back to AppendWith and would
    // recurse without end. If the base leaves the count unchanged, no extras are added and the
    // result is false; otherwise N is the new point's index.
    TCoordList::PutXY(X, Y, 0);
    if (FPointCount == N) return false;
    InsertExtra(N, Angle, Text);
    return true;
}

void TSymbolCoordList::AppendFrom(const TCoordList* Source, int32_t I) {
    const auto* S = dynamic_cast<const TSymbolCoordList*>(Source);
    const auto* T = dynamic_cast<const TTextCoordList*>(Source);
    const TDPoint P = Source->Points()[I];
    AppendWith(P.X, P.Y, S && I < S->AngleCount() ? S->FAngles[I] : 0.0,
               T && I < T->TextCount() ? T->FTexts[I] : std::string());
}

// --- angles ---------------------------------------------------------------------------------------

double TSymbolCoordList::GetAngle(int32_t Index) const {
    if (Index < 0 || Index >= AngleCount()) symbols_detail::IndexError(Index);
    return FAngles[Index];
}

void TSymbolCoordList::SetAngle(int32_t Index, double Value) {
    if (Index < 0 || Index >= AngleCount()) symbols_detail::IndexError(Index);
    // Normalized before it is narrowed to float, as in the Put methods, so equal directions such
    // as 370 and 10 are stored alike.
    FAngles[Index] = float(NormalizeDegrees(Value));
    CoordChanged(Index);
}

void TSymbolCoordList::PutSymbolXY(double X, double Y, double A) { AppendWith(X, Y, NormalizeDegrees(A), {}); }

void TSymbolCoordList::FPutSymbolXY(double X, double Y, double A) {
    const int32_t N = FPointCount;
    TCoordList::FPutXY(X, Y);
    // This point goes to the front of the list, so its angle goes in at index 0 and moves the
    // others up by one.
    if (FPointCount > N) InsertExtra(0, NormalizeDegrees(A), {});
}

void TTextCoordList::PutTextXY(double X, double Y, double A, const std::string& Text) {
    AppendWith(X, Y, NormalizeDegrees(A), Text);
}

std::string TTextCoordList::GetText(int32_t Index) const {
    if (Index < 0 || Index >= TextCount()) symbols_detail::IndexError(Index);
    return FTexts[Index];
}

void TTextCoordList::SetText(int32_t Index, const std::string& Value) {
    if (Index < 0 || Index >= TextCount()) symbols_detail::IndexError(Index);
    FTexts[Index] = Value;
    CoordChanged(Index);
}

// --- point operations -------------------------------------------------------------------------------

void TSymbolCoordList::Clear() {
    DeleteExtra(0, int32_t(FAngles.size()));
    TCoordList::Clear();
}

void TSymbolCoordList::Assign(TCoordList* Source) {
    // Checked before the base call, so that a refused source raises while this list still has its
    // old content.
    CheckSource(Source, ckAssign);
    TCoordList::Assign(Source);
}

void TSymbolCoordList::PutXY(double X, double Y, Byte) { AppendWith(X, Y, 0, {}); }

void TSymbolCoordList::FPutXY(double X, double Y) {
    const int32_t N = FPointCount;
    TCoordList::FPutXY(X, Y);
    if (FPointCount > N) InsertExtra(0, 0, {});
}

void TSymbolCoordList::Add(const TDPoint* P) {
    const int32_t N = FPointCount;
    TCoordList::Add(P);
    if (FPointCount > N) InsertExtra(N, 0, {});
}

// Routed through Add so that the fast path also gives the new point its extras.
void TSymbolCoordList::FastAdd(const TDPoint* P) { Add(P); }

void TSymbolCoordList::UnPutPoint() {
    const int32_t N = FPointCount;
    TCoordList::UnPutPoint();
    // The number of extras to drop comes from the change in count: going from 5 points to 4
    // deletes one extra at index 4.
    if (FPointCount < N) DeleteExtra(FPointCount, N - FPointCount);
}

void TSymbolCoordList::InsertPoint(int32_t Index, const TDPoint& P) {
    TCoordList::InsertPoint(Index, P);  // raises the index error before anything moves
    InsertExtra(Index, 0, {});
}

void TSymbolCoordList::InsertPointAfter(int32_t Index, const TDPoint& P) {
    // Inside the list the base goes through the virtual InsertPoint, which moves the extras.
    if (Index >= 0 && Index + 1 < FPointCount) {
        // Returning here keeps the extras from being inserted twice, once by InsertPoint and again
        // by the count comparison below. With 3 points, Index 0 and 1 take this way and Index 2,
        // the last, goes on to the base.
        InsertPoint(Index + 1, P);
        return;
    }
    const int32_t N = FPointCount;
    TCoordList::InsertPointAfter(Index, P);
    if (FPointCount > N) InsertExtra(Index + 1, 0, {});
}

void TSymbolCoordList::DeletePoint(int32_t Index) {
    TCoordList::DeletePoint(Index);
    // The extras have not moved yet, so the same Index still names the deleted point's angle and
    // text.
    DeleteExtra(Index, 1);
}

void TSymbolCoordList::AddPoints(TCoordList* PointList, bool) {
    CheckSource(PointList, ckAdd);
    // Read once before the loop: if a list is added to itself its count grows with each append,
    // and the loop must stop at the old end.
    const int32_t N = PointList->PointCount();
    BeginUpdate();
    for (int32_t I = 0; I < N; ++I) AppendFrom(PointList, I);
    EndUpdate();
}

void TSymbolCoordList::AddPointsInverted(TCoordList* PointList) {
    CheckSource(PointList, ckAddEach);
    BeginUpdate();
    for (int32_t I = PointList->PointCount() - 1; I >= 0; --I) AppendFrom(PointList, I);
    EndUpdate();
}

void TSymbolCoordList::AddPartialPoints(TCoordList* PointList, int32_t StartIndex, int32_t EndIndex) {
    // Both ends are included, so 2 to 4 adds three points. A null source or a bad range returns
    // quietly here, before CheckSource could raise.
    if (!PointList || !(0 <= StartIndex && StartIndex <= EndIndex && EndIndex < PointList->PointCount())) return;
    CheckSource(PointList, ckAddEach);
    BeginUpdate();
    for (int32_t I = StartIndex; I <= EndIndex; ++I) AppendFrom(PointList, I);
    EndUpdate();
}

void TSymbolCoordList::AddBoundedPoints(TCoordList* PointList, const TDRect& Rect, bool Radius, bool) {
    if (!PointList) return;
    CheckSource(PointList, ckAddEach);
    const TDRect B = PointList->BoundsRect();
    // Nothing can be selected when the rectangle misses the source's bounds; Top is the smaller Y
    // here.
    if (Rect.Right < B.Left || Rect.Bottom < B.Top || Rect.Left > B.Right || Rect.Top > B.Bottom) return;
    // The same selection as the plain list's: the rectangle, or the circle inscribed in it.
    const double CX = (Rect.Left + Rect.Right) / 2, CY = (Rect.Top + Rect.Bottom) / 2;
    // Half the width alone sets the radius. For a rectangle from (0, 0) to (10, 10) it is 5 around
    // (5, 5), so (9, 9) lies in the rectangle but not in the circle, since 16 + 16 > 25.
    const double R = (Rect.Right - Rect.Left) / 2;
    BeginUpdate();
    for (int32_t I = 0; I < PointList->PointCount(); ++I) {
        const TDPoint P = PointList->Points()[I];
        const bool In = Radius ? (P.X - CX) * (P.X - CX) + (P.Y - CY) * (P.Y - CY) <= R * R : XYInDRect(Rect, P.X, P.Y);
        if (In) AppendFrom(PointList, I);
    }
    EndUpdate();
}

void TSymbolCoordList::DeletePartialPoints(int32_t StartIndex, int32_t EndIndex) {
    if (!(0 <= StartIndex && StartIndex <= EndIndex && EndIndex < FPointCount)) return;
    BeginUpdate();
    TCoordList::DeletePartialPoints(StartIndex, EndIndex);
    // EndIndex is included, hence the + 1: deleting 2 to 4 removes three extras.
    DeleteExtra(StartIndex, EndIndex - StartIndex + 1);
    EndUpdate();
}

bool TSymbolCoordList::Clip(TCoordList* Clipper) {
    // The points to keep are gathered in a separate list, extras included, because this list is
    // still being read. Without a clipper nothing is gathered and the list ends up empty.
    std::unique_ptr<TCoordList> Inside(CreateSame());
    auto* L = static_cast<TSymbolCoordList*>(Inside.get());
    if (Clipper)
        for (int32_t I = 0; I < FPointCount; ++I)
            if (Clipper->PointInArea(FPointsMemory[I])) L->AppendFrom(this, I);
    Assign(L);
    return FPointCount > 0;
}

// Unites one circle per point into a single area, merging each new circle into the result so far.
// The caller owns the returned list; an empty symbol list gives null.
TAreaCoordList* TSymbolCoordList::CreateBuffer(double Radius) {
    if (FPointCount == 0) return nullptr;
    auto A = std::make_unique<TAreaCoordList>(FProjection, FAccuracy);
    A->DrawCircle(FPointsMemory[0], Radius, 64);
    for (int32_t I = 1; I < FPointCount; ++I) {
        TAreaCoordList C(FProjection, FAccuracy);
        C.DrawCircle(FPointsMemory[I], Radius, 64);
        A->PolyBoolean(&C, TClipOp::clUnion);
    }
    return A.release();
}

// --- geometry record and grid cells -------------------------------------------------------------

void TSymbolCoordList::SaveToWKB(TWKBFeature& WKB) {
    WKB.Clear();
    if (FPointCount == 1) {
        WKB.FeatureType = 0;
        WKB.AddCoordinate(FPointsMemory[0].X, FPointsMemory[0].Y, 0, 0, wkbGeometryEnd);
    } else {
        // An empty list also takes this branch and leaves a multipoint without coordinates.
        WKB.FeatureType = 1;
        WKB.MultiPoint = true;
        for (int32_t I = 0; I < FPointCount; ++I)
            WKB.AddCoordinate(FPointsMemory[I].X, FPointsMemory[I].Y, 0, 0, wkbPartEnd);
    }
    // The record gets one orientation only, so the angles of the points after the first are not
    // saved.
    if (FPointCount > 0) WKB.Orientation = FAngles[0];
}

void TSymbolCoordList::LoadFromWKB(TWKBFeature& WKB) {
    BeginUpdate();
    Clear();
    // The stored orientation is not read back: each point comes in through PutXY with angle 0.
    for (int32_t I = 0; I < WKB.CoordinateCount; ++I) PutXY(WKB.Coordinates[I].X, WKB.Coordinates[I].Y, 0);
    // Taken from the list and not from the record, so points the base did not add are not counted.
    FLoadCount = FPointCount;
    EndUpdate();
}

TGridArray TSymbolCoordList::GetGridCells(double CellAlign) {
    // Written as a negation so that a NaN cell size is turned away too.
    if (FPointCount == 0 || !(CellAlign > 0)) return {};
    const TDRect B = BoundsRect();
    const double L = double(FloorToMultiple(B.Left - 1e-12, CellAlign));
    const double R = double(CeilToMultiple(B.Right + 1e-12, CellAlign));
    const double T = double(FloorToMultiple(B.Top - 1e-12, CellAlign));
    const double Bt = double(CeilToMultiple(B.Bottom + 1e-12, CellAlign));
    // Counts grid lines, both ends included: with cells of 10 and X from 12 to 27, L is 10 and R
    // is 30, which gives 20 / 10 + 1 = 3 columns. Rounding to the nearest integer absorbs the
    // small error of the division.
    const int64_t Rows = std::llrint((Bt - T - 1e-12) / CellAlign) + 1;
    const int64_t Cols = std::llrint((R - L - 1e-12) / CellAlign) + 1;
    TGridArray G(size_t(Rows), std::vector<bool>(size_t(Cols), false));
    auto Set = [&](int64_t Row, int64_t Col) {
        if (Row >= 0 && Row < Rows && Col >= 0 && Col < Cols) G[size_t(Row)][size_t(Col)] = true;
    };
    for (int32_t I = 0; I < FPointCount; ++I) {
        const TDPoint P = FPointsMemory[I];
        // Marks the grid lines on either side of the point, four crossings in all. In the example
        // above, X = 12 lies between 10 and 20 and so marks columns 0 and 1.
        const double X0 = double(FloorToMultiple(P.X - 1e-12, CellAlign)), X1 = double(CeilToMultiple(P.X + 1e-12, CellAlign));
        const double Y0 = double(FloorToMultiple(P.Y - 1e-12, CellAlign)), Y1 = double(CeilToMultiple(P.Y + 1e-12, CellAlign));
        const int64_t C0 = std::llrint((X0 - L) / CellAlign), C1 = std::llrint((X1 - L) / CellAlign);
        const int64_t R0 = std::llrint((Y0 - T) / CellAlign), R1 = std::llrint((Y1 - T) / CellAlign);
        Set(R0, C0);
        Set(R0, C1);
        Set(R1, C0);
        Set(R1, C1);
    }
    return G;
}

void TTextCoordList::ExportWJX(TTextWriteStream& Stream) {
    // Writes three lines per point: position, angle, text. The arrays are indexed without a check,
    // which relies on there being an angle and a text for each point.
    for (int32_t I = 0; I < FPointCount; ++I) {
        Stream.WriteLine("C " + USFloatToStr(FPointsMemory[I].X) + " " + USFloatToStr(FPointsMemory[I].Y));
        Stream.WriteLine("O " + USFloatToStr(FAngles[I]));
        Stream.WriteLine("T " + FTexts[I]);
    }
}

// --- clipped lists -------------------------------------------------------------------------------------

void TClippedSymbolCoordList::ClipPoints(TSymbolCoordList* PointList) {
    if (!PointList) return;
    // The rectangle is widened by the list's accuracy on each side: with 0.5 and a left edge at 0,
    // a point at X = -0.5 is still taken.
    const double A = FAccuracy;
    BeginUpdate();
    for (int32_t I = 0; I < PointList->PointCount(); ++I) {
        const TDPoint P = PointList->Points()[I];
        if (ClipRect.Left - A <= P.X && P.X <= ClipRect.Right + A && ClipRect.Top - A <= P.Y && P.Y <= ClipRect.Bottom + A)
            AppendWith(P.X, P.Y, PointList->GetAngle(I), {});
    }
    EndUpdate();
}

void TClippedTextCoordList::ClipPoints(TTextCoordList* PointList) {
    if (!PointList) return;
    BeginUpdate();
    for (int32_t I = 0; I < PointList->PointCount(); ++I) {
        const TDPoint P = PointList->Points()[I];
        // Points on the edge count as inside, but unlike the symbol version there is no accuracy
        // margin.
        if (ClipRect.Left <= P.X && P.X <= ClipRect.Right && ClipRect.Top <= P.Y && P.Y <= ClipRect.Bottom)
            AppendWith(P.X, P.Y, PointList->GetAngle(I), PointList->GetText(I));
    }
    EndUpdate();
}

}  // namespace tarvik
