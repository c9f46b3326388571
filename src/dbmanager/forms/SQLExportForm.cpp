/*
 * Lets the user choose tables and dump options, then writes the SQL file. SQLExportDlg may name a
 * table to preselect, Prepare lists the connection's tables and ticks the named ones, and the
 * dialog runs modally. ShowSettings and ReadSettings carry a TSQLDumpSettings to and from the
 * widgets, and a change of dialect passes through both. Export hands the settings and the ticked
 * tables to a TSQLExporter and closes the dialog if nothing is thrown.
 */
#include "dbmanager/forms/SQLExportForm.h"

#include "data/SQLConnection.h"
#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/SysUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvik {

namespace {

// Editable combos accept text outside their list and are read as text. The fixed ones, apart from
// the dialect, are read by index.
QComboBox* SQLExportCombo(const QStringList& items, bool editable) {
    auto* combo = new QComboBox;
    combo->addItems(items);
    combo->setEditable(editable);
    return combo;
}

// An editable combo takes text that is not among its items. A fixed one needs an exact match:
// findText gives -1 for a miss and max raises it to 0, so the first item is shown instead of a
// blank.
void SQLExportSetText(QComboBox* combo, const std::string& text) {
    if (combo->isEditable())
        combo->setEditText(QStr(text));
    else
        combo->setCurrentIndex(std::max(0, combo->findText(QStr(text))));
}

std::string SQLExportText(const QComboBox* combo) { return StdStr(combo->currentText()); }

}  // namespace

