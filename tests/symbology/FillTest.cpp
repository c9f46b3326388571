#include "SymbologyTestSupport.h"

#include "crs/Units.h"
#include "platform/rtl/Classes.h"
#include "project/Project.h"
#include "symbology/DrawContext.h"
#include "symbology/ElementDrawing.h"
#include "symbology/Fill.h"
#include "symbology/Hatch.h"
#include "symbology/HatchLibrary.h"
#include "symbology/ShapeLibrary.h"
#include "symbology/Style.h"
#include "symbology/VectorShape.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <vector>

namespace tarvik {
namespace {

using namespace symbology_test;

// A 48 x 48 square at (X, Y) with a 16 x 16 hole in its middle running the other way round: 2048
// pixels of area. All corners lie on the 8-pixel grid of the see-through pattern.
struct TPolygonWithHole {
    std::vector<TPoint> Points;
    std::vector<int32_t> Parts{4, 4};
    TPolygonWithHole(int32_t X, int32_t Y)
        : Points{{X, Y},           {X + 48, Y},      {X + 48, Y + 48}, {X, Y + 48},
                 {X + 16, Y + 16}, {X + 16, Y + 32}, {X + 32, Y + 32}, {X + 32, Y + 16}} {}
};
constexpr int kArea = 48 * 48 - 16 * 16;


class FillTest : public ::testing::Test {
protected:
    void SetUp() override { FStyle = Construct<TNewStyle>(&FProject); }
    void TearDown() override { FStyle->Free(); }
    TFill* NewFill() { return static_cast<TFill*>(FStyle->StyleElements()->Add(TStyleElementType::etFill)); }
    // A fill of the kind, with sizes in pixels.
    TFill* PixelFill(TFillType Kind, TColor Color) {
        TFill* fill = NewFill();
        fill->SetFillType(Kind);
        fill->SetFillColor(Color);
        fill->SetLineWidthUnits(Pixels());
        fill->SetShapeUnits(Pixels());
        fill->SetHatchUnits(Pixels());
        fill->SetLineWidth(1);
        return fill;
    }
    // Lines at 45 degrees half a unit apart and level lines a unit apart.
    THatch* TwoFamilyHatch() {
        THatch* hatch = FProject.Hatches()->Add();
        hatch->Lines()->Add()->ReadLine("45, 0,0, 0,0.5");
        hatch->Lines()->Add()->ReadLine("0, 0,0, 0,1");
        return hatch;
    }
    // One fill of each kind: solid orange; red see-through at Alpha 0.5; the two-family hatch in
    // blue at 12 pixels a unit; green 6-pixel squares with black outlines, every two widths,
    // each row shifted by half a width.
    std::array<TFill*, 4> EachKind() {
        TFill* solid = PixelFill(TFillType::ftSolid, RGB(255, 128, 0));
        TFill* seeThrough = PixelFill(TFillType::ftTransparent, clRed);
        seeThrough->SetAlpha(0.5);
        TFill* hatched = PixelFill(TFillType::ftHatch, clBlue);
        hatched->SetHatch(TwoFamilyHatch());
        hatched->SetHatchUnitSize(12);
        TFill* shapes = PixelFill(TFillType::ftShape, clGreen);
        shapes->SetShapeId(-10);
        shapes->SetLineColor(clBlack);
        shapes->SetShapeWidth(6);
        shapes->SetShapeHeight(6);
        shapes->SetShapeHSpacing(2);
        shapes->SetShapeVSpacing(2);
        shapes->SetShapeHOffset(0.5);
        return {solid, seeThrough, hatched, shapes};
    }
    void Draw(TFill& Fill, TQtBitmap& Bitmap, const TPolygonWithHole& Polygon) {
        TDrawContext context;
        context.Canvas = Bitmap.Canvas();
        context.PiHeight = Bitmap.Height();
        Fill.DrawPolygons(context, Polygon.Points, Polygon.Parts);
    }
    TProject FProject;
    TNewStyle* FStyle = nullptr;
};

TEST_F(FillTest, NewFillIsSolidWhiteAndPaintsTheInsideOnly) {
    TFill* fill = NewFill();
    EXPECT_EQ(fill->FillType(), TFillType::ftSolid);
    EXPECT_EQ(fill->FillColor(), 0xFFFFFFu);
    EXPECT_EQ(fill->LineColor(), 0x000000u);
    EXPECT_EQ(fill->HatchId(), 0);
    EXPECT_EQ(fill->ShapeId(), 0);
    EXPECT_DOUBLE_EQ(fill->ShapeHSpacing(), 1.5);
    EXPECT_DOUBLE_EQ(fill->ShapeVSpacing(), 1.5);
    EXPECT_EQ(fill->LineWidthUnits(), TStyleElement::DefaultUnits());
    EXPECT_DOUBLE_EQ(fill->LineWidth(), ImperialUnits(TStyleElement::DefaultUnits()) ? 0.005 : 0.1);

    auto bitmap = WhiteBitmap(64, 64);
    bitmap->Canvas()->Brush = TCanvasBrush{clNavy, bsSolid, {}};
    bitmap->Canvas()->FillRect(Rect(0, 0, 64, 64));
    Draw(*fill, *bitmap, TPolygonWithHole(8, 8));
    // White inside the ring, navy in the hole and all round: no border line anywhere.
    EXPECT_EQ(CountColor(*bitmap, clWhite, Rect(0, 0, 64, 64)), kArea);
    EXPECT_EQ(CountColor(*bitmap, clWhite, Rect(8, 8, 56, 56)), kArea);

    // Lines and points are not a fill's work.
    auto untouched = WhiteBitmap(64, 64);
    const std::vector<TPoint> line{{0, 0}, {60, 60}};
    fill->SetFillColor(clRed);
    fill->DrawPolylines(*untouched->Canvas(), line, std::vector<int32_t>{2});
    fill->DrawSymbols(*untouched->Canvas(), line, std::vector<float>{0, 0});
    EXPECT_EQ(CountColor(*untouched, clWhite, Rect(0, 0, 64, 64)), 64 * 64);
}

TEST_F(FillTest, SeeThroughFillPaintsItsShareOfEverySixtyFourPixels) {
    const struct {
        double Alpha;
        int Painted;
    } cases[] = {{0, 0}, {0.5, kArea / 2}, {0.25, kArea / 4}, {1, kArea}};
    for (const auto& c : cases) {
        TFill* fill = PixelFill(TFillType::ftTransparent, clRed);
        fill->SetAlpha(c.Alpha);
        auto bitmap = WhiteBitmap(64, 64);
        Draw(*fill, *bitmap, TPolygonWithHole(8, 8));
        EXPECT_EQ(CountColor(*bitmap, clRed, Rect(0, 0, 64, 64)), c.Painted) << c.Alpha;
        EXPECT_EQ(CountColor(*bitmap, clWhite, Rect(0, 0, 64, 64)), 64 * 64 - c.Painted) << c.Alpha;
    }
    // Pixel (x, y) of each cell is painted when round(Alpha x 64) reaches the threshold T[x][y].
    TFill* fill = PixelFill(TFillType::ftTransparent, clRed);
    fill->SetAlpha(2 / 64.0);
    auto bitmap = WhiteBitmap(64, 64);
    Draw(*fill, *bitmap, TPolygonWithHole(8, 8));
    bitmap->ReleaseCanvas();
    EXPECT_EQ(bitmap->Pixel(8, 8), clRed);        // T[0][0] = 1
    EXPECT_EQ(bitmap->Pixel(12, 12), clRed);      // T[4][4] = 2
    EXPECT_EQ(bitmap->Pixel(12, 8), clWhite);     // T[4][0] = 3
    // A fill colour of none paints nothing.
    TFill* none = PixelFill(TFillType::ftTransparent, static_cast<TColor>(-1));
    none->SetAlpha(1);
    auto blank = WhiteBitmap(64, 64);
    Draw(*none, *blank, TPolygonWithHole(8, 8));
    EXPECT_EQ(CountColor(*blank, clWhite, Rect(0, 0, 64, 64)), 64 * 64);
}

TEST_F(FillTest, HatchStaysInsideTheAreaAndTheEarlierClip) {
    TFill* fill = PixelFill(TFillType::ftHatch, clBlue);
    fill->SetHatch(TwoFamilyHatch());
    fill->SetHatchUnitSize(4);

    auto bitmap = WhiteBitmap(80, 80);
    TCanvas& canvas = *bitmap->Canvas();
    canvas.IntersectClipRect(Rect(0, 0, 40, 80));
    Draw(*fill, *bitmap, TPolygonWithHole(8, 8));
    EXPECT_EQ(fill->PixUnitSize(), 10) << "a unit below 10 pixels is drawn at 10";
    canvas.RemoveClip();

    const TPolygonWithHole area(8, 8);
    int inside = 0, outside = 0;
    bitmap->ReleaseCanvas();
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 80; ++x) {
            if (bitmap->Pixel(x, y) == clWhite) continue;
            const bool inRing = x >= 8 && x < 56 && y >= 8 && y < 56 && !(x >= 24 && x < 40 && y >= 24 && y < 40);
            (inRing && x < 40 ? inside : outside) += 1;
        }
    EXPECT_GT(inside, 150);
    EXPECT_EQ(outside, 0);
}

TEST_F(FillTest, ShapeGridStepsAndShiftsEachRow) {
    // 8-pixel squares, spacing 2 both ways, rows shifted by half a width: every 16 pixels across
    // and down, each row 4 pixels further right than the one above, wrapping at 16.
    TFill* fill = PixelFill(TFillType::ftShape, clGreen);
    fill->SetShapeId(-10);
    ASSERT_NE(fill->Shape(), nullptr);
    fill->SetLineColor(static_cast<TColor>(-1));
    fill->SetShapeWidth(8);
    fill->SetShapeHeight(8);
    fill->SetShapeHSpacing(2);
    fill->SetShapeVSpacing(2);
    fill->SetShapeHOffset(0.5);
    auto bitmap = WhiteBitmap(100, 100);
    TDrawContext context;
    context.Canvas = bitmap->Canvas();
    const std::vector<TPoint> square{{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    fill->DrawPolygons(context, square, std::vector<int32_t>{4});
    bitmap->ReleaseCanvas();
    for (int row = 0; row < 6; ++row) {
        const int y = 16 * row, shift = (4 * row) % 16;
        for (int x = shift; x < 100; x += 16) {
            if (y >= 100) continue;
            EXPECT_EQ(bitmap->Pixel(x, y), clGreen) << x << "," << y;
            if (x + 8 < 100) {
                EXPECT_EQ(bitmap->Pixel(x + 8, y), clWhite) << x + 8 << "," << y;
            }
        }
    }
    // A step that rounds to no pixel draws nothing instead of never finishing.
    fill->SetShapeHSpacing(0.01);
    auto blank = WhiteBitmap(40, 40);
    context.Canvas = blank->Canvas();
    fill->SetShapeWidth(1);
    fill->DrawPolygons(context, square, std::vector<int32_t>{4});
    EXPECT_EQ(CountColor(*blank, clWhite, Rect(0, 0, 40, 40)), 40 * 40);
}

TEST_F(FillTest, PolygonWithHoleInEachKindMatchesGolden) {
    // Left to right, the fills of EachKind; the hole stays white in each.
    auto bitmap = WhiteBitmap(256, 64);
    const std::array<TFill*, 4> fills = EachKind();
    for (int i = 0; i < 4; ++i) Draw(*fills[i], *bitmap, TPolygonWithHole(64 * i + 8, 8));
    EXPECT_EQ(CountColor(*bitmap, clRed, Rect(64, 0, 128, 64)), kArea / 2);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(CountColor(*bitmap, clWhite, Rect(64 * i + 24, 24, 64 * i + 40, 40)), 256);
    ExpectGolden(*bitmap, "fill-kinds.png");
}

TEST_F(FillTest, LegendSamplesInThirtyPixelRectangles) {
    // Left to right in 30-pixel cells: the samples of the fills of EachKind; then the range
    // samples of the solid fill in the colours of its two control points (red, blue).
    auto bitmap = WhiteBitmap(6 * 32, 32);
    const std::array<TFill*, 4> fills = EachKind();
    TFill* solid = fills[0];
    TFill* shapes = fills[3];
    TCanvas& canvas = *bitmap->Canvas();
    for (int i = 0; i < 4; ++i) fills[i]->DrawSample(canvas, Bounds(32 * i + 1, 1, 30, 30), {}, nullptr);
    TRangeControlPoints& points = *solid->RangeControlPoints();
    points.SetCount(2);
    for (int i = 0; i < 2; ++i) {
        points.GetItem(i)->SetColorControl(true);
        points.GetItem(i)->SetRangeColor(i == 0 ? clRed : clBlue);
    }
    solid->DrawRangeSample(canvas, Bounds(32 * 4 + 1, 1, 30, 30), {}, 0);
    solid->DrawRangeSample(canvas, Bounds(32 * 5 + 1, 1, 30, 30), {}, 1);
    EXPECT_EQ(CountColor(*bitmap, RGB(255, 128, 0), Rect(0, 0, 32, 32)), 30 * 30);
    EXPECT_EQ(CountColor(*bitmap, clBlue, Rect(160, 0, 192, 32)), 30 * 30);
    ExpectGolden(*bitmap, "fill-samples.png");

    // A shape fill whose line colour is none draws its sample without lines, with or without a
    // drawing context.
    shapes->SetLineColor(static_cast<TColor>(-1));
    TDrawContext context;
    for (const TDrawContext* t : std::initializer_list<const TDrawContext*>{nullptr, &context}) {
        auto sample = WhiteBitmap(32, 32);
        context.Canvas = sample->Canvas();
        shapes->DrawSample(*sample->Canvas(), Bounds(1, 1, 30, 30), {}, t);
        EXPECT_EQ(CountColor(*sample, clBlack, Rect(0, 0, 32, 32)), 0);
        EXPECT_GT(CountColor(*sample, clGreen, Rect(0, 0, 32, 32)), 0);
    }
}

TEST_F(FillTest, AssignCopiesAndTakesReferences) {
    TFill* source = PixelFill(TFillType::ftShape, clGreen);
    source->SetShapeId(-10);
    TShape* shape = source->Shape();
    const int32_t before = shape->RefCount();
    TFill* copy = NewFill();
    copy->Assign(source);
    EXPECT_EQ(copy->Shape(), shape);
    EXPECT_EQ(shape->RefCount(), before + 1);
    EXPECT_EQ(copy->FillType(), TFillType::ftShape);
    EXPECT_EQ(copy->ShapeUnits(), Pixels());
    copy->SetShapeId(0);
    EXPECT_EQ(shape->RefCount(), before);
    EXPECT_EQ(copy->Shape(), nullptr);
    copy->SetHatchId(-1);
    EXPECT_NE(copy->Hatch(), nullptr);
    copy->SetHatchId(123456);
    EXPECT_EQ(copy->Hatch(), nullptr) << "an id naming nothing leaves no hatch";
}

}  // namespace
}  // namespace tarvik
