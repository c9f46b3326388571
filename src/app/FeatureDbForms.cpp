/*
 * Builds the dialogs that tie feature classes to database tables, merge features and find spatial
 * tables in Oracle, and registers them as the program's handlers. Apart from the merge form, each
 * form keeps its state in a Logic member: signal handlers and accept copy widget values into
 * Logic, and the Show and Fill methods copy Logic back to the widgets. A form has to be given its
 * project, feature class or group before exec, through Prepare, SetFeature or SetFeatureGroup.
 * Signals such as clicked and activated come from the user alone, while toggled and
 * currentIndexChanged also fire when code refills a widget, so the choice of signal decides which
 * handlers run during a refill.
 */
#include "app/FeatureDbForms.h"

#include "dbmanager/forms/ConnectionForms.h"
#include "dialogs/DatabaseHooks.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "features/MapTable.h"
#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/InstalledHooks.h"
#include "platform/rtl/SysUtils.h"
#include "project/MapDatabases.h"
#include "project/Project.h"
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

#include <string>
#include <utility>

namespace tarvik {

namespace {

// Installs the layout on the form's ClientPanel, so widgets added to it become children of that
// panel and are deleted with it. Qt refuses a second layout on the same widget, so a form calls
// this once and keeps the result.
QVBoxLayout* FeatureDbClientLayout(TDialogBoxForm* Form) {
    auto* layout = new QVBoxLayout(Form->ClientPanel);
    return layout;
}

// Selected is taken by value on purpose: clearing and refilling the box can fire a handler that
// overwrites the very variable the caller passed. An index of -1 leaves nothing selected, which
// has to be set explicitly because Qt selects the first item added to an empty box.
void FeatureDbFillCombo(QComboBox* Combo, const std::vector<std::string>& Items, int Selected) {
    Combo->clear();
    for (const std::string& item : Items) Combo->addItem(QStr(item));
    Combo->setCurrentIndex(Selected);
}

// The schedule row: "at startup" / "every" with a number and its unit.
// "Table:" with the table list and its "Create table" button, as the storage and synchronisation
// dialogs show it.
QHBoxLayout* FeatureDbTableRow(QComboBox*& Combo, QPushButton*& CreateButton) {
    // The two controls are handed back through the reference parameters, straight into the form's
    // members. They have no parent yet; Qt gives them one when the caller adds the row to a layout
    // that is installed on a widget, so the returned row must not be dropped.
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Table:"));
    Combo = new QComboBox;
    Combo->setMinimumWidth(200);
    CreateButton = new QPushButton("Create table");
    row->addWidget(Combo, 1);
    row->addWidget(CreateButton);
    return row;
}

// Creates the four controls of S, so it has to run before Show, Read or SetEnabled is called on
// them. The row is a widget and not a bare layout: radio buttons exclude each other by common
// parent, and this gives the two here a group of their own, apart from other radio buttons on the
// form.
QWidget* FeatureDbScheduleRow(TScheduleControls& S, const QString& Label) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(Label));
    S.StartupRadio = new QRadioButton("at startup");
    S.IntervalRadio = new QRadioButton("every");
    S.IntervalEdit = new QLineEdit("24");
    S.IntervalEdit->setMaximumWidth(60);
    S.IntervalCombo = new QComboBox;
    // The order of the names is what gives TIntervalChoice::Unit its meaning, since Show and Read
    // use the plain combo index.
    for (const char* unit : IntervalUnitNames) S.IntervalCombo->addItem(unit);
    layout->addWidget(S.StartupRadio);
    layout->addWidget(S.IntervalRadio);
    layout->addWidget(S.IntervalEdit);
    layout->addWidget(S.IntervalCombo);
    layout->addStretch(1);
    return row;
}

}  // namespace

