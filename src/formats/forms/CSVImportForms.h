// "Import features" (the CSV import window) and its "CSV column names" window, over the CSV
// import logic (TCSVImportDialogModel).
#pragma once

#include "formats/CSVImportDialog.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;

namespace tarvik {

class TImportActionsPage;
class TOrientationControls;

class TCSVColumnNamesForm : public QDialog {
public:
    explicit TCSVColumnNamesForm(QWidget* Parent);
    QPlainTextEdit* NamesEdit;
    QPushButton* CloseButton;
};

class TImportCSVFeaturesForm : public QDialog {
public:
    TImportCSVFeaturesForm(TCSVImportDialogModel& Model, QWidget* Parent);
    void ShowModel();
    void ReadModel();
    void ImportClicked();
    // "Specify own column names": opened once, then shown again, beside this window.
    void ShowColumnNames();

    QTabWidget* Pages;
    QLineEdit* FileEdit;
    QPushButton* BrowseButton;
    QComboBox *FieldDelimCombo, *TextDelimCombo, *DecimalCombo, *EncodingCombo;
    QListWidget* FieldsList;
    QLabel* ColumnNamesLink;
    QTableWidget* PreviewGrid;
    QLabel* PreviewLabel;
    QRadioButton *PointsRadio, *LinesRadio, *AttribsRadio;
    QRadioButton *ProjectedRadio, *DegreesRadio, *DMSRadio, *DMSFieldsRadio, *DMFieldsRadio;
    QGroupBox *CoordGroup, *FieldsGroup;
    QLabel *XLabel, *YLabel, *XAxisLabel, *YAxisLabel;
    QComboBox *XCombo, *YCombo;
    QCheckBox *WestCheck, *SouthCheck;
    TOrientationControls* Orientation;
    TImportActionsPage* Actions;
    QPushButton *ImportButton, *CancelButton, *ScheduleButton;
    TCSVColumnNamesForm* ColumnNames = nullptr;
    // The installed content viewer in place of the grid (none without one).
    QWidget* PreviewViewer = nullptr;

private:
    void PageChanged(int Index);
    TCSVImportDialogModel& FModel;
    int FLastPage = 0;
    bool FShowing = false;
    int FShownPreview = -1;
};

}  // namespace tarvik
