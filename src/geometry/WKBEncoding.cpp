// WKB and the delta encoding of the geometry record.
//
// WKB is an exchange format: it is written in the standard OGC/ISO layout (every point of a
// MultiPoint carries its own byte order and type) and read in that layout, with the Z and M
// flags of the extended layout, and in the older headerless MultiPoint form that earlier
// versions stored. The delta encoding is this system's own stored form and keeps its layout.
//
// Readers never trust a count from the data: before a count is used it is checked against the
// bytes that remain, so damaged bytes raise the stream read error instead of allocating
// without bound or reading out of range.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "core/SizeEncAccess.h"
#include "geometry/RoundToInteger.h"
#include "geometry/WKB.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

namespace tarvik {

namespace wkb_detail {

[[noreturn]] inline void ShortData() { throw EReadError(SReadError); }

struct TByteReader {
    const uint8_t* Begin;
    const uint8_t* P;
    const uint8_t* End;

    size_t Left() const { return size_t(End - P); }
    void Need(uint64_t N) const {
        if (N > Left()) ShortData();
    }
    uint8_t ReadByte() {
        Need(1);
        return *P++;
    }
    uint32_t ReadU32(bool Swap) {
        Need(4);
        uint32_t V;
        std::memcpy(&V, P, 4);
        P += 4;
        return Swap ? __builtin_bswap32(V) : V;
    }
    double ReadF64Unchecked(bool Swap) {
        uint64_t V;
        std::memcpy(&V, P, 8);
        P += 8;
        if (Swap) V = __builtin_bswap64(V);
        return std::bit_cast<double>(V);
    }
};

struct TByteWriter {
    uint8_t* P;
    void Byte1(uint8_t V) { *P++ = V; }
    void U32(uint32_t V) {
        std::memcpy(P, &V, 4);
        P += 4;
    }
    void F64(double V) {
        std::memcpy(P, &V, 8);
        P += 8;
    }
};

static_assert(std::endian::native == std::endian::little, "WKB writer assumes a little-endian host");

enum TWKBKind : uint32_t { wkPoint = 1, wkLineString, wkPolygon, wkMultiPoint, wkMultiLineString, wkMultiPolygon };

struct TWKBType {
    uint32_t Kind;
    bool Z, M;
};

[[noreturn]] inline void NotImplemented(uint32_t T) {
    throw Exception(Format("WKB type %d not implemented", int64_t(T)));
}

// ISO codes (kind + 1000 x dimensions) and the Z/M flag bits of the extended layout; an SRID
// flag is refused like any unknown type.
inline TWKBType DecodeType(uint32_t T) {
    if (T & 0x20000000u) NotImplemented(T);
    const uint32_t Base = T & 0x0FFFFFFFu;
    const uint32_t Kind = Base % 1000, Dims = Base / 1000;
    if (Kind < wkPoint || Kind > wkMultiPolygon || Dims > 3) NotImplemented(T);
    TWKBType R;
    R.Kind = Kind;
    R.Z = Dims == 1 || Dims == 3 || (T & 0x80000000u);
    R.M = Dims == 2 || Dims == 3 || (T & 0x40000000u);
    return R;
}

class TWKBReader {
public:
    TWKBReader(TWKBFeature& F, TByteReader& R) : F(F), R(R) {}

    void Read() {
        const bool Swap = R.ReadByte() == 0;
        const uint32_t T = R.ReadU32(Swap);
        const TWKBType Type = DecodeType(T);
        switch (Type.Kind) {
            case wkPoint: F.FeatureType = Ord(TFeatureType5::ft5Points); break;
            case wkLineString: case wkMultiPoint: case wkMultiLineString: F.FeatureType = Ord(TFeatureType5::ft5Lines); break;
            default: F.FeatureType = Ord(TFeatureType5::ft5Polygons); break;
        }
        F.Is3D = Type.Z;
        F.HasM = Type.M;
        CoordBytes = 16 + (Type.Z ? 8 : 0) + (Type.M ? 8 : 0);
        switch (Type.Kind) {
            case wkPoint: ReadPointBody(Swap, wkbGeometryEnd); break;
            case wkLineString: ReadLine(Swap, wkbGeometryEnd); break;
            case wkPolygon: ReadPolygon(Swap, true, true); break;
            case wkMultiPoint: ReadMultiPoint(Swap); break;
            case wkMultiLineString: ReadMultiLine(Swap); break;
            case wkMultiPolygon: ReadMultiPolygon(Swap); break;
        }
    }

private:
    TWKBFeature& F;
    TByteReader& R;
    uint32_t CoordBytes = 16;

