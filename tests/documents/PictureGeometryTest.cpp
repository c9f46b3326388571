#include "documents/PanoramaCamera.h"
#include "documents/PictureGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tarvik {
namespace {

TMonitorArea Monitor(int32_t Left, int32_t Width, int32_t Height, int32_t WorkHeight) {
    return TMonitorArea{TRect{Left, 0, Left + Width, Height}, TRect{Left, 0, Left + Width, WorkHeight}};
}

TEST(PictureWindowPlacement, FitsTheWorkAreaAtThePicturesAspect) {
    struct Case {
        int32_t PictureW, PictureH, Left, Top;
        int32_t WantW, WantH, WantLeft, WantTop;
    };
    // Scroll bars 16 pixels, no frame; the work area is 1920 x 1040.
    const Case cases[] = {
        // Too large both ways: height-limited at 990, width from the aspect: 4000 x 974 / 3000 + 16.
        {4000, 3000, 100, 100, 1314, 990, 100, 50},
        // Small pictures open at their own size plus the bars.
        {800, 600, 10, 20, 816, 616, 10, 20},
        // A very wide picture is width-limited: 1874 wide, 1874 x 1000 / 8000 + 16 high.
        {8000, 1000, 0, 0, 1890, 250, 0, 0},
        // Placed at the right edge: pulled back inside.
        {800, 600, 1800, 900, 816, 616, 1920 - 816, 1040 - 616},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.PictureW) + "x" + std::to_string(c.PictureH));
        const TPictureWindowPlacement p =
            PlacePictureWindow(Monitor(0, 1920, 1080, 1040), c.Left, c.Top, c.PictureW, c.PictureH, 16, 16, 0, 0);
        EXPECT_EQ(p.ClientWidth, c.WantW);
        EXPECT_EQ(p.ClientHeight, c.WantH);
        EXPECT_LE(p.ClientWidth, 1890);
        EXPECT_LE(p.ClientHeight, 990);
        EXPECT_EQ(p.Left, c.WantLeft);
        EXPECT_EQ(p.Top, c.WantTop);
    }
    // The 4000 x 3000 photograph keeps its aspect within a pixel.
    const TPictureWindowPlacement p =
        PlacePictureWindow(Monitor(0, 1920, 1080, 1040), 0, 0, 4000, 3000, 16, 16, 0, 0);
    EXPECT_NEAR(double(p.ClientWidth - 16) / (p.ClientHeight - 16), 4.0 / 3.0, 0.002);
}

// The attribute viewer counts its panel (300 with the splitter) into the width.
TEST(PictureWindowPlacement, APanelBesideThePictureWidensTheWindowNotThePicture) {
    const TMonitorArea monitor = Monitor(0, 1920, 1080, 1040);
    TPictureWindowPlacement p = PlacePictureWindow(monitor, 10, 20, 800, 600, 16, 16, 0, 0, 300);
    EXPECT_EQ((std::vector{p.ClientWidth, p.ClientHeight, p.Left, p.Top}), (std::vector{1116, 616, 10, 20}));
    // Height-limited: the picture area keeps 4:3 beside the panel, 4000 x 974 / 3000 + 316.
    p = PlacePictureWindow(monitor, 100, 100, 4000, 3000, 16, 16, 0, 0, 300);
    EXPECT_EQ((std::vector{p.ClientWidth, p.ClientHeight, p.Left, p.Top}), (std::vector{1614, 990, 100, 50}));
    // Width-limited: the room left of the panel sets the height.
    p = PlacePictureWindow(monitor, 0, 0, 8000, 1000, 16, 16, 0, 0, 300);
    EXPECT_EQ((std::vector{p.ClientWidth, p.ClientHeight}), (std::vector{1890, 1574 * 1000 / 8000 + 16}));
}

TEST(PictureWindowPlacement, ChoosesTheMonitorHoldingTheLeftEdge) {
    const std::vector<TMonitorArea> monitors = {Monitor(0, 1920, 1080, 1040), Monitor(1920, 1280, 1024, 1024),
                                                Monitor(-1280, 1280, 1024, 1024)};
    const struct {
        int32_t Left;
        int Want;
    } cases[] = {{100, 0}, {1900, 1}, {1869, 0}, {1870, 0}, {1871, 1}, {-700, 2}, {5000, 0}};
    for (const auto& c : cases) EXPECT_EQ(ChooseMonitor(monitors, c.Left), c.Want) << c.Left;
    EXPECT_EQ(ChooseMonitor({}, 0), -1);
}

