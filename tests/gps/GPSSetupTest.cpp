/*
 * Drives TGPSSetupLogic through Load, Save, Test and Scan, and judges it by its label, its flags,
 * the shared GPSState and the prompts caught by the scripted UI. Serial devices are
 * pseudo-terminals whose paths SetSerialDeviceList presents as the ports of the computer; what a
 * test sends into one is what the logic reads back. The clock, settings store, UI, message pump
 * and location sensor are installed globally as plain pointers, so whoever installs one must
 * withdraw it before the object dies.
 */
#include "gps/GPSSetup.h"

#include "GPSTestSupport.h"
#include "gps/Garmin.h"
#include "gps/LocationSensor.h"
#include "platform/os/Clock.h"
#include "platform/os/MessagePump.h"
#include "platform/os/Registry.h"
#include "platform/os/UIServices.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <tuple>

#include <unistd.h>

namespace tarvik {
namespace {

using test::NMEALine;

// Setup tests run on a fake clock (waits pass at once), with a private settings store and
// scripted answers to messages.
class GPSSetupTest : public ::testing::Test {
protected:
    // GPSState is global, so values left by an earlier test would otherwise show up here. SetClock
    // hands back the clock it replaces, which TearDown puts back.
    void SetUp() override {
        GPSState() = TGPSState{};
        PreviousClock = SetClock(&FakeClock);
        SetSettingsStore(&Settings);
        SetUIServices(&UI);
    }
    // The fakes are members of the fixture and are destroyed after this, so the global pointers to
    // them have to be taken back here.
    void TearDown() override {
        SetSerialDeviceList({});
        SetUIServices(nullptr);
        SetSettingsStore(nullptr);
        SetClock(PreviousClock);
    }
    // The values land in the Settings member, which SetUp made the settings store. They take
    // effect on the next Load, so call this first.
    void StoreSettings(const std::string& port, const std::string& protocol, const std::string& baud) {
        TRegistry reg;
        reg.OpenKey(GPSSettingsKey, true);
        reg.WriteString("SerialPort", port);
        reg.WriteString("Protocol", protocol);
        reg.WriteString("BaudRate", baud);
    }
    TFakeClock FakeClock;
    TClock* PreviousClock = nullptr;
    TMemorySettingsStore Settings;
    TScriptedUIServices UI;
    // Port has to be declared before Logic: members are built in order of declaration, and Logic
    // takes Port in its initializer.
    TSerialPort Port;
    TGPSSetupLogic Logic{Port};
};

// A fresh setting proposes NMEA on the first serial device of this computer; a stored port of
// another system ("COM3") is kept as it is and said to be absent.
TEST_F(GPSSetupTest, LoadingAppliesThePortRule) {
    test::TPtyPair first, second;
    // The order matters: the proposed port is the first entry, and GPSPortNames puts "USB" ahead
    // of the devices in this same order.
    SetSerialDeviceList({first.SlavePath(), second.SlavePath()});
    Logic.Load();
    EXPECT_EQ(Logic.Protocol(), "NMEA");
    EXPECT_EQ(Logic.Port(), first.SlavePath());
    EXPECT_EQ(Logic.BaudRate(), "9600");
    EXPECT_TRUE(Logic.PortPanelVisible());
    EXPECT_EQ(Logic.DetectedLabel(), "");
    EXPECT_EQ(GPSPortNames(), (std::vector<std::string>{"USB", first.SlavePath(), second.SlavePath()}));
    // The key made by the main window's close, holding only whether GPS was on, sets nothing.
    {
        // The key now exists but the three setup values do not, so the defaults must depend on the
        // missing values and not on a missing key.
        TRegistry reg;
        reg.OpenKey(GPSSettingsKey, true);
        reg.WriteInteger("Active", 0);
    }
    TGPSSetupLogic closed(Port);
    closed.Load();
    EXPECT_EQ(closed.Protocol(), "NMEA");
    EXPECT_EQ(closed.Port(), first.SlavePath());
    EXPECT_EQ(closed.BaudRate(), "9600");

    // The port overrides the stored protocol: USB turns NMEA into Garmin, and the protocol and
    // baud rate fields are then disabled.
    StoreSettings("USB", "NMEA", "4800");
    // Each stored combination gets its own TGPSSetupLogic, so that no field can carry over from
    // the previous Load.
    TGPSSetupLogic usb(Port);
    usb.Load();
    EXPECT_EQ(usb.Protocol(), "Garmin");
    EXPECT_FALSE(usb.ProtocolEnabled());
    EXPECT_FALSE(usb.BaudRateEnabled());
    EXPECT_TRUE(usb.PortPanelVisible());

    StoreSettings("COM3", "Text out", "4800");
    TGPSSetupLogic com(Port);
    com.Load();
    EXPECT_EQ(com.Protocol(), "Text out");
    EXPECT_EQ(com.Port(), "COM3");
    EXPECT_EQ(com.BaudRate(), "4800");
    EXPECT_TRUE(com.ProtocolEnabled());
    EXPECT_TRUE(com.BaudRateEnabled());
    EXPECT_EQ(com.DetectedLabel(), "COM3 is not present on this computer");

    // A protocol that reads no port does not complain about it.
    StoreSettings("COM3", "Windows", "4800");
    TGPSSetupLogic sensor(Port);
    sensor.Load();
    EXPECT_EQ(sensor.Protocol(), "Windows");
    EXPECT_EQ(sensor.DetectedLabel(), "");
}

// What GPS input says before it tries a port: every text names where the choice is made.
TEST_F(GPSSetupTest, SettingsThatCannotWorkAreNamed) {
    test::TPtyPair pty;
    const std::string setup = "Tools > GPS > Setup...";
    // Each case is protocol, port and expected message; an empty message means nothing stands in
    // the way. With both empty the text asks for protocol and port together. Simulate without a
    // port and Windows with an absent COM2 pass, since the port does not count for them.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases{
        {"", "", "GPS is not set up. Choose the receiver's protocol and port in " + setup},
        {"NMEA", "", "No GPS port is chosen. Choose the receiver's port in " + setup},
        {"NMEA", "COM2", "The GPS port COM2 is not present on this computer. Choose the receiver's port in " + setup},
        {"Text out", "/nonexistent/tty",
         "The GPS port /nonexistent/tty is not present on this computer. Choose the receiver's port in " + setup},
        {"NMEA", pty.SlavePath(), ""},
        {"Garmin", "USB", ""},
        {"Simulate", "", ""},
        {"Windows", "COM2", ""},
    };
    for (const auto& [protocol, port, message] : cases)
        EXPECT_EQ(GPSPortProblem(protocol, port), message) << protocol << " on " << port;
}

// The settings store is new for this test, so the key that is opened read-only below can only come
// from Save. Save keeps COM2 as given, although no such device was listed.
TEST_F(GPSSetupTest, SavingWritesTheThreeSettings) {
    Logic.SetPort("COM2");
    Logic.SetProtocol("NMEA");
    Logic.SetBaudRate("4800");
    Logic.Save();
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKeyReadOnly(GPSSettingsKey));
    EXPECT_EQ(reg.ReadString("SerialPort"), "COM2");
    EXPECT_EQ(reg.ReadString("Protocol"), "NMEA");
    EXPECT_EQ(reg.ReadString("BaudRate"), "4800");
}