// Qt ignores unchecking the checked button of an exclusive group, so it is the call that passes
// true which moves the mark. With AtStartup false and "at startup" marked, the first line changes
// nothing and the second one moves the mark to "every".
void TScheduleControls::Show(const TIntervalChoice& Choice) {
    StartupRadio->setChecked(Choice.AtStartup);
    IntervalRadio->setChecked(!Choice.AtStartup);
    IntervalEdit->setText(QStr(Choice.Text));
    IntervalCombo->setCurrentIndex(Choice.Unit);
}

// The number is passed on as typed, without any check here. AtStartup is derived from the "every"
// button, so a row with neither button marked reads as "at startup".
TIntervalChoice TScheduleControls::Read() const {
    TIntervalChoice choice;
    choice.AtStartup = !IntervalRadio->isChecked();
    choice.Text = StdStr(IntervalEdit->text());
    choice.Unit = IntervalCombo->currentIndex();
    return choice;
}

void TScheduleControls::SetEnabled(bool Enabled) {
    // The casts give the braced list one element type; without them the loop could not deduce it
    // from four different pointer types.
    for (QWidget* w : {static_cast<QWidget*>(StartupRadio), static_cast<QWidget*>(IntervalRadio),
                       static_cast<QWidget*>(IntervalEdit), static_cast<QWidget*>(IntervalCombo)})
        w->setEnabled(Enabled);
}

// ---- dataset ----

TDatasetConnectForm::TDatasetConnectForm(QWidget* Parent) : TDialogBoxForm(Parent) {
    setObjectName("DatasetConnectForm");
    auto* form = new QFormLayout;
    auto* dbRow = new QHBoxLayout;
    DatabaseCombo = new QComboBox;
    DatabaseCombo->setEditable(true);
    DatabaseCombo->setMinimumWidth(280);
    ConnectButton = new QPushButton("Connect...");
    dbRow->addWidget(DatabaseCombo, 1);
    dbRow->addWidget(ConnectButton);
    form->addRow("Database:", dbRow);
    auto* tableRow = new QHBoxLayout;
    TableCombo = new QComboBox;
    TableEdit = new QLineEdit;
    tableRow->addWidget(TableCombo, 1);
    tableRow->addWidget(TableEdit, 1);
    form->addRow("Dataset:", tableRow);
    FeatureDbClientLayout(this)->addLayout(form);
    // textActivated reports only a choice made by the user, so FillDatabases can refill the box
    // without coming back here. Logic gets the new text before FillTables asks it for the tables.
    connect(DatabaseCombo, &QComboBox::textActivated, this, [this](const QString& Text) {
        Logic.DatabaseText = StdStr(Text);
        FillTables();
    });
    connect(TableCombo, &QComboBox::textActivated, this,
            [this](const QString& Text) { Logic.TableText = StdStr(Text); });
    connect(ConnectButton, &QPushButton::clicked, this, [this] {
        TMapDatabase* chosen = nullptr;
        // chosen keeps its null value when the dialog is cancelled or fails with a reported error,
        // and the form then stays as it was.
        RunReportingErrors([&] { chosen = DatabaseConnectionsDlg(Logic.Project, Logic.ChosenDatabase(), false); });
        if (!chosen) return;
        // Logic takes over the connection first, because the box is then refilled from
        // Logic.DatabaseText. The chosen database becomes the only entry of the list.
        Logic.ConnectionChosen(chosen);
        DatabaseCombo->clear();
        DatabaseCombo->addItem(QStr(Logic.DatabaseText));
        DatabaseCombo->setCurrentIndex(0);
        FillTables();
    });
}

// Call this after setting Logic.Project and Logic.CreateTable and before exec; the constructor
// leaves both lists empty. CreateTable decides whether a name is typed or an existing table
// picked. The databases come first because FillDatabases may replace Logic.DatabaseText, and the
// tables should be listed for the final value.
void TDatasetConnectForm::Prepare() {
    TableEdit->setVisible(Logic.CreateTable);
    TableCombo->setVisible(!Logic.CreateTable);
    setWindowTitle(QStr(Logic.Caption()));
    FillDatabases();
    FillTables();
}

