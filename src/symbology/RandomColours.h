// Random colours far apart from each other, so that the classes of a thematic map or the steps
// of a range can be told apart. A colour scheme is a band for the mean of a colour's three
// channels: a high band gives soft, light tones, a low band dark ones. Colours are spread by
// their squared RGB distance; the draws come from the program's one generator (ProgramRandom).
#pragma once

#include "platform/os/Graphics.h"

#include <cstdint>
#include <vector>

namespace tarvik {

struct TColourScheme {
    const char* Name;
    int32_t Lower, Upper;
};

// The schemes of the group styles and thematic query dialogs ("Soft tones", "Dark tones",
// "High contrast"); the range dialog's "High contrast" reaches up to 220.
constexpr TColourScheme SoftTones{"Soft tones", 192, 240};
constexpr TColourScheme DarkTones{"Dark tones", 10, 85};
constexpr TColourScheme HighContrast{"High contrast", 80, 160};
constexpr TColourScheme RangeHighContrast{"High contrast", 80, 220};
// The band of the colour a new group of a thematic query takes.
constexpr TColourScheme NewGroupTones = SoftTones;

// Resizes the three arrays to N and fills them with N colours whose channel means lie from
// Lower to Upper, moved apart pass by pass until a pass of 100 tries raises the least distance
// no more. N below 1 leaves the arrays as they are. A band no colour can lie in (Lower above
// Upper, or outside 0..255) raises EConvertError instead of drawing for ever.
void RandomDistantColours(std::vector<int32_t>& Red, std::vector<int32_t>& Green, std::vector<int32_t>& Blue,
                          int32_t N, int32_t Lower, int32_t Upper);
// One colour in the band, as far as the passes find from the existing colours (the length of
// Red is their number; the arrays are read only). Raises like RandomDistantColours.
TColor RandomDistantColour(const std::vector<int32_t>& Red, const std::vector<int32_t>& Green,
                           const std::vector<int32_t>& Blue, int32_t Lower, int32_t Upper);

// The least squared distance between two colours of the set and the first pair met with it
// (P < Q); 1e300 and (-1, -1) with fewer than two colours.
struct TClosestPair {
    double Distance = 1e300;
    int32_t P = -1, Q = -1;
};
TClosestPair ClosestPair(const std::vector<int32_t>& Red, const std::vector<int32_t>& Green,
                         const std::vector<int32_t>& Blue);

// The steps of RandomDistantColours on arrays the caller owns: Draw fills them with N colours
// in the band; each Pass makes 100 tries to move one colour of the closest pair and tells
// whether any raised the least distance (Best).
class TDistantColourSpread {
public:
    TDistantColourSpread(std::vector<int32_t>& Red, std::vector<int32_t>& Green, std::vector<int32_t>& Blue,
                         int32_t Lower, int32_t Upper);
    void Draw(int32_t N);
    bool Pass();
    double Best() const { return FBest; }

private:
    std::vector<int32_t>& FRed;
    std::vector<int32_t>& FGreen;
    std::vector<int32_t>& FBlue;
    int32_t FLower, FUpper;
    TClosestPair FClosest;
    double FBest = 1e300;
};

}  // namespace tarvik
