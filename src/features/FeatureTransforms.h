// The loops behind the bulk transforms that other folders run too: the transforms of a map
// view's selection walk the selection's entities with them.
#pragma once

#include "geometry/CompGeom.h"

#include <functional>
#include <string>

namespace tarvik {

class TEntities;
class TEntity;
class TGeoFeatures;

namespace feature_transforms {

using TEntityOp = std::function<void(TEntity&)>;

// In Collection's update bracket, with progress Text: every entity of Entities taken out of the
// index and its queries, changed by Op, saved with the change recorded and indexed again, until
// Escape. The bracket and the progress close also when an entity fails.
void RunOnEntities(TGeoFeatures& Collection, TEntities& Entities, const std::string& Text, const TEntityOp& Op);

// The estimate applied to one entity: moved so that TranslateFrom lands on TranslateTo,
// stretched about it along the axes so that ScaleFrom lands on ScaleTo, turned about it by
// Rotation.
TEntityOp EstimateOp(double Rotation, const TDPoint& TranslateFrom, const TDPoint& TranslateTo,
                     const TDPoint& ScaleFrom, const TDPoint& ScaleTo);

}  // namespace feature_transforms
}  // namespace tarvik
