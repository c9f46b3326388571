/*
 * Reads the coordinate-system catalogue and the tree of areas of use from resource bytes, and
 * answers which systems apply at a point. The registrations name the published properties and
 * collections through which ReadResource fills the objects; small root objects wrap the caller's
 * catalogue or tree, so the data lands in it directly. Both loaders empty their target first and
 * add the Spherical Mercator entry after the read, under one shared name that links the area list
 * to the catalogue. SystemsAt walks the tree through CollectAt and Contains, then tidies the
 * gathered names.
 */
#include "crs/CoordSystems.h"

#include "platform/rtl/ComponentStream.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>

namespace tarvik {

TARVIK_REGISTER_CLASS(TCoordSystem, TObject) {
    c.Property("Name", &TCoordSystem::Name);
    c.Property("EPSG", &TCoordSystem::EPSG).Default(0);
    c.Property("Datum", &TCoordSystem::Datum);
    c.Property("SourceSystem", &TCoordSystem::SourceSystem);
    c.Property("Axis1Name", &TCoordSystem::Axis1Name);
    c.Property("Axis1Abbrev", &TCoordSystem::Axis1Abbrev);
    c.Property("Axis1Orient", &TCoordSystem::Axis1Orient);
    c.Property("Axis1Direction", &TCoordSystem::Axis1Direction).Default(0);
    c.Property("Axis2Name", &TCoordSystem::Axis2Name);
    c.Property("Axis2Abbrev", &TCoordSystem::Axis2Abbrev);
    c.Property("Axis2Orient", &TCoordSystem::Axis2Orient);
    c.Property("Axis2Direction", &TCoordSystem::Axis2Direction).Default(0);
    c.Property("Units", &TCoordSystem::Units);
    c.Property("Projection", &TCoordSystem::Projection);
    // Parallel lists: the value at index i belongs to the label at index i, so both must keep the
    // same order.
    c.Property("ParameterNames", &TCoordSystem::ParameterNames);
    c.Property("ParameterValues", &TCoordSystem::ParameterValues);
}

TARVIK_REGISTER_CLASS(TCoordSystems, TObject) {
    c.Collection(&TCoordSystems::Count, &TCoordSystems::Items, &TCoordSystems::Add,
                 &TCoordSystems::Clear)
        .ItemClass<TCoordSystem>();
}

TARVIK_REGISTER_CLASS(TAreaOfUse, TObject) {
    c.Property("Name", &TAreaOfUse::Name);
    // An area's sub-areas are areas again, so this one registration covers a tree of whatever
    // depth.
    c.Property("SubAreas", &TAreaOfUse::SubAreas);
    c.Property("CoordSystems", &TAreaOfUse::CoordSystems);
    c.Property("South", &TAreaOfUse::South);
    c.Property("North", &TAreaOfUse::North);
    c.Property("West", &TAreaOfUse::West);
    c.Property("East", &TAreaOfUse::East);
}

TARVIK_REGISTER_CLASS(TAreasOfUse, TObject) {
    c.Collection(&TAreasOfUse::Count, &TAreasOfUse::Items, &TAreasOfUse::Add, &TAreasOfUse::Clear)
        .ItemClass<TAreaOfUse>();
}

TARVIK_REGISTER_CLASS(TCoordsysResource, TObject) {
    c.Property("CoordSystems", &TCoordsysResource::CoordSystems);
}

TARVIK_REGISTER_CLASS(TAOUResource, TObject) {
    c.Property("AllAreas", &TAOUResource::AllAreas);
}

TCoordSystem::TCoordSystem()
    : FParameterNames(std::make_unique<TStringList>()),
      FParameterValues(std::make_unique<TFloatList>()) {}

TCoordSystem::~TCoordSystem() = default;

TAreaOfUse::TAreaOfUse()
    : FSubAreas(std::make_unique<TAreasOfUse>()), FCoordSystems(std::make_unique<TStringList>()) {
    FCoordSystems->SetSorted(true);
}

TAreaOfUse::~TAreaOfUse() = default;

bool TAreaOfUse::Contains(double Lat, double Lon) const {
    if (!HasBounds() || Lat < South || Lat > North) return false;
    // With West > East the box crosses the antimeridian and either side is enough: for 170 to
    // -170, longitude 175 passes the first test, -175 the second, and 0 neither.
    return West <= East ? Lon >= West && Lon <= East : Lon >= West || Lon <= East;
}

void TAreaOfUse::CollectAt(double Lat, double Lon, std::vector<std::string>& Names) const {
    if (Contains(Lat, Lon))
        for (int i = 0; i < FCoordSystems->Count(); ++i) Names.push_back((*FCoordSystems)[i]);
    // Sub-areas are searched even when this area fails the test, because a grouping area has no
    // bounds and would otherwise hide its whole subtree.
    for (int i = 0; i < FSubAreas->Count(); ++i) FSubAreas->Items(i)->CollectAt(Lat, Lon, Names);
}

std::vector<std::string> TAreaOfUse::SystemsAt(double Lat, double Lon) const {
    std::vector<std::string> names;
    CollectAt(Lat, Lon, names);
    std::sort(names.begin(), names.end());
    // unique drops only adjacent equals, hence the sort before it; a system listed in two matching
    // areas comes out once.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

namespace crs_coord_systems {
const char* const SphericalMercator = "Spherical Mercator";
}

void LoadCoordSystemsFrom(TCoordSystems& Systems, const unsigned char* Data, size_t Size) {
    Systems.Clear();
    TCoordsysResource root(&Systems);
    ReadResource(root, Data, Size);
    // Directions 90 (east) and 0 (north), as in the geographic entries, make the axis
    // directions compass bearings in this system.
    TCoordSystem* s = Systems.Add();
    s->Name = crs_coord_systems::SphericalMercator;
    s->Datum = "World Geodetic System 1984";
    s->Axis1Name = s->Axis1Abbrev = "X";
    s->Axis1Orient = "east";
    s->Axis1Direction = 90;
    s->Axis2Name = s->Axis2Abbrev = "Y";
    s->Axis2Orient = "north";
    s->Axis2Direction = 0;
    s->Projection = crs_coord_systems::SphericalMercator;
    s->Units = "meters";
}

void LoadAreasOfUseFrom(TAreaOfUse& Root, const unsigned char* Data, size_t Size) {
    Root.SubAreas()->Clear();
    Root.CoordSystems()->Clear();
    TAOUResource root(&Root);
    ReadResource(root, Data, Size);
    // Without an area of this name the tree simply stays without the entry.
    if (TAreaOfUse* world = Root.SubAreas()->GetByName("World"))
        world->CoordSystems()->Add(crs_coord_systems::SphericalMercator);
}

}  // namespace tarvik
