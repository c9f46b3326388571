// What copying entities between feature classes needs beyond the classes themselves: the
// "Duplicate features" question of a bulk copy, the rule that makes two linked tables similar,
// and the engine's side of the project database's copies.
#pragma once

#include "core/MapConst.h"

#include <functional>
#include <string>

namespace tarvik {

// The "Duplicate features" question: the entity Key already exists in the class FeatureName.
// Answers what to do with this entity (dupCancel for Cancel); after "All" the choice is also
// stored in Answer so that later duplicates are not asked about. Installed by the windows (and
// by tests with scripted answers).
using TDuplicateFeatureAsker =
    std::function<TDupAction(const std::string& Key, const std::string& FeatureName, TDupAction& Answer)>;
void SetDuplicateFeatureAsker(TDuplicateFeatureAsker Asker);
bool HasDuplicateFeatureAsker();
// Answer other than dupAsk is returned as it is; without an asker a duplicate is skipped.
TDupAction AskDuplicateFeature(const std::string& Key, const std::string& FeatureName, TDupAction& Answer);

// Two linked tables are similar when the fields they share are more than half of the larger
// field list (integer halves: 3 of 6 are not, 4 of 6 are).
bool LinkedTablesSimilar(int SourceFieldCount, int TargetFieldCount, int Shared);

// Lets the project database convert geometries between the projects' coordinate systems and
// find the world files of raster images.
void InstallFeatureCopyServices();

}  // namespace tarvik
