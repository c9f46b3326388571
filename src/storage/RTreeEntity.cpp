// The entity record of the R-tree leaves: encoding, staged decoding, copying between leaves,
// overflow page runs, building from and converting to geometry records, and the point tests.
//
// Record layout (after its VEnc length): header flags, VEnc id, the signed pair of the minimum
// corner against the leaf's anchor, for lines and areas the tag point and the maximum corner as
// signed pairs; then the data part inline, or the VEnc first page of its overflow run.
#include "storage/RTree.h"

#include "platform/rtl/Assert.h"
#include "platform/rtl/Unicode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tarvik {

using namespace rtree3;

namespace rtree3_entity {


inline int64_t RoundGrid(double v) { return std::llrint(v); }

inline double Dist(int64_t X, int64_t Y, long double NX, long double NY) {
    long double dx = (long double)X - NX, dy = (long double)Y - NY;
    return double(std::sqrt(dx * dx + dy * dy));
}

inline int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

// The data part of an overflow run sits after an 8-byte head (magic, page count).
uint8_t* GetRun(TPageFile* PF, int32_t Page, bool ReadOnly, int32_t& N) {
    TARVIK_ASSERT(Page > 0, cRTreeModule, "Overflow page number is 0");
    uint8_t* p = PF->GetPage(Page, ReadOnly, 1);
    uint32_t magic;
    std::memcpy(&magic, p, 4);
    TARVIK_ASSERT(magic == cOverflowMagic, cRTreeModule, "Overflow page without its magic");
    std::memcpy(&N, p + 4, 4);
    TARVIK_ASSERT(N >= 1 && N <= PF->PageCount(), cRTreeModule, "Overflow run length damaged");
    if (N > 1) {
        PF->ReleasePage(Page, p);
        p = PF->GetPage(Page, ReadOnly, N);
    }
    return p;
}

}  // namespace rtree3_entity

using namespace rtree3_entity;

TREntity::TREntity(TRNode* ANode) : TREntityBase(ANode->Memory(), ANode->Size(), cNodeSize) {
    FRNode = ANode;
}

TREntity::~TREntity() = default;

void TREntity::SetHeaderBit(Byte Bit, bool V) {
    HeaderFlags = V ? Byte(HeaderFlags | Bit) : Byte(HeaderFlags & ~Bit);
}

void TREntity::UpdateHasData() { SetHeaderBit(0x20, DataFlags != 0 || FeatureType() > 0); }

void TREntity::SetDataBit(Byte Bit, bool V) {
    DataFlags = V ? Byte(DataFlags | Bit) : Byte(DataFlags & ~Bit);
    UpdateHasData();
    Changed();
}

void TREntity::SetIs2_5D(bool V) {
    if (V) {
        HeaderFlags = Byte((HeaderFlags | 0x10) & ~0x08);
    } else {
        HeaderFlags = Byte(HeaderFlags & ~0x10);
    }
}

void TREntity::SetFeatureType(int32_t V) {
    HeaderFlags = Byte((HeaderFlags & ~7) | (V & 7));
    UpdateHasData();
    Changed();
}

void TREntity::SetOrientation(int32_t V) {
    FOrientation = V;
    SetHasOrientation(V != 0);
}

void TREntity::SetLabelStr(const std::string& V) {
    std::u16string w = Utf8ToUtf16(V);
    if (w.size() > cMaxLabelLength) {
        size_t n = cMaxLabelLength;
        // Never cut a surrogate pair in two.
        if (w[n - 1] >= 0xD800 && w[n - 1] < 0xDC00) --n;
        w.resize(n);
        FLabelStr = Utf16ToUtf8(w);
    } else {
        FLabelStr = V;
    }
    SetHasLabel(!FLabelStr.empty());
}

// --- cursor ------------------------------------------------------------------------------

void TREntity::Bind(TRNode* ANode) {
    FRNode = ANode;
    SetMemory(ANode->Memory());
    SetCapacity(cNodeSize);
    SetSize(ANode->Size());
    FReadId = FReadBounds = FReadData = false;
}

