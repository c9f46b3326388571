/*
 * Writes the visible map rectangle into a shared block and reads it back, using memcpy throughout
 * because the doubles begin at offset 4, where a direct double access would be misaligned.
 */
#include "project/StateMemory.h"

#include <cstring>

namespace tarvik {

const char* const TStateMemory::KName = "TarvikState";

void TStateMemory::SetVisibleRect(double Left, double Top, double Right, double Bottom) {
    auto* p = static_cast<uint8_t*>(FMemory.Memory());
    if (!p) return;
    int32_t counter;
    std::memcpy(&counter, p, 4);
    // Added as unsigned so that the counter wraps from 2147483647 to -2147483648 without signed
    // overflow.
    counter = static_cast<int32_t>(static_cast<uint32_t>(counter) + 1u);
    const double r[4] = {Left, Top, Right, Bottom};
    std::memcpy(p + 4, r, sizeof r);
    std::memcpy(p, &counter, 4);
}

int32_t TStateMemory::Counter() const {
    auto* p = static_cast<const uint8_t*>(FMemory.Memory());
    int32_t counter = 0;
    if (p) std::memcpy(&counter, p, 4);
    return counter;
}

// Gives four zeros while no block is mapped.
void TStateMemory::GetVisibleRect(double& Left, double& Top, double& Right, double& Bottom) const {
    double r[4] = {0, 0, 0, 0};
    if (auto* p = static_cast<const uint8_t*>(FMemory.Memory())) std::memcpy(r, p + 4, sizeof r);
    Left = r[0];
    Top = r[1];
    Right = r[2];
    Bottom = r[3];
}

}  // namespace tarvik
