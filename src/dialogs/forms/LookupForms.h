// The windows of the custom lookup dialog, the lookup menu of the column grids and the docked
// grid of an SQL result's columns.
#pragma once

#include "dialogs/LookupDialogs.h"

#include <QDialog>
#include <QWidget>

#include <array>

class QComboBox;
class QPlainTextEdit;
class QRadioButton;
class QStackedWidget;
class QTableWidget;

namespace tarvik {

class TCustomLookupForm : public QDialog {
public:
    explicit TCustomLookupForm(QWidget* Parent = nullptr);
    void SetTable(TMapTable* Table) { Model.SetTable(Table); }
    // Fills the dialog; the connection's errors are raised.
    void SetField(TMapTableField* Field);
    TCustomLookupModel Model;

    std::array<QRadioButton*, 4> ChoiceButtons{};
    QStackedWidget* Panels = nullptr;
    QComboBox *TableCombo = nullptr, *KeyCombo = nullptr, *ResultCombo = nullptr, *OrderCombo = nullptr;
    QPlainTextEdit* SQLMemo = nullptr;
    QTableWidget* ListGrid = nullptr;
    // Reads the controls into the model and writes the field (the OK button's work).
    void OkClick();

private:
    void ShowChoice();
    void FillColumnCombos();
    void FillListGrid();
    bool FFilling = false;
};

// Opens the lookup menu of Connection at the mouse and answers the chosen item (a copy), or
// false when dismissed.
bool PopupLookupMenu(TSQLConnection* Connection, TLookupMenuItem& Chosen);
// "Custom..." for Field (Table gives the connection; may be null); true on OK.
bool CustomLookupDlg(TMapTable* Table, TMapTableField* Field);

class TSQLColumnsForm : public QWidget {
public:
    explicit TSQLColumnsForm(QWidget* Parent = nullptr);
    void SetResult(TMapTable* Table, TSQLResult* Result);
    TSQLColumnsModel Model;
    QTableWidget* Grid = nullptr;
    void Refresh();

private:
    bool FFilling = false;
};

}  // namespace tarvik
