// Well-known text of the geometry record: the text the project database hands to SQL as a
// geometry, and the text other tools give us.
//
// What must stay true: every number is written in the shortest form that reads back as the
// same double (at most 17 significant digits, "." as separator whatever the locale), so a
// record written and read again is the record it was; the reader builds the record exactly as
// the WKB reader does (polygons as parts with islands, multipoints as MultiPoint lines), so the
// two forms of one geometry give one record. The reader never reads past the text and stops
// at the first fault with an Exception that names the character and what was expected there.
#include <charconv>
#include <cstring>

#include "geometry/WKB.h"
#include "platform/rtl/SysUtils.h"

namespace tarvik {

namespace wkt_detail {

inline void PutNumber(std::string& S, double V) {
    char Buf[32];
    const auto R = std::to_chars(Buf, Buf + sizeof Buf, V);
    S.append(Buf, R.ptr);
}

class TWKTWriter {
public:
    TWKTWriter(const TWKBFeature& F, std::string& S) : F(F), S(S) {}

    void Write() {
        const char* Tag = F.Is3D ? (F.HasM ? "ZM " : "Z ") : (F.HasM ? "M " : "");
        if (F.FeatureType <= 0) {
            if (F.CoordinateCount == 0) return S.append("POINT EMPTY"), void();
            S.append("POINT ").append(Tag).push_back('(');
            Coord(F.Coordinates[0]);
            S.push_back(')');
        } else if (F.FeatureType == 1) {
            if (F.CoordinateCount == 0) return S.append("MULTILINESTRING EMPTY"), void();
            if (F.MultiPoint || (F.PartCount >= 2 && AllSinglePoints())) {
                // A multipoint record keeps its kind even with one point: a one-point
                // LINESTRING is not valid text for other readers.
                S.append("MULTIPOINT ").append(Tag);
                Run(TWKBPart{0, F.CoordinateCount});
            } else if (F.PartCount < 2) {
                S.append("LINESTRING ").append(Tag);
                Run(TWKBPart{0, F.CoordinateCount});
            } else {
                S.append("MULTILINESTRING ").append(Tag).push_back('(');
                for (int32_t P = 0; P < F.PartCount; ++P) {
                    if (P > 0) S.append(", ");
                    Run(F.PartIndices[P]);
                }
                S.push_back(')');
            }
        } else {
            if (F.CoordinateCount == 0) return S.append("MULTIPOLYGON EMPTY"), void();
            if (F.PartCount < 2) {
                S.append("POLYGON ").append(Tag);
                Rings(0);
            } else {
                S.append("MULTIPOLYGON ").append(Tag).push_back('(');
                for (int32_t P = 0; P < F.PartCount; ++P) {
                    if (P > 0) S.append(", ");
                    Rings(P);
                }
                S.push_back(')');
            }
        }
    }

private:
    const TWKBFeature& F;
    std::string& S;

    bool AllSinglePoints() const {
        for (int32_t P = 0; P < F.PartCount; ++P)
            if (F.PartIndices[P].Count > 1) return false;
        return true;
    }

    void Coord(const TWKBCoordinate& C) {
        PutNumber(S, C.X);
        S.push_back(' ');
        PutNumber(S, C.Y);
        if (F.Is3D) {
            S.push_back(' ');
            PutNumber(S, C.Z);
        }
        if (F.HasM) {
            S.push_back(' ');
            PutNumber(S, C.M);
        }
    }

    void Run(const TWKBPart& R) {
        S.push_back('(');
        for (int32_t I = 0; I < R.Count; ++I) {
            if (I > 0) S.append(", ");
            Coord(F.Coordinates[R.StartIndex + I]);
        }
        S.push_back(')');
    }

    void Rings(int32_t P) {
        S.push_back('(');
        if (P < F.PartCount) {
            Run(F.PartIndices[P]);
            for (const TWKBPart& I : F.IslandIndices[P]) {
                S.append(", ");
                Run(I);
            }
        }
        S.push_back(')');
    }
};

enum TWKTKind { wkPoint, wkLineString, wkPolygon, wkMultiPoint, wkMultiLineString, wkMultiPolygon };

class TWKTReader {
public:
    TWKTReader(TWKBFeature& F, std::string_view Text)
        : F(F), Begin(Text.data()), P(Text.data()), End(Text.data() + Text.size()) {}

