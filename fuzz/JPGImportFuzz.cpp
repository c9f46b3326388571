// Geotagged photographs imported as points, as the import command imports a ".jpg" file:
// its Exif position read, the point saved and the photograph stored with its thumbnail, into
// one project for the run. A photograph without a usable position is left out; a damaged
// one answers with our own exception. The class each input made is removed again.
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

TProject& PhotoProject() {
    static TProject* Project = [] {
        auto* P = new TProject;
        if (!P->New(fuzz::ScratchFolder() + "/jpg.map")) std::abort();
        return P;
    }();
    return *Project;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::UseScriptedUI();
    TProject& Project = PhotoProject();
    const std::string File = fuzz::ScratchFile("input.jpg", data, size);
    try {
        ImportJPGs(*Project.GeoFeatures(), {File}, nullptr);
    } catch (const Exception&) {
    }
    while (TGeoFeature* Class = Project.GeoFeatures()->GetByName("(imported JPG) Photographs", false)) Class->Delete();
    return 0;
}