// Selects the entry equal to Logic.DatabaseText, the last one if there are several. When none
// matches, the first entry is selected and also written to Logic, so that the box and Logic agree.
// With an empty list Logic keeps its text.
void TDatasetConnectForm::FillDatabases() {
    const std::vector<std::string> list = Logic.DatabaseList();
    int selected = -1;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == Logic.DatabaseText) selected = static_cast<int>(i);
    FeatureDbFillCombo(DatabaseCombo, list, selected);
    if (selected < 0 && !list.empty()) {
        DatabaseCombo->setCurrentIndex(0);
        Logic.DatabaseText = list.front();
    }
}

// Unlike FillDatabases, this does not fall back to the first entry: a Logic.TableText that is not
// in the list leaves the box without a selection, and Logic is not changed. The box is filled in
// create mode too, although it is hidden then.
void TDatasetConnectForm::FillTables() {
    const std::vector<std::string> tables = Logic.TableList();
    int selected = -1;
    for (size_t i = 0; i < tables.size(); ++i)
        if (tables[i] == Logic.TableText) selected = static_cast<int>(i);
    FeatureDbFillCombo(TableCombo, tables, selected);
}

// Reads the widgets again, because text typed into the editable database box or the name field may
// not have reached Logic through a signal. The dialog closes only if Validate agrees; otherwise it
// stays open with the input kept.
void TDatasetConnectForm::accept() {
    Logic.DatabaseText = StdStr(DatabaseCombo->currentText());
    Logic.TableText = StdStr(Logic.CreateTable ? TableEdit->text() : TableCombo->currentText());
    if (Logic.Validate()) QDialog::accept();
}

namespace {

// The dataset dialog in create mode: the chosen database's address and the new table's name.
bool AskNewDataset(TProject* Project, std::string& DatabaseText, std::string& TableName) {
    TDatasetConnectForm form;
    form.Logic.Project = Project;
    form.Logic.CreateTable = true;
    form.Prepare();
    // The output strings are written only after OK, so a cancelled dialog leaves the caller's
    // values alone.
    if (form.exec() != QDialog::Accepted) return false;
    DatabaseText = form.Logic.DatabaseText;
    TableName = Trim(form.Logic.TableText);
    return true;
}

}  // namespace

// Returns null when the user cancels; otherwise the result is whatever MakeDatasetTable returns
// for the address and trimmed name entered.
TMapTable* ConnectDatasetForm(TProject* Project) {
    std::string database, table;
    if (!AskNewDataset(Project, database, table)) return nullptr;
    return MakeDatasetTable(Project, database, table);
}

// ---- synchronisation ----

