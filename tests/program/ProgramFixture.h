// The program as its start-up routine leaves it: every hook, window and service installed by
// InstallProgram, the map engine's shared state under a name of this process, and copies of
// the demo project in a scratch folder. What a test opens is closed at its end. A user at the
// screen answers the modal windows the program opens while a call runs.
#pragma once

#include "app/Main.h"
#include "app/Program.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "layout/Page.h"
#include "platform/gui/QtCanvas.h"
#include "platform/os/Clock.h"
#include "platform/os/SharedMemory.h"
#include "project/EngineRoutines.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "support/RunTool.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace tarvik::program_test {

// View drawn by the program's view drawer (the drawer of no window) on a Width x Height picture
// showing Visible; Inspect, when given, looks at the target once the draw is done.
inline QImage DrawViewPicture(TProject& Project, TMapView* View, const TDRect& Visible, int Width, int Height,
                              const std::function<void(const TDrawTarget&)>& Inspect = {}) {
    TQtBitmap bitmap(Width, Height, pf24bit);
    TPage page;
    TDrawTarget target;
    target.SetPage(&page);
    target.SetPiWidth(bitmap.Width());
    target.SetPiHeight(bitmap.Height());
    target.SetCanvas(bitmap.Canvas());
    target.SetProject(&Project);
    target.SetLimitVisibleRect(false);
    target.SetVisibleRect(Visible);
    target.DrawView(View);
    bitmap.ReleaseCanvas();
    if (Inspect) Inspect(target);
    return bitmap.Image().copy();
}

// The clock stands still while it lives: a label placement that runs long is cut short, so on a
// busy machine (or under sanitizers) the labels would depend on the load instead of on the map.
// It stands a second after its start: the idle work takes a tick count of 0 for none yet.
class TStillClock {
public:
    TStillClock() : FPrevious(SetClock(&FStill)) { FStill.Advance(1000); }
    ~TStillClock() { SetClock(FPrevious); }
    TStillClock(const TStillClock&) = delete;
    TStillClock& operator=(const TStillClock&) = delete;

private:
    TFakeClock FStill;
    TClock* FPrevious;
};

class TProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallProgram();
        StartMapEngine(FStateName);
    }
    void TearDown() override {
        Projects().CloseAll();
        EndMapEngine();
        TSharedMemory::Unlink(FStateName);
    }
    // A copy of the demo project (its .map, database and index files) in a folder of its own;
    // the path of its .map file.
    std::string CopyDemo(const std::string& Name) {
        const std::filesystem::path folder = FScratch.Folder() / Name;
        std::filesystem::copy(std::filesystem::path(TARVIK_DEMO_PROJECT).parent_path(), folder,
                              std::filesystem::copy_options::recursive);
        return (folder / "demo.map").string();
    }
    // Opens the project at Location as File > Open does; null when it did not open.
    static TProject* Open(const std::string& Location) { return Projects().AddLocation(Location, false, ""); }
    // Saves Project and closes every open project.
    static void SaveAndClose(TProject* Project) {
        ASSERT_TRUE(Project->Save());
        Projects().CloseAll();
    }

    TScratchFolder FScratch{"tarvik-program"};

private:
    const std::string FStateName = "TarvikState-program-" + std::to_string(getpid());
};

// The program as above, with the list of commands given on the command line empty at the
// start and the end of each test.
class TProgramCommandsTest : public TProgramTest {
protected:
    void SetUp() override {
        TProgramTest::SetUp();
        CommandList().Clear();
    }
    void TearDown() override {
        CommandList().Clear();
        TProgramTest::TearDown();
    }
};

// Looks at the screen every 20 ms while it lives and hands Act the window in front: the open
// popup menu, else the modal dialog on top. Act must not block (it clicks through queued calls),
// so that a window opened by its click is seen on a later look. Message boxes are read and
// closed with their default button unless Act takes them.
class TUserAtTheScreen {
public:
    explicit TUserAtTheScreen(std::function<bool(QWidget* Window)> Act) : FAct(std::move(Act)) {
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Look(); });
        FTimer.start(20);
    }
    ~TUserAtTheScreen() { FTimer.stop(); }
    TUserAtTheScreen(const TUserAtTheScreen&) = delete;
    TUserAtTheScreen& operator=(const TUserAtTheScreen&) = delete;

    // The texts of the message boxes read, in order.
    std::vector<std::string> Messages;

private:
    void Look() {
        QWidget* front = QApplication::activePopupWidget();
        if (!front) front = QApplication::activeModalWidget();
        if (!front || front == FHandled) return;
        if (FAct(front)) {
            FHandled = front;
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(front)) {
            FHandled = front;
            Messages.push_back(box->text().toStdString());
            QMetaObject::invokeMethod(box, "accept", Qt::QueuedConnection);
        }
    }
    std::function<bool(QWidget*)> FAct;
    QTimer FTimer;
    // The window acted on last: it is not handed over again while it closes.
    QPointer<QWidget> FHandled;
};

// Names File in Window when it is a file dialog and accepts it; false for any other window.
// The name is typed into the name box, as a user does: the dialog reads it when accepted.
// Selecting the file instead leaves the box as it is while the box has the focus (the toolkit
// does not overwrite what a user may be typing), and the dialog would then wait on.
inline bool ChooseFile(QWidget* Window, const std::string& File) {
    auto* dialog = qobject_cast<QFileDialog*>(Window);
    if (!dialog) return false;
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    if (name) name->setText(QString::fromStdString(File));
    else dialog->selectFile(QString::fromStdString(File));
    QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    return true;
}

// A shapefile of five points with a name each, made by ogr2ogr in Folder ("five.shp"); its path.
inline std::string FivePointShapefile(const std::filesystem::path& Folder) {
    std::ofstream(Folder / "five.csv") << "x,y,name\n10,10,One\n20,20,Two\n30,30,Three\n40,-10,Four\n-50,5,Five\n";
    const std::string shp = (Folder / "five.shp").string();
    RunTool("ogr2ogr -f 'ESRI Shapefile' '" + shp + "' '" + (Folder / "five.csv").string() +
            "' -oo X_POSSIBLE_NAMES=x -oo Y_POSSIBLE_NAMES=y -a_srs EPSG:4326 2>&1");
    return shp;
}

}  // namespace tarvik::program_test
