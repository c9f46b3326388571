// "Shapefile options" and "CSV options": the windows over the export options logic, and the
// installation of every import and export window of this folder's shapefile and CSV logic.
#pragma once

#include "formats/ExportOptionsDialogs.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace tarvik {

class TShpExpOptionsForm : public QDialog {
public:
    TShpExpOptionsForm(TShpExportOptionsModel& Model, QWidget* Parent);
    void ShowModel();
    void ReadModel();
    void ExportClicked();

    QLineEdit* FileEdit;
    QPushButton* BrowseButton;
    QCheckBox* AppendCheck;
    QListWidget* FieldsList;
    QComboBox* DetailCombo;
    QPushButton *ExportButton, *CancelButton, *ScheduleButton;

private:
    TShpExportOptionsModel& FModel;
};

class TCSVExportOptionsForm : public QDialog {
public:
    TCSVExportOptionsForm(TCSVExportOptionsModel& Model, QWidget* Parent);
    void ShowModel();
    void ReadModel();
    void ExportClicked();

    QLineEdit* FileEdit;
    QPushButton* BrowseButton;
    QListWidget* FieldsList;
    QComboBox *FieldDelimCombo, *TextDelimCombo, *DecimalCombo, *EncodingCombo;
    QRadioButton *PointsRadio, *AllCoordsRadio;
    QPushButton *ExportButton, *CancelButton, *ScheduleButton;

private:
    TCSVExportOptionsModel& FModel;
};

// The shapefile and CSV import windows and the export options become the windows the import
// and export commands show.
void InstallImportExportForms();

}  // namespace tarvik
