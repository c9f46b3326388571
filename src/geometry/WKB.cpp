#include "geometry/WKB.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <new>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarvik {

namespace wkb_detail {
void PlaneMetrics(TWKBFeature& F, bool WithLength);
}  // namespace wkb_detail

void TWKBFeature::GrowCoordinates() {
    const size_t NewSize = CoordinateCount * 2 > 30 ? size_t(CoordinateCount) * 2 : 32;
    Coordinates.resize(NewSize);
}

void TWKBFeature::StartRun(int32_t Index, int Flags) {
    if (Flags == wkbIslandStart) {
        // An island before any part belongs to no part.
        if (PartCount > 0) {
            ++IslandIndex;
            auto& Islands = IslandIndices[PartCount - 1];
            Islands.resize(IslandIndex + 1);
            Islands[IslandIndex] = TWKBPart{Index, 0};
        }
        return;
    }
    if (size_t(PartCount) >= PartIndices.size()) {
        const size_t NewSize = PartCount * 2 > 6 ? size_t(PartCount) * 2 : 8;
        PartIndices.resize(NewSize);
        IslandIndices.resize(NewSize);
    }
    PartIndices[PartCount] = TWKBPart{Index, 0};
    IslandIndices[PartCount].clear();
    ++PartCount;
    IslandIndex = -1;
}

void TWKBFeature::SetCoordinate(int32_t Index, double X, double Y, double Z, double M) {
    assert(Index >= 0 && Index < CoordinateCount && "WKB: SetCoordinate index out of range");
    TWKBCoordinate& C = Coordinates[Index];
    C.X = X;
    C.Y = Y;
    C.Z = Z;
    C.M = M;
    if (CoordinateCount == 1) {
        MinX = MaxX = X;
        MinY = MaxY = Y;
        MinZ = MaxZ = Z;
        MinM = MaxM = M;
    }
}

void TWKBFeature::InsertCoordinate(int32_t Index, double X, double Y, double Z, double M) {
    assert(Index >= 0 && Index <= CoordinateCount && "WKB: InsertCoordinate index out of range");
    if (size_t(CoordinateCount) >= Coordinates.size()) GrowCoordinates();
    std::copy_backward(Coordinates.begin() + Index, Coordinates.begin() + CoordinateCount,
                       Coordinates.begin() + CoordinateCount + 1);
    Coordinates[Index] = TWKBCoordinate{X, Y, Z, M, 0};
    if (CoordinateCount == 0) {
        MinX = MaxX = X;
        MinY = MaxY = Y;
        MinZ = MaxZ = Z;
        MinM = MaxM = M;
    } else {
        MinX = std::min(MinX, X);
        MaxX = std::max(MaxX, X);
        MinY = std::min(MinY, Y);
        MaxY = std::max(MaxY, Y);
        MinZ = std::min(MinZ, Z);
        MaxZ = std::max(MaxZ, Z);
        MinM = std::min(MinM, M);
        MaxM = std::max(MaxM, M);
    }
    ++CoordinateCount;
    // Runs after the insertion point move up; the run that ends at or holds it grows. Islands
    // follow the same rule as first rings so that their counts keep covering their rings.
    auto Shift = [Index](TWKBPart& R) {
        if (R.StartIndex >= Index)
            ++R.StartIndex;
        else if (R.StartIndex + R.Count >= Index)
            ++R.Count;
    };
    for (int32_t P = 0; P < PartCount; ++P) {
        Shift(PartIndices[P]);
        for (TWKBPart& I : IslandIndices[P]) Shift(I);
    }
}

void TWKBFeature::DeleteCoordinate(int32_t Index) {
    assert(Index >= 0 && Index < CoordinateCount && "WKB: DeleteCoordinate index out of range");
    std::copy(Coordinates.begin() + Index + 1, Coordinates.begin() + CoordinateCount,
              Coordinates.begin() + Index);
    --CoordinateCount;
    // Only the run that holds the coordinate shrinks; the runs after it move down.
    auto Shift = [Index](TWKBPart& R) {
        if (R.StartIndex > Index)
            --R.StartIndex;
        else if (Index < R.StartIndex + R.Count)
            --R.Count;
    };
    for (int32_t P = 0; P < PartCount; ++P) {
        Shift(PartIndices[P]);
        for (TWKBPart& I : IslandIndices[P]) Shift(I);
    }
}

