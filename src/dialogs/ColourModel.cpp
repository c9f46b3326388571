/*
 * Converts colours between RGB and HSV, maps mouse positions on the picker's palette, bars and
 * wheel to colours and back, and keeps the custom colours in the registry. Channels, saturation
 * and value run from 0 to 255, hue from 0 to 360 degrees with both ends meaning red.
 * TColourPickerLogic holds the current colour in both forms: a change to one goes through SetRGB
 * or SetHSV, which derives the other. The drawing and hit-test functions keep no state, and the
 * palette table is built once on first use.
 */
#include "dialogs/ColourModel.h"

#include "platform/os/Registry.h"
#include "platform/rtl/SysUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace tarvik {

namespace colourmodel_detail {

const char* const ColoursKey = "\\Software\\Tarvik GIS\\Colours";
const char* const ProgramKey = "\\Software\\Tarvik GIS";

// Rounding as the model rounds: to the nearest, halves to even.
int32_t RoundToEven(double V) { return static_cast<int32_t>(std::nearbyint(V)); }

// Takes hue in degrees and the other two as 0 to 1. The hue picks one of six 60-degree sectors and
// F is the position within it. Hue 90 at full saturation and value gives sector 1 and F = 0.5, so
// Q = 0.5 and the result is 128, 255, 0.
TRGBChannels HSVToRGBReal(double Hue, double Saturation, double Value) {
    double R, G, B;
    if (Saturation < 0.0001) {
        R = G = B = Value;
    } else {
        // Hue 360 would otherwise be sector 6 and take the default branch, giving magenta instead
        // of red.
        if (std::fabs(Hue - 360) < 0.0001) Hue = 0;
        const double H = Hue / 60;
        const int Sector = static_cast<int>(H);
        const double F = H - Sector;
        const double P = Value * (1 - Saturation), Q = Value * (1 - Saturation * F),
                     T = Value * (1 - Saturation * (1 - F));
        switch (Sector) {
            case 0: R = Value, G = T, B = P; break;
            case 1: R = Q, G = Value, B = P; break;
            case 2: R = P, G = Value, B = T; break;
            case 3: R = P, G = Q, B = Value; break;
            case 4: R = T, G = P, B = Value; break;
            default: R = Value, G = P, B = Q; break;
        }
    }
    return {RoundToEven(R * 255), RoundToEven(G * 255), RoundToEven(B * 255)};
}

TQuickColours MakeQuickColours() {
    TQuickColours Table{};
    for (int C = 0; C < QuickColumns; ++C) {
        // Greys go up in steps of 8; the cap is needed from column 32, where 256 would wrap to 0
        // as a byte.
        const int Grey = std::min(C * 8, 255);
        Table[0][C] = ColourOf({Grey, Grey, Grey});
    }
    for (int R = 1; R < QuickRows; ++R)
        for (int C = 0; C < QuickColumns; ++C)
            Table[R][C] = ColourOf(HSVToRGBReal((C + 1) / 33.0 * 360, R / 7.0, 1));
    return Table;
}

int32_t Clamp(int32_t V, int32_t Low, int32_t High) { return std::max(Low, std::min(High, V)); }

}  // namespace colourmodel_detail

using namespace colourmodel_detail;

// The largest channel selects the 120-degree span and the other two give the offset in it: 255,
// 128, 0 gives hue 30. Greys and black get hue 0, which also avoids dividing by zero.
THSV RGBToHSV(TRGBChannels C) {
    const double R = C.Red / 255.0, G = C.Green / 255.0, B = C.Blue / 255.0;
    const double Max = std::max({R, G, B}), Min = std::min({R, G, B});
    const double Saturation = Max > 0 ? (Max - Min) / Max : 0;
    double Hue = 0;
    if (Saturation > 0) {
        const double Delta = Max - Min;
        if (R == Max)
            Hue = 60 * (G - B) / Delta;
        else if (G == Max)
            Hue = 120 + 60 * (B - R) / Delta;
        else
            Hue = 240 + 60 * (R - G) / Delta;
        // Reds leaning to blue come out negative: 255, 0, 128 gives about -30, stored as 330.
        // Rounding can still produce 360, as for 255, 0, 1, so the functions converting back
        // accept it.
        if (Hue < 0) Hue += 360;
    }
    return {RoundToEven(Hue), RoundToEven(Saturation * 255), RoundToEven(Max * 255)};
}

