// The geometry record through which a feature's geometry moves between the project database,
// drawing, import, export and the coordinate lists, and its binary forms (WKB and the delta
// encoding).
//
// Invariants: the coordinates of one part lie together, its first ring and then its islands in
// order; PartIndices[p] is the run of part p's first ring and IslandIndices[p] the runs of its
// islands; a coordinate whose flags have bit 0 set ends a ring or part, flags exactly 2 start an
// island. Areas keep their rings closed. Runs are valid up to PartCount only; the arrays keep
// their capacity so a reused record allocates nothing once large enough.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/MapConst.h"
#include "geometry/CompGeom.h"
#include "platform/rtl/System.h"

namespace tarvik {

class TStream;

struct TWKBCoordinate {
    double X, Y, Z, M;
    Byte Flags;
};

struct TWKBPart {
    int32_t StartIndex;
    int32_t Count;
    friend bool operator==(const TWKBPart&, const TWKBPart&) = default;
};

struct TPoint2D {
    double x, y;
};

enum TCoordinateType { ctSpherical, ctProjected };
enum TGeometryFormat { gfDeltaEncoded, gfWKB, gfNative };

// Coordinate flag values.
constexpr Byte wkbPartEnd = 1;
constexpr Byte wkbIslandStart = 2;
constexpr Byte wkbGeometryEnd = 3;

inline bool SameWKBCoordinate(const TWKBCoordinate& A, const TWKBCoordinate& B) {
    return std::fabs(A.X - B.X) + std::fabs(A.Y - B.Y) + std::fabs(A.Z - B.Z) < 1e-7;
}
inline bool SameWKBXY(const TWKBCoordinate& A, const TWKBCoordinate& B) {
    return std::fabs(A.X - B.X) + std::fabs(A.Y - B.Y) < 1e-7;
}

class TWKBFeature {
public:
    TWKBFeature() = default;
    TWKBFeature(const TWKBFeature&) = delete;
    TWKBFeature& operator=(const TWKBFeature&) = delete;

    // One stored point of the delta encoder: the grid differences from the previous point.
    // Nested, as the spatial index has a delta record of its own.
    struct TDelta {
        int64_t X, Y, Z, M;
        Byte Flags;
    };

    bool FirstCoord = false;
    int32_t IslandIndex = 0;
    std::vector<TDelta> Deltas;
    std::vector<TPoint2D> Cs;
    std::vector<double> Zs, Ms;
    std::vector<int32_t> Parts;
    int64_t FeatureId = 0;
    std::string LabelStr;
    std::string Key1;
    double Orientation = 0;
    int32_t FeatureType = 0;  // the ordinal of a TFeatureType5
    bool MultiPoint = false;
    bool Is3D = false;
    bool HasM = false;
    bool HasAlt = false;
    bool HasMeasure = false;
    int32_t CoordinateCount = 0;
    std::vector<TWKBCoordinate> Coordinates;
    std::vector<TPoint2D> PlaneCoords;
    double MinX = 0, MaxX = 0, MinY = 0, MaxY = 0, MinZ = 0, MaxZ = 0, MinM = 0, MaxM = 0;
    double TagX = 0, TagY = 0, TagZ = 0;
    double StartM = 0;
    double CalcArea = 0, CalcLength = 0;
    double CentroidX = 0, CentroidY = 0;
    int32_t PartCount = 0;
    std::vector<TWKBPart> PartIndices;
    std::vector<std::vector<TWKBPart>> IslandIndices;
    bool KeepClosedAsLine = false;

    // The only way the readers and the coordinate lists build a record: keeps bounds, parts
    // and islands, and drops a vertex that repeats the previous one within 1e-9.
    inline void AddCoordinate(double X, double Y, double Z, double M, int Flags,
                              bool ClearLastFlag = false);
    void SetCoordinate(int32_t Index, double X, double Y, double Z, double M);
    void InsertCoordinate(int32_t Index, double X, double Y, double Z, double M);
    void DeleteCoordinate(int32_t Index);
    void UndoAdd();
    void Clear();
    // Every field as in a new record, while the buffers keep what they allocated: a reader that
    // fills record after record spares their allocation. A field added to the class is reset
    // there too.
    void Renew();
    // As Renew, but the coordinate, part and island arrays keep their sizes (they are room: the
    // counts say what is used), so that a reader filling record after record neither
    // allocates nor clears them again.
    void RenewKeepingRoom();
    void Clone(const TWKBFeature& Source);
    TDRect BoundsRect() const { return TDRect(MinX, MinY, MaxX, MaxY); }
    void CalcMinMax();
    bool IsPartEnd(int32_t Index) const { return (Coordinates[Index].Flags & 1) != 0; }
    bool IsPartStart(int32_t Index) const { return Index == 0 || IsPartEnd(Index - 1); }
    int32_t GetPartVertexCount(int32_t Index) const;
    bool IsClosed() const;
    void ClosePolygon();
    void GetPlaneCoords() { PlaneCoords.resize(Coordinates.size()); }
    void TagIsFirst();
    void TagIsCentroid();
    void TagIsDefault();
    void CalcMetrics(TCoordinateType CoordinateType);
    void CalcPlaneMetrics();
    void CalcGeodesicMetrics();
    bool Centroid(double& X, double& Y) const;
    double Snap(double& X, double& Y, int32_t& SnapIndex, double PointBuf) const;
    bool Encloses(double X, double Y) const;

