// A project's splash picture as the program shows it while the project opens: through File >
// Open and the command line of the main window, for the project's delay (0 is 1.5 s, above 10
// is 10 s), and in whole seconds longer while the opening still waits (here for a user at the
// login window of a project database with users), closed once the opening has ended, whether it
// succeeded or not. No splash shows for a project opened without a main window, a secondary
// project, or a project without a picture.
#include "ProgramFixture.h"

#include "platform/gui/MapSplash.h"
#include "platform/os/Graphics.h"
#include "projectdb/forms/TarvikLogin.h"
#include "support/OffscreenWindows.h"
#include "support/RunTool.h"
#include "symbology/SymbolPicture.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>
#include <string>
#include <vector>

namespace tarvik::program_test {
namespace {

namespace fs = std::filesystem;

class ProjectSplashTest : public TProgramCommandsTest {
protected:
    void TearDown() override {
        // A splash left over by a failed test closes with it.
        for (TSplashForm* splash : Splashes()) delete splash;
        TProgramCommandsTest::TearDown();
    }
    // A copy of the demo whose splash picture is Width x Height pixels shown Delay seconds, as
    // saved in its project file (opened and saved without a main window).
    std::string DemoWithSplash(const std::string& Name, double Delay, int32_t Width = 120, int32_t Height = 80) {
        const std::string map = CopyDemo(Name);
        TProject* project = Open(map);
        EXPECT_NE(project, nullptr);
        if (!project) return map;
        if (Width > 0) {
            const std::unique_ptr<TBitmap> bitmap = NewBitmap(Width, Height, pf24bit);
            TSymbolPicture picture;
            picture.SetBitmap(*bitmap);
            project->SetSplashImage(&picture);
        }
        project->SetSplashDelay(Delay);
        SaveAndClose(project);
        return map;
    }
    // The splash windows there are; closed ones are freed first when FreeClosed (only from the
    // outermost event loop: a window's own loop may still use what waits to be freed).
    static std::vector<TSplashForm*> Splashes(bool FreeClosed = true) {
        if (FreeClosed) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::vector<TSplashForm*> found;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* splash = dynamic_cast<TSplashForm*>(window)) found.push_back(splash);
        return found;
    }
    static bool SplashGone() { return Splashes().empty(); }
};

// Through File > Open: the picture's size, the delay as the window keeps it, and with a delay of
// 0.3 s the window gone soon after it, freed.
TEST_F(ProjectSplashTest, FileOpenShowsThePictureForItsDelay) {
    TMainForm form;
    form.show();
    const struct {
        double Delay;
        int Interval;  // milliseconds
    } Cases[] = {{0, 1500}, {30, 10000}, {4, 4000}, {0.3, 300}};
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Delay);
        const std::string map = DemoWithSplash("delay-" + std::to_string(c.Interval), c.Delay);
        ASSERT_TRUE(SplashGone());
        QElapsedTimer clock;
        {
            TUserAtTheScreen user([&](QWidget* Window) { return ChooseFile(Window, map); });
            clock.start();
            form.OpenBtn2Click();
        }
        ASSERT_EQ(Projects().PrimaryCount(), 1);
        const std::vector<TSplashForm*> shown = Splashes();
        ASSERT_EQ(shown.size(), 1u);
        TSplashForm* splash = shown[0];
        EXPECT_TRUE(splash->isVisible());
        EXPECT_EQ(splash->size(), QSize(120, 80));
        EXPECT_EQ(splash->Timer1.Interval(), c.Interval);
        EXPECT_TRUE(splash->Loaded) << "the opening has ended";
        if (c.Interval < 1000) {
            EXPECT_TRUE(PumpUntil(SplashGone, 3000)) << "closed once its delay is over";
            EXPECT_GE(clock.elapsed(), c.Interval);
        } else {
            delete splash;
        }
        Projects().CloseAll();
    }
}

