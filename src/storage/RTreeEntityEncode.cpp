// Encoding entity records against a leaf's anchors, and copying them into leaves.
//
// The bytes written here are what stored index files hold: the header (flags, id, bounds as
// signed pairs against the leaf's anchor) and the data part (flags, orientation, alignment,
// dimension, label, then per coordinate a size byte and the two deltas). A record moved between
// leaves keeps its data part as it is; only its header is encoded again.
#include "storage/RTreeEntity.h"

#include "platform/rtl/Assert.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Unicode.h"
#include "storage/PageFile.h"
#include "storage/RTreeNode.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

namespace tarvik {

using namespace rtree;

namespace rtree_entity_encode {
// A - B, saturated: a difference beyond 64 bits is refused by the signed-pair writer as one
// beyond its 56 bits is (the anchor of a damaged leaf may lie anywhere in the 64-bit grid).
int64_t Difference(int64_t A, int64_t B) {
    int64_t d;
    return __builtin_sub_overflow(A, B, &d) ? (A > B ? INT64_MAX : INT64_MIN) : d;
}

// Writes the header fields 2 to 6 (flags, id, bounds against the anchors).
void WriteHeader(TSizeEncAccess& T, Byte Flags, int64_t Id, const TI64Box& B, int64_t TagX,
                 int64_t TagY, int FeatureType, int64_t AX, int64_t AY) {
    T.Write(&Flags, 1);
    T.WriteVEncUnsigned(uint64_t(Id));
    T.WriteSignedPair(Difference(B.X0, AX), Difference(B.Y0, AY));
    if (FeatureType > 0) {
        T.WriteSignedPair(Difference(TagX, B.X0), Difference(TagY, B.Y0));
        T.WriteSignedPair(Difference(B.X1, TagX), Difference(B.Y1, TagY));
    }
}

// Lines and areas whose record would pass the inline limit keep their data part in an overflow
// run; a point never does, whatever the length of its label.
bool MovesDataOut(const TREntity& E, int32_t HeaderSize, int32_t DataLength) {
    return E.FeatureType() > 0 && E.CoordCount > 0 && HeaderSize + DataLength > cMaxInlineRecord;
}

// The bytes of the shortest two's complement form of v, 0 for zero (as
// TSizeEncAccess::GetSignedSize counts them).
inline int SignedSize(int64_t v) {
    if (v == 0) return 0;
    const uint64_t u = uint64_t(v ^ (v >> 63));
    const int bits = u == 0 ? 1 : 65 - std::countl_zero(u);
    return std::min((bits + 7) / 8, 8);
}

// Stores the low n bytes of v at p, least significant first; up to 8 bytes from p may be
// written. The next free byte.
inline Byte* PutLowBytes(Byte* p, uint64_t v, int n) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, 8);
    } else {
        for (int i = 0; i < 8; ++i) p[i] = Byte(v >> (8 * i));
    }
    return p + n;
}

// The longest coordinate: its size byte and two seven-byte deltas.
constexpr int32_t cLongestCoordinate = 1 + 7 + 7;

}  // namespace rtree_entity_encode

using namespace rtree_entity_encode;

void TREntity::WriteDataPart(TSizeEncAccess& D, bool SizeOnly) {
    D.Write(&DataFlags, 1);
    if (HasOrientation()) D.WriteVEncSigned(FOrientation);
    if (HasAlignment()) D.Write(&Alignment, 1);
    if (HasDimension()) D.Write3EncSigned(MinD);
    if (HasLabel()) D.WriteString2(Utf8ToUtf16(FLabelStr));
    if (FeatureType() <= 0) return;
    D.WriteVEncUnsigned(uint32_t(CoordCount));
    auto tooFar = [] { throw EInvalidArgument("Coordinate too far from its neighbour for the spatial index"); };
    if (SizeOnly) {
        int64_t bytes = 0;
        for (int32_t i = 0; i < CoordCount; ++i) {
            const TDelta& d = Deltas[size_t(i)];
            const int sx = SignedSize(d.dX), sy = SignedSize(d.dY);
            if (sx > 7 || sy > 7) tooFar();
            bytes += 1 + sx + sy;
        }
        TARVIK_ASSERT(D.Size() + bytes <= INT32_MAX - 8, cRTreeModule, "Record too large");
        D.SetSize(D.Size() + int32_t(bytes));
        return;
    }
    // Written at the end of the block through one pointer: room for the longest form of every
    // coordinate (and the eight bytes a store may touch) is made first, the size set after.
    const int32_t at = D.Pos();
    TARVIK_ASSERT(at == D.Size(), cRTreeModule, "Data part written inside a block");
    TARVIK_ASSERT(int64_t(at) + int64_t(CoordCount) * cLongestCoordinate + 8 <= INT32_MAX - 8, cRTreeModule,
                  "Record too large");
    D.SetSize(at + CoordCount * cLongestCoordinate + 8);
    Byte* const start = D.Memory() + at;
    Byte* p = start;
    // The count and the deltas in locals: the byte stores below could alias the members, which
    // would otherwise be read again at every coordinate.
    const int32_t count = CoordCount;
    TDelta* const deltas = Deltas.data();
    for (int32_t i = 0; i < count; ++i) {
        TDelta& d = deltas[i];
        const int sx = SignedSize(d.dX), sy = SignedSize(d.dY);
        if (sx > 7 || sy > 7) {
            D.SetSize(at + int32_t(p - start));
            D.SetPos(D.Size());
            tooFar();
        }
        d.Flags = Byte((sx << 5) | (sy << 2) | (d.Flags & 3));
        *p++ = d.Flags;
        p = PutLowBytes(p, uint64_t(d.dX), sx);
        p = PutLowBytes(p, uint64_t(d.dY), sy);
    }
    D.SetSize(at + int32_t(p - start));
    D.SetPos(D.Size());
}

