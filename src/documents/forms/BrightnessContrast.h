// The dialog that adjusts a viewer's brightness and contrast while it is open.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;
class QSlider;

namespace tarvik {

class TBrightnessContrastForm : public QDialog {
public:
    explicit TBrightnessContrastForm(QWidget* Owner);

    // Each track bar's position times 4 in its edit, "+" before positive values.
    void UpdateEdits();

    QSlider* BrightnessBar;
    QSlider* ContrastBar;
    QLineEdit* BrightnessEdit;
    QLineEdit* ContrastEdit;
    QPushButton* ApplyButton;
    QPushButton* CancelButton;
};

}  // namespace tarvik