// AConnection is kept as a plain pointer and must outlive the dialog. The table list stays empty
// here because TableNames, which decides the ticks, is filled after construction.
TSQLExportForm::TSQLExportForm(TSQLConnection* AConnection, QWidget* Parent)
    : QDialog(Parent), Connection(AConnection) {
    setWindowTitle("Export tables as SQL");
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    TableList = new QListWidget;
    left->addWidget(TableList);
    auto* links = new QHBoxLayout;
    auto* all = new QPushButton("select all");
    auto* none = new QPushButton("select none");
    links->addWidget(all);
    links->addWidget(none);
    left->addLayout(links);
    layout->addLayout(left);

    auto* form = new QFormLayout;
    QStringList dialects;
    for (const std::string& d : SQLDumpDialects()) dialects << QStr(d);
    DialectCombo = SQLExportCombo(dialects, false);
    // The order of the items matters, because ReadSettings casts the index to an enum: "Brackets"
    // is item 2 and becomes TDumpIdentQuoting value 2. Inserting or sorting items without changing
    // the enum would select another quoting. The same holds for the case, text quoting, escaping,
    // binary, creation and row statement combos.
    IdentQuotingCombo = SQLExportCombo({"None", "Double quotes - \"..\"", "Brackets - [..]", "Back ticks - `..`"}, false);
    IdentCaseCombo = SQLExportCombo({"As-is", "UPPERCASE", "lowercase"}, false);
    TextQuotingCombo = SQLExportCombo({"Single quotes - '..'", "Double quotes - \"..\"", "Dollar quoting - $$...$$"}, false);
    TextEscapingCombo = SQLExportCombo({"Repeat quote character", "Backslash escapes - \\n",
                                        "E-string backslash escapes - E'\\n'", "None"}, false);
    BinaryCombo = SQLExportCombo({"X'hexstring'", "E'\\\\xhexstring'", "E'\\\\ooo' octal", "0xHEXSTRING",
                                  "Escaped string"}, false);
    // The data type combos are editable, so a type with another size, such as NUMBER(12,0), can be
    // typed in.
    IntegerCombo = SQLExportCombo({"INTEGER", "INT", "TINYINT", "SMALLINT", "MEDIUMINT", "BIGINT", "INT2", "INT4",
                                   "INT8", "NUMBER(10,0)"}, true);
    NumericCombo = SQLExportCombo({"NUMERIC", "DOUBLE", "DOUBLE PRECISION", "REAL", "FLOAT", "DECIMAL", "FLOAT4",
                                   "FLOAT8", "NUMBER(18,4)"}, true);
    TextCombo = SQLExportCombo({"TEXT", "VARCHAR", "CHARACTER VARIABLE", "VARCHAR(255)", "CLOB", "VARCHAR2(50)",
                                "NVARCHAR2(255)"}, true);
    DateCombo = SQLExportCombo({"DATE", "INTEGER", "VARCHAR(20)", "DOUBLE", "NUMERIC"}, true);
    DateTimeCombo = SQLExportCombo({"DATETIME", "TIMESTAMP", "TIMESTAMP WITH TIME ZONE", "DATE", "TIME",
                                    "TIME WITH TIME ZONE"}, true);
    BooleanCombo = SQLExportCombo({"BOOLEAN", "BOOL", "CHAR(1)", "CHAR", "VARCHAR(1)", "INTEGER", "SMALLINT",
                                   "TINYINT(1)", "BIT"}, true);
    // The quotes are part of the value: 'T' is a text literal, while TRUE and 1 are not. The text
    // goes into the settings exactly as shown.
    TrueCombo = SQLExportCombo({"TRUE", "'T'", "'True'", "'Y'", "'Yes'", "'1'", "1"}, true);
    FalseCombo = SQLExportCombo({"FALSE", "'F'", "'False'", "'N'", "'No'", "'0'", "0"}, true);
    BlobCombo = SQLExportCombo({"BLOB", "BYTEA", "TINYBLOB", "MEDIUMBLOB", "LONGBLOB", "VARBINARY", "VARBINARY(max)",
                                "IMAGE", "OLEOBJECT"}, true);
    CreateCheck = new QCheckBox("Create tables");
    CreationCombo = SQLExportCombo({"Only if tables do not exist", "Re-create tables (delete if exists)",
                                    "Create blindly"}, false);
    EmptyCheck = new QCheckBox("Empty tables");
    RowsCheck = new QCheckBox("Export rows");
    RowStatementCombo = SQLExportCombo({"Insert", "Replace", "Insert new"}, false);
    MultiRowCheck = new QCheckBox("Insert multiple rows per statement");
    MaxLengthEdit = new QLineEdit;
    DestinationEdit = new QLineEdit;
    auto* browse = new QPushButton("...");
    auto* destination = new QHBoxLayout;
    destination->addWidget(DestinationEdit);
    destination->addWidget(browse);
    form->addRow("SQL dialect:", DialectCombo);
    form->addRow("Identifier quoting:", IdentQuotingCombo);
    form->addRow("Identifier case:", IdentCaseCombo);
    form->addRow("Text quoting:", TextQuotingCombo);
    form->addRow("Text escaping:", TextEscapingCombo);
    form->addRow("Binary encoding:", BinaryCombo);
    form->addRow("INTEGER data type:", IntegerCombo);
    form->addRow("NUMERIC data type:", NumericCombo);
    form->addRow("TEXT data type:", TextCombo);
    form->addRow("DATE data type:", DateCombo);
    form->addRow("DATETIME data type:", DateTimeCombo);
    form->addRow("BOOLEAN data type:", BooleanCombo);
    form->addRow("TRUE value:", TrueCombo);
    form->addRow("FALSE value:", FalseCombo);
    form->addRow("BLOB data type:", BlobCombo);
    // The check box takes the place of the row's label, which puts each choice beside the option
    // it refines.
    form->addRow(CreateCheck, CreationCombo);
    form->addRow(QString(), EmptyCheck);
    form->addRow(RowsCheck, RowStatementCombo);
    form->addRow(QString(), MultiRowCheck);
    form->addRow("Maximum length of an SQL statement:", MaxLengthEdit);
    form->addRow("Destination:", destination);
    auto* buttons = new QHBoxLayout;
    ExportButton = new QPushButton("Export");
    // Enter starts the export unless another push button has the focus.
    ExportButton->setDefault(true);
    CancelButton = new QPushButton("Cancel");
    buttons->addStretch();
    buttons->addWidget(ExportButton);
    buttons->addWidget(CancelButton);
    auto* right = new QVBoxLayout;
    right->addLayout(form);
    right->addLayout(buttons);
    layout->addLayout(right);

    // Puts the default settings in the widgets, so the dialog opens with a complete set of values.
    ShowSettings(TSQLDumpSettings());
    // activated answers to the user and not to changes made by code, so ShowSettings can set the
    // dialect without calling DialectChanged again.
    connect(DialectCombo, &QComboBox::activated, this, [this] { DialectChanged(); });
    connect(browse, &QPushButton::clicked, this, [this] { ChooseFile(); });
    connect(ExportButton, &QPushButton::clicked, this, [this] { Export(); });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    auto tickAll = [this](bool on) {
        for (int i = 0; i < TableList->count(); ++i) TableList->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    };
    // The lambda is captured by value because the local tickAll is gone by the time a button is
    // clicked.
    connect(all, &QPushButton::clicked, this, [tickAll] { tickAll(true); });
    connect(none, &QPushButton::clicked, this, [tickAll] { tickAll(false); });
}

