// The UNITS resource built into the program (generated at build time by tools/units).
#include "crs/Units.h"

namespace tarvik {

extern const unsigned char UnitsResourceData[];
extern const size_t UnitsResourceSize;

void LoadUnitsResource() { LoadUnitsFrom(GlobalUnits(), UnitsResourceData, UnitsResourceSize); }

TUnits& GlobalUnits() {
    static TUnits table;
    // Set before loading: the loader itself asks for the table.
    static bool loaded = false;
    if (!loaded) {
        loaded = true;
        LoadUnitsResource();
    }
    return table;
}

}  // namespace tarvik
