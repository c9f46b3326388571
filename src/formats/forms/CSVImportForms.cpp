/*
 * Shows a CSV import model in a tabbed window and carries the user's changes back to it. Nearly
 * every handler follows one cycle: ReadModel stores what the widgets hold, a model method applies
 * the change, and ShowModel redraws everything from the model. FShowing is set while ShowModel
 * runs, so that the signals its own updates cause are not taken for user input. The column names
 * window is a helper that stays alive between uses and feeds the same cycle. The import button
 * ends in the model's Import, whose outcome decides whether the window closes.
 */
#include "formats/forms/CSVImportForms.h"

#include "features/GeoFeature.h"
#include "formats/forms/ImportFormParts.h"
#include "platform/os/UIServices.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace tarvik {

TCSVColumnNamesForm::TCSVColumnNamesForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("CSV column names");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Enter column names, one per line:", this));
    layout->addWidget(new QLabel("(use Preview tab on CSV options screen to guide you)", this));
    NamesEdit = new QPlainTextEdit(this);
    layout->addWidget(NamesEdit);
    CloseButton = new QPushButton("Close", this);
    layout->addWidget(CloseButton, 0, Qt::AlignRight);
    // Close only hides the window, so its text and its connections are still there when
    // ShowColumnNames shows it again.
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::hide);
    resize(260, 360);
}

namespace {

// The radio buttons take their captions from here by position: entry 0 for points, 1 for lines, 2
// for attributes. A change of order would put captions on the wrong buttons.
const std::pair<TImportDataFormat, const char*> CSVFormFormats[] = {
    {TImportDataFormat::idfTabular, "Easting && Northing (points)"},
    {TImportDataFormat::idfTabularMultiPoint, "Easting && Northing (lines/polygons)"},
    {TImportDataFormat::idfAttribsOnly, "Attributes only (replace data / add columns)"},
};

}  // namespace