void TREntity::EncodeData(TRNode* Node) {
    TSizeEncAccess D;
    WriteDataPart(D, false);
    FDataIsPart = false;
    FDataBytes.assign(D.Memory(), D.Memory() + D.Size());
    // HeaderSize is the header just written for this node; a record past the inline limit keeps
    // only its header and the page number of a run holding the data part.
    if (MovesDataOut(*this, HeaderSize, D.Size())) {
        TPageFile* pf = PageFileOf(Node);
        int32_t len = D.Size();
        int32_t n = (len + 8) / cNodeSize + 1;
        int32_t page = pf->CreatePage(n);
        uint8_t* run = pf->GetPage(page, false, n);
        uint32_t magic = cOverflowMagic;
        std::memcpy(run, &magic, 4);
        std::memcpy(run + 4, &n, 4);
        std::memcpy(run + 8, D.Memory(), size_t(len));
        pf->ReleasePage(page, run);
        TSizeEncAccess P;
        P.WriteVEncUnsigned(uint32_t(page));
        FDataBytes.assign(P.Memory(), P.Memory() + P.Size());
        FDataIsPart = true;
    }
    FDataSaved = true;
}

void TREntity::SaveTemp(TRNode* Node, bool WithData) {
    if (!FTempData)
        FTempData = std::make_unique<TSizeEncAccess>();
    else
        FTempData->Clear(false);
    if (Node && Node->Count() == 0 && Node->AnchorX() == 0 && Node->AnchorY() == 0) {
        Node->SetAnchorX(BoundBox3D.X0);
        Node->SetAnchorY(BoundBox3D.Y0);
    }
    int64_t ax = Node ? Node->AnchorX() : 0, ay = Node ? Node->AnchorY() : 0;
    Byte flags = Byte(HeaderFlags & ~0x08);
    if (WithData) {
        flags = Byte(flags & ~0x40);
        // The overflow decision needs the header size first.
        WriteHeader(*FTempData, flags, Id, BoundBox3D, TagX, TagY, FeatureType(), ax, ay);
        HeaderSize = FTempData->Size();
        if (!HasData()) {
            FeatureSize = HeaderSize;
        } else {
            if (!FDataSaved) EncodeData(Node);
            if (FDataIsPart) FTempData->Memory()[0] |= 0x40;
            FTempData->Write(FDataBytes.data(), int32_t(FDataBytes.size()));
            FeatureSize = FTempData->Size();
        }
    } else {
        WriteHeader(*FTempData, flags, Id, BoundBox3D, TagX, TagY, FeatureType(), ax, ay);
        HeaderSize = FTempData->Size();
    }
    FTempSaved = WithData || !HasData();
}

void TREntity::CalcSizes(TRNode* ANode) {
    // A detached record is encoded from its own decoded fields.
    if (Cloned && !FReadData) ReadData();
    if (!FTempSaved) SaveTemp(ANode, true);
}

int32_t TREntity::GetTotalSize(int64_t AnchorX, int64_t AnchorY, int64_t) {
    TSizeEncAccess T;
    WriteHeader(T, Byte(HeaderFlags & ~0x48), Id, BoundBox3D, TagX, TagY, FeatureType(), AnchorX,
                AnchorY);
    HeaderSize = T.Size();
    FeatureSize = HeaderSize;
    if (HasData()) {
        if (FDataSaved) {
            FeatureSize += int32_t(FDataBytes.size());
        } else {
            // Sizing only: the inline form, or the page number of a run when it would move out.
            TSizeEncAccess D;
            WriteDataPart(D, true);
            FeatureSize += MovesDataOut(*this, HeaderSize, D.Size())
                               ? TSizeEncAccess::GetVEncUnsignedSize(uint32_t(INT32_MAX))
                               : D.Size();
        }
    }
    return TSizeEncAccess::GetVEncUnsignedSize(uint32_t(FeatureSize)) + FeatureSize;
}

