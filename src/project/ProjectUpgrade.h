// The conversion of one feature class (with its subtree) from the paged stores into the project
// database: the feature classes' own (TGeoFeature::UpgradeTarvik4) unless replaced.
// TProject::UpgradeTarvik4 runs it for every top-level class inside its own transaction;
// with the conversion taken away (null) the project conversion refuses before it changes
// anything, so that no map ever claims version 5.1 while its entities are still only in the
// paged stores.
#pragma once

#include <functional>

namespace tarvik {

class TGeoFeature;

using TFeatureClassConversion = std::function<void(TGeoFeature& Feature)>;
void SetFeatureClassConversion(TFeatureClassConversion Conversion);
const TFeatureClassConversion& FeatureClassConversion();
// The feature classes' own conversion.
TFeatureClassConversion DefaultFeatureClassConversion();

}  // namespace tarvik
