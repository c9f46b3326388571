/*
 * Shows the modal dialogs that import CSV and dBase files into database tables, plus a batch
 * dialog that imports CSV files found under a folder. Each dialog keeps its settings in a logic
 * object: Prepare loads it and fills the widgets, and ReadControls copies the widgets back before
 * the object is used. Import runs the work through a shared helper that reports errors, and closes
 * the dialog only on success. The two functions at the end set the table and connection on the
 * logic object before Prepare, then return whether the dialog was accepted.
 */
#include "dbmanager/forms/TableImportForms.h"

#include "data/CSVCursor.h"
#include "data/DBFCursor.h"
#include "dbmanager/forms/ContentViewerForms.h"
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
#include <QRadioButton>
#include <QVBoxLayout>

#include <filesystem>
#include <functional>

namespace tarvik {

namespace {

// Qt shows "&&" as one ampersand, as the captions want.
QString TableImportCaption(const std::string& text) { return QStr(text); }

// Rebuilds the list with row i standing for fields[i], the order TableImportReadFields relies on.
// The caller must pass at least as many entries in checked as in fields, because they are indexed
// without a bounds check.
void TableImportShowFields(QListWidget* list, const std::vector<std::string>& fields, const std::vector<bool>& checked) {
    list->clear();
    for (size_t i = 0; i < fields.size(); ++i) {
        auto* item = new QListWidgetItem(QStr(fields[i]), list);
        // The flag lets the user toggle the box; the box itself is drawn because a check state is
        // set on the item.
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(checked[i] ? Qt::Checked : Qt::Unchecked);
    }
}

// Resizes checked to the number of rows, so its old size does not matter. Three rows with the
// second unticked give true, false, true; an empty list gives an empty vector.
void TableImportReadFields(const QListWidget* list, std::vector<bool>& checked) {
    checked.assign(static_cast<size_t>(list->count()), false);
    for (int i = 0; i < list->count(); ++i) checked[size_t(i)] = list->item(i)->checkState() == Qt::Checked;
}

// The returned layout has no parent yet: the caller must add it to the dialog's layout, which then
// takes over the layout and its two buttons.
QHBoxLayout* TableImportLinks(QDialog* form, QListWidget* list) {
    auto* links = new QHBoxLayout;
    auto* all = new QPushButton("all");
    auto* none = new QPushButton("none");
    links->addWidget(all);
    links->addWidget(none);
    links->addStretch();
    // Holds the list pointer by value, and each slot below keeps its own copy of tick, so both
    // still work after this function has returned.
    auto tick = [list](bool on) {
        for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    };
    QObject::connect(all, &QPushButton::clicked, form, [tick] { tick(true); });
    QObject::connect(none, &QPushButton::clicked, form, [tick] { tick(false); });
    return links;
}

// Asks for the file to import, starting from the one in Edit; Chosen takes the name picked
// (an error it raises is shown). False when the dialog was cancelled.
bool TableImportBrowse(QLineEdit* edit, const char* filter, const char* defaultExt,
                       const std::function<void(const std::string&)>& chosen) {
    TFileDialogParams params;
    params.Filter = filter;
    params.DefaultExt = defaultExt;
    // FileName goes in as the starting file and comes back as the picked one.
    params.FileName = StdStr(edit->text());
    if (!UIServices().OpenDialog(params)) return false;
    try {
        chosen(params.FileName);
    } catch (const Exception& e) {
        UIServices().MessageDlg(e.Message(), mtError, mbOK);
    }
    // Still true after an error in chosen, so the callers go on to refresh their widgets from
    // whatever state the logic object was left in.
    return true;
}

// Gives true only when work returns true. An exception is shown and becomes false; a plain false
// shows message, or nothing if that is empty. Since message is a reference read after work has
// run, work can fill it in, as the Import methods expect of Logic.Message.
bool TableImportRun(const std::function<bool()>& work, std::string& message) {
    try {
        if (work()) return true;
    } catch (const Exception& e) {
        UIServices().MessageDlg(e.Message(), mtError, mbOK);
        return false;
    } catch (const std::exception& e) {
        UIServices().MessageDlg(e.what(), mtError, mbOK);
        return false;
    }
    if (!message.empty()) UIServices().MessageDlg(message, mtError, mbOK);
    return false;
}

// The first item starts as the current one. An editable combo also accepts text that is not in the
// list.
QComboBox* TableImportCombo(const QStringList& items, bool editable) {
    auto* combo = new QComboBox;
    combo->addItems(items);
    combo->setEditable(editable);
    return combo;
}

}  // namespace

// ---- CSV ----

TCSVImportOptionsForm::TCSVImportOptionsForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("CSV import options");
    auto* layout = new QVBoxLayout(this);
    auto* top = new QFormLayout;
    FileEdit = new QLineEdit;
    auto* browse = new QPushButton("...");
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(FileEdit);
    fileRow->addWidget(browse);
    top->addRow("CSV file:", fileRow);
    layout->addLayout(top);
    auto* view = new QPushButton("View content...");
    layout->addWidget(view);
    layout->addWidget(new QLabel("Select fields to import:"));
    FieldList = new QListWidget;
    layout->addWidget(FieldList);
    layout->addLayout(TableImportLinks(this, FieldList));
    auto* format = new QFormLayout;
    // The delimiter and decimal combos accept typed values besides the listed ones; the encoding
    // can only be picked from its list.
    FieldDelimCombo = TableImportCombo({",", ";", "<Tab>"}, true);
    TextDelimCombo = TableImportCombo({"\"", "'", "<None>"}, true);
    DecimalCombo = TableImportCombo({".", ","}, true);
    EncodingCombo = TableImportCombo({"ISO-8859-1", "UTF-8", "UTF-16"}, false);
    format->addRow("Field delimiter:", FieldDelimCombo);
    format->addRow("Text delimiter:", TextDelimCombo);
    format->addRow("Decimal character:", DecimalCombo);
    format->addRow("Encoding:", EncodingCombo);
    layout->addLayout(format);
    CreateRadio = new QRadioButton("Create new table, named:");
    NameEdit = new QLineEdit;
    auto* createRow = new QHBoxLayout;
    createRow->addWidget(CreateRadio);
    createRow->addWidget(NameEdit);
    layout->addLayout(createRow);
    EmptyRadio = new QRadioButton("Empty table");
    AddRadio = new QRadioButton(TableImportCaption("Add rows && columns to"));
    layout->addWidget(EmptyRadio);
    layout->addWidget(AddRadio);
    auto* buttons = new QHBoxLayout;
    BatchButton = new QPushButton("Batch import...");
    ImportButton = new QPushButton("Import");
    ImportButton->setDefault(true);
    CancelButton = new QPushButton("Cancel");
    buttons->addWidget(BatchButton);
    buttons->addStretch();
    buttons->addWidget(ImportButton);
    buttons->addWidget(CancelButton);
    layout->addLayout(buttons);

