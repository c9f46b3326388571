// The "CSV format" dialog: the delimiter, quote, decimal, encoding, BOM and line-end settings of
// every CSV the program writes.
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QPushButton;

namespace tarvik {

class TCSVFormatForm : public QDialog {
public:
    explicit TCSVFormatForm(QWidget* Parent = nullptr);

    QComboBox* CommaCombo;
    QComboBox* QuoteCombo;
    QComboBox* DecimalCombo;
    QComboBox* EncodingCombo;
    QCheckBox* BOMCheck;
    QComboBox* LineEndCombo;
    QPushButton* OKButton;
    QPushButton* CancelButton;

    // Fills the controls from the current settings.
    void LoadSettings();
    void EncodingChanged();
    // Stores the controls into the settings and the registry, and closes.
    void OKClick();
};

// Shows the dialog modally at the mouse cursor.
void CSVFormatDlg();

}  // namespace tarvik