TEST_F(GPSSetupTest, ATestOnAPortFedNMEA) {
    test::TPtyPair pty;
    SetSerialDeviceList({pty.SlavePath()});
    // Sent before Test, so the bytes are already waiting when the port is read. The GPRMC sentence
    // is the one that counts: OutcomesOfATest sends GPGGA alone and gets no connection.
    pty.Send(NMEALine("GPGGA,1,2") + NMEALine("GPRMC,123519,A,4807.038,N,01131.000,E,0,0,230394,,"));
    Logic.SetProtocol("NMEA");
    Logic.SetPort(pty.SlavePath());
    Logic.Test();
    EXPECT_TRUE(Logic.TestedOK());
    EXPECT_EQ(Logic.DetectedLabel(), "Receiving NMEA strings from GPS!");
    EXPECT_EQ(GPSState().Port, pty.SlavePath());
    EXPECT_EQ(UI.ScreenCursor(), crDefault);
}

TEST_F(GPSSetupTest, OutcomesOfATest) {
    test::TPtyPair pty;
    SetSerialDeviceList({pty.SlavePath()});
    struct TCase {
        const char* Protocol;
        std::string Sent;
        bool OK;
        std::string Label;
    };
    // The wording of silence depends on the protocol: "No connection to GPS" for Text out, "GPS
    // not responding" for Garmin. The NMEA case does send a well-formed sentence, but not one that
    // is taken as proof of a receiver.
    const std::vector<TCase> cases{
        {"Text out", "", false, "No connection to GPS"},
        {"Text out", "@240323123519N4807038E01131000G015+00545E0012N0034U0000\r\n", true,
         "Receiving text data from GPS!"},
        {"NMEA", NMEALine("GPGGA,1,2"), false, "No connection to GPS"},
        // Silence after the stop command and the product request.
        {"Garmin", "", false, "GPS not responding"},
        {"Simulate", "", false, "No connection to GPS"},
    };
    for (const auto& c : cases) {
        // The cases share one port and one pseudo-terminal. Closing the port makes Test start
        // afresh, and Received is called only to drain what the previous Test wrote to the device.
        Port.ClosePort();
        pty.Received();
        Logic.SetPort(pty.SlavePath());
        Logic.SetProtocol(c.Protocol);
        // Waits pass at once on the fake clock, so the data has to be in the pseudo-terminal
        // before Test starts.
        pty.Send(c.Sent);
        Logic.Test();
        EXPECT_EQ(Logic.TestedOK(), c.OK) << c.Protocol;
        EXPECT_EQ(Logic.DetectedLabel(), c.Label) << c.Protocol;
    }
}

