// The reference catalogues built into the program (generated at build time from the EPSG
// dataset by tools/crs) and the program-wide catalogues read from them on first use.
#include "crs/CoordSystems.h"
#include "crs/Datums.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace tarvik {

extern const unsigned char SpheroidsResourceData[];
extern const size_t SpheroidsResourceSize;
extern const unsigned char DatumsResourceData[];
extern const size_t DatumsResourceSize;
extern const unsigned char DatumTransformationsResourceData[];
extern const size_t DatumTransformationsResourceSize;
extern const unsigned char CoordSystemsResourceData[];
extern const size_t CoordSystemsResourceSize;
extern const char CoordSystemKeysText[];
extern const size_t CoordSystemKeysSize;
extern const unsigned char AreasOfUseResourceData[];
extern const size_t AreasOfUseResourceSize;

// Matches the plain form OnLoad takes. Calling GlobalSpheroids from here is no endless recursion:
// its static is constructed before the hook is set, so the loader fills that same object. The
// loaders for datums, transformations and systems work alike.
void LoadSpheroidsResource() {
    LoadSpheroidsFrom(GlobalSpheroids(), SpheroidsResourceData, SpheroidsResourceSize);
}

void LoadDatumsResource() {
    LoadDatumsFrom(GlobalDatums(), DatumsResourceData, DatumsResourceSize);
}

void LoadDatumTransformationsResource() {
    LoadDatumTransformationsFrom(GlobalDatumTransformations(), DatumTransformationsResourceData,
                                 DatumTransformationsResourceSize);
}

void LoadCoordSystems() {
    LoadCoordSystemsFrom(GlobalCoordSystems(), CoordSystemsResourceData, CoordSystemsResourceSize);
}

void LoadAreasOfUse() {
    LoadAreasOfUseFrom(GlobalAreasOfUse(), AreasOfUseResourceData, AreasOfUseResourceSize);
}

TSpheroids& GlobalSpheroids() {
    static TSpheroids rows;
    rows.OnLoad = LoadSpheroidsResource;
    return rows;
}

TDatums& GlobalDatums() {
    static TDatums rows;
    rows.OnLoad = LoadDatumsResource;
    return rows;
}

TDatumTransformations& GlobalDatumTransformations() {
    static TDatumTransformations rows;
    rows.OnLoad = LoadDatumTransformationsResource;
    return rows;
}

TCoordSystems& GlobalCoordSystems() {
    static TCoordSystems rows;
    rows.OnLoad = LoadCoordSystems;
    return rows;
}

TAreaOfUse& GlobalAreasOfUse() {
    static TAreaOfUse root;
    return root;
}

TAreaOfUse& AreasOfUse() {
    TAreaOfUse& root = GlobalAreasOfUse();
    // An empty root is the only mark of "not loaded yet"; GlobalAreasOfUse has no hook, so callers
    // that need the areas filled must come through here. The loader must keep using
    // GlobalAreasOfUse, since calling AreasOfUse from it would recurse while the root is still
    // empty.
    if (root.SubAreas()->Count() == 0) LoadAreasOfUse();
    return root;
}

namespace {

// The tab-separated fields of a key line.
std::vector<std::string_view> KeyFields(std::string_view Line) {
    // The views point into Line's storage, which must outlive them. Empty fields are kept so that
    // positions stay fixed: two tabs in a row give an empty field between them, and an empty line
    // gives one empty field.
    std::vector<std::string_view> fields;
    for (size_t at = 0;;) {
        const size_t tab = Line.find('\t', at);
        fields.push_back(Line.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at));
        if (tab == std::string_view::npos) return fields;
        at = tab + 1;
    }
}

// Text with no leading number, or with one out of range, gives 0 instead of raising; 12x reads as
// 12.
int32_t KeyInteger(std::string_view Text) {
    int32_t v = 0;
    std::from_chars(Text.data(), Text.data() + Text.size(), v);
    return v;
}

