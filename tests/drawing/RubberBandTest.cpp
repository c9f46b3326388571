#ifdef TARVIK_TEST_WITH_GUI
#include "geometry/LinesCoordList.h"

#include "DrawingTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarvik {
namespace {

using namespace drawing_test;

// Every pixel of the bitmap, row by row.
std::vector<TColor> BandPixels(TQtBitmap& B) {
    B.ReleaseCanvas();
    std::vector<TColor> Result;
    for (int32_t Y = 0; Y < B.Height(); ++Y)
        for (int32_t X = 0; X < B.Width(); ++X) Result.push_back(B.Pixel(X, Y));
    return Result;
}

// A 100 x 80 map of a 1000 x 800 sheet whose update canvas is the bitmap, with coloured
// stripes so that inverted pixels show.
class RubberBandTest : public ::testing::Test {
protected:
    void SetUp() override {
        FPaint = std::make_unique<TPaintedTarget>(100, 80, TDRect(0, 0, 1000, 800));
        Stripes();
    }
    void Stripes() {
        FPaint->Wipe();
        TCanvas& C = *FPaint->Bitmap->Canvas();
        C.Brush.Style = bsSolid;
        for (int32_t i = 0; i < 10; ++i) {
            C.Brush.Color = RGB(uint8_t(25 * i), uint8_t(200 - 20 * i), 90);
            C.FillRect(TRect{i * 10, 0, i * 10 + 10, 80});
        }
        FPaint->Target->SetUpdateCanvas(&C);
    }
    // Pixels as they are now; the update canvas is made again afterwards.
    std::vector<TColor> Snapshot() {
        std::vector<TColor> Result = BandPixels(*FPaint->Bitmap);
        FPaint->Target->SetUpdateCanvas(FPaint->Bitmap->Canvas());
        return Result;
    }
    std::unique_ptr<TPaintedTarget> FPaint;
};

TEST_F(RubberBandTest, ZoomBoxDrawnTwiceLeavesThePicture) {
    TDrawTarget& T = *FPaint->Target;
    const std::vector<TColor> Before = Snapshot();
    struct TCase {
        TZoomBoxType Type;
        TZoomBoxStyle Style;
        TRect Box;
        bool Shows;
    };
    const TCase Cases[] = {
        {TZoomBoxType::zbRectangle, TZoomBoxStyle::zbDot, {10, 10, 60, 50}, true},
        {TZoomBoxType::zbRectangle, TZoomBoxStyle::zbSolid, {10, 10, 60, 50}, true},
        {TZoomBoxType::zbRectangle, TZoomBoxStyle::zbSolid, {10, 10, 13, 50}, false},  // 3 pixels wide
        {TZoomBoxType::zbRadius, TZoomBoxStyle::zbSolid, {20, 5, 80, 65}, true},
    };
    for (const TCase& c : Cases) {
        SCOPED_TRACE(testing::Message() << c.Box.Left << "," << c.Box.Right);
        // The previous case left its box stored but erased: drop it on a fresh picture.
        T.SetZoomBox(TRect{});
        Stripes();
        T.SetZoomBoxType(c.Type);
        T.SetZoomBoxStyle(c.Style);
        T.SetZoomBox(c.Box);
        const std::vector<TColor> Shown = Snapshot();
        EXPECT_EQ(Shown != Before, c.Shows);
        T.SetZoomBox(c.Box);
        EXPECT_EQ(Snapshot(), Shown) << "setting the same box again keeps it";
        T.DrawZoomBox();
        EXPECT_EQ(Snapshot(), Before) << "drawn a second time, the band is gone";
    }
}

TEST_F(RubberBandTest, StyleChangeRedrawsBothBandsWithoutTrace) {
    TDrawTarget& T = *FPaint->Target;
    T.SetZoomBoxStyle(TZoomBoxStyle::zbDot);
    T.SetZoomBox(TRect{10, 10, 60, 50});
    for (const TDPoint& P : {TDPoint{100, 100}, TDPoint{900, 150}, TDPoint{500, 700}}) T.AddSelectPolyPoint(P.X, P.Y, false);
    T.SetZoomBoxStyle(TZoomBoxStyle::zbSolid);
    const std::vector<TColor> Changed = Snapshot();

    // The same bands drawn solid from the start on a fresh picture.
    Stripes();
    T.ClearSelectPoly();
    T.SetZoomBoxStyle(TZoomBoxStyle::zbSolid);
    T.SetZoomBox(TRect{});
    Stripes();
    T.SetZoomBox(TRect{10, 10, 60, 50});
    for (const TDPoint& P : {TDPoint{100, 100}, TDPoint{900, 150}, TDPoint{500, 700}}) T.AddSelectPolyPoint(P.X, P.Y, false);
    EXPECT_EQ(Snapshot(), Changed);
}

TEST_F(RubberBandTest, RubberPointMovesAndVanishesOnTheFixedPoint) {
    TDrawTarget& T = *FPaint->Target;
    const std::vector<TColor> Before = Snapshot();
    T.AddSelectPolyPoint(100, 100, false);
    T.AddSelectPolyPoint(500, 100, false);
    T.AddSelectPolyPoint(600, 400, true);
    T.AddSelectPolyPoint(700, 500, true);
    ASSERT_EQ(T.SelectPoly().PointCount(), 3);
    EXPECT_DOUBLE_EQ(T.SelectPoly().GetPoint(2).X, 700);
    T.AddSelectPolyPoint(500, 100, true);
    EXPECT_EQ(T.SelectPoly().PointCount(), 2) << "a rubber point on the last fixed point disappears";
    T.ClearSelectPoly();
    EXPECT_EQ(T.SelectPoly().PointCount(), 0);
    EXPECT_EQ(Snapshot(), Before);
}

// ---- callout bubble ----

class BubbleTest : public ::testing::Test {
protected:
    std::unique_ptr<TQtBitmap> Draw(TPoint Pt, TRect R, TColor Frame, TColor Back, int32_t FW, int32_t Radius) {
        auto B = symbology_test::WhiteBitmap(120, 90);
        DrawBubble(B->Canvas(), Pt, R, Frame, Back, FW, Radius);
        B->ReleaseCanvas();
        return B;
    }
};

TEST_F(BubbleTest, PointInsideGivesAPlainRoundedRectangle) {
    auto Bubble = Draw({50, 40}, {30, 20, 90, 60}, clBlack, clYellow, 2, 5);
    auto Plain = symbology_test::WhiteBitmap(120, 90);
    TCanvas& C = *Plain->Canvas();
    C.Brush.Color = clYellow;
    C.Pen = TCanvasPen{clBlack, 2, psInsideFrame, pmCopy};
    C.RoundRect(TRect{30, 20, 91, 61}, 10, 10);
    EXPECT_EQ(BandPixels(*Bubble), BandPixels(*Plain));
}

TEST_F(BubbleTest, FrameAndBackgroundCanBeLeftOut) {
    // Pointing down-left from below the rectangle: a wedge on the bottom side.
    auto NoFrame = Draw({20, 85}, {30, 20, 90, 60}, clBlack, clYellow, 0, 5);
    EXPECT_EQ(symbology_test::CountColor(*NoFrame, clBlack, TRect{0, 0, 120, 90}), 0);
    EXPECT_EQ(NoFrame->Pixel(60, 40), clYellow);
    EXPECT_EQ(NoFrame->Pixel(28, 75), clYellow) << "inside the wedge";
    auto NoFill = Draw({20, 85}, {30, 20, 90, 60}, clBlack, TColor(-1), 1, 5);
    EXPECT_EQ(NoFill->Pixel(60, 40), clWhite);
    EXPECT_GT(symbology_test::CountColor(*NoFill, clBlack, TRect{0, 61, 120, 90}), 10) << "the wedge's sides";
}

// A point level with the middle of the right side mirrors one level with the left side.
TEST_F(BubbleTest, MiddleWedgesMirror) {
    auto Left = Draw({5, 40}, {30, 20, 90, 60}, clBlack, clYellow, 1, 5);
    auto Right = Draw({114, 40}, {29, 20, 89, 60}, clBlack, clYellow, 1, 5);
    // Rasterising is not mirror-symmetric to the pixel (a line leaves out its last pixel), so
    // the wedges are compared by their pixel counts and a few mirrored samples.
    const TRect LeftWedge{0, 25, 31, 56}, RightWedge{89, 25, 120, 56};
    for (TColor Colour : {clYellow, clBlack})
        EXPECT_NEAR(symbology_test::CountColor(*Left, Colour, LeftWedge),
                    symbology_test::CountColor(*Right, Colour, RightWedge), 2);
    for (TPoint P : {TPoint{20, 40}, TPoint{25, 38}, TPoint{12, 40}, TPoint{29, 36}})
        EXPECT_EQ(Left->Pixel(P.X, P.Y), Right->Pixel(119 - P.X, P.Y)) << P.X << "," << P.Y;
    EXPECT_EQ(Left->Pixel(20, 40), clYellow) << "the wedge is filled";
    EXPECT_EQ(Left->Pixel(30, 40), clYellow) << "the frame line under the wedge is wiped";
    EXPECT_EQ(Left->Pixel(30, 30), clBlack) << "the frame line beside the wedge stays";
}

}  // namespace
}  // namespace tarvik
#endif