void TWKBFeature::UndoAdd() {
    if (CoordinateCount > 0) --CoordinateCount;
}

void TWKBFeature::Clear() {
    CoordinateCount = 0;
    PartCount = 0;
    Orientation = 0;
    TagX = TagY = TagZ = StartM = 0;
    FeatureId = 0;
    LabelStr.clear();
    Is3D = false;
    HasM = false;
}

namespace {

// Every field of a record but its coordinate, part and island arrays as in a new record. Field
// by field: a walk renews its record for every row, and making the record anew in place costs
// more than reading a short geometry. Every field of the class is here or, for the three arrays
// that are room, in Renew.
void RenewRecordFields(TWKBFeature& F) {
    F.FirstCoord = false;
    F.IslandIndex = 0;
    F.Deltas.clear();
    F.Cs.clear();
    F.Zs.clear();
    F.Ms.clear();
    F.Parts.clear();
    F.FeatureId = 0;
    F.LabelStr.clear();
    F.Key1.clear();
    F.Orientation = 0;
    F.FeatureType = 0;
    F.MultiPoint = F.Is3D = F.HasM = F.HasAlt = F.HasMeasure = false;
    F.CoordinateCount = 0;
    F.PlaneCoords.clear();
    F.MinX = F.MaxX = F.MinY = F.MaxY = F.MinZ = F.MaxZ = F.MinM = F.MaxM = 0;
    F.TagX = F.TagY = F.TagZ = 0;
    F.StartM = 0;
    F.CalcArea = F.CalcLength = 0;
    F.CentroidX = F.CentroidY = 0;
    F.PartCount = 0;
    F.KeepClosedAsLine = false;
}

}  // namespace

void TWKBFeature::Renew() {
    RenewRecordFields(*this);
    Coordinates.clear();
    PartIndices.clear();
    IslandIndices.clear();
}

void TWKBFeature::RenewKeepingRoom() {
    // Only the runs up to PartCount can hold islands: StartRun empties a part's islands as it
    // reaches the part again.
    for (int32_t part = 0; part < PartCount && size_t(part) < IslandIndices.size(); ++part)
        IslandIndices[size_t(part)].clear();
    RenewRecordFields(*this);
}

void TWKBFeature::Clone(const TWKBFeature& Source) {
    if (&Source == this) return;
    FeatureId = Source.FeatureId;
    LabelStr = Source.LabelStr;
    Key1 = Source.Key1;
    Orientation = Source.Orientation;
    FeatureType = Source.FeatureType;
    MultiPoint = Source.MultiPoint;
    Is3D = Source.Is3D;
    HasM = Source.HasM;
    HasAlt = Source.HasAlt;
    HasMeasure = Source.HasMeasure;
    CoordinateCount = Source.CoordinateCount;
    Coordinates.assign(Source.Coordinates.begin(), Source.Coordinates.begin() + CoordinateCount);
    MinX = Source.MinX; MaxX = Source.MaxX; MinY = Source.MinY; MaxY = Source.MaxY;
    MinZ = Source.MinZ; MaxZ = Source.MaxZ; MinM = Source.MinM; MaxM = Source.MaxM;
    TagX = Source.TagX; TagY = Source.TagY; TagZ = Source.TagZ; StartM = Source.StartM;
    CalcArea = Source.CalcArea;
    CalcLength = Source.CalcLength;
    CentroidX = Source.CentroidX;
    CentroidY = Source.CentroidY;
    PartCount = Source.PartCount;
    PartIndices.assign(Source.PartIndices.begin(), Source.PartIndices.begin() + PartCount);
    IslandIndices.assign(Source.IslandIndices.begin(), Source.IslandIndices.begin() + PartCount);
    KeepClosedAsLine = Source.KeepClosedAsLine;
    FirstCoord = Source.FirstCoord;
    IslandIndex = Source.IslandIndex;
}

