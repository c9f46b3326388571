// DXF drawings imported as the import command imports them, into one project for the run: the
// group of each input is removed again so that inputs do not pile up. A file that stops being
// DXF, or whose inserts would copy more than the bounds, answers with our own exception and
// leaves nothing behind; every other input imports.
#include "RefusedImport.h"
#include "ScratchFolder.h"
#include "ScriptedUI.h"

#include "features/GeoFeature.h"
#include "features/GeoFeatures.h"
#include "formats/DxfImport.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"

#include <cstdint>
#include <cstdlib>

namespace {

using namespace tarvik;

TProject& DrawingProject() {
    static TProject* Project = [] {
        auto* P = new TProject;
        if (!P->New(fuzz::ScratchFolder() + "/dxf.map")) std::abort();
        return P;
    }();
    return *Project;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::UseScriptedUI();
    TProject& Project = DrawingProject();
    const std::string File = fuzz::ScratchFile("input.dxf", data, size);
    // A fraction of the time of an input (copies are slow under the sanitizers): blocks inserting
    // blocks reach the bounds in a few hundred bytes, and the refusal is the same whatever they are.
    TDXFImportOptions Options;
    Options.MaxInsertedEntities = 200;
    Options.MaxInsertedPoints = 20000;
    TDXFReader Reader(Project.GeoFeatures(), File, Options);
    fuzz::ImportChecked(Project, [&] {
        try {
            Reader.Run(nullptr);
        } catch (const Exception&) {
            // The import's own failure path has removed its group already.
            if (Reader.ImportGroup()) std::abort();
            throw;
        }
    });
    if (TGeoFeature* Group = Reader.ImportGroup()) Group->Delete();
    return 0;
}
