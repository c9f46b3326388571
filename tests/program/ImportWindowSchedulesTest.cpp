// A class's import windows and the schedule chosen in them, in the program as it starts: the
// class's schedule changes only with a confirmed import (or when the user keeps it after a
// refusal), no scheduled run starts while a window is open, and a failing scheduled run is
// shown in the Errors log without blocking the main window or leaving the class changed.
#include "ProgramFixture.h"

#include "app/DesignForm.h"
#include "app/FailureLogForm.h"
#include "core/DesignTree.h"
#include "app/Main.h"
#include "data/SQLConnection.h"
#include "data/SQLCursor.h"
#include "dbmanager/ClassContent.h"
#include "dbmanager/forms/ClassContentForm.h"
#include "dbmanager/forms/DesignSnapins.h"
#include "features/FeatureFileCommands.h"
#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "formats/FeatureImport.h"
#include "formats/forms/CSVImportForms.h"
#include "formats/forms/ScheduleForm.h"
#include "formats/forms/ShpImportForms.h"
#include "platform/os/Clock.h"
#include "project/MapDatabases.h"
#include "project/ScheduledEvents.h"
#include "project/ScheduledImports.h"
#include "projectdb/Layer.h"
#include "projectdb/TarvikClasses.h"
#include "projectdb/TarvikSQLite.h"
#include "storage/RTree.h"
#include "support/FixturePaths.h"
#include "support/OffscreenWindows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <set>
#include <functional>
#include <string>
#include <vector>

namespace tarvik::program_test {
namespace {

namespace fs = std::filesystem;

// Clicks Button once the event loop runs again: the click may open a modal window, which the
// user at the screen answers on a later look.
void ClickLater(QAbstractButton* Button) { QTimer::singleShot(0, Button, [Button] { Button->click(); }); }

class ImportWindowSchedulesTest : public TProgramTest {
protected:
    void SetUp() override {
        TProgramTest::SetUp();
        FForm = std::make_unique<TMainForm>();
        FForm->resize(1000, 700);
        FForm->show();
        FProject = Open(CopyDemo("demo"));
        ASSERT_NE(FProject, nullptr);
        FCities = FProject->GeoFeatures()->GetByName("Cities", true);
        FCountries = FProject->GeoFeatures()->GetByName("Countries", true);
        ASSERT_NE(FCities, nullptr);
        ASSERT_NE(FCountries, nullptr);
        FCsv = FScratch.Path("towns.csv");
        std::ofstream(FCsv) << "X,Y,name\n10.5,50.5,Alpha\n11.5,51.5,Beta\n12.5,52.5,Gamma\n";
        for (const char* ext : {".shp", ".shx", ".dbf", ".cpg"})
            fs::copy_file(FixturePath(std::string("formats/countries") + ext), FScratch.Path(std::string("five") + ext));
        FShp = FScratch.Path("five.shp");
    }
    void TearDown() override {
        for (TGeoFeature* f : {FCities, FCountries})
            if (f) {
                f->ScheduledCSVImport()->SetDisabled(true);
                f->ScheduledShpImport()->SetDisabled(true);
            }
        if (FailureLogForm()) FailureLogForm()->hide();
        {
            // The imports changed the copy of the demo: its changes are not kept.
            TUserAtTheScreen user([](QWidget* Shown) {
                auto* box = qobject_cast<QMessageBox*>(Shown);
                QAbstractButton* no = box ? box->button(QMessageBox::No) : nullptr;
                if (!no) return false;
                ClickLater(no);
                return true;
            });
            Projects().CloseAll();
        }
        FForm->close();
        FForm.reset();
        TProgramTest::TearDown();
    }

