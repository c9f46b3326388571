// The "SQL Builder": connection, table, columns, a filter built with the filter builder, and
// the statement they make, which the user may override by hand.
#pragma once

#include "dbmanager/SQLBuilder.h"
#include "dialogs/forms/SQLFormHooks.h"

#include <QWidget>

#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace tarvik {

class TBuildFilterDockForm;
class TMapDatabase;
class TProject;
class TSQLEditor;

class TSQLBuilderForm : public QWidget, public ISQLBuilder {
public:
    explicit TSQLBuilderForm(QWidget* Parent = nullptr);
    ~TSQLBuilderForm() override;

    QWidget* Widget() override { return this; }
    void SetSQL(TSQL* Sql) override;
    bool GetValues() override;
    std::string Text() const override;

    TSQLBuilderModel& Model() { return FModel; }
    // Choosing an entry of the connection list (the last is "[Manage connections...]").
    void ChooseConnection(int Index);
    void ChooseTable(const std::string& Table);
    void ClickColumn(int Index);
    void SelectStar();
    void SelectAll();
    // "Override" or "Reset".
    void ToggleOverride();

    TMapDatabase* Db = nullptr;
    TSQL* FSQL = nullptr;
    TProject* Project = nullptr;
    int CurOff = 0;
    TBuildFilterDockForm* FilterForm = nullptr;
    QComboBox* ConnectionCombo = nullptr;
    QComboBox* TableCombo = nullptr;
    QListWidget* ColumnList = nullptr;
    QLabel *SelectStarLink = nullptr, *SelectAllLink = nullptr;
    TSQLEditor* Editor = nullptr;
    QPushButton* OverrideButton = nullptr;

private:
    void FillConnections();
    void SelectConnectionText(const std::string& Text);
    void ShowColumns();
    void ShowText();
    void ShowMode();
    void Changed();

    TSQLBuilderModel FModel;
    std::vector<std::pair<std::string, TMapDatabase*>> FEntries;
    bool FLoading = false;
};

}  // namespace tarvik
