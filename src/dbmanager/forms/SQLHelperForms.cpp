/*
 * Builds the modal dialogs that change a column value, run a statement for each row, ask for
 * commit or rollback, and settle a table name clash. The widgets hold little logic: they hand the
 * edited text to a Logic object or a plain function and show what comes back. A click that does
 * work closes its dialog only on success, so a failed statement can be corrected and run again.
 * Inputs such as Logic.Column, FromResult and TableNames must be set before Prepare, the first
 * show or SetTableName reads them. InstallSQLDialogForms wraps three of the dialogs in callbacks
 * for code that has no widgets.
 */
#include "dbmanager/forms/SQLHelperForms.h"

#include "data/SQLConnection.h"
#include "data/SQLTables.h"
#include "dialogs/forms/SQLEditor.h"
#include "platform/gui/QtServices.h"
#include "platform/rtl/InstalledHooks.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace tarvik {

namespace {

// A cancel by the user is not reported.
void ShowSQLFormError(const std::exception& E) {
    // The cast is done on a pointer so that a mismatch gives null; a cast to a reference would
    // throw instead.
    if (!dynamic_cast<const EAbort*>(&E)) UIServices().ShowException(E.what());
}

// The button has no parent at first. The dialog becomes its owner when the constructor adds Row to
// the dialog's layout, so a row must not be left out of it.
QPushButton* AddSQLFormButton(QHBoxLayout* Row, const char* Caption) {
    auto* button = new QPushButton(Caption);
    Row->addWidget(button);
    return button;
}

}  // namespace

// ---- update column ----

TUpdateColumnForm::TUpdateColumnForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Update column");
    auto* layout = new QVBoxLayout(this);
    Label = new QLabel;
    ValueEdit = new QLineEdit;
    SQLMemo = new QPlainTextEdit;
    SQLMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(Label);
    layout->addWidget(ValueEdit);
    layout->addWidget(SQLMemo);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    ExecuteButton = AddSQLFormButton(buttons, "Execute");
    ExecuteButton->setDefault(true);
    CancelButton = AddSQLFormButton(buttons, "Cancel");
    layout->addLayout(buttons);
    // The memo starts empty, so there is nothing to run yet. From here on the memo's own
    // textChanged handler decides whether the button is enabled.
    ExecuteButton->setEnabled(false);
    connect(ValueEdit, &QLineEdit::textChanged, this, [this] { ValueChanged(); });
    connect(SQLMemo, &QPlainTextEdit::textChanged, this,
            [this] { ExecuteButton->setEnabled(!SQLMemo->toPlainText().isEmpty()); });
    connect(ExecuteButton, &QPushButton::clicked, this, [this] { ExecuteClick(); });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void TUpdateColumnForm::Prepare() {
    // Without the blocker, setText would call ValueChanged, which would write a statement and
    // could enable Execute before the user has changed anything.
    const QSignalBlocker block(ValueEdit);
    ValueEdit->setText(QStr(Logic.OldText()));
    Label->setText(QStr(Logic.LabelText()));
    SQLMemo->clear();
}

// Replaces the whole memo at each change of the value, so hand edits to the statement are lost
// once the value is edited again. An empty statement from Logic disables Execute through the
// memo's handler.
void TUpdateColumnForm::ValueChanged() { SQLMemo->setPlainText(QStr(Logic.StatementFor(StdStr(ValueEdit->text())))); }

void TUpdateColumnForm::ExecuteClick() {
    try {
        // Runs the text of the memo and not the value edit, so a statement adjusted by hand is
        // what gets executed.
        Logic.Execute(StdStr(SQLMemo->toPlainText()));
    } catch (const std::exception& e) {
        ShowSQLFormError(e);
        return;
    }
    accept();
}

bool UpdateColumnDlg(int Left, int Top, TSQLColumn* Column, const std::string& ExtraFilter, PFieldValue FromValue) {
    TUpdateColumnForm form;
    form.Logic.Column = Column;
    form.Logic.Connection = Column ? Column->Connection() : nullptr;
    form.Logic.ExtraFilter = ExtraFilter;
    form.Logic.FromValue = FromValue;
    // Prepare reads the old value and the label from Logic, so it must follow the assignments
    // above. It also comes before adjustSize, which measures the filled form.
    form.Prepare();
    form.adjustSize();
    // Kept on the screen: the right edge inside, the bottom 32 pixels above the screen's bottom.
    if (QScreen* screen = QGuiApplication::screenAt(QPoint(Left, Top)) ? QGuiApplication::screenAt(QPoint(Left, Top))
                                                                         : QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        // The minimum moves the form left or up but never right or down. On a 1920 by 1080 screen
        // at the origin, right() is 1919 and bottom() is 1079; a form of 400 by 300 asked for at
        // (1800, 900) goes to (1519, 747).
        Left = std::min(Left, area.right() - form.frameGeometry().width());
        Top = std::min(Top, area.bottom() - 32 - form.frameGeometry().height());
    }
    form.move(Left, Top);
    // Acceptance alone is not enough: the statement may have run without touching a row, or its
    // changes may not have been committed.
    return form.exec() == QDialog::Accepted && form.Logic.AffectedRows > 0 && form.Logic.Committed;
}

