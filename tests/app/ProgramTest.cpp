// The program as a process: the hand-over of a second start, bad command lines, and the
// screenshot run that scripts/run makes.
#include "app/CommandLine.h"
#include "app/Program.h"
#include "platform/gui/SingleInstance.h"
#include "platform/os/UIServices.h"
#include "project/Project.h"
#include "support/RunTool.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tarvik {
namespace {

namespace fs = std::filesystem;

struct TRun {
    int ExitCode = -1;
    std::string Out, Err;
};

// Runs the program with the event loop of this process going (a hand-over needs it).
TRun RunProgram(const QStringList& args, const std::string& folder = "") {
    QProcess process;
    if (!folder.empty()) process.setWorkingDirectory(QString::fromStdString(folder));
    process.start(TARVIK_GIS_PROGRAM, args);
    EXPECT_TRUE(process.waitForStarted(10000));
    QElapsedTimer clock;
    clock.start();
    while (process.state() != QProcess::NotRunning && clock.elapsed() < 60000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        process.waitForFinished(20);
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "the program did not end";
    }
    TRun run;
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Out = process.readAllStandardOutput().toStdString();
    run.Err = process.readAllStandardError().toStdString();
    return run;
}

class ProgramTest : public ::testing::Test {
protected:
    TScratchFolder FScratch{"tarvik-program"};
    fs::path FDir = FScratch.Folder();
};

void Record(void* list, const std::string& request) {
    static_cast<std::vector<std::string>*>(list)->push_back(request);
}

TEST_F(ProgramTest, SecondStartHandsItsCommandLineOverAndEnds) {
    TSingleInstance first;
    ASSERT_EQ(first.Start(""), TSingleInstance::srListening);
    std::vector<std::string> requests;
    first.OnRequest = TMethod<void(const std::string&)>(&Record, &requests);

    // A relative location goes over as the full path the second start meant.
    fs::create_directories(FDir / "my maps");
    const std::string project = (FDir / "my maps" / "other.map").string();
    const TRun run = RunProgram({"../my maps/./other.map", "view=Rivers", "key=12"}, (FDir / "my maps").string());
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    QApplication::processEvents();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], OpenRequest({project, "view=Rivers", "key=12"}));

    // Only the user reaches the channel.
    struct stat st {};
    ASSERT_EQ(::stat(TSingleInstance::RuntimeFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    ASSERT_EQ(::stat(first.SocketPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);

    // A start without parameters runs beside the first instead of taking its channel.
    TSingleInstance second;
    EXPECT_EQ(second.Start(""), TSingleInstance::srAlone);
    EXPECT_FALSE(second.Listening());
    EXPECT_TRUE(first.Listening());
}

TEST_F(ProgramTest, LeftOverSocketFileIsReplaced) {
    TSingleInstance instance;
    { std::ofstream(instance.SocketPath()) << "stale"; }
    EXPECT_FALSE(instance.Running());
    EXPECT_EQ(instance.Start(OpenRequest({"a.map"})), TSingleInstance::srListening);
    EXPECT_TRUE(instance.Running());
}

TEST_F(ProgramTest, BadCommandLines) {
    TRun run = RunProgram({"--frobnicate", "a.map"});
    EXPECT_EQ(run.ExitCode, 2);
    EXPECT_NE(run.Err.find("unknown option --frobnicate"), std::string::npos) << run.Err;
    EXPECT_NE(run.Err.find("Usage: tarvik-gis"), std::string::npos);

    // A run that ends by itself reports what it could not open and fails.
    const std::string missing = (FDir / "missing.map").string();
    const std::string folder = (FDir / "folder.map").string();
    fs::create_directories(folder);
    for (const std::string& location : {missing, folder}) {
        run = RunProgram({"--screenshot", QString::fromStdString((FDir / "s.png").string()),
                          QString::fromStdString(location), "display=Erven", "key=1"});
        EXPECT_EQ(run.ExitCode, 1) << location << run.Err;
        EXPECT_NE(run.Err.find(location), std::string::npos) << run.Err;
    }
    EXPECT_NE(run.Err.find("does not exist"), std::string::npos) << run.Err;
}

// A run that ends by itself has nobody to log in: a project database with users stays
// unopened and the run fails, saying that a log-on was needed and could not be asked for,
// instead of its login window waiting for ever.
TEST_F(ProgramTest, UnattendedRunDoesNotWaitForALogin) {
    fs::copy(fs::path(TARVIK_DEMO_PROJECT).parent_path(), FDir / "users", fs::copy_options::recursive);
    const fs::path project = FDir / "users" / "demo.map";
    const std::string db = (FDir / "users" / "demo.db").string();
    ASSERT_EQ(RunTool("sqlite3 '" + db + "' \"INSERT INTO users (Name, Password) VALUES ('anna', 'a1');\" && echo ok"),
              "ok\n");
    const TRun run = RunProgram({"--screenshot", QString::fromStdString((FDir / "s.png").string()),
                                 QString::fromStdString(project.string())});
    EXPECT_EQ(run.ExitCode, 1) << run.Err;
    EXPECT_NE(run.Err.find("The project database needs a log-on, which cannot be asked for without a window"),
              std::string::npos)
        << run.Err;
    EXPECT_EQ(run.Err.find("Could not connect to project database"), std::string::npos) << run.Err;
}

TEST_F(ProgramTest, ScreenshotOfTheStartedProgram) {
    const std::string project = (FDir / "demo.map").string();
    {
        TScriptedUIServices quiet;
        SetUIServices(&quiet);
        auto* p = new TProject;
        ASSERT_TRUE(p->New(project));
        TProject::Release(p);
        SetUIServices(nullptr);
    }
    const std::string shot = (FDir / "shot.png").string();
    const TRun run = RunProgram({"--screenshot", QString::fromStdString(shot), QString::fromStdString(project),
                                 "view=Streets", "display=Erven", "key=1234", "scale=2500"});
    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Out, shot + "\n");
    const QImage image(QString::fromStdString(shot));
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(image.width(), 200);
}

}  // namespace
}  // namespace tarvik
