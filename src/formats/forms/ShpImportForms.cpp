/*
 * Shows two import windows for shapefiles, one for a single file and one for a list of files, plus
 * a small search dialog. The windows hold little state of their own: handlers change a model, and
 * ShowModel then draws the controls from it. In the single-file window, ReadModel first saves the
 * controls that have no handler, because the ShowModel that follows would overwrite them. The list
 * window works on the Multi part of the same model and stays alive between uses. Viewer and search
 * hooks, where installed, replace the built-in preview, table view and search dialog.
 */
#include "formats/forms/ShpImportForms.h"

#include "crs/CustomProjection.h"
#include "crs/forms/CoordSysForms.h"
#include "data/DBFCursor.h"
#include "features/GeoFeature.h"
#include "formats/forms/ImportFormParts.h"
#include "platform/os/UIServices.h"
#include "project/Project.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <filesystem>

namespace tarvik {

namespace {

// "Shapefile search": the root, pattern and always-search flag the search of the multiple-files
// window runs with; the last confirmed root and pattern fill empty edits.
bool AskShapefileSearch(QWidget* Parent, std::string& Root, std::string& Pattern, bool& Always) {
    // Static, so both texts last from one call to the next while the program runs; they change
    // only when a search is confirmed.
    static std::string lastRoot, lastPattern = "*.shp";
    QDialog dialog(Parent);
    dialog.setWindowTitle("Shapefile search");
    auto* form = new QFormLayout(&dialog);
    auto* root = new QLineEdit(QStr(Root.empty() ? lastRoot : Root), &dialog);
    auto* browse = new QPushButton("...", &dialog);
    auto* rootRow = new QHBoxLayout;
    rootRow->addWidget(root);
    rootRow->addWidget(browse);
    form->addRow("Root path:", rootRow);
    auto* pattern = new QLineEdit(QStr(Pattern.empty() ? lastPattern : Pattern), &dialog);
    form->addRow("Search pattern:", pattern);
    auto* always = new QCheckBox("Always perform this search", &dialog);
    always->setChecked(Always);
    form->addRow(always);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* search = buttons->addButton("Search", QDialogButtonBox::AcceptRole);
    search->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // The handler captures the pointer to the edit, which is valid because the dialog owns the
    // edit and the handler cannot run after it.
    QObject::connect(browse, &QPushButton::clicked, &dialog, [root] {
        std::string folder = StdStr(root->text());
        if (UIServices().SelectDirectory("Search folder shapefiles", folder)) root->setText(QStr(folder));
    });
    // Leaves before any assignment, so after a cancel the caller's three arguments and the
    // remembered texts are unchanged.
    if (dialog.exec() != QDialog::Accepted) return false;
    // One assignment fills both the caller's value and the remembered one.
    Root = lastRoot = StdStr(root->text());
    Pattern = lastPattern = StdStr(pattern->text());
    Always = always->isChecked();
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TMultiShapefilesForm::TMultiShapefilesForm(TMultiShapefilesModel& Model, QWidget* Parent)
    : QDialog(Parent), FModel(Model) {
    setWindowTitle("Multiple shapefile import");
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    FileList = new QListWidget(this);
    AttributesLabel = new QLabel(this);
    AttributesList = new QListWidget(this);
    left->addWidget(FileList, 2);
    left->addWidget(AttributesLabel);
    left->addWidget(AttributesList, 1);
    layout->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    AddButton = new QPushButton("Add", this);
    ClearButton = new QPushButton("Clear all", this);
    DeleteButton = new QPushButton("Delete", this);
    AttributesButton = new QPushButton("Attributes...", this);
    SearchButton = new QPushButton("Search...", this);
    CloseButton = new QPushButton("Close", this);
    for (QPushButton* b : {AddButton, ClearButton, DeleteButton, AttributesButton, SearchButton}) right->addWidget(b);
    right->addStretch();
    right->addWidget(CloseButton);
    layout->addLayout(right);

    // Runs one change of the model and then redraws, whether it worked or threw, so the window
    // shows what the model holds after a failed step too. The handlers take copies of it, since
    // this local is gone when the constructor ends.
    auto guarded = [this](auto&& work) {
        try {
            work();
        } catch (const Exception& e) {
            QMessageBox::critical(this, windowTitle(), QStr(e.Message()));
        }
        ShowModel();
    };
    connect(AddButton, &QPushButton::clicked, this, [this, guarded] {
        TFileDialogParams p;
        p.Title = "Add shapefiles";
        p.Filter = "ESRI Shapefiles (*.shp)|*.shp";
        p.Options = ofAllowMultiSelect;
        if (!UIServices().OpenDialog(p)) return;
        // A dialog result without a file list is passed on as a list of the one FileName.
        guarded([&] { FModel.Add(p.Files.empty() ? std::vector<std::string>{p.FileName} : p.Files); });
    });
    connect(ClearButton, &QPushButton::clicked, this, [this, guarded] { guarded([this] { FModel.ClearAll(); }); });
    connect(DeleteButton, &QPushButton::clicked, this, [this, guarded] { guarded([this] { FModel.Delete(); }); });
    connect(FileList, &QListWidget::currentRowChanged, this, [this, guarded](int row) {
        // Row -1 means that no file is current, so there is nothing to select in the model.
        if (row >= 0) guarded([this, row] { FModel.Select(row); });
    });
    connect(AttributesButton, &QPushButton::clicked, this, [this, guarded] {
        const int row = FModel.Selected;
        // The row comes from the model and not from the list widget, and is checked against the
        // files before it is used as an index.
        if (row < 0 || row >= static_cast<int>(FModel.Files.size())) return;
        std::filesystem::path dbf(FModel.FullName(FModel.Files[static_cast<size_t>(row)]));
        // The attribute table lies beside the shapefile under the same base name: roads.shp leads
        // to roads.dbf.
        dbf.replace_extension(".dbf");
        std::error_code ec;
        // On an error file_size returns a huge value and not 0, so a missing file is caught by ec.
        // An empty file is caught by the size.
        if (std::filesystem::file_size(dbf, ec) == 0 || ec) return;
        guarded([&] {
            // The cursor lives until the end of this block. The hook must be done with it when it
            // returns, and the built-in viewer is modal for the same reason.
            TDbfCursor cursor(dbf.string(), fmOpenRead);
            if (const auto& view = ContentViewerHooks().ViewDbf) {
                view(&cursor);
                // Leaves just the guarded work; the redraw after it still takes place.
                return;
            }
            QDialog viewer(this);
            viewer.setWindowTitle(QStr(dbf.filename().string()));
            auto* v = new QVBoxLayout(&viewer);
            auto* grid = new QTableWidget(&viewer);
            auto* label = new QLabel(&viewer);
            v->addWidget(grid);
            v->addWidget(label);
            LoadGridRows(grid, label, &cursor, 1 << 30);
            viewer.resize(700, 400);
            viewer.exec();
        });
    });
    connect(SearchButton, &QPushButton::clicked, this, [this] { Search(); });
    // Closing always accepts: changes go into the model as they are made, so there is nothing left
    // to confirm or take back.
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);
    resize(560, 420);
}

void TMultiShapefilesForm::Search() {
    // The search works on copies, so a cancelled dialog leaves the root, pattern and flag in the
    // model as they were.
    std::string root = FModel.ShapeRoot, pattern = FModel.ShapeSearch;
    bool always = FModel.AlwaysSearch;
    const auto& search = ContentViewerHooks().ShapefileSearch;
    // An installed hook takes the place of the built-in dialog and must keep to the same contract:
    // true to search, false to do nothing.
    if (!(search ? search(this, root, pattern, always) : AskShapefileSearch(this, root, pattern, always))) return;
    FModel.Search(root, pattern, always);
    ShowModel();
}

// Runs on each showing, which matters because the import window uses one form again and again. The
// model is told first and drawn afterwards, so the list includes what Shown changed.
void TMultiShapefilesForm::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    FModel.Shown();
    ShowModel();
}

void TMultiShapefilesForm::ShowModel() {
    {
        // Clearing the list and setting the row both send currentRowChanged, whose handler selects
        // in the model and calls ShowModel again. The blocker breaks that circle.
        const QSignalBlocker block(FileList);
        FileList->clear();
        for (const std::string& f : FModel.Files) FileList->addItem(QStr(f));
        // A Selected of -1 leaves no row current.
        FileList->setCurrentRow(FModel.Selected);
    }
    AttributesLabel->setText(QStr(FModel.AttributesCaption));
    ShowCheckItems(AttributesList, FModel.Attributes);
}

// ---------------------------------------------------------------------------------------------

TImportShpFeaturesForm::TImportShpFeaturesForm(TShpImportDialogModel& Model, QWidget* Parent)
    : QDialog(Parent), FModel(Model) {
    setWindowTitle("Import shapefile");
    auto* root = new QVBoxLayout(this);
    Pages = new QTabWidget(this);
    root->addWidget(Pages);

    SourcePage = new QWidget(Pages);
    auto* source = new QVBoxLayout(SourcePage);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel("Shapefile:", SourcePage));
    FileEdit = new QLineEdit(SourcePage);
    BrowseButton = new QPushButton("...", SourcePage);
    MultipleButton = new QPushButton("Multiple files...", SourcePage);
    fileRow->addWidget(FileEdit, 1);
    fileRow->addWidget(BrowseButton);
    fileRow->addWidget(MultipleButton);
    source->addLayout(fileRow);
    source->addWidget(CheckListWithLinks(AttributesList, SourcePage, "Select attributes to import:", true), 1);
    Orientation = new TOrientationControls(FModel, SourcePage);
    source->addWidget(Orientation);
    auto* encodingRow = new QHBoxLayout;
    encodingRow->addWidget(new QLabel("Encoding:", SourcePage));
    EncodingCombo = new QComboBox(SourcePage);
    // The handler and ShowModel rely on these positions: 0 is ISO-8859-1 and 1 is UTF-8. Position
    // 2 is kept for a declared code page, which ShowModel adds and removes.
    EncodingCombo->addItems({"ISO-8859-1", "UTF-8"});
    encodingRow->addWidget(EncodingCombo);
    encodingRow->addStretch();
    source->addLayout(encodingRow);
    Pages->addTab(SourcePage, "Source");

