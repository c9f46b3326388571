// Errors as the program reports them to the user: what failed, in the user's terms, in the
// status bar and the log window.
#include "ProgramFixture.h"

#include "app/CommandLine.h"
#include "app/Main.h"
#include "app/MapWindow.h"
#include "core/Busy.h"
#include "core/BusyGUI.h"
#include "crs/CoordSystems.h"
#include "crs/CustomProjection.h"
#include "crs/Projections.h"
#include "data/SQLConnection.h"
#include "dbmanager/forms/ManageScriptsForm.h"
#include "dbmanager/forms/TableContentForm.h"
#include "features/GeoFeatures.h"
#include "platform/gui/Application.h"
#include "project/MapDatabases.h"
#include "support/FixturePaths.h"
#include "support/OffscreenWindows.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QStatusBar>
#include <QToolButton>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace tarvik::program_test {
namespace {

namespace fs = std::filesystem;

class ErrorReportsTest : public TProgramCommandsTest {
protected:
    // A new project in WGS 84 / UTM zone 33N, saved as Name; its path.
    std::string UtmProject(const std::string& Name) {
        const std::string map = FScratch.Path(Name);
        auto* made = new TProject;
        EXPECT_TRUE(made->New(map));
        // The system as the catalogue of the new-project dialog gives it.
        TCoordSystems& all = GlobalCoordSystems();
        all.LoadIfEmpty();
        TProjectionPtr<TCustomProjection> utm;
        for (int i = 0; i < all.Count() && !utm; ++i)
            if (all.Items(i)->EPSG == 32633) {
                utm = CreateProjectionByName(made, all.Items(i)->Projection);
                utm->Assign(all.Items(i));
            }
        EXPECT_NE(utm, nullptr);
        if (utm) made->SetProjection(utm.get());
        EXPECT_TRUE(made->Save());
        TProject::Release(made);
        return map;
    }

    // Map given on the program's command line, opened by Form as the program opens it; the map
    // window, or null when none opened.
    static TMDIChild* OpenOnTheCommandLine(TMainForm& Form, const std::string& Map) {
        CommandList().SetParameters({Map});
        Form.resize(1000, 700);
        Form.show();
        if (!PumpUntil([&] { return Form.MapWindows().size() == 1; }, 60000)) return nullptr;
        return Form.MapWindows()[0];
    }

