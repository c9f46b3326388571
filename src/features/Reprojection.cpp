// A project's coordinates moved into another coordinate system, and the round-trip test of a
// candidate system.
//
// What must stay true:
// - a change of system is all or nothing in a database-store project: every class is converted
//   inside one update bracket (one transaction), and an abort or an error rolls all of it back
//   and answers false, so that the caller keeps the old system over the unconverted data;
// - the spatial indexes are left dropped: whoever changes the system rebuilds them, for the
//   converted or the restored coordinates alike.
#include "features/GeoFeatures.h"

#include "core/Busy.h"
#include "core/ProgressTimer.h"
#include "crs/CustomProjection.h"
#include "crs/SystemFactors.h"
#include "features/Entities.h"
#include "features/Entity.h"
#include "features/GeoFeature.h"
#include "geometry/PointList.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/ScopeGuard.h"
#include "project/Project.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <string>

namespace tarvik {

namespace reprojection {

constexpr double Degrees = 180 / std::numbers::pi;

}  // namespace reprojection

bool TGeoFeatures::ChangeProjection(TCustomProjection* FromProjection, TCustomProjection* ToProjection) {
    if (!FromProjection || !ToProjection) return false;
    const bool reproject = !IsNonEarth(FromProjection) && !IsNonEarth(ToProjection);
    if (!reproject && UnitFactorOf(*FromProjection) == UnitFactorOf(*ToProjection)) return true;
    if (reproject && !FromProjection->InitDatumShift(ToProjection, false)) return false;

    TBusyHandler& busy = BusyHandler();
    busy.Start("Changing map projection...");
    TScopeGuard stopBusy([&busy] { busy.Stop(); });
    bool converted = false;
    BeginUpdate();
    try {
        DropGrid();
        bool aborted = false;
        for (TGeoFeature* feature : AllGeoFeaturesOfProject()) {
            feature->ResetBounds();
            busy.Chat("Reprojecting %s...", {feature->GetPath()});
            TEntityIterator it(feature, false);
            int32_t done = 0;
            for (std::unique_ptr<TEntity> e(it.First()); e; e.reset(it.Next())) {
                if (busy.Aborted) break;
                if (reproject)
                    e->ChangeProjection(FromProjection, ToProjection);
                else
                    e->ChangeUnits(FromProjection, ToProjection);
                e->Save(false, false, true, false);
                if (++done % 100 == 0) busy.Chat("Reprojected %d features", {done});
            }
            aborted = busy.Aborted;
            if (aborted) break;
        }
        if (aborted) {
            CancelUpdate(true);
        } else {
            busy.Chat("Committing...");
            EndUpdate();
            converted = true;
        }
    } catch (const Exception& e) {
        CancelUpdate(true);
        busy.Error(e.Message());
    }
    return converted;
}

std::string TGeoFeatures::TestProjectionReport(TCustomProjection* Projection) {
    using reprojection::Degrees;
    TProject* project = Project();
    TCustomProjection* own = project ? project->Projection() : nullptr;
    if (!Projection || !own) return std::string();
    std::vector<TGeoFeature*> features = AllGeoFeaturesOfProject();
    int64_t entities = 0;
    for (TGeoFeature* f : features) entities += f->GetEntityCount(false);
    TProgressTask progress(entities, "Testing map projection...");
    own->InitDatumShift(Projection, false);
    Projection->InitDatumShift(own, false);

    auto deg = [](long double radians) { return FloatToStr(double(radians * Degrees)); };
    int64_t count = 0, outside = 0, outsideFeatures = 0;
    // The features with coordinates the system cannot take, as many as a report can show.
    constexpr size_t ListedFeatures = 20;
    std::vector<std::string> listed;
    long double sumLon = 0, sumLat = 0, maxLon = 0, maxLat = 0, maxLonAt = 0, maxLatAt = 0;
    // Every class, also those kept in the project database: a database project has no older
    // records to walk, and testing none of its coordinates would report a perfect system.
    for (TGeoFeature* f : features) {
        TEntityIterator it(f, false);
        for (std::unique_ptr<TEntity> e(it.First()); e; e.reset(it.Next())) {
            TCoordList* list = e->PointList();
            int64_t entityOutside = 0;
            std::string firstOutside;
            for (int32_t i = 0; list && i < list->PointCount(); ++i) {
                const TDPoint p = list->GetPoint(i);
                long double lat = 0, lon = 0, lat2 = 0, lon2 = 0;
                bool known = false, back = false;
                // A point the system cannot take is what the test is there to find: it is
                // counted and named, and the others are measured.
                try {
                    own->XY2LL(p.X, p.Y, lat, lon);
                    own->DatumShift(lat, lon);
                    known = std::isfinite(double(lat)) && std::isfinite(double(lon));
                    lat2 = lat, lon2 = lon;
                    Projection->DatumShift(lat2, lon2);
                    double x2 = 0, y2 = 0;
                    Projection->LL2XY(lat2, lon2, x2, y2);
                    Projection->XY2LL(x2, y2, lat2, lon2);
                    Projection->DatumShift(lat2, lon2);
                    back = known && std::isfinite(x2) && std::isfinite(y2) && std::isfinite(double(lat2)) &&
                           std::isfinite(double(lon2));
                } catch (const Exception&) {
                    back = false;
                }
                ++count;
                if (!back) {
                    if (entityOutside++ == 0)
                        firstOutside = known ? deg(lon) + ", " + deg(lat)
                                             : FloatToStr(p.X) + ", " + FloatToStr(p.Y) + " (map units)";
                    continue;
                }
                const long double dLon = std::fabs(lon - lon2), dLat = std::fabs(lat - lat2);
                sumLon += dLon;
                sumLat += dLat;
                if (dLon > maxLon) maxLon = dLon, maxLonAt = lon;
                if (dLat > maxLat) maxLat = dLat, maxLatAt = lat;
            }
            if (entityOutside > 0) {
                outside += entityOutside;
                ++outsideFeatures;
                if (listed.size() < ListedFeatures) {
                    std::string name = e->GetLabelStr();
                    if (name.empty()) name = e->GetKey();
                    listed.push_back(f->GetPath() + (name.empty() ? std::string() : " " + name) + " (id " +
                                     IntToStr(e->GetId()) + "): " + IntToStr(entityOutside) + " outside, first at " +
                                     firstOutside);
                }
            }
            ProgressTimer().Step();
            if (ProgressTimer().Escape()) return std::string();
        }
    }
    if (count == 0) return "No coordinates to check";
    std::string text = "Coordinates checked: " + IntToStr(count);
    if (const int64_t measured = count - outside; measured > 0) {
        text += "\nAve longitude error: " + deg(sumLon / measured) + "\n";
        text += "Max longitude error: " + deg(maxLon) + "\n";
        if (maxLon > 0) text += "Max longitude error at: " + deg(maxLonAt) + "\n";
        text += "Ave latitude error: " + deg(sumLat / measured) + "\n";
        text += "Max latitude error: " + deg(maxLat);
        if (maxLat > 0) text += "\nMax latitude error at: " + deg(maxLatAt);
    }
    if (outside > 0) {
        text += "\nOutside the projection's domain: " + IntToStr(outside) + " coordinates of " +
                IntToStr(outsideFeatures) + (outsideFeatures == 1 ? " feature" : " features");
        for (const std::string& line : listed) text += "\n" + line;
        if (outsideFeatures > int64_t(listed.size()))
            text += "\nand " + IntToStr(outsideFeatures - int64_t(listed.size())) + " more features";
    }
    return text;
}

void TGeoFeatures::TestProjection(TCustomProjection* Projection) {
    const std::string text = TestProjectionReport(Projection);
    if (text.empty()) return;
    UIServices().MessageDlg(text, mtInformation, mbOK | mbCancel, "Projection round-trip test results");
}

}  // namespace tarvik
