// The main window's GPS input on a fake clock: a receiver on a pseudo-terminal (socat's pair,
// fed the NMEA that gpsbabel made of a GPX walk, or the tests' own pair for the Garmin bytes),
// the one-second tick, the empty-tick stop, the labels, and a map that records what GPS asked.
#include "ClockPump.h"

#include "app/GPSControl.h"
#include "app/MapControl.h"
#include "gps/GPSTestSupport.h"
#include "gps/GPSSetup.h"
#include "gps/GPSState.h"
#include "gps/Garmin.h"
#include "gps/GarminUSBTransport.h"
#include "platform/os/Clock.h"
#include "platform/os/MessagePump.h"
#include "platform/os/Registry.h"
#include "platform/os/SerialPort.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/SysUtils.h"
#include "support/FixturePaths.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

extern char** environ;

namespace tarvik {
namespace {

// A map that records what GPS input asked of it.
class TGPSRecordingMap : public IMapControl {
public:
    TProject* Project() const override { return nullptr; }
    std::string ActiveViewName() const override { return ""; }
    void SetActiveViewName(const std::string&) override {}
    TObject* DisplayByName(const std::string&) override { return nullptr; }
    TObject* DisplayInViews(const std::string&) override { return nullptr; }
    bool ZoomEntityKeyScale(TObject*, const std::string&, bool, bool, double) override { return false; }
    bool ZoomEntityKey(TObject*, const std::string&, bool, bool) override { return false; }
    void ClearTags() override {}
    bool ZoomEntityId(TGeoFeature*, int64_t, bool, bool, double) override { return false; }
    void ZoomCoordPointScale(const TDPoint&, double, bool) override {}
    bool RedrawEnabled() const override { return true; }
    void SetRedrawEnabled(bool) override {}
    void InvalidateMap() override {}
    void StopDrawing() override {}
    void SetTrackGPSPos(bool Value) override { TrackGPSPos = Value; }
    void TrackGPS(bool FirstFix) override { Fixes.push_back(FirstFix); }
    void* AutomationMap() override { return nullptr; }

    bool TrackGPSPos = false;
    std::vector<bool> Fixes;
};

// A fake clock that lets the test look at the wire whenever the code under test waits.
class TWireClock : public TFakeClock {
public:
    void Sleep(uint32_t Milliseconds) override {
        if (OnSleep) OnSleep();
        TFakeClock::Sleep(Milliseconds);
    }
    std::function<void()> OnSleep;
};

class GPSControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetSettingsStore(&Store);
        PreviousUI = &UIServices();
        SetUIServices(&UI);
        SetMessagePump(&Pump);
        SetClock(&FakeClock);
        GPSState() = TGPSState{};
        ResetNMEADate();
        Control = std::make_unique<TGPSControl>(Port);
        Control->ActiveMap = [this]() -> IMapControl* { return HasMap ? &Map : nullptr; };
        SetGarminPort(&Port);
    }
    void TearDown() override {
        Control.reset();
        SetGarminPort(nullptr);
        ClearGarminBuffer();
        SetClock(nullptr);
        SetMessagePump(nullptr);
        SetUIServices(PreviousUI);
        SetSettingsStore(nullptr);
    }
    void StoreGPS(const std::string& Port, const std::string& Protocol) {
        TRegistry reg;
        reg.OpenKey(GPSSettingsKey, true);
        reg.WriteString("SerialPort", Port);
        reg.WriteString("Protocol", Protocol);
        reg.WriteString("BaudRate", "4800");
    }
    void Tick() { Pump.Advance(1000); }

    TMemorySettingsStore Store;
    TScriptedUIServices UI;
    IUIServices* PreviousUI = nullptr;
    TClockPump Pump;
    TFakeClock FakeClock;
    TWireClock WireClock;
    TSerialPort Port;
    std::unique_ptr<TGPSControl> Control;
    TGPSRecordingMap Map;
    bool HasMap = true;
};

