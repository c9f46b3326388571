// GPX files imported as the import command imports them, into one project for the run; the
// classes each input made are removed again. Mismatched tags answer with our own exception;
// links never reach outside the scratch folder.
#include "RefusedImport.h"
#include "ScratchFolder.h"
#include "ScriptedUI.h"

#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "formats/GPX.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"

#include <cstdint>
#include <cstdlib>

namespace {

using namespace tarvik;

TProject& TrackProject() {
    static TProject* Project = [] {
        auto* P = new TProject;
        if (!P->New(fuzz::ScratchFolder() + "/gpx.map")) std::abort();
        return P;
    }();
    return *Project;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::UseScriptedUI();
    TProject& Project = TrackProject();
    const std::string File = fuzz::ScratchFile("input.gpx", data, size);
    fuzz::ImportChecked(Project, [&] { ImportGPX(*Project.GeoFeatures(), {File}, nullptr); });
    for (const char* Name : {"(imported GPX) Tracks", "(imported GPX) Waypoints"})
        while (TGeoFeature* Class = Project.GeoFeatures()->GetByName(Name, false)) Class->Delete();
    return 0;
}
