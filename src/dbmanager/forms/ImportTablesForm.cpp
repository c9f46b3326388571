/*
 * Lets the user tick tables, set copy options and run a TTableCopier between two connections. A
 * non-empty SourceConnection means export: the list shows that connection's tables and the combo
 * chooses the target; otherwise the combo chooses the source and fills the list. The caller sets
 * the connection fields first and then calls Prepare, which settles the mode and captions. The
 * chosen connection is remembered across dialogs in a function-level static.
 */
#include "dbmanager/forms/ImportTablesForm.h"

#include "data/SQLConnection.h"
#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/ScopeGuard.h"
#include "project/ProjectList.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tarvik {

namespace {

// The connection chosen last, until the program ends.
std::string& ImportTablesLastConnection() {
    // Returned by reference, so callers assign to the call itself to remember a new choice; the
    // string is empty until the first one.
    static std::string last;
    return last;
}

// Radio buttons exclude each other among siblings of one parent. Putting each set in its own box
// keeps the creation, matching and row choices independent of one another.
QGroupBox* ImportTablesGroup(const QString& title, std::initializer_list<QRadioButton*> radios) {
    auto* box = new QGroupBox(title);
    auto* l = new QVBoxLayout(box);
    for (QRadioButton* r : radios) l->addWidget(r);
    return box;
}

// Lists the tables of a connection with check boxes. The old entries go first, so an empty
// connection string or a failure while reading leaves an empty list, not the tables of the
// previous connection. Exceptions pass to the caller.
void ImportTablesFill(QListWidget* list, const std::string& connectionString, const std::string& ticked) {
    list->clear();
    if (connectionString.empty()) return;
    TSQLConnection* c = SQLConnections().GetConnection(connectionString);
    // The guard gives the connection back on each way out, including an exception from
    // GetTableNames.
    TScopeGuard release([c] { TSQLConnection::Release(c); });
    TStringList names;
    if (c) c->GetTableNames(names);
    for (int i = 0; i < names.Count(); ++i) {
        auto* item = new QListWidgetItem(QStr(names[i]), list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // With tables A, B and C and ticked "B", only B starts checked; an empty ticked matches no
        // named table. Setting a state is also what makes the check box appear.
        item->setCheckState(names[i] == ticked ? Qt::Checked : Qt::Unchecked);
    }
}

}  // namespace

TImportTablesForm::TImportTablesForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Import tables");
    auto* layout = new QVBoxLayout(this);
    auto* top = new QFormLayout;
    ConnectionLabel = new QLabel("Source connection:");
    ConnectionCombo = new QComboBox;
    top->addRow(ConnectionLabel, ConnectionCombo);
    layout->addLayout(top);
    layout->addWidget(new QLabel("Source tables:"));
    TableList = new QListWidget;
    layout->addWidget(TableList);
    auto* links = new QHBoxLayout;
    auto* all = new QPushButton("select all");
    auto* none = new QPushButton("select none");
    links->addWidget(all);
    links->addWidget(none);
    links->addStretch();
    layout->addLayout(links);