// The fields before the parameters: EPSG, Name, Datum, SourceSystem, the two axes' name,
// abbreviation, orientation and direction, Units, Projection.
constexpr size_t KeyFixedFields = 14;

}  // namespace

// Parsed once, on first use; if a line raises, the static stays unset and the next call parses
// again.
const std::vector<TCoordSystemKey>& CoordSystemKeys() {
    static const std::vector<TCoordSystemKey> keys = [] {
        std::vector<TCoordSystemKey> out;
        std::string_view text(CoordSystemKeysText, CoordSystemKeysSize);
        out.reserve(size_t(std::count(text.begin(), text.end(), '\n')) + 1);
        while (!text.empty()) {
            const size_t end = text.find('\n');
            const std::string_view line = text.substr(0, end);
            // The last line may lack its newline. That case needs its own branch, because npos + 1
            // wraps to 0, nothing would be removed and the loop would not end.
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
            const std::vector<std::string_view> f = KeyFields(line);
            // After the 14 fixed fields come pairs of name and value, so 14, 16 or 18 fields pass
            // and 15 raises. The size is tested first because the unsigned subtraction would wrap
            // below 14. A blank line has one field and raises too.
            if (f.size() < KeyFixedFields || (f.size() - KeyFixedFields) % 2 != 0)
                throw EReadError("Coordinate-system keys cannot be read");
            TCoordSystemKey& key = out.emplace_back();
            key.Fields = line;
            key.EPSG = KeyInteger(f[0]);
            key.Name = f[1];
            key.Datum = f[2];
            key.Units = f[12];
            key.Projection = f[13];
            for (size_t i = KeyFixedFields; i + 1 < f.size(); i += 2) {
                double v = 0;
                std::from_chars(f[i + 1].data(), f[i + 1].data() + f[i + 1].size(), v);
                key.Parameters.emplace_back(f[i], v);
            }
        }
        return out;
    }();
    return keys;
}

std::unique_ptr<TCoordSystem> MakeCoordSystem(const TCoordSystemKey& Key) {
    // The key names only some of the fields, so its line is split again. Indexes up to 13 are used
    // unchecked and rely on the length test in CoordSystemKeys.
    const std::vector<std::string_view> f = KeyFields(Key.Fields);
    auto s = std::make_unique<TCoordSystem>();
    s->EPSG = Key.EPSG;
    s->Name = std::string(f[1]);
    s->Datum = std::string(f[2]);
    s->SourceSystem = std::string(f[3]);
    s->Axis1Name = std::string(f[4]);
    s->Axis1Abbrev = std::string(f[5]);
    s->Axis1Orient = std::string(f[6]);
    s->Axis1Direction = KeyInteger(f[7]);
    s->Axis2Name = std::string(f[8]);
    s->Axis2Abbrev = std::string(f[9]);
    s->Axis2Orient = std::string(f[10]);
    s->Axis2Direction = KeyInteger(f[11]);
    s->Units = std::string(f[12]);
    s->Projection = std::string(f[13]);
    for (const auto& [name, value] : Key.Parameters) {
        s->ParameterNames()->Add(std::string(name));
        s->ParameterValues()->Add(value);
    }
    return s;
}

// Searches the full catalogue, not the keys, and loads it first if needed. Both sides are lowered,
// so case is ignored; an empty Text matches every name, and repeated names are kept.
std::vector<std::string> FindCoordSystemsByName(std::string_view Text) {
    TCoordSystems& systems = GlobalCoordSystems();
    systems.LoadIfEmpty();
    const std::string needle = LowerCase(std::string(Text));
    std::vector<std::string> names;
    for (int i = 0; i < systems.Count(); ++i) {
        const std::string& name = systems.Items(i)->Name;
        if (LowerCase(name).find(needle) != std::string::npos) names.push_back(name);
    }
    return names;
}

}  // namespace tarvik