void TREntity::Seek(int32_t Offset) {
    SetPos(Offset);
    FReadId = FReadBounds = FReadData = false;
}

void TREntity::Next() { Seek(FNextPos); }

void TREntity::ReadId() {
    if (FReadId) return;
    FStartPos = Pos();
    int32_t len = 0;
    ReadVEncUnsigned(len);
    TARVIK_ASSERT(len > 0, cRTreeModule, "Entity record of length 0");
    FeatureSize = len;
    FNextPos = Pos() + len;
    HeaderFlags = Pos() < Size() ? ReadUI8() : 0;
    uint64_t id = 0;
    ReadVEncUnsigned(id);
    Id = int64_t(id);
    FReadId = true;
    FReadBounds = FReadData = false;
}

void TREntity::ReadBounds() {
    if (FReadBounds) return;
    if (!FReadId) ReadId();
    int64_t dx, dy;
    ReadSignedPair(dx, dy);
    int64_t ax = FRNode ? FRNode->AnchorX() : 0, ay = FRNode ? FRNode->AnchorY() : 0;
    BoundBox3D.X0 = dx + ax;
    BoundBox3D.Y0 = dy + ay;
    BoundBox3D.Z0 = BoundBox3D.Z1 = 0;
    if (FeatureType() <= 0) {
        BoundBox3D.X1 = BoundBox3D.X0;
        BoundBox3D.Y1 = BoundBox3D.Y0;
    } else {
        ReadSignedPair(dx, dy);
        TagX = BoundBox3D.X0 + dx;
        TagY = BoundBox3D.Y0 + dy;
        ReadSignedPair(dx, dy);
        BoundBox3D.X1 = TagX + dx;
        BoundBox3D.Y1 = TagY + dy;
    }
    FDataPos = Pos();
    FReadBounds = true;
}

void TREntity::DecodeData(TSizeEncAccess& Src) {
    DataFlags = Src.ReadUI8();
    FOrientation = 0;
    Alignment = 0;
    MinD = 0;
    FLabelStr.clear();
    CoordCount = 0;
    if (HasOrientation()) Src.ReadVEncSigned(FOrientation);
    if (HasAlignment()) Alignment = Src.ReadUI8();
    if (HasDimension()) Src.Read3EncSigned(MinD);
    if (HasLabel()) FLabelStr = Utf16ToUtf8(Src.ReadString2());
    if (FeatureType() > 0) {
        int32_t n = 0;
        Src.ReadVEncUnsigned(n);
        // Each coordinate takes at least its size byte: a count beyond the bytes left is damage.
        if (n < 0 || n > Src.Size() - Src.Pos())
            throw EReadError("Damaged entity record in the spatial index");
        if (int64_t(Deltas.size()) < n) Deltas.resize(size_t(2) * size_t(n));
        for (int32_t i = 0; i < n; ++i) {
            TDelta& d = Deltas[size_t(i)];
            d.Flags = Src.ReadUI8();
            Src.ReadSigned(d.Flags >> 5, d.dX);
            Src.ReadSigned((d.Flags >> 2) & 7, d.dY);
            d.dZ = 0;
        }
        CoordCount = n;
    }
}

void TREntity::ReadData() {
    if (FReadData) return;
    if (!FReadBounds) ReadBounds();
    if (HasData()) {
        if (Cloned) {
            TSizeEncAccess src(FSavedData.data(), int32_t(FSavedData.size()));
            DecodeData(src);
        } else {
            TARVIK_ASSERT(Pos() == FDataPos, cRTreeModule, "Entity cursor is not at the data part");
            if (IsPart()) {
                uint32_t page = 0;
                ReadVEncUnsigned(page);
                TPageFile* pf = PageFileOf(FRNode);
                int32_t n = 0;
                uint8_t* run = GetRun(pf, int32_t(page), true, n);
                try {
                    TSizeEncAccess src(run + 8, n * cNodeSize - 8);
                    DecodeData(src);
                } catch (...) {
                    pf->ReleasePage(int32_t(page), run);
                    throw;
                }
                pf->ReleasePage(int32_t(page), run);
            } else {
                int32_t endPos = Size();
                TSizeEncAccess src(Memory() + FDataPos, std::min(FNextPos, endPos) - FDataPos);
                DecodeData(src);
            }
        }
    } else {
        FLabelStr.clear();
        FOrientation = 0;
        Alignment = 0;
        MinD = 0;
        CoordCount = 0;
        DataFlags = 0;
    }
    FReadData = true;
    if (FeatureType() == 0) CoordCount = 1;
}

