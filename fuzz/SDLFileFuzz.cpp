// Simple drawing files (.sdl) imported into a new project per input: counts and numbers come
// from the file; a bad record must end with a message.
#include "RefusedImport.h"
#include "ScratchFolder.h"
#include "ScriptedUI.h"

#include "platform/rtl/SysUtils.h"
#include "project/Project.h"
#include "formats/SdlImport.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace tarvik;

TProject* NewFuzzProject() {
    static int Count = 0;
    auto* P = new TProject;
    if (!P->New(fuzz::ScratchFolder() + "/sdl" + std::to_string(++Count) + ".map")) std::abort();
    return P;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::UseScriptedUI();
    const std::string File = fuzz::ScratchFile("input.sdl", std::string_view(reinterpret_cast<const char*>(data), size));
    TProject* Project = NewFuzzProject();
    fuzz::ImportChecked(*Project, [&] { ImportSDL(Project, {File}); });
    TProject::Release(Project);
    return 0;
}