// Call it after TableNames is filled. Calling it again rebuilds the list and drops the ticks made
// by the user. Without a connection the list stays empty.
void TSQLExportForm::Prepare() {
    TableList->clear();
    TStringList names;
    if (Connection) Connection->GetTableNames(names);
    for (int i = 0; i < names.Count(); ++i) {
        auto* item = new QListWidgetItem(QStr(names[i]), TableList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // IndexOf gives -1 for a name that was not asked for. With TableNames holding "roads" and
        // the tables "parcels" and "roads", the first gets -1 and stays clear, the second gets 0
        // and is ticked.
        item->setCheckState(TableNames.IndexOf(names[i]) >= 0 ? Qt::Checked : Qt::Unchecked);
    }
}

// The widgets are read first so that options which ApplyDialect leaves alone keep the user's
// values; starting from fresh settings would put them back to the defaults.
void TSQLExportForm::DialectChanged() {
    TSQLDumpSettings s;
    ReadSettings(s);
    s.ApplyDialect(SQLExportText(DialectCombo));
    ShowSettings(s);
}

// The enum settings go in as item indexes, the reverse of the casts in ReadSettings. Type names
// missing from a list still show, since those combos are editable.
void TSQLExportForm::ShowSettings(const TSQLDumpSettings& s) {
    SQLExportSetText(DialectCombo, s.Dialect);
    IdentQuotingCombo->setCurrentIndex(s.IdentQuoting);
    IdentCaseCombo->setCurrentIndex(s.IdentCase);
    TextQuotingCombo->setCurrentIndex(s.TextQuoting);
    TextEscapingCombo->setCurrentIndex(s.TextEscaping);
    BinaryCombo->setCurrentIndex(s.BinaryEncoding);
    SQLExportSetText(IntegerCombo, s.IntegerType);
    SQLExportSetText(NumericCombo, s.NumericType);
    SQLExportSetText(TextCombo, s.TextType);
    SQLExportSetText(DateCombo, s.DateType);
    SQLExportSetText(DateTimeCombo, s.DateTimeType);
    SQLExportSetText(BooleanCombo, s.BooleanType);
    SQLExportSetText(TrueCombo, s.TrueValue);
    SQLExportSetText(FalseCombo, s.FalseValue);
    SQLExportSetText(BlobCombo, s.BlobType);
    CreateCheck->setChecked(s.CreateTables);
    CreationCombo->setCurrentIndex(s.TableCreation);
    EmptyCheck->setChecked(s.EmptyTables);
    RowsCheck->setChecked(s.ExportRows);
    RowStatementCombo->setCurrentIndex(s.RowStatement);
    MultiRowCheck->setChecked(s.MultiRow);
    // The limit is text in the settings too, so it passes both ways without conversion.
    MaxLengthEdit->setText(QStr(s.MaxLength));
}

// Must read each field that ShowSettings shows. DialectChanged starts with new settings, so a
// field left out here would fall back to its default whenever a dialect is picked.
void TSQLExportForm::ReadSettings(TSQLDumpSettings& s) const {
    s.Dialect = SQLExportText(DialectCombo);
    s.IdentQuoting = static_cast<TDumpIdentQuoting>(IdentQuotingCombo->currentIndex());
    s.IdentCase = static_cast<TDumpIdentCase>(IdentCaseCombo->currentIndex());
    s.TextQuoting = static_cast<TDumpTextQuoting>(TextQuotingCombo->currentIndex());
    s.TextEscaping = static_cast<TDumpTextEscaping>(TextEscapingCombo->currentIndex());
    s.BinaryEncoding = static_cast<TDumpBinaryEncoding>(BinaryCombo->currentIndex());
    s.IntegerType = SQLExportText(IntegerCombo);
    s.NumericType = SQLExportText(NumericCombo);
    s.TextType = SQLExportText(TextCombo);
    s.DateType = SQLExportText(DateCombo);
    s.DateTimeType = SQLExportText(DateTimeCombo);
    s.BooleanType = SQLExportText(BooleanCombo);
    s.TrueValue = SQLExportText(TrueCombo);
    s.FalseValue = SQLExportText(FalseCombo);
    s.BlobType = SQLExportText(BlobCombo);
    s.CreateTables = CreateCheck->isChecked();
    s.TableCreation = static_cast<TDumpTableCreation>(CreationCombo->currentIndex());
    s.EmptyTables = EmptyCheck->isChecked();
    s.ExportRows = RowsCheck->isChecked();
    s.RowStatement = static_cast<TDumpRowStatement>(RowStatementCombo->currentIndex());
    s.MultiRow = MultiRowCheck->isChecked();
    s.MaxLength = StdStr(MaxLengthEdit->text());
}

// FileName works both ways: it offers the present destination and brings back the chosen one.
// Cancelling leaves the edit as it was.
void TSQLExportForm::ChooseFile() {
    TFileDialogParams params;
    params.Title = "Create an SQL file";
    params.Filter = "SQL files (*.sql)|*.sql";
    params.DefaultExt = "sql";
    params.FileName = StdStr(DestinationEdit->text());
    if (UIServices().SaveDialog(params)) DestinationEdit->setText(QStr(params.FileName));
}

// Returns false and leaves the dialog open when there is no usable destination or the export
// throws, so the user can change something and try again.
bool TSQLExportForm::Export() {
    if (!TSQLExporter::DestinationUsable(StdStr(DestinationEdit->text()))) ChooseFile();
    const std::string file = StdStr(DestinationEdit->text());
    // Tested a second time because the file dialog may have been cancelled. The text is read again
    // above, as ChooseFile may have replaced it.
    if (!TSQLExporter::DestinationUsable(file)) return false;
    TSQLExporter exporter;
    exporter.Connection = Connection;
    // Read from the widgets at this moment, so options changed after picking a dialect count over
    // its presets.
    ReadSettings(exporter.Settings);
    // The ticks choose what is dumped.
    for (int i = 0; i < TableList->count(); ++i)
        if (TableList->item(i)->checkState() == Qt::Checked) exporter.TableNames.Add(StdStr(TableList->item(i)->text()));
    // Exception gives its text through Message() and other standard exceptions through what(),
    // hence the two handlers.
    try {
        exporter.Export(file);
    } catch (const Exception& e) {
        UIServices().MessageDlg(e.Message(), mtError, mbOK);
        return false;
    } catch (const std::exception& e) {
        UIServices().MessageDlg(e.what(), mtError, mbOK);
        return false;
    }
    // Reached when nothing was thrown; it ends the exec call in SQLExportDlg.
    accept();
    return true;
}

// An empty TableName opens the dialog with no table ticked. The name has to be added before
// Prepare, which sets the ticks from TableNames.
void SQLExportDlg(TSQLConnection* Connection, const std::string& TableName) {
    TSQLExportForm form(Connection);
    if (!TableName.empty()) form.TableNames.Add(TableName);
    form.Prepare();
    PlaceFormAtCursor(&form);
    // Blocks until the dialog closes, so the form can live on the stack and Connection is needed
    // just for this call.
    form.exec();
}

}  // namespace tarvik
