/*
 * Runs the "Import rows" dialog: a query is built on the first page, run into the second, and its
 * columns feed the choices on the third. The rules for those choices live in Logic; the form
 * copies the controls into it with ReadActions and copies the outcome back with ShowActions.
 * FShowing marks changes made by the code itself, so that handlers do not answer them. Connection
 * has to be set before SetSQLTable, which passes it on to Logic.
 */
#include "dbmanager/forms/ImportRowsForm.h"

#include "data/SQLTables.h"
#include "dbmanager/forms/SQLBuilderForm.h"
#include "dbmanager/forms/SQLPreviewForms.h"
#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"
#include "symbology/SQLSource.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tarvik {

TImportRowsForm::TImportRowsForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Import rows");
    auto* layout = new QVBoxLayout(this);
    Pages = new QTabWidget;
    SQLForm = new TSQLBuilderForm;
    PreviewForm = new TSQLPreviewForm;
    auto* actions = new QWidget;
    Pages->addTab(SQLForm, "Source");
    Pages->addTab(PreviewForm, "Preview");
    Pages->addTab(actions, "Actions");
    layout->addWidget(Pages);

    auto* a = new QVBoxLayout(actions);
    EmptyCheck = new QCheckBox("Empty table");
    MatchCheck = new QCheckBox("Locate and update matching rows");
    MatchExistingCombo = new QComboBox;
    MatchSourceCombo = new QComboBox;
    auto* match = new QFormLayout;
    match->addRow("Match existing:", MatchExistingCombo);
    match->addRow("with source:", MatchSourceCombo);
    InsertCheck = new QCheckBox("Insert rows");
    CreateCheck = new QCheckBox("Create table with name:");
    NameEdit = new QLineEdit;
    auto* create = new QHBoxLayout;
    create->addWidget(CreateCheck);
    create->addWidget(NameEdit);
    AddedLabel = new QLabel("The following columns will be added to");
    AddedList = new QListWidget;
    a->addWidget(EmptyCheck);
    a->addWidget(MatchCheck);
    a->addLayout(match);
    a->addWidget(InsertCheck);
    a->addLayout(create);
    a->addWidget(AddedLabel);
    a->addWidget(AddedList);
    auto* buttons = new QHBoxLayout;
    ImportButton = new QPushButton("Import");
    ImportButton->setDefault(true);
    CancelButton = new QPushButton("Cancel");
    buttons->addStretch();
    buttons->addWidget(ImportButton);
    buttons->addWidget(CancelButton);
    layout->addLayout(buttons);

    // The signal comes after the tab has changed, so the page being left is known only from
    // FLastPage. Going from 0 to 2 runs LeaveSource; going from 2 to 1 does not, as the query
    // cannot have been edited there.
    connect(Pages, &QTabWidget::currentChanged, this, [this](int page) {
        if (FShowing) return;
        const int from = FLastPage;
        FLastPage = page;
        if (from == 0 && page != 0 && !LeaveSource()) {
            // Going back to page 0 emits currentChanged again; the flag keeps that nested call
            // from being treated as another page change, and FLastPage is put right by hand.
            FShowing = true;
            Pages->setCurrentIndex(0);
            FLastPage = 0;
            FShowing = false;
        }
    });
    // Wraps a rule for one control: the other controls are read first so that the rule works on
    // the current state, then everything is shown again, because one choice can change or disable
    // others.
    auto changed = [this](auto&& rule) {
        return [this, rule] {
            if (FShowing) return;
            ReadActions();
            rule();
            ShowActions();
        };
    };
    // InsertCheck and MatchExistingCombo are not connected to a rule; their state reaches Logic
    // with the next ReadActions, at the latest in Import.
    connect(CreateCheck, &QCheckBox::clicked, this, changed([this] { Logic.SetCreateTable(CreateCheck->isChecked()); }));
    connect(EmptyCheck, &QCheckBox::clicked, this, changed([this] { Logic.SetEmptyTable(EmptyCheck->isChecked()); }));
    connect(MatchCheck, &QCheckBox::clicked, this, changed([this] { Logic.SetMatching(MatchCheck->isChecked()); }));
    connect(MatchSourceCombo, &QComboBox::activated, this,
            changed([this] { Logic.ChooseSource(StdStr(MatchSourceCombo->currentText())); }));
    connect(NameEdit, &QLineEdit::textEdited, this, changed([this] { Logic.NameEdited(StdStr(NameEdit->text())); }));
    connect(ImportButton, &QPushButton::clicked, this, [this] { Import(); });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Defined here because the header only declares TSQL, and unique_ptr needs the full type to delete
// it.
TImportRowsForm::~TImportRowsForm() = default;

