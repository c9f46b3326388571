// The entity record as the cursor of a leaf: staged decoding (id, then bounds, then the data
// part inline or from its overflow run), detaching a record from its leaf, and freeing the
// overflow run of a record that is removed.
//
// A cursor shows one record at a time: decoding a record replaces the decoded fields of the one
// before. Reads beyond the leaf's block yield zero bytes, and counts that would run past the
// bytes left are refused as damage, so a damaged page cannot make a walk leave its memory.
#include "storage/RTreeEntity.h"

#include "platform/rtl/Assert.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/Unicode.h"
#include "storage/PageFile.h"
#include "storage/RTreeNode.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tarvik {

using namespace rtree;

namespace rtree_entity {

// Maps the overflow run starting at Page and returns its first byte; its data part sits after
// an 8-byte head (magic, page count). The caller releases the run.
uint8_t* GetRun(TPageFile* PF, int32_t Page, bool ReadOnly, int32_t& N) {
    TARVIK_ASSERT(Page > 0, cRTreeModule, "Overflow page number is 0");
    uint8_t* p = PF->GetPage(Page, ReadOnly, 1);
    uint32_t magic;
    std::memcpy(&magic, p, 4);
    if (magic != cOverflowMagic) throw ESpatialIndexDamage("Overflow page without its magic in the spatial index");
    std::memcpy(&N, p + 4, 4);
    if (N < 1 || N > PF->PageCount() - Page + 1)
        throw ESpatialIndexDamage("Overflow run length damaged in the spatial index");
    if (N > 1) {
        PF->ReleasePage(Page, p);
        p = PF->GetPage(Page, ReadOnly, N);
    }
    return p;
}

[[noreturn]] void Damaged() { throw ESpatialIndexDamage("Damaged entity record in the spatial index"); }

// A corner or tag point is its reference plus a difference read from the record: a sum beyond
// the 64-bit grid can only come from a damaged record.
int64_t Offset(int64_t Reference, int64_t Difference) {
    int64_t Sum;
    if (__builtin_add_overflow(Reference, Difference, &Sum)) Damaged();
    return Sum;
}

}  // namespace rtree_entity

using namespace rtree_entity;

TREntity::TREntity(TRNode* ANode) : TREntityBase(ANode->Memory(), ANode->Size(), cNodeSize) {
    FRNode = ANode;
}

TREntity::~TREntity() = default;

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
    if (len <= 0) throw ESpatialIndexDamage("Entity record of length 0 in the spatial index");
    FeatureSize = len;
    // Saturated: a damaged length must not wrap around; the leaf's size bounds every use.
    FNextPos = int32_t(std::min<int64_t>(int64_t(Pos()) + len, INT32_MAX));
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
    BoundBox3D.X0 = Offset(ax, dx);
    BoundBox3D.Y0 = Offset(ay, dy);
    BoundBox3D.Z0 = BoundBox3D.Z1 = 0;
    if (FeatureType() <= 0) {
        BoundBox3D.X1 = BoundBox3D.X0;
        BoundBox3D.Y1 = BoundBox3D.Y0;
    } else {
        ReadSignedPair(dx, dy);
        TagX = Offset(BoundBox3D.X0, dx);
        TagY = Offset(BoundBox3D.Y0, dy);
        ReadSignedPair(dx, dy);
        BoundBox3D.X1 = Offset(TagX, dx);
        BoundBox3D.Y1 = Offset(TagY, dy);
    }
    FDataPos = Pos();
    FReadBounds = true;
}

void TREntity::ClearData() {
    DataFlags = 0;
    FOrientation = 0;
    Alignment = 0;
    MinD = 0;
    FLabelStr.clear();
    CoordCount = 0;
}