bool TREntity::NeedData() {
    if (FRNode || Cloned) ReadData();
    return true;
}

TPageFile* TREntity::PageFileOf(TRNode* Node) const {
    TARVIK_ASSERT(Node != nullptr, cRTreeModule, "Entity has no leaf");
    return Node->PageFile();
}

// --- building ----------------------------------------------------------------------------

void TREntity::New() {
    HeaderFlags = 0;
    DataFlags = 0;
    HeaderSize = 0;
    FeatureSize = 0;
    FTempSaved = false;
    FDataSaved = false;
    FLabelStr.clear();
    FOrientation = 0;
    Alignment = 0;
    CoordCount = 0;
    HasLast = false;
    if (FTempData) FTempData->Clear(false);
}

void TREntity::AddCoordinate(int64_t X, int64_t Y, Byte Flags, int64_t Z, int64_t D) {
    TI64Box& B = BoundBox3D;
    if (FeatureType() == 0) {
        B.X0 = B.X1 = X;
        B.Y0 = B.Y1 = Y;
        B.Z0 = B.Z1 = Z;
        if (HasDimension()) MinD = D;
        CoordCount = 1;
        Changed();
        return;
    }
    if (int64_t(CoordCount) >= int64_t(Deltas.size()) - 1)
        Deltas.resize(std::max<size_t>(size_t(2) * size_t(CoordCount), 100));
    TDelta nd;
    if (CoordCount == 0) {
        B.X0 = B.X1 = X;
        B.Y0 = B.Y1 = Y;
        B.Z0 = B.Z1 = Z;
        MinD = MaxD = D;
        Deltas[0] = TDelta{};
        nd = Deltas[0];
    } else {
        int64_t v[3] = {X, Y, Z};
        int64_t* mins[3] = {&B.X0, &B.Y0, &B.Z0};
        int64_t* maxs[3] = {&B.X1, &B.Y1, &B.Z1};
        int64_t TDelta::*comp[3] = {&TDelta::dX, &TDelta::dY, &TDelta::dZ};
        if (!HasLast) {
            TI64Point3 last = GetCoordinate(CoordCount - 1);
            LastX = last.X;
            LastY = last.Y;
            LastZ = last.Z;
        }
        nd.dX = X - LastX;
        nd.dY = Y - LastY;
        nd.dZ = Z - LastZ;
        nd.Flags = Flags;
        const TDelta& prev = Deltas[size_t(CoordCount - 1)];
        if ((prev.Flags & 0xFE) != 0 && nd.dX == 0 && nd.dY == 0 && nd.dZ == 0) {
            if (Flags != 0) Deltas[size_t(CoordCount - 1)].Flags = Flags;
            Changed();
            return;
        }
        for (int k = 0; k < 3; ++k) {
            if (v[k] < *mins[k]) {
                Deltas[0].*comp[k] += *mins[k] - v[k];
                *mins[k] = v[k];
            }
            if (v[k] > *maxs[k]) *maxs[k] = v[k];
        }
        MinD = std::min(MinD, D);
        MaxD = std::max(MaxD, D);
        Deltas[size_t(CoordCount)] = nd;
    }
    LastX = X;
    LastY = Y;
    LastZ = Z;
    HasLast = true;
    ++CoordCount;
    SetHeaderBit(0x20, true);
    Changed();
}