TDatabaseSyncForm::TDatabaseSyncForm(QWidget* Parent) : TDialogBoxForm(Parent) {
    setObjectName("DatabaseSyncForm");
    setWindowTitle("Database synchronization");
    QVBoxLayout* layout = FeatureDbClientLayout(this);
    SyncCheck = new QCheckBox("Keep this feature class in sync with a database table:");
    layout->addWidget(SyncCheck);
    layout->addLayout(FeatureDbTableRow(TableCombo, CreateTableButton));
    layout->addWidget(FeatureDbScheduleRow(Schedule, "Poll database for changes:"));
    ReloadCheck = new QCheckBox("Reload all features now");
    UploadCheck = new QCheckBox("Upload data to database (replacing existing records)");
    ChangesCheck = new QCheckBox("Poll database for changes now");
    for (QCheckBox* c : {ReloadCheck, UploadCheck, ChangesCheck}) layout->addWidget(c);
    // ShowState sets this box as well and so can trigger this handler, which is harmless because
    // it then writes back the value Logic already has.
    connect(SyncCheck, &QCheckBox::toggled, this, [this](bool On) {
        Logic.SyncChecked = On;
        Schedule.SetEnabled(On);
    });
    QCheckBox* boxes[] = {ReloadCheck, UploadCheck, ChangesCheck};
    // The index passed to TickNow follows the order of the array: 0 reload, 1 upload, 2 poll. A
    // tick may change the others in Logic, so all three are shown again. Using clicked keeps the
    // setChecked calls in ShowState from calling TickNow in turn.
    for (int i = 0; i < 3; ++i)
        connect(boxes[i], &QCheckBox::clicked, this, [this, i](bool On) {
            Logic.TickNow(i, On);
            ShowState();
        });
    // This also runs while ShowState refills the box. With table 2 selected, clearing sets
    // Logic.TableIndex to -1, the first item added sets it to 0, and the final setCurrentIndex
    // puts it back to 2. The value survives only because FeatureDbFillCombo works with its own
    // copy.
    connect(TableCombo, &QComboBox::currentIndexChanged, this, [this](int Index) { Logic.TableIndex = Index; });
    connect(CreateTableButton, &QPushButton::clicked, this, [this] {
        RunReportingErrors([this] {
            if (Logic.CreateTable()) ShowState();
        });
    });
    ShowState();
}

void TDatabaseSyncForm::SetFeature(TGeoFeature& Feature) {
    Logic.SetFeature(Feature);
    ShowState();
}

// Copies Logic to the widgets. The schedule is enabled or disabled explicitly, since toggled does
// not fire when SyncCheck already has the right state, as on the first call from the constructor.
void TDatabaseSyncForm::ShowState() {
    SyncCheck->setChecked(Logic.SyncChecked);
    FeatureDbFillCombo(TableCombo, Logic.TableNames(), Logic.TableIndex);
    Schedule.Show(Logic.Interval);
    Schedule.SetEnabled(Logic.SyncChecked);
    ReloadCheck->setChecked(Logic.Reload);
    UploadCheck->setChecked(Logic.Upload);
    ChangesCheck->setChecked(Logic.Poll);
}

// The schedule has no signal handlers, so its values reach Logic only here, before Apply uses
// them. applied becomes true only if Apply returns without an exception; after an error the dialog
// stays open so the user can correct the input or cancel.
void TDatabaseSyncForm::accept() {
    Logic.Interval = Schedule.Read();
    bool applied = false;
    RunReportingErrors([&] {
        Logic.Apply();
        applied = true;
    });
    if (applied) QDialog::accept();
}

// ---- storage ----

