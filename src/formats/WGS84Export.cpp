/*
 * Tests features against a projection before they are written as WGS 84, keeps a list of those
 * left out, and cleans up after an export that fails. TSkippedFeatures stores finished text at
 * Add, so the entities are not needed when Message or Report runs later. TExportFile deletes its
 * file on destruction unless Keep was called first.
 */
#include "formats/WGS84Export.h"

#include "core/Busy.h"
#include "crs/CustomProjection.h"
#include "features/Entity.h"
#include "geometry/PointList.h"
#include "platform/rtl/SysUtils.h"

#include <cmath>
#include <filesystem>
#include <system_error>

namespace tarvik {

namespace {

bool Converts(TCustomProjection* Projection, const TDPoint& P) {
    if (!Projection) return true;
    double lat = 0, lon = 0;
    try {
        Projection->ToWGS84(P.X, P.Y, lat, lon);
    } catch (const Exception&) {
        // A point outside the projection's domain: the feature cannot be written.
        return false;
    }
    // A conversion can also return infinity or NaN without throwing, so the result is tested too.
    return std::isfinite(lat) && std::isfinite(lon);
}

}  // namespace

bool ConvertsToWGS84(TCustomProjection* Projection, TCoordList& List, const TDPoint* Extra) {
    for (int32_t i = 0; i < List.PointCount(); ++i)
        if (!Converts(Projection, List.GetPoint(i))) return false;
    return !Extra || Converts(Projection, *Extra);
}

void TSkippedFeatures::Add(TEntity& Entity) {
    std::string name = Entity.GetLabelStr();
    if (name.empty()) name = Entity.GetKey();
    FNames.push_back((name.empty() ? std::string() : name + " ") + "(id " + std::to_string(Entity.GetId()) + ")");
}

std::string TSkippedFeatures::Message(const std::string& FileName) const {
    std::string names;
    // With 21 skipped features, 20 names are joined and ", ..." follows, while the count still
    // says 21.
    for (size_t i = 0; i < FNames.size() && i < size_t(MaxNamed); ++i) names += (i ? ", " : "") + FNames[i];
    if (FNames.size() > size_t(MaxNamed)) names += ", ...";
    return Format("%s: %d features were not written: a point of theirs lies outside what the project's coordinate "
                  "system converts to WGS 84: %s",
                  FileName, Count(), names);
}

void TSkippedFeatures::Report(const std::string& FileName, const std::string& Task) const {
    if (FNames.empty()) return;
    TBusyHandler& busy = BusyHandler();
    busy.Start(Task, mtInfo, false);
    busy.Error(Message(FileName));
    busy.Stop();
}

TExportFile::~TExportFile() {
    if (FKeep) return;
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::error_code ec;
    std::filesystem::remove(FFileName, ec);
}

}  // namespace tarvik
