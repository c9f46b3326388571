// Entity records as geometry: conversion to and from geometry records (WKB features), and the
// tests that drawing, identification and snapping run on a decoded record (within a box, point
// in area, touching a point or a segment).
//
// The tests walk the integer deltas as running sums; floating point is used only for distances
// and nearest points, and products of coordinate differences are formed in 128-bit integers or
// extended precision, so no grid coordinate can overflow them.
#include "storage/RTreeEntity.h"

#include "geometry/RoundToInteger.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cmath>

namespace tarvik {

using namespace rtree;

namespace rtree_entity_geometry {

// Grid values stay below 2^62 in magnitude, so that the difference of any two fits 64 bits; a
// coordinate beyond (or NaN, or a zero accuracy) is refused rather than rounded to nonsense.
inline int64_t RoundGrid(double v) {
    // Written as a negated less-than because comparisons with NaN are false; testing for >=
    // instead would let NaN through.
    if (!(std::fabs(v) < 0x1p62))
        throw EInvalidArgument("Coordinate out of the range of the spatial index");
    return RoundToInt64(v);
}

// Two doubles side by side, for arithmetic on a coordinate's X and Y at once.
typedef double TTwoDoubles __attribute__((vector_size(16)));

// Subtracting in long double keeps the difference of two large, close grid values, which a double
// could round away above 2^53.
inline double Dist(int64_t X, int64_t Y, long double NX, long double NY) {
    long double dx = (long double)X - NX, dy = (long double)Y - NY;
    return double(std::sqrt(dx * dx + dy * dy));
}

// The reach tests of a hit: a corner or vertex read from a damaged leaf may lie at the ends of
// the 64-bit grid, where adding the buffer or taking a difference would overflow; both are
// formed in 128 bits.
inline bool OutsideBuffered(int64_t V, int64_t Lo, int64_t Hi, int64_t Buf) {
    // The limits themselves are inside: with Lo 10, Hi 20 and Buf 3, the values 7 and 23 pass and
    // 6 is outside.
    return __int128(V) < __int128(Lo) - Buf || __int128(V) > __int128(Hi) + Buf;
}
inline bool FartherThan(int64_t A, int64_t B, int64_t Buf) {
    // A distance equal to Buf is still within reach, in agreement with OutsideBuffered.
    const __int128 D = __int128(A) - B;
    return (D < 0 ? -D : D) > Buf;
}

}  // namespace rtree_entity_geometry

using namespace rtree_entity_geometry;

// --- geometry records --------------------------------------------------------------------

void TREntity::FromWKB(const TWKBFeature& WKB, double Accuracy) {
    // Has to precede the setters below, because it clears the header and data flags they set.
    New();
    SetFeatureType(WKB.FeatureType & 7);
    // Without a positive id in the feature, the record keeps the Id it already had.
    if (WKB.FeatureId > 0) Id = WKB.FeatureId;
    TagX = RoundGrid(WKB.TagX / Accuracy);
    TagY = RoundGrid(WKB.TagY / Accuracy);
    TagZ = RoundGrid(WKB.TagZ / Accuracy);
    SetLabelStr(WKB.LabelStr);
    // Orientation is held in tenths, so 12.5 becomes 125; ToWKB divides by 10 again.
    SetOrientation(int32_t(RoundGrid(WKB.Orientation * 10)));
    const int32_t n = WKB.CoordinateCount;
    const bool area = FeatureType() > 1;
    const TWKBCoordinate* c = WKB.Coordinates.data();
    if (FeatureType() == 0) {
        // Each call replaces the point, so of several coordinates the last one stays.
        if (n > 0) AddCoordinate(RoundGrid(c[0].X / Accuracy), RoundGrid(c[0].Y / Accuracy), Byte(c[0].Flags & 3), 0, 0);
        for (int32_t i = 1; i < n; ++i)
            AddCoordinate(RoundGrid(c[i].X / Accuracy), RoundGrid(c[i].Y / Accuracy), Byte(c[i].Flags & 3), 0, 0);
        return;
    }
    // What AddCoordinate does for each vertex, in one walk: the first vertex's delta is its
    // offset from the lower corner, set once the corner is known, and a vertex that repeats one
    // starting an island or ending a run only passes its flags on.
    if (Deltas.size() < size_t(n) + 1) Deltas.resize(size_t(n) + 1);
    TDelta* d = Deltas.data();
    int32_t count = 0;
    int64_t firstX = 0, firstY = 0, lastX = 0, lastY = 0, minX = 0, minY = 0, maxX = 0, maxY = 0;
    for (int32_t i = 0; i < n;) {
        // An area's last source vertex repeats the start of its ring and is not stored; the tests
        // and ToWKB close the ring themselves.
        if (area && i == n - 1) break;
        Byte flags = c[i].Flags;
        int32_t step = 1;
        // If the next vertex closes a ring, this one takes over its flags and the closing one is
        // skipped. A ring A B C A with flags 0 0 0 1 is stored as A B C with flags 0 0 1.
        if (area && i + 1 < n && (c[i + 1].Flags & 1)) {
            flags = c[i + 1].Flags;
            step = 2;
        }
        flags &= 3;
        // Both divisions in one instruction, each quotient rounded as its own division's.
        const TTwoDoubles q = TTwoDoubles{c[i].X, c[i].Y} / Accuracy;
        const int64_t x = RoundGrid(q[0]), y = RoundGrid(q[1]);
        i += step;
        // The first delta is cleared, flags included; its offset has to wait until the minimum is
        // known after the loop.
        if (count == 0) {
            firstX = lastX = minX = maxX = x;
            firstY = lastY = minY = maxY = y;
            d[0] = TDelta{};
            count = 1;
            continue;
        }
        // Both values are below 2^62 in magnitude, so these subtractions cannot overflow.
        const int64_t dx = x - lastX, dy = y - lastY;
        if ((d[count - 1].Flags & 0xFE) != 0 && dx == 0 && dy == 0) {
            if (flags != 0) d[count - 1].Flags = flags;
            continue;
        }
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
        // Entries can still hold an earlier record's values, because New() does not clear Deltas;
        // dZ is therefore written even though it is zero here.
        TDelta& nd = d[count++];
        nd.Flags = flags;
        nd.dX = dx;
        nd.dY = dy;
        nd.dZ = 0;
        lastX = x;
        lastY = y;
    }
    // With nothing stored, as for an area of a single vertex, the box is left alone.
    if (count == 0) return;
    // For X values 10, 4, 12 the corner is 4 and the first delta 6, and the walk from the corner
    // starts at 10 again.
    d[0].dX = firstX - minX;
    d[0].dY = firstY - minY;
    TI64Box& b = BoundBox3D;
    b.X0 = minX;
    b.Y0 = minY;
    b.X1 = maxX;
    b.Y1 = maxY;
    b.Z0 = b.Z1 = 0;
    MinD = MaxD = 0;
    LastX = lastX;
    LastY = lastY;
    LastZ = 0;
    HasLast = true;
    // The count is set only after the whole walk, so a vertex refused by RoundGrid leaves a record
    // with no coordinates.
    CoordCount = count;
    SetHeaderBit(0x20, true);
    Changed();
}

void TREntity::ToWKB(TWKBFeature& WKB, double Accuracy) {
    NeedData();
    WKB.Clear();
    WKB.FeatureType = FeatureType();
    WKB.FeatureId = Id;
    WKB.LabelStr = FLabelStr;
    WKB.Orientation = FOrientation / 10.0;
    // The walk starts at the lower corner, and the first delta leads from there to the first
    // vertex. X and Y are scaled by Accuracy, Z by a fixed hundredth.
    double x = double(BoundBox3D.X0) * Accuracy, y = double(BoundBox3D.Y0) * Accuracy;
    double z = double(BoundBox3D.Z0) / 100;
    if (FeatureType() == 0) {
        WKB.AddCoordinate(x, y, z, 0, 3);
        return;
    }
    double fx = 0, fy = 0, fz = 0;
    bool partStart = true;
    for (int32_t i = 0; i < CoordCount; ++i) {
        const TDelta& d = Deltas[size_t(i)];
        x += double(d.dX) * Accuracy;
        y += double(d.dY) * Accuracy;
        z += double(d.dZ) / 100;
        if (partStart) {
            fx = x;
            fy = y;
            fz = z;
            partStart = false;
        }
        // Puts back the closing vertex that FromWKB left out and moves the flags onto it: A B C
        // with flags 0 0 1 becomes A B C A with flags 0 0 0 1. The last vertex closes its ring
        // even without the flag.
        if (FeatureType() > 1 && ((d.Flags & 1) || i == CoordCount - 1)) {
            WKB.AddCoordinate(x, y, z, 0, 0);
            WKB.AddCoordinate(fx, fy, fz, 0, d.Flags & 3);
            partStart = true;
        } else {
            WKB.AddCoordinate(x, y, z, 0, d.Flags & 3);
            if (d.Flags & 1) partStart = true;
        }
    }
}

// --- tests -------------------------------------------------------------------------------

bool TREntity::Within(const TI64Rect& Box) const {
    // Touching the edge of Box counts as within. Only the bounds are read, so the vertices need
    // not be decoded, and Z plays no part.
    return BoundBox3D.X0 >= Box.Left && BoundBox3D.Y0 >= Box.Top && BoundBox3D.X1 <= Box.Right &&
           BoundBox3D.Y1 <= Box.Bottom;
}

// Counts the edges met by a ray from the point towards larger Y; an odd count means inside. In the
// square (0,0) (10,0) (10,10) (0,10), the point (5,5) meets only the edge at Y = 10.
bool TREntity::Encloses(int64_t X, int64_t Y) {
    NeedData();
    if (CoordCount <= 1 || FeatureType() <= 1) return false;
    const TI64Box& B = BoundBox3D;
    if (X < B.X0 || X > B.X1 || Y < B.Y0 || Y > B.Y1) return false;
    int crossings = 0;
    bool runLeft = false, runRight = false;
    auto edge = [&](int64_t px, int64_t py, int64_t qx, int64_t qy) {
        int64_t xmin = std::min(px, qx), xmax = std::max(px, qx);
        int64_t ymin = std::min(py, qy), ymax = std::max(py, qy);
        bool cand = false;
        if (ymax >= Y && xmin <= X && X <= xmax) {
            // An edge lying wholly at or above Y is met without working out where. Only one that
            // straddles Y needs its height at X.
            if (ymin >= Y) {
                cand = true;
            } else if (qx != px) {
                // The product is formed in 128 bits. For the edge (0,0) to (10,20) at X = 5, yAt
                // is 100 / 10 = 10, so the edge counts for Y = 8 but not for Y = 12.
                __int128 num = (__int128(X) - px) * (__int128(qy) - py);
                __int128 yAt = __int128(py) + num / (__int128(qx) - px);
                cand = yAt >= Y;
            }
        }
        if (!cand) {
            // A missed edge ends the run, so the next edge that is met counts afresh.
            runLeft = runRight = false;
            return;
        }
        // Successive met edges with the same direction share a vertex exactly at X and count once.
        // Going (10,10), (5,10), (0,10) above X = 5 is one crossing, while a turn back at X counts
        // twice and leaves the parity unchanged. Vertical edges get a direction from their Y
        // order.
        bool left = qx < px || (qx == px && py < qy);
        if (!(left ? runLeft : runRight)) ++crossings;
        runLeft = left;
        runRight = !left;
    };
    int64_t x = B.X0, y = B.Y0, fx = 0, fy = 0, px = 0, py = 0;
    bool ringStart = true;
    for (int32_t i = 0; i < CoordCount; ++i) {
        const TDelta& d = Deltas[size_t(i)];
        x += d.dX;
        y += d.dY;
        if (ringStart) {
            fx = x;
            fy = y;
            // A run must not carry over from the previous ring, whose edges do not join this one.
            runLeft = runRight = false;
            ringStart = false;
        } else {
            edge(px, py, x, y);
        }
        if ((d.Flags & 1) || i == CoordCount - 1) {
            edge(x, y, fx, fy);
            ringStart = true;
        }
        px = x;
        py = y;
    }
    // All rings share one count, so a point in a hole crosses the outer ring and the hole's ring,
    // which is even and therefore outside.
    return (crossings & 1) != 0;
}

// With a radius of zero the full test below stops at the first hit and leaves the nearest-point
// outputs unused.
bool TREntity::Touches(int64_t X, int64_t Y, int64_t XBuf, int64_t YBuf) {
    int64_t tx, ty;
    double td = 0;
    int32_t ti;
    return Touches(X, Y, XBuf, YBuf, 0, tx, ty, td, ti);
}

bool TREntity::Touches(int64_t X, int64_t Y, int64_t XBuf, int64_t YBuf, int64_t Rad,
                       int64_t& TouchX, int64_t& TouchY, double& TouchDist, int32_t& TouchIdx) {
    NeedData();
    const TI64Box& B = BoundBox3D;
    if (CoordCount <= 0) return false;
    if (OutsideBuffered(X, B.X0, B.X1, XBuf) || OutsideBuffered(Y, B.Y0, B.Y1, YBuf)) return false;
    if (FeatureType() == 0) {
        // For a point the caller's TouchDist is the distance to beat, so it must be set on entry
        // when Rad is positive; lines and areas start from Rad instead.
        if (Rad > 0) {
            double d = Dist(X, Y, B.X0, B.Y0);
            if (TouchDist <= d) return false;
            TouchX = B.X0;
            TouchY = B.Y0;
            TouchDist = d;
            TouchIdx = 0;
        }
        return true;
    }
    TouchX = TouchY = 0;
    TouchIdx = 0;
    TouchDist = double(Rad);
    bool touched = false;
    // Vertex pass.
    int64_t x = B.X0, y = B.Y0;
    for (int32_t i = 0; i < CoordCount; ++i) {
        x += Deltas[size_t(i)].dX;
        y += Deltas[size_t(i)].dY;
        if (!FartherThan(X, x, XBuf) && !FartherThan(Y, y, YBuf)) {
            // Without a radius any hit answers the question; with one, the walk goes on to look
            // for a nearer vertex.
            if (Rad <= 0) return true;
            double d = Dist(X, Y, x, y);
            if (d < TouchDist) {
                TouchX = x;
                TouchY = y;
                TouchDist = d;
                TouchIdx = i - 1;
                touched = true;
            }
        }
    }
    // Segment pass.
    auto edge = [&](int64_t px, int64_t py, int64_t qx, int64_t qy, int32_t idx) -> bool {
        if (OutsideBuffered(X, std::min(px, qx), std::max(px, qx), XBuf) ||
            OutsideBuffered(Y, std::min(py, qy), std::max(py, qy), YBuf))
            return false;
        long double dx = (long double)qx - px, dy = (long double)qy - py;
        // t is the projection onto the segment scaled by L, so the foot lies on the segment for t
        // from 0 to L. For (0,0) to (10,0) and the point (4,3), t is 40 and L is 100, giving the
        // foot (4,0) at distance 3.
        long double t = ((long double)X - px) * dx + ((long double)Y - py) * dy;
        long double L = dx * dx + dy * dy;
        // A foot beyond either end is left to the vertex pass. The L == 0 test keeps a segment of
        // no length from dividing by zero.
        if (t < 0 || L == 0 || t > L) return false;
        long double nx = px + t / L * dx, ny = py + t / L * dy;
        if (std::fabs((long double)X - nx) > XBuf || std::fabs((long double)Y - ny) > YBuf)
            return false;
        if (Rad > 0) {
            double d = Dist(X, Y, nx, ny);
            if (d < TouchDist) {
                TouchX = std::llround(double(nx));
                TouchY = std::llround(double(ny));
                TouchDist = d;
                TouchIdx = -idx;
            }
        }
        return true;
    };
    x = B.X0;
    y = B.Y0;
    int64_t px = 0, py = 0, fx = 0, fy = 0;
    bool partStart = true;
    for (int32_t i = 0; i < CoordCount; ++i) {
        const TDelta& d = Deltas[size_t(i)];
        x += d.dX;
        y += d.dY;
        // The first vertex of a part gets no edge, so separate parts are not joined to each other.
        if (partStart) {
            fx = x;
            fy = y;
            partStart = false;
        } else if (edge(px, py, x, y, i)) {
            if (Rad <= 0) return true;
            touched = true;
        }
        // Bit 0 ends a part. For an area, the edge back to the part's first vertex is tested here
        // because that vertex is not stored twice.
        if (d.Flags & 1) {
            if (FeatureType() > 1 && edge(x, y, fx, fy, i)) {
                if (Rad <= 0) return true;
                touched = true;
            }
            partStart = true;
        }
        px = x;
        py = y;
    }
    return touched;
}

// Vertices are tried against Point and edges against Line, each with its own buffers and radius.
// Without Snap the first hit ends the walk; with Snap the whole record is walked and each hit
// narrows its search.
bool TREntity::Touches(int64_t X, int64_t Y, TRTreeOptSearch& Point, TRTreeOptSearch& Line,
                       bool Snap, int32_t FCId) {
    NeedData();
    const TI64Box& B = BoundBox3D;
    if (CoordCount <= 0) return false;
    if (OutsideBuffered(X, B.X0, B.X1, Point.XBuf) || OutsideBuffered(Y, B.Y0, B.Y1, Point.YBuf)) return false;
    auto vertex = [&](int64_t vx, int64_t vy, int32_t k) -> bool {
        if (FartherThan(X, vx, Point.XBuf) || FartherThan(Y, vy, Point.YBuf)) return false;
        double d = Dist(X, Y, vx, vy);
        // A radius of zero or less sets no distance limit; otherwise a hit must be strictly nearer
        // than the radius.
        if (Point.Radius > 0 && d >= double(Point.Radius)) return false;
        Point.FoundX = vx;
        Point.FoundY = vy;
        Point.Distance = d;
        Point.FoundIndex = k;
        // Shrinking the radius and buffers makes later candidates beat this one, also in other
        // records tested with the same search. A hit at distance 4.6 leaves a radius of 5. One
        // nearer than half a unit leaves 0, after which the zero buffers admit only the exact grid
        // position.
        if (Snap) {
            Point.Radius = std::llround(d);
            Point.XBuf = Point.YBuf = Point.Radius;
            Point.FoundId = Id;
            Point.FoundFCId = FCId;
        }
        return true;
    };
    auto edge = [&](int64_t px, int64_t py, int64_t qx, int64_t qy, int32_t k) -> bool {
        if (OutsideBuffered(X, std::min(px, qx), std::max(px, qx), Line.XBuf) ||
            OutsideBuffered(Y, std::min(py, qy), std::max(py, qy), Line.YBuf))
            return false;
        __int128 dx = __int128(qx) - px, dy = __int128(qy) - py;
        long double t = (long double)(__int128(X) - px) * (long double)dx +
                        (long double)(__int128(Y) - py) * (long double)dy;
        long double L = (long double)dx * (long double)dx + (long double)dy * (long double)dy;
        if (t < 0 || L == 0 || t > L) return false;
        // The foot is cut to the grid towards p, and both checks below use that cut position. For
        // (0,0) to (10,5) and the point (4,4), t is 60 and L is 125; the offsets 4.8 and 2.4
        // become (4,2), at distance 2.
        int64_t nx = px + int64_t(std::trunc((long double)dx * t / L));
        int64_t ny = py + int64_t(std::trunc((long double)dy * t / L));
        if (FartherThan(X, nx, Line.XBuf) || FartherThan(Y, ny, Line.YBuf)) return false;
        double d = Dist(X, Y, nx, ny);
        if (Line.Radius > 0 && d >= double(Line.Radius)) return false;
        Line.FoundX = nx;
        Line.FoundY = ny;
        Line.Distance = d;
        // The negated number of the vertex the edge runs to; a ring's closing edge takes the
        // number of the ring's last vertex. Vertex hits are reported as plain, non-negative
        // numbers.
        Line.FoundIndex = -k;
        if (Snap) {
            Line.Radius = std::llround(d);
            Line.XBuf = Line.YBuf = Line.Radius;
            Line.FoundId = Id;
            Line.FoundFCId = FCId;
        }
        return true;
    };
    if (FeatureType() == 0) return vertex(B.X0, B.Y0, 0);
    bool touched = false;
    int64_t x = B.X0, y = B.Y0, px = 0, py = 0, fx = 0, fy = 0;
    bool partStart = true;
    for (int32_t k = 0; k < CoordCount; ++k) {
        const TDelta& d = Deltas[size_t(k)];
        x += d.dX;
        y += d.dY;
        if (partStart) {
            fx = x;
            fy = y;
            partStart = false;
        } else {
            // A vertex is tested once the walk has moved on to the next, or at the flag that ends
            // its part. The |= operator does not short-circuit, so under Snap later candidates
            // still get their chance after a hit.
            touched |= vertex(px, py, k - 1);
            if (touched && !Snap) return true;
            touched |= edge(px, py, x, y, k);
            if (touched && !Snap) return true;
        }
        if (d.Flags & 1) {
            touched |= vertex(x, y, k);
            if (touched && !Snap) return true;
            if (FeatureType() >= 2) touched |= edge(x, y, fx, fy, k);
            if (touched && !Snap) return true;
            partStart = true;
        }
        px = x;
        py = y;
    }
    return touched;
}

bool TREntity::Touches(const TI64Line3& Line, double W0, double W1, TI64Point3& NearPoint,
                       int32_t& PointIndex, double& Dist) {
    NeedData();
    Dist = 1e100;
    // The reach changes evenly from W0 at the origin to W1 at the destination. The box tests use
    // the larger one, so they cannot drop an edge that the exact test would accept.
    long double W = std::max(W0, W1);
    const TI64Box& B = BoundBox3D;
    long double lmin[3], lmax[3];
    for (int k = 0; k < 3; ++k) {
        lmin[k] = std::min(Line.Origin[k], Line.Destination[k]);
        lmax[k] = std::max(Line.Origin[k], Line.Destination[k]);
        if ((long double)B.MinV[k] - W > lmax[k] || (long double)B.MaxV[k] + W < lmin[k]) return false;
    }
    long double u[3];
    // The edge and offset vectors are divided by the same 100, so the factor cancels out of s and
    // t but not out of D and its limit.
    for (int k = 0; k < 3; ++k) u[k] = ((long double)Line.Destination[k] - Line.Origin[k]) / 100;
    bool found = false;
    auto edge = [&](const int64_t p[3], const int64_t q[3], int32_t k) -> bool {
        for (int a = 0; a < 3; ++a) {
            long double emin = std::min(p[a], q[a]), emax = std::max(p[a], q[a]);
            if (emin - W > lmax[a] || emax + W < lmin[a]) return false;
        }
        long double v[3], w[3];
        for (int a = 0; a < 3; ++a) {
            v[a] = ((long double)q[a] - p[a]) / 100;
            w[a] = ((long double)Line.Origin[a] - p[a]) / 100;
        }
        auto dot = [](const long double* x, const long double* y) {
            return x[0] * y[0] + x[1] * y[1] + x[2] * y[2];
        };
        long double a = dot(u, u), b = dot(u, v), c = dot(v, v);
        long double D = a * c - b * b;
        // D is the squared length of the cross product of u and v. It nears zero for parallel
        // lines or a very short edge, where s and t would be meaningless.
        if (D <= 1) return false;
        long double vw = dot(v, w), uw = dot(u, w);
        // s and t place the closest points on the edge and on the line. Edge (0,0,0) to (1000,0,0)
        // against the line (500,-1000,30) to (500,1000,30) gives D = 40000 and s = t = 0.5, so the
        // points are (500,0,0) and (500,0,30), 30 apart.
        long double s = (a * vw - b * uw) / D;
        // Only a closest point strictly between the edge's ends counts; the negated form also
        // refuses NaN.
        if (!(s > 0 && s < 1)) return false;
        long double t = (b * vw - c * uw) / D;
        int64_t pe[3], pl[3];
        long double d2 = 0;
        for (int ax = 0; ax < 3; ++ax) {
            pe[ax] = std::llround(double(p[ax] + s * ((long double)q[ax] - p[ax])));
            pl[ax] = std::llround(double(Line.Origin[ax] +
                                         t * ((long double)Line.Destination[ax] - Line.Origin[ax])));
            long double d = (long double)pe[ax] - pl[ax];
            d2 += d * d;
        }
        double dist = double(std::sqrt(d2));
        // The reach at t is interpolated: with W0 = 10, W1 = 20 and t = 0.25 it is 12.5, and the
        // distance must be below that.
        if (!(dist < W0 + double(t) * (W1 - W0))) return false;
        if (dist < Dist) {
            Dist = dist;
            NearPoint = TI64Point3{pe[0], pe[1], pe[2]};
            PointIndex = -k;
        }
        return true;
    };
    int64_t cur[3] = {B.X0, B.Y0, B.Z0}, prev[3] = {0, 0, 0}, first[3] = {0, 0, 0};
    bool partStart = true;
    // The walk stops at the first edge within reach, so the results describe that edge, even if a
    // later one lies nearer.
    for (int32_t k = 0; k < CoordCount && !found; ++k) {
        const TDelta& d = Deltas[size_t(k)];
        cur[0] += d.dX;
        cur[1] += d.dY;
        cur[2] += d.dZ;
        if (partStart) {
            std::copy(cur, cur + 3, first);
            partStart = false;
        } else if (edge(prev, cur, k)) {
            found = true;
        }
        if (!found && (d.Flags & 1)) {
            // The closing edge is numbered k + 1, which keeps it apart from the edge that arrived
            // at vertex k.
            if (FeatureType() > 1 && edge(cur, first, k + 1)) found = true;
            partStart = true;
        }
        std::copy(cur, cur + 3, prev);
    }
    return found;
}

}  // namespace tarvik
