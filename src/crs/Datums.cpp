#include "crs/Datums.h"

#include "platform/rtl/SysUtils.h"

namespace tarvik {

namespace crs_datums {

// The earth models that default systems and common grids need before the full catalogue is
// read. Values from the EPSG dataset.
const TSpheroidRow Spheroids[] = {
    {"WGS 84", 6378137.0L, 0, 298.257223563L},
    {"GRS 1980", 6378137.0L, 0, 298.257222101L},
    {"WGS 72", 6378135.0L, 0, 298.26L},
    {"International 1924", 6378388.0L, 0, 297.0L},
    {"Bessel 1841", 6377397.155L, 0, 299.1528128L},
    {"Clarke 1866", 6378206.4L, 6356583.8L, 0},
    {"Clarke 1880 (RGS)", 6378249.145L, 0, 293.465L},
    {"Airy 1830", 6377563.396L, 0, 299.3249646L},
    {"Krassowsky 1940", 6378245.0L, 0, 298.3L},
    {"Sphere of radius 6371000 meters", 6371000.0L, 6371000.0L, 0},
};

struct TDatumRow {
    const char* Name;
    const char* Spheroid;
};
const TDatumRow Datums[] = {
    {"WGS 84", "WGS 84"},
    {"World Geodetic System 1984", "WGS 84"},
    {"European Terrestrial Reference System 1989", "GRS 1980"},
    {"North American Datum 1983", "GRS 1980"},
    {"North American Datum 1927", "Clarke 1866"},
    {"European Datum 1950", "International 1924"},
    {"Deutsches Hauptdreiecksnetz", "Bessel 1841"},
    {"Ordnance Survey of Great Britain 1936", "Airy 1830"},
};

}  // namespace crs_datums

std::unique_ptr<TTransformationMethod> FindTransformationMethod(std::string_view, std::string_view,
                                                                bool) {
    return nullptr;
}

std::unique_ptr<TTransformationMethod> CreateTransformationMethod(std::string_view) {
    return nullptr;
}

const TSpheroidRow* FindSpheroidRow(std::string_view Name) {
    for (const auto& s : crs_datums::Spheroids)
        if (SameText(s.Name, Name)) return &s;
    return nullptr;
}

std::string FindDatumSpheroid(std::string_view DatumName) {
    for (const auto& d : crs_datums::Datums)
        if (SameText(d.Name, DatumName)) return d.Spheroid;
    return {};
}

}  // namespace tarvik
