// What the feature-class and network dialogs do apart from their windows: read a class into the
// state of the controls and write it back on OK.
//
// What must stay true:
// - Cancel changes nothing; OK writes in the stated order, so a refused type change keeps the
//   name already written and leaves the dialog open;
// - a class whose kind has no entry in the type list keeps its kind on OK;
// - the network options written are exactly the ticked boxes, a warning only with its "allow".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvik {

class TGeoFeature;
class TNewStyle;

// A class of the project database gets the database form, one of the older store the other.
bool UsesFeatureClassForm(const TGeoFeature* Feature);

// "Feature class properties" of both stores.
class TFeatureClassDialogModel {
public:
    void SetGeoFeature(TGeoFeature* Feature);
    TGeoFeature* GeoFeature() const { return FFeature; }
    bool DatabaseForm() const { return FDatabaseForm; }

    std::string Name, StyleText, Source, CountText;
    TNewStyle* SelectedStyle = nullptr;
    // Older store: the type list, "" when the class's kind is not in it.
    static const std::vector<std::string>& TypeNames();
    std::string TypeText;
    bool TempFeature = false, TempEntities = false;
    // Project database: "Points", "Lines", "Polygons", "Raster".
    std::array<bool, 4> Allowed{};

    void StyleChosen(TNewStyle* Style);
    // Writes the class; answers "" or the error that keeps the dialog open.
    std::string Ok();

private:
    TGeoFeature* FFeature = nullptr;
    bool FDatabaseForm = false;
};

// Why the two "now" boxes of the network dialog are not offered.
extern const char* const NetworkNowUnavailable;

// "Network properties".
class TNetworkDialogModel {
public:
    void SetFeature(TGeoFeature* Feature, const std::string& UnitsAbbreviation = std::string());
    TGeoFeature* Feature() const { return FFeature; }

    std::string MinDistText = "10", UnitsText = "(map units)";
    bool Bidirectional = true, AllowOneway = false, Supernodes = false, MaintainDirections = false,
         AllowIntersect = false, WarnIntersect = false, AllowDisjoint = false, WarnOrphans = false;
    bool WarnIntersectEnabled = false, WarnOrphansEnabled = false;
    bool AllowOnewayEnabled() const { return Bidirectional; }

    // The distance box read in the user's format or with "."; 0 when it is no number.
    double MinDist() const;
    uint8_t Options() const;
    // Stores distance and options; answers "" or the message that keeps the dialog open.
    std::string Ok();
    // After OK: the "Links" and "Nodes" classes when the class has no children yet.
    static void CreateChildClasses(TGeoFeature* Feature);

    // "Create table": a "Network topology" table in the database the caller's chooser
    // returns (through the create-table hook), with the class as its owner. Null when cancelled.
    std::string TopoTableName;
    bool CreateTopologyTable(bool NumericFields, bool DirectionFields);

private:
    TGeoFeature* FFeature = nullptr;
};

}  // namespace tarvik
