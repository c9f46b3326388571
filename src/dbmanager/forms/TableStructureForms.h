// The structure page of a table (its columns with their metadata, edited in place and through
// the popup menus), the "Add column to table" dialog and the "Restructure table" dialog, and the
// routines other windows open them through.
#pragma once

#include "dbmanager/TableStructure.h"

#include <QDialog>
#include <QWidget>

#include <memory>
#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace tarvik {

class TSQLConnection;
class TSQLTable;

class TAddColumnForm : public QDialog {
public:
    TAddColumnForm(QWidget* Owner, TSQLTable& ATable);
    ~TAddColumnForm() override;
    TAddColumnLogic Logic;

private:
    void Show();
    QLineEdit* NameEdit;
    QComboBox* TypeBox;
    QComboBox* DeclarationBox;
    QComboBox* DefaultBox;
    QPlainTextEdit* Memo;
    QPushButton* AddButton;
};

class TRestructureTableForm : public QDialog {
public:
    TRestructureTableForm(QWidget* Owner, TSQLTable& ATable);
    ~TRestructureTableForm() override;
    TRestructureLogic Logic;
    // Fills the controls from the logic (after LoadColumns).
    void LoadColumns();

private:
    void Show();
    QLineEdit* TableNameEdit;
    QListWidget* ColumnList;
    QLineEdit* NameEdit;
    QComboBox* TypeBox;
    QComboBox* DeclarationBox;
    QComboBox* DefaultBox;
    QCheckBox* PrimaryBox;
    QCheckBox* RequiredBox;
    QCheckBox* IndexedBox;
    QCheckBox* UniqueBox;
    QPushButton* AddButton;
    QPushButton* UpdateButton;
    QPushButton* RemoveButton;
    QPushButton* ExecuteButton;
    QPlainTextEdit* Memo;
    bool FShowing = false;
};

class TTableStructureForm : public QWidget {
public:
    explicit TTableStructureForm(QWidget* Parent = nullptr);
    void LoadTableStructure(TSQLTable* ATable);
    TSQLTable* Table = nullptr;

private:
    void Popup(const QPoint& At);
    QTableWidget* Grid;
    bool FLoading = false;
};

// The add-column dialog with its top-left corner at the screen point (inside the work area);
// the new column's name, or empty when cancelled.
std::string AddColumnDlg(int X, int Y, TSQLTable& Table);
// The same dialog beside a button of Form (the form slides aside when there is no room).
std::string AddColumnDlgBeside(QWidget* Form, QWidget* Button, TSQLTable& Table);
// A new table through "Create table"; null when cancelled.
TSQLTable* CreateTableDlg(TSQLConnection& Connection);

}  // namespace tarvik