// The model is held by reference and must outlive the window. The widgets are all built before any
// signal is connected, and the first ShowModel comes last because it touches every page. The order
// of the tabs matters too: PageChanged and ImportClicked refer to Source as index 0 and Geometry
// as index 2.
TImportCSVFeaturesForm::TImportCSVFeaturesForm(TCSVImportDialogModel& Model, QWidget* Parent)
    : QDialog(Parent), FModel(Model) {
    setWindowTitle("Import features");
    auto* root = new QVBoxLayout(this);
    Pages = new QTabWidget(this);
    root->addWidget(Pages);

    // Source
    auto* sourcePage = new QWidget(Pages);
    auto* source = new QVBoxLayout(sourcePage);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel("CSV file:", sourcePage));
    FileEdit = new QLineEdit(sourcePage);
    BrowseButton = new QPushButton("...", sourcePage);
    fileRow->addWidget(FileEdit, 1);
    fileRow->addWidget(BrowseButton);
    source->addLayout(fileRow);
    auto* options = new QGridLayout;
    // Puts a caption in column col and its box in col + 1, which is why the second pair of a row
    // starts at column 2. The boxes are editable, so the model can receive text that is not among
    // the items.
    auto combo = [&](const char* caption, const QStringList& items, int row, int col) {
        auto* c = new QComboBox(sourcePage);
        c->setEditable(true);
        c->addItems(items);
        options->addWidget(new QLabel(caption, sourcePage), row, col);
        options->addWidget(c, row, col + 1);
        return c;
    };
    FieldDelimCombo = combo("Field delimiter:", {",", ";", "<Tab>"}, 0, 0);
    TextDelimCombo = combo("Text delimiter:", {"\"", "'", "<None>"}, 0, 2);
    DecimalCombo = combo("Decimal:", {".", ","}, 1, 0);
    EncodingCombo = combo("Encoding:", {"ISO-8859-1", "UTF-8", "UTF-16"}, 1, 2);
    source->addLayout(options);
    source->addWidget(CheckListWithLinks(FieldsList, sourcePage, "Select fields to import:", true), 1);
    ColumnNamesLink = new QLabel("<a href=\"names\">Specify own column names</a>", sourcePage);
    source->addWidget(ColumnNamesLink);
    Pages->addTab(sourcePage, "Source");

    // Preview
    auto* previewPage = new QWidget(Pages);
    auto* preview = new QVBoxLayout(previewPage);
    PreviewGrid = new QTableWidget(previewPage);
    PreviewLabel = new QLabel(previewPage);
    preview->addWidget(PreviewGrid);
    preview->addWidget(PreviewLabel);
    // The viewer replaces the grid only when both hooks are installed, since ShowModel calls
    // LoadCursor whenever a viewer exists. The grid is hidden rather than dropped because
    // ShowModel goes on filling it.
    if (const auto& hooks = ContentViewerHooks(); hooks.NewCursorViewer && hooks.LoadCursor) {
        PreviewViewer = hooks.NewCursorViewer(previewPage);
        preview->addWidget(PreviewViewer);
        PreviewGrid->hide();
    }
    Pages->addTab(previewPage, "Preview");

    // Geometry
    auto* geometryPage = new QWidget(Pages);
    auto* geometry = new QVBoxLayout(geometryPage);
    auto* formatGroup = new QGroupBox("Data format", geometryPage);
    auto* formatLayout = new QVBoxLayout(formatGroup);
    PointsRadio = new QRadioButton(CSVFormFormats[0].second, formatGroup);
    LinesRadio = new QRadioButton(CSVFormFormats[1].second, formatGroup);
    AttribsRadio = new QRadioButton(CSVFormFormats[2].second, formatGroup);
    // The doubled ampersand is how a button shows one.
    for (QRadioButton* r : {PointsRadio, LinesRadio, AttribsRadio}) formatLayout->addWidget(r);
    geometry->addWidget(formatGroup);
    CoordGroup = new QGroupBox("Coordinate type", geometryPage);
    auto* coordLayout = new QVBoxLayout(CoordGroup);
    // Qt makes radio buttons with the same parent exclude one another. The separate group boxes
    // therefore keep the coordinate type independent of the data format.
    ProjectedRadio = new QRadioButton("Projected coordinates", CoordGroup);
    DegreesRadio = new QRadioButton("Decimal degrees", CoordGroup);
    DMSRadio = new QRadioButton("Degrees:Minutes:Seconds (single field)", CoordGroup);
    DMSFieldsRadio = new QRadioButton("Degrees Minutes Seconds (3 consecutive fields)", CoordGroup);
    DMFieldsRadio = new QRadioButton("Degrees Minutes (2 consecutive fields)", CoordGroup);
    for (QRadioButton* r : {ProjectedRadio, DegreesRadio, DMSRadio, DMSFieldsRadio, DMFieldsRadio}) coordLayout->addWidget(r);
    geometry->addWidget(CoordGroup);
    FieldsGroup = new QGroupBox("Fields", geometryPage);
    auto* fields = new QGridLayout(FieldsGroup);
    XLabel = new QLabel("Easting:", FieldsGroup);
    YLabel = new QLabel("Northing:", FieldsGroup);
    XCombo = new QComboBox(FieldsGroup);
    YCombo = new QComboBox(FieldsGroup);
    XAxisLabel = new QLabel(FieldsGroup);
    YAxisLabel = new QLabel(FieldsGroup);
    WestCheck = new QCheckBox("West oriented", FieldsGroup);
    SouthCheck = new QCheckBox("South oriented", FieldsGroup);
    fields->addWidget(XLabel, 0, 0);
    fields->addWidget(XCombo, 0, 1);
    fields->addWidget(XAxisLabel, 0, 2);
    fields->addWidget(WestCheck, 0, 3);
    fields->addWidget(YLabel, 1, 0);
    fields->addWidget(YCombo, 1, 1);
    fields->addWidget(YAxisLabel, 1, 2);
    fields->addWidget(SouthCheck, 1, 3);
    Orientation = new TOrientationControls(FModel, FieldsGroup);
    fields->addWidget(Orientation, 2, 0, 1, 4);
    geometry->addWidget(FieldsGroup);
    geometry->addStretch();
    Pages->addTab(geometryPage, "Geometry");

    Actions = new TImportActionsPage(FModel, Pages);
    Pages->addTab(Actions, "Actions");

    auto* buttons = new QHBoxLayout;
    ScheduleButton = new QPushButton("Schedule...", this);
    ImportButton = new QPushButton("Import", this);
    CancelButton = new QPushButton("Cancel", this);
    ImportButton->setDefault(true);
    buttons->addWidget(ScheduleButton);
    buttons->addStretch();
    buttons->addWidget(ImportButton);
    buttons->addWidget(CancelButton);
    root->addLayout(buttons);

    // Wraps a model setter in the read, change, show cycle. ReadModel must come first, or
    // ShowModel would overwrite ticks and choices the model has not seen yet. It does not read
    // these four boxes, so their text reaches the model only through the setter: typing ";" as
    // field delimiter ends in SetFieldDelim(";").
    auto reload = [this](auto&& change) {
        return [this, change](const QString& text) {
            if (FShowing) return;
            ReadModel();
            change(StdStr(text));
            ShowModel();
        };
    };
    connect(FieldDelimCombo, &QComboBox::currentTextChanged, this, reload([this](const std::string& t) { FModel.SetFieldDelim(t); }));
    connect(TextDelimCombo, &QComboBox::currentTextChanged, this, reload([this](const std::string& t) { FModel.SetTextDelim(t); }));
    connect(DecimalCombo, &QComboBox::currentTextChanged, this, reload([this](const std::string& t) { FModel.SetDecimal(t); }));
    connect(EncodingCombo, &QComboBox::currentTextChanged, this, reload([this](const std::string& t) { FModel.SetEncoding(t); }));
    connect(FileEdit, &QLineEdit::editingFinished, this, [this] {
        // editingFinished also fires when the field merely loses focus, so an unchanged name must
        // not choose the file again.
        if (StdStr(FileEdit->text()) == FModel.FileEdit) return;
        ReadModel();
        FModel.ChooseFile(StdStr(FileEdit->text()));
        ShowModel();
    });
    connect(BrowseButton, &QPushButton::clicked, this, [this] {
        TFileDialogParams p;
        p.DefaultExt = "csv";
        p.Filter = "Comma Separated Values file (*.csv)|*.csv";
        // A cancelled dialog leaves both the model and the widgets as they were.
        if (!UIServices().OpenDialog(p)) return;
        ReadModel();
        FModel.ChooseFile(p.FileName);
        ShowModel();
    });
    connect(ColumnNamesLink, &QLabel::linkActivated, this, [this] { ShowColumnNames(); });
    for (QRadioButton* r : {PointsRadio, LinesRadio, AttribsRadio, ProjectedRadio, DegreesRadio, DMSRadio, DMSFieldsRadio,
                            DMFieldsRadio})
        connect(r, &QRadioButton::toggled, this, [this](bool on) {
            // One click toggles two buttons, the old one off and the new one on. Only the one
            // switched on is handled, so the cycle runs once per choice.
            if (!on || FShowing) return;
            ReadModel();
            FModel.SetDataFormat(FModel.DataFormat);
            ShowModel();
        });
    // activated comes from the user only, not from changes made in code, so this handler needs no
    // FShowing check.
    connect(XCombo, &QComboBox::activated, this, [this] {
        ReadModel();
        ShowModel();
    });
    // Connected after the tabs were added, because adding the first tab already changes the
    // current index.
    connect(Pages, &QTabWidget::currentChanged, this, [this](int index) { PageChanged(index); });
    connect(ImportButton, &QPushButton::clicked, this, [this] { ImportClicked(); });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(ScheduleButton, &QPushButton::clicked, this, [this] {
        EditImportSchedule(ScheduleButton, FModel);
    });
    resize(660, 580);
    ShowModel();
}