// Opened from the command line, a project whose database asks for a login: while the user takes
// 2.2 s at the login window the splash stays after its 0.3 s, looking again every second, and it
// closes within a second of the opening's end, when the user logged in and when the user
// cancelled.
TEST_F(ProjectSplashTest, TheSplashStaysWhileTheProjectStillLoads) {
    for (const bool logsIn : {true, false}) {
        SCOPED_TRACE(logsIn ? "logs in" : "cancels");
        const std::string map = DemoWithSplash(logsIn ? "login" : "cancel", 0.3);
        ASSERT_EQ(RunTool("sqlite3 '" + fs::path(map).replace_extension(".db").string() +
                          "' \"INSERT INTO users (Name, Password) VALUES ('anna', 'a1');\" && echo ok"),
                  "ok\n");
        QElapsedTimer clock;
        bool atLogin = false, visibleAtLogin = false, loadedAtLogin = true;
        int intervalAtLogin = 0;
        qint64 answered = -1;
        TUserAtTheScreen user([&](QWidget* Window) {
            auto* login = dynamic_cast<TTarvikLoginForm*>(Window);
            if (!login) return false;
            atLogin = true;
            QTimer::singleShot(2200, login, [&, login] {
                const std::vector<TSplashForm*> shown = Splashes(false);
                if (shown.size() == 1) {
                    visibleAtLogin = shown[0]->isVisible();
                    loadedAtLogin = shown[0]->Loaded;
                    intervalAtLogin = shown[0]->Timer1.Interval();
                }
                login->UserCombo->setCurrentIndex(login->UserCombo->findText("anna"));
                login->PasswordEdit->setText("a1");
                answered = clock.elapsed();
                QMetaObject::invokeMethod(logsIn ? login->Button1 : login->Button2, "click", Qt::QueuedConnection);
            });
            return true;
        });
        TMainForm form;
        CommandList().SetParameters({map});
        clock.start();
        form.show();
        // The condition is first asked again once the opening has returned to this loop: the
        // opening has ended then (it took a while on a loaded machine after the login).
        ASSERT_TRUE(PumpUntil([&] { return answered >= 0 && (form.MapWindows().size() == 1 || !logsIn); }, 60000));
        const qint64 ended = clock.elapsed();
        EXPECT_TRUE(atLogin);
        EXPECT_TRUE(visibleAtLogin) << "kept while the project loads, past its delay";
        EXPECT_FALSE(loadedAtLogin);
        EXPECT_EQ(intervalAtLogin, 1000) << "in whole seconds";
        ASSERT_TRUE(PumpUntil(SplashGone, 3000));
        EXPECT_LT(clock.elapsed() - ended, 1600) << "at the next whole second after the opening ended";
        EXPECT_EQ(Projects().PrimaryCount(), logsIn ? 1 : 0);
        Projects().CloseAll();
        CommandList().Clear();
    }
}

// Without a main window, for a secondary project, and for a project without a picture, no splash
// window opens.
TEST_F(ProjectSplashTest, NoSplashWithoutMainWindowPictureOrAsSecondary) {
    const std::string pictured = DemoWithSplash("pictured", 0.3);
    const std::string plain = DemoWithSplash("plain", 0.3, 0, 0);
    const struct {
        const char* Name;
        const std::string& Map;
        bool MainWindow, Secondary;
    } Cases[] = {
        {"without a main window", pictured, false, false},
        {"secondary", pictured, true, true},
        {"without a picture", plain, true, false},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<TMainForm> form;
        if (c.MainWindow) {
            form = std::make_unique<TMainForm>();
            form->show();
        }
        TProject* project = Projects().AddLocation(c.Map, c.Secondary, "");
        ASSERT_NE(project, nullptr);
        EXPECT_TRUE(Splashes().empty());
        Projects().CloseAll();
        // Closing all keeps a secondary project in the list, closed.
        if (c.Secondary) Projects().Remove(project);
        if (form) form->close();
    }
}

}  // namespace
}  // namespace tarvik::program_test