    PreviewPage = new QWidget(Pages);
    auto* preview = new QVBoxLayout(PreviewPage);
    PreviewGrid = new QTableWidget(PreviewPage);
    PreviewLabel = new QLabel(PreviewPage);
    preview->addWidget(PreviewGrid);
    preview->addWidget(PreviewLabel);
    // Both hooks are needed, one to make the viewer and one to load it. The grid and label exist
    // either way, so the code that fills them needs no null test.
    if (const auto& hooks = ContentViewerHooks(); hooks.NewDbfViewer && hooks.LoadDbf) {
        PreviewViewer = hooks.NewDbfViewer(PreviewPage);
        preview->addWidget(PreviewViewer);
        PreviewGrid->hide();
        PreviewLabel->hide();
    }
    Pages->addTab(PreviewPage, "Preview");

    Actions = new TImportActionsPage(FModel, Pages);
    Pages->addTab(Actions, "Actions");

    // Belongs to the dialog and is not yet a tab; ShowReprojectPage puts it among the pages when
    // the model asks for it.
    ReprojectPage = new QWidget(this);
    auto* reproject = new QVBoxLayout(ReprojectPage);
    ReprojectCheck = new QCheckBox("Reproject coordinates from:", ReprojectPage);
    SecondaryLabel = new QLabel(ReprojectPage);
    ChooseSystemButton = new QPushButton("Select coordinate system...", ReprojectPage);
    reproject->addWidget(ReprojectCheck);
    reproject->addWidget(SecondaryLabel);
    reproject->addWidget(ChooseSystemButton);
    reproject->addStretch();
    // Out of the pages it must not lie over them.
    ReprojectPage->hide();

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