bool TREntity::Pack(TSizeEncAccess& Out) {
    // The data part is written in place after a four-byte length, filled in once it is known; a
    // record that turns out too long for a leaf is taken back.
    const int32_t start = Out.Size();
    // Room for the longest packed header (two flag bytes, a nine-byte id, four pairs of two
    // eight-byte values, the count and the length) is made at once, so that its fields are
    // written inside the block rather than each growing it; the block is cut back to the
    // bytes they took before the data part.
    constexpr int32_t cLongestPackedHeader = 2 + 9 + 4 * 17 + 5 + 4;
    TARVIK_ASSERT(int64_t(start) + cLongestPackedHeader <= INT32_MAX - 8, cRTreeModule, "Record too large");
    Out.SetSize(start + cLongestPackedHeader);
    Out.SetPos(start);
    const TI64Box& B = BoundBox3D;
    int32_t lengthAt = 0;
    try {
        Out.Write(&HeaderFlags, 1);
        Out.Write(&DataFlags, 1);
        Out.WriteVEncUnsigned(uint64_t(Id));
        Out.WriteSignedPair(B.X0, B.Y0);
        Out.WriteSignedPair(B.X1 - B.X0, B.Y1 - B.Y0);
        Out.WriteSignedPair(B.Z0, B.Z1);
        Out.WriteSignedPair(TagX - B.X0, TagY - B.Y0);
        Out.WriteVEncUnsigned(uint32_t(CoordCount));
        lengthAt = Out.Pos();
        const uint32_t none = 0;
        Out.Write(&none, 4);
        Out.SetSize(Out.Pos());
        if (HasData()) WriteDataPart(Out, false);
    } catch (...) {
        // A field refused leaves Out as it was.
        Out.SetSize(start);
        Out.SetPos(start);
        throw;
    }
    const auto length = uint32_t(Out.Size() - lengthAt - 4);
    // The longest header: flags, a nine-byte id and three pairs of two eight-byte values.
    constexpr int32_t cLongestHeader = 1 + 9 + 3 * 17;
    if (FeatureType() > 0 && CoordCount > 0 && cLongestHeader + int64_t(length) > cMaxInlineRecord) {
        Out.SetSize(start);
        Out.SetPos(start);
        return false;
    }
    Out.WriteBlock(&length, lengthAt, 4);
    return true;
}

void TREntity::Unpack(TSizeEncAccess& In) {
    New();
    TI64Box& B = BoundBox3D;
    In.Read(&HeaderFlags, 1);
    In.Read(&DataFlags, 1);
    uint64_t id = 0;
    In.ReadVEncUnsigned(id);
    Id = int64_t(id);
    In.ReadSignedPair(B.X0, B.Y0);
    In.ReadSignedPair(B.X1, B.Y1);
    B.X1 += B.X0;
    B.Y1 += B.Y0;
    In.ReadSignedPair(B.Z0, B.Z1);
    In.ReadSignedPair(TagX, TagY);
    TagX += B.X0;
    TagY += B.Y0;
    uint32_t count = 0, size = 0;
    In.ReadVEncUnsigned(count);
    In.Read(&size, 4);
    CoordCount = int32_t(count);
    TARVIK_ASSERT(int64_t(In.Pos()) + size <= In.Size(), cRTreeModule, "Packed record cut short");
    FDataBytes.assign(In.Ptr(), In.Ptr() + size);
    In.SetPos(In.Pos() + int32_t(size));
    FDataIsPart = false;
    FDataSaved = true;
    FReadId = FReadBounds = FReadData = false;
    Cloned = false;
}

void TREntity::CopyTo(TRNode* ToNode) {
    TSizeEncAccess* writer;
    if (FReadId && Cloned && HasData()) {
        // A detached record carries its data part itself (also one that came from an overflow
        // run): it is encoded afresh, so it lands inline or in a new run of the target's file.
        ReadData();
        FDataSaved = false;
    }
    if (FReadId) {
        ReadBounds();
        writer = ToNode->AddEntity(this);
        if (FReadData) {
            SaveTemp(ToNode, true);
            writer->WriteVEncUnsigned(uint32_t(FeatureSize));
            writer->Write(FTempData->Memory(), FTempData->Size());
        } else {
            SaveTemp(ToNode, false);
            int32_t dataLen = FNextPos - FDataPos;
            FeatureSize = HeaderSize + dataLen;
            writer->WriteVEncUnsigned(uint32_t(FeatureSize));
            writer->Write(FTempData->Memory(), FTempData->Size());
            if (dataLen > 0) writer->Write(Memory() + FDataPos, dataLen);
        }
    } else {
        writer = ToNode->AddEntity(this);
        if (!FTempSaved) SaveTemp(ToNode, true);
        writer->WriteVEncUnsigned(uint32_t(FeatureSize));
        writer->Write(FTempData->Memory(), FTempData->Size());
    }
    TARVIK_ASSERT(writer->Pos() <= cNodeSize, cRTreeModule, "Leaf overflow");
    ToNode->SetSize(writer->Pos());
}

}  // namespace tarvik
