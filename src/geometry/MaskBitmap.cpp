/*
 * Scan-converts polygons into a byte mask, one row at a time. PolyPolygon collects the edges that
 * cross a row's centre line, sorts them by X and fills the spans where the running winding is not
 * zero, then has Line trace the rings on top. Line writes through Plot, which drops pixels outside
 * the raster, while the fill clamps its own spans. Successive calls draw over the same pixels.
 */
#include "geometry/MaskBitmap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tarvik {

TMaskBitmap::TMaskBitmap(int32_t Width, int32_t Height)
    : FWidth(std::max(Width, 0)), FHeight(std::max(Height, 0)),
      FPixels(size_t(FWidth) * size_t(FHeight), 0) {}

int64_t TMaskBitmap::CountValue(uint8_t Value) const {
    return std::count(FPixels.begin(), FPixels.end(), Value);
}

void TMaskBitmap::Line(TPoint A, TPoint B, uint8_t Value) {
    // The 64-bit differences cannot overflow, even for points at opposite ends of the 32-bit
    // range.
    const int64_t DX = std::llabs(int64_t(B.X) - A.X), DY = -std::llabs(int64_t(B.Y) - A.Y);
    const int32_t SX = A.X < B.X ? 1 : -1, SY = A.Y < B.Y ? 1 : -1;
    int64_t Err = DX + DY;
    for (;;) {
        Plot(A.X, A.Y, Value);
        if (A.X == B.X && A.Y == B.Y) break;
        // Both tests use the same E2, so one round can step diagonally: (0,0) to (3,1) plots
        // (0,0), (1,0), (2,1), (3,1).
        const int64_t E2 = 2 * Err;
        if (E2 >= DY) {
            Err += DY;
            A.X += SX;
        }
        if (E2 <= DX) {
            Err += DX;
            A.Y += SY;
        }
    }
}

void TMaskBitmap::PolyPolygon(const TPoint* Points, const int32_t* Counts, int32_t Parts,
                              uint8_t PenValue, uint8_t BrushValue) {
    struct TCrossing {
        double X;
        int32_t Winding;
    };
    std::vector<TCrossing> Crossings;
    for (int32_t Row = 0; Row < FHeight; ++Row) {
        const double Y = Row + 0.5;
        Crossings.clear();
        const TPoint* Ring = Points;
        for (int32_t Part = 0; Part < Parts; ++Part) {
            const int32_t N = Counts[Part];
            for (int32_t i = 0; i < N; ++i) {
                const TPoint& A = Ring[i];
                const TPoint& B = Ring[(i + 1) % N];
                // Horizontal edges have both ends on one side and are skipped, so the division
                // below never meets a zero height.
                if ((A.Y <= Y) == (B.Y <= Y)) continue;
                const double X = A.X + (Y - A.Y) * double(B.X - A.X) / double(B.Y - A.Y);
                Crossings.push_back({X, B.Y > A.Y ? 1 : -1});
            }
            Ring += N;
        }
        std::sort(Crossings.begin(), Crossings.end(),
                  [](const TCrossing& L, const TCrossing& R) { return L.X < R.X; });
        int32_t Winding = 0;
        uint8_t* RowPixels = ScanLine(Row);
        for (size_t k = 0; k + 1 < Crossings.size(); ++k) {
            Winding += Crossings[k].Winding;
            if (Winding == 0) continue;
            // Pixels whose centres lie between this crossing and the next.
            const int32_t X0 = std::max<int32_t>(0, int32_t(std::ceil(Crossings[k].X - 0.5)));
            const int32_t X1 = std::min<int32_t>(FWidth - 1, int32_t(std::ceil(Crossings[k + 1].X - 0.5)) - 1);
            for (int32_t X = X0; X <= X1; ++X) RowPixels[X] = BrushValue;
        }
    }
    const TPoint* Ring = Points;
    for (int32_t Part = 0; Part < Parts; ++Part) {
        const int32_t N = Counts[Part];
        for (int32_t i = 0; i < N; ++i) Line(Ring[i], Ring[(i + 1) % N], PenValue);
        Ring += N;
    }
}

}  // namespace tarvik
