// The shared state memory "TarvikState": 65536 bytes other processes of the user map to follow
// the visible map area. Offset 0: an Int32 counter raised on every change; offset 4: Left, Top,
// Right, Bottom as Doubles (unaligned). Written by the GUI thread only, without a lock.
#pragma once

#include "platform/os/SharedMemory.h"

#include <cstdint>
#include <string>

namespace tarvik {

class TStateMemory {
public:
    static constexpr size_t Size = 65536;
    static const char* const KName;

    // Creates (or joins) the block of that name; false when it cannot be had.
    bool Create(const std::string& Name = KName) { return FMemory.Create(Name, Size); }
    bool Open(const std::string& Name = KName) { return FMemory.Open(Name, Size); }
    void Close() { FMemory.Close(); }
    bool Active() const { return FMemory.Active(); }

    // Raises the counter and stores the rectangle (nothing without the block).
    void SetVisibleRect(double Left, double Top, double Right, double Bottom);
    int32_t Counter() const;
    void GetVisibleRect(double& Left, double& Top, double& Right, double& Bottom) const;

private:
    TSharedMemory FMemory;
};

// The program's block (made by StartMapEngine; null before and after).
TStateMemory* StateMemory();

}  // namespace tarvik
