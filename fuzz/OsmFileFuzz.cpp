// OpenStreetMap XML imported into one project for the run: ids, positions, node lists and
// relation members come from the input; a number that is not one answers with the conversion
// error and rolls the import back.
#include "RefusedImport.h"
#include "ScratchFolder.h"
#include "ScriptedUI.h"

#include "formats/Osm.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"

#include <cstdint>
#include <cstdlib>

namespace {

using namespace tarvik;

TProject& ExtractProject() {
    static TProject* Project = [] {
        auto* P = new TProject;
        if (!P->New(fuzz::ScratchFolder() + "/osm.map")) std::abort();
        return P;
    }();
    return *Project;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::UseScriptedUI();
    const std::string File = fuzz::ScratchFile("input.osm", data, size);
    fuzz::ImportChecked(ExtractProject(), [&] { ImportOSM(&ExtractProject(), File); });
    return 0;
}
