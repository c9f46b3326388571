// The windows of the feature-class dialogs of both stores and of the network dialog, and the
// hooks that make them the dialogs of every feature class.
#pragma once

#include "dialogs/FeatureClassDialogs.h"

#include <QDialog>

#include <array>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace tarvik {

class TMapTable;

class TFeatureClassPropertiesForm : public QDialog {
public:
    explicit TFeatureClassPropertiesForm(bool DatabaseForm, QWidget* Parent = nullptr);
    void SetGeoFeature(TGeoFeature* Feature);
    TFeatureClassDialogModel Model;

    QLineEdit *NameEdit = nullptr, *StyleEdit = nullptr, *SourceEdit = nullptr;
    QPlainTextEdit* SourceMemo = nullptr;
    QComboBox* TypeCombo = nullptr;
    QCheckBox *TempFeatureCheck = nullptr, *TempEntitiesCheck = nullptr;
    std::array<QCheckBox*, 4> AllowedChecks{};
    QLabel* CountLabel = nullptr;
    QPushButton *StyleBtn = nullptr, *OkBtn = nullptr;

private:
    void OkBtnClick();
    bool FDatabaseForm;
};

class TNetworkPropertiesForm : public QDialog {
public:
    explicit TNetworkPropertiesForm(QWidget* Parent = nullptr);
    void SetFeature(TGeoFeature* Feature);
    TNetworkDialogModel Model;

    QLineEdit* MinDistEdit = nullptr;
    QLabel* UnitsLabel = nullptr;
    QComboBox* TablesCombo = nullptr;
    QPushButton* CreateTableBtn = nullptr;
    std::array<QComboBox*, 7> FieldCombos{};
    QRadioButton *UnidirectionalCheck = nullptr, *BidirectionalCheck = nullptr;
    QCheckBox *AllowOnewayCheck = nullptr, *SupernodesCheck = nullptr, *MaintainDirectionsCheck = nullptr,
              *AllowIntersectCheck = nullptr, *WarnIntersectCheck = nullptr, *AllowDisjointCheck = nullptr,
              *WarnOrphansCheck = nullptr, *RegenTopoCheck = nullptr, *ScanErrorsCheck = nullptr;
    void OKBtnClick();
    void CreateTableBtnClick();
    // Choosing a topology table, or the kind of links, changes nothing else.
    void TablesComboChange() {}
    void BidirectionalCheckClick();
    void UnidirectionalCheckClick();

    // The choices as the caller reads them: the distance box (0 when it is no number), the
    // table chosen in "Topology table:" (null for none) and the texts of the seven field lists.
    double MinDist() const;
    TMapTable* TopoTable() const;
    std::string FromNodeFieldName() const { return FieldText(0); }
    std::string ToNodeFieldName() const { return FieldText(1); }
    std::string ThruLinkFieldName() const { return FieldText(2); }
    std::string DistanceFieldName() const { return FieldText(3); }
    std::string StartDirFieldName() const { return FieldText(4); }
    std::string EndDirFieldName() const { return FieldText(5); }
    std::string ForwardFieldName() const { return FieldText(6); }

private:
    void ReadControls();
    std::string FieldText(size_t Index) const;
};

// Shows the network dialog for Feature and, on OK, makes its "Links" and "Nodes" classes.
void NetworkPropertiesDlg(TGeoFeature* Feature);
void InstallFeatureClassDialogs();

}  // namespace tarvik
