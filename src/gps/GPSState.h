// The one shared GPS state: what the receiver gave last, and whether the latest read brought a
// new position. The GPS reader, the setup dialog's location sensor, the main window and the
// project database's GPS log all use the one instance, on the GUI thread.
#pragma once

#include "geometry/CompGeom.h"
#include "platform/rtl/System.h"

#include <cstdint>
#include <string>

namespace tarvik {

// Angles are degrees (WGS 84) unless said otherwise.
struct TGPSState {
    // A position arrived in the current read.
    bool Fix = false;
    double Latitude = 0, Longitude = 0;
    double PrevLatitude = 0, PrevLongitude = 0;
    // Metres per second ("Text out"); degrees per read ("Simulate").
    double VelocityEast = 0, VelocityNorth = 0;
    double PDOP = 0, HDOP = 0, VDOP = 0;
    TDateTime TimeUTC = 0;
    TDateTime PrevTime = 0;
    // Estimated horizontal position error, metres.
    double EPE = 0;
    double AltitudeMSL = 0;
    double AltitudeWGS84 = 0;
    double Speed = 0;
    double Bearing = 0;
    // Heading of the simulated walk, radians.
    double SimHeading = 0;
    // "Windows", "Text out", "NMEA", "Garmin" or "Simulate".
    std::string Protocol;
    // "USB" or a serial port name.
    std::string Port;
    int32_t Satellites = 0;
    // Area of the simulated walk: Left and Right longitudes, Top and Bottom latitudes.
    TDRect SimArea;
};

TGPSState& GPSState();

}  // namespace tarvik