void TREntity::DecodeData(TSizeEncAccess& Src) {
    ClearData();
    DataFlags = Src.ReadUI8();
    if (HasOrientation()) Src.ReadVEncSigned(FOrientation);
    if (HasAlignment()) Alignment = Src.ReadUI8();
    if (HasDimension()) Src.Read3EncSigned(MinD);
    if (HasLabel()) FLabelStr = Utf16ToUtf8(Src.ReadString2());
    if (FeatureType() > 0) {
        int32_t n = 0;
        Src.ReadVEncUnsigned(n);
        // Each coordinate takes at least its size byte: a count beyond the bytes left is damage.
        if (n < 0 || n > Src.Size() - Src.Pos()) Damaged();
        if (int64_t(Deltas.size()) < n) Deltas.resize(size_t(2) * size_t(n));
        // The vertices are running sums from the lower corner; checked here once, every walk
        // over them (drawing, hit tests, conversion) stays inside the record's bounds.
        int64_t x = BoundBox3D.X0, y = BoundBox3D.Y0;
        for (int32_t i = 0; i < n; ++i) {
            TDelta& d = Deltas[size_t(i)];
            d.Flags = Src.ReadUI8();
            Src.ReadSigned(d.Flags >> 5, d.dX);
            Src.ReadSigned((d.Flags >> 2) & 7, d.dY);
            d.dZ = 0;
            x = Offset(x, d.dX);
            y = Offset(y, d.dY);
            // The record's bounds were taken from its vertices: one outside them was damaged,
            // and later work over the shape (labels, hit tests) must not follow it.
            if (x < BoundBox3D.X0 || x > BoundBox3D.X1 || y < BoundBox3D.Y0 || y > BoundBox3D.Y1) Damaged();
        }
        CoordCount = n;
    }
}

int32_t TREntity::InlineDataEnd() const {
    const int32_t End = std::min(FNextPos, Size());
    if (End < FDataPos) Damaged();
    return End;
}

int32_t TREntity::OverflowPage() const {
    TSizeEncAccess src(Memory() + FDataPos, InlineDataEnd() - FDataPos);
    uint32_t page = 0;
    src.ReadVEncUnsigned(page);
    return int32_t(page);
}

void TREntity::ReadData() {
    if (FReadData) return;
    if (!FReadBounds) ReadBounds();
    if (!HasData()) {
        ClearData();
    } else if (Cloned) {
        TSizeEncAccess src(FSavedData.data(), int32_t(FSavedData.size()));
        DecodeData(src);
    } else if (IsPart()) {
        TARVIK_ASSERT(Pos() == FDataPos, cRTreeModule, "Entity cursor is not at the data part");
        int32_t page = OverflowPage();
        TPageFile* pf = PageFileOf(FRNode);
        int32_t n = 0;
        uint8_t* run = GetRun(pf, page, true, n);
        TScopeGuard release([pf, page, run] { pf->ReleasePage(page, run); });
        TSizeEncAccess src(run + 8, n * cNodeSize - 8);
        DecodeData(src);
        release.Run();
    } else {
        TARVIK_ASSERT(Pos() == FDataPos, cRTreeModule, "Entity cursor is not at the data part");
        TSizeEncAccess src(Memory() + FDataPos, InlineDataEnd() - FDataPos);
        DecodeData(src);
    }
    FReadData = true;
    if (FeatureType() == 0) CoordCount = 1;
}

void TREntity::NeedData() {
    if (FRNode || Cloned) ReadData();
}

TPageFile* TREntity::PageFileOf(TRNode* Node) const {
    TARVIK_ASSERT(Node != nullptr, cRTreeModule, "Entity has no leaf");
    return Node->PageFile();
}

void TREntity::Delete() {
    if (!IsPart() || Cloned) return;
    ReadBounds();
    int32_t page = OverflowPage();
    TPageFile* pf = PageFileOf(FRNode);
    int32_t n = 0;
    uint8_t* run = GetRun(pf, page, false, n);
    pf->ReleasePage(page, run);
    pf->DropPage(page, n);
}

void TREntity::Detach() {
    TARVIK_ASSERT(FRNode != nullptr && !Cloned, cRTreeModule, "Detach of an unbound entity");
    if (FRNode->CursorRef() == this) FRNode->ForgetCursor();
    ReadBounds();
    FSavedData.clear();
    if (HasData()) {
        if (IsPart()) {
            int32_t page = OverflowPage();
            TPageFile* pf = PageFileOf(FRNode);
            int32_t n = 0;
            uint8_t* run = GetRun(pf, page, true, n);
            FSavedData.assign(run + 8, run + int64_t(n) * cNodeSize);
            pf->ReleasePage(page, run);
        } else {
            FSavedData.assign(Memory() + FDataPos, Memory() + InlineDataEnd());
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

}  // namespace tarvik