    connect(FileEdit, &QLineEdit::editingFinished, this, [this] {
        // editingFinished also comes when the edit loses focus unchanged. Without this test, just
        // tabbing through would load the file again.
        if (StdStr(FileEdit->text()) == FModel.FileEdit) return;
        // Saves the ticks and other entries first, as ShowModel below redraws them from the model.
        // The file name is not part of ReadModel and is passed on its own.
        ReadModel();
        FModel.EditFileName(StdStr(FileEdit->text()));
        ShowModel();
    });
    connect(BrowseButton, &QPushButton::clicked, this, [this] {
        TFileDialogParams p;
        p.Title = "Import shapefile";
        p.Filter = "ESRI Shapefiles (*.shp)|*.shp";
        if (!UIServices().OpenDialog(p)) return;
        ReadModel();
        FModel.ChooseFile(p.FileName);
        ShowModel();
    });
    connect(MultipleButton, &QPushButton::clicked, this, [this] {
        ReadModel();
        // Made at the first use and then kept. It has this window as parent, which deletes it, and
        // it edits the Multi part of this window's model.
        if (!FMulti) FMulti = new TMultiShapefilesForm(FModel.Multi, this);
        FMulti->exec();
        // Called however the list window was closed, as the model has been changed directly by
        // then.
        FModel.MultipleFilesClosed();
        ShowModel();
    });
    connect(EncodingCombo, &QComboBox::activated, this, [this](int index) {
        if (index > 1) return;  // the declared code page, shown only
        ReadModel();
        FModel.SetEncoding(index == 1 ? TDbfEncoding::deUTF8 : TDbfEncoding::deANSI);
        ShowModel();
    });
    connect(Pages, &QTabWidget::currentChanged, this, [this](int index) {
        // Leaving the source page shows its file's rows in the preview.
        if (FLastPage == 0 && index != 0) {
            ReadModel();
            try {
                FModel.RebuildFromDbf();
                // A viewer made by the hook is not filled here; ShowModel below hands it the
                // table.
                if (!PreviewViewer) LoadGridRows(PreviewGrid, PreviewLabel, FModel.Dbf.get(), 1 << 30);
            } catch (const Exception& e) {
                // A table that cannot be read puts its message in the preview label and does not
                // stop the change of page.
                PreviewLabel->setText(QStr(e.Message()));
            }
            ShowModel();
        }
        // Set last and for each change of page, so that the test above has the right page next
        // time.
        FLastPage = index;
    });
    connect(ChooseSystemButton, &QPushButton::clicked, this, [this] {
        TProject* project = FModel.Feature.Project();
        try {
            auto chosen = ChooseCoordSystem(project, this);
            // No system was chosen, so the model and the window stay as they are.
            if (!chosen) return;
            const std::string message = FModel.ChooseSecondary(chosen.get());
            // A message returned by the model is shown as information; failures arrive as
            // exceptions and get the error box below.
            if (!message.empty()) QMessageBox::information(this, windowTitle(), QStr(message));
        } catch (const Exception& e) {
            QMessageBox::critical(this, windowTitle(), QStr(e.Message()));
        }
        ShowModel();
    });
    connect(ImportButton, &QPushButton::clicked, this, [this] { ImportClicked(); });
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(ScheduleButton, &QPushButton::clicked, this, [this] {
        EditImportSchedule(ScheduleButton, FModel);
    });
    resize(640, 560);
    // The model may come with values already set, so the controls are drawn once before the window
    // is first shown.
    ShowModel();
}

