// Building an entity record: its properties, and its coordinates added, moved or removed while
// the bounds follow. Coordinates are kept as deltas from the minimum corner, so a corner that
// moves shifts the first delta by the opposite amount and every coordinate keeps its place.
#include "storage/RTreeEntity.h"

#include "platform/rtl/Assert.h"
#include "platform/rtl/Unicode.h"

#include <algorithm>
#include <string>

namespace tarvik {

using namespace rtree;

namespace rtree_entity_build {
// Fills and edits a record's flag bits, label and vertex list. A vertex is found by summing deltas
// from the box's minimum corner, so the corner and the first delta must change together; adding,
// moving and deleting all keep that balance, and this table lets their axis loops pick the delta
// field that goes with MinV[k]. The feature type has to be set before coordinates are added,
// because it decides whether they go into the delta list or only into the box. LastX, LastY and
// LastZ cache the end vertex and count only while HasLast is set.
constexpr int64_t TDelta::*cDeltaAxes[3] = {&TDelta::dX, &TDelta::dY, &TDelta::dZ};
}  // namespace rtree_entity_build

using namespace rtree_entity_build;

void TREntity::SetHeaderBit(Byte Bit, bool V) {
    HeaderFlags = V ? Byte(HeaderFlags | Bit) : Byte(HeaderFlags & ~Bit);
}

// Lines and areas need a data part for their vertices; a point needs one only when some data flag
// is set.
void TREntity::UpdateHasData() { SetHeaderBit(0x20, DataFlags != 0 || FeatureType() > 0); }

void TREntity::SetDataBit(Byte Bit, bool V) {
    DataFlags = V ? Byte(DataFlags | Bit) : Byte(DataFlags & ~Bit);
    UpdateHasData();
    Changed();
}

void TREntity::SetIs2_5D(bool V) {
    if (V) {
        // Setting bit 0x10 also drops 0x08, while clearing it leaves 0x08 as it was.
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

// The limit counts UTF-16 units, so the text is converted to be measured; a label that fits keeps
// its given bytes.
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

// --- coordinates -------------------------------------------------------------------------

void TREntity::New() {
    // The box and Deltas keep their old contents, which mean nothing while CoordCount is zero.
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
    // A point lives in its box alone: a further call replaces it, and Flags is not stored.
    if (FeatureType() == 0) {
        B.X0 = B.X1 = X;
        B.Y0 = B.Y1 = Y;
        B.Z0 = B.Z1 = Z;
        if (HasDimension()) MinD = D;
        CoordCount = 1;
        Changed();
        return;
    }
    // The size is compared as signed because size() - 1 would wrap round on an empty list.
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
        // A vertex repeating one whose flags go beyond bit 0 is not stored; only its nonzero flags
        // are passed on.
        if ((prev.Flags & 0xFE) != 0 && nd.dX == 0 && nd.dY == 0 && nd.dZ == 0) {
            if (Flags != 0) Deltas[size_t(CoordCount - 1)].Flags = Flags;
            Changed();
            return;
        }
        // Adding X = 4 after X = 10 lowers the corner from 10 to 4 and raises the first delta from
        // 0 to 6; the new delta is -6, so the sums still give 10 and 4.
        WidenBounds(X, Y, Z);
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
    // Must come first: it may move the corner and the first delta, and both are read below.
    WidenBounds(X, Y, Z);
    TI64Point3 P = Index == 0 ? BoundBox3D.Min : GetCoordinate(Index - 1);
    MinD = MaxD = D;
    TDelta& d = Deltas[size_t(Index)];
    int64_t nd[3] = {X - P.X, Y - P.Y, Z - P.Z};
    // The next delta absorbs the move so that later vertices stay put. With X at 0, 5, 9 the
    // deltas are 0, 5, 4; moving the middle one to 7 makes them 0, 7, 2.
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
        for (int k = 0; k < 3; ++k) {
            // The box shrinks to the remaining vertices. A corner that rises takes the same amount
            // off the first delta, the reverse of WidenBounds.
            if (lo[k] > B.MinV[k]) {
                Deltas[0].*cDeltaAxes[k] -= lo[k] - B.MinV[k];
                B.MinV[k] = lo[k];
            }
            if (hi[k] < B.MaxV[k]) B.MaxV[k] = hi[k];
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

// Needs a first delta to exist, since lowering the corner adds the difference to it. It never
// shrinks the box.
void TREntity::WidenBounds(int64_t X, int64_t Y, int64_t Z) {
    const int64_t v[3] = {X, Y, Z};
    TI64Box& B = BoundBox3D;
    for (int k = 0; k < 3; ++k) {
        if (v[k] < B.MinV[k]) {
            Deltas[0].*cDeltaAxes[k] += B.MinV[k] - v[k];
            B.MinV[k] = v[k];
        }
        if (v[k] > B.MaxV[k]) B.MaxV[k] = v[k];
    }
}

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
    // An index past the end gives the last vertex and a negative one the corner. The cost grows
    // with Index, which is why the last vertex is cached.
    int32_t last = std::min(Index, CoordCount - 1);
    for (int32_t i = 0; i <= last; ++i) {
        p.X += Deltas[size_t(i)].dX;
        p.Y += Deltas[size_t(i)].dY;
        p.Z += Deltas[size_t(i)].dZ;
    }
    return p;
}

}  // namespace tarvik
