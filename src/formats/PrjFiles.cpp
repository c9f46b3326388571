/*
 * Finds the catalogue entry that the well-known text of a .prj file describes, and writes such a
 * text for a projection. Reading goes from the text to a tree of nodes, from the tree to plain
 * figures (TakeApart), and from these to an entry, by its EPSG code first and otherwise by
 * comparing method, unit, ellipsoid and parameters. Writing starts from the entry that the
 * projection names. The two directions meet in TRole, a common key for the catalogue's labels and
 * the texts' parameter names. Entries found by reading are made once and shared, so callers must
 * not free them.
 */
#include "formats/PrjFiles.h"

#include "crs/CoordSystems.h"
#include "crs/CustomProjection.h"
#include "crs/Datums.h"
#include "crs/Units.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace tarvik {

namespace {

// Pi / 180 to 15 significant digits, as many as Real writes, so the text shows the figure just as
// it stands here.
constexpr double DegreeInRadians = 0.0174532925199433;

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The whole text must be one finite number: "12abc", an empty text, "inf" and "nan" give nothing.
// The reading does not depend on the locale, so the decimal sign is always a point.
std::optional<double> Number(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    // std::from_chars takes a minus sign but no plus.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// ---- parsing ----

class TWktParser {
public:
    // Only a view is kept, so the text must outlive the parser.
    explicit TWktParser(std::string_view Text) : FText(Text) {}
    // Reads one KEYWORD[item,item,...] and calls itself for nested ones. UNIT["metre",1] gives the
    // keyword UNIT and the values "metre" and "1". Values and children go into separate lists, so
    // an index into Values counts the values only, wherever child nodes stand between them.
    TWktNode Node(int Depth) {
        // Nesting is bounded: real systems are a few levels deep.
        if (Depth > 32) Fail("nested too deeply");
        Blanks();
        TWktNode node;
        // Keywords are stored in upper case, which lets Child and TakeApart compare them exactly.
        while (FPos < FText.size() && (std::isalnum(static_cast<unsigned char>(FText[FPos])) || FText[FPos] == '_'))
            node.Keyword.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(FText[FPos++]))));
        if (node.Keyword.empty()) Fail("keyword expected");
        Blanks();
        if (FPos >= FText.size() || (FText[FPos] != '[' && FText[FPos] != '(')) Fail("\"[\" expected");
        // Both kinds of bracket are allowed, but a node must close with the kind it opened with.
        const char close = FText[FPos] == '[' ? ']' : ')';
        ++FPos;
        // The closing bracket is looked for before the comma, so "X[]" is an empty node. After a
        // comma an item must follow: "X[1,]" fails with "value expected".
        for (bool first = true;; first = false) {
            Blanks();
            if (FPos >= FText.size()) Fail("unexpected end");
            if (FText[FPos] == close) {
                ++FPos;
                break;
            }
            if (!first) {
                if (FText[FPos] != ',') Fail("\",\" expected");
                ++FPos;
                Blanks();
            }
            if (FPos >= FText.size()) Fail("unexpected end");
            if (FText[FPos] == '"') {
                std::string value;
                for (++FPos;; ++FPos) {
                    if (FPos >= FText.size()) Fail("unterminated text");
                    if (FText[FPos] == '"') {
                        // A doubled quote stands for one.
                        if (FPos + 1 < FText.size() && FText[FPos + 1] == '"') {
                            value.push_back('"');
                            // Together with the loop's own step this passes both quotes, so "a""b"
                            // is read as a"b.
                            ++FPos;
                            continue;
                        }
                        // The break skips the loop's step, so the closing quote has to be passed
                        // here.
                        ++FPos;
                        break;
                    }
                    value.push_back(FText[FPos]);
                }
                node.Values.push_back(std::move(value));
            } else if (std::isalpha(static_cast<unsigned char>(FText[FPos]))) {
                // A child node, or a bare word (an axis direction such as NORTH).
                const size_t start = FPos;
                // Looks past the word and any blanks for a bracket. FPos then goes back to the
                // start of the word, because Node reads its keyword itself.
                while (FPos < FText.size() && (std::isalnum(static_cast<unsigned char>(FText[FPos])) || FText[FPos] == '_'))
                    ++FPos;
                size_t look = FPos;
                while (look < FText.size() && std::isspace(static_cast<unsigned char>(FText[look]))) ++look;
                FPos = start;
                if (look < FText.size() && (FText[look] == '[' || FText[look] == '('))
                    node.Children.push_back(Node(Depth + 1));
                else {
                    while (FPos < FText.size() && (std::isalnum(static_cast<unsigned char>(FText[FPos])) || FText[FPos] == '_'))
                        ++FPos;
                    node.Values.emplace_back(FText.substr(start, FPos - start));
                }
            } else {
                const size_t start = FPos;
                // Anything else, such as a number, is kept as text up to the next comma, closing
                // bracket or blank. Whether it is a number is decided later, by Number.
                while (FPos < FText.size() && FText[FPos] != ',' && FText[FPos] != close && !std::isspace(static_cast<unsigned char>(FText[FPos])))
                    ++FPos;
                if (FPos == start) Fail("value expected");
                node.Values.emplace_back(FText.substr(start, FPos - start));
            }
        }
        return node;
    }
    // Only blanks may follow the outermost node; without this call, trailing text would go
    // unnoticed.
    void End() {
        Blanks();
        if (FPos < FText.size()) Fail("text after the end");
    }