void TWKBFeature::CalcMinMax() {
    if (CoordinateCount == 0) return;
    const TWKBCoordinate& F = Coordinates[0];
    MinX = MaxX = F.X;
    MinY = MaxY = F.Y;
    MinZ = MaxZ = F.Z;
    MinM = MaxM = F.M;
    for (int32_t I = 1; I < CoordinateCount; ++I) {
        const TWKBCoordinate& C = Coordinates[I];
        MinX = std::min(MinX, C.X); MaxX = std::max(MaxX, C.X);
        MinY = std::min(MinY, C.Y); MaxY = std::max(MaxY, C.Y);
        MinZ = std::min(MinZ, C.Z); MaxZ = std::max(MaxZ, C.Z);
        MinM = std::min(MinM, C.M); MaxM = std::max(MaxM, C.M);
    }
}

int32_t TWKBFeature::GetPartVertexCount(int32_t Index) const {
    for (int32_t P = 0; P < PartCount; ++P) {
        Index -= PartIndices[P].Count;
        if (Index < 0) return PartIndices[P].Count;
    }
    return 0;
}

bool TWKBFeature::IsClosed() const {
    if (PartCount == 0) return false;
    auto RunClosed = [this](const TWKBPart& R) {
        if (R.Count < 3) return false;
        return SameWKBCoordinate(Coordinates[R.StartIndex + R.Count - 1], Coordinates[R.StartIndex]);
    };
    for (int32_t P = 0; P < PartCount; ++P) {
        if (!RunClosed(PartIndices[P])) return false;
        for (const TWKBPart& I : IslandIndices[P])
            if (!RunClosed(I)) return false;
    }
    return true;
}

void TWKBFeature::ClosePolygon() {
    if (CoordinateCount <= 2) return;
    const TWKBCoordinate F = Coordinates[0];
    if (SameWKBCoordinate(Coordinates[CoordinateCount - 1], F)) return;
    AddCoordinate(F.X, F.Y, F.Z, F.M, wkbGeometryEnd, false);
}

void TWKBFeature::TagIsFirst() {
    if (CoordinateCount == 0) {
        TagX = TagY = TagZ = StartM = 0;
        return;
    }
    const TWKBCoordinate& F = Coordinates[0];
    TagX = F.X;
    TagY = F.Y;
    TagZ = F.Z;
    StartM = F.M;
}

void TWKBFeature::TagIsCentroid() {
    if (CoordinateCount == 0) {
        TagX = TagY = TagZ = StartM = 0;
        return;
    }
    const double Area = CalcArea, Length = CalcLength;
    wkb_detail::PlaneMetrics(*this, false);  // the metrics are put back as they were
    CalcArea = Area;
    CalcLength = Length;
    TagX = CentroidX;
    TagY = CentroidY;
    TagZ = Coordinates[0].Z;
    StartM = Coordinates[0].M;
}

void TWKBFeature::TagIsDefault() {
    if (FeatureType <= 0)
        TagIsFirst();
    else
        TagIsCentroid();
}

void TWKBFeature::CalcMetrics(TCoordinateType CoordinateType) {
    if (CoordinateType == ctSpherical)
        CalcGeodesicMetrics();
    else
        CalcPlaneMetrics();
}

