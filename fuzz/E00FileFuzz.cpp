// Export files (.e00) imported into a new project per input, as the import command gives one:
// every fixed column and count comes from the file, a bad record must end with a message and
// leave nothing of the file behind.
#include "RefusedImport.h"
#include "ScratchFolder.h"
#include "ScriptedUI.h"

#include "platform/rtl/SysUtils.h"
#include "project/Project.h"
#include "formats/E00Import.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace tarvik;

TProject* NewFuzzProject() {
    static int Count = 0;
    auto* P = new TProject;
    if (!P->New(fuzz::ScratchFolder() + "/e00" + std::to_string(++Count) + ".map")) std::abort();
    return P;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::UseScriptedUI();
    const std::string File = fuzz::ScratchFile("input.e00", std::string_view(reinterpret_cast<const char*>(data), size));
    TProject* Project = NewFuzzProject();
    fuzz::ImportChecked(*Project, [&] { ImportE00(Project, {File}); });
    TProject::Release(Project);
    return 0;
}