// ---- commit or rollback ----

TCommitOrRollbackForm::TCommitOrRollbackForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("SQL command");
    auto* layout = new QVBoxLayout(this);
    Label = new QLabel;
    Memo = new QPlainTextEdit;
    Memo->setReadOnly(true);
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(Label);
    layout->addWidget(Memo);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    RollbackButton = AddSQLFormButton(buttons, "Rollback");
    RollbackButton->setDefault(true);
    CommitButton = AddSQLFormButton(buttons, "Commit");
    layout->addLayout(buttons);
    // Rollback is wired to reject, the same path that Esc and the window's close button take, so
    // leaving the question unanswered never counts as a commit.
    connect(RollbackButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(CommitButton, &QPushButton::clicked, this, &QDialog::accept);
}

// ---- for each row ----

TForEachSQLForm::TForEachSQLForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("For each row, execute:");
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Connection:"));
    ConnectionCombo = new QComboBox;
    top->addWidget(ConnectionCombo, 1);
    layout->addLayout(top);
    layout->addWidget(new QLabel("SQL: (%sourcefield to substitute text; :sourcefield to bind value)"));
    SQLEdit = new TSQLEditor;
    layout->addWidget(SQLEdit, 1);
    auto* buttons = new QHBoxLayout;
    RollbackCheck = new QCheckBox("Rollback on error");
    buttons->addWidget(RollbackCheck);
    buttons->addStretch();
    RunButton = AddSQLFormButton(buttons, "Run");
    RunButton->setDefault(true);
    CancelButton = AddSQLFormButton(buttons, "Cancel");
    layout->addLayout(buttons);
    connect(RunButton, &QPushButton::clicked, this, [this] { RunClick(); });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    resize(560, 360);
}

void TForEachSQLForm::Prepare() {
    FPrepared = true;
    Logic.FromResult = FromResult;
    Logic.Grid = Grid;
    SQLEdit->setPlainText(QStr(TForEachMemory::LastSQL()));
    RollbackCheck->setChecked(TForEachMemory::RollbackOnError());
    Logic.LoadConnections();
    ConnectionCombo->clear();
    // Items are added in the order of Logic.Connections, so a combo index can be used unchanged as
    // ChosenConnection below and as the argument of ConnectionAt in RunClick.
    for (const auto& entry : Logic.Connections) ConnectionCombo->addItem(QStr(entry.first));
    ConnectionCombo->setCurrentIndex(Logic.ChosenConnection);
}

void TForEachSQLForm::showEvent(QShowEvent* Event) {
    // Only the first show fills and places the form. Showing it again keeps the statement the user
    // typed and the position of the window.
    if (!FPrepared) {
        Prepare();
        PlaceFormAtCursor(this);
    }
    QDialog::showEvent(Event);
}

void TForEachSQLForm::RunClick() {
    if (!FPrepared) Prepare();
    const int index = ConnectionCombo->currentIndex();
    try {
        TSQLConnection* target = Logic.ConnectionAt(index);
        // Thrown inside the try so that a missing connection is shown like a failed run and leaves
        // the dialog open.
        if (!target) throw Exception("No connection");
        Logic.Run(*target, StdStr(SQLEdit->toPlainText()), RollbackCheck->isChecked(), index);
    } catch (const std::exception& e) {
        ShowSQLFormError(e);
        return;
    }
    accept();
}

// ---- replace table ----