    // A count of elements each taking at least MinBytes: refused when the data cannot hold it.
    uint32_t ReadCount(bool Swap, uint32_t MinBytes) {
        const uint32_t N = R.ReadU32(Swap);
        if (int32_t(N) < 1) return 0;
        R.Need(uint64_t(N) * MinBytes);
        return N;
    }

    TWKBCoordinate ReadCoord(bool Swap) {
        TWKBCoordinate C;
        C.X = R.ReadF64Unchecked(Swap);
        C.Y = R.ReadF64Unchecked(Swap);
        C.Z = F.Is3D ? R.ReadF64Unchecked(Swap) : 0;
        C.M = F.HasM ? R.ReadF64Unchecked(Swap) : 0;
        C.Flags = 0;
        return C;
    }

    void Reserve(uint64_t More) {
        const uint64_t Need = uint64_t(F.CoordinateCount) + More + 1;
        if (Need > F.Coordinates.size()) F.Coordinates.resize(Need);
    }

    void ReadPointBody(bool Swap, int Flags) {
        R.Need(CoordBytes);
        const TWKBCoordinate C = ReadCoord(Swap);
        // NaN coordinates are the standard form of an empty point.
        if (std::isnan(C.X) && std::isnan(C.Y)) return;
        F.AddCoordinate(C.X, C.Y, C.Z, C.M, Flags, false);
    }

    void ReadLine(bool Swap, int EndFlags) {
        const uint32_t N = ReadCount(Swap, CoordBytes);
        Reserve(N);
        for (uint32_t I = 0; I < N; ++I) {
            const TWKBCoordinate C = ReadCoord(Swap);
            F.AddCoordinate(C.X, C.Y, C.Z, C.M, I + 1 == N ? EndFlags : 0, false);
        }
    }

    // One ring: flags 2 on its first coordinate unless it is the polygon's outer ring, EndFlags
    // on its last; a ring that arrives open is closed with a copy of its first coordinate.
    void ReadRing(bool Swap, bool Outer, int EndFlags) {
        const uint32_t N = ReadCount(Swap, CoordBytes);
        if (N == 0) return;
        Reserve(N + 1);
        TWKBCoordinate First{};
        for (uint32_t I = 0; I < N; ++I) {
            const TWKBCoordinate C = ReadCoord(Swap);
            int Flags = 0;
            if (I == 0) {
                First = C;
                if (!Outer) Flags = wkbIslandStart;
            }
            if (I + 1 == N && (I > 0 || Outer)) {
                if (!SameWKBCoordinate(C, First)) {
                    if (I > 0) F.AddCoordinate(C.X, C.Y, C.Z, C.M, Flags, false);
                    F.AddCoordinate(First.X, First.Y, First.Z, First.M, EndFlags, false);
                    continue;
                }
                Flags = EndFlags;
            }
            F.AddCoordinate(C.X, C.Y, C.Z, C.M, Flags, false);
        }
    }

    void ReadPolygon(bool Swap, bool FirstPolygon, bool LastPolygon) {
        const uint32_t Rings = ReadCount(Swap, 4);
        for (uint32_t J = 0; J < Rings; ++J)
            ReadRing(Swap, J == 0, LastPolygon && J + 1 == Rings ? wkbGeometryEnd : wkbPartEnd);
    }

    // The header of an element of a multi geometry; its own byte order applies to its body.
    bool ReadElementHeader() {
        const uint8_t Order = R.ReadByte();
        if (Order > 1) ShortData();
        const bool Swap = Order == 0;
        DecodeType(R.ReadU32(Swap));
        return Swap;
    }

