// The map window's GPS and globe-viewer commands on the demo project: Tools > GPS starting and
// stopping the simulated receiver that the map then follows, the track capture asking for
// its class first, and View > In Google Earth handing a KML file to the desktop.
#include "StandInDrawing.h"

#include "app/GPSControl.h"
#include "app/Main.h"
#include "app/MapPanel.h"
#include "app/MapWindow.h"
#include "drawing/DrawTarget.h"
#include "drawing/Selections.h"
#include "gps/GPSSetup.h"
#include "gps/GPSTestSupport.h"
#include "gps/GPSState.h"
#include "platform/os/Registry.h"
#include "platform/os/SerialPort.h"
#include "platform/os/Shell.h"
#include "project/Project.h"
#include "project/ProjectList.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {
namespace {

namespace fs = std::filesystem;

class MapGPSWindowTest : public TMapWidgetTest {
protected:
    void SetUp() override {
        TMapWidgetTest::SetUp();
        SetSettingsStore(&FStore);
        GPSState() = TGPSState{};
        TRegistry reg;
        reg.OpenKey(GPSSettingsKey, true);
        reg.WriteString("SerialPort", "COM1");
        reg.WriteString("Protocol", "Simulate");
        SetShellOpenHandler([this](const std::string& Name) {
            FOpened.push_back(Name);
            return true;
        });
        SetAskGPSSetup([this](TProject*, bool& Tested) {
            ++FSetups;
            Tested = FSetupTested;
            return FSetupOK;
        });
        FForm = std::make_unique<TMainForm>();
        FForm->resize(1000, 700);
        FForm->show();
        QApplication::processEvents();
        const fs::path folder = FScratch.Folder() / "demo";
        fs::copy(fs::path(TARVIK_DEMO_PROJECT).parent_path(), folder, fs::copy_options::recursive);
        FProject = Projects().AddLocation((folder / "demo.map").string(), false, "");
        ASSERT_NE(FProject, nullptr);
        FProject->SetModified(false);
        FForm->ActivateProject(FProject);
        Wait(1000);
        FWindow = FForm->MapWindowOf(FProject);
        ASSERT_NE(FWindow, nullptr);
    }
    void TearDown() override {
        for (const std::string& name : FOpened) fs::remove(name);
        SetAskGPSSetup({});
        SetShellOpenHandler({});
        FForm.reset();
        Projects().CloseAll();
        GPSState() = TGPSState{};
        SetSettingsStore(nullptr);
        TMapWidgetTest::TearDown();
    }
    void Wait(int Ms) {
        for (int t = 0; t < Ms; t += 250) {
            FPump.Advance(250);
            Settle();
        }
    }
    // The settings the setup's OK writes.
    static void StoreSettings(const std::string& Port, const std::string& Protocol) {
        TRegistry().DeleteKey(std::string("\\") + GPSSettingsKey);
        TRegistry reg;
        reg.OpenKey(GPSSettingsKey, true);
        reg.WriteString("SerialPort", Port);
        reg.WriteString("Protocol", Protocol);
        reg.WriteString("BaudRate", "4800");
    }
    QAction* Item(const char* Name) {
        QAction* a = FWindow->MenuItem(Name);
        EXPECT_NE(a, nullptr) << Name;
        return a;
    }

