// KML documents and KMZ archives imported as the import command imports them, into one
// project for the run. The first byte chooses the form (even: a ".kml" file, odd: a ".kmz"
// archive); the rest is the file. A bad document or archive answers with our own exception,
// and what an input keeps stays within the import's limits; the group each input made is
// removed again.
#include "RefusedImport.h"
#include "ScratchFolder.h"
#include "ScriptedUI.h"

#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "formats/KML.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace tarvik;

TProject& KMLProject() {
    static TProject* Project = [] {
        auto* P = new TProject;
        if (!P->New(fuzz::ScratchFolder() + "/kml.map")) std::abort();
        return P;
    }();
    return *Project;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    fuzz::UseScriptedUI();
    TProject& Project = KMLProject();
    const std::string File = fuzz::ScratchFile((data[0] & 1) ? "input.kmz" : "input.kml", data + 1, size - 1);
    fuzz::ImportChecked(Project, [&] { ImportKML(*Project.GeoFeatures(), File, nullptr); });
    while (TGeoFeature* Group = Project.GeoFeatures()->GetByName("(imported KML) input", false)) Group->Delete();
    return 0;
}
