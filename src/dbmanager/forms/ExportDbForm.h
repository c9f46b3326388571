// "Export to database": where a feature class's features go (connection, table, geometry
// format, attributes), stored in its ScheduledDbExport settings and run through them.
#pragma once

#include <QDialog>

#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace tarvik {

class TGeoFeature;
class TMapDatabase;
class TScheduledDbExport;

class TExportFeaturesDbForm : public QDialog {
public:
    explicit TExportFeaturesDbForm(QWidget* Parent = nullptr);
    void SetFeature(TGeoFeature* Feature);
    void SetSettings(TScheduledDbExport* Settings);
    void ChooseConnection(int Index);
    // "Export": stores the settings and runs them unless DontRun; stays open on an error.
    void Export();
    void Schedule();
    void ViewAttributes();

    bool DontRun = false;
    TMapDatabase* Database = nullptr;
    QComboBox* ConnectionCombo = nullptr;
    QComboBox* TableCombo = nullptr;
    QRadioButton *XYRadio = nullptr, *WKBRadio = nullptr, *ShapeRadio = nullptr;
    QListWidget* AttributeList = nullptr;
    QPushButton *ExportButton = nullptr, *ScheduleButton = nullptr;

private:
    TGeoFeature* FFeature = nullptr;
    TScheduledDbExport* FSettings = nullptr;
    std::vector<std::pair<std::string, TMapDatabase*>> FEntries;
};

// Opens the dialog on the class's export settings; true when it exported (or stored with
// DontRun).
bool ExportFeaturesDbDlg(TGeoFeature* Feature, bool DontRun = false);

}  // namespace tarvik
