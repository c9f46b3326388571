/*
 * Checks that the angles and texts carried beside the points of a list stay matched to those
 * points through every kind of edit tried here. AnglesOf and TextsOf first expect the side data to
 * be as long as the point list, then return a copy to compare by value. The two edit tests work on
 * one list from top to bottom, so an expectation depends on the edits above it. The last test
 * sends lists through WKB records, clip rectangles, buffers, grid cells and text export.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/TextStreams.h"
#include "geometry/AreaCoordList.h"
#include "geometry/SymbolCoordList.h"
#include "geometry/WKB.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

using namespace tarvik;

namespace symbols_test {

std::vector<float> AnglesOf(const TSymbolCoordList& L) {
    // A mismatch is recorded but does not stop the test; the copy then goes by AngleCount, the
    // length of the array it reads.
    EXPECT_EQ(L.AngleCount(), L.PointCount());
    return std::vector<float>(L.Angles(), L.Angles() + L.AngleCount());
}

std::vector<std::string> TextsOf(const TTextCoordList& L) {
    EXPECT_EQ(L.TextCount(), L.PointCount());
    std::vector<std::string> R;
    for (int32_t I = 0; I < L.TextCount(); ++I) R.push_back(L.GetText(I));
    return R;
}

TEST(SymbolLists, NormalizeDegrees) {
    const struct {
        // 359.999995 must give 0 to within 1e-9, so a value just short of a full turn counts as
        // the full turn. -450 needs two turns added to reach 270, so adding 360 once would not do.
        double In, Out;
    } Cases[] = {{360, 0}, {720.5, 0.5}, {-90, 270}, {-360, 0}, {359.999995, 0}, {-450, 270}, {45, 45}};
    for (const auto& C : Cases) EXPECT_NEAR(NormalizeDegrees(C.In), C.Out, 1e-9) << C.In;
}

TEST(SymbolLists, AnglesFollowEveryEdit) {
    TSymbolCoordList L(nullptr, 1e-6);
    L.PutSymbolXY(0, 0, 10);
    L.PutSymbolXY(1, 0, 20);
    // The new point takes index 1 and brings angle 0, pushing the angle 20 on to index 2.
    L.InsertPointAfter(0, TDPoint{0.5, 0});
    EXPECT_EQ(AnglesOf(L), (std::vector<float>{10, 0, 20}));
    L.SetAngle(1, 360);
    EXPECT_EQ(L.GetAngle(1), 0);
    L.SetAngle(1, 30);
    L.Invert();
    EXPECT_EQ(AnglesOf(L), (std::vector<float>{20, 30, 10}));
    L.DeletePoint(1);
    EXPECT_EQ(AnglesOf(L), (std::vector<float>{20, 10}));
    // This puts the point in front of the others, and its -90 is stored as 270.
    L.FPutSymbolXY(9, 9, -90);
    EXPECT_EQ(AnglesOf(L), (std::vector<float>{270, 20, 10}));
    // The list has three points, so index 7 is out of range. The throw must come before an angle
    // is added, or the two counts would part.
    EXPECT_THROW(L.InsertPoint(7, TDPoint{0, 0}), EListError);
    EXPECT_EQ(L.AngleCount(), 3);
    L.PutXY(1.7976931348623157e308, 0, 0);  // refused: no angle either
    EXPECT_EQ(L.AngleCount(), 3);
    L.UnPutPoint();
    EXPECT_EQ(AnglesOf(L), (std::vector<float>{270, 20}));
    EXPECT_THROW(L.GetAngle(2), EListError);

    TSymbolCoordList Src(nullptr, 1e-6);
    Src.PutSymbolXY(0, 0, 5);
    Src.PutSymbolXY(1, 1, 6);
    Src.PutSymbolXY(2, 2, 7);
    TSymbolCoordList Part(nullptr, 1e-6);
    Part.AddPartialPoints(&Src, 1, 2);
    EXPECT_EQ(AnglesOf(Part), (std::vector<float>{6, 7}));
    // The bounds are the first and last index, both included: 0, 0 removes exactly one point.
    Part.DeletePartialPoints(0, 0);
    EXPECT_EQ(AnglesOf(Part), (std::vector<float>{7}));
    TCoordList Plain(nullptr, 1e-6);
    Plain.PutXY(4, 4, 0);
    Part.AddPoints(&Plain, false);  // a plain list's points come with angle 0
    EXPECT_EQ(AnglesOf(Part), (std::vector<float>{7, 0}));
}

TEST(SymbolLists, TextsFollowEveryEdit) {
    TTextCoordList T(nullptr, 1e-6);
    T.PutTextXY(0, 0, 10, "a");
    T.PutTextXY(1, 0, 20, "b");
    T.PutTextXY(2, 0, 30, "c");
    T.DeletePoint(1);
    EXPECT_EQ(TextsOf(T), (std::vector<std::string>{"a", "c"}));
    T.InsertPoint(1, TDPoint{1, 0});
    EXPECT_EQ(TextsOf(T), (std::vector<std::string>{"a", "", "c"}));
    T.SetText(1, "b");
    T.Invert();
    EXPECT_EQ(TextsOf(T), (std::vector<std::string>{"c", "b", "a"}));
    // The middle angle is 0 because InsertPoint brought the point in without one, and SetText
    // leaves the angle alone.
    EXPECT_EQ(AnglesOf(T), (std::vector<float>{30, 0, 10}));

    TTextCoordList P(nullptr, 1e-6);
    P.AddPartialPoints(&T, 1, 2);
    EXPECT_EQ(TextsOf(P), (std::vector<std::string>{"b", "a"}));

    // A clip keeps each point's angle and text together.
    TAreaCoordList Box(nullptr, 1e-9);
    Box.BeginPart();
    for (const TDPoint& V : std::vector<TDPoint>{{0.5, -1}, {3, -1}, {3, 1}, {0.5, 1}}) Box.PutPoint(V, 0);
    Box.EndPart();
    // After the inversion the points are c at x 2, b at 1 and a at 0. The box starts at x 0.5, so
    // only a falls out.
    EXPECT_TRUE(T.Clip(&Box));
    EXPECT_EQ(TextsOf(T), (std::vector<std::string>{"c", "b"}));
    EXPECT_EQ(AnglesOf(T), (std::vector<float>{30, 0}));

    TCoordList Plain(nullptr, 1e-6);
    Plain.PutXY(1, 1, 0);
    try {
        T.AddPoints(&Plain, false);
        FAIL();
    } catch (const Exception& E) {
        EXPECT_EQ(E.Message(), "Cannot add a TCoordList to a TTextCoordList");
    }
    TSymbolCoordList S(nullptr, 1e-6);
    S.PutSymbolXY(5, 5, 45);
    // Adding needs a text for each point, so a symbol list is refused here although Assign below
    // takes one.
    EXPECT_THROW(T.AddPointsInverted(&S), Exception);
    T.Assign(&S);  // a symbol list comes with empty texts
    EXPECT_EQ(TextsOf(T), (std::vector<std::string>{""}));
    EXPECT_EQ(AnglesOf(T), (std::vector<float>{45}));
    EXPECT_THROW(S.Assign(&Plain), Exception);
    // The refused Assign must leave the old content, so the class is checked before the list is
    // emptied.
    EXPECT_EQ(S.PointCount(), 1);
}

TEST(SymbolLists, RecordsClippedListsAndBuffers) {
    TSymbolCoordList L(nullptr, 0.01);
    L.PutSymbolXY(1, 1, 45);
    TWKBFeature W;
    L.SaveToWKB(W);
    EXPECT_EQ(W.FeatureType, 0);
    EXPECT_EQ(W.CoordinateCount, 1);
    EXPECT_EQ(W.Coordinates[0].Flags, 3);
    EXPECT_EQ(W.Orientation, 45);
    L.PutSymbolXY(2, 2, 0);
    L.PutSymbolXY(10.005, 5, 90);
    // The record still holds the single point saved before; a count of 3 shows that saving
    // replaces it. Several points become a multipoint, which brings no angles back on loading.
    L.SaveToWKB(W);
    EXPECT_EQ(W.FeatureType, 1);
    EXPECT_TRUE(W.MultiPoint);
    EXPECT_EQ(W.CoordinateCount, 3);
    TSymbolCoordList Back(nullptr, 0.01);
    Back.LoadFromWKB(W);
    EXPECT_EQ(AnglesOf(Back), (std::vector<float>{0, 0, 0}));

    TClippedSymbolCoordList CS(nullptr, 0.01);
    CS.ClipRect = TDRect(0, 0, 10, 10);
    CS.ClipPoints(&L);
    EXPECT_EQ(AnglesOf(CS), (std::vector<float>{45, 0, 90}));  // 10.005 is within the accuracy
    TTextCoordList T(nullptr, 0.01);
    T.PutTextXY(10.005, 5, 0, "x");
    T.PutTextXY(5, 5, 0, "y");
    TClippedTextCoordList CT(nullptr, 0.01);
    CT.ClipRect = TDRect(0, 0, 10, 10);
    CT.ClipPoints(&T);
    // Unlike the symbol list above, the text list drops the point at 10.005: texts get no slack
    // from the accuracy.
    EXPECT_EQ(TextsOf(CT), (std::vector<std::string>{"y"}));

    TSymbolCoordList Empty(nullptr, 0.01);
    EXPECT_EQ(Empty.CreateBuffer(1), nullptr);
    TSymbolCoordList Two(nullptr, 1e-9);
    Two.PutSymbolXY(0, 0, 0);
    Two.PutSymbolXY(10, 0, 0);
    // The caller owns the returned list, and must expect null for a list without points.
    std::unique_ptr<TAreaCoordList> B(Two.CreateBuffer(1));
    ASSERT_TRUE(B);
    EXPECT_EQ(B->PartCount(), 2);  // two apart circles stay two rings

    const TGridArray G = Two.GetGridCells(5);
    // Lattice from (-5, -5) to (15, 5): each point marks the four nodes around it.
    ASSERT_EQ(G.size(), 3u);
    ASSERT_EQ(G[0].size(), 5u);
    // Rows come first: G[2][2] is the node at (5, 5), which both points mark. G[1][1] lies at (0,
    // 0), on the first point itself, and stays unmarked.
    EXPECT_TRUE(G[0][0] && G[2][2] && G[0][4] && G[2][4]);
    EXPECT_FALSE(G[1][1]);

    TTextCoordList E(nullptr, 0.01);
    E.PutTextXY(1.5, 2, 90, "hello");
    TTextWriteStream M;
    E.ExportWJX(M);
    EXPECT_EQ(std::string(static_cast<const char*>(M.MemStream().Memory()), size_t(M.MemStream().GetSize())),
              "C 1.5 2\r\nO 90\r\nT hello\r\n");
}

}  // namespace symbols_test