namespace wkb_detail {

// The plane metrics and centroid of F; without WithLength an area's perimeter is not summed
// (its centroid does not depend on it) and CalcLength is left 0.
void PlaneMetrics(TWKBFeature& F, bool WithLength) {
    F.CalcArea = 0;
    F.CalcLength = 0;
    const int32_t CoordinateCount = F.CoordinateCount;
    if (CoordinateCount == 0) return;
    const TWKBCoordinate* C = F.Coordinates.data();
    double &CentroidX = F.CentroidX, &CentroidY = F.CentroidY;
    if (F.FeatureType == Ord(TFeatureType5::ft5Points)) {
        CentroidX = C[0].X;
        CentroidY = C[0].Y;
        return;
    }
    long double Length = 0, A2 = 0, Sx = 0, Sy = 0;
    const bool Area = F.FeatureType >= Ord(TFeatureType5::ft5Polygons);
    WithLength = WithLength || !Area;
    // The edges' lengths first, in a pass of their own: the sums below then call no function
    // and keep their running values in registers, and a line's walk to its middle reads them
    // again instead of measuring its edges twice.
    thread_local std::vector<double> EdgeLengths;
    std::vector<double>& Edges = EdgeLengths;
    if (Edges.size() > (size_t(1) << 16) && size_t(CoordinateCount) <= (size_t(1) << 16))
        std::vector<double>().swap(Edges);  // a record of unusual size does not keep its room
    if (WithLength) {
        if (Edges.size() < size_t(CoordinateCount)) Edges.resize(size_t(CoordinateCount));
        for (int32_t I = 0; I + 1 < CoordinateCount; ++I)
            if (!(C[I].Flags & 1)) Edges[size_t(I)] = std::hypot(C[I + 1].X - C[I].X, C[I + 1].Y - C[I].Y);
    }
    for (int32_t I = 0; I + 1 < CoordinateCount; ++I) {
        if (C[I].Flags & 1) continue;
        const TWKBCoordinate &P = C[I], &Q = C[I + 1];
        if (WithLength) Length += Edges[size_t(I)];
        if (Area) {
            A2 += (long double)(P.X + Q.X) * (Q.Y - P.Y);
            const long double Cr = (long double)P.X * Q.Y - (long double)Q.X * P.Y;
            Sx += (P.X + Q.X) * Cr;
            Sy += (P.Y + Q.Y) * Cr;
        }
    }
    F.CalcLength = double(Length);
    if (F.FeatureType == Ord(TFeatureType5::ft5Lines)) {
        const long double Half = Length / 2;
        CentroidX = C[0].X;
        CentroidY = C[0].Y;
        if (Half < 1e-10) return;
        long double Sum = 0;
        for (int32_t I = 0; I + 1 < CoordinateCount; ++I) {
            if (C[I].Flags & 1) continue;
            const TWKBCoordinate &P = C[I], &Q = C[I + 1];
            const double Edge = Edges[size_t(I)];
            Sum += Edge;
            if (Sum >= Half) {
                const double Part = Edge > 0 ? double(1 - (Sum - Half) / Edge) : 0;
                CentroidX = P.X + (Q.X - P.X) * Part;
                CentroidY = P.Y + (Q.Y - P.Y) * Part;
                return;
            }
        }
        return;
    }
    F.CalcArea = double(std::fabs(A2 / 2));
    if (F.CalcArea >= 1e-10) {
        CentroidX = double(Sx / (3 * A2));
        CentroidY = double(Sy / (3 * A2));
        if (!F.Encloses(CentroidX, CentroidY)) {
            int32_t Index;
            F.Snap(CentroidX, CentroidY, Index, 0);
        }
    } else {
        CentroidX = C[0].X;
        CentroidY = C[0].Y;
    }
}

}  // namespace wkb_detail

void TWKBFeature::CalcPlaneMetrics() { wkb_detail::PlaneMetrics(*this, true); }

