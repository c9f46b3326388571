#include "symbology/PenStroke.h"

#include "GoldenImages.h"
#include "geometry/LinesCoordList.h"
#include "platform/rtl/Classes.h"
#include "symbology/DrawContext.h"
#include "symbology/Pen.h"
#include "symbology/VectorShape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using namespace symbology_test;

constexpr TColor Yellow = RGB(255, 200, 0);
constexpr TColor Grey = RGB(200, 200, 200);

// A free pen whose sizes are device pixels, drawn through a screen's drawing context.
struct TPenOnBitmap {
    TOwned<TPen> Pen{Construct<TPen>()};
    std::unique_ptr<TQtBitmap> Bitmap;
    TDrawContext Context;
    TPenOnBitmap(int32_t W, int32_t H, TColor Background = clWhite) {
        Bitmap = WhiteBitmap(W, H);
        Bitmap->Canvas()->Brush.Color = Background;
        Bitmap->Canvas()->FillRect(Rect(0, 0, W, H));
        Context.Canvas = Bitmap->Canvas();
        Pen->SetWidthUnitsName("px");
        Pen->SetOutlineWidthUnitsName("px");
    }
    void Lines(std::initializer_list<std::vector<TPoint>> Parts) {
        std::vector<TPoint> Points;
        std::vector<int32_t> Counts;
        for (const auto& Part : Parts) {
            Points.insert(Points.end(), Part.begin(), Part.end());
            Counts.push_back(int32_t(Part.size()));
        }
        Pen->DrawPolylines(Context, Points, Counts);
    }
    TColor At(int32_t X, int32_t Y) const { return Bitmap->Pixel(X, Y); }
};

// A cased road: a yellow band 8 pixels wide between black outlines of 1 pixel.
void MakeCased(TPen& Pen) {
    Pen.SetPenType(TPenType::ptPattern);
    Pen.SetWidth(8);
    Pen.SetOutlineWidth(1);
    Pen.SetOutlineColor(clBlack);
    Pen.SetFillColor(Yellow);
}

TEST(PenStroke, CasedBandOnSharpCornerAndClosedRing) {
    // A polyline turning back sharply at (70, 40): a bevel on the outer side of the corner,
    // flat ends at (10, 40) and (20, 12).
    TPenOnBitmap Open(90, 60);
    MakeCased(*Open.Pen);
    Open.Lines({{{10, 40}, {70, 40}, {20, 12}}});
    EXPECT_EQ(Open.At(40, 40), Yellow);
    EXPECT_EQ(Open.At(40, 36), clBlack);
    EXPECT_EQ(Open.At(40, 44), clBlack);
    EXPECT_EQ(Open.At(7, 40), clWhite) << "flat end, no cap";
    EXPECT_EQ(Open.At(78, 40), clWhite) << "bevel, no long miter";
    EXPECT_TRUE(MatchesGolden(*Open.Bitmap, "pen-cased-corner.png"));

    // A closed ring: a mitred corner at the first point, no end lines, and a hole inside.
    TPenOnBitmap Ring(70, 60);
    MakeCased(*Ring.Pen);
    Ring.Lines({{{10, 10}, {60, 10}, {60, 50}, {10, 50}, {10, 10}}});
    EXPECT_EQ(Ring.At(35, 30), clWhite) << "the inner ring cuts a hole";
    EXPECT_EQ(Ring.At(35, 10), Yellow);
    EXPECT_EQ(Ring.At(10, 30), Yellow);
    EXPECT_EQ(Ring.At(7, 7), Yellow) << "mitred first corner";
    EXPECT_EQ(Ring.At(10, 20), Yellow) << "no end line across the band at the first point";
    EXPECT_TRUE(MatchesGolden(*Ring.Bitmap, "pen-cased-ring.png"));
}

// The dash polygons' extents along a horizontal line.
std::vector<std::pair<int32_t, int32_t>> XRanges(const TPointList& Polygons) {
    std::vector<std::pair<int32_t, int32_t>> Result;
    int32_t First = 0;
    for (int32_t Part = 0; Part < Polygons.PartCount(); ++Part) {
        int32_t Lo = INT32_MAX, Hi = INT32_MIN;
        for (int32_t I = First; I < First + Polygons.GetPart(Part); ++I) {
            Lo = std::min(Lo, Polygons.GetPoint(I).X);
            Hi = std::max(Hi, Polygons.GetPoint(I).X);
        }
        Result.push_back({Lo, Hi});
        First += Polygons.GetPart(Part);
    }
    return Result;
}