void TImportRowsForm::SetSQLTable(TSQLTable* Value) {
    SQL = std::make_unique<TSQL>();
    SQLForm->SetSQL(SQL.get());
    Logic.Connection = Connection;
    Logic.SetSQLTable(Value);
    ShowActions();
}

// Returning false makes the tab handler go back to the source page. On success the columns of the
// preview's results become the source columns offered for matching.
bool TImportRowsForm::LeaveSource() {
    try {
        if (SQLForm->GetValues()) PreviewForm->LoadResults(SQL->Connection(), SQLForm->Text(), true);
    } catch (const Exception& e) {
        UIServices().MessageDlg(e.Message(), mtError, mbOK);
        return false;
    }
    std::vector<std::string> columns;
    // Before a query has been run there may be no model and so no results to ask; the column list
    // then stays empty.
    if (PreviewForm->Model) {
        TSQLResult& r = PreviewForm->Results();
        for (int i = 0; i < r.Columns().Count(); ++i) columns.push_back(r.Columns().GetItem(i)->Name);
    }
    // The choices are read before Logic refreshes them, since ShowActions afterwards overwrites
    // the controls.
    ReadActions();
    Logic.RefreshActions(SQL ? SQL->SourceTable() : std::string(), columns);
    ShowActions();
    return true;
}

void TImportRowsForm::ShowActions() {
    FShowing = true;
    EmptyCheck->setText(QStr(Logic.EmptyCaption));
    EmptyCheck->setChecked(Logic.EmptyTable);
    EmptyCheck->setEnabled(Logic.EmptyEnabled);
    MatchCheck->setChecked(Logic.Matching);
    for (QWidget* w : std::initializer_list<QWidget*>{MatchCheck, MatchExistingCombo, MatchSourceCombo})
        w->setEnabled(Logic.MatchingEnabled);
    MatchExistingCombo->clear();
    for (const std::string& c : Logic.TargetColumns) MatchExistingCombo->addItem(QStr(c));
    // A name that is no longer among the target columns gives -1 from findText, which leaves the
    // combo without a choice.
    MatchExistingCombo->setCurrentIndex(MatchExistingCombo->findText(QStr(Logic.MatchExisting)));
    MatchSourceCombo->clear();
    MatchSourceCombo->addItem(QString());
    for (const std::string& c : Logic.SourceColumns) MatchSourceCombo->addItem(QStr(c));
    // Item 0 is the blank entry meaning no source column, so a missing name (-1) becomes 0 instead
    // of an empty selection.
    MatchSourceCombo->setCurrentIndex(std::max(0, MatchSourceCombo->findText(QStr(Logic.MatchSource))));
    InsertCheck->setText(QStr(Logic.InsertCaption()));
    InsertCheck->setChecked(Logic.InsertRows);
    CreateCheck->setChecked(Logic.CreateTable);
    // Setting equal text would still move the cursor to the end, which would disturb typing in the
    // middle of the name, as each keystroke comes through here.
    if (NameEdit->text() != QStr(Logic.NewTableName)) NameEdit->setText(QStr(Logic.NewTableName));
    AddedLabel->setVisible(Logic.AddedVisible);
    AddedList->setVisible(Logic.AddedVisible);
    AddedLabel->setText(QStr(Logic.AddedCaption));
    AddedList->clear();
    for (const std::string& c : Logic.AddedColumns) AddedList->addItem(QStr(c));
    FShowing = false;
}

void TImportRowsForm::ReadActions() {
    Logic.EmptyTable = EmptyCheck->isChecked();
    Logic.Matching = MatchCheck->isChecked();
    Logic.MatchExisting = StdStr(MatchExistingCombo->currentText());
    Logic.MatchSource = StdStr(MatchSourceCombo->currentText());
    Logic.InsertRows = InsertCheck->isChecked();
    Logic.CreateTable = CreateCheck->isChecked();
    Logic.NewTableName = StdStr(NameEdit->text());
}

bool TImportRowsForm::Import() {
    ReadActions();
    // GetValues takes over what stands in the SQL form before Logic is asked, so the import uses
    // the query as edited last. A refusal here leaves the dialog open without a message.
    if (!SQL || !SQLForm->GetValues() || !Logic.CanImport()) return false;
    try {
        // Passed again because Connection is a public field and may have been set after
        // SetSQLTable.
        Logic.Connection = Connection;
        Logic.DoImport(*SQL);
    } catch (const Exception& e) {
        UIServices().MessageDlg(e.Message(), mtError, mbOK);
        return false;
    } catch (const std::exception& e) {
        UIServices().MessageDlg(e.what(), mtError, mbOK);
        return false;
    }
    accept();
    return true;
}

}  // namespace tarvik
