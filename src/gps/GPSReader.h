// The GPS reader: turns what the receiver delivered since the last call into GPSState. Called
// by the main window's GPS timer once a second, on the GUI thread; it never waits longer than
// the link's time-out (0 on serial ports, 100 ms per USB read).
#pragma once

#include "gps/GPSState.h"

#include <string>
#include <vector>

namespace tarvik {

class TSerialPort;

// Reads by GPSState().Protocol. Lines receives what came in this call: text lines ("Text
// out"), the NMEA sentences whose checksum holds, from "$" up to "*" ("NMEA"), the received
// packet one byte a character ("Garmin"); nothing for "Simulate" and "Windows". Errors of the
// Garmin links and an invalid date in a record propagate.
void ReadGPSInput(TSerialPort& Port, std::vector<std::string>& Lines);

// The checked sentence of one NMEA line: the text from "$" up to "*" when the line has both in
// that order and its checksum holds, else "".
std::string CheckedNMEASentence(const std::string& Line);

// Applies checked sentences of one read, in order, to GPSState; BearingGiven tells whether
// an RMC sentence gave the bearing. An invalid RMC date raises EConvertError.
void ApplyNMEASentences(const std::vector<std::string>& Sentences, bool& BearingGiven);

// ddmm.mmmm (or dddmm.mmmm) as degrees, negated for the hemisphere letter Negative.
double NMEACoordinate(const std::string& Value, const std::string& Hemisphere, const char* Negative);

// The date of the last RMC sentence read (0 before the first); GGA and GLL times go with it.
TDateTime LastNMEADate();
void ResetNMEADate();

// Hands the position of the latest read (or sensor report) to the project databases, whose
// update and GPS logs and new sketches carry the current fix; nothing without a fix. The reader
// calls it after every read that brought a position.
void PublishGPSFix();
// Drops the published fix once GPS input ends, so that nothing is stamped with a stale position.
void ForgetGPSFix();

// The UTC time now, from the program's clock.
TDateTime UTCNow();

}  // namespace tarvik