    TMemorySettingsStore FStore;
    TScratchFolder FScratch{"tarvik-gps-window"};
    std::unique_ptr<TMainForm> FForm;
    TProject* FProject = nullptr;
    TMDIChild* FWindow = nullptr;
    std::vector<std::string> FOpened;
    int FSetups = 0;
    bool FSetupOK = false, FSetupTested = false;
};

TEST_F(MapGPSWindowTest, ShowPositionFollowsTheSimulatedReceiver) {
    for (const char* name : {"GPSSetupItem", "Viewrawdata1", "GoogleEarth1", "GoogleEarth2", "GoogleEarth3"})
        EXPECT_TRUE(Item(name)->isVisible()) << name;
    EXPECT_FALSE(Item("Trackroute1")->isVisible());
    EXPECT_FALSE(Item("Captureposition1")->isVisible());
    EXPECT_EQ(Item("Trackroute1")->shortcut(), QKeySequence("Ctrl+Shift+T"));

    Item("TrackpositionItem")->trigger();
    EXPECT_TRUE(FForm->ShowGPS());
    EXPECT_TRUE(FWindow->Map()->GPS().TrackGPSPos());
    FWindow->GPS1Click();
    EXPECT_TRUE(Item("TrackpositionItem")->isChecked());
    EXPECT_EQ(FForm->SatNumBtn()->text(), "0");
    // The simulated walk starts in the middle of the map and goes on every second.
    Wait(3000);
    EXPECT_TRUE(FForm->ShowGPS()) << "a walk without lines is no quiet receiver";
    const TDRect& v = FWindow->Map()->StdDrawTarget()->VisibleRect();
    EXPECT_GE(GPSState().Longitude, std::min(v.Left, v.Right) - 1);
    EXPECT_LE(GPSState().Longitude, std::max(v.Left, v.Right) + 1);
    const double lat = GPSState().Latitude, lon = GPSState().Longitude;
    Wait(1000);
    EXPECT_TRUE(GPSState().Latitude != lat || GPSState().Longitude != lon) << "the walk goes on";
    TGPSSymbolShape shape;
    EXPECT_TRUE(FWindow->Map()->GPS().SymbolShape(0.25, shape));

    Item("TrackpositionItem")->trigger();
    EXPECT_FALSE(FForm->ShowGPS());
    EXPECT_FALSE(FWindow->Map()->GPS().TrackGPSPos());
    FWindow->GPS1Click();
    EXPECT_FALSE(Item("TrackpositionItem")->isChecked());
    EXPECT_EQ(FForm->SatNumBtn()->text(), "x");
}

// Capture track needs the project's GPS route class: without one the setup comes first, and
// when there is still none nothing starts. The setup's OK reads GPS again, and starts nothing,
// after a good test neither: "Show position" does.
TEST_F(MapGPSWindowTest, CaptureTrackAsksForItsClassAndSetupStartsNothing) {
    FProject->SetGPSRouteFeatureId(-1);
    FWindow->Trackroute1Click();
    EXPECT_EQ(FSetups, 1);
    EXPECT_FALSE(FForm->ShowGPS());
    EXPECT_FALSE(Item("Trackroute1")->isChecked());

    FSetupOK = true;
    Item("GPSSetupItem")->trigger();
    EXPECT_EQ(FSetups, 2);
    EXPECT_FALSE(FForm->ShowGPS()) << "no test, no start";
    FSetupTested = true;
    Item("GPSSetupItem")->trigger();
    EXPECT_FALSE(FForm->ShowGPS()) << "a good test starts nothing either";
}

// Tools > GPS > Setup..., a good test of the receiver on its port, OK: the first click on Show
// position starts GPS, ticks the item and shows the position the receiver sends. GPS input
// that was running when the setup opened goes on after its OK, with the port chosen there.
TEST_F(MapGPSWindowTest, ShowPositionAfterAGoodTestShowsThePositionAtTheFirstClick) {
    test::TPtyPair first, second;
    ASSERT_TRUE(first.Valid() && second.Valid());
    const test::TPtyPair* chosen = &first;
    SetAskGPSSetup([&](TProject*, bool& Tested) {
        ++FSetups;
        // What the setup's OK writes after its test found the receiver.
        StoreSettings(chosen->SlavePath(), "NMEA");
        Tested = true;
        return true;
    });
    Item("GPSSetupItem")->trigger();
    EXPECT_EQ(FSetups, 1);
    FUI.ClearPrompts();
    Item("TrackpositionItem")->trigger();
    EXPECT_TRUE(FUI.Prompts().empty());
    EXPECT_TRUE(FForm->ShowGPS());
    EXPECT_TRUE(FWindow->Map()->GPS().TrackGPSPos());
    EXPECT_TRUE(Item("TrackpositionItem")->isChecked());
    first.Send(test::NMEALine("GPRMC,123519,A,4807.038,N,01131.000,E,000.0,084.4,230394,003.1,W"));
    Wait(1000);
    EXPECT_NEAR(FWindow->Map()->GPS().GPSLat(), 48.1173, 1e-9);
    EXPECT_NEAR(FWindow->Map()->GPS().GPSLon(), 11.516666666666667, 1e-9);
    TGPSSymbolShape shape;
    EXPECT_TRUE(FWindow->Map()->GPS().SymbolShape(0.25, shape));

    // Another port chosen while GPS runs: it goes on, reading that one.
    chosen = &second;
    Item("GPSSetupItem")->trigger();
    EXPECT_TRUE(FForm->ShowGPS());
    EXPECT_TRUE(FWindow->Map()->GPS().TrackGPSPos());
    second.Send(test::NMEALine("GPRMC,123520,A,5130.000,N,00007.000,W,000.0,084.4,230394,003.1,W"));
    Wait(1000);
    EXPECT_NEAR(FWindow->Map()->GPS().GPSLat(), 51.5, 1e-9);
    EXPECT_NEAR(FWindow->Map()->GPS().GPSLon(), -7.0 / 60, 1e-9);

    Item("TrackpositionItem")->trigger();
    EXPECT_FALSE(FForm->ShowGPS());
    EXPECT_FALSE(Item("TrackpositionItem")->isChecked());
}

// Tools > GPS > Show position as a user meets it: with no port chosen, with an older setting's
// port this computer does not have, and with a port that will not open, it says so (the first
// two naming where the port is chosen) and leaves GPS off; nothing escapes the command. On a
// fresh setting it reads the port and protocol the setup dialog proposes, and with a
// pseudo-terminal chosen as the port, as the setup's OK writes it; in each one NMEA line puts
// the map's position where the sentence says.
TEST_F(MapGPSWindowTest, ShowPositionSaysWhereToChooseAPortAndFollowsTheChosenOne) {
    const std::string setup = "Tools > GPS > Setup...";
    TScratchFolder notADevice("tarvik-gps-not-a-device");
    const auto store = [](const std::string& Port, const std::string& Protocol) {
        TRegistry reg;
        reg.OpenKey(GPSSettingsKey, true);
        reg.WriteString("SerialPort", Port);
        reg.WriteString("Protocol", Protocol);
        reg.WriteString("BaudRate", "4800");
    };
    struct TCase {
        std::string Port, Protocol;
        std::string Kind, Message;
    };
    const std::vector<TCase> cases{
        {"", "NMEA", "message", "No GPS port is chosen. Choose the receiver's port in " + setup},
        {"COM2", "NMEA", "message",
         "The GPS port COM2 is not present on this computer. Choose the receiver's port in " + setup},
        {notADevice.Dir(), "NMEA", "exception", "Is a directory"},
    };
    for (const TCase& c : cases) {
        TRegistry().DeleteKey(std::string("\\") + GPSSettingsKey);
        GPSState() = TGPSState{};
        if (!c.Protocol.empty()) store(c.Port, c.Protocol);
        FForm->InitGPS();
        FUI.ClearPrompts();
        EXPECT_NO_THROW(Item("TrackpositionItem")->trigger()) << c.Port;
        ASSERT_EQ(FUI.Prompts().size(), 1u) << c.Port;
        EXPECT_EQ(FUI.Prompts()[0].Kind, c.Kind) << c.Port;
        EXPECT_EQ(FUI.Prompts()[0].Text, c.Message) << c.Port;
        EXPECT_FALSE(FForm->ShowGPS()) << c.Port;
        EXPECT_FALSE(FWindow->Map()->GPS().TrackGPSPos()) << c.Port;
        EXPECT_EQ(FForm->SatNumBtn()->text(), "x") << c.Port;
    }

    // A fresh setting: the port and protocol the setup dialog proposes are the ones read.
    test::TPtyPair proposed;
    ASSERT_TRUE(proposed.Valid());
    SetSerialDeviceList({proposed.SlavePath()});
    TRegistry().DeleteKey(std::string("\\") + GPSSettingsKey);
    TSerialPort setupPort;
    TGPSSetupLogic dialog(setupPort);
    dialog.Load();
    EXPECT_EQ(dialog.Port(), proposed.SlavePath());
    EXPECT_EQ(dialog.Protocol(), "NMEA");
    FForm->InitGPS();
    SetSerialDeviceList({});
    FUI.ClearPrompts();
    Item("TrackpositionItem")->trigger();
    EXPECT_TRUE(FUI.Prompts().empty()) << (FUI.Prompts().empty() ? "" : FUI.Prompts()[0].Text);
    ASSERT_TRUE(FForm->ShowGPS());
    proposed.Send(test::NMEALine("GPRMC,123519,A,4807.038,N,01131.000,E,000.0,084.4,230394,003.1,W"));
    Wait(1000);
    EXPECT_NEAR(FWindow->Map()->GPS().GPSLat(), 48.1173, 1e-9);
    Item("TrackpositionItem")->trigger();
    EXPECT_FALSE(FForm->ShowGPS());

    test::TPtyPair pty;
    ASSERT_TRUE(pty.Valid());
    store(pty.SlavePath(), "NMEA");
    FForm->InitGPS();
    FUI.ClearPrompts();
    Item("TrackpositionItem")->trigger();
    EXPECT_TRUE(FUI.Prompts().empty());
    ASSERT_TRUE(FForm->ShowGPS());
    EXPECT_TRUE(FWindow->Map()->GPS().TrackGPSPos());
    pty.Send(test::NMEALine("GPRMC,123519,A,4807.038,N,01131.000,E,000.0,084.4,230394,003.1,W"));
    Wait(1000);
    EXPECT_NEAR(FWindow->Map()->GPS().GPSLat(), 48.1173, 1e-9);
    EXPECT_NEAR(FWindow->Map()->GPS().GPSLon(), 11.516666666666667, 1e-9);
    Item("TrackpositionItem")->trigger();
    EXPECT_FALSE(FForm->ShowGPS());
}

// Tools > GPS > View raw data... shows what the serial port sends. Without a port, or with one
// this computer does not have, it says so and where the port is chosen, and opens no window (an
// empty modal window would stand in the way of everything, File > Exit too). With a
// pseudo-terminal chosen, the window opens and shows the lines the receiver sends.
TEST_F(MapGPSWindowTest, ViewRawDataSaysWhereToChooseThePortAndOpensNoWindowWithoutOne) {
    const std::string setup = "Tools > GPS > Setup...";
    test::TPtyPair pty;
    ASSERT_TRUE(pty.Valid());
    const std::string line = test::NMEALine("GPRMC,123519,A,4807.038,N,01131.000,E,000.0,084.4,230394,003.1,W");
    // The modal windows that came up, and what the window showed of the receiver's lines before
    // it was closed.
    int windows = 0;
    bool reading = false, sent = false;
    QString shown;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* window = QApplication::activeModalWidget();
        if (!window) return;
        auto* memo = window->findChild<QPlainTextEdit*>("Memo");
        if (!memo || !reading) {
            ++windows;
            window->close();
            return;
        }
        if (memo->toPlainText().isEmpty()) {
            if (!sent) pty.Send(line, false);
            sent = true;
            return;
        }
        ++windows;
        shown = memo->toPlainText();
        window->close();
    });
    watch.start();
    struct TCase {
        std::string Port, Message;
    };
    const std::vector<TCase> cases{
        {"", "No GPS port is chosen. Choose the receiver's port in " + setup},
        {"COM2", "The GPS port COM2 is not present on this computer. Choose the receiver's port in " + setup},
    };
    for (const TCase& c : cases) {
        StoreSettings(c.Port, "NMEA");
        FForm->InitGPS();
        FUI.ClearPrompts();
        EXPECT_NO_THROW(Item("Viewrawdata1")->trigger()) << c.Port;
        ASSERT_EQ(FUI.Prompts().size(), 1u) << c.Port;
        EXPECT_EQ(FUI.Prompts()[0].Text, c.Message) << c.Port;
        EXPECT_EQ(windows, 0) << c.Port;
    }

    StoreSettings(pty.SlavePath(), "NMEA");
    FForm->InitGPS();
    FUI.ClearPrompts();
    reading = true;
    Item("Viewrawdata1")->trigger();
    EXPECT_TRUE(FUI.Prompts().empty());
    EXPECT_EQ(windows, 1);
    EXPECT_TRUE(shown.startsWith(QString::fromStdString(line).trimmed())) << shown.toStdString();
}

TEST_F(MapGPSWindowTest, GoogleEarthTagsGoToTheDesktop) {
    FWindow->Map()->StdDrawTarget()->Tags().AddTag("Somewhere", 5, 52);
    Item("GoogleEarth2")->trigger();
    ASSERT_EQ(FOpened.size(), 1u);
    EXPECT_EQ(fs::path(FOpened[0]).extension(), ".kml");
    EXPECT_GT(fs::file_size(FOpened[0]), 0u);
    Item("GoogleEarth3")->trigger();
    EXPECT_EQ(FOpened.size(), 1u) << "nothing selected, nothing written";
}

}  // namespace
}  // namespace tarvik