namespace wkb_detail {

// Edges spanning at most this (radians, about 100 km) in both latitude and longitude are
// measured by the series below instead of the library's sine, cosine and arc tangent.
constexpr double ShortEdge = 1.0 / 64;

// Two doubles side by side: the series of short edges run on two edges at once, each lane
// through the very operations, in the same order, that one edge alone goes through, so that
// either way gives the same bits.
typedef double TTwoDoubles __attribute__((vector_size(16)));

inline double Sqrt(double V) { return std::sqrt(V); }
inline TTwoDoubles Sqrt(TTwoDoubles V) {
#if defined(__SSE2__)
    return _mm_sqrt_pd(V);
#else
    return TTwoDoubles{std::sqrt(V[0]), std::sqrt(V[1])};
#endif
}

// sin x, 1 - cos x and atan x by their series, for |x| up to ShortEdge (atan: up to the angle
// of a short edge, below 0.023). The first term left out is below 1e-18 of the result there,
// so each is as exact as the library's function; 1 - cos x keeps the relative precision that
// the cosine itself loses for small x.
template <typename T>
inline T SinSmall(T X) {
    const T X2 = X * X;
    return X + X * X2 * (-1.0 / 6 + X2 * (1.0 / 120 + X2 * (-1.0 / 5040)));
}
template <typename T>
inline T VersineSmall(T X) {
    const T X2 = X * X;
    return X2 * (0.5 + X2 * (-1.0 / 24 + X2 * (1.0 / 720 + X2 * (-1.0 / 40320))));
}
template <typename T>
inline T AtanSmall(T V) {
    const T V2 = V * V;
    return V + V * V2 * (-1.0 / 3 + V2 * (1.0 / 5 + V2 * (-1.0 / 7 + V2 * (1.0 / 9 + V2 * (-1.0 / 11)))));
}

// The area term of an edge from latitude and longitude (radians) 1 to 2, and its central
// angle by the series. The central angle goes through its tangent rather than the arc cosine
// of its cosine: the same angle, but exact for edges of a few metres, where the arc cosine
// loses half the digits. The tangent's numerator is formed from the sine of the latitude
// difference and 1 - cos of the longitude difference, which do not cancel as the products of
// the latitudes' sines and cosines do.
template <typename T>
inline void ShortEdgeTerms(T L1, T P1, T L2, T P2, T SinP1, T CosP1, T SinP2, T CosP2, T& Angle, T& Area) {
    const T DL = L2 - L1, DP = P2 - P1;
    Area = DL * (2.0 + SinP1 + SinP2);
    const T Vers = VersineSmall(DL);
    const T A = CosP2 * SinSmall(DL);
    const T B = SinSmall(DP) + SinP1 * CosP2 * Vers;
    const T Cos = SinP1 * SinP2 + CosP1 * CosP2 * (1.0 - Vers);
    Angle = AtanSmall(Sqrt(A * A + B * B) / Cos);
}

}  // namespace wkb_detail