private:
    void Blanks() {
        while (FPos < FText.size() && std::isspace(static_cast<unsigned char>(FText[FPos]))) ++FPos;
    }
    // The position is a byte offset from 0, counted after any byte-order mark that ParseWkt has
    // taken off.
    [[noreturn]] void Fail(const std::string& What) const {
        throw EConvertError("Not a well-known text of a coordinate system (" + What + " at " + std::to_string(FPos) + ")");
    }
    std::string_view FText;
    size_t FPos = 0;
};

// ---- what a system's text says ----

// The parameters of the methods by role, as the catalogue labels them and as the texts name
// them.
enum class TRole { FalseEasting, FalseNorthing, Lon0, Lat0, Scale, Parallel1, Parallel2, Other };

// A single standard parallel shares the role of the first of two. A label without a role gives
// Other, and that makes ParametersAgree refuse the entry.
TRole RoleOfLabel(const std::string& Label) {
    static const std::map<std::string, TRole> roles = {
        {"false easting", TRole::FalseEasting},
        {"easting at false origin", TRole::FalseEasting},
        {"false northing", TRole::FalseNorthing},
        {"northing at false origin", TRole::FalseNorthing},
        {"longitude of natural origin", TRole::Lon0},
        {"longitude of false origin", TRole::Lon0},
        {"longitude of origin", TRole::Lon0},
        {"latitude of natural origin", TRole::Lat0},
        {"latitude of false origin", TRole::Lat0},
        {"scale factor at natural origin", TRole::Scale},
        {"latitude of 1st standard parallel", TRole::Parallel1},
        {"latitude of 2nd standard parallel", TRole::Parallel2},
        {"latitude of standard parallel", TRole::Parallel1},
    };
    const auto it = roles.find(Lower(Label));
    return it == roles.end() ? TRole::Other : it->second;
}

// Several names share a role because writers differ. If a text gives two of them, such as
// "central_meridian" and "longitude_of_center", the later one stands, as TakeApart overwrites the
// value.
TRole RoleOfParameter(const std::string& Name) {
    static const std::map<std::string, TRole> roles = {
        {"false_easting", TRole::FalseEasting},
        {"false_northing", TRole::FalseNorthing},
        {"central_meridian", TRole::Lon0},
        {"longitude_of_origin", TRole::Lon0},
        {"longitude_of_center", TRole::Lon0},
        {"latitude_of_origin", TRole::Lat0},
        {"latitude_of_center", TRole::Lat0},
        {"scale_factor", TRole::Scale},
        {"standard_parallel_1", TRole::Parallel1},
        {"standard_parallel_2", TRole::Parallel2},
    };
    const auto it = roles.find(Lower(Name));
    return it == roles.end() ? TRole::Other : it->second;
}

// The catalogue's methods a projection name of the texts may stand for.
std::vector<std::string> MethodsOf(const std::string& Projection, bool SphericalMercator) {
    const std::string p = Lower(Projection);
    if (p == "transverse_mercator" || p == "gauss_kruger") return {"Transverse Mercator"};
    if (p == "lambert_conformal_conic_2sp") return {"Lambert Conic Conformal (2SP)"};
    if (p == "lambert_conformal_conic_1sp") return {"Lambert Conic Conformal (1SP)"};
    // The name does not say which form is meant, so both are tried and ParametersAgree decides
    // between them.
    if (p == "lambert_conformal_conic") return {"Lambert Conic Conformal (2SP)", "Lambert Conic Conformal (1SP)"};
    if (p == "albers" || p == "albers_conic_equal_area") return {"Albers Equal Area Conic"};
    if (p == "mercator_auxiliary_sphere" || p == "popular_visualisation_pseudo_mercator") return {"Spherical Mercator"};
    // The same name is used for both methods; only the extension that TakeApart looks for tells
    // them apart.
    if (p == "mercator" || p == "mercator_1sp")
        return SphericalMercator ? std::vector<std::string>{"Spherical Mercator"} : std::vector<std::string>{"Mercator"};
    if (p == "polyconic") return {"Polyconic"};
    if (p == "polar_stereographic") return {"Polar Stereographic"};
    // An empty list makes FindBySystem give up without going through the catalogue.
    return {};
}