// socat's pseudo-terminal pair: the program's port on one end, the "receiver" writes into the
// other. Ended by its process id.
class TSocatPair {
public:
    explicit TSocatPair(const std::string& Folder) : Device(Folder + "/gps"), Feed(Folder + "/feed") {
        const std::string a = "pty,raw,echo=0,link=" + Device, b = "pty,raw,echo=0,link=" + Feed;
        const char* argv[] = {"socat", a.c_str(), b.c_str(), nullptr};
        if (posix_spawnp(&FPid, "socat", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) FPid = -1;
        struct stat st{};
        for (int i = 0; FPid > 0 && i < 500 && (stat(Device.c_str(), &st) != 0 || stat(Feed.c_str(), &st) != 0); ++i)
            usleep(10000);
    }
    ~TSocatPair() {
        if (FFeed >= 0) close(FFeed);
        if (FPid > 0) {
            kill(FPid, SIGTERM);
            waitpid(FPid, nullptr, 0);
        }
    }
    bool Valid() const { return FPid > 0 && access(Device.c_str(), F_OK) == 0; }
    // Sends the bytes and waits until they reached the program's end.
    void Send(const std::string& Bytes, TSerialPort& To) {
        if (FFeed < 0) FFeed = open(Feed.c_str(), O_WRONLY | O_NOCTTY);
        ASSERT_GE(FFeed, 0);
        ASSERT_EQ(write(FFeed, Bytes.data(), Bytes.size()), static_cast<ssize_t>(Bytes.size()));
        for (int i = 0; i < 400 && To.InputBufferCount() < static_cast<int32_t>(Bytes.size()); ++i) usleep(5000);
    }
    const std::string Device, Feed;

private:
    pid_t FPid = -1;
    int FFeed = -1;
};

std::vector<std::string> NMEAFixture() {
    std::ifstream in(FixturePath("app/gps/track.nmea"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line + "\r\n");
    return lines;
}

// The whole run on socat's pair: start, fixes handed to the map (the first flagged), the
// satellite count and dilution in the labels, ten quiet seconds kept, the eleventh stopping.
TEST_F(GPSControlTest, FollowsAFedReceiverAndStopsAfterElevenQuietSeconds) {
    if (access("/usr/bin/socat", X_OK) != 0) {
        if (std::getenv("CI")) FAIL() << "socat is missing (scripts/install-deps installs it)";
        GTEST_SKIP() << "socat is not installed";
    }
    TScratchFolder folder("tarvik-gps");
    TSocatPair socat(folder.Dir());
    ASSERT_TRUE(socat.Valid());
    StoreGPS(socat.Device, "NMEA");
    Control->InitGPS();
    EXPECT_EQ(Port.CommPort(), socat.Device);
    EXPECT_EQ(Port.BaudRate(), 4800);
    Control->StartGPS(false);
    EXPECT_TRUE(Control->ShowGPS());
    EXPECT_TRUE(Map.TrackGPSPos);
    EXPECT_TRUE(Control->GPSTimer().Enabled());
    EXPECT_EQ(Control->GPSTimer().Interval(), 1000u);
    EXPECT_EQ(Control->SatNumCaption(), "0");
    EXPECT_TRUE(Control->SatellitePanelVisible());

    const std::vector<std::string> lines = NMEAFixture();
    ASSERT_EQ(lines.size(), 12u);
    // One fix (RMC, GGA, GSA) a second; gpsbabel's GSA names no satellite, so the count is 0
    // and the dilution it knows stays hidden.
    socat.Send(lines[0] + lines[1] + lines[2], Port);
    Tick();
    ASSERT_EQ(Map.Fixes, std::vector<bool>{true});
    EXPECT_NEAR(GPSState().Latitude, 52.0, 1e-9);
    EXPECT_EQ(Control->SatNumCaption(), "0");
    EXPECT_EQ(Control->DOPCaption(), "");
    socat.Send(lines[3] + lines[4] + lines[5] + test::NMEALine("GPGSA,A,3,04,05,09,12,24,,,,,,,,2.1,1.2,1.9"), Port);
    Tick();
    EXPECT_EQ(Map.Fixes, (std::vector<bool>{true, false}));
    EXPECT_EQ(Control->SatNumCaption(), "5");
    EXPECT_EQ(Control->DOPCaption(), "HDOP: 1.2 ");

    for (int i = 0; i < 10; ++i) Tick();
    EXPECT_TRUE(Control->ShowGPS()) << "ten empty ticks keep GPS on";
    EXPECT_EQ(Control->EmptyTicks(), 10);
    Tick();
    EXPECT_FALSE(Control->ShowGPS());
    EXPECT_FALSE(Map.TrackGPSPos);
    EXPECT_FALSE(Port.PortIsOpen());
    EXPECT_FALSE(Control->GPSTimer().Enabled());
    EXPECT_EQ(Control->SatNumCaption(), "x");
    EXPECT_EQ(Control->DOPCaption(), "");

    // A new run counts its quiet seconds afresh.
    Control->StartGPS(false);
    Tick();
    EXPECT_TRUE(Control->ShowGPS());
    EXPECT_EQ(Control->EmptyTicks(), 1);
}

// Without a map the reader is not run: only the labels follow the shared state, and GPS is
// never stopped for lack of data.
TEST_F(GPSControlTest, WithoutAMapOnlyTheLabelsChange) {
    test::TPtyPair pty;
    ASSERT_TRUE(pty.Valid());
    StoreGPS(pty.SlavePath(), "NMEA");
    Control->InitGPS();
    HasMap = false;
    Control->StartGPS(false);
    pty.Send(NMEAFixture()[0]);
    GPSState().Satellites = 6;
    GPSState().HDOP = 0.95;
    for (int i = 0; i < 20; ++i) Tick();
    EXPECT_TRUE(Control->ShowGPS());
    EXPECT_EQ(GPSState().Latitude, 0) << "the reader ran without a map";
    EXPECT_EQ(Control->SatNumCaption(), "6");
    EXPECT_EQ(Control->DOPCaption(), "HDOP: 1.0 ");
    GPSState().Satellites = 0;
    Tick();
    EXPECT_EQ(Control->DOPCaption(), "") << "no satellite, no dilution";
}

// A run that the quiet stops is said, in the status texts while it stops and in a message, with
// the port, the time and what to do: a port where nothing ever answered (a fresh setting's
// proposal with no receiver on it) sends the user to the setup; a receiver that went quiet
// after sending is named as such.
TEST_F(GPSControlTest, AStopForQuietIsSaidWithThePortAndWhatToDo) {
    struct TCase {
        bool Fed;
        std::string Message;
    };
    const std::vector<TCase> cases{
        {false, "Nothing answered on the GPS port %s in 11 seconds, so GPS input stopped. Check that the receiver "
                "is connected and switched on, or choose its port, protocol and speed in Tools > GPS > Setup..."},
        {true, "The receiver on the GPS port %s sent nothing for 11 seconds, so GPS input stopped. Check that it is "
               "still connected and switched on, then choose Show position again"},
    };
    for (const TCase& c : cases) {
        test::TPtyPair pty;
        ASSERT_TRUE(pty.Valid());
        StoreGPS(pty.SlavePath(), "NMEA");
        Control->InitGPS();
        std::vector<std::string> notices;
        Control->OnStatusChange = [&] {
            if (!Control->Notice().empty()) notices.push_back(Control->Notice());
        };
        UI.ClearPrompts();
        Control->StartGPS(false);
        if (c.Fed) {
            pty.Send(NMEAFixture()[0]);
            Tick();
            ASSERT_EQ(Map.Fixes.size(), 1u);
            Map.Fixes.clear();
        }
        for (int i = 0; i < 10; ++i) Tick();
        EXPECT_TRUE(Control->ShowGPS());
        EXPECT_TRUE(UI.Prompts().empty()) << "ten quiet seconds say nothing";
        Tick();
        EXPECT_FALSE(Control->ShowGPS());
        const std::string expected = Format(c.Message, pty.SlavePath());
        ASSERT_EQ(UI.Prompts().size(), 1u) << c.Fed;
        EXPECT_EQ(UI.Prompts()[0].Text, expected);
        EXPECT_EQ(UI.Prompts()[0].Type, mtInformation);
        EXPECT_EQ(notices, std::vector<std::string>{expected});
        EXPECT_TRUE(Control->Notice().empty());
        // A stop the user asked for says nothing.
        Control->StartGPS(false);
        Control->StopGPS();
        EXPECT_EQ(UI.Prompts().size(), 1u);
        Control->OnStatusChange = {};
    }
}

// A port that cannot open: "x" and GPS off; at start-up without a message, from the button
// with the port's error.
TEST_F(GPSControlTest, APortThatCannotOpenLeavesGPSOff) {
    // A path that is there but is no device.
    TScratchFolder folder("tarvik-gps-port");
    StoreGPS(folder.Dir(), "NMEA");
    Control->InitGPS();
    EXPECT_NO_THROW(Control->StartGPS(true));
    EXPECT_FALSE(Control->ShowGPS());
    EXPECT_FALSE(Map.TrackGPSPos);
    EXPECT_EQ(Control->SatNumCaption(), "x");
    EXPECT_FALSE(Control->GPSTimer().Enabled());
    EXPECT_THROW(Control->SatNumBtnClick(), ESerialPortError);
    EXPECT_FALSE(Control->ShowGPS());
}

// The Garmin serial link: the start and stop commands framed byte for byte (DLE, id 10,
// size 2, data, checksum, DLE ETX); the stop waits for an answer on the fake clock.
TEST_F(GPSControlTest, GarminStartAndStopPacketsOnTheWire) {
    test::TPtyPair pty;
    ASSERT_TRUE(pty.Valid());
    StoreGPS(pty.SlavePath(), "Garmin");
    Control->InitGPS();
    Control->StartGPS(false);
    ASSERT_TRUE(Control->ShowGPS());
    EXPECT_EQ(pty.Received(), std::string("\x10\x0A\x02\x31\x00\xC3\x10\x03", 8));
    // What is on the wire while the stop waits for the receiver's answer (the close after it
    // discards what the receiver did not take).
    std::string stop;
    WireClock.OnSleep = [&] {
        if (stop.empty()) stop = pty.Received();
    };
    SetClock(&WireClock);
    Control->SatNumBtnClick();
    EXPECT_EQ(stop, std::string("\x10\x0A\x02\x32\x00\xC2\x10\x03", 8));
    EXPECT_GE(WireClock.TickCount(), 2000u) << "the stop waits up to two seconds";
    EXPECT_FALSE(Control->ShowGPS());
    EXPECT_FALSE(Port.PortIsOpen());
}

// A Garmin receiver on USB: no serial port is opened; the start and stop commands go as
// application-layer packets.
class TGPSFakeUSB : public TGarminUSBTransport {
public:
    bool Open(std::string&) override { return FOpen = true; }
    bool IsOpen() const override { return FOpen; }
    int32_t PacketSize() override { return 64; }
    bool InterruptRead(std::string& Data, int32_t, int32_t) override {
        Data.clear();
        return true;
    }
    bool BulkRead(std::string& Data, int32_t, int32_t) override {
        Data.clear();
        return true;
    }
    bool BulkWrite(const std::string& Data, int32_t) override {
        Written.push_back(Data);
        return true;
    }
    std::vector<std::string> Written;

private:
    bool FOpen = false;
};

TEST_F(GPSControlTest, GarminUSBStartAndStopWithoutASerialPort) {
    TGPSFakeUSB usb;
    SetGarminUSBTransport(&usb);
    StoreGPS("USB", "Garmin");
    Control->InitGPS();
    Control->StartGPS(false);
    EXPECT_TRUE(Control->ShowGPS());
    EXPECT_FALSE(Port.PortIsOpen());
    ASSERT_FALSE(usb.Written.empty());
    // Type 20, id 10, size 2, then the command.
    const std::string header("\x14\0\0\0\x0A\0\0\0\x02\0\0\0", 12);
    EXPECT_EQ(usb.Written.back(), header + std::string("\x31\0", 2));
    Control->StopGPS();
    EXPECT_EQ(usb.Written.back(), header + std::string("\x32\0", 2));
    EXPECT_FALSE(Control->ShowGPS());
    SetGarminUSBTransport(nullptr);
}

// Settings that cannot work are said before any port is tried, with where to change them: on
// a click in a message and with the silent abort, at start-up not at all; GPS stays off. A
// fresh setting is read as the setup dialog proposes it: NMEA on the first serial port offered.
TEST_F(GPSControlTest, SettingsThatCannotWorkAreSaidNotTried) {
    const std::string setup = "Tools > GPS > Setup...";
    struct TCase {
        const char* Port;
        const char* Protocol;
        std::string Message;
    };
    const std::vector<TCase> cases{
        {nullptr, nullptr, "The GPS port COM7 is not present on this computer. Choose the receiver's port in " + setup},
        {"", "NMEA", "No GPS port is chosen. Choose the receiver's port in " + setup},
        {"COM2", "Text out", "The GPS port COM2 is not present on this computer. Choose the receiver's port in " + setup},
    };
    for (const TCase& c : cases) {
        if (c.Port) StoreGPS(c.Port, c.Protocol);
        SetSerialDeviceList(c.Port ? std::vector<std::string>{} : std::vector<std::string>{"COM7"});
        Control->InitGPS();
        SetSerialDeviceList({});
        UI.ClearPrompts();
        EXPECT_NO_THROW(Control->StartGPS(true));
        EXPECT_TRUE(UI.Prompts().empty()) << "start-up says nothing";
        EXPECT_THROW(Control->SatNumBtnClick(), EAbort);
        ASSERT_EQ(UI.Prompts().size(), 1u);
        EXPECT_EQ(UI.Prompts()[0].Text, c.Message);
        EXPECT_EQ(UI.Prompts()[0].Type, mtInformation);
        EXPECT_FALSE(Control->ShowGPS());
        EXPECT_FALSE(Port.PortIsOpen());
        EXPECT_FALSE(Control->GPSTimer().Enabled());
        EXPECT_EQ(Control->SatNumCaption(), "x");
    }
    // The desktop's location service reads no port: none is opened, none is missed.
    StoreGPS("COM2", "Windows");
    Control->InitGPS();
    UI.ClearPrompts();
    Control->StartGPS(false);
    EXPECT_TRUE(Control->ShowGPS());
    EXPECT_FALSE(Port.PortIsOpen());
    EXPECT_TRUE(UI.Prompts().empty());
    Control->StopGPS();
}

// The settings as the setup dialog writes them; without the key, what the dialog proposes: NMEA
// on the first serial port offered.
TEST_F(GPSControlTest, InitReadsPortProtocolAndSpeed) {
    SetSerialDeviceList({"COM7"});
    Control->InitGPS();
    SetSerialDeviceList({});
    EXPECT_EQ(Port.CommPort(), "COM7");
    EXPECT_EQ(GPSState().Protocol, "NMEA");
    EXPECT_EQ(Port.BaudRate(), 9600);
    StoreGPS("USB", "Garmin");
    {
        TRegistry reg;
        reg.OpenKey(GPSSettingsKey, true);
        reg.WriteString("BaudRate", "fast");
    }
    GPSState().Latitude = 10;
    Control->InitGPS();
    EXPECT_EQ(GPSState().Port, "USB");
    EXPECT_EQ(GPSState().Protocol, "Garmin");
    EXPECT_EQ(Port.CommPort(), "") << "USB is no serial port name";
    EXPECT_EQ(Port.BaudRate(), 0);
    EXPECT_EQ(GPSState().Latitude, 0);
}

TEST(GPSDOPCaption, Table) {
    struct Case {
        int32_t Satellites;
        double HDOP;
        const char* Text;
    } cases[] = {{5, 1.2, "HDOP: 1.2 "},
                 {5, 12.34, "HDOP: 12.3 "},
                 {3, 0.96, "HDOP: 1.0 "},
                 {0, 1.2, ""},
                 {4, 0.0001, ""},
                 {4, 0.00011, "HDOP: 0.0 "},
                 {4, 99.94, "HDOP: 99.9 "},
                 // What a receiver sends without a dilution, and what no receiver sends.
                 {4, 99.99, ""},
                 {4, 1e300, ""},
                 {4, std::numeric_limits<double>::infinity(), ""},
                 {4, std::numeric_limits<double>::quiet_NaN(), ""}};
    for (const Case& c : cases) EXPECT_EQ(GPSDOPCaption(c.Satellites, c.HDOP), c.Text) << c.Satellites << " " << c.HDOP;
}

}  // namespace
}  // namespace tarvik