void TWKBFeature::CalcGeodesicMetrics() {
    using namespace wkb_detail;
    CalcArea = 0;
    CalcLength = 0;
    if (FeatureType == Ord(TFeatureType5::ft5Points) || CoordinateCount == 0) return;
    constexpr double R = 6378137.0;
    constexpr double D2R = M_PI / 180;
    const TWKBCoordinate* C = Coordinates.data();
    const bool Area = FeatureType >= Ord(TFeatureType5::ft5Polygons);
    // Passes: each vertex's longitude and latitude in radians and the sine and cosine of the
    // latitude (they serve the edge ending there and the one starting there); every pair of
    // consecutive vertices as a short edge, two at a time; the edges that are not short by
    // the library's functions; then the sums, in edge order, in extended precision. Only the
    // first and third call functions, so the sums stay in registers instead of going through
    // memory at every edge.
    thread_local std::vector<TPoint2D> VertexRadians, LatitudeSinCos, EdgeTerms;
    std::vector<TPoint2D>& Rad = VertexRadians;
    std::vector<TPoint2D>& SinCos = LatitudeSinCos;
    std::vector<TPoint2D>& Terms = EdgeTerms;
    const size_t N = size_t(CoordinateCount);
    if (SinCos.size() < N) {
        Rad.resize(N);
        SinCos.resize(N);
        Terms.resize(N);
    }
    // A latitude that repeats, bit for bit, the one before, or a ring's last that repeats its
    // first (as a closed ring's always does), takes their sine and cosine.
    int32_t RingStart = 0;
    for (int32_t I = 0; I < CoordinateCount; ++I) {
        const uint64_t Y = std::bit_cast<uint64_t>(C[I].Y);
        Rad[size_t(I)] = TPoint2D{C[I].X * D2R, C[I].Y * D2R};
        if (I > 0 && Y == std::bit_cast<uint64_t>(C[I - 1].Y)) {
            SinCos[size_t(I)] = SinCos[size_t(I) - 1];
        } else if ((C[I].Flags & 1) && I > RingStart && Y == std::bit_cast<uint64_t>(C[RingStart].Y)) {
            SinCos[size_t(I)] = SinCos[size_t(RingStart)];
        } else {
            const double P = Rad[size_t(I)].y;
            SinCos[size_t(I)] = TPoint2D{std::sin(P), std::cos(P)};
        }
        if (C[I].Flags & 1) RingStart = I + 1;
    }
    // Terms[I] is the edge from vertex I to I + 1 (central angle, area term), also where I ends
    // a ring: those are never summed.
    const TPoint2D* V = Rad.data();
    const TPoint2D* SC = SinCos.data();
    size_t I = 0;
    for (; I + 2 < N; I += 2) {
        TTwoDoubles Angle, AreaTerm;
        ShortEdgeTerms(TTwoDoubles{V[I].x, V[I + 1].x}, TTwoDoubles{V[I].y, V[I + 1].y},
                       TTwoDoubles{V[I + 1].x, V[I + 2].x}, TTwoDoubles{V[I + 1].y, V[I + 2].y},
                       TTwoDoubles{SC[I].x, SC[I + 1].x}, TTwoDoubles{SC[I].y, SC[I + 1].y},
                       TTwoDoubles{SC[I + 1].x, SC[I + 2].x}, TTwoDoubles{SC[I + 1].y, SC[I + 2].y}, Angle, AreaTerm);
        Terms[I] = TPoint2D{Angle[0], AreaTerm[0]};
        Terms[I + 1] = TPoint2D{Angle[1], AreaTerm[1]};
    }
    if (I + 1 < N)
        ShortEdgeTerms(V[I].x, V[I].y, V[I + 1].x, V[I + 1].y, SC[I].x, SC[I].y, SC[I + 1].x, SC[I + 1].y,
                       Terms[I].x, Terms[I].y);
    for (I = 0; I + 1 < N; ++I) {
        if (C[I].Flags & 1) continue;
        const double DL = V[I + 1].x - V[I].x, DP = V[I + 1].y - V[I].y;
        if (std::fabs(DL) <= ShortEdge && std::fabs(DP) <= ShortEdge) continue;
        const double SinP1 = SC[I].x, CosP1 = SC[I].y, SinP2 = SC[I + 1].x, CosP2 = SC[I + 1].y;
        const double CosDL = std::cos(DL);
        const double A = CosP2 * std::sin(DL);
        const double B = CosP1 * SinP2 - SinP1 * CosP2 * CosDL;
        Terms[I].x = std::atan2(std::sqrt(A * A + B * B), SinP1 * SinP2 + CosP1 * CosP2 * CosDL);
    }
    long double S = 0, T = 0;
    for (I = 0; I + 1 < N; ++I) {
        if (C[I].Flags & 1) continue;
        T += Terms[I].x;
        S += Terms[I].y;
    }
    if (SinCos.size() > (size_t(1) << 16)) {
        std::vector<TPoint2D>().swap(Rad);
        std::vector<TPoint2D>().swap(SinCos);
        std::vector<TPoint2D>().swap(Terms);
    }
    if (Area) CalcArea = double(std::fabs(S * R * R / 2));
    CalcLength = double(T * R);
}

bool TWKBFeature::Centroid(double& X, double& Y) const {
    X = Y = 0;
    if (FeatureType < Ord(TFeatureType5::ft5Polygons)) return false;
    const TWKBCoordinate* C = Coordinates.data();
    long double SX = 0, SY = 0, A = 0;
    int32_t I = 0;
    while (I < CoordinateCount) {
        // Ring from I: P0, P1, then the fan.
        const int32_t Start = I;
        if (Start + 1 >= CoordinateCount) break;
        if (C[Start].Flags & 1) {  // a one-coordinate ring
            I = Start + 1;
            continue;
        }
        if (C[Start + 1].Flags & 1) {  // a ring of two coordinates adds nothing
            I = Start + 2;
            continue;
        }
        const TWKBCoordinate& P0 = C[Start];
        TWKBCoordinate P1 = C[Start + 1];
        int32_t J = Start + 2;
        bool First = true;
        while (J < CoordinateCount) {
            const TWKBCoordinate& P = C[J];
            if (!First && (P.Flags & 1)) {
                ++J;
                break;
            }
            First = false;
            const long double T = (long double)(P1.X - P0.X) * (P.Y - P0.Y) -
                                  (long double)(P.X - P0.X) * (P1.Y - P0.Y);
            SX += T * (P0.X + P1.X + P.X);
            SY += T * (P0.Y + P1.Y + P.Y);
            A += T;
            P1 = P;
            ++J;
            if (P.Flags & 1) break;
        }
        I = J;
    }
    if (std::fabs(A) <= 1e-14) return false;
    X = double(SX / 3 / A);
    Y = double(SY / 3 / A);
    return true;
}

