/*
 * Keeps two dependent choice lists for the X and Y axes and reduces the chosen texts to
 * orientations. A change of coordinate type or hemisphere rebuilds both lists and resets both
 * choices, so those are set before the axis choices. Orientations stay at their defaults until
 * Accept runs.
 */
#include "formats/FeaOptions.h"

#include <algorithm>

namespace tarvik {

namespace {

// Only the first letter counts, so a reworded item must still begin with its direction; an empty
// text gives East.
TFEAOrientation FeaOrientationOf(const std::string& Item) {
    switch (Item.empty() ? 'E' : Item[0]) {
    case 'N': return TFEAOrientation::North;
    case 'W': return TFEAOrientation::West;
    case 'S': return TFEAOrientation::South;
    default: return TFEAOrientation::East;
    }
}

}  // namespace

TFEAHemisphere& TFEAOptionsLogic::RememberedHemisphere() {
    static TFEAHemisphere hemisphere = TFEAHemisphere::Southern;
    return hemisphere;
}

// Filling here means the lists are never empty, which the clamps in the index setters rely on.
TFEAOptionsLogic::TFEAOptionsLogic() : FHemisphere(RememberedHemisphere()) { Fill(); }

void TFEAOptionsLogic::SetCoordType(int Value) {
    FCoordType = Value;
    Fill();
}

void TFEAOptionsLogic::SetHemisphere(TFEAHemisphere Value) {
    FHemisphere = Value;
    Fill();
}

void TFEAOptionsLogic::Fill() {
    const bool north = FHemisphere == TFEAHemisphere::Northern;
    if (FCoordType == 1) {
        FXItems = north ? std::vector<std::string>{"North (e.g. cylindrical projection)", "South (e.g. conical projection)",
                                                   "East (e.g. cartesian coordinates)", "West"}
                        : std::vector<std::string>{"North (e.g. conical projection)", "South (e.g. cylindrical projection)",
                                                   "East (e.g. cartesian coordinates)", "West"};
        FXIndex = 0;
        FillY();
    } else {
        FXItems = {"East", "West"};
        FXIndex = 0;
        FYItems = {"North", "South"};
        FYIndex = north ? 0 : 1;
    }
}

void TFEAOptionsLogic::FillY() {
    const bool north = FHemisphere == TFEAHemisphere::Northern;
    // Items 0 and 1 of X are North and South, so Y must then run east-west, and the reverse for 2
    // and 3.
    const bool eastWest = FXIndex >= 2;
    if (eastWest) {
        FYItems = {"North (e.g. cartesian coordinates)", "South"};
        FYIndex = 0;
    } else {
        FYItems = north ? std::vector<std::string>{"East (e.g. cylindrical projection)", "West (e.g. conical projection)"}
                        : std::vector<std::string>{"East (e.g. conical projection)", "West (e.g. cylindrical projection)"};
        // Equal positions carry the same projection hint: in the Southern lists, X item 1 (South,
        // cylindrical) selects Y item 1 (West, cylindrical).
        FYIndex = FXIndex;
    }
}

void TFEAOptionsLogic::SetXIndex(int Value) {
    FXIndex = std::clamp(Value, 0, int(FXItems.size()) - 1);
    if (FCoordType == 1) FillY();
}

void TFEAOptionsLogic::SetYIndex(int Value) { FYIndex = std::clamp(Value, 0, int(FYItems.size()) - 1); }

void TFEAOptionsLogic::Accept() {
    XOrientation = FeaOrientationOf(FXItems[size_t(FXIndex)]);
    YOrientation = FeaOrientationOf(FYItems[size_t(FYIndex)]);
    // Stored only on acceptance, so a cancelled choice does not become the next object's starting
    // hemisphere.
    RememberedHemisphere() = FHemisphere;
}

}  // namespace tarvik
