// The transforms of a map view's selection: the entities of the selection set, whatever their
// classes, moved, mirrored, turned, scaled or transformed one by one in one update bracket.
#include "features/GeoFeatures.h"

#include "drawing/Selections.h"
#include "features/Entity.h"
#include "features/FeatureTransforms.h"

#include <cmath>

namespace tarvik {

// Only the difference of the two points counts, not where they lie: from (10, 20) to (13, 18)
// every entity gets dx = 3 and dy = -2, and equal points give a shift of zero.
void TGeoFeatures::TranslateSelections(TSelections& Selections, const TDPoint& FromCoord, const TDPoint& ToCoord) {
    const double dx = ToCoord.X - FromCoord.X, dy = ToCoord.Y - FromCoord.Y;
    // The operation holds dx and dy by reference, as the other lambdas here hold their arguments,
    // so it is valid only until this method returns and must not be kept for a later run.
    feature_transforms::RunOnEntities(*this, Selections.Entities(), "Translating selection...",
                                       [&](TEntity& e) { e.Translate(dx, dy); });
}

void TGeoFeatures::FlipSelections(TSelections& Selections, bool FlipX, bool FlipY, bool SwitchXY) {
    feature_transforms::RunOnEntities(*this, Selections.Entities(), "Flipping selection...",
                                       [&](TEntity& e) { e.Flip(FlipX, FlipY, SwitchXY); });
}

void TGeoFeatures::RotateSelections(TSelections& Selections, const TDPoint& CenterCoord, double Angle) {
    // Angle is in radians, as std::cos and std::sin take it. Both values are worked out once here
    // and handed to each entity along with the angle, so a large selection does not repeat the
    // trigonometry per entity.
    const double c = std::cos(Angle), s = std::sin(Angle);
    feature_transforms::RunOnEntities(*this, Selections.Entities(), "Rotating selection...",
                                       [&](TEntity& e) { e.Rotate(CenterCoord.X, CenterCoord.Y, Angle, c, s); });
}

void TGeoFeatures::ScaleSelections(TSelections& Selections, const TDPoint& CenterCoord, double XFactor,
                                   double YFactor) {
    feature_transforms::RunOnEntities(*this, Selections.Entities(), "Scaling selection...",
                                       [&](TEntity& e) { e.Scale(CenterCoord.X, CenterCoord.Y, XFactor, YFactor); });
}

// No centre is passed on here, so the fixed point of the scaling is left to the entity's own
// two-factor Scale.
void TGeoFeatures::ScaleSelections(TSelections& Selections, double XFactor, double YFactor) {
    feature_transforms::RunOnEntities(*this, Selections.Entities(), "Scaling selection...",
                                       [&](TEntity& e) { e.Scale(XFactor, YFactor); });
}

// The scaling is given by a pair of points instead of factors. CosAngle and SinAngle are passed on
// as they come, neither computed nor compared with Angle here, so the caller must supply the three
// as a matching set, unlike in RotateSelections.
void TGeoFeatures::ScaleSelections(TSelections& Selections, const TDPoint& CenterCoord, const TDPoint& FromCoord,
                                   const TDPoint& ToCoord, double Angle, double CosAngle, double SinAngle) {
    feature_transforms::RunOnEntities(*this, Selections.Entities(), "Scaling selection...", [&](TEntity& e) {
        e.Scale(CenterCoord.X, CenterCoord.Y, FromCoord.X, FromCoord.Y, ToCoord.X, ToCoord.Y, Angle, CosAngle, SinAngle);
    });
}

// The same contract for the angle and its cosine and sine holds here, but without a centre.
void TGeoFeatures::ScaleSelections(TSelections& Selections, const TDPoint& FromCoord, const TDPoint& ToCoord,
                                   double Angle, double CosAngle, double SinAngle) {
    feature_transforms::RunOnEntities(*this, Selections.Entities(), "Scaling selection...", [&](TEntity& e) {
        e.Scale(FromCoord.X, FromCoord.Y, ToCoord.X, ToCoord.Y, Angle, CosAngle, SinAngle);
    });
}

void TGeoFeatures::TransformSelections(TSelections& Selections, double Rotation, const TDPoint& TranslateFrom,
                                       const TDPoint& TranslateTo, const TDPoint& /*ScaleFix*/,
                                       const TDPoint& ScaleFrom, const TDPoint& ScaleTo) {
    // EstimateOp is called once, before the run starts, and its result is the operation for the
    // whole selection: the entities share one transform derived from the rotation and the two
    // point pairs, not one estimated per entity.
    feature_transforms::RunOnEntities(
        *this, Selections.Entities(), "Transforming selection...",
        feature_transforms::EstimateOp(Rotation, TranslateFrom, TranslateTo, ScaleFrom, ScaleTo));
}

}  // namespace tarvik