    void Read() {
        SkipSpace();
        if (P == End) Fail("a geometry type");
        const std::string Type = Word();
        if (Type.empty()) Fail("a geometry type");
        TWKTKind Kind;
        if (Type == "POINT") Kind = wkPoint;
        else if (Type == "LINESTRING") Kind = wkLineString;
        else if (Type == "POLYGON") Kind = wkPolygon;
        else if (Type == "MULTIPOINT") Kind = wkMultiPoint;
        else if (Type == "MULTILINESTRING") Kind = wkMultiLineString;
        else if (Type == "MULTIPOLYGON") Kind = wkMultiPolygon;
        else throw Exception(Format("WKT type %s not implemented", Type));
        F.FeatureType = Kind == wkPoint ? 0 : (Kind == wkPolygon || Kind == wkMultiPolygon) ? 2 : 1;
        F.MultiPoint = Kind == wkMultiPoint;
        F.Is3D = F.HasM = false;

        SkipSpace();
        const char* TagAt = P;
        std::string Tag = Word();
        if (Tag == "Z" || Tag == "M" || Tag == "ZM") {
            Dims = 2 + (Tag == "M" ? 0 : 1) + (Tag == "Z" ? 0 : 1);
            F.Is3D = Tag != "M";
            F.HasM = Tag != "Z";
            SkipSpace();
            TagAt = P;
            Tag = Word();
        }
        if (Tag == "EMPTY") {
            ExpectEnd();
            return;
        }
        if (!Tag.empty()) {
            P = TagAt;
            Fail("\"(\", \"EMPTY\" or a dimension (Z, M, ZM)");
        }
        switch (Kind) {
            case wkPoint:
                Expect('(');
                AddCoord(ReadCoord(), wkbGeometryEnd);
                Expect(')');
                break;
            case wkLineString: ReadLine(); break;
            case wkPolygon: ReadPolygon(); break;
            case wkMultiPoint: ReadMultiPoint(); break;
            case wkMultiLineString: ReadMulti(&TWKTReader::ReadLine); break;
            case wkMultiPolygon: ReadMulti(&TWKTReader::ReadPolygon); break;
        }
        // The last element ends the geometry, whichever of its kind it was.
        if (F.CoordinateCount > 0) F.Coordinates[F.CoordinateCount - 1].Flags |= wkbGeometryEnd;
        ExpectEnd();
    }

private:
    TWKBFeature& F;
    const char* Begin;
    const char* P;
    const char* End;
    int Dims = 0;  // numbers per coordinate; 0 until the first coordinate tells
    std::vector<TWKBCoordinate> Ring;

    [[noreturn]] void Fail(const char* Expected) const {
        throw Exception(Format("Invalid WKT at character %d: expected %s", int64_t(P - Begin) + 1, Expected));
    }

    void SkipSpace() {
        while (P < End && (*P == ' ' || *P == '\t' || *P == '\r' || *P == '\n')) ++P;
    }

    // An upper-cased run of letters; empty when none starts here.
    std::string Word() {
        std::string W;
        while (P < End && ((*P >= 'A' && *P <= 'Z') || (*P >= 'a' && *P <= 'z'))) {
            W.push_back(char(*P >= 'a' ? *P - 32 : *P));
            ++P;
        }
        return W;
    }

    bool Peek(char C) {
        SkipSpace();
        return P < End && *P == C;
    }

    void Expect(char C) {
        if (!Peek(C)) {
            const char Text[] = {'"', C, '"', 0};
            Fail(Text);
        }
        ++P;
    }

    // After an element: true for ",", false for ")" (consumed either way).
    bool NextOrClose() {
        SkipSpace();
        if (P < End && *P == ',') return ++P, true;
        if (P < End && *P == ')') return ++P, false;
        Fail("\",\" or \")\"");
    }

    bool TakeEmpty() {
        SkipSpace();
        const char* At = P;
        if (Word() == "EMPTY") return true;
        P = At;
        return false;
    }

    void ExpectEnd() {
        SkipSpace();
        if (P != End) Fail("the end of the text");
    }