    // The class's rows in the project database (features and attribute rows), the database's
    // tables and change records, and what the class's index finds.
    std::string ClassRows(TGeoFeature& Feature) const {
        auto* db = dynamic_cast<TTarvikSQLite*>(FProject->ProjectDB()->SQLConnection());
        EXPECT_NE(db, nullptr);
        if (!db) return {};
        std::string text;
        for (const std::string& sql :
             {"SELECT FeatureId, Easting, Northing FROM features WHERE FeatureClassId=" + std::to_string(Feature.TarvikClass()->ClassId) +
                  " AND Deleted IS NULL ORDER BY FeatureId",
              "SELECT * FROM " + Feature.AttributeTableName() + " ORDER BY FeatureId",
              std::string("SELECT type, name, sql FROM sqlite_master ORDER BY type, name"),
              std::string("SELECT COUNT(*) FROM m_columns"), std::string("SELECT COUNT(*) FROM featurechanges"),
              std::string("SELECT * FROM id_sequence")}) {
            auto cursor = db->GetCursor(sql);
            while (cursor->Fetch()) {
                for (int i = 0; i < cursor->ColumnCount(); ++i) text += (cursor->IsNull(i) ? "~" : cursor->GetText(i)) + "|";
                text += "\n";
            }
        }
        auto columns = db->GetCursor("SELECT name, type FROM pragma_table_info('" + Feature.AttributeTableName() + "')");
        while (columns->Fetch()) text += "column " + columns->GetText(0) + " " + columns->GetText(1) + "\n";
        std::set<int64_t> found;
        const int64_t huge = int64_t(1) << 60;
        Feature.TarvikClass()->Layer().RTree().Search(
            TI64Rect(-huge, -huge, huge, huge),
            TRSearchProc(
                [](void* Ids, TRNode* Node, bool&, void*) {
                    for (TREntity* e = Node->FirstEntity(); e; e = Node->NextEntity())
                        static_cast<std::set<int64_t>*>(Ids)->insert(e->Id);
                },
                &found),
            nullptr);
        text += "the index finds";
        for (int64_t id : found) text += " " + std::to_string(id);
        return text + "\n" + std::to_string(Feature.GetEntityCount(false)) + " entities\n";
    }
    // When the event runs, as the class keeps it.
    static std::string WhenOf(const TScheduledImport& Event) {
        return "interval " + std::to_string(Event.Interval()) + " days " + std::to_string(Event.DaysOfWeek()) +
               (Event.Disabled() ? " off" : " on") + (Event.IsActive() ? " active" : "");
    }
    // ... and on which file and columns.
    static std::string ScheduleOf(const TScheduledImport& Event) {
        std::string file;
        if (auto* csv = dynamic_cast<const TScheduledCSVImport*>(&Event)) file = csv->CSV();
        if (auto* shp = dynamic_cast<const TScheduledShpImport*>(&Event)) file = shp->ShapeFile();
        return WhenOf(Event) + " file " + file + " x " + Event.XField();
    }
    // Ticks of the event timer with every run of the class's imports due: the first tick of the
    // program only takes the time.
    static void TicksWithRunsDue(TGeoFeature& Feature) {
        Feature.ScheduledCSVImport()->SetLastRun(0);
        Feature.ScheduledShpImport()->SetLastRun(0);
        EventTimer().TimerTick();
        EventTimer().TimerTick();
    }
    // "Schedule..." of an import window answered as a user does: every 20 seconds, OK.
    static bool ChooseEvery20Seconds(QWidget* Window) {
        auto* schedule = dynamic_cast<TImportCoordsScheduleForm*>(Window);
        if (!schedule) return false;
        schedule->ScheduleCheck->setChecked(true);
        schedule->EveryRadio->click();
        schedule->NumberEdit->setText("20");
        schedule->UnitCombo->setCurrentIndex(2);
        emit schedule->UnitCombo->activated(2);  // as a pick in the list
        QTimer::singleShot(0, schedule, [schedule] { schedule->Accept(); });
        return true;
    }
    // The class's import command from its popup (Import > Shapefile... or CSV...), File chosen.
    void RunImportCommand(TGeoFeature& Feature, bool Shapefile, const std::string& File,
                          const std::function<bool(QWidget*)>& InWindow, std::vector<std::string>* Messages = nullptr) {
        TUserAtTheScreen user([&](QWidget* Shown) { return ChooseFile(Shown, File) || InWindow(Shown); });
        const TFeatureFileCommands& popup = FeatureFileCommands();
        (Shapefile ? popup.ImportShapefile : popup.ImportCSV)(Feature);
        if (Messages) *Messages = user.Messages;
    }

