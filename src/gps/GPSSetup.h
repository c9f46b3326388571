// What the GPS setup dialog does, without the window: the choices of protocol, port and speed
// with their rules, the receiver test and the port scan, and writing the choices to the
// settings and the project. The window (forms/GPSSetupForm) shows and edits these values.
#pragma once

#include "platform/os/Graphics.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tarvik {

class TProject;
class TSerialPort;

extern const char* const GPSSettingsKey;
// The protocol names in the order the dialog offers them.
const std::vector<std::string>& GPSProtocolNames();
// "USB" (a Garmin receiver on its USB link), then the serial devices of this computer.
std::vector<std::string> GPSPortNames();
const std::vector<std::string>& GPSBaudRates();
// What a fresh setting proposes: NMEA, which nearly every receiver speaks, on the first serial
// device of this computer (none when there is none).
extern const char* const GPSDefaultProtocol;
std::string GPSDefaultPort();
// The GPS settings in force: those stored under GPSSettingsKey, and for what is not stored (or
// names no protocol this program knows) the proposals of a fresh setting. The setup dialog
// shows them and the main window reads by them, so both say the same; a port of "USB" means
// the Garmin protocol.
struct TGPSSettings {
    std::string Protocol;
    std::string Port;
    std::string BaudRate = "9600";
};
TGPSSettings ReadGPSSettings();
// Whether a protocol reads a port (a serial device, or "USB" for Garmin).
bool GPSProtocolUsesPort(const std::string& Protocol);
// Why GPS input cannot start with these settings: nothing set up, no port chosen, or a port
// this computer does not have; each says where the choice is made. "" when it can start.
std::string GPSPortProblem(const std::string& Protocol, const std::string& Port);
// Why the serial port Port cannot be read (none chosen, or one this computer does not have),
// saying where it is chosen; "" when it can be tried.
std::string GPSSerialPortProblem(const std::string& Port);
// Why GPS input stopped after Seconds without anything received on Port: nothing answered
// since the start (Answered false), or the receiver that sent went quiet; each says what the
// user can do.
std::string GPSSilenceProblem(const std::string& Protocol, const std::string& Port, bool Answered, int32_t Seconds);

class TGPSSetupLogic {
public:
    // Port is the GPS serial port (the main window's, which the Garmin link uses too).
    explicit TGPSSetupLogic(TSerialPort& Port);

    // Reads the settings (when stored) and applies the port rule; without them, or without a
    // known protocol, the default protocol, and the default port when none is stored. A stored
    // port this computer does not have is named in the label.
    void Load();
    // Writes the three settings, then the project's capture classes and marker colour.
    void Save();

    void SetProject(TProject* Project);
    TProject* Project() const { return FProject; }

    const std::string& Protocol() const { return FProtocol; }
    // Clears the label; the port panel is shown for the protocols that use a port.
    void SetProtocol(const std::string& Value);
    bool PortPanelVisible() const;
    const std::string& Port() const { return FPort; }
    // Clears the label; "USB" selects "Garmin" and disables the protocol and speed choices.
    void SetPort(const std::string& Value);
    const std::string& BaudRate() const { return FBaudRate; }
    void SetBaudRate(const std::string& Value);
    bool ProtocolEnabled() const { return FProtocolEnabled; }
    bool BaudRateEnabled() const { return FBaudRateEnabled; }

    const std::string& DetectedLabel() const { return FDetectedLabel; }
    bool TestedOK() const { return TestedOK_; }

    int32_t RouteFeatureId() const { return FRouteFeatureId; }
    void SetRouteFeatureId(int32_t Id) { FRouteFeatureId = Id; }
    int32_t PosFeatureId() const { return FPosFeatureId; }
    void SetPosFeatureId(int32_t Id) { FPosFeatureId = Id; }
    // The path of a chosen class ("" for none).
    std::string FeaturePath(int32_t Id) const;
    // 0xFFFFFFFF (-1) is no colour.
    TColor MarkerColour() const { return FMarkerColour; }
    void SetMarkerColour(TColor Value) { FMarkerColour = Value; }

    // Tests the chosen protocol on the chosen port; the label shows the outcome.
    void Test();
    // Tries every serial device of this computer, two passes, until the protocol answers on one.
    void Scan();
    // The ports that opened during the last scan, in order (both passes).
    const std::vector<std::string>& ScannedPorts() const { return FScannedPorts; }
    // Passes the last scan started (1 or 2).
    int32_t ScanPasses() const { return FScanPasses; }

    // The protocol test by GPSState().Protocol on the open port: success and a message.
    bool ProtocolTest(std::string& Message);

    // Called with each status text of a scan ("Trying %s...").
    std::function<void(const std::string&)> OnStatus;

private:
    void PreparePort(const std::string& PortName);
    // ProtocolTest with the errors of the links as its message.
    bool GuardedProtocolTest(std::string& Message);
    bool TestWindows(std::string& Message);
    bool TestTextOut(std::string& Message);
    bool TestNMEA(std::string& Message);
    bool TestGarminSerial(std::string& Message);
    bool TestGarminUSB(std::string& Message);

    TSerialPort& FSerialPort;
    TProject* FProject = nullptr;
    std::string FProtocol, FPort, FBaudRate = "9600";
    bool FProtocolEnabled = true, FBaudRateEnabled = true;
    std::string FDetectedLabel;
    bool TestedOK_ = false;
    int32_t FRouteFeatureId = 0, FPosFeatureId = 0;
    TColor FMarkerColour = static_cast<TColor>(-1);
    std::vector<std::string> FScannedPorts;
    int32_t FScanPasses = 0;
};

}  // namespace tarvik
