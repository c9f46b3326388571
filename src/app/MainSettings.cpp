/*
 * Turns the main window's stored placement, pixel size, GPS flag and CSV defaults into live state
 * at startup, and writes the placement and GPS flag back at close. The placement travels as a
 * packed byte record that is decoded field by field, then adjusted to the monitors present now.
 * Load keeps the record's reserved bytes in the object and Save writes them out again, so one
 * object should serve both calls. Each group is read under its own exception handler, so a failure
 * in one leaves the others' results intact.
 */
#include "app/MainSettings.h"

#include "crs/Units.h"
#include "dbmanager/CSVFormat.h"
#include "platform/os/Registry.h"

#include <algorithm>
#include <cstring>

namespace tarvik {

const char* const MainSettingsKey = "Software\\Tarvik GIS";

namespace {

// Starts at the highest byte and shifts down to the lowest, so 2C 01 00 00 gives 300 and FF FF FF
// FF gives -1. The caller must ensure that Offset + 4 lies within Bytes.
int32_t MainSettingsInt(const std::vector<uint8_t>& Bytes, size_t Offset) {
    uint32_t v = 0;
    for (size_t i = 4; i-- > 0;) v = (v << 8) | Bytes[Offset + i];
    return static_cast<int32_t>(v);
}

void MainSettingsPutInt(std::vector<uint8_t>& Bytes, size_t Offset, int32_t Value) {
    // Shifting an unsigned copy keeps negative values well defined: -8 is stored as F8 FF FF FF.
    const auto v = static_cast<uint32_t>(Value);
    for (size_t i = 0; i < 4; ++i) Bytes[Offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

bool DecodeSettingsRecord(const std::vector<uint8_t>& Bytes, TSettingsRecord& Record, bool& Old) {
    if (Bytes.size() != SettingsRecordSize && Bytes.size() != OldSettingsRecordSize) return false;
    Old = Bytes.size() == OldSettingsRecordSize;
    Record.Left = MainSettingsInt(Bytes, 0);
    Record.Top = MainSettingsInt(Bytes, 4);
    Record.Width = MainSettingsInt(Bytes, 8);
    Record.Height = MainSettingsInt(Bytes, 12);
    Record.Maximized = Bytes[16];
    // Bytes 17 to 35 fill the 19 reserved ones. For the old layout Record.Reserved stays as the
    // caller passed it.
    if (!Old) std::copy(Bytes.begin() + 17, Bytes.begin() + SettingsRecordSize, Record.Reserved.begin());
    return true;
}

std::vector<uint8_t> EncodeSettingsRecord(const TSettingsRecord& Record) {
    std::vector<uint8_t> bytes(SettingsRecordSize, 0);
    MainSettingsPutInt(bytes, 0, Record.Left);
    MainSettingsPutInt(bytes, 4, Record.Top);
    MainSettingsPutInt(bytes, 8, Record.Width);
    MainSettingsPutInt(bytes, 12, Record.Height);
    bytes[16] = Record.Maximized;
    std::copy(Record.Reserved.begin(), Record.Reserved.end(), bytes.begin() + 17);
    return bytes;
}

bool CornerOnMonitor(int32_t Left, int32_t Top, const std::vector<TRect>& Monitors) {
    // Widened to 64 bits: stored corners are outside input and may sit at the limits.
    const int64_t x = Left, y = Top;
    return std::any_of(Monitors.begin(), Monitors.end(), [x, y](const TRect& m) {
        // On a monitor spanning 0 to 1920, x is accepted from -16 to 1819, and 1820 is refused.
        return x >= int64_t{m.Left} - 16 && x < int64_t{m.Right} - 100 && y >= int64_t{m.Top} - 16 &&
               y < int64_t{m.Bottom} - 100;
    });
}

TMainSettings::TLoaded TMainSettings::Load(const std::vector<TRect>& Monitors, double MonitorDotPitch) {
    TLoaded loaded;
    // The monitor's own pixel size holds whenever the window shows; a setting may refine it.
    if (MonitorDotPitch > 0) ScreenPixelSize = MonitorDotPitch;
    TRegistry reg;
    if (reg.OpenKeyReadOnly(MainSettingsKey)) {
        try {
            const int32_t size = reg.GetDataSize("Settings");
            // Another size leaves Placement at its defaults with Stored false.
            if (size == SettingsRecordSize || size == OldSettingsRecordSize) {
                std::vector<uint8_t> bytes(static_cast<size_t>(size));
                reg.ReadBinaryData("Settings", bytes.data(), size);
                TSettingsRecord record;
                bool old = false;
                if (DecodeSettingsRecord(bytes, record, old)) {
                    TMainPlacement& p = loaded.Placement;
                    p.Stored = true;
                    p.Maximized = record.Maximized != 0;
                    p.Left = record.Left;
                    p.Top = record.Top;
                    p.Width = record.Width;
                    p.Height = record.Height;
                    if (!old) {
                        FReserved = record.Reserved;
                        if (!p.Maximized) {
                            // A stored 150 by 80 becomes 200 by 100 here, while a maximized record
                            // keeps its sizes.
                            p.Width = std::max(p.Width, MainMinWidth);
                            p.Height = std::max(p.Height, MainMinHeight);
                        }
                    }
                    // The monitors may have changed since the last close.
                    if (!CornerOnMonitor(p.Left, p.Top, Monitors)) p.Left = p.Top = 0;
                }
            }
        } catch (const std::exception&) {
            // An unreadable placement leaves the window as it was made.
            loaded.Placement = TMainPlacement{};
        }
        TRegistry screen;
        if (screen.OpenKeyReadOnly(std::string(MainSettingsKey) + "\\Screen") && screen.ValueExists("DotPitch")) {
            try {
                const double pitch = screen.ReadFloat("DotPitch");
                // A pitch out of range, or NaN, fails the test and leaves the monitor's value in
                // place.
                if (pitch >= MinDotPitch && pitch <= MaxDotPitch) ScreenPixelSize = pitch;
            } catch (const std::exception&) {
            }
        }
    }
    TRegistry gps;
    // Opened outside the block above, so the flag does not depend on the placement being readable.
    if (gps.OpenKeyReadOnly(std::string(MainSettingsKey) + "\\GPS") && gps.ValueExists("Active")) {
        try {
            loaded.ShowGPS = gps.ReadInteger("Active") != 0;
        } catch (const std::exception&) {
        }
    }
    try {
        ReadCSVFormatSettings();
    } catch (const std::exception&) {
    }
    return loaded;
}

void TMainSettings::Save(const TMainPlacement& Placement, bool ShowGPS) {
    TRegistry reg;
    if (!reg.OpenKey(MainSettingsKey, true)) return;
    TSettingsRecord record;
    record.Left = Placement.Left;
    record.Top = Placement.Top;
    record.Width = Placement.Width;
    record.Height = Placement.Height;
    record.Maximized = Placement.Maximized ? 1 : 0;
    // Zeros unless Load has read a 36-byte record.
    record.Reserved = FReserved;
    const std::vector<uint8_t> bytes = EncodeSettingsRecord(record);
    reg.WriteBinaryData("Settings", bytes.data(), static_cast<int32_t>(bytes.size()));
    if (reg.OpenKey("GPS", true)) reg.WriteInteger("Active", ShowGPS ? 1 : 0);
}

}  // namespace tarvik
