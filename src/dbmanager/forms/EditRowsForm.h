// The "Edit rows" window: one labelled field per column of the caller's result set, the tool bar
// that walks, inserts, deletes, saves and undoes, and the status line. The rules live in
// TEditRowsLogic; this window shows them.
#pragma once

#include "dbmanager/RowEditor.h"

#include <QDialog>

#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTableView;

namespace tarvik {

class TSQLResult;

// A table view as the row editor drives it.
class TRowEditorTableGrid final : public IRowEditorGrid {
public:
    explicit TRowEditorTableGrid(QTableView* View) : FView(View) {}
    std::vector<int64_t> SelectedRows() const override;
    int FocusedColumn() const override;
    int64_t FocusedRow() const override;
    void FocusRow(int64_t Row, bool Select) override;
    void RepaintFocused() override;

private:
    QTableView* FView;
};

class TEditRowsForm : public QDialog {
public:
    TEditRowsForm(QWidget* Owner, TSQLResult& AResultSet, QTableView* AContentGrid, bool AInserting);
    ~TEditRowsForm() override;

    TEditRowsLogic& Logic() { return *FLogic; }

protected:
    void done(int Result) override;

private:
    void BuildFields();
    void ShowValues();
    void UpdateStatus();

    std::unique_ptr<TRowEditorTableGrid> FGrid;
    std::unique_ptr<TEditRowsLogic> FLogic;
    QWidget* FieldsPanel = nullptr;
    QAction* SaveAction = nullptr;
    QAction* UndoAction = nullptr;
    QLabel* StatusLabel = nullptr;
    struct TFieldControls {
        QCheckBox* Check = nullptr;
        QLineEdit* Edit = nullptr;
        QComboBox* Combo = nullptr;
    };
    std::vector<TFieldControls> Controls;
};

}  // namespace tarvik
