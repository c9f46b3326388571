// Transfer-format files (.ntf) imported into a new project per input, without attribute
// tables: record fields, counts and references come from the file; a bad record must end with
// a message.
#include "RefusedImport.h"
#include "ScratchFolder.h"
#include "ScriptedUI.h"

#include "platform/rtl/SysUtils.h"
#include "project/Project.h"
#include "formats/NtfImport.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace tarvik;

TProject* NewFuzzProject() {
    static int Count = 0;
    auto* P = new TProject;
    if (!P->New(fuzz::ScratchFolder() + "/ntf" + std::to_string(++Count) + ".map")) std::abort();
    return P;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::UseScriptedUI();
    const std::string File = fuzz::ScratchFile("input.ntf", std::string_view(reinterpret_cast<const char*>(data), size));
    TProject* Project = NewFuzzProject();
    fuzz::ImportChecked(*Project, [&] { ImportNTF(Project, File, nullptr); });
    TProject::Release(Project);
    return 0;
}