TEST(PenStroke, DashThreeGapOneOnFourPixelPen) {
    const double Pattern[] = {3, -1};
    TPatternStyle Style;
    Style.PixWidth = 4;
    Style.Pattern = Pattern;
    Style.PatternCount = 2;
    Style.FillSpaces = true;
    const TPoint Line[] = {{4, 10}, {100, 10}};
    const int32_t Count = 2;
    TPatternStroker Stroker;
    Stroker.Build(Style, Line, &Count, 1);
    // 96 pixels: six rounds of a 12-pixel dash and a 4-pixel gap.
    std::vector<std::pair<int32_t, int32_t>> Dashes, Gaps;
    for (int32_t I = 0; I < 6; ++I) {
        Dashes.push_back({4 + 16 * I, 16 + 16 * I});
        Gaps.push_back({16 + 16 * I, 20 + 16 * I});
    }
    EXPECT_EQ(XRanges(Stroker.DashPolygons()), Dashes);
    EXPECT_EQ(XRanges(Stroker.GapPolygons()), Gaps);
    // Outlines run along the long sides of each dash only.
    EXPECT_EQ(Stroker.DashEdgesPlus().PartCount(), 6);
    EXPECT_EQ(Stroker.DashEdgesPlus().GetPoint(0), (TPoint{4, 12}));
    EXPECT_EQ(Stroker.DashEdgesMinus().GetPoint(0), (TPoint{4, 8}));
    // A warm stroker reuses its lists: stroking again allocates nothing.
    const int32_t Capacities[] = {Stroker.DashPolygons().Capacity(), Stroker.GapPolygons().Capacity(),
                                  Stroker.DashEdgesPlus().Capacity()};
    Stroker.Build(Style, Line, &Count, 1);
    EXPECT_EQ(Stroker.DashPolygons().Capacity(), Capacities[0]);
    EXPECT_EQ(Stroker.GapPolygons().Capacity(), Capacities[1]);
    EXPECT_EQ(Stroker.DashEdgesPlus().Capacity(), Capacities[2]);

    // Drawn by the pen on grey, with white gaps: black-cased dashes, white boxes between them.
    TPenOnBitmap Drawn(108, 20, Grey);
    Drawn.Pen->SetPenType(TPenType::ptPattern);
    Drawn.Pen->SetWidth(4);
    Drawn.Pen->SetOutlineWidth(1);
    Drawn.Pen->SetFillColor(Yellow);
    Drawn.Pen->SetPatternString("3,-1");
    Drawn.Pen->SetFillSpaces(true);
    Drawn.Lines({{{4, 10}, {100, 10}}});
    EXPECT_EQ(Drawn.At(10, 10), Yellow);
    EXPECT_EQ(Drawn.At(18, 10), clWhite);
    EXPECT_EQ(Drawn.At(10, 2), Grey);
    EXPECT_TRUE(MatchesGolden(*Drawn.Bitmap, "pen-dash-3-1.png"));
}

TEST(PenStroke, JoinsTurnsAndThinLines) {
    const double Solid[] = {1e10};
    TPatternStyle Style;
    Style.PixWidth = 8;
    Style.Pattern = Solid;
    Style.PatternCount = 1;
    TPatternStroker Stroker;
    auto EdgePoints = [&](std::vector<TPoint> Line) {
        const int32_t Count = int32_t(Line.size());
        Stroker.Build(Style, Line.data(), &Count, 1);
        return Stroker.DashEdgesPlus().PointCount() + Stroker.DashEdgesMinus().PointCount();
    };
    // Two end pairs and the corner pair, plus on the outer side the join and the start of the
    // next segment: one miter point at a right angle, two bevel points at a sharp turn.
    EXPECT_EQ(EdgePoints({{10, 10}, {50, 10}, {50, 50}}), 8);
    EXPECT_EQ(EdgePoints({{10, 40}, {70, 40}, {20, 12}}), 9);
    EXPECT_EQ(Stroker.DashPolygons().PartCount(), 1);

    // A line turning straight back gets a flat end across the turning point.
    TPenOnBitmap Back(70, 30);
    MakeCased(*Back.Pen);
    Back.Lines({{{10, 15}, {50, 15}, {30, 15}}});
    EXPECT_EQ(Back.At(52, 15), clWhite);
    EXPECT_EQ(Back.At(40, 15), Yellow);
    EXPECT_EQ(Back.At(50, 15), clBlack);

    // A one-pixel pen has both edges on the centre line: one outline per dash, nothing filled.
    TPenOnBitmap Thin(40, 20);
    Thin.Pen->SetPenType(TPenType::ptPattern);
    Thin.Pen->SetWidth(1);
    Thin.Pen->SetOutlineWidth(1);
    Thin.Pen->SetOutlineColor(clRed);
    Thin.Pen->SetFillColor(clBlue);
    Thin.Lines({{{5, 10}, {35, 10}}});
    for (int32_t X = 6; X < 34; ++X) EXPECT_EQ(Thin.At(X, 10), clRed) << X;
    for (int32_t X = 0; X < 40; ++X) {
        EXPECT_EQ(Thin.At(X, 9), clWhite) << X;
        EXPECT_EQ(Thin.At(X, 11), clWhite) << X;
    }
}

