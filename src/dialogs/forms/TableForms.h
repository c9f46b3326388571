// The window of the linked-table dialog over its model, the additional-SQL dialog, and the hook
// that makes it the dialog of every linked table.
#pragma once

#include "dialogs/TableDialog.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;

namespace tarvik {

class TAddSQLForm : public QDialog {
public:
    explicit TAddSQLForm(QWidget* Parent = nullptr);
    QPlainTextEdit *PreSQLMemo = nullptr, *PostSQLMemo = nullptr;
};

class TTablePropertiesForm : public QDialog {
public:
    explicit TTablePropertiesForm(QWidget* Parent = nullptr);
    void SetMapTable(TMapTable* Table);
    TTablePropertiesModel Model;

    QTabWidget* Pages = nullptr;
    std::array<QWidget*, TTablePropertiesModel::tpPageCount> PageWidgets{};
    // General
    QLineEdit* NameEdit = nullptr;
    QComboBox *DatabaseCombo = nullptr, *TableCombo = nullptr, *ModuleCombo = nullptr, *HandlerCombo = nullptr;
    QPushButton *ConnectBtn = nullptr, *NewBtn = nullptr;
    std::array<QRadioButton*, 4> KindButtons{};
    QCheckBox *HandlerCheck = nullptr, *HiddenCheck = nullptr, *DisableDeletesCheck = nullptr,
              *ReadOnlyCheck = nullptr, *ShowIfQueryCheck = nullptr, *QueryFilterCheck = nullptr;
    // SQL
    QPlainTextEdit *UnlinkedMemo = nullptr, *LinkedMemo = nullptr;
    QComboBox* IndexFieldCombo = nullptr;
    QPushButton* AdditionalBtn = nullptr;
    // Master-detail
    QLineEdit *MasterEdit = nullptr, *DetailIndexEdit = nullptr;
    QPushButton *MasterBtn = nullptr, *DetailIndexBtn = nullptr;
    QComboBox* LinkTypeCombo = nullptr;
    // Filter
    QPlainTextEdit* FilterEditor = nullptr;
    QPushButton* BuildBtn = nullptr;
    // Map link
    QLineEdit *FeatureEdit = nullptr, *KeyFieldEdit = nullptr, *ViewEdit = nullptr, *DisplayEdit = nullptr,
              *LinkedFieldEdit = nullptr;
    QCheckBox* ActivateViewCheck = nullptr;
    // Test
    QCheckBox *LimitCheck = nullptr, *LookupValuesCheck = nullptr;
    QLineEdit* LimitEdit = nullptr;
    QTableWidget* ResultGrid = nullptr;
    // Columns
    QTableWidget* ColumnsGrid = nullptr;

    // Reads every control into the model / shows the model in every control.
    void ReadControls();
    void ShowModel();
    void ShowResult();
    void ShowColumns();
    void OkBtnClick();

private:
    void PageChanging(int Index);
    bool FFilling = false;
    int FPreviousPage = 0;
};

void InstallTableDialogs();

}  // namespace tarvik