TQueryReplaceTableDlg::TQueryReplaceTableDlg(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Confirm");
    auto* layout = new QVBoxLayout(this);
    Label = new QLabel;
    Label->setWordWrap(true);
    layout->addWidget(Label);
    ReplaceRadio = new QRadioButton("Replace the existing table; or");
    RenameRadio = new QRadioButton("Create a new table named:");
    RenameRadio->setChecked(true);
    NameEdit = new QLineEdit;
    layout->addWidget(ReplaceRadio);
    // The two radio buttons sit in different layouts but get the same parent, the dialog, which is
    // what makes them exclude each other.
    auto* rename = new QHBoxLayout;
    rename->addWidget(RenameRadio);
    rename->addWidget(NameEdit, 1);
    layout->addLayout(rename);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    OKButton = AddSQLFormButton(buttons, "OK");
    OKButton->setDefault(true);
    CancelButton = AddSQLFormButton(buttons, "Cancel");
    layout->addLayout(buttons);
    connect(OKButton, &QPushButton::clicked, this, [this] { OKClick(); });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void TQueryReplaceTableDlg::SetTableName(const std::string& Name) {
    Label->setText(
        QStr(FormatV("A table named %s already exists in the target database. Would you like to:", {Name})));
    TStringList none;
    // TableNames must be set before this call; while it is null, the proposal is made against an
    // empty list and takes no account of existing tables.
    NameEdit->setText(QStr(ProposeTableName(Name, TableNames ? *TableNames : none)));
}

std::string TQueryReplaceTableDlg::TableName() const { return StdStr(NameEdit->text()); }

replacetable::TDupAction TQueryReplaceTableDlg::Action() const {
    return ReplaceRadio->isChecked() ? replacetable::TDupAction::dupReplace : replacetable::TDupAction::dupRename;
}

void TQueryReplaceTableDlg::OKClick() {
    TStringList none;
    // An empty string means the answer is acceptable. Otherwise the text is shown as a warning and
    // the dialog stays open with the user's input.
    const std::string error =
        ReplaceTableAnswerError(ReplaceRadio->isChecked(), TableName(), TableNames ? *TableNames : none);
    if (!error.empty()) {
        UIServices().MessageDlg(error, mtWarning, mbOK);
        return;
    }
    accept();
}

void TQueryReplaceTableDlg::showEvent(QShowEvent* Event) {
    PlaceFormAtCursor(this);
    QDialog::showEvent(Event);
}

// ---- review list ----

TMergeErrorsForm::TMergeErrorsForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Merge errors");
    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel("The following log entries failed to merge:");
    Memo1 = new QPlainTextEdit;
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(Label1);
    layout->addWidget(Memo1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    RollbackButton = AddSQLFormButton(buttons, "Rollback");
    RollbackButton->setDefault(true);
    CommitButton = AddSQLFormButton(buttons, "Commit");
    layout->addLayout(buttons);
    // Ends with a modal result code in place of accept or reject. Closing the window gives another
    // code, which is why the ReviewErrors callback turns everything except mrIgnore into mrCancel.
    connect(RollbackButton, &QPushButton::clicked, this, [this] { done(mrCancel); });
    connect(CommitButton, &QPushButton::clicked, this, [this] { done(mrIgnore); });
    resize(560, 320);
}

void InstallSQLDialogForms() {
    NoteInstalled(__func__);
    TSQLDialogHooks hooks;
    hooks.CommitOrRollback = [](const std::string& Caption, const std::string& Text, const std::string& Details) {
        TCommitOrRollbackForm form;
        // An empty caption keeps the title "SQL command" set by the constructor.
        if (!Caption.empty()) form.setWindowTitle(QStr(Caption));
        form.Label->setText(QStr(Text));
        form.Memo->setPlainText(QStr(Details));
        return form.exec() == QDialog::Accepted ? mrOk : mrCancel;
    };
    hooks.ReviewErrors = [](const std::string& Caption, const std::string& Label, const std::vector<std::string>& Lines) {
        TMergeErrorsForm form;
        form.setWindowTitle(QStr(Caption));
        form.Label1->setText(QStr(Label));
        QStringList lines;
        for (const auto& l : Lines) lines << QStr(l);
        form.Memo1->setPlainText(lines.join('\n'));
        const int result = form.exec();
        return result == mrIgnore ? mrIgnore : mrCancel;
    };
    hooks.QueryReplaceTable = [](const TStrings& TableNames, std::string& TableName, replacetable::TDupAction& Action) {
        TQueryReplaceTableDlg form;
        // Only the address is kept. That is enough because the form is a local that ends before
        // the caller's list can go away.
        form.TableNames = &TableNames;
        form.SetTableName(TableName);
        if (form.exec() != QDialog::Accepted) return false;
        Action = form.Action();
        // TableName changes only when a new name was chosen. On replace it keeps the caller's
        // name, and on cancel neither output is written.
        if (Action == replacetable::TDupAction::dupRename) TableName = form.TableName();
        return true;
    };
    SetSQLDialogHooks(std::move(hooks));
}

}  // namespace tarvik
