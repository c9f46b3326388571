/*
 * Translates a byte of feature kinds into the smaller set used for style samples.
 */
#include "core/MapConst.h"

namespace tarvik {

// A mask of 0x0D (area, text, symbol) gives polygons and points; 0x60 (OLE, network) gives an
// empty set.
TFeatureTypes5 RemapStyleFlags(uint8_t Kinds) {
    TSet<TFeatureType> kinds = TSet<TFeatureType>::FromMask(Kinds);
    TFeatureTypes5 result;
    if (kinds.Contains(TFeatureType::ftArea)) result.Include(TFeatureType5::ft5Polygons);
    if (kinds.Contains(TFeatureType::ftLines)) result.Include(TFeatureType5::ft5Lines);
    if (kinds.Contains(TFeatureType::ftText) || kinds.Contains(TFeatureType::ftSymbol))
        result.Include(TFeatureType5::ft5Points);
    if (kinds.Contains(TFeatureType::ftPicture)) result.Include(TFeatureType5::ft5Raster);
    return result;
}

}  // namespace tarvik
