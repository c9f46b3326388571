#include "drawing/MapGrid.h"

#include <gtest/gtest.h>

#include <cmath>

#ifdef TARVIK_TEST_WITH_GUI
#include "crs/CustomProjection.h"
#include "crs/Projections.h"
#include "DrawingTestSupport.h"
#endif

namespace tarvik {
namespace {

// An interval is D = max(W, H) / 8 rounded ever more coarsely until the line count leaves 6..10.
TEST(MapGrid, AutomaticIntervalTable) {
    struct TCase {
        double W, H;
        bool Sexagesimal;
        double Interval;
    };
    const TCase Cases[] = {
        // D = 150 survives the finer roundings; hundreds give 200 (halves to even): 6 lines.
        {1200, 800, false, 200},
        // D = 1.25: tenths give 1.2 (8.3 lines), units give 1 (10 lines).
        {10, 10, false, 1},
        // D = 12.5: units give 12 (8.3 lines), tens give 10 (10 lines).
        {30, 100, false, 10},
        // D = 0.25 degrees: 15 minutes, kept until whole degrees round it to nothing.
        {2, 1.5, true, 0.25},
        {0, 0, false, 0},
    };
    for (const TCase& c : Cases)
        EXPECT_NEAR(GridAutoInterval(c.W, c.H, c.Sexagesimal), c.Interval, 1e-12) << c.W << " x " << c.H;
}

// A degree grid in minutes and seconds steps in whole minutes or whole seconds.
TEST(MapGrid, DegreeIntervalsAreWholeMinutesOrSeconds) {
    for (double W : {2.0, 0.37, 0.05, 0.004, 7.3}) {
        const double I = GridAutoInterval(W, W / 2, true);
        const double Seconds = I * 3600;
        EXPECT_GT(I, 0) << W;
        EXPECT_NEAR(Seconds, std::round(Seconds), 1e-6) << W << " gives " << I;
    }
}

#ifdef TARVIK_TEST_WITH_GUI

using namespace drawing_test;

int32_t GridDarkPixels(TQtBitmap& B, const TRect& R) {
    B.ReleaseCanvas();
    int32_t N = 0;
    for (int32_t Y = R.Top; Y < R.Bottom; ++Y)
        for (int32_t X = R.Left; X < R.Right; ++X) N += B.Pixel(X, Y) != clWhite;
    return N;
}

// A 1000 x 1000 sheet of a non-earth project on 200 x 200 pixels: lines every 250 units fall on
// every 50th pixel.
TEST(MapGrid, StraightGridLinesAndTicks) {
    TPaintedTarget P(200, 200, TDRect(0, 0, 1000, 1000));
    TGridSettings S;
    S.GridType = TGridType::gtXY;
    S.GridInterval = 250;
    S.GridText = false;
    DrawGrid(*P.Target, S);
    TQtBitmap& B = *P.Bitmap;
    EXPECT_GE(GridDarkPixels(B, TRect{50, 0, 51, 200}), 190) << "a full vertical line";
    EXPECT_GE(GridDarkPixels(B, TRect{0, 150, 200, 151}), 190) << "a full horizontal line";
    EXPECT_EQ(GridDarkPixels(B, TRect{60, 60, 90, 90}), 0);

    // Ticks of 2 mm (8 pixels) at the edges and crosses of that length at the intersections.
    P.Wipe();
    S.GridTicks = true;
    S.GridTickLength = 2;
    DrawGrid(*P.Target, S);
    EXPECT_EQ(GridDarkPixels(B, TRect{50, 60, 51, 90}), 0) << "no full lines";
    EXPECT_GE(GridDarkPixels(B, TRect{46, 100, 55, 101}), 7) << "the horizontal arm of a cross";
    EXPECT_GE(GridDarkPixels(B, TRect{50, 192, 51, 200}), 7) << "the tick at the lower edge";
}

TEST(MapGrid, NoGridWhenLinesCrowdOrTheSystemHasNoDegrees) {
    TPaintedTarget P(200, 200, TDRect(0, 0, 1000, 1000));
    TGridSettings S;
    S.GridType = TGridType::gtXY;
    S.GridInterval = 45;  // 9 pixels apart
    DrawGrid(*P.Target, S);
    EXPECT_EQ(GridDarkPixels(*P.Bitmap, TRect{0, 0, 200, 200}), 0);
    P.Wipe();
    S.GridInterval = 0;
    S.GridType = TGridType::gtLL;  // the project's system is non-earth
    DrawGrid(*P.Target, S);
    EXPECT_EQ(GridDarkPixels(*P.Bitmap, TRect{0, 0, 200, 200}), 0);
    P.Wipe();
    S.GridType = TGridType::gtXY;  // automatic: 1000 / 8 = 125 rounds to 100, 10 lines
    DrawGrid(*P.Target, S);
    EXPECT_GE(GridDarkPixels(*P.Bitmap, TRect{20, 0, 21, 200}), 190);
}

// Meridians and parallels of 2..5 E, 44..46 N on a transverse Mercator project, with labels.
TEST(MapGrid, CurvedLatitudeLongitudeGridOnAProjectedProject) {
    TPaintedTarget P(320, 240, TDRect(0, 0, 1, 1));
    auto Projection = CreateProjectionByName(P.Project, "Transverse Mercator");
    ASSERT_TRUE(Projection);
    P.Project->SetProjection(Projection.get());
    TCustomProjection* Proj = P.Project->Projection();
    const double D = 3.14159265358979323846 / 180;
    double X0, Y0, X1, Y1;
    Proj->LL2XY(44 * D, 2 * D, X0, Y0);
    Proj->LL2XY(46 * D, 5 * D, X1, Y1);
    P.Target->SetVisibleRect(TDRect(X0, Y0, X1, Y1));
    TGridSettings S;
    S.GridType = TGridType::gtLL;
    S.GridInterval = 0.5;
    DrawGrid(*P.Target, S);
    ExpectDrawingGolden(*P.Bitmap, "grid-curved-latlon.png");
}

#endif

}  // namespace
}  // namespace tarvik