    CreateRadio = new QRadioButton("Create tables (failure if exists)");
    CreateMissingRadio = new QRadioButton("Create tables that do not exist (use existing)");
    RecreateRadio = new QRadioButton("Re-create tables (drop existing)");
    ExistingRadio = new QRadioButton("Use existing tables only");
    // Each radio set starts with one button on, so Options can take its last button as the
    // remaining case.
    CreateRadio->setChecked(true);
    layout->addWidget(ImportTablesGroup(QString(), {CreateRadio, CreateMissingRadio, RecreateRadio, ExistingRadio}));
    auto* names = new QFormLayout;
    PrefixEdit = new QLineEdit;
    // The position of an entry is its meaning: Options casts the combo's index straight to the
    // enum. Reordering or inserting entries here requires the same change in TCopyNameCase, and
    // for the next list in TCopySpaces.
    const QStringList cases = {"Same as source", "Lowercase", "Uppercase", "CamelCase"};
    const QStringList spaces = {"Keep", "Change to _", "Remove"};
    TableCaseCombo = new QComboBox;
    TableCaseCombo->addItems(cases);
    ColumnCaseCombo = new QComboBox;
    ColumnCaseCombo->addItems(cases);
    TableSpacesCombo = new QComboBox;
    TableSpacesCombo->addItems(spaces);
    ColumnSpacesCombo = new QComboBox;
    ColumnSpacesCombo->addItems(spaces);
    names->addRow("Table name prefix:", PrefixEdit);
    names->addRow("Table name case:", TableCaseCombo);
    names->addRow("Spaces in table names:", TableSpacesCombo);
    names->addRow("Column name case:", ColumnCaseCombo);
    names->addRow("Spaces in column names:", ColumnSpacesCombo);
    layout->addLayout(names);
    EmptyCheck = new QCheckBox("Empty tables");
    layout->addWidget(EmptyCheck);
    ByNameRadio = new QRadioButton("Name");
    ByPositionRadio = new QRadioButton("Position");
    ByNameRadio->setChecked(true);
    layout->addWidget(ImportTablesGroup("Match fields by:", {ByNameRadio, ByPositionRadio}));
    InsertRadio = new QRadioButton("Insert rows (fail on duplicate key)");
    ReplaceRadio = new QRadioButton("Insert or replace rows (delete duplicate rows)");
    IgnoreRadio = new QRadioButton("Insert or ignore rows (ignore duplicate rows)");
    UpdateRadio = new QRadioButton("Update only (match primary keys)");
    InsertRadio->setChecked(true);
    layout->addWidget(ImportTablesGroup(QString(), {InsertRadio, ReplaceRadio, IgnoreRadio, UpdateRadio}));
    CommitCheck = new QCheckBox("Commit after each table");
    layout->addWidget(CommitCheck);
    auto* buttons = new QHBoxLayout;
    ImportButton = new QPushButton("Import");
    ImportButton->setDefault(true);
    CancelButton = new QPushButton("Cancel");
    buttons->addStretch();
    buttons->addWidget(ImportButton);
    buttons->addWidget(CancelButton);
    layout->addLayout(buttons);

    // The activated signal comes from the user's choice only, not from setCurrentIndex; that is
    // why Prepare calls ConnectionChosen itself after restoring the last connection.
    connect(ConnectionCombo, &QComboBox::activated, this, [this] { ConnectionChosen(); });
    connect(ImportButton, &QPushButton::clicked, this, [this] { Copy(); });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // Captures only the form, so it can be copied into both button handlers and outlive the
    // constructor.
    auto tickAll = [this](bool on) {
        for (int i = 0; i < TableList->count(); ++i) TableList->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    };
    connect(all, &QPushButton::clicked, this, [tickAll] { tickAll(true); });
    connect(none, &QPushButton::clicked, this, [tickAll] { tickAll(false); });
}

// Reads SourceConnection to settle the mode, so it must be called after the caller has set the
// fields and before the dialog is shown.
void TImportTablesForm::Prepare() {
    std::vector<std::pair<std::string, TMapDatabase*>> uris;
    Projects().GetDatabaseURIs(uris, nullptr, false);
    ConnectionCombo->clear();
    for (const auto& u : uris) ConnectionCombo->addItem(QStr(u.first));
    // Nothing is chosen until the user chooses or the last choice comes back: a connection shown
    // as chosen beside an empty table list would look like a database without tables.
    ConnectionCombo->setCurrentIndex(-1);
    // In export mode the tables come from the fixed source, so they are listed at once, without
    // waiting for a connection to be chosen.
    if (!SourceConnection.empty()) {
        setWindowTitle("Export tables");
        ConnectionLabel->setText("Target connection:");
        ImportButton->setText("Export");
        // A source that cannot be read is reported and leaves the dialog usable with an empty or
        // partial list.
        try {
            ImportTablesFill(TableList, SourceConnection, SourceTable);
        } catch (const Exception& e) {
            UIServices().MessageDlg(e.Message(), mtError, mbOK);
        }
    }
    // The index is -1 if the remembered connection is not among the databases known now; the combo
    // then stays without a choice.
    const int last = ConnectionCombo->findText(QStr(ImportTablesLastConnection()));
    if (last >= 0) {
        ConnectionCombo->setCurrentIndex(last);
        ConnectionChosen();
    }
}