void TREntity::SetCoordinate(int32_t Index, int64_t X, int64_t Y, int64_t Z, int64_t D) {
    TARVIK_ASSERT(Index >= 0 && Index < CoordCount, cRTreeModule, "Coordinate index out of range");
    TI64Box& B = BoundBox3D;
    int64_t v[3] = {X, Y, Z};
    int64_t* mins[3] = {&B.X0, &B.Y0, &B.Z0};
    int64_t* maxs[3] = {&B.X1, &B.Y1, &B.Z1};
    int64_t TDelta::*comp[3] = {&TDelta::dX, &TDelta::dY, &TDelta::dZ};
    for (int k = 0; k < 3; ++k) {
        if (v[k] < *mins[k]) {
            Deltas[0].*comp[k] += *mins[k] - v[k];
            *mins[k] = v[k];
        }
        if (v[k] > *maxs[k]) *maxs[k] = v[k];
    }
    TI64Point3 P = Index == 0 ? B.Min : GetCoordinate(Index - 1);
    MinD = MaxD = D;
    TDelta& d = Deltas[size_t(Index)];
    int64_t nd[3] = {X - P.X, Y - P.Y, Z - P.Z};
    if (Index + 1 < CoordCount) {
        TDelta& n = Deltas[size_t(Index + 1)];
        n.dX += d.dX - nd[0];
        n.dY += d.dY - nd[1];
        n.dZ += d.dZ - nd[2];
    }
    d.dX = nd[0];
    d.dY = nd[1];
    d.dZ = nd[2];
    if (Index == CoordCount - 1) {
        LastX = X;
        LastY = Y;
        LastZ = Z;
        HasLast = true;
    }
    Changed();
}

void TREntity::DeleteCoordinate(int32_t Index) {
    TARVIK_ASSERT(Index >= 0 && Index < CoordCount && Index == CoordCount - 1, cRTreeModule,
                  "Only the last coordinate can be deleted");
    if (CoordCount > 1) {
        TI64Point3 first = GetCoordinate(0);
        int64_t lo[3] = {first.X, first.Y, first.Z}, hi[3] = {first.X, first.Y, first.Z};
        for (int32_t i = 1; i < CoordCount - 1; ++i) {
            TI64Point3 p = GetCoordinate(i);
            int64_t v[3] = {p.X, p.Y, p.Z};
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], v[k]);
                hi[k] = std::max(hi[k], v[k]);
            }
        }
        TI64Box& B = BoundBox3D;
        int64_t* mins[3] = {&B.X0, &B.Y0, &B.Z0};
        int64_t* maxs[3] = {&B.X1, &B.Y1, &B.Z1};
        int64_t TDelta::*comp[3] = {&TDelta::dX, &TDelta::dY, &TDelta::dZ};
        for (int k = 0; k < 3; ++k) {
            if (lo[k] > *mins[k]) {
                Deltas[0].*comp[k] -= lo[k] - *mins[k];
                *mins[k] = lo[k];
            }
            if (hi[k] < *maxs[k]) *maxs[k] = hi[k];
        }
    }
    --CoordCount;
    if (CoordCount > 0) {
        TI64Point3 last = GetCoordinate(CoordCount - 1);
        LastX = last.X;
        LastY = last.Y;
        LastZ = last.Z;
        HasLast = true;
    } else {
        HasLast = false;
    }
    Changed();
}

void TREntity::FromWKB(const TWKBFeature& WKB, double Accuracy) {
    New();
    SetFeatureType(WKB.FeatureType & 7);
    if (WKB.FeatureId > 0) Id = WKB.FeatureId;
    TagX = RoundGrid(WKB.TagX / Accuracy);
    TagY = RoundGrid(WKB.TagY / Accuracy);
    TagZ = RoundGrid(WKB.TagZ / Accuracy);
    SetLabelStr(WKB.LabelStr);
    SetOrientation(int32_t(RoundGrid(WKB.Orientation * 10)));
    int32_t n = WKB.CoordinateCount;
    bool area = FeatureType() > 1;
    for (int32_t i = 0; i < n;) {
        if (area && i == n - 1) break;
        Byte flags = WKB.Coordinates[size_t(i)].Flags;
        int32_t step = 1;
        if (area && i + 1 < n && (WKB.Coordinates[size_t(i + 1)].Flags & 1)) {
            flags = WKB.Coordinates[size_t(i + 1)].Flags;
            step = 2;
        }
        const TWKBCoordinate& c = WKB.Coordinates[size_t(i)];
        AddCoordinate(RoundGrid(c.X / Accuracy), RoundGrid(c.Y / Accuracy), Byte(flags & 3), 0, 0);
        i += step;
    }
}

