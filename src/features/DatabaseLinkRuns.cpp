#include "features/GeoFeature.h"

#include "platform/os/Clock.h"

namespace tarvik {

namespace {

// A run every IntervalHours after LastRun; without a positive interval only the first one.
bool LinkedRunDue(double IntervalHours, TDateTime LastRun, int32_t RunCount) {
    if (IntervalHours > 0) return LastRun < Clock().Now() - IntervalHours / 24;
    return RunCount == 0;
}

}  // namespace

bool TGeoFeature::CheckDbSync() {
    if (!DbSync || !LinkedRunDue(DbSyncInterval, DbSyncTime, FDbSyncCount)) return false;
    // The poll of DbSyncTable for changed rows: the transfer is not built, so nothing moves and
    // nothing is recorded as run.
    return true;
}

bool TGeoFeature::CheckDbFetch() {
    if (!DbStore || !LinkedRunDue(DbStoreInterval, DbStoreTime, FDbStoreCount)) return false;
    DoDbFetch();
    return true;
}

void TGeoFeature::DoDbFetch() {}

}  // namespace tarvik