// The bitmap column under view point X.
double BitmapXAt(const TPictureView& View, int32_t X, int32_t BitmapWidth) {
    const TRect& d = View.DestRect();
    return double(X - d.Left) * BitmapWidth / d.Width();
}

class PictureViewTest : public ::testing::Test {
protected:
    const TRect Client{0, 0, 400, 300};
    TPictureView View;
    void SetUp() override {
        View.Reset(4000, 3000, Client);
        View.Fit(Client);
    }
};

TEST_F(PictureViewTest, OpensFittedAndZoomsAboutThePointer) {
    EXPECT_EQ(View.DestRect(), (TRect{0, 0, 400, 300}));
    EXPECT_EQ(View.SourceRect(), (TRect{0, 0, 4000, 3000}));
    const double before = BitmapXAt(View, 150, 4000);
    for (int i = 0; i < 2; ++i) {
        View.ZoomAt(150, 120, true);
        View.Fit(Client);
    }
    EXPECT_EQ(View.DestRect().Width(), 710);  // 400 x 4/3 x 4/3, each edge truncated
    // The point under the pointer stays within a screen pixel.
    EXPECT_NEAR(BitmapXAt(View, 150, 4000), before, 4000.0 / View.DestRect().Width() + 1e-9);
    // The shown part of the bitmap lies inside it and covers the view.
    EXPECT_GE(View.SourceRect().Left, 0);
    EXPECT_LE(View.SourceRect().Right, 4000);
    EXPECT_LE(View.DrawnRect().Left, 0);
    EXPECT_GE(View.DrawnRect().Right, 400);
}

TEST_F(PictureViewTest, ZoomingOutNeverGoesBelowFit) {
    View.ZoomAt(200, 150, true);
    View.Fit(Client);
    for (int i = 0; i < 6; ++i) {
        View.ZoomAt(30, 40, false);
        View.Fit(Client);
        EXPECT_GE(View.DestRect().Width(), 400);
        EXPECT_GE(View.DestRect().Height(), 300);
    }
    EXPECT_EQ(View.DestRect(), (TRect{0, 0, 400, 300}));
}

TEST_F(PictureViewTest, ShortDragsZoomAndLongerOnesPan) {
    const struct {
        int32_t DX, DY;
        bool Pans;
    } cases[] = {{3, -3, false}, {0, 3, false}, {4, 0, true}, {0, -4, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.DX) + "," + std::to_string(c.DY));
        View.Reset(4000, 3000, Client);
        View.ZoomAt(200, 150, true);  // larger than the view, so a pan can move it
        View.Fit(Client);
        const TRect before = View.DestRect();
        View.MouseDown(pbLeft, 200, 150);
        View.MouseMove(200 + c.DX, 150 + c.DY);
        EXPECT_EQ(View.Panning(), c.Pans);
        EXPECT_TRUE(View.MouseUp(pbLeft, 200 + c.DX, 150 + c.DY));
        View.Fit(Client);
        if (c.Pans) {
            EXPECT_EQ(View.DestRect().Width(), before.Width());
            EXPECT_EQ(View.DestRect().Left, before.Left + c.DX);
        } else {
            EXPECT_GT(View.DestRect().Width(), before.Width());
        }
    }
    // A right click zooms out.
    View.MouseDown(pbRight, 200, 150);
    const int32_t wide = View.DestRect().Width();
    View.MouseUp(pbRight, 200, 150);
    View.Fit(Client);
    EXPECT_LT(View.DestRect().Width(), wide);
}

TEST_F(PictureViewTest, PanningPastAnEdgeSnapsBack) {
    View.ZoomAt(200, 150, true);
    View.ZoomAt(200, 150, true);
    View.Fit(Client);
    View.PanBy(1000, 1000);
    View.Fit(Client);
    EXPECT_EQ(View.DestRect().Left, 0);
    EXPECT_EQ(View.DestRect().Top, 0);
    View.PanBy(-5000, -5000);
    View.Fit(Client);
    EXPECT_EQ(View.DestRect().Right, 400);
    EXPECT_EQ(View.DestRect().Bottom, 300);
    EXPECT_EQ(View.SourceRect().Right, 4000);
    EXPECT_EQ(View.SourceRect().Bottom, 3000);
}

