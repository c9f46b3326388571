/*
 * Builds the modal windows for shapefile and CSV export options and registers them, with the two
 * import windows, as the dialogs the import and export commands open. Each window works on a model
 * owned by its caller: ShowModel copies the model into the controls and ReadModel copies the
 * controls back. A handler that changes the model must therefore call ReadModel first and
 * ShowModel last, or the refresh would wipe out what the user has just typed or ticked. The export
 * itself runs from the Export button while the window is still open, so a failure can be reported
 * there and the entries corrected.
 */
#include "formats/forms/ExportOptionsForms.h"

#include "features/GeoFeature.h"
#include "formats/forms/CSVImportForms.h"
#include "formats/forms/ImportFormParts.h"
#include "formats/forms/ShpImportForms.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/InstalledHooks.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tarvik {

namespace {

// Asked each time a window opens, not once at installation, so the new window sits above whichever
// window is active then. Qt returns null when the application has no active window, and the form
// then opens without a parent.
QWidget* ExportFormActiveWindow() { return QApplication::activeWindow(); }

// A check list with "all", "none" and "view" links.
QWidget* ExportFormFieldList(QListWidget*& List, QWidget* Parent, const QString& Caption,
                             const std::function<void()>& View) {
    // CheckListWithLinks puts the row with the caption and links first in its layout, so item 0 is
    // that row and "view" lands to the right of "none". Changing the order there would move or
    // lose this link.
    QWidget* box = CheckListWithLinks(List, Parent, Caption, false);
    auto* view = new QLabel("<a href=\"view\">view</a>", box);
    if (auto* top = box->layout()->itemAt(0)->layout()) top->addWidget(view);
    // The handler keeps its own copy of View, and using box as the context ends the connection
    // when box is destroyed.
    QObject::connect(view, &QLabel::linkActivated, box, [View] { View(); });
    return box;
}

}  // namespace

TShpExpOptionsForm::TShpExpOptionsForm(TShpExportOptionsModel& Model, QWidget* Parent) : QDialog(Parent), FModel(Model) {
    setWindowTitle("Shapefile options");
    auto* root = new QVBoxLayout(this);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel("Shapefile:", this));
    FileEdit = new QLineEdit(this);
    BrowseButton = new QPushButton("...", this);
    fileRow->addWidget(FileEdit, 1);
    fileRow->addWidget(BrowseButton);
    root->addLayout(fileRow);
    AppendCheck = new QCheckBox("Append to shapefile", this);
    root->addWidget(AppendCheck);
    root->addWidget(ExportFormFieldList(FieldsList, this, "Select attributes to export:", [this] {
                        ShowQueryRows(this, FModel.Feature, FModel.ViewSQL(), "Attributes");
                    }),
                    1);
    auto* detailRow = new QHBoxLayout;
    detailRow->addWidget(new QLabel("Export detail table:", this));
    DetailCombo = new QComboBox(this);
    detailRow->addWidget(DetailCombo, 1);
    root->addLayout(detailRow);
    auto* buttons = new QHBoxLayout;
    ScheduleButton = new QPushButton("Schedule...", this);
    ExportButton = new QPushButton("Export", this);
    CancelButton = new QPushButton("Cancel", this);
    ExportButton->setDefault(true);
    buttons->addWidget(ScheduleButton);
    buttons->addStretch();
    buttons->addWidget(ExportButton);
    buttons->addWidget(CancelButton);
    root->addLayout(buttons);
    // The selection export asks per class and runs after the last answer: no schedule there.
    ScheduleButton->setVisible(!FModel.DontRun);

    connect(BrowseButton, &QPushButton::clicked, this, [this] {
        TFileDialogParams p;
        p.Title = "Export shapefile";
        p.Filter = "ESRI Shapefiles (*.shp)|*.shp";
        p.DefaultExt = "shp";
        p.FileName = StdStr(FileEdit->text());
        if (!UIServices().SaveDialog(p)) return;
        // Cancelling the file dialog has already returned, leaving model and controls as they
        // were. From here the order matters: ReadModel saves the current ticks and choices,
        // ChooseFile works on that state, and ShowModel displays the outcome.
        ReadModel();
        FModel.ChooseFile(p.FileName);
        ShowModel();
    });
    connect(ExportButton, &QPushButton::clicked, this, [this] { ExportClicked(); });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(ScheduleButton, &QPushButton::clicked, this, [this] {
        // The schedule window receives the feature's own export event, not a copy held in FModel,
        // so the schedule does not pass through ReadModel or ShowModel.
        EditScheduleAbove(ScheduleButton, *FModel.Feature.ScheduledShpExport());
    });
    resize(480, 460);
    ShowModel();
}

