/*
 * Builds the option dialogs for purging and emptying a database, and the set of callbacks through
 * which the manager's commands open their dialogs. An option dialog is a column of checkboxes over
 * Continue and Cancel. Its callback runs it modally and, after Continue, copies the boxes into a
 * plain choices struct; the deleting itself is left to the command that asked. Several other
 * callbacks build a form on the stack, fill its fields, run it and turn the outcome into a bool or
 * a table name.
 */
#include "dbmanager/forms/MapTablesMaintenanceForms.h"

#include "data/SQLConnection.h"
#include "data/SQLTables.h"
#include "dbmanager/forms/ConnectionForms.h"
#include "dbmanager/forms/ImportRowsForm.h"
#include "dbmanager/forms/ImportTablesForm.h"
#include "dbmanager/forms/RunScriptsForms.h"
#include "dbmanager/forms/SQLExportForm.h"
#include "dbmanager/forms/SQLHelperForms.h"
#include "dbmanager/forms/TableImportForms.h"
#include "dbmanager/forms/TableStructureForms.h"
#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/Classes.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvik {

namespace {

// The box is made without a parent: Layout already sits on the dialog, so addWidget makes the
// dialog its owner and the returned pointer is valid as long as the dialog. It starts unticked, so
// an option takes effect only when the user chooses it.
QCheckBox* MaintenanceCheck(QVBoxLayout* Layout, const char* Caption) {
    auto* box = new QCheckBox(Caption);
    Layout->addWidget(box);
    return box;
}

// Hands both buttons back through the reference parameters for the dialog's public fields.
// Continue ends exec with Accepted and Cancel with Rejected, which is what the callbacks below
// test.
void MaintenanceButtons(QDialog* Dialog, QVBoxLayout* Layout, QPushButton*& Continue, QPushButton*& Cancel) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    Continue = new QPushButton("Continue");
    Continue->setDefault(true);
    Cancel = new QPushButton("Cancel");
    row->addWidget(Continue);
    row->addWidget(Cancel);
    // The row has no widget of its own until here; joining Layout gives its buttons the dialog as
    // parent.
    Layout->addLayout(row);
    QObject::connect(Continue, &QPushButton::clicked, Dialog, &QDialog::accept);
    QObject::connect(Cancel, &QPushButton::clicked, Dialog, &QDialog::reject);
}

// Word wrap lets the long explanation follow the dialog's width; without it the one-line text
// would set the minimum width.
QLabel* MaintenanceText(QVBoxLayout* Layout, const char* Text) {
    auto* label = new QLabel(Text);
    label->setWordWrap(true);
    Layout->addWidget(label);
    return label;
}

}  // namespace

TPurgeDbOptsForm::TPurgeDbOptsForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Purge database");
    auto* layout = new QVBoxLayout(this);
    MaintenanceText(layout,
                    "This routine will permanently delete all content from the database as specified below. You will "
                    "have a chance to review deleted content and then choose either \"Rollback\" or \"Commit\".");
    DeleteOrphanedComponentsCheck = MaintenanceCheck(layout, "Delete all components and actions not linked to features any more");
    DeleteFeaturesCheck = MaintenanceCheck(layout, "Delete all features that are flagged for deletion (already deleted from map)");
    DeleteOrphanedContentCheck = MaintenanceCheck(layout, "Delete orphaned content (documents, etc. not linked to anything)");
    VacuumCheck = MaintenanceCheck(layout, "Vacuum database (reclaim space from above actions; may be slow)");
    IntegrityCheck = MaintenanceCheck(layout, "Check integrity of database (may be slow)");
    MaintenanceButtons(this, layout, ContinueButton, CancelButton);
}

// Reads the live checkboxes, so it must be called before the form is destroyed; the struct
// returned no longer depends on the form. A new option needs a box in the constructor and a line
// here, or its tick never reaches the command.
TPurgeDbChoices TPurgeDbOptsForm::Choices() const {
    TPurgeDbChoices c;
    c.DeleteOrphanedComponents = DeleteOrphanedComponentsCheck->isChecked();
    c.DeleteFeatures = DeleteFeaturesCheck->isChecked();
    c.DeleteOrphanedContent = DeleteOrphanedContentCheck->isChecked();
    c.Vacuum = VacuumCheck->isChecked();
    c.IntegrityCheck = IntegrityCheck->isChecked();
    return c;
}

TEmptyDbOptsForm::TEmptyDbOptsForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Empty database");
    auto* layout = new QVBoxLayout(this);
    MaintenanceText(layout,
                    "This routine will permanently delete all user-entered content from the database as specified "
                    "below. The structure of the database remains intact.");
    DeleteFeaturesCheck = MaintenanceCheck(layout, "Delete all features");
    DeleteComponentsCheck = MaintenanceCheck(layout, "Delete all components and actions");
    DeletePhotosCheck = MaintenanceCheck(layout, "Delete all photographs");
    DeleteDocsCheck = MaintenanceCheck(layout, "Delete all documents");
    DeleteLogsCheck = MaintenanceCheck(layout, "Delete all logs");
    VacuumCheck = MaintenanceCheck(layout, "Vacuum database (reclaim space from above actions; may be slow)");
    MaintenanceButtons(this, layout, ContinueButton, CancelButton);
}

