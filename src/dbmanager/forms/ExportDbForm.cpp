/*
 * Asks which database table a feature's data goes to and in which form, stores the answers in the
 * feature's TScheduledDbExport and runs it. SetFeature loads those settings and the known
 * connections into the controls, ChooseConnection connects and lists the tables, and Export copies
 * the controls back into the settings before the run. FEntries matches the connection list index
 * by index, with one more item after it for the connection manager, so the two have to be refilled
 * together. Database holds the current choice and reaches the settings in Export.
 */
#include "dbmanager/forms/ExportDbForm.h"

#include "data/SQLConnection.h"
#include "dbmanager/forms/ConnectionForms.h"
#include "dbmanager/forms/SQLPreviewForms.h"
#include "formats/FeatureImport.h"
#include "formats/forms/ScheduleForm.h"
#include "platform/gui/QtServices.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/SysUtils.h"
#include "project/MapDatabases.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "project/ScheduledImports.h"
#include "projectdb/TarvikClasses.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tarvik {

namespace {

// Added after the real connections and recognised by its position, not by this text.
const char* const KExportManageConnections = "[Manage connections...]";

// The connection chosen last in the dialog.
std::string& LastExportConnection() {
    // Lives in memory until the program ends and is empty at first, so the first dialog has no
    // earlier choice to fall back on.
    static std::string text;
    return text;
}

}  // namespace