void TImportCSVFeaturesForm::ShowColumnNames() {
    if (!ColumnNames) {
        // Must run before the loop below, which dereferences ColumnNamesWindow.
        FModel.OpenColumnNames();
        ColumnNames = new TCSVColumnNamesForm(this);
        QStringList lines;
        for (const std::string& n : *FModel.ColumnNamesWindow) lines << QStr(n);
        ColumnNames->NamesEdit->setPlainText(lines.join("\n"));
        // Connected after the initial text is set, so that filling the window does not count as an
        // edit. Each later keystroke rebuilds the whole list: the lines "A", an empty one and " B
        // " give the two names A and B.
        connect(ColumnNames->NamesEdit, &QPlainTextEdit::textChanged, this, [this] {
            std::vector<std::string> names;
            for (const QString& line : ColumnNames->NamesEdit->toPlainText().split('\n'))
                if (!line.trimmed().isEmpty()) names.push_back(StdStr(line.trimmed()));
            ReadModel();
            FModel.SetColumnNames(names);
            ShowModel();
        });
    }
    // Done on every call, so the names window appears 8 pixels to the right of this one even after
    // the user has moved it.
    ColumnNames->move(frameGeometry().right() + 8, frameGeometry().top());
    ColumnNames->show();
    ColumnNames->raise();
}

