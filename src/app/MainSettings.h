// What the main window keeps in the user's settings under Software\Tarvik GIS: its placement
// (the 36-byte binary value "Settings"), the screen's pixel size ("Screen\DotPitch"), whether
// GPS input was on ("GPS\Active") and the CSV defaults ("CSV\..."). Read when the window is
// first shown, written when it closes. Plain code: the window hands in its monitors and takes
// back the placement.
#pragma once

#include "platform/rtl/Types.h"

#include <array>
#include <cstdint>
#include <vector>

namespace tarvik {

extern const char* const MainSettingsKey;

// The value "Settings", little-endian: Left, Top, Width, Height (signed 32-bit), Maximized (one
// byte) and 19 bytes kept as they were read. An older 124-byte layout has the same first 17
// bytes and is only read.
struct TSettingsRecord {
    int32_t Left = 0, Top = 0, Width = 0, Height = 0;
    uint8_t Maximized = 0;
    std::array<uint8_t, 19> Reserved{};
};
constexpr int32_t SettingsRecordSize = 36;
constexpr int32_t OldSettingsRecordSize = 124;

// False for any size but 36 and 124; Old tells the 124-byte layout (its reserved part unread).
bool DecodeSettingsRecord(const std::vector<uint8_t>& Bytes, TSettingsRecord& Record, bool& Old);
std::vector<uint8_t> EncodeSettingsRecord(const TSettingsRecord& Record);

// A corner is on a monitor when it lies within 16 pixels left of or above the monitor and at
// least 100 pixels inside its right and bottom edges.
bool CornerOnMonitor(int32_t Left, int32_t Top, const std::vector<TRect>& Monitors);

// Where the window goes: its normal (restored) rectangle and whether it is maximized over it.
struct TMainPlacement {
    bool Stored = false;
    bool Maximized = false;
    int32_t Left = 0, Top = 0, Width = 0, Height = 0;
};

// The smallest window a stored placement opens.
constexpr int32_t MainMinWidth = 200, MainMinHeight = 100;
// The range a "DotPitch" setting is taken in, millimetres.
constexpr double MinDotPitch = 0.05, MaxDotPitch = 0.5;

class TMainSettings {
public:
    struct TLoaded {
        TMainPlacement Placement;
        bool ShowGPS = false;
    };
    // Reads everything the window's first show needs. MonitorDotPitch is 25.4 over the pixels
    // per inch of the monitor nearest the window (0 when unknown); the screen's pixel size
    // takes it, then a "DotPitch" setting within range. The CSV defaults take the stored ones.
    TLoaded Load(const std::vector<TRect>& Monitors, double MonitorDotPitch);
    // Writes the placement (with the reserved bytes last read) and the GPS state.
    void Save(const TMainPlacement& Placement, bool ShowGPS);

    const std::array<uint8_t, 19>& Reserved() const { return FReserved; }

private:
    std::array<uint8_t, 19> FReserved{};
};

}  // namespace tarvik