    connect(browse, &QPushButton::clicked, this, [this] { Browse(); });
    // Logic.CSV() is tested first, so the button does nothing while there is no cursor to view.
    connect(view, &QPushButton::clicked, this, [this] {
        if (Logic.CSV()) ViewCSVContent(Logic.CSV(), Logic.FileName);
    });
    // currentTextChanged also fires when code sets the text, so FormatChanged has to check
    // Loading.
    for (QComboBox* c : {FieldDelimCombo, TextDelimCombo, DecimalCombo, EncodingCombo})
        connect(c, &QComboBox::currentTextChanged, this, [this] { FormatChanged(); });
    // Fires on each keystroke, so the file is reopened only once the text names an existing
    // regular file other than the current one; half a path does nothing. The error_code overload
    // makes a bad path count as "not a file" instead of throwing.
    connect(FileEdit, &QLineEdit::textChanged, this, [this] {
        if (Loading) return;
        const std::string name = StdStr(FileEdit->text());
        std::error_code ec;
        if (name != Logic.FileName && std::filesystem::is_regular_file(name, ec)) FormatChanged();
    });
    // textEdited reports only the user's typing. With textChanged, the setText in ShowLogic would
    // select "Create new table" as well.
    connect(NameEdit, &QLineEdit::textEdited, this, [this] { CreateRadio->setChecked(true); });
    connect(BatchButton, &QPushButton::clicked, this, [this] { BatchImport(); });
    connect(ImportButton, &QPushButton::clicked, this, [this] { Import(); });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Needs Logic.SQLTable and Logic.SQLConnection to be set already. Loading stays on until the
// widgets are filled, and they are filled even when Load raises an error, so the dialog still
// opens.
void TCSVImportOptionsForm::Prepare() {
    Loading = true;
    try {
        Logic.Load();
    } catch (const Exception& e) {
        UIServices().MessageDlg(e.Message(), mtError, mbOK);
    }
    ShowLogic();
    Loading = false;
}

void TCSVImportOptionsForm::ShowLogic() {
    // The old value is restored at the end, because Prepare calls this with Loading already on and
    // expects it to stay on. Without the guard, the first setEditText that changes a combo would
    // run FormatChanged, whose ReadControls would copy half-updated widgets over Logic.
    const bool was = Loading;
    Loading = true;
    FileEdit->setText(QStr(Logic.FileName));
    FieldDelimCombo->setEditText(QStr(Logic.FieldDelimiter));
    TextDelimCombo->setEditText(QStr(Logic.TextDelimiter));
    DecimalCombo->setEditText(QStr(Logic.DecimalCharacter));
    // findText gives -1 for a name that is not listed, and max turns that into 0, the first entry.
    // "UTF-16" gives index 2, an unlisted name gives ISO-8859-1.
    EncodingCombo->setCurrentIndex(std::max(0, EncodingCombo->findText(QStr(Logic.EncodingName))));
    NameEdit->setText(QStr(Logic.NewTableName));
    EmptyRadio->setEnabled(Logic.AddRowsEnabled);
    AddRadio->setEnabled(Logic.AddRowsEnabled);
    EmptyRadio->setText(TableImportCaption(Logic.EmptyCaption));
    AddRadio->setText(TableImportCaption(Logic.AddCaption));
    // CreateNew is tested first and so wins if EmptyTable is set too; with neither set, the choice
    // is adding rows. The three buttons share the dialog as parent, so checking one unchecks the
    // others.
    if (Logic.CreateNew)
        CreateRadio->setChecked(true);
    else if (Logic.EmptyTable)
        EmptyRadio->setChecked(true);
    else
        AddRadio->setChecked(true);
    TableImportShowFields(FieldList, Logic.Fields, Logic.Checked);
    Loading = was;
}

void TCSVImportOptionsForm::ReadControls() {
    Logic.FileName = StdStr(FileEdit->text());
    Logic.FieldDelimiter = StdStr(FieldDelimCombo->currentText());
    Logic.TextDelimiter = StdStr(TextDelimCombo->currentText());
    Logic.DecimalCharacter = StdStr(DecimalCombo->currentText());
    Logic.EncodingName = StdStr(EncodingCombo->currentText());
    Logic.NewTableName = StdStr(NameEdit->text());
    // Adding rows has no flag of its own here: it is the case where both CreateNew and EmptyTable
    // are false.
    Logic.CreateNew = CreateRadio->isChecked();
    // "Empty table" empties and then adds rows.
    Logic.EmptyTable = EmptyRadio->isChecked();
    TableImportReadFields(FieldList, Logic.Checked);
}

// The controls are read first so that OpenFile works with the new choices. ShowLogic follows even
// after an error, and rebuilds the field list from what Logic then holds.
void TCSVImportOptionsForm::FormatChanged() {
    if (Loading) return;
    ReadControls();
    try {
        Logic.OpenFile();
    } catch (const Exception& e) {
        UIServices().MessageDlg(e.Message(), mtError, mbOK);
    }
    ShowLogic();
}

void TCSVImportOptionsForm::Browse() {
    if (TableImportBrowse(FileEdit, "Comma Separated Values file (*.csv;*.txt)|*.csv;*.txt", "csv",
                          [this](const std::string& Name) {
                              // Runs only after a file was picked, so cancelling leaves Logic
                              // untouched. It must come before FileChosen: it saves the other
                              // settings but also copies the old name from FileEdit, which would
                              // otherwise overwrite the result of the choice.
                              ReadControls();
                              Logic.FileChosen(Name);
                          }))
        ShowLogic();
}

void TCSVImportOptionsForm::BatchImport() {
    ReadControls();
    TBatchCSVImportForm batch(this);
    // Must come before the assignments below, because Prepare replaces the whole Batch object with
    // the remembered one.
    batch.Prepare();
    batch.Batch.Connection = Logic.SQLConnection;
    // The combos hold display names such as "<Tab>", so each is converted to the form Batch takes.
    // The batch dialog has no widgets for these settings, and its ReadControls leaves them alone.
    batch.Batch.FieldDelim = CSVSeparatorFromName(Logic.FieldDelimiter);
    batch.Batch.TextDelim = CSVQuoteFromName(Logic.TextDelimiter);
    batch.Batch.DecimalChar = CSVDecimalFromName(Logic.DecimalCharacter);
    batch.Batch.Encoding = CSVEncodingFromName(Logic.EncodingName);
    PlaceFormAtCursor(&batch);
    // A finished batch closes this dialog as accepted too; a cancelled one returns the user to it.
    if (batch.exec() == QDialog::Accepted) accept();
}

bool TCSVImportOptionsForm::Import() {
    ReadControls();
    // A name made only of blanks counts as missing. The focus moves to the name field, no message
    // is shown and the dialog stays open.
    if (Logic.CreateNew && Trim(Logic.NewTableName).empty()) {
        NameEdit->setFocus();
        return false;
    }
    if (!TableImportRun([this] { return Logic.Import(); }, Logic.Message)) return false;
    accept();
    return true;
}

// ---- dBase ----

TDBFImportOptionsForm::TDBFImportOptionsForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("DBF import options");
    auto* layout = new QVBoxLayout(this);
    auto* top = new QFormLayout;
    FileEdit = new QLineEdit;
    auto* browse = new QPushButton("...");
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(FileEdit);
    fileRow->addWidget(browse);
    top->addRow("DBF file:", fileRow);
    layout->addLayout(top);
    auto* view = new QPushButton("View content...");
    layout->addWidget(view);
    FieldList = new QListWidget;
    layout->addWidget(FieldList);
    layout->addLayout(TableImportLinks(this, FieldList));
    CreateRadio = new QRadioButton("Create new table, named:");
    NameEdit = new QLineEdit;
    auto* createRow = new QHBoxLayout;
    createRow->addWidget(CreateRadio);
    createRow->addWidget(NameEdit);
    layout->addLayout(createRow);
    EmptyRadio = new QRadioButton("Empty table");
    AddRadio = new QRadioButton(TableImportCaption("Add rows && columns"));
    layout->addWidget(EmptyRadio);
    layout->addWidget(AddRadio);
    auto* buttons = new QHBoxLayout;
    ImportButton = new QPushButton("Import");
    ImportButton->setDefault(true);
    CancelButton = new QPushButton("Cancel");
    buttons->addStretch();
    buttons->addWidget(ImportButton);
    buttons->addWidget(CancelButton);
    layout->addLayout(buttons);
    connect(browse, &QPushButton::clicked, this, [this] { Browse(); });
    // As in the CSV dialog, nothing happens while there is no cursor to view.
    connect(view, &QPushButton::clicked, this, [this] {
        if (Logic.DBF()) ViewDbfContent(Logic.DBF());
    });
    // FileEdit has no change handler here, so a typed file name reaches Logic only when
    // ReadControls runs, on Import or after a file is picked with Browse.
    connect(ImportButton, &QPushButton::clicked, this, [this] { Import(); });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Needs the table and connection to be set in Logic first. A load error is shown, and the widgets
// are still filled from Logic.
void TDBFImportOptionsForm::Prepare() {
    try {
        Logic.Load();
    } catch (const Exception& e) {
        UIServices().MessageDlg(e.Message(), mtError, mbOK);
    }
    ShowLogic();
}

// Needs no Loading guard, since none of the widgets set here has a change handler in this dialog.
void TDBFImportOptionsForm::ShowLogic() {
    FileEdit->setText(QStr(Logic.FileName));
    NameEdit->setText(QStr(Logic.NewTableName));
    EmptyRadio->setEnabled(Logic.AddRowsEnabled);
    AddRadio->setEnabled(Logic.AddRowsEnabled);
    EmptyRadio->setText(TableImportCaption(Logic.EmptyCaption));
    AddRadio->setText(TableImportCaption(Logic.AddCaption));
    if (Logic.CreateNew)
        CreateRadio->setChecked(true);
    else if (Logic.EmptyTable)
        EmptyRadio->setChecked(true);
    else
        AddRadio->setChecked(true);
    TableImportShowFields(FieldList, Logic.Fields, Logic.Checked);
}

void TDBFImportOptionsForm::ReadControls() {
    Logic.FileName = StdStr(FileEdit->text());
    Logic.NewTableName = StdStr(NameEdit->text());
    Logic.CreateNew = CreateRadio->isChecked();
    Logic.EmptyTable = EmptyRadio->isChecked();
    // All three radio choices are stored as separate flags here, and at most one of them is true
    // because the buttons exclude each other.
    Logic.AddRows = AddRadio->isChecked();
    TableImportReadFields(FieldList, Logic.Checked);
}

void TDBFImportOptionsForm::Browse() {
    if (TableImportBrowse(FileEdit, "dBase file (*.dbf)|*.dbf", "dbf", [this](const std::string& Name) {
            // Same order as in the CSV dialog: the widgets are saved first, then the picked name
            // is applied over the old text of FileEdit.
            ReadControls();
            Logic.FileChosen(Name);
        }))
        ShowLogic();
}

bool TDBFImportOptionsForm::Import() {
    ReadControls();
    if (!TableImportRun([this] { return Logic.Import(); }, Logic.Message)) {
        // The match is on the exact text, so this literal and the message set by the logic object
        // must stay the same for the focus to move to the name field.
        if (Logic.Message == "Please enter a name for the imported table") NameEdit->setFocus();
        return false;
    }
    accept();
    return true;
}

// ---- batch ----

TBatchCSVImportForm::TBatchCSVImportForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Batch CSV import");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    RootEdit = new QLineEdit;
    auto* choose = new QPushButton("...");
    auto* rootRow = new QHBoxLayout;
    rootRow->addWidget(RootEdit);
    rootRow->addWidget(choose);
    PatternEdit = new QLineEdit;
    PrefixEdit = new QLineEdit;
    form->addRow("Root path:", rootRow);
    form->addRow("Search pattern:", PatternEdit);
    layout->addLayout(form);
    SubdirsCheck = new QCheckBox("Search subdirectories");
    layout->addWidget(SubdirsCheck);
    auto* prefix = new QFormLayout;
    prefix->addRow("Table name prefix:", PrefixEdit);
    layout->addLayout(prefix);
    UnderscoreCheck = new QCheckBox("Change non-alphahnumeric characters to underscores");
    LowerCheck = new QCheckBox("Lower case table names");
    layout->addWidget(UnderscoreCheck);
    layout->addWidget(LowerCheck);
    layout->addWidget(new QLabel("Duplicate tables:"));
    DropRadio = new QRadioButton("Drop existing table");
    AddRadio = new QRadioButton(QStr("Add columns && rows"));
    layout->addWidget(DropRadio);
    layout->addWidget(AddRadio);
    auto* buttons = new QHBoxLayout;
    ImportButton = new QPushButton("Import");
    ImportButton->setDefault(true);
    CancelButton = new QPushButton("Cancel");
    buttons->addStretch();
    buttons->addWidget(ImportButton);
    buttons->addWidget(CancelButton);
    layout->addLayout(buttons);
    connect(choose, &QPushButton::clicked, this, [this] {
        // folder carries the current path in and the chosen one out; RootEdit changes only if the
        // user confirms.
        std::string folder = StdStr(RootEdit->text());
        if (UIServices().SelectDirectory("Root path:", folder)) RootEdit->setText(QStr(folder));
    });
    connect(ImportButton, &QPushButton::clicked, this, [this] { Import(); });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void TBatchCSVImportForm::Prepare() {
    // Replaces every setting in Batch, so a caller that sets the connection or the CSV format must
    // do so after Prepare.
    Batch = RememberedBatchCSVImport();
    RootEdit->setText(QStr(Batch.RootPath));
    PatternEdit->setText(QStr(Batch.SearchPattern));
    SubdirsCheck->setChecked(Batch.SearchSubdirectories);
    PrefixEdit->setText(QStr(Batch.TablePrefix));
    UnderscoreCheck->setChecked(Batch.Underscores);
    LowerCheck->setChecked(Batch.LowerCase);
    (Batch.DropExisting ? DropRadio : AddRadio)->setChecked(true);
}

// Copies only the settings that have widgets here; the connection, delimiters, decimal character
// and encoding keep what the caller put in Batch.
void TBatchCSVImportForm::ReadControls() {
    Batch.RootPath = StdStr(RootEdit->text());
    Batch.SearchPattern = StdStr(PatternEdit->text());
    Batch.SearchSubdirectories = SubdirsCheck->isChecked();
    Batch.TablePrefix = StdStr(PrefixEdit->text());
    Batch.Underscores = UnderscoreCheck->isChecked();
    Batch.LowerCase = LowerCheck->isChecked();
    // One flag covers both radio buttons: false means adding columns and rows to an existing
    // table.
    Batch.DropExisting = DropRadio->isChecked();
}

bool TBatchCSVImportForm::Import() {
    ReadControls();
    // TableImportRun needs a message to refer to. It stays empty, since the lambda returns true
    // whenever Run comes back, so failure is reported only through exceptions.
    std::string none;
    if (!TableImportRun([this] { Batch.Run(); return true; }, none)) return false;
    accept();
    return true;
}

// Returns true after a successful single import or an accepted batch import, and false when the
// dialog is cancelled. The table and connection must be set before Prepare, which loads the logic
// object.
bool CSVImportOptionsDlg(TSQLTable* Table, TSQLConnection* Connection) {
    TCSVImportOptionsForm form;
    form.Logic.SQLTable = Table;
    form.Logic.SQLConnection = Connection;
    form.Prepare();
    PlaceFormAtCursor(&form);
    return form.exec() == QDialog::Accepted;
}

// Follows the same order as the CSV version: set the table and connection, prepare, place the
// form, then run it. True means the import succeeded.
bool DBFImportOptionsDlg(TSQLTable* Table, TSQLConnection* Connection) {
    TDBFImportOptionsForm form;
    form.Logic.SQLTable = Table;
    form.Logic.SQLConnection = Connection;
    form.Prepare();
    PlaceFormAtCursor(&form);
    return form.exec() == QDialog::Accepted;
}

}  // namespace tarvik
