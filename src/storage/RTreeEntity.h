// The entity record held in R-tree leaves (TREntity) and the search record of the nearest-entity
// search that its touch tests fill.
//
// One TREntity plays four roles, each implemented in its own file:
//   RTreeEntity.cpp          the record cursor of a leaf: staged decoding (id, bounds, data),
//                            detaching a record from its leaf, freeing its overflow run;
//   RTreeEntityBuild.cpp     building a record: properties, coordinates added, moved, removed;
//   RTreeEntityEncode.cpp    encoding against a leaf's anchors, overflow runs, copying records
//                            between leaves (the byte layout that stored index files hold);
//   RTreeEntityGeometry.cpp  conversion to and from geometry records (WKB) and the point and
//                            segment tests of drawing, identification and snapping.
//
// Record layout (after its VEnc length): header flags, VEnc id, the signed pair of the minimum
// corner against the leaf's anchor, for lines and areas the tag point and the maximum corner as
// signed pairs; then the data part inline, or the VEnc first page of its overflow run. Decoded
// geometry stays in integer deltas (TDelta) from the minimum corner.
#pragma once

#include "core/SizeEncAccess.h"
#include "geometry/CompGeom.h"
#include "geometry/WKB.h"
#include "platform/rtl/SysUtils.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class TPageFile;
class TRNode;

// A page or record of an index file that no writer of the file could have left: the file is
// damaged, and its owner builds it again.
TARVIK_EXCEPTION_CLASS(ESpatialIndexDamage, EReadError)

namespace rtree {
constexpr const char* cRTreeModule = "RTree";
// Every node is one page of this size; an overflow run is a whole number of them.
constexpr int32_t cNodeSize = 65536;
// A record whose encoding passes this many bytes keeps its data part in an overflow page run.
constexpr int32_t cMaxInlineRecord = 32708;
constexpr uint32_t cOverflowMagic = 0x49249249;
// The longest label a record can hold (two length bytes of 14 bits, minus one).
constexpr size_t cMaxLabelLength = 16382;

// One coordinate of a decoded entity: the grid difference from the previous coordinate (the
// first one from the minimum corner) and its flag byte (bit 0 ends a part or ring).
struct TDelta {
    Byte Flags = 0;
    int64_t dX = 0;
    int64_t dY = 0;
    int64_t dZ = 0;
};
}  // namespace rtree

using TDeltaArray = std::vector<rtree::TDelta>;

// The search record of the nearest-entity search, carried across the trees of several feature
// classes; each hit narrows Radius for the next.
struct TRTreeOptSearch {
    int64_t X = 0, Y = 0, Z = 0;
    int64_t XBuf = 0, YBuf = 0, ZBuf = 0;
    int64_t Radius = 0;
    int64_t ZeroDistance = 0;
    int32_t SearchFCId = 0;
    int64_t FoundId = 0;
    int64_t FoundX = 0, FoundY = 0, FoundZ = 0;
    int32_t FoundFCId = 0;
    int32_t FoundIndex = 0;
    double Distance = 0;
    double Extent = 0;
};

class TREntityBase : public TSizeEncAccess {
public:
    TREntityBase() = default;
    TREntityBase(void* Memory, int32_t Size, int32_t Capacity)
        : TSizeEncAccess(Memory, Size, Capacity) {}

    virtual void CopyTo(TRNode* ToNode) = 0;
    virtual int32_t GetTotalSize(int64_t AnchorX, int64_t AnchorY, int64_t AnchorZ) = 0;
    virtual void Delete() = 0;

    TRNode* RNode() const { return FRNode; }
    void SetRNode(TRNode* Node) { FRNode = Node; }

    int32_t FeatureSize = 0;
    int32_t HeaderSize = 0;

protected:
    TRNode* FRNode = nullptr;
};

class TREntity : public TREntityBase {
public:
    // A free-standing entity that owns its memory: used to build new records.
    TREntity() = default;
    // The cursor of a leaf.
    explicit TREntity(TRNode* ANode);
    ~TREntity() override;

