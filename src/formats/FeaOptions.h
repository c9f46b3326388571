// The options of a feature-file import ("Import feature file"): the hemisphere chooses the
// lists of axis orientations offered, and OK turns the chosen items into the orientation of
// each axis. Plain logic; the window only shows it.
#pragma once

#include <string>
#include <vector>

namespace tarvik {

enum class TFEAOrientation { East, North, West, South };
enum class TFEAHemisphere { Northern, Southern };

class TFEAOptionsLogic {
public:
    // The hemisphere last confirmed in this run of the program (initially Southern).
    static TFEAHemisphere& RememberedHemisphere();

    TFEAOptionsLogic();
    // Set from the file before showing: it chooses the item lists and which combos are enabled.
    void SetCoordType(int Value);
    int CoordType() const { return FCoordType; }

    static std::vector<std::string> HemisphereItems() { return {"Northern", "Southern"}; }
    TFEAHemisphere Hemisphere() const { return FHemisphere; }
    void SetHemisphere(TFEAHemisphere Value);
    const std::vector<std::string>& XItems() const { return FXItems; }
    const std::vector<std::string>& YItems() const { return FYItems; }
    int XIndex() const { return FXIndex; }
    int YIndex() const { return FYIndex; }
    // Choosing X refills the Y list.
    void SetXIndex(int Value);
    void SetYIndex(int Value);
    bool AxesEnabled() const { return FCoordType == 1; }
    bool ImportKeys = true;

    // OK: the orientations from the first letters of the chosen items; the hemisphere is kept.
    void Accept();
    TFEAOrientation XOrientation = TFEAOrientation::East;
    TFEAOrientation YOrientation = TFEAOrientation::North;

private:
    void Fill();
    void FillY();
    int FCoordType = 1;
    TFEAHemisphere FHemisphere;
    std::vector<std::string> FXItems, FYItems;
    int FXIndex = 0, FYIndex = 0;
};

}  // namespace tarvik