// The detail tables are added in the order of DetailTables, because DetailIndex is a position in
// that list and ReadModel takes it straight back from the combo. An index of -1 shows no
// selection.
void TShpExpOptionsForm::ShowModel() {
    FileEdit->setText(QStr(FModel.FileEdit));
    AppendCheck->setEnabled(FModel.AppendEnabled);
    AppendCheck->setChecked(FModel.Append);
    ShowCheckItems(FieldsList, FModel.Fields);
    const QSignalBlocker block(DetailCombo);
    DetailCombo->clear();
    for (const auto& [name, id] : FModel.DetailTables) DetailCombo->addItem(QStr(name));
    DetailCombo->setCurrentIndex(FModel.DetailIndex);
}

void TShpExpOptionsForm::ReadModel() {
    FModel.FileEdit = StdStr(FileEdit->text());
    FModel.Append = AppendCheck->isChecked();
    ReadCheckItems(FieldsList, FModel.Fields);
    FModel.DetailIndex = DetailCombo->currentIndex();
}

// Export returning false keeps the window open with the entries intact, and so does an Exception,
// after its message is shown. EAbort is the silent way out: it is caught ahead of Exception, shows
// no message and closes the window as accepted, so the caller sees the same result as after a
// completed export.
void TShpExpOptionsForm::ExportClicked() {
    ReadModel();
    try {
        if (FModel.Export()) accept();
    } catch (const EAbort&) {
        accept();
    } catch (const Exception& e) {
        QMessageBox::critical(this, windowTitle(), QStr(e.Message()));
    }
}

// ---------------------------------------------------------------------------------------------

TCSVExportOptionsForm::TCSVExportOptionsForm(TCSVExportOptionsModel& Model, QWidget* Parent)
    : QDialog(Parent), FModel(Model) {
    setWindowTitle("CSV options");
    auto* root = new QVBoxLayout(this);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel("CSV file:", this));
    FileEdit = new QLineEdit(this);
    BrowseButton = new QPushButton("...", this);
    fileRow->addWidget(FileEdit, 1);
    fileRow->addWidget(BrowseButton);
    root->addLayout(fileRow);
    root->addWidget(ExportFormFieldList(FieldsList, this, "Select fields to export:", [this] {
                        ShowQueryRows(this, FModel.Feature, FModel.ViewSQL(), "Content to export");
                    }),
                    1);
    auto* options = new QGridLayout;
    // Places a caption at the given column and its combo one column to the right, so the pairs
    // start at columns 0 and 2: "Text delimiter:" at (0, 2) has its combo at (0, 3). The combos
    // are editable, so the listed items are suggestions and other text can be typed.
    auto combo = [&](const char* caption, const QStringList& items, int row, int col) {
        auto* c = new QComboBox(this);
        c->setEditable(true);
        c->addItems(items);
        options->addWidget(new QLabel(caption, this), row, col);
        options->addWidget(c, row, col + 1);
        return c;
    };
    FieldDelimCombo = combo("Field delimiter:", {",", ";", "<Tab>"}, 0, 0);
    TextDelimCombo = combo("Text delimiter:", {"\"", "'", "<None>"}, 0, 2);
    DecimalCombo = combo("Decimal:", {".", ","}, 1, 0);
    EncodingCombo = combo("Encoding:", {"ANSI", "UTF-8", "UTF-16"}, 1, 2);
    root->addLayout(options);
    PointsRadio = new QRadioButton("Export points", this);
    AllCoordsRadio = new QRadioButton("Export all coordinates", this);
    root->addWidget(PointsRadio);
    root->addWidget(AllCoordsRadio);
    auto* buttons = new QHBoxLayout;
    ScheduleButton = new QPushButton("Schedule...", this);
    ExportButton = new QPushButton("Export", this);
    CancelButton = new QPushButton("Cancel", this);
    ExportButton->setDefault(true);
    buttons->addWidget(ScheduleButton);
    buttons->addStretch();
    buttons->addWidget(ExportButton);
    buttons->addWidget(CancelButton);
    root->addLayout(buttons);

    connect(BrowseButton, &QPushButton::clicked, this, [this] {
        TFileDialogParams p;
        p.DefaultExt = "csv";
        p.Filter = "Comma Separated Values file (*.csv)|*.csv";
        p.FileName = StdStr(FileEdit->text());
        if (!UIServices().SaveDialog(p)) return;
        ReadModel();
        FModel.ChooseFile(p.FileName);
        ShowModel();
    });
    // The clicked signal comes from the user's action and not from setChecked, so ShowModel can
    // set the radios without running this handler again. ReadModel does not touch AllCoords; the
    // choice reaches the model through SetAllCoords, and ShowModel then displays whatever the
    // model made of it.
    for (QRadioButton* r : {PointsRadio, AllCoordsRadio})
        connect(r, &QRadioButton::clicked, this, [this] {
            ReadModel();
            FModel.SetAllCoords(AllCoordsRadio->isChecked());
            ShowModel();
        });
    connect(ExportButton, &QPushButton::clicked, this, [this] { ExportClicked(); });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(ScheduleButton, &QPushButton::clicked, this, [this] {
        EditScheduleAbove(ScheduleButton, *FModel.Feature.ScheduledCSVExport());
    });
    resize(480, 480);
    ShowModel();
}