    std::unique_ptr<TMainForm> FForm;
    TProject* FProject = nullptr;
    TGeoFeature* FCities = nullptr;
    TGeoFeature* FCountries = nullptr;
    std::string FCsv, FShp;
};

// The import window of the class: its Import, Cancel and Schedule... buttons, and Easting and
// Northing of the CSV window (chosen unless Choose is false).
struct TImportWindow {
    QDialog* Window = nullptr;
    QPushButton *Import = nullptr, *Cancel = nullptr, *Schedule = nullptr;
    static TImportWindow Of(QWidget* Shown, bool Choose = true) {
        if (auto* shp = dynamic_cast<TImportShpFeaturesForm*>(Shown))
            return {shp, shp->ImportButton, shp->CancelButton, shp->ScheduleButton};
        if (auto* csv = dynamic_cast<TImportCSVFeaturesForm*>(Shown)) {
            if (Choose) {
                csv->XCombo->setCurrentText("X");
                csv->YCombo->setCurrentText("Y");
            }
            return {csv, csv->ImportButton, csv->CancelButton, csv->ScheduleButton};
        }
        return {};
    }
};

// Schedule... chosen (every 20 seconds) in a class's Shapefile and CSV Import windows, then
// Cancel: the class's schedule and settings are as before and no run comes of them; with Import
// instead, the schedule is the class's once the import went through.
TEST_F(ImportWindowSchedulesTest, AScheduleChosenInAnImportWindowIsTheClassesOnlyWithItsImport) {
    struct Case {
        const char* What;
        bool Shapefile;
        bool Confirm;
    };
    for (const Case& c : {Case{"shapefile, Cancel", true, false}, Case{"CSV, Cancel", false, false},
                          Case{"shapefile, Import", true, true}, Case{"CSV, Import", false, true}}) {
        SCOPED_TRACE(c.What);
        TGeoFeature& into = c.Shapefile ? *FCountries : *FCities;
        TScheduledImport& event = c.Shapefile ? static_cast<TScheduledImport&>(*into.ScheduledShpImport())
                                              : static_cast<TScheduledImport&>(*into.ScheduledCSVImport());
        const std::string schedule = ScheduleOf(event), when = WhenOf(event);
        const std::string rows = ClassRows(into);
        int windows = 0;
        std::string chosen;
        RunImportCommand(into, c.Shapefile, c.Shapefile ? FShp : FCsv, [&](QWidget* Shown) {
            if (ChooseEvery20Seconds(Shown)) return true;
            TImportWindow window = TImportWindow::Of(Shown);
            if (!window.Window) return false;
            // First the schedule, then the window's own button.
            if (++windows == 2) chosen = WhenOf(event);
            ClickLater(windows == 1 ? window.Schedule : c.Confirm ? window.Import : window.Cancel);
            return true;
        });
        EXPECT_EQ(windows, 2) << "the window came back after its schedule";
        EXPECT_EQ(chosen, when) << "the schedule chosen is the window's until its import is confirmed";
        if (!c.Confirm) {
            EXPECT_EQ(ScheduleOf(event), schedule) << "the class's schedule as it was";
            EXPECT_EQ(ClassRows(into), rows);
            EXPECT_FALSE(FProject->Modified()) << "nothing to save";
            TicksWithRunsDue(into);
            EXPECT_EQ(ClassRows(into), rows) << "no run of the cancelled window's choices";
        } else {
            EXPECT_TRUE(event.IsActive()) << ScheduleOf(event);
            EXPECT_EQ(event.Interval(), 20);
            EXPECT_NE(ClassRows(into), rows) << "imported";
        }
    }
}

// The class's import scheduled every 20 seconds on a good file, due: while the user has its
// import window (or the file dialog before it) open, no tick runs it, nor with the window's
// choices; the first tick after the window closed does, with the class's own settings.
TEST_F(ImportWindowSchedulesTest, NoScheduledRunStartsWhileAnImportWindowIsOpen) {
    for (const bool shapefile : {true, false}) {
        SCOPED_TRACE(shapefile ? "shapefile" : "CSV");
        TGeoFeature& into = shapefile ? *FCountries : *FCities;
        // The class's own import, confirmed once.
        RunImportCommand(into, shapefile, shapefile ? FShp : FCsv, [&](QWidget* Shown) {
            TImportWindow window = TImportWindow::Of(Shown);
            if (!window.Window) return false;
            ClickLater(window.Import);
            return true;
        });
        TScheduledImport& event = shapefile ? static_cast<TScheduledImport&>(*into.ScheduledShpImport())
                                            : static_cast<TScheduledImport&>(*into.ScheduledCSVImport());
        event.SetInterval(20);
        event.SetDisabled(false);
        ASSERT_TRUE(event.IsActive());
        // The rows of one run changed by hand: a run puts them back.
        FProject->ProjectDB()->SQLConnection()->Execute("DELETE FROM " + into.AttributeTableName() +
                                                        " WHERE FeatureId=(SELECT MIN(FeatureId) FROM " +
                                                        into.AttributeTableName() + ")");
        const std::string rows = ClassRows(into);
        event.SetLastRun(Clock().Now());
        std::string duringWindow;
        RunImportCommand(into, shapefile, shapefile ? FShp : FCsv, [&](QWidget* Shown) {
            TImportWindow window = TImportWindow::Of(Shown, false);
            if (!window.Window) return false;
            TicksWithRunsDue(into);
            duringWindow = ClassRows(into);
            ClickLater(window.Cancel);
            return true;
        });
        EXPECT_EQ(duringWindow, rows) << "no run while the window is open";
        EXPECT_EQ(ClassRows(into), rows);
        EventTimer().TimerTick();
        EXPECT_NE(ClassRows(into), rows) << "the first tick after the window ran it";
        EXPECT_TRUE(FailureLogForm() == nullptr || !FailureLogForm()->isVisible())
            << (FailureLogForm() ? FailureLogForm()->Lines->toPlainText().toStdString() : "");
        event.SetDisabled(true);
    }
}

// A schedule chosen in the CSV window on a file refused at that moment: Import without Easting
// and Northing says what to choose and keeps the window; the refusal is followed by the
// question whether to keep the schedule. Yes keeps it with the window's file and settings and
// nothing imported; No leaves the window open, and its Cancel the class as it was.
TEST_F(ImportWindowSchedulesTest, ASchedulesKeptOrDroppedAfterARefusalOnlyAsTheUserSays) {
    const std::string bad = FScratch.Path("bad.csv");
    std::ofstream(bad) << "X,Y,name\n10.5,50.5,Alpha\n11.5,5l.5,Beta\n";
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "kept" : "dropped");
        TScheduledCSVImport& event = *FCities->ScheduledCSVImport();
        const std::string schedule = ScheduleOf(event);
        const std::string rows = ClassRows(*FCities);
        int windows = 0;
        bool asked = false;
        bool openAfterEmptyImport = false;
        std::vector<std::string> messages;
        RunImportCommand(*FCities, false, bad, [&](QWidget* Shown) {
            if (ChooseEvery20Seconds(Shown)) return true;
            if (auto* box = qobject_cast<QMessageBox*>(Shown); box && box->text().startsWith("The import was refused")) {
                asked = true;
                ClickLater(box->button(keep ? QMessageBox::Yes : QMessageBox::No));
                return true;
            }
            TImportWindow window = TImportWindow::Of(Shown, windows >= 2);
            if (!window.Window) return false;
            // After the refusal the window may be looked at again between its two messages, and
            // after Yes while it closes; only once No was answered is it the user's again (were
            // it left open after Yes, the unanswered window guard would fail the test).
            if (windows == 3 && (!asked || keep)) return true;
            switch (++windows) {
                case 1: ClickLater(window.Import); break;  // nothing chosen yet
                case 2:
                    openAfterEmptyImport = window.Window->isVisible();
                    ClickLater(window.Schedule);
                    break;
                case 3: ClickLater(window.Import); break;  // refused
                default: ClickLater(window.Cancel); break;
            }
            return true;
        }, &messages);
        EXPECT_TRUE(openAfterEmptyImport);
        ASSERT_GE(messages.size(), 2U);
        EXPECT_EQ(messages[0], "Choose the columns of the Easting and the Northing on the Geometry page");
        EXPECT_NE(messages[1].find("line 3, column Y"), std::string::npos) << messages[1];
        EXPECT_TRUE(asked);
        EXPECT_EQ(windows, keep ? 3 : 4) << "Yes closes the window; No leaves it open";
        EXPECT_EQ(ClassRows(*FCities), rows) << "nothing imported";
        if (keep) {
            EXPECT_TRUE(event.IsActive());
            EXPECT_EQ(event.Interval(), 20);
            EXPECT_EQ(event.CSV(), bad);
            EXPECT_EQ(event.XField(), "X");
        } else {
            EXPECT_EQ(ScheduleOf(event), schedule);
            EXPECT_FALSE(FProject->Modified()) << "nothing to save";
        }
    }
}

