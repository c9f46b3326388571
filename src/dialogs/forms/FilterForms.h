// The windows of the filter builder: the builder panel of clickable word rows, the filter wizard
// around it (builder, SQL text, test run), the plain filter dialog, and the SQL editor with
// syntax colouring they and the table dialog share.
#pragma once

#include "dialogs/FilterBuilder.h"

#include <QDialog>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QScrollArea;
class QTabWidget;
class QTableWidget;

namespace tarvik {

class TMapTable;

// The program's SQL editor (TSQLEditor).
QPlainTextEdit* NewSQLEditor(QWidget* Parent = nullptr);

// Where the builder panel opens on its own: its top-left corner at the cursor, moved back onto
// the screen so that its bottom stays at least 32 pixels above the screen's bottom.
QPoint BuilderPanelPlace(const QPoint& Cursor, const QSize& Size, const QRect& Screen);

class TBuildFilterDockForm : public QWidget {
public:
    explicit TBuildFilterDockForm(QWidget* Parent = nullptr);
    TFilterBuilderModel& Model() { return FModel; }
    void SetColumns(const TDataColumns* Columns, TSQLConnection* Connection, const std::string& TableName);
    void SetQuery(const TQueryItem* Tree);
    TQueryItem* Query() const { return FModel.Query(); }
    std::function<void()> OnChange;

    // The shared measures: the gap between words and the row height.
    int Gap() const { return FGap; }
    int RowHeight() const { return FRowHeight; }
    // The word labels of each row, in row order (for the host and tests).
    const std::vector<std::vector<QLabel*>>& RowLabels() const { return FRowLabels; }
    // A click on word Word of row Row, as the mouse gives it.
    void WordClicked(int Row, int Word, bool RightButton);
    QScrollArea* ScrollBox = nullptr;
    QComboBox* ValueBox = nullptr;

    // Menus are shown through this; tests answer with an index (-1: none chosen).
    std::function<int(const std::vector<std::vector<std::string>>& Columns, QWidget* Below)> ChooseFromMenu;

private:
    void Rebuild();
    void Changed();
    void ShowValueBox(QLabel* Word);

    TFilterBuilderModel FModel;
    QWidget* FContent = nullptr;
    std::vector<std::vector<QLabel*>> FRowLabels;
    std::vector<TFilterRow> FRows;
    TQueryItem* FCallingItem = nullptr;
    int FCallingValue = 0;
    int FGap = 0, FRowHeight = 0;
};

class TBuildFilterForm : public QDialog {
public:
    explicit TBuildFilterForm(QWidget* Parent = nullptr);
    TFilterWizardModel& Model() { return *FModel; }
    void SetMapTable(TMapTable* Table) { FModel->MapTable = Table; }
    void SetColumns(const TDataColumns* Columns, TSQLConnection* Connection, const std::string& TableName);
    void SetQuery(const TQueryItem* Tree);
    void SetFilter(const std::string& Text);
    std::string Filter() const { return FModel->Filter(); }
    TQueryItem* Query() const { return Builder->Query(); }

    TBuildFilterDockForm* Builder = nullptr;
    QTabWidget* Pages = nullptr;
    QPlainTextEdit* TextEdit = nullptr;
    QTableWidget* Grid = nullptr;
    // Asked before a hand-edited text is replaced by the tree's; true to replace.
    std::function<bool()> AskRegenerate;
    void RunTest();

private:
    std::unique_ptr<TFilterWizardModel> FModel;
    bool FShowingText = false;
};

// Shows the wizard over Table's linked statement, its filter tree and its filter; on OK the
// table's tree and text are replaced. Text receives the new filter. True on OK.
bool BuildTableFilterDlg(TMapTable* Table, std::string& Text);

class TFilterForm : public QDialog {
public:
    explicit TFilterForm(QWidget* Parent = nullptr);
    void SetTable(TMapTable* Table);
    void SetFilter(const std::string& Text);
    std::string Filter() const;
    QPlainTextEdit* Memo = nullptr;

private:
    TMapTable* FMapTable = nullptr;
};

}  // namespace tarvik