TDatabaseStorageForm::TDatabaseStorageForm(QWidget* Parent) : TDialogBoxForm(Parent) {
    setObjectName("DatabaseStorageForm");
    setWindowTitle("Database storage");
    QVBoxLayout* layout = FeatureDbClientLayout(this);
    SyncCheck = new QCheckBox("Store this feature class in a database table:");
    layout->addWidget(SyncCheck);
    layout->addLayout(FeatureDbTableRow(TableCombo, CreateTableButton));
    layout->addWidget(FeatureDbScheduleRow(Schedule, "Fetch features:"));
    // The group box is the parent of the format buttons, which keeps their exclusive group
    // separate from the schedule's two radio buttons.
    DataFormatRadios = new QGroupBox("Data format");
    auto* radios = new QVBoxLayout(DataFormatRadios);
    const char* formats[] = {"WKB (OGC Well Known Binary)", "Shape (ESRI Geodatabase)", "Geometry (Spatial Data Type)"};
    for (int i = 0; i < 3; ++i) {
        FormatRadio[i] = new QRadioButton(formats[i]);
        radios->addWidget(FormatRadio[i]);
        // Changing the format fires toggled twice, once for the button switched off and once for
        // the one switched on. Only the latter may set the format, or the result would depend on
        // the order of the signals.
        connect(FormatRadio[i], &QRadioButton::toggled, this, [this, i](bool On) {
            if (On) Logic.DataFormat = i;
        });
    }
    layout->addWidget(DataFormatRadios);
    auto* fields = new QFormLayout;
    GeometryCombo = new QComboBox;
    AngleCombo = new QComboBox;
    TextCombo = new QComboBox;
    fields->addRow("Geometry field:", GeometryCombo);
    fields->addRow("Orientation field:", AngleCombo);
    fields->addRow("Label field:", TextCombo);
    layout->addLayout(fields);
    KeepCopyCheck = new QCheckBox("Keep a copy of the features with the map");
    KeepCopyCheck->setChecked(true);
    ReloadCheck = new QCheckBox("Fetch all features now");
    UploadCheck = new QCheckBox("Upload data to database (replacing existing records)");
    for (QCheckBox* c : {KeepCopyCheck, ReloadCheck, UploadCheck}) layout->addWidget(c);
    connect(SyncCheck, &QCheckBox::toggled, this, [this](bool On) {
        Logic.SyncChecked = On;
        EnableControls();
    });
    // TickNow may clear or set the other action, so the other box is refreshed from Logic. The
    // index is 0 for fetching and 1 for uploading. Only those two boxes are touched, which leaves
    // the rest of the user's input in place.
    connect(ReloadCheck, &QCheckBox::clicked, this, [this](bool On) {
        Logic.TickNow(0, On);
        UploadCheck->setChecked(Logic.Upload);
    });
    connect(UploadCheck, &QCheckBox::clicked, this, [this](bool On) {
        Logic.TickNow(1, On);
        ReloadCheck->setChecked(Logic.Reload);
    });
    // The field names on screen are saved to Logic before ChooseTable, so it works from the
    // current choices and not from those last loaded. ShowFields then rebuilds the three boxes
    // from Logic. activated does not fire when code refills the table box, so ChooseTable is not
    // called by accident.
    connect(TableCombo, &QComboBox::activated, this, [this](int Index) {
        Logic.GeometryField = StdStr(GeometryCombo->currentText());
        Logic.AngleField = StdStr(AngleCombo->currentText());
        Logic.TextField = StdStr(TextCombo->currentText());
        Logic.ChooseTable(Index);
        ShowFields();
    });
    connect(CreateTableButton, &QPushButton::clicked, this, [this] {
        RunReportingErrors([this] {
            if (!Logic.CreateTable()) return;
            // Refilling the box does not raise activated, so the table that CreateTable left in
            // Logic.TableIndex has to be chosen by hand. The box is refilled as well, to list the
            // new table.
            Logic.ChooseTable(Logic.TableIndex);
            FeatureDbFillCombo(TableCombo, Logic.TableNames(), Logic.TableIndex);
            ShowFields();
        });
    });
    ShowState();
}

void TDatabaseStorageForm::SetFeature(TGeoFeature& Feature) {
    Logic.SetFeature(Feature);
    ShowState();
}

// Rebuilds each of the three field boxes from Logic.FieldList and selects the name Logic holds for
// it, compared exactly. Item 0 is blank and stands for no field; a name that is not in the list
// also ends there, and accept would then store an empty text.
void TDatabaseStorageForm::ShowFields() {
    for (auto [combo, text] : {std::pair<QComboBox*, std::string*>{GeometryCombo, &Logic.GeometryField},
                               {AngleCombo, &Logic.AngleField},
                               {TextCombo, &Logic.TextField}}) {
        combo->clear();
        combo->addItem(QString());
        int selected = 0;
        for (const std::string& name : Logic.FieldList) {
            combo->addItem(QStr(name));
            // The blank entry shifts the positions by one, so the index is taken from the box.
            // With fields ID and GEOM and the text GEOM, the count is 3 when GEOM has been added,
            // which selects item 2.
            if (name == *text) selected = combo->count() - 1;
        }
        combo->setCurrentIndex(selected);
    }
}