TEST_F(PictureViewTest, ScrollBarEndsShowThePicturesEnds) {
    View.ZoomAt(200, 150, true);
    View.ZoomAt(200, 150, true);
    View.Fit(Client);
    const TPictureScrollRange range = View.ScrollRange(false);
    ASSERT_TRUE(range.Valid);
    EXPECT_EQ(range.Max - range.Min, View.DestRect().Width());
    EXPECT_EQ(range.Page, 400);

    EXPECT_TRUE(View.Scroll(false, pscBottom, 0));
    View.Fit(Client);
    EXPECT_EQ(View.DestRect().Right, 400);
    EXPECT_EQ(View.SourceRect().Right, 4000);
    EXPECT_TRUE(View.Scroll(false, pscTop, 0));
    View.Fit(Client);
    EXPECT_EQ(View.DestRect().Left, 0);
    EXPECT_EQ(View.SourceRect().Left, 0);

    const struct {
        TPictureScrollCode Code;
        int32_t Position, Moved;
    } steps[] = {{pscLineDown, 0, -4}, {pscPageDown, 0, -50}, {pscThumbTrack, 30, -30}, {pscLineUp, 0, 4}};
    for (const auto& s : steps) {
        const int32_t left = View.DestRect().Left;
        View.Scroll(false, s.Code, s.Position);
        View.Fit(Client);
        EXPECT_EQ(View.DestRect().Left - left, s.Moved) << int(s.Code);
    }
    EXPECT_FALSE(View.Scroll(false, pscEndScroll, 0));
}

TEST(PictureColours, BrightnessAndContrastTable) {
    const struct {
        int32_t Brightness, Contrast;
        uint8_t In, Out;
    } cases[] = {
        {0, 0, 0, 0},       {0, 0, 200, 200},   {256, 0, 0, 255},   {256, 0, 255, 255}, {-256, 0, 255, 0},
        {0, -256, 0, 127},  {0, -256, 255, 127}, {40, -256, 10, 167}, {0, 127, 100, 73},  {0, 127, 200, 255},
        {16, 0, 100, 116},  {0, -64, 0, 64},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AdjustColourValue(c.In, c.Brightness, c.Contrast), c.Out)
            << c.Brightness << " " << c.Contrast << " " << int(c.In);
    // The fourth byte of 32-bit pixels is left alone.
    const uint8_t in[8] = {0, 50, 100, 7, 200, 250, 255, 9};
    uint8_t out[8] = {};
    AdjustColourBytes(in, out, 8, 256, 0, true);
    EXPECT_EQ(out[3], 7);
    EXPECT_EQ(out[7], 9);
    EXPECT_EQ(out[0], 255);
    const struct {
        int32_t Position;
        const char* Text;
    } texts[] = {{16, "+64"}, {0, "0"}, {-3, "-12"}, {64, "+256"}};
    for (const auto& t : texts) EXPECT_EQ(AdjustmentText(t.Position), t.Text);
}

TEST(PanoramaLook, DragTurnsAndTheZoomIsBounded) {
    TPanoramaCamera camera;
    camera.BubbleZoom = 10;
    camera.MouseDown(200, 600);
    // A full-height upward drag raises the X rotation by 45 - BubbleZoom.
    ASSERT_TRUE(camera.MouseMove(200, 0, 600));
    EXPECT_DOUBLE_EQ(camera.Rot.X, 90 + 35);
    EXPECT_DOUBLE_EQ(camera.Rot.Z, 0);
    // Sideways by the height turns about Z by the same angle.
    camera.MouseMove(800, 600, 600);
    EXPECT_DOUBLE_EQ(camera.Rot.X, 90 + 35);  // back at the press row: X keeps its last value
    EXPECT_DOUBLE_EQ(camera.Rot.Z, 35);
    camera.MouseUp();
    EXPECT_FALSE(camera.MouseMove(0, 0, 600));

    TPanoramaCamera zoom;
    int turns = 0;
    while (zoom.Wheel(true)) ++turns;
    EXPECT_EQ(turns, 40);
    EXPECT_DOUBLE_EQ(zoom.FieldOfView(), 10);
    while (zoom.Wheel(false)) ++turns;
    EXPECT_DOUBLE_EQ(zoom.FieldOfView(), 170);
    EXPECT_GT(zoom.FieldOfView(), 0);
    EXPECT_LT(zoom.FieldOfView(), 180);

    EXPECT_EQ(FirstPanoramaBounds(TRect{0, 0, 1920, 1040}), (TRect{32, 32, 1920, 1040}));
}

}  // namespace
}  // namespace tarvik
