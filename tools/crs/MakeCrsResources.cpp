// Builds the reference catalogues SPHEROIDS, DATUMS, DATUMTRANSFORMATIONS, COORDSYSTEMS and
// AREASOFUSE from the EPSG geodetic parameter dataset as PROJ ships it (proj.db, an SQLite
// file), writes each as the component stream of its resource class, compresses it (zlib,
// RFC 1950) and emits one C++ source that holds the five byte blocks.
//
//     make_crs_resources <proj.db> <units.tsv> <output.cpp>
//
// Only EPSG rows that are not deprecated are taken. Names are EPSG's, except that a datum
// ensemble loses its " ensemble" suffix (systems name the datum, not the ensemble). Parameter
// values are converted into the units the program's properties publish: degrees for angles,
// the system's own unit for lengths, metres, arc-seconds and parts per million for datum shifts.
#include "crs/CoordSystems.h"
#include "crs/Datums.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/ComponentStream.h"
#include "platform/rtl/SysUtils.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace tarvik;

namespace {

constexpr double Pi = 3.14159265358979323846;

// One read-only connection serves all the queries in main, so a run leaves the dataset unchanged.
// The destructor closes it when main's try block is left.
class TDb {
public:
    explicit TDb(const char* path) {
        if (sqlite3_open_v2(path, &FDb, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
            throw Exception(std::string("Cannot open ") + path);
    }
    ~TDb() { sqlite3_close(FDb); }
    // Calls row(statement) for every result row.
    template <typename F>
    void Each(const std::string& sql, F row) {
        // The statement passed to row stands on the current row only, so a callback must copy out
        // what it wants to keep. A return inside a callback merely ends that row, like continue in
        // a loop, and the next row still follows.
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(FDb, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
            throw Exception(std::string("SQL error: ") + sqlite3_errmsg(FDb) + " in " + sql);
        while (sqlite3_step(st) == SQLITE_ROW) row(st);
        sqlite3_finalize(st);
    }

private:
    sqlite3* FDb = nullptr;
};

// SQLite converts numeric columns to text here, so codes can be compared with literals such as
// "9110" whatever their storage type. The result is a copy because SQLite's pointer does not
// outlive the row. NULL becomes an empty string, so callers that must tell the two apart ask
// IsNull.
std::string Text(sqlite3_stmt* st, int col) {
    const unsigned char* t = sqlite3_column_text(st, col);
    return t ? reinterpret_cast<const char*>(t) : "";
}
// SQLite reads NULL as 0.0, so where a missing value must not count as zero the caller tests
// IsNull first.
double Num(sqlite3_stmt* st, int col) { return sqlite3_column_double(st, col); }
// Ask this before Text or Num on the same column: SQLite leaves the reported type undefined once a
// value has been converted.
bool IsNull(sqlite3_stmt* st, int col) { return sqlite3_column_type(st, col) == SQLITE_NULL; }

std::string DatumName(std::string name) {
    const std::string suffix = " ensemble";
    // The strict comparison leaves a name that is nothing but the suffix as it is, so the result
    // is not emptied. "World Geodetic System 1984 ensemble" becomes "World Geodetic System 1984".
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.resize(name.size() - suffix.size());
    return name;
}

// Factors of EPSG's units of measure: radians, metres or unity per unit.
std::map<std::string, double> UnitFactors;
// Like UnitFactors, these are keyed by EPSG unit code and filled by the first query in main, which
// therefore has to run before any value is converted. Looking up an unknown code with at() throws
// and ends the run, while [] adds an empty entry.
std::map<std::string, std::string> UnitKinds, UnitNames;

// Degrees from a value in an EPSG angle unit; sexagesimal DMS (DDD.MMSSsss) has no factor.
double ToDegrees(double value, const std::string& uom) {
    // The digits after the point are minutes and seconds, not a fraction. 2.2014025 splits into 2
    // degrees, 20 minutes and 14.025 seconds, which gives 2 + 20/60 + 14.025/3600 = 2.33722917
    // degrees.
    if (uom == "9110") {
        // The sign is put aside first because floor rounds downwards: on -2.2 it would give -3
        // degrees instead of -2.
        const double sign = value < 0 ? -1 : 1;
        const double a = std::fabs(value);
        double d = std::floor(a);
        double rest = (a - d) * 100;
        // The small addition absorbs binary rounding. 0.29 times 100 comes out just under 29, and
        // without it the minutes would be 28 and the seconds nearly 100, giving about 0.494
        // degrees instead of 0.483.
        double m = std::floor(rest + 1e-9);
        double s = (rest - m) * 100;
        // When the minutes were rounded up by that addition, the remainder is a tiny negative
        // number, which is set to zero here.
        if (s < 0) s = 0;
        return sign * (d + m / 60 + s / 3600);
    }
    // The factor brings the value to radians, and 180 / Pi then brings it to degrees. A unit code
    // that was not loaded throws.
    return value * UnitFactors.at(uom) * 180 / Pi;
}

// A length unit the program knows: the name its properties use and its length in metres, which is
// what UnitName compares with EPSG's conversion factor.
struct TRealUnit {
    std::string Name;
    double Factor;
};
// Filled once by ReadUnits and searched in file order, so of two units with the same length the
// one listed first in the table gives the name.
std::vector<TRealUnit> RealUnits;

// Reads the program's unit table, tab-separated with the name in the first column, the factor in
// the fourth and the flags in the fifth. It must run before the projected systems are built, since
// UnitName otherwise finds nothing and falls back to EPSG's names throughout.
void ReadUnits(const char* path) {
    std::ifstream in(path);
    if (!in) throw Exception(std::string("Cannot open ") + path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> c;
        std::string cell;
        std::istringstream s(line);
        while (std::getline(s, cell, '\t')) c.push_back(cell);
        // The flags in c[4] and the factor in c[3] are read below without further checks, so a row
        // with fewer than five cells has to be dropped here.
        if (c.size() < 5) continue;
        // Both flags have to appear in the cell; units of other quantities share the table and
        // could otherwise match a length by their factor alone.
        if (c[4].find("utReal") != std::string::npos && c[4].find("utLength") != std::string::npos)
            RealUnits.push_back({c[0], std::stod(c[3])});
    }
}

// The program's unit of the same length; EPSG's name when the program has none.
std::string UnitName(const std::string& epsgName, double factor) {
    // The tolerance is relative and tight enough to keep near neighbours apart: the foot (0.3048
    // m) and the US survey foot (about 0.3048006 m) differ by some 6e-7, while the margin at that
    // size is about 3e-10.
    for (const TRealUnit& u : RealUnits)
        if (std::fabs(u.Factor - factor) <= 1e-9 * factor) return u.Name;
    return epsgName;
}

// Orientations as compass directions (geographic entries) or as angles from east
// (projected entries), in degrees.
int32_t Direction(const std::string& orient, bool compass) {
    // Angles run counter-clockwise from east. The lookup is exact and in lower case; any other
    // wording is treated as east, which is 0 as an angle and 90 as a compass direction.
    static const std::map<std::string, int> math = {
        {"east", 0}, {"north", 90}, {"west", 180}, {"south", 270}};
    const auto it = math.find(orient);
    const int a = it == math.end() ? 0 : it->second;
    // Compass directions run clockwise from north, hence 90 - a; using 450 keeps the operand of %
    // positive. North (90) gives 360 % 360 = 0, east (0) gives 90, south (270) gives 180 and west
    // (180) gives 270.
    return compass ? (450 - a) % 360 : a;
}

// The first two axes of one coordinate system, index 0 being EPSG's order 1. One unit stands for
// both axes: each axis row overwrites Uom, so the row read last decides.
struct TAxes {
    std::string Name[2], Abbrev[2], Orient[2], Uom;
};

// Turns a resource object into the compressed bytes that are embedded: the component stream is
// written to memory, read back into a vector and deflated.
std::vector<uint8_t> Packed(TObject& root) {
    TMemoryStream stream;
    WriteComponent(stream, root);
    std::vector<uint8_t> raw(static_cast<size_t>(stream.GetSize()));
    // Writing has moved the stream's position past the data, so it has to be rewound before the
    // bytes can be read.
    stream.SetPosition(0);
    stream.Read(raw.data(), static_cast<int64_t>(raw.size()));
    return DeflateResource(raw);
}

// Bytes as the text of a C++ string literal, in lines of about Width bytes; printable ones
// stand as they are, others in octal.
std::string Literal(const std::string& bytes, size_t Width) {
    std::string out = "\"";
    size_t col = 0;
    for (unsigned char b : bytes) {
        // A quote or backslash would end or alter the literal, and question marks are escaped
        // because two of them can start a trigraph.
        if (b >= 0x20 && b < 0x7f && b != '"' && b != '\\' && b != '?') {
            out += char(b);
        } else {
            char buf[8];
            // Always three digits, because an octal escape ends after three: byte 1 followed by
            // the character 2 is written \0012 and reads back as those two bytes. With fewer
            // digits, a following digit could be taken into the escape.
            std::snprintf(buf, sizeof buf, "\\%03o", b);
            out += buf;
        }
        if (++col == Width) {
            // Closes the literal and opens another on the next line; the compiler joins adjacent
            // literals. The count is of source bytes, not of characters written, so 40 bytes that
            // all need escapes make a line of 160 characters between the quotes.
            out += "\"\n\"";
            col = 0;
        }
    }
    return out + "\"";
}

std::string CompressedSource(const std::string& symbol, const std::vector<uint8_t>& packed) {
    // A const object at namespace scope has internal linkage in C++ unless it was declared extern
    // before. Without these declarations the generated definitions could not be linked to from
    // other sources.
    std::string out = "extern const unsigned char " + symbol + "ResourceData[];\n";
    out += "extern const size_t " + symbol + "ResourceSize;\n";
    // The size is written separately because the string literal adds a terminating zero byte, so
    // sizeof on the array would be one too large.
    out += "const size_t " + symbol + "ResourceSize = " + std::to_string(packed.size()) + ";\n";
    out += "const unsigned char " + symbol + "ResourceData[] =\n" + Literal(std::string(packed.begin(), packed.end()), 40) +
           ";\n\n";
    return out;
}

std::string CompressedSource(const std::string& symbol, TObject& root) { return CompressedSource(symbol, Packed(root)); }

// The key lines of the systems as the program reads them back from their resource (the entry
// it adds included): one line an entry, tab-separated fields in the order CoordSystemKeys
// (crs/CoordSystems.h) reads them, parameter values in 17 digits, which read back exactly.
std::string KeysSource(const std::vector<uint8_t>& packed) {
    // Loading the packed bytes through the program's own reader, rather than walking the objects
    // built in main, makes the key lines follow the entries and the order the program will see.
    TCoordSystems systems;
    LoadCoordSystemsFrom(systems, packed.data(), packed.size());
    std::string text;
    // Appends one field and its tab. Tabs and line breaks are the separators of the format, so a
    // value that contains one would shift the fields after it; the run stops instead.
    const auto field = [&](const std::string& value) {
        if (value.find_first_of("\t\n") != std::string::npos) throw Exception("A tab or line break in \"" + value + "\"");
        text += value;
        text += '\t';
    };
    for (int i = 0; i < systems.Count(); ++i) {
        const TCoordSystem& s = *systems.Items(i);
        // These fourteen fields are present for each system, even when empty, so a reader can take
        // the rest of the line as parameter names and values in turn. Their order is part of the
        // format and has to change together with CoordSystemKeys.
        for (const std::string& value :
             {std::to_string(s.EPSG), s.Name, s.Datum, s.SourceSystem, s.Axis1Name, s.Axis1Abbrev, s.Axis1Orient,
              std::to_string(s.Axis1Direction), s.Axis2Name, s.Axis2Abbrev, s.Axis2Orient, std::to_string(s.Axis2Direction),
              s.Units, s.Projection})
            field(value);
        // Names and values are separate lists paired by index, so unequal lengths would pair them
        // wrongly or read past the end of one.
        if (s.ParameterNames()->Count() != s.ParameterValues()->Count()) throw Exception("Parameters of " + s.Name);
        for (int p = 0; p < s.ParameterNames()->Count(); ++p) {
            field((*s.ParameterNames())[p]);
            char buf[40];
            std::snprintf(buf, sizeof buf, "%.17g", s.ParameterValues()->Get(p));
            field(buf);
        }
        // The last field has left a trailing tab, which becomes the line's end. The fixed fields
        // guarantee that there is one to replace.
        text.back() = '\n';
    }
    std::string out = "extern const char CoordSystemKeysText[];\n";
    out += "extern const size_t CoordSystemKeysSize;\n";
    out += "const size_t CoordSystemKeysSize = " + std::to_string(text.size()) + ";\n";
    out += "const char CoordSystemKeysText[] =\n" + Literal(text, 60) + ";\n\n";
    return out;
}

// A continent, hemisphere or "World" for an extent, by its name and bounds.
std::string TopArea(const std::string& name, double s, double n, double w, double e) {
    // An extent whose west bound exceeds its east bound crosses the 180 degree meridian. From 160
    // to -140 the span is 360 - 300 = 60 degrees.
    const double span = w <= e ? e - w : 360 - (w - e);
    if (name == "World" || (span > 350 && s <= -80 && n >= 80)) return "World";
    // The extents that reach nearly round the globe are settled before any centre is computed,
    // since the middle longitude of such a band says nothing about a continent. North Pole has to
    // precede the hemisphere test, which would also accept it.
    if (s >= 60 && span > 300) return "North Pole";
    if (n <= -60) return "Antarctica";
    if (span > 300) return s >= -1 ? "Northern hemisphere" : "Southern hemisphere";
    const double lat = (s + n) / 2;
    // For an extent that crosses the 180 degree meridian, 360 is added so that the centre falls
    // inside it: 160 to -140 gives 380 / 2 = 190, brought back to -170 below. A plain average
    // would give 10, on the other side of the globe.
    double lon = w <= e ? (w + e) / 2 : (w + e + 360) / 2;
    if (lon > 180) lon -= 360;
    // From here the centre point is tested against rough boxes that overlap, and the first match
    // wins, so the order matters. A centre at 36 north, 10 east lies in the boxes of both Europe
    // and Africa and goes to Europe.
    if (lat >= 34 && lat <= 72 && lon >= -32 && lon <= 40) return "Europe";
    // The last condition cuts the north-eastern corner out of the box. A centre at 24 north, 45
    // east is refused here and reaches the Asia test below.
    if (lat >= -37 && lat < 37 && lon >= -26 && lon <= 52 && !(lon > 34 && lat > 12)) return "Africa";
    // Tested before Asia, whose box also reaches down to 12 south: a centre at 10 south, 120 east
    // goes to Australia. The next line takes up the same area beyond the 180 degree meridian,
    // where longitudes are negative, for example 14 south, 171 west.
    if (lat >= -50 && lat <= -9 && lon >= 110) return "Australia";
    if (lat < -9 && lon <= -160) return "Australia";
    if (lon >= 25 && lat >= -12) return "Asia";
    if (lon <= -30 && lon >= -180 && lat >= 7.5) return "North America";
    // Centres from 7.5 north upwards have already been taken by North America in this range of
    // longitudes, so a centre at 5 north, 60 west arrives here. One at 30 south, 100 west misses
    // this box too and ends in the hemisphere fallback.
    if (lon <= -30 && lon >= -93 && lat < 13) return "South America";
    return lat >= 0 ? "Northern hemisphere" : "Southern hemisphere";
}

// Must contain every string TopArea can return, because main looks the result up with at(), which
// throws for a missing name. The order here is the order in which the top nodes are created.
const char* const TopAreas[] = {"Africa",        "Antarctica",    "Asia",
                                "Australia",     "Europe",        "North America",
                                "North Pole",    "Northern hemisphere", "South America",
                                "Southern hemisphere", "World"};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: make_crs_resources <proj.db> <units.tsv> <output.cpp>\n";
        return 2;
    }
    try {
        TDb db(argv[1]);
        // The unit table and EPSG's unit factors are loaded ahead of everything else, as each
        // later stage converts values through them. The later stages depend on each other in the
        // same way: datums and axes, then geographic systems, projected systems, transformations
        // and areas.
        ReadUnits(argv[2]);
        db.Each("SELECT code, conv_factor, type, name FROM unit_of_measure WHERE auth_name = 'EPSG'",
                [](sqlite3_stmt* st) {
                    UnitFactors[Text(st, 0)] = Num(st, 1);
                    UnitKinds[Text(st, 0)] = Text(st, 2);
                    UnitNames[Text(st, 0)] = Text(st, 3);
                });

        // --- spheroids ----------------------------------------------------------------------
        TSpheroidsResource spheroids;
        // Names act as the keys between the catalogues, so each may occur once. insert().second is
        // false for a name already present, and the first row in code order is kept.
        std::set<std::string> spheroidNames;
        db.Each("SELECT name, semi_major_axis, uom_code, inv_flattening, semi_minor_axis, "
                "COALESCE(description, '') FROM ellipsoid WHERE auth_name = 'EPSG' AND "
                "deprecated = 0 AND celestial_body_code = 'EARTH' ORDER BY code",
                [&](sqlite3_stmt* st) {
                    const std::string name = Text(st, 0);
                    if (!spheroidNames.insert(name).second) return;
                    const double f = UnitFactors.at(Text(st, 2));
                    TSpheroid* s = spheroids.Spheroids()->Add();
                    s->Name = name;
                    // The factor makes both axes metres. The shape is then given by one property
                    // only: the inverse flattening if it is present and positive, otherwise the
                    // semi-minor axis, which takes the semi-major value when the dataset has none.
                    s->SemiMajor = Num(st, 1) * f;
                    // A sphere gives both axes equal.
                    if (!IsNull(st, 3) && Num(st, 3) > 0)
                        s->InverseFlattening = Num(st, 3);
                    else
                        s->SemiMinor = IsNull(st, 4) ? s->SemiMajor : Num(st, 4) * f;
                    s->Notes = Text(st, 5);
                });

        // --- datums -------------------------------------------------------------------------
        TDatumsResource datums;
        std::set<std::string> datumNames;
        auto addDatum = [&](const std::string& name, const std::string& origin,
                            const std::string& spheroid, const std::string& meridian, double lon) {
            // The first datum with a name wins, so the "WGS 84" entry added ahead of the query
            // cannot be displaced by a row of that name.
            if (!datumNames.insert(name).second) return;
            TDatum* d = datums.Datums()->Add();
            d->Name = name;
            d->Origin = origin;
            d->Spheroid = spheroid;
            d->PrimeMeridian = meridian;
            d->LongFromGreenwich = lon;
        };
        // Systems made by the program name the datum of WGS 84 by the system's own name.
        addDatum("WGS 84", "", "WGS 84", "Greenwich", 0);
        std::map<std::string, std::string> datumByCode;
        db.Each("SELECT d.code, d.name, COALESCE(d.anchor, ''), e.name, p.name, p.longitude, "
                "p.uom_code FROM geodetic_datum d JOIN ellipsoid e ON "
                "e.auth_name = d.ellipsoid_auth_name AND e.code = d.ellipsoid_code JOIN "
                "prime_meridian p ON p.auth_name = d.prime_meridian_auth_name AND "
                "p.code = d.prime_meridian_code WHERE d.auth_name = 'EPSG' AND d.deprecated = 0 "
                "AND e.celestial_body_code = 'EARTH' ORDER BY d.code",
                [&](sqlite3_stmt* st) {
                    const std::string name = DatumName(Text(st, 1));
                    // Recorded even when addDatum then drops the name as a duplicate, so that
                    // systems which refer to the second code still find the datum by its name.
                    datumByCode[Text(st, 0)] = name;
                    addDatum(name, Text(st, 2), Text(st, 3), Text(st, 4),
                             ToDegrees(Num(st, 5), Text(st, 6)));
                });

        // Axes of the coordinate systems.
        std::map<std::string, TAxes> axes;
        // EPSG counts axes from 1, which the callback turns into the array index 0 or 1. The limit
        // in the query keeps the third axis of three-dimensional systems from being written past
        // the end of the arrays.
        db.Each("SELECT coordinate_system_code, coordinate_system_order, name, abbrev, "
                "orientation, uom_code FROM axis WHERE auth_name = 'EPSG' AND "
                "coordinate_system_order <= 2",
                [&](sqlite3_stmt* st) {
                    TAxes& a = axes[Text(st, 0)];
                    const int i = sqlite3_column_int(st, 1) - 1;
                    a.Name[i] = Text(st, 2);
                    a.Abbrev[i] = Text(st, 3);
                    a.Orient[i] = Text(st, 4);
                    a.Uom = Text(st, 5);
                });

        // --- coordinate systems -------------------------------------------------------------
        TCoordsysResource systems;
        // Names of the geographic 2D systems by code, and the first of them for each datum.
        std::map<std::string, std::string> geographicByCode, geographicByDatum;
        // Leads from any accepted geodetic system, whether geocentric, 3D or 2D, to its datum
        // code. Projected systems and transformations use it when their base is not itself a
        // geographic 2D system.
        std::map<std::string, std::string> datumOfGeodetic;
        // Holds just the systems that were added to the catalogue, keyed by table name and code as
        // the usage table refers to them. The areas of use are filled through it and skip whatever
        // it does not contain.
        std::map<std::pair<std::string, std::string>, std::string> systemByTableCode;
        std::set<std::string> systemNames;
        db.Each("SELECT code, name, type, datum_code, coordinate_system_code FROM geodetic_crs "
                "WHERE auth_name = 'EPSG' AND deprecated = 0 ORDER BY code",
                [&](sqlite3_stmt* st) {
                    const std::string code = Text(st, 0), name = Text(st, 1);
                    const auto datum = datumByCode.find(Text(st, 3));
                    if (datum == datumByCode.end()) return;
                    // Stored before the type test below, because systems of the other types get no
                    // entry of their own but still have to be traceable to their datum.
                    datumOfGeodetic[code] = Text(st, 3);
                    if (Text(st, 2) != "geographic 2D") return;
                    geographicByCode[code] = name;
                    // emplace leaves an existing entry alone, so the first geographic 2D system of
                    // a datum in code order stands for that datum.
                    geographicByDatum.emplace(Text(st, 3), name);
                    const auto a = axes.find(Text(st, 4));
                    // The axes are tested first so that a row skipped for lack of them does not
                    // reserve its name. The same set serves the projected systems, which keeps
                    // names unique across both kinds.
                    if (a == axes.end() || !systemNames.insert(name).second) return;
                    TCoordSystem* s = systems.CoordSystems()->Add();
                    s->Name = name;
                    s->EPSG = std::stoi(code);
                    s->Datum = datum->second;
                    s->Axis1Name = a->second.Name[0];
                    s->Axis1Abbrev = a->second.Abbrev[0];
                    s->Axis1Orient = a->second.Orient[0];
                    // Geographic entries take compass directions, so north is 0 and east is 90;
                    // the projected entries below pass false and get 90 and 0.
                    s->Axis1Direction = Direction(s->Axis1Orient, true);
                    s->Axis2Name = a->second.Name[1];
                    s->Axis2Abbrev = a->second.Abbrev[1];
                    s->Axis2Orient = a->second.Orient[1];
                    s->Axis2Direction = Direction(s->Axis2Orient, true);
                    s->Units = "meters";
                    s->Projection = "Latitude/Longitude";
                    systemByTableCode[{"geodetic_crs", code}] = name;
                });

        // The program's methods for EPSG's, by EPSG method code.
        const std::map<std::string, std::string> methods = {
            {"9807", "Transverse Mercator"},
            {"9802", "Lambert Conic Conformal (2SP)"},
            {"9801", "Lambert Conic Conformal (1SP)"},
            {"9803", "Lambert Conic Conformal (2SP Belgium)"},
            {"9822", "Albers Equal Area Conic"},
            {"9829", "Polar Stereographic"},
            {"9804", "Mercator"},
            {"1024", "Spherical Mercator"},
            {"9818", "Polyconic"},
        };
        // Parameters the program's methods label otherwise.
        const std::map<std::string, std::string> labels = {
            {"Latitude of standard parallel", "Latitude of natural origin"},
            {"Longitude of origin", "Longitude of natural origin"},
        };
        std::string sql =
            "SELECT p.code, p.name, p.geodetic_crs_code, p.coordinate_system_code, "
            "c.method_code, c.method_name";
        // Six fixed columns come first, followed by a name, value and unit column for each of
        // seven parameters. Parameter i therefore starts at column 6 + 3 * i, from 6 for the first
        // to 24 for the last, and the callback relies on that.
        for (int i = 1; i <= 7; ++i) {
            const std::string n = std::to_string(i);
            sql += ", c.param" + n + "_name, c.param" + n + "_value, c.param" + n + "_uom_code";
        }
        sql += " FROM projected_crs p JOIN conversion c ON c.auth_name = p.conversion_auth_name "
               "AND c.code = p.conversion_code JOIN coordinate_system cs ON "
               "cs.auth_name = p.coordinate_system_auth_name AND cs.code = "
               "p.coordinate_system_code WHERE p.auth_name = 'EPSG' AND p.deprecated = 0 AND "
               "cs.dimension = 2 ORDER BY p.code";
        db.Each(sql, [&](sqlite3_stmt* st) {
            const std::string code = Text(st, 0), name = Text(st, 1), base = Text(st, 2);
            const auto datum = datumOfGeodetic.find(base);
            const auto a = axes.find(Text(st, 3));
            if (datum == datumOfGeodetic.end() || a == axes.end()) return;
            if (!systemNames.insert(name).second) return;
            const auto source = geographicByCode.find(base);
            const auto sourceByDatum = geographicByDatum.find(datum->second);
            TCoordSystem* s = systems.CoordSystems()->Add();
            s->Name = name;
            s->EPSG = std::stoi(code);
            // This lookup cannot fail: datumOfGeodetic only receives datum codes that were found
            // in datumByCode.
            s->Datum = datumByCode.at(datum->second);
            // The base system itself is used if it is geographic 2D. A 3D or geocentric base is
            // replaced by the first geographic 2D system on the same datum, and the name stays
            // empty if there is none.
            s->SourceSystem = source != geographicByCode.end() ? source->second
                              : sourceByDatum != geographicByDatum.end() ? sourceByDatum->second
                                                                         : "";
            s->Axis1Name = a->second.Name[0];
            s->Axis1Abbrev = a->second.Abbrev[0];
            s->Axis1Orient = a->second.Orient[0];
            s->Axis1Direction = Direction(s->Axis1Orient, false);
            s->Axis2Name = a->second.Name[1];
            s->Axis2Abbrev = a->second.Abbrev[1];
            s->Axis2Orient = a->second.Orient[1];
            s->Axis2Direction = Direction(s->Axis2Orient, false);
            // Metres per unit of the system's axes. It picks the unit name and also converts the
            // length parameters below.
            const double unitFactor = UnitFactors.at(a->second.Uom);
            s->Units = UnitName(UnitNames[a->second.Uom], unitFactor);
            const std::string method = Text(st, 4);
            const auto m = methods.find(method);
            s->Projection = m != methods.end() ? m->second : Text(st, 5);
            for (int i = 0; i < 7; ++i) {
                const int col = 6 + 3 * i;
                // EPSG methods use fewer than seven parameters as a rule, and the unused slots are
                // NULL.
                if (IsNull(st, col)) continue;
                std::string pname = Text(st, col);
                double v = Num(st, col + 1);
                const std::string uom = Text(st, col + 2);
                const auto label = labels.find(pname);
                // Only methods the program knows take its labels. For others both the method name
                // and the parameter names remain EPSG's.
                if (m != methods.end() && label != labels.end()) pname = label->second;
                // Angles end in degrees and lengths in the system's own unit: a false easting of
                // 500000 m in a system in feet becomes 500000 * 1 / 0.3048 = 1640419.95. Other
                // kinds, such as scale factors, are kept as stored.
                const std::string& kind = UnitKinds[uom];
                if (kind == "angle")
                    v = ToDegrees(v, uom);
                else if (kind == "length")
                    v = v * UnitFactors.at(uom) / unitFactor;
                s->ParameterNames()->Add(pname);
                s->ParameterValues()->Add(v);
            }
            // Polar stereographic at the pole with unit scale is the standard-parallel form
            // with the pole as its parallel; other scales have no method here.
            if (method == "9810") {
                // Starting from 0 means that an entry without a scale parameter does not pass the
                // test for 1 and keeps EPSG's method name.
                double k = 0;
                for (int i = 0; i < s->ParameterNames()->Count(); ++i)
                    if ((*s->ParameterNames())[i] == "Scale factor at natural origin")
                        k = s->ParameterValues()->Get(i);
                if (k == 1) s->Projection = "Polar Stereographic";
            }
            // EPSG's oblique stereographic projects through a conformal sphere and scales at
            // its origin; the program's method of that name does neither. Its own name keeps
            // the entries from being made into the wrong system.
            if (method == "9809") s->Projection = "Double Stereographic";
            // Mercator with a scale factor other than 1 has no method here.
            if (method == "9804") {
                for (int i = 0; i < s->ParameterNames()->Count(); ++i) {
                    if ((*s->ParameterNames())[i] != "Scale factor at natural origin") continue;
                    if (s->ParameterValues()->Get(i) == 1) {
                        // Name and value are removed at the same index to keep the two lists
                        // paired. The loop is left right afterwards, since the later entries have
                        // moved down by one.
                        s->ParameterNames()->Delete(i);
                        s->ParameterValues()->Delete(i);
                    } else {
                        s->Projection = Text(st, 5);
                    }
                    break;
                }
            }
            systemByTableCode[{"projected_crs", code}] = name;
        });

        // --- transformations ----------------------------------------------------------------
        TDatumTransformationsResource transformations;
        // A geodetic system of any type stands for the geographic 2D system of its datum.
        auto key = [&](const std::string& code) -> std::string {
            const auto g = geographicByCode.find(code);
            if (g != geographicByCode.end()) return g->second;
            const auto d = datumOfGeodetic.find(code);
            if (d == datumOfGeodetic.end()) return "";
            const auto byDatum = geographicByDatum.find(d->second);
            return byDatum == geographicByDatum.end() ? "" : byDatum->second;
        };
        // Area names by table and code. An object with several extents gets them joined as "first;
        // second" in the order of their extent codes, and one without any gets an empty string
        // when it is looked up with [].
        std::map<std::pair<std::string, std::string>, std::string> areaOf;
        db.Each("SELECT u.object_table_name, u.object_code, e.name FROM usage u JOIN extent e "
                "ON e.auth_name = u.extent_auth_name AND e.code = u.extent_code WHERE "
                "u.object_auth_name = 'EPSG' AND u.object_table_name IN "
                "('helmert_transformation', 'other_transformation') ORDER BY u.extent_code",
                [&](sqlite3_stmt* st) {
                    std::string& a = areaOf[{Text(st, 0), Text(st, 1)}];
                    a += (a.empty() ? "" : "; ") + Text(st, 2);
                });
        // Two queries supply transformations and the final order runs across both, so the entries
        // are kept here until they can be sorted. rowOrder must receive one pair for each row
        // pushed, because the two are matched by index.
        std::vector<std::unique_ptr<TDatumTransformation>> rows;
        // EPSG numbers the transformations of one pair of datums "(1)", "(2)" ... in the order
        // they were defined; the first is mostly the general one, the later ones regional.
        std::vector<std::pair<int, int>> rowOrder;
        // Reads the number after the last opening parenthesis: "A to B (2)" gives 2. Without a
        // parenthesis, or with text after it, the result is 0 and the entry sorts ahead of the
        // numbered ones.
        auto variant = [](const std::string& name) {
            const size_t open = name.rfind('(');
            return open == std::string::npos ? 0 : std::atoi(name.c_str() + open + 1);
        };
        db.Each("SELECT code, method_code, source_crs_code, target_crs_code, tx, ty, tz, "
                "translation_uom_code, rx, ry, rz, rotation_uom_code, scale_difference, "
                "scale_difference_uom_code, name FROM helmert_transformation WHERE auth_name = 'EPSG' "
                "AND deprecated = 0 AND method_code IN ('9603', '1031', '9606', '1033', '9607', "
                "'1032') ORDER BY code",
                [&](sqlite3_stmt* st) {
                    const std::string from = key(Text(st, 2)), to = key(Text(st, 3));
                    // A transformation is dropped when either end has no geographic 2D system to
                    // stand for it, or when both ends come down to the same system, in which case
                    // it would lead from a system to itself.
                    if (from.empty() || to.empty() || from == to) return;
                    const std::string m = Text(st, 1);
                    auto t = std::make_unique<TDatumTransformation>();
                    t->FromCoordSys = from;
                    t->ToCoordSys = to;
                    t->AreaOfUse = areaOf[{"helmert_transformation", Text(st, 0)}];
                    const double tf = UnitFactors.at(Text(st, 7));
                    const char* const tnames[] = {"X-axis translation", "Y-axis translation",
                                                  "Z-axis translation"};
                    for (int i = 0; i < 3; ++i) {
                        t->ParameterNames()->Add(tnames[i]);
                        t->ParameterValues()->Add(Num(st, 4 + i) * tf);
                    }
                    // Translation-only methods stop at three parameters. Rotation and scale units
                    // are looked up in the other branch alone, because at() throws for a unit code
                    // that is not in the table.
                    if (m == "9603" || m == "1031") {
                        t->Method = "Geocentric translations";
                    } else {
                        // The two conventions give the rotations opposite signs. The values are
                        // stored as EPSG has them, so the method name is what tells a reader which
                        // sign applies.
                        t->Method = m == "9606" || m == "1033" ? "Position Vector 7-param. transformation"
                                                               : "Coordinate Frame rotation";
                        // The factor leads to radians, and Pi / 648000 is one arc-second in
                        // radians (180 * 3600 = 648000), so the quotient is arc-seconds per unit.
                        const double rf = UnitFactors.at(Text(st, 11)) / (Pi / 648000);
                        const char* const rnames[] = {"X-axis rotation", "Y-axis rotation",
                                                      "Z-axis rotation"};
                        for (int i = 0; i < 3; ++i) {
                            t->ParameterNames()->Add(rnames[i]);
                            t->ParameterValues()->Add(Num(st, 8 + i) * rf);
                        }
                        t->ParameterNames()->Add("Scale difference");
                        // Dividing by 1e-6 turns a plain ratio into parts per million: 5 parts per
                        // billion is 5 * 1e-9 / 1e-6 = 0.005.
                        t->ParameterValues()->Add(Num(st, 12) * UnitFactors.at(Text(st, 13)) / 1e-6);
                    }
                    rowOrder.emplace_back(variant(Text(st, 14)), sqlite3_column_int(st, 0));
                    rows.push_back(std::move(t));
                });
        db.Each("SELECT code, method_code, source_crs_code, target_crs_code, param1_name, "
                "param1_value, param1_uom_code, param2_name, param2_value, param2_uom_code, name "
                "FROM other_transformation WHERE auth_name = 'EPSG' AND deprecated = 0 AND "
                "method_code IN ('9601', '9619') ORDER BY code",
                [&](sqlite3_stmt* st) {
                    const std::string from = key(Text(st, 2)), to = key(Text(st, 3));
                    if (from.empty() || to.empty() || from == to) return;
                    auto t = std::make_unique<TDatumTransformation>();
                    t->FromCoordSys = from;
                    t->ToCoordSys = to;
                    t->AreaOfUse = areaOf[{"other_transformation", Text(st, 0)}];
                    // A longitude rotation has one parameter, so only the first triple of columns
                    // is read. The other method takes latitude from the first triple and longitude
                    // from the second.
                    if (Text(st, 1) == "9601") {
                        t->Method = "Longitude rotation";
                        t->ParameterNames()->Add("Longitude offset");
                        t->ParameterValues()->Add(ToDegrees(Num(st, 5), Text(st, 6)));
                    } else {
                        t->Method = "Geographical offsets";
                        t->ParameterNames()->Add("Latitude offset");
                        t->ParameterValues()->Add(ToDegrees(Num(st, 5), Text(st, 6)));
                        t->ParameterNames()->Add("Longitude offset");
                        t->ParameterValues()->Add(ToDegrees(Num(st, 8), Text(st, 9)));
                    }
                    rowOrder.emplace_back(variant(Text(st, 10)), sqlite3_column_int(st, 0));
                    rows.push_back(std::move(t));
                });
        // Indices are sorted instead of the rows, so that rows and rowOrder keep matching while
        // the comparison runs. Pairs compare by variant and then by code: (1, 1200), (0, 1500),
        // (1, 1100) come out as (0, 1500), (1, 1100), (1, 1200).
        std::vector<size_t> order(rows.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return rowOrder[a] < rowOrder[b]; });
        for (size_t i : order) {
            // Add makes the catalogue's own entry, so the contents are copied across field by
            // field; the objects in rows are only temporary.
            TDatumTransformation* t = transformations.Transformations()->Add();
            t->FromCoordSys = rows[i]->FromCoordSys;
            t->ToCoordSys = rows[i]->ToCoordSys;
            t->AreaOfUse = rows[i]->AreaOfUse;
            t->Method = rows[i]->Method;
            t->ParameterNames()->Assign(*rows[i]->ParameterNames());
            for (int j = 0; j < rows[i]->ParameterValues()->Count(); ++j)
                t->ParameterValues()->Add(rows[i]->ParameterValues()->Get(j));
        }

        // --- areas of use -------------------------------------------------------------------
        TAOUResource areas;
        TAreaOfUse* root = areas.AllAreas();
        root->Name = "All";
        std::map<std::string, TAreaOfUse*> top;
        for (const char* name : TopAreas) {
            TAreaOfUse* a = root->SubAreas()->Add();
            a->Name = name;
            top[name] = a;
        }
        // Nodes of the tree already made, so that each is created once. Leaves are keyed by extent
        // name, groups by continent and group name, which lets the same group name occur under two
        // continents as separate nodes.
        std::map<std::string, TAreaOfUse*> groups, leaves;
        db.Each("SELECT u.object_table_name, u.object_code, e.code, e.name, e.south_lat, "
                "e.north_lat, e.west_lon, e.east_lon FROM usage u JOIN extent e ON "
                "e.auth_name = u.extent_auth_name AND e.code = u.extent_code WHERE "
                "u.object_auth_name = 'EPSG' AND u.object_table_name IN ('geodetic_crs', "
                "'projected_crs') ORDER BY e.name",
                [&](sqlite3_stmt* st) {
                    const auto sys = systemByTableCode.find({Text(st, 0), Text(st, 1)});
                    if (sys == systemByTableCode.end()) return;
                    const std::string name = Text(st, 3);
                    // A reference into the map: on the first use of a name the pointer is null and
                    // the node is built and stored through it. Later rows with that name skip the
                    // placing and only add their system.
                    TAreaOfUse*& leaf = leaves[name];
                    if (!leaf) {
                        const double s = Num(st, 4), n = Num(st, 5), w = Num(st, 6), e = Num(st, 7);
                        const std::string continent = TopArea(name, s, n, w, e);
                        TAreaOfUse* parent = top.at(continent);
                        const size_t dash = name.find(" - ");
                        // An extent named like its top area, such as "World", uses the existing
                        // top node and gives it its bounds, instead of adding a child of the same
                        // name.
                        if (name == continent) {
                            leaf = parent;
                        } else {
                            // "USA - Texas" goes under North America in a group "USA", and the
                            // leaf keeps its full name. If the part before the dash is the
                            // continent itself, no group is made and the leaf hangs directly under
                            // the continent.
                            if (dash != std::string::npos && name.substr(0, dash) != continent) {
                                const std::string group = name.substr(0, dash);
                                TAreaOfUse*& g = groups[continent + "\n" + group];
                                if (!g) {
                                    g = parent->SubAreas()->Add();
                                    g->Name = group;
                                }
                                parent = g;
                            }
                            leaf = parent->SubAreas()->Add();
                            leaf->Name = name;
                        }
                        leaf->South = s;
                        leaf->North = n;
                        leaf->West = w;
                        leaf->East = e;
                    }
                    leaf->CoordSystems()->Add(sys->second);
                    // The root collects the systems of all leaves as well, so "All" can list them
                    // without walking the tree.
                    root->CoordSystems()->Add(sys->second);
                });

        // The output is opened only now, so an error while reading the dataset or building the
        // catalogues leaves an earlier output file as it was.
        std::ofstream out(argv[3], std::ios::binary);
        if (!out) throw Exception(std::string("Cannot write ") + argv[3]);
        out << "// Generated by make_crs_resources from the EPSG dataset in PROJ's proj.db.\n"
               "#include <cstddef>\n\nnamespace tarvik {\n\n";
        out << CompressedSource("Spheroids", spheroids);
        out << CompressedSource("Datums", datums);
        out << CompressedSource("DatumTransformations", transformations);
        // Packed once and used twice, so that the key lines are derived from the very bytes that
        // are embedded.
        const std::vector<uint8_t> packedSystems = Packed(systems);
        out << CompressedSource("CoordSystems", packedSystems);
        out << KeysSource(packedSystems);
        out << CompressedSource("AreasOfUse", areas);
        out << "}  // namespace tarvik\n";
        std::cout << "make_crs_resources: " << spheroids.Spheroids()->Count() << " spheroids, "
                  << datums.Datums()->Count() << " datums, "
                  << transformations.Transformations()->Count() << " transformations, "
                  << systems.CoordSystems()->Count() << " coordinate systems\n";
        return out ? 0 : 1;
    } catch (const std::exception& e) {
        // Failed lookups with at(), for instance of a unit code the dataset does not define, also
        // arrive here and make the run end with status 1.
        std::cerr << "make_crs_resources: " << e.what() << "\n";
        return 1;
    }
}