void TImportTablesForm::ConnectionChosen() {
    ImportTablesLastConnection() = StdStr(ConnectionCombo->currentText());
    // When exporting, the combo names the target. Refilling here would replace the source's tables
    // and lose the ticks, so only the choice is remembered.
    if (!SourceConnection.empty()) return;
    try {
        ImportTablesFill(TableList, ImportTablesLastConnection(), std::string());
    } catch (const Exception& e) {
        UIServices().MessageDlg(e.Message(), mtError, mbOK);
    }
}

// Reads the controls without changing them. In each chain of radio buttons the last value is
// reached by elimination, when none of the earlier buttons is on.
TTableCopyOptions TImportTablesForm::Options() const {
    TTableCopyOptions o;
    o.Creation = CreateRadio->isChecked()          ? ccCreate
                 : CreateMissingRadio->isChecked() ? ccCreateMissing
                 : RecreateRadio->isChecked()      ? ccRecreate
                                                   : ccUseExisting;
    o.Prefix = StdStr(PrefixEdit->text());
    // Index 1, "Lowercase", becomes the TCopyNameCase with value 1; the order of the entries in
    // the constructor has to follow the enum.
    o.TableCase = static_cast<TCopyNameCase>(TableCaseCombo->currentIndex());
    o.ColumnCase = static_cast<TCopyNameCase>(ColumnCaseCombo->currentIndex());
    o.TableSpaces = static_cast<TCopySpaces>(TableSpacesCombo->currentIndex());
    o.ColumnSpaces = static_cast<TCopySpaces>(ColumnSpacesCombo->currentIndex());
    o.EmptyTables = EmptyCheck->isChecked();
    o.MatchByName = ByNameRadio->isChecked();
    o.RowMode = InsertRadio->isChecked()    ? rmInsert
                : ReplaceRadio->isChecked() ? rmInsertOrReplace
                : IgnoreRadio->isChecked()  ? rmInsertOrIgnore
                                            : rmUpdateOnly;
    o.CommitPerTable = CommitCheck->isChecked();
    return o;
}

// Hands both fixed connections and the chosen one to the copier, whichever the mode; the one that
// does not apply is whatever the caller left in its field. A failure is shown and keeps the dialog
// open with its settings, so the user can change them and try again.
bool TImportTablesForm::Copy() {
    TTableCopier copier;
    copier.SourceConnection = SourceConnection;
    copier.DestConnection = DestConnection;
    copier.ChosenConnection = StdStr(ConnectionCombo->currentText());
    // Stored before copying, so the choice is kept even if the copy fails.
    ImportTablesLastConnection() = copier.ChosenConnection;
    copier.Options = Options();
    TStringList names;
    // The names are passed in list order, and only those ticked; highlighting a row has no effect.
    for (int i = 0; i < TableList->count(); ++i)
        if (TableList->item(i)->checkState() == Qt::Checked) names.Add(StdStr(TableList->item(i)->text()));
    try {
        copier.CopyTables(names);
    } catch (const Exception& e) {
        UIServices().MessageDlg(e.Message(), mtError, mbOK);
        return false;
    } catch (const std::exception& e) {
        UIServices().MessageDlg(e.what(), mtError, mbOK);
        return false;
    }
    // Reached only when CopyTables returned normally, so after an error TableName keeps its former
    // value.
    TableName = copier.TableName;
    accept();
    return true;
}

}  // namespace tarvik