// Takes the packet as plain numbers and lets GarminFrame add the rest. For example {10, 2, 50, 0}
// sums to 62, so the checksum is 256 - 62 = 194 and the frame is 16, 10, 2, 50, 0, 194, 16, 3.
std::string FrameOf(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(static_cast<char>(b));
    return GarminFrame(s);
}

// A Garmin receiver on the device side of a pseudo-terminal: it answers each command as it
// arrives, until it has sent its protocol array or a second has passed.
void AnswerAsAGarminReceiver(test::TPtyPair* pty, std::string* heard) {
    // The explicit length 4 is needed because the literal contains zero bytes; without it the
    // string would end after the first byte. The name carries its own closing zero.
    std::string product = std::string("\x01\x00\x02\x00", 4) + "eTrex Legend" + std::string(1, '\0');
    // A packet is an id byte, a size byte and the data. The size here is 4 + 12 + 1 = 17.
    std::string productPacket = std::string(1, '\xff') + std::string(1, static_cast<char>(product.size())) + product;
    // Each pair is a frame to wait for and the reply to it. The third frame waited for names 255,
    // the id of the product packet sent in step two, so the last reply goes out only once the
    // program has acknowledged that packet.
    const std::vector<std::pair<std::string, std::string>> script{
        {FrameOf({10, 2, 50, 0}), FrameOf({6, 2, 10, 0})},
        {FrameOf({254, 2, 0, 0}), FrameOf({6, 2, 254, 0}) + GarminFrame(productPacket)},
        {FrameOf({6, 2, 255, 0}), FrameOf({253, 3, 'P', 0, 0})},
    };
    size_t step = 0;
    // At most 1000 rounds of about a millisecond each, so the thread ends, and join returns, even
    // when the program stops talking.
    for (int wait = 0; wait < 1000 && step < script.size(); ++wait) {
        *heard += pty->Received();
        // The search runs over all bytes heard so far, since a frame may arrive in pieces. Old
        // bytes are not removed, which works because the three awaited frames differ.
        if (heard->find(script[step].first) != std::string::npos) pty->Send(script[step++].second, false);
        else usleep(1000);
    }
}

TEST_F(GPSSetupTest, AGarminReceiverOnASerialPortIsIdentified) {
    // The receiver answers in real time.
    SetClock(PreviousClock);
    test::TPtyPair pty;
    SetSerialDeviceList({pty.SlavePath()});
    std::string heard;
    Logic.SetProtocol("Garmin");
    Logic.SetPort(pty.SlavePath());
    // The thread writes to heard without a lock, so the test must not look at it until join has
    // returned.
    std::thread receiver(AnswerAsAGarminReceiver, &pty, &heard);
    Logic.Test();
    receiver.join();
    EXPECT_EQ(Logic.DetectedLabel(), "Detected eTrex Legend");
    EXPECT_TRUE(Logic.TestedOK());
    EXPECT_NE(heard.find(FrameOf({6, 2, 255, 0})), std::string::npos) << ::testing::PrintToString(heard);
}

TEST_F(GPSSetupTest, AScanFindsTheFedPortOnTheFirstPass) {
    test::TPtyPair silent, fed, other;
    // The fed port stands in the middle on purpose: the scan must go past the silent one and stop
    // before the third, which is why ScannedPorts below holds two names.
    SetSerialDeviceList({silent.SlavePath(), fed.SlavePath(), other.SlavePath()});
    fed.Send(NMEALine("GPRMC,123519,A,4807.038,N,01131.000,E,0,0,230394,,"));
    Logic.SetProtocol("NMEA");
    // COM7 is not among the listed devices. The scan goes by the device list, and the port it
    // finds replaces this choice.
    Logic.SetPort("COM7");
    Logic.Scan();
    EXPECT_TRUE(Logic.TestedOK());
    EXPECT_EQ(Logic.Port(), fed.SlavePath());
    EXPECT_EQ(Logic.DetectedLabel(), "Receiving NMEA strings from GPS!");
    EXPECT_EQ(Logic.ScanPasses(), 1);
    EXPECT_EQ(Logic.ScannedPorts(), (std::vector<std::string>{silent.SlavePath(), fed.SlavePath()}));
    EXPECT_TRUE(UI.Prompts().empty());
}