// Works like the purge dialog's Choices: a snapshot of the boxes, taken while the form still
// exists.
TEmptyDbChoices TEmptyDbOptsForm::Choices() const {
    TEmptyDbChoices c;
    c.DeleteFeatures = DeleteFeaturesCheck->isChecked();
    c.DeleteComponents = DeleteComponentsCheck->isChecked();
    c.DeletePhotos = DeletePhotosCheck->isChecked();
    c.DeleteDocs = DeleteDocsCheck->isChecked();
    c.DeleteLogs = DeleteLogsCheck->isChecked();
    c.Vacuum = VacuumCheck->isChecked();
    return c;
}

// The lambdas keep Parent as a plain pointer, so the widget must outlive the returned struct and
// every copy of it.
TMapTablesDialogs MapTablesWindowDialogs(QWidget* Parent) {
    TMapTablesDialogs d;
    d.Connections = [](TProject* Project) { DatabaseConnectionsDlg(Project, nullptr, true); };
    // The form works with a Logic of its own: only the table and the caption are passed over from
    // the caller's, and both are in place before LoadColumns. The caller learns from the result
    // whether the editor was accepted.
    d.TableEditor = [Parent](TRestructureLogic& Logic) {
        TRestructureTableForm form(Parent, Logic.Table);
        form.Logic.Caption = Logic.Caption;
        form.LoadColumns();
        return form.exec() == QDialog::Accepted;
    };
    // Only Yes confirms; any other way of ending the message counts as a refusal.
    d.Confirm = [](const std::string& Text) {
        return UIServices().MessageDlg(Text, mtConfirmation, mbYesNo) == mrYes;
    };
    d.CSVImport = [](TSQLTable* Table, TSQLConnection* Connection) { return CSVImportOptionsDlg(Table, Connection); };
    d.DBFImport = [](TSQLTable* Table, TSQLConnection* Connection) { return DBFImportOptionsDlg(Table, Connection); };
    // Returns the name of the table the rows went to, or an empty string after Cancel or when no
    // table was chosen. With CreateTable set the name is the one typed for the new table;
    // otherwise it is that of the selected table, so importing into an existing "wells" returns
    // "wells".
    d.ImportRows = [Parent](TSQLConnection& Connection, TSQLTable* Table) -> std::string {
        TImportRowsForm form(Parent);
        form.Connection = &Connection;
        form.SetSQLTable(Table);
        if (form.exec() != QDialog::Accepted) return std::string();
        if (form.Logic.CreateTable) return form.Logic.NewTableName;
        return form.Logic.SQLTable() ? form.Logic.SQLTable()->TableName : std::string();
    };
    // Import and export share TImportTablesForm; the direction follows from the fields filled in.
    // Here only the destination is fixed, and it has to be set before Prepare runs.
    d.ImportTables = [Parent](const std::string& Dest) -> std::string {
        TImportTablesForm form(Parent);
        form.DestConnection = Dest;
        form.Prepare();
        if (form.exec() != QDialog::Accepted) return std::string();
        return form.TableName;
    };
    // The opposite direction: source connection and table are preset, again before Prepare, and
    // the caller gets only whether the form was accepted.
    d.ExportTables = [Parent](const std::string& Source, const std::string& Table) {
        TImportTablesForm form(Parent);
        form.SourceConnection = Source;
        form.SourceTable = Table;
        form.Prepare();
        return form.exec() == QDialog::Accepted;
    };
    d.SQLExport = [](TSQLConnection* Connection, const std::string& Table) { SQLExportDlg(Connection, Table); };
    // Choices is written only after Continue, so a cancelled dialog leaves the caller's struct as
    // it was.
    d.PurgeOptions = [Parent](TPurgeDbChoices& Choices) {
        TPurgeDbOptsForm form(Parent);
        if (form.exec() != QDialog::Accepted) return false;
        Choices = form.Choices();
        return true;
    };
    // Borrows the merge-errors form, with its title, label and text replaced by the purge report.
    // Only mrIgnore returns true; closing the window gives another result and so counts as false.
    d.PurgeReview = [Parent](const TStrings& Report) {
        TMergeErrorsForm form(Parent);
        form.setWindowTitle("Purge results");
        form.Label1->setText("Purge results:");
        form.Memo1->setPlainText(QStr(Report.Text()));
        return form.exec() == mrIgnore;
    };
    d.EmptyOptions = [Parent](TEmptyDbChoices& Choices) {
        TEmptyDbOptsForm form(Parent);
        if (form.exec() != QDialog::Accepted) return false;
        Choices = form.Choices();
        return true;
    };
    d.ExportCSVFile = AskExportCSVFile;
    d.ScheduledScripts = [Parent](TTarvikSQLite& Connection) { ShowScheduledScripts(Connection, Parent); };
    return d;
}

}  // namespace tarvik
