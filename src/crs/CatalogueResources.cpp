// The reference catalogues built into the program (generated at build time from the EPSG
// dataset by tools/crs) and the program-wide catalogues read from them on first use.
#include "crs/CoordSystems.h"
#include "crs/Datums.h"
#include "platform/rtl/SysUtils.h"

namespace tarvik {

extern const unsigned char SpheroidsResourceData[];
extern const size_t SpheroidsResourceSize;
extern const unsigned char DatumsResourceData[];
extern const size_t DatumsResourceSize;
extern const unsigned char DatumTransformationsResourceData[];
extern const size_t DatumTransformationsResourceSize;
extern const unsigned char CoordSystemsResourceData[];
extern const size_t CoordSystemsResourceSize;
extern const unsigned char AreasOfUseResourceData[];
extern const size_t AreasOfUseResourceSize;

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
    if (root.SubAreas()->Count() == 0) LoadAreasOfUse();
    return root;
}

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