// A triangle pointing up (shape y grows upward), 10 units wide, hot spot in its middle.
TShape* UpArrow() {
    auto* Shape = Construct<TShape>();
    Shape->Points()->BeginPart();
    for (const TDPoint& P : {TDPoint{-5, -5}, TDPoint{5, -5}, TDPoint{0, 5}, TDPoint{-5, -5}})
        Shape->Points()->PutXY(P.X, P.Y, 0);
    Shape->Points()->EndPart();
    return Shape;
}

// The x positions of the dark runs along row Y (their middles).
std::vector<int32_t> RunMiddles(const TPenOnBitmap& On, int32_t Y) {
    std::vector<int32_t> Result;
    int32_t Start = -1;
    for (int32_t X = 0; X <= On.Bitmap->Width(); ++X) {
        const bool Dark = X < On.Bitmap->Width() && On.At(X, Y) != clWhite;
        if (Dark && Start < 0) Start = X;
        if (!Dark && Start >= 0) {
            Result.push_back((Start + X - 1) / 2);
            Start = -1;
        }
    }
    return Result;
}

TEST(PenStroke, ShapesAlongLineAtSpacingOneAndAHalf) {
    TOwned<TShape> Square(Construct<TShape>());
    Square->Points()->BeginPart();
    for (const TDPoint& P : {TDPoint{-1, -1}, TDPoint{1, -1}, TDPoint{1, 1}, TDPoint{-1, 1}, TDPoint{-1, -1}})
        Square->Points()->PutXY(P.X, P.Y, 0);
    Square->Points()->EndPart();

    // A 10-pixel pen of 4-pixel squares: one every 15 pixels, the spacing running on across
    // the corner at (60, 10) (15 + 45 = 60 leaves the next one 15 pixels further, at y 25),
    // none at the ends.
    TPenOnBitmap On(80, 70);
    On.Pen->SetPenType(TPenType::ptShape);
    On.Pen->SetWidth(10);
    On.Pen->SetHeight(4);
    On.Pen->SetShape(Square.get());
    On.Pen->SetFillColor(clNavy);
    On.Lines({{{0, 10}, {60, 10}, {60, 62}}});
    EXPECT_EQ(RunMiddles(On, 10), (std::vector<int32_t>{15, 30, 45, 60}));
    EXPECT_EQ(On.At(60, 25), clNavy);
    EXPECT_EQ(On.At(60, 40), clNavy);
    EXPECT_EQ(On.At(60, 55), clNavy);
    EXPECT_EQ(On.At(60, 62), clWhite) << "no shape at the end";
    EXPECT_EQ(On.At(0, 10), clWhite) << "no shape at the start";
    EXPECT_TRUE(MatchesGolden(*On.Bitmap, "pen-shapes-spacing.png"));
}

TEST(PenStroke, RotatedShapesAtEndsAndVertices) {
    TOwned<TShape> Arrow(UpArrow());
    auto Setup = [&](TPenOnBitmap& On, TPenShapeOptions Options) {
        On.Pen->SetPenType(TPenType::ptShape);
        On.Pen->SetWidth(11);
        On.Pen->SetHeight(11);
        On.Pen->SetShape(Arrow.get());
        On.Pen->SetShapeOptions(Options);
    };
    using O = TPenShapeOption;
    // Start and end of a line running right: the end arrow points right along the line, the
    // start arrow back to the left; nothing in between.
    TPenOnBitmap Ends(100, 40);
    Setup(Ends, {O::psoStart, O::psoEnd, O::psoRotated});
    Ends.Lines({{{20, 20}, {80, 20}}});
    EXPECT_NE(Ends.At(84, 20), clWhite);   // tip beyond the end
    EXPECT_EQ(Ends.At(84, 16), clWhite);   // narrow at the tip
    EXPECT_NE(Ends.At(76, 16), clWhite);   // wide at the base
    EXPECT_NE(Ends.At(16, 20), clWhite);   // the start's tip points back
    EXPECT_EQ(Ends.At(16, 16), clWhite);
    EXPECT_NE(Ends.At(24, 16), clWhite);
    EXPECT_EQ(Ends.At(50, 20), clWhite);

    // A vertex between bearings of -10 (350) and 10 degrees: the shape there points up along
    // the line, not down.
    TPenOnBitmap Vertex(60, 100);
    Setup(Vertex, {O::psoVertices, O::psoRotated});
    Vertex.Lines({{{35, 85}, {30, 50}, {35, 15}}});
    EXPECT_NE(Vertex.At(30, 46), clWhite);  // the tip above the vertex
    EXPECT_EQ(Vertex.At(26, 46), clWhite);
    EXPECT_NE(Vertex.At(26, 54), clWhite);  // the base below it
    EXPECT_NE(Vertex.At(34, 54), clWhite);
    EXPECT_EQ(Vertex.At(30, 60), clWhite);
}

}  // namespace
}  // namespace tarvik
