// Appending the records of one shapefile to another of the same kind and the same .dbf fields.
//
// What must stay true: nothing is written to the existing files until both files have been
// checked; the appending happens on copies that replace the originals only when complete, so
// a refused or failed append leaves the existing shapefile as it was.
#include "formats/Shp.h"

#include "formats/ShpCursor.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tarvik {

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> AppendReadAll(const fs::path& File) {
    std::ifstream in(File, std::ios::binary);
    if (!in) throw Exception("Cannot read " + File.string());
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void AppendWriteAll(const fs::path& File, const std::vector<uint8_t>& Bytes) {
    std::ofstream out(File, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
    // Closing flushes the last bytes, so the check below also sees a write that fails only then,
    // as on a full disk.
    out.close();
    if (!out) throw Exception("Cannot write " + File.string());
}

// A shapefile mixes byte orders: file code, lengths, record numbers and index entries are
// big-endian, the shape type and bounds little-endian. These helpers do not check At; the callers
// make sure the bytes are there.
uint32_t AppendBE32(const std::vector<uint8_t>& B, size_t At) {
    return uint32_t(B[At]) << 24 | uint32_t(B[At + 1]) << 16 | uint32_t(B[At + 2]) << 8 | uint32_t(B[At + 3]);
}
void AppendPutBE32(std::vector<uint8_t>& B, size_t At, uint32_t V) {
    for (int i = 0; i < 4; ++i) B[At + size_t(i)] = uint8_t(V >> (24 - 8 * i));
}
uint32_t AppendLE32(const std::vector<uint8_t>& B, size_t At) {
    return uint32_t(B[At]) | uint32_t(B[At + 1]) << 8 | uint32_t(B[At + 2]) << 16 | uint32_t(B[At + 3]) << 24;
}
void AppendPutLE32(std::vector<uint8_t>& B, size_t At, uint32_t V) {
    for (int i = 0; i < 4; ++i) B[At + size_t(i)] = uint8_t(V >> (8 * i));
}
uint16_t AppendLE16(const std::vector<uint8_t>& B, size_t At) { return uint16_t(B[At] | B[At + 1] << 8); }
int32_t AppendLEInt(const std::vector<uint8_t>& B, size_t At) { return static_cast<int32_t>(AppendLE32(B, At)); }
// Copied with memcpy because the header's doubles start at byte 36, which is not aligned for a
// double. The bytes are taken as they lie, which fits a little-endian machine.
double AppendLEDouble(const std::vector<uint8_t>& B, size_t At) {
    double d;
    std::memcpy(&d, &B[At], 8);
    return d;
}
void AppendPutLEDouble(std::vector<uint8_t>& B, size_t At, double D) { std::memcpy(&B[At], &D, 8); }

// Tries the extension as given and then in capitals, for file systems that tell them apart. When
// neither exists the first spelling comes back, so callers still have to test for existence.
fs::path AppendSibling(const fs::path& Shp, const char* Ext) {
    fs::path p = Shp;
    p.replace_extension(Ext);
    if (fs::exists(p)) return p;
    std::string upper = Ext;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    fs::path q = Shp;
    q.replace_extension(upper);
    return fs::exists(q) ? q : p;
}

const char* AppendKindName(int32_t Type) {
    switch (Type) {
        case 0: return "null";
        case 1: return "point";
        case 3: return "polyline";
        case 5: return "polygon";
        case 8: return "multipoint";
        case 11: return "pointZ";
        case 13: return "polylineZ";
        case 15: return "polygonZ";
        case 18: return "multipointZ";
        case 21: return "pointM";
        case 23: return "polylineM";
        case 25: return "polygonM";
        case 28: return "multipointM";
        default: return "unknown";
    }
}

// A main file and its index, checked against each other.
struct TAppendShapes {
    std::vector<uint8_t> Shp, Shx;
    int32_t Type = 0;
    uint32_t Count = 0;
};

TAppendShapes AppendLoadShapes(const fs::path& Shp) {
    TAppendShapes s;
    s.Shp = AppendReadAll(Shp);
    const fs::path shx = AppendSibling(Shp, ".shx");
    if (!fs::exists(shx)) throw Exception("Cannot append to " + Shp.string() + ": its index (.shx) is missing");
    s.Shx = AppendReadAll(shx);
    // Both files begin with a header of 100 bytes and an index entry takes 8, so an index of 340
    // bytes stands for 30 records.
    if (s.Shp.size() < 100 || AppendBE32(s.Shp, 0) != 9994 || s.Shx.size() < 100 || (s.Shx.size() - 100) % 8 != 0)
        throw EShapefileError(Shp.string() + " is not a valid shape file.");
    // The header counts in 16-bit words: 92 stands for 184 bytes. The 64-bit product cannot wrap.
    if (uint64_t(AppendBE32(s.Shp, 24)) * 2 != s.Shp.size())
        throw EShapefileError(Shp.string() + ": the file length in its header is not the file's length");
    s.Type = AppendLEInt(s.Shp, 32);
    s.Count = uint32_t((s.Shx.size() - 100) / 8);
    return s;
}

struct TAppendField {
    std::string Name;
    char Type;
    uint8_t Length, Decimals;
};

// Once loaded, the records that Count and RecordLength announce are known to lie inside Bytes, so
// they can be copied without further checks.
struct TAppendTable {
    std::vector<uint8_t> Bytes;
    std::vector<TAppendField> Fields;
    uint32_t Count = 0;
    uint16_t HeaderLength = 0, RecordLength = 0;
};

TAppendTable AppendLoadTable(const fs::path& Dbf) {
    TAppendTable t;
    t.Bytes = AppendReadAll(Dbf);
    if (t.Bytes.size() < 33) throw Exception(Dbf.string() + " is not a valid dBase file");
    t.Count = AppendLE32(t.Bytes, 4);
    t.HeaderLength = AppendLE16(t.Bytes, 8);
    t.RecordLength = AppendLE16(t.Bytes, 10);
    if (t.HeaderLength < 33 || t.HeaderLength > t.Bytes.size() || t.RecordLength == 0 ||
        uint64_t(t.HeaderLength) + uint64_t(t.Count) * t.RecordLength > t.Bytes.size())
        throw Exception(Dbf.string() + " is not a valid dBase file: its records do not fit the file");
    // Descriptors of 32 bytes follow until 0x0D or the end of the header: a header of 97 bytes
    // holds two, at 32 and 64. The name fills up to 11 bytes and is cut at its first zero byte.
    for (size_t at = 32; at + 32 <= t.HeaderLength && t.Bytes[at] != 0x0D; at += 32) {
        std::string name(reinterpret_cast<const char*>(&t.Bytes[at]), 11);
        name.resize(std::strlen(name.c_str()));
        t.Fields.push_back({name, char(t.Bytes[at + 11]), t.Bytes[at + 16], t.Bytes[at + 17]});
    }
    return t;
}

std::string AppendFieldText(const TAppendField& F) {
    return F.Name + " (" + std::string(1, F.Type) + " " + std::to_string(F.Length) + "." + std::to_string(F.Decimals) + ")";
}

}  // namespace

// Builds the new main file, index and table in memory from the target's bytes plus the source's
// records, so both shapefiles are held whole. A mismatch or a record outside its file throws
// before the first byte goes to disk. From is only read.
void AppendShapefile(const std::string& Into, const std::string& From) {
    const fs::path into(Into), from(From);
    TAppendShapes target = AppendLoadShapes(into), source = AppendLoadShapes(from);
    // Types are compared only when both files hold records; an empty target takes over the
    // source's type further down.
    if (target.Type != source.Type && target.Count > 0 && source.Count > 0)
        throw Exception("Cannot append to " + Into + ": it holds " + AppendKindName(target.Type) +
                        " shapes, the export writes " + AppendKindName(source.Type) + " shapes");
    const fs::path intoDbf = AppendSibling(into, ".dbf"), fromDbf = AppendSibling(from, ".dbf");
    if (fs::exists(intoDbf) != fs::exists(fromDbf))
        throw Exception("Cannot append to " + Into + ": " +
                        (fs::exists(intoDbf) ? "it has attributes (.dbf), the export has none"
                                             : "it has no attributes (.dbf), the export has"));
    TAppendTable targetTable, sourceTable;
    const bool tables = fs::exists(intoDbf);
    if (tables) {
        targetTable = AppendLoadTable(intoDbf);
        sourceTable = AppendLoadTable(fromDbf);
        // Table rows belong to shapes by position: with 3 shapes but 2 rows, every appended row
        // would land beside the wrong shape.
        if (targetTable.Count != target.Count)
            throw Exception("Cannot append to " + Into + ": its .dbf has " + std::to_string(targetTable.Count) +
                            " records for " + std::to_string(target.Count) + " shapes");
        // Table records are copied byte for byte, so the fields must agree in order, type and
        // size. Running to the end of the longer list also reports a field that only one side has.
        const size_t n = std::max(targetTable.Fields.size(), sourceTable.Fields.size());
        for (size_t i = 0; i < n; ++i) {
            const TAppendField* a = i < targetTable.Fields.size() ? &targetTable.Fields[i] : nullptr;
            const TAppendField* b = i < sourceTable.Fields.size() ? &sourceTable.Fields[i] : nullptr;
            if (a && b && SameText(a->Name, b->Name) && a->Type == b->Type && a->Length == b->Length &&
                a->Decimals == b->Decimals)
                continue;
            throw Exception("Cannot append to " + Into + ": field " + std::to_string(i + 1) + " is " +
                            (a ? AppendFieldText(*a) : std::string("missing")) + " there, but " +
                            (b ? AppendFieldText(*b) : std::string("missing")) + " in the export");
        }
    }

    // Records, renumbered after the existing ones; index offsets moved past them.
    std::vector<uint8_t> shp = target.Shp, shx = target.Shx;
    // Take a target of 184 bytes with 3 records and a source whose first entry says offset 50 and
    // length 10, in words: bytes 100 to 128 are copied to 184, numbered 4, and indexed at offset
    // 92 with length 10.
    for (uint32_t r = 0; r < source.Count; ++r) {
        const size_t entry = 100 + size_t(r) * 8;
        const uint64_t offset = uint64_t(AppendBE32(source.Shx, entry)) * 2;
        const uint64_t length = uint64_t(AppendBE32(source.Shx, entry + 4)) * 2;
        // The indexed length leaves out the record's own 8-byte header, so 8 is added here and in
        // the copy.
        if (offset < 100 || offset + 8 + length > source.Shp.size())
            throw EShapefileError(From + ", record " + std::to_string(r + 1) + ": outside the file");
        const size_t at = shp.size();
        shp.insert(shp.end(), source.Shp.begin() + std::ptrdiff_t(offset),
                   source.Shp.begin() + std::ptrdiff_t(offset + 8 + length));
        AppendPutBE32(shp, at, target.Count + r + 1);
        shx.resize(shx.size() + 8);
        AppendPutBE32(shx, shx.size() - 8, uint32_t(at / 2));
        AppendPutBE32(shx, shx.size() - 4, uint32_t(length / 2));
    }
    // The limit keeps the word count within a signed 32-bit number. By now only the copies in
    // memory have changed.
    if (shp.size() / 2 > 0x7FFFFFFF) throw Exception("Cannot append to " + Into + ": the file would exceed 4 GB");
    AppendPutBE32(shp, 24, uint32_t(shp.size() / 2));
    AppendPutBE32(shx, 24, uint32_t(shx.size() / 2));
    // Bounds: X/Y at 36..68, Z at 68..84, M at 84..100; an empty file takes the other's.
    for (std::vector<uint8_t>* header : {&shp, &shx}) {
        // Bytes 32 to 100 hold the shape type as well as the bounds, so an empty target becomes
        // the kind of file its new records need.
        if (target.Count == 0) {
            std::copy(source.Shp.begin() + 32, source.Shp.begin() + 100, header->begin() + 32);
            continue;
        }
        // The bounds of a file without records say nothing; zeros there would stretch the box to
        // the origin.
        if (source.Count == 0) continue;
        for (size_t lo : {size_t(36), size_t(44), size_t(68), size_t(84)}) {
            // X and Y store both minimums before both maximums, so the partners lie 16 bytes on
            // (36 with 52, 44 with 60); Z and M keep theirs side by side, 8 bytes on.
            const size_t hi = lo == 36 ? 52 : lo == 44 ? 60 : lo + 8;
            AppendPutLEDouble(*header, lo, std::min(AppendLEDouble(*header, lo), AppendLEDouble(source.Shp, lo)));
            AppendPutLEDouble(*header, hi, std::max(AppendLEDouble(*header, hi), AppendLEDouble(source.Shp, hi)));
        }
    }

    std::vector<uint8_t> dbf;
    if (tables) {
        // Copying stops after the last counted record, which drops the target's end mark; one 0x1A
        // follows after all records. With a header of 97 and records of 20 bytes, 3 rows plus 2
        // give 97 + 60 + 40 + 1 = 198 bytes.
        dbf.assign(targetTable.Bytes.begin(),
                   targetTable.Bytes.begin() + std::ptrdiff_t(targetTable.HeaderLength + size_t(targetTable.Count) * targetTable.RecordLength));
        dbf.insert(dbf.end(), sourceTable.Bytes.begin() + sourceTable.HeaderLength,
                   sourceTable.Bytes.begin() + std::ptrdiff_t(sourceTable.HeaderLength + size_t(sourceTable.Count) * sourceTable.RecordLength));
        dbf.push_back(0x1A);
        AppendPutLE32(dbf, 4, targetTable.Count + sourceTable.Count);
    }

    // Written beside the originals, then put in their place.
    const fs::path shxPath = AppendSibling(into, ".shx");
    std::vector<std::pair<fs::path, const std::vector<uint8_t>*>> parts = {{into, &shp}, {shxPath, &shx}};
    if (tables) parts.emplace_back(intoDbf, &dbf);
    // All new files are complete on disk before the first rename, so a failed write leaves the
    // originals in place.
    for (auto& [path, bytes] : parts) AppendWriteAll(path.string() + ".appending", *bytes);
    for (auto& [path, bytes] : parts) {
        std::error_code ec;
        fs::rename(path.string() + ".appending", path, ec);
        if (ec) throw Exception("Cannot replace " + path.string() + ": " + ec.message());
    }
}

}  // namespace tarvik