// A scheduled CSV import whose bad row comes after rows it could import: each run leaves the
// class as it was, and says why in the status bar and in the Errors log, a line per run. The log
// blocks nothing: it is no modal window, it did not take the focus, the main window takes
// input, and the next run is not held back by it.
TEST_F(ImportWindowSchedulesTest, ARefusedScheduledRunLeavesTheClassAndIsShownWithoutBlocking) {
    const std::string late = FScratch.Path("late.csv");
    {
        std::ofstream out(late);
        out << "X,Y,name,pop\n";
        for (int i = 0; i < 40; ++i) out << 10 + i * 0.1 << ",50.5,Town" << i << "," << i * 100 << "\n";
        out << "11.5,5l.5,Broken,7\n";
    }
    TScheduledCSVImport& event = *FCities->ScheduledCSVImport();
    event.SetCSV(late);
    // A column the attribute table does not have yet, which the import would add.
    TStringList fields;
    fields.Add("name");
    fields.Add("pop");
    event.SetSelectedFields(&fields);
    event.SetXField("X");
    event.SetYField("Y");
    event.SetCoordType(TImportCoordType::ictDecDeg);
    event.SetDoEmpty(true);
    event.SetInterval(20);
    event.SetDisabled(false);
    ASSERT_TRUE(FProject->Save());
    const std::string rows = ClassRows(*FCities);
    TicksWithRunsDue(*FCities);
    EXPECT_EQ(ClassRows(*FCities), rows) << "the rows before the bad one are not kept";
    EXPECT_FALSE(FProject->Modified()) << "nothing to save";
    const std::string refusal = "Scheduled import of Cities from " + late + ": Cannot import " + late + ", line 42";
    EXPECT_NE(FForm->statusBar()->currentMessage().toStdString().find(refusal), std::string::npos)
        << FForm->statusBar()->currentMessage().toStdString();
    TFailureLogForm* log = FailureLogForm();
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->isVisible());
    EXPECT_EQ(log->windowTitle(), "Errors");
    EXPECT_FALSE(log->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_NE(QApplication::activeWindow(), log) << "the log took no focus";
    EXPECT_TRUE(FForm->isEnabled());
    // The next run, not held back by the log: one more line.
    event.SetLastRun(0);
    EventTimer().TimerTick();
    EXPECT_EQ(ClassRows(*FCities), rows);
    const QStringList lines = log->Lines->toPlainText().split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << log->Lines->toPlainText().toStdString();
    for (const QString& line : lines) EXPECT_NE(line.toStdString().find(refusal), std::string::npos) << line.toStdString();
}

