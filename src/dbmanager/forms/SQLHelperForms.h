// The small modal dialogs the result grids share: "Update column", "For each row, execute:",
// the commit-or-rollback question, the replace-table question ("Confirm") and the review list
// of entries that failed.
#pragma once

#include "data/FieldValues.h"
#include "dbmanager/ForEachSQL.h"
#include "dbmanager/SQLDialogHooks.h"
#include "dbmanager/UpdateColumn.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/Classes.h"

#include <QDialog>

#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace tarvik {

class IGridView;
class TSQLColumn;
class TSQLConnection;
class TSQLEditor;
class TSQLResult;

class TUpdateColumnForm : public QDialog {
public:
    explicit TUpdateColumnForm(QWidget* Parent = nullptr);

    TUpdateColumnLogic Logic;
    int AffectedRows() const { return Logic.AffectedRows; }

    QLabel* Label;
    QLineEdit* ValueEdit;
    QPlainTextEdit* SQLMemo;
    QPushButton* ExecuteButton;
    QPushButton* CancelButton;

    // Fills the edit and the label from the old value.
    void Prepare();
    void ValueChanged();
    // Runs the memo's statement; errors are shown and the dialog stays open.
    void ExecuteClick();
};

// At (Left, Top), kept on the screen; true when "Execute" changed rows and they were kept.
bool UpdateColumnDlg(int Left, int Top, TSQLColumn* Column, const std::string& ExtraFilter, PFieldValue FromValue);

class TCommitOrRollbackForm : public QDialog {
public:
    explicit TCommitOrRollbackForm(QWidget* Parent = nullptr);
    QLabel* Label;
    QPlainTextEdit* Memo;
    QPushButton* RollbackButton;
    QPushButton* CommitButton;
};

class TForEachSQLForm : public QDialog {
public:
    explicit TForEachSQLForm(QWidget* Parent = nullptr);

    TSQLResult* FromResult = nullptr;
    IGridView* Grid = nullptr;
    TForEachSQLLogic Logic;

    QComboBox* ConnectionCombo;
    TSQLEditor* SQLEdit;
    QCheckBox* RollbackCheck;
    QPushButton* RunButton;
    QPushButton* CancelButton;

    // Fills the controls from what was used last (called when shown).
    void Prepare();
    // Runs; errors that end the run are shown and the dialog stays open.
    void RunClick();

protected:
    void showEvent(QShowEvent* Event) override;

private:
    bool FPrepared = false;
};

class TQueryReplaceTableDlg : public QDialog {
public:
    explicit TQueryReplaceTableDlg(QWidget* Parent = nullptr);

    // The tables of the target database (the caller's).
    const TStrings* TableNames = nullptr;
    void SetTableName(const std::string& Name);
    std::string TableName() const;
    replacetable::TDupAction Action() const;

    QLabel* Label;
    QRadioButton* ReplaceRadio;
    QRadioButton* RenameRadio;
    QLineEdit* NameEdit;
    QPushButton* OKButton;
    QPushButton* CancelButton;

    void OKClick();

protected:
    void showEvent(QShowEvent* Event) override;
};

class TMergeErrorsForm : public QDialog {
public:
    explicit TMergeErrorsForm(QWidget* Parent = nullptr);
    QLabel* Label1;
    QPlainTextEdit* Memo1;
    QPushButton* RollbackButton;
    QPushButton* CommitButton;
};

// Installs these dialogs as the questions of the grids' logic.
void InstallSQLDialogForms();

}  // namespace tarvik
