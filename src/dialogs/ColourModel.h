// What the colour picker computes, apart from its window: the conversions between red, green,
// blue and hue, saturation, value; the quick-colour palette; the gradients and pointers of the
// bars and the wheel; the custom colours kept in the settings; and the picker's state, kept in
// step between the two models.
//
// Colours are the platform's RGB values (red + 256 x green + 65536 x blue); -1 (NoColour) means
// no colour. Hue is in whole degrees 0..360 (360 is 0), saturation and value 0..255.
#pragma once

#include "platform/os/Graphics.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvik {

constexpr TColor NoColour = TColor(-1);

struct THSV {
    int32_t Hue = 0, Saturation = 0, Value = 0;
};
struct TRGBChannels {
    int32_t Red = 0, Green = 0, Blue = 0;
};

// The real-valued conversions of the model; results rounded to whole numbers.
THSV RGBToHSV(TRGBChannels C);
TRGBChannels HSVToRGB(THSV C);
// The integer conversion the bars and the wheel are painted with (integer divisions).
TRGBChannels HSVToRGBFast(THSV C);

TColor ColourOf(TRGBChannels C);
TRGBChannels ChannelsOf(TColor Colour);

// The quick colours: 8 rows of 33; row 0 greys, rows 1..7 hues at rising saturation.
constexpr int QuickRows = 8, QuickColumns = 33;
using TQuickColours = std::array<std::array<TColor, QuickColumns>, QuickRows>;
const TQuickColours& QuickColours();
// The side of a palette cell in an image of Width x Height.
int32_t QuickCellSide(int32_t Width, int32_t Height);
// The colour under a press at (X, Y) of the palette image; false outside the cells.
bool QuickColourAt(int32_t Width, int32_t Height, int32_t X, int32_t Y, TColor& Colour);

// The bars, numbered as the picker numbers them.
enum TColourBar { cbRed, cbGreen, cbBlue, cbHue, cbSaturation, cbValue };
// The colour of column X of a bar Width pixels wide, at the given current hue, saturation, value.
TColor BarColour(TColourBar Bar, int32_t X, int32_t Width, THSV Current);
// The number a press at X sets on a bar Width pixels wide (0..360 on the hue bar, else 0..255).
int32_t BarNumberAt(TColourBar Bar, int32_t X, int32_t Width);
// Where a bar's pointer stands for Number.
int32_t BarPointerX(TColourBar Bar, int32_t Number, int32_t Width);
// The value a press at row Y sets on the vertical value bar of Height pixels.
int32_t ValueBarAt(int32_t Y, int32_t Height);

// The wheel of side Side: the hue and saturation of a point (false outside the circle), and
// the hue and saturation a press at a point sets (any point; the rim and beyond give 255).
bool WheelColourAt(int32_t X, int32_t Y, int32_t Side, THSV& HSV);
THSV WheelPress(int32_t X, int32_t Y, int32_t Side);

// The custom colours of the system colour dialog, 16 of them (A to P), kept as the value names
// "ColorA=C0C0C0" of the settings key "Software\Tarvik GIS\Colours" (six hexadecimal digits of
// the colour value: blue, green, red).
constexpr int CustomColourCount = 16;
std::vector<TColor> DefaultCustomColours();
std::string CustomColourEntry(int Index, TColor Colour);
// The colour of an entry; false when the text is no entry.
bool ParseCustomColourEntry(const std::string& Entry, int& Index, TColor& Colour);
// The custom colours from the settings (the defaults where the key is missing or an entry is
// not one), and written back: the key is made anew holding exactly the 16 entries.
std::vector<TColor> LoadCustomColours();
void SaveCustomColours(const std::vector<TColor>& Colours);

// The picker's state: the colour as channels and as hue, saturation, value, kept in step, and
// the "no colour" box.
class TColourPickerLogic {
public:
    TColourPickerLogic() { SetRGB({255, 255, 255}); }

    // -1 when No colour is ticked, else the colour of the channels.
    TColor Colour() const;
    // -1 ticks No colour and keeps the channels; any other colour sets the channels.
    void SetColour(TColor Value);

    TRGBChannels RGB() const { return FRGB; }
    THSV HSV() const { return FHSV; }
    bool NoColourTicked() const { return FNoColour; }
    void SetNoColour(bool Value) { FNoColour = Value; }

    // Either update unticks No colour and brings the other model in step.
    void SetRGB(TRGBChannels Value);
    void SetHSV(THSV Value);

    // The six edits, in the order the picker writes them: hue, saturation, value, red, green,
    // blue. Applying an edit's text keeps the current number unless the text is a whole number
    // from 0 to the edit's maximum (360 for hue, 255 otherwise); false when it kept it.
    enum TField { fHue, fSaturation, fValue, fRed, fGreen, fBlue };
    int32_t Field(TField Which) const;
    bool ApplyFieldText(TField Which, const std::string& Text);

private:
    TRGBChannels FRGB;
    THSV FHSV;
    bool FNoColour = false;
};

}  // namespace tarvik