// Brings the tabs in line with ReprojectShown. indexOf gives -1 while the page is not a tab, so
// repeated calls neither add it twice nor remove it twice.
void TImportShpFeaturesForm::ShowReprojectPage() {
    const int at = Pages->indexOf(ReprojectPage);
    if (FModel.ReprojectShown && at < 0) Pages->addTab(ReprojectPage, "Reproject");
    if (!FModel.ReprojectShown && at >= 0) {
        // removeTab does not delete the page, so the same widget, with its check box as it was,
        // can be added again later.
        Pages->removeTab(at);
        ReprojectPage->hide();
    }
}

void TImportShpFeaturesForm::ShowModel() {
    {
        const QSignalBlocker block(FileEdit);
        FileEdit->setText(QStr(FModel.FileEdit));
        QPalette palette = FileEdit->palette();
        // Red marks a file that is missing. Black is set in the other case too, or the red would
        // stay after a good name was entered.
        palette.setColor(QPalette::Text, FModel.FileMissing ? Qt::red : Qt::black);
        FileEdit->setPalette(palette);
    }
    ShowCheckItems(AttributesList, FModel.Attributes);
    Orientation->ShowModel();
    {
        // A file that declares its code page is read in it: the page shows that, not a choice
        // the import would not follow.
        const QSignalBlocker block(EncodingCombo);
        while (EncodingCombo->count() > 2) EncodingCombo->removeItem(2);
        if (FModel.DeclaredCodePage.empty()) {
            EncodingCombo->setCurrentIndex(FModel.Encoding == TDbfEncoding::deUTF8 ? 1 : 0);
            EncodingCombo->setEnabled(true);
            EncodingCombo->setToolTip(QString());
        } else {
            EncodingCombo->addItem(QStr(FModel.DeclaredCodePage));
            // The declared page is the third item, after the two fixed ones. The combo is disabled
            // with it, so the user cannot pick another.
            EncodingCombo->setCurrentIndex(2);
            EncodingCombo->setEnabled(false);
            EncodingCombo->setToolTip("The file declares its code page in its .cpg file");
        }
    }
    Actions->ShowModel();
    ReprojectCheck->setChecked(FModel.Reproject);
    SecondaryLabel->setText(QStr(FModel.SecondaryName()));
    ShowReprojectPage();
    // The viewer reads the open .dbf as it paints: it follows every reload.
    if (PreviewViewer) ContentViewerHooks().LoadDbf(PreviewViewer, FModel.Dbf.get());
}