// Creates and connects the controls without any data. SetFeature has to follow before the dialog
// is run, since Export and Schedule do nothing while FSettings is null.
TExportFeaturesDbForm::TExportFeaturesDbForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Export to database");
    auto* layout = new QVBoxLayout(this);
    auto* pages = new QTabWidget;
    auto* page = new QWidget;
    pages->addTab(page, "Destination");
    auto* grid = new QGridLayout(page);
    ConnectionCombo = new QComboBox;
    ConnectionCombo->setObjectName("ConnectionCombo");
    ConnectionCombo->setEditable(true);
    TableCombo = new QComboBox;
    TableCombo->setObjectName("TableCombo");
    // Editable so that a table name missing from the list can be typed; Export reads the text, not
    // the index.
    TableCombo->setEditable(true);
    grid->addWidget(new QLabel("Connection:"), 0, 0);
    grid->addWidget(ConnectionCombo, 0, 1);
    grid->addWidget(new QLabel("Table:"), 1, 0);
    grid->addWidget(TableCombo, 1, 1);
    auto* formats = new QGroupBox("Export format:");
    auto* formatRows = new QVBoxLayout(formats);
    XYRadio = new QRadioButton("Easting, Northing (X,Y / Lon,Lat)");
    WKBRadio = new QRadioButton("WKB (Well Known Binary)");
    ShapeRadio = new QRadioButton("Shape (ESRI Geodatabase)");
    // The three buttons share one parent, so Qt keeps them exclusive; ticking one here means there
    // is a choice from the start.
    XYRadio->setChecked(true);
    for (QRadioButton* r : {XYRadio, WKBRadio, ShapeRadio}) formatRows->addWidget(r);
    grid->addWidget(formats, 2, 0, 1, 2);
    auto* attrHead = new QHBoxLayout;
    attrHead->addWidget(new QLabel("Export attributes:"));
    attrHead->addStretch();
    // The target is a dummy: a label needs a link in its text for linkActivated to be sent.
    auto* all = new QLabel("<a href=\"#\">all</a>");
    auto* none = new QLabel("<a href=\"#\">none</a>");
    auto* view = new QLabel("<a href=\"#\">view</a>");
    for (QLabel* link : {all, none, view}) attrHead->addWidget(link);
    grid->addLayout(attrHead, 3, 0, 1, 2);
    AttributeList = new QListWidget;
    AttributeList->setObjectName("AttributeList");
    grid->addWidget(AttributeList, 4, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    layout->addWidget(pages, 1);
    auto* buttons = new QHBoxLayout;
    ScheduleButton = new QPushButton("Schedule...");
    buttons->addWidget(ScheduleButton);
    buttons->addStretch();
    ExportButton = new QPushButton("Export");
    ExportButton->setDefault(true);
    auto* cancel = new QPushButton("Cancel");
    buttons->addWidget(ExportButton);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    resize(480, 520);

    const auto tickAll = [this](bool On) {
        for (int i = 0; i < AttributeList->count(); ++i) AttributeList->item(i)->setCheckState(On ? Qt::Checked : Qt::Unchecked);
    };
    connect(all, &QLabel::linkActivated, this, [tickAll] { tickAll(true); });
    connect(none, &QLabel::linkActivated, this, [tickAll] { tickAll(false); });
    connect(view, &QLabel::linkActivated, this, [this] { ViewAttributes(); });
    // activated is sent for a choice by the user, not for clear or setCurrentIndex. That lets
    // ChooseConnection refill the list without calling itself, and it is why SetFeature calls it
    // explicitly.
    connect(ConnectionCombo, &QComboBox::activated, this, [this](int Index) { ChooseConnection(Index); });
    connect(ExportButton, &QPushButton::clicked, this, [this] { Export(); });
    connect(ScheduleButton, &QPushButton::clicked, this, [this] { Schedule(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// FFeature is set before SetSettings, which needs it to list the attributes. A null feature is
// stored and the controls stay as they are.
void TExportFeaturesDbForm::SetFeature(TGeoFeature* Feature) {
    FFeature = Feature;
    if (!Feature) return;
    SetSettings(Feature->ScheduledDbExport());
    TProject* project = Feature->Project();
    Projects().GetDatabaseURIs(FEntries, project, false);
    ConnectionCombo->clear();
    for (const auto& entry : FEntries) ConnectionCombo->addItem(QStr(entry.first));
    ConnectionCombo->addItem(KExportManageConnections);
    // The database stored with the settings comes first, then the project's own.
    Database = FSettings->Database();
    if (!Database && project) Database = project->ProjectDB();
    int index = -1;
    for (size_t i = 0; i < FEntries.size(); ++i)
        if (FEntries[i].second == Database) index = static_cast<int>(i);
    // The last connection used in this run is tried when the settings name no database and the
    // project's own is not in the list. A text that is not found gives -1.
    if (index < 0 && FSettings->Database() == nullptr) index = ConnectionCombo->findText(QStr(LastExportConnection()));
    ConnectionCombo->setCurrentIndex(index);
    // With -1 this returns at once and Database keeps the value found above.
    ChooseConnection(index);
    // Written again because ChooseConnection clears the table box, and a failed connection would
    // leave it empty.
    TableCombo->setEditText(QStr(FSettings->Table()));
    // A project read from its file shows the form its last export wrote in.
    if (Database && Database->SQLConnection() && !FSettings->ExportFormatChosen()) {
        // Replaces the button that SetSettings ticked, so it has to come after it. A failure is
        // reported and leaves that button ticked.
        try {
            switch (DbExportFormatFor(*FSettings, *Database->SQLConnection(), FSettings->Table())) {
                case TDbExportFormat::defXY: XYRadio->setChecked(true); break;
                case TDbExportFormat::defWKB: WKBRadio->setChecked(true); break;
                case TDbExportFormat::defShape: ShapeRadio->setChecked(true); break;
            }
        } catch (const Exception& e) {
            UIServices().MessageDlg(e.Message(), mtError, mbOK);
        }
    }
}

// Null settings are stored, which turns Export and Schedule off, and the controls are not touched.
void TExportFeaturesDbForm::SetSettings(TScheduledDbExport* Settings) {
    FSettings = Settings;
    if (!Settings) return;
    TableCombo->setEditText(QStr(Settings->Table()));
    switch (Settings->ExportFormat()) {
        case TDbExportFormat::defXY: XYRadio->setChecked(true); break;
        case TDbExportFormat::defWKB: WKBRadio->setChecked(true); break;
        case TDbExportFormat::defShape: ShapeRadio->setChecked(true); break;
    }
    AttributeList->clear();
    // The columns come from the feature, so without one the list stays empty.
    if (!FFeature) return;
    try {
        const TStrings& fields = *Settings->ExportFields();
        for (const auto& [name, fromFeatures] : DbExportColumns(*FFeature)) {
            auto* item = new QListWidgetItem(QStr(name), AttributeList);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
            // A stored field list decides by name: with A and B stored, column C is left unticked.
            // With nothing stored, the columns whose fromFeatures is false start ticked and the
            // others do not.
            const bool ticked = fields.Count() > 0 ? fields.IndexOf(name) >= 0 : !fromFeatures;
            item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
        }
    } catch (const Exception& e) {
        UIServices().MessageDlg(e.Message(), mtError, mbOK);
    }
}

// The index selects one of three cases. With three entries, 0 to 2 are connections, 3 opens the
// connection manager, and -1 changes nothing.
void TExportFeaturesDbForm::ChooseConnection(int Index) {
    TProject* project = FFeature ? FFeature->Project() : nullptr;
    if (Index == static_cast<int>(FEntries.size())) {
        TMapDatabase* chosen = DatabaseConnectionsDlg(project, Database, false);
        // A null result keeps the current database. The list is rebuilt either way, as the
        // connections may have changed in the manager.
        if (chosen) Database = chosen;
        Projects().GetDatabaseURIs(FEntries, project, false);
        ConnectionCombo->clear();
        for (const auto& entry : FEntries) ConnectionCombo->addItem(QStr(entry.first));
        ConnectionCombo->addItem(KExportManageConnections);
        // The current database may have moved in the new list; if it is no longer there, the box
        // is left without a selection.
        int index = -1;
        for (size_t i = 0; i < FEntries.size(); ++i)
            if (FEntries[i].second == Database) index = static_cast<int>(i);
        ConnectionCombo->setCurrentIndex(index);
    } else if (Index >= 0 && Index < static_cast<int>(FEntries.size())) {
        // Looked up by its text first, with the pointer stored in the entry as the fallback.
        Database = Projects().GetDatabaseByURI(FEntries[static_cast<size_t>(Index)].first, project);
        if (!Database) Database = FEntries[static_cast<size_t>(Index)].second;
    } else {
        return;
    }
    // The old tables go before the new connection is tried, so a failure cannot leave another
    // database's tables on offer.
    TableCombo->clear();
    if (!Database) return;
    // Remembered before connecting, so a connection that fails is still the one offered next time.
    LastExportConnection() = StdStr(ConnectionCombo->currentText());
    try {
        Database->Connect();
        TStringList tables;
        Database->GetTables(tables);
        for (int i = 0; i < tables.Count(); ++i) TableCombo->addItem(QStr(tables[i]));
        // The first table added becomes the current text, so the stored name is put back over it.
        TableCombo->setEditText(FSettings ? QStr(FSettings->Table()) : QString());
    } catch (const Exception& e) {
        UIServices().MessageDlg(e.Message(), mtError, mbOK);
    }
}

// Queries the connection of the feature's own class, not the destination chosen above, so it shows
// the source rows.
void TExportFeaturesDbForm::ViewAttributes() {
    if (!FFeature || !FFeature->TarvikClass()) return;
    TFeatureClass* cls = FFeature->TarvikClass();
    ShowSQLPreview("Attributes", cls->Connection, cls->GetAttributesSQL(std::string(), std::string(), true, true, true));
}

void TExportFeaturesDbForm::Export() {
    if (!FSettings) return;
    // Surrounding blanks typed with the name are removed before it is stored.
    FSettings->SetTable(Trim(StdStr(TableCombo->currentText())));
    TStringList fields;
    for (int i = 0; i < AttributeList->count(); ++i)
        if (AttributeList->item(i)->checkState() == Qt::Checked) fields.Add(StdStr(AttributeList->item(i)->text()));
    FSettings->SetExportFields(&fields);
    // Kept, so that a scheduled run writes to the same place in the same form.
    FSettings->SetDatabase(Database);
    // Easting and northing is what remains when neither of the other two buttons is ticked.
    FSettings->SetExportFormat(WKBRadio->isChecked()     ? TDbExportFormat::defWKB
                               : ShapeRadio->isChecked() ? TDbExportFormat::defShape
                                                         : TDbExportFormat::defXY);
    // With DontRun the settings are stored and the dialog is accepted without writing to the
    // database.
    if (!DontRun) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        try {
            FSettings->Run();
        } catch (const Exception& e) {
            // Override cursors are stacked, so the one set above is taken off on both paths, here
            // before the message appears. The dialog then stays open for another try, with the new
            // settings already stored.
            QApplication::restoreOverrideCursor();
            UIServices().MessageDlg(e.Message(), mtError, mbOK);
            return;
        }
        QApplication::restoreOverrideCursor();
    }
    accept();
}

// The schedule form works on the same settings object. What was changed in this dialog's controls
// is not in it yet, because Export does that copying.
void TExportFeaturesDbForm::Schedule() {
    if (!FSettings) return;
    TImportCoordsScheduleForm form(this);
    form.SetEvent(FSettings);
    // Gives the form its size before it is shown; the position below is computed from its width
    // and height.
    form.adjustSize();
    // Bottom-left at the button's top-left corner, kept on the screen.
    const QPoint corner = ScheduleButton->mapToGlobal(QPoint(0, 0));
    QRect area = screen() ? screen()->availableGeometry() : QRect(0, 0, 1280, 1024);
    // std::clamp needs an upper bound no smaller than the lower, which the inner max ensures for a
    // form wider than the screen. On a screen from 0 to 1919, a form 400 wide and a button at 1700
    // give 1519.
    int left = std::clamp(corner.x(), area.left(), std::max(area.left(), area.right() - form.width()));
    // A button at y = 600 and a form 250 high give 350; with the button at 100 the result of -150
    // is raised to the top of the screen.
    int top = std::clamp(corner.y() - form.height(), area.top(), std::max(area.top(), area.bottom() - form.height()));
    form.move(left, top);
    form.exec();
}

// DontRun is set before the dialog runs because Export reads it. True means the export succeeded
// or, with DontRun, that the settings were stored; cancelling gives false.
bool ExportFeaturesDbDlg(TGeoFeature* Feature, bool DontRun) {
    TExportFeaturesDbForm form(QApplication::activeWindow());
    form.DontRun = DontRun;
    form.SetFeature(Feature);
    return form.exec() == QDialog::Accepted;
}

}  // namespace tarvik