// Called both when the user toggles SyncCheck and at the end of ShowState, because toggled stays
// silent if the box already had the wanted state.
void TDatabaseStorageForm::EnableControls() {
    Schedule.SetEnabled(Logic.SyncChecked);
    DataFormatRadios->setEnabled(Logic.SyncChecked);
    TableCombo->setEnabled(Logic.SyncChecked);
    GeometryCombo->setEnabled(Logic.SyncChecked);
}

void TDatabaseStorageForm::ShowState() {
    SyncCheck->setChecked(Logic.SyncChecked);
    FeatureDbFillCombo(TableCombo, Logic.TableNames(), Logic.TableIndex);
    Schedule.Show(Logic.Interval);
    // The button that matches is checked and Qt unchecks the previous one. Logic.DataFormat stays
    // stable during the loop, since the toggled handlers react only to the button going on and
    // then write the same value.
    for (int i = 0; i < 3; ++i) FormatRadio[i]->setChecked(Logic.DataFormat == i);
    ShowFields();
    KeepCopyCheck->setChecked(Logic.KeepCopy);
    ReloadCheck->setChecked(Logic.Reload);
    UploadCheck->setChecked(Logic.Upload);
    UploadCheck->setEnabled(Logic.UploadEnabled);
    EnableControls();
}

// Collects what no handler has stored yet: the schedule, the three field names and the copy flag.
// The switch, table, format, fetch and upload choices are already in Logic. As in the
// synchronisation form, the dialog closes only after Apply has returned without an exception.
void TDatabaseStorageForm::accept() {
    Logic.Interval = Schedule.Read();
    Logic.GeometryField = StdStr(GeometryCombo->currentText());
    Logic.AngleField = StdStr(AngleCombo->currentText());
    Logic.TextField = StdStr(TextCombo->currentText());
    Logic.KeepCopy = KeepCopyCheck->isChecked();
    bool applied = false;
    RunReportingErrors([&] {
        Logic.Apply();
        applied = true;
    });
    if (applied) QDialog::accept();
}

// ---- merge ----

TMergeFeaturesForm::TMergeFeaturesForm(QWidget* Parent) : TDialogBoxForm(Parent) {
    setObjectName("MergeFeaturesForm");
    setWindowTitle("Merge features");
    QVBoxLayout* layout = FeatureDbClientLayout(this);
    // A default-constructed set of choices supplies the first match fields and the initial ticks;
    // SetMatchFields can replace the fields later without touching the ticks.
    const TMergeFeaturesChoices defaults;
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Match features on:"));
    MatchFieldCombo = new QComboBox;
    for (const std::string& f : defaults.MatchFields) MatchFieldCombo->addItem(QStr(f));
    MatchFieldCombo->setCurrentIndex(0);
    row->addWidget(MatchFieldCombo, 1);
    layout->addLayout(row);
    AddNewCheck = new QCheckBox("Add new features");
    DeleteUnmatchedCheck = new QCheckBox("Delete unmatched features");
    OriginalIdCheck = new QCheckBox("Force source FeatureId");
    MergeAttributesCheck = new QCheckBox("Merge attributes");
    AddAttributeColsCheck = new QCheckBox("Add columns if necessary");
    AddNewCheck->setChecked(defaults.AddNew);
    MergeAttributesCheck->setChecked(defaults.MergeAttributes);
    AddAttributeColsCheck->setChecked(defaults.AddAttributeCols);
    for (QCheckBox* c :
         {AddNewCheck, DeleteUnmatchedCheck, OriginalIdCheck, MergeAttributesCheck, AddAttributeColsCheck})
        layout->addWidget(c);
}

