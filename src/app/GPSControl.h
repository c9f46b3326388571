// The main window's GPS input: reads the GPS settings, opens and closes the receiver's port,
// polls the GPS reader once a second and hands each fix to the active map, and keeps the
// satellite count and dilution texts of the status area. Plain code over the serial port, the
// Garmin link and a timer of the message pump, so that tests drive it on a fake clock; the
// main window shows its texts.
//
// States: off (timer stopped, port closed, "x" shown) -> StartGPS -> on (timer running, panel
// shown) -> StopGPS, by the user, by 11 ticks in a row without received data while a map is
// shown (said in the status bar and a message), or by the main window closing -> off. A start
// that fails leaves it off with "x".
#pragma once

#include "platform/rtl/System.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

class IEventTimer;
class IMapControl;
class TSerialPort;

class TGPSControl {
public:
    // Port is the one serial port of the program; the Garmin serial link uses it too.
    explicit TGPSControl(TSerialPort& Port);
    ~TGPSControl();
    TGPSControl(const TGPSControl&) = delete;
    TGPSControl& operator=(const TGPSControl&) = delete;

    // Reads port, protocol and speed from the settings (when stored) and forgets what the
    // reader received and the last position.
    void InitGPS();
    // Settings that cannot work (nothing set up, no port chosen, a port not present) leave GPS
    // off; unless IgnoreError that is said in a message naming the setup command, and the
    // caller is ended with the silent abort. A port that cannot be opened raises its error
    // unless IgnoreError.
    void StartGPS(bool IgnoreError);
    void StopGPS();
    void GPSTimerTimer(TObject* Sender);
    void SatNumBtnClick();
    // The main window is closing: the timer stops and the port closes, nothing is sent.
    void Shutdown();

    bool ShowGPS() const { return FShowGPS; }
    // The settings' last state, before GPS is started (FormShow).
    void SetShowGPS(bool Value) { FShowGPS = Value; }
    TSerialPort& SerialPort() { return FSerialPort; }
    // What the reader received during the last tick.
    const std::vector<std::string>& SerialPortData() const { return FSerialPortData; }
    IEventTimer& GPSTimer() { return *FGPSTimer; }
    bool FirstFix() const { return FFirstFix; }
    int32_t EmptyTicks() const { return FEmptyTicks; }

    // The status area: the satellite count ("x" while off), the dilution text and whether the
    // satellite panel shows.
    const std::string& SatNumCaption() const { return FSatNumCaption; }
    const std::string& DOPCaption() const { return FDOPCaption; }
    bool SatellitePanelVisible() const { return FSatellitePanelVisible; }
    // While OnStatusChange runs for a stop the user did not ask for: why GPS input stopped, for
    // the status bar ("" otherwise). The same text then comes in a message.
    const std::string& Notice() const { return FNotice; }
    void SetSatellitePanelVisible(bool Value);

    // The map GPS follows (none without a map window).
    std::function<IMapControl*()> ActiveMap;
    // The texts or the panel changed.
    std::function<void()> OnStatusChange;
    // The hourglass while the port opens.
    std::function<void(bool Busy)> OnBusy;

private:
    IMapControl* Map() const { return ActiveMap ? ActiveMap() : nullptr; }
    void SetStatus(const std::string& SatNum, const std::string& DOP);

    TSerialPort& FSerialPort;
    std::unique_ptr<IEventTimer> FGPSTimer;
    std::vector<std::string> FSerialPortData;
    bool FShowGPS = false;
    bool FFirstFix = false;
    int32_t FEmptyTicks = 0;
    // Something was received since this run started.
    bool FAnswered = false;
    std::string FNotice;
    std::string FSatNumCaption = "x";
    std::string FDOPCaption;
    bool FSatellitePanelVisible = false;
};

// The dilution text of the status area: "HDOP: 1.2 " with a satellite and a dilution above
// 0.0001 that shows as 99.9 at most, else empty.
std::string GPSDOPCaption(int32_t Satellites, double HDOP);

}  // namespace tarvik
