// The shapefile and CSV windows offscreen on a copy of the demo project (latitude/longitude):
// a shapefile chosen for a new class of the project comes in through the window, answered as a
// user would, and is shown in the view and zoomed to; a projected file brings the Reproject page
// and Import stays on it; the CSV window's preview follows its separator list; the shapefile
// options refuse an empty name and stay open.
#include "../../drawing/DrawingTestSupport.h"
#include "drawing/DrawTarget.h"
#include "drawing/DrawView.h"
#include "drawing/MapView.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "formats/FormatsTestSupport.h"
#include "formats/forms/CSVImportForms.h"
#include "formats/forms/ExportOptionsForms.h"
#include "formats/forms/ImportFormParts.h"
#include "formats/forms/ShpImportForms.h"
#include "platform/os/UIServices.h"
#include "project/Project.h"
#include "symbology/Display.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include <filesystem>
#include <functional>

namespace tarvik {
namespace {

namespace fs = std::filesystem;
const fs::path FormFixtures = formats_test::Fixtures / "imports";

// Every test gets its own fixture object, so each one imports into a fresh copy of the project in
// its own scratch folder. The dialogs, viewer hooks and UI services are process-wide, which is why
// SetUp installs them and TearDown takes them out again.
class ImportExportForms : public ::testing::Test {
protected:
    void SetUp() override {
        SetUIServices(&FUI);
        // stem() drops only the last extension: demo.map is copied along with its siblings, while
        // a name such as demo.map.bak has the stem demo.map and stays behind.
        for (const auto& entry : fs::directory_iterator(fs::path(TARVIK_DEMO_PROJECT).parent_path()))
            if (entry.is_regular_file() && entry.path().stem() == "demo")
                fs::copy_file(entry.path(), FDir / entry.path().filename());
        // No .prj is copied with these parts, so nothing beside the file states its coordinate
        // system.
        for (const char* stem : {"roads", "rivers"})
            for (const char* ext : {".shp", ".shx", ".dbf"})
                fs::copy_file(FormFixtures / (std::string(stem) + ext), FDir / (std::string(stem) + ext));
        fs::copy_file(FormFixtures / "semicolon.csv", FDir / "semicolon.csv");
        Project = new TProject;
        // A failure here leaves SetUp at once and gtest skips the test body, but TearDown still
        // runs and releases the project.
        ASSERT_TRUE(Project->OpenMAP((FDir / "demo.map").string()));
        InstallImportExportForms();
    }
    void TearDown() override {
        // The hooks go first because those set by a test can refer to its local variables, which
        // are gone by now. The services go last, so a prompt raised while the project closes would
        // still reach FUI, but before FUI is destroyed with the fixture.
        SetImportDialogs({});
        SetContentViewerHooks({});
        TProject::Release(Project);
        SetUIServices(nullptr);
    }
    // Runs Act on the window that is modal next.
    template <typename Form>
    static void WhenShown(std::function<void(Form&)> Act) {
        // The timer fires only once an event loop runs, which is the modal window's own loop, so
        // WhenShown must be called before the call that opens the window. Act is captured by value
        // because WhenShown has returned by then.
        QTimer::singleShot(0, [Act] {
            // The assertion returns from this lambda alone, so Act never receives a null form when
            // another window, or none, is modal.
            auto* form = dynamic_cast<Form*>(QApplication::activeModalWidget());
            ASSERT_NE(form, nullptr);
            Act(*form);
        });
    }
    static void CheckAll(QListWidget* List) {
        for (int i = 0; i < List->count(); ++i) List->item(i)->setCheckState(Qt::Checked);
    }