TRGBChannels HSVToRGB(THSV C) { return HSVToRGBReal(C.Hue, C.Saturation / 255.0, C.Value / 255.0); }

// The integer counterpart of HSVToRGB, where 15300 is 255 * 60. Its divisions truncate, so a
// channel can differ by one: for saturation 1 and value 200, P is 200 here and 199 there.
TRGBChannels HSVToRGBFast(THSV C) {
    const int32_t S = C.Saturation, V = C.Value;
    if (S == 0) return {V, V, V};
    const int32_t Hue = C.Hue == 360 ? 0 : C.Hue;
    const int32_t Sector = Hue / 60, F = Hue % 60;
    const int32_t P = V - S * V / 255, Q = V - S * V * F / 15300, T = V - S * V * (60 - F) / 15300;
    switch (Sector) {
        case 0: return {V, T, P};
        case 1: return {Q, V, P};
        case 2: return {P, V, T};
        case 3: return {P, Q, V};
        case 4: return {T, P, V};
        default: return {V, P, Q};
    }
}

// The casts keep only the low eight bits, so channels must already be within 0 to 255.
TColor ColourOf(TRGBChannels C) { return RGB(uint8_t(C.Red), uint8_t(C.Green), uint8_t(C.Blue)); }

TRGBChannels ChannelsOf(TColor Colour) { return {GetRValue(Colour), GetGValue(Colour), GetBValue(Colour)}; }

const TQuickColours& QuickColours() {
    static const TQuickColours Table = MakeQuickColours();
    return Table;
}

int32_t QuickCellSide(int32_t Width, int32_t Height) { return std::min(Width / QuickColumns, Height / QuickRows); }

bool QuickColourAt(int32_t Width, int32_t Height, int32_t X, int32_t Y, TColor& Colour) {
    const int32_t Side = QuickCellSide(Width, Height);
    // Negative positions are refused before dividing, since -1 / Side truncates to 0 and would hit
    // the first cell. A control too small for one-pixel cells has Side 0. Colour is left untouched
    // when the result is false.
    if (Side <= 0 || X < 0 || Y < 0) return false;
    const int32_t Row = Y / Side, Column = X / Side;
    if (Row >= QuickRows || Column >= QuickColumns) return false;
    Colour = QuickColours()[Row][Column];
    return true;
}

// Gives the colour to paint at X. The red, green and blue bars ignore Current; the others replace
// one of its components and keep the rest.
TColor BarColour(TColourBar Bar, int32_t X, int32_t Width, THSV Current) {
    // Dividing by Width - 1 lets the last pixel reach the full level; the minimum of 1 covers a
    // bar one pixel wide.
    const double Span = std::max(Width - 1, 1);
    const int32_t Level = RoundToEven(X * 255 / Span);
    switch (Bar) {
        case cbRed: return ColourOf({Level, 0, 0});
        case cbGreen: return ColourOf({0, Level, 0});
        case cbBlue: return ColourOf({0, 0, Level});
        case cbHue: Current.Hue = RoundToEven(360 * X / Span); break;
        case cbSaturation: Current.Saturation = Level; break;
        case cbValue: Current.Value = Level; break;
    }
    return ColourOf(HSVToRGBFast(Current));
}

int32_t BarNumberAt(TColourBar Bar, int32_t X, int32_t Width) {
    if (Width <= 0) return 0;
    const int32_t Max = Bar == cbHue ? 360 : 255;
    // Clamping lets a drag run past either end of the bar. On a hue bar 100 wide, X = 50 gives
    // 180, and BarPointerX turns 180 back into 50.
    return Clamp(X * Max / Width, 0, Max);
}