// Takes a snapshot of the widgets. The field list is read back from the box, so MatchIndex always
// refers to the MatchFields in the same result, and it is -1 when the box is empty.
TMergeFeaturesChoices TMergeFeaturesForm::Choices() const {
    TMergeFeaturesChoices c;
    // A new TMergeFeaturesChoices already contains the default fields; without clearing, the box's
    // items would be appended behind them and MatchIndex would point at the wrong entry.
    c.MatchFields.clear();
    for (int i = 0; i < MatchFieldCombo->count(); ++i) c.MatchFields.push_back(StdStr(MatchFieldCombo->itemText(i)));
    c.MatchIndex = MatchFieldCombo->currentIndex();
    c.AddNew = AddNewCheck->isChecked();
    c.DeleteUnmatched = DeleteUnmatchedCheck->isChecked();
    c.OriginalId = OriginalIdCheck->isChecked();
    c.MergeAttributes = MergeAttributesCheck->isChecked();
    c.AddAttributeCols = AddAttributeColsCheck->isChecked();
    return c;
}

void TMergeFeaturesForm::SetMatchFields(const std::vector<std::string>& Fields) {
    MatchFieldCombo->clear();
    for (const std::string& f : Fields) MatchFieldCombo->addItem(QStr(f));
    MatchFieldCombo->setCurrentIndex(Fields.empty() ? -1 : 0);
}

// ---- Oracle ----

TOraSpatialConnectionForm::TOraSpatialConnectionForm(QWidget* Parent) : QDialog(Parent) {
    setObjectName("OraSpatialConnectionForm");
    setWindowTitle("Discover spatial tables in an Oracle database");
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Database connection:"));
    DatabaseCombo = new QComboBox;
    ConnectButton = new QPushButton("Connect...");
    row->addWidget(DatabaseCombo, 1);
    row->addWidget(ConnectButton);
    layout->addLayout(row);
    layout->addWidget(new QLabel("Spatial tables found:"));
    LayersCheckList = new QListWidget;
    layout->addWidget(LayersCheckList, 1);
    auto* buttons = new QHBoxLayout;
    SelectAllButton = new QPushButton("Select all");
    DeselectAllButton = new QPushButton("Deselect all");
    ImportButton = new QPushButton("Import");
    ImportButton->setDefault(true);
    CancelButton = new QPushButton("Cancel");
    for (QPushButton* b : {SelectAllButton, DeselectAllButton}) buttons->addWidget(b);
    buttons->addStretch(1);
    for (QPushButton* b : {ImportButton, CancelButton}) buttons->addWidget(b);
    layout->addLayout(buttons);
    connect(SelectAllButton, &QPushButton::clicked, this, [this] {
        Logic.SelectAll(true);
        ShowLayers();
    });
    connect(DeselectAllButton, &QPushButton::clicked, this, [this] {
        Logic.SelectAll(false);
        ShowLayers();
    });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // Import reports through its return value: an empty text means there is nothing to tell the
    // user. The dialog stays open in either case.
    connect(ImportButton, &QPushButton::clicked, this, [this] {
        const std::string why = Logic.Import();
        if (!why.empty()) ShowMessage(why);
    });
    // The layer list is redrawn before the message appears, so the user sees the state Discover
    // left behind while reading it.
    connect(DatabaseCombo, &QComboBox::activated, this, [this](int Index) {
        Logic.ConnectionIndex = Index;
        const std::string why = Logic.Discover();
        ShowLayers();
        if (!why.empty()) ShowMessage(why);
    });
    connect(ConnectButton, &QPushButton::clicked, this, [this] {
        TMapDatabase* chosen = nullptr;
        // Without a feature group there is no project to take, and the connections dialog is given
        // null.
        TProject* project = Logic.FeatureGroup ? Logic.FeatureGroup->Project() : nullptr;
        RunReportingErrors([&] { chosen = DatabaseConnectionsDlg(project, nullptr, false); });
        if (!chosen) return;
        Logic.ConnectionChosen(chosen);
        ShowConnections();
    });
    resize(420, 360);
}

// Needed before exec: the constructor leaves the connection box empty, and it is filled only once
// Logic knows the group.
void TOraSpatialConnectionForm::SetFeatureGroup(TGeoFeatures* Group) {
    Logic.SetFeatureGroup(Group);
    ShowConnections();
}