    // --- header and data flags -------------------------------------------------------------
    bool IsLocked() const { return (HeaderFlags & 0x80) != 0; }
    void SetIsLocked(bool V) { SetHeaderBit(0x80, V); }
    bool IsPart() const { return (HeaderFlags & 0x40) != 0; }
    bool HasData() const { return (HeaderFlags & 0x20) != 0; }
    bool HasZ() const { return (HeaderFlags & 0x10) != 0; }
    bool HasMaxZ() const { return (HeaderFlags & 0x08) != 0; }
    bool Is3D() const { return HasZ() && HasMaxZ(); }
    void SetIs3D(bool V) { SetHeaderBit(0x18, V); }
    bool Is2_5D() const { return HasZ() && !HasMaxZ(); }
    void SetIs2_5D(bool V);
    int32_t FeatureType() const { return HeaderFlags & 7; }
    void SetFeatureType(int32_t V);

    // Each data-flag setter keeps HasData in step.
    bool HasOrientation() const { return (DataFlags & 0x80) != 0; }
    bool HasAlignment() const { return (DataFlags & 0x40) != 0; }
    bool HasDimension() const { return (DataFlags & 0x20) != 0; }
    bool HasMaxDimension() const { return (DataFlags & 0x10) != 0; }
    bool HasLabel() const { return (DataFlags & 0x08) != 0; }
    bool HasCoordData() const { return (DataFlags & 0x04) != 0; }
    void SetHasOrientation(bool V) { SetDataBit(0x80, V); }
    void SetHasAlignment(bool V) { SetDataBit(0x40, V); }
    void SetHasDimension(bool V) { SetDataBit(0x20, V); }
    void SetHasMaxDimension(bool V) { SetDataBit(0x10, V); }
    void SetHasLabel(bool V) { SetDataBit(0x08, V); }
    void SetHasCoordData(bool V) { SetDataBit(0x04, V); }

    int32_t Orientation() const { return FOrientation; }
    void SetOrientation(int32_t V);
    const std::string& LabelStr() const { return FLabelStr; }
    // A label longer than a record can hold is cut to cMaxLabelLength UTF-16 code units.
    void SetLabelStr(const std::string& V);
    int32_t HAlign() const { return Alignment >> 4; }
    int32_t VAlign() const { return Alignment & 15; }

    // --- record cursor over a leaf (RTreeEntity.cpp) --------------------------------------
    void Bind(TRNode* ANode);
    void Seek(int32_t Offset);
    void Next();
    void ReadId();
    void ReadBounds();
    void ReadData();
    int32_t StartPos() const { return FStartPos; }
    int32_t RecordLength() const { return FNextPos - FStartPos; }
    // The first page of the overflow run that holds the data part (bounds read), 0 when the
    // data part is inline.
    int32_t OverflowRunPage() const { return IsPart() && !Cloned ? OverflowPage() : 0; }
    void Delete() override;
    void Detach();

    // --- building (RTreeEntityBuild.cpp) --------------------------------------------------
    void New();
    void Changed() { FTempSaved = false; FDataSaved = false; }
    // The header must be encoded again (other anchors); the data part stays as encoded.
    void HeaderChanged() { FTempSaved = false; }
    // Before each insert: a data part kept in an overflow run belongs to one record, so an
    // entity inserted again gets a run of its own.
    void PrepareInsert() {
        FTempSaved = false;
        if (FDataIsPart) FDataSaved = false;
    }
    void AddCoordinate(int64_t X, int64_t Y, Byte Flags, int64_t Z = 0, int64_t D = 0);
    void SetCoordinate(int32_t Index, int64_t X, int64_t Y, int64_t Z = 0, int64_t D = 0);
    void DeleteCoordinate(int32_t Index);
    TI64Point3 FirstCoordinate() const;
    TI64Point3 LastCoordinate();
    TI64Point3 GetCoordinate(int32_t Index) const;
    TI64Rect BoundBox() const { return TI64Rect(BoundBox3D.X0, BoundBox3D.Y0, BoundBox3D.X1, BoundBox3D.Y1); }
    TI64Rect GetBoundBox() const { return BoundBox(); }

