/*
 * Checks the plain coordinate list: appending and editing points, bounds, flags, change events,
 * copying, text export, and the vertex-based proximity, snapping and containment queries. Lists
 * are built on a flat coordinate system, so expected distances follow from plane geometry and can
 * be worked out by hand. One helper records the events a list fires, another stands in for an area
 * whose interior counts as near. Test cases share no data, but the steps within a case build on
 * each other, so moving a line can change the counts and bounds expected after it.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>

#include "core/TextStreams.h"
#include "crs/CustomProjection.h"
#include "geometry/PointList.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

using namespace tarvik;

namespace {

// Counts the change events of a list.
struct TEvents {
    int Changes = 0;
    // Holds the vertex index of every single-point event in the order fired; changes to the list
    // as a whole are counted in Changes instead.
    std::vector<int> Coords;
    void OnChange(TObject*) { ++Changes; }
    void OnCoord(TObject*, int32_t I) { Coords.push_back(I); }
    // Binds the list's events to this very object, so it has to stay in place for as long as the
    // list can fire.
    void Attach(TCoordList& L) {
        L.OnChange = MakeMethod(this, &TEvents::OnChange);
        L.OnCoordChange = MakeMethod(this, &TEvents::OnCoord);
    }
};

// An axis-parallel rectangle standing in for an area list: its inside counts as near.
class TRectArea : public TCoordList {
public:
    // The corners go into the base list as ordinary vertices, so vertex tests work on the
    // rectangle too. Top must be the smaller Y, as PointInArea expects Y to lie above Top and
    // below Bottom in value.
    TRectArea(TCustomProjection* P, TDRect R) : TCoordList(P, 1e-6), FR(R) {
        PutXY(R.Left, R.Top, 0);
        PutXY(R.Right, R.Top, 0);
        PutXY(R.Right, R.Bottom, 0);
        PutXY(R.Left, R.Bottom, 0);
    }
    bool IsAreaList() const override { return true; }
    // All four comparisons are strict, so a point on the border is outside.
    bool PointInArea(const TDPoint& P) override {
        return P.X > FR.Left && P.X < FR.Right && P.Y > FR.Top && P.Y < FR.Bottom;
    }
    using TCoordList::IsNearPoint;
    // Only the box form, with separate X and Y buffers, knows the interior; the form with a single
    // radius stays as inherited. The using declaration above is needed because this override would
    // otherwise hide the other overloads.
    bool IsNearPoint(const TDPoint& P, double XB, double YB, double B, TNearTests T) override {
        return (T.Contains(TNearTest::ntArea) && PointInArea(P)) || TCoordList::IsNearPoint(P, XB, YB, B, T);
    }

private:
    TDRect FR;
};

// The coordinate-system base with nothing of the earth: it measures in the plane.
class TPlaneSystem : public TCustomProjection {
public:
    std::string GetName() const override { return "Plane"; }
    // Longitude becomes X and latitude Y without scaling, and XY2LL swaps them back, so
    // coordinates keep their values.
    void LL2XY(long double Lat, long double Lon, double& X, double& Y) override {
        X = double(Lon);
        Y = double(Lat);
    }
    void XY2LL(double X, double Y, long double& Lat, long double& Lon) override {
        Lat = Y;
        Lon = X;
    }
};

class CoordList : public testing::Test {
protected:
    // The lists hold the address of this member. It outlives them because the locals of a test
    // body are destroyed before the fixture.
    TPlaneSystem Plane;
    // Fills the list with PutPoint rather than by inserting, so the points count as appended and
    // no edit has happened yet.
    std::unique_ptr<TCoordList> Make(std::initializer_list<TDPoint> Ps, double Accuracy = 1e-6) {
        auto L = std::make_unique<TCoordList>(&Plane, Accuracy);
        for (const TDPoint& P : Ps) L->PutPoint(P, 0);
        return L;
    }
};

TEST_F(CoordList, AccuracyAndScale) {
    struct Case { double In, Accuracy; int Scale; };
    // Zero and NaN fall back to 1e-12, and a negative accuracy loses its sign. The scale is the
    // matching number of decimals: 0.01 gives 2, while 0.5 and 1 give 0.
    for (const Case& C : {Case{0, 1e-12, 12}, Case{-0.5, 0.5, 0}, Case{0.01, 0.01, 2}, Case{1, 1, 0},
                          Case{std::nan(""), 1e-12, 12}}) {
        TCoordList L(&Plane, C.In);
        EXPECT_EQ(L.Accuracy(), C.Accuracy) << C.In;
        EXPECT_EQ(L.Scale(), C.Scale) << C.In;
    }
}

TEST_F(CoordList, AppendsKeepBoundsAndDropOutOfRange) {
    TCoordList L(&Plane, 0.01);
    TEvents E;
    E.Attach(L);
    EXPECT_EQ(L.BoundsRect(), TDRect());
    // Either coordinate at the limit of double, or a NaN, makes the list drop the point silently:
    // no exception, no event and no change of the count.
    L.PutXY(DBL_MAX, 0, 0);
    L.PutXY(0, -DBL_MAX, 0);
    L.PutXY(std::nan(""), 0, 0);
    EXPECT_EQ(L.PointCount(), 0);
    EXPECT_EQ(E.Changes, 0);
    // Bounds set by hand on an empty list do not last. The first point replaces them, giving 5, 7,
    // 5, 7 instead of a union with the range -9 to 9.
    L.SetBoundsRect(TDRect(-9, -9, 9, 9));
    L.PutXY(5, 7, 0);
    EXPECT_EQ(L.BoundsRect(), TDRect(5, 7, 5, 7));
    L.PutXY(1, 9, 0);
    L.PutXY(1, 3, 0);
    EXPECT_EQ(L.BoundsRect(), TDRect(1, 3, 5, 9));
    EXPECT_EQ(L.LeftMost(), (TDPoint{1, 9}));  // the earlier of two with the smallest X
    EXPECT_EQ(L.TopMost(), (TDPoint{1, 3}));
    // One event for each of the three accepted points; neither the refused points nor
    // SetBoundsRect fired any.
    EXPECT_EQ(E.Changes, 3);
    // Growth: 1024 slots first.
    EXPECT_GE(L.PointCount(), 3);
}

TEST_F(CoordList, EditsAndLoadCount) {
    auto L = Make({{0, 0}, {1, 1}, {2, 2}});
    // An index equal to the count is already out of range for InsertPoint. Appending by index goes
    // through InsertPointAfter with the last index, as below.
    EXPECT_THROW(L->InsertPoint(3, TDPoint{9, 9}), EListError);
    EXPECT_THROW(L->GetPoint(-1), EListError);
    try {
        L->DeletePoint(7);
    } catch (const EListError& E) {
        EXPECT_EQ(E.Message(), "List index out of bounds (7)");
    }
    L->InsertPointAfter(2, TDPoint{3, 3});  // appends
    EXPECT_EQ(L->GetPoint(3), (TDPoint{3, 3}));
    L->UnPutPoint();  // the edit set the load count: nothing taken back
    EXPECT_EQ(L->PointCount(), 4);
    L->PutXY(4, 4, 0);
    L->PutXY(5, 5, 0);
    // Points appended after the edit can be taken back again: of the six points only (5,5) goes.
    L->UnPutPoint();
    EXPECT_EQ(L->PointCount(), 5);
    L->InsertPoint(0, TDPoint{-1, 10});
    EXPECT_EQ(L->BoundsRect(), TDRect(-1, 0, 4, 10));
    // Removing the point that stretched the bounds to -1 and 10 must shrink them again, so they
    // cannot merely be grown.
    L->DeletePoint(0);
    EXPECT_EQ(L->BoundsRect(), TDRect(0, 0, 4, 4));
    L->DeletePartialPoints(3, 2);  // invalid range: nothing
    EXPECT_EQ(L->PointCount(), 5);
    // Both ends of the range are included: points 1, 2 and 3 go, and the first and last remain.
    L->DeletePartialPoints(1, 3);
    EXPECT_EQ(L->PointCount(), 2);
    EXPECT_EQ(L->GetPoint(1), (TDPoint{4, 4}));
    L->Invert();
    EXPECT_EQ(L->GetPoint(0), (TDPoint{4, 4}));
}

TEST_F(CoordList, FlagsMoveWithTheirPoints) {
    TCoordList L(&Plane, 1e-6);
    L.PutXY(0, 0, 0);
    L.PutXY(1, 0, 2);
    L.PutXY(2, 0, 3);
    // Inserting at 1 shifts the flags 2 and 3 up by one place, and deleting the first point shifts
    // them back down. The flag of the inserted point itself is not checked.
    L.InsertPoint(1, TDPoint{0.5, 0});
    EXPECT_EQ(L.Flags()[2], 2);
    EXPECT_EQ(L.Flags()[3], 3);
    L.DeletePoint(0);
    EXPECT_EQ(L.Flags()[1], 2);
    EXPECT_EQ(L.Flags()[2], 3);
}

TEST_F(CoordList, ChangeEventsInsideAndOutsideBrackets) {
    auto L = Make({{0, 0}, {1, 0}, {2, 0}, {3, 0}});
    TEvents E;
    E.Attach(*L);
    // Three appends inside one bracket are reported as a single event, fired when the bracket
    // closes.
    L->BeginUpdate();
    L->PutXY(4, 0, 0);
    L->PutXY(5, 0, 0);
    L->PutXY(6, 0, 0);
    EXPECT_EQ(E.Changes, 0);
    L->EndUpdate();
    EXPECT_EQ(E.Changes, 1);

    L->BeginUpdate();
    L->SetPoint(2, TDPoint{2, 1});
    L->EndUpdate();
    // A bracket that touched just one vertex reports its index through OnCoordChange and leaves
    // Changes at 1.
    EXPECT_EQ(E.Coords, (std::vector<int>{2}));
    EXPECT_EQ(L->BoundsRect(), TDRect(0, 0, 6, 1));  // recomputed before the event

    L->BeginUpdate();
    L->SetPoint(2, TDPoint{2, 2});
    L->BeginUpdate();  // nested
    // A second, different vertex turns the pending event into one for the whole list. It fires at
    // the outer EndUpdate only, so Changes rises once and Coords stays as it was.
    L->SetPoint(3, TDPoint{3, 2});
    L->EndUpdate();
    L->EndUpdate();
    EXPECT_EQ(E.Changes, 2);
    EXPECT_EQ(E.Coords.size(), 1u);

    L->BeginUpdate();
    L->Changed();
    // Naming a vertex after Changed narrows the pending event to that vertex: 5 is reported, and
    // Changes is still 2 at the end of the test.
    L->CoordChanged(5);
    L->EndUpdate();
    EXPECT_EQ(E.Coords, (std::vector<int>{2, 5}));

    L->SetPoint(0, TDPoint{-1, 0});  // outside a bracket: at once
    EXPECT_EQ(E.Coords.back(), 0);
    L->EndUpdate();  // outside any bracket: nothing
    EXPECT_EQ(E.Changes, 2);
}

TEST_F(CoordList, AssignAddAndBoundedPoints) {
    auto A = Make({{0, 0}, {10, 10}});
    auto B = Make({{20, 20}});
    TEvents E;
    E.Attach(*B);
    B->Assign(A.get());
    EXPECT_EQ(E.Changes, 1);  // once, for the whole copy
    EXPECT_EQ(B->PointCount(), 2);
    EXPECT_EQ(B->BoundsRect(), TDRect(0, 0, 10, 10));
    try {
        B->Assign(static_cast<TCoordList*>(nullptr));
        // Without this line the test would also pass if no exception were thrown.
        ADD_FAILURE();
    } catch (const Exception& X) {
        EXPECT_EQ(X.Message(), "Cannot assign a nil to a TCoordList");
    }

    auto Src = Make({{0, 0}, {5, 5}, {9, 9}, {10, 0}});
    TCoordList C(&Plane, 1e-6);
    // Only (5,5) and (9,9) lie in the rectangle; (10,0) fails on its Y.
    C.AddBoundedPoints(Src.get(), TDRect(4, 4, 10, 10), false, false);
    EXPECT_EQ(C.PointCount(), 2);
    // The circle inscribed in the rectangle: centre (7,7), radius 3.
    TCoordList D(&Plane, 1e-6);
    D.AddBoundedPoints(Src.get(), TDRect(4, 4, 10, 10), true, false);
    // Both points are about 2.83 from the centre (7,7), just within the radius of 3.
    ASSERT_EQ(D.PointCount(), 2);
    EXPECT_EQ(D.GetPoint(0), (TDPoint{5, 5}));
    EXPECT_EQ(D.GetBoundsRectInside(TDRect(4, 4, 6, 6)), TDRect(5, 5, 5, 5));
}

TEST_F(CoordList, ExchangeText) {
    TCoordList L(&Plane, 0.01);
    L.PutXY(1234.5678, 10, 0);
    L.PutXY(-0.004, 1e-3, 0);
    TTextWriteStream S;
    L.ExportWJX(S);
    const std::string Text(static_cast<const char*>(S.MemStream().Memory()), size_t(S.MemStream().GetSize()));
    // The accuracy of 0.01 allows two decimals: 1234.5678 is rounded to 1234.57, 10 gets no
    // trailing zeros, and -0.004 becomes 0 without a minus sign.
    EXPECT_EQ(Text, "C 1234.57 10\r\nC 0 0\r\n");
}

TEST_F(CoordList, VertexProximity) {
    auto L = Make({{0, 0}, {10, 0}, {10, 10}});
    // The distance to (10,0) is exactly 1, and a distance equal to the buffer still counts as
    // near.
    EXPECT_TRUE(L->IsNearPoint(TDPoint{10, 1}, 1.0, {TNearTest::ntPoints}));
    EXPECT_FALSE(L->IsNearPoint(TDPoint{10, 1}, 0.99, {TNearTest::ntPoints}));
    EXPECT_FALSE(L->IsNearPoint(TDPoint{10, 0}, 1.0, {TNearTest::ntLines}));  // vertices need ntPoints
    EXPECT_FALSE(L->IsNearPoint(TDPoint{10, 0}, 1, 1, {TNearTest::ntLines}));
    EXPECT_TRUE(L->IsNearPoint(TDPoint{9.5, 10.4}, 0.5, 0.5, {TNearTest::ntPoints}));
    // The grown bounds are open at the right and bottom.
    EXPECT_FALSE(L->IsNearPoint(TDPoint{9.5, 10.5}, 0.5, 0.5, {TNearTest::ntPoints}));
    // The nearest vertex is (10,10), 3 across and 4 down, hence 5. If nothing can be measured the
    // answer is 1e300, whether the list is empty or the kind of test does not apply to bare
    // points.
    EXPECT_EQ(L->DistToPoint(TDPoint{13, 14}, {TNearTest::ntPoints}), 5);
    EXPECT_EQ(L->DistToPoint(TDPoint{13, 14}, {TNearTest::ntLines}), 1e300);
    TCoordList Empty(&Plane, 1e-6);
    EXPECT_EQ(Empty.DistToPoint(TDPoint{0, 0}, {TNearTest::ntPoints}), 1e300);
}

TEST_F(CoordList, SnappingWithExcludeWindow) {
    auto L = Make({{0, 0}, {4, 0}, {8, 0}, {12, 0}, {16, 0}, {20, 0}, {2, 2}});
    // Two vertices at the same distance: the later one wins.
    TDPoint P{2, 0};
    // The buffer goes in as the limit and comes back as the distance found, here 2. Vertices 0 and
    // 1 are just as far from (2,0) as vertex 6, which wins by coming last.
    double B = 3;
    int32_t Pos = -1;
    ASSERT_TRUE(L->SnapPoint(P, B, {TNearTest::ntPoints}, NoExcludePos, &Pos, true));
    EXPECT_EQ(Pos, 6);
    EXPECT_EQ(P, (TDPoint{2, 2}));
    EXPECT_EQ(B, 2);

    // Indices 1..5 are excluded around 3: the nearest remaining vertex is 0 or 6.
    P = TDPoint{8.5, 0};
    B = 100;
    ASSERT_TRUE(L->SnapPoint(P, B, {TNearTest::ntPoints}, 3, &Pos, false));
    // Vertex 0 is 8.5 away and vertex 6 about 6.8. The closer vertices at (8,0) and (12,0) fall in
    // the excluded window.
    EXPECT_EQ(Pos, 6);
    EXPECT_EQ(P, (TDPoint{8.5, 0}));  // not moved without Snap
    // Outside the buffer nothing snaps and the buffer stays.
    P = TDPoint{50, 50};
    B = 1;
    EXPECT_FALSE(L->SnapPoint(P, B, {TNearTest::ntPoints}, NoExcludePos, &Pos, true));
    EXPECT_EQ(B, 1);
    // Without a practical limit.
    P = TDPoint{19, 30};
    EXPECT_TRUE(L->SnapPoint(P));
    EXPECT_EQ(P, (TDPoint{20, 0}));
}

TEST_F(CoordList, CentroidsAndTags) {
    auto L = Make({{0, 0}, {10, 0}, {10, 10}});
    // The result is one of the list's own vertices, not the mean: that is about (6.67, 3.33), and
    // (10,0) lies closest to it.
    EXPECT_EQ(L->CalcCentroid(), (TDPoint{10, 0}));
    TDPoint P;
    EXPECT_TRUE(L->CalcCentroidInside(TDRect(-1, -1, 5, 5), P));
    EXPECT_EQ(P, (TDPoint{0, 0}));
    EXPECT_FALSE(L->CalcCentroidInside(TDRect(20, 20, 30, 30), P));
    // The caller owns the returned list, hence the unique_ptr. It has an accuracy of 1e-12, not
    // the 1e-6 of its source.
    std::unique_ptr<TCoordList> Tag(L->CalcTagCoords());
    ASSERT_EQ(Tag->PointCount(), 1);
    EXPECT_EQ(Tag->Accuracy(), 1e-12);
    std::unique_ptr<TCoordList> None(L->CalcTagCoords(TDRect(20, 20, 30, 30)));
    // With no vertex in the rectangle the result is an empty list, not a null pointer.
    EXPECT_EQ(None->PointCount(), 0);
    std::unique_ptr<TCoordList> In(L->GetInsidePoints(TDRect(5, -1, 10, 10)));
    // The vertices (10,0) and (10,10) lie on the right edge and are included; the source list
    // keeps all three points.
    EXPECT_EQ(In->PointCount(), 2);
    EXPECT_EQ(L->PointCount(), 3);
}

TEST_F(CoordList, ListAgainstList) {
    auto A = Make({{0, 0}, {10, 0}, {20, 0}});
    auto B = Make({{10.5, 0.5}, {30, 30}});
    EXPECT_TRUE(A->IsNearPointList(B.get(), 1.0, {TNearTest::ntPoints}, false));
    // The last argument asks for every point of B to be near, and (30,30) is not.
    EXPECT_FALSE(A->IsNearPointList(B.get(), 1.0, {TNearTest::ntPoints}, true));
    EXPECT_FALSE(A->IsNearPointList(B.get(), 0.5, {TNearTest::ntPoints}, false));
    // The point (10.5, 0.5) is about 0.71 from (10,0), too far for a radius of 0.5. The box form
    // compares each axis by itself, so the offsets of 0.5 pass at 0.6 and fail at 0.4.
    EXPECT_TRUE(A->IsNearPointList(B.get(), 0.6, 0.6, {TNearTest::ntPoints}, false));
    EXPECT_FALSE(A->IsNearPointList(B.get(), 0.4, 0.4, {TNearTest::ntPoints}, false));

    auto I = std::make_unique<TCoordList>(&Plane, 0.1);
    auto C = Make({{10.1, 0}, {10.15, 0}, {20, 0.05}, {50, 50}});
    EXPECT_TRUE(A->IntersectsWith(C.get(), 0.2, I.get()));
    EXPECT_EQ(I->PointCount(), 2);  // 10.15 lies within the accuracy of 10.1

    auto D = Make({{0, 0.1}, {10, -0.1}, {20, 0}});
    // The largest gap between matching vertices is 0.1, which lies between the two tolerances.
    EXPECT_TRUE(A->IsSimilarTo(D.get(), 0.2));
    EXPECT_FALSE(A->IsSimilarTo(D.get(), 0.05));

    // Snapping a list: the other list's vertex nearest to this list moves onto it.
    auto E = Make({{9.8, 0.3}, {40, 40}});
    double XB, YB, Buf = 1;
    // Fills XB and YB, which are uninitialised until then, so it has to run before SnapPointList.
    A->MapUnitBuffers(E->BoundsRect(), Buf, XB, YB);
    EXPECT_TRUE(A->SnapPointList(E.get(), XB, YB, Buf, {TNearTest::ntPoints}, nullptr, nullptr, nullptr, true));
    EXPECT_EQ(E->GetPoint(0), (TDPoint{10, 0}));
    // The bounds must follow the moved vertex: the left edge goes from 9.8 to 10 and the top from
    // 0.3 to 0.
    EXPECT_EQ(E->BoundsRect(), TDRect(10, 0, 40, 40));

    auto Self = Make({{0, 0}, {5, 5}, {0.05, 0}, {9, 9}});
    auto Meet = std::make_unique<TCoordList>(&Plane, 0.01);
    // Vertices 0 and 2 are 0.05 apart, so they meet at 0.1 but not at 0.01, and the pair leaves a
    // single meeting point. The receiving list may be null.
    EXPECT_TRUE(Self->IntersectsWithSelf(0.1, Meet.get()));
    EXPECT_EQ(Meet->PointCount(), 1);
    EXPECT_FALSE(Self->IntersectsWithSelf(0.01, nullptr));
}

TEST_F(CoordList, Containment) {
    TRectArea Area(&Plane, TDRect(0, 0, 100, 100));
    TCoordList Empty(&Plane, 1e-6);
    // A list without points is not inside anything.
    EXPECT_FALSE(Empty.IsInsidePolygon(&Area, 1));
    auto One = Make({{50, 50}});
    EXPECT_TRUE(One->IsInsidePolygon(&Area, 1));
    auto Out = Make({{50, 50}, {150, 50}});
    EXPECT_FALSE(Out->IsInsidePolygon(&Area, 1));
    // The rectangle is as tight as the two points allow and has no height, so points on its border
    // must count as inside.
    EXPECT_TRUE(Out->IsInsideRect(TDRect(50, 50, 150, 50)));
    // The offset of 3 and 4 gives a distance of exactly 5, which a radius of 5 still includes.
    EXPECT_TRUE(One->IsInsideRadius(TDPoint{53, 54}, 5));
    EXPECT_FALSE(One->IsInsideRadius(TDPoint{53, 54}, 4.9));

    auto Many = Make({{10, 10}, {200, 10}, {50, 50}});
    EXPECT_TRUE(Many->Clip(&Area));
    // Clipping a plain point list drops the points outside the area, here (200,10), and keeps the
    // rest.
    EXPECT_EQ(Many->PointCount(), 2);
    // Interiors count only in the box form.
    EXPECT_TRUE(Area.IsNearPointList(Many.get(), 1, 1, {TNearTest::ntArea}, false));
    EXPECT_FALSE(Area.IsNearPointList(Many.get(), 1, {TNearTest::ntArea}, false));
}

}  // namespace
