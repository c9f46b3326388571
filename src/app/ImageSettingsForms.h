// The "Bitmap settings" and "JPEG settings" dialogs over the settings of ImageSettings.h: every
// user change goes to the settings, and every box is shown again from them afterwards.
#pragma once

#include "app/ImageSettings.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QSlider;

namespace tarvik {

class TBitmapSettingsForm : public QDialog {
public:
    explicit TBitmapSettingsForm(QWidget* Parent = nullptr);
    TBitmapSettings& Settings() { return FSettings; }
    // The boxes shown again from the settings.
    void ShowValues();
    QLineEdit* PWidthEdit = nullptr;
    QLineEdit* PHeightEdit = nullptr;
    QLineEdit* AWidthEdit = nullptr;
    QLineEdit* AHeightEdit = nullptr;
    QLineEdit* HDPIEdit = nullptr;
    QLineEdit* VDPIEdit = nullptr;
    QRadioButton* MmRadio = nullptr;
    QRadioButton* InRadio = nullptr;
    QCheckBox* AspectCheck = nullptr;
    QCheckBox* SameValuesCheck = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    TBitmapSettings FSettings;
};

class TJpegSettingsForm : public QDialog {
public:
    explicit TJpegSettingsForm(QWidget* Parent = nullptr);
    TJpegSettings& Settings() { return FSettings; }
    void ShowValues();
    QLineEdit* PWidthEdit = nullptr;
    QLineEdit* PHeightEdit = nullptr;
    QLineEdit* AWidthEdit = nullptr;
    QLineEdit* AHeightEdit = nullptr;
    QLineEdit* HDPIEdit = nullptr;
    QLineEdit* VDPIEdit = nullptr;
    QCheckBox* PSizeFixCheck = nullptr;
    QCheckBox* ASizeFixCheck = nullptr;
    QCheckBox* DPIFixCheck = nullptr;
    QRadioButton* MmRadio = nullptr;
    QRadioButton* InRadio = nullptr;
    QCheckBox* AspectCheck = nullptr;
    QSlider* QualityTrack = nullptr;
    QLineEdit* QualityEdit = nullptr;
    QCheckBox* ProgressiveCheck = nullptr;
    QComboBox* SubSamplingCombo = nullptr;
    QCheckBox* WorldFileCheck = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    TJpegSettings FSettings;
};

}  // namespace tarvik
