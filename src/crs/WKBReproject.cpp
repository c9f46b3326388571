/*
 * Moves geometry between coordinate systems in place: a point conversion runs over the coordinates
 * of a feature, and the same pass rebuilds its bounds. ReprojectXY and ReprojectWKBFeature prepare
 * the datum shift of the source before the first point is converted, and can go on to display
 * coordinates. ProjectWKBFeature and UnprojectWKBFeature use no datum shift; they work through the
 * system found by ProjectedOf and throw before touching a coordinate when there is none.
 */
#include "crs/WKBReproject.h"

#include "crs/CenterLonProjection.h"
#include "crs/LatLonProjection.h"
#include "geometry/WKB.h"
#include "platform/rtl/SysUtils.h"

namespace tarvik {

namespace crs_reproject {

// The projected system of Projection: itself, or the companion of a geographic system.
TCenterLonSpheroidProjection* ProjectedOf(TCustomProjection& Projection) {
    if (auto* ll = dynamic_cast<TLatLonProjection*>(&Projection)) return ll->Projected();
    return dynamic_cast<TCenterLonSpheroidProjection*>(&Projection);
}

// Index 0 replaces the old bounds, which still belong to the system before the conversion, so
// callers must start at 0. The points (3, 5) and (1, 9) give X from 1 to 3 and Y from 5 to 9.
void Widen(TWKBFeature& F, int32_t Index, double X, double Y) {
    if (Index == 0) {
        F.MinX = F.MaxX = X;
        F.MinY = F.MaxY = Y;
        return;
    }
    if (X < F.MinX) F.MinX = X;
    if (X > F.MaxX) F.MaxX = X;
    if (Y < F.MinY) F.MinY = Y;
    if (Y > F.MaxY) F.MaxY = Y;
}

// Applies Convert to every coordinate (rebuilding the bounds) and to the tag point.
template <typename F>
void ConvertAll(TWKBFeature& Feature, F Convert) {
    for (int32_t i = 0; i < Feature.CoordinateCount; ++i) {
        TWKBCoordinate& c = Feature.Coordinates[static_cast<size_t>(i)];
        Convert(c.X, c.Y);
        Widen(Feature, i, c.X, c.Y);
    }
    // The tag point is converted but does not widen the bounds.
    Convert(Feature.TagX, Feature.TagY);
}

}  // namespace crs_reproject

void ReprojectXY(TDPoint& P, TCustomProjection& Source, TCustomProjection* Target,
                 bool ToDisplay) {
    if (!Target) {
        if (ToDisplay) Source.GetDisplayXY(P.X, P.Y, P.X, P.Y);
        return;
    }
    Source.InitDatumShift(Target, false);
    Target->ConvertPoint(P, Source);
    if (ToDisplay) Target->GetDisplayXY(P.X, P.Y, P.X, P.Y);
}

void ReprojectWKBFeature(TWKBFeature& Feature, TCustomProjection& Source,
                         TCustomProjection* Target, bool ToDisplay) {
    if (Target) {
        Source.InitDatumShift(Target, false);
        crs_reproject::ConvertAll(Feature, [&](double& X, double& Y) {
            Target->ConvertPoint(X, Y, Source);
            if (ToDisplay) Target->GetDisplayXY(X, Y, X, Y);
        });
    } else if (ToDisplay) {
        for (int32_t i = 0; i < Feature.CoordinateCount; ++i) {
            TWKBCoordinate& c = Feature.Coordinates[static_cast<size_t>(i)];
            Source.GetDisplayXY(c.X, c.Y, c.X, c.Y);
            crs_reproject::Widen(Feature, i, c.X, c.Y);
        }
    }
    if (Target && dynamic_cast<TLatLonProjection*>(Target))
        Feature.CalcGeodesicMetrics();
    else
        Feature.CalcPlaneMetrics();
}

void ProjectWKBFeature(TWKBFeature& Feature, TCustomProjection& Projection) {
    TCenterLonSpheroidProjection* p = crs_reproject::ProjectedOf(Projection);
    if (!p) throw Exception("No projected coordinate system found");
    crs_reproject::ConvertAll(Feature, [p](double& X, double& Y) {
        // X is the longitude, Y the latitude, and LL2XY takes the latitude first. Both products
        // are computed before the call, so writing the results into X and Y cannot disturb the
        // input.
        p->LL2XY(Y * DegToRadL, X * DegToRadL, X, Y);
    });
}

void UnprojectWKBFeature(TWKBFeature& Feature, TCustomProjection& Projection) {
    TCenterLonSpheroidProjection* p = crs_reproject::ProjectedOf(Projection);
    if (!p) throw Exception("Projected coordinate system expected");
    crs_reproject::ConvertAll(Feature, [p](double& X, double& Y) {
        long double lat, lon;
        p->XY2LL(X, Y, lat, lon);
        X = static_cast<double>(lon * RadToDegL);
        Y = static_cast<double>(lat * RadToDegL);
    });
}

}  // namespace tarvik