// Saves the controls that have no handler writing to the model. The file name and the encoding are
// left out, because their handlers pass them on when they change.
void TImportShpFeaturesForm::ReadModel() {
    ReadCheckItems(AttributesList, FModel.Attributes);
    Orientation->ReadModel();
    Actions->ReadModel();
    FModel.Reproject = ReprojectCheck->isChecked();
}

void TImportShpFeaturesForm::ImportClicked() {
    ReadModel();
    // The import closes the .dbf the viewer reads.
    if (PreviewViewer) ContentViewerHooks().LoadDbf(PreviewViewer, nullptr);
    // The viewer has just lost its table. Where the window stays open below, ShowModel runs and
    // gives it the model's current one again.
    try {
        // False means that the import did not go through and the user has something left to do, so
        // the window stays open.
        if (FModel.Import()) {
            accept();
            return;
        }
        ShowModel();
        // Comes after ShowModel, which adds the reproject tab when it is due; a page can be made
        // current only once it is a tab.
        if (FModel.Page == TShpImportDialogModel::pgReproject) Pages->setCurrentWidget(ReprojectPage);
    } catch (const EAbort&) {
        // stopped by the user: the rows done are kept
        accept();
    } catch (const Exception& e) {
        QMessageBox::critical(this, windowTitle(), QStr(e.Message()));
        // After the message the model decides whether its schedule is still kept. If so, the
        // window closes as accepted even though this import failed.
        if (FModel.KeepScheduleAfterRefusal()) {
            accept();
            return;
        }
        ShowModel();
    }
}

}  // namespace tarvik