// The name of a text or entry reduced for comparing: lower-case letters and digits, "1984"
// written "84" as the catalogue writes years in names.
std::string NameKey(std::string_view Name) {
    // "WGS_1984_UTM_Zone_33N" and "WGS 84 / UTM zone 33N" both become "wgs84utmzone33n".
    std::string out;
    for (size_t i = 0; i < Name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(Name[i]);
        if (!std::isalnum(c)) continue;
        // Only a group of exactly four digits that begins with 19 is shortened, so "2000" and
        // "19845" stay whole.
        if ((c == '1' && i + 3 < Name.size() && Name[i + 1] == '9') && std::isdigit(static_cast<unsigned char>(Name[i + 2])) &&
            std::isdigit(static_cast<unsigned char>(Name[i + 3])) &&
            (i + 4 >= Name.size() || !std::isdigit(static_cast<unsigned char>(Name[i + 4]))) &&
            (i == 0 || !std::isdigit(static_cast<unsigned char>(Name[i - 1])))) {
            ++i;  // the century goes; the next loop turns take the last two digits
            continue;
        }
        out.push_back(static_cast<char>(std::tolower(c)));
    }
    return out;
}

// The length of the longest common run of two keys: how alike two names are.
size_t Alike(const std::string& A, const std::string& B) {
    // cur[j] is the length of the run that ends at both A[i - 1] and B[j - 1], one more than the
    // run ending a character earlier in each. "wgs84" and "wgs72" give 3, and an empty key gives
    // 0. Two rows are enough, as a row needs only the one before it.
    size_t best = 0;
    std::vector<size_t> prev(B.size() + 1, 0), cur(B.size() + 1, 0);
    for (size_t i = 1; i <= A.size(); ++i) {
        for (size_t j = 1; j <= B.size(); ++j) {
            cur[j] = A[i - 1] == B[j - 1] ? prev[j - 1] + 1 : 0;
            best = std::max(best, cur[j]);
        }
        std::swap(prev, cur);
    }
    return best;
}

struct TEllipsoid {
    double A = 0, Rf = 0;  // Rf 0 for a sphere
};

// Gives nothing when the datum or its spheroid is not in the tables; EarthAgrees and Geogcs then
// both give up.
std::optional<TEllipsoid> EllipsoidOfDatum(std::string_view DatumName) {
    TDatum* datum = GlobalDatums().GetByName(DatumName);
    if (!datum) return std::nullopt;
    TSpheroid* s = GlobalSpheroids().GetByName(datum->Spheroid);
    if (!s) return std::nullopt;
    TEllipsoid e;
    e.A = static_cast<double>(s->SemiMajor);
    // The inverse flattening is used if there is one, otherwise it follows from the axes as a / (a
    // - b): 6378137 and 6356752.3142 give about 298.257. With equal axes it stays 0, the mark of a
    // sphere, and nothing is divided by zero.
    if (s->InverseFlattening != 0)
        e.Rf = static_cast<double>(s->InverseFlattening);
    else if (s->SemiMinor != 0 && s->SemiMinor != s->SemiMajor)
        e.Rf = static_cast<double>(s->SemiMajor / (s->SemiMajor - s->SemiMinor));
    return e;
}

// The wider of the two tolerances counts. For 500000 with 1e-9 and 1e-3, the relative one comes to
// 0.0005, so 0.001 applies.
bool Near(double A, double B, double Relative, double Absolute) {
    return std::fabs(A - B) <= std::max(Absolute, Relative * std::max(std::fabs(A), std::fabs(B)));
}

// What a text of a system says, taken apart.
struct TWktSystem {
    bool Projected = false;
    std::string Name, GeogName, DatumName, Projection;
    // 0 when the outermost node carries no EPSG code.
    int32_t EPSG = 0;
    // Holds figures of the text only when HasEllipsoid is set.
    TEllipsoid Ellipsoid;
    bool HasEllipsoid = false;
    double PrimeMeridian = 0;
    double LinearUnit = 1;  // metres per unit
    bool SphericalMercator = false;
    // Holds no TRole::Other; parameters without a role go into OtherParameters as "name=value".
    std::map<TRole, double> Parameters;
    std::vector<std::string> OtherParameters;
};

// Accepts AUTHORITY["EPSG","32633"] and ID["EPSG",32633] alike, since the parser keeps both
// numbers as text. Only a direct child of Node counts, so the code of a nested GEOGCS is not taken
// for that of the projected system. The upper bound keeps the conversion to int32_t in range.
int32_t AuthorityCode(const TWktNode& Node) {
    const TWktNode* auth = Node.Child("AUTHORITY");
    if (!auth) auth = Node.Child("ID");
    if (!auth || auth->Values.size() < 2 || Lower(auth->Values[0]) != "epsg") return 0;
    const auto code = Number(auth->Values[1]);
    return code && *code > 0 && *code < 1e9 ? static_cast<int32_t>(*code) : 0;
}

