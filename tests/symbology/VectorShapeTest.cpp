#include "symbology/VectorShape.h"

#include "SymbologyTestSupport.h"
#include "geometry/LinesCoordList.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/ComponentStream.h"
#include "symbology/ShapeLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <tuple>
#include <utility>
#include <vector>

namespace tarvik {
namespace {

using namespace symbology_test;

// A free shape (no project) with the given parts.
TShape* MakeShape(std::initializer_list<std::vector<TDPoint>> Parts) {
    auto* Shape = Construct<TShape>();
    for (const auto& Part : Parts) {
        Shape->Points()->BeginPart();
        for (const TDPoint& P : Part) Shape->Points()->PutXY(P.X, P.Y, 0);
        Shape->Points()->EndPart();
    }
    return Shape;
}

std::vector<TPoint> PointsOf(const TPointList& List) {
    return std::vector<TPoint>(List.Points(), List.Points() + List.PointCount());
}

using TShapePtr = TOwned<TShape>;

TEST(VectorShape, PreparesDevicePointsForBoxAndAngle) {
    // Spanning x -10..10 and y -5..5 in a 20 x 20 box: the ratios are 1 and 2, the scale 1.
    TShapePtr Shape(MakeShape({{{-10, -5}, {10, -5}, {10, 5}, {-10, -5}}, {{0, 0}, {1, 0}}}));
    Shape->SetPixelSize(20, 20);
    Shape->Prepare(0);
    // The closed part is a polygon, the open one a polyline; device y points down.
    EXPECT_EQ(PointsOf(Shape->PreparedPolygons()),
              (std::vector<TPoint>{{-10, 5}, {10, 5}, {10, -5}, {-10, 5}}));
    EXPECT_EQ(PointsOf(Shape->PreparedLines()), (std::vector<TPoint>{{0, 0}, {1, 0}}));

    // At 90 degrees the shape turns clockwise on screen: its point (1, 0) lands below the hot
    // spot, (10, 5) to its left.
    Shape->Prepare(90);
    EXPECT_EQ(PointsOf(Shape->PreparedLines()), (std::vector<TPoint>{{0, 0}, {0, 1}}));
    EXPECT_EQ(Shape->PreparedPolygons().GetPoint(1), (TPoint{-5, 10}));

    // The hot spot is what lands on the drawing position.
    Shape->SetHotX(10);
    Shape->SetHotY(5);
    Shape->Prepare(0);
    EXPECT_EQ(Shape->PreparedPolygons().GetPoint(2), (TPoint{0, 0}));
}

TEST(VectorShape, DrawPreparesOnlyWhenAngleOrShapeChanged) {
    TShapePtr Shape(MakeShape({{{0, 0}, {10, 0}}}));
    Shape->SetPixelSize(10, 10);
    auto Bitmap = WhiteBitmap(40, 40);
    Shape->Draw(*Bitmap->Canvas(), TPoint{5, 5}, 0);
    Shape->Draw(*Bitmap->Canvas(), TPoint{5, 20}, 0);
    // Only shifted: the points are the first preparation's moved to the new position.
    EXPECT_EQ(Shape->PreparedOffset(), (TPoint{5, 20}));
    EXPECT_EQ(PointsOf(Shape->PreparedLines()), (std::vector<TPoint>{{5, 20}, {15, 20}}));
    Shape->Draw(*Bitmap->Canvas(), TPoint{30, 5}, 90);
    EXPECT_EQ(Shape->LastAngle(), 90);
    EXPECT_EQ(PointsOf(Shape->PreparedLines()), (std::vector<TPoint>{{30, 5}, {30, 15}}));
    const std::vector<std::string> R = Rows(*Bitmap);
    EXPECT_EQ(R[5].substr(5, 10), std::string(10, '#'));
    EXPECT_EQ(R[20].substr(5, 10), std::string(10, '#'));
    for (int Y = 5; Y < 15; ++Y) EXPECT_EQ(R[Y][30], '#') << Y;
}

TEST(VectorShape, ClosedRingFillsAndOpenLineDoesNot) {
    auto Bitmap = WhiteBitmap(40, 20);
    TCanvas& Canvas = *Bitmap->Canvas();
    TShapePtr Closed(MakeShape({{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}}));
    TShapePtr Open(MakeShape({{{0, 0}, {10, 0}, {10, 10}, {0, 10}}}));
    Closed->SetPixelSize(10, 10);
    Open->SetPixelSize(10, 10);
    Closed->Draw(Canvas, TPoint{2, 15}, 0);
    Open->Draw(Canvas, TPoint{22, 15}, 0);
    const std::vector<std::string> R = Rows(*Bitmap);
    EXPECT_EQ(R[10][7], '#');   // inside the filled square
    EXPECT_EQ(R[10][27], '.');  // inside the open outline
    EXPECT_EQ(R[5][27], '#');   // its top edge
}

TEST(VectorShape, EmptyAndFlatShapes) {
    TShapePtr Empty(Construct<TShape>());
    auto Bitmap = WhiteBitmap(20, 20);
    Empty->SetPixelSize(10, 10);
    Empty->Draw(*Bitmap->Canvas(), TPoint{5, 5}, 0);
    Empty->Prepare(0);
    EXPECT_EQ(Empty->PreparedOffset(), (TPoint{0, 0}));

    // Every point on one y: nothing is fitted into a rectangle.
    TShapePtr Flat(MakeShape({{{0, 0}, {10, 0}}}));
    Flat->SetPixelSize(10, 10);
    Flat->Draw(*Bitmap->Canvas(), Rect(0, 0, 19, 19));
    for (const std::string& Row : Rows(*Bitmap)) EXPECT_EQ(Row, std::string(20, '.'));

    // A straight line keeps its length at a point: the flat extent does not scale it away.
    auto Line = WhiteBitmap(20, 5);
    Flat->Draw(*Line->Canvas(), TPoint{2, 2}, 0);
    EXPECT_EQ(Rows(*Line)[2], "..##########........");
}

TEST(VectorShape, FittingIntoRectangleNeverEnlargesTheBox) {
    TShapePtr Shape(MakeShape({{{0, 0}, {20, 0}, {20, 10}, {0, 0}}}));
    auto Bitmap = WhiteBitmap(40, 40);
    const struct {
        int32_t W, H;
        TRect Into;
        int32_t ExpectW, ExpectH;
    } Cases[] = {
        {100, 100, Rect(0, 0, 29, 29), 30, 15},  // width-led: W = 30, H = 15
        {10, 10, Rect(0, 0, 29, 29), 10, 10},    // already smaller: kept
        {100, 100, Rect(0, 0, 39, 9), 40, 20},   // a wide shape follows the rectangle's width
    };
    for (const auto& C : Cases) {
        Shape->SetPixelSize(C.W, C.H);
        Shape->Draw(*Bitmap->Canvas(), C.Into);
        EXPECT_EQ(Shape->PixWidth(), C.ExpectW);
        EXPECT_EQ(Shape->PixHeight(), C.ExpectH);
    }
}

TEST(VectorShape, StreamsPointsPayloadAndLeavesZeroHotSpotOut) {
    std::vector<TDPoint> Ring;
    for (int I = 0; I < 64; ++I) Ring.push_back({double(I), double(I % 7)});
    Ring.push_back(Ring.front());
    TShapePtr Shape(MakeShape({Ring}));
    Shape->SetName("Ring");
    Shape->SetGroupId(-3);
    ASSERT_EQ(Shape->Points()->PointCount(), 65);

    TMemoryStream Stream;
    WriteComponent(Stream, *Shape);
    const std::string Text = ObjectBinaryToText(
        std::vector<uint8_t>(static_cast<const uint8_t*>(Stream.Memory()),
                             static_cast<const uint8_t*>(Stream.Memory()) + Stream.GetSize()));
    EXPECT_EQ(Text.find("HotX"), std::string::npos);
    EXPECT_EQ(Text.find("HotY"), std::string::npos);
    EXPECT_NE(Text.find("GroupId = -3"), std::string::npos);

    // The payload: part count, part sizes, point count, points.
    TMemoryStream Payload;
    Shape->Points()->SaveToStream(Payload);
    EXPECT_EQ(Payload.GetSize(), 4 + 4 * 1 + 4 + 16 * 65);
    EXPECT_EQ(Payload.GetSize(), 1052);

    Stream.Seek(0, TSeekOrigin::soBeginning);
    TShapePtr Copy(Construct<TShape>());
    Copy->SetHotX(3);
    ReadComponent(Stream, *Copy);
    EXPECT_EQ(Copy->GetName(), "Ring");
    EXPECT_EQ(Copy->GroupId(), -3);
    EXPECT_EQ(Copy->Points()->PartCount(), 1);
    EXPECT_EQ(Copy->Points()->GetPoint(63).X, 63);
}

TEST(VectorShape, DamagedPointsPayloadIsAReadError) {
    TShapePtr Shape(MakeShape({{{0, 0}, {1, 1}}}));
    TMemoryStream Stream;
    WriteComponent(Stream, *Shape);
    // The payload's part count (1, right behind the binary tag and length) claims 1000 parts.
    std::vector<uint8_t> Bytes(static_cast<const uint8_t*>(Stream.Memory()),
                               static_cast<const uint8_t*>(Stream.Memory()) + Stream.GetSize());
    const std::string Name = "Points";
    auto At = std::search(Bytes.begin(), Bytes.end(), Name.begin(), Name.end());
    ASSERT_NE(At, Bytes.end());
    const size_t PartCount = size_t(At - Bytes.begin()) + Name.size() + 1 + 4;
    ASSERT_EQ(Bytes[PartCount], 1);
    Bytes[PartCount + 1] = 0x03;
    TMemoryStream Damaged;
    Damaged.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
    Damaged.Seek(0, TSeekOrigin::soBeginning);
    TShapePtr Copy(Construct<TShape>());
    EXPECT_THROW(ReadComponent(Damaged, *Copy), EReadError);
}

TEST(VectorShape, ImportedShapeMatchesGoldenImagesAtZeroAndNinety) {
    TShapes* Shapes = TShapes::CreateMain(nullptr);
    Shapes->ImportText(Fixture("flag.shp"));
    ASSERT_EQ(Shapes->Count(), 1);
    TShape* Flag = Shapes->GetItem(0);
    EXPECT_EQ(Flag->GetName(), "Flag");
    EXPECT_EQ(Flag->Points()->PartCount(), 2);
    Flag->SetPixelSize(20, 20);
    for (const auto& [Angle, At, Golden] :
         {std::tuple{0.0f, TPoint{20, 30}, "flag-0.png"}, std::tuple{90.0f, TPoint{10, 20}, "flag-90.png"}}) {
        auto Bitmap = WhiteBitmap(40, 40);
        Bitmap->Canvas()->Brush.Color = clGray;
        Flag->Draw(*Bitmap->Canvas(), At, Angle);
        const std::string Path = Fixture(Golden);
        if (std::getenv("TARVIK_WRITE_GOLDEN")) {
            Bitmap->ReleaseCanvas();
            ASSERT_TRUE(Bitmap->SaveToFile(Path));
        }
        TQtBitmap Expected(1, 1);
        ASSERT_TRUE(Expected.LoadFromFile(Path)) << Path;
        EXPECT_TRUE(SameWithinOnePixel(Rows(*Bitmap), Rows(Expected))) << Golden;
    }
    Shapes->Free();
}

}  // namespace
}  // namespace tarvik