    void ReadMultiPoint(bool Swap) {
        F.MultiPoint = true;
        const uint32_t N = ReadCount(Swap, CoordBytes);
        if (N == 0) return;
        Reserve(N);
        // The standard form gives every point a header; the older stored form has bare
        // coordinates. A header is a byte order of 0 or 1 followed by a point type of the same
        // dimensions as the multipoint: the first five bytes of a bare X would have to spell
        // exactly that.
        bool Headers = false;
        if (R.Left() >= 5 && R.P[0] <= 1) {
            uint32_t T;
            std::memcpy(&T, R.P + 1, 4);
            if (R.P[0] == 0) T = __builtin_bswap32(T);
            if ((T & 0x20000000u) == 0 && (T & 0x0FFFFFFFu) % 1000 == wkPoint &&
                (T & 0x0FFFFFFFu) / 1000 <= 3) {
                const TWKBType Inner = DecodeType(T);
                Headers = Inner.Z == F.Is3D && Inner.M == F.HasM;
            }
        }
        if (Headers) R.Need(uint64_t(N) * (CoordBytes + 5));
        for (uint32_t I = 0; I < N; ++I) {
            bool S = Swap;
            if (Headers) S = ReadElementHeader();
            R.Need(CoordBytes);
            const TWKBCoordinate C = ReadCoord(S);
            F.AddCoordinate(C.X, C.Y, C.Z, C.M, I + 1 == N ? wkbGeometryEnd : wkbPartEnd, false);
        }
    }

    void ReadMultiLine(bool Swap) {
        const uint32_t M = ReadCount(Swap, 9);
        for (uint32_t K = 0; K < M; ++K) {
            const bool S = ReadElementHeader();
            ReadLine(S, K + 1 == M ? wkbGeometryEnd : wkbPartEnd);
        }
    }