// The Design window shows the Countries class's Features page when an import of a
// five-polygon file adds to the class's rows (as its popup's import runs it) and then a
// scheduled import of it replaces them: once each ended, the page's grid shows what the class
// holds, not the rows from before.
TEST_F(ImportWindowSchedulesTest, TheDesignWindowsFeatureGridFollowsAnImportAndAScheduledRun) {
    TDesignForm design;
    design.resize(900, 700);
    design.show();
    // The user picks Countries in the tree once the window shows the project.
    TFeatureClassSnapinForm* snapin = nullptr;
    const auto child = [](TTreeNode* Parent, const std::string& Text) -> TTreeNode* {
        if (!Parent) return nullptr;
        if (!Parent->Expanded()) Parent->Expand(false);
        for (int i = 0; i < Parent->Count(); ++i)
            if (Parent->Item(i)->Text() == Text) return Parent->Item(i);
        return Parent->Count() == 1 ? Parent->Item(0) : nullptr;
    };
    PumpUntil([&] {
        TTreeNode* maps = child(design.Tree().Root(), "Maps");
        TTreeNode* countries = child(child(child(maps, FProject->Location()), "Feature classes"), "Countries");
        if (countries) countries->SetSelected(true);
        QApplication::processEvents();
        snapin = dynamic_cast<TFeatureClassSnapinForm*>(design.DockedForm());
        return snapin != nullptr;
    });
    ASSERT_NE(snapin, nullptr);
    TClassContent& grid = snapin->FeaturesForm->Content;
    ASSERT_EQ(grid.AttributeTable(), "f_countries");
    const int64_t before = grid.RowCount();
    ASSERT_GT(before, 5);
    TScheduledShpImport& event = *FCountries->ScheduledShpImport();
    event.SetShapeFile(FShp);
    event.SetDoEmpty(false);
    FeatureFileRoutines().ImportFeatureShapefiles(*FCountries);
    ASSERT_EQ(FCountries->GetEntityCount(false), before + 5) << "the import went through";
    EXPECT_TRUE(PumpUntil([&] { return grid.RowCount() == before + 5; })) << grid.RowCount() << " rows shown";
    event.SetDoEmpty(true);
    event.SetInterval(20);
    event.SetDisabled(false);
    TicksWithRunsDue(*FCountries);
    ASSERT_EQ(FCountries->GetEntityCount(false), 5) << "the run went through";
    EXPECT_TRUE(PumpUntil([&] { return grid.RowCount() == 5; })) << grid.RowCount() << " rows shown";
    EXPECT_EQ(snapin->FeaturesForm->Grid()->model()->rowCount(), 5) << "the grid shows them";
}

}  // namespace
}  // namespace tarvik::program_test