    // Binary forms. The readers never trust counts from the data: a count that the remaining
    // bytes cannot hold raises the stream read error before anything is allocated for it.
    void LoadFromStream(TStream* WKB);
    void SaveToStream(TStream& WKB);
    void SaveToDEnc(TStream& Enc, int32_t Scale);
    void LoadFromDEnc(TStream& Enc, Byte FirstByte);

    // The same forms on memory: the stream operations above are built on these. LoadFromBytes
    // returns the number of bytes consumed.
    size_t LoadFromBytes(const uint8_t* Data, size_t Size);
    void SaveToBytes(std::vector<uint8_t>& Out);
    void SaveToDEncBytes(std::vector<uint8_t>& Out, int32_t Scale);
    // Whether the delta encoding at Scale holds every measure as it is: a measure far larger
    // than the coordinates (a time in milliseconds on a grid of degrees) leaves its range.
    bool DEncHoldsMeasures(int32_t Scale) const;
    // The delta encoding at Scale, or WKB when it would not hold the measures; LoadFromBytes
    // tells the two apart by their first byte.
    void SaveToDEncOrWKB(std::vector<uint8_t>& Out, int32_t Scale);
    size_t LoadFromDEncBytes(const uint8_t* Data, size_t Size, Byte FirstByte);

    // Well-known text (WKT.cpp). Numbers are written in the shortest form that reads back as
    // the same double; the reader takes every kind the record holds, in 2D, Z, M and ZM, and
    // raises an Exception naming the character where the text went wrong.
    std::string GetWKT() const;
    void LoadFromWKT(std::string_view Text);

    // The content of one shapefile record, shape type included (ShapeRecord.cpp). Polygon
    // rings are written clockwise for outer rings and counter-clockwise for islands, as
    // shapefile readers expect, and read back nested into parts with islands. Counts and part
    // starts are checked against the content before use; the stream ends positioned after the
    // content. What a damaged record loses (points beyond its content, a missing Z or M block)
    // is kept as far as the content goes and told in Shortfall when given. The tag point is
    // placed as TagIsDefault places it; without WithTag it is left at 0, 0 for the project
    // database's save to place, which measures the feature once for both (an import that saves
    // the record as it was read).
    void LoadFromShp(TStream& Shp, int32_t ContentLen, std::string* Shortfall = nullptr);
    void LoadFromShpBytes(const uint8_t* Data, size_t Size, std::string* Shortfall = nullptr, bool WithTag = true);
    void SaveToShp(TStream& Shp) const;
    void SaveToShpBytes(std::vector<uint8_t>& Out) const;

    // Appends one ring of N coordinates as its own run: an island when Island, ended with
    // EndFlags and closed with a copy of its first coordinate when it arrives open.
    void AddRing(const TWKBCoordinate* Ring, int32_t N, bool Island, int EndFlags);
    // Appends N coordinates as AddCoordinate would one by one, the last with EndFlags and the
    // others without flags: a part of a line.
    void AddRun(const TWKBCoordinate* Run, int32_t N, int EndFlags);

private:
    void GrowCoordinates();
    void StartRun(int32_t Index, int Flags);
};

// A shapefile record content (as SaveToShp writes it) turned into the variant with Z values when
// Z and with M values when M, as all records of a file must share one: a missing Z block is
// filled with zeros, a missing M block with the no-data value (below -1e38), and a block the
// variant has no room for is dropped. With MultiPoint a point becomes a multipoint of one
// point. Null records stay as they are.
void ReshapeShpContent(std::vector<uint8_t>& Content, bool Z, bool M, bool MultiPoint = false);
// The no-data value of shapefile measures.
constexpr double ShpNoDataM = -1e39;

inline void TWKBFeature::AddCoordinate(double X, double Y, double Z, double M, int Flags,
                                       bool ClearLastFlag) {
    if (CoordinateCount == 0) {
        PartCount = 0;
        FirstCoord = true;
        for (auto& L : IslandIndices) L.clear();
        MinX = MaxX = X;
        MinY = MaxY = Y;
        MinZ = MaxZ = Z;
        MinM = MaxM = M;
    } else if (!FirstCoord) {
        TWKBCoordinate& L = Coordinates[CoordinateCount - 1];
        if (std::fabs(X - L.X) < 1e-9 && std::fabs(Y - L.Y) < 1e-9 && std::fabs(Z - L.Z) < 1e-9) {
            L.Flags |= Byte(Flags);
            if (Flags & 1) FirstCoord = true;
            return;
        }
    }
    if (ClearLastFlag && CoordinateCount > 0) Coordinates[CoordinateCount - 1].Flags = 0;
    if (size_t(CoordinateCount) >= Coordinates.size()) GrowCoordinates();
    TWKBCoordinate& C = Coordinates[CoordinateCount];
    C.X = X;
    C.Y = Y;
    C.Z = Z;
    C.M = M;
    C.Flags = Byte(Flags);
    if (X < MinX) MinX = X;
    if (X > MaxX) MaxX = X;
    if (Y < MinY) MinY = Y;
    if (Y > MaxY) MaxY = Y;
    if (Z < MinZ) MinZ = Z;
    if (Z > MaxZ) MaxZ = Z;
    if (M < MinM) MinM = M;
    if (M > MaxM) MaxM = M;
    if (FirstCoord) {
        StartRun(CoordinateCount, Flags);
        FirstCoord = false;
    }
    if (Flags & 1) FirstCoord = true;
    ++CoordinateCount;
    if (PartCount > 0) {
        if (IslandIndex < 0)
            ++PartIndices[PartCount - 1].Count;
        else
            ++IslandIndices[PartCount - 1][IslandIndex].Count;
    }
}

}  // namespace tarvik