    void ReadMultiPolygon(bool Swap) {
        const uint32_t M = ReadCount(Swap, 9);
        for (uint32_t K = 0; K < M; ++K) {
            const bool S = ReadElementHeader();
            ReadPolygon(S, K == 0, K + 1 == M);
        }
    }
};

// --- the delta encoding ------------------------------------------------------------------

// The point count is an unsigned VEnc of size-encoded access.
inline size_t WriteVEncCount(uint8_t* P, uint32_t V) {
    TSizeEncAccess A(P, 5);
    A.WriteVEncUnsigned(V);
    return size_t(A.Pos());
}

inline uint32_t ReadVEncCount(TByteReader& R) {
    R.Need(1);
    const uint8_t B = R.P[0];
    // The bytes the length bit announces must all be there: size-encoded access would read
    // missing ones as zeros.
    if (B != 0 && (B & 0xF8) != 0) R.Need(size_t(std::countl_zero(B)) + 1);
    TSizeEncAccess A(const_cast<uint8_t*>(R.P), int32_t(std::min<size_t>(R.Left(), 8)));
    uint32_t V;
    A.ReadVEncUnsigned(V);
    R.P += A.Pos();
    if (V > 0x7FFFFFFFu) throw Exception("Input value too big for an integer");
    return V;
}

// Byte count of a difference: 0 for 0, else the smallest n with -2^(8n-1) <= d < 2^(8n-1).
inline int DiffBytes(int64_t D) {
    if (D == 0) return 0;
    const uint64_t U = D < 0 ? ~uint64_t(D) : uint64_t(D);
    const int Bits = 64 - std::countl_zero(U) + 1;  // significant bits plus the sign
    return (Bits + 7) / 8;
}

// Writes all eight bytes and keeps N: the output has eight bytes of slack at its end.
inline void PutDiff(uint8_t*& P, int64_t D, int N) {
    std::memcpy(P, &D, 8);
    P += N;
}

// End is the end of the data: with eight bytes at hand one load replaces the byte loop.
inline int64_t GetDiff(const uint8_t*& P, int N, const uint8_t* End) {
    if (N == 0) return 0;
    uint64_t V = 0;
    if (End - P >= 8) {
        std::memcpy(&V, P, 8);
    } else {
        for (int I = 0; I < N; ++I) V |= uint64_t(P[I]) << (8 * I);
    }
    P += N;
    const int Shift = 64 - 8 * N;
    return int64_t(V << Shift) >> Shift;
}

constexpr double kTwo63 = 9223372036854775808.0;

[[noreturn]] inline void TooLarge() {
    throw Exception("Coordinate too large for the delta encoding at this scale");
}

// Grid value of a coordinate; one beyond the 64-bit range is refused.
inline int64_t GridValue(double V, double Power) {
    const double S = V * Power;
    if (!(std::fabs(S) < kTwo63)) TooLarge();
    return RoundToInt64(S);
}

// Measures that are missing (NaN) or out of range count as 0.
inline int64_t GridMeasure(double V, double Power) {
    const double S = V * Power;
    if (!(std::fabs(S) < kTwo63)) return 0;
    return RoundToInt64(S);
}

inline int64_t CheckedDiff(int64_t A, int64_t B) {
    int64_t D;
    if (__builtin_sub_overflow(A, B, &D) || DiffBytes(D) > 7) TooLarge();
    return D;
}

// A running sum of read differences; a damaged or hostile encoding must not wrap it around.
inline void AddDiff(int64_t& Sum, int64_t Diff) {
    if (__builtin_add_overflow(Sum, Diff, &Sum)) TooLarge();
}

inline double PowerOf10(int Scale) {
    double P = 1;
    for (int I = 0; I < Scale; ++I) P *= 10;
    return P;
}

}  // namespace wkb_detail

using namespace wkb_detail;

size_t TWKBFeature::LoadFromBytes(const uint8_t* Data, size_t Size) {
    CoordinateCount = 0;
    PartCount = 0;
    MultiPoint = false;
    if (Size == 0) return 0;
    if (Data[0] >= 2) return LoadFromDEncBytes(Data + 1, Size - 1, Data[0]) + 1;
    TByteReader R{Data, Data, Data + Size};
    TWKBReader Reader(*this, R);
    Reader.Read();
    return size_t(R.P - R.Begin);
}

void TWKBFeature::LoadFromStream(TStream* WKB) {
    CoordinateCount = 0;
    PartCount = 0;
    MultiPoint = false;
    if (!WKB) return;
    const int64_t Pos = WKB->GetPosition();
    const int64_t Size = WKB->GetSize();
    if (Size <= 0 || Pos >= Size) {
        if (Size > 0) ShortData();
        return;
    }
    size_t Used;
    if (auto* M = dynamic_cast<TCustomMemoryStream*>(WKB)) {
        Used = LoadFromBytes(static_cast<const uint8_t*>(M->Memory()) + Pos, size_t(Size - Pos));
    } else {
        std::vector<uint8_t> Buf(size_t(Size - Pos));
        WKB->ReadBuffer(Buf.data(), int64_t(Buf.size()));
        Used = LoadFromBytes(Buf.data(), Buf.size());
    }
    WKB->SetPosition(Pos + int64_t(Used));
}

void TWKBFeature::SaveToBytes(std::vector<uint8_t>& Out) {
    if (FeatureType < Ord(TFeatureType5::ft5Points) || FeatureType > Ord(TFeatureType5::ft5Raster))
        throw Exception(Format("Feature type %d cannot be written as WKB", int64_t(FeatureType)));
    const uint32_t Dims = (Is3D ? 1 : 0) + (HasM ? 2 : 0);
    const size_t CB = 16 + (Is3D ? 8 : 0) + (HasM ? 8 : 0);
    const TWKBCoordinate* C = Coordinates.data();
    auto TypeOf = [Dims](uint32_t Kind) { return Kind + 1000 * Dims; };

    // Size first, so the bytes are written in one pass without reallocation.
    size_t Size = 5;
    const bool Lines = FeatureType == Ord(TFeatureType5::ft5Lines);
    const bool Areas = FeatureType >= Ord(TFeatureType5::ft5Polygons);
    auto PolygonSize = [&](int32_t P) {
        size_t S = 4 + 4 + size_t(PartIndices[P].Count) * CB;
        for (const TWKBPart& I : IslandIndices[P]) S += 4 + size_t(I.Count) * CB;
        return S;
    };
    if (FeatureType == Ord(TFeatureType5::ft5Points) || CoordinateCount == 0 || (FeatureType > 0 && PartCount == 0)) {
        Size += FeatureType == Ord(TFeatureType5::ft5Points) ? CB : 4;
    } else if (Lines && MultiPoint) {
        Size += 4 + size_t(CoordinateCount) * (5 + CB);
    } else if (Lines) {
        if (PartCount < 2)
            Size += 4 + size_t(PartIndices[0].Count) * CB;
        else
            for (int32_t P = 0; P < PartCount; ++P) Size += (P == 0 ? 4 : 0) + 9 + size_t(PartIndices[P].Count) * CB;
    } else if (Areas) {
        if (PartCount < 2)
            Size += PolygonSize(0);
        else {
            Size += 4;
            for (int32_t P = 0; P < PartCount; ++P) Size += 5 + PolygonSize(P);
        }
    }
    const size_t Start = Out.size();
    Out.resize(Start + Size);
    TByteWriter W{Out.data() + Start};
    auto Coord = [&](const TWKBCoordinate& K) {
        W.F64(K.X);
        W.F64(K.Y);
        if (Is3D) W.F64(K.Z);
        if (HasM) W.F64(K.M);
    };
    auto Run = [&](const TWKBPart& R) {
        W.U32(uint32_t(R.Count));
        for (int32_t I = 0; I < R.Count; ++I) Coord(C[R.StartIndex + I]);
    };
    auto Polygon = [&](int32_t P) {
        W.U32(uint32_t(1 + IslandIndices[P].size()));
        Run(PartIndices[P]);
        for (const TWKBPart& I : IslandIndices[P]) Run(I);
    };
    W.Byte1(1);
    if (FeatureType == Ord(TFeatureType5::ft5Points)) {
        W.U32(TypeOf(wkPoint));
        if (CoordinateCount > 0) {
            Coord(C[0]);
        } else {
            // The standard empty point.
            const double NaN = std::nan("");
            const TWKBCoordinate E{NaN, NaN, NaN, NaN, 0};
            Coord(E);
        }
    } else if (CoordinateCount == 0 || PartCount == 0) {
        // Nothing to write: an empty geometry of the record's kind.
        W.U32(TypeOf(Lines ? (MultiPoint ? wkMultiPoint : wkLineString) : wkPolygon));
        W.U32(0);
    } else if (Lines && MultiPoint) {
        W.U32(TypeOf(wkMultiPoint));
        W.U32(uint32_t(CoordinateCount));
        for (int32_t I = 0; I < CoordinateCount; ++I) {
            W.Byte1(1);
            W.U32(TypeOf(wkPoint));
            Coord(C[I]);
        }
    } else if (Lines) {
        if (PartCount < 2) {
            W.U32(TypeOf(wkLineString));
            Run(PartIndices[0]);
        } else {
            W.U32(TypeOf(wkMultiLineString));
            W.U32(uint32_t(PartCount));
            for (int32_t P = 0; P < PartCount; ++P) {
                W.Byte1(1);
                W.U32(TypeOf(wkLineString));
                Run(PartIndices[P]);
            }
        }
    } else {
        if (PartCount < 2) {
            W.U32(TypeOf(wkPolygon));
            Polygon(0);
        } else {
            W.U32(TypeOf(wkMultiPolygon));
            W.U32(uint32_t(PartCount));
            for (int32_t P = 0; P < PartCount; ++P) {
                W.Byte1(1);
                W.U32(TypeOf(wkPolygon));
                Polygon(P);
            }
        }
    }
}

void TWKBFeature::SaveToStream(TStream& WKB) {
    std::vector<uint8_t> Buf;
    SaveToBytes(Buf);
    WKB.WriteBuffer(Buf.data(), int64_t(Buf.size()));
}

void TWKBFeature::SaveToDEncBytes(std::vector<uint8_t>& Out, int32_t Scale) {
    if (Scale < 0 || Scale > 15)
        throw Exception(Format("Delta encoding scale %d out of range", int64_t(Scale)));
    if (FeatureType < Ord(TFeatureType5::ft5Points) || FeatureType > Ord(TFeatureType5::ft5Raster))
        throw Exception(Format("Feature type %d cannot be delta encoded", int64_t(FeatureType)));
    const bool ZM = Is3D || HasM;
    const uint8_t H = uint8_t((FeatureType + 2) + 16 * Scale + (ZM ? 8 : 0));
    if (FeatureType == Ord(TFeatureType5::ft5Points)) {
        Out.push_back(H);
        return;
    }
    const double Power = PowerOf10(Scale);
    int64_t GX = GridValue(TagX, Power), GY = GridValue(TagY, Power);
    int64_t GZ = ZM ? GridValue(TagZ, Power) : 0, GM = ZM ? GridMeasure(StartM, Power) : 0;
    // A polygon stores no ring's closing coordinate: its end flag goes to the coordinate before.
    // The first coordinate is always stored, so the count is known before the walk.
    const bool SkipClosing = FeatureType == Ord(TFeatureType5::ft5Polygons);
    const TWKBCoordinate* C = Coordinates.data();
    // The count in a local: the byte stores below could alias the record's members, which would
    // otherwise be read again at every coordinate.
    const int32_t Count = CoordinateCount;
    int32_t Stored = Count;
    if (SkipClosing)
        for (int32_t I = 1; I < Count; ++I)
            if ((C[I].Flags & 1) || I == Count - 1) --Stored;
    // Each point is written as it is reached; the flags a skipped coordinate passes back are
    // or'ed into the control byte of the point before. A coordinate refused leaves Out as it was.
    const size_t Start = Out.size();
    Out.resize(Start + 1 + 5 + size_t(Stored) * (ZM ? 30 : 15) + 8);
    uint8_t* P = Out.data() + Start;
    *P++ = H;
    P += WriteVEncCount(P, uint32_t(Stored));
    uint8_t* Last = nullptr;
    try {
        for (int32_t I = 0; I < Count; ++I) {
            if (SkipClosing && Last && ((C[I].Flags & 1) || I == Count - 1)) {
                *Last |= 1;
                continue;
            }
            const int64_t X = GridValue(C[I].X, Power), Y = GridValue(C[I].Y, Power);
            const int64_t DX = CheckedDiff(X, GX), DY = CheckedDiff(Y, GY);
            GX = X;
            GY = Y;
            const int NX = DiffBytes(DX), NY = DiffBytes(DY);
            Last = P;
            *P++ = uint8_t((C[I].Flags & 3) | (NY << 2) | (NX << 5));
            PutDiff(P, DX, NX);
            PutDiff(P, DY, NY);
            if (ZM) {
                const int64_t Z = GridValue(C[I].Z, Power), M = GridMeasure(C[I].M, Power);
                const int64_t DZ = CheckedDiff(Z, GZ), DM = CheckedDiff(M, GM);
                GZ = Z;
                GM = M;
                const int NZ = DiffBytes(DZ), NM = DiffBytes(DM);
                *P++ = uint8_t((NM << 2) | (NZ << 5));
                PutDiff(P, DZ, NZ);
                PutDiff(P, DM, NM);
            }
        }
    } catch (...) {
        Out.resize(Start);
        throw;
    }
    if (Last) *Last |= 3;
    Out.resize(size_t(P - Out.data()));
}

bool TWKBFeature::DEncHoldsMeasures(int32_t Scale) const {
    if (!(Is3D || HasM) || FeatureType == Ord(TFeatureType5::ft5Points) || Scale < 0 || Scale > 15) return true;
    const double Power = PowerOf10(Scale);
    // As the encoder forms them: grid values from the start measure on, each stored as the
    // difference from the one before (counting the closing coordinates the encoder skips too
    // only asks more of it).
    auto Grid = [Power](double V, int64_t& G) {
        const double S = V * Power;
        if (std::isnan(S)) {
            G = 0;  // missing: counts as 0, as ever
            return true;
        }
        if (!(std::fabs(S) < kTwo63)) return false;
        G = RoundToInt64(S);
        return true;
    };
    int64_t Previous = 0;
    if (!Grid(StartM, Previous)) return false;
    for (int32_t I = 0; I < CoordinateCount; ++I) {
        int64_t G = 0, D = 0;
        if (!Grid(Coordinates[size_t(I)].M, G)) return false;
        if (__builtin_sub_overflow(G, Previous, &D) || DiffBytes(D) > 7) return false;
        Previous = G;
    }
    return true;
}

void TWKBFeature::SaveToDEncOrWKB(std::vector<uint8_t>& Out, int32_t Scale) {
    if (DEncHoldsMeasures(Scale))
        SaveToDEncBytes(Out, Scale);
    else
        SaveToBytes(Out);
}

void TWKBFeature::SaveToDEnc(TStream& Enc, int32_t Scale) {
    std::vector<uint8_t> Buf;
    SaveToDEncBytes(Buf, Scale);
    Enc.WriteBuffer(Buf.data(), int64_t(Buf.size()));
}

size_t TWKBFeature::LoadFromDEncBytes(const uint8_t* Data, size_t Size, Byte FirstByte) {
    CoordinateCount = 0;
    PartCount = 0;
    MultiPoint = false;
    TByteReader R{Data, Data, Data + Size};
    const uint8_t H = FirstByte != 0 ? FirstByte : R.ReadByte();
    const int Type = int(H & 7) - 2;
    if (Type > Ord(TFeatureType5::ft5Raster)) throw Exception(Format("Delta encoding of unknown feature type %d", int64_t(Type)));
    FeatureType = Type < 0 ? 0 : Type;
    const bool ZM = (H & 8) != 0;
    Is3D = ZM;
    if (Type <= 0) {
        AddCoordinate(TagX, TagY, TagZ, StartM, wkbGeometryEnd, false);
        return size_t(R.P - R.Begin);
    }
    const uint32_t Count = ReadVEncCount(R);
    if (Count == 0) return size_t(R.P - R.Begin);
    R.Need(uint64_t(Count) * (ZM ? 2 : 1));  // every point takes at least its control bytes
    const double Power = PowerOf10(H >> 4);
    // Sums of the grid differences from the tag point's grid value, as the encoder formed
    // them: each coordinate is that grid value plus its sum, divided once, so it lands on
    // the grid exactly and long runs gather no rounding error.
    const int64_t BX = GridValue(TagX, Power), BY = GridValue(TagY, Power);
    const int64_t BZ = ZM ? GridValue(TagZ, Power) : 0, BM = ZM ? GridMeasure(StartM, Power) : 0;
    int64_t SX = 0, SY = 0, SZ = 0, SM = 0;
    bool AnyZ = false, AllEnds = true;
    const bool Area = FeatureType >= Ord(TFeatureType5::ft5Polygons);
    bool RingStart = true;
    double FX = 0, FY = 0, FZ = 0, FM = 0;
    const uint64_t Needed = uint64_t(CoordinateCount) + Count + Count / 2 + 2;
    if (Needed > Coordinates.size()) Coordinates.resize(Needed);
    for (uint32_t I = 0; I < Count; ++I) {
        const uint8_t C = R.ReadByte();
        const int NX = C >> 5, NY = (C >> 2) & 7;
        R.Need(NX + NY);
        AddDiff(SX, GetDiff(R.P, NX, R.End));
        AddDiff(SY, GetDiff(R.P, NY, R.End));
        if (ZM) {
            const uint8_t C2 = R.ReadByte();
            const int NZ = C2 >> 5, NM = (C2 >> 2) & 7;
            if (NZ > 0) AnyZ = true;
            if (NM > 0) HasM = true;
            R.Need(NZ + NM);
            AddDiff(SZ, GetDiff(R.P, NZ, R.End));
            AddDiff(SM, GetDiff(R.P, NM, R.End));
        }
        int64_t GX, GY, GZ = 0, GM = 0;
        if (__builtin_add_overflow(BX, SX, &GX) || __builtin_add_overflow(BY, SY, &GY) ||
            __builtin_add_overflow(BZ, SZ, &GZ) || __builtin_add_overflow(BM, SM, &GM))
            TooLarge();
        const double X = double(GX) / Power, Y = double(GY) / Power;
        const double Z = ZM ? double(GZ) / Power : TagZ, M = ZM ? double(GM) / Power : StartM;
        const int Flags = C & 3;
        if (!(C & 1)) AllEnds = false;
        if (Area) {
            if (RingStart) {
                FX = X; FY = Y; FZ = Z; FM = M;
            }
            RingStart = (C & 1) != 0;
            if (C & 1) {
                AddCoordinate(X, Y, Z, M, 0, false);
                AddCoordinate(FX, FY, FZ, FM, Flags, false);
                continue;
            }
        }
        AddCoordinate(X, Y, Z, M, Flags, false);
    }
    if (FeatureType == Ord(TFeatureType5::ft5Lines) && CoordinateCount > 1 && AllEnds) MultiPoint = true;
    if (ZM && !AnyZ) Is3D = false;
    return size_t(R.P - R.Begin);
}

void TWKBFeature::LoadFromDEnc(TStream& Enc, Byte FirstByte) {
    const int64_t Pos = Enc.GetPosition();
    const int64_t Size = Enc.GetSize();
    const size_t Left = Size > Pos ? size_t(Size - Pos) : 0;
    size_t Used;
    if (auto* M = dynamic_cast<TCustomMemoryStream*>(&Enc)) {
        Used = LoadFromDEncBytes(static_cast<const uint8_t*>(M->Memory()) + Pos, Left, FirstByte);
    } else {
        std::vector<uint8_t> Buf(Left);
        if (Left > 0) Enc.ReadBuffer(Buf.data(), int64_t(Left));
        Used = LoadFromDEncBytes(Buf.data(), Buf.size(), FirstByte);
    }
    Enc.SetPosition(Pos + int64_t(Used));
}

}  // namespace tarvik
