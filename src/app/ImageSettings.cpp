/*
 * Keeps pixel size, printed size and resolution in step for two dialogs. An edit handler parses
 * the typed text, turns inches into the stored millimetres and calls a setter, which stores the
 * value, writes its box text and calls the setters of the values that depend on it. The link
 * between them is pixels = dpi * mm / 25.4, solved for whichever has to move. TBitmapSettings
 * works in doubles; TJpegSettings rounds pixels and resolution to integers and is steered by three
 * fix flags. The sizes have to be in place before FormShow, which takes the ratios from them and
 * lets typing through.
 */
#include "app/ImageSettings.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tarvik {

namespace {

constexpr double ImageMmPerInch = 25.4;

// Sets a guard for the life of a scope.
class TImageGuard {
public:
    // The destructor writes false rather than the earlier value, so guards on one flag must not
    // nest; the setters test the flag before they make one.
    explicit TImageGuard(bool& Flag) : FFlag(Flag) { FFlag = true; }
    ~TImageGuard() { FFlag = false; }
    // A copy would clear the flag when it dies, while the guarded scope is still running.
    TImageGuard(const TImageGuard&) = delete;
    TImageGuard& operator=(const TImageGuard&) = delete;

private:
    bool& FFlag;
};

std::string ImageTrimmed(const std::string& Text) {
    const size_t b = Text.find_first_not_of(" \t");
    if (b == std::string::npos) return std::string();
    const size_t e = Text.find_last_not_of(" \t");
    return Text.substr(b, e - b + 1);
}

// The whole text as an integer; false for anything else.
bool ImageParseInt(const std::string& Text, int& Value) {
    const std::string t = ImageTrimmed(Text);
    // For an empty text strtol would stop at the closing zero at once and the result would pass as
    // a valid 0.
    if (t.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(t.c_str(), &end, 10);
    // Anything left after the digits is refused, so "12a" and "12.5" fail and Value keeps what it
    // held. The range test matters where long is wider than int.
    if (errno != 0 || *end != '\0' || v < -2147483647L || v > 2147483647L) return false;
    Value = static_cast<int>(v);
    return true;
}

bool ImageParseFloat(const std::string& Text, double& Value) {
    const std::string t = ImageTrimmed(Text);
    if (t.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    // strtod reads "inf" and "nan" as numbers; isfinite keeps them out of the calculations.
    if (errno != 0 || *end != '\0' || !std::isfinite(v)) return false;
    Value = v;
    return true;
}

// Clamps while the value is still a double, because casting one outside the int range is
// undefined. A NaN would slip past both comparisons, so it gives Low beforehand, as the infinities
// do.
int ImageClampPos(double Value, int Low, int High) {
    if (!std::isfinite(Value)) return Low;
    const double r = std::nearbyint(Value);
    if (r < Low) return Low;
    if (r > High) return High;
    return static_cast<int>(r);
}

}  // namespace

// 2.5 gives 2 and 3.5 gives 4. Larger values stop at plus or minus 2147483647; NaN and the
// infinities give 0.
int RoundEven(double Value) {
    if (!std::isfinite(Value)) return 0;
    // nearbyint follows the default rounding mode, to nearest with ties to even.
    const double r = std::nearbyint(Value);
    if (r > 2147483647.0) return 2147483647;
    if (r < -2147483647.0) return -2147483647;
    return static_cast<int>(r);
}

// Cuts the zeros that "%.2f" leaves: 12.5 goes from "12.50" to "12.5", and 100 from "100.00" over
// "100." to "100". The point stops the loop, so zeros before it survive. NaN and the infinities
// give an empty text.
std::string FormatTwoDecimals(double Value, bool LeadingZero) {
    if (!std::isfinite(Value)) return std::string();
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", Value);
    std::string s = buffer;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    // A small negative such as -0.001 prints as "-0.00" and has shrunk to "-0" by now.
    if (s == "-0") s = "0";
    if (!LeadingZero) {
        if (s == "0") return std::string();
        if (s.rfind("0.", 0) == 0)
            s.erase(0, 1);
        else if (s.rfind("-0.", 0) == 0)
            s.erase(1, 1);
    }
    return s;
}

// ---------------- the bitmap dialog ----------------

void TBitmapSettings::UpdateHorizontalDPI() {
    // Without a printed width the division has no meaning and the resolution stays. Otherwise 1000
    // pixels over 254 mm give 1000 / (254 / 25.4) = 100 dpi.
    if (HDPISetting || FAWidth <= 0) return;
    SetHorizontalDPI(FPWidth / (FAWidth / ImageMmPerInch));
}

void TBitmapSettings::UpdateVerticalDPI() {
    if (VDPISetting || FAHeight <= 0) return;
    SetVerticalDPI(FPHeight / (FAHeight / ImageMmPerInch));
}

void TBitmapSettings::UpdatePhysicalWidth() {
    // SetPhysicalWidth comes back here by way of the resolution; PWSetting then protects the pixel
    // count just entered.
    if (PWSetting || HorizontalDPI() <= 0 || FAWidth <= 0) return;
    SetPhysicalWidth(HorizontalDPI() * FAWidth / ImageMmPerInch);
}

void TBitmapSettings::UpdatePhysicalHeight() {
    if (PHSetting || VerticalDPI() <= 0 || FAHeight <= 0) return;
    SetPhysicalHeight(VerticalDPI() * FAHeight / ImageMmPerInch);
}

// FPWidth keeps the exact value while position and text are rounded and clamped: 1234.6 shows as
// 1235. During typing neither is touched.
void TBitmapSettings::SetPhysicalWidth(double Value) {
    if (PWSetting) return;
    TImageGuard guard(PWSetting);
    FPWidth = Value;
    if (!PWChanging) {
        PWidthPos = ImageClampPos(Value, 1, 30000);
        PWidthText = std::to_string(PWidthPos);
    }
    UpdateHorizontalDPI();
    // The height comes from the vertical resolution and the printed height, not from AspectRatio:
    // 100 dpi over 127 mm gives 500.
    if (AspectCheck || SameValues) UpdatePhysicalHeight();
}

void TBitmapSettings::SetPhysicalHeight(double Value) {
    if (PHSetting) return;
    TImageGuard guard(PHSetting);
    FPHeight = Value;
    if (!PHChanging) {
        PHeightPos = ImageClampPos(Value, 1, 30000);
        PHeightText = std::to_string(PHeightPos);
    }
    UpdateVerticalDPI();
    if (AspectCheck || SameValues) UpdatePhysicalWidth();
}

// Only the arrow position is rounded and clamped; 12.7 mm has position 13 and text "12.7".
void TBitmapSettings::ShowActualWidth() {
    const double shown = Millimeters ? FAWidth : FAWidth / ImageMmPerInch;
    AWidthPos = ImageClampPos(shown, 1, 10000);
    AWidthText = FormatTwoDecimals(shown);
}

void TBitmapSettings::ShowActualHeight() {
    const double shown = Millimeters ? FAHeight : FAHeight / ImageMmPerInch;
    AHeightPos = ImageClampPos(shown, 1, 10000);
    AHeightText = FormatTwoDecimals(shown);
}

void TBitmapSettings::SetActualWidth(double Value) {
    if (AWSetting) return;
    TImageGuard guard(AWSetting);
    FAWidth = Value;
    if (!AWChanging) ShowActualWidth();
    UpdateHorizontalDPI();
    // At a ratio of 0.5 a width of 254 mm sets a height of 127 mm. SetActualHeight answers with a
    // width of its own, which AWSetting stops.
    if (AspectCheck && AspectRatio > 0) SetActualHeight(AspectRatio * FAWidth);
}

void TBitmapSettings::SetActualHeight(double Value) {
    if (AHSetting) return;
    TImageGuard guard(AHSetting);
    FAHeight = Value;
    if (!AHChanging) ShowActualHeight();
    UpdateVerticalDPI();
    if (AspectCheck && AspectRatio > 0) SetActualWidth(FAHeight / AspectRatio);
}

void TBitmapSettings::SetHorizontalDPI(double Value) {
    if (HDPISetting) return;
    TImageGuard guard(HDPISetting);
    FHDPI = Value;
    // FHDPI has to be stored before this call, which leads to UpdatePhysicalHeight and so to
    // VerticalDPI(), which reads FHDPI under SameValues.
    if (SameValues) SetVerticalDPI(Value);
    if (!HDPIChanging) {
        HDPIPos = ImageClampPos(Value, 0, 1200);
        HDPIText = FormatTwoDecimals(Value);
    }
    UpdatePhysicalWidth();
}

void TBitmapSettings::SetVerticalDPI(double Value) {
    if (VDPISetting) return;
    TImageGuard guard(VDPISetting);
    FVDPI = Value;
    // VerticalDPI() answers with FHDPI under SameValues, so without this call the pixel height
    // below would come from the old resolution.
    if (SameValues) SetHorizontalDPI(Value);
    if (!VDPIChanging) {
        VDPIPos = ImageClampPos(Value, 0, 1200);
        VDPIText = FormatTwoDecimals(Value);
    }
    UpdatePhysicalHeight();
}

// A picture 1000 wide and 500 high gives 0.5. A width of 0 gives 0, which the setters take as no
// ratio to follow.
void TBitmapSettings::FormShow() {
    AspectRatio = FPWidth != 0 ? FPHeight / FPWidth : 0;
    Setting = false;
}

void TBitmapSettings::AspectCheckClick() {
    if (!AspectCheck) return;
    AspectRatio = FPWidth != 0 ? FPHeight / FPWidth : 0;
    SetPhysicalWidth(FPWidth);
    SetActualWidth(FAWidth);
}

void TBitmapSettings::MmRadioClick() {
    Millimeters = true;
    ShowActualWidth();
    ShowActualHeight();
}

void TBitmapSettings::InRadioClick() {
    Millimeters = false;
    ShowActualWidth();
    ShowActualHeight();
}

// The text is stored before any test, so it matches the box even when it is no number. PWChanging
// then keeps the setter from replacing it.
void TBitmapSettings::PWidthEditChange(const std::string& Text) {
    PWidthText = Text;
    if (Setting || PWSetting) return;
    TImageGuard typing(PWChanging);
    if (int v = 0; ImageParseInt(Text, v)) SetPhysicalWidth(v);
}

void TBitmapSettings::PHeightEditChange(const std::string& Text) {
    PHeightText = Text;
    if (Setting || PHSetting) return;
    TImageGuard typing(PHChanging);
    if (int v = 0; ImageParseInt(Text, v)) SetPhysicalHeight(v);
}

void TBitmapSettings::AWidthEditChange(const std::string& Text) {
    AWidthText = Text;
    if (Setting || AWSetting) return;
    TImageGuard typing(AWChanging);
    if (double v = 0; ImageParseFloat(Text, v)) SetActualWidth(Millimeters ? v : v * ImageMmPerInch);
}

void TBitmapSettings::AHeightEditChange(const std::string& Text) {
    AHeightText = Text;
    if (Setting || AHSetting) return;
    TImageGuard typing(AHChanging);
    if (double v = 0; ImageParseFloat(Text, v)) SetActualHeight(Millimeters ? v : v * ImageMmPerInch);
}

// Takes whole numbers only, though the setter shows two decimals; a typed "96.5" stays in the box
// and moves nothing.
void TBitmapSettings::HDPIEditChange(const std::string& Text) {
    HDPIText = Text;
    if (Setting || HDPISetting) return;
    TImageGuard typing(HDPIChanging);
    if (int v = 0; ImageParseInt(Text, v)) SetHorizontalDPI(v);
}

// Picks the text, position, range and handler of one box, then goes through that handler, so a
// press has the same effects as typing the number.
void TBitmapSettings::UpDownClick(TUpDown Which, int Delta) {
    struct TBox {
        std::string& Text;
        int& Pos;
        int Low, High;
        void (TBitmapSettings::*Change)(const std::string&);
    };
    const TBox box = [&]() -> TBox {
        switch (Which) {
            case TUpDown::PWidth: return {PWidthText, PWidthPos, 1, 30000, &TBitmapSettings::PWidthEditChange};
            case TUpDown::PHeight: return {PHeightText, PHeightPos, 1, 30000, &TBitmapSettings::PHeightEditChange};
            case TUpDown::AWidth: return {AWidthText, AWidthPos, 1, 10000, &TBitmapSettings::AWidthEditChange};
            case TUpDown::AHeight: return {AHeightText, AHeightPos, 1, 10000, &TBitmapSettings::AHeightEditChange};
            case TUpDown::HDPI: return {HDPIText, HDPIPos, 0, 1200, &TBitmapSettings::HDPIEditChange};
            case TUpDown::VDPI: break;
        }
        return {VDPIText, VDPIPos, 0, 1200, &TBitmapSettings::VDPIEditChange};
    }();
    int from = box.Pos;
    // The position lags behind while the user types, so a whole number in the box wins. "12.7" is
    // not one: the position 13 counts, and a press up gives 14.
    if (int typed = 0; ImageParseInt(box.Text, typed)) from = typed;
    // Added as doubles, so a typed 2147483647 plus 1 does not overflow but ends at High.
    box.Pos = ImageClampPos(static_cast<double>(from) + Delta, box.Low, box.High);
    (this->*box.Change)(std::to_string(box.Pos));
}

void TBitmapSettings::VDPIEditChange(const std::string& Text) {
    VDPIText = Text;
    if (Setting || VDPISetting) return;
    TImageGuard typing(VDPIChanging);
    if (int v = 0; ImageParseInt(Text, v)) SetVerticalDPI(v);
}

// ---------------- the JPEG dialog ----------------

void TJpegSettings::UpdateWidthValues() {
    // Each line works out one quantity from the other two, unless it is fixed or its own setter is
    // running. With the default flags only the pixels are free: 300 dpi over 254 mm gives 3000. A
    // nested setter may already have changed the fields that the later lines read.
    if (!DPIFix && !HDPISetting && FAWidth > 0) SetHorizontalDPI(RoundEven(FPWidth / (FAWidth / ImageMmPerInch)));
    if (!PSizeFix && !PWSetting && FHDPI > 0) SetPhysicalWidth(RoundEven(FHDPI * FAWidth / ImageMmPerInch));
    if (!ASizeFix && !AWSetting && FHDPI > 0) SetActualWidth(FPWidth * ImageMmPerInch / FHDPI);
}

void TJpegSettings::UpdateHeightValues() {
    if (!DPIFix && !VDPISetting && FAHeight > 0) SetVerticalDPI(RoundEven(FPHeight / (FAHeight / ImageMmPerInch)));
    if (!PSizeFix && !PHSetting && FVDPI > 0) SetPhysicalHeight(RoundEven(FVDPI * FAHeight / ImageMmPerInch));
    if (!ASizeFix && !AHSetting && FVDPI > 0) SetActualHeight(FPHeight * ImageMmPerInch / FVDPI);
}

void TJpegSettings::SetPhysicalWidth(int Value) {
    if (PWSetting) return;
    TImageGuard guard(PWSetting);
    FPWidth = Value;
    if (!PWChanging) PWidthText = std::to_string(Value);
    UpdateWidthValues();
    // A width of 1001 at ratio 0.5 gives 500.5, rounded to 500. The way back, 500 / 0.5, would
    // make it 1000; PWSetting keeps the 1001.
    if (AspectCheck && AspectRatio > 0) SetPhysicalHeight(RoundEven(AspectRatio * FPWidth));
}

void TJpegSettings::SetPhysicalHeight(int Value) {
    if (PHSetting) return;
    TImageGuard guard(PHSetting);
    FPHeight = Value;
    if (!PHChanging) PHeightText = std::to_string(Value);
    UpdateHeightValues();
    if (AspectCheck && AspectRatio > 0) SetPhysicalWidth(RoundEven(FPHeight / AspectRatio));
}

void TJpegSettings::SetActualWidth(double Value) {
    if (AWSetting) return;
    TImageGuard guard(AWSetting);
    FAWidth = Value;
    // Without the leading zero, 12.7 mm shown in inches is ".5", and a size of 0 leaves the box
    // empty.
    if (!AWChanging) AWidthText = FormatTwoDecimals(Millimeters ? Value : Value / ImageMmPerInch, false);
    UpdateWidthValues();
    if (AspectCheck && AspectRatio > 0) SetActualHeight(AspectRatio * FAWidth);
}

void TJpegSettings::SetActualHeight(double Value) {
    if (AHSetting) return;
    TImageGuard guard(AHSetting);
    FAHeight = Value;
    if (!AHChanging) AHeightText = FormatTwoDecimals(Millimeters ? Value : Value / ImageMmPerInch, false);
    UpdateHeightValues();
    if (AspectCheck && AspectRatio > 0) SetActualWidth(FAHeight / AspectRatio);
}

void TJpegSettings::SetHorizontalDPI(int Value) {
    if (HDPISetting) return;
    TImageGuard guard(HDPISetting);
    FHDPI = Value;
    if (!HDPIChanging) HDPIText = std::to_string(Value);
    UpdateWidthValues();
    if (AspectCheck && AspectRatio > 0) SetVerticalDPI(RoundEven(FHDPI * DPIAspect));
}

void TJpegSettings::SetVerticalDPI(int Value) {
    if (VDPISetting) return;
    TImageGuard guard(VDPISetting);
    FVDPI = Value;
    if (!VDPIChanging) VDPIText = std::to_string(Value);
    UpdateHeightValues();
    // A zero ratio would divide by zero; the horizontal value then stays.
    if (AspectCheck && AspectRatio > 0 && DPIAspect > 0) SetHorizontalDPI(RoundEven(FVDPI / DPIAspect));
}

void TJpegSettings::FormShow() {
    // The casts keep integer division from turning 500 / 1000 into 0. Both ratios then hold until
    // the next FormShow.
    AspectRatio = FPWidth != 0 ? static_cast<double>(FPHeight) / FPWidth : 0;
    DPIAspect = FHDPI != 0 ? static_cast<double>(FVDPI) / FHDPI : 0;
    Setting = false;
}

// Takes no new ratio, unlike the bitmap dialog: the heights move to fit the one from FormShow,
// starting from the widths.
void TJpegSettings::AspectCheckClick() {
    if (!AspectCheck) return;
    SetPhysicalWidth(FPWidth);
    SetActualWidth(FAWidth);
}

void TJpegSettings::MmRadioClick() {
    Millimeters = true;
    UpdateWidthValues();
    UpdateHeightValues();
}

void TJpegSettings::InRadioClick() {
    Millimeters = false;
    UpdateWidthValues();
    UpdateHeightValues();
}

void TJpegSettings::PWidthEditChange(const std::string& Text) {
    PWidthText = Text;
    if (Setting || PWSetting) return;
    TImageGuard typing(PWChanging);
    if (int v = 0; ImageParseInt(Text, v)) SetPhysicalWidth(v);
}

void TJpegSettings::PHeightEditChange(const std::string& Text) {
    PHeightText = Text;
    if (Setting || PHSetting) return;
    TImageGuard typing(PHChanging);
    if (int v = 0; ImageParseInt(Text, v)) SetPhysicalHeight(v);
}

void TJpegSettings::AWidthEditChange(const std::string& Text) {
    AWidthText = Text;
    if (Setting || AWSetting) return;
    TImageGuard typing(AWChanging);
    if (double v = 0; ImageParseFloat(Text, v)) SetActualWidth(Millimeters ? v : v * ImageMmPerInch);
}

void TJpegSettings::AHeightEditChange(const std::string& Text) {
    AHeightText = Text;
    if (Setting || AHSetting) return;
    TImageGuard typing(AHChanging);
    if (double v = 0; ImageParseFloat(Text, v)) SetActualHeight(Millimeters ? v : v * ImageMmPerInch);
}

void TJpegSettings::HDPIEditChange(const std::string& Text) {
    HDPIText = Text;
    if (Setting || HDPISetting) return;
    TImageGuard typing(HDPIChanging);
    if (int v = 0; ImageParseInt(Text, v)) SetHorizontalDPI(v);
}

void TJpegSettings::VDPIEditChange(const std::string& Text) {
    VDPIText = Text;
    if (Setting || VDPISetting) return;
    TImageGuard typing(VDPIChanging);
    if (int v = 0; ImageParseInt(Text, v)) SetVerticalDPI(v);
}

void TJpegSettings::QualityTrackChange(int Position) {
    QualityPos = std::clamp(Position, 0, 100);
    if (QualityText != std::to_string(QualityPos)) QualityText = std::to_string(QualityPos);
}

// An empty box counts as quality 0 but stays empty, so the user can clear it and type anew. Other
// text is replaced by the number taken from it: "150" becomes "100", "abc" becomes "0" and "085"
// becomes "85".
void TJpegSettings::QualityEditChange(const std::string& Text) {
    QualityText = Text;
    int v = 0;
    if (!ImageParseInt(Text, v)) v = 0;
    const int pos = std::clamp(v, 0, 100);
    if (pos != QualityPos) QualityPos = pos;
    if (!QualityText.empty() && QualityText != std::to_string(QualityPos)) QualityText = std::to_string(QualityPos);
}

}  // namespace tarvik
