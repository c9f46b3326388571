// The content of one shapefile record (shape type and body) as the geometry record. The file
// header, the index file and the record headers belong to the shapefile code.
//
// What must stay true:
// - Reading never goes past the content: every count and part start is checked against the
//   bytes the content holds before anything is allocated or indexed by it; a count that cannot
//   be right raises an Exception naming it, a content too short for its fixed fields the stream
//   read error. A point count larger than the content holds is cut to the points that fit.
// - Polygon rings are nested by the ring-nesting module: an outer ring followed by the rings
//   directly inside it as its islands, rings inside islands as parts of their own; outer rings
//   come out counter-clockwise and islands clockwise, the record's convention.
// - Polygons are written with clockwise outer rings and counter-clockwise islands, the
//   shapefile convention, whatever the orientation the record holds them in. Z shapes carry
//   the optional M block only when the record has M.
#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "geometry/Islands.h"
#include "geometry/WKB.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

namespace tarvik {

namespace shape_detail {

// Below this a value means "no data".
constexpr double NoData = -1e38;

struct TContent {
    const uint8_t* P;
    const uint8_t* End;
    int64_t Left() const { return End - P; }
    void Need(int64_t N) const {
        if (N > Left()) throw EReadError(SReadError);
    }
    template <typename T>
    T Read() {
        Need(sizeof(T));
        T V;
        std::memcpy(&V, P, sizeof(T));
        P += sizeof(T);
        return V;
    }
    int32_t Int() { return Read<int32_t>(); }
    double Float() { return Read<double>(); }
    void Skip(int64_t N) {
        Need(N);
        P += N;
    }
};

[[noreturn]] void Invalid(const char* What, int64_t Value) {
    throw Exception(Format("Invalid %s %d in shape record", What, Value));
}

// Twice the signed area of a run of coordinates: positive when it runs counter-clockwise.
double SignedArea2(const TWKBCoordinate* C, int32_t N) {
    long double A = 0;
    for (int32_t I = 0; I + 1 < N; ++I) A += (long double)C[I].X * C[I + 1].Y - (long double)C[I + 1].X * C[I].Y;
    if (N > 1) A += (long double)C[N - 1].X * C[0].Y - (long double)C[0].X * C[N - 1].Y;
    return double(A);
}

using TRing = std::vector<TWKBCoordinate>;

struct TNested {
    int32_t Ring;
    bool Island;
};

// One ring of a record: its run in the record's coordinates and twice its signed area.
struct TRingSpan {
    int32_t From, N;
    double A2;
};

// Parity containment of (X, Y) in one closed ring.
bool InsideRing(const TWKBCoordinate* R, int32_t N, double X, double Y) {
    bool In = false;
    for (int32_t I = 0, J = N - 1; I < N; J = I++) {
        if ((R[I].Y > Y) != (R[J].Y > Y) && X < (R[J].X - R[I].X) * (Y - R[I].Y) / (R[J].Y - R[I].Y) + R[I].X)
            In = !In;
    }
    return In;
}

// The nesting module's answer: an outer ring, the rings directly inside it as its islands,
// then what lies inside those, whatever the rings' orientation.
void NestRings(const std::vector<TRing>& Rings, std::vector<TNested>& Order) {
    std::vector<int32_t> Loose;
    std::unique_ptr<TIslandParts> Tree(new TIslandParts(nullptr, 1e-9));
    std::unordered_map<const TIslandPart*, int32_t> RingOf;
    for (int32_t R = 0; R < int32_t(Rings.size()); ++R) {
        if (Rings[R].size() < 4) {
            Loose.push_back(R);
            continue;
        }
        TIslandPart* Item = Tree->AddPart();
        RingOf[Item] = R;
        TAreaCoordList* L = Item->PointList();
        L->BeginPart();
        for (const TWKBCoordinate& C : Rings[R]) L->PutPoint(TDPoint{C.X, C.Y}, 0);
        L->EndNonIsland();
    }
    if (Tree->Count() > 1) Tree->BuildLinks();
    // Depth first: an outer ring, its direct children as islands, then what lies inside them.
    struct TWalk {
        std::vector<TNested>& Order;
        std::unordered_map<const TIslandPart*, int32_t>& RingOf;
        void Outer(TIslandParts* Level) {
            for (int32_t I = 0; I < Level->Count(); ++I) {
                TIslandPart* Item = Level->Part(I);
                Order.push_back({RingOf[Item], false});
                TIslandParts* Holes = Item->Containing();
                for (int32_t H = 0; H < Holes->Count(); ++H) Order.push_back({RingOf[Holes->Part(H)], true});
                for (int32_t H = 0; H < Holes->Count(); ++H) Outer(Holes->Part(H)->Containing());
            }
        }
    } Walk{Order, RingOf};
    Walk.Outer(Tree.get());
    for (int32_t R : Loose) Order.push_back({R, false});
}

// Rings as the format asks for them (each outer ring clockwise, followed by the counter-clockwise
// holes lying in it) need no search for their nesting, which costs more than the rest of the
// record: true, with Order filled, when the rings are such; false for anything else. A hole's
// bounding box is tried against its outer ring's before the ring itself.
bool NestedAsWritten(const TWKBCoordinate* P, const std::vector<TRingSpan>& Rings, std::vector<TNested>& Order) {
    if (Rings.size() == 1 && Rings[0].N >= 4) {
        Order.push_back({0, false});
        return true;
    }
    int32_t Outer = -1;
    double MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
    for (int32_t R = 0; R < int32_t(Rings.size()); ++R) {
        const TRingSpan& Ring = Rings[size_t(R)];
        if (Ring.N < 4) return false;
        const TWKBCoordinate* C = P + Ring.From;
        double X0 = C[0].X, X1 = X0, Y0 = C[0].Y, Y1 = Y0;
        for (int32_t I = 1; I < Ring.N; ++I) {
            X0 = std::min(X0, C[I].X), X1 = std::max(X1, C[I].X);
            Y0 = std::min(Y0, C[I].Y), Y1 = std::max(Y1, C[I].Y);
        }
        if (Ring.A2 < 0) {
            Outer = R;
            MinX = X0, MinY = Y0, MaxX = X1, MaxY = Y1;
            Order.push_back({R, false});
        } else if (Ring.A2 > 0 && Outer >= 0 && X0 >= MinX && X1 <= MaxX && Y0 >= MinY && Y1 <= MaxY &&
                   InsideRing(P + Rings[size_t(Outer)].From, Rings[size_t(Outer)].N, C[0].X, C[0].Y)) {
            Order.push_back({R, true});
        } else {
            return false;
        }
    }
    return true;
}

// Buffers of the record decoding, kept from record to record: an import decodes hundreds of
// thousands of records, and allocating these for each one cost more than the rest of its
// decoding.
struct TScratch {
    std::vector<int32_t> Starts;
    std::vector<TWKBCoordinate> Points;
    std::vector<TRingSpan> Rings;
    std::vector<TNested> Order;
};

constexpr size_t KeptPoints = size_t(1) << 16;

TScratch& Scratch() {
    thread_local TScratch S;
    return S;
}

// Adds the rings of a polygon record (runs of P, each with its signed area) as parts with
// islands. Rings too small to bound anything are not nested and follow as parts of their own.
void AddNestedRings(TWKBFeature& F, TWKBCoordinate* P, const std::vector<TRingSpan>& Rings,
                    std::vector<TNested>& Order) {
    Order.clear();
    if (!NestedAsWritten(P, Rings, Order)) {
        Order.clear();
        std::vector<TRing> Copies;
        Copies.reserve(Rings.size());
        for (const TRingSpan& R : Rings) Copies.emplace_back(P + R.From, P + R.From + R.N);
        NestRings(Copies, Order);
    }
    // Each ring comes once in the order, so the area taken before any turning is its own.
    for (const TNested& O : Order) {
        const TRingSpan& R = Rings[size_t(O.Ring)];
        TWKBCoordinate* Ring = P + R.From;
        if ((R.A2 > 0) == O.Island && R.A2 != 0) std::reverse(Ring, Ring + R.N);
        F.AddRing(Ring, R.N, O.Island, wkbPartEnd);
    }
}

// Reads the optional Z or M block of N values into the member Value of the N points: a range,
// then the values. False, with nothing read, when the content has no room for it.
bool ReadBlock(TContent& In, int64_t& Left, int32_t N, TWKBCoordinate* Points, double TWKBCoordinate::*Value) {
    if (Left < 8 * int64_t(N) + 16) return false;
    In.Skip(16);
    for (int32_t I = 0; I < N; ++I) Points[I].*Value = In.Float();
    Left -= 8 * int64_t(N) + 16;
    return true;
}

// The N points of a record as coordinates, straight from the content: X, Y pairs, then, for Z
// and M shapes, the blocks the content holds; Z and M are 0 where the record has none. A Z
// shape without its Z block, or an M shape without its M block, is told to Short (the M block
// of a Z shape is optional).
template <typename TShort>
void ReadPoints(TWKBFeature& F, TContent& In, int64_t Left, int32_t N, int32_t Dim, bool NoDataM,
                std::vector<TWKBCoordinate>& Points, const TShort& Short) {
    Points.resize(size_t(N));
    TWKBCoordinate* P = Points.data();
    In.Need(16 * int64_t(N));
    const uint8_t* XY = In.P;
    for (int32_t I = 0; I < N; ++I, XY += 16) {
        double X, Y;
        std::memcpy(&X, XY, 8);
        std::memcpy(&Y, XY + 8, 8);
        P[I] = TWKBCoordinate{X, Y, 0, 0, 0};
    }
    In.P = XY;
    if (Dim == 0) return;
    Left -= 16 * int64_t(N);
    if (Dim == 1 && !ReadBlock(In, Left, N, P, &TWKBCoordinate::Z)) {
        F.Is3D = false;
        if (N > 0) Short("the record has no Z values");
    }
    if (!ReadBlock(In, Left, N, P, &TWKBCoordinate::M)) {
        F.HasM = false;
        if (Dim == 2 && N > 0) Short("the record has no M values");
    } else if (NoDataM && std::none_of(P, P + N, [](const TWKBCoordinate& C) { return C.M > NoData; })) {
        F.HasM = false;
        for (int32_t I = 0; I < N; ++I) P[I].M = 0;
    }
}

// --- writing --------------------------------------------------------------------------------

// Writes into the caller's buffer, which keeps its capacity from record to record.
class TContentWriter {
public:
    TContentWriter(std::vector<uint8_t>& Out, size_t Reserve) : Bytes(Out) {
        Bytes.clear();
        Bytes.reserve(Reserve);
    }
    void Int(int32_t V) { Put(&V, 4); }
    void Float(double V) { Put(&V, 8); }
    std::vector<uint8_t>& Bytes;

private:
    void Put(const void* V, size_t N) {
        const auto* B = static_cast<const uint8_t*>(V);
        Bytes.insert(Bytes.end(), B, B + N);
    }
};

}  // namespace shape_detail


void TWKBFeature::LoadFromShp(TStream& Shp, int32_t ContentLen, std::string* Shortfall) {
    CoordinateCount = 0;
    PartCount = 0;
    MultiPoint = false;
    if (ContentLen < 4) return;
    const int64_t Start = Shp.GetPosition();
    if (Shp.GetSize() - Start < ContentLen) throw EReadError(SReadError);
    std::vector<uint8_t> Buf(static_cast<size_t>(ContentLen));
    Shp.ReadBuffer(Buf.data(), ContentLen);
    LoadFromShpBytes(Buf.data(), Buf.size(), Shortfall);
}

void TWKBFeature::LoadFromShpBytes(const uint8_t* Data, size_t Size, std::string* Shortfall, bool WithTag) {
    CoordinateCount = 0;
    PartCount = 0;
    MultiPoint = false;
    if (Size < 4) return;
    const int64_t ContentLen = int64_t(Size);
    shape_detail::TContent In{Data, Data + Size};
    auto Short = [&](const std::string& What) {
        if (Shortfall && Shortfall->empty()) *Shortfall = What;
    };

    const int32_t S = In.Int();
    if (S < 0) throw Exception(Format("Shape type %d not implemented", int64_t(S)));
    const int32_t Kind = S % 10, Dim = S / 10;
    if (Kind == 0) return;
    if (Dim > 2) throw Exception(Format("Shape type %d not implemented", int64_t(S)));
    switch (Kind) {
        case 1: case 8: FeatureType = 0; break;
        case 3: FeatureType = 1; break;
        case 5: FeatureType = 2; break;
        default: throw Exception(Format("Shape type %d not implemented", int64_t(S)));
    }
    Is3D = Dim == 1;
    HasM = Dim == 1 || Dim == 2;

    if (Kind == 1) {
        const double X = In.Float(), Y = In.Float();
        double Z = 0, M = 0;
        int64_t Left = ContentLen - 20;
        if (Dim == 1) {
            if (Left >= 8) {
                Z = In.Float();
                Left = ContentLen - 28;
            } else {
                Is3D = false;
                Short("the record has no Z value");
            }
        }
        if (Left < 8) {
            HasM = false;
            if (Dim == 2) Short("the record has no M value");
        } else if (Dim > 0) {
            M = In.Float();
            if (M <= shape_detail::NoData) HasM = false;
        }
        if (X > shape_detail::NoData && Y > shape_detail::NoData) AddCoordinate(X, Y, Z, M, wkbGeometryEnd, false);
    } else if (Kind == 8) {
        In.Skip(32);
        int32_t N = In.Int();
        if (N < 0) shape_detail::Invalid("point count", N);
        const int32_t Claimed = N;
        N = int32_t(std::min<int64_t>(N, In.Left() / 16));
        if (N < Claimed) Short(Format("the record holds %d of its %d points", int64_t(N), int64_t(Claimed)));
        std::vector<TWKBCoordinate>& Points = shape_detail::Scratch().Points;
        shape_detail::ReadPoints(*this, In, ContentLen - 40, N, Dim, true, Points, Short);
        if (N > 1) {
            MultiPoint = true;
            FeatureType = 1;
        }
        for (int32_t I = 0; I < N; ++I) {
            const TWKBCoordinate& C = Points[size_t(I)];
            AddCoordinate(C.X, C.Y, C.Z, C.M, I + 1 == N ? wkbGeometryEnd : wkbPartEnd, false);
        }
    } else {
        In.Skip(32);
        const int32_t NumParts = In.Int();
        int32_t NumPoints = In.Int();
        if (NumParts < 0 || int64_t(NumParts) * 4 > In.Left()) shape_detail::Invalid("part count", NumParts);
        if (NumPoints < 0) shape_detail::Invalid("point count", NumPoints);
        shape_detail::TScratch& Sc = shape_detail::Scratch();
        std::vector<int32_t>& Starts = Sc.Starts;
        Starts.resize(size_t(NumParts));
        for (int32_t P = 0; P < NumParts; ++P) {
            const int32_t St = In.Int();
            if (St < 0 || St > NumPoints || (P > 0 && St < Starts[size_t(P) - 1])) shape_detail::Invalid("part start", St);
            Starts[size_t(P)] = St;
        }
        const int64_t Left = ContentLen - 44 - 4 * int64_t(NumParts);
        if (Left < 16 * int64_t(NumPoints)) {
            const int32_t Claimed = NumPoints;
            NumPoints = int32_t(std::max<int64_t>(Left, 0) / 16);
            Short(Format("the record holds %d of its %d points", int64_t(NumPoints), int64_t(Claimed)));
        }
        std::vector<TWKBCoordinate>& Points = Sc.Points;
        shape_detail::ReadPoints(*this, In, Left, NumPoints, Dim, true, Points, Short);
        // Room for every point and a closing point per ring, made once.
        const size_t Room = size_t(CoordinateCount) + size_t(NumPoints) + size_t(NumParts);
        if (Coordinates.size() < Room) Coordinates.resize(Room);
        // Line parts are added as they come; rings stay where they lie in the record (the
        // parts do not overlap) until their nesting is known.
        std::vector<shape_detail::TRingSpan>& Rings = Sc.Rings;
        Rings.clear();
        for (int32_t P = 0; P < NumParts; ++P) {
            const int32_t From = Starts[size_t(P)];
            const int32_t To = std::min(P + 1 < NumParts ? Starts[size_t(P) + 1] : NumPoints, NumPoints);
            if (From >= To) continue;
            if (Kind == 3)
                AddRun(Points.data() + From, To - From, wkbPartEnd);
            else
                Rings.push_back({From, To - From, shape_detail::SignedArea2(Points.data() + From, To - From)});
        }
        if (Kind != 3) shape_detail::AddNestedRings(*this, Points.data(), Rings, Sc.Order);
        // A record of unusual size does not keep its room for the rest of the run.
        if (size_t(NumPoints) > shape_detail::KeptPoints) Sc = shape_detail::TScratch{};
        if (CoordinateCount > 0) Coordinates[CoordinateCount - 1].Flags |= wkbGeometryEnd;
    }
    if (WithTag)
        TagIsDefault();
    else
        TagX = TagY = TagZ = StartM = 0;
}

void TWKBFeature::SaveToShp(TStream& Shp) const {
    std::vector<uint8_t> Bytes;
    SaveToShpBytes(Bytes);
    Shp.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
}

void TWKBFeature::SaveToShpBytes(std::vector<uint8_t>& Out) const {
    const bool Areas = FeatureType >= 2;
    int32_t S = 0;
    if (CoordinateCount > 0) {
        S = FeatureType <= 0 ? 1 : FeatureType == 1 ? (MultiPoint ? 8 : 3) : 5;
        if (Is3D)
            S += 10;
        else if (HasM)
            S += 20;
    }
    const int32_t Dim = S / 10;
    // The M block of a Z shape is optional: a record without M writes none, so that readers
    // do not find M values that were never there.
    const bool WriteM = Dim == 2 || (Dim == 1 && HasM);
    shape_detail::TContentWriter W(Out, size_t(CoordinateCount) * 32 + 64);
    W.Int(S);
    if (S == 0) {
        return;
    }
    const TWKBCoordinate* C = Coordinates.data();
    if (S % 10 == 1) {
        W.Float(C[0].X);
        W.Float(C[0].Y);
        if (Dim == 1) W.Float(C[0].Z);
        if (WriteM) W.Float(C[0].M);
        return;
    }

    // Output order of the coordinates: as stored, except area rings turned to the shapefile's
    // orientation.
    std::vector<int32_t> Order(static_cast<size_t>(CoordinateCount));
    for (int32_t I = 0; I < CoordinateCount; ++I) Order[size_t(I)] = I;
    std::vector<int32_t> Starts;
    auto Ring = [&](const TWKBPart& R, bool Island) {
        Starts.push_back(R.StartIndex);
        if (!Areas || R.Count < 3) return;
        const double A = shape_detail::SignedArea2(C + R.StartIndex, R.Count);
        // Outer rings clockwise (negative area), islands counter-clockwise.
        if (A != 0 && (A > 0) != Island) std::reverse(Order.begin() + R.StartIndex, Order.begin() + R.StartIndex + R.Count);
    };
    if (S % 10 != 8) {
        for (int32_t P = 0; P < PartCount; ++P) {
            Ring(PartIndices[P], false);
            if (Areas)
                for (const TWKBPart& I : IslandIndices[P]) Ring(I, true);
        }
    }

    double MinX = C[0].X, MaxX = C[0].X, MinY = C[0].Y, MaxY = C[0].Y;
    double MinZ = C[0].Z, MaxZ = C[0].Z, MinM = C[0].M, MaxM = C[0].M;
    for (int32_t I = 1; I < CoordinateCount; ++I) {
        MinX = std::min(MinX, C[I].X); MaxX = std::max(MaxX, C[I].X);
        MinY = std::min(MinY, C[I].Y); MaxY = std::max(MaxY, C[I].Y);
        MinZ = std::min(MinZ, C[I].Z); MaxZ = std::max(MaxZ, C[I].Z);
        MinM = std::min(MinM, C[I].M); MaxM = std::max(MaxM, C[I].M);
    }
    W.Float(MinX);
    W.Float(MinY);
    W.Float(MaxX);
    W.Float(MaxY);
    if (S % 10 != 8) W.Int(int32_t(Starts.size()));
    W.Int(CoordinateCount);
    for (int32_t St : Starts) W.Int(St);
    for (int32_t I : Order) {
        W.Float(C[I].X);
        W.Float(C[I].Y);
    }
    if (Dim == 1) {
        W.Float(MinZ);
        W.Float(MaxZ);
        for (int32_t I : Order) W.Float(C[I].Z);
    }
    if (WriteM) {
        W.Float(MinM);
        W.Float(MaxM);
        for (int32_t I : Order) W.Float(C[I].M);
    }
}

void ReshapeShpContent(std::vector<uint8_t>& Content, bool Z, bool M, bool MultiPoint) {
    if (Content.size() < 4) return;
    shape_detail::TContent In{Content.data(), Content.data() + Content.size()};
    const int32_t S = In.Int();
    const int32_t Kind = S % 10, Dim = S / 10;
    if (S <= 0 || Dim > 2) return;
    // The fixed part and the X, Y pairs stay; what follows them is the Z block (Z shapes) and
    // the M block.
    size_t Fixed = 0;
    int64_t N = 1;
    if (Kind == 1) {
        Fixed = 20;
    } else if (Kind == 8) {
        In.Skip(32);
        N = In.Int();
        Fixed = 40 + 16 * size_t(std::max<int64_t>(N, 0));
    } else {
        In.Skip(32);
        const int64_t Parts = In.Int();
        N = In.Int();
        Fixed = 44 + 4 * size_t(std::max<int64_t>(Parts, 0)) + 16 * size_t(std::max<int64_t>(N, 0));
    }
    if (N < 0 || Fixed > Content.size()) return;
    // Points carry bare values; the others a range before their values.
    const size_t Block = Kind == 1 ? 8 : 16 + 8 * size_t(N);
    size_t At = Fixed;
    const uint8_t* ZBlock = nullptr;
    const uint8_t* MBlock = nullptr;
    if (Dim == 1 && At + Block <= Content.size()) {
        ZBlock = Content.data() + At;
        At += Block;
    }
    if (Dim > 0 && At + Block <= Content.size()) MBlock = Content.data() + At;
    // A point becomes a multipoint of one: its box is the point, its values their own range.
    const bool ToMulti = MultiPoint && Kind == 1;
    const int32_t OutKind = ToMulti ? 8 : Kind;
    const int32_t Target = OutKind + (Z ? 10 : M ? 20 : 0);
    std::vector<uint8_t> Out;
    auto Put = [&](const void* From, size_t Count) {
        const auto* B = static_cast<const uint8_t*>(From);
        Out.insert(Out.end(), B, B + Count);
    };
    Put(&Target, 4);
    if (ToMulti) {
        const uint8_t* XY = Content.data() + 4;
        Put(XY, 16);
        Put(XY, 16);
        const int32_t One = 1;
        Put(&One, 4);
        Put(XY, 16);
    } else {
        Put(Content.data() + 4, Fixed - 4);
    }
    auto PutBlock = [&](const uint8_t* From, double Fill) {
        if (From && ToMulti) {
            Put(From, 8);  // the range of one value
            Put(From, 8);
            Put(From, 8);
        } else if (From) {
            Put(From, Block);
        } else {
            const size_t Values = OutKind == 1 ? 1 : size_t(N) + 2;
            for (size_t I = 0; I < Values; ++I) Put(&Fill, 8);
        }
    };
    if (Z) PutBlock(ZBlock, 0);
    if (M) PutBlock(MBlock, ShpNoDataM);
    Content.swap(Out);
}

}  // namespace tarvik
