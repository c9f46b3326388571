// Design files (version 7) imported as the import command imports them, into one project for
// the run; each input's group is removed again. Lengths and counts come from the file: nothing
// may be read outside an element or the file, and a short element ends cleanly.
#include "RefusedImport.h"
#include "ScratchFolder.h"
#include "ScriptedUI.h"

#include "features/GeoFeature.h"
#include "formats/DgnImport.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"

#include <cstdint>
#include <cstdlib>

namespace {

using namespace tarvik;

TProject& DesignProject() {
    static TProject* Project = [] {
        auto* P = new TProject;
        if (!P->New(fuzz::ScratchFolder() + "/dgn.map")) std::abort();
        return P;
    }();
    return *Project;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::UseScriptedUI();
    TProject& Project = DesignProject();
    const std::string File = fuzz::ScratchFile("input.dgn", data, size);
    TDGNReader Reader(&Project, File);
    fuzz::ImportChecked(Project, [&] { Reader.Run(); });
    if (TGeoFeature* Group = Reader.ImportGroup()) Group->Delete();
    return 0;
}
