// The windows of the older exchange-format imports: "Import feature file" (axis orientations
// and keys), the "MID table" / "NTF attributes" table window and the key-column pick list.
// Each shows its plain logic class and is installed as the import's hook.
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tarvik {

class TFEAOptionsLogic;
class TImportTableLogic;

class TFEAOptionsForm : public QDialog {
public:
    TFEAOptionsForm(TFEAOptionsLogic& Logic, QWidget* Parent = nullptr);
    // The lists and selections from the logic.
    void Refresh();

    QComboBox* HemisphereCombo;
    QComboBox* XCombo;
    QComboBox* YCombo;
    QCheckBox* ImportKeysCheck;
    QPushButton* Button1;
    QPushButton* Button2;

private:
    TFEAOptionsLogic& FLogic;
    bool FFilling = false;
};

// The window of both table dialogs; TMIDTableForm and TNTFTableForm name its two uses.
class TTableChoiceForm : public QDialog {
public:
    TTableChoiceForm(TImportTableLogic& Logic, const QString& Caption, QWidget* Parent = nullptr);
    void DatabaseComboDropDown();
    void BrowseBtnClick();
    void Button1Click();

    QCheckBox* ImportCheck;
    QComboBox* DatabaseCombo;
    QPushButton* BrowseBtn;
    QLineEdit* TableEdit;
    QPushButton* Button1;
    QPushButton* Button2;

private:
    void Take();
    TImportTableLogic& FLogic;
};

class TMIDTableForm : public TTableChoiceForm {
public:
    using TTableChoiceForm::TTableChoiceForm;
};
class TNTFTableForm : public TTableChoiceForm {
public:
    using TTableChoiceForm::TTableChoiceForm;
};

// Makes the feature-file, MID and NTF imports ask through these windows.
void InstallOldFormatForms();

}  // namespace tarvik
