// Representative points and rectangles of areas: the centroid, the centroid of the part inside
// a rectangle, tag points for labels, a coarse 32 x 32 raster and the largest inside rectangle
// found on it.
//
// Invariants: the centroid is the plane centroid of the rings with islands subtracting (the
// same fan sums as wrapped areas), falling back to the line centroid only for rings without
// area; a part centroid is never an arbitrary point such as the origin. A tag point always lies
// in its piece or on its outline. The inside rectangle is made of raster cells that are wholly
// interior: the outline's own cells and one ring of cells beside them are left out, so the
// rectangle stays inside the area although the raster rounds the outline to whole cells.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "geometry/AreaCoordList.h"
#include "geometry/MaskBitmap.h"
#include "geometry/WrappedAreaCoordList.h"
#include "geometry/WrappedAreaPointList.h"

namespace tarvik {

TDPoint TAreaCoordList::CalcCentroid() {
    TDPoint C;
    if (RingsFanCentroid(FPointsMemory, FParts.data(), PartCount(), C)) return C;
    return TLinesCoordList::CalcCentroid();
}

TDPoint TAreaCoordList::CalcPartCentroid() {
    int32_t Best = -1, S = 0;
    double BestSum = 0;
    TDPoint BestC{};
    for (int32_t K = 0; K < PartCount(); ++K) {
        const int32_t N = FParts[size_t(K)];
        double Sum = 0;
        TDPoint C;
        const int32_t One[1] = {N};
        if (RingsFanCentroid(FPointsMemory + S, One, 1, C)) {
            for (int32_t J = S + 2; J <= S + N - 2; ++J) {
                const TDPoint &P0 = FPointsMemory[S], &Pp = FPointsMemory[J - 1], &Pc = FPointsMemory[J];
                Sum += (Pp.X - P0.X) * (Pc.Y - P0.Y) - (Pc.X - P0.X) * (Pp.Y - P0.Y);
            }
            if (Sum < 0 && (Best < 0 || Sum < BestSum)) {
                Best = K;
                BestSum = Sum;
                BestC = C;
            }
        }
        S += N;
    }
    // An area without islands has no island to name: its own centroid stands for it.
    return Best >= 0 ? BestC : CalcCentroid();
}

bool TAreaCoordList::CalcCentroidInside(const TDRect& InsideRect, TDPoint& P) {
    TWrappedAreaCoordList W(FProjection, FAccuracy);
    W.SetWrapRect(InsideRect);
    W.WrapPoints(*this);
    if (W.PointCount() < 3) return false;
    P = W.CalcCentroid();
    return true;
}

namespace area_centroids {
// Moves P onto the outline of Piece.
void SnapToOutline(TCoordList* Piece, TDPoint& P) {
    const TDRect B = Piece->BoundsRect();
    double Buffer = DPointDistance(B.TopLeft, B.BottomRight) + DPointDistance(P, B.TopLeft) + 1;
    Piece->SnapPoint(P, Buffer, TNearTests{TNearTest::ntPoints, TNearTest::ntLines}, NoExcludePos, nullptr, true);
}
}  // namespace area_centroids

TCoordList* TAreaCoordList::CalcTagCoords() {
    auto* R = new TCoordList(FProjection, 0);
    std::unique_ptr<TPartList> Pieces(SplitParts(TSplitIslands::siSkipIslands));
    if (!Pieces || Pieces->Count() == 0) {
        if (FPointCount > 0) R->PutPoint(CalcCentroid(), 0);
        return R;
    }
    for (int32_t I = 0; I < Pieces->Count(); ++I) {
        auto* Piece = static_cast<TAreaCoordList*>(Pieces->GetItem(I));
        TDPoint P = Piece->CalcCentroid();
        if (!Piece->PointInArea2(P)) area_centroids::SnapToOutline(Piece, P);
        R->PutPoint(P, 0);
    }
    return R;
}

TCoordList* TAreaCoordList::CalcTagCoords(const TDRect& InsideRect) {
    auto* R = new TCoordList(FProjection, 0);
    TDPoint P;
    if (CalcCentroidInside(InsideRect, P)) {
        if (!PointInArea(P)) area_centroids::SnapToOutline(this, P);
        R->PutPoint(P, 0);
    }
    return R;
}

double TAreaCoordList::DrawToMatrix(PMatrix Matrix, const TDRect& VisibleRect, bool Back, bool Line, bool Fill,
                                    int32_t& W, int32_t& H) {
    TDRect R = BoundsRect();
    R.Left = std::max(R.Left, VisibleRect.Left);
    R.Top = std::max(R.Top, VisibleRect.Top);
    R.Right = std::min(R.Right, VisibleRect.Right);
    R.Bottom = std::min(R.Bottom, VisibleRect.Bottom);
    const double CW = (R.Right - R.Left) / 31, CH = (R.Bottom - R.Top) / 31;
    W = H = 0;
    if (!(CW > 0) || !(CH > 0)) return 0;
    const double C = std::max(CW, CH);
    W = int32_t(std::nearbyint((R.Right - R.Left) / C)) + 1;
    H = int32_t(std::nearbyint((R.Bottom - R.Top) / C)) + 1;
    TWrappedAreaPointList Device;
    Device.SetWrapPointRect(TRect{0, 0, W - 1, H - 1});
    Device.SetWrapCoordRect(R);
    Device.SetXScaleFactor(1 / C);
    Device.SetYScaleFactor(1 / C);
    Device.WrapPoints(*this, 0);
    if (Device.PartCount() == 0) {
        W = H = 0;
        return C;
    }
    TMaskBitmap Bitmap(32, 32);
    for (int32_t Row = 0; Row < 32; ++Row) std::fill_n(Bitmap.ScanLine(Row), 32, uint8_t(Back ? 128 : 0));
    Bitmap.PolyPolygon(Device.Points(), Device.Parts(), Device.PartCount(), Line ? 128 : 0, Fill ? 128 : 0);
    for (int32_t Row = 0; Row < 32; ++Row)
        for (int32_t Col = 0; Col < 32; ++Col) (*Matrix)[size_t(Row)][size_t(Col)] = Bitmap.Pixel(Col, Row) != 0;
    return C;
}

TDRect TAreaCoordList::FindInsideRect(const TDRect& VisibleRect) {
    TDRect R = BoundsRect();
    R.Left = std::max(R.Left, VisibleRect.Left);
    R.Top = std::max(R.Top, VisibleRect.Top);
    R.Right = std::min(R.Right, VisibleRect.Right);
    R.Bottom = std::min(R.Bottom, VisibleRect.Bottom);
    TMatrix M{};
    int32_t W, H;
    const double C = DrawToMatrix(&M, VisibleRect, false, false, true, W, H);
    if (W == 0 || H == 0) return TDRect(0, 0, 0, 0);
    // The distance of every interior cell to the nearest other cell or the grid's edge.
    int32_t D[32][32];
    bool Any = false;
    for (int32_t Y = 0; Y < 32; ++Y)
        for (int32_t X = 0; X < 32; ++X) {
            D[Y][X] = M[size_t(Y)][size_t(X)] ? -1 : 0;
            Any = Any || M[size_t(Y)][size_t(X)];
        }
    if (!Any) return TDRect(0, 0, 0, 0);
    static const int32_t Steps[8][2] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}};
    for (int32_t K = 0, Unassigned = 1; Unassigned; ++K) {
        Unassigned = 0;
        for (int32_t Y = 0; Y < 32; ++Y)
            for (int32_t X = 0; X < 32; ++X) {
                if (D[Y][X] != -1) continue;
                Unassigned = 1;
                int32_t Low = -1;
                for (const auto& S : Steps) {
                    const int32_t NX = X + S[0], NY = Y + S[1];
                    const int32_t V = NX < 0 || NY < 0 || NX > 31 || NY > 31 ? 0 : D[NY][NX];
                    if (V >= 0 && V <= K && (Low < 0 || V < Low)) Low = V;
                }
                if (Low >= 0) D[Y][X] = Low + 1 + 1000;  // marked: assigned in this pass
            }
        for (int32_t Y = 0; Y < 32; ++Y)
            for (int32_t X = 0; X < 32; ++X)
                if (D[Y][X] > 1000) D[Y][X] -= 1000;
    }
    // The cells next to the outline may reach past it by up to a cell where the raster rounded
    // the outline inwards: the rectangle is grown over cells at distance 2 or more.
    auto Usable = [&](int32_t X, int32_t Y) { return D[Y][X] >= 2; };
    int32_t SX = -1, SY = -1, Best = -1, BestD2 = 0;
    for (int32_t Y = 0; Y < 32; ++Y)
        for (int32_t X = 0; X < 32; ++X) {
            const int32_t D2 = (Y - H / 2) * (Y - H / 2) + (X - W / 2) * (X - W / 2);
            if (D[Y][X] > Best || (D[Y][X] == Best && D2 < BestD2)) {
                Best = D[Y][X];
                BestD2 = D2;
                SX = X;
                SY = Y;
            }
        }
    if (Best < 2) return TDRect(0, 0, 0, 0);
    int32_t L = SX, Rt = SX, T = SY, B = SY;
    auto ColumnFree = [&](int32_t X) {
        for (int32_t Y = T; Y <= B; ++Y)
            if (!Usable(X, Y)) return false;
        return true;
    };
    auto RowFree = [&](int32_t Y) {
        for (int32_t X = L; X <= Rt; ++X)
            if (!Usable(X, Y)) return false;
        return true;
    };
    for (bool Grew = true; Grew;) {
        Grew = false;
        if (Rt < 31 && ColumnFree(Rt + 1)) ++Rt, Grew = true;
        else if (L > 0 && ColumnFree(L - 1)) --L, Grew = true;
        if (B < 31 && RowFree(B + 1)) ++B, Grew = true;
        else if (T > 0 && RowFree(T - 1)) --T, Grew = true;
    }
    TDRect Result(R.Left + L * C, R.Bottom - (B + 1) * C, R.Left + (Rt + 1) * C, R.Bottom - T * C);
    Result.Left = std::max(Result.Left, R.Left);
    Result.Top = std::max(Result.Top, R.Top);
    Result.Right = std::min(Result.Right, R.Right);
    Result.Bottom = std::min(Result.Bottom, R.Bottom);
    return Result;
}

}  // namespace tarvik
