// The options of a KML export, asked per feature class: one placemark per class or per
// entity, what names the placemarks, which fields fill the attribute balloon, hover
// highlighting and opening the file afterwards. The answers are remembered for the program's
// run (KMLExportAnswers).
#pragma once

#include "formats/KML.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace tarvik {

class TKMLExportForm : public QDialog {
public:
    explicit TKMLExportForm(QWidget* parent = nullptr);

    // Prepares the dialog for one class from the remembered answers.
    void SetFeatureClass(TGeoFeature* Value);
    // The options the dialog's controls give; OK stores them as the remembered answers.
    void ReadOptions(TKMLExportOptions& Options) const;
    void StoreAnswers() const;

    QGroupBox* OptionsGroup;
    QRadioButton* SinglePlacemarkRadio;
    QRadioButton* IdentifiableRadio;
    QGroupBox* LabelGroup;
    QRadioButton* NoneRadio;
    QRadioButton* LabelRadio;
    QRadioButton* AttributeRadio;
    QComboBox* TableCombo;
    QComboBox* FieldCombo;
    QGroupBox* BalloonGroup;
    QComboBox* AttributesTableCombo;
    QListWidget* FieldCheckList;
    QCheckBox* OpenCheck;
    QCheckBox* HoverCheck;
    QPushButton* OKButton;
    QPushButton* CancelButton;

private:
    void TableChanged();
    void AttributesTableChanged();
    void PlacemarkChoiceChanged();
    TGeoFeature* FFeature = nullptr;
    TKMLTableChoices FChoices;
};

// Makes the export ask its options through TKMLExportForm.
void InstallKMLExportDialog();

}  // namespace tarvik