// Every device is tried once a pass, also when a stable link names it beside its node; the
// message names each port that opened once, though both passes opened it.
TEST_F(GPSSetupTest, AScanWithoutAReceiverNamesThePortsItTried) {
    test::TPtyPair a, b;
    TScratchFolder folder("tarvik-gps-scan");
    const std::string link = folder.Dir() + "/usb-receiver-if00";
    ASSERT_EQ(symlink(a.SlavePath().c_str(), link.c_str()), 0);
    // The link and a.SlavePath() lead to the same device. The link comes first in the list, so its
    // name is the one kept and shown in the message.
    SetSerialDeviceList({link, a.SlavePath(), b.SlavePath()});
    Logic.SetProtocol("NMEA");
    Logic.Scan();
    EXPECT_FALSE(Logic.TestedOK());
    EXPECT_EQ(Logic.ScanPasses(), 2);
    ASSERT_EQ(UI.Prompts().size(), 1u);
    const std::string tried = link + "," + b.SlavePath();
    EXPECT_EQ(UI.Prompts()[0].Text,
              "The following serial ports are active and available, but no GPS readings of the selected protocol "
              "were received: " + tried);

    // Cleared so that the prompt at index 0 below belongs to the second scan, whose one device
    // cannot be opened.
    UI.ClearPrompts();
    SetSerialDeviceList({"/nonexistent/tty"});
    Logic.Scan();
    ASSERT_EQ(UI.Prompts().size(), 1u);
    EXPECT_EQ(UI.Prompts()[0].Text, "No active and unused serial ports detected");
}

// Stands in for the location service and is driven by the message pump: a test gives Pump and the
// sensor to OnProcessMessages, so the answer can arrive only while the code under test keeps
// processing messages.
class TStubLocationSensor : public TLocationSensor {
public:
    bool Activate() override {
        Active = true;
        return true;
    }
    void Deactivate() override { Active = false; }
    // Called from the message pump: the service answers after a while.
    static void Pump(void* self, TObject*) {
        // The pointer arrives untyped, so the object bound into the TNotifyEvent must really be a
        // TStubLocationSensor.
        auto* sensor = static_cast<TStubLocationSensor*>(self);
        // Rounds counts only while the sensor is active, and also when Answers is false. It is not
        // reset by Activate, so one sensor answers at most once, on its third round.
        if (sensor->Active && ++sensor->Rounds == 3 && sensor->Answers && sensor->OnLocationChanged)
            sensor->OnLocationChanged(59.437, 24.7536);
    }
    bool Active = false;
    bool Answers = true;
    int Rounds = 0;
};

TEST_F(GPSSetupTest, TheDesktopLocationServiceSetsThePositionAndFix) {
    TStubLocationSensor sensor;
    THeadlessMessagePump pump;
    pump.OnProcessMessages = TNotifyEvent(&TStubLocationSensor::Pump, &sensor);
    SetMessagePump(&pump);
    SetLocationSensor(&sensor);
    GPSState().Fix = true;  // cleared before waiting
    // The service supplies latitude and longitude only; the check below shows that the speed is
    // left as it was.
    GPSState().Speed = 4;
    Logic.SetProtocol("Windows");
    Logic.Test();
    EXPECT_TRUE(Logic.TestedOK());
    EXPECT_EQ(Logic.DetectedLabel(), "Receiving location from Windows");
    EXPECT_TRUE(GPSState().Fix);
    EXPECT_DOUBLE_EQ(GPSState().Latitude, 59.437);
    EXPECT_DOUBLE_EQ(GPSState().Longitude, 24.7536);
    EXPECT_EQ(GPSState().Speed, 4);

    // Fix is still true from the first run here, so a Test that did not clear it could take the
    // old fix for an answer.
    TStubLocationSensor silent;
    silent.Answers = false;
    pump.OnProcessMessages = TNotifyEvent(&TStubLocationSensor::Pump, &silent);
    SetLocationSensor(&silent);
    Logic.Test();
    EXPECT_FALSE(Logic.TestedOK());
    EXPECT_EQ(Logic.DetectedLabel(), "No location received from Windows in 10 seconds");
    // The pump ran 11 times in the 10 seconds of fake time. A change to the step of the waiting
    // loop changes this number.
    EXPECT_EQ(silent.Rounds, 11);
    // The sensors and the pump are locals of this test and TearDown does not withdraw them, so it
    // has to happen here.
    SetLocationSensor(nullptr);
    SetMessagePump(nullptr);
}

TEST_F(GPSSetupTest, NoProtocolIsAskedFor) {
    // Neither Load nor SetProtocol is called, so the protocol is still empty. Test and Scan each
    // ask for one.
    TGPSSetupLogic empty(Port);
    empty.Test();
    empty.Scan();
    ASSERT_EQ(UI.Prompts().size(), 2u);
    EXPECT_EQ(UI.Prompts()[0].Text, "Please select a protocol");
    EXPECT_EQ(UI.Prompts()[1].Text, "Please select a protocol");
}

}  // namespace
}  // namespace tarvik