    // --- encoding and copying (RTreeEntityEncode.cpp) -------------------------------------
    void CalcSizes(TRNode* ANode);
    void SaveTemp(TRNode* Node, bool WithData);
    void CopyTo(TRNode* ToNode) override;
    int32_t GetTotalSize(int64_t AnchorX, int64_t AnchorY, int64_t AnchorZ) override;
    // A built record in a compact form, for holding many of them before they are placed (a
    // bulk load): its header fields and its encoded data part, appended to Out. False (and
    // nothing appended) for a record whose data part may need an overflow run, which belongs
    // to the leaf's file and is made when the record is placed.
    bool Pack(TSizeEncAccess& Out);
    // Makes this entity the record packed at In's position (moved past it): placed with
    // CopyTo or the tree's BatchInsert, it is written as the packed one would have been.
    void Unpack(TSizeEncAccess& In);

    // --- geometry records and tests (RTreeEntityGeometry.cpp) -----------------------------
    void FromWKB(const TWKBFeature& WKB, double Accuracy);
    void ToWKB(TWKBFeature& WKB, double Accuracy);
    bool Within(const TI64Rect& Box) const;
    bool Encloses(int64_t X, int64_t Y);
    bool Touches(int64_t X, int64_t Y, int64_t XBuf, int64_t YBuf);
    bool Touches(int64_t X, int64_t Y, int64_t XBuf, int64_t YBuf, int64_t Rad, int64_t& TouchX,
                 int64_t& TouchY, double& TouchDist, int32_t& TouchIdx);
    bool Touches(int64_t X, int64_t Y, TRTreeOptSearch& Point, TRTreeOptSearch& Line, bool Snap,
                 int32_t FCId);
    // Closest approach in three dimensions between the entity's edges and a segment, with a
    // tolerance running from W0 at the segment's origin to W1 at its destination.
    bool Touches(const TI64Line3& Line, double W0, double W1, TI64Point3& NearPoint,
                 int32_t& PointIndex, double& Dist);

    // --- the decoded record ---------------------------------------------------------------
    int32_t FOrientation = 0;
    std::string FLabelStr;
    Byte HeaderFlags = 0;
    int64_t Id = 0;
    TI64Box BoundBox3D;
    int64_t TagX = 0, TagY = 0, TagZ = 0;
    int64_t MinD = 0, MaxD = 0;
    Byte DataFlags = 0;
    Byte Alignment = 0;
    int32_t CoordCount = 0;
    TDeltaArray Deltas;
    bool Cloned = false;
    int64_t LastX = 0, LastY = 0, LastZ = 0;
    bool HasLast = false;

private:
    void SetHeaderBit(Byte Bit, bool V);
    void SetDataBit(Byte Bit, bool V);
    void UpdateHasData();
    // Widens the bounds to take the point; a lower minimum corner moves the first delta so
    // that every coordinate keeps its place.
    void WidenBounds(int64_t X, int64_t Y, int64_t Z);
    void ClearData();
    void DecodeData(TSizeEncAccess& Src);
    // Writes the data part; with SizeOnly the coordinate bytes are only counted.
    void WriteDataPart(TSizeEncAccess& D, bool SizeOnly);
    void EncodeData(TRNode* Node);
    // The first page of the record's overflow run, read at the data part of the leaf record.
    int32_t OverflowPage() const;
    // Where the inline data part ends: the record's own end, kept inside the leaf.
    int32_t InlineDataEnd() const;
    TPageFile* PageFileOf(TRNode* Node) const;
    void NeedData();

    int32_t FStartPos = 0, FDataPos = 0, FNextPos = 0;
    std::unique_ptr<TSizeEncAccess> FTempData;
    // The encoded data part (inline bytes, or the page number of its overflow run).
    std::vector<uint8_t> FDataBytes;
    bool FDataIsPart = false;
    bool FDataSaved = false;
    std::vector<uint8_t> FSavedData;
    bool FReadId = false, FReadBounds = false, FReadData = false;
    bool FTempSaved = false;
};

}  // namespace tarvik
