// The catalogue of ready-made coordinate systems (the geographic system of each datum and the
// grids built on them) and the tree of areas of use that groups their names for browsing.
// An entry is plain data; a working system is made from it by creating the class registered
// for its method (CreateProjectionByName) and copying the entry into it (Assign).
//
// Both are read from the built-in resources COORDSYSTEMS and AREASOFUSE on first use and
// never changed afterwards.
#pragma once

#include "crs/Datums.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvik {

class TCoordSystem : public TObject {
    TARVIK_CLASS(TCoordSystem)
public:
    TCoordSystem();
    ~TCoordSystem() override;

    std::string Name;
    // The EPSG code of the system; 0 for entries of no code.
    int32_t EPSG = 0;
    std::string Datum;
    // For a projected system, the geographic system it is based on: its datum key.
    std::string SourceSystem;
    std::string Axis1Name, Axis1Abbrev, Axis1Orient;
    int32_t Axis1Direction = 0;
    std::string Axis2Name, Axis2Abbrev, Axis2Orient;
    int32_t Axis2Direction = 0;
    // A real-world unit, singular or plural in any case.
    std::string Units;
    // The method's registry name; some entries name methods that have no class.
    std::string Projection;
    // Labels matched against the method's parameter labels, and their values in the units of
    // the method's properties.
    TStringList* ParameterNames() const { return FParameterNames.get(); }
    TFloatList* ParameterValues() const { return FParameterValues.get(); }

private:
    std::unique_ptr<TStringList> FParameterNames;
    std::unique_ptr<TFloatList> FParameterValues;
};

class TCoordSystems : public TCatalogueRows<TCoordSystem> {
    TARVIK_CLASS(TCoordSystems)
};

class TAreasOfUse;

// An area of use: its sub-areas and the sorted names of the catalogue systems that apply to it.
// Areas that stand for one extent of the dataset carry its bounds in degrees (West > East
// for an extent across the antimeridian); grouping areas have none (all 0).
class TAreaOfUse : public TObject {
    TARVIK_CLASS(TAreaOfUse)
public:
    TAreaOfUse();
    ~TAreaOfUse() override;

    std::string Name;
    double South = 0, North = 0, West = 0, East = 0;
    TAreasOfUse* SubAreas() const { return FSubAreas.get(); }
    TStringList* CoordSystems() const { return FCoordSystems.get(); }

    bool HasBounds() const { return South != 0 || North != 0 || West != 0 || East != 0; }
    // Inside the bounds, edges included.
    bool Contains(double Lat, double Lon) const;
    // The names of the systems of every area of the tree below (and of) this one whose bounds
    // hold the point, sorted and without repeats.
    std::vector<std::string> SystemsAt(double Lat, double Lon) const;

private:
    void CollectAt(double Lat, double Lon, std::vector<std::string>& Names) const;

    std::unique_ptr<TAreasOfUse> FSubAreas;
    std::unique_ptr<TStringList> FCoordSystems;
};

class TAreasOfUse : public TCatalogueRows<TAreaOfUse> {
    TARVIK_CLASS(TAreasOfUse)
};

class TCoordsysResource : public TCatalogueResource<TCoordSystems> {
    TARVIK_CLASS(TCoordsysResource)
public:
    explicit TCoordsysResource(TCoordSystems* Rows = nullptr) : TCatalogueResource(Rows) {}
    TCoordSystems* CoordSystems() const { return Collection(); }
};

class TAOUResource : public TCatalogueResource<TAreaOfUse> {
    TARVIK_CLASS(TAOUResource)
public:
    explicit TAOUResource(TAreaOfUse* Root = nullptr) : TCatalogueResource(Root) {}
    TAreaOfUse* AllAreas() const { return Collection(); }
};

// Read a resource, replacing what was there, and add the "Spherical Mercator" entry (to the
// catalogue, and to the "World" area).
void LoadCoordSystemsFrom(TCoordSystems& Systems, const unsigned char* Data, size_t Size);
void LoadAreasOfUseFrom(TAreaOfUse& Root, const unsigned char* Data, size_t Size);

TCoordSystems& GlobalCoordSystems();
TAreaOfUse& GlobalAreasOfUse();
void LoadCoordSystems();
void LoadAreasOfUse();
// The tree, read when still empty.
TAreaOfUse& AreasOfUse();

// The catalogue's entries as the program reads them, built into the program beside the
// resource as one line of text each (in catalogue order, the added entry last), for look-ups
// that need a few entries rather than the whole catalogue: a key reads without loading the
// catalogue, and the entry of a key is made on its own, field for field the catalogue's.
struct TCoordSystemKey {
    int32_t EPSG = 0;
    std::string_view Name, Datum, Units, Projection;
    std::vector<std::pair<std::string_view, double>> Parameters;
    std::string_view Fields;  // the whole line: every field, tab-separated
};
const std::vector<TCoordSystemKey>& CoordSystemKeys();
std::unique_ptr<TCoordSystem> MakeCoordSystem(const TCoordSystemKey& Key);

// Catalogue names containing Text (case-insensitive), in catalogue order.
std::vector<std::string> FindCoordSystemsByName(std::string_view Text);

}  // namespace tarvik