    TWKBCoordinate ReadCoord() {
        double V[4];
        int N = 0;
        for (;;) {
            SkipSpace();
            if (N > 0 && (P == End || *P == ',' || *P == ')')) break;
            if (N == 4) Fail("\",\" or \")\" after at most 4 numbers");
            const char* S = P;
            if (S < End && *S == '+') ++S;
            const auto R = std::from_chars(S, End, V[N]);
            if (R.ec == std::errc::result_out_of_range) Fail("a number within the range of doubles");
            if (R.ec != std::errc() || R.ptr == S) Fail("a number");
            P = R.ptr;
            ++N;
        }
        if (N < 2) Fail("at least 2 numbers in a coordinate");
        if (Dims == 0) {
            // Without a dimension tag the first coordinate decides, as other readers do.
            Dims = N;
            F.Is3D = N >= 3;
            F.HasM = N == 4;
        } else if (N != Dims) {
            static const char* const Expected[] = {"", "", "2 numbers per coordinate", "3 numbers per coordinate",
                                                   "4 numbers per coordinate"};
            Fail(Expected[Dims]);
        }
        TWKBCoordinate C{V[0], V[1], 0, 0, 0};
        if (F.Is3D) C.Z = V[2];
        if (F.HasM) C.M = V[F.Is3D ? 3 : 2];
        return C;
    }

    void AddCoord(const TWKBCoordinate& C, int Flags) { F.AddCoordinate(C.X, C.Y, C.Z, C.M, Flags, false); }

    void ReadLine() {
        if (TakeEmpty()) return;
        Expect('(');
        do {
            const TWKBCoordinate C = ReadCoord();
            SkipSpace();
            AddCoord(C, P < End && *P == ')' ? wkbPartEnd : 0);
        } while (NextOrClose());
    }

    void ReadRing(bool Island) {
        Ring.clear();
        Expect('(');
        do Ring.push_back(ReadCoord());
        while (NextOrClose());
        F.AddRing(Ring.data(), int32_t(Ring.size()), Island, wkbPartEnd);
    }

    void ReadPolygon() {
        if (TakeEmpty()) return;
        Expect('(');
        bool Island = false;
        do {
            ReadRing(Island);
            Island = true;
        } while (NextOrClose());
    }

    void ReadMultiPoint() {
        Expect('(');
        do {
            if (TakeEmpty()) continue;
            // Points may stand bare or in parentheses: both forms are in use.
            const bool Paren = Peek('(');
            if (Paren) ++P;
            AddCoord(ReadCoord(), wkbPartEnd);
            if (Paren) Expect(')');
        } while (NextOrClose());
    }

