// "Import shapefile" and "Multiple shapefile import": the windows over the shapefile import
// logic (TShpImportDialogModel, TMultiShapefilesModel).
#pragma once

#include "formats/ImportDialogs.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTableWidget;

namespace tarvik {

class TImportActionsPage;
class TOrientationControls;

class TMultiShapefilesForm : public QDialog {
public:
    TMultiShapefilesForm(TMultiShapefilesModel& Model, QWidget* Parent);
    void ShowModel();

    QListWidget* FileList;
    QLabel* AttributesLabel;
    QListWidget* AttributesList;
    QPushButton *AddButton, *ClearButton, *DeleteButton, *AttributesButton, *SearchButton, *CloseButton;

protected:
    void showEvent(QShowEvent* Event) override;

private:
    void Search();
    TMultiShapefilesModel& FModel;
};

class TImportShpFeaturesForm : public QDialog {
public:
    TImportShpFeaturesForm(TShpImportDialogModel& Model, QWidget* Parent);
    void ShowModel();
    void ReadModel();
    // The Import button: stays open when the logic says so.
    void ImportClicked();

    QTabWidget* Pages;
    QWidget *SourcePage, *PreviewPage, *ReprojectPage;
    QLineEdit* FileEdit;
    QPushButton *BrowseButton, *MultipleButton;
    QListWidget* AttributesList;
    TOrientationControls* Orientation;
    QComboBox* EncodingCombo;
    QTableWidget* PreviewGrid;
    QLabel* PreviewLabel;
    TImportActionsPage* Actions;
    QCheckBox* ReprojectCheck;
    QLabel* SecondaryLabel;
    QPushButton *ChooseSystemButton, *ImportButton, *CancelButton, *ScheduleButton;
    // The installed .dbf viewer in place of the grid (none without one).
    QWidget* PreviewViewer = nullptr;

private:
    void ShowReprojectPage();
    TShpImportDialogModel& FModel;
    TMultiShapefilesForm* FMulti = nullptr;
    int FLastPage = 0;
};

}  // namespace tarvik