int32_t BarPointerX(TColourBar Bar, int32_t Number, int32_t Width) {
    return RoundToEven(double(Width) * Number / (Bar == cbHue ? 360 : 255));
}

int32_t ValueBarAt(int32_t Y, int32_t Height) {
    if (Height <= 0) return 0;
    // The bar has its maximum at the top: with Height 100, Y = 25 gives 75 * 255 / 100 = 191.
    return Clamp((Height - Y) * 255 / Height, 0, 255);
}

bool WheelColourAt(int32_t X, int32_t Y, int32_t Side, THSV& HSV) {
    const int32_t R = Side / 2;
    // Screen Y grows downwards, so it is flipped to make angles run anticlockwise from the right.
    // On a wheel of side 200, the point 100, 0 has hue 90 and saturation 255.
    const int32_t DX = X - R, DY = R - Y;
    if (R <= 0 || DX * DX + DY * DY > R * R) return false;
    const double D = std::sqrt(double(DX * DX + DY * DY));
    double Angle = std::atan2(double(DY), double(DX)) * 180 / std::numbers::pi;
    if (Angle < 0) Angle += 360;
    HSV.Saturation = RoundToEven(D * 255 / R);
    // An angle such as 359.7 rounds to 360 and is brought back to 0.
    HSV.Hue = RoundToEven(Angle) % 360;
    return true;
}

// Unlike WheelColourAt, accepts points outside the circle: the angle still sets the hue and
// saturation stays at 255. Only those two components are computed here.
THSV WheelPress(int32_t X, int32_t Y, int32_t Side) {
    THSV HSV;
    const int32_t R = std::max(Side / 2, 1);
    const int32_t DX = X - R, DY = R - Y;
    // Squares are taken as doubles, so a distant point cannot overflow an int32_t.
    const double D = std::sqrt(double(DX) * DX + double(DY) * DY);
    double Angle = std::atan2(double(DY), double(DX)) * 180 / std::numbers::pi;
    if (Angle < 0) Angle += 360;
    HSV.Hue = Clamp(RoundToEven(Angle), 0, 360);
    HSV.Saturation = D >= R ? 255 : Clamp(RoundToEven(D * 255 / R), 0, 255);
    return HSV;
}

std::vector<TColor> DefaultCustomColours() {
    // The value digits as the entries write them (blue, green, red).
    const uint32_t Values[CustomColourCount] = {0x000000, 0x000080, 0x008000, 0x008080, 0x800000, 0x800080,
                                                0x808000, 0x808080, 0xC0C0C0, 0x0000FF, 0x00FF00, 0x00FFFF,
                                                0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF};
    return std::vector<TColor>(std::begin(Values), std::end(Values));
}

std::string CustomColourEntry(int Index, TColor Colour) {
    char Text[32];
    // Index 2 with red gives ColorC=0000FF. The mask drops the top byte, which keeps the number at
    // six digits and the entry at the 13 characters the parser demands.
    std::snprintf(Text, sizeof Text, "Color%c=%06X", char('A' + Index), unsigned(Colour & 0xFFFFFF));
    return Text;
}

// Accepts only the exact form CustomColourEntry writes, though hex digits may be lower case. Index
// and Colour are set only on success.
bool ParseCustomColourEntry(const std::string& Entry, int& Index, TColor& Colour) {
    if (Entry.size() != 13 || Entry.compare(0, 5, "Color") != 0 || Entry[6] != '=') return false;
    const char Letter = Entry[5];
    if (Letter < 'A' || Letter >= 'A' + CustomColourCount) return false;
    uint32_t Value = 0;
    for (size_t I = 7; I < 13; ++I) {
        const char C = Entry[I];
        const int Digit = C >= '0' && C <= '9' ? C - '0' : C >= 'A' && C <= 'F' ? C - 'A' + 10
                                                         : C >= 'a' && C <= 'f' ? C - 'a' + 10 : -1;
        if (Digit < 0) return false;
        Value = Value * 16 + uint32_t(Digit);
    }
    Index = Letter - 'A';
    Colour = Value;
    return true;
}