// Gives nothing for an outermost keyword other than PROJCS or GEOGCS. Most missing parts just
// leave the defaults of TWktSystem, and it is left to the comparison to refuse the system.
std::optional<TWktSystem> TakeApart(const TWktNode& Root) {
    TWktSystem s;
    const TWktNode* geog = nullptr;
    if (Root.Keyword == "PROJCS") {
        s.Projected = true;
        geog = Root.Child("GEOGCS");
    } else if (Root.Keyword == "GEOGCS") {
        geog = &Root;
    } else {
        return std::nullopt;
    }
    s.Name = Root.Values.empty() ? std::string() : Root.Values[0];
    s.EPSG = AuthorityCode(Root);
    if (geog) {
        s.GeogName = geog->Values.empty() ? std::string() : geog->Values[0];
        if (const TWktNode* datum = geog->Child("DATUM")) {
            s.DatumName = datum->Values.empty() ? std::string() : datum->Values[0];
            if (const TWktNode* sph = datum->Child("SPHEROID"); sph && sph->Values.size() >= 3) {
                // The values are the name, the semi-major axis and the inverse flattening, in that
                // order. Both figures must be readable, or the system counts as having no
                // ellipsoid.
                const auto a = Number(sph->Values[1]), rf = Number(sph->Values[2]);
                if (a && rf) {
                    s.Ellipsoid = {*a, *rf};
                    s.HasEllipsoid = true;
                }
            }
        }
        if (const TWktNode* pm = geog->Child("PRIMEM"); pm && pm->Values.size() >= 2)
            if (const auto v = Number(pm->Values[1])) s.PrimeMeridian = *v;
    }
    if (!s.Projected) return s;
    if (const TWktNode* proj = Root.Child("PROJECTION"); proj && !proj->Values.empty()) s.Projection = proj->Values[0];
    for (const TWktNode& child : Root.Children) {
        if (child.Keyword == "PARAMETER" && child.Values.size() >= 2) {
            const auto v = Number(child.Values[1]);
            // An unreadable value refuses the whole system. Skipping it would make it look left
            // out, and ParametersAgree gives a left-out parameter its usual value.
            if (!v) return std::nullopt;
            const TRole role = RoleOfParameter(child.Values[0]);
            if (role == TRole::Other)
                s.OtherParameters.push_back(Lower(child.Values[0]) + "=" + child.Values[1]);
            else
                s.Parameters[role] = *v;
        } else if (child.Keyword == "UNIT" && child.Values.size() >= 2) {
            // Only direct children of PROJCS are seen here, so the angular UNIT inside GEOGCS
            // cannot be taken for the linear one. A unit of zero or less leaves the metre.
            if (const auto v = Number(child.Values[1]); v && *v > 0) s.LinearUnit = *v;
        } else if (child.Keyword == "EXTENSION" && child.Values.size() >= 2) {
            // The projection library's form of a Mercator on a sphere: "+a=6378137 +b=6378137".
            const std::string ext = Lower(child.Values[1]);
            if (ext.find("+proj=merc") != std::string::npos && ext.find("+a=6378137") != std::string::npos &&
                ext.find("+b=6378137") != std::string::npos)
                s.SphericalMercator = true;
        }
    }
    return s;
}

// A unit that the table does not know counts as the metre.
double EntryUnitFactor(const TCoordSystemKey& Entry) {
    if (TUnit* u = GlobalUnits().FindByName({utReal}, Entry.Units)) return static_cast<double>(u->Factor);
    return 1;
}

// The values of the entry's parameters by role.
std::map<TRole, double> EntryParameters(const TCoordSystem& Entry) {
    std::map<TRole, double> out;
    for (int i = 0; i < Entry.ParameterNames()->Count(); ++i)
        out[RoleOfLabel((*Entry.ParameterNames())[i])] = Entry.ParameterValues()->Get(i);
    return out;
}
// Labels without a role share the key TRole::Other and overwrite each other; ParametersAgree asks
// only whether that key is present.
std::map<TRole, double> EntryParameters(const TCoordSystemKey& Entry) {
    std::map<TRole, double> out;
    for (const auto& [label, value] : Entry.Parameters) out[RoleOfLabel(std::string(label))] = value;
    return out;
}

// What a parameter means when it is left out: a scale of 1, otherwise 0.
double DefaultOf(TRole Role) { return Role == TRole::Scale ? 1 : 0; }

// Compares in both directions: first each parameter of the entry with the text, then what the text
// has beyond the entry.
bool ParametersAgree(const TWktSystem& W, const TCoordSystemKey& Entry) {
    const std::map<TRole, double> entry = EntryParameters(Entry);
    // A parameter whose role is unknown cannot be compared, so the entry is not offered as a
    // match.
    if (entry.count(TRole::Other)) return false;
    const auto agree = [](TRole Role, double A, double B) {
        // False eastings and northings may differ by 0.001, or by a billionth of their size once
        // that is more: 7500000 allows 0.0075. Angles and scales are held to a far finer limit.
        const bool length = Role == TRole::FalseEasting || Role == TRole::FalseNorthing;
        return length ? Near(A, B, 1e-9, 1e-3) : Near(A, B, 1e-9, 1e-9);
    };
    for (const auto& [role, value] : entry) {
        const auto it = W.Parameters.find(role);
        if (it == W.Parameters.end()) {
            // Standard parallels are never left out; the rest has its usual value.
            if (role == TRole::Parallel1 || role == TRole::Parallel2) return false;
            if (!agree(role, value, DefaultOf(role))) return false;
        } else if (!agree(role, value, it->second)) {
            return false;
        }
    }
    // What the text says beyond the entry must be what the entry's method means anyway: a
    // scale of one, a single parallel at the origin's latitude (the one-parallel conic as
    // some writers put it), parallels at the equator for Mercator.
    for (const auto& [role, value] : W.Parameters) {
        // Already compared in the loop above.
        if (entry.count(role)) continue;
        switch (role) {
            case TRole::Scale:
                if (!agree(role, value, 1)) return false;
                break;
            case TRole::Parallel1:
            case TRole::Parallel2: {
                const auto lat0 = entry.find(TRole::Lat0);
                const double origin = lat0 == entry.end() ? 0 : lat0->second;
                // For a one-parallel conic with its origin at 45, a standard parallel of 45 agrees
                // and one of 46 does not. An entry without a latitude of origin takes only 0.
                if (!agree(role, value, origin)) return false;
                break;
            }
            case TRole::Lat0:
            case TRole::Lon0:
            case TRole::FalseEasting:
            case TRole::FalseNorthing:
                if (!agree(role, value, 0)) return false;
                break;
            // TakeApart keeps TRole::Other out of W.Parameters, so it does not arrive here.
            default: break;
        }
    }
    return true;
}