// --- encoding ----------------------------------------------------------------------------

namespace rtree3_entity {
// Writes the header fields 2 to 6 (flags, id, bounds against the anchors).
void WriteHeader(TSizeEncAccess& T, Byte Flags, int64_t Id, const TI64Box& B, int64_t TagX,
                 int64_t TagY, int FeatureType, int64_t AX, int64_t AY) {
    T.Write(&Flags, 1);
    T.WriteVEncUnsigned(uint64_t(Id));
    T.WriteSignedPair(B.X0 - AX, B.Y0 - AY);
    if (FeatureType > 0) {
        T.WriteSignedPair(TagX - B.X0, TagY - B.Y0);
        T.WriteSignedPair(B.X1 - TagX, B.Y1 - TagY);
    }
}
}  // namespace rtree3_entity

void TREntity::EncodeData(TRNode* Node) {
    TSizeEncAccess D;
    D.Write(&DataFlags, 1);
    if (HasOrientation()) D.WriteVEncSigned(FOrientation);
    if (HasAlignment()) D.Write(&Alignment, 1);
    if (HasDimension()) D.Write3EncSigned(MinD);
    if (HasLabel()) D.WriteString2(Utf8ToUtf16(FLabelStr));
    if (FeatureType() > 0) {
        D.WriteVEncUnsigned(uint32_t(CoordCount));
        for (int32_t i = 0; i < CoordCount; ++i) {
            TDelta& d = Deltas[size_t(i)];
            int sx = TSizeEncAccess::GetSignedSize(d.dX), sy = TSizeEncAccess::GetSignedSize(d.dY);
            if (sx > 7 || sy > 7)
                throw EInvalidArgument("Coordinate too far from its neighbour for the spatial index");
            d.Flags = Byte((sx << 5) | (sy << 2) | (d.Flags & 3));
            D.Write(&d.Flags, 1);
            D.WriteSigned(sx, d.dX);
            D.WriteSigned(sy, d.dY);
        }
    }
    FDataIsPart = false;
    FDataBytes.assign(D.Memory(), D.Memory() + D.Size());
    // HeaderSize is the header just written for this node; a record past the inline limit keeps
    // only its header and the page number of a run holding the data part.
    if (FeatureType() > 0 && CoordCount > 0 && HeaderSize + D.Size() > cMaxInlineRecord) {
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
        if (!FDataSaved) {
            // Sizing only: the inline form, or a page number when it would overflow.
            TRNode* keep = FRNode;
            (void)keep;
            TSizeEncAccess D;
            D.Write(&DataFlags, 1);
            if (HasOrientation()) D.WriteVEncSigned(FOrientation);
            if (HasAlignment()) D.Write(&Alignment, 1);
            if (HasDimension()) D.Write3EncSigned(MinD);
            if (HasLabel()) D.WriteString2(Utf8ToUtf16(FLabelStr));
            if (FeatureType() > 0) {
                D.WriteVEncUnsigned(uint32_t(CoordCount));
                for (int32_t i = 0; i < CoordCount; ++i)
                    D.SetSize(D.Size() + 1 + TSizeEncAccess::GetSignedSize(Deltas[size_t(i)].dX) +
                              TSizeEncAccess::GetSignedSize(Deltas[size_t(i)].dY));
            }
            int32_t len = D.Size();
            FeatureSize += (FeatureType() > 0 && HeaderSize + len > cMaxInlineRecord) ? 5 : len;
        } else {
            FeatureSize += int32_t(FDataBytes.size());
        }
    }
    return TSizeEncAccess::GetVEncUnsignedSize(uint32_t(FeatureSize)) + FeatureSize;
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

void TREntity::Delete() {
    if (!IsPart() || Cloned) return;
    ReadBounds();
    TSizeEncAccess src(Memory() + FDataPos, FNextPos - FDataPos);
    uint32_t page = 0;
    src.ReadVEncUnsigned(page);
    TPageFile* pf = PageFileOf(FRNode);
    int32_t n = 0;
    uint8_t* run = GetRun(pf, int32_t(page), false, n);
    pf->ReleasePage(int32_t(page), run);
    pf->DropPage(int32_t(page), n);
}

void TREntity::Detach() {
    TARVIK_ASSERT(FRNode != nullptr && !Cloned, cRTreeModule, "Detach of an unbound entity");
    if (FRNode->CursorRef() == this) FRNode->ForgetCursor();
    ReadBounds();
    FSavedData.clear();
    if (HasData()) {
        if (IsPart()) {
            TSizeEncAccess src(Memory() + FDataPos, FNextPos - FDataPos);
            uint32_t page = 0;
            src.ReadVEncUnsigned(page);
            TPageFile* pf = PageFileOf(FRNode);
            int32_t n = 0;
            uint8_t* run = GetRun(pf, int32_t(page), true, n);
            FSavedData.assign(run + 8, run + int64_t(n) * cNodeSize);
            pf->ReleasePage(int32_t(page), run);
        } else {
            FSavedData.assign(Memory() + FDataPos, Memory() + FNextPos);
        }
    }
    Cloned = true;
    FStartPos = FDataPos = FNextPos = 0;
    SetMemory(FSavedData.empty() ? nullptr : FSavedData.data());
    SetCapacity(int32_t(FSavedData.size()));
    SetSize(int32_t(FSavedData.size()));
    FRNode = nullptr;
    FReadData = false;
}

// --- reading -----------------------------------------------------------------------------

TI64Point3 TREntity::FirstCoordinate() const {
    TI64Point3 p = BoundBox3D.Min;
    if (CoordCount >= 2) {
        p.X += Deltas[0].dX;
        p.Y += Deltas[0].dY;
        p.Z += Deltas[0].dZ;
    }
    return p;
}

TI64Point3 TREntity::LastCoordinate() {
    TI64Point3 p = GetCoordinate(CoordCount - 1);
    LastX = p.X;
    LastY = p.Y;
    LastZ = p.Z;
    HasLast = true;
    return p;
}

TI64Point3 TREntity::GetCoordinate(int32_t Index) const {
    TI64Point3 p = BoundBox3D.Min;
    if (FeatureType() <= 0) return p;
    int32_t last = std::min(Index, CoordCount - 1);
    for (int32_t i = 0; i <= last; ++i) {
        p.X += Deltas[size_t(i)].dX;
        p.Y += Deltas[size_t(i)].dY;
        p.Z += Deltas[size_t(i)].dZ;
    }
    return p;
}

void TREntity::ToWKB(TWKBFeature& WKB, double Accuracy) {
    NeedData();
    WKB.Clear();
    WKB.FeatureType = FeatureType();
    WKB.FeatureId = Id;
    WKB.LabelStr = FLabelStr;
    WKB.Orientation = FOrientation / 10.0;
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
    return BoundBox3D.X0 >= Box.Left && BoundBox3D.Y0 >= Box.Top && BoundBox3D.X1 <= Box.Right &&
           BoundBox3D.Y1 <= Box.Bottom;
}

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
            if (ymin >= Y) {
                cand = true;
            } else if (qx != px) {
                __int128 num = (__int128(X) - px) * (__int128(qy) - py);
                __int128 yAt = __int128(py) + num / (__int128(qx) - px);
                cand = yAt >= Y;
            }
        }
        if (!cand) {
            runLeft = runRight = false;
            return;
        }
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
    return (crossings & 1) != 0;
}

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
    if (X < B.X0 - XBuf || X > B.X1 + XBuf || Y < B.Y0 - YBuf || Y > B.Y1 + YBuf) return false;
    if (FeatureType() == 0) {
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
        if (Abs64(X - x) <= XBuf && Abs64(Y - y) <= YBuf) {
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
        if (X < std::min(px, qx) - XBuf || X > std::max(px, qx) + XBuf ||
            Y < std::min(py, qy) - YBuf || Y > std::max(py, qy) + YBuf)
            return false;
        long double dx = (long double)qx - px, dy = (long double)qy - py;
        long double t = ((long double)X - px) * dx + ((long double)Y - py) * dy;
        long double L = dx * dx + dy * dy;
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
        if (partStart) {
            fx = x;
            fy = y;
            partStart = false;
        } else if (edge(px, py, x, y, i)) {
            if (Rad <= 0) return true;
            touched = true;
        }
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

bool TREntity::Touches(int64_t X, int64_t Y, TRTreeOptSearch& Point, TRTreeOptSearch& Line,
                       bool Snap, int32_t FCId) {
    NeedData();
    const TI64Box& B = BoundBox3D;
    if (CoordCount <= 0) return false;
    if (X < B.X0 - Point.XBuf || X > B.X1 + Point.XBuf || Y < B.Y0 - Point.YBuf ||
        Y > B.Y1 + Point.YBuf)
        return false;
    auto vertex = [&](int64_t vx, int64_t vy, int32_t k) -> bool {
        if (Abs64(X - vx) > Point.XBuf || Abs64(Y - vy) > Point.YBuf) return false;
        double d = Dist(X, Y, vx, vy);
        if (Point.Radius > 0 && d >= double(Point.Radius)) return false;
        Point.FoundX = vx;
        Point.FoundY = vy;
        Point.Distance = d;
        Point.FoundIndex = k;
        if (Snap) {
            Point.Radius = std::llround(d);
            Point.XBuf = Point.YBuf = Point.Radius;
            Point.FoundId = Id;
            Point.FoundFCId = FCId;
        }
        return true;
    };
    auto edge = [&](int64_t px, int64_t py, int64_t qx, int64_t qy, int32_t k) -> bool {
        if (X < std::min(px, qx) - Line.XBuf || X > std::max(px, qx) + Line.XBuf ||
            Y < std::min(py, qy) - Line.YBuf || Y > std::max(py, qy) + Line.YBuf)
            return false;
        __int128 dx = __int128(qx) - px, dy = __int128(qy) - py;
        long double t = (long double)(__int128(X) - px) * (long double)dx +
                        (long double)(__int128(Y) - py) * (long double)dy;
        long double L = (long double)dx * (long double)dx + (long double)dy * (long double)dy;
        if (t < 0 || L == 0 || t > L) return false;
        int64_t nx = px + int64_t(std::trunc((long double)dx * t / L));
        int64_t ny = py + int64_t(std::trunc((long double)dy * t / L));
        if (Abs64(X - nx) > Line.XBuf || Abs64(Y - ny) > Line.YBuf) return false;
        double d = Dist(X, Y, nx, ny);
        if (Line.Radius > 0 && d >= double(Line.Radius)) return false;
        Line.FoundX = nx;
        Line.FoundY = ny;
        Line.Distance = d;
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
    long double W = std::max(W0, W1);
    const TI64Box& B = BoundBox3D;
    long double lmin[3], lmax[3];
    for (int k = 0; k < 3; ++k) {
        lmin[k] = std::min(Line.Origin[k], Line.Destination[k]);
        lmax[k] = std::max(Line.Origin[k], Line.Destination[k]);
        if ((long double)B.MinV[k] - W > lmax[k] || (long double)B.MaxV[k] + W < lmin[k]) return false;
    }
    long double u[3];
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
        if (D <= 1) return false;
        long double vw = dot(v, w), uw = dot(u, w);
        long double s = (a * vw - b * uw) / D;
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
            if (FeatureType() > 1 && edge(cur, first, k + 1)) found = true;
            partStart = true;
        }
        std::copy(cur, cur + 3, prev);
    }
    return found;
}

}  // namespace tarvik