std::vector<TColor> LoadCustomColours() {
    std::vector<TColor> Colours = DefaultCustomColours();
    TRegistry Registry;
    if (!Registry.OpenKeyReadOnly(ColoursKey)) return Colours;
    // The colour is part of the value's name, so only names are read. Letters without a valid
    // entry keep their default colour.
    for (const std::string& Name : Registry.GetValueNames()) {
        int Index;
        TColor Colour;
        if (ParseCustomColourEntry(Name, Index, Colour)) Colours[Index] = Colour;
    }
    return Colours;
}

void SaveCustomColours(const std::vector<TColor>& Colours) {
    if (Colours.empty()) return;
    TRegistry Registry;
    // A key that cannot be written is skipped without a message: the colours are a convenience.
    try {
        if (!Registry.OpenKey(ProgramKey, true)) return;
        // Old entries must go first: a changed colour makes a new name, so the former one would
        // remain and two entries would claim the same letter.
        Registry.DeleteKey("Colours");
        if (!Registry.OpenKey("Colours", true)) return;
        for (size_t I = 0; I < Colours.size() && I < size_t(CustomColourCount); ++I)
            Registry.WriteString(CustomColourEntry(int(I), Colours[I]), "");
    } catch (const std::exception&) {
    }
}

TColor TColourPickerLogic::Colour() const { return FNoColour ? NoColour : ColourOf(FRGB); }

void TColourPickerLogic::SetColour(TColor Value) {
    if (Value == NoColour) {
        // Only the flag changes; the last real colour stays in FRGB and FHSV, and the next field
        // edit starts from it.
        FNoColour = true;
        return;
    }
    SetRGB(ChannelsOf(Value));
}

void TColourPickerLogic::SetRGB(TRGBChannels Value) {
    FNoColour = false;
    FRGB = Value;
    FHSV = RGBToHSV(Value);
}

// Keeps the HSV values as given instead of deriving them back from RGB. With saturation 0 the
// colour is grey, yet its hue is remembered for when saturation is raised again.
void TColourPickerLogic::SetHSV(THSV Value) {
    FNoColour = false;
    FHSV = Value;
    FRGB = HSVToRGB(Value);
}

int32_t TColourPickerLogic::Field(TField Which) const {
    switch (Which) {
        case fHue: return FHSV.Hue;
        case fSaturation: return FHSV.Saturation;
        case fValue: return FHSV.Value;
        case fRed: return FRGB.Red;
        case fGreen: return FRGB.Green;
        default: return FRGB.Blue;
    }
}

// Returns false and changes nothing for text that is not a number or is out of range: 360 is valid
// for hue, while 256 is refused for red. An accepted number replaces one component and also clears
// the no-colour state through SetHSV or SetRGB.
bool TColourPickerLogic::ApplyFieldText(TField Which, const std::string& Text) {
    int32_t Number;
    if (!TryStrToInt(Trim(Text), Number) || Number < 0 || Number > (Which == fHue ? 360 : 255)) return false;
    switch (Which) {
        case fHue: SetHSV({Number, FHSV.Saturation, FHSV.Value}); break;
        case fSaturation: SetHSV({FHSV.Hue, Number, FHSV.Value}); break;
        case fValue: SetHSV({FHSV.Hue, FHSV.Saturation, Number}); break;
        case fRed: SetRGB({Number, FRGB.Green, FRGB.Blue}); break;
        case fGreen: SetRGB({FRGB.Red, Number, FRGB.Blue}); break;
        case fBlue: SetRGB({FRGB.Red, FRGB.Green, Number}); break;
    }
    return true;
}

}  // namespace tarvik
