// The shapefile writer on records made from the input: a few attribute columns of any type,
// width and precision, then rows of a geometry (null, point, multipoint, line or polygon, in
// 2D, Z, M or ZM, in any order) and values (whole numbers of any size, doubles including NaN
// and infinities, texts of any bytes and length, logicals, dates). Written the way the export
// writes, a field widened whenever a value does not fit it; then every file written is read
// back. What must hold: writing ends without an error (the widening ends), and the files hold
// every row written, each record readable.
#include "FileCursorFuzz.h"
#include "FuzzInput.h"
#include "ScratchFolder.h"

#include "core/USFormat.h"
#include "formats/ShpCursor.h"
#include "geometry/WKB.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace tarvik;

// The input read front to back; zeros once it is used up.
struct TReader {
    const uint8_t* P;
    const uint8_t* End;
    bool Empty() const { return P >= End; }
    uint8_t Byte() { return P < End ? *P++ : 0; }
    uint64_t Bits(int Bytes) {
        uint64_t V = 0;
        for (int I = 0; I < Bytes; ++I) V = V << 8 | Byte();
        return V;
    }
    // A coordinate: a short grid value, so that the writer's numbers stay readable.
    double Coordinate() { return double(int16_t(Bits(2))) / 8; }
};

// A geometry of Kind (1 point, 2 multipoint, 3 line, 4 polygon) as WKT.
std::string Geometry(TReader& In, int Kind, bool Z, bool M) {
    const char* Tag = Z && M ? " ZM " : Z ? " Z " : M ? " M " : " ";
    auto Point = [&]() {
        std::string P = USFloatToStr(In.Coordinate()) + " " + USFloatToStr(In.Coordinate());
        if (Z) P += " " + USFloatToStr(In.Coordinate());
        if (M) P += " " + USFloatToStr(In.Coordinate());
        return P;
    };
    const int Count = 2 + In.Byte() % 6;
    std::string List;
    for (int I = 0; I < Count; ++I) List += (I ? "," : "") + Point();
    switch (Kind) {
        case 1: return std::string("POINT") + Tag + "(" + Point() + ")";
        case 2: return std::string("MULTIPOINT") + Tag + "(" + List + ")";
        case 3: return std::string("LINESTRING") + Tag + "(" + List + ")";
        default: {
            // A triangle or square around a corner, closed.
            const double X = In.Coordinate(), Y = In.Coordinate(), S = 1 + In.Byte() % 50;
            const std::string Extra = std::string(Z ? " 1" : "") + (M ? " 2" : "");
            auto C = [&](double A, double B) { return USFloatToStr(A) + " " + USFloatToStr(B) + Extra; };
            return std::string("POLYGON") + Tag + "((" + C(X, Y) + "," + C(X + S, Y) + "," + C(X + S, Y + S) + "," +
                   C(X, Y) + "))";
        }
    }
}

void Value(TShpCursor& Out, TReader& In, int Column, TColumnType Type) {
    const uint8_t What = In.Byte();
    if (What % 5 == 0) {
        Out.SetNull(Column);
        return;
    }
    switch (What % 4) {
        case 0: Out.SetInt64(Column, int64_t(In.Bits(8))); break;
        case 1: {
            double D = 0;
            const uint64_t Bits = In.Bits(8);
            std::memcpy(&D, &Bits, sizeof D);
            Out.SetFloat(Column, D);
            break;
        }
        case 2: {
            std::string Text(size_t(In.Byte()) * (Type == ctText ? 2 : 1), ' ');
            for (char& C : Text) C = char(In.Byte());
            Out.SetText(Column, Text);
            break;
        }
        default: Out.SetInt64(Column, int64_t(int32_t(In.Bits(4))) % 3000000 + 2400000); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TReader In{data, data + size};
    const std::string Shp = fuzz::ScratchFolder() + "/export.shp";
    for (const char* Suffix : {"", "_points", "_lines", "_polygons"})
        for (const char* Ext : {".shp", ".shx", ".dbf", ".cpg"})
            std::filesystem::remove(fuzz::ScratchFolder() + "/export" + Suffix + Ext);
    int64_t Rows = 0;
    try {
        TShpCursor Out(Shp, fmCreate);
        const int Columns = In.Byte() % 5;
        std::vector<TColumnType> Types;
        for (int I = 0; I < Columns; ++I) {
            static const TColumnType Kinds[] = {ctInteger, ctFloat, ctText, ctBoolean, ctDateTime};
            TDataColumn Column(nullptr);
            Column.Name = "f" + std::to_string(In.Byte());
            Column.ColumnType = Kinds[In.Byte() % 5];
            Column.MaxLength = In.Byte() % 40;
            Column.Precision = In.Byte() % 20;
            Out.AddParam(Column);
            Types.push_back(Column.ColumnType);
        }
        Out.New();
        TWKBFeature Feature;
        while (!In.Empty() && Rows < 64) {
            const uint8_t Shape = In.Byte();
            const int Kind = Shape % 5;
            if (Kind == 0) {
                Out.SetGeometry(nullptr);
            } else {
                Feature.Clear();
                Feature.LoadFromWKT(Geometry(In, Kind, Shape & 8, Shape & 16));
                Out.SetGeometry(&Feature);
            }
            // Every widening makes a field wider, up to the widest: far fewer rounds than this.
            for (int Round = 0;; ++Round) {
                if (Round > 64) std::abort();
                try {
                    TReader Values = In;
                    for (int I = 0; I < Columns; ++I) Value(Out, Values, I, Types[size_t(I)]);
                    In = Values;
                    break;
                } catch (const EDBFOverflow& E) {
                    Out.Repack(E.FieldIdx, E.Width);
                }
            }
            Out.Append();
            ++Rows;
        }
        Out.Close();
    } catch (const Exception& E) {
        // writing what the record types can hold never fails
        std::fprintf(stderr, "export failed: %s\n", E.Message().c_str());
        std::abort();
    }
    int64_t Read = 0;
    for (const char* Suffix : {"", "_points", "_lines", "_polygons"}) {
        const std::string Name = fuzz::ScratchFolder() + "/export" + Suffix + ".shp";
        if (!std::filesystem::exists(Name)) continue;
        try {
            TShpCursor Back(Name, fmOpenRead);
            TWKBFeature Feature;
            while (Back.Fetch()) {
                for (int I = 0; I < Back.ColumnCount(); ++I) fuzz::ReadField(Back, I);
                Back.DecodeShape(Feature);
                ++Read;
            }
            if (!Back.TakeWarnings().empty()) std::abort();
        } catch (const Exception& E) {
            std::fprintf(stderr, "reading back %s failed: %s\n", Name.c_str(), E.Message().c_str());
            std::abort();
        }
    }
    if (Read != Rows) std::abort();
    return 0;
}
