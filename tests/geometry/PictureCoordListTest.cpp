// Picture frames: the file name through copies, streams, grid cells, geometry records and the
// exchange text; the frame stays first and as it is when the rings are nested.
#include <gtest/gtest.h>

#include <memory>

#include "core/TextStreams.h"
#include "geometry/PictureCoordList.h"
#include "geometry/WKB.h"
#include "platform/rtl/Classes.h"

using namespace tarvik;

namespace picture_test {

void Ring(TAreaCoordList& L, std::initializer_list<TDPoint> Pts) {
    L.BeginPart();
    for (const TDPoint& P : Pts) L.PutPoint(P, 0);
    L.TLinesCoordList::EndPart();
}

std::unique_ptr<TPictureCoordList> Frame(const std::string& Name) {
    auto L = std::make_unique<TPictureCoordList>(nullptr, 1e-9);
    Ring(*L, {{0, 0}, {100, 0}, {100, 50}, {0, 50}});
    L->SetFileName(Name);
    return L;
}

std::vector<TDPoint> PointsOf(const TCoordList& L) { return {L.Points(), L.Points() + L.PointCount()}; }

TEST(PictureCoordList, CopiesCarryTheFileName) {
    auto A = Frame("photo.jpg");
    TPictureCoordList B(nullptr, 1e-9);
    B.SetFileName("old.png");
    B.Assign(A.get());
    EXPECT_EQ(B.FileName(), "photo.jpg");
    EXPECT_EQ(PointsOf(B), PointsOf(*A));

    TAreaCoordList Plain(nullptr, 1e-9);
    Ring(Plain, {{0, 0}, {1, 0}, {1, 1}});
    B.Assign(&Plain);
    EXPECT_EQ(B.FileName(), "photo.jpg");  // a plain area has no name to give
    EXPECT_EQ(B.PointCount(), Plain.PointCount());

    TPictureCoordList C(nullptr, 1e-9);
    C.AddPoints(A.get(), true);
    EXPECT_EQ(C.FileName(), "photo.jpg");
    EXPECT_EQ(C.PartCount(), 1);
}

TEST(PictureCoordList, NestingKeepsTheFrameFirstAndAsItIs) {
    TPictureCoordList L(nullptr, 1e-9);
    // A clockwise frame, then a small ring inside a larger one, both inside the frame.
    Ring(L, {{0, 0}, {0, 50}, {100, 50}, {100, 0}});
    Ring(L, {{20, 20}, {30, 20}, {30, 30}, {20, 30}});
    Ring(L, {{10, 10}, {60, 10}, {60, 40}, {10, 40}});
    const std::vector<TDPoint> FramePts(L.Points(), L.Points() + L.Parts()[0]);
    L.CheckIslands();
    ASSERT_EQ(L.PartCount(), 3);
    EXPECT_EQ(std::vector<TDPoint>(L.Points(), L.Points() + L.Parts()[0]), FramePts);
    EXPECT_TRUE(L.IsPartCW(0));
    // The larger ring comes next, counter-clockwise, and the one inside it as its island.
    EXPECT_EQ(L.Points()[L.GetPointIndex(1)], (TDPoint{10, 10}));
    EXPECT_FALSE(L.IsPartCW(1));
    EXPECT_TRUE(L.IsPartCW(2));

    TPictureCoordList One(nullptr, 1e-9);
    Ring(One, {{0, 0}, {0, 50}, {100, 50}, {100, 0}});
    One.CheckIslands();
    EXPECT_FALSE(One.IsPartCW(0));  // a lone frame is turned counter-clockwise
}

TEST(PictureCoordList, StreamsAndGridCellsKeepPointsAndName) {
    auto A = Frame("C:/Bilder/Straße ä.jpg");
    for (bool Grid : {false, true}) {
        SCOPED_TRACE(Grid);
        const TDRect Cell(-10, -10, 200, 200);
        TMemoryStream S;
        Grid ? A->SaveToGrid(S, Cell) : A->SaveToStream(S);
        S.SetPosition(0);
        TPictureCoordList B(nullptr, 1e-9);
        Grid ? B.LoadFromGrid(S, Cell) : B.LoadFromStream(S);
        EXPECT_EQ(B.FileName(), A->FileName());
        EXPECT_EQ(PointsOf(B), PointsOf(*A));
        EXPECT_EQ(S.GetPosition(), S.GetSize());
    }
    // The name is a short string: longer ones are refused on writing, and a stored length
    // beyond it on reading.
    auto Long = Frame(std::string(256, 'x'));
    TMemoryStream S;
    EXPECT_THROW(Long->SaveToStream(S), Exception);
    TMemoryStream D;
    Frame("plain.jpg")->SaveToStream(D);
    const int32_t Bad = 300;
    D.SetPosition(D.GetSize() - 9 - 4);  // the length field
    D.WriteBuffer(&Bad, 4);
    D.SetPosition(0);
    TPictureCoordList B(nullptr, 1e-9);
    EXPECT_THROW(B.LoadFromStream(D), EReadError);
}

TEST(PictureCoordList, GeometryRecordsCarryTheNameAsLabel) {
    auto A = Frame("map.tif");
    TWKBFeature W;
    A->SaveToWKB(W);
    EXPECT_EQ(W.FeatureType, 3);
    EXPECT_EQ(W.LabelStr, "map.tif");
    EXPECT_EQ(W.GetWKT(), "POLYGON ((0 0, 100 0, 100 50, 0 50, 0 0))");
    TPictureCoordList B(nullptr, 1e-9);
    B.LoadFromWKB(W);
    EXPECT_EQ(B.FileName(), "map.tif");
    EXPECT_EQ(PointsOf(B), PointsOf(*A));
    A->SaveToWKBInv(W);
    EXPECT_EQ(W.FeatureType, 3);
    EXPECT_EQ(W.Coordinates[1].X, 0);
    EXPECT_EQ(W.Coordinates[1].Y, 50);
}

TEST(PictureCoordList, ExchangeTextOfAFourCornerFrame) {
    auto A = Frame("a b.png");
    A->SetPoint(1, TDPoint{100.123456789012, 0});
    TTextWriteStream S;
    A->ExportWJX(S);
    EXPECT_EQ(std::string(static_cast<const char*>(S.MemStream().Memory()), size_t(S.MemStream().GetSize())),
              "P 5\r\nC 0 0\r\nC 100.123456789012 0\r\nC 100 50\r\nC 0 50\r\nC 0 0\r\nI a b.png\r\n");
}

}  // namespace picture_test