// Compares the figure of the ellipsoid and the prime meridian, not the datum's name. Several
// datums can pass for one text; FindBySystem then weighs their names.
bool EarthAgrees(const TWktSystem& W, const TCoordSystemKey& Entry) {
    if (!W.HasEllipsoid) return false;
    const std::optional<TEllipsoid> e = EllipsoidOfDatum(Entry.Datum);
    if (!e) return false;
    if (!Near(W.Ellipsoid.A, e->A, 0, 1e-3)) return false;
    // A sphere has Rf 0, which is a mark and no measure, so it must be settled before the values
    // are compared.
    if ((W.Ellipsoid.Rf == 0) != (e->Rf == 0)) return false;
    // Fine enough to keep GRS 80 (298.257222101) and WGS 84 (298.257223563) apart: they differ by
    // about 0.0000015, and the tolerance is about 0.0000003. Their semi-major axes are equal, so
    // this test alone separates them.
    if (e->Rf != 0 && !Near(W.Ellipsoid.Rf, e->Rf, 1e-9, 1e-9)) return false;
    TDatum* datum = GlobalDatums().GetByName(Entry.Datum);
    const double pm = datum ? datum->LongFromGreenwich : 0;
    return Near(W.PrimeMeridian, pm, 0, 1e-7);
}

// The catalogue is read through its keys (CoordSystemKeys), without loading it; the entry found
// is made once and kept, so that a system reads as the same entry every time.
const TCoordSystem* EntryOf(const TCoordSystemKey& Key) {
    // The lock covers both the lookup and the making, so two threads cannot make the same entry
    // twice.
    static std::mutex lock;
    // The key is the address of the catalogue's key, so callers must pass the element of
    // CoordSystemKeys itself and not a copy. The entries sit behind pointers and stay where they
    // are as the map grows.
    static std::map<const TCoordSystemKey*, std::unique_ptr<TCoordSystem>> made;
    const std::lock_guard<std::mutex> hold(lock);
    // The first request inserts a null pointer, which the next line fills.
    std::unique_ptr<TCoordSystem>& entry = made[&Key];
    if (!entry) entry = MakeCoordSystem(Key);
    return entry.get();
}

// The code alone decides; the other figures of the text are not compared with the entry.
const TCoordSystem* FindByEPSG(int32_t Code) {
    for (const TCoordSystemKey& e : CoordSystemKeys())
        if (e.EPSG == Code) return EntryOf(e);
    return nullptr;
}

const TCoordSystem* FindBySystem(const TWktSystem& W) {
    // A geographic text has no PROJECTION, so its one candidate method is named here.
    const std::vector<std::string> methods =
        W.Projected ? MethodsOf(W.Projection, W.SphericalMercator) : std::vector<std::string>{"Latitude/Longitude"};
    if (methods.empty()) return nullptr;
    // Among the systems that agree in every figure (datums of one ellipsoid differ only in
    // their shift to others), the one whose datum is named most like the text's, then whose
    // own name is (names differ between writers: "WGS_1984_UTM_Zone_33N", "WGS 84 / UTM
    // zone 33N"; "D_Estonia_1997", "Estonia 1997"), then one with a code, then the lowest.
    const std::string key = NameKey(W.Projected ? W.Name : W.GeogName.rfind("GCS_", 0) == 0 ? W.GeogName.substr(4) : W.GeogName);
    // Takes off the prefix that some writers put before a datum's name, so "D_WGS_1984" gives the
    // key "wgs84".
    const std::string datumKey = NameKey(W.DatumName.rfind("D_", 0) == 0 ? W.DatumName.substr(2) : W.DatumName);
    const TCoordSystemKey* best = nullptr;
    std::pair<size_t, size_t> bestScore{0, 0};
    for (const TCoordSystemKey& e : CoordSystemKeys()) {
        // The plain comparison of names comes first, so the lookups of units and datums are made
        // only for entries of a fitting method.
        if (std::find(methods.begin(), methods.end(), e.Projection) == methods.end()) continue;
        if (W.Projected && !Near(W.LinearUnit, EntryUnitFactor(e), 1e-9, 0)) continue;
        if (!EarthAgrees(W, e)) continue;
        if (W.Projected && !ParametersAgree(W, e)) continue;
        // Pairs compare by their first member and then by the second, so the datum outweighs the
        // system's name: {6, 1} beats {5, 15}, which beats {5, 9}.
        const std::pair<size_t, size_t> score{Alike(datumKey, NameKey(e.Datum)), Alike(key, NameKey(e.Name))};
        // An entry without a code ranks behind those that have one.
        const auto rank = [](const TCoordSystemKey* s) { return s->EPSG > 0 ? s->EPSG : INT32_MAX; };
        // On a complete tie the entry met first stays, so the order of the catalogue decides.
        if (!best || score > bestScore || (score == bestScore && rank(&e) < rank(best))) {
            best = &e;
            bestScore = score;
        }
    }
    return best ? EntryOf(*best) : nullptr;
}

