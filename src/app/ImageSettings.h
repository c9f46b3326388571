// What the bitmap and JPEG settings dialogs compute: the size of a map picture in pixels, its
// printed size (kept in millimetres, shown in millimetres or inches) and its resolution, each
// following the others as the user types. The forms only mirror these values and texts, so the
// relations are driven here without a window.
//
// Every quantity has two guards: one set while its setter runs (a setter reached again through
// the values that follow it does nothing, which ends the chain), one set while the user types
// into its box (the setter then leaves the box's text as typed).
#pragma once

#include <string>

namespace tarvik {

// A number with at most two decimals and no trailing zeros; LeadingZero false writes 0 as ""
// and 0.5 as ".5".
std::string FormatTwoDecimals(double Value, bool LeadingZero = true);
// Nearest integer, halves to the even neighbour.
int RoundEven(double Value);

class TBitmapSettings {
public:
    TBitmapSettings() = default;

    double PhysicalWidth() const { return FPWidth; }
    double PhysicalHeight() const { return FPHeight; }
    double ActualWidth() const { return FAWidth; }
    double ActualHeight() const { return FAHeight; }
    double HorizontalDPI() const { return FHDPI; }
    // With "Same values" the vertical resolution is the horizontal one.
    double VerticalDPI() const { return SameValues ? FHDPI : FVDPI; }
    void SetPhysicalWidth(double Value);
    void SetPhysicalHeight(double Value);
    void SetActualWidth(double Value);
    void SetActualHeight(double Value);
    void SetHorizontalDPI(double Value);
    void SetVerticalDPI(double Value);

    // The boxes as shown, and the up-down positions beside them.
    std::string PWidthText = "1", PHeightText = "1", AWidthText = "1", AHeightText = "1", HDPIText = "0",
                VDPIText = "0";
    int PWidthPos = 1, PHeightPos = 1, AWidthPos = 1, AHeightPos = 1, HDPIPos = 0, VDPIPos = 0;
    bool Millimeters = true;
    bool AspectCheck = true;
    bool SameValues = true;
    // True until the form is shown: typing is not taken before.
    bool Setting = true;
    double AspectRatio = 0;

    void FormShow();
    void AspectCheckClick();
    // The unit chosen: the printed size is shown again in it, nothing is recalculated.
    void MmRadioClick();
    void InRadioClick();
    // The user typed Text into a box; text that is no number is ignored.
    void PWidthEditChange(const std::string& Text);
    void PHeightEditChange(const std::string& Text);
    void AWidthEditChange(const std::string& Text);
    void AHeightEditChange(const std::string& Text);
    void HDPIEditChange(const std::string& Text);
    void VDPIEditChange(const std::string& Text);
    // An up-down button beside a box pressed: the whole number in the box (its last position
    // when the box holds none) moves by Delta within the box's range (pixels 1 to 30000, printed
    // size 1 to 10000 in the unit shown, resolution 0 to 1200) and is written into the box, which
    // then counts as typed.
    enum class TUpDown { PWidth, PHeight, AWidth, AHeight, HDPI, VDPI };
    void UpDownClick(TUpDown Which, int Delta);

private:
    void UpdateHorizontalDPI();
    void UpdateVerticalDPI();
    void UpdatePhysicalWidth();
    void UpdatePhysicalHeight();
    void ShowActualWidth();
    void ShowActualHeight();

    double FPWidth = 0, FPHeight = 0, FAWidth = 0, FAHeight = 0, FHDPI = 0, FVDPI = 0;
    bool PWSetting = false, PWChanging = false, PHSetting = false, PHChanging = false;
    bool AWSetting = false, AWChanging = false, AHSetting = false, AHChanging = false;
    bool HDPISetting = false, HDPIChanging = false, VDPISetting = false, VDPIChanging = false;
};

class TJpegSettings {
public:
    TJpegSettings() = default;

    int PhysicalWidth() const { return FPWidth; }
    int PhysicalHeight() const { return FPHeight; }
    double ActualWidth() const { return FAWidth; }
    double ActualHeight() const { return FAHeight; }
    int HorizontalDPI() const { return FHDPI; }
    int VerticalDPI() const { return FVDPI; }
    void SetPhysicalWidth(int Value);
    void SetPhysicalHeight(int Value);
    void SetActualWidth(double Value);
    void SetActualHeight(double Value);
    void SetHorizontalDPI(int Value);
    void SetVerticalDPI(int Value);
    int Quality() const { return QualityPos; }
    bool Progressive() const { return ProgressiveCheck; }
    int SubSampling() const { return SubSamplingIndex; }
    bool WorldFile() const { return WorldFileCheck; }

    std::string PWidthText, PHeightText, AWidthText, AHeightText, HDPIText, VDPIText;
    bool Millimeters = true;
    bool PSizeFix = false, ASizeFix = true, DPIFix = true;
    bool AspectCheck = true;
    int QualityPos = 85;
    std::string QualityText = "85";
    bool ProgressiveCheck = false;
    // "None", "4:1:1", "4:2:2".
    int SubSamplingIndex = 0;
    bool WorldFileCheck = false;
    bool Setting = true;
    double AspectRatio = 0;
    double DPIAspect = 0;

    void FormShow();
    void AspectCheckClick();
    void MmRadioClick();
    void InRadioClick();
    void PWidthEditChange(const std::string& Text);
    void PHeightEditChange(const std::string& Text);
    void AWidthEditChange(const std::string& Text);
    void AHeightEditChange(const std::string& Text);
    void HDPIEditChange(const std::string& Text);
    void VDPIEditChange(const std::string& Text);
    // The track bar moved to Position (kept within 0 to 100).
    void QualityTrackChange(int Position);
    void QualityEditChange(const std::string& Text);

private:
    void UpdateWidthValues();
    void UpdateHeightValues();

    int FPWidth = 0, FPHeight = 0, FHDPI = 0, FVDPI = 0;
    double FAWidth = 0, FAHeight = 0;
    bool PWSetting = false, PWChanging = false, PHSetting = false, PHChanging = false;
    bool AWSetting = false, AWChanging = false, AHSetting = false, AHChanging = false;
    bool HDPISetting = false, HDPIChanging = false, VDPISetting = false, VDPIChanging = false;
};

}  // namespace tarvik
