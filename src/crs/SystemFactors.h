// What a conversion between two coordinate systems asks of each: whether it is the flat
// non-earth kind (which has no latitude and longitude to go through), and the factor of its units.
#pragma once

#include "crs/Projections.h"
#include "crs/Units.h"

namespace tarvik {

inline bool IsNonEarth(const TCustomProjection* P) { return dynamic_cast<const TNonEarthProjection*>(P) != nullptr; }

// The factor of the system's units; 1 for a system without units.
inline double UnitFactorOf(const TCustomProjection& P) {
    const TUnit* unit = P.Units();
    return unit && unit->Factor != 0 ? static_cast<double>(unit->Factor) : 1.0;
}

}  // namespace tarvik