    // File > Import... clicked in the menu of Window, File chosen in the dialog it opens; true
    // once the status bar shows a message.
    static bool ImportThroughTheMenu(TMainForm& Form, TMDIChild& Window, const std::string& File) {
        Form.statusBar()->clearMessage();
        TUserAtTheScreen user([&](QWidget* Shown) { return ChooseFile(Shown, File); });
        QAction* import = Window.MenuItem("Import1");
        if (!import) return false;
        QMenu* file = nullptr;
        for (QObject* shown : import->associatedObjects())
            if (auto* menu = qobject_cast<QMenu*>(shown)) file = menu;
        if (!file) return false;
        file->popup(QPoint(10, 10));
        if (!PumpUntil([&] { return file->isVisible(); })) return false;
        file->setActiveAction(import);
        const QPoint at = file->actionGeometry(import).center();
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
            SendTo(file, QMouseEvent(type, QPointF(at), file->mapToGlobal(QPointF(at)), Qt::LeftButton,
                                     type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier));
        return PumpUntil([&] { return !Form.statusBar()->currentMessage().isEmpty(); });
    }
};

// File > Import... of a GPX file in a new project in WGS 84 / UTM zone 33N: Paris and Cairo
// project, Tokyo and Lima lie more than 90 degrees from the zone's meridian. Nothing is
// imported, and the status bar and the log window say which command failed, which file was
// refused, how many of its points lie outside the system and the first of them; no class or
// object name of a window appears.
TEST_F(ErrorReportsTest, ARefusedImportNamesTheFileAndThePointsOutsideTheSystem) {
    const std::string map = UtmProject("utm.map");
    const std::string gpx = FScratch.Path("capitals.gpx");
    std::ofstream(gpx) << "<?xml version=\"1.0\"?>\n"
                          "<gpx version=\"1.1\" creator=\"test\">\n"
                          "<wpt lat=\"48.8566\" lon=\"2.3522\"><name>Paris</name></wpt>\n"
                          "<wpt lat=\"30.0444\" lon=\"31.2357\"><name>Cairo</name></wpt>\n"
                          "<wpt lat=\"35.6762\" lon=\"139.6503\"><name>Tokyo</name></wpt>\n"
                          "<wpt lat=\"-12.0464\" lon=\"-77.0428\"><name>Lima</name></wpt>\n"
                          "</gpx>\n";

    TMainForm form;
    TMDIChild* window = OpenOnTheCommandLine(form, map);
    ASSERT_NE(window, nullptr);
    TProject* project = window->Project();
    ASSERT_NE(project, nullptr);
    ASSERT_EQ(project->Projection()->CoordSysName(), "WGS 84 / UTM zone 33N");
    const int classes = project->GeoFeatures()->Count();

    ASSERT_TRUE(ImportThroughTheMenu(form, *window, gpx));

    const std::string refusal = "Cannot import " + gpx +
                                ": 2 of its 4 points lie outside the coordinate system WGS 84 / UTM zone 33N, the "
                                "first at line 5 (latitude 35.6762, longitude 139.6503). Nothing was imported.";
    EXPECT_EQ(form.statusBar()->currentMessage().toStdString(),
              "Error in a click on the command \"File > Import...\": " + refusal);
    auto* log = dynamic_cast<TBusyGUI*>(&BusyHandler());
    ASSERT_NE(log, nullptr);
    ASSERT_FALSE(log->Lines().empty());
    EXPECT_NE(log->Lines().back().find(refusal), std::string::npos) << log->Lines().back();
    for (const char* name : {"QMenu", "FileMenu", "Import1", "QAction"}) {
        EXPECT_EQ(form.statusBar()->currentMessage().toStdString().find(name), std::string::npos) << name;
        EXPECT_EQ(log->Lines().back().find(name), std::string::npos) << name;
    }
    EXPECT_EQ(project->GeoFeatures()->Count(), classes) << "nothing imported";
    form.close();
}

// Whatever a reader says when it refuses a file chosen through File > Import..., the user is
// told which file it was: a point of Tokyo, outside the UTM zone 33N of the project, in each
// kind of file whose reader leaves naming the file to the command. Nothing is imported.
TEST_F(ErrorReportsTest, EveryRefusedImportNamesItsFile) {
    const std::string map = UtmProject("utm.map");
    const std::string kml = FScratch.Path("tokyo.kml");
    std::ofstream(kml) << "<?xml version=\"1.0\"?>\n<kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>\n"
                          "<Placemark><name>Tokyo</name><Point><coordinates>139.6503,35.6762</coordinates></Point>"
                          "</Placemark>\n</Document></kml>\n";
    const std::string osm = FScratch.Path("tokyo.osm");
    std::ofstream(osm) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<osm version=\"0.6\">\n"
                          "<node id=\"1\" lat=\"35.6762\" lon=\"139.6503\"><tag k=\"shop\" v=\"bakery\"/></node>\n"
                          "</osm>\n";
    const std::string jpg = FScratch.Path("tokyo.jpg");
    fs::copy_file(FixturePath("formats/gpx/tokyo.jpg"), jpg);

    TMainForm form;
    TMDIChild* window = OpenOnTheCommandLine(form, map);
    ASSERT_NE(window, nullptr);
    TProject* project = window->Project();
    ASSERT_NE(project, nullptr);
    const int classes = project->GeoFeatures()->Count();
    auto* log = dynamic_cast<TBusyGUI*>(&BusyHandler());
    ASSERT_NE(log, nullptr);
    for (const std::string& file : {kml, osm, jpg}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(ImportThroughTheMenu(form, *window, file));
        const std::string refusal = "Cannot import " + file + ": Projection error: Point outside the projection's domain";
        EXPECT_EQ(form.statusBar()->currentMessage().toStdString(),
                  "Error in a click on the command \"File > Import...\": " + refusal);
        ASSERT_FALSE(log->Lines().empty());
        EXPECT_NE(log->Lines().back().find(refusal), std::string::npos) << log->Lines().back();
        EXPECT_EQ(project->GeoFeatures()->Count(), classes) << "nothing imported";
    }
    // The refused KML file's group was made and taken away again: the project asks whether to
    // keep its changes, and is told no.
    TUserAtTheScreen user([](QWidget* Shown) {
        auto* box = qobject_cast<QMessageBox*>(Shown);
        QAbstractButton* no = box ? box->button(QMessageBox::No) : nullptr;
        if (!no) return false;
        QMetaObject::invokeMethod(no, "click", Qt::QueuedConnection);
        return true;
    });
    form.close();
}

// A menu command that fails, run as the toolkit runs it (its action triggered, with no event of
// the program around it that could catch what escapes): the error reaches neither the toolkit
// nor the caller, and the status bar and the log window report it, naming the command by its
// menu.
TEST_F(ErrorReportsTest, AFailingMenuCommandIsReportedAndNothingReachesTheToolkit) {
    const std::string map = UtmProject("utm.map");
    const std::string gpx = FScratch.Path("tokyo.gpx");
    std::ofstream(gpx) << "<?xml version=\"1.0\"?>\n"
                          "<gpx version=\"1.1\" creator=\"test\">\n"
                          "<wpt lat=\"35.6762\" lon=\"139.6503\"><name>Tokyo</name></wpt>\n"
                          "</gpx>\n";
    TMainForm form;
    TMDIChild* window = OpenOnTheCommandLine(form, map);
    ASSERT_NE(window, nullptr);
    QAction* import = window->MenuItem("Import1");
    ASSERT_NE(import, nullptr);
    auto* log = dynamic_cast<TBusyGUI*>(&BusyHandler());
    ASSERT_NE(log, nullptr);
    form.statusBar()->clearMessage();
    const int64_t reported = EscapedErrorCount();
    {
        TUserAtTheScreen user([&](QWidget* Shown) { return ChooseFile(Shown, gpx); });
        EXPECT_NO_THROW(import->trigger());
    }
    ASSERT_TRUE(PumpUntil([&] { return !form.statusBar()->currentMessage().isEmpty(); }));
    EXPECT_EQ(EscapedErrorCount(), reported + 1);
    const std::string shown = form.statusBar()->currentMessage().toStdString();
    EXPECT_EQ(shown.rfind("Error in work in the command \"File > Import...\": Cannot import " + gpx, 0), 0u) << shown;
    ASSERT_FALSE(log->Lines().empty());
    EXPECT_NE(log->Lines().back().find("Cannot import " + gpx), std::string::npos) << log->Lines().back();
    form.close();
}

// A popup command and the filling of a menu that fail on the project database, run as the
// toolkit runs them (an action triggered, a menu opened, with no event of the program around
// them that could catch what escapes): nothing reaches the toolkit or the caller, and the status
// bar and the log window report each, naming the command or the window of the menu, in the
// database's words and without the statement the program built. The tables they read were
// taken away behind the windows' backs.
TEST_F(ErrorReportsTest, AFailingPopupCommandAndMenuFillingAreReportedWithoutTheirStatement) {
    TMainForm form;
    TMDIChild* window = OpenOnTheCommandLine(form, CopyDemo("popups"));
    ASSERT_NE(window, nullptr);
    TMapDatabase* projectDb = window->Project()->ProjectDB();
    ASSERT_NE(projectDb, nullptr);
    TSQLConnection* db = projectDb->SQLConnection();
    ASSERT_NE(db, nullptr);
    auto* log = dynamic_cast<TBusyGUI*>(&BusyHandler());
    ASSERT_NE(log, nullptr);

    TManageScriptsForm scripts(&form);
    scripts.SQLConnection = db;
    scripts.LoadScripts();
    QAction* newScript = nullptr;
    for (QAction* item : scripts.TreeMenu->actions())
        if (item->text() == "New script") newScript = item;
    ASSERT_NE(newScript, nullptr);
    TSQLTableContentForm content(&form);
    content.LoadTableContent(db, "features", "", "");
    QMenu* history = nullptr;
    for (QMenu* menu : content.findChildren<QMenu*>())
        if (auto* button = qobject_cast<QToolButton*>(menu->parentWidget()); button && button->text() == "Filter")
            history = menu;
    ASSERT_NE(history, nullptr);
    db->Execute("DROP TABLE sqlscripts");
    db->Execute("DROP TABLE tablefilters");

    const struct {
        const char* what;
        std::function<void()> act;
        const char* table;
        const char* said;
    } cases[] = {
        {"work in the command \"New script\"", [&] { newScript->trigger(); }, "sqlscripts",
         ": An SQL error has occurred: no such table: sqlscripts"},
        // The menu the user opened is named, and the history's table is told without the path of
        // the database the window shows.
        {"opening the menu \"Filter history\"", [&] { history->popup(QPoint(10, 10)); }, "tablefilters",
         ": Cannot read the filter history of features: no such table: tablefilters"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        form.statusBar()->clearMessage();
        const int64_t reported = EscapedErrorCount();
        EXPECT_NO_THROW(c.act());
        ASSERT_TRUE(PumpUntil([&] { return !form.statusBar()->currentMessage().isEmpty(); }));
        history->close();
        EXPECT_EQ(EscapedErrorCount(), reported + 1);
        const std::string shown = form.statusBar()->currentMessage().toStdString();
        EXPECT_EQ(shown.rfind(std::string("Error in ") + c.what, 0), 0u) << shown;
        EXPECT_NE(shown.find(c.said), std::string::npos) << shown;
        if (std::string(c.table) == "tablefilters") {
            EXPECT_EQ(shown.find("Database:"), std::string::npos) << shown;
        }
        ASSERT_FALSE(log->Lines().empty());
        EXPECT_NE(log->Lines().back().find(std::string("no such table: ") + c.table), std::string::npos)
            << log->Lines().back();
        for (const char* statement : {"SELECT", "INSERT", "The SQL statement was"}) {
            EXPECT_EQ(shown.find(statement), std::string::npos) << statement;
            EXPECT_EQ(log->Lines().back().find(statement), std::string::npos) << statement;
        }
        // The user reads the log window's report and closes it.
        if (auto* shown = qobject_cast<QDialog*>(QApplication::activeModalWidget())) shown->accept();
        EXPECT_TRUE(PumpUntil([] { return !QApplication::activeModalWidget(); }));
    }
    form.close();
}

// A press and release of the left button in the middle of Button, as the mouse gives them.
void ClickOn(QWidget* Button) {
    const QPointF at = QRectF(Button->rect()).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
        SendTo(Button, QMouseEvent(type, at, Button->mapToGlobal(at), Qt::LeftButton,
                                   type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier));
}

// A tool-bar button whose command fails: the error is reported
// once, naming the button, and the program goes on (the next button works).
TEST_F(ErrorReportsTest, AFailingToolBarCommandIsReportedOnceAndTheProgramGoesOn) {
    const std::string map = CopyDemo("toolbar");
    TMainForm form;
    TMDIChild* window = OpenOnTheCommandLine(form, map);
    ASSERT_NE(window, nullptr);
    TProject* project = window->Project();
    project->SetModified(true);
    ASSERT_TRUE(form.SaveAllBtn()->isEnabled());
    // The project's folder is moved away behind the program's back.
    const std::filesystem::path folder = std::filesystem::path(map).parent_path();
    std::filesystem::rename(folder, folder.string() + "-moved");
    form.statusBar()->clearMessage();
    const int64_t reported = EscapedErrorCount();
    // The user reads the log window's report and closes it.
    std::vector<std::string> seen;
    TUserAtTheScreen user([&](QWidget* Shown) {
        auto* dialog = qobject_cast<QDialog*>(Shown);
        if (!dialog) return false;
        seen.push_back(dialog->windowTitle().toStdString());
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        return true;
    });
    // Clicked as the toolkit clicks it (its shortcut, the keyboard), with no event of the
    // program around it that could catch what escapes.
    EXPECT_NO_THROW(form.SaveAllBtn()->click());
    ASSERT_TRUE(PumpUntil([&] { return !form.statusBar()->currentMessage().isEmpty(); }));
    // Reported once, in the log window (what else the moved folder breaks says its own words).
    ASSERT_TRUE(PumpUntil([&] { return std::count(seen.begin(), seen.end(), "Errors") > 0; }));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "Errors"), 1);
    EXPECT_EQ(EscapedErrorCount(), reported + 1);
    const std::string shown = form.statusBar()->currentMessage().toStdString();
    EXPECT_EQ(shown.rfind("Error in a click on the button \"Save all\": Cannot write file \"" + map + "\"", 0), 0u)
        << shown;

    // The program goes on: the Design button shows the design view.
    std::filesystem::rename(folder.string() + "-moved", folder);
    ClickOn(form.DesignBtn());
    EXPECT_TRUE(form.DesignBtn()->isChecked());
    EXPECT_EQ(EscapedErrorCount(), reported + 1);
    TUserAtTheScreen no([](QWidget* Shown) {
        auto* box = qobject_cast<QMessageBox*>(Shown);
        QAbstractButton* button = box ? box->button(QMessageBox::No) : nullptr;
        if (!button) return false;
        QMetaObject::invokeMethod(button, "click", Qt::QueuedConnection);
        return true;
    });
    form.close();
}

}  // namespace
}  // namespace tarvik::program_test