    void ReadMulti(void (TWKTReader::*Element)()) {
        Expect('(');
        do (this->*Element)();
        while (NextOrClose());
    }
};

}  // namespace wkt_detail

std::string TWKBFeature::GetWKT() const {
    std::string S;
    S.reserve(size_t(CoordinateCount) * (Is3D || HasM ? 40 : 28) + 24);
    wkt_detail::TWKTWriter(*this, S).Write();
    return S;
}

void TWKBFeature::LoadFromWKT(std::string_view Text) {
    CoordinateCount = 0;
    PartCount = 0;
    MultiPoint = false;
    wkt_detail::TWKTReader(*this, Text).Read();
    TagIsDefault();
}

namespace wkt_detail {

// Appends coordinates of a run after its first, none of them flagged.
void AddRingMiddle(TWKBFeature& F, const TWKBCoordinate* Run, int32_t N) {
    // Within a run (no flags, a coordinate already before it), adding a coordinate only drops
    // it when it repeats the one before, or stores it, widens the bounds and counts it to the
    // current run: that much in one loop, as AddCoordinate would do it coordinate by coordinate.
    if (F.FirstCoord || F.CoordinateCount == 0) {
        for (int32_t I = 0; I < N; ++I) F.AddCoordinate(Run[I].X, Run[I].Y, Run[I].Z, Run[I].M, 0, false);
        return;
    }
    if (F.Coordinates.size() < size_t(F.CoordinateCount) + size_t(N)) F.Coordinates.resize(size_t(F.CoordinateCount) + size_t(N));
    int32_t* RunCount = nullptr;
    if (F.PartCount > 0)
        RunCount = F.IslandIndex < 0 ? &F.PartIndices[size_t(F.PartCount) - 1].Count
                                   : &F.IslandIndices[size_t(F.PartCount) - 1][size_t(F.IslandIndex)].Count;
    TWKBCoordinate* Out = F.Coordinates.data();
    int32_t Count = F.CoordinateCount;
    double X0 = F.MinX, X1 = F.MaxX, Y0 = F.MinY, Y1 = F.MaxY, Z0 = F.MinZ, Z1 = F.MaxZ, M0 = F.MinM, M1 = F.MaxM;
    // The last coordinate stored, kept at hand rather than read back from where it was just
    // written.
    double LX = Out[Count - 1].X, LY = Out[Count - 1].Y, LZ = Out[Count - 1].Z;
    for (int32_t I = 0; I < N; ++I) {
        const TWKBCoordinate& C = Run[I];
        if (std::fabs(C.X - LX) < 1e-9 && std::fabs(C.Y - LY) < 1e-9 && std::fabs(C.Z - LZ) < 1e-9) continue;
        LX = C.X, LY = C.Y, LZ = C.Z;
        Out[Count] = TWKBCoordinate{C.X, C.Y, C.Z, C.M, 0};
        if (C.X < X0) X0 = C.X;
        if (C.X > X1) X1 = C.X;
        if (C.Y < Y0) Y0 = C.Y;
        if (C.Y > Y1) Y1 = C.Y;
        if (C.Z < Z0) Z0 = C.Z;
        if (C.Z > Z1) Z1 = C.Z;
        if (C.M < M0) M0 = C.M;
        if (C.M > M1) M1 = C.M;
        ++Count;
    }
    if (RunCount) *RunCount += Count - F.CoordinateCount;
    F.CoordinateCount = Count;
    F.MinX = X0, F.MaxX = X1, F.MinY = Y0, F.MaxY = Y1, F.MinZ = Z0, F.MaxZ = Z1, F.MinM = M0, F.MaxM = M1;
}

}  // namespace wkt_detail

void TWKBFeature::AddRun(const TWKBCoordinate* Run, int32_t N, int EndFlags) {
    if (N <= 0) return;
    if (N > 1) {
        AddCoordinate(Run[0].X, Run[0].Y, Run[0].Z, Run[0].M, 0, false);
        wkt_detail::AddRingMiddle(*this, Run + 1, N - 2);
    }
    const TWKBCoordinate& C = Run[N - 1];
    AddCoordinate(C.X, C.Y, C.Z, C.M, EndFlags, false);
}

void TWKBFeature::AddRing(const TWKBCoordinate* Ring, int32_t N, bool Island, int EndFlags) {
    if (N > 2) {
        const TWKBCoordinate& F = Ring[0];
        AddCoordinate(F.X, F.Y, F.Z, F.M, Island ? wkbIslandStart : 0, false);
        wkt_detail::AddRingMiddle(*this, Ring + 1, N - 2);
        // The last coordinate as the loop below takes it.
        const TWKBCoordinate& C = Ring[N - 1];
        if (!SameWKBXY(C, F)) {
            AddCoordinate(C.X, C.Y, C.Z, C.M, 0, false);
            AddCoordinate(F.X, F.Y, F.Z, F.M, EndFlags, false);
        } else {
            AddCoordinate(C.X, C.Y, C.Z, C.M, EndFlags, false);
        }
        return;
    }
    for (int32_t I = 0; I < N; ++I) {
        const TWKBCoordinate& C = Ring[I];
        int Flags = I == 0 && Island && N > 1 ? wkbIslandStart : 0;
        if (I + 1 == N) {
            if (N > 1 && !SameWKBXY(C, Ring[0])) {
                AddCoordinate(C.X, C.Y, C.Z, C.M, Flags, false);
                AddCoordinate(Ring[0].X, Ring[0].Y, Ring[0].Z, Ring[0].M, EndFlags, false);
                return;
            }
            Flags |= EndFlags;
        }
        AddCoordinate(C.X, C.Y, C.Z, C.M, Flags, false);
    }
}

}  // namespace tarvik