void TOraSpatialConnectionForm::ShowConnections() {
    FeatureDbFillCombo(DatabaseCombo, Logic.Connections, Logic.ConnectionIndex);
}

// Rebuilds the list from Logic.Layers, so it has to be called after each change to them, as the
// select buttons and Discover do. clear deletes the old items, and each new one belongs to the
// list it is created in.
void TOraSpatialConnectionForm::ShowLayers() {
    LayersCheckList->clear();
    for (const auto& [name, ticked] : Logic.Layers) {
        auto* item = new QListWidgetItem(QStr(name), LayersCheckList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    }
}

// The result of exec is not needed, because importing happens from inside the dialog while it is
// open.
void OraSpatialConnectionDlg(TGeoFeatures* Group) {
    TOraSpatialConnectionForm form;
    form.SetFeatureGroup(Group);
    form.exec();
}

// Connects these dialogs with the code that asks for them through handlers, so it has to run
// before the first such request. The handlers build their form on the stack for each call, so no
// widget state carries over from one use to the next.
void InstallFeatureDbDialogs() {
    NoteInstalled(__func__);
    SetConnectDatasetHandler(ConnectDatasetForm);
    // The network dialog's "Create table" names the new table's database and name here.
    TDatabaseFormHooks hooks = DatabaseFormHooks();
    // Only this entry is replaced in the hooks fetched above, and the whole set is then stored
    // again, so hooks installed by others survive. A cancelled dialog returns false. The database
    // is looked up before the table is changed, so an unknown address throws with the table still
    // untouched.
    hooks.ConnectDatasetForNewTable = [](TMapTable* Table) {
        std::string uri, name;
        if (!AskNewDataset(Table->Project(), uri, name)) return false;
        TMapDatabase* database = Projects().GetDatabaseByURI(uri, Table->Project());
        if (!database) throw Exception("No database \"" + uri + "\"");
        Table->SetDatabase(database);
        Table->SetTableName(name);
        return true;
    };
    SetDatabaseFormHooks(std::move(hooks));
    SetDiscoverTablesHandler(OraSpatialConnectionDlg);
    // Only the match fields of Choices go into the form; the ticks start from the form's own
    // defaults. The field chosen is returned as text, not as an index. On cancel Choices is left
    // unchanged.
    SetMergeDialogHandler([](TMergeChoices& Choices) {
        TMergeFeaturesForm form;
        form.SetMatchFields(Choices.MatchFields);
        if (form.exec() != QDialog::Accepted) return false;
        const TMergeFeaturesChoices c = form.Choices();
        Choices.MatchField = StdStr(form.MatchFieldCombo->currentText());
        Choices.AddNew = c.AddNew;
        Choices.ForceOrigId = c.OriginalId;
        Choices.MergeAttribs = c.MergeAttributes;
        Choices.AddAttrCols = c.AddAttributeCols;
        Choices.DeleteUnmatched = c.DeleteUnmatched;
        return true;
    });
    // The caption alone selects the dialog: exactly "Database storage" opens the storage form, and
    // any other text the synchronisation form. By the time exec reports acceptance, the form's
    // accept has already run Logic.Apply, so Choices receives the state after applying. On cancel
    // it is not written.
    SetDbLinkDialogHandler([](TGeoFeature& Feature, const std::string& Caption, TDbLinkChoices& Choices) {
        if (Caption == "Database storage") {
            TDatabaseStorageForm form;
            form.SetFeature(Feature);
            if (form.exec() != QDialog::Accepted) return false;
            Choices = form.Logic.Choices();
            return true;
        }
        TDatabaseSyncForm form;
        form.SetFeature(Feature);
        if (form.exec() != QDialog::Accepted) return false;
        Choices = form.Logic.Choices();
        return true;
    });
}

}  // namespace tarvik
