/*
 * Keeps the GPS settings, words the messages about a port that cannot work, and finds out whether
 * a receiver answers. Load fills the setup fields from the registry, the setters change them, and
 * Save writes them back, along with the project's GPS choices when there is a project. Test tries
 * the chosen port and Scan tries the serial devices in turn; both go through GuardedProtocolTest,
 * which picks a probe for the protocol. The probes go by the protocol and port in the shared
 * GPSState, so both callers set these first, and the values stay set afterwards.
 */
#include "gps/GPSSetup.h"

#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "gps/GPSReader.h"
#include "gps/GPSState.h"
#include "gps/Garmin.h"
#include "gps/LocationSensor.h"
#include "core/Busy.h"
#include "platform/os/Clock.h"
#include "platform/os/MessagePump.h"
#include "platform/os/Registry.h"
#include "platform/os/SerialPort.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/ScopeGuard.h"
#include "project/Project.h"

#include <filesystem>
#include <set>

namespace tarvik {

const char* const GPSSettingsKey = "Software\\Tarvik GIS\\GPS";

namespace {

// Null until a sensor is set. This code only borrows the pointer and does not delete it.
TLocationSensor* gLocationSensor = nullptr;

// The product description in product data: after the product id and software version (two
// 16-bit numbers), up to the first zero byte.
std::string ProductDescription(const std::string& data) {
    if (data.size() <= 4) return "";
    std::string text = data.substr(4);
    // Without a zero byte the search gives npos, and the whole rest is returned.
    return text.substr(0, text.find('\0'));
}

// Lays out id, size and data, with no checksum. The size is a single byte, so the data must not
// exceed 255 bytes.
std::string PacketOf(uint8_t id, const std::string& data) {
    return std::string(1, static_cast<char>(id)) + std::string(1, static_cast<char>(data.size())) + data;
}

// Low byte first: 0x0132 becomes 32 01 (hex). The string is built from a list of characters, so a
// zero byte is kept and does not end it.
std::string CommandData(uint16_t command) {
    return std::string{static_cast<char>(command & 0xFF), static_cast<char>(command >> 8)};
}

}  // namespace

// The callback for the location sensor, whose reports do not pass through ReadGPSInput. The flag
// has to be set before publishing, because PublishGPSFix does nothing without a fix. Only the
// position is updated; time, speed and altitude stay as they are.
void ApplySensorLocation(double Latitude, double Longitude) {
    TGPSState& s = GPSState();
    s.Latitude = Latitude;
    s.Longitude = Longitude;
    s.Fix = true;
    PublishGPSFix();
}

TLocationSensor* LocationSensor() { return gLocationSensor; }
void SetLocationSensor(TLocationSensor* Sensor) { gLocationSensor = Sensor; }

// These names are also the values stored in the registry and the ones compared literally here and
// in ReadGPSInput, so a name changed in one place must change in all of them.
const std::vector<std::string>& GPSProtocolNames() {
    static const std::vector<std::string> names{"Windows", "Text out", "NMEA", "Garmin", "Simulate"};
    return names;
}

std::vector<std::string> GPSPortNames() {
    // "USB" is not a serial device but a fixed name that selects the Garmin USB link wherever a
    // port is compared with it.
    std::vector<std::string> names{"USB"};
    for (const std::string& device : SerialDeviceList()) names.push_back(device);
    return names;
}

const char* const GPSDefaultProtocol = "NMEA";

// Empty when the computer has no serial device, which GPSSerialPortProblem then reports as no port
// chosen.
std::string GPSDefaultPort() {
    const std::vector<std::string> devices = SerialDeviceList();
    return devices.empty() ? std::string() : devices.front();
}

TGPSSettings ReadGPSSettings() {
    TGPSSettings settings;
    TRegistry reg;
    // The key also holds whether GPS was on at the last close: a value not stored yet keeps
    // its proposal.
    const bool stored = reg.OpenKeyReadOnly(GPSSettingsKey);
    // A stored port is taken as it is, even if it is absent now; the first device is proposed only
    // when no value is stored.
    settings.Port = stored && reg.ValueExists("SerialPort") ? reg.ReadString("SerialPort") : GPSDefaultPort();
    if (stored && reg.ValueExists("Protocol")) {
        // A stored name that is not in the list is ignored, so an unknown protocol cannot get into
        // the settings and the default below can step in.
        const std::string protocol = reg.ReadString("Protocol");
        for (const auto& name : GPSProtocolNames())
            if (name == protocol) settings.Protocol = name;
    }
    if (stored && reg.ValueExists("BaudRate")) settings.BaudRate = reg.ReadString("BaudRate");
    // The USB link speaks only the Garmin protocol, so this port overrides whatever protocol was
    // stored.
    if (settings.Port == "USB")
        settings.Protocol = "Garmin";
    else if (settings.Protocol.empty())
        settings.Protocol = GPSDefaultProtocol;
    return settings;
}

// False for "Windows" and "Simulate", which need no receiver on a port, and also for an empty or
// unknown name.
bool GPSProtocolUsesPort(const std::string& Protocol) {
    return Protocol == "Text out" || Protocol == "NMEA" || Protocol == "Garmin";
}

namespace {
const char* const GPSSetupPlace = "Tools > GPS > Setup...";
}

// An empty result means that no problem was found. The port is checked for presence only; it is
// not opened.
std::string GPSSerialPortProblem(const std::string& Port) {
    if (Port.empty()) return Format("No GPS port is chosen. Choose the receiver's port in %s", GPSSetupPlace);
    if (!SerialPortPresent(Port))
        return Format("The GPS port %s is not present on this computer. Choose the receiver's port in %s", Port,
                      GPSSetupPlace);
    return "";
}

std::string GPSPortProblem(const std::string& Protocol, const std::string& Port) {
    // An empty protocol has to be caught first: GPSProtocolUsesPort says false for it, and the
    // next line would report no problem.
    if (Protocol.empty())
        return Format("GPS is not set up. Choose the receiver's protocol and port in %s", GPSSetupPlace);
    if (!GPSProtocolUsesPort(Protocol) || Port == "USB") return "";
    return GPSSerialPortProblem(Port);
}

// Chooses among three texts: a protocol without a port, a receiver that answered and then fell
// silent, and one that never answered. Answered therefore matters only for protocols that use a
// port.
std::string GPSSilenceProblem(const std::string& Protocol, const std::string& Port, bool Answered, int32_t Seconds) {
    if (!GPSProtocolUsesPort(Protocol))
        return Format("No position came in %d seconds, so GPS input stopped. Choose the receiver's protocol and port "
                      "in %s",
                      Seconds, GPSSetupPlace);
    const std::string where = Port == "USB" ? std::string("the USB port") : "the GPS port " + Port;
    if (Answered)
        return Format("The receiver on %s sent nothing for %d seconds, so GPS input stopped. Check that it is still "
                      "connected and switched on, then choose Show position again",
                      where, Seconds);
    return Format("Nothing answered on %s in %d seconds, so GPS input stopped. Check that the receiver is connected "
                  "and switched on, or choose its port, protocol and speed in %s",
                  where, Seconds, GPSSetupPlace);
}

// Kept as text, the form in which the speed is stored in the registry; PreparePort turns it into a
// number.
const std::vector<std::string>& GPSBaudRates() {
    static const std::vector<std::string> rates{"1200", "2400", "4800", "9600", "14400",
                                                "19200", "38400", "57600", "115200"};
    return rates;
}

TGPSSetupLogic::TGPSSetupLogic(TSerialPort& Port) : FSerialPort(Port) {}

void TGPSSetupLogic::Load() {
    const TGPSSettings settings = ReadGPSSettings();
    FProtocol = settings.Protocol;
    FBaudRate = settings.BaudRate;
    // Comes after the protocol, because SetPort replaces it with "Garmin" for USB, and before the
    // note on an absent port, because SetPort clears the label.
    SetPort(settings.Port);
    // An older setting's port (a name of another system, a receiver unplugged) is shown as it
    // is, and said to be absent, so the user sees why it cannot work and picks another.
    if (GPSProtocolUsesPort(FProtocol) && !FPort.empty() && FPort != "USB" && !SerialPortPresent(FPort))
        FDetectedLabel = FPort + " is not present on this computer";
}

void TGPSSetupLogic::Save() {
    TRegistry reg;
    reg.OpenKey(GPSSettingsKey, true);
    reg.WriteString("SerialPort", FPort);
    reg.WriteString("Protocol", FProtocol);
    reg.WriteString("BaudRate", FBaudRate);
    // The registry part is written in any case; the feature ids and the marker colour belong to
    // the project and need one.
    if (FProject) {
        FProject->SetGPSRouteFeatureId(FRouteFeatureId);
        FProject->SetGPSPositionFeatureId(FPosFeatureId);
        FProject->SetGPSMarkerColour(FMarkerColour);
    }
}

void TGPSSetupLogic::SetProject(TProject* Project) {
    FProject = Project;
    // Without a project the ids and the colour keep their last values, and Save and FeaturePath
    // leave the project out.
    if (!Project) return;
    FRouteFeatureId = Project->GPSRouteFeatureId();
    FPosFeatureId = Project->GPSPositionFeatureId();
    FMarkerColour = Project->GPSMarkerColour();
}

// Gives "" without a project, for id 0, and for an id whose feature is no longer found, so a stale
// id shows as no choice.
std::string TGPSSetupLogic::FeaturePath(int32_t Id) const {
    if (!FProject || Id == 0 || !FProject->GeoFeatures()) return "";
    TGeoFeature* feature = FProject->GeoFeatures()->GetGeoFeatureById(Id);
    return feature ? feature->GetPath() : "";
}

void TGPSSetupLogic::SetProtocol(const std::string& Value) {
    FProtocol = Value;
    // The label describes a test of the earlier settings, so a change of protocol, port or speed
    // clears it.
    FDetectedLabel.clear();
}

bool TGPSSetupLogic::PortPanelVisible() const {
    // The same three names as in GPSProtocolUsesPort; a new protocol that uses a port has to be
    // added to both.
    return FProtocol == "Text out" || FProtocol == "NMEA" || FProtocol == "Garmin";
}

void TGPSSetupLogic::SetPort(const std::string& Value) {
    FPort = Value;
    FDetectedLabel.clear();
    // USB fixes the protocol and makes the speed meaningless, so both choices are locked. Going
    // back to a serial port unlocks them, but the protocol stays "Garmin" until another is chosen.
    if (Value == "USB") {
        FProtocol = "Garmin";
        FProtocolEnabled = false;
        FBaudRateEnabled = false;
    } else {
        FProtocolEnabled = true;
        FBaudRateEnabled = true;
    }
}

void TGPSSetupLogic::SetBaudRate(const std::string& Value) {
    FBaudRate = Value;
    FDetectedLabel.clear();
}

// Closes the port before changing its name and speed, and drops buffered input so that bytes from
// an earlier port are not taken for this one's answer. The port is left closed for the caller to
// open. A speed that is not a number becomes 0.
void TGPSSetupLogic::PreparePort(const std::string& PortName) {
    FSerialPort.ClosePort();
    FSerialPort.SetCommPort(PortName);
    FSerialPort.SetBaudRate(StrToIntDef(FBaudRate, 0));
    FSerialPort.FlushRX();
    ClearGarminBuffer();
}

void TGPSSetupLogic::Test() {
    if (FProtocol.empty()) {
        ShowMessage("Please select a protocol");
        return;
    }
    // "Windows" and "Simulate" open no serial port. USB has its own open routine and takes no name
    // or speed.
    if (FPort != "USB" && FProtocol != "Windows" && FProtocol != "Simulate") {
        PreparePort(FPort);
        try {
            FSerialPort.OpenPort();
        } catch (const Exception& e) {
            // Returns before the label and the cursor are changed, so there is nothing to put
            // back.
            MessageDlg(e.Message(), mtError, mbOK);
            return;
        }
    } else if (FPort == "USB") {
        GarminUSBOpen();
    }
    // Also serves as a marker: if the probe leaves no message, the last line of this method finds
    // this text still there and replaces it.
    FDetectedLabel = "Querying GPS...";
    TCursor saved = UIServices().ScreenCursor();
    UIServices().SetScreenCursor(crHourGlass);
    GPSState().Protocol = FProtocol;
    GPSState().Port = FPort;
    std::string message;
    // Link errors come back as a message instead of an exception, so the lines below still run and
    // restore the cursor.
    TestedOK_ = GuardedProtocolTest(message);
    if (!message.empty()) FDetectedLabel = message;
    UIServices().SetScreenCursor(saved);
    if (FDetectedLabel == "Querying GPS...") FDetectedLabel = "No connection to GPS";
}

// Both callers have something to undo after the probe, Test its cursor and Scan its busy display,
// so an Exception must not pass them by.
bool TGPSSetupLogic::GuardedProtocolTest(std::string& Message) {
    try {
        return ProtocolTest(Message);
    } catch (const Exception& e) {
        // A failing link is a result of the test, shown in the label like the others.
        Message = e.Message();
        return false;
    }
}

bool TGPSSetupLogic::ProtocolTest(std::string& Message) {
    const std::string& protocol = GPSState().Protocol;
    if (protocol == "Windows") return TestWindows(Message);
    if (protocol == "Text out") return TestTextOut(Message);
    if (protocol == "NMEA") return TestNMEA(Message);
    if (protocol == "Garmin") return GPSState().Port == "USB" ? TestGarminUSB(Message) : TestGarminSerial(Message);
    // No probe exists for "Simulate" or an unknown name: the result is false with no message.
    return false;
}

bool TGPSSetupLogic::TestWindows(std::string& Message) {
    TLocationSensor* sensor = LocationSensor();
    if (sensor) {
        // The callback is set before activation so that a report coming at once already has
        // somewhere to go.
        sensor->OnLocationChanged = ApplySensorLocation;
        sensor->Activate();
    }
    // A fix left from earlier input would otherwise pass as an answer from the sensor.
    GPSState().Fix = false;
    // Eleven looks one second apart cover seconds 0 to 10. Without a sensor the wait still runs to
    // its end and reports failure.
    for (int round = 0; round < 11; ++round) {
        // Lets pending events be handled between the sleeps, so a report can set the flag and the
        // window is not frozen throughout.
        MessagePump().ProcessMessages();
        if (GPSState().Fix) {
            Message = "Receiving location from Windows";
            return true;
        }
        Clock().Sleep(1000);
    }
    Message = "No location received from Windows in 10 seconds";
    return false;
}

bool TGPSSetupLogic::TestTextOut(std::string& Message) {
    // Five reads of up to a second each. A line passes on the same length and first character that
    // ReadTextOut asks for, so what passes here is also tried by the reader.
    for (int i = 0; i < 5; ++i) {
        std::string line = FSerialPort.ReadLn(1000);
        if (line.size() == 55 && line[0] == '@') {
            Message = "Receiving text data from GPS!";
            return true;
        }
    }
    return false;
}

bool TGPSSetupLogic::TestNMEA(std::string& Message) {
    // Each round waits up to a second for a first line, then gathers lines until 200 ms bring
    // nothing. A receiver that sends without pause would never leave such a gap, so gathering also
    // ends at 101 lines.
    for (int round = 0; round < 5; ++round) {
        std::vector<std::string> lines;
        std::string line = FSerialPort.ReadLn(1000);
        if (!line.empty()) lines.push_back(line);
        while (!line.empty() && lines.size() <= 100) {
            line = FSerialPort.ReadLn(200);
            if (!line.empty()) lines.push_back(line);
        }
        for (const auto& l : lines) {
            // Only the tag counts, not the status field, so a receiver that still has no fix
            // passes: the test is of the link, not of the position.
            if (l.compare(0, 6, "$GPRMC") == 0) {
                Message = "Receiving NMEA strings from GPS!";
                return true;
            }
        }
    }
    return false;
}

bool TGPSSetupLogic::TestGarminSerial(std::string& Message) {
    // The link's routines work on the Garmin port, which is the port being tested (in the
    // program both are the main window's serial port).
    TSerialPort* previous = GarminPort();
    SetGarminPort(&FSerialPort);
    // Puts the former Garmin port back on each way out, the early returns and exceptions included.
    TScopeGuard restore([previous] { SetGarminPort(previous); });
    GarminPurge();
    // Position records are stopped first, as one arriving later could be taken for the answer to
    // the product request. Whatever comes back within two seconds is read and dropped.
    GarminSend(PacketOf(Pid_Command, CommandData(Cmnd_StopPVT)));
    GarminReceive(2000);
    GarminSend(PacketOf(Pid_ProductRequest, std::string(2, '\0')));
    std::string reply = GarminReceive(2000);
    if (reply.empty()) {
        Message = "GPS not responding";
        return false;
    }
    // The exchange has a fixed order: the receiver acknowledges the request, sends its product
    // data, waits for our acknowledgement, and then sends its protocol array. A packet out of turn
    // ends the test with its own message.
    if (static_cast<uint8_t>(reply[0]) != Pid_Ack) {
        Message = "GPS did not ACK";
        return false;
    }
    reply = GarminReceive(2000);
    if (reply.empty()) {
        Message = "GPS not responding";
        return false;
    }
    if (static_cast<uint8_t>(reply[0]) != Pid_ProductData) {
        Message = "GPS not sending product data";
        return false;
    }
    bool ok = false;
    // The second byte is the data size. The first four data bytes are the product id and software
    // version, so only a larger size leaves room for a description.
    if (static_cast<uint8_t>(reply[1]) > 4) {
        Message = "Detected " + ProductDescription(reply.substr(2, static_cast<uint8_t>(reply[1])));
        ok = true;
    }
    // The acknowledgement carries the id of the packet it confirms, low byte first.
    GarminSend(PacketOf(Pid_Ack, std::string{static_cast<char>(Pid_ProductData), '\0'}));
    reply = GarminReceive(2000);
    if (reply.empty() || static_cast<uint8_t>(reply[0]) != Pid_ProtocolArray) {
        // Replaces the "Detected" text set above: a device that stops halfway through the exchange
        // does not count as found.
        Message = "GPS not sending protocol data";
        return false;
    }
    return ok;
}

bool TGPSSetupLogic::TestGarminUSB(std::string& Message) {
    // A link that did not open skips the exchange and reports no response.
    if (GarminUSBIsOpen()) {
        GarminUSBSend(GarminUSBApplicationLayer, Pid_Command, CommandData(Cmnd_StopPVT));
        GarminUSBSend(GarminUSBApplicationLayer, Pid_ProductRequest, "");
        uint8_t type = 0;
        uint16_t id = 0;
        std::string data;
        GarminUSBReceive(type, id, 1000, data, false, Pid_ProductData, GarminUSBApplicationLayer);
        // USB data comes without the leading id and size of a serial packet, so it goes to
        // ProductDescription whole. Four bytes or fewer hold no description and count as no
        // answer.
        if (data.size() > 4) {
            Message = "Detected " + ProductDescription(data);
            return true;
        }
    }
    Message = "GPS not responding";
    return false;
}

void TGPSSetupLogic::Scan() {
    if (FProtocol.empty()) {
        ShowMessage("Please select a protocol");
        return;
    }
    GPSState().Protocol = FProtocol;
    TestedOK_ = false;
    FScannedPorts.clear();
    FScanPasses = 0;
    // Start has to be matched by Stop on both ways out, after a receiver is found and at the end.
    BusyHandler().Start("Scanning ports...");
    // Each device once a pass, though a stable link and the node it points to both name it.
    std::vector<std::string> candidates;
    std::set<std::string> devices;
    for (const std::string& port : SerialDeviceList()) {
        std::error_code error;
        // Resolves links to the real device: if a link and /dev/ttyUSB0 are the same device, both
        // give the same path and only the first listed is tried. If a name cannot be resolved, the
        // name itself is compared.
        const std::filesystem::path device = std::filesystem::canonical(port, error);
        if (devices.insert(error ? port : device.string()).second) candidates.push_back(port);
    }
    // A port that was busy or silent in the first pass gets one more try.
    for (int pass = 0; pass < 2; ++pass) {
        ++FScanPasses;
        for (const std::string& port : candidates) {
            // Also closes the port tried before, as one serial port object serves for all
            // candidates.
            PreparePort(port);
            std::string status = Format("Trying %s...", port);
            BusyHandler().Chat(status);
            if (OnStatus) OnStatus(status);
            try {
                FSerialPort.OpenPort();
            } catch (const Exception&) {
                // Unlike in Test, a port that does not open is passed over without a message.
                continue;
            }
            // Recorded only after opening, so the closing message names just the ports that could
            // be used. A port opened in both passes is listed twice here.
            FScannedPorts.push_back(port);
            GPSState().Port = port;
            std::string message;
            TestedOK_ = GuardedProtocolTest(message);
            if (TestedOK_) {
                // The port that answered becomes the chosen one and stays open; Save is still
                // needed to store it.
                FPort = port;
                if (!message.empty()) FDetectedLabel = message;
                BusyHandler().Stop();
                return;
            }
        }
    }
    // Each port once, in the order it first opened: the second pass opens the same ones again.
    std::string ports;
    std::set<std::string> named;
    // Opened ports A, B, A, B give "A,B".
    for (const auto& p : FScannedPorts)
        if (named.insert(p).second) ports += (ports.empty() ? "" : ",") + p;
    if (!FScannedPorts.empty())
        MessageDlg(Format("The following serial ports are active and available, but no GPS readings of the "
                          "selected protocol were received: %s",
                          ports),
                   mtError, mbOK);
    else
        MessageDlg("No active and unused serial ports detected", mtError, mbOK);
    BusyHandler().Stop();
}

}  // namespace tarvik