// ---- writing ----

std::string Real(double V) {
    char buf[40];
    // With 15 digits a decimal figure comes back as it was entered: 0.1 is written "0.1", where 17
    // digits would give 0.10000000000000001.
    std::snprintf(buf, sizeof buf, "%.15g", V);
    std::string s = buf;
    // Whole numbers get a decimal part, 500000 becoming "500000.0"; a number in exponent form such
    // as "1e+20" is left alone.
    if (s.find_first_of(".eE") == std::string::npos && s != "nan" && s != "inf") s += ".0";
    return s;
}

// Doubles the quotes inside the text, which TWktParser turns back into single ones.
std::string Quoted(const std::string& Text) {
    std::string out = "\"";
    for (char c : Text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// A name as the OGC form writes datum names: words joined by "_".
std::string Underscored(const std::string& Name) {
    // A run of other characters becomes one "_", and none is left at either end: "Pulkovo
    // 1942(83)" gives "Pulkovo_1942_83". NameKey drops the "_" again when such a text is read.
    std::string out;
    for (char c : Name) {
        // Bytes from 0x80 up belong to UTF-8 letters and must stay together, so they count as
        // parts of a word.
        const bool word = std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80;
        if (word)
            out.push_back(c);
        else if (!out.empty() && out.back() != '_')
            out.push_back('_');
    }
    while (!out.empty() && out.back() == '_') out.pop_back();
    return out;
}

// Builds the GEOGCS node, which is either the whole text of a geographic system or the part nested
// in a PROJCS. An empty result means that the datum or its spheroid is unknown, and PrjText then
// writes nothing at all.
std::string Geogcs(const TCoordSystem& Entry, const TCoordSystem* Geographic) {
    TDatum* datum = GlobalDatums().GetByName(Entry.Datum);
    TSpheroid* sph = datum ? GlobalSpheroids().GetByName(datum->Spheroid) : nullptr;
    const std::optional<TEllipsoid> e = EllipsoidOfDatum(Entry.Datum);
    if (!datum || !sph || !e) return std::string();
    // Without an entry for the geographic system its name is still used if the projected entry
    // gives one, and the datum's name otherwise.
    const std::string name = Geographic ? Geographic->Name : (Entry.SourceSystem.empty() ? Entry.Datum : Entry.SourceSystem);
    std::string out = "GEOGCS[" + Quoted(name) + ",DATUM[" + Quoted(Underscored(datum->Name)) + ",SPHEROID[" +
                      Quoted(sph->Name) + "," + Real(e->A) + "," + Real(e->Rf) + "]],PRIMEM[" +
                      Quoted(datum->PrimeMeridian.empty() ? std::string("Greenwich") : datum->PrimeMeridian) + "," +
                      Real(datum->LongFromGreenwich) + "],UNIT[\"degree\"," + Real(DegreeInRadians) + "]";
    // The code is that of the geographic system, so it is written only when that system's own
    // entry is at hand.
    if (Geographic && Geographic->EPSG > 0) out += ",AUTHORITY[\"EPSG\",\"" + std::to_string(Geographic->EPSG) + "\"]";
    return out + "]";
}

}  // namespace

// Finds the first direct child only. Name must be in upper case, as the parser stores keywords.
// The pointer leads into Children and lasts no longer than this node.
const TWktNode* TWktNode::Child(std::string_view Name) const {
    for (const TWktNode& c : Children)
        if (c.Keyword == Name) return &c;
    return nullptr;
}

// Throws EConvertError when the text is malformed or goes on after the outermost node;
// FindWktSystem turns that into "no system".
TWktNode ParseWkt(std::string_view Text) {
    // A byte-order mark some writers put first.
    if (Text.substr(0, 3) == "\xEF\xBB\xBF") Text.remove_prefix(3);
    TWktParser parser(Text);
    TWktNode node = parser.Node(0);
    parser.End();
    return node;
}

const TCoordSystem* FindWktSystem(std::string_view Text) {
    TWktNode root;
    try {
        root = ParseWkt(Text);
    } catch (const EConvertError&) {
        return nullptr;
    }
    const std::optional<TWktSystem> w = TakeApart(root);
    if (!w) return nullptr;
    // The code is tried first, as it names one system outright. One that the catalogue lacks is no
    // failure: the search goes on by the figures.
    if (w->EPSG > 0)
        if (const TCoordSystem* e = FindByEPSG(w->EPSG)) return e;
    return FindBySystem(*w);
}

// Tries the usual spellings of the extension in turn, for file systems that tell upper from lower
// case. With ec given, a path that cannot be examined counts as no file instead of throwing. The
// result is empty when none is found.
std::string PrjFileOf(const std::string& ShapeFile) {
    std::error_code ec;
    for (const char* ext : {".prj", ".PRJ", ".Prj"}) {
        std::filesystem::path prj(ShapeFile);
        prj.replace_extension(ext);
        if (std::filesystem::is_regular_file(prj, ec)) return prj.string();
    }
    return std::string();
}

TPrjSystem ReadPrjSystem(const std::string& ShapeFile) {
    TPrjSystem result;
    result.FileName = PrjFileOf(ShapeFile);
    if (result.FileName.empty()) return result;
    // Present with a null Entry means that a file is there but matches nothing in the catalogue,
    // which differs from having no file.
    result.Present = true;
    std::ifstream in(result.FileName, std::ios::binary);
    // A .prj is a line of text; a file far larger is not one.
    std::string text(64 * 1024, '\0');
    // A file shorter than the buffer puts the stream into a failed state, which does no harm:
    // gcount tells how many bytes came. A file that cannot be opened gives 0 and so an empty text,
    // which matches no entry.
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(size_t(in.gcount()));
    result.Entry = FindWktSystem(text);
    // Worked out from the text itself, so the kind is known even when no entry was found.
    result.Kind = WktKindOf(text);
    return result;
}

// Looks at the first keyword only and parses nothing behind it. It therefore also tells the kind
// of texts that begin with PROJCRS or GEOGCRS, which TakeApart does not read.
TWktKind WktKindOf(std::string_view Text) {
    // The bytes of the byte-order mark are skipped one by one like blanks; no keyword begins with
    // any of them.
    size_t at = Text.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
    if (at == std::string_view::npos) return TWktKind::wkOther;
    std::string keyword;
    for (; at < Text.size() && (std::isalnum(static_cast<unsigned char>(Text[at])) || Text[at] == '_'); ++at)
        keyword.push_back(char(std::toupper(static_cast<unsigned char>(Text[at]))));
    if (keyword == "PROJCS" || keyword == "PROJCRS" || keyword == "PROJECTEDCRS") return TWktKind::wkProjected;
    if (keyword == "GEOGCS" || keyword == "GEOGCRS" || keyword == "GEOGRAPHICCRS" || keyword == "GEODCRS" ||
        keyword == "GEODETICCRS")
        return TWktKind::wkGeographic;
    return TWktKind::wkOther;
}

// Null when no entry was found, or when no projection can be created under the entry's method
// name.
TProjectionPtr<TCustomProjection> TPrjSystem::Make(TProject* Project) const {
    if (!Entry) return nullptr;
    TProjectionPtr<TCustomProjection> p = CreateProjectionByName(Project, Entry->Projection);
    if (!p) return nullptr;
    // The entry is the shared one that EntryOf keeps, so a change made through this pointer would
    // show in later readings of the same system.
    p->Assign(const_cast<TCoordSystem*>(Entry));
    return p;
}

bool SameCoordSystem(TCustomProjection* A, TCustomProjection* B) {
    if (A == B) return true;
    if (!A || !B) return false;
    // Systems without a name cannot be told to be the same, so two such objects count as different
    // even if their parameters agree.
    if (A->CoordSysName().empty() || B->CoordSysName().empty()) return false;
    return SameText(A->CoordSysName(), B->CoordSysName()) && A->GetName() == B->GetName();
}

// An empty result means that the system cannot be written: it has no name, its entry is missing or
// of another method, its datum is unknown, or its method has no row in the table below.
std::string PrjText(const TCustomProjection& System) {
    const TCoordSystem* entry = System.CoordSysName().empty() ? nullptr : GlobalCoordSystems().GetByName(System.CoordSysName());
    // The text is made from the entry's figures, so an entry with another method than the
    // projection's would describe a different system.
    if (!entry || entry->Projection != System.GetName()) return std::string();
    if (entry->Projection == "Latitude/Longitude") return Geogcs(*entry, entry);
    const std::string geogcs = Geogcs(*entry, entry->SourceSystem.empty() ? nullptr : GlobalCoordSystems().GetByName(entry->SourceSystem));
    if (geogcs.empty()) return std::string();
    // The OGC names of the methods and of their parameters by role.
    struct TMethod {
        const char* Name;
        const char* Projection;
        std::vector<std::pair<TRole, const char*>> Parameters;
    };
    // The names are ones that MethodsOf and RoleOfParameter know, so a text written here can be
    // read back. Parameters are written in the order of the row. Both Mercator methods use one
    // name, and the extension added further down tells them apart.
    static const std::vector<TMethod> methods = {
        {"Transverse Mercator", "Transverse_Mercator",
         {{TRole::Lat0, "latitude_of_origin"}, {TRole::Lon0, "central_meridian"}, {TRole::Scale, "scale_factor"},
          {TRole::FalseEasting, "false_easting"}, {TRole::FalseNorthing, "false_northing"}}},
        {"Lambert Conic Conformal (2SP)", "Lambert_Conformal_Conic_2SP",
         {{TRole::Parallel1, "standard_parallel_1"}, {TRole::Parallel2, "standard_parallel_2"},
          {TRole::Lat0, "latitude_of_origin"}, {TRole::Lon0, "central_meridian"},
          {TRole::FalseEasting, "false_easting"}, {TRole::FalseNorthing, "false_northing"}}},
        {"Lambert Conic Conformal (1SP)", "Lambert_Conformal_Conic_1SP",
         {{TRole::Lat0, "latitude_of_origin"}, {TRole::Lon0, "central_meridian"}, {TRole::Scale, "scale_factor"},
          {TRole::FalseEasting, "false_easting"}, {TRole::FalseNorthing, "false_northing"}}},
        {"Albers Equal Area Conic", "Albers_Conic_Equal_Area",
         {{TRole::Parallel1, "standard_parallel_1"}, {TRole::Parallel2, "standard_parallel_2"},
          {TRole::Lat0, "latitude_of_center"}, {TRole::Lon0, "longitude_of_center"},
          {TRole::FalseEasting, "false_easting"}, {TRole::FalseNorthing, "false_northing"}}},
        {"Mercator", "Mercator_1SP",
         {{TRole::Lon0, "central_meridian"}, {TRole::Scale, "scale_factor"}, {TRole::FalseEasting, "false_easting"},
          {TRole::FalseNorthing, "false_northing"}}},
        {"Spherical Mercator", "Mercator_1SP",
         {{TRole::Lon0, "central_meridian"}, {TRole::Scale, "scale_factor"}, {TRole::FalseEasting, "false_easting"},
          {TRole::FalseNorthing, "false_northing"}}},
        {"Polyconic", "Polyconic",
         {{TRole::Lat0, "latitude_of_origin"}, {TRole::Lon0, "central_meridian"},
          {TRole::FalseEasting, "false_easting"}, {TRole::FalseNorthing, "false_northing"}}},
    };
    const auto method = std::find_if(methods.begin(), methods.end(), [&](const TMethod& m) { return entry->Projection == m.Name; });
    if (method == methods.end()) return std::string();
    const std::map<TRole, double> values = EntryParameters(*entry);
    std::string out = "PROJCS[" + Quoted(entry->Name) + "," + geogcs + ",PROJECTION[\"" + method->Projection + "\"]";
    // Each parameter of the row is written, with its usual value if the entry has none: a missing
    // scale comes out as 1.0.
    for (const auto& [role, name] : method->Parameters) {
        const auto it = values.find(role);
        out += ",PARAMETER[\"" + std::string(name) + "\"," + Real(it == values.end() ? DefaultOf(role) : it->second) + "]";
    }
    TUnit* unit = GlobalUnits().FindByName({utReal}, entry->Units);
    const double factor = unit ? static_cast<double>(unit->Factor) : 1;
    // A factor other than 1 can only come from a unit that was found, so unit is not null where
    // its name is asked for. Any unit with factor 1 is written as "metre".
    out += ",UNIT[" + Quoted(factor == 1 ? std::string("metre") : unit->NameSingular()) + "," + Real(factor) + "]";
    // Pseudo-Mercator projects the ellipsoid's coordinates as if on a sphere; the projection
    // library's extension says so to readers that go by the figures.
    if (entry->Projection == "Spherical Mercator")
        out += ",EXTENSION[\"PROJ4\",\"+proj=merc +a=6378137 +b=6378137 +lat_ts=0 +lon_0=0 +x_0=0 +y_0=0 +k=1 "
               "+units=m +nadgrids=@null +wktext +no_defs\"]";
    // When the text is read back, AuthorityCode takes this code and FindByEPSG leads straight to
    // the entry.
    if (entry->EPSG > 0) out += ",AUTHORITY[\"EPSG\",\"" + std::to_string(entry->EPSG) + "\"]";
    return out + "]";
}

// True when a file was written, false when there was nothing to write; a write that fails throws.
bool WritePrjFile(const std::string& ShapeFile, const TCustomProjection* System) {
    std::filesystem::path prj(ShapeFile);
    prj.replace_extension(".prj");
    const std::string text = System ? PrjText(*System) : std::string();
    std::error_code ec;
    if (text.empty()) {
        // A .prj left from an earlier export would give the new shapes a wrong system, so it is
        // removed. With ec given, a file that does not exist is no error.
        std::filesystem::remove(prj, ec);
        return false;
    }
    std::ofstream out(prj, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing before the test flushes the buffered text, so a full disk shows up in the stream's
    // state and is not missed.
    out.close();
    if (!out) throw EFCreateError("Cannot create file " + prj.string());
    return true;
}

}  // namespace tarvik