void TCSVExportOptionsForm::ShowModel() {
    FileEdit->setText(QStr(FModel.FileEdit));
    ShowCheckItems(FieldsList, FModel.Fields);
    // On an editable combo setCurrentText writes the text even if the list lacks it, so a
    // delimiter typed earlier survives a refresh.
    FieldDelimCombo->setCurrentText(QStr(FModel.FieldDelim));
    TextDelimCombo->setCurrentText(QStr(FModel.TextDelim));
    DecimalCombo->setCurrentText(QStr(FModel.Decimal));
    EncodingCombo->setCurrentText(QStr(FModel.Encoding));
    AllCoordsRadio->setEnabled(FModel.AllCoordsEnabled);
    // The two radios share a parent and exclude each other, and Qt ignores unchecking the checked
    // one of such a group. When AllCoords is false it is therefore the next line, checking
    // PointsRadio, that clears this one.
    AllCoordsRadio->setChecked(FModel.AllCoords);
    PointsRadio->setChecked(!FModel.AllCoords);
}

// The combo texts go to the model exactly as displayed, so choosing the tab entry stores the
// characters "<Tab>" and not a tab character. The radios are left out because their handler has
// already updated AllCoords.
void TCSVExportOptionsForm::ReadModel() {
    FModel.FileEdit = StdStr(FileEdit->text());
    ReadCheckItems(FieldsList, FModel.Fields);
    FModel.FieldDelim = StdStr(FieldDelimCombo->currentText());
    FModel.TextDelim = StdStr(TextDelimCombo->currentText());
    FModel.Decimal = StdStr(DecimalCombo->currentText());
    FModel.Encoding = StdStr(EncodingCombo->currentText());
}

// Here a normal return from Export is enough to close the window, as no result is checked. EAbort
// also closes it as accepted, while any other Exception is shown and leaves the window open for
// another try.
void TCSVExportOptionsForm::ExportClicked() {
    ReadModel();
    try {
        FModel.Export();
        accept();
    } catch (const EAbort&) {
        accept();
    } catch (const Exception& e) {
        QMessageBox::critical(this, windowTitle(), QStr(e.Message()));
    }
}

// ---------------------------------------------------------------------------------------------

void InstallImportExportForms() {
    NoteInstalled(__func__);
    TImportDialogs dialogs;
    // Each of these functions builds its form on the stack and runs it modally, so the form is
    // gone on return and the answers remain in the caller's Model. The result is true when the
    // form was accepted. An empty Title keeps the caption the form gave itself.
    dialogs.ShpImport = [](TShpImportDialogModel& Model, const std::string& Title) {
        TImportShpFeaturesForm form(Model, ExportFormActiveWindow());
        if (!Title.empty()) form.setWindowTitle(QStr(Title));
        return form.exec() == QDialog::Accepted;
    };
    dialogs.CSVImport = [](TCSVImportDialogModel& Model, const std::string& Title) {
        TImportCSVFeaturesForm form(Model, ExportFormActiveWindow());
        if (!Title.empty()) form.setWindowTitle(QStr(Title));
        return form.exec() == QDialog::Accepted;
    };
    dialogs.ShpExportOptions = [](TShpExportOptionsModel& Model, const std::string& Title) {
        TShpExpOptionsForm form(Model, ExportFormActiveWindow());
        if (!Title.empty()) form.setWindowTitle(QStr(Title));
        return form.exec() == QDialog::Accepted;
    };
    dialogs.CSVExportOptions = [](TCSVExportOptionsModel& Model) {
        TCSVExportOptionsForm form(Model, ExportFormActiveWindow());
        return form.exec() == QDialog::Accepted;
    };
    // The four functions are handed over together in one structure. They capture nothing, so they
    // stay valid after this function returns.
    SetImportDialogs(std::move(dialogs));
    InstallShpExportOptionsAsker();
}

}  // namespace tarvik
