/*
 * Translates a query's regeneration settings into the dialog's choices and back again. Loading
 * sorts the stored interval and weekday bits into one kind and picks the largest unit that gives
 * at least 1. Saving checks the typed interval before it writes, so a refusal leaves the query as
 * it was.
 */
#include "dialogs/RegenerateQueryDialog.h"

#include "core/USFormat.h"
#include "platform/rtl/DateUtils.h"
#include "platform/rtl/SysUtils.h"
#include "symbology/GeoQueries.h"

#include <cmath>

namespace tarvik {

namespace {

// The pattern "0.##": at most two decimals, no trailing zeros.
std::string TwoDecimals(double Value) { return FloatToStr(std::round(Value * 100) / 100); }

}  // namespace

const std::vector<std::string>& TRegenerateQueryModel::UnitNames() {
    static const std::vector<std::string> names = {"hours", "minutes", "seconds"};
    return names;
}

void TRegenerateQueryModel::SetQuery(TGeoQuery* Query) {
    FQuery = Query;
    if (!Query) return;
    AutoRegen = Query->AutoRegen();
    const double interval = Query->RegenInterval();
    const TScheduledRegen* schedule = Query->ScheduledRegen();
    Kind = rkNone;
    IntervalText = "24";
    Unit = 0;
    // The sign of the interval decides first; the weekday schedule counts only when the interval
    // is 0.
    if (interval < 0) {
        Kind = rkStartup;
    } else if (interval > 0) {
        Kind = rkInterval;
        if (interval >= 1) {
            IntervalText = TwoDecimals(interval);
        } else if (interval >= 1.0 / 60) {
            // Half an hour is stored as 0.5 and shows as "30" with unit 1, minutes.
            IntervalText = TwoDecimals(interval * 60);
            Unit = 1;
        } else {
            IntervalText = TwoDecimals(interval * 3600);
            Unit = 2;
        }
    } else if (schedule && schedule->DaysOfWeek() != 0) {
        Kind = rkDaily;
        // Bit 0 is Monday, so a mask of 5 ticks Monday and Wednesday. Save packs the bits in the
        // same order.
        for (int d = 0; d < 7; ++d) Days[size_t(d)] = (schedule->DaysOfWeek() >> d) & 1;
        TimeOfDay = schedule->TimeOfDay();
    }
}

std::string TRegenerateQueryModel::Save() {
    if (!FQuery) return std::string();
    double interval = 0;
    if (Kind == rkInterval) {
        // The negated comparison refuses NaN along with zero and negative numbers.
        if (!TryStrToFloatAny(Trim(IntervalText), interval) || !(interval > 0) || !std::isfinite(interval))
            return "\"every\": '" + Trim(IntervalText) + "' is not a positive number";
        if (Unit == 1) interval /= 60;
        if (Unit == 2) interval /= 3600;
    }
    FQuery->SetAutoRegen(AutoRegen);
    TScheduledRegen* schedule = FQuery->ScheduledRegen();
    switch (Kind) {
        case rkStartup:
            FQuery->SetRegenInterval(-1);
            schedule->SetDaysOfWeek(0);
            break;
        case rkInterval:
            schedule->SetDaysOfWeek(0);
            FQuery->SetRegenInterval(interval);
            break;
        case rkDaily: {
            FQuery->SetRegenInterval(0);
            TDaysOfWeek days = 0;
            for (int d = 0; d < 7; ++d)
                if (Days[size_t(d)]) days = TDaysOfWeek(days | (1 << d));
            schedule->SetTimeOfDay(TimeOfDay);
            schedule->SetDaysOfWeek(days);
            break;
        }
        // The stored interval and weekdays stay as they are; just the automatic flag has been
        // written.
        case rkNone: break;
    }
    return std::string();
}

}  // namespace tarvik