double TWKBFeature::Snap(double& X, double& Y, int32_t& SnapIndex, double PointBuf) const {
    SnapIndex = -1;
    double Best = 1e100;
    double SX = X, SY = Y;
    const TWKBCoordinate* C = Coordinates.data();
    for (int32_t I = 0; I < CoordinateCount; ++I) {
        const double DX = C[I].X - X, DY = C[I].Y - Y;
        if (std::fabs(DX) <= Best && std::fabs(DY) <= Best && DX * DX + DY * DY < Best * Best) {
            Best = std::sqrt(DX * DX + DY * DY);
            SX = C[I].X;
            SY = C[I].Y;
            SnapIndex = I;
        }
    }
    if (FeatureType > Ord(TFeatureType5::ft5Points) && (PointBuf < 1e-10 || Best > PointBuf)) {
        for (int32_t I = 0; I + 1 < CoordinateCount; ++I) {
            if (C[I].Flags & 1) continue;
            const double X0 = C[I].X, Y0 = C[I].Y, X1 = C[I + 1].X, Y1 = C[I + 1].Y;
            if (X < std::min(X0, X1) - Best || X > std::max(X0, X1) + Best) continue;
            if (Y < std::min(Y0, Y1) - Best || Y > std::max(Y0, Y1) + Best) continue;
            const double DX = X1 - X0, DY = Y1 - Y0;
            const double S = DX * (X - X0) + DY * (Y - Y0);
            const double L2 = DX * DX + DY * DY;
            if (S < 0 || L2 < 1e-10 || S > L2) continue;
            const double K = DX * (Y0 - Y) - DY * (X0 - X);
            if (L2 * Best * Best < K * K) continue;
            Best = std::fabs(K) / std::sqrt(L2);
            SX = X0 + DX * (S / L2);
            SY = Y0 + DY * (S / L2);
            SnapIndex = ~I;
        }
    }
    if (Best >= 1e99) return 0;
    X = SX;
    Y = SY;
    return Best;
}

bool TWKBFeature::Encloses(double X, double Y) const {
    if (CoordinateCount <= 1 || FeatureType <= Ord(TFeatureType5::ft5Lines)) return false;
    if (!(MinX < X && X < MaxX && MinY < Y && Y < MaxY)) return false;
    const TWKBCoordinate* C = Coordinates.data();
    int Count = 0;
    bool R = false, L = false;
    for (int32_t I = 0; I + 1 < CoordinateCount; ++I) {
        if (C[I].Flags & 1) {
            R = L = false;
            continue;
        }
        const double X1 = C[I].X, Y1 = C[I].Y, X2 = C[I + 1].X, Y2 = C[I + 1].Y;
        if (Y >= std::max(Y1, Y2)) continue;
        const double MinXE = std::min(X1, X2), MaxXE = std::max(X1, X2);
        bool Crosses = false;
        if (MinXE - 1e-7 < X && X < MaxXE + 1e-7) {
            if (Y < std::min(Y1, Y2))
                Crosses = true;
            else if (MaxXE >= MinXE + 1e-7 && Y < Y1 + (X - X1) * (Y2 - Y1) / (X2 - X1))
                Crosses = true;
        }
        if (!Crosses) {
            R = L = false;
            continue;
        }
        bool TowardsLargerX;
        if (X2 > X1 + 1e-7)
            TowardsLargerX = true;
        else if (X1 > X2 + 1e-7)
            TowardsLargerX = false;
        else
            TowardsLargerX = Y1 >= Y2;
        if (TowardsLargerX) {
            if (!R) ++Count;
            R = true;
            L = false;
        } else {
            if (!L) ++Count;
            L = true;
            R = false;
        }
    }
    return (Count & 1) != 0;
}

}  // namespace tarvik