// Qt has already switched the tab when this runs, so FLastPage tells which page is being left.
// ReadModel comes before the leave checks so that they judge what the user has just entered.
void TImportCSVFeaturesForm::PageChanged(int Index) {
    if (FShowing) return;
    ReadModel();
    if (FLastPage == 0 && Index != 0 && !FModel.LeaveSource()) {
        FLastPage = 0;
        // Without the blocker, going back to the Source tab would enter PageChanged a second time.
        const QSignalBlocker block(Pages);
        Pages->setCurrentIndex(0);
        return;
    }
    if (FLastPage == 2 && Index != 2) FModel.LeaveGeometry();
    FLastPage = Index;
    ShowModel();
}

// Copies the model into every widget. FShowing is a plain flag cleared at the end, not a counter,
// so a nested call would clear it too early and let the remaining updates through as user input.
void TImportCSVFeaturesForm::ShowModel() {
    FShowing = true;
    const TCSVImportDialogModel& m = FModel;
    FileEdit->setText(QStr(m.FileEdit));
    FieldDelimCombo->setCurrentText(QStr(m.FieldDelim));
    TextDelimCombo->setCurrentText(QStr(m.TextDelim));
    DecimalCombo->setCurrentText(QStr(m.Decimal));
    EncodingCombo->setCurrentText(QStr(m.Encoding));
    ShowCheckItems(FieldsList, m.Attributes);
    LoadGridTexts(PreviewGrid, PreviewLabel, m.PreviewColumns, m.PreviewRows);
    // Has to follow LoadGridTexts, which is given the same label; the error text is what should
    // remain visible.
    if (!m.PreviewError.empty()) PreviewLabel->setText(QStr(m.PreviewError));
    // ShowModel runs after almost any change, so the viewer is reloaded only when PreviewVersion
    // has moved on. The version is noted before loading, which means a preview that fails is not
    // tried again until the version changes.
    if (PreviewViewer && FShownPreview != m.PreviewVersion) {
        FShownPreview = m.PreviewVersion;
        try {
            // The cursor dies at the end of this block, so the viewer cannot go on reading from it
            // afterwards. A preview error or an exception while opening or loading leads to a load
            // with a null cursor instead.
            std::unique_ptr<TCSVCursor> cursor = m.PreviewError.empty() ? m.OpenPreviewCursor() : nullptr;
            ContentViewerHooks().LoadCursor(PreviewViewer, cursor.get(), 1000);
        } catch (const Exception&) {
            ContentViewerHooks().LoadCursor(PreviewViewer, nullptr, 1000);
        }
    }
    PointsRadio->setChecked(m.DataFormat == TImportDataFormat::idfTabular);
    LinesRadio->setChecked(m.DataFormat == TImportDataFormat::idfTabularMultiPoint);
    AttribsRadio->setChecked(m.DataFormat == TImportDataFormat::idfAttribsOnly);
    ProjectedRadio->setText(QStr(m.ProjectedCaption));
    ProjectedRadio->setEnabled(m.ProjectedEnabled);
    const std::pair<QRadioButton*, TImportCoordType> coords[] = {
        {ProjectedRadio, TImportCoordType::ictXY}, {DegreesRadio, TImportCoordType::ictDecDeg},
        {DMSRadio, TImportCoordType::ictDMS}, {DMSFieldsRadio, TImportCoordType::ictDMSFields},
        {DMFieldsRadio, TImportCoordType::ictDMFields}};
    // Qt ignores a request to uncheck the checked button of an exclusive set; that button goes off
    // when the matching one goes on. A coordinate type without a button here would leave the old
    // choice showing.
    for (const auto& [radio, type] : coords) radio->setChecked(m.CoordType == type);
    CoordGroup->setVisible(m.CoordGroupShown);
    FieldsGroup->setVisible(m.FieldsGroupShown);
    YLabel->setVisible(m.YShown);
    YCombo->setVisible(m.YShown);
    SouthCheck->setVisible(m.YShown);
    YAxisLabel->setVisible(m.YShown);
    XLabel->setText(QStr(m.XCaption));
    ShowChoices(XCombo, FModel.EastingItems(), FModel.Easting());
    ShowChoices(YCombo, FModel.NorthingItems(), FModel.Northing());
    XAxisLabel->setText(QStr(m.EastingAxis));
    YAxisLabel->setText(QStr(m.NorthingAxis));
    WestCheck->setChecked(m.WestOriented);
    SouthCheck->setChecked(m.SouthOriented);
    Orientation->ShowModel();
    Actions->ShowModel();
    FShowing = false;
}

