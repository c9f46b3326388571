// What the "Regenerate query" dialog does apart from its window: show a query's regeneration
// schedule (at start-up, every so many hours, minutes or seconds, or at a time on chosen
// weekdays) and write it back.
//
// RegenInterval keeps the meaning the regeneration check gives it: -1 regenerates at start-up
// and then once per calendar day, a positive number is the interval in hours, and 0 goes with a
// weekday schedule, which the scheduler runs.
//
// What must stay true:
// - Cancel writes nothing; an interval that does not read as a positive number writes nothing
//   either and keeps the dialog open;
// - every schedule control is enabled exactly while the automatic box is ticked.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvik {

class TGeoQuery;

class TRegenerateQueryModel {
public:
    enum TKind { rkNone, rkStartup, rkInterval, rkDaily };
    static const std::vector<std::string>& UnitNames();  // "hours", "minutes", "seconds"

    void SetQuery(TGeoQuery* Query);
    TGeoQuery* Query() const { return FQuery; }

    bool AutoRegen = false;
    TKind Kind = rkNone;
    std::string IntervalText = "24";
    int Unit = 0;  // index into UnitNames
    int TimeOfDay = 0;  // seconds after midnight
    std::array<bool, 7> Days{};  // Monday first
    bool ScheduleEnabled() const { return AutoRegen; }

    // Writes the schedule; "" or the message that keeps the dialog open (nothing written then).
    std::string Save();

private:
    TGeoQuery* FQuery = nullptr;
};

}  // namespace tarvik