    TScriptedUIServices FUI;
    TScratchFolder FScratch{"tarvik-import-forms"};
    // Members are initialised in the order they are declared, so FDir must stay below FScratch.
    fs::path FDir = FScratch.Folder();
    TProject* Project = nullptr;
};

TEST_F(ImportExportForms, AShapefileComesIntoTheDemoThroughTheWindow) {
    TMapView* view = Project->Views()->Count() > 0 ? Project->Views()->GetItem(0) : Project->Views()->New("World");
    TDrawTarget target(Project);
    target.SetActiveView(view);
    // The view starts far to the east of the roads. Left is 100 here, so the later check for -10
    // or less can pass only if the import moved the view.
    target.SetVisibleRect(TDRect(100, 60, 110, 70));
    // Counted before the import, this is also the index at which the new display is expected,
    // after those already there.
    const int displays = view->Displays()->Count();
    WhenShown<TImportShpFeaturesForm>([](TImportShpFeaturesForm& form) {
        EXPECT_TRUE(formats_test::Has(form.windowTitle().toStdString(), "roads.shp"));
        EXPECT_EQ(form.Pages->indexOf(form.ReprojectPage), -1) << "a file in degrees needs no reprojection";
        CheckAll(form.AttributesList);
        form.Orientation->LabelCombo->setCurrentText("name");
        form.Pages->setCurrentIndex(1);
        EXPECT_EQ(form.PreviewGrid->rowCount(), 2);
        // The click closes the window, which lets the blocked ImportShapefiles call below return;
        // everything after that call sees the finished import.
        form.ImportButton->click();
    });
    ImportShapefiles(*Project->GeoFeatures(), {(FDir / "roads.shp").string()}, &target);
    TGeoFeature* roads = Project->GeoFeatures()->GetByName("(imported shp) roads", false);
    ASSERT_NE(roads, nullptr);
    EXPECT_EQ(roads->GetEntityCount(false), 2);
    ASSERT_EQ(view->Displays()->Count(), displays + 1);
    EXPECT_EQ(view->Displays()->GetItem(displays)->Feature(), roads);
    const TDRect& shown = target.VisibleRect();
    EXPECT_LE(shown.Left, -10);
    EXPECT_GE(shown.Right, 40);
}

// The shapes of a file imported through the window into a view are drawn there: a picture of
// the view, white before, holds them after the import zoomed to them.
TEST_F(ImportExportForms, ImportedShapesAreDrawnInTheView) {
    fs::copy_file(FormFixtures / "parcels.shp", FDir / "parcels.shp");
    fs::copy_file(FormFixtures / "parcels.shx", FDir / "parcels.shx");
    fs::copy_file(FormFixtures / "parcels.dbf", FDir / "parcels.dbf");
    drawing_test::TPaintedTarget paint(120, 120, TDRect(100, 60, 110, 70));
    paint.ShowProject(*Project, TDRect(100, 60, 110, 70));
    paint.Target->SetActiveView(paint.View);
    // Wiping before each drawing makes the count that of a single picture, so ink from an earlier
    // call cannot add to it.
    auto inked = [&] {
        paint.Wipe();
        TViewDrawer drawer(*paint.Target);
        drawer.DrawRound(*paint.View);
        int n = 0;
        for (const std::string& row : symbology_test::Rows(paint.Picture()))
            for (char c : row) n += c == '#';
        return n;
    };
    // The demo itself draws nothing in this rectangle, so the ink counted after the import comes
    // from the change it made.
    EXPECT_EQ(inked(), 0);
    WhenShown<TImportShpFeaturesForm>([](TImportShpFeaturesForm& form) { form.ImportButton->click(); });
    ImportShapefiles(*Project->GeoFeatures(), {(FDir / "parcels.shp").string()}, paint.Target.get());
    EXPECT_GT(inked(), 100) << "the two parcels fill much of the zoomed view";
}

// The form is never shown here: its handlers are called directly, and isVisibleTo tells whether a
// page would appear if the form were opened.
TEST_F(ImportExportForms, ProjectedFileStaysOnTheReprojectPage) {
    TGeoFeature* f = Project->GeoFeatures()->New("rivers", TFeatureTypes5{TFeatureType5::ft5Lines}, nullptr);
    f->ScheduledShpImport()->SetShapeFile((FDir / "rivers.shp").string());
    TShpImportDialogModel model(*f);
    TImportShpFeaturesForm form(model, nullptr);
    ASSERT_NE(form.Pages->indexOf(form.ReprojectPage), -1);
    {
        TShpImportDialogModel degrees(*f);
        // The name is changed before the form is built, so this checks a form that starts without
        // the page; the end of the test checks one that loses it later.
        degrees.EditFileName((FDir / "roads.shp").string());
        TImportShpFeaturesForm other(degrees, nullptr);
        EXPECT_FALSE(other.ReprojectPage->isVisibleTo(&other)) << "a page out of the tabs would lie over them";
    }
    form.ImportClicked();
    EXPECT_TRUE(form.isVisible() || form.result() != QDialog::Accepted);
    EXPECT_EQ(form.Pages->currentWidget(), form.ReprojectPage);
    EXPECT_EQ(FUI.Prompts().back().Text, "The shapefile contains projected (X,Y) coordinates. Please select a secondary "
                                         "coordinate system for reprojection.");
    EXPECT_EQ(f->GetEntityCount(false), 0);

    form.FileEdit->setText(QString::fromStdString((FDir / "missing.shp").string()));
    // setText does not emit editingFinished, which Qt sends on Enter or loss of focus, so the test
    // emits it to have the form take the new name.
    emit form.FileEdit->editingFinished();
    EXPECT_EQ(form.FileEdit->palette().color(QPalette::Text), QColor(Qt::red));
    EXPECT_EQ(form.Pages->indexOf(form.ReprojectPage), -1);
    EXPECT_FALSE(form.ReprojectPage->isVisibleTo(&form)) << "a page out of the tabs would lie over them";
}

TEST_F(ImportExportForms, CSVPreviewFollowsTheSeparatorList) {
    TGeoFeature* f = Project->GeoFeatures()->New("csv", TFeatureTypes5{TFeatureType5::ft5Points}, nullptr);
    f->ScheduledCSVImport()->SetCSV((FDir / "semicolon.csv").string());
    TCSVImportDialogModel model(*f);
    TImportCSVFeaturesForm form(model, nullptr);
    // With the separator it starts from, each line of the file stays whole and gives one column;
    // choosing the semicolon splits it into four, and the easting list follows with four entries.
    EXPECT_EQ(form.PreviewGrid->columnCount(), 1);
    form.FieldDelimCombo->setCurrentText(";");
    EXPECT_EQ(form.PreviewGrid->columnCount(), 4);
    EXPECT_EQ(form.XCombo->count(), 4);
    form.ImportClicked();
    EXPECT_EQ(form.Pages->currentIndex(), 2) << "no easting column: the Geometry page";
    form.ShowColumnNames();
    ASSERT_NE(form.ColumnNames, nullptr);
    // Each line names the column at its position: E is 0, N is 1, so Title lands on header 2. The
    // preview takes the names while the names window is still open.
    form.ColumnNames->NamesEdit->setPlainText("E\nN\nTitle\nH");
    EXPECT_EQ(form.PreviewGrid->horizontalHeaderItem(2)->text(), "Title");
}

// The installed viewers take the grids' place; the .dbf viewer lets go of the file before the
// import closes it, and the CSV viewer is loaded again only when the preview changed.
TEST_F(ImportExportForms, PreviewsUseTheInstalledViewers) {
    // Records the load calls in order; back() is therefore what the viewer was last given.
    std::vector<std::string> loads;
    TContentViewerHooks hooks;
    hooks.NewDbfViewer = [](QWidget* Parent) -> QWidget* { return new QWidget(Parent); };
    hooks.LoadDbf = [&](QWidget*, TDbfCursor* Dbf) { loads.push_back(Dbf ? "dbf" : "none"); };
    hooks.NewCursorViewer = [](QWidget* Parent) -> QWidget* { return new QWidget(Parent); };
    hooks.LoadCursor = [&](QWidget*, TDataCursor* Cursor, int Limit) {
        loads.push_back((Cursor ? "csv " : "no csv ") + std::to_string(Limit));
    };
    // The hooks must be in place before a form is built, since PreviewViewer is expected right
    // after construction.
    SetContentViewerHooks(hooks);
    TGeoFeature* f = Project->GeoFeatures()->New("roads", TFeatureTypes5{TFeatureType5::ft5Lines}, nullptr);
    f->ScheduledShpImport()->SetShapeFile((FDir / "roads.shp").string());
    {
        TShpImportDialogModel model(*f);
        TImportShpFeaturesForm form(model, nullptr);
        ASSERT_NE(form.PreviewViewer, nullptr);
        EXPECT_FALSE(form.PreviewGrid->isVisibleTo(&form));
        ASSERT_FALSE(loads.empty());
        EXPECT_EQ(loads.back(), "dbf");
        form.ImportClicked();
        EXPECT_EQ(f->GetEntityCount(false), 2);
        EXPECT_EQ(loads.back(), "none") << "the viewer holds no closed file";
    }
    // The shapefile form has been destroyed with its block, so only calls from the CSV form are
    // counted from here on.
    loads.clear();
    f->ScheduledCSVImport()->SetCSV((FDir / "semicolon.csv").string());
    TCSVImportDialogModel csv(*f);
    TImportCSVFeaturesForm form(csv, nullptr);
    // Comparing the whole list proves that building the form loads the preview exactly once, with
    // a limit of 1000.
    EXPECT_EQ(loads, std::vector<std::string>{"csv 1000"});
    form.ShowModel();
    EXPECT_EQ(loads.size(), 1u) << "the same preview is not read again";
    form.FieldDelimCombo->setCurrentText(";");
    EXPECT_EQ(loads.size(), 2u);
}

TEST_F(ImportExportForms, ShapefileOptionsRefuseAnEmptyName) {
    TGeoFeature* countries = Project->GeoFeatures()->GetByName("Countries", true);
    ASSERT_NE(countries, nullptr);
    TShpExportOptionsModel model(*countries);
    TShpExpOptionsForm form(model, nullptr);
    EXPECT_FALSE(form.AppendCheck->isEnabled());
    form.FileEdit->clear();
    form.ExportClicked();
    // A dialog's result starts as Rejected, so this fails only if ExportClicked accepted the form
    // in spite of the empty name.
    EXPECT_NE(form.result(), QDialog::Accepted);
    EXPECT_EQ(FUI.Prompts().back().Text, "Please select an output file name for Countries");
}

}  // namespace
}  // namespace tarvik
