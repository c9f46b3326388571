// Proximity, snapping, containment, centroids and similarity of the coordinate-list base: a
// list is a set of vertices here; the line and area kinds add segments and interiors.
//
// Every test first rejects by bounding rectangles grown by the buffers, and list-against-list
// tests walk only the overlap window; the coordinate system measures only vertices that passed
// the cheap map-unit box test.
#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>

#include "geometry/PointList.h"

namespace tarvik {

namespace pointlist_near {
// These sets narrow what an overridden IsNearPoint or SnapPoint may count, so that each stage of a
// list test asks for one kind of nearness.
constexpr TNearTests OnlyPoints{TNearTest::ntPoints};
constexpr TNearTests OnlyLines{TNearTest::ntLines};
constexpr TNearTests PointsAndLines{TNearTest::ntPoints, TNearTest::ntLines};

// The exclude window [ExcludePos - 2, ExcludePos + 2] in 32-bit wrap-around arithmetic: the
// lowest index but one excludes nothing.
inline bool Excluded(int32_t I, int32_t ExcludePos) {
    // ExcludePos 5 excludes 3 to 7. For NoExcludePos the lower end wraps round to 2147483647 while
    // the upper end is -2147483645, so no index fits between them. The sums are unsigned because
    // signed overflow is undefined.
    const int32_t Lo = int32_t(uint32_t(ExcludePos) - 2u), Hi = int32_t(uint32_t(ExcludePos) + 2u);
    return Lo <= I && I <= Hi;
}

// Where two lists can be near each other: the overlap of their bounds, each widened by the
// buffers. False when either list is missing or empty or the widened bounds miss each other.
inline bool ListsNearWindow(TCoordList* L1, TCoordList* L2, double XBuffer, double YBuffer, TDRect& W) {
    // L1 is not tested for null because the callers pass themselves. W is written only when the
    // result is true.
    if (!L2 || L1->PointCount() == 0 || L2->PointCount() == 0) return false;
    const TDRect B1 = L1->BoundsRect(), B2 = L2->BoundsRect();
    if (!DRectsOverlap(B1, B2, XBuffer, YBuffer)) return false;
    IntersectDRectsWidened(B1, B2, W, XBuffer, YBuffer);
    return true;
}
}  // namespace pointlist_near

using namespace pointlist_near;

bool TCoordList::IsNearPoint(const TDPoint& P, double Buffer, TNearTests NearTests) {
    // The base has vertices only, so without ntPoints there is nothing to be near.
    if (!NearTests.Contains(TNearTest::ntPoints) || FPointCount == 0) return false;
    double XB, YB;
    // Turns the distance into half-widths in map units, worked out around this list's bounds, for
    // the cheap box test that comes before measuring.
    MapUnitBuffers(BoundsRect(), Buffer, XB, YB);
    // Vertices only, whatever a descendant's box-and-distance form adds.
    return TCoordList::IsNearPoint(P, XB, YB, Buffer, NearTests);
}

// The box form: nothing is measured, so a vertex counts when it lies within the two half-widths,
// even in a corner of the box.
bool TCoordList::IsNearPoint(const TDPoint& P, double XBuffer, double YBuffer, TNearTests NearTests) {
    if (!NearTests.Contains(TNearTest::ntPoints) || FPointCount == 0) return false;
    if (!DPointNearDRect(P, BoundsRect(), XBuffer, YBuffer)) return false;
    for (int32_t I = 0; I < FPointCount; ++I)
        if (DPointsNear(FPointsMemory[I], P, XBuffer, YBuffer)) return true;
    return false;
}

bool TCoordList::IsNearPoint(const TDPoint& P, double XBuffer, double YBuffer, double Buffer,
                             TNearTests NearTests) {
    if (!NearTests.Contains(TNearTest::ntPoints) || FPointCount == 0) return false;
    if (!DPointNearDRect(P, BoundsRect(), XBuffer, YBuffer)) return false;
    for (int32_t I = 0; I < FPointCount; ++I) {
        const TDPoint& V = FPointsMemory[I];
        // The box lets corners through that the distance then refuses: with all three buffers at
        // 2.5, a vertex offset by (2, 2) passes the box but lies 2.83 away in the plane.
        if (DPointsNear(V, P, XBuffer, YBuffer) && Distance(V.X, V.Y, P.X, P.Y, true) <= Buffer) return true;
    }
    return false;
}

// Returns 1e300 when there is no vertex or points are not asked for, so callers must read that
// value as nothing found. There is no buffer to reject by, so every vertex is measured.
double TCoordList::DistToPoint(const TDPoint& P, TNearTests NearTests) {
    double Best = 1e300;
    if (!NearTests.Contains(TNearTest::ntPoints)) return Best;
    for (int32_t I = 0; I < FPointCount; ++I) {
        const TDPoint& V = FPointsMemory[I];
        Best = std::min(Best, Distance(V.X, V.Y, P.X, P.Y, true));
    }
    return Best;
}

// Finds the nearest vertex by shrinking the buffers at each hit. They are passed back to the
// caller, so a series of calls with the same variables goes on looking only for something at least
// as near. Without a hit, P, Pos and the buffers keep their values.
bool TCoordList::SnapPoint(TDPoint& P, double& XBuffer, double& YBuffer, double& Buffer,
                           TNearTests NearTests, int32_t ExcludePos, int32_t* Pos, bool Snap) {
    if (!NearTests.Contains(TNearTest::ntPoints) || FPointCount == 0) return false;
    const TDRect Bounds = BoundsRect();
    if (!DPointNearDRect(P, Bounds, XBuffer, YBuffer)) return false;
    // Distances must be taken from the point as it came in, since P itself moves at the first hit
    // when Snap is set.
    const TDPoint P0 = P;
    bool Result = false;
    for (int32_t I = 0; I < FPointCount; ++I) {
        if (Excluded(I, ExcludePos)) continue;
        const TDPoint V = FPointsMemory[I];
        if (!DPointsNear(V, P0, XBuffer, YBuffer)) continue;
        const double D = Distance(V.X, V.Y, P0.X, P0.Y, true);
        // A tie is accepted, so a later vertex that passes the box test at the same distance
        // replaces the earlier one.
        if (Buffer >= D) {
            if (Snap) P = V;
            Buffer = D;
            // Shrinks the box along with the distance, which spares measuring the vertices that
            // can no longer win.
            MapUnitBuffers(Bounds, Buffer, XBuffer, YBuffer);
            if (Pos) *Pos = I;
            Result = true;
        }
    }
    return Result;
}

bool TCoordList::SnapPoint(TDPoint& P, double& Buffer, TNearTests NearTests, int32_t ExcludePos,
                           int32_t* Pos, bool Snap) {
    const TDRect R = BoundsRect();
    double XB, YB;
    if (Buffer > 1.7976931348623158e307) {
        // No practical limit: a box as large as the list's extent around P.
        const double W = R.Right - R.Left, H = R.Bottom - R.Top;
        // The result is the distance from P to the farther edge, so the box reaches every vertex.
        // With X bounds 0 to 10 and P.X at 4, the limits are -6 and 14, and XB is the larger of 4
        // and 6.
        const double CX1 = P.X - W, CX2 = P.X + W, CY1 = P.Y - H, CY2 = P.Y + H;
        XB = std::max(CX2 - R.Right, R.Left - CX1);
        YB = std::max(R.Top - CY1, CY2 - R.Bottom);
    } else {
        MapUnitBuffers(R, Buffer, XB, YB);
    }
    // A virtual call, so a descendant's own snapping runs with these half-widths. Buffer comes
    // back holding the distance found.
    return SnapPoint(P, XB, YB, Buffer, NearTests, ExcludePos, Pos, Snap);
}

// Snaps with a fixed, very wide reach and drops the distance found. It calls the virtual form, so
// a kind that snaps to its segments does so here too, while the base uses its vertices alone. On
// an empty list P stays as it was.
bool TCoordList::SnapPoint(TDPoint& P) {
    double XB = 1e10, YB = 1e10, B = 1e10;
    return SnapPoint(P, XB, YB, B, PointsAndLines, NoExcludePos, nullptr, true);
}

// Runs the requested tests in turn, from vertices through interiors to segments and crossings, and
// leaves as soon as one settles the answer. Nearness here is by box only; the overload with Buffer
// also measures.
bool TCoordList::IsNearPointList(TCoordList* PointList, double XBuffer, double YBuffer,
                                 TNearTests NearTests, bool AllPoints) {
    TDRect W;
    if (!ListsNearWindow(this, PointList, XBuffer, YBuffer, W)) return false;
    bool Result = false;
    if (NearTests.Contains(TNearTest::ntPoints)) {
        for (int32_t I = 0; I < PointList->FPointCount; ++I) {
            const TDPoint V = PointList->FPointsMemory[I];
            // A vertex outside the window is too far from this list to be near it. That alone
            // refutes AllPoints, while otherwise the vertex is just skipped.
            if (!DPointInDRect(V, W)) {
                if (AllPoints) return false;
                continue;
            }
            // Limited to points, so that a line list does not count its segments at this stage.
            Result = IsNearPoint(V, XBuffer, YBuffer, OnlyPoints);
            if (Result && !AllPoints) return true;
            if (!Result && AllPoints) return false;
        }
    }
    if (NearTests.Contains(TNearTest::ntArea)) {
        // Interiors are tested both ways, because a list lying wholly within the other may have no
        // vertex near its border.
        if (PointList->IsAreaList())
            for (int32_t I = 0; I < FPointCount; ++I) {
                const TDPoint V = FPointsMemory[I];
                if (!DPointInDRect(V, W)) continue;
                Result = PointList->PointInArea(V);
                if (Result) return true;
            }
        if (IsAreaList())
            for (int32_t I = 0; I < PointList->FPointCount; ++I) {
                const TDPoint V = PointList->FPointsMemory[I];
                if (!DPointInDRect(V, W)) continue;
                Result = PointInArea(V);
                if (Result) return true;
            }
    }
    if (PointList->IsLinesList()) {
        // This list's vertices against the other's segments; the last loop does the reverse. Both
        // are needed, since a vertex may touch the middle of a segment whose own ends are far
        // away.
        if (NearTests.Contains(TNearTest::ntLines))
            for (int32_t I = 0; I < FPointCount; ++I) {
                const TDPoint V = FPointsMemory[I];
                if (!DPointInDRect(V, W)) continue;
                Result = PointList->IsNearPoint(V, XBuffer, YBuffer, OnlyLines);
                if (Result) return true;
            }
        // Two segments crossing like an X can have all their ends far from each other, so the
        // vertex tests miss them. The null list asks for a plain yes or no.
        if (NearTests.Contains(TNearTest::ntIntersections) && IsLinesList()) {
            Result = IntersectsWith(PointList, 0, nullptr);
            if (Result) return true;
        }
    }
    if (NearTests.Contains(TNearTest::ntLines) && IsLinesList())
        for (int32_t I = 0; I < PointList->FPointCount; ++I) {
            const TDPoint V = PointList->FPointsMemory[I];
            if (!DPointInDRect(V, W)) continue;
            Result = IsNearPoint(V, XBuffer, YBuffer, OnlyLines);
            if (Result) break;
        }
    return Result;
}

bool TCoordList::IsNearPointList(TCoordList* PointList, double XBuffer, double YBuffer, double Buffer,
                                 TNearTests NearTests, bool AllPoints) {
    TDRect W;
    if (!ListsNearWindow(this, PointList, XBuffer, YBuffer, W)) return false;
    bool Result = false;
    if (NearTests.Contains(TNearTest::ntPoints)) {
        for (int32_t I = 0; I < PointList->FPointCount; ++I) {
            const TDPoint V = PointList->FPointsMemory[I];
            // With AllPoints every vertex has to be tested, so none may be skipped for lying
            // outside the window.
            if (!AllPoints && !DPointInDRect(V, W)) continue;
            Result = IsNearPoint(V, XBuffer, YBuffer, Buffer, NearTests);
            if (Result && !AllPoints) return true;
            if (!Result && AllPoints) return false;
        }
        // Result can be true here only with AllPoints, when every vertex of the other list was
        // near; a single hit has already returned above.
        if (Result) return true;
        // The same test with the roles exchanged. NearTests is passed whole, so the other list's
        // kind decides what its vertices or segments add.
        for (int32_t I = 0; I < FPointCount; ++I) {
            const TDPoint V = FPointsMemory[I];
            // The slight widening keeps vertices that sit on the window's edge or a hair outside
            // it.
            if (!AllPoints && !DPointNearDRect(V, W, 1e-12)) continue;
            Result = PointList->IsNearPoint(V, XBuffer, YBuffer, Buffer, NearTests);
            if (Result && !AllPoints) return true;
            if (!Result && AllPoints) return false;
        }
    }
    // Crossings come last: they matter only when no vertex was near.
    if (!Result && NearTests.Contains(TNearTest::ntIntersections) && IsLinesList())
        return IntersectsWith(PointList, 0, nullptr);
    return Result;
}

bool TCoordList::IsNearPointList(TCoordList* PointList, double Buffer, TNearTests NearTests, bool AllPoints) {
    // The null test must come before PointList's bounds are read below.
    if (!PointList || PointList->FPointCount == 0) return false;
    double XB, YB;
    // The half-widths are worked out around the other list's bounds, not this one's.
    MapUnitBuffers(PointList->BoundsRect(), Buffer, XB, YB);
    return IsNearPointList(PointList, XB, YB, Buffer, NearTests, AllPoints);
}

// For bare vertices, lists meet where a vertex of the other list lies within Tolerance of one
// here. The points collected are the other list's vertices. They are added to what Intersections
// already holds, as it is not cleared here.
bool TCoordList::IntersectsWith(TCoordList* PointList, double Tolerance, TCoordList* Intersections) {
    TDRect W;
    if (!ListsNearWindow(this, PointList, Tolerance, Tolerance, W)) return false;
    bool Result = false;
    for (int32_t I = 0; I < PointList->FPointCount; ++I) {
        const TDPoint P = PointList->FPointsMemory[I];
        if (!DPointInDRect(P, W)) continue;
        if (!IsNearPoint(P, Tolerance, OnlyPoints)) continue;
        Result = true;
        // Without a list to fill, the first meeting point settles the answer.
        if (!Intersections) return true;
        const double A = Intersections->FAccuracy;
        // Skips a point that the collecting list already has within its own accuracy: at 0.01,
        // hits at X 5.000 and 5.004 with equal Y leave one point.
        if (!Intersections->IsNearPoint(P, A, A, AllNearTests)) Intersections->PutPoint(P, 0);
    }
    return Result;
}

bool TCoordList::IntersectsWithSelf(double Tolerance, TCoordList* Intersections) {
    // A set of vertices meets itself where two of its vertices lie within Tolerance of each
    // other. Vertices are visited in X order so that only neighbours in X are compared.
    if (Tolerance < 1e-12) Tolerance = FAccuracy;
    // Indices are sorted and not the points, so the order of the list itself stays as it is.
    std::vector<int32_t> Order(FPointCount);
    std::iota(Order.begin(), Order.end(), 0);
    const TDPoint* Pts = FPointsMemory;
    std::sort(Order.begin(), Order.end(), [Pts](int32_t A, int32_t B) { return Pts[A].X < Pts[B].X; });
    bool Result = false;
    for (size_t I = 0; I < Order.size(); ++I) {
        const TDPoint& P = Pts[Order[I]];
        // Because X only rises along Order, the first gap beyond Tolerance ends the search for P.
        // With X values 0, 1 and 5 and a tolerance of 2, the first is compared with the second
        // only, and the second stops at the third.
        for (size_t J = I + 1; J < Order.size() && Pts[Order[J]].X - P.X <= Tolerance; ++J) {
            const TDPoint& Q = Pts[Order[J]];
            if (std::fabs(Q.Y - P.Y) > Tolerance || Distance(P.X, P.Y, Q.X, Q.Y, true) > Tolerance) continue;
            Result = true;
            if (!Intersections) return true;
            const double A = Intersections->FAccuracy;
            if (!Intersections->IsNearPoint(P, A, A, AllNearTests)) Intersections->PutPoint(P, 0);
            // One close neighbour is enough to report P. Q gets its own turn as P later in the
            // outer loop.
            break;
        }
    }
    return Result;
}

// Looks for the closest approach between the lists and, with Snap, moves or adds a vertex in
// PointList; this list is never changed. The buffers shrink from stage to stage and return the
// smallest distance found, so each later hit is at least as near as those before it.
bool TCoordList::SnapPointList(TCoordList* PointList, double& XBuffer, double& YBuffer, double& Buffer,
                               TNearTests NearTests, TCoordList* Intersections, TCoordList* NearPoints1,
                               TCoordList* NearPoints2, bool Snap) {
    // Cleared before the early return, so the caller does not find results of an earlier call in
    // them.
    if (Intersections) Intersections->Clear();
    if (NearPoints1) NearPoints1->Clear();
    if (NearPoints2) NearPoints2->Clear();
    TDRect W;
    if (!ListsNearWindow(this, PointList, XBuffer, YBuffer, W)) return false;
    // Pos1 is a position in PointList and Pos2 one in this list. Pos2 stays at -1 unless the
    // segment stage produced the best hit, and that decides below how to snap.
    int32_t Pos1 = -1, Pos2 = -1;
    bool Result = false;
    for (int32_t F = 0; F < PointList->FPointCount; ++F) {
        TDPoint V = PointList->FPointsMemory[F];
        if (!DPointInDRect(V, W)) continue;
        // V is a copy and Snap is false, so nothing moves while the search is still going on.
        if (SnapPoint(V, XBuffer, YBuffer, Buffer, NearTests, NoExcludePos, nullptr, false)) {
            Pos1 = F;
            Result = true;
        }
    }
    if (PointList->IsLinesList()) {
        if (NearTests.Contains(TNearTest::ntLines))
            for (int32_t G = 0; G < FPointCount; ++G) {
                TDPoint V = FPointsMemory[G];
                if (!DPointInDRect(V, W)) continue;
                // A hit replaces Pos1 with the place on PointList's line and records which vertex
                // here it belongs to. A miss leaves both as they were, so the pair always comes
                // from the same hit.
                if (PointList->SnapPoint(V, XBuffer, YBuffer, Buffer, OnlyLines, NoExcludePos, &Pos1, false)) {
                    Result = true;
                    Pos2 = G;
                }
            }
        if (NearTests.Contains(TNearTest::ntIntersections) && IsLinesList() &&
            IntersectsWith(PointList, 0, nullptr)) {
            // Crossing lists are at distance zero, so there is nothing left to snap, and the call
            // ends without changing PointList.
            XBuffer = YBuffer = Buffer = 0;
            return true;
        }
    }
    if (Result && Snap) {
        if (Pos2 >= 0) {
            // The nearest place is on a segment, so this list's vertex is inserted into the other
            // list after Pos1. InsertPointAfter takes care of the bounds and the event.
            PointList->InsertPointAfter(Pos1, FPointsMemory[Pos2]);
        } else if (Pos1 >= 0) {
            // The other list's vertex moves in place onto this list's nearest vertex.
            SnapPoint(PointList->FPointsMemory[Pos1], XBuffer, YBuffer, Buffer, OnlyPoints, NoExcludePos,
                      nullptr, true);
            // The vertex was written straight into the array, so the marks and the event that
            // SetPoint would have provided are given by hand.
            PointList->FRecalcBounds = true;
            PointList->FRecalcExtremes = true;
            PointList->CoordChanged(Pos1);
        }
    }
    return Result;
}

// Buffer is a copy here, so unlike the other form this one does not tell the caller the distance
// found.
bool TCoordList::SnapPointList(TCoordList* PointList, double Buffer, TNearTests NearTests,
                               TCoordList* Intersections, TCoordList* NearPoints1, TCoordList* NearPoints2,
                               bool Snap) {
    if (!PointList) return false;
    double XB, YB;
    MapUnitBuffers(PointList->BoundsRect(), Buffer, XB, YB);
    return SnapPointList(PointList, XB, YB, Buffer, NearTests, Intersections, NearPoints1, NearPoints2, Snap);
}

// The bounds span the vertices, so comparing the two rectangles replaces a walk over the points.
bool TCoordList::IsInsideRect(const TDRect& Rect) { return DRectInsideDRect(BoundsRect(), Rect); }

bool TCoordList::IsInsideRadius(const TDPoint& P, double XBuffer, double YBuffer, double Radius) {
    const TDRect B = BoundsRect();
    // The whole box must fit round P first. That is necessary but not sufficient: with radius 5 at
    // the origin, a vertex at (4, 4) fits the box but lies 5.66 away, which the loop catches.
    if (!(B.Left >= P.X - XBuffer && B.Top >= P.Y - YBuffer && B.Right <= P.X + XBuffer &&
          B.Bottom <= P.Y + YBuffer))
        return false;
    for (int32_t I = 0; I < FPointCount; ++I) {
        const TDPoint& V = FPointsMemory[I];
        if (!DPointsNear(V, P, XBuffer, YBuffer) || Distance(V.X, V.Y, P.X, P.Y, true) > Radius) return false;
    }
    return true;
}

bool TCoordList::IsInsideRadius(const TDPoint& P, double Radius) {
    double XB, YB;
    // A rectangle shrunk to P gives the half-widths of a circle of Radius there. Without a
    // coordinate system both equal Radius.
    MapUnitBuffers(TDRect(P.X, P.Y, P.X, P.Y), Radius, XB, YB);
    return IsInsideRadius(P, XB, YB, Radius);
}

bool TCoordList::IsInsidePolygon(TCoordList* Poly, double XBuffer, double YBuffer, double Buffer) {
    if (!Poly || FPointCount == 0) return false;
    if (Buffer < 1e-12) Buffer = FAccuracy;
    // Overlap is enough to go on, as this only rules out lists that lie apart; the vertices decide
    // on containment.
    if (!DRectsOverlap(BoundsRect(), Poly->BoundsRect(), Buffer)) return false;
    // On longer lists the four extreme points go first, since they are the likeliest to stick out
    // and can end the test early. Passing them proves nothing yet, so the full loop still runs.
    if (FPointCount > 16) {
        const TDPoint Extremes[4] = {LeftMost(), RightMost(), TopMost(), BottomMost()};
        for (const TDPoint& P : Extremes)
            if (!Poly->IsNearPoint(P, XBuffer, YBuffer, Buffer, AllNearTests)) return false;
    }
    for (int32_t I = 0; I < FPointCount; ++I)
        if (!Poly->IsNearPoint(FPointsMemory[I], XBuffer, YBuffer, Buffer, AllNearTests)) return false;
    return true;
}

bool TCoordList::IsInsidePolygon(TCoordList* Poly, double Buffer) {
    // A zero buffer means the list's accuracy, for the box half-widths as well as the distance:
    // with zero half-widths a point on the container's top or right extreme would be outside.
    if (Buffer < 1e-12) Buffer = FAccuracy;
    double XB, YB;
    MapUnitBuffers(BoundsRect(), Buffer, XB, YB);
    return IsInsidePolygon(Poly, XB, YB, Buffer);
}

// Points are gathered in a separate list and then assigned, so listeners see one change. Without a
// Clipper nothing is kept: the list ends up empty and the result is false.
bool TCoordList::Clip(TCoordList* Clipper) {
    std::unique_ptr<TCoordList> Inside(new TCoordList(FProjection, FAccuracy));
    if (Clipper)
        for (int32_t I = 0; I < FPointCount; ++I)
            if (Clipper->PointInArea(FPointsMemory[I])) Inside->FastAdd(&FPointsMemory[I]);
    Assign(Inside.get());
    return FPointCount > 0;
}

TCoordList* TCoordList::GetInsidePoints(const TDRect& InsideRect) {
    TCoordList* R = CreateSame();
    // FastAdd ends in Add here, so the copies get zero flags, and the new list works out its
    // bounds when they are first asked for.
    for (int32_t I = 0; I < FPointCount; ++I)
        if (XYInDRect(InsideRect, FPointsMemory[I].X, FPointsMemory[I].Y)) R->FastAdd(&FPointsMemory[I]);
    return R;
}

// The mean of the vertices, moved onto the nearest vertex so that the result lies on the list. In
// the plane, (0,0), (4,0) and (5,6) have the mean (3,2), and (4,0) is returned. An empty list
// gives the zero point.
TDPoint TCoordList::CalcCentroid() {
    TDPoint P{};
    if (FPointCount > 0) {
        // Summing in long double loses less to rounding when many large coordinates are added.
        long double SX = 0, SY = 0;
        for (int32_t I = 0; I < FPointCount; ++I) {
            SX += FPointsMemory[I].X;
            SY += FPointsMemory[I].Y;
        }
        P = TDPoint{double(SX / FPointCount), double(SY / FPointCount)};
    }
    SnapPoint(P);
    return P;
}

// Averages only the vertices inside InsideRect. When there are none, the result is false, but P is
// still written, so callers must go by the result and not by P.
bool TCoordList::CalcCentroidInside(const TDRect& InsideRect, TDPoint& P) {
    long double SX = 0, SY = 0;
    int32_t N = 0;
    for (int32_t I = 0; I < FPointCount; ++I) {
        const TDPoint& V = FPointsMemory[I];
        if (!XYInDRect(InsideRect, V.X, V.Y)) continue;
        SX += V.X;
        SY += V.Y;
        ++N;
    }
    P = N > 0 ? TDPoint{double(SX / N), double(SY / N)} : TDPoint{};
    SnapPoint(P);
    return N > 0;
}

TCoordList* TCoordList::CalcTagCoords() {
    auto* R = new TCoordList(FProjection, 1e-12);
    TDPoint P = CalcCentroid();
    // Changes nothing for the centroid computed here, which is already on a vertex, but
    // CalcCentroid is virtual and an override may return a point elsewhere.
    SnapPoint(P);
    R->PutPoint(P, 0);
    return R;
}

// Returns an empty list, not null, when no vertex lies inside. As with the other form, the caller
// receives a new list to delete.
TCoordList* TCoordList::CalcTagCoords(const TDRect& InsideRect) {
    auto* R = new TCoordList(FProjection, 1e-12);
    TDPoint P;
    if (CalcCentroidInside(InsideRect, P)) {
        SnapPoint(P);
        R->PutPoint(P, 0);
    }
    return R;
}

// Similar means that each list's vertices all lie near the other list. Neither the order nor the
// number of vertices is compared, and an empty list is similar to nothing.
bool TCoordList::IsSimilarTo(TCoordList* PointList, double Tolerance) {
    if (!PointList || FPointCount == 0 || PointList->FPointCount == 0) return false;
    if (!DRectsOverlap(BoundsRect(), PointList->BoundsRect(), Tolerance)) return false;
    for (int32_t I = 0; I < FPointCount; ++I)
        if (!PointList->IsNearPoint(FPointsMemory[I], Tolerance, PointsAndLines)) return false;
    // The reverse check is needed because the first loop alone would accept a subset: a list of
    // (0,0) passes against (0,0), (9,9), and only here does (9,9) find no partner.
    for (int32_t I = 0; I < PointList->FPointCount; ++I)
        if (!IsNearPoint(PointList->FPointsMemory[I], Tolerance, PointsAndLines)) return false;
    return true;
}

}  // namespace tarvik
