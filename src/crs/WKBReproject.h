// Moving geometry between coordinate systems: one point, a whole feature geometry with its
// bounds, metrics and tag point, and the two shortcuts between latitude/longitude degrees and
// the projected companion of a geographic system. Z, M and the coordinate flags never change.
//
// Conversion errors of the projection methods pass to the caller; a feature is then partly
// converted.
#pragma once

#include "geometry/CompGeom.h"

namespace tarvik {

class TCustomProjection;
class TWKBFeature;

// Source to Target through the prepared datum shift (which may ask the user to choose among
// several transformations); then to Target's display coordinates when ToDisplay. Without a
// Target, only the display conversion of Source (when ToDisplay).
void ReprojectXY(TDPoint& P, TCustomProjection& Source, TCustomProjection* Target,
                 bool ToDisplay);
// Every coordinate and the tag point as ReprojectXY; bounds rebuilt from the converted
// coordinates; geodesic metrics into a latitude/longitude Target, plane metrics otherwise.
void ReprojectWKBFeature(TWKBFeature& Feature, TCustomProjection& Source,
                         TCustomProjection* Target, bool ToDisplay);
// Longitude/latitude degrees (X, Y) to the projected system of Projection (itself, or the
// companion of a latitude/longitude system), and back. No datum shift, no new metrics.
void ProjectWKBFeature(TWKBFeature& Feature, TCustomProjection& Projection);
void UnprojectWKBFeature(TWKBFeature& Feature, TCustomProjection& Projection);

}  // namespace tarvik
