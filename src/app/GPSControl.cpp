#include "app/GPSControl.h"

#include "app/MapControl.h"
#include "gps/GPSReader.h"
#include "gps/GPSSetup.h"
#include "gps/GPSState.h"
#include "gps/Garmin.h"
#include "platform/os/MessagePump.h"
#include "platform/os/SerialPort.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/Random.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"

#include <cmath>
#include <cstdio>
#include <random>

namespace tarvik {

namespace {

// Command packets of the Garmin link: start and stop sending position, velocity and time.
const std::string GPSControlStartPVT{static_cast<char>(Cmnd_StartPVT), '\0'};
const std::string GPSControlStopPVT{static_cast<char>(Cmnd_StopPVT), '\0'};

std::string GPSControlSerialPacket(const std::string& Data) {
    return std::string{static_cast<char>(Pid_Command), static_cast<char>(Data.size())} + Data;
}

}  // namespace

std::string GPSDOPCaption(int32_t Satellites, double HDOP) {
    // A receiver writes a dilution of 99.9 at most, and 99.99 or more when it has none to give;
    // what would show as 100.0 or more, or is no finite number at all (a sentence whose
    // checksum holds can still carry 1e300), is no dilution to show.
    if (Satellites < 1 || !(HDOP > 0.0001 && HDOP < 99.95)) return "";
    char text[64];
    // Rounded like the status pattern "0.0", with a point whatever the locale.
    const double tenths = std::round(HDOP * 10);
    std::snprintf(text, sizeof text, "HDOP: %lld.%lld ", static_cast<long long>(tenths) / 10,
                  static_cast<long long>(tenths) % 10);
    return text;
}

TGPSControl::TGPSControl(TSerialPort& Port) : FSerialPort(Port), FGPSTimer(MessagePump().CreateTimer()) {
    FGPSTimer->SetEnabled(false);
    FGPSTimer->SetInterval(1000);
    FGPSTimer->OnTimer = TNotifyEvent(this, &TGPSControl::GPSTimerTimer);
}

TGPSControl::~TGPSControl() {
    FGPSTimer->SetEnabled(false);
    FGPSTimer->OnTimer = {};
}

void TGPSControl::SetStatus(const std::string& SatNum, const std::string& DOP) {
    FSatNumCaption = SatNum;
    FDOPCaption = DOP;
    if (OnStatusChange) OnStatusChange();
}

void TGPSControl::SetSatellitePanelVisible(bool Value) {
    FSatellitePanelVisible = Value;
    if (OnStatusChange) OnStatusChange();
}

void TGPSControl::InitGPS() {
    TGPSState& s = GPSState();
    // As the setup dialog shows them, a fresh setting's proposals included.
    const TGPSSettings settings = ReadGPSSettings();
    FSerialPort.ClosePort();
    s.Port = settings.Port;
    // "USB" names the Garmin link, no serial device.
    FSerialPort.SetCommPort(s.Port == "USB" ? std::string() : s.Port);
    s.Protocol = settings.Protocol;
    FSerialPort.SetBaudRate(StrToIntDef(settings.BaudRate, 0));
    ClearGarminBuffer();
    ClearGarminUSBQueue();
    ResetNMEADate();
    FSerialPortData.clear();
    s.Fix = false;
    s.Latitude = s.Longitude = s.PrevLatitude = s.PrevLongitude = 0;
    s.VelocityEast = s.VelocityNorth = 0;
    s.TimeUTC = s.PrevTime = 0;
    s.Speed = s.Bearing = 0;
    s.Satellites = 0;
    s.PDOP = s.HDOP = s.VDOP = 0;
    ForgetGPSFix();
}

void TGPSControl::StartGPS(bool IgnoreError) {
    TGPSState& s = GPSState();
    // Settings that cannot work are said as such, with where to change them, before any port is
    // tried: a port that is not chosen or not here fails the same way on every try.
    const std::string problem = GPSPortProblem(s.Protocol, s.Port == "USB" ? s.Port : FSerialPort.CommPort());
    if (!problem.empty()) {
        FShowGPS = false;
        FGPSTimer->SetEnabled(false);
        SetStatus("x", "");
        if (IgnoreError) return;
        MessageDlg(problem, mtInformation, mbOK);
        Abort();
    }
    try {
        FFirstFix = true;
        // A run starts afresh: empty ticks of an earlier run that ended for lack of data must
        // not stop this one after its first quiet second.
        FEmptyTicks = 0;
        FAnswered = false;
        FGPSTimer->SetInterval(1000);
        FSatellitePanelVisible = true;
        if (s.Protocol == "Simulate") {
            RandSeed(std::random_device{}());
        } else {
            // A USB receiver and the desktop's location service need no serial port: opening
            // one that is not there would refuse the start.
            if (s.Port != "USB" && GPSProtocolUsesPort(s.Protocol)) {
                if (OnBusy) OnBusy(true);
                try {
                    FSerialPort.OpenPort();
                } catch (...) {
                    if (OnBusy) OnBusy(false);
                    throw;
                }
                if (OnBusy) OnBusy(false);
            }
            if (s.Protocol == "Garmin") {
                if (s.Port == "USB") {
                    GarminUSBOpen();
                    GarminUSBSend(GarminUSBApplicationLayer, Pid_Command, GPSControlStartPVT);
                } else {
                    GarminPurge();
                    GarminSend(GPSControlSerialPacket(GPSControlStartPVT));
                }
            }
        }
        FShowGPS = true;
        if (IMapControl* map = Map()) map->SetTrackGPSPos(true);
        FGPSTimer->SetEnabled(true);
        SetStatus("0", FDOPCaption);
    } catch (...) {
        FShowGPS = false;
        FGPSTimer->SetEnabled(false);
        SetStatus("x", "");
        if (!IgnoreError) throw;
    }
}

void TGPSControl::StopGPS() {
    const TGPSState& s = GPSState();
    // GPS input ends whether or not the receiver hears the stop command.
    TScopeGuard off([this] {
        FShowGPS = false;
        if (IMapControl* map = Map()) map->SetTrackGPSPos(false);
        Shutdown();
    });
    if (s.Protocol == "Garmin") {
        if (s.Port == "USB") {
            GarminUSBSend(GarminUSBApplicationLayer, Pid_Command, GPSControlStopPVT);
        } else {
            GarminPurge();
            GarminSend(GPSControlSerialPacket(GPSControlStopPVT));
            // The answer only tells the command arrived; it is not looked at.
            GarminReceive(2000);
        }
    }
    off.Run();
}

void TGPSControl::Shutdown() {
    // Changes made from now on are logged without a position.
    ForgetGPSFix();
    FSerialPort.ClosePort();
    FGPSTimer->SetEnabled(false);
    SetStatus("x", "");
}

void TGPSControl::SatNumBtnClick() {
    if (FShowGPS)
        StopGPS();
    else
        StartGPS(false);
}

void TGPSControl::GPSTimerTimer(TObject*) {
    TGPSState& s = GPSState();
    if (IMapControl* map = Map()) {
        if (s.Protocol == "Simulate") {
            TDRect area;
            if (map->GPSSimulationArea(area)) s.SimArea = area;
        }
        ReadGPSInput(FSerialPort, FSerialPortData);
        if (s.Fix) {
            map->TrackGPS(FFirstFix);
            FFirstFix = false;
        }
        // The simulated walk and the desktop's location service deliver fixes without lines.
        if (FSerialPortData.empty() && !s.Fix) {
            if (++FEmptyTicks > 10) {
                // A stop nobody asked for is said, with the port and what to do: else the
                // satellite count just turns back to "x", which tells a new user nothing.
                const std::string text = GPSSilenceProblem(
                    s.Protocol, s.Port == "USB" ? s.Port : FSerialPort.CommPort(), FAnswered, FEmptyTicks);
                StopGPS();
                FNotice = text;
                if (OnStatusChange) OnStatusChange();
                FNotice.clear();
                MessageDlg(text, mtInformation, mbOK);
            }
            return;
        }
        FEmptyTicks = 0;
        FAnswered = true;
    }
    SetStatus(std::to_string(s.Satellites), GPSDOPCaption(s.Satellites, s.HDOP));
}

}  // namespace tarvik