// The counterpart of ShowModel, to be called before any step that ends in a redraw. The file name,
// delimiters, decimal sign and encoding are not read here, because their own handlers pass them
// on.
void TImportCSVFeaturesForm::ReadModel() {
    TCSVImportDialogModel& m = FModel;
    ReadCheckItems(FieldsList, m.Attributes);
    if (PointsRadio->isChecked()) m.DataFormat = TImportDataFormat::idfTabular;
    if (LinesRadio->isChecked()) m.DataFormat = TImportDataFormat::idfTabularMultiPoint;
    if (AttribsRadio->isChecked()) m.DataFormat = TImportDataFormat::idfAttribsOnly;
    const TImportCoordType before = m.CoordType;
    if (ProjectedRadio->isChecked()) m.CoordType = TImportCoordType::ictXY;
    if (DegreesRadio->isChecked()) m.CoordType = TImportCoordType::ictDecDeg;
    if (DMSRadio->isChecked()) m.CoordType = TImportCoordType::ictDMS;
    if (DMSFieldsRadio->isChecked()) m.CoordType = TImportCoordType::ictDMSFields;
    if (DMFieldsRadio->isChecked()) m.CoordType = TImportCoordType::ictDMFields;
    m.Easting() = StdStr(XCombo->currentText());
    m.Northing() = StdStr(YCombo->currentText());
    m.WestOriented = WestCheck->isChecked();
    m.SouthOriented = SouthCheck->isChecked();
    // Called only when the type really differs, for example from ictXY to ictDMS, and after the
    // columns and orientation boxes have been stored.
    if (before != m.CoordType) m.SetCoordType(m.CoordType);
    Orientation->ReadModel();
    Actions->ReadModel();
}

// True from Import closes the window, and false keeps it open with the model's state redrawn. An
// abort closes it without a message, so that handler stands before the general one. Any other
// exception is shown, and the window stays open for corrections unless KeepScheduleAfterRefusal
// says otherwise.
void TImportCSVFeaturesForm::ImportClicked() {
    ReadModel();
    try {
        if (FModel.Import()) {
            if (ColumnNames) ColumnNames->hide();
            accept();
            return;
        }
        ShowModel();
        // Switching the tab can run PageChanged, which reads the widgets back into the model.
        // ShowModel therefore has to come first, or old widget values would replace what Import
        // has set.
        if (FModel.Page == TCSVImportDialogModel::pgGeometry) Pages->setCurrentIndex(2);
    } catch (const EAbort&) {
        accept();
    } catch (const Exception& e) {
        QMessageBox::critical(this, windowTitle(), QStr(e.Message()));
        if (FModel.KeepScheduleAfterRefusal()) {
            if (ColumnNames) ColumnNames->hide();
            accept();
        }
    }
}

}  // namespace tarvik
