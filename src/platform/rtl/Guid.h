// Globally unique identifiers (RFC 4122 version 4, random).
#pragma once

#include <cstdint>
#include <string>

namespace tarvik {

struct TGUID {
    uint32_t D1 = 0;
    uint16_t D2 = 0;
    uint16_t D3 = 0;
    uint8_t D4[8] = {};

    // All zero: no identifier made yet.
    bool IsNull() const;
    friend bool operator==(const TGUID& a, const TGUID& b);
};

// A new random identifier from the system's entropy source.
TGUID CreateGUID();
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper-case hexadecimal.
std::string GUIDToString(const TGUID& guid);

}  // namespace tarvik
