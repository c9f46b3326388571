// What the project targets do with the component stream of a project file: read it into a
// project the way opening a project reads it (property errors declared handled), then use
// what was read as the opened map would: its coordinate system converts a few points both
// ways, and a project read that far saves its stream again. The reader's answers to a bad
// stream are our own exceptions; a conversion answers a point outside its domain with the
// projection's error.
#pragma once

#include "ScriptedUI.h"

#include "crs/CustomProjection.h"
#include "platform/rtl/ComponentStream.h"
#include "platform/rtl/SysUtils.h"
#include "project/MapInterface.h"
#include "project/Project.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace tarvik::fuzz {

inline void ConvertSomePoints(TProject& Project) {
    TCustomProjection* Projection = Project.Projection();
    if (!Projection) return;
    for (const double V : {0.0, 1.0, -1.0e6, 1.0e7}) {
        try {
            long double Lat = 0, Lon = 0;
            Projection->XY2LL(V, V / 2, Lat, Lon);
            double X = 0, Y = 0;
            Projection->LL2XY(Lat, Lon, X, Y);
        } catch (const Exception&) {
        }
    }
}

inline void ReadIntoProject(std::vector<uint8_t> Stream) {
    UseScriptedUI();
    TProject* Project = new TProject;
    Project->SetLoading(true);
    Project->SetReading(true);
    bool Read = true;
    try {
        TBytesStream In(std::move(Stream));
        ReadComponent(In, *Project, [](const std::string&) { return true; });
    } catch (const Exception&) {
        Read = false;
    }
    Project->SetReading(false);
    Project->SetLoading(false);
    if (Read) {
        ConvertSomePoints(*Project);
        Project->ProjectStream();
    }
    TProject::Release(Project);
}

}  // namespace tarvik::fuzz
