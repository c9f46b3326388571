// The small dialogs that tie a feature class to a database table: "Connect to dataset" /
// "Create dataset", "Database synchronization", "Database storage", "Merge features" and the
// Oracle connections for discovering spatial tables. Their logic lives in
// dbmanager/FeatureDbDialogs; these windows only show it.
#pragma once

#include "app/CommonDialogs.h"
#include "dbmanager/FeatureDbDialogs.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QPushButton;

namespace tarvik {

class TGeoFeature;
class TGeoFeatures;
class TMapTable;
class TProject;

class TDatasetConnectForm : public TDialogBoxForm {
public:
    explicit TDatasetConnectForm(QWidget* Parent = nullptr);
    TDatasetConnectLogic Logic;
    // Shows the mode's controls and caption.
    void Prepare();
    QComboBox* DatabaseCombo;
    QPushButton* ConnectButton;
    QComboBox* TableCombo;
    QLineEdit* TableEdit;

    void accept() override;

private:
    void FillDatabases();
    void FillTables();
};

// The three schedule controls shared by the synchronisation and storage dialogs.
struct TScheduleControls {
    QRadioButton* StartupRadio = nullptr;
    QRadioButton* IntervalRadio = nullptr;
    QLineEdit* IntervalEdit = nullptr;
    QComboBox* IntervalCombo = nullptr;
    void Show(const TIntervalChoice& Choice);
    TIntervalChoice Read() const;
    void SetEnabled(bool Enabled);
};

class TDatabaseSyncForm : public TDialogBoxForm {
public:
    explicit TDatabaseSyncForm(QWidget* Parent = nullptr);
    TDatabaseSyncLogic Logic;
    void SetFeature(TGeoFeature& Feature);
    QCheckBox* SyncCheck;
    QComboBox* TableCombo;
    QPushButton* CreateTableButton;
    TScheduleControls Schedule;
    QCheckBox *ReloadCheck, *UploadCheck, *ChangesCheck;

    void accept() override;

private:
    void ShowState();
};

class TDatabaseStorageForm : public TDialogBoxForm {
public:
    explicit TDatabaseStorageForm(QWidget* Parent = nullptr);
    TDatabaseStorageLogic Logic;
    void SetFeature(TGeoFeature& Feature);
    QCheckBox* SyncCheck;
    QComboBox* TableCombo;
    QPushButton* CreateTableButton;
    TScheduleControls Schedule;
    QGroupBox* DataFormatRadios;
    QRadioButton* FormatRadio[3];
    QComboBox *GeometryCombo, *AngleCombo, *TextCombo;
    QCheckBox *KeepCopyCheck, *ReloadCheck, *UploadCheck;

    void accept() override;

private:
    void ShowState();
    void ShowFields();
    void EnableControls();
};

class TMergeFeaturesForm : public TDialogBoxForm {
public:
    explicit TMergeFeaturesForm(QWidget* Parent = nullptr);
    QComboBox* MatchFieldCombo;
    QCheckBox *AddNewCheck, *DeleteUnmatchedCheck, *OriginalIdCheck, *MergeAttributesCheck, *AddAttributeColsCheck;
    // The choices as the dialog shows them.
    TMergeFeaturesChoices Choices() const;
    // The match columns the caller offers, the first chosen.
    void SetMatchFields(const std::vector<std::string>& Fields);
};

class TOraSpatialConnectionForm : public QDialog {
public:
    explicit TOraSpatialConnectionForm(QWidget* Parent = nullptr);
    TOraSpatialConnectionLogic Logic;
    void SetFeatureGroup(TGeoFeatures* Group);
    QComboBox* DatabaseCombo;
    QPushButton* ConnectButton;
    QListWidget* LayersCheckList;
    QPushButton *SelectAllButton, *DeselectAllButton, *ImportButton, *CancelButton;

private:
    void ShowConnections();
    void ShowLayers();
};

// Shows the dataset dialog in create mode; the new linked table of the project on OK.
TMapTable* ConnectDatasetForm(TProject* Project);
// Shows the Oracle connections of the group modally.
void OraSpatialConnectionDlg(TGeoFeatures* Group);
// Installs the dialogs behind the feature classes' "Database synchronization" and "Database
// storage" commands and behind "Create table".
void InstallFeatureDbDialogs();

}  // namespace tarvik
